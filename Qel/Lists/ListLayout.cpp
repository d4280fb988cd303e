#include "Qel/Lists/ListLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Qel/Animations/Animation.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Threads/WindowThread.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {

struct ListLayoutState {
  AnimationType<float> row_animation;
  bool needs_animation = false;
  bool placement_enabled = true;
  int32_t rows_bottom = 0;
  ListEntry* anchor = nullptr;
  ListEntry* selected = nullptr;
  std::vector<ListEntry*> marked;
  // int(12 points x f x 96 DPI) with f just below 1/72: 15, not 16.
  int32_t indent_width = static_cast<int32_t>(12.0f * 0.013888799585402012f * 96.0f);
  // What the last placement saw: a pass with nothing changed since keeps the rows where they are.
  bool placement_dirty = true;
  int32_t placed_width = 0;
  int32_t placed_height = 0;
  // Set while the rows slide from a placement that moved them.
  bool rows_moving = false;
  // The rows the last placement made visible, in tree order and so by line; emptied by any tree change.
  std::vector<ListEntry*> shown_rows;
};

namespace {

ListEntry* AsRow(Area* area) { return dynamic_cast<ListEntry*>(area); }

bool HasTypeName(const Object& object, const char* name) {
  for (const ObjectTypeInfo* info = &object.GetTypeInfo(); info; info = info->parent) {
    if (std::strcmp(info->name, name) == 0) return true;
  }
  return false;
}

}  // namespace

ListLayout::ListLayout(const char*, int) : state_(std::make_unique<ListLayoutState>()) {
  root_ = ObjectRef<ListEntry>::Adopt(new ListEntry(true, "Qel/ListView/ListEntry", 22));
  // The root is never a row itself, but the rows it takes join this list.
  root_->owner_layout_ = this;
  state_->row_animation.updated.connect([this](const float& t) { OnRowAnimation(t); });
  state_->row_animation.finished.connect([this] { OnRowAnimationFinished(); });
}

ListLayout::~ListLayout() {
  state_->row_animation.Stop();
  RemoveAllRows();
  root_->owner_layout_ = nullptr;
  root_ = nullptr;
}

int32_t ListLayout::GetIndentWidth() const { return state_->indent_width; }
void ListLayout::SetAnimationAnchor(ListEntry* entry) { state_->anchor = entry; }
void ListLayout::SuspendPlacement() { state_->placement_enabled = false; }
void ListLayout::ResumePlacement() {
  state_->placement_enabled = true;
  InvalidatePlacement();
}
ListEntry* ListLayout::GetSelectedEntry() const { return state_->selected; }
const std::vector<ListEntry*>& ListLayout::GetMarkedEntries() const { return state_->marked; }
int32_t ListLayout::GetRowsBottom() const { return state_->rows_bottom; }

void ListLayout::InvalidatePlacement() {
  state_->placement_dirty = true;
  // Its rows may be about to go: nothing may read it before the next placement.
  state_->shown_rows.clear();
}

bool ListLayout::AreRowsSettled() const { return !state_->placement_dirty && !state_->rows_moving; }

std::pair<size_t, size_t> ListLayout::SettledRowsBetween(int64_t top, int64_t bottom) const {
  const std::vector<ListEntry*>& rows = state_->shown_rows;
  const auto first = std::partition_point(rows.begin(), rows.end(), [top](const ListEntry* row) {
    return int64_t{row->GetY()} + row->GetHeight() <= top;
  });
  const auto last =
      std::partition_point(first, rows.end(), [bottom](const ListEntry* row) { return row->GetY() < bottom; });
  return {static_cast<size_t>(first - rows.begin()), static_cast<size_t>(last - rows.begin())};
}

bool ListLayout::IsTopLevelEntry(const ListEntry* entry) const {
  return IsRow(entry) && entry->GetParent() == this && entry->GetParentNode() == root_.Get();
}

// ---------------------------------------------------------------------------------------------------------
// Rows

void ListLayout::AttachRow(ListEntry* entry) {
  if (!entry || entry->GetParent() == this) return;
  if (entry->GetParent()) {
    // The old parent may hold the only reference.
    entry->AddReference();
    entry->DetachFromParent();
    AddChild(kAppend, entry, 1, MINOR_POSITION_START, MINOR_SIZE_FULL, 100.0f);
    entry->RemoveReference();
  } else {
    AddChild(kAppend, entry, 1, MINOR_POSITION_START, MINOR_SIZE_FULL, 100.0f);
  }
}

void ListLayout::AddEntry(ListEntry* entry) {
  if (!entry) return;
  if (IsRow(entry) || entry == root_.Get()) {
    LogPrintf(1, "[ListLayout::AddEntry] the entry is a row of this list already");
    return;
  }
  // No arrow on the root: it is never drawn.
  root_->LinkChild(entry, true);
}

