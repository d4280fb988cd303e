// The text engine without a display: defaults and line spacing, setters that must change nothing, UTF-8 in and
// out, hostile input, and the pixels Render leaves for background, hint, colours and selection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "Qel/Text/TextEditor.h"
#include "Qel/Text/TextEditorPixels.h"
#include "QelPlatform/Text/TextBitmap.h"
#include "QelPlatform/Text/TextFonts.h"

namespace qel {
namespace {

using test::Pixels;
using test::Rendered;

// Steps through the packed B, G, R, A bytes from index 3, so only alpha is looked at, and counts
// the values strictly above the threshold. The default 0 takes in the faintest edge of a glyph;
// 128 keeps pixels that are more than half opaque. A byte the copy left at 0xCD is 205 and would
// count as ink either way.
int CountAlpha(const Pixels& pixels, int threshold = 0) {
  int count = 0;
  for (size_t i = 3; i < pixels.bytes.size(); i += 4) count += pixels.bytes[i] > threshold;
  return count;
}

// A 200 x 30 editor with the text in opaque red ink on nothing: the background is off.
struct Editor {
  TextEditor editor;
  explicit Editor(const std::string& text = "", int width = 200, int height = 30) {
    // With the background off, a pixel without ink is zero in all four bytes, which is what lets
    // CountAlpha and FindInk read alpha as ink. The test of the background sets the flag again for
    // its own cases.
    editor.SetBackgroundEnabled(false);
    editor.SetLayoutSize(width, height);
    editor.SetTextColor(Color(0xFFFF0000u));
    editor.SetText(text);
  }
  TextEditor* operator->() { return &editor; }
};

TEST(TextEngine, DefaultsAndEdgeCases) {
  // The product falls just short of 16: 12 * 0.0138888 * 96 = 15.9999. Cut to an integer it gives
  // 15, and the initial row height is ceil(1.53 * 15.9999) = ceil(24.48) = 25.
  const float default_size = 12 * 0.0138888f * 96;
  EXPECT_NEAR(default_size, 15.999897f, 1e-5);
  EXPECT_EQ(static_cast<int>(default_size), 15);
  EXPECT_EQ(kInitialTextRowHeight, static_cast<int>(std::ceil((1.33f + 0.2f) * default_size)));

  struct Case {
    float size;
    bool takes;  // false: nothing changes, nothing is rebuilt
    float line_height, baseline;
  };
  // Zero, negative, NaN and huge sizes are refused and keep the default's height of 22 and
  // baseline of 17.02389. Setting the default size again is no change either, but 16 is one,
  // though it differs by only 0.0001: its baseline is exactly 17.
  const Case cases[] = {
      {0, false, 22, 17.02389f},      {-1, false, 22, 17.02389f},   {NAN, false, 22, 17.02389f},
      {1e9f, false, 22, 17.02389f},   {default_size, false, 22, 17.02389f},
      {16, true, 22, 17},             {20, true, 27, 21},           {15, true, 20, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Editor editor("Wave");
    // The constructor's own setters come before this reading, so the differences below belong to
    // SetFontSize alone.
    const TextEditorStats before = editor->GetStats();
    editor->SetFontSize(c.size);
    // A NaN is unequal even to itself, so its row can only be checked as a refused one, against
    // the default size.
    EXPECT_EQ(editor->GetFontSize(), c.takes ? c.size : default_size);
    EXPECT_EQ(editor->GetStats().layout_builds - before.layout_builds, c.takes ? 1u : 0u);
    EXPECT_EQ(editor->GetStats().formatting_passes - before.formatting_passes, c.takes ? 1u : 0u);
    const std::vector<platform::LineMetrics> lines = editor->GetLineMetrics();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FLOAT_EQ(lines[0].height, c.line_height);
    EXPECT_NEAR(lines[0].baseline, c.baseline, 1e-4);
  }

  // A plain editor, since the wrapper would have changed the background, the size and the text
  // colour before the defaults could be read.
  TextEditor editor;
  const Color selection = editor.GetSelectionColor();
  EXPECT_EQ(selection, Color(0xFF1A8DFFu));
  editor.SetSelectionColor(Color(0u));
  EXPECT_EQ(editor.GetSelectionColor(), selection);
  editor.SetSelectionColor(Color(0x00FFFFFFu));  // transparent but not all zero: taken
  EXPECT_EQ(editor.GetSelectionColor(), Color(0x00FFFFFFu));

  // Render clears the dirty state, so the next answer of IsDirty is down to SetScrollOffset alone.
  editor.Render();
  EXPECT_FALSE(editor.IsDirty());
  editor.SetScrollOffset(5, -3);
  EXPECT_TRUE(editor.IsDirty());
  // The translation sits in the last column, x in row 0 and y in row 1. The horizontal 5 comes out
  // as 0, while the vertical -3 is kept as given.
  const TextMatrix3 transform = editor.GetTransform();
  EXPECT_EQ(transform.m[0][2], 0);
  EXPECT_EQ(transform.m[1][2], -3);
  EXPECT_EQ(transform.m[0][0], 1);
  EXPECT_EQ(transform.m[2][2], 1);

  EXPECT_EQ(editor.GetTextWidth(), 0);
  EXPECT_TRUE(editor.IsScrollToEnd());
  editor.DisableScrollToEnd();
  EXPECT_FALSE(editor.IsScrollToEnd());
  // Naming the base class skips the virtual call, so this reads the base version, which still says
  // true after DisableScrollToEnd.
  EXPECT_TRUE(editor.TextEngine::IsScrollToEnd());  // the interface's own answer
  EXPECT_TRUE(editor.IsBackgroundEnabled());
  EXPECT_TRUE(editor.IsSelectionVisible());
  EXPECT_FALSE(editor.HasFocus());
  EXPECT_EQ(editor.GetFontName(), "Segoe UI");
}

// The fonts set up on a worker while this thread draws its first text, as a start does: one font map for
// both, and the same pixels as text drawn once the worker is done.
TEST(TextEngine, TheDefaultLayoutPreparedOnAWorkerServesTheFirstTexts) {
  // The worker starts before the first editor is built and is joined only after that editor's
  // pixels are taken, so both threads may be setting up fonts at once. Joining sooner would leave
  // nothing concurrent to check.
  std::thread worker(PrepareDefaultTextLayout);
  Editor first("File Edit View");
  const Pixels during = Rendered(first.editor);
  worker.join();
  Editor second("File Edit View");
  const Pixels after = Rendered(second.editor);
  EXPECT_EQ(platform::GetFontMapsMade(), 1u);
  // Two blank images would compare equal as well, so the second must hold clear ink for the
  // comparison to mean anything.
  EXPECT_GT(CountAlpha(after, 128), 0);
  EXPECT_TRUE(during.bytes == after.bytes);
}

TEST(TextEditor, TextCrossesAsUtf8AndMalformedBytesBecomeReplacements) {
  struct Case {
    std::string in, out;
    uint32_t length;  // UTF-16 units
  };
  const std::string replacement = "\xEF\xBF\xBD";
  // Each malformed byte gives its own replacement character: the cut emoji and the encoded
  // surrogate have three bytes and give three. The literals are split before a following b because
  // a hex escape would take that letter in as another digit, and the text with a zero byte needs
  // its length of 3 spelled out.
  const Case cases[] = {
      {"a\xC3\xA9\xF0\x9F\x98\x80" "b", "a\xC3\xA9\xF0\x9F\x98\x80" "b", 5},  // the emoji counts two
      {std::string("a\0b", 3), std::string("a\0b", 3), 3},
      {"a\xFF\xC3" "b", "a" + replacement + replacement + "b", 4},
      {"\xF0\x9F\x98", replacement + replacement + replacement, 3},  // cut short
      {"\xED\xA0\x80", replacement + replacement + replacement, 3},  // an encoded surrogate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    Editor editor;
    editor->SetText(c.in);
    EXPECT_EQ(editor->GetText(), c.out);
    EXPECT_EQ(editor->GetTextLength(), c.length);
    editor->SelectAll();
    EXPECT_EQ(editor->GetSelectedText(), c.out);
    editor->SetHintText(c.in, Color(0xFF00FF00u));
    EXPECT_EQ(editor->GetHintText(), c.out);
    // Everything is still selected here, yet InsertText does not replace the selection: the new
    // copy lands after the old one and the text reads twice. The raw bytes go in again, so the
    // conversion is checked on this path too.
    editor->InsertText(c.in);
    EXPECT_EQ(editor->GetText(), c.out + c.out);
    EXPECT_EQ(Rendered(editor.editor).width, 200u);
  }
}

TEST(TextEditor, HostileInputNeitherCrashesNorAllocatesPastTheClamp) {
  Editor editor("Wave");
  std::vector<SizeI> resized;
  // Connected after the wrapper has set its own size, so the list holds just the calls below. The
  // signal comes for a repeated size too: 0 and -5 are both raised to 1, and still there are three
  // entries.
  editor->layout_resized.connect([&](int width, int height) { resized.push_back({width, height}); });

  editor->SetLayoutSize(0, 0);
  editor->SetLayoutSize(-5, -5);
  editor->SetLayoutSize(100000, 100000);
  ASSERT_EQ(resized.size(), 3u);
  EXPECT_EQ(resized[0].width, 1);
  EXPECT_EQ(resized[1].height, 1);
  // Without a device the text bitmap's own limits hold.
  EXPECT_EQ(resized[2].width, static_cast<int>(platform::kMaxTextBitmapSide));
  // The sides are widened before multiplying, because 100000 * 100000 = 10,000,000,000 does not
  // fit in 32 bits and a wrapped product could slip under the limit.
  EXPECT_LE(uint64_t(resized[2].width) * uint64_t(resized[2].height), platform::kMaxTextBitmapPixels);
  editor->Render();
  // Leaves the clamped giant size before the long texts; the width check on them compares with
  // this 300.
  editor->SetLayoutSize(300, 22);

  const std::string before = editor->GetFontName();
  editor->SetFontName("");
  editor->SetFontName(before);
  EXPECT_EQ(editor->GetFontName(), before);
  // From here to the selection colour the values have no expectation of their own: a malformed
  // family name, weights and trimming modes out of range, a negative width and NaN channels need
  // only be survived.
  editor->SetFontName("\xFF\xFE no such family");
  editor->SetFontWeight(0);
  editor->SetFontWeight(5000);
  editor->SetTrimming(7);
  editor->SetTrimming(-1);
  editor->SetMaxWidth(-10);
  editor->SetTextColor(Color(NAN, 0, 0, 1));
  editor->SetClearColor(Color(NAN, NAN, NAN, NAN));
  editor->SetSelectionColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
  // Two stray continuation bytes become two replacement characters, and the text that was there
  // stays in front of them.
  editor->InsertText("\x80\x80");
  EXPECT_EQ(editor->GetText(), "Wave\xEF\xBF\xBD\xEF\xBF\xBD");

  // A megabyte of text, with line breaks and without, measured, drawn and cut.
  std::string mebibyte(1 << 20, 'x');
  // Puts a break at index 0 and at every 4096th byte after it, 256 in all, with runs of 4095
  // letters between them. Breaks overwrite letters, so the length stays 1 << 20 like that of the
  // unbroken text.
  for (size_t i = 0; i < mebibyte.size(); i += 4096) mebibyte[i] = '\n';
  for (const std::string& text : {mebibyte, std::string(1 << 20, 'y')}) {
    editor->SetText(text);
    EXPECT_EQ(editor->GetTextLength(), 1u << 20);
    EXPECT_GT(editor->GetTextWidth(), 300);
    EXPECT_GT(CountAlpha(Rendered(editor.editor)), 0);
    // The cut must take out the whole mebibyte in one step and leave a length of 0, which also
    // empties the editor for the next text.
    editor->SelectAll();
    editor->DeleteSelection();
    EXPECT_EQ(editor->GetTextLength(), 0u);
  }
}

TEST(TextEditor, AWordWrappingEditorFiveWideTakesAClusterPangoSplits) {
  // U+0601 U+AC01 U+0B01: one cluster over three scripts; this once ended the process inside Pango.
  Editor editor("\u0601\uAC01\u0B01", 5, 100);
  editor->SetWordWrap(true);
  editor->Render();
  editor->MoveCaretToLineEnd();
  // The three characters take one UTF-16 unit each, so 3 is the end of the text. Wrapping at five
  // pixels may end the caret's line sooner, hence an upper bound and no exact position.
  EXPECT_LE(editor->GetCaretPosition(), 3u);
  editor->SelectAll();
  editor->InsertText(" \u0600\u11A8");
  editor->Render();
  // As the selection is not replaced, the first cluster stays and the inserted one follows it, so
  // both are laid out together in the narrow box.
  EXPECT_EQ(editor->GetText(), "\u0601\uAC01\u0B01 \u0600\u11A8");
  EXPECT_GE(editor->GetCaretRect().right, editor->GetCaretRect().left);
}

TEST(TextEditor, BackgroundDecidesWhatIsOutsideTheInk) {
  struct Case {
    bool background;
    uint32_t clear, background_colour;
  };
  // With the background off, neither colour may show, whether opaque or half transparent. With it
  // on, a transparent background colour lets the clear colour through and an opaque one covers it.
  // No clear or background colour in the two cases with the background on has any red, so red
  // there can only be ink.
  for (const Case& c : {Case{false, 0xFF00FF00u, 0xFF0000FFu}, Case{false, 0x80808080u, 0x00000000u},
                        Case{true, 0xFF00FF00u, 0x00000000u}, Case{true, 0xFF000000u, 0xFF0000FFu}}) {
    SCOPED_TRACE(testing::Message() << c.background << std::hex << " " << c.clear << " " << c.background_colour);
    Editor editor("Wave");
    editor->SetBackgroundEnabled(c.background);
    editor->SetClearColor(Color(c.clear));
    editor->SetBackgroundColor(Color(c.background_colour));
    const Pixels pixels = Rendered(editor.editor);
    int ink = 0;
    for (uint32_t y = 0; y < pixels.height; ++y) {
      for (uint32_t x = 0; x < pixels.width; ++x) {
        const uint8_t* p = pixels.at(x, y);  // B, G, R, A
        if (!c.background) {
          // Red ink, premultiplied, or nothing at all.
          ASSERT_EQ(p[0], 0) << x << "," << y;
          ASSERT_EQ(p[1], 0) << x << "," << y;
          // Opaque red premultiplied by its coverage has red equal to alpha, also at a glyph's
          // soft edges: half coverage gives about 128 in both.
          ASSERT_EQ(p[2], p[3]) << x << "," << y;
          ink += p[3] > 0;
          continue;
        }
        ASSERT_EQ(p[3], 255) << x << "," << y;
        ink += p[2] > 0;
      }
    }
    // Without a minimum of ink the loop above would pass on an image in which no text was drawn.
    EXPECT_GT(ink, 20);
    if (c.background) {
      // Far from the text: the background filled over the clear colour where it is opaque.
      const uint8_t* corner = pixels.at(pixels.width - 1, 0);
      // The shift leaves the alpha byte. For 0x00000000 it is 0 and the green clear colour is
      // expected, B 0 and G 255; for 0xFF0000FF it is 255 and the blue background is expected, B
      // 255 and G 0.
      const Color expected(c.background_colour >> 24 ? c.background_colour : c.clear);
      EXPECT_EQ(corner[0], static_cast<int>(expected.blue * 255));
      EXPECT_EQ(corner[1], static_cast<int>(expected.green * 255));
      EXPECT_EQ(corner[2], 0);
    }
  }
}

// The column where the ink of a row band is on average, alpha-weighted.
float InkCentreX(const Pixels& pixels, uint32_t top, uint32_t bottom) {
  double sum = 0, weight = 0;
  for (uint32_t y = top; y < bottom; ++y) {
    for (uint32_t x = 0; x < pixels.width; ++x) {
      // Weighting by alpha places the centre between columns: alpha 255 at column 4 and 85 at
      // column 5 give (1020 + 425) / 340 = 4.25.
      sum += double(x) * pixels.at(x, y)[3];
      weight += pixels.at(x, y)[3];
    }
  }
  // A band without ink has no weight to divide by and answers -1, which is no column.
  return weight > 0 ? static_cast<float>(sum / weight) : -1;
}

// The box of the pixels with clear ink; empty (right <= left) without.
struct InkBox {
  // Right and bottom are one past the last ink pixel, so a single pixel at (3, 7) gives 3, 7, 4, 8
  // and right - left is the width.
  int left = 0, top = 0, right = 0, bottom = 0;
};

InkBox FindInk(const Pixels& pixels) {
  // The box starts inside out, so the first pixel found sets all four sides. If none is found,
  // right is still -1 and the empty box is returned.
  InkBox box{1 << 30, 1 << 30, -1, -1};
  for (uint32_t y = 0; y < pixels.height; ++y) {
    for (uint32_t x = 0; x < pixels.width; ++x) {
      // Faint pixels, up to alpha 64 of 255, are left out so that soft glyph edges do not widen
      // the box.
      if (pixels.at(x, y)[3] <= 64) continue;
      box.left = std::min(box.left, int(x));
      box.top = std::min(box.top, int(y));
      box.right = std::max(box.right, int(x) + 1);
      box.bottom = std::max(box.bottom, int(y) + 1);
    }
  }
  return box.right < 0 ? InkBox{} : box;
}

TEST(TextEditor, EmptyTextShowsTheHintInItalicInItsColour) {
  // Plain vertical strokes make a slant measurable as a sideways shift between their tops and
  // feet.
  const std::string strokes = "lllll";
  Editor upright(strokes);
  const Pixels text = Rendered(upright.editor);

  Editor hinted;
  hinted->SetHintText(strokes, Color(0xFF00FF00u));
  const Pixels hint = Rendered(hinted.editor);

  int ink = 0;
  for (size_t i = 0; i < hint.bytes.size(); i += 4) {
    ASSERT_EQ(hint.bytes[i], 0);  // green ink only
    ASSERT_EQ(hint.bytes[i + 2], 0);
    ASSERT_EQ(hint.bytes[i + 1], hint.bytes[i + 3]);
    ink += hint.bytes[i + 3] > 0;
  }
  EXPECT_GT(ink, 20);

  // Upright strokes stand straight; slanted ones lean right towards their tops.
  auto lean = [](const Pixels& pixels) {
    const InkBox ink = FindInk(pixels);
    // The top and bottom thirds of the ink are compared. Ink in rows 8 to 20 gives a third of 4,
    // so rows 8 to 11 are set against rows 16 to 19; a positive result means the tops lie further
    // right.
    const uint32_t top = ink.top, bottom = ink.bottom, third = (bottom - top) / 3;
    return InkCentreX(pixels, top, top + third) - InkCentreX(pixels, bottom - third, bottom);
  };
  EXPECT_NEAR(lean(text), 0, 0.5);
  EXPECT_GT(lean(hint), 1.5);

  // Typed text replaces the hint; an empty hint draws nothing.
  hinted->SetText("x");
  const Pixels typed = Rendered(hinted.editor);
  int red = 0;
  for (size_t i = 0; i < typed.bytes.size(); i += 4) {
    // The hint is pure green and the text pure red, so any green left here would be the hint
    // showing through.
    ASSERT_EQ(typed.bytes[i + 1], 0);
    red += typed.bytes[i + 2] > 0;
  }
  EXPECT_GT(red, 5);
  hinted->SetText("");
  hinted->SetHintText("", Color(0xFF00FF00u));
  EXPECT_EQ(CountAlpha(Rendered(hinted.editor)), 0);
}

TEST(TextEditor, FormattingPlacesAndCutsTheText) {
  Editor plain("Wave", 200, 40);
  const InkBox centred = FindInk(Rendered(plain.editor));
  // Left and vertically centred by default.
  EXPECT_LE(centred.left, 2);
  EXPECT_NEAR((centred.top + centred.bottom) / 2.0, 20, 3);

  struct Case {
    const char* name;
    std::function<void(TextEditor&)> set;
    std::function<bool(const InkBox&)> holds;
  };
  const Case cases[] = {
      {"right", [](TextEditor& e) { e.SetTextAlignmentRight(); }, [](const InkBox& i) { return i.right >= 197; }},
      {"centre", [](TextEditor& e) { e.SetTextAlignmentCenter(); },
       [](const InkBox& i) { return std::abs((i.left + i.right) / 2.0 - 100) <= 3; }},
      {"top", [](TextEditor& e) { e.SetParagraphAlignmentTop(); },
       [&](const InkBox& i) { return i.top <= centred.top - 7 && i.left == centred.left; }},
      {"bottom", [](TextEditor& e) { e.SetParagraphAlignmentBottom(); },
       [&](const InkBox& i) { return i.bottom >= centred.bottom + 7; }},
      {"bold", [](TextEditor& e) { e.SetFontWeight(700); },
       [&](const InkBox& i) { return i.right >= centred.right + 2; }},
      {"narrower box", [](TextEditor& e) { e.SetTextAlignmentRight(), e.SetLayoutSize(120, 40); },
       [](const InkBox& i) { return i.right >= 117 && i.right <= 120; }},
      {"scrolled", [](TextEditor& e) { e.SetScrollOffset(-10, -4); },
       [&](const InkBox& i) { return i.right == centred.right - 10 && i.top == centred.top - 4; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new editor for each case keeps one setting from carrying over into the next.
    Editor editor("Wave", 200, 40);
    c.set(editor.editor);
    const InkBox ink = FindInk(Rendered(editor.editor));
    EXPECT_TRUE(c.holds(ink)) << ink.left << "," << ink.top << " - " << ink.right << "," << ink.bottom;
  }

  const std::string long_text = "one two three four five six seven eight nine ten";
  Editor editor(long_text, 200, 40);
  EXPECT_EQ(editor->GetLineMetrics().size(), 1u);
  EXPECT_GT(editor->GetTextWidth(), 200);
  editor->SetTrimming(1);
  EXPECT_LE(editor->GetTextWidth(), 200);
  // Trimming goes off again before wrapping goes on, so that the width within 200 is the work of
  // the wrapping.
  editor->SetTrimming(0);
  editor->SetWordWrap(true);
  EXPECT_GT(editor->GetLineMetrics().size(), 1u);
  EXPECT_LE(editor->GetTextWidth(), 200);
  EXPECT_EQ(editor->GetTextSize().height, editor->GetTextHeight());
  // 22 is the line height at the default font size, so three lines would be 66 high.
  EXPECT_EQ(editor->GetTextHeight(), 22 * static_cast<int>(editor->GetLineMetrics().size()));

  // Appending keeps the end in view while scroll-to-end is on.
  Editor appended("", 200, 40);
  std::vector<int> offsets;
  appended->scroll_changed.connect([&](int, int, int x, int) { offsets.push_back(x); });
  appended->InsertText(long_text);
  ASSERT_EQ(offsets.size(), 1u);
  // The offset puts the text's end and the caret after it at the right edge. A text 340 wide with
  // a caret of 2 gives 200 - 340 - 2 = -142, so the text ends at column 198.
  EXPECT_EQ(offsets[0], 200 - appended->GetTextWidth() - kCaretWidth);
  EXPECT_GE(FindInk(Rendered(appended.editor)).right, 200 - kCaretWidth - 3);
}

TEST(TextEditor, SettersThatChangeNothingRebuildNothing) {
  Editor editor("Wave");
  struct Case {
    const char* name;
    std::function<void(TextEditor&)> set;
  };
  const Case unchanged[] = {
      {"font name", [](TextEditor& e) { e.SetFontName(e.GetFontName()); }},
      {"empty font name", [](TextEditor& e) { e.SetFontName(""); }},
      {"font size", [](TextEditor& e) { e.SetFontSize(e.GetFontSize()); }},
      {"text colour", [](TextEditor& e) { e.SetTextColor(e.GetTextColor()); }},
      {"selected text colour", [](TextEditor& e) { e.SetSelectedTextColor(e.GetSelectedTextColor()); }},
      {"background colour", [](TextEditor& e) { e.SetBackgroundColor(e.GetBackgroundColor()); }},
      {"selection colour", [](TextEditor& e) { e.SetSelectionColor(e.GetSelectionColor()); }},
      {"caret colour", [](TextEditor& e) { e.SetCaretColor(e.GetCaretColor()); }},
      {"word wrap", [](TextEditor& e) { e.SetWordWrap(e.GetWordWrap()); }},
      {"trimming", [](TextEditor& e) { e.SetTrimming(0); }},
  };
  // The cases share one editor, as none of them may alter it; the counters are read afresh so that
  // a failure is charged to its own case.
  for (const Case& c : unchanged) {
    SCOPED_TRACE(c.name);
    const TextEditorStats before = editor->GetStats();
    c.set(editor.editor);
    EXPECT_EQ(editor->GetStats().layout_builds, before.layout_builds);
    EXPECT_EQ(editor->GetStats().formatting_passes, before.formatting_passes);
    EXPECT_EQ(editor->GetStats().effect_builds, before.effect_builds);
  }

  // Another family is formatting only: the layout stays.
  const TextEditorStats before = editor->GetStats();
  editor->SetFontName("Consolas");
  EXPECT_EQ(editor->GetFontName(), "Consolas");
  EXPECT_EQ(editor->GetStats().layout_builds, before.layout_builds);
  EXPECT_EQ(editor->GetStats().formatting_passes, before.formatting_passes + 1);
}

TEST(TextEditor, TextColourReachesTheInkAtTheNextRender) {
  Editor editor("Wave");
  // Renders on each call and adds up the three colour channels over the whole picture. With no
  // background, a nonzero sum can only come from ink, so the flags name the ink's colour.
  auto ink_colour = [&] {
    uint32_t channels[3] = {0, 0, 0};
    const Pixels pixels = Rendered(editor.editor);
    for (size_t i = 0; i < pixels.bytes.size(); i += 4) {
      for (int k = 0; k < 3; ++k) channels[k] += pixels.bytes[i + k];
    }
    return std::vector<bool>{channels[0] > 0, channels[1] > 0, channels[2] > 0};  // B, G, R
  };
  EXPECT_EQ(ink_colour(), (std::vector<bool>{false, false, true}));
  // Read after the first render, so the work that render caused is already counted and only the
  // colour change is measured.
  const TextEditorStats before = editor->GetStats();
  editor->SetTextColor(Color(0xFF0000FFu));
  EXPECT_EQ(ink_colour(), (std::vector<bool>{true, false, false}));
  // Only the colour changed: the layout keeps its formatting and effect (a button's label changes colour at
  // every enable and disable).
  EXPECT_EQ(editor->GetStats().formatting_passes, before.formatting_passes);
  EXPECT_EQ(editor->GetStats().effect_builds, before.effect_builds);
  EXPECT_EQ(editor->GetStats().layout_builds, before.layout_builds);
}

TEST(TextEditor, SelectionIsFilledUnderTextInTheSelectedTextColour) {
  Editor editor("Wave Wave");
  editor->SetSelectionColor(Color(0xFF0000FFu));
  editor->SelectAll();
  EXPECT_TRUE(editor->HasSelection());
  // Set after selecting: the selected text takes it at once.
  editor->SetSelectedTextColor(Color(0xFF00FF00u));
  const TextBox box = editor->GetSelectionRect();
  ASSERT_GT(box.width, 20);
  const Pixels pixels = Rendered(editor.editor);
  int blue = 0, green = 0;
  for (uint32_t y = 0; y < pixels.height; ++y) {
    for (uint32_t x = 0; x < pixels.width; ++x) {
      const uint8_t* p = pixels.at(x, y);
      // The box is narrowed by one pixel on each side to leave out partly covered edges: left 0
      // and width 80 test columns 1 to 78.
      const bool inside = x >= box.left + 1 && x + 1 < box.left + box.width && y >= box.top + 1 &&
                          y + 1 < box.top + box.height;
      if (!inside) continue;
      ASSERT_EQ(p[3], 255) << x << "," << y;
      EXPECT_EQ(p[2], 0) << x << "," << y;  // never the red text colour
      // Full blue is bare selection and full green is the inside of a glyph; both must occur, so
      // the fill and the text over it are each proved.
      blue += p[0] == 255;
      green += p[1] == 255;
    }
  }
  EXPECT_GT(blue, 100);
  EXPECT_GT(green, 20);

  // The selection has to go before the caret is looked for: both are blue, and a filled selection
  // would be taken for caret columns.
  editor->ResetCaret();
  EXPECT_FALSE(editor->HasSelection());
  EXPECT_EQ(editor->GetSelectionRect().width, 0);
  EXPECT_EQ(editor->GetSelectedText(), "");

  // The caret shows only while focused and in its shown phase: a caret-wide bar at the text's start.
  editor->SetCaretColor(Color(0xFF0000FFu));
  // Reads the middle row and collects the columns of full blue. The text ink is red, so blue there
  // is the caret.
  auto caret_columns = [&] {
    const Pixels shown = Rendered(editor.editor);
    std::vector<uint32_t> columns;
    for (uint32_t x = 0; x < shown.width; ++x) {
      if (shown.at(x, shown.height / 2)[0] == 255) columns.push_back(x);
    }
    return columns;
  };
  EXPECT_TRUE(caret_columns().empty());
  editor->SetFocus(true);
  const RectF caret = editor->GetCaretRect();
  EXPECT_EQ(caret.right - caret.left, kCaretWidth);
  EXPECT_EQ(caret_columns(), (std::vector<uint32_t>{0, 1}));
  editor->HideCaret();
  EXPECT_TRUE(caret_columns().empty());
}

TEST(TextEditor, NoDeviceTextureWithoutADisplay) {
  Editor editor("Wave");
  EXPECT_EQ(editor->RenderToDeviceTexture(false), nullptr);
  // Unlike the device texture, this one is made without a device; its width is the wrapper's
  // default of 200.
  ObjectRef<Texture2D> texture = editor->CreateTexture();
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetWidth(), 200);
  EXPECT_EQ(texture->GetFormat(), BGRA8_UNORM);
}

}  // namespace
}  // namespace qel
