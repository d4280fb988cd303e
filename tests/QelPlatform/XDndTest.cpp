// Drops received through XDND from a second X client, and the file names taken from a dropped URI list.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "QelPlatform/MessageQueue.h"
#include "QelPlatform/Time.h"
#include "QelPlatform/Wait.h"
#include "QelPlatform/Window.h"
#include "QelPlatform/XDnd.h"
#include "support/TestWindow.h"
#include "support/XdndSource.h"

namespace qel::platform {
namespace {

// Checks drag-and-drop reception from both ends. The first two tests call the URI parsers
// directly. The fixture tests create a real window, register a RecordingTarget on it and let a
// separate source client drag over it while the test thread pumps messages. What the target was
// told is then compared with what the source saw in reply. The window must exist and be registered
// before a drag starts, because the source addresses it by its X id.
DRAV_USE_PRIVATE_X_SERVER();

struct UriCase {
  const char* uri;
  const char* path;  // null: refused
};

TEST(XDnd, FileUrisBecomeLocalPathsAndEverythingElseIsRefused) {
  // The buffer is zeroed and one byte is held back, so the name ends in NUL even if gethostname
  // cuts it short.
  char host[256] = {};
  gethostname(host, sizeof(host) - 1);
  // The table below keeps a pointer into this string, so it must outlive the loop.
  const std::string own_host = std::string("file://") + host + "/srv/x.dds";
  const UriCase cases[] = {
      {"file:///home/u/a.png", "/home/u/a.png"},
      {"file://localhost/home/u/a.png", "/home/u/a.png"},
      {"FILE://LocalHost/a", "/a"},
      {own_host.c_str(), "/srv/x.dds"},
      {"file:/home/u/b.dds", "/home/u/b.dds"},
      {"file:///tmp/a%20b%25c%C3%A9.exr", "/tmp/a b%c\xC3\xA9.exr"},
      {"file:///tmp/with space and #hash", "/tmp/with space and #hash"},
      {"file:///tmp/a%0Ab", nullptr},        // newline
      {"file:///tmp/a%0db", nullptr},        // carriage return
      {"file:///tmp/a%00.png", nullptr},     // NUL
      {"file:///tmp/a%2", nullptr},          // cut escape
      {"file:///tmp/a%zz", nullptr},         // not hexadecimal
      {"file://otherhost/tmp/a.png", nullptr},
      {"file://localhost", nullptr},
      {"file:relative/a.png", nullptr},
      {"http://example.com/a.png", nullptr},
      {"smb://server/share/a.png", nullptr},
      {"/home/u/a.png", nullptr},  // a bare path is no URI
      {"", nullptr},
  };
  for (const UriCase& c : cases) {
    // A marker value: a refused URI must leave the caller's string as it was, not empty or half
    // decoded.
    std::string path = "unchanged";
    bool ok = FilePathFromUri(c.uri, &path);
    EXPECT_EQ(ok, c.path != nullptr) << c.uri;
    EXPECT_EQ(path, c.path ? c.path : "unchanged") << c.uri;
  }
  std::string path;
  // The explicit length of 15 carries the NUL and the letter after it into the string; without it
  // the literal would end at "a" and be a valid path.
  EXPECT_FALSE(FilePathFromUri(std::string("file:///tmp/a\0b", 15), &path)) << "raw NUL";
  EXPECT_FALSE(FilePathFromUri("file:///tmp/a\nb", &path)) << "raw newline";
}

// The two refusals are the http line and the path with an escaped newline. The comment and the
// blank line count as neither path nor refusal, a lone line feed separates as well as CRLF, and
// the last line needs no terminator. Starting at 99 shows that the count is set rather than added
// to.
TEST(XDnd, UriListKeepsOrderSkipsCommentsAndCountsRefusals) {
  size_t refused = 99;
  std::vector<std::string> paths = FilePathsFromUriList(
      "# from a file manager\r\nfile:///b/2.png\r\nhttp://x/y\r\n\r\nfile:///a/1.png\nfile:///c/%0A\r\nfile:///d", &refused);
  EXPECT_EQ(paths, (std::vector<std::string>{"/b/2.png", "/a/1.png", "/d"}));
  EXPECT_EQ(refused, 2u);
}

// Records every call and answers with a chosen effect, reading the drop's data as it is told.
class RecordingTarget : public IDropTarget {
 public:
  uint32_t answer = DROPEFFECT_COPY;
  bool read_files = true;
  bool read_text = false;
  std::vector<std::string> calls;
  std::vector<POINT> points;
  // The effect passed in to each DragOver, saved before the answer overwrites it.
  std::vector<uint32_t> allowed;
  bool offered_files = false, offered_text = false;
  std::vector<std::string> files;
  std::string text;

