// The spline knot lists and the curve editor: adding, grabbing, dragging and deleting knots (through the
// handlers and through routed events), the gaps a drag keeps, the clamped value, the look-up texture of
// the identity curve and the pixels the editor draws.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Qel/Controls/CurveFixtures.h"
#include "Qel/Controls/FieldFixtures.h"
#include "Qel/Controls/SplineCurveEditor.h"
#include "QelPlatform/WindowKeys.h"

namespace qel {
namespace {

using test::Rgba;

// The editor at (0, 0), 600 x 400: the curve area is (20, 20, 560, 360).
constexpr int32_t kEditorW = 600, kEditorH = 400;

// Turns a list into one string, such as "(0,0)(0.5,0.5,s)(1,1)" with ",s" for a selected knot, so
// a single comparison covers order, positions and selection. %g keeps six significant digits,
// which hides rounding noise from pixel arithmetic; tests that need finer checks read the knots
// themselves. The knot's fourth member is not printed.
std::string KnotText(const SplineKnotList& list) {
  std::string text;
  for (const SplineKnot& knot : list) {
    char item[64];
    std::snprintf(item, sizeof item, "(%g,%g%s)", knot.x, knot.y, knot.selected ? ",s" : "");
    text += item;
  }
  return text;
}

// Equal neighbours fail, and so does a NaN, because the test negates "greater than" instead of
// asking for "less or equal". Lists of no or one knot pass.
bool XRisesStrictly(const SplineKnotList& list) {
  for (size_t i = 1; i < list.size(); ++i) {
    if (!(list[i].x > list[i - 1].x)) return false;
  }
  return true;
}

// The x decides between update and insertion. On an equal x, a new y replaces both y and flag, but
// an equal y leaves the old flag: adding (0.5, 0.5) unselected over a selected knot keeps it
// selected.
TEST(SplineKnotList, AddOrUpdateAndAssign) {
  struct Case {
    const char* name;
    double x, y;
    bool selected;
    const char* expected;
  };
  const Case cases[] = {
      {"same x and y: kept with its flag", 0.5, 0.5, false, "(0,0)(0.5,0.5,s)(1,1)"},
      {"same x: y and flag replaced", 0.5, 0.25, false, "(0,0)(0.5,0.25)(1,1)"},
      {"new x: inserted in order", 0.25, 0.75, true, "(0,0)(0.25,0.75,s)(0.5,0.5,s)(1,1)"},
      {"beyond the last knot", 2.0, 0.0, false, "(0,0)(0.5,0.5,s)(1,1)(2,0)"},
  };
  for (const Case& c : cases) {
    SplineKnotList list = DefaultKnots();
    AddOrUpdateKnot(list, 0.5, 0.5, true);
    AddOrUpdateKnot(list, c.x, c.y, c.selected);
    EXPECT_EQ(KnotText(list), c.expected) << c.name;
  }

  SplineKnotList target{{0.3, 0.3, true, false}};
  // Assigning a list to itself gives the two default knots, not the old (0.3, 0.3), whereas
  // assigning another list that is empty leaves the target empty.
  AssignKnots(target, target);
  EXPECT_EQ(KnotText(target), "(0,0)(1,1)");
  AssignKnots(target, SplineKnotList{});
  EXPECT_TRUE(target.empty());
  const SplineKnotList source{{0.0, 1.0, false, false}, {0.4, 0.2, true, false}, {1.0, 0.0, false, false}};
  AssignKnots(target, source);
  EXPECT_EQ(KnotText(target), "(0,1)(0.4,0.2,s)(1,0)");
}

// The editor fills the main view from (0, 0), so view and window coordinates agree and the
// handlers can be given the same pixels as routed events. changes_ counts curve_changed, which
// separates edits that are told from those that are silent.
class SplineCurveEditorTest : public test::FieldsWindow {
 protected:
  SplineCurveEditor* AddEditor() {
    main_->SetGeometry(0, 0, kEditorW, kEditorH);
    auto* editor = Add(new SplineCurveEditor(__FILE__, __LINE__), 0, 0, kEditorW, kEditorH);
    editor->curve_changed.connect([this](SplineCurveEditor*) { ++changes_; });
    return editor;
  }
  // Hides the base class's Press for keys, so a key press in this fixture has to be written
  // FieldsWindow::Press.
  static void Press(SplineCurveEditor* editor, int x, int y) { editor->OnMouseDown(x, y, 1, 0); }
  // Takes the pointer's new position and its motion since the last event; the editor uses both,
  // the motion's sign deciding whether a knot may move.
  static void Drag(SplineCurveEditor* editor, int x, int y, int dx, int dy) { editor->OnMouseDrag(x, y, dx, dy, 1, 0); }

