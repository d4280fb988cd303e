// The conversion tool as a whole program on a 4096² PNG, next to the programs a user would otherwise run
// for the same file:
//   BC7 with a full mip chain: ImageMagick writing the chain's levels as PNG (each level halved from the
//   one before, box filter), then bc7enc -u4 on every level;
//   BC3 with a full mip chain: nvcompress -bc3.
// Every side is a fresh process per run, timed by the wall clock from spawn to exit, all of them
// interleaved at random over the repetitions. Quality: every side's levels are decoded by TextureKit and
// scored by the same code against that side's own uncompressed chain (ours: the tool writing
// R8G8B8A8_UNORM; ImageMagick: its PNG levels; nvcompress: its -rgb output), RGB PSNR per level and the
// mean over the levels. The machine's load is printed with every figure.
//
// Programs: dravolith-convert from this build; bc7enc from $DRAV_BC7ENC (scripts/bench installs it);
// ImageMagick's convert and nvcompress from the system. The picture is $DRAV_ENCODE_CORPUS/plasma4096.png
// when scripts/bench made it, else the same seeded plasma made here.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "TextureKit/BlockDecode.h"
#include "common/BenchMain.h"
#include "common/SpawnedProgram.h"
#include "support/StbImage.h"

namespace {

namespace fs = std::filesystem;
using texkit::Format;

struct Setup {
  fs::path work, picture;
  std::string convert_program, magick, bc7enc, nvcompress;
  uint32_t size = 0;
};
Setup& Config() {
  static Setup setup;
  return setup;
}

std::string Load() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return "load " + one + " " + five + " " + fifteen;
}

std::string Which(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
    if (fs::exists(fs::path(dir) / name)) return (fs::path(dir) / name).string();
  return "";
}

// Runs a program to its end with its standard output (and error) discarded; its exit code, or -1.
int Run(const std::string& program, const std::vector<std::string>& arguments) {
  qel::bench::SpawnedProgram spawned(program, arguments, qel::bench::EnvironmentWith({}));
  spawned.SilenceOutput();
  if (!spawned.Start()) return -1;
  return spawned.Wait();
}

uint32_t Levels(uint32_t size) {
  uint32_t levels = 1;
  while (size > 1) size /= 2, ++levels;
  return levels;
}

// ---- the four sides: each writes its output into its own folder ----

bool Ours(const char* format, const fs::path& out) {
  return Run(Config().convert_program, {"-nologo", "-f", format, "-o", out.string(), Config().picture.string()}) == 0;
}

fs::path OursFile(const fs::path& out) { return out / (Config().picture.stem().string() + ".dds"); }

// Level i of the ImageMagick chain; level 0 is the picture itself.
fs::path MagickLevel(const fs::path& out, uint32_t level) {
  return level == 0 ? Config().picture : out / ("level" + std::to_string(level) + ".png");
}

bool MagickChain(const fs::path& out) {
  std::vector<std::string> args = {Config().picture.string(), "-filter", "Box"};
  for (uint32_t level = 1; level < Levels(Config().size); ++level) {
    args.insert(args.end(), {"-resize", "50%", "-write", "PNG32:" + MagickLevel(out, level).string()});
  }
  args.push_back("null:");
  return Run(Config().magick, args) == 0;
}

bool MagickBc7enc(const fs::path& out) {
  if (!MagickChain(out)) return false;
  for (uint32_t level = 0; level < Levels(Config().size); ++level) {
    const fs::path dds = out / ("level" + std::to_string(level) + ".dds");
    if (Run(Config().bc7enc, {"-u4", "-g", MagickLevel(out, level).string(), dds.string()}) != 0) return false;
  }
  return true;
}

bool Nvcompress(const char* format, const fs::path& out) {
  return Run(Config().nvcompress, {"-nocuda", format, Config().picture.string(), (out / "out.dds").string()}) == 0;
}

void Timed(benchmark::State& state, const std::function<bool(const fs::path&)>& side, const fs::path& out) {
  for (auto _ : state) {
    fs::remove_all(out);
    fs::create_directories(out);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = side(out);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!ok) state.SkipWithError("the program failed");
  }
  state.SetLabel(Load());
}

// ---- reading what the sides wrote ----

struct Level {
  uint32_t width = 0, height = 0;
  std::vector<float> rgba;  // 0..255
};

uint32_t U32(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, &bytes[at], 4);
  return v;
}

