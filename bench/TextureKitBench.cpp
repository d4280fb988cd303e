// Block decoding on one core, 1024 x 1024 surfaces through DecodeSurface.
//
// BC6H and BC7 run against today's decoder, kept as the baseline (bench/baseline/: the same source
// built at the benchmarks' release flags, "today", and at TextureKit's flags, "today_flags"), on
// seeded random blocks of every mode and on encoder-like data: a synthetic image encoded by the
// small encoders below, which choose per block between the modes real encoders mostly emit (BC7:
// 6 and 1, 4 where there is alpha; BC6H: three one-region and three two-region modes). BC6H
// runs twice, into half floats and into floats. Baseline and subject are interleaved at random
// over repetitions (the defaults of this program), and a table of speed-ups (today's CPU time over
// the subject's, from the minimum and from the median of the repetitions) closes the run.
//
// The other formats report time per texel; llvmpipe (upload with glCompressedTexImage2D, read
// back with glGetTexImage, LP_NUM_THREADS=1, wall-clock time) and, for BC1-BC3, libsquish's
// per-block decompressor decode the same random data as outside references.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "TextureKit/BlockDecode.h"
#include "TextureKit/BlockDecoders.h"
#include "baseline/BptcBaseline.h"
#include "support/SoftwareGl.h"
#if TEXKIT_BENCH_SQUISH
#include <squish.h>
#endif

namespace {

using texkit::Format;
using texkit::Layout;

constexpr uint32_t kSize = 1024;
constexpr int64_t kTexels = int64_t{kSize} * kSize;
constexpr int kBlocks = (kSize / 4) * (kSize / 4);

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Sets `count` bits at bit `at` of a little-endian block.
void PutBits(uint8_t* block, int at, int count, uint32_t value) {
  for (int i = 0; i < count; ++i, ++at) {
    const auto bit = static_cast<uint8_t>(1 << (at % 8));
    block[at / 8] = static_cast<uint8_t>(((value >> i) & 1) ? block[at / 8] | bit : block[at / 8] & ~bit);
  }
}

// Writes fields one after another from bit 0.
struct BitWriter {
  uint8_t* block;
  int at = 0;
  void Put(uint32_t value, int count) {
    PutBits(block, at, count, value);
    at += count;
  }
};

constexpr uint8_t kBc6ModeBits[14] = {0, 1, 2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15};

// Seeded random blocks; BC6H and BC7 blocks take a random mode each.
std::vector<uint8_t> RandomSurface(Format format) {
  std::vector<uint8_t> data(texkit::CompressedSize(format, kSize, kSize));
  std::mt19937 rng(1234);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  const uint32_t block_bytes = texkit::BlockBytes(format);
  for (size_t i = 0; i < data.size() / block_bytes; ++i) {
    uint8_t& first = data[i * block_bytes];
    const uint32_t pick = rng();
    if (format == Format::BC7) {
      const int mode = static_cast<int>(pick % 8);
      first = static_cast<uint8_t>((first << (mode + 1)) | (1 << mode));
    }
    if (format == Format::BC6H_UF16 || format == Format::BC6H_SF16) {
      const uint8_t mode = kBc6ModeBits[pick % 14];
      first = static_cast<uint8_t>(mode < 2 ? ((first & ~3) | mode) : ((first & ~31) | mode));
    }
  }
  return data;
}

// ------------------------------------------------------------------------------------------------
// Encoder-like data

// A 1024 x 1024 RGBA8 picture with what textures hold: smooth gradients, noise, hard edges of
// shapes, and (with alpha) cut-outs and soft fades.
std::vector<uint8_t> SyntheticImage(bool alpha) {
  std::vector<uint8_t> image(size_t{kSize} * kSize * 4);
  std::mt19937 rng(77);
  struct Disc {
    float x, y, r;
    int rgb[3];
  };
  std::vector<Disc> discs(60);
  for (Disc& d : discs) {
    d = {float(rng() % kSize), float(rng() % kSize), float(10 + rng() % 120), {int(rng() % 256), int(rng() % 256), int(rng() % 256)}};
  }
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      float c[3] = {40 + 150 * float(x) / kSize, 90 + 100 * std::sin(float(y) * 0.01f), 200 - 120 * float(x + y) / (2 * kSize)};
      for (const Disc& d : discs) {
        if ((x - d.x) * (x - d.x) + (y - d.y) * (y - d.y) < d.r * d.r)
          for (int k = 0; k < 3; ++k) c[k] = 0.3f * c[k] + 0.7f * float(d.rgb[k]);
      }
      uint8_t* p = &image[(size_t{y} * kSize + x) * 4];
      const int noise = static_cast<int>(rng() % 9) - 4;
      for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(Clamp(static_cast<int>(c[k]) + noise, 0, 255));
      int a = 255;
      if (alpha) {
        a = ((x / 128 + y / 128) & 1) ? 255 : Clamp(static_cast<int>(255 * float(y % 128) / 127), 0, 255);
        if ((x / 64) % 5 == 0 && (y / 64) % 3 == 0) a = 0;
      }
      p[3] = static_cast<uint8_t>(a);
    }
  }
  return image;
}

