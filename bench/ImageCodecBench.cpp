// The system codecs against the libraries used alone: a 24-megapixel JPEG decoded by our JPEG
// codec and by libjpeg-turbo's tjDecompress2, both to blue-green-red rows; a 16-megapixel PNG
// decoded by our PNG codec, by libpng (blue first, the same layout) and by stb_image (RGB). Every
// decoder allocates its output in the timed loop, as a caller would.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include <spng.h>
#include <turbojpeg.h>

#ifdef DRAV_BENCH_LIBPNG
#include <png.h>
#endif

#include "QelPlatform/ImageCodec.h"
// The test samples' encoders and reference decoder serve the benchmark too.
#include "../tests/support/CodecSamples.h"
#include "../tests/support/StbImage.h"

namespace {

using qel::platform::DecodedImage;
using qel::platform::DecodeStatus;

constexpr int kJpegWidth = 6000, kJpegHeight = 4000;
constexpr int kPngWidth = 4096, kPngHeight = 4096;

// Smooth gradients under fine noise, like a photograph: neither trivially compressible nor noise.
std::vector<uint8_t> Picture(int width, int height) {
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  std::mt19937 random(7);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
      int noise = static_cast<int>(random() % 9) - 4;
      p[0] = static_cast<uint8_t>(std::clamp(x * 255 / width + noise, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(y * 255 / height + noise, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(((x / 64 + y / 64) % 2) * 96 + 64 + noise, 0, 255));
    }
  return rgb;
}

const std::vector<uint8_t>& JpegFile() {
  static const std::vector<uint8_t> file = [] {
    qel::test::JpegOptions options;
    options.width = kJpegWidth;
    options.height = kJpegHeight;
    options.quality = 90;
    options.pixels = Picture(kJpegWidth, kJpegHeight);
    return qel::test::EncodeJpeg(options);
  }();
  return file;
}

const std::vector<uint8_t>& PngFile() {
  static const std::vector<uint8_t> file = [] {
    qel::test::PngOptions options;
    options.width = kPngWidth;
    options.height = kPngHeight;
    options.pixels = Picture(kPngWidth, kPngHeight);
    return qel::test::EncodePng(options);
  }();
  return file;
}

void SetBytes(benchmark::State& state, int64_t pixels) {
  state.SetItemsProcessed(state.iterations() * pixels);
  state.counters["MPixel/s"] = benchmark::Counter(static_cast<double>(pixels) / 1e6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

using Decoder = DecodeStatus (*)(const uint8_t*, size_t, DecodedImage*, const qel::platform::DecodeLimits&,
                                 std::string*);

void DecodeWithCodec(benchmark::State& state, Decoder decode, const std::vector<uint8_t>& file, int64_t pixels) {
  for (auto _ : state) {
    DecodedImage image;
    if (decode(file.data(), file.size(), &image, {}, nullptr) != DecodeStatus::kOk) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(image.pixels.get());
  }
  SetBytes(state, pixels);
}

void JpegCodec(benchmark::State& state) {
  DecodeWithCodec(state, qel::platform::DecodeJpeg, JpegFile(), int64_t{kJpegWidth} * kJpegHeight);
}

void JpegTurboAlone(benchmark::State& state) {
  const std::vector<uint8_t>& file = JpegFile();
  for (auto _ : state) {
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    tjDecompressHeader3(handle, file.data(), file.size(), &width, &height, &subsampling, &colorspace);
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[size_t(width) * height * 3]);
    if (tjDecompress2(handle, file.data(), file.size(), pixels.get(), width, 0, height, TJPF_BGR, 0) != 0) {
      state.SkipWithError(tjGetErrorStr2(handle));
      tjDestroy(handle);
      break;
    }
    benchmark::DoNotOptimize(pixels.get());
    tjDestroy(handle);
  }
  SetBytes(state, int64_t{kJpegWidth} * kJpegHeight);
}

void PngCodec(benchmark::State& state) {
  DecodeWithCodec(state, qel::platform::DecodePng, PngFile(), int64_t{kPngWidth} * kPngHeight);
}

// libspng decoding the file in its stored order (red first), to show what the codec adds.
void PngSpngAlone(benchmark::State& state) {
  const std::vector<uint8_t>& file = PngFile();
  for (auto _ : state) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, file.data(), file.size());
    size_t size = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_PNG, &size);
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[size]);
    if (spng_decode_image(ctx, pixels.get(), size, SPNG_FMT_PNG, 0) != 0) {
      state.SkipWithError("libspng failed");
      spng_ctx_free(ctx);
      break;
    }
    benchmark::DoNotOptimize(pixels.get());
    spng_ctx_free(ctx);
  }
  SetBytes(state, int64_t{kPngWidth} * kPngHeight);
}

#ifdef DRAV_BENCH_LIBPNG
struct PngInput {
  const uint8_t* data;
  size_t size;
  size_t position;
};

void ReadPngInput(png_structp png, png_bytep out, png_size_t count) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  if (count > input->size - input->position) png_error(png, "end of data");
  std::copy(input->data + input->position, input->data + input->position + count, out);
  input->position += count;
}

void PngLibpng(benchmark::State& state) {
  const std::vector<uint8_t>& file = PngFile();
  for (auto _ : state) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    PngInput input{file.data(), file.size(), 0};
    std::unique_ptr<uint8_t[]> pixels;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
      png_destroy_read_struct(&png, &info, nullptr);
      state.SkipWithError("libpng failed");
      break;
    }
    png_set_read_fn(png, &input, ReadPngInput);
    png_read_info(png, info);
    png_set_bgr(png);
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    const size_t stride = png_get_rowbytes(png, info);
    pixels.reset(new uint8_t[stride * height]);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.get() + y * stride;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(pixels.get());
    benchmark::DoNotOptimize(width);
  }
  SetBytes(state, int64_t{kPngWidth} * kPngHeight);
}
#endif

void PngStbImage(benchmark::State& state) {
  const std::vector<uint8_t>& file = PngFile();
  for (auto _ : state) {
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 3);
    if (!pixels) {
      state.SkipWithError("stb_image failed");
      break;
    }
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
  }
  SetBytes(state, int64_t{kPngWidth} * kPngHeight);
}

}  // namespace

// The least of the repetitions is the figure that load on the machine disturbs least.
double Least(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

BENCHMARK(JpegCodec)->Name("Jpeg24MegapixelToBGR/Codec")->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Least);
BENCHMARK(JpegTurboAlone)->Name("Jpeg24MegapixelToBGR/TurboJpegAlone")->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Least);
BENCHMARK(PngCodec)->Name("Png16MegapixelRGB/Codec")->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Least);
BENCHMARK(PngSpngAlone)->Name("Png16MegapixelRGB/SpngAloneRGB")->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Least);
#ifdef DRAV_BENCH_LIBPNG
BENCHMARK(PngLibpng)->Name("Png16MegapixelRGB/Libpng")->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Least);
#endif
BENCHMARK(PngStbImage)->Name("Png16MegapixelRGB/StbImage")->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Least);

BENCHMARK_MAIN();
