// Station marks as drawings hold them: a circle, or a block reference whose
// block holds the circle (as symbol libraries draw them). TAV's circle pick
// and TAVALL's reading of the station-circle layer both take a mark's
// centre from here.
#pragma once

#include "hostapi/host.h"

namespace tav {

enum StationMarkStatus {
  kMarkFound = 0,
  kMarkNotCircle = 1,       // neither a circle nor a block reference
  kMarkBlockNoCircle = 2,   // the block holds no circle (or cannot be read)
  kMarkBlockAmbiguous = 3,  // several circles, none at the block's base point
  kMarkNotInPlan = 4,       // a reference tilted out of plan
};

// The centre (cx, cy) in plan of the mark `entity` (open for read; it stays
// open). A circle gives its centre. A block reference gives its block's one
// circle, or of several the one whose centre lies at the block's base point
// (within tol in the drawing), taken through the reference's position,
// scale (a negative factor mirrors), rotation and extrusion. Circles inside
// blocks nested in the block are not looked at. Everything it opens it
// closes. (cx, cy) is written only with kMarkFound.
void stationMarkCentre(const AcDbEntity* entity, double tol, double& cx, double& cy, int& status);

}  // namespace tav