constexpr int kWeights2[4] = {0, 21, 43, 64};
constexpr int kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr int kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
const int* Weights(int bits) { return bits == 2 ? kWeights2 : (bits == 3 ? kWeights3 : kWeights4); }
int Interpolate(int a, int b, int weight) { return ((64 - weight) * a + weight * b + 32) >> 6; }

// Subset of each texel for the two-subset partitions the encoders try (0 to 15, whose second
// anchor is texel 15), read off the decoder: a BC7 mode 1 block with black and white subsets.
struct Partitions {
  uint8_t subset[16][16];
};
const Partitions& TwoSubsets() {
  static const Partitions partitions = [] {
    Partitions p{};
    for (int partition = 0; partition < 16; ++partition) {
      uint8_t block[16] = {};
      BitWriter w{block};
      w.Put(2, 2);
      w.Put(partition, 6);
      for (int c = 0; c < 3; ++c) w.Put(0, 12), w.Put(0xFFF, 12);
      uint8_t texels[64];
      texkit::DecodeBlock(Format::BC7, block, texels);
      for (int i = 0; i < 16; ++i) p.subset[partition][i] = texels[4 * i] > 128;
    }
    return p;
  }();
  return partitions;
}

// Endpoints of the texels of one subset: the corners of their bounding box, with a channel's ends
// swapped when it falls as the widest channel rises.
void BoxEndpoints(const int (*texels)[4], const uint8_t* subset, int which, int channels, int e0[4], int e1[4]) {
  int lo[4], hi[4], n = 0;
  double mean[4] = {};
  for (int c = 0; c < channels; ++c) lo[c] = 1 << 30, hi[c] = -(1 << 30);
  for (int i = 0; i < 16; ++i) {
    if (subset[i] != which) continue;
    ++n;
    for (int c = 0; c < channels; ++c) {
      lo[c] = std::min(lo[c], texels[i][c]), hi[c] = std::max(hi[c], texels[i][c]);
      mean[c] += texels[i][c];
    }
  }
  int widest = 0;
  for (int c = 0; c < channels; ++c) {
    mean[c] /= n;
    if (hi[c] - lo[c] > hi[widest] - lo[widest]) widest = c;
  }
  for (int c = 0; c < channels; ++c) {
    double covariance = 0;
    for (int i = 0; i < 16; ++i)
      if (subset[i] == which) covariance += (texels[i][c] - mean[c]) * (texels[i][widest] - mean[widest]);
    e0[c] = covariance < 0 ? hi[c] : lo[c];
    e1[c] = covariance < 0 ? lo[c] : hi[c];
  }
}

// Index of each texel of a subset: its projection onto the endpoints' line.
void ProjectIndices(const int (*texels)[4], const uint8_t* subset, int which, int channels, const int* e0, const int* e1,
                    int index_bits, int channel_offset, uint8_t* index) {
  double length = 0;
  for (int c = 0; c < channels; ++c) length += double(e1[c] - e0[c]) * (e1[c] - e0[c]);
  const int top = (1 << index_bits) - 1;
  for (int i = 0; i < 16; ++i) {
    if (subset[i] != which) continue;
    double dot = 0;
    for (int c = 0; c < channels; ++c) dot += double(texels[i][c + channel_offset] - e0[c]) * (e1[c] - e0[c]);
    index[i] = static_cast<uint8_t>(length > 0 ? Clamp(static_cast<int>(std::lround(dot / length * top)), 0, top) : 0);
  }
}

// BC7: the nearest stored value of an 8-bit target for `bits` stored bits and a p-bit (-1: none).
int Bc7Quantize(int v, int bits, int pbit) {
  const int total = bits + (pbit >= 0);
  int best = 0, best_error = 1 << 30;
  for (int q = 0; q < (1 << bits); ++q) {
    const int x = pbit >= 0 ? (q << 1) | pbit : q;
    const int r = (x << (8 - total)) | (x >> (2 * total - 8));
    if (std::abs(r - v) < best_error) best_error = std::abs(r - v), best = q;
  }
  return best;
}
int Bc7Expand(int q, int bits, int pbit) {
  const int total = bits + (pbit >= 0);
  const int x = pbit >= 0 ? (q << 1) | pbit : q;
  return (x << (8 - total)) | (x >> (2 * total - 8));
}

