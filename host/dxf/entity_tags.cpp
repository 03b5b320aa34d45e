/*
 * Converts file text to the database's code page by way of UTF-8, so that carets and drawing
 * escapes are decoded before the text is narrowed, and words the warning for a bad handle.
 */
#include "host/dxf/entity_tags.h"

#include "host/text/codepage.h"
#include "host/text/drawing_text.h"

namespace host::dxf {

std::string toDb(const Drawing& drawing, std::string_view fileText) {
  std::string utf8 =
      drawing.utf8 ? text::toUtf8Lossy(fileText, "UTF-8")
                   : text::toUtf8Lossy(fileText,
                                       drawing.iconvName != nullptr ? drawing.iconvName : "CP1252");
  utf8 = text::decodeDrawingEscapes(text::decodeCarets(utf8));
  return text::utf8ToCp932(utf8);
}

std::string notHexadecimalMessage(std::string_view value) {
  return "handle '" + std::string(trimSpaces(value).substr(0, 20)) +
         "' is not a hexadecimal number";
}

}  // namespace host::dxf
