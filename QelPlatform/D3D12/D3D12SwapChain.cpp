// Swap chains on the toolkit's windows. The back buffers are committed textures of the layer's own, so
// that their number, size and format are the application's whatever the surface offers; Present copies
// the current one into an image of a Vulkan swap chain sized to the window (stretched when the sizes
// differ) and moves to the next buffer in turn, as flip-model swap chains do. On a device that draws on
// the processor, 8-bit buffers are instead copied into memory and put into the window from there (the
// driver's own presentation cost several times a whole frame's drawing); the window then shows the
// frame when Present returns.
#include <algorithm>
#include <memory>
#include <vector>

#include "QelPlatform/D3D12/D3D12Objects.h"
#include "QelPlatform/Vulkan/WindowPixels.h"
#include "QelPlatform/VulkanSurface.h"

namespace qel::platform::d3d12 {

namespace {

// Upper limit on the number of buffers, tested at creation and again in ResizeBuffers. The lower
// limit is two, but ResizeBuffers also takes zero, which keeps the number there is.
constexpr UINT kMaxBuffers = 16;
// Both present paths take the frames in turn, so the fourth present reuses the commands and
// semaphore of the first and has to wait for that submission. The number is independent of how
// many back buffers there are.
constexpr size_t kFramesInFlight = 3;

// Tested before a format gets into desc_, both at creation and in ResizeBuffers. Init reads
// FindFormat's result for the format without a null test, so a format added here needs an entry
// there too.
bool Presentable(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_R10G10B10A2_UNORM:
    case DXGI_FORMAT_R16G16B16A16_FLOAT: return true;
    default: return false;
  }
}

// Starts recording a present's commands again.
void BeginOnce(VkCommandBuffer commands) {
  // The command buffer must no longer be in use by the queue. Both present paths therefore wait
  // for the frame's last submission before they come here.
  vkResetCommandBuffer(commands, 0);
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  // Each recording is submitted once and then recorded anew, even when the same back buffer comes
  // round again.
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(commands, &begin);
}

// Formats whose pixels WindowPixels takes as they are or with red and blue swapped.
bool ShownFromMemory(DXGI_FORMAT format) {
  // Both formats take four bytes a pixel, which the size of MakeShown's buffer relies on. Wider
  // formats and the 10-bit one go through the Vulkan swap chain.
  return format == DXGI_FORMAT_B8G8R8A8_UNORM || format == DXGI_FORMAT_R8G8B8A8_UNORM;
}

// Holds the back buffers and one of two ways to the window: pixels_ with shown_, or target_ with
// its images. A non-null pixels_ selects the first. BuildPresentation makes the choice at creation
// and again after each resize, and Init has to succeed before anything is presented. Three indices
// run independently: current_ for the back buffer, frame_ for the commands, and the image index
// that Vulkan hands out.
class SwapChain final : public DxgiObject<IDXGISwapChain3> {
 public:
  // Only stores values and takes references. What can fail is left to Init, which can return an
  // HRESULT. The device gets no reference of its own here, unlike the queue it was taken from.
  SwapChain(IDXGIFactory* factory, CommandQueue* queue, Device* device, HWND window, const DXGI_SWAP_CHAIN_DESC1& desc)
      : factory_(factory), queue_(queue), device_(device), window_(window), desc_(desc) {
    factory_->AddRef();
    queue_->AddRef();
  }
  ~SwapChain() override;
  HRESULT Init();

  HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) override { return factory_->QueryInterface(riid, parent); }
  // The object given as the device at creation is the command queue, so the queue answers for the
  // interface asked for.
  HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** device) override { return queue_->QueryInterface(riid, device); }
  HRESULT STDMETHODCALLTYPE Present(UINT sync_interval, UINT flags) override;
  HRESULT STDMETHODCALLTYPE GetBuffer(UINT index, REFIID riid, void** surface) override;
  HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) override;
  // The size here is the real one: zeros given at creation or to ResizeBuffers have been replaced
  // by then.
  HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_SWAP_CHAIN_DESC1* desc) override {
    if (!desc) return E_INVALIDARG;
    *desc = desc_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetHwnd(HWND* window) override {
    if (!window) return E_INVALIDARG;
    *window = window_;
    return S_OK;
  }
  // The buffer that the next Present will show, so the one to draw into now. It goes back to 0
  // whenever the buffers are made anew.
  UINT STDMETHODCALLTYPE GetCurrentBackBufferIndex() override { return current_; }
  // The parameters with dirty rectangles and scrolling are ignored, since the whole buffer is
  // copied each time.
  HRESULT STDMETHODCALLTYPE Present1(UINT sync_interval, UINT flags, const DXGI_PRESENT_PARAMETERS*) override {
    return Present(sync_interval, flags);
  }

  HRESULT STDMETHODCALLTYPE SetFullscreenState(BOOL, IDXGIOutput*) override {
    return NotImplemented("IDXGISwapChain::SetFullscreenState");
  }
  HRESULT STDMETHODCALLTYPE GetFullscreenState(BOOL*, IDXGIOutput**) override {
    return NotImplemented("IDXGISwapChain::GetFullscreenState");
  }
  HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC*) override { return NotImplemented("IDXGISwapChain::GetDesc"); }
  HRESULT STDMETHODCALLTYPE ResizeTarget(const DXGI_MODE_DESC*) override {
    return NotImplemented("IDXGISwapChain::ResizeTarget");
  }
  HRESULT STDMETHODCALLTYPE GetContainingOutput(IDXGIOutput**) override {
    return NotImplemented("IDXGISwapChain::GetContainingOutput");
  }
  HRESULT STDMETHODCALLTYPE GetFrameStatistics(DXGI_FRAME_STATISTICS*) override {
    return NotImplemented("IDXGISwapChain::GetFrameStatistics");
  }
  HRESULT STDMETHODCALLTYPE GetLastPresentCount(UINT*) override {
    return NotImplemented("IDXGISwapChain::GetLastPresentCount");
  }
  HRESULT STDMETHODCALLTYPE GetFullscreenDesc(DXGI_SWAP_CHAIN_FULLSCREEN_DESC*) override {
    return NotImplemented("IDXGISwapChain1::GetFullscreenDesc");
  }
  HRESULT STDMETHODCALLTYPE GetCoreWindow(REFIID, void**) override {
    return NotImplemented("IDXGISwapChain1::GetCoreWindow");
  }
  BOOL STDMETHODCALLTYPE IsTemporaryMonoSupported() override { return FALSE; }
  HRESULT STDMETHODCALLTYPE GetRestrictToOutput(IDXGIOutput**) override {
    return NotImplemented("IDXGISwapChain1::GetRestrictToOutput");
  }
  HRESULT STDMETHODCALLTYPE SetBackgroundColor(const DXGI_RGBA*) override {
    return NotImplemented("IDXGISwapChain1::SetBackgroundColor");
  }
  HRESULT STDMETHODCALLTYPE GetBackgroundColor(DXGI_RGBA*) override {
    return NotImplemented("IDXGISwapChain1::GetBackgroundColor");
  }
  HRESULT STDMETHODCALLTYPE SetRotation(DXGI_MODE_ROTATION) override {
    return NotImplemented("IDXGISwapChain1::SetRotation");
  }
  HRESULT STDMETHODCALLTYPE GetRotation(DXGI_MODE_ROTATION*) override {
    return NotImplemented("IDXGISwapChain1::GetRotation");
  }
  HRESULT STDMETHODCALLTYPE SetSourceSize(UINT, UINT) override { return NotImplemented("IDXGISwapChain2::SetSourceSize"); }
  HRESULT STDMETHODCALLTYPE GetSourceSize(UINT*, UINT*) override {
    return NotImplemented("IDXGISwapChain2::GetSourceSize");
  }
  HRESULT STDMETHODCALLTYPE SetMaximumFrameLatency(UINT) override {
    return NotImplemented("IDXGISwapChain2::SetMaximumFrameLatency");
  }
  HRESULT STDMETHODCALLTYPE GetMaximumFrameLatency(UINT*) override {
    return NotImplemented("IDXGISwapChain2::GetMaximumFrameLatency");
  }
  // The return type is a handle, so the result of NotImplemented cannot be passed on and the
  // caller gets null.
  HANDLE STDMETHODCALLTYPE GetFrameLatencyWaitableObject() override {
    NotImplemented("IDXGISwapChain2::GetFrameLatencyWaitableObject");
    return nullptr;
  }
  HRESULT STDMETHODCALLTYPE SetMatrixTransform(const DXGI_MATRIX_3X2_F*) override {
    return NotImplemented("IDXGISwapChain2::SetMatrixTransform");
  }
  HRESULT STDMETHODCALLTYPE GetMatrixTransform(DXGI_MATRIX_3X2_F*) override {
    return NotImplemented("IDXGISwapChain2::GetMatrixTransform");
  }
  HRESULT STDMETHODCALLTYPE CheckColorSpaceSupport(DXGI_COLOR_SPACE_TYPE, UINT*) override {
    return NotImplemented("IDXGISwapChain3::CheckColorSpaceSupport");
  }
  HRESULT STDMETHODCALLTYPE SetColorSpace1(DXGI_COLOR_SPACE_TYPE) override {
    return NotImplemented("IDXGISwapChain3::SetColorSpace1");
  }
  HRESULT STDMETHODCALLTYPE ResizeBuffers1(UINT, UINT, UINT, DXGI_FORMAT, UINT, const UINT*, IUnknown* const*) override {
    return NotImplemented("IDXGISwapChain3::ResizeBuffers1");
  }

  // MakeShown sets pixels_ and DropShown clears it, so the answer can change when ResizeBuffers
  // changes the format or size.
  bool FromMemory() const { return pixels_ != nullptr; }

  // Each interface that IDXGISwapChain3 derives from has an id of its own and must be listed, or a
  // query for the older interface would fail.
  bool Implements(REFIID riid) const override {
    return DxgiObject::Implements(riid) || riid == __uuidof(IDXGIDeviceSubObject) ||
           riid == __uuidof(IDXGISwapChain) || riid == __uuidof(IDXGISwapChain1) ||
           riid == __uuidof(IDXGISwapChain2) || riid == __uuidof(IDXGISwapChain3);
  }

 private:
  // One present in flight: its commands, the semaphore the acquired image signals and the submission
  // that used them last.
  struct Frame {
    // Allocated from pool_ and freed with it, so the destructor does not free it singly.
    VkCommandBuffer commands = VK_NULL_HANDLE;
    // Used only on the way through the Vulkan swap chain; frames shown from memory acquire no
    // image.
    VkSemaphore acquired = VK_NULL_HANDLE;
    // Zero means that nothing was submitted yet, so there is nothing to wait for. Submit also
    // gives zero when it fails.
    uint64_t submission = 0;
  };

  // Fills buffers_ from desc_ and expects it to be empty. The method name serves only the log, so
  // that a message names the call the application made.
  HRESULT MakeBuffers(const char* method);
  void DropBuffers();
  // Where frames go: memory and the window's pixels when the device and format allow it and they can be
  // made, else the Vulkan swap chain; false (logged) when neither can be made.
  bool BuildPresentation(const char* method);
  // The window's pixels and the buffer the back buffers are copied into, at the buffers' size; false
  // when they cannot be made (the swap chain is used then).
  bool MakeShown();
  void DropShown();
  HRESULT PresentFromMemory(const char* method);
  // The Vulkan swap chain at the window's size now, replacing the one there was; false (logged) on failure.
  bool BuildTarget(const char* method);
  void DropTargetImages();

  IDXGIFactory* factory_;
  CommandQueue* queue_;
  Device* device_;
  HWND window_;
  // The description in force. Its BufferCount is the modulus for current_, so it has to agree with
  // the size of buffers_.
  DXGI_SWAP_CHAIN_DESC1 desc_;
  // One reference is held on each buffer until DropBuffers; ResizeBuffers relies on this when it
  // looks for references of others.
  std::vector<Resource*> buffers_;
  UINT current_ = 0;

  // Made once by Init and kept through all rebuilds of target_. It also gives the window's size
  // when the application passes zero.
  VkSurfaceKHR surface_ = VK_NULL_HANDLE;
  VkSwapchainKHR target_ = VK_NULL_HANDLE;
  // Chosen once by Init and kept when ResizeBuffers changes the buffers' format, since the blit
  // converts between the two.
  VkFormat target_format_ = VK_FORMAT_UNDEFINED;
  // The size target_ was made with. It follows the window and can differ from the size in desc_,
  // in which case the blit scales.
  VkExtent2D target_extent_{};
  std::vector<VkImage> target_images_;
  std::vector<VkSemaphore> rendered_;  // per target image: the copy is done, the image may be shown
  VkCommandPool pool_ = VK_NULL_HANDLE;
  std::vector<Frame> frames_;
  size_t frame_ = 0;

  bool memory_allowed_ = false;  // the device draws on the processor, and windows may be shown from memory
  std::unique_ptr<WindowPixels> pixels_;
  Resource* shown_ = nullptr;  // a read-back buffer of the back buffers' rows, mapped at shown_rows_
  const uint8_t* shown_rows_ = nullptr;
};

