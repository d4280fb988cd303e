// Drops on a display: the effect rule, drop areas, what the target reads for each kind of area, and whole
// drops from another X client through XDND.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "QelGraphics/Display/DropTarget.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelPlatform/Window.h"
#include "QelPlatform/WindowMessages.h"
#include "support/ScratchDir.h"
#include "support/TestWindow.h"
#include "support/XdndSource.h"

namespace qel {
namespace {

using namespace platform;
using Paths = std::vector<std::string>;

// Checks drops at three levels: the effect rule as a plain function, a CDropTarget called directly
// with fake data, and real XDND drags sent by a separate X client. The direct tests register areas
// on the display, call DragEnter, DragOver and Drop in turn, then pump the display's events up to
// the drop before looking at what it holds. The XDND fixture builds on the same display fixture
// and adds an X connection of its own, used to find the window by its title. A new display is
// created for each fixture test, so areas and dropped data do not carry over.
DRAV_USE_PRIVATE_X_SERVER();

struct EffectCase {
  uint32_t keys;
  uint32_t allowed;
  uint32_t effect;
};

TEST(DropTarget, EffectIsCopyWheneverTheSourceAllowsIt) {
  const uint32_t both = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  // The keys change no result: a move-only source still gets none with Shift held, and a link-only
  // source still gets none with Control held.
  const EffectCase cases[] = {
      {0, both, DROPEFFECT_COPY},  // never move, which would let the source delete the originals
      {MK_SHIFT, both, DROPEFFECT_COPY},
      {MK_CONTROL, both, DROPEFFECT_COPY},
      {MK_CONTROL | MK_SHIFT, both, DROPEFFECT_COPY},
      {0, DROPEFFECT_COPY, DROPEFFECT_COPY},
      {MK_SHIFT, DROPEFFECT_COPY | DROPEFFECT_LINK, DROPEFFECT_COPY},
      {0, DROPEFFECT_MOVE, DROPEFFECT_NONE},
      {MK_SHIFT, DROPEFFECT_MOVE, DROPEFFECT_NONE},
      {MK_CONTROL, DROPEFFECT_LINK, DROPEFFECT_NONE},
      {MK_CONTROL, DROPEFFECT_NONE, DROPEFFECT_NONE},
  };
  for (const EffectCase& c : cases) {
    EXPECT_EQ(ChooseDropEffect(c.keys, c.allowed), c.effect) << "keys " << c.keys << " allowed " << c.allowed;
  }
}

// A drag's data as a test sets it up; counts the reads.
class FakeData : public IDataObject {
 public:
  bool offers_text = false;
  bool offers_files = false;
  std::string text;
  Paths files;
  // Raised by GetText and GetFiles even when they return false. QueryGetData leaves it alone, so
  // asking which formats are offered does not count as a read.
  int reads = 0;

  bool QueryGetData(uint32_t format) const override {
    return (format == CF_TEXT && offers_text) || (format == CF_HDROP && offers_files);
  }
  bool GetText(std::string* out) override {
    ++reads;
    *out = text;
    return offers_text;
  }
  bool GetFiles(Paths* out) override {
    ++reads;
    *out = files;
    return offers_files;
  }
};

// Makes a distinct non-null pointer from a number: 0x1000 for 1, 0x2000 for 2. No object lives
// there, so the result is only an identity to compare and must not be dereferenced.
InputArea* Area(int n) { return reinterpret_cast<InputArea*>(static_cast<uintptr_t>(0x1000 * n)); }

class DropTargetOnDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(test::StartToolkit()); }
  void SetUp() override {
    display_ = GetDisplayAccessController().CreateGraphicsDisplayOpenGL("drops", 400, 300, 0, nullptr);
    ASSERT_NE(display_, nullptr);
    display_->ShowWindow();
    // A drag should start only once the window is shown and has focus, so the fixture pumps until
    // the focus event has come.
    ASSERT_TRUE(test::PumpEvents(display_, [](const Event& e) { return e.type == QEL_WINDOW_ENTER_FOCUS; }));
    ASSERT_TRUE(display_->HasDropTarget());
  }
  void TearDown() override { delete display_; }

