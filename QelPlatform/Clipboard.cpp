/*
 * Offers text to other X11 clients as owner of the CLIPBOARD selection, and reads the text of
 * whichever client owns it. SetClipboardText gives the calling thread a hidden window and an event
 * hook; the hook answers requests, so other clients can paste only while that thread keeps
 * handling its events. GetClipboardText compares the owner's window with a process-wide record,
 * answers from memory on a match, and otherwise asks the owner over a temporary connection.
 */
#include "QelPlatform/Clipboard.h"

#include <memory>
#include <mutex>

#include "QelPlatform/Internal/PlatformLog.h"
#include "QelPlatform/Internal/X11Selection.h"
#include "QelPlatform/Internal/X11Thread.h"

namespace qel::platform {
namespace {

constexpr uint32_t kRequestTimeoutMs = 2000;
// 64 MiB, or 67,108,864 bytes.
constexpr size_t kMaxClipboardBytes = 64u << 20;

// XInternAtoms fills this struct as if it were an array, so it may hold nothing but Atoms, in the
// order of kClipboardAtomNames.
struct ClipboardAtoms {
  Atom clipboard, targets, utf8_string, text_utf8, property;
};

const char* const kClipboardAtomNames[] = {"CLIPBOARD", "TARGETS", "UTF8_STRING", "text/plain;charset=utf-8",
                                           "_QEL_CLIPBOARD"};
// Catches a differing count only; swapped entries would still compile.
static_assert(sizeof(kClipboardAtomNames) / sizeof(kClipboardAtomNames[0]) == sizeof(ClipboardAtoms) / sizeof(Atom));

ClipboardAtoms InternAtoms(Display* display) {
  ClipboardAtoms atoms{};
  XInternAtoms(display, const_cast<char**>(kClipboardAtomNames),
               sizeof(kClipboardAtomNames) / sizeof(kClipboardAtomNames[0]), False, reinterpret_cast<Atom*>(&atoms));
  return atoms;
}

// What this process owns, so that reading it back needs no round trip through a thread that may be the caller.
struct OwnedText {
  // Guards both fields below, which owner threads write and any reading thread may look at.
  std::mutex mutex;
  ::Window window = 0;
  std::string text;
};

OwnedText& Owned() {
  static OwnedText* owned = new OwnedText;  // outlives every thread's teardown
  return *owned;
}

// Keeps what precedes the first NUL: the five bytes "ab\0cd" become "ab".
std::string UpToNul(std::string text) {
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

// The owner of one thread: a window of the thread's connection that never shows, and the text it serves.
class ClipboardOwner {
 public:
  explicit ClipboardOwner(Display* display) : display_(display), atoms_(InternAtoms(display)) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
  }
  // The connection closes before the thread's hooks go, taking the window with it.
  ~ClipboardOwner() { Forget(); }

  // XSetSelectionOwner reports no refusal, so the owner is read back to learn whether the claim
  // held. The shared record is written only after that; a failed claim never publishes its text.
  bool Own(const std::string& text) {
    Time time = x11::GetServerTime(display_, window_);
    text_ = text;
    XSetSelectionOwner(display_, atoms_.clipboard, window_, time);
    if (XGetSelectionOwner(display_, atoms_.clipboard) != window_) {
      text_.clear();
      return false;
    }
    OwnedText& owned = Owned();
    std::lock_guard lock(owned.mutex);
    owned.window = window_;
    owned.text = text_;
    return true;
  }

  // True tells that the event belonged to this window and was dealt with; other events are left
  // alone.
  bool Handle(XEvent& event) {
    if (event.type == SelectionRequest && event.xselectionrequest.owner == window_) {
      Serve(event.xselectionrequest);
      return true;
    }
    if (event.type == SelectionClear && event.xselectionclear.window == window_) {
      if (event.xselectionclear.selection == atoms_.clipboard) {
        text_.clear();
        Forget();
      }
      return true;
    }
    return false;
  }

 private:
  // Another thread of the process may have taken the clipboard and recorded its own window before
  // this one hears of its loss. The comparison keeps that newer text from being wiped.
  void Forget() {
    OwnedText& owned = Owned();
    std::lock_guard lock(owned.mutex);
    if (owned.window == window_) {
      owned.window = 0;
      owned.text.clear();
    }
  }

  // Bytes that fit in one property change; larger texts are refused rather than sent in increments.
  size_t MaxPropertyBytes() const {
    // Zero means the server lacks big requests, and the ordinary limit applies. Both limits count
    // 4-byte units, and 64 bytes are held back for the request's own fields: 65,535 units give
    // 262,140 - 64 = 262,076 bytes.
    long units = XExtendedMaxRequestSize(display_);
    if (units <= 0) units = XMaxRequestSize(display_);
    return static_cast<size_t>(units) * 4 - 64;
  }

  void Serve(const XSelectionRequestEvent& request) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display_;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // None tells the requestor it was refused; it stays so for another selection, an unknown
    // target or a text that is too long.
    reply.xselection.property = None;
    // Clients from before ICCCM 2 name no property; the target's name serves as one.
    const Atom property = request.property != None ? request.property : request.target;
    x11::ErrorTrap trap(display_);  // the requestor may be gone already
    if (request.selection == atoms_.clipboard) {
      // TARGETS asks which forms are on offer; the list has to match the targets handled below.
      if (request.target == atoms_.targets) {
        Atom targets[] = {atoms_.targets, atoms_.utf8_string, atoms_.text_utf8};
        XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(targets), 3);
        reply.xselection.property = property;
      } else if ((request.target == atoms_.utf8_string || request.target == atoms_.text_utf8) &&
                 text_.size() <= MaxPropertyBytes()) {
        XChangeProperty(display_, request.requestor, property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text_.data()), static_cast<int>(text_.size()));
        reply.xselection.property = property;
      }
    }
    // Sent on refusal too, so that the requestor need not wait for its own timeout.
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
  }

  Display* display_;
  ClipboardAtoms atoms_;
  ::Window window_ = 0;
  std::string text_;
};

