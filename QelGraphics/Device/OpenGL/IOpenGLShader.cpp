#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"

#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelGraphics/Device/OpenGL/OpenGLDispatch.h"
#include "QelPlatform/FileSystem.h"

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

// A shader's kind and source, as a part of a key.
std::string ShaderKeyPart(GLint type, const std::string& source) {
  return std::to_string(type) + ' ' + std::to_string(source.size()) + '\n' + source;
}

GLint ShaderType(const IOpenGLShader& shader) {
  GLint type = 0;
  glGetShaderiv(shader.GetOpenGLID(), GL_SHADER_TYPE, &type);
  return type;
}

// The driver, then each shader's kind and source: the same sources give the same program. Empty when no
// binary is to be kept or looked for.
std::string ProgramBinaryKey(const std::vector<ObjectRef<IOpenGLShader>>& shaders) {
  if (shaders.empty() || !CanKeepProgramBinaries()) return {};
  std::string key = CurrentOpenGLDriverKey();
  for (const ObjectRef<IOpenGLShader>& shader : shaders) {
    if (!shader || shader->GetOpenGLID() == 0) return {};
    key += ShaderKeyPart(ShaderType(*shader), shader->GetShaderCode());
  }
  return key;
}

// The binaries of earlier runs, in a file of records added one after another: a header, the hashes of the
// program's shaders, then the driver's bytes. A program (or shader) is found by two unrelated 64-bit hashes
// of its key and the key's length. The header carries a checksum of itself and of the shader hashes, the
// bytes one of their own. The newest record of a program counts, so that a program the driver refused and
// linked again is found in its new form. The file is trusted for nothing: a header or shader list that fails
// its checksum or runs past the end ends the file there (it is cut, so that records added later stay
// reachable), and bytes that fail theirs are linked around.
struct KeptRecordHeader {
  uint32_t magic;
  uint32_t format;
  uint32_t size;
  uint32_t shader_count;
  uint64_t key_hashes[2];
  uint32_t key_length;
  uint32_t unused;
  uint64_t shaders_checksum;
  uint64_t bytes_checksum;
  uint64_t header_checksum;  // of every field above
};
static_assert(sizeof(KeptRecordHeader) == 64);
constexpr uint32_t kKeptRecordMagic = 0x31425051;  // "QPB1"
// More shaders than a program has stages is not a record of ours.
constexpr uint32_t kMostKeptShaders = 8;
// A file grown past this (binaries of drivers long gone) is started again.
constexpr int64_t kMostKeptFileBytes = int64_t{64} << 20;

struct KeyHashes {
  uint64_t first = 0, second = 0;
  uint64_t length = 0;
  bool operator==(const KeyHashes&) const = default;
};
static_assert(sizeof(KeyHashes) == 24);
struct KeyHashesHash {
  size_t operator()(const KeyHashes& h) const { return static_cast<size_t>(h.first); }
};

struct KeptRecord {
  int64_t offset = 0;  // of the bytes
  uint32_t format = 0;
  uint32_t size = 0;
  uint64_t checksum = 0;
};

std::string g_kept_file;  // guarded by g_binaries_lock, as are the three below
bool g_kept_file_read = false;
std::unordered_map<KeyHashes, KeptRecord, KeyHashesHash> g_kept_records;
// Shaders of programs that linked with this driver: they compile again, so loading one need not compile it.
std::unordered_set<KeyHashes, KeyHashesHash> g_known_shaders;

uint64_t Fnv1a(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint64_t hash = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
  return hash;
}

// Another mix than Fnv1a's, so that two keys alike for one are not alike for both.
uint64_t MixHash(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint64_t hash = 0x9e3779b97f4a7c15ull ^ size;
  for (size_t i = 0; i < size; ++i) {
    hash = (hash ^ bytes[i]) * 0xff51afd7ed558ccdull;
    hash ^= hash >> 29;
  }
  return hash;
}

KeyHashes HashKey(const std::string& key) {
  return {Fnv1a(key.data(), key.size()), MixHash(key.data(), key.size()), key.size()};
}

uint64_t HeaderChecksum(const KeptRecordHeader& header) {
  return Fnv1a(&header, offsetof(KeptRecordHeader, header_checksum));
}

