/*
 * Gives toolkit textures and samplers their Direct3D 12 resources and descriptors, and copies
 * texels to and from the GPU. Creation enters each object's address in an owner map with the
 * device that made it; later calls look the device up there, and the mutex guards that map alone.
 * Uploads and readbacks are recorded on the device's open command list, which is executed at once
 * and reopened, so whatever was recorded before them goes to the queue too. Both refuse to run on
 * a thread whose device is not the owner.
 */
#include "QelGraphics/Device/D3D12/D3D12TextureBackend.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Bitmap/ImageSurface.h"
#include "QelGraphics/Device/D3D12/D3D12Tables.h"
#include "QelGraphics/Device/D3D12/GpuDeviceD3D.h"
#include "QelGraphics/Device/D3D12/UploadRingsDX.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Device/IOpenGLSurface.h"
#include "QelGraphics/Device/SamplerState.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"

namespace qel {
namespace {

// Holds an interface resource for the resource base, counted as COM counts.
class ResourceHolder final : public D3D12Resource {
 public:
  // Takes over the caller's reference to the resource without adding one; the destructor gives it
  // back.
  explicit ResourceHolder(ID3D12Resource* resource) : resource_(resource) {}
  uint32_t AddRef() override { return ++count_; }
  uint32_t Release() override {
    // The new count is kept in a local because count_ is gone once the object has deleted itself.
    const uint32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }
  ID3D12Resource* get() const { return resource_; }

 private:
  // Private, so that a holder can only end through Release and not by a stray delete or on the
  // stack.
  ~ResourceHolder() override { resource_->Release(); }
  ID3D12Resource* resource_;
  uint32_t count_ = 1;
};

// The thread's display comes first. The cast gives null when that display runs on another
// interface, and the device last made current on the thread is used instead.
GpuDeviceD3D* ThreadD3DDevice() {
  if (GraphicsDisplay* display = GetThreadGraphicsDisplay()) {
    if (auto* device = dynamic_cast<GpuDeviceD3D*>(display->GetGpuDevice())) return device;
  }
  return GetCurrentD3DDevice();
}

// GetD3DResource hands out a counted reference, which is given back here. The pointer returned is
// therefore uncounted and good only while the texture keeps its holder.
ID3D12Resource* InterfaceResource(const IOpenGLBaseTexture& texture) {
  D3D12Resource* held = texture.GetD3DResource();
  if (!held) return nullptr;
  // The cast is unchecked: it holds only for textures whose resource was set by CreateTexture in
  // this back end.
  ID3D12Resource* resource = static_cast<ResourceHolder*>(held)->get();
  held->Release();
  return resource;
}

// How a texture type is described twice over: as a resource, and as the shader view on it.
// depth_or_layers is the depth of a volume and the layer count of everything else.
struct Shape {
  D3D12_RESOURCE_DIMENSION dimension;
  D3D12_SRV_DIMENSION view;
  UINT16 depth_or_layers;
};

// Returns false, with the shape untouched, for resource types that are not textures of a known
// kind. For a cube array the texture's depth counts faces, not cubes, while a single cube has 6
// whatever its depth says.
bool ShapeOf(const IOpenGLBaseTexture& texture, Shape* shape) {
  const auto depth = static_cast<UINT16>(texture.GetDepth());
  switch (texture.GetResourceType()) {
    case GPU_RESOURCE_TEXTURE_1D:
      *shape = {D3D12_RESOURCE_DIMENSION_TEXTURE1D, D3D12_SRV_DIMENSION_TEXTURE1D, 1};
      return true;
    case GPU_RESOURCE_TEXTURE_2D:
      *shape = {D3D12_RESOURCE_DIMENSION_TEXTURE2D, D3D12_SRV_DIMENSION_TEXTURE2D, 1};
      return true;
    case GPU_RESOURCE_TEXTURE_2D_ARRAY:
      *shape = {D3D12_RESOURCE_DIMENSION_TEXTURE2D, D3D12_SRV_DIMENSION_TEXTURE2DARRAY, depth};
      return true;
    case GPU_RESOURCE_TEXTURE_CUBE:
      *shape = {D3D12_RESOURCE_DIMENSION_TEXTURE2D, D3D12_SRV_DIMENSION_TEXTURECUBE, 6};
      return true;
    case GPU_RESOURCE_TEXTURE_CUBE_ARRAY:
      *shape = {D3D12_RESOURCE_DIMENSION_TEXTURE2D, D3D12_SRV_DIMENSION_TEXTURECUBEARRAY, depth};
      return true;

    case GPU_RESOURCE_TEXTURE_VOLUME:
      *shape = {D3D12_RESOURCE_DIMENSION_TEXTURE3D, D3D12_SRV_DIMENSION_TEXTURE3D, depth};
      return true;
    default:
      return false;
  }
}

// A linear format with an sRGB twin: the texture is made typeless so that both may view it.
struct SRGBFamily {
  DXGI_FORMAT linear;
  DXGI_FORMAT typeless;
  DXGI_FORMAT srgb;
};

constexpr SRGBFamily kSRGBFamilies[] = {
    {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_TYPELESS, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB},
    {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_TYPELESS, DXGI_FORMAT_B8G8R8A8_UNORM_SRGB},
    {DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_BC1_TYPELESS, DXGI_FORMAT_BC1_UNORM_SRGB},
    {DXGI_FORMAT_BC2_UNORM, DXGI_FORMAT_BC2_TYPELESS, DXGI_FORMAT_BC2_UNORM_SRGB},
    {DXGI_FORMAT_BC3_UNORM, DXGI_FORMAT_BC3_TYPELESS, DXGI_FORMAT_BC3_UNORM_SRGB},
    {DXGI_FORMAT_BC7_UNORM, DXGI_FORMAT_BC7_TYPELESS, DXGI_FORMAT_BC7_UNORM_SRGB},
};

// Null means that the format has no sRGB twin in the table; the texture then keeps its own format
// and gets a single view.
const SRGBFamily* FindSRGBFamily(DXGI_FORMAT linear) {
  for (const SRGBFamily& family : kSRGBFamilies) {
    if (family.linear == linear) return &family;
  }
  return nullptr;
}

// A committed buffer of the heap type for staging texels; null when it cannot be made.
ID3D12Resource* CreateStagingBuffer(ID3D12Device* device, D3D12_HEAP_TYPE type, uint64_t size,
                                    D3D12_RESOURCE_STATES state) {
  // Direct3D 12 wants a buffer described with height, depth, mip and sample counts of 1, an
  // unknown format (the zero left here) and row-major layout. Upload heaps must start in the
  // generic-read state and readback heaps as a copy destination, which is why the caller passes
  // the state.
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = type;
  D3D12_RESOURCE_DESC buffer{};
  buffer.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  buffer.Width = size;
  buffer.Height = 1;
  buffer.DepthOrArraySize = 1;
  buffer.MipLevels = 1;
  buffer.SampleDesc.Count = 1;
  buffer.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  ID3D12Resource* resource = nullptr;
  if (FAILED(device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &buffer, state, nullptr,
                                             __uuidof(ID3D12Resource), reinterpret_cast<void**>(&resource)))) {
    return nullptr;
  }
  return resource;
}

}  // namespace

