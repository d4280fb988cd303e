#include "Composition/DravContext.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "Composition/PassDefinitionParse.h"
#include "QelCore/FileManager/WholeFile.h"
#include "QelCore/OutputDevice.h"

namespace dravolith {

namespace {

constexpr std::string_view kEndMarker = "imgprocend";

// The shortest text that reads back as the same float, always with a point or an exponent so that GLSL
// reads a float; independent of the process's locale.
std::string FloatText(double value) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value));
  std::string text(buffer, result.ptr);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string IntText(int32_t value) {
  // The literal 2147483648 that a plain "-2147483648" negates is out of an int's range.
  if (value == INT32_MIN) return "(-2147483647 - 1)";
  return std::to_string(value);
}

const char* SamplerType(TextureKind kind) {
  switch (kind) {
    case TextureKind::k2D: return "sampler2D";
    case TextureKind::k3D: return "sampler3D";
    case TextureKind::kCube: return "samplerCube";
    case TextureKind::k2DArray: return "sampler2DArray";
    case TextureKind::kCubeArray: return "samplerCubeArray";
    case TextureKind::kRect: return "sampler2DRect";
  }
  return "sampler2D";
}

// The text as a quoted string's content: a new parse decodes it back to the same bytes. Control bytes
// become octal escapes (a zero byte would end a text read from a file); since an octal escape followed by a
// digit would read as one longer run of digits, which decodes to nothing, such a digit is escaped too.
std::string EscapeForStringLiteral(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size() + 8);
  bool after_octal = false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool octal = (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || (after_octal && c >= '0' && c <= '9');
    if (octal) {
      const char digits[] = {'\\', static_cast<char>('0' + (byte >> 6)), static_cast<char>('0' + ((byte >> 3) & 7)),
                             static_cast<char>('0' + (byte & 7))};
      escaped.append(digits, sizeof digits);
    } else if (c == '"' || c == '\\') {
      escaped += '\\';
      escaped += c;
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\r') {
      escaped += "\\r";
    } else {
      escaped += c;
    }
    after_octal = octal;
  }
  return escaped;
}

}  // namespace

DravContext::DravContext() : scan_(std::make_unique<DravScanState>()) {
  slot_ends_.fill(kNoOffset);
  RestartScanner(0);
}

DravContext::~DravContext() { DestroyScanner(); }

void DravContext::DestroyScanner() {
  if (scanner_) dvxlex_destroy(scanner_);
  scanner_ = nullptr;
  // What a failed scanner lost track of.
  for (void* block : scan_->allocations) std::free(block);
  scan_->allocations.clear();
}

void DravContext::RestartScanner(uint64_t refused_size) {
  DestroyScanner();
  *scan_ = DravScanState();
  scan_->context = this;
  scan_->text = &source_;
  scan_->refused_size = refused_size;
  scan_->allocations.reserve(8);
  if (dvxlex_init_extra(scan_.get(), &scanner_) != 0) scanner_ = nullptr;
}

void DravContext::ResetErrorState() {
  error_ = false;
  error_line_ = -1;
  error_message_.clear();
  start_line_ = 0;
  end_line_ = 0;
  // Positions belong to the text they were found in.
  blocks_.clear();
  statements_ = {};
  slot_ends_.fill(kNoOffset);
  std::fill(parameter_ends_.begin(), parameter_ends_.end(), kNoOffset);
}

bool DravContext::LoadFile(const std::string& path) {
  std::error_code error;
  const uint64_t size = std::filesystem::file_size(path, error);
  if (error) {
    qel::LogPrintf(0, "[DravContext::LoadFile] Cannot read \"%s\": %s.", path.c_str(), error.message().c_str());
    return false;
  }
  std::string text;
  uint64_t refused_size = 0;
  if (size > kMaxPassSourceBytes) {
    // Not read at all; the parse then fails naming the size.
    refused_size = size;
  } else if (size > 0 && qel::LoadFileToString(&text, path) == 0) {
    qel::LogPrintf(0, "[DravContext::LoadFile] Cannot read \"%s\".", path.c_str());
    return false;
  }
  path_ = path;
  source_ = std::move(text);
  ResetErrorState();
  RestartScanner(refused_size);
  return true;
}

