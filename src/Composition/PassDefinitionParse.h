#pragma once
// What the generated scanner and parser share with the context: the token value, the scanner's own
// state, and the actions that store a parse's results. Only the pass-definition code includes this.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Composition/DravContext.h"

namespace dravolith {

// One token. Texts (words and quoted strings) live in the scanner's text pool, so the value stays a
// plain record that the parser's stack may copy byte for byte.
struct DravTokenValue {
  uint32_t text_begin;
  uint32_t text_length;
  int int_value;
  float float_value;
  size_t begin;  // the token's bytes in the source
  size_t end;
  int line;
};

// Everything the scanner keeps between tokens, one per context.
struct DravScanState {
  DravContext* context = nullptr;
  // The text scanned: the context's source, which nothing changes while a parse runs.
  const std::string* text = nullptr;
  size_t read_offset = 0;  // the next byte the scanner's buffer takes in
  size_t position = 0;     // the byte after the last one matched
  // The size of a text that was refused unread; 0 when the text is the source.
  uint64_t refused_size = 0;
  int line = 1;
  int comment_return = 0;  // the condition a comment returns to; the outside one until a comment opens
  int string_return = 0;
  int string_line = 1;
  std::string string_buffer;
  std::string texts;  // the token texts of this parse
  size_t block_begin = 0;  // of the block being parsed: "imgprocstart" and the byte after "imgprocend"
  size_t block_end = 0;
  bool exhausted = false;
  bool failed = false;  // the scanner could not go on (out of memory): the parse ends with 2
  std::vector<void*> allocations;  // the scanner's blocks, freed with it
  int allocation_budget = -1;      // allocations the scanner may still make, for tests of its failure; -1: any
};

class DravParseActions {
 public:
  enum class SlotLine { kNone, kAlways, kUnlessEmpty };

  static DravScanState& Scan(DravContext* context) { return *context->scan_; }
  static void* Scanner(DravContext* context) { return context->scanner_; }
  // Runs the generated parser over the context's text: refuses a text above the size limit, and answers 2
  // when the scanner failed.
  static int Parse(DravContext* context, int (*parse)(DravContext*));
  static void Trace(DravContext* context, std::string_view text) { context->Trace(text); }
  static std::string_view Text(DravContext* context, const DravTokenValue& token);
  // Records the first error of a parse: flag, line and message, and the trace line "<line>:<message>".
  static void RecordError(DravContext* context, int line, const std::string& message);

  // Rule 43's second word: "true" in any case.
  static bool IsTrueWord(std::string_view word);

  static void Start(DravContext* context, const DravTokenValue& token);
  static void End(DravContext* context, const DravTokenValue& token);
  static void Accept(DravContext* context);

  static void SetSlot(DravContext* context, DravSlotId id, SlotLine line_kind, const DravTokenValue& first,
                      const DravTokenValue& value, const DravTokenValue& semicolon, const char* trace_prefix);
  static void DefineTexture(DravContext* context, const DravTokenValue& name, const DravTokenValue* file,
                            TextureKind kind);

  // Each adds a parameter and writes its trace line; false (the error recorded) when a number of the
  // statement is not finite.
  static bool AddBool(DravContext* context, const DravTokenValue& name, const DravTokenValue& semicolon, bool value);
  static bool AddFloat(DravContext* context, const DravTokenValue& name, const DravTokenValue& semicolon,
                       const DravTokenValue* value, const DravTokenValue* minimum, const DravTokenValue* maximum);
  static bool AddInt(DravContext* context, const DravTokenValue& name, const DravTokenValue& semicolon,
                     const DravTokenValue* value, const DravTokenValue* minimum, const DravTokenValue* maximum);
  static bool AddColor(DravContext* context, const DravTokenValue& name, const DravTokenValue& semicolon,
                       const DravTokenValue* const* components, int count);
  static bool AddSplineCurve(DravContext* context, const DravTokenValue& name, const DravTokenValue& semicolon);

 private:
  static void Append(DravContext* context, std::unique_ptr<ShaderParameter> parameter,
                     const DravTokenValue& semicolon, const char* trace);
  // Records the error naming the parameter when a number of its statement is not finite.
  static bool RefuseNonFinite(DravContext* context, const DravTokenValue& name, const DravTokenValue& semicolon,
                              const DravTokenValue* const* numbers, int count);
};

// The decimal conversions of a NUMBER token's text: the leading integer part as atoi would read it but
// saturating at the int range, and the whole text as atof would read it in the C locale, to single
// precision.
int NumberIntValue(std::string_view text);
float NumberFloatValue(std::string_view text);

}  // namespace dravolith

// The scanner's entry points (generated), and the two functions the parser calls.
using DravScanner = void*;
int dvxlex_init_extra(dravolith::DravScanState* state, DravScanner* scanner);
int dvxlex_destroy(DravScanner scanner);
int dvxlex(dravolith::DravTokenValue* value, dravolith::DravContext* context);
void dvxerror(dravolith::DravContext* context, const char* message);
