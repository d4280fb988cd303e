#pragma once
// One direction of a separable Gaussian blur on Direct3D 12: the source texture drawn as a quad into the
// current target, each pixel the weighted sum of 6n + 1 texels one quad pixel apart along the pass's axis
// (n the integer part of sigma, at least 1 and at most 100), with a static point-filtering, clamping
// sampler. The output is opaque.
//
// Unlike the other quad passes they stream nothing: they keep their own buffers (vertices, indices, the matrix and the weights, each with an upload
// twin) and the two constant-buffer views of the matrix and the weights, which one descriptor table binds:
// the views take a pair of neighbouring descriptors. A render uploads into the buffers, draws the quad as
// an indexed strip, executes the list and waits for the GPU, so the buffers are free for the next one.
#include <cstdint>

#include "QelGraphics/Engine/D3D12/ShaderQuadDX.h"

namespace qel {

class ShaderQuadGaussianBlurDX : public ShaderQuadDX, public QuadBlurRenderer {
 public:
  static constexpr int32_t kWeightCapacity = 604;
  // The weight block, std140: weight i is component i % 4 of vector i / 4.
  struct GaussianConstants {
    float tex_size[2];
    uint32_t num_samples;
    uint32_t dummy;
    float weights[kWeightCapacity];
  };
  static_assert(sizeof(GaussianConstants) == 2432);
  struct BlurVertex {
    float x, y, z, w;
    float u, v, s, t;
  };
  static_assert(sizeof(BlurVertex) == 32);
  static constexpr uint32_t kMatrixBufferBytes = 256;
  static constexpr uint32_t kGaussianBufferBytes = 2560;

  // Builds its root signature, buffers, views and shaders; see IsReady and GetError (a heap without two
  // neighbouring free descriptors leaves the pass not ready).
  ShaderQuadGaussianBlurDX(GraphicsEngine* engine, bool vertical);
  ~ShaderQuadGaussianBlurDX() override;

  void CreateBuffers() override;
  bool CreateRootSignature() override;
  bool LoadShaders() override;
  void CreateInputLayout() override;

  // A texture the pass cannot sample (or none) draws nothing, with one log line.
  void Render(int32_t x, int32_t y, int32_t width, int32_t height, DeviceTextureRef texture,
              TexCoordTransform transform, float sigma) override;

  bool IsVertical() const { return vertical_; }
  const GaussianConstants& GetGaussianConstants() const { return constants_; }
  // The first of the two neighbouring view indexes (matrix, then weights); -1 without them.
  int32_t GetViewIndex() const { return view_index_; }

 private:
  struct Buffer {
    ID3D12Resource* device = nullptr;
    ID3D12Resource* upload = nullptr;
  };
  bool MakeBuffer(Buffer& buffer, uint32_t bytes);
  // The bytes into the upload twin and a copy of them into the buffer, recorded.
  void Upload(const Buffer& buffer, const void* data, uint32_t bytes);

  bool vertical_;
  Buffer vertices_, indices_, matrix_, gaussian_;
  int32_t view_index_ = -1;
  D3D12_INDEX_BUFFER_VIEW index_view_{};
  GaussianConstants constants_{};
};

class ShaderQuadGaussianBlurHorizontalDX : public ShaderQuadGaussianBlurDX {
 public:
  explicit ShaderQuadGaussianBlurHorizontalDX(GraphicsEngine* engine) : ShaderQuadGaussianBlurDX(engine, false) {}
};

class ShaderQuadGaussianBlurVerticalDX : public ShaderQuadGaussianBlurDX {
 public:
  explicit ShaderQuadGaussianBlurVerticalDX(GraphicsEngine* engine) : ShaderQuadGaussianBlurDX(engine, true) {}
};

}  // namespace qel
