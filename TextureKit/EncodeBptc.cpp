// BC7 and BC6H encoders.
//
// Both fit each subset (region) the same way: endpoints through the extremes of the principal axis
// of its texels, quantised to the mode's precision, indices chosen against the palette the decoder
// builds from those quantised endpoints, then rounds of least-squares refitting to the indices.
// Partitions are ranked by how far their subsets stray from a line (the part of each subset's
// variance off its principal axis), and only the best few are fitted in full; the quality level
// sets how many, which modes are tried and how many rounds run. Every block written is valid: a
// BC7 mode bit is always set, BC6H modes are never reserved, and an anchor texel whose index
// would need its top bit swaps its subset's endpoints (or, where BC6H's deltas cannot follow,
// takes the best index without it).
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "TextureKit/BlockEncoders.h"
#include "TextureKit/BptcTables.h"

namespace texkit::detail {
namespace {

struct BitWriter {
  uint64_t word[2] = {0, 0};
  int at = 0;
  void Put(uint64_t value, int bits) {
    if (bits == 0) return;
    value &= (uint64_t{1} << bits) - 1;
    if (at < 64) {
      word[0] |= value << at;
      if (at + bits > 64) word[1] |= value >> (64 - at);
    } else {
      word[1] |= value << (at - 64);
    }
    at += bits;
  }
  void Store(uint8_t* out) const { std::memcpy(out, word, 16); }
};

inline int SubsetOf(int subsets, int partition, int texel) {
  if (subsets == 1) return 0;
  const uint32_t table = subsets == 2 ? kPartitions2[partition] : kPartitions3[partition];
  return static_cast<int>((table >> (2 * texel)) & 3);
}

// The texel whose index is stored without its top bit, per subset.
inline int AnchorOf(int subsets, int partition, int subset) {
  if (subset == 0) return 0;
  if (subsets == 2) return kAnchor2[partition];
  return subset == 1 ? kAnchor3a[partition] : kAnchor3b[partition];
}

// Four lanes at a time (the compiler's vector extension: SSE on x86-64, NEON on ARM).
typedef float Float4x __attribute__((vector_size(16)));
typedef int32_t Int4x __attribute__((vector_size(16)));
inline Float4x Load4(const float* p) {
  Float4x v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Largest eigenvalue of a symmetric n x n matrix (n <= 4; the rest of the 4 x 4 zero) and its
// vector, by power iteration. The lanes add their terms in the order of a plain loop over columns.
float PrincipalAxis(const float cov[4][4], int n, float axis[4], int iterations = 6) {
  Float4x column[4], v = {};
  for (int c = 0; c < 4; ++c) column[c] = Float4x{cov[0][c], cov[1][c], cov[2][c], cov[3][c]};
  for (int c = 0; c < n; ++c) v[c] = cov[c][c] + 1e-3f * static_cast<float>(c + 1);
  auto times = [&column](const Float4x& x) {
    return ((column[0] * x[0] + column[1] * x[1]) + column[2] * x[2]) + column[3] * x[3];
  };
  for (int k = 0; k < iterations; ++k) {
    const Float4x next = times(v);
    float norm = 0;
    for (int c = 0; c < n; ++c) norm = std::max(norm, std::fabs(next[c]));
    if (norm < 1e-12f) {
      for (int c = 0; c < 4; ++c) axis[c] = 0;
      return 0;
    }
    v = next / norm;
  }
  for (int c = 0; c < 4; ++c) axis[c] = c < n ? v[c] : 0.0f;
  const Float4x row = times(v), rayleigh = v * row, len2 = v * v;
  const float r = ((rayleigh[0] + rayleigh[1]) + rayleigh[2]) + rayleigh[3];
  const float l = ((len2[0] + len2[1]) + len2[2]) + len2[3];
  return l > 0 ? r / l : 0;
}

// Texels of one subset as floats, `n` channels.
struct Points {
  float v[16][4];
  int iv[16][4];  // the same as integers, unused channels 0 (BC7)
  int count = 0;
  // Channel by channel, texels as lanes, zero past `count` (BC7; filled by Transpose).
  alignas(16) float lanes[4][16];
  void Transpose() {
    for (int c = 0; c < 4; ++c)
      for (int i = 0; i < 16; ++i) lanes[c][i] = i < count ? v[i][c] : 0.0f;
  }
};

// Endpoints through the extremes of the points along `axis` through `mean`.
void EndpointsAlong(const Points& pts, int n, const float mean[4], const float axis[4], float e0[4], float e1[4]) {
  float len2 = 0;
  for (int c = 0; c < n; ++c) len2 += axis[c] * axis[c];
  float lo = 0, hi = 0;
  if (len2 > 1e-12f) {
    lo = 1e30f, hi = -1e30f;
    for (int i = 0; i < pts.count; ++i) {
      float t = 0;
      for (int c = 0; c < n; ++c) t += (pts.v[i][c] - mean[c]) * axis[c];
      lo = std::min(lo, t), hi = std::max(hi, t);
    }
    lo /= len2, hi /= len2;
  }
  for (int c = 0; c < n; ++c) e0[c] = mean[c] + axis[c] * lo, e1[c] = mean[c] + axis[c] * hi;
}

// Endpoints through the extremes of the points' principal axis.
void AxisEndpoints(const Points& pts, int n, float e0[4], float e1[4]) {
  if (n == 1) {
    e0[0] = e1[0] = pts.v[0][0];
    for (int i = 1; i < pts.count; ++i) e0[0] = std::min(e0[0], pts.v[i][0]), e1[0] = std::max(e1[0], pts.v[i][0]);
    return;
  }
  float mean[4] = {};
  for (int i = 0; i < pts.count; ++i)
    for (int c = 0; c < n; ++c) mean[c] += pts.v[i][c];
  for (int c = 0; c < n; ++c) mean[c] /= static_cast<float>(std::max(pts.count, 1));
  float cov[4][4] = {};
  for (int i = 0; i < pts.count; ++i)
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) cov[r][c] += (pts.v[i][r] - mean[r]) * (pts.v[i][c] - mean[c]);
  float axis[4];
  PrincipalAxis(cov, n, axis, 4);
  EndpointsAlong(pts, n, mean, axis, e0, e1);
}

// Least-squares endpoints for given interpolation weights (0 to 64) of the points.
bool SolveEndpoints(const Points& pts, int n, const int* weights, float e0[4], float e1[4]) {
  // Channels as lanes, each added in texel order as a plain loop would.
  float aa = 0, ab = 0, bb = 0;
  Float4x x0 = {}, x1 = {};
  for (int i = 0; i < pts.count; ++i) {
    const float t = static_cast<float>(weights[i]) / 64.0f, s = 1.0f - t;
    aa += s * s, ab += s * t, bb += t * t;
    const Float4x v = Load4(pts.v[i]);
    x0 += s * v, x1 += t * v;
  }
  const float det = aa * bb - ab * ab;
  if (std::fabs(det) < 1e-6f) return false;
  const float inv = 1.0f / det;
  for (int c = 0; c < n; ++c) {
    e0[c] = (bb * x0[c] - ab * x1[c]) * inv;
    e1[c] = (aa * x1[c] - ab * x0[c]) * inv;
  }
  return true;
}

// Unquantised endpoints for a palette of four (weights 0, 21, 43, 64): the points taken in order
// along their principal axis and split into four runs, one per entry, every split tried, each
// scored by its least-squares error. Finds fits the refinement from the axis ends cannot reach.
bool ClusterEndpoints(const Points& pts, int n, float e0[4], float e1[4]) {
  const int count = pts.count;
  if (count < 3) return false;
  float mean[4] = {}, cov[4][4] = {}, axis[4];
  for (int i = 0; i < count; ++i)
    for (int c = 0; c < n; ++c) mean[c] += pts.v[i][c] / static_cast<float>(count);
  for (int i = 0; i < count; ++i)
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) cov[r][c] += (pts.v[i][r] - mean[r]) * (pts.v[i][c] - mean[c]);
  PrincipalAxis(cov, n, axis, 8);
  int order[16];
  float along[16];
  for (int i = 0; i < count; ++i) {
    along[i] = 0;
    for (int c = 0; c < n; ++c) along[i] += pts.v[i][c] * axis[c];
    int at = i;
    for (; at > 0 && along[order[at - 1]] > along[i]; --at) order[at] = order[at - 1];
    order[at] = i;
  }
  // Channels as lanes; unused ones stay 0.
  Float4x prefix[17];
  prefix[0] = Float4x{0, 0, 0, 0};
  for (int k = 0; k < count; ++k) {
    float v[4] = {};
    for (int c = 0; c < n; ++c) v[c] = pts.v[order[k]][c];
    prefix[k + 1] = prefix[k] + Load4(v);
  }
  const Float4x total = prefix[count];
  // Weights 0, 21, 43 and 64 (/64) for runs 0-3: run 0 adds only to x0, run 3 only to x1.
  constexpr float w1 = 21.0f / 64.0f, w2 = 43.0f / 64.0f;
  float best = 1e30f;
  Float4x best0{}, best1{};
  for (int i = 0; i <= count; ++i)
    for (int j = i; j <= count; ++j) {
      const Float4x run0 = prefix[i], run1 = prefix[j] - prefix[i];
      const float n0 = static_cast<float>(i), n1 = static_cast<float>(j - i);
      for (int k = j; k <= count; ++k) {
        const Float4x run2 = prefix[k] - prefix[j], run3 = total - prefix[k];
        const float n2 = static_cast<float>(k - j), n3 = static_cast<float>(count - k);
        const float aa = n0 + n1 * (1 - w1) * (1 - w1) + n2 * (1 - w2) * (1 - w2);
        const float ab = n1 * (1 - w1) * w1 + n2 * (1 - w2) * w2;
        const float bb = n1 * w1 * w1 + n2 * w2 * w2 + n3;
        const float det = aa * bb - ab * ab;
        if (det < 1e-3f) continue;
        const Float4x x0 = run0 + run1 * (1 - w1) + run2 * (1 - w2);
        const Float4x x1 = run1 * w1 + run2 * w2 + run3;
        const float inv = 1.0f / det;
        const Float4x a = (x0 * bb - x1 * ab) * inv, b = (x1 * aa - x0 * ab) * inv;
        // At the optimum the error is the points' own square sum less this; only this varies.
        const Float4x g = a * x0 + b * x1;
        const float gain = (g[0] + g[1]) + (g[2] + g[3]);
        if (-gain < best) best = -gain, best0 = a, best1 = b;
      }
    }
  const bool found = best < 1e30f;
  for (int c = 0; c < n; ++c) e0[c] = best0[c], e1[c] = best1[c];
  for (int c = 0; c < n; ++c) e0[c] = std::clamp(e0[c], 0.0f, 255.0f), e1[c] = std::clamp(e1[c], 0.0f, 255.0f);
  return found;
}

// Each partition's subsets 1 and 2 as 0/1 weights per texel (subset 0 is the rest), so that a
// subset's sums are dot products of 16 lanes.
// The same by texel, every partition a lane: one texel's part in 64 partitions' sums at once.
struct SubsetMasks {
  float in[2][64][2][16];        // [subsets - 2][partition][subset - 1][texel]
  float count[2][64][3];
  float by_texel[2][2][16][64];  // [subsets - 2][subset - 1][texel][partition]
  float count_by_subset[2][3][64];
};
SubsetMasks MakeSubsetMasks() {
  SubsetMasks t{};
  for (int kind = 0; kind < 2; ++kind)
    for (int p = 0; p < 64; ++p) {
      const uint8_t* subset_of = kSubsetRows.row[(kind == 0 ? 1 : 65) + p];
      for (int i = 0; i < 16; ++i) {
        if (subset_of[i]) t.in[kind][p][subset_of[i] - 1][i] = t.by_texel[kind][subset_of[i] - 1][i][p] = 1.0f;
        t.count[kind][p][subset_of[i]] += 1.0f;
        t.count_by_subset[kind][subset_of[i]][p] += 1.0f;
      }
    }
  return t;
}
// Built on first use: a program that never encodes pays nothing for it at start.
const SubsetMasks& SubsetMaskTables() {
  static const SubsetMasks tables = MakeSubsetMasks();
  return tables;
}

inline float Dot16(const float* a, const float* b) {
  const Float4x acc = Load4(a) * Load4(b) + Load4(a + 4) * Load4(b + 4) + Load4(a + 8) * Load4(b + 8) +
                      Load4(a + 12) * Load4(b + 12);
  return (acc[0] + acc[1]) + (acc[2] + acc[3]);
}

// The mean and principal axis of each subset of a ranked partition, for the fit that follows.
struct SubsetAxes {
  float mean[3][4];
  float axis[3][4];
};

// The part of the subsets' variance off each one's principal axis, for the partitions in
// `candidates`; `axes`, when given, receives each one's subset means and axes.
void LineResiduals(const float x[4][16], int n, int subsets, const int* candidates, int count, float* score,
                   SubsetAxes* axes) {
  const SubsetMasks& masks = SubsetMaskTables();
  // Each texel's channels and their products (the upper triangle), lane by lane.
  float q[14][16];
  int terms = 0;
  for (int r = 0; r < n; ++r) std::memcpy(q[terms++], x[r], sizeof q[0]);
  for (int r = 0; r < n; ++r)
    for (int c = r; c < n; ++c, ++terms)
      for (int i = 0; i < 16; ++i) q[terms][i] = x[r][i] * x[c][i];
  float total[14];
  for (int j = 0; j < terms; ++j) {
    total[j] = 0;
    for (int i = 0; i < 16; ++i) total[j] += q[j][i];
  }
  const int kind = subsets - 2;
  for (int k = 0; k < count; ++k) {
    const int p = candidates[k];
    float sums[3][14];
    for (int j = 0; j < terms; ++j) {
      float rest = total[j];
      for (int s = 1; s < subsets; ++s) rest -= sums[s][j] = Dot16(masks.in[kind][p][s - 1], q[j]);
      sums[0][j] = rest;
    }
    float sum_residual = 0;
    for (int s = 0; s < subsets; ++s) {
      const float num = masks.count[kind][p][s];
      float axis[4] = {}, cov[4][4] = {}, trace = 0;
      if (num >= 2) {
        for (int r = 0, j = n; r < n; ++r)
          for (int c = r; c < n; ++c, ++j) {
            cov[r][c] = cov[c][r] = sums[s][j] - sums[s][r] * sums[s][c] / num;
            if (r == c) trace += cov[r][c];
          }
        sum_residual += std::max(0.0f, trace - PrincipalAxis(cov, n, axis, 3));
      }
      if (axes) {
        for (int c = 0; c < 4; ++c) {
          axes[k].mean[s][c] = c < n && num > 0 ? sums[s][c] / num : 0.0f;
          axes[k].axis[s][c] = c < n ? axis[c] : 0.0f;
        }
      }
    }
    score[k] = sum_residual;
  }
}

// LineResiduals for colour alone and the first `count` partitions (a multiple of four), four
// partitions at a time, the lanes being partitions: each subset's sums come from every texel's
// masks at once, and the power steps run on four subsets together.
void WideLineResiduals(const float x[3][16], int subsets, int count, float* residual, SubsetAxes* axes) {
  const SubsetMasks& masks = SubsetMaskTables();
  const int kind = subsets - 2;
  float q[9][16], total[9] = {};
  for (int i = 0; i < 16; ++i) {
    for (int c = 0, j = 3; c < 3; ++c) {
      q[c][i] = x[c][i];
      for (int r = c; r < 3; ++r, ++j) q[j][i] = x[c][i] * x[r][i];
    }
    for (int j = 0; j < 9; ++j) total[j] += q[j][i];
  }
  for (int g = 0; g < count / 4; ++g) {
    Float4x sums[3][9];
    for (int j = 0; j < 9; ++j) sums[0][j] = Float4x{} + total[j];
    for (int s = 1; s < subsets; ++s) {
      for (int j = 0; j < 9; ++j) sums[s][j] = Float4x{};
      for (int i = 0; i < 16; ++i) {
        const Float4x in = Load4(&masks.by_texel[kind][s - 1][i][4 * g]);
        for (int j = 0; j < 9; ++j) sums[s][j] += in * q[j][i];
      }
      for (int j = 0; j < 9; ++j) sums[0][j] -= sums[s][j];
    }
    Float4x sum_residual = {};
    for (int s = 0; s < subsets; ++s) {
      const Float4x num = Load4(&masks.count_by_subset[kind][s][4 * g]);
      Float4x mean[3], cov[3][3];
      for (int c = 0; c < 3; ++c) mean[c] = sums[s][c] / num;
      for (int c = 0, j = 3; c < 3; ++c)
        for (int r = c; r < 3; ++r, ++j) cov[c][r] = cov[r][c] = sums[s][j] - sums[s][c] * mean[r];
      auto times = [&cov](const Float4x* v, Float4x* out) {
        for (int c = 0; c < 3; ++c) out[c] = (cov[c][0] * v[0] + cov[c][1] * v[1]) + cov[c][2] * v[2];
      };
      Float4x v[3], next[3];
      for (int c = 0; c < 3; ++c) v[c] = cov[c][c] + 1e-3f * static_cast<float>(c + 1);
      Int4x flat = {};
      for (int k = 0; k < 3; ++k) {
        times(v, next);
        Float4x norm = {};
        for (int c = 0; c < 3; ++c) {
          const Float4x a = next[c] < 0.0f ? -next[c] : next[c];
          norm = a > norm ? a : norm;
        }
        flat |= norm < 1e-12f;
        norm = flat ? Float4x{} + 1.0f : norm;
        for (int c = 0; c < 3; ++c) v[c] = flat ? Float4x{} : next[c] / norm;
      }
      times(v, next);
      const Float4x along = (v[0] * next[0] + v[1] * next[1]) + v[2] * next[2];
      const Float4x len2 = (v[0] * v[0] + v[1] * v[1]) + v[2] * v[2];
      const Float4x eigen = flat ? Float4x{} : along / (flat ? Float4x{} + 1.0f : len2);
      const Float4x off = cov[0][0] + cov[1][1] + cov[2][2] - eigen;
      sum_residual += off > 0.0f ? off : Float4x{};
      for (int l = 0; l < 4; ++l)
        for (int c = 0; c < 4; ++c) {
          axes[4 * g + l].mean[s][c] = c < 3 ? mean[c][l] : 0.0f;
          axes[4 * g + l].axis[s][c] = c < 3 ? v[c][l] : 0.0f;
        }
    }
    std::memcpy(&residual[4 * g], &sum_residual, sizeof sum_residual);
  }
}

// The positions of the `keep` smallest of `count` scores, smallest first (ties by position).
void SmallestFirst(const float* score, int count, int keep, int* out) {
  int all[64];
  for (int i = 0; i < count; ++i) all[i] = i;
  keep = std::min(keep, count);
  const auto before = [score](int a, int b) { return score[a] < score[b] || (score[a] == score[b] && a < b); };
  // The order is total, so either sort gives the same; the heap costs more once most are kept.
  if (2 * keep >= count) std::sort(all, all + count, before);
  else std::partial_sort(all, all + keep, all + count, before);
  std::copy(all, all + keep, out);
}

// Partitions of `subsets` subsets (those below `count`), best first, `keep` of them into `out`
// (channels from `n` on are left out):
// first the third with the least variance within their subsets (mode 0: all sixteen), cheap to
// find, then these by how far their subsets stray from a line. `bound`, when given, receives each kept partition's
// distance from lines: no palette, which lies on one line per subset, comes closer. `axes`
// receives the subsets' means and axes.
// Line residuals and axes of partitions already ranked for this block, by partition: modes 0 and 2
// share the three-subset partitions (mode 0's sixteen are mode 2's first sixteen).
struct LineCache {
  uint64_t known = 0;
  float residual[64];
  SubsetAxes axes[64];
};

int RankPartitions(const float px[16][4], int n, int subsets, int count, int keep, int* out,
                   float* bound = nullptr, SubsetAxes* axes = nullptr, LineCache* cache = nullptr) {
  const SubsetMasks& masks = SubsetMaskTables();
  keep = std::min(keep, count);
  float x[4][16], sum[4] = {}, total = 0;
  for (int c = 0; c < n; ++c)
    for (int i = 0; i < 16; ++i) {
      x[c][i] = px[i][c];
      sum[c] += x[c][i];
      total += x[c][i] * x[c][i];
    }
  // Variance within the subsets: the sum of squares less each subset's squared sum over its count,
  // four partitions at a time. The subsets' sums are of whole numbers, exact in any order.
  const int kind = subsets - 2, groups = (count + 3) / 4;
  Float4x subset_sum[2][4][16];  // [subset - 1][channel][partitions / 4]
  for (int s = 1; s < subsets; ++s)
    for (int c = 0; c < n; ++c) {
      Float4x* acc = subset_sum[s - 1][c];
      for (int g = 0; g < groups; ++g) acc[g] = Float4x{};
      for (int i = 0; i < 16; ++i) {
        const float* in = masks.by_texel[kind][s - 1][i];
        for (int g = 0; g < groups; ++g) acc[g] += Load4(in + 4 * g) * x[c][i];
      }
    }
  float variance[64];
  for (int g = 0; g < groups; ++g) {
    Float4x v = Float4x{} + total, rest[4];
    for (int c = 0; c < n; ++c) rest[c] = Float4x{} + sum[c];
    for (int s = 1; s < subsets; ++s) {
      Float4x squared = {};
      for (int c = 0; c < n; ++c) {
        const Float4x d = subset_sum[s - 1][c][g];
        rest[c] -= d;
        squared += d * d;
      }
      v -= squared / Load4(&masks.count_by_subset[kind][s][4 * g]);
    }
    Float4x squared = {};
    for (int c = 0; c < n; ++c) squared += rest[c] * rest[c];
    const Float4x result = v - squared / Load4(&masks.count_by_subset[kind][0][4 * g]);
    std::memcpy(&variance[4 * g], &result, sizeof result);
  }
  // Mode 0's sixteen partitions are all ranked by their lines: with about five texels a subset, a
  // noisy block's best three-subset split can hold the most variance, and it is cheap to rank them all.
  int order[64];
  const int shortlist = count <= 16 ? count : std::min(count, std::max(keep, 8));
  SmallestFirst(variance, count, shortlist, order);
  float residual[64];
  SubsetAxes shortlist_axes[64];
  if (cache && axes) {
    int missing[64], fresh = 0;
    for (int k = 0; k < shortlist; ++k)
      if (!(cache->known >> order[k] & 1)) missing[fresh++] = order[k];
    float fresh_residual[64];
    SubsetAxes fresh_axes[64];
    LineResiduals(x, n, subsets, missing, fresh, fresh_residual, fresh_axes);
    for (int k = 0; k < fresh; ++k) {
      cache->residual[missing[k]] = fresh_residual[k];
      cache->axes[missing[k]] = fresh_axes[k];
      cache->known |= uint64_t{1} << missing[k];
    }
    for (int k = 0; k < shortlist; ++k) {
      residual[k] = cache->residual[order[k]];
      shortlist_axes[k] = cache->axes[order[k]];
    }
  } else {
    LineResiduals(x, n, subsets, order, shortlist, residual, axes ? shortlist_axes : nullptr);
  }
  int ranked[64];
  SmallestFirst(residual, shortlist, keep, ranked);
  for (int k = 0; k < keep; ++k) {
    out[k] = order[ranked[k]];
    if (bound) bound[k] = residual[ranked[k]];
    if (axes) axes[k] = shortlist_axes[ranked[k]];
  }
  return keep;
}

// ==============================================================================================
// BC7

inline int ExpandBits(int v, int bits) { return bits >= 8 ? v : (v << (8 - bits)) | (v >> (2 * bits - 8)); }

// Nearest stored value of each 8-bit level at `bits` bits, without a p-bit (p = 0 in the table's
// second index) or with p-bit 0 or 1 (1, 2).
struct Bc7Quant {
  uint8_t q[9][3][256];
  uint8_t value[9][3][256];  // what the decoder makes of it
};
Bc7Quant MakeBc7Quant() {
  Bc7Quant t{};
  for (int bits = 4; bits <= 8; ++bits) {
    for (int p = 0; p < 3; ++p) {
      if (p && bits == 8) continue;
      for (int v = 0; v < 256; ++v) {
        int best = INT_MAX;
        for (int q = 0; q < (1 << bits); ++q) {
          const int d = p ? ExpandBits((q << 1) | (p - 1), bits + 1) : ExpandBits(q, bits);
          if (std::abs(d - v) < best) {
            best = std::abs(d - v);
            t.q[bits][p][v] = static_cast<uint8_t>(q);
            t.value[bits][p][v] = static_cast<uint8_t>(d);
          }
        }
      }
    }
  }
  return t;
}
// Built on first use: a program that never encodes pays nothing for it at start.
const Bc7Quant& Bc7QuantTables() {
  static const Bc7Quant tables = MakeBc7Quant();
  return tables;
}

// Mode 5's colour endpoints whose first interpolated value (weight 21) is each 8-bit level exactly.
struct Bc7Single {
  uint8_t pair[256][2];
};
Bc7Single MakeBc7Single() {
  Bc7Single t{};
  int best[256];
  std::fill(best, best + 256, INT_MAX);
  for (int a = 0; a < 128; ++a)
    for (int b = 0; b < 128; ++b) {
      const int v = Interpolate(ExpandBits(a, 7), ExpandBits(b, 7), 21);
      if (std::abs(a - b) < best[v]) {
        best[v] = std::abs(a - b);
        t.pair[v][0] = static_cast<uint8_t>(a), t.pair[v][1] = static_cast<uint8_t>(b);
      }
    }
  return t;
}
// Built on first use: a program that never encodes pays nothing for it at start.
const Bc7Single& Bc7SingleTables() {
  static const Bc7Single tables = MakeBc7Single();
  return tables;
}

enum PbitKind { kNoPbit, kSharedPbit, kEndpointPbit };

// What one subset fit stores: `n` channels read from source channels `ch`, at `bits` bits each.
struct SubsetForm {
  int n;
  int ch[4];
  int bits[4];
  PbitKind pbit;
  int index_bits;
};

struct SubsetFit {
  int error = INT_MAX;
  int q[2][4] = {};
  int p[2] = {};
  uint8_t index[16] = {};  // by position in the subset's texel list
};

inline int DecodeEndpoint(const SubsetForm& form, int q, int p, int c) {
  return form.pbit == kNoPbit ? ExpandBits(q, form.bits[c]) : ExpandBits((q << 1) | p, form.bits[c] + 1);
}

// Index of the weight nearest each position 0-64 along a segment, for 3- and 4-bit indices.
struct NearestWeight {
  uint8_t index[5][65];
};
constexpr NearestWeight MakeNearestWeight() {
  NearestWeight t{};
  for (int bits = 2; bits <= 4; ++bits)
    for (int w = 0; w <= 64; ++w) {
      int best = 0;
      auto distance = [w](int weight) { return weight > w ? weight - w : w - weight; };
      for (int k = 1; k < (1 << bits); ++k)
        if (distance(kWeights[bits][k]) < distance(kWeights[bits][best])) best = k;
      t.index[bits][w] = static_cast<uint8_t>(best);
    }
  return t;
}
constexpr NearestWeight kNearestWeight = MakeNearestWeight();

// Indices and error of stored endpoints against the subset's texels: every texel takes its nearest
// palette entry (ties to the lower index), four texels at a time. Distances are taken at four
// times the scale, so that a squared error carries its entry's index in its four low bits and one
// minimum finds both; every value stays an integer under 2^24, exact in the float lanes.
template <int N>
int EvaluateLanes(const Points& pts, const Float4x pal[16][N], int levels, SubsetFit& fit, int limit) {
  int error = 0;
  for (int at = 0; at < pts.count; at += 4) {
    Float4x x[N];
    for (int c = 0; c < N; ++c) x[c] = Load4(&pts.lanes[c][at]) * 4.0f;
    Float4x best = Float4x{} + 1e30f;
    for (int k = 0; k < levels; ++k) {
      Float4x e = Float4x{} + static_cast<float>(k);
      for (int c = 0; c < N; ++c) {
        const Float4x d = x[c] - pal[k][c];
        e += d * d;
      }
      best = e < best ? e : best;
    }
    const Int4x packed = __builtin_convertvector(best, Int4x);
    for (int i = at; i < std::min(at + 4, pts.count); ++i) {
      fit.index[i] = static_cast<uint8_t>(packed[i - at] & 15);
      error += packed[i - at] >> 4;
    }
    if (error >= limit) break;
  }
  fit.error = error;
  return error;
}

int EvaluateSubset(const Points& pts, const SubsetForm& form, SubsetFit& fit, int limit) {
  const int levels = 1 << form.index_bits;
  const int* weights = kWeights[form.index_bits];
  int d0[4] = {}, d1[4] = {};
  for (int c = 0; c < form.n; ++c) {
    d0[c] = DecodeEndpoint(form, fit.q[0][c], fit.p[0], c);
    d1[c] = DecodeEndpoint(form, fit.q[1][c], fit.p[1], c);
  }
  const Float4x origin = {static_cast<float>(d0[0]), static_cast<float>(d0[1]), static_cast<float>(d0[2]),
                          static_cast<float>(d0[3])};
  const Float4x dir = Float4x{static_cast<float>(d1[0]), static_cast<float>(d1[1]), static_cast<float>(d1[2]),
                              static_cast<float>(d1[3])} -
                      origin;
  // The decoder's interpolation, (64 a + w (b - a) + 32) >> 6, of values that are never negative:
  // truncating the quotient is the shift.
  // The entries at four times the scale, each channel across the lanes.
  Float4x entry[16];
  const Float4x base = origin * 64.0f + 32.0f;
  for (int k = 0; k < levels; ++k)
    entry[k] = __builtin_convertvector(
                   __builtin_convertvector((base + dir * static_cast<float>(weights[k])) * (1.0f / 64.0f), Int4x),
                   Float4x) *
               4.0f;
  auto lanes = [&]<int N>() {
    Float4x pal[16][N];
    for (int k = 0; k < levels; ++k)
      for (int c = 0; c < N; ++c) pal[k][c] = Float4x{} + entry[k][c];
    return EvaluateLanes<N>(pts, pal, levels, fit, limit);
  };
  switch (form.n) {
    case 1: return lanes.template operator()<1>();
    case 3: return lanes.template operator()<3>();
    default: return lanes.template operator()<4>();
  }
}

inline int Level(float v) { return static_cast<int>(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

// Quantises float endpoints (choosing p-bits by the endpoints' own error, or taking `forced`
// p-bits when given) and scores them; keeps the result in `best` when it is better.
template <int N>
void QuantiseEndpointsOf(const SubsetForm& form, const float e0[4], const float e1[4], const int* forced, SubsetFit& fit) {
  const Bc7Quant& quant = Bc7QuantTables();
  const float* ends[2] = {e0, e1};
  int v[2][N];
  for (int e = 0; e < 2; ++e)
    for (int c = 0; c < N; ++c) v[e][c] = Level(ends[e][c]);
  if (form.pbit == kNoPbit) {
    for (int e = 0; e < 2; ++e)
      for (int c = 0; c < N; ++c) fit.q[e][c] = quant.q[form.bits[c]][0][v[e][c]];
    return;
  }
  if (forced) {
    fit.p[0] = forced[0], fit.p[1] = forced[1];
  } else {
    int cost[2][2] = {};  // [endpoint][p]
    for (int e = 0; e < 2; ++e)
      for (int p = 0; p < 2; ++p)
        for (int c = 0; c < N; ++c) {
          const int d = quant.value[form.bits[c]][1 + p][v[e][c]] - v[e][c];
          cost[e][p] += d * d;
        }
    if (form.pbit == kSharedPbit) {
      fit.p[0] = fit.p[1] = cost[0][1] + cost[1][1] < cost[0][0] + cost[1][0] ? 1 : 0;
    } else {
      fit.p[0] = cost[0][1] < cost[0][0] ? 1 : 0;
      fit.p[1] = cost[1][1] < cost[1][0] ? 1 : 0;
    }
  }
  for (int e = 0; e < 2; ++e)
    for (int c = 0; c < N; ++c) fit.q[e][c] = quant.q[form.bits[c]][1 + fit.p[e]][v[e][c]];
}

void QuantiseEndpoints(const SubsetForm& form, const float e0[4], const float e1[4], const int* forced, SubsetFit& fit) {
  switch (form.n) {
    case 1: return QuantiseEndpointsOf<1>(form, e0, e1, forced, fit);
    case 3: return QuantiseEndpointsOf<3>(form, e0, e1, forced, fit);
    default: return QuantiseEndpointsOf<4>(form, e0, e1, forced, fit);
  }
}

// The stored endpoints of a scored fit again score the same: the refits and searches often land
// there, and only a lower error replaces a fit.
inline bool SameEndpoints(const SubsetFit& a, const SubsetFit& scored) {
  return scored.error != INT_MAX && std::memcmp(a.q, scored.q, sizeof a.q) == 0 && a.p[0] == scored.p[0] &&
         a.p[1] == scored.p[1];
}

void TryEndpoints(const Points& pts, const SubsetForm& form, const float e0[4], const float e1[4], const int* forced,
                  SubsetFit& best) {
  SubsetFit fit;
  QuantiseEndpoints(form, e0, e1, forced, fit);
  if (!SameEndpoints(fit, best) && EvaluateSubset(pts, form, fit, best.error) < best.error) best = fit;
}

// The points reordered by how far each lies from its palette entry in `fit`, farthest first, with
// `fit`'s indices to match (`order` receives each new position's old one).
void FarthestFirst(const Points& pts, const SubsetForm& form, SubsetFit& fit, Points& sorted, int order[16]) {
  const int* weights = kWeights[form.index_bits];
  int error[16];
  for (int i = 0; i < pts.count; ++i) {
    error[i] = 0;
    for (int c = 0; c < form.n; ++c) {
      const int d = Interpolate(DecodeEndpoint(form, fit.q[0][c], fit.p[0], c),
                                DecodeEndpoint(form, fit.q[1][c], fit.p[1], c), weights[fit.index[i]]) -
                    pts.iv[i][c];
      error[i] += d * d;
    }
    int at = i;
    for (; at > 0 && error[order[at - 1]] < error[i]; --at) order[at] = order[at - 1];
    order[at] = i;
  }
  sorted.count = pts.count;
  uint8_t index[16];
  for (int k = 0; k < pts.count; ++k) {
    std::memcpy(sorted.v[k], pts.v[order[k]], sizeof sorted.v[k]);
    std::memcpy(sorted.iv[k], pts.iv[order[k]], sizeof sorted.iv[k]);
    index[k] = fit.index[order[k]];
  }
  sorted.Transpose();
  std::memcpy(fit.index, index, static_cast<size_t>(pts.count));
}

// Moves each stored endpoint channel, all of an endpoint's channels together, and its p-bit, by one
// step while that lowers the fit's error (moving channels together keeps a grey endpoint grey).
// A step is scored only until its error passes the fit's, and the texels the fit serves worst show
// that soonest: they are scored first.
void PolishFit(const Points& unsorted, const SubsetForm& form, SubsetFit& fit, int passes) {
  if (passes <= 0 || fit.error <= 0) return;
  Points pts;
  int order[16];
  FarthestFirst(unsorted, form, fit, pts, order);
  for (int pass = 0; pass < passes && fit.error > 0; ++pass) {
    const int before = fit.error;
    for (int e = 0; e < 2; ++e) {
      bool moved = false;
      for (int c = 0; c <= form.n + 1; ++c) {  // each channel, all channels, the p-bit
        // With one channel, moving all of them is the same trial again unless that channel moved.
        if (c == form.n && form.n == 1 && !moved) continue;
        for (int step = -1; step <= 1; step += 2) {
          SubsetFit trial = fit;
          bool inside = true;
          if (c == form.n + 1) {
            if (form.pbit == kNoPbit || step > 0) continue;
            trial.p[e] ^= 1;
            if (form.pbit == kSharedPbit) trial.p[1 - e] = trial.p[e];
          } else {
            for (int k = 0; k < form.n; ++k) {
              if (c != form.n && c != k) continue;
              trial.q[e][k] += step;
              inside &= trial.q[e][k] >= 0 && trial.q[e][k] < (1 << form.bits[k]);
            }
          }
          if (inside && EvaluateSubset(pts, form, trial, fit.error) < fit.error) {
            fit = trial;
            moved = true;
            break;  // the step back is where this one came from, which scored worse
          }
        }
      }
    }
    if (fit.error >= before) break;
  }
  uint8_t index[16];
  for (int k = 0; k < pts.count; ++k) index[order[k]] = fit.index[k];
  std::memcpy(fit.index, index, static_cast<size_t>(pts.count));
}

// `axis`, when given, holds the points' axis endpoints already (AxisEndpoints).
void FitSubset(const Points& pts, const SubsetForm& form, int rounds, bool pbit_search, SubsetFit& best,
               const float (*axis)[4] = nullptr) {
  float e0[4], e1[4];
  if (axis) {
    std::memcpy(e0, axis[0], sizeof e0);
    std::memcpy(e1, axis[1], sizeof e1);
  } else {
    AxisEndpoints(pts, form.n, e0, e1);
  }
  TryEndpoints(pts, form, e0, e1, nullptr, best);
  const int* weights = kWeights[form.index_bits];
  for (int r = 0; r < rounds && best.error > 0; ++r) {
    int w[16];
    for (int i = 0; i < pts.count; ++i) w[i] = weights[best.index[i]];
    if (!SolveEndpoints(pts, form.n, w, e0, e1)) break;
    const int before = best.error;
    TryEndpoints(pts, form, e0, e1, nullptr, best);
    if (best.error >= before) break;
  }
  if (pbit_search && form.pbit != kNoPbit && best.error > 0) {
    for (int p = 0; p < 4; ++p) {
      const int forced[2] = {p & 1, form.pbit == kSharedPbit ? (p & 1) : p >> 1};
      if (form.pbit == kSharedPbit && p > 1) break;
      TryEndpoints(pts, form, e0, e1, forced, best);
    }
  }
}

// Swaps a fit's endpoints and mirrors its indices, so that the index of list position `anchor`
// loses its top bit; the palette is symmetric, so nothing else changes.
void AnchorFit(SubsetFit& fit, int n, int index_bits, int anchor) {
  const int top = 1 << (index_bits - 1), max = (1 << index_bits) - 1;
  if (fit.index[anchor] < top) return;
  for (int c = 0; c < n; ++c) std::swap(fit.q[0][c], fit.q[1][c]);
  std::swap(fit.p[0], fit.p[1]);
  for (uint8_t& index : fit.index) index = static_cast<uint8_t>(max - index);
}

struct Bc7Block {
  int mode = 0, partition = 0, rotation = 0, selector = 0;
  int ep[3][2][4] = {};
  int pbit[3][2] = {};
  uint8_t index[16] = {}, index2[16] = {};
};

void PackBc7(const Bc7Block& b, uint8_t* out) {
  const Bc7Mode& m = kBc7Modes[b.mode];
  BitWriter w;
  w.Put(uint64_t{1} << b.mode, b.mode + 1);
  w.Put(static_cast<uint64_t>(b.partition), m.partition_bits);
  w.Put(static_cast<uint64_t>(b.rotation), m.rotation_bits);
  w.Put(static_cast<uint64_t>(b.selector), m.selector_bits);
  for (int c = 0; c < 3; ++c)
    for (int s = 0; s < m.subsets; ++s)
      for (int e = 0; e < 2; ++e) w.Put(static_cast<uint64_t>(b.ep[s][e][c]), m.colour_bits);
  for (int s = 0; s < m.subsets; ++s)
    for (int e = 0; e < 2; ++e) w.Put(static_cast<uint64_t>(b.ep[s][e][3]), m.alpha_bits);
  for (int s = 0; s < m.subsets; ++s) {
    if (m.endpoint_pbits) w.Put(static_cast<uint64_t>(b.pbit[s][0]), 1), w.Put(static_cast<uint64_t>(b.pbit[s][1]), 1);
    if (m.shared_pbits) w.Put(static_cast<uint64_t>(b.pbit[s][0]), 1);
  }
  for (int i = 0; i < 16; ++i) {
    bool anchor = false;
    for (int s = 0; s < m.subsets; ++s) anchor |= AnchorOf(m.subsets, b.partition, s) == i;
    w.Put(b.index[i], m.index_bits - (anchor ? 1 : 0));
  }
  if (m.index2_bits)
    for (int i = 0; i < 16; ++i) w.Put(b.index2[i], m.index2_bits - (i == 0 ? 1 : 0));
  w.Store(out);
}

struct Bc7Effort {
  int rounds;
  bool pbit_search;
  int mode1, mode3, mode0, mode2, mode7;  // partitions fitted in full (mode 7: blocks with alpha)
  int rotations;                           // of modes 4 and 5 (1: none)
  int selectors;                           // of mode 4 (1: colour with 2-bit indices only)
  bool mode4, mode5;                       // on opaque blocks
  int polish;                              // passes of endpoint steps on the chosen block
  // Blocks polished: the best and the next best ones found; the best of them after polishing is
  // kept.
  int polished;
  // Modes 0 and 2 (three subsets, coarse endpoints) only for blocks whose best error so far reaches
  // this: below it they seldom win, and ranking their partitions costs as much as fitting mode 1.
  int three_subset_floor;
  // Nor for blocks whose best error so far is below this and within `near_line` of the best
  // two-subset partition's distance from lines: such a block's error is its texels' scatter about
  // those lines, which a third subset's coarser endpoints seldom lower (0: no such cut).
  int near_line_ceiling;
  float near_line;
  // The chosen block's subsets refitted: four-entry palettes over every split of their texels,
  // eight-entry ones over both roundings of each colour endpoint, and in the opaque partitioned
  // modes each subset's indices spread over other ranges of its palette.
  bool refit;
  // Blocks whose best error before the partitioned modes is below 1/`drawing_spread` of their
  // spread (the sum of their channels' squared deviations), and at least `drawing_floor`, are
  // drawings: a few flat colours and edges, where how the texels fall on a palette's steps decides
  // more than how far they stray from lines. For these, modes 0-3 score the `scored[mode]`
  // partitions nearest their lines with their axis endpoints quantised and fit only the best
  // `scored_fits[mode]` in full (0: no such blocks; a mode with no partitions scored keeps its
  // usual ranking). Below the floor a block is nearly exact already, and such scores are too
  // coarse to rank its partitions.
  int drawing_spread, drawing_floor;
  int scored[4];
  int scored_fits[4];
};

Bc7Effort Bc7EffortOf(EncodeQuality q) {
  switch (q) {
    case EncodeQuality::Fast: return {1, false, 1, 0, 0, 0, 1, 1, 1, false, false, 0, 1, 0, 0, 0, false, 0, 0, {}, {}};
    case EncodeQuality::Default:
      return {1, false, 4, 3, 2, 2, 4, 1, 1, true, true, 2, 1, 200, 400, 1.2f, false, 0, 0, {}, {}};
    case EncodeQuality::High:
      return {2, true, 8, 6, 4, 4, 12, 4, 2, true, true, 2, 3, 0, 0, 0, true, 12, 16, {16, 64, 64, 64}, {2, 4, 2, 1}};
    case EncodeQuality::Exhaustive: break;
  }
  return {4, true, 64, 64, 16, 64, 64, 4, 2, true, true, 2, 3, 0, 0, 0, true, 0, 0, {}, {}};
}

class Bc7Encoder {
 public:
  Bc7Encoder(const uint8_t texels[16][4], EncodeQuality quality) : effort_(Bc7EffortOf(quality)) {
    opaque_ = true;
    for (int i = 0; i < 16; ++i) {
      for (int c = 0; c < 4; ++c) px_[i][c] = texels[i][c];
      opaque_ &= texels[i][3] == 255;
      alpha_penalty_ += (255 - texels[i][3]) * (255 - texels[i][3]);
    }
    for (int c = 0; c < 4; ++c) {
      float sum = 0, squares = 0;
      for (int i = 0; i < 16; ++i) sum += static_cast<float>(px_[i][c]), squares += static_cast<float>(px_[i][c] * px_[i][c]);
      spread_ += squares - sum * sum / 16.0f;
    }
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 16; ++i) lanes_[c][i] = static_cast<float>(px_[i][c]);
  }

  void Encode(uint8_t* out) {
    if (TrySingleColour(out)) return;
    if (opaque_ && TryGrey() && best_error_ == 0) {
      PackBc7(best_, out);
      return;
    }
    TryOneSubset(6);
    if (best_error_ > 0) TryRotations(opaque_ ? effort_.mode4 : effort_.mode7 > 1, opaque_ ? effort_.mode5 : true);
    if (opaque_) {
      TryPartitioned(1, effort_.mode1);
      TryPartitioned(3, effort_.mode3);
      if (WorthThreeSubsets()) {
        TryPartitioned(0, effort_.mode0);
        TryPartitioned(2, effort_.mode2);
      }
    } else {
      TryPartitioned(7, effort_.mode7);
    }
    if (effort_.polish && best_error_ > 0) {
      int error = Polish(best_);
      // Blocks far behind the best seldom overtake it.
      for (int k = 0; k < displaced_count_ && error > 0; ++k) {
        if (displaced_error_[k] > best_error_ + best_error_ / 4) break;
        Bc7Block b = displaced_[k];
        if (const int e = Polish(b, false, !scored_any_); e < error) error = e, best_ = b;
      }
    }
    PackBc7(best_, out);
  }

 private:
  bool WorthThreeSubsets() const {
    if (best_error_ < effort_.three_subset_floor) return false;
    const Ranking& two = rankings_[0];
    return !(best_error_ < effort_.near_line_ceiling && two.count > 0 &&
             static_cast<float>(best_error_) < two.bound[0] * effort_.near_line);
  }

  void ClusterRefit(const Points& pts, const SubsetForm& form, SubsetFit& fit) {
    if (!effort_.refit || form.index_bits != 2 || fit.error == 0) return;
    float e0[4], e1[4];
    if (ClusterEndpoints(pts, form.n, e0, e1)) TryEndpoints(pts, form, e0, e1, nullptr, fit);
  }

  // Least-squares endpoints for the fit's indices, every colour channel of both rounded down and
  // up (and every p-bit choice): the nearest stored value is often not the best with 3-bit indices.
  // With a p-bit on each endpoint (mode 0's 5-bit values) the rounding moves indices far enough
  // that searching again from the new indices' solution pays: up to four times while it helps.
  void RoundingSearch(const Points& pts, const SubsetForm& form, SubsetFit& fit) {
    if (!effort_.refit || form.index_bits != 3 || form.n != 3 || fit.error == 0) return;
    for (int round = 0; round < (form.pbit == kEndpointPbit ? 4 : 1) && fit.error > 0; ++round) {
      const int before = fit.error;
      RoundingSearchOnce(pts, form, fit);
      if (fit.error >= before) break;
    }
  }

  // Least-squares endpoints for the fit's indices spread over a narrower or shifted range of the
  // palette (every range of at least three entries): with the texels' extremes on inner entries
  // the endpoints move past them and the steps between fall where the texels are, a fit the
  // refinement from the axis ends never reaches. Each is quantised and scored; the best is kept.
  void RangeSearch(const Points& pts, const SubsetForm& form, SubsetFit& fit) {
    if (!effort_.refit || fit.error == 0) return;
    const int max = (1 << form.index_bits) - 1;
    const SubsetFit start = fit;
    int low = max, high = 0;
    for (int i = 0; i < pts.count; ++i) low = std::min<int>(low, start.index[i]), high = std::max<int>(high, start.index[i]);
    if (low == high) return;
    const int span = high - low;
    for (int lo = 0; lo < max; ++lo)
      for (int hi = lo + 2; hi <= max; ++hi) {
        if (lo == low && hi == high) continue;
        int w[16];
        for (int i = 0; i < pts.count; ++i)
          w[i] = kWeights[form.index_bits][lo + ((start.index[i] - low) * (hi - lo) * 2 + span) / (2 * span)];
        float e0[4], e1[4];
        if (SolveEndpoints(pts, form.n, w, e0, e1)) TryEndpoints(pts, form, e0, e1, nullptr, fit);
      }
  }

  void RoundingSearchOnce(const Points& pts, const SubsetForm& form, SubsetFit& fit) {
    const Bc7Quant& quant = Bc7QuantTables();
    int w[16];
    for (int i = 0; i < pts.count; ++i) w[i] = kWeights[3][fit.index[i]];
    float e[2][4];
    if (!SolveEndpoints(pts, form.n, w, e[0], e[1])) return;
    static constexpr int kNone[] = {-1}, kShared[] = {0, 3}, kEach[] = {0, 1, 2, 3};
    const int* combos = form.pbit == kNoPbit ? kNone : form.pbit == kSharedPbit ? kShared : kEach;
    const int combo_count = form.pbit == kNoPbit ? 1 : form.pbit == kSharedPbit ? 2 : 4;
    for (int j = 0; j < combo_count; ++j) {
      const int p[2] = {combos[j] < 0 ? 0 : combos[j] & 1, combos[j] < 0 ? 0 : combos[j] >> 1};
      int lo[2][4];
      for (int k = 0; k < 2; ++k)
        for (int c = 0; c < form.n; ++c) {
          const int v = Level(e[k][c]);
          int q = quant.q[form.bits[c]][form.pbit == kNoPbit ? 0 : 1 + p[k]][v];
          if (DecodeEndpoint(form, q, p[k], c) > v && q > 0) --q;
          lo[k][c] = std::min(q, (1 << form.bits[c]) - 2);
        }
      for (int bits = 0; bits < 64; ++bits) {
        SubsetFit trial;
        trial.p[0] = p[0], trial.p[1] = p[1];
        for (int k = 0; k < 2; ++k)
          for (int c = 0; c < 3; ++c) trial.q[k][c] = lo[k][c] + ((bits >> (k * 3 + c)) & 1);
        if (!SameEndpoints(trial, fit) && EvaluateSubset(pts, form, trial, fit.error) < fit.error) fit = trial;
      }
    }
  }

  // Endpoint steps on the chosen block, subset by subset (colour and scalar parts apart for
  // modes 4 and 5).
  // Returns the block's error after.
  // The others than the best skip the four-entry refit, and in blocks whose partitions were
  // scored, where more of them are kept, the rounding search as well (the cost of the many more
  // polished there; the endpoint steps still run).
  int Polish(Bc7Block& b, bool cluster = true, bool rounding = true) {
    const Bc7Mode& m = kBc7Modes[b.mode];
    Points pts;
    int anchor = 0, error = 0;
    if (m.rotation_bits) {
      for (int part = 0; part < 2; ++part) {
        const bool colour = part == 0;
        const int scalar = b.rotation ? b.rotation - 1 : 3;
        SubsetForm form{colour ? 3 : 1, {0, 1, 2, 0}, {m.colour_bits, m.colour_bits, m.colour_bits, 0}, kNoPbit, 0};
        if (colour && b.rotation) form.ch[b.rotation - 1] = 3;
        if (!colour) form.ch[0] = scalar, form.bits[0] = m.alpha_bits;
        const bool first_set = colour != (b.selector != 0);  // the 2-bit set
        form.index_bits = first_set ? m.index_bits : m.index2_bits;
        GatherPoints(form, 1, 0, 0, pts, &anchor);
        SubsetFit fit;
        for (int e = 0; e < 2; ++e)
          for (int c = 0; c < form.n; ++c) fit.q[e][c] = colour ? b.ep[0][e][c] : b.ep[0][e][3];
        EvaluateSubset(pts, form, fit, INT_MAX);
        if (cluster) ClusterRefit(pts, form, fit);
        PolishFit(pts, form, fit, effort_.polish);
        AnchorFit(fit, form.n, form.index_bits, 0);
        error += fit.error;
        for (int e = 0; e < 2; ++e)
          for (int c = 0; c < form.n; ++c) (colour ? b.ep[0][e][c] : b.ep[0][e][3]) = fit.q[e][c];
        std::memcpy(first_set ? b.index : b.index2, fit.index, 16);
      }
      return error;
    }
    const SubsetForm form = SpecOf(b.mode);
    for (int s = 0; s < m.subsets; ++s) {
      GatherPoints(form, m.subsets, b.partition, s, pts, &anchor);
      SubsetFit fit;
      for (int e = 0; e < 2; ++e) {
        for (int c = 0; c < form.n; ++c) fit.q[e][c] = b.ep[s][e][c];
        fit.p[e] = b.pbit[s][e];
      }
      EvaluateSubset(pts, form, fit, INT_MAX);
      if (cluster) ClusterRefit(pts, form, fit);
      if (b.mode < 4) RangeSearch(pts, form, fit);
      if (rounding) RoundingSearch(pts, form, fit);
      PolishFit(pts, form, fit, effort_.polish);
      AnchorFit(fit, form.n, form.index_bits, anchor);
      error += fit.error;
      for (int e = 0; e < 2; ++e) {
        for (int c = 0; c < form.n; ++c) b.ep[s][e][c] = fit.q[e][c];
        b.pbit[s][e] = fit.p[e];
      }
      for (int i = 0, k = 0; i < 16; ++i)
        if (SubsetOf(m.subsets, b.partition, i) == s) b.index[i] = fit.index[k++];
    }
    return error + (form.n == 3 ? alpha_penalty_ : 0);
  }

  // A block of one colour: mode 5, colour from endpoints whose weight-21 value is exact, alpha
  // from equal endpoints.
  bool TrySingleColour(uint8_t* out) {
    for (int i = 1; i < 16; ++i)
      for (int c = 0; c < 4; ++c)
        if (px_[i][c] != px_[0][c]) return false;
    Bc7Block b;
    b.mode = 5;
    for (int c = 0; c < 3; ++c) {
      b.ep[0][0][c] = Bc7SingleTables().pair[px_[0][c]][0];
      b.ep[0][1][c] = Bc7SingleTables().pair[px_[0][c]][1];
    }
    b.ep[0][0][3] = b.ep[0][1][3] = px_[0][3];
    std::fill(b.index, b.index + 16, 1);
    PackBc7(b, out);
    return true;
  }

  // An opaque grey block: mode 6 with every pair of odd endpoints (their p-bit is alpha's, which
  // must be 1) a few levels around the block's range, each texel taking its nearest entry. Smooth
  // grey blocks come out exact where a fit and a few steps from it rarely do.
  bool TryGrey() {
    int lo = 255, hi = 0;
    for (int i = 0; i < 16; ++i) {
      if (px_[i][0] != px_[i][1] || px_[i][0] != px_[i][2]) return false;
      lo = std::min(lo, px_[i][0]), hi = std::max(hi, px_[i][0]);
    }
    if (hi - lo > 255) return false;  // wide ranges fit well enough the usual way
    const int* weights = kWeights[4];
    int best = INT_MAX, best_a = 0, best_b = 0;
    for (int a = std::max(1, (lo - 6) | 1); a <= std::min(255, lo + 4); a += 2) {
      for (int b = std::max(1, (hi - 4) | 1); b <= std::min(255, hi + 6); b += 2) {
        int pal[16];
        for (int k = 0; k < 16; ++k) pal[k] = Interpolate(a, b, weights[k]);
        int error = 0;
        for (int i = 0; i < 16 && error < best; ++i) {
          int nearest = INT_MAX;
          for (int k = 0; k < 16; ++k) nearest = std::min(nearest, (pal[k] - px_[i][0]) * (pal[k] - px_[i][0]));
          error += 3 * nearest;
        }
        if (error < best) best = error, best_a = a, best_b = b;
      }
    }
    if (best >= best_error_) return true;
    Bc7Block b;
    b.mode = 6;
    int pal[16];
    for (int k = 0; k < 16; ++k) pal[k] = Interpolate(best_a, best_b, weights[k]);
    for (int i = 0; i < 16; ++i) {
      int nearest = INT_MAX;
      for (int k = 0; k < 16; ++k)
        if (const int d = std::abs(pal[k] - px_[i][0]); d < nearest) nearest = d, b.index[i] = static_cast<uint8_t>(k);
    }
    const bool swap = b.index[0] >= 8;  // the anchor's index loses its top bit
    for (int c = 0; c < 3; ++c) b.ep[0][0][c] = (swap ? best_b : best_a) >> 1, b.ep[0][1][c] = (swap ? best_a : best_b) >> 1;
    b.ep[0][0][3] = b.ep[0][1][3] = 127;
    b.pbit[0][0] = b.pbit[0][1] = 1;
    if (swap)
      for (uint8_t& index : b.index) index = static_cast<uint8_t>(15 - index);
    Consider(best, b);
    return true;
  }

  void GatherPoints(const SubsetForm& form, int subsets, int partition, int subset, Points& pts, int* anchor) const {
    pts.count = 0;
    const int anchor_texel = AnchorOf(subsets, partition, subset);
    for (int i = 0; i < 16; ++i) {
      if (SubsetOf(subsets, partition, i) != subset) continue;
      if (i == anchor_texel) *anchor = pts.count;
      for (int c = 0; c < 4; ++c) {
        pts.iv[pts.count][c] = c < form.n ? px_[i][form.ch[c]] : 0;
        pts.v[pts.count][c] = static_cast<float>(pts.iv[pts.count][c]);
      }
      ++pts.count;
    }
    pts.Transpose();
  }

  // Keeps the best block and, for polishing, the ones it displaced (best first). Scored fits come
  // in the order of their scores, not of the blocks they make, so among them the next best are
  // kept too, displaced or not.
  void Consider(int error, const Bc7Block& b) {
    const int room = std::min(effort_.polished - 1, kMaxDisplaced);
    if (error >= best_error_) {
      if (!scoring_ || room <= 0 || (displaced_count_ == room && error >= displaced_error_[room - 1])) return;
      Keep(error, b, room);
      return;
    }
    if (best_error_ < INT_MAX && room > 0) Keep(best_error_, best_, room);
    best_error_ = error, best_ = b;
  }

  void Keep(int error, const Bc7Block& b, int room) {
    int at = std::min(displaced_count_, room - 1);
    displaced_count_ = std::min(displaced_count_ + 1, room);
    for (; at > 0 && displaced_error_[at - 1] > error; --at) {
      displaced_[at] = displaced_[at - 1];
      displaced_error_[at] = displaced_error_[at - 1];
    }
    displaced_[at] = b;
    displaced_error_[at] = error;
  }

  SubsetForm SpecOf(int mode) const {
    const Bc7Mode& m = kBc7Modes[mode];
    SubsetForm form{m.alpha_bits ? 4 : 3, {0, 1, 2, 3}, {m.colour_bits, m.colour_bits, m.colour_bits, m.alpha_bits},
                 m.endpoint_pbits ? kEndpointPbit : (m.shared_pbits ? kSharedPbit : kNoPbit), m.index_bits};
    return form;
  }

  void TryOneSubset(int mode) { FitPartition(mode, 0); }

  // `axes`, when given, holds the subsets' means and axes from the ranking. (No estimate of the
  // indices' step error skips a fit: where texels gather in a few colours, as at a drawing's edges,
  // the steps cost nothing, and such partitions are the ones that win.)
  void FitPartition(int mode, int partition, const SubsetAxes* axes = nullptr) {
    const Bc7Mode& m = kBc7Modes[mode];
    const SubsetForm form = SpecOf(mode);
    Points pts[3];
    int anchor[3] = {};
    float ends[3][2][4];
    for (int s = 0; s < m.subsets; ++s) {
      GatherPoints(form, m.subsets, partition, s, pts[s], &anchor[s]);
      if (axes) EndpointsAlong(pts[s], form.n, axes->mean[s], axes->axis[s], ends[s][0], ends[s][1]);
    }
    Bc7Block b;
    b.mode = mode;
    b.partition = partition;
    int error = form.n == 3 ? alpha_penalty_ : 0;
    for (int s = 0; s < m.subsets && error < best_error_; ++s) {
      SubsetFit fit;
      FitSubset(pts[s], form, effort_.rounds, effort_.pbit_search, fit, axes ? ends[s] : nullptr);
      AnchorFit(fit, form.n, form.index_bits, anchor[s]);
      error += fit.error;
      for (int e = 0; e < 2; ++e) {
        for (int c = 0; c < form.n; ++c) b.ep[s][e][c] = fit.q[e][c];
        b.pbit[s][e] = fit.p[e];
      }
      for (int i = 0, k = 0; i < 16; ++i)
        if (SubsetOf(m.subsets, partition, i) == s) b.index[i] = fit.index[k++];
    }
    Consider(error, b);
  }

  // The best partitions of the mode's kind, ranked once per block for every mode that shares them.
  void TryPartitioned(int mode, int keep) {
    if (keep <= 0 || best_error_ == 0) return;
    const Bc7Mode& m = kBc7Modes[mode];
    const int count = 1 << m.partition_bits;
    const int kind = m.subsets == 2 ? 0 : (count == 16 ? 1 : 2);
    const bool drawing = effort_.drawing_spread > 0 && mode < 4 && best_error_ >= effort_.drawing_floor &&
                         static_cast<float>(best_error_) * static_cast<float>(effort_.drawing_spread) < spread_;
    const int scored = drawing ? std::min(effort_.scored[mode], count) : 0;
    if (scored > 0) keep = effort_.scored_fits[mode];
    // The wider ranking that scoring starts from is kept apart: the modes that are not scored rank
    // as ever.
    const int slot = scored > 0 ? kind + 3 : kind;
    Ranking& ranking = rankings_[slot];
    if (scored > 0 && ranking.count < scored) {
      float residual[64];
      SubsetAxes axes[64];
      WideLineResiduals(lanes_, m.subsets, count, residual, axes);
      int order[64];
      SmallestFirst(residual, count, scored, order);
      for (int k = 0; k < scored; ++k) {
        ranking.order[k] = order[k];
        ranking.bound[k] = residual[order[k]];
        ranking.axes[k] = axes[order[k]];
      }
      ranking.count = scored;
    } else if (ranking.count < std::max(keep, scored)) {
      float px[16][4];
      // Opaque blocks rank by colour alone: alpha is the same everywhere.
      for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 4; ++c) px[i][c] = c == 3 && opaque_ ? 0.0f : static_cast<float>(px_[i][c]);
      ranking.count =
          RankPartitions(px, opaque_ ? 3 : 4, m.subsets, count, std::max(keep, scored), ranking.order, ranking.bound,
                         ranking.axes, m.subsets == 3 ? &three_subset_lines_ : nullptr);
    }
    if (scored > 0) {
      FitBestScored(mode, slot, std::min(scored, ranking.count), keep);
      return;
    }
    // Partitions come in order of their bound: once one cannot beat the best block, none after it can.
    // (The bound's axis comes from a few power steps, so it may overshoot a little: kept at 7/8.)
    for (int k = 0; k < std::min(keep, ranking.count) && best_error_ > 0; ++k) {
      if (ranking.bound[k] * 0.875f >= static_cast<float>(best_error_)) break;
      FitPartition(mode, ranking.order[k], &ranking.axes[k]);
    }
  }

  // A partition's error with each subset's axis endpoints quantised and every texel taking the
  // entry its projection onto its subset's stored segment rounds to: close enough to the nearest
  // entry to rank partitions by, and far cheaper than gathering each subset and searching its
  // palette. Four texels at a time, each lane taking its own subset's values through the
  // partition's masks (colour only: the modes scored are opaque).
  int ScorePartition(const SubsetForm& form, int subsets, int partition, const SubsetAxes& axes) const {
    return subsets == 2 ? ScorePartitionOf<2>(form, partition, axes) : ScorePartitionOf<3>(form, partition, axes);
  }
  template <int subsets>
  int ScorePartitionOf(const SubsetForm& form, int partition, const SubsetAxes& axes) const {
    const float(*in)[16] = SubsetMaskTables().in[subsets - 2][partition];
    const uint32_t table = subsets == 2 ? kPartitions2[partition] : kPartitions3[partition];
    const int levels = 1 << form.index_bits;
    // Each lane's value of `v` (one per subset); exact for whole numbers.
    auto pick = [&](int g, const float* v) {
      Float4x r = Float4x{} + v[0];
      for (int s = 1; s < subsets; ++s) r += Load4(&in[s - 1][4 * g]) * (v[s] - v[0]);
      return r;
    };
    float mean[3][3], axis[3][3];  // [channel][subset]
    for (int s = 0; s < subsets; ++s)
      for (int c = 0; c < 3; ++c) mean[c][s] = axes.mean[s][c], axis[c][s] = axes.axis[s][c];
    alignas(16) float along[16];
    for (int g = 0; g < 4; ++g) {
      Float4x t = {};
      for (int c = 0; c < 3; ++c) t += (Load4(&lanes_[c][4 * g]) - pick(g, mean[c])) * pick(g, axis[c]);
      std::memcpy(&along[4 * g], &t, sizeof t);
    }
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (int i = 0; i < 16; ++i) {
      const int s = static_cast<int>((table >> (2 * i)) & 3);
      lo[s] = std::min(lo[s], along[i]), hi[s] = std::max(hi[s], along[i]);
    }
    float origin[3][3], dir[3][3], scale[3];  // origin and dir [channel][subset]
    for (int s = 0; s < subsets; ++s) {
      const float len2 = axes.axis[s][0] * axes.axis[s][0] + axes.axis[s][1] * axes.axis[s][1] +
                         axes.axis[s][2] * axes.axis[s][2];
      const float a = len2 > 1e-12f ? lo[s] / len2 : 0.0f, b = len2 > 1e-12f ? hi[s] / len2 : 0.0f;
      float e0[4], e1[4];
      for (int c = 0; c < 3; ++c) e0[c] = axes.mean[s][c] + axes.axis[s][c] * a, e1[c] = axes.mean[s][c] + axes.axis[s][c] * b;
      SubsetFit fit;
      QuantiseEndpoints(form, e0, e1, nullptr, fit);
      float length2 = 0;
      for (int c = 0; c < 3; ++c) {
        origin[c][s] = static_cast<float>(DecodeEndpoint(form, fit.q[0][c], fit.p[0], c));
        dir[c][s] = static_cast<float>(DecodeEndpoint(form, fit.q[1][c], fit.p[1], c)) - origin[c][s];
        length2 += dir[c][s] * dir[c][s];
      }
      scale[s] = length2 > 0 ? static_cast<float>(levels - 1) / length2 : 0.0f;
    }
    // The decoder's weights are k * 64 / (levels - 1) rounded, never a half away.
    const float step = 64.0f / static_cast<float>(levels - 1), top = static_cast<float>(levels - 1);
    Float4x error = {};
    for (int g = 0; g < 4; ++g) {
      Float4x x[3], o[3], d[3], t = {};
      for (int c = 0; c < 3; ++c) {
        x[c] = Load4(&lanes_[c][4 * g]), o[c] = pick(g, origin[c]), d[c] = pick(g, dir[c]);
        t += (x[c] - o[c]) * d[c];
      }
      Float4x k = __builtin_convertvector(__builtin_convertvector(t * pick(g, scale) + 0.5f, Int4x), Float4x);
      k = k < 0.0f ? Float4x{} : k;
      k = k > top ? Float4x{} + top : k;
      const Float4x w = __builtin_convertvector(__builtin_convertvector(k * step + 0.5f, Int4x), Float4x);
      for (int c = 0; c < 3; ++c) {
        const Float4x entry = __builtin_convertvector(
            __builtin_convertvector((o[c] * 64.0f + w * d[c] + 32.0f) * (1.0f / 64.0f), Int4x), Float4x);
        const Float4x e = x[c] - entry;
        error += e * e;
      }
    }
    return static_cast<int>((error[0] + error[1]) + (error[2] + error[3]));
  }

  // The first `count` partitions of the ranking scored by their subsets' axis endpoints, quantised,
  // against the texels; the best `fits` of them fitted in full. A partition's scoring stops once it
  // passes the fits-th best score so far, or its distance from lines shows it cannot get there.
  void FitBestScored(int mode, int slot, int count, int fits) {
    const Ranking& ranking = rankings_[slot];
    const Bc7Mode& m = kBc7Modes[mode];
    const SubsetForm form = SpecOf(mode);
    fits = std::min(fits, count);
    if (fits <= 0) return;
    float score[64];
    int top[64], tops = 0;
    for (int k = 0; k < count; ++k) {
      score[k] = 1e30f;
      const int limit = tops == fits ? top[fits - 1] : INT_MAX;
      if (ranking.bound[k] * 0.875f >= static_cast<float>(std::min(limit, best_error_))) continue;
      const int error = ScorePartition(form, m.subsets, ranking.order[k], ranking.axes[k]);
      if (error >= limit) continue;
      score[k] = static_cast<float>(error);
      int at = std::min(tops, fits - 1);
      tops = std::min(tops + 1, fits);
      for (; at > 0 && top[at - 1] > error; --at) top[at] = top[at - 1];
      top[at] = error;
    }
    int pick[64];
    SmallestFirst(score, count, fits, pick);
    scoring_ = scored_any_ = true;
    for (int k = 0; k < fits && best_error_ > 0 && score[pick[k]] < 1e30f; ++k)
      FitPartition(mode, ranking.order[pick[k]], &ranking.axes[pick[k]]);
    scoring_ = false;
  }

  // Modes 4 and 5: colour and one scalar channel fitted apart, with the scalar channel being alpha
  // or, rotated, one of the colours. Both modes start from the same axes of a rotation.
  void TryRotations(bool mode4, bool mode5) {
    // The rotations whose three colour-index channels lie closest to a line come first: the
    // channel left out is the one that least follows the others.
    float mean[4] = {}, cov[4][4] = {};
    for (int i = 0; i < 16; ++i)
      for (int c = 0; c < 4; ++c) mean[c] += static_cast<float>(px_[i][c]) / 16.0f;
    for (int i = 0; i < 16; ++i)
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) cov[r][c] += (px_[i][r] - mean[r]) * (px_[i][c] - mean[c]);
    float residual[4];
    for (int rotation = 0; rotation < 4; ++rotation) {
      const int left_out = rotation ? rotation - 1 : 3;
      float sub[4][4] = {}, trace = 0;
      for (int r = 0, rr = 0; r < 4; ++r) {
        if (r == left_out) continue;
        for (int c = 0, cc = 0; c < 4; ++c) {
          if (c == left_out) continue;
          sub[rr][cc++] = cov[r][c];
        }
        trace += cov[r][r];
        ++rr;
      }
      float axis[4];
      residual[rotation] = trace - PrincipalAxis(sub, 3, axis, 3);
    }
    int order[4];
    SmallestFirst(residual, 4, std::min(effort_.rotations, 4), order);
    for (int k = 0; k < std::min(effort_.rotations, 4) && best_error_ > 0; ++k) {
      const int rotation = order[k];
      const int scalar = rotation ? rotation - 1 : 3;
      int colour_channels[4] = {0, 1, 2, 0};
      if (rotation) colour_channels[rotation - 1] = 3;
      Points colour_pts, scalar_pts;
      int anchor = 0;
      const SubsetForm gather_colour{3, {colour_channels[0], colour_channels[1], colour_channels[2], 0}, {}, kNoPbit, 2};
      const SubsetForm gather_scalar{1, {scalar, 0, 0, 0}, {}, kNoPbit, 2};
      GatherPoints(gather_colour, 1, 0, 0, colour_pts, &anchor);
      GatherPoints(gather_scalar, 1, 0, 0, scalar_pts, &anchor);
      float colour_axis[2][4], scalar_axis[2][4];
      AxisEndpoints(colour_pts, 3, colour_axis[0], colour_axis[1]);
      AxisEndpoints(scalar_pts, 1, scalar_axis[0], scalar_axis[1]);
      for (int mode = 5; mode >= 4; --mode) {
        if (!(mode == 5 ? mode5 : mode4)) continue;
        const Bc7Mode& m = kBc7Modes[mode];
        for (int selector = 0; selector <= m.selector_bits && selector < effort_.selectors; ++selector) {
          SubsetForm colour = gather_colour, alpha = gather_scalar;
          colour.bits[0] = colour.bits[1] = colour.bits[2] = m.colour_bits;
          colour.index_bits = selector ? m.index2_bits : m.index_bits;
          alpha.bits[0] = m.alpha_bits;
          alpha.index_bits = selector ? m.index_bits : m.index2_bits;
          SubsetFit colour_fit, alpha_fit;
          FitSubset(colour_pts, colour, effort_.rounds, false, colour_fit, colour_axis);
          if (colour_fit.error >= best_error_) continue;
          FitSubset(scalar_pts, alpha, effort_.rounds, false, alpha_fit, scalar_axis);
          AnchorFit(colour_fit, 3, colour.index_bits, 0);
          AnchorFit(alpha_fit, 1, alpha.index_bits, 0);
          Bc7Block b;
          b.mode = mode;
          b.rotation = rotation;
          b.selector = selector;
          for (int e = 0; e < 2; ++e) {
            for (int c = 0; c < 3; ++c) b.ep[0][e][c] = colour_fit.q[e][c];
            b.ep[0][e][3] = alpha_fit.q[e][0];
          }
          for (int i = 0; i < 16; ++i) {
            b.index[i] = selector ? alpha_fit.index[i] : colour_fit.index[i];
            b.index2[i] = selector ? colour_fit.index[i] : alpha_fit.index[i];
          }
          Consider(colour_fit.error + alpha_fit.error, b);
        }
      }
    }
  }

