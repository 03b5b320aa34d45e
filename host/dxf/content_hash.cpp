// The content hash of saved and loaded drawings: XXH3 (64 bits) through
// libxxhash's streaming state, which hashes at memory speed where a loop of
// our own over each byte took a fifth of a second for 100 MB.
#include <xxhash.h>

#include "host/dxf/dxf.h"

namespace host::dxf {

struct ContentHash::State {
  State() : xxh(XXH3_createState()) { XXH3_64bits_reset(xxh); }
  ~State() { XXH3_freeState(xxh); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  XXH3_state_t* xxh;
};

ContentHash::ContentHash() : state_(std::make_unique<State>()) {}
ContentHash::~ContentHash() = default;

void ContentHash::add(std::string_view bytes) {
  if (!bytes.empty()) XXH3_64bits_update(state_->xxh, bytes.data(), bytes.size());
}

std::uint64_t ContentHash::value() const { return XXH3_64bits_digest(state_->xxh); }

}  // namespace host::dxf