// Also runs for an object whose Init stopped halfway, so handles may still be null. They are
// tested first or go to Vulkan calls that accept null.
SwapChain::~SwapChain() {
  VkDevice vk = device_->vk();
  device_->WaitSubmission(device_->LastSubmission());
  {
    // A Vulkan queue may be used by one thread at a time, hence the mutex. The wait for the last
    // submission does not cover presents given to the queue, so the queue is also brought to idle.
    std::lock_guard lock(device_->queue_mutex);
    vkQueueWaitIdle(device_->queue());
  }
  DropBuffers();
  DropShown();
  for (Frame& frame : frames_) vkDestroySemaphore(vk, frame.acquired, nullptr);
  if (pool_) vkDestroyCommandPool(vk, pool_, nullptr);
  // Vulkan wants the swap chain destroyed before the surface it was made on, so the order from
  // here is semaphores, swap chain, surface.
  DropTargetImages();
  if (target_) vkDestroySwapchainKHR(vk, target_, nullptr);
  if (surface_) vkDestroySurfaceKHR(device_->instance(), surface_, nullptr);
  // The references go last because the lines above still use device_, which came from the queue.
  queue_->Release();
  factory_->Release();
}

// Gives up only the swap chain's own references. Work that still uses the buffers has to be
// finished, which the destructor and ResizeBuffers see to by waiting first.
void SwapChain::DropBuffers() {
  for (Resource* buffer : buffers_) buffer->Release();
  buffers_.clear();
}

// Copes with any half-made state: shown_rows_ is set only after Map succeeded, so a buffer that
// was never mapped is released without Unmap. Calling it again does nothing. No copy into shown_
// may still be running.
void SwapChain::DropShown() {
  pixels_.reset();
  if (shown_rows_) shown_->Unmap(0, nullptr);
  if (shown_) shown_->Release();
  shown_ = nullptr;
  shown_rows_ = nullptr;
}

