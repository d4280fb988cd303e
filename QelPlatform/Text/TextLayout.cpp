/*
 * Lays out UTF-16 text with Pango and answers questions about it in UTF-16 positions: line,
 * cluster and overall metrics, hit tests in both directions, and drawing through a renderer's
 * callbacks. Setters only store a value and, where it affects shaping or placement, mark the
 * layout stale; the next metric, hit test or draw call runs Build, which shapes the text and fills
 * the tables of units, clusters and lines. Pango works in UTF-8 bytes and 1/1024 pixels, so
 * TextIndex translates positions and FromPango lengths on the way back. Unit positions are kept
 * relative to their line, and the line and paragraph offsets are added when a question is answered
 * or a line is drawn.
 */
#include "QelPlatform/Text/TextLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "QelPlatform/Internal/TextPango.h"
#include "QelPlatform/Text/TextFonts.h"
#include "QelPlatform/Internal/TextRuns.h"
#include "QelPlatform/Internal/PlatformLog.h"

namespace qel::platform {
namespace {

// Texts are UI texts: the tables below hold about 40 bytes per code unit.
constexpr uint32_t kMaxTextLength = 1u << 24;
// Pango counts in 1/1024 pixel in an int: wider boxes are laid out as unbounded.
constexpr float kMaxPangoWidth = 2000000.0f;
// Coordinates beyond this are nowhere near a bitmap.
constexpr float kMaxDrawCoordinate = 4194304.0f;
// A selected line end shows as a box of this share of the font size.
constexpr float kNewlineBoxShare = 1.0f / 3.0f;

// Converts Pango units to pixels: 1536 becomes 1.5.
float FromPango(int value) { return static_cast<float>(value) / PANGO_SCALE; }

// Writes one code point as one to four bytes, six payload bits in each continuation byte: U+00E9
// gives C3 A9, U+2026 gives E2 80 A6. Surrogates are not checked here, so callers must replace
// them first.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Names and locales for Pango; anything unpaired becomes U+FFFD.
std::string ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t u = text[i];
    if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      // Each half of a pair carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // U+1F600.
      AppendUtf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      // Zero is replaced as well, because the results are handed on as C strings, which would end
      // at it.
      AppendUtf8(out, (u == 0 || IsHighSurrogate(u) || IsLowSurrogate(u)) ? 0xFFFD : u);
    }
  }
  return out;
}

// Per code unit of the text, as laid out.
struct UnitInfo {
  // Relative to the line, so realigning a line changes Line::offset and none of its units.
  float x = 0;      // left edge within the line, before alignment
  float width = 0;  // 0 for the second unit of a pair and for newlines
  // Index into Impl::lines; newline units belong to the line they end.
  uint32_t line = 0;
  // Index into Impl::clusters once MakeClusters has run; between MeasureUnits and MakeClusters it
  // holds a 0/1 mark for a cursor position.
  uint32_t cluster = 0;
  // Bidi embedding level: odd means right to left.
  uint8_t level = 0;
  bool white = false;
  bool break_before = false;  // a line may break in front of this unit
};

// A stretch of units the caret cannot enter, such as a letter with its combining marks or a CR LF
// pair. Clusters follow each other in text order without gaps, hold at least one unit, and stay
// within one line's content or one line's newline.
struct Cluster {
  uint32_t start = 0;
  uint32_t length = 0;
};

// One laid out line, as unit ranges with start <= content_end <= end. A line ended by wrapping has
// no newline, so content_end equals end. The struct frees nothing itself: Impl::ReleaseSigns must
// run before a line holding a sign is dropped.
struct Line {
  PangoLayoutLine* pango = nullptr;  // owned by the Pango layout
  uint32_t start = 0;                // first unit
  uint32_t content_end = 0;          // first unit of the newline, or the end of the line
  uint32_t end = 0;                  // first unit of the next line
  uint32_t trailing_white = 0;       // units of white space before the newline
  float full_width = 0;              // content, trailing white space included
  float width = 0;                   // as shown: trailing white space left out, or trimmed with the sign
  float top = 0;
  float height = 0;
  float baseline = 0;
  float offset = 0;  // alignment in the box
  // Trimming: the units from cut on are hidden and the sign is drawn at sign_x.
  bool trimmed = false;
  uint32_t cut = 0;
  // Like UnitInfo::x, measured from the line's left edge before alignment.
  float sign_x = 0;
  PangoGlyphString* sign = nullptr;
  PangoFont* sign_font = nullptr;
};

// UTF-16 code units as UTF-8 for Pango, with the offsets both ways.
struct TextIndex {
  std::string utf8;
  std::vector<uint32_t> byte_of_unit;  // size + 1; the second unit of a pair maps to its character's start
  std::vector<uint32_t> unit_of_byte;  // bytes + 1; every byte of a character maps to its first unit

  // Builds both tables. For the units a, é and a surrogate pair the UTF-8 takes 1 + 2 + 4 bytes,
  // byte_of_unit is 0 1 3 3 7 and unit_of_byte is 0 1 1 2 2 2 2 4.
  explicit TextIndex(const std::u16string& text) {
    const size_t n = text.size();
    // A lower bound: a lone unit takes one to three bytes, a pair four.
    utf8.reserve(n);
    byte_of_unit.resize(n + 1);
    for (size_t i = 0; i < n; ++i) {
      const uint32_t at = static_cast<uint32_t>(utf8.size());
      byte_of_unit[i] = at;
      const char16_t u = text[i];
      if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(text[i + 1])) {
        AppendUtf8(utf8, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (text[i + 1] - 0xDC00));
        // Equal offsets in neighbouring units are how the rest of the code recognises a pair,
        // since any other unit takes at least one byte.
        byte_of_unit[++i] = at;
      } else {
        // A zero must not reach Pango, which cuts a text at the first NUL even when it is given a
        // length; the tables would then describe more text than was laid out.
        AppendUtf8(utf8, (u == 0 || IsHighSurrogate(u) || IsLowSurrogate(u)) ? 0xFFFD : u);
      }
    }
    byte_of_unit[n] = static_cast<uint32_t>(utf8.size());
    unit_of_byte.resize(utf8.size() + 1);
    // Runs over characters, stepping over both units of a pair, so that bytes of a pair map to its
    // first unit and never to its second.
    for (size_t i = 0; i < n;) {
      const size_t next = (i + 1 < n && byte_of_unit[i + 1] == byte_of_unit[i]) ? i + 2 : i + 1;
      for (uint32_t b = byte_of_unit[i]; b < byte_of_unit[next]; ++b) unit_of_byte[b] = static_cast<uint32_t>(i);
      i = next;
    }
    // The end of the text is a valid offset too: a line that ends with the text looks up this
    // entry.
    unit_of_byte[utf8.size()] = static_cast<uint32_t>(n);
  }
};