  struct Ranking {
    int count = 0;
    int order[64];
    float bound[64];
    SubsetAxes axes[64];
  };

  Bc7Effort effort_;
  // Two subsets, three subsets (mode 0's 16 partitions, mode 2's 64); then the same for scoring.
  Ranking rankings_[6];
  LineCache three_subset_lines_;
  int px_[16][4];
  bool opaque_ = true;
  int alpha_penalty_ = 0;
  float spread_ = 0;  // the sum of the channels' squared deviations from their means
  alignas(16) float lanes_[3][16];  // the colour channels, texels as lanes
  int best_error_ = INT_MAX;
  Bc7Block best_;
  static constexpr int kMaxDisplaced = 2;
  Bc7Block displaced_[kMaxDisplaced];
  int displaced_error_[kMaxDisplaced];
  int displaced_count_ = 0;
  bool scoring_ = false;  // fits come from FitBestScored
  bool scored_any_ = false;
};

// ==============================================================================================
// BC6H
//
// Texels are taken as the integers of their half bits (the sign applied for the signed form), the
// space the decoder interpolates in up to a constant factor: endpoints unquantise to 16 bits, are
// interpolated there and scaled by 31/64 (unsigned) or 31/32 (signed) into half bits.
//
// In that space a region's range is often wide next to its palette's eight steps, so the default
// and high levels rank the two-region partitions by their error against even steps between each
// region's ends rather than by their distance from lines (SearchByEstimate).