ID3D12Resource* GetD3D12Resource(const IOpenGLBaseTexture& texture) {
  // The interface is tested first because InterfaceResource casts the holder without a check.
  return texture.GetGraphicsAPI() == GRAPHICS_API_D3D12 ? InterfaceResource(texture) : nullptr;
}

D3D12TextureBackend* GetD3D12TextureBackend() {
  // One instance serves the whole process, made on the first call; its owner map therefore spans
  // all devices and threads.
  static D3D12TextureBackend backend;
  return &backend;
}

GpuDeviceD3D* D3D12TextureBackend::DeviceOf(const void* owner) {
  // The lock covers the lookup only. The device is used after it is let go, so the lock does not
  // keep the device alive.
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = owners_.find(owner);
  return found == owners_.end() ? nullptr : found->second;
}

void D3D12TextureBackend::ForgetDevice(GpuDeviceD3D* device) {
  std::lock_guard<std::mutex> lock(mutex_);
  // From here on DeviceOf gives null for these objects: destroying them no longer touches the
  // device, uploads do nothing and readbacks return null.
  std::erase_if(owners_, [device](const auto& entry) { return entry.second == device; });
}

// Works in the order descriptor indexes, resource, views, holder, owner entry. Each failure before
// the views gives back the indexes taken so far, and the texture receives its indexes only once
// everything exists.
bool D3D12TextureBackend::CreateTexture(IOpenGLBaseTexture& texture) {
  GpuDeviceD3D* device = ThreadD3DDevice();
  Shape shape{};
  if (!device || !ShapeOf(texture, &shape)) return false;
  const auto format = static_cast<DXGI_FORMAT>(GetPixelFormatInfo(texture.GetPixelFormat()).native_format);
  if (format == DXGI_FORMAT_UNKNOWN) {
    LogPrintf(0, "[D3D12TextureBackend] Format %d has no Direct3D 12 format.", texture.GetPixelFormat());
    return false;
  }
  const int32_t flags = texture.GetFlags();
  // Depth wins over render target, and a depth format makes a depth target even without the flag.
  // Such a texture gets a depth view and no shader view, so its shader index stays -1.
  const bool depth_target = IsDepthFormat(texture.GetPixelFormat()) || (flags & kTextureDepthTarget);
  const bool render_target = (flags & kTextureRenderTarget) && !depth_target;
  // Sampling decodes sRGB through a second view, as the Vulkan back end's sRGB image view does.
  const SRGBFamily* srgb = (flags & kTextureSampleSRGB) && !depth_target ? FindSRGBFamily(format) : nullptr;
  // Indexes first: a full heap refuses the texture before anything is made.
  const uint64_t reported = device->GetReportedRefusals();
  auto view_index = [&] {
    return (flags & kTextureInterfaceText) ? device->AllocateTextViewIndex() : device->AllocateCbvSrvUavIndex();
  };
  const int32_t srv = depth_target ? -1 : view_index();
  // With no first index a second is not asked for; srgb_srv is then -1 too and the test below
  // refuses the texture.
  const int32_t srgb_srv = srgb && srv >= 0 ? view_index() : -1;
  const int32_t rtv = render_target ? device->AllocateRtvIndex() : -1;
  const int32_t dsv = depth_target ? device->AllocateDsvIndex() : -1;
  // Kinds that were not needed or not granted are passed as -1, so the device's release functions
  // have to accept that value.
  auto give_back = [&] {
    device->ReleaseCbvSrvUavIndex(srv);
    device->ReleaseCbvSrvUavIndex(srgb_srv);
    device->ReleaseRtvIndex(rtv);
    device->ReleaseDsvIndex(dsv);
  };
  if ((!depth_target && srv < 0) || (srgb && srgb_srv < 0) || (render_target && rtv < 0) || (depth_target && dsv < 0)) {
    give_back();
    // Retried textures (a label's text each frame) stay quiet until the heap had room again.
    if (device->GetReportedRefusals() != reported) {
      LogPrintf(0, "[D3D12TextureBackend] No descriptor left for a %d x %d texture.", texture.GetWidth(),
                texture.GetHeight());
    }
    return false;
  }
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = D3D12_HEAP_TYPE_DEFAULT;
  heap.CreationNodeMask = 1;
  heap.VisibleNodeMask = 1;
  D3D12_RESOURCE_DESC desc{};
  desc.Dimension = shape.dimension;
  desc.Width = static_cast<UINT64>(texture.GetWidth());
  desc.Height = static_cast<UINT>(texture.GetHeight());
  desc.DepthOrArraySize = shape.depth_or_layers;
  desc.MipLevels = static_cast<UINT16>(texture.GetNumMipLevel());
  desc.Format = srgb ? srgb->typeless : format;
  desc.SampleDesc.Count = 1;
  if (render_target) desc.Flags |= D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
  if (depth_target) desc.Flags |= D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL;
  if (flags & kTextureUnorderedAccess) desc.Flags |= D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
  TextureClearValue* clear_value = texture.GetClearValue();
  // The linear format is written back to the texture's own clear value as well. A typeless texture
  // still needs a typed format here, since a clear value cannot be typeless.
  clear_value->format = format;
  D3D12_CLEAR_VALUE clear{};
  clear.Format = format;
  if (depth_target) {
    clear.DepthStencil.Depth = clear_value->depth;
    clear.DepthStencil.Stencil = clear_value->stencil;
  } else {
    for (int i = 0; i < 4; ++i) clear.Color[i] = clear_value->colour[i];
  }
  ID3D12Resource* resource = nullptr;
  // The resource starts in the state the texture already reports, so its first transition names
  // the right state before. A clear value may only be given for a render or depth target; Direct3D
  // 12 refuses it for other textures.
  const HRESULT made = device->GetDevice()->CreateCommittedResource(
      &heap, D3D12_HEAP_FLAG_NONE, &desc, static_cast<D3D12_RESOURCE_STATES>(texture.GetResourceState()), render_target || depth_target ? &clear : nullptr,
      __uuidof(ID3D12Resource), reinterpret_cast<void**>(&resource));
  if (FAILED(made) || !resource) {
    give_back();
    LogPrintf(0, "[D3D12TextureBackend] CreateCommittedResource failed (0x%08X) for a %d x %d texture.",
              static_cast<unsigned>(made), texture.GetWidth(), texture.GetHeight());
    return false;
  }
  // The view covers all mip levels from level 0. It reads the resource made above, so it must not
  // be called before that succeeded.
  auto make_view = [&](int32_t index, DXGI_FORMAT view_format) {
    D3D12_SHADER_RESOURCE_VIEW_DESC view{};
    view.Format = view_format;
    view.ViewDimension = shape.view;
    view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    const auto levels = static_cast<UINT>(texture.GetNumMipLevel());
    switch (shape.view) {
      case D3D12_SRV_DIMENSION_TEXTURE1D: view.Texture1D.MipLevels = levels; break;
      case D3D12_SRV_DIMENSION_TEXTURE2DARRAY:
        view.Texture2DArray.MipLevels = levels;
        view.Texture2DArray.ArraySize = shape.depth_or_layers;
        break;
      case D3D12_SRV_DIMENSION_TEXTURECUBE: view.TextureCube.MipLevels = levels; break;
      case D3D12_SRV_DIMENSION_TEXTURECUBEARRAY:
        view.TextureCubeArray.MipLevels = levels;
        // The view counts cubes where the resource counts faces: 12 layers give 2 cubes.
        view.TextureCubeArray.NumCubes = shape.depth_or_layers / 6u;
        break;

      case D3D12_SRV_DIMENSION_TEXTURE3D: view.Texture3D.MipLevels = levels; break;
      default: view.Texture2D.MipLevels = levels; break;
    }
    device->GetDevice()->CreateShaderResourceView(resource, &view, device->GetCbvSrvUavCpuHandle(index));
  };
  if (srv >= 0) make_view(srv, format);
  if (srgb_srv >= 0) make_view(srgb_srv, srgb->srgb);
  if (rtv >= 0) {
    // A typeless texture's target view names the linear format; drawing into it writes the values as given.
    D3D12_RENDER_TARGET_VIEW_DESC target{};
    target.Format = format;
    switch (shape.dimension) {
      case D3D12_RESOURCE_DIMENSION_TEXTURE1D: target.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE1D; break;
      case D3D12_RESOURCE_DIMENSION_TEXTURE3D: target.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE3D; break;
      // The array form also fits a plain 2D texture, as an array of one. The view reaches level 0
      // of layer 0 only.
      default:
        target.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DARRAY;
        target.Texture2DArray.ArraySize = 1;
        break;
    }
    // Without a description the view takes the resource's own format. A typeless resource has none
    // to offer, hence the explicit one in that case.
    device->GetDevice()->CreateRenderTargetView(resource, srgb ? &target : nullptr, device->GetRtvCpuHandle(rtv));
  }
  if (dsv >= 0) device->GetDevice()->CreateDepthStencilView(resource, nullptr, device->GetDsvCpuHandle(dsv));
  // Sampled decoded by default, as on Vulkan; DisableSRGBDecode turns to the linear view.
  texture.SetDescriptorIndices(srv, srgb_srv >= 0 ? srgb_srv : srv, srgb_srv >= 0 ? srgb_srv : srv, rtv, dsv, -1);
  texture.SetInterfaceResource(new ResourceHolder(resource));
  std::lock_guard<std::mutex> lock(mutex_);
  // The key is the texture's address, so DestroyTexture has to remove it before another object can
  // live there.
  owners_[&texture] = device;
  return true;
}

