// Scroll bars alone, with the test as their owner: the slider's length and place from the visible share and
// the offset, drags turned into requests in content pixels, paging every 10 ms on a fake clock until the
// slider covers the press, the highlight's fades, hit testing of the parts and the drawn track and slider.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Qel/Compositor/RoutingFixtures.h"
#include "Qel/Scrolling/ScrollBars.h"
#include "Qel/Views/BasicView.h"
#include "support/DrawTarget.h"
#include "support/FakeClockWindow.h"

namespace qel {
namespace {

// Owns one bar of either axis, answers its requests by moving an offset within [container - content, 0]
// and tells the bar, as a scroll view does.
class BarOwnerFixture : public test::FakeClockWindow {
 protected:
  // The base fixture is set up first because thread_, used below, comes from it.
  void SetUp() override {
    FakeClockWindow::SetUp();
    main_ = test::Make(new Layout);
    thread_->SetLayout(main_.Get());
  }
  // Undoes SetUp in reverse: the layout is emptied and released while the base fixture is still
  // up, and the base is torn down last.
  void TearDown() override {
    bar_ = nullptr;
    main_->Clear();
    main_.Release();
    FakeClockWindow::TearDown();
  }

  // A bar at (x, y) whose track is `track` long.
  ScrollBar* MakeBar(bool vertical, int32_t x, int32_t y, int32_t track) {
    // The two new expressions have different pointer types, so each is cast to the common base for
    // the conditional to compile.
    bar_ = vertical ? static_cast<ScrollBar*>(new VScrollBar) : static_cast<ScrollBar*>(new HScrollBar);
    test::Append(main_.Get(), bar_);
    bar_->SetGeometry(x, y, vertical ? 7 : track, vertical ? track : 7);
    bar_->ComputeContentSize();
    // Plays the scroll view's part. The sign is +1 towards the start and -1 towards the end, so
    // with content 1000 in 250 at -625, a page of 250 towards the end gives -875 and is clamped to
    // -750. The std::min keeps the lower bound at or below 0 when the content fits, as std::clamp
    // requires.
    auto answer = [this](float amount, int count, float sign) {
      requests_.push_back({sign * amount, count});
      const double moved = offset_ + static_cast<double>(sign) * amount * count;
      offset_ = std::clamp(moved, std::min(0.0, static_cast<double>(container_) - content_), 0.0);
      // The bar learns its new offset before the request returns. Paging depends on this, since it
      // ends once the moved slider covers the press.
      Tell();
    };
    bar_->scroll_towards_start.connect([answer](float a, int c) { answer(a, c, 1.0f); });
    bar_->scroll_towards_end.connect([answer](float a, int c) { answer(a, c, -1.0f); });
    return bar_;
  }
  // Needs a bar from MakeBar. The sizes go in before the offset, so the bar places its slider from
  // the new sizes; 50 is just a size across the axis.
  void SetSizes(int32_t content, int32_t container, double offset) {
    content_ = content;
    container_ = container;
    offset_ = offset;
    const bool v = bar_->IsVertical();
    bar_->SetContainerGeometry(0, 0, v ? 50 : container, v ? container : 50);
    bar_->SetContentSize(0, 0, v ? 50 : content, v ? content : 50);
    Tell();
  }
  // The offset is kept as a double and narrowed to float here, so near INT_MAX the bar gets a
  // rounded value.
  void Tell() {
    const float o = static_cast<float>(offset_);
    bar_->SetContentOffset(bar_->IsVertical() ? 0.0f : o, bar_->IsVertical() ? o : 0.0f);
  }
  int32_t SliderPosition() const {
    BasicView* s = bar_->GetSlider();
    return bar_->IsVertical() ? s->GetY() : s->GetX();
  }
  int32_t SliderLength() const {
    BasicView* s = bar_->GetSlider();
    return bar_->IsVertical() ? s->GetHeight() : s->GetWidth();
  }
  // Goes through the window compositor, so hit testing and pointer tracking take part, unlike the
  // tests that call the bar's handlers directly.
  void Route(uint32_t type, int32_t x, int32_t y) {
    thread_->GetWindowCompositor()->RouteEvent(test::MakeEvent(type, x, y));
  }

