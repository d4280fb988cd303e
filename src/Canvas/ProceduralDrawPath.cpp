// The procedural-item draw path: every pass of the current procedural item rendered into its own buffers
// of the item's render size, last pass first, then pass 0's picture shown at the item's zoom and pan (as it
// is when nothing on the item would change it, otherwise through the image pass and the views' chains);
// and the animation clock that drives the items' time.
#include "Canvas/ProceduralDrawPath.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include "Canvas/CanvasTargets.h"
#include "Canvas/CanvasToolsInterface.h"
#include "Canvas/ChannelMatrices.h"
#include "Canvas/ImageCanvas.h"
#include "Canvas/ImageCanvasImpl.h"
#include "Canvas/OpenGL/ComputeExposureGL.h"
#include "Canvas/OpenGL/HDRTransformPass.h"
#include "Canvas/OpenGL/ImagePrograms.h"
#include "Canvas/OpenGL/ShaderLibrary.h"
#include "Composition/DravContext.h"
#include "Documents/ProceduralImageItem.h"
#include "Documents/ViewSettings.h"
#include "Qel/TextureViews/MovableView.h"
#include "Qel/Threads/WindowThread.h"
#include "QelCore/Matrix4.h"
#include "QelCore/OutputDevice.h"
#include "QelCore/SystemUtilities.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Engine/OpenGL/GraphicsEngineOpenGL.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"

