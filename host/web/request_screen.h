// The run's token and the checks every request passes before it reaches a
// route: the method, its Host (this address, named once), its Origin and
// Sec-Fetch-Site when sent (this origin), the token as the first segment of
// its path (compared in constant time), no compressed body and JSON bodies
// only for POST. What passes gets the headers that keep the answers out of
// caches, frames and other sites; what fails is answered here with a clear
// HTTP error and reaches no route.
#pragma once

#include <httplib.h>

#include <string>

namespace host::web {

// 32 random bytes as 64 hexadecimal digits: the run's token.
std::string randomToken();

// Handled: the request is answered (refused, or redirected from "/TOKEN" to
// "/TOKEN/"); Unhandled: it goes on to its route. `port` is the one the
// server listens on.
httplib::Server::HandlerResponse screenRequest(const httplib::Request& req, httplib::Response& res,
                                               int port, const std::string& token);

}  // namespace host::web
