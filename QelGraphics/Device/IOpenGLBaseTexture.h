#pragma once
// What every device texture shares whatever its graphics interface (size, level count, pixel format,
// creation flags, row alignment), the per-interface state the back ends keep in it, the OpenGL sampling
// parameters, and the five operations through which callers reach a texture's levels. Also the stand-alone
// sampler object with the description it is built from.
#include <cstdint>
#include <memory>
#include <vector>

#include "QelGraphics/Device/IOpenGLResource.h"
#include "QelGraphics/Device/IOpenGLSurface.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Device/SamplerState.h"

namespace qel {

class GpuDevice;

// Texture creation flags.
enum : int32_t {
  kTextureSampleSRGB = 0x1,
  kTextureRenderTarget = 0x2,
  kTextureUnorderedAccess = 0x4,
  kTextureDepthTarget = 0x8,
  kTextureStorageImage = 0x10,
  // The toolkit's own text: a device short of views keeps a few for these, so messages stay readable.
  kTextureInterfaceText = 0x20,
};

// The Direct3D 12 states the toolkit records (D3D12_RESOURCE_STATES values).
inline constexpr int32_t kD3D12StateCommon = 0;
inline constexpr int32_t kD3D12StatePixelShaderResource = 0x80;
inline constexpr int32_t kD3D12StateCopyDest = 0x400;

// The clear value a Direct3D 12 render or depth target is created with.
struct TextureClearValue {
  int32_t format = 0;  // DXGI_FORMAT
  float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float depth = 1.0f;
  uint8_t stencil = 0;
};

class IOpenGLBaseTexture : public IOpenGLResource {
  QEL_OBJECT_TYPE(IOpenGLBaseTexture, IOpenGLResource)

 public:
  // depth: 1 for 1D and 2D textures, the depth of a volume, the layers of an array, the frames of an
  // animation. A level count of 0 becomes the full chain of the size.
  IOpenGLBaseTexture(GpuResourceType type, int32_t width, int32_t height, int32_t depth, int32_t levels,
                     PixelFormatId format, int32_t flags, int32_t api, const char* file, int line);
  ~IOpenGLBaseTexture() override;

  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  int32_t GetDepth() const { return depth_; }
  int32_t GetNumMipLevel() const { return levels_; }
  PixelFormatId GetPixelFormat() const { return format_; }
  int32_t GetFlags() const { return flags_; }
  int32_t GetRowAlignment() const { return row_alignment_; }
  bool IsPowerOfTwo() const { return power_of_two_; }
  // The device of the thread that created the texture; not owned.
  GpuDevice* GetDevice() const { return device_; }
  // The OpenGL internal format the storage was made with (sRGB when flag 0x1 asks and the format has one).
  uint32_t GetGLInternalFormat() const;
  // Whether sampling decodes sRGB: the format is an sRGB one, or flag 0x1 gave the storage the sRGB form a
  // linear format has (a format without one is stored, and sampled, as it is).
  bool HasSRGBStorage() const;
  // The target the texture binds to: the one of its resource type, except for the kinds whose storage is
  // of another kind (multisample, animated frames).
  uint32_t GetBindTarget() const { return bind_target_; }
  // Sparse storage locks and uploads nothing; a sparse texture made without the driver's support has
  // ordinary storage and uploads like any other.
  bool HasSparseStorage() const { return sparse_storage_; }

