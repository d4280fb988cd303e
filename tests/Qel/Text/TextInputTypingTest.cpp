// The text field in a real window, typed into through XTest and xdotool as a user's keyboard would, its
// pixels read back from the X server: the typed text with the red caret after it, a character outside the
// basic plane arriving whole, and the selection with its line-end box in the selection colour.
#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Qel/Compositor/DrawingFixtures.h"
#include "Qel/Text/TextEditor.h"
#include "Qel/Text/TextInput.h"
#include "Qel/Timers/TimerHandler.h"
#include "QelPlatform/Process.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kSelectionBlue = 0x1A8DFF;
constexpr int32_t kFieldX = 20, kFieldY = 20, kFieldWidth = 300;

bool IsInk(uint32_t rgb) { return (rgb >> 16 & 0xFF) > 0xA0 && (rgb >> 8 & 0xFF) > 0xA0 && (rgb & 0xFF) > 0xA0; }

class TextInputTyping : public test::DrawingWindow {
 protected:
  // A window holding one field; the window's timers stand still, so the caret stays in its shown phase.
  void StartWithField(const std::string& title, TextInput* field, int32_t height) {
    field_height_ = height;
    Start(title, [&](WindowThread& thread, Layout* layout) {
      thread.GetTimerHandler()->SetClock([] { return 0.0; });
      field_ = field;
      test::Place(layout, field, kFieldX, kFieldY, kFieldWidth, height);
    });
  }
  // A click into the field gives it the key focus.
  void ClickIntoField() {
    input_.MoveTo(x_ + kFieldX + 40, y_ + kFieldY + field_height_ / 2);
    input_.Click(1);
    ASSERT_TRUE(test::WaitFor([&] { return Get<bool>([&] { return field_->IsEditing(); }); }, 10000));
  }
  template <class T>
  T Get(const std::function<T()>& read) {
    T value{};
    On([&] { value = read(); });
    return value;
  }
  std::string FieldText() {
    return Get<std::string>([&] { return field_->GetText(); });
  }
  TextEditor& Editor() { return *static_cast<TextEditor*>(field_->GetTextEngine()); }

  TextInput* field_ = nullptr;
  int32_t field_height_ = 0;
};

TEST_F(TextInputTyping, TypedTextAppearsInAFocusedFieldWithARedCaret) {
  StartWithField("typing", new TextInputLine, 30);
  ClickIntoField();
  input_.Tap(XK_a);
  input_.Tap(XK_b);
  // With Shift held the same key types a capital.
  input_.Key(XK_Shift_L, true);
  input_.Tap(XK_w);
  input_.Key(XK_Shift_L, false);
  input_.Tap(XK_w);
  ASSERT_TRUE(test::WaitFor([&] { return FieldText() == "abWw"; }, 10000)) << FieldText();

  Render(true);
  const Geometry caret = Get<Geometry>([&] { return field_->GetCaretRectangle(); });
  ASSERT_TRUE(Get<bool>([&] { return field_->IsCaretVisible(); }));
  ASSERT_EQ(caret.width, 2);
  ASSERT_GT(caret.height, 10);
  const std::vector<uint32_t> pixels = Read(kFieldX, kFieldY, kFieldWidth, 30);
  auto at = [&](int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * kFieldWidth + x]; };
  // The caret bar, whole, in red.
  for (int32_t y = caret.y + 1; y < caret.y + caret.height - 1; ++y) {
    for (int32_t x = caret.x; x < caret.x + caret.width; ++x) EXPECT_EQ(at(x, y), kRed) << x << "," << y;
  }
  // White ink before it, none past it (a glyph's edge may touch the bar).
  int ink_before = 0, ink_after = 0;
  for (int32_t y = 0; y < 30; ++y) {
    for (int32_t x = 0; x < kFieldWidth; ++x) {
      if (!IsInk(at(x, y))) continue;
      if (x < caret.x) ++ink_before;
      if (x >= caret.x + caret.width + 2) ++ink_after;
    }
  }
  EXPECT_GT(ink_before, 30);
  EXPECT_EQ(ink_after, 0);
  EXPECT_EQ(at(kFieldWidth - 1, 15), test::DrawingWindow::kBackground);
}

