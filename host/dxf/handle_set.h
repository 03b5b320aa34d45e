// The handles a load has met, to tell the ones used twice. Owned by the
// loader for one load; a handle is one bit for the dense low numbers nearly
// every file uses, a hash set entry for the rare huge ones.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace host::dxf {

// The handles seen so far, to find duplicates. Handles are small, dense
// numbers in nearly every file, so a bit per number serves them; the rare
// huge ones go to a hash set.
class HandleSet {
 public:
  // True when the handle was not in the set before.
  bool insert(std::uint64_t handle) {
    if (handle < kDenseLimit) {
      const std::size_t word = static_cast<std::size_t>(handle >> 6);
      if (word >= bits_.size()) bits_.resize(std::max(word + 1, bits_.size() * 2), 0);
      const std::uint64_t mask = std::uint64_t{1} << (handle & 63);
      const bool fresh = (bits_[word] & mask) == 0;
      bits_[word] |= mask;
      return fresh;
    }
    return sparse_.insert(handle).second;
  }

 private:
  static constexpr std::uint64_t kDenseLimit = std::uint64_t{1} << 28;  // 32 MB of bits at most
  std::vector<std::uint64_t> bits_;
  std::unordered_set<std::uint64_t> sparse_;
};

}  // namespace host::dxf
