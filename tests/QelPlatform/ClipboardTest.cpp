// The clipboard against other X clients: xclip as owner and as reader, and an owner thread serving from its loop.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "QelPlatform/Clipboard.h"
#include "QelPlatform/MessageQueue.h"
#include "QelPlatform/Process.h"
#include "QelPlatform/Thread.h"
#include "QelPlatform/Time.h"
#include "QelPlatform/Wait.h"
#include "QelPlatform/Window.h"
#include "support/PrivateXServer.h"
#include "support/XclipOwner.h"

namespace qel::platform {
namespace {

static const bool kPrivateServer = test::UsePrivateXServer(__FILE__);

class Clipboard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(InitializeWindowing()); }
};

TEST_F(Clipboard, NoOwnerGivesEmptyTextAtOnce) {
  test::ClearClipboardOwner();
  uint32_t start = GetTickCount();
  EXPECT_EQ(GetClipboardText(), "");
  EXPECT_LT(GetTickCount() - start, 1000u);
}

struct OwnerCase {
  const char* target;
  std::string bytes;
  std::string expected;
};

TEST_F(Clipboard, TextOfAnotherOwnerInItsForms) {
  const std::string big(5u << 20, 'q');  // more than one request holds: sent in increments
  const OwnerCase cases[] = {
      {"UTF8_STRING", "h\xC3\xA9llo", "h\xC3\xA9llo"},
      {"STRING", "h\xE9llo", "h\xC3\xA9llo"},  // Latin-1 when no UTF-8 form is offered
      {"UTF8_STRING", std::string("cut\0here", 8), "cut"},
      {"UTF8_STRING", big, big},
      {"image/png", "\x89PNG", ""},
  };
  for (const OwnerCase& c : cases) {
    test::XclipOwner xclip(c.target, c.bytes);
    ASSERT_TRUE(xclip.owns()) << c.target;
    std::string text = GetClipboardText();
    EXPECT_EQ(text.size(), c.expected.size()) << c.target;
    EXPECT_TRUE(text == c.expected) << c.target << " " << text.substr(0, 40);
  }
}

TEST_F(Clipboard, AnOwnerThreadServesOtherClientsFromItsLoop) {
  const std::string text = "copy \xE2\x9C\x93 of a shader";
  std::atomic<int> owned{0};  // 1 owned, -1 failed
  std::atomic<bool> stop{false};
  std::thread owner([&] {
    owned = SetClipboardText(text) ? 1 : -1;
    while (!stop) {
      MSG msg;
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
      MsgWaitForMultipleObjects(0, nullptr, false, 10);
    }
  });
  while (owned == 0) Sleep(1);
  ASSERT_EQ(owned, 1);

  std::string output;
  int code = -1;
  ASSERT_TRUE(SpawnProcessCaptureOutput({"xclip", "-o", "-selection", "clipboard"}, &output, &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(output, text);
  ASSERT_TRUE(SpawnProcessCaptureOutput({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"}, &output, &code));
  EXPECT_NE(output.find("UTF8_STRING"), std::string::npos) << output;
  EXPECT_EQ(GetClipboardText(), text) << "another thread of the owner's process";

  stop = true;
  owner.join();
  // The owner's connection has gone with its thread; nothing stale is answered.
  EXPECT_EQ(GetClipboardText(), "");
}

TEST_F(Clipboard, TheOwningThreadReadsItsOwnTextWithoutWaitingForItself) {
  ASSERT_TRUE(SetClipboardText("mine"));
  uint32_t start = GetTickCount();
  EXPECT_EQ(GetClipboardText(), "mine");
  EXPECT_LT(GetTickCount() - start, 1000u);
  test::ClearClipboardOwner();
}

}  // namespace
}  // namespace qel::platform
