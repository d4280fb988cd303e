#pragma once
// How the Vulkan back end reports failing calls, and the few driver calls that tests can make fail. The
// back end calls vkCreateBuffer, vkCreateImage, vkAllocateMemory, vkQueueSubmit, vkWaitForFences,
// vkAcquireNextImageKHR, vkQueuePresentKHR and vkQueueWaitIdle only through the wrappers below; a test hook
// sees each of those calls and may answer in place of the driver.
#include <vulkan/vulkan.h>

#include <cstdint>
#include <functional>
#include <string>

namespace qel {

// The name of a result: "SUBOPTIMAL_KHR", "ERROR_OUT_OF_DATE_KHR" ...; "UNKNOWN_ERROR" for any value the
// table does not list, VK_SUCCESS included.
const char* GetVkResultName(VkResult result);

// The fatal line: the text, " ErrorCode: ", the result in decimal and a newline, to the standard error
// stream. The process goes on; the caller fails the operation.
void ReportVkFailure(const char* text, VkResult result);
// The same with the fatal text "vkCreateImageView " followed by a number.
void ReportVkFailure(const char* text, int32_t number, VkResult result);
// The fatal line of a shader file the back end cannot use: "Failed to load shader file PATH: REASON.", to
// the standard error stream.
void ReportShaderFileFailure(const std::string& path, const std::string& reason);
// The reported-and-continued line: "Fatal : VkResult is \"NAME\" in FILE at line N", to the standard
// output stream.
void ReportVkResult(VkResult result, const char* file, int line);

enum class VulkanCall {
  kCreateBuffer,
  kCreateImage,
  kAllocateMemory,
  kQueueSubmit,
  kWaitForFences,
  kAcquireNextImage,
  kQueuePresent,
  kQueueWaitIdle,
};

// What a hooked call was given, for a test to look at.
struct VulkanCallInfo {
  uint32_t submit_count = 0;       // vkQueueSubmit: the batches
  VkFence fence = VK_NULL_HANDLE;  // vkQueueSubmit, vkWaitForFences (the first fence)
  uint64_t size = 0;               // vkCreateBuffer, vkAllocateMemory; vkWaitForFences: the time-out
};

// The hook's answer. Without the driver, result is what the call answers. With it, result replaces
// the driver's VK_SUCCESS (a status such as VK_SUBOPTIMAL_KHR) and any other answer of the driver stands.
struct VulkanHookAnswer {
  bool call_driver = true;
  VkResult result = VK_SUCCESS;
};

using VulkanCallHook = std::function<VulkanHookAnswer(VulkanCall call, const VulkanCallInfo& info)>;
// Installs the hook (an empty one removes it). For tests: set it while no device works on another thread.
void SetVulkanCallHook(VulkanCallHook hook);

VkResult CallCreateBuffer(VkDevice device, const VkBufferCreateInfo* info, VkBuffer* buffer);
VkResult CallCreateImage(VkDevice device, const VkImageCreateInfo* info, VkImage* image);
VkResult CallAllocateMemory(VkDevice device, const VkMemoryAllocateInfo* info, VkDeviceMemory* memory);
VkResult CallQueueSubmit(VkQueue queue, uint32_t count, const VkSubmitInfo* submits, VkFence fence);
VkResult CallWaitForFences(VkDevice device, uint32_t count, const VkFence* fences, uint64_t timeout);
VkResult CallAcquireNextImage(VkDevice device, VkSwapchainKHR swapchain, VkSemaphore semaphore, uint32_t* index);
VkResult CallQueuePresent(VkQueue queue, const VkPresentInfoKHR* info);
VkResult CallQueueWaitIdle(VkQueue queue);

}  // namespace qel
