// BC1 to BC5 encoders. Every candidate is scored against the palette the decoder builds (8-bit
// interpolation a + ((b - a) * w >> 8), the three-colour midpoint rounded up), so the error an
// encoder minimises is the error of what the GPU shows.
//
// Colour blocks: endpoints from the principal axis of the block's colours, then rounds of
// least-squares refitting to the chosen indices; blocks still far off also try the best split of
// their texels into four runs along the axis; at the default and high levels a local search
// moves each endpoint channel a step at a time. A block of one colour takes the endpoint pairs
// whose interpolated colour comes closest to it. Channel blocks (BC4, BC5, BC3 alpha) search
// endpoint pairs around the block's range, in both the eight-value and the six-value forms.
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>

#include "TextureKit/BlockEncoders.h"

namespace texkit::detail {
namespace {

inline int Expand5(int v) { return (v << 3) | (v >> 2); }
inline int Expand6(int v) { return (v << 2) | (v >> 4); }
inline int Lerp8(int a, int b, int weight) { return a + (((b - a) * weight) >> 8); }
inline int Square(int v) { return v * v; }

// Nearest 5- and 6-bit levels of each 8-bit value, and for one colour the endpoint pairs whose
// palette entry comes closest: entry 2 and 3 of four colours, the three-colour midpoint.
struct S3tcTables {
  uint8_t q5[256], q6[256];
  uint8_t single[3][2][256][2];  // [kind][6-bit?][value] -> levels of c0, c1
};

S3tcTables MakeS3tcTables() {
  S3tcTables t{};
  for (int bits6 = 0; bits6 < 2; ++bits6) {
    const int levels = bits6 ? 64 : 32;
    auto expand = [&](int q) { return bits6 ? Expand6(q) : Expand5(q); };
    for (int v = 0; v < 256; ++v) {
      int best = INT_MAX;
      for (int q = 0; q < levels; ++q) {
        const int e = std::abs(expand(q) - v);
        if (e < best) best = e, (bits6 ? t.q6 : t.q5)[v] = static_cast<uint8_t>(q);
      }
    }
    auto entries = [&](int a, int b, int* values) {
      const int ea = expand(a), eb = expand(b);
      values[0] = Lerp8(ea, eb, 85), values[1] = Lerp8(ea, eb, 170), values[2] = (ea + eb + 1) / 2;
    };
    // A pair whose entry lies farther from a value than the nearest entry any pair reaches cannot win it
    // (the squared distance outweighs the tie-break), so each pair tries only the values that near it.
    bool reached[3][256] = {};
    for (int a = 0; a < levels; ++a)
      for (int b = 0; b < levels; ++b) {
        int values[3];
        entries(a, b, values);
        for (int kind = 0; kind < 3; ++kind) reached[kind][values[kind]] = true;
      }
    int reach[3] = {};
    for (int kind = 0; kind < 3; ++kind)
      for (int v = 0; v < 256; ++v) {
        int d = 0;
        while (!(v - d >= 0 && reached[kind][v - d]) && !(v + d < 256 && reached[kind][v + d])) ++d;
        reach[kind] = std::max(reach[kind], d);
      }
    int best[3][256];
    for (auto& kind : best) std::fill(std::begin(kind), std::end(kind), INT_MAX);
    for (int a = 0; a < levels; ++a) {
      for (int b = 0; b < levels; ++b) {
        const int ea = expand(a), eb = expand(b);
        int values[3];
        entries(a, b, values);
        for (int kind = 0; kind < 3; ++kind) {
          const int from = std::max(0, values[kind] - reach[kind]), to = std::min(255, values[kind] + reach[kind]);
          for (int v = from; v <= to; ++v) {
            // Ties go to the closer endpoints, which keep the block's other entries near it.
            const int e = Square(values[kind] - v) * 1024 + std::abs(ea - eb);
            if (e < best[kind][v]) {
              best[kind][v] = e;
              t.single[kind][bits6][v][0] = static_cast<uint8_t>(a);
              t.single[kind][bits6][v][1] = static_cast<uint8_t>(b);
            }
          }
        }
      }
    }
  }
  return t;
}
// Built on first use: a program that never encodes pays nothing for it at start.
const S3tcTables& S3tc() {
  static const S3tcTables tables = MakeS3tcTables();
  return tables;
}

inline uint16_t Pack565(int r, int g, int b) { return static_cast<uint16_t>((r << 11) | (g << 5) | b); }

// ----------------------------------------------------------------------------------------------
// Colour blocks (BC1, and the colour half of BC2 and BC3)

// Four lanes at a time (the compiler's vector extension: SSE on x86-64, NEON on ARM).
typedef float Floats4 __attribute__((vector_size(16)));
typedef int32_t Ints4 __attribute__((vector_size(16)));

struct ColourBlock {
  const uint8_t (*texels)[4];
  Floats4 soa[3][4];     // the texels' channels, four texels a vector
  uint32_t counted;      // texels whose colour counts
  uint32_t transparent;  // texels that must take index 3 of a three-colour block
  bool black_entry;      // the RGB form: index 3 of a three-colour block is opaque black
  bool always_four;      // BC2 / BC3: four colours whatever the endpoint order
  Ints4 counts[4] = {};  // all bits set in the lanes of texels that count
  float axis_ends[2][3] = {};  // AxisEndpoints, found once for every start that needs them

