/*
 * Turns draws and state changes into text and remembered values, so that tests can compare what
 * the front end did without a GPU. RecordingEngine owns one DrawLog, hands it by reference to its
 * three renderers and registers them with the base class; a draw then runs through the front end
 * into a renderer, which appends a line, and the test drains the log with Take. FakeDevice keeps a
 * separate record: the engine reaches its RecordingRenderStates through the device, and their
 * calls gather in a list of their own. The device is passed to engines as a plain pointer and has
 * to outlive them.
 */
#pragma once
// Headless stand-ins for the engine's surroundings: render states and a device that record what reaches
// them, renderers that record each draw as text, and an engine that lends them to the front end.
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Engine/EngineRenderers.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel::test {

// Each draw of every renderer becomes one line, "renderer.Operation arguments"; integers as they are,
// floats with two decimals, colours as their red component, flags as 0 or 1, a texture as "tex" with its
// reference count at the call (or "null").
class DrawLog {
 public:
  void Add(const std::string& call) { calls_.push_back(call); }
  // Hands over the lines and leaves an empty list, so each Take answers just the calls since the
  // one before. A test can drop the lines of its set-up by calling Take and ignoring the result.
  std::vector<std::string> Take() { return std::exchange(calls_, {}); }

  // Always two decimals, so 1.5 reads "1.50" and 2 reads "2.00"; expected lines must be written
  // that way. Values that differ only past the second decimal can give the same text. Text longer
  // than the array is cut off by snprintf, never written past its end.
  static std::string F(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", value);
    return text;
  }
  // Green, blue and alpha do not reach the log, so colours that a test wants to tell apart need
  // different reds.
  static std::string C(const Color& colour) { return "c" + F(colour.red); }
  // Takes the handle by reference so that logging adds no count of its own. The renderers receive
  // their handle by value, and that copy is counted: with one reference held by the caller and one
  // by the renderer's parameter the text is "tex2". A higher number shows an extra reference alive
  // during the call.
  static std::string T(const DeviceTextureRef& texture) {
    return texture ? "tex" + std::to_string(texture->GetReferenceCount()) : "null";
  }
  // Writes the first corner alone; a change to the other corner or to the mode does not show in
  // the text.
  static std::string Tc(const TexCoordTransform& t) { return "uv " + F(t.u0) + " " + F(t.v0); }
  static std::string B(bool value) { return value ? "1" : "0"; }
  // The space goes in front of every value but the first, so {1, 2, 3} gives "1 2 3" with no blank
  // at either end, and an empty list gives an empty string. Floats and Colours build their text
  // the same way.
  static std::string Ints(std::initializer_list<int32_t> values) {
    std::string text;
    for (int32_t value : values) text += (text.empty() ? "" : " ") + std::to_string(value);
    return text;
  }
  static std::string Floats(std::initializer_list<float> values) {
    std::string text;
    for (float value : values) text += (text.empty() ? "" : " ") + F(value);
    return text;
  }
  static std::string Colours(std::initializer_list<Color> values) {
    std::string text;
    for (const Color& value : values) text += (text.empty() ? "" : " ") + C(value);
    return text;
  }

 private:
  std::vector<std::string> calls_;
};

// Remembers blend, colour mask, scissor and viewport state so that code which reads a state,
// changes it and puts it back gets real answers. The setters with empty bodies neither store nor
// log, so a test cannot see those calls here.
class RecordingRenderStates : public GpuRS {
 public:
  void SetAlphaBlend(bool enable, int source, int destination, int render_target, bool force) override {
    // Only the three values that GetTavalBlendFactor answers are stored; the render target and the
    // force flag appear in the logged text alone.
    blend_ = {enable ? 1 : 0, source, destination};
    Note("SetAlphaBlend " + Ints({enable, source, destination, render_target, force}));
  }
  // Changes the enable flag and keeps both factors, as a later read or restore needs them. It adds
  // no line to the calls, so its effect shows only through blend() or GetTavalBlendFactor.
  void SetBlendEnable(bool enable, int) override { blend_[0] = enable ? 1 : 0; }
  void SetSeparateAlphaBlend(bool, int, int, int, int, int) override {}
  void SetBlendOp(int, int) override {}
  void SetSeparateBlendOp(int, int, int) override {}
  void GetTavalBlendFactor(int* enable, int* source, int* destination) override {
    *enable = blend_[0];
    *source = blend_[1];
    *destination = blend_[2];
  }
  void SetCulling(bool, int, int) override {}
  void SetColorMask(int red, int green, int blue, int alpha) override {
    mask_ = {red, green, blue, alpha};
    Note("SetColorMask " + Ints({red, green, blue, alpha}));
  }
  void GetColorMask(int* red, int* green, int* blue, int* alpha) override {
    *red = mask_[0];
    *green = mask_[1];
    *blue = mask_[2];
    *alpha = mask_[3];
  }
  // Stores the integer as given instead of reducing it to 0 or 1, so scissor_test() answers the
  // exact value passed in.
  void SetScissorTestEnable(int enable) override {
    scissor_test_ = enable;
    Note("SetScissorTestEnable " + Ints({enable}));
  }
  void SetDepthTestEnable(bool) override {}
  void SetViewport(int x, int y, int width, int height) override {
    viewport_ = {x, y, width, height};
    Note("SetViewport " + Ints({x, y, width, height}));
  }
  void SetScissor(int x, int y, int width, int height) override {
    scissor_ = {x, y, width, height};
    Note("SetScissor " + Ints({x, y, width, height}));
  }
  GpuRect GetViewport() override { return viewport_; }
  GpuRect GetScissor() override { return scissor_; }

  // These accessors read the remembered state without adding a call, so checking them does not
  // disturb what Take answers.
  int scissor_test() const { return scissor_test_; }
  std::vector<int> blend() const { return blend_; }
  std::vector<int> mask() const { return mask_; }
  // The calls since the last Take.
  std::vector<std::string> Take() { return std::exchange(calls_, {}); }

 private:
  static std::string Ints(std::initializer_list<int32_t> values) { return DrawLog::Ints(values); }
  void Note(std::string call) { calls_.push_back(std::move(call)); }

  // Until something sets the blend state, GetTavalBlendFactor answers disabled with factors 1 and
  // 0, in the order enable, source, destination.
  std::vector<int> blend_{0, 1, 0};
  std::vector<int> mask_{1, 1, 1, 1};
  int scissor_test_ = 0;
  GpuRect viewport_;
  GpuRect scissor_;
  std::vector<std::string> calls_;
};

// Keeps the frame buffer it is given as the current one.
class FakeDevice : public GpuDevice {
 public:
  // Points the base class at the member below, so the states an engine reaches through the device
  // are the ones states() gives the test. The body runs after states_ has been constructed, and
  // the pointer is good for as long as this device exists.
  FakeDevice() { render_states_ = &states_; }
  // Returns a handle of its own, so the caller's frame buffer stays alive even if another one is
  // set meanwhile.
  ObjectRef<IOpenGLFrameBufferObject> GetCurrentFrameBufferObject() override { return frame_buffer_; }
  void SetCurrentFrameBufferObject(ObjectRef<IOpenGLFrameBufferObject> frame_buffer) override {
    // Moving the handle in passes the caller's reference on without a further count and releases
    // the frame buffer held before.
    frame_buffer_ = std::move(frame_buffer);
  }
  // Accepts the call and records nothing; a test cannot tell from this device whether a clear took
  // place.
  void Clear(const Color&, float, int, bool, bool, bool) override {}
  RecordingRenderStates& states() { return states_; }

 private:
  RecordingRenderStates states_;
  ObjectRef<IOpenGLFrameBufferObject> frame_buffer_;
};

// Its lines begin with "colour.", the textured renderer's with "textured." and the OpenGL one's
// with "gl.". As all three write to one log, the prefix tells which renderer a draw reached, and
// the order of the lines is the order of the calls.
class RecordingColorRenderer : public QuadColorRenderer {
 public:
  explicit RecordingColorRenderer(DrawLog& log) : log_(log) {}
  void DrawQuad(int32_t x, int32_t y, int32_t w, int32_t h, const Color& c0, const Color& c1, const Color& c2,
                const Color& c3, bool p) override {
    log_.Add("colour.DrawQuad " + L::Ints({x, y, w, h}) + " " + L::Colours({c0, c1, c2, c3}) + " " + L::B(p));
  }
  void DrawTriangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const Color& c0,
                    const Color& c1, const Color& c2, bool p) override {
    log_.Add("colour.DrawTriangle " + L::Ints({x0, y0, x1, y1, x2, y2}) + " " + L::Colours({c0, c1, c2}) + " " +
             L::B(p));
  }
  void DrawLine(float x0, float y0, float x1, float y1, const Color& c0, const Color& c1, bool p) override {
    log_.Add("colour.DrawLine " + L::Floats({x0, y0, x1, y1}) + " " + L::Colours({c0, c1}) + " " + L::B(p));
  }
  void DrawQuadOutline(float x, float y, float w, float h, const Color& c0, const Color& c1, const Color& c2,
                       const Color& c3, bool p) override {
    log_.Add("colour.DrawQuadOutline " + L::Floats({x, y, w, h}) + " " + L::Colours({c0, c1, c2, c3}) + " " +
             L::B(p));
  }

 private:
  using L = DrawLog;
  // Refers to the log of the engine that owns this renderer, so the log must be constructed first
  // and destroyed last.
  DrawLog& log_;
};

