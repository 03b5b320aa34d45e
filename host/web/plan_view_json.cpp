/*
 * Turns a drawing's view into one compact JSON text, column by column rather than shape by shape.
 * A first pass over the coordinates settles how many decimals they get, since that holds for the
 * whole text. The shapes are then walked again for each column in the same order, so entry i is
 * the same shape throughout, and the sparse lists at the end refer to shapes by that index. The
 * sizes tell a reader where one shape's run in the flat list of numbers ends.
 */
#include "host/web/plan_view_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "host/web/json.h"

namespace host::web {

using picture::PlanLayer;
using picture::PlanShape;
using picture::PlanView;
using picture::ShapeKind;

namespace {

// The codes are agreed with the page, so they are spelled out instead of cast from the enum:
// reordering ShapeKind leaves the JSON as it was.
int kindCode(ShapeKind kind) {
  switch (kind) {
    case ShapeKind::kLine:
      return 0;
    case ShapeKind::kArc:
      return 1;
    case ShapeKind::kCircle:
      return 2;
    case ShapeKind::kPolyline:
      return 3;
    case ShapeKind::kText:
      return 4;
    case ShapeKind::kPoint:
      return 5;
  }
  return 5;
}

// A number with at most `decimals` decimals, trailing zeros dropped.
void appendFixed(std::string& out, double value, int decimals) {
  // JSON has no form for infinity or NaN; writing 0 keeps the whole text parseable.
  if (!std::isfinite(value)) {
    out += '0';
    return;
  }
  char buffer[64];
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (error != std::errc()) {
    out += '0';
    return;
  }
  char* last = end;
  // With 4 decimals, 1.0000 loses its zeros and then its point and becomes 1. Without decimals
  // there is no point to stop at, and trimming would turn 100 into 1.
  if (decimals > 0) {
    while (last[-1] == '0') --last;
    if (last[-1] == '.') --last;
  }
  std::string_view text(buffer, static_cast<std::size_t>(last - buffer));
  // -0.00001 at 4 decimals is printed as -0.0000 and trimmed to -0.
  if (text == "-0") text = "0";
  out.append(text);
}

void appendInteger(std::string& out, long long value) {
  char buffer[24];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, error == std::errc() ? end : buffer);
}

// Decimals that keep ten significant digits of the largest coordinate:
// finer than any screen shows, at a third of the text of full precision.
int coordinateDecimals(const PlanView& view) {
  // Starting at 1 keeps the logarithm at zero or above, also for a view without shapes.
  double largest = 1.0;
  for (const PlanShape& shape : view.shapes) {
    for (std::size_t i = 0; i < shape.numbers.size(); ++i) {
      // Each third number of a polyline is a bulge, and an arc's numbers from the fourth on are
      // angles. They are not lengths, so they must not cost the coordinates any decimals.
      const bool bulge = shape.kind == ShapeKind::kPolyline && i % 3 == 2;
      const bool angle = shape.kind == ShapeKind::kArc && i >= 3;
      if (!bulge && !angle) largest = std::max(largest, std::fabs(shape.numbers[i]));
    }
  }
  // 123456.789 has 6 digits before the point, which leaves 4 decimals; 25000000.126 has 8, which
  // leaves 2.
  const int digits = static_cast<int>(std::floor(std::log10(largest))) + 1;
  return std::clamp(10 - digits, 0, 9);
}

constexpr int kAngleDecimals = 10;

}  // namespace

