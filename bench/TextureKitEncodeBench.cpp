// The block encoders side by side with libsquish and bc7enc: quality and time on one core, then
// BC7 on several cores.
//
// Corpus: the PNG files in $DRAV_ENCODE_CORPUS, made by scripts/bench with ImageMagick (its
// built-in pictures, seeded plasma, a gradient, an alpha cutout, a height field); the normal map
// of the height field is made here and written beside them. BC6H takes the opaque pictures (their
// first 256 x 256 texels) raised to a 16x range with a gamma of 2.2. Every encoder's blocks are decoded by TextureKit and scored
// by the same code: mean PSNR of the channels the format holds (RGB for BC1/BC3 colour, RGBA for
// BC7 — colour alone is shown beside it for opaque pictures), multi-exposure PSNR for BC6H (the 8-bit sRGB pictures at -4 to
// +4 stops, averaged in decibels).
//
// Times: TextureKit on one thread; libsquish (linked here only) in-process; bc7enc
// ($DRAV_BC7ENC, installed by scripts/bench into the build tree) run as a program with
// OMP_NUM_THREADS=1, its own reported encoding time compared (its process wall time is shown as
// a counter). All of them interleaved at random over the repetitions; the ratio lines compare
// real time per image, and the goal lines at the end compare PSNR.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "TextureKit/BlockDecode.h"
#include "TextureKit/BlockEncode.h"
#include "common/BenchMain.h"
#include "support/StbImage.h"
#if TEXKIT_BENCH_SQUISH
#include <squish.h>
#endif
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

using texkit::EncodeQuality;
using texkit::Format;
using texkit::Layout;
namespace fs = std::filesystem;

struct Picture {
  std::string name, path;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
  bool alpha = false;
  std::vector<float> hdr;  // BC6H source, RGBA32F
};

std::vector<Picture>& Corpus() {
  static std::vector<Picture> corpus;
  return corpus;
}

bool LoadPng(const fs::path& path, Picture& picture) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int w = 0, h = 0, channels = 0;
  uint8_t* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!pixels) return false;
  picture.name = path.stem().string();
  picture.path = path.string();
  picture.width = static_cast<uint32_t>(w);
  picture.height = static_cast<uint32_t>(h);
  picture.rgba.assign(pixels, pixels + size_t{picture.width} * picture.height * 4);
  stbi_image_free(pixels);
  for (size_t i = 3; i < picture.rgba.size(); i += 4) picture.alpha |= picture.rgba[i] != 255;
  return true;
}

// The normal map of a grey height field, written as PNG beside it.
bool MakeNormalMap(const Picture& height, const fs::path& out) {
  Picture normals = height;
  auto h = [&](int x, int y) {
    x = std::clamp(x, 0, static_cast<int>(height.width) - 1), y = std::clamp(y, 0, static_cast<int>(height.height) - 1);
    return height.rgba[(size_t{static_cast<uint32_t>(y)} * height.width + static_cast<uint32_t>(x)) * 4] / 255.0f;
  };
  for (int y = 0; y < static_cast<int>(height.height); ++y)
    for (int x = 0; x < static_cast<int>(height.width); ++x) {
      const float dx = (h(x + 1, y) - h(x - 1, y)) * 8, dy = (h(x, y + 1) - h(x, y - 1)) * 8;
      const float len = std::sqrt(dx * dx + dy * dy + 1);
      uint8_t* t = &normals.rgba[(size_t{static_cast<uint32_t>(y)} * height.width + static_cast<uint32_t>(x)) * 4];
      t[0] = static_cast<uint8_t>((0.5f - 0.5f * dx / len) * 255 + 0.5f);
      t[1] = static_cast<uint8_t>((0.5f - 0.5f * dy / len) * 255 + 0.5f);
      t[2] = static_cast<uint8_t>((0.5f + 0.5f / len) * 255 + 0.5f);
      t[3] = 255;
    }
  return stbi_write_png(out.c_str(), static_cast<int>(normals.width), static_cast<int>(normals.height), 4,
                        normals.rgba.data(), static_cast<int>(normals.width * 4)) != 0;
}

