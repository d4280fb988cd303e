#include "QelPlatform/Internal/X11Selection.h"

#include <X11/Xatom.h>
#include <errno.h>
#include <poll.h>

#include "QelPlatform/Time.h"

namespace qel::platform::x11 {
namespace {

Bool MatchEvent(Display* /*display*/, XEvent* event, XPointer argument) {
  const auto* match = reinterpret_cast<const std::function<bool(const XEvent&)>*>(argument);
  return (*match)(*event) ? True : False;
}

// About 1 MiB/s: the slowest increments that extend a transfer's time-out.
constexpr size_t kProgressBytesPerMs = 1024;

int32_t Remaining(uint32_t deadline_ms) { return static_cast<int32_t>(deadline_ms - GetTickCount()); }

// Takes a matching event from the queue or from what the connection already holds, without blocking.
bool TakeEvent(Display* display, XEvent* event, const std::function<bool(const XEvent&)>& match) {
  auto* argument = const_cast<std::function<bool(const XEvent&)>*>(&match);
  return XCheckIfEvent(display, event, MatchEvent, reinterpret_cast<XPointer>(argument));
}

// The type of a property without reading it; None when it does not exist.
Atom PropertyType(Display* display, ::Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format, &count, &after, &data);
  if (data) XFree(data);
  return type;
}

}  // namespace

bool WaitForEvent(Display* display, XEvent* event, const std::function<bool(const XEvent&)>& match,
                  uint32_t deadline_ms) {
  for (;;) {
    if (TakeEvent(display, event, match)) return true;
    int32_t remaining = Remaining(deadline_ms);
    if (remaining <= 0) return false;
    XFlush(display);
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    int ready = poll(&p, 1, remaining);
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return false;
  }
}

bool ReadWholeProperty(Display* display, ::Window window, Atom property, bool remove, size_t max_bytes,
                       SelectionData* out) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // One request for the whole limit: Xlib sizes its buffer from what the server really holds.
  const long length = static_cast<long>(max_bytes / 4 + 1);
  if (XGetWindowProperty(display, window, property, 0, length, False, AnyPropertyType, &type, &format, &count,
                         &after, &data) != Success) {
    return false;
  }
  bool ok = type != None && after == 0;
  if (ok) {
    // Xlib hands 32-bit items back as longs.
    size_t item = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
    size_t size = static_cast<size_t>(count) * item;
    size_t real_size = static_cast<size_t>(count) * static_cast<size_t>(format / 8);
    ok = real_size <= max_bytes;
    if (ok) {
      out->type = type;
      out->format = format;
      out->bytes.assign(reinterpret_cast<const char*>(data), size);
    }
  }
  if (data) XFree(data);
  if (ok && remove) XDeleteProperty(display, window, property);
  return ok;
}

SelectionStatus ReadSelection(Display* display, ::Window requestor, Atom selection, Atom target, Atom property,
                              Time time, uint32_t timeout_ms, size_t max_bytes, SelectionData* out) {
  uint32_t deadline = GetTickCount() + timeout_ms;
  XDeleteProperty(display, requestor, property);
  XConvertSelection(display, selection, target, property, requestor, time);

  XEvent event;
  auto is_notify = [&](const XEvent& e) {
    return e.type == SelectionNotify && e.xselection.requestor == requestor && e.xselection.selection == selection;
  };
  if (!WaitForEvent(display, &event, is_notify, deadline)) return SelectionStatus::kTimedOut;
  if (event.xselection.property == None) return SelectionStatus::kRefused;

  // Notices of our own and the owner's earlier writes are not increments.
  auto is_new_value = [&](const XEvent& e) {
    return e.type == PropertyNotify && e.xproperty.window == requestor && e.xproperty.atom == property &&
           e.xproperty.state == PropertyNewValue;
  };
  XEvent stale;
  const std::function<bool(const XEvent&)> new_value = is_new_value;
  while (TakeEvent(display, &stale, new_value)) {
  }

  SelectionData first;
  if (!ReadWholeProperty(display, requestor, event.xselection.property, true, max_bytes, &first)) {
    if (PropertyType(display, requestor, event.xselection.property) == None) return SelectionStatus::kRefused;
    XDeleteProperty(display, requestor, event.xselection.property);
    return SelectionStatus::kTooLarge;
  }
  const Atom incr = XInternAtom(display, "INCR", False);
  if (first.type != incr) {
    *out = std::move(first);
    return SelectionStatus::kOk;
  }

  // Increments: each new value is read and deleted, which asks for the next; an empty one ends the transfer.
  out->type = None;
  out->format = 8;
  out->bytes.clear();
  for (;;) {
    if (!WaitForEvent(display, &event, new_value, deadline)) return SelectionStatus::kTimedOut;
    const uint32_t arrived = GetTickCount();
    SelectionData chunk;
    if (!ReadWholeProperty(display, requestor, property, true, max_bytes, &chunk)) {
      if (PropertyType(display, requestor, property) == None) continue;  // a notice from before the deletion
      XDeleteProperty(display, requestor, property);
      return SelectionStatus::kTooLarge;
    }
    if (chunk.bytes.empty()) {
      if (out->type == None) out->type = chunk.type;
      return SelectionStatus::kOk;
    }
    if (out->bytes.size() + chunk.bytes.size() > max_bytes) {
      XDeleteProperty(display, requestor, property);
      return SelectionStatus::kTooLarge;
    }
    out->type = chunk.type;
    out->format = chunk.format;
    out->bytes += chunk.bytes;
    // The time-out waits for the owner: reading an increment here does not count, and a transfer that
    // keeps coming is not cut off, as each increment buys the time it would take at the slowest rate
    // still counted as progress; a trickle still ends near the time-out.
    deadline += (GetTickCount() - arrived) + static_cast<uint32_t>(chunk.bytes.size() / kProgressBytesPerMs);
  }
}

Time GetServerTime(Display* display, ::Window window) {
  // An empty append changes nothing but makes the server stamp a notice with its time.
  const Atom stamp = XInternAtom(display, "_QEL_TIME_STAMP", False);
  XChangeProperty(display, window, stamp, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent event;
  auto is_stamp = [&](const XEvent& e) {
    return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == stamp;
  };
  if (!WaitForEvent(display, &event, is_stamp, GetTickCount() + 1000)) return CurrentTime;
  return event.xproperty.time;
}

std::string Latin1ToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace qel::platform::x11
