// Pictures of a drawing: the plan view as SVG, white background, layers in
// their colours (7 drawn black) and the session's additions (the new
// labels) in a colour of their own, so a user can look at a result without
// a CAD program. Layers that are off are left out.
#pragma once

#include <optional>
#include <string>

#include "host/picture/plan_view.h"

class AcDbDatabase;

namespace host::picture {

struct SvgOptions {
  std::string title;                    // UTF-8, shown by viewers; empty for none
  double widthPixels = 1600.0;          // the picture's width; the height follows the drawing
  std::string addedColour = "#e4007f";  // entities the session added
  // A part of the drawing only (the page's view): its box in drawing
  // units, shown edge to edge; what lies wholly outside is left out.
  std::optional<Bounds> window;
};

std::string drawingSvg(const PlanView& view, const SvgOptions& options = {});

// Writes the picture of the database to a temporary file beside the target
// and renames it into place. Reads the database as the host: call it where
// nothing else uses the database. Returns false with a one-line reason.
bool writeSvgFile(const AcDbDatabase& database, const std::string& utf8Path,
                  const SvgOptions& options, std::string& error);

}  // namespace host::picture
