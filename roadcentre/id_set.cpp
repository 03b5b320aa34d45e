/*
 * Stores ids as integer keys in flat arrays and resolves collisions by stepping to the next slot.
 * Table sizes are powers of two, so a mask of size less one wraps the probe at the end. Key 0
 * marks a free slot, so the set holds the null id as a flag and the map ignores it. Tables are
 * kept at most half full, and this is what ends the probe loops: they run until they meet the key
 * or a free slot.
 */
#include "roadcentre/id_set.h"

namespace tav {

namespace {

// Ids are addresses: their low bits are alike, so take the high bits of
// the product. `mask` is the table size less one.
std::size_t hashSlot(std::int64_t key, std::size_t mask) {
  const std::uint64_t h = static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ULL;
  return static_cast<std::size_t>(h ^ (h >> 32)) & mask;
}

}  // namespace

// Needs a table: with no slots the size less one wraps round to a huge mask, so callers test for
// empty or grow first.
std::size_t IdSet::slotOf(std::int64_t key) const { return hashSlot(key, slots_.size() - 1); }

bool IdSet::contains(AcDbObjectId id) const {
  const std::int64_t key = id.asOldId();
  if (key == 0) return hasNull_;
  if (slots_.empty()) return false;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = slotOf(key); slots_[slot] != 0; slot = (slot + 1) & mask) {
    if (slots_[slot] == key) return true;
  }
  return false;
}

bool IdSet::insert(AcDbObjectId id) {
  const std::int64_t key = id.asOldId();
  if (key == 0) {
    if (hasNull_) return false;
    hasNull_ = true;
    return true;
  }
  // Growing comes before probing, as it also makes the first table. With 64 slots, 32 ids fit and
  // the next call doubles the table, even if its id turns out to be present.
  if (2 * (size_ + 1) > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = slotOf(key);
  for (; slots_[slot] != 0; slot = (slot + 1) & mask) {
    if (slots_[slot] == key) return false;
  }
  slots_[slot] = key;
  ++size_;
  return true;
}

void IdSet::erase(AcDbObjectId id) {
  const std::int64_t key = id.asOldId();
  if (key == 0) {
    hasNull_ = false;
    return;
  }
  if (slots_.empty()) return;
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = slotOf(key);
  for (; slots_[slot] != key; slot = (slot + 1) & mask) {
    if (slots_[slot] == 0) return;
  }
  // Backward shift: pull later ids of the run into the hole when their own
  // slot does not lie between the hole and them, so no probe run breaks.
  std::size_t hole = slot;
  for (std::size_t next = (hole + 1) & mask; slots_[next] != 0; next = (next + 1) & mask) {
    const std::size_t home = slotOf(slots_[next]);
    // The second form serves a gap that wraps. With 64 slots, hole 62 and next 1, an id with home
    // 63 stays, while one with home 61 moves into 62.
    const bool homeInGap =
        hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
    if (homeInGap) continue;
    slots_[hole] = slots_[next];
    hole = next;
  }
  slots_[hole] = 0;
  --size_;
}

void IdSet::release() {
  std::vector<std::int64_t>().swap(slots_);
  size_ = 0;
  hasNull_ = false;
}

void IdSet::grow() {
  std::vector<std::int64_t> old;
  old.swap(slots_);
  slots_.assign(old.empty() ? 64 : 2 * old.size(), 0);
  const std::size_t mask = slots_.size() - 1;
  // Keys are distinct, so a free slot is all that is sought, and size_ stays as it was.
  for (const std::int64_t key : old) {
    if (key == 0) continue;
    std::size_t slot = slotOf(key);
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = key;
  }
}

std::size_t IdNumbers::slotOf(std::int64_t key) const { return hashSlot(key, keys_.size() - 1); }

void IdNumbers::reset(std::size_t count) {
  std::size_t size = 64;
  while (size < 2 * count) size *= 2;
  keys_.assign(size, 0);
  numbers_.assign(size, -1);
  size_ = 0;
}

void IdNumbers::insert(AcDbObjectId id, int number) {
  const std::int64_t key = id.asOldId();
  if (key == 0) return;
  if (keys_.empty()) reset(1);
  const std::size_t mask = keys_.size() - 1;
  std::size_t slot = slotOf(key);
  for (; keys_[slot] != 0; slot = (slot + 1) & mask) {
    if (keys_[slot] == key) return;
  }
  keys_[slot] = key;
  numbers_[slot] = number;
  ++size_;
  // Growing after the insertion is enough, since the table was at most half full before it and the
  // probe had a free slot to find.
  if (2 * size_ > keys_.size()) grow();
}

void IdNumbers::grow() {
  std::vector<std::int64_t> oldKeys;
  std::vector<int> oldNumbers;
  oldKeys.swap(keys_);
  oldNumbers.swap(numbers_);
  keys_.assign(2 * oldKeys.size(), 0);
  numbers_.assign(keys_.size(), -1);
  const std::size_t mask = keys_.size() - 1;
  for (std::size_t i = 0; i < oldKeys.size(); ++i) {
    if (oldKeys[i] == 0) continue;
    std::size_t slot = slotOf(oldKeys[i]);
    while (keys_[slot] != 0) slot = (slot + 1) & mask;
    keys_[slot] = oldKeys[i];
    numbers_[slot] = oldNumbers[i];
  }
}

int IdNumbers::find(AcDbObjectId id) const {
  const std::int64_t key = id.asOldId();
  if (key == 0 || keys_.empty()) return -1;
  const std::size_t mask = keys_.size() - 1;
  for (std::size_t slot = slotOf(key); keys_[slot] != 0; slot = (slot + 1) & mask) {
    if (keys_[slot] == key) return numbers_[slot];
  }
  return -1;
}

void IdNumbers::release() {
  std::vector<std::int64_t>().swap(keys_);
  std::vector<int>().swap(numbers_);
  size_ = 0;
}

}  // namespace tav
