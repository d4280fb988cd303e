// The OpenGL render-state cache: which setters reach OpenGL, and the cache against what OpenGL reports
// after every operation.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "support/RecordingGlDispatch.h"
#include "support/TestWindow.h"

namespace qel {
namespace {

// Drives the render-state block through its setters and checks two things at once: the calls a
// recorder saw, and the values a live context reports through its queries. The fixture builds the
// context, sets the rectangles and only then installs the recorder, so a test body starts with an
// empty recording. Take() hands over what was recorded and leaves the list empty, which is why
// tests call it right before the operation they measure. The last test needs no context: it feeds
// blocks a hand-filled GpuInfo and looks at the recording and the cache alone.
DRAV_USE_PRIVATE_X_SERVER();

using R = test::RecordingGlDispatch;
using Calls = std::vector<std::string>;

// Reads a state that has a single integer value. The value starts at 0 because a failed query
// writes nothing; its error then stays pending for the glGetError check in
// ExpectCacheMatchesOpenGL.
int32_t GetInteger(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

// Holds a context with its render-state block and the recorder. states_ is borrowed from the
// device, so it must not be used once device_ has been reset.
class GpuRenderStatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_ = std::make_unique<test::GlTestDevice>(32, 32, "GpuRenderStatesTest");
    ASSERT_TRUE(device_->ok());
    states_ = device_->device()->GetRenderStatesOpenGL();
    ASSERT_NE(states_, nullptr);
    // The element binding belongs to a vertex array; the rectangles are cached once set.
    device_->device()->BindDefaultVertexArray();
    // These go through the block rather than glViewport and glScissor, so the cache and the
    // context agree on both rectangles before the first comparison.
    states_->SetViewport(0, 0, 32, 32);
    states_->SetScissor(0, 0, 32, 32);
    // Created last, so that the binding and rectangle calls above do not show up in the first
    // Take() of a test.
    gl_ = std::make_unique<R>();
  }
  void TearDown() override {
    // Reverse order of SetUp: the recorder goes while the context still exists.
    gl_.reset();
    device_.reset();
  }

  // Every cached state equals what OpenGL reports.
  void ExpectCacheMatchesOpenGL(const std::string& after) {
    using S = GpuRSOpenGL;
    // Pairs a cached state with the value the context gives for it. The queries run while the
    // table is being filled, before any comparison.
    struct Check {
      S::State state;
      int32_t actual;
    };
    // glIsEnabled answers 0 or 1, so a cached enable flag must hold exactly 0 or 1 as well; the
    // remaining entries compare raw OpenGL enum values.
    const Check checks[] = {
        {S::kDepthTest, glIsEnabled(GL_DEPTH_TEST)},
        {S::kCullEnable, glIsEnabled(GL_CULL_FACE)},
        {S::kCullFace, GetInteger(GL_CULL_FACE_MODE)},
        {S::kFrontFace, GetInteger(GL_FRONT_FACE)},
        {S::kScissorTest, glIsEnabled(GL_SCISSOR_TEST)},
        {S::kBlendEnable, glIsEnabled(GL_BLEND)},
        {S::kColourBlendEquation, GetInteger(GL_BLEND_EQUATION_RGB)},
        {S::kAlphaBlendEquation, GetInteger(GL_BLEND_EQUATION_ALPHA)},
        {S::kColourSourceFactor, GetInteger(GL_BLEND_SRC_RGB)},
        {S::kColourDestinationFactor, GetInteger(GL_BLEND_DST_RGB)},
        {S::kAlphaSourceFactor, GetInteger(GL_BLEND_SRC_ALPHA)},
        {S::kAlphaDestinationFactor, GetInteger(GL_BLEND_DST_ALPHA)},
    };
    for (const Check& check : checks) {
      // EXPECT rather than ASSERT, so one run lists all the states that drifted, with the step
      // that caused it.
      EXPECT_EQ(states_->GetCachedState(check.state), check.actual) << "state " << check.state << " after " << after;
    }
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    int cached[4] = {};
    states_->GetColorMask(&cached[0], &cached[1], &cached[2], &cached[3]);
    // Compared as truth values, because the cache keeps ints where OpenGL reports GLbooleans.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(cached[i] != 0, mask[i] != 0) << "mask " << i << " after " << after;
    GLint rect[4] = {};
    glGetIntegerv(GL_VIEWPORT, rect);
    EXPECT_EQ(states_->GetViewport(), (GpuRect{rect[0], rect[1], rect[2], rect[3]})) << after;
    // The same array is used again; both queries fill it as x, y, width, height, the order GpuRect
    // is built in here.
    glGetIntegerv(GL_SCISSOR_BOX, rect);
    EXPECT_EQ(states_->GetScissor(), (GpuRect{rect[0], rect[1], rect[2], rect[3]})) << after;
    EXPECT_EQ(states_->GetArrayBuffer(), static_cast<uint32_t>(GetInteger(GL_ARRAY_BUFFER_BINDING))) << after;
    // This query answers for the vertex array bound at the moment, so the comparison relies on the
    // default one that SetUp bound.
    EXPECT_EQ(states_->GetElementArrayBuffer(), static_cast<uint32_t>(GetInteger(GL_ELEMENT_ARRAY_BUFFER_BINDING)))
        << after;
    // Catches an error raised by the operation under test as well as by the queries above. Reading
    // the error also clears it, so it is not blamed on the next step.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << after;
  }

