/*
 * Makes, fills, reads back and destroys the Vulkan objects behind textures, samplers and frame
 * buffers. Each object has a record in a map keyed by its address, holding the handles and the
 * device; CreateTexture adds it, and uploads, read-back, barriers and frame-buffer passes start by
 * looking it up. Staging buffers and passes that queued commands may still use go to a retired
 * list and are destroyed after their command buffer has finished. mutex_ guards the maps and that
 * list. Records keep plain device pointers, so ReleaseDeviceObjects has to run before a device
 * goes away.
 */
#include "QelGraphics/Device/Vulkan/VulkanTextureBackend.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <vector>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/SamplerState.h"
#include "QelGraphics/Device/Vulkan/CommandBuferManager.h"
#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"
#include "QelGraphics/Device/Vulkan/VulkanBarriers.h"
#include "QelGraphics/Device/Vulkan/VulkanCalls.h"
#include "QelGraphics/Display/GraphicsDisplay.h"

namespace qel {
namespace {

// The device of the thread's display comes first. If there is no display, or its device is not a
// Vulkan one and the cast gives null, the current Vulkan device is used, which may itself be null.
GpuDeviceVulkan* ThreadVulkanDevice() {
  if (GraphicsDisplay* display = GetThreadGraphicsDisplay()) {
    if (auto* device = dynamic_cast<GpuDeviceVulkan*>(display->GetGpuDevice())) return device;
  }
  return GetCurrentVulkanDevice();
}

// The bytes of every level and layer of an image, as far as its texel size tells.
VkDeviceSize StorageBytes(const VkImageCreateInfo& info, const VulkanStorage& storage) {
  const PixelFormatInfo& texel = GetPixelFormatInfo(storage.stored_id);
  // A row with a block size of 0 is treated as 1 x 1, which also keeps the divisions below from
  // dividing by zero.
  const uint64_t block_width = std::max(texel.block_width, 1);
  const uint64_t block_height = std::max(texel.block_height, 1);
  uint64_t total = 0;
  for (uint32_t level = 0; level < info.mipLevels; ++level) {
    // Each level halves the sides, rounding down but never below one texel: a 10 x 3 image has
    // levels 10 x 3, 5 x 1, 2 x 1 and 1 x 1.
    const uint64_t width = std::max(info.extent.width >> level, 1u);
    const uint64_t height = std::max(info.extent.height >> level, 1u);
    const uint64_t depth = std::max(info.extent.depth >> level, 1u);
    // Partial blocks count as whole ones: a 10 x 10 level in 4 x 4 blocks of 8 bytes takes 3 x 3 x
    // 8 = 72 bytes.
    total += (width + block_width - 1) / block_width * ((height + block_height - 1) / block_height) * depth *
             static_cast<uint64_t>(std::max(texel.block_bytes, 0));
  }
  // Layers do not shrink from level to level, unlike the depth of a volume, so they multiply the
  // finished sum.
  return total * info.arrayLayers;
}

// Has the signature of VulkanFormatTest, which lets ChooseVulkanStorage ask about the device
// without knowing its type. The pointer passed along must be a GpuDeviceVulkan, since the cast
// cannot check it.
bool Sampleable(VkFormat format, void* device) {
  return static_cast<GpuDeviceVulkan*>(device)->IsFormatSampleable(format);
}

// What differs between kinds of texture when the image and its views are made.
struct ImageShape {
  VkImageType type;
  VkImageViewType view;
  VkExtent3D extent;
  uint32_t layers;
  VkImageCreateFlags flags;
  // The device's limit for the longest side of this kind of image; CreateTexture checks the number
  // of layers separately.
  uint32_t max_dimension;
};

// Translates the texture's kind into image type, view type, extent and layers. The texture's depth
// means layers for arrays and real depth for volumes; 1D, 2D and cube textures ignore it.
bool ShapeOf(const IOpenGLBaseTexture& texture, const GpuDeviceVulkan& device, ImageShape* shape) {
  const VkPhysicalDeviceLimits& limits = device.GetProperties().limits;
  const auto w = static_cast<uint32_t>(texture.GetWidth());
  const auto h = static_cast<uint32_t>(texture.GetHeight());
  const auto d = static_cast<uint32_t>(texture.GetDepth());
  switch (texture.GetResourceType()) {
    case GPU_RESOURCE_TEXTURE_1D:
      *shape = {VK_IMAGE_TYPE_1D, VK_IMAGE_VIEW_TYPE_1D, {w, 1, 1}, 1, 0, limits.maxImageDimension1D};
      return true;
    case GPU_RESOURCE_TEXTURE_2D:
      *shape = {VK_IMAGE_TYPE_2D, VK_IMAGE_VIEW_TYPE_2D, {w, h, 1}, 1, 0, limits.maxImageDimension2D};
      return true;
    case GPU_RESOURCE_TEXTURE_2D_ARRAY:
      *shape = {VK_IMAGE_TYPE_2D, VK_IMAGE_VIEW_TYPE_2D_ARRAY, {w, h, 1}, d, 0, limits.maxImageDimension2D};
      return true;
    case GPU_RESOURCE_TEXTURE_CUBE:
      *shape = {VK_IMAGE_TYPE_2D,
                VK_IMAGE_VIEW_TYPE_CUBE,
                {w, h, 1},
                6,
                VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT,
                limits.maxImageDimensionCube};
      return true;
    // The depth is passed on as the number of layers, faces included; it is not multiplied by six.
    // Without cube-array support in the device, the same layers are viewed as a plain 2D array.
    case GPU_RESOURCE_TEXTURE_CUBE_ARRAY:
      *shape = {VK_IMAGE_TYPE_2D,
                device.SupportsImageCubeArray() ? VK_IMAGE_VIEW_TYPE_CUBE_ARRAY : VK_IMAGE_VIEW_TYPE_2D_ARRAY,
                {w, h, 1},
                d,
                VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT,
                limits.maxImageDimensionCube};
      return true;
    case GPU_RESOURCE_TEXTURE_VOLUME:
      *shape = {VK_IMAGE_TYPE_3D, VK_IMAGE_VIEW_TYPE_3D, {w, h, d}, 1, 0, limits.maxImageDimension3D};
      return true;
    // The shape is not written, so the caller must stop on false.
    default:
      return false;
  }
}

VkImageView CreateView(VkDevice device, VkImage image, VkImageViewType type, VkFormat format,
                       VkImageAspectFlags aspects) {
  VkImageViewCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  info.image = image;
  info.viewType = type;
  info.format = format;
  // The view spans every mip level and every layer of the image.
  info.subresourceRange = {aspects, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
  VkImageView view = VK_NULL_HANDLE;
  const VkResult result = vkCreateImageView(device, &info, nullptr, &view);
  if (result != VK_SUCCESS) {
    ReportVkFailure("Failed to create image view.", result);
    return VK_NULL_HANDLE;
  }
  return view;
}

// Uploads up to this size are queued in the command ring instead of being waited for.
constexpr int64_t kQueuedUploadBytes = int64_t{1} << 20;

// A host-visible buffer for one transfer, mapped; destroyed with the object.
class StagingBuffer {
 public:
  // A constructor has no result to return, so a failure shows as a null data(), which callers must
  // test before writing. Coherent memory is asked for so that CPU writes and GPU results are
  // visible without flushing or invalidating mapped ranges.
  StagingBuffer(GpuDeviceVulkan* device, VkDeviceSize size, VkBufferUsageFlags usage) : device_(device) {
    if (device_->CreateBuffer(size, usage, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                              &buffer_, &memory_) != VK_SUCCESS) {
      return;
    }
    const VkResult result = vkMapMemory(device_->GetDevice(), memory_, 0, size, 0, &data_);
    if (result != VK_SUCCESS) {
      ReportVkFailure("vkMapMemory", result);
      // Keeps data() null after a failed mapping; the buffer itself still exists and the
      // destructor gives it back.
      data_ = nullptr;
    }
  }
  ~StagingBuffer() {
    if (data_) vkUnmapMemory(device_->GetDevice(), memory_);
    // The queue must be done with the buffer by now. Work that is still pending has to take the
    // buffer over through Release first.
    device_->DestroyBuffer(buffer_, memory_);
  }
  // A copy would destroy the same buffer and memory a second time.
  StagingBuffer(const StagingBuffer&) = delete;
  StagingBuffer& operator=(const StagingBuffer&) = delete;

  VkBuffer buffer() const { return buffer_; }
  uint8_t* data() const { return static_cast<uint8_t*>(data_); }
  // Unmaps the buffer and hands it and its memory over; the object then owns nothing.
  void Release(VkBuffer* buffer, VkDeviceMemory* memory) {
    // Unmapping does not lose what was written: the memory keeps its contents for the copy command
    // that reads it.
    if (data_) vkUnmapMemory(device_->GetDevice(), memory_);
    data_ = nullptr;
    *buffer = buffer_;
    *memory = memory_;
    // Cleared so that the destructor no longer refers to handles that now belong to the caller.
    buffer_ = VK_NULL_HANDLE;
    memory_ = VK_NULL_HANDLE;
  }

 private:
  GpuDeviceVulkan* device_;
  VkBuffer buffer_ = VK_NULL_HANDLE;
  VkDeviceMemory memory_ = VK_NULL_HANDLE;
  void* data_ = nullptr;
};

}  // namespace

// One object serves all Vulkan devices, which is why each record names its own device.
VulkanTextureBackend* GetVulkanTextureBackend() {
  static VulkanTextureBackend backend;
  return &backend;
}

// Only fills the structure and makes no Vulkan call. fell_back may be null; otherwise it is reset
// and becomes true if at least one of the three axes had to change its addressing mode.
VkSamplerCreateInfo BuildVkSamplerInfo(const SamplerDescription& description, bool mirror_clamp, bool* fell_back) {
  if (fell_back) *fell_back = false;
  auto address = [&](int32_t wrap) {
    auto mode = static_cast<VkSamplerAddressMode>(WrapModeToVkAddressMode(wrap));
    // Mirror-clamp-to-edge is an optional feature in Vulkan, and a sampler using it without
    // support is invalid. Mirrored repeat looks the same from -1 to 1 and differs only further
    // out.
    if (mode == VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE && !mirror_clamp) {
      if (fell_back) *fell_back = true;
      mode = VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    }
    return mode;
  };
  VkSamplerCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  info.magFilter = static_cast<VkFilter>(FilterToVkMagFilter(description.mag_filter));
  info.minFilter = static_cast<VkFilter>(FilterToVkMinFilter(description.min_filter));
  // Both the filter within a level and the choice between levels come from min_filter, which
  // carries the two in one value; mag_filter has no say over levels.
  info.mipmapMode = static_cast<VkSamplerMipmapMode>(FilterToVkMipmapMode(description.min_filter));
  info.addressModeU = address(description.wrap_s);
  info.addressModeV = address(description.wrap_t);
  info.addressModeW = address(description.wrap_r);
  info.mipLodBias = description.lod_bias;
  info.anisotropyEnable = VK_FALSE;
  info.maxAnisotropy = 1.0f;
  info.compareEnable = VK_FALSE;
  info.compareOp = VK_COMPARE_OP_NEVER;
  info.minLod = description.min_lod;
  // A range that ends before it starts is not a sampler Vulkan can make.
  info.maxLod = std::max(description.max_lod, description.min_lod);
  info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
  info.unnormalizedCoordinates = VK_FALSE;
  return info;
}

// Copies the record out under the lock, so callers can use the handles without holding mutex_ and
// without a pointer into a map that another thread may change. The copy does not keep the image
// alive: the texture must not be destroyed while a caller still works with it.
bool VulkanTextureBackend::FindImage(const IOpenGLBaseTexture* texture, Image* image) {
  std::lock_guard lock(mutex_);
  auto found = images_.find(texture);
  if (found == images_.end()) return false;
  *image = found->second;
  return true;
}

PixelFormatId VulkanTextureBackend::GetStoredFormat(const IOpenGLBaseTexture& texture) {
  Image image;
  // A texture without a record has no stored form yet, hence UNKNOWN.
  return FindImage(&texture, &image) ? image.storage.stored_id : UNKNOWN;
}

// Checks everything that can be refused before the first Vulkan object exists, then makes image,
// memory and views in that order. The texture's handles and the record are set only at the end, so
// a failure leaves the texture as it was.
bool VulkanTextureBackend::CreateTexture(IOpenGLBaseTexture& texture) {
  auto* device = dynamic_cast<GpuDeviceVulkan*>(texture.GetDevice());
  if (!device) device = ThreadVulkanDevice();
  if (!device || !device->IsReady()) {
    LogPrintf(0, "[VulkanTextureBackend::CreateTexture] No Vulkan device on this thread.");
    return false;
  }
  const PixelFormatId id = texture.GetPixelFormat();
  VulkanStorage storage;
  const bool depth = IsDepthFormat(id);
  if (depth) {
    // The format listed for the id is tried first, then the device's own depth format. Storage
    // keeps the texture's id even when the second one is taken. If neither can be an attachment,
    // storage stays unsupported and the next test ends the call.
    for (VkFormat format : {GetVulkanFormat(id), device->GetDepthFormat()}) {
      if (IsVulkanDepthFormat(format) &&
          device->HasFormatFeatures(format, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)) {
        storage = {VulkanUploadKind::kAsIs, format, id};
        break;
      }
    }
  } else {
    storage = ChooseVulkanStorage(id, Sampleable, device);
  }
  if (storage.kind == VulkanUploadKind::kUnsupported) {
    LogPrintf(0, "[VulkanTextureBackend::CreateTexture] Format %d (%s) has no form the device can sample.", id,
              GetPixelFormatInfo(id).name);
    return false;
  }
  ImageShape shape;
  if (!ShapeOf(texture, *device, &shape)) {
    LogPrintf(0, "[VulkanTextureBackend::CreateTexture] Textures of kind %d are not made on Vulkan.",
              texture.GetResourceType());
    return false;
  }
  // Sides are held against the limit for this kind of image and layers against a limit of their
  // own: a 2D array of 64 x 64 with 3000 layers passes the first test and may still fail the
  // second.
  const uint32_t largest = std::max({shape.extent.width, shape.extent.height, shape.extent.depth});
  if (largest > shape.max_dimension || shape.layers > device->GetProperties().limits.maxImageArrayLayers) {
    LogPrintf(0, "[VulkanTextureBackend::CreateTexture] %u x %u x %u with %u layers exceeds the device's limits.",
              shape.extent.width, shape.extent.height, shape.extent.depth, shape.layers);
    return false;
  }
  VkImageUsageFlags usage =
      VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  // Set only when the texture asks for sRGB sampling and its storage format has an sRGB twin.
  // Storage that is already sRGB gives VK_FORMAT_UNDEFINED and needs no second view.
  const VkFormat srgb_format =
      (texture.GetFlags() & kTextureSampleSRGB) ? GetVulkanSRGBFormat(storage.format) : VK_FORMAT_UNDEFINED;
  if (depth) {
    usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
  } else if (!IsCompressedFormat(storage.stored_id) &&
             device->HasFormatFeatures(storage.format, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT) &&
             (srgb_format == VK_FORMAT_UNDEFINED ||
              device->HasFormatFeatures(srgb_format, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT))) {
    // A view takes over the usage of its image, so the attachment bit is added only if both the
    // linear and the sRGB format can be rendered to.
    usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  }
  // For the same reason the storage bit is left out as soon as an sRGB view is planned; sRGB
  // formats commonly lack storage support.
  if ((texture.GetFlags() & kTextureStorageImage) && srgb_format == VK_FORMAT_UNDEFINED &&
      device->HasFormatFeatures(storage.format, VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT)) {
    usage |= VK_IMAGE_USAGE_STORAGE_BIT;
  }
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  // Vulkan allows a view in another format than the image's only when the image is created with
  // the mutable flag.
  info.flags = shape.flags | (srgb_format != VK_FORMAT_UNDEFINED ? VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT : 0);
  info.imageType = shape.type;
  info.format = storage.format;
  info.extent = shape.extent;
  info.mipLevels = static_cast<uint32_t>(texture.GetNumMipLevel());
  info.arrayLayers = shape.layers;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkImageFormatProperties limits;
  // The answer depends on format, type, tiling, usage and flags together, so the query has to come
  // after all of them are settled. An image beyond the returned limits is not valid to create,
  // even if the general device limits above allow it.
  if (vkGetPhysicalDeviceImageFormatProperties(device->GetPhysicalDevice(), info.format, info.imageType, info.tiling,
                                               info.usage, info.flags, &limits) != VK_SUCCESS ||
      info.extent.width > limits.maxExtent.width || info.extent.height > limits.maxExtent.height ||
      info.extent.depth > limits.maxExtent.depth || info.mipLevels > limits.maxMipLevels ||
      info.arrayLayers > limits.maxArrayLayers || StorageBytes(info, storage) > limits.maxResourceSize) {
    LogPrintf(0, "[VulkanTextureBackend::CreateTexture] The device makes no image of format %d at this size.", id);
    return false;
  }

  Image image;
  image.device = device;
  image.storage = storage;
  image.aspects = GetVulkanAspects(storage.format);
  // Volumes address their slices by depth offset, all other kinds by layer; the copies in Upload
  // and ReadSurface choose by this flag.
  image.volume = shape.type == VK_IMAGE_TYPE_3D;
  const VkDevice vk_device = device->GetDevice();
  VkResult result = CallCreateImage(vk_device, &info, &image.image);
  // Nothing has been made yet, so there is nothing to clean up. The failures after this point go
  // through DestroyImage, which skips handles that are still null.
  if (result != VK_SUCCESS) {
    ReportVkFailure("Failed to create texture image.", result);
    return false;
  }
  VkMemoryRequirements requirements;
  vkGetImageMemoryRequirements(vk_device, image.image, &requirements);
  image.memory =
      device->AllocateMemory(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, "Failed to allocate device memory.");
  if (image.memory == VK_NULL_HANDLE) {
    DestroyImage(image);
    return false;
  }
  // Memory has to be bound before a view of the image may be created.
  result = vkBindImageMemory(vk_device, image.image, image.memory, 0);
  if (result != VK_SUCCESS) {
    ReportVkFailure("Failed to bind image memory.", result);
    DestroyImage(image);
    return false;
  }
  // Sampling sees depth alone; barriers and attachments take every aspect.
  const VkImageAspectFlags view_aspects = depth ? VkImageAspectFlags{VK_IMAGE_ASPECT_DEPTH_BIT} : image.aspects;
  image.linear_view = CreateView(vk_device, image.image, shape.view, storage.format, view_aspects);
  if (srgb_format != VK_FORMAT_UNDEFINED) {
    image.srgb_view = CreateView(vk_device, image.image, shape.view, srgb_format, view_aspects);
  }
  // The sRGB view is required only if one was planned; otherwise its null handle is the normal
  // state.
  if (image.linear_view == VK_NULL_HANDLE ||
      (srgb_format != VK_FORMAT_UNDEFINED && image.srgb_view == VK_NULL_HANDLE)) {
    DestroyImage(image);
    return false;
  }
  texture.SetInterfaceObject(reinterpret_cast<uint64_t>(image.image));
  // The third handle is the sRGB view where there is one and the linear view otherwise.
  texture.SetImageViews(reinterpret_cast<uint64_t>(image.linear_view), reinterpret_cast<uint64_t>(image.srgb_view),
                        reinterpret_cast<uint64_t>(image.srgb_view ? image.srgb_view : image.linear_view));
  texture.SetDeviceMemory(reinterpret_cast<uint64_t>(image.memory));
  // Matches the initialLayout of the new image, so the first transition starts from the undefined
  // layout, where there are no contents to keep.
  texture.SetImageLayout(VK_IMAGE_LAYOUT_UNDEFINED);
  std::lock_guard lock(mutex_);
  // Done last, so that other threads find only complete images. Assignment replaces an existing
  // record without destroying its handles, so DestroyTexture must come before a second
  // CreateTexture.
  images_[&texture] = image;
  return true;
}

// Does not wait: the caller must make sure that the queue no longer uses the image. It also cleans
// up half-made images, so each handle is tested.
void VulkanTextureBackend::DestroyImage(const Image& image) {
  const VkDevice device = image.device->GetDevice();
  // The device hears about the views while their handles are still valid, before they are
  // destroyed and the driver may hand the same values out again.
  image.device->RetireViews(reinterpret_cast<uint64_t>(image.linear_view),
                            reinterpret_cast<uint64_t>(image.srgb_view));
  if (image.linear_view != VK_NULL_HANDLE) vkDestroyImageView(device, image.linear_view, nullptr);
  if (image.srgb_view != VK_NULL_HANDLE) vkDestroyImageView(device, image.srgb_view, nullptr);
  if (image.image != VK_NULL_HANDLE) vkDestroyImage(device, image.image, nullptr);
  if (image.memory != VK_NULL_HANDLE) vkFreeMemory(device, image.memory, nullptr);
}

void VulkanTextureBackend::DestroyTexture(IOpenGLBaseTexture& texture) {
  Image image;
  {
    std::lock_guard lock(mutex_);
    auto found = images_.find(&texture);
    if (found == images_.end()) return;
    // The record is copied and erased under one lock, so a second call for the same texture finds
    // nothing and returns. The wait below then runs without holding up other threads.
    image = found->second;
    images_.erase(found);
  }
  // Queued work may still read the image.
  image.device->WaitIdle();
  DestroyImage(image);
  // With its handles at zero, the texture cannot pass on objects that no longer exist.
  texture.SetInterfaceObject(0);
  texture.SetImageViews(0, 0, 0);
  texture.SetDeviceMemory(0);
}

void VulkanTextureBackend::RecordImageLayoutBarrier(IOpenGLBaseTexture& texture, int32_t from_layout, int32_t to_layout,
                                                    uint64_t command_buffer) {
  Image image;
  // A texture without an image, or a null command buffer, is passed over without a message.
  if (!FindImage(&texture, &image) || command_buffer == 0) return;
  // The qualifier selects the free function; inside the class, the member of the same name would
  // hide it.
  qel::RecordImageLayoutBarrier(reinterpret_cast<VkCommandBuffer>(command_buffer), image.image, image.aspects,
                                static_cast<VkImageLayout>(from_layout), static_cast<VkImageLayout>(to_layout));
}

int32_t VulkanTextureBackend::UploadSurface(IOpenGLSurface& surface, const uint8_t* data, int32_t pitch, int32_t rows) {
  IOpenGLBaseTexture* texture = surface.GetTexture();
  if (!texture) return kLockOk;
  const TextureRect& rect = surface.GetLockRect();
  // The locked rectangle becomes one element at the surface's slice. Its slice pitch is the full
  // pitch times the rows the caller has, which Upload uses to check that the data is long enough.
  return Upload(*texture, surface.GetMipLevel(), rect.left, rect.top, surface.GetSlice(), 1, rect.right - rect.left,
                rect.bottom - rect.top, data, pitch, int64_t{pitch} * rows);
}

int32_t VulkanTextureBackend::UploadBox(IOpenGLBaseTexture& texture, int32_t level, const TextureBox& box,
                                        const uint8_t* data, int32_t row_pitch, int64_t slice_pitch) {
  // front and back become a first element and a count: front 2 and back 5 give elements 2, 3 and
  // 4, which are depth slices of a volume or layers of any other kind.
  return Upload(texture, level, box.left, box.top, box.front, box.back - box.front, box.right - box.left,
                box.bottom - box.top, data, row_pitch, slice_pitch);
}

// Copies the rows into a staging buffer, converting them if the storage asks for it, then records
// a copy into the image. All paths return kLockOk, so the result does not tell whether a copy was
// made.
int32_t VulkanTextureBackend::Upload(IOpenGLBaseTexture& texture, int32_t level, int32_t left, int32_t top,
                                     int32_t first, int32_t count, int32_t width, int32_t height, const uint8_t* data,
                                     int32_t row_pitch, int64_t slice_pitch) {
  Image image;
  if (!FindImage(&texture, &image) || width <= 0 || height <= 0 || count <= 0) return kLockOk;
  const PixelFormatId id = texture.GetPixelFormat();
  const PixelFormatInfo& info = GetPixelFormatInfo(id);
  const int64_t block_width = std::max(info.block_width, 1);
  const int64_t block_height = std::max(info.block_height, 1);
  // Width and height are rounded up to whole blocks: 10 texels in 4-wide blocks of 8 bytes make 3
  // blocks, 24 bytes a row, and 10 rows of texels make 3 block rows.
  const int64_t row_bytes = (width + block_width - 1) / block_width * info.block_bytes;
  const int64_t block_rows = (height + block_height - 1) / block_height;
  // The last row needs only its own bytes, not a full pitch: 3 rows of 24 bytes at a pitch of 256
  // need 2 x 256 + 24 = 536 bytes.
  if (row_bytes <= 0 || row_bytes > row_pitch || slice_pitch < row_pitch * (block_rows - 1) + row_bytes) {
    LogPrintf(0, "[VulkanTextureBackend::Upload] The rows of format %d do not fit their pitch.", id);
    return kLockOk;
  }
  const bool as_is = image.storage.kind == VulkanUploadKind::kAsIs;
  // Converted elements are sized in stored texels rather than source blocks: 10 x 10 texels
  // decoded to 4 bytes each take 400 bytes, where the blocks took 72.
  const int64_t out_slice = as_is ? row_bytes * block_rows
                                  : int64_t{width} * height * GetPixelFormatInfo(image.storage.stored_id).block_bytes;
  StagingBuffer staging(image.device, static_cast<VkDeviceSize>(out_slice * count), VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
  if (!staging.data()) {
    LogPrintf(0, "[VulkanTextureBackend::Upload] No staging buffer for %lld bytes.",
              static_cast<long long>(out_slice * count));
    return kLockOk;
  }
  std::vector<uint8_t> packed;
  for (int32_t element = 0; element < count; ++element) {
    const uint8_t* source = data + element * slice_pitch;
    uint8_t* target = as_is ? staging.data() + element * out_slice : nullptr;
    if (!as_is) {
      // ConvertVulkanTexels expects rows without gaps, so the pitch is first removed into this
      // buffer, which is reused for each element. Data stored as it is skips the detour and goes
      // straight into the mapped memory.
      packed.resize(static_cast<size_t>(row_bytes * block_rows));
      target = packed.data();
    }
    for (int64_t row = 0; row < block_rows; ++row) {
      std::memcpy(target + row * row_bytes, source + row * row_pitch, static_cast<size_t>(row_bytes));
    }
    if (!as_is && !ConvertVulkanTexels(id, image.storage, packed.data(), packed.size(), static_cast<uint32_t>(width),
                                       static_cast<uint32_t>(height), staging.data() + element * out_slice)) {
      LogPrintf(0, "[VulkanTextureBackend::Upload] Format %d could not be converted for the device.", id);
      // No command has been recorded yet, so the image keeps its old contents.
      return kLockOk;
    }
  }
  GpuDeviceVulkan* device = image.device;
  // A small upload on the device's own thread (a label's text, a changed tile) goes into the command ring
  // and is not waited for; its staging buffer lives until the copy has run. A large one (an image being
  // opened) is copied and waited for, so that its staging memory goes at once.
  CommandBuferManager* ring = device->GetCommandBufferManager();
  VkCommandBuffer command_buffer = VK_NULL_HANDLE;
  // Exactly 1 MiB still counts as small. Only the thread whose device this is may use the ring
  // here; other threads take the one-time command buffer.
  if (ring && out_slice * count <= kQueuedUploadBytes && ThreadVulkanDevice() == device) {
    // Gives back staging buffers whose copies have finished, so a long run of small uploads does
    // not pile them up.
    ReleaseRetired(device, false);
    command_buffer = ring->BeginCommandBuffer();
  }
  const bool queued = command_buffer != VK_NULL_HANDLE;
  // Also the way out when the ring gave no command buffer for a small upload.
  if (!queued) command_buffer = device->CreateOneTimeCommandBuffer(VK_COMMAND_BUFFER_LEVEL_PRIMARY, true, true);
  if (!command_buffer) return kLockOk;
  // The image must be in the transfer layout before the copy is recorded, and both transitions go
  // into the same command buffer so that they run around it.
  texture.TransitionImageLayout(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, reinterpret_cast<uint64_t>(command_buffer));
  // Zeroed row length and image height tell Vulkan that the staging rows are tightly packed, which
  // is how they were written above.
  VkBufferImageCopy region{};
  // A copy between a buffer and an image may name only one of depth and stencil, so a combined
  // format is reduced to depth.
  const VkImageAspectFlags aspects =
      (image.aspects & VK_IMAGE_ASPECT_DEPTH_BIT) ? VkImageAspectFlags{VK_IMAGE_ASPECT_DEPTH_BIT} : image.aspects;
  // first and count go into the layer range or, for a volume, into offset and extent: first 2 and
  // count 3 mean layers 2 to 4, or layer 0 with z from 2 to 4.
  region.imageSubresource = {aspects, static_cast<uint32_t>(level), image.volume ? 0u : static_cast<uint32_t>(first),
                             image.volume ? 1u : static_cast<uint32_t>(count)};
  region.imageOffset = {left, top, image.volume ? first : 0};
  region.imageExtent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                        image.volume ? static_cast<uint32_t>(count) : 1u};
  vkCmdCopyBufferToImage(command_buffer, staging.buffer(), image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                         &region);
  texture.TransitionImageLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, reinterpret_cast<uint64_t>(command_buffer));
  if (!queued) {
    // The last argument makes the call wait; the staging buffer is destroyed on return and must be
    // unused by then.
    device->FlushCommandBuffer(command_buffer, device->GetGraphicsQueue(), true);
    return kLockOk;
  }
  ring->EndCommandBuffer();
  Retired retired;
  retired.device = device;
  // The handle identifies this submission; Retire and ReleaseRetired ask the ring about it to
  // learn when the copy is done.
  retired.handle = ring->QueueCommandBuffer(false);
  // Without this, the destructor would free the buffer at the end of the function while the copy
  // may still be reading it.
  staging.Release(&retired.buffer, &retired.memory);
  Retire(retired);
  return kLockOk;
}

// Copies one level and slice into a staging buffer, waits for the queue, and returns the rows
// tightly packed in memory the caller owns. Null means failure, and stride is then 0.
std::unique_ptr<uint8_t[]> VulkanTextureBackend::ReadSurface(IOpenGLSurface& surface, PixelFormatId format,
                                                             int32_t* stride) {
  if (stride) *stride = 0;
  IOpenGLBaseTexture* texture = surface.GetTexture();
  Image image;
  if (!texture || !FindImage(texture, &image)) return nullptr;
  const int32_t bytes = GetPixelFormatInfo(format).block_bytes;
  // No conversion back is done: the caller must ask for the stored format, as GetStoredFormat
  // reports it. A texture widened from RGB8_UNORM is therefore read as RGBA8_UNORM.
  if (format != image.storage.stored_id || IsCompressedFormat(format) || IsDepthFormat(format) || bytes <= 0) {
    return nullptr;
  }
  const int64_t width = surface.GetWidth();
  const int64_t height = surface.GetHeight();
  const int64_t size = width * height * bytes;
  // Keeps the size within a signed 32-bit integer, so the stride, which is at most as large, fits
  // its type too.
  if (size <= 0 || size > 0x7FFFFFFF) return nullptr;
  StagingBuffer staging(image.device, static_cast<VkDeviceSize>(size), VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  if (!staging.data()) return nullptr;
  GpuDeviceVulkan* device = image.device;
  VkCommandBuffer command_buffer = device->CreateOneTimeCommandBuffer(VK_COMMAND_BUFFER_LEVEL_PRIMARY, true, true);
  if (!command_buffer) return nullptr;
  const auto handle = reinterpret_cast<uint64_t>(command_buffer);
  // Read before the first transition, because the image goes back to this layout after the copy.
  const int32_t previous = texture->GetImageLayout();
  texture->TransitionImageLayout(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, handle);
  VkBufferImageCopy region{};
  const uint32_t slice = static_cast<uint32_t>(surface.GetSlice());
  region.imageSubresource = {image.aspects, static_cast<uint32_t>(surface.GetMipLevel()), image.volume ? 0u : slice, 1};
  region.imageOffset = {0, 0, image.volume ? static_cast<int32_t>(slice) : 0};
  region.imageExtent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1};
  vkCmdCopyImageToBuffer(command_buffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging.buffer(), 1,
                         &region);
  // Vulkan does not allow a transition into the undefined layout, so an image that was never used
  // ends up ready for sampling instead.
  texture->TransitionImageLayout(
      previous == VK_IMAGE_LAYOUT_UNDEFINED ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : previous, handle);
  // The staging memory holds the texels only after the copy has finished, so this must succeed
  // before the memcpy below.
  if (!device->FlushCommandBuffer(command_buffer, device->GetGraphicsQueue(), true)) return nullptr;
  // The nothrow form gives null when memory runs out, which is reported like the other failures
  // instead of throwing.
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
  if (!data) return nullptr;
  std::memcpy(data.get(), staging.data(), static_cast<size_t>(size));
  if (stride) *stride = static_cast<int32_t>(width * bytes);
  return data;
}

bool VulkanTextureBackend::CreateSampler(IOpenGLSampler& sampler) {
  // A sampler is made on the calling thread's device, and the record remembers it, so that
  // DestroySampler works from another thread as well.
  GpuDeviceVulkan* device = ThreadVulkanDevice();
  if (!device || !device->IsReady()) {
    LogPrintf(0, "[VulkanTextureBackend::CreateSampler] No Vulkan device on this thread.");
    return false;
  }
  bool fell_back = false;
  const VkSamplerCreateInfo info =
      BuildVkSamplerInfo(sampler.GetDescription(), device->SupportsMirrorClampToEdge(), &fell_back);
  if (fell_back) {
    LogPrintf(0,
              "[VulkanTextureBackend::CreateSampler] The device has no mirror-clamp-to-edge addressing: "
              "mirrored repeat is used.");
  }
  VkSampler handle = VK_NULL_HANDLE;
  const VkResult result = vkCreateSampler(device->GetDevice(), &info, nullptr, &handle);
  if (result != VK_SUCCESS) {
    ReportVkFailure("Failed to create sampler.", result);
    return false;
  }
  sampler.SetVkSampler(reinterpret_cast<uint64_t>(handle));
  std::lock_guard lock(mutex_);
  samplers_[&sampler] = {device, handle};
  return true;
}

void VulkanTextureBackend::DestroySampler(IOpenGLSampler& sampler) {
  Sampler record;
  {
    std::lock_guard lock(mutex_);
    auto found = samplers_.find(&sampler);
    if (found == samplers_.end()) return;
    record = found->second;
    samplers_.erase(found);
  }
  // Queued draws may still sample through it. The wait comes after the lock is released, as in
  // DestroyTexture.
  record.device->WaitIdle();
  vkDestroySampler(record.device->GetDevice(), record.sampler, nullptr);
  sampler.SetVkSampler(0);
}

// An entry comes from Upload with a staging buffer or from DestroyFrameBuffer with a pass; the
// part that is not set is skipped.
void VulkanTextureBackend::DestroyRetired(const Retired& retired) {
  DestroyPass(retired.pass);
  if (retired.buffer != VK_NULL_HANDLE) retired.device->DestroyBuffer(retired.buffer, retired.memory);
}

void VulkanTextureBackend::DestroyPass(const Pass& pass) {
  // No device means that no pass was made. The handles are not cleared, so a pass must be handed
  // over only once.
  if (!pass.device) return;
  const VkDevice device = pass.device->GetDevice();
  if (pass.framebuffer != VK_NULL_HANDLE) vkDestroyFramebuffer(device, pass.framebuffer, nullptr);
  if (pass.render_pass != VK_NULL_HANDLE) vkDestroyRenderPass(device, pass.render_pass, nullptr);
}

void VulkanTextureBackend::DestroyFrameBuffer(IOpenGLFrameBufferObject& frame_buffer) {
  Pass pass;
  {
    std::lock_guard lock(mutex_);
    auto found = passes_.find(&frame_buffer);
    if (found == passes_.end()) return;
    pass = found->second;
    passes_.erase(found);
  }
  // The last draw into it may still be running: the pass then goes once that draw is done. A frame buffer
  // whose attachments change is rebuilt many times a frame, and the window thread does not wait for each.
  frame_buffer.SetVkPass(0, 0);
  // Earlier passes and buffers that have finished go first, which keeps the list short when frame
  // buffers are rebuilt often.
  ReleaseRetired(pass.device, false);
  // The handle of the last write tells how long the pass is needed; Retire destroys it at once if
  // that work is already done.
  Retire(Retired{pass.device, frame_buffer.GetLastWriteHandle(), pass});
}

void VulkanTextureBackend::Retire(const Retired& retired) {
  CommandBuferManager* ring = retired.device ? retired.device->GetCommandBufferManager() : nullptr;
  // With false, the ring is only asked whether the command buffer has finished. A handle of
  // UINT64_MAX skips the question, and so does a device without a ring; the objects then go at
  // once.
  if (retired.handle != UINT64_MAX && ring && !ring->WaitForCommandBuffer(retired.handle, false)) {
    std::lock_guard lock(mutex_);
    retired_.push_back(retired);
    return;
  }
  DestroyRetired(retired);
}

// Destroys what has finished among the retired objects of one device. With everything set it does
// not ask the ring, so the device's queue must already be idle.
void VulkanTextureBackend::ReleaseRetired(GpuDeviceVulkan* device, bool everything) {
  std::vector<Retired> mine;
  {
    std::lock_guard lock(mutex_);
    if (retired_.empty()) return;
    auto of_device = [device](const Retired& retired) { return retired.device == device; };
    // The entries of this device are moved into a local list, so no other thread can destroy them
    // too while the lock is open.
    std::copy_if(retired_.begin(), retired_.end(), std::back_inserter(mine), of_device);
    retired_.erase(std::remove_if(retired_.begin(), retired_.end(), of_device), retired_.end());
  }
  // Asked outside the lock: the ring may close an open pass, whose transitions look images up.
  CommandBuferManager* ring = device ? device->GetCommandBufferManager() : nullptr;
  std::vector<Retired> pending;
  for (const Retired& retired : mine) {
    if (everything || !ring || ring->WaitForCommandBuffer(retired.handle, false)) {
      DestroyRetired(retired);
    } else {
      pending.push_back(retired);
    }
  }
  if (pending.empty()) return;
  std::lock_guard lock(mutex_);
  // Entries still in use return to the list. Others may have been added meanwhile, so these are
  // appended rather than written over it.
  retired_.insert(retired_.end(), pending.begin(), pending.end());
}

// Builds a render pass and framebuffer from the current attachments. The old pass is retired
// first; if nothing usable is attached or a step fails, the frame buffer is left with zero
// handles.
void VulkanTextureBackend::PrepareFrameBuffer(IOpenGLFrameBufferObject& frame_buffer) {
  DestroyFrameBuffer(frame_buffer);
  std::vector<VkAttachmentDescription> descriptions;
  std::vector<VkAttachmentReference> colour_references;
  std::vector<VkImageView> views;
  GpuDeviceVulkan* device = nullptr;
  auto add = [&](const ObjectRef<IOpenGLBaseTexture>& texture, bool depth) {
    Image image;
    if (!texture || !FindImage(texture.Get(), &image)) return false;
    // Attachments must share one device. The first usable texture decides which, and textures of
    // another device are left out.
    if (device && device != image.device) return false;
    device = image.device;
    VkAttachmentDescription description{};
    description.format = image.storage.format;
    description.samples = VK_SAMPLE_COUNT_1_BIT;
    // Loading and storing keep what is already in the image, so drawing can stop and resume in a
    // later pass; clearing is not part of this pass.
    description.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    description.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    description.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    description.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    description.initialLayout =
        depth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // Equal initial and final layouts mean that the pass changes no layout itself: images must
    // already be in their attachment layout when it begins.
    description.finalLayout = description.initialLayout;
    // The index is taken before the description is added, so it points at that entry. Empty slots
    // leave no gap: with textures in slots 0 and 2, the colour attachments are 0 and 1.
    if (!depth) colour_references.push_back({static_cast<uint32_t>(descriptions.size()), description.initialLayout});
    descriptions.push_back(description);
    views.push_back(image.linear_view);
    return true;
  };
  for (int32_t slot = 0; slot < frame_buffer.GetColorSlotCount(); ++slot)
    add(frame_buffer.GetTextureAttachment(slot), false);
  // Built before the depth texture is added, while the count still equals its future index: after
  // two colour attachments it is 2.
  const VkAttachmentReference depth_reference{static_cast<uint32_t>(descriptions.size()),
                                              VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
  const bool has_depth = add(frame_buffer.GetDepthTextureAttachment(), true);
  if (!device || descriptions.empty()) return;

  VkSubpassDescription subpass{};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = static_cast<uint32_t>(colour_references.size());
  subpass.pColorAttachments = colour_references.data();
  // The reference is used only if the depth texture was really added; otherwise its index would
  // lie past the end of the attachments.
  subpass.pDepthStencilAttachment = has_depth ? &depth_reference : nullptr;
  VkRenderPassCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
  info.attachmentCount = static_cast<uint32_t>(descriptions.size());
  info.pAttachments = descriptions.data();
  info.subpassCount = 1;
  info.pSubpasses = &subpass;
  Pass pass;
  pass.device = device;
  VkResult result = vkCreateRenderPass(device->GetDevice(), &info, nullptr, &pass.render_pass);
  if (result != VK_SUCCESS) {
    ReportVkFailure("Failed to create renderpass", result);
    return;
  }
  VkFramebufferCreateInfo framebuffer{};
  framebuffer.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
  framebuffer.renderPass = pass.render_pass;
  framebuffer.attachmentCount = static_cast<uint32_t>(views.size());
  framebuffer.pAttachments = views.data();
  // Vulkan does not accept a framebuffer with a side of zero.
  framebuffer.width = static_cast<uint32_t>(std::max(frame_buffer.GetWidth(), 1));
  framebuffer.height = static_cast<uint32_t>(std::max(frame_buffer.GetHeight(), 1));
  framebuffer.layers = 1;
  result = vkCreateFramebuffer(device->GetDevice(), &framebuffer, nullptr, &pass.framebuffer);
  if (result != VK_SUCCESS) {
    ReportVkFailure("Failed to create framebuffer.", result);
    // Only the render pass exists here, and DestroyPass skips the null framebuffer. The pass was
    // never used, so nothing has to be waited for.
    DestroyPass(pass);
    return;
  }
  frame_buffer.SetVkPass(reinterpret_cast<uint64_t>(pass.render_pass), reinterpret_cast<uint64_t>(pass.framebuffer));
  std::lock_guard lock(mutex_);
  passes_[&frame_buffer] = pass;
}

// For the end of a device: destroys its images, samplers and passes without waiting, so its queue
// must be idle. Records of other devices stay.
void VulkanTextureBackend::ReleaseDeviceObjects(GpuDeviceVulkan* device) {
  // Each record of the device is destroyed and its owner forgets the handles; the owner itself lives on.
  auto release = [device](auto& records, auto destroy) {
    for (auto it = records.begin(); it != records.end();) {
      if (it->second.device == device) {
        // The cast removes the const that a map key may carry, since the owner has to be changed
        // to clear its handles.
        destroy(const_cast<std::remove_const_t<std::remove_pointer_t<decltype(it->first)>>&>(*it->first), it->second);
        // erase returns the next valid position; advancing the erased iterator would be undefined.
        it = records.erase(it);
      } else {
        ++it;
      }
    }
  };
  // ReleaseRetired locks mutex_ itself, so it has to run before the lock below is taken.
  ReleaseRetired(device, true);
  std::lock_guard lock(mutex_);
  // The callbacks run with mutex_ held, so the setters they call must not lead back into a method
  // that takes it.
  release(images_, [](IOpenGLBaseTexture& texture, const Image& image) {
    DestroyImage(image);
    texture.SetInterfaceObject(0);
    texture.SetImageViews(0, 0, 0);
    texture.SetDeviceMemory(0);
  });
  release(samplers_, [device](IOpenGLSampler& sampler, const Sampler& record) {
    vkDestroySampler(device->GetDevice(), record.sampler, nullptr);
    sampler.SetVkSampler(0);
  });
  release(passes_, [](IOpenGLFrameBufferObject& frame_buffer, const Pass& pass) {
    DestroyPass(pass);
    frame_buffer.SetVkPass(0, 0);
  });
}

}  // namespace qel
