// Editing in the text engine without a display: the keys with their answers, typing unit by unit, the mouse,
// word and line selection, scrolling by page, and the selection and caret as the engine draws them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Qel/Text/TextEditor.h"
#include "Qel/Text/TextEditorPixels.h"
#include "QelGraphics/Display/Event.h"
#include "QelPlatform/WindowKeys.h"
#include "Qel/Text/EditorKeys.h"

namespace qel {
namespace {

using namespace platform;

using test::kCtrl;
using test::kShift;
const std::string kEmoji = "\xF0\x9F\x98\x80";  // two UTF-16 units

// A 300 x 100 editor with a text, the selection from anchor to caret.
struct CaretEditor {
  TextEditor editor;
  explicit CaretEditor(const std::string& text, uint32_t anchor = 0, uint32_t caret = 0, int width = 300,
                  int height = 100) {
    editor.SetBackgroundEnabled(false);
    editor.SetLayoutSize(width, height);
    editor.SetText(text);
    editor.MoveCaret(CaretMove::AbsoluteLeading, anchor, false, true);
    editor.MoveCaret(CaretMove::AbsoluteLeading, caret, true, true);
  }
  TextEditor* operator->() { return &editor; }
};

TEST(TextEditor, KeysEditMoveAndAnswerWhetherTheTextChanged) {
  struct Case {
    const char* name;
    std::string text;
    uint32_t anchor, caret;
    unsigned key;
    uint32_t modifiers;
    std::string after;
    uint32_t anchor_after, caret_after;
    bool answer;
  };
  const std::string pair = "a" + kEmoji + "b";  // a, the pair at 1 and 2, b at 3
  const Case cases[] = {
      {"Backspace after CR LF removes both", "ab\r\ncd", 4, 4, VK_BACK, 0, "abcd", 2, 2, true},
      {"Backspace after a pair removes both", pair, 3, 3, VK_BACK, 0, "ab", 1, 1, true},
      {"Backspace after one unit", "abc", 2, 2, VK_BACK, kCtrl, "ac", 1, 1, true},
      {"Backspace at the start", "ab", 0, 0, VK_BACK, 0, "ab", 0, 0, false},
      {"Backspace removes a selection", "abcd", 1, 3, VK_BACK, 0, "ad", 1, 1, true},
      {"Backspace that joins CR and LF", "a\rx\nb", 3, 3, VK_BACK, 0, "a\r\nb", 1, 1, true},
      {"Delete one unit", "abc", 1, 1, VK_DELETE, 0, "ac", 1, 1, true},
      {"Delete a pair", pair, 1, 1, VK_DELETE, 0, "ab", 1, 1, true},
      {"Delete CR LF", "ab\r\ncd", 2, 2, VK_DELETE, 0, "abcd", 2, 2, true},
      {"Delete at the end", "abc", 3, 3, VK_DELETE, 0, "abc", 3, 3, false},
      {"Delete removes a selection", "abcd", 3, 1, VK_DELETE, 0, "ad", 1, 1, true},
      {"Delete that joins CR and LF", "a\rx\nb", 2, 2, VK_DELETE, 0, "a\r\nb", 1, 1, true},
      {"Enter replaces the middle two", "abcd", 1, 3, VK_RETURN, 0, "a\r\nd", 3, 3, true},
      {"Enter in nothing", "", 0, 0, VK_RETURN, 0, "\r\n", 2, 2, true},
      {"Left from after CR LF", "ab\r\ncd", 4, 4, VK_LEFT, 0, "ab\r\ncd", 2, 2, false},
      {"Right from before CR LF", "ab\r\ncd", 2, 2, VK_RIGHT, 0, "ab\r\ncd", 4, 4, false},
      {"Right over a pair", pair, 1, 1, VK_RIGHT, 0, pair, 3, 3, false},
      {"Left over a pair", pair, 3, 3, VK_LEFT, 0, pair, 1, 1, false},
      {"Right collapses a selection", "abc", 0, 1, VK_RIGHT, 0, "abc", 2, 2, false},
      {"Shift+Right extends", "abc", 0, 1, VK_RIGHT, kShift, "abc", 0, 2, false},
      {"Left at the start", "abc", 0, 0, VK_LEFT, 0, "abc", 0, 0, false},
      {"Right at the end", "abc", 3, 3, VK_RIGHT, 0, "abc", 3, 3, false},
      {"Ctrl+Right to the next word", "one two", 0, 0, VK_RIGHT, kCtrl, "one two", 4, 4, false},
      {"Ctrl+Right from before a space", "one two", 3, 3, VK_RIGHT, kCtrl, "one two", 4, 4, false},
      {"Ctrl+Right to the end", "one two", 4, 4, VK_RIGHT, kCtrl, "one two", 7, 7, false},
      {"Ctrl+Left to the word's start", "one two", 6, 6, VK_LEFT, kCtrl, "one two", 4, 4, false},
      {"Ctrl+Shift+Left", "one two", 4, 4, VK_LEFT, kCtrl | kShift, "one two", 4, 0, false},
      {"Home", "ab\r\ncd", 5, 5, VK_HOME, 0, "ab\r\ncd", 4, 4, false},
      {"End stops before the line break", "ab\r\ncd", 0, 0, VK_END, 0, "ab\r\ncd", 2, 2, false},
      {"End after a pair", "a" + kEmoji + "\r\nb", 0, 0, VK_END, 0, "a" + kEmoji + "\r\nb", 3, 3, false},
      {"End of an empty line stays on it", "a\r\n\r\nb", 3, 3, VK_END, 0, "a\r\n\r\nb", 3, 3, false},
      {"End of an empty first line", "\r\nab", 0, 0, VK_END, 0, "\r\nab", 0, 0, false},
      {"Shift+End", "ab\r\ncd", 4, 4, VK_END, kShift, "ab\r\ncd", 4, 6, false},
      {"Ctrl+Home", "ab\r\ncd", 5, 5, VK_HOME, kCtrl, "ab\r\ncd", 0, 0, false},
      {"Ctrl+End", "ab\r\ncd", 1, 1, VK_END, kCtrl, "ab\r\ncd", 6, 6, false},
      {"Up", "ab\r\ncd", 5, 5, VK_UP, 0, "ab\r\ncd", 1, 1, false},
      {"Down", "ab\r\ncd", 1, 1, VK_DOWN, 0, "ab\r\ncd", 5, 5, false},
      {"Shift+Down", "ab\r\ncd", 1, 1, VK_DOWN, kShift, "ab\r\ncd", 1, 5, false},
      {"Up on the first line", "ab\r\ncd", 1, 1, VK_UP, 0, "ab\r\ncd", 1, 1, false},
      {"Down past a short line", "abcdef\r\nx", 5, 5, VK_DOWN, 0, "abcdef\r\nx", 9, 9, false},
      {"Ctrl+A", "abc", 1, 1, 'A', kCtrl, "abc", 0, 3, false},
      {"A alone", "abc", 1, 1, 'A', 0, "abc", 1, 1, false},
      {"Ctrl+X without a selection", "abc", 1, 1, 'X', kCtrl, "abc", 1, 1, false},
      {"V alone", "abc", 1, 1, 'V', 0, "abc", 1, 1, false},
      {"Escape", "abc", 1, 2, VK_ESCAPE, 0, "abc", 1, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaretEditor editor(c.text, c.anchor, c.caret);
    ASSERT_EQ(editor->GetSelectionAnchor(), c.anchor);
    ASSERT_EQ(editor->GetCaretPosition(), c.caret);
    EXPECT_EQ(editor->OnKeyDown(c.key, c.modifiers), c.answer);
    EXPECT_EQ(editor->GetText(), c.after);
    EXPECT_EQ(editor->GetSelectionAnchor(), c.anchor_after);
    EXPECT_EQ(editor->GetCaretPosition(), c.caret_after);
    EXPECT_EQ(editor->HasSelection(), c.anchor_after != c.caret_after);
  }
}

TEST(TextEditor, TypingInsertsEachUnitAndTheCaretFollowsWholeClusters) {
  CaretEditor editor("ab", 1, 1);
  editor->InsertChar(u'x');
  EXPECT_EQ(editor->GetText(), "axb");
  EXPECT_EQ(editor->GetCaretPosition(), 2u);
  EXPECT_FALSE(editor->HasSelection());

  // A character outside the basic plane arrives as two units; the caret never stands between them.
  editor->InsertChar(u'\xD83D');
  editor->InsertChar(u'\xDE00');
  EXPECT_EQ(editor->GetText(), "ax" + kEmoji + "b");
  EXPECT_EQ(editor->GetCaretPosition(), 4u);
  editor->OnKeyDown(VK_LEFT, 0);
  EXPECT_EQ(editor->GetCaretPosition(), 2u);

  // A CR typed, then an LF: one line break, the caret after it.
  CaretEditor lines("ab", 1, 1);
  lines->InsertChar(u'\r');
  EXPECT_EQ(lines->GetCaretPosition(), 2u);
  lines->InsertChar(u'\n');
  EXPECT_EQ(lines->GetText(), "a\r\nb");
  EXPECT_EQ(lines->GetCaretPosition(), 3u);
  EXPECT_EQ(lines->GetLineMetrics().size(), 2u);

  // Typing replaces the selection; a combining mark joins the letter before it.
  CaretEditor selected("abcd", 1, 3);
  selected->InsertChar(u'e');
  selected->InsertChar(u'\x0301');
  EXPECT_EQ(selected->GetText(), "ae\xCC\x81" "d");
  EXPECT_EQ(selected->GetCaretPosition(), 3u);
  selected->OnKeyDown(VK_LEFT, 0);
  EXPECT_EQ(selected->GetCaretPosition(), 1u);

  // Up from every place under a pair lands on one of its edges, the trailing one past its middle.
  CaretEditor under(kEmoji + "\r\niiiiiiiiiiii");
  bool trailing = false;
  for (uint32_t i = 4; i <= under->GetTextLength(); ++i) {
    under->MoveCaret(CaretMove::AbsoluteLeading, i, false, true);
    under->OnKeyDown(VK_UP, 0);
    const uint32_t caret = under->GetCaretPosition();
    EXPECT_TRUE(caret == 0 || caret == 2) << i << " -> " << caret;
    trailing |= caret == 2;
  }
  EXPECT_TRUE(trailing);

  // Appending leaves caret and selection where they were.
  CaretEditor appended("ab", 0, 0);
  appended->InsertText("cd");
  EXPECT_EQ(appended->GetText(), "abcd");
  EXPECT_EQ(appended->GetCaretPosition(), 0u);
  EXPECT_EQ(appended->GetSelectionAnchor(), 0u);

  // A key repeat flood edits and stops at the ends.
  CaretEditor flood(std::string(200, 'w'), 0, 0);
  for (int i = 0; i < 300; ++i) flood->OnKeyDown(VK_RIGHT, 0);
  EXPECT_EQ(flood->GetCaretPosition(), 200u);
  int removed = 0;
  for (int i = 0; i < 300; ++i) removed += flood->OnKeyDown(VK_BACK, 0);
  EXPECT_EQ(removed, 200);
  EXPECT_EQ(flood->GetText(), "");
  EXPECT_EQ(flood->GetCaretPosition(), 0u);
}

TEST(TextEditor, SelectedTextIsTheSameWhicheverWayItWasMade) {
  const std::string text = "h\xC3\xA9llo " + kEmoji + " w";
  CaretEditor rightwards(text, 1, 8);
  CaretEditor leftwards(text, 8, 1);
  EXPECT_EQ(rightwards->GetSelectedText(), "\xC3\xA9llo " + kEmoji);
  EXPECT_EQ(leftwards->GetSelectedText(), rightwards->GetSelectedText());

  // A shorter text clips the selection at its end, and caret and anchor stay inside it.
  CaretEditor shortened("abcdef", 0, 6);
  shortened->SetText("ab");
  EXPECT_EQ(shortened->GetSelectedText(), "ab");
  EXPECT_LE(shortened->GetCaretPosition(), 2u);
  EXPECT_LE(shortened->GetSelectionAnchor(), 2u);
  // A text that puts a caret inside a pair moves it to the pair's start.
  CaretEditor inside("abc", 2, 2);
  inside->SetText("a" + kEmoji);
  EXPECT_EQ(inside->GetCaretPosition(), 1u);
  EXPECT_EQ(inside->GetSelectionAnchor(), 1u);
}

TEST(TextEditor, WordsAndLinesAreSelectedAroundTheCaret) {
  CaretEditor word("one two three", 5, 5);
  word->SelectWord();
  EXPECT_EQ(word->GetSelectedText(), "two ");
  CaretEditor line("first\r\nsecond line\r\nthird", 10, 10);
  line->SelectLine();
  EXPECT_EQ(line->GetSelectedText(), "second line");
  line->MoveCaretToLineStart();
  EXPECT_EQ(line->GetCaretPosition(), 7u);
  EXPECT_FALSE(line->HasSelection());
  line->MoveCaretToLineEnd();
  EXPECT_EQ(line->GetCaretPosition(), 18u);
  EXPECT_FALSE(line->HasSelection());
}

// The caret's x at each position, as the engine places it.
std::vector<float> CaretXs(TextEditor& editor) {
  std::vector<float> xs;
  for (uint32_t i = 0; i <= editor.GetTextLength(); ++i) {
    editor.MoveCaret(CaretMove::AbsoluteLeading, i, false, true);
    xs.push_back(editor.GetCaretRect().left);
  }
  return xs;
}

TEST(TextEditor, TheMousePlacesDragsAndExtends) {
  CaretEditor editor("Wave after wave");
  const std::vector<float> xs = CaretXs(editor.editor);
  const float y = editor->GetCaretRect().top + 5;
  editor->OnMouseDown(1, xs[2] + 1, y, 0);
  EXPECT_EQ(editor->GetCaretPosition(), 2u);
  EXPECT_FALSE(editor->IsScrollToEnd());
  // Past the middle of a character: its trailing edge.
  editor->OnMouseMove(xs[9] - 1, y);
  EXPECT_EQ(editor->GetSelectedText(), "ve afte");
  editor->OnMouseUp(1, xs[9] - 1, y);
  editor->OnMouseMove(xs[12], y);
  EXPECT_EQ(editor->GetSelectedText(), "ve afte") << "no drag after the release";

  editor->OnMouseDown(1, xs[12] + 1, y, kShift);
  EXPECT_EQ(editor->GetSelectedText(), "ve after w");
  editor->CancelMouseDrag();
  editor->OnMouseMove(xs[1], y);
  EXPECT_EQ(editor->GetSelectedText(), "ve after w");
  editor->OnMouseDown(3, xs[1], y, 0);
  EXPECT_EQ(editor->GetSelectedText(), "ve after w") << "only the left button places the caret";

  // Points are in the engine's box: a scrolled text is hit where it is drawn.
  editor->SetScrollOffset(-20, 0);
  editor->OnMouseDown(1, xs[5] - 20 + 1, y, 0);
  EXPECT_EQ(editor->GetCaretPosition(), 5u);
  editor->OnMouseDown(1, 1e9f, 1e9f, 0);
  EXPECT_EQ(editor->GetCaretPosition(), editor->GetTextLength());
  editor->OnMouseDown(1, -1e9f, -1e9f, 0);
  EXPECT_EQ(editor->GetCaretPosition(), 0u);
}

TEST(TextEditor, PageKeysScrollAndTheLastLineTurnsScrollToEndOn) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "line " + std::to_string(i) + "\r\n";
  text += "last";
  CaretEditor editor(text, 0, 0, 200, 66);  // three lines of 22 pixels
  editor->SetParagraphAlignmentTop();
  editor->DisableScrollToEnd();
  std::vector<int> scrolled;
  editor->scroll_changed.connect([&](int, int, int, int y) { scrolled.push_back(y); });
  // The caret keeps its place on the screen while the text moves up by a page under it.
  auto screen_top = [&] { return editor->GetCaretRect().top + editor->GetTransform().m[1][2]; };
  const float top_before = screen_top();
  editor->OnKeyDown(VK_NEXT, 0);
  const uint32_t after_one_page = editor->GetCaretPosition();
  EXPECT_GT(after_one_page, 0u);
  ASSERT_FALSE(scrolled.empty());
  EXPECT_LE(scrolled.back(), -66);
  EXPECT_EQ(screen_top(), top_before);
  EXPECT_FALSE(editor->IsScrollToEnd());
  editor->OnKeyDown(VK_PRIOR, 0);
  EXPECT_LT(editor->GetCaretPosition(), after_one_page);
  for (int i = 0; i < 20; ++i) editor->OnKeyDown(VK_NEXT, 0);
  EXPECT_TRUE(editor->IsScrollToEnd());
  EXPECT_GE(editor->GetCaretPosition(), editor->GetTextLength() - 4);
  // Ending on the last line keeps it in view.
  EXPECT_LE(scrolled.back(), -(22 * 21 - 66));
}

using test::Pixels;
using test::Rendered;

TEST(TextEditor, SelectedLineEndsAndTheMovedCaretAreDrawn) {
  CaretEditor editor("ab\r\ncd", 0, 0, 200, 60);
  editor->SetParagraphAlignmentTop();
  editor->SetTextColor(Color(0xFF000000u));  // black ink, so that blue is the selection's alone
  editor->SetSelectedTextColor(Color(0xFF000000u));
  editor->OnKeyDown('A', kCtrl);
  const Pixels selected = Rendered(editor.editor);
  // The line break's box is not text: filled over in the selection colour, 0xFF1A8DFF, right after "ab".
  const std::vector<float> first_line = CaretXs(editor.editor);
  editor->OnKeyDown('A', kCtrl);
  const auto end_of_ab = static_cast<uint32_t>(first_line[2]);
  const uint8_t* line_end = selected.at(end_of_ab + 2, 11);
  EXPECT_EQ(line_end[0], 0xFF);
  EXPECT_EQ(line_end[1], 0x8D);
  EXPECT_EQ(line_end[2], 0x1A);
  EXPECT_EQ(line_end[3], 0xFF);
  // Nothing of the selection beyond the text of the second line, or below it.
  EXPECT_EQ(selected.at(150, 33)[3], 0);
  EXPECT_EQ(selected.at(10, 50)[3], 0);

  // The caret bar follows End on the second line, in the caret colour.
  editor->SetCaretColor(Color(0xFF00FF00u));
  editor->SetFocus(true);
  editor->OnKeyDown(VK_END, 0);
  ASSERT_EQ(editor->GetCaretPosition(), 6u);
  const RectF caret = editor->GetCaretRect();
  EXPECT_EQ(caret.top, 22);
  const Pixels shown = Rendered(editor.editor);
  const auto bar_x = static_cast<uint32_t>(caret.left + 1);  // inside the two pixels, wherever the edge falls
  const uint8_t* bar = shown.at(bar_x, 33);
  EXPECT_EQ(bar[1], 0xFF);
  EXPECT_EQ(bar[3], 0xFF);
  EXPECT_EQ(shown.at(bar_x, 11)[1], 0) << "not on the first line";
}

}  // namespace
}  // namespace qel
