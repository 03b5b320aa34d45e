#!/usr/bin/python3
"""Gathers the figures of one benchmark run into one table.

    /usr/bin/python3 bench/report.py --build DIR --data DIR --results FILE.json

Reads Google Benchmark's JSON output of tav_bench, and measures beside it on
the same files: the time `wc -l` takes to read them (best of 5), the peak
memory of our loader (tav_bench_memory, one process per file) and ezdxf's
load time and memory (bench/ezdxf_load.py). Prints the machine, the load and
save speeds with the two ratios the targets name, memory per MB, the
road-centre collection and the label times with their growth fitted on a
log-log scale.
"""
import argparse
import json
import math
import os
import platform
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def machine():
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    memory = ""
    try:
        with open("/proc/meminfo") as info:
            kb = int(info.readline().split()[1])
            memory = f", {kb / 1024 / 1024:.0f} GiB RAM"
    except (OSError, ValueError, IndexError):
        pass
    compiler = subprocess.run(["c++", "--version"], stdout=subprocess.PIPE, text=True,
                              stderr=subprocess.DEVNULL).stdout.splitlines()
    return (f"{model}, {os.cpu_count()} cores{memory}; {platform.system()} "
            f"{platform.release()}; {compiler[0] if compiler else 'c++'}")


def wc_seconds(path, repeat=5):
    best = None
    for _ in range(repeat):
        start = time.perf_counter()
        subprocess.run(["wc", "-l", path], stdout=subprocess.DEVNULL, check=True)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best


def json_lines(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, text=True)
    lines = [json.loads(line) for line in result.stdout.splitlines() if line.startswith("{")]
    return {os.path.basename(item["file"]): item for item in lines}


def timed_process(command, cpus=None):
    """Wall seconds and peak resident kilobytes of one process."""
    if cpus:
        command = ["taskset", "-c", cpus] + command
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed ({child.returncode})")
    return elapsed, usage.ru_maxrss


def median(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2] if ordered else float("nan")


def fresh_load_and_save(build, path, rounds=5):
    """tav DRAWING --script ONE-LABEL -o OUT and wc -l in turns, on every core
    and on two (taskset -c 0-1): medians of each and of the ratios pair by
    pair, and tav's peak memory per byte of file. One label, because a run
    that adds none writes nothing; the script and its work folder are
    written beside the drawing by tav_bench_generate --standard."""
    tav = os.path.join(build, "cli", "tav")
    stem = path[:-4]
    script = stem + ".one-label.scr"
    work = stem + ".work"
    out = os.path.join(build, "bench-fresh-out.dxf")
    size = os.path.getsize(path)
    figures = {}
    command = [tav, path, "--script", script, "--work-dir", work, "-o", out]
    for cpus in (None, "0-1"):
        ours, wcs, ratios, peaks, syncs, without = [], [], [], [], [], []
        for _ in range(rounds):
            t, peak = timed_process(command, cpus)
            w, _ = timed_process(["wc", "-l", path], cpus)
            ours.append(t)
            wcs.append(w)
            ratios.append(t / w)
            peaks.append(peak * 1024 / size)
            f = fsync_seconds(command, cpus)
            if f is not None:
                syncs.append(f)
                without.append((t - f) / w)
        figures[cpus or "all"] = (median(ours), median(wcs), median(ratios), median(peaks),
                                  median(syncs), median(without))
    os.remove(out)
    return figures


