// Key routing: navigation directions, Tab moving the focus through the focus area's ancestors, Enter
// activating, keys reaching the focus area or the first ancestor that wants them, the key filter, and
// keyboard grabs holding the focus inside them. Navigation runs over a layout that answers its next and
// previous child, as the linear layouts do.
#include "Qel/Compositor/RoutingFixtures.h"
#include "Qel/Layouts/LinearLayout.h"

namespace qel {
namespace {

using test::CompositorFixture;
using test::KeyEvent;
using test::Log;
using test::LoggedView;

using test::NavigationLayout;

// Sends key events through the compositor and checks where the focus and the keys end up. SetUp
// puts views A and B next to each other in a navigation layout; the views log their focus, key and
// grab calls, while focus_moves_ records who gained the focus and by which direction. Tests that
// need a starting focus set it with SetKeyFocusArea, and many then call Take so that only the
// effects of the routed keys remain. A view receives keys only while its wants_keys is set, so
// that flag decides between delivery, an ancestor and navigation.
class KeyRouting : public CompositorFixture {
 protected:
  void SetUp() override {
    CompositorFixture::SetUp();
    nav_ = new NavigationLayout;
    test::Append(main_.Get(), nav_);
    nav_->SetGeometry(0, 0, 320, 100);
    a_ = AddView("A", 0, 0, 50, 50, nav_);
    b_ = AddView("B", 60, 0, 50, 50, nav_);
    compositor_->key_focus_changed.connect([this](Area* area, bool has, KeyNavDirection direction) {
      // Losses of the focus are signalled as well and are left out here, so the list holds one
      // entry per gain.
      if (has) focus_moves_.emplace_back(area, direction);
    });
  }

