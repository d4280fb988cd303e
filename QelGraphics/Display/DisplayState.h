#pragma once
// Private to the display: process-wide state shared by all displays.
#include <atomic>
#include <cstdint>

#include "QelPlatform/WindowTypes.h"

namespace qel::display_state {

// The popup-kind window shown last, or null.
extern std::atomic<platform::HWND> active_popup;
// The last reported mouse position of any window, x in the high and y in the low 32 bits.
extern std::atomic<uint64_t> last_mouse_position;

}  // namespace qel::display_state
