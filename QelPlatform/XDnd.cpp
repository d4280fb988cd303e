/*
 * Receives drags from X11 sources by the XDND protocol and passes them on to IDropTarget objects.
 * A thread that registers a window gets one Receiver, found through a thread-local weak pointer
 * and fed by that thread's event hooks. The enter message records the source and its offered
 * types, position messages call the target and are answered with a status, and the drop lets the
 * target pull the data through DragData before the finished message goes back. The handlers share
 * drag_, and a target may revoke its window from inside a callback, so drag_ is checked again
 * before an answer is sent.
 */
#include "QelPlatform/XDnd.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "QelPlatform/Internal/PlatformLog.h"
#include "QelPlatform/Thread.h"
#include "QelPlatform/WindowMessages.h"
#include "QelPlatform/Internal/X11Selection.h"
#include "QelPlatform/Internal/X11Thread.h"

namespace qel::platform {
namespace {

constexpr long kXdndVersion = 5;
constexpr long kOldestXdndVersion = 3;  // the first with the action fields we answer with
constexpr uint32_t kDropDataTimeoutMs = 3000;
constexpr size_t kMaxDropBytes = 16u << 20;
constexpr size_t kMaxOfferedTypes = 256;

// XInternAtoms fills this struct as if it were a plain array, so it may hold nothing but Atom
// members, in the same order as kXdndAtomNames. The static_assert below compares the counts only;
// two swapped entries would still compile.
struct XdndAtoms {
  Atom aware, enter, position, status, leave, drop, finished, selection, type_list, action_copy, action_move,
      action_link, uri_list, text_utf8, utf8_string, text_plain, property;
};

const char* const kXdndAtomNames[] = {
    "XdndAware",      "XdndEnter",       "XdndPosition",    "XdndStatus",     "XdndLeave",
    "XdndDrop",       "XdndFinished",    "XdndSelection",   "XdndTypeList",   "XdndActionCopy",
    "XdndActionMove", "XdndActionLink",  "text/uri-list",   "text/plain;charset=utf-8",
    "UTF8_STRING",    "text/plain",      "_QEL_DROP_DATA"};
static_assert(sizeof(kXdndAtomNames) / sizeof(kXdndAtomNames[0]) == sizeof(XdndAtoms) / sizeof(Atom));

// Gives -1 for a character that is no hex digit, which FilePathFromUri takes as a malformed
// escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The sizes are compared first, so strncasecmp stays within both views, which need not end in a
// null.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string LocalHostName() {
  // The last byte is kept out of gethostname's reach, so the name is terminated even if it was cut
  // short.
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return {};
  return name;
}

class Receiver;

// The drag's data as the target sees it; reads from the source only once dropped, and only what is asked.
class DragData final : public IDataObject {
 public:
  // Made on the handler's stack for a single callback: dropped is false for DragEnter and true for
  // Drop. It refers to the receiver and its current drag, so a target must not keep it after the
  // callback returns.
  DragData(Receiver& receiver, bool dropped) : receiver_(receiver), dropped_(dropped) {}
  bool QueryGetData(uint32_t format) const override;
  bool GetText(std::string* text) override;
  bool GetFiles(std::vector<std::string>* paths) override;

 private:
  Receiver& receiver_;
  bool dropped_;
  // Filled by the first successful read, so that repeated calls don't fetch from the source again.
  // A failed read leaves it unset and the next call tries anew.
  std::optional<std::string> text_;
  std::optional<std::vector<std::string>> files_;
};

// The drop targets of one thread's windows and the drag now over one of them.
class Receiver {
 public:
  explicit Receiver(Display* display) : display_(display) {
    // One request interns the whole table; False makes the server create the atoms that don't
    // exist yet.
    XInternAtoms(display_, const_cast<char**>(kXdndAtomNames), sizeof(kXdndAtomNames) / sizeof(kXdndAtomNames[0]),
                 False, reinterpret_cast<Atom*>(&atoms_));
  }