def fsync_seconds(command, cpus=None):
    """The time one more run of `command` spends in fsync, by strace (which
    stops the process at fsync calls only); None without strace."""
    if shutil.which("strace") is None:
        return None
    trace = command[-1] + ".fsync-trace"
    traced = ["strace", "-f", "-qq", "--seccomp-bpf", "-e", "trace=fsync", "-T", "-o", trace] + command
    if cpus:
        traced = ["taskset", "-c", cpus] + traced
    result = subprocess.run(traced, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        with open(trace) as lines:
            spent = [float(m.group(1)) for m in (re.search(r"<([0-9.]+)>\s*$", line) for line in lines) if m]
    except OSError:
        return None
    finally:
        if os.path.exists(trace):
            os.remove(trace)
    return sum(spent) if result.returncode == 0 and spent else None


def loglog_slope(points):
    """Least-squares slope of log(time) against log(n)."""
    xs = [math.log(n) for n, _ in points]
    ys = [math.log(t) for _, t in points]
    mx = sum(xs) / len(xs)
    my = sum(ys) / len(ys)
    sxx = sum((x - mx) ** 2 for x in xs)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sxx if sxx else float("nan")


def seconds(benchmark):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[benchmark["time_unit"]]
    return benchmark["real_time"] * scale


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--results", required=True)
    parser.add_argument("--ezdxf-repeat", type=int, default=1)
    args = parser.parse_args()

    with open(args.results) as results:
        run = json.load(results)
    # With --benchmark_repetitions the medians stand for each benchmark.
    runs = run["benchmarks"]
    medians = [b for b in runs if b.get("aggregate_name") == "median"]
    chosen = medians if medians else [b for b in runs if b.get("run_type", "iteration") == "iteration"]
    def plain(name):
        return re.sub(r"/(iterations|repeats):\d+", "", name.replace("/real_time", ""))

    bench = {}
    for b in chosen:
        bench[plain(b.get("run_name", b["name"]))] = b
    # A benchmark that failed has no aggregates: keep its error. One run
    # once has no median: it stands for itself.
    for b in runs:
        name = plain(b.get("run_name", b["name"]))
        if name not in bench and b.get("run_type", "iteration") == "iteration":
            bench[name] = b
        if "error_message" in b:
            bench[name] = b
    files = sorted((name.split("/", 1)[1] for name in bench if name.startswith("load/")),
                   key=lambda f: int(f.split("-")[1].split(".")[0]))
    paths = [os.path.join(args.data, f) for f in files]

    ours = {}
    fresh = {}  # best of five: the load in a fresh process, and that whole process
    for path in paths:  # one process per file: the peak never goes down
        name = os.path.basename(path)
        for attempt in range(5):
            start = time.perf_counter()
            item = json_lines([os.path.join(args.build, "bench", "tav_bench_memory"), path])
            elapsed = time.perf_counter() - start
            if attempt == 0:
                ours.update(item)
            load_ms = item.get(name, {}).get("load_ms", float("nan"))
            best = fresh.get(name, (float("inf"), float("inf")))
            fresh[name] = (min(best[0], load_ms), min(best[1], elapsed))
    ezdxf = json_lines(["/usr/bin/python3", os.path.join(HERE, "ezdxf_load.py"),
                        "--repeat", str(args.ezdxf_repeat)] + paths)

    print(f"Machine: {machine()}")
    print(f"Run: {run['context'].get('date', '')}; build {run['context'].get('library_build_type', '')} "
          f"Google Benchmark, tav_bench Release without sanitizers")
    print()
    print("Loading and saving (warm page cache; MB = 10^6 bytes)")
    header = (f"{'file':<18}{'MB':>7}{'load ms':>10}{'load MB/s':>11}{'save ms':>9}"
              f"{'save MB/s':>11}{'wc -l ms':>10}{'load/wc':>9}{'ezdxf s':>9}"
              f"{'ezdxf/load':>12}{'mem/MB':>8}{'ezdxf mem/MB':>14}")
    print(header)
    print("-" * len(header))
    for name, path in zip(files, paths):
        load = bench[f"load/{name}"]
        save = bench.get(f"save/{name}")
        size = os.path.getsize(path)
        mb = size / 1e6
        load_s = seconds(load)
        save_s = seconds(save) if save else float("nan")
        wc = wc_seconds(path)
        ez = ezdxf.get(name, {})
        ez_s = ez.get("seconds", float("nan"))
        mem = ours.get(name, {})
        growth_kb = mem.get("peak_kb_after", 0) - mem.get("peak_kb_before", 0)
        ez_kb = ez.get("peak_kb_growth", float("nan"))
        print(f"{name:<18}{mb:>7.1f}{load_s * 1e3:>10.1f}{mb / load_s:>11.0f}"
              f"{save_s * 1e3:>9.1f}{mb / save_s:>11.0f}{wc * 1e3:>10.1f}{load_s / wc:>9.2f}"
              f"{ez_s:>9.2f}{ez_s / load_s:>12.1f}{growth_kb * 1024 / size:>8.1f}"
              f"{ez_kb * 1024 / size:>14.1f}")
    print("  load/wc: our load time over wc -l's (target at most 4); ezdxf/load: how many")
    print("  times faster we load than ezdxf.readfile (target at least 30); mem/MB: peak")
    print("  resident memory added by the load per byte of file.")
    print()
    print("The same files each loaded once by a fresh process (best of five), beside wc -l")
    header = (f"{'file':<18}{'load ms':>10}{'process ms':>12}{'wc -l ms':>10}"
              f"{'load/wc':>9}{'process/wc':>12}")
    print(header)
    print("-" * len(header))
    for name, path in zip(files, paths):
        load_ms, process_s = fresh.get(name, (float("nan"), float("nan")))
        wc = wc_seconds(path)
        print(f"{name:<18}{load_ms:>10.1f}{process_s * 1e3:>12.1f}{wc * 1e3:>10.1f}"
              f"{load_ms / 1e3 / wc:>9.2f}{process_s / wc:>12.2f}")
    print("  load: the load inside the process, which finds no memory of an earlier load")
    print("  to reuse; process: the whole process, start and exit included, as wc -l's is.")
    print()

    print("Open, one label and save in a fresh process: tav DRAWING --script ONE-LABEL -o OUT beside wc -l")
    print("(five rounds in turns; medians, the ratio median of the pairs)")
    header = (f"{'file':<18}{'MB':>7}{'cores':>7}{'tav ms':>9}{'wc -l ms':>10}{'tav/wc':>8}"
              f"{'target':>8}{'memory/byte':>13}{'fsync ms':>10}{'w/o fsync':>11}")
    print(header)
    print("-" * len(header))
    for name, path in zip(files, paths):
        if name not in ("road-10000.dxf", "road-100000.dxf"):
            continue
        figures = fresh_load_and_save(args.build, path)
        for cpus, target in (("all", 4), ("0-1", 8)):
            t, w, ratio, per_byte, sync, without = figures[cpus]
            print(f"{name:<18}{os.path.getsize(path) / 1e6:>7.1f}{cpus if cpus != 'all' else str(os.cpu_count()):>7}"
                  f"{t * 1e3:>9.0f}{w * 1e3:>10.1f}{ratio:>8.1f}{target:>8}{per_byte:>13.2f}"
                  f"{sync * 1e3:>10.0f}{without:>11.1f}")
    print("  cores: all of the machine's, or two (taskset -c 0-1); memory/byte: tav's peak")
    print("  resident memory per byte of file (target 1.5 at 100 MB); fsync ms: the time an")
    print("  extra run of each round spends in fsync (strace); w/o fsync: tav/wc less that share.")
    print()

    run_label = bench.get("label-run/100000/50-labels")
    if run_label:
        print("Labels one after another on the 100 000-element road (50 leaders along it)")
        if "error_message" in run_label:
            print(f"  failed: {run_label['error_message']}")
        else:
            print(f"  first {run_label.get('first_ms', float('nan')):.1f} ms (target 20); later: median "
                  f"{run_label.get('later_median_ms', float('nan')):.1f} ms, slowest "
                  f"{run_label.get('later_max_ms', float('nan')):.1f} ms (label "
                  f"{run_label.get('slowest_label', 0) + 1:.0f}), "
                  f"{run_label.get('later_over_5ms', 0):.0f} of 49 over 5 ms (target: none)")
        print()
    label_all = [(name, b) for name, b in bench.items() if name.startswith("label-all/")]
    if label_all:
        print("TAVALL, the whole command from a script")
        for name, b in sorted(label_all, key=lambda item: int(item[0].split("/")[1])):
            if "error_message" in b:
                print(f"  {name}: failed: {b['error_message']}")
                continue
            leaders = b.get("leaders", float("nan"))
            print(f"  {name}: {seconds(b) * 1e3:.0f} ms, {seconds(b) * 1e3 / leaders:.3f} ms per leader")
        print("  target: 10 000 leaders on the 100 000-element road under 2 s, the cost per")
        print("  leader flat in road length")
        print()

    sizes = sorted(int(name.split("/")[1]) for name in bench if name.startswith("label/"))
    print("Road centre (one road of n elements, tol 0.005)")
    header = (f"{'n':>8}{'collect ms':>12}{'again ms':>10}{'label ms':>11}{'foot ms':>9}"
              f"{'circle ms':>11}{'chainage ms':>13}{'us/element':>12}{'first ms':>10}"
              f"{'search ms':>11}{'plus m':>12}{'chainage m':>14}")
    print(header)
    print("-" * len(header))
    points = []
    for n in sizes:
        label = bench[f"label/{n}"]
        collect = bench.get(f"collect/{n}")
        if "error_message" in label:
            print(f"{n:>8}  label failed: {label['error_message']}")
            continue
        t = seconds(label)
        points.append((n, t))
        first = bench.get(f"label-first/{n}")
        searching = bench.get(f"label-searching/{n}")
        first_ms = seconds(first) * 1e3 if first and "error_message" not in first else float("nan")
        search_ms = (seconds(searching) * 1e3 if searching and "error_message" not in searching
                     else float("nan"))
        again = bench.get(f"collect-again/{n}")
        print(f"{n:>8}{seconds(collect) * 1e3 if collect else float('nan'):>12.2f}"
              f"{seconds(again) * 1e3 if again else float('nan'):>10.2f}"
              f"{t * 1e3:>11.3f}{label.get('foot_us', 0) / 1e3:>9.3f}"
              f"{label.get('circle_us', 0) / 1e3:>11.3f}{label.get('chainage_us', 0) / 1e3:>13.3f}"
              f"{t / n * 1e6:>12.3f}{first_ms:>10.2f}{search_ms:>11.2f}"
              f"{label.get('plus_mm', 0) / 1e3:>12.3f}{label.get('chainage_mm', 0) / 1e3:>14.3f}")
    if len(points) >= 2:
        slope = loglog_slope(points)
        steps = ", ".join(f"x{points[i + 1][1] / points[i][1]:.1f} for x{points[i + 1][0] // points[i][0]}"
                          for i in range(len(points) - 1))
        print(f"  label time ~ n^{slope:.2f} (least squares on log-log); steps: {steps}")
        print("  (the foot and the chainage walk the whole road: elements walked grow as n)")
        print("  collect: a road centre not seen before; again: the same one collected again.")
        print("  label: a later label, stepping by the links earlier labels found (in this")
        print("  run or runs before on the same road); first: the first label after the road")
        print("  centre changed, which finds the links; search: a label that searches the")
        print("  road centre at every step (links switched off).")
    return 0


if __name__ == "__main__":
    sys.exit(main())
