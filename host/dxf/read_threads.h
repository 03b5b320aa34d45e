// How many threads a read uses, and the one way it spreads work over them
// (reading the file's pieces, counting lines for the entity runs). Each call
// starts its threads and joins them before it returns.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "host/dxf/dxf.h"

namespace host::dxf {

// The threads a read may use: as asked, else the machine's cores, at most 16.
inline unsigned readThreads(const ReadOptions& options) {
  if (options.threads != 0) return options.threads;
  return std::max(1u, std::min(std::thread::hardware_concurrency(), 16u));
}

// Runs `work(i)` for i in [0, count) on up to `threads` threads (this one
// among them), each index once.
template <class Work>
void parallelFor(std::size_t count, unsigned threads, Work&& work) {
  std::atomic<std::size_t> next{0};
  const auto drain = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::thread> helpers;
  const std::size_t extra = std::min<std::size_t>(threads, count) - 1;
  helpers.reserve(extra);
  for (std::size_t i = 0; i < extra; ++i) helpers.emplace_back(drain);
  drain();
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace host::dxf
