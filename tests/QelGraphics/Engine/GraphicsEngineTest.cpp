// The engine core on a recording device: scissor and viewport rules, the clipping stack (and a bound
// frame buffer's own), the model-view stack and each interface's projection, Gaussian weights, the
// disabled-UI scopes and the blend and colour-mask scopes.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "EngineFakes.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "support/LogRecorder.h"

namespace qel {
namespace {

using Calls = std::vector<std::string>;

// Checks the engine's bookkeeping without a GPU: the fake device records each render-state call as
// a line of text, and the tests compare those lines and the engine's getters with worked values.
// Engine(api) builds a fresh engine for an interface number and empties the record, so what Take
// returns comes from the steps under test alone. The states belong to the device, so they outlive
// a change of engine within a test. Thread registration and Gaussian weights need no recorded
// calls and are tested without the fixture.
class GraphicsEngineTest : public ::testing::Test {
 protected:
  // An engine of the interface with an 800 x 600 viewport, the record emptied.
  test::RecordingEngine& Engine(int api) {
    // The new engine is constructed before the old one is destroyed, and references from an
    // earlier Engine call dangle afterwards. Tests that loop over interfaces must fetch the engine
    // anew each time.
    engine_ = std::make_unique<test::RecordingEngine>(&device_, api);
    engine_->SetViewport(0, 0, 800, 600);
    states().Take();
    return *engine_;
  }
  test::RecordingRenderStates& states() { return device_.states(); }

