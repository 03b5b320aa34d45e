/*
 * Turns the argument list into a filled Options or a one-line reason for refusing it. The loop
 * reads one option at a time with its value, and the checks after it judge combinations, so --port
 * may stand before --serve. Those checks go mode by mode: --check and --init-work return as soon
 * as their own rules hold, which leaves --layers and the ordinary run for the last ones. Picks go
 * through pickLine, whose result runCheck in cli/tav.cpp puts into its TAVCHECK script. No file is
 * opened here: paths and code page names are only stored.
 */
#include "cli/options.h"

#include <cmath>
#include <cstdlib>

namespace tav::cli {

// The text repeats facts that live elsewhere and must change with them: the exit statuses of
// --check come from runCheck in cli/tav.cpp, the 50 mm from cli/pick_radius.cpp.
std::string usage() {
  return "usage: tav DRAWING.dxf [--script FILE | --serve [--port N]] [--work-dir DIR] [-o OUT.dxf]\n"
         "           [--pick-radius R] [--svg OUT.svg] [--codepage CP]\n"
         "  --script FILE     read the responses from FILE (UTF-8, one a line) instead of the terminal\n"
         "  --serve           answer the prompts from a browser page on this machine; its address is printed\n"
         "  --port N          the page's port (default: a free one)\n"
         "  --work-dir DIR    the folder the module's C:\\work\\ stands for (default: $TAV_WORK_DIR, else ./work)\n"
         "  -o OUT.dxf        save the drawing to OUT.dxf; without it a labelled drawing is saved in place\n"
         "                    and the previous file kept as DRAWING.bak\n"
         "  --pick-radius R   selection distance in drawing units (default 50 mm in the drawing's $INSUNITS,\n"
         "                    50 when it gives none)\n"
         "  --svg OUT.svg     write a picture of the drawing after the run, new labels in their own colour\n"
         "  --codepage CP     read the drawing's text in code page CP (932, 1252, UTF-8, ...) whatever it declares\n"
         "usage: tav --layers DRAWING.dxf\n"
         "  lists the drawing's layers with what they hold, marks the likely road-centre layer and prints\n"
         "  the layer list's line\n"
         "usage: tav --init-work DIR --road-layer NAME\n"
         "  makes the work folder DIR with the layer list naming NAME as the road-centre layer\n"
         "usage: tav --check DRAWING.dxf --road HANDLE_OR_POINT --start HANDLE_OR_POINT [--work-dir DIR]\n"
         "  runs TAVCHECK: the road-centre element and the lowest-numbered station circle given by handle\n"
         "  (1F) or by a point on them (x,y); the drawing is not changed. Exit status 0 when every label\n"
         "  is ok, 1 when one is stale, orphan or duplicate, 2 on an error; the report's path comes last\n";
}

// A comma decides for a point, anything else is tried as a handle. line is written only on
// success, so a refused pick leaves the caller's string as it was.
bool pickLine(const std::string& given, std::string& line) {
  const std::size_t comma = given.find(',');
  if (comma != std::string::npos) {
    // Splits at the first comma only: "1,2,3" gives "1" and "2,3", and the second is refused
    // because strtod stops at its comma.
    const std::string x = given.substr(0, comma), y = given.substr(comma + 1);
    for (const std::string& part : {x, y}) {
      char* end = nullptr;
      const double value = std::strtod(part.c_str(), &end);
      // The empty test is needed by itself: for "5," the second part is empty, strtod stops where
      // it began, and that is also the end of the part. isfinite refuses "inf", "nan" and numbers
      // too large for a double.
      if (part.empty() || end != part.c_str() + part.size() || !std::isfinite(value)) return false;
    }
    line = given;
    return true;
  }
  // 16 hexadecimal digits are 64 bits, the most a handle can have here.
  if (given.empty() || given.size() > 16) return false;
  bool nonZero = false;
  for (char c : given) {
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit) return false;
    nonZero = nonZero || c != '0';
  }
  // "0" and "000" consist of valid digits but are refused as handles.
  if (!nonZero) return false;
  line = "handle:" + given;
  return true;
}

