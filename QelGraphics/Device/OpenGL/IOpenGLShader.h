#pragma once
// OpenGL shader objects and programs, OpenGL only. A shader holds one GLSL source, with a block of
// definitions inserted after its "#version" line, and compiles it; a program attaches compiled shaders,
// links them, keeps the table of its active vertex attributes and a list of named uniforms, and is
// made current with Begin and released with End. In keep-bound mode (switched on by the OpenGL engine)
// a program stays current between draws, so consecutive draws with it cost one glUseProgram.
#include <cstdint>
#include <string>
#include <vector>

#include "QelGraphics/Device/IOpenGLResource.h"

namespace qel {

// The source with the definitions and a line feed inserted after the line of the first "#version"
// (at the start when there is none); the source unchanged for empty definitions.
std::string InsertShaderDefinitions(const std::string& source, const std::string& definitions);

class IOpenGLShader : public IOpenGLResource {
  QEL_OBJECT_TYPE(IOpenGLShader, IOpenGLResource)

 public:
  // gl_type: the OpenGL shader type, made at once.
  IOpenGLShader(GpuResourceType type, uint32_t gl_type, std::string name);
  ~IOpenGLShader() override;

  // Stores the source with the definitions inserted and marks the shader uncompiled; nothing for an
  // empty source. Nothing is compiled yet.
  virtual void SetShaderCode(const std::string& source, const std::string& definitions);
  // Whether the last compile succeeded.
  virtual bool IsValid() const { return compiled_; }
  // Compiles the stored source; the driver's log stays in GetCompileLog when it fails.
  bool Compile(int unused = 0);

  const std::string& GetName() const { return name_; }
  const std::string& GetShaderCode() const { return source_; }
  const std::string& GetCompileLog() const { return compile_log_; }

 private:
  std::string name_;
  std::string source_;
  bool compiled_ = false;
  std::string compile_log_;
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

// One named uniform of a program's parameter list.
class GLShaderParameter {
 public:
  GLShaderParameter(int64_t value, std::string name, int32_t type_code, bool flag1, bool flag2)
      : type_code_(type_code), name_(std::move(name)), flag1_(flag1), flag2_(flag2), value_(value) {}

  const std::string& GetName() const { return name_; }
  int32_t GetLocation() const { return location_; }
  void SetLocation(int32_t location) { location_ = location; }
  int32_t GetTypeCode() const { return type_code_; }
  int64_t GetValue() const { return value_; }
  bool GetFirstFlag() const { return flag1_; }
  bool GetSecondFlag() const { return flag2_; }
  int64_t GetSecondWord() const { return reserved_; }
  GLShaderParameter* GetNext() const { return next_; }

 private:
  friend class IOpenGLShaderProgram;

  int32_t location_ = -1;
  int32_t type_code_;
  std::string name_;
  bool flag1_;
  bool flag2_;
  int64_t value_;
  int64_t reserved_ = 0;
  GLShaderParameter* next_ = nullptr;
};

// Attribute type codes of the program's attribute table.
int32_t GetShaderAttributeTypeCode(uint32_t gl_type);

// Shader kinds of IOpenGLShaderProgram::LoadShader.
enum : int32_t {
  kShaderKindVertex = 0,
  kShaderKindPixel = 1,
  kShaderKindCompute = 2,
};

class IOpenGLShaderProgram : public IOpenGLResource {
  QEL_OBJECT_TYPE(IOpenGLShaderProgram, IOpenGLResource)

 public:
  static constexpr int kAttributeTableSize = 16;

  struct Attribute {
    int32_t location = -1;
    std::string name;
    int32_t type_code = 0;
    bool present = false;
  };

  IOpenGLShaderProgram(std::string name, int32_t api);
  // Releases the program from the thread's cache when current, detaches what OpenGL holds and deletes it.
  ~IOpenGLShaderProgram() override;

  void AddShaderObject(ObjectRef<IOpenGLShader> shader);
  void ClearShaderObjects();
  size_t GetShaderObjectCount() const { return attach_list_.size(); }
  const ObjectRef<IOpenGLShader>& GetShaderObject(size_t index) const { return attach_list_.at(index); }
  // Makes a shader of the kind through the thread's device, compiles it, and keeps it when it compiled;
  // the compile log goes to log_out (empty on success). False at once for an empty source or another
  // kind. A shader of a program that linked with this driver (in this run or a kept one) is kept without
  // compiling: Link compiles it when the program's binary cannot be loaded.
  bool LoadShader(int32_t kind, const std::string& source, const std::string& definitions, std::string* log_out,
                  bool unused = false);
  void LoadVertexShader(const std::string& source, const std::string& definitions);
  void LoadPixelShader(const std::string& source, const std::string& definitions);
  // Compiles what is not compiled yet, attaches the list and links; on success reads the attribute table
  // and the parameter locations.
  bool Link();
  std::string GetLinkLog() const { return link_log_; }
  bool IsLinked() const { return linked_; }
  const std::string& GetName() const { return name_; }

  void Begin(bool force = false);
  void End(bool force = false);

  // The attribute table of the last successful link; -1 for a name that is not in it.
  int32_t GetAttributeLocation(const std::string& name) const;
  const Attribute& GetAttribute(int index) const { return attributes_[index]; }
  int32_t GetUniformLocation(const std::string& name) const;

  // The program keeps the node; the same name gives the same node.
  GLShaderParameter* FindOrAddParameter(const std::string& name);
  // The caller keeps the node, which must outlive the program.
  void AddParameter(GLShaderParameter* parameter);
  void UpdateParameterLocations();
  GLShaderParameter* GetFirstParameter() const { return parameters_; }

  // False, and nothing done, at location -1. They set the uniform of the current program.
  bool SetUniform1f(int32_t location, float value);
  bool SetUniform1i(int32_t location, int32_t value);
  bool SetUniform3f(int32_t location, float x, float y, float z);
  bool SetUniform4f(int32_t location, float x, float y, float z, float w);
  bool SetUniformMatrix4fv(int32_t location, int32_t count, bool transpose, const float* values);

 private:
  void DetachAll();

  Attribute attributes_[kAttributeTableSize];
  std::vector<ObjectRef<IOpenGLShader>> attach_list_;
  bool linked_ = false;
  std::string name_;
  GLShaderParameter* parameters_ = nullptr;
  // The nodes FindOrAddParameter made, which die with the program.
  std::vector<GLShaderParameter*> owned_parameters_;
  std::string link_log_;
};

// Process-wide; clears the calling thread's current-program cache and unbinds the program.
void SetShaderProgramKeepBound(bool mode);
bool IsShaderProgramKeepBound();

// Called with the program's name whenever a program links, on the linking thread: what is compiled when,
// for tests. One for the process; null (the default) calls nothing.
using ProgramLinkObserver = void (*)(const std::string& name);
void SetProgramLinkObserver(ProgramLinkObserver observer);

// Keeps the driver's program binaries in the file at path too, for the runs that follow: a later process
// loads a program from it instead of compiling and linking, sparing the driver its compiler's set-up. Forgets
// the binaries this process holds, as a new process starts. Empty (the default) keeps none on disk.
void KeepProgramBinariesInFile(const std::string& path);

// The current context's driver: its vendor, renderer and version, a line each. What a driver was found to
// do is only good for the same driver.
std::string CurrentOpenGLDriverKey();

}  // namespace qel
