// Random texts, formats, formatting runs, boxes and hit tests through the text layer, drawn by the text render
// target: nothing crashes, line and cluster lengths add up to the text, and every position answered lies in
// [0, length] on a cluster boundary.
// Input: settings and operations first (read as they are needed), then the text as UTF-16 code units.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Qel/Text/DrawingEffect.h"
#include "Qel/Text/RenderTargetD2D.h"
#include "QelPlatform/Text/TextLayout.h"

namespace {

using namespace qel::platform;

// The trap ends the process in any build, with or without NDEBUG, so a broken rule stops the
// fuzzer at the input that caused it.
void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// NaN fails every ordered comparison, so the sizes below are tested as !(x >= 0) or x >= 0 ? ... :
// 0, which sort it with the negative values.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Ordinary values most of the time, hostile ones often enough.
float PickFloat(FuzzedDataProvider& in, float low, float high) {
  static const float kOdd[] = {0.0f, -1.0f, kNan, kInf, -kInf, 1e30f, -1e30f, 1e-30f, 65536.0f, 2048.0f};
  // One draw in eight comes from the table, and the index range must match its ten entries. Once
  // the input runs dry the provider answers the lowest value, so the result is then kOdd[0], which
  // is 0.
  if (in.ConsumeIntegralInRange<int>(0, 7) == 0) return kOdd[in.ConsumeIntegralInRange<size_t>(0, 9)];
  return in.ConsumeFloatingPointInRange<float>(low, high);
}

// Font sizes from a short list, so that the fonts Pango and Cairo keep stay few.
float PickSize(FuzzedDataProvider& in) {
  static const float kSizes[] = {0.0f, -1.0f, kNan, kInf, 1e30f, 1025.0f, 1024.0f, 0.25f,
                                 8.0f, 12.0f, 15.999897f, 16.0f, 20.0f, 33.3f, 64.0f, 200.0f};
  return kSizes[in.ConsumeIntegralInRange<size_t>(0, 15)];
}

// Each half is either any 32-bit number or one at most two past the length, so ranges that start
// just beyond the end and ranges whose start + length wraps both occur.
TextRange PickRange(FuzzedDataProvider& in, uint32_t length) {
  TextRange range;
  range.start = in.ConsumeBool() ? in.ConsumeIntegral<uint32_t>() : in.ConsumeIntegralInRange<uint32_t>(0, length + 2);
  range.length = in.ConsumeBool() ? in.ConsumeIntegral<uint32_t>() : in.ConsumeIntegralInRange<uint32_t>(0, length + 2);
  return range;
}

// The search needs ascending boundaries, which running sums of cluster lengths give.
bool IsBoundary(const std::vector<uint32_t>& boundaries, uint32_t position) {
  return std::binary_search(boundaries.begin(), boundaries.end(), position);
}

void CheckHit(const std::vector<uint32_t>& boundaries, const HitTestMetrics& hit) {
  Check(IsBoundary(boundaries, hit.text_position));
  // Added in 64 bits, because position 5 with length 0xFFFFFFFF would wrap to 4 and pass. This
  // bound also keeps the 32-bit sum on the next line from wrapping. A zero length at the end of
  // the text is accepted.
  Check(hit.text_position + uint64_t{hit.length} <= boundaries.back());
  Check(IsBoundary(boundaries, hit.text_position + hit.length));
}

}  // namespace