  // Only the types on offer can be asked about here; fetching the data must fail until the drop.
  void DragEnter(IDataObject& data, uint32_t, POINT point, uint32_t* effect) override {
    calls.push_back("enter");
    points.push_back(point);
    offered_files = data.QueryGetData(CF_HDROP);
    offered_text = data.QueryGetData(CF_TEXT);
    std::vector<std::string> early;
    EXPECT_FALSE(data.GetFiles(&early)) << "no data before the drop";
    *effect = answer;
  }
  void DragOver(uint32_t, POINT point, uint32_t* effect) override {
    calls.push_back("over");
    points.push_back(point);
    allowed.push_back(*effect);
    *effect = answer;
  }
  void DragLeave() override { calls.push_back("leave"); }
  void Drop(IDataObject& data, uint32_t, POINT point, uint32_t* effect) override {
    calls.push_back("drop");
    points.push_back(point);
    // Reads happen only on request, so a test can match the types the source was asked for against
    // these flags.
    if (read_files) data.GetFiles(&files);
    if (read_text) data.GetText(&text);
    *effect = answer;
  }
};

// Owns one registered window per test. The second display connection looks at the window as a
// foreign client would, by title and X id.
class XDndDrop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(test::RegisterTestWindowClass("test/drop", DefWindowProc)); }
  void SetUp() override {
    hwnd_ = CreateWindowEx(0, "test/drop", "drop target", WS_OVERLAPPEDWINDOW, 100, 100, 300, 200, nullptr);
    ASSERT_NE(hwnd_, nullptr);
    probe_ = XOpenDisplay(nullptr);
    ASSERT_NE(probe_, nullptr);
    xid_ = test::FindWindowByTitle(probe_, "drop target");
    ASSERT_NE(xid_, 0u);
    ASSERT_TRUE(RegisterDragDrop(hwnd_, &target_));
  }
  // Revoking comes before destroying, while the handle is still valid. Its result is ignored
  // because a test may have revoked already.
  void TearDown() override {
    RevokeDragDrop(hwnd_);
    DestroyWindow(hwnd_);
    XCloseDisplay(probe_);
  }