  int best_error = INT_MAX;
  uint16_t best_c0 = 0, best_c1 = 0;
  uint32_t best_indices = 0;
};

struct Trial {
  int error;
  uint16_t c0, c1;
  bool three;
  uint32_t indices;
};

// Puts the endpoints in the order and form the decoder will see and builds their palette. Returns
// false when the form cannot hold the block (four colours with transparent texels).
bool Palette(const ColourBlock& cb, uint16_t& c0, uint16_t& c1, bool& three, int pal[4][3], int& entries) {
  if (cb.always_four) {
    three = false;
    if (c0 < c1) std::swap(c0, c1);
  } else if (!three) {
    if (c0 == c1) three = true;
    else if (c0 < c1) std::swap(c0, c1);
  } else if (c0 > c1) {
    std::swap(c0, c1);
  }
  if (!three && cb.transparent) return false;
  const int r0 = Expand5(c0 >> 11), g0 = Expand6((c0 >> 5) & 63), b0 = Expand5(c0 & 31);
  const int r1 = Expand5(c1 >> 11), g1 = Expand6((c1 >> 5) & 63), b1 = Expand5(c1 & 31);
  pal[0][0] = r0, pal[0][1] = g0, pal[0][2] = b0;
  pal[1][0] = r1, pal[1][1] = g1, pal[1][2] = b1;
  entries = 4;
  if (!three) {
    pal[2][0] = Lerp8(r0, r1, 85), pal[2][1] = Lerp8(g0, g1, 85), pal[2][2] = Lerp8(b0, b1, 85);
    pal[3][0] = Lerp8(r0, r1, 170), pal[3][1] = Lerp8(g0, g1, 170), pal[3][2] = Lerp8(b0, b1, 170);
  } else {
    pal[2][0] = (r0 + r1 + 1) / 2, pal[2][1] = (g0 + g1 + 1) / 2, pal[2][2] = (b0 + b1 + 1) / 2;
    pal[3][0] = pal[3][1] = pal[3][2] = 0;
    entries = cb.black_entry ? 4 : 3;
  }
  return true;
}

// Scores the endpoints as the decoder will see them, keeping the best. Returns false when the form
// cannot hold the block.
bool TryEndpoints(ColourBlock& cb, uint16_t c0, uint16_t c1, bool three, Trial* trial) {
  int pal[4][3], entries;
  if (!Palette(cb, c0, c1, three, pal, entries)) return false;
  // Four texels at a time: each entry's distance to them, the nearest kept (ties to the lower entry).
  // A missing fourth entry sits far past any colour, so it never wins.
  float fpal[4][3];
  for (int k = 0; k < 4; ++k)
    for (int c = 0; c < 3; ++c) fpal[k][c] = k < entries ? static_cast<float>(pal[k][c]) : 1e4f;
  int error = 0;
  uint32_t indices = 0;
  for (int q = 0; q < 4; ++q) {
    Floats4 best = {};
    Ints4 nearest = {};
    for (int k = 0; k < 4; ++k) {
      Floats4 e = {};
      for (int c = 0; c < 3; ++c) {
        const Floats4 d = fpal[k][c] - cb.soa[c][q];
        e += d * d;
      }
      if (k == 0) {
        best = e;
        continue;
      }
      const Ints4 closer = e < best;
      best = closer ? e : best;
      nearest = closer ? Ints4{} + k : nearest;
    }
    // Squared distances of integers are exact in floats. Texels that do not count take index 3.
    const Ints4 errors = __builtin_convertvector(best, Ints4) & cb.counts[q];
    const Ints4 chosen = (nearest | (~cb.counts[q] & 3)) << Ints4{0, 2, 4, 6};
    error += errors[0] + errors[1] + errors[2] + errors[3];
    indices |= static_cast<uint32_t>(chosen[0] | chosen[1] | chosen[2] | chosen[3]) << (8 * q);
    // A trial that only needs to beat the best stops once it cannot.
    if (!trial && error >= cb.best_error) return true;
  }
  if (trial) *trial = {error, c0, c1, three, indices};
  if (error < cb.best_error) {
    cb.best_error = error;
    cb.best_c0 = c0;
    cb.best_c1 = c1;
    cb.best_indices = indices;
  }
  return true;
}

uint16_t Quantize565(const float v[3]) {
  auto level = [](float x) { return static_cast<int>(std::clamp(x + 0.5f, 0.0f, 255.0f)); };
  const S3tcTables& t = S3tc();
  return Pack565(t.q5[level(v[0])], t.q6[level(v[1])], t.q5[level(v[2])]);
}

// Least-squares endpoints for the indices of a trial; false when the indices do not pin them down.
bool Refit(const ColourBlock& cb, const Trial& trial, float e0[3], float e1[3]) {
  static constexpr float kFour[4] = {0.0f, 1.0f, 1.0f / 3.0f, 2.0f / 3.0f};
  static constexpr float kThree[4] = {0.0f, 1.0f, 0.5f, -1.0f};
  const float* weights = trial.three ? kThree : kFour;
  float aa = 0, ab = 0, bb = 0, x0[3] = {}, x1[3] = {};
  for (int i = 0; i < 16; ++i) {
    if (!(cb.counted >> i & 1)) continue;
    const float t = weights[(trial.indices >> (2 * i)) & 3];
    if (t < 0) continue;
    const float s = 1.0f - t;
    aa += s * s, ab += s * t, bb += t * t;
    for (int c = 0; c < 3; ++c) x0[c] += s * cb.texels[i][c], x1[c] += t * cb.texels[i][c];
  }
  const float det = aa * bb - ab * ab;
  if (std::fabs(det) < 1e-6f) return false;
  const float inv = 1.0f / det;
  for (int c = 0; c < 3; ++c) {
    e0[c] = (bb * x0[c] - ab * x1[c]) * inv;
    e1[c] = (aa * x1[c] - ab * x0[c]) * inv;
  }
  return true;
}

// Endpoints along the principal axis of the counted colours, through their extremes.
void AxisEndpoints(const ColourBlock& cb, float e0[3], float e1[3]) {
  float mean[3] = {}, n = 0;
  for (int i = 0; i < 16; ++i) {
    if (!(cb.counted >> i & 1)) continue;
    for (int c = 0; c < 3; ++c) mean[c] += cb.texels[i][c];
    n += 1;
  }
  for (float& m : mean) m /= n;
  float cov[6] = {};
  for (int i = 0; i < 16; ++i) {
    if (!(cb.counted >> i & 1)) continue;
    const float d[3] = {cb.texels[i][0] - mean[0], cb.texels[i][1] - mean[1], cb.texels[i][2] - mean[2]};
    cov[0] += d[0] * d[0], cov[1] += d[0] * d[1], cov[2] += d[0] * d[2];
    cov[3] += d[1] * d[1], cov[4] += d[1] * d[2], cov[5] += d[2] * d[2];
  }
  float axis[3] = {cov[0], cov[3], cov[5]};  // start from the spread of each channel
  for (int k = 0; k < 6; ++k) {
    const float x = cov[0] * axis[0] + cov[1] * axis[1] + cov[2] * axis[2];
    const float y = cov[1] * axis[0] + cov[3] * axis[1] + cov[4] * axis[2];
    const float z = cov[2] * axis[0] + cov[4] * axis[1] + cov[5] * axis[2];
    const float m = std::max({std::fabs(x), std::fabs(y), std::fabs(z)});
    if (m < 1e-9f) break;
    axis[0] = x / m, axis[1] = y / m, axis[2] = z / m;
  }
  const float len2 = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
  float lo = 0, hi = 0;
  if (len2 > 1e-12f) {
    lo = 1e30f, hi = -1e30f;
    for (int i = 0; i < 16; ++i) {
      if (!(cb.counted >> i & 1)) continue;
      const float t = ((cb.texels[i][0] - mean[0]) * axis[0] + (cb.texels[i][1] - mean[1]) * axis[1] +
                       (cb.texels[i][2] - mean[2]) * axis[2]) / len2;
      lo = std::min(lo, t), hi = std::max(hi, t);
    }
  }
  for (int c = 0; c < 3; ++c) e0[c] = mean[c] + axis[c] * hi, e1[c] = mean[c] + axis[c] * lo;
}

// Fits one form (four or three colours) from the axis endpoints with `rounds` least-squares refits.
// `inset` moves both axis endpoints that fraction of the way towards each other first.
void FitForm(ColourBlock& cb, bool three, int rounds, float inset = 0) {
  float e0[3], e1[3];
  std::memcpy(e0, cb.axis_ends[0], sizeof e0);
  std::memcpy(e1, cb.axis_ends[1], sizeof e1);
  for (int c = 0; c < 3; ++c) {
    const float d = (e1[c] - e0[c]) * inset;
    e0[c] += d, e1[c] -= d;
  }
  Trial trial;
  if (!TryEndpoints(cb, Quantize565(e0), Quantize565(e1), three, &trial)) return;
  for (int r = 0; r < rounds; ++r) {
    if (!Refit(cb, trial, e0, e1)) return;
    const uint16_t c0 = Quantize565(e0), c1 = Quantize565(e1);
    Trial next;
    if (!TryEndpoints(cb, c0, c1, three, &next) || next.error >= trial.error) return;
    trial = next;
  }
}

// Four-colour endpoints from the counted texels taken in order along their principal axis and split
// into four runs, one per palette entry, every split scored by its least-squares error: reaches the
// fits of spread-out blocks that refining from the axis ends misses. Tries the best split's ends.
void ClusterFit(ColourBlock& cb, int rounds) {
  float e0[3], e1[3];
  const float(&ends)[2][3] = cb.axis_ends;
  const float axis[3] = {ends[0][0] - ends[1][0], ends[0][1] - ends[1][1], ends[0][2] - ends[1][2]};
  // Repeated colours count once, with their weight: fewer points, fewer splits.
  int order[16], weight[16], count = 0;
  float along[16];
  for (int i = 0; i < 16; ++i) {
    if (!(cb.counted >> i & 1)) continue;
    int seen = 0;
    while (seen < count && std::memcmp(cb.texels[order[seen]], cb.texels[i], 3) != 0) ++seen;
    if (seen < count) {
      ++weight[seen];
      continue;
    }
    const float t = cb.texels[i][0] * axis[0] + cb.texels[i][1] * axis[1] + cb.texels[i][2] * axis[2];
    int at = count++;
    for (; at > 0 && along[at - 1] > t; --at) along[at] = along[at - 1], order[at] = order[at - 1], weight[at] = weight[at - 1];
    along[at] = t, order[at] = i, weight[at] = 1;
  }
  if (count < 3) return;
  Floats4 prefix[17];
  float counts[17];
  prefix[0] = Floats4{}, counts[0] = 0;
  for (int k = 0; k < count; ++k) {
    const uint8_t* t = cb.texels[order[k]];
    const float m = static_cast<float>(weight[k]);
    prefix[k + 1] = prefix[k] + Floats4{t[0] * m, t[1] * m, t[2] * m, 0};
    counts[k + 1] = counts[k] + m;
  }
  // Runs 0..3 sit at 0, 1/3, 2/3 and 1 of the way from the first end to the second, so the first
  // end's weighted sum is a third of three prefix sums and the second's the rest of the total.
  const Floats4 total = prefix[count];
  auto weights = [&](int i, int j, int k, float& aa, float& ab, float& bb) {
    const float n0 = counts[i], n1 = counts[j] - n0, n2 = counts[k] - counts[j], n3 = counts[count] - counts[k];
    aa = n0 + (4 * n1 + n2) * (1.0f / 9), bb = n3 + (n1 + 4 * n2) * (1.0f / 9), ab = (n1 + n2) * (2.0f / 9);
  };
  // The splits are ranked in whole numbers, exactly: about the colours' mean the second end's sum is
  // minus the first's, so a split's least-squares error is the colours' own spread less
  // N |q_i + q_j + q_k|^2 / (9 N^2 det), where q_m = N p_m - c_m t are the prefix sums p_m (of weight
  // c_m) about the mean, scaled by the whole weight N to stay whole. The largest |q_i + q_j + q_k|^2 /
  // (81 det) wins, compared without a division; the sums of squares come from q's products.
  int q[17][3], whole[17];
  for (int m = 0; m <= count; ++m) whole[m] = static_cast<int>(counts[m]);
  const int n = whole[count];
  for (int m = 0; m <= count; ++m)
    for (int c = 0; c < 3; ++c) q[m][c] = n * static_cast<int>(prefix[m][c]) - whole[m] * static_cast<int>(total[c]);
  int64_t dot[17][17];
  for (int a = 0; a <= count; ++a)
    for (int b = a; b <= count; ++b)
      dot[a][b] = dot[b][a] = int64_t{q[a][0]} * q[b][0] + int64_t{q[a][1]} * q[b][1] + int64_t{q[a][2]} * q[b][2];
  int64_t best_square = 0, best_det = 1;
  int best_split[3] = {};
  for (int i = 0; i <= count; ++i)
    for (int j = i; j <= count; ++j) {
      const int64_t ij = dot[i][i] + dot[j][j] + 2 * dot[i][j];
      // 81 det from the weights of the first end (9 aa), of the second (9 bb) and of both (9 ab), with
      // n0..n3 the weights of the runs: 9 n0 + 4 n1 + n2, 9 n3 + n1 + 4 n2 and 2 (n1 + n2).
      const int aa_j = 9 * whole[i] + 4 * (whole[j] - whole[i]) - whole[j], bb_j = 9 * n + (whole[j] - whole[i]) - 4 * whole[j];
      for (int k = j; k <= count; ++k) {
        const int aa = aa_j + whole[k], bb = bb_j - 5 * whole[k], ab = 2 * (whole[k] - whole[i]);
        const int det = aa * bb - ab * ab;
        if (det <= 0) continue;
        const int64_t square = ij + dot[k][k] + 2 * (dot[i][k] + dot[j][k]);
        if (square * best_det > best_square * det)
          best_square = square, best_det = det, best_split[0] = i, best_split[1] = j, best_split[2] = k;
      }
    }
  if (best_square <= 0) return;
  {
    const int i = best_split[0], j = best_split[1], k = best_split[2];
    float aa, ab, bb;
    weights(i, j, k, aa, ab, bb);
    const float inv = 1.0f / (aa * bb - ab * ab);
    const Floats4 x0 = (prefix[i] + prefix[j] + prefix[k]) * (1.0f / 3), x1 = total - x0;
    const Floats4 a = (x0 * bb - x1 * ab) * inv, b = (x1 * aa - x0 * ab) * inv;
    for (int c = 0; c < 3; ++c) e0[c] = std::clamp(a[c], 0.0f, 255.0f), e1[c] = std::clamp(b[c], 0.0f, 255.0f);
  }
  Trial trial;
  if (!TryEndpoints(cb, Quantize565(e0), Quantize565(e1), false, &trial)) return;
  for (int r = 0; r < rounds; ++r) {
    if (!Refit(cb, trial, e0, e1)) return;
    Trial next;
    if (!TryEndpoints(cb, Quantize565(e0), Quantize565(e1), false, &next) || next.error >= trial.error) return;
    trial = next;
  }
}

// Moves each channel of each endpoint of the best block by +-step while that lowers the error.
void LocalSearch(ColourBlock& cb, int passes, int max_step, bool joint) {
  static constexpr int kShift[3] = {11, 5, 0}, kMax[3] = {31, 63, 31};
  for (int pass = 0; pass < passes; ++pass) {
    const int before = cb.best_error;
    if (before == 0) return;
    for (int step = 1; step <= max_step; ++step) {
      for (int e = 0; e < (joint ? 3 : 2); ++e) {  // endpoint 0, endpoint 1, both together
        for (int c = 0; c < 3; ++c) {
          for (int sign = -1; sign <= 1; sign += 2) {
            const uint16_t base0 = cb.best_c0, base1 = cb.best_c1;
            // Three colours are kept where the best block has them (c0 <= c1).
            const bool three = !cb.always_four && base0 <= base1;
            uint16_t ends[2] = {base0, base1};
            bool inside = true;
            for (int k = 0; k < 2; ++k) {
              if (e != 2 && e != k) continue;
              const int v = ((ends[k] >> kShift[c]) & kMax[c]) + sign * step;
              inside &= v >= 0 && v <= kMax[c];
              ends[k] = static_cast<uint16_t>((ends[k] & ~(kMax[c] << kShift[c])) | ((v & kMax[c]) << kShift[c]));
            }
            if (inside) TryEndpoints(cb, ends[0], ends[1], three, nullptr);
          }
        }
      }
    }
    if (cb.best_error >= before) return;
  }
}

// The widest channel range (8-bit levels) of a block that also tries its mean colour's pairs.
constexpr int kNearlyOne = 16;

// The pairs whose entry 2 or 3 of four colours (or the three-colour midpoint) comes closest to a
// colour, channel by channel.
void TrySingleColour(ColourBlock& cb, const uint8_t colour[3], bool three) {
  const S3tcTables& t = S3tc();
  for (int kind = 0; kind < (three ? 3 : 2); ++kind) {
    const auto& r = t.single[kind][0][colour[0]];
    const auto& g = t.single[kind][1][colour[1]];
    const auto& b = t.single[kind][0][colour[2]];
    TryEndpoints(cb, Pack565(r[0], g[0], b[0]), Pack565(r[1], g[1], b[1]), kind == 2, nullptr);
  }
}

// A block whose counted texels share one colour: the pairs whose entries come closest to it and the
// colour itself on the 565 grid. Every texel takes the same entry, so one texel scores a pair; the
// first pair and entry at the least error win, as they would texel by texel.
void FitOneColour(ColourBlock& cb, const uint8_t colour[3]) {
  const S3tcTables& t = S3tc();
  struct Candidate {
    uint16_t c0, c1;
    bool three;
  } candidates[4];
  for (int kind = 0; kind < 3; ++kind) {
    const auto &r = t.single[kind][0][colour[0]], &g = t.single[kind][1][colour[1]], &b = t.single[kind][0][colour[2]];
    candidates[kind] = {Pack565(r[0], g[0], b[0]), Pack565(r[1], g[1], b[1]), kind == 2};
  }
  const float c[3] = {static_cast<float>(colour[0]), static_cast<float>(colour[1]), static_cast<float>(colour[2])};
  candidates[3] = {Quantize565(c), Quantize565(c), true};
  int least = INT_MAX, nearest = 0;
  for (Candidate candidate : candidates) {
    int pal[4][3], entries;
    if (!Palette(cb, candidate.c0, candidate.c1, candidate.three, pal, entries)) continue;
    for (int k = 0; k < entries; ++k) {
      const int e = Square(pal[k][0] - colour[0]) + Square(pal[k][1] - colour[1]) + Square(pal[k][2] - colour[2]);
      if (e < least) least = e, nearest = k, cb.best_c0 = candidate.c0, cb.best_c1 = candidate.c1;
    }
  }
  cb.best_error = least * std::popcount(cb.counted);
  // `nearest` for the texels that count, index 3 (both bits) for the others.
  uint32_t pairs = cb.counted;  // each bit spread over two
  pairs = (pairs | pairs << 8) & 0x00FF00FFu, pairs = (pairs | pairs << 4) & 0x0F0F0F0Fu;
  pairs = (pairs | pairs << 2) & 0x33333333u, pairs = (pairs | pairs << 1) & 0x55555555u;
  pairs |= pairs << 1;
  cb.best_indices = (0x55555555u * static_cast<uint32_t>(nearest) & pairs) | ~pairs;
}

struct Effort {
  int rounds;        // least-squares refits
  bool inset;        // a second start with the endpoints drawn in
  bool three_always; // try three colours on opaque blocks too
  int passes, step;  // local search
  bool joint;        // moving both endpoints together too
  int cluster_above; // the split search, in place of the inset start, on blocks whose error is above this
};

Effort EffortOf(EncodeQuality q) {
  switch (q) {
    case EncodeQuality::Fast: return {1, false, false, 0, 0, false, INT_MAX};
    case EncodeQuality::Default: return {2, true, true, 2, 1, false, 2000};
    case EncodeQuality::High: return {4, true, true, 4, 2, true, 500};
    case EncodeQuality::Exhaustive: break;
  }
  return {8, true, true, 16, 3, true, 0};
}

void EncodeColour(const uint8_t texels[16][4], uint32_t transparent, bool black_entry, bool always_four,
                  EncodeQuality quality, uint8_t* out) {
  ColourBlock cb{texels, {}, 0xFFFFu & ~transparent, transparent, black_entry, always_four};
  if (cb.counted == 0) {
    // All transparent: equal endpoints make a three-colour block, every index 3.
    std::memset(out, 0, 4);
    std::memset(out + 4, 0xFF, 4);
    return;
  }
  const Effort effort = EffortOf(quality);
  const int first = std::countr_zero(cb.counted);
  uint32_t differs = 0;  // texels whose colour (alpha aside) is not the first one's
  {
    static constexpr uint8_t kColour[4] = {255, 255, 255, 0};
    uint32_t words[16], colour;
    std::memcpy(words, texels, sizeof words);
    std::memcpy(&colour, kColour, 4);
    for (int i = 0; i < 16; ++i) differs |= static_cast<uint32_t>(((words[i] ^ words[first]) & colour) != 0) << i;
  }
  const bool one_colour = !(differs & cb.counted);
  if (one_colour) {
    FitOneColour(cb, texels[first]);
  } else {
    for (int i = 0; i < 16; ++i)
      for (int c = 0; c < 3; ++c) cb.soa[c][i / 4][i % 4] = static_cast<float>(texels[i][c]);
    for (int i = 0; i < 16; ++i) cb.counts[i / 4][i % 4] = cb.counted >> i & 1 ? -1 : 0;
    AxisEndpoints(cb, cb.axis_ends[0], cb.axis_ends[1]);
    // A block of nearly one colour (a smooth gradient) is best held by the pair whose interpolated
    // entry hits its mean colour, which the fits below round away from.
    int sum[3] = {}, lo[3] = {255, 255, 255}, hi[3] = {}, n = 0;
    for (int i = 0; i < 16; ++i)
      if (cb.counted >> i & 1)
        for (int c = 0; c < 3; ++c)
          sum[c] += texels[i][c], n += c == 0, lo[c] = std::min<int>(lo[c], texels[i][c]),
              hi[c] = std::max<int>(hi[c], texels[i][c]);
    if (quality != EncodeQuality::Fast && std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]}) <= kNearlyOne) {
      const uint8_t mean[3] = {static_cast<uint8_t>((sum[0] + n / 2) / n), static_cast<uint8_t>((sum[1] + n / 2) / n),
                               static_cast<uint8_t>((sum[2] + n / 2) / n)};
      TrySingleColour(cb, mean, !always_four);
    }
    if (!transparent) {
      FitForm(cb, false, effort.rounds);
      // Blocks still far off take the split search; the others a start from endpoints drawn in by
      // an eighth too (the extremes overshoot what the other texels need), which the search covers.
      if (cb.best_error > effort.cluster_above) ClusterFit(cb, effort.rounds);
      else if (effort.inset) FitForm(cb, false, effort.rounds, 0.125f);
    }
    // Three colours where transparent texels need them, or where they may fit better.
    if (transparent || (!always_four && (effort.three_always || black_entry))) FitForm(cb, true, effort.rounds);
    LocalSearch(cb, effort.passes, effort.step, effort.joint);
  }
  out[0] = static_cast<uint8_t>(cb.best_c0), out[1] = static_cast<uint8_t>(cb.best_c0 >> 8);
  out[2] = static_cast<uint8_t>(cb.best_c1), out[3] = static_cast<uint8_t>(cb.best_c1 >> 8);
  std::memcpy(out + 4, &cb.best_indices, 4);
}

