/*
 * Shows frames held in process memory in an X11 window. Create checks the window's owner and pixel
 * format, then Make builds an XImage over shared memory, or over heap memory if sharing fails. The
 * caller fills the pixels, directly or through PutRows, and Show sends them by the matching put
 * call and waits for the server, so one buffer serves every frame. The object keeps a bare
 * connection pointer, so that connection must outlive it. A separate process-wide flag feeds
 * PresentsFromMemory.
 */
#include "QelPlatform/Vulkan/WindowPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "QelPlatform/Internal/PlatformLog.h"
#include "QelPlatform/Internal/X11Thread.h"
#include "QelPlatform/Thread.h"

namespace qel::platform {
namespace {

std::atomic<bool> g_memory_presentation_allowed{true};

class XWindowPixels : public WindowPixels {
 public:
  XWindowPixels(HWND hwnd, Display* display, ::Window xid) : hwnd_(hwnd), display_(display), xid_(xid) {}

  // Also cleans up after a Make that failed halfway: the members start null, so each step is
  // skipped for what was never made. The server lets go of the segment before this process unmaps
  // it.
  ~XWindowPixels() override {
    if (shared_) {
      XShmDetach(display_, &segment_);
      XSync(display_, False);
    }
    if (image_) {
      // The shared segment is not the image's to free.
      if (shared_) image_->data = nullptr;
      XDestroyImage(image_);
    }
    if (segment_.shmaddr && segment_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(segment_.shmaddr);
    if (gc_) XFreeGC(display_, gc_);
  }

  bool Make(Visual* visual, int depth, int32_t width, int32_t height) {
    gc_ = XCreateGC(display_, xid_, 0, nullptr);
    if (!gc_) return false;
    int major = 0, minor = 0;
    Bool pixmaps = False;
    if (XShmQueryVersion(display_, &major, &minor, &pixmaps)) MakeShared(visual, depth, width, height);
    if (!image_) {
      // The data pointer starts null because the row length is known only once Xlib has computed
      // it (the final 0 asks for that). The buffer must come from the malloc family, since
      // XDestroyImage frees it.
      image_ = XCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                            static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
      if (!image_) return false;
      image_->data = static_cast<char*>(std::calloc(static_cast<size_t>(image_->bytes_per_line), height));
      if (!image_->data) return false;
    }
    // Depth 24 does not settle the storage size, so the image itself is asked: PutRows writes four
    // bytes a pixel with blue first. On false, Create drops the object and the destructor releases
    // everything.
    return image_->bits_per_pixel == 32 && image_->byte_order == LSBFirst;
  }

  uint8_t* Pixels() override { return reinterpret_cast<uint8_t*>(image_->data); }
  size_t Stride() const override { return static_cast<size_t>(image_->bytes_per_line); }
  int32_t Width() const override { return image_->width; }
  int32_t Height() const override { return image_->height; }
  bool SharesMemory() const override { return shared_; }

  bool Show() override {
    // Asks only whether the window still exists; the drawing below uses the stored id.
    if (!x11::Acquire(hwnd_)) return false;
    if (shared_) {
      XShmPutImage(display_, xid_, gc_, image_, 0, 0, 0, 0, static_cast<unsigned>(image_->width),
                   static_cast<unsigned>(image_->height), False);
    } else {
      XPutImage(display_, xid_, gc_, image_, 0, 0, 0, 0, static_cast<unsigned>(image_->width),
                static_cast<unsigned>(image_->height));
    }
    // The server has copied the pixels once it answers.
    XSync(display_, False);
    return true;
  }

 private:
  // Sets image_ and shared_ only when every step has worked; after a failure image_ stays null,
  // which sends Make to the heap image.
  void MakeShared(Visual* visual, int depth, int32_t width, int32_t height) {
    // Xlib keeps the address of segment_ inside the image, so this object must not move while the
    // image lives.
    XImage* image = XShmCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &segment_,
                                    static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!image) return;
    segment_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
    if (segment_.shmid < 0) {
      XDestroyImage(image);
      return;
    }
    segment_.shmaddr = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
    segment_.readOnly = False;
    bool attached = false;
    if (segment_.shmaddr != reinterpret_cast<char*>(-1)) {
      // A server on another machine refuses the segment: the pixels then go through the connection.
      x11::ErrorTrap trap(display_);
      attached = XShmAttach(display_, &segment_) && !trap.Caught();
    }
    // Removed once both sides hold it: it goes with the process however that ends.
    shmctl(segment_.shmid, IPC_RMID, nullptr);
    if (!attached) {
      if (segment_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(segment_.shmaddr);
      // Cleared so that the destructor does not detach the same mapping a second time.
      segment_.shmaddr = nullptr;
      image->data = nullptr;
      XDestroyImage(image);
      return;
    }
    image->data = segment_.shmaddr;
    image_ = image;
    shared_ = true;
  }

  HWND hwnd_;
  Display* display_;
  ::Window xid_;
  GC gc_ = nullptr;
  XImage* image_ = nullptr;
  XShmSegmentInfo segment_{};
  bool shared_ = false;
};

}  // namespace

void WindowPixels::PutRows(const uint8_t* rows, bool rgba) {
  const size_t width = static_cast<size_t>(Width());
  uint8_t* pixels = Pixels();
  // Goes row by row because the source is packed while the image's rows may be padded to a longer
  // stride.
  for (int32_t y = 0; y < Height(); ++y) {
    const uint8_t* from = rows + static_cast<size_t>(y) * width * 4;
    uint8_t* to = pixels + static_cast<size_t>(y) * Stride();
    if (!rgba) {
      std::memcpy(to, from, width * 4);
      continue;
    }
    for (size_t x = 0; x < width; ++x) {
      uint32_t word;
      std::memcpy(&word, from + x * 4, 4);
      // Swaps the outer bytes and drops alpha. On a little-endian machine the bytes 11 22 33 44
      // (hex) load as 0x44332211, become 0x00112233 and are stored as 33 22 11 00.
      const uint32_t bgrx = ((word & 0xFF) << 16) | (word & 0xFF00) | ((word >> 16) & 0xFF);
      std::memcpy(to + x * 4, &bgrx, 4);
    }
  }
}

bool PresentsFromMemory(VkPhysicalDeviceType device_type) {
  return g_memory_presentation_allowed && device_type == VK_PHYSICAL_DEVICE_TYPE_CPU;
}

void SetAllowedWindowPresentation(WindowPresentation presentation) {
  g_memory_presentation_allowed = presentation == WindowPresentation::kFromMemory;
}

std::unique_ptr<WindowPixels> WindowPixels::Create(HWND hwnd, int32_t width, int32_t height) {
  std::shared_ptr<WindowObject> window = x11::Acquire(hwnd);
  Display* display = x11::Current().ConnectionIfOpen();
  if (!window || window->thread_id != GetCurrentThreadId() || !display) {
    LogPlatformError("[WindowPixels::Create] Not a window of the calling thread.");
    return nullptr;
  }
  if (width <= 0 || height <= 0) return nullptr;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window->xid, &attributes) || !attributes.visual) {
    LogPlatformError("[WindowPixels::Create] The window's attributes cannot be read.");
    return nullptr;
  }
  const Visual* visual = attributes.visual;
  // These masks put blue in the lowest byte, then green, then red, which is the order PutRows
  // produces. A window of another depth, such as 32, is turned away here.
  if (attributes.depth != 24 || visual->red_mask != 0xFF0000 ||
      visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF) {
    LogPlatformError("[WindowPixels::Create] The window's visual does not keep 8-bit red, green and blue words.");
    return nullptr;
  }
  auto pixels = std::make_unique<XWindowPixels>(hwnd, display, window->xid);
  if (!pixels->Make(attributes.visual, attributes.depth, width, height)) {
    LogPlatformError("[WindowPixels::Create] No image of the window's format could be made.");
    return nullptr;
  }
  return pixels;
}

}  // namespace qel::platform
