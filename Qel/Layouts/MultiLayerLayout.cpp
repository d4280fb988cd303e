/*
 * Keeps a stack of areas of which one, active_area_, is drawn and searched for mouse and keyboard
 * targets. The base layout holds the child order, layers_ adds a placement record for each layer,
 * and active_index_ gives the active area's position in that order. Adding, activating and
 * removing keep these in step; ComputeContentSize turns the records into rectangles and
 * DrawIfNeeded paints the result. CollectViews reaches into inactive layers too.
 */
#include "Qel/Layouts/MultiLayerLayout.h"

#include <algorithm>

#include "Qel/Areas/View.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Threads/WindowThread.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {

MultiLayerLayout::MultiLayerLayout(const char*, int) { content_stacking_ = STACK_START; }

MultiLayerLayout::~MultiLayerLayout() {
  // A child may outlive the deck, so its visibility signal must stop calling it.
  for (auto& [area, props] : layers_) props->connection.disconnect();
}

int32_t MultiLayerLayout::IndexOf(const Area* child) const {
  const std::vector<Area*>& children = GetChildren();
  const auto it = std::find(children.begin(), children.end(), child);
  return it == children.end() ? -1 : static_cast<int32_t>(it - children.begin());
}

void MultiLayerLayout::AddLayer(Area* child, bool expand, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!child) return;
  if (child->GetParent()) {
    LogPrintf(1, "[MultiLayerLayout::AddLayer] The area already has a parent.");
    return;
  }
  auto props = std::make_shared<LayeredChildProperties>();
  props->expand = expand;
  props->x = x;
  props->y = y;
  props->width = width;
  props->height = height;
  // Clear leaves records behind, so an area that comes back may still have one. Its old connection
  // is cut first; otherwise one visibility change would call the deck twice.
  if (auto old = layers_.find(child); old != layers_.end()) {
    old->second->connection.disconnect();
    layers_.erase(old);
  }
  if (!active_area_) active_area_ = child;
  props->connection = child->visibility_changed.connect(sigc::mem_fun(*this, &MultiLayerLayout::OnLayerVisibilityChanged));
  layers_[child] = props;
  Layout::AddChild(kAppend, child, 1, MINOR_POSITION_START, MINOR_SIZE_FULL, 100.0f);
  RequestRedraw();
}

void MultiLayerLayout::AppendLayout(Layout* layout, int32_t, int32_t, int32_t, float) {
  AddLayer(layout, true, 0, 0, 0, 0);
  // AddLayer only records the placement and asks for a redraw; computing at once gives the new
  // layer its rectangle.
  ComputeContentSize();
}

void MultiLayerLayout::AppendView(View* view, int32_t, int32_t, int32_t, float) {
  AddLayer(view, true, 0, 0, 0, 0);
  ComputeContentSize();
}

const MultiLayerLayout::LayeredChildProperties* MultiLayerLayout::GetLayerProperties(const Area* child) const {
  const auto it = layers_.find(child);
  return it == layers_.end() ? nullptr : it->second.get();
}

void MultiLayerLayout::SetActiveLayer(int32_t index) {
  const int32_t count = GetLayerCount();
  // std::clamp needs an upper bound no less than the lower one, so an empty deck leaves before it.
  // With three layers, index 7 becomes 2 and -4 becomes 0.
  if (count == 0) return;
  index = std::clamp(index, 0, count - 1);
  // The area is compared as well as the index, because the same index can stand for another child
  // once the list has changed.
  if (index == active_index_ && active_area_ == GetChildren()[static_cast<size_t>(index)]) return;
  active_index_ = index;
  active_area_ = GetChildren()[static_cast<size_t>(index)];
  for (Area* child : GetChildren()) {
    if (child->IsView()) {
      static_cast<View*>(child)->RequestRedraw();
    } else if (child->IsLayout()) {
      static_cast<Layout*>(child)->RequestRedraw();
    }
  }
  // The children's requests end in ChildRequestedRedraw, which does nothing here, so the deck must
  // ask for its own redraw.
  RequestRedraw();
}

void MultiLayerLayout::SetActiveArea(Area* area) {
  const int32_t index = IndexOf(area);
  if (!area || index < 0) {
    RequestRedraw();
    return;
  }
  SetActiveLayer(index);
}

void MultiLayerLayout::RemoveChild(Area* child) {
  if (!child) return;
  const auto it = layers_.find(child);
  if (it == layers_.end()) return;
  it->second->connection.disconnect();
  layers_.erase(it);
  if (child == active_area_) {
    active_area_ = nullptr;
    for (Area* other : GetChildren()) {
      if (other != child) {
        active_area_ = other;
        break;
      }
    }
  }
  Layout::RemoveChild(child);
  // The index is looked up after the base removal, so it counts without the removed child: with A,
  // B and C and C active at 2, removing A moves it to 1. An empty deck gets 0.
  active_index_ = active_area_ ? std::max(IndexOf(active_area_), 0) : 0;
}