TEST_F(TextInputTyping, AnEmojiTypedByXdotoolInsertsBothUnits) {
  StartWithField("emoji", new TextInputLine, 30);
  ClickIntoField();
  input_.Tap(XK_x);
  ASSERT_TRUE(test::WaitFor([&] { return FieldText() == "x"; }, 10000));
  std::string output;
  int code = -1;
  // xdotool binds the emoji to a spare key and takes the binding back after the delay: a long one keeps it
  // there until a loaded machine's window thread has looked the key up.
  ASSERT_TRUE(platform::SpawnProcessCaptureOutput({"xdotool", "type", "--delay", "2000", "\xF0\x9F\x98\x80"},
                                                  &output, &code));
  ASSERT_EQ(code, 0);
  ASSERT_TRUE(test::WaitFor([&] { return FieldText() == "x\xF0\x9F\x98\x80"; }, 10000)) << FieldText();
  EXPECT_EQ(Get<uint32_t>([&] { return Editor().GetTextLength(); }), 3u);
  EXPECT_EQ(Get<uint32_t>([&] { return Editor().GetCaretPosition(); }), 3u);
}

TEST_F(TextInputTyping, TheSelectionAndTheLineEndBoxAreDrawnInTheSelectionColour) {
  StartWithField("selection", new TextInput("ab\r\ncd", true), 60);
  ClickIntoField();
  // Where the first line ends, and the middle of that line, in the field's coordinates.
  float line_end_x = 0, line_middle_y = 0, second_end_x = 0, second_middle_y = 0;
  On([&] {
    const TextMatrix3 transform = Editor().GetTransform();
    Editor().MoveCaret(CaretMove::AbsoluteLeading, 2, false, true);
    const RectF first = Editor().GetCaretRect();
    line_end_x = transform.m[0][2] + first.left;
    line_middle_y = transform.m[1][2] + (first.top + first.bottom) / 2;
    Editor().MoveCaret(CaretMove::TextEnd, 0, false, true);
    const RectF second = Editor().GetCaretRect();
    second_end_x = transform.m[0][2] + second.left;
    second_middle_y = transform.m[1][2] + (second.top + second.bottom) / 2;
  });
  input_.Key(XK_Control_L, true);
  input_.Tap(XK_a);
  input_.Key(XK_Control_L, false);
  ASSERT_TRUE(test::WaitFor([&] { return Get<std::string>([&] { return Editor().GetSelectedText(); }) ==
                                         "ab\r\ncd"; }, 10000));
  Render(true);
  const std::vector<uint32_t> pixels = Read(kFieldX, kFieldY, kFieldWidth, 60);
  auto at = [&](float x, float y) {
    return pixels[static_cast<size_t>(y) * kFieldWidth + static_cast<size_t>(x)];
  };
  // The line break's box, just after "ab".
  EXPECT_EQ(at(line_end_x + 2, line_middle_y), kSelectionBlue);
  // Behind the selected text the fill shows between the glyphs of both lines.
  int blue_first = 0, blue_second = 0;
  for (float x = 0; x < line_end_x; ++x) blue_first += at(x, line_middle_y) == kSelectionBlue;
  for (float x = 0; x < second_end_x; ++x) blue_second += at(x, second_middle_y) == kSelectionBlue;
  EXPECT_GT(blue_first, 0);
  EXPECT_GT(blue_second, 0);
  // Nothing selected beyond the second line's text.
  EXPECT_EQ(at(second_end_x + 30, second_middle_y), test::DrawingWindow::kBackground);
}

}  // namespace
}  // namespace qel
