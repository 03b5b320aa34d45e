#!/usr/bin/env bash
# Runs the README's two commands, exactly as the README writes them, in a
# Debian 12 (bookworm) that has never seen this project: a minimal root file
# system made with debootstrap from the Debian mirror this machine's apt
# already uses, with nothing in it but git and ca-certificates, and a lone
# clone of this checkout's HEAD (no ../shared beside it). A step missing from
# the project's install scripts fails here, as it would for a newcomer.
#
#   bash scripts/fresh-debian.sh          (as root; CI calls it)
#
# The certificate authorities this machine added to its own ca-certificates
# (/usr/local/share/ca-certificates) are copied in, so that the package
# registries answer inside as they do outside; nothing else of this machine
# is. Everything is unmounted and removed on every way out (success,
# failure, Ctrl-C, SIGTERM). About 4.5 GB under ${TMPDIR:-/tmp} while it
# runs; nothing is kept between runs, on purpose.
set -euo pipefail

release=bookworm
here=$(cd "$(dirname "$0")/.." && pwd)

if [ "$(id -u)" -ne 0 ]; then
  echo "fresh-debian: debootstrap and chroot need root; run: sudo bash scripts/fresh-debian.sh" >&2
  exit 2
fi

# The two commands, as the README gives them (its indented lines that run a
# script of ours), so that this runs what a reader types.
mapfile -t commands < <(grep -E '^    (sh|bash) scripts/[a-z-]+\.sh$' "$here/README.md" | sed 's/^    //')
if [ "${#commands[@]}" -ne 2 ]; then
  echo "fresh-debian: expected the README's two set-up commands, found ${#commands[@]}: ${commands[*]:-none}" >&2
  exit 2
fi

# The mirrors this machine's apt uses for the release and its security
# updates, read from its sources (one-line .list and deb822 .sources).
source_uri() {
  local suite=$1
  {
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$file" ] || continue
      awk -v suite="$suite" '$1 == "deb" {
        i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        if ($(i + 1) == suite) print $i }' "$file"
    done
    for file in /etc/apt/sources.list.d/*.sources; do
      [ -f "$file" ] || continue
      awk -v suite="$suite" '
        function flush() { if (deb && found && uri != "") print uri; deb = 0; found = 0; uri = "" }
        /^[[:space:]]*$/ { flush(); next }
        /^#/ { next }
        tolower($1) == "types:" { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
        tolower($1) == "uris:" { uri = $2 }
        tolower($1) == "suites:" { for (i = 2; i <= NF; i++) if ($i == suite) found = 1 }
        END { flush() }' "$file"
    done
  } | head -n 1
}
mirror=$(source_uri "$release")
security=$(source_uri "$release-security")
if [ -z "$mirror" ]; then
  echo "fresh-debian: no apt source for $release on this machine (/etc/apt/sources.list*)" >&2
  exit 1
fi

if ! command -v debootstrap >/dev/null 2>&1; then
  echo "fresh-debian: installing debootstrap"
  env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tav-fresh-debian-XXXXXX")
root=$work/root
child=

# Long steps run in the background and are waited for, so that a signal to
# this script is taken at once (bash runs a trap only between commands) and
# the step is ended with it.
waited() {
  "$@" &
  child=$!
  wait "$child"
}

# Every way out ends here: the processes still running in the root are
# ended, its mounts undone (deepest first), and the folder removed, but only
# once nothing is mounted under it, and never across into another file
# system.
cleanup() {
  local status=$?
  trap - EXIT INT TERM HUP
  set +e
  [ -n "$child" ] && kill -TERM "$child" 2>/dev/null
  local pid
  for pid in /proc/[0-9]*; do
    [ "$(readlink "$pid/root" 2>/dev/null)" = "$root" ] && kill -KILL "${pid#/proc/}" 2>/dev/null
  done
  local mounted
  for _ in 1 2 3; do
    mounted=$(awk -v root="$root" '$2 == root || index($2, root "/") == 1 { print $2 }' /proc/mounts | sort -r)
    [ -z "$mounted" ] && break
    while read -r point; do
      umount "$point" 2>/dev/null || umount -l "$point"
    done <<<"$mounted"
  done
  if [ -n "$(awk -v root="$root" 'index($2, root) == 1' /proc/mounts)" ]; then
    echo "fresh-debian: mounts under $root are still there; $work is left for a look" >&2
    [ "$status" -eq 0 ] && status=1
  else
    rm -rf --one-file-system "$work"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

echo "fresh-debian: a minimal $release from $mirror in $root"
waited debootstrap --variant=minbase "$release" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
  tail -n 30 "$work/debootstrap.log" >&2
  exit 1
}
{
  echo "deb $mirror $release main"
  echo "deb $mirror $release-updates main"
  if [ -n "$security" ]; then echo "deb $security $release-security main"; fi
} >"$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
if compgen -G "/usr/local/share/ca-certificates/*" >/dev/null; then
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp -R /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/"
fi

mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --bind /dev "$root/dev"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"

# Inside, a root shell as on a new machine: no environment of ours but where
# Node.js finds the certificate authorities, when this machine tells it.
inside() {
  local extra=()
  [ -n "${NODE_EXTRA_CA_CERTS:-}" ] && extra+=("NODE_EXTRA_CA_CERTS=$NODE_EXTRA_CA_CERTS")
  waited chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb "${extra[@]}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c "$1"
}

echo "fresh-debian: installing git and ca-certificates, nothing else"
inside 'export DEBIAN_FRONTEND=noninteractive; apt-get update -qq &&
  apt-get install -y -qq --no-install-recommends git ca-certificates >/dev/null && update-ca-certificates >/dev/null'

echo "fresh-debian: a lone clone of $(git -C "$here" rev-parse --short HEAD) in /root/tav"
git clone -q --no-hardlinks "$here" "$root/root/tav"

for command in "${commands[@]}"; do
  echo
  echo "==== fresh $release, as root, in /root/tav: $command"
  start=$(date +%s)
  inside "cd /root/tav && $command"
  echo "==== $command: passed in $(($(date +%s) - start)) s"
done
echo
echo "fresh-debian: both README commands passed on a fresh $release ($(inside 'node --version' 2>/dev/null || echo 'no Node.js'))"
