// A set of object ids with constant-time membership, kept beside the
// visited list so that a walk can ask at every step whether it has already
// passed an element without scanning the whole list. Open addressing over
// one flat array: no allocation per id, few cache lines per question.
//
// Ownership: a plain value that owns its storage and no objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/host_interface.h"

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

}  // namespace tav
