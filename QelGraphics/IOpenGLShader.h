/*
 * Gives shader stages a common base that holds the name, with thin subclasses that only choose the
 * resource type passed to it. The program derives directly from IOpenGLResource, so it is not an
 * IOpenGLShader and keeps a name of its own.
 */
#pragma once
// OpenGL shader objects and programs, OpenGL only. They record their names; compiling and linking are
// not done here.
#include <cstdint>
#include <string>

#include "QelGraphics/IOpenGLResource.h"

namespace qel {

class IOpenGLShader : public IOpenGLResource {
  QEL_OBJECT_TYPE(IOpenGLShader, IOpenGLResource)

 public:
  IOpenGLShader(GpuResourceType type, std::string name);
  // The reference points into this object and must not outlive it; copy the string to keep it
  // longer.
  const std::string& GetName() const { return name_; }

 private:
  std::string name_;
};

class IOpenGLVertexShader : public IOpenGLShader {
  QEL_OBJECT_TYPE(IOpenGLVertexShader, IOpenGLShader)

 public:
  explicit IOpenGLVertexShader(std::string name);
};

class IOpenGLPixelShader : public IOpenGLShader {
  QEL_OBJECT_TYPE(IOpenGLPixelShader, IOpenGLShader)

 public:
  explicit IOpenGLPixelShader(std::string name);
};

class IOpenGLComputeShader : public IOpenGLShader {
  QEL_OBJECT_TYPE(IOpenGLComputeShader, IOpenGLShader)

 public:
  explicit IOpenGLComputeShader(std::string name);
};

class IOpenGLShaderProgram : public IOpenGLResource {
  QEL_OBJECT_TYPE(IOpenGLShaderProgram, IOpenGLResource)

 public:
  IOpenGLShaderProgram(std::string name, int32_t api);
  const std::string& GetName() const { return name_; }

 private:
  std::string name_;
};

}  // namespace qel
