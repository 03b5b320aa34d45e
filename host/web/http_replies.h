// The server's error answers: every refusal, from the guard or a route, is
// a status and a JSON object {"error": message} (UTF-8), so that the page
// can show why.
#pragma once

#include <httplib.h>

#include <string>

namespace host::web {

// The content type of every JSON answer.
inline constexpr char kJson[] = "application/json; charset=utf-8";

std::string errorJson(const std::string& message);

// Answers with the status and the message as errorJson().
void refuse(httplib::Response& res, int status, const std::string& message);

}  // namespace host::web
