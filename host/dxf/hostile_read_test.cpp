// Drawings made to hang or exhaust the reader: angles far out of range on
// entities that are sampled for picking (arcs off the plan, ellipses). Each
// loads in well under a second; the files that once hung are also in the
// fuzz corpus.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "host/database/database.h"
#include "host/dxf/dxf.h"
#include "host/dxf/plan.h"
#include "tests/support/whole_file.h"

namespace {

std::string corpusFile(const std::string& name) {
  const char* root = std::getenv("TAV_SOURCE_DIR");
  return tav::testsupport::readFile(std::string(root != nullptr ? root : ".") +
                                    "/fuzz/corpus/dxf/" + name);
}

std::string withAngle(std::string text, const std::string& angle) {
  const std::size_t at = text.find("1e300");
  if (at != std::string::npos) text.replace(at, 5, angle);
  return text;
}

TEST(HostileDrawings, HugeAnglesLoadAtOnce) {
  for (const char* name : {"hang_tilted_arc_huge_angle.dxf", "hang_ellipse_huge_angle.dxf"}) {
    const std::string file = corpusFile(name);
    ASSERT_FALSE(file.empty()) << name;
    for (const char* angle : {"1e300", "-1e300", "1e12", "1.7976931348623157e308", "inf", "nan"}) {
      SCOPED_TRACE(std::string(name) + " with " + angle);
      AcDbDatabase database;
      host::dxf::Diagnostics diagnostics;
      const auto begin = std::chrono::steady_clock::now();
      host::dxf::readDxf(withAngle(file, angle), name, database, diagnostics);
      EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
    }
  }
}

TEST(HostileDrawings, SweepsAreClosedForm) {
  constexpr double kTurn = 2 * 3.14159265358979323846;
  struct Case {
    double start, end, sweep;
  };
  const Case cases[] = {
      {0, 1, 1}, {1, 0, kTurn - 1}, {0, 0, kTurn}, {6, 0.5, kTurn - 5.5}, {-1, 1, 2}};
  for (const Case& c : cases)
    EXPECT_NEAR(host::dxf::counterClockwiseSweep(c.start, c.end), c.sweep, 1e-12);
  for (const double huge : {1e300, -1e300, 1e12}) {
    const double sweep = host::dxf::counterClockwiseSweep(huge, 0.0);
    EXPECT_GT(sweep, 0.0);
    EXPECT_LE(sweep, kTurn);
  }
}

}  // namespace
