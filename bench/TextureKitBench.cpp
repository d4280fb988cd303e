// Block decoding throughput in bytes of decoded output per second, one core: texkit's
// DecodeSurface on a 1024 x 1024 surface of seeded random blocks (BC7 and BC6H blocks cycle
// through every mode), next to Mesa's llvmpipe decoding the same data (upload with
// glCompressedTexImage2D, read back with glGetTexImage, LP_NUM_THREADS=1, wall-clock time since
// llvmpipe works on its own threads) and, for BC1-BC3,
// next to libsquish's per-block decompressor writing the same RGBA8 surface.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "TextureKit/BlockDecode.h"
#include "support/SoftwareGl.h"
#if TEXKIT_BENCH_SQUISH
#include <squish.h>
#endif

namespace {

using texkit::Format;

constexpr uint32_t kSize = 1024;

std::vector<uint8_t> RandomSurface(Format format) {
  static const uint8_t kBc6Modes[14] = {0, 1, 2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15};
  std::vector<uint8_t> data(texkit::CompressedSize(format, kSize, kSize));
  std::mt19937 rng(1234);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  const uint32_t block_bytes = texkit::BlockBytes(format);
  for (size_t i = 0; i < data.size() / block_bytes; ++i) {
    uint8_t& first = data[i * block_bytes];
    if (format == Format::BC7) first = static_cast<uint8_t>((first << (i % 8 + 1)) | (1 << (i % 8)));
    if (format == Format::BC6H_UF16 || format == Format::BC6H_SF16) {
      const uint8_t mode = kBc6Modes[i % 14];
      first = static_cast<uint8_t>(mode < 2 ? ((first & ~3) | mode) : ((first & ~31) | mode));
    }
  }
  return data;
}

int64_t OutputBytes(Format format) {
  return int64_t{kSize} * kSize * texkit::TexelBytes(texkit::NativeLayout(format));
}

void TexKit(benchmark::State& state, Format format) {
  const std::vector<uint8_t> data = RandomSurface(format);
  const uint32_t texel = texkit::TexelBytes(texkit::NativeLayout(format));
  std::vector<uint8_t> out(static_cast<size_t>(OutputBytes(format)));
  for (auto _ : state) {
    if (!texkit::DecodeSurface(format, data.data(), data.size(), kSize, kSize, out.data(), kSize * texel))
      state.SkipWithError("DecodeSurface failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * OutputBytes(format));
}

void Llvmpipe(benchmark::State& state, Format format, GLenum internal_format, GLenum read_type) {
  setenv("LP_NUM_THREADS", "1", 0);  // one core, as the decoders are measured
  SoftwareGl* gl = SoftwareGl::Get();
  if (!gl) {
    state.SkipWithError(SoftwareGl::Error().c_str());
    return;
  }
  const std::vector<uint8_t> data = RandomSurface(format);
  std::vector<uint8_t> out(static_cast<size_t>(OutputBytes(format)));
  for (auto _ : state) {
    if (!gl->DecodeCompressed(internal_format, data.data(), data.size(), kSize, kSize, GL_RGBA, read_type, out.data()))
      state.SkipWithError("GL error");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * OutputBytes(format));
}

#if TEXKIT_BENCH_SQUISH
void Squish(benchmark::State& state, Format format, int flags) {
  const std::vector<uint8_t> data = RandomSurface(format);
  const uint32_t block_bytes = texkit::BlockBytes(format), pitch = kSize * 4;
  std::vector<uint8_t> out(static_cast<size_t>(OutputBytes(format)));
  for (auto _ : state) {
    // Block by block on this thread (DecompressImage would spread over OpenMP threads).
    const uint8_t* block = data.data();
    uint8_t texels[64];
    for (uint32_t y = 0; y < kSize; y += 4) {
      for (uint32_t x = 0; x < kSize; x += 4, block += block_bytes) {
        squish::Decompress(texels, block, flags);
        for (int row = 0; row < 4; ++row) std::memcpy(&out[(y + row) * pitch + x * 4], texels + 16 * row, 16);
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * OutputBytes(format));
}
BENCHMARK_CAPTURE(Squish, BC1, Format::BC1_RGBA, squish::kDxt1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Squish, BC2, Format::BC2, squish::kDxt3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Squish, BC3, Format::BC3, squish::kDxt5)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_CAPTURE(TexKit, BC1, Format::BC1_RGBA)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TexKit, BC2, Format::BC2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TexKit, BC3, Format::BC3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TexKit, BC4, Format::BC4_UNORM)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TexKit, BC5, Format::BC5_UNORM)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TexKit, BC6H, Format::BC6H_UF16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TexKit, BC6H_Signed, Format::BC6H_SF16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TexKit, BC7, Format::BC7)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TexKit, ETC2_RGB, Format::ETC2_RGB8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TexKit, ETC2_RGBA, Format::ETC2_RGBA8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TexKit, EAC_RG11, Format::EAC_RG11_UNORM)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(Llvmpipe, BC1, Format::BC1_RGBA, 0x83F1, GL_UNSIGNED_BYTE)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Llvmpipe, BC3, Format::BC3, 0x83F3, GL_UNSIGNED_BYTE)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Llvmpipe, BC6H, Format::BC6H_UF16, 0x8E8F, GL_HALF_FLOAT)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Llvmpipe, BC7, Format::BC7, 0x8E8C, GL_UNSIGNED_BYTE)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Llvmpipe, ETC2_RGB, Format::ETC2_RGB8, 0x9274, GL_UNSIGNED_BYTE)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
