// The IPv6 hold of the page's port: `localhost` may mean [::1] to a
// browser, so the server keeps [::1] on its port as well as 127.0.0.1.
//
// Ownership: the caller owns the returned socket and closes it when the
// server stops.
#pragma once

namespace host::web {

// Holds [::1] on the page's port without listening, so that no other
// program can listen there and take requests meant for `localhost`; a
// client that tries it is refused and goes on to 127.0.0.1. -1 with errno
// when the port is taken there; -2 when this machine has no IPv6 loopback
// (nobody can listen there then either).
int holdIpv6Loopback(int port);

}  // namespace host::web