bool SwapChain::MakeShown() {
  // The old pieces go before any test, so each early return leaves pixels_ null and Present takes
  // the Vulkan swap chain.
  DropShown();
  if (!memory_allowed_ || !ShownFromMemory(desc_.Format)) return false;
  pixels_ = WindowPixels::Create(window_, static_cast<int32_t>(desc_.Width), static_cast<int32_t>(desc_.Height));
  if (!pixels_) return false;
  D3D12_RESOURCE_DESC desc{};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  // Four bytes a pixel with no padding between rows: 1920 by 1080 takes 8,294,400 bytes. The width
  // is widened first so that the product is computed in 64 bits.
  desc.Width = uint64_t{desc_.Width} * desc_.Height * 4;
  desc.Height = desc.DepthOrArraySize = desc.MipLevels = 1;
  desc.SampleDesc.Count = 1;
  desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  D3D12_HEAP_PROPERTIES heap{};
  // The processor reads from this heap type. D3D12 wants its resources created in the
  // copy-destination state, as is done below.
  heap.Type = D3D12_HEAP_TYPE_READBACK;
  ID3D12Resource* made = nullptr;
  void* mapped = nullptr;
  if (FAILED(device_->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST,
                                              nullptr, __uuidof(ID3D12Resource), reinterpret_cast<void**>(&made)))) {
    // pixels_ exists already at this point. Left in place, it would send Present down the memory
    // path with no buffer to copy into.
    DropShown();
    return false;
  }
  shown_ = static_cast<Resource*>(made);
  // Mapped once and left so until DropShown; every present from memory reads through the same
  // pointer.
  if (FAILED(shown_->Map(0, nullptr, &mapped))) {
    DropShown();
    return false;
  }
  shown_rows_ = static_cast<const uint8_t*>(mapped);
  return true;
}

bool SwapChain::BuildPresentation(const char* method) {
  if (MakeShown()) {
    // The swap chain of an earlier size goes: frames no longer reach it.
    if (target_) {
      {
        // Presents queued earlier may still use the old images and their semaphores, so the queue
        // has to be idle before they are destroyed.
        std::lock_guard lock(device_->queue_mutex);
        vkQueueWaitIdle(device_->queue());
      }
      DropTargetImages();
      vkDestroySwapchainKHR(device_->vk(), target_, nullptr);
      // Cleared because a later BuildTarget passes target_ as the old swap chain and the
      // destructor tests it.
      target_ = VK_NULL_HANDLE;
    }
    return true;
  }
  // Reached with pixels_ null, since MakeShown leaves nothing behind when it returns false.
  return BuildTarget(method);
}

// The images belong to the Vulkan swap chain and are only forgotten here, while the semaphores are
// this class's own. The callers have brought the queue to idle first.
void SwapChain::DropTargetImages() {
  for (VkSemaphore semaphore : rendered_) vkDestroySemaphore(device_->vk(), semaphore, nullptr);
  rendered_.clear();
  target_images_.clear();
}

HRESULT SwapChain::MakeBuffers(const char* method) {
  D3D12_RESOURCE_DESC desc{};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  desc.Width = desc_.Width;
  desc.Height = desc_.Height;
  desc.DepthOrArraySize = desc.MipLevels = 1;
  desc.Format = desc_.Format;
  desc.SampleDesc.Count = 1;
  desc.Flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = D3D12_HEAP_TYPE_DEFAULT;
  for (UINT i = 0; i < desc_.BufferCount; ++i) {
    ID3D12Resource* made = nullptr;
    // The present state has the same value as the common state, for which LayoutOf gives the
    // general layout.
    const HRESULT result = device_->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_PRESENT,
                                                            nullptr, __uuidof(ID3D12Resource), reinterpret_cast<void**>(&made));
    if (FAILED(result)) {
      LogPlatformError("[%s] cannot make a %ux%u back buffer", method, desc_.Width, desc_.Height);
      // All or none: when the third of three buffers fails, the first two are released as well,
      // and GetBuffer then refuses every index.
      DropBuffers();
      return result;
    }
    buffers_.push_back(static_cast<Resource*>(made));
  }
  current_ = 0;
  return S_OK;
}