// The caller frees the result. The locale is not part of a font description; ApplyToPango passes
// it on as an attribute.
PangoFontDescription* MakeFontDescription(const TextFont& format) {
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, FontFamilyForPango(ToUtf8(format.family)).c_str());
  // An absolute size is in device units, not points, so the context's resolution does not scale
  // it: 16 pixels become 16384.
  pango_font_description_set_absolute_size(description, static_cast<double>(format.size) * PANGO_SCALE);
  // Formats allow weights from 1 to 999 while Pango's scale starts at 100, so a weight of 50 is
  // drawn as 100.
  pango_font_description_set_weight(description, static_cast<PangoWeight>(std::clamp(format.weight, 100, 1000)));
  // Cast without a table, so the format's style constants must number the styles as PangoStyle
  // does.
  pango_font_description_set_style(description, static_cast<PangoStyle>(format.style));
  // Formats count stretch from 1 to 9, Pango from 0 to 8: 5 becomes 4, PANGO_STRETCH_NORMAL.
  pango_font_description_set_stretch(description, static_cast<PangoStretch>(format.stretch - 1));
  return description;
}

// Start and end are byte offsets into the UTF-8 text, the end exclusive. The list takes over the
// attribute, so the caller must not destroy it.
void InsertAttribute(PangoAttrList* list, PangoAttribute* attribute, uint32_t start, uint32_t end) {
  attribute->start_index = start;
  attribute->end_index = end;
  pango_attr_list_insert(list, attribute);
}

}  // namespace

// The state behind a TextLayout: what was asked for (text, format, box, runs) and, below built,
// what Build derives from it. The derived part may be read only after Build, since after a change
// it still describes the previous layout.
struct TextLayout::Impl {
  std::u16string text;
  TextFormat format;
  float max_width = 0;
  float max_height = 0;
  TextRuns runs;
  // Made once in the constructor, as no setter changes the text.
  TextIndex index;
  // Owned; CreateTextLayout sets it right after construction, and the destructor gives up the
  // reference.
  PangoLayout* pango = nullptr;

  // Laid out at the first question after a change.
  bool built = false;
  std::vector<UnitInfo> units;
  std::vector<Cluster> clusters;
  std::vector<Line> lines;
  // Added to each line's top when answering or drawing, to place the block of lines vertically in
  // the box.
  float paragraph_offset = 0;
  float total_height = 0;

  Impl(const std::u16string& t, const TextFormat& f, float w, float h)
      : text(t), format(f), max_width(w), max_height(h), runs(f.GetFont()), index(t) {}
  ~Impl() {
    std::lock_guard<std::recursive_mutex> lock(PangoLock());
    ReleaseSigns();
    if (pango) g_object_unref(pango);
  }

  uint32_t Length() const { return static_cast<uint32_t>(text.size()); }

  // Clears the pointers after freeing, so the destructor or another Build can call it again
  // without a double free.
  void ReleaseSigns() {
    for (Line& line : lines) {
      if (line.sign) pango_glyph_string_free(line.sign);
      if (line.sign_font) g_object_unref(line.sign_font);
      line.sign = nullptr;
      line.sign_font = nullptr;
    }
  }

  // Only marks the layout. Several setters in a row therefore cost one layout, and the old lines
  // and signs stay allocated until Build replaces them.
  void Invalidate() { built = false; }

  // The order of the steps is fixed: lines must exist before units can be assigned to them,
  // MakeClusters consumes the marks that MeasureUnits leaves, and trimming inside PlaceLines walks
  // the finished clusters. The Line::pango pointers borrowed here hold until the Pango layout is
  // changed again, which happens only in ApplyToPango at the start of the next Build.
  void Build() {
    if (built) return;
    std::lock_guard<std::recursive_mutex> lock(PangoLock());
    built = true;
    // Must precede lines.clear(), which would lose the only pointers to the signs.
    ReleaseSigns();
    lines.clear();
    ApplyToPango();
    LayOutLines();
    MeasureUnits();
    MakeClusters();
    PlaceLines();
  }

  // Hands the current settings to Pango: the format's font as the base, each differing run as
  // attributes over its byte range, the tab stops, and last the width to break at.
  void ApplyToPango() {
    const TextFont& base = format.GetFont();
    PangoFontDescription* description = MakeFontDescription(base);
    pango_layout_set_font_description(pango, description);
    pango_font_description_free(description);

    PangoAttrList* list = pango_attr_list_new();
    const uint32_t n = Length();
    const auto& segments = runs.segments();
    for (size_t i = 0; i < segments.size() && segments[i].start < n; ++i) {
      const RunFormat& run = segments[i].format;
      const uint32_t start = index.byte_of_unit[segments[i].start];
      // A range may reach past the text, so the segment's end is cut to its length.
      const uint32_t end = index.byte_of_unit[std::min<uint64_t>(runs.EndOf(i), n)];
      // Happens when a segment boundary falls inside a surrogate pair. With the pair at units 2
      // and 3, the segment ending at 3 maps to an empty byte range, and the segment starting at 3
      // takes the whole character.
      if (start >= end) continue;
      // Set even for a run in the base font, because the base description carries no language.
      if (!run.locale.empty()) {
        InsertAttribute(list, pango_attr_language_new(pango_language_from_string(ToUtf8(run.locale).c_str())),
                        start, end);
      }
      // Compares the font part alone, so a run that differs only in effect or decoration adds no
      // font attribute.
      if (static_cast<const TextFont&>(run) == base) continue;
      PangoFontDescription* font = MakeFontDescription(run);
      InsertAttribute(list, pango_attr_font_desc_new(font), start, end);
      // The attribute holds its own copy of the description.
      pango_font_description_free(font);
    }
    pango_layout_set_attributes(pango, list);
    pango_attr_list_unref(list);

    PangoTabArray* tabs = pango_tab_array_new(1, FALSE);
    // Pango repeats the last interval beyond the array, so one stop at 64 pixels also gives stops
    // at 128, 192 and so on.
    pango_tab_array_set_tab(tabs, 0, PANGO_TAB_LEFT, static_cast<int>(format.GetIncrementalTabStop() * PANGO_SCALE));
    pango_layout_set_tabs(pango, tabs);
    pango_tab_array_free(tabs);

    // Pango shapes again whenever it has a width to break at, so a text that fits is laid out without one.
    pango_layout_set_width(pango, -1);
    pango_layout_set_wrap(pango, PANGO_WRAP_WORD_CHAR);
    // A wider or infinite box keeps the width of -1 set above. At the limit, 2000000 * 1024 =
    // 2048000000 still fits an int.
    if (format.GetWordWrapping() == WORD_WRAPPING_WRAP && max_width <= kMaxPangoWidth) {
      PangoRectangle natural;
      // Makes Pango lay the text out unbroken. Both checks below read that layout, so they have to
      // run before the width is set.
      pango_layout_get_extents(pango, nullptr, &natural);
      if (FromPango(natural.width) > max_width) {
        // Pango ends the process (an assertion in its line breaking) when it breaks at characters a cluster it
        // shaped as several items: a prepended mark (U+0600-U+0605, U+06DD, U+070F, U+0D4E, ...) before a
        // character of another script, font or size. Such a text breaks at words only; a word wider than the box
        // then runs past it.
        if (SplitsAClusterAcrossItems() || BreaksInsideACluster()) pango_layout_set_wrap(pango, PANGO_WRAP_WORD);
        // Drops the unbroken lines; Pango breaks the text again when LayOutLines asks for them.
        pango_layout_set_width(pango, static_cast<int>(max_width * PANGO_SCALE));
      }
    }
  }

