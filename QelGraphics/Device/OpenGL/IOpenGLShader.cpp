#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"

#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelGraphics/Device/OpenGL/OpenGLDispatch.h"

namespace qel {
namespace {

std::atomic<bool> g_keep_bound{false};
std::atomic<ProgramLinkObserver> g_link_observer{nullptr};

// The program last made current on this thread, and the display (and so the context) it was current on.
struct CurrentProgram {
  uint32_t program = 0;
  GraphicsDisplay* display = nullptr;
  bool valid = false;
};
thread_local CurrentProgram t_current_program;

void UseProgram(uint32_t program) {
  if (AreOpenGLEntryPointsLoaded()) GetOpenGLDispatch().UseProgram(program);
}

constexpr char kVersionDirective[] = "#version";
constexpr size_t kVersionLength = sizeof(kVersionDirective) - 1;

// The driver's log of a shader or program, when it wrote any characters.
template <class GetLength, class GetLog>
std::string ReadInfoLog(uint32_t object, GetLength get_length, GetLog get_log) {
  GLint length = 0;
  get_length(object, GL_INFO_LOG_LENGTH, &length);
  if (length < 0) length = 0;
  std::string buffer(static_cast<size_t>(length) + 1, '\0');
  GLsizei written = 0;
  get_log(object, static_cast<GLsizei>(buffer.size()), &written, buffer.data());
  if (written <= 0) return std::string();
  buffer.resize(std::min(static_cast<size_t>(written), buffer.size()));
  return buffer;
}

// Programs linked in the process, as the driver's binaries, by what they were linked from: a window whose
// context links a program another window's context has linked loads the binary instead of compiling and
// linking again. Binaries are plain bytes, so no OpenGL object is shared between the windows' threads.
struct ProgramBinary {
  GLenum format = 0;
  std::vector<uint8_t> bytes;
};
// Enough for every program of the toolkit and the canvas many times over; past it nothing more is kept.
constexpr size_t kMostProgramBinaryBytes = size_t{64} << 20;
std::mutex g_binaries_lock;
std::unordered_map<std::string, std::shared_ptr<const ProgramBinary>> g_binaries;
size_t g_binary_bytes = 0;

bool CanKeepProgramBinaries() {
  if (!glProgramBinary || !glGetProgramBinary || !glProgramParameteri) return false;
  GLint formats = 0;
  glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
  return formats > 0;
}

// The driver and context, then each shader's kind and source: a binary is only good for the same driver,
// and the same sources give the same program. Empty when no binary is to be kept or looked for.
std::string ProgramBinaryKey(const std::vector<ObjectRef<IOpenGLShader>>& shaders) {
  if (shaders.empty() || !CanKeepProgramBinaries()) return {};
  std::string key;
  for (GLenum name : {GL_VENDOR, GL_RENDERER, GL_VERSION}) {
    const GLubyte* text = glGetString(name);
    key += text ? reinterpret_cast<const char*>(text) : "";
    key += '\n';
  }
  for (const ObjectRef<IOpenGLShader>& shader : shaders) {
    if (!shader || shader->GetOpenGLID() == 0) return {};
    GLint type = 0;
    glGetShaderiv(shader->GetOpenGLID(), GL_SHADER_TYPE, &type);
    const std::string& source = shader->GetShaderCode();
    key += std::to_string(type) + ' ' + std::to_string(source.size()) + '\n' + source;
  }
  return key;
}

// Loads the binary kept for the key into the program; false (the program to be linked) when there is none
// or the driver refuses it.
bool LoadProgramBinary(uint32_t program, const std::string& key) {
  if (key.empty()) return false;
  std::shared_ptr<const ProgramBinary> binary;
  {
    std::lock_guard lock(g_binaries_lock);
    const auto found = g_binaries.find(key);
    if (found == g_binaries.end()) return false;
    binary = found->second;
  }
  glProgramBinary(program, binary->format, binary->bytes.data(), static_cast<GLsizei>(binary->bytes.size()));
  GLint status = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  return status != 0;
}

// Keeps the linked program's binary for the key, unless one is kept already or the store is full.
void StoreProgramBinary(uint32_t program, const std::string& key) {
  if (key.empty()) return;
  {
    std::lock_guard lock(g_binaries_lock);
    if (g_binaries.count(key) || g_binary_bytes >= kMostProgramBinaryBytes) return;
  }
  GLint length = 0;
  glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
  if (length <= 0 || static_cast<size_t>(length) > kMostProgramBinaryBytes) return;
  auto binary = std::make_shared<ProgramBinary>();
  binary->bytes.resize(static_cast<size_t>(length));
  GLsizei written = 0;
  glGetProgramBinary(program, length, &written, &binary->format, binary->bytes.data());
  if (written <= 0) return;
  binary->bytes.resize(static_cast<size_t>(written));
  std::lock_guard lock(g_binaries_lock);
  if (g_binary_bytes + binary->bytes.size() > kMostProgramBinaryBytes) return;
  if (g_binaries.emplace(key, binary).second) g_binary_bytes += binary->bytes.size();
}

}  // namespace

std::string InsertShaderDefinitions(const std::string& source, const std::string& definitions) {
  if (definitions.empty()) return source;
  std::string result = source;
  size_t insert_at = 0;
  // A "#version" counts only when it starts at least eight characters before the end.
  const size_t found = source.size() >= kVersionLength ? source.find(kVersionDirective) : std::string::npos;
  if (found != std::string::npos && found + kVersionLength <= source.size()) {
    const size_t line_feed = source.find('\n', found);
    if (line_feed == std::string::npos) {
      result.push_back('\n');
      insert_at = result.size();
    } else {
      insert_at = line_feed + 1;
    }
  }
  result.insert(insert_at, definitions + "\n");
  return result;
}

IOpenGLShader::IOpenGLShader(GpuResourceType type, uint32_t gl_type, std::string name)
    : IOpenGLResource(type, GRAPHICS_API_OPENGL, nullptr, 0), name_(std::move(name)) {
  if (AreOpenGLEntryPointsLoaded()) SetOpenGLID(glCreateShader(gl_type));
}

IOpenGLShader::~IOpenGLShader() {
  if (OpenGLName() != 0) glDeleteShader(OpenGLName());
}

void IOpenGLShader::SetShaderCode(const std::string& source, const std::string& definitions) {
  if (source.empty()) return;
  source_ = InsertShaderDefinitions(source, definitions);
  compiled_ = false;
}

bool IOpenGLShader::Compile(int) {
  compile_log_.clear();
  const uint32_t name = OpenGLName();
  if (name == 0) {
    compiled_ = false;
    return false;
  }
  const GLchar* text = source_.c_str();
  const GLint length = static_cast<GLint>(source_.size());
  glShaderSource(name, 1, &text, &length);
  glCompileShader(name);
  GLint status = 0;
  glGetShaderiv(name, GL_COMPILE_STATUS, &status);
  compiled_ = status != 0;
  if (compiled_) return true;
  compile_log_ = ReadInfoLog(name, glGetShaderiv, glGetShaderInfoLog);
  return false;
}

IOpenGLVertexShader::IOpenGLVertexShader(std::string name)
    : IOpenGLShader(GPU_RESOURCE_VERTEX_SHADER, GL_VERTEX_SHADER, std::move(name)) {}

IOpenGLPixelShader::IOpenGLPixelShader(std::string name)
    : IOpenGLShader(GPU_RESOURCE_PIXEL_SHADER, GL_FRAGMENT_SHADER, std::move(name)) {}

IOpenGLComputeShader::IOpenGLComputeShader(std::string name)
    : IOpenGLShader(GPU_RESOURCE_PIXEL_SHADER, GL_COMPUTE_SHADER, std::move(name)) {}

int32_t GetShaderAttributeTypeCode(uint32_t gl_type) {
  switch (gl_type) {
    case GL_FLOAT: return 1;
    case GL_FLOAT_VEC2: return 2;
    case GL_FLOAT_VEC3: return 3;
    case GL_FLOAT_VEC4: return 4;
    case GL_INT: return 5;
    case GL_INT_VEC2: return 6;
    case GL_INT_VEC3: return 7;
    case GL_INT_VEC4: return 8;
    case GL_FLOAT_MAT2: return 9;
    case GL_FLOAT_MAT3: return 10;
    case GL_FLOAT_MAT4: return 11;
    default: return 0;
  }
}

void SetShaderProgramKeepBound(bool mode) {
  g_keep_bound.store(mode, std::memory_order_relaxed);
  t_current_program = CurrentProgram();
  UseProgram(0);
}

bool IsShaderProgramKeepBound() { return g_keep_bound.load(std::memory_order_relaxed); }

void SetProgramLinkObserver(ProgramLinkObserver observer) { g_link_observer.store(observer); }

IOpenGLShaderProgram::IOpenGLShaderProgram(std::string name, int32_t api)
    : IOpenGLResource(GPU_RESOURCE_SHADER_PROGRAM, api, nullptr, 0), name_(std::move(name)) {
  if (api == GRAPHICS_API_OPENGL && AreOpenGLEntryPointsLoaded()) SetOpenGLID(glCreateProgram());
}

IOpenGLShaderProgram::~IOpenGLShaderProgram() {
  const uint32_t program = OpenGLName();
  if (program != 0) {
    if (t_current_program.valid && t_current_program.program == program) {
      UseProgram(0);
      t_current_program = CurrentProgram();
    }
    DetachAll();
    glDeleteProgram(program);
  }
  attach_list_.clear();
  for (GLShaderParameter* parameter : owned_parameters_) delete parameter;
}

void IOpenGLShaderProgram::DetachAll() {
  const uint32_t program = OpenGLName();
  if (program == 0) return;
  GLint count = 0;
  glGetProgramiv(program, GL_ATTACHED_SHADERS, &count);
  if (count <= 0) return;
  std::vector<GLuint> shaders(static_cast<size_t>(count));
  GLsizei returned = 0;
  glGetAttachedShaders(program, count, &returned, shaders.data());
  for (GLsizei i = 0; i < returned && i < count; ++i) glDetachShader(program, shaders[i]);
}

void IOpenGLShaderProgram::AddShaderObject(ObjectRef<IOpenGLShader> shader) {
  attach_list_.push_back(std::move(shader));
}

void IOpenGLShaderProgram::ClearShaderObjects() { attach_list_.clear(); }

bool IOpenGLShaderProgram::LoadShader(int32_t kind, const std::string& source, const std::string& definitions,
                                      std::string* log_out, bool) {
  if (log_out) log_out->clear();
  if (source.empty() || kind < kShaderKindVertex || kind > kShaderKindCompute) return false;
  GraphicsDisplay* display = GetThreadGraphicsDisplay();
  GpuDevice* device = display ? display->GetGpuDevice() : nullptr;
  if (!device) return false;
  ObjectRef<IOpenGLShader> shader;
  switch (kind) {
    case kShaderKindVertex: shader = device->CreateVertexShader(std::string()); break;
    case kShaderKindPixel: shader = device->CreatePixelShader(std::string()); break;
    default: shader = device->CreateComputeShader(std::string()); break;
  }
  if (!shader) return false;
  shader->SetShaderCode(source, definitions);
  const bool compiled = shader->Compile();
  if (log_out) *log_out = shader->GetCompileLog();
  if (compiled) attach_list_.push_back(std::move(shader));
  return compiled;
}

void IOpenGLShaderProgram::LoadVertexShader(const std::string& source, const std::string& definitions) {
  LoadShader(kShaderKindVertex, source, definitions, nullptr);
}

void IOpenGLShaderProgram::LoadPixelShader(const std::string& source, const std::string& definitions) {
  LoadShader(kShaderKindPixel, source, definitions, nullptr);
}

bool IOpenGLShaderProgram::Link() {
  link_log_.clear();
  const uint32_t program = OpenGLName();
  if (program == 0) {
    linked_ = false;
    return false;
  }
  DetachAll();
  const std::string key = ProgramBinaryKey(attach_list_);
  if (!LoadProgramBinary(program, key)) {
    for (const ObjectRef<IOpenGLShader>& shader : attach_list_) {
      if (!shader) continue;
      if (!shader->IsValid()) shader->Compile();
      glAttachShader(program, shader->GetOpenGLID());
    }
    if (!key.empty()) glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    glLinkProgram(program);
    if (ProgramLinkObserver observer = g_link_observer.load()) observer(name_);
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status == 0) {
      link_log_ = ReadInfoLog(program, glGetProgramiv, glGetProgramInfoLog);
      linked_ = false;
      return false;
    }
    StoreProgramBinary(program, key);
  }
  linked_ = true;
  Begin(false);
  UpdateParameterLocations();
  for (Attribute& attribute : attributes_) attribute = Attribute();
  GLint active = 0;
  glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &active);
  for (GLint i = 0; i < active && i < kAttributeTableSize; ++i) {
    char name[256] = {};
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    glGetActiveAttrib(program, static_cast<GLuint>(i), sizeof(name), &length, &size, &type, name);
    Attribute& attribute = attributes_[i];
    attribute.name.assign(name, static_cast<size_t>(std::max<GLsizei>(length, 0)));
    attribute.location = glGetAttribLocation(program, name);
    attribute.type_code = GetShaderAttributeTypeCode(type);
    attribute.present = true;
  }
  if (!IsShaderProgramKeepBound()) UseProgram(0);
  return true;
}

