// Object ids in constant time: a set, kept beside the visited list so that
// a walk can ask at every step whether it has already passed an element
// without scanning the whole list, and a map from ids to numbers, by which
// the road-end index finds an element's entry. Open addressing over flat
// arrays: no allocation per id, few cache lines per question.
//
// Ownership: plain values that own their storage and no objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hostapi/host.h"

namespace tav {

class IdSet {
 public:
  bool contains(AcDbObjectId id) const;
  // Adds the id; false (set unchanged) when it was already there.
  bool insert(AcDbObjectId id);
  // Removes the id; nothing when it is not there.
  void erase(AcDbObjectId id);
  // Empties the set and gives its storage back.
  void release();
  std::size_t size() const { return size_ + (hasNull_ ? 1 : 0); }

 private:
  std::size_t slotOf(std::int64_t key) const;
  void grow();

  std::vector<std::int64_t> slots_;  // old ids; 0 marks a free slot (the null id is kept apart)
  std::size_t size_ = 0;             // ids in slots_
  bool hasNull_ = false;
};

// Ids mapped to non-negative numbers; only insertion, as the road-end index
// is built once and then read.
class IdNumbers {
 public:
  // Sizes the table for `count` ids, dropping what it held.
  void reset(std::size_t count);
  // Maps the id to number unless it is mapped already (the first number
  // stays) or is the null id.
  void insert(AcDbObjectId id, int number);
  // The id's number, or -1.
  int find(AcDbObjectId id) const;
  // Empties the map and gives its storage back.
  void release();

 private:
  std::size_t slotOf(std::int64_t key) const;
  void grow();

  std::vector<std::int64_t> keys_;  // old ids; 0 marks a free slot
  std::vector<int> numbers_;
  std::size_t size_ = 0;
};

}  // namespace tav