  // Direct3D 12 state kept for its back end.
  int32_t GetSRVIndex() const { return srv_index_; }
  int32_t GetDsvIndex() const { return dsv_index_; }
  int32_t GetRtvIndex() const { return rtv_index_; }
  int32_t GetUavIndex() const { return uav_index_; }
  int32_t GetLinearSRVIndex() const { return linear_srv_index_; }
  int32_t GetSRGBSRVIndex() const { return srgb_srv_index_; }
  void SetDescriptorIndices(int32_t linear_srv, int32_t srgb_srv, int32_t current_srv, int32_t rtv, int32_t dsv,
                            int32_t uav);
  const TextureClearValue* GetClearValue() const { return &clear_value_; }
  TextureClearValue* GetClearValue() { return &clear_value_; }
  int32_t GetResourceState() const { return resource_state_; }
  // Vulkan state kept for its back end.
  uint64_t GetImageView() const { return current_view_; }
  uint64_t GetLinearImageView() const { return linear_view_; }
  uint64_t GetSRGBImageView() const { return srgb_view_; }
  void SetImageViews(uint64_t linear_view, uint64_t srgb_view, uint64_t current_view);
  uint64_t GetDeviceMemory() const { return device_memory_; }
  void SetDeviceMemory(uint64_t memory) { device_memory_ = memory; }
  int32_t GetImageLayout() const { return image_layout_; }
  void SetImageLayout(int32_t layout) { image_layout_ = layout; }
  // The back ends keep their image or resource in the resource base.
  void SetInterfaceObject(uint64_t vulkan_image) { SetVkObject(vulkan_image); }
  void SetInterfaceResource(D3D12Resource* resource) { SetD3DResource(resource); }

  // OpenGL: selects the unit (GL_TEXTURE0 + n), binds the texture and applies its sampling parameters.
  void BindToTextureUnit(uint32_t unit);
  // OpenGL: binds the texture on the current unit and applies its sampling parameters.
  void ApplySamplerStates();
  // OpenGL only, stored until the next apply; toolkit values.
  void SetWrap(int32_t wrap_s, int32_t wrap_t, int32_t wrap_r);
  void SetFiltering(int32_t min_filter, int32_t mag_filter);
  void SetMipLevelRange(int32_t base_level, int32_t max_level);
  void SetLOD(float min_lod, float max_lod);
  void SetBorderColor(float red, float green, float blue, float alpha);
  // Whether sampling decodes sRGB: a texture parameter on OpenGL, the sRGB or the linear view elsewhere.
  void EnableSRGBDecode();
  void DisableSRGBDecode();
  const TextureSamplerState& GetSamplerState() const { return sampler_state_; }
  // Direct3D 12: records a barrier to the state unless it is the recorded one.
  void TransitionResourceState(int32_t state);
  // Vulkan: records a barrier on the command buffer to the layout unless it is the recorded one.
  void TransitionImageLayout(int32_t layout, uint64_t command_buffer);

  // The level operations; the kinds without levels of their own answer null, 0 and nothing.
  virtual ObjectRef<IOpenGLSurface> GetSurfaceLevel(int32_t level);
  virtual void AssignSurfaceLevel(int32_t level, ObjectRef<IOpenGLSurface>* surface);
  virtual int32_t LockRect(int32_t level, LockedRect* out, const TextureRect* rect);
  virtual int32_t UnlockRect(int32_t level);
  virtual std::unique_ptr<uint8_t[]> GetSurfaceData(int32_t level, int32_t* width, int32_t* height, int32_t* stride,
                                                    PixelFormatId format);

  // OpenGL 2D textures: one level read back into a new image of the level-0 size, rows at its top left,
  // bottom row first when flipped; null for a level outside the texture or a format OpenGL cannot give.
  std::unique_ptr<Image2D> ReadLevelToImage(int32_t level, PixelFormatId format, bool flip);
  // OpenGL: whether ReadRegion gives back exactly the bytes each level was filled with. Formats the device
  // stores in another form (fewer bits, a dropped padding byte, a transcoded block) answer false.
  bool ReadsBackExactly() const;
  // OpenGL: a rectangle of one level and element (array layer, cube face, volume slice; face f of cube c
  // of a cube-map array is 6c + f) read back in the texture's own format into `out`, which is made of the
  // rectangle's size. The rectangle must lie in the level and, for block formats, on block edges or the
  // level's edge. False, with `out` left as it was, for anything else or a texture that cannot be read.
  bool ReadRegion(int32_t level, int32_t element, int32_t x, int32_t y, int32_t width, int32_t height,
                  ImageSurface* out);

 protected:
  using SurfaceList = std::vector<ObjectRef<IOpenGLSurface>>;