  // Refuses a second target for the same window and leaves the first in place. The target is kept
  // as a bare pointer, so it must stay alive until the window is revoked.
  bool Register(::Window xid, HWND hwnd, IDropTarget* target) {
    if (targets_.count(xid)) return false;
    targets_[xid] = {hwnd, target};
    // Xlib takes format 32 property data as an array of long, even where long has 64 bits; a
    // uint32_t here would be read past its end.
    long version = kXdndVersion;
    XChangeProperty(display_, xid, atoms_.aware, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&version),
                    1);
    XSync(display_, False);  // sources see the invitation once this returns
    return true;
  }

  bool Revoke(::Window xid, bool window_alive) {
    if (!targets_.erase(xid)) return false;
    // Ends the drag if it was over this window. OnPosition and OnDrop look at drag_.target after
    // their callbacks to notice exactly this.
    if (drag_.target == xid) drag_ = {};
    // A destroyed window has no property left to delete, and asking for it would raise an X error.
    if (window_alive) {
      XDeleteProperty(display_, xid, atoms_.aware);
      XSync(display_, False);
    }
    return true;
  }

  // The event hook: true for the protocol's messages to a registered window.
  bool Handle(XEvent& event) {
    if (event.type != ClientMessage || event.xclient.format != 32) return false;
    const XClientMessageEvent& message = event.xclient;
    const Atom type = message.message_type;
    if (type != atoms_.enter && type != atoms_.position && type != atoms_.leave && type != atoms_.drop) return false;
    IDropTarget* target = TargetOf(message.window);
    if (!target) return false;
    if (type == atoms_.enter) {
      OnEnter(message);
    } else if (type == atoms_.position) {
      OnPosition(message, target);
    } else if (type == atoms_.leave) {
      OnLeave(message, target);
    } else {
      OnDrop(message, target);
    }
    return true;
  }

  // Answers from the recorded type list without a transfer, so a target can ask before the drop.
  bool Offers(uint32_t format) const {
    if (format == CF_HDROP) return Offered(atoms_.uri_list);
    if (format == CF_TEXT) return TextType() != None;
    return false;
  }

  bool ReadText(std::string* text) {
    Atom type = TextType();
    if (type == None) return false;
    x11::SelectionData data;
    if (!Read(type, &data)) return false;
    *text = std::move(data.bytes);
    return true;
  }

  bool ReadFiles(std::vector<std::string>* paths) {
    if (!Offered(atoms_.uri_list)) return false;
    x11::SelectionData data;
    if (!Read(atoms_.uri_list, &data)) return false;
    // Refused names don't fail the call: the target gets the paths that passed, which may be none,
    // and the log gets the count.
    size_t refused = 0;
    *paths = FilePathsFromUriList(data.bytes, &refused);
    if (refused) LogPlatformError("[RegisterDragDrop] %zu dropped names are not local files and were refused.", refused);
    return true;
  }

 private:
  struct Registration {
    HWND hwnd = nullptr;
    IDropTarget* target = nullptr;
  };

  struct Drag {
    ::Window source = 0;
    ::Window target = 0;  // 0: no drag in progress
    long version = 0;
    std::vector<Atom> types;
    // Stays false between the enter message and the first position message; a leave or drop in
    // that gap reaches no target method.
    bool entered = false;  // the target has had DragEnter
    POINT point;
    uint32_t key_state = 0;
    uint32_t allowed = DROPEFFECT_COPY;
    // The latest timestamp from a position or drop message, passed along when the selection is
    // read.
    Time time = CurrentTime;
  };

  // The target of a live window of this thread; a record left by a window destroyed without revoking is dropped.
  IDropTarget* TargetOf(::Window xid) {
    auto found = targets_.find(xid);
    if (found == targets_.end()) return nullptr;
    std::shared_ptr<WindowObject> window = x11::Acquire(found->second.hwnd);
    // The handle must still lead to the same X window, otherwise the record is stale. Revoke
    // erases the entry that found points to, so found can't be used after it.
    if (!window || window->xid != xid) {
      Revoke(xid, false);
      return nullptr;
    }
    return found->second.target;
  }

  bool Offered(Atom type) const { return std::find(drag_.types.begin(), drag_.types.end(), type) != drag_.types.end(); }