class RecordingTexRenderer : public QuadTexRenderer {
 public:
  explicit RecordingTexRenderer(DrawLog& log) : log_(log) {}
  void DrawTexturedQuad(int32_t x, int32_t y, int32_t w, int32_t h, DeviceTextureRef texture,
                        TexCoordTransform transform, const Color& colour, bool p) override {
    log_.Add("textured.DrawTexturedQuad " + L::Ints({x, y, w, h}) + " " + L::T(texture) + " " +
             L::Tc(transform) + " " + L::C(colour) + " " + L::B(p));
  }
  // The vertex pointer is left out of the text, since an address would differ from run to run;
  // only the count, the texture and the flag can be compared.
  void DrawTexturedTriangles(const uint8_t*, int32_t count, DeviceTextureRef texture, bool p) override {
    log_.Add("textured.DrawTexturedTriangles " + std::to_string(count) + " " + L::T(texture) + " " +
             L::B(p));
  }
  void DrawColorModTexAlphaQuad(int32_t x, int32_t y, int32_t w, int32_t h, DeviceTextureRef texture,
                                TexCoordTransform transform, const Color& colour, bool p) override {
    log_.Add("textured.DrawColorModTexAlphaQuad " + L::Ints({x, y, w, h}) + " " + L::T(texture) + " " +
             L::Tc(transform) + " " + L::C(colour) + " " + L::B(p));
  }