// One subset of a BC7 mode: stored endpoints, their p-bits and the texels' indices.
struct Bc7Subset {
  int q[2][4] = {};
  int p[2] = {-1, -1};
  int error = 0;
};

// Fits one subset (channels [first, first + count)) for `bits`-bit endpoints with per-endpoint
// (pbits 2), shared (1) or no (0) p-bits and `index_bits` indices; fills `index` for its texels.
Bc7Subset FitBc7(const int (*texels)[4], const uint8_t* subset, int which, int first, int count, int bits, int pbits,
                 int index_bits, uint8_t* index) {
  int source[16][4];
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < count; ++c) source[i][c] = texels[i][first + c];
  int e[2][4];
  BoxEndpoints(source, subset, which, count, e[0], e[1]);
  Bc7Subset best;
  best.error = 1 << 30;
  for (int pattern = 0; pattern < (pbits == 2 ? 4 : (pbits == 1 ? 2 : 1)); ++pattern) {
    Bc7Subset fit;
    fit.p[0] = pbits == 0 ? -1 : pattern & 1;
    fit.p[1] = pbits == 0 ? -1 : (pbits == 2 ? pattern >> 1 : pattern & 1);
    int r[2][4];
    for (int k = 0; k < 2; ++k)
      for (int c = 0; c < count; ++c) r[k][c] = Bc7Expand(fit.q[k][c] = Bc7Quantize(e[k][c], bits, fit.p[k]), bits, fit.p[k]);
    uint8_t trial[16];
    ProjectIndices(source, subset, which, count, r[0], r[1], index_bits, 0, trial);
    const int* w = Weights(index_bits);
    for (int i = 0; i < 16; ++i)
      if (subset[i] == which)
        for (int c = 0; c < count; ++c) {
          const int d = Interpolate(r[0][c], r[1][c], w[trial[i]]) - source[i][c];
          fit.error += d * d;
        }
    if (fit.error < best.error) {
      best = fit;
      for (int i = 0; i < 16; ++i)
        if (subset[i] == which) index[i] = trial[i];
    }
  }
  return best;
}

// Swaps a subset's endpoints (and indices) when its anchor texel's index has the top bit set.
void FixAnchor(Bc7Subset& s, const uint8_t* subset, int which, int anchor, int index_bits, uint8_t* index) {
  const int top = (1 << index_bits) - 1;
  if (index[anchor] <= top / 2) return;
  std::swap(s.q[0], s.q[1]);
  std::swap(s.p[0], s.p[1]);
  for (int i = 0; i < 16; ++i)
    if (subset[i] == which) index[i] = static_cast<uint8_t>(top - index[i]);
}

void PutIndices(BitWriter& w, const uint8_t* index, int bits, int anchor1) {
  for (int i = 0; i < 16; ++i) w.Put(index[i], bits - (i == 0 || i == anchor1));
}

