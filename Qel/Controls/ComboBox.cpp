#include "Qel/Controls/ComboBox.h"

#include <algorithm>
#include <array>
#include <vector>

#include <sigc++/adaptors/bind.h>

#include "Qel/Areas/Frame.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Controls/MenuPage.h"
#include "Qel/Controls/MenuPageDescriptor.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Scrolling/ScrollView.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Text/TextEngine.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Views/BasicView.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "QelGraphics/Resources/RawDataTextures.h"

namespace qel {
namespace {

// The down-arrow: a white chevron of 10 x 6 pixels, given by its alpha row by row.
constexpr int kArrowWidth = 10;
constexpr int kArrowHeight = 6;
constexpr uint8_t kArrowAlpha[kArrowHeight][kArrowWidth] = {
    {0x65, 0x7A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7A, 0x65},
    {0x7A, 0xFF, 0x8F, 0x00, 0x00, 0x00, 0x00, 0x8F, 0xFF, 0x7A},
    {0x00, 0x8F, 0xFF, 0x8F, 0x00, 0x00, 0x8F, 0xFF, 0x8F, 0x00},
    {0x00, 0x00, 0x8F, 0xFF, 0x8F, 0x8F, 0xFF, 0x8F, 0x00, 0x00},
    {0x00, 0x00, 0x00, 0x8F, 0xFF, 0xFF, 0x8F, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x7A, 0x7A, 0x00, 0x00, 0x00, 0x00},
};
constexpr size_t kArrowBlockSize = 16 + kArrowWidth * kArrowHeight * 4;

// The arrow as a raw RGBA dump: "WWAR", a reserved word, width and height, then the texels; pixels
// without alpha are black, the others white.
constexpr std::array<uint8_t, kArrowBlockSize> MakeArrowBlock() {
  std::array<uint8_t, kArrowBlockSize> block{};
  const uint32_t header[4] = {0x52415757u, 0, kArrowWidth, kArrowHeight};
  for (size_t word = 0; word < 4; ++word) {
    for (size_t byte = 0; byte < 4; ++byte) block[word * 4 + byte] = static_cast<uint8_t>(header[word] >> (8 * byte));
  }
  size_t at = 16;
  for (const auto& row : kArrowAlpha) {
    for (uint8_t alpha : row) {
      const uint8_t grey = alpha ? 0xFF : 0x00;
      block[at++] = grey;
      block[at++] = grey;
      block[at++] = grey;
      block[at++] = alpha;
    }
  }
  return block;
}

constexpr std::array<uint8_t, kArrowBlockSize> kArrowBlock = MakeArrowBlock();

constexpr int32_t kArrowMinimumWidth = 20;
constexpr int32_t kBoxMinimumHeight = 23;
// 12 points in pixels, truncated.
constexpr int32_t kLabelMinimumWidth = 31;
constexpr int32_t kEmptyListHeight = 23;

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// AbstractComboBox

AbstractComboBox::AbstractComboBox(const char*, int) {
  arrow_area_ = new BasicView();
  container_ = new BasicView();
  label_ = new StaticTextLine("");
  label_->DisableAutoWidth();
  label_->SetTextColor(Color(kLabelColour));
  arrow_texture_ = CreateTexture2DFromRawData(kArrowBlock.data(), kArrowBlock.size());

  auto* inner = new HLayout();
  inner->SetVerticalAndHorizontalPadding(2, 4);
  inner->AppendView(label_, 1, MINOR_POSITION_START, MINOR_SIZE_FULL, 100.0f);
  inner->AppendView(arrow_area_, 0, MINOR_POSITION_START, MINOR_SIZE_FULL, 100.0f);
  container_->SetLayout(inner);
  auto* outer = new HLayout();
  outer->SetVerticalAndHorizontalPadding(0, 0);
  outer->AppendView(container_, 1, MINOR_POSITION_START, MINOR_SIZE_FULL, 100.0f);
  SetLayout(outer);

  arrow_area_->SetMinimumSize(kArrowMinimumWidth, kBoxMinimumHeight);
  label_->SetMinimumSize(kLabelMinimumWidth, kBoxMinimumHeight);
  // The arrow's tint follows the pointer.
  for (InputArea* area : {static_cast<InputArea*>(label_), static_cast<InputArea*>(arrow_area_),
                          static_cast<InputArea*>(container_)}) {
    area->mouse_enter.connect([this](int, int, unsigned long, unsigned long) { RequestRedraw(); });
    area->mouse_leave.connect([this](int, int, unsigned long, unsigned long) { RequestRedraw(); });
  }
}

AbstractComboBox::~AbstractComboBox() = default;

void AbstractComboBox::RefreshStyle() { label_->SetTextColor(Color(kLabelColour)); }

bool AbstractComboBox::IsPointerOnBox() const {
  return container_->IsMouseInside() || label_->IsMouseInside() || arrow_area_->IsMouseInside();
}

Color AbstractComboBox::GetStateColor() const {
  return Color(IsPointerOnBox() || IsDropDownShown() ? kActiveArrowColour : kIdleArrowColour);
}

void AbstractComboBox::Draw(GraphicsEngine& engine, bool) {
  const Color state = GetStateColor();
  const Geometry local = GetLocalGeometry();
  engine.PushClippingRectangle(GpuRect{local.x, local.y, local.width, local.height});
  BasePainter* painter = GetCurrentPainter();
  if (painter) painter->PaintBackground(engine, local);

  // The label sits inside the container; its draw only applies its own offset.
  const Geometry label = label_->GetGeometry();
  const Geometry label_in_box = label_->GetGeometryInAncestor(this);
  const bool shifted = label_in_box.x != label.x || label_in_box.y != label.y;
  if (shifted) {
    engine.PushModelViewTranslation(static_cast<float>(label_in_box.x - label.x),
                                    static_cast<float>(label_in_box.y - label.y), 0.0f);
  }
  label_->DrawIfNeeded(engine, true);
  if (shifted) engine.PopModelViewMatrix();

  if (painter && arrow_texture_) {
    const Texture2D* arrow = arrow_texture_.Get();
    const Geometry place = ComputeAlignedTextureGeometry(arrow_area_->GetGeometryInAncestor(this),
                                                         Geometry{0, 0, arrow->GetWidth(), arrow->GetHeight()},
                                                         std::make_unique<TextureAlignmentStyle>(0, 0, false, false, 0, 0));
    painter->DrawTintedTexture(engine, arrow_texture_.Get(), place, state);
  }
  engine.DrawQuadOutline(static_cast<float>(local.x), static_cast<float>(local.y), static_cast<float>(local.width),
                         static_cast<float>(local.height), Color(kOutlineColour));
  engine.PopClippingRectangle();
}

// ---------------------------------------------------------------------------------------------------------
// ComboBox

ComboBox::ComboBox(int32_t width, const char* file, int line) : AbstractComboBox(file, line), width_(width) {
  descriptor_ = ObjectRef<MenuPageDescriptor>::Adopt(new MenuPageDescriptor());
  frame_ = ObjectRef<Frame>::Adopt(new Frame("_ui_combobox_"));
  frame_->SetUserData(this);
  page_ = ObjectRef<MenuPage>::Adopt(new MenuPage("_ui_menupage_", width_, frame_.Get()));
  page_->SetParentPage(nullptr);

  scroll_view_ = new ScrollView();
  scroll_view_->EnableVerticalScrollBar();
  auto* content = new VLayout();
  content->AppendView(page_.Get(), 1, MINOR_POSITION_START, MINOR_SIZE_FULL, 100.0f);
  scroll_view_->SetContent(content, false);
  auto* frame_layout = new VLayout();
  frame_layout->AppendView(scroll_view_, 1, MINOR_POSITION_START, MINOR_SIZE_FULL, 100.0f);
  frame_->SetLayout(frame_layout);

  page_->action_triggered.connect([this](MenuPage*, ActionItem* item) { SelectItem(item); });
  page_->dismissed.connect(sigc::mem_fun(*this, &ComboBox::OnDismissed));
  frame_->geometry_request.connect(sigc::mem_fun(*this, &ComboBox::OnGeometryRequest));
  mouse_down_outside.connect(sigc::mem_fun(*this, &ComboBox::OnPressedOutside));
  frame_->mouse_down_outside.connect(sigc::mem_fun(*this, &ComboBox::OnPressedOutside));
  // The list holds the pointer grab, so it hears when another window takes the focus: it closes, and the
  // user's first click back in the window is a click, not the list's dismissal.
  frame_->window_focus_lost.connect([this] {
    if (shown_) CloseList();
  });
  for (InputArea* area : {static_cast<InputArea*>(arrow_area_), static_cast<InputArea*>(label_),
                          static_cast<InputArea*>(container_)}) {
    area->mouse_down.connect([this, area](int, int, unsigned long, unsigned long) { OpenOrCloseOnPress(area); });
    area->mouse_up.connect(sigc::mem_fun(*this, &ComboBox::OnRelease));
    area->mouse_drag.connect(sigc::bind(sigc::mem_fun(*this, &ComboBox::OnDrag), area));
  }
}

ComboBox::~ComboBox() {
  if (shown_ || (frame_ && frame_->IsVisible())) CloseList();
}

ActionItem* ComboBox::AddItem(const std::string& label, const ActionItem::StoreValue* value) {
  if (descriptor_->GetCount() == 0) label_->SetText(label);
  ActionItem* item = descriptor_->InsertItem(-1, label, value);
  if (shown_) AddMissingRows();
  return item;
}

void ComboBox::AddMissingRows() {
  const int32_t count = descriptor_->GetCount();
  int32_t row = page_->GetRowCount();
  if (row >= count) return;
  std::vector<ActionItem*> items;
  items.reserve(static_cast<size_t>(count - row));
  for (; row < count; ++row) items.push_back(descriptor_->GetActionItemAt(row));
  page_->AddItemRows(items);
}

int32_t ComboBox::GetItemCount() const { return descriptor_->GetCount(); }

int32_t ComboBox::FindItem(const ActionItem::StoreValue* value) const { return descriptor_->FindValue(value); }

const ActionItem::StoreValue* ComboBox::GetSelectedValue() const {
  if (ActionItem* item = selected_item_.Get()) return item->GetValue();
  return descriptor_->GetValueAt(selected_index_);
}

void ComboBox::SetSelectedIndex(int32_t index) {
  const int32_t count = descriptor_->GetCount();
  if (count == 0) {
    selected_item_ = nullptr;
    selected_index_ = 0;
    return;
  }
  if (index < 0 || index >= count) index = 0;
  selected_index_ = index;
  ObjectWeakRef<ComboBox> self(this);
  SelectItem(descriptor_->GetActionItemAt(index));
  if (self) RequestRedraw();
}

void ComboBox::SetPopupSize(int32_t width, int32_t rows) {
  const float smallest = FontPointsToPixels(12.0f);
  list_width_ = static_cast<float>(width) < smallest ? static_cast<int32_t>(smallest) : width;
  maximum_rows_ = rows <= 0 ? 1 : rows;
}

void ComboBox::SetHintText(const std::string& text, const Color& colour) {
  if (TextEngine* engine = label_->GetTextEngine()) engine->SetHintText(text, colour);
  label_->RequestRedraw();
}

void ComboBox::SelectItem(ActionItem* item) {
  if (!item) return;
  CloseList();
  selected_item_ = item;
  label_->SetText(item->GetLabel());
  // A slot may destroy the box or the item.
  ObjectWeakRef<ComboBox> self(this);
  ObjectWeakRef<ActionItem> chosen(item);
  selection_changed.emit(this);
  if (!self) return;
  item_selected.emit(chosen.Get());
  if (!self) return;
  selection_changed_notify.emit();
  if (self) RequestRedraw();
}

void ComboBox::ClearSelection() {
  CloseList();
  selected_item_ = nullptr;
  selected_index_ = -1;
  label_->SetText("");
  ObjectWeakRef<ComboBox> self(this);
  selection_changed.emit(this);
  if (!self) return;
  selection_changed_notify.emit();
  if (self) RequestRedraw();
}

bool ComboBox::IsDropDownShown() const { return frame_ && frame_->IsVisible(); }

Area* ComboBox::FindInputAreaAt(const Point& point, uint32_t event_type) {
  if (!Area::HitTest(point, event_type)) return nullptr;
  if (arrow_area_->HitTest(point, event_type)) return arrow_area_;
  if (label_->HitTest(point, event_type)) return label_;
  // The padding around label and arrow belongs to the container, whose press opens the list as theirs do.
  if (container_->HitTest(point, event_type)) return container_;
  if (event_type == QEL_MOUSE_WHEEL_EVENT && !IsMouseWheelEnabled()) return nullptr;
  return this;
}

Geometry ComboBox::ComputeListGeometry() const {
  const int32_t count = GetItemCount();
  const int32_t rows = std::min(maximum_rows_, count);
  const Geometry box = GetAbsoluteGeometry();
  const int64_t height = count > 0 ? int64_t{rows} * MenuPage::kRowHeight : kEmptyListHeight;
  return Geometry{box.x, ClampToInt32(int64_t{box.y} + box.height), ClampToInt32(int64_t{list_width_} + MenuPage::kRowExtraWidth),
                  ClampToInt32(height)};
}

void ComboBox::OnGeometryRequest(int, int, Geometry& rectangle, void*) { rectangle = ComputeListGeometry(); }

void ComboBox::OpenOrCloseOnPress(InputArea* pressed) {
  WindowCompositor* compositor = OwnCompositor();
  if (!shown_) {
    AddMissingRows();
    shown_ = true;
    just_opened_ = true;
    frame_->Show();
    if (compositor) {
      // Frames made after the box stand in front of the list's frame until it comes forward.
      compositor->RaiseFrame(frame_.Get());
      compositor->GrabPointer(frame_.Get());
    }
  } else {
    if (compositor) compositor->UngrabPointer(frame_.Get());
    frame_->Hide();
    just_opened_ = false;
  }
  // The grab took the mouse; the pressed area keeps it until its release, which must reach the box.
  if (compositor) compositor->SetMouseOwnerArea(pressed);
  RequestRedraw();
}

void ComboBox::OnRelease(int x, int y, unsigned long buttons, unsigned long keys) {
  if (shown_) {
    if (IsPointerOnBox()) {
      if (just_opened_) {
        // The release of the press that opened the list.
        just_opened_ = false;
      } else {
        CloseList();
      }
    } else {
      bool inside = false;
      ObjectWeakRef<ComboBox> self(this);
      const bool chosen = page_->HandleRelease(x, y, buttons, keys, &inside);
      if (!self) return;
      // A release over the list that chose nothing (a disabled row) keeps it open.
      if (chosen || !inside) CloseList();
    }
  }
  RequestRedraw();
}

void ComboBox::OnDrag(int x, int y, int dx, int dy, unsigned long buttons, unsigned long keys, InputArea* area) {
  if (!shown_) return;
  // The grab made the list's window the area under the pointer, so the compositor does not tell the pressed
  // area that the pointer left it when the first move already goes elsewhere.
  if (!Contains(area->GetLocalGeometry(), x, y) && area->IsMouseInside()) {
    area->EmitMouseLeave(x, y, buttons, keys);
  }
  // While the pressed area holds the mouse, the list hears of the pointer only from here: its rows light
  // and a release over a row chooses it.
  MenuPage* page = page_.Get();
  const Geometry from = area->GetAbsoluteGeometry();
  const int64_t wx = int64_t{from.x} + x, wy = int64_t{from.y} + y;
  const Geometry to = page->GetAbsoluteGeometry();
  const int32_t px = ClampToInt32(wx - to.x), py = ClampToInt32(wy - to.y);
  const bool over = page->FindInputAreaAt(Point{ClampToInt32(wx), ClampToInt32(wy)}, QEL_MOUSE_MOVE) != nullptr;
  if (over) {
    if (!page->IsMouseInside()) page->EmitMouseEnter(px, py, buttons, keys);
    page->EmitMouseMove(px, py, dx, dy, buttons, keys);
  } else if (page->IsMouseInside()) {
    page->EmitMouseLeave(px, py, buttons, keys);
  }
}

void ComboBox::OnDismissed() { CloseList(); }

void ComboBox::OnPressedOutside(int, int, unsigned long, unsigned long) {
  if (shown_) CloseList();
}

void ComboBox::CloseList() {
  shown_ = false;
  just_opened_ = false;
  if (WindowCompositor* compositor = OwnCompositor()) compositor->UngrabPointer(frame_.Get());
  frame_->Hide();
  // With the grab gone the compositor forgets the page without a leave; the next opening starts with the
  // pointer outside it and no row lit.
  if (page_->IsMouseInside()) page_->EmitMouseLeave(-1, -1, 0, 0);
  RequestRedraw();
}

}  // namespace qel
