/*
 * Names the Xlib surface extension and makes a Vulkan surface for a window of the calling thread.
 * The surface is tied to that thread's connection, so a window of another thread is refused before
 * Vulkan is called.
 */
#include "QelPlatform/VulkanSurface.h"

#define VK_USE_PLATFORM_XLIB_KHR
#include <X11/Xlib.h>
#include <vulkan/vulkan_xlib.h>

#include "QelPlatform/Internal/PlatformLog.h"
#include "QelPlatform/Internal/X11Thread.h"
#include "QelPlatform/Thread.h"

namespace qel::platform {

const char* GetVulkanSurfaceExtensionName() { return VK_KHR_XLIB_SURFACE_EXTENSION_NAME; }

VkResult CreateVulkanSurface(VkInstance instance, HWND hwnd, VkSurfaceKHR* surface) {
  *surface = VK_NULL_HANDLE;
  std::shared_ptr<WindowObject> window = x11::Acquire(hwnd);
  Display* display = x11::Current().ConnectionIfOpen();
  if (!window || window->thread_id != GetCurrentThreadId() || !display) {
    LogPlatformError("[CreateVulkanSurface] Not a window of the calling thread.");
    return VK_ERROR_INITIALIZATION_FAILED;
  }
  // An extension function has to be looked up through the instance; null here means that the
  // instance was created without the extension.
  auto create = reinterpret_cast<PFN_vkCreateXlibSurfaceKHR>(vkGetInstanceProcAddr(instance, "vkCreateXlibSurfaceKHR"));
  if (!create) {
    LogPlatformError("Can't get instance function address: vkCreateXlibSurfaceKHR");
    return VK_ERROR_EXTENSION_NOT_PRESENT;
  }
  VkXlibSurfaceCreateInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR;
  info.dpy = display;
  info.window = window->xid;
  return create(instance, &info, nullptr, surface);
}

}  // namespace qel::platform