inline int HalfToInt(uint16_t h, bool is_signed) {
  return is_signed && (h & 0x8000) ? -static_cast<int>(h & 0x7FFF) : static_cast<int>(h);
}

// The decoder's 16-bit value of an endpoint stored at `bits` bits.
inline int Unquantise6(int q, int bits, bool is_signed) { return Unquantize(q, bits, is_signed); }

inline int Finish(int v, bool is_signed) {
  if (!is_signed) return (v * 31) >> 6;
  return v < 0 ? -(((-v) * 31) >> 5) : (v * 31) >> 5;
}

// The 16-bit value whose finished half integer is `h`, as a float.
inline float ToUnquantised(float h, bool is_signed) { return h * (is_signed ? 32.0f : 64.0f) / 31.0f; }

int QuantiseBc6(float x, int bits, bool is_signed) {
  const int lo = is_signed ? -((1 << (bits - 1)) - 1) : 0;
  const int hi = is_signed ? (1 << (bits - 1)) - 1 : (1 << bits) - 1;
  const float scale = is_signed ? static_cast<float>(1 << (bits - 1)) / 32768.0f : static_cast<float>(1 << bits) / 65536.0f;
  const int guess = std::clamp(static_cast<int>(std::floor(x * scale)), lo, hi);
  int best = guess;
  float best_d = 1e30f;
  for (int q = std::max(lo, guess - 1); q <= std::min(hi, guess + 2); ++q) {
    const float d = std::fabs(static_cast<float>(Unquantise6(q, bits, is_signed)) - x);
    if (d < best_d) best_d = d, best = q;
  }
  return best;
}