// ----------------------------------------------------------------------------------------------
// Channel blocks (BC4, BC5, BC3 alpha), in offset binary for the signed form: u = value + 128,
// where the decoder shows 0 as 1 (-128 as -127).

constexpr int kChannelWeights8[6] = {36, 72, 109, 145, 182, 218};
constexpr int kChannelWeights6[4] = {51, 102, 153, 204};

struct ChannelBest {
  int error = INT_MAX;
  int u0 = 0, u1 = 0;
  uint64_t indices = 0;
};

// Scores endpoints (u0 > u1: eight values; otherwise six and the two extremes).
int TryChannel(const int u[16], int u0, int u1, bool is_signed, ChannelBest& best) {
  int pal[8] = {u0, u1};
  if (u0 > u1) {
    for (int k = 0; k < 6; ++k) pal[k + 2] = Lerp8(u0, u1, kChannelWeights8[k]);
  } else {
    for (int k = 0; k < 4; ++k) pal[k + 2] = Lerp8(u0, u1, kChannelWeights6[k]);
    pal[6] = 0, pal[7] = 255;
  }
  if (is_signed)
    for (int& p : pal) p = std::max(p, 1);
  int error = 0;
  uint64_t indices = 0;
  for (int i = 0; i < 16; ++i) {
    int e = INT_MAX, index = 0;
    for (int k = 0; k < 8; ++k) {
      const int d = Square(pal[k] - u[i]);
      if (d < e) e = d, index = k;
    }
    error += e;
    indices |= static_cast<uint64_t>(index) << (3 * i);
    if (error >= best.error) return error;
  }
  best = {error, u0, u1, indices};
  return error;
}