  // Whether an item of the layout as it stands starts inside a cluster (not at a cursor position).
  bool SplitsAClusterAcrossItems() {
    // Notes for each character's first byte whether a cursor may stand there, then looks up the
    // byte where each item starts. For U+0600 (two bytes) before a Latin letter that Pango shapes
    // apart, the second item starts at byte 2, where no cursor may stand, and the answer is true.
    int attr_count = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(pango, &attr_count);
    const std::string& utf8 = index.utf8;
    // Bytes inside a character keep the default true, which is harmless as items start at
    // characters.
    std::vector<bool> cursor_at_byte(utf8.size() + 1, true);
    int c = 0;
    for (size_t byte = 0; byte < utf8.size() && c < attr_count; ++c) {
      cursor_at_byte[byte] = attrs[c].is_cursor_position;
      byte = static_cast<size_t>(g_utf8_next_char(utf8.data() + byte) - utf8.data());
    }
    for (GSList* line = pango_layout_get_lines_readonly(pango); line; line = line->next) {
      for (GSList* run = static_cast<PangoLayoutLine*>(line->data)->runs; run; run = run->next) {
        const int offset = static_cast<PangoGlyphItem*>(run->data)->item->offset;
        // Offset 0 is the start of the text and cannot split anything.
        if (offset > 0 && static_cast<size_t>(offset) < utf8.size() && !cursor_at_byte[static_cast<size_t>(offset)]) {
          return true;
        }
      }
    }
    return false;
  }

  // Whether the line-break rules allow a break where no cursor may stand: a combining mark after a space
  // ("SP CM" may break before the mark) is one cluster, and breaking it at characters ends the process
  // in Pango as a split cluster does.
  bool BreaksInsideACluster() {
    // There is one log attribute per character plus one for the end of the text. Both edges are
    // left out, as a break there divides no cluster.
    int attr_count = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(pango, &attr_count);
    for (int c = 1; c + 1 < attr_count; ++c) {
      if (attrs[c].is_line_break && !attrs[c].is_cursor_position) return true;
    }
    return false;
  }

  // Turns Pango's byte ranges into unit ranges. Pango's line length excludes the newline, so the
  // newline is found as the gap up to the next line's start: "ab\ncd" gives start 0, content_end
  // 2, end 3 and then 3, 5, 5.
  void LayOutLines() {
    const uint32_t bytes = static_cast<uint32_t>(index.utf8.size());
    for (GSList* item = pango_layout_get_lines_readonly(pango); item; item = item->next) {
      auto* pango_line = static_cast<PangoLayoutLine*>(item->data);
      Line line;
      line.pango = pango_line;
      const uint32_t start = std::min<uint32_t>(static_cast<uint32_t>(pango_line->start_index), bytes);
      const uint32_t end = std::min<uint32_t>(start + static_cast<uint32_t>(pango_line->length), bytes);
      line.start = index.unit_of_byte[start];
      line.content_end = index.unit_of_byte[end];
      lines.push_back(line);
    }
    // Guarantees at least one line, which EndMetrics, HitTestPoint and GetMetrics rely on. This
    // one has no Pango line, hence the null checks on Line::pango.
    if (lines.empty()) lines.push_back(Line{});
    for (size_t i = 0; i < lines.size(); ++i) {
      lines[i].end = i + 1 < lines.size() ? lines[i + 1].start : Length();
      lines[i].content_end = std::min(lines[i].content_end, lines[i].end);
    }
  }

  // Each unit's line, place and width from the shaped runs (in visual order, widths of a glyph cluster shared
  // among its characters), and its break and white-space flags.
  void MeasureUnits() {
    const uint32_t n = Length();
    // Resets each unit, so newlines and second units of pairs, which get no width below, keep 0.
    units.assign(n, UnitInfo{});
    int attr_count = 0;
    const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(pango, &attr_count);
    std::vector<int> widths;
    for (uint32_t l = 0; l < lines.size(); ++l) {
      Line& line = lines[l];
      float run_x = 0;
      for (GSList* item = line.pango ? line.pango->runs : nullptr; item; item = item->next) {
        auto* run = static_cast<PangoGlyphItem*>(item->data);
        const PangoItem* pango_item = run->item;
        const float run_width = FromPango(pango_glyph_string_get_width(run->glyphs));
        widths.assign(static_cast<size_t>(std::max(pango_item->num_chars, 0)), 0);
        // The widths come in text order even for a right-to-left run, one per character.
        pango_glyph_string_get_logical_widths(run->glyphs, index.utf8.data() + pango_item->offset, pango_item->length,
                                              pango_item->analysis.level, widths.data());
        const bool rtl = pango_item->analysis.level & 1;
        float before = 0;
        uint32_t byte = static_cast<uint32_t>(pango_item->offset);
        for (int c = 0; c < pango_item->num_chars && byte < index.utf8.size(); ++c) {
          const uint32_t u = index.unit_of_byte[byte];
          const float w = FromPango(widths[static_cast<size_t>(c)]);
          UnitInfo& info = units[u];
          // A right-to-left run is filled from its right edge. In a run at 100 that is 30 wide, a
          // first character of width 10 gets x = 100 + 30 - 0 - 10 = 120, and the next one lies to
          // its left.
          info.x = rtl ? run_x + run_width - before - w : run_x + before;
          info.width = w;
          info.level = pango_item->analysis.level;
          // The second unit of a pair takes the place and level of the first but no width, so sums
          // over units count the character once.
          if (u + 1 < n && index.byte_of_unit[u + 1] == byte) {
            units[u + 1].x = info.x;
            units[u + 1].level = info.level;
          }
          before += w;
          byte = static_cast<uint32_t>(g_utf8_next_char(index.utf8.data() + byte) - index.utf8.data());
        }
        // Runs are listed from left to right whatever their direction, so adding up their widths
        // gives each run's left edge.
        run_x += run_width;
      }
      line.full_width = run_x;
      for (uint32_t u = line.start; u < line.end; ++u) {
        units[u].line = l;
        // Newline units have no glyphs here; they stand with zero width at the right end of the
        // line.
        if (u >= line.content_end) units[u].x = run_x;
      }
    }
    // Log attributes count characters; walk them beside the units.
    uint32_t c = 0;
    // Advances c by one per character and u by one or two units. For a pair followed by "a",
    // attributes 0 and 1 go to units 0 and 2.
    for (uint32_t u = 0; u < n; ++c) {
      const bool pair = u + 1 < n && index.byte_of_unit[u + 1] == index.byte_of_unit[u];
      if (c < static_cast<uint32_t>(attr_count)) {
        units[u].white = attrs[c].is_white;
        units[u].break_before = attrs[c].is_line_break;
        units[u].cluster = attrs[c].is_cursor_position ? 1 : 0;  // a mark, turned into indices below
      }
      if (pair) {
        // break_before is left false for the second unit, so no break is reported inside a pair.
        units[u + 1].white = units[u].white;
        units[u + 1].line = units[u].line;
      }
      u += pair ? 2 : 1;
    }
  }