bool SwapChain::BuildTarget(const char* method) {
  VkPhysicalDevice physical = device_->physical();
  VkSurfaceCapabilitiesKHR caps{};
  if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, surface_, &caps) != VK_SUCCESS) {
    LogPlatformError("[%s] the window's surface cannot be queried", method);
    return false;
  }
  // Frames arrive by a blit, not by drawing, so this is the one usage the images need.
  if (!(caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT)) {
    LogPlatformError("[%s] the window's images cannot be copied to", method);
    return false;
  }
  VkExtent2D extent = caps.currentExtent;
  // This value means that the surface has no size of its own and takes the swap chain's, so the
  // buffers' size is used.
  if (extent.width == UINT32_MAX) extent = {desc_.Width, desc_.Height};
  // Keeps the size within what the surface allows. With 800 by 600 buffers and a surface reporting
  // 1024 by 768, the images get 1024 by 768 and the blit stretches the frame.
  extent.width = std::clamp(extent.width, caps.minImageExtent.width, caps.maxImageExtent.width);
  extent.height = std::clamp(extent.height, caps.minImageExtent.height, caps.maxImageExtent.height);
  // A minimised window can report no area, and Vulkan does not accept images without one.
  if (extent.width == 0 || extent.height == 0) {
    LogPlatformError("[%s] the window has no area to show", method);
    return false;
  }
  uint32_t images = std::max(caps.minImageCount, 2u);
  // A maximum of zero means no limit. A minimum of 3 with no limit asks for 3 images; a minimum
  // and maximum of 1 ask for 1.
  if (caps.maxImageCount) images = std::min(images, caps.maxImageCount);
  VkSwapchainCreateInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  info.surface = surface_;
  info.minImageCount = images;
  info.imageFormat = target_format_;
  info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  info.imageExtent = extent;
  info.imageArrayLayers = 1;
  info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = caps.currentTransform;
  // Exactly one bit must be given. Opaque is preferred, so that alpha in the frame does not let
  // the desktop through; otherwise the expression picks the lowest bit on offer, as 1100 in binary
  // gives 0100.
  info.compositeAlpha = (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR)
                            ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR
                            : static_cast<VkCompositeAlphaFlagBitsKHR>(caps.supportedCompositeAlpha &
                                                                       -caps.supportedCompositeAlpha);
  // The one mode that Vulkan requires surfaces to support, so it needs no query. The sync interval
  // given to Present does not change it.
  info.presentMode = VK_PRESENT_MODE_FIFO_KHR;
  info.clipped = VK_TRUE;
  // Lets the driver hand resources over from the old swap chain. That one is retired even if the
  // creation fails, which is why it is destroyed below in either case.
  info.oldSwapchain = target_;
  VkDevice vk = device_->vk();
  VkSwapchainKHR made = VK_NULL_HANDLE;
  const VkResult result = vkCreateSwapchainKHR(vk, &info, nullptr, &made);
  // The old images may still be shown: their semaphores go once the queue is idle.
  {
    std::lock_guard lock(device_->queue_mutex);
    vkQueueWaitIdle(device_->queue());
  }
  DropTargetImages();
  if (target_) vkDestroySwapchainKHR(vk, target_, nullptr);
  target_ = made;
  if (result != VK_SUCCESS) {
    LogPlatformError("[%s] vkCreateSwapchainKHR failed: %d", method, result);
    target_ = VK_NULL_HANDLE;
    return false;
  }
  target_extent_ = extent;
  uint32_t count = 0;
  vkGetSwapchainImagesKHR(vk, target_, &count, nullptr);
  // The driver may make more images than were asked for, so the number is read back and not taken
  // from the request.
  target_images_.resize(count);
  vkGetSwapchainImagesKHR(vk, target_, &count, target_images_.data());
  VkSemaphoreCreateInfo semaphore{};
  semaphore.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  // Filled with null first, so that after a failure partway DropTargetImages meets only made or
  // null handles. There is one per image because a present does not tell when it is done with its
  // semaphore; acquiring the same image again does.
  rendered_.assign(count, VK_NULL_HANDLE);
  for (VkSemaphore& made_semaphore : rendered_) {
    if (vkCreateSemaphore(vk, &semaphore, nullptr, &made_semaphore) != VK_SUCCESS) {
      LogPlatformError("[%s] cannot make the swap chain's semaphores", method);
      return false;
    }
  }
  return true;
}

// The surface comes first, because the format and any size given as zero are read from it. A
// failure returns at once without undoing the earlier steps: MakeSwapChain releases the object and
// the destructor clears up.
HRESULT SwapChain::Init() {
  const char* method = "IDXGIFactory2::CreateSwapChainForHwnd";
  VkDevice vk = device_->vk();
  if (CreateVulkanSurface(device_->instance(), window_, &surface_) != VK_SUCCESS) {
    LogPlatformError("[%s] no surface for the window (not a window of the calling thread?)", method);
    return DXGI_ERROR_INVALID_CALL;
  }
  VkBool32 supported = VK_FALSE;
  vkGetPhysicalDeviceSurfaceSupportKHR(device_->physical(), device_->queue_family(), surface_, &supported);
  uint32_t count = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(device_->physical(), surface_, &count, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(count);
  vkGetPhysicalDeviceSurfaceFormatsKHR(device_->physical(), surface_, &count, formats.data());
  // The copy converts: the buffer's own format when the surface has it, else an 8-bit one it has.
  const VkFormat wanted = FindFormat(desc_.Format)->vk;
  // The order is the preference. A 16-bit float buffer on a surface that lists only B8G8R8A8 ends
  // up with that format. The colour space has to match too, because BuildTarget asks for this very
  // pair.
  for (VkFormat candidate : {wanted, VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM}) {
    if (std::any_of(formats.begin(), formats.end(), [&](const VkSurfaceFormatKHR& f) {
          return f.format == candidate && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
        })) {
      target_format_ = candidate;
      break;
    }
  }
  // Required even where frames will be shown from memory, since BuildPresentation can fall back to
  // the Vulkan swap chain at any resize.
  if (!supported || target_format_ == VK_FORMAT_UNDEFINED) {
    LogPlatformError("[%s] the queue cannot show images on this window", method);
    return DXGI_ERROR_UNSUPPORTED;
  }
  if (desc_.Width == 0 || desc_.Height == 0) {
    // Zero takes the window's size.
    VkSurfaceCapabilitiesKHR caps{};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device_->physical(), surface_, &caps);
    // A surface without a size of its own gives nothing to go by, and there is no earlier size
    // either, so 1 stands in. ResizeBuffers keeps the old size in this case.
    if (desc_.Width == 0) desc_.Width = caps.currentExtent.width == UINT32_MAX ? 1 : caps.currentExtent.width;
    if (desc_.Height == 0) desc_.Height = caps.currentExtent.height == UINT32_MAX ? 1 : caps.currentExtent.height;
  }
  VkCommandPoolCreateInfo pool{};
  pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // Without this flag BeginOnce could not reset one command buffer while others from the pool are
  // still in use.
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = device_->queue_family();
  if (vkCreateCommandPool(vk, &pool, nullptr, &pool_) != VK_SUCCESS) return E_OUTOFMEMORY;
  // Presents in flight: a present waits for the one that used its frame before.
  frames_.resize(kFramesInFlight);
  for (Frame& frame : frames_) {
    VkCommandBufferAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocate.commandPool = pool_;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    VkSemaphoreCreateInfo semaphore{};
    semaphore.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    if (vkAllocateCommandBuffers(vk, &allocate, &frame.commands) != VK_SUCCESS ||
        vkCreateSemaphore(vk, &semaphore, nullptr, &frame.acquired) != VK_SUCCESS) {
      return E_OUTOFMEMORY;
    }
  }
  const HRESULT made = MakeBuffers(method);
  if (FAILED(made)) return made;
  VkPhysicalDeviceProperties properties{};
  vkGetPhysicalDeviceProperties(device_->physical(), &properties);
  // Has to be set before BuildPresentation, whose MakeShown reads it. It holds for the object's
  // life, while the format is tested anew at every resize.
  memory_allowed_ = PresentsFromMemory(properties.deviceType);
  return BuildPresentation(method) ? S_OK : E_FAIL;
}

