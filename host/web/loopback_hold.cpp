/*
 * Binds a TCP socket to the IPv6 loopback address on a given port and hands it back bound but not
 * listening; a failure comes back as a negative code.
 */
#include "host/web/loopback_hold.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace host::web {

int holdIpv6Loopback(int port) {
  const int socket = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return -2;
  int yes = 1;
  ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  address.sin6_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // close() may change errno, so the reason is kept across it.
    const int why = errno;
    ::close(socket);
    errno = why;
    return why == EADDRNOTAVAIL || why == EAFNOSUPPORT ? -2 : -1;
  }
  return socket;
}

}  // namespace host::web