  // Starts a cluster at each cursor position and at each line's start and newline. The line edges
  // count even where no cursor may stand, because Extent and IsNewline need a cluster that lies
  // wholly on one line and wholly inside or outside its newline.
  void MakeClusters() {
    clusters.clear();
    const uint32_t n = Length();
    std::vector<bool> line_edge(n + 1, false);
    for (const Line& line : lines) {
      if (line.start < n) line_edge[line.start] = true;
      if (line.content_end < n) line_edge[line.content_end] = true;
    }
    for (uint32_t u = 0; u < n; ++u) {
      const bool second_of_pair = u > 0 && index.byte_of_unit[u] == index.byte_of_unit[u - 1];
      // Reads the mark that the last statement of this loop overwrites with the index, so the two
      // must stay in this order.
      const bool starts = u == 0 || (!second_of_pair && (units[u].cluster == 1 || line_edge[u]));
      if (starts) clusters.push_back(Cluster{u, 0});
      clusters.back().length++;
      units[u].cluster = static_cast<uint32_t>(clusters.size() - 1);
    }
  }

  // The cluster's left and right edges within its line, before alignment.
  void Extent(const Cluster& cluster, float* left, float* right) const {
    // Takes the smallest and largest edge rather than the first and last unit, since in
    // right-to-left text the first unit lies rightmost.
    float l = std::numeric_limits<float>::max(), r = std::numeric_limits<float>::lowest();
    for (uint32_t u = cluster.start; u < cluster.start + cluster.length; ++u) {
      l = std::min(l, units[u].x);
      r = std::max(r, units[u].x + units[u].width);
    }
    *left = l;
    *right = r;
  }

  // Checking the first unit is enough, as MakeClusters starts a new cluster at content_end.
  bool IsNewline(const Cluster& cluster) const {
    const Line& line = lines[units[cluster.start].line];
    return cluster.start >= line.content_end;
  }

  // Works in two passes: heights, visible widths and trimming first, then alignment, which needs
  // each line's final width.
  void PlaceLines() {
    const LineSpacing spacing = format.GetLineSpacing();
    float top = 0;
    for (Line& line : lines) {
      if (spacing.method == LINE_SPACING_METHOD_UNIFORM) {
        line.height = spacing.height;
        line.baseline = spacing.baseline;
      } else if (line.pango) {
        PangoRectangle logical;
        pango_layout_line_get_extents(line.pango, nullptr, &logical);
        line.height = FromPango(logical.height);
        // Pango measures the rectangle from the baseline with y pointing down, so its top is
        // negative: y = -15360 and height = 20480 give a baseline 15 pixels below the top of a 20
        // pixel line.
        line.baseline = FromPango(-logical.y);
      }
      line.top = top;
      top += line.height;
      float white = 0;
      // Walks back over white space at the end of the content. Widths 8 8 4 4 for "ab" and two
      // spaces give a full width of 24, a width of 16 and a trailing_white of 2.
      uint32_t u = line.content_end;
      while (u > line.start && units[u - 1].white) white += units[--u].width;
      line.trailing_white = line.content_end - u;
      // Guards against a slightly negative rest when rounded floats of a line of spaces are
      // subtracted.
      line.width = std::max(0.0f, line.full_width - white);
      // Needs the width just computed and replaces it when the line is cut.
      Trim(line);
    }
    total_height = top;

    // One infinite side turns off alignment in both directions, which keeps infinity out of the
    // offsets.
    const bool finite_box = std::isfinite(max_width) && std::isfinite(max_height);
    for (Line& line : lines) {
      // May be negative: an unwrapped line of 140 centred in a box of 100 gets the offset -20 and
      // sticks out on both sides.
      float space = finite_box ? max_width - line.width : 0;
      switch (format.GetTextAlignment()) {
        case TEXT_ALIGNMENT_TRAILING: line.offset = space; break;
        case TEXT_ALIGNMENT_CENTER: line.offset = space / 2; break;
        default: line.offset = 0; break;
      }
    }
    const float space = finite_box ? max_height - total_height : 0;
    switch (format.GetParagraphAlignment()) {
      case PARAGRAPH_ALIGNMENT_FAR: paragraph_offset = space; break;
      case PARAGRAPH_ALIGNMENT_CENTER: paragraph_offset = space / 2; break;
      default: paragraph_offset = 0; break;
    }
  }

  // A line wider than the box keeps what fits before the sign: whole clusters, or (word granularity) text up
  // to a place where the line may break.
  void Trim(Line& line) {
    bool sign_wanted = false;
    const TextTrimming trimming = format.GetTrimming(&sign_wanted);
    // The sign takes its font from a run, so a line without runs is left as it is.
    if (trimming.granularity == TRIMMING_GRANULARITY_NONE || !(line.width > max_width) || !line.pango ||
        !line.pango->runs) {
      return;
    }
    line.trimmed = true;
    float sign_width = 0;
    if (sign_wanted) MakeSign(line, &sign_width);
    const float limit = max_width - sign_width;
    // If not even the first piece fits, the cut stays here and the line shows the sign alone,
    // which may then be wider than the box.
    uint32_t cut = line.start;
    float shown = 0;  // right edge of what is kept, white space left out
    float right = 0;
    // With a box of 50, a sign of 10 and clusters 8 wide, the limit is 40: five clusters end
    // exactly at 40 and stay, the sixth would end at 48. The cut falls after the fifth, sign_x is
    // 40 and the line's width 50.
    for (uint32_t u = line.start; u < line.content_end;) {
      const Cluster& cluster = clusters[units[u].cluster];
      const uint32_t next = cluster.start + cluster.length;
      float l, r;
      Extent(cluster, &l, &r);
      // White space does not move the edge, so the sign stands directly after the last visible
      // cluster even when the cut lies behind a space.
      if (!units[u].white) right = std::max(right, r);
      if (right > limit) break;
      // The test against content_end also keeps units[next] from being read past the end of the
      // text.
      const bool boundary = trimming.granularity == TRIMMING_GRANULARITY_CHARACTER || next >= line.content_end ||
                            units[next].break_before;
      if (boundary) {
        cut = next;
        shown = right;
      }
      u = next;
    }
    line.cut = cut;
    line.sign_x = shown;
    line.width = shown + sign_width;
  }

