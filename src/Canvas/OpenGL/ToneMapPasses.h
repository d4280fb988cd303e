#pragma once
// The HDR display passes on OpenGL: one 2D input drawn through a program assembled from the shared GLSL
// library and the pass's main piece, with the pass's record uploaded as block "cbObject" at binding 1.
// Values stay linear light until the tone map, the only pass that encodes: each operator writes the code
// values the screen shows.
#include <cstdint>
#include <string>

#include "Canvas/OpenGL/QuadRenderer.h"
#include "Documents/ImageItem.h"
#include "Documents/ViewSettings.h"

namespace dravolith {

// What the HDR transform and the tone maps share: a program for 2D input only, the input as texInput at
// unit 0, the record uploaded before each draw.
class HDRQuadPass : public QuadRenderer {
 public:
  explicit HDRQuadPass(qel::GraphicsEngine* engine) : QuadRenderer(engine) {}

  // The base draw with slice 0.
  bool Render(int32_t x, int32_t y, int32_t w, int32_t h, qel::ObjectRef<qel::IOpenGLBaseTexture> texture,
              qel::TexCoordTransform& transform, const qel::Color& color, int32_t premultiply, float slice) override;
  bool Render(int32_t x, int32_t y, int32_t w, int32_t h, qel::ObjectRef<qel::IOpenGLBaseTexture> texture,
              qel::TexCoordTransform& transform, const qel::Color& color, int32_t premultiply = 0) {
    return Render(x, y, w, h, std::move(texture), transform, color, premultiply, 0.0f);
  }

 protected:
  bool TakesProgramIndex(int32_t index) const override { return index == QuadKinds::kKind2D; }
  void BuildFragmentShader(int32_t index, const qel::ObjectRef<qel::IOpenGLShaderProgram>& program) override;
  void BindTextures(int32_t index, const qel::ObjectRef<qel::IOpenGLShaderProgram>& program) override;
  void UpdateUniforms(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program,
                      const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture) override;

  // The complete fragment source, and the definitions put ahead of it (those of GetVariant()).
  virtual std::string BuildSource() const = 0;
  virtual std::string BuildDefinitions() const { return std::string(); }
  // Uploads the pass's record; nothing in the base.
  virtual void UploadRecord(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program,
                            const qel::IOpenGLBaseTexture& texture) {}
};

// The record of the SDR map: dummy0 not 0 encodes to sRGB (an sRGB format, or the item's display gamma).
struct ToneMapSDRParams {
  float dummy0 = 1.0f;
  float dummy1 = 1.0f;
};
static_assert(sizeof(ToneMapSDRParams) == 8);

// Clamps to [0, 1], then sRGB-encodes when asked; the two are separate programs.
class ToneMapSDR : public HDRQuadPass {
 public:
  explicit ToneMapSDR(qel::GraphicsEngine* engine) : HDRQuadPass(engine) {}
  void SetEncodeSRGB(bool encode) { parameters_.dummy0 = encode ? 1.0f : 0.0f; }

  ToneMapSDRParams parameters_;

 protected:
  std::string BuildSource() const override;
  std::string BuildDefinitions() const override;
  uint32_t ChooseVariant(int32_t index, const qel::IOpenGLBaseTexture& texture, const qel::Color& color,
                         int32_t premultiply) const override;
  void UploadRecord(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program,
                    const qel::IOpenGLBaseTexture& texture) override;
};

// Scale, output primaries (color_space 0 sRGB, 1 DCI-P3, 2 BT.2020) and the mode's encoding, a program
// per mode.
class ToneMapLinear : public HDRQuadPass {
 public:
  explicit ToneMapLinear(qel::GraphicsEngine* engine) : HDRQuadPass(engine) {}

  // The block (its first 64 bytes) and, after it, the output colour-space index; OutputColorXform is
  // filled from the index at each draw.
  LinearToneMapParams parameters_;

 protected:
  std::string BuildSource() const override;
  std::string BuildDefinitions() const override;
  uint32_t ChooseVariant(int32_t index, const qel::IOpenGLBaseTexture& texture, const qel::Color& color,
                         int32_t premultiply) const override;
  void UploadRecord(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program,
                    const qel::IOpenGLBaseTexture& texture) override;
};

// The extended Reinhard curve per channel, then the mode's encoding, a program per mode.
class ToneMapReinhard : public HDRQuadPass {
 public:
  explicit ToneMapReinhard(qel::GraphicsEngine* engine) : HDRQuadPass(engine) {}

  ReinhardToneMapParams parameters_{1.0f, 1000.0f, 1.0f, kOutputSRGB};
  uint32_t extra_word_ = 0;  // uploaded after the record, not declared by the shader

 protected:
  std::string BuildSource() const override;
  std::string BuildDefinitions() const override;
  uint32_t ChooseVariant(int32_t index, const qel::IOpenGLBaseTexture& texture, const qel::Color& color,
                         int32_t premultiply) const override;
  void UploadRecord(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program,
                    const qel::IOpenGLBaseTexture& texture) override;
};

// The "Dynamic Range" view: the brightest channel in false colour, two stops a colour.
class ToneMapSimple : public HDRQuadPass {
 public:
  explicit ToneMapSimple(qel::GraphicsEngine* engine) : HDRQuadPass(engine) {}

 protected:
  std::string BuildSource() const override;
};

// Built-in colour charts instead of the image (the input is bound but not read), in linear light.
class ToneMapTestPattern : public HDRQuadPass {
 public:
  explicit ToneMapTestPattern(qel::GraphicsEngine* engine) : HDRQuadPass(engine) {}

  TestPatternParams parameters_;

 protected:
  std::string BuildSource() const override;
  void UploadRecord(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program,
                    const qel::IOpenGLBaseTexture& texture) override;
};

}  // namespace dravolith