void ListLayout::UnregisterSubtree(ListEntry* entry) {
  if (!entry) return;
  InvalidatePlacement();
  ListLayoutState& s = *state_;
  std::vector<ListEntry*> rows;
  for (ListNode* node = entry; node; node = node->NextInSubtree(entry)) {
    if (ListEntry* row = ListEntry::FromNode(node); row && IsRow(row)) rows.push_back(row);
  }
  auto inside = [entry](const ListEntry* row) { return row && (row == entry || row->HasAncestor(entry)); };
  if (inside(s.selected)) s.selected = nullptr;
  if (inside(s.anchor)) s.anchor = nullptr;
  // A marked row inside the subtree empties the whole marked list.
  if (std::any_of(s.marked.begin(), s.marked.end(), inside)) s.marked.clear();
  // Descendants first, from the end of the child list where most of them were attached.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    ListEntry* row = *it;
    row->owner_layout_ = nullptr;
    Layout::RemoveChild(row);
  }
  if (entry->owner_layout_ == this) entry->owner_layout_ = nullptr;
}

void ListLayout::RemoveEntry(ListEntry* entry) {
  if (!entry) return;
  if (!IsRow(entry)) {
    LogPrintf(1, "[ListLayout::RemoveEntry] the entry is no row of this list");
    return;
  }
  entry->AddReference();
  // At any depth: the entry leaves its own parent's list, not only the top level.
  bool held = false;
  if (ListEntry* parent = ListEntry::FromNode(entry->GetParentNode())) {
    held = parent->DetachChild(entry);
  } else {
    entry->Unlink();
    UnregisterSubtree(entry);
  }
  if (held) entry->RemoveReference();
  entry->RemoveReference();
}

void ListLayout::RemoveAllRows() {
  InvalidatePlacement();
  state_->selected = nullptr;
  state_->marked.clear();
  state_->anchor = nullptr;
  // From the end of the list, where removing is cheap; the tree still holds every row.
  while (!GetChildren().empty()) {
    Area* child = GetChildren().back();
    if (ListEntry* row = AsRow(child)) row->owner_layout_ = nullptr;
    Layout::RemoveChild(child);
  }
  root_->ReleaseChildren();
}

void ListLayout::RemoveChild(Area* child) {
  InvalidatePlacement();
  Layout::RemoveChild(child);
}

void ListLayout::Clear() {
  RemoveAllRows();
  state_->rows_bottom = 0;
}

// ---------------------------------------------------------------------------------------------------------
// Selection

void ListLayout::SetSelected(ListEntry* entry) {
  if (state_->selected) state_->selected->Unselect();
  state_->selected = entry;
  if (entry) entry->Select();
}

void ListLayout::SelectEntry(ListEntry* entry) {
  if (IsRow(entry)) SetSelected(entry);
}

void ListLayout::MarkEntry(ListEntry* entry) {
  if (!IsRow(entry)) return;
  entry->Select();
  state_->marked.push_back(entry);
}

void ListLayout::UnmarkAll() {
  for (ListEntry* entry : state_->marked) entry->Unselect();
  state_->marked.clear();
}

// ---------------------------------------------------------------------------------------------------------
// Placement

int32_t ListLayout::ComputeContentSize() {
  if (!root_) return SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_UNCHANGED;
  ListLayoutState& s = *state_;
  const int32_t width = GetWidth(), height = GetHeight();
  if (!s.placement_dirty && s.placement_enabled && width == s.placed_width) {
    // Nothing placement reads has changed: walking ten thousand rows would put each where it is.
    SetMinimumHeight(s.placed_height);
    RequestRedraw();
    return SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_UNCHANGED;
  }
  s.needs_animation = false;
  s.shown_rows.clear();
  // A change made while the rows are walked (a row moving over from another list) sets it again.
  s.placement_dirty = !s.placement_enabled;
  int64_t y = 0;
  ListEntry* root = root_.Get();
  // Depth-first along the links, with the visibility of each level on a small stack: a level of many
  // rows or a chain of many levels never recurses.
  std::vector<char> visible_at{1};
  ListNode* node = root->GetFirstChild();
  size_t depth = 0;
  while (node) {
    ListEntry* row = ListEntry::FromNode(node);
    const bool visible = visible_at[depth] != 0;
    bool descend = false;
    if (row) {
      row->depth_ = static_cast<int32_t>(depth);
      if (!update_deferred_ && row->owner_layout_ != this) row->SetOwnerLayout(this);
      int32_t row_y = ClampToInt32(y);
      if (!visible) {
        if (ListEntry* parent = ListEntry::FromNode(node->GetParent())) row_y = parent->target_y_;
      }
      if (s.placement_enabled) {
        s.needs_animation |= row->PlaceRow(0, row_y, width, height, visible);
      }
      if (!update_deferred_) AttachRow(row);
      if (visible) {
        y += row->GetHeight();
        s.shown_rows.push_back(row);
      }
      row->first_placement_ = false;
      descend = row->GetFirstChild() != nullptr;
      if (descend) {
        if (visible_at.size() <= depth + 1) visible_at.resize(depth + 2);
        visible_at[depth + 1] = visible && row->expanded_;
      }
    }
    if (descend) {
      node = node->GetFirstChild();
      ++depth;
      continue;
    }
    while (node && node != root && !node->GetNextSibling()) {
      node = node->GetParent();
      --depth;
    }
    node = (node && node != root) ? node->GetNextSibling() : nullptr;
  }
  if (s.needs_animation) {
    s.row_animation.Stop();
    s.row_animation.SetStartValue(0.0f);
    s.row_animation.SetEndValue(1.0f);
    s.row_animation.SetDuration(kAnimationDuration);
    s.row_animation.Start();
  }
  if (s.placement_dirty) {
    s.shown_rows.clear();
  } else {
    s.placed_width = width;
    s.placed_height = ClampToInt32(y);
    // Until the slide ends the rows stand between their lines.
    s.rows_moving = s.needs_animation;
  }
  SetMinimumHeight(ClampToInt32(y));
  RequestRedraw();
  return SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_UNCHANGED;
}

