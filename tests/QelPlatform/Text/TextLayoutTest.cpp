// Text layouts over Pango, headless: line placement, alignment, widths, wrapping and trimming, range
// formatting, hit tests over clusters, and hostile texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "QelPlatform/Text/TextLayout.h"
#include "support/TextPixels.h"

namespace qel::platform {
namespace {

using test::DrawToBitmap;
using test::FindInk;
using test::Ink;
using test::MakeTextFormat;

// Builds a layout and marks the test failed if none comes back. EXPECT is used because the fatal
// ASSERT macros work only in functions that return void. The default box is 400 by 200, so short
// texts fit on one line.
std::unique_ptr<TextLayout> Layout(const std::u16string& text, const TextFormat& format, float width = 400,
                                   float height = 200) {
  std::unique_ptr<TextLayout> layout = CreateTextLayout(text, format, width, height);
  EXPECT_NE(layout, nullptr);
  return layout;
}

// Cluster starts and the text's end, from the cluster metrics.
std::vector<uint32_t> ClusterBoundaries(const TextLayout& layout) {
  // The running sum of cluster lengths: clusters of 2, 1 and 2 units give 0, 2, 3, 5. There is one
  // entry more than there are clusters, and the last must equal the text's length.
  std::vector<uint32_t> boundaries{0};
  for (const ClusterMetrics& cluster : layout.GetClusterMetrics()) boundaries.push_back(boundaries.back() + cluster.length);
  return boundaries;
}

// The binary search needs ascending positions, which the running sums of ClusterBoundaries
// provide.
bool IsBoundary(const std::vector<uint32_t>& boundaries, uint32_t position) {
  return std::binary_search(boundaries.begin(), boundaries.end(), position);
}

struct Spacing {
  float size, height, baseline;
};

// Uniform spacing is checked twice, in the reported metrics and in the drawn pixels, so a layout
// that reports one baseline and draws on another fails.
TEST(TextLayout, LinesStackAtTheUniformLineHeight) {
  // One baseline is fractional and one whole, so the rounding to a pixel row is tested as well as
  // the plain case.
  for (const Spacing& s : {Spacing{16, 22, 17.02389f}, Spacing{20, 27, 21}}) {
    SCOPED_TRACE(s.size);
    auto layout = Layout(u"one\r\nnow\r\nrun", MakeTextFormat(s.size, s.height, s.baseline));
    const std::vector<LineMetrics> lines = layout->GetLineMetrics();
    ASSERT_EQ(lines.size(), 3u);
    // A line's length counts its newline: "one" and CR LF make 5 units, 2 of them the newline. The
    // last line has no newline and reports 0.
    EXPECT_EQ(lines[0].length, 5u);
    EXPECT_EQ(lines[0].newline_length, 2u);
    EXPECT_EQ(lines[2].newline_length, 0u);
    EXPECT_FLOAT_EQ(layout->GetMetrics().height, 3 * s.height);
    auto bitmap = DrawToBitmap(*layout, 200, 100);
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(lines[i].height, s.height);
      EXPECT_FLOAT_EQ(lines[i].baseline, s.baseline);
      float x = -1, y = -1;
      // Every line but the last is 5 units long, so i * 5 is the start of line i. The -1 set
      // beforehand makes an output left unwritten fail.
      layout->HitTestTextPosition(i * 5, false, &x, &y);
      EXPECT_FLOAT_EQ(y, i * s.height);
      EXPECT_FLOAT_EQ(x, 0);
      // These letters stand on the baseline, which lands on a whole pixel.
      const int top = static_cast<int>(i * s.height);
      // One past the lowest row of this line with alpha above 64, which skips faint antialiasing.
      // It stays -1 if the line drew nothing, and then the comparison below fails.
      int ink_bottom = -1;
      const uint8_t* pixels = bitmap->GetPixels();
      for (int yy = top; yy < top + static_cast<int>(s.height); ++yy) {
        for (int xx = 0; xx < 200; ++xx) {
          if (pixels[yy * bitmap->GetStride() + xx * 4 + 3] > 64) ink_bottom = yy + 1;
        }
      }
      // The second 16 px line should end near row 39: 22 + 17.02 rounds to 39. One pixel is
      // allowed for antialiasing.
      EXPECT_NEAR(ink_bottom, std::nearbyint(i * s.height + s.baseline), 1) << "line " << i;
    }
  }
}

TEST(TextLayout, ParagraphAlignmentMovesTheLinesInTheBox) {
  struct Case {
    int32_t alignment;
    float top;
  };
  const TextFormat format = MakeTextFormat(16, 22, 17.02389f);
  // The near-aligned text is the reference. Comparing ink tops against it cancels the gap between
  // the line's top and the top of its letters.
  auto near = Layout(u"Ramp", format, 200, 100);
  const Ink near_ink = FindInk(*DrawToBitmap(*near, 200, 100));
  for (const Case& c : {Case{PARAGRAPH_ALIGNMENT_NEAR, 0}, Case{PARAGRAPH_ALIGNMENT_CENTER, 39},
                        Case{PARAGRAPH_ALIGNMENT_FAR, 78}}) {
    auto layout = Layout(u"Ramp", format, 200, 100);
    ASSERT_TRUE(layout->SetParagraphAlignment(c.alignment));
    EXPECT_FLOAT_EQ(layout->GetMetrics().top, c.top) << c.alignment;
    const Ink ink = FindInk(*DrawToBitmap(*layout, 200, 100));
    EXPECT_NEAR(ink.top - near_ink.top, c.top, 1) << c.alignment;
  }
  // A text taller than its box starts above it.
  auto tall = Layout(u"1\n2\n3\n4\n5\n6", format, 200, 100);
  tall->SetParagraphAlignment(PARAGRAPH_ALIGNMENT_CENTER);
  // Six lines take 132, so the top is (100 - 132) / 2 = -16. The negative offset must not be
  // clamped to 0, or the text would no longer be centred.
  EXPECT_FLOAT_EQ(tall->GetMetrics().top, (100 - 6 * 22) / 2.0f);
}

TEST(TextLayout, TextAlignmentPlacesTheInk) {
  const TextFormat format = MakeTextFormat(16, 22, 17.02389f);
  auto centred = Layout(u"HOH", format, 200, 30);
  ASSERT_TRUE(centred->SetTextAlignment(TEXT_ALIGNMENT_CENTER));
  // "HOH" reads the same both ways, so the middle of its ink should match the middle of the 200
  // wide box.
  EXPECT_NEAR(FindInk(*DrawToBitmap(*centred, 200, 30)).center_x(), 100, 1);
  auto trailing = Layout(u"HOH", format, 200, 30);
  ASSERT_TRUE(trailing->SetTextAlignment(TEXT_ALIGNMENT_TRAILING));
  const TextMetrics metrics = trailing->GetMetrics();
  EXPECT_FLOAT_EQ(metrics.left + metrics.width, 200);
  const Ink ink = FindInk(*DrawToBitmap(*trailing, 200, 30));
  EXPECT_LE(ink.right, 200);
  // The layout box ends exactly at 200, but the ink may stop a little earlier because a glyph's
  // advance includes blank space beside its strokes.
  EXPECT_GE(ink.right, 196);
}

TEST(TextLayout, WidthLeavesOutTrailingWhiteSpace) {
  const TextFormat format = MakeTextFormat(16, 22, 17.02389f);
  const TextMetrics bare = Layout(u"abc", format)->GetMetrics();
  const TextMetrics spaced = Layout(u"abc   ", format)->GetMetrics();
  EXPECT_GT(bare.width, 0);
  EXPECT_FLOAT_EQ(spaced.width, bare.width);
  // The three spaces are left out of width but must still be measured in the second value, here as
  // more than 10 px together.
  EXPECT_GT(spaced.width_including_trailing_whitespace, bare.width + 10);

  // An empty text still has one line of full height, so a caret or a box around it has a size to
  // use.
  const TextMetrics empty = Layout(u"", format)->GetMetrics();
  EXPECT_EQ(empty.width, 0);
  EXPECT_EQ(empty.line_count, 1u);
  EXPECT_FLOAT_EQ(empty.height, 22);
  // Without a uniform line height the line takes its height from the font, which comes out larger
  // than the 16 px font size.
  const TextMetrics natural = Layout(u"", MakeTextFormat(16))->GetMetrics();
  EXPECT_EQ(natural.line_count, 1u);
  EXPECT_GT(natural.height, 16);
}

TEST(TextLayout, WrapsAtTheBoxWidthWhenWrappingIsOn) {
  const std::u16string text = u"the quick brown fox jumps over the lazy dog";
  auto wrapped = Layout(text, MakeTextFormat(16, 22, 17.02389f), 120, 200);
  const TextMetrics metrics = wrapped->GetMetrics();
  EXPECT_GE(metrics.line_count, 3u);
  EXPECT_LE(metrics.width, 120);
  EXPECT_FLOAT_EQ(metrics.height, metrics.line_count * 22.0f);
  // Lines break after the spaces, which stay on the line they end.
  uint32_t start = 0;
  // start is the sum of the line lengths so far, so text[start - 1] is the last unit of the line
  // just added. The last line is skipped because it ends with the text, not at a break.
  for (const LineMetrics& line : wrapped->GetLineMetrics()) {
    start += line.length;
    if (start < text.size()) {
      EXPECT_EQ(text[start - 1], u' ');
    }
  }
  // The change is made on a layout already measured, so metrics kept from the wrapped state would
  // fail the next checks.
  ASSERT_TRUE(wrapped->SetWordWrapping(WORD_WRAPPING_NO_WRAP));
  EXPECT_EQ(wrapped->GetMetrics().line_count, 1u);
  EXPECT_GT(wrapped->GetMetrics().width, 120);
}

TEST(TextLayout, TrimmingEndsInAnEllipsisInsideTheBox) {
  const std::u16string text = u"alpha beta gamma delta";
  const TextFormat format = MakeTextFormat(16, 22, 17.02389f);
  // Indexed by granularity - 1: the cut for characters goes to slot 0 and the one for words to
  // slot 1. They are compared after the loop.
  uint32_t cuts[2] = {};
  for (int32_t granularity : {TRIMMING_GRANULARITY_CHARACTER, TRIMMING_GRANULARITY_WORD}) {
    SCOPED_TRACE(granularity);
    auto layout = Layout(text, format, 100, 22);
    ASSERT_TRUE(layout->SetWordWrapping(WORD_WRAPPING_NO_WRAP));
    ASSERT_TRUE(layout->SetTrimming({granularity, 0, 0}, true));
    EXPECT_LE(layout->GetMetrics().width, 100);
    EXPECT_TRUE(layout->GetLineMetrics()[0].is_trimmed);
    // The first text position whose hit test reports trimmed text, and so the number of units kept
    // in front of the sign.
    uint32_t cut = 0;
    while (cut < text.size() && !layout->HitTestTextPosition(cut, false, nullptr, nullptr).is_trimmed) ++cut;
    // Both bounds matter: a cut of 0 would make text[cut - 1] below read outside the text, and a
    // cut at the end would mean that nothing was trimmed.
    ASSERT_GT(cut, 0u);
    ASSERT_LT(cut, text.size());
    cuts[granularity - 1] = cut;
    // What shows is the kept text followed by the sign, as if that were the text.
    std::u16string shown = text.substr(0, cut);
    while (!shown.empty() && shown.back() == u' ') shown.pop_back();
    // The spaces before the cut are dropped first, since the sign follows the last visible letter
    // directly.
    auto expected = Layout(shown + u"\u2026", format, 100, 22);
    // Both bitmaps are 120 wide for a 100 wide box, so ink that runs over the edge is caught.
    // Having the same size, they can be compared byte by byte.
    auto drawn = DrawToBitmap(*layout, 120, 22);
    auto wanted = DrawToBitmap(*expected, 120, 22);
    EXPECT_EQ(std::memcmp(drawn->GetPixels(), wanted->GetPixels(), drawn->GetStride() * 22), 0) << "shown "
                                                                                              << shown.size();
    EXPECT_LE(FindInk(*drawn).right, 100);
  }
  EXPECT_EQ(text[cuts[1] - 1], u' ');  // a word is kept whole or not at all
  // Trimming at characters can keep part of the word that trimming at words drops, so it cuts
  // later in this text.
  EXPECT_GT(cuts[0], cuts[1]);

  // Trimming without a sign only cuts; a line that fits is left alone.
  auto unsigned_cut = Layout(text, format, 100, 22);
  unsigned_cut->SetWordWrapping(WORD_WRAPPING_NO_WRAP);
  unsigned_cut->SetTrimming({TRIMMING_GRANULARITY_CHARACTER, 0, 0}, false);
  EXPECT_LE(unsigned_cut->GetMetrics().width, 100);
  auto fits = Layout(u"alpha", format, 100, 22);
  fits->SetTrimming({TRIMMING_GRANULARITY_CHARACTER, 0, 0}, true);
  EXPECT_FALSE(fits->GetLineMetrics()[0].is_trimmed);
}

TEST(TextLayout, RangeFormattingReadsBackAndDraws) {
  const std::u16string text = u"plain BOLD plain";
  const TextFormat format = MakeTextFormat(16, 22, 17.02389f);
  auto layout = Layout(text, format);
  // Measured before the weight changes, so the bold width below has something to be compared with.
  const float normal_width = layout->HitTestTextRange(6, 4, 0, 0)[0].width;
  // The test owns the first reference and gives it up once the layout has taken its own. The
  // pointer stays valid for the comparisons below as long as the layout lives.
  auto* red = new test::ColorEffect(0xFFFF0000u);
  ASSERT_TRUE(layout->SetFontWeight(FONT_WEIGHT_BOLD, {6, 4}));
  ASSERT_TRUE(layout->SetDrawingEffect(red, {6, 4}));
  red->Release();  // the layout holds its own reference
  // Units 6 to 9 now differ in underline from 8 on, yet weight and effect must still report the
  // whole range {6, 4}. A range describes one property, not the pieces the text is split into.
  ASSERT_TRUE(layout->SetUnderline(true, {8, 2}));  // cuts the runs of the other values apart

  struct Case {
    uint32_t position;
    int32_t weight;
    TextRange range;
  };
  // The last two cases ask at the end of the bold range and far past the 16 units of text. Both
  // get the open run from 10 that reaches 0xFFFFFFFF, so a position outside the text still has an
  // answer.
  for (const Case& c : {Case{0, 400, {0, 6}}, Case{6, 700, {6, 4}}, Case{9, 700, {6, 4}},
                        Case{10, 400, {10, 0xFFFFFFFFu - 10}}, Case{5000, 400, {10, 0xFFFFFFFFu - 10}}}) {
    TextRange weight_range, effect_range;
    EXPECT_EQ(layout->GetFontWeight(c.position, &weight_range), c.weight) << c.position;
    EXPECT_EQ(weight_range.start, c.range.start) << c.position;
    EXPECT_EQ(weight_range.length, c.range.length) << c.position;
    TextEffect* effect = layout->GetDrawingEffect(c.position, &effect_range);
    // The effect was set on the same range as the weight, so weight 700 also tells where the
    // effect is expected.
    EXPECT_EQ(effect, c.weight == 700 ? red : nullptr) << c.position;
    EXPECT_EQ(effect_range.start, c.range.start) << c.position;
  }
  EXPECT_EQ(layout->GetFontFamilyName(8), u"Segoe UI");
  EXPECT_FLOAT_EQ(layout->GetFontSize(8), 16);

  const HitTestMetrics bold = layout->HitTestTextRange(6, 4, 0, 0)[0];
  EXPECT_GT(bold.width, normal_width + 2);
  auto bitmap = DrawToBitmap(*layout, 300, 22);
  const uint8_t* pixels = bitmap->GetPixels();
  int red_pixels = 0, white_pixels = 0;
  for (int y = 0; y < 22; ++y) {
    for (int x = 0; x < 300; ++x) {
      const uint8_t* p = pixels + y * bitmap->GetStride() + x * 4;  // B, G, R, A premultiplied
      // Faint edge pixels are skipped. In premultiplied form a red pixel of alpha 200 is 0, 0,
      // 200, 200 and a white one has 200 in all four bytes, so comparing with alpha recognises a
      // colour at any coverage.
      if (p[3] < 128) continue;
      if (p[1] == 0 && p[0] == 0 && p[2] == p[3]) {
        ++red_pixels;
        // Antialiased edges may spill over the reported box, so a pixel of slack is left on either
        // side.
        EXPECT_GE(x, std::floor(bold.left) - 1);
        EXPECT_LE(x, std::ceil(bold.left + bold.width) + 1);
      } else if (p[0] == p[3] && p[1] == p[3] && p[2] == p[3]) {
        ++white_pixels;
        EXPECT_TRUE(x < bold.left + 1 || x > bold.left + bold.width - 1) << x;
      } else {
        ADD_FAILURE() << "mixed ink at " << x << "," << y;
      }
    }
  }
  // Without a minimum of both colours the loop would also pass on an empty bitmap.
  EXPECT_GT(red_pixels, 20);
  EXPECT_GT(white_pixels, 20);
}

TEST(TextLayout, DecorationsAreDrawnUnderAndThroughTheText) {
  const TextFormat format = MakeTextFormat(16, 22, 17.02389f);
  auto plain = Layout(u"ace", format);
  const Ink plain_ink = FindInk(*DrawToBitmap(*plain, 100, 22), 64);
  auto underlined = Layout(u"ace", format);
  underlined->SetUnderline(true, {0, 3});
  // The letters a, c and e have no descenders, so an underline must reach lower than their own
  // ink.
  EXPECT_GT(FindInk(*DrawToBitmap(*underlined, 100, 22), 64).bottom, plain_ink.bottom);
  EXPECT_TRUE(underlined->GetUnderline(1));
  // A strikethrough across the x-height joins the letters: every column between first and last ink is inked.
  auto struck = Layout(u"ace", format);
  struck->SetStrikethrough(true, {0, 3});
  auto bitmap = DrawToBitmap(*struck, 100, 22);
  const Ink ink = FindInk(*bitmap, 64);
  const uint8_t* pixels = bitmap->GetPixels();
  // The outermost columns are left out because antialiasing can make them faint. In between, the
  // gaps between letters are inked only if the line runs through them.
  for (int x = ink.left + 1; x < ink.right - 1; ++x) {
    bool inked = false;
    for (int y = ink.top; y < ink.bottom; ++y) inked |= pixels[y * bitmap->GetStride() + x * 4 + 3] > 64;
    EXPECT_TRUE(inked) << x;
  }
}

TEST(TextLayout, ClusterBoundariesMapToPointsAndBack) {
  // A combining mark, a surrogate pair, CR LF, right-to-left letters and lines wrapped by the box.
  const std::u16string text = u"e\u0301x\U0001F600y\r\nsome words \u05E9\u05DC\u05D5\u05DD that wrap around";
  auto layout = Layout(text, MakeTextFormat(16, 22, 17.02389f), 110, 200);
  // The CR LF ends the first line, so the words after it must wrap onto at least three more in the
  // 110 wide box.
  ASSERT_GE(layout->GetMetrics().line_count, 4u);
  // The clusters in order: 0 is e with its accent, 1 is x, 2 the surrogate pair, 3 is y and 4 is
  // CR LF. The two-unit ones must not be split.
  const std::vector<ClusterMetrics> clusters = layout->GetClusterMetrics();
  ASSERT_GE(clusters.size(), 5u);
  EXPECT_EQ(clusters[0].length, 2);  // e + combining acute
  EXPECT_EQ(clusters[1].length, 1);
  EXPECT_EQ(clusters[2].length, 2);  // the pair
  EXPECT_EQ(clusters[4].length, 2);  // CR LF
  EXPECT_TRUE(clusters[4].is_newline);
  EXPECT_EQ(clusters[4].width, 0);
  EXPECT_TRUE(clusters[4].can_wrap_line_after);

  const std::vector<uint32_t> boundaries = ClusterBoundaries(*layout);
  ASSERT_EQ(boundaries.back(), text.size());
  // A round trip: each boundary is turned into a point, and hitting that point must lead back to
  // the same boundary. The end of the text is included.
  for (uint32_t p : boundaries) {
    SCOPED_TRACE(p);
    float x = 0, y = 0;
    const HitTestMetrics at = layout->HitTestTextPosition(p, false, &x, &y);
    EXPECT_EQ(at.text_position, p);
    // An odd bidi level means right to left. The leading edge is then on the right, so the probe
    // below steps left from x instead of right.
    const bool rtl = at.bidi_level & 1;
    // Just inside the cluster's leading edge (for the end: past the last line's end).
    const float inside = p == text.size() ? 5 : std::min(0.5f, at.width / 4);
    bool trailing = false, is_inside = false;
    const HitTestMetrics hit = layout->HitTestPoint(rtl ? x - inside : x + inside, y + at.height / 2, &trailing,
                                                    &is_inside);
    // A trailing hit means the far edge of the cluster, so its length is added. That is how a
    // point past the last line's end answers text.size().
    const uint32_t answered = hit.text_position + (trailing ? hit.length : 0);
    if (at.width > 0 || p == text.size()) {
      EXPECT_EQ(answered, p);
    } else {  // nothing to hit inside: either edge (a wrapped line's last space, a newline)
      EXPECT_TRUE(answered == p || answered == p + at.length) << answered;
    }
    EXPECT_TRUE(IsBoundary(boundaries, hit.text_position));
  }
}

TEST(TextLayout, RangesGiveBoxesPerLineAndANotTextBoxForASelectedLineEnd) {
  const std::u16string text = u"abc\r\ndef";
  auto layout = Layout(text, MakeTextFormat(16, 22, 17.02389f));
  // Units 1 to 6 are "bc", CR LF and "de", which gives three boxes. The origin 10, 100 is added to
  // each, so the second line's top is 100 + 22 = 122.
  const std::vector<HitTestMetrics> boxes = layout->HitTestTextRange(1, 6, 10, 100);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_TRUE(boxes[0].is_text);
  EXPECT_EQ(boxes[0].text_position, 1u);
  EXPECT_EQ(boxes[0].length, 2u);
  // The selected newline gets a box of its own, marked as not text. It has a width so that the
  // selected line end can be seen, and it starts where the text box ends.
  EXPECT_FALSE(boxes[1].is_text);
  EXPECT_EQ(boxes[1].text_position, 3u);
  EXPECT_EQ(boxes[1].length, 2u);
  EXPECT_GT(boxes[1].width, 0);
  EXPECT_FLOAT_EQ(boxes[1].left, boxes[0].left + boxes[0].width);
  EXPECT_FLOAT_EQ(boxes[1].top, 100);
  EXPECT_EQ(boxes[2].text_position, 5u);
  EXPECT_EQ(boxes[2].length, 2u);
  EXPECT_FLOAT_EQ(boxes[2].top, 122);
  EXPECT_FLOAT_EQ(boxes[2].left, 10);
  // The end of a line without its newline has no such box; an empty range gives one empty box.
  EXPECT_EQ(layout->HitTestTextRange(0, 3, 0, 0).size(), 1u);
  // Position 6 is the e on the second line, so even a box without width has to report that line's
  // top.
  const std::vector<HitTestMetrics> empty = layout->HitTestTextRange(6, 0, 0, 0);
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].width, 0);
  EXPECT_FLOAT_EQ(empty[0].top, 22);
}

