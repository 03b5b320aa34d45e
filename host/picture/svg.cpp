/*
 * Turns a plan view into one self-contained SVG document and can put it on disk. drawingSvg fixes
 * the visible rectangle, writes the header and a white background in SVG coordinates, then opens a
 * group that flips y, inside which shapes are written with their plan coordinates unchanged.
 * Shapes from the file come first, grouped by layer, and the session's shapes follow in a single
 * colour so that they lie on top. The small append functions all add to the same output string, so
 * the order of calls is the order of the markup.
 */
#include "host/picture/svg.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace host::picture {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Drawing text heights are capital heights; a font's capitals are about
// 0.72 of its size.
constexpr double kCapitalsPerEm = 0.72;

// Writes the shortest fixed notation, without an exponent and with a point whatever the locale:
// 0.1234567 becomes 0.123457 and 10.0 becomes 10. Infinities and NaN become 0, since SVG has no
// number for them.
void appendNumber(std::string& out, double value) {
  if (!std::isfinite(value)) value = 0.0;
  // Six significant decimals past the unit are more than a picture shows.
  value = std::round(value * 1e6) / 1e6;
  // Minus zero compares equal to zero, so this turns it into plain zero. Without it a value such
  // as -0.0000001 would be written as -0.
  if (value == 0.0) value = 0.0;
  char buffer[48];
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  out.append(buffer, error == std::errc() ? end : buffer);
}

// Text for XML character data and attribute values. Characters XML does not
// allow (most control characters) are left out.
void appendEscaped(std::string& out, const std::string& utf8) {
  for (char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
        // negative, count as below 0x20 and be dropped.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') break;
        out += c;
    }
  }
}

// Writes path commands only. The caller opens the d attribute before the first command and closes
// its quote after the last.
struct PathWriter {
  std::string& out;
  void move(double x, double y) {
    out += 'M';
    appendNumber(out, x);
    out += ' ';
    appendNumber(out, y);
  }
  void lineTo(double x, double y) {
    out += 'L';
    appendNumber(out, x);
    out += ' ';
    appendNumber(out, y);
  }
  // A bulged segment: an arc of sweep 4 atan(bulge) to (x, y); radius from
  // the chord.
  void bulgeTo(double x1, double y1, double x2, double y2, double bulge) {
    const double chord = std::hypot(x2 - x1, y2 - y1);
    // A bulge of 0 would make the sweep 0 and the radius below a division by zero, so a straight
    // segment leaves here.
    if (bulge == 0.0 || chord == 0.0) {
      lineTo(x2, y2);
      return;
    }
    const double sweep = 4 * std::atan(bulge);
    // Half the chord over the sine of half the sweep. A bulge of 1 over a chord of 2 gives a sweep
    // of pi and a radius of 1. The sign of the bulge is left out here and goes into the direction
    // flag.
    const double radius = chord / (2 * std::sin(std::fabs(sweep) / 2));
    out += 'A';
    appendNumber(out, radius);
    out += ' ';
    appendNumber(out, radius);
    out += " 0 ";
    // The large-arc flag: two arcs of this radius and direction join the points, and this picks
    // the one longer than a half circle.
    out += std::fabs(sweep) > kPi ? '1' : '0';
    out += ' ';
    // In the flipped group, positive angles turn counter-clockwise in plan.
    out += sweep > 0 ? '1' : '0';
    out += ' ';
    appendNumber(out, x2);
    out += ' ';
    appendNumber(out, y2);
  }
};

// A shape in its group's colour inherits the stroke, which keeps the attribute off most shapes
// drawn by layer.
void appendStroke(std::string& out, const std::string& colour, const std::string& groupColour) {
  if (colour == groupColour) return;
  out += " stroke=\"";
  out += colour;
  out += '"';
}