namespace dravolith {
namespace {

std::array<int32_t, 7> ReadLocalTime() {
  // Elements 3 to 5 are later read as hours, minutes and seconds, and element 6 as microseconds,
  // when RenderShaderPass packs the date uniform.
  std::array<int32_t, 7> date{};
  qel::GetLocalTimeFields(&date[0], &date[1], &date[2], &date[3], &date[4], &date[5], &date[6]);
  return date;
}

// The steady clock never runs backwards, so setting the system time cannot make a frame's delta
// negative. Its zero point is arbitrary: use differences alone.
double SteadyMilliseconds() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The uniform's location, -1 for an empty name or one the program does not use.
int32_t Location(const qel::IOpenGLShaderProgram& program, const std::string& name) {
  // OpenGL ignores a uniform write at location -1, so callers can set a value without first asking
  // whether the program uses it.
  return name.empty() ? -1 : program.GetUniformLocation(name);
}

// The device copy of a resource texture.
qel::ObjectRef<qel::IOpenGLBaseTexture> DeviceOf(const qel::ObjectRef<qel::BaseTexture>& texture) {
  return texture ? qel::BaseTexture::GetDeviceTexture(texture.Get()) : qel::ObjectRef<qel::IOpenGLBaseTexture>();
}

// The target stays attached and the frame buffer active afterwards, so a caller that draws next
// must attach its own target again.
void ClearTarget(qel::IOpenGLFrameBufferObject& frame_buffer, const qel::ObjectRef<qel::IOpenGLBaseTexture>& target) {
  frame_buffer.SetTextureAttachment(0, target, 0);
  frame_buffer.Activate(false);
  const GLfloat nothing[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // This clear takes its colour as an argument and leaves the context's glClearColor state alone.
  glClearBufferfv(GL_COLOR, 0, nothing);
}

}  // namespace

ProceduralDrawState::ProceduralDrawState() = default;

// The names stay 0 until the first pass run creates them. Deleting them needs the OpenGL context
// to be current on the destroying thread.
ProceduralDrawState::~ProceduralDrawState() {
  if (vertex_array) glDeleteVertexArrays(1, &vertex_array);
  if (quad_buffer) glDeleteBuffers(1, &quad_buffer);
}

// Undoes what RenderProceduralPasses did to the engine's target, viewport and projection. With a
// saved frame buffer that one is made active again with its clipping; without one, drawing went
// straight to the window, and it is enough to deactivate the passes' own buffer.
void ImageCanvasImpl::RestoreCanvasTarget(qel::GraphicsEngine& engine,
                                          const qel::ObjectRef<qel::IOpenGLFrameBufferObject>& saved,
                                          const qel::GpuRect& saved_viewport, qel::IOpenGLFrameBufferObject* own) {
  if (saved) {
    saved->Activate(false);
    saved->ApplyClippingRect();
  } else if (own && own->IsActive()) {
    own->Deactivate();
  }
  engine.ApplyModelViewMatrix();
  engine.SetOrthographicProjection(saved_viewport.width, saved_viewport.height);
  engine.SetViewport(saved_viewport.x, saved_viewport.y, saved_viewport.width, saved_viewport.height);
  // Without a saved frame buffer the clipping has to be set again by hand. One pop and one push
  // keep the stack's depth, so the caller's own pop still matches.
  if (!saved) {
    const qel::Geometry local = canvas_->GetLocalGeometry();
    engine.PopClippingRectangle();
    engine.PushClippingRectangle(qel::GpuRect{local.x, local.y, local.width, local.height});
  }
}

void ImageCanvasImpl::StartAnimationTimer() {
  // Repeated calls leave a running timer alone. On a thread without a timer handler nothing
  // starts, and a later call can try again.
  if (procedural_->animation_timer.IsActive()) return;
  if (qel::TimerHandler* handler = qel::GetCurrentTimerHandler()) {
    handler->AddPeriodicTimer(procedural_->animation_timer, ProceduralDrawState::kAnimationPeriodMs, 0,
                              procedural_->animation_functor.get(), this);
  }
}

void ImageCanvasImpl::StopAnimationTimer() { qel::RemoveTimer(procedural_->animation_timer); }

void ImageCanvasImpl::OnAnimationTick(void*) {
  ProceduralDrawState& clock = *procedural_;
  constexpr float kPeriodSeconds = ProceduralDrawState::kAnimationPeriodMs / 1000.0f;
  // The shared clock advances even when no item plays; TakeItemClock later works from differences
  // in the tick count.
  clock.clock_seconds += kPeriodSeconds;
  ++clock.tick_count;
  auto* item = dynamic_cast<ProceduralImageItem*>(canvas_->GetImageItem().get());
  const bool playing = item && item->playing_;
  if (playing) {
    ++item->animation_frames_;
    // The base moves along with the tick, so a later TakeItemClock does not add this same tick a
    // second time.
    item->animation_tick_base_ = clock.tick_count;
    item->time_ += kPeriodSeconds;
  }
  // A paused item's picture stands until something else asks for a frame; a playing modifier still moves.
  const auto* modifier = dynamic_cast<const ProceduralImageItem*>(selected_modifier_.get());
  if (playing || (modifier && modifier->playing_)) canvas_->RequestRedraw();
}

// Brings an item's clock in line with the shared tick count. A playing item gains the ticks since
// its base: with 40 frames, base 100 and the count now at 160, it moves to frame 100. A paused
// item keeps its frames as long as the epoch is unchanged.
void ImageCanvasImpl::TakeItemClock(ProceduralImageItem& item, bool restart) {
  const ProceduralDrawState& clock = *procedural_;
  if (restart) {
    item.animation_frames_ = 0;
    item.animation_tick_base_ = clock.tick_count;
    item.time_ = 0.0f;
    return;
  }
  if (item.playing_) {
    // Another epoch means the shared count went back to zero since the item last looked, so its
    // old base means nothing; the item takes the whole count since that restart.
    if (item.animation_epoch_ != clock.clock_epoch) {
      item.animation_epoch_ = clock.clock_epoch;
      item.animation_frames_ = clock.tick_count;
    } else if (clock.tick_count >= item.animation_tick_base_) {
      // The test above keeps this difference from going below zero; a base ahead of the count
      // starts the item at frame 0 instead.
      item.animation_frames_ += clock.tick_count - item.animation_tick_base_;
    } else {
      item.animation_frames_ = 0;
    }
    item.animation_tick_base_ = clock.tick_count;
    // Time is derived from the frame count in double, which drops the rounding error that adding a
    // float period on each tick builds up.
    item.time_ = static_cast<float>(ProceduralDrawState::kAnimationPeriodMs / 1000.0 *
                                    static_cast<double>(item.animation_frames_));
  } else if (item.animation_epoch_ != clock.clock_epoch) {
    item.animation_epoch_ = clock.clock_epoch;
    item.animation_frames_ = 0;
    item.animation_tick_base_ = clock.tick_count;
  }
}

// Raising the epoch is how items that are not current learn of the restart: they find the mismatch
// at their next TakeItemClock. The current item, if playing, is reset at once and given the new
// epoch, so it is not adjusted again.
void ImageCanvasImpl::RestartShaderClock() {
  ProceduralDrawState& clock = *procedural_;
  ++clock.clock_epoch;
  clock.clock_seconds = 0.0f;
  clock.tick_count = 0;
  auto* item = dynamic_cast<ProceduralImageItem*>(canvas_->GetImageItem().get());
  if (item && item->playing_) {
    item->animation_frames_ = 0;
    item->animation_tick_base_ = 0;
    item->time_ = 0.0f;
    item->animation_epoch_ = clock.clock_epoch;
  }
}

// Elements 0 and 1 of the mouse state follow the pointer. Elements 2 and 3 hold where the last
// press happened, and their sign tells a shader whether the button is still down.
void ImageCanvasImpl::TrackPassPointer(int x, int y, PassPointerPhase phase) {
  auto* current = dynamic_cast<ProceduralImageItem*>(canvas_->GetImageItem().get());
  if (!current) return;
  std::array<float, 4>& mouse = procedural_->mouse;
  if (phase == kPassPointerReleased) {
    // Taking the absolute value first makes a repeated release harmless: 120 becomes -120 and
    // stays -120.
    mouse[2] = -std::abs(mouse[2]);
    mouse[3] = -std::abs(mouse[3]);
    return;
  }
  // Buffer pixels count rows from the bottom, as gl_FragCoord does.
  const std::array<float, 2> texel = CursorToTexel(x, y);
  // A negative coordinate leaves the last pointer position standing.
  if (texel[0] < 0.0f || texel[1] < 0.0f) return;
  // In a picture 100 texels high, a cursor 30 texels below the top gives 70.
  const float bx = texel[0], by = static_cast<float>(current->GetHeight()) - texel[1];
  mouse[0] = bx;
  mouse[1] = by;
  if (phase == kPassPointerPressed) {
    mouse[2] = bx;
    mouse[3] = by;
  }
  // Passes that never read the pointer would draw the same pictures again.
  if (!current->playing_ && PassesReadPointer(*current)) canvas_->RequestRedraw();
}

// A uniform that is declared but has no effect usually has no location after linking, so this asks
// what the linked programs really read rather than what their text mentions.
bool ImageCanvasImpl::PassesReadPointer(const ProceduralImageItem& item) const {
  const auto reads = [](const ShaderPass* pass) {
    return pass && pass->program_ && pass->context_ &&
           Location(*pass->program_, pass->context_->GetSlot(DravSlotId::kMouse).text) >= 0;
  };
  for (const std::shared_ptr<ShaderPass>& pass : item.passes_) {
    if (reads(pass.get())) return true;
  }
  const auto* modifier = dynamic_cast<const ProceduralImageItem*>(selected_modifier_.get());
  // RenderOutputModifier draws just the modifier's current pass, and none when the modifier is the
  // item itself, so the same limits apply here.
  return modifier && modifier != &item && reads(modifier->GetCurrentShaderPass().get());
}

// A pass owns two textures of one size and format: it draws into render_target_ while
// output_texture_ still holds its previous picture, which lets a pass read its own last frame. The
// caller learns through made that a texture is new and must be cleared before it is read.
bool ImageCanvasImpl::EnsurePassTargets(qel::GpuDevice* device, ShaderPass& pass, int32_t width, int32_t height,
                                        bool* made) {
  const CanvasTargetSlot slots[] = {{&pass.output_texture_, target_color_format_, kCanvasRenderTargetFlags},
                                    {&pass.render_target_, target_color_format_, kCanvasRenderTargetFlags}};
  int32_t count = 0;
  const bool ready = EnsureCanvasTargets(device, width, height, slots, &count);
  *made = count > 0;
  return ready;
}

// Draws one full quad into whatever frame buffer is active; attaching the target and swapping the
// textures are the caller's work. Uniform names come from the pass's context, and names the
// program lacks are skipped through location -1. A pass without program or context returns early
// and leaves the target untouched.
void ImageCanvasImpl::RenderShaderPass(qel::GraphicsEngine& engine, ProceduralImageItem* item, ShaderPass* pass,
                                       float time, float delta, int32_t bw, int32_t bh) {
  if (!item || !pass || !pass->program_ || !pass->context_) return;
  qel::IOpenGLShaderProgram& program = *pass->program_;
  const DravContext& context = *pass->context_;
  program.Begin(false);
  // The matrix is already transposed, hence the false for the transpose argument.
  const qel::Matrix4 matrix = engine.GetTransposedModelViewProjection();
  static const std::string kViewProjection = "view_projection_matrix";
  program.SetUniformMatrix4fv(program.GetUniformLocation(kViewProjection), 1, false, matrix.Data());

  const auto slot = [&](DravSlotId id) { return Location(program, context.GetSlot(id).text); };
  program.SetUniform1f(slot(DravSlotId::kTime), time);
  program.SetUniform1f(slot(DravSlotId::kShaderTime), time);
  program.SetUniform3f(slot(DravSlotId::kDisplay), static_cast<float>(bw), static_cast<float>(bh), 0.0f);
  const std::array<int32_t, 7>& d = procedural_->date;
  // The fourth component is seconds since midnight: 13:45:30 and 250000 microseconds gives 46800 +
  // 2700 + 30 + 0.25 = 49530.25.
  program.SetUniform4f(slot(DravSlotId::kDate), static_cast<float>(d[0]), static_cast<float>(d[1]),
                       static_cast<float>(d[2]),
                       static_cast<float>(d[3] * 3600 + d[4] * 60 + d[5]) + static_cast<float>(d[6]) / 1e6f);
  // The counter rises after the whole frame, so the item's passes see the same number within a
  // frame.
  program.SetUniform1i(slot(DravSlotId::kFrame), item->frame_counter_);
  program.SetUniform1f(slot(DravSlotId::kTimeDelta), delta);
  const std::array<float, 4>& mouse = procedural_->mouse;
  program.SetUniform4f(slot(DravSlotId::kMouse), mouse[0], mouse[1], mouse[2], mouse[3]);

  const std::string& channel_time = context.GetSlot(DravSlotId::kChannelTime).text;
  const std::string& channel_resolution = context.GetSlot(DravSlotId::kChannelResolution).text;
  std::string& scratch = procedural_->uniform_name;
  // The result refers to the shared scratch string and is overwritten by the next call, so use it
  // before asking for another. Index 2 appends "[2]" to the name; an empty name stays empty and
  // ends up as location -1.
  const auto element = [&scratch](const std::string& name, int32_t i) -> const std::string& {
    scratch.clear();
    if (!name.empty()) scratch.append(name).append("[").append(std::to_string(i)).append("]");
    return scratch;
  };
  // Every slot runs on the item's clock.
  for (int32_t i = 0; i < ShaderPass::kInputSlots; ++i) {
    program.SetUniform1f(Location(program, element(channel_time, i)), time);
  }
  // Units are handed out in the order of the context's textures, and the unit number is also the
  // index into the pass's input slots. Textures beyond kInputSlots get no unit.
  int32_t unit = 0;
  for (const auto& [sampler, definition] : context.GetTextures()) {
    if (unit >= ShaderPass::kInputSlots) break;
    const size_t i = static_cast<size_t>(unit);
    qel::ObjectRef<qel::IOpenGLBaseTexture> bound;
    // The first source that exists wins: another pass's picture, then the slot's own texture, then
    // one named after the sampler, then the keyboard. A slot wired to a pass that has no picture
    // yet falls through to the others.
    if (const std::shared_ptr<ShaderPass>& input = pass->input_passes_[i]; input && input->output_texture_) {
      bound = input->output_texture_;
    } else if (pass->inputs_[i].texture_) {
      bound = DeviceOf(pass->inputs_[i].texture_);
    } else if (auto named = pass->named_textures_.find(sampler); named != pass->named_textures_.end()) {
      bound = DeviceOf(named->second);
    } else if (pass->keymap_inputs_[i] && keyboard_texture_) {
      bound = keyboard_texture_;
    }
    if (bound) {
      bound->BindToTextureUnit(GL_TEXTURE0 + unit);
    } else {
      // Clearing the unit keeps the shader from sampling a texture left there by an earlier draw.
      // This call takes the plain unit number, not GL_TEXTURE0 plus it.
      glBindTextureUnit(static_cast<GLuint>(unit), 0);
    }
    program.SetUniform1i(Location(program, sampler), unit);
    if (bound) {
      program.SetUniform3f(Location(program, element(channel_resolution, unit)),
                           static_cast<float>(bound->GetWidth()), static_cast<float>(bound->GetHeight()), 0.0f);
    }
    ++unit;
  }

  const int32_t vertex = program.GetAttributeLocation("vertex");
  glBindVertexArray(procedural_->vertex_array);
  glBindBuffer(GL_ARRAY_BUFFER, procedural_->quad_buffer);
  if (vertex >= 0) {
    glEnableVertexAttribArray(static_cast<GLuint>(vertex));
    // Four floats make 16 bytes a corner. The null pointer is an offset into the buffer bound to
    // GL_ARRAY_BUFFER, so that binding has to come first.
    glVertexAttribPointer(static_cast<GLuint>(vertex), 4, GL_FLOAT, GL_FALSE, 16, nullptr);
  }
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  // The vertex array is shared by programs that may place the attribute at different indices, so
  // none is left enabled for the next one.
  if (vertex >= 0) glDisableVertexAttribArray(static_cast<GLuint>(vertex));
  program.End(false);
}

// Runs a whole frame of passes and returns false as soon as one cannot be drawn. By then the
// target, viewport and projection have changed, so the caller must restore them on failure too.
bool ImageCanvasImpl::RenderProceduralPasses(qel::GraphicsEngine& engine, ProceduralImageItem& item, int32_t bw,
                                             int32_t bh) {
  ProceduralDrawState& state = *procedural_;
  qel::GpuDevice* device = engine.GetGpuDevice();
  if (!device) return false;
  if (!state.frame_buffer) state.frame_buffer = device->CreateFrameBufferObject();
  if (!state.frame_buffer) return false;
  if (!state.quad_buffer) {
    glCreateBuffers(1, &state.quad_buffer);
    // 64 bytes hold four corners of four floats. The buffer is created once and its contents
    // replaced on each run, as the size may change.
    glNamedBufferData(state.quad_buffer, 64, nullptr, GL_DYNAMIC_DRAW);
    glCreateVertexArrays(1, &state.vertex_array);
  }
  qel::IOpenGLFrameBufferObject& frame_buffer = *state.frame_buffer;
  frame_buffer.SetSizeAndFormat(bw, bh, target_color_format_);
  frame_buffer.SetViewport(0, 0, bw, bh);
  frame_buffer.ResetClippingRect();
  engine.SetWindowViewport(0, 0, bw, bh);
  engine.ResetModelViewStack();
  engine.ApplyModelViewMatrix();
  engine.SetOrthographicProjection(bw, bh);

  const float w = static_cast<float>(bw), h = static_cast<float>(bh);
  // The corners go round the rectangle, (0, 0), (0, h), (w, h), (w, 0), which is the order a
  // triangle fan needs.
  const float quad[16] = {0, 0, 0, 1, 0, h, 0, 1, w, h, 0, 1, w, 0, 0, 1};
  glNamedBufferSubData(state.quad_buffer, 0, sizeof quad, quad);

  // Date and time are read once per run, so the passes of a frame agree. A source set in the state
  // replaces the system's clock.
  state.date = state.date_source ? state.date_source() : ReadLocalTime();
  const double now = state.milliseconds_source ? state.milliseconds_source() : SteadyMilliseconds();
  float delta = ProceduralDrawState::kAnimationPeriodMs / 1000.0f;
  // A last time of 0 marks an item not drawn before, which gets the timer's nominal period.
  // Otherwise 5000 ms followed by 5040 ms gives 0.04 seconds.
  if (item.last_frame_time_ != 0.0) delta = static_cast<float>((now - item.last_frame_time_) / 1000.0);
  item.last_frame_time_ = now;

  // Going from the last pass to pass 0 decides what an input shows: a pass with a higher index has
  // already drawn this frame, while a lower one, or the pass itself, still offers its previous
  // picture.
  for (int32_t index = item.GetShaderPassCount() - 1; index >= 0; --index) {
    const std::shared_ptr<ShaderPass> pass = item.GetShaderPass(index);
    if (!pass->linked_) return false;
    bool made = false;
    if (!EnsurePassTargets(device, *pass, bw, bh, &made)) return false;
    // New textures have undefined contents, and at frame 0 reused ones may hold an old picture;
    // either would leak into passes that read their own last frame.
    if (made || item.frame_counter_ == 0) {
      ClearTarget(frame_buffer, pass->output_texture_);
      ClearTarget(frame_buffer, pass->render_target_);
    }
    if (frame_buffer.SetTextureAttachment(0, pass->render_target_, 0) != 1) return false;
    frame_buffer.Activate(false);
    RenderShaderPass(engine, &item, pass.get(), item.time_, delta, bw, bh);
    // From here on output_texture_ is this frame's picture, and the older one becomes the target
    // of the next run.
    std::swap(pass->output_texture_, pass->render_target_);
  }
  // This must follow the loop, as the modifier reads pass 0's finished picture, and it relies on
  // the viewport, projection and quad set up above.
  RenderOutputModifier(engine, item, delta, bw, bh);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return true;
}

// Tells whether the last pictures can be shown again without a run: the item has finished a frame,
// and its passes are linked and hold pictures of the present size.
bool ImageCanvasImpl::PassPicturesReady(const ProceduralImageItem& item, int32_t bw, int32_t bh) const {
  if (item.frame_counter_ == 0 || item.GetShaderPassCount() == 0) return false;
  for (int32_t index = 0; index < item.GetShaderPassCount(); ++index) {
    const std::shared_ptr<ShaderPass> pass = item.GetShaderPass(index);
    if (!pass->linked_ || !IsCanvasTargetSized(pass->output_texture_, bw, bh)) return false;
  }
  return true;
}

// Decides whether the image pass and the views' chain can be skipped because they would leave the
// picture unchanged. When a neutral grade is the one step left, it still returns true but sets
// graded, so the caller draws with the grading program.
bool ImageCanvasImpl::ShowsPassPictureAsIs(const ProceduralImageItem& item, bool* graded) const {
  *graded = false;
  // Whole zoom factors from 1 up make each texel a square block of pixels, so nearest sampling
  // gives exact copies. Writing the test as a negated >= also turns away a NaN zoom.
  if (!procedural_->show_as_is || !opengl_ || item.split_view_ || item.test_pattern_enabled_ || show_background_ ||
      !(item.GetZoom() >= 1.0f) || std::floor(item.GetZoom()) != item.GetZoom() || ViewsReadWhole(item) || item.view_settings_.empty()) {
    return false;
  }
  // The image pass's channel rows for the picture's format.
  PixelConstants channels{}, identity{};
  SetChannelMatrix(static_cast<int32_t>(target_color_format_), channels);
  FillIdentityChannels(&identity);
  // Just the members ahead of rect_position are compared, byte by byte. A -0 against a 0 counts as
  // different, which merely sends the picture through the full path.
  if (std::memcmp(&channels, &identity, offsetof(PixelConstants, rect_position)) != 0) return false;
  PixelConstants encoding{};
  UpdateOutputSRGB(item.GetTextureFormat(), encoding);
  if (encoding.output_srgb != 0) return false;
  int32_t set = item.view_settings_index_[0];
  // Entry 0 exists, since an empty list was turned away above.
  if (set < 0 || set >= static_cast<int32_t>(item.view_settings_.size())) set = 0;
  const ViewSettings& settings = item.view_settings_[static_cast<size_t>(set)];
  const uint32_t grading = settings.transform_.input_texture_color_space == 1 ? 0u : HDRTransformPass::kGradingRGB;
  const uint32_t steps = ChooseValueSteps(settings.transform_, grading);
  if (settings.tonemap_operator_ != kToneMapSDR || settings.transform_.zoom != 0) return false;
  // Even a neutral grade changes what lies outside AP0's positive range (a negative channel): the picture
  // then goes through the grade's round trip on its way.
  *graded = steps == HDRTransformPass::kVariantGradeNeutral;
  return steps == 0 || *graded;
}

// Keeps one program, built for the current srgb_to_ap0_ matrix, and rebuilds it when a matrix
// value changes. The pointer is borrowed from the state and is null when there is no usable
// program.
qel::IOpenGLShaderProgram* ImageCanvasImpl::NeutralGradeProgram() {
  ProceduralDrawState& state = *procedural_;
  std::array<float, 9> rows;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) rows[static_cast<size_t>(row * 3 + column)] = srgb_to_ap0_[row][column];
  }
  if (state.neutral_grade_program && state.neutral_grade_matrix == rows) {
    // A program that failed to link is kept as well, so a bad build is not repeated and logged on
    // each frame.
    return state.neutral_grade_program->IsLinked() ? state.neutral_grade_program.Get() : nullptr;
  }
  state.neutral_grade_program.Release();
  qel::GraphicsDisplay* display = qel::GetThreadGraphicsDisplay();
  qel::GpuDevice* device = display && display->IsOpenGL() ? display->GetGpuDevice() : nullptr;
  if (!device) return nullptr;
  qel::ObjectRef<qel::IOpenGLShaderProgram> program = device->CreateShaderProgram("canvas neutral grade");
  std::string log;
  if (!program || !program->LoadShader(qel::kShaderKindVertex, kImageVertexSource, "", &log) ||
      !program->LoadShader(qel::kShaderKindPixel, AssembleFragmentSource({kShaderCommonLibrary, kNeutralGradeShowMain}),
                           ToAP0Definition(rows), &log) ||
      !program->Link()) {
    // An empty shader log means the stages compiled and the link failed, so the link log is
    // printed instead.
    qel::LogPrintf(1, "[ImageCanvasImpl::NeutralGradeProgram] The program does not build: %s",
                   program ? (log.empty() ? program->GetLinkLog() : log).c_str() : "no program");
  }
  if (program) program->End(true);
  state.neutral_grade_program = program;
  state.neutral_grade_matrix = rows;
  return program && program->IsLinked() ? program.Get() : nullptr;
}