std::vector<uint8_t> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The levels of a 2D DDS holding BC3, BC7 or 32-bit RGBA (by masks, or DXGI R8G8B8A8/B8G8R8A8).
std::vector<Level> ReadDds(const fs::path& path, size_t max_levels = 64) {
  const std::vector<uint8_t> b = Bytes(path);
  std::vector<Level> levels;
  if (b.size() < 128 || std::memcmp(b.data(), "DDS ", 4) != 0) return levels;
  uint32_t height = U32(b, 12), width = U32(b, 16), count = std::max(1u, U32(b, 28));
  size_t at = 128;
  enum { kBc3, kBc7, kRgba, kBgra, kMasks } kind = kMasks;
  uint32_t masks[4] = {U32(b, 92), U32(b, 96), U32(b, 100), U32(b, 104)};
  if (std::memcmp(&b[84], "DX10", 4) == 0) {
    if (b.size() < 148) return levels;
    const uint32_t dxgi = U32(b, 128);
    at = 148;
    kind = dxgi == 98 || dxgi == 99 ? kBc7 : dxgi == 77 || dxgi == 78 ? kBc3 : dxgi == 28 || dxgi == 29 ? kRgba : kBgra;
  } else if (std::memcmp(&b[84], "DXT5", 4) == 0) {
    kind = kBc3;
  }
  for (uint32_t i = 0; i < count && i < max_levels; ++i) {
    Level level{width, height, std::vector<float>(size_t{width} * height * 4)};
    const bool blocks = kind == kBc3 || kind == kBc7;
    const size_t size = blocks ? texkit::CompressedSize(kind == kBc3 ? Format::BC3 : Format::BC7, width, height)
                               : size_t{width} * height * 4;
    if (at + size > b.size()) return {};
    if (blocks) {
      texkit::DecodeSurface(kind == kBc3 ? Format::BC3 : Format::BC7, &b[at], size, width, height, level.rgba.data(),
                            size_t{width} * 16, texkit::Layout::RGBA32F);
      for (float& v : level.rgba) v *= 255.0f;
    } else {
      for (size_t t = 0; t < size_t{width} * height; ++t) {
        const uint32_t texel = U32(b, at + t * 4);
        for (int c = 0; c < 4; ++c) {
          if (kind == kMasks) {
            const uint32_t mask = masks[c];
            level.rgba[t * 4 + c] = mask ? static_cast<float>((texel & mask) >> __builtin_ctz(mask)) : 255.0f;
          } else {
            const int shift = kind == kRgba ? c * 8 : (c == 3 ? 24 : (2 - c) * 8);
            level.rgba[t * 4 + c] = static_cast<float>((texel >> shift) & 0xff);
          }
        }
      }
    }
    at += size;
    levels.push_back(std::move(level));
    width = std::max(1u, width / 2), height = std::max(1u, height / 2);
  }
  return levels;
}

Level ReadPng(const fs::path& path) {
  const std::vector<uint8_t> bytes = Bytes(path);
  int w = 0, h = 0, channels = 0;
  Level level;
  uint8_t* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!pixels) return level;
  level.width = static_cast<uint32_t>(w), level.height = static_cast<uint32_t>(h);
  level.rgba.assign(pixels, pixels + size_t{level.width} * level.height * 4);
  stbi_image_free(pixels);
  return level;
}

struct Score {
  double mean = 0, top = 0;
  size_t levels = 0;
  std::string each;  // every level's PSNR, largest first
};

// RGB PSNR of each level against its reference, capped at 99 dB for an exact level.
Score Compare(const std::vector<Level>& levels, const std::vector<Level>& references) {
  Score score;
  if (levels.size() != references.size() || levels.empty()) return score;
  for (size_t i = 0; i < levels.size(); ++i) {
    const Level &a = levels[i], &r = references[i];
    if (a.width != r.width || a.height != r.height) return Score{};
    double error = 0;
    for (size_t t = 0; t < a.rgba.size(); ++t) {
      if (t % 4 == 3) continue;
      const double d = a.rgba[t] - r.rgba[t];
      error += d * d;
    }
    error /= static_cast<double>(a.rgba.size() / 4 * 3);
    const double psnr = error > 0 ? std::min(99.0, 10 * std::log10(255.0 * 255.0 / error)) : 99.0;
    if (i == 0) score.top = psnr;
    score.mean += psnr;
    char text[16];
    std::snprintf(text, sizeof text, i ? " %.2f" : "%.2f", psnr);
    score.each += text;
  }
  score.levels = levels.size();
  score.mean /= static_cast<double>(levels.size());
  return score;
}

