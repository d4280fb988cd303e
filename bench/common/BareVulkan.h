/*
 * Sets up a minimal Vulkan device and drives it with one command buffer and one fence, so one
 * submission is in flight at a time. The window class holds a device object of its own and borrows
 * its queue, command buffer and fence for each frame. Both the copy and the frame follow the same
 * path: record, submit with the fence, block on it, then reset it so that the next submission
 * finds it unsignaled. Constructors return early on a failed step instead of throwing, so callers
 * check ok() before using an object. Calls on one object must not overlap, since they would share
 * the command buffer and the fence.
 */
#pragma once
// Bare Vulkan, without any of our libraries: an instance and device on the first physical device with
// one graphics queue, buffers of a memory property, a copy waited for with a fence, and a window's
// clear-and-present loop on its own X window. The baselines of the Vulkan device benchmarks.
#include <X11/Xlib.h>
#include <vulkan/vulkan.h>
// Named on its own: vulkan.h may have been included before without the Xlib platform.
#include <vulkan/vulkan_xlib.h>

#include <cstdint>
#include <vector>

namespace qel::bench {

// Owns the instance, the device and what is created from it, including the buffers handed out by
// Buffer(). The accessors return borrowed handles that are valid only while this object lives.
class BareVulkan {
 public:
  // surface: with the window extensions (instance and swap chain).
  explicit BareVulkan(bool surface) {
    VkApplicationInfo application{};
    application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    application.apiVersion = VK_API_VERSION_1_2;
    const char* instance_extensions[] = {VK_KHR_SURFACE_EXTENSION_NAME, VK_KHR_XLIB_SURFACE_EXTENSION_NAME};
    VkInstanceCreateInfo instance_info{};
    instance_info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    instance_info.pApplicationInfo = &application;
    // With a count of 0 the name array is ignored, so it can be set in either case. The device
    // extensions below work the same way.
    instance_info.enabledExtensionCount = surface ? 2 : 0;
    instance_info.ppEnabledExtensionNames = instance_extensions;
    if (vkCreateInstance(&instance_info, nullptr, &instance_) != VK_SUCCESS) return;
    uint32_t count = 1;
    // The capacity of 1 makes the driver write just the first device. On a machine with two, the
    // call returns VK_INCOMPLETE, which is a positive code and no failure, so only negative
    // results are rejected.
    if (vkEnumeratePhysicalDevices(instance_, &count, &physical_) < 0 || count == 0) return;
    uint32_t families = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical_, &families, nullptr);
    std::vector<VkQueueFamilyProperties> properties(families);
    vkGetPhysicalDeviceQueueFamilyProperties(physical_, &families, properties.data());
    for (uint32_t i = 0; i < families; ++i) {
      // The first match wins: with a compute-only family 0 and graphics in families 1 and 2,
      // family_ becomes 1. The queue and the command pool must both use this index.
      if (properties[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
        family_ = i;
        break;
      }
    }
    // Priorities weigh queues against each other, so with a single queue the value makes no
    // difference.
    const float priority = 0.0f;
    VkDeviceQueueCreateInfo queue_info{};
    queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue_info.queueFamilyIndex = family_;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;
    const char* device_extensions[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    VkDeviceCreateInfo device_info{};
    device_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    device_info.queueCreateInfoCount = 1;
    device_info.pQueueCreateInfos = &queue_info;
    device_info.enabledExtensionCount = surface ? 1 : 0;
    device_info.ppEnabledExtensionNames = device_extensions;
    if (vkCreateDevice(physical_, &device_info, nullptr, &device_) != VK_SUCCESS) return;
    vkGetDeviceQueue(device_, family_, 0, &queue_);
    VkCommandPoolCreateInfo pool_info{};
    pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Lets vkBeginCommandBuffer reset the one command buffer implicitly. Without this flag it
    // could not be recorded a second time unless the whole pool was reset.
    pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool_info.queueFamilyIndex = family_;
    vkCreateCommandPool(device_, &pool_info, nullptr, &pool_);
    VkCommandBufferAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocate.commandPool = pool_;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    vkAllocateCommandBuffers(device_, &allocate, &command_buffer_);
    // Created unsignaled, as vkQueueSubmit requires of its fence. It is the last object made,
    // which ok() relies on.
    VkFenceCreateInfo fence_info{};
    fence_info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    vkCreateFence(device_, &fence_info, nullptr, &fence_);
  }
  // Waits for the device to go idle first, because buffers and the pool must not be destroyed
  // while the GPU may use them. Destroying the pool also frees the command buffer. The device goes
  // before the instance it came from, and the two checks cover a constructor that returned early.
  ~BareVulkan() {
    if (device_) {
      vkDeviceWaitIdle(device_);
      for (auto& [buffer, memory] : buffers_) {
        vkDestroyBuffer(device_, buffer, nullptr);
        vkFreeMemory(device_, memory, nullptr);
      }
      vkDestroyFence(device_, fence_, nullptr);
      vkDestroyCommandPool(device_, pool_, nullptr);
      vkDestroyDevice(device_, nullptr);
    }
    if (instance_) vkDestroyInstance(instance_, nullptr);
  }
  BareVulkan(const BareVulkan&) = delete;
  BareVulkan& operator=(const BareVulkan&) = delete;

  // The fence is created last, so each early return in the constructor leaves it null.
  bool ok() const { return fence_ != VK_NULL_HANDLE; }
  VkInstance instance() const { return instance_; }
  VkPhysicalDevice physical() const { return physical_; }
  VkDevice device() const { return device_; }
  VkQueue queue() const { return queue_; }
  uint32_t family() const { return family_; }
  // This is the same command buffer that CopyAndWait records into. A caller using it directly has
  // to wait for its own submission, and reset the fence if it used it, before calling CopyAndWait.
  VkCommandBuffer command_buffer() const { return command_buffer_; }
  VkFence fence() const { return fence_; }

  // A buffer with memory of the first type that has the properties, bound; kept until the end.
  VkBuffer Buffer(VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags properties,
                  VkDeviceMemory* memory_out = nullptr) {
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    VkBuffer buffer = VK_NULL_HANDLE;
    if (vkCreateBuffer(device_, &info, nullptr, &buffer) != VK_SUCCESS) return VK_NULL_HANDLE;
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(device_, buffer, &requirements);
    VkPhysicalDeviceMemoryProperties memory_properties;
    vkGetPhysicalDeviceMemoryProperties(physical_, &memory_properties);
    VkMemoryAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    // The required size can exceed the requested one because of alignment and padding, so the
    // allocation uses the driver's figure.
    allocate.allocationSize = requirements.size;
    for (uint32_t i = 0; i < memory_properties.memoryTypeCount; ++i) {
      // Bit i of memoryTypeBits says whether the buffer may live in type i. With bits 0b0110,
      // types 1 and 2 are candidates; if type 1 lacks one of the requested properties, type 2 is
      // taken. A type with extra properties also matches, since only the requested bits are
      // compared.
      if ((requirements.memoryTypeBits & (1u << i)) &&
          (memory_properties.memoryTypes[i].propertyFlags & properties) == properties) {
        allocate.memoryTypeIndex = i;
        break;
      }
    }
    VkDeviceMemory memory = VK_NULL_HANDLE;
    vkAllocateMemory(device_, &allocate, nullptr, &memory);
    vkBindBufferMemory(device_, buffer, memory, 0);
    // The destructor frees both handles, so a caller that takes memory_out may map the memory but
    // must not free it.
    buffers_.push_back({buffer, memory});
    if (memory_out) *memory_out = memory;
    return buffer;
  }

  // One recorded copy, submitted with the fence and waited for.
  void CopyAndWait(VkBuffer source, VkBuffer destination, VkDeviceSize size) {
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(command_buffer_, &begin);
    const VkBufferCopy region{0, 0, size};
    vkCmdCopyBuffer(command_buffer_, source, destination, 1, &region);
    vkEndCommandBuffer(command_buffer_);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &command_buffer_;
    // The submission signals the fence once the copy has finished, so the time spent here includes
    // submission, execution and the wake-up of the waiting thread.
    vkQueueSubmit(queue_, 1, &submit, fence_);
    vkWaitForFences(device_, 1, &fence_, VK_TRUE, UINT64_MAX);
    vkResetFences(device_, 1, &fence_);
  }

 private:
  VkInstance instance_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  VkDevice device_ = VK_NULL_HANDLE;
  uint32_t family_ = 0;
  VkQueue queue_ = VK_NULL_HANDLE;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkCommandBuffer command_buffer_ = VK_NULL_HANDLE;
  VkFence fence_ = VK_NULL_HANDLE;
  std::vector<std::pair<VkBuffer, VkDeviceMemory>> buffers_;
};

// A shown X window with a swap chain (B8G8R8A8_UNORM, immediate presentation) and the textbook frame:
// acquire, clear the image, present, wait for the frame's fence.
class BareVulkanWindow {
 public:
  // The device is built before the X connection is opened. Each failed step returns with the later
  // handles still null, which the destructor checks one by one.
  BareVulkanWindow(int width, int height) : vulkan_(true) {
    display_ = XOpenDisplay(nullptr);
    if (!display_ || !vulkan_.ok()) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, width, height, 0, 0, 0);
    XMapWindow(display_, window_);
    // Sends the create and map requests and waits until the X server has processed them, so the
    // window exists there before a Vulkan surface refers to it.
    XSync(display_, False);
    VkXlibSurfaceCreateInfoKHR surface_info{};
    surface_info.sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR;
    surface_info.dpy = display_;
    surface_info.window = window_;
    if (vkCreateXlibSurfaceKHR(vulkan_.instance(), &surface_info, nullptr, &surface_) != VK_SUCCESS) return;
    VkBool32 supported = VK_FALSE;
    vkGetPhysicalDeviceSurfaceSupportKHR(vulkan_.physical(), vulkan_.family(), surface_, &supported);
    VkSurfaceCapabilitiesKHR capabilities;
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(vulkan_.physical(), surface_, &capabilities);
    VkSwapchainCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = surface_;
    info.minImageCount = capabilities.minImageCount;
    info.imageFormat = VK_FORMAT_B8G8R8A8_UNORM;
    info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    // The images take the size the surface reports for the window at this moment. The swap chain
    // is not rebuilt later, so it does not follow a resize.
    info.imageExtent = capabilities.currentExtent;
    info.imageArrayLayers = 1;
    // Transfer destination usage is what permits vkCmdClearColorImage on these images; Frame()
    // uses no render pass.
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    // Immediate mode does not wait for the vertical blank, so frames are not held to the display's
    // refresh rate.
    info.presentMode = VK_PRESENT_MODE_IMMEDIATE_KHR;
    info.clipped = VK_TRUE;
    if (vkCreateSwapchainKHR(vulkan_.device(), &info, nullptr, &swapchain_) != VK_SUCCESS) return;
    uint32_t count = 0;
    // Asks for the count first, as the driver may create more images than the minimum: a request
    // for 2 can yield 3. The images belong to the swap chain and are not destroyed separately.
    vkGetSwapchainImagesKHR(vulkan_.device(), swapchain_, &count, nullptr);
    images_.resize(count);
    vkGetSwapchainImagesKHR(vulkan_.device(), swapchain_, &count, images_.data());
    VkSemaphoreCreateInfo semaphore{};
    semaphore.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    vkCreateSemaphore(vulkan_.device(), &semaphore, nullptr, &acquired_);
    vkCreateSemaphore(vulkan_.device(), &semaphore, nullptr, &rendered_);
  }
  // Tears down in reverse order of dependency: the swap chain before its surface, the surface
  // before its window, the window before the connection. The device and instance are still alive
  // here, because vulkan_ is destroyed only after this body has run.
  ~BareVulkanWindow() {
    if (vulkan_.device()) vkDeviceWaitIdle(vulkan_.device());
    if (acquired_) vkDestroySemaphore(vulkan_.device(), acquired_, nullptr);
    if (rendered_) vkDestroySemaphore(vulkan_.device(), rendered_, nullptr);
    if (swapchain_) vkDestroySwapchainKHR(vulkan_.device(), swapchain_, nullptr);
    if (surface_) vkDestroySurfaceKHR(vulkan_.instance(), surface_, nullptr);
    if (window_) XDestroyWindow(display_, window_);
    if (display_) XCloseDisplay(display_);
  }
  BareVulkanWindow(const BareVulkanWindow&) = delete;
  BareVulkanWindow& operator=(const BareVulkanWindow&) = delete;

