// The view export of a 4096 x 4096 view: the writer's PNG and JPEG against the same 8-bit RGBA rows encoded
// by libpng and by libjpeg-turbo directly into a file (the baselines), and the read-back of a 4096 x 4096
// half-float view target on its own. The PNG is also taken apart: the encoder alone (its output dropped),
// the encoder building the file in memory, and the finished file's bytes written plainly and written with
// the writer's sync and rename. libpng is given the encoder's compression settings (printed at the start).
// Also prints the size of the quality-index-1 JPEG beside what `cjpeg -quality 85` makes of the same pixels.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <png.h>
#include <spng.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
// jpeglib.h needs FILE declared first.
#include <jpeglib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Canvas/CanvasExport.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelPlatform/AtomicFile.h"
#include "QelPlatform/ImageEncode.h"
#include "QelPlatform/WicImageWriter.h"
#include "common/BenchImages.h"
#include "common/BenchMain.h"
#include "common/CanvasWindow.h"

namespace {

constexpr uint32_t kSide = 4096;

struct Data {
  std::vector<uint8_t> rgba;
  std::string folder;
  Data() {
    const std::vector<uint8_t> rgb = qel::bench::Photo(kSide, kSide);
    rgba.resize(size_t{kSide} * kSide * 4);
    for (size_t i = 0, n = size_t{kSide} * kSide; i < n; ++i) {
      rgba[i * 4] = rgb[i * 3], rgba[i * 4 + 1] = rgb[i * 3 + 1], rgba[i * 4 + 2] = rgb[i * 3 + 2];
      rgba[i * 4 + 3] = 255;
    }
    folder = (std::filesystem::temp_directory_path() / "drav-view-export-bench").string();
    std::filesystem::create_directories(folder);
  }
};

Data& GetData() {
  static Data data;
  return data;
}

void Writer(benchmark::State& state, qel::platform::WicContainer container) {
  Data& d = GetData();
  qel::platform::WICWriteOptions options;
  options.container = container;
  options.quality = 0.85f;
  const std::string path = d.folder + (container == qel::platform::WicContainer::kPng ? "/writer.png" : "/writer.jpg");
  for (auto _ : state) {
    if (qel::platform::WriteWICImageFile(d.rgba.data(), kSide, kSide, kSide * 4, 0, 28, path, options) < 0)
      state.SkipWithError("write failed");
  }
  std::error_code error;
  state.counters["file_bytes"] = double(std::filesystem::file_size(path, error));
}
void BM_WriterPng(benchmark::State& state) { Writer(state, qel::platform::WicContainer::kPng); }
void BM_WriterJpeg(benchmark::State& state) { Writer(state, qel::platform::WicContainer::kJpeg); }

// The PNG encoder's compression settings, read from a fresh encoder as the writer makes it.
struct PngSettings {
  int level = 0, strategy = 0, window_bits = 0, mem_level = 0, filters = 0;
};

PngSettings EncoderSettings() {
  PngSettings settings;
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_get_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, &settings.level);
  spng_get_option(ctx, SPNG_IMG_COMPRESSION_STRATEGY, &settings.strategy);
  spng_get_option(ctx, SPNG_IMG_WINDOW_BITS, &settings.window_bits);
  spng_get_option(ctx, SPNG_IMG_MEM_LEVEL, &settings.mem_level);
  spng_get_option(ctx, SPNG_FILTER_CHOICE, &settings.filters);
  spng_ctx_free(ctx);
  return settings;
}

const PngSettings& Settings() {
  static const PngSettings settings = [] {
    const PngSettings s = EncoderSettings();
    std::printf("PNG settings (both sides): zlib level %d, strategy %d%s, window bits %d, memory level %d, "
                "filters %s (adaptive per row)\n",
                s.level, s.strategy, s.strategy == Z_FILTERED ? " (filtered)" : "", s.window_bits, s.mem_level,
                s.filters == SPNG_FILTER_CHOICE_ALL ? "all five" : "other");
    return s;
  }();
  return settings;
}

qel::platform::EncodeFrame Frame(const Data& d) {
  return {qel::platform::EncodeLayout::kRgba8, kSide, kSide, d.rgba.data(), size_t{kSide} * 4};
}

qel::platform::EncodeOptions WriterEncodeOptions() {
  qel::platform::EncodeOptions options;
  options.software = "Dravolith";
  return options;
}

// The encoder alone: the file's bytes made and dropped.
void BM_PngEncodeOnly(benchmark::State& state) {
  Data& d = GetData();
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    if (qel::platform::EncodePngTo(Frame(d), WriterEncodeOptions(), [&](const void*, size_t n) {
          bytes += n;
          return true;
        }, nullptr) != qel::platform::EncodeStatus::kOk)
      state.SkipWithError("encode failed");
  }
  state.counters["file_bytes"] = double(bytes);
}

// The encoder building the file whole in memory (what the writer did before it streamed).
void BM_PngInMemory(benchmark::State& state) {
  Data& d = GetData();
  std::vector<uint8_t> file;
  for (auto _ : state) {
    if (qel::platform::EncodePng(Frame(d), WriterEncodeOptions(), &file, nullptr) != qel::platform::EncodeStatus::kOk)
      state.SkipWithError("encode failed");
  }
}

const std::vector<uint8_t>& PngFile() {
  static const std::vector<uint8_t> file = [] {
    std::vector<uint8_t> f;
    qel::platform::EncodePng(Frame(GetData()), WriterEncodeOptions(), &f, nullptr);
    return f;
  }();
  return file;
}

