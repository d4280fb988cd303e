// The system codecs against the libraries used alone, on a 4096² photograph-like PNG and JPEG.
// ToRgba: the system-codec reader loading the file into an RGBA bitmap, against the library's own
// example-style decode of the same file to RGBA into one buffer (goal: at most 1.1x). Native: our
// codecs decoding from memory to the layout they report (blue first), against libjpeg-turbo's
// tjDecompress2 to the same layout, libspng to its stored order, libpng to the same layout and
// stb_image. Every decoder allocates its output in the timed loop, as a caller would.
#include <benchmark/benchmark.h>

#include <csetjmp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <spng.h>
#include <turbojpeg.h>

#ifdef DRAV_BENCH_LIBPNG
#include <png.h>
#endif

#include "common/BenchImages.h"
#include "common/BenchMain.h"
#include "common/LibraryDecode.h"
#include "QelGraphics/ImageIO/WicReader.h"
#include "QelPlatform/ImageCodec.h"
#include "support/StbImage.h"

namespace {

using qel::platform::DecodedImage;
using qel::platform::DecodeStatus;

// Times the decoding of one generated PNG and one generated JPEG, from disk to RGBA or from memory
// to a decoder's own layout. GetFiles creates both images once and keeps them as files and as byte
// vectors; the benchmarks call it before their timed loops. Reader, LibraryAlone and
// DecodeWithCodec hold the loops shared by several benchmarks, while the other libraries have
// loops of their own. A failed decode marks the run as skipped and leaves the loop, and SetPixels
// turns the iterations into a pixel rate.
constexpr uint32_t kSize = 4096;
constexpr int64_t kPixels = int64_t{kSize} * kSize;

// Owns the scratch directory: destroying the object deletes the directory with both images, so the
// one instance must live as long as the benchmarks run.
struct Files {
  std::string dir, png, jpeg;
  std::vector<uint8_t> png_bytes, jpeg_bytes;
  ~Files() {
    std::error_code ec;
    // An empty dir means no directory was created, so there is nothing to delete. The error_code
    // overload keeps the destructor from throwing.
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

const Files& GetFiles() {
  // The lambda runs once, on the first call; later calls return the same object, so every decoder
  // gets identical input.
  static const Files files = [] {
    Files f;
    std::string pattern = (std::filesystem::temp_directory_path() / "drav-bench-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, which is why it is given the string's
    // writable buffer; afterwards pattern holds the real directory name.
    if (mkdtemp(pattern.data())) f.dir = pattern;
    f.png = f.dir + "/photo.png";
    f.jpeg = f.dir + "/photo.jpg";
    f.png_bytes = qel::bench::PhotoPng(kSize, kSize);
    f.jpeg_bytes = qel::bench::PhotoJpeg(kSize, kSize);
    qel::bench::WriteFile(f.png, f.png_bytes);
    qel::bench::WriteFile(f.jpeg, f.jpeg_bytes);
    return f;
  }();
  return files;
}

void SetPixels(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kPixels);
  state.counters["MPixel/s"] =
      benchmark::Counter(static_cast<double>(kPixels) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void Reader(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    std::unique_ptr<qel::Image2D> image = qel::LoadWICBitmapFromFile(path);
    // The format is checked as well as the pointer, because a result in another layout would not
    // be the same work as the library's RGBA decode. The break keeps a null image from being used
    // below.
    if (!image || image->GetFormat() != qel::RGBA8_UNORM) {
      state.SkipWithError("not read as RGBA");
      break;
    }
    benchmark::DoNotOptimize(image->GetSurface(0).GetData());
  }
  SetPixels(state);
}

void LibraryAlone(benchmark::State& state, bool (*decode)(const char*, qel::bench::RgbaImage*),
                  const std::string& path) {
  for (auto _ : state) {
    // Made anew in each iteration, so allocating and freeing the output is part of the measured
    // time.
    qel::bench::RgbaImage image;
    if (!decode(path.c_str(), &image)) {
      state.SkipWithError("library decode failed");
      break;
    }
    benchmark::DoNotOptimize(image.pixels.get());
  }
  SetPixels(state);
}

// GetFiles is evaluated as an argument, before the loop inside Reader starts, so making the images
// is not timed.
void PngReader(benchmark::State& state) { Reader(state, GetFiles().png); }
void PngLibraryAlone(benchmark::State& state) { LibraryAlone(state, qel::bench::DecodePngFileToRgba, GetFiles().png); }
void JpegReader(benchmark::State& state) { Reader(state, GetFiles().jpeg); }
void JpegLibraryAlone(benchmark::State& state) { LibraryAlone(state, qel::bench::DecodeJpegFileToRgba, GetFiles().jpeg); }

using Decoder = DecodeStatus (*)(const uint8_t*, size_t, DecodedImage*, const qel::platform::DecodeLimits&,
                                 std::string*);

void DecodeWithCodec(benchmark::State& state, Decoder decode, const std::vector<uint8_t>& file) {
  for (auto _ : state) {
    DecodedImage image;
    // The empty braces pass default-constructed limits, and the null pointer means that no error
    // text is requested.
    if (decode(file.data(), file.size(), &image, {}, nullptr) != DecodeStatus::kOk) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(image.pixels.get());
  }
  SetPixels(state);
}

void JpegCodec(benchmark::State& state) { DecodeWithCodec(state, qel::platform::DecodeJpeg, GetFiles().jpeg_bytes); }

void JpegTurboAlone(benchmark::State& state) {
  const std::vector<uint8_t>& file = GetFiles().jpeg_bytes;
  for (auto _ : state) {
    // The handle is created and destroyed within the iteration, so the library's setup counts
    // towards its time.
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    // The header has to be read first, as it supplies the dimensions that size the buffer: 4096 *
    // 4096 * 3 = 50,331,648 bytes for three-byte BGR pixels.
    tjDecompressHeader3(handle, file.data(), file.size(), &width, &height, &subsampling, &colorspace);
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[size_t(width) * height * 3]);
    // The pitch of 0 means tightly packed rows of width * 3 bytes, matching the buffer's size.
    if (tjDecompress2(handle, file.data(), file.size(), pixels.get(), width, 0, height, TJPF_BGR, 0) != 0) {
      // The message is fetched through the handle, so this must come before tjDestroy.
      state.SkipWithError(tjGetErrorStr2(handle));
      tjDestroy(handle);
      break;
    }
    benchmark::DoNotOptimize(pixels.get());
    tjDestroy(handle);
  }
  SetPixels(state);
}

void PngCodec(benchmark::State& state) { DecodeWithCodec(state, qel::platform::DecodePng, GetFiles().png_bytes); }

// libspng decoding the file in its stored order (red first), to show what the codec adds.
void PngSpngAlone(benchmark::State& state) {
  const std::vector<uint8_t>& file = GetFiles().png_bytes;
  for (auto _ : state) {
    // A libspng context decodes a single image, so each iteration needs a new one.
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, file.data(), file.size());
    size_t size = 0;
    // The size is asked for with the same format as the decode below; a different format there
    // could need a larger buffer.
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
  SetPixels(state);
}

#ifdef DRAV_BENCH_LIBPNG
// A read cursor over bytes it does not own. position never exceeds size, because ReadPngInput
// checks each request before advancing.
struct PngInput {
  const uint8_t* data;
  size_t size;
  size_t position;
};

void ReadPngInput(png_structp png, png_bytep out, png_size_t count) {
  auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
  // Comparing with the bytes left avoids a sum that could overflow: at position 96 of 100, a
  // request for 8 exceeds the remaining 4. png_error does not return, so the copy below is not
  // reached.
  if (count > input->size - input->position) png_error(png, "end of data");
  std::copy(input->data + input->position, input->data + input->position + count, out);
  input->position += count;
}

void PngLibpng(benchmark::State& state) {
  const std::vector<uint8_t>& file = GetFiles().png_bytes;
  for (auto _ : state) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    PngInput input{file.data(), file.size(), 0};
    std::unique_ptr<uint8_t[]> pixels;
    std::vector<png_bytep> rows;
    // setjmp returns 0 when first called, and decoding goes on below. When png_error is raised
    // later, also from ReadPngInput, control returns here with a nonzero value.
    if (setjmp(png_jmpbuf(png))) {
      png_destroy_read_struct(&png, &info, nullptr);
      state.SkipWithError("libpng failed");
      break;
    }
    png_set_read_fn(png, &input, ReadPngInput);
    png_read_info(png, info);
    png_set_bgr(png);
    // Applies the BGR request to info, so it must follow png_set_bgr and precede png_get_rowbytes,
    // which then reports the size of the transformed rows.
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    const size_t stride = png_get_rowbytes(png, info);
    pixels.reset(new uint8_t[stride * height]);
    rows.resize(height);
    // libpng writes through one pointer per row, and all of them point into the single block: with
    // a stride of 12,288, row 2 starts at byte 24,576.
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.get() + y * stride;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(pixels.get());
    benchmark::DoNotOptimize(width);
  }
  SetPixels(state);
}
#endif

void PngStbImage(benchmark::State& state) {
  const std::vector<uint8_t>& file = GetFiles().png_bytes;
  for (auto _ : state) {
    int width = 0, height = 0, channels = 0;
    // The final 3 forces three channels whatever the file stores, and stb_image delivers them red
    // first.
    stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 3);
    if (!pixels) {
      state.SkipWithError("stb_image failed");
      break;
    }
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
  }
  SetPixels(state);
}

}  // namespace

