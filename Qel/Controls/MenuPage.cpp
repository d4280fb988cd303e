/*
 * Stacks menu rows, each holding a label texture, in a vertical layout, turns pointer signals into
 * one highlighted row index, and runs that row's item when the button is released. TrackPointer
 * sets the index and ChooseHighlighted reads it, so a move, drag or press has to reach the page
 * before a release can choose. The armed flag separates the release that ends the opening press
 * from one that picks a row. The light a row draws does not come from the index but from the
 * cursor position at drawing time.
 */
#include "Qel/Controls/MenuPage.h"

#include <algorithm>

#include "Qel/Areas/Frame.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Controls/ActionItem.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Text/TextBlock.h"
#include "Qel/Text/TextEngine.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"

namespace qel {
namespace {

constexpr int32_t kDefaultPageWidth = 120;
// 12 points in pixels as the toolkit computes it (single precision), before truncation.
const float kSmallestPageWidth = FontPointsToPixels(12.0f);
const Color kPageBackground{0xFF282828u};
const Color kRowLight{0xC5CB3A00u};
const Color kSeparatorColour{0xFF424242u};
const Color kBorderColour{0.19f, 0.19f, 0.19f, 1.0f};
const Color kLabelColour{0xFF646464u};

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Rows

MenuItem::MenuItem(ActionItem* item, ObjectRef<Texture2D> label) : item_(item), label_(std::move(label)) {}

MenuItem::~MenuItem() = default;

void MenuItem::SetLabelTexture(ObjectRef<Texture2D> label) { label_ = std::move(label); }

// The light ignores the highlight flag and the item's state, so a disabled row under the cursor is
// lit too, inside the disabled scope.
void MenuItem::Draw(GraphicsEngine& engine, bool) {
  BasePainter* painter = GetCurrentPainter();
  const Geometry local = GetLocalGeometry();
  // The light follows the cursor at drawing time, inside the part of the row that is not clipped away.
  bool lit = false;
  WindowThread* thread = GetCurrentWindowThread();
  if (thread && thread->HasGraphicsDisplay()) {
    const Geometry absolute = GetAbsoluteGeometry();
    const GpuRect clip = engine.GetClippingRectangle();
    // Intersects the row with the clip. A row covering y 73 to 96 under a clip ending at 80 gives
    // y0 = 73 and y1 = 80, so a cursor at 79 lights it and one at 85 does not.
    const int32_t x0 = std::max(absolute.x, clip.x), y0 = std::max(absolute.y, clip.y);
    const int32_t x1 = std::min(absolute.x + absolute.width, clip.x + clip.width);
    const int32_t y1 = std::min(absolute.y + absolute.height, clip.y + clip.height);
    // Rows sit in their page's layout; the page read the cursor for all of its rows.
    const auto* page = GetParent() ? dynamic_cast<const MenuPage*>(GetParent()->GetParent()) : nullptr;
    Point p;
    if (const Point* cursor = page ? page->GetDrawingCursor() : nullptr) {
      p = *cursor;
    } else {
      const platform::POINT read = thread->GetGraphicsDisplay()->GetMouseClientPosition();
      p = {read.x, read.y};
    }
    // The far edges are excluded, so a cursor on the border of two stacked rows lights only the
    // lower one, and an empty intersection lights nothing.
    lit = x0 <= p.x && p.x < x1 && y0 <= p.y && p.y < y1;
  }
  ActionItem* item = item_.Get();
  UIDisabledScope disabled(engine, item && !item->IsEnabled());
  if (lit) {
    // The page draws its rows with blending off; the light is translucent over the page's background.
    AlphaBlendScope blend(engine, true, BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA);
    engine.DrawColorQuad(local.x, local.y, local.width, local.height, kRowLight);
  }
  if (painter && label_) {
    const TexturePlacement left{1, 0, 0, 0};
    painter->DrawAlignedTexture(engine, label_.Get(),
                                Geometry{local.x + MenuPage::kLabelOffset, local.y, local.width, local.height}, &left);
  }
}

// The line starts at the label column and runs to the right edge at half height: a separator at
// (0, 46), 130 wide and 4 high, gets a line from x 28 to 130 at y 48.
void MenuSeparator::Draw(GraphicsEngine& engine, bool) {
  BasePainter* painter = GetCurrentPainter();
  if (!painter) return;
  const Geometry g = GetLocalGeometry();
  painter->DrawLine(engine, g.x + MenuPage::kLabelOffset, g.y + g.height / 2, g.x + g.width, g.y + g.height / 2,
                    kSeparatorColour);
}

// ---------------------------------------------------------------------------------------------------------
// Page

MenuPage::MenuPage(const std::string& name, int32_t width, Frame* frame, const char*, int)
    : name_(name), frame_(frame) {
  // Compared before the limit is truncated, so a width just under a fractional limit also falls
  // back to 120.
  width_ = (width <= 0 || static_cast<float>(width) < kSmallestPageWidth) ? kDefaultPageWidth : width;
  if (TextBlock::Create(text_block_)) {
    TextBlock::SetWordWrap(text_block_, false);
    TextBlock::SetMaxWidth(text_block_, width_);
    TextBlock::SetTrimming(text_block_, 1);
    TextBlock::SetBackgroundColor(text_block_, Color(0u));
    TextBlock::SetTextColor(text_block_, kLabelColour);
    TextBlock::SetFontName(text_block_, "Segoe UI");
  }
  mouse_move.connect(sigc::mem_fun(*this, &MenuPage::OnMove));
  mouse_drag.connect(sigc::mem_fun(*this, &MenuPage::OnDrag));
  mouse_down.connect(sigc::mem_fun(*this, &MenuPage::OnPress));
  mouse_up.connect(sigc::mem_fun(*this, &MenuPage::OnRelease));
  mouse_leave.connect(sigc::mem_fun(*this, &MenuPage::OnLeave));
  mouse_enter.connect(sigc::mem_fun(*this, &MenuPage::OnEnter));
  // An empty page takes no room.
  SetMinimumSize(0, 0);
  Area::SetGeometry(0, 0, GetWidth(), GetHeight());
  layout_ = new VLayout();
  SetLayout(layout_);
}

MenuPage::~MenuPage() {
  // Still listed when destroyed while open; the compositor would otherwise forget it only lazily.
  if (stay_open_) {
    if (WindowCompositor* compositor = OwnCompositor()) compositor->RemoveMenu(this);
  }
  TextBlock::Destroy(text_block_);
}

// One text block serves all rows: each call replaces its text and renders a texture that the row
// then holds.
ObjectRef<Texture2D> MenuPage::RenderLabel(const std::string& label) {
  TextBlock::SetText(text_block_, label);
  return TextBlock::CreateTexture(text_block_);
}

// An index outside the list gives null, so the -1 of "no highlight" can be passed in unchecked.
MenuItem* MenuPage::GetRow(int32_t index) const {
  return index >= 0 && index < GetRowCount() ? rows_[static_cast<size_t>(index)].Get() : nullptr;
}

// Takes over the reference of the newly created row. The text width only grows, and the row's size
// is fixed from it here: with a width of 120 and a label 90 wide, the row becomes 153 by 23. With
// compute_size false the caller has to compute the content size itself, as AddItemRows does after
// its loop.
void MenuPage::AppendRow(MenuItem* row, bool compute_size) {
  rows_.push_back(ObjectRef<MenuItem>::Adopt(row));
  row->SetMinimumSize(32, 18);
  if (Texture2D* label = row->GetLabelTexture()) width_ = std::max(width_, label->GetWidth());
  row->SetFixedSize(width_ + kRowExtraWidth, kRowHeight);
  layout_->AppendView(row, 0, MINOR_POSITION_START, MINOR_SIZE_FULL, 100.0f);
  if (compute_size) ComputeContentSize();
}

// A null item still gets a row with the label, but TrackPointer treats that row as disabled and it
// cannot be chosen.
void MenuPage::AddActionRow(ActionItem* item, const std::string& label) {
  auto* row = new MenuItem(item, RenderLabel(label));
  if (item) item->SetRow(this, row);
  AppendRow(row);
}

void MenuPage::AddItemRow(ActionItem* item) {
  AppendRow(new MenuItem(item, RenderLabel(item ? item->GetLabel() : std::string())));
}

void MenuPage::AddItemRows(std::span<ActionItem* const> items) {
  if (items.empty()) return;
  for (ActionItem* item : items) {
    AppendRow(new MenuItem(item, RenderLabel(item ? item->GetLabel() : std::string())), false);
  }
  ComputeContentSize();
}

void MenuPage::AddSeparatorRow() {
  // Separators stay out of rows_, so they are never highlighted and do not count in row indices:
  // with a row, a separator and a row, the second row has index 1.
  separators_.push_back(ObjectRef<MenuSeparator>::Adopt(new MenuSeparator()));
  MenuSeparator* separator = separators_.back().Get();
  separator->SetFixedSize(width_ + kSeparatorExtraWidth, kSeparatorHeight);
  layout_->AppendView(separator, 0, MINOR_POSITION_START, MINOR_SIZE_OWN, 100.0f);
  ComputeContentSize();
}

void MenuPage::UpdateRowLabel(MenuItem* row, const std::string& label) {
  // Compares addresses only, so the given pointer is not followed until it is known to be one of
  // this page's rows.
  const bool ours = std::any_of(rows_.begin(), rows_.end(), [row](const ObjectRef<MenuItem>& r) { return r.Get() == row; });
  if (!ours || !row) return;
  // Only the texture changes; the row keeps the size it got when it was appended.
  row->SetLabelTexture(RenderLabel(label));
  RequestRedraw();
}

void MenuPage::SetGeometryFromRect(const Geometry& geometry) {
  Area::SetGeometry(geometry.x, geometry.y, GetWidth(), GetHeight());
  PositionContent(0, 0);
}

Area* MenuPage::FindInputAreaAt(const Point& point, uint32_t event_type) {
  if (!InputArea::HitTest(point, event_type)) return nullptr;
  // Rows past the frame's cut are not on screen and cannot be hit.
  const Frame* frame = frame_.Get();
  if (frame && !Contains(frame->GetGeometry(), point.x, point.y)) return nullptr;
  return this;
}

// ---------------------------------------------------------------------------------------------------------
// Pointer

void MenuPage::ClearHighlight() {
  if (MenuItem* row = GetRow(highlighted_)) row->SetHighlighted(false);
  highlighted_ = -1;
}

// Takes page coordinates and compares them with the rows in render target coordinates. With the
// page at 50 and y = 30 the target is 80; rows starting at 50 and 73, each 23 high, make that
// index 1.
void MenuPage::TrackPointer(int x, int y) {
  if (!Contains(GetLocalGeometry(), x, y)) {
    ClearHighlight();
    // Leaving the page ends the hold of a disabled row.
    over_disabled_row_ = false;
    return;
  }
  // Reaching the page arms it, so one hold of the button can open the menu, slide onto a row and
  // choose it on release.
  armed_ = true;
  const int32_t previous = highlighted_;
  ClearHighlight();
  // Added in 64 bits so that the sum cannot overflow.
  const int64_t target_y = int64_t{y} + GetRenderTargetY();
  bool found = false;
  for (size_t i = 0; i < rows_.size(); ++i) {
    MenuItem* row = rows_[i].Get();
    const int64_t top = row->GetRenderTargetY();
    if (found || target_y < top || target_y >= top + row->GetHeight()) {
      row->SetHighlighted(false);
      continue;
    }
    found = true;
    ActionItem* item = row->GetItem();
    // Stopping here leaves no stale highlight, because ClearHighlight has already dropped the
    // previous row's.
    if (!item || !item->IsEnabled()) {
      over_disabled_row_ = true;
      break;
    }
    // An enabled row lets presses through again.
    over_disabled_row_ = false;
    row->SetHighlighted(true);
    highlighted_ = static_cast<int32_t>(i);
    // The highlight was cleared and set again above, so the saved index tells whether the row
    // really changed; moving within one row asks for no redraw.
    if (highlighted_ != previous) RequestRedraw();
  }
}

void MenuPage::OnMove(int x, int y, int, int, unsigned long, unsigned long) { TrackPointer(x, y); }

void MenuPage::OnDrag(int x, int y, int, int, unsigned long, unsigned long) {
  // A drag can go on outside the page; tracking then stops, and OnLeave drops the highlight.
  if (IsMouseInside()) TrackPointer(x, y);
}

void MenuPage::OnPress(int x, int y, unsigned long, unsigned long) {
  // Set here as well, since TrackPointer arms only for a point inside the page.
  armed_ = true;
  TrackPointer(x, y);
}

// A leave whose point is still inside the page keeps the highlight and the disabled-row hold. The
// redraw is asked for either way, since the light depends on where the cursor is when the rows are
// drawn.
void MenuPage::OnLeave(int x, int y, unsigned long, unsigned long) {
  if (!Contains(GetLocalGeometry(), x, y)) {
    ClearHighlight();
    over_disabled_row_ = false;
  }
  RequestRedraw();
}

void MenuPage::OnEnter(int, int, unsigned long, unsigned long) { RequestRedraw(); }

bool MenuPage::ChooseHighlighted() {
  MenuItem* row = GetRow(highlighted_);
  ActionItem* item = row ? row->GetItem() : nullptr;
  // Checked again at release, because the item may have been disabled or destroyed since the
  // pointer reached its row.
  if (!item || !item->IsEnabled()) return false;
  // Set before the command runs, so WasChosen already answers true inside it.
  chosen_ = true;
  // The command may tear the menu down: nothing gone is touched afterwards.
  ObjectWeakRef<MenuPage> self(this);
  ObjectWeakRef<ActionItem> chosen(item);
  item->Activate();
  if (!self) return true;
  // A command that destroys its own item leaves nothing to report, yet the page still closes.
  // Listeners may destroy the page too, hence the second test of self.
  if (chosen) action_triggered.emit(this, chosen.Get());
  if (self) Close();
  return true;
}

void MenuPage::OnRelease(int, int, unsigned long, unsigned long) {
  if (!armed_) {
    // The release of the press that opened the menu.
    armed_ = true;
    return;
  }
  ObjectWeakRef<MenuPage> self(this);
  chosen_ = false;
  if (IsMouseInside()) {
    ChooseHighlighted();
  } else {
    // The page only reports the dismissal here and does not close itself.
    dismissed.emit();
  }
  if (self) RequestRedraw();
}

// Unlike OnRelease, this does not look at the armed flag. False with `inside` set means the
// release fell on the page but on no row that could run, such as a separator or a disabled row.
bool MenuPage::HandleRelease(int, int, unsigned long, unsigned long, bool* inside) {
  chosen_ = false;
  if (!IsMouseInside()) return false;
  if (inside) *inside = true;
  return ChooseHighlighted();
}

void MenuPage::Close() {
  armed_ = false;
  ClearHighlight();
  over_disabled_row_ = false;
  // Cleared here, so the destructor does not remove the page from the compositor again.
  stay_open_ = false;
  if (WindowCompositor* compositor = OwnCompositor()) compositor->RemoveMenu(this);
  if (Frame* frame = frame_.Get()) frame->Hide();
}

// ---------------------------------------------------------------------------------------------------------
// Drawing

void MenuPage::Draw(GraphicsEngine& engine, bool force) {
  GpuDevice* device = engine.GetGpuDevice();
  GpuRS* states = device ? device->GetRenderStates() : nullptr;
  BasePainter* painter = GetCurrentPainter();
  if (states) states->SetAlphaBlend(true, BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA, 0, true);
  if (painter) painter->DrawColorQuad(engine, GetLocalGeometry(), kPageBackground);
  // Rows are drawn with blending off; a lit row switches it on only for its own light.
  if (states) states->SetBlendEnable(false, 0);
  DrawRows(engine, force);
  if (states) states->SetAlphaBlend(true, BLEND_ONE, BLEND_ONE_MINUS_SRC_ALPHA, 0, true);
  // The frame's size, not the page's: the border closes the frame even when the page is cut.
  const Frame* frame = frame_.Get();
  const float frame_width = static_cast<float>(frame ? frame->GetWidth() : GetWidth());
  const float frame_height = static_cast<float>(frame ? frame->GetHeight() : GetHeight());
  // Draws only the left and bottom edges. For a frame of 153 by 46 the left line runs from y 0 to
  // 46 and the bottom one from x 1.25 to 153 at y 45.
  engine.DrawLine(0.25f, 0.0f, 0.25f, frame_height, kBorderColour);
  engine.DrawLineTwoColors(1.25f, frame_height - 1.0f, frame_width, frame_height - 1.0f, kBorderColour,
                           kBorderColour);
  if (states) states->SetBlendEnable(false, 0);
}

void MenuPage::PaintContent(GraphicsEngine& engine, bool force) {
  // Drawing the rows again would blend each lit row's light twice.
  if (!IsFullRedraw()) DrawRows(engine, force);
}

void MenuPage::DrawRows(GraphicsEngine& engine, bool force) {
  if (!layout_) return;
  WindowThread* thread = GetCurrentWindowThread();
  drawing_ = thread && thread->HasGraphicsDisplay();
  if (drawing_) {
    const platform::POINT p = thread->GetGraphicsDisplay()->GetMouseClientPosition();
    drawing_cursor_ = {p.x, p.y};
  }
  layout_->DrawIfNeeded(engine, force);
  // From here GetDrawingCursor answers null, so a row drawn outside this call reads the cursor
  // itself instead of using an old position.
  drawing_ = false;
}

}  // namespace qel