  std::unique_ptr<test::GlTestDevice> device_;
  GpuRSOpenGL* states_ = nullptr;
  std::unique_ptr<R> gl_;
};

// Apart from the two rectangles from SetUp, no setter has run, so this compares the block's
// initial values with the context's. The empty recording afterwards also shows that the queries of
// the comparison are not recorded, which later tests depend on.
TEST_F(GpuRenderStatesTest, AFreshBlockHoldsWhatANewContextHas) {
  ExpectCacheMatchesOpenGL("construction");
  EXPECT_TRUE(gl_->Take().empty());
}

// Each step in order: the calls its first application makes and those of a repeat.
TEST_F(GpuRenderStatesTest, EachSetterReachesOpenGLOnlyOnAChange) {
  // One setter call that is run twice in a row: first lists the calls expected from run one,
  // repeat those from run two. An empty repeat means the cache swallowed the second request.
  struct Step {
    const char* name;
    std::function<void(GpuRSOpenGL&)> run;
    Calls first;
    Calls repeat;
  };
  // The names must exist before the table is built, since the expected BindBuffer and
  // DeleteBuffers texts contain them. A generated name becomes a buffer object when it is first
  // bound.
  GLuint buffers[2] = {};
  glGenBuffers(2, buffers);
  // The steps share one cache and cannot be reordered freely. SetSeparateAlphaBlend expects no
  // Enable because the step before it already turned blending on, and SetBlendEnable expects a
  // Disable because blending is still on by then. A new step has to list its calls relative to the
  // state its predecessor leaves.
  const Step steps[] = {
      {"SetViewport", [](GpuRSOpenGL& s) { s.SetViewport(1, 2, 30, 28); }, {R::Call("Viewport", {1, 2, 30, 28})}, {}},
      {"SetScissor", [](GpuRSOpenGL& s) { s.SetScissor(3, 4, 5, 6); }, {R::Call("Scissor", {3, 4, 5, 6})}, {}},
      {"SetAlphaBlend",
       [](GpuRSOpenGL& s) { s.SetAlphaBlend(true, 4, 5, 0, false); },
       {R::Call("Enable", {GL_BLEND}),
        R::Call("BlendFuncSeparate", {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA})},
       {}},
      {"SetSeparateAlphaBlend",
       [](GpuRSOpenGL& s) { s.SetSeparateAlphaBlend(true, 1, 0, 0, 1, 0); },
       {R::Call("BlendFuncSeparate", {GL_ONE, GL_ZERO, GL_ZERO, GL_ONE})},
       {}},
      // The alpha factors differ from the separate ones, so the factors go out again.
      {"SetAlphaBlend after separate",
       [](GpuRSOpenGL& s) { s.SetAlphaBlend(true, 1, 0, 0, false); },
       {R::Call("BlendFuncSeparate", {GL_ONE, GL_ZERO, GL_ONE, GL_ZERO})},
       {}},
      {"SetAlphaBlend forced",
       [](GpuRSOpenGL& s) { s.SetAlphaBlend(true, 1, 0, 0, true); },
       {R::Call("Enable", {GL_BLEND}), R::Call("BlendFuncSeparate", {GL_ONE, GL_ZERO, GL_ONE, GL_ZERO})},
       {R::Call("Enable", {GL_BLEND}), R::Call("BlendFuncSeparate", {GL_ONE, GL_ZERO, GL_ONE, GL_ZERO})}},
      {"SetBlendOp",
       [](GpuRSOpenGL& s) { s.SetBlendOp(GL_FUNC_SUBTRACT, 0); },
       {R::Call("BlendEquationSeparate", {GL_FUNC_SUBTRACT, GL_FUNC_SUBTRACT})},
       {}},
      {"SetSeparateBlendOp",
       [](GpuRSOpenGL& s) { s.SetSeparateBlendOp(GL_FUNC_ADD, GL_MAX, 0); },
       {R::Call("BlendEquationSeparate", {GL_FUNC_ADD, GL_MAX})},
       {}},
      {"SetBlendEnable", [](GpuRSOpenGL& s) { s.SetBlendEnable(false, 0); }, {R::Call("Disable", {GL_BLEND})}, {}},
      {"SetCulling on",
       [](GpuRSOpenGL& s) { s.SetCulling(true, GL_CW, GL_FRONT); },
       {R::Call("Enable", {GL_CULL_FACE}), R::Call("FrontFace", {GL_CW}), R::Call("CullFace", {GL_FRONT})},
       {}},
      // Turning culling off always issues all three.
      {"SetCulling off",
       [](GpuRSOpenGL& s) { s.SetCulling(false, GL_CCW, GL_BACK); },
       {R::Call("Disable", {GL_CULL_FACE}), R::Call("FrontFace", {GL_CCW}), R::Call("CullFace", {GL_BACK})},
       {R::Call("Disable", {GL_CULL_FACE}), R::Call("FrontFace", {GL_CCW}), R::Call("CullFace", {GL_BACK})}},
      {"SetColorMask", [](GpuRSOpenGL& s) { s.SetColorMask(1, 0, 0, 1); }, {R::Call("ColorMask", {1, 0, 0, 1})}, {}},
      {"SetScissorTestEnable",
       [](GpuRSOpenGL& s) { s.SetScissorTestEnable(1); },
       {R::Call("Enable", {GL_SCISSOR_TEST})},
       {}},
      {"SetDepthTestEnable",
       [](GpuRSOpenGL& s) { s.SetDepthTestEnable(true); },
       {R::Call("Enable", {GL_DEPTH_TEST})},
       {}},
      {"BindArrayBuffer",
       [&](GpuRSOpenGL& s) { s.BindArrayBuffer(buffers[0]); },
       {R::Call("BindBuffer", {GL_ARRAY_BUFFER, buffers[0]})},
       {}},
      {"BindElementArrayBuffer",
       [&](GpuRSOpenGL& s) { s.BindElementArrayBuffer(buffers[1]); },
       {R::Call("BindBuffer", {GL_ELEMENT_ARRAY_BUFFER, buffers[1]})},
       {}},
      // Deleting the bound buffer unbinds it first; name 0 is no buffer.
      {"DeleteArrayBuffer",
       [&](GpuRSOpenGL& s) {
         // On the repeat the buffer is neither bound nor alive, so the unbinding call drops out.
         // The delete itself still goes out; OpenGL silently ignores names that are not buffers,
         // so no error is left behind.
         s.DeleteArrayBuffer(buffers[0]);
         // Name 0 adds no call to either expected list.
         s.DeleteArrayBuffer(0);
       },
       {R::Call("BindBuffer", {GL_ARRAY_BUFFER, 0}), R::Call("DeleteBuffers", {1, buffers[0]})},
       {R::Call("DeleteBuffers", {1, buffers[0]})}},
      {"DeleteElementArrayBuffer",
       [&](GpuRSOpenGL& s) { s.DeleteElementArrayBuffer(buffers[1]); },
       {R::Call("BindBuffer", {GL_ELEMENT_ARRAY_BUFFER, 0}), R::Call("DeleteBuffers", {1, buffers[1]})},
       {R::Call("DeleteBuffers", {1, buffers[1]})}},
  };
  for (const Step& step : steps) {
    step.run(*states_);
    // The whole list is compared, so an additional call or a different order fails as well as a
    // missing one.
    EXPECT_EQ(gl_->Take(), step.first) << step.name;
    ExpectCacheMatchesOpenGL(step.name);
    step.run(*states_);
    EXPECT_EQ(gl_->Take(), step.repeat) << step.name << " again";
    // Checked again because a skipped call is right only if the context really held the requested
    // value already.
    ExpectCacheMatchesOpenGL(std::string(step.name) + " again");
  }
}

// Sets factors by toolkit number and reads them back by number, although the cache compares equal
// to OpenGL's own enums. The mapping therefore has to work in both directions.
TEST_F(GpuRenderStatesTest, BlendFactorsComeBackAsToolkitValues) {
  states_->SetAlphaBlend(true, 4, 5, 0, false);
  // Starts at -1 so that an output the getter left unwritten would fail the checks.
  int enable = -1, source = -1, destination = -1;
  states_->GetTavalBlendFactor(&enable, &source, &destination);
  EXPECT_EQ(enable, 1);
  EXPECT_EQ(source, 4);
  EXPECT_EQ(destination, 5);
  for (int factor = 0; factor < kBlendFactorCount; ++factor) {
    // Blending is off here, yet the factors must still be stored and sent. 16 - factor pairs
    // opposite ends of the range, for example 1 with 15, so swapped source and destination would
    // show wherever factor is not 8.
    states_->SetAlphaBlend(false, factor, 16 - factor, 0, false);
    states_->GetTavalBlendFactor(&enable, &source, &destination);
    EXPECT_EQ(enable, 0);
    EXPECT_EQ(source, factor);
    EXPECT_EQ(destination, 16 - factor);
    ExpectCacheMatchesOpenGL("factor " + std::to_string(factor));
  }
}

// Moves states away from their defaults first, so that ResetDefault has something to undo and the
// mask and viewport have something to lose.
TEST_F(GpuRenderStatesTest, ResetDefaultLeavesMaskRectanglesAndBindingsAlone) {
  states_->SetColorMask(1, 0, 0, 1);
  states_->SetAlphaBlend(true, 4, 5, 0, false);
  states_->SetCulling(true, GL_CW, GL_FRONT);
  states_->SetDepthTestEnable(true);
  states_->SetScissorTestEnable(1);
  states_->SetViewport(2, 2, 20, 20);
  gl_->Take();
  states_->ResetDefault();
  const Calls calls = gl_->Take();
  for (const std::string& call : calls) {
    // A recorded call is its name, a space and the arguments, so the text up to the first space is
    // the name.
    const std::string name = call.substr(0, call.find(' '));
    EXPECT_TRUE(name != "ColorMask" && name != "Viewport" && name != "Scissor" && name != "BindBuffer") << call;
  }
  // Without this, a reset that issued nothing would pass the loop above.
  EXPECT_FALSE(calls.empty());
  ExpectCacheMatchesOpenGL("ResetDefault");
  int mask[4] = {};
  states_->GetColorMask(&mask[0], &mask[1], &mask[2], &mask[3]);
  EXPECT_EQ(std::vector<int>(mask, mask + 4), (std::vector<int>{1, 0, 0, 1}));
  EXPECT_EQ(states_->GetViewport(), (GpuRect{2, 2, 20, 20}));
  EXPECT_EQ(states_->GetCachedState(GpuRSOpenGL::kBlendEnable), 0);
  // Culling was set to GL_FRONT above, so GL_BACK can only come from the reset.
  EXPECT_EQ(states_->GetCachedState(GpuRSOpenGL::kCullFace), GL_BACK);
}

// After OpenGL state changed behind the block, ResetStateCache forgets the cache without a call and
// ApplyAllStates makes OpenGL hold the cache again.
TEST_F(GpuRenderStatesTest, CacheResetAndReapply) {
  states_->SetAlphaBlend(true, 4, 5, 0, false);
  states_->SetDepthTestEnable(true);
  // From here the cache says blending is on while the context has it off, a difference the setters
  // cannot notice because they compare with the cache.
  glDisable(GL_BLEND);  // behind the block
  gl_->Take();

  states_->ResetStateCache();
  EXPECT_TRUE(gl_->Take().empty());
  // The cache now holds defaults while the context still has the depth test on, so the two
  // disagree until ApplyAllStates runs.
  EXPECT_EQ(states_->GetCachedState(GpuRSOpenGL::kDepthTest), 0);
  EXPECT_EQ(states_->GetCachedState(GpuRSOpenGL::kColourSourceFactor), GL_ONE);

  states_->ApplyAllStates();
  const Calls calls = gl_->Take();
  // Only the two ends of the sequence are pinned; the comparison below covers the outcome of the
  // calls in between.
  EXPECT_EQ(calls.front(), R::Call("Disable", {GL_CULL_FACE}));
  EXPECT_EQ(calls.back(), R::Call("Disable", {GL_SCISSOR_TEST}));
  ExpectCacheMatchesOpenGL("ApplyAllStates");

  // Puts the cached depth test at 1, which RevertStateCache must take back to 0.
  states_->SetDepthTestEnable(true);
  states_->RevertStateCache();
  EXPECT_EQ(states_->GetCachedState(GpuRSOpenGL::kDepthTest), 0);
}

// Without OpenGL 2.0 the equations take the extension, or only the colour one; both are cached.
TEST(GpuRenderStates, BlendEquationOnOlderContexts) {
  R gl(false);
  // The two capability flags given to the block and the one call expected from it.
  struct Case {
    bool version_2_0, extension;
    std::string call;
  };
  const Case cases[] = {
      {true, true, R::Call("BlendEquationSeparate", {GL_FUNC_ADD, GL_MAX})},
      {false, true, R::Call("BlendEquationSeparateEXT", {GL_FUNC_ADD, GL_MAX})},
      {false, false, R::Call("BlendEquation", {GL_FUNC_ADD})},
  };
  for (const Case& c : cases) {
    GpuInfo info;
    info.gl_version_2_0 = c.version_2_0;
    info.ext_blend_equation_separate = c.extension;
    // The block gets the address of info, which is declared first and so outlives it within the
    // iteration.
    GpuRSOpenGL states(kGpuVendorOther, &info);
    states.SetSeparateBlendOp(GL_FUNC_ADD, GL_MAX, 0);
    // Exactly one call, so constructing the block must not issue any of the recorded ones.
    EXPECT_EQ(gl.Take(), Calls{c.call});
    EXPECT_EQ(states.GetCachedState(GpuRSOpenGL::kColourBlendEquation), GL_FUNC_ADD);
    // In the last case GL_MAX never reaches OpenGL, as the single-equation call carries just the
    // colour value, but the cache keeps what was asked for.
    EXPECT_EQ(states.GetCachedState(GpuRSOpenGL::kAlphaBlendEquation), GL_MAX);
  }
}

}  // namespace
}  // namespace qel