// Font caches of the system libraries live until exit, as in the tests' suppressions.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libpango\nleak:libglib\nleak:libgobject\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  FuzzedDataProvider in(data, size);

  const float font_size = PickSize(in);
  std::optional<TextFormat> format = CreateTextFormat(in.ConsumeBool() ? u"Segoe UI" : u"Consolas",
                                                      in.ConsumeIntegralInRange<int32_t>(0, 1000),
                                                      in.ConsumeIntegralInRange<int32_t>(-1, 3),
                                                      in.ConsumeIntegralInRange<int32_t>(0, 10), font_size, u"en-us");
  // A refused format is replaced by a plain one, so the rest of the input still gets used. The
  // result is dereferenced at once, so these values have to be ones that CreateTextFormat accepts.
  if (!format) format = CreateTextFormat(u"Segoe UI", 400, 0, 5, 16, u"en-us");
  format->SetLineSpacing({in.ConsumeIntegralInRange<int32_t>(0, 2), PickFloat(in, 1, 60), PickFloat(in, 0, 50)});
  const float width = PickFloat(in, 0, 400);
  const float height = PickFloat(in, 0, 200);

  // The operations are read in full before any is applied, since the text takes all the bytes that
  // are left. The text length is therefore not known yet, and the ranges are drawn around 64
  // instead.
  struct Operation {
    int kind;
    TextRange range;
    float value;
    int32_t number;
  };
  std::vector<Operation> operations(in.ConsumeIntegralInRange<size_t>(0, 12));
  for (Operation& op : operations) {
    op.kind = in.ConsumeIntegralInRange<int>(0, 13);
    op.range = PickRange(in, 64);
    op.value = op.kind == 1 ? PickSize(in) : PickFloat(in, 1, 80);
    // One number serves many setters through % and &. The remainder keeps its sign in C++, so -2 %
    // 4 is -2 and negative styles and alignments reach the layout too.
    op.number = in.ConsumeIntegralInRange<int32_t>(-2, 1001);
  }
  struct Point {
    float x, y;
  };
  std::vector<Point> points(in.ConsumeIntegralInRange<size_t>(0, 8));
  for (Point& p : points) p = {PickFloat(in, -20, 420), PickFloat(in, -20, 220)};

  const std::string rest = in.ConsumeRemainingBytesAsString();
  // Two bytes make one code unit, low byte first, and an odd last byte is dropped: 7 bytes give 3
  // units. Nothing pairs the surrogates, so lone ones occur.
  std::u16string text(rest.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    // Without the casts to uint8_t a signed char of 0x80 would extend its sign and set the whole
    // upper byte.
    text[i] = static_cast<char16_t>(static_cast<uint8_t>(rest[2 * i]) | static_cast<uint8_t>(rest[2 * i + 1]) << 8);
  }
  const uint32_t n = static_cast<uint32_t>(text.size());

  std::unique_ptr<TextLayout> layout = CreateTextLayout(text, *format, width, height);
  if (!layout) {
    // A null layout is accepted only for a negative or NaN width or height; for any other box it
    // is a failure.
    Check(!(width >= 0) || !(height >= 0));
    return 0;
  }
  qel::DrawingEffect* effect = new qel::DrawingEffect(qel::Color(0xFF80C0FFu));
  // This reference keeps the effect alive while the operations set and clear it in any order.
  effect->AddRef();
  for (const Operation& op : operations) {
    switch (op.kind) {
      case 0: layout->SetFontWeight(op.number, op.range); break;
      case 1: layout->SetFontSize(op.value, op.range); break;
      case 2: layout->SetFontStyle(op.number % 4, op.range); break;
      case 3: layout->SetFontStretch(op.number % 11, op.range); break;
      case 4: layout->SetUnderline(op.number & 1, op.range); break;
      case 5: layout->SetStrikethrough(op.number & 1, op.range); break;
      case 6: layout->SetDrawingEffect(op.number & 1 ? effect : nullptr, op.range); break;
      case 7: layout->SetFontFamilyName(op.number & 1 ? u"Consolas" : u"DejaVu Serif,x", op.range); break;
      case 8: layout->SetWordWrapping(op.number % 3); break;
      case 9: layout->SetTrimming({op.number % 4, 0, 0}, op.number & 4); break;
      case 10: layout->SetTextAlignment(op.number % 5); break;
      case 11: layout->SetParagraphAlignment(op.number % 4); break;
      case 12: layout->SetIncrementalTabStop(op.value); break;
      default: layout->SetMaxWidth(op.value * 4); break;
    }
  }
  // Dropped before the hit tests and the drawing, so an effect still in use there must be held by
  // the layout's own reference.
  effect->Release();

  // Cluster lengths 2 and 1 give {0, 2, 3}. The leading 0 keeps back() valid for an empty text,
  // where 0 is the one boundary.
  std::vector<uint32_t> boundaries{0};
  for (const ClusterMetrics& cluster : layout->GetClusterMetrics()) {
    Check(cluster.length > 0);
    boundaries.push_back(boundaries.back() + cluster.length);
  }
  Check(boundaries.back() == n);
  // A 64-bit sum, so that oversized line lengths cannot wrap round to n.
  uint64_t line_total = 0;
  for (const LineMetrics& line : layout->GetLineMetrics()) {
    Check(line.newline_length <= line.length && line.trailing_whitespace_length <= line.length);
    line_total += line.length;
  }
  Check(line_total == n);
  Check(layout->GetMetrics().line_count >= 1);

  for (const Point& p : points) {
    bool trailing = false, inside = false;
    CheckHit(boundaries, layout->HitTestPoint(p.x, p.y, &trailing, &inside));
  }
  // Positions inside the text, at its end, just past it and at the 32-bit limit, where adding the
  // range length wraps.
  for (uint32_t position : {0u, n / 3, n / 2, n, n + 1, 0xFFFFFFFFu}) {
    float x = 0, y = 0;
    CheckHit(boundaries, layout->HitTestTextPosition(position, position & 1, &x, &y));
    for (const HitTestMetrics& box : layout->HitTestTextRange(position, n / 2 + 1, 0, 0)) {
      Check(box.text_position + uint64_t{box.length} <= n);
    }
  }

  qel::RenderTargetD2D* target = nullptr;
  Check(qel::CreateRenderTargetD2D(&target));
  // Converting a negative, NaN or too large float to an integer is undefined, so the first two
  // become 0 and infinity is cut to 256 before the cast.
  target->Resize(static_cast<uint32_t>(width >= 0 ? std::min(width, 256.0f) : 0),
                 static_cast<uint32_t>(height >= 0 ? std::min(height, 128.0f) : 0));
  target->BeginDraw();
  target->Clear(qel::Color(0u));
  target->DrawTextLayout(layout.get(), 0, 0);
  target->EndDraw();
  target->Release();
  return 0;
}
