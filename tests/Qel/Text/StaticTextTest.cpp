// Labels on a window thread made on the test's own thread (its loop never runs): the text they keep and
// show, their sizes, what their setters mark and redraw, and when they render their texture again.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Text/StaticText.h"
#include "Qel/Text/StaticTextBox.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Text/TextEditor.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "support/FakeClockWindow.h"

namespace qel {
namespace {

// Labels are drawn by direct calls with the thread's graphics engine, so each test decides when a
// frame happens and can look at the render mark and the queued draw between steps.
class StaticTextTest : public test::FakeClockWindow {
 protected:
  // Takes over the reference a new object starts with, so the label or layout goes away with the
  // returned ObjectRef.
  template <class T>
  static ObjectRef<T> Own(T* area) {
    return ObjectRef<T>::Adopt(area);
  }
  GraphicsEngine& engine() { return *thread_->GetGraphicsEngine(); }
  // The cast is unchecked: it holds only as long as a label's text engine is a TextEditor.
  static TextEditor& EditorOf(StaticText& label) { return static_cast<TextEditor&>(*label.GetTextEngine()); }
  // Renders the label as a frame would, and clears its queued draw.
  void DrawOnce(StaticText& label, bool force = true) {
    label.Draw(engine(), force);
    // A direct Draw leaves the queued flag to its caller. Without this reset, a later IsDrawQueued
    // could report an old request instead of the one under test.
    label.ResetDrawQueued();
  }
};

TEST_F(StaticTextTest, TextPrefixAndFirstLine) {
  struct Case {
    const char* name;
    bool multi_line;
    const char* prefix_before;
    const char* text;
    const char* prefix_after;
    const char* shown;
  };
  // A single-line label cuts at the first LF and then puts the prefix in front: "a\nb" becomes
  // "a", then "> a". The cut drops only the LF and what follows it, so "a\r\nb" keeps its CR. In
  // the invalid text, 0xC3 announces a second byte that "(" cannot be, so that one byte is
  // replaced and "(" survives.
  const Case cases[] = {
      {"first line behind the prefix", false, "> ", "a\nb", nullptr, "> a"},
      {"a CR before the LF stays", false, nullptr, "a\r\nb", nullptr, "a\r"},
      {"prefix after the text waits", false, nullptr, "a", "> ", "a"},
      {"box keeps every line", true, nullptr, "a\nb\nc", nullptr, "a\nb\nc"},
      {"box ignores the prefix", true, "> ", "a\nb", nullptr, "a\nb"},
      {"invalid UTF-8 becomes U+FFFD", false, nullptr, "x\xC3(", nullptr, "x\xEF\xBF\xBD("},
      {"empty", false, nullptr, "", nullptr, ""},
  };
  for (const Case& c : cases) {
    // Built empty so that a prefix can be set before the first real text.
    auto label = Own(new StaticText("", c.multi_line));
    if (c.prefix_before) label->SetPrefix(c.prefix_before);
    label->SetText(c.text);
    if (c.prefix_after) label->SetPrefix(c.prefix_after);
    EXPECT_EQ(label->GetText(), c.shown) << c.name;
    // The height follows the text but never drops below the minimum side of 15.
    EXPECT_EQ(label->GetHeight(), std::max(EditorOf(*label).GetTextHeight(), 15)) << c.name;
  }

  // The prefix set after a text applies at the next SetText.
  auto label = Own(new StaticTextLine("a"));
  // Leaves the shown "a" alone; the prefix is stored for the next call.
  label->SetPrefix("> ");
  label->SetText("b\nc");
  EXPECT_EQ(label->GetText(), "> b");
}

TEST_F(StaticTextTest, SizeFollowsTheTextAndTextChangedSeesIt) {
  auto label = Own(new StaticTextLine("Dravolith"));
  const int32_t short_width = label->GetWidth();
  // The constructor has already measured the text, so the width is right without a layout pass.
  EXPECT_EQ(short_width, EditorOf(*label).GetTextWidth());
  EXPECT_GT(short_width, 30);
  EXPECT_EQ(label->GetMinimumWidth(), 15);
  EXPECT_EQ(label->GetMinimumHeight(), 15);

  std::vector<int32_t> widths_seen;
  // The handler reads the width during the signal, so this fails if SetText emits before it has
  // resized the label.
  label->text_changed.connect([&](StaticText* sender) { widths_seen.push_back(sender->GetWidth()); });
  label->SetText("Dravolith Dravolith");
  ASSERT_EQ(widths_seen.size(), 1u);
  EXPECT_GT(widths_seen[0], short_width);
  EXPECT_EQ(widths_seen[0], label->GetWidth());

  // An empty text keeps the minimum.
  label->SetText("");
  EXPECT_EQ(label->GetWidth(), 15);
}

TEST_F(StaticTextTest, FontSizes) {
  struct Case {
    const char* name;
    bool points;
    int32_t value;
    float engine_pixels;
    int32_t minimum_side;
  };
  // In points the minimum side follows the font, as the whole part of its pixel size: 12 points
  // are 15.999897 pixels and give 15, and 24 points fall just short of 32 and give 31. A size set
  // in pixels leaves the minimum at 15. Values below 1 change nothing.
  const Case cases[] = {
      {"12 points", true, 12, 15.999897f, 15},
      {"24 points", true, 24, FontPointsToPixels(24), 31},
      {"0 points ignored", true, 0, 15.0f, 15},
      {"-3 points ignored", true, -3, 15.0f, 15},
      {"24 pixels", false, 24, 24.0f, 15},
      {"0 pixels ignored", false, 0, 15.0f, 15},
      {"-1 pixels ignored", false, -1, 15.0f, 15},
  };
  for (const Case& c : cases) {
    auto label = Own(new StaticTextLine("Size"));
    const Geometry before = label->GetGeometry();
    // A new label still has its first render to do. Drawing it here clears both flags, so what
    // they show afterwards comes from the setter alone.
    DrawOnce(*label);
    if (c.points) {
      label->SetFontSizePoints(c.value);
    } else {
      label->SetFontSize(c.value);
    }
    EXPECT_FLOAT_EQ(label->GetTextEngine()->GetFontSize(), c.engine_pixels) << c.name;
    EXPECT_EQ(label->GetMinimumWidth(), c.minimum_side) << c.name;
    EXPECT_EQ(label->GetMinimumHeight(), c.minimum_side) << c.name;
    const bool ignored = c.value < 1;
    EXPECT_EQ(label->NeedsRender(), !ignored) << c.name;
    EXPECT_EQ(label->IsDrawQueued(), !ignored) << c.name;
    if (ignored) {
      // An ignored size must not cause a new measurement or move the label either.
      EXPECT_EQ(label->GetGeometry(), before) << c.name;
    } else {
      EXPECT_EQ(label->GetHeight(), EditorOf(*label).GetTextHeight()) << c.name;
      EXPECT_GT(label->GetHeight(), before.height) << c.name;
    }
  }
}

TEST_F(StaticTextTest, SettersMarkAndRedrawOnlyOnChange) {
  struct Case {
    const char* name;
    void (*set)(StaticText&);
    bool marks;
  };
  // The unmarked rows are a colour equal to the current one and settings that do not render the
  // text again: the clear colour, the tint, and a prefix that waits for SetText. The others change
  // what is in the texture, so they both mark it and queue a draw.
  const Case cases[] = {
      {"same text colour", [](StaticText& l) { l.SetTextColor(Color(1.0f, 1.0f, 1.0f, 1.0f)); }, false},
      {"new text colour", [](StaticText& l) { l.SetTextColor(Color(0xFFFF0000u)); }, true},
      {"clear colour", [](StaticText& l) { l.SetClearColor(Color(0xFF00FF00u)); }, false},
      {"tint", [](StaticText& l) { l.SetTextureTint(Color(0x80FFFFFFu)); }, false},
      {"background", [](StaticText& l) { l.SetBackgroundColor(Color(0xFF0000FFu)); }, true},
      {"italic", [](StaticText& l) { l.SetFontStyleItalic(); }, true},
      {"weight", [](StaticText& l) { l.SetFontWeight(700); }, true},
      {"alignment", [](StaticText& l) { l.SetTextAlignmentRight(); }, true},
      {"paragraph", [](StaticText& l) { l.SetParagraphAlignmentCenter(); }, true},
      {"placement", [](StaticText& l) { l.SetTextPlacement(2); }, true},
      {"prefix", [](StaticText& l) { l.SetPrefix("> "); }, false},
  };
  for (const Case& c : cases) {
    auto label = Own(new StaticTextLine("Marks"));
    DrawOnce(*label);
    ASSERT_FALSE(label->NeedsRender()) << c.name;
    c.set(*label);
    EXPECT_EQ(label->NeedsRender(), c.marks) << c.name;
    EXPECT_EQ(label->IsDrawQueued(), c.marks) << c.name;
  }
  auto label = Own(new StaticTextLine("Tint"));
  // The tint marks nothing, so reading it back is what shows that it was stored.
  label->SetTextureTint(Color(0x80FFFFFFu));
  EXPECT_EQ(label->GetTextureTint(), Color(0x80FFFFFFu));
}

TEST_F(StaticTextTest, RendersOnlyWhenMarkedAndDrawn) {
  auto label = Own(new StaticTextLine("Once"));
  // Settles the size first, so that the first render is made at the final size and the count
  // starts at exactly 1.
  label->ComputeContentSize();
  DrawOnce(*label);
  EXPECT_EQ(label->GetRenderCount(), 1u);
  // Holding a reference keeps this texture alive, so a later equal pointer means the same texture
  // and not a new one at a reused address.
  ObjectRef<IOpenGLBaseTexture> first = label->GetTextTexture();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetWidth(), label->GetWidth());
  EXPECT_EQ(first->GetHeight(), label->GetHeight());