HRESULT SwapChain::GetBuffer(UINT index, REFIID riid, void** surface) {
  if (!surface) return E_INVALIDARG;
  *surface = nullptr;
  if (index >= buffers_.size()) {
    LogPlatformError("[IDXGISwapChain::GetBuffer] buffer %u of %zu", index, buffers_.size());
    return DXGI_ERROR_INVALID_CALL;
  }
  // The caller gets a reference of its own and has to release it before ResizeBuffers, which
  // refuses while one is held.
  return buffers_[index]->QueryInterface(riid, surface);
}

// Blits the current back buffer into an acquired image and queues that image for showing. The
// order is held by semaphores: the blit waits for the acquired image, and the present waits for
// the blit.
HRESULT SwapChain::Present(UINT sync_interval, UINT flags) {
  const char* method = "IDXGISwapChain::Present";
  // A result set for this method is returned in place of the real work; no frame is shown and
  // current_ stays.
  if (HRESULT injected = S_OK; TakeInjectedResult(method, &injected)) return injected;
  if (sync_interval > 4) {
    LogPlatformError("[%s] sync interval %u is above 4", method, sync_interval);
    return DXGI_ERROR_INVALID_CALL;
  }
  // A test present shows nothing and must not move on to the next buffer.
  if (flags & DXGI_PRESENT_TEST) return S_OK;
  if (pixels_) return PresentFromMemory(method);
  VkDevice vk = device_->vk();
  Frame& frame = frames_[frame_];
  frame_ = (frame_ + 1) % frames_.size();
  // The frame's commands and semaphore may still be in use by its last submission; recording over
  // them before it is done is not allowed.
  if (frame.submission && !device_->WaitSubmission(frame.submission)) return DXGI_ERROR_DEVICE_REMOVED;

  uint32_t image = 0;
  // The image index is the driver's choice and has no relation to current_. A suboptimal result
  // still delivers an image and signals the semaphore, so it counts as success below.
  VkResult acquired = vkAcquireNextImageKHR(vk, target_, UINT64_MAX, frame.acquired, VK_NULL_HANDLE, &image);
  if (acquired == VK_ERROR_OUT_OF_DATE_KHR) {
    // The window changed size: a swap chain of its new size.
    if (!BuildTarget(method)) return DXGI_ERROR_DEVICE_REMOVED;
    // The failed attempt acquired nothing and left the semaphore unsignalled, so the same one can
    // be used again.
    acquired = vkAcquireNextImageKHR(vk, target_, UINT64_MAX, frame.acquired, VK_NULL_HANDLE, &image);
  }
  if (acquired != VK_SUCCESS && acquired != VK_SUBOPTIMAL_KHR) {
    LogPlatformError("[%s] vkAcquireNextImageKHR failed: %d", method, acquired);
    return DXGI_ERROR_DEVICE_REMOVED;
  }

  Resource* buffer = buffers_[current_];
  // Remembered so that the buffer can be put back into this layout after the copy; the
  // application's next commands then find it as they left it.
  const VkImageLayout buffer_layout = buffer->layout(0);
  VkCommandBuffer commands = frame.commands;
  BeginOnce(commands);
  VkImageMemoryBarrier barriers[2]{};
  for (VkImageMemoryBarrier& barrier : barriers) {
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  }
  barriers[0].image = buffer->image();
  // What wrote the buffer last is not known here, so the barrier waits for all stages and all
  // kinds of writes.
  barriers[0].srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  barriers[0].dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  barriers[0].oldLayout = buffer_layout;
  barriers[0].newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  barriers[1].image = target_images_[image];
  barriers[1].dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  // The old contents may be dropped, since the blit covers the whole image.
  barriers[1].oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  barriers[1].newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                       nullptr, 2, barriers);
  VkImageBlit blit{};
  blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  blit.dstSubresource = blit.srcSubresource;
  blit.srcOffsets[1] = {static_cast<int32_t>(desc_.Width), static_cast<int32_t>(desc_.Height), 1};
  blit.dstOffsets[1] = {static_cast<int32_t>(target_extent_.width), static_cast<int32_t>(target_extent_.height), 1};
  // At equal sizes each pixel maps onto one pixel and needs no filtering; linear smooths the frame
  // only when it is stretched.
  const bool same_size = desc_.Width == target_extent_.width && desc_.Height == target_extent_.height;
  vkCmdBlitImage(commands, buffer->image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target_images_[image],
                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, same_size ? VK_FILTER_NEAREST : VK_FILTER_LINEAR);
  barriers[0].srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  barriers[0].dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  barriers[0].oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  barriers[0].newLayout = buffer_layout;
  barriers[1].srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  // No access is named because vkQueuePresentKHR itself makes the image's contents visible to the
  // display.
  barriers[1].dstAccessMask = 0;
  barriers[1].oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  barriers[1].newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
                       nullptr, 2, barriers);
  vkEndCommandBuffer(commands);

  // After everything the queue was given: the device's timeline orders the copy behind it.
  const Device::SemaphoreValue wait{frame.acquired, 0};
  // The zeros are unused timeline values: both semaphores are of the plain binary kind.
  const Device::SemaphoreValue signal{rendered_[image], 0};
  frame.submission = device_->Submit(1, &commands, &wait, &signal, method);
  if (!frame.submission) return DXGI_ERROR_DEVICE_REMOVED;
  VkPresentInfoKHR present{};
  present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
  present.waitSemaphoreCount = 1;
  present.pWaitSemaphores = &rendered_[image];
  present.swapchainCount = 1;
  present.pSwapchains = &target_;
  present.pImageIndices = &image;
  VkResult shown;
  {
    std::lock_guard lock(device_->queue_mutex);
    shown = vkQueuePresentKHR(device_->queue(), &present);
  }
  // Moves on once the present was queued, whatever its result. With three buffers the index runs
  // 0, 1, 2, 0.
  current_ = (current_ + 1) % desc_.BufferCount;
  if (shown == VK_ERROR_OUT_OF_DATE_KHR || shown == VK_SUBOPTIMAL_KHR) {
    // The window changed size: the next present shows it at the new one.
    if (!BuildTarget(method)) return DXGI_ERROR_DEVICE_REMOVED;
    return S_OK;
  }
  if (shown != VK_SUCCESS) {
    LogPlatformError("[%s] vkQueuePresentKHR failed: %d", method, shown);
    return DXGI_ERROR_DEVICE_REMOVED;
  }
  return S_OK;
}

