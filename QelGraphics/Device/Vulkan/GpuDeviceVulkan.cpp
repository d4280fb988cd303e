/*
 * Brings a Vulkan device up from the instance to the command ring and, with a window, to the first
 * acquired image, then serves textures, clears, buffers, copies and shader modules on it. The
 * constructor runs the start-up steps in a fixed order, each one using handles the steps before it
 * stored, and ready_ is set at the very end. Work reaches the graphics queue by two paths: command
 * buffers of the ring, which are queued and submitted later or on request, and one-time command
 * buffers, which are submitted alone and waited for. The one-time path first closes the ring's
 * open pass and submits what the ring holds, so both paths keep the order of the calls.
 */
#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "QelCore/FileManager/NFileManagerWindows.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/Vulkan/CommandBuferManager.h"
#include "QelGraphics/Device/Vulkan/GpuRSVulkan.h"
#include "QelGraphics/Device/Vulkan/SpirvModule.h"
#include "QelGraphics/Device/Vulkan/VulkanCalls.h"
#include "QelGraphics/Device/Vulkan/VulkanFormats.h"
#include "QelGraphics/Device/Vulkan/VulkanTextureBackend.h"
#include "QelPlatform/Memory.h"
#include "QelPlatform/VulkanSurface.h"

namespace qel {
namespace {

// Each thread has its own pointer, so a device made on one thread is unknown on another until
// MakeCurrent runs there.
thread_local GpuDeviceVulkan* t_current_device = nullptr;

// The list holds std::string, so the comparison is by text and not by pointer.
bool HasExtension(const std::vector<std::string>& list, const char* name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// A texture the device refused has no image; its object is not handed out.
template <class T>
ObjectRef<T> KeepWithImage(T* made) {
  // The reference takes the object before the test, so the early return also lets go of a refused
  // texture.
  ObjectRef<T> texture = ObjectRef<T>::Adopt(made);
  if (texture->VkObjectPtr() == 0) return nullptr;
  return texture;
}

// Zero levels pass the test and are left to the texture class to interpret. The sign checks come
// first because a negative size cast to uint32_t would turn into a huge one with a long chain. A
// 256 by 64 texture has a full chain of 9 levels, set by its longer side, so 9 passes and 10 is
// refused.
bool LevelsFit(int32_t levels, int32_t width, int32_t height, int32_t depth) {
  if (width < 1 || height < 1 || depth < 1 || levels < 0) return false;
  return levels <=
         GetNumMipLevels(static_cast<uint32_t>(width), static_cast<uint32_t>(height), static_cast<uint32_t>(depth));
}

}  // namespace

GpuDeviceVulkan* GetCurrentVulkanDevice() { return t_current_device; }

// A failing step returns early and leaves ready_ false. The handles of the steps not reached keep
// their null defaults, which the destructor tests before it destroys anything.
GpuDeviceVulkan::GpuDeviceVulkan(void* module_instance, platform::HWND window, int32_t width, int32_t height,
                                 PixelFormatId)
    : module_instance_(module_instance), window_(window), width_(width), height_(height) {
  // Set before the first step, so code called during start-up can already find the device. It
  // stays set when start-up fails, until the destructor clears it.
  t_current_device = this;
  // The software driver's queue thread fills and frees megabytes of memory with every submission; handed
  // back to the system each time, they were faulted in again every frame.
  platform::HoldFreedHeapMemory();
  FillNativeFormatsVulkan();
  render_states_ = new GpuRSVulkan(this);
  // The order is fixed: the physical device is enumerated from the instance, and the logical
  // device is made from the physical one and its queue families.
  if (!CreateInstance() || !PickPhysicalDevice() || !CreateLogicalDevice()) return;
  // The three family indices may be equal. CreateLogicalDevice makes one queue for each distinct
  // family, so index 0 is the one valid index, and equal families yield the same queue handle.
  vkGetDeviceQueue(device_, graphics_family_, 0, &graphics_queue_);
  vkGetDeviceQueue(device_, compute_family_, 0, &compute_queue_);
  vkGetDeviceQueue(device_, transfer_family_, 0, &transfer_queue_);
  VkCommandPoolCreateInfo pool_info{};
  pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // Lets a single command buffer of the pool be reset and recorded again; without the flag only
  // the whole pool could be reset.
  pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  // Buffers from this pool may be submitted only to queues of the graphics family, which limits
  // the queue a caller may hand to FlushCommandBuffer.
  pool_info.queueFamilyIndex = graphics_family_;
  const VkResult result = vkCreateCommandPool(device_, &pool_info, nullptr, &command_pool_);
  if (result != VK_SUCCESS) {
    ReportVkFailure("vkCreateCommandPool", result);
    return;
  }
  // Made after the queue is fetched, as the ring is handed the queue's handle.
  command_buffers_ = std::make_unique<CommandBuferManager>(this, device_, graphics_family_, graphics_queue_);
  if (!command_buffers_->IsReady()) return;
  if (window_) {
    // The surface comes first because a swap chain is created on it, and the semaphores must exist
    // before an image can be acquired.
    if (!CreateSurface() || !CreateRenderPass() || !CreateSemaphores() || !CreateSwapChain()) return;
    // A window of zero size has no swap chain and nothing to acquire. That is no failure: the
    // device still becomes ready, and a later resize can build the chain.
    if (HasSwapChain() && !AcquireNextImage()) return;
  }
  ready_ = true;
}

GpuDeviceVulkan::~GpuDeviceVulkan() {
  // Submits what the ring still holds and waits, so nothing destroyed below is in use by the
  // device.
  WaitIdle();
  // This may be the last reference to the frame buffer and its textures, so it is dropped while
  // the Vulkan device still exists.
  frame_buffer_.Release();
  // Textures and samplers that outlive the device lose their Vulkan objects now, while it exists.
  if (VulkanTextureBackend* backend = GetVulkanTextureBackend()) backend->ReleaseDeviceObjects(this);
  // The ring was built on device_, so it must go before vkDestroyDevice.
  command_buffers_.reset();
  // A swap chain has to be destroyed before its surface and its device, both of which go further
  // down.
  DestroySwapChain();
  if (command_pool_ != VK_NULL_HANDLE) {
    if (!image_command_buffers_.empty()) {
      vkFreeCommandBuffers(device_, command_pool_, static_cast<uint32_t>(image_command_buffers_.size()),
                           image_command_buffers_.data());
    }
    vkDestroyCommandPool(device_, command_pool_, nullptr);
  }
  // Children go before parents: the objects of the device, then the device, then the surface, and
  // last the instance that made them.
  if (device_ != VK_NULL_HANDLE) vkDestroyDevice(device_, nullptr);
  if (surface_ != VK_NULL_HANDLE) vkDestroySurfaceKHR(instance_, surface_, nullptr);
  if (instance_ != VK_NULL_HANDLE) vkDestroyInstance(instance_, nullptr);
  delete render_states_;
  render_states_ = nullptr;
  // Another device may have been made current on this thread since; its entry must survive.
  if (t_current_device == this) t_current_device = nullptr;
}

// The base class holds the pointer by a more general type. The cast holds because the constructor
// stores a GpuRSVulkan there; storing another type would break it.
GpuRSVulkan* GpuDeviceVulkan::GetRenderStatesVulkan() const { return static_cast<GpuRSVulkan*>(render_states_); }

// ---- Start-up ----

bool GpuDeviceVulkan::CreateInstance() {
  VkApplicationInfo application{};
  application.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  application.pApplicationName = application_name_.c_str();
  application.applicationVersion = VK_MAKE_VERSION(1, 0, 0);
  application.pEngineName = "No Engine";
  application.engineVersion = VK_MAKE_VERSION(1, 0, 0);
  // The highest version the program uses. CreateLogicalDevice depends on it when it queries and
  // chains the Vulkan 1.2 feature structure.
  application.apiVersion = VK_API_VERSION_1_2;
  // No layer: a test that wants the validation layer turns it on through the loader's environment.
  std::vector<const char*> extensions;
  // Surfaces need the general extension and the one for the platform's window system, and instance
  // extensions can't be added later. An off-screen device asks for neither, so it also starts
  // where no window system is present.
  if (window_) {
    extensions.push_back(VK_KHR_SURFACE_EXTENSION_NAME);
    extensions.push_back(platform::GetVulkanSurfaceExtensionName());
  }
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &application;
  info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  const VkResult result = vkCreateInstance(&info, nullptr, &instance_);
  if (result != VK_SUCCESS) {
    // The handle is not defined after a failed call; null keeps the destructor from destroying it.
    instance_ = VK_NULL_HANDLE;
    ReportVkFailure("vkCreateInstance", result);
    return false;
  }
  return true;
}

bool GpuDeviceVulkan::PickPhysicalDevice() {
  uint32_t count = 0;
  vkEnumeratePhysicalDevices(instance_, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  // The second call writes the number of devices it really returned into count, so the test for
  // zero comes after it and covers both calls.
  if (count > 0) vkEnumeratePhysicalDevices(instance_, &count, devices.data());
  if (count == 0) {
    LogPrintf(0, "[GpuDeviceVulkan::PickPhysicalDevice] The Vulkan driver offers no device.");
    std::fprintf(stderr, "No Vulkan device is present.\n");
    return false;
  }
  // The first device listed is taken, with no ranking by type or speed.
  physical_device_ = devices[0];
  vkGetPhysicalDeviceProperties(physical_device_, &properties_);
  vkGetPhysicalDeviceFeatures(physical_device_, &features_);
  vkGetPhysicalDeviceMemoryProperties(physical_device_, &memory_properties_);

  uint32_t family_count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical_device_, &family_count, nullptr);
  std::vector<VkQueueFamilyProperties> families(family_count);
  vkGetPhysicalDeviceQueueFamilyProperties(physical_device_, &family_count, families.data());
  // Finds the first family whose flags, cut down to mask, equal want; bits in mask but not in want
  // must therefore be absent. With graphics 1, compute 2 and transfer 4, a family of flags 7 fails
  // mask 3, want 2, because 7 & 3 is 3, while a family of flags 6 passes, because 6 & 3 is 2.
  // UINT32_MAX means no match.
  auto first = [&](VkQueueFlags mask, VkQueueFlags want) -> uint32_t {
    for (uint32_t i = 0; i < family_count; ++i) {
      if ((families[i].queueFlags & mask) == want) return i;
    }
    return UINT32_MAX;
  };
  graphics_family_ = first(VK_QUEUE_GRAPHICS_BIT, VK_QUEUE_GRAPHICS_BIT);
  if (graphics_family_ == UINT32_MAX) {
    LogPrintf(0, "[GpuDeviceVulkan::PickPhysicalDevice] The device has no graphics queue.");
    return false;
  }
  // A compute family without graphics is preferred, then any with compute, then the graphics
  // family. The last fallback keeps the index valid for queue creation.
  compute_family_ = first(VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT, VK_QUEUE_COMPUTE_BIT);
  if (compute_family_ == UINT32_MAX) compute_family_ = first(VK_QUEUE_COMPUTE_BIT, VK_QUEUE_COMPUTE_BIT);
  if (compute_family_ == UINT32_MAX) compute_family_ = graphics_family_;
  // The same search for a family that does nothing but transfer. Falling back to the graphics
  // family is sound even if it does not list the transfer bit, as Vulkan lets graphics queues do
  // transfers. A device with one family of flags 7 ends with index 0 for all three.
  transfer_family_ = first(VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, VK_QUEUE_TRANSFER_BIT);
  if (transfer_family_ == UINT32_MAX) transfer_family_ = first(VK_QUEUE_TRANSFER_BIT, VK_QUEUE_TRANSFER_BIT);
  if (transfer_family_ == UINT32_MAX) transfer_family_ = graphics_family_;

  uint32_t extension_count = 0;
  vkEnumerateDeviceExtensionProperties(physical_device_, nullptr, &extension_count, nullptr);
  std::vector<VkExtensionProperties> extensions(extension_count);
  vkEnumerateDeviceExtensionProperties(physical_device_, nullptr, &extension_count, extensions.data());
  for (const VkExtensionProperties& extension : extensions) device_extensions_.push_back(extension.extensionName);
  return true;
}

bool GpuDeviceVulkan::CreateLogicalDevice() {
  // The queue descriptions keep a pointer to this value, so it must live until vkCreateDevice
  // returns.
  const float priority = 0.0f;
  std::vector<VkDeviceQueueCreateInfo> queues;
  // Vulkan wants each family named once in the list, so repeats are skipped: families 0, 2 and 0
  // give two entries, for 0 and 2.
  for (uint32_t family : {graphics_family_, compute_family_, transfer_family_}) {
    if (std::any_of(queues.begin(), queues.end(),
                    [&](const VkDeviceQueueCreateInfo& q) { return q.queueFamilyIndex == family; })) {
      continue;
    }
    VkDeviceQueueCreateInfo queue{};
    queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queue.queueFamilyIndex = family;
    queue.queueCount = 1;
    queue.pQueuePriorities = &priority;
    queues.push_back(queue);
  }
  // Only what the back end uses is asked for: the swap chain for a window, and the features below when
  // the device has them.
  std::vector<const char*> extensions;
  if (window_) extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  for (const char* name : extensions) {
    if (!HasExtension(device_extensions_, name)) {
      // The line is a hint only. The extension is still requested, so vkCreateDevice refuses it
      // and start-up ends there.
      std::fprintf(stderr, "Enabled device extension \"%s\" is not present at device level\n", name);
    }
    enabled_extensions_.push_back(name);
  }
  // Asking for a feature the device lacks makes vkCreateDevice fail, so each one is copied from
  // what the device reports. Later questions, such as IsFormatSampleable, go by this enabled set
  // and not by features_.
  enabled_features_ = {};
  enabled_features_.textureCompressionBC = features_.textureCompressionBC;
  enabled_features_.imageCubeArray = features_.imageCubeArray;
  enabled_features_.independentBlend = features_.independentBlend;
  enabled_features_.fragmentStoresAndAtomics = features_.fragmentStoresAndAtomics;

  // Declared outside the branch below because info.pNext points at it when the device is created.
  VkPhysicalDeviceVulkan12Features vulkan12{};

  vulkan12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
  // The minor number alone is not enough: 1.1 fails, 1.2 passes, and 2.0 passes by its major
  // number although its minor is 0.
  const bool has_12 =
      VK_API_VERSION_MINOR(properties_.apiVersion) >= 2 || VK_API_VERSION_MAJOR(properties_.apiVersion) > 1;
  if (has_12) {
    VkPhysicalDeviceFeatures2 query{};
    query.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
    query.pNext = &vulkan12;
    vkGetPhysicalDeviceFeatures2(physical_device_, &query);
    mirror_clamp_ = vulkan12.samplerMirrorClampToEdge == VK_TRUE;
    // The query filled the structure with everything the device supports. Passing it on unchanged
    // would enable all of that, so it is cleared, its type is set again, and the one feature in
    // use is put back.
    vulkan12 = {};
    vulkan12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
    vulkan12.samplerMirrorClampToEdge = mirror_clamp_ ? VK_TRUE : VK_FALSE;
  }

  VkDeviceCreateInfo info{};

  info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  // The 1.2 structure is chained only for a device that knows it. The core features go through
  // pEnabledFeatures, which is allowed because the chain holds no VkPhysicalDeviceFeatures2.
  info.pNext = has_12 ? &vulkan12 : nullptr;
  info.queueCreateInfoCount = static_cast<uint32_t>(queues.size());
  info.pQueueCreateInfos = queues.data();
  info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  info.pEnabledFeatures = &enabled_features_;
  const VkResult result = vkCreateDevice(physical_device_, &info, nullptr, &device_);
  if (result != VK_SUCCESS) {
    device_ = VK_NULL_HANDLE;
    ReportVkFailure("vkCreateDevice", result);
    return false;
  }
  // The window's depth format: the preferred one, else one the device can attach.
  for (VkFormat format : {kDepthFormat, VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D16_UNORM_S8_UINT}) {
    // The first format that passes wins. When none does, depth_format_ keeps its default,
    // kDepthFormat.
    if (HasFormatFeatures(format, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)) {
      depth_format_ = format;
      break;
    }
  }
  return true;
}

// ---- GpuDevice ----

ObjectRef<IOpenGLTexture1D> GpuDeviceVulkan::CreateTexture1D(int32_t width, int32_t levels, PixelFormatId format,
                                                             int32_t flags, const char* file, int line) {
  // The missing dimensions count as 1, so the width alone sets the chain length. The test runs
  // before the texture is made, so bad sizes never reach the driver.
  if (!LevelsFit(levels, width, 1, 1)) return nullptr;
  return KeepWithImage(new IOpenGLTexture1D(width, levels, format, flags, GRAPHICS_API_VULKAN, file, line));
}

ObjectRef<IOpenGLTexture2D> GpuDeviceVulkan::CreateTexture2D(int32_t width, int32_t height, int32_t levels,
                                                             PixelFormatId format, int32_t flags, const char* file,
                                                             int line) {
  if (!LevelsFit(levels, width, height, 1)) return nullptr;
  return KeepWithImage(new IOpenGLTexture2D(width, height, levels, format, flags, GRAPHICS_API_VULKAN, file, line));
}

ObjectRef<IOpenGLTexture2DArray> GpuDeviceVulkan::CreateTexture2DArray(int32_t width, int32_t height, int32_t layers,
                                                                       int32_t levels, PixelFormatId format,
                                                                       int32_t flags, const char* file, int line) {
  // Layers are checked apart from the size because they do not shrink with the levels: 64 by 64
  // with 100 layers still has a chain of 7.
  if (!LevelsFit(levels, width, height, 1) || layers < 1) return nullptr;
  return KeepWithImage(
      new IOpenGLTexture2DArray(width, height, layers, levels, format, flags, GRAPHICS_API_VULKAN, file, line));
}

ObjectRef<IOpenGLCubeTexture> GpuDeviceVulkan::CreateCubeTexture(int32_t size, int32_t levels, PixelFormatId format,
                                                                 int32_t flags) {
  if (!LevelsFit(levels, size, size, 1)) return nullptr;
  return KeepWithImage(new IOpenGLCubeTexture(size, levels, format, flags, GRAPHICS_API_VULKAN));
}

ObjectRef<IOpenGLTextureCubeArray> GpuDeviceVulkan::CreateTextureCubeArray(int32_t size, int32_t cubes, int32_t levels,
                                                                           PixelFormatId format, int32_t flags,
                                                                           const char* file, int line) {
  if (!LevelsFit(levels, size, size, 1) || cubes < 1) return nullptr;
  return KeepWithImage(
      new IOpenGLTextureCubeArray(size, cubes, levels, format, flags, GRAPHICS_API_VULKAN, file, line));
}

ObjectRef<IOpenGLVolumeTexture> GpuDeviceVulkan::CreateVolumeTexture(int32_t width, int32_t height, int32_t depth,
                                                                     int32_t levels, PixelFormatId format,
                                                                     int32_t flags) {
  // The depth of a volume is halved with each level and so counts towards the chain: 4 by 4 by 16
  // allows 5 levels.
  if (!LevelsFit(levels, width, height, depth)) return nullptr;
  return KeepWithImage(
      new IOpenGLVolumeTexture(width, height, depth, levels, format, flags, GRAPHICS_API_VULKAN, "<undefined>", 0));
}

ObjectRef<IOpenGLFrameBufferObject> GpuDeviceVulkan::CreateFrameBufferObject() {
  // At most 8 colour slots, fewer when the device has fewer: a limit of 4 gives 4, a limit of 32
  // gives 8.
  const int32_t slots = static_cast<int32_t>(std::min<uint32_t>(properties_.limits.maxColorAttachments, 8));
  return ObjectRef<IOpenGLFrameBufferObject>::Adopt(
      new IOpenGLFrameBufferObject(slots, slots, GRAPHICS_API_VULKAN, "<undefined>", 0));
}

ObjectRef<IOpenGLSampler> GpuDeviceVulkan::CreateSampler(const SamplerDescription& description, const char* file,
                                                         int line) {
  auto sampler = ObjectRef<IOpenGLSampler>::Adopt(new IOpenGLSampler(description, GRAPHICS_API_VULKAN, file, line));
  // The rule of KeepWithImage, applied to the sampler's own handle.
  if (sampler->GetVkSampler() == 0) return nullptr;
  return sampler;
}

void GpuDeviceVulkan::SetCurrentFrameBufferObject(ObjectRef<IOpenGLFrameBufferObject> frame_buffer) {
  // An empty reference is allowed; Clear then aims at the window image.
  frame_buffer_ = std::move(frame_buffer);
}

ObjectRef<IOpenGLBaseTexture> GpuDeviceVulkan::GetCurrentColorAttachment(int index) {
  return frame_buffer_ ? frame_buffer_->GetTextureAttachment(index) : nullptr;
}

ObjectRef<IOpenGLBaseTexture> GpuDeviceVulkan::GetCurrentDepthAttachment() {
  return frame_buffer_ ? frame_buffer_->GetDepthTextureAttachment() : nullptr;
}

void GpuDeviceVulkan::MakeCurrent() { t_current_device = this; }

VkCommandBuffer GpuDeviceVulkan::BeginRing() {
  // There is no ring when start-up stopped before it was made, so null has two causes and callers
  // must test for it. A caller that gets a buffer ends and queues it itself, as Clear and
  // CopyBuffer do.
  VkCommandBuffer command_buffer = command_buffers_ ? command_buffers_->BeginCommandBuffer() : VK_NULL_HANDLE;
  if (!command_buffer) LogPrintf(0, "[GpuDeviceVulkan::BeginRing] No command buffer of the ring can record.");
  return command_buffer;
}

// Clears with image commands and not through a render pass, so no pass may be open in the command
// buffer. Only the first level and first layer are touched and, in a frame-buffer object, only
// colour attachment 0.
void GpuDeviceVulkan::Clear(const Color& colour, float depth, int stencil, bool clear_colour, bool clear_depth,
                            bool clear_stencil) {
  if (!clear_colour && !clear_depth && !clear_stencil) return;
  if (!frame_buffer_ && !image_acquired_) return;  // no target: an off-screen device, or no window image
  VkCommandBuffer command_buffer = BeginRing();
  if (!command_buffer) return;
  const VkClearColorValue colour_value{{colour.red, colour.green, colour.blue, colour.alpha}};
  const VkClearDepthStencilValue depth_value{depth, static_cast<uint32_t>(stencil)};
  // Naming an aspect the image lacks is invalid, so a stencil clear is dropped for a format
  // without stencil. Asked for both on a depth-only format, it returns the depth bit alone; asked
  // for stencil alone there, it returns 0 and the clear is skipped.
  auto depth_aspects = [&](VkFormat format) {
    VkImageAspectFlags aspects = 0;
    if (clear_depth) aspects |= VK_IMAGE_ASPECT_DEPTH_BIT;
    if (clear_stencil && IsVulkanStencilFormat(format)) aspects |= VK_IMAGE_ASPECT_STENCIL_BIT;
    return aspects;
  };
  if (frame_buffer_) {
    ObjectRef<IOpenGLBaseTexture> target = frame_buffer_->GetTextureAttachment(0);
    if (clear_colour && target && target->VkObjectPtr() != 0) {
      // The clear commands accept the general layout, and the barrier is recorded in the same
      // command buffer ahead of the clear. The texture interface takes handles as integers, hence
      // the casts.
      target->TransitionImageLayout(VK_IMAGE_LAYOUT_GENERAL, reinterpret_cast<uint64_t>(command_buffer));
      const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      vkCmdClearColorImage(command_buffer, reinterpret_cast<VkImage>(target->VkObjectPtr()), VK_IMAGE_LAYOUT_GENERAL,
                           &colour_value, 1, &range);
    }
    ObjectRef<IOpenGLBaseTexture> depth_target = frame_buffer_->GetDepthTextureAttachment();
    const VkFormat depth_format = depth_target ? GetVulkanFormat(depth_target->GetPixelFormat()) : VK_FORMAT_UNDEFINED;
    const VkImageAspectFlags aspects = depth_aspects(depth_format);
    // With no depth target the format is undefined, yet a depth clear still yields a nonzero
    // aspect, so the target is tested as well. The format test keeps a colour texture attached as
    // depth out of a depth clear.
    if (aspects != 0 && depth_target && depth_target->VkObjectPtr() != 0 && IsVulkanDepthFormat(depth_format)) {
      depth_target->TransitionImageLayout(VK_IMAGE_LAYOUT_GENERAL, reinterpret_cast<uint64_t>(command_buffer));
      const VkImageSubresourceRange range{aspects, 0, 1, 0, 1};
      vkCmdClearDepthStencilImage(command_buffer, reinterpret_cast<VkImage>(depth_target->VkObjectPtr()),
                                  VK_IMAGE_LAYOUT_GENERAL, &depth_value, 1, &range);
    }
  } else {
    if (clear_colour) {
      TransitionSwapImage(VK_IMAGE_LAYOUT_GENERAL, command_buffer);
      const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      vkCmdClearColorImage(command_buffer, swap_images_[image_index_], VK_IMAGE_LAYOUT_GENERAL, &colour_value, 1,
                           &range);
    }
    const VkImageAspectFlags aspects = depth_aspects(depth_format_);
    if (aspects != 0) {
      TransitionDepthImage(VK_IMAGE_LAYOUT_GENERAL, command_buffer);
      const VkImageSubresourceRange range{aspects, 0, 1, 0, 1};
      vkCmdClearDepthStencilImage(command_buffer, depth_images_[image_index_], VK_IMAGE_LAYOUT_GENERAL, &depth_value, 1,
                                  &range);
      // The window's depth image goes back to its attachment layout at once. The colour image
      // stays in the general layout, and the layout kept per image lets the next transition start
      // from there.
      TransitionDepthImage(VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, command_buffer);
    }
  }
  command_buffers_->EndCommandBuffer();
  // Queued, not submitted: the clear reaches the device with a later submission of the ring, at
  // the latest when WaitIdle runs.
  command_buffers_->QueueCommandBuffer(false);
}

// ---- Services ----

void GpuDeviceVulkan::RetireViews(uint64_t view, uint64_t other_view) {
  // The lock keeps the log and the generation in step, which is why relaxed atomics are enough
  // here. The counter is atomic because GetViewGeneration reads it without the lock.
  std::lock_guard lock(retired_mutex_);
  for (uint64_t retired : {view, other_view}) {
    // A null handle must not use up a slot, as each one pushes an older view out of the log.
    if (retired == 0) continue;
    const uint64_t generation = view_generation_.load(std::memory_order_relaxed);
    // The log is a ring: with 256 slots, generation 300 goes to slot 44 and replaces the view of
    // generation 44.
    retired_views_[generation % kRetiredViewLog] = retired;
    view_generation_.store(generation + 1, std::memory_order_relaxed);
  }
}

bool GpuDeviceVulkan::ForEachViewRetiredSince(uint64_t since, const std::function<void(uint64_t)>& retired) const {
  std::lock_guard lock(retired_mutex_);
  const uint64_t generation = view_generation_.load(std::memory_order_relaxed);
  // The first test also keeps the unsigned subtraction from wrapping. At generation 300 a caller
  // at 44 is 256 views behind and is served in full; one at 43 would need the overwritten view of
  // generation 43 and gets false.
  if (since > generation || generation - since > kRetiredViewLog) return false;
  // The callback runs with the mutex held, and the mutex is not recursive: calling RetireViews or
  // this method from it would deadlock.
  for (uint64_t g = since; g < generation; ++g) retired(retired_views_[g % kRetiredViewLog]);
  return true;
}

void GpuDeviceVulkan::WaitIdle() {
  // The destructor calls this even when start-up failed before a device was made.
  if (device_ == VK_NULL_HANDLE) return;
  // vkDeviceWaitIdle waits only for submitted work, so what is still queued in the ring is
  // submitted first.
  if (command_buffers_) command_buffers_->SubmitCommandBuffer(false);
  const VkResult result = vkDeviceWaitIdle(device_);
  if (result != VK_SUCCESS) ReportVkFailure("vkDeviceWaitIdle failed.", result);
}

uint32_t GpuDeviceVulkan::GetMemoryTypeIndex(uint32_t type_bits, VkMemoryPropertyFlags properties, bool* found) const {
  for (uint32_t i = 0; i < memory_properties_.memoryTypeCount; ++i) {
    // Bit i of type_bits allows type i, and the type must have every property asked for; extra
    // ones do no harm. With type_bits 10 (types 1 and 3) and properties 6, a type 1 of flags 1
    // fails and a type 3 of flags 7 is returned.
    if ((type_bits & (1u << i)) && (memory_properties_.memoryTypes[i].propertyFlags & properties) == properties) {
      if (found) *found = true;
      return i;
    }
  }
  if (found) *found = false;
  // 0 is also a valid index, so a caller that must know about a failure has to pass found.
  return 0;
}

VkDeviceMemory GpuDeviceVulkan::AllocateMemory(const VkMemoryRequirements& requirements,
                                               VkMemoryPropertyFlags properties, const char* failure_text) {
  bool found = false;
  const uint32_t type = GetMemoryTypeIndex(requirements.memoryTypeBits, properties, &found);
  if (!found) {
    LogPrintf(0, "[GpuDeviceVulkan::AllocateMemory] No memory type has the properties 0x%x.", properties);
    return VK_NULL_HANDLE;
  }
  const VkDeviceSize heap = memory_properties_.memoryHeaps[memory_properties_.memoryTypes[type].heapIndex].size;
  // Compares with the whole size of the heap, not with what is free, so it stops impossible
  // requests before the driver sees them; a smaller one can still fail in the allocation below.
  if (requirements.size > heap) {
    LogPrintf(0, "[GpuDeviceVulkan::AllocateMemory] %llu bytes exceed the memory heap of %llu bytes.",
              static_cast<unsigned long long>(requirements.size), static_cast<unsigned long long>(heap));
    return VK_NULL_HANDLE;
  }
  VkMemoryAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocate.allocationSize = requirements.size;
  allocate.memoryTypeIndex = type;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  const VkResult result = CallAllocateMemory(device_, &allocate, &memory);
  if (result != VK_SUCCESS) {
    ReportVkFailure(failure_text, result);
    return VK_NULL_HANDLE;
  }
  return memory;
}

// The outputs are null before the first step and again after each failure, so a caller never holds
// half a buffer and may pass them to DestroyBuffer either way.
VkResult GpuDeviceVulkan::CreateBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags properties,
                                       VkBuffer* buffer, VkDeviceMemory* memory) {
  *buffer = VK_NULL_HANDLE;
  *memory = VK_NULL_HANDLE;
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkResult result = CallCreateBuffer(device_, &info, buffer);
  if (result != VK_SUCCESS) {
    *buffer = VK_NULL_HANDLE;
    ReportVkFailure("vkCreateBuffer.", result);
    return result;
  }
  VkMemoryRequirements requirements;
  // The memory needed can be larger than size because of alignment, so the allocation goes by
  // these requirements.
  vkGetBufferMemoryRequirements(device_, *buffer, &requirements);
  *memory = AllocateMemory(requirements, properties, "vkAllocateMemory.");
  if (*memory == VK_NULL_HANDLE) {
    vkDestroyBuffer(device_, *buffer, nullptr);
    *buffer = VK_NULL_HANDLE;
    // AllocateMemory returns just a handle and has already logged the cause, so this one code
    // stands for each of its failures.
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  }
  result = vkBindBufferMemory(device_, *buffer, *memory, 0);
  if (result != VK_SUCCESS) {
    ReportVkFailure("vkBindBufferMemory.", result);
    // DestroyBuffer takes the handles by value, so the caller's copies are cleared separately
    // afterwards.
    DestroyBuffer(*buffer, *memory);
    *buffer = VK_NULL_HANDLE;
    *memory = VK_NULL_HANDLE;
  }
  return result;
}

// Destroys at once, with no delay for work in flight: a copy still queued in the ring may name the
// buffer, so the caller must know the device is done with it.
void GpuDeviceVulkan::DestroyBuffer(VkBuffer buffer, VkDeviceMemory memory) {
  if (buffer != VK_NULL_HANDLE) vkDestroyBuffer(device_, buffer, nullptr);
  if (memory != VK_NULL_HANDLE) vkFreeMemory(device_, memory, nullptr);
}

uint64_t GpuDeviceVulkan::CopyBuffer(VkBuffer destination, VkDeviceSize destination_offset, VkBuffer source,
                                     VkDeviceSize source_offset, VkDeviceSize size, bool submit_now) {
  VkCommandBuffer command_buffer = BeginRing();
  if (!command_buffer) return CommandBuferManager::kOutOfOrder;
  // Mind the order: this method takes the destination first, while VkBufferCopy, vkCmdCopyBuffer
  // and CopyBufferNow take the source first.
  const VkBufferCopy region{source_offset, destination_offset, size};
  vkCmdCopyBuffer(command_buffer, source, destination, 1, &region);
  command_buffers_->EndCommandBuffer();
  return command_buffers_->QueueCommandBuffer(submit_now);
}

bool GpuDeviceVulkan::CopyBufferNow(VkDeviceSize size, VkBuffer source, VkBuffer destination) {
  VkCommandBuffer command_buffer = CreateOneTimeCommandBuffer(VK_COMMAND_BUFFER_LEVEL_PRIMARY, true, true);
  if (!command_buffer) return false;
  const VkBufferCopy region{0, 0, size};
  vkCmdCopyBuffer(command_buffer, source, destination, 1, &region);
  // The graphics queue is used because the command buffer comes from command_pool_, which belongs
  // to that family. Passing true gives the buffer back to the pool.
  return FlushCommandBuffer(command_buffer, graphics_queue_, true);
}

VkCommandBuffer GpuDeviceVulkan::CreateOneTimeCommandBuffer(VkCommandBufferLevel level, bool begin, bool one_time) {
  // Its transitions go behind the draws recorded so far, whose pass may still be open.
  if (command_buffers_) command_buffers_->CloseOpenPass();
  VkCommandBufferAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  allocate.commandPool = command_pool_;
  allocate.level = level;
  allocate.commandBufferCount = 1;
  VkCommandBuffer command_buffer = VK_NULL_HANDLE;
  VkResult result = vkAllocateCommandBuffers(device_, &allocate, &command_buffer);
  if (result != VK_SUCCESS) {
    ReportVkResult(result, __FILE__, __LINE__);
    return VK_NULL_HANDLE;
  }
  if (begin) {
    VkCommandBufferBeginInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    // Promises a single submission, so the driver need not keep the recording fit for another.
    info.flags = one_time ? VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT : 0;
    result = vkBeginCommandBuffer(command_buffer, &info);
    if (result != VK_SUCCESS) {
      ReportVkResult(result, __FILE__, __LINE__);
      // The caller gets null and could not free the buffer, so it goes back to the pool here.
      vkFreeCommandBuffers(device_, command_pool_, 1, &command_buffer);
      return VK_NULL_HANDLE;
    }
  }
  return command_buffer;
}

// Takes a buffer that is still recording. With free set, the buffer is gone afterwards on the
// failure paths too; otherwise it stays with the caller.
bool GpuDeviceVulkan::FlushCommandBuffer(VkCommandBuffer command_buffer, VkQueue queue, bool free) {
  if (command_buffer == VK_NULL_HANDLE) return false;
  // Work queued in the ring before this goes first, so the queue's order is the order of the calls.
  if (command_buffers_) command_buffers_->SubmitCommandBuffer(false);
  VkResult result = vkEndCommandBuffer(command_buffer);
  if (result != VK_SUCCESS) ReportVkResult(result, __FILE__, __LINE__);
  bool done = result == VK_SUCCESS;
  if (done) {
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &command_buffer;
    result = CallQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE);
    if (result != VK_SUCCESS) {
      ReportVkFailure("vkQueueSubmit", result);
      done = false;
    } else {
      // No fence is used, so the wait covers the whole queue, the ring's work included. It must
      // come before the free below, as a command buffer still in flight may not be freed.
      result = CallQueueWaitIdle(queue);
      if (result != VK_SUCCESS) ReportVkFailure("vkQueueWaitIdle", result);
    }
  }
  if (free) vkFreeCommandBuffers(device_, command_pool_, 1, &command_buffer);
  return done;
}

