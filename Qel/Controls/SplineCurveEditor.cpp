/*
 * Edits a curve held as a list of knots and draws it. The mouse and key handlers change the list,
 * and Rebuild then turns it into the spline that hit tests and drawing evaluate, so a change
 * without Rebuild leaves the curve behind its knots. The selection is a flag in the knots: a press
 * sets it, and drag, release and deletion look for it. A drag only redraws, and the release after
 * it emits curve_changed. The free functions at the top work on any knot list or texture and know
 * nothing of the view.
 */
#include "Qel/Controls/SplineCurveEditor.h"

#include <algorithm>
#include <cmath>

#include "Qel/Controls/ControlPictures.h"
#include "Qel/Controls/RangeValue.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Painter/PaintLayer.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "QelGraphics/Resources/RawDataTextures.h"
#include "QelPlatform/WindowKeys.h"

namespace qel {
namespace {

const Color kEditorBackground(0xFF4D4D4Du);
const Color kDiagonal(0xFF222222u);
const Color kWhite(1.0f, 1.0f, 1.0f, 1.0f);
const Color kBlack(0.0f, 0.0f, 0.0f, 1.0f);
// A knot covers 7 x 7 pixels: its centre pixel and three on each side.
constexpr int32_t kKnotHalf = 3;

}  // namespace

const Color kSplineBelowCurve(0.1f, 0.1f, 0.1f, 0.6f);
const Color kSplineAboveCurve(0.12f, 0.12f, 0.12f, 1.0f);

// ---------------------------------------------------------------------------------------------------------
// Knot lists

SplineKnotList DefaultKnots() { return {{0.0, 0.0, false, false}, {1.0, 1.0, false, false}}; }

void AddOrUpdateKnot(SplineKnotList& list, double x, double y, bool selected) {
  for (SplineKnot& knot : list) {
    // The comparison is exact, so 0.5 and 0.5000001 are two knots. A NaN x would match no knot and
    // break the order that the sort below relies on.
    if (knot.x != x) continue;
    if (knot.y == y) return;
    knot.y = y;
    knot.selected = selected;
    return;
  }
  // Adding a knot may move the whole list in memory, so references and iterators into it do not
  // survive this call.
  list.push_back({x, y, selected, false});
  std::stable_sort(list.begin(), list.end(), [](const SplineKnot& a, const SplineKnot& b) { return a.x < b.x; });
}

void AssignKnots(SplineKnotList& target, const SplineKnotList& source) {
  if (&target == &source) {
    target = DefaultKnots();
    return;
  }
  target = source;
}

void BuildSpline(CubicSpline& spline, const SplineKnotList& list) {
  std::vector<double> xs;
  std::vector<double> ys;
  xs.reserve(list.size());
  ys.reserve(list.size());
  for (const SplineKnot& knot : list) {
    if (knot.reserved) continue;
    xs.push_back(knot.x);
    ys.push_back(knot.y);
  }
  // The two pairs of zeros ask for natural ends. The x values have to rise strictly, which a
  // sorted list without equal x provides.
  spline.Set(static_cast<int>(xs.size()), xs, ys, 0, 0.0, 0, 0.0);
}

bool FillSplineLookup(IOpenGLBaseTexture& texture, const CubicSpline& spline, bool has_curve) {
  constexpr float kXMinimum = 0.0f, kXMaximum = 1.0f, kYMinimum = 0.0f, kYMaximum = 1.0f;
  // For 256 columns the step is 1/256, so the last column samples 0.99609375 and not 1.
  const float step = (kXMaximum - kXMinimum) / static_cast<float>(texture.GetWidth());
  return FillCurveTexture(texture, [&](int32_t column) {
    const float x = kXMinimum + step * static_cast<float>(column);
    const auto y = has_curve ? static_cast<float>(spline.Evaluate(x)) : 0.0f;
    // The byte is truncated, not rounded: a y of 0.5 gives 127.5 and is stored as 127.
    const uint8_t byte = CurveByte(y, kYMinimum, kYMaximum - kYMinimum);
    return std::array<uint8_t, 4>{byte, byte, byte, byte};
  });
}

std::unique_ptr<TextureLayer> MakeCurveCheckerboard(int32_t cell) {
  // The pattern is repeated, so an even number of cells must fit into 64 texels, or equal greys
  // would meet at the seams; cells of 8 give eight a side.
  const Image2D checkerboard(64, 64, Color(0xFF323232u), Color(0xFF535353u), cell, cell);
  const ObjectRef<BaseTexture> texture = ObjectRef<BaseTexture>::Adopt(new Texture2D(checkerboard, nullptr, 0));
  TexCoordTransform coordinates;
  coordinates.SetMode(TexCoordMode::Offset);
  coordinates.SetWrap(WRAP_REPEAT, WRAP_REPEAT, WRAP_REPEAT);
  return std::make_unique<TextureLayer>(BaseTexture::GetDeviceTexture(texture.Get()), coordinates, kWhite, true,
                                        AlphaBlendState{false, BLEND_ONE, BLEND_ZERO});
}

void AppendCurveLine(std::vector<TexturedVertex>& lines, float x0, float y0, float x1, float y1, const Color& c) {
  lines.push_back({x0, y0, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, c.red, c.green, c.blue, c.alpha});
  lines.push_back({x1, y1, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, c.red, c.green, c.blue, c.alpha});
}

// ---------------------------------------------------------------------------------------------------------
// The editor

SplineCurveEditor::SplineCurveEditor(const char*, int) {
  SetMinimumSize(600, 400);
  // OnKeyDown ignores keys without the key focus, so the press that selects a knot also has to
  // bring the focus.
  SetKeyFocusOnMouseDown(true);
  lookup_ = renderer_.CreateCurveTexture(kSplineLookupWidth, kSplineLookupHeight);
  checkerboard_ = MakeCurveCheckerboard(8);
  knot_layer_ = std::make_unique<TextureLayer>(
      CreateDeviceTextureFromRawData(kCurveKnotPicture.block, kCurveKnotPicture.size), TexCoordTransform{}, kWhite,
      true, AlphaBlendState{true, BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA});
  // The list starts with the two default knots, but the spline is empty until it is built from
  // them.
  Rebuild();
  mouse_down.connect(
      [this](int x, int y, unsigned long buttons, unsigned long keys) { OnMouseDown(x, y, buttons, keys); });
  mouse_up.connect(sigc::mem_fun(*this, &SplineCurveEditor::OnMouseUp));
  mouse_drag.connect([this](int x, int y, int dx, int dy, unsigned long buttons, unsigned long keys) {
    OnMouseDrag(x, y, dx, dy, buttons, keys);
  });
  key_down.connect(sigc::mem_fun(*this, &SplineCurveEditor::OnKeyDown));
}

SplineCurveEditor::~SplineCurveEditor() = default;

// These must stay the same keys that OnKeyDown handles.
bool SplineCurveEditor::WantsKeyEvent(uint32_t, uint32_t key_symbol, const char*) {
  return key_symbol == platform::VK_DELETE || key_symbol == platform::VK_BACK;
}

// Neither coordinate is clamped here. Adding a selected knot leaves other selections alone, and
// drag and deletion then act on the first selected knot in the list.
void SplineCurveEditor::AddKnot(double x, double y, bool selected) {
  AddOrUpdateKnot(knots_, x, y, selected);
  Rebuild();
  curve_changed.emit(this);
  RequestRedraw();
}

void SplineCurveEditor::ResetKnots() { knots_ = DefaultKnots(); }

// The list is taken as it is, neither sorted nor checked. The caller must pass rising x, because
// the first and last entries are used as the ends of the curve and list neighbours as neighbours
// in x.
void SplineCurveEditor::SetKnots(const SplineKnotList& knots) {
  AssignKnots(knots_, knots);
  Rebuild();
}

double SplineCurveEditor::GetClampedValue(double x) const {
  if (knots_.size() < 2) return 0.0;
  double y = 0.0;
  if (x < knots_.front().x) {
    y = knots_.front().y;
  } else if (x > knots_.back().x) {
    y = knots_.back().y;
  } else {
    y = spline_.Evaluate(x);
  }
  // A cubic spline can swing beyond the y of its knots, so the result is limited even between
  // them.
  return std::clamp(y, static_cast<double>(y_minimum_), static_cast<double>(y_maximum_));
}

// In a view 640 wide the curve area is 600 wide, and x = 0.5 lands on pixel 320.
int32_t SplineCurveEditor::KnotPixelX(double x) const {
  const double width = std::max(GetWidth() - 2 * kInset, 0);
  return TruncateToPixel((x - x_minimum_) * width / (double{x_maximum_} - x_minimum_) + kInset);
}

int32_t SplineCurveEditor::KnotPixelY(double y) const {
  const double height = std::max(GetHeight() - 2 * kInset, 0);
  return TruncateToPixel((1.0 - (y - y_minimum_) / (double{y_maximum_} - y_minimum_)) * height + kInset);
}

void SplineCurveEditor::OnMouseDown(int a, int b, unsigned long, unsigned long) {
  // The selection is dropped before any test, so a press beside the curve also deselects, and the
  // drag after it moves nothing.
  for (SplineKnot& knot : knots_) knot.selected = false;
  grab_x_ = 0.0f;
  grab_y_ = 0.0f;
  const int32_t w = GetWidth();
  const int32_t h = GetHeight();
  // Without a curve area there is nothing to pick, and the divisions below would be by 0.
  if (w <= 2 * kInset || h <= 2 * kInset) return;
  if (a < kInset || a > w - kInset || b < kInset || b > h - kInset) return;

  // The inverse of the pixel mapping: in a view of 640 x 440 a press at (320, 120) gives u = 0.5
  // and v = 1 - 100 / 400 = 0.75.
  const double u = std::min<double>(w - kInset, std::max(a - kInset, 0)) / (w - 2 * kInset);
  const double xc = (1.0 - u) * x_minimum_ + u * x_maximum_;
  const double v = 1.0 - std::min<double>(h - kInset, std::max(b - kInset, 0)) / (h - 2 * kInset);
  const double yc = (1.0 - v) * y_minimum_ + v * y_maximum_;

  for (SplineKnot& knot : knots_) {
    const int32_t px = KnotPixelX(knot.x);
    const int32_t py = KnotPixelY(knot.y);
    if (std::abs(a - px) <= kGrabDistance && std::abs(b - py) <= kGrabDistance) {
      knot.selected = true;
      // The distance from the knot's centre is kept for the drag, so the knot does not jump under
      // the pointer: a press at 323 on a knot at 320 stores 3.
      grab_x_ = static_cast<float>(a - px);
      grab_y_ = static_cast<float>(b - py);
      Rebuild();
      RequestRedraw();
      return;
    }
  }
  // The distance to the curve is measured only vertically. Because y spans 1, four pixels of a 400
  // pixel area are 0.01. The new knot takes the pointer's y rather than the curve's, and its grab
  // offset stays 0.
  if (std::fabs(yc - GetClampedValue(xc)) <= static_cast<double>(kGrabDistance) / (h - 2 * kInset)) {
    AddOrUpdateKnot(knots_, xc, yc, true);
    Rebuild();
    curve_changed.emit(this);
    RequestRedraw();
  }
}

void SplineCurveEditor::OnMouseUp(int, int, unsigned long, unsigned long) {
  RequestRedraw();
  const bool any_selected =
      std::any_of(knots_.begin(), knots_.end(), [](const SplineKnot& knot) { return knot.selected; });
  // Dragging emits nothing, so this reports its result once. It is also emitted when a selected
  // knot was pressed but not moved.
  if (any_selected) curve_changed.emit(this);
}

// Since the moved knot cannot pass a neighbour, the list stays sorted without another sort. The
// first and last knots have a neighbour on one side only.
void SplineCurveEditor::KeepGaps(size_t index) {
  SplineKnot& knot = knots_[index];
  const bool has_next = index + 1 < knots_.size();
  if (index == 0) {
    if (has_next) knot.x = std::min(knot.x, knots_[1].x - kKnotGap);
    return;
  }
  const double previous = knots_[index - 1].x;
  if (!has_next) {
    knot.x = std::max(knot.x, previous + kKnotGap);
    return;
  }
  const double next = knots_[index + 1].x;
  // Neighbours closer than two gaps leave no room for both: the midpoint still keeps x rising.
  if (next - previous < 2.0 * kKnotGap) {
    // Between 0.50 and 0.51 the knot goes to 0.505.
    knot.x = previous + (next - previous) * 0.5;
    return;
  }
  // Between neighbours at 0.3 and 0.6 the knot is held within 0.31 to 0.59.
  knot.x = std::max(std::min(knot.x, next - kKnotGap), previous + kKnotGap);
}

void SplineCurveEditor::OnMouseDrag(int a, int b, int dx, int dy, unsigned long, unsigned long) {
  if (knots_.size() < 2) return;
  auto selected = std::find_if(knots_.begin(), knots_.end(), [](const SplineKnot& knot) { return knot.selected; });
  if (selected == knots_.end()) return;
  const int32_t w = GetWidth() - 2 * kInset;
  const int32_t h = GetHeight() - 2 * kInset;
  if (w <= 0 || h <= 0) return;
  SplineKnot& knot = *selected;
  // What is left between the pointer and the knot's present pixel, less the offset from the press.
  const double target_x = static_cast<double>(a) - KnotPixelX(knot.x) - grab_x_;
  const double target_y = static_cast<double>(b) - KnotPixelY(knot.y) - grab_y_;
  double step_x = 0.0;
  // The knot follows only while the pointer moves towards the remaining distance. If it is held at
  // pixel 620 and the pointer comes back from 650, dx is negative but the distance still positive,
  // so it waits until the pointer has passed it.
  if ((dx > 0 && target_x > 0.0) || (dx < 0 && target_x < 0.0)) {
    step_x = target_x * (double{x_maximum_} - x_minimum_) / w;
  }
  double step_y = 0.0;
  if ((dy > 0 && target_y > 0.0) || (dy < 0 && target_y < 0.0)) {
    step_y = target_y * (double{y_maximum_} - y_minimum_) / h;
  }
  knot.x = std::clamp(knot.x + step_x, static_cast<double>(x_minimum_), static_cast<double>(x_maximum_));
  // The step is subtracted because a pointer moving down has to lower y.
  knot.y = std::clamp(knot.y - step_y, static_cast<double>(y_minimum_), static_cast<double>(y_maximum_));
  // The gaps come after the range clamp, since that clamp knows nothing of the neighbours.
  KeepGaps(static_cast<size_t>(selected - knots_.begin()));
  Rebuild();
  RequestRedraw();
}

void SplineCurveEditor::OnKeyDown(unsigned long, unsigned long key, unsigned long, const char*, unsigned short) {
  if (!HasKeyFocus()) return;
  if (key != platform::VK_DELETE && key != platform::VK_BACK) return;
  auto selected = std::find_if(knots_.begin(), knots_.end(), [](const SplineKnot& knot) { return knot.selected; });
  // Kept in a variable because erase invalidates the iterator. One key press removes at most one
  // knot, and the last two stay, as a curve needs both.
  const bool had_selection = selected != knots_.end();
  if (had_selection && knots_.size() > 2) knots_.erase(selected);
  Rebuild();
  if (had_selection) curve_changed.emit(this);
  RequestRedraw();
}

void SplineCurveEditor::Draw(GraphicsEngine& engine, bool) {
  const Geometry g = GetLocalGeometry();
  const Geometry area{kInset, kInset, std::max(g.width - 2 * kInset, 0), std::max(g.height - 2 * kInset, 0)};
  BasePainter* painter = GetCurrentPainter();
  if (painter) painter->PaintBackground(engine, g);
  engine.DrawColorQuad(g.x, g.y, g.width, g.height, kEditorBackground);
  if (painter && checkerboard_) {
    painter->PushDrawLayer(engine, area, checkerboard_.get(), false);
    painter->PopLayers(1);
  }
  // The clip cuts off the parts of curve and knots outside the area, so a knot in a corner shows
  // only partly. It must be popped on every path, so there is no return before the pop.
  engine.PushClippingRectangle({area.x, area.y, area.width, area.height});
  {
    AlphaBlendScope blend(engine, true, BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA);
    // Alpha is not written, so the translucent shade below the curve leaves the target's alpha as
    // it was. Both scopes close before the knots are drawn, whose layer has its own blend state.
    ColorMaskScope mask(engine, true, true, true, false);
    if (knots_.size() >= 2) {
      DrawCurve(engine, area);
    } else {
      const auto y = static_cast<float>(g.height - kInset - 1);
      engine.DrawLine(static_cast<float>(area.x), y, static_cast<float>(area.x + area.width), y, kWhite);
    }
  }
  if (painter && knot_layer_) {
    for (const SplineKnot& knot : knots_) {
      painter->DrawPaintLayer(engine, {KnotPixelX(knot.x) - kKnotHalf, KnotPixelY(knot.y) - kKnotHalf, 7, 7},
                              knot_layer_.get());
    }
  }
  engine.PopClippingRectangle();
  // Drawn after the clip is popped, because the outline lies two pixels outside the area and would
  // be cut away.
  engine.DrawQuadOutline(static_cast<float>(area.x - 2), static_cast<float>(area.y - 2),
                         static_cast<float>(area.width + 4), static_cast<float>(area.height + 4), kBlack);
}

void SplineCurveEditor::DrawCurve(GraphicsEngine& engine, const Geometry& area) {
  if (lookup_ && renderer_.IsAvailable()) {
    // The texture is filled again at each draw, so it needs no separate update when the knots
    // change. Without a renderer the lines below are still drawn.
    FillSplineLookup(*lookup_, spline_, true);
    renderer_.Plot(*this, area, lookup_, kSplineBelowCurve, kSplineAboveCurve);
  }
  // Clearing keeps the memory, so later frames of the same width need no new allocation.
  polyline_.clear();
  const auto left = static_cast<float>(area.x);
  const auto right = static_cast<float>(area.x + area.width);
  const auto top = static_cast<float>(area.y);
  const auto bottom = static_cast<float>(area.y + area.height);
  // The diagonal goes in first, so the curve is drawn over it.
  AppendCurveLine(polyline_, left, bottom, right, top, kDiagonal);
  const int32_t n = area.width;
  if (n > 1) {
    // Below the lowest value the curve is lifted by a pixel, so it stays visible on the bottom edge.
    const double floor_y = y_minimum_ + 1.0 / std::max(area.height, 1);
    double previous_x = KnotPixelX(x_minimum_);
    double previous_y = KnotPixelY(GetClampedValue(x_minimum_));
    // One segment per pixel step: an area 600 wide gives 599 segments, with the diagonal 1200
    // vertices. The n > 1 test above keeps n - 1 from being 0.
    for (int32_t s = 1; s <= n - 1; ++s) {
      const double t = static_cast<double>(s) / (n - 1);
      const double x = (1.0 - t) * x_minimum_ + t * x_maximum_;
      double y = std::min(static_cast<double>(y_maximum_), spline_.Evaluate(x));
      // In an area 400 high, y = 0 would land on row 420, just outside the clip; the lifted 0.0025
      // lands on 419, its last row.
      if (!(y > y_minimum_)) y = floor_y;
      const double px = KnotPixelX(x);
      const double py = KnotPixelY(y);
      AppendCurveLine(polyline_, static_cast<float>(previous_x), static_cast<float>(previous_y),
                      static_cast<float>(px), static_cast<float>(py), kWhite);
      previous_x = px;
      previous_y = py;
    }
  }
  // The bytes point into the vector itself, so it must not change before the draw call has taken
  // them.
  const auto* bytes = reinterpret_cast<const uint8_t*>(polyline_.data());
  engine.DrawLineList({bytes, polyline_.size() * sizeof(TexturedVertex)}, static_cast<int32_t>(polyline_.size()));
}

}  // namespace qel