struct Bc6Fit {
  int64_t error = INT64_MAX;
  int q[2][2][3] = {};   // [region][endpoint][channel], stored precision (before deltas)
  uint8_t index[16] = {};
};

class Bc6Encoder {
 public:
  Bc6Encoder(const uint16_t halves[16][3], bool is_signed, EncodeQuality quality)
      : is_signed_(is_signed), quality_(quality) {
    std::memcpy(halves_, halves, sizeof halves_);
    for (int i = 0; i < 16; ++i)
      for (int c = 0; c < 3; ++c) {
        value_[i][c] = HalfToInt(halves[i][c], is_signed);
        px_[i][c] = static_cast<float>(value_[i][c]);
      }
  }

  void Encode(uint8_t* out) {
    if (TrySingleColour(out)) return;
    switch (quality_) {
      case EncodeQuality::Fast: SearchRanked(1, 1, kFastModes, 2, 0); break;
      case EncodeQuality::Default: SearchByEstimate(2, 2, 2, 1, true); break;
      case EncodeQuality::High: SearchByEstimate(4, 4, 3, 2, false); break;
      case EncodeQuality::Exhaustive: SearchRanked(6, 32, kAllTwoRegion, 10, 8); break;
    }
    Pack(out);
  }

 private:
  // Equal texels: mode 13's 16-bit endpoints hold any half exactly.
  bool TrySingleColour(uint8_t* out) {
    for (int i = 1; i < 16; ++i)
      for (int c = 0; c < 3; ++c)
        if (halves_[i][c] != halves_[0][c]) return false;
    best_mode_ = 13;
    best_partition_ = 0;
    for (int c = 0; c < 3; ++c) {
      const int v = value_[0][c];
      const int magnitude = std::abs(v);
      int q = is_signed_ ? (magnitude * 32 + 30) / 31 : (magnitude * 64 + 30) / 31;
      // Negative zero needs a negative endpoint.
      if (is_signed_ && (halves_[0][c] & 0x8000)) q = -std::max(q, 1);
      best_.q[0][0][c] = best_.q[0][1][c] = q;
    }
    std::fill(best_.index, best_.index + 16, 0);
    Pack(out);
    return true;
  }