void IOpenGLShaderProgram::Begin(bool force) {
  const uint32_t program = OpenGLName();
  GraphicsDisplay* display = GetThreadGraphicsDisplay();
  CurrentProgram& current = t_current_program;
  const bool cached = current.valid && current.program == program && current.display == display;
  if (!IsShaderProgramKeepBound() || force || !cached) UseProgram(program);
  current.program = program;
  current.display = display;
  current.valid = true;
}

void IOpenGLShaderProgram::End(bool force) {
  if (force) {
    t_current_program = CurrentProgram();
    UseProgram(0);
  } else if (!IsShaderProgramKeepBound()) {
    UseProgram(0);
  }
}

int32_t IOpenGLShaderProgram::GetAttributeLocation(const std::string& name) const {
  for (const Attribute& attribute : attributes_) {
    if (attribute.name == name) return attribute.location;
  }
  return -1;
}

int32_t IOpenGLShaderProgram::GetUniformLocation(const std::string& name) const {
  const uint32_t program = OpenGLName();
  return program != 0 ? glGetUniformLocation(program, name.c_str()) : -1;
}

GLShaderParameter* IOpenGLShaderProgram::FindOrAddParameter(const std::string& name) {
  for (GLShaderParameter* node = parameters_; node; node = node->next_) {
    if (node->name_ == name) return node;
  }
  auto* node = new GLShaderParameter(0, name, 0, true, false);
  owned_parameters_.push_back(node);
  node->next_ = parameters_;
  parameters_ = node;
  UpdateParameterLocations();
  return node;
}

