// The window side of the Vulkan device: surface, swap chain (or images shown from memory) with their depth
// images, render pass and framebuffers, acquire and present, rebuilds, v-sync and the layouts of the
// window's images.
#include <algorithm>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/Vulkan/CommandBuferManager.h"
#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"
#include "QelGraphics/Device/Vulkan/VulkanBarriers.h"
#include "QelGraphics/Device/Vulkan/VulkanCalls.h"
#include "QelPlatform/VulkanSurface.h"

namespace qel {

// Creates the window's surface, then settles what later builds depend on: the queue that presents,
// the surface format, and whether frames go through a swap chain or are copied out of memory. It
// chooses no size and creates no images; CreateSwapChain does that and can run many times on the
// same surface.
bool GpuDeviceVulkan::CreateSurface() {
  VkResult result = platform::CreateVulkanSurface(instance_, window_, &surface_);
  if (result != VK_SUCCESS) {
    surface_ = VK_NULL_HANDLE;
    ReportVkFailure("vkCreateXlibSurfaceKHR", result);
    return false;
  }
  // Support is a property of the queue family and the surface together, so it can only be asked
  // once the surface exists.
  VkBool32 supported = VK_FALSE;
  result = vkGetPhysicalDeviceSurfaceSupportKHR(physical_device_, graphics_family_, surface_, &supported);
  if (result != VK_SUCCESS) {
    ReportVkFailure("vkGetPhysicalDeviceSurfaceSupportKHR", result);
    return false;
  }
  if (!supported) {
    LogPrintf(0, "[GpuDeviceVulkan::CreateSurface] The graphics queue cannot present to the window.");
    return false;
  }
  // Presenting uses queue 0 of the graphics family. Drawing and presenting therefore share one
  // family, which is why the swap images can be exclusive and need no ownership transfer between
  // families.
  vkGetDeviceQueue(device_, graphics_family_, 0, &present_queue_);

  uint32_t count = 0;
  result = vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device_, surface_, &count, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(count);
  if (result == VK_SUCCESS && count > 0) {
    result = vkGetPhysicalDeviceSurfaceFormatsKHR(physical_device_, surface_, &count, formats.data());
  }
  // VK_INCOMPLETE means that the list grew between the two calls. The entries that were filled in
  // are still valid, so it does not count as a failure.
  if (result != VK_SUCCESS && result != VK_INCOMPLETE) {
    ReportVkFailure("vkGetPhysicalDeviceSurfaceFormatsKHR", result);
    return false;
  }
  if (formats.empty()) {
    LogPrintf(0, "[GpuDeviceVulkan::CreateSurface] The window's surface offers no format.");
    return false;
  }
  // A single entry of VK_FORMAT_UNDEFINED is the surface's way of saying that it has no
  // preference, so the preferred format is taken with the colour space listed beside it.
  if (formats.size() == 1 && formats[0].format == VK_FORMAT_UNDEFINED) {
    surface_format_ = {kPreferredSurfaceFormat, formats[0].colorSpace};
    return true;
  }
  // UNORM wherever it is listed: an sRGB surface (listed first by some drivers) would encode every
  // colour of the interface a second time.
  auto preferred = std::find_if(formats.begin(), formats.end(),
                                [](const VkSurfaceFormatKHR& f) { return f.format == kPreferredSurfaceFormat; });
  surface_format_ = preferred != formats.end() ? *preferred : formats[0];
  // Showing from memory is limited to this one format because CreateShownImages sizes its buffer
  // at 4 bytes per pixel and the copied bytes go to the window without conversion.
  present_from_memory_ =
      platform::PresentsFromMemory(properties_.deviceType) && surface_format_.format == VK_FORMAT_B8G8R8A8_UNORM;
  return true;
}

// Builds the one-subpass render pass that the window's framebuffers are made for: attachment 0 is
// the window image, attachment 1 its depth image. It depends on the surface and depth formats but
// not on the window's size. An existing pass is destroyed first, so the GPU must be done with it.
bool GpuDeviceVulkan::CreateRenderPass() {
  if (render_pass_ != VK_NULL_HANDLE) vkDestroyRenderPass(device_, render_pass_, nullptr);
  render_pass_ = VK_NULL_HANDLE;
  VkAttachmentDescription attachments[2] = {};
  attachments[0].format = surface_format_.format;
  attachments[0].samples = VK_SAMPLE_COUNT_1_BIT;
  // LOAD keeps what the image already holds, so the pass can be ended and begun again within a
  // frame without losing earlier drawing. Any clear has to be done explicitly.
  attachments[0].loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
  attachments[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  attachments[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  attachments[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // Initial and final layouts equal the layout used in the subpass, so the pass changes no layout
  // by itself. The image must already be in it when the pass begins, and the layouts tracked in
  // swap_layouts_ and depth_layouts_ stay true across a pass.
  attachments[0].initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  attachments[0].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  attachments[1] = attachments[0];
  attachments[1].format = depth_format_;
  attachments[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  attachments[1].initialLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  attachments[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  const VkAttachmentReference colour_reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  const VkAttachmentReference depth_reference{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &colour_reference;
  subpass.pDepthStencilAttachment = &depth_reference;
  VkRenderPassCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
  info.attachmentCount = 2;
  info.pAttachments = attachments;
  info.subpassCount = 1;
  info.pSubpasses = &subpass;
  const VkResult result = vkCreateRenderPass(device_, &info, nullptr, &render_pass_);
  if (result != VK_SUCCESS) {
    render_pass_ = VK_NULL_HANDLE;
    ReportVkFailure("Failed to create renderpass", result);
    return false;
  }
  return true;
}

// Creates the two semaphores that order a frame: image_available_ is signalled by the acquire and
// waited on by the first work on the image, render_finished_ is signalled by the frame's last
// submission and waited on by the present. If the second creation fails, the first handle stays
// set for DestroySwapChain to release.
bool GpuDeviceVulkan::CreateSemaphores() {
  VkSemaphoreCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  for (VkSemaphore* semaphore : {&image_available_, &render_finished_}) {
    const VkResult result = vkCreateSemaphore(device_, &info, nullptr, semaphore);
    if (result != VK_SUCCESS) {
      *semaphore = VK_NULL_HANDLE;
      ReportVkFailure("vkCreateSemaphore", result);
      return false;
    }
  }
  return true;
}

// Creates a single-level 2D image of the current swap_extent_ in device-local memory of its own.
// swap_extent_ must be set and non-zero beforehand. On failure, whatever was already created stays
// in the output handles, and the destroy methods release it from there.
bool GpuDeviceVulkan::CreateWindowImage(VkFormat format, VkImageUsageFlags usage, VkImage* image,
                                        VkDeviceMemory* memory) {
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = format;
  info.extent = {swap_extent_.width, swap_extent_.height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkResult result = CallCreateImage(device_, &info, image);
  if (result != VK_SUCCESS) {
    *image = VK_NULL_HANDLE;
    ReportVkFailure("Failed to create texture image.", result);
    return false;
  }
  VkMemoryRequirements requirements;
  vkGetImageMemoryRequirements(device_, *image, &requirements);
  *memory = AllocateMemory(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, "Failed to allocate device memory.");
  if (*memory == VK_NULL_HANDLE) return false;
  // An image needs its memory bound before a view of it may be created, so CreateDepthImage makes
  // its view only after this has succeeded.
  result = vkBindImageMemory(device_, *image, *memory, 0);
  if (result != VK_SUCCESS) {
    ReportVkFailure("Failed to bind image memory.", result);
    return false;
  }
  return true;
}

// Fills slot `index` of the three depth lists, which CreateSwapChain must have sized already. Each
// handle is written straight into its slot, so a partial failure is still cleaned up by
// DestroySwapChain.
bool GpuDeviceVulkan::CreateDepthImage(uint32_t index) {
  const VkImageUsageFlags usage =
      VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (!CreateWindowImage(depth_format_, usage, &depth_images_[index], &depth_memory_[index])) return false;
  VkImageViewCreateInfo view{};
  view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  view.image = depth_images_[index];
  view.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view.format = depth_format_;
  view.subresourceRange = {GetVulkanAspects(depth_format_), 0, 1, 0, 1};
  const VkResult result = vkCreateImageView(device_, &view, nullptr, &depth_views_[index]);
  if (result != VK_SUCCESS) {
    depth_views_[index] = VK_NULL_HANDLE;
    ReportVkFailure("Failed to create image view.", result);
    return false;
  }
  return true;
}

// Builds everything that depends on the window's size: images, views, depth images, framebuffers
// and any command buffers still needed. It needs a render pass and empty lists, since it
// overwrites handles without releasing them; callers run DestroySwapChain and CreateRenderPass
// first. A window of zero size gives success with no images. After a failure the partly built set
// remains until the next DestroySwapChain.
bool GpuDeviceVulkan::CreateSwapChain() {
  VkSurfaceCapabilitiesKHR capabilities;
  VkResult result = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical_device_, surface_, &capabilities);
  if (result != VK_SUCCESS) {
    ReportVkFailure("vkGetPhysicalDeviceSurfaceCapabilitiesKHR", result);
    return false;
  }
  uint32_t mode_count = 0;
  vkGetPhysicalDeviceSurfacePresentModesKHR(physical_device_, surface_, &mode_count, nullptr);
  std::vector<VkPresentModeKHR> modes(mode_count);
  if (mode_count > 0) vkGetPhysicalDeviceSurfacePresentModesKHR(physical_device_, surface_, &mode_count, modes.data());
  // FIFO is always there; the mode asked for is used when the surface offers it.
  const VkPresentModeKHR mode =
      std::find(modes.begin(), modes.end(), present_mode_) != modes.end() ? present_mode_ : VK_PRESENT_MODE_FIFO_KHR;

  // Usually the surface dictates the size. A width of UINT32_MAX means that the swap chain
  // decides, and then the size last given to Resize is clamped to the allowed range: 800 within 1
  // to 4096 stays 800, while -5 becomes 0 and is then raised to 1.
  swap_extent_ = capabilities.currentExtent;
  if (swap_extent_.width == UINT32_MAX) {
    swap_extent_.width = std::clamp(static_cast<uint32_t>(std::max(width_, 0)), capabilities.minImageExtent.width,
                                    capabilities.maxImageExtent.width);
    swap_extent_.height = std::clamp(static_cast<uint32_t>(std::max(height_, 0)), capabilities.minImageExtent.height,
                                     capabilities.maxImageExtent.height);
  }
  // Counted before the zero-size exit, so a build that ends without images counts as well; a
  // failed capabilities query does not.
  ++build_count_;
  if (swap_extent_.width == 0 || swap_extent_.height == 0) return true;  // nothing to show until a resize

  if (present_from_memory_ && !CreateShownImages()) {
    // Shown through the swap chain from here on.
    LogPrintf(0, "[GpuDeviceVulkan::CreateSwapChain] The window's frames cannot be shown from memory.");
    // CreateShownImages may have stopped halfway. Its images must be gone before the swap chain
    // puts its own into swap_images_, and swap_memory_ must be empty so that those are never taken
    // for images owned here.
    DestroyShownImages();
    // CreateSurface is where this flag gets set, so later rebuilds go straight to the swap chain
    // instead of trying memory again.
    present_from_memory_ = false;
  }
  if (!present_from_memory_) {
    uint32_t image_count = std::max(capabilities.minImageCount, 1u);
    // A maxImageCount of 0 means no upper limit; clamping to it without this test would ask for
    // zero images.
    if (capabilities.maxImageCount > 0) image_count = std::min(image_count, capabilities.maxImageCount);
    VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    if (!(capabilities.supportedCompositeAlpha & alpha)) {
      // Without opaque support the lowest supported bit wins. With supported bits 2 and 8, the
      // loop skips 1 and picks 2, which is pre-multiplied alpha.
      for (uint32_t bit = 1; bit <= VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR; bit <<= 1) {
        if (capabilities.supportedCompositeAlpha & bit) {
          alpha = static_cast<VkCompositeAlphaFlagBitsKHR>(bit);
          break;
        }
      }
    }
    VkSwapchainCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = surface_;
    info.minImageCount = image_count;
    info.imageFormat = surface_format_.format;
    info.imageColorSpace = surface_format_.colorSpace;
    info.imageExtent = swap_extent_;
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    // A copy of the window into a texture reads the image.
    if (capabilities.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) {
      info.imageUsage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    }
    // Remembers whether the images were created with transfer-source usage, because copying from
    // an image without it is not allowed.
    swap_image_readable_ = (info.imageUsage & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // Identity leaves any rotation to the presentation engine. Where it is not supported, the
    // current transform is passed on, as that one is accepted.
    info.preTransform = (capabilities.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
                            ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                            : capabilities.currentTransform;
    info.compositeAlpha = alpha;
    info.presentMode = mode;
    info.clipped = VK_TRUE;
    result = vkCreateSwapchainKHR(device_, &info, nullptr, &swapchain_);
    if (result != VK_SUCCESS) {
      swapchain_ = VK_NULL_HANDLE;
      ReportVkFailure("vkCreateSwapchainKHR", result);
      return false;
    }
    // The driver may create more images than the minimum asked for, say 3 for a request of 2, so
    // the real count is read back and sizes every list below.
    uint32_t count = 0;
    vkGetSwapchainImagesKHR(device_, swapchain_, &count, nullptr);
    swap_images_.resize(count);
    vkGetSwapchainImagesKHR(device_, swapchain_, &count, swap_images_.data());
  }
  const auto count = static_cast<uint32_t>(swap_images_.size());
  // All lists get the same length and null handles before the loop starts. DestroySwapChain walks
  // them with one index and skips nulls, so a failure at any image leaves a state it can clean up.
  swap_views_.assign(count, VK_NULL_HANDLE);
  depth_images_.assign(count, VK_NULL_HANDLE);
  depth_views_.assign(count, VK_NULL_HANDLE);
  depth_memory_.assign(count, VK_NULL_HANDLE);
  framebuffers_.assign(count, VK_NULL_HANDLE);
  // New images have no defined contents or layout. Starting from UNDEFINED makes the first barrier
  // on each of them name a valid old layout.
  swap_layouts_.assign(count, VK_IMAGE_LAYOUT_UNDEFINED);
  depth_layouts_.assign(count, VK_IMAGE_LAYOUT_UNDEFINED);
  for (uint32_t i = 0; i < count; ++i) {
    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = swap_images_[i];
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = surface_format_.format;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    result = vkCreateImageView(device_, &view, nullptr, &swap_views_[i]);
    if (result != VK_SUCCESS) {
      swap_views_[i] = VK_NULL_HANDLE;
      ReportVkFailure("vkCreateImageView ", static_cast<int32_t>(i), result);
      return false;
    }
    if (!CreateDepthImage(i)) return false;
    // The order must match the render pass: colour is attachment 0, depth is attachment 1.
    const VkImageView views[2] = {swap_views_[i], depth_views_[i]};
    VkFramebufferCreateInfo framebuffer{};
    framebuffer.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    framebuffer.renderPass = render_pass_;
    framebuffer.attachmentCount = 2;
    framebuffer.pAttachments = views;
    framebuffer.width = swap_extent_.width;
    framebuffer.height = swap_extent_.height;
    framebuffer.layers = 1;
    result = vkCreateFramebuffer(device_, &framebuffer, nullptr, &framebuffers_[i]);
    if (result != VK_SUCCESS) {
      framebuffers_[i] = VK_NULL_HANDLE;
      ReportVkFailure("Failed to create framebuffer.", result);
      return false;
    }
  }
  // One primary command buffer per swap image, kept across rebuilds.
  if (image_command_buffers_.size() < count) {
    // Only the shortfall is allocated: with 2 buffers kept and 3 images now, one is added. When a
    // rebuild yields fewer images, the surplus buffers simply stay.
    const uint32_t more = count - static_cast<uint32_t>(image_command_buffers_.size());
    std::vector<VkCommandBuffer> added(more, VK_NULL_HANDLE);
    VkCommandBufferAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocate.commandPool = command_pool_;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = more;
    result = vkAllocateCommandBuffers(device_, &allocate, added.data());
    if (result != VK_SUCCESS) {
      ReportVkFailure("vkAllocateCommandBuffers", result);
      return false;
    }
    image_command_buffers_.insert(image_command_buffers_.end(), added.begin(), added.end());
  }
  return true;
}

bool GpuDeviceVulkan::CreateShownImages() {
  window_pixels_ = platform::WindowPixels::Create(window_, static_cast<int32_t>(swap_extent_.width),
                                                  static_cast<int32_t>(swap_extent_.height));
  if (!window_pixels_) return false;
  // Two images, as a swap chain would have: a frame never starts on the image just shown.
  constexpr uint32_t kImages = 2;
  swap_images_.assign(kImages, VK_NULL_HANDLE);
  // A non-empty swap_memory_ is also the mark that the images in swap_images_ belong to this class
  // and not to a swap chain; DestroyShownImages relies on it.
  swap_memory_.assign(kImages, VK_NULL_HANDLE);
  const VkImageUsageFlags usage =
      VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  for (uint32_t i = 0; i < kImages; ++i) {
    if (!CreateWindowImage(surface_format_.format, usage, &swap_images_[i], &swap_memory_[i])) return false;
  }
  // Four bytes per pixel with no padding between rows: 1280 x 720 needs 3,686,400 bytes. Widening
  // the first factor makes the whole product 64-bit.
  const VkDeviceSize size = VkDeviceSize{swap_extent_.width} * swap_extent_.height * 4;
  if (CreateBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                   VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, &shown_buffer_,
                   &shown_memory_) != VK_SUCCESS) {
    return false;
  }
  void* mapped = nullptr;
  // The buffer stays mapped until DestroyShownImages. Its memory is host-coherent, so no
  // invalidate call is needed before the pixels are read.
  const VkResult result = vkMapMemory(device_, shown_memory_, 0, VK_WHOLE_SIZE, 0, &mapped);
  if (result != VK_SUCCESS) {
    ReportVkFailure("vkMapMemory", result);
    return false;
  }
  shown_mapped_ = static_cast<const uint8_t*>(mapped);
  swap_image_readable_ = true;
  return true;
}

// Releases what CreateShownImages made, complete or not, and does nothing harmful when there is
// nothing to release. DestroySwapChain calls it in both modes.
void GpuDeviceVulkan::DestroyShownImages() {
  for (size_t i = 0; i < swap_memory_.size(); ++i) {
    if (i < swap_images_.size() && swap_images_[i] != VK_NULL_HANDLE) vkDestroyImage(device_, swap_images_[i], nullptr);
    if (swap_memory_[i] != VK_NULL_HANDLE) vkFreeMemory(device_, swap_memory_[i], nullptr);
  }
  // With a swap chain, swap_memory_ is empty and the image handles belong to the swap chain, so
  // they are neither destroyed nor cleared here.
  if (!swap_memory_.empty()) swap_images_.clear();
  swap_memory_.clear();
  // Unmapped while the memory still exists; DestroyBuffer below takes the memory away.
  if (shown_mapped_) vkUnmapMemory(device_, shown_memory_);
  shown_mapped_ = nullptr;
  if (shown_buffer_ != VK_NULL_HANDLE || shown_memory_ != VK_NULL_HANDLE) DestroyBuffer(shown_buffer_, shown_memory_);
  shown_buffer_ = VK_NULL_HANDLE;
  shown_memory_ = VK_NULL_HANDLE;
  window_pixels_.reset();
}

// Ends a frame without a swap chain: records a copy of the image into shown_buffer_, runs it and
// waits, then hands the pixels to the window and moves on to the other image. Because of the wait,
// one buffer is enough: it has been read before the next frame can write to it.
void GpuDeviceVulkan::PresentFromMemory(VkCommandBuffer command_buffer) {
  TransitionSwapImage(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, command_buffer);
  // Row length and image height stay 0, which means tightly packed rows, as the buffer's size
  // assumes.
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {swap_extent_.width, swap_extent_.height, 1};
  vkCmdCopyImageToBuffer(command_buffer, swap_images_[image_index_], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                         shown_buffer_, 1, &region);
  // Waiting for the GPU to finish does not by itself make its writes visible to the host; this
  // barrier does that for the copied pixels.
  VkMemoryBarrier to_host{};
  to_host.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  vkCmdPipelineBarrier(command_buffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &to_host, 0,
                       nullptr, 0, nullptr);
  command_buffers_->EndCommandBuffer();
  // Everything queued so far runs and is waited for: the frame is complete when it is copied.
  command_buffers_->QueueCommandBuffer(true);
  // The image is given up before the next one is acquired, so if that acquire fails, the getters
  // return null instead of the image just shown.
  image_acquired_ = false;
  window_pixels_->PutRows(shown_mapped_, false);
  if (!window_pixels_->Show()) LogPrintf(0, "[GpuDeviceVulkan::Present] The window is gone.");
  AcquireNextImage();
}

// Releases all that CreateRenderPass, CreateSemaphores and CreateSwapChain made, except the
// command buffers, which are kept for reuse. The surface stays too. The device must be idle: both
// callers in this file wait for that first. Null handles are skipped, so it can follow a failed
// build or run twice.
void GpuDeviceVulkan::DestroySwapChain() {
  if (device_ == VK_NULL_HANDLE) return;
  for (VkSemaphore* semaphore : {&image_available_, &render_finished_}) {
    if (*semaphore != VK_NULL_HANDLE) vkDestroySemaphore(device_, *semaphore, nullptr);
    *semaphore = VK_NULL_HANDLE;
  }
  // Users go before what they use: framebuffers before views, views before images, images before
  // their memory, and the views of the swap images before the swap chain that owns those images.
  for (VkFramebuffer framebuffer : framebuffers_) {
    if (framebuffer != VK_NULL_HANDLE) vkDestroyFramebuffer(device_, framebuffer, nullptr);
  }
  if (render_pass_ != VK_NULL_HANDLE) vkDestroyRenderPass(device_, render_pass_, nullptr);
  render_pass_ = VK_NULL_HANDLE;
  for (size_t i = 0; i < swap_views_.size(); ++i) {
    if (swap_views_[i] != VK_NULL_HANDLE) vkDestroyImageView(device_, swap_views_[i], nullptr);
    if (depth_views_[i] != VK_NULL_HANDLE) vkDestroyImageView(device_, depth_views_[i], nullptr);
    if (depth_images_[i] != VK_NULL_HANDLE) vkDestroyImage(device_, depth_images_[i], nullptr);
    if (depth_memory_[i] != VK_NULL_HANDLE) vkFreeMemory(device_, depth_memory_[i], nullptr);
  }
  if (swapchain_ != VK_NULL_HANDLE) vkDestroySwapchainKHR(device_, swapchain_, nullptr);
  swapchain_ = VK_NULL_HANDLE;
  DestroyShownImages();
  swap_images_.clear();
  swap_views_.clear();
  depth_images_.clear();
  depth_views_.clear();
  depth_memory_.clear();
  framebuffers_.clear();
  // With the images gone, these flags must not outlive them: image_acquired_ is what lets the
  // getters and transitions index the lists.
  image_acquired_ = false;
  acquire_wait_pending_ = false;
  rebuild_after_present_ = false;
}

// Replaces the window's objects in a fixed order: close the open pass, use up a pending acquire
// signal, wait for the device, destroy, create, acquire. The render pass comes before the swap
// chain because the framebuffers need it, and the semaphores come before the acquire that signals
// one. With no swap chain to acquire from afterwards, as for a zero-size window, it still
// succeeds.
bool GpuDeviceVulkan::Rebuild() {
  if (device_ == VK_NULL_HANDLE || surface_ == VK_NULL_HANDLE) return false;
  if (command_buffers_) command_buffers_->CloseOpenPass();
  // An acquired image whose semaphore no submission waited on yet: an empty submission consumes the
  // signal, so the semaphore is idle when it goes.
  if (image_acquired_ && acquire_wait_pending_ && !present_from_memory_) {
    const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_ALL_COMMANDS_BIT;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &image_available_;
    submit.pWaitDstStageMask = &stage;
    vkQueueSubmit(graphics_queue_, 1, &submit, VK_NULL_HANDLE);
  }
  WaitIdle();
  DestroySwapChain();
  if (!CreateRenderPass() || !CreateSemaphores() || !CreateSwapChain()) return false;
  return !HasSwapChain() || AcquireNextImage();
}

// Rebuilds even when the size is unchanged; EnableVSync and DisableVSync count on this to apply a
// new present mode. The stored size matters only when the surface leaves its extent open.
void GpuDeviceVulkan::Resize(int32_t width, int32_t height) {
  width_ = width;
  height_ = height;
  if (!Rebuild()) LogPrintf(0, "[GpuDeviceVulkan::Resize] The window's swap chain could not be rebuilt.");
}

// Chooses the image for the next frame and sets image_acquired_. It also sets
// acquire_wait_pending_, which stays set until TransitionSwapImage records the first layout
// change; Present reads it as a sign that nothing was drawn.
bool GpuDeviceVulkan::AcquireNextImage() {
  if (present_from_memory_) {
    if (swap_images_.empty()) return false;
    // Alternates between the two images: 0, 1, 0. There is no semaphore to wait for here, so the
    // pending flag only tells whether the frame has touched its image.
    image_index_ = (image_index_ + 1) % static_cast<uint32_t>(swap_images_.size());
    image_acquired_ = true;
    acquire_wait_pending_ = true;
    rebuild_after_present_ = false;
    return true;
  }
  // At most one rebuild per call: a second out-of-date result is reported as a failure. The loop
  // also stops if the rebuild produced no swap chain, for example for a window that shrank to
  // nothing.
  for (int attempt = 0; attempt < 2 && swapchain_ != VK_NULL_HANDLE; ++attempt) {
    uint32_t index = 0;
    const VkResult result = CallAcquireNextImage(device_, swapchain_, image_available_, &index);
    if (result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR) {
      image_index_ = index;
      image_acquired_ = true;
      acquire_wait_pending_ = true;
      // The image is ours now and is shown; the swap chain is rebuilt right after.
      rebuild_after_present_ = result == VK_SUBOPTIMAL_KHR;
      return true;
    }
    if (result != VK_ERROR_OUT_OF_DATE_KHR || attempt > 0) {
      ReportVkFailure("Failed to acquire next image", result);
      return false;
    }
    // Out of date: rebuilt at once (the device is idle then), then acquired again.
    WaitIdle();
    DestroySwapChain();
    // The steps are repeated here instead of calling Rebuild, because Rebuild ends by calling this
    // method and would nest a second acquire inside this one.
    if (!CreateRenderPass() || !CreateSemaphores() || !CreateSwapChain()) return false;
  }
  return false;
}

// Finishes the frame and prepares the next. Recorded work is submitted even when there is no image
// to show. Otherwise the image is brought to its presentable layout, submitted with
// render_finished_ as its signal, presented, and the next image is acquired, so drawing can start
// at once after this returns.
void GpuDeviceVulkan::Present() {
  if (!command_buffers_) return;
  if (!HasSwapChain()) {
    command_buffers_->SubmitCommandBuffer(false);
    return;
  }
  if (!image_acquired_) {
    // The last acquire failed: this frame drew nothing; try again for the next one.
    command_buffers_->SubmitCommandBuffer(false);
    AcquireNextImage();
    return;
  }
  VkCommandBuffer command_buffer = BeginRing();
  if (!command_buffer) return;
  if (acquire_wait_pending_) {
    // Nothing of this frame reached the window image: it is shown black rather than with what it held.
    TransitionSwapImage(VK_IMAGE_LAYOUT_GENERAL, command_buffer);
    const VkClearColorValue black{{0.0f, 0.0f, 0.0f, 1.0f}};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(command_buffer, swap_images_[image_index_], VK_IMAGE_LAYOUT_GENERAL, &black, 1, &range);
  }
  if (present_from_memory_) {
    PresentFromMemory(command_buffer);
    return;
  }
  // The presentation engine accepts an image only in this layout. After the clear above, this is
  // the frame's second transition and adds no further semaphore wait.
  TransitionSwapImage(VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, command_buffer);
  command_buffers_->EndCommandBuffer();
  VkSubmitInfo record{};
  record.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  record.commandBufferCount = 1;
  record.pCommandBuffers = &command_buffer;
  // Signalled once this command buffer has run; the present below waits on it, so the image is not
  // shown half drawn.
  record.signalSemaphoreCount = 1;
  record.pSignalSemaphores = &render_finished_;
  command_buffers_->AddSubmitRecord(record);
  command_buffers_->AdvanceSlot();
  // Must come before the present, which may only wait on a semaphore whose signal has already been
  // submitted.
  command_buffers_->SubmitCommandBuffer(false);

  VkPresentInfoKHR present{};

  present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
  present.waitSemaphoreCount = 1;
  present.pWaitSemaphores = &render_finished_;
  present.swapchainCount = 1;
  present.pSwapchains = &swapchain_;
  present.pImageIndices = &image_index_;
  const VkResult result = CallQueuePresent(present_queue_, &present);
  // Cleared whatever the result. After an error that is not handled by a rebuild, the next Present
  // finds no image and tries to acquire one again.
  image_acquired_ = false;
  if (result == VK_SUCCESS && !rebuild_after_present_) {
    AcquireNextImage();
  } else if (result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR || result == VK_ERROR_OUT_OF_DATE_KHR) {
    // The surface changed under the swap chain: rebuilt now, not at a resize that may never come.
    if (!Rebuild()) LogPrintf(0, "[GpuDeviceVulkan::Present] The window's swap chain could not be rebuilt.");
  } else {
    ReportVkFailure("Failed to acquire next image", result);
  }
}

// Moves the current window image to `layout`, doing nothing when it is there already or when no
// image is held. The first transition after an acquire also attaches the wait for
// image_available_, so work on a fresh image has to come through here before it touches the image.
void GpuDeviceVulkan::TransitionSwapImage(VkImageLayout layout, VkCommandBuffer command_buffer) {
  if (!image_acquired_ || swap_layouts_[image_index_] == layout) return;
  RecordImageLayoutBarrier(command_buffer, swap_images_[image_index_], VK_IMAGE_ASPECT_COLOR_BIT,
                           swap_layouts_[image_index_], layout);
  // The tracked layout changes when the barrier is recorded, not when it runs. It matches the
  // GPU's view only if command buffers are submitted in the order they were recorded.
  swap_layouts_[image_index_] = layout;
  if (acquire_wait_pending_) {
    // The first work on the acquired image waits for the presentation engine to let go of it.
    if (!present_from_memory_) {
      command_buffers_->AddWaitForCurrent(image_available_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    }
    acquire_wait_pending_ = false;
  }
}

// The depth image shares the index of the window image. It needs no semaphore, because the
// presentation engine never uses it.
void GpuDeviceVulkan::TransitionDepthImage(VkImageLayout layout, VkCommandBuffer command_buffer) {
  if (!image_acquired_ || depth_layouts_[image_index_] == layout) return;
  RecordImageLayoutBarrier(command_buffer, depth_images_[image_index_], GetVulkanAspects(depth_format_),
                           depth_layouts_[image_index_], layout);
  depth_layouts_[image_index_] = layout;
}

// Switches to FIFO, which waits for the vertical blank. The mode is fixed when a swap chain is
// created, so changing it takes a rebuild; without a surface it is just stored for the first
// build.
void GpuDeviceVulkan::EnableVSync() {
  if (present_mode_ == VK_PRESENT_MODE_FIFO_KHR) return;
  present_mode_ = VK_PRESENT_MODE_FIFO_KHR;
  if (surface_ != VK_NULL_HANDLE) Resize(width_, height_);
}

// Asks for immediate presentation. Where the surface does not offer it, CreateSwapChain uses FIFO,
// yet present_mode_ keeps the request, so calling this again does not rebuild.
void GpuDeviceVulkan::DisableVSync() {
  if (present_mode_ == VK_PRESENT_MODE_IMMEDIATE_KHR) return;
  present_mode_ = VK_PRESENT_MODE_IMMEDIATE_KHR;
  if (surface_ != VK_NULL_HANDLE) Resize(width_, height_);
}

// Null between a present and a successful acquire, and while there is no swap chain; callers must
// be ready for that.
VkImage GpuDeviceVulkan::GetCurrentSwapImage() const {
  return image_acquired_ && image_index_ < swap_images_.size() ? swap_images_[image_index_] : VK_NULL_HANDLE;
}

VkFramebuffer GpuDeviceVulkan::GetCurrentFramebuffer() const {
  return image_acquired_ ? framebuffers_[image_index_] : VK_NULL_HANDLE;
}

VkCommandBuffer GpuDeviceVulkan::GetCurrentImageCommandBuffer() const {
  return image_acquired_ && image_index_ < image_command_buffers_.size() ? image_command_buffers_[image_index_]
                                                                         : VK_NULL_HANDLE;
}

// Takes an explicit index and works without an acquired image. An index past the end gives
// UNDEFINED, the same answer as for an image not used yet.
VkImageLayout GpuDeviceVulkan::GetSwapImageLayout(uint32_t index) const {
  return index < swap_layouts_.size() ? swap_layouts_[index] : VK_IMAGE_LAYOUT_UNDEFINED;
}

VkImageLayout GpuDeviceVulkan::GetDepthImageLayout(uint32_t index) const {
  return index < depth_layouts_.size() ? depth_layouts_[index] : VK_IMAGE_LAYOUT_UNDEFINED;
}

}  // namespace qel