  // The ellipsis in the font of the line's last run (three full stops where that font has none).
  void MakeSign(Line& line, float* width) {
    // Expects a line with at least one run, which Trim has checked; otherwise last would stay
    // null.
    const PangoGlyphItem* last = nullptr;
    for (GSList* item = line.pango->runs; item; item = item->next) last = static_cast<PangoGlyphItem*>(item->data);
    PangoAnalysis analysis = last->item->analysis;
    // An even level shapes the sign from left to right even when it follows a right-to-left run.
    analysis.level = 0;
    PangoGlyphString* glyphs = pango_glyph_string_new();
    pango_shape("\u2026", 3, &analysis, glyphs);
    bool missing = false;
    for (int g = 0; g < glyphs->num_glyphs; ++g) missing |= (glyphs->glyphs[g].glyph & PANGO_GLYPH_UNKNOWN_FLAG) != 0;
    // Shapes into the same glyph string, replacing the unknown glyph.
    if (missing) pango_shape("...", 3, &analysis, glyphs);
    line.sign = glyphs;
    // Takes a reference of its own for ReleaseSigns to give up, so the font does not depend on the
    // run it was found in.
    line.sign_font = PANGO_FONT(g_object_ref(analysis.font));
    *width = FromPango(pango_glyph_string_get_width(glyphs));
  }

  // Moves a cluster's line-relative edges into layout coordinates. Clusters hidden by trimming are
  // still answered, at the place they would have had, and are marked is_trimmed.
  HitTestMetrics ClusterMetricsAt(const Cluster& cluster) const {
    const UnitInfo& first = units[cluster.start];
    const Line& line = lines[first.line];
    HitTestMetrics metrics;
    metrics.text_position = cluster.start;
    metrics.length = cluster.length;
    float l, r;
    Extent(cluster, &l, &r);
    metrics.left = line.offset + l;
    metrics.width = r - l;
    metrics.top = paragraph_offset + line.top;
    metrics.height = line.height;
    metrics.bidi_level = first.level;
    metrics.is_text = !IsNewline(cluster);
    metrics.is_trimmed = line.trimmed && cluster.start >= line.cut;
    return metrics;
  }

  // Describes the position after the last unit, where the caret stands at the end of the text,
  // behind any trailing white space.
  HitTestMetrics EndMetrics() const {
    const Line& line = lines.back();
    HitTestMetrics metrics;
    metrics.text_position = Length();
    metrics.left = line.offset + line.full_width;  // the last line never ends in a newline
    metrics.top = paragraph_offset + line.top;
    metrics.height = line.height;
    return metrics;
  }

  // Effects and decorations are read while drawing only: changing them lays nothing out again (the text engine
  // moves its selection colour on every caret move).
  template <typename Field, typename T>
  bool SetRun(Field field, const T& value, TextRange range, bool shapes = true) {
    // The value is stored in either case; the layout goes stale only when Set reports true and the
    // field takes part in shaping. Refusing bad values is the caller's job, done before this call.
    if (runs.Set(field, value, range) && shapes) Invalidate();
    return true;
  }
};

TextLayout::TextLayout() = default;
// Defined here, where Impl is a complete type and its destructor can be called.
TextLayout::~TextLayout() = default;

// Checks the arguments and loads the text into Pango, but shapes nothing; that waits for the first
// question. Each refusal is logged and answered with null.
std::unique_ptr<TextLayout> CreateTextLayout(const std::u16string& text, const TextFormat& format, float max_width,
                                             float max_height) {
  // Written as a negated comparison so that NaN is refused along with negative sizes; infinity
  // passes and means unbounded.
  if (!(max_width >= 0) || !(max_height >= 0)) {
    LogPlatformError("[CreateTextLayout] refused the box %g x %g", static_cast<double>(max_width),
                     static_cast<double>(max_height));
    return nullptr;
  }
  if (text.size() > kMaxTextLength) {
    LogPlatformError("[CreateTextLayout] refused a text of %zu units (at most %u)", text.size(), kMaxTextLength);
    return nullptr;
  }
  PangoContext* context = GetPangoContext();
  if (!context) {
    LogPlatformError("[CreateTextLayout] no fonts");
    return nullptr;
  }
  std::lock_guard<std::recursive_mutex> lock(PangoLock());
  std::unique_ptr<TextLayout> layout(new TextLayout);
  layout->impl_ = std::make_unique<TextLayout::Impl>(text, format, max_width, max_height);
  TextLayout::Impl& impl = *layout->impl_;
  impl.pango = pango_layout_new(context);
  // Takes the paragraph direction from the context and not from the first strongly directed
  // character of the text.
  pango_layout_set_auto_dir(impl.pango, FALSE);
  // The length in bytes fits an int: at most three bytes for each of 16777216 units make 50331648.
  pango_layout_set_text(impl.pango, impl.index.utf8.data(), static_cast<int>(impl.index.utf8.size()));
  return layout;
}

const std::u16string& TextLayout::GetText() const { return impl_->text; }
// Shows what the layout's setters changed for the whole layout; fonts set on ranges are kept in
// the runs and do not appear here.
const TextFormat& TextLayout::GetFormat() const { return impl_->format; }

// Generates setters that let the layout's own format judge the value. A refused value leaves an
// up-to-date layout alone, while an accepted one marks it stale even if it equals the old value.
#define QEL_FORWARD_TO_FORMAT(Setter, Type)      \
  bool TextLayout::Setter(Type value) {          \
    if (!impl_->format.Setter(value)) return false; \
    impl_->Invalidate();                         \
    return true;                                 \
  }
QEL_FORWARD_TO_FORMAT(SetTextAlignment, int32_t)
QEL_FORWARD_TO_FORMAT(SetParagraphAlignment, int32_t)
QEL_FORWARD_TO_FORMAT(SetWordWrapping, int32_t)
QEL_FORWARD_TO_FORMAT(SetReadingDirection, int32_t)
QEL_FORWARD_TO_FORMAT(SetFlowDirection, int32_t)
QEL_FORWARD_TO_FORMAT(SetIncrementalTabStop, float)
QEL_FORWARD_TO_FORMAT(SetLineSpacing, const LineSpacing&)
#undef QEL_FORWARD_TO_FORMAT

bool TextLayout::SetTrimming(const TextTrimming& trimming, bool ellipsis_sign) {
  // Written out because the macro above handles setters with one argument only.
  if (!impl_->format.SetTrimming(trimming, ellipsis_sign)) return false;
  impl_->Invalidate();
  return true;
}

bool TextLayout::SetMaxWidth(float width) {
  // Refuses NaN as well as negative widths; infinity is accepted and turns wrapping off.
  if (!(width >= 0)) return false;
  if (width == impl_->max_width) return true;  // the box a view sets again on every resize lays nothing out
  impl_->max_width = width;
  impl_->Invalidate();
  return true;
}

// The height does not influence line breaks, but PlaceLines derives the paragraph offset from it,
// and a change between finite and infinite also switches horizontal alignment on or off.
bool TextLayout::SetMaxHeight(float height) {
  if (!(height >= 0)) return false;
  if (height == impl_->max_height) return true;  // the box a view sets again on every resize lays nothing out
  impl_->max_height = height;
  impl_->Invalidate();
  return true;
}

float TextLayout::GetMaxWidth() const { return impl_->max_width; }
float TextLayout::GetMaxHeight() const { return impl_->max_height; }