// Writes one complete element. The shape's numbers must have the length its kind calls for, as
// they are indexed without a check. Texts finish their own element and return, because they are
// filled and not stroked; the other kinds leave the tag open for the shared ending.
void appendShape(std::string& out, const PlanShape& shape, const std::string& colour,
                 const std::string& groupColour) {
  const std::vector<double>& n = shape.numbers;
  switch (shape.kind) {
    case ShapeKind::kLine: {
      out += "<path d=\"";
      PathWriter path{out};
      path.move(n[0], n[1]);
      path.lineTo(n[2], n[3]);
      out += '"';
      break;
    }
    case ShapeKind::kCircle:
      out += "<circle cx=\"";
      appendNumber(out, n[0]);
      out += "\" cy=\"";
      appendNumber(out, n[1]);
      out += "\" r=\"";
      appendNumber(out, n[2]);
      out += '"';
      break;
    case ShapeKind::kArc: {
      double sweep = std::fmod(n[4] - n[3], 2 * kPi);
      // fmod keeps the sign of the difference, so an arc that passes angle zero comes out
      // negative. From 350 to 10 degrees it gives -340, and a full turn added makes the true sweep
      // of 20.
      if (sweep <= 0) sweep += 2 * kPi;
      const double x1 = n[0] + n[2] * std::cos(n[3]), y1 = n[1] + n[2] * std::sin(n[3]);
      const double x2 = n[0] + n[2] * std::cos(n[3] + sweep),
                   y2 = n[1] + n[2] * std::sin(n[3] + sweep);
      out += "<path d=\"";
      PathWriter path{out};
      path.move(x1, y1);
      out += 'A';
      appendNumber(out, n[2]);
      out += ' ';
      appendNumber(out, n[2]);
      out += " 0 ";
      out += sweep > kPi ? '1' : '0';
      out += " 1 ";
      appendNumber(out, x2);
      out += ' ';
      appendNumber(out, y2);
      out += '"';
      break;
    }
    case ShapeKind::kPolyline: {
      out += "<path d=\"";
      PathWriter path{out};
      const std::size_t count = n.size() / 3;
      // The next entry of pathStarts still to be met. The entries must ascend and leave out 0,
      // because vertex 0 starts a path without using one up. With four vertices and the entry 2,
      // the commands are move, line, move, line.
      std::size_t nextStart = 0;
      for (std::size_t i = 0; i < count; ++i) {
        const bool startsPath =
            i == 0 || (nextStart < shape.pathStarts.size() && shape.pathStarts[nextStart] == i);
        if (startsPath) {
          if (i != 0) ++nextStart;
          path.move(n[3 * i], n[3 * i + 1]);
        } else {
          // A bulge belongs to the segment that leaves its vertex, so the segment arriving at
          // vertex i takes the bulge of vertex i - 1, at 3 * i - 1.
          path.bulgeTo(n[3 * i - 3], n[3 * i - 2], n[3 * i], n[3 * i + 1], n[3 * i - 1]);
        }
      }
      if (shape.closed && count > 1) {
        // The last vertex's bulge shapes the way back, so the segment is drawn out in full; Z
        // alone would make it straight. It returns to vertex 0, which is why closed goes with a
        // single path.
        path.bulgeTo(n[3 * count - 3], n[3 * count - 2], n[0], n[1], n[3 * count - 1]);
        out += 'Z';
      } else if (count == 1) {
        path.lineTo(n[0], n[1]);  // a dot: the round cap shows it
      }
      out += '"';
      break;
    }
    case ShapeKind::kText: {
      // Left-aligned texts sit on their insertion point; the others on their
      // alignment point, as CAD programs place them.
      // ALIGNED and FIT texts run between their two points, stretched there.
      const TextLine line = textLine(shape);
      // Centre, right and middle texts (1, 2, 4), and left texts with a vertical mode other than
      // the base line, hang on the alignment point. Modes 3 and 5 are absent, so those keep the
      // start textLine gives.
      const bool aligned =
          !line.fitted && (shape.horizontal == 1 || shape.horizontal == 2 ||
                           shape.horizontal == 4 || (shape.horizontal == 0 && shape.vertical != 0));
      const double x = aligned ? shape.alignX : line.x;
      const double y = aligned ? shape.alignY : line.y;
      // The transforms apply from right to left: the scale undoes the group's flip so that the
      // letters stand upright, then the text is turned and last moved into place. Inside the
      // flipped group a positive angle turns counter-clockwise in plan, so the rotation needs only
      // conversion to degrees.
      out += "<text transform=\"translate(";
      appendNumber(out, x);
      out += ' ';
      appendNumber(out, y);
      out += ") rotate(";
      appendNumber(out, line.rotation * 180.0 / kPi);
      out += ") scale(1 -1)\" font-size=\"";
      appendNumber(out, line.height / kCapitalsPerEm);
      out += "\" fill=\"";
      out += colour;
      out += '"';
      if (line.fitted) {
        out += " textLength=\"";
        appendNumber(out, line.width);
        out += "\" lengthAdjust=\"spacingAndGlyphs\"";
      } else {
        if (shape.horizontal == 1 || shape.horizontal == 4) out += " text-anchor=\"middle\"";
        if (shape.horizontal == 2) out += " text-anchor=\"end\"";
        if (shape.horizontal == 4 || shape.vertical == 2) out += " dominant-baseline=\"central\"";
        if (shape.vertical == 3) out += " dominant-baseline=\"hanging\"";
      }
      out += " stroke=\"none\">";
      appendEscaped(out, shape.text);
      out += "</text>\n";
      return;
    }
    case ShapeKind::kPoint: {
      // A block reference: its insertion point as a small cross.
      out += "<path class=\"mark\" d=\"";
      PathWriter path{out};
      // A segment of no length: only its round cap shows, as a dot as wide as the stroke the mark
      // class sets.
      path.move(n[0], n[1]);
      path.lineTo(n[0], n[1]);
      out += '"';
      break;
    }
  }
  appendStroke(out, colour, groupColour);
  out += "/>\n";
}

}  // namespace

