#pragma once
// The toolkit's device for graphics interface 2, one per window thread: instance, physical and logical
// device, graphics queue, command pool, the 16-slot command ring, the render-state block and, for a
// window, its surface, swap chain with one depth image per swap image, render pass, framebuffers and
// the two present semaphores. It offers the passes buffer creation, memory-type search, buffer copies
// and shader modules, and writes the Vulkan column of the pixel-format table when it starts.
//
// A device made without a window has no surface and no swap chain: it draws into frame-buffer objects
// only. Construction never ends the process: IsReady tells whether every start-up step succeeded (a
// failing step has written its fatal line), and the display refuses a device that is not ready.
#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelPlatform/Vulkan/WindowPixels.h"
#include "QelPlatform/WindowTypes.h"

namespace qel {

class CommandBuferManager;
class GpuRSVulkan;

class GpuDeviceVulkan : public GpuDevice {
 public:
  static constexpr VkFormat kPreferredSurfaceFormat = VK_FORMAT_B8G8R8A8_UNORM;
  static constexpr VkFormat kDepthFormat = VK_FORMAT_D24_UNORM_S8_UINT;

  // window null: no surface. The format id is ignored, as the window's format is the surface's.
  GpuDeviceVulkan(void* module_instance, platform::HWND window, int32_t width, int32_t height, PixelFormatId format);
  ~GpuDeviceVulkan() override;

  bool IsReady() const { return ready_; }

  // ---- GpuDevice ----
  // Textures answer null for a level count past the full chain of their size, or when the device refused
  // the image (logged); the 1D, array, cube and volume kinds are made as the 2D one is.
  ObjectRef<IOpenGLTexture1D> CreateTexture1D(int32_t width, int32_t levels, PixelFormatId format, int32_t flags,
                                              const char* file, int line) override;
  ObjectRef<IOpenGLTexture2D> CreateTexture2D(int32_t width, int32_t height, int32_t levels, PixelFormatId format,
                                              int32_t flags, const char* file, int line) override;
  ObjectRef<IOpenGLTexture2DArray> CreateTexture2DArray(int32_t width, int32_t height, int32_t layers, int32_t levels,
                                                        PixelFormatId format, int32_t flags, const char* file,
                                                        int line) override;
  ObjectRef<IOpenGLCubeTexture> CreateCubeTexture(int32_t size, int32_t levels, PixelFormatId format,
                                                  int32_t flags) override;
  ObjectRef<IOpenGLTextureCubeArray> CreateTextureCubeArray(int32_t size, int32_t cubes, int32_t levels,
                                                            PixelFormatId format, int32_t flags, const char* file,
                                                            int line) override;
  ObjectRef<IOpenGLVolumeTexture> CreateVolumeTexture(int32_t width, int32_t height, int32_t depth, int32_t levels,
                                                      PixelFormatId format, int32_t flags) override;
  ObjectRef<IOpenGLFrameBufferObject> CreateFrameBufferObject() override;
  ObjectRef<IOpenGLSampler> CreateSampler(const SamplerDescription& description, const char* file, int line) override;
  ObjectRef<IOpenGLFrameBufferObject> GetCurrentFrameBufferObject() override { return frame_buffer_; }
  void SetCurrentFrameBufferObject(ObjectRef<IOpenGLFrameBufferObject> frame_buffer) override;
  ObjectRef<IOpenGLBaseTexture> GetCurrentColorAttachment(int index) override;
  ObjectRef<IOpenGLBaseTexture> GetCurrentDepthAttachment() override;
  void ActivateDefaultFrameBuffer() override {}
  void DeactivateFrameBuffer() override { frame_buffer_.Release(); }
  // Makes this the calling thread's Vulkan device (see GetCurrentVulkanDevice).
  void MakeCurrent() override;
  // Records the clears into a ring command buffer and queues them: later work in the ring, and anything
  // that waits for it, comes after them.
  void Clear(const Color& colour, float depth, int stencil, bool clear_colour, bool clear_depth,
             bool clear_stencil) override;
  void EnableVSync() override;
  void DisableVSync() override;