void IOpenGLShaderProgram::AddParameter(GLShaderParameter* parameter) {
  if (!parameter) return;
  for (GLShaderParameter* node = parameters_; node; node = node->next_) {
    if (node == parameter) {
      UpdateParameterLocations();
      return;
    }
  }
  parameter->next_ = parameters_;
  parameters_ = parameter;
  UpdateParameterLocations();
}

void IOpenGLShaderProgram::UpdateParameterLocations() {
  if (!linked_) return;
  for (GLShaderParameter* node = parameters_; node; node = node->next_) {
    node->location_ = GetUniformLocation(node->name_);
  }
}

bool IOpenGLShaderProgram::SetUniform1f(int32_t location, float value) {
  if (location == -1) return false;
  glUniform1f(location, value);
  return true;
}

bool IOpenGLShaderProgram::SetUniform1i(int32_t location, int32_t value) {
  if (location == -1) return false;
  glUniform1i(location, value);
  return true;
}

bool IOpenGLShaderProgram::SetUniform3f(int32_t location, float x, float y, float z) {
  if (location == -1) return false;
  glUniform3f(location, x, y, z);
  return true;
}

bool IOpenGLShaderProgram::SetUniform4f(int32_t location, float x, float y, float z, float w) {
  if (location == -1) return false;
  glUniform4f(location, x, y, z, w);
  return true;
}

bool IOpenGLShaderProgram::SetUniformMatrix4fv(int32_t location, int32_t count, bool transpose, const float* values) {
  if (location == -1) return false;
  glUniformMatrix4fv(location, count, transpose ? GL_TRUE : GL_FALSE, values);
  return true;
}

}  // namespace qel