// Weak, because the event hook holds the owner. Once the hooks are gone, lock() gives null and the
// next SetClipboardText builds a new owner.
thread_local std::weak_ptr<ClipboardOwner> t_owner;

}  // namespace

std::string GetClipboardText() {
  // A connection of its own: the answer is waited for here, whatever thread asks and whatever its queue holds.
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  if (!display) return {};
  const ClipboardAtoms atoms = InternAtoms(display.get());
  ::Window owner = XGetSelectionOwner(display.get(), atoms.clipboard);
  if (owner == None) return {};
  {
    // If the calling thread is itself the owner, it could not serve a request while waiting here,
    // so the text is taken from memory.
    OwnedText& owned = Owned();
    std::lock_guard lock(owned.mutex);
    if (owned.window == owner) return UpToNul(owned.text);
  }
  ::Window requestor = XCreateSimpleWindow(display.get(), DefaultRootWindow(display.get()), -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(display.get(), requestor, PropertyChangeMask);
  // The answer's type tells its encoding; an owner may answer with whatever form it has.
  auto as_text = [&](const x11::SelectionData& data, std::string* text) {
    if (data.format != 8) return false;
    if (data.type == atoms.utf8_string || data.type == atoms.text_utf8) {
      *text = UpToNul(data.bytes);
      return true;
    }
    // STRING is Latin-1 by the X conventions and has to be converted before it is returned.
    if (data.type == XA_STRING) {
      *text = UpToNul(x11::Latin1ToUtf8(data.bytes));
      return true;
    }
    return false;
  };
  x11::SelectionStatus status = x11::SelectionStatus::kRefused;
  // UTF-8 is asked for first because STRING cannot carry every character. The second round runs
  // when the first was refused or brought a type that as_text does not take.
  for (Atom target : {atoms.utf8_string, Atom{XA_STRING}}) {
    x11::SelectionData data;
    status = x11::ReadSelection(display.get(), requestor, atoms.clipboard, target, atoms.property, CurrentTime,
                                kRequestTimeoutMs, kMaxClipboardBytes, &data);
    std::string text;
    if (status == x11::SelectionStatus::kOk && as_text(data, &text)) return text;
    // After a timeout or another failure a second request is not tried; a silent owner would cost
    // a further 2000 ms.
    if (status != x11::SelectionStatus::kOk && status != x11::SelectionStatus::kRefused) break;
  }
  if (status == x11::SelectionStatus::kTimedOut) LogPlatformError("[GetClipboardText] The clipboard's owner did not answer.");
  if (status == x11::SelectionStatus::kTooLarge) LogPlatformError("[GetClipboardText] The clipboard's text is too large.");
  return {};
}

bool SetClipboardText(const std::string& text) {
  x11::ThreadState& state = x11::Current();
  Display* display = state.Connection();
  if (!display) return false;
  std::shared_ptr<ClipboardOwner> owner = t_owner.lock();
  // One owner and one hook per thread: later calls reuse the window and only replace the text.
  if (!owner) {
    owner = std::make_shared<ClipboardOwner>(display);
    t_owner = owner;
    state.event_hooks.push_back([owner](XEvent& event) { return owner->Handle(event); });
  }
  if (!owner->Own(text)) {
    LogPlatformError("[SetClipboardText] The server gave the clipboard to another owner.");
    return false;
  }
  return true;
}

}  // namespace qel::platform
