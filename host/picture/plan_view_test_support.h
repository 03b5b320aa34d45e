// Fixtures for the tests of the plan view and of what is made from it: a
// drawing as a file would load it, and one that holds every kind of shape
// the view knows.
#pragma once

#include <cstdint>
#include <string>

#include "host/database/database.h"
#include "host/database/entities.h"

namespace host::picture {

// A drawing as a file would load it: layers and entities marked loaded,
// handles from 0x100; added() appends as a command does.
class LoadedDrawing {
 public:
  void layer(const std::string& utf8Name, int colour, bool off = false);
  AcDbObjectId loaded(AcDbEntity* entity, const std::string& layer = "0", int colour = 256);
  AcDbObjectId added(AcDbEntity* entity, const std::string& layer = "0");

  AcDbDatabase database;

 private:
  std::uint64_t next_ = 0x100;
};

AcDbText* text(double x, double y, const char* utf8, double height = 10.0);

// Two layers (道路中心 colour 1, Hidden colour 5 and off), then a line and a
// circle on 道路中心, an arc on a layer the table lacks, a closed polyline
// with a bulge on Hidden, a text by block, a hatch of two paths, a block
// reference, an erased line, and a text the session added on 道路中心.
void drawEveryKind(LoadedDrawing& d);

}  // namespace host::picture