void ImageCanvasImpl::ShowPassPicture(qel::GraphicsEngine& engine, ProceduralImageItem& item,
                                      const qel::ObjectRef<qel::IOpenGLBaseTexture>& picture,
                                      const ImagePlacement& placement, const qel::Color& background,
                                      bool graded) {
  ProceduralDrawState& state = *procedural_;
  const int32_t bw = picture->GetWidth(), bh = picture->GetHeight();
  qel::GraphicsDisplay* display = qel::GetThreadGraphicsDisplay();
  qel::GraphicsEngine* services = display ? display->GetGraphicsEngine() : nullptr;
  // The mesh depends on the picture's size alone, so zooming and panning reuse it. A missing
  // device copy is tried again on the next draw.
  if (!state.picture_quad_device || state.picture_quad_width != bw || state.picture_quad_height != bh) {
    // The whole picture, its top row (the last the passes wrote) first.
    state.picture_quad = CreateQuadMesh(bw, bh, 0, 0, 0.0f, 1.0f, 1.0f, 1.0f, true, 1);
    state.picture_quad_device = services && state.picture_quad
                                    ? GetMeshDeviceCopy(services, state.picture_quad.Get(),
                                                        geometry_.GetProgram(kProgram2D).Get())
                                    : qel::ObjectRef<qel::CachedMeshBuffer>();
    state.picture_quad_width = bw;
    state.picture_quad_height = bh;
  }
  // The views no longer hold this frame's picture.
  draw_state_.results_valid = false;
  // The views' chain is bypassed here, so exposure is measured directly on the picture, and only
  // while the tools are visible.
  if (tools_ && tools_->GetView() && tools_->GetView()->IsVisible()) {
    MakeMeasurementPasses();
    if (exposure_pass_gl_) {
      exposure_pass_gl_->Compute(picture, bw, bh);
      ++exposure_dispatches_;
    }
  }

  // Where the display pass would put the views: the same corners, scaled by the zoom.
  qel::Matrix4 place;
  // Scales about the origin, then moves to the placement's corner: at zoom 2 with x0 at 30, texel
  // 10 lands at 50.
  place(0, 0) = item.GetZoom();
  place(1, 1) = item.GetZoom();
  place(0, 3) = static_cast<float>(placement.x0);
  place(1, 3) = static_cast<float>(placement.y0);
  qel::Matrix4 matrix = engine.GetModelViewProjectionMatrix().Multiply(place);
  qel::TransposeMatrix4(matrix.Data());
  VertexConstants vertex{};
  std::memcpy(vertex.view_projection_matrix, matrix.Data(), sizeof(vertex.view_projection_matrix));
  // The channels as they are, clamped to [0, 1] and alpha 1 as the tone map leaves them (a layer of the
  // window may hold what is outside).
  PixelConstants pixel{};
  FillIdentityChannels(&pixel);
  // Alpha times 0 plus an offset of 1 gives 1 whatever the picture's alpha is.
  pixel.chan_a[3] = 0.0f;
  pixel.chan_offset[3] = 1.0f;
  FillRectConstants(pixel);
  pixel.rect_position[2] = 1.0f;

  const qel::GpuRect covered = ComputeDisplayPassCover(item, placement);
  // The background is filled with the picture's area passed along; if the draw below fails, that
  // area is painted separately.
  FillBackground(engine, background, covered);
  qel::IOpenGLShaderProgram* program = graded ? NeutralGradeProgram() : geometry_.GetProgram(kProgram2D).Get();
  const qel::CachedMeshBuffer* quad = state.picture_quad_device.Get();
  bool drawn = false;
  if (program && quad && quad->GetCachedIndexBuffer()) {
    // Without blending the picture replaces what is in the target, even where a layer already has
    // contents.
    qel::AlphaBlendScope no_blend(engine, false, qel::BLEND_ONE, qel::BLEND_ZERO);
    auto& gl_engine = static_cast<qel::GraphicsEngineOpenGL&>(engine);
    // The filter the image pass gives the picture when it reads it.
    picture->SetFiltering(qel::FILTER_NEAREST, qel::FILTER_NEAREST);
    const int32_t location = program->GetUniformLocation("s_texture");
    // Setting the sampler by program ID works without the program being bound.
    if (location >= 0) glProgramUniform1i(program->GetOpenGLID(), location, 0);
    gl_engine.SetTexture(GL_TEXTURE0, picture);
    ++draw_state_.counts.display_passes;
    drawn = DrawImageMesh(gl_engine, program, quad, vertex, pixel, 0, quad->GetCachedIndexBuffer()->GetIndexCount());
  }
  // Covers a missing program, mesh or index buffer and a failed draw, so the picture's area does
  // not keep stale pixels.
  if (!drawn && covered.width > 0 && covered.height > 0) {
    engine.DrawColorQuad(covered.x, covered.y, covered.width, covered.height, background);
  }
}