  struct Request {
    float amount;  // negative: towards the end
    int count;
    bool operator==(const Request&) const = default;
  };

  ObjectRef<Layout> main_;
  // The bar last made, held by main_ once appended. After main_->Clear() it must not be used until
  // MakeBar sets it again.
  ScrollBar* bar_ = nullptr;
  int32_t content_ = 0, container_ = 0;
  double offset_ = 0;
  // Grows across the cases of a test, so tests that count requests per case clear it first.
  std::vector<Request> requests_;
};

using ScrollBarTest = BarOwnerFixture;

// Length is track times share, cut to whole pixels and at least 15: 243 * 0.25 = 60.75 gives 60.
// The slider then travels 243 - 60 = 183 pixels, so halfway through the hidden 750 content pixels
// it lies at 91.5, cut to 91. With the minimum length on a track of 100 the travel is 85.
TEST_F(ScrollBarTest, SliderLengthIsTheVisibleShareAndItsPlaceTheOffset) {
  struct Case {
    const char* name;
    int32_t content, container, track;
    double offset;
    float percent;
    // The tolerance is 1 only for the INT_MAX content, whose offset a float cannot hold exactly.
    int32_t length, position, tolerance;
  };
  const Case cases[] = {
      {"a quarter visible, at the start", 1000, 250, 243, 0, 25, 60, 0, 0},
      {"a quarter visible, at the end", 1000, 250, 243, -750, 25, 60, 183, 0},
      {"a quarter visible, halfway", 1000, 250, 243, -375, 25, 60, 91, 0},
      {"a tiny share gets the minimum length", 100000, 100, 100, 0, 0.1f, 15, 0, 0},
      {"a tiny share at the end", 100000, 100, 100, -99900, 0.1f, 15, 85, 0},
      {"no content: the whole track", 0, 100, 80, 0, 100, 80, 0, 0},
      {"content that fits: the whole track", 50, 100, 80, 0, 100, 80, 0, 0},
      {"content of INT_MAX pixels at the end", INT_MAX, 100, 100, -(INT_MAX - 100.0), 0, 15, 85, 1},
  };
  for (bool vertical : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(vertical ? "vertical: " : "horizontal: ") + c.name);
      // The bar lies at (20, 20) while the expected positions start at 0, so slider positions
      // count from the bar's own edge.
      MakeBar(vertical, 20, 20, c.track);
      SetSizes(c.content, c.container, c.offset);
      EXPECT_EQ(bar_->GetTrackLength(), c.track);
      EXPECT_NEAR(bar_->GetVisiblePercent(), c.percent, 1e-4);
      EXPECT_EQ(SliderLength(), c.length);
      EXPECT_NEAR(SliderPosition(), c.position, c.tolerance);
      // Across the axis the slider is as thick as the bar.
      BasicView* s = bar_->GetSlider();
      EXPECT_EQ(vertical ? s->GetWidth() : s->GetHeight(), 7);
      main_->Clear();
    }
  }
}