// Reads the file's headers and shader lists once; the bytes are read when a program asks for them.
void ReadKeptFileHeaders() {
  if (g_kept_file_read || g_kept_file.empty()) return;
  g_kept_file_read = true;
  const int fd = platform::OpenFileForReading(g_kept_file);
  if (fd == platform::kInvalidFile) return;
  const int64_t file_size = platform::GetFileSize(fd);
  if (file_size > kMostKeptFileBytes) {
    platform::CloseFile(fd);
    platform::DeleteFile(g_kept_file);
    return;
  }
  int64_t offset = 0;
  while (offset < file_size) {
    KeptRecordHeader header{};
    KeyHashes shaders[kMostKeptShaders];
    const int64_t shaders_at = offset + static_cast<int64_t>(sizeof(header));
    if (platform::ReadFileAt(fd, &header, sizeof(header), offset) != static_cast<int64_t>(sizeof(header)) ||
        header.magic != kKeptRecordMagic || header.header_checksum != HeaderChecksum(header) ||
        header.shader_count > kMostKeptShaders || header.size == 0 || header.size > kMostProgramBinaryBytes) {
      break;
    }
    const auto shader_bytes = static_cast<int64_t>(header.shader_count * sizeof(KeyHashes));
    const int64_t bytes_at = shaders_at + shader_bytes;
    if (bytes_at + header.size > file_size ||
        platform::ReadFileAt(fd, shaders, shader_bytes, shaders_at) != shader_bytes ||
        Fnv1a(shaders, static_cast<size_t>(shader_bytes)) != header.shaders_checksum) {
      break;
    }
    g_kept_records[{header.key_hashes[0], header.key_hashes[1], header.key_length}] =
        KeptRecord{bytes_at, header.format, header.size, header.bytes_checksum};
    g_known_shaders.insert(shaders, shaders + header.shader_count);
    offset = bytes_at + header.size;
  }
  platform::CloseFile(fd);
  if (offset < file_size) platform::TruncateFile(g_kept_file, offset);
}

// The binary an earlier run kept for the key, null when there is none or its bytes are damaged.
// g_binaries_lock is held.
std::shared_ptr<const ProgramBinary> ReadKeptBinary(const std::string& key) {
  ReadKeptFileHeaders();
  const auto found = g_kept_records.find(HashKey(key));
  if (found == g_kept_records.end()) return nullptr;
  const KeptRecord& record = found->second;
  if (g_binary_bytes + record.size > kMostProgramBinaryBytes) return nullptr;
  const int fd = platform::OpenFileForReading(g_kept_file);
  if (fd == platform::kInvalidFile) return nullptr;
  auto binary = std::make_shared<ProgramBinary>();
  binary->format = record.format;
  binary->bytes.resize(record.size);
  const int64_t got = platform::ReadFileAt(fd, binary->bytes.data(), record.size, record.offset);
  platform::CloseFile(fd);
  if (got != record.size || Fnv1a(binary->bytes.data(), binary->bytes.size()) != record.checksum) {
    LogPrintf(1, "[IOpenGLShaderProgram::Link] A kept program binary in %s is damaged; linking instead.",
              g_kept_file.c_str());
    g_kept_records.erase(found);
    return nullptr;
  }
  return binary;
}

// Whether a program with the shader of this kind and source linked with this driver, in this run or one
// kept in the file.
bool IsKnownShader(GLint type, const std::string& source) {
  if (!CanKeepProgramBinaries()) return false;
  const KeyHashes hashes = HashKey(CurrentOpenGLDriverKey() + ShaderKeyPart(type, source));
  std::lock_guard lock(g_binaries_lock);
  ReadKeptFileHeaders();
  return g_known_shaders.count(hashes) != 0;
}