// The order matters: the device is looked up before its entry goes, the indexes are released
// before they are overwritten with -1, and the resource is handed over before the texture lets go
// of it.
void D3D12TextureBackend::DestroyTexture(IOpenGLBaseTexture& texture) {
  GpuDeviceD3D* device = DeviceOf(&texture);
  {
    // DeviceOf locks the same mutex, which is not recursive, so its call has to be finished before
    // this lock is taken.
    std::lock_guard<std::mutex> lock(mutex_);
    owners_.erase(&texture);
  }
  if (device) {
    device->ReleaseCbvSrvUavIndex(texture.GetLinearSRVIndex());
    // A texture without an sRGB view carries its linear index in both places. Releasing that twice
    // could give one descriptor to two textures later.
    if (texture.GetSRGBSRVIndex() != texture.GetLinearSRVIndex()) {
      device->ReleaseCbvSrvUavIndex(texture.GetSRGBSRVIndex());
    }
    device->ReleaseRtvIndex(texture.GetRtvIndex());
    device->ReleaseDsvIndex(texture.GetDsvIndex());
  }
  texture.SetDescriptorIndices(-1, -1, -1, -1, -1, -1);
  // The counted reference from GetD3DResource goes to the device, so the resource does not end
  // when the texture drops its own on the next line.
  if (device) device->Retire(texture.GetD3DResource());
  texture.SetInterfaceResource(nullptr);
}