  // The number of levels of the full chain of a size; 0 for an empty size.
  static int32_t FullMipChain(int32_t width, int32_t height, int32_t depth);
  // A new OpenGL texture name of the target, or 0 (logged) when the calling thread has no OpenGL context
  // or the format has no OpenGL equivalent.
  uint32_t CreateOpenGLTexture(uint32_t target, const char* class_name);
  // The OpenGL name is shared with the sampling parameters.
  void SetTextureName(uint32_t name);
  void SetBindTarget(uint32_t target) { bind_target_ = target; }
  void SetSparseStorage(bool sparse) { sparse_storage_ = sparse; }
  TextureSamplerState& sampler_state() { return sampler_state_; }
  // Back-end creation for the interfaces other than OpenGL.
  void CreateBackendObjects();
  void DestroyBackendObjects();
  // The common OpenGL end of the constructors, after SetTextureName: the initial sampling (magnification
  // nearest), applied at once.
  void SetInitialSampling(int32_t min_filter, int32_t wrap, bool level_range, int32_t max_level, float max_lod);
  // Deletes the OpenGL texture (or the back end's objects) and forgets the name.
  void DeleteInterfaceObjects();

  // The surface at an index of a list, or null.
  static ObjectRef<IOpenGLSurface> ListSurface(const SurfaceList& list, int32_t index);
  // Lets go of the surfaces of a list.
  static void DetachAll(SurfaceList* list);

 private:
  int32_t resource_state_ = 0;
  TextureClearValue clear_value_;
  int32_t rtv_index_ = -1;
  int32_t dsv_index_ = -1;
  int32_t srv_index_ = -1;
  int32_t linear_srv_index_ = -1;
  int32_t srgb_srv_index_ = -1;
  int32_t uav_index_ = -1;
  uint64_t current_view_ = 0;
  uint64_t linear_view_ = 0;
  uint64_t srgb_view_ = 0;
  uint64_t device_memory_ = 0;
  int32_t image_layout_ = 0;
  TextureSamplerState sampler_state_;
  bool power_of_two_ = false;
  PixelFormatId format_;
  GpuDevice* device_ = nullptr;
  int32_t levels_;
  int32_t flags_;
  int32_t width_;
  int32_t height_;
  int32_t depth_;
  int32_t row_alignment_;
  uint32_t bind_target_;
  bool sparse_storage_ = false;
  bool backend_objects_ = false;
};

// What a sampler object is built from. Filters are toolkit filters (0 nearest ... 5 linear mipmap
// linear), wraps toolkit wrap modes, the comparison values OpenGL enums.
struct SamplerDescription {
  int32_t min_filter = 0;
  int32_t mag_filter = 0;
  int32_t third_filter = 0;  // read by no interface
  int32_t wrap_s = 0;
  int32_t wrap_t = 0;
  int32_t wrap_r = 0;
  int32_t comparison_mode = 0;
  int32_t comparison_function = 0;
  float border_colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float min_lod = -1000.0f;
  float max_lod = 1000.0f;
  float lod_bias = 0.0f;
  int32_t max_anisotropy = 1;
};

// The sampler the Direct3D 12 and Vulkan passes bind. On OpenGL it is a sampler name without parameters:
// OpenGL textures sample with their own parameters.
class IOpenGLSampler : public IOpenGLResource {
  QEL_OBJECT_TYPE(IOpenGLSampler, IOpenGLResource)

 public:
  IOpenGLSampler(const SamplerDescription& description, const int32_t& api, const char* file, int line);
  ~IOpenGLSampler() override;

  const SamplerDescription& GetDescription() const { return description_; }
  // Direct3D 12 sampler heap index, -1 until the back end allocates one.
  int32_t GetDescriptorIndex() const { return descriptor_index_; }
  void SetDescriptorIndex(int32_t index) { descriptor_index_ = index; }
  uint64_t GetVkSampler() const { return vk_sampler_; }
  void SetVkSampler(uint64_t sampler) { vk_sampler_ = sampler; }

 private:
  uint64_t vk_sampler_ = 0;
  SamplerDescription description_;
  int32_t descriptor_index_ = -1;
  bool backend_object_ = false;
};

}  // namespace qel
