/*
 * Runs a menu bar in which each title has a frame, and its page is built into that frame when
 * first asked for. The state is whether a menu is open, which title is current and whether the
 * press that opened it is still held. Presses, entries, drags and releases move the open page
 * between titles, and the page's signals or the window's events can close it. The open page is
 * found through the current title, so it must be closed before that title changes.
 */
#include "Qel/Controls/MenuBar.h"

#include <sigc++/adaptors/bind.h>

#include "Qel/Areas/Frame.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Controls/MenuPage.h"
#include "Qel/Controls/MenuPageDescriptor.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Text/TextBlock.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Views/BasicView.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"

namespace qel {
namespace {

const Color kHoverFill{0xFF111111u};
constexpr int32_t kTitleLabelMaxWidth = 120;

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Titles

MenuTitle::MenuTitle(const std::string& label, MenuBar* bar, MenuPageDescriptor* descriptor)
    : label_(label), bar_(bar), descriptor_(descriptor) {
  // Held for the title's whole life and given back at the end of the destructor.
  if (descriptor_) descriptor_->AddReference();
  // Without a text block the label texture stays null, and AddMenu counts its width as 0.
  if (TextBlock::Create(text_block_)) {
    TextBlock::SetWordWrap(text_block_, false);
    TextBlock::SetMaxWidth(text_block_, kTitleLabelMaxWidth);
    TextBlock::SetTrimming(text_block_, 1);
    TextBlock::SetBackgroundColor(text_block_, Color(0u));
    TextBlock::SetTextColor(text_block_, Color(0xFFFFFFFFu));
    TextBlock::SetText(text_block_, label_);
    label_texture_ = TextBlock::CreateTexture(text_block_);
  }
  view_ = ObjectRef<BasicView>::Adopt(new BasicView());
  frame_ = ObjectRef<Frame>::Adopt(new Frame("_ui_combobox_"));
  frame_->SetUserData(this);
}

MenuPage* MenuTitle::GetPage() {
  if (page_built_ || !descriptor_) return page_.Get();
  // Set before the build and never reset, so the page is built at most once and ConnectPage
  // connects its signals only once.
  page_built_ = true;
  MenuPage* page = descriptor_->BuildPage(frame_.Get());
  page_ = page;
  page->SetParentPage(nullptr);
  auto* layout = new VLayout();
  layout->AppendView(page, 1, MINOR_POSITION_START, MINOR_SIZE_FULL, 100.0f);
  frame_->SetLayout(layout);
  if (MenuBar* bar = bar_.Get()) bar->ConnectPage(page);
  return page;
}

MenuTitle::~MenuTitle() {
  // The descriptor may outlive the title: its page must not stay listed or keep this frame's layout.
  if (MenuPage* page = page_.Get()) {
    page->Close();
    if (Layout* layout = frame_ ? frame_->GetLayout() : nullptr) layout->RemoveChild(page);
  }
  if (frame_) frame_->Hide();
  TextBlock::Destroy(text_block_);
  // Released last, since this may be the final reference and the page is still used above.
  if (descriptor_) descriptor_->RemoveReference();
}

// ---------------------------------------------------------------------------------------------------------
// Bar

MenuBar::MenuBar(const char*, int) {
  layout_ = new HLayout();
  layout_->SetSpaceBetweenChildren(4);
  layout_->SetVerticalAndHorizontalPadding(0, 0);
  layout_->SetContentStacking(1);
  SetLayout(layout_);
  SetMinimumSize(31, kHeight);
  SetMaximumSize(7680, kHeight);
  mouse_drag.connect(sigc::mem_fun(*this, &MenuBar::OnDrag));
  window_focus_lost.connect(sigc::mem_fun(*this, &MenuBar::OnFocusLost));
  // The bar holds no pointer grab while its menu is open, so it hears the window's focus loss itself.
  if (WindowThread* thread = GetCurrentWindowThread()) {
    thread->event_dispatched.connect(sigc::mem_fun(*this, &MenuBar::OnEventDispatched));
  }
}

MenuBar::~MenuBar() {
  // Reaches the page through the current title, so it must run while the titles still exist.
  CloseCurrentPage();
  titles_.clear();
}

void MenuBar::AddMenu(const std::string& label, MenuPageDescriptor* descriptor) {
  // A null descriptor, or one already attached, adds no title. Attach marks it, so passing the
  // same descriptor twice gives a single title.
  if (!descriptor || descriptor->IsAttached()) return;
  descriptor->Attach();
  titles_.push_back(ObjectRef<MenuTitle>::Adopt(new MenuTitle(label, this, descriptor)));
  MenuTitle* title = titles_.back().Get();
  BasicView* view = title->GetView();
  const int32_t label_width = title->GetLabelTexture() ? title->GetLabelTexture()->GetWidth() : 0;
  // A label 40 pixels wide gives a title at least 50 wide; without a label the minimum is 10.
  view->SetMinimumSize(label_width + 10, 16);
  // The bound view arrives as the handler's last argument, and FindTitle uses it to get back to
  // the title.
  view->mouse_enter.connect(sigc::bind(sigc::mem_fun(*this, &MenuBar::OnTitleEnter), view));
  view->mouse_leave.connect(sigc::mem_fun(*this, &MenuBar::OnTitleLeave));
  view->mouse_down.connect(sigc::bind(sigc::mem_fun(*this, &MenuBar::OnTitlePress), view));
  view->mouse_up.connect(sigc::bind(sigc::mem_fun(*this, &MenuBar::OnTitleRelease), view));
  layout_->AppendView(view, 0, MINOR_POSITION_CENTER, MINOR_SIZE_FULL, 100.0f);
  if (WindowThread* thread = GetCurrentWindowThread()) thread->RelayoutArea(layout_, false);
}

void MenuBar::ConnectPage(MenuPage* page) {
  page->action_triggered.connect(sigc::mem_fun(*this, &MenuBar::OnChoice));
  page->dismissed.connect(sigc::mem_fun(*this, &MenuBar::OnDismissed));
  page->pressed_outside.connect(sigc::mem_fun(*this, &MenuBar::OnPressedOutside));
}

MenuTitle* MenuBar::FindTitle(const BasicView* view) const {
  for (const ObjectRef<MenuTitle>& title : titles_) {
    if (title->GetView() == view) return title.Get();
  }
  return nullptr;
}

Geometry MenuBar::ComputePageGeometry(MenuTitle* title, int32_t x, int32_t y) const {
  // Asking for the page builds it on the first call, even from this const method.
  const MenuPage* page = title ? title->GetPage() : nullptr;
  if (!page) return Geometry{x, y, 0, 0};
  // Taller pages are cut by their frame: there is no scrolling.
  const int32_t rows = std::min(page->GetRowCount(), kMaximumRows);
  // Only the rows are capped; every separator of the page still adds its height.
  const int32_t height = rows * MenuPage::kRowHeight + page->GetSeparatorCount() * MenuPage::kSeparatorHeight;
  const int32_t width = title->GetDescriptor()->GetWidth() + MenuPage::kRowExtraWidth;
  const BasicView* view = title->GetView();
  // x and y are the title's top left corner; adding the title's height places the page directly
  // below it.
  return Geometry{x, y + view->GetHeight(), width, height};
}

// Closes the page and hides its frame but leaves open_ and current_ alone. Callers change current_
// only after this call, because with a cleared current_ it returns at once and the page would stay
// up.
void MenuBar::CloseCurrentPage() {
  MenuTitle* title = current_;
  if (!title) return;
  if (MenuPage* page = title->GetPage()) page->Close();
  if (Frame* frame = title->GetFrame()) frame->Hide();
}

void MenuBar::OpenPage(MenuTitle* title, int32_t x, int32_t y) {
  Frame* frame = title->GetFrame();
  MenuPage* page = title->GetPage();
  if (!frame || !page) return;
  const Geometry g = ComputePageGeometry(title, x, y);
  frame->SetGeometry(g.x, g.y, g.width, g.height);
  frame->Show();
  if (WindowCompositor* compositor = OwnCompositor()) {
    // The page's frame was made with the bar: frames made since (a tool bar, a panel) would be drawn over
    // it and take the clicks meant for its rows.
    compositor->RaiseFrame(frame);
    compositor->AddMenu(page, frame, true);
  }
}

void MenuBar::UngrabPointer() {
  if (WindowCompositor* compositor = OwnCompositor()) compositor->UngrabPointer(this);
}

// A press on a closed bar opens the title's page. On an open bar it closes the menu only when the
// pointer is over the current title; open_ is then false, so the release that follows does nothing
// but redraw.
void MenuBar::OnTitlePress(int, int, unsigned long, unsigned long, BasicView* view) {
  MenuTitle* title = FindTitle(view);
  if (!open_) {
    // The title would keep the pointer until the release; let it go, so that the page hears the pointer
    // as it moves over the rows and takes the release there.
    if (WindowCompositor* compositor = OwnCompositor()) compositor->SetMouseOwnerArea(nullptr);
    CloseCurrentPage();
    if (title) {
      open_ = true;
      current_ = title;
      // Marks the opening press as still held, so that OnTitleRelease can tell its release from
      // that of a later press.
      pressed_ = true;
      OpenPage(title, view->GetRenderTargetX(), view->GetRenderTargetY());
    }
  } else {
    pressed_ = false;
    MenuTitle* current = current_;
    if (current && current->GetView()->IsMouseInside()) {
      UngrabPointer();
      CloseCurrentPage();
      open_ = false;
      current_ = nullptr;
    }
  }
  RequestRedraw();
}

// Ends either a click on a title or a drag from it to a row. Over the current title, the release
// of the opening press leaves the menu open. Elsewhere the release is offered to the page, and the
// menu closes on a choice or when the pointer is outside the page.
void MenuBar::OnTitleRelease(int x, int y, unsigned long buttons, unsigned long keys, BasicView*) {
  if (open_) {
    MenuTitle* current = current_;
    if (current && current->GetView()->IsMouseInside()) {
      if (pressed_) {
        // The release of the press that opened the page.
        pressed_ = false;
      } else {
        CloseCurrentPage();
        current_ = nullptr;
        open_ = false;
      }
    } else {
      bool inside = false;
      bool chosen = false;
      if (MenuPage* page = current ? current->GetPage() : nullptr) {
        chosen = page->HandleRelease(x, y, buttons, keys, &inside);
      }
      // A release inside the page that chose nothing (a disabled row, a separator) keeps the menu open.
      if (chosen || !inside) {
        open_ = false;
        CloseCurrentPage();
        current_ = nullptr;
        pressed_ = false;
      }
    }
  }
  RequestRedraw();
}

// With a menu open, entering another title moves the menu there without a press; with none open,
// it only redraws for the highlight.
void MenuBar::OnTitleEnter(int, int, unsigned long, unsigned long, BasicView* view) {
  MenuTitle* title = FindTitle(view);
  MenuTitle* current = current_;
  if (pressed_ && title == current) return;
  if (!open_) {
    RequestRedraw();
    return;
  }
  if (!title || title == current) return;
  if (!title->GetDescriptor()) {
    RequestRedraw();
    return;
  }
  if (current && current->GetPage() != title->GetPage()) CloseCurrentPage();
  current_ = title;
  OpenPage(title, view->GetAbsoluteX(), view->GetAbsoluteY());
  RequestRedraw();
}

void MenuBar::OnTitleLeave(int, int, unsigned long, unsigned long) { RequestRedraw(); }

// Acts only while the opening press is held; after that release, switching titles is left to
// OnTitleEnter.
void MenuBar::OnDrag(int x, int y, int, int, unsigned long, unsigned long) {
  if (!open_ || !pressed_) return;
  for (const ObjectRef<MenuTitle>& title : titles_) {
    const Geometry g = title->GetView()->GetGeometryInAncestor(this);
    if (!Contains(g, x, y)) continue;
    if (title.Get() != current_) {
      // The pointer went over another title while the opening press is held: its page opens, as on entry.
      CloseCurrentPage();
      current_ = title.Get();
      OpenPage(title.Get(), title->GetView()->GetAbsoluteX(), title->GetView()->GetAbsoluteY());
      RequestRedraw();
    }
    return;
  }
}

// Reached both from the focus signal and from OnEventDispatched. A second call finds open_ false
// and current_ null, so it changes nothing.
void MenuBar::OnFocusLost() {
  MenuTitle* current = current_;
  if (open_ && current && current->GetFrame()) {
    UngrabPointer();
    CloseCurrentPage();
    open_ = false;
    RequestRedraw();
  }
  current_ = nullptr;
}

void MenuBar::OnEventDispatched(const Event& event) {
  if (event.type == QEL_WINDOW_EXIT_FOCUS) {
    OnFocusLost();
  } else if (event.type == QEL_MOUSE_RELEASED && open_ && pressed_) {
    // Not reached once OnTitleRelease has cleared pressed_, so a release it has already handled is
    // not judged again.
    OnOpeningRelease(event.x, event.y);
  }
}

void MenuBar::OnOpeningRelease(int x, int y) {
  // The title let the pointer go when its press opened the page: the release of that press reaches a title
  // or the page only when it lands on them, and one that lands on neither closes the menu.
  MenuTitle* current = current_;
  MenuPage* page = current ? current->GetPage() : nullptr;
  if (page && page->FindInputAreaAt(Point{x, y}, QEL_MOUSE_RELEASED)) return;
  for (const ObjectRef<MenuTitle>& title : titles_) {
    if (Contains(title->GetView()->GetAbsoluteGeometry(), x, y)) return;
  }
  open_ = false;
  CloseCurrentPage();
  current_ = nullptr;
  pressed_ = false;
  RequestRedraw();
}

// Resets only the bar's own state, unlike OnDismissed, which also closes the page and hides its
// frame.
void MenuBar::OnChoice(MenuPage*, ActionItem*) {
  open_ = false;
  current_ = nullptr;
  pressed_ = false;
  RequestRedraw();
}

void MenuBar::OnDismissed() {
  open_ = false;
  CloseCurrentPage();
  current_ = nullptr;
  pressed_ = false;
  RequestRedraw();
}

void MenuBar::OnPressedOutside(MenuPage*) {
  pressed_ = false;
  open_ = false;
  OnDismissed();
}

// ---------------------------------------------------------------------------------------------------------
// Drawing

void MenuBar::Draw(GraphicsEngine& engine, bool) {
  BasePainter* painter = GetCurrentPainter();
  if (!painter) return;
  const Geometry local = GetLocalGeometry();
  engine.PushClippingRectangle(GpuRect{local.x, local.y, local.width, local.height});
  // Without a display the cursor stays left of and above the bar, so no title is lit by the
  // pointer.
  Point cursor{-1, -1};
  WindowThread* thread = GetCurrentWindowThread();
  if (thread && thread->HasGraphicsDisplay()) {
    const platform::POINT p = thread->GetGraphicsDisplay()->GetMouseClientPosition();
    // Turns a window position into one relative to the bar: 130, 12 with the bar at 100, 4 gives
    // 30, 8.
    cursor = {p.x - GetRenderTargetX(), p.y - GetRenderTargetY()};
  }
  auto paint_title = [&](const MenuTitle& title, bool lit) {
    const Geometry g = title.GetView()->GetGeometryInAncestor(this);
    // The background goes first, so painting a title a second time covers its earlier label.
    painter->PaintBackground(engine, g);
    if (lit) painter->DrawColorQuad(engine, g, kHoverFill);
    if (Texture2D* label = title.GetLabelTexture()) painter->DrawAlignedTexture(engine, label, g, nullptr);
  };
  for (const ObjectRef<MenuTitle>& title : titles_) {
    // The highlight comes from the pointer's position at draw time, which is why OnTitleLeave only
    // has to request a redraw.
    paint_title(*title, Contains(title->GetView()->GetGeometryInAncestor(this), cursor.x, cursor.y));
  }
  if (open_) {
    // Painted again as lit, since the pointer may by now be over the page and not over the title.
    if (MenuTitle* current = current_) paint_title(*current, true);
  }
  engine.PopClippingRectangle();
}

// Adds no pixels of its own: the titles and their labels are painted by Draw.
void MenuBar::PaintContent(GraphicsEngine& engine, bool) {
  const Geometry local = GetLocalGeometry();
  engine.PushClippingRectangle(GpuRect{local.x, local.y, local.width, local.height});
  engine.PopClippingRectangle();
}

}  // namespace qel
