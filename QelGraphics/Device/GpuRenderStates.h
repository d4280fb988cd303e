#pragma once
// The render-state block of a device: blend, culling, colour mask, depth test and scissor state and the
// viewport and scissor rectangles. The OpenGL block is a write-through cache: every setter compares with
// what it last issued and reaches OpenGL only on a change, so the graphics engines, painter and passes
// can set state freely. It also caches the array and element-array buffer bindings for the buffers.
#include <cstdint>
#include <map>

namespace qel {

struct GpuInfo;

struct GpuRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const GpuRect&) const = default;
};

// Blend factors are toolkit values 0 to 16; these are their values in each interface.
struct BlendFactorValues {
  uint32_t opengl;
  int32_t d3d12;   // D3D12_BLEND
  int32_t vulkan;  // VkBlendFactor
};
inline constexpr int kBlendFactorCount = 17;
// The row of a toolkit factor; values outside 0 to 16 give the row of 0.
const BlendFactorValues& GetBlendFactorValues(int toolkit_factor);

class GpuRS {
 public:
  GpuRS() = default;
  GpuRS(const GpuRS&) = delete;
  GpuRS& operator=(const GpuRS&) = delete;
  virtual ~GpuRS();

  virtual void ResetDefault() {}
  virtual void ResetStateCache() {}
  virtual void RevertStateCache() {}
  virtual void ApplyAllStates() {}
  // The render target index matters to Direct3D 12 only.
  virtual void SetAlphaBlend(bool enable, int source, int destination, int render_target, bool force) = 0;
  virtual void SetBlendEnable(bool enable, int render_target) = 0;
  virtual void SetSeparateAlphaBlend(bool enable, int colour_source, int colour_destination, int alpha_source,
                                     int alpha_destination, int render_target) = 0;
  virtual void SetBlendOp(int operation, int render_target) = 0;
  virtual void SetSeparateBlendOp(int colour_operation, int alpha_operation, int render_target) = 0;
  // Blending on or off and the colour factors, as toolkit values.
  virtual void GetTavalBlendFactor(int* enable, int* source, int* destination) = 0;
  virtual void SetCulling(bool enable, int front_face, int cull_face) = 0;
  virtual void SetColorMask(int red, int green, int blue, int alpha) = 0;
  virtual void GetColorMask(int* red, int* green, int* blue, int* alpha) = 0;
  virtual void SetScissorTestEnable(int enable) = 0;
  virtual void SetDepthTestEnable(bool enable) = 0;
  virtual void SetViewport(int x, int y, int width, int height) = 0;
  virtual void SetScissor(int x, int y, int width, int height) = 0;
  virtual GpuRect GetViewport() = 0;
  virtual GpuRect GetScissor() = 0;
};

class GpuRSOpenGL : public GpuRS {
 public:
  // The tracked states, in cache order.
  enum State {
    kDepthTest,
    kCullEnable,
    kCullFace,
    kFrontFace,
    kScissorTest,
    kBlendEnable,
    kColourBlendEquation,
    kAlphaBlendEquation,
    kColourSourceFactor,  // the four factors are cached as OpenGL values
    kColourDestinationFactor,
    kAlphaSourceFactor,
    kAlphaDestinationFactor,
    kRedMask,
    kGreenMask,
    kBlueMask,
    kAlphaMask,
    kStateCount,
  };

  // Starts with the defaults of a new context cached, without any OpenGL call.
  GpuRSOpenGL(int32_t vendor, const GpuInfo* info);
  ~GpuRSOpenGL() override;

  void ResetDefault() override;
  void ResetStateCache() override;
  void RevertStateCache() override;
  void ApplyAllStates() override;
  void SetAlphaBlend(bool enable, int source, int destination, int render_target, bool force) override;
  void SetBlendEnable(bool enable, int render_target) override;
  void SetSeparateAlphaBlend(bool enable, int colour_source, int colour_destination, int alpha_source,
                             int alpha_destination, int render_target) override;
  void SetBlendOp(int operation, int render_target) override;
  void SetSeparateBlendOp(int colour_operation, int alpha_operation, int render_target) override;
  void GetTavalBlendFactor(int* enable, int* source, int* destination) override;
  void SetCulling(bool enable, int front_face, int cull_face) override;
  void SetColorMask(int red, int green, int blue, int alpha) override;
  void GetColorMask(int* red, int* green, int* blue, int* alpha) override;
  void SetScissorTestEnable(int enable) override;
  void SetDepthTestEnable(bool enable) override;
  void SetViewport(int x, int y, int width, int height) override;
  void SetScissor(int x, int y, int width, int height) override;
  GpuRect GetViewport() override { return viewport_; }
  GpuRect GetScissor() override { return scissor_; }

  void BindArrayBuffer(uint32_t buffer);
  void BindElementArrayBuffer(uint32_t buffer);
  // Unbinds the buffer first when it is the cached binding; nothing for 0.
  void DeleteArrayBuffer(uint32_t buffer);
  void DeleteElementArrayBuffer(uint32_t buffer);
  // For a vertex array switch, which changes the bindings behind the cache.
  void ForgetArrayBuffer() { array_buffer_ = 0; }
  void ForgetElementArrayBuffer() { element_array_buffer_ = 0; }
  uint32_t GetArrayBuffer() const { return array_buffer_; }
  uint32_t GetElementArrayBuffer() const { return element_array_buffer_; }

  int32_t GetVendor() const { return vendor_; }
  // The cached value of a state (blend factors as OpenGL values).
  int32_t GetCachedState(State state) const { return states_[state].value; }

 private:
  struct TrackedState {
    bool tracked;
    int32_t value;
  };

  void ApplyBlendEquation(int colour_operation, int alpha_operation);
  // Takes toolkit factors.
  void ApplyBlendFunction(int colour_source, int colour_destination, int alpha_source, int alpha_destination);
  void EnableOrDisable(uint32_t capability, bool enable);
  bool FactorsCached(int colour_source, int colour_destination, int alpha_source, int alpha_destination) const;
  void CacheDefaults();

  std::map<uint32_t, int> reverse_factors_;
  int32_t vendor_;
  const GpuInfo* info_;
  GpuRect viewport_;
  GpuRect scissor_;
  uint32_t array_buffer_ = 0;
  uint32_t element_array_buffer_ = 0;
  TrackedState states_[kStateCount];
};

}  // namespace qel
