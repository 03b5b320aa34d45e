#include "command/station_label.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "command/texts.h"
#include "geometry/azimuth.h"
#include "hostapi/host.h"

namespace tav {
namespace {

constexpr double kLabelHeight = 500.0;
constexpr double kMetresPerMillimetre = 0.001;

// The two pieces of the label are each bounded to 19 characters, the whole
// text to 49.
constexpr std::size_t kPieceSize = 20;
constexpr std::size_t kLabelSize = 50;
// More decimals than this can never fit a 19-character piece ("0." + 17).
constexpr int kMostDecimals = 17;
constexpr int kPrintfDefaultDecimals = 6;
// Points closer than this in both x and y count as one, as in the plane
// kernel: their difference carries no direction.
constexpr double kCoincidence = 0.00001;

// arctan of dy / dx, taken as the single quotient so that the angle stays
// in [-pi/2, pi/2]: the text then always reads from left to right. A zero dx
// is the vertical, up or down by the sign of dy. REQUIRES: dx or dy non-zero.
double quotientAngle(double dy, double dx) {
  const double halfTurn = std::atan(std::numeric_limits<double>::infinity());
  if (dx != 0.0) return std::atan(dy / dx);
  return dy > 0.0 ? halfTurn : -halfTurn;
}

bool coincide(double ax, double ay, double bx, double by) {
  return std::fabs(ax - bx) < kCoincidence && std::fabs(ay - by) < kCoincidence;
}

double labelRotation(double qx, double qy, double mx, double my, double fx, double fy) {
  // A click that projects onto M leaves M - Q without a direction (0/0, or
  // the rounding of the foot): the leader line through M and F gives it.
  if (!coincide(mx, my, qx, qy)) return quotientAngle(my - qy, mx - qx);
  if (!coincide(mx, my, fx, fy)) return quotientAngle(my - fy, mx - fx);
  return 0.0;
}

// "No." + station + "+" + distance. The distance keeps as many of the
// requested decimals as fit its bound; false when not even the whole metres
// fit.
bool formatLabel(const char* stationText, double plusDistance, int digits, double scale,
                 char (&label)[kLabelSize]) {
  char station[kPieceSize];
  std::snprintf(station, sizeof station, "%s", stationText);

  const double metres = plusDistance / scale * kMetresPerMillimetre;
  int decimals = digits < 0 ? kPrintfDefaultDecimals : digits;
  if (decimals > kMostDecimals) decimals = kMostDecimals;
  char distance[kPieceSize];
  for (;; --decimals) {
    if (decimals < 0) return false;
    int length = std::snprintf(distance, sizeof distance, "%.*f", decimals, metres);
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof distance) break;
  }
  std::snprintf(label, kLabelSize, "No.%s+%s", station, distance);
  return true;
}

}  // namespace

bool stationLabelText(const char* stationText, double plusDistance, int digits, double scale,
                      char* label, std::size_t size) {
  char text[kLabelSize];
  const bool fits = formatLabel(stationText, plusDistance, digits, scale, text);
  if (size > 0) std::snprintf(label, size, "%s", fits ? text : "");
  return fits;
}

void ensureStationLayer() {
  AcDbDatabase* database = acdbHostApplicationServices()->workingDatabase();
  if (database == nullptr) return;

  AcDbLayerTable* layers = nullptr;
  if (database->getSymbolTable(layers, AcDb::kForRead) != Acad::eOk) return;
  AcDbLayerTableIterator* iterator = nullptr;
  Acad::ErrorStatus iteratorStatus = layers->newIterator(iterator, true, true);
  layers->close();
  if (iteratorStatus != Acad::eOk || iterator == nullptr) return;

  bool found = false;
  for (; !iterator->done(); iterator->step(true, true)) {
    AcDbLayerTableRecord* record = nullptr;
    if (iterator->getRecord(record, AcDb::kForRead) != Acad::eOk) continue;
    const char* name = nullptr;
    if (record->getName(name) == Acad::eOk && name != nullptr &&
        std::strcmp(name, text::kStationLayer) == 0) {
      found = true;
    }
    record->close();
  }
  delete iterator;
  if (found) return;

  if (database->getSymbolTable(layers, AcDb::kForWrite) != Acad::eOk) return;
  auto* record = new AcDbLayerTableRecord;
  record->setName(text::kStationLayer);
  record->setIsOff(false);
  if (layers->add(record) == Acad::eOk) {
    record->close();
  } else {
    delete record;  // never entered the database
  }
  layers->close();
}

void labelLinePoint(double mx, double my, double footX, double footY, double leaderDx,
                    double leaderDy, double tol, double& fx, double& fy) {
  fx = footX;
  fy = footY;
  if (std::hypot(footX - mx, footY - my) > tol) return;
  if (leaderDx == 0.0 && leaderDy == 0.0) return;
  fx = mx + leaderDx;
  fy = my + leaderDy;
}

bool composeStationLabel(double px, double py, double mx, double my, double fx, double fy,
                         const char* stationText, double plusDistance, int digits, double scale,
                         StationLabel& label) {
  // The click's foot on the leader line; F itself when M and F are too close
  // to define that line.
  double qx = fx;
  double qy = fy;
  perpendicularFoot(px, py, mx, my, fx, fy, qx, qy);
  if (!formatLabel(stationText, plusDistance, digits, scale, label.text)) return false;
  label.x = qx;
  label.y = qy;
  label.alignX = mx;
  label.alignY = my;
  label.rotation = labelRotation(qx, qy, mx, my, fx, fy);
  return true;
}

void appendStationLabel(const StationLabel& label) {
  AcDbDatabase* database = acdbHostApplicationServices()->workingDatabase();
  if (database == nullptr) return;

  auto* textEntity = new AcDbText;
  textEntity->setPosition(AcGePoint3d(label.x, label.y, 0.0));
  textEntity->setLayer(text::kStationLayer, true);
  textEntity->setHeight(kLabelHeight);
  textEntity->setRotation(label.rotation);
  textEntity->setAlignmentPoint(AcGePoint3d(label.alignX, label.alignY, 0.0));
  textEntity->setTextString(label.text);

  AcDbBlockTable* blocks = nullptr;
  if (database->getSymbolTable(blocks, AcDb::kForRead) != Acad::eOk) {
    delete textEntity;
    return;
  }
  AcDbBlockTableRecord* modelSpace = nullptr;
  if (blocks->getAt(ACDB_MODEL_SPACE, modelSpace, AcDb::kForWrite) != Acad::eOk) {
    blocks->close();
    delete textEntity;  // it never entered the database
    return;
  }
  if (modelSpace->appendAcDbEntity(textEntity) == Acad::eOk) {
    textEntity->close();
  } else {
    delete textEntity;
  }
  modelSpace->close();
  blocks->close();
}

void writeStationLabel(double px, double py, double mx, double my, double fx, double fy,
                       const char* stationText, double plusDistance, int digits, double scale) {
  StationLabel label;
  if (composeStationLabel(px, py, mx, my, fx, fy, stationText, plusDistance, digits, scale,
                          label)) {
    appendStationLabel(label);
  }
}

}  // namespace tav
