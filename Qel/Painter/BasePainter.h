#pragma once
// The window thread's painter: the stack of background layers under the view being drawn, saved and given
// back around every view, and the simple drawing operations of views and controls: lines, triangles, flat
// and gradient rectangles, outlines, textures placed in rectangles, nine-slice textures and the painter's
// decoration images.
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "Qel/Areas/Geometry.h"
#include "Qel/Painter/PaintLayer.h"
#include "QelCore/Color.h"
#include "QelGraphics/Engine/EngineRenderers.h"
#include "QelGraphics/Engine/EngineScopes.h"

namespace qel {

class BaseTexture;
class GraphicsEngine;
class PainterImageList;
class WindowThread;

// Where ComputeAlignedTextureGeometry puts an image in a container. Alignments: 0 centred, 1 start (left
// or top), 2 end (right or bottom), any other value start plus margin.
struct TextureAlignmentStyle {
  TextureAlignmentStyle() = default;
  TextureAlignmentStyle(int32_t horizontal, int32_t vertical, bool fit_width, bool fit_height,
                        int32_t horizontal_margin, int32_t vertical_margin)
      : fit_width(fit_width),
        fit_height(fit_height),
        horizontal_margin(horizontal_margin),
        vertical_margin(vertical_margin),
        vertical_alignment(vertical),
        horizontal_alignment(horizontal) {}
  std::unique_ptr<TextureAlignmentStyle> Clone() const { return std::make_unique<TextureAlignmentStyle>(*this); }
  void SetAlignment(int32_t horizontal, int32_t vertical) {
    horizontal_alignment = horizontal;
    vertical_alignment = vertical;
  }

  bool fit_width = true;
  bool fit_height = true;
  int32_t horizontal_margin = 0;
  int32_t vertical_margin = 0;
  int32_t vertical_alignment = 0;
  int32_t horizontal_alignment = 0;
};

// The image rectangle's size placed in the container; the container itself for an image of no width or
// height. The style is used up.
Geometry ComputeAlignedTextureGeometry(const Geometry& container, const Geometry& texture,
                                       std::unique_ptr<TextureAlignmentStyle> style);

// How DrawAlignedTexture places a texture. Horizontal: 0 centred, 2 right, other values left plus margin;
// vertical: 0 centred, 4 bottom, other values top plus margin.
struct TexturePlacement {
  int32_t horizontal_alignment = 0;
  int32_t vertical_alignment = 0;
  int32_t horizontal_margin = 0;
  int32_t vertical_margin = 0;
};

// Where DrawAlignedTexture draws a texture of this size; sizes below 1 become 0.
Geometry ComputeTexturePlacement(const Geometry& rectangle, int32_t width, int32_t height,
                                 const TexturePlacement& placement);

// Corner bits of the painter images: a set bit takes the corner from the image, a clear one fills it flat.
enum PainterCorner : int32_t {
  kCornerTopLeft = 1,
  kCornerTopRight = 2,
  kCornerBottomLeft = 4,
  kCornerBottomRight = 8,
  kCornersAll = 15,
};

class BasePainter {
 public:
  explicit BasePainter(WindowThread* owner) : owner_(owner) {}
  // The saved stacks are empty when the window ends; their layers are not the current stack's.
  virtual ~BasePainter() = default;
  BasePainter(const BasePainter&) = delete;
  BasePainter& operator=(const BasePainter&) = delete;

  // ---- The layer stack; its front is the newest layer ----
  // Pushes a copy of the layer with the engine's model-view matrix, the rectangle and the override flag;
  // draws nothing. A null layer is ignored. Popped layers of the built-in kinds are kept and copied into
  // again, so that a frame's pushes allocate nothing once the stack has been as deep before.
  void PushLayer(GraphicsEngine& engine, const Geometry& rectangle, const AbstractPaintLayer* layer,
                 bool ui_disabled_override);
  // Pushes a clone with the override flag cleared, then paints the stack over the rectangle.
  void PushDrawLayer(GraphicsEngine& engine, const Geometry& rectangle, const AbstractPaintLayer* layer,
                     bool ui_disabled_override);
  AbstractPaintLayer* PushColorLayer(GraphicsEngine& engine, const Geometry& rectangle, const Color& colour,
                                     bool write_alpha, const AlphaBlendState& blend);
  AbstractPaintLayer* PushDrawColorLayer(GraphicsEngine& engine, const Geometry& rectangle, const Color& colour,
                                         bool write_alpha, const AlphaBlendState& blend);
  // Deletes up to count layers from the front.
  void PopLayers(int32_t count);
  void EmptyPaintLayerStack();
  // Every view's drawing is bracketed by these: the layers under the view are saved and the view starts
  // with an empty stack; the pop deletes what the view pushed and gives the saved layers back. A pop
  // without a push leaves the stack alone.
  void PushBackgroundStack();
  void PopBackgroundStack();
  // Paints the stack, oldest layer first, each clipped to the rectangle under its own matrix; at the top
  // level (nothing saved) the oldest layer's rectangle is cleared to transparent black first.
  void PaintBackground(GraphicsEngine& engine, const Geometry& rectangle);
  // Renders the layer itself into the rectangle, without the stack, matrix or clipping.
  void DrawPaintLayer(GraphicsEngine& engine, const Geometry& rectangle, AbstractPaintLayer* layer);