  // Palette of one region in half integers.
  void Palette(int mode, const int q0[3], const int q1[3], int pal[16][3]) const {
    const Bc6Mode& m = kBc6Modes[mode];
    const int index_bits = m.regions == 2 ? 3 : 4;
    const int* weights = kWeights[index_bits];
    for (int c = 0; c < 3; ++c) {
      const int a = Unquantise6(q0[c], m.endpoint_bits, is_signed_);
      const int b = Unquantise6(q1[c], m.endpoint_bits, is_signed_);
      for (int k = 0; k < (1 << index_bits); ++k) pal[k][c] = Finish(Interpolate(a, b, weights[k]), is_signed_);
    }
  }

  // Indices of the texels and their error; texel `anchor` of a region flagged in
  // `region_anchor_limit` takes only the indices without the top bit. Each index is found from the
  // texel's position along its region's palette and checked against its neighbours (the exhaustive
  // level checks them all). The texels of `fixed_region` keep the indices they have.
  int64_t Evaluate(int mode, int partition, Bc6Fit& fit, int64_t limit, int region_anchor_limit = 0,
                   int fixed_region = -1) const {
    const Bc6Mode& m = kBc6Modes[mode];
    const int index_bits = m.regions == 2 ? 3 : 4, levels = 1 << index_bits;
    const bool every = quality_ == EncodeQuality::Exhaustive;
    int pal[2][16][3];
    double dir[2][3], scale[2];
    for (int r = 0; r < m.regions; ++r) {
      Palette(mode, fit.q[r][0], fit.q[r][1], pal[r]);
      double len2 = 0;
      for (int c = 0; c < 3; ++c) dir[r][c] = pal[r][levels - 1][c] - pal[r][0][c], len2 += dir[r][c] * dir[r][c];
      scale[r] = len2 > 0 ? 64.0 / len2 : 0.0;
    }
    const uint8_t* nearest = kNearestWeight.index[index_bits];
    int64_t error = 0;
    for (int i = 0; i < 16; ++i) {
      const int r = SubsetOf(m.regions, partition, i);
      const bool anchor = (region_anchor_limit >> r & 1) && AnchorOf(m.regions, partition, r) == i;
      const int top = anchor ? levels / 2 : levels;
      int first = 0, last = top - 1;
      if (r == fixed_region) {
        first = last = fit.index[i];
      } else if (!every) {
        double along = 0;
        for (int c = 0; c < 3; ++c) along += (value_[i][c] - pal[r][0][c]) * dir[r][c];
        const int guess = nearest[static_cast<int>(std::clamp(along * scale[r] + 0.5, 0.0, 64.0))];
        first = std::max(0, guess - 1), last = std::min(top - 1, guess + 1);
        if (first > last) first = last;
      }
      int64_t best = INT64_MAX;
      int index = first;
      for (int k = first; k <= last; ++k) {
        int64_t e = 0;
        for (int c = 0; c < 3; ++c) {
          const int d = pal[r][k][c] - value_[i][c];
          e += int64_t{d} * d;
        }
        if (e < best) best = e, index = k;
      }
      fit.index[i] = static_cast<uint8_t>(index);
      error += best;
      if (error >= limit) break;
    }
    fit.error = error;
    return error;
  }