// Copies the current buffer into shown_, waits for that copy and hands the rows to the window.
// Since each call waits for its own submission, there is never more than one such copy in flight.
HRESULT SwapChain::PresentFromMemory(const char* method) {
  Frame& frame = frames_[frame_];
  frame_ = (frame_ + 1) % frames_.size();
  if (frame.submission && !device_->WaitSubmission(frame.submission)) return DXGI_ERROR_DEVICE_REMOVED;
  Resource* buffer = buffers_[current_];
  const VkImageLayout buffer_layout = buffer->layout(0);
  VkCommandBuffer commands = frame.commands;
  BeginOnce(commands);
  VkImageMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  barrier.image = buffer->image();
  barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  barrier.oldLayout = buffer_layout;
  barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                       nullptr, 1, &barrier);
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  // The region's row length and image height stay zero, which means tightly packed rows, as
  // MakeShown's size assumes.
  region.imageExtent = {desc_.Width, desc_.Height, 1};
  vkCmdCopyImageToBuffer(commands, buffer->image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, shown_->buffer(), 1, &region);
  barrier.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  barrier.newLayout = buffer_layout;
  // Waiting for the submission alone does not make the copied bytes visible to the processor;
  // Vulkan asks for a barrier to host reads as well.
  VkMemoryBarrier to_host{};
  to_host.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT,
                       VK_PIPELINE_STAGE_ALL_COMMANDS_BIT | VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &to_host, 0, nullptr, 1,
                       &barrier);
  vkEndCommandBuffer(commands);
  // After everything the queue was given; the rows are read once the copy is done.
  frame.submission = device_->Submit(1, &commands, nullptr, nullptr, method);
  if (!frame.submission || !device_->WaitSubmission(frame.submission)) return DXGI_ERROR_DEVICE_REMOVED;
  // The flag is true for R8G8B8A8, whose red and blue lie the other way round from B8G8R8A8.
  pixels_->PutRows(shown_rows_, desc_.Format == DXGI_FORMAT_R8G8B8A8_UNORM);
  // Comes before Show, so the index moves on even when the window turns out to be gone.
  current_ = (current_ + 1) % desc_.BufferCount;
  if (!pixels_->Show()) {
    LogPlatformError("[%s] the window is gone", method);
    return DXGI_ERROR_INVALID_CALL;
  }
  return S_OK;
}

