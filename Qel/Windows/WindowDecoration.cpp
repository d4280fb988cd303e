/*
 * Surrounds a window with frames for resizing, dragging and the caption buttons, as the flags ask.
 * The constructor stores the sizes and creates the frames; a frame's geometry request is then
 * answered with a rectangle computed from the window size and the stored sizes, and the same
 * rectangle goes to the thread's display when there is one. Parts that the flags leave out stay
 * null in the record, so code using a frame checks for it first.
 */
#include "Qel/Windows/WindowDecoration.h"

#include <algorithm>
#include <array>
#include <utility>

#include <sigc++/connection.h>

#include "Qel/Areas/Frame.h"
#include "Qel/Areas/View.h"
#include "Qel/Layouts/Layout.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"

namespace qel {

namespace {

using FrameRect = GraphicsDisplay::FrameRect;

struct PartInfo {
  const char* name;
  FrameRect region;
};

// Read as kParts[part], so the rows must follow the numbering of Part.
constexpr std::array<PartInfo, WindowDecoration::kPartCount> kParts = {{
    {"TopLeftResizeFrame", FrameRect::kTopLeftCorner},
    {"TopResizeFrame", FrameRect::kTopEdge},
    {"TopRightResizeFrame", FrameRect::kTopRightCorner},
    {"LeftResizeFrame", FrameRect::kLeftEdge},
    {"RightResizeFrame", FrameRect::kRightEdge},
    {"BottomLeftResizeFrame", FrameRect::kBottomLeftCorner},
    {"BottomResizeFrame", FrameRect::kBottomEdge},
    {"BottomRightResizeFrame", FrameRect::kBottomRightCorner},
    {"DragFrame", FrameRect::kCaption},
    {"MinimizeFrame", FrameRect::kCaptionButton0},
    {"MaximizeFrame", FrameRect::kCaptionButton1},
    {"CloseFrame", FrameRect::kCaptionButton2},
}};

// The compositor lists frames in creation order, which this order keeps.
constexpr WindowDecoration::Part kResizeCreationOrder[] = {
    WindowDecoration::kTopRightResize, WindowDecoration::kTopLeftResize, WindowDecoration::kBottomRightResize,
    WindowDecoration::kBottomLeftResize, WindowDecoration::kTopResize, WindowDecoration::kBottomResize,
    WindowDecoration::kLeftResize, WindowDecoration::kRightResize};

}  // namespace

struct WindowDecoration::Private {
  std::array<Frame*, kPartCount> frames{};
  std::array<sigc::connection, kPartCount> connections;
  View* menu_bar = nullptr;
  uint32_t flags = 0;
  int32_t title_height = 0;
  int32_t border = 0;
  int32_t button_width = 0;
  int32_t button_height = 0;