TEST(TextLayout, TabsStopAtTheIncrementalTabStop) {
  auto layout = Layout(u"a\tb", MakeTextFormat(16, 22, 17.02389f));
  float x = 0;
  layout->HitTestTextPosition(2, false, &x, nullptr);
  // The a is narrower than the stop, so the letter after the tab starts exactly at the first one:
  // 64 by default for this format, then 100 once it is set.
  EXPECT_NEAR(x, 64, 0.01);
  ASSERT_TRUE(layout->SetIncrementalTabStop(100));
  layout->HitTestTextPosition(2, false, &x, nullptr);
  EXPECT_NEAR(x, 100, 0.01);
  // A stop distance of zero would never move past the tab, so it is refused.
  EXPECT_FALSE(layout->SetIncrementalTabStop(0));
}

TEST(TextLayout, OutOfRangeValuesAreRefused) {
  struct FormatCase {
    int32_t weight, style, stretch;
    float size;
  };
  // Each case spoils one field of an otherwise valid set: weight 400, style 0, stretch 5, size 16.
  // NaN needs its own case because it compares false with both limits, so a test for too small or
  // too large lets it through.
  for (const FormatCase& c : {FormatCase{400, 0, 5, 0}, FormatCase{400, 0, 5, -3},
                              FormatCase{400, 0, 5, std::numeric_limits<float>::quiet_NaN()},
                              FormatCase{400, 0, 5, 1e9f}, FormatCase{0, 0, 5, 16}, FormatCase{1000, 0, 5, 16},
                              FormatCase{400, 3, 5, 16}, FormatCase{400, 0, 0, 16}, FormatCase{400, 0, 10, 16}}) {
    EXPECT_FALSE(CreateTextFormat(u"Segoe UI", c.weight, c.style, c.stretch, c.size, u"en-us"))
        << c.weight << " " << c.style << " " << c.stretch << " " << c.size;
  }
  const TextFormat format = MakeTextFormat(16);
  EXPECT_EQ(CreateTextLayout(u"a", format, -1, 10), nullptr);
  EXPECT_EQ(CreateTextLayout(u"a", format, 10, std::numeric_limits<float>::quiet_NaN()), nullptr);
  auto layout = Layout(u"abc", format);
  EXPECT_FALSE(layout->SetFontSize(0, {0, 3}));
  EXPECT_FALSE(layout->SetFontSize(1e6f, {0, 3}));
  EXPECT_FALSE(layout->SetFontWeight(1000, {0, 3}));
  EXPECT_FALSE(layout->SetTextAlignment(4));
  EXPECT_FALSE(layout->SetReadingDirection(READING_DIRECTION_RIGHT_TO_LEFT));
  EXPECT_FALSE(layout->SetLineSpacing({LINE_SPACING_METHOD_UNIFORM, -1, 0}));
  EXPECT_FALSE(layout->SetMaxWidth(std::numeric_limits<float>::quiet_NaN()));
  // A refused setter must leave the old value in place: the size is still the 16 of the format.
  EXPECT_FLOAT_EQ(layout->GetFontSize(0), 16);
}