void PrintScores() {
  const Setup& c = Config();
  const fs::path ours_rgba = c.work / "ours-rgba";
  fs::create_directories(ours_rgba);
  const std::vector<Level> ours_reference = Ours("R8G8B8A8_UNORM", ours_rgba) ? ReadDds(OursFile(ours_rgba)) : std::vector<Level>{};
  auto line = [&](const char* what, const Score& ours, const Score& anchor) {
    std::printf("convert goal %s: ours mean %.3f dB over %zu levels (top %.3f), anchor mean %.3f dB over %zu levels "
                "(top %.3f), difference %+.3f dB  goal >= +0.00 %s  (%s)\n",
                what, ours.mean, ours.levels, ours.top, anchor.mean, anchor.levels, anchor.top, ours.mean - anchor.mean,
                ours.levels && anchor.levels && ours.mean >= anchor.mean ? "met" : "missed", Load().c_str());
    std::printf("  levels, ours:   %s\n  levels, anchor: %s\n", ours.each.c_str(), anchor.each.c_str());
  };
  std::printf("\n");
  if (!c.bc7enc.empty() && !c.magick.empty()) {
    std::vector<Level> chain, bc7;
    for (uint32_t level = 0; level < Levels(c.size); ++level) {
      chain.push_back(ReadPng(MagickLevel(c.work / "anchor-bc7", level)));
      const std::vector<Level> one = ReadDds(c.work / "anchor-bc7" / ("level" + std::to_string(level) + ".dds"), 1);
      bc7.push_back(one.empty() ? Level{} : one[0]);
    }
    line("BC7 PSNR vs ImageMagick + bc7enc -u4", Compare(ReadDds(OursFile(c.work / "ours-bc7")), ours_reference),
         Compare(bc7, chain));
  }
  if (!c.nvcompress.empty()) {
    const fs::path rgb = c.work / "anchor-rgb";
    fs::create_directories(rgb);
    const std::vector<Level> reference = Nvcompress("-rgb", rgb) ? ReadDds(rgb / "out.dds") : std::vector<Level>{};
    line("BC3 PSNR vs nvcompress -bc3", Compare(ReadDds(OursFile(c.work / "ours-bc3")), ours_reference),
         Compare(ReadDds(c.work / "anchor-bc3" / "out.dds"), reference));
  }
}

template <typename Side>
void Add(const std::string& name, Side side, const fs::path& out) {
  benchmark::RegisterBenchmark(name.c_str(), [side, out](benchmark::State& s) { Timed(s, side, out); })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->UseManualTime();
}

bool Prepare() {
  Setup& c = Config();
  char name[] = "/tmp/drav-convert-bench-XXXXXX";
  if (!mkdtemp(name)) return false;
  c.work = name;
  c.convert_program = DRAV_CONVERT_PROGRAM;
  c.magick = Which("convert");
  c.nvcompress = Which("nvcompress");
  if (const char* bc7enc = std::getenv("DRAV_BC7ENC"); bc7enc && fs::exists(bc7enc)) c.bc7enc = bc7enc;
  const char* corpus = std::getenv("DRAV_ENCODE_CORPUS");
  c.picture = corpus && fs::exists(fs::path(corpus) / "plasma4096.png") ? fs::path(corpus) / "plasma4096.png"
                                                                        : c.work / "plasma4096.png";
  if (!fs::exists(c.picture) &&
      (c.magick.empty() || Run(c.magick, {"-size", "4096x4096", "-seed", "3", "plasma:fractal", "-alpha", "opaque",
                                          "PNG32:" + c.picture.string()}) != 0)) {
    std::printf("ConversionToolBench: no picture (ImageMagick's convert makes it)\n");
    return false;
  }
  c.size = ReadPng(c.picture).width;
  std::printf("ConversionToolBench: %s (%u²), %s\n", c.picture.c_str(), c.size, Load().c_str());
  if (c.bc7enc.empty()) std::printf("ConversionToolBench: no bc7enc (DRAV_BC7ENC): the BC7 anchor is left out\n");
  if (c.nvcompress.empty()) std::printf("ConversionToolBench: no nvcompress (libnvtt-bin): the BC3 anchor is left out\n");
  return c.size > 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!Prepare()) return 1;
  const Setup& c = Config();
  const std::string at = "/" + std::to_string(c.size);
  Add("Ours/BC7" + at, [](const fs::path& out) { return Ours("BC7_UNORM", out); }, c.work / "ours-bc7");
  Add("Ours/BC3" + at, [](const fs::path& out) { return Ours("BC3_UNORM", out); }, c.work / "ours-bc3");
  if (!c.bc7enc.empty() && !c.magick.empty()) Add("Anchor/BC7" + at, MagickBc7enc, c.work / "anchor-bc7");
  if (!c.nvcompress.empty())
    Add("Anchor/BC3" + at, [](const fs::path& out) { return Nvcompress("-bc3", out); }, c.work / "anchor-bc3");
  const int result = qel::bench::Main(argc, argv, {{"Ours/BC7", "Anchor/BC7", 1.5}, {"Ours/BC3", "Anchor/BC3", 1.0}});
  PrintScores();
  std::printf("ConversionToolBench: done, %s\n", Load().c_str());
  fs::remove_all(c.work);
  return result;
}
