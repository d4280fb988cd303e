#pragma once
// Vulkan surfaces of the toolkit's windows, in place of the Win32 surface: the instance extension that
// makes them and the surface of a window, so that no windowing header leaves this layer.
#include <vulkan/vulkan.h>

#include "QelPlatform/WindowTypes.h"

namespace qel::platform {

// The instance extension that CreateVulkanSurface needs besides VK_KHR_surface.
const char* GetVulkanSurfaceExtensionName();

// A surface of a window of the calling thread, on the thread's own X connection (which outlives the
// window). The driver's result; VK_ERROR_INITIALIZATION_FAILED (logged) for a window that is not the
// thread's, VK_ERROR_EXTENSION_NOT_PRESENT (logged) when the instance lacks the extension.
VkResult CreateVulkanSurface(VkInstance instance, HWND hwnd, VkSurfaceKHR* surface);

}  // namespace qel::platform