// Whatever the text, every position answered is a cluster boundary in [0, length], and drawing succeeds.
void ExpectAnswersInsideTheText(TextLayout& layout) {
  const uint32_t n = static_cast<uint32_t>(layout.GetText().size());
  const std::vector<uint32_t> boundaries = ClusterBoundaries(layout);
  // A fatal failure leaves this helper only, and the calling test goes on with its next step.
  ASSERT_EQ(boundaries.back(), n);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Far beyond what a 32-bit integer holds. Converting such a float, or NaN, to an integer is
  // undefined in C++, so the layout has to deal with these before any conversion.
  const float far = 1e30f;
  for (float x : {-far, -5.0f, 0.0f, 3.0f, 40.0f, 150.0f, far, nan}) {
    for (float y : {-far, -5.0f, 0.0f, 10.0f, 30.0f, 70.0f, far, nan}) {
      bool trailing = false;
      const HitTestMetrics hit = layout.HitTestPoint(x, y, &trailing, nullptr);
      EXPECT_TRUE(IsBoundary(boundaries, hit.text_position)) << x << "," << y << " -> " << hit.text_position;
      // The cluster's end is checked as well as its start, since a caller adds the length on a
      // trailing hit.
      EXPECT_TRUE(IsBoundary(boundaries, hit.text_position + hit.length)) << x << "," << y;
    }
  }
  // The last two positions lie outside the text and must be brought back to a boundary inside it.
  for (uint32_t p : {0u, 1u, 2u, n / 2, n, n + 1, 0xFFFFFFFFu}) {
    const HitTestMetrics at = layout.HitTestTextPosition(p, true, nullptr, nullptr);
    EXPECT_TRUE(IsBoundary(boundaries, at.text_position)) << p;
    EXPECT_TRUE(IsBoundary(boundaries, at.text_position + at.length)) << p;
    // With p = 2 the end of this range wraps round to 1 in 32 bits. The boxes must still stop at
    // the text's end.
    for (const HitTestMetrics& box : layout.HitTestTextRange(p, 0xFFFFFFFFu, 0, 0)) {
      EXPECT_LE(box.text_position + box.length, n) << p;
    }
  }
  auto bitmap = platform::CreateTextBitmap(64, 64);
  test::BitmapRenderer renderer(*bitmap);
  // The bitmap may be smaller than the text, and drawing beyond its edges must still report
  // success.
  EXPECT_TRUE(layout.Draw(nullptr, renderer, 0, 0));
}