// The finished file written with write(2) and closed, no sync: what the libpng baseline's stdio does.
void BM_PngFileWrite(benchmark::State& state) {
  const std::vector<uint8_t>& file = PngFile();
  const std::string path = GetData().folder + "/plain.png";
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool ok = fd >= 0 && ::write(fd, file.data(), file.size()) == ssize_t(file.size());
    if (fd >= 0) ::close(fd);
    if (!ok) state.SkipWithError("write failed");
  }
  state.counters["file_bytes"] = double(file.size());
}

// The finished file written as the writer writes it: a temporary file, synced, renamed, the folder synced.
void BM_PngFileWriteSynced(benchmark::State& state) {
  const std::vector<uint8_t>& file = PngFile();
  const std::string path = GetData().folder + "/synced.png";
  for (auto _ : state) {
    if (!qel::platform::WriteFileAtomically(path, file.data(), file.size(), qel::platform::AtomicFileMode::kDocument).ok)
      state.SkipWithError("write failed");
  }
}

void BM_LibpngDirect(benchmark::State& state) {
  Data& d = GetData();
  const PngSettings& settings = Settings();
  const std::string path = d.folder + "/libpng.png";
  for (auto _ : state) {
    FILE* file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
      state.SkipWithError("libpng failed");
      break;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The encoder's settings: the same zlib parameters and every filter, chosen per row.
    png_set_compression_level(png, settings.level);
    png_set_compression_strategy(png, settings.strategy);
    png_set_compression_window_bits(png, settings.window_bits);
    png_set_compression_mem_level(png, settings.mem_level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_write_info(png, info);
    for (uint32_t y = 0; y < kSide; ++y) png_write_row(png, d.rgba.data() + size_t{y} * kSide * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
  }
  std::error_code error;
  state.counters["file_bytes"] = double(std::filesystem::file_size(path, error));
}

void BM_LibjpegDirect(benchmark::State& state) {
  Data& d = GetData();
  const std::string path = d.folder + "/libjpeg.jpg";
  for (auto _ : state) {
    FILE* file = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = kSide;
    cinfo.image_height = kSide;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
      JSAMPROW row = d.rgba.data() + size_t{cinfo.next_scanline} * kSide * 4;
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
  }
}

// The read-back alone: level 0 of a half-float target of the view's size, as the export reads view 1.
void BM_ReadBack(benchmark::State& state) {
  static qel::bench::CanvasWindow window = qel::bench::MakeCanvasWindow("view export read-back", 64, 64);
  if (!window.thread) {
    state.SkipWithError("no OpenGL window");
    return;
  }
  static qel::ObjectRef<qel::IOpenGLBaseTexture> target = qel::ObjectRef<qel::IOpenGLBaseTexture>::Adopt(
      new qel::IOpenGLTexture2D(kSide, kSide, 1, qel::RGBA16_FLOAT, 0, qel::kGraphicsApiOpenGL, __FILE__, __LINE__));
  std::vector<uint8_t> rows;
  for (auto _ : state) {
    std::string reason;
    if (!dravolith::ReadViewPicture(*window.thread->GetGraphicsEngine(), *target, kSide, kSide, &rows, &reason))
      state.SkipWithError(reason.c_str());
  }
}

// Once: the quality-index-1 JPEG's size beside cjpeg's at quality 85 for the same pixels.
void BM_JpegSizeAgainstCjpeg(benchmark::State& state) {
  Data& d = GetData();
  const std::string ppm = d.folder + "/pixels.ppm", ours = d.folder + "/index1.jpg", theirs = d.folder + "/cjpeg.jpg";
  if (FILE* file = std::fopen(ppm.c_str(), "wb")) {
    std::fprintf(file, "P6\n%u %u\n255\n", kSide, kSide);
    std::vector<uint8_t> rgb(size_t{kSide} * 3);
    for (uint32_t y = 0; y < kSide; ++y) {
      for (uint32_t x = 0; x < kSide; ++x)
        for (int c = 0; c < 3; ++c) rgb[x * 3 + c] = d.rgba[(size_t{y} * kSide + x) * 4 + c];
      std::fwrite(rgb.data(), 1, rgb.size(), file);
    }
    std::fclose(file);
  }
  dravolith::ExportSettings settings{0, 1, ours, 1};
  qel::platform::WICWriteOptions options;
  dravolith::MakeExportWriteOptions(settings, &options);
  for (auto _ : state) {
    qel::platform::WriteWICImageFile(d.rgba.data(), kSide, kSide, kSide * 4, 0, 28, ours, options);
    if (std::system(("cjpeg -quality 85 -outfile " + theirs + " " + ppm).c_str()) != 0) state.SkipWithError("no cjpeg");
  }
  std::error_code error;
  const double a = double(std::filesystem::file_size(ours, error)), b = double(std::filesystem::file_size(theirs, error));
  state.counters["ours_bytes"] = a;
  state.counters["cjpeg_bytes"] = b;
  state.counters["size_ratio"] = b > 0 ? a / b : 0;
}

BENCHMARK(BM_WriterPng)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LibpngDirect)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PngEncodeOnly)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PngInMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PngFileWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PngFileWriteSynced)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriterJpeg)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LibjpegDirect)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadBack)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_JpegSizeAgainstCjpeg)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_WriterPng", "BM_LibpngDirect", 1.15}, {"BM_PngEncodeOnly", "BM_LibpngDirect", 0},
                    {"BM_PngInMemory", "BM_LibpngDirect", 0}, {"BM_WriterJpeg", "BM_LibjpegDirect", 1.15});