// The best of modes 6 and 1 (and 4 where the block is not opaque) for one block.
void EncodeBc7Block(const int (*texels)[4], uint8_t* block) {
  static const uint8_t kOne[16] = {};
  bool opaque = true;
  for (int i = 0; i < 16; ++i) opaque = opaque && texels[i][3] == 255;
  std::memset(block, 0, 16);
  BitWriter w{block};

  uint8_t index6[16];
  Bc7Subset m6 = FitBc7(texels, kOne, 0, 0, 4, 7, 2, 4, index6);
  int best = m6.error, best_mode = 6, best_partition = 0;
  Bc7Subset m1[2];
  uint8_t index1[16];
  if (opaque) {
    for (int partition = 0; partition < 16; ++partition) {
      const uint8_t* subset = TwoSubsets().subset[partition];
      uint8_t trial[16];
      Bc7Subset s[2] = {FitBc7(texels, subset, 0, 0, 3, 6, 1, 3, trial), FitBc7(texels, subset, 1, 0, 3, 6, 1, 3, trial)};
      if (s[0].error + s[1].error < best) {
        best = s[0].error + s[1].error, best_mode = 1, best_partition = partition;
        m1[0] = s[0], m1[1] = s[1];
        std::memcpy(index1, trial, 16);
      }
    }
  }
  uint8_t colour4[16], alpha4[16];
  Bc7Subset c4, a4;
  if (!opaque) {
    c4 = FitBc7(texels, kOne, 0, 0, 3, 5, 0, 2, colour4);
    a4 = FitBc7(texels, kOne, 0, 3, 1, 6, 0, 3, alpha4);
    if (c4.error + a4.error < best) best_mode = 4;
  }
  if (best_mode == 6) {
    FixAnchor(m6, kOne, 0, 0, 4, index6);
    w.Put(1 << 6, 7);
    for (int c = 0; c < 4; ++c) w.Put(m6.q[0][c], 7), w.Put(m6.q[1][c], 7);
    w.Put(m6.p[0], 1), w.Put(m6.p[1], 1);
    PutIndices(w, index6, 4, 0);
  } else if (best_mode == 1) {
    const uint8_t* subset = TwoSubsets().subset[best_partition];
    FixAnchor(m1[0], subset, 0, 0, 3, index1);
    FixAnchor(m1[1], subset, 1, 15, 3, index1);
    w.Put(2, 2);
    w.Put(best_partition, 6);
    for (int c = 0; c < 3; ++c)
      for (int s = 0; s < 2; ++s) w.Put(m1[s].q[0][c], 6), w.Put(m1[s].q[1][c], 6);
    w.Put(m1[0].p[0], 1), w.Put(m1[1].p[0], 1);
    PutIndices(w, index1, 3, 15);
  } else {
    FixAnchor(c4, kOne, 0, 0, 2, colour4);
    FixAnchor(a4, kOne, 0, 0, 3, alpha4);
    w.Put(1 << 4, 5);
    w.Put(0, 3);  // no rotation; colour takes the two-bit indices
    for (int c = 0; c < 3; ++c) w.Put(c4.q[0][c], 5), w.Put(c4.q[1][c], 5);
    w.Put(a4.q[0][0], 6), w.Put(a4.q[1][0], 6);
    PutIndices(w, colour4, 2, 0);
    PutIndices(w, alpha4, 3, 0);
  }
}

// The RGBA8 texels of block b of the synthetic picture.
void BlockTexels(const std::vector<uint8_t>& image, int b, int texels[16][4]) {
  const uint32_t bx = b % (kSize / 4), by = b / (kSize / 4);
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 4; ++c) texels[i][c] = image[((size_t{by} * 4 + i / 4) * kSize + bx * 4 + i % 4) * 4 + c];
}

std::vector<uint8_t> EncodeBc7(bool alpha) {
  const std::vector<uint8_t> image = SyntheticImage(alpha);
  std::vector<uint8_t> data(size_t{kBlocks} * 16);
  for (int b = 0; b < kBlocks; ++b) {
    int texels[16][4];
    BlockTexels(image, b, texels);
    EncodeBc7Block(texels, &data[static_cast<size_t>(b) * 16]);
  }
  return data;
}

// BC6H modes the encoder tries: where each stored bit goes (as in the format's tables), and the
// sizes of endpoints and deltas.
struct Bc6Mode {
  int number, regions, endpoint_bits, delta_bits;
  bool transformed;
  const char* layout;
};
const Bc6Mode kBc6EncoderModes[] = {
    {10, 1, 10, 10, false, "rw0-9 gw0-9 bw0-9 rx0-9 gx0-9 bx0-9"},
    {11, 1, 11, 9, true, "rw0-9 gw0-9 bw0-9 rx0-8 rw10 gx0-8 gw10 bx0-8 bw10"},
    {12, 1, 12, 8, true, "rw0-9 gw0-9 bw0-9 rx0-7 rw11-10 gx0-7 gw11-10 bx0-7 bw11-10"},
    {0, 2, 10, 5, true,
     "gy4 by4 bz4 rw0-9 gw0-9 bw0-9 rx0-4 gz4 gy0-3 gx0-4 bz0 gz0-3 bx0-4 bz1 by0-3 ry0-4 bz2 rz0-4 bz3 d0-4"},
    {1, 2, 7, 6, true,
     "gy5 gz4 gz5 rw0-6 bz0 bz1 by4 gw0-6 by5 bz2 gy4 bw0-6 bz3 bz5 bz4 rx0-5 gy0-3 gx0-5 gz0-3 bx0-5 by0-3 ry0-5 "
     "rz0-5 d0-4"},
    {9, 2, 6, 6, false,
     "rw0-5 gz4 bz0 bz1 by4 gw0-5 gy5 by5 bz2 gy4 bw0-5 gz5 bz3 bz5 bz4 rx0-5 gy0-3 gx0-5 gz0-3 bx0-5 by0-3 ry0-5 "
     "rz0-5 d0-4"},
};