int32_t D3D12TextureBackend::UploadSurface(IOpenGLSurface& surface, const uint8_t* data, int32_t pitch, int32_t rows) {
  IOpenGLBaseTexture* texture = surface.GetTexture();
  // A surface without a texture has nothing on the GPU to fill, which counts as success.
  if (!texture) return kLockOk;
  const TextureRect& rect = surface.GetLockRect();
  // The lock rectangle alone is sent, as one slice. The slice pitch, widened to 64 bits before the
  // multiplication, tells Upload how many bytes the source holds.
  return Upload(*texture, surface.GetMipLevel(), rect.left, rect.top, surface.GetSlice(), 1, rect.right - rect.left,
                rect.bottom - rect.top, data, pitch, int64_t{pitch} * rows);
}

int32_t D3D12TextureBackend::UploadBox(IOpenGLBaseTexture& texture, int32_t level, const TextureBox& box,
                                       const uint8_t* data, int32_t row_pitch, int64_t slice_pitch) {
  // The box's far edges are exclusive, so differences give the sizes. front to back selects slices
  // of a volume or layers of an array.
  return Upload(texture, level, box.left, box.top, box.front, box.back - box.front, box.right - box.left,
                box.bottom - box.top, data, row_pitch, slice_pitch);
}

// Copies a region through staging memory into one mip level. first and count mean depth slices for
// a volume and array layers or cube faces otherwise. Every refusal and every caught failure
// returns kLockAlreadyLocked.
int32_t D3D12TextureBackend::Upload(IOpenGLBaseTexture& texture, int32_t level, int32_t left, int32_t top,
                                    int32_t first, int32_t count, int32_t width, int32_t height, const uint8_t* data,
                                    int32_t row_pitch, int64_t slice_pitch) {
  GpuDeviceD3D* device = DeviceOf(&texture);
  ID3D12Resource* resource = InterfaceResource(texture);
  if (!device || !resource) return kLockOk;  // no resource: nothing to fill
  if (ThreadD3DDevice() != device) {
    // The device's list belongs to its own thread.
    LogPrintf(0, "[D3D12TextureBackend::Upload] Texels of a texture are uploaded on a thread without its device.");
    return kLockAlreadyLocked;
  }
  const D3D12_RESOURCE_DESC desc = resource->GetDesc();
  const bool volume = desc.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D;
  const int64_t level_width = GetMipLevelDimension(static_cast<int32_t>(desc.Width), level);
  const int64_t level_height = GetMipLevelDimension(static_cast<int32_t>(desc.Height), level);
  // A volume loses depth with each level, while an array has the same number of layers at every
  // level.
  const int64_t elements = volume ? GetMipLevelDimension(desc.DepthOrArraySize, level) : desc.DepthOrArraySize;
  const PixelFormatInfo& info = GetPixelFormatInfo(texture.GetPixelFormat());
  const int64_t block_width = std::max(info.block_width, 1), block_height = std::max(info.block_height, 1);
  // Sizes are rounded up to whole blocks. With 4 x 4 blocks of 16 bytes, a 10 x 10 region has (10
  // + 3) / 4 = 3 blocks a row, so 48 bytes, and 3 block rows.
  const int64_t row_bytes = (int64_t{width} + block_width - 1) / block_width * info.block_bytes;
  const int64_t block_rows = (int64_t{height} + block_height - 1) / block_height;
  // The sums are made in 64 bits, so a large offset plus a large size cannot wrap round and pass
  // as inside the level.
  if (!data || level < 0 || level >= desc.MipLevels || left < 0 || top < 0 || width <= 0 || height <= 0 ||
      left + int64_t{width} > level_width || top + int64_t{height} > level_height || first < 0 || count <= 0 ||
      first + int64_t{count} > elements || row_bytes <= 0) {
    LogPrintf(0, "[D3D12TextureBackend::Upload] The region lies outside level %d of the texture.", level);
    return kLockAlreadyLocked;
  }
  // The last element needs only its own rows: a caller's pitch may hold more than it.
  if (row_bytes > row_pitch || slice_pitch < int64_t{row_pitch} * (block_rows - 1) + row_bytes) {
    LogPrintf(0, "[D3D12TextureBackend::Upload] The source holds too few rows of format %d for the region.",
              texture.GetPixelFormat());
    return kLockAlreadyLocked;
  }
  // Rows at the pitch the copy demands; each layer's rows where a footprint may start, a volume's slices
  // back to back in one footprint.
  const int64_t pitch = (row_bytes + D3D12_TEXTURE_DATA_PITCH_ALIGNMENT - 1) & ~int64_t{D3D12_TEXTURE_DATA_PITCH_ALIGNMENT - 1};
  // Continuing with 48-byte rows: the pitch becomes 256 and three block rows take 768 bytes. An
  // array layer is then rounded up to a stride of 1024, because its footprint must start on a
  // multiple of 512; a volume slice stays at 768.
  const int64_t element_bytes = pitch * block_rows;
  const int64_t placement = D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT;
  const int64_t stride = volume ? element_bytes : (element_bytes + placement - 1) / placement * placement;
  const int64_t total = stride * count;

  // A range of the ring when the texels fit a page, else an upload buffer of their own.
  ID3D12Resource* staging = nullptr;
  uint8_t* mapped = nullptr;
  uint64_t base = 0;
  ID3D12Resource* own = nullptr;
  // The extra placement leaves room to move the start up to an aligned offset and still stay
  // within one page.
  CPUResourceManagerDX* ring = total + placement <= RingStateDX::kPageSize ? device->GetTextureUploadRing() : nullptr;
  if (ring) {
    void* address = nullptr;
    uint32_t offset = 0;
    if (ring->Allocate(&staging, &address, &offset, static_cast<uint64_t>(total + placement - 1)) && staging) {
      // A range starting at 700 is used from (700 + 511) / 512 * 512 = 1024. The 324 bytes skipped
      // are covered by the placement - 1 added to the request, and the CPU address moves by the
      // same amount.
      base = (uint64_t{offset} + placement - 1) / placement * placement;
      mapped = static_cast<uint8_t*>(address) + (base - offset);
    }
  }
  // Also reached when the ring had no range to give. A buffer of its own starts at offset 0, which
  // is already aligned, so total needs no slack.
  if (!mapped) {
    void* address = nullptr;
    own = CreateStagingBuffer(device->GetDevice(), D3D12_HEAP_TYPE_UPLOAD, static_cast<uint64_t>(total),
                              D3D12_RESOURCE_STATE_GENERIC_READ);
    if (!own || FAILED(own->Map(0, nullptr, &address)) || !address) {
      if (own) own->Release();
      LogPrintf(0, "[D3D12TextureBackend::Upload] No upload buffer for %lld bytes.", static_cast<long long>(total));
      return kLockAlreadyLocked;
    }
    staging = own;
    mapped = static_cast<uint8_t*>(address);
  }
  for (int64_t element = 0; element < count; ++element) {
    const uint8_t* source = data + element * slice_pitch;
    uint8_t* target = mapped + element * stride;
    for (int64_t row = 0; row < block_rows; ++row) {
      // Source and target step by their own pitches, and only the row's real bytes are copied; the
      // padding in the staging memory is never written.
      std::memcpy(target + row * pitch, source + row * row_pitch, static_cast<size_t>(row_bytes));
    }
  }
  if (own) own->Unmap(0, nullptr);

  // Kept so that the texture leaves in the state it came in, which later barriers and draws count
  // on.
  const int32_t previous = texture.GetResourceState();
  texture.TransitionResourceState(D3D12_RESOURCE_STATE_COPY_DEST);
  D3D12_TEXTURE_COPY_LOCATION from{};
  from.pResource = staging;
  from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  // Block formats are copied in whole blocks, which may reach past a small level's edge.
  from.PlacedFootprint.Footprint = {desc.Format, static_cast<UINT>(row_bytes / info.block_bytes * block_width),
                                    static_cast<UINT>(block_rows * block_height), volume ? static_cast<UINT>(count) : 1u,
                                    static_cast<UINT>(pitch)};
  D3D12_TEXTURE_COPY_LOCATION to{};
  to.pResource = resource;
  to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  ID3D12GraphicsCommandList* list = device->GetCommandList();
  // A volume level is one subresource, copied in one go with its depth in the footprint. Each
  // array layer is a subresource of its own and needs its own copy.
  for (int32_t element = 0; element < (volume ? 1 : count); ++element) {
    from.PlacedFootprint.Offset = base + static_cast<uint64_t>(element * stride);
    // Subresources run through all levels of a layer before the next layer: level 2 of layer 3 in
    // a texture with 5 levels is 2 + 3 * 5 = 17.
    to.SubresourceIndex = static_cast<UINT>(level + (volume ? 0 : first + element) * desc.MipLevels);
    list->CopyTextureRegion(&to, static_cast<UINT>(left), static_cast<UINT>(top),
                            volume ? static_cast<UINT>(first) : 0u, &from, nullptr);
  }
  texture.TransitionResourceState(previous);
  int32_t result = kLockOk;
  try {
    // At once: the ring's page is fenced behind this list, and the texels are there for whatever comes next.
    device->ExecuteCommandList();
    // Only an own buffer is waited for, since it is released below and the GPU must have finished
    // reading it.
    if (own) device->WaitForGpuIdle();
    device->ResetCommandList();
  } catch (const D3D12CallFailed& failure) {
    LogPrintf(0, "[D3D12TextureBackend::Upload] %s; the texels are not uploaded.", failure.what());
    // The copy may be lost, but the device must be left with a list that can be recorded into.
    device->RecoverCommandList();
    result = kLockAlreadyLocked;
  }
  if (own) {
    // Waited for above, or the queue drained when the list was recovered.
    own->Release();
  }
  return result;
}

