/*
 * Turns the tokens of a pass-definition block into parameters, textures, slots and source
 * positions in a DravContext. Parse checks that the text can be scanned, empties the text pool and
 * runs the supplied parser, whose grammar actions are the other DravParseActions members. Tokens
 * carry offsets into that pool, so an action copies the text it wants to keep. Actions write
 * straight into the context and nothing here takes their results back, so a parse that fails late
 * leaves what it had already stored. The first recorded error wins.
 */
#include "Composition/PassDefinitionParse.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>

namespace dravolith {

namespace {

// Null entries stand for optional numbers the statement left out and are skipped.
bool AllFinite(const DravTokenValue* const* numbers, int count) {
  for (int i = 0; i < count; ++i) {
    if (numbers[i] && !std::isfinite(numbers[i]->float_value)) return false;
  }
  return true;
}

// A float parameter's number, truncated toward zero; values beyond the int range stop at its ends.
int32_t TruncateToInt(float value) {
  // 2147483648.0f is exactly 2^31, the first float above the int range, while INT32_MAX has no
  // float of its own; hence >= here but < for the lower end, which is itself a valid int. A NaN
  // would pass both tests into an undefined cast, so callers refuse non-finite numbers first.
  if (value >= 2147483648.0f) return INT32_MAX;
  if (value < -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace

// Stops at the first character that is not a digit, so "12.7" gives 12 and ".5" gives 0.
int NumberIntValue(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Capped just past the int range, so that forty digits cannot overflow.
  constexpr uint64_t kCap = uint64_t{INT32_MAX} + 1;
  uint64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Once the cap is reached it holds: a further digit only makes the product larger, and kCap *
    // 10 + 9 fits easily in 64 bits.
    magnitude = std::min<uint64_t>(magnitude * 10 + static_cast<uint64_t>(text[i] - '0'), kCap);
  }
  // "-2147483648" reaches the cap and is still exact as INT32_MIN, whereas "2147483648" becomes
  // INT32_MAX.
  if (negative) return magnitude >= kCap ? INT32_MIN : -static_cast<int>(magnitude);
  return magnitude >= kCap ? INT32_MAX : static_cast<int>(magnitude);
}

float NumberFloatValue(std::string_view text) {
  // std::from_chars accepts a leading minus but not a plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error == std::errc::result_out_of_range) {
    // Too large or too small for a double; atof answers infinity or zero.
    const size_t digits = text.find_first_of("123456789");
    const size_t dot = text.find('.');
    const bool large = digits != std::string_view::npos && (dot == std::string_view::npos || digits < dot);
    value = large ? std::numeric_limits<double>::infinity() : 0.0;
    if (text.front() == '-') value = -value;
  } else if (error != std::errc()) {
    return 0.0f;
  }
  // IEEE conversion: a double beyond the float range becomes an infinity.
  return static_cast<float>(value);
}

// The view points into the text pool and is good only until the pool is next changed; whoever
// keeps the text must copy it.
std::string_view DravParseActions::Text(DravContext* context, const DravTokenValue& token) {
  return std::string_view(Scan(context).texts).substr(token.text_begin, token.text_length);
}

// Folds ASCII letters by hand, so the answer does not depend on the locale: "tRuE" matches,
// "true1" fails on its length.
bool DravParseActions::IsTrueWord(std::string_view word) {
  static constexpr std::string_view kTrue = "TRUE";
  if (word.size() != kTrue.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    const char c = word[i] >= 'a' && word[i] <= 'z' ? static_cast<char>(word[i] - 'a' + 'A') : word[i];
    if (c != kTrue[i]) return false;
  }
  return true;
}

void DravParseActions::RecordError(DravContext* context, int line, const std::string& message) {
  // Later errors are often consequences of the first, so while the flag is set neither the line
  // nor the message is replaced, and nothing is traced.
  if (context->error_) return;
  context->error_ = true;
  context->error_line_ = line;
  context->error_message_ = message;
  context->Trace(std::to_string(line) + ":" + message + "\n");
}

int DravParseActions::Parse(DravContext* context, int (*parse)(DravContext*)) {
  DravScanState& state = Scan(context);
  if (!context->scanner_) {
    RecordError(context, state.line, "out of dynamic memory in dvxlex_init()");
    return 2;
  }
  // A file refused unread has its size only in refused_size; the scanned text would not show it.
  const uint64_t size = state.refused_size ? state.refused_size : state.text->size();
  if (size > kMaxPassSourceBytes) {
    RecordError(context, state.line,
                "text of " + std::to_string(size) + " bytes is longer than a pass source may be (" +
                    std::to_string(kMaxPassSourceBytes) + " bytes)");
    return 2;
  }
  // Token offsets count from the start of this parse's pool, so texts of an earlier run must go
  // before the first token is read.
  state.texts.clear();
  const int result = parse(context);
  // A scanner failure outranks the parser's own answer, even an acceptance.
  return state.failed ? 2 : result;
}

// The block's first byte waits in the scan state until Accept, but the line and flag reach the
// context at once and stay set if the parse fails later.
void DravParseActions::Start(DravContext* context, const DravTokenValue& token) {
  Scan(context).block_begin = token.begin;
  context->start_line_ = token.line;
  context->start_flag_ = true;
  context->Trace("Detected start of definitions.\n");
}

void DravParseActions::End(DravContext* context, const DravTokenValue& token) {
  Scan(context).block_end = token.end;
  context->end_line_ = token.line;
  context->end_flag_ = true;
  context->Trace("Detected end of definitions.\n");
}

// Only here do the bounds left by Start and End become a recorded block, so a rejected block is
// never listed in blocks_.
void DravParseActions::Accept(DravContext* context) {
  const DravScanState& state = Scan(context);
  context->blocks_.push_back({state.block_begin, state.block_end});
  context->Trace("\n*** Success ***\n");
}

void DravParseActions::SetSlot(DravContext* context, DravSlotId id, SlotLine line_kind, const DravTokenValue& first,
                               const DravTokenValue& value, const DravTokenValue& semicolon,
                               const char* trace_prefix) {
  const std::string_view text = Text(context, value);
  // Leaves before anything is touched: an empty text keeps the slot's earlier text, line and
  // statement span.
  if (line_kind == SlotLine::kUnlessEmpty && text.empty()) return;
  const size_t index = static_cast<size_t>(id);
  DravSlot& slot = context->slots_[index];
  slot.text = text;
  if (line_kind != SlotLine::kNone) {
    slot.line = semicolon.line;
    context->slot_ends_[index] = semicolon.end;
  }
  if (id == DravSlotId::kName || id == DravSlotId::kDescription) {
    context->statements_[id == DravSlotId::kName ? 0 : 1] = {first.begin, semicolon.end, first.line};
  }
  if (trace_prefix) context->Trace(std::string(trace_prefix).append(text).append("\n"));
}

void DravParseActions::DefineTexture(DravContext* context, const DravTokenValue& name, const DravTokenValue* file,
                                     TextureKind kind) {
  // Indexed by the numeric value of TextureKind, so the strings must stay in the enum's order and
  // a new kind needs its own entry.
  static const char* const kTraces[] = {"TEX2D texture definition.\n",      "TEX3D texture definition.\n",
                                        "TEXCUBE texture definition.\n",    "TEX2DARRAY texture definition.\n",
                                        "TEXCUBEARRAY texture definition.\n", "TEXRECT texture definition.\n"};
  auto [entry, inserted] = context->textures_.try_emplace(std::string(Text(context, name)));
  entry->second.kind = kind;
  // Without a file the second name is emptied, so a redefinition does not inherit the old one.
  entry->second.second_name = file ? std::string(Text(context, *file)) : std::string();
  // A redefinition keeps its place in the name order but takes the map's size as its index.
  const int size = static_cast<int>(context->textures_.size());
  entry->second.index = inserted ? size - 1 : size;
  context->Trace(kTraces[static_cast<int>(kind)]);
}

// Takes ownership of the parameter. Both vectors grow together here, so entry i of parameter_ends_
// is the byte after the semicolon of parameter i.
void DravParseActions::Append(DravContext* context, std::unique_ptr<ShaderParameter> parameter,
                              const DravTokenValue& semicolon, const char* trace) {
  context->parameters_.push_back(std::move(parameter));
  context->parameter_ends_.push_back(semicolon.end);
  context->Trace(trace);
}

// True means refused, the reverse of the Add functions' result. A literal of 1 followed by 39
// zeros fits a double but not a float, arrives as infinity and is caught here.
bool DravParseActions::RefuseNonFinite(DravContext* context, const DravTokenValue& name,
                                       const DravTokenValue& semicolon, const DravTokenValue* const* numbers,
                                       int count) {
  if (AllFinite(numbers, count)) return false;
  RecordError(context, semicolon.line,
              "parameter \"" + std::string(Text(context, name)) + "\" has a number that is not finite");
  return true;
}

bool DravParseActions::AddBool(DravContext* context, const DravTokenValue& name, const DravTokenValue& semicolon,
                               bool value) {
  Append(context, std::make_unique<ShaderParameterBool>(std::string(Text(context, name)), semicolon.line, value),
         semicolon, "Bool shader parameter\n");
  return true;
}

bool DravParseActions::AddFloat(DravContext* context, const DravTokenValue& name, const DravTokenValue& semicolon,
                                const DravTokenValue* value, const DravTokenValue* minimum,
                                const DravTokenValue* maximum) {
  const DravTokenValue* numbers[] = {value, minimum, maximum};
  if (RefuseNonFinite(context, name, semicolon, numbers, 3)) return false;
  std::string text(Text(context, name));
  const double initial = value ? value->float_value : 0.0;
  // A minimum must come with a maximum, since only the minimum is tested before both are read. The
  // initial value is passed on without being clamped to them.
  Append(context,
         minimum ? std::make_unique<ShaderParameterFloat>(std::move(text), semicolon.line, initial,
                                                          minimum->float_value, maximum->float_value)
                 : std::make_unique<ShaderParameterFloat>(std::move(text), semicolon.line, initial),
         semicolon, "Float shader parameter\n");
  return true;
}

bool DravParseActions::AddInt(DravContext* context, const DravTokenValue& name, const DravTokenValue& semicolon,
                              const DravTokenValue* value, const DravTokenValue* minimum,
                              const DravTokenValue* maximum) {
  const DravTokenValue* numbers[] = {value, minimum, maximum};
  // Must come before the truncation, which would quietly turn an infinity into an end of the int
  // range.
  if (RefuseNonFinite(context, name, semicolon, numbers, 3)) return false;
  std::string text(Text(context, name));
  // Uses the token's float value, so 2.9 becomes 2 and -2.9 becomes -2.
  const int32_t initial = value ? TruncateToInt(value->float_value) : 0;
  Append(context,
         minimum ? std::make_unique<ShaderParameterInt>(std::move(text), semicolon.line, initial,
                                                        TruncateToInt(minimum->float_value),
                                                        TruncateToInt(maximum->float_value))
                 : std::make_unique<ShaderParameterInt>(std::move(text), semicolon.line, initial),
         semicolon, "Integer shader parameter\n");
  return true;
}

// Null components mean a colour without numbers, which starts at all zeros. Otherwise the first
// count entries must be non-null, and count may not exceed the four places of c; a count other
// than 4 makes an RGB parameter.
bool DravParseActions::AddColor(DravContext* context, const DravTokenValue& name, const DravTokenValue& semicolon,
                                const DravTokenValue* const* components, int count) {
  if (components && RefuseNonFinite(context, name, semicolon, components, count)) return false;
  double c[4] = {};
  for (int i = 0; components && i < count; ++i) c[i] = components[i]->float_value;
  std::string text(Text(context, name));
  if (count == 4) {
    Append(context, std::make_unique<ShaderParameterRGBA>(std::move(text), semicolon.line, c[0], c[1], c[2], c[3]),
           semicolon, "RGBA shader parameter\n");
  } else {
    Append(context, std::make_unique<ShaderParameterRGB>(std::move(text), semicolon.line, c[0], c[1], c[2]),
           semicolon, "RGB shader parameter\n");
  }
  return true;
}

// With no numbers to refuse, this cannot fail; the result only matches the other Add functions.
bool DravParseActions::AddSplineCurve(DravContext* context, const DravTokenValue& name,
                                      const DravTokenValue& semicolon) {
  Append(context, std::make_unique<ShaderParameterSplineCurve>(std::string(Text(context, name)), semicolon.line),
         semicolon, "Spline curve shader parameter\n");
  return true;
}

}  // namespace dravolith

// Reports the line the scanner has reached, which may lie beyond the token at fault. If an action
// has already recorded an error, that one stands.
void dvxerror(dravolith::DravContext* context, const char* message) {
  dravolith::DravParseActions::RecordError(context, dravolith::DravParseActions::Scan(context).line, message);
}
