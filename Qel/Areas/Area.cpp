#include "Qel/Areas/Area.h"

#include <algorithm>

#include "Qel/Areas/Frame.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Threads/WindowThread.h"

namespace qel {

Area::Area() : owner_thread_(GetCurrentWindowThread()) {}

Area::~Area() {
  if (owner_thread_) owner_thread_->RemoveFromRelayoutQueues(this);
}

void Area::SetGeometry(int32_t x, int32_t y, int32_t width, int32_t height) {
  geometry_ = {x, y, std::max(width, 0), std::max(height, 0)};
}

bool Area::AttachToParent(Area* parent) {
  if (!parent) return false;
  if (parent_) return parent_ == parent;
  parent_ = parent;
  AddReference();
  return true;
}

void Area::DetachFromParent() {
  if (!parent_) return;
  parent_ = nullptr;
  RemoveReference();
}

bool Area::IsMainLayoutOfOwner() const { return owner_thread_ && owner_thread_->GetMainLayout() == this; }

Geometry Area::GetAbsoluteGeometry() const {
  Geometry geometry = geometry_;
  if (IsFrame() || IsMainLayoutOfOwner()) return geometry;
  for (const Area* ancestor = parent_; ancestor; ancestor = ancestor->parent_) {
    geometry.x += ancestor->geometry_.x;
    geometry.y += ancestor->geometry_.y;
    if (ancestor->IsFrame() || ancestor->IsMainLayoutOfOwner()) break;
  }
  return geometry;
}

Area* Area::FindRenderRoot() {
  for (Area* area = this; area; area = area->parent_) {
    if (area->IsFrame() || area->renders_to_texture_ || area->IsMainLayoutOfOwner()) return area;
  }
  return nullptr;
}

bool Area::IsInputArea() const { return GetTypeInfo().IsA(InputArea::kTypeInfo); }
bool Area::IsView() const { return GetTypeInfo().IsA(View::kTypeInfo); }
bool Area::IsLayout() const { return GetTypeInfo().IsA(Layout::kTypeInfo); }
bool Area::IsFrame() const { return GetTypeInfo().IsA(Frame::kTypeInfo); }

}  // namespace qel
