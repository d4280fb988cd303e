#pragma once
// The toolkit's sampling values, their equivalents in each graphics interface, and the per-texture cache of
// OpenGL sampling parameters that reaches the driver only for the parameters that changed.
#include <array>
#include <cstdint>

namespace qel {

enum WrapMode : int32_t {
  WRAP_REPEAT = 0,
  WRAP_MIRRORED_REPEAT = 1,
  WRAP_CLAMP_TO_EDGE = 2,
  WRAP_CLAMP_TO_BORDER = 3,
  WRAP_MIRROR_CLAMP_TO_EDGE = 4,
};

enum TextureFilter : int32_t {
  FILTER_NEAREST = 0,
  FILTER_LINEAR = 1,
  FILTER_NEAREST_MIPMAP_NEAREST = 2,
  FILTER_LINEAR_MIPMAP_NEAREST = 3,
  FILTER_NEAREST_MIPMAP_LINEAR = 4,
  FILTER_LINEAR_MIPMAP_LINEAR = 5,
};

// Values outside the enums give repeat and nearest.
uint32_t WrapModeToGL(int32_t wrap);
uint32_t FilterToGL(int32_t filter);

// D3D12_TEXTURE_ADDRESS_MODE, D3D12_COMPARISON_FUNC and D3D12_FILTER values.
int32_t WrapModeToD3D12(int32_t wrap);
int32_t CompareFuncToD3D12(uint32_t gl_function);
int32_t FilterToD3D12(int32_t min_filter, int32_t mag_filter, uint32_t comparison_mode);

// VkFilter, VkSamplerMipmapMode and VkSamplerAddressMode values.
int32_t FilterToVkMagFilter(int32_t filter);
int32_t FilterToVkMinFilter(int32_t filter);
int32_t FilterToVkMipmapMode(int32_t filter);
int32_t WrapModeToVkAddressMode(int32_t wrap);

// The OpenGL sampling parameters of one texture. Setters store OpenGL values and mark a record dirty only
// when its value changes; Apply writes the dirty ones to the texture named by SetTextureName.
class TextureSamplerState {
 public:
  enum Record : int {
    kWrapS,
    kWrapT,
    kWrapR,
    kMinFilter,
    kMagFilter,
    kThirdFilter,  // kept, never written to the driver
    kBaseLevel,
    kMaxLevel,
    kMinLod,
    kMaxLod,
    kBorderColour,
    kSRGBDecode,
    kRecordCount,
  };

  struct Parameter {
    int32_t dirty = 0;
    int32_t int_value = 0;
    float float_value = 0.0f;
    float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  };

  // Every record starts dirty with its default, so the first apply writes them all.
  explicit TextureSamplerState(uint32_t target);

  // Rectangle textures restrict filters and wraps and have no LOD range; multisample textures have no
  // sampler state at all, only their level range.
  void SetTarget(uint32_t target) { target_ = target; }
  uint32_t GetTarget() const { return target_; }
  void SetTextureName(uint32_t name) { name_ = name; }
  uint32_t GetTextureName() const { return name_; }

  void SetFilters(uint32_t min_filter, uint32_t mag_filter);
  void SetWrap(uint32_t wrap_s, uint32_t wrap_t, uint32_t wrap_r);
  void SetLevelRange(int32_t base_level, int32_t max_level);
  void SetLOD(float min_lod, float max_lod);
  void SetBorderColour(float red, float green, float blue, float alpha);
  // GL_DECODE_EXT or GL_SKIP_DECODE_EXT.
  void SetSRGBDecode(uint32_t mode);

  // Writes the dirty records to the named texture and clears them; nothing without a name.
  void Apply();

  const Parameter& Get(Record record) const { return records_[record]; }
  bool IsDirty(Record record) const { return records_[record].dirty != 0; }

 private:
  void StoreInt(Record record, int32_t value);
  void StoreFloat(Record record, float value);
  bool IsRectangle() const;

  std::array<Parameter, kRecordCount> records_;
  uint32_t target_;
  uint32_t name_ = 0;
};

}  // namespace qel
