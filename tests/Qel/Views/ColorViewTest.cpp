// ColorView fills itself on every draw and is the newest paint layer while its layout draws; SetColor
// always makes a new layer and asks for a redraw. BasicView draws neither itself nor its layout but still
// takes input.
#include <gtest/gtest.h>

#include <vector>

#include "Qel/Areas/AreaFixtures.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Views/BasicView.h"
#include "Qel/Views/ColorView.h"
#include "QelGraphics/Display/Event.h"
#include "support/DrawTarget.h"

namespace qel {
namespace {

class ColorViewTest : public test::WindowThreadFixture {};

// Notes the painter's newest layer and the clipping while it draws.
class LayerWatchingLayout : public Layout {
 public:
  // Everything is noted before the base class draws, because drawing the children could change the
  // painter's layers or the clipping.
  void DrawIfNeeded(GraphicsEngine& engine, bool force) override {
    ++draws;
    forced = force;
    const AbstractPaintLayer* top = GetCurrentPainter()->GetLayer(0);
    // -1 stands for no layer at all, so a missing layer cannot pass for a kind.
    kind = top ? top->GetKind() : -1;
    // The cast is valid only for a colour layer, so the kind is checked first. With another kind
    // on top, colour keeps the value of the previous draw.
    if (top && top->GetKind() == AbstractPaintLayer::kColor) colour = static_cast<const ColorLayer*>(top)->GetColor();
    geometry = top ? top->GetGeometry() : Geometry{};
    clipping = engine.GetClippingRectangle();
    Layout::DrawIfNeeded(engine, force);
  }
  int draws = 0;
  bool forced = false;
  int32_t kind = 0;
  Color colour;
  Geometry geometry;
  GpuRect clipping;
};

TEST_F(ColorViewTest, FillsWithItsColourOnEveryDrawAndIsTheLayerUnderItsContent) {
  test::DrawTarget target(engine(), 64, 64);
  ASSERT_TRUE(target.ok());
  const Color red(0xffff0000u);
  ObjectRef<ColorView> view = test::Make(new ColorView(red));
  auto* content = new LayerWatchingLayout;
  ASSERT_TRUE(view->SetLayout(content));
  // Covers x 8 to 27 and y 4 to 13. The pixels read below are the first and last inside, (8, 4)
  // and (27, 13), and their neighbours just outside, (28, 13) and (7, 4).
  view->SetGeometry(8, 4, 20, 10);
  const size_t layers = GetCurrentPainter()->GetLayerCount();

  for (bool force : {true, false}) {
    SCOPED_TRACE(force ? "forced" : "not forced, nothing queued");
    target.Clear();
    // With the queued flag cleared, the second pass has neither force nor a request behind it, so
    // a fill there shows that the view draws regardless.
    view->ResetDrawQueued();
    view->DrawIfNeeded(engine(), force);
    EXPECT_TRUE(test::Near(target.Pixel(8, 4), {1, 0, 0, 1}));
    EXPECT_TRUE(test::Near(target.Pixel(27, 13), {1, 0, 0, 1}));
    EXPECT_TRUE(test::Near(target.Pixel(28, 13), {0, 0, 0, 0}));
    EXPECT_TRUE(test::Near(target.Pixel(7, 4), {0, 0, 0, 0}));
    EXPECT_TRUE(content->forced) << "the content is always drawn in full";
    EXPECT_EQ(content->kind, AbstractPaintLayer::kColor);
    EXPECT_EQ(content->colour, red);
    // The layer's geometry is relative to the view, starting at 0, 0, while the clipping rectangle
    // is in target coordinates and starts at 8, 4.
    EXPECT_EQ(content->geometry, (Geometry{0, 0, 20, 10}));
    EXPECT_EQ(content->clipping, (GpuRect{8, 4, 20, 10}));
    // An unbalanced push would leave the view's colour as the newest layer for whatever is drawn
    // next.
    EXPECT_EQ(GetCurrentPainter()->GetLayerCount(), layers) << "its layer is popped after the content";
  }
  EXPECT_EQ(content->draws, 2);
}

TEST_F(ColorViewTest, SetColorMakesANewLayerAndAsksForARedrawEvenForTheSameColour) {
  const Color blue(0xff0000ffu), green(0x8000ff00u);
  ObjectRef<ColorView> view = test::Make(new ColorView(blue));
  // The view is built with blue, so the first pass sets the colour it already has, and the second
  // a different one with its own alpha.
  for (const Color& next : {blue, green}) {
    view->ResetDrawQueued();
    // The old layer's address is kept for comparison only and is not read after SetColor.
    const ColorLayer* before = view->GetPaintLayer();
    view->SetColor(next);
    EXPECT_NE(view->GetPaintLayer(), before);
    EXPECT_EQ(view->GetPaintLayer()->GetColor(), next);
    EXPECT_EQ(view->GetColor(), next);
    EXPECT_TRUE(view->IsDrawQueued());
  }
}

// Counts its own draws.
class CountingBasicView : public BasicView {
 public:
  // Both drawing hooks raise the same count, so zero means that neither was reached, even by a
  // forced draw.
  void Draw(GraphicsEngine&, bool) override { ++draws; }
  void PaintContent(GraphicsEngine&, bool) override { ++draws; }
  int draws = 0;
};

TEST_F(ColorViewTest, BasicViewDrawsNothingButTakesPartInInput) {
  ObjectRef<CountingBasicView> view = test::Make(new CountingBasicView);
  auto* layout = new Layout;
  ASSERT_TRUE(view->SetLayout(layout));
  auto* child = new test::RecordingView;
  test::Append(layout, child);
  view->SetGeometry(0, 0, 50, 50);
  layout->SetGeometry(0, 0, 50, 50);
  child->SetGeometry(10, 10, 10, 10);
  // Sets the queued flag that the forced DrawIfNeeded must leave standing.
  view->RequestRedraw();
  view->DrawIfNeeded(engine(), true);
  EXPECT_EQ(view->draws, 0);
  EXPECT_TRUE(child->calls.empty());
  EXPECT_TRUE(view->IsDrawQueued()) << "it keeps its flags";
  // 15, 15 lies in the child, which covers 10 to 19 both ways. 30, 30 lies only in the view, which
  // then answers with itself.
  EXPECT_EQ(view->FindInputAreaAt({15, 15}, QEL_MOUSE_PRESSED), child);
  EXPECT_EQ(view->FindInputAreaAt({30, 30}, QEL_MOUSE_PRESSED), view.Get());

  EXPECT_STREQ(BasicView::kTypeInfo.name, "BasicView");
  EXPECT_STREQ(BasicView::kTypeInfo.parent->name, "View");
  EXPECT_STREQ(ColorView::kTypeInfo.name, "ColorView");
  EXPECT_STREQ(ColorView::kTypeInfo.parent->name, "View");
}

}  // namespace
}  // namespace qel
