// The module's one spatial grid: square cells over the plane, each listing
// the items placed in it. The end-point index lists each road-centre element
// under the cells of its two end points; TAVALL's road lists the station
// circles under the cells of their centres and the road's elements under
// every cell their foot boxes cover. The grid proposes and never decides: a
// cell gives what was placed in it, in ascending index, and the caller
// applies its own tests, so that what it finds is what a full scan finds.
//
// Built once (place, then seal) and then only read. It owns its copies of
// the payloads (valid until it is rebuilt or released) and holds no open
// objects.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tav {

struct GridCell {
  std::int64_t x = 0;
  std::int64_t y = 0;
  bool operator==(const GridCell& o) const { return x == o.x && y == o.y; }
  bool operator<(const GridCell& o) const { return x != o.x ? x < o.x : y < o.y; }
};

// The cell number of a coordinate, floor(value / cellSize): false when it is
// not finite or too far out to be exact in a double (beyond 2^52).
bool gridCellNumber(double value, double cellSize, std::int64_t& number);

// The same, with every number beyond +-(2^31 - 1) (and what is not a number)
// put in the outermost cells: searches stay right and only look at more
// there, and differences of two such numbers never overflow.
std::int64_t clampedGridCellNumber(double value, double cellSize);

// What a cell lists besides the index, when nothing.
struct NoPayload {};

template <typename Payload = NoPayload>
class PointGrid {
 public:
  // An item placed in a cell: the cell, its index and its payload, kept
  // beside the cell's others so that a query reads one stretch of memory.
  struct Listed {
    GridCell cell;
    int index;
    Payload payload;
  };

  // Empties the grid (storage kept) for cells of the given size.
  void reset(double cellSize) {
    cellSize_ = cellSize;
    placed_.clear();
    table_.clear();
    listed_.clear();
  }
  // Empties it and gives its storage back.
  void release() {
    std::vector<Placed>().swap(placed_);
    std::vector<Slot>().swap(table_);
    std::vector<Listed>().swap(listed_);
  }
  double cellSize() const { return cellSize_; }

  // Places item `index` in a cell. Items are placed in ascending index; an
  // item placed twice in one cell is listed there once.
  void place(GridCell cell, int index) { placed_.push_back({cell, index, 0}); }

  // Lists what was placed, each with payloadOf(index), and makes the grid
  // ready for queries.
  template <typename PayloadOf>
  void seal(PayloadOf payloadOf) {
    sortIntoCells(placed_);
    std::size_t cells = 0;
    for (std::size_t k = 0; k < placed_.size(); ++k) {
      if (k == 0 || !(placed_[k].cell == placed_[k - 1].cell)) ++cells;
    }
    std::size_t capacity = 16;
    while (capacity < 2 * cells) capacity *= 2;
    table_.assign(capacity, Slot{});
    listed_.clear();
    listed_.reserve(placed_.size());
    const std::size_t mask = capacity - 1;
    for (std::size_t k = 0; k < placed_.size();) {
      const GridCell cell = placed_[k].cell;
      Slot slot;
      slot.begin = static_cast<std::uint32_t>(listed_.size());
      for (; k < placed_.size() && placed_[k].cell == cell; ++k) {
        if (listed_.size() == slot.begin || listed_.back().index != placed_[k].index) {
          listed_.push_back({cell, placed_[k].index, payloadOf(placed_[k].index)});
        }
      }
      slot.count = static_cast<std::uint32_t>(listed_.size()) - slot.begin;
      const std::uint64_t hash = hashOf(cell);
      slot.tag = tagOf(hash);
      std::size_t at = static_cast<std::size_t>(hash) & mask;
      while (table_[at].count != 0) at = (at + 1) & mask;
      table_[at] = slot;
    }
    std::vector<Placed>().swap(placed_);
  }
  void seal() {
    seal([](int) { return Payload(); });
  }

  bool empty() const { return listed_.empty(); }

  // What the cell lists with index at least firstIndex, in ascending index.
  std::pair<const Listed*, const Listed*> inCell(GridCell cell, int firstIndex = 0) const {
    const Slot* slot = findSlot(cell);
    if (slot == nullptr) return {nullptr, nullptr};
    const Listed* begin = listed_.data() + slot->begin;
    const Listed* end = begin + slot->count;
    if (firstIndex > begin->index) {
      begin = std::lower_bound(begin, end, firstIndex,
                               [](const Listed& e, int index) { return e.index < index; });
    }
    return {begin, end};
  }

