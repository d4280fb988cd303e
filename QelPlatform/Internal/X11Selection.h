#pragma once
// Private to the platform layer: reading an X selection (the clipboard, a drag's data) as its requestor,
// with a time-out and a size limit, including transfers the owner sends in increments.
#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qel::platform::x11 {

enum class SelectionStatus {
  kOk,
  kRefused,   // the owner answered without data: it has no such form, or there is no owner
  kTimedOut,  // no answer in time
  kTooLarge,  // more than the caller accepts
};

struct SelectionData {
  Atom type = None;
  int format = 0;     // 8, 16 or 32 as the owner wrote it
  std::string bytes;  // items of format 32 are longs as Xlib returns them
};

// Waits until an event that match accepts is taken from the connection, or until deadline (GetTickCount
// milliseconds); events that do not match stay queued, in order, for whoever reads the connection next.
bool WaitForEvent(Display* display, XEvent* event, const std::function<bool(const XEvent&)>& match,
                  uint32_t deadline_ms);

// Reads a property whole (removing it when remove is set); false when it does not exist or holds more than
// max_bytes.
bool ReadWholeProperty(Display* display, ::Window window, Atom property, bool remove, size_t max_bytes,
                       SelectionData* out);

// Asks the owner of selection for target, to be written into property on requestor, and waits up to
// timeout_ms for the owner to send all of it, plus a millisecond for each KiB that arrives in increments (a
// large transfer that keeps coming at 1 MiB/s or more is not cut off); the time taken to read the increments
// does not count. The requestor must select PropertyChangeMask for increments to arrive.
SelectionStatus ReadSelection(Display* display, ::Window requestor, Atom selection, Atom target, Atom property,
                              Time time, uint32_t timeout_ms, size_t max_bytes, SelectionData* out);

// The server's time now, read from a property change on window (which must select PropertyChangeMask);
// CurrentTime when the server does not answer.
Time GetServerTime(Display* display, ::Window window);

// Latin-1 bytes as UTF-8.
std::string Latin1ToUtf8(const std::string& text);

}  // namespace qel::platform::x11
