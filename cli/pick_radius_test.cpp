// The default pick radius from the drawing's $INSUNITS.
#include "cli/pick_radius.h"

#include <gtest/gtest.h>

#include "host/database/database.h"
#include "host/dxf/dxf.h"

namespace {

// Wraps the given header tags in a minimal drawing held in memory. They are pasted in as they
// stand, so header must consist of whole code and value lines, each ended by a newline.
std::optional<int> unitsOf(const std::string& header) {
  AcDbDatabase database;
  host::dxf::Diagnostics diagnostics;
  const std::string bytes = "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n" + header +
                            "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n";
  auto drawing = host::dxf::readDxf(bytes, "units.dxf", database, diagnostics);
  // EXPECT, since gtest's ASSERT cannot be used in a function that returns a value; the next line
  // therefore handles null itself.
  EXPECT_NE(drawing, nullptr) << diagnostics.error;
  return drawing ? tav::cli::drawingUnits(*drawing) : std::nullopt;
}

TEST(PickRadius, FiftyMillimetresInTheDrawingsUnits) {
  EXPECT_EQ(unitsOf("9\n$INSUNITS\n70\n     6\n"), 6);
  // $MEASUREMENT also carries its value under code 70: only the 70 that follows $INSUNITS may
  // count.
  EXPECT_EQ(unitsOf("9\n$MEASUREMENT\n70\n1\n"), std::nullopt);
  struct Case {
    std::optional<int> units;
    double radius;
  };
  const Case cases[] = {{6, 0.05},
                        {5, 5.0},
                        {4, 50.0},
                        {14, 0.5},
                        {1, 50.0 / 25.4},
                        {0, 50.0},
                        {std::nullopt, 50.0},
                        {99, 50.0},
                        {-1, 50.0}};
  for (const Case& c : cases) {
    // -100 only marks "no units" in the failure message.
    EXPECT_DOUBLE_EQ(tav::cli::defaultPickRadius(c.units), c.radius) << (c.units ? *c.units : -100);
  }
}

}  // namespace