TEST(TextLayout, HostileTextsStayInsideTheText) {
  const std::u16string cases[] = {
      std::u16string(u"a\xD800" u"b"),             // unpaired high surrogate
      std::u16string(u"\xDC00" u"ab\xD83D"),       // unpaired low at the start, high at the end
      std::u16string(u"a\0b\0", 4),                 // NUL
      u"\u0301\u0301a\u0301\u0301\u0301",           // combining marks with nothing to combine with
      u"abc \u05D0\u05D1\u05D2 \u0627\u0644\u0639 def",  // right-to-left runs
      u"a\tb\t\tc\t",                               // tabs
      u"\r\n\r\n\n\r",                              // only newlines
      u"x\u2028y\u2029z\u000Bw",                    // other separators
      std::u16string(3000, u'\u0301'),              // one mark after another
  };
  for (const std::u16string& text : cases) {
    // The length names the case, as the texts themselves hold characters that do not print well.
    SCOPED_TRACE(testing::PrintToString(text.size()));
    auto layout = Layout(text, MakeTextFormat(16, 22, 17.02389f), 60, 40);
    ExpectAnswersInsideTheText(*layout);
    layout->SetWordWrapping(WORD_WRAPPING_NO_WRAP);
    layout->SetTrimming({TRIMMING_GRANULARITY_WORD, 0, 0}, true);
    // Runs past the end and ranges that overflow are kept and drawn without harm.
    EXPECT_TRUE(layout->SetFontWeight(FONT_WEIGHT_BOLD, {static_cast<uint32_t>(text.size() / 2), 0xFFFFFFFFu}));
    // 0xFFFFFFF0 + 100 wraps round to 84. Taken at face value that end would lie inside the text
    // of 3000 marks, though the range starts far past it.
    EXPECT_TRUE(layout->SetFontSize(40, {0xFFFFFFF0u, 100}));
    // The second pass repeats the checks on the same layout with wrapping off, trimming on and the
    // odd ranges in force.
    ExpectAnswersInsideTheText(*layout);
  }
  // What cannot be text is laid out as a visible replacement, and the text after it goes on.
  const float plain = Layout(u"ab", MakeTextFormat(16))->GetMetrics().width;
  for (const std::u16string& text : {std::u16string(u"a\0b", 3), std::u16string(u"a\xD800" u"b"),
                                     std::u16string(u"a\xDC00" u"b")}) {
    // More than 4 px wider than "ab" shows that the replacement takes up room and that the b after
    // it was not lost.
    EXPECT_GT(Layout(text, MakeTextFormat(16))->GetMetrics().width, plain + 4) << text.size();
  }
  auto layout = Layout(u"abc", MakeTextFormat(16));
  layout->SetFontWeight(FONT_WEIGHT_BOLD, {2, 0xFFFFFFFFu});
  TextRange range;
  // The bold range from 2 is cut off at 0xFFFFFFFF instead of wrapping, so even the highest
  // position is answered from it.
  EXPECT_EQ(layout->GetFontWeight(0xFFFFFFFFu, &range), FONT_WEIGHT_BOLD);
  EXPECT_EQ(range.start, 2u);
  EXPECT_EQ(range.start + range.length, 0xFFFFFFFFu);
}