  // ---- The window (nothing without a surface) ----
  // Ends the frame: the window image goes to the presentation engine and the next one is acquired. A
  // swap chain the surface no longer matches is rebuilt at once and acquired again.
  void Present();
  // Rebuilds every size-dependent object after the device is idle; a zero size leaves no swap chain
  // (nothing is presented) until a later resize.
  void Resize(int32_t width, int32_t height);
  // Records a barrier of the current window image (or its depth image) to the layout, unless it is there.
  void TransitionSwapImage(VkImageLayout layout, VkCommandBuffer command_buffer);
  void TransitionDepthImage(VkImageLayout layout, VkCommandBuffer command_buffer);
  // The window has images to draw into and show (a swap chain, or images shown from memory).
  bool HasSwapChain() const { return swapchain_ != VK_NULL_HANDLE || window_pixels_ != nullptr; }
  // How frames reach the window. From memory: on a device that draws on the processor, the window images
  // are the device's own, and Present copies the finished frame into memory the X server reads and puts
  // it into the window, in place of the driver's swap chain (whose presentation took several times
  // longer than drawing a whole window). The swap chain stays for other devices and for windows whose
  // pixels are not 8-bit blue-green-red words.
  using WindowPresentation = platform::WindowPresentation;
  WindowPresentation GetWindowPresentation() const {
    return present_from_memory_ ? WindowPresentation::kFromMemory : WindowPresentation::kSwapChain;
  }
  // What window devices (of every interface) made after the call may use: kFromMemory (the default) where
  // it works, or always kSwapChain.
  static void SetAllowedWindowPresentation(WindowPresentation presentation) {
    platform::SetAllowedWindowPresentation(presentation);
  }
  bool IsImageAcquired() const { return image_acquired_; }
  VkRenderPass GetRenderPass() const { return render_pass_; }
  uint32_t GetSubpass() const { return 0; }
  VkFramebuffer GetCurrentFramebuffer() const;
  // The acquired window image, null without one; readable by copies when the surface allows it.
  VkImage GetCurrentSwapImage() const;
  bool IsSwapImageReadable() const { return swap_image_readable_; }
  VkCommandBuffer GetCurrentImageCommandBuffer() const;
  VkExtent2D GetSwapExtent() const { return swap_extent_; }
  VkSurfaceFormatKHR GetSurfaceFormat() const { return surface_format_; }
  VkPresentModeKHR GetPresentMode() const { return present_mode_; }
  VkFormat GetDepthFormat() const { return depth_format_; }
  uint32_t GetSwapImageCount() const { return static_cast<uint32_t>(swap_images_.size()); }
  uint32_t GetCurrentImageIndex() const { return image_index_; }
  VkImageLayout GetSwapImageLayout(uint32_t index) const;
  VkImageLayout GetDepthImageLayout(uint32_t index) const;
  // How often the swap chain was built (start-up included).
  int32_t GetSwapChainBuildCount() const { return build_count_; }

