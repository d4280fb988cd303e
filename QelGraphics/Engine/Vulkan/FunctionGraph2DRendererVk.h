#pragma once
// The function graph on Vulkan: a rectangle filled with the plot of up to three functions held in the
// first row of a texture (red, green, blue, 0..1), the area under each curve in that channel of the
// "below" colour and the rest in the "above" colour, as the OpenGL renderer draws it. The histogram
// view makes one on Vulkan displays. The rectangle's position travels to the pixel shader in pixels of
// the target, so the plot ignores the engine's model-view translation, as on OpenGL.
#include <cstdint>

#include "QelCore/Color.h"
#include "QelGraphics/Engine/EngineRenderers.h"
#include "QelGraphics/Engine/Vulkan/ShaderQuadVk.h"

namespace qel {

class FunctionGraph2DRendererVk : public ShaderQuadVk {
 public:
  // The pixel block, std140.
  struct PixelBlock {
    float rect_position[4];
    float rect_dimension[4];
    float color_above_curve[4];
    float color_below_curve[4];
    float channel_mask[4];
    float max_value;
  };
  static_assert(sizeof(PixelBlock) == 84);

  explicit FunctionGraph2DRendererVk(GraphicsEngine* engine);
  ~FunctionGraph2DRendererVk() override;

  void ComputeUniformBufferSizes() override;
  bool CreateDescriptorSets() override;
  bool LoadShaders() override;
  void SetupVertexInput() override;

  // Moves the plot against its rectangle: +x to the right, +y downward.
  void SetRectOffset(float offset_x, float offset_y);
  // The texture whose first row holds the functions.
  void SetFunctionTexture(DeviceTextureRef texture) { function_texture_ = std::move(texture); }
  // The rectangle at (x, y) of the size, in the engine's coordinates; z is the depth, the target's size
  // is not read. Nothing is drawn without a function texture the renderer can sample (one log line).
  void Render(int32_t x, int32_t y, int32_t z, int32_t width, int32_t height, int32_t target_width,
              int32_t target_height, const Color& below, const Color& above);

  const PixelBlock& GetPixelBlock() const { return pixel_; }

 private:
  PixelBlock pixel_{};
  float offset_x_ = 0.0f;
  float offset_y_ = 0.0f;
  DeviceTextureRef function_texture_;
};

}  // namespace qel