// A request's amount is the content pixels per track pixel and its count the pointer's distance
// from the press point. Pressed at 10 and now at 25, the pointer has drifted 15 track pixels,
// which asks for 15 * 4.098, about 61 content pixels. Nothing is asked when the last movement runs
// against the drift.
TEST_F(ScrollBarTest, DraggingTheSliderAsksForThePointersDriftInContentPixels) {
  struct Case {
    const char* name;
    int32_t content;
    // Where the pointer is along the axis, measured like the press at 10, and how far this one
    // event moved it.
    int at, moved;
    std::vector<Request> expected;
  };
  // Track 243, slider 60 pressed at 10: 750 content pixels over 183 track pixels.
  const float ratio = 750.0f / 183.0f;
  const Case cases[] = {
      {"towards the end", 1000, 25, 3, {{-ratio, 15}}},
      {"towards the start", 1000, 4, -2, {{ratio, 6}}},
      {"moving back towards the press point asks nothing", 1000, 25, -1, {}},
      {"at the press point asks nothing", 1000, 10, 4, {}},
      {"a slider as long as the track asks nothing", 200, 40, 5, {}},
  };
  for (bool vertical : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(vertical ? "vertical: " : "horizontal: ") + c.name);
      MakeBar(vertical, 0, 0, 243);
      // Offset -375 is halfway for a content of 1000, so a request either way has room. A content
      // of 200 fits in 250, which leaves the slider no travel to divide by.
      SetSizes(c.content, 250, -375);
      requests_.clear();
      bar_->OnSliderMouseDown(vertical ? 3 : 10, vertical ? 10 : 3, 1, 0);
      bar_->OnSliderMouseDrag(vertical ? 3 : c.at, vertical ? c.at : 3, vertical ? 0 : c.moved,
                              vertical ? c.moved : 0, 1, 0);
      // Stops the test on a different count, since the loop below indexes both lists.
      ASSERT_EQ(requests_.size(), c.expected.size());
      for (size_t i = 0; i < requests_.size(); ++i) {
        EXPECT_NEAR(requests_[i].amount, c.expected[i].amount, 1e-4);
        EXPECT_EQ(requests_[i].count, c.expected[i].count);
      }
      main_->Clear();
    }
  }
}

// From offset 0 the slider covers 0..60, then 61..121, 122..182 and 183..243, so a press at 200
// takes three pages. The end is exclusive: a press at 61 is not covered at first but is after one
// page.
TEST_F(ScrollBarTest, TrackPressPagesEvery10MsUntilTheSliderCoversThePress) {
  struct Case {
    const char* name;
    double start_offset;
    int press;
    double release_at;  // < 0: held
    int pages;
    double end_offset;
  };
  // Content 1000 through 250 on a track of 243: the slider (60) moves 61 track pixels per page.
  const Case cases[] = {
      {"after the slider: three pages down", 0, 200, -1, 3, -750},
      {"before the slider: three pages up", -750, 50, -1, 3, 0},
      {"just past the slider's end: one page", 0, 61, -1, 1, -250},
      {"released before the first repeat", 0, 200, 5, 1, -250},
      {"released after the second page", 0, 200, 15, 2, -500},
      {"on the slider: no page", -250, 70, -1, 0, -250},
  };
  for (bool vertical : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(vertical ? "vertical: " : "horizontal: ") + c.name);
      MakeBar(vertical, 0, 0, 243);
      SetSizes(1000, 250, c.start_offset);
      requests_.clear();
      const double start = now_;
      bar_->OnTrackMouseDown(vertical ? 3 : c.press, vertical ? c.press : 3, 1, 0);
      // The clock runs on from case to case, so times count from this case's start. A release
      // comes before the timers of the same millisecond. 100 ms leave room for further pages, so
      // one too many would be counted.
      for (double t = start + 1; t <= start + 100; t += 1) {
        if (c.release_at >= 0 && t == start + c.release_at) bar_->OnTrackMouseUp(0, 0, 1, 0);
        RunAt(t);
      }
      EXPECT_EQ(static_cast<int>(requests_.size()), c.pages);
      for (const Request& r : requests_) EXPECT_EQ(std::abs(r.amount), 250.0f) << "a page is the container";
      EXPECT_EQ(offset_, c.end_offset);
      // In the held cases no release is ever sent, so paging has to end by itself.
      EXPECT_FALSE(bar_->IsPaging());
      main_->Clear();
    }
  }
}

// After the first page the slider covers 61..121, still short of the press at 200, so a second
// page is due. RunAt moves now_, which puts the two steps at 9 and 10 ms after the press.
TEST_F(ScrollBarTest, PagesComeEvery10Ms) {
  MakeBar(true, 0, 0, 243);
  SetSizes(1000, 250, 0);
  bar_->OnTrackMouseDown(3, 200, 1, 0);
  EXPECT_EQ(requests_.size(), 1u) << "the first page at once";
  RunAt(now_ + 9);
  EXPECT_EQ(requests_.size(), 1u);
  RunAt(now_ + 1);
  EXPECT_EQ(requests_.size(), 2u);
  bar_->OnTrackMouseUp(3, 200, 1, 0);
}

