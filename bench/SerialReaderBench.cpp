// Reading a 64 MiB file as 4-byte words: the toolkit's serial reader against fread of the same words.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/BenchMain.h"
#include "QelCore/FileManager/NFileManagerWindows.h"

namespace {

// Writes a scratch file of 32-bit words once, then times two ways of reading it from start to end,
// one word per call. Both benchmarks take the path from the same lazily built file object before
// their timing loop and open the file again in each iteration, so opening is timed but writing is
// not. Each adds up the words and reports its rate from the same file size, which keeps the two
// comparable.
constexpr int64_t kFileSize = int64_t(64) << 20;
constexpr int64_t kWords = kFileSize / 4;

// One file for the whole run, removed at exit.
class BenchFile {
 public:
  BenchFile() {
    path_ = (std::filesystem::temp_directory_path() / ("drav-bench-serial-" + std::to_string(::getpid()))).string();
    std::FILE* file = std::fopen(path_.c_str(), "wb");
    // 65,536 words make 256 KiB, and the 16,777,216 words of the file divide into exactly 256 such
    // blocks, so no partial block is needed at the end.
    std::vector<uint32_t> block(1 << 16);
    for (int64_t written = 0; file && written < kWords; written += static_cast<int64_t>(block.size())) {
      for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint32_t>(written + i) * 2654435761u;
      std::fwrite(block.data(), 4, block.size(), file);
    }
    if (file) std::fclose(file);
  }
  ~BenchFile() { std::remove(path_.c_str()); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

const BenchFile& File() {
  static BenchFile file;
  return file;
}

void BM_SerialReaderWords(benchmark::State& state) {
  const std::string& path = File().Path();
  for (auto _ : state) {
    auto reader = qel::GetFileManager().CreateFileReader(path, qel::kFileShareRead, nullptr);
    if (!reader) {
      state.SkipWithError("cannot open the file");
      return;
    }
    uint32_t sum = 0;
    for (int64_t i = 0; i < kWords; ++i) {
      uint32_t word;
      reader->DeserializeValue(word);
      sum += word;
    }
    // Nothing else uses the sum; this keeps the compiler from treating it as dead.
    benchmark::DoNotOptimize(sum);
    // The word loop tests no single read, so a failure shows only here, after the whole pass.
    if (reader->GetErrorFlag()) state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_SerialReaderWords)->Unit(benchmark::kMillisecond);

// The baseline: the C library's buffered stream, one fread per word.
void BM_FreadWords(benchmark::State& state) {
  const std::string& path = File().Path();
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
      state.SkipWithError("cannot open the file");
      return;
    }
    uint32_t sum = 0;
    for (int64_t i = 0; i < kWords; ++i) {
      uint32_t word;
      if (std::fread(&word, 4, 1, file) != 1) break;
      sum += word;
    }
    benchmark::DoNotOptimize(sum);
    std::fclose(file);
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}
BENCHMARK(BM_FreadWords)->Unit(benchmark::kMillisecond);

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_SerialReaderWords", "BM_FreadWords"})