  bool Has(uint32_t flag) const { return (flags & flag) != 0; }
  void Create(Part part);
  void Place(Part part, int window_width, int window_height, Geometry& rect);
  void SetButtonLayout(Part part, Layout* layout);
};

void WindowDecoration::Private::Create(Part part) {
  auto* frame = new Frame(kParts[part].name, "<undefined>", 0);
  // Connected before Show, so a geometry request that Show may bring about already reaches Place.
  connections[part] = frame->geometry_request.connect(
      [this, part](int width, int height, Geometry& rect, void*) { Place(part, width, height, rect); });
  frame->SetUserData(this);
  frame->Show();
  frame->AddReference();
  frames[part] = frame;
}

void WindowDecoration::Private::Place(Part part, int w, int h, Geometry& rect) {
  const int32_t b = border, t = title_height, bw = button_width, bh = button_height;
  const int32_t button_y = (t - bh) / 2;
  switch (part) {
    case kTopLeftResize: rect = {0, 0, b, b}; break;
    // In a window of 800 by 600 with a border of 4, the top strip is 792 wide from x 4 and the
    // left one 592 high from y 4: edges stop where the corners begin.
    case kTopResize: rect = {b, 0, w - 2 * b, b}; break;
    case kTopRightResize: rect = {w - b, 0, b, b}; break;
    case kLeftResize: rect = {0, b, b, h - 2 * b}; break;
    case kRightResize: rect = {w - b, b, b, h - 2 * b}; break;
    case kBottomLeftResize: rect = {0, h - b, b, b}; break;
    case kBottomResize: rect = {b, h - b, w - 2 * b, b}; break;
    case kBottomRightResize: rect = {w - b, h - b, b, b}; break;
    case kDrag: rect = {0, 0, w, t}; break;
    // Buttons are packed from the right edge, with no gap for a missing one. At 800 wide with
    // buttons of 40, close is at 760, maximize at 720 (760 without close), and minimize at 680
    // when both others are there.
    case kClose: rect = {w - bw, button_y, bw, bh}; break;
    case kMaximize: rect = {w - (Has(DECORATION_CLOSE) ? 2 : 1) * bw, button_y, bw, bh}; break;
    case kMinimize: {
      const int32_t k = 1 + (Has(DECORATION_CLOSE) ? 1 : 0) + (Has(DECORATION_MAXIMIZE) ? 1 : 0);
      rect = {w - k * bw, button_y, bw, bh};
      break;
    }
    default: return;
  }
  GraphicsDisplay* display = GetThreadGraphicsDisplay();
  if (display) display->SetCustomFrameRect(kParts[part].region, rect.x, rect.y, rect.width, rect.height);
  if (part != kDrag) return;

  Frame* drag = frames[kDrag];
  if (drag && drag->GetLayout()) {
    // The buttons' widths as they stand: the next placement catches up with a change.
    int32_t buttons = 0;
    for (Part button : {kMinimize, kMaximize, kClose}) {
      if (frames[button]) buttons += frames[button]->GetGeometry().width;
    }
    const Geometry& current = drag->GetGeometry();
    // At 800 wide with a border of 4 and three buttons of 40, the title layout gets 800 + 4 - 120
    // = 684. The lower limit of 1 keeps a very narrow title bar from giving a zero or negative
    // size.
    drag->GetLayout()->SetFixedSize(std::max(current.width + b - buttons, 1), std::max(current.height, 1));
  }
  // Sent along with the drag frame's placement, so a menu bar that moved is reported when the drag
  // frame is next placed.
  if (menu_bar && display) {
    const Geometry& bar = menu_bar->GetGeometry();
    display->SetCustomFrameRect(FrameRect::kCaptionClient, bar.x, bar.y, bar.width, bar.height);
  }
}

void WindowDecoration::Private::SetButtonLayout(Part part, Layout* layout) {
  // Without the button, the layout is left untouched, stretch factor included.
  if (!layout || !frames[part]) return;
  layout->SetStretchFactor(0);
  frames[part]->SetLayout(layout);
}

WindowDecoration::WindowDecoration(int32_t title_height, int32_t border, int32_t button_width,
                                   int32_t button_height, uint32_t flags)
    : d_(std::make_unique<Private>()) {
  // Stored before the first frame is created, because Place reads these values.
  d_->flags = flags;
  d_->title_height = title_height;
  d_->border = border;
  d_->button_width = button_width;
  d_->button_height = button_height;
  if (!d_->Has(DECORATION_NO_RESIZE)) {
    for (Part part : kResizeCreationOrder) d_->Create(part);
  }
  d_->Create(kDrag);
  if (d_->Has(DECORATION_MINIMIZE)) d_->Create(kMinimize);
  if (d_->Has(DECORATION_MAXIMIZE)) d_->Create(kMaximize);
  if (d_->Has(DECORATION_CLOSE)) d_->Create(kClose);
}

WindowDecoration::~WindowDecoration() {
  // A frame someone else still holds must not call back into the freed record.
  for (auto& connection : d_->connections) connection.disconnect();
  for (Frame*& frame : d_->frames) {
    if (frame) std::exchange(frame, nullptr)->RemoveReference();
  }
  SetMenuBar(nullptr);
}

Frame* WindowDecoration::GetFrame(Part part) const {
  return part >= 0 && part < kPartCount ? d_->frames[part] : nullptr;
}

void WindowDecoration::SetTitleLayout(Layout* layout) {
  if (layout && d_->frames[kDrag]) d_->frames[kDrag]->SetLayout(layout);
}

void WindowDecoration::SetCloseButtonLayout(Layout* layout) { d_->SetButtonLayout(kClose, layout); }
void WindowDecoration::SetMaximizeButtonLayout(Layout* layout) { d_->SetButtonLayout(kMaximize, layout); }
void WindowDecoration::SetMinimizeButtonLayout(Layout* layout) { d_->SetButtonLayout(kMinimize, layout); }

void WindowDecoration::SetMenuBar(View* menu_bar) {
  // Taken before the old reference is dropped: setting the same view again could otherwise release
  // its last reference and leave a dead pointer stored.
  if (menu_bar) menu_bar->AddReference();
  if (d_->menu_bar) d_->menu_bar->RemoveReference();
  d_->menu_bar = menu_bar;
}

void WindowDecoration::SetFrameColor(const Color& colour) {
  // Covers the resize frames and the drag frame, whose numbers run up to kDrag; the caption
  // buttons are not coloured here.
  for (int part = 0; part <= kDrag; ++part) {
    if (d_->frames[part]) d_->frames[part]->SetBackgroundColor(colour);
  }
}

// Moves nothing by itself: with buttons 20 high, a change from 30 to 40 shifts them from y 5 to y
// 10 when they are next placed.
void WindowDecoration::SetTitleHeight(int32_t pixels) { d_->title_height = pixels; }
void WindowDecoration::SetBorderSize(int32_t pixels) { d_->border = pixels; }

void WindowDecoration::RequestRedraw() {
  if (d_->frames[kDrag]) d_->frames[kDrag]->RequestRedraw();
}

}  // namespace qel
