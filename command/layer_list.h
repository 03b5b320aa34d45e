// The layer list file: lines "keyword,layer name" through which the drawing
// office names its layers. The command reads one keyword from it, "CL",
// whose value is the road-centre layer.
#pragma once

#include <string>

namespace tav {

// Reads the value of `keyword` from the layer list at `path` (a module path
// in code page 932). The keyword is a line's first field (leading commas
// skipped), compared byte for byte; the value is everything after the comma
// that ends it, commas and spaces included. The first matching line wins,
// even when its value is empty; a matching line without any comma counts as
// one with an empty value. Lines longer than 255 bytes are read in pieces,
// each taken as a line.
// status 0: `value` holds the (non-empty) value and `message` is empty.
// status 1: the file cannot be opened, or is not a regular file or is over
// 1 MiB (not read; the message says which); status 2: no matching line or an
// empty value. In both `value` is empty and `message` holds the text to show
// the user (code page 932, at most 511 bytes).
void readLayerList(const char* path, const char* keyword, std::string& value, int& status,
                   std::string& message);

}  // namespace tav
