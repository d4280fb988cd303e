// HSplitter: the height shared by weights (all-zero and negative weights included), separators dropped
// clear of their neighbours with the weights taken from the new places, sizes kept in proportion after a
// resize, a splitter without height, hit tests and key navigation.
#include <cmath>
#include <vector>

#include "Qel/Areas/AreaFixtures.h"
#include "Qel/Layouts/HSplitter.h"
#include "Qel/Views/BasicView.h"
#include "QelGraphics/Display/Event.h"

namespace qel {
namespace {

using test::Make;
using test::RecordingView;

// Shared by the helper and the tests, so an expected width is compared with the value the splitter
// was given.
constexpr int32_t kSplitterWidth = 120;

// A splitter of the given height holding one recording view per weight.
struct SplitterUnderTest {
  // The geometry is set before the views are added, so there is a height to share when they
  // arrive. No test that reads the places right after construction calls ComputeContentSize first,
  // so adding a view must lay the splitter out by itself.
  SplitterUnderTest(int32_t height, const std::vector<float>& weights) : splitter(Make(new HSplitter)) {
    splitter->SetGeometry(0, 0, kSplitterWidth, height);
    for (float weight : weights) {
      auto* child = new RecordingView;
      splitter->AddView(child, weight);
      children.push_back(child);
    }
  }
  // There is one separator per child, the last one included: it marks the bottom edge, so for a
  // height of 205 the final entry is 205 itself.
  std::vector<int32_t> SeparatorYs() const {
    std::vector<int32_t> ys;
    for (BasicView* separator : splitter->GetSeparators()) ys.push_back(separator->GetY());
    return ys;
  }
  // Each child's y and height.
  std::vector<std::pair<int32_t, int32_t>> Bands() const {
    std::vector<std::pair<int32_t, int32_t>> bands;
    for (Area* child : splitter->GetChildren()) bands.emplace_back(child->GetY(), child->GetHeight());
    return bands;
  }
  // Plays a whole gesture: press, one move, release. The press is at y 2 inside the separator, so
  // the move and the release are at 2 + distance, and the move also carries the distance as its
  // step. The separator is expected at its new place once the release has been handled.
  void Drag(int index, int32_t distance) {
    splitter->OnSeparatorMouseDown(30, 2, 0, 0, index);
    splitter->OnSeparatorMouseDrag(30, 2 + distance, 0, distance, 0, 0, index);
    splitter->OnSeparatorMouseUp(30, 2 + distance, 0, 0, index);
  }

