/*
 * Turns a vertex and a pixel source into a linked program and records where its inputs and
 * uniforms sit. Each early return hands back whatever was built so far, with the locations still
 * at -1, so callers ask IsDrawable before drawing.
 */
#include "QelGraphics/Engine/OpenGL/EngineProgram.h"

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/GpuDevice.h"

namespace qel {

EngineProgram LinkEngineProgram(GpuDevice* device, const std::string& name, std::string_view vertex_source,
                                std::string_view pixel_source, const std::string& pixel_definitions,
                                std::initializer_list<const char*> inputs,
                                std::initializer_list<const char*> uniforms) {
  EngineProgram result;
  if (!device) return result;
  ObjectRef<IOpenGLVertexShader> vertex = device->CreateVertexShader(name);
  ObjectRef<IOpenGLPixelShader> pixel = device->CreatePixelShader(name);
  result.program = device->CreateShaderProgram(name);
  // The program may already be set when a shader is missing, so a non-null program alone does not
  // mean it can be drawn with.
  if (!vertex || !pixel || !result.program) return result;
  vertex->SetShaderCode(std::string(vertex_source), std::string());
  pixel->SetShaderCode(std::string(pixel_source), pixel_definitions);
  IOpenGLShaderProgram& program = *result.program;
  program.ClearShaderObjects();
  program.AddShaderObject(vertex);
  program.AddShaderObject(pixel);
  if (!program.Link()) {
    LogPrintf(1, "[LinkEngineProgram] The %s does not link. %s%s%s", name.c_str(), vertex->GetCompileLog().c_str(),
              pixel->GetCompileLog().c_str(), program.GetLinkLog().c_str());
    return result;
  }
  // A name's place in the list is its slot, so callers index the arrays in the order they passed
  // the names. Names beyond the array size are dropped: a third input or a ninth uniform gets no
  // slot.
  int i = 0;
  for (const char* input : inputs) {
    if (i == EngineProgram::kMaxInputs) break;
    result.inputs[i++] = program.GetAttributeLocation(input);
  }
  i = 0;
  for (const char* uniform : uniforms) {
    if (i == EngineProgram::kMaxUniforms) break;
    result.uniforms[i++] = program.GetUniformLocation(uniform);
  }
  return result;
}

}  // namespace qel
