// MultiLayerTextureArea's slots and BackgroundView's layer on the painter's stack while its content draws.
#include "Qel/Areas/AreaFixtures.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/TextureViews/TextureArea.h"
#include "QelGraphics/Display/Event.h"

namespace qel {
namespace {

class MultiLayerCounts : public test::WindowThreadFixture {};

// The asked count is clamped to 0 to 8, so 12 gives 8 slots and -3 gives none. Setting a slot
// outside the count must do nothing, and reading one must give null.
TEST_F(MultiLayerCounts, TheCountIsClampedAndIndicesOutsideItAreIgnored) {
  const struct {
    int32_t asked, slots;
  } cases[] = {{12, 8}, {-3, 0}, {0, 0}, {5, 5}, {8, 8}};
  const ColorLayer layer(Color(0xff123456u));
  for (const auto& c : cases) {
    auto area = test::Make(new MultiLayerTextureArea(c.asked, __FILE__, __LINE__));
    EXPECT_EQ(area->GetLayerCount(), c.slots) << c.asked;
    // The list holds both sides of each limit. With no slots, c.slots - 1 is -1 and index 0 is
    // already outside; with eight, c.slots and 8 are the same index.
    for (int32_t index : {-1, 0, c.slots - 1, c.slots, 8, 1 << 30}) {
      area->SetPaintLayer(index, &layer);
      const bool inside = index >= 0 && index < c.slots;
      EXPECT_EQ(area->GetExtraLayer(index) != nullptr, inside) << c.asked << " slot " << index;
    }
    area->SetPaintLayer(c.slots - 1, nullptr);
    EXPECT_EQ(area->GetExtraLayer(c.slots - 1), nullptr) << c.asked;
    EXPECT_TRUE(area->WantsKeyEvent(QEL_KEYDOWN, 0, nullptr));
    EXPECT_FALSE(area->WantsKeyEvent(QEL_KEYUP, 0, nullptr));
  }
}

// Notes what the painter holds while it is drawn.
class PainterProbeLayout : public Layout {
 public:
  // Records the stack before passing the call on, so it sees what the enclosing view has pushed.
  // The kind is checked before the cast. Without a colour layer at index 0, colour and rectangle
  // keep their earlier values, so only layers is meaningful then.
  void DrawIfNeeded(GraphicsEngine& engine, bool force) override {
    BasePainter* painter = GetCurrentPainter();
    layers = painter ? painter->GetLayerCount() : 0;
    const AbstractPaintLayer* top = painter ? painter->GetLayer(0) : nullptr;
    if (top && top->GetKind() == AbstractPaintLayer::kColor) {
      colour = static_cast<const ColorLayer*>(top)->GetColor();
      rectangle = top->GetGeometry();
    }
    Layout::DrawIfNeeded(engine, force);
  }
  size_t layers = 0;
  Color colour{0u};
  Geometry rectangle;
};

TEST_F(MultiLayerCounts, ABackgroundViewKeepsItsLayerOnThePainterWhileItsContentDraws) {
  for (bool force : {true, false}) {
    auto view = test::Make(new BackgroundView(__FILE__, __LINE__));
    view->SetGeometry(3, 4, 30, 20);
    view->SetColor(Color(0xff336699u), true, {false, BLEND_ONE, BLEND_ZERO});
    auto* probe = new PainterProbeLayout;
    ASSERT_TRUE(view->SetLayout(probe));
    BasePainter* painter = GetCurrentPainter();
    ASSERT_NE(painter, nullptr);
    // Counts are compared with this baseline, not with zero, as the painter may already hold
    // layers.
    const size_t before = painter->GetLayerCount();
    view->PaintContent(engine(), force);
    EXPECT_EQ(probe->layers, before + 1) << force;
    EXPECT_TRUE(probe->colour == Color(0xff336699u)) << force;
    // The rectangle starts at (0, 0) although the view lies at (3, 4): content is painted in the
    // view's own coordinates.
    EXPECT_EQ(probe->rectangle, (Geometry{0, 0, 30, 20})) << force;
    // Popped again: the stack below belongs to the views around this one.
    EXPECT_EQ(painter->GetLayerCount(), before) << force;

    // With no layer nothing may be pushed, and nothing popped either, or the count would fall
    // below the baseline.
    view->SetPaintLayer(nullptr);
    view->PaintContent(engine(), force);
    EXPECT_EQ(probe->layers, before) << force;
    EXPECT_EQ(painter->GetLayerCount(), before) << force;
  }
}

}  // namespace
}  // namespace qel