  // Declared before the engine so that it is destroyed after it; the engine holds a pointer to it.
  test::FakeDevice device_;
  std::unique_ptr<test::RecordingEngine> engine_;
};

TEST_F(GraphicsEngineTest, ScissorAndViewportRules) {
  struct Case {
    const char* name;
    bool viewport;  // else scissor
    GpuRect given;
    // For a refused rectangle this is the value set before the case, 1 2 3 4.
    GpuRect stored;
    Calls reaching_states;
  };
  // A negative scissor origin takes its overhang off the size: x -5 with width 20 becomes 0 with
  // width 15, and -30 with width 20 leaves nothing, stored as all zeros. Negative scissor sizes
  // are refused, negative viewport sizes become 1, and a viewport size of 0 stays 0.
  const Case cases[] = {
      {"scissor as given", false, {10, 20, 30, 40}, {10, 20, 30, 40}, {"SetScissor 10 20 30 40"}},
      {"negative x moves to 0", false, {-5, 10, 20, 30}, {0, 10, 15, 30}, {"SetScissor 0 10 15 30"}},
      {"negative y moves to 0", false, {5, -10, 20, 30}, {5, 0, 20, 20}, {"SetScissor 5 0 20 20"}},
      {"negative width refused", false, {0, 0, -1, 5}, {1, 2, 3, 4}, {}},
      {"negative height refused", false, {0, 0, 5, -1}, {1, 2, 3, 4}, {}},
      // An empty scissor clips everything: not even a corner pixel passes.
      {"empty after the shift", false, {-30, 0, 20, 30}, {0, 0, 0, 0}, {"SetScissor 0 0 0 0"}},
      {"zero size", false, {7, 8, 0, 9}, {0, 0, 0, 0}, {"SetScissor 0 0 0 0"}},
      {"viewport as given", true, {1, 2, 300, 200}, {1, 2, 300, 200}, {"SetViewport 1 2 300 200"}},
      {"negative viewport width becomes 1", true, {0, 0, -3, 0}, {0, 0, 1, 0}, {"SetViewport 0 0 1 0"}},
      {"negative viewport height becomes 1", true, {4, 5, 6, -7}, {4, 5, 6, 1}, {"SetViewport 4 5 6 1"}},
  };
  GraphicsEngine& engine = Engine(1);
  for (const Case& c : cases) {
    // Puts both rectangles at known values first, so that a refused call shows as unchanged and no
    // case depends on the one before.
    engine.SetScissor(1, 2, 3, 4);
    engine.SetViewport(1, 2, 3, 4);
    states().Take();
    if (c.viewport) {
      engine.SetViewport(c.given.x, c.given.y, c.given.width, c.given.height);
      EXPECT_EQ(engine.GetViewportRect(), c.stored) << c.name;
    } else {
      engine.SetScissor(c.given.x, c.given.y, c.given.width, c.given.height);
      EXPECT_EQ(engine.GetScissorRect(), c.stored) << c.name;
    }
    // An empty list means that a refused rectangle must not reach the render states at all.
    EXPECT_EQ(states().Take(), c.reaching_states) << c.name;
  }
}

TEST_F(GraphicsEngineTest, ClippingRectangleReachesTheScissorFlippedOnlyOnOpenGL) {
  struct Case {
    int api;
    const char* scissor;
  };
  // OpenGL measures the scissor from the bottom: 600 - 20 - 40 = 540 in a viewport 600 high. The
  // other interfaces pass y through.
  const Case cases[] = {
      {0, "SetScissor 10 20 30 40"},
      {1, "SetScissor 10 540 30 40"},
      {2, "SetScissor 10 20 30 40"},
      {7, "SetScissor 10 540 30 40"},  // unknown interfaces take OpenGL's path
  };
  for (const Case& c : cases) {
    GraphicsEngine& engine = Engine(c.api);
    engine.PushClippingRectangle({10, 20, 30, 40});
    EXPECT_EQ(states().Take(), (Calls{"SetScissorTestEnable 1", c.scissor})) << c.api;
    // The engine keeps the rectangle with a top-left origin on every interface; only the value
    // handed to the scissor is flipped.
    EXPECT_EQ(engine.GetClippingRectangle(), (GpuRect{10, 20, 30, 40})) << c.api;
  }
}

TEST_F(GraphicsEngineTest, ClippingStackIntersectsAndRestores) {
  GraphicsEngine& engine = Engine(1);
  engine.PushClippingRectangle({100, 100, 200, 200});
  // Through the model-view origin, intersected with the top.
  engine.PushModelViewTranslation(50, 60, 0);
  engine.PushClippingRectangle({100, 100, 400, 400});
  // The translation moves the rectangle to (150, 160), and it is cut at 300, the right and bottom
  // edge of the first one: 300 - 150 = 150 wide and 300 - 160 = 140 high. Flipped, its y is 600 -
  // 160 - 140 = 300.
  EXPECT_EQ(engine.GetClippingRectangle(), (GpuRect{150, 160, 150, 140}));
  EXPECT_EQ(states().scissor_test(), 1);
  EXPECT_EQ(states().GetScissor(), (GpuRect{150, 300, 150, 140}));
  // Wholly outside the top: an empty rectangle that clips everything, balanced by the next pop.
  engine.PushClippingRectangle({-100, -100, 10, 10});
  EXPECT_EQ(engine.GetClippingRectangle(), (GpuRect{0, 0, 0, 0}));
  EXPECT_EQ(states().GetScissor(), (GpuRect{0, 0, 0, 0}));
  // The empty rectangle takes a place on the stack like any other; without it, the paired pop
  // would remove the caller's rectangle.
  EXPECT_EQ(engine.GetClippingStackDepth(), 3u);
  engine.PopClippingRectangle();
  EXPECT_EQ(engine.GetClippingRectangle(), (GpuRect{150, 160, 150, 140}));
  EXPECT_EQ(states().GetScissor(), (GpuRect{150, 300, 150, 140}));
  engine.PopClippingRectangle();
  // The translation is still active but does not move this rectangle, because it is applied when a
  // rectangle is pushed and not when it is restored.
  EXPECT_EQ(engine.GetClippingRectangle(), (GpuRect{100, 100, 200, 200}));
  // The last pop, and any unpaired one after it, clip to the full viewport.
  for (int pop = 0; pop < 2; ++pop) {
    // Switched off by hand so that the check below proves the pop itself turns the test back on.
    states().SetScissorTestEnable(0);
    engine.PopClippingRectangle();
    EXPECT_EQ(engine.GetClippingStackDepth(), 0u);
    EXPECT_EQ(engine.GetClippingRectangle(), (GpuRect{0, 0, 800, 600}));
    EXPECT_EQ(states().GetScissor(), (GpuRect{0, 0, 800, 600}));
    EXPECT_EQ(states().scissor_test(), 1);
  }
  engine.PushClippingRectangle({1, 2, 3, 4});
  // Two entries, so that clearing is seen to empty the whole stack and not just pop once.
  engine.PushClippingRectangle({1, 2, 3, 4});
  engine.ClearClippingStack();
  EXPECT_EQ(engine.GetClippingStackDepth(), 0u);
  EXPECT_EQ(states().GetScissor(), (GpuRect{0, 0, 800, 600}));
}

TEST_F(GraphicsEngineTest, BoundFrameBufferKeepsItsOwnClippingStack) {
  GraphicsEngine& engine = Engine(0);
  // Stays on the engine's own stack throughout, to show that nothing done while the frame buffer
  // is bound disturbs it.
  engine.PushClippingRectangle({0, 0, 50, 50});
  auto frame_buffer = ObjectRef<IOpenGLFrameBufferObject>::Adopt(
      new IOpenGLFrameBufferObject(1, 1, GRAPHICS_API_D3D12, __FILE__, __LINE__));
  frame_buffer->SetSizeAndFormat(200, 100, RGBA8_UNORM);
  device_.SetCurrentFrameBufferObject(frame_buffer);

  engine.PushClippingRectangle({10, 10, 20, 20});
  engine.PushClippingRectangle({15, 15, 20, 20});
  EXPECT_EQ(frame_buffer->GetClippingDepth(), 2u);
  EXPECT_EQ(engine.GetClippingStackDepth(), 1u);
  EXPECT_EQ(engine.GetClippingRectangle(), frame_buffer->GetClippingRect());
  // The second rectangle runs from 15 to 35 and the first ends at 30, which leaves 15 on each
  // axis.
  EXPECT_EQ(engine.GetClippingRectangle(), (GpuRect{15, 15, 15, 15}));
  engine.PopClippingRectangle();
  EXPECT_EQ(frame_buffer->GetClippingDepth(), 1u);
  // Clears the stack of the bound frame buffer only; the engine's own entry is still there below.
  engine.ClearClippingStack();
  EXPECT_EQ(frame_buffer->GetClippingDepth(), 0u);
  EXPECT_EQ(engine.GetClippingStackDepth(), 1u);

  device_.SetCurrentFrameBufferObject(nullptr);
  EXPECT_EQ(engine.GetClippingRectangle(), (GpuRect{0, 0, 50, 50}));
}

// Sixteen consecutive values make a matrix that is not symmetric, and two of these do not commute,
// so a swapped product shows. Small whole numbers are exact in float, which allows comparison
// without a tolerance.
Matrix4 MakeMatrix(float first) {
  Matrix4 m;
  for (int i = 0; i < 16; ++i) m.Data()[i] = first + static_cast<float>(i);
  return m;
}

TEST_F(GraphicsEngineTest, ModelViewStack) {
  GraphicsEngine& engine = Engine(1);
  // An unpaired pop leaves the identity and an empty stack.
  engine.SetModelViewMatrix(MakeMatrix(1));
  engine.PopModelViewMatrix();
  EXPECT_EQ(engine.GetModelViewMatrix(), Matrix4());
  EXPECT_EQ(engine.GetModelViewStackDepth(), 0u);

  const Matrix4 m1 = MakeMatrix(1), m2 = MakeMatrix(-3);
  engine.PushModelViewMatrix(m1);
  engine.PushModelViewMatrix(m2);
  // The newly pushed matrix is the left factor and the earlier top the right one.
  EXPECT_EQ(engine.GetModelViewMatrix(), m2.Multiply(m1));
  // Overwrites the current matrix but not the stack, and Apply then brings the stack's top back.
  engine.SetModelViewMatrix(Matrix4());
  engine.ApplyModelViewMatrix();
  EXPECT_EQ(engine.GetModelViewMatrix(), m2.Multiply(m1));
  engine.PopModelViewMatrix();
  EXPECT_EQ(engine.GetModelViewMatrix(), m1);
  engine.ResetModelViewStack();
  EXPECT_EQ(engine.GetModelViewMatrix(), Matrix4());
  EXPECT_EQ(engine.GetModelViewStackDepth(), 0u);

  // Translations add up.
  engine.PushModelViewTranslation(10, 20, 1);
  engine.PushModelViewTranslation(-3, 5, 2);
  const Matrix4& current = engine.GetModelViewMatrix();
  // The offsets sit in the last column: 10 - 3 = 7, 20 + 5 = 25 and 1 + 2 = 3.
  EXPECT_FLOAT_EQ(current(0, 3), 7);
  EXPECT_FLOAT_EQ(current(1, 3), 25);
  EXPECT_FLOAT_EQ(current(2, 3), 3);
}

TEST_F(GraphicsEngineTest, OrthographicProjectionPutsTheOriginTopLeft) {
  struct Case {
    int api;
    float top_left[2];      // clip-space image of (0, 0)
    float bottom_right[2];  // of (W, H)
  };
  const Case cases[] = {
      {0, {-1, 1}, {1, -1}},
      {1, {-1, 1}, {1, -1}},
      {2, {-1, -1}, {1, 1}},  // Vulkan's clip space points y down
      {7, {-1, 1}, {1, -1}},
  };
  for (const Case& c : cases) {
    GraphicsEngine& engine = Engine(c.api);
    engine.SetOrthographicProjection(640, 480);
    engine.PushModelViewTranslation(0, 0, 0);
    const Matrix4 mvp = engine.GetModelViewProjectionMatrix();
    // Multiplies one row by (x, y, 0, 1). There is no division by w, which is why the element at
    // (3, 3) is checked to be 1 below.
    auto clip = [&](float x, float y, int row) { return mvp(row, 0) * x + mvp(row, 1) * y + mvp(row, 3); };
    EXPECT_FLOAT_EQ(clip(0, 0, 0), c.top_left[0]) << c.api;
    EXPECT_FLOAT_EQ(clip(0, 0, 1), c.top_left[1]) << c.api;
    EXPECT_FLOAT_EQ(clip(640, 480, 0), c.bottom_right[0]) << c.api;
    EXPECT_FLOAT_EQ(clip(640, 480, 1), c.bottom_right[1]) << c.api;
    EXPECT_FLOAT_EQ(mvp(3, 3), 1) << c.api;
    const Matrix4 transposed = engine.GetTransposedModelViewProjection();
    for (int r = 0; r < 4; ++r) {
      for (int col = 0; col < 4; ++col) EXPECT_EQ(transposed(r, col), mvp(col, r));
    }
    engine.ResetProjectionMatrix();
    EXPECT_EQ(engine.GetProjectionMatrix(), Matrix4());
  }
}

TEST(GraphicsEngineThread, EnginesDestroyedOutOfOrderLeaveTheThreadToTheLiveOnes) {
  test::FakeDevice device;
  // Each engine becomes the thread's current one when constructed, so the last one made answers
  // first.
  GraphicsEngine outer(nullptr, &device, 1);
  auto middle = std::make_unique<GraphicsEngine>(nullptr, &device, 1);
  auto inner = std::make_unique<GraphicsEngine>(nullptr, &device, 1);
  EXPECT_EQ(GetThreadEngineServices(), inner.get());
  middle.reset();
  EXPECT_EQ(GetThreadEngineServices(), inner.get());
  inner.reset();
  // Inner was made while middle was current. Going back to that engine would leave a dangling
  // pointer, so the thread has to fall through to outer, the only one still alive.
  EXPECT_EQ(GetThreadEngineServices(), &outer);
}

TEST(GraphicsEngineGaussian, WeightsAreSymmetricPeakInTheCentreAndSumToOne) {
  EXPECT_EQ(GraphicsEngine::ComputeGaussianWeights(1.0f, 1), std::vector<float>{1.0f});
  // An ordinary kernel, a very wide one with 601 taps and a very narrow one, whose outer weights
  // all but vanish.
  for (const auto& [sigma, count] : {std::pair{1.0f, 7}, std::pair{100.0f, 601}, std::pair{0.1f, 7}}) {
    const std::vector<float> weights = GraphicsEngine::ComputeGaussianWeights(sigma, count);
    ASSERT_EQ(weights.size(), static_cast<size_t>(count));
    const int centre = count / 2;
    for (int i = 1; i <= centre; ++i) {
      EXPECT_EQ(weights[centre - i], weights[centre + i]) << count << " tap " << i;
      // Equality is allowed because far taps of the narrow kernel can underflow to the same 0.
      // Only the centre must be strictly larger than its neighbour.
      EXPECT_LE(weights[centre + i], weights[centre + i - 1]) << count << " tap " << i;
    }
    EXPECT_GT(weights[centre], weights[centre + 1]) << count;
    // The start value 0.0 makes the sum run in double, so adding 601 floats brings in next to no
    // rounding of its own.
    EXPECT_NEAR(std::accumulate(weights.begin(), weights.end(), 0.0), 1.0, 1e-5) << count;
  }
}

TEST(GraphicsEngineGaussian, RefusesCountsWithoutACentre) {
  test::LogRecorder log;
  // An even count has no middle tap, and zero or less has no taps at all. Each gives an empty
  // vector and one log line, never a kernel off centre.
  for (const int count : {6, 0, -3}) {
    log.Clear();
    EXPECT_TRUE(GraphicsEngine::ComputeGaussianWeights(1.0f, count).empty()) << count;
    EXPECT_EQ(log.lines().size(), 1u) << count;
  }
}

TEST_F(GraphicsEngineTest, DisabledScopesNestAndEndOnce) {
  GraphicsEngine& engine = Engine(1);
  {
    // True begins the scope at once, so the two scopes count 2. Each scope remembers whether it
    // has begun, which makes a repeated Begin or End harmless to the shared count.
    UIDisabledScope outer(engine, true);
    UIDisabledScope inner(engine, true);
    EXPECT_EQ(engine.GetUIDisabledCount(), 2);
    inner.Begin();  // already counted
    EXPECT_EQ(engine.GetUIDisabledCount(), 2);
    inner.End();
    inner.End();
    EXPECT_EQ(engine.GetUIDisabledCount(), 1);
    UIDisabledScope never_begun(engine, false);
    // Ending a scope that never began must not take away the count that outer still holds.
    never_begun.End();
    EXPECT_EQ(engine.GetUIDisabledCount(), 1);

    UIDisabledOverrideScope normal_look(engine);
    EXPECT_FALSE(engine.IsUIDisabledIgnored());
    normal_look.Begin();
    EXPECT_TRUE(engine.IsUIDisabledIgnored());
  }
  // Outer was never ended by hand, so its destructor took off the last count; inner had already
  // ended and took off nothing more.
  EXPECT_EQ(engine.GetUIDisabledCount(), 0);
  EXPECT_FALSE(engine.IsUIDisabledIgnored());
}

TEST_F(GraphicsEngineTest, BlendAndMaskScopesPutBackWhatTheyFound) {
  GraphicsEngine& engine = Engine(1);
  // Set on the render states directly, so the scopes have to read what to restore from there and
  // not from something the engine remembers.
  states().SetAlphaBlend(true, BLEND_SRC_COLOR, BLEND_DST_COLOR, 0, false);
  states().SetColorMask(1, 0, 1, 0);
  states().Take();
  {
    AlphaBlendScope blend(engine, AlphaBlendState(false, BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA));
    EXPECT_EQ(states().blend(), (std::vector<int>{0, BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA}));
    {
      AlphaBlendScope nested(engine, true, BLEND_ONE, BLEND_ONE);
      // Destroyed before nested, in reverse order of declaration. Blend and mask are saved
      // separately, so each goes back to its own earlier value.
      ColorMaskScope mask(engine, false, true, false, true);
      EXPECT_EQ(states().mask(), (std::vector<int>{0, 1, 0, 1}));
    }
    EXPECT_EQ(states().blend(), (std::vector<int>{0, BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA}));
    EXPECT_EQ(states().mask(), (std::vector<int>{1, 0, 1, 0}));
    // Puts the outer state back before the block ends; the record is then emptied so that a second
    // restore by the destructor would show.
    blend.Restore();
    EXPECT_EQ(states().blend(), (std::vector<int>{1, BLEND_SRC_COLOR, BLEND_DST_COLOR}));
    states().Take();
  }
  // Restored already: destruction applies nothing more. Every change was forced, on target 0.
  EXPECT_TRUE(states().Take().empty());
  {
    AlphaBlendScope blend(engine, true, BLEND_ZERO, BLEND_ONE);
  }
  // The fields are enabled, source, destination, target and forced. The first line is the scope's
  // own blend, the second the state found on entry, source colour and destination colour.
  EXPECT_EQ(states().Take(), (Calls{"SetAlphaBlend 1 0 1 0 1", "SetAlphaBlend 1 2 8 0 1"}));
}

}  // namespace
}  // namespace qel