  // Runs the drag while this thread pumps its messages, as a window thread does.
  test::XdndSource::Result Drag(test::XdndSource::Options options) {
    auto future = test::XdndSource::Start(xid_, std::move(options));
    // The zero wait only polls the future. Blocking on it here would stop the message pump that
    // the source needs for its replies.
    test::PumpMessagesUntil(
        [&] { return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, UINT32_MAX);
    return future.get();
  }

  // Returns the protocol version advertised on the window, or -1 when the property is absent, has
  // another type or is empty.
  long AwareVersion() {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(probe_, xid_, XInternAtom(probe_, "XdndAware", False), 0, 1, False, XA_ATOM, &type, &format,
                       &count, &after, &data);
    // Xlib hands out 32-bit property items as an array of long, whatever the size of long, hence
    // the cast.
    long version = (data && count == 1) ? reinterpret_cast<long*>(data)[0] : -1;
    if (data) XFree(data);
    return version;
  }

  HWND hwnd_ = nullptr;
  Display* probe_ = nullptr;
  ::Window xid_ = 0;
  RecordingTarget target_;
};

// Three entries of which the http one must be dropped, so two paths reach the target.
const char kUriList[] =
    "file:///tmp/drop/a%20b.png\r\nhttp://example.com/evil.png\r\nfile://localhost/tmp/drop/folder\r\n";

TEST_F(XDndDrop, AMoveIsAnsweredAsCopyAndTheFilesArriveInOrder) {
  target_.answer = DROPEFFECT_MOVE;  // even a target asking for move must not make the source delete anything
  test::XdndSource::Result result = Drag({.offers = {{"text/uri-list", kUriList}, {"text/plain;charset=utf-8", "t"}},
                                          .positions = {{130, 140}, {150, 160}},
                                          .action = "XdndActionMove"});
  ASSERT_TRUE(result.connected);
  // Two positions give one enter and two overs; the enter already carries the first position and
  // the drop repeats the last.
  EXPECT_EQ(target_.calls, (std::vector<std::string>{"enter", "over", "over", "drop"}));
  ASSERT_EQ(target_.points.size(), 4u);
  EXPECT_EQ(target_.points[0].x, 130);
  EXPECT_EQ(target_.points[0].y, 140);
  EXPECT_EQ(target_.points[3].x, 150);
  EXPECT_EQ(target_.points[3].y, 160);
  // The target is offered copy as well as move, although the source asked for move alone.
  EXPECT_EQ(target_.allowed, (std::vector<uint32_t>{DROPEFFECT_COPY | DROPEFFECT_MOVE, DROPEFFECT_COPY | DROPEFFECT_MOVE}));
  EXPECT_TRUE(target_.offered_files);
  EXPECT_TRUE(target_.offered_text);
  EXPECT_EQ(target_.files, (std::vector<std::string>{"/tmp/drop/a b.png", "/tmp/drop/folder"}));
  EXPECT_EQ(result.accepted, (std::vector<bool>{true, true}));
  EXPECT_EQ(result.status_actions, (std::vector<std::string>{"XdndActionCopy", "XdndActionCopy"}));
  EXPECT_TRUE(result.finished);
  EXPECT_TRUE(result.finished_accepted);
  EXPECT_EQ(result.finished_action, "XdndActionCopy");
  EXPECT_EQ(result.requested_types, (std::vector<std::string>{"text/uri-list"})) << "only what the target read";
}

// XDND's enter message holds only three types, so the fourth, the UTF-8 text, must be found
// through the separate type list. The other offers contain "?", which would expose a wrong choice.
TEST_F(XDndDrop, TextFromALongTypeListAndARefusingTarget) {
  target_.read_files = false;
  target_.read_text = true;
  target_.answer = DROPEFFECT_NONE;
  test::XdndSource::Result result =
      Drag({.offers = {{"application/x-other", "?"}, {"TEXT", "?"}, {"text/x-moz-url", "?"},
                       {"text/plain;charset=utf-8", "h\xC3\xA9llo\nworld"}},
            .positions = {{120, 120}}});
  EXPECT_FALSE(target_.offered_files);
  EXPECT_TRUE(target_.offered_text);
  EXPECT_EQ(target_.text, "h\xC3\xA9llo\nworld");
  // A refusal is reported with no action, yet this source drops anyway: the text is still
  // delivered and the finish message says not accepted.
  EXPECT_EQ(result.accepted, (std::vector<bool>{false}));
  EXPECT_EQ(result.status_actions, (std::vector<std::string>{""}));
  EXPECT_TRUE(result.finished);
  EXPECT_FALSE(result.finished_accepted);
  EXPECT_EQ(result.finished_action, "");
}

TEST_F(XDndDrop, LeavingCallsNoDropAndRevokingEndsTheInvitation) {
  EXPECT_EQ(AwareVersion(), 5);
  test::XdndSource::Result result =
      Drag({.offers = {{"text/uri-list", kUriList}}, .positions = {{120, 120}}, .drop = false});
  // The source's last message may still be on its way when the source is done: keep pumping a while.
  test::PumpMessagesUntil([&] { return target_.calls.size() >= 3; }, 5000);
  EXPECT_EQ(target_.calls, (std::vector<std::string>{"enter", "over", "leave"}));
  EXPECT_TRUE(result.requested_types.empty());
  // Registering again fails while the first registration stands, and a second revocation fails
  // because nothing is left to revoke.
  EXPECT_FALSE(RegisterDragDrop(hwnd_, &target_)) << "one target per window";
  EXPECT_TRUE(RevokeDragDrop(hwnd_));
  EXPECT_EQ(AwareVersion(), -1);
  EXPECT_FALSE(RevokeDragDrop(hwnd_));
}

}  // namespace
}  // namespace qel::platform