  // Areas are set in client coordinates, while the drop calls and FindDropAreaAt are given screen
  // points. Converting here keeps the tests independent of where the window was placed.
  POINT Screen(int32_t x, int32_t y) {
    POINT point{x, y};
    ClientToScreen(display_->GetWindowHandle(), &point);
    return point;
  }

  // The drag events up to and including the drop, as (type, x, y).
  std::vector<std::tuple<uint32_t, int32_t, int32_t>> DragEvents() {
    std::vector<std::tuple<uint32_t, int32_t, int32_t>> events;
    // Stops at the first drop event, so call it once after each drop. A drop left in the queue
    // would end the next call early and be reported in its place.
    test::PumpEvents(display_, [&](const Event& e) {
      if (e.type == QEL_DND_ENTER_EVENT || e.type == QEL_DND_MOVE_EVENT || e.type == QEL_DND_DROP_EVENT) {
        events.emplace_back(e.type, e.x, e.y);
      }
      return e.type == QEL_DND_DROP_EVENT;
    });
    return events;
  }

  // One drag straight onto a client point, ending in a drop.
  uint32_t DragAndDrop(CDropTarget& target, FakeData& data, int32_t x, int32_t y, uint32_t* over_effect = nullptr) {
    // The effect goes in as what the source allows and comes back as the target's answer. It is
    // set afresh before each call, or a refusal from DragOver would reach Drop as a source that
    // allows nothing.
    uint32_t effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    target.DragEnter(data, 0, Screen(x, y), &effect);
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    target.DragOver(0, Screen(x, y), &effect);
    if (over_effect) *over_effect = effect;
    effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    target.Drop(data, 0, Screen(x, y), &effect);
    return effect;
  }

  GraphicsDisplay* display_ = nullptr;
};

TEST_F(DropTargetOnDisplay, AreasAreFoundInRegistrationOrder) {
  // A null area must not be registered. It comes first and covers the whole client area, so
  // otherwise it would answer every probe below.
  display_->AddDropArea(nullptr, {0, 0, 400, 300}, kDropKindFiles);
  display_->AddDropArea(Area(1), {0, 0, 100, 100}, kDropKindFiles);
  display_->AddDropArea(Area(2), {50, 50, 100, 100}, kDropKindText);
  display_->AddDropArea(Area(1), {200, 200, 10, 10}, kDropKindText);  // already there: ignored
  display_->SetDropAreaRect(Area(9), {0, 0, 400, 300});                // not there: nothing
  display_->SetDropAreaKind(Area(9), 3);

  struct Probe {
    int32_t x, y;
    InputArea* area;  // null: none
    int32_t kind;
  };
  auto check = [&](const std::vector<Probe>& probes, const char* stage) {
    for (const Probe& p : probes) {
      DropArea found;
      bool hit = display_->FindDropAreaAt(Screen(p.x, p.y), &found);
      EXPECT_EQ(hit, p.area != nullptr) << stage << " " << p.x << "," << p.y;
      if (hit) { EXPECT_EQ(found.area, p.area) << stage << " " << p.x << "," << p.y; }
      // The kind belongs to the lookup just made, so FindDropAreaAt has to run first. After a miss
      // the kind goes back to 0.
      EXPECT_EQ(display_->GetDropAreaKindUnderCursor(), p.kind) << stage << " " << p.x << "," << p.y;
    }
  };
  // Area 2 covers 50 to 149 on both axes. So 99,99 lies in both areas, 100,100 only in area 2, and
  // x = 150 is the first column outside.
  check({{0, 0, Area(1), kDropKindFiles},
         {99, 99, Area(1), kDropKindFiles},  // inside both: the first registered
         {100, 100, Area(2), kDropKindText},
         {149, 149, Area(2), kDropKindText},
         {150, 60, nullptr, 0},  // right edge is outside
         {205, 205, nullptr, 0}},
        "registered");

  // Moving area 1 to x 300 to 399 uncovers 60,60, which now falls to area 2. That area's kind is
  // then expected back exactly as set, extra bit included.
  display_->SetDropAreaRect(Area(1), {300, 0, 100, 100});
  display_->SetDropAreaKind(Area(2), kDropKindFiles | 2);
  check({{60, 60, Area(2), kDropKindFiles | 2}, {350, 50, Area(1), kDropKindFiles}}, "changed");
  display_->RemoveDropArea(Area(2));
  display_->RemoveDropArea(Area(9));
  check({{60, 60, nullptr, 0}, {350, 50, Area(1), kDropKindFiles}}, "removed");
}

