#pragma once
// Where the canvas overlays go, worked out apart from any drawing: the grid levels a frame draws and the
// spacing it keeps, the marks of one grid level, and the segments of a luminance profile. All positions are
// canvas pixels with the origin at the top left and y downward.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace dravolith {

struct GridLevel {
  int32_t spacing = 1;  // texels between marks
  float opacity = 1.0f;
};

// The levels one frame of the grid draws, in drawing order, and the spacing to keep for the next frame.
struct GridPlan {
  int32_t spacing = 1;
  int32_t level_count = 0;
  std::array<GridLevel, 2> levels{};
};

// Marks stay 5 to 70 pixels apart: the spacing moves by tens when they leave that band, and near its ends
// a second level ten times finer or coarser fades in. No level at a zoom that is not above 0 (a canvas of
// no size), or for a spacing below 1; the spacing is then kept as it was.
GridPlan PlanPixelGrid(int32_t spacing, float zoom);

// The marks of one grid level: the clip rectangle (the image's area), the first mark, and the marks per row
// and rows. Mark k sits at (first_x + int(zoom x (k mod columns) x spacing), first_y + int(zoom x (k div
// columns) x spacing)).
struct GridLevelLayout {
  int32_t clip_x = 0, clip_y = 0, clip_width = 0, clip_height = 0;
  int32_t first_x = 0, first_y = 0;
  int32_t columns = 0, rows = 0;
  int32_t count = 0;  // columns x rows
};

// The image's top-left corner is at (x0, y0) on a drawable area of the given size. Marks that could not
// reach the visible part of the image are left out, so that a large image at a small zoom does not ask for
// millions of marks. False, with nothing to draw, for a zoom or spacing not above 0, an empty level or area.
bool LayOutGridLevel(int32_t x0, int32_t y0, float zoom, int32_t spacing, int32_t mip_width, int32_t mip_height,
                     int32_t drawable_width, int32_t drawable_height, GridLevelLayout* layout);

// Rec. 709 luminance of an RGBA sample.
float ProfileLuminance(const std::array<float, 4>& sample);

// The curve's height for a luminance: 0 on the bottom line of a plot plot_height pixels high, 3 on the top;
// values past either end lie outside it. False for a luminance that is not a number.
bool ProfileHeight(float luminance, int32_t plot_height, int32_t* y);

struct ProfileSegment {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool marked = false;  // within four texels of the marked column
};

// One segment per canvas column across a drawable area of the given size, from the samples of a row
// mip_width texels wide. Only the samples given are read; a sample that is not a number breaks the curve.
std::vector<ProfileSegment> LayOutLuminanceProfile(std::span<const std::array<float, 4>> samples, float marked_u,
                                                   int32_t mip_width, int32_t drawable_width, int32_t drawable_height);

}  // namespace dravolith