void ListLayout::OnRowAnimation(float t) {
  ListLayoutState& s = *state_;
  int64_t bottom = 0;
  for (Area* child : GetChildren()) {
    ListEntry* row = AsRow(child);
    if (!row) continue;
    if (row->animating_) {
      Geometry r = row->GetGeometry();
      row->previous_geometry_ = r;
      if (row->first_placement_) {
        r.y = row->target_y_;
        row->SetGeometryFromRect(r);
      }
      if (row->target_y_ != r.y) {
        const int32_t y = static_cast<int32_t>(row->start_y_ * (1.0f - t) + row->target_y_ * t);
        if (s.anchor && row->HasAncestor(s.anchor)) {
          row->opacity_ = row->visible_target_ ? std::max(row->opacity_, t) : std::min(row->opacity_, 1.0f - t);
        } else {
          row->opacity_ = 1.0f;
        }
        row->SetGeometry(r.x, y, r.width, r.height);
      }
    }
    if (row->target_angle_ != row->current_angle_) {
      row->current_angle_ = row->start_angle_ * (1.0f - t) + row->target_angle_ * t;
      row->UpdateExpanderRotation();
    }
    // The lowest row still on screen; hidden rows rest on their parent's line.
    if (row->shown_ || row->animating_) bottom = std::max(bottom, int64_t{row->GetY()} + row->GetHeight());
  }
  s.rows_bottom = ClampToInt32(bottom);
  RequestRedraw();
}

void ListLayout::OnRowAnimationFinished() {
  state_->rows_moving = false;
  for (Area* child : GetChildren()) {
    ListEntry* row = AsRow(child);
    if (!row || !row->animating_) continue;
    row->shown_ = row->visible_target_;
    row->animating_ = false;
  }
  RequestRedraw();
}

// ---------------------------------------------------------------------------------------------------------
// Input

Area* ListLayout::FindInputAreaAt(const Point& point, uint32_t event_type) {
  if (!HitTest(point, event_type)) return nullptr;
  const bool press = event_type == QEL_MOUSE_PRESSED;
  auto ask = [&](Area* child) -> Area* {
    if (!child->IsVisible() || !child->GetSensitivity()) return nullptr;
    ListEntry* row = AsRow(child);
    // A row that is not shown cannot be pressed: it lies under its parent's line.
    if (row && !row->shown_) return nullptr;
    Area* hit = child->FindInputAreaAt(point, event_type);
    if (hit && press && row) SetSelected(row);
    return hit;
  };
  if (AreRowsSettled()) {
    // Settled rows do not overlap: only the row on the point's line can answer.
    const int64_t y = int64_t{point.y} - GetAbsoluteGeometry().y;
    const auto [first, last] = SettledRowsBetween(y, y + 1);
    for (size_t i = first; i < last && i < state_->shown_rows.size(); ++i) {
      if (Area* hit = ask(state_->shown_rows[i])) return hit;
    }
  } else {
    for (Area* child : GetChildren()) {
      if (Area* hit = ask(child)) return hit;
    }
  }
  if (press) SetSelected(nullptr);
  return nullptr;
}

