#include "Canvas/CanvasOverlayLayout.h"

#include <algorithm>
#include <cmath>

namespace dravolith {
namespace {

// Marks closer than this many pixels fade out in favour of the level ten times coarser, marks further
// apart than kWidest in favour of the level ten times finer.
constexpr float kClosest = 5.0f;
constexpr float kFadeEnd = 25.0f;
constexpr float kCoarseFadeStart = 50.0f;
constexpr float kWidest = 70.0f;
// No image is this many texels across; the spacing stops growing there.
constexpr int32_t kLargestSpacing = 100000000;
// Positions are kept this far inside the int range, so that sums of two of them still fit.
constexpr double kPositionLimit = 1e9;
// How far a grid mark's arms reach from its point, in pixels.
constexpr double kArmReach = 2.0;
// Heights of the profile beyond this lie far outside any canvas; the line keeps its direction on screen.
constexpr double kFarOutside = 1e7;

int32_t ToPosition(double value) { return static_cast<int32_t>(std::clamp(value, -kPositionLimit, kPositionLimit)); }

void AddLevel(GridPlan& plan, int32_t spacing, float opacity) {
  if (opacity != 0.0f && plan.level_count < static_cast<int32_t>(plan.levels.size())) {
    plan.levels[plan.level_count++] = {spacing, opacity};
  }
}

// The fine level fades in while the level ten times coarser fades out.
void AddFadingToCoarser(GridPlan& plan, int32_t spacing, float distance) {
  const float fine = (distance - kClosest) / kFadeEnd;
  AddLevel(plan, spacing, fine);
  AddLevel(plan, 10 * spacing, 1.0f - fine);
}

// First mark and marks along one axis of a level. The first mark is the image's edge, or the last mark at
// or before the canvas's edge when the image starts before it.
bool LayOutAxis(int32_t origin, double zoom, int32_t spacing, int32_t texels, int32_t drawable, int32_t* first,
                int32_t* count) {
  const double step = zoom * spacing;
  const double end = static_cast<double>(origin) + zoom * texels;
  if (origin >= drawable || end <= 0.0) return false;
  double marks = 0.0;
  if (origin < 0) {
    const double k = std::floor(-static_cast<double>(origin) / step);
    *first = ToPosition(step * k + origin);
    marks = std::floor((drawable + zoom) / zoom) + 1.0;
  } else {
    *first = origin;
    marks = texels;
  }
  // Marks whose arms cannot reach the visible part of the image are clipped away; leave them out.
  const double visible_end = std::min(end, static_cast<double>(drawable));
  const double reaching = std::floor((visible_end + kArmReach - *first) / step) + 2.0;
  *count = static_cast<int32_t>(std::clamp(std::min(marks, reaching), 1.0, kPositionLimit));
  return true;
}

}  // namespace

GridPlan PlanPixelGrid(int32_t spacing, float zoom) {
  GridPlan plan;
  plan.spacing = spacing;
  if (!(zoom > 0.0f) || !std::isfinite(zoom) || spacing < 1 || spacing > kLargestSpacing) return plan;
  int32_t s = spacing;
  const float c = zoom * static_cast<float>(s);
  if (c >= kClosest && c <= kFadeEnd) {
    AddFadingToCoarser(plan, s, c);
  } else if (s > 1 && c >= kCoarseFadeStart && c <= kWidest) {
    const float fine = (c - kCoarseFadeStart) / kWidest;
    AddLevel(plan, s, 1.0f - fine);
    AddLevel(plan, std::max(1, s / 10), fine);
  } else if (c < kClosest) {
    while (zoom * static_cast<float>(s) < kClosest) {
      if (s > kLargestSpacing / 10) return plan;
      s *= 10;
    }
    plan.spacing = s;
    AddLevel(plan, s, 1.0f);
  } else if (c > kWidest) {
    s = std::max(1, s / 10);
    plan.spacing = s;
    const float narrower = zoom * static_cast<float>(s);
    if (narrower >= kClosest && narrower <= kFadeEnd) {
      AddFadingToCoarser(plan, s, narrower);
    } else {
      AddLevel(plan, s, 1.0f);
    }
  } else {
    AddLevel(plan, s, 1.0f);
  }
  return plan;
}

bool LayOutGridLevel(int32_t x0, int32_t y0, float zoom, int32_t spacing, int32_t mip_width, int32_t mip_height,
                     int32_t drawable_width, int32_t drawable_height, GridLevelLayout* layout) {
  *layout = GridLevelLayout{};
  if (!(zoom > 0.0f) || !std::isfinite(zoom) || spacing < 1 || mip_width < 1 || mip_height < 1 || drawable_width < 1 ||
      drawable_height < 1) {
    return false;
  }
  const double z = zoom;
  GridLevelLayout result;
  if (!LayOutAxis(x0, z, spacing, mip_width, drawable_width, &result.first_x, &result.columns) ||
      !LayOutAxis(y0, z, spacing, mip_height, drawable_height, &result.first_y, &result.rows)) {
    return false;
  }
  const int64_t count = static_cast<int64_t>(result.columns) * result.rows;
  if (count > INT32_MAX) return false;
  result.count = static_cast<int32_t>(count);
  result.clip_x = x0;
  result.clip_y = y0;
  result.clip_width = std::max(ToPosition(z * mip_width), 0);
  result.clip_height = std::max(ToPosition(z * mip_height), 0);
  *layout = result;
  return true;
}

float ProfileLuminance(const std::array<float, 4>& sample) {
  return 0.2126729f * sample[0] + 0.7151522f * sample[1] + 0.072175f * sample[2];
}

bool ProfileHeight(float luminance, int32_t plot_height, int32_t* y) {
  if (std::isnan(luminance)) return false;
  const double height = (1.0 - static_cast<double>(luminance) / 3.0) * plot_height;
  *y = static_cast<int32_t>(std::clamp(height, -kFarOutside, kFarOutside));
  return true;
}

std::vector<ProfileSegment> LayOutLuminanceProfile(std::span<const std::array<float, 4>> samples, float marked_u,
                                                   int32_t mip_width, int32_t drawable_width, int32_t drawable_height) {
  std::vector<ProfileSegment> segments;
  const int32_t plot_width = drawable_width - 2;
  const int32_t plot_height = drawable_height - 2;
  if (plot_width <= 0 || plot_height <= 0 || mip_width <= 0 || samples.empty()) return segments;
  // A row read narrower than the level (a probe that held fewer texels) is read only as far as it goes.
  const int64_t last = std::min<int64_t>(mip_width, static_cast<int64_t>(samples.size())) - 1;
  const double step = static_cast<double>(mip_width) / plot_width;
  const double u = marked_u;
  segments.reserve(static_cast<size_t>(drawable_width));
  int32_t y_prev = 0;
  bool prev_valid = ProfileHeight(ProfileLuminance(samples[0]), plot_height, &y_prev);
  // One segment per canvas column: column i − 1 to column i, texel (i − 1) x step to i x step.
  for (int32_t i = 1; i < drawable_width; ++i) {
    const double x_prev = (i - 1) * step;
    const double x_next = i * step;
    const int64_t k = std::min(static_cast<int64_t>(i * step), last);
    int32_t y = 0;
    const bool valid = ProfileHeight(ProfileLuminance(samples[static_cast<size_t>(k)]), plot_height, &y);
    if (valid && prev_valid) {
      segments.push_back({i - 1, y_prev, i, y, x_prev - 4.0 * step < u && u < x_next + 4.0 * step});
    }
    y_prev = y;
    prev_valid = valid;
  }
  return segments;
}

}  // namespace dravolith