  // ---- Services of the passes ----
  // vkDeviceWaitIdle.
  void WaitIdle();
  // Draws the passes recorded since the device was made (for tests and benchmarks).
  uint64_t GetDrawCount() const { return draws_; }
  void DrawRecorded() { ++draws_; }
  // An exclusive buffer with memory of the first allowed type that has the properties, bound at 0. On a
  // failure (no such memory type included) both handles stay null and one line is written.
  VkResult CreateBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags properties, VkBuffer* buffer,
                        VkDeviceMemory* memory);
  void DestroyBuffer(VkBuffer buffer, VkDeviceMemory memory);
  // The first memory type allowed by the bits that has the properties; found false (and 0) when none has.
  uint32_t GetMemoryTypeIndex(uint32_t type_bits, VkMemoryPropertyFlags properties, bool* found) const;
  // Device memory of a type for the requirements; null (one line) when no type fits, the size exceeds the
  // heap or the allocation fails. For images and buffers made for content, which must not end the process.
  VkDeviceMemory AllocateMemory(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags properties,
                                const char* failure_text);
  // One copy recorded in a ring command buffer; the submission handle, or kOutOfOrder on a failure.
  uint64_t CopyBuffer(VkBuffer destination, VkDeviceSize destination_offset, VkBuffer source,
                      VkDeviceSize source_offset, VkDeviceSize size, bool submit_now);
  // A copy of size bytes from offset 0 to 0 in a one-time command buffer, waited for.
  bool CopyBufferNow(VkDeviceSize size, VkBuffer source, VkBuffer destination);
  VkCommandBuffer CreateOneTimeCommandBuffer(VkCommandBufferLevel level, bool begin, bool one_time);
  // Ends, submits alone, waits for the queue and frees when asked; false when the work did not run.
  bool FlushCommandBuffer(VkCommandBuffer command_buffer, VkQueue queue, bool free);
  // A SPIR-V module from a file; null when it cannot be read, is not a module (both with the fatal line
  // naming the file) or cannot be made.
  VkShaderModule LoadShaderModule(const std::string& path);
  // Whether images of the format can be sampled (optimal tiling), and other format features.
  bool IsFormatSampleable(VkFormat format) const;
  bool HasFormatFeatures(VkFormat format, VkFormatFeatureFlags features) const;
  bool SupportsMirrorClampToEdge() const { return mirror_clamp_; }
  bool SupportsImageCubeArray() const { return enabled_features_.imageCubeArray == VK_TRUE; }

  VkInstance GetInstance() const { return instance_; }
  VkDevice GetDevice() const { return device_; }
  VkPhysicalDevice GetPhysicalDevice() const { return physical_device_; }
  const VkPhysicalDeviceProperties& GetProperties() const { return properties_; }
  const VkPhysicalDeviceFeatures& GetEnabledFeatures() const { return enabled_features_; }
  const VkPhysicalDeviceMemoryProperties& GetMemoryProperties() const { return memory_properties_; }
  const std::vector<std::string>& GetEnabledExtensions() const { return enabled_extensions_; }
  VkQueue GetGraphicsQueue() const { return graphics_queue_; }
  uint32_t GetGraphicsFamily() const { return graphics_family_; }
  VkCommandPool GetCommandPool() const { return command_pool_; }
  CommandBuferManager* GetCommandBufferManager() const { return command_buffers_.get(); }
  // Grows whenever an image view is destroyed: a descriptor written earlier may name a handle that a new
  // view has taken since, so sets kept for reuse that name it are written again.
  uint64_t GetViewGeneration() const { return view_generation_.load(std::memory_order_relaxed); }
  // Notes the views of an image about to be destroyed (null handles ignored).
  void RetireViews(uint64_t view, uint64_t other_view = 0);
  // Calls retired(view) for each view retired after generation `since`; false when the log no longer
  // reaches back that far (then any kept set may name a retired view).
  bool ForEachViewRetiredSince(uint64_t since, const std::function<void(uint64_t)>& retired) const;
  // The views the log keeps.
  static constexpr size_t kRetiredViewLog = 256;
  GpuRSVulkan* GetRenderStatesVulkan() const;

 private:
  bool CreateInstance();
  bool PickPhysicalDevice();
  bool CreateLogicalDevice();
  // The window side.
  bool CreateSurface();
  bool CreateRenderPass();
  bool CreateSemaphores();
  bool CreateSwapChain();
  void DestroySwapChain();
  // Rebuilds the window's objects with the stored size and acquires; false when that failed.
  bool Rebuild();
  // Acquires the next window image, rebuilding once when the swap chain is out of date.
  bool AcquireNextImage();
  // A 2D image of the window's size in device memory, bound; false (logged) on a failure.
  bool CreateWindowImage(VkFormat format, VkImageUsageFlags usage, VkImage* image, VkDeviceMemory* memory);
  bool CreateDepthImage(uint32_t index);
  // The window images and the buffer a frame is shown from, when presenting from memory; false (what
  // was made is destroyed by DestroySwapChain) when any of them cannot be made.
  bool CreateShownImages();
  void DestroyShownImages();
  // Copies the current image into the window and takes the next one.
  void PresentFromMemory(VkCommandBuffer command_buffer);
  // The command ring's current command buffer for one piece of the device's own work.
  VkCommandBuffer BeginRing();

