/*
 * Holds what textures share across graphics interfaces and sends each operation down the matching
 * path. OpenGL work goes straight through the dispatch table, while Direct3D 12 and Vulkan work
 * goes to a back end registered per interface, which stores its handles in the texture. OpenGL
 * sampling setters only record values, and ApplySamplerStates binds the texture and sends them, so
 * a setter has no effect until the next apply. Resource states and image layouts are tracked the
 * same way on each side: the recorded value is the "before" half of the next barrier. Level reads
 * check their arguments first, then fetch tightly packed rows and place them at the surface's
 * pitch.
 */
#include "QelGraphics/Device/IOpenGLBaseTexture.h"

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/DeviceTextureBackend.h"
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Device/D3D12/CurrentD3DDevice.h"
#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Bitmap/ImageSurface.h"
#include "QelGraphics/Device/OpenGL/OpenGLDispatch.h"

namespace qel {
namespace {

// Indexed directly by the interface constant. An empty slot makes back-end creation do nothing, so
// a back end has to be registered before the first texture or sampler of its interface is made.
std::array<DeviceTextureBackend*, 3> g_backends{};

// A power of two has a single bit set, so subtracting 1 clears it: 64 & 63 is 0, while 96 & 95 is
// 64. The value > 0 test is needed because 0 would pass the mask test too.
bool IsPowerOfTwoSize(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

// The sampling target of a resource type: its binding target, 2D for the rest.
uint32_t SamplerTarget(GpuResourceType type) {
  // Only the sampling parameters take this mapped value. bind_target_ starts from the unmapped
  // lookup, so the two differ where that gives 0 or GL_TEXTURE_1D.
  const uint32_t target = GetOpenGLTextureTarget(type);
  return target == 0 || target == GL_TEXTURE_1D ? GL_TEXTURE_2D : target;
}

// The device of the calling thread's display; a thread that made an OpenGL or Vulkan device current
// without a display (tools, tests) has that one.
GpuDevice* ThreadDevice(int32_t api) {
  // The display's device wins whatever api says; api matters only when the thread has no display
  // or the display has no device.
  if (GraphicsDisplay* display = GetThreadGraphicsDisplay()) {
    if (GpuDevice* device = display->GetGpuDevice()) return device;
  }
  if (api == GRAPHICS_API_VULKAN) return GetCurrentVulkanDevice();
  if (api == GRAPHICS_API_D3D12) return GetCurrentD3DGpuDevice();
  return GetCurrentOpenGLDevice();
}

int32_t DevicePixelStoreAlignment(GpuDevice* device) {
  // The cast gives null for a null device as well as for one of another interface, and both then
  // answer 4, OpenGL's own default pack alignment.
  auto* opengl = dynamic_cast<GpuDeviceOpenGL*>(device);
  return opengl ? opengl->GetPixelStoreAlignment() : 4;
}

// Formats whose storage keeps every bit the readers store and whose read-back gives the same bytes. Formats
// the device widens, narrows, pads or transcodes are left out, and so are signed normalised ones, whose two
// encodings of -1 a driver may merge.
bool IsExactReadBackFormat(PixelFormatId format) {
  // Formats are opted in one by one, so a new format answers false until it is listed. BC4_SNORM
  // and BC5_SNORM can be here although they are signed, because ReadRegion fetches compressed
  // formats as raw blocks without decoding them.
  switch (format) {
    case RGBA32_FLOAT: case RGBA32_UINT: case RGBA32_SINT: case RGB32_FLOAT: case RGB32_UINT: case RGB32_SINT:
    case RGBA16_FLOAT: case RGBA16_UNORM: case RGBA16_UINT: case RGBA16_SINT:
    case R32G32_FLOAT: case R32G32_UINT: case R32G32_SINT:
    case R10G10B10A2_UNORM: case R11G11B10_FLOAT: case RGB9E5:
    case RGBA8_UNORM: case RGBA8_UNORM_SRGB: case RGBA8_UINT: case RGBA8_SINT:
    case BGRA8_UNORM: case BGRA8_UNORM_SRGB: case RGB8_UNORM: case BGR8_UNORM: case SRGB8:
    case RG16_FLOAT: case RG16_UNORM: case RG16_UINT: case RG16_SINT: case RG8_UNORM:
    case R32_FLOAT: case R32_UINT: case R16_FLOAT: case R16_UNORM: case R16_UINT: case R16_SINT:
    case R8_UNORM: case R8_UINT: case R8_SINT: case A8_UNORM: case L8: case L16: case A8L8:
    case RGB16_FLOAT: case RGB16_UNORM: case RGB_5_6_5:
    case BC1_UNORM: case BC1_UNORM_SRGB: case BC2_UNORM: case BC2_UNORM_SRGB: case BC3_UNORM: case BC3_UNORM_SRGB:
    case BC4_UNORM: case BC4_SNORM: case BC5_UNORM: case BC5_SNORM: case BC6H_UF16: case BC6H_SF16:
    case BC7_UNORM: case BC7_UNORM_SRGB:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The pointer is stored, not owned, and null empties the slot. The back end is looked up again
// when objects are destroyed, so it has to stay registered until the last texture and sampler
// using it are gone.
void SetDeviceTextureBackend(int32_t api, DeviceTextureBackend* backend) {
  if (api == GRAPHICS_API_D3D12 || api == GRAPHICS_API_VULKAN) g_backends[api] = backend;
}

// The comparison with the two constants also keeps an arbitrary api value from indexing outside
// the array.
DeviceTextureBackend* GetDeviceTextureBackend(int32_t api) {
  return api == GRAPHICS_API_D3D12 || api == GRAPHICS_API_VULKAN ? g_backends[api] : nullptr;
}

// Creates no device object: that is left to the derived class, through CreateOpenGLTexture or
// CreateBackendObjects. A negative level count is logged and kept, which makes the level checks of
// ReadRegion and ReadLevelToImage refuse every level.
IOpenGLBaseTexture::IOpenGLBaseTexture(GpuResourceType type, int32_t width, int32_t height, int32_t depth,
                                       int32_t levels, PixelFormatId format, int32_t flags, int32_t api,
                                       const char* file, int line)
    : IOpenGLResource(type, api, file, line),
      sampler_state_(GL_TEXTURE_2D),
      format_(format),
      levels_(levels),
      flags_(flags),
      width_(width),
      height_(height),
      depth_(depth),
      row_alignment_(0),
      bind_target_(GetOpenGLTextureTarget(type)) {
  if (levels_ < 0) {
    LogPrintf(0, "[IOpenGLBaseTexture::IOpenGLBaseTexture] Invalid number of mipmaps.");
  } else if (levels_ == 0) {
    levels_ = GetMipChainLength(width, height, depth);
  }
  // The first barrier will name copy destination as its "before" state, so the back end's resource
  // has to start out in that state.
  if (api == GRAPHICS_API_D3D12) resource_state_ = kD3D12StateCopyDest;
  // Fixed at creation. The read-back methods later ask this device which pack alignment to
  // restore.
  device_ = ThreadDevice(api);
  row_alignment_ = GetFormatRowAlignment(format);
  power_of_two_ = IsPowerOfTwoSize(width) && IsPowerOfTwoSize(height);
  if (api != GRAPHICS_API_D3D12 && api != GRAPHICS_API_VULKAN) sampler_state_.SetTarget(SamplerTarget(type));
}

IOpenGLBaseTexture::~IOpenGLBaseTexture() = default;

uint32_t IOpenGLBaseTexture::GetGLInternalFormat() const {
  return static_cast<uint32_t>(qel::GetGLInternalFormat(format_, static_cast<uint32_t>(flags_)));
}

bool IOpenGLBaseTexture::HasSRGBStorage() const {
  if (IsSRGBFormat(format_)) return true;
  // Comparing the internal format with and without the flags shows whether the request changed
  // anything. Equal values mean the format has no sRGB form, and sampling stays linear.
  return (flags_ & kTextureSampleSRGB) &&
         GetGLInternalFormat() != static_cast<uint32_t>(qel::GetGLInternalFormat(format_, 0));
}

// An index of -1 means the view does not exist; EnableSRGBDecode and DisableSRGBDecode rely on
// that to choose a fallback.
void IOpenGLBaseTexture::SetDescriptorIndices(int32_t linear_srv, int32_t srgb_srv, int32_t current_srv, int32_t rtv,
                                              int32_t dsv, int32_t uav) {
  linear_srv_index_ = linear_srv;
  srgb_srv_index_ = srgb_srv;
  srv_index_ = current_srv;
  rtv_index_ = rtv;
  dsv_index_ = dsv;
  uav_index_ = uav;
}

// Here 0 marks a view that does not exist, as -1 does for descriptor indices.
void IOpenGLBaseTexture::SetImageViews(uint64_t linear_view, uint64_t srgb_view, uint64_t current_view) {
  linear_view_ = linear_view;
  srgb_view_ = srgb_view;
  current_view_ = current_view;
}

int32_t IOpenGLBaseTexture::FullMipChain(int32_t width, int32_t height, int32_t depth) {
  if (width < 1 || height < 1 || depth < 1) return 0;
  return GetMipChainLength(width, height, depth);
}

uint32_t IOpenGLBaseTexture::CreateOpenGLTexture(uint32_t target, const char* class_name) {
  // Checked before the dispatch table is used, since OpenGL calls need a context current on the
  // calling thread.
  if (!GetCurrentOpenGLDevice()) {
    LogPrintf(0, "[%s::%s] No OpenGL context on this thread.", class_name, class_name);
    return 0;
  }
  if (GetGLInternalFormat() == 0) {
    LogPrintf(0, "[%s::%s] Format %d has no OpenGL equivalent.", class_name, class_name, format_);
    return 0;
  }
  uint32_t name = 0;
  // CreateTextures fixes the target of the name at once, so the texture needs no first bind before
  // its storage is defined.
  GetOpenGLDispatch().CreateTextures(target, 1, &name);
  return name;
}

// Both holders of the name change together; calling SetOpenGLID alone would leave the sampling
// state with the previous one.
void IOpenGLBaseTexture::SetTextureName(uint32_t name) {
  SetOpenGLID(name);
  sampler_state_.SetTextureName(name);
}

// The apply comes last because the setters before it only store. It also leaves the texture bound
// on the current unit. Without level_range, the level and LOD limits keep whatever sampler_state_
// already holds.
void IOpenGLBaseTexture::SetInitialSampling(int32_t min_filter, int32_t wrap, bool level_range, int32_t max_level,
                                            float max_lod) {
  SetFiltering(min_filter, FILTER_NEAREST);
  SetWrap(wrap, wrap, wrap);
  if (level_range) {
    SetMipLevelRange(0, max_level);
    SetLOD(0.0f, max_lod);
  }
  ApplySamplerStates();
}

void IOpenGLBaseTexture::CreateBackendObjects() {
  if (DeviceTextureBackend* backend = GetDeviceTextureBackend(GetGraphicsAPI())) {
    // The back end receives the texture itself, so everything it reads from it must be set before
    // this call. The result decides whether DestroyBackendObjects will later call DestroyTexture.
    backend_objects_ = backend->CreateTexture(*this);
  }
}

void IOpenGLBaseTexture::DestroyBackendObjects() {
  if (!backend_objects_) return;
  // Cleared before the back end is called, so a repeated call returns at the test above and the
  // objects are destroyed once.
  backend_objects_ = false;
  if (DeviceTextureBackend* backend = GetDeviceTextureBackend(GetGraphicsAPI())) backend->DestroyTexture(*this);
}

void IOpenGLBaseTexture::DeleteInterfaceObjects() {
  if (GetGraphicsAPI() == GRAPHICS_API_OPENGL) {
    const uint32_t name = OpenGLName();
    if (name != 0) GetOpenGLDispatch().DeleteTextures(1, &name);
  } else {
    DestroyBackendObjects();
  }
  // Forgetting the name makes a second call harmless: OpenGL finds 0 and deletes nothing.
  SetTextureName(0);
}

void IOpenGLBaseTexture::BindToTextureUnit(uint32_t unit) {
  if (GetGraphicsAPI() != GRAPHICS_API_OPENGL) return;
  // The unit is selected first because BindTexture acts on the active unit, which stays selected
  // afterwards.
  GetOpenGLDispatch().ActiveTexture(unit);
  ApplySamplerStates();
}

void IOpenGLBaseTexture::ApplySamplerStates() {
  if (GetGraphicsAPI() != GRAPHICS_API_OPENGL) return;
  GetOpenGLDispatch().BindTexture(bind_target_, OpenGLName());
  sampler_state_.Apply();
}

void IOpenGLBaseTexture::SetWrap(int32_t wrap_s, int32_t wrap_t, int32_t wrap_r) {
  if (GetGraphicsAPI() != GRAPHICS_API_OPENGL) return;
  // Toolkit wrap modes are translated on the way in, so sampler_state_ holds OpenGL enums.
  sampler_state_.SetWrap(WrapModeToGL(wrap_s), WrapModeToGL(wrap_t), WrapModeToGL(wrap_r));
}

void IOpenGLBaseTexture::SetFiltering(int32_t min_filter, int32_t mag_filter) {
  if (GetGraphicsAPI() != GRAPHICS_API_OPENGL) return;
  sampler_state_.SetFilters(FilterToGL(min_filter), FilterToGL(mag_filter));
}

void IOpenGLBaseTexture::SetMipLevelRange(int32_t base_level, int32_t max_level) {
  if (GetGraphicsAPI() != GRAPHICS_API_OPENGL) return;
  sampler_state_.SetLevelRange(base_level, max_level);
}

void IOpenGLBaseTexture::SetLOD(float min_lod, float max_lod) {
  if (GetGraphicsAPI() != GRAPHICS_API_OPENGL) return;
  sampler_state_.SetLOD(min_lod, max_lod);
}

void IOpenGLBaseTexture::SetBorderColor(float red, float green, float blue, float alpha) {
  if (GetGraphicsAPI() != GRAPHICS_API_OPENGL) return;
  sampler_state_.SetBorderColour(red, green, blue, alpha);
}

// On Direct3D 12 and Vulkan the choice shows at once in GetSRVIndex or GetImageView; on OpenGL it
// waits for the next ApplySamplerStates. A missing sRGB view falls back to the linear one: with
// linear index 12 and sRGB index -1, the current index becomes 12.
void IOpenGLBaseTexture::EnableSRGBDecode() {
  switch (GetGraphicsAPI()) {
    case GRAPHICS_API_D3D12: srv_index_ = srgb_srv_index_ != -1 ? srgb_srv_index_ : linear_srv_index_; break;
    case GRAPHICS_API_VULKAN: current_view_ = srgb_view_ ? srgb_view_ : linear_view_; break;
    default: sampler_state_.SetSRGBDecode(GL_DECODE_EXT); break;
  }
}

// Mirrors EnableSRGBDecode: a texture that has only an sRGB view keeps using it, so the current
// view stays valid.
void IOpenGLBaseTexture::DisableSRGBDecode() {
  switch (GetGraphicsAPI()) {
    case GRAPHICS_API_D3D12: srv_index_ = linear_srv_index_ != -1 ? linear_srv_index_ : srgb_srv_index_; break;
    case GRAPHICS_API_VULKAN: current_view_ = linear_view_ ? linear_view_ : srgb_view_; break;
    default: sampler_state_.SetSRGBDecode(GL_SKIP_DECODE_EXT); break;
  }
}

// A new texture moved to 0x80 gets a barrier from 0x400 to 0x80, and a second call with 0x80
// returns early. The record follows the order of calls, not of execution, so the recorded barriers
// have to run in that same order.
void IOpenGLBaseTexture::TransitionResourceState(int32_t state) {
  if (GetGraphicsAPI() != GRAPHICS_API_D3D12 || state == resource_state_) return;
  if (DeviceTextureBackend* backend = GetDeviceTextureBackend(GRAPHICS_API_D3D12)) {
    backend->RecordResourceBarrier(*this, resource_state_, state);
  }
  resource_state_ = state;
}

void IOpenGLBaseTexture::TransitionImageLayout(int32_t layout, uint64_t command_buffer) {
  // The comparison trusts the recorded layout. SetImageLayout changes that record without a
  // barrier, so it suits only a layout the image has already reached by other means.
  if (GetGraphicsAPI() != GRAPHICS_API_VULKAN || layout == image_layout_) return;
  if (DeviceTextureBackend* backend = GetDeviceTextureBackend(GRAPHICS_API_VULKAN)) {
    backend->RecordImageLayoutBarrier(*this, image_layout_, layout, command_buffer);
  }
  image_layout_ = layout;
}

ObjectRef<IOpenGLSurface> IOpenGLBaseTexture::GetSurfaceLevel(int32_t) { return nullptr; }

void IOpenGLBaseTexture::AssignSurfaceLevel(int32_t level, ObjectRef<IOpenGLSurface>* surface) {
  // Goes through the virtual GetSurfaceLevel, so a class that overrides only that one gets this
  // form as well.
  if (surface) *surface = GetSurfaceLevel(level);
}

// Reports success without writing to the LockedRect, which keeps whatever the caller put there.
int32_t IOpenGLBaseTexture::LockRect(int32_t, LockedRect*, const TextureRect*) { return kLockOk; }

int32_t IOpenGLBaseTexture::UnlockRect(int32_t) { return kLockOk; }

std::unique_ptr<uint8_t[]> IOpenGLBaseTexture::GetSurfaceData(int32_t, int32_t* width, int32_t* height,
                                                              int32_t* stride, PixelFormatId) {
  if (width) *width = 0;
  if (height) *height = 0;
  if (stride) *stride = 0;
  return nullptr;
}

ObjectRef<IOpenGLSurface> IOpenGLBaseTexture::ListSurface(const SurfaceList& list, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= list.size()) return nullptr;
  return list[static_cast<size_t>(index)];
}

void IOpenGLBaseTexture::DetachAll(SurfaceList* list) {
  for (ObjectRef<IOpenGLSurface>& surface : *list) {
    // A surface can still be referenced elsewhere after the list drops it, so it is detached from
    // the texture first. Empty slots are allowed.
    if (surface) surface->DetachFromTexture();
  }
  list->clear();
}

// Judges only interface, name and format; ReadRegion can still refuse the texture's target or the
// rectangle.
bool IOpenGLBaseTexture::ReadsBackExactly() const {
  return GetGraphicsAPI() == GRAPHICS_API_OPENGL && OpenGLName() != 0 && IsExactReadBackFormat(format_);
}

bool IOpenGLBaseTexture::ReadRegion(int32_t level, int32_t element, int32_t x, int32_t y, int32_t width,
                                    int32_t height, ImageSurface* out) {
  if (!out || GetGraphicsAPI() != GRAPHICS_API_OPENGL || OpenGLName() == 0 || level < 0 || level >= levels_) {
    return false;
  }
  int32_t elements = 0;
  // The count bounds the element index. A cube-map array takes depth_ as its number of faces, so
  // two cubes need 12. A volume loses slices with each level: 16 deep at level 0 leaves 4 at level
  // 2.
  switch (bind_target_) {
    case GL_TEXTURE_2D:
    case GL_TEXTURE_RECTANGLE: elements = 1; break;
    case GL_TEXTURE_CUBE_MAP: elements = 6; break;
    case GL_TEXTURE_2D_ARRAY:
    case GL_TEXTURE_CUBE_MAP_ARRAY: elements = depth_; break;
    case GL_TEXTURE_3D: elements = GetMipLevelDimension(depth_, level); break;
    default: return false;
  }
  const int32_t level_w = GetMipLevelDimension(width_, level);
  const int32_t level_h = GetMipLevelDimension(height_, level);
  const PixelFormatInfo& info = GetPixelFormatInfo(format_);
  // At least 1, so the divisions and remainders below never divide by zero.
  const int32_t bw = std::max(info.block_width, 1);
  const int32_t bh = std::max(info.block_height, 1);
  // Written as x > level_w - width so that a huge x cannot overflow a sum; the later x + width is
  // reached only once this has passed. With 4-pixel blocks on a level 10 wide, x 8 and width 2
  // pass because they end at the level's edge, while x 4 and width 2 end at 6, inside a block, and
  // are refused.
  if (element < 0 || element >= elements || x < 0 || y < 0 || width <= 0 || height <= 0 || x > level_w - width ||
      y > level_h - height || x % bw != 0 || y % bh != 0 || ((x + width) % bw != 0 && x + width != level_w) ||
      ((y + height) % bh != 0 && y + height != level_h) || info.block_bytes <= 0) {
    return false;
  }
  const bool compressed = IsCompressedFormat(format_);
  if (!compressed && (info.gl_format == 0 || info.gl_type == 0)) return false;
  // Tight rows, as the read gives them with a pack alignment of 1.
  const int64_t row_bytes = int64_t{(width + bw - 1) / bw} * info.block_bytes;
  // Rows of blocks, with partial blocks rounded up. A 10 x 10 rectangle of 4 x 4 blocks of 8 bytes
  // has 3 rows of 24 bytes, 72 in all.
  const int32_t rows = (height + bh - 1) / bh;
  const int64_t size = row_bytes * rows;
  // The OpenGL calls take the buffer size as a signed 32-bit value.
  if (size > 0x7FFFFFFF) return false;
  // A surface of the rectangle's shape is read over (a probe's tile); any other is replaced once read.
  const bool reuse = out->GetData() && !out->IsNoStorage() && out->GetFormat() == format_ &&
                     out->GetWidth() == width && out->GetHeight() == height;
  // Filled first and moved into `out` only at the end, so a failure on the way leaves the caller's
  // surface alone.
  ImageSurface fresh;
  ImageSurface& read = reuse ? *out : fresh;
  // The last row needs only its own bytes, not a full pitch: 3 rows of 24 bytes at pitch 32 need 2
  // * 32 + 24 = 88.
  if ((!reuse && !read.AllocateForOverwrite(format_, width, height)) || !read.GetData() ||
      read.GetPitch() < row_bytes || read.GetBufferSize() < int64_t{read.GetPitch()} * (rows - 1) + row_bytes) {
    return false;
  }
  // Rows that lie tight in the surface are read in place; others go through a lent buffer.
  const bool in_place = read.GetPitch() == row_bytes;
  LockBuffer lent;
  if (!in_place && !lent.Acquire(size, false)) return false;
  uint8_t* target = in_place ? read.GetData() : lent.data();

  OpenGLDispatch& gl = GetOpenGLDispatch();
  // With a pack buffer bound, OpenGL would take the target pointer as an offset into that buffer
  // instead of an address in memory.
  gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  // A larger alignment would pad rows: at 4, three RGB8 pixels take 12 bytes instead of 9, which
  // no longer matches row_bytes.
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  if (compressed) {
    gl.GetCompressedTextureSubImage(OpenGLName(), level, x, y, element, width, height, 1, static_cast<int32_t>(size),
                                    target);
  } else {
    gl.GetTextureSubImage(OpenGLName(), level, x, y, element, width, height, 1, static_cast<uint32_t>(info.gl_format),
                          static_cast<uint32_t>(info.gl_type), static_cast<int32_t>(size), target);
  }
  // The alignment is context state, so the device's usual value goes back for later reads.
  gl.PixelStorei(GL_PACK_ALIGNMENT, DevicePixelStoreAlignment(device_));
  if (!in_place) {
    for (int32_t row = 0; row < rows; ++row) {
      std::memcpy(read.GetData() + int64_t{row} * read.GetPitch(), lent.data() + row * row_bytes,
                  static_cast<size_t>(row_bytes));
    }
  }
  if (!reuse) *out = std::move(fresh);
  return true;
}

// Unlike ReadRegion, this asks OpenGL for the caller's format, which may differ from the stored
// one, and reads only element 0.
std::unique_ptr<Image2D> IOpenGLBaseTexture::ReadLevelToImage(int32_t level, PixelFormatId format, bool flip) {
  if (GetGraphicsAPI() != GRAPHICS_API_OPENGL || OpenGLName() == 0 || level < 0 || level >= levels_) return nullptr;
  const PixelFormatInfo& info = GetPixelFormatInfo(format);
  if (info.gl_format == 0 || info.gl_type == 0 || info.block_bytes <= 0) {
    LogPrintf(0, "[IOpenGLBaseTexture::ReadLevelToImage] Format %d cannot be read back.", format);
    return nullptr;
  }
  const int32_t w = GetMipLevelDimension(width_, level);
  const int32_t h = GetMipLevelDimension(height_, level);
  const int64_t row_bytes = int64_t{w} * info.block_bytes;
  const int64_t size = row_bytes * h;
  if (size > 0x7FFFFFFF) {
    LogPrintf(0, "[IOpenGLBaseTexture::ReadLevelToImage] Level %d is too large to read back.", level);
    return nullptr;
  }
  // The image has the level-0 size whatever level is read: level 2 of a 256 x 256 texture fills
  // only the top left 64 x 64 pixels.
  auto image = std::make_unique<Image2D>(format, width_, height_, 1);
  ImageSurface& surface = image->GetSurface(0);
  if (!surface.GetData() || surface.GetWidth() < w || surface.GetHeight() < h || surface.GetPitch() < row_bytes) {
    return nullptr;
  }
  LockBuffer pixels;
  if (!pixels.Acquire(size, false)) return nullptr;

  OpenGLDispatch& gl = GetOpenGLDispatch();
  gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  gl.GetTextureSubImage(OpenGLName(), level, 0, 0, 0, w, h, 1, static_cast<uint32_t>(info.gl_format),
                        static_cast<uint32_t>(info.gl_type), static_cast<int32_t>(size), pixels.data());
  gl.PixelStorei(GL_PACK_ALIGNMENT, DevicePixelStoreAlignment(device_));

  for (int32_t row = 0; row < h; ++row) {
    // Mirrored within the level's height, not the image's, so a flipped small level still sits at
    // the top: with h = 4, row 0 goes to row 3.
    const int32_t target_row = flip ? h - 1 - row : row;
    std::memcpy(surface.GetData() + int64_t{target_row} * surface.GetPitch(), pixels.data() + row * row_bytes,
                static_cast<size_t>(row_bytes));
  }
  return image;
}

IOpenGLSampler::IOpenGLSampler(const SamplerDescription& description, const int32_t& api, const char* file, int line)
    : IOpenGLResource(GPU_RESOURCE_SAMPLER, api, file, line), description_(description) {
  if (api == GRAPHICS_API_D3D12 || api == GRAPHICS_API_VULKAN) {
    // description_ and the handle fields are initialised by now, so the back end can read the one
    // and fill in the others.
    if (DeviceTextureBackend* backend = GetDeviceTextureBackend(api)) backend_object_ = backend->CreateSampler(*this);
    return;
  }
  // Without a context the name stays 0, and the destructor then has nothing to delete.
  if (!GetCurrentOpenGLDevice()) return;
  uint32_t name = 0;
  GetOpenGLDispatch().CreateSamplers(1, &name);
  SetOpenGLID(name);
}

// Takes the same branch as the constructor and looks the back end up afresh. On OpenGL, a sampler
// with a name has to be destroyed while a context that knows that name is current.
IOpenGLSampler::~IOpenGLSampler() {
  const int32_t api = GetGraphicsAPI();
  if (api == GRAPHICS_API_D3D12 || api == GRAPHICS_API_VULKAN) {
    if (backend_object_) {
      if (DeviceTextureBackend* backend = GetDeviceTextureBackend(api)) backend->DestroySampler(*this);
    }
    return;
  }
  const uint32_t name = OpenGLName();
  if (name != 0) GetOpenGLDispatch().DeleteSamplers(1, &name);
}

}  // namespace qel