// Writes stored fields (endpoint e, channel c at fields[3 e + c], the partition at fields[12]).
void WriteBc6Fields(BitWriter& w, const char* layout, const uint32_t fields[13]) {
  for (const char* p = layout; *p;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    int field = 12;
    if (*p == 'd') {
      ++p;
    } else {
      const int channel = p[0] == 'r' ? 0 : (p[0] == 'g' ? 1 : 2);
      const int endpoint = p[1] == 'w' ? 0 : (p[1] == 'x' ? 1 : (p[1] == 'y' ? 2 : 3));
      field = 3 * endpoint + channel;
      p += 2;
    }
    int first = 0, last;
    while (*p >= '0' && *p <= '9') first = first * 10 + (*p++ - '0');
    last = first;
    if (*p == '-') {
      ++p;
      last = 0;
      while (*p >= '0' && *p <= '9') last = last * 10 + (*p++ - '0');
    }
    for (int bit = first;; bit += last >= first ? 1 : -1) {
      w.Put((fields[field] >> bit) & 1, 1);
      if (bit == last) break;
    }
  }
}

// A float's half-float bits (rounded toward zero) as a signed integer that orders like the value.
int HalfOrder(float f) {
  uint32_t x;
  std::memcpy(&x, &f, 4);
  const int exponent = static_cast<int>((x >> 23) & 255) - 127 + 15;
  const uint32_t mantissa = (x & 0x7FFFFF) | 0x800000;
  int magnitude = 0;
  if (exponent > 0)
    magnitude = std::min((exponent << 10) | static_cast<int>((mantissa >> 13) & 0x3FF), 0x7BFF);
  else if (exponent > -11)
    magnitude = static_cast<int>(mantissa >> (14 - exponent));
  return (x >> 31) ? -magnitude : magnitude;
}

// BC6H: the stored endpoint for a half value (as HalfOrder), and what it decodes to.
int Bc6Quantize(int h, int bits, bool is_signed) {
  if (!is_signed) return Clamp(static_cast<int>((int64_t{h} * 64 / 31 << bits) >> 16), 0, (1 << bits) - 1);
  const int magnitude = Clamp(static_cast<int>((int64_t{std::abs(h)} * 32 / 31 << (bits - 1)) >> 15), 0, (1 << (bits - 1)) - 1);
  return h < 0 ? -magnitude : magnitude;
}
int Bc6Unquantize(int q, int bits, bool is_signed) {
  if (!is_signed) return q == 0 ? 0 : (q == (1 << bits) - 1 ? 0xFFFF : ((q << 16) + 0x8000) >> bits);
  const int m = std::abs(q);
  const int u = m == 0 ? 0 : (m >= (1 << (bits - 1)) - 1 ? 0x7FFF : ((m << 15) + 0x4000) >> (bits - 1));
  return q < 0 ? -u : u;
}
int Bc6Finish(int v, bool is_signed) { return is_signed ? (v < 0 ? -((-v * 31) >> 5) : (v * 31) >> 5) : (v * 31) >> 6; }

// Encodes one block in `mode` and partition (two regions); returns the squared error, or -1 when
// the deltas do not fit the mode.
int64_t EncodeBc6Mode(const int (*texels)[4], const Bc6Mode& mode, int partition, bool is_signed, uint8_t* block) {
  static const uint8_t kOne[16] = {};
  const uint8_t* subset = mode.regions == 2 ? TwoSubsets().subset[partition] : kOne;
  const int eb = mode.endpoint_bits;
  int q[2][2][3];  // region, endpoint, channel
  uint8_t index[16] = {};
  int64_t error = 0;
  const int index_bits = mode.regions == 2 ? 3 : 4;
  const int* weights = Weights(index_bits);
  for (int r = 0; r < mode.regions; ++r) {
    int e[2][4];
    BoxEndpoints(texels, subset, r, 3, e[0], e[1]);
    int rec[2][4];
    for (int k = 0; k < 2; ++k)
      for (int c = 0; c < 3; ++c) {
        q[r][k][c] = Bc6Quantize(e[k][c], eb, is_signed);
        rec[k][c] = Bc6Finish(Bc6Unquantize(q[r][k][c], eb, is_signed), is_signed);
      }
    ProjectIndices(texels, subset, r, 3, rec[0], rec[1], index_bits, 0, index);
    const int top = (1 << index_bits) - 1, anchor = r == 0 ? 0 : 15;
    if (index[anchor] > top / 2) {
      std::swap(q[r][0], q[r][1]);
      for (int i = 0; i < 16; ++i)
        if (subset[i] == r) index[i] = static_cast<uint8_t>(top - index[i]);
    }
    for (int i = 0; i < 16; ++i) {
      if (subset[i] != r) continue;
      for (int c = 0; c < 3; ++c) {
        const int a = Bc6Unquantize(q[r][0][c], eb, is_signed), b = Bc6Unquantize(q[r][1][c], eb, is_signed);
        const int64_t d = Bc6Finish(Interpolate(a, b, weights[index[i]]), is_signed) - texels[i][c];
        error += d * d;
      }
    }
  }
  uint32_t fields[13] = {};
  const uint32_t endpoint_mask = (1u << eb) - 1, delta_mask = (1u << mode.delta_bits) - 1;
  for (int e = 0; e < 2 * mode.regions; ++e) {
    for (int c = 0; c < 3; ++c) {
      const int value = q[e / 2][e % 2][c];
      if (e == 0 || !mode.transformed) {
        fields[3 * e + c] = static_cast<uint32_t>(value) & endpoint_mask;
        continue;
      }
      const int delta = value - q[0][0][c];
      if (delta < -(1 << (mode.delta_bits - 1)) || delta >= (1 << (mode.delta_bits - 1))) return -1;
      fields[3 * e + c] = static_cast<uint32_t>(delta) & delta_mask;
    }
  }
  fields[12] = static_cast<uint32_t>(partition);
  std::memset(block, 0, 16);
  BitWriter w{block};
  const uint8_t mode_bits = kBc6ModeBits[mode.number];
  w.Put(mode_bits, mode.number < 2 ? 2 : 5);
  WriteBc6Fields(w, mode.layout, fields);
  PutIndices(w, index, index_bits, mode.regions == 2 ? 15 : 0);
  return error;
}

