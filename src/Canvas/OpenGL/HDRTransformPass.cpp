#include "Canvas/OpenGL/HDRTransformPass.h"

#include <GL/glew.h>

#include "Canvas/OpenGL/ShaderLibrary.h"
#include "Canvas/ShaderMath.h"

namespace dravolith {

void HDRTransformPass::SetGradingFlagBytesFor(uint32_t input_texture_color_space) {
  grading_flag_bytes_[0] = 0;
  grading_flag_bytes_[1] = input_texture_color_space == 1 ? 0 : 1;
  grading_flag_bytes_[2] = input_texture_color_space == 1 ? 1 : 0;
}

std::string HDRTransformPass::BuildSource() const { return AssemblePassSource(kHDRTransformMain); }

void HDRTransformPass::UploadRecord(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program,
                                    const qel::IOpenGLBaseTexture& texture) {
  // Texture name 0 unbinds the unit; the program then reads 0, a mean luminance of 1.
  glBindImageTexture(0, auto_exposure_texture_, 0, GL_FALSE, 0, GL_READ_ONLY, GL_R32F);
  parameters_.gradingFlags = MakeGradingFlags(grading_flag_bytes_);
  parameters_.inDim[0] = parameters_.outDim[0] = texture.GetWidth();
  parameters_.inDim[1] = parameters_.outDim[1] = texture.GetHeight();
  UploadPixelBlock(program, "cbObject", &parameters_, HDRTransformParams::kOpenGLUploadSize);
}

}  // namespace dravolith