  // rendered_ is the last object the constructor creates, so it stays null after an early return.
  bool ok() const { return rendered_ != VK_NULL_HANDLE; }

  // Needs ok(). Returns only after the GPU has finished the clear, so frames never overlap and the
  // command buffer can be recorded again by the next call.
  void Frame(float red, float green, float blue) {
    uint32_t index = 0;
    // The index may be returned before the image is ready to be written. acquired_ signals that
    // moment, and the submission below waits for it on the GPU.
    vkAcquireNextImageKHR(vulkan_.device(), swapchain_, UINT64_MAX, acquired_, VK_NULL_HANDLE, &index);
    VkCommandBuffer command_buffer = vulkan_.command_buffer();
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(command_buffer, &begin);
    // The old layout UNDEFINED discards the previous contents, which is fine because the clear
    // overwrites the whole image. The source stage is transfer to match the stage at which the
    // submission waits for acquired_; with an earlier stage the layout change could run before the
    // image was acquired.
    Barrier(command_buffer, images_[index], VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
            VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    const VkClearColorValue colour{{red, green, blue, 1.0f}};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(command_buffer, images_[index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &colour, 1, &range);
    // Presentation requires this layout. No target access is named, because the rendered_
    // semaphore makes the writes visible to the presentation engine.
    Barrier(command_buffer, images_[index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
            VK_ACCESS_TRANSFER_WRITE_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
    vkEndCommandBuffer(command_buffer);
    const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &acquired_;
    submit.pWaitDstStageMask = &stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &command_buffer;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &rendered_;
    VkFence fence = vulkan_.fence();
    vkQueueSubmit(vulkan_.queue(), 1, &submit, fence);
    VkPresentInfoKHR present{};
    present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    present.waitSemaphoreCount = 1;
    present.pWaitSemaphores = &rendered_;
    present.swapchainCount = 1;
    present.pSwapchains = &swapchain_;
    present.pImageIndices = &index;
    // Queued before the CPU waits on the fence; rendered_ keeps the image from being shown until
    // the clear is done.
    vkQueuePresentKHR(vulkan_.queue(), &present);
    vkWaitForFences(vulkan_.device(), 1, &fence, VK_TRUE, UINT64_MAX);
    vkResetFences(vulkan_.device(), 1, &fence);
  }

 private:
  static void Barrier(VkCommandBuffer command_buffer, VkImage image, VkImageLayout from, VkImageLayout to,
                      VkAccessFlags source_access, VkAccessFlags target_access, VkPipelineStageFlags source_stage,
                      VkPipelineStageFlags target_stage) {
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = source_access;
    barrier.dstAccessMask = target_access;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    // Both families are ignored because the image stays with one queue family and only its layout
    // changes.
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(command_buffer, source_stage, target_stage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
  }

  BareVulkan vulkan_;
  Display* display_ = nullptr;
  ::Window window_ = 0;
  VkSurfaceKHR surface_ = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
  std::vector<VkImage> images_;
  VkSemaphore acquired_ = VK_NULL_HANDLE;
  VkSemaphore rendered_ = VK_NULL_HANDLE;
};

}  // namespace qel::bench