  // Brings every other endpoint within the delta range of the first (transformed modes).
  void ClampDeltas(int mode, Bc6Fit& fit) const {
    const Bc6Mode& m = kBc6Modes[mode];
    if (!m.transformed) return;
    for (int c = 0; c < 3; ++c) {
      const int lo = -(1 << (m.delta_bits[c] - 1)), hi = (1 << (m.delta_bits[c] - 1)) - 1;
      const int base = fit.q[0][0][c];
      for (int e = 1; e < 2 * m.regions; ++e) {
        int& q = fit.q[e / 2][e % 2][c];
        q = base + std::clamp(q - base, lo, hi);
      }
    }
  }

  bool DeltasFit(int mode, const Bc6Fit& fit) const {
    const Bc6Mode& m = kBc6Modes[mode];
    if (!m.transformed) return true;
    for (int c = 0; c < 3; ++c) {
      const int lo = -(1 << (m.delta_bits[c] - 1)), hi = (1 << (m.delta_bits[c] - 1)) - 1;
      for (int e = 1; e < 2 * m.regions; ++e) {
        const int d = fit.q[e / 2][e % 2][c] - fit.q[0][0][c];
        if (d < lo || d > hi) return false;
      }
    }
    return true;
  }

  void Quantise(int mode, const float ends[2][2][3], Bc6Fit& fit) const {
    const Bc6Mode& m = kBc6Modes[mode];
    for (int r = 0; r < m.regions; ++r)
      for (int e = 0; e < 2; ++e)
        for (int c = 0; c < 3; ++c)
          fit.q[r][e][c] = QuantiseBc6(ToUnquantised(ends[r][e][c], is_signed_), m.endpoint_bits, is_signed_);
    ClampDeltas(mode, fit);
  }