// All refusals come before the first change, so a refused call leaves the swap chain as it was.
// Then the buffers are replaced, and after them the way to the window.
HRESULT SwapChain::ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) {
  const char* method = "IDXGISwapChain::ResizeBuffers";
  if (HRESULT injected = S_OK; TakeInjectedResult(method, &injected)) return injected;
  // A count of zero and an unknown format both mean to keep what there is. A count of one is
  // refused, as flipping needs two buffers.
  if (count > kMaxBuffers || count == 1 || (format != DXGI_FORMAT_UNKNOWN && !Presentable(format))) {
    LogPlatformError("[%s] %u buffers of format %d cannot be shown", method, count, format);
    return DXGI_ERROR_INVALID_CALL;
  }
  for (Resource* buffer : buffers_) {
    buffer->AddRef();
    // Release returns the count that is left, and one of it is the swap chain's own. With one
    // reference held by the application, AddRef makes it 3 and Release gives 2, so the call is
    // refused.
    if (buffer->Release() > 1) {
      LogPlatformError("[%s] a back buffer is still referenced", method);
      return DXGI_ERROR_INVALID_CALL;
    }
  }
  // The queue may still be drawing into the buffers or copying from them, and they are about to be
  // released.
  device_->WaitSubmission(device_->LastSubmission());
  // Kept for two uses: a size where the surface has none, and the way back if the new buffers
  // cannot be made.
  DXGI_SWAP_CHAIN_DESC1 old = desc_;
  if (count) desc_.BufferCount = count;
  if (format != DXGI_FORMAT_UNKNOWN) desc_.Format = format;
  desc_.Flags = flags;
  desc_.Width = width;
  desc_.Height = height;
  if (width == 0 || height == 0) {
    VkSurfaceCapabilitiesKHR caps{};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device_->physical(), surface_, &caps);
    if (width == 0) desc_.Width = caps.currentExtent.width == UINT32_MAX ? old.Width : caps.currentExtent.width;
    if (height == 0) desc_.Height = caps.currentExtent.height == UINT32_MAX ? old.Height : caps.currentExtent.height;
  }
  // The old buffers go before the new ones are made, so that both sets are not in memory at once.
  DropBuffers();
  const HRESULT made = MakeBuffers(method);
  if (FAILED(made)) {
    // Tries to make buffers of the old description again, while the caller still gets the first
    // error. The way to the window has not been touched yet and still fits that description.
    desc_ = old;
    MakeBuffers(method);
    return made;
  }
  // Can switch between memory and the Vulkan swap chain, for example when the format goes from
  // 8-bit to 16-bit float.
  return BuildPresentation(method) ? S_OK : DXGI_ERROR_DEVICE_REMOVED;
}

}  // namespace

bool ShowsFramesFromMemory(IDXGISwapChain* chain) {
  // The cast gives null for a null pointer and for a swap chain of another class; the answer is
  // then false.
  const auto* ours = dynamic_cast<const SwapChain*>(chain);
  return ours && ours->FromMemory();
}

HRESULT MakeSwapChain(IDXGIFactory* factory, IUnknown* queue, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                        IDXGISwapChain1** swap_chain) {
  const char* method = "IDXGIFactory2::CreateSwapChainForHwnd";
  if (!swap_chain) {
    LogPlatformError("[%s] no out-pointer", method);
    return E_INVALIDARG;
  }
  *swap_chain = nullptr;
  ID3D12CommandQueue* asked = nullptr;
  if (!queue || FAILED(queue->QueryInterface(__uuidof(ID3D12CommandQueue), reinterpret_cast<void**>(&asked)))) {
    LogPlatformError("[%s] the device must be a command queue of the layer", method);
    return E_INVALIDARG;
  }
  auto* command_queue = static_cast<CommandQueue*>(asked);
  // The reference from QueryInterface is given back at once. The caller's own keeps the queue
  // alive until the constructor takes one.
  command_queue->Release();
  if (!window || !desc) {
    LogPlatformError("[%s] no %s", method, window ? "description" : "window");
    return DXGI_ERROR_INVALID_CALL;
  }
  // Only the flip effects fit, because Present moves through the buffers in turn.
  const bool flip = desc->SwapEffect == DXGI_SWAP_EFFECT_FLIP_DISCARD || desc->SwapEffect == DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
  if (desc->BufferCount < 2 || desc->BufferCount > kMaxBuffers || !flip || desc->SampleDesc.Count != 1 ||
      desc->Stereo || !Presentable(desc->Format)) {
    LogPlatformError("[%s] cannot show %u buffers of format %d (swap effect %d, %u samples)", method, desc->BufferCount,
                     desc->Format, desc->SwapEffect, desc->SampleDesc.Count);
    return DXGI_ERROR_INVALID_CALL;
  }
  Device* device = command_queue->device();
  // Tested before Init, whose first step is to make a surface.
  if (!device->presentable()) {
    LogPlatformError("[%s] the Vulkan driver offers no window surfaces", method);
    return DXGI_ERROR_UNSUPPORTED;
  }
  auto* made = new SwapChain(factory, command_queue, device, window, *desc);
  const HRESULT result = made->Init();
  if (FAILED(result)) {
    // Runs the destructor on the half-made object, and the caller's pointer stays null.
    made->Release();
    return result;
  }
  *swap_chain = made;
  return S_OK;
}

}  // namespace qel::platform::d3d12
