#pragma once
// A window's picture put from the process's memory, for a device that draws on the processor: the
// caller writes rows of 32-bit pixels (bytes blue, green, red, unused) and Show copies them into the
// window, through memory shared with the X server when it offers that, else through the connection.
// A software driver's own presentation sends every frame through the connection and waits on the server
// several times a frame; this is one copy and one round trip.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <vulkan/vulkan_core.h>

#include "QelPlatform/WindowTypes.h"

namespace qel::platform {

// How frames reach a window: through the driver's swap chain, or copied from the device into memory and
// put through WindowPixels.
enum class WindowPresentation { kSwapChain, kFromMemory };

// The rule every device shares: frames go from memory on a device that draws on the processor (its
// driver's presentation took several times longer than drawing a whole window), unless windows made
// from now on were told to keep the swap chain. The window's pixel format is each caller's own check.
bool PresentsFromMemory(VkPhysicalDeviceType device_type);
// What windows made after the call may use: kFromMemory (the default) where it works, or always kSwapChain.
void SetAllowedWindowPresentation(WindowPresentation presentation);

class WindowPixels {
 public:
  // Null (one line logged) when the window is not the calling thread's, the size is empty, or the
  // window's visual does not keep its pixels as such words.
  static std::unique_ptr<WindowPixels> Create(HWND hwnd, int32_t width, int32_t height);
  virtual ~WindowPixels() = default;

  virtual uint8_t* Pixels() = 0;
  // Bytes from one row to the next, at least 4 × width.
  virtual size_t Stride() const = 0;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual bool SharesMemory() const = 0;
  // Copies Height() rows of Width() packed 32-bit pixels from rows into Pixels(); rgba: bytes red,
  // green, blue, alpha (swapped into the window's order), otherwise already blue, green, red, unused.
  void PutRows(const uint8_t* rows, bool rgba);
  // Puts the pixels at the window's top-left corner and waits until the server has taken them, so
  // that they may be written again at once. False when the window is gone.
  virtual bool Show() = 0;
};

}  // namespace qel::platform