std::string drawingSvg(const PlanView& view, const SvgOptions& options) {
  // A window without width or height is ignored and the whole drawing shown, which also keeps the
  // width divided by below from being zero.
  const bool windowed = options.window && !options.window->empty &&
                        options.window->maxX > options.window->minX &&
                        options.window->maxY > options.window->minY;
  Bounds bounds = windowed ? *options.window : viewBounds(view);
  if (bounds.empty) bounds.add(0, 0);
  double width = bounds.maxX - bounds.minX;
  double height = bounds.maxY - bounds.minY;
  if (!windowed) {
    // The 1.0 gives a single point or an empty drawing a margin too. A drawing of 10 by 5 gets 0.2
    // on each side and becomes 10.4 by 5.4; a requested window gets no margin and is shown
    // exactly.
    const double size = std::max({width, height, 1.0});
    const double margin = size * 0.02;
    bounds.add(bounds.minX - margin, bounds.minY - margin);
    bounds.add(bounds.maxX + margin, bounds.maxY + margin);
    width = bounds.maxX - bounds.minX;
    height = bounds.maxY - bounds.minY;
  }
  // Compares boxes, so a shape that only touches the window is kept, and so is one without an
  // extent.
  const auto inWindow = [&](const PlanShape& shape) {
    if (!windowed) return true;
    const Bounds box = shapeBounds(shape);
    return box.empty || !(box.maxX < bounds.minX || box.minX > bounds.maxX ||
                          box.maxY < bounds.minY || box.minY > bounds.maxY);
  };
  // Keeps the proportions of the rectangle: 1000 pixels across for 10.4 by 5.4 gives 519 high. A
  // very flat drawing still gets one pixel.
  const double pixelsHigh = std::max(1.0, std::round(options.widthPixels * height / width));

  std::string out;
  out.reserve(view.shapes.size() * 80 + 1024);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
  appendNumber(out, options.widthPixels);
  out += "\" height=\"";
  appendNumber(out, pixelsHigh);
  out += "\" viewBox=\"";
  appendNumber(out, bounds.minX);
  out += ' ';
  // After the flip the highest plan y is the top edge: plan y from 2 to 5 lies at -5 to -2, so the
  // box starts at -5.
  appendNumber(out, -bounds.maxY);
  out += ' ';
  appendNumber(out, width);
  out += ' ';
  appendNumber(out, height);
  out += "\">\n";
  if (!options.title.empty()) {
    out += "<title>";
    appendEscaped(out, options.title);
    out += "</title>\n";
  }
  out +=
      "<style>path,circle{vector-effect:non-scaling-stroke;stroke-linecap:round;stroke-linejoin:round}"
      "text{font-family:'Noto Sans CJK JP','IPAGothic','IPAexGothic',sans-serif}.mark{stroke-width:6}</style>\n";
  out += "<rect x=\"";
  appendNumber(out, bounds.minX);
  out += "\" y=\"";
  appendNumber(out, -bounds.maxY);
  out += "\" width=\"";
  appendNumber(out, width);
  out += "\" height=\"";
  appendNumber(out, height);
  out += "\" fill=\"#ffffff\"/>\n";
  // Plan y runs up, SVG y down: the drawing is flipped once here.
  out += "<g transform=\"scale(1 -1)\" fill=\"none\" stroke-width=\"1\">\n";
  bool anyAdded = false;
  // Each layer walks all the shapes, so the file's shapes are stacked in layer order and keep
  // their view order only within a layer.
  for (std::size_t layerIndex = 0; layerIndex < view.layers.size(); ++layerIndex) {
    const PlanLayer& layer = view.layers[layerIndex];
    if (layer.off) continue;
    const std::string layerColour = colourHex(layer.colour, true);
    bool open = false;
    for (const PlanShape& shape : view.shapes) {
      if (shape.layer != static_cast<int>(layerIndex) || !inWindow(shape)) continue;
      if (shape.added) {
        anyAdded = true;
        continue;
      }
      // The group is opened at its first shape, so a layer with nothing to show leaves no empty
      // group.
      if (!open) {
        out += "<g data-layer=\"";
        appendEscaped(out, layer.name);
        out += "\" stroke=\"" + layerColour + "\">\n";
        open = true;
      }
      appendShape(out, shape, colourHex(shape.colour, true), layerColour);
    }
    if (open) out += "</g>\n";
  }
  if (anyAdded) {
    out += "<g id=\"added\" stroke=\"" + options.addedColour + "\">\n";
    // Repeats the layer and window conditions of the first pass, so the group, opened only when
    // that pass met an added shape, is not empty.
    for (const PlanShape& shape : view.shapes) {
      if (!shape.added || view.layers[static_cast<std::size_t>(shape.layer)].off ||
          !inWindow(shape))
        continue;
      appendShape(out, shape, options.addedColour, options.addedColour);
    }
    out += "</g>\n";
  }
  out += "</g>\n</svg>\n";
  return out;
}

bool writeSvgFile(const AcDbDatabase& database, const std::string& utf8Path,
                  const SvgOptions& options, std::string& error) {
  const std::string picture = drawingSvg(planView(database), options);
  const std::filesystem::path target = std::filesystem::u8path(utf8Path);
  // The picture is written beside its target and renamed at the end, so a failed write leaves an
  // earlier picture as it was. Being in the same folder keeps the rename within one file system.
  std::filesystem::path temporary = target;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) {
      error = "cannot write the picture \"" + utf8Path + "\": " + std::strerror(errno);
      return false;
    }
    out.write(picture.data(), static_cast<std::streamsize>(picture.size()));
    // Closing flushes what is still buffered, so a full disk may show only here; the check after
    // it covers both the write and the close.
    out.close();
    if (!out) {
      error = "cannot write the picture \"" + utf8Path + "\"";
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code code;
  std::filesystem::rename(temporary, target, code);
  if (code) {
    error = "cannot write the picture \"" + utf8Path + "\": " + code.message();
    // The message is built first because this call overwrites the code.
    std::filesystem::remove(temporary, code);
    return false;
  }
  return true;
}

}  // namespace host::picture