bool DravContext::SetSource(const std::string& name, const std::string& path, const std::string& text) {
  if (text.empty()) return false;
  name_ = name;
  path_ = path;
  source_ = text;
  ResetErrorState();
  RestartScanner(0);
  return true;
}

void DravContext::Trace(std::string_view text) const {
  if (trace_) {
    trace_(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
}

void DravContext::BuildGlslHeader() {
  std::string glsl = "#version 150\n";
  const bool cube_array = std::any_of(textures_.begin(), textures_.end(), [](const auto& entry) {
    return entry.second.kind == TextureKind::kCubeArray;
  });
  if (cube_array) glsl += "#extension GL_ARB_texture_cube_map_array : require\n";
  for (const auto& [name, texture] : textures_) {
    glsl.append("uniform ").append(SamplerType(texture.kind)).append(" ").append(name).append(";\n");
  }
  glsl += "\n";

  struct BuiltIn {
    DravSlotId slot;
    const char* type;
    const char* suffix;
  };
  static constexpr BuiltIn kBuiltIns[] = {
      {DravSlotId::kTime, "float", ""},           {DravSlotId::kDisplay, "vec3", ""},
      {DravSlotId::kMouse, "vec4", ""},           {DravSlotId::kDate, "vec4", ""},
      {DravSlotId::kFrame, "int", ""},            {DravSlotId::kTimeDelta, "float", ""},
      {DravSlotId::kChannelTime, "float", "[4]"}, {DravSlotId::kChannelResolution, "vec3", "[4]"},
      {DravSlotId::kShaderTime, "float", ""},
  };
  for (const BuiltIn& built_in : kBuiltIns) {
    const std::string& name = GetSlot(built_in.slot).text;
    if (name.empty()) continue;
    glsl.append("uniform ").append(built_in.type).append(" ").append(name).append(built_in.suffix).append(";\n");
  }

  for (const auto& parameter : parameters_) {
    const std::string& name = parameter->GetName();
    switch (parameter->GetType()) {
      case ShaderParameterType::kFloat: {
        const auto& p = static_cast<const ShaderParameterFloat&>(*parameter);
        glsl += "uniform float " + name + " = " + FloatText(p.GetValue()) + ";\n";
        break;
      }
      case ShaderParameterType::kBool: {
        const auto& p = static_cast<const ShaderParameterBool&>(*parameter);
        glsl += "uniform bool " + name + " = " + (p.GetValue() ? "true" : "false") + ";\n";
        break;
      }
      case ShaderParameterType::kInt: {
        const auto& p = static_cast<const ShaderParameterInt&>(*parameter);
        glsl += "uniform int " + name + " = " + IntText(p.GetValue()) + ";\n";
        break;
      }
      case ShaderParameterType::kRGB: {
        const auto& p = static_cast<const ShaderParameterRGB&>(*parameter);
        glsl += "uniform vec3 " + name + " = vec3(" + FloatText(p.GetRed()) + ", " + FloatText(p.GetGreen()) + ", " +
                FloatText(p.GetBlue()) + ");\n";
        break;
      }
      case ShaderParameterType::kRGBA: {
        const auto& p = static_cast<const ShaderParameterRGBA&>(*parameter);
        glsl += "uniform vec4 " + name + " = vec4(" + FloatText(p.GetRed()) + ", " + FloatText(p.GetGreen()) + ", " +
                FloatText(p.GetBlue()) + ", " + FloatText(p.GetAlpha()) + ");\n";
        break;
      }
      case ShaderParameterType::kSplineCurve:
        // An array constructor: GLSL 1.50 has no initializer lists.
        glsl += "uniform vec2 " + name + "[2] = vec2[2](vec2(0.0, 0.0), vec2(1.0, 1.0));\n";
        break;
    }
  }

  // The user's code with every accepted block cut out, each with the one character after its end marker.
  size_t from = 0;
  for (const BlockSpan& block : blocks_) {
    if (block.begin < from || block.end > source_.size()) continue;
    glsl.append(source_, from, block.begin - from);
    from = std::min(block.end + 1, source_.size());
  }
  glsl.append(source_, from, std::string::npos);
  glsl_ = std::move(glsl);
}

bool DravContext::SetNameLine(const std::string& text) {
  return SetSlotStatement(DravSlotId::kName, "name : \"", "\";", text);
}

bool DravContext::SetDescriptionLine(const std::string& text) {
  return SetSlotStatement(DravSlotId::kDescription, "description : \"", "\" ;", text);
}

bool DravContext::SetSlotStatement(DravSlotId id, const char* keyword, const char* closing, const std::string& text) {
  if (text.size() > kMaxStringLiteralLength) {
    qel::LogPrintf(0, "[DravContext::%s] A text of %zu characters is longer than a quoted string may be (%zu).",
                   id == DravSlotId::kName ? "SetNameLine" : "SetDescriptionLine", text.size(),
                   kMaxStringLiteralLength);
    return false;
  }
  const size_t index = static_cast<size_t>(id);
  DravSlot& slot = slots_[index];
  StatementSpan& span = statements_[id == DravSlotId::kName ? 0 : 1];
  slot.text = text;
  const std::string statement = keyword + EscapeForStringLiteral(text) + closing;

  if (slot.line != -1 && span.begin != kNoOffset && span.end <= source_.size()) {
    // Over the statement that set the slot, and nothing else of its line.
    const size_t old_end = span.end;
    const int old_line_count = slot.line - span.begin_line;
    source_.replace(span.begin, old_end - span.begin, statement);
    ShiftRecorded(old_end, static_cast<int64_t>(statement.size()) - static_cast<int64_t>(old_end - span.begin),
                  -old_line_count);
    span.end = span.begin + statement.size();
    slot_ends_[index] = span.end;
    slot.line = span.begin_line;
    return true;
  }
  if (blocks_.empty() || blocks_.back().end > source_.size()) return true;

  // As the block's last statement: at the start of the end marker's line, or right before the marker when
  // something else stands before it on that line.
  const size_t marker = blocks_.back().end - kEndMarker.size();
  const size_t line_feed = source_.rfind('\n', marker == 0 ? 0 : marker - 1);
  size_t at = marker == 0 || line_feed == std::string::npos ? 0 : line_feed + 1;
  if (source_.find_first_not_of(" \t\r", at) < marker) at = marker;
  const int old_end_line = end_line_;
  source_.insert(at, statement + "\n");
  ShiftRecorded(at, static_cast<int64_t>(statement.size()) + 1, 1);
  slot.line = old_end_line;
  slot_ends_[index] = at + statement.size();
  span = {at, at + statement.size(), old_end_line};
  return true;
}

void DravContext::ShiftRecorded(size_t from, int64_t byte_delta, int line_delta) {
  // Something that begins at `from` comes after the edit; something that ends there comes before it.
  const auto move = [&](size_t& offset, bool is_end) {
    if (offset == kNoOffset || offset < from || (is_end && offset == from)) return false;
    offset = static_cast<size_t>(static_cast<int64_t>(offset) + byte_delta);
    return true;
  };
  for (size_t i = 0; i < parameters_.size() && i < parameter_ends_.size(); ++i) {
    if (move(parameter_ends_[i], true)) parameters_[i]->SetSourceLine(parameters_[i]->GetSourceLine() + line_delta);
  }
  for (size_t i = 0; i < kSlotCount; ++i) {
    if (slots_[i].line != -1 && move(slot_ends_[i], true)) slots_[i].line += line_delta;
  }
  for (StatementSpan& span : statements_) {
    if (move(span.begin, false)) span.begin_line += line_delta;
    move(span.end, true);
  }
  if (!blocks_.empty()) {
    if (blocks_.back().begin >= from) start_line_ += line_delta;
    if (blocks_.back().end > from) end_line_ += line_delta;
  }
  for (BlockSpan& block : blocks_) {
    move(block.begin, false);
    move(block.end, true);
  }
}

}  // namespace dravolith