TEST_F(DropTargetOnDisplay, TheAreaUnderTheCursorDecidesWhatIsRead) {
  test::ScratchDir dir;
  const std::string folder = dir.Path("shots");
  std::filesystem::create_directories(folder);
  const std::string first = dir.WriteFile("b.png", "x");
  const std::string second = dir.WriteFile("a.dds", "x");
  // Only the path is built; nothing is created there.
  const std::string missing = dir.Path("gone.exr");

  display_->AddDropArea(Area(1), {0, 0, 200, 300}, kDropKindFiles);
  display_->AddDropArea(Area(2), {200, 0, 100, 300}, kDropKindText);
  CDropTarget target(display_, display_->GetWindowHandle());

  FakeData files;
  files.offers_files = files.offers_text = true;
  files.text = "not for a file area";
  // The relative path and the two with a line break or a zero byte are expected in neither list.
  // The length of 13 is needed to carry the name past its zero byte; without it the string would
  // end at "/tmp/nul".
  files.files = {folder, first, "relative.png", missing, "/tmp/line\nbreak.png", std::string("/tmp/nul\0.png", 13),
                 second};
  uint32_t over = 0;
  EXPECT_EQ(DragAndDrop(target, files, 10, 20, &over), DROPEFFECT_COPY);
  EXPECT_EQ(over, DROPEFFECT_COPY);
  EXPECT_EQ(DragEvents(), (std::vector<std::tuple<uint32_t, int32_t, int32_t>>{
                              {QEL_DND_ENTER_EVENT, 10, 20}, {QEL_DND_MOVE_EVENT, 10, 20}, {QEL_DND_DROP_EVENT, 10, 20}}));
  // The path that does not exist is listed with the directories. Within each list the source's
  // order is kept, so b.png stays ahead of a.dds.
  EXPECT_EQ(display_->GetDroppedDirectories(), (Paths{folder, missing}));
  EXPECT_EQ(display_->GetDroppedFiles(), (Paths{first, second}));
  EXPECT_EQ(display_->GetDroppedText(), "");
  // Both formats were on offer, yet only the files were fetched: one read, and the text stayed
  // empty.
  EXPECT_EQ(files.reads, 1);

  FakeData text;
  text.offers_text = true;
  // The explicit length keeps the bytes after the zero in the source's data. The display is
  // expected to hold only the six bytes before it.
  text.text = std::string("h\xC3\xA9llo\0tail", 10);
  DragAndDrop(target, text, 250, 20);
  DragEvents();
  EXPECT_EQ(display_->GetDroppedText(), "h\xC3\xA9llo");
  EXPECT_TRUE(display_->GetDroppedFiles().empty()) << "the last drop's lists are cleared";
  EXPECT_TRUE(display_->GetDroppedDirectories().empty());

  text.reads = 0;
  DragAndDrop(target, text, 10, 20);
  DragEvents();
  EXPECT_EQ(display_->GetDroppedText(), "") << "text is not kept by a file area";
  EXPECT_EQ(text.reads, 0);

  // Outside every area the drag is refused, yet a drop there is still told to the window and reads nothing.
  files.reads = 0;
  // DragOver answers none here, while Drop, given a fresh mask, still answers copy. The fake still
  // offers its files, so the empty list below shows that they were not fetched.
  EXPECT_EQ(DragAndDrop(target, files, 350, 20, &over), DROPEFFECT_COPY);
  EXPECT_EQ(over, DROPEFFECT_NONE);
  EXPECT_EQ(std::get<0>(DragEvents().back()), QEL_DND_DROP_EVENT);
  EXPECT_EQ(files.reads, 0);
  EXPECT_TRUE(display_->GetDroppedFiles().empty());
}

std::string FileUri(const std::string& path) {
  std::string uri = "file://";
  for (char c : path) {
    if (c == ' ') {
      uri += "%20";
    } else {
      uri += c;
    }
  }
  return uri;
}