TEST(TextLayout, ClustersSplitAcrossFontsOrScriptsWrapInAnyWidth) {
  // A prepended mark (U+0600-U+0605, U+06DD, U+070F, U+0D4E) starts a cluster that goes on into the next
  // character; when that one is of another script or font (or size), Pango shapes the cluster as several items,
  // and breaking it at characters in a box narrower than it once ended the process.
  const std::u16string texts[] = {
      u"\u0601\uAC01\u0B01",                        // the fuzzer's case
      u"x \u0600\u11A8\u0E31 words \u0D4E\u1161\u094D go on",
      u"\u06DD\U0001F600\u0301\u070F\uAC01\u0E31",
      // A combining mark after a space is one cluster, yet the line-break rules may break before the mark.
      u"\u0639 \u032E\u0128",
      u"a \u032E\u0301b",
  };
  for (const std::u16string& text : texts) {
    for (float size : {8.0f, 16.0f, 64.0f}) {
      // Width 0 leaves no room for any character, yet the layout must finish and report at least
      // one line.
      for (float width : {0.0f, 1.0f, 5.0f, 8.0f, 15.0f, 29.0f, 42.0f}) {
        SCOPED_TRACE(testing::Message() << text.size() << " units, " << size << " px font, " << width << " px");
        auto layout = Layout(text, MakeTextFormat(size), width, 100);
        EXPECT_GE(layout->GetMetrics().line_count, 1u);
        ExpectAnswersInsideTheText(*layout);
        // A run of another size splits the cluster too.
        layout->SetFontSize(size * 2, {1, 1});
        // Unit 1 now has twice the size of unit 0. In the first text those two belong to one
        // cluster, which then mixes sizes as well as scripts.
        ExpectAnswersInsideTheText(*layout);
      }
    }
  }
  // Ordinary words still break at characters when a word is wider than the box.
  auto narrow = Layout(u"abcdefgh", MakeTextFormat(16), 20, 100);
  // Eight letters without a space can keep within 20 px only by breaking inside the word, which
  // takes three lines or more.
  EXPECT_GE(narrow->GetMetrics().line_count, 3u);
  EXPECT_LE(narrow->GetMetrics().width, 20);
}

TEST(TextLayout, OneMebibyteLine) {
  std::u16string text;
  while (text.size() < (1u << 20)) text += u"shader pass ";
  // The phrase has 12 units, so 87382 copies are needed to pass 1048576, giving 1048584.
  auto layout = Layout(text, MakeTextFormat(16, 22, 17.02389f), 300, 40);
  layout->SetWordWrapping(WORD_WRAPPING_NO_WRAP);
  EXPECT_EQ(layout->GetMetrics().line_count, 1u);
  bool trailing = false;
  const HitTestMetrics hit = layout->HitTestPoint(250, 10, &trailing, nullptr);
  // A point 250 px in must answer from the start of the line, within 100 units, however long the
  // rest is.
  EXPECT_LT(hit.text_position, 100u);
  const uint32_t end = layout->HitTestPoint(1e30f, 10, &trailing, nullptr).text_position;
  EXPECT_LE(end, text.size());
  auto bitmap = DrawToBitmap(*layout, 300, 40);
  // The text is far wider than the 300 px bitmap, and the part that falls inside must still be
  // drawn.
  EXPECT_FALSE(FindInk(*bitmap).empty());
}

}  // namespace
}  // namespace qel::platform