// Draws one frame of the current procedural item: checks that it can be drawn, runs the passes if
// they are due, restores the canvas target, then shows the result directly or through the full
// chain and adds the overlays. The early exits fill the background, so the canvas never keeps an
// old frame.
void ImageCanvasImpl::DrawProceduralItem(qel::GraphicsEngine& engine, const qel::Color& background) {
  // Held for the frame: a handler run meanwhile may change the current item.
  const std::shared_ptr<ImageItem> current = canvas_->GetImageItem();
  auto* procedural = dynamic_cast<ProceduralImageItem*>(current.get());
  if (!procedural) {
    FillBackground(engine, background);
    canvas_->UpdateZoom();
    return;
  }
  ProceduralImageItem& item = *procedural;
  const int32_t aw = GetDrawableWidth(), ah = GetDrawableHeight();
  // The canvas size is stored before the zoom is updated and the item's size read, as an item
  // without a fixed size follows it.
  item.canvas_width_ = aw;
  item.canvas_height_ = ah;
  canvas_->UpdateZoom();
  if (item.GetStatus() != kStatusLoaded || item.passes_pending_ || !item.IsCurrentPassLinked() || !opengl_ ||
      engine.GetGraphicsAPI() != qel::kGraphicsApiOpenGL) {
    FillBackground(engine, background);
    DrawStatusText(engine, item.GetStatus());
    return;
  }
  const int32_t bw = item.GetWidth(), bh = item.GetHeight();
  if (bw <= 0 || bh <= 0) {
    FillBackground(engine, background);
    return;
  }
  // A declared size is checked before anything is made: a side of one texel or beyond the device's limit.
  const auto* opengl = dynamic_cast<qel::GpuDeviceOpenGL*>(engine.GetGpuDevice());
  // A limit of 0 means the device did not tell, and the upper check is then skipped.
  const int32_t limit = opengl && opengl->GetGpuInfo() ? opengl->GetGpuInfo()->max_texture_size : 0;
  if (bw < 2 || bh < 2 || (limit > 0 && (bw > limit || bh > limit))) {
    qel::LogPrintf(1, "[ImageCanvasImpl::DrawProceduralItem] No pass buffers of %d x %d texels.", bw, bh);
    // The changed status stops later frames at the status check above, so the message is not
    // logged again on each draw.
    item.SetStatus(kStatusTooLarge);
    FillBackground(engine, background);
    DrawStatusText(engine, item.GetStatus());
    return;
  }

  // The quads over the picture follow its size, which follows the canvas unless the item fixes it; made
  // before the frame's first pass binds anything.
  if (geometry_.GetCanvasQuadWidth() != bw || geometry_.GetCanvasQuadHeight() != bh ||
      !geometry_.GetCurrentMeshDevice()) {
    UpdateGeometry();
  }
  qel::GpuDevice* gpu = engine.GetGpuDevice();
  // Target and viewport are saved before the passes replace them; RestoreCanvasTarget needs both.
  const qel::ObjectRef<qel::IOpenGLFrameBufferObject> saved_frame_buffer =
      gpu ? gpu->GetCurrentFrameBufferObject() : qel::ObjectRef<qel::IOpenGLFrameBufferObject>();
  const qel::GpuRect saved_viewport = engine.GetViewportRect();
  // Damage alone (a view over the canvas drew) changes nothing the passes read: their last pictures stand.
  bool rendered = !procedural_->passes_due && PassPicturesReady(item, bw, bh);
  const bool run = !rendered;
  if (run) {
    {
      // Passes store raw values, alpha included, and blending would mix them with the old
      // contents. The scope ends before the canvas target is restored.
      qel::AlphaBlendScope no_blend(engine, false, qel::BLEND_ONE, qel::BLEND_ZERO);
      rendered = RenderProceduralPasses(engine, item, bw, bh);
    }
    RestoreCanvasTarget(engine, saved_frame_buffer, saved_viewport, procedural_->frame_buffer.Get());
    // A failed run stays due, so the next draw tries again.
    procedural_->passes_due = !rendered;
  }
  const std::shared_ptr<ShaderPass> shown = item.GetShaderPass(0);
  if (!rendered || !shown || !shown->output_texture_) {
    // Dropping the modifier's picture keeps a later draw from showing it for a frame that did not
    // come about.
    modifier_picture_.Release();
    FillBackground(engine, background);
    return;
  }

  // Pass 0's picture goes the way a 2D texture's does: image pass, each view's exposure, transform, tone
  // map and histogram, the display pass at the item's zoom and pan, then the overlays and readouts.
  const std::array<int32_t, 2> corner = canvas_->ComputePictureCorner();
  const ImagePlacement placement{corner[0], corner[1]};
  // The modifier's picture is kept for draws that do not run the passes.
  procedural_picture_ = modifier_picture_ ? modifier_picture_ : shown->output_texture_;
  bool graded = false;
  // A direct show is tried first because it saves the image pass and the views' chain; both ways
  // take the same picture and placement.
  if (ShowsPassPictureAsIs(item, &graded)) {
    ShowPassPicture(engine, item, procedural_picture_, placement, background, graded);
  } else {
    DrawPicture(engine, current, PictureSource{nullptr, kProgram2D, static_cast<int32_t>(target_color_format_)},
                procedural_picture_, placement, bw, bh, background);
  }
  DrawOverlaysAndReadouts(engine, item, placement);
  // This reference lasts for one draw; modifier_picture_ and the pass keep their own.
  procedural_picture_.Release();
  // Redraws of standing pictures and failed runs do not count, so the frame uniform advances with
  // real runs, and the clearing at frame 0 repeats until a first run succeeds.
  if (run) ++item.frame_counter_;
  ++procedural_frames_;
}

}  // namespace dravolith