  int changes_ = 0;
};

TEST_F(SplineCurveEditorTest, BuildsWithItsTypeRecordSizeAndTheIdentityCurve) {
  SplineCurveEditor* editor = AddEditor();
  EXPECT_STREQ(editor->GetTypeInfo().name, "SplineCurveEditor");
  EXPECT_STREQ(editor->GetTypeInfo().parent->name, "View");
  EXPECT_EQ(editor->GetMinimumWidth(), 600);
  EXPECT_EQ(editor->GetMinimumHeight(), 400);
  EXPECT_EQ(KnotText(editor->GetKnots()), "(0,0)(1,1)");
  // A knot's x maps to 20 + x * 560 and its y to 20 + (1 - y) * 360, since pixels count downwards:
  // 0.5 gives 300 and 200, and y 1 is the top edge at 20.
  EXPECT_EQ(editor->KnotPixelX(0.5), 300);
  EXPECT_EQ(editor->KnotPixelY(0.5), 200);
  EXPECT_EQ(editor->KnotPixelX(1.0), 580);
  EXPECT_EQ(editor->KnotPixelY(1.0), 20);
}

TEST_F(SplineCurveEditorTest, ClampedValueUsesTheEndKnotsBeyondThemAndTheYRange) {
  SplineCurveEditor* editor = AddEditor();
  editor->SetKnots({{0.2, 0.3, false, false}, {0.5, 0.9, false, false}, {0.8, 0.6, false, false}});
  // Left of the first knot its y holds, 0.3, and right of the last knot 0.6; the spline is not
  // extended beyond its ends.
  EXPECT_DOUBLE_EQ(editor->GetClampedValue(0.1), 0.3);
  EXPECT_DOUBLE_EQ(editor->GetClampedValue(0.95), 0.6);
  EXPECT_DOUBLE_EQ(editor->GetClampedValue(0.5), 0.9);
  // The natural spline through these overshoots above 1 between the last two knots.
  const SplineKnotList rising{{0.0, 0.0, false, false}, {0.2, 1.0, false, false}, {1.0, 1.0, false, false}};
  editor->SetKnots(rising);
  CubicSpline spline;
  BuildSpline(spline, rising);
  double peak_x = 0.2;
  // Walks the last interval in steps of 0.01 for the highest point of the unclamped spline. The
  // assertion after it makes sure there is an overshoot, without which the clamp to 1 would go
  // untested.
  for (double x = 0.2; x <= 1.0; x += 0.01) {
    if (spline.Evaluate(x) > spline.Evaluate(peak_x)) peak_x = x;
  }
  ASSERT_GT(spline.Evaluate(peak_x), 1.0);
  EXPECT_DOUBLE_EQ(editor->GetClampedValue(peak_x), 1.0);
  // One knot makes no curve, so the value is 0 even at that knot's own x, where its y is 0.5.
  editor->SetKnots({{0.5, 0.5, false, false}});
  EXPECT_DOUBLE_EQ(editor->GetClampedValue(0.5), 0.0);
  // SetKnots tells nothing: curve_changed is kept for edits made in the editor.
  EXPECT_EQ(changes_, 0);
}

TEST_F(SplineCurveEditorTest, PressOnTheCurveAddsASelectedKnotAndTellsOnceDragTellsOnRelease) {
  SplineCurveEditor* editor = AddEditor();
  // Off the curve (x 0.5, y 0.89): nothing.
  Press(editor, 300, 60);
  EXPECT_EQ(editor->GetKnots().size(), 2u);
  EXPECT_EQ(changes_, 0);
  // Outside the curve area: nothing, not even on the curve's line.
  Press(editor, 10, 390);
  EXPECT_EQ(editor->GetKnots().size(), 2u);

  // The point lies on the identity curve, so a knot is added there, selected and told at once. The
  // same press grabs it, so the drags below move it without another press.
  Press(editor, 300, 200);
  EXPECT_EQ(KnotText(editor->GetKnots()), "(0,0)(0.5,0.5,s)(1,1)");
  EXPECT_EQ(changes_, 1);
  Drag(editor, 328, 182, 28, -18);
  Drag(editor, 356, 164, 28, -18);
  EXPECT_EQ(changes_, 1);
  // Within a pixel: each step starts from the knot's truncated pixel.
  EXPECT_NEAR(editor->GetKnots()[1].x, 0.6, 1.0 / 360);
  EXPECT_NEAR(editor->GetKnots()[1].y, 0.6, 1.0 / 360);
  editor->OnMouseUp(356, 164, 0, 0);
  EXPECT_EQ(changes_, 2);

  // A press on a knot only selects it; a release with nothing selected tells nothing.
  Press(editor, 580, 20);
  EXPECT_EQ(changes_, 2);
  EXPECT_TRUE(editor->GetKnots()[2].selected);
  EXPECT_FALSE(editor->GetKnots()[1].selected);
  // A press on empty space clears the selection. Were the last knot still selected, the release
  // would count a third change.
  Press(editor, 300, 60);
  editor->OnMouseUp(300, 60, 0, 0);
  EXPECT_EQ(changes_, 2);
}

// The grab offset is the pointer minus the knot's pixel: 303 - 300 = 3 and 197 - 200 = -3. Taking
// it off again on a drag stops the knot from jumping to the pointer. With the pointer at (359,
// 161) the knot goes to pixel (356, 164), which is (0.6, 0.6).
TEST_F(SplineCurveEditorTest, AKnotGrabbedOffCentreKeepsItsOffsetOnBothAxes) {
  SplineCurveEditor* editor = AddEditor();
  editor->SetKnots({{0.0, 0.0, false, false}, {0.5, 0.5, false, false}, {1.0, 1.0, false, false}});
  Press(editor, 303, 197);
  EXPECT_FLOAT_EQ(editor->GetGrabOffsetX(), 3.0f);
  EXPECT_FLOAT_EQ(editor->GetGrabOffsetY(), -3.0f);
  // 56 pixels are 0.1 across, 36 pixels 0.1 up.
  Drag(editor, 359, 161, 56, -36);
  const SplineKnot& knot = editor->GetKnots()[1];
  EXPECT_NEAR(knot.x, 0.6, 1e-9);
  EXPECT_NEAR(knot.y, 0.6, 1e-9);
  EXPECT_EQ(editor->KnotPixelX(knot.x) + 3, 359);
  EXPECT_EQ(editor->KnotPixelY(knot.y) - 3, 161);
  // Moving back towards the grab point moves it back; a motion away from the pointer does not move it.
  Drag(editor, 331, 179, -28, 18);
  EXPECT_NEAR(editor->GetKnots()[1].x, 0.55, 1e-9);
  EXPECT_NEAR(editor->GetKnots()[1].y, 0.55, 1e-9);
  // The knot sits at pixel 328 and the pointer, less its offset, at 297, to the left. The motion
  // of +5 points right, so the two disagree and x stays.
  Drag(editor, 300, 179, 5, 0);
  EXPECT_NEAR(editor->GetKnots()[1].x, 0.55, 1e-9);
}

// A knot keeps 0.01 in x from its neighbours, while y is limited to 0 to 1. The pointer is sent
// far outside the editor so that the limits decide the result, and the motion of 1 or -1 only
// gives the direction, with 0 leaving that axis alone.
TEST_F(SplineCurveEditorTest, DragsClampIntoTheRangesAndStopShortOfNeighbours) {
  struct Case {
    const char* name;
    int to_x, to_y, dx, dy;
    double x, y;
  };
  // The middle knot (0.5, 0.5) of (0, 0), (0.5, 0.5), (1, 1), grabbed at its centre (300, 200).
  const Case cases[] = {
      {"far right: 0.01 short of the last knot", 5000, 200, 1, 0, 0.99, 0.5},
      {"far left: 0.01 past the first knot", -5000, 200, -1, 0, 0.01, 0.5},
      {"far down: y 0", 300, 5000, 0, 1, 0.5, 0.0},
      {"far up and right", 5000, -5000, 1, -1, 0.99, 1.0},
  };
  for (const Case& c : cases) {
    SplineCurveEditor* editor = AddEditor();
    editor->SetKnots({{0.0, 0.0, false, false}, {0.5, 0.5, false, false}, {1.0, 1.0, false, false}});
    Press(editor, 300, 200);
    Drag(editor, c.to_x, c.to_y, c.dx, c.dy);
    EXPECT_NEAR(editor->GetKnots()[1].x, c.x, 1e-12) << c.name;
    EXPECT_NEAR(editor->GetKnots()[1].y, c.y, 1e-12) << c.name;
    main_->RemoveChild(editor);
  }

  // The end knots: the first keeps 0.01 below the second; the last 0.01 above the one before it.
  SplineCurveEditor* editor = AddEditor();
  editor->SetKnots({{0.0, 0.0, false, false}, {0.5, 0.5, false, false}, {1.0, 1.0, false, false}});
  Press(editor, 20, 380);
  // The second knot is at 0.5, so the first stops at 0.5 - 0.01 = 0.49. The last knot then meets
  // the same neighbour from the other side and stops at 0.51.
  Drag(editor, 5000, 380, 1, 0);
  EXPECT_NEAR(editor->GetKnots()[0].x, 0.49, 1e-12);
  Press(editor, 580, 20);
  Drag(editor, -5000, 20, -1, 0);
  EXPECT_NEAR(editor->GetKnots()[2].x, 0.51, 1e-12);
  EXPECT_TRUE(XRisesStrictly(editor->GetKnots())) << KnotText(editor->GetKnots());
}

// The gaps cannot both be kept here: 0.01 from each side would ask for x of at least 0.51 and at
// most 0.505. The expected 0.5075 is the middle between the neighbours and also where the knot
// started, so drags either way leave it there.
TEST_F(SplineCurveEditorTest, NeighboursCloserThanTwoGapsKeepXStrictlyRising) {
  SplineCurveEditor* editor = AddEditor();
  // 0.5 and 0.515 are 8.4 pixels apart; the knot between them sits at 304.2, grabbed at 305.
  editor->SetKnots({{0.0, 0.0, false, false},
                    {0.5, 0.5, false, false},
                    {0.5075, 0.5, false, false},
                    {0.515, 0.5, false, false},
                    {1.0, 1.0, false, false}});
  Press(editor, 305, 200);
  // Three knots lie within 9 pixels, so the test first makes sure that the middle one was grabbed.
  ASSERT_TRUE(editor->GetKnots()[2].selected) << KnotText(editor->GetKnots());
  for (int dx : {1, -1, 1}) {
    Drag(editor, 305 + dx * 400, 200, dx, 0);
    EXPECT_NEAR(editor->GetKnots()[2].x, 0.5075, 1e-12);
    EXPECT_TRUE(XRisesStrictly(editor->GetKnots())) << KnotText(editor->GetKnots());
    // Two knots at the same x would give the spline an interval of width 0 to divide by, and the
    // value could turn infinite or NaN.
    EXPECT_TRUE(std::isfinite(editor->GetClampedValue(0.505)));
  }
}

// One key press removes one knot even when several are selected, and the others keep their flags.
// At two knots nothing is removed, yet curve_changed is still sent. Without a selection or the key
// focus, the list and the count both stay as they were.
TEST_F(SplineCurveEditorTest, DeleteRemovesTheFirstSelectedKnotAndStopsAtTwo) {
  struct Case {
    const char* name;
    SplineKnotList knots;
    bool focused;
    uint32_t key;
    const char* expected;
    int changes;
  };
  const SplineKnotList all_selected{{0.0, 0.0, true, false}, {0.5, 0.4, true, false}, {1.0, 1.0, true, false}};
  const SplineKnotList none_selected{{0.0, 0.0, false, false}, {0.5, 0.4, false, false}, {1.0, 1.0, false, false}};
  const SplineKnotList two_selected{{0.0, 0.0, true, false}, {1.0, 1.0, true, false}};
  const Case cases[] = {
      {"Delete, all three selected: the first goes", all_selected, true, platform::VK_DELETE,
       "(0.5,0.4,s)(1,1,s)", 1},
      {"Backspace likewise", all_selected, true, platform::VK_BACK, "(0.5,0.4,s)(1,1,s)", 1},
      {"two knots stay, but the change is told", two_selected, true, platform::VK_DELETE, "(0,0,s)(1,1,s)", 1},
      {"nothing selected", none_selected, true, platform::VK_DELETE, "(0,0)(0.5,0.4)(1,1)", 0},
      {"without the key focus", all_selected, false, platform::VK_DELETE, "(0,0,s)(0.5,0.4,s)(1,1,s)", 0},
      {"another key", all_selected, true, platform::VK_RETURN, "(0,0,s)(0.5,0.4,s)(1,1,s)", 0},
  };
  for (const Case& c : cases) {
    SplineCurveEditor* editor = AddEditor();
    editor->SetKnots(c.knots);
    // The counter belongs to the fixture and runs on through the loop, so each case starts it
    // again from 0.
    changes_ = 0;
    Focus(c.focused ? editor : nullptr);
    FieldsWindow::Press(c.key);
    EXPECT_EQ(KnotText(editor->GetKnots()), c.expected) << c.name;
    EXPECT_EQ(changes_, c.changes) << c.name;
    // Focus is taken off the editor before it is removed, so the window does not keep it on a view
    // that has gone.
    Focus(nullptr);
    main_->RemoveChild(editor);
  }
}

TEST_F(SplineCurveEditorTest, RoutedPressDragAndReleaseMoveAKnot) {
  SplineCurveEditor* editor = AddEditor();
  Mouse(QEL_MOUSE_PRESSED, 300, 200);
  EXPECT_EQ(changes_, 1);
  Mouse(QEL_MOUSE_MOVE, 356, 164);
  EXPECT_EQ(changes_, 1);
  Mouse(QEL_MOUSE_RELEASED, 356, 164);
  EXPECT_EQ(changes_, 2);
  EXPECT_EQ(KnotText(editor->GetKnots()), "(0,0)(0.6,0.6,s)(1,1)");
}

TEST_F(SplineCurveEditorTest, DrawsTheShadedCurveTheLineTheKnotsAndTheFrame) {
  test::DrawTarget target(engine(), kEditorW, kEditorH);
  ASSERT_TRUE(target.ok());
  // Drawing starts with an empty clipping stack, so no clip left from before can cut off the
  // pixels read below.
  engine().EnableScissoring(true);
  engine().ClearClippingStack();
  SplineCurveEditor* editor = AddEditor();
  editor->SetKnots({{0.0, 0.0, false, false}, {0.5, 0.5, false, false}, {1.0, 1.0, false, false}});
  // Without a renderer there is no look-up texture to read and no shading to sample.
  ASSERT_TRUE(editor->HasRenderer());
  editor->DrawIfNeeded(engine(), true);

  // The identity curve's column c holds truncate(c / 256 x 255) in every channel and row.
  const std::vector<uint8_t> texels = test::ReadTexels(editor->GetLookupTexture());
  // 256 columns by 4 rows, with 4 bytes a texel.
  ASSERT_EQ(texels.size(), 256u * 4 * 4);
  for (size_t row = 0; row < 4; ++row) {
    for (size_t column = 0; column < 256; ++column) {
      for (size_t channel = 0; channel < 4; ++channel) {
        ASSERT_EQ(texels[(row * 256 + column) * 4 + channel], column * 255 / 256) << row << " " << column;
      }
    }
  }
  EXPECT_EQ(texels[0], 0);
  // The last column stands for 255 / 256, not 1, so even the identity curve ends at 254.
  EXPECT_EQ(texels[255 * 4], 254);

  // Above the curve 0.12, below it 0.1 (the engine's function-graph shader writes both opaque).
  EXPECT_TRUE(test::RgbNear(target.Pixel(100, 60), {0.12f, 0.12f, 0.12f, 1.0f}, 0.01f));
  EXPECT_TRUE(test::RgbNear(target.Pixel(500, 340), {0.1f, 0.1f, 0.1f, 1.0f}, 0.01f));
  // The white curve where x is 0.25 (y pixel 290, give or take the line's rasterisation).
  bool line_found = false;
  // Pixel 160 is (160 - 20) / 560 = 0.25 across. One bright pixel among the seven rows around 290
  // is enough, as the exact row depends on how the line is rasterised.
  for (int32_t y = 287; y <= 293; ++y) line_found = line_found || target.Pixel(160, y)[0] > 0.9f;
  EXPECT_TRUE(line_found);
  // A knot dot away from the line, the black frame and the background outside it.
  EXPECT_TRUE(test::RgbNear(target.Pixel(299, 202), {1.0f, 1.0f, 1.0f, 1.0f}, 0.05f));
  // Two pixels left of the curve area, which starts at x 20.
  EXPECT_TRUE(test::RgbNear(target.Pixel(18, 200), {0.0f, 0.0f, 0.0f, 1.0f}, 0.01f));
  EXPECT_TRUE(test::RgbNear(target.Pixel(5, 5), test::ArgbToRgba(0xFF4D4D4Du), 0.01f));
}

}  // namespace
}  // namespace qel
