// The clipboard against other X clients: xclip as owner and as reader, and an owner thread serving from its loop.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "QelPlatform/Clipboard.h"
#include "QelPlatform/MessageQueue.h"
#include "QelPlatform/Process.h"
#include "QelPlatform/Thread.h"
#include "QelPlatform/Time.h"
#include "QelPlatform/Wait.h"
#include "QelPlatform/Window.h"
#include "support/TestWindow.h"
#include "support/XclipOwner.h"

namespace qel::platform {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

class Clipboard : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the tests share one start of the windowing.
  static void SetUpTestSuite() { ASSERT_TRUE(test::StartWindowing()); }
};

TEST_F(Clipboard, NoOwnerGivesEmptyTextAtOnce) {
  test::ClearClipboardOwner();
  uint32_t start = GetTickCount();
  EXPECT_EQ(GetClipboardText(), "");
  EXPECT_LT(GetTickCount() - start, 1000u);
}

// The bytes xclip offers under one target, and the UTF-8 text the reader must make of them.
struct OwnerCase {
  const char* target;
  std::string bytes;
  std::string expected;
};

TEST_F(Clipboard, TextOfAnotherOwnerInItsForms) {
  const std::string big(5u << 20, 'q');  // more than one request holds: sent in increments
  // The third case gives its length, 8, because the literal holds a zero byte; the text read ends
  // there, as "cut". An owner with only a picture gives empty text.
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
    // Compared as a bool, so that a failure prints 40 characters and not 5 MiB.
    EXPECT_TRUE(text == c.expected) << c.target << " " << text.substr(0, 40);
  }
}

// An owner on a connection of its own that sends its text as UTF8_STRING in increments of `chunk` bytes,
// pausing before each; after `most` increments it stops answering.
class PacedOwner {
 public:
  PacedOwner(std::string text, size_t chunk, std::chrono::milliseconds pause, int most)
      : text_(std::move(text)), chunk_(chunk), pause_(pause), most_(most) {
    // Started in the body, once all members are initialised, since Serve reads them. The wait
    // below returns only when ownership is settled, so a reader created afterwards cannot come too
    // early.
    thread_ = std::thread([this] { Serve(); });
    while (owns_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~PacedOwner() {
    // Serve looks at this between events, at the latest after a 20 ms poll or one pause; the join
    // keeps the members alive until it has returned.
    stop_ = true;
    thread_.join();
  }
  PacedOwner(const PacedOwner&) = delete;
  PacedOwner& operator=(const PacedOwner&) = delete;

  bool owns() const { return owns_ == 1; }

 private:
  // Sends the text by the INCR protocol: a request is answered with a property that announces the
  // size, and each time the reader deletes that property the next chunk is put in its place, until
  // an empty one marks the end.
  void Serve() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
      owns_ = -1;
      return;
    }
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom incr = XInternAtom(d, "INCR", False);
    ::Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, clipboard, window, CurrentTime);
    // Asking the server back is a round trip, so the selection is really taken before the
    // constructor is let go.
    owns_ = XGetSelectionOwner(d, clipboard) == window ? 1 : -1;
    ::Window requestor = None;
    Atom property = None;
    size_t sent = 0;
    // Not reset by a new request: the limit holds for the owner's whole life.
    int increments = 0;
    while (!stop_) {
      // Xlib may already have read events into its own queue, where a poll of the socket would not
      // see them; so the queue is asked first.
      if (XPending(d) == 0) {
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, 20);
        continue;
      }
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == SelectionRequest && e.xselectionrequest.target == utf8) {
        requestor = e.xselectionrequest.requestor;
        property = e.xselectionrequest.property;
        sent = 0;
        // Must come before the notify: the reader deletes the property as soon as it hears of it,
        // and that first deletion starts the chunks.
        XSelectInput(d, requestor, PropertyChangeMask);
        // Xlib takes format 32 data as an array of long, even where long has 64 bits.
        const long size = static_cast<long>(text_.size());
        XChangeProperty(d, requestor, property, incr, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&size), 1);
        XEvent notify{};
        notify.xselection = {SelectionNotify, 0, True, d, requestor, clipboard, utf8, property, e.xselectionrequest.time};
        XSendEvent(d, requestor, False, 0, &notify);
        XFlush(d);
      } else if (e.type == PropertyNotify && e.xproperty.window == requestor && e.xproperty.atom == property &&
                 e.xproperty.state == PropertyDelete && increments < most_) {
        // The last value was taken: the next increment, an empty one at the end.
        std::this_thread::sleep_for(pause_);
        // Zero once everything is sent: 4 MiB in chunks of 128 KiB makes 32 full increments, and
        // the 33rd is the empty one.
        const size_t n = std::min(chunk_, text_.size() - sent);
        XChangeProperty(d, requestor, property, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text_.data() + sent), static_cast<int>(n));
        XFlush(d);
        sent += n;
        ++increments;
        // The reader deletes the empty value too; with no requestor that deletion is not answered.
        if (n == 0) requestor = None;
      }
    }
    XCloseDisplay(d);
  }

  const std::string text_;
  const size_t chunk_;
  const std::chrono::milliseconds pause_;
  const int most_;
  std::atomic<int> owns_{0};  // 1 owns, -1 failed
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A text that keeps coming in increments is read whole however long it takes, while an owner that only
// trickles is given up on about as soon as one that does not answer.
TEST_F(Clipboard, AnIncrementalTransferIsCutOffOnlyWhenItStopsComing) {
  struct PacedCase {
    const char* name;
    size_t size, chunk;
    std::chrono::milliseconds pause;
    int most;
    bool whole;
  };
  // The second text would need 65536 increments of 16 bytes; the owner stops after 160, which is
  // 2560 bytes in about 8 s.
  const PacedCase cases[] = {
      {"32 increments of 128 KiB, 2.6 s in all", 4u << 20, 128u << 10, std::chrono::milliseconds(80), 1000, true},
      {"16 bytes every 50 ms, for 8 s", 1u << 20, 16, std::chrono::milliseconds(50), 160, false},
  };
  for (const PacedCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text(c.size, '\0');
    // 128 KiB is not a multiple of 26, so neighbouring chunks start at different letters and a
    // swapped or lost one shows.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    PacedOwner owner(text, c.chunk, c.pause, c.most);
    ASSERT_TRUE(owner.owns());
    const auto start = std::chrono::steady_clock::now();
    const std::string read = GetClipboardText();
    const auto took = std::chrono::steady_clock::now() - start;
    if (c.whole) {
      EXPECT_EQ(read.size(), text.size());
      EXPECT_TRUE(read == text);
    } else {
      EXPECT_EQ(read, "");
      // Less than the 8 s the trickle lasts, so the reader must give up while increments are still
      // coming.
      EXPECT_LT(took, std::chrono::seconds(5)) << "the trickle held the reader";
    }
  }
}

