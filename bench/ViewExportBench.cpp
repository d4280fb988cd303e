// The view export of a 4096 x 4096 view: the writer's PNG and JPEG against the same 8-bit RGBA rows encoded
// by libpng and by libjpeg-turbo directly into a file (the baselines), and the read-back of a 4096 x 4096
// half-float view target on its own. Also prints the size of the quality-index-1 JPEG beside what
// `cjpeg -quality 85` makes of the same pixels.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
// jpeglib.h needs FILE declared first.
#include <jpeglib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Canvas/CanvasExport.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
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
}
void BM_WriterPng(benchmark::State& state) { Writer(state, qel::platform::WicContainer::kPng); }
void BM_WriterJpeg(benchmark::State& state) { Writer(state, qel::platform::WicContainer::kJpeg); }

void BM_LibpngDirect(benchmark::State& state) {
  Data& d = GetData();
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
    png_write_info(png, info);
    for (uint32_t y = 0; y < kSide; ++y) png_write_row(png, d.rgba.data() + size_t{y} * kSide * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
  }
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

BENCHMARK(BM_WriterPng)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LibpngDirect)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriterJpeg)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LibjpegDirect)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadBack)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_JpegSizeAgainstCjpeg)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_WriterPng", "BM_LibpngDirect", 1.15}, {"BM_WriterJpeg", "BM_LibjpegDirect", 1.15});
