// Rows of an image shared out over the processors: each thread takes the next chunk of rows as it
// finishes one, so uneven rows even out. Work on different rows must not depend on each other; the
// result is then the same for any number of threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

namespace texkit::detail {

// Calls work(first, last) over [0, rows) in chunks; small jobs (rows x row_cost below about a
// million) run on the calling thread alone.
template <typename Work>
void ForEachRows(uint64_t rows, uint64_t row_cost, Work&& work) {
  constexpr uint64_t kInline = uint64_t{1} << 20;
  const uint64_t threads = std::min<uint64_t>(std::max(1u, std::thread::hardware_concurrency()), 16);
  if (threads == 1 || rows < 2 || rows * row_cost < kInline) {
    work(uint64_t{0}, rows);
    return;
  }
  const uint64_t chunk = std::max<uint64_t>(1, rows / (threads * 8));
  std::atomic<uint64_t> next{0};
  auto run = [&] {
    for (;;) {
      const uint64_t first = next.fetch_add(chunk, std::memory_order_relaxed);
      if (first >= rows) return;
      work(first, std::min(rows, first + chunk));
    }
  };
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(threads - 1);
    for (uint64_t i = 1; i < threads; ++i) helpers.emplace_back(run);
  } catch (const std::exception&) {
    // Fewer helpers only means slower: the calling thread takes what is left.
  }
  run();
  for (std::thread& t : helpers) t.join();
}

}  // namespace texkit::detail
