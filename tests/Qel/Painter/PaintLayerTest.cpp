// Paint layers and the painter's layer stacks on a real window: clones, the stack brackets around views,
// the state every layer leaves behind (read back from OpenGL), write-alpha, the top-level clear and the
// disabled-look override.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PainterFixture.h"
#include "Qel/Painter/PaintLayer.h"
#include "QelGraphics/Engine/EngineScopes.h"

namespace qel {
namespace {

using test::Near;
using test::Rgba;
using test::ToRgba;

using test::kRed;
using test::kGreen;
using test::kBlue;
using test::kNoBlend;
using test::kAlphaBlend;

// A colour layer that counts the live ones, clones included.
class CountedLayer : public ColorLayer {
 public:
  explicit CountedLayer(const Color& colour) : ColorLayer(colour) { ++live; }
  // The copy constructor has to count as well: an implicit one would skip the increment while the
  // destructor still decrements, and the count would drift below the real number.
  CountedLayer(const CountedLayer& other) : ColorLayer(other) { ++live; }
  ~CountedLayer() override { --live; }
  // Copying through the base pointer must give a CountedLayer again, so that the painter's copies
  // take part in the count.
  std::unique_ptr<AbstractPaintLayer> Clone() const override { return std::make_unique<CountedLayer>(*this); }
  // Shared by every test in the process. The expectations are absolute numbers, so each test must
  // start from zero, with no layer left over from an earlier one.
  static inline int live = 0;
};

class PaintLayerTest : public test::PainterTest {};

// Walks one painter through nested stacks and checks ownership by counting: the two local layers
// account for 2, and whatever is above that belongs to the painter.
TEST_F(PaintLayerTest, StacksSaveAndGiveBackTheLayersUnderAView) {
  BasePainter& p = painter();
  const CountedLayer first(kRed), middle(kGreen);
  ASSERT_EQ(CountedLayer::live, 2);

  // Element (0, 3) is the x translation. A matrix other than the default shows that the push
  // records the engine's current one on the copy.
  Matrix4 moved;
  moved(0, 3) = 7.0f;
  engine().SetModelViewMatrix(moved);
  p.PushLayer(engine(), {1, 2, 3, 4}, &first, false);
  // A null layer adds nothing, so the count below stays at 1 and index 0 is still the copy of the
  // first layer.
  p.PushLayer(engine(), {0, 0, 1, 1}, nullptr, true);
  ASSERT_EQ(p.GetLayerCount(), 1u);
  const AbstractPaintLayer* pushed = p.GetLayer(0);
  EXPECT_NE(pushed, &first) << "the painter keeps a copy";
  EXPECT_EQ(pushed->GetGeometry(), (Geometry{1, 2, 3, 4}));
  EXPECT_EQ(pushed->GetModelViewMatrix(), moved);
  EXPECT_FALSE(pushed->GetUIDisabledOverride());

  // Opening the bracket sets the current layers aside and starts an empty stack. They stay alive
  // meanwhile, which the live count inside the bracket includes.
  p.PushBackgroundStack();
  EXPECT_EQ(p.GetLayerCount(), 0u);
  p.PushLayer(engine(), {0, 0, 8, 8}, &middle, true);
  EXPECT_TRUE(p.GetLayer(0)->GetUIDisabledOverride());
  // Four are alive: the two locals, the copy of the first layer that was set aside, and the copy
  // of the middle one just pushed.
  EXPECT_EQ(CountedLayer::live, 4);
  p.PopBackgroundStack();
  EXPECT_EQ(CountedLayer::live, 3) << "the layer pushed inside the bracket is deleted";
  ASSERT_EQ(p.GetLayerCount(), 1u);
  // The same pointer comes back, so the bracket moves the layers aside and returns them without
  // cloning them again.
  EXPECT_EQ(p.GetLayer(0), pushed);
  EXPECT_EQ(p.GetSavedStackCount(), 0);

  // A pop without a push leaves the stack alone.
  p.PopBackgroundStack();
  EXPECT_EQ(p.GetLayerCount(), 1u);

  // From here the stack holds three layers: the copy of the first, the copy of the middle one and
  // the blue one. Popping 1 leaves 2; popping 10 removes just those 2, since a count larger than
  // the stack is cut to what is there.
  p.PushLayer(engine(), {0, 0, 1, 1}, &middle, false);
  p.PushColorLayer(engine(), {0, 0, 2, 2}, kBlue, true, kNoBlend);
  EXPECT_EQ(static_cast<const ColorLayer*>(p.GetLayer(0))->GetColor().blue, 1.0f) << "the newest is in front";
  EXPECT_TRUE(p.GetLayer(0)->GetUIDisabledOverride());
  p.PopLayers(1);
  EXPECT_EQ(p.GetLayerCount(), 2u);
  p.PopLayers(10);
  EXPECT_EQ(p.GetLayerCount(), 0u);
  EXPECT_EQ(CountedLayer::live, 2);
  // Popping from an empty stack is allowed and leaves it empty.
  p.PopLayers(1);
  EXPECT_EQ(p.GetLayerCount(), 0u);
}

TEST_F(PaintLayerTest, ClonesOfTextureLayersShareTheTexture) {
  // 3 x 2 texels of 4 bytes make the 24 bytes; all are 255, so the texture is opaque white and a
  // layer's colour shows unchanged.
  DeviceTextureRef texture = Texture(3, 2, std::vector<uint8_t>(24, 255));
  // The count is compared relative to this value, because the local reference is already part of
  // it. Each layer below adds one reference, and so does each clone.
  const int32_t before = texture->GetReferenceCount();
  auto source = std::make_unique<TextureLayer>(texture, TexCoordTransform(), kRed, true, kNoBlend, 0);
  auto sliced = std::make_unique<SliceScaledTextureLayer>(texture, 1, 1, 1, 1, kRed, true, kNoBlend);
  EXPECT_EQ(texture->GetReferenceCount(), before + 2);
  // Geometry and override are both moved away from a new layer's values, so the checks on the
  // clone can tell a fresh base from a copied one.
  source->SetGeometry({1, 1, 5, 5});
  source->DisableUIDisabledOverride();
  std::unique_ptr<AbstractPaintLayer> copy = source->Clone();
  std::unique_ptr<AbstractPaintLayer> sliced_copy = sliced->Clone();
  EXPECT_EQ(texture->GetReferenceCount(), before + 4);
  EXPECT_EQ(copy->GetKind(), AbstractPaintLayer::kTexture);
  EXPECT_EQ(sliced_copy->GetKind(), AbstractPaintLayer::kSliceScaledTexture);
  EXPECT_EQ(copy->GetGeometry(), Geometry()) << "a texture layer's clone starts on a fresh base";
  EXPECT_TRUE(copy->GetUIDisabledOverride());

  // Destroying the originals gives back exactly their two references. The clones keep the texture
  // alive through their own, not through the layer they came from.
  source.reset();
  sliced.reset();
  EXPECT_EQ(texture->GetReferenceCount(), before + 2);
  auto* texture_copy = static_cast<TextureLayer*>(copy.get());
  EXPECT_EQ(texture_copy->GetDeviceTexture().Get(), texture.Get());
  EXPECT_EQ(texture_copy->GetTextureWidth(), 3);
  EXPECT_EQ(texture_copy->GetTextureHeight(), 2);

  // The copy still draws its texture.
  UseTarget(8, 8);
  // The rectangle covers pixels 2 to 4 both ways, so (3, 3) lies inside it and (6, 6) outside on
  // the cleared target.
  painter().DrawPaintLayer(engine(), {2, 2, 3, 3}, copy.get());
  EXPECT_TRUE(Near(Pixel(3, 3), ToRgba(kRed)));
  EXPECT_TRUE(Near(Pixel(6, 6), {0, 0, 0, 0}));

  const TextureLayer empty(nullptr, TexCoordTransform(), kRed, true, kNoBlend, 0);
  EXPECT_EQ(empty.GetTextureWidth(), 0);
  EXPECT_EQ(empty.GetTextureHeight(), 0);
}

// The painter keeps popped layers of the built-in kinds and copies later pushes into them: each push shows
// its own layer's values, never a kept layer's, a kept layer holds no texture, and a layer of a subclass
// is never copied into a built-in one.
TEST_F(PaintLayerTest, KeptLayersTakeEachPushsValuesAndHoldNoTexture) {
  BasePainter& p = painter();
  DeviceTextureRef first = Texture(3, 2, std::vector<uint8_t>(24, 255));
  DeviceTextureRef second = Texture(5, 4, std::vector<uint8_t>(80, 255));
  const int32_t first_before = first->GetReferenceCount();
  Matrix4 moved;
  moved(0, 3) = 9.0f;
  // The first round leaves popped layers behind for the second to reuse. Colour, texture, matrix,
  // geometry and override all differ between the rounds, so a value surviving from the first one
  // would show up in the second.
  for (int round = 0; round < 2; ++round) {
    const bool odd = round == 1;
    const ColorLayer colour(odd ? kGreen : kRed);
    const TextureLayer textured(odd ? second : first, TexCoordTransform(), kBlue, true, kNoBlend, 0);
    const SliceScaledTextureLayer sliced(odd ? second : first, 1, 1, 1, 1, kRed, true, kNoBlend);
    engine().SetModelViewMatrix(odd ? moved : Matrix4());
    p.PushLayer(engine(), {round, 0, 4, 4}, &colour, odd);
    p.PushLayer(engine(), {0, round, 6, 6}, &textured, false);
    p.PushLayer(engine(), {0, 0, 7 + round, 7}, &sliced, false);
    // Index 0 is the newest, so the three come back in reverse order of pushing: sliced, textured,
    // colour. The casts also check that each push landed in a layer of its own kind.
    const auto* colour_copy = dynamic_cast<const ColorLayer*>(p.GetLayer(2));
    const auto* texture_copy = dynamic_cast<const TextureLayer*>(p.GetLayer(1));
    const auto* sliced_copy = dynamic_cast<const SliceScaledTextureLayer*>(p.GetLayer(0));
    ASSERT_TRUE(colour_copy && texture_copy && sliced_copy) << round;
    EXPECT_EQ(colour_copy->GetColor().ToARGB(), (odd ? kGreen : kRed).ToARGB()) << round;
    EXPECT_EQ(colour_copy->GetGeometry(), (Geometry{round, 0, 4, 4})) << round;
    EXPECT_EQ(colour_copy->GetModelViewMatrix(), odd ? moved : Matrix4()) << round;
    EXPECT_EQ(colour_copy->GetUIDisabledOverride(), odd) << round;
    EXPECT_EQ(texture_copy->GetDeviceTexture().Get(), (odd ? second : first).Get()) << round;
    EXPECT_EQ(texture_copy->GetGeometry(), (Geometry{0, round, 6, 6})) << round;
    EXPECT_EQ(sliced_copy->GetDeviceTexture().Get(), (odd ? second : first).Get()) << round;
    EXPECT_EQ(sliced_copy->GetGeometry(), (Geometry{0, 0, 7 + round, 7})) << round;
    p.PopLayers(3);
  }
  EXPECT_EQ(first->GetReferenceCount(), first_before) << "kept layers let go of their textures";

  // A kept colour layer is there; the subclass still gets a copy of its own.
  const CountedLayer counted(kBlue);
  p.PushLayer(engine(), {0, 0, 1, 1}, &counted, false);
  EXPECT_NE(dynamic_cast<const CountedLayer*>(p.GetLayer(0)), nullptr);
  p.PopLayers(1);
  EXPECT_EQ(CountedLayer::live, 1) << "a popped subclass layer is deleted, not kept";
}

// OpenGL's own blend and mask state.
struct GlState {
  GLboolean blend;
  GLint source, destination, source_alpha, destination_alpha;
  GLboolean mask[4];
  bool operator==(const GlState& o) const {
    return blend == o.blend && source == o.source && destination == o.destination &&
           source_alpha == o.source_alpha && destination_alpha == o.destination_alpha &&
           std::equal(mask, mask + 4, o.mask);
  }
};

// Asks the driver itself and not the render state object, so a difference between what that object
// records and what OpenGL really has can be seen. Colour and alpha factors are read separately
// because OpenGL keeps them separately.
GlState ReadGlState() {
  GlState s{};
  s.blend = glIsEnabled(GL_BLEND);
  glGetIntegerv(GL_BLEND_SRC_RGB, &s.source);
  glGetIntegerv(GL_BLEND_DST_RGB, &s.destination);
  glGetIntegerv(GL_BLEND_SRC_ALPHA, &s.source_alpha);
  glGetIntegerv(GL_BLEND_DST_ALPHA, &s.destination_alpha);
  glGetBooleanv(GL_COLOR_WRITEMASK, s.mask);
  return s;
}

TEST_F(PaintLayerTest, RenderingLeavesBlendAndMaskAsTheyWere) {
  UseTarget(16, 16);
  DeviceTextureRef texture = Texture(4, 4, std::vector<uint8_t>(64, 200));
  std::vector<std::unique_ptr<AbstractPaintLayer>> layers;
  // Five layers for each write-alpha value give ten, each drawn from three starting states: 30
  // draws in all.
  for (bool write_alpha : {true, false}) {
    layers.push_back(std::make_unique<ColorLayer>(kRed, write_alpha, kAlphaBlend));
    layers.push_back(std::make_unique<ColorLayer>(kRed, write_alpha, AlphaBlendState{true, BLEND_ONE, BLEND_ONE}));
    layers.push_back(std::make_unique<TextureLayer>(texture, TexCoordTransform(), kRed, write_alpha, kAlphaBlend, 0));
    layers.push_back(std::make_unique<TextureLayer>(texture, TexCoordTransform(), kRed, write_alpha, kNoBlend, 1));
    layers.push_back(std::make_unique<SliceScaledTextureLayer>(texture, 1, 1, 1, 1, kRed, write_alpha, kNoBlend));
  }
  // The first two starts match blend states that some layers use themselves. The third uses
  // factors no layer here has and masks off green and alpha, so a layer that reset to a common
  // default instead of restoring would be noticed.
  const struct {
    bool blend;
    int source, destination;
    bool mask[4];
  } starts[] = {
      {false, BLEND_ONE, BLEND_ZERO, {true, true, true, true}},
      {true, BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA, {true, true, true, true}},
      {true, BLEND_DST_COLOR, BLEND_ONE, {true, false, true, false}},
  };
  for (const auto& start : starts) {
    for (size_t i = 0; i < layers.size(); ++i) {
      SCOPED_TRACE("start " + std::to_string(&start - starts) + ", layer " + std::to_string(i));
      // Blend and mask are set through the render state object, so its record and the driver start
      // out in step. Both are checked after the draw, since one could be restored without the
      // other.
      states().SetAlphaBlend(start.blend, start.source, start.destination, 0, true);
      states().SetColorMask(start.mask[0], start.mask[1], start.mask[2], start.mask[3]);
      const GlState before = ReadGlState();
      painter().DrawPaintLayer(engine(), {2, 2, 8, 8}, layers[i].get());
      EXPECT_TRUE(ReadGlState() == before);
      int enable = -1, source = -1, destination = -1, mask[4] = {-1, -1, -1, -1};
      states().GetTavalBlendFactor(&enable, &source, &destination);
      states().GetColorMask(&mask[0], &mask[1], &mask[2], &mask[3]);
      EXPECT_EQ(enable != 0, start.blend);
      EXPECT_EQ(source, start.source);
      EXPECT_EQ(destination, start.destination);
      for (int c = 0; c < 4; ++c) EXPECT_EQ(mask[c] != 0, start.mask[c]) << c;
    }
  }
}

// Blending is off, so red replaces the blue outright and alpha is the one channel that depends on
// the flag: 1 when it is written, the target's 0.25 when it is not. Pixel (6, 6) is outside the 4
// x 4 layer and keeps the clear colour.
TEST_F(PaintLayerTest, WriteAlphaFalseKeepsTheTargetsAlpha) {
  for (bool write_alpha : {false, true}) {
    SCOPED_TRACE(write_alpha);
    UseTarget(8, 8, Color(0.0f, 0.0f, 1.0f, 0.25f));
    ColorLayer layer(kRed, write_alpha, kNoBlend);
    painter().DrawPaintLayer(engine(), {0, 0, 4, 4}, &layer);
    EXPECT_TRUE(Near(Pixel(1, 1), {1, 0, 0, write_alpha ? 1.0f : 0.25f}));
    EXPECT_TRUE(Near(Pixel(6, 6), {0, 0, 1, 0.25f}));
  }
}

TEST_F(PaintLayerTest, TheFirstLayerAtTopLevelIsClearedFirst) {
  const Color half_red(1.0f, 0.0f, 0.0f, 0.5f);
  for (bool top_level : {true, false}) {
    SCOPED_TRACE(top_level);
    UseTarget(8, 8, kGreen);
    // An open bracket is what makes the painter no longer at top level, and the clear is then left
    // out.
    if (!top_level) painter().PushBackgroundStack();
    painter().PushColorLayer(engine(), {0, 0, 4, 8}, half_red, true, kAlphaBlend);
    // With source alpha 0.5, over cleared black: red 1 x 0.5 = 0.5 and alpha 0.5 x 0.5 = 0.25.
    // Over opaque green: green 1 x 0.5 = 0.5 is added, and alpha becomes 0.25 + 1 x 0.5 = 0.75.
    painter().PaintBackground(engine(), {0, 0, 8, 8});
    // Blended over transparent black after the clear, over the green without it.
    EXPECT_TRUE(Near(Pixel(1, 1), top_level ? Rgba{0.5f, 0, 0, 0.25f} : Rgba{0.5f, 0.5f, 0, 0.75f}));
    EXPECT_TRUE(Near(Pixel(6, 1), ToRgba(kGreen))) << "outside the layer nothing is cleared";
    painter().EmptyPaintLayerStack();
    if (!top_level) painter().PopBackgroundStack();
  }
}

TEST_F(PaintLayerTest, StackLayersDrawClippedInTheirOwnSpaceOldestFirst) {
  UseTarget(16, 16);
  // The target starts with scissoring off; the clipping checked below needs it on.
  engine().EnableScissoring(true);
  Matrix4 moved;
  moved(0, 3) = 4.0f;
  moved(1, 3) = 2.0f;
  engine().SetModelViewMatrix(moved);
  const ColorLayer red(kRed), blue(kBlue);
  painter().PushLayer(engine(), {0, 0, 8, 8}, &red, true);
  // Back to the default before the second push and before painting, so the red layer can only be
  // moved by the matrix stored with it.
  engine().SetModelViewMatrix(Matrix4());
  painter().PushLayer(engine(), {0, 0, 6, 6}, &blue, true);
  // Moved by (4, 2), red covers x 4 to 11 and y 2 to 9; blue covers 0 to 5 both ways. Painting is
  // limited to x below 10, so (7, 7) is red, while (11, 5) lies within the moved red but is cut
  // off. (5, 11) is below both layers.
  painter().PaintBackground(engine(), {0, 0, 10, 16});
  EXPECT_TRUE(Near(Pixel(1, 1), ToRgba(kBlue)));
  EXPECT_TRUE(Near(Pixel(7, 7), ToRgba(kRed))) << "the red layer moved by its own matrix";
  EXPECT_TRUE(Near(Pixel(11, 5), {0, 0, 0, 0})) << "clipped to the rectangle painted";
  EXPECT_TRUE(Near(Pixel(5, 11), {0, 0, 0, 0}));
  // Painting must take off every clipping rectangle it put on, or later drawing would stay
  // clipped.
  EXPECT_EQ(engine().GetClippingStackDepth(), 0u);
  painter().EmptyPaintLayerStack();
}

TEST_F(PaintLayerTest, TheOverrideFlagDrawsNormallyInADisabledScope) {
  Rgba normal{}, disabled{}, overridden{};
  // Round 0 is the ordinary look, round 1 the disabled scope without the override, round 2 the
  // same scope with it.
  for (int round = 0; round < 3; ++round) {
    UseTarget(4, 4);
    // The scope lasts to the end of the round, so it covers both the push and the painting, and it
    // has closed again before the next round starts.
    UIDisabledScope scope(engine(), round > 0);
    const ColorLayer layer(kRed);
    painter().PushLayer(engine(), {0, 0, 4, 4}, &layer, round == 2);
    painter().PaintBackground(engine(), {0, 0, 4, 4});
    (round == 0 ? normal : round == 1 ? disabled : overridden) = Pixel(1, 1);
    // The painter is shared by the rounds; a layer left here would be painted again under the next
    // round's.
    painter().EmptyPaintLayerStack();
  }
  EXPECT_TRUE(Near(normal, ToRgba(kRed)));
  EXPECT_FALSE(Near(disabled, ToRgba(kRed))) << "the disabled look";
  EXPECT_TRUE(Near(overridden, ToRgba(kRed)));
  // The override applies while its layer is drawn and must not stay on in the engine afterwards.
  EXPECT_FALSE(engine().IsUIDisabledIgnored());
}

}  // namespace
}  // namespace qel
