/*
 * Surveys a drawing in two passes over model space and prints the result. The first pass counts
 * entities per layer and collects the circles; the second measures the distance from a sample of
 * circle centres to each line, arc and lightweight polyline. The layer hit by the most centres
 * becomes the road centre, and the layer owning most of those circles becomes the station layer.
 * Layers are referred to throughout by their index in the survey's list, which the printing half
 * also uses to place its marks.
 */
#include "cli/layers_report.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <utility>

#include "cli/program_name.h"
#include "host/database/database.h"
#include "host/database/entities.h"
#include "host/text/codepage.h"

namespace tav::cli {
namespace {

// At most this many circle centres are tried against every curve: enough to
// tell the road centre from the road edges, few enough for large drawings.
constexpr std::size_t kCirclesTried = 200;

// A circle kept from the first pass as plain values, since its entity is closed after the visit;
// `layer` is an index into the survey's layers.
struct Circle {
  double x, y, radius;
  std::size_t layer;
};

// Gathers the result while `index_` maps each code page 932 name to its place in `result.layers`.
// Layers are only appended, so an index once given stays valid.
class Survey {
 public:
  // Finds the layer or appends it with zero counts. Appending may move the vector's storage, so a
  // LayerCounts reference must not be held across a call with a new name.
  std::size_t layerIndex(const std::string& nameCp932) {
    auto found = index_.find(nameCp932);
    if (found != index_.end()) return found->second;
    LayerCounts counts;
    counts.nameCp932 = nameCp932;
    counts.nameUtf8 = host::text::cp932ToUtf8(nameCp932);
    result.layers.push_back(counts);
    index_.emplace(nameCp932, result.layers.size() - 1);
    return result.layers.size() - 1;
  }
  LayerSurvey result;

