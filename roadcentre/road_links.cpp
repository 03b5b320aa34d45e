#include "roadcentre/road_links.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "roadcentre/chain_search.h"
#include "roadcentre/chord_joints.h"
#include "roadcentre/element_measures.h"
#include "roadcentre/road_centre.h"

namespace tav {

namespace {

// A link and the number of the link that follows it, once known, and the
// stretch that follows it: -1 not looked for yet, -3 the same where a
// stretch that reached its most links ended (the next one starts there),
// -2 none, else its number.
struct StoredLink {
  RoadLink link;
  int after = -1;
  int stretch = -1;
};

// A stretch ends after at most this many links, and at every element whose
// entry number is a multiple of the spacing (64): walks that start anywhere
// along the road meet the same stretches after a few dozen steps.
constexpr int kStretchMost = 256;
int stretchSpacing = 64;

bool startsStretch(int entry) { return entry % stretchSpacing == 0; }

struct Links {
  bool enabled = true;
  unsigned generation = 0;
  double tol = 0.0;
  double unitsPerMetre = 0.0;  // of the chord rule the links were found with
  std::vector<int> numbers;    // two per entry, leaving by its start, by its end; -1 not found yet
  std::vector<StoredLink> links;
  std::vector<RoadStretch> stretches;
  // The links of every stretch, one after another, and the entries and ids
  // they reach.
  std::vector<int> stretchLinks;
  std::vector<int> stretchEntries;
  std::vector<AcDbObjectId> stretchIds;
  std::vector<double> stretchLengths;
  bool findingReverse = false;  // roadLinkFrom is finding the way back
};

Links& state() {
  static Links links;
  return links;
}

void discardStretches(Links& s) {
  for (StoredLink& stored : s.links) stored.stretch = -1;
  std::vector<RoadStretch>().swap(s.stretches);
  std::vector<int>().swap(s.stretchLinks);
  std::vector<int>().swap(s.stretchEntries);
  std::vector<AcDbObjectId>().swap(s.stretchIds);
  std::vector<double>().swap(s.stretchLengths);
}

void discard(Links& s, std::size_t entries) {
  s.numbers.assign(2 * entries, -1);
  std::vector<StoredLink>().swap(s.links);
  discardStretches(s);
}

// The links of the current index, tolerance and chord rule; those of an
// earlier index, another tolerance or another rule are discarded.
Links& current(double tol) {
  Links& s = state();
  const std::size_t entries = static_cast<std::size_t>(roadEndCount());
  if (s.generation != roadEndGeneration() || s.numbers.size() != 2 * entries ||
      // Bit for bit on purpose, so that -0 and 0 or two NaNs are told apart.
      // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
      std::memcmp(&s.tol, &tol, sizeof tol) != 0 || s.unitsPerMetre != roadUnitsPerMetre()) {
    s.generation = roadEndGeneration();
    s.tol = tol;
    s.unitsPerMetre = roadUnitsPerMetre();
    discard(s, entries);
  }
  return s;
}

// Finds the links of every branch by the chain search, the first one's
// first; the elements opened and closed here. One link (next -1) when none.
// With `opened`, the entry's element as openRoadEntry gives it, already
// open (the caller's). With `taken`, the first branch's element stays
// open there for the caller to drop (kind kNone when there is none).
void findLinks(int index, int side, double tol, std::vector<RoadLink>& links,
               const RoadElement* opened, RoadElement* taken) {
  links.clear();
  if (taken != nullptr) *taken = RoadElement();
  RoadElement element;
  if (opened != nullptr) {
    element = *opened;
  } else if (!openRoadEntry(index, element)) {
    links.emplace_back();
    return;
  }
  const RoadEndEntry& entry = roadEndAt(index);
  // Kept between calls (nothing here is re-entered): a walk finds links by
  // the hundred thousand.
  static std::vector<RoadBranch> branches;
  findBranches(side == 1 ? entry.startX : entry.endX, side == 1 ? entry.startY : entry.endY,
               side == 1 ? 1 : -1, element, tol, branches);
  for (RoadBranch& branch : branches) {
    RoadLink link;
    link.matchSide = branch.matchSide;
    if (branch.next.kind == kPolyline) {
      link.smooth = branch.smooth;
      link.lastSegment = branch.lastSegment;
    }
    link.next = branch.entry;
    link.nextId = branch.next.id;
    link.kind = branch.next.kind;
    elementLength(branch.next, link.matchSide == 1 ? -1 : 1, link.smooth, link.lastSegment, tol,
                  link.length);
    link.box = footBoxOf(branch.next, tol);
    if (taken != nullptr && links.empty()) {
      *taken = branch.next;
    } else {
      releaseRoadElement(branch.next);
    }
    links.push_back(link);
  }
  if (opened == nullptr) releaseRoadElement(element);
  if (links.empty()) links.emplace_back();
}

bool sameLine(const LineData& a, const LineData& b) {
  return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

bool sameArc(const ArcData& a, const ArcData& b) {
  // The nine fields a drawn arc fills.
  return a.cx == b.cx && a.cy == b.cy && a.radius == b.radius && a.startAngle == b.startAngle &&
         a.endAngle == b.endAngle && a.startX == b.startX && a.startY == b.startY &&
         a.endX == b.endX && a.endY == b.endY;
}

}  // namespace

bool openRoadEntry(int index, RoadElement& element) {
  const AcDbObjectId id = roadEndAt(index).id;
  AcDbEntity* entity = nullptr;
  if (acdbOpenAcDbEntity(entity, id, AcDb::kForRead) != Acad::eOk || entity == nullptr) {
    return false;
  }
  element = RoadElement();
  element.id = id;
  int status = 0;
  roadElementFromEntity(entity, element.kind, element.line, element.arc, element.polyline, status);
  if (status != 0) {
    entity->close();
    return false;
  }
  return true;
}

namespace {

// roadLinkFrom, for an entry whose element may be open already (`opened`).
int linkFrom(int index, int side, double tol, const RoadElement* opened) {
  Links& s = current(tol);
  int& number = s.numbers[2 * static_cast<std::size_t>(index) + (side == 1 ? 0 : 1)];
  if (number >= 0) return number;
  static std::vector<RoadLink> found;  // not re-entered, as above
  // The way back from the neighbour is found right after, from its element
  // still open and its joint in the cache: a later walk the other way
  // along the road then finds every link known.
  const bool findBack = !s.findingReverse;
  RoadElement reached;
  findLinks(index, side, tol, found, opened, findBack ? &reached : nullptr);
  number = static_cast<int>(s.links.size());
  // The branches after the first follow it, each one's fork the next.
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (i + 1 < found.size()) found[i].fork = number + static_cast<int>(i) + 1;
    s.links.push_back(StoredLink{found[i], -1, -1});
  }
  const int result = number;  // `number` may move as the way back is stored
  if (findBack && reached.kind != kNone) {
    const RoadLink& taken = s.links[static_cast<std::size_t>(result)].link;
    s.findingReverse = true;
    linkFrom(taken.next, taken.matchSide == 1 ? 1 : -1, tol, &reached);
    s.findingReverse = false;
    releaseRoadElement(reached);
  }
  return result;
}

}  // namespace

int roadLinkFrom(int index, int side, double tol) { return linkFrom(index, side, tol, nullptr); }

int roadLinkAfter(int number, double tol) {
  // The number was given for the current index and tolerance: no check
  // on the way of a walk that already knows its next step.
  const int known = state().links[static_cast<std::size_t>(number)].after;
  if (known >= 0) return known;
  Links& s = current(tol);
  const std::size_t at = static_cast<std::size_t>(number);
  {
    const RoadLink& link = s.links[at].link;
    const int after = roadLinkFrom(link.next, link.matchSide == 1 ? -1 : 1, tol);
    s.links[at].after = after;  // `link` may have moved as the list grew
  }
  return s.links[at].after;
}

const RoadLink& roadLinkAt(int number) {
  return state().links[static_cast<std::size_t>(number)].link;
}

RoadStretch roadStretchAfter(int number, double tol) {
  Links& s = state();
  const std::size_t at = static_cast<std::size_t>(number);
  if (s.links[at].stretch == -1 || s.links[at].stretch == -3) {
    const bool afterLongest = s.links[at].stretch == -3;
    s.links[at].stretch = -2;
    const int reached = s.links[at].link.next;
    if (reached >= 0 && (afterLongest || startsStretch(reached))) {
      RoadStretch stretch;
      stretch.first = static_cast<int>(s.stretchLinks.size());
      int last = number;
      while (stretch.count < kStretchMost) {
        const int following = roadLinkAfter(last, tol);  // may move s.links
        const RoadLink& link = s.links[static_cast<std::size_t>(following)].link;
        // A walk passes over only what it would pass through without a
        // stop or a choice: no end, fork or break, every foot in a box.
        if (link.next < 0 || link.fork >= 0 || !link.smooth || !link.box.bounded) break;
        if (stretch.count == 0) {
          stretch.box = link.box;
        } else {
          stretch.box.minX = std::min(stretch.box.minX, link.box.minX);
          stretch.box.minY = std::min(stretch.box.minY, link.box.minY);
          stretch.box.maxX = std::max(stretch.box.maxX, link.box.maxX);
          stretch.box.maxY = std::max(stretch.box.maxY, link.box.maxY);
        }
        s.stretchLinks.push_back(following);
        s.stretchEntries.push_back(link.next);
        s.stretchIds.push_back(link.nextId);
        s.stretchLengths.push_back(link.length);
        ++stretch.count;
        last = following;
        if (startsStretch(link.next)) break;
      }
      if (stretch.count == kStretchMost && !startsStretch(roadLinkAt(last).next) &&
          s.links[static_cast<std::size_t>(last)].stretch == -1) {
        s.links[static_cast<std::size_t>(last)].stretch = -3;
      }
      if (stretch.count > 0) {
        s.links[at].stretch = static_cast<int>(s.stretches.size());
        s.stretches.push_back(stretch);
      }
    }
  }
  const int stretch = s.links[at].stretch;
  return stretch < 0 ? RoadStretch() : s.stretches[static_cast<std::size_t>(stretch)];
}

int roadStretchLinkAt(int position) {
  return state().stretchLinks[static_cast<std::size_t>(position)];
}

const int* roadStretchEntries(const RoadStretch& stretch) {
  return state().stretchEntries.data() + stretch.first;
}

const AcDbObjectId* roadStretchIds(const RoadStretch& stretch) {
  return state().stretchIds.data() + stretch.first;
}

const double* roadStretchLengths(const RoadStretch& stretch) {
  return state().stretchLengths.data() + stretch.first;
}

int linkedEntryOf(const RoadElement& element) {
  if (!state().enabled) return -1;
  const int index = roadEndEntryOf(element.id);
  if (index < 0) return -1;
  RoadElement listed;
  if (!openRoadEntry(index, listed)) return -1;
  bool same = listed.kind == element.kind;
  if (same) {
    switch (element.kind) {
      case kLine:
        same = sameLine(listed.line, element.line);
        break;
      case kArc:
        same = sameArc(listed.arc, element.arc);
        break;
      case kPolyline:
        same = listed.polyline == element.polyline;
        break;
      default:
        same = false;
        break;
    }
  }
  releaseRoadElement(listed);
  return same ? index : -1;
}

void setRoadLinksEnabled(bool enabled) { state().enabled = enabled; }

void setRoadStretchSpacing(int spacing) {
  stretchSpacing = spacing > 0 ? spacing : 64;
  discardStretches(state());
}

void releaseRoadLinks() {
  Links& s = state();
  std::vector<int>().swap(s.numbers);
  std::vector<StoredLink>().swap(s.links);
  discardStretches(s);
}

}  // namespace tav