  void GatherRegion(int regions, int partition, int r, Points& pts, int* texels) const {
    pts.count = 0;
    for (int i = 0; i < 16; ++i) {
      if (SubsetOf(regions, partition, i) != r) continue;
      texels[pts.count] = i;
      for (int c = 0; c < 3; ++c) pts.v[pts.count][c] = px_[i][c];
      pts.v[pts.count][3] = 0;
      ++pts.count;
    }
  }

  struct Regions {
    bool ready = false;
    Points pts[2];
    int texels[2][16];
    float ends[2][2][3];
  };

  // The regions' texels and axes depend on the partition alone: gathered once for every mode.
  const Regions& RegionsOf(int regions_count, int partition) {
    Regions& regions = regions_[regions_count == 1 ? 32 : partition];
    if (!regions.ready) {
      for (int r = 0; r < regions_count; ++r) {
        GatherRegion(regions_count, partition, r, regions.pts[r], regions.texels[r]);
        float e0[4], e1[4];
        AxisEndpoints(regions.pts[r], 3, e0, e1);
        for (int c = 0; c < 3; ++c) regions.ends[r][0][c] = e0[c], regions.ends[r][1][c] = e1[c];
      }
      regions.ready = true;
    }
    return regions;
  }

  // The fit from the regions' axis ends, quantised, with its indices; `limit` stops the count early.
  Bc6Fit StartFit(int mode, int partition, int64_t limit = INT64_MAX) {
    const Regions& regions = RegionsOf(kBc6Modes[mode].regions, partition);
    Bc6Fit fit;
    Quantise(mode, regions.ends, fit);
    Evaluate(mode, partition, fit, limit);
    return fit;
  }