// Returns the subresource's rows packed without padding, one depth slice after another; empty when
// it has no copyable layout. The caller names the state the resource is in, and it is put back
// there. The call executes everything already on the list, stalls until the GPU is idle and throws
// D3D12CallFailed when a step fails.
std::vector<uint8_t> ReadD3D12Subresource(GpuDeviceD3D& device, ID3D12Resource* resource, uint32_t subresource,
                                          D3D12_RESOURCE_STATES state) {
  const D3D12_RESOURCE_DESC desc = resource->GetDesc();
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
  UINT rows = 0;
  UINT64 row_bytes = 0, total = 0;
  device.GetDevice()->GetCopyableFootprints(&desc, subresource, 1, 0, &footprint, &rows, &row_bytes, &total);
  // GetCopyableFootprints reports an invalid description or subresource with a total of all ones
  // rather than an error code.
  if (total == UINT64_MAX || total == 0) return {};
  ID3D12Resource* host =
      CreateStagingBuffer(device.GetDevice(), D3D12_HEAP_TYPE_READBACK, total, D3D12_RESOURCE_STATE_COPY_DEST);
  if (!host) throw D3D12CallFailed("ID3D12Device::CreateCommittedResource", E_OUTOFMEMORY);
  // Releases the buffer on every way out, including the exceptions that the calls below may throw.
  struct Hold {
    ID3D12Resource* resource;
    ~Hold() { resource->Release(); }
  } hold{host};
  ID3D12GraphicsCommandList* list = device.GetCommandList();
  D3D12_RESOURCE_BARRIER barrier = TransitionBarrier(resource, state, D3D12_RESOURCE_STATE_COPY_SOURCE);
  // A transition must change the state, so a resource already in the copy-source state gets no
  // barrier before or after.
  if (state != D3D12_RESOURCE_STATE_COPY_SOURCE) list->ResourceBarrier(1, &barrier);
  D3D12_TEXTURE_COPY_LOCATION to{};
  to.pResource = host;
  to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  to.PlacedFootprint = footprint;
  D3D12_TEXTURE_COPY_LOCATION from{};
  from.pResource = resource;
  from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  from.SubresourceIndex = subresource;
  list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
  // Swapping before and after turns the same barrier into the way back.
  std::swap(barrier.Transition.StateBefore, barrier.Transition.StateAfter);
  if (state != D3D12_RESOURCE_STATE_COPY_SOURCE) list->ResourceBarrier(1, &barrier);
  device.ExecuteCommandList();
  // Without this wait the CPU could map the buffer before the copy has filled it. The list is
  // reopened ahead of the mapping, so a failed Map still leaves it open.
  device.WaitForGpuIdle();
  device.ResetCommandList();
  std::vector<uint8_t> bytes;
  void* data = nullptr;
  ThrowIfFailed(host->Map(0, nullptr, &data), "ID3D12Resource::Map");
  // rows counts block rows for compressed formats, so the loop also fits those.
  const uint64_t lines = uint64_t{rows} * footprint.Footprint.Depth;
  bytes.reserve(static_cast<size_t>(lines * row_bytes));
  for (uint64_t line = 0; line < lines; ++line) {
    const auto* start = static_cast<const uint8_t*>(data) + footprint.Offset + line * footprint.Footprint.RowPitch;
    // Drops the row padding: a row of 10 four-byte texels sits at a pitch of 256, but only its 40
    // bytes are kept.
    bytes.insert(bytes.end(), start, start + row_bytes);
  }
  host->Unmap(0, nullptr);
  return bytes;
}

