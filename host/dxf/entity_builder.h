// The entity builder: one entity's tags (EntityTags) made into a database
// entity, for the BLOCKS section on the loader's thread and for each run of
// ENTITIES on its own thread. A builder writes only to the EntityEvents it
// is given: the entities it makes (owned there until the loader adds them to
// the database, in order), its warnings and the handles it met. What it
// reads of the loader (EntityContext) does not change while it works.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/database/database.h"
#include "host/database/entities.h"
#include "host/dxf/dxf.h"
#include "host/dxf/entity_tags.h"
#include "host/dxf/plan.h"
#include "host/dxf/tags.h"

namespace host::dxf {

// What reading entities produced, for the loader to apply in this order:
// handle notes and warnings as the tags met them, and the entities in the
// order they enter their blocks. Nothing here has touched the database.
struct EntityEvents {
  // A handle met, or a warning. Sixteen bytes, as a large file has one per
  // object: the loader finds the line and the value as written from the
  // offset when it needs them (to warn of a handle used twice).
  struct Note {
    std::uint64_t handle = 0;  // 0: this is warnings[at], not a handle
    std::size_t at = 0;        // else the offset of the handle's value line
  };
  struct Added {
    AcDbObjectId target;
    std::unique_ptr<AcDbEntity> entity;
    std::uint64_t handle = 0;
  };
  std::vector<Note> notes;
  std::vector<std::string> warnings;  // whole lines: "file:line: text"
  std::vector<Added> added;
};

// What entity reading needs of the loader; read-only while entities are read.
struct EntityContext {
  const AcDbDatabase* database = nullptr;  // entities are prepared for it
  const Drawing* drawing = nullptr;        // name and encoding
  const std::unordered_map<std::uint64_t, AcDbObjectId>* recordsByHandle = nullptr;
  const AcDbObjectId* modelSpace = nullptr;
  const AcDbObjectId* paperSpace = nullptr;
};

// Turns entities' tags into database entities, keeping a POLYLINE open until
// its SEQEND (or the next entity of another kind). Writes only to its events.
class EntityBuilder {
 public:
  EntityBuilder(const EntityContext& context, EntityEvents& events)
      : context_(context), events_(events) {}
  void readEntity(const Tag& head, const EntityTags& entity, AcDbObjectId target);
  void finishHeavyPolyline();
  AcDbObjectId ownerInEntities(const EntityTags& entity) const;
  void noteHandle(const Tag& tag) {
    const std::uint64_t handle = parseHandle(tag.value).value_or(0);
    if (handle == 0) {
      warn(tag.line + 1, notHexadecimalMessage(tag.value));
    } else {
      events_.notes.push_back({handle, tag.valueOffset});
    }
  }
  void warn(std::size_t line, const std::string& text) {
    events_.notes.push_back({0, events_.warnings.size()});
    events_.warnings.push_back(context_.drawing->name + ":" + std::to_string(line) + ": " + text);
  }

 private:
  // The entity's layer as the database keeps it (internedLayerName).
  const char* layerName(const EntityTags& entity);
  void add(AcDbObjectId target, std::unique_ptr<AcDbEntity> entity, std::uint64_t handle) {
    if (handle != 0) context_.database->prepareLoadedEntity(*entity, target, AcDbHandle(handle));
    events_.added.push_back({target, std::move(entity), handle});
  }

  const EntityContext& context_;
  EntityEvents& events_;
  std::unordered_map<std::string_view, const char*> layerNames_;
  // A lightweight polyline's vertices and widths as read, kept between
  // entities for their room.
  std::vector<BulgeVertex> polylineVertices_;
  std::vector<std::pair<double, double>> polylineWidths_;

  // A POLYLINE waiting for its VERTEX entities and SEQEND.
  struct HeavyPolyline {
    bool active = false;
    std::size_t line = 0;
    std::string typeName;
    AcDbObjectId target;
    std::uint64_t handle = 0;
    const char* layer = nullptr;
    int color = 256;
    int flags = 0;
    double elevation = 0.0;
    double startWidth = 0.0;  // the defaults of vertices without widths
    double endWidth = 0.0;
    Ocs ocs;
    std::vector<Vector3> points;
    std::vector<double> bulges;
    std::vector<std::pair<double, double>> widths;
    bool fitVertices = false;  // a vertex made by curve or spline fitting
    bool broken = false;
  } heavy_;
};

// The numbers of one entity. The first missing required value or
// non-numeric value makes the entity unusable and says why.
class Fields {
 public:
  Fields(const EntityTags& tags, std::string_view type, std::size_t headLine)
      : tags_(tags), type_(type), headLine_(headLine) {}
  bool ok() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }
  std::size_t line() const { return line_; }

  double real(int code, double fallback) {
    const Tag* tag = tags_.find(code);
    if (tag == nullptr) return fallback;
    return value(*tag);
  }
  double required(int code) {
    const Tag* tag = tags_.find(code);
    if (tag == nullptr) {
      missing(code);
      return 0.0;
    }
    return value(*tag);
  }
  long long integer(int code, long long fallback) {
    const Tag* tag = tags_.find(code);
    if (tag == nullptr) return fallback;
    const std::optional<long long> v = parseInteger(tag->value);
    if (!v) bad(*tag);
    return v.value_or(fallback);
  }
  Vector3 point(int code, bool isRequired) {
    if (!isRequired && tags_.find(code) == nullptr) return {};
    return {required(code), required(code + 10), real(code + 20, 0.0)};
  }
  double value(const Tag& tag) {
    const std::optional<double> v = parseDouble(tag.value);
    if (!v) bad(tag);
    return v.value_or(0.0);
  }
  void bad(const Tag& tag) {
    if (!ok()) return;
    line_ = tag.line + 1;
    problem_ = std::string(type_) + " left out: group " + std::to_string(tag.code) + " value '" +
               std::string(tag.value.substr(0, 40)) + "' is not a number";
  }
  void missing(int code) {
    if (!ok()) return;
    line_ = headLine_;  // the entity's own "0 TYPE" line
    problem_ = std::string(type_) + " left out: it has no group " + std::to_string(code);
  }

 private:
  const EntityTags& tags_;
  std::string_view type_;
  std::size_t headLine_;
  std::string problem_;
  std::size_t line_ = 0;
};

}  // namespace host::dxf
