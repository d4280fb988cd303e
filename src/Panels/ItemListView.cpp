/*
 * Shows named rows that can be selected, reordered by dragging, dragged out, opened for editing
 * and deleted. RunLayoutPass assigns the slots, the hover and move ticks carry each row's shown
 * rectangle between start and target, and Draw paints that rectangle. A mouse press records which
 * gesture has begun, dragging and release act on that record, and results leave as signals
 * carrying the row's payload. Shared state sits in UIItemListViewImpl, whose lists and markers
 * point at rows owned by one vector, so a row must be taken out of them before it is freed. Signal
 * slots may destroy the view, which is checked after emitting.
 */
#include "Panels/ItemListView.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <sigc++/functors/mem_fun.h>

#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Controls/ControlPictures.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Scrolling/ScrollView.h"
#include "Qel/Text/TextBlock.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Timers/TimerHandler.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Engine/TexCoordTransform.h"
#include "QelGraphics/Resources/RawDataTextures.h"

namespace qel {

using Item = UIItemListViewItem;

struct UIItemListViewImpl {
  // Owns the rows, in display order. The other lists and the Item pointers below only refer to
  // these objects; reordering the vector leaves them valid, because the rows themselves do not
  // move in memory.
  std::vector<std::unique_ptr<Item>> items;
  std::vector<Item*> hover_list;
  std::vector<Item*> move_list;
  Item* current = nullptr;
  Item* hovered = nullptr;
  Item* drag_out = nullptr;
  // The row whose edit icon the press that is still held went down on.
  Item* edit_pressed_item = nullptr;
  // True while a press on the current row is held. It lets the pointer position that row, stops
  // hover changes and makes the release emit item_selected.
  bool press_armed = false;
  bool drag_out_active = false;
  bool edit_pressed = false;
  // Both counts come from the last layout pass. FindItemAt relies on them, so a change to the
  // items needs a new pass before the next hit test.
  int32_t rows = 0;
  int32_t columns = 0;
  int32_t row_gap = 0, column_gap = 0;
  int32_t top_padding = 0, bottom_padding = 0, left_padding = 0, right_padding = 0;
  // The content always ends with one empty row below the last item.
  int32_t extra_rows = 1;
  bool wrap_only_on_overflow = false;
  int32_t item_width = 0;
  int32_t item_height = 0;
  int32_t inset_width_change = 0;
  int32_t inset_height_change = 0;
  int32_t margin = 0;
  int32_t right_dead_zone = 0;
  float hover_step = UIItemListView::kAnimationStep;
  float move_step = UIItemListView::kAnimationStep;
  ObjectRef<IOpenGLBaseTexture> grip_icon, drag_out_icon, edit_icon;
  TextBlock* name_renderer = nullptr;
  TimerFunctor hover_functor, move_functor;
  TimerHandle hover_timer, move_timer;
  // Whether each timer ticks; a tick that finds its animation done stops it.
  bool hover_ticking = false, move_ticking = false;
  size_t drawn = 0;

  // The change is added to the size and half of it taken from the position, so a negative value
  // shrinks the row about its centre. With a height change of -3, a slot at y 31 and height 31
  // becomes y 32 and height 28, since the half is cut to -1.
  Geometry Inset(const Geometry& slot) const {
    return {slot.x - inset_width_change / 2, slot.y - inset_height_change / 2,
            std::max(slot.width + inset_width_change, 0), std::max(slot.height + inset_height_change, 0)};
  }
  // Gives -1 for a row that is no longer listed and for null. It compares addresses only and never
  // reads the row, so it can be asked about a pointer whose row may be gone.
  ptrdiff_t IndexOf(const Item* item) const {
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].get() == item) return static_cast<ptrdiff_t>(i);
    }
    return -1;
  }
  // Rows are told apart by the payload's address. If two rows share a payload, the first one is
  // found.
  Item* Find(const std::shared_ptr<void>& payload) const {
    for (const auto& item : items) {
      if (item->payload.get() == payload.get()) return item.get();
    }
    return nullptr;
  }
};