  Atom TextType() const {
    // Order of preference: the types that name UTF-8 come before text/plain, which doesn't state
    // its encoding.
    for (Atom type : {atoms_.text_utf8, atoms_.utf8_string, atoms_.text_plain}) {
      if (Offered(type)) return type;
    }
    return None;
  }

  // Has the source convert its selection into a property on the target window. It needs the drag's
  // target, time and types, so drag_ must not be reset before Drop has returned. Data that is not
  // in 8-bit units counts as a failure.
  bool Read(Atom type, x11::SelectionData* data) {
    if (!drag_.target) return false;
    x11::SelectionStatus status = x11::ReadSelection(display_, drag_.target, atoms_.selection, type, atoms_.property,
                                                     drag_.time, kDropDataTimeoutMs, kMaxDropBytes, data);
    if (status == x11::SelectionStatus::kTimedOut) {
      LogPlatformError("[RegisterDragDrop] The drag source did not send its data in time.");
    } else if (status == x11::SelectionStatus::kTooLarge) {
      LogPlatformError("[RegisterDragDrop] The dropped data is larger than %zu bytes and was refused.", kMaxDropBytes);
    }
    return status == x11::SelectionStatus::kOk && data->format == 8;
  }

  // An action not known here, None included, counts as copy.
  uint32_t EffectOfAction(Atom action) const {
    if (action == atoms_.action_move) return DROPEFFECT_MOVE;
    if (action == atoms_.action_link) return DROPEFFECT_LINK;
    return DROPEFFECT_COPY;
  }

