#include "Qel/Lists/ListEntry.h"

#include <cmath>
#include <vector>

#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Lists/ListLayout.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {

namespace {

// The text row height at the fixed 12-point, 96-DPI scale: ceil(12 x 1.53 x 96 / 72), 25 pixels.
int32_t FixedRowHeight() {
  constexpr float kPointsToInches = 0.013888799585402012f;
  return static_cast<int32_t>(std::ceil(kUIFontPoints * (1.33f + 0.2f) * kUIDpi * kPointsToInches));
}

}  // namespace

ListEntry::ListEntry(bool expanded, const char*, int)
    : expanded_(expanded),
      // The arrow starts where the expanded state puts it, so the first click turns it from there.
      target_angle_(expanded ? 90.0f : 0.0f),
      start_angle_(target_angle_),
      current_angle_(target_angle_) {
  cells_ = new HLayout();
  SetLayout(cells_);
}

ListEntry::~ListEntry() = default;

int32_t ListEntry::GetRowHeight() const {
  static const int32_t height = FixedRowHeight();
  return height;
}

bool ListEntry::PlaceRow(int32_t x, int32_t y, int32_t width, int32_t, bool visible) {
  if (!owner_layout_) return false;
  const int32_t row_height = GetRowHeight();
  if (first_placement_) SetGeometry(geometry_.x, y, geometry_.width, geometry_.height);
  start_y_ = geometry_.y;
  target_y_ = y;
  visible_target_ = visible;
  if (visible) {
    shown_ = true;
  } else if (first_placement_) {
    shown_ = false;
    expanded_ = false;
    target_angle_ = start_angle_ = current_angle_ = 0.0f;
  }
  SetGeometry(x, geometry_.y, width, row_height);
  animating_ = y != geometry_.y;
  if (cells_) {
    // The cells are laid out again only when their indent or room changed: a placement pass over rows that
    // stay where they are then costs little more than walking them.
    const int32_t indent = owner_layout_->GetIndentWidth() * depth_;
    const Geometry room{0, 0, geometry_.width, row_height};
    if (cells_laid_out_ && cells_->GetLeftPadding() == indent && cells_->GetGeometry() == room) return animating_;
    cells_->SetLeftAndRightPadding(indent, 0);
    cells_->SetGeometry(room.x, room.y, room.width, room.height);
    cells_->ComputeContentSize();
    cells_laid_out_ = true;
  }
  return animating_;
}

void ListEntry::SetOwnerLayout(ListLayout* layout) {
  if (!layout) {
    owner_layout_ = nullptr;
    return;
  }
  // This row and its descendants, depth first; the row's own later siblings belong to another part of
  // the tree and stay where they are.
  for (ListNode* node = this; node; node = node->NextInSubtree(this)) {
    ListEntry* entry = FromNode(node);
    if (!entry) continue;
    entry->owner_layout_ = layout;
    layout->AttachRow(entry);
    entry->SetHeight(entry->GetRowHeight());
    entry->SetMaximumHeight(entry->GetRowHeight());
  }
}

void ListEntry::RemoveChild(ListEntry* entry) {
  if (!entry || entry == this || !GetFirstChild()) return;
  GetFirstChild()->RemoveDescendant(entry);
}

void ListEntry::ToggleExpanded() {
  expanded_ = !expanded_;
  target_angle_ = expanded_ ? 90.0f : 0.0f;
  start_angle_ = current_angle_;
  if (owner_layout_) {
    if (!owner_layout_->IsUpdateDeferred()) owner_layout_->ComputeContentSize();
    owner_layout_->SetAnimationAnchor(this);
  }
  RequestRedraw();
}

void ListEntry::PaintContent(GraphicsEngine& engine, bool force) {
  if (layout_) layout_->DrawIfNeeded(engine, force);
}

}  // namespace qel
