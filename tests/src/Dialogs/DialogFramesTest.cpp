// The dialog frames as the user meets them: the first Show makes one window thread whose window shows the
// title band and background; Escape and the close button hide it (the cancel event's handler runs on the
// owner's thread), a modal dialog holds the owner meanwhile, and the next Show brings back the same window
// and view, centred again or where the user left it. Then the Help rows and the About text.
#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <string>
#include <vector>

#include "DialogFrameFixture.h"
#include "Qel/Lists/Cells.h"
#include "Qel/Lists/ListLayout.h"
#include "Qel/Lists/ListView.h"
#include "Qel/Text/StaticTextBox.h"
#include "Qel/Text/StaticTextLine.h"
#include "QelGraphics/Display/Event.h"
#include "QelPlatform/VersionInfo.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::DialogKind;
using test::DialogOwner;

// One dialog kind and what its window must look like. centred_again tells whether the next Show
// centres the window over its owner once more or leaves it where the user moved it.
struct FrameCase {
  DialogKind kind;
  const char* title;  // the window thread's
  int height;
  bool centred_again;
};

// Windows are looked up by title, and two kinds share one. That works because each case makes its
// own owner with a single frame, so only one window can match.
const FrameCase kFrameCases[] = {
    {DialogKind::kAbout, "About Dialog Frame", 180, true},
    {DialogKind::kHelp, "Help Dialog Frame", 768, false},
    {DialogKind::kOptions, "About Dialog Frame", 280, true},
};

class DialogFrameCases : public ::testing::TestWithParam<FrameCase> {};

