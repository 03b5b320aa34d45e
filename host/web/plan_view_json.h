// The host's view of a drawing (host/picture/plan_view.h) in the form the
// browser page reads: one JSON object of columns, written straight into a
// string since a drawing may hold half a million entities.
#pragma once

#include <string>

#include "host/picture/plan_view.h"

namespace host::web {

// The view as the page reads it, in columns (one entry per shape) so that a
// drawing of half a million entities parses quickly:
//   {"layers":[{"name","colour","off","added"}], "count":N,
//    "kind":[0 line, 1 arc, 2 circle, 3 polyline, 4 text, 5 point],
//    "layer":[...], "colour":[...], "size":[how many numbers each],
//    "handle":[first handle, then differences] (or "handleText":["1F",...]),
//    "numbers":[each shape's numbers in turn], "added":[indices],
//    "closed":[indices], "paths":[[index, path starts...]],
//    "texts":[[index, text, height, rotation, horizontal, vertical, alignX, alignY]]}
// Coordinates keep ten significant digits of the largest one; angles and
// bulges ten decimals.
std::string planViewJson(const picture::PlanView& view);

}  // namespace host::web