  void* module_instance_;
  platform::HWND window_;
  std::string application_name_ = "JHX APP";
  int32_t width_ = 1280;
  int32_t height_ = 720;
  bool ready_ = false;

  VkInstance instance_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_device_ = VK_NULL_HANDLE;
  VkDevice device_ = VK_NULL_HANDLE;
  uint32_t graphics_family_ = UINT32_MAX;
  uint32_t compute_family_ = UINT32_MAX;
  uint32_t transfer_family_ = UINT32_MAX;
  VkQueue graphics_queue_ = VK_NULL_HANDLE;
  VkQueue compute_queue_ = VK_NULL_HANDLE;
  VkQueue transfer_queue_ = VK_NULL_HANDLE;
  VkCommandPool command_pool_ = VK_NULL_HANDLE;
  std::vector<std::string> device_extensions_;  // offered by the physical device
  std::vector<std::string> enabled_extensions_;
  VkPhysicalDeviceProperties properties_{};
  VkPhysicalDeviceFeatures features_{};
  VkPhysicalDeviceFeatures enabled_features_{};
  VkPhysicalDeviceMemoryProperties memory_properties_{};
  bool mirror_clamp_ = false;
  ObjectRef<IOpenGLFrameBufferObject> frame_buffer_;
  std::unique_ptr<CommandBuferManager> command_buffers_;

  // The window side.
  VkSurfaceKHR surface_ = VK_NULL_HANDLE;
  VkSurfaceFormatKHR surface_format_{kPreferredSurfaceFormat, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
  VkPresentModeKHR present_mode_ = VK_PRESENT_MODE_IMMEDIATE_KHR;
  VkFormat depth_format_ = kDepthFormat;
  VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
  VkQueue present_queue_ = VK_NULL_HANDLE;
  std::vector<VkImage> swap_images_;
  bool swap_image_readable_ = false;
  std::vector<VkImageView> swap_views_;
  std::vector<VkFramebuffer> framebuffers_;
  VkRenderPass render_pass_ = VK_NULL_HANDLE;
  std::vector<VkImage> depth_images_;
  std::vector<VkImageView> depth_views_;
  std::vector<VkDeviceMemory> depth_memory_;
  std::vector<VkCommandBuffer> image_command_buffers_;
  std::vector<VkImageLayout> swap_layouts_;
  std::vector<VkImageLayout> depth_layouts_;
  VkExtent2D swap_extent_{0, 0};
  uint32_t image_index_ = 0;
  bool image_acquired_ = false;
  // The acquire's semaphore has not been waited on yet: the first submission writing the image waits.
  bool acquire_wait_pending_ = false;
  // The current image was acquired from a swap chain that no longer matches the surface.
  bool rebuild_after_present_ = false;
  VkSemaphore image_available_ = VK_NULL_HANDLE;
  VkSemaphore render_finished_ = VK_NULL_HANDLE;
  int32_t build_count_ = 0;
  // Presentation from memory: the window images are owned here, and the finished frame is copied into
  // shown_buffer_ (mapped at shown_mapped_) and from there into the window's pixels.
  bool present_from_memory_ = false;
  std::unique_ptr<platform::WindowPixels> window_pixels_;
  std::vector<VkDeviceMemory> swap_memory_;
  VkBuffer shown_buffer_ = VK_NULL_HANDLE;
  VkDeviceMemory shown_memory_ = VK_NULL_HANDLE;
  const uint8_t* shown_mapped_ = nullptr;
  std::atomic<uint64_t> view_generation_{0};
  // The last kRetiredViewLog retired views, the one of generation g at g % kRetiredViewLog.
  mutable std::mutex retired_mutex_;
  std::vector<uint64_t> retired_views_ = std::vector<uint64_t>(kRetiredViewLog);
  uint64_t draws_ = 0;
};

// The Vulkan device made or made current last on the calling thread (textures and frame-buffer objects
// made on a thread without a display find their device here); null when none.
GpuDeviceVulkan* GetCurrentVulkanDevice();

}  // namespace qel