VkShaderModule GpuDeviceVulkan::LoadShaderModule(const std::string& path) {
  std::vector<uint32_t> code;
  const int64_t size = ReadSpirvFile(path, &code);
  // Holds for a size of 0, where the check below is skipped by the short circuit; otherwise
  // CheckSpirvModule is handed the string to give its own reason.
  std::string reason = "it cannot be read";
  if (size == 0 || !CheckSpirvModule(code, size, &reason)) {
    // The driver never sees a module that is not one.
    ReportShaderFileFailure(path, reason);
    LogPrintf(0, "[GpuDeviceVulkan::LoadShaderModule] %s is not a SPIR-V module: %s.", path.c_str(), reason.c_str());
    return VK_NULL_HANDLE;
  }
  VkShaderModuleCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  // Vulkan takes the size in bytes although the code is an array of 32-bit words: 256 words are
  // 1024 bytes.
  info.codeSize = static_cast<size_t>(size);
  info.pCode = code.data();
  VkShaderModule module = VK_NULL_HANDLE;
  const VkResult result = vkCreateShaderModule(device_, &info, nullptr, &module);
  if (result != VK_SUCCESS) {
    ReportVkFailure("Failed to create vertex shader module.", result);
    return VK_NULL_HANDLE;
  }
  return module;
}

