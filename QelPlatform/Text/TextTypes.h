#pragma once
// Values shared by the text layer: the numbered settings of text formats and layouts (with the numbers the
// toolkit's text code uses), the metric records that layouts answer, and the interfaces through which a layout
// draws. Positions and lengths count UTF-16 code units; sizes and coordinates are pixels at 96 DPI.
#include <cstdint>

namespace qel::platform {

enum TextAlignment : int32_t {
  TEXT_ALIGNMENT_LEADING = 0,
  TEXT_ALIGNMENT_TRAILING = 1,
  TEXT_ALIGNMENT_CENTER = 2,
  TEXT_ALIGNMENT_JUSTIFIED = 3,  // laid out as leading
};

enum ParagraphAlignment : int32_t {
  PARAGRAPH_ALIGNMENT_NEAR = 0,
  PARAGRAPH_ALIGNMENT_FAR = 1,
  PARAGRAPH_ALIGNMENT_CENTER = 2,
};

enum WordWrapping : int32_t {
  WORD_WRAPPING_WRAP = 0,
  WORD_WRAPPING_NO_WRAP = 1,
};

enum ReadingDirection : int32_t {
  READING_DIRECTION_LEFT_TO_RIGHT = 0,
  READING_DIRECTION_RIGHT_TO_LEFT = 1,  // refused: the base direction is always left to right
};

enum FlowDirection : int32_t {
  FLOW_DIRECTION_TOP_TO_BOTTOM = 0,
};

enum FontStyle : int32_t {
  FONT_STYLE_NORMAL = 0,
  FONT_STYLE_OBLIQUE = 1,
  FONT_STYLE_ITALIC = 2,
};

// Weights run from 1 to 999.
inline constexpr int32_t FONT_WEIGHT_NORMAL = 400;
inline constexpr int32_t FONT_WEIGHT_BOLD = 700;
// Stretches run from 1 (ultra-condensed) to 9 (ultra-expanded).
inline constexpr int32_t FONT_STRETCH_NORMAL = 5;

enum TrimmingGranularity : int32_t {
  TRIMMING_GRANULARITY_NONE = 0,
  TRIMMING_GRANULARITY_CHARACTER = 1,
  TRIMMING_GRANULARITY_WORD = 2,
};

enum LineSpacingMethod : int32_t {
  LINE_SPACING_METHOD_DEFAULT = 0,  // each line as high as its fonts
  LINE_SPACING_METHOD_UNIFORM = 1,  // every line the given height with the given baseline
};

// The largest font size a format or a range takes: one glyph image of this size takes a megabyte already.
inline constexpr float kMaxFontSize = 1024.0f;
// The largest line height, baseline and tab-stop distance taken.
inline constexpr float kMaxLineSpacing = 65536.0f;

struct TextRange {
  uint32_t start = 0;
  uint32_t length = 0;
};

struct TextTrimming {
  int32_t granularity = TRIMMING_GRANULARITY_NONE;
  uint32_t delimiter = 0;
  uint32_t delimiter_count = 0;
};

struct LineSpacing {
  int32_t method = LINE_SPACING_METHOD_DEFAULT;
  float height = 0;
  float baseline = 0;
};

// A 2-D affine transform: x' = x * m11 + y * m21 + dx, y' = x * m12 + y * m22 + dy.
struct TextMatrix {
  float m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};

struct TextMetrics {
  float left = 0;   // of the leftmost line, from the layout box's left
  float top = 0;    // of the first line, from the layout box's top; negative when the text overflows upward
  float width = 0;  // of the widest line, trailing white space left out
  float width_including_trailing_whitespace = 0;
  float height = 0;
  float layout_width = 0;
  float layout_height = 0;
  uint32_t line_count = 0;
};

struct LineMetrics {
  uint32_t length = 0;  // newline included
  uint32_t trailing_whitespace_length = 0;  // newline included
  uint32_t newline_length = 0;
  float height = 0;
  float baseline = 0;
  bool is_trimmed = false;
};

struct ClusterMetrics {
  float width = 0;
  uint16_t length = 0;  // a cluster longer than 65535 units reports 65535
  bool can_wrap_line_after = false;
  bool is_whitespace = false;
  bool is_newline = false;
  bool is_soft_hyphen = false;
  bool is_right_to_left = false;
};

struct HitTestMetrics {
  uint32_t text_position = 0;
  uint32_t length = 0;
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;
  uint32_t bidi_level = 0;
  bool is_text = false;
  bool is_trimmed = false;
};

// The counted colour record that ranges of a layout carry to the renderer. A layout holds one reference for
// each range that carries it.
class TextEffect {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  virtual ~TextEffect() = default;
};

// The extent of an underline or strikethrough relative to the baseline it belongs to; offset and thickness
// point down.
struct TextDecoration {
  float width = 0;
  float thickness = 0;
  float offset = 0;
};

// Glyphs of one font shaped for a part of a line; only the text layer reads them.
class GlyphRun;

// What a layout draws through. The context is the caller's, handed through unchanged. A drawing call that
// answers false did not draw; the layout goes on with the rest.
class TextRenderer {
 public:
  virtual bool IsPixelSnappingDisabled(void* context) = 0;
  virtual TextMatrix GetCurrentTransform(void* context) = 0;
  virtual float GetPixelsPerDip(void* context) = 0;
  virtual bool DrawGlyphRun(void* context, float baseline_x, float baseline_y, const GlyphRun& run,
                            TextEffect* effect) = 0;
  virtual bool DrawUnderline(void* context, float baseline_x, float baseline_y, const TextDecoration& underline,
                             TextEffect* effect) = 0;
  virtual bool DrawStrikethrough(void* context, float baseline_x, float baseline_y,
                                 const TextDecoration& strikethrough, TextEffect* effect) = 0;

 protected:
  virtual ~TextRenderer() = default;
};

}  // namespace qel::platform