// A bright HDR version of the synthetic picture (values up to about 40, negative ones too when
// signed), encoded with the best fitting mode and partition per block.
std::vector<uint8_t> EncodeBc6(bool is_signed) {
  const std::vector<uint8_t> image = SyntheticImage(false);
  std::vector<uint8_t> data(size_t{kBlocks} * 16);
  for (int b = 0; b < kBlocks; ++b) {
    int texels[16][4];
    BlockTexels(image, b, texels);
    for (int i = 0; i < 16; ++i) {
      for (int c = 0; c < 3; ++c) {
        float f = std::pow(float(texels[i][c]) / 255.0f, 2.2f) * 40.0f;
        if (is_signed) f -= 4.0f;
        texels[i][c] = HalfOrder(f);
      }
      texels[i][3] = 0;
    }
    uint8_t* out = &data[static_cast<size_t>(b) * 16];
    int64_t best = -1;
    uint8_t trial[16];
    for (const Bc6Mode& mode : kBc6EncoderModes) {
      for (int partition = 0; partition < (mode.regions == 2 ? 16 : 1); ++partition) {
        const int64_t error = EncodeBc6Mode(texels, mode, partition, is_signed, trial);
        if (error >= 0 && (best < 0 || error < best)) best = error, std::memcpy(out, trial, 16);
      }
    }
  }
  return data;
}

// ------------------------------------------------------------------------------------------------
// Data sets, built once per run

enum class Data { Random, Encoded, EncodedAlpha };

const std::vector<uint8_t>& Surface(Format format, Data data) {
  static std::map<std::pair<Format, Data>, std::vector<uint8_t>> cache;
  auto& entry = cache[{format, data}];
  if (entry.empty()) {
    if (data == Data::Random)
      entry = RandomSurface(format);
    else if (format == Format::BC7)
      entry = EncodeBc7(data == Data::EncodedAlpha);
    else
      entry = EncodeBc6(format == Format::BC6H_SF16);
  }
  return entry;
}