bool GpuDeviceVulkan::HasFormatFeatures(VkFormat format, VkFormatFeatureFlags features) const {
  // False is also the answer before a physical device is picked, and for a pixel format that has
  // no Vulkan counterpart.
  if (physical_device_ == VK_NULL_HANDLE || format == VK_FORMAT_UNDEFINED) return false;
  VkFormatProperties properties;
  vkGetPhysicalDeviceFormatProperties(physical_device_, format, &properties);
  // Each of the bits asked for must be present. Only optimal tiling is looked at, so the answer
  // does not hold for linear images.
  return (properties.optimalTilingFeatures & features) == features;
}

bool GpuDeviceVulkan::IsFormatSampleable(VkFormat format) const {
  // Block formats need their feature enabled; ETC2 and EAC are never enabled (the CPU decodes them).
  if (format >= VK_FORMAT_BC1_RGB_UNORM_BLOCK && format <= VK_FORMAT_BC7_SRGB_BLOCK &&
      !enabled_features_.textureCompressionBC) {
    return false;
  }
  // The range relies on the order of the enumeration, where ETC2, EAC and ASTC follow each other;
  // ASTC is therefore refused here as well.
  if (format >= VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK && format <= VK_FORMAT_ASTC_12x12_SRGB_BLOCK) return false;
  // Being a copy target is required too, so that a texture of the format can be filled from a
  // buffer.
  return HasFormatFeatures(format, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT);
}

}  // namespace qel