 private:
  using L = DrawLog;
  DrawLog& log_;
};

// Several operations here have no premultiplied flag, and their lines end without the 0 or 1 found
// in the others: the alpha-modulated quad, the heat map, the layer blend, and the outline and
// triangle with vertex colours.
class RecordingOpenGLRenderers : public OpenGLRenderers {
 public:
  explicit RecordingOpenGLRenderers(DrawLog& log) : log_(log) {}
  void RenderColorQuad(int32_t x, int32_t y, int32_t w, int32_t h, const Color& c0, const Color& c1,
                       const Color& c2, const Color& c3, bool p) override {
    log_.Add("gl.RenderColorQuad " + L::Ints({x, y, w, h}) + " " + L::Colours({c0, c1, c2, c3}) + " " + L::B(p));
  }
  void RenderTexturedQuad(int32_t x, int32_t y, int32_t w, int32_t h, DeviceTextureRef texture,
                          TexCoordTransform transform, const Color& colour, bool p) override {
    log_.Add("gl.RenderTexturedQuad " + L::Ints({x, y, w, h}) + " " + L::T(texture) + " " +
             L::Tc(transform) + " " + L::C(colour) + " " + L::B(p));
  }
  void RenderTexturedTriangles(const uint8_t*, int32_t count, DeviceTextureRef texture, bool p) override {
    log_.Add("gl.RenderTexturedTriangles " + std::to_string(count) + " " + L::T(texture) + " " + L::B(p));
  }
  void RenderColorModTexAlphaQuad(int32_t x, int32_t y, int32_t w, int32_t h, DeviceTextureRef texture,
                                  TexCoordTransform transform, const Color& colour) override {
    log_.Add("gl.RenderColorModTexAlphaQuad " + L::Ints({x, y, w, h}) + " " + L::T(texture) + " " +
             L::Tc(transform) + " " + L::C(colour));
  }
  void RenderHeatmapQuad(int32_t x, int32_t y, int32_t w, int32_t h, DeviceTextureRef texture) override {
    log_.Add("gl.RenderHeatmapQuad " + L::Ints({x, y, w, h}) + " " + L::T(texture));
  }
  void RenderLayerBlendQuad(int32_t x, int32_t y, int32_t w, int32_t h, DeviceTextureRef texture,
                            TexCoordTransform transform, const Color& background, const Color& foreground,
                            LayerBlendMode mode) override {
    // Background comes before foreground, then the mode as its number.
    log_.Add("gl.RenderLayerBlendQuad " + L::Ints({x, y, w, h}) + " " + L::T(texture) + " " +
             L::Tc(transform) + " " + L::Colours({background, foreground}) + " " + std::to_string(mode));
  }
  void DrawLine(float x0, float y0, float x1, float y1, const Color& c0, const Color& c1, bool p) override {
    log_.Add("gl.DrawLine " + L::Floats({x0, y0, x1, y1}) + " " + L::Colours({c0, c1}) + " " + L::B(p));
  }
  void DrawLineList(const uint8_t*, int32_t count, bool p) override {
    log_.Add("gl.DrawLineList " + std::to_string(count) + " " + L::B(p));
  }
  void DrawQuadOutline(float x, float y, float w, float h, const Color& c0, const Color& c1, const Color& c2,
                       const Color& c3, bool p) override {
    log_.Add("gl.DrawQuadOutline " + L::Floats({x, y, w, h}) + " " + L::Colours({c0, c1, c2, c3}) + " " + L::B(p));
  }
  void DrawVertexColorQuadOutline(float x, float y, float w, float h, const Color& c0, const Color& c1,
                                  const Color& c2, const Color& c3) override {
    log_.Add("gl.DrawVertexColorQuadOutline " + L::Floats({x, y, w, h}) + " " + L::Colours({c0, c1, c2, c3}));
  }
  void DrawVertexColorTriangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               const Color& c0, const Color& c1, const Color& c2) override {
    log_.Add("gl.DrawVertexColorTriangle " + L::Ints({x0, y0, x1, y1, x2, y2}) + " " + L::Colours({c0, c1, c2}));
  }

 private:
  using L = DrawLog;
  DrawLog& log_;
};

