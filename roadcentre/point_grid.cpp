#include "roadcentre/point_grid.h"

#include <cmath>

namespace tav {

namespace {

// Cell numbers stay well inside 64-bit integers and exact in a double.
constexpr double kLargestCellNumber = 4503599627370496.0;  // 2^52
// The outermost cells of the clamped numbering.
constexpr double kOutermostCell = 2147483647.0;  // 2^31 - 1

}  // namespace

bool gridCellNumber(double value, double cellSize, std::int64_t& number) {
  const double scaled = std::floor(value / cellSize);
  if (!(std::fabs(scaled) <= kLargestCellNumber)) return false;
  number = static_cast<std::int64_t>(scaled);
  return true;
}

std::int64_t clampedGridCellNumber(double value, double cellSize) {
  const double number = std::floor(value / cellSize);
  if (!(number > -kOutermostCell)) return -static_cast<std::int64_t>(kOutermostCell);
  if (!(number < kOutermostCell)) return static_cast<std::int64_t>(kOutermostCell);
  return static_cast<std::int64_t>(number);
}

}  // namespace tav
