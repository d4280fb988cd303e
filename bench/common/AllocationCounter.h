#pragma once
// Counts every heap allocation of the process by replacing the global operator new. Include it in one
// translation unit of a program only, and read CountedAllocations() around the code measured.
//
// It can also tell where they come from: between StartRecordingSites() and StopRecordingSites() each
// allocation of the recording thread keeps its call stack in a fixed table (the recorder allocates nothing
// itself), and PrintAllocationSites() then lists the stacks that allocated most, with file and line from
// addr2line (a RelWithDebInfo build gives them).
#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace qel::bench {

inline std::atomic<int64_t> counted_allocations{0};

inline int64_t CountedAllocations() { return counted_allocations.load(std::memory_order_relaxed); }

constexpr int kSiteDepth = 24;
constexpr size_t kSiteSlots = 4096;

struct AllocationSite {
  void* frames[kSiteDepth];
  int depth;
  int64_t count;
};

inline AllocationSite allocation_sites[kSiteSlots];
inline int64_t unrecorded_allocations = 0;  // the table was full
inline std::atomic<bool> recording_sites{false};
inline thread_local bool recording_thread = false;
inline thread_local bool inside_recorder = false;

// Out of line, so that the frames it skips are always itself and operator new.
[[gnu::noinline]] inline void RecordAllocationSite() {
  // backtrace() may load the unwinder on its first call, which allocates.
  inside_recorder = true;
  void* frames[kSiteDepth + 2];
  const int got = backtrace(frames, kSiteDepth + 2);
  inside_recorder = false;
  // The first two frames are this recorder and operator new.
  const int depth = std::max(got - 2, 0);
  uint64_t hash = 1469598103934665603ull;
  for (int i = 0; i < depth; ++i) hash = (hash ^ reinterpret_cast<uintptr_t>(frames[i + 2])) * 1099511628211ull;
  for (size_t probe = 0; probe < kSiteSlots; ++probe) {
    AllocationSite& site = allocation_sites[(hash + probe) % kSiteSlots];
    if (site.count == 0) {
      std::memcpy(site.frames, frames + 2, sizeof(void*) * static_cast<size_t>(depth));
      site.depth = depth;
    } else if (site.depth != depth ||
               std::memcmp(site.frames, frames + 2, sizeof(void*) * static_cast<size_t>(depth)) != 0) {
      continue;
    }
    ++site.count;
    return;
  }
  ++unrecorded_allocations;
}

// Records the calling thread's allocations only: the window thread a benchmark drives by hand.
inline void StartRecordingSites() {
  std::memset(allocation_sites, 0, sizeof allocation_sites);
  unrecorded_allocations = 0;
  recording_thread = true;
  recording_sites = true;
}

inline void StopRecordingSites() {
  recording_sites = false;
  recording_thread = false;
}

// Whether a frame of the allocation's stack lies in a shared object whose path holds `part` (e.g. the
// software driver's shader compiler, "libLLVM", which builds a variant the first time a draw state is seen).
inline bool SiteIn(const AllocationSite& site, const char* part) {
  for (int f = 0; f < site.depth; ++f) {
    Dl_info info{};
    if (dladdr(site.frames[f], &info) && info.dli_fname && std::strstr(info.dli_fname, part)) return true;
  }
  return false;
}

// The allocations recorded since StartRecordingSites().
inline int64_t RecordedAllocations() {
  int64_t total = unrecorded_allocations;
  for (const AllocationSite& site : allocation_sites) total += site.count;
  return total;
}

// The `top` stacks that allocated most, each count divided by `per` (e.g. the moves measured), innermost
// frame first. Sites for which `skip` holds are left out (a library's one-time cost that is not counted).
inline void PrintAllocationSites(size_t top, double per, bool (*skip)(const AllocationSite&) = nullptr) {
  std::vector<const AllocationSite*> used;
  int64_t total = unrecorded_allocations;
  for (const AllocationSite& site : allocation_sites) {
    if (site.count == 0 || (skip && skip(site))) continue;
    used.push_back(&site);
    total += site.count;
  }
  std::sort(used.begin(), used.end(), [](auto* a, auto* b) { return a->count > b->count; });
  std::printf("allocation sites: %" PRId64 " allocations, %.2f per step, %zu stacks\n", total,
              static_cast<double>(total) / per, used.size());
  for (size_t i = 0; i < std::min(top, used.size()); ++i) {
    const AllocationSite& site = *used[i];
    std::printf("-- %.2f per step (%" PRId64 ")\n", static_cast<double>(site.count) / per, site.count);
    // One addr2line for each run of frames in the same object: it reads the object's debug information
    // once (a sanitized test program's takes seconds).
    for (int f = 0; f < site.depth;) {
      Dl_info info{};
      if (!dladdr(site.frames[f], &info) || !info.dli_fname) {
        std::printf("   %p\n", site.frames[f]);
        ++f;
        continue;
      }
      std::string addresses;
      for (Dl_info next{}; f < site.depth && dladdr(site.frames[f], &next) && next.dli_fbase == info.dli_fbase; ++f) {
        // A return address points after its call: one byte back lands on the calling line.
        const auto offset =
            reinterpret_cast<uintptr_t>(site.frames[f]) - reinterpret_cast<uintptr_t>(info.dli_fbase) - 1;
        char address[32];
        std::snprintf(address, sizeof address, " 0x%" PRIxPTR, offset);
        addresses += address;
      }
      const std::string command = "addr2line -Cfpi -e '" + std::string(info.dli_fname) + "'" + addresses;
      std::string lines;
      if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[1024];
        while (std::fgets(buffer, sizeof buffer, pipe)) lines += std::string("   ") + buffer;
        pclose(pipe);
      }
      if (lines.empty()) lines = "   " + std::string(info.dli_fname) + ":" + addresses + "\n";
      std::printf("%s", lines.c_str());
    }
  }
  std::fflush(stdout);
}

}  // namespace qel::bench

// Kept out of line: inlined into a caller, GCC pairs the malloc with a sized delete's free and warns.
[[gnu::noinline]] void* operator new(size_t size) {
  qel::bench::counted_allocations.fetch_add(1, std::memory_order_relaxed);
  if (qel::bench::recording_sites.load(std::memory_order_relaxed) && qel::bench::recording_thread &&
      !qel::bench::inside_recorder) {
    qel::bench::RecordAllocationSite();
  }
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, size_t) noexcept { std::free(block); }
