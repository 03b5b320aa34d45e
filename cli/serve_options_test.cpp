// The program's options for the page and the pictures: --serve, --port and
// --svg, and the combinations refused with a reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/options.h"

namespace {

// Runs parseOptions on whole command lines. serve, port and svg are compared only for accepted
// lines, so the refused cases leave them at their defaults.
TEST(ServeOptions, AreReadAndTheirMisusesRefused) {
  struct Case {
    std::vector<std::string> arguments;
    // For a refused line, a piece that the reason must contain, not the whole reason.
    std::string error;  // empty: accepted
    bool serve = false;
    int port = 0;
    std::string svg;
  };
  // The ports try both sides of the upper limit (65535 and 65536), 0 just below the lower one, and
  // digits followed by a letter. One case puts --port before --serve, as the check for the pair
  // waits until all arguments are read.
  const Case cases[] = {
      {{"road.dxf", "--serve"}, "", true, 0, ""},
      {{"road.dxf", "--serve", "--port", "8123", "-o", "out.dxf"}, "", true, 8123, ""},
      {{"road.dxf", "--port=65535", "--serve"}, "", true, 65535, ""},
      {{"road.dxf", "--script", "road.scr", "--svg", "road.svg"}, "", false, 0, "road.svg"},
      {{"road.dxf", "--serve", "--svg=after.svg"}, "", true, 0, "after.svg"},
      {{"road.dxf", "--serve", "--script", "road.scr"}, "--serve and --script", false, 0, ""},
      {{"road.dxf", "--port", "8123"}, "--port is the page's port: it needs --serve", false, 0, ""},
      {{"road.dxf", "--serve", "--port", "0"}, "from 1 to 65535, not '0'", false, 0, ""},
      {{"road.dxf", "--serve", "--port", "65536"}, "from 1 to 65535, not '65536'", false, 0, ""},
      {{"road.dxf", "--serve", "--port", "80x"}, "not '80x'", false, 0, ""},
      {{"road.dxf", "--serve", "--port"}, "option --port needs a value", false, 0, ""},
      {{"road.dxf", "--serve=yes"}, "unknown option --serve=yes", false, 0, ""},
      {{"road.dxf", "--svg"}, "option --svg needs a value", false, 0, ""},
  };
  for (const Case& c : cases) {
    tav::cli::Options options;
    std::string error;
    const bool accepted = tav::cli::parseOptions(c.arguments, options, error);
    // The command line is joined again for the failure messages, to tell which case failed.
    std::string line;
    for (const std::string& argument : c.arguments) line += argument + " ";
    EXPECT_EQ(accepted, c.error.empty()) << line << error;
    if (!accepted) {
      EXPECT_NE(error.find(c.error), std::string::npos) << line << error;
      // After a refusal the options may be half filled, so they are not looked at.
      continue;
    }
    EXPECT_EQ(options.serve, c.serve) << line;
    EXPECT_EQ(options.port, c.port) << line;
    // An absent --svg counts as "" here; parseOptions refuses an empty value, so the two cannot be
    // confused.
    EXPECT_EQ(options.svg.value_or(""), c.svg) << line;
  }
}

}  // namespace
