#include "Qel/Lists/ListEntry.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Lists/Cells.h"
#include "Qel/Lists/ListLayout.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/TextureViews/TextureArea.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Resources/RawDataTextures.h"

namespace qel {

namespace {

// The text row height at the fixed 12-point, 96-DPI scale: ceil(12 x 1.53 x 96 / 72), 25 pixels.
int32_t FixedRowHeight() {
  constexpr float kPointsToInches = 0.013888799585402012f;
  return static_cast<int32_t>(std::ceil(kUIFontPoints * (1.33f + 0.2f) * kUIDpi * kPointsToInches));
}

constexpr int32_t kArrowSize = 12;
const Color kSelectionColor{0xFF101010u};

// The expander picture as a raw RGBA dump: a white triangle pointing right, its base on x = 3 from y = 2
// to 9.5 and its tip at (9, 5.75), anti-aliased in alpha by 4 x 4 samples per pixel.
const std::vector<uint8_t>& ExpanderPicture() {
  static const std::vector<uint8_t> block = [] {
    std::vector<uint8_t> bytes;
    auto put32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put32(0x52415757u);  // "WWAR"
    put32(0);
    put32(kArrowSize);
    put32(kArrowSize);
    constexpr double kLeft = 3.0, kTop = 2.0, kBottom = 9.5, kTipX = 9.0;
    const double middle = (kTop + kBottom) / 2.0, half = (kBottom - kTop) / 2.0;
    for (int y = 0; y < kArrowSize; ++y) {
      for (int x = 0; x < kArrowSize; ++x) {
        int covered = 0;
        for (int j = 0; j < 4; ++j) {
          for (int i = 0; i < 4; ++i) {
            const double sx = x + (i + 0.5) / 4.0, sy = y + (j + 0.5) / 4.0;
            // Inside when right of the base and within the half height that shrinks towards the tip.
            if (sx >= kLeft && sx <= kTipX && std::fabs(sy - middle) <= half * (kTipX - sx) / (kTipX - kLeft)) {
              ++covered;
            }
          }
        }
        bytes.insert(bytes.end(), {255, 255, 255, static_cast<uint8_t>(covered * 255 / 16)});
      }
    }
    return bytes;
  }();
  return block;
}

}  // namespace

ListEntry::ListEntry(bool expanded, const char*, int)
    : expanded_(expanded),
      // The arrow starts where the expanded state puts it, so the first click turns it from there.
      target_angle_(expanded ? 90.0f : 0.0f),
      start_angle_(target_angle_),
      current_angle_(target_angle_),
      debug_colour_(RandomColor()) {
  cells_ = new HLayout();
  SetLayout(cells_);
  mouse_double_click.connect([this](int, int, unsigned long, unsigned long) { ToggleExpanded(); });
  EnableDoubleClick();
}

ListEntry::~ListEntry() {
  if (owner_layout_ && GetParent() == owner_layout_) {
    // Destroyed while the list still holds it (a direct delete): the register must not keep a freed row.
    // The reference taken here keeps the layout's release from reaching zero inside this destructor.
    AddReference();
    owner_layout_->UnregisterSubtree(this);
  }
  owner_layout_ = nullptr;
  Unlink();
  ReleaseChildren();
}

int32_t ListEntry::GetRowHeight() const {
  static const int32_t height = FixedRowHeight();
  return height;
}

// ---------------------------------------------------------------------------------------------------------
// Tree

bool ListEntry::LinkChild(ListEntry* child, bool append) {
  if (!child) return false;
  ListLayout* old_layout = child->owner_layout_;
  if (append) {
    ListNode::AppendChild(child);
  } else {
    ListNode::PrependChild(child);
  }
  if (child->GetParentNode() != this) return false;
  if (owner_layout_) owner_layout_->InvalidatePlacement();
  if (!child->held_by_parent_) child->held_by_parent_ = child->AddReference();
  // A row moving in from another list leaves that list's register first.
  if (old_layout && old_layout != owner_layout_ && old_layout->IsRow(child)) old_layout->UnregisterSubtree(child);
  child->SetOwnerLayout(owner_layout_);
  return true;
}

void ListEntry::AppendChild(ListEntry* child) {
  if (!LinkChild(child, true)) return;
  if (arrow_) return;
  CreateArrow(true);
  // The arrow stands where the expanded state puts it at once.
  current_angle_ = target_angle_;
  UpdateExpanderRotation();
}

void ListEntry::PrependChild(ListEntry* child) {
  if (!LinkChild(child, false)) return;
  if (!arrow_) CreateArrow(false);
}

void ListEntry::CreateArrow(bool append) {
  target_angle_ = expanded_ ? 90.0f : 0.0f;
  arrow_ = new TextureArea();
  const std::vector<uint8_t>& picture = ExpanderPicture();
  if (ObjectRef<Texture2D> texture = CreateTexture2DFromRawData(picture.data(), picture.size())) {
    arrow_->SetTexture(texture.Get(), Color(1.0f, 1.0f, 1.0f, 1.0f), false, false);
  }
  arrow_->SetFixedSize(kArrowSize, kArrowSize);
  if (append) {
    cells_->PrependChild(arrow_, 0, MINOR_POSITION_CENTER, MINOR_SIZE_FIT, 100.0f);
  } else {
    cells_->AppendView(arrow_, 0, MINOR_POSITION_CENTER, MINOR_SIZE_FIT, 100.0f);
  }
  arrow_->mouse_click.connect([this](int, int, unsigned long, unsigned long) { ToggleExpanded(); });
  UpdateExpanderRotation();
}

void ListEntry::UpdateExpanderRotation() {
  if (arrow_) arrow_->SetRotation(current_angle_ * 3.1415927f / 180.0f);
}

bool ListEntry::DetachChild(ListEntry* child) {
  if (!child || child == this || !GetFirstChild() || !GetFirstChild()->IsInSubtree(child)) return false;
  child->Unlink();
  if (ListLayout* layout = child->owner_layout_) {
    if (layout->IsRow(child)) {
      layout->UnregisterSubtree(child);
    } else {
      child->owner_layout_ = nullptr;
    }
  }
  return std::exchange(child->held_by_parent_, false);
}

void ListEntry::RemoveChild(ListEntry* entry) { DetachChild(entry); }

void ListEntry::InsertAfter(ListNode* node) {
  ListNode::InsertAfter(node);
  if (owner_layout_) owner_layout_->InvalidatePlacement();
}

void ListEntry::InsertBefore(ListNode* node) {
  ListNode::InsertBefore(node);
  if (owner_layout_) owner_layout_->InvalidatePlacement();
}

void ListEntry::Unlink() {
  if (owner_layout_ && (GetParentNode() || GetNextSibling() || GetPreviousSibling())) {
    owner_layout_->InvalidatePlacement();
  }
  ListNode::Unlink();
}

void ListEntry::ReleaseChildren() {
  // Entries whose reference this walk holds. One that dies with it hands its children over first, so it
  // dies childless and no destructor nests another.
  std::vector<ListEntry*> pending;
  auto take_children = [&pending](ListEntry* parent) {
    while (ListNode* node = parent->GetFirstChild()) {
      node->Unlink();
      ListEntry* child = FromNode(node);
      if (child && std::exchange(child->held_by_parent_, false)) pending.push_back(child);
    }
  };
  take_children(this);
  while (!pending.empty()) {
    ListEntry* entry = pending.back();
    pending.pop_back();
    if (entry->GetReferenceCount() == 1) take_children(entry);
    entry->RemoveReference();
  }
}

// ---------------------------------------------------------------------------------------------------------
// Placement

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
    UpdateExpanderRotation();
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

void ListEntry::ToggleExpanded() {
  if (!GetFirstChild()) return;
  expanded_ = !expanded_;
  target_angle_ = expanded_ ? 90.0f : 0.0f;
  start_angle_ = current_angle_;
  if (owner_layout_) {
    owner_layout_->InvalidatePlacement();
    if (!owner_layout_->IsUpdateDeferred()) owner_layout_->ComputeContentSize();
    owner_layout_->SetAnimationAnchor(this);
  }
  RequestRedraw();
}

// ---------------------------------------------------------------------------------------------------------
// Drawing

void ListEntry::PushRowClip(GraphicsEngine& engine) {
  const Geometry row = GetGeometry();
  ListEntry* parent = FromNode(GetParentNode());
  if (!owner_layout_ || !parent || owner_layout_->IsTopLevelEntry(this)) {
    engine.PushClippingRectangle(GpuRect{0, 0, row.width, row.height});
    return;
  }
  // The parent's lower edge in this row's coordinates: the row shows from there down.
  const Geometry above = parent->GetGeometry();
  const int64_t top = int64_t{above.y} + above.height - row.y;
  const int64_t clipped_top = std::clamp<int64_t>(top, 0, std::max(row.height, 0));
  engine.PushClippingRectangle(
      GpuRect{0, static_cast<int32_t>(clipped_top), row.width, static_cast<int32_t>(row.height - clipped_top)});
}

void ListEntry::PopRowClip(GraphicsEngine& engine) { engine.PopClippingRectangle(); }

void ListEntry::DrawSelectionHighlight(GraphicsEngine& engine) {
  if (HasKeyFocus() || selected_) engine.DrawColorQuad(0, 0, GetWidth(), GetHeight(), kSelectionColor);
}

void ListEntry::DrawCells(GraphicsEngine& engine) {
  PushRowClip(engine);
  if (layout_) layout_->DrawIfNeeded(engine, true);
  PopRowClip(engine);
}

void ListEntry::Draw(GraphicsEngine& engine, bool) {
  PushRowClip(engine);
  const int32_t indent = owner_layout_ ? owner_layout_->GetIndentWidth() * depth_ : 0;
  if (GetWidth() > indent) engine.DrawColorQuad(indent, 0, GetWidth() - indent, GetHeight(), debug_colour_);
  if (layout_) layout_->DrawIfNeeded(engine, true);
  PopRowClip(engine);
}

void ListEntry::PaintContent(GraphicsEngine& engine, bool force) {
  // A full draw drew the cells already.
  if (IsFullRedraw() || !layout_) return;
  PushRowClip(engine);
  layout_->DrawIfNeeded(engine, force);
  PopRowClip(engine);
}

// ---------------------------------------------------------------------------------------------------------
// Cells

StaticTextLine* ListEntry::MakeCellLabel(const std::string& text) {
  auto* label = new StaticTextLine(text);
  label->SetFixedWidth(GetCellLabelWidth());
  label->SetTextColor(ThemeColors::list_cell_label);
  label->SetTextAlignmentLeft();
  return label;
}

void ListEntry::PlaceCells(View* label, int32_t label_stretch, View* control, int32_t control_stretch) {
  cells_->AppendView(label, label_stretch, MINOR_POSITION_CENTER, MINOR_SIZE_FIT, 100.0f);
  if (control) cells_->AppendView(control, control_stretch, MINOR_POSITION_CENTER, MINOR_SIZE_FIT, 100.0f);
  cells_->SetContentStacking(STACK_START);
}

void ListEntry::RelayRedraw(View* control) {
  control->queue_draw.connect([this](View*) { RequestRedraw(); });
}

}  // namespace qel