bool parseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error) {
  // Starts from the defaults, so an Options used before carries nothing over. After a refusal it
  // may be partly filled.
  options = Options();
  bool portGiven = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    // A copy, because the "=value" part is cut off below; arguments[i] keeps the whole text for
    // the unknown-option message.
    std::string argument = arguments[i];
    std::optional<std::string> inlineValue;
    // Only long options take "=value": "--port=80" becomes "--port" and "80", while "-o=x.dxf"
    // stays whole and ends as an unknown option. A drawing name with "=" in it is not split
    // either.
    if (argument.rfind("--", 0) == 0) {
      const std::size_t equals = argument.find('=');
      if (equals != std::string::npos) {
        inlineValue = argument.substr(equals + 1);
        argument = argument.substr(0, equals);
      }
    }
    // Fetches the value of the current option, from after "=" or else from the next argument,
    // which it consumes by advancing the loop's i. The next argument is taken even when it starts
    // with "-", so "--road -5,3" works. An empty value is refused in both forms.
    const auto value = [&](std::string& into) {
      if (inlineValue) {
        into = *inlineValue;
      } else if (i + 1 < arguments.size()) {
        into = arguments[++i];
      } else {
        error = "option " + argument + " needs a value";
        return false;
      }
      if (into.empty()) {
        error = "option " + argument + " needs a value";
        return false;
      }
      return true;
    };
    std::string text;
    // Ends the parsing at once: later arguments are not read and the combination checks are
    // skipped, so --help needs no drawing. A refusal earlier on the line still comes first.
    if (argument == "-h" || argument == "--help") {
      options.help = true;
      return true;
    } else if (argument == "--script") {
      if (!value(text)) return false;
      options.script = text;
    } else if (argument == "--work-dir") {
      if (!value(text)) return false;
      options.workDir = text;
    } else if (argument == "-o" || argument == "--output") {
      if (!value(text)) return false;
      options.output = text;
    } else if (argument == "--pick-radius") {
      if (!value(text)) return false;
      char* end = nullptr;
      const double radius = std::strtod(text.c_str(), &end);
      // The three tests on the text and value catch different input: no number at all ("x"),
      // something after it ("50mm"), and "inf", "nan" or an overflow such as "1e999". Zero and
      // negative radii go last.
      if (end == text.c_str() || *end != '\0' || !std::isfinite(radius) || radius <= 0.0) {
        error = "--pick-radius needs a positive number, not '" + text + "'";
        return false;
      }
      options.pickRadius = radius;
      options.pickRadiusGiven = true;
    } else if (argument == "--serve" && !inlineValue) {
      options.serve = true;
    } else if (argument == "--port") {
      if (!value(text)) return false;
      char* end = nullptr;
      const long port = std::strtol(text.c_str(), &end, 10);
      // A number too large for long comes back from strtol as the largest long, so the upper limit
      // refuses it too. 0 is refused although Options uses it for a free port: leaving --port out
      // asks for that.
      if (end == text.c_str() || *end != '\0' || port < 1 || port > 65535) {
        error = "--port needs a port number from 1 to 65535, not '" + text + "'";
        return false;
      }
      options.port = static_cast<int>(port);
      portGiven = true;
    } else if (argument == "--codepage") {
      if (!value(text)) return false;
      options.codePage = text;
    } else if (argument == "--svg") {
      if (!value(text)) return false;
      options.svg = text;
    } else if (argument == "--layers" && !inlineValue) {
      options.layers = true;
    } else if (argument == "--init-work") {
      if (!value(text)) return false;
      options.initWork = text;
    } else if (argument == "--road-layer") {
      if (!value(text)) return false;
      options.roadLayer = text;
    } else if (argument == "--check" && !inlineValue) {
      options.check = true;
    } else if (argument == "--road" || argument == "--start") {
      if (!value(text)) return false;
      std::string line;
      if (!pickLine(text, line)) {
        error =
            argument + " needs a handle (hexadecimal, as 1F) or a point (x,y), not '" + text + "'";
        return false;
      }
      (argument == "--road" ? options.road : options.start) = line;
    } else if (inlineValue || (argument.size() > 1 && argument[0] == '-')) {
      error = "unknown option " + arguments[i];
      return false;
    } else if (options.drawing.empty()) {
      options.drawing = argument;
    } else {
      error = "one drawing at a time: '" + argument + "' is a second one";
      return false;
    }
  }
  // Options of a run, which --layers and --init-work do not take.
  const bool runOptionGiven = options.script || options.serve || options.workDir ||
                              options.output || options.svg || portGiven ||
                              options.pickRadius != kDefaultPickRadius;
  // From here the order of the checks decides which reason the user sees when several rules are
  // broken.
  if ((options.road || options.start) && !options.check) {
    error = "--road and --start are the picks of --check DRAWING.dxf";
    return false;
  }
  if (options.check) {
    if (options.drawing.empty() || !options.road || !options.start) {
      error = "--check DRAWING.dxf needs --road HANDLE_OR_POINT and --start HANDLE_OR_POINT";
      return false;
    }
    // runOptionGiven does not fit here, since --check does take --work-dir and --pick-radius.
    if (options.script || options.serve || options.output || options.svg || portGiven ||
        options.layers || options.initWork) {
      error =
          "--check reads the drawing and changes nothing: it takes only --road, --start, --work-dir, "
          "--pick-radius and --codepage";
      return false;
    }
    return true;
  }
  if (options.roadLayer && !options.initWork) {
    error = "--road-layer names the layer of a new work folder: it needs --init-work DIR";
    return false;
  }
  if (options.initWork) {
    if (!options.roadLayer) {
      error =
          "--init-work DIR needs --road-layer NAME, the road-centre layer (tav --layers DRAWING.dxf lists them)";
      return false;
    }
    if (!options.drawing.empty() || options.layers || runOptionGiven) {
      error =
          "--init-work makes a work folder and takes no drawing and no other option than --road-layer";
      return false;
    }
    return true;
  }
  if (options.layers && runOptionGiven) {
    error = "--layers lists a drawing's layers and takes no other option";
    return false;
  }
  // Holds for --layers as well as for an ordinary run; --init-work has already returned.
  if (options.drawing.empty()) {
    error = "no drawing given";
    return false;
  }
  if (options.serve && options.script) {
    error = "--serve and --script: the prompts are answered by the page or by a script, not both";
    return false;
  }
  if (portGiven && !options.serve) {
    error = "--port is the page's port: it needs --serve";
    return false;
  }
  return true;
}

}  // namespace tav::cli
