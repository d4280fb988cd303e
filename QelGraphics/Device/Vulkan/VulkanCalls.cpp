/*
 * Prints the back end's failure lines and passes eight driver calls through one process-wide hook.
 * A Call function packs what it was given into a VulkanCallInfo and wraps the real driver call in
 * a lambda; Hooked asks the hook first and runs the lambda only when the answer allows it. With no
 * hook installed, the default answer lets the driver's result through unchanged. The hook is
 * shared by all threads without a lock, so it may change only while no other thread makes one of
 * these calls.
 */
#include "QelGraphics/Device/Vulkan/VulkanCalls.h"

#include <cstdio>
#include <utility>

namespace qel {
namespace {

// Returned by reference so that SetVulkanCallHook can replace the one stored function. A
// function-local static is built on first use, so a call made during static initialisation still
// finds it.
VulkanCallHook& Hook() {
  static VulkanCallHook hook;
  return hook;
}

VulkanHookAnswer Ask(VulkanCall call, const VulkanCallInfo& info) {
  const VulkanCallHook& hook = Hook();
  // Calling an empty std::function throws, so the missing hook is answered here with the defaults:
  // call the driver, VK_SUCCESS.
  return hook ? hook(call, info) : VulkanHookAnswer{};
}

// Runs the driver's call unless the hook answers in its place.
template <class Driver>
VkResult Hooked(VulkanCall call, const VulkanCallInfo& info, Driver driver) {
  const VulkanHookAnswer answer = Ask(call, info);
  // The driver is skipped, so output arguments keep what the wrapper put there: a null handle for
  // the three create and allocate calls.
  if (!answer.call_driver) return answer.result;
  const VkResult result = driver();
  // If the driver succeeds and the hook answered VK_SUBOPTIMAL_KHR, the caller gets
  // VK_SUBOPTIMAL_KHR; if the driver answers VK_TIMEOUT or an error, that is returned whatever the
  // hook said.
  return result == VK_SUCCESS ? answer.result : result;
}

}  // namespace

const char* GetVkResultName(VkResult result) {
  // The cases are plain numbers, so the table does not depend on which enumerators the Vulkan
  // headers define.
  switch (static_cast<int64_t>(result)) {
    case 1:
      return "NOT_READY";
    case 2:
      return "TIMEOUT";
    case 3:
      return "EVENT_SET";
    case 4:
      return "EVENT_RESET";
    case 5:
      return "INCOMPLETE";
    case 1000001003:
      return "SUBOPTIMAL_KHR";
    case -1:
      return "ERROR_OUT_OF_HOST_MEMORY";
    case -2:
      return "ERROR_OUT_OF_DEVICE_MEMORY";
    case -3:
      return "ERROR_INITIALIZATION_FAILED";
    case -4:
      return "ERROR_DEVICE_LOST";
    case -5:
      return "ERROR_MEMORY_MAP_FAILED";
    case -6:
      return "ERROR_LAYER_NOT_PRESENT";
    case -7:
      return "ERROR_EXTENSION_NOT_PRESENT";
    case -8:
      return "ERROR_FEATURE_NOT_PRESENT";
    case -9:
      return "ERROR_INCOMPATIBLE_DRIVER";
    case -10:
      return "ERROR_TOO_MANY_OBJECTS";
    case -11:
      return "ERROR_FORMAT_NOT_SUPPORTED";
    case -1000000000:
      return "ERROR_SURFACE_LOST_KHR";
    case -1000000001:
      return "ERROR_NATIVE_WINDOW_IN_USE_KHR";
    case -1000001004:
      return "ERROR_OUT_OF_DATE_KHR";
    case -1000003001:
      return "ERROR_INCOMPATIBLE_DISPLAY_KHR";
    case -1000011001:
      return "ERROR_VALIDATION_FAILED_EXT";
    case -1000012000:
      return "ERROR_INVALID_SHADER_NV";
    default:
      return "UNKNOWN_ERROR";
  }
}

void ReportVkFailure(const char* text, VkResult result) {
  std::fprintf(stderr, "%s ErrorCode: %d\n", text, static_cast<int>(result));
}

void ReportVkFailure(const char* text, int32_t number, VkResult result) {
  std::fprintf(stderr, "%s%d ErrorCode: %d\n", text, number, static_cast<int>(result));
}

void ReportShaderFileFailure(const std::string& path, const std::string& reason) {
  std::fprintf(stderr, "Failed to load shader file %s: %s.\n", path.c_str(), reason.c_str());
}

void ReportVkResult(VkResult result, const char* file, int line) {
  std::printf("Fatal : VkResult is \"%s\" in %s at line %d\n", GetVkResultName(result), file, line);
  // Standard output may be buffered; flushing gets the line out even if the process ends abruptly
  // soon after.
  std::fflush(stdout);
}

void SetVulkanCallHook(VulkanCallHook hook) { Hook() = std::move(hook); }

VkResult CallCreateBuffer(VkDevice device, const VkBufferCreateInfo* info, VkBuffer* buffer) {
  *buffer = VK_NULL_HANDLE;
  // info is read before the driver sees it, so it must not be null even when a hook answers.
  return Hooked(VulkanCall::kCreateBuffer, {0, VK_NULL_HANDLE, info->size},
                [&] { return vkCreateBuffer(device, info, nullptr, buffer); });
}

VkResult CallCreateImage(VkDevice device, const VkImageCreateInfo* info, VkImage* image) {
  *image = VK_NULL_HANDLE;
  return Hooked(VulkanCall::kCreateImage, {}, [&] { return vkCreateImage(device, info, nullptr, image); });
}

VkResult CallAllocateMemory(VkDevice device, const VkMemoryAllocateInfo* info, VkDeviceMemory* memory) {
  *memory = VK_NULL_HANDLE;
  return Hooked(VulkanCall::kAllocateMemory, {0, VK_NULL_HANDLE, info->allocationSize},
                [&] { return vkAllocateMemory(device, info, nullptr, memory); });
}

VkResult CallQueueSubmit(VkQueue queue, uint32_t count, const VkSubmitInfo* submits, VkFence fence) {
  return Hooked(VulkanCall::kQueueSubmit, {count, fence, 0},
                [&] { return vkQueueSubmit(queue, count, submits, fence); });
}

VkResult CallWaitForFences(VkDevice device, uint32_t count, const VkFence* fences, uint64_t timeout) {
  // The first fence is read only when there is one; with a count of 0 the fences pointer is not
  // touched. The driver call waits for all the fences, not for the first to signal.
  return Hooked(VulkanCall::kWaitForFences, {count, count > 0 ? fences[0] : VK_NULL_HANDLE, timeout},
                [&] { return vkWaitForFences(device, count, fences, VK_TRUE, timeout); });
}

VkResult CallAcquireNextImage(VkDevice device, VkSwapchainKHR swapchain, VkSemaphore semaphore, uint32_t* index) {
  // Waits without a time limit and signals the semaphore only, no fence. When the hook answers
  // instead, index is not written.
  return Hooked(VulkanCall::kAcquireNextImage, {},
                [&] { return vkAcquireNextImageKHR(device, swapchain, UINT64_MAX, semaphore, VK_NULL_HANDLE, index); });
}

VkResult CallQueuePresent(VkQueue queue, const VkPresentInfoKHR* info) {
  return Hooked(VulkanCall::kQueuePresent, {}, [&] { return vkQueuePresentKHR(queue, info); });
}

VkResult CallQueueWaitIdle(VkQueue queue) {
  return Hooked(VulkanCall::kQueueWaitIdle, {}, [&] { return vkQueueWaitIdle(queue); });
}

}  // namespace qel