// Least-squares endpoints of the eight-value form for the indices of the best block.
void RefitChannel(const int u[16], bool is_signed, ChannelBest& best) {
  if (best.u0 <= best.u1) return;
  static constexpr float kT[8] = {0, 1, 36 / 256.0f, 72 / 256.0f, 109 / 256.0f, 145 / 256.0f, 182 / 256.0f, 218 / 256.0f};
  float aa = 0, ab = 0, bb = 0, x0 = 0, x1 = 0;
  for (int i = 0; i < 16; ++i) {
    const float t = kT[(best.indices >> (3 * i)) & 7], s = 1.0f - t;
    aa += s * s, ab += s * t, bb += t * t, x0 += s * u[i], x1 += t * u[i];
  }
  const float det = aa * bb - ab * ab;
  if (std::fabs(det) < 1e-6f) return;
  const int u0 = std::clamp(static_cast<int>(std::lround((bb * x0 - ab * x1) / det)), 0, 255);
  const int u1 = std::clamp(static_cast<int>(std::lround((aa * x1 - ab * x0) / det)), 0, 255);
  if (u0 > u1) TryChannel(u, u0, u1, is_signed, best);
}

int RadiusOf(EncodeQuality q) {
  switch (q) {
    case EncodeQuality::Fast: return 0;
    case EncodeQuality::Default: return 2;
    case EncodeQuality::High: return 3;
    case EncodeQuality::Exhaustive: break;
  }
  return 8;
}

