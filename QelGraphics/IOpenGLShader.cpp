/*
 * Moves each name from its by-value parameter down the constructor chain into the field, so a
 * temporary string is not copied. Shaders fix the interface to OpenGL, while a program takes it
 * from the caller.
 */
#include "QelGraphics/IOpenGLShader.h"

#include <utility>

namespace qel {

IOpenGLShader::IOpenGLShader(GpuResourceType type, std::string name)
    : IOpenGLResource(type, GRAPHICS_API_OPENGL, nullptr, 0), name_(std::move(name)) {}

IOpenGLVertexShader::IOpenGLVertexShader(std::string name)
    : IOpenGLShader(GPU_RESOURCE_VERTEX_SHADER, std::move(name)) {}

IOpenGLPixelShader::IOpenGLPixelShader(std::string name) : IOpenGLShader(GPU_RESOURCE_PIXEL_SHADER, std::move(name)) {}

IOpenGLComputeShader::IOpenGLComputeShader(std::string name)
    : IOpenGLShader(GPU_RESOURCE_PIXEL_SHADER, std::move(name)) {}

IOpenGLShaderProgram::IOpenGLShaderProgram(std::string name, int32_t api)
    : IOpenGLResource(GPU_RESOURCE_SHADER_PROGRAM, api, nullptr, 0), name_(std::move(name)) {}

}  // namespace qel
