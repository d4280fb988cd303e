// Reading a 4K RGBA half OpenEXR file, next to the OpenEXR library's own RGBA reading of the same
// file with the same thread count; reading a 4K run-length Radiance file, next to stb_image's
// float loader.
#include <benchmark/benchmark.h>

#include <OpenEXR/ImfArray.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfThreading.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_HDR
#include <stb_image.h>

#include "common/BenchMain.h"
#include "QelGraphics/ImageIO/HdrReader.h"
#include "QelGraphics/ImageIO/OpenEXRReader.h"
#include "support/RadianceWriter.h"

namespace {

// Times whole-file loads of two generated HDR images, each read by the Qel reader and by a second
// library. A benchmark first asks ExrFile or RadianceFile for a path; the first request paints the
// pixels with Shade, writes the file and caches its path, so that cost stays outside the timed
// loop. Paired benchmarks read the same cached file and report the same bytes per iteration, which
// makes their rates directly comparable. TempPath records each file name so that it can be deleted
// at exit.
constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

// The files written for the run; removed when the program ends.
struct TempFiles {
  ~TempFiles() {
    // The error_code overload keeps remove from throwing for a file that is already gone, since an
    // exception leaving a destructor would end the program.
    std::error_code ec;
    for (const std::string& path : paths) std::filesystem::remove(path, ec);
  }
  std::vector<std::string> paths;
};

std::string TempPath(const char* name) {
  // Built on the first call and destroyed at normal program exit, which is when the recorded files
  // are deleted.
  static TempFiles files;
  files.paths.push_back((std::filesystem::temp_directory_path() / (std::string("drav-bench-") + name)).string());
  return files.paths.back();
}

// A smooth image with grain, as rendered frames look: neither constant nor noise.
float Shade(int x, int y, int c) {
  // The seed is fixed but the state carries on between calls, so the grain depends on how many
  // values were drawn before: the second image made gets different grain from the first.
  static std::mt19937 random(5);
  // Grain runs from 0 to 0.0999, so a sample lies between about 0 and 1.1.
  const float grain = static_cast<float>(random() % 1000) * 1e-4f;
  return 0.5f + 0.5f * std::sin(x * 0.004f + c) * std::cos(y * 0.003f) + grain;
}

const std::string& ExrFile(Imf::Compression compression) {
  // One cached path per compression method, indexed by the enum value; an empty string means that
  // file has not been written yet.
  static std::string paths[Imf::NUM_COMPRESSION_METHODS];
  std::string& path = paths[compression];
  if (path.empty()) {
    path = TempPath(("rgba-half-" + std::to_string(compression) + ".exr").c_str());
    std::vector<Imf::Rgba> pixels(static_cast<size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        pixels[static_cast<size_t>(y) * kWidth + x] = Imf::Rgba(Shade(x, y, 0), Shade(x, y, 1), Shade(x, y, 2), 1.0f);
    Imf::Header header(kWidth, kHeight);
    header.compression() = compression;
    Imf::RgbaOutputFile out(path.c_str(), header, Imf::WRITE_RGBA);
    // Strides count pixels, not bytes: 1 to the next column and kWidth to the next row. The
    // header's data window starts at (0, 0), so the base pointer needs no offset.
    out.setFrameBuffer(pixels.data(), 1, kWidth);
    out.writePixels(kHeight);
  }
  return path;
}

const std::string& RadianceFile() {
  static std::string path;
  if (path.empty()) {
    path = TempPath("image.hdr");
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        uint8_t* p = &pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
        // Quantised so that runs form where the image is flat.
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(128 + static_cast<int>(Shade(x, y, c) * 40) * 2);
        // The exponent shared by the three colours: 128 scales them by 2^(128 - 136) = 1/256, so
        // 168 stands for about 0.66.
        p[3] = 128;
      }
    const std::vector<uint8_t> file = qel::test::MakeRadianceFile(pixels, kWidth, kHeight);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a reader opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
  }
  return path;
}

// Arguments: compression, thread count (0: the library's default, no worker threads).
void BM_OpenEXRRgbaHalf4K(benchmark::State& state) {
  const std::string& path = ExrFile(static_cast<Imf::Compression>(state.range(0)));
  Imf::setGlobalThreadCount(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    std::unique_ptr<qel::ImageInterface> image = qel::LoadOpenEXRBitmapFromFile(path);
    if (!image || image->GetFormat() != qel::RGBA16_FLOAT) state.SkipWithError("not read");
    benchmark::DoNotOptimize(image->GetSurface(0).GetData());
  }
  // Four halves make 8 bytes a pixel, 66,355,200 bytes an image.
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 8);
  // The thread count is global to the library, so it is put back for the benchmarks that follow.
  Imf::setGlobalThreadCount(0);
}

void BM_OpenEXRRgbaHalf4K_LibraryRgba(benchmark::State& state) {
  const std::string& path = ExrFile(static_cast<Imf::Compression>(state.range(0)));
  Imf::setGlobalThreadCount(static_cast<int>(state.range(1)));
  for (auto _ : state) {
    Imf::RgbaInputFile in(path.c_str());
    const Imath::Box2i window = in.dataWindow();
    Imf::Array2D<Imf::Rgba> pixels(kHeight, kWidth);
    // OpenEXR addresses pixel (x, y) as base + x + y * kWidth, so the window's origin is
    // subtracted to make its first pixel land on pixels[0][0]. With an origin of (10, 2), the base
    // moves back by 10 + 7680.
    in.setFrameBuffer(&pixels[0][0] - window.min.x - window.min.y * kWidth, 1, kWidth);
    in.readPixels(window.min.y, window.max.y);
    benchmark::DoNotOptimize(&pixels[0][0]);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 8);
  Imf::setGlobalThreadCount(0);
}

void ExrArguments(benchmark::internal::Benchmark* b) {
  for (int compression : {Imf::NO_COMPRESSION, Imf::ZIP_COMPRESSION, Imf::PIZ_COMPRESSION})
    for (int threads : {0, 4}) b->Args({compression, threads});
  // Wall time is used because CPU time of the calling thread would miss the work done by the
  // pool's threads.
  b->ArgNames({"compression", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_OpenEXRRgbaHalf4K)->Apply(ExrArguments);
BENCHMARK(BM_OpenEXRRgbaHalf4K_LibraryRgba)->Apply(ExrArguments);

void BM_Radiance4K(benchmark::State& state) {
  const std::string& path = RadianceFile();
  for (auto _ : state) {
    std::unique_ptr<qel::ImageInterface> image = qel::LoadHDRBitmapFromFile(path);
    if (!image || image->GetFormat() != qel::RGB32_FLOAT) state.SkipWithError("not read");
    benchmark::DoNotOptimize(image->GetSurface(0).GetData());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 12);
}

void BM_Radiance4K_StbImage(benchmark::State& state) {
  const std::string& path = RadianceFile();
  for (auto _ : state) {
    int width = 0, height = 0, channels = 0;
    // The final 3 asks for three floats a pixel, the same layout as the RGB32_FLOAT image of the
    // other benchmark.
    float* pixels = stbi_loadf(path.c_str(), &width, &height, &channels, 3);
    if (!pixels) state.SkipWithError("not read");
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 12);
}

BENCHMARK(BM_Radiance4K)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Radiance4K_StbImage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_OpenEXRRgbaHalf4K", "BM_OpenEXRRgbaHalf4K_LibraryRgba"}, {"BM_Radiance4K", "BM_Radiance4K_StbImage"})
