/*
 * Drives the message box through its three ways of getting an answer: a handler installed by the
 * test, a helper program found on PATH, and a printed line when there is no display or no helper.
 * Environment overrides choose the way, and a fake zenity or kdialog supplies an exit code and
 * output while recording its arguments. The tests then compare the returned button, the printed
 * text or the recorded arguments.
 */
#include <gtest/gtest.h>

#include "QelPlatform/MessageBox.h"
#include "support/FakeHelper.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"

namespace qel::platform {
namespace {

// Mixes quotes, shell syntax and markup, so any quoting, expansion or escaping on the way would
// change the text and fail the comparisons.
const char kTrickyText[] = "Delete \"a b.dds\"; rm -rf $(pwd) `id` <b>&amp;</b>";

struct FallbackCase {
  uint32_t style;
  int answer;
};

TEST(MessageBox, WithoutDisplayPrintsAndAnswersTheSafeButton) {
  // Where a style has a cancel button that is the answer, otherwise the one that declines: No for
  // yes/no, Abort for abort/retry/ignore. A lone OK leaves no choice.
  const FallbackCase cases[] = {
      {MB_OK | MB_ICONERROR, IDOK},          {MB_OKCANCEL, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, IDNO},    {MB_YESNOCANCEL, IDCANCEL},
      {MB_RETRYCANCEL, IDCANCEL},            {MB_CANCELTRYCONTINUE, IDCANCEL},
      {MB_ABORTRETRYIGNORE, IDABORT},
  };
  test::ScopedEnv no_display("DISPLAY", nullptr);
  for (const FallbackCase& c : cases) {
    // Only one stderr capture may be active at a time, so each row must collect its text before
    // the next begins.
    testing::internal::CaptureStderr();
    int answer = MessageBox(nullptr, kTrickyText, "Dravolith", c.style);
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, c.answer) << c.style;
    EXPECT_EQ(printed, std::string("Dravolith: ") + kTrickyText + "\n");
  }
}

TEST(MessageBox, NoHelperBehavesAsNoDisplay) {
  test::ScratchDir empty;
  test::ScopedEnv display("DISPLAY", ":987");
  // PATH names an empty folder, so the lookup finds no helper although DISPLAY is set.
  test::ScopedEnv path("PATH", empty.Root().c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBox(nullptr, "text", "Error", MB_YESNO), IDNO);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Error: text"), std::string::npos);
}

TEST(MessageBox, ScriptedHandlerReplacesTheHelper) {
  std::string seen_text, seen_caption;
  uint32_t seen_style = 0;
  SetMessageBoxHandlerForTesting([&](const std::string& text, const std::string& caption, uint32_t style) {
    seen_text = text;
    seen_caption = caption;
    seen_style = style;
    return IDRETRY;
  });
  // IDRETRY differs from the fallback's IDCANCEL for this style, so the answer can only have come
  // from the handler.
  EXPECT_EQ(MessageBox(nullptr, "t", "c", MB_RETRYCANCEL | MB_ICONWARNING), IDRETRY);
  EXPECT_EQ(seen_text, "t");
  EXPECT_EQ(seen_caption, "c");
  EXPECT_EQ(seen_style, MB_RETRYCANCEL | MB_ICONWARNING);
  // The handler refers to this test's locals and must be removed before they go out of scope.
  SetMessageBoxHandlerForTesting(nullptr);
  test::ScopedEnv no_display("DISPLAY", nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBox(nullptr, "t", "c", MB_RETRYCANCEL), IDCANCEL);
  testing::internal::GetCapturedStderr();
}

struct HelperCase {
  const char* helper;
  uint32_t style;
  const char* exit_code;
  const char* output;
  int answer;
};

TEST(MessageBox, HelperOutcomesMapToAnswers) {
  // An exit code alone cannot tell apart three buttons with zenity: code 1 means cancel unless the
  // output names the extra button, as "No\n" does. With kdialog the code decides by itself: 0, 1
  // and 2 are the first, second and third button. A box with just OK answers IDOK even on code 1.
  const HelperCase cases[] = {
      {"zenity", MB_OK, "1", "", IDOK},
      {"zenity", MB_OKCANCEL, "0", "", IDOK},
      {"zenity", MB_OKCANCEL, "1", "", IDCANCEL},
      {"zenity", MB_YESNOCANCEL, "0", "", IDYES},
      {"zenity", MB_YESNOCANCEL, "1", "No\n", IDNO},
      {"zenity", MB_YESNOCANCEL, "1", "", IDCANCEL},
      {"zenity", MB_CANCELTRYCONTINUE, "1", "Try Again\n", IDTRYAGAIN},
      {"zenity", MB_CANCELTRYCONTINUE, "0", "", IDCONTINUE},
      {"zenity", MB_ABORTRETRYIGNORE, "1", "Retry\n", IDRETRY},
      {"kdialog", MB_YESNOCANCEL, "1", "", IDNO},
      {"kdialog", MB_YESNOCANCEL, "2", "", IDCANCEL},
      {"kdialog", MB_YESNO, "0", "", IDYES},
      {"kdialog", MB_ABORTRETRYIGNORE, "2", "", IDIGNORE},
  };
  test::ScopedEnv display("DISPLAY", ":987");
  for (const HelperCase& c : cases) {
    test::FakeHelper helper(c.helper);
    test::ScopedEnv path("PATH", helper.Folder());
    test::ScopedEnv code("FAKE_EXIT", c.exit_code);
    test::ScopedEnv output("FAKE_OUTPUT", c.output);
    EXPECT_EQ(MessageBox(nullptr, kTrickyText, "Caption", c.style), c.answer)
        << c.helper << " style " << c.style << " exit " << c.exit_code;
    std::string args = helper.ArgumentLines();
    EXPECT_NE(args.find(kTrickyText), std::string::npos) << args;
    EXPECT_NE(args.find("Caption"), std::string::npos) << args;
  }
}

TEST(MessageBox, ZenityGetsPlainTextAndTheBoxKind) {
  test::FakeHelper helper("zenity");
  test::ScopedEnv display("DISPLAY", ":987");
  test::ScopedEnv path("PATH", helper.Folder());
  test::ScopedEnv code("FAKE_EXIT", "0");
  test::ScopedEnv output("FAKE_OUTPUT", "");
  MessageBox(nullptr, kTrickyText, "Error", MB_OK | MB_ICONERROR);
  // A plain OK box gets no label options, whereas the yes/no box below names both buttons.
  EXPECT_EQ(helper.ArgumentLines(), std::string("--error\n--title=Error\n--text=") + kTrickyText + "\n--no-markup\n");
  MessageBox(nullptr, "Overwrite?", "Dravolith", MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(helper.ArgumentLines(),
            "--question\n--ok-label=Yes\n--cancel-label=No\n--title=Dravolith\n--text=Overwrite?\n--no-markup\n");
}

}  // namespace
}  // namespace qel::platform
