// The default pick radius of a drawing: 50 mm on the drawing's own units
// ($INSUNITS in its HEADER): 50 in millimetres, 5 in centimetres, 0.05 in
// metres, and 50 when the file does not say (unitless or no header), as
// road plans here are drawn in millimetres. --pick-radius overrides it.
#pragma once

#include <optional>

namespace host::dxf {
struct Drawing;
}

namespace tav::cli {

// $INSUNITS of the drawing's HEADER, when it gives one.
std::optional<int> drawingUnits(const host::dxf::Drawing& drawing);

// 50 mm in the units of that $INSUNITS code; 50 for an unknown or unitless code.
double defaultPickRadius(std::optional<int> insunits);

}  // namespace tav::cli
