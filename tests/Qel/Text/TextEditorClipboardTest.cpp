// The text engine's clipboard keys against another X client: xclip reads what a copy put there while this
// thread serves it from its message loop, and owns what a paste takes.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "Qel/Text/TextEditor.h"
#include "QelGraphics/Display/Event.h"
#include "QelPlatform/MessageQueue.h"
#include "QelPlatform/Process.h"
#include "QelPlatform/Wait.h"
#include "QelPlatform/Window.h"
#include "QelPlatform/WindowKeys.h"
#include "Qel/Text/EditorKeys.h"
#include "support/TestWindow.h"
#include "support/XclipOwner.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using namespace platform;

using test::kCtrl;
using test::kShift;

class TextEditorClipboard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(InitializeWindowing()); }

  void SetUp() override {
    editor_.SetLayoutSize(300, 30);
    test::ClearClipboardOwner();
  }

  void Select(const std::string& text, uint32_t anchor, uint32_t caret) {
    editor_.SetText(text);
    editor_.MoveCaret(CaretMove::AbsoluteLeading, anchor, false, true);
    editor_.MoveCaret(CaretMove::AbsoluteLeading, caret, true, true);
  }

  // What `xclip -o` reads from the clipboard while this thread pumps its messages, as a window thread does.
  static std::string ReadWithXclip() {
    std::string output;
    std::atomic<bool> done{false};
    std::thread reader([&] {
      int code = -1;
      if (!SpawnProcessCaptureOutput({"xclip", "-o", "-selection", "clipboard"}, &output, &code) || code != 0) {
        output = "<xclip failed>";
      }
      done = true;
    });
    while (!done) {
      MSG msg;
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
      MsgWaitForMultipleObjects(0, nullptr, false, 10);
    }
    reader.join();
    return output;
  }

  TextEditor editor_;
};

TEST_F(TextEditorClipboard, CopyingPutsExactlyTheSelectedUnitsThere) {
  // Four units, the middle two not ASCII.
  Select("x\xC3\xA9\xE2\x9C\x93y", 1, 3);
  EXPECT_FALSE(editor_.OnKeyDown('C', kCtrl));
  EXPECT_EQ(ReadWithXclip(), "\xC3\xA9\xE2\x9C\x93");
  EXPECT_EQ(editor_.GetText(), "x\xC3\xA9\xE2\x9C\x93y");

  Select("abcd", 3, 1);
  EXPECT_FALSE(editor_.OnKeyDown(VK_INSERT, kCtrl));
  EXPECT_EQ(ReadWithXclip(), "bc");

  // Cut: copied, then gone from the text.
  Select("one two", 0, 4);
  EXPECT_TRUE(editor_.OnKeyDown('X', kCtrl));
  EXPECT_EQ(editor_.GetText(), "two");
  EXPECT_EQ(ReadWithXclip(), "one ");

  // Without a selection nothing is copied: the clipboard keeps what it had.
  EXPECT_FALSE(editor_.OnKeyDown('X', kCtrl));
  EXPECT_FALSE(editor_.OnKeyDown('C', kCtrl));
  EXPECT_EQ(ReadWithXclip(), "one ");
  test::ClearClipboardOwner();
}

TEST_F(TextEditorClipboard, PastingInsertsAnotherClientsTextAndPutsTheCaretAfterIt) {
  struct Case {
    const char* name;
    const char* target;
    std::string bytes;
    unsigned key;
    uint32_t modifiers;
    std::string text;
    uint32_t anchor, caret;
    bool answer;
    std::string after;
    uint32_t caret_after;
  };
  const Case cases[] = {
      {"Shift+Insert", "UTF8_STRING", "new", VK_INSERT, kShift, "ab", 1, 1, true, "anewb", 4},
      {"Ctrl+V over a selection", "UTF8_STRING", "\xF0\x9F\x98\x80", 'V', kCtrl, "abcd", 1, 3, true,
       "a\xF0\x9F\x98\x80" "d", 3},
      {"Latin-1 text", "STRING", "caf\xE9", 'V', kCtrl, "", 0, 0, true, "caf\xC3\xA9", 4},
      {"malformed UTF-8", "UTF8_STRING", "x\xFFy", 'V', kCtrl, "", 0, 0, true, "x\xEF\xBF\xBDy", 3},
      {"an encoded surrogate", "UTF8_STRING", "\xED\xA0\x80", 'V', kCtrl, "", 0, 0, true,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", 3},
      {"up to a NUL", "UTF8_STRING", std::string("cut\0here", 8), 'V', kCtrl, "", 0, 0, true, "cut", 3},
      {"a CR before the text's LF", "UTF8_STRING", "x\r", 'V', kCtrl, "a\nb", 1, 1, true, "ax\r\nb", 4},
      {"no text: the selection stays", "image/png", "\x89PNG", 'V', kCtrl, "abcd", 1, 3, false, "abcd", 3},
      {"Shift+Ctrl+Insert copies", "UTF8_STRING", "new", VK_INSERT, kShift | kCtrl, "ab", 0, 1, false, "ab", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::XclipOwner xclip(c.target, c.bytes);
    ASSERT_TRUE(xclip.owns());
    Select(c.text, c.anchor, c.caret);
    EXPECT_EQ(editor_.OnKeyDown(c.key, c.modifiers), c.answer);
    EXPECT_EQ(editor_.GetText(), c.after);
    EXPECT_EQ(editor_.GetCaretPosition(), c.caret_after);
    EXPECT_EQ(editor_.HasSelection(), c.after == c.text && c.anchor != c.caret);
  }

  // Without any owner a paste changes nothing either.
  test::ClearClipboardOwner();
  Select("abcd", 1, 3);
  EXPECT_FALSE(editor_.OnKeyDown('V', kCtrl));
  EXPECT_EQ(editor_.GetSelectedText(), "bc");
}

TEST_F(TextEditorClipboard, APasteOverAMebibyteIsCutBetweenCharacters) {
  // The limit falls between the two halves of the emoji: it goes as a whole.
  const std::string bytes = std::string(TextEditor::kMaxPasteUnits - 1, 'a') + "\xF0\x9F\x98\x80" + "tail";
  test::XclipOwner xclip("UTF8_STRING", bytes);
  ASSERT_TRUE(xclip.owns());
  editor_.SetText("");
  EXPECT_TRUE(editor_.OnKeyDown('V', kCtrl));
  EXPECT_EQ(editor_.GetTextLength(), TextEditor::kMaxPasteUnits - 1);
  EXPECT_EQ(editor_.GetCaretPosition(), TextEditor::kMaxPasteUnits - 1);
  EXPECT_EQ(editor_.GetText().back(), 'a');
}

}  // namespace
}  // namespace qel
