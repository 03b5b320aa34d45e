// The command line of the `tav` program:
//   tav DRAWING.dxf [--script FILE | --serve [--port N]] [--work-dir DIR] [-o OUT.dxf]
//       [--pick-radius R] [--svg OUT.svg] [--codepage CP]
//   tav --layers DRAWING.dxf
//   tav --init-work DIR --road-layer NAME
//   tav --check DRAWING.dxf --road HANDLE_OR_POINT --start HANDLE_OR_POINT [--work-dir DIR]
//       [--pick-radius R] [--codepage CP]
// Parsing is kept apart from the program so that its refusals can be tested.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tav::cli {

// The selection distance without --pick-radius, in drawing units, until the
// drawing's units are known (pick_radius.h then gives 50 mm in them): 50
// suits road plans drawn in millimetres (5 cm on the ground at 1:1, half a
// millimetre of paper at 1:100).
inline constexpr double kDefaultPickRadius = 50.0;

struct Options {
  std::string drawing;                // UTF-8 path
  std::optional<std::string> script;  // responses, one a line; the terminal without it
  std::optional<std::string>
      workDir;  // the folder standing for C:\work\ (else TAV_WORK_DIR, else ./work)
  std::optional<std::string> output;  // save here instead of in place
  double pickRadius = kDefaultPickRadius;
  bool pickRadiusGiven = false;    // --pick-radius was given
  bool serve = false;              // the prompts are answered from a browser page
  int port = 0;                    // the page's port; 0 takes a free one
  std::optional<std::string> svg;  // a picture of the drawing after the run
  std::string codePage;            // the drawing's text is in this code page, whatever it declares
  bool help = false;
  bool layers = false;                   // list the drawing's layers instead of running
  std::optional<std::string> initWork;   // make this work folder instead of running
  std::optional<std::string> roadLayer;  // the road-centre layer the new layer list names
  bool check = false;                    // run TAVCHECK on the drawing with the picks below
  std::optional<std::string> road;       // --road as a script line: "handle:1F" or "x,y"
  std::optional<std::string> start;      // --start, the same way
};

// A pick given on the command line as a script line: a handle (hexadecimal,
// not 0) gives "handle:HEX", a point "x,y" (two finite numbers) itself.
// False for anything else.
bool pickLine(const std::string& given, std::string& line);

// Parses the arguments after the program name. Returns false with a
// one-line reason for an unknown option, a missing or extra value, a pick
// radius that is not a positive number, a port out of range, --port without
// --serve, --serve with --script, or no drawing.
bool parseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error);

// The usage text, for --help and after a refused command line.
std::string usage();

}  // namespace tav::cli