// The bar covers y 30..36, so 37 is the first row outside it. A press goes to the part under the
// pointer, a wheel to the bar itself.
TEST_F(ScrollBarTest, PartsAreHitBeforeTheBarAndTheWheelStopsAtTheBar) {
  MakeBar(false, 20, 30, 243);
  SetSizes(1000, 250, -375);  // slider 91..151
  struct Case {
    const char* name;
    uint32_t type;
    Point point;
    Area* expected;
  };
  const Case cases[] = {
      {"press on the slider", QEL_MOUSE_PRESSED, {20 + 100, 33}, bar_->GetSlider()},
      {"press on the track", QEL_MOUSE_PRESSED, {20 + 10, 33}, bar_->GetTrack()},
      {"wheel on the slider reaches the bar", QEL_MOUSE_WHEEL_EVENT, {20 + 100, 33}, bar_},
      {"outside the bar", QEL_MOUSE_PRESSED, {20 + 100, 37}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bar_->FindInputAreaAt(c.point, c.type), c.expected);
  }
  // Pressed and dragged through the compositor, the slider asks for the drift from its press point.
  Route(QEL_MOUSE_PRESSED, 20 + 100, 33);
  Route(QEL_MOUSE_MOVE, 20 + 110, 33);
  ASSERT_EQ(requests_.size(), 1u);
  // The pointer went from 100 to 110 along the bar, so the drift is 10 track pixels.
  EXPECT_EQ(requests_[0].count, 10);
  Route(QEL_MOUSE_RELEASED, 20 + 110, 33);
}

class ScrollBarHighlightTest : public BarOwnerFixture {
 protected:
  void SetUp() override {
    BarOwnerFixture::SetUp();
    // The bar covers x 100..106 and y 10..109; the pointer positions in these tests are chosen
    // from that.
    MakeBar(true, 100, 10, 100);
    SetSizes(400, 100, 0);
  }
  ScrollBarHighlight& highlight() { return bar_->GetHighlight(); }
  // Takes an absolute time on the fake clock and gets there in frames of 16 ms, so most times used
  // below are multiples of 16.
  void TickUntil(double until) { RunEvery(16, until); }
  void Wheel() { static_cast<VScrollBar*>(bar_)->HighlightForWheel(); }
};

const Color kSliderRest(0xff333333u);
const Color kSliderLit(0xffbbbbbbu);

// A fade ends on its eased end value, within float rounding of the colour asked for.
::testing::AssertionResult SameColour(const Color& actual, const Color& expected) {
  return test::Near({actual.red, actual.green, actual.blue, actual.alpha},
                    {expected.red, expected.green, expected.blue, expected.alpha}, 1e-5f);
}

// The pointer is never over the bar here: the bar has to notice moves close by. The fade is caught
// midway at 144 ms, where the colour lies strictly between both ends, and is over by 304 ms. At x
// 50 the pointer is 50 pixels away, so the slider fades back.
TEST_F(ScrollBarHighlightTest, PointerWithin15PixelsFadesTheSliderInAndLeavingFadesItOut) {
  EXPECT_TRUE(SameColour(highlight().GetSliderColor(), kSliderRest));
  EXPECT_EQ(highlight().GetTrackColor(), Color(0xff111111u));
  Route(QEL_MOUSE_MOVE, 86, 50);  // 14 pixels left of the bar
  TickUntil(144);
  const Color mid = highlight().GetSliderColor();
  EXPECT_GT(mid.red, kSliderRest.red);
  EXPECT_LT(mid.red, kSliderLit.red);
  TickUntil(304);
  EXPECT_TRUE(SameColour(highlight().GetSliderColor(), kSliderLit));
  EXPECT_TRUE(bar_->IsDrawQueued()) << "each step of the fade redraws the bar";
  Route(QEL_MOUSE_MOVE, 50, 50);
  TickUntil(304 + 304);
  EXPECT_TRUE(SameColour(highlight().GetSliderColor(), kSliderRest));
}