class DropTargetXdnd : public DropTargetOnDisplay {
 protected:
  void SetUp() override {
    DropTargetOnDisplay::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only. Without this check the
    // code would go on with no display.
    if (HasFatalFailure()) return;
    probe_ = XOpenDisplay(nullptr);
    ASSERT_NE(probe_, nullptr);
    xid_ = test::FindWindowByTitle(probe_, "drops");
    ASSERT_NE(xid_, 0u);
  }
  void TearDown() override {
    if (probe_) XCloseDisplay(probe_);
    DropTargetOnDisplay::TearDown();
  }

  test::XdndSource::Result Drag(std::vector<test::XdndSource::Offer> offers, int32_t x, int32_t y) {
    POINT near = Screen(x - 5, y - 5);
    POINT at = Screen(x, y);
    // The source runs alongside this thread, which must pump the display to answer it. Waiting on
    // the future before pumping would leave the drag unanswered.
    auto future = test::XdndSource::Start(
        xid_, {.offers = std::move(offers), .positions = {{near.x, near.y}, {at.x, at.y}}, .action = "XdndActionMove"});
    events_.clear();
    test::PumpEvents(
        display_,
        [&](const Event& e) {
          if (e.type == QEL_DND_ENTER_EVENT || e.type == QEL_DND_MOVE_EVENT || e.type == QEL_DND_DROP_EVENT) {
            events_.push_back(e.type);
          }
          return e.type == QEL_DND_DROP_EVENT;
        },
        nullptr, 8000);
    return future.get();  // the finish notice has been sent by the time the drop is told to the window
  }

  Display* probe_ = nullptr;
  ::Window xid_ = 0;
  // Event types of the latest Drag only; each call clears the list first.
  std::vector<uint32_t> events_;
};

TEST_F(DropTargetXdnd, AFolderAndTwoFilesFromAnotherClientArriveInOrderAsACopy) {
  test::ScratchDir dir;
  const std::string folder = dir.Path("my shots");
  std::filesystem::create_directories(folder);
  const std::string first = dir.WriteFile("b one.png", "x");
  const std::string second = dir.WriteFile("a.dds", "x");
  display_->AddDropArea(Area(1), {0, 0, 400, 300}, kDropKindFiles);

  test::XdndSource::Result result =
      Drag({{"text/uri-list", FileUri(first) + "\r\n" + FileUri(folder) + "\r\n" + FileUri(second) + "\r\n"}}, 100, 80);
  // One enter, then one move for each of the two positions Drag sends, the point 5 pixels up and
  // left and the target itself, then the drop.
  EXPECT_EQ(events_, (std::vector<uint32_t>{QEL_DND_ENTER_EVENT, QEL_DND_MOVE_EVENT, QEL_DND_MOVE_EVENT,
                                            QEL_DND_DROP_EVENT}));
  EXPECT_EQ(display_->GetDroppedDirectories(), (Paths{folder}));
  EXPECT_EQ(display_->GetDroppedFiles(), (Paths{first, second}));
  // Drag asks for a move, but both status replies and the finish notice must say copy, which
  // leaves the source no reason to delete its files.
  EXPECT_EQ(result.status_actions, (std::vector<std::string>{"XdndActionCopy", "XdndActionCopy"}));
  EXPECT_TRUE(result.finished_accepted);
  EXPECT_EQ(result.finished_action, "XdndActionCopy");
}

TEST_F(DropTargetXdnd, TextIsKeptByATextAreaOnly) {
  display_->AddDropArea(Area(1), {0, 0, 200, 300}, kDropKindText);
  display_->AddDropArea(Area(2), {200, 0, 200, 300}, kDropKindFiles);
  const std::vector<test::XdndSource::Offer> text = {{"text/plain;charset=utf-8", "h\xC3\xA9llo"}};

  test::XdndSource::Result result = Drag(text, 100, 100);
  EXPECT_EQ(display_->GetDroppedText(), "h\xC3\xA9llo");
  EXPECT_EQ(result.requested_types, (std::vector<std::string>{"text/plain;charset=utf-8"}));
  EXPECT_EQ(result.finished_action, "XdndActionCopy");

  // The same text dropped on the file area also clears what the first drag left, so the empty
  // string is a real change.
  result = Drag(text, 300, 100);
  EXPECT_EQ(display_->GetDroppedText(), "");
  EXPECT_TRUE(display_->GetDroppedFiles().empty());
  EXPECT_TRUE(result.requested_types.empty()) << "nothing is read for an area that does not take text";
}

}  // namespace
}  // namespace qel
