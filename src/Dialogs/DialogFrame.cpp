/*
 * Runs a dialog in a window with its own thread and carries calls between that thread and the one
 * that made the frame. Both sides share a DialogLink: under its mutex, each side queues functions
 * for the other and signals a thread event that makes the receiver run them. The frame owns the
 * launcher and the main-side events, while the view, the decoration and the dialog-side event
 * belong to the dialog's thread and go when its main layout is destroyed. Show creates the window
 * the first time and afterwards only shows it again. The link is detached from the frame before
 * the frame's events are deleted.
 */
#include "Dialogs/DialogFrame.h"

#include <utility>

#include "Common/PixelPicture.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Painter/PaintLayer.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Threads/ThreadEvent.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Windows/ChildWindowLauncher.h"
#include "Qel/Windows/NonClientControl.h"
#include "Qel/Windows/WindowDecoration.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Display/GraphicsDisplay.h"

namespace dravolith {
namespace {

constexpr uint32_t kEscapeKey = 27;
// The band, border and button sizes go through UIScaledPixels where they are used. The icon size
// and the title's font size are used as they stand.
constexpr int32_t kTitleBandHeight = 24;
constexpr int32_t kBorderWidth = 8;
constexpr int32_t kCloseButtonSize = 24;
constexpr int32_t kCloseIconSize = 20;
// The main layout starts below the title band.
constexpr int32_t kLayoutTop = 30;
constexpr int32_t kTitleFontPixels = 16;
constexpr uint32_t kFrameColor = 0xFF111111u;
constexpr uint32_t kWindowBackground = 0xFF222222u;


// Two diagonals across a 20 x 20 picture, from 5 to 14 on both axes. Pixels 0 to 4 and 15 to 19
// stay free, so the cross is centred.
std::vector<uint8_t> DrawCloseCross() {
  PixelPicture picture(kCloseIconSize, kCloseIconSize);
  picture.Line(5, 5, 14, 14);
  picture.Line(5, 14, 14, 5);
  return picture.Dump();
}

}  // namespace

// Callable from the dialog's thread. Before the frame has filled in the link, and once its
// destructor has detached it, the request is dropped silently. It is queued before the event is
// signalled, so the woken thread finds it.
void DialogLink::Post(std::function<void()> request) {
  std::lock_guard lock(mutex_);
  if (!frame_ || !wake_) return;
  requests_.push_back(std::move(request));
  wake_->SignalEvent();
}

// Hiding goes through the queue so that the launcher is used on the frame's thread, not on the
// caller's.
void DialogLink::RequestHide() {
  Post([this] {
    // Posted requests run on the main thread while the frame lives.
    if (frame_) frame_->Hide();
  });
}

// An index without an event is ignored. The lock is held while signalling because ~DialogFrame
// clears this list under the same lock before it deletes the events.
void DialogLink::SignalEvent(size_t index) {
  std::lock_guard lock(mutex_);
  if (frame_ && index < events_.size() && events_[index]) events_[index]->SignalEvent();
}

// False means that no dialog thread is ready to take the call: its window is not set up yet, or
// its layout is already destroyed. True means only that the call is queued; calls still waiting
// when the layout goes are discarded.
bool DialogLink::PostToDialog(std::function<void(DialogView&)> call) {
  std::lock_guard lock(mutex_);
  if (!dialog_wake_) return false;
  dialog_calls_.push_back(std::move(call));
  dialog_wake_->SignalEvent();
  return true;
}

// The view holds its own reference to the layout, besides that of the main layout it is appended
// to, so layout_ stays valid until the view's destructor gives the reference back.
DialogView::DialogView(ImageController* caller, std::shared_ptr<DialogLink> link)
    : caller_(caller), link_(std::move(link)), layout_(new qel::VLayout()) {
  layout_->AddReference();
}

DialogView::~DialogView() { layout_->RemoveReference(); }

// Only the key-down hides the dialog and signals event 0, so releasing the key does not do so
// again. Both are reported as handled. A frame that sets escape_hides should therefore keep its
// cancel event first.
bool DialogView::OnKey(uint32_t event_type, uint32_t key_symbol) {
  if (key_symbol != kEscapeKey) return false;
  if (event_type == qel::QEL_KEYDOWN) {
    link_->RequestHide();
    link_->SignalEvent(0);
  }
  return true;
}

// The frame's own state. InitWindow reads it from the dialog's thread while the window is being
// set up; what must outlast the frame is in context, which both sides share. The events and wake
// are owned here and deleted by ~DialogFrame.
struct DialogFrame::Private {
  DialogFrame* frame = nullptr;
  ImageController* caller = nullptr;
  DialogFrameValues values;
  ViewFactory make_view;
  std::shared_ptr<DialogWindowContext> context = std::make_shared<DialogWindowContext>();
  std::unique_ptr<qel::ChildWindowLauncher> launcher;
  std::vector<qel::Win32ThreadEvent*> events;
  qel::Win32ThreadEvent* wake = nullptr;

