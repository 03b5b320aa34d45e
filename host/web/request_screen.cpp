/*
 * Makes the random token that a run's addresses carry, and screens requests in a fixed order that
 * ends at the first failed check. Headers are compared with the listening port first, then the
 * path with the token, then the kind of body the request declares. After Handled the response is
 * complete; after Unhandled the server goes on to its routes with the protective headers already
 * set.
 */
#include "host/web/request_screen.h"

#include <cstddef>
#include <random>

#include "host/web/http_replies.h"

namespace host::web {
namespace {

// Compares in time that does not depend on where the texts differ.
bool sameSecret(const std::string& a, const std::string& b) {
  // The loop reads both texts with one index, so their sizes have to agree first.
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Differing bits are collected, and the loop runs to the end even after a mismatch.
    difference = static_cast<unsigned char>(difference | (a[i] ^ b[i]));
  }
  return difference == 0;
}

}  // namespace

std::string randomToken() {
  std::random_device device;
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 8; ++i) {
    const unsigned int word = device();
    // Takes the word's bytes from the lowest up: 0x12AB34CD gives "cd34ab12".
    for (int k = 0; k < 8; k += 2) {
      const unsigned int byte = (word >> (k * 4)) & 0xFFu;
      token += kHex[byte >> 4];
      token += kHex[byte & 0xF];
    }
  }
  return token;  // 32 random bytes, 64 hex digits
}

httplib::Server::HandlerResponse screenRequest(const httplib::Request& req, httplib::Response& res,
                                               int port, const std::string& token) {
  using Result = httplib::Server::HandlerResponse;
  // An OPTIONS request ends here as well, so a browser's CORS preflight gets no permission.
  if (req.method != "GET" && req.method != "HEAD" && req.method != "POST") {
    refuse(res, 405, "method " + req.method + " is not served here");
    return Result::Handled;
  }
  const std::string host = req.get_header_value("Host");
  const std::string here = std::to_string(port);
  // Reading the header gives a single value, so a repeated one is refused before that value is
  // relied on.
  if (req.get_header_value_count("Host") > 1) {
    refuse(res, 400,
           "a request names its host once (it named " +
               std::to_string(req.get_header_value_count("Host")) + ")");
    return Result::Handled;
  }
  if (host != "127.0.0.1:" + here && host != "localhost:" + here) {
    refuse(res, 403, "requests must be addressed to 127.0.0.1:" + here + ", not \"" + host + "\"");
    return Result::Handled;
  }
  // Browsers leave Origin out of ordinary page loads, so its absence is not an error.
  if (req.has_header("Origin")) {
    const std::string origin = req.get_header_value("Origin");
    if (origin != "http://127.0.0.1:" + here && origin != "http://localhost:" + here) {
      refuse(res, 403, "requests from another origin (\"" + origin + "\") are refused");
      return Result::Handled;
    }
  }
  if (req.has_header("Sec-Fetch-Site")) {
    const std::string site = req.get_header_value("Sec-Fetch-Site");
    // Browsers send "none" when the user opens the address directly.
    if (site != "same-origin" && site != "none") {
      refuse(res, 403, "requests from another site are refused");
      return Result::Handled;
    }
  }
  const std::string prefix = "/" + token + "/";
  // A POST is not redirected; its path is shorter than the prefix and is refused by the next
  // check.
  if (req.path == "/" + token && req.method != "POST") {
    res.set_redirect(prefix);
    return Result::Handled;
  }
  if (req.path.size() < prefix.size() || !sameSecret(req.path.substr(0, prefix.size()), prefix)) {
    refuse(res, 403, "this request lacks the run's token: open the address that tav printed");
    return Result::Handled;
  }
  // A compressed body would be inflated whole before any limit applies:
  // the page sends none, so none is taken (before its body is read).
  if (req.has_header("Content-Encoding") &&
      req.get_header_value("Content-Encoding") != "identity") {
    refuse(res, 415,
           "compressed request bodies (Content-Encoding: " +
               req.get_header_value("Content-Encoding") + ") are not taken");
    res.set_header("Connection", "close");
    return Result::Handled;
  }
  if (req.method == "POST") {
    const std::string type = req.get_header_value("Content-Type");
    // Comparing only the start lets a parameter such as "; charset=utf-8" through.
    if (type.rfind("application/json", 0) != 0) {
      refuse(res, 415, "POST bodies are JSON (Content-Type: application/json)");
      return Result::Handled;
    }
  }
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("X-Frame-Options", "DENY");
  res.set_header("Cross-Origin-Resource-Policy", "same-origin");
  return Result::Unhandled;
}

}  // namespace host::web