  // Calls visit(index) for what the cell lists, in ascending index.
  template <typename Visit>
  void forEachIn(GridCell cell, Visit visit) const {
    const auto [begin, end] = inCell(cell);
    for (const Listed* e = begin; e != end; ++e) visit(e->index);
  }

 private:
  struct Placed {
    GridCell cell;
    int index;
    std::uint64_t order;
  };
  // One occupied cell of the open-addressing table: its items are
  // listed_[begin, begin + count), and tag holds other bits of the cell's
  // hash, so that a probe rarely reads a list that is not its cell's. count
  // 0 marks a free slot. Slots are small so that the table stays in cache
  // even when the lists do not.
  struct Slot {
    std::uint32_t begin = 0;
    std::uint32_t count = 0;
    std::uint32_t tag = 0;
  };

  static std::uint64_t hashOf(const GridCell& cell) {
    const std::uint64_t h = static_cast<std::uint64_t>(cell.x) * 0x9E3779B97F4A7C15ULL ^
                            static_cast<std::uint64_t>(cell.y) * 0xC2B2AE3D27D4EB4FULL;
    return h ^ (h >> 29);
  }
  static std::uint32_t tagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

  const Slot* findSlot(const GridCell& cell) const {
    if (table_.empty()) return nullptr;
    const std::uint64_t hash = hashOf(cell);
    const std::uint32_t tag = tagOf(hash);
    const std::size_t mask = table_.size() - 1;
    for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
      const Slot& slot = table_[at];
      if (slot.count == 0) return nullptr;
      if (slot.tag == tag && listed_[slot.begin].cell == cell) return &slot;
    }
  }

  // Spreads the low 32 bits of v over the even bits of the result.
  static std::uint64_t spreadBits(std::uint64_t v) {
    v &= 0xFFFFFFFFULL;
    v = (v | (v << 16)) & 0x0000FFFF0000FFFFULL;
    v = (v | (v << 8)) & 0x00FF00FF00FF00FFULL;
    v = (v | (v << 4)) & 0x0F0F0F0F0F0F0F0FULL;
    v = (v | (v << 2)) & 0x3333333333333333ULL;
    v = (v | (v << 1)) & 0x5555555555555555ULL;
    return v;
  }

  // Orders what was placed (in index order) by cell, and by index within a
  // cell. Cells go in Z order (the bits of x and y interleaved), so that the
  // lists of cells near one another lie near one another in memory, as a
  // walk along the road reads them. A stable radix sort on the Z code keeps
  // the index order within a cell; cells too far apart for 32-bit codes are
  // simply sorted by x and y.
  static void sortIntoCells(std::vector<Placed>& items) {
    if (items.empty()) return;
    GridCell origin = items.front().cell;
    GridCell extent = origin;
    for (const Placed& item : items) {
      origin.x = std::min(origin.x, item.cell.x);
      origin.y = std::min(origin.y, item.cell.y);
      extent.x = std::max(extent.x, item.cell.x);
      extent.y = std::max(extent.y, item.cell.y);
    }
    const auto spanX = static_cast<std::uint64_t>(extent.x - origin.x);
    const auto spanY = static_cast<std::uint64_t>(extent.y - origin.y);
    if (spanX > 0xFFFFFFFFULL || spanY > 0xFFFFFFFFULL) {
      std::stable_sort(items.begin(), items.end(),
                       [](const Placed& a, const Placed& b) { return a.cell < b.cell; });
      return;
    }
    for (Placed& item : items) {
      item.order = spreadBits(static_cast<std::uint64_t>(item.cell.x - origin.x)) |
                   spreadBits(static_cast<std::uint64_t>(item.cell.y - origin.y)) << 1;
    }
    std::uint64_t highest = 0;
    for (const Placed& item : items) highest |= item.order;
    std::vector<Placed> buffer(items.size());
    for (int shift = 0; shift < 64 && (highest >> shift) != 0; shift += 8) {
      std::size_t counts[257] = {};
      for (const Placed& item : items) ++counts[((item.order >> shift) & 0xFF) + 1];
      for (int digit = 0; digit < 256; ++digit) counts[digit + 1] += counts[digit];
      for (const Placed& item : items) buffer[counts[(item.order >> shift) & 0xFF]++] = item;
      items.swap(buffer);
    }
  }

  double cellSize_ = 1.0;
  std::vector<Placed> placed_;
  std::vector<Slot> table_;
  std::vector<Listed> listed_;
};

}  // namespace tav