void MultiLayerLayout::RemoveAllLayers() {
  active_index_ = 0;
  active_area_ = nullptr;
  // The map's keys may be gone already: copy them before the base removal lets a child die.
  std::vector<Area*> areas;
  for (auto& [area, props] : layers_) areas.push_back(const_cast<Area*>(area));
  // The base version is called directly: this class's own RemoveChild would choose a new active
  // layer each time the active one went.
  for (Area* area : areas) Layout::RemoveChild(area);
  layers_.clear();
}

void MultiLayerLayout::Clear() {
  active_index_ = 0;
  active_area_ = nullptr;
  // Every child goes, layer or not; the records stay until RemoveAllLayers or the same area comes back.
  const std::vector<Area*> children = GetChildren();
  for (Area* child : children) Layout::RemoveChild(child);
}

int32_t MultiLayerLayout::ComputeContentSize() {
  const Geometry r = GetLocalGeometry();
  int32_t max_width = 0, max_height = 0;
  for (Area* child : GetChildren()) {
    const auto it = layers_.find(child);
    Geometry g = r;
    if (it != layers_.end()) {
      const LayeredChildProperties& props = *it->second;
      if (props.expand) {
        // An expanded layer takes the deck's rectangle but no less than its own minimum. In a deck
        // of 200 by 100, a minimum of 250 by 50 gives 250 by 100; if the child keeps that size,
        // the deck is resized to it and the answer is a larger width and an unchanged height.
        g = {0, 0, std::max(r.width, child->GetMinimumWidth()), std::max(r.height, child->GetMinimumHeight())};
      } else {
        g = {props.x, props.y, props.width, props.height};
      }
    }
    child->SetGeometryFromRect(g);
    child->ComputeContentSize();
    max_width = std::max(max_width, child->GetWidth());
    max_height = std::max(max_height, child->GetHeight());
  }
  Resize(max_width, max_height);
  return (r.width < max_width ? SIZE_WIDTH_LARGER : SIZE_WIDTH_UNCHANGED) |
         (r.height < max_height ? SIZE_HEIGHT_LARGER : SIZE_HEIGHT_UNCHANGED);
}

Area* MultiLayerLayout::FindInputAreaAt(const Point& point, uint32_t event_type) {
  // A point that the active layer misses is not offered to the layers below it.
  if (!active_area_ || !active_area_->HitTest(point, event_type) || !active_area_->GetSensitivity()) return nullptr;
  return active_area_->FindInputAreaAt(point, event_type);
}

Area* MultiLayerLayout::FindKeyFocusTarget(KeyNavDirection direction) {
  // A child on the focus chain means the focus is already inside the deck, so null lets the search
  // move on.
  if (!active_area_ || !active_area_->IsVisible() || GetKeyFocusChainChild()) return nullptr;
  return active_area_->FindKeyFocusTarget(direction);
}

void MultiLayerLayout::CollectViews(std::vector<View*>& views) {
  for (Area* child : GetChildren()) {
    if (child->IsView()) {
      views.push_back(static_cast<View*>(child));
    } else if (child->IsLayout()) {
      static_cast<Layout*>(child)->CollectViews(views);
    }
  }
}

void MultiLayerLayout::DrawLayer(Area* child, GraphicsEngine& engine, bool force) {
  if (child->IsView()) {
    static_cast<View*>(child)->DrawIfNeeded(engine, force);
  } else if (child->IsLayout()) {
    static_cast<Layout*>(child)->DrawIfNeeded(engine, force);
  }
}

void MultiLayerLayout::DrawIfNeeded(GraphicsEngine& engine, bool force) {
  engine.PushModelViewMatrix(transform_);
  engine.PushModelViewTranslation(static_cast<float>(geometry_.x), static_cast<float>(geometry_.y), 0.0f);
  const Geometry local = GetLocalGeometry();
  engine.PushClippingRectangle({local.x, local.y, local.width, local.height});
  // With no visible active layer a queued redraw still paints the background, which covers what
  // was drawn before.
  const bool draw_active = active_area_ && active_area_->IsVisible();
  // A redraw of the whole deck first clears it to what lies behind, then draws the active layer on its own
  // background stack.
  if (draw_queued_) {
    AlphaBlendScope blend(engine, true, BLEND_ONE, BLEND_ONE_MINUS_SRC_ALPHA);
    BasePainter* painter = GetCurrentPainter();
    if (painter) {
      painter->PaintBackground(engine, local);
      painter->PushBackgroundStack();
    }
    // The background has just been painted over the old pixels, so the layer must draw whatever
    // the caller's force says.
    if (draw_active) DrawLayer(active_area_, engine, true);
    if (painter) painter->PopBackgroundStack();
  } else if (draw_active) {
    DrawLayer(active_area_, engine, force);
  }
  engine.PopModelViewMatrix();
  engine.PopModelViewMatrix();
  engine.PopClippingRectangle();
  ResetDrawQueued();
}

}  // namespace qel
