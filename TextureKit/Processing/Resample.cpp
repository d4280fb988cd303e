/*
 * Resizes blocks of RGBA float texels one axis at a time. BuildAxisKernel turns a filter into a
 * flat list of source indices and weights, and the row and axis loops only sum what that list
 * says. ResampleBlock runs up to three passes over whole buffers, while ResampleLevel2D does x and
 * y together in small bands, pulling source rows and pushing finished rows through callbacks.
 * Threads share the kernels read-only and write separate output rows. Callers that weight colour
 * by alpha multiply before the filter and divide after it.
 */
#include "TextureKit/Processing/Resample.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "TextureKit/Processing/FormatTable.h"
#include "TextureKit/Processing/Parallel.h"

namespace texkit::detail {
namespace {

// Maps a tap outside 0 .. n - 1 back inside; wrap wins over mirror, and with neither the edge
// texel repeats. C++ % keeps the sign of i, hence the second modulo. With n = 4, index -1 wraps to
// 3; mirrored, k = 7 of period 8 gives 8 - 1 - 7 = 0, so the edge texel is doubled.
int64_t Address(int64_t i, int64_t n, uint32_t flags) {
  if (i >= 0 && i < n) return i;
  if (flags & kFilterWrap) return ((i % n) + n) % n;
  if (flags & kFilterMirror) {
    const int64_t period = 2 * n;
    const int64_t k = ((i % period) + period) % period;
    return k < n ? k : period - 1 - k;
  }
  return std::clamp<int64_t>(i, 0, n - 1);
}

// Catmull-Rom (B = 0, C = 0.5) at distance x from the tap.
double CatmullRom(double x) {
  x = std::fabs(x);
  if (x < 1.0) return 1.5 * x * x * x - 2.5 * x * x + 1.0;
  if (x < 2.0) return -0.5 * x * x * x + 2.5 * x * x - 4.0 * x + 2.0;
  return 0.0;
}

}  // namespace

// Taps are gathered by unfolded index, divided by their sum and only then addressed, so a tap
// beyond the edge keeps its weight and one source texel can appear twice for the same destination.
AxisKernel BuildAxisKernel(uint64_t from, uint64_t to, uint32_t flags) {
  AxisKernel k;
  k.first.reserve(to + 1);
  const double scale = static_cast<double>(from) / static_cast<double>(to);
  const int64_t n = static_cast<int64_t>(from);
  const uint32_t filter = flags & kFilterMask;
  std::vector<std::pair<int64_t, double>> taps;
  for (uint64_t i = 0; i < to; ++i) {
    taps.clear();
    const double centre = (static_cast<double>(i) + 0.5) * scale;  // in source texels, edges at integers
    switch (filter) {
      case kFilterPoint:
        taps.push_back({std::min<int64_t>(n - 1, static_cast<int64_t>(std::floor(centre))), 1.0});
        break;
      case kFilterLinear: {
        // Texel j has its centre at j + 0.5, hence the half step. Going from 2 to 4, texel 0 has
        // centre 0.25 and u = -0.25, so tap -1 weighs 0.25 and tap 0 weighs 0.75.
        const double u = centre - 0.5;
        const double base = std::floor(u);
        const double t = u - base;
        taps.push_back({static_cast<int64_t>(base), 1.0 - t});
        taps.push_back({static_cast<int64_t>(base) + 1, t});
        break;
      }
      case kFilterCubic: {
        const double u = centre - 0.5;
        const double base = std::floor(u);
        for (int j = -1; j <= 2; ++j) taps.push_back({static_cast<int64_t>(base) + j, CatmullRom(u - (base + j))});
        break;
      }
      case kFilterTriangle: {
        // When shrinking, the tent widens with the scale so that no source texel is skipped. From
        // 4 to 2, texel 0 has centre 1 and radius 2; taps -1 .. 2 weigh 0.25, 0.75, 0.75 and 0.25,
        // which the division by their sum then halves.
        const double radius = std::max(scale, 1.0);
        const int64_t lo = static_cast<int64_t>(std::floor(centre - radius - 0.5));
        const int64_t hi = static_cast<int64_t>(std::ceil(centre + radius - 0.5));
        for (int64_t j = lo; j <= hi; ++j) {
          const double w = 1.0 - std::fabs(static_cast<double>(j) + 0.5 - centre) / radius;
          if (w > 0.0) taps.push_back({j, w});
        }
        break;
      }
      default: {  // box: the share of the destination texel's span each source texel covers
        // From 3 to 2 the scale is 1.5: texel 0 spans 0 .. 1.5, covers source 0 fully and source 1
        // by half, and ends with weights 2/3 and 1/3. The j < n test stops a span whose end rounds
        // past the last texel.
        const double lo = static_cast<double>(i) * scale, hi = lo + scale;
        for (int64_t j = static_cast<int64_t>(std::floor(lo)); static_cast<double>(j) < hi && j < n; ++j) {
          const double w = std::min(hi, static_cast<double>(j + 1)) - std::max(lo, static_cast<double>(j));
          if (w > 0.0) taps.push_back({j, w});
        }
        break;
      }
    }
    double sum = 0.0;
    for (auto& t : taps) sum += t.second;
    k.first.push_back(static_cast<uint32_t>(k.source.size()));
    for (auto& t : taps) {
      k.source.push_back(static_cast<uint32_t>(Address(t.first, n, flags)));
      k.weight.push_back(static_cast<float>(sum != 0.0 ? t.second / sum : t.second));
    }
  }
  // The closing entry lets the loops read first[i + 1] for the last texel too.
  k.first.push_back(static_cast<uint32_t>(k.source.size()));
  return k;
}

namespace {

// One axis: `lines` blocks, each of `m` output runs of `inner` texels that lie `out_step` apart,
// each run the weighted sum of input runs `in_step` apart. The runs are contiguous whenever the
// axis is not x, so the inner loop walks memory in order.
void ResampleAxis(const Float4* in, Float4* out, const AxisKernel& k, uint64_t m, uint64_t lines, uint64_t inner,
                  uint64_t in_stride_line, uint64_t in_step, uint64_t out_stride_line, uint64_t out_step) {
  // Average taps per output run, plus one; it only feeds the cost estimate that decides whether
  // threads are started.
  const uint64_t taps = k.source.size() / std::max<uint64_t>(m, 1) + 1;
  ForEachRows(lines * m, inner * taps, [&](uint64_t first, uint64_t last) {
    for (uint64_t run = first; run < last; ++run) {
      const uint64_t line = run / m, i = run % m;
      const Float4* src = in + line * in_stride_line;
      Float4* dst = out + line * out_stride_line + i * out_step;
      // The output buffer may still hold an earlier pass, so each run starts from zero before its
      // taps are added.
      for (uint64_t c = 0; c < inner; ++c) dst[c] = Float4{0, 0, 0, 0};
      for (uint32_t t = k.first[i]; t < k.first[i + 1]; ++t) {
        const Float4* s = src + k.source[t] * in_step;
        const float w = k.weight[t];
        for (uint64_t c = 0; c < inner; ++c) {
          dst[c].r += s[c].r * w, dst[c].g += s[c].g * w, dst[c].b += s[c].b * w, dst[c].a += s[c].a * w;
        }
      }
    }
  });
}

// One row along x: each output texel sums its taps.
void ResampleRow(const Float4* src, Float4* dst, const AxisKernel& k, uint64_t m) {
  for (uint64_t i = 0; i < m; ++i) {
    float r = 0, g = 0, b = 0, a = 0;
    for (uint32_t t = k.first[i]; t < k.first[i + 1]; ++t) {
      const Float4& s = src[k.source[t]];
      const float w = k.weight[t];
      r += s.r * w, g += s.g * w, b += s.b * w, a += s.a * w;
    }
    dst[i] = {r, g, b, a};
  }
}

// The x axis of every row.
void ResampleRows(const Float4* in, Float4* out, const AxisKernel& k, uint64_t n, uint64_t m, uint64_t rows) {
  ForEachRows(rows, n + k.source.size(), [&](uint64_t first, uint64_t last) {
    for (uint64_t row = first; row < last; ++row) ResampleRow(in + row * n, out + row * m, k, m);
  });
}

}  // namespace

void ResampleBlock(const std::vector<Float4>& source, uint64_t width, uint64_t height, uint64_t depth,
                   std::vector<Float4>* result, uint64_t new_width, uint64_t new_height, uint64_t new_depth,
                   uint32_t flags, std::vector<Float4>* scratch) {
  // x, then y, then z, each into the other buffer; sizes shrink or grow one axis at a time.
  std::vector<Float4> a;
  const Float4* current = source.data();
  uint64_t w = width, h = height, d = depth;
  // The buffer just written becomes the input and the older one the next target. The swap moves no
  // texels, and current must be set again because it would otherwise still point at the old input.
  auto pass_done = [&] {
    a.swap(*scratch);
    current = a.data();
  };
  if (new_width != w) {
    const AxisKernel k = BuildAxisKernel(w, new_width, flags);
    scratch->resize(new_width * h * d);
    ResampleRows(current, scratch->data(), k, w, new_width, h * d);
    pass_done();
    w = new_width;
  }
  if (new_height != h) {
    const AxisKernel k = BuildAxisKernel(h, new_height, flags);
    scratch->resize(w * new_height * d);
    ResampleAxis(current, scratch->data(), k, new_height, d, w, w * h, w, w * new_height, w);
    pass_done();
    h = new_height;
  }
  if (new_depth != d) {
    const AxisKernel k = BuildAxisKernel(d, new_depth, flags);
    scratch->resize(w * h * new_depth);
    // Along z a run is a whole slice and there is just one line, so the line strides can be 0.
    ResampleAxis(current, scratch->data(), k, new_depth, 1, w * h, 0, w * h, 0, w * h);
    pass_done();
  }
  // No pass ran, so the sizes are unchanged and the result is a plain copy.
  if (current == source.data()) a = source;
  result->swap(a);
}

bool ResampleLevel2D(const RowSource& source, uint64_t width, uint64_t height, Float4* result, uint64_t new_width,
                     uint64_t new_height, uint32_t flags, const RowSink& sink) {
  // An axis whose size stays is copied, as ResampleBlock does (its identity taps would turn
  // infinities into NaN).
  const bool across = new_width != width, down = new_height != height;
  const AxisKernel kx = across ? BuildAxisKernel(width, new_width, flags) : AxisKernel{};
  const AxisKernel ky = down ? BuildAxisKernel(height, new_height, flags) : AxisKernel{};
  const uint64_t taps_down = down ? ky.source.size() / new_height + 1 : 1;
  // Bands of a few output rows keep their filtered source rows in cache, and the buffers pass from
  // band to band (fresh pages cost more than the filtering here).
  constexpr uint64_t kBand = 16;
  std::atomic<bool> ok{true};
  ForEachRows(new_height, (width + kx.source.size()) * taps_down, [&](uint64_t first, uint64_t last) {
    std::vector<uint32_t> rows;
    // One buffer has two uses: the first width texels can receive a source row, and the new_width
    // texels after them are the sink's spare.
    std::vector<Float4> loaded(width + new_width), filtered;
    Float4* spare = loaded.data() + width;
    for (uint64_t band = first; band < last && ok; band += kBand) {
      const uint64_t band_end = std::min(last, band + kBand);
      // The distinct source rows of the band, each filtered along x once.
      rows.clear();
      for (uint64_t i = band; i < band_end; ++i) {
        if (!down) rows.push_back(static_cast<uint32_t>(i));
        else
          for (uint32_t t = ky.first[i]; t < ky.first[i + 1]; ++t) rows.push_back(ky.source[t]);
      }
      // Neighbouring output rows share taps, and row_of needs a sorted list for its binary search.
      // From 2 to 4 rows with the linear filter and clamping, the taps 0 0 0 1 0 1 1 1 shrink to
      // rows 0 and 1.
      std::sort(rows.begin(), rows.end());
      rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
      if (filtered.size() < rows.size() * new_width) filtered.resize(rows.size() * new_width);
      for (uint64_t r = 0; r < rows.size(); ++r) {
        const Float4* src = source(rows[r], loaded.data());
        if (!src) {
          // The flag is shared: other threads see it before their next band and stop, leaving
          // result partly written.
          ok = false;
          return;
        }
        Float4* dst = filtered.data() + r * new_width;
        if (across) ResampleRow(src, dst, kx, new_width);
        else std::memcpy(dst, src, new_width * sizeof(Float4));
      }
      auto row_of = [&](uint32_t y) {
        return filtered.data() + (std::lower_bound(rows.begin(), rows.end(), y) - rows.begin()) * new_width;
      };
      for (uint64_t i = band; i < band_end; ++i) {
        Float4* dst = result + i * new_width;
        if (!down) {
          std::memcpy(dst, row_of(static_cast<uint32_t>(i)), new_width * sizeof(Float4));
        } else {
          for (uint64_t c = 0; c < new_width; ++c) dst[c] = Float4{0, 0, 0, 0};
          for (uint32_t t = ky.first[i]; t < ky.first[i + 1]; ++t) {
            const Float4* s = row_of(ky.source[t]);
            const float w = ky.weight[t];
            for (uint64_t c = 0; c < new_width; ++c) {
              dst[c].r += s[c].r * w, dst[c].g += s[c].g * w, dst[c].b += s[c].b * w, dst[c].a += s[c].a * w;
            }
          }
        }
        if (!sink(i, dst, spare)) {
          ok = false;
          return;
        }
      }
    }
  });
  return ok;
}

bool WeightsColourByAlpha(const ScratchImage& image, uint32_t flags) {
  const TextureDescription& d = image.GetDescription();
  // Point filtering mixes no texels, so weighting would gain nothing and lose the colour wherever
  // alpha is 0.
  return !(flags & kFilterSeparateAlpha) && HasAlpha(d.format) && d.alpha_mode != AlphaMode::kPremultiplied &&
         (flags & kFilterMask) != kFilterPoint;
}

void MultiplyColourByAlpha(std::vector<Float4>& texels) {
  constexpr uint64_t kRun = 4096;
  // ForEachRows counts in runs of 4096 texels here, rounded up: 5000 texels make 2 runs, and the
  // min below ends the second one at 5000.
  ForEachRows((texels.size() + kRun - 1) / kRun, kRun, [&](uint64_t first, uint64_t last) {
    for (uint64_t i = first * kRun; i < std::min<uint64_t>(last * kRun, texels.size()); ++i) {
      Float4& t = texels[i];
      t.r *= t.a, t.g *= t.a, t.b *= t.a;
    }
  });
}

// Undoes MultiplyColourByAlpha after filtering. Opaque red averaged with a fully transparent texel
// gives red 0.5 and alpha 0.5, and the division restores red to 1.
void DivideColourByAlpha(Float4* texels, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i) {
    Float4& t = texels[i];
    if (t.a != 0.0f) t.r /= t.a, t.g /= t.a, t.b /= t.a;
    else t.r = t.g = t.b = 0.0f;
  }
}

void DivideColourByAlpha(std::vector<Float4>& texels) {
  constexpr uint64_t kRun = 4096;
  ForEachRows((texels.size() + kRun - 1) / kRun, kRun, [&](uint64_t first, uint64_t last) {
    const uint64_t begin = first * kRun;
    DivideColourByAlpha(texels.data() + begin, std::min<uint64_t>(last * kRun, texels.size()) - begin);
  });
}

}  // namespace texkit::detail