  uint32_t KeyState() {
    ::Window root = 0, child = 0;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned int mask = 0;
    // XDND position messages carry no modifier or button state, so the server is asked for it.
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &root_x, &root_y, &x, &y, &mask);
    uint32_t keys = 0;
    if (mask & Button1Mask) keys |= MK_LBUTTON;
    if (mask & Button2Mask) keys |= MK_MBUTTON;
    if (mask & Button3Mask) keys |= MK_RBUTTON;
    if (mask & ShiftMask) keys |= MK_SHIFT;
    if (mask & ControlMask) keys |= MK_CONTROL;
    return keys;
  }

  // Takes both the addressee and the answering window from drag_, so it must run before drag_ is
  // reset. With NoEventMask the event goes to the client that created the source window, whatever
  // events that client selected.
  void SendToSource(Atom type, long l1, long l2, long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display_;
    event.xclient.window = drag_.source;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(drag_.target);
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    // The source may have gone meanwhile; that is its business, not an error of ours.
    x11::ErrorTrap trap(display_);
    XSendEvent(display_, drag_.source, False, NoEventMask, &event);
  }

  void OnEnter(const XClientMessageEvent& message) {
    if (drag_.target && drag_.entered) {
      // A new drag began without the last one leaving.
      if (IDropTarget* previous = TargetOf(drag_.target)) previous->DragLeave();
    }
    drag_ = {};
    // The top byte of the flags holds the source's version and bit 0 says that more than three
    // types are offered. With 0x05000001 the version is 5 and the types come from the source's
    // type list property; with 0x05000000 they are in the message itself.
    long version = (message.data.l[1] >> 24) & 0xFF;
    // drag_ was just cleared, so the later messages of a source this old match no drag and are
    // ignored.
    if (version < kOldestXdndVersion) return;
    drag_.source = static_cast<::Window>(message.data.l[0]);
    drag_.target = message.window;
    drag_.version = std::min(version, kXdndVersion);
    if (message.data.l[1] & 1) {
      x11::SelectionData list;
      x11::ErrorTrap trap(display_);
      if (x11::ReadWholeProperty(display_, drag_.source, atoms_.type_list, false, kMaxOfferedTypes * 4, &list) &&
          list.format == 32) {
        const long* items = reinterpret_cast<const long*>(list.bytes.data());
        for (size_t i = 0; i < list.bytes.size() / sizeof(long); ++i) drag_.types.push_back(static_cast<Atom>(items[i]));
      }
    } else {
      for (int i = 2; i <= 4; ++i) {
        // Unused slots are zero and are skipped.
        if (message.data.l[i]) drag_.types.push_back(static_cast<Atom>(message.data.l[i]));
      }
    }
  }

  void OnPosition(const XClientMessageEvent& message, IDropTarget* target) {
    if (!drag_.target || drag_.target != message.window || drag_.source != static_cast<::Window>(message.data.l[0])) {
      return;
    }
    // x is in the upper 16 bits and y in the lower: 0x012C00C8 gives x = 300 and y = 200.
    const unsigned long packed = static_cast<unsigned long>(message.data.l[2]);
    drag_.point = {static_cast<int32_t>((packed >> 16) & 0xFFFF), static_cast<int32_t>(packed & 0xFFFF)};
    drag_.time = static_cast<Time>(message.data.l[3]);
    // Every source must be able to copy; the action it asks for may be allowed besides.
    drag_.allowed = DROPEFFECT_COPY | EffectOfAction(static_cast<Atom>(message.data.l[4]));
    drag_.key_state = KeyState();
    const ::Window xid = drag_.target;
    uint32_t effect = drag_.allowed;
    if (!drag_.entered) {
      // Set before the callback: if DragEnter revokes the window and so clears drag_, setting it
      // afterwards would mark an empty drag as entered.
      drag_.entered = true;
      DragData data(*this, false);
      target->DragEnter(data, drag_.key_state, drag_.point, &effect);
      // TargetOf also catches a window that was destroyed during DragEnter without being revoked,
      // whose record would still be there.
      if (drag_.target != xid || TargetOf(xid) != target) return;  // revoked meanwhile
      // DragOver starts from the full set of allowed effects, not from what DragEnter left. The
      // first position message thus makes both calls, and the effect from DragOver decides the
      // answer.
      effect = drag_.allowed;
    }
    target->DragOver(drag_.key_state, drag_.point, &effect);
    if (drag_.target != xid) return;
    bool accepted = effect != DROPEFFECT_NONE;
    // An empty rectangle: the source reports every move. The action is copy whatever the target chose.
    SendToSource(atoms_.status, accepted ? 1 : 0, 0, 0, accepted ? static_cast<long>(atoms_.action_copy) : None);
  }

  void OnLeave(const XClientMessageEvent& message, IDropTarget* target) {
    if (!drag_.target || drag_.target != message.window || drag_.source != static_cast<::Window>(message.data.l[0])) {
      return;
    }
    // Copied out because the reset clears it. drag_ is already empty when DragLeave runs, so the
    // target may revoke its window there.
    bool entered = drag_.entered;
    drag_ = {};
    if (entered) target->DragLeave();
  }

  void OnDrop(const XClientMessageEvent& message, IDropTarget* target) {
    if (!drag_.target || drag_.target != message.window || drag_.source != static_cast<::Window>(message.data.l[0])) {
      return;
    }
    drag_.time = static_cast<Time>(message.data.l[2]);
    // A drop without an earlier position message never reaches the target and stays refused, but
    // the source still gets its finished message and isn't left waiting.
    uint32_t effect = DROPEFFECT_NONE;
    if (drag_.entered) {
      effect = drag_.allowed;
      DragData data(*this, true);
      target->Drop(data, drag_.key_state, drag_.point, &effect);
    }
    if (!drag_.target) return;  // revoked meanwhile
    bool accepted = effect != DROPEFFECT_NONE;
    // The accepted flag and the action in the finished message came with version 5; older sources
    // get zeros in those fields.
    if (drag_.version >= 5) {
      SendToSource(atoms_.finished, accepted ? 1 : 0, accepted ? static_cast<long>(atoms_.action_copy) : None, 0, 0);
    } else {
      SendToSource(atoms_.finished, 0, 0, 0, 0);
    }
    drag_ = {};
  }

  Display* display_;
  XdndAtoms atoms_{};
  std::unordered_map<::Window, Registration> targets_;
  Drag drag_;
};

bool DragData::QueryGetData(uint32_t format) const { return receiver_.Offers(format); }

bool DragData::GetText(std::string* text) {
  if (!dropped_) return false;
  // Tests whether a read succeeded, not whether it gave anything: an empty text is remembered too.
  if (!text_) {
    std::string read;
    if (!receiver_.ReadText(&read)) return false;
    text_ = std::move(read);
  }
  *text = *text_;
  return true;
}

