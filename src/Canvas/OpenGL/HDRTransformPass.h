#pragma once
// The HDR transform on OpenGL: automatic or manual exposure, range expansion and three-way colour
// grading in ACEScc, in linear light, the result clamped to what a half float holds ([0, 65504]) so that
// the tone maps after it see the highlights. NaN and values at or below -65505 become 0.
#include <cstdint>
#include <string>

#include "Canvas/OpenGL/ToneMapPasses.h"

namespace dravolith {

class HDRTransformPass : public HDRQuadPass {
 public:
  // Bits of gradingFlags, one per flag byte.
  enum : uint32_t {
    kGradingRGB = 0x2,        // the ACEScc grading
    kGradingIPT = 0x4,        // chosen by input colour space 1; the shader has no such path
    kGradingRightHalf = 0x8,  // grade only where the texture coordinate x is at least 0.5
  };

  explicit HDRTransformPass(qel::GraphicsEngine* engine) : HDRQuadPass(engine) {}

  // The exposure pass's one-texel R32F buffer texture: the mean natural log of luminance.
  void SetAutoExposureTexture(uint32_t texture) { auto_exposure_texture_ = texture; }
  uint32_t GetAutoExposureTexture() const { return auto_exposure_texture_; }
  // The flag bytes for a view's input colour space: byte 0 off, byte 1 on unless the space is 1, byte 2 on
  // when it is; byte 3 (right half) kept.
  void SetGradingFlagBytesFor(uint32_t input_texture_color_space);

  // The first 260 bytes are uploaded; gradingFlags, inDim and outDim are set at each draw.
  HDRTransformParams parameters_;
  uint8_t grading_flag_bytes_[4] = {0, 1, 0, 0};

 protected:
  std::string BuildSource() const override;
  void UploadRecord(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program,
                    const qel::IOpenGLBaseTexture& texture) override;

 private:
  uint32_t auto_exposure_texture_ = 0;
};

}  // namespace dravolith
