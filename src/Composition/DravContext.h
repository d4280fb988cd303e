#pragma once
// One shader pass source and everything its definition block declares: parameters, textures, the named
// slots (version, name, description, entry function and the built-in uniforms), the block's lines and
// the error of the last parse. After a successful parse it assembles the pass's GLSL fragment source,
// and it edits the source in place when the pass is renamed or described anew.
//
// A caller fills the context (LoadFile or SetSource), calls dvxparse, and accepts the pass only when
// GetErrorLine() is -1 and HasDefinitionEnd() is true. A context is used by one thread at a time; its
// scanner state is its own, so parses of different contexts may run at once.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Composition/ShaderParameter.h"
#include "Composition/TextureDefinition.h"

namespace dravolith {

struct DravScanState;
class DravParseActions;

// The thirteen slots, in their order.
enum class DravSlotId : int {
  kVersion,
  kTime,
  kDisplay,
  kMouse,
  kDate,
  kFrame,
  kTimeDelta,
  kName,
  kDescription,
  kChannelTime,
  kChannelResolution,
  kShaderTime,
  kShaderEntryFunc,
  kCount,
};

struct DravSlot {
  std::string text;
  int line = -1;  // -1 when no statement set it, or when the slot keeps no line
};

// Where the scanner's and parser's progress lines go; without one they go to standard output.
using DravTraceSink = std::function<void(std::string_view)>;

// Larger texts are refused before scanning (the parse fails with result 2).
inline constexpr uint64_t kMaxPassSourceBytes = 16ull * 1024 * 1024;
// Characters a quoted string may hold; a longer one is a syntax error.
inline constexpr size_t kMaxStringLiteralLength = 511;

class DravContext {
 public:
  DravContext();
  virtual ~DravContext();
  DravContext(const DravContext&) = delete;
  DravContext& operator=(const DravContext&) = delete;

  // Reads the file as text (CR LF becomes LF) and restarts the scanner over it; false, with nothing
  // changed, when the file cannot be read. A file above kMaxPassSourceBytes is not read: its parse fails.
  bool LoadFile(const std::string& path);
  // Stores the name, path and text and restarts the scanner; an empty text changes nothing (false).
  bool SetSource(const std::string& name, const std::string& path, const std::string& text);

  // Neither loader clears what a parse declared: a context receives one successful parse.
  int GetErrorLine() const { return error_line_; }
  bool HasError() const { return error_; }
  const std::string& GetErrorMessage() const { return error_message_; }
  bool HasDefinitionStart() const { return start_flag_; }
  bool HasDefinitionEnd() const { return end_flag_; }
  int GetStartLine() const { return start_line_; }
  int GetEndLine() const { return end_line_; }

  // The declaration header, then the source with every accepted definition block cut out.
  void BuildGlslHeader();
  std::string GetGlslSource() const { return glsl_; }

  // Store the text in the name or description slot and write its statement into the source: over the
  // statement that set the slot, or as the last statement of the block when none did. The text is escaped
  // so that a new parse reads it back unchanged. False, with nothing changed, for a text longer than a
  // quoted string may be.
  bool SetNameLine(const std::string& text);
  bool SetDescriptionLine(const std::string& text);

  const std::vector<std::unique_ptr<ShaderParameter>>& GetParameters() const { return parameters_; }
  const std::map<std::string, TextureDefinition>& GetTextures() const { return textures_; }
  const DravSlot& GetSlot(DravSlotId id) const { return slots_[static_cast<size_t>(id)]; }
  const std::string& GetSource() const { return source_; }
  const std::string& GetPath() const { return path_; }
  const std::string& GetName() const { return name_; }

  void SetTraceSink(DravTraceSink sink) { trace_ = std::move(sink); }

 private:
  friend class DravParseActions;

  static constexpr size_t kSlotCount = static_cast<size_t>(DravSlotId::kCount);
  static constexpr size_t kNoOffset = static_cast<size_t>(-1);

  // A statement's place in the source: its first byte, the byte after its ';', the line it starts on.
  struct StatementSpan {
    size_t begin = kNoOffset;
    size_t end = kNoOffset;
    int begin_line = 0;
  };
  // An accepted block: from "imgprocstart" to the byte after "imgprocend".
  struct BlockSpan {
    size_t begin = 0;
    size_t end = 0;
  };

  void RestartScanner(uint64_t refused_size);
  void DestroyScanner();
  void ResetErrorState();
  void Trace(std::string_view text) const;
  bool SetSlotStatement(DravSlotId id, const char* keyword, const char* closing, const std::string& text);
  // Moves every recorded position at or after `from` by the bytes and lines an edit added there.
  void ShiftRecorded(size_t from, int64_t byte_delta, int line_delta);

  std::unique_ptr<DravScanState> scan_;
  void* scanner_ = nullptr;
  std::vector<std::unique_ptr<ShaderParameter>> parameters_;
  std::map<std::string, TextureDefinition> textures_;
  std::array<DravSlot, kSlotCount> slots_;
  std::string source_;
  std::string glsl_;
  int start_line_ = 0;
  int end_line_ = 0;
  std::string path_;
  std::string name_;
  bool error_ = false;
  bool start_flag_ = false;
  bool end_flag_ = false;
  int error_line_ = -1;
  std::string error_message_;

  // Positions in source_ that the setters and the assembly rely on, moved along by the setters.
  std::vector<size_t> parameter_ends_;
  std::array<size_t, kSlotCount> slot_ends_;
  std::array<StatementSpan, 2> statements_;  // the name and description statements
  std::vector<BlockSpan> blocks_;
  DravTraceSink trace_;
};

}  // namespace dravolith

// Parses the context's whole text from its scanner's current state: 0 when accepted (with or without a
// block), 1 after a syntax error, 2 when the text was refused or the scanner or parser ran out of memory.
// The results are in the context.
int dvxparse(dravolith::DravContext* context);
