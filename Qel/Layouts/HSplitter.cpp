/*
 * Divides its height among stacked children and lets the user move the dividers between them.
 * Three lists run in parallel, so one index names a child, the separator below it and its weight.
 * Layout goes from weights to separator positions to child rectangles; a finished drag goes the
 * other way, from the moved separator back to the weights, and then lays the children out again.
 * While a drag lasts no separator moves: the handlers keep a distance, and the splitter, set as
 * the window's overlay area, paints a bar there. Draw records the model-view matrix that places
 * this bar in the window.
 */
#include "Qel/Layouts/HSplitter.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <sigc++/adaptors/bind.h>

#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Views/BasicView.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {
namespace {

GpuRect ToGpuRect(const Geometry& g) { return {g.x, g.y, g.width, g.height}; }

// Truncated toward zero into the int range; what is not a number gives 0.
int32_t ToInt32(double value) {
  if (!std::isfinite(value)) return 0;
  // The clamp comes before the cast because converting a double outside the int range is undefined
  // in C++: 3e9 gives INT32_MAX.
  return static_cast<int32_t>(std::clamp(value, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

}  // namespace

HSplitter::HSplitter(const char* file, int line) {
  (void)file;
  (void)line;
  // The same size as the initial last_width_ and last_height_, so a first layout at this size
  // places the separators by weight and skips both resize branches.
  SetGeometry(0, 0, 100, 100);
}

HSplitter::~HSplitter() {
  // The lists are emptied before the first detach, so whatever runs during DetachFromParent finds
  // no children or separators here.
  std::vector<Area*> children;
  children.swap(children_);
  std::vector<BasicView*> separators;
  separators.swap(separators_);
  for (Area* child : children) child->DetachFromParent();
  for (BasicView* separator : separators) separator->DetachFromParent();
}

void HSplitter::AddView(Area* area, float weight) {
  if (!area) return;
  // A separator without its child would break the one-to-one order the layout relies on.
  if (!area->AttachToParent(this)) {
    LogPrintf(1, "[HSplitter::AddView] The area already has a parent.");
    return;
  }
  // Taken before the push_back calls, so the bound index is where both child and separator will
  // stand. The mouse handlers use it as a list position; code that removed or reordered entries
  // would have to bind the slots anew.
  const int index = static_cast<int>(children_.size());
  auto* separator = new BasicView(__FILE__, __LINE__);
  separator->AttachToParent(this);
  separator->mouse_down.connect(sigc::bind(sigc::mem_fun(*this, &HSplitter::OnSeparatorMouseDown), index));
  separator->mouse_drag.connect(sigc::bind(sigc::mem_fun(*this, &HSplitter::OnSeparatorMouseDrag), index));
  separator->mouse_up.connect(sigc::bind(sigc::mem_fun(*this, &HSplitter::OnSeparatorMouseUp), index));
  children_.push_back(area);
  separators_.push_back(separator);
  weights_.push_back(weight);
  // A new weight changes the shares of the others too. The flag outlasts a ComputeContentSize that
  // leaves early for lack of size, so the placing is done once there is room.
  weights_changed_ = true;
  ComputeContentSize();
}

// ---------------------------------------------------------------------------------------------------------
// Layout

float HSplitter::EffectiveWeight(size_t index) const {
  // Without a weight above 0 the sum would be 0 and nothing could be shared out, so each child
  // counts as 1. Weights 2 and -1 count as 2 and 0, but -3 and 0 count as 1 and 1.
  if (LargestWeight() <= 0.0f) return 1.0f;
  return std::isfinite(weights_[index]) ? std::max(weights_[index], 0.0f) : 0.0f;
}

// A result of 0 means that no weight is finite and positive; the callers then take 1 as the
// largest, which matches the 1 that EffectiveWeight returns.
float HSplitter::LargestWeight() const {
  float largest = 0.0f;
  for (float w : weights_) {
    if (std::isfinite(w)) largest = std::max(largest, w);
  }
  return largest;
}

// Height 100 with weights 1 and 3 leaves 100 + 5 - 10 = 95 pixels of room, and the unit is 95 * 3
// / 4 = 71.25. When the separators need more than the height, the room and the result are
// negative.
double HSplitter::UnitHeight(int32_t height) const {
  double sum = 0.0;
  for (size_t i = 0; i < weights_.size(); ++i) sum += EffectiveWeight(i);
  const double largest = LargestWeight() > 0.0f ? LargestWeight() : 1.0;
  // The last separator lies on the bottom edge and takes no room.
  const double room = static_cast<double>(height) + kSeparatorHeight - kSeparatorHeight * static_cast<double>(weights_.size());
  return sum > 0.0 ? room * largest / sum : 0.0;
}

int32_t HSplitter::SeparatorY(size_t index) const { return separators_[index]->GetY(); }

void HSplitter::SetSeparatorY(size_t index, int32_t y) {
  BasicView* separator = separators_[index];
  const Geometry& g = separator->GetGeometry();
  separator->SetGeometryFromRect({g.x, y, g.width, g.height});
}

void HSplitter::PlaceSeparatorsByWeight() {
  const double unit = UnitHeight(GetHeight());
  const double largest = LargestWeight() > 0.0f ? LargestWeight() : 1.0;
  double y = 0.0;
  for (size_t i = 0; i < separators_.size(); ++i) {
    // The truncated position is carried on, so the bands are whole pixels. With height 100 and
    // weights 1 and 3 the first separator lands on 23 (from 23.75), the next band starts at 28 and
    // its separator on 99 (from 99.25).
    y = ToInt32(unit * EffectiveWeight(i) / largest + y);
    separators_[i]->SetGeometryFromRect({0, static_cast<int32_t>(y), std::max(GetWidth(), 0), kSeparatorHeight});
    y += kSeparatorHeight;
  }
  // The bottom edge takes up what truncation lost: in the example above the last separator goes
  // from 99 to 100.
  if (!separators_.empty()) SetSeparatorY(separators_.size() - 1, GetHeight());
}

int32_t HSplitter::ComputeContentSize() {
  // The splitter fits the children to its own size and does not ask its parent for another one.
  constexpr int32_t kUnchanged = SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_UNCHANGED;
  if (children_.size() > static_cast<size_t>(INT32_MAX)) {
    LogPrintf(1, "[HSplitter::ComputeContentSize] Invalid conversion.");
  }
  const int32_t w = GetWidth(), h = GetHeight();
  // The flag and the last sizes stay untouched, so the next call with a real size still sees what
  // has changed.
  if (w == 0 || h == 0) return kUnchanged;
  if (children_.empty()) {
    last_width_ = w;
    last_height_ = h;
    return kUnchanged;
  }
  // Only new weights lead here. ClampSeparator leaves the flag alone, because after a drag the
  // separators already stand on the pixels the user chose.
  if (weights_changed_) {
    weights_changed_ = false;
    PlaceSeparatorsByWeight();
  }
  if (w != last_width_) {
    for (BasicView* separator : separators_) {
      const Geometry& g = separator->GetGeometry();
      separator->SetGeometryFromRect({0, g.y, w, g.height});
    }
  }
  if (h != last_height_) {
    // Positions come from the weights again and not from the old pixels, so rounding does not add
    // up over many resizes.
    const double unit = UnitHeight(h);
    const double largest = LargestWeight() > 0.0f ? LargestWeight() : 1.0;
    int64_t y = 0;
    for (size_t i = 0; i < separators_.size(); ++i) {
      const int32_t yi = ToInt32(unit * EffectiveWeight(i) / largest + static_cast<double>(y));
      SetSeparatorY(i, yi);
      y = int64_t{yi} + kSeparatorHeight;
    }
    // With negative room the first separator falls above the top: height 2 and three equal weights
    // give -8 / 3, truncated to -2.
    if (SeparatorY(0) < 0) SetSeparatorY(0, 0);
    SetSeparatorY(separators_.size() - 1, h);
  }
  WindowThread* thread = LiveOwnerThread();
  int64_t start = 0;
  for (size_t i = 0; i < children_.size(); ++i) {
    Area* child = children_[i];
    const int64_t separator_y = SeparatorY(i);
    if (child->IsView() || child->IsLayout()) {
      // The band reaches from below the previous separator to this one; where separators overlap,
      // the negative height becomes 0.
      child->SetGeometryFromRect({0, ClampToInt32(start), std::max(w, 0),
                                  ClampToInt32(std::max<int64_t>(separator_y - start, 0))});
      // Without a live window thread the child is laid out directly, so its contents still follow
      // the new rectangle.
      if (thread) {
        thread->RelayoutArea(child, false);
      } else {
        child->ComputeContentSize();
      }
    }
    start = separator_y + kSeparatorHeight;
  }
  last_width_ = w;
  last_height_ = h;
  return kUnchanged;
}

// ---------------------------------------------------------------------------------------------------------
// Dragging

void HSplitter::OnSeparatorMouseDown(int x, int y, unsigned long, unsigned long, int index) {
  press_x_ = x;
  press_y_ = y;
  dragged_ = index;
  if (WindowCompositor* compositor = OwnCompositor()) {
    Area* frame = FindEnclosingFrame();
    compositor->SetOverlayArea(this, frame ? static_cast<View*>(frame) : nullptr);
  }
  if (WindowThread* thread = LiveOwnerThread()) thread->RequestRedraw();
}

void HSplitter::OnSeparatorMouseDrag(int, int y, int, int, unsigned long, unsigned long, int index) {
  // The last separator is the bottom edge.
  if (index < 0 || static_cast<size_t>(index) + 1 >= separators_.size()) return;
  // Measured from the press and not summed over the moves, so skipped events leave no error.
  drag_distance_ = ClampToInt32(int64_t{y} - press_y_);
  if (WindowThread* thread = LiveOwnerThread()) thread->RequestRedraw();
}

void HSplitter::OnSeparatorMouseUp(int, int, unsigned long, unsigned long, int index) {
  // A click without movement skips this block and so leaves the weights as they were.
  if (drag_distance_ != 0 && index >= 0 && static_cast<size_t>(index) < separators_.size()) {
    const size_t i = static_cast<size_t>(index);
    int64_t y = int64_t{SeparatorY(i)} + drag_distance_;
    // A drop close to the next separator, or past it, closes the band between them. With the next
    // one at 60, a drop at 52 is 8 away, so it goes to 55 and the child between gets height 0.
    if (i + 1 < separators_.size() && SeparatorY(i + 1) - y < kReleaseMargin) {
      y = int64_t{SeparatorY(i + 1)} - kSeparatorHeight;
    }
    SetSeparatorY(i, ClampToInt32(y));
    ClampSeparator(index);
  }
  dragged_ = -1;
  drag_distance_ = 0;
  // Cleared only while it is still this splitter, so an overlay that another area has set since
  // stays.
  if (WindowCompositor* compositor = OwnCompositor(); compositor && compositor->GetOverlayArea() == this) {
    compositor->SetOverlayArea(nullptr, nullptr);
  }
  if (WindowThread* thread = LiveOwnerThread()) thread->RequestRedraw();
}

void HSplitter::ClampSeparator(int index) {
  if (index < 0 || static_cast<size_t>(index) >= separators_.size()) return;
  const size_t i = static_cast<size_t>(index);
  const int32_t h = GetHeight();
  int64_t y = SeparatorY(i);
  if (i == 0 && y < 0) y = 0;
  if (i + 1 == separators_.size()) {
    if (int64_t{h} - kSeparatorHeight < y) y = int64_t{h} - kSeparatorHeight;
  } else if (int64_t{SeparatorY(i + 1)} - kSeparatorHeight < y) {
    y = int64_t{SeparatorY(i + 1)} - kSeparatorHeight;
  }
  // Checked last, so the previous neighbour wins when there is no room for both limits: between
  // separators at 40 and 47 the result is 45, not 42.
  if (i > 0 && y < int64_t{SeparatorY(i - 1)} + kSeparatorHeight) y = int64_t{SeparatorY(i - 1)} + kSeparatorHeight;
  SetSeparatorY(i, ClampToInt32(y));
  // Without height there is nothing to take the proportions from: the weights stay.
  if (h != 0) {
    int64_t start = 0;
    for (size_t k = 0; k < separators_.size(); ++k) {
      // The separators' own pixels are left out, so the weights add up to less than 1; only their
      // ratios count. Separators at 40 and 100 in height 100 give 0.40 and 0.55; at height 200 the
      // first then lies at 195 * 0.40 / 0.95, truncated to 82.
      weights_[k] = static_cast<float>(static_cast<double>(SeparatorY(k) - start) / h);
      start = int64_t{SeparatorY(k)} + kSeparatorHeight;
    }
  }
  ComputeContentSize();
  RequestRedraw();
}

Geometry HSplitter::GetDragBar() const {
  if (dragged_ < 0 || static_cast<size_t>(dragged_) >= separators_.size()) return {};
  const size_t i = static_cast<size_t>(dragged_);
  // The origin the splitter was last drawn at; inside an area that draws into its own texture that is a
  // place in the texture, which the area's own place in the window completes.
  int64_t ox = static_cast<int64_t>(drawn_model_view_(0, 3));
  int64_t oy = static_cast<int64_t>(drawn_model_view_(1, 3));
  if (Area* textured = const_cast<HSplitter*>(this)->FindTextureRenderingAncestor(); textured && textured != this) {
    const Geometry place = textured->GetAbsoluteGeometry();
    ox += place.x;
    oy += place.y;
  }
  const Geometry& g = separators_[i]->GetGeometry();
  int64_t y = oy + g.y + drag_distance_;
  const size_t n = separators_.size();
  // The bar keeps to the neighbours' limits as the separator will: with the next one at 60, a
  // first separator dragged to 70 shows at 55.
  if (i == 0 && n >= 2) {
    y = std::max(y, oy);
    if (y + kSeparatorHeight > oy + SeparatorY(1)) y = oy + SeparatorY(1) - kSeparatorHeight;
  } else if (i > 0 && i + 1 < n) {
    if (y < oy + SeparatorY(i - 1) + kSeparatorHeight) y = oy + SeparatorY(i - 1) + kSeparatorHeight;
    if (y + kSeparatorHeight > oy + SeparatorY(i + 1)) y = oy + SeparatorY(i + 1) - kSeparatorHeight;
  }
  return {ClampToInt32(ox + g.x), ClampToInt32(y), g.width, g.height};
}

void HSplitter::DrawOverlay(GraphicsEngine& engine) {
  if (dragged_ < 0) return;
  const Geometry bar = GetDragBar();
  GpuRS* states = engine.GetRenderStates();
  // The bar's colour is translucent and needs blending, which is switched off again after the
  // quad.
  if (states) states->SetAlphaBlend(true, BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA, 0, true);
  engine.DrawColorQuad(bar.x, bar.y, bar.width, bar.height, Color(kBarColor));
  if (states) states->SetBlendEnable(false, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Input and focus

Area* HSplitter::FindInputAreaAt(const Point& point, uint32_t event_type) {
  if (!Area::HitTest(point, event_type)) return nullptr;
  for (BasicView* separator : separators_) {
    if (Area* found = separator->FindInputAreaAt(point, event_type)) return found;
  }
  for (Area* child : children_) {
    if (Area* found = child->FindInputAreaAt(point, event_type)) return found;
  }
  // Null for an unwanted wheel event lets the caller go on to another area.
  if (event_type == QEL_MOUSE_WHEEL_EVENT) return IsMouseWheelEnabled() ? this : nullptr;
  return this;
}

Area* HSplitter::FindKeyFocusTarget(KeyNavDirection direction) {
  Area* chain = GetKeyFocusChainChild();
  const auto n = static_cast<ptrdiff_t>(children_.size());
  // Walks from one child in one direction. A start outside the list gives null at once, which
  // hands the search back to the caller. With the focus in child 1 of three, up asks child 0 and
  // down asks child 2.
  auto ask = [&](ptrdiff_t from, ptrdiff_t step) -> Area* {
    for (ptrdiff_t i = from; i >= 0 && i < n; i += step) {
      if (Area* found = children_[static_cast<size_t>(i)]->FindKeyFocusTarget(direction)) return found;
    }
    return nullptr;
  };
  // With no focus inside yet, moving up enters at the last child and other directions at the
  // first.
  if (!chain) return direction == KEY_NAV_UP ? ask(n - 1, -1) : ask(0, 1);
  const auto it = std::find(children_.begin(), children_.end(), chain);
  if (it == children_.end()) return nullptr;
  const ptrdiff_t at = it - children_.begin();
  if (direction == KEY_NAV_UP) return ask(at - 1, -1);
  if (direction == KEY_NAV_DOWN) return ask(at + 1, 1);
  return nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Drawing

void HSplitter::ResetDrawQueued() {
  draw_queued_ = false;
  for (Area* child : children_) {
    // Layout children are left out: Layout::DrawIfNeeded clears their flags itself when it ends.
    if (child->IsView()) static_cast<View*>(child)->ResetDrawQueued();
  }
}

void HSplitter::Draw(GraphicsEngine& engine, bool) {
  // GetDragBar reads the splitter's origin from this matrix, so it must be the one in force at
  // drawing.
  drawn_model_view_ = engine.GetModelViewMatrix();
  engine.PushClippingRectangle(ToGpuRect(GetLocalGeometry()));
  const Color grip(kGripColor);
  for (BasicView* separator : separators_) {
    const Geometry& g = separator->GetGeometry();
    // Centres the grip: a separator 100 wide gets lines from 40 to 60.
    const int32_t gx = ClampToInt32(int64_t{g.x} + (int64_t{g.width} - kGripWidth) / 2);
    const float x0 = static_cast<float>(gx), x1 = static_cast<float>(int64_t{gx} + kGripWidth);
    engine.DrawLine(x0, static_cast<float>(g.y + 1), x1, static_cast<float>(g.y + 1), grip);
    engine.DrawLine(x0, static_cast<float>(g.y + 3), x1, static_cast<float>(g.y + 3), grip);
  }
  engine.PopClippingRectangle();
}

void HSplitter::PaintContent(GraphicsEngine& engine, bool force) {
  // A queued draw of the splitter counts as forced, so the children are told to repaint as well.
  force = force || IsDrawQueued();
  const int32_t w = GetWidth();
  engine.PushClippingRectangle(ToGpuRect(GetLocalGeometry()));
  int64_t start = 0;
  for (size_t i = 0; i < children_.size(); ++i) {
    const Geometry& separator = separators_[i]->GetGeometry();
    // One clip for each child keeps a child larger than its band from painting over the separator
    // or the next child.
    engine.PushClippingRectangle(
        {0, ClampToInt32(start), std::max(w, 0), ClampToInt32(std::max<int64_t>(separator.y - start, 0))});
    Area* child = children_[i];
    if (child->IsView()) {
      static_cast<View*>(child)->DrawIfNeeded(engine, force);
    } else if (child->IsLayout()) {
      static_cast<Layout*>(child)->DrawIfNeeded(engine, force);
    }
    engine.PopClippingRectangle();
    start = int64_t{separator.y} + separator.height;
  }
  engine.PopClippingRectangle();
}

}  // namespace qel