// Takes any name and answers true, unlike the numeric setters below, which check their value
// first.
bool TextLayout::SetFontFamilyName(const std::u16string& family, TextRange range) {
  return impl_->SetRun(&RunFormat::family, family, range);
}
bool TextLayout::SetLocaleName(const std::u16string& locale, TextRange range) {
  return impl_->SetRun(&RunFormat::locale, locale, range);
}
// The check comes first, so an invalid weight changes no run.
bool TextLayout::SetFontWeight(int32_t weight, TextRange range) {
  return IsFontWeightValid(weight) && impl_->SetRun(&RunFormat::weight, weight, range);
}
bool TextLayout::SetFontStyle(int32_t style, TextRange range) {
  return IsFontStyleValid(style) && impl_->SetRun(&RunFormat::style, style, range);
}
bool TextLayout::SetFontStretch(int32_t stretch, TextRange range) {
  return IsFontStretchValid(stretch) && impl_->SetRun(&RunFormat::stretch, stretch, range);
}
bool TextLayout::SetFontSize(float size, TextRange range) {
  return IsFontSizeValid(size) && impl_->SetRun(&RunFormat::size, size, range);
}
bool TextLayout::SetUnderline(bool underline, TextRange range) {
  // The last argument says the field does not affect shaping, so the lines stay as built and Draw
  // picks up the new value.
  return impl_->SetRun(&RunFormat::underline, underline, range, false);
}
bool TextLayout::SetStrikethrough(bool strikethrough, TextRange range) {
  return impl_->SetRun(&RunFormat::strikethrough, strikethrough, range, false);
}
bool TextLayout::SetDrawingEffect(TextEffect* effect, TextRange range) {
  return impl_->SetRun(&RunFormat::effect, EffectRef(effect), range, false);
}

// This and the getters below read the runs directly and do not call Build, so asking between two
// changes costs no layout.
std::u16string TextLayout::GetFontFamilyName(uint32_t position, TextRange* range) const {
  return impl_->runs.Get(&RunFormat::family, position, range);
}
std::u16string TextLayout::GetLocaleName(uint32_t position, TextRange* range) const {
  return impl_->runs.Get(&RunFormat::locale, position, range);
}
int32_t TextLayout::GetFontWeight(uint32_t position, TextRange* range) const {
  return impl_->runs.Get(&RunFormat::weight, position, range);
}
int32_t TextLayout::GetFontStyle(uint32_t position, TextRange* range) const {
  return impl_->runs.Get(&RunFormat::style, position, range);
}
int32_t TextLayout::GetFontStretch(uint32_t position, TextRange* range) const {
  return impl_->runs.Get(&RunFormat::stretch, position, range);
}
float TextLayout::GetFontSize(uint32_t position, TextRange* range) const {
  return impl_->runs.Get(&RunFormat::size, position, range);
}
bool TextLayout::GetUnderline(uint32_t position, TextRange* range) const {
  return impl_->runs.Get(&RunFormat::underline, position, range);
}
bool TextLayout::GetStrikethrough(uint32_t position, TextRange* range) const {
  return impl_->runs.Get(&RunFormat::strikethrough, position, range);
}
TextEffect* TextLayout::GetDrawingEffect(uint32_t position, TextRange* range) const {
  // Answers a bare pointer and does nothing to keep the effect alive for the caller.
  return impl_->runs.Get(&RunFormat::effect, position, range).get();
}

TextMetrics TextLayout::GetMetrics() const {
  Impl& impl = *impl_;
  impl.Build();
  TextMetrics metrics;
  // A starting value for the minimum; it never reaches the caller, as Build leaves at least one
  // line.
  metrics.left = std::numeric_limits<float>::max();
  for (const Line& line : impl.lines) {
    metrics.left = std::min(metrics.left, line.offset);
    metrics.width = std::max(metrics.width, line.width);
    // For a trimmed line the full width would include hidden text, so the shown width counts
    // instead.
    metrics.width_including_trailing_whitespace =
        std::max(metrics.width_including_trailing_whitespace, line.trimmed ? line.width : line.full_width);
  }
  metrics.top = impl.paragraph_offset;
  metrics.height = impl.total_height;
  metrics.layout_width = impl.max_width;
  metrics.layout_height = impl.max_height;
  metrics.line_count = static_cast<uint32_t>(impl.lines.size());
  return metrics;
}

// The lengths add up to the text's length, because each line ends where the next begins. For a
// line "ab", a space and CR LF they are length 5, newline 2 and trailing white space 1 + 2 = 3.
std::vector<LineMetrics> TextLayout::GetLineMetrics() const {
  Impl& impl = *impl_;
  impl.Build();
  std::vector<LineMetrics> result;
  result.reserve(impl.lines.size());
  for (const Line& line : impl.lines) {
    LineMetrics metrics;
    metrics.length = line.end - line.start;
    metrics.newline_length = line.end - line.content_end;
    metrics.trailing_whitespace_length = line.trailing_white + metrics.newline_length;
    metrics.height = line.height;
    metrics.baseline = line.baseline;
    metrics.is_trimmed = line.trimmed;
    result.push_back(metrics);
  }
  return result;
}

std::vector<ClusterMetrics> TextLayout::GetClusterMetrics() const {
  Impl& impl = *impl_;
  impl.Build();
  std::vector<ClusterMetrics> result;
  result.reserve(impl.clusters.size());
  const uint32_t n = impl.Length();
  for (const Cluster& cluster : impl.clusters) {
    ClusterMetrics metrics;
    const uint32_t next = cluster.start + cluster.length;
    const bool newline = impl.IsNewline(cluster);
    float l, r;
    impl.Extent(cluster, &l, &r);
    metrics.width = newline ? 0 : r - l;
    // The field has 16 bits; a longer cluster is reported as 65535 units.
    metrics.length = static_cast<uint16_t>(std::min<uint32_t>(cluster.length, 0xFFFF));
    // The tests before the last one also ensure that units[next] exists when it is read.
    metrics.can_wrap_line_after = newline || next >= n || impl.units[next].break_before;
    metrics.is_whitespace = impl.units[cluster.start].white;
    metrics.is_newline = newline;
    metrics.is_soft_hyphen = cluster.length == 1 && impl.text[cluster.start] == u'\u00AD';
    metrics.is_right_to_left = impl.units[cluster.start].level & 1;
    result.push_back(metrics);
  }
  return result;
}

// Answers the whole cluster that holds the position, so a position inside a cluster puts the caret
// at one of the cluster's edges. Positions at or past the end give the end of the last line.
HitTestMetrics TextLayout::HitTestTextPosition(uint32_t position, bool is_trailing_hit, float* x, float* y) const {
  Impl& impl = *impl_;
  impl.Build();
  HitTestMetrics metrics;
  float caret = 0;
  if (position >= impl.Length()) {
    metrics = impl.EndMetrics();
    caret = metrics.left;
  } else {
    metrics = impl.ClusterMetricsAt(impl.clusters[impl.units[position].cluster]);
    const bool rtl = metrics.bidi_level & 1;
    // The trailing edge is on the right for left-to-right text and on the left otherwise. For a
    // cluster at 20 that is 8 wide, a trailing hit gives 28 or, right to left, 20.
    caret = (is_trailing_hit != rtl) ? metrics.left + metrics.width : metrics.left;
  }
  if (x) *x = caret;
  if (y) *y = metrics.top;
  return metrics;
}