std::string planViewJson(const PlanView& view) {
  const int decimals = coordinateDecimals(view);
  std::string out;
  out.reserve(view.shapes.size() * 48 + 256);
  JsonWriter layers;
  layers.beginArray();
  for (const PlanLayer& layer : view.layers) {
    layers.beginObject()
        .key("name")
        .string(layer.name)
        .key("colour")
        .integer(layer.colour)
        .key("off")
        .boolean(layer.off)
        .key("added")
        .boolean(layer.added)
        .endObject();
  }
  layers.endArray();
  out += "{\"layers\":";
  out += layers.text();
  out += ",\"count\":";
  appendInteger(out, static_cast<long long>(view.shapes.size()));

  const auto column = [&](const char* name, auto value) {
    out += ",\"";
    out += name;
    out += "\":[";
    for (std::size_t i = 0; i < view.shapes.size(); ++i) {
      if (i > 0) out += ',';
      appendInteger(out, value(view.shapes[i]));
    }
    out += ']';
  };
  column("kind", [](const PlanShape& s) { return kindCode(s.kind); });
  column("layer", [](const PlanShape& s) { return s.layer; });
  column("colour", [](const PlanShape& s) { return s.colour; });
  column("size", [](const PlanShape& s) { return static_cast<long long>(s.numbers.size()); });

  // Handles as differences from the one before (most follow each other),
  // when they all fit the page's exact integers; else as their text.
  bool small = true;
  // 13 hexadecimal digits are at most 52 bits, and a JavaScript number is exact up to 2^53.
  for (const PlanShape& shape : view.shapes) small = small && shape.handle.size() <= 13;
  if (small) {
    out += ",\"handle\":[";
    long long previous = 0;
    for (std::size_t i = 0; i < view.shapes.size(); ++i) {
      // "1F" followed by "20" is written as 31,1. A handle below the one before it gives a
      // negative difference, which adds up again just as well.
      const long long value = std::stoll(view.shapes[i].handle, nullptr, 16);
      if (i > 0) out += ',';
      appendInteger(out, value - previous);
      previous = value;
    }
    out += ']';
  } else {
    out += ",\"handleText\":[";
    for (std::size_t i = 0; i < view.shapes.size(); ++i) {
      if (i > 0) out += ',';
      out += '"';
      appendJsonEscaped(out, view.shapes[i].handle);
      out += '"';
    }
    out += ']';
  }

  out += ",\"numbers\":[";
  // Kept across shapes, because the numbers of different shapes share one flat array and a shape
  // may have none.
  bool first = true;
  for (const PlanShape& shape : view.shapes) {
    for (std::size_t i = 0; i < shape.numbers.size(); ++i) {
      if (!first) out += ',';
      first = false;
      const bool bulge = shape.kind == ShapeKind::kPolyline && i % 3 == 2;
      const bool angle = shape.kind == ShapeKind::kArc && i >= 3;
      appendFixed(out, shape.numbers[i], bulge || angle ? kAngleDecimals : decimals);
    }
  }
  out += ']';

  const auto indices = [&](const char* name, auto wanted) {
    out += ",\"";
    out += name;
    out += "\":[";
    bool none = true;
    for (std::size_t i = 0; i < view.shapes.size(); ++i) {
      if (!wanted(view.shapes[i])) continue;
      if (!none) out += ',';
      none = false;
      appendInteger(out, static_cast<long long>(i));
    }
    out += ']';
  };
  indices("added", [](const PlanShape& s) { return s.added; });
  indices("closed", [](const PlanShape& s) { return s.kind == ShapeKind::kPolyline && s.closed; });

  out += ",\"paths\":[";
  bool none = true;
  for (std::size_t i = 0; i < view.shapes.size(); ++i) {
    const PlanShape& shape = view.shapes[i];
    // Most of the row is the shape's own starts: shape 5 with the single start 2 becomes [5,2].
    if (shape.pathStarts.empty()) continue;
    out += none ? "[" : ",[";
    none = false;
    appendInteger(out, static_cast<long long>(i));
    for (std::size_t start : shape.pathStarts) {
      out += ',';
      appendInteger(out, static_cast<long long>(start));
    }
    out += ']';
  }
  out += "],\"texts\":[";
  none = true;
  for (std::size_t i = 0; i < view.shapes.size(); ++i) {
    const PlanShape& shape = view.shapes[i];
    if (shape.kind != ShapeKind::kText) continue;
    out += none ? "[" : ",[";
    none = false;
    appendInteger(out, static_cast<long long>(i));
    out += ",\"";
    appendJsonEscaped(out, shape.text);
    out += "\",";
    appendFixed(out, shape.height, decimals);
    out += ',';
    appendFixed(out, shape.rotation, kAngleDecimals);
    out += ',';
    appendInteger(out, shape.horizontal);
    out += ',';
    appendInteger(out, shape.vertical);
    out += ',';
    appendFixed(out, shape.alignX, decimals);
    out += ',';
    appendFixed(out, shape.alignY, decimals);
    out += ']';
  }
  out += "]}";
  return out;
}

}  // namespace host::web