TEST_F(Clipboard, AnOwnerThreadServesOtherClientsFromItsLoop) {
  const std::string text = "copy \xE2\x9C\x93 of a shader";
  std::atomic<int> owned{0};  // 1 owned, -1 failed
  std::atomic<bool> stop{false};
  std::thread owner([&] {
    // Taken on the same thread that then pumps messages, because requests from other clients are
    // answered from that loop.
    owned = SetClipboardText(text) ? 1 : -1;
    test::PumpMessagesUntil([&] { return stop.load(); }, UINT32_MAX);
  });
  while (owned == 0) Sleep(1);
  ASSERT_EQ(owned, 1);

  std::string output;
  int code = -1;
  ASSERT_TRUE(SpawnProcessCaptureOutput({"xclip", "-o", "-selection", "clipboard"}, &output, &code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(output, text);
  // TARGETS asks the owner for the list of forms it offers, which other programs use to choose
  // one.
  ASSERT_TRUE(SpawnProcessCaptureOutput({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"}, &output, &code));
  EXPECT_NE(output.find("UTF8_STRING"), std::string::npos) << output;
  EXPECT_EQ(GetClipboardText(), text) << "another thread of the owner's process";

  stop = true;
  owner.join();
  // The owner's connection has gone with its thread; nothing stale is answered.
  EXPECT_EQ(GetClipboardText(), "");
}

// A request sent to itself would wait for an answer that only this thread could give; the time
// limit below catches such a wait.
TEST_F(Clipboard, TheOwningThreadReadsItsOwnTextWithoutWaitingForItself) {
  ASSERT_TRUE(SetClipboardText("mine"));
  uint32_t start = GetTickCount();
  EXPECT_EQ(GetClipboardText(), "mine");
  EXPECT_LT(GetTickCount() - start, 1000u);
  // Gives the selection up, so that a later test in this process does not find "mine".
  test::ClearClipboardOwner();
}

}  // namespace
}  // namespace qel::platform
