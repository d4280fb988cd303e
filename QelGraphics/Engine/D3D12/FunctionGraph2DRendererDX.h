#pragma once
// The function graph on Direct3D 12: a rectangle filled with the plot of up to three functions held in
// the first row of a texture (red, green, blue, 0..1), the area under each curve in that channel of the
// "below" colour and the rest in the "above" colour, as the other interfaces draw it. The curve renderer
// makes one on Direct3D 12 displays. Its shaders are the compiled files "hlsl_quad_function_graph_2d@
// VSMain.bin" and "@PSMain.bin" below the compiled-shader root; without them the renderer is not ready
// and GetError names the missing file. It samples with the base's preset 3 (linear, clamp to edge).
#include <cstdint>

#include "QelCore/Color.h"
#include "QelGraphics/Engine/D3D12/ShaderQuadDX.h"

namespace qel {

class FunctionGraph2DRendererDX : public ShaderQuadDX {
 public:
  // The pixel constants, std140.
  struct PixelConstants {
    float rect_position[4];
    float rect_dimension[4];
    float color_above_curve[4];
    float color_below_curve[4];
    float channel_mask[4];
    float max_value;
  };
  static_assert(sizeof(PixelConstants) == 84);

  explicit FunctionGraph2DRendererDX(GraphicsEngine* engine);
  ~FunctionGraph2DRendererDX() override;

  bool CreateRootSignature() override { return CreateTexturedRootSignature(); }
  // Reads the two compiled files.
  bool LoadShaders() override;
  void CreateInputLayout() override;

  // Moves the plot against its rectangle: +x to the right, +y downward; the sums are truncated.
  void SetRectOffset(float offset_x, float offset_y);
  // The texture whose first row holds the functions.
  void SetFunctionTexture(DeviceTextureRef texture) { function_texture_ = std::move(texture); }
  // The rectangle at (x, y) of the size, in the engine's coordinates; z is the depth, the target's size is
  // not read. Nothing is drawn without a function texture the renderer can sample (one log line).
  void Render(int32_t x, int32_t y, int32_t z, int32_t width, int32_t height, int32_t target_width,
              int32_t target_height, const Color& below, const Color& above);

  const PixelConstants& GetPixelConstants() const { return pixel_; }

 private:
  PixelConstants pixel_{};
  float offset_x_ = 0.0f;
  float offset_y_ = 0.0f;
  DeviceTextureRef function_texture_;
};

}  // namespace qel