  ObjectRef<HSplitter> splitter;
  // Plain pointers kept in the order of the weights, so that a test can name a child directly. The
  // struct never deletes them, and they are of use only while `splitter` is held.
  std::vector<RecordingView*> children;
};

using Bands = std::vector<std::pair<int32_t, int32_t>>;

class HSplitterLayout : public test::WindowThreadFixture {};

// Separators take their height out of the space before it is shared. With 205 and two children,
// 205 - 5 = 200 is left, so weights 1 : 3 give 50 and 150, and the second child starts at 50 + 5 =
// 55. With 305 and three children, 295 is left: 98, 98 and 99, the last child taking the rounding
// remainder.
TEST_F(HSplitterLayout, TheHeightIsSharedByWeights) {
  const struct {
    const char* name;
    int32_t height;
    std::vector<float> weights;
    std::vector<int32_t> separators;
    Bands bands;
  } cases[] = {
      {"1 : 1", 205, {1, 1}, {100, 205}, {{0, 100}, {105, 100}}},
      {"1 : 3", 205, {1, 3}, {50, 205}, {{0, 50}, {55, 150}}},
      {"all weights 0 share equally", 205, {0, 0}, {100, 205}, {{0, 100}, {105, 100}}},
      {"a negative weight counts as 0", 205, {-2, 1}, {0, 205}, {{0, 1}, {5, 200}}},  // 1: the child's own minimum
      {"all negative share equally", 205, {-1, -3}, {100, 205}, {{0, 100}, {105, 100}}},
      {"one child takes the whole height", 205, {3}, {205}, {{0, 205}}},
      {"three equal", 305, {1, 1, 1}, {98, 201, 305}, {{0, 98}, {103, 98}, {206, 99}}},
  };
  for (const auto& c : cases) {
    SplitterUnderTest s(c.height, c.weights);
    EXPECT_EQ(s.SeparatorYs(), c.separators) << c.name;
    EXPECT_EQ(s.Bands(), c.bands) << c.name;
    // The bottom separator is checked here too: it has the full size although it starts at the
    // splitter's lower edge.
    for (BasicView* separator : s.splitter->GetSeparators()) {
      EXPECT_EQ(separator->GetX(), 0) << c.name;
      EXPECT_EQ(separator->GetWidth(), kSplitterWidth) << c.name;
      EXPECT_EQ(separator->GetHeight(), HSplitter::kSeparatorHeight) << c.name;
    }
    for (Area* child : s.splitter->GetChildren()) EXPECT_EQ(child->GetWidth(), kSplitterWidth) << c.name;
  }
}

TEST_F(HSplitterLayout, ADroppedSeparatorSetsTheWeightsThatLaterSizesKeep) {
  SplitterUnderTest s(205, {1, 1});
  // The separator goes from 100 to 140. The weights then become child heights divided by the whole
  // height, 140 / 205 and 60 / 205, so they add up to less than 1 and have to be normalised when
  // they are next used.
  s.Drag(0, 40);
  EXPECT_EQ(s.SeparatorYs(), (std::vector<int32_t>{140, 205}));
  EXPECT_EQ(s.Bands(), (Bands{{0, 140}, {145, 60}}));
  EXPECT_EQ(s.splitter->GetWeights(), (std::vector<float>{140.0f / 205.0f, 60.0f / 205.0f}));
  // The release must also end the drag: -1 stands for no separator held, and a distance left over
  // would shift the next drag.
  EXPECT_EQ(s.splitter->GetDraggedSeparator(), -1);
  EXPECT_EQ(s.splitter->GetDragDistance(), 0);

  // At 410 the space to share is 405. The kept weights give 405 * 140 / 200 = 283.5, cut to 283,
  // and the second child takes the rest: 410 - 288 = 122.
  s.splitter->SetGeometry(0, 0, kSplitterWidth, 410);
  s.splitter->ComputeContentSize();
  EXPECT_EQ(s.SeparatorYs(), (std::vector<int32_t>{283, 410}));
  EXPECT_EQ(s.Bands(), (Bands{{0, 283}, {288, 122}}));

  // A wider splitter widens the separators and children and keeps the heights.
  s.splitter->SetGeometry(0, 0, 300, 410);
  s.splitter->ComputeContentSize();
  EXPECT_EQ(s.SeparatorYs(), (std::vector<int32_t>{283, 410}));
  EXPECT_EQ(s.splitter->GetSeparators()[0]->GetWidth(), 300);
  EXPECT_EQ(s.splitter->GetChildren()[1]->GetWidth(), 300);
}

// The drop place is the old place plus the distance, then limited. For index 0 and distance 96 it
// is 98 + 96 = 194, which is too near to 201 and becomes 201 - 5 = 196; distance 93 gives 191,
// which stays. For index 1 the limits are 98 + 5 = 103 above and 305 - 5 = 300 below.
TEST_F(HSplitterLayout, ASeparatorLandsClearOfItsNeighboursAndTheEdges) {
  // Three equal children in 305: separators at 98, 201 and 305.
  const struct {
    const char* name;
    int index;
    int32_t distance;
    std::vector<int32_t> separators;
  } cases[] = {
      {"a drop 3 pixels above the next lands 5 above it", 0, 100, {196, 201, 305}},
      {"a drop past the next lands 5 above it", 0, 110, {196, 201, 305}},
      {"a drop 7 pixels above the next lands 5 above it", 0, 96, {196, 201, 305}},
      {"a drop 10 pixels above the next stays", 0, 93, {191, 201, 305}},
      {"dragged above the top stops at 0", 0, -500, {0, 201, 305}},
      {"dragged below the bottom stops above the edge", 1, 500, {98, 300, 305}},
      {"dragged above the one before stops 5 below it", 1, -150, {98, 103, 305}},
      {"the bottom edge cannot be dragged", 2, -60, {98, 201, 305}},
      {"a drag that comes back changes nothing", 0, 0, {98, 201, 305}},
      {"a free drop", 0, 50, {148, 201, 305}},
  };
  for (const auto& c : cases) {
    SplitterUnderTest s(305, {1, 1, 1});
    // Copied before the drag, since GetWeights gives the splitter's present weights and the
    // comparison below needs the old ones.
    const std::vector<float> before = s.splitter->GetWeights();
    s.Drag(c.index, c.distance);
    EXPECT_EQ(s.SeparatorYs(), c.separators) << c.name;
    const std::vector<float>& weights = s.splitter->GetWeights();
    // Where no separator moved, the weights must be exactly the old ones. Recomputing them from
    // the places would replace equal weights by 98, 98 and 99 parts, and rounding would creep in
    // with every click.
    if (s.SeparatorYs() == std::vector<int32_t>{98, 201, 305}) {
      EXPECT_EQ(weights, before) << c.name;
    } else {
      // Rebuilds the child heights from the separators: a child reaches from the end of the
      // previous separator to the start of its own. For {196, 201, 305} the heights are 196, 201 -
      // 201 = 0 and 305 - 206 = 99, so a child squeezed out entirely gets weight 0.
      int32_t start = 0;
      for (size_t i = 0; i < weights.size(); ++i) {
        EXPECT_FLOAT_EQ(weights[i], static_cast<float>(c.separators[i] - start) / 305.0f) << c.name << " " << i;
        start = c.separators[i] + HSplitter::kSeparatorHeight;
      }
    }
  }
}

TEST_F(HSplitterLayout, ASplitterWithoutHeightLaysOutNothingAndKeepsItsWeights) {
  for (const std::vector<float>& weights : {std::vector<float>{0, 0}, std::vector<float>{1, 3}}) {
    SplitterUnderTest s(205, weights);
    const std::vector<int32_t> separators = s.SeparatorYs();
    const Bands bands = s.Bands();
    // The minimum has to be lowered first, or the geometry below could not bring the height down
    // to 0; the ASSERT makes sure that it did.
    s.splitter->SetMinimumSize(0, 0);
    s.splitter->SetGeometry(0, 0, kSplitterWidth, 0);
    ASSERT_EQ(s.splitter->GetHeight(), 0);
    EXPECT_EQ(s.splitter->ComputeContentSize(), SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_UNCHANGED);
    EXPECT_EQ(s.SeparatorYs(), separators);
    EXPECT_EQ(s.Bands(), bands);
    // Weights are heights divided by the splitter's height, so taking them anew at height 0 would
    // give infinities or NaN. The finite check names that failure before the comparison of the
    // whole vector.
    s.splitter->ClampSeparator(0);
    for (float w : s.splitter->GetWeights()) EXPECT_TRUE(std::isfinite(w)) << w;
    EXPECT_EQ(s.splitter->GetWeights(), weights);
    // Given a height again, the layout follows the weights it kept.
    s.splitter->SetGeometry(0, 0, kSplitterWidth, 205);
    s.splitter->ComputeContentSize();
    EXPECT_EQ(s.Bands(), bands);
  }
  // Zero width too.
  SplitterUnderTest s(205, {1, 1});
  s.splitter->SetMinimumSize(0, 0);
  s.splitter->SetGeometry(0, 0, 0, 205);
  s.splitter->ComputeContentSize();
  // With no width to give, the layout pass leaves the children at their former width instead of
  // setting them to 0.
  EXPECT_EQ(s.splitter->GetChildren()[0]->GetWidth(), kSplitterWidth);
}

// A refused view must not leave a separator behind, so both counts are checked. The parented view
// also has to stay with its owner.
TEST_F(HSplitterLayout, NullAndParentedAreasAreIgnored) {
  SplitterUnderTest s(205, {1});
  s.splitter->AddView(nullptr, 1);
  auto owner = Make(new Layout);
  auto* taken = new RecordingView;
  test::Append(owner.Get(), taken);
  s.splitter->AddView(taken, 1);
  EXPECT_EQ(s.splitter->GetChildren().size(), 1u);
  EXPECT_EQ(s.splitter->GetSeparators().size(), 1u);
  EXPECT_EQ(taken->GetParent(), owner.Get());
}

TEST_F(HSplitterLayout, HitTestsReachTheSeparatorsBeforeTheChildren) {
  SplitterUnderTest s(205, {1, 1});
  // The splitter is moved away from the origin so that a mix-up between its own and its parent's
  // coordinates shows. Points are in the parent's coordinates: y 122 is 102 inside the splitter,
  // within the separator at 100 to 104, and y 130 is 110, inside the second child. The point at y
  // 226 would lie on the bottom separator, but that is outside the splitter's 205 pixels, so
  // nothing answers.
  s.splitter->SetGeometry(10, 20, kSplitterWidth, 205);
  s.splitter->ComputeContentSize();
  HSplitter* splitter = s.splitter.Get();
  const struct {
    Point point;
    uint32_t event;
    Area* answer;
  } cases[] = {
      {{30, 25}, QEL_MOUSE_PRESSED, s.children[0]},
      {{30, 122}, QEL_MOUSE_PRESSED, splitter->GetSeparators()[0]},
      {{30, 130}, QEL_MOUSE_MOVE, s.children[1]},
      {{5, 25}, QEL_MOUSE_PRESSED, nullptr},
      {{30, 226}, QEL_MOUSE_PRESSED, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(splitter->FindInputAreaAt(c.point, c.event), c.answer) << c.point.x << "," << c.point.y;
  }
  // Where no child answers, the splitter itself does; the wheel only with its flag.
  s.children[1]->Hide();
  EXPECT_EQ(splitter->FindInputAreaAt({30, 130}, QEL_MOUSE_PRESSED), splitter);
  EXPECT_EQ(splitter->FindInputAreaAt({30, 130}, QEL_MOUSE_WHEEL_EVENT), nullptr);
  splitter->SetMouseWheelEnabled(true);
  EXPECT_EQ(splitter->FindInputAreaAt({30, 130}, QEL_MOUSE_WHEEL_EVENT), splitter);
  EXPECT_FALSE(splitter->AcceptsKeyFocus(KEY_NAV_NONE));
}

TEST_F(HSplitterLayout, KeyNavigationWalksTheChildrenUpAndDown) {
  SplitterUnderTest s(305, {1, 1, 1});
  HSplitter* splitter = s.splitter.Get();
  Area* a = s.children[0];
  Area* b = s.children[1];
  Area* c = s.children[2];
  // While no child is on the focus chain, the key enters from the side it comes from: up reaches
  // the last child, down and next the first.
  EXPECT_EQ(splitter->FindKeyFocusTarget(KEY_NAV_UP), c);
  EXPECT_EQ(splitter->FindKeyFocusTarget(KEY_NAV_DOWN), a);
  EXPECT_EQ(splitter->FindKeyFocusTarget(KEY_NAV_NEXT), a);
  // From here the answers are relative to the middle child. Left, right and next give null, which
  // leaves the move to whoever asked.
  b->SetKeyFocusChain();
  ASSERT_EQ(splitter->GetKeyFocusChainChild(), b);
  const struct {
    KeyNavDirection direction;
    Area* answer;
  } cases[] = {{KEY_NAV_UP, a}, {KEY_NAV_DOWN, c}, {KEY_NAV_LEFT, nullptr}, {KEY_NAV_RIGHT, nullptr},
               {KEY_NAV_NEXT, nullptr}};
  for (const auto& k : cases) EXPECT_EQ(splitter->FindKeyFocusTarget(k.direction), k.answer) << k.direction;
  b->ClearKeyFocusChainUp();
}

}  // namespace
}  // namespace qel
