// Which way a label lies along its leader. A leader is drawn from beside
// the road outward, and its label turns along the line from its midpoint to
// its foot on the road centre. A tick drawn across the road has its
// midpoint on the road centre itself, where that line has no direction:
// the label then lies along the tick.
#pragma once

namespace tav {

// The point that, with the leader's midpoint M, gives the label's line:
// the foot F, or the leader's start point (x1, y1) when M lies within tol
// of F (the leader's end points then lie on the line through M along it).
void labelDirectionPoint(double mx, double my, double fx, double fy, double x1, double y1,
                         double tol, double& dx, double& dy);

}  // namespace tav