// Name replaces the function's name in the report, so the strings given here are the ones that the
// list at the end must use. Wall time also covers work that a decoder may hand to other threads.
#define CODEC_BENCHMARK(function, name) BENCHMARK(function)->Name(name)->Unit(benchmark::kMillisecond)->UseRealTime()

CODEC_BENCHMARK(PngReader, "Png4096ToRgba/Reader");
CODEC_BENCHMARK(PngLibraryAlone, "Png4096ToRgba/LibraryAlone");
CODEC_BENCHMARK(JpegReader, "Jpeg4096ToRgba/Reader");
CODEC_BENCHMARK(JpegLibraryAlone, "Jpeg4096ToRgba/LibraryAlone");
CODEC_BENCHMARK(JpegCodec, "Jpeg4096Native/Codec");
CODEC_BENCHMARK(JpegTurboAlone, "Jpeg4096Native/TurboJpegAlone");
CODEC_BENCHMARK(PngCodec, "Png4096Native/Codec");
CODEC_BENCHMARK(PngSpngAlone, "Png4096Native/SpngAlone");
#ifdef DRAV_BENCH_LIBPNG
CODEC_BENCHMARK(PngLibpng, "Png4096Native/Libpng");
#endif
CODEC_BENCHMARK(PngStbImage, "Png4096Native/StbImage");

// Each entry names the measured benchmark first and its baseline second. The 1.1 is the goal for
// the two file readers; the native pairs carry no limit.
DRAV_BENCHMARK_MAIN({"Png4096ToRgba/Reader", "Png4096ToRgba/LibraryAlone", 1.1},
                    {"Jpeg4096ToRgba/Reader", "Jpeg4096ToRgba/LibraryAlone", 1.1},
                    {"Jpeg4096Native/Codec", "Jpeg4096Native/TurboJpegAlone"},
                    {"Png4096Native/Codec", "Png4096Native/SpngAlone"},
                    {"Png4096Native/Codec", "Png4096Native/Libpng"},
                    {"Png4096Native/Codec", "Png4096Native/StbImage"})