  void RunRequests();
  // The launcher's init function, on the dialog's new window thread.
  static void InitWindow(qel::AbstractThread* thread, void* user_data);
};

// Takes the whole queue under the lock and runs it after letting the lock go, so a request may
// itself call Post. Anything posted meanwhile goes into the emptied queue and signals the event
// again.
void DialogFrame::Private::RunRequests() {
  DialogLink& link = *context->link;
  std::deque<std::function<void()>> requests;
  {
    std::lock_guard lock(link.mutex_);
    requests.swap(link.requests_);
  }
  for (auto& request : requests) request();
}

// Builds the window's contents. The record is used only during this call, which ~DialogFrame waits
// for; the handlers connected here capture the context, the link or the view, never the record.
void DialogFrame::Private::InitWindow(qel::AbstractThread* thread, void* user_data) {
  auto* launcher = static_cast<qel::ChildWindowLauncher*>(user_data);
  auto* record = static_cast<Private*>(launcher->GetUserData());
  if (!record || !thread || !thread->GetTypeInfo().IsA(qel::WindowThread::kTypeInfo)) return;
  auto* window = static_cast<qel::WindowThread*>(thread);
  // Kept by the thread's end as well: the frame may be gone by then.
  std::shared_ptr<DialogWindowContext> context = record->context;
  const DialogFrameValues& values = record->values;

  auto* main_layout = new qel::VLayout();
  main_layout->SetContentStacking(qel::STACK_CENTER);

  auto* decoration = new qel::WindowDecoration(qel::UIScaledPixels(kTitleBandHeight), qel::UIScaledPixels(kBorderWidth),
                                               qel::UIScaledPixels(kCloseButtonSize), qel::UIScaledPixels(kCloseButtonSize),
                                               qel::DECORATION_CLOSE | qel::DECORATION_NO_RESIZE);
  decoration->SetFrameColor(qel::Color(kFrameColor));
  context->decoration = decoration;

  auto* close_row = new qel::HLayout();
  auto* close = new qel::NonClientControl(__FILE__, __LINE__);
  close->SetFixedSize(qel::UIScaledPixels(kCloseButtonSize), qel::UIScaledPixels(kCloseButtonSize));
  close->SetColor(qel::Color(kFrameColor));
  const std::vector<uint8_t> cross = DrawCloseCross();
  close->SetImage(cross.data(), cross.size());
  std::shared_ptr<DialogLink> link = context->link;
  // The click only asks the frame to hide, so the window and its view can be shown again later.
  // Unlike Escape, it signals no event.
  close->mouse_click_notify.connect([link] { link->RequestHide(); });
  close_row->AppendView(close, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
  decoration->SetCloseButtonLayout(close_row);

  auto* title_row = new qel::HLayout();
  title_row->SetContentStacking(qel::STACK_CENTER);
  auto* title = new qel::StaticTextLine(values.title_text, __FILE__, __LINE__);
  title->SetFontSize(kTitleFontPixels);
  title_row->AppendView(title, 1, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_FULL, 100.0f);
  decoration->SetTitleLayout(title_row);

  // The factory runs here so that the view's widgets are made on the thread that will use them.
  // Without a view the window still gets its decoration and an empty layout.
  DialogView* view = record->make_view ? record->make_view(context->caller, link) : nullptr;
  context->view = view;
  if (view) main_layout->AppendLayout(view->GetLayout(), 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);

  window->SetLayout(main_layout);
  const qel::ColorLayer background{qel::Color(kWindowBackground)};
  window->SetWindowBackgroundLayer(&background);
  const int32_t inset = qel::UIScaledPixels(values.content_inset);
  const int32_t top = qel::UIScaledPixels(kLayoutTop);
  // The layout keeps the inset at the left, right and bottom and starts below the title band. With
  // an inset of 10 and no scaling, a 660 x 280 window gives it 640 x 240 at (10, 30).
  window->SetLayoutPosition(inset, top);
  window->SetLayoutWidthFactor(1.0f, -2 * inset);
  window->SetLayoutHeightFactor(1.0f, -inset - top);

  if (values.escape_hides && view) {
    if (qel::WindowCompositor* compositor = window->GetWindowCompositor()) {
      compositor->key_event_filter.connect([view](uint32_t type, uint32_t key, uint32_t, const char*,
                                                  qel::KeyNavDirection) { return view->OnKey(type, key); });
    }
  }
  if (view) {
    qel::Win32ThreadEvent* wake = qel::CreateThreadEvent(context.get(), true, values.thread_title + " calls");
    // The dialog's counterpart of RunRequests: the queue is swapped out under the lock and run
    // without it, so a call may use the link again.
    wake->fired.connect([context](void*) {
      std::deque<std::function<void(DialogView&)>> calls;
      {
        std::lock_guard lock(context->link->mutex_);
        calls.swap(context->link->dialog_calls_);
      }
      for (auto& call : calls) {
        if (context->view) call(*context->view);
      }
    });
    // The event is watched before the link learns of it, so PostToDialog cannot queue a call that
    // nothing would wake up for.
    window->WatchThreadEvent(wake);
    std::lock_guard lock(link->mutex_);
    link->dialog_wake_ = wake;
  }
  // The view and the decoration belong to this thread and end with it, when it lets its layout go: also
  // for a thread asked to end before its loop ran, which never reports the loop's end.
  main_layout->destroyed.connect([context](qel::Object*) {
    {
      // Deleting the event and clearing the pointer under one lock means that PostToDialog either
      // signals a live event or returns false.
      std::lock_guard lock(context->link->mutex_);
      delete context->link->dialog_wake_;
      context->link->dialog_wake_ = nullptr;
      context->link->dialog_calls_.clear();
    }
    delete context->view;
    context->view = nullptr;
    delete context->decoration;
    context->decoration = nullptr;
  });
}

// Sets up the events and the link but no window; Show makes that. The frame should be constructed
// on a window thread, since that is the thread that watches its events and runs their handlers.
DialogFrame::DialogFrame(ImageController* caller, DialogFrameValues values, ViewFactory make_view)
    : d_(std::make_unique<Private>()) {
  Private& d = *d_;
  d.frame = this;
  d.caller = caller;
  d.values = std::move(values);
  d.make_view = std::move(make_view);
  d.context->link = std::make_shared<DialogLink>();
  d.launcher = std::make_unique<qel::ChildWindowLauncher>(d.values.modal, d.values.thread_title, &Private::InitWindow);
  if (!d.values.centred_when_shown_again) d.launcher->DisableCentering();

  qel::WindowThread* thread = qel::GetCurrentWindowThread();
  if (!thread) qel::LogPrintf(0, "[DialogFrame::DialogFrame] \"%s\" made off a window thread: its events never fire", d.values.thread_title.c_str());
  for (size_t i = 0; i < d.values.event_names.size(); ++i) {
    // The handler carries the position in event_names, so OnEvent receives the same index that
    // SignalEvent was given.
    qel::Win32ThreadEvent* event = qel::CreateThreadEvent(&d, true, d.values.event_names[i]);
    event->fired.connect([this, i](void*) { OnEvent(i); });
    if (thread) thread->WatchThreadEvent(event);
    d.events.push_back(event);
  }
  d.wake = qel::CreateThreadEvent(&d, true, d.values.thread_title + " requests");
  d.wake->fired.connect([this](void*) { d_->RunRequests(); });
  if (thread) thread->WatchThreadEvent(d.wake);

  // The link is filled in last, when the events it points to exist. Until then Post and
  // SignalEvent do nothing.
  DialogLink& link = *d.context->link;
  std::lock_guard lock(link.mutex_);
  link.frame_ = this;
  link.wake_ = d.wake;
  link.events_ = d.events;
}

// The order matters. Detaching the link first turns later posts and signals from the dialog's
// thread into no-ops; then the window is closed, and only then are the events deleted. The
// dialog's thread may still be ending, but it holds the context, and through it the link, by
// shared pointer.
DialogFrame::~DialogFrame() {
  Private& d = *d_;
  {
    DialogLink& link = *d.context->link;
    std::lock_guard lock(link.mutex_);
    link.frame_ = nullptr;
    link.wake_ = nullptr;
    link.events_.clear();
    link.requests_.clear();
  }
  d.launcher->Close();
  // Waits for an init function still running; a running thread is asked to exit once more.
  d.launcher.reset();
  for (qel::Win32ThreadEvent* event : d.events) delete event;
  d.events.clear();
  delete d.wake;
  d.wake = nullptr;
}

void DialogFrame::Show() {
  Private& d = *d_;
  // One modal dialog at a time: while one holds the main window, nothing can ask for another but a
  // command signalled from elsewhere, and it waits.
  qel::WindowThread* owner = qel::GetCurrentWindowThread();
  // The comparison with this launcher's own child lets a dialog that already holds the main window
  // be shown again.
  if (d.values.modal && owner && owner->GetModalChild() && owner->GetModalChild() != d.launcher->GetChild()) {
    qel::LogPrintf(1, "[DialogFrame::Show] \"%s\" is not shown: another dialog holds the main window",
                   d.values.title_text.c_str());
    return;
  }
  if (d.launcher->IsRunning()) {
    d.launcher->Show();
    return;
  }
  // The context and the user data are set before Create, because InitWindow reads them on the new
  // thread.
  d.context->caller = d.caller;
  d.context->frame = this;
  d.launcher->SetUserData(&d);
  d.launcher->SetSize(qel::UIScaledPixels(d.values.width), qel::UIScaledPixels(d.values.height));
  d.launcher->Create(true);
  // A modal window holds the main window from its first showing on.
  if (d.values.modal && d.launcher->IsRunning()) d.launcher->Show();
}

// Keeps the launcher, so a later Show finds the window still running and only has to show it.
void DialogFrame::Hide() { d_->launcher->Hide(); }

bool DialogFrame::IsRunning() const { return d_->launcher->IsRunning(); }

// There is no child before the first Show, and a new child may not have its display yet; both
// count as not visible.
bool DialogFrame::IsVisible() const {
  qel::WindowThread* child = d_->launcher->GetChild();
  return child && child->HasGraphicsDisplay() && child->GetGraphicsDisplay()->IsWindowVisible();
}

const DialogFrameValues& DialogFrame::GetValues() const { return d_->values; }
ImageController* DialogFrame::GetCaller() const { return d_->caller; }
qel::ChildWindowLauncher* DialogFrame::GetLauncher() const { return d_->launcher.get(); }
// Null for an index past event_names. The frame keeps ownership, so the pointer must not be used
// after the frame is gone.
qel::Win32ThreadEvent* DialogFrame::GetEvent(size_t index) const {
  return index < d_->events.size() ? d_->events[index] : nullptr;
}
qel::WindowThread* DialogFrame::GetWindowThread() const { return d_->launcher->GetChild(); }
const DialogWindowContext& DialogFrame::GetContext() const { return *d_->context; }
bool DialogFrame::PostToDialog(std::function<void(DialogView&)> call) {
  return d_->context->link->PostToDialog(std::move(call));
}

}  // namespace dravolith