// A block of one value (offset binary): the six-value form with every index on the first entry, exact.
void ConstantChannel(int u, int bias, uint8_t* block) {
  block[0] = block[1] = static_cast<uint8_t>(u ^ bias);
  std::memset(block + 2, 0, 6);
}

}  // namespace

void EncodeChannelBlock(const int values[16], bool is_signed, EncodeQuality quality, uint8_t* block) {
  int u[16];
  const int bias = is_signed ? 128 : 0;
  for (int i = 0; i < 16; ++i) u[i] = std::clamp(values[i], is_signed ? -127 : 0, is_signed ? 127 : 255) + bias;
  const int lo = *std::min_element(u, u + 16), hi = *std::max_element(u, u + 16);
  if (lo == hi) {
    ConstantChannel(lo, bias, block);
    return;
  }
  ChannelBest best;
  const int radius = RadiusOf(quality);
  for (int d0 = -radius; d0 <= radius && best.error; ++d0) {
    for (int d1 = -radius; d1 <= radius && best.error; ++d1) {
      const int u0 = std::clamp(hi + d0, 0, 255), u1 = std::clamp(lo + d1, 0, 255);
      if (u0 > u1) TryChannel(u, u0, u1, is_signed, best);
    }
  }
  // Few distinct values an even step apart (quantised data) fit exactly into a palette of that
  // step, which may reach well past the block's range: the ends' neighbourhoods miss it.
  if (best.error && quality != EncodeQuality::Fast) {
    int distinct[16], count = 0;
    for (int v : u)
      if (std::find(distinct, distinct + count, v) == distinct + count) distinct[count++] = v;
    std::sort(distinct, distinct + count);
    int step = 256;
    for (int k = 1; k < count; ++k) step = std::min(step, distinct[k] - distinct[k - 1]);
    if (count <= 8 && step > 1) {
      const int candidates[4][2] = {{lo + 7 * step, lo}, {hi, hi - 7 * step}, {lo, lo + 5 * step}, {hi - 5 * step, hi}};
      for (const auto& c : candidates)
        for (int d = -1; d <= 1 && best.error; ++d)
          if (c[0] + d >= 0 && c[0] + d <= 255 && c[1] >= 0 && c[1] <= 255)
            TryChannel(u, c[0] + d, c[1], is_signed, best);
    }
  }
  const int rounds = quality == EncodeQuality::Fast ? 1 : 3;
  for (int r = 0; r < rounds && best.error; ++r) RefitChannel(u, is_signed, best);
  // The six-value form spans the values away from the extremes it holds anyway.
  const int low_extreme = is_signed ? 1 : 0;
  int lo6 = 256, hi6 = -1;
  for (int v : u) {
    if (v > low_extreme && v < 255) lo6 = std::min(lo6, v), hi6 = std::max(hi6, v);
  }
  if (best.error && (lo == low_extreme || hi == 255 || quality >= EncodeQuality::High)) {
    if (hi6 < 0) lo6 = hi6 = lo;
    const int r6 = std::min(radius, 2);
    for (int d0 = -r6; d0 <= r6; ++d0)
      for (int d1 = -r6; d1 <= r6; ++d1) {
        const int u0 = std::clamp(lo6 + d0, 0, 255), u1 = std::clamp(hi6 + d1, 0, 255);
        if (u0 <= u1) TryChannel(u, u0, u1, is_signed, best);
      }
  }
  block[0] = static_cast<uint8_t>(best.u0 ^ bias);
  block[1] = static_cast<uint8_t>(best.u1 ^ bias);
  for (int i = 0; i < 6; ++i) block[2 + i] = static_cast<uint8_t>(best.indices >> (8 * i));
}

void EncodeBc1Block(const uint8_t texels[16][4], uint32_t transparent, bool punch_alpha, EncodeQuality quality,
                    uint8_t* block) {
  EncodeColour(texels, punch_alpha ? transparent : 0, !punch_alpha, false, quality, block);
}

void EncodeBc2Block(const uint8_t texels[16][4], EncodeQuality quality, uint8_t* block) {
  uint64_t alpha = 0;
  for (int i = 0; i < 16; ++i) alpha |= static_cast<uint64_t>((texels[i][3] + 8) / 17) << (4 * i);
  std::memcpy(block, &alpha, 8);
  EncodeColour(texels, 0, false, true, quality, block + 8);
}

void EncodeBc3Block(const uint8_t texels[16][4], EncodeQuality quality, uint8_t* block) {
  int alpha[16];
  bool one_alpha = true;
  for (int i = 0; i < 16; ++i) alpha[i] = texels[i][3], one_alpha &= alpha[i] == alpha[0];
  if (one_alpha) ConstantChannel(alpha[0], 0, block);
  else EncodeChannelBlock(alpha, false, quality, block);
  EncodeColour(texels, 0, false, true, quality, block + 8);
}

}  // namespace texkit::detail