  NavigationLayout* nav_ = nullptr;
  LoggedView* a_ = nullptr;
  LoggedView* b_ = nullptr;
  std::vector<std::pair<Area*, KeyNavDirection>> focus_moves_;
};

// The key filter is told the direction computed for each event, so the mapping can be read without
// any focus area. Only key-down events navigate: 9 gives next when pressed and none when released,
// and 13 as a character gives none. Shift turns 9 into previous but gives 65 no direction.
TEST_F(KeyRouting, KeysMapToNavigationDirections) {
  struct Case {
    uint32_t type, key, modifiers;
    KeyNavDirection direction;
  };
  const Case cases[] = {
      {QEL_KEYDOWN, 9, 0, KEY_NAV_NEXT},         {QEL_KEYDOWN, 9, kKeyModifierShift, KEY_NAV_PREVIOUS},
      {QEL_KEYDOWN, 13, 0, KEY_NAV_ENTER},       {QEL_KEYDOWN, 0xAAAA, 0, KEY_NAV_ENTER},
      {QEL_KEYDOWN, 37, 0, KEY_NAV_LEFT},        {QEL_KEYDOWN, 38, 0, KEY_NAV_UP},
      {QEL_KEYDOWN, 39, 0, KEY_NAV_RIGHT},       {QEL_KEYDOWN, 40, 0, KEY_NAV_DOWN},
      {QEL_KEYDOWN, 0xAAAB, 0, KEY_NAV_PREVIOUS}, {QEL_KEYDOWN, 65, kKeyModifierShift, KEY_NAV_NONE},
      {QEL_KEYDOWN, 0xFFFFFFFF, 0, KEY_NAV_NONE}, {QEL_KEYUP, 9, 0, KEY_NAV_NONE},
      {QEL_CHARACTER_EVENT, 13, 0, KEY_NAV_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.key));
    std::vector<KeyNavDirection> seen;
    sigc::connection filter = compositor_->key_event_filter.connect(
        [&](uint32_t type, uint32_t key, uint32_t, const char*, KeyNavDirection direction) {
          EXPECT_EQ(type, c.type);
          EXPECT_EQ(key, c.key);
          seen.push_back(direction);
          return false;
        });
    Route(KeyEvent(c.type, c.key, c.modifiers));
    // The slot writes to a vector that lives for one case, so it has to be disconnected before the
    // next.
    filter.disconnect();
    EXPECT_EQ(seen, std::vector<KeyNavDirection>{c.direction});
  }
}

TEST_F(KeyRouting, TabAndShiftTabMoveTheFocusThroughTheAncestors) {
  ASSERT_TRUE(compositor_->SetKeyFocusArea(a_, KEY_NAV_NONE));
  Route(KeyEvent(QEL_KEYDOWN, 9));
  EXPECT_EQ(compositor_->GetKeyFocusArea(), b_);
  // At the end of the layout nothing answers: the focus stays.
  Route(KeyEvent(QEL_KEYDOWN, 9));
  Route(KeyEvent(QEL_KEYDOWN, 9, kKeyModifierShift));
  EXPECT_EQ(compositor_->GetKeyFocusArea(), a_);
  // Four focus requests give three entries, because the second Tab, pressed on the last view,
  // changes nothing and is not reported. The first entry has no direction since that focus was set
  // by a direct call.
  const std::vector<std::pair<Area*, KeyNavDirection>> expected{
      {a_, KEY_NAV_NONE}, {b_, KEY_NAV_NEXT}, {a_, KEY_NAV_PREVIOUS}};
  EXPECT_EQ(focus_moves_, expected);
  EXPECT_EQ(Take(), (Log{"A.focus_in", "A.focus_out", "B.focus_in", "B.focus_out", "A.focus_in"}));
}

// The row holds L and a column with T above M. A key the column cannot answer is passed up to the
// row: left from T has no target in the column, so the row gives L. Going into the column from L,
// by next or by right, lands on its first view, T.
TEST_F(KeyRouting, NavigationKeysWalkNestedLinearLayouts) {
  auto* row = new HLayout;
  test::Append(main_.Get(), row);
  LoggedView* left = AddView("L", 0, 0, 10, 10, row);
  auto* column = new VLayout;
  test::Append(row, column);
  LoggedView* top = AddView("T", 0, 0, 10, 10, column);
  LoggedView* bottom = AddView("M", 0, 0, 10, 10, column);
  compositor_->SetKeyFocusArea(left, KEY_NAV_NONE);
  struct Case {
    uint32_t key, modifiers;
    Area* focus;
  };
  // Leaving the end of a run leaves the focus where it is.
  const Case cases[] = {{9, 0, top},   {9, 0, bottom}, {9, 0, bottom}, {38, 0, top},      {37, 0, left},
                        {9, kKeyModifierShift, left},   {39, 0, top},   {40, 0, bottom}, {0xAAAB, 0, top}};
  // The focus carries over from one case to the next, so the order of the table matters.
  for (const Case& c : cases) {
    Route(KeyEvent(QEL_KEYDOWN, c.key, c.modifiers));
    EXPECT_EQ(compositor_->GetKeyFocusArea(), c.focus) << c.key;
  }
}

// An unwanted Enter is announced by the compositor first and then by the area. Once the area wants
// keys, it receives a plain key-down and neither activation is sent.
TEST_F(KeyRouting, EnterOnAFocusAreaThatDoesNotWantItActivatesTheCompositorThenTheArea) {
  compositor_->key_activated.connect([this](Area* area) { log_.push_back(area == a_ ? "activated A" : "?"); });
  compositor_->SetKeyFocusArea(a_, KEY_NAV_NONE);
  Take();
  Route(KeyEvent(QEL_KEYDOWN, 13));
  EXPECT_EQ(Take(), (Log{"activated A", "A.activated"}));
  // An area that wants the key gets it instead.
  a_->wants_keys = true;
  Route(KeyEvent(QEL_KEYDOWN, 13));
  EXPECT_EQ(Take(), (Log{"A.key_down(13)"}));
}

// The search starts at the focus area and climbs, stopping at the first area that wants keys, so P
// hears nothing more once L wants them. Character events arrive through the same key-down call as
// key presses. Delivery to an ancestor does not move the focus, which stays on L.
TEST_F(KeyRouting, KeysReachTheFocusAreaOrTheFirstAncestorThatWantsThem) {
  LoggedView* parent = AddView("P", 200, 0, 100, 100, nav_);
  auto* inner = new Layout;
  parent->SetLayout(inner);
  LoggedView* leaf = AddView("L", 0, 0, 10, 10, inner);
  compositor_->SetKeyFocusArea(leaf, KEY_NAV_NONE);
  Take();
  // Nobody wants it: nothing hears it, and no area above is asked to navigate.
  Route(KeyEvent(QEL_KEYDOWN, 65));
  EXPECT_EQ(Take(), Log{});
  parent->wants_keys = true;
  Route(KeyEvent(QEL_KEYDOWN, 65));
  Route(KeyEvent(QEL_CHARACTER_EVENT, 97));
  Route(KeyEvent(QEL_KEYUP, 65));
  EXPECT_EQ(Take(), (Log{"P.key_down(65)", "P.key_down(97)", "P.key_up(65)"}));
  leaf->wants_keys = true;
  Route(KeyEvent(QEL_KEYUP, 65));
  EXPECT_EQ(Take(), (Log{"L.key_up(65)"}));
  EXPECT_EQ(compositor_->GetKeyFocusArea(), leaf);
}

// The signal returns the answer of the slot connected last, so a true followed by a false lets the
// key through, while false then true consumes it. With no slot connected the key passes.
TEST_F(KeyRouting, TheKeyFilterConsumesAKeyWhenItsLastSlotAnswersTrue) {
  a_->wants_keys = true;
  compositor_->SetKeyFocusArea(a_, KEY_NAV_NONE);
  Take();
  struct Case {
    std::vector<bool> answers;
    bool consumed;
  };
  for (const Case& c : {Case{{}, false}, Case{{true}, true}, Case{{true, false}, false}, Case{{false, true}, true}}) {
    std::vector<sigc::connection> slots;
    for (bool answer : c.answers) {
      slots.push_back(compositor_->key_event_filter.connect(
          [answer](uint32_t, uint32_t, uint32_t, const char*, KeyNavDirection) { return answer; }));
    }
    Route(KeyEvent(QEL_KEYDOWN, 65));
    // Slots left connected would run in the next case and change which answer comes last.
    for (sigc::connection& slot : slots) slot.disconnect();
    // The focused view wants keys, so an empty log can only mean that the filter consumed the
    // event.
    EXPECT_EQ(Take().empty(), c.consumed) << c.answers.size();
  }
}

// Grabs form a stack. While one is active the focus may go to the grabbing area or to something
// inside it, and a request for an area outside is refused.
TEST_F(KeyRouting, AKeyboardGrabHoldsTheFocusInsideIt) {
  LoggedView* grab = AddView("G", 200, 0, 100, 100, nav_);
  auto* inner = new Layout;
  grab->SetLayout(inner);
  inner->SetGeometry(0, 0, 100, 100);
  LoggedView* inside = AddView("I", 0, 0, 10, 10, inner);
  compositor_->SetKeyFocusArea(a_, KEY_NAV_NONE);
  Take();
  EXPECT_FALSE(compositor_->GrabKeyboard(nullptr));
  ASSERT_TRUE(compositor_->GrabKeyboard(grab));
  EXPECT_EQ(Take(), (Log{"A.focus_out", "G.focus_in", "G.grab_begin"}));
  EXPECT_FALSE(compositor_->SetKeyFocusArea(b_, KEY_NAV_NONE));
  EXPECT_EQ(compositor_->GetKeyFocusArea(), grab);
  EXPECT_TRUE(compositor_->SetKeyFocusArea(inside, KEY_NAV_NONE));
  // A press on an area outside that takes the focus on a press gives it to the grab.
  Route(QEL_MOUSE_PRESSED, 20, 20);
  Route(QEL_MOUSE_RELEASED, 20, 20);
  EXPECT_EQ(compositor_->GetKeyFocusArea(), grab);
  // A second grab stacks on the first; ending it gives the first back.
  Take();
  ASSERT_TRUE(compositor_->GrabKeyboard(b_));
  // The order matters: the old grab ends before its area loses the focus, and the new area has the
  // focus before its grab begins. Ending a grab follows the same sequence in reverse roles.
  EXPECT_EQ(Take(), (Log{"G.grab_end", "G.focus_out", "B.focus_in", "B.grab_begin"}));
  EXPECT_TRUE(compositor_->UngrabKeyboard(b_));
  EXPECT_EQ(Take(), (Log{"B.grab_end", "B.focus_out", "G.focus_in", "G.grab_begin"}));
  EXPECT_TRUE(compositor_->UngrabKeyboard(grab));
  EXPECT_FALSE(compositor_->UngrabKeyboard(grab));
  // Ending the last grab leaves no focus at all; A, which had it before the first grab, does not
  // get it back.
  EXPECT_EQ(compositor_->GetKeyFocusArea(), nullptr);
  EXPECT_TRUE(compositor_->SetKeyFocusArea(b_, KEY_NAV_NONE));
}

// A refused request still has an effect: the previous area loses the focus and nobody holds it. A
// caller that gets false back cannot assume that the old focus is still in place.
TEST_F(KeyRouting, AnAreaRefusingTheFocusTakesItFromThePreviousOne) {
  compositor_->SetKeyFocusArea(a_, KEY_NAV_NONE);
  b_->DisableKeyFocus();
  EXPECT_FALSE(compositor_->SetKeyFocusArea(b_, KEY_NAV_NONE));
  EXPECT_EQ(compositor_->GetKeyFocusArea(), nullptr);
  // The flags kept on the area have to be cleared too, not just the compositor's pointer.
  EXPECT_FALSE(a_->HasKeyFocusDescendant() || a_->IsKeyFocusArea());
}

}  // namespace
}  // namespace qel
