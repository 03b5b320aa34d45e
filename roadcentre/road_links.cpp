#include "roadcentre/road_links.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "roadcentre/chain_search.h"
#include "roadcentre/chord_joints.h"
#include "roadcentre/element_measures.h"
#include "roadcentre/road_centre.h"
#include "roadcentre/road_centre_state.h"

namespace tav {

namespace {

using StoredLink = RoadLinks::Stored;

// A stretch ends after at most this many links, and at every element whose
// entry number is a multiple of the spacing (64): walks that start anywhere
// along the road meet the same stretches after a few dozen steps.
constexpr int kStretchMost = 256;
constexpr int kStretchSpacing = 64;

bool startsStretch(const RoadCentre& road, int entry) {
  return entry % road.linkSettings.stretchSpacing == 0;
}

void discardStretches(RoadLinks& s) {
  for (StoredLink& stored : s.links) stored.stretch = -1;
  std::vector<RoadStretch>().swap(s.stretches);
  std::vector<int>().swap(s.stretchLinks);
  std::vector<int>().swap(s.stretchEntries);
  std::vector<AcDbObjectId>().swap(s.stretchIds);
  std::vector<double>().swap(s.stretchLengths);
}

// The links of the run's index and chord rule for tolerance tol: those for
// another tolerance are replaced by an empty set. (The run drops its links
// itself when the index or the chord rule is replaced.)
RoadLinks& linksFor(RoadCentre& road, double tol) {
  // Bit for bit on purpose, so that -0 and 0 or two NaNs are told apart.
  // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
  if (!road.links || std::memcmp(&road.links->tol, &tol, sizeof tol) != 0) {
    road.links.emplace(tol, road.index.entries.size());
  }
  return *road.links;
}

// Finds the links of every branch by the chain search, the first one's
// first; the elements opened and closed here. One link (next -1) when none.
// With `opened`, the entry's element as openRoadEntry gives it, already
// open (the caller's). With `taken`, the first branch's element is handed
// over to it (empty when there is none).
void findLinks(RoadCentre& road, int index, int side, double tol, std::vector<RoadLink>& links,
               const RoadElement* opened, HeldRoadElement* taken) {
  links.clear();
  if (taken != nullptr) taken->reset();
  HeldRoadElement own;
  if (opened == nullptr) {
    own = openRoadEntry(road, index);
    if (!own.holds()) {
      links.emplace_back();
      return;
    }
  }
  const RoadElement& element = opened != nullptr ? *opened : own.get();
  const RoadEndEntry& entry = roadEndAt(road.index, index);
  // Kept between calls (nothing here is re-entered): a walk finds links by
  // the hundred thousand.
  std::vector<RoadBranch>& branches = road.scratch.linkBranches;
  findBranches(road, side == 1 ? entry.startX : entry.endX, side == 1 ? entry.startY : entry.endY,
               side == 1 ? 1 : -1, element, tol, branches);
  for (RoadBranch& branch : branches) {
    HeldRoadElement next = std::move(branch.next);
    const RoadElement& reached = next.get();
    RoadLink link;
    link.matchSide = branch.matchSide;
    if (reached.kind == kPolyline) {
      link.smooth = branch.smooth;
      link.lastSegment = branch.lastSegment;
    }
    link.next = branch.entry;
    link.nextId = reached.id;
    link.kind = reached.kind;
    elementLength(reached, link.matchSide == 1 ? -1 : 1, link.smooth, link.lastSegment, tol,
                  link.length);
    link.box = footBoxOf(reached, tol);
    if (taken != nullptr && links.empty()) *taken = std::move(next);
    links.push_back(link);
  }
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

HeldRoadElement openRoadEntry(const RoadCentre& road, int index) {
  return openRoadElement(roadEndAt(road.index, index).id);
}

namespace {

// roadLinkFrom, for an entry whose element may be open already (`opened`).
int linkFrom(RoadCentre& road, int index, int side, double tol, const RoadElement* opened) {
  RoadLinks& s = linksFor(road, tol);
  int& number = s.numbers[2 * static_cast<std::size_t>(index) + (side == 1 ? 0 : 1)];
  if (number >= 0) return number;
  std::vector<RoadLink>& found = road.scratch.foundLinks;  // not re-entered, as above
  // The way back from the neighbour is found right after, from its element
  // still open and its joint in the cache: a later walk the other way
  // along the road then finds every link known.
  const bool findBack = !s.findingReverse;
  HeldRoadElement reached;
  findLinks(road, index, side, tol, found, opened, findBack ? &reached : nullptr);
  number = static_cast<int>(s.links.size());
  // The branches after the first follow it, each one's fork the next.
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (i + 1 < found.size()) found[i].fork = number + static_cast<int>(i) + 1;
    s.links.push_back(StoredLink{found[i], -1, -1});
  }
  const int result = number;  // `number` may move as the way back is stored
  if (findBack && reached.holds()) {
    const RoadLink& taken = s.links[static_cast<std::size_t>(result)].link;
    s.findingReverse = true;
    linkFrom(road, taken.next, taken.matchSide == 1 ? 1 : -1, tol, &reached.get());
    s.findingReverse = false;
  }
  return result;
}

}  // namespace

int roadLinkFrom(RoadCentre& road, int index, int side, double tol) {
  return linkFrom(road, index, side, tol, nullptr);
}

int roadLinkAfter(RoadCentre& road, int number, double tol) {
  // The number was given for the current index and tolerance: no check
  // on the way of a walk that already knows its next step.
  const int known = road.links->links[static_cast<std::size_t>(number)].after;
  if (known >= 0) return known;
  RoadLinks& s = linksFor(road, tol);
  const std::size_t at = static_cast<std::size_t>(number);
  {
    const RoadLink& link = s.links[at].link;
    const int after = roadLinkFrom(road, link.next, link.matchSide == 1 ? -1 : 1, tol);
    s.links[at].after = after;  // `link` may have moved as the list grew
  }
  return s.links[at].after;
}

const RoadLink& roadLinkAt(const RoadCentre& road, int number) {
  return road.links->links[static_cast<std::size_t>(number)].link;
}

RoadStretch roadStretchAfter(RoadCentre& road, int number, double tol) {
  RoadLinks& s = *road.links;
  const std::size_t at = static_cast<std::size_t>(number);
  if (s.links[at].stretch == -1 || s.links[at].stretch == -3) {
    const bool afterLongest = s.links[at].stretch == -3;
    s.links[at].stretch = -2;
    const int reached = s.links[at].link.next;
    if (reached >= 0 && (afterLongest || startsStretch(road, reached))) {
      RoadStretch stretch;
      stretch.first = static_cast<int>(s.stretchLinks.size());
      int last = number;
      while (stretch.count < kStretchMost) {
        const int following = roadLinkAfter(road, last, tol);  // may move s.links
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
        if (startsStretch(road, link.next)) break;
      }
      if (stretch.count == kStretchMost && !startsStretch(road, roadLinkAt(road, last).next) &&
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

int roadStretchLinkAt(const RoadCentre& road, int position) {
  return road.links->stretchLinks[static_cast<std::size_t>(position)];
}

const int* roadStretchEntries(const RoadCentre& road, const RoadStretch& stretch) {
  return road.links->stretchEntries.data() + stretch.first;
}

const AcDbObjectId* roadStretchIds(const RoadCentre& road, const RoadStretch& stretch) {
  return road.links->stretchIds.data() + stretch.first;
}

const double* roadStretchLengths(const RoadCentre& road, const RoadStretch& stretch) {
  return road.links->stretchLengths.data() + stretch.first;
}

int linkedEntryOf(const RoadCentre& road, const RoadElement& element) {
  if (!road.linkSettings.enabled) return -1;
  const int index = roadEndEntryOf(road.index, element.id);
  if (index < 0) return -1;
  const HeldRoadElement held = openRoadEntry(road, index);
  if (!held.holds()) return -1;
  const RoadElement& listed = held.get();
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
  return same ? index : -1;
}

void setRoadLinksEnabled(RoadCentre& road, bool enabled) { road.linkSettings.enabled = enabled; }

void setRoadStretchSpacing(RoadCentre& road, int spacing) {
  road.linkSettings.stretchSpacing = spacing > 0 ? spacing : kStretchSpacing;
  if (road.links) discardStretches(*road.links);
}

void releaseRoadLinks(RoadCentre& road) { road.links.reset(); }

}  // namespace tav