TEST_F(ScrollBarHighlightTest, AWheelBrightensTheSliderAndFadesItBack3SecondsLater) {
  Wheel();
  EXPECT_TRUE(highlight().IsFadeBackPending());
  TickUntil(304);
  EXPECT_TRUE(SameColour(highlight().GetSliderColor(), kSliderLit));
  // 2992 is the last frame before 3000 ms and 3008 the first after it, so the slider is still
  // fully lit here.
  TickUntil(2992);
  EXPECT_TRUE(SameColour(highlight().GetSliderColor(), kSliderLit));
  TickUntil(3008);
  TickUntil(3400);
  EXPECT_TRUE(SameColour(highlight().GetSliderColor(), kSliderRest));
  EXPECT_FALSE(highlight().IsFadeBackPending());
}

// The check at 3088 ms lies between the two possible starts. Had the wheel at 96 ms restarted the
// wait, the fade back would begin at 3096 and the slider would still be fully lit.
TEST_F(ScrollBarHighlightTest, ASecondWheelDuringTheFadeDoesNotPushTheFadeBack) {
  Wheel();
  TickUntil(96);
  Wheel();  // the fade still runs: ignored
  TickUntil(3008);
  TickUntil(3088);
  EXPECT_LT(highlight().GetSliderColor().red, kSliderLit.red) << "fading back from 3000 ms, not 3096";
}

TEST_F(ScrollBarHighlightTest, ThePointerComingNearCancelsTheFadeBackAndKeepsTheSliderLit) {
  Wheel();
  TickUntil(992);
  Route(QEL_MOUSE_MOVE, 95, 50);
  EXPECT_FALSE(highlight().IsFadeBackPending());
  // Well past the 3000 ms at which the cancelled fade back would have begun.
  TickUntil(4000);
  EXPECT_TRUE(SameColour(highlight().GetSliderColor(), kSliderLit));
  // A wheel while the pointer is near: the fade-back leaves the slider lit while the pointer stays.
  Wheel();
  TickUntil(8000);
  EXPECT_TRUE(SameColour(highlight().GetSliderColor(), kSliderLit));
  Route(QEL_MOUSE_MOVE, 20, 50);
  TickUntil(8400);
  EXPECT_TRUE(SameColour(highlight().GetSliderColor(), kSliderRest));
}

// A quarter of the content is visible, so the slider is 25 long with 75 to travel; -150 of -300 is
// half of that, 37.5, cut to 37. The target is larger than the bar so that pixels beyond its end
// and below it can be checked as untouched.
TEST_F(ScrollBarTest, DrawsTheTrackAndTheSliderOverIt) {
  MakeBar(false, 0, 0, 100);
  SetSizes(400, 100, -150);  // slider 25 long at 37
  test::DrawTarget target(*thread_->GetGraphicsEngine(), 120, 16);
  ASSERT_TRUE(target.ok());
  bar_->Draw(*thread_->GetGraphicsEngine(), true);
  const std::vector<test::Rgba> pixels = target.Pixels();
  const float track = 0x11 / 255.0f, slider = 0x33 / 255.0f;
  for (int32_t x = 0; x < 120; ++x) {
    const float expected = x >= 37 && x < 62 ? slider : x < 100 ? track : 0.0f;
    for (int32_t y : {0, 3, 6}) {
      // The colours are greys, so red alone tells them apart. The tolerance is a little over one
      // 8-bit step, 1 / 255.
      EXPECT_NEAR(pixels[y * 120 + x][0], expected, 0.005f) << x << "," << y;
    }
    EXPECT_EQ(pixels[7 * 120 + x][3], 0.0f) << "the bar is 7 high, at " << x;
  }
}

}  // namespace
}  // namespace qel
