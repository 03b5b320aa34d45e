/*
 * Builds the error body through JsonWriter, so quotes, control characters or broken UTF-8 in a
 * message still give valid JSON.
 */
#include "host/web/http_replies.h"

#include "host/web/json.h"

namespace host::web {

std::string errorJson(const std::string& message) {
  JsonWriter json;
  json.beginObject().key("error").string(message).endObject();
  return json.take();
}

void refuse(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(errorJson(message), kJson);
}

}  // namespace host::web
