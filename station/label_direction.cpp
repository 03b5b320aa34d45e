/*
 * Picks the second point of a label's line by one distance test.
 */
#include "station/label_direction.h"

#include <cmath>

namespace tav {

void labelDirectionPoint(double mx, double my, double fx, double fy, double x1, double y1,
                         double tol, double& dx, double& dy) {
  // A distance of exactly tol still selects the start point.
  const bool acrossTheRoad = std::hypot(mx - fx, my - fy) <= tol;
  dx = acrossTheRoad ? x1 : fx;
  dy = acrossTheRoad ? y1 : fy;
}

}  // namespace tav