// An engine whose front end reaches the recording renderers, whatever its interface, and which records
// the textures it binds.
class RecordingEngine : public GraphicsEngine {
 public:
  RecordingEngine(GpuDevice* device, int api)
      : GraphicsEngine(nullptr, device, api), colour_(log_), textured_(log_), opengl_(log_) {
    // Runs in the body because the base class is constructed before the renderers exist. The
    // OpenGL renderers are registered on every interface, as are the other two, so a draw sent the
    // wrong way appears in the log instead of vanishing. The two null entries are renderers these
    // fakes do not provide.
    SetRenderers({&colour_, &textured_, nullptr, nullptr, &opengl_});
  }
  void SetTexture(uint32_t unit, DeviceTextureRef texture) override {
    // Keeps the bare address without a reference, so that recording a bind does not change the
    // counts that tests check.
    bound_texture_ = texture.Get();
    log_.Add("engine.SetTexture " + std::to_string(unit) + " " + DrawLog::T(texture));
  }
  DrawLog& log() { return log_; }
  // Compared, never dereferenced.
  const IOpenGLBaseTexture* bound_texture() const { return bound_texture_; }

 private:
  const IOpenGLBaseTexture* bound_texture_ = nullptr;
  // Declared ahead of the three renderers, which keep references to it: members are constructed in
  // this order and destroyed in reverse, so the log exists for as long as they do.
  DrawLog log_;
  RecordingColorRenderer colour_;
  RecordingTexRenderer textured_;
  RecordingOpenGLRenderers opengl_;
};

}  // namespace qel::test