bool DragData::GetFiles(std::vector<std::string>* paths) {
  if (!dropped_) return false;
  if (!files_) {
    std::vector<std::string> read;
    if (!receiver_.ReadFiles(&read)) return false;
    files_ = std::move(read);
  }
  *paths = *files_;
  return true;
}

// The calling thread's receiver; its event hook keeps it alive as long as the thread's windowing state.
thread_local std::weak_ptr<Receiver> t_receiver;

}  // namespace

bool RegisterDragDrop(HWND hwnd, IDropTarget* target) {
  std::shared_ptr<WindowObject> window = x11::Acquire(hwnd);
  // Receivers are per thread and see the events of their own thread, so a window of another thread
  // can't be registered here.
  if (!window || !target || window->thread_id != GetCurrentThreadId()) {
    LogPlatformError("[RegisterDragDrop] Drops are registered on a window of the calling thread.");
    return false;
  }
  x11::ThreadState& state = x11::Current();
  Display* display = state.Connection();
  if (!display) return false;
  std::shared_ptr<Receiver> receiver = t_receiver.lock();
  if (!receiver) {
    receiver = std::make_shared<Receiver>(display);
    t_receiver = receiver;
    // The hook holds the lasting strong reference, while t_receiver merely observes. Once the
    // thread's hooks are gone, lock() yields null and the next registration builds a new receiver.
    state.event_hooks.push_back([receiver](XEvent& event) { return receiver->Handle(event); });
  }
  return receiver->Register(window->xid, hwnd, target);
}

bool RevokeDragDrop(HWND hwnd) {
  // Must run on the thread that registered the window: another thread has its own receiver or
  // none, finds no record and returns false.
  std::shared_ptr<Receiver> receiver = t_receiver.lock();
  std::shared_ptr<WindowObject> window = x11::Acquire(hwnd);
  if (!receiver || !window) return false;
  return receiver->Revoke(window->xid, true);
}

bool FilePathFromUri(const std::string& uri, std::string* path) {
  std::string_view rest(uri);
  if (rest.size() < 5 || !EqualsIgnoringCase(rest.substr(0, 5), "file:")) return false;
  rest.remove_prefix(5);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return false;
    std::string_view host = rest.substr(0, slash);
    // An empty host means this machine. If LocalHostName fails it returns an empty string, which
    // can't match here because empty hosts have already passed.
    if (!host.empty() && !EqualsIgnoringCase(host, "localhost") && !EqualsIgnoringCase(host, LocalHostName())) {
      return false;  // a file of another machine
    }
    // The slash itself stays, as it begins the path.
    rest.remove_prefix(slash);
  } else if (rest.substr(0, 1) != "/") {
    return false;
  }
  std::string decoded;
  decoded.reserve(rest.size());
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '%') {
      // Both digits must lie inside the string: in "/a%2" the percent sign is at 2 and the size is
      // 4, so 4 >= 4 refuses it.
      if (i + 2 >= rest.size()) return false;
      int high = HexValue(rest[i + 1]);
      int low = HexValue(rest[i + 2]);
      if (high < 0 || low < 0) return false;
      // For example, "%2F" gives 2 * 16 + 15 = 47, a slash. A multi-byte UTF-8 character is
      // rebuilt byte by byte from its escapes.
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    // Tested after decoding, so "%00" and "%0A" are refused like the raw characters. A null would
    // cut the path short wherever it is used as a C string.
    if (c == '\0' || c == '\n' || c == '\r') return false;
    decoded.push_back(c);
  }
  *path = std::move(decoded);
  return true;
}

std::vector<std::string> FilePathsFromUriList(const std::string& list, size_t* refused) {
  std::vector<std::string> paths;
  size_t refused_count = 0;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find('\n', start);
    // The last line needs no line break; start then moves past the end and the loop stops.
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(start, end - start);
    start = end + 1;
    // Lines of a URI list end in CR LF; a bare LF is accepted as well.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::string path;
    if (FilePathFromUri(line, &path)) {
      paths.push_back(std::move(path));
    } else {
      ++refused_count;
    }
  }
  // Callers that don't need the count may pass null.
  if (refused) *refused = refused_count;
  return paths;
}

}  // namespace qel::platform