std::vector<float> HdrOf(const Picture& p) {
  std::vector<float> hdr(p.rgba.size());
  for (size_t i = 0; i < hdr.size(); ++i) hdr[i] = i % 4 == 3 ? 1.0f : std::pow(p.rgba[i] / 255.0f, 2.2f) * 16.0f;
  return hdr;
}

// ----------------------------------------------------------------------------------------------
// Scoring

int Channels(Format format, const Picture& p) {
  switch (format) {
    case Format::BC4_UNORM: return 1;
    case Format::BC5_UNORM: return 2;
    // Alpha counts even where the picture is opaque: an encoder may trade it for colour precision
    // (an opaque picture coming back with alpha 254 is error in the texture as stored).
    case Format::BC7: return 4;
    default: return 3;
  }
}

double Psnr(const Picture& p, Format format, const uint8_t* blocks, size_t size, int channels = 0) {
  std::vector<float> decoded(size_t{p.width} * p.height * 4);
  if (!texkit::DecodeSurface(format, blocks, size, p.width, p.height, decoded.data(), p.width * 16, Layout::RGBA32F))
    return 0;
  if (!channels) channels = Channels(format, p);
  double error = 0;
  for (size_t i = 0; i < decoded.size() / 4; ++i)
    for (int c = 0; c < channels; ++c) {
      const double d = decoded[i * 4 + c] * 255.0 - p.rgba[i * 4 + c];
      error += d * d;
    }
  error /= static_cast<double>(decoded.size() / 4 * channels);
  return error > 0 ? 10 * std::log10(255.0 * 255.0 / error) : 99.0;
}

double MultiExposurePsnr(const std::vector<float>& source, const std::vector<float>& decoded) {
  double sum = 0;
  for (int stop = -4; stop <= 4; ++stop) {
    const float scale = std::ldexp(1.0f, stop);
    auto picture = [&](float v) {
      v = std::clamp(v * scale, 0.0f, 1.0f);
      return std::round((v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f) * 255.0f);
    };
    double error = 0;
    for (size_t i = 0; i < source.size(); ++i) {
      if (i % 4 == 3) continue;
      const double d = picture(source[i]) - picture(decoded[i]);
      error += d * d;
    }
    error /= static_cast<double>(source.size() / 4 * 3);
    sum += error > 0 ? 10 * std::log10(255.0 * 255.0 / error) : 99.0;
  }
  return sum / 9;
}

// PSNR of each run by name (without the repetition), for the goal lines.
std::map<std::string, double>& Scores() {
  static std::map<std::string, double> scores;
  return scores;
}

// Colour alone, for information where alpha also counts (BC7 on an opaque picture).
std::map<std::string, double>& ColourScores() {
  static std::map<std::string, double> scores;
  return scores;
}

void Score(benchmark::State& state, const std::string& name, double psnr) {
  state.counters["PSNR"] = psnr;
  Scores()[name] = psnr;
}

void ScoreBlocks(benchmark::State& state, const std::string& name, const Picture& p, Format format,
                 const uint8_t* blocks, size_t size) {
  Score(state, name, Psnr(p, format, blocks, size));
  if (format == Format::BC7 && !p.alpha) {
    const double rgb = Psnr(p, format, blocks, size, 3);
    state.counters["PSNR_rgb"] = rgb;
    ColourScores()[name] = rgb;
  }
}

// ----------------------------------------------------------------------------------------------
// Encoders

void Ours(benchmark::State& state, std::string name, const Picture* p, Format format, EncodeQuality quality,
          uint32_t threads) {
  const bool hdr = format == Format::BC6H_UF16;
  texkit::EncodeOptions options{format, quality};
  options.threads = threads;
  std::vector<uint8_t> blocks(texkit::CompressedSize(format, p->width, p->height));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto status = hdr ? texkit::EncodeSurface(options, Layout::RGBA32F, p->hdr.data(), p->hdr.size() * 4,
                                                    p->width * 16, p->width, p->height, blocks.data(), blocks.size())
                            : texkit::EncodeSurface(options, Layout::RGBA8, p->rgba.data(), p->rgba.size(),
                                                    p->width * 4, p->width, p->height, blocks.data(), blocks.size());
    if (status != texkit::EncodeStatus::Ok) state.SkipWithError(texkit::EncodeStatusText(status));
    benchmark::ClobberMemory();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  // Every block of the corpus must be valid (a BC7 mode bit, no reserved BC6H mode).
  bool valid = true;
  for (size_t at = 0; at < blocks.size(); at += texkit::BlockBytes(format)) valid &= texkit::IsValidBlock(format, &blocks[at]);
  if (!valid) state.SkipWithError("an invalid block");
  if (hdr) {
    std::vector<float> decoded(p->hdr.size());
    texkit::DecodeSurface(format, blocks.data(), blocks.size(), p->width, p->height, decoded.data(), p->width * 16,
                          Layout::RGBA32F);
    Score(state, name, MultiExposurePsnr(p->hdr, decoded));
  } else {
    ScoreBlocks(state, name, *p, format, blocks.data(), blocks.size());
  }
}

