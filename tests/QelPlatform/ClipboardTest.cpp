// The clipboard against other X clients: xclip as owner and as reader, and an owner thread serving from its loop.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>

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
#include "support/ScratchDir.h"

extern char** environ;

namespace qel::platform {
namespace {

static auto* const kServer = ::testing::AddGlobalTestEnvironment(new test::PrivateXServer);

class Clipboard : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(InitializeWindowing()); }
  void SetUp() override {
    probe_ = XOpenDisplay(nullptr);
    ASSERT_NE(probe_, nullptr);
    clipboard_ = XInternAtom(probe_, "CLIPBOARD", False);
  }
  void TearDown() override {
    StopXclip();
    XCloseDisplay(probe_);
  }

  void ClearOwner() {
    XSetSelectionOwner(probe_, clipboard_, None, CurrentTime);
    XSync(probe_, False);
  }

  // xclip owning the clipboard with bytes offered as target; true once it owns it.
  bool StartXclip(const std::string& target, const std::string& bytes) {
    ClearOwner();
    std::string file = dir_.WriteFile("clip", bytes);
    const char* argv[] = {"xclip", "-selection", "clipboard", "-t", target.c_str(), "-i", file.c_str(), "-quiet",
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    int rc = posix_spawnp(&xclip_, "xclip", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
      xclip_ = 0;
      return false;
    }
    uint32_t start = GetTickCount();
    while (GetTickCount() - start < 3000) {
      if (XGetSelectionOwner(probe_, clipboard_) != None) return true;
      Sleep(10);
    }
    return false;
  }
  void StopXclip() {
    if (xclip_ > 0) {
      kill(xclip_, SIGTERM);
      waitpid(xclip_, nullptr, 0);
      xclip_ = 0;
    }
  }

  Display* probe_ = nullptr;
  Atom clipboard_ = None;
  test::ScratchDir dir_;
  pid_t xclip_ = 0;
};

TEST_F(Clipboard, NoOwnerGivesEmptyTextAtOnce) {
  ClearOwner();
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
    ASSERT_TRUE(StartXclip(c.target, c.bytes)) << c.target;
    std::string text = GetClipboardText();
    EXPECT_EQ(text.size(), c.expected.size()) << c.target;
    EXPECT_TRUE(text == c.expected) << c.target << " " << text.substr(0, 40);
    StopXclip();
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
  ClearOwner();
}

}  // namespace
}  // namespace qel::platform