// Gives the caller one surface's texels with tight rows, or null. Nothing is converted: the format
// asked for must be the texture's own, and compressed and depth formats are refused. The stride is
// zeroed first, so it is 0 after a failure.
std::unique_ptr<uint8_t[]> D3D12TextureBackend::ReadSurface(IOpenGLSurface& surface, PixelFormatId format,
                                                            int32_t* stride) {
  if (stride) *stride = 0;
  IOpenGLBaseTexture* texture = surface.GetTexture();
  GpuDeviceD3D* device = texture ? DeviceOf(texture) : nullptr;
  ID3D12Resource* resource = texture ? InterfaceResource(*texture) : nullptr;
  const int32_t bytes = GetPixelFormatInfo(format).block_bytes;
  if (!device || !resource || ThreadD3DDevice() != device || format != texture->GetPixelFormat() ||
      IsCompressedFormat(format) || IsDepthFormat(format) || bytes <= 0) {
    return nullptr;
  }
  const D3D12_RESOURCE_DESC desc = resource->GetDesc();
  const bool volume = desc.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D;
  const uint32_t level = static_cast<uint32_t>(surface.GetMipLevel());
  const uint32_t slice = static_cast<uint32_t>(surface.GetSlice());
  std::vector<uint8_t> texels;
  try {
    // For a volume the whole level is read, since its slices share one subresource; the wanted one
    // is cut out below.
    texels = ReadD3D12Subresource(*device, resource, level + (volume ? 0 : slice * desc.MipLevels),
                                  static_cast<D3D12_RESOURCE_STATES>(texture->GetResourceState()));
  } catch (const D3D12CallFailed& failure) {
    LogPrintf(0, "[D3D12TextureBackend::ReadSurface] %s.", failure.what());
    device->RecoverCommandList();
    return nullptr;
  }
  const size_t size = static_cast<size_t>(surface.GetWidth()) * static_cast<size_t>(surface.GetHeight()) * bytes;
  // Slices lie back to back after the read. At 64 x 32 with 4 bytes a texel, each has 8192 bytes
  // and slice 3 starts at 24576.
  const size_t offset = volume ? size * slice : 0;
  // Stops the copy from running past the texels read when the surface claims more than the level
  // holds.
  if (size == 0 || texels.size() < offset + size) return nullptr;
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size]);
  if (!data) return nullptr;
  std::memcpy(data.get(), texels.data() + offset, size);
  if (stride) *stride = surface.GetWidth() * bytes;
  return data;
}