// Adds the program's binary and its shaders to the file, making its folder when missing. g_binaries_lock
// is held.
void KeepBinaryInFile(const std::string& key, const std::vector<KeyHashes>& shaders, const ProgramBinary& binary) {
  if (g_kept_file.empty() || binary.bytes.empty() || shaders.size() > kMostKeptShaders) return;
  const KeyHashes hashes = HashKey(key);
  KeptRecordHeader header{};
  header.magic = kKeptRecordMagic;
  header.format = binary.format;
  header.size = static_cast<uint32_t>(binary.bytes.size());
  header.shader_count = static_cast<uint32_t>(shaders.size());
  header.key_hashes[0] = hashes.first;
  header.key_hashes[1] = hashes.second;
  header.key_length = static_cast<uint32_t>(hashes.length);
  const size_t shader_bytes = shaders.size() * sizeof(KeyHashes);
  header.shaders_checksum = Fnv1a(shaders.data(), shader_bytes);
  header.bytes_checksum = Fnv1a(binary.bytes.data(), binary.bytes.size());
  header.header_checksum = HeaderChecksum(header);
  std::vector<uint8_t> record(sizeof(header) + shader_bytes + binary.bytes.size());
  std::memcpy(record.data(), &header, sizeof(header));
  if (shader_bytes > 0) std::memcpy(record.data() + sizeof(header), shaders.data(), shader_bytes);
  std::memcpy(record.data() + sizeof(header) + shader_bytes, binary.bytes.data(), binary.bytes.size());
  const auto size = static_cast<int64_t>(record.size());
  if (platform::AppendToFile(g_kept_file, record.data(), size)) return;
  for (size_t slash = g_kept_file.find('/', 1); slash != std::string::npos; slash = g_kept_file.find('/', slash + 1)) {
    platform::CreateDirectory(g_kept_file.substr(0, slash));
  }
  if (!platform::AppendToFile(g_kept_file, record.data(), size)) {
    LogPrintf(1, "[IOpenGLShaderProgram::Link] Cannot keep a program binary in %s.", g_kept_file.c_str());
  }
}

// Loads the binary kept for the key into the program; false (the program to be linked) when there is none
// or the driver refuses it.
bool LoadProgramBinary(uint32_t program, const std::string& key) {
  if (key.empty()) return false;
  std::shared_ptr<const ProgramBinary> binary;
  {
    std::lock_guard lock(g_binaries_lock);
    const auto found = g_binaries.find(key);
    if (found != g_binaries.end()) {
      binary = found->second;
    } else if ((binary = ReadKeptBinary(key))) {
      g_binaries.emplace(key, binary);
      g_binary_bytes += binary->bytes.size();
    } else {
      return false;
    }
  }
  glProgramBinary(program, binary->format, binary->bytes.data(), static_cast<GLsizei>(binary->bytes.size()));
  GLint status = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &status);
  if (status != 0) return true;
  // Refused (a driver changed under the same name): the program linked now takes its place.
  std::lock_guard lock(g_binaries_lock);
  const auto found = g_binaries.find(key);
  if (found != g_binaries.end() && found->second == binary) {
    g_binary_bytes -= binary->bytes.size();
    g_binaries.erase(found);
  }
  return false;
}

// Keeps the linked program's binary for the key, unless one is kept already or the store is full.
void StoreProgramBinary(uint32_t program, const std::string& key,
                        const std::vector<ObjectRef<IOpenGLShader>>& shaders) {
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
  if (g_binaries.emplace(key, binary).second) {
    g_binary_bytes += binary->bytes.size();
    const std::string driver = CurrentOpenGLDriverKey();
    std::vector<KeyHashes> linked;
    for (const ObjectRef<IOpenGLShader>& shader : shaders) {
      linked.push_back(HashKey(driver + ShaderKeyPart(ShaderType(*shader), shader->GetShaderCode())));
    }
    g_known_shaders.insert(linked.begin(), linked.end());
    KeepBinaryInFile(key, linked, *binary);
  }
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

std::string CurrentOpenGLDriverKey() {
  std::string key;
  for (GLenum name : {GL_VENDOR, GL_RENDERER, GL_VERSION}) {
    const GLubyte* text = glGetString(name);
    key += text ? reinterpret_cast<const char*>(text) : "";
    key += '\n';
  }
  return key;
}

void KeepProgramBinariesInFile(const std::string& path) {
  std::lock_guard lock(g_binaries_lock);
  g_kept_file = path;
  g_kept_file_read = false;
  g_kept_records.clear();
  g_known_shaders.clear();
  g_binaries.clear();
  g_binary_bytes = 0;
}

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
  // A shader that linked before with this driver compiles again: Link compiles it, unless the program's
  // binary spares that too.
  if (shader->GetOpenGLID() != 0 && IsKnownShader(ShaderType(*shader), shader->GetShaderCode())) {
    attach_list_.push_back(std::move(shader));
    return true;
  }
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
    StoreProgramBinary(program, key, attach_list_);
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