void Decode(benchmark::State& state, Format format, Data data_kind) {
  const std::vector<uint8_t>& data = Surface(format, data_kind);
  const uint32_t texel = texkit::TexelBytes(texkit::NativeLayout(format));
  std::vector<uint8_t> out(static_cast<size_t>(kTexels * texel));
  for (auto _ : state) {
    if (!texkit::DecodeSurface(format, data.data(), data.size(), kSize, kSize, out.data(), kSize * texel))
      state.SkipWithError("DecodeSurface failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTexels);
}

// Who decodes a BC6H / BC7 surface in the comparison.
enum class Decoder { Today, TodayFlags, TexKit, TexKitPortable };

bptc_baseline::Kind KindOf(Format format) {
  return format == Format::BC7 ? bptc_baseline::Kind::BC7
                               : (format == Format::BC6H_SF16 ? bptc_baseline::Kind::BC6H_SF16 : bptc_baseline::Kind::BC6H_UF16);
}

void DecodeBptc(const std::vector<uint8_t>& data, Format format, Decoder decoder, bool floats, uint8_t* out) {
  const uint32_t texel = floats ? 16 : texkit::TexelBytes(texkit::NativeLayout(format));
  switch (decoder) {
    case Decoder::Today:
      bptc_today::DecodeSurface(KindOf(format), data.data(), kSize, kSize, out, kSize * texel, floats);
      break;
    case Decoder::TodayFlags:
      bptc_today_flags::DecodeSurface(KindOf(format), data.data(), kSize, kSize, out, kSize * texel, floats);
      break;
    case Decoder::TexKit:
    case Decoder::TexKitPortable:
      texkit::DecodeSurface(format, data.data(), data.size(), kSize, kSize, out, kSize * texel,
                            floats ? Layout::RGBA32F : Layout::Native);
      break;
  }
}

void Bptc(benchmark::State& state, Format format, Data data_kind, bool floats, Decoder decoder) {
  const std::vector<uint8_t>& data = Surface(format, data_kind);
  const size_t bytes = static_cast<size_t>(kTexels) * (floats ? 16 : texkit::TexelBytes(texkit::NativeLayout(format)));
  std::vector<uint8_t> out(bytes), expected(bytes);
  const bool portable = decoder == Decoder::TexKitPortable;
  if (portable && texkit::detail::UseSimd(false)) {
    state.SkipWithError("the SIMD paths cannot be turned off");
    return;
  }
  // Every subject decodes exactly what today's decoder does.
  DecodeBptc(data, format, Decoder::Today, floats, expected.data());
  DecodeBptc(data, format, decoder, floats, out.data());
  if (out != expected) state.SkipWithError("output differs from today's decoder");
  for (auto _ : state) {
    DecodeBptc(data, format, decoder, floats, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  if (portable) texkit::detail::UseSimd(true);
  state.SetItemsProcessed(state.iterations() * kTexels);
}

void Llvmpipe(benchmark::State& state, Format format, GLenum internal_format, GLenum read_type) {
  setenv("LP_NUM_THREADS", "1", 0);  // one core, as the decoders are measured
  SoftwareGl* gl = SoftwareGl::Get();
  if (!gl) {
    state.SkipWithError(SoftwareGl::Error().c_str());
    return;
  }
  const std::vector<uint8_t>& data = Surface(format, Data::Random);
  std::vector<uint8_t> out(static_cast<size_t>(kTexels * texkit::TexelBytes(texkit::NativeLayout(format))));
  for (auto _ : state) {
    if (!gl->DecodeCompressed(internal_format, data.data(), data.size(), kSize, kSize, GL_RGBA, read_type, out.data()))
      state.SkipWithError("GL error");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kTexels);
}

#if TEXKIT_BENCH_SQUISH
void Squish(benchmark::State& state, Format format, int flags) {
  const std::vector<uint8_t>& data = Surface(format, Data::Random);
  const uint32_t block_bytes = texkit::BlockBytes(format), pitch = kSize * 4;
  std::vector<uint8_t> out(static_cast<size_t>(kTexels * 4));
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
  state.SetItemsProcessed(state.iterations() * kTexels);
}
#endif

const char* const kDecoderNames[] = {"today", "today_flags", "texkit", "texkit_portable"};

void RegisterAll() {
  auto time = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); };
  struct Plain {
    const char* name;
    Format format;
  } const plain[] = {
      {"BC1", Format::BC1_RGBA},          {"BC2", Format::BC2},
      {"BC3", Format::BC3},               {"BC4", Format::BC4_UNORM},
      {"BC5", Format::BC5_UNORM},         {"ETC1", Format::ETC1_RGB8},
      {"ETC2_RGB", Format::ETC2_RGB8},    {"ETC2_RGBA", Format::ETC2_RGBA8},
      {"ETC2_RGB8A1", Format::ETC2_RGB8A1}, {"EAC_R11", Format::EAC_R11_UNORM},
      {"EAC_RG11", Format::EAC_RG11_UNORM},
  };
  for (const Plain& p : plain) time(benchmark::RegisterBenchmark((std::string("Decode/") + p.name).c_str(), Decode, p.format, Data::Random));

  struct Case {
    const char* name;
    Format format;
    Data data;
    bool floats;
  } const cases[] = {
      {"BC7/Encoded", Format::BC7, Data::Encoded, false},
      {"BC7/EncodedAlpha", Format::BC7, Data::EncodedAlpha, false},
      {"BC7/Random", Format::BC7, Data::Random, false},
      {"BC6H/Encoded/half", Format::BC6H_UF16, Data::Encoded, false},
      {"BC6H/Encoded/float", Format::BC6H_UF16, Data::Encoded, true},
      {"BC6H/Random/half", Format::BC6H_UF16, Data::Random, false},
      {"BC6H/Random/float", Format::BC6H_UF16, Data::Random, true},
      {"BC6H_Signed/Encoded/half", Format::BC6H_SF16, Data::Encoded, false},
      {"BC6H_Signed/Encoded/float", Format::BC6H_SF16, Data::Encoded, true},
      {"BC6H_Signed/Random/half", Format::BC6H_SF16, Data::Random, false},
      {"BC6H_Signed/Random/float", Format::BC6H_SF16, Data::Random, true},
  };
  for (const Case& c : cases)
    for (int d = 0; d < 4; ++d)
      time(benchmark::RegisterBenchmark((std::string("Bptc/") + c.name + "/" + kDecoderNames[d]).c_str(), Bptc, c.format,
                                        c.data, c.floats, static_cast<Decoder>(d)));

#if TEXKIT_BENCH_SQUISH
  time(benchmark::RegisterBenchmark("Squish/BC1", Squish, Format::BC1_RGBA, squish::kDxt1));
  time(benchmark::RegisterBenchmark("Squish/BC3", Squish, Format::BC3, squish::kDxt5));
#endif
  struct Gl {
    const char* name;
    Format format;
    GLenum internal_format, type;
  } const gl[] = {
      {"BC1", Format::BC1_RGBA, 0x83F1, GL_UNSIGNED_BYTE},
      {"BC3", Format::BC3, 0x83F3, GL_UNSIGNED_BYTE},
      {"BC6H", Format::BC6H_UF16, 0x8E8F, GL_HALF_FLOAT},
      {"BC7", Format::BC7, 0x8E8C, GL_UNSIGNED_BYTE},
      {"ETC2_RGB", Format::ETC2_RGB8, 0x9274, GL_UNSIGNED_BYTE},
  };
  for (const Gl& g : gl)
    time(benchmark::RegisterBenchmark((std::string("Llvmpipe/") + g.name).c_str(), Llvmpipe, g.format, g.internal_format, g.type)
             ->UseRealTime());
}

// The console report, then a table of the BC6H / BC7 speed-ups over today's decoder and the time
// per texel of every format.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  // Shows the aggregates of repeated runs (and errors) and keeps every repetition's time.
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate || run.error_occurred || run.repetitions <= 1) shown.push_back(run);
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const bool wall = run.run_name.str().rfind("Llvmpipe", 0) == 0;
      const double seconds = wall ? run.real_accumulated_time : run.cpu_accumulated_time;
      times_[run.run_name.str()].push_back(seconds / static_cast<double>(run.iterations));
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    auto stats = [](std::vector<double> v, double* min, double* median) {
      std::sort(v.begin(), v.end());
      *min = v.front();
      *median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    std::printf("\nSpeed-up over today's BC6H/BC7 decoder (its CPU time / the subject's; from the minima and the "
                "medians of interleaved repetitions)\n");
    std::printf("%-28s %-16s %5s %9s %9s %11s\n", "case", "subject", "reps", "min", "median", "ns/texel");
    for (const auto& [name, today] : times_) {
      const std::string suffix = "/today";
      if (name.size() < suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
      const std::string stem = name.substr(0, name.size() - suffix.size());
      double today_min, today_median;
      stats(today, &today_min, &today_median);
      for (const char* subject : {"today_flags", "texkit", "texkit_portable"}) {
        const auto it = times_.find(stem + "/" + subject);
        if (it == times_.end()) continue;
        double min, median;
        stats(it->second, &min, &median);
        std::printf("%-28s %-16s %5zu %8.2fx %8.2fx %11.2f\n", stem.substr(5).c_str(), subject,
                    std::min(today.size(), it->second.size()), today_min / min, today_median / median,
                    median * 1e9 / kTexels);
      }
    }
    std::printf("\nTime per texel (median of the repetitions)\n");
    for (const auto& [name, seconds] : times_) {
      if (name.rfind("Bptc/", 0) == 0) continue;
      double min, median;
      stats(seconds, &min, &median);
      std::printf("%-28s %8.2f ns  (%zu reps)\n", name.c_str(), median * 1e9 / kTexels, seconds.size());
    }
  }

 private:
  std::map<std::string, std::vector<double>> times_;
};

}  // namespace

// Interleaved repetitions of 0.2 s or more unless the command line says otherwise.
int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  auto given = [&](const char* flag) {
    for (int i = 1; i < argc; ++i)
      if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) return true;
    return false;
  };
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  static char repetitions[] = "--benchmark_repetitions=10";
  static char min_time[] = "--benchmark_min_time=0.2";
  if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleave);
  if (!given("--benchmark_repetitions")) args.push_back(repetitions);
  if (!given("--benchmark_min_time")) args.push_back(min_time);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  RegisterAll();
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