// Picks a line by y, then the cluster under x, else the nearest end of that line. A point outside
// the text still gets an answer, with is_inside false.
HitTestMetrics TextLayout::HitTestPoint(float x, float y, bool* is_trailing_hit, bool* is_inside) const {
  Impl& impl = *impl_;
  impl.Build();
  bool trailing = false;
  bool inside = false;
  // The line: the first one whose bottom lies below the point, else the last.
  const float ly = y - impl.paragraph_offset;
  size_t l = 0;
  while (l + 1 < impl.lines.size() && !(ly < impl.lines[l].top + impl.lines[l].height)) ++l;
  // Checked separately, because the search above also settles on the first or last line for points
  // above or below the text.
  const bool inside_y = ly >= 0 && ly < impl.total_height;
  const Line& line = impl.lines[l];
  const float lx = x - line.offset;

  // The visually first and last clusters of the line's content, and the one under the point.
  const Cluster* leftmost = nullptr;
  const Cluster* rightmost = nullptr;
  const Cluster* under = nullptr;
  float leftmost_x = 0, rightmost_x = 0;
  for (uint32_t u = line.start; u < line.content_end;) {
    const Cluster& cluster = impl.clusters[impl.units[u].cluster];
    float cl, cr;
    impl.Extent(cluster, &cl, &cr);
    if (!leftmost || cl < leftmost_x) leftmost = &cluster, leftmost_x = cl;
    if (!rightmost || cr >= rightmost_x) rightmost = &cluster, rightmost_x = cr;
    // The right edge is exclusive, so a point on a shared edge belongs to one cluster, and a
    // cluster without width is never hit.
    if (!under && lx >= cl && lx < cr) {
      under = &cluster;
      const bool rtl = impl.units[u].level & 1;
      // The half nearer the following text counts as trailing. In a cluster from 20 to 28, x = 25
      // is a trailing hit left to right and a leading hit right to left.
      trailing = (lx >= (cl + cr) / 2) != rtl;
    }
    u = cluster.start + cluster.length;
  }
  HitTestMetrics metrics;
  if (under) {
    metrics = impl.ClusterMetricsAt(*under);
    inside = inside_y;
  } else if (leftmost && lx < leftmost_x) {
    metrics = impl.ClusterMetricsAt(*leftmost);
    // Left of the line, the nearest edge is the leading one for left-to-right text and the
    // trailing one for right-to-left text.
    trailing = metrics.bidi_level & 1;
  } else if (line.content_end < line.end) {
    // Right of a line that ends in a newline, the hit is the newline's leading side, which keeps
    // the caret on this line; a trailing hit would stand for the start of the next one.
    metrics = impl.ClusterMetricsAt(impl.clusters[impl.units[line.content_end].cluster]);
  } else if (rightmost) {
    metrics = impl.ClusterMetricsAt(*rightmost);
    trailing = !(metrics.bidi_level & 1);
  } else {
    // A last line without content has no cluster to answer with.
    metrics = impl.EndMetrics();
  }
  if (is_trailing_hit) *is_trailing_hit = trailing;
  if (is_inside) *is_inside = inside;
  return metrics;
}

std::vector<HitTestMetrics> TextLayout::HitTestTextRange(uint32_t position, uint32_t length, float origin_x,
                                                         float origin_y) const {
  Impl& impl = *impl_;
  impl.Build();
  const uint32_t n = impl.Length();
  const uint32_t start = std::min(position, n);
  // Added in 64 bits: position 10 with length 4294967295 would wrap to 9 in 32 bits and look like
  // an empty range.
  const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{position} + length, n));
  std::vector<HitTestMetrics> boxes;
  auto add = [&](HitTestMetrics box) {
    box.left += origin_x;
    box.top += origin_y;
    boxes.push_back(box);
  };
  // An empty range answers one box without width at the caret. Returning here also keeps
  // units[start] below within bounds when start is the end of the text.
  if (start >= end) {
    float x = 0;
    HitTestMetrics box = HitTestTextPosition(start, false, &x, nullptr);
    box.text_position = start;
    box.length = 0;
    // The caret of a right-to-left cluster is at its right edge, so the box's own left would be
    // wrong.
    box.left = x;
    box.width = 0;
    add(box);
    return boxes;
  }
  // The part of one cluster that lies in the range, with edges relative to the line.
  struct Piece {
    float left, right;
    uint32_t first, count;
    uint8_t level;
  };
  std::vector<Piece> pieces;
  for (uint32_t l = impl.units[start].line; l < impl.lines.size() && impl.lines[l].start < end; ++l) {
    const Line& line = impl.lines[l];
    const float top = impl.paragraph_offset + line.top;
    pieces.clear();
    for (uint32_t u = std::max(start, line.start); u < std::min(end, line.content_end);) {
      const Cluster& cluster = impl.clusters[impl.units[u].cluster];
      float cl, cr;
      impl.Extent(cluster, &cl, &cr);
      // A range may begin or end inside a cluster: the piece then counts only the units in the
      // range but keeps the full width of the cluster.
      const uint32_t stop = std::min({cluster.start + cluster.length, end, line.content_end});
      pieces.push_back(Piece{cl, cr, u, stop - u, impl.units[u].level});
      u = stop;
    }
    // Text order and visual order differ in mixed text; sorting by the left edge puts pieces that
    // touch on screen next to each other.
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.left < b.left; });
    for (size_t i = 0; i < pieces.size();) {
      Piece merged = pieces[i];
      size_t j = i + 1;
      // Joins neighbours of one level, allowing 0.01 pixel for float rounding: pieces 0 to 8 and 8
      // to 16 become one box. A gap or a change of level starts another box, so a range over mixed
      // text can give several per line.
      while (j < pieces.size() && pieces[j].level == merged.level && pieces[j].left <= merged.right + 0.01f) {
        merged.right = std::max(merged.right, pieces[j].right);
        // In right-to-left text the leftmost piece comes last in the text, so the smallest
        // position has to be searched for.
        merged.first = std::min(merged.first, pieces[j].first);
        merged.count += pieces[j].count;
        ++j;
      }
      HitTestMetrics box;
      box.text_position = merged.first;
      box.length = merged.count;
      box.left = line.offset + merged.left;
      box.width = merged.right - merged.left;
      box.top = top;
      box.height = line.height;
      box.bidi_level = merged.level;
      box.is_text = true;
      box.is_trimmed = line.trimmed && merged.first >= line.cut;
      add(box);
      i = j;
    }
    // Adds a box for the newline once the range goes beyond the content. It covers the whole
    // newline, even when the range takes in only the first unit of a CR LF.
    if (end > line.content_end && start < line.end && line.content_end < line.end) {
      HitTestMetrics box;
      box.text_position = line.content_end;
      box.length = line.end - line.content_end;
      box.left = line.offset + line.full_width;
      // The newline has no width of its own; at a font size of 16 its box is about 5.3 pixels
      // wide.
      box.width = impl.runs.Get(&RunFormat::size, line.content_end, nullptr) * kNewlineBoxShare;
      box.top = top;
      box.height = line.height;
      box.is_text = false;
      add(box);
    }
  }
  return boxes;
}

