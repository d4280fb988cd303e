// Proximity watchers fed by the compositor: near when the pointer enters the view's rectangle grown by the
// margin, within (with the offset to the view) while in the band around it, far when it leaves, also by
// leaving the window; the zone's right and bottom edges are outside it.
#include <memory>

#include "Qel/Compositor/RoutingFixtures.h"
#include "Qel/Controls/InputAreaProximity.h"

namespace qel {
namespace {

using test::CompositorFixture;
using test::Log;
using test::LoggedView;

// Routes pointer moves through the compositor and compares what InputAreaProximity watchers signal
// with an expected log. Watch connects a watcher's three signals to the fixture's log and Moves
// feeds it points in order. The views write to the same log, so their entries are filtered out by
// prefix where they would get in the way. A watcher hears moves only while it and its view both
// exist, which the last test checks by destroying each in turn.
std::string Text(const char* what, const Point& p) {
  return std::string(what) + "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
}

class ProximityTest : public CompositorFixture {
 protected:
  // Watches the view and logs what it tells.
  std::unique_ptr<InputAreaProximity> Watch(Area* view, int32_t margin) {
    auto watcher = std::make_unique<InputAreaProximity>(view, margin);
    watcher->mouse_near.connect([this](const Point& p) { log_.push_back(Text("near", p)); });
    watcher->mouse_far.connect([this](const Point& p) { log_.push_back(Text("far", p)); });
    // The offset is appended to the pointer's position in a single entry, as in
    // within(97,105)(3,0).
    watcher->mouse_within.connect(
        [this](const Point& p, const Point& offset) { log_.push_back(Text("within", p) + Text("", offset)); });
    return watcher;
  }
  void Moves(const std::vector<Point>& points) {
    for (const Point& p : points) Route(QEL_MOUSE_MOVE, p.x, p.y);
  }
};

// For the view at 100,100 sized 20 by 20 with margin 5, the zone runs from 95 up to but not
// including 125. The point 97,105 is 3 left of the view and level with it, giving offset 3,0;
// 124,124 is measured from the far edges at 120, giving -4,-4. Inside the view itself, as at
// 105,105, nothing is told. Margin -5 leaves a zone from 105 to 115.
TEST_F(ProximityTest, TheZoneIsTheViewGrownByTheMargin) {
  struct Case {
    const char* name;
    int32_t margin;
    Geometry view;
    std::vector<Point> moves;
    Log expected;
  };
  const Case cases[] = {
      {"three pixels left of the view, margin 5",
       5,
       {100, 100, 20, 20},
       {{50, 50}, {97, 105}, {98, 105}, {105, 105}, {95, 95}, {125, 110}, {124, 124}, {110, 125}},
       {"near(97,105)", "within(97,105)(3,0)", "within(98,105)(2,0)", "within(95,95)(5,5)", "far(125,110)",
        "near(124,124)", "within(124,124)(-4,-4)", "far(110,125)"}},
      {"margin 0: never within, right and bottom edges outside",
       0,
       {100, 100, 20, 20},
       {{100, 100}, {119, 119}, {120, 105}, {105, 120}, {99, 105}},
       {"near(100,100)", "far(120,105)"}},
      {"a zero-sized view with margin 0 is never near", 0, {100, 100, 0, 0}, {{100, 100}, {99, 99}}, {}},
      {"a negative margin shrinks the zone", -5, {100, 100, 20, 20}, {{104, 104}, {105, 105}, {115, 115}},
       {"near(105,105)", "far(115,115)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoggedView* view = AddView("V", 0, 0, 1, 1);
    // A minimum size could otherwise keep the zero-sized case from being zero.
    view->SetMinimumSize(0, 0);
    view->SetGeometryFromRect(c.view);
    std::unique_ptr<InputAreaProximity> watcher = Watch(view, c.margin);
    Take();
    Moves(c.moves);
    Log log = Take();
    std::erase_if(log, [](const std::string& entry) { return entry.rfind("V.", 0) == 0; });
    EXPECT_EQ(log, c.expected);
    watcher.reset();
    main_->RemoveChild(view);
  }
}

TEST_F(ProximityTest, ThePointerLeavingTheWindowIsFedWithTheEventsPosition) {
  LoggedView* view = AddView("V", 0, 0, 20, 20);
  std::unique_ptr<InputAreaProximity> watcher = Watch(view, 5);
  Moves({{22, 10}});
  // The zone reaches from -5 to 25, so leaving the window at -1,-1 still counts as within, one
  // pixel from the view on both axes. Only the leave at -10,-10 gives far.
  Route(QEL_WINDOW_MOUSELEAVE, -1, -1);
  std::erase_if(log_, [](const std::string& entry) { return entry.rfind("V.", 0) == 0; });
  EXPECT_EQ(Take(), (Log{"near(22,10)", "within(22,10)(-2,0)", "within(-1,-1)(1,1)"}));
  Route(QEL_WINDOW_MOUSELEAVE, -10, -10);
  EXPECT_EQ(Take(), Log{"far(-10,-10)"});
}

TEST_F(ProximityTest, WatchersOfDestroyedViewsStaySilentAndDestroyedWatchersAreUnregistered) {
  LoggedView* view = AddView("V", 0, 0, 20, 20);
  view->SetAcceptKeyFocusOnMouseDown(false);
  std::unique_ptr<InputAreaProximity> watcher = Watch(view, 5);
  std::unique_ptr<InputAreaProximity> unwatched = Watch(nullptr, 5);
  Moves({{22, 10}});
  main_->RemoveChild(view);
  Take();
  // The second point lies where the removed view was, so a watcher still using its old rectangle
  // would answer here.
  Moves({{100, 100}, {10, 10}});
  EXPECT_EQ(Take(), Log{});
  // A watcher that removes the next one while they are fed.
  LoggedView* other = AddView("W", 0, 0, 20, 20);
  std::unique_ptr<InputAreaProximity> first = Watch(other, 0);
  // Ownership is released because the slot below deletes this watcher while the compositor is
  // still feeding the same move. A single near(5,5) in the log shows that the deleted one was not
  // fed.
  auto* second = Watch(other, 0).release();
  first->mouse_near.connect([&](const Point&) { delete second; });
  Moves({{5, 5}, {30, 30}});
  // The first watcher has to go before the pointer returns to 5,5: another near would run its slot
  // and delete the second one twice.
  first.reset();
  Moves({{5, 5}});
  std::erase_if(log_, [](const std::string& entry) { return entry.rfind("W.", 0) == 0; });
  EXPECT_EQ(Take(), (Log{"near(5,5)", "far(30,30)"}));
}

}  // namespace
}  // namespace qel
