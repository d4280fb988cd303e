/*
 * Turns toolkit render-state requests into OpenGL calls, skipping those that match a cached copy
 * of the context's state. Setters compare the request with the cache, issue the call through the
 * dispatch table and then record the new value. Blend factors arrive as toolkit values but are
 * cached as OpenGL ones, so each comparison converts first and reading back goes through a reverse
 * map. The cache is right only while state changes go through this block; after outside changes,
 * ResetDefault or ApplyAllStates brings the context and the tracked switches, culling and blending
 * back into step.
 */
#include "QelGraphics/Device/GpuRenderStates.h"

#include <GL/glew.h>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/OpenGL/OpenGLDispatch.h"

namespace qel {
namespace {

// The row number is the toolkit factor, so rows must not be reordered. The columns need a table
// because the interfaces number factors differently: toolkit 4 is GL_SRC_ALPHA, 5 in Direct3D 12
// and 6 in Vulkan, while toolkit 8 is GL_DST_COLOR, 9 and 4.
constexpr BlendFactorValues kBlendFactors[kBlendFactorCount] = {
    {GL_ZERO, 1, 0},
    {GL_ONE, 2, 1},
    {GL_SRC_COLOR, 3, 2},
    {GL_ONE_MINUS_SRC_COLOR, 4, 3},
    {GL_SRC_ALPHA, 5, 6},
    {GL_ONE_MINUS_SRC_ALPHA, 6, 7},
    {GL_DST_ALPHA, 7, 8},
    {GL_ONE_MINUS_DST_ALPHA, 8, 9},
    {GL_DST_COLOR, 9, 4},
    {GL_ONE_MINUS_DST_COLOR, 10, 5},
    {GL_SRC_ALPHA_SATURATE, 11, 14},
    {GL_CONSTANT_COLOR, 14, 10},
    {GL_ONE_MINUS_CONSTANT_COLOR, 15, 11},
    {GL_SRC1_COLOR, 16, 15},
    {GL_ONE_MINUS_SRC1_COLOR, 17, 16},
    {GL_SRC1_ALPHA, 18, 17},
    {GL_ONE_MINUS_SRC1_ALPHA, 19, 18},
};

// The state of a new OpenGL context; the factors are toolkit values (0 and 1 mean the same in OpenGL).
constexpr int32_t kDefaults[GpuRSOpenGL::kStateCount] = {
    0, 0, GL_BACK, GL_CCW, 0, 0, GL_FUNC_ADD, GL_FUNC_ADD, 1, 0, 1, 0, 1, 1, 1, 1,
};

// Expects a toolkit factor. An OpenGL value such as GL_SRC_ALPHA (770) is out of range and would
// come back as GL_ZERO.
uint32_t OpenGLFactor(int toolkit_factor) { return GetBlendFactorValues(toolkit_factor).opengl; }

}  // namespace

const BlendFactorValues& GetBlendFactorValues(int toolkit_factor) {
  // Both -1 and 17 select row 0, so a bad factor acts as zero instead of reading past the table.
  // The reference points to static data and stays valid.
  return kBlendFactors[(toolkit_factor >= 0 && toolkit_factor < kBlendFactorCount) ? toolkit_factor : 0];
}

GpuRS::~GpuRS() = default;

// Keeps the info pointer without copying the record, so the record must outlive this block. Null
// is allowed and selects the plain blend equation call.
GpuRSOpenGL::GpuRSOpenGL(int32_t vendor, const GpuInfo* info) : vendor_(vendor), info_(info) {
  CacheDefaults();
  // Maps each OpenGL factor back to its row, for example 770 to 4. The OpenGL values in the table
  // are all different, so no row overwrites another.
  for (int i = 0; i < kBlendFactorCount; ++i) reverse_factors_[kBlendFactors[i].opengl] = i;
}

GpuRSOpenGL::~GpuRSOpenGL() = default;

// Rewrites the tracked states only; the viewport, the scissor rectangle and the buffer bindings
// keep their cached values.
void GpuRSOpenGL::CacheDefaults() {
  for (int i = 0; i < kStateCount; ++i) states_[i] = {true, kDefaults[i]};
  // The defaults hold toolkit factors, so the four factor entries are converted after the plain
  // copy. The loop relies on those four states being adjacent in the enum.
  for (int i = kColourSourceFactor; i <= kAlphaDestinationFactor; ++i) {
    states_[i].value = static_cast<int32_t>(OpenGLFactor(kDefaults[i]));
  }
}

void GpuRSOpenGL::EnableOrDisable(uint32_t capability, bool enable) {
  if (enable) {
    GetOpenGLDispatch().Enable(capability);
  } else {
    GetOpenGLDispatch().Disable(capability);
  }
}

// Issues the equations without checking the cache, then records both. The alpha operation is
// recorded on every path, so repeating the same request is recognised as unchanged.
void GpuRSOpenGL::ApplyBlendEquation(int colour_operation, int alpha_operation) {
  OpenGLDispatch& gl = GetOpenGLDispatch();
  if (info_ && info_->gl_version_2_0) {
    gl.BlendEquationSeparate(colour_operation, alpha_operation);
  } else if (info_ && info_->ext_blend_equation_separate) {
    gl.BlendEquationSeparateEXT(colour_operation, alpha_operation);
  } else {
    gl.BlendEquation(colour_operation);
  }
  states_[kColourBlendEquation].value = colour_operation;
  states_[kAlphaBlendEquation].value = alpha_operation;
}

// Takes toolkit factors and caches their OpenGL values. The array order has to match the enum
// order from kColourSourceFactor on, because the loop stores by offset.
void GpuRSOpenGL::ApplyBlendFunction(int colour_source, int colour_destination, int alpha_source,
                                     int alpha_destination) {
  const uint32_t factors[4] = {OpenGLFactor(colour_source), OpenGLFactor(colour_destination),
                               OpenGLFactor(alpha_source), OpenGLFactor(alpha_destination)};
  GetOpenGLDispatch().BlendFuncSeparate(factors[0], factors[1], factors[2], factors[3]);
  for (int i = 0; i < 4; ++i) states_[kColourSourceFactor + i].value = static_cast<int32_t>(factors[i]);
}

// Converts before comparing because the cache holds OpenGL values: toolkit 4 matches a cached 770,
// not a cached 4.
bool GpuRSOpenGL::FactorsCached(int colour_source, int colour_destination, int alpha_source,
                                int alpha_destination) const {
  const int toolkit[4] = {colour_source, colour_destination, alpha_source, alpha_destination};
  for (int i = 0; i < 4; ++i) {
    if (states_[kColourSourceFactor + i].value != static_cast<int32_t>(OpenGLFactor(toolkit[i]))) return false;
  }
  return true;
}

// Issues the defaults without consulting the cache, so it works even when the cache and the
// context disagree. The colour mask, viewport, scissor rectangle and buffer bindings are left as
// they are.
void GpuRSOpenGL::ResetDefault() {
  OpenGLDispatch& gl = GetOpenGLDispatch();
  EnableOrDisable(GL_CULL_FACE, kDefaults[kCullEnable] != 0);
  gl.FrontFace(kDefaults[kFrontFace]);
  gl.CullFace(kDefaults[kCullFace]);
  EnableOrDisable(GL_DEPTH_TEST, kDefaults[kDepthTest] != 0);
  EnableOrDisable(GL_BLEND, kDefaults[kBlendEnable] != 0);
  for (State state : {kCullEnable, kFrontFace, kCullFace, kDepthTest, kBlendEnable}) {
    states_[state].value = kDefaults[state];
  }
  // The two blend helpers update their own cache entries, which is why the loop above leaves those
  // states out.
  ApplyBlendEquation(kDefaults[kColourBlendEquation], kDefaults[kAlphaBlendEquation]);
  ApplyBlendFunction(kDefaults[kColourSourceFactor], kDefaults[kColourDestinationFactor],
                     kDefaults[kAlphaSourceFactor], kDefaults[kAlphaDestinationFactor]);
  EnableOrDisable(GL_SCISSOR_TEST, kDefaults[kScissorTest] != 0);
  states_[kScissorTest].value = kDefaults[kScissorTest];
}

// Changes the record and makes no OpenGL call. Use it only when the context really is at its
// defaults; otherwise a later request for a default value would be skipped as already set.
void GpuRSOpenGL::ResetStateCache() { CacheDefaults(); }

void GpuRSOpenGL::RevertStateCache() { CacheDefaults(); }

// Pushes the cached values back to OpenGL without comparing, for use after other code has changed
// the context.
void GpuRSOpenGL::ApplyAllStates() {
  OpenGLDispatch& gl = GetOpenGLDispatch();
  EnableOrDisable(GL_CULL_FACE, states_[kCullEnable].value != 0);
  gl.FrontFace(states_[kFrontFace].value);
  gl.CullFace(states_[kCullFace].value);
  EnableOrDisable(GL_DEPTH_TEST, states_[kDepthTest].value != 0);
  EnableOrDisable(GL_BLEND, states_[kBlendEnable].value != 0);
  ApplyBlendEquation(states_[kColourBlendEquation].value, states_[kAlphaBlendEquation].value);
  // Calls OpenGL directly because the cached factors are already OpenGL values. ApplyBlendFunction
  // would convert them again and turn 770 into GL_ZERO.
  gl.BlendFuncSeparate(states_[kColourSourceFactor].value, states_[kColourDestinationFactor].value,
                       states_[kAlphaSourceFactor].value, states_[kAlphaDestinationFactor].value);
  EnableOrDisable(GL_SCISSOR_TEST, states_[kScissorTest].value != 0);
}

// The render target index is ignored: blending is switched for all targets together.
void GpuRSOpenGL::SetBlendEnable(bool enable, int) {
  const bool cached = states_[kBlendEnable].value != 0;
  if (enable == cached) return;
  EnableOrDisable(GL_BLEND, enable);
  states_[kBlendEnable].value = enable ? 1 : 0;
}

void GpuRSOpenGL::SetAlphaBlend(bool enable, int source, int destination, int render_target, bool force) {
  // Forcing skips both cache checks but still records the result, which brings the cache back into
  // step when it may be stale.
  if (force) {
    EnableOrDisable(GL_BLEND, enable);
    states_[kBlendEnable].value = enable ? 1 : 0;
    ApplyBlendFunction(source, destination, source, destination);
    return;
  }
  SetBlendEnable(enable, render_target);
  // The factors are set even when blending is being turned off, so they are already in place if it
  // is later enabled alone. One pair serves both colour and alpha.
  if (!FactorsCached(source, destination, source, destination)) {
    ApplyBlendFunction(source, destination, source, destination);
  }
}

void GpuRSOpenGL::SetSeparateAlphaBlend(bool enable, int colour_source, int colour_destination, int alpha_source,
                                        int alpha_destination, int render_target) {
  SetBlendEnable(enable, render_target);
  if (!FactorsCached(colour_source, colour_destination, alpha_source, alpha_destination)) {
    ApplyBlendFunction(colour_source, colour_destination, alpha_source, alpha_destination);
  }
}

void GpuRSOpenGL::SetBlendOp(int operation, int render_target) {
  SetSeparateBlendOp(operation, operation, render_target);
}

// Both operations must match to skip the call, because the two equations are issued together. They
// are OpenGL enum values such as GL_FUNC_ADD, not toolkit values.
void GpuRSOpenGL::SetSeparateBlendOp(int colour_operation, int alpha_operation, int) {
  if (states_[kColourBlendEquation].value == colour_operation &&
      states_[kAlphaBlendEquation].value == alpha_operation) {
    return;
  }
  ApplyBlendEquation(colour_operation, alpha_operation);
}

// Reads only the cache, without asking OpenGL. Each output pointer may be null, and the alpha
// factors are not reported.
void GpuRSOpenGL::GetTavalBlendFactor(int* enable, int* source, int* destination) {
  // A cached value missing from the reverse map is logged and reported as 0, which is also the
  // valid factor for GL_ZERO.
  auto toolkit_value = [this](int32_t opengl) {
    auto found = reverse_factors_.find(static_cast<uint32_t>(opengl));
    if (found != reverse_factors_.end()) return found->second;
    LogPrintf(0, "[GpuRSOpenGL::GetTavalBlendFactor] Invalid value.");
    return 0;
  };
  if (enable) *enable = states_[kBlendEnable].value;
  const int colour_source = toolkit_value(states_[kColourSourceFactor].value);
  const int colour_destination = toolkit_value(states_[kColourDestinationFactor].value);
  if (source) *source = colour_source;
  if (destination) *destination = colour_destination;
}

// The face arguments are OpenGL enum values and are passed on without conversion.
void GpuRSOpenGL::SetCulling(bool enable, int front_face, int cull_face) {
  OpenGLDispatch& gl = GetOpenGLDispatch();
  if (enable) {
    if (states_[kCullEnable].value == 0) gl.Enable(GL_CULL_FACE);
    if (states_[kFrontFace].value != front_face) gl.FrontFace(front_face);
    if (states_[kCullFace].value != cull_face) gl.CullFace(cull_face);
  } else {
    // Turning culling off issues all three calls whatever the cache says, while turning it on
    // issues only what differs. Both paths then record the same three values.
    gl.Disable(GL_CULL_FACE);
    gl.FrontFace(front_face);
    gl.CullFace(cull_face);
  }
  states_[kCullEnable].value = enable ? 1 : 0;
  states_[kFrontFace].value = front_face;
  states_[kCullFace].value = cull_face;
}

// The four channels go out in one call, so a change in any of them sends them all. The cache keeps
// the integers as passed, and GetColorMask returns them in that form.
void GpuRSOpenGL::SetColorMask(int red, int green, int blue, int alpha) {
  const int mask[4] = {red, green, blue, alpha};
  bool same = true;
  for (int i = 0; i < 4; ++i) same = same && states_[kRedMask + i].value == mask[i];
  if (same) return;
  GetOpenGLDispatch().ColorMask(red != 0, green != 0, blue != 0, alpha != 0);
  for (int i = 0; i < 4; ++i) states_[kRedMask + i].value = mask[i];
}

void GpuRSOpenGL::GetColorMask(int* red, int* green, int* blue, int* alpha) {
  if (red) *red = states_[kRedMask].value;
  if (green) *green = states_[kGreenMask].value;
  if (blue) *blue = states_[kBlueMask].value;
  if (alpha) *alpha = states_[kAlphaMask].value;
}

// Any nonzero value enables the test and is stored as 1, so the cache only ever receives 0 or 1
// here.
void GpuRSOpenGL::SetScissorTestEnable(int enable) {
  if (states_[kScissorTest].value == enable) return;
  EnableOrDisable(GL_SCISSOR_TEST, enable != 0);
  states_[kScissorTest].value = enable != 0 ? 1 : 0;
}

void GpuRSOpenGL::SetDepthTestEnable(bool enable) {
  if ((states_[kDepthTest].value != 0) == enable) return;
  EnableOrDisable(GL_DEPTH_TEST, enable);
  states_[kDepthTest].value = enable ? 1 : 0;
}

// Compares the whole rectangle, so changing just the width, say, reissues all four numbers.
void GpuRSOpenGL::SetViewport(int x, int y, int width, int height) {
  const GpuRect rect{x, y, width, height};
  if (rect == viewport_) return;
  GetOpenGLDispatch().Viewport(x, y, width, height);
  viewport_ = rect;
}

// Sets the rectangle only. It has no effect on drawing until SetScissorTestEnable turns the test
// on, and the two are cached separately.
void GpuRSOpenGL::SetScissor(int x, int y, int width, int height) {
  const GpuRect rect{x, y, width, height};
  if (rect == scissor_) return;
  GetOpenGLDispatch().Scissor(x, y, width, height);
  scissor_ = rect;
}

// Buffer code has to bind through here: a direct OpenGL bind would leave the cached name stale,
// and a later call for that name would be skipped.
void GpuRSOpenGL::BindArrayBuffer(uint32_t buffer) {
  if (buffer == array_buffer_) return;
  GetOpenGLDispatch().BindBuffer(GL_ARRAY_BUFFER, buffer);
  array_buffer_ = buffer;
}

// In OpenGL this binding belongs to the current vertex array, so ForgetElementArrayBuffer must
// follow a vertex array switch before the cache can be relied on.
void GpuRSOpenGL::BindElementArrayBuffer(uint32_t buffer) {
  if (buffer == element_array_buffer_) return;
  GetOpenGLDispatch().BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
  element_array_buffer_ = buffer;
}

void GpuRSOpenGL::DeleteArrayBuffer(uint32_t buffer) {
  if (buffer == 0) return;
  // Clears the cached name before deletion, because OpenGL may give the same name to a new buffer.
  // With the old name still cached, binding the new buffer would be skipped.
  if (buffer == array_buffer_) {
    GetOpenGLDispatch().BindBuffer(GL_ARRAY_BUFFER, 0);
    array_buffer_ = 0;
  }
  GetOpenGLDispatch().DeleteBuffers(1, &buffer);
}

// Checks only the element-array binding, so a buffer that was bound as an array buffer should be
// deleted through DeleteArrayBuffer.
void GpuRSOpenGL::DeleteElementArrayBuffer(uint32_t buffer) {
  if (buffer == 0) return;
  if (buffer == element_array_buffer_) {
    GetOpenGLDispatch().BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    element_array_buffer_ = 0;
  }
  GetOpenGLDispatch().DeleteBuffers(1, &buffer);
}

}  // namespace qel
