#include "QelGraphics/Device/D3D12/D3D12TextureBackend.h"

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/D3D12/D3D12Tables.h"
#include "QelGraphics/Device/D3D12/GpuDeviceD3D.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Device/SamplerState.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"

namespace qel {
namespace {

// Holds an interface resource for the resource base, counted as COM counts.
class ResourceHolder final : public D3D12Resource {
 public:
  explicit ResourceHolder(ID3D12Resource* resource) : resource_(resource) {}
  uint32_t AddRef() override { return ++count_; }
  uint32_t Release() override {
    const uint32_t left = --count_;
    if (left == 0) delete this;
    return left;
  }
  ID3D12Resource* get() const { return resource_; }

 private:
  ~ResourceHolder() override { resource_->Release(); }
  ID3D12Resource* resource_;
  uint32_t count_ = 1;
};

GpuDeviceD3D* ThreadD3DDevice() {
  if (GraphicsDisplay* display = GetThreadGraphicsDisplay()) {
    if (auto* device = dynamic_cast<GpuDeviceD3D*>(display->GetGpuDevice())) return device;
  }
  return GetCurrentD3DDevice();
}

ID3D12Resource* InterfaceResource(const IOpenGLBaseTexture& texture) {
  D3D12Resource* held = texture.GetD3DResource();
  if (!held) return nullptr;
  ID3D12Resource* resource = static_cast<ResourceHolder*>(held)->get();
  held->Release();
  return resource;
}

struct Shape {
  D3D12_RESOURCE_DIMENSION dimension;
  D3D12_SRV_DIMENSION view;
  UINT16 depth_or_layers;
};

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
    case GPU_RESOURCE_TEXTURE_VOLUME:
      *shape = {D3D12_RESOURCE_DIMENSION_TEXTURE3D, D3D12_SRV_DIMENSION_TEXTURE3D, depth};
      return true;
    default:
      return false;
  }
}

}  // namespace

ID3D12Resource* GetD3D12Resource(const IOpenGLBaseTexture& texture) {
  return texture.GetGraphicsAPI() == GRAPHICS_API_D3D12 ? InterfaceResource(texture) : nullptr;
}

D3D12TextureBackend* GetD3D12TextureBackend() {
  static D3D12TextureBackend backend;
  return &backend;
}

GpuDeviceD3D* D3D12TextureBackend::DeviceOf(const void* owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = owners_.find(owner);
  return found == owners_.end() ? nullptr : found->second;
}

void D3D12TextureBackend::ForgetDevice(GpuDeviceD3D* device) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(owners_, [device](const auto& entry) { return entry.second == device; });
}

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
  const bool depth_target = IsDepthFormat(texture.GetPixelFormat()) || (flags & kTextureDepthTarget);
  const bool render_target = (flags & kTextureRenderTarget) && !depth_target;
  // Indexes first: a full heap refuses the texture before anything is made.
  const int32_t srv = depth_target ? -1 : device->AllocateCbvSrvUavIndex();
  const int32_t rtv = render_target ? device->AllocateRtvIndex() : -1;
  const int32_t dsv = depth_target ? device->AllocateDsvIndex() : -1;
  auto give_back = [&] {
    device->ReleaseCbvSrvUavIndex(srv);
    device->ReleaseRtvIndex(rtv);
    device->ReleaseDsvIndex(dsv);
  };
  if ((!depth_target && srv < 0) || (render_target && rtv < 0) || (depth_target && dsv < 0)) {
    give_back();
    LogPrintf(0, "[D3D12TextureBackend] No descriptor left for a %d x %d texture.", texture.GetWidth(),
              texture.GetHeight());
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
  desc.Format = format;
  desc.SampleDesc.Count = 1;
  if (render_target) desc.Flags |= D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
  if (depth_target) desc.Flags |= D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL;
  if (flags & kTextureUnorderedAccess) desc.Flags |= D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
  TextureClearValue* clear_value = texture.GetClearValue();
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
  const HRESULT made = device->GetDevice()->CreateCommittedResource(
      &heap, D3D12_HEAP_FLAG_NONE, &desc, static_cast<D3D12_RESOURCE_STATES>(texture.GetResourceState()), render_target || depth_target ? &clear : nullptr,
      __uuidof(ID3D12Resource), reinterpret_cast<void**>(&resource));
  if (FAILED(made) || !resource) {
    give_back();
    LogPrintf(0, "[D3D12TextureBackend] CreateCommittedResource failed (0x%08X) for a %d x %d texture.",
              static_cast<unsigned>(made), texture.GetWidth(), texture.GetHeight());
    return false;
  }
  if (srv >= 0) {
    D3D12_SHADER_RESOURCE_VIEW_DESC view{};
    view.Format = format;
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
      case D3D12_SRV_DIMENSION_TEXTURE3D: view.Texture3D.MipLevels = levels; break;
      default: view.Texture2D.MipLevels = levels; break;
    }
    device->GetDevice()->CreateShaderResourceView(resource, &view, device->GetCbvSrvUavCpuHandle(srv));
  }
  if (rtv >= 0) device->GetDevice()->CreateRenderTargetView(resource, nullptr, device->GetRtvCpuHandle(rtv));
  if (dsv >= 0) device->GetDevice()->CreateDepthStencilView(resource, nullptr, device->GetDsvCpuHandle(dsv));
  texture.SetDescriptorIndices(srv, srv, srv, rtv, dsv, -1);
  texture.SetInterfaceResource(new ResourceHolder(resource));
  std::lock_guard<std::mutex> lock(mutex_);
  owners_[&texture] = device;
  return true;
}

void D3D12TextureBackend::DestroyTexture(IOpenGLBaseTexture& texture) {
  GpuDeviceD3D* device = DeviceOf(&texture);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    owners_.erase(&texture);
  }
  if (device) {
    device->ReleaseCbvSrvUavIndex(texture.GetSRVIndex());
    device->ReleaseRtvIndex(texture.GetRtvIndex());
    device->ReleaseDsvIndex(texture.GetDsvIndex());
  }
  texture.SetDescriptorIndices(-1, -1, -1, -1, -1, -1);
  if (device) device->Retire(texture.GetD3DResource());
  texture.SetInterfaceResource(nullptr);
}

int32_t D3D12TextureBackend::UploadSurface(IOpenGLSurface&, const uint8_t*, int32_t, int32_t) {
  // Texel uploads go through the upload rings, which the passes own.
  return 0;
}

void D3D12TextureBackend::RecordResourceBarrier(IOpenGLBaseTexture& texture, int32_t from_state, int32_t to_state) {
  GpuDeviceD3D* device = DeviceOf(&texture);
  ID3D12Resource* resource = InterfaceResource(texture);
  if (!device || !resource) return;
  const D3D12_RESOURCE_BARRIER barrier = TransitionBarrier(resource, static_cast<D3D12_RESOURCE_STATES>(from_state),
                                                           static_cast<D3D12_RESOURCE_STATES>(to_state));
  device->GetCommandList()->ResourceBarrier(1, &barrier);
}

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