#if TEXKIT_BENCH_SQUISH
void Squish(benchmark::State& state, std::string name, const Picture* p, Format format, int flags) {
  std::vector<uint8_t> blocks(texkit::CompressedSize(format, p->width, p->height));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    squish::CompressImage(p->rgba.data(), static_cast<int>(p->width), static_cast<int>(p->height), blocks.data(), flags);
    benchmark::ClobberMemory();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  Score(state, name, Psnr(*p, format, blocks.data(), blocks.size()));
}
#endif

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// bc7enc on one picture: its reported encoding time as the iteration's time, the DDS it wrote
// decoded and scored.
void Bc7enc(benchmark::State& state, std::string name, const Picture* p, Format format, std::string args,
            bool one_thread) {
  const char* program = std::getenv("DRAV_BC7ENC");
  const fs::path out = fs::temp_directory_path() / ("drav-bc7enc-" + std::to_string(getpid()) + ".dds");
  const std::string command = std::string(one_thread ? "OMP_NUM_THREADS=1 " : "env -u OMP_NUM_THREADS ") + Quote(program) + " " + args +
                              " -g " + Quote(p->path) + " " + Quote(out.string()) + " 2>&1";
  double wall = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
      state.SkipWithError("bc7enc did not start");
      return;
    }
    double seconds = -1;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) std::sscanf(line, "Total encoding time: %lf", &seconds);
    const int status = pclose(pipe);
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0 || seconds < 0) {
      state.SkipWithError(("bc7enc failed: " + command).c_str());
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["process_s"] = wall / static_cast<double>(state.iterations());
  std::ifstream in(out, std::ios::binary);
  const std::vector<uint8_t> dds((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(out);
  // A DX10 header adds 20 bytes to the 128 of the plain one.
  const size_t header = dds.size() > 88 && std::memcmp(&dds[84], "DX10", 4) == 0 ? 148 : 128;
  if (dds.size() < header + texkit::CompressedSize(format, p->width, p->height)) {
    state.SkipWithError("bc7enc wrote a short file");
    return;
  }
  ScoreBlocks(state, name, *p, format, dds.data() + header, dds.size() - header);
}

// ----------------------------------------------------------------------------------------------

struct Goal {
  std::string what, subject, baseline;
  double margin;  // subject PSNR >= baseline PSNR - margin
};
std::vector<Goal>& Goals() {
  static std::vector<Goal> goals;
  return goals;
}

// Every run times itself (wall clock), so that all names end alike and pair up in the ratios.
template <typename... Args>
void Add(const std::string& name, int repetitions, Args&&... args) {
  auto* b = benchmark::RegisterBenchmark(name.c_str(), std::forward<Args>(args)...)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->UseManualTime();
  if (repetitions) b->Repetitions(repetitions);
}

void Register() {
  const char* dir = std::getenv("DRAV_ENCODE_CORPUS");
  if (!dir || !fs::is_directory(dir)) {
    std::printf("TextureKitEncodeBench: no corpus (set DRAV_ENCODE_CORPUS, as scripts/bench does)\n");
    return;
  }
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".png" && entry.path().stem() != "normalmap") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<Picture> hdr_pictures;
  for (const fs::path& file : files) {
    Picture p;
    if (!LoadPng(file, p)) continue;
    if (p.name == "height") {
      const fs::path normals = file.parent_path() / "normalmap.png";
      Picture n;
      if (MakeNormalMap(p, normals) && LoadPng(normals, n)) Corpus().push_back(std::move(n));
    }
    if (!p.alpha && p.name != "plasma4096") {
      // BC6H: the HDR form of at most 256 x 256 texels of each opaque picture (the exhaustive level
      // takes a while).
      Picture hdr;
      hdr.name = p.name + "-hdr";
      hdr.width = std::min(p.width, 256u), hdr.height = std::min(p.height, 256u);
      for (uint32_t y = 0; y < hdr.height; ++y)
        hdr.rgba.insert(hdr.rgba.end(), p.rgba.begin() + y * p.width * 4, p.rgba.begin() + (y * p.width + hdr.width) * 4);
      hdr.hdr = HdrOf(hdr);
      hdr_pictures.push_back(std::move(hdr));
    }
    Corpus().push_back(std::move(p));
  }
  for (Picture& hdr : hdr_pictures) Corpus().push_back(std::move(hdr));
  const bool bc7enc = std::getenv("DRAV_BC7ENC") && fs::exists(std::getenv("DRAV_BC7ENC"));
  if (!bc7enc) std::printf("TextureKitEncodeBench: no bc7enc (DRAV_BC7ENC), its rows are left out\n");

  for (const Picture& p : Corpus()) {
    const Picture* pp = &p;
    const std::string at = "/" + p.name;
    if (!p.hdr.empty()) {
      // BC6H on the HDR form, exhaustive level once (it is slow by design).
      for (EncodeQuality q : {EncodeQuality::Fast, EncodeQuality::Default, EncodeQuality::High, EncodeQuality::Exhaustive}) {
        static const char* kLevels[] = {"fast", "default", "high", "exhaustive"};
        const std::string name = std::string("Ours/BC6H/") + kLevels[static_cast<int>(q)] + at;
        Add(name, q == EncodeQuality::Exhaustive ? 1 : 0,
            [=](benchmark::State& s) { Ours(s, name, pp, Format::BC6H_UF16, q, 1); });
      }
      Goals().push_back({"BC6H default multi-exposure PSNR vs the exhaustive level", "Ours/BC6H/default" + at,
                         "Ours/BC6H/exhaustive" + at, 1.0});
      continue;
    }
    if (p.name == "plasma4096") {
      // Threads: BC7 default on 1, 2 and 8 threads, bc7enc -u4 on all cores for information.
      for (uint32_t threads : {1u, 2u, 8u}) {
        const std::string name = "Threads/BC7/default/" + std::to_string(threads) + at;
        Add(name, 2, [=](benchmark::State& s) { Ours(s, name, pp, Format::BC7, EncodeQuality::Default, threads); });
      }
      if (bc7enc) {
        const std::string name = "Threads/BC7/bc7enc-u4/all" + at;
        Add(name, 2, [=](benchmark::State& s) { Bc7enc(s, name, pp, Format::BC7, "-u4", false); });
      }
      continue;
    }
    struct Row {
      const char* label;
      Format format;
      EncodeQuality quality;
    };
    const Row ours[] = {
        {"BC1/fast", Format::BC1_RGB, EncodeQuality::Fast},    {"BC1/default", Format::BC1_RGB, EncodeQuality::Default},
        {"BC1/high", Format::BC1_RGB, EncodeQuality::High},    {"BC3/default", Format::BC3, EncodeQuality::Default},
        {"BC4/default", Format::BC4_UNORM, EncodeQuality::Default}, {"BC5/default", Format::BC5_UNORM, EncodeQuality::Default},
        {"BC7/fast", Format::BC7, EncodeQuality::Fast},        {"BC7/default", Format::BC7, EncodeQuality::Default},
        {"BC7/high", Format::BC7, EncodeQuality::High},
    };
    for (const Row& row : ours) {
      if (row.format == Format::BC1_RGB && p.alpha) continue;
      const std::string name = std::string("Ours/") + row.label + at;
      Add(name, 0, [=](benchmark::State& s) { Ours(s, name, pp, row.format, row.quality, 1); });
    }
#if TEXKIT_BENCH_SQUISH
    if (!p.alpha) {
      const std::string name = "Squish/BC1/cluster" + at;
      Add(name, 0, [=](benchmark::State& s) { Squish(s, name, pp, Format::BC1_RGB, squish::kDxt1 | squish::kColourClusterFit); });
      Goals().push_back({"BC1 default PSNR vs libsquish cluster fit", "Ours/BC1/default" + at, name, 0});
    }
    const std::string squish3 = "Squish/BC3/cluster" + at;
    Add(squish3, 0, [=](benchmark::State& s) { Squish(s, squish3, pp, Format::BC3, squish::kDxt5 | squish::kColourClusterFit); });
    Goals().push_back({"BC3 default PSNR vs libsquish cluster fit", "Ours/BC3/default" + at, squish3, 0});
#endif
    if (bc7enc) {
      struct Reference {
        const char* label;
        Format format;
        const char* args;
        const char* ours;
        double margin;
      };
      const Reference refs[] = {
          {"BC1/-L10", Format::BC1_RGB, "-1 -L10", "Ours/BC1/default", 0.0},
          {"BC1/-L18", Format::BC1_RGB, "-1", nullptr, 0},
          {"BC3/-L10", Format::BC3, "-3 -L10", "Ours/BC3/default", 0.0},
          {"BC4/-4", Format::BC4_UNORM, "-4", "Ours/BC4/default", 0.05},
          {"BC5/-5", Format::BC5_UNORM, "-5", "Ours/BC5/default", 0.05},
          {"BC7/-u2", Format::BC7, "-u2", nullptr, 0},
          {"BC7/-u4", Format::BC7, "-u4", "Ours/BC7/default", 0.2},
          {"BC7/-u6", Format::BC7, "-u6", "Ours/BC7/high", 0.0},
      };
      for (const Reference& ref : refs) {
        if (ref.format == Format::BC1_RGB && p.alpha) continue;
        const std::string name = std::string("Bc7enc/") + ref.label + at;
        Add(name, 0, [=](benchmark::State& s) { Bc7enc(s, name, pp, ref.format, ref.args, true); });
        if (ref.ours) Goals().push_back({std::string(ref.ours + 5) + " PSNR vs bc7enc " + ref.args, ref.ours + at, name, ref.margin});
      }
    }
  }
}

void PrintGoals() {
  std::printf("\nPSNR (dB) of each run, scored by TextureKit's decoder:\n");
  for (const auto& [name, psnr] : Scores()) {
    const auto rgb = ColourScores().find(name);
    if (rgb == ColourScores().end()) std::printf("  %-40s %.3f\n", name.c_str(), psnr);
    else std::printf("  %-40s %.3f  (colour alone %.3f)\n", name.c_str(), psnr, rgb->second);
  }
  std::printf("\n");
  for (const Goal& g : Goals()) {
    const auto a = Scores().find(g.subject), b = Scores().find(g.baseline);
    if (a == Scores().end() || b == Scores().end()) continue;
    const double diff = a->second - b->second;
    std::printf("encode goal %s: %s %.3f dB, %s %.3f dB, difference %+.3f dB  goal >= %+.2f %s\n", g.what.c_str(),
                g.subject.c_str(), a->second, g.baseline.c_str(), b->second, diff, -g.margin,
                diff >= -g.margin ? "met" : "missed");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The references run on one thread: libsquish spreads over OpenMP threads otherwise.
  setenv("OMP_NUM_THREADS", "1", 1);
  Register();
  const int result = qel::bench::Main(
      argc, argv,
      {{"Ours/BC1/default", "Bc7enc/BC1/-L10", 1.5},
       {"Ours/BC3/default", "Bc7enc/BC3/-L10", 1.5},
       {"Ours/BC1/default", "Squish/BC1/cluster"},
       {"Ours/BC4/default", "Bc7enc/BC4/-4", 2.0},
       {"Ours/BC5/default", "Bc7enc/BC5/-5", 2.0},
       {"Ours/BC7/default", "Bc7enc/BC7/-u4", 2.0},
       {"Ours/BC7/high", "Bc7enc/BC7/-u6", 1.0},
       {"Ours/BC6H/default", "Ours/BC6H/exhaustive", 0.1},
       {"Threads/BC7/default/8", "Threads/BC7/default/1", 1.0 / 5.5},
       {"Threads/BC7/default/2", "Threads/BC7/default/1"}});
  PrintGoals();
  return result;
}
