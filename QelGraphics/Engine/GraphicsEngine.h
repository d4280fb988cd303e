#pragma once
// The per-window 2D drawing state: projection and model-view matrices with the model-view stack, the
// viewport, scissor and clipping stack, the resource cache (all taken over from EngineServices), the
// disabled-UI state, and the drawing front end that hands coloured and textured shapes to the renderers
// of the window's graphics interface. Coordinates are window pixels, origin at the top left, y down; the
// flip to OpenGL's bottom-left origin happens only where a clipping rectangle becomes a scissor.
//
// One engine per display, made by the display's back end right after the device and deleted with the
// display. The interface subclasses add their renderers and the texture-unit operations; this base draws
// nothing until renderers are lent to it.
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "QelCore/Color.h"
#include "QelCore/Matrix4.h"
#include "QelCore/Object.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Engine/EngineRenderers.h"
#include "QelGraphics/Engine/TexCoordTransform.h"
#include "QelGraphics/Resources/EngineServices.h"

namespace qel {

class BaseTexture;
class GpuDevice;
class GraphicsDisplay;
class IOpenGLFrameBufferObject;
class PainterImageList;

// The kernel of a Gaussian blur: the sigma its weights are made for and its tap count.
struct GaussianKernel {
  float sigma;
  int32_t taps;
};

class GraphicsEngine : public EngineServices {
 public:
  // graphics_api: 0 Direct3D 12, 1 OpenGL, 2 Vulkan; any other value takes OpenGL's path. The display
  // (which may be null, as in tools and tests) gives window size and client inset; the device gives the
  // render states and the current frame buffer. On OpenGL programs stay bound after use from now on.
  GraphicsEngine(GraphicsDisplay* display, GpuDevice* device, int graphics_api);
  // Flushes every cached device copy.
  ~GraphicsEngine() override;

  int GetGraphicsAPI() const { return graphics_api_; }
  GraphicsDisplay* GetDisplay() const { return display_; }
  GpuDevice* GetGpuDevice() const { return device_; }

  // Texture units; nothing in the base.
  virtual void SetTexture(uint32_t unit, DeviceTextureRef texture) {}
  // Units outside GL_TEXTURE0 .. GL_TEXTURE0 + 31 are ignored. Otherwise the resource's device copy comes
  // from this engine's cache (made on first use) and its texture goes to SetTexture; a resource whose
  // copy is not a texture binds nothing.
  virtual void SetTextureFromResource(uint32_t unit, BaseTexture* resource);
  virtual void EnableTextureMode(uint32_t unit, uint32_t target) {}
  virtual void DisableTextureMode(uint32_t unit, uint32_t target) {}
  virtual void DisableAllTextureModes(uint32_t unit) {}
  virtual DeviceTextureRef CreateTextureFromBackBuffer(int32_t x, int32_t y, int32_t width, int32_t height) {
    return nullptr;
  }

  // ---- Matrices ----
  // The current matrix becomes the matrix (empty stack) or matrix x top, and is appended to the stack.
  void PushModelViewMatrix(const Matrix4& matrix);
  void PushModelViewTranslation(float x, float y, float z);
  // Removes the top (if any); the current matrix becomes the new top, or the identity.
  void PopModelViewMatrix();
  // The current matrix becomes the top, or the identity; the stack is unchanged.
  void ApplyModelViewMatrix();
  void ResetModelViewStack();
  size_t GetModelViewStackDepth() const { return model_view_stack_.size(); }
  void ResetProjectionMatrix() { projection_ = Matrix4(); }
  // Top-left origin on every interface: (0, 0) to the top-left corner of clip space, (width, height) to
  // the bottom-right one.
  void SetOrthographicProjection(int32_t width, int32_t height);
  const Matrix4& GetProjectionMatrix() const { return projection_; }
  Matrix4 GetModelViewProjectionMatrix() const;
  // The form the quad shaders upload.
  Matrix4 GetTransposedModelViewProjection() const;

  // ---- Viewport, scissor, window ----
  void EnableScissoring(bool enable);
  // Offset by the client inset of a maximised custom-frame window.
  void SetWindowViewport(int32_t x, int32_t y, int32_t width, int32_t height);
  void SetWindowScissor(int32_t x, int32_t y, int32_t width, int32_t height);
  int32_t GetWindowWidth() const;
  int32_t GetWindowHeight() const;

  // ---- Clipping ----
  // While a frame buffer is bound these work on its own stack and leave the engine's untouched.
  // A push intersects the rectangle (through the model-view origin) with the top, or with the viewport;
  // an empty intersection is pushed as (0, 0, 0, 0) and clips everything. Popping the last rectangle, or
  // an empty stack, clips to the full viewport.
  void PushClippingRectangle(const GpuRect& rect);
  void PopClippingRectangle();
  void ClearClippingStack();
  GpuRect GetClippingRectangle() const;
  size_t GetClippingStackDepth() const { return clipping_stack_.size(); }
  // Store the rectangle (sizes clamped at 0) and scissor to it, the second flipped against the viewport
  // height into OpenGL's bottom-left origin.
  void SetClippingRectangle(int32_t x, int32_t y, int32_t width, int32_t height);
  void SetOpenGLClippingRectangle(int32_t x, int32_t y, int32_t width, int32_t height);

  // ---- Disabled look (see UIDisabledScope) ----
  int32_t GetUIDisabledCount() const { return ui_disabled_count_.load(std::memory_order_relaxed); }
  bool IsUIDisabledIgnored() const { return ui_disabled_ignored_; }