  // Rounds of least-squares endpoints for the fit's indices while they lower its error.
  void Refine(int mode, int partition, int rounds, Bc6Fit& fit) {
    const Bc6Mode& m = kBc6Modes[mode];
    const int index_bits = m.regions == 2 ? 3 : 4;
    const Regions& regions = RegionsOf(m.regions, partition);
    const Points* pts = regions.pts;
    const auto& texels = regions.texels;
    float ends[2][2][3];
    std::memcpy(ends, regions.ends, sizeof ends);
    for (int round = 0; round < rounds && fit.error > 0; ++round) {
      bool solved = true;
      for (int r = 0; r < m.regions; ++r) {
        int w[16];
        for (int k = 0; k < pts[r].count; ++k) w[k] = kWeights[index_bits][fit.index[texels[r][k]]];
        solved &= SolveEndpoints(pts[r], 3, w, ends[r][0], ends[r][1]);
      }
      if (!solved) break;
      Bc6Fit next;
      Quantise(mode, ends, next);
      if (Evaluate(mode, partition, next, fit.error) >= fit.error) break;
      fit = next;
    }
  }

  // A two-region partition's error before quantisation: each region's texels against eight even
  // steps between its axis ends. Unlike the distance from lines it counts the steps along them,
  // which decide where a region spans a wide range.
  float EstimatePartition(int partition) {
    const Regions& regions = RegionsOf(2, partition);
    float error = 0;
    for (int r = 0; r < 2; ++r) {
      const Points& pts = regions.pts[r];
      const float* e0 = regions.ends[r][0];
      float d[3], len2 = 0;
      for (int c = 0; c < 3; ++c) d[c] = regions.ends[r][1][c] - e0[c], len2 += d[c] * d[c];
      const float scale = len2 > 0 ? 7.0f / len2 : 0.0f;
      for (int i = 0; i < pts.count; ++i) {
        float t = 0;
        for (int c = 0; c < 3; ++c) t += (pts.v[i][c] - e0[c]) * d[c];
        const float k = std::clamp(std::nearbyint(t * scale), 0.0f, 7.0f) / 7.0f;
        for (int c = 0; c < 3; ++c) {
          const float e = pts.v[i][c] - (e0[c] + d[c] * k);
          error += e * e;
        }
      }
    }
    return error;
  }

  static constexpr int kFastModes[] = {1, 0};
  static constexpr int kAllTwoRegion[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  static constexpr int kOneRegion[] = {10, 11, 12, 13};
  static constexpr int kMaxRefined = 8;

  // Every one-region mode, then the listed two-region modes on the `keep` partitions nearest to
  // lines, each fitted in full.
  void SearchRanked(int rounds, int keep, const int* modes2, int modes2_count, int polish) {
    for (int mode : kOneRegion) FitMode(mode, 0, rounds);
    int order[32];
    keep = RankPartitions(px_, 3, 2, 32, keep, order);
    for (int k = 0; k < keep && best_error_ > 0; ++k)
      for (int j = 0; j < modes2_count && best_error_ > 0; ++j) FitMode(modes2[j], order[k], rounds);
    Polish(polish);
  }

  // Every one-region mode fitted in full (`cheap`: only the best start refined); then every
  // two-region mode started (quantised axis ends, no refinement) on the `shapes` partitions of
  // least estimated error, and only the `refined` best starts refined; `cheap` also polishes
  // locally. Which partition serves a block is decided by how its regions' ranges fall on the
  // palette steps as much as by their distance from lines; once that is known, a start's error
  // ranks the modes well enough.
  void SearchByEstimate(int shapes, int refined, int rounds, int polish, bool cheap) {
    if (cheap) {
      // One region, cheaply: every mode started, the best refined.
      Bc6Fit first;
      int first_mode = 10;
      for (int mode : kOneRegion) {
        Bc6Fit fit = StartFit(mode, 0, first.error);
        if (fit.error < first.error) first = fit, first_mode = mode;
      }
      Refine(first_mode, 0, rounds, first);
      Consider(first_mode, 0, first);
    } else {
      for (int mode : kOneRegion) FitMode(mode, 0, rounds);
    }
    float estimate[32];
    for (int p = 0; p < 32; ++p) estimate[p] = EstimatePartition(p);
    int order[32];
    SmallestFirst(estimate, 32, shapes, order);
    // The `refined` best starts so far, least error first (the earlier first on ties); a start's
    // count stops once it cannot join them. Starts are ranked as stored: a start whose anchor
    // cannot swap would lose most of its lead.
    struct Start {
      Bc6Fit fit;
      int mode, partition;
    };
    Start best[kMaxRefined];
    refined = std::min(refined, kMaxRefined);
    int kept = 0;
    for (int k = 0; k < shapes; ++k)
      for (int mode : kAllTwoRegion) {
        const int64_t limit = kept < refined ? INT64_MAX : best[refined - 1].fit.error;
        Bc6Fit fit = StartFit(mode, order[k], limit);
        if (fit.error >= limit) continue;
        MakeStorable(mode, order[k], fit, limit);
        if (fit.error >= limit) continue;
        int at = std::min(kept, refined - 1);
        for (; at > 0 && best[at - 1].fit.error > fit.error; --at) best[at] = best[at - 1];
        best[at] = {fit, mode, order[k]};
        kept = std::min(kept + 1, refined);
      }
    for (int k = 0; k < kept && best_error_ > 0; ++k) {
      Refine(best[k].mode, best[k].partition, rounds, best[k].fit);
      Consider(best[k].mode, best[k].partition, best[k].fit);
    }
    Polish(polish, cheap);
  }

  void FitMode(int mode, int partition, int rounds) {
    Bc6Fit fit = StartFit(mode, partition);
    Refine(mode, partition, rounds, fit);
    Consider(mode, partition, fit);
  }

  // Makes the anchors' indices storable: a region whose anchor needs the top bit swaps its
  // endpoints or, where the deltas cannot follow, takes the best indices without it (counted up to
  // `limit`).
  void MakeStorable(int mode, int partition, Bc6Fit& fit, int64_t limit) const {
    const Bc6Mode& m = kBc6Modes[mode];
    const int levels = m.regions == 2 ? 8 : 16;
    int limited = 0;
    for (int r = 0; r < m.regions; ++r) {
      const int anchor = AnchorOf(m.regions, partition, r);
      if (fit.index[anchor] < levels / 2) continue;
      Bc6Fit swapped = fit;
      for (int c = 0; c < 3; ++c) std::swap(swapped.q[r][0][c], swapped.q[r][1][c]);
      for (int i = 0; i < 16; ++i)
        if (SubsetOf(m.regions, partition, i) == r) swapped.index[i] = static_cast<uint8_t>(levels - 1 - fit.index[i]);
      if (DeltasFit(mode, swapped)) fit = swapped;
      else limited |= 1 << r;
    }
    if (limited) Evaluate(mode, partition, fit, limit, limited);
  }

  // Keeps the fit, made storable, when it is the best so far.
  void Consider(int mode, int partition, Bc6Fit fit) {
    if (fit.error >= best_error_) return;
    MakeStorable(mode, partition, fit, best_error_);
    if (fit.error >= best_error_) return;
    best_error_ = fit.error;
    best_ = fit;
    best_mode_ = mode;
    best_partition_ = partition;
  }

  // The last step: each stored endpoint channel moved by one while that helps. With `local`, a
  // step in one region leaves the other region's indices as they are (cheaper, a little weaker).
  void Polish(int passes, bool local = false) {
    const Bc6Mode& m = kBc6Modes[best_mode_];
    const int lo = is_signed_ ? -((1 << (m.endpoint_bits - 1)) - 1) : 0;
    const int hi = is_signed_ ? (1 << (m.endpoint_bits - 1)) - 1 : (1 << m.endpoint_bits) - 1;
    for (int pass = 0; pass < passes && best_error_ > 0; ++pass) {
      const int64_t before = best_error_;
      for (int r = 0; r < m.regions; ++r)
        for (int e = 0; e < 2; ++e)
          for (int c = 0; c < 3; ++c)
            for (int step = -1; step <= 1; step += 2) {
              Bc6Fit fit = best_;
              int& q = fit.q[r][e][c];
              if (q + step < lo || q + step > hi) continue;
              q += step;
              if (!DeltasFit(best_mode_, fit)) continue;
              // A step no better than the best is dropped by Consider: its count may stop there.
              Evaluate(best_mode_, best_partition_, fit, best_error_, 0, local && m.regions == 2 ? 1 - r : -1);
              Consider(best_mode_, best_partition_, fit);
            }
      if (best_error_ >= before) break;
    }
  }

  void Pack(uint8_t* out) const {
    const int mode = best_mode_;
    const Bc6Mode& m = kBc6Modes[mode];
    uint32_t fields[13] = {};
    const int mask = (1 << m.endpoint_bits) - 1;
    for (int c = 0; c < 3; ++c) {
      const int base = best_.q[0][0][c];
      fields[c] = static_cast<uint32_t>(base & mask);
      for (int e = 1; e < 2 * m.regions; ++e) {
        const int q = best_.q[e / 2][e % 2][c];
        fields[3 * e + c] = m.transformed ? static_cast<uint32_t>((q - base) & ((1 << m.delta_bits[c]) - 1))
                                          : static_cast<uint32_t>(q & mask);
      }
    }
    fields[D] = static_cast<uint32_t>(best_partition_);
    BitWriter w;
    if (mode < 2) {
      w.Put(static_cast<uint64_t>(mode), 2);
    } else {
      int value = 0;
      while (kBc6FiveBitModes[value] != mode) ++value;
      w.Put(static_cast<uint64_t>(value), 5);
    }
    for (int i = 0; i < m.layout.count; ++i) {
      const int op = m.layout.ops[i];
      w.Put((fields[op >> 4] >> (op & 15)) & 1, 1);
    }
    const int index_bits = m.regions == 2 ? 3 : 4;
    for (int i = 0; i < 16; ++i) {
      bool anchor = false;
      for (int r = 0; r < m.regions; ++r) anchor |= AnchorOf(m.regions, best_partition_, r) == i;
      w.Put(best_.index[i], index_bits - (anchor ? 1 : 0));
    }
    w.Store(out);
  }

  bool is_signed_;
  EncodeQuality quality_;
  Regions regions_[33];  // by two-region partition; 32 for one region
  uint16_t halves_[16][3];
  int value_[16][3];
  float px_[16][4] = {};
  int64_t best_error_ = INT64_MAX;
  int best_mode_ = 10, best_partition_ = 0;
  Bc6Fit best_;
};

}  // namespace

void EncodeBc7Block(const uint8_t texels[16][4], EncodeQuality quality, uint8_t* block) {
  Bc7Encoder(texels, quality).Encode(block);
}

void EncodeBc6hBlock(const uint16_t halves[16][3], bool is_signed, EncodeQuality quality, uint8_t* block) {
  Bc6Encoder(halves, is_signed, quality).Encode(block);
}

uint16_t Bc6hInputHalf(float v, bool is_signed) {
  if (std::isnan(v)) return 0;
  if (!is_signed && (v < 0 || std::signbit(v))) return 0;
  // On the bits, one texel at a time: the dropped bits round up only past the half way (ties toward
  // zero), the same as comparing the distances to the halves below and above (checked on every float).
  const uint32_t bits = std::bit_cast<uint32_t>(v);
  const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
  const uint32_t a = bits & 0x7FFFFFFFu;
  if (a >= 0x477FE000u) return sign | 0x7BFF;  // 65504 and up: the largest finite half
  if (a >= 0x38800000u) {                      // normal halves: 13 bits dropped
    const uint32_t down = (((a >> 23) - 112) << 10) | ((a >> 13) & 0x3FFu);
    return static_cast<uint16_t>(sign | (down + ((a & 0x1FFFu) > 0x1000u)));
  }
  if (a >= 0x33000000u) {  // subnormal halves
    const uint32_t m = (a & 0x7FFFFFu) | 0x800000u, shift = 126 - (a >> 23);
    const uint32_t rest = m & ((1u << shift) - 1);
    return static_cast<uint16_t>(sign | ((m >> shift) + (rest > (1u << (shift - 1)))));
  }
  return sign;  // below half the smallest subnormal
}

}  // namespace texkit::detail