Area* ListLayout::FindKeyFocusTarget(KeyNavDirection direction) {
  const std::vector<Area*>& rows = GetChildren();
  if (rows.empty() || !IsVisible()) return nullptr;
  auto ask = [&](Area* child) -> Area* {
    ListEntry* row = AsRow(child);
    if (row && !row->shown_) return nullptr;
    return child->FindKeyFocusTarget(direction);
  };
  Area* focus = GetKeyFocusChainChild();
  if (!focus) {
    if (direction == KEY_NAV_UP) {
      for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (Area* found = ask(*it)) return found;
      }
    } else {
      for (Area* child : rows) {
        if (Area* found = ask(child)) return found;
      }
    }
    return nullptr;
  }
  if (direction != KEY_NAV_UP && direction != KEY_NAV_DOWN) return nullptr;
  const auto at = std::find(rows.begin(), rows.end(), focus);
  if (at == rows.end()) return nullptr;
  if (direction == KEY_NAV_UP) {
    for (auto it = std::make_reverse_iterator(at); it != rows.rend(); ++it) {
      if (Area* found = ask(*it)) return found;
    }
  } else {
    for (auto it = at + 1; it != rows.end(); ++it) {
      if (Area* found = ask(*it)) return found;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Drawing

void ListLayout::DrawIfNeeded(GraphicsEngine& engine, bool force) {
  Layout::DrawIfNeeded(engine, force);
  const int32_t bottom = state_->rows_bottom;
  const int32_t height = GetHeight();
  if (bottom <= 0 || bottom >= height) return;
  BasePainter* painter = GetCurrentPainter();
  if (!painter) return;
  engine.PushModelViewMatrix(transform_);
  engine.PushModelViewTranslation(static_cast<float>(geometry_.x), static_cast<float>(geometry_.y), 0.0f);
  painter->PaintBackground(engine, {0, bottom, GetWidth(), height - bottom});
  engine.PopModelViewMatrix();
  engine.PopModelViewMatrix();
}

namespace {

const Color kSeparatorColor{0xff424242u};

}  // namespace

void ListLayout::RequestRedraw(WindowThread* thread) {
  if (draw_queued_) return;
  InvalidateAncestorTextures();
  draw_queued_ = true;
  if (WindowThread* target = thread ? thread : LiveOwnerThread()) target->RequestRedraw();
  queue_draw.Fire(this);
}

void ListLayout::ResetDrawQueued() {
  draw_queued_ = false;
  child_draw_requested_ = false;
  texture_update_needed_ = false;
}

void ListLayout::DrawVisibleChildren(GraphicsEngine& engine, bool force) {
  const Geometry region = GetVisibleRegion();
  if (region.width <= 0 || region.height <= 0) return;
  // The rows are not queued with the list (that would touch every row of a long list): a queued list
  // draws the rows it shows in full instead.
  const bool full = force || draw_queued_;
  auto draw = [&](Area* child) {
    if (!child->IsVisible() || !IsInVisibleRegion(child, region)) return;
    ListEntry* row = AsRow(child);
    if (row && !row->shown_) return;
    DrawChild(engine, child, full);
    const Geometry g = child->GetGeometry();
    const float line_y = static_cast<float>(int64_t{g.y} + g.height);
    engine.DrawLine(static_cast<float>(g.x), line_y, static_cast<float>(int64_t{g.x} + g.width), line_y,
                    kSeparatorColor);
  };
  if (AreRowsSettled()) {
    // Rows lie on their lines in tree order: the ones on screen are found by their lines. The layout's
    // window position is where its row coordinates start (areas only translate).
    const int64_t origin = GetAbsoluteGeometry().y;
    const auto [first, last] =
        SettledRowsBetween(int64_t{region.y} - origin, int64_t{region.y} + region.height - origin);
    // A row's draw that changes the tree empties the vector: stop there.
    for (size_t i = first; i < last && i < state_->shown_rows.size(); ++i) draw(state_->shown_rows[i]);
    return;
  }
  for (Area* child : GetChildren()) draw(child);
}

// ---------------------------------------------------------------------------------------------------------
// Styles

void ListLayout::RefreshEntryStyles(ListEntry* entry) {
  ListEntry* top = entry ? entry : root_.Get();
  if (!top) return;
  auto refresh = [](ListNode* node) {
    ListEntry* row = ListEntry::FromNode(node);
    if (row && HasTypeName(*row, "CellStaticText")) row->RefreshStyle();
  };
  auto deepest_first = [](ListNode* node) {
    while (node->GetFirstChild()) node = node->GetFirstChild();
    return node;
  };
  // Post-order over the tree below `top`: each node after its children.
  if (ListNode* node = top->GetFirstChild()) {
    node = deepest_first(node);
    while (node != top) {
      refresh(node);
      node = node->GetNextSibling() ? deepest_first(node->GetNextSibling()) : node->GetParent();
    }
  }
  refresh(top);
}

}  // namespace qel