 private:
  std::map<std::string, std::size_t> index_;
};

// Runs before the entities are read, so that layers come in table order and empty layers are
// listed too. If the table cannot be opened, the layers still arrive through the entities.
void readLayerTable(AcDbDatabase& database, Survey& survey) {
  AcDbLayerTable* table = nullptr;
  if (database.getLayerTable(table, AcDb::kForRead) != Acad::eOk) return;
  AcDbLayerTableIterator* iterator = nullptr;
  if (table->newIterator(iterator) == Acad::eOk) {
    for (; !iterator->done(); iterator->step()) {
      AcDbLayerTableRecord* record = nullptr;
      if (iterator->getRecord(record, AcDb::kForRead) != Acad::eOk) continue;
      std::string name;
      record->getName(name);
      survey.layerIndex(name);
      record->close();
    }
    delete iterator;
  }
  table->close();
}

// Opens each entity for reading, hands it to `visit` and closes it afterwards, so `visit` must
// neither close it nor keep a reference. Entities that cannot be opened are skipped.
template <typename Visit>
void forEachModelSpaceEntity(AcDbDatabase& database, Visit visit) {
  AcDbBlockTable* blocks = nullptr;
  if (database.getBlockTable(blocks, AcDb::kForRead) != Acad::eOk) return;
  AcDbBlockTableRecord* modelSpace = nullptr;
  const Acad::ErrorStatus opened = blocks->getAt(ACDB_MODEL_SPACE, modelSpace, AcDb::kForRead);
  // The block table is needed only to find the record, so it is closed before the status is tested
  // and both outcomes release it.
  blocks->close();
  if (opened != Acad::eOk) return;
  AcDbBlockTableRecordIterator* iterator = nullptr;
  if (modelSpace->newIterator(iterator) == Acad::eOk) {
    for (; !iterator->done(); iterator->step()) {
      AcDbEntity* entity = nullptr;
      if (iterator->getEntity(entity, AcDb::kForRead) != Acad::eOk) continue;
      visit(*entity);
      entity->close();
    }
    delete iterator;
  }
  modelSpace->close();
}

bool isRoadKind(const AcDbEntity& entity) {
  return entity.isKindOf(AcDbLine::desc()) || entity.isKindOf(AcDbArc::desc()) ||
         entity.isKindOf(AcDbPolyline::desc());
}

// Text already as wide as the column is returned whole, never cut: "12" at width 7 gets five
// spaces, while an eight-digit count pushes the row out.
std::string padLeft(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

}  // namespace

// A single quote cannot stand inside single quotes, so each one closes the quoting, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'. Empty text becomes '' so that it still
// counts as an argument.
std::string shellQuoted(const std::string& text) {
  // Letters of other scripts need no quotes; ASCII outside a safe set does.
  const auto safe = [](unsigned char c) {
    return c >= 0x80 || std::isalnum(c) != 0 || std::strchr("_./,:=+@%-", c) != nullptr;
  };
  if (!text.empty() && std::all_of(text.begin(), text.end(),
                                   [&](char c) { return safe(static_cast<unsigned char>(c)); })) {
    return text;
  }
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

LayerSurvey surveyLayers(AcDbDatabase& database) {
  Survey survey;
  readLayerTable(database, survey);

  std::vector<Circle> circles;
  forEachModelSpaceEntity(database, [&](AcDbEntity& entity) {
    // This reference stays good through the second layerIndex call below, because the name is
    // registered by then and nothing is appended.
    LayerCounts& counts = survey.result.layers[survey.layerIndex(entity.layer())];
    if (entity.isKindOf(AcDbLine::desc())) {
      ++counts.lines;
    } else if (entity.isKindOf(AcDbArc::desc())) {
      ++counts.arcs;
    } else if (entity.isKindOf(AcDbPolyline::desc())) {
      ++counts.polylines;
    } else if (entity.isKindOf(AcDbCircle::desc())) {
      ++counts.circles;
      const auto& circle = static_cast<const AcDbCircle&>(entity);
      circles.push_back({circle.center().x, circle.center().y, circle.radius(),
                         survey.layerIndex(entity.layer())});
    } else if (entity.isKindOf(AcDbText::desc())) {
      ++counts.texts;
    }
  });

  // An even spread of the circles, when there are many.
  std::vector<Circle> tried;
  // Rounding the division up keeps the sample within the limit: 500 circles give step 3 and 167
  // tried, 201 give step 2 and 101 tried.
  const std::size_t step =
      circles.size() > kCirclesTried ? (circles.size() + kCirclesTried - 1) / kCirclesTried : 1;
  for (std::size_t i = 0; i < circles.size(); i += step) tried.push_back(circles[i]);
  survey.result.circlesTried = static_cast<int>(tried.size());

  // For every curve layer, which of the tried centres lie on one of its curves.
  std::map<std::size_t, std::vector<bool>> onLayer;
  if (!tried.empty()) {
    forEachModelSpaceEntity(database, [&](AcDbEntity& entity) {
      if (!isRoadKind(entity)) return;
      std::vector<bool>& hits = onLayer[survey.layerIndex(entity.layer())];
      // Sizes the flags on the layer's first curve; later curves find the size unchanged and keep
      // the earlier hits.
      hits.resize(tried.size(), false);
      for (std::size_t i = 0; i < tried.size(); ++i) {
        // One curve through the centre is enough, so a centre counts at most once per layer
        // however many segments meet there.
        if (hits[i]) continue;
        const std::optional<double> distance = entity.pickDistance(tried[i].x, tried[i].y);
        // The tolerance scales with the circle: radius 2.5 allows 0.0025 drawing units. The floor
        // keeps it above zero for tiny radii.
        const double tolerance = std::max(tried[i].radius * 1e-3, 1e-9);
        if (distance && *distance <= tolerance) hits[i] = true;
      }
    });
  }
  std::size_t best = 0;
  int bestCount = 0;
  for (const auto& [layer, hits] : onLayer) {
    const int count = static_cast<int>(std::count(hits.begin(), hits.end(), true));
    // The strict comparison lets the first layer win a tie, which is the lowest index since the
    // map is ordered.
    if (count > bestCount) {
      bestCount = count;
      best = layer;
    }
  }
  // Two station circles on one layer make a road centre; one may be chance.
  if (bestCount >= 2) {
    LayerSurvey& result = survey.result;
    result.roadCentre = static_cast<int>(best);
    result.circlesOnRoad = bestCount;
    // Only circles whose centres hit the chosen layer vote here, so a layer full of unrelated
    // circles does not win by number alone.
    std::map<std::size_t, int> circlesPerLayer;
    const std::vector<bool>& hits = onLayer[best];
    for (std::size_t i = 0; i < tried.size(); ++i) {
      if (hits[i]) ++circlesPerLayer[tried[i].layer];
    }
    int most = 0;
    for (const auto& [layer, count] : circlesPerLayer) {
      if (count > most) {
        most = count;
        result.stationCircles = static_cast<int>(layer);
      }
    }
  }
  return survey.result;
}

void printLayerSurvey(const LayerSurvey& survey, const std::string& drawingUtf8,
                      std::ostream& out) {
  out << "layers of " << drawingUtf8 << " (what model space holds on each):\n";
  out << "  lines   arcs  polylines  circles  texts  layer\n";
  for (std::size_t i = 0; i < survey.layers.size(); ++i) {
    const LayerCounts& layer = survey.layers[i];
    out << padLeft(std::to_string(layer.lines), 7) << padLeft(std::to_string(layer.arcs), 7)
        << padLeft(std::to_string(layer.polylines), 11) << padLeft(std::to_string(layer.circles), 9)
        << padLeft(std::to_string(layer.texts), 7) << "  " << layer.nameUtf8;
    // An unset mark is -1 and matches no row; one layer can carry both marks.
    if (static_cast<int>(i) == survey.roadCentre) out << "   <- likely the road centre";
    if (static_cast<int>(i) == survey.stationCircles) out << "   <- likely the station circles";
    out << "\n";
  }
  out << "(polylines: lightweight polylines; the road centre is drawn with lines, arcs and those)\n\n";
  // Without a road centre there is no name to suggest, so the listing ends here and the lookup
  // below never sees index -1.
  if (survey.roadCentre < 0) {
    out << "No layer stands out as the road centre: no layer's lines, arcs or polylines pass through the\n"
           "centres of two circles. Pick the layer the road centre is drawn on from the table; the layer\n"
           "list line is then CL,<that layer>.\n";
    return;
  }
  const LayerCounts& road = survey.layers[static_cast<std::size_t>(survey.roadCentre)];
  out << "The centres of " << survey.circlesOnRoad << " of " << survey.circlesTried << " circles";
  if (survey.stationCircles >= 0) {
    out << " (most on " << survey.layers[static_cast<std::size_t>(survey.stationCircles)].nameUtf8
        << ")";
  }
  out << " lie on " << road.nameUtf8 << ".\n";
  out << "The layer list line (レイヤ名一覧.csv, code page 932):\n";
  out << "CL," << road.nameUtf8 << "\n";
  out << "Make the work folder with it:\n";
  // The name is quoted only in the command, which a shell will parse; the list line above shows it
  // raw, as the file holds it.
  out << "  " << programCommand() << " --init-work work --road-layer " << shellQuoted(road.nameUtf8)
      << "\n";
}

}  // namespace tav::cli