namespace {

bool Listed(const std::vector<Item*>& list, const Item* item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

void Unlist(std::vector<Item*>& list, const Item* item) { std::erase(list, item); }

// Progress 0 gives start and 1 gives target. The result is cut to a whole pixel: from 31 to 62 at
// 0.5 is 46.5, which becomes 46.
int32_t Mix(int32_t target, int32_t start, float progress) {
  return static_cast<int32_t>(static_cast<float>(target) * progress + static_cast<float>(start) * (1.0f - progress));
}

void Interpolate(Item& item) {
  const float p = item.progress;
  item.current = {Mix(item.target.x, item.start.x, p), Mix(item.target.y, item.start.y, p),
                  std::max(Mix(item.target.width, item.start.width, p), 0),
                  std::max(Mix(item.target.height, item.start.height, p), 0)};
}

// The sums are made in 64 bits so that a large position plus a size cannot overflow. Rectangles
// that only touch do not intersect: one ending at y 31 and one starting there give bottom equal to
// top.
bool Intersects(const Geometry& a, const Geometry& b) {
  const int64_t left = std::max<int64_t>(a.x, b.x);
  const int64_t top = std::max<int64_t>(a.y, b.y);
  const int64_t right = std::min<int64_t>(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
  const int64_t bottom = std::min<int64_t>(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
  return right > left && bottom > top;
}

// Starts the periodic tick of an animation on the calling thread unless it already ticks. The timer runs
// until a tick stops it, so that ticking takes nothing from the heap: a timer armed again from its own tick
// is still listed and would need a new timer object each time.
void StartTicking(TimerHandle& handle, TimerFunctor& functor, bool& ticking) {
  if (ticking) return;
  StopTimer(handle);
  // Without a timer handler on this thread the flag stays false, so the next call tries again
  // instead of taking the animation for running.
  if (TimerHandler* handler = GetCurrentTimerHandler()) {
    handler->AddPeriodicTimer(handle, static_cast<int32_t>(UIItemListView::kTickMs), 0, &functor, nullptr);
    ticking = true;
  }
}

// The handle keeps the ended timer for the next start.
void StopTicking(TimerHandle& handle, bool& ticking) {
  StopTimer(handle);
  ticking = false;
}

void DrawIcon(GraphicsEngine& engine, const ObjectRef<IOpenGLBaseTexture>& icon, const Geometry& rect, bool hover) {
  if (!icon) return;
  TexCoordTransform transform;
  transform.SetMode(TexCoordMode::Offset);
  transform.SetWrap(WRAP_CLAMP_TO_EDGE, WRAP_CLAMP_TO_EDGE, WRAP_CLAMP_TO_EDGE);
  // An icon is dimmed to mid grey unless the pointer is on it, when it shows in its own colours.
  const Color tint = hover ? Color(0xffffffffu) : Color(0xff808080u);
  engine.DrawTexturedQuad(static_cast<float>(rect.x), static_cast<float>(rect.y), static_cast<float>(rect.width),
                          static_cast<float>(rect.height), icon, transform, tint);
}

}  // namespace

UIItemListView::UIItemListView(const char*, int) : impl_(std::make_unique<UIItemListViewImpl>()) {
  UIItemListViewImpl& d = *impl_;
  const float scale = UIScale();
  // Two text heights of the toolkit's font: 2 x 12 points x 0.0138888 x 96 DPI, truncated in single precision.
  d.item_height = static_cast<int32_t>(2.0f * kUIFontPoints * 0.0138888f * kUIDpi);
  // The height above comes to 31.9998 and is cut to 31. The inset, margin and dead zone are
  // multiplied by the UI scale and cut in the same way.
  d.inset_height_change = static_cast<int32_t>(static_cast<float>(kInsetHeightChange) * scale);
  d.margin = static_cast<int32_t>(static_cast<float>(kIconMargin) * scale);
  d.right_dead_zone = static_cast<int32_t>(static_cast<float>(kRightDeadZone) * scale);
  // The three icon textures are created once and shared by the rows, whereas each name gets its
  // own texture.
  d.grip_icon = CreateDeviceTextureFromRawData(kItemGripPicture.block, kItemGripPicture.size);
  d.drag_out_icon = CreateDeviceTextureFromRawData(kItemDragOutPicture.block, kItemDragOutPicture.size);
  d.edit_icon = CreateDeviceTextureFromRawData(kItemEditPicture.block, kItemEditPicture.size);
  // If creation fails the renderer stays null. RenderName then does nothing, and rows are drawn
  // with their icons but without a name.
  if (TextBlock::Create(d.name_renderer)) {
    TextBlock::SetFontStyleItalic(d.name_renderer);
    TextBlock::SetBackgroundColor(d.name_renderer, Color(0x00000000u));
    // One line, cut at a character: a row never shows more, and every name is a texture of its own.
    TextBlock::SetWordWrap(d.name_renderer, false);
    TextBlock::SetMaxWidth(d.name_renderer, kMaxNameWidth);
    TextBlock::SetTrimming(d.name_renderer, 1);
  }
  d.hover_functor.tick.connect(sigc::mem_fun(*this, &UIItemListView::OnHoverTick));
  d.move_functor.tick.connect(sigc::mem_fun(*this, &UIItemListView::OnMoveTick));

  mouse_move.connect(sigc::mem_fun(*this, &UIItemListView::OnMouseMove));
  mouse_enter.connect(sigc::mem_fun(*this, &UIItemListView::OnMouseEnterLeave));
  mouse_leave.connect(sigc::mem_fun(*this, &UIItemListView::OnMouseEnterLeave));
  mouse_down.connect(sigc::mem_fun(*this, &UIItemListView::OnMouseDown));
  mouse_drag.connect(sigc::mem_fun(*this, &UIItemListView::OnMouseDrag));
  mouse_up.connect(sigc::mem_fun(*this, &UIItemListView::OnMouseUp));
  key_down.connect(sigc::mem_fun(*this, &UIItemListView::OnKeyDown));
}

// The timers refer to functors stored in impl_, so they are removed first, while impl_ still
// exists. Otherwise a later tick could reach freed memory.
UIItemListView::~UIItemListView() {
  RemoveTimer(impl_->hover_timer);
  RemoveTimer(impl_->move_timer);
  TextBlock::Destroy(impl_->name_renderer);
}

// ---------------------------------------------------------------------------------------------------------
// Rows

void UIItemListView::RenderName(Item& item, const std::string& name) {
  TextBlock* renderer = impl_->name_renderer;
  if (!renderer) return;
  TextBlock::SetText(renderer, name);
  // A new texture every time: the renderer would otherwise reuse its last one for a text of the same size.
  item.name_texture = TextBlock::RenderToDeviceTextureForced(renderer);
}

// Appends at the end without looking for an equal payload. The name is rendered before the row is
// listed, and the layout pass gives the row its slot and extends the view's height.
void UIItemListView::AddItem(const std::string& name, const std::shared_ptr<void>& payload) {
  auto item = std::make_unique<Item>();
  item->payload = payload;
  RenderName(*item, name);
  impl_->items.push_back(std::move(item));
  RunLayoutPass();
  RequestRedraw();
}

void UIItemListView::RemoveAllItems() {
  UIItemListViewImpl& d = *impl_;
  // The pointers are cleared before the rows are freed. drag_out_active is left alone, so that a
  // release after the list was emptied in mid-drag still removes the overlay square.
  d.hover_list.clear();
  d.move_list.clear();
  d.current = d.hovered = d.drag_out = d.edit_pressed_item = nullptr;
  d.press_armed = false;
  d.items.clear();
  RunLayoutPass();
  RequestRedraw();
}

// Changes the current row without emitting item_selected, so a caller can follow its own selection
// without being called back. An unknown payload leaves the selection as it was.
void UIItemListView::SelectItem(const std::shared_ptr<void>& payload) {
  if (Item* item = impl_->Find(payload)) {
    impl_->current = item;
    RequestRedraw();
  }
}

void UIItemListView::SetItemName(const std::shared_ptr<void>& payload, const std::string& name) {
  if (Item* item = impl_->Find(payload)) {
    RenderName(*item, name);
    RequestRedraw();
  }
}

size_t UIItemListView::GetItemCount() const { return impl_->items.size(); }
UIItemListViewItem* UIItemListView::GetItem(size_t index) const {
  return index < impl_->items.size() ? impl_->items[index].get() : nullptr;
}
UIItemListViewItem* UIItemListView::GetCurrentItem() const { return impl_->current; }
UIItemListViewItem* UIItemListView::GetHoveredItem() const { return impl_->hovered; }
UIItemListViewItem* UIItemListView::GetDragOutItem() const { return impl_->drag_out; }
bool UIItemListView::IsPressArmed() const { return impl_->press_armed; }
bool UIItemListView::IsDragOutActive() const { return impl_->drag_out_active; }
bool UIItemListView::IsEditPressed() const { return impl_->edit_pressed; }
size_t UIItemListView::GetHoverListSize() const { return impl_->hover_list.size(); }
size_t UIItemListView::GetMoveListSize() const { return impl_->move_list.size(); }
int32_t UIItemListView::GetItemHeight() const { return impl_->item_height; }
size_t UIItemListView::GetDrawnItemCount() const { return impl_->drawn; }

// ---------------------------------------------------------------------------------------------------------
// Geometry

Geometry UIItemListView::GetGripRect(const Geometry& row) const {
  const int32_t m = impl_->margin;
  // The icon rectangles are worked out from the row passed in. Drawing and hit testing both pass
  // the shown rectangle, so an icon reacts where it is seen, even while its row is moving.
  return {row.x + m, row.y + (row.height - kGripHeight) / 2, kGripWidth, kGripHeight};
}

Geometry UIItemListView::GetNameRect(const Geometry& row, const Item& item) const {
  const int32_t m = impl_->margin;
  // A row without a name texture gets an empty rectangle at the same place, so callers need no
  // separate case.
  const int32_t width = item.name_texture ? item.name_texture->GetWidth() : 0;
  const int32_t height = item.name_texture ? item.name_texture->GetHeight() : 0;
  return {row.x + m + kGripWidth + m, row.y + (row.height - height) / 2, width, height};
}

Geometry UIItemListView::GetEditRect(const Geometry& row) const {
  const int32_t m = impl_->margin;
  // Counted from the right edge: a margin, the drag-out icon, another margin, then this icon. A
  // change to the drag-out width therefore moves the edit icon too.
  return {row.x + row.width - (kDragOutWidth + 2 * m + kEditWidth), row.y + (row.height - kEditHeight) / 2,
          kEditWidth, kEditHeight};
}

Geometry UIItemListView::GetDragOutRect(const Geometry& row) const {
  const int32_t m = impl_->margin;
  return {row.x + row.width - (m + kDragOutWidth), row.y + (row.height - kDragOutHeight) / 2, kDragOutWidth,
          kDragOutHeight};
}

// Walks the rows in order, hands each a slot and sets its animation's end points according to its
// state. Run it after rows are added, removed or reordered; it also sets the view's minimum
// height.
void UIItemListView::RunLayoutPass() {
  UIItemListViewImpl& d = *impl_;
  const int32_t view_width = GetWidth();
  d.item_width = view_width;
  d.rows = 0;
  d.columns = 0;
  if (!d.items.empty()) {
    int32_t x = d.left_padding;
    int32_t y = d.top_padding;
    d.rows = 1;
    const size_t count = d.items.size();
    for (size_t i = 0; i < count; ++i) {
      Item& item = *d.items[i];
      if (d.rows == 1) ++d.columns;
      const Geometry slot{x, y, std::max(d.item_width, 0), std::max(d.item_height, 0)};
      // The order of these cases matters. A held row must stay with the pointer even if it is also
      // the hovered one, and a hovered row is handled before a sliding one.
      if (&item == d.current && d.press_armed) {
        // It stays where the pointer put it.
        item.start = item.target = item.current;
      } else if (&item == d.hovered) {
        // The shown rectangle is not set here. The next hover tick works it out from the new end
        // points and the row's progress.
        item.start = slot;
        item.target = d.Inset(slot);
      } else if (item.moving) {
        // The slide starts from where the row is shown now, so a new slot given in mid-slide
        // causes no jump.
        item.start = item.current;
        item.target = slot;
      } else {
        item.current = item.start = slot;
        item.target = d.Inset(slot);
      }
      x += d.item_width + d.column_gap;
      // An item is as wide as the view, so this wraps after each one. In a view 200 wide, x
      // becomes 200 after the first item and the next would end at 400, past the edge.
      if ((!d.wrap_only_on_overflow && x + d.item_width > view_width) || x >= view_width) {
        x = d.left_padding;
        y += d.item_height + d.row_gap;
        // The last item also moves x and y on, but must not count a row that holds nothing.
        if (i + 1 < count) ++d.rows;
      }
    }
  }
  // With three rows of 31, no gaps and no padding, the minimum height is 4 x 31 = 124, the fourth
  // being the empty row.
  const int32_t rows = d.rows + d.extra_rows;
  SetMinimumHeight(rows * d.item_height + (rows - 1) * d.row_gap + d.top_padding + d.bottom_padding);
}

// The layout pass may change the height through the minimum it sets, so the height is read before
// and compared after. The width is reported as unchanged in all three results.
int32_t UIItemListView::ComputeContentSize() {
  const int32_t height = GetHeight();
  RunLayoutPass();
  if (GetHeight() > height) return SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_LARGER;
  if (GetHeight() < height) return SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_SMALLER;
  return SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_UNCHANGED;
}

// Finds the row by its slot, not by its shown rectangle, so a row that is sliding or held is hit
// at its place in the order.
UIItemListViewItem* UIItemListView::FindItemAt(int32_t x, int32_t y) const {
  const UIItemListViewImpl& d = *impl_;
  const int64_t width = GetWidth();
  const int64_t content_width = d.columns * width + (d.columns - 1) * int64_t{d.column_gap} + d.left_padding +
                                d.right_padding;
  const int64_t content_height = d.rows * int64_t{d.item_height} + (d.rows - 1) * int64_t{d.row_gap} +
                                 d.top_padding + d.bottom_padding;
  // The far edges count as inside. With three rows of 31 and no gaps or padding, y 93 passes and
  // divides to row 3, which the step below pulls back to row 2; y 94 gives null.
  if (x < 0 || y < 0 || x > content_width || y > content_height) return nullptr;
  // A view of no width has its one column at x 0.
  int64_t column = width > 0 ? x / width : 0;
  int64_t row = d.item_height > 0 ? y / d.item_height : 0;
  if (column == d.columns) --column;
  if (row == d.rows) --row;
  const int64_t index = column + row * d.columns;
  // Catches an empty list too: there both counts are 0, so a point at (0, 0) ends with a negative
  // index.
  if (index < 0 || index >= static_cast<int64_t>(d.items.size())) return nullptr;
  return d.items[static_cast<size_t>(index)].get();
}

// ---------------------------------------------------------------------------------------------------------
// Animations

void UIItemListView::UpdateHover(int32_t x, int32_t y) {
  UIItemListViewImpl& d = *impl_;
  if (d.press_armed) return;
  Item* under = FindItemAt(x, y);
  // A row that is still sliding takes no hover. The previous hover state stays until the pointer
  // is reported again after the row has arrived.
  if (under && under->moving) return;
  if (under) {
    d.hovered = under;
    if (!under->hover && !Listed(d.hover_list, under)) {
      under->hover = true;
      d.hover_list.push_back(under);
      StartTicking(d.hover_timer, d.hover_functor, d.hover_ticking);
    }
    // The other rows stay in the list with hover off, because they still need ticks to return to
    // progress 0. The tick removes them when they get there.
    for (Item* other : d.hover_list) {
      if (other != under) other->hover = false;
    }
    const Geometry& row = under->current;
    const std::pair<bool*, Geometry> icons[] = {{&under->edit_hover, GetEditRect(row)},
                                                {&under->drag_out_hover, GetDragOutRect(row)},
                                                {&under->grip_hover, GetGripRect(row)}};
    for (const auto& [flag, rect] : icons) {
      const bool inside = Contains(rect, x, y);
      // A redraw is requested only when a flag flips, so moving the pointer within one icon costs
      // no frame.
      if (inside != *flag) {
        *flag = inside;
        RequestRedraw();
      }
    }
    return;
  }
  // The pointer is on no row. The last hovered row is listed again if needed, so that it too gets
  // the ticks that take it back.
  if (d.hovered && !Listed(d.hover_list, d.hovered)) d.hover_list.push_back(d.hovered);
  for (Item* item : d.hover_list) item->hover = false;
  d.hovered = nullptr;
  if (!d.hover_list.empty()) StartTicking(d.hover_timer, d.hover_functor, d.hover_ticking);
}

void UIItemListView::OnHoverTick(void*) {
  UIItemListViewImpl& d = *impl_;
  for (Item* item : d.hover_list) {
    // Progress rises while the row is hovered and falls otherwise. With a step of 0.25 a full
    // change takes four ticks, and a reversal midway continues from the value reached. The clamp
    // yields exactly 0 or 1 at the ends, which makes the equality test below reliable.
    item->progress = std::clamp(item->hover ? item->progress + d.hover_step : item->progress - d.hover_step, 0.0f, 1.0f);
    // The row being dragged follows the pointer, not its hover animation.
    if (!(item == d.current && d.press_armed)) Interpolate(*item);
  }
  std::erase_if(d.hover_list, [](const Item* item) { return !item->hover && item->progress == 0.0f; });
  // A fully hovered row stays listed at progress 1 but needs no more ticks, so only values
  // strictly between 0 and 1 keep the timer going.
  const bool running = std::any_of(d.hover_list.begin(), d.hover_list.end(),
                                   [](const Item* item) { return item->progress > 0.0f && item->progress < 1.0f; });
  if (!running) StopTicking(d.hover_timer, d.hover_ticking);
  RequestRedraw();
}

void UIItemListView::OnMoveTick(void*) {
  UIItemListViewImpl& d = *impl_;
  for (Item* item : d.move_list) {
    item->progress = std::clamp(item->moving ? item->progress + d.move_step : item->progress - d.move_step, 0.0f, 1.0f);
    Interpolate(*item);
  }
  // A row that has arrived takes its slot as the new resting place, with progress back at 0 and
  // the inset rectangle as target. It is then ready for a hover animation, which uses the same
  // fields.
  std::erase_if(d.move_list, [&d](Item* item) {
    if (!item->moving || item->progress != 1.0f) return false;
    item->moving = false;
    item->progress = 0.0f;
    item->start = item->current = item->target;
    item->target = d.Inset(item->current);
    return true;
  });
  if (d.move_list.empty()) StopTicking(d.move_timer, d.move_ticking);
  RequestRedraw();
}

// ---------------------------------------------------------------------------------------------------------
// Input

void UIItemListView::OnMouseMove(int x, int y, int, int, unsigned long, unsigned long) { UpdateHover(x, y); }

void UIItemListView::OnMouseEnterLeave(int x, int y, unsigned long, unsigned long) { UpdateHover(x, y); }

void UIItemListView::OnMouseDown(int x, int y, unsigned long, unsigned long) {
  UIItemListViewImpl& d = *impl_;
  // A release with a current row leaves this set, so each press begins by clearing the row of the
  // previous drag.
  d.drag_out = nullptr;
  Item* hit = FindItemAt(x, y);
  if (!hit) {
    d.press_armed = false;
  } else if (Contains(GetEditRect(hit->current), x, y)) {
    d.edit_pressed = true;
    d.edit_pressed_item = hit;
  } else if (Contains(GetDragOutRect(hit->current), x, y)) {
    d.drag_out = hit;
    d.drag_out_active = true;
    d.press_armed = false;
    // Registers this view as the compositor's overlay area for the length of the drag;
    // ClearOverlay undoes it on release. DrawOverlay paints the square that follows the pointer.
    if (WindowCompositor* compositor = GetWindowCompositor()) {
      compositor->SetOverlayArea(this, compositor->GetOverlayView());
    }
  } else if (x < GetWidth() - d.right_dead_zone) {
    // The row becomes current at the press, but item_selected waits for the release, so a
    // reordering drag emits it once, at its end.
    d.current = hit;
    d.press_armed = true;
  } else {
    d.press_armed = false;
  }
  RequestRedraw();
}

void UIItemListView::OnMouseDrag(int x, int y, int, int dy, unsigned long, unsigned long) {
  UIItemListViewImpl& d = *impl_;
  if (d.press_armed && d.current) {
    Item* current = d.current;
    // The held row follows the pointer vertically only. Its place in the order changes when the
    // pointer enters another row's slot.
    current->current.y += dy;
    Item* r = FindItemAt(x, y);
    if (r && r != current) {
      const ptrdiff_t from = d.IndexOf(current);
      const ptrdiff_t to = d.IndexOf(r);
      // The dragged row takes r's place; the rows from r up to its old place shift by one.
      auto first = d.items.begin();
      // Moving A to C's place in A B C D rotates the first three to give B C A D. Moving D up to
      // B's place gives A D B C. The rows outside the range keep their index.
      if (to > from) {
        std::rotate(first + from, first + from + 1, first + to + 1);
      } else {
        std::rotate(first + to, first + from, first + from + 1);
      }
      // Slides still running from an earlier step are ended at their targets before new ones
      // begin. The hovered row keeps its progress and rectangle.
      for (Item* item : d.move_list) {
        item->moving = false;
        if (item == d.hovered) continue;
        item->progress = 0.0f;
        item->start = item->current = item->target;
        item->target = d.Inset(item->current);
      }
      d.move_list.clear();
      for (ptrdiff_t i = std::min(from, to); i <= std::max(from, to); ++i) {
        Item* item = d.items[static_cast<size_t>(i)].get();
        if (item == current) continue;
        item->moving = true;
        item->progress = 0.0f;
        // One animation at a time: the slide takes over from a hover animation.
        item->hover = false;
        Unlist(d.hover_list, item);
        d.move_list.push_back(item);
      }
      StartTicking(d.move_timer, d.move_functor, d.move_ticking);
      // The pass must follow the loop above: the moving flags make it start each slide at the
      // shown rectangle and end it at the new slot.
      RunLayoutPass();
      // The payload is copied to keep it alive, since a slot may remove the row. The index sent is
      // the row's place after the move.
      const std::shared_ptr<void> payload = current->payload;
      ObjectWeakRef<UIItemListView> self(this);
      item_moved.Fire(payload, static_cast<size_t>(to));
      if (!self) return;
    }
    RequestRedraw();
  } else if (d.drag_out_active && d.drag_out) {
    const std::shared_ptr<void> payload = d.drag_out->payload;
    ObjectWeakRef<UIItemListView> self(this);
    item_drag_moved.Fire(payload);
    // The square follows the pointer in the next frame shown.
    if (self) RequestRedraw();
  }
}

void UIItemListView::ClearOverlay() {
  WindowCompositor* compositor = GetWindowCompositor();
  // The overlay is given up only if this view still holds it, so another view's overlay is left in
  // place.
  if (compositor && compositor->GetOverlayArea() == this) {
    compositor->SetOverlayArea(nullptr, compositor->GetOverlayView());
  }
}

void UIItemListView::OnMouseUp(int x, int y, unsigned long, unsigned long) {
  UIItemListViewImpl& d = *impl_;
  // The press state is copied first and cleared before signals are sent, so a slot that comes back
  // into the view finds no press in progress.
  const bool was_armed = d.press_armed;
  const bool edit_pressed = d.edit_pressed;
  Item* edit_pressed_item = d.edit_pressed_item;
  // Every release ends the press, whatever the slots below do.
  d.press_armed = false;
  d.edit_pressed = false;
  d.edit_pressed_item = nullptr;
  const bool drag_out_active = d.drag_out_active;
  d.drag_out_active = false;
  ObjectWeakRef<UIItemListView> self(this);
  if (Item* current = d.current) {
    // While held, the row was left out of the hover interpolation. If it is also the hovered row,
    // the layout pass sets only its end points, and this tick brings the shown rectangle back into
    // line.
    StartTicking(d.hover_timer, d.hover_functor, d.hover_ticking);
    // The dragged row snaps into its slot.
    RunLayoutPass();
    // An edit click counts only if the press and the release both fall on the edit icon of the
    // same row and that row is the current one.
    if (edit_pressed && edit_pressed_item == current && Contains(GetEditRect(current->current), x, y)) {
      const std::shared_ptr<void> payload = current->payload;
      item_edit_clicked.emit(payload);
      if (!self) return;
    }
    if (was_armed) {
      // Read again instead of using the local pointer, because the edit slot above may have
      // changed or removed the current row.
      if (d.current) {
        const std::shared_ptr<void> payload = d.current->payload;
        item_selected.emit(payload);
        if (!self) return;
      }
    } else if (drag_out_active) {
      // The overlay goes before the signal is sent, so the square is gone even if a slot destroys
      // the view. The row may have been removed during the drag, in which case nothing is sent.
      ClearOverlay();
      if (d.drag_out) {
        const std::shared_ptr<void> payload = d.drag_out->payload;
        item_drag_released.Fire(payload);
        if (!self) return;
      }
    }
  } else if (d.drag_out || drag_out_active) {
    // Also when the drag-out row went meanwhile: the square must not stay.
    d.drag_out = nullptr;
    ClearOverlay();
  }
  RequestRedraw();
}

bool UIItemListView::WantsKeyEvent(uint32_t event_type, uint32_t key_symbol, const char*) {
  return event_type == QEL_KEYDOWN && key_symbol == kDeleteKey;
}

void UIItemListView::OnKeyDown(unsigned long event_type, unsigned long key_code, unsigned long, const char*,
                               unsigned short) {
  if (event_type != QEL_KEYDOWN || key_code != kDeleteKey) return;
  DeleteCurrentItem();
}

void UIItemListView::DeleteCurrentItem() {
  UIItemListViewImpl& d = *impl_;
  if (Item* current = d.current) {
    const ptrdiff_t index = d.IndexOf(current);
    const size_t count = d.items.size();
    Item* successor = nullptr;
    // The next row takes over the selection, or the previous one when the last row goes. In A B C,
    // deleting B selects C and deleting C selects B; a single row leaves no selection.
    if (static_cast<size_t>(index) + 1 < count) {
      successor = d.items[static_cast<size_t>(index) + 1].get();
    } else if (index > 0) {
      successor = d.items[static_cast<size_t>(index) - 1].get();
    }
    // The row leaves the vector but lives on in doomed while the slots run, so its payload stays
    // valid. Lists and markers are cleaned first, so a slot sees the list without it.
    std::unique_ptr<Item> doomed = std::move(d.items[static_cast<size_t>(index)]);
    d.items.erase(d.items.begin() + index);
    Unlist(d.hover_list, current);
    Unlist(d.move_list, current);
    if (d.hovered == current) d.hovered = nullptr;
    if (d.drag_out == current) d.drag_out = nullptr;
    if (d.edit_pressed_item == current) d.edit_pressed_item = nullptr;
    d.current = nullptr;
    ObjectWeakRef<UIItemListView> self(this);
    item_removed.emit(doomed->payload);
    if (!self) return;
    doomed.reset();
    // A slot may have emptied or refilled the list meanwhile.
    d.current = d.IndexOf(successor) >= 0 ? successor : nullptr;
    d.press_armed = false;
    d.hovered = nullptr;
  }
  RunLayoutPass();
  if (WindowCompositor* compositor = GetWindowCompositor()) {
    // The rows have moved up under a pointer that may be still, so hover is worked out again from
    // the mouse position, converted to the view's own coordinates.
    const Point mouse = compositor->GetMousePosition();
    const Geometry absolute = GetAbsoluteGeometry();
    UpdateHover(mouse.x - absolute.x, mouse.y - absolute.y);
  }
  RequestRedraw();
}

// ---------------------------------------------------------------------------------------------------------
// Drawing

void UIItemListView::DrawItem(GraphicsEngine& engine, const Item& item, size_t index, bool mask_alpha) {
  const Geometry& r = item.current;
  // The colour follows the place in the order, so a row may change colour when it is moved and the
  // stripes stay regular.
  engine.DrawColorQuad(r.x, r.y, r.width, r.height, index % 2 == 0 ? item.even_row_colour : item.odd_row_colour);
  if (item.name_texture) {
    // The name is blended as premultiplied alpha, with a source factor of one. The icons below use
    // their alpha as the factor, so the two need separate blend settings.
    AlphaBlendScope blend(engine, true, BLEND_ONE, BLEND_ONE_MINUS_SRC_ALPHA);
    const Geometry name = GetNameRect(r, item);
    TexCoordTransform transform;
    transform.SetMode(TexCoordMode::Offset);
    transform.SetWrap(WRAP_CLAMP_TO_EDGE, WRAP_CLAMP_TO_EDGE, WRAP_CLAMP_TO_EDGE);
    engine.DrawTexturedQuad(static_cast<float>(name.x), static_cast<float>(name.y), static_cast<float>(name.width),
                            static_cast<float>(name.height), item.name_texture, transform, Color(0xffffffffu));
  }
  // The icons' alpha must not punch holes into a target that keeps its alpha.
  ColorMaskScope mask(engine, true, true, true, !mask_alpha);
  AlphaBlendScope blend(engine, true, BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA);
  const UIItemListViewImpl& d = *impl_;
  DrawIcon(engine, d.drag_out_icon, GetDragOutRect(r), item.drag_out_hover);
  DrawIcon(engine, d.grip_icon, GetGripRect(r), item.grip_hover);
  DrawIcon(engine, d.edit_icon, GetEditRect(r), item.edit_hover);
}

void UIItemListView::Draw(GraphicsEngine& engine, bool) {
  UIItemListViewImpl& d = *impl_;
  d.drawn = 0;
  if (d.items.empty()) return;
  const Geometry local = GetLocalGeometry();
  engine.DrawColorQuad(local.x, local.y, local.width, local.height, Color(kBackgroundColour));
  const Geometry absolute = GetAbsoluteGeometry();
  // Rows outside the render root, or outside a scrolling view's window onto the list, are clipped away:
  // drawing them would cost as much as drawing the shown ones.
  Geometry visible = absolute;
  const auto clip = [&visible](const Geometry& r) {
    const int32_t left = std::max(visible.x, r.x), top = std::max(visible.y, r.y);
    const int64_t right = std::min<int64_t>(int64_t{visible.x} + visible.width, int64_t{r.x} + r.width);
    const int64_t bottom = std::min<int64_t>(int64_t{visible.y} + visible.height, int64_t{r.y} + r.height);
    visible = {left, top, static_cast<int32_t>(std::max<int64_t>(right - left, 0)),
               static_cast<int32_t>(std::max<int64_t>(bottom - top, 0))};
  };
  Area* root = FindRenderRoot();
  // Walks up to the render root and narrows the visible area by that root and by each ScrollView
  // on the way; other parents are passed over. If this view is the root itself, its own rectangle
  // is used.
  for (Area* area = GetParent(); area && root != this; area = area->GetParent()) {
    if (area == root || dynamic_cast<ScrollView*>(area)) clip(area->GetAbsoluteGeometry());
    if (area == root) break;
  }
  engine.PushClippingRectangle(GpuRect{local.x, local.y, local.width, local.height});
  bool drew_one = false;
  ptrdiff_t current_index = -1;
  for (size_t i = 0; i < d.items.size(); ++i) {
    const Item& item = *d.items[i];
    // The current row is left for last so that it lies over its neighbours while it is dragged
    // across them.
    if (&item == d.current) {
      current_index = static_cast<ptrdiff_t>(i);
      continue;
    }
    const Geometry& r = item.current;
    if (!Intersects({r.x + absolute.x, r.y + absolute.y, r.width, r.height}, visible)) {
      // Rows lie in order: past the visible ones nothing more shows.
      if (drew_one) break;
      continue;
    }
    drew_one = true;
    DrawItem(engine, item, i, true);
    ++d.drawn;
  }
  if (d.current) {
    // The loop may have stopped after the visible rows, before it reached the current one. Its
    // index is then looked up, as the row colour depends on it.
    if (current_index < 0) current_index = d.IndexOf(d.current);
    const Item& item = *d.current;
    DrawItem(engine, item, static_cast<size_t>(current_index), false);
    const Geometry& r = item.current;
    const Color orange(0xffffa500u);
    engine.DrawQuadOutlineCornerColors(static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                                       static_cast<float>(r.height), orange, orange, orange, orange);
    ++d.drawn;
  }
  engine.PopClippingRectangle();
}

void UIItemListView::DrawOverlay(GraphicsEngine& engine) {
  GraphicsDisplay* display = engine.GetDisplay();
  BasePainter* painter = GetCurrentPainter();
  if (!display || !painter) return;
  const platform::POINT mouse = display->GetMouseClientPosition();
  GpuRS* states = engine.GetRenderStates();
  // Blending is switched on for the square and off again afterwards. The square's top left corner
  // lies at the pointer, in window coordinates rather than the list's own.
  if (states) states->SetAlphaBlend(true, BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA, 0, true);
  painter->DrawColorQuad(engine, {mouse.x, mouse.y, kDragSquareSide, kDragSquareSide}, Color(kDragSquareColour));
  if (states) states->SetBlendEnable(false, 0);
}

}  // namespace qel
