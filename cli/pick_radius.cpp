#include "cli/pick_radius.h"

#include "host/dxf/dxf.h"
#include "host/dxf/tags.h"

namespace tav::cli {
namespace {

constexpr double kPickMillimetres = 50.0;

// Millimetres in one unit of each $INSUNITS code; 0 for none.
double millimetresPerUnit(int code) {
  switch (code) {
    case 1:
      return 25.4;  // inches
    case 2:
      return 304.8;  // feet
    case 3:
      return 1609344.0;  // miles
    case 4:
      return 1.0;  // millimetres
    case 5:
      return 10.0;  // centimetres
    case 6:
      return 1000.0;  // metres
    case 7:
      return 1000000.0;  // kilometres
    case 8:
      return 0.0000254;  // microinches
    case 9:
      return 0.0254;  // mils
    case 10:
      return 914.4;  // yards
    case 11:
      return 0.0000001;  // angstroms
    case 12:
      return 0.000001;  // nanometres
    case 13:
      return 0.001;  // microns
    case 14:
      return 100.0;  // decimetres
    case 15:
      return 10000.0;  // decametres
    case 16:
      return 100000.0;  // hectometres
    default:
      return 0.0;
  }
}

}  // namespace

std::optional<int> drawingUnits(const host::dxf::Drawing& drawing) {
  if (!drawing.hasHeader) return std::nullopt;
  const std::string_view bytes = drawing.bytes.view();
  host::dxf::TagReader reader(bytes, host::dxf::byteOrderMarkLength(bytes));
  host::dxf::Tag tag;
  bool wanted = false;
  // The HEADER is the first section: its first ENDSEC ends the search.
  while (reader.next(tag)) {
    if (tag.code == 0 && host::dxf::trimSpaces(tag.value) == "ENDSEC") break;
    if (wanted && tag.code == 70) {
      const std::optional<long long> code = host::dxf::parseInteger(tag.value);
      if (!code) return std::nullopt;
      return static_cast<int>(*code);
    }
    wanted = tag.code == 9 && host::dxf::trimSpaces(tag.value) == "$INSUNITS";
  }
  return std::nullopt;
}

double defaultPickRadius(std::optional<int> insunits) {
  const double unit = insunits ? millimetresPerUnit(*insunits) : 0.0;
  return unit > 0.0 ? kPickMillimetres / unit : kPickMillimetres;
}

}  // namespace tav::cli