// Sends each visible piece to the renderer and goes on after a failed callback; the answer is true
// only if all of them succeeded. The loops hold references into the lines and runs, so a renderer
// must not change this layout from a callback.
bool TextLayout::Draw(void* context, TextRenderer& renderer, float origin_x, float origin_y) const {
  Impl& impl = *impl_;
  impl.Build();
  const bool snap = !renderer.IsPixelSnappingDisabled(context);
  const TextMatrix transform = snap ? renderer.GetCurrentTransform(context) : TextMatrix{};
  // Baselines land on whole device pixels where the transform keeps the axes.
  const bool snappable = snap && transform.m12 == 0 && transform.m21 == 0 && transform.m22 != 0;
  bool ok = true;
  const auto& segments = impl.runs.segments();

  for (const Line& line : impl.lines) {
    float baseline_y = origin_y + impl.paragraph_offset + line.top + line.baseline;
    if (snappable) {
      // Rounds in device space and converts back: with m22 = 1.5 and dy = 0, a baseline at 13.2
      // maps to 19.8, is rounded to 20 and returns as 13.33.
      const float device = std::nearbyint(baseline_y * transform.m22 + transform.dy);
      baseline_y = (device - transform.dy) / transform.m22;
    }
    const float line_x = origin_x + line.offset;
    // The negated comparison also skips lines whose position is NaN or infinite. Skipping a line
    // does not count as a failure.
    if (!(std::fabs(baseline_y) < kMaxDrawCoordinate) || !(std::fabs(line_x) < kMaxDrawCoordinate)) continue;
    float run_x = 0;
    for (GSList* item = line.pango ? line.pango->runs : nullptr; item; item = item->next) {
      auto* run = static_cast<PangoGlyphItem*>(item->data);
      PangoGlyphString* glyphs = run->glyphs;
      const int offset = run->item->offset;
      // Glyphs go out in pieces of one effect and one decoration each; hidden glyphs of a trimmed line not at all.
      int first = 0;
      float piece_x = run_x;
      float x = run_x;
      size_t segment = 0;
      bool have_segment = false;
      const RunFormat* piece_format = nullptr;
      bool piece_hidden = false;
      // Sends the glyphs from first up to stop, which share piece_format, then starts the next
      // piece at stop. It must run before x takes in the glyph at stop, since x is then the right
      // edge of the piece.
      auto flush = [&](int stop) {
        if (stop > first && !piece_hidden && piece_format) {
          GlyphRun piece;
          piece.font = run->item->analysis.font;
          piece.glyphs.num_glyphs = stop - first;
          // Points into Pango's own arrays without copying, so the piece is only good for the
          // duration of the callback.
          piece.glyphs.glyphs = glyphs->glyphs + first;
          piece.glyphs.log_clusters = glyphs->log_clusters + first;
          piece.glyphs.space = 0;
          TextEffect* effect = piece_format->effect.get();
          ok &= renderer.DrawGlyphRun(context, line_x + piece_x, baseline_y, piece, effect);
          if (piece_format->underline || piece_format->strikethrough) {
            TextDecoration underline{x - piece_x, 0, 0}, strikethrough{x - piece_x, 0, 0};
            {
              // The block ends the lock before the renderer is called for the lines.
              std::lock_guard<std::recursive_mutex> lock(PangoLock());
              PangoFontMetrics* metrics = pango_font_get_metrics(piece.font, run->item->analysis.language);
              underline.thickness = FromPango(pango_font_metrics_get_underline_thickness(metrics));
              // Pango gives the distance above the baseline, while drawing counts downwards: a
              // position of -2048 becomes an offset of 2 pixels below.
              underline.offset = -FromPango(pango_font_metrics_get_underline_position(metrics));
              strikethrough.thickness = FromPango(pango_font_metrics_get_strikethrough_thickness(metrics));
              strikethrough.offset = -FromPango(pango_font_metrics_get_strikethrough_position(metrics));
              pango_font_metrics_unref(metrics);
            }
            if (piece_format->underline) {
              ok &= renderer.DrawUnderline(context, line_x + piece_x, baseline_y, underline, effect);
            }
            if (piece_format->strikethrough) {
              ok &= renderer.DrawStrikethrough(context, line_x + piece_x, baseline_y, strikethrough, effect);
            }
          }
        }
        first = stop;
        piece_x = x;
      };
      for (int g = 0; g < glyphs->num_glyphs; ++g) {
        // Log clusters are byte offsets within the item, so the item's own offset is added. Glyphs
        // of one glyph cluster share this value, so they map to the same unit and are never
        // divided between pieces.
        const uint32_t byte = std::min<uint32_t>(static_cast<uint32_t>(offset + glyphs->log_clusters[g]),
                                                 static_cast<uint32_t>(impl.index.utf8.size()));
        const uint32_t unit = impl.index.unit_of_byte[byte];
        // Looks the segment up again only when the unit leaves the current one. Both ends are
        // tested because units run backwards in right-to-left runs.
        if (!have_segment || unit < segments[segment].start || unit >= impl.runs.EndOf(segment)) {
          segment = impl.runs.Find(unit);
          have_segment = true;
        }
        const RunFormat& format = segments[segment].format;
        const bool hidden = line.trimmed && unit >= line.cut;
        // Fonts need no comparison, as a glyph run has a single font. A new segment that draws
        // alike continues the piece.
        const bool same = piece_format && hidden == piece_hidden && format.effect == piece_format->effect &&
                          format.underline == piece_format->underline &&
                          format.strikethrough == piece_format->strikethrough;
        if (!same) {
          // For the first glyph nothing is pending, since stop equals first, and nothing is sent.
          flush(g);
          piece_format = &format;
          piece_hidden = hidden;
        }
        x += FromPango(glyphs->glyphs[g].geometry.width);
      }
      // Sends the last piece, which no change of format has closed.
      flush(glyphs->num_glyphs);
      run_x += FromPango(pango_glyph_string_get_width(glyphs));
    }
    if (line.trimmed && line.sign) {
      GlyphRun sign;
      sign.font = line.sign_font;
      // Copies the struct but not its arrays, which still belong to the line.
      sign.glyphs = *line.sign;
      // The sign takes the effect of the last unit kept, or of the line's first unit when nothing
      // was kept.
      const uint32_t at = line.cut > line.start ? line.cut - 1 : line.start;
      ok &= renderer.DrawGlyphRun(context, line_x + line.sign_x, baseline_y, sign,
                                  impl.runs.Get(&RunFormat::effect, at, nullptr).get());
    }
  }
  return ok;
}

}  // namespace qel::platform