  // Fills the list from "Painter.xml" on the resource search paths; a missing file is logged and leaves
  // it empty.
  static void LoadPainterImages(PainterImageList& list);

  // count weights of a Gaussian of this sigma, centred, summing to 1. The count must be odd; an even or
  // non-positive count gets an empty result and one log line.
  static std::vector<float> ComputeGaussianWeights(float sigma, int32_t count);
  // The kernel a blur of this sigma draws with: the sigma clamped to 0.1 .. 100 (NaN counts as 0.1), and
  // 6n + 1 taps, n the integer part of the clamped sigma and at least 1.
  static GaussianKernel ChooseGaussianKernel(float sigma);

  // ---- Drawing front end ----
  // Corner colours run top-left, bottom-left, bottom-right, top-right. Float coordinates that are not
  // finite (or, where they are truncated, outside the int range) draw nothing. A texture passed in is
  // released before the call returns, drawn or not.
  void DrawColorQuad(int32_t x, int32_t y, int32_t width, int32_t height, const Color& colour);
  void DrawQuadCornerColors(int32_t x, int32_t y, int32_t width, int32_t height, const Color& top_left,
                            const Color& bottom_left, const Color& bottom_right, const Color& top_right);
  // The position and size are truncated toward zero.
  void DrawTexturedQuad(float x, float y, float width, float height, DeviceTextureRef texture,
                        const TexCoordTransform& transform, const Color& colour);
  void DrawTexturedQuadPremultiplied(int32_t x, int32_t y, int32_t width, int32_t height, DeviceTextureRef texture,
                                     const TexCoordTransform& transform, const Color& colour);
  // Vertices in the TexturedVertex layout, three per triangle; a count the bytes do not hold draws nothing.
  void DrawTexturedTriangles(std::span<const uint8_t> vertices, int32_t triangle_count, DeviceTextureRef texture);
  // The colour with the texture's alpha.
  void DrawColorModTexAlphaQuad(int32_t x, int32_t y, int32_t width, int32_t height, DeviceTextureRef texture,
                                const TexCoordTransform& transform, const Color& colour);
  // OpenGL only.
  void DrawHeatmapQuad(int32_t x, int32_t y, int32_t width, int32_t height, DeviceTextureRef texture);
  void DrawLayerBlendQuad(int32_t x, int32_t y, int32_t width, int32_t height, DeviceTextureRef texture,
                          const TexCoordTransform& transform, const Color& background, const Color& foreground,
                          LayerBlendMode mode);
  void DrawLine(float x0, float y0, float x1, float y1, const Color& colour);
  void DrawLineTwoColors(float x0, float y0, float x1, float y1, const Color& start, const Color& end);
  void DrawLineTwoColorsPremultiplied(float x0, float y0, float x1, float y1, const Color& start,
                                      const Color& end);
  // OpenGL only: one segment per vertex pair, colours premultiplied.
  void DrawLineList(std::span<const uint8_t> vertices, int32_t vertex_count);
  void DrawQuadOutline(float x, float y, float width, float height, const Color& colour);
  void DrawQuadOutlineCornerColors(float x, float y, float width, float height, const Color& top_left,
                                   const Color& bottom_left, const Color& bottom_right, const Color& top_right);
  void DrawTriangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const Color& colour);

  // Writes the two triangles of a textured quad (coordinates from ComputeTexCoords for the truncated size)
  // at the byte offset and answers the offset past them. Nothing is written when the buffer does not hold
  // them at that offset, and the offset comes back unchanged. A quad whose position or size is not finite
  // is written collapsed to a point, so it draws nothing and the caller's count stays right.
  int32_t AppendTexturedQuadVertices(std::span<uint8_t> buffer, int32_t offset, float x, float y, float width,
                                     float height, DeviceTextureRef texture, TexCoordTransform transform,
                                     const Color& colour);

 protected:
  // Scissoring on, the viewport on the display's window and the scissor on it (a window without area: a
  // 1 x 1 scissor), as an engine of a device without fixed-function clipping starts.
  void StartOnWindow();
  void SetRenderers(const EngineRenderers& renderers) { renderers_ = renderers; }
  const EngineRenderers& GetRenderers() const { return renderers_; }

 private:
  friend class UIDisabledScope;
  friend class UIDisabledOverrideScope;

  bool IsD3DOrVulkan() const { return graphics_api_ == 0 || graphics_api_ == 2; }
  void DrawTexturedQuadWith(int32_t x, int32_t y, int32_t width, int32_t height, DeviceTextureRef texture,
                            const TexCoordTransform& transform, const Color& colour, bool premultiply);
  void DrawLineWith(float x0, float y0, float x1, float y1, const Color& start, const Color& end, bool premultiply);
  GpuRect FullViewportRect() const;
  // The current frame buffer of the device, null while drawing goes to the window.
  ObjectRef<IOpenGLFrameBufferObject> BoundFrameBuffer() const;
  // Scissor to a rectangle of the stack, flipped on OpenGL's path.
  void ApplyClippingRectangle(const GpuRect& rect);
  void ClipToFullViewport();

  static constexpr size_t kReservedClippingDepth = 16;

  GraphicsDisplay* display_;
  GpuDevice* device_;
  int graphics_api_;
  Matrix4 projection_;
  std::vector<Matrix4> model_view_stack_;
  GpuRect clipping_rect_;
  std::vector<GpuRect> clipping_stack_;
  std::atomic<int32_t> ui_disabled_count_{0};
  bool ui_disabled_ignored_ = false;
  EngineRenderers renderers_;
};

}  // namespace qel