  size_t GetLayerCount() const { return layers_.size(); }
  // Layer i from the front (0 is the newest), or null.
  const AbstractPaintLayer* GetLayer(size_t index) const;
  int32_t GetSavedStackCount() const { return static_cast<int32_t>(saved_stacks_.size()); }
  WindowThread* GetOwner() const { return owner_; }

  // ---- Simple drawing ----
  void DrawLine(GraphicsEngine& engine, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const Color& colour);
  void DrawTriangle(GraphicsEngine& engine, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    const Color& colour);
  void DrawColorQuad(GraphicsEngine& engine, const Geometry& rectangle, const Color& colour);
  // Corners in the engine's order: top-left, bottom-left, bottom-right, top-right.
  void DrawGradientQuad(GraphicsEngine& engine, const Geometry& rectangle, const Color& top_left,
                        const Color& bottom_left, const Color& bottom_right, const Color& top_right);
  void DrawQuadOutline(GraphicsEngine& engine, const Geometry& rectangle, const Color& colour);

  // ---- Textures ----
  // At its own size, in white.
  virtual void DrawTexture(GraphicsEngine& engine, BaseTexture* texture, int32_t x, int32_t y);
  // At its own size, placed in the rectangle (a null placement centres), premultiplied, in white.
  virtual void DrawAlignedTexture(GraphicsEngine& engine, BaseTexture* texture, const Geometry& rectangle,
                                  const TexturePlacement* placement);
  // The texture's alpha in the colour, stretched over the rectangle and blended with source alpha: white
  // shapes drawn in a state colour.
  void DrawTintedTexture(GraphicsEngine& engine, BaseTexture* texture, const Geometry& rectangle, const Color& colour);
  // Drops the caller's reference; answers 0.
  virtual int32_t ReleaseTexture(ObjectRef<BaseTexture>& texture);
  // The rectangle with its size clamped at 0, through DrawNineSliceTexture.
  void DrawSliceScaledTexture(GraphicsEngine& engine, const Geometry& rectangle, DeviceTextureRef texture,
                              int32_t left, int32_t right, int32_t top, int32_t bottom, bool skip_centre,
                              bool premultiplied, const Color& colour);
  // The nine slices of the texture stretched over the rectangle, borders in texels kept at their size
  // (a pair that does not fit collapses to 0), in one draw of at most 18 triangles, blended with source
  // alpha (one when premultiplied) and one minus source alpha; blending is off afterwards.
  void DrawNineSliceTexture(GraphicsEngine& engine, float x, float y, float width, float height,
                            DeviceTextureRef texture, float left, float right, float top, float bottom,
                            bool skip_centre, bool premultiplied, const Color& colour);

  // ---- Painter images ("Painter.xml") ----
  // The style's image around the rectangle, tinted with the colour, all corners from the image, blended
  // with source alpha.
  void PaintShape(GraphicsEngine& engine, const Geometry& rectangle, const Color& colour, int32_t style,
                  bool write_alpha);
  void PaintShapeCorners(GraphicsEngine& engine, const Geometry& rectangle, const Color& colour, int32_t style,
                         int32_t corner_mask, bool write_alpha);
  // Nothing when the style is not listed or its image could not be read.
  void DrawPainterImage(GraphicsEngine& engine, const Geometry& rectangle, const Color& colour, int32_t style,
                        int32_t corner_mask, bool write_alpha, const AlphaBlendState& blend);
  // Corners (from the image where the mask says, else flat), edges and, unless border_only, the centre,
  // each a draw of its own; colour mask and blend state are put back afterwards.
  void DrawPainterImageSlices(GraphicsEngine& engine, const Geometry& rectangle, DeviceTextureRef texture,
                              int32_t left, int32_t right, int32_t top, int32_t bottom, int32_t corner_mask,
                              const Color& colour, bool border_only, bool write_alpha, const AlphaBlendState& blend);

  // The list DrawPainterImage looks styles up in: the window thread's unless one was set (tests).
  void SetPainterImageList(PainterImageList* list) { image_list_ = list; }
  PainterImageList* GetPainterImageList() const;

 private:
  using LayerStack = std::list<std::unique_ptr<AbstractPaintLayer>>;

  // Puts a copy of the layer in front of the stack, in a kept node and layer when one of its kind is there.
  AbstractPaintLayer* PushCopy(const AbstractPaintLayer& layer);
  // Takes the front layer off the stack: kept for reuse when its kind allows and the keep is not full.
  void RetireFront();

  WindowThread* owner_;
  LayerStack layers_;
  std::vector<LayerStack> saved_stacks_;
  // Popped layers waiting to be copied into, each still in its list node; at most kMaxSpareLayers.
  LayerStack spares_;
  static constexpr size_t kMaxSpareLayers = 64;
  PainterImageList* image_list_ = nullptr;
};

}  // namespace qel