TEST_P(DialogFrameCases, ShowsOneWindowThatEscapeAndCloseHideAndShowAgainReuses) {
  const FrameCase& c = GetParam();
  DialogOwner owner;
  ASSERT_TRUE(owner.ok());
  owner.Make(c.kind);
  // Twice before the thread has even started: one thread, one window.
  owner.Show();
  owner.Show();
  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(owner.Shown(c.title, &x, &y, &width, &height));
  EXPECT_EQ(width, 460);
  EXPECT_EQ(height, c.height);
  // Posting to the dialog fails until its view exists, so this retries until a first call gets
  // through. OnDialog can be relied on from here.
  ASSERT_TRUE(owner.WaitForView());
  EXPECT_EQ(owner.ChildCount(), 1u);
  EXPECT_FALSE(owner.OwnerEnabled()) << "modal";
  // The thread and the view are remembered only to be compared after the second Show, which must
  // bring back the same two objects.
  qel::WindowThread* child = owner.frame()->GetWindowThread();
  DialogView* first_view = nullptr;
  ASSERT_TRUE(owner.OnDialog([&](DialogView& view) { first_view = &view; }));

  // The title band in the frame colour, the window's background beside the content's inset.
  uint32_t band = 0, background = 0;
  // A window can be on screen before its first frame is drawn, so the pixels are polled. The
  // second one lies on the left edge at half height, for About at 0, 90.
  EXPECT_TRUE(qel::test::WaitFor([&] {
    return qel::test::ReadWindowPixel(owner.display(), c.title, 3, 3, &band) && band == 0x111111u &&
           qel::test::ReadWindowPixel(owner.display(), c.title, 0, c.height / 2, &background) &&
           background == 0x222222u;
  })) << std::hex << band << " " << background;

  // The user moves the window, then Escape hides it; the cancel handler runs on the owner's thread.
  ASSERT_TRUE(owner.OnDialog([](DialogView&) {
    qel::GetCurrentWindowThread()->GetGraphicsDisplay()->SetWindowPosition(30, 40);
  }));
  // The move has to reach the X server before Escape is tapped, or the window could be hidden
  // while it is still at its first position.
  ASSERT_TRUE(qel::test::WaitFor([&] {
    return qel::test::FindShownWindow(owner.display(), c.title, &x, &y, &width, &height) && x == 30 && y == 40;
  }));
  owner.TapIn(c.title, XK_Escape);
  EXPECT_TRUE(owner.Hidden(c.title));
  // The cancel is handed over to the owner's thread, so it may come after the window has gone and
  // has to be waited for.
  EXPECT_TRUE(qel::test::WaitFor([&] { return owner.cancels_ == 1; }));
  // Read only after the count has reached 1: the handler sets this flag before it counts, so a
  // wrong thread would already show.
  EXPECT_FALSE(owner.off_main_thread_);
  EXPECT_TRUE(qel::test::WaitFor([&] { return owner.OwnerEnabled(); }));

  owner.Show();
  ASSERT_TRUE(owner.Shown(c.title, &x, &y, &width, &height));
  // The middle of the owner's window. For About that is x = 100 + (900 - 460) / 2 = 320 and y = 50
  // + (800 - 180) / 2 = 360, well away from the 30, 40 the user chose.
  const int centred_x = DialogOwner::kOwnerX + (DialogOwner::kOwnerWidth - 460) / 2;
  const int centred_y = DialogOwner::kOwnerY + (DialogOwner::kOwnerHeight - c.height) / 2;
  // The window may appear before it is at its final place, so the position is polled too. The last
  // values read are used below to find the close button.
  EXPECT_TRUE(qel::test::WaitFor([&] {
    qel::test::FindShownWindow(owner.display(), c.title, &x, &y, &width, &height);
    return c.centred_again ? x == centred_x && y == centred_y : x == 30 && y == 40;
  })) << x << ", " << y;
  EXPECT_FALSE(owner.OwnerEnabled());
  EXPECT_EQ(owner.frame()->GetWindowThread(), child);
  DialogView* view = nullptr;
  ASSERT_TRUE(owner.OnDialog([&](DialogView& v) { view = &v; }));
  EXPECT_EQ(view, first_view);

  // The close button at the right end of the title band hides it too, without a cancel.
  owner.input().MoveTo(x + width - 12, y + 12);
  // The pointer is now 12 pixels in from the right edge and 12 down from the top. For a centred
  // About that is 768, 372 on the screen.
  owner.input().Click(1);
  EXPECT_TRUE(owner.Hidden(c.title));
  EXPECT_TRUE(qel::test::WaitFor([&] { return owner.OwnerEnabled(); }));
  // Still the one cancel from Escape: closing hides the window and frees the owner without firing
  // the event.
  EXPECT_EQ(owner.cancels_, 1);
  EXPECT_EQ(owner.ChildCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(DialogFrame, DialogFrameCases, ::testing::ValuesIn(kFrameCases),
                         [](const ::testing::TestParamInfo<FrameCase>& info) {
                           // The case is named after its kind, not its title, because gtest needs
                           // distinct names of letters, digits and underscores, and the titles
                           // repeat and contain spaces.
                           return std::string(info.param.kind == DialogKind::kAbout  ? "About"
                                              : info.param.kind == DialogKind::kHelp ? "Help"
                                                                                      : "Options");
                         });

// Keys are passed straight to the view here, without X, so that each event type can be checked by
// itself and the cycles run fast.
TEST(DialogFrame, EscapeIsConsumedAloneAndFiftyQuickCyclesKeepOneThread) {
  DialogOwner owner;
  ASSERT_TRUE(owner.ok());
  owner.Make(DialogKind::kHelp);
  owner.Show();
  ASSERT_TRUE(owner.WaitForView());

  struct KeyCase {
    uint32_t type, key;
    bool consumed;
  };
  // Key 27 is Escape. Its release and its character event are swallowed so that they reach nothing
  // else, but they do not cancel. 65 (A) and 13 (Return) are left for others.
  const KeyCase keys[] = {{qel::QEL_KEYUP, 27, true}, {qel::QEL_CHARACTER_EVENT, 27, true},
                          {qel::QEL_KEYDOWN, 65, false}, {qel::QEL_KEYDOWN, 13, false}};
  for (const KeyCase& k : keys) {
    // Starts as the opposite of what is expected, so a call that never stored its answer could not
    // pass.
    bool consumed = !k.consumed;
    ASSERT_TRUE(owner.OnDialog([&](DialogView& view) { consumed = view.OnKey(k.type, k.key); }));
    EXPECT_EQ(consumed, k.consumed) << k.type << " " << k.key;
  }
  EXPECT_EQ(owner.cancels_, 0) << "only a pressed Escape cancels";

  for (int cycle = 0; cycle < 50; ++cycle) {
    owner.Show();
    // OnDialog waits for the key to be handled, so every Show of the next cycle follows the Escape
    // of the one before.
    ASSERT_TRUE(owner.OnDialog([](DialogView& view) { EXPECT_TRUE(view.OnKey(qel::QEL_KEYDOWN, 27)); }));
  }
  // Exactly 50 means that no cancel was lost or fired twice, although the handlers run later on
  // the owner's thread.
  EXPECT_TRUE(qel::test::WaitFor([&] { return owner.cancels_ == 50; })) << owner.cancels_;
  EXPECT_TRUE(owner.Hidden("Help Dialog Frame"));
  EXPECT_TRUE(qel::test::WaitFor([&] { return owner.OwnerEnabled(); }));
  EXPECT_EQ(owner.ChildCount(), 1u);
  // The window is hidden by now, but its thread must live on, since the next Show reuses it.
  bool running = false;
  ASSERT_TRUE(owner.harness().Call([&] { running = owner.frame()->IsRunning(); }));
  EXPECT_TRUE(running);
}

// One row of the help list. An empty key is not a section: it marks a second meaning of the key in
// the row above, as with "next volume slice" under the up arrow.
struct ExpectedRow {
  const char* key;
  const char* description;  // null for a section row
};

// As the user reads them, arrows and the return symbol in UTF-8.
const ExpectedRow kExpectedHelp[] = {
    {"Interface", nullptr},
    {"F1", "show help dialog"},
    {"Space", "show/hide texture info"},
    {"CTRL + Space", "show/hide view options"},
    {"CTRL + o", "open image file"},
    {"CTRL + s", "save image file"},
    {"CTRL + F4", "close image file"},
    {"CTRL+\xE2\x86\x92", "next image"},
    {"CTRL+\xE2\x86\x90", "previous image"},
    {"View Options", nullptr},
    {"1", "show all color channels"},
    {"2", "show red channel only"},
    {"3", "show green channel only"},
    {"4", "show blue channel only"},
    {"5", "show alpha channel only"},
    {"6", "enable/disable linear filtering"},
    {"7", "scale image to canvas"},
    {"8", "scale image 1:1"},
    {"9", "show/hide grid"},
    {"Texture Navigation", nullptr},
    {"SHIFT+\xE2\x86\x91", "view lower mipmap level"},
    {"SHIFT+\xE2\x86\x93", "view higher mipmap level"},
    {"\xE2\x86\x91", "next cubemap face"},
    {"", "next volume slice"},
    {"\xE2\x86\x93", "previous cubemap face"},
    {"", "previous volume slice"},
    {"\xE2\x8F\x8E", "cycle through view mode (cross, 3D, ...)"},
};

TEST(HelpDialog, ListsTheShortcutRowsAndKeepsItsScrollPositionWhenShownAgain) {
  DialogOwner owner;
  ASSERT_TRUE(owner.ok());
  owner.Make(DialogKind::kHelp);
  owner.Show();
  ASSERT_TRUE(owner.WaitForView());
  // Short enough that the list scrolls.
  ASSERT_TRUE(owner.harness().Call([&] { owner.frame()->GetLauncher()->SetSize(460, 300); }));
  int x, y, w, h;
  ASSERT_TRUE(qel::test::WaitFor([&] {
    return qel::test::FindShownWindow(owner.display(), "Help Dialog Frame", &x, &y, &w, &h) && h == 300;
  }));
  // The list has to be laid out for the new height first, otherwise the scroll below would be
  // measured against the old one.
  ASSERT_TRUE(owner.WaitForIdle());

  struct Row {
    std::string label, second;
    int32_t label_width;
  };
  std::vector<Row> rows;
  int32_t offset = 0;
  // The list belongs to the dialog's thread, so the rows are copied out here and compared later on
  // the test's thread.
  ASSERT_TRUE(owner.OnDialog([&](DialogView& view) {
    qel::ListView* list = static_cast<HelpDialogView&>(view).GetListView();
    for (qel::ListNode* node = list->GetListLayout()->GetRootEntry()->GetFirstChild(); node;
         node = node->GetNextSibling()) {
      // The cast relies on section rows being cells of this type too, with an empty second text.
      auto* cell = static_cast<qel::CellStaticText*>(qel::ListEntry::FromNode(node));
      rows.push_back({cell->GetLabel()->GetText(), cell->GetSecondText()->GetText(), cell->GetLabel()->GetWidth()});
    }
    // Scrolled down by the user, as far as the list goes.
    list->ScrollDown(1000.0f, 1);
    // The offset goes below zero as the list moves up. 1000 is more than the list can scroll, so
    // this is its lowest position.
    offset = list->GetOffsetY();
  }));
  // Must stop the test on a mismatch, because the loop below indexes both lists with the same i.
  ASSERT_EQ(rows.size(), std::size(kExpectedHelp));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const ExpectedRow& e = kExpectedHelp[i];
    EXPECT_EQ(rows[i].label, e.key);
    EXPECT_EQ(rows[i].second, e.description ? e.description : "");
    // A section title gets the wide label of 320, a shortcut the 128 that leaves room for its
    // description.
    EXPECT_EQ(rows[i].label_width, e.description ? 128 : 320);
  }
  EXPECT_LT(offset, 0) << "a list taller than the window scrolls";

  owner.TapIn("Help Dialog Frame", XK_Escape);
  ASSERT_TRUE(owner.Hidden("Help Dialog Frame"));
  owner.Show();
  ASSERT_TRUE(owner.Shown("Help Dialog Frame", &x, &y, &w, &h));
  // Starts at a value the saved offset, which is negative, can never equal.
  int32_t offset_again = 1;
  ASSERT_TRUE(owner.OnDialog([&](DialogView& view) {
    offset_again = static_cast<HelpDialogView&>(view).GetListView()->GetOffsetY();
  }));
  EXPECT_EQ(offset_again, offset);
}

TEST(AboutDialog, ShowsTheVersionRecordThenTheMakersLinesAndTheSameTextShownAgain) {
  qel::platform::SetVersionRecord({"Dravolith", "1.2.3.4", "1.2.3.4"});
  DialogOwner owner;
  ASSERT_TRUE(owner.ok());
  owner.Make(DialogKind::kAbout);
  owner.Show();
  ASSERT_TRUE(owner.WaitForView());
  auto text = [&] {
    std::string t;
    EXPECT_TRUE(owner.OnDialog([&](DialogView& view) { t = static_cast<AboutDialogView&>(view).GetTextBox()->GetText(); }));
    return t;
  };
  const std::string first = text();
  // Two line breaks and no third one make three lines, so the text must not end in a line break
  // either.
  const size_t first_break = first.find('\n');
  ASSERT_NE(first_break, std::string::npos);
  EXPECT_EQ(first.substr(0, first_break), "Dravolith 1.2.3.4");
  const size_t second_break = first.find('\n', first_break + 1);
  ASSERT_NE(second_break, std::string::npos) << "three lines";
  EXPECT_EQ(first.find('\n', second_break + 1), std::string::npos) << "three lines";
  // The search starts at the second break, so the word has to be in the last line.
  EXPECT_NE(first.find("Copyright", second_break), std::string::npos);

  owner.TapIn("About Dialog Frame", XK_Escape);
  ASSERT_TRUE(owner.Hidden("About Dialog Frame"));
  owner.Show();
  int x, y, w, h;
  ASSERT_TRUE(owner.Shown("About Dialog Frame", &x, &y, &w, &h));
  EXPECT_EQ(text(), first);
}

}  // namespace
}  // namespace dravolith