  // Unchanged frames, forced or not, draw the same texture.
  for (int frame = 0; frame < 3; ++frame) DrawOnce(*label, frame % 2 == 0);
  // Queues a draw without marking the text as changed, so the frame reuses the texture.
  label->RequestRedraw();
  DrawOnce(*label, false);
  EXPECT_EQ(label->GetRenderCount(), 1u);
  EXPECT_EQ(label->GetTextTexture(), first);

  // Marked but neither forced nor queued: the old texture until a draw is asked for.
  label->SetTextColor(Color(0xFF00FF00u));
  // The setter has marked the label and queued a draw. Dropping only the queue leaves it marked
  // with no draw asked for, a state in which Draw must not render.
  label->ResetDrawQueued();
  label->Draw(engine(), false);
  EXPECT_EQ(label->GetRenderCount(), 1u);
  EXPECT_TRUE(label->NeedsRender());
  label->RequestRedraw();
  label->Draw(engine(), false);
  EXPECT_EQ(label->GetRenderCount(), 2u);
  EXPECT_FALSE(label->NeedsRender());

  // Several changes before a draw cost one render; a move costs none.
  label->SetTextColor(Color(0xFF0000FFu));
  // Three setters in a row before one draw take the count from 2 to 3, not to 5.
  label->SetFontWeight(700);
  label->SetTextAlignmentLeft();
  DrawOnce(*label);
  EXPECT_EQ(label->GetRenderCount(), 3u);
  // The texture holds only the text, so a new position does not make it stale.
  label->SetPosition(10, 10);
  DrawOnce(*label);
  EXPECT_EQ(label->GetRenderCount(), 3u);
}

TEST_F(StaticTextTest, ALineIsShownWholeBeforeItsFirstLayout) {
  // No ComputeContentSize call comes before the draw, so the texture has to get its size from what
  // the constructor measured.
  auto label = Own(new StaticTextLine("Dravolith Dravolith"));
  DrawOnce(*label);
  ASSERT_NE(label->GetTextTexture(), nullptr);
  EXPECT_EQ(label->GetTextTexture()->GetWidth(), label->GetWidth());
  EXPECT_EQ(label->GetTextTexture()->GetHeight(), label->GetHeight());

  // A new text of another size makes the texture again at the next draw, which it asks for.
  label->ResetDrawQueued();
  label->SetText("Mip");
  EXPECT_TRUE(label->IsDrawQueued());
  // Not forced, so only the draw that SetText queued can bring the new texture.
  DrawOnce(*label, false);
  EXPECT_EQ(label->GetTextTexture()->GetWidth(), label->GetWidth());
}

TEST_F(StaticTextTest, AutoWidthOffCutsAtTheViewsEdge) {
  auto row = Own(new HLayout());
  auto label = new StaticTextLine("Short");
  label->DisableAutoWidth();
  label->SetFixedWidth(60);
  row->AppendView(label, 0, MINOR_POSITION_START, MINOR_SIZE_OWN);
  label->SetText("A text much longer than sixty pixels");
  // SetText measures the long text but must not widen the view while auto width is off.
  EXPECT_EQ(label->GetWidth(), 60);
  row->ComputeContentSize();
  EXPECT_EQ(label->GetWidth(), 60);
  // The clipped width is where the text is cut, here the view's own 60 pixels. It is 0 when the
  // whole text fits, as checked below.
  EXPECT_EQ(label->GetClippedWidth(), 60);
  DrawOnce(*label);
  ASSERT_NE(label->GetTextTexture(), nullptr);
  EXPECT_EQ(label->GetTextTexture()->GetWidth(), 60);

  // Cut no more once the text fits.
  label->SetText("Fits");
  row->ComputeContentSize();
  EXPECT_EQ(label->GetClippedWidth(), 0);
  EXPECT_EQ(label->GetWidth(), 60);

  // Without a fixed width too: SetText and the content size keep the width the view was given.
  auto given = Own(new StaticTextLine("Short"));
  given->DisableAutoWidth();
  // Gives the view a current width without fixing its limits, so only the auto width setting can
  // keep it at 70.
  given->SetWidth(70);
  given->SetText("A text much longer than seventy pixels");
  EXPECT_EQ(given->GetWidth(), 70);
  given->ComputeContentSize();
  EXPECT_EQ(given->GetWidth(), 70);
  EXPECT_EQ(given->GetClippedWidth(), 70);

  // With auto width on, the view follows the text within its maximum.
  auto free_label = Own(new StaticTextLine("A text much longer than sixty pixels"));
  free_label->SetMaximumWidth(80);
  // The text wants more than 80, so the content size stops the view at its maximum and the text is
  // cut there.
  free_label->ComputeContentSize();
  EXPECT_EQ(free_label->GetWidth(), 80);
  EXPECT_EQ(free_label->GetClippedWidth(), 80);
}

TEST_F(StaticTextTest, BoxWrapsAtItsWidthAndTakesEveryLine) {
  auto column = Own(new VLayout());
  column->SetGeometry(0, 0, 100, 400);
  auto box = new StaticTextBox("");
  column->AppendView(box, 0, MINOR_POSITION_START, MINOR_SIZE_FULL);
  box->SetText("one two three four five six seven eight nine ten");
  // The box's height depends on how many lines the text wraps into, and those depend on the width
  // the column gives it, so the sizes are computed twice before they are checked.
  column->ComputeContentSize();
  column->ComputeContentSize();
  EXPECT_EQ(box->GetWidth(), 100);
  const std::vector<platform::LineMetrics> lines = EditorOf(*box).GetLineMetrics();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(box->GetHeight(), EditorOf(*box).GetTextHeight());
  // Each line takes at least 20 pixels, so three lines need 60 or more. A box that kept the height
  // of one line would fail here.
  EXPECT_GE(box->GetHeight(), static_cast<int32_t>(lines.size()) * 20);
  EXPECT_LE(EditorOf(*box).GetTextWidth(), 100);
}

TEST_F(StaticTextTest, LongSingleLineStaysWithinTheTextureLimit) {
  // A line of 1 MiB in a label that keeps its layout width: cut at the view's edge.
  auto label = new StaticTextLine("");
  auto row = Own(new HLayout());
  label->DisableAutoWidth();
  label->SetFixedWidth(200);
  row->AppendView(label, 0, MINOR_POSITION_START, MINOR_SIZE_OWN);
  // 1,048,576 characters, far wider than any texture. The texture must take its width from the 200
  // pixel view and not from the text.
  label->SetText(std::string(1 << 20, 'W'));
  row->ComputeContentSize();
  EXPECT_EQ(label->GetWidth(), 200);
  DrawOnce(*label);
  ASSERT_NE(label->GetTextTexture(), nullptr);
  EXPECT_EQ(label->GetTextTexture()->GetWidth(), 200);

  // Following its text, a label grows past what one texture holds; its texture stops at the device's limit.
  auto wide = Own(new StaticTextLine(std::string(1 << 16, 'W')));
  wide->ComputeContentSize();
  // Each of the 65,536 letters is wider than a pixel, so the label is wider than their number.
  EXPECT_GT(wide->GetWidth(), 1 << 16);
  DrawOnce(*wide);
  ASSERT_NE(wide->GetTextTexture(), nullptr);
  EXPECT_LT(wide->GetTextTexture()->GetWidth(), wide->GetWidth());
  // The device's own limit varies, so the test asks only that the texture is narrower than the
  // label and no wider than 32,768.
  EXPECT_LE(wide->GetTextTexture()->GetWidth(), 32768);
}

TEST_F(StaticTextTest, TypeRecords) {
  auto line = Own(new StaticTextLine("x"));
  auto box = Own(new StaticTextBox("x"));
  EXPECT_STREQ(line->GetTypeInfo().name, "StaticTextLine");
  EXPECT_STREQ(box->GetTypeInfo().name, "StaticTextBox");
  // IsA also accepts base classes: StaticText for the line, and View, further up, for the box.
  EXPECT_TRUE(line->IsA(StaticText::kTypeInfo));
  EXPECT_TRUE(box->IsA(View::kTypeInfo));
  EXPECT_FALSE(line->IsMultiLine());
  EXPECT_TRUE(box->IsMultiLine());
  EXPECT_FALSE(line->AcceptsKeyFocus(KEY_NAV_NEXT));
  EXPECT_TRUE(EditorOf(*box).GetWordWrap());
  EXPECT_FALSE(EditorOf(*line).GetWordWrap());
  EXPECT_EQ(line->GetTextEngine()->GetFontName(), "Segoe UI");
  EXPECT_FLOAT_EQ(line->GetTextEngine()->GetFontSize(), 15.0f);
  // Both colours are fully transparent by default, so a label shows what lies beneath it around
  // its glyphs.
  EXPECT_EQ(line->GetTextEngine()->GetClearColor(), Color(0u));
  EXPECT_EQ(line->GetTextEngine()->GetBackgroundColor(), Color(0u));
}

}  // namespace
}  // namespace qel
