// The drawings every benchmark run uses: road centres of 100 to 100 000
// elements, padded with unrelated entities to about 0.1, 1, 10 and 100 MB.
// The generator writes them as files (for load, save and ezdxf) and the
// label benchmarks rebuild the same bytes in memory (for the picks).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/road_drawing.h"

namespace tav::bench {

struct StandardDrawing {
  std::string fileName;  // "road-1000.dxf"
  RoadDrawingRecipe recipe;
};

inline std::vector<StandardDrawing> standardDrawings() {
  std::vector<StandardDrawing> drawings;
  for (std::size_t elements : {100, 1000, 10000, 100000}) {
    RoadDrawingRecipe recipe;
    recipe.roadElements = elements;
    recipe.targetBytes = elements * 1000;  // 1 MB per 1000 elements
    drawings.push_back({"road-" + std::to_string(elements) + ".dxf", recipe});
  }
  return drawings;
}

}  // namespace tav::bench