// Records the barrier without executing it. The states are passed on unchecked, so they must
// differ and from_state must be the real one. A texture without a device or resource is passed
// over silently.
void D3D12TextureBackend::RecordResourceBarrier(IOpenGLBaseTexture& texture, int32_t from_state, int32_t to_state) {
  GpuDeviceD3D* device = DeviceOf(&texture);
  ID3D12Resource* resource = InterfaceResource(texture);
  if (!device || !resource) return;
  const D3D12_RESOURCE_BARRIER barrier = TransitionBarrier(resource, static_cast<D3D12_RESOURCE_STATES>(from_state),
                                                           static_cast<D3D12_RESOURCE_STATES>(to_state));
  device->GetCommandList()->ResourceBarrier(1, &barrier);
}

// A sampler has no resource, only a descriptor written straight into the device's heap. It gets
// its index and owner entry after the descriptor exists; a full heap returns false and leaves it
// unchanged.
bool D3D12TextureBackend::CreateSampler(IOpenGLSampler& sampler) {
  GpuDeviceD3D* device = ThreadD3DDevice();
  if (!device) return false;
  const int32_t index = device->AllocateSamplerIndex();
  if (index < 0) return false;
  const D3D12_SAMPLER_DESC desc = SamplerDescOf(sampler.GetDescription());
  device->GetDevice()->CreateSampler(&desc, device->GetSamplerCpuHandle(index));
  sampler.SetDescriptorIndex(index);
  std::lock_guard<std::mutex> lock(mutex_);
  owners_[&sampler] = device;
  return true;
}

void D3D12TextureBackend::DestroySampler(IOpenGLSampler& sampler) {
  // Null when the device was forgotten; the index is then just dropped and not released.
  GpuDeviceD3D* device = DeviceOf(&sampler);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    owners_.erase(&sampler);
  }
  // Handed back, so that samplers made again and again do not run past the heap.
  if (device) device->ReleaseSamplerIndex(sampler.GetDescriptorIndex());
  sampler.SetDescriptorIndex(-1);
}

}  // namespace qel
