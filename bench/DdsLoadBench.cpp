// Loading 4096² DDS files (BC7 with its mip chain, plain RGBA8) against a plain read() of the
// same files into a fresh buffer, and the peak memory one load needs against the bitmap plus one
// file buffer.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/BenchMain.h"
#include "common/FreshPages.h"
#include "QelGraphics/ImageIO/DdsReader.h"
#include "support/DdsWriter.h"

namespace {

struct BenchFiles {
  std::string dir;
  std::string bc7;
  std::string rgba8;
  ~BenchFiles() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

std::string WriteDds(const std::string& path, const qel::test::DdsDescription& d, size_t data_bytes) {
  std::vector<uint8_t> data(data_bytes);
  std::mt19937 rng(7);
  for (size_t i = 0; i < data.size(); i += 4) {
    const uint32_t v = rng();
    std::memcpy(data.data() + i, &v, std::min<size_t>(4, data.size() - i));
  }
  const std::vector<uint8_t> file = qel::test::MakeDds(d, data);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
  return path;
}

const BenchFiles& Files() {
  static BenchFiles files = [] {
    BenchFiles f;
    std::string pattern = (std::filesystem::temp_directory_path() / "drav-bench-XXXXXX").string();
    if (mkdtemp(pattern.data())) f.dir = pattern;
    qel::test::DdsDescription bc7 = qel::test::DdsDX10Format(98);
    bc7.width = bc7.height = 4096;
    bc7.mips = 13;
    size_t bc7_bytes = 0;
    for (int l = 0; l < 13; ++l) {
      const size_t blocks = std::max<size_t>((4096u >> l) / 4, 1);
      bc7_bytes += blocks * blocks * 16;
    }
    f.bc7 = WriteDds(f.dir + "/bc7.dds", bc7, bc7_bytes);
    qel::test::DdsDescription rgba8;
    rgba8.width = rgba8.height = 4096;
    f.rgba8 = WriteDds(f.dir + "/rgba8.dds", rgba8, size_t{4096} * 4096 * 4);
    return f;
  }();
  return files;
}

const std::string& PathOf(int which) { return which == 0 ? Files().bc7 : Files().rgba8; }

// The baseline: one read() of the whole file into a fresh buffer.
void BM_PlainRead(benchmark::State& state) {
  const std::string& path = PathOf(static_cast<int>(state.range(0)));
  int64_t bytes = 0;
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    fstat(fd, &st);
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[st.st_size]);
    int64_t done = 0;
    while (done < st.st_size) {
      const ssize_t n = read(fd, buffer.get() + done, st.st_size - done);
      if (n <= 0) break;
      done += n;
    }
    close(fd);
    benchmark::DoNotOptimize(buffer.get());
    bytes += done;
  }
  state.SetBytesProcessed(bytes);
}

void BM_LoadDDS(benchmark::State& state) {
  const std::string& path = PathOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::unique_ptr<qel::ImageInterface> bitmap = qel::LoadDDSBitmapFromFile(path);
    if (!bitmap || bitmap->IsNull()) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(bitmap.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * std::filesystem::file_size(path)));
}

int64_t StatusKiB(const char* key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  int64_t value = -1;
  const size_t key_length = std::strlen(key);
  while (std::fgets(line, sizeof(line), f))
    if (std::strncmp(line, key, key_length) == 0) value = std::strtoll(line + key_length, nullptr, 10);
  std::fclose(f);
  return value;
}

// Peak resident growth of one load, next to the bitmap's and the file's sizes (MiB). Heap pages
// freed by earlier runs are handed back first, so the order the runs come in does not matter.
void BM_LoadDDSPeakMemory(benchmark::State& state) {
  const std::string& path = PathOf(static_cast<int>(state.range(0)));
  double peak = 0, bitmap_size = 0;
  for (auto _ : state) {
    // Free heap pages would hide the load's own growth: hand them back, then reset the peak
    // to the current resident size.
    malloc_trim(0);
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", f);
      std::fclose(f);
    }
    const int64_t before = StatusKiB("VmRSS:");
    std::unique_ptr<qel::ImageInterface> bitmap = qel::LoadDDSBitmapFromFile(path);
    peak = static_cast<double>(StatusKiB("VmHWM:") - before) / 1024.0;
    bitmap_size = bitmap ? static_cast<double>(bitmap->GetDataSize()) / (1 << 20) : 0;
  }
  state.counters["peak_MiB"] = peak;
  state.counters["bitmap_MiB"] = bitmap_size;
  state.counters["file_MiB"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
}

// 0: BC7 4096² with 13 levels; 1: RGBA8 4096², one level.
BENCHMARK(BM_LoadDDSPeakMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadDDS)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_LoadDDS", "BM_PlainRead"})
