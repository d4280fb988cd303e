/*
 * Keeps a stack of background layers and draws shapes and textures for the views above them. A
 * push copies the caller's layer together with the current matrix and rectangle, so
 * PaintBackground can later replay the stack from oldest to newest as each layer was placed.
 * Popped layers move to a spare list that later pushes draw from, and whole stacks are set aside
 * while a nested view draws. Texture drawing splits a rectangle into nine pieces, either batched
 * into one draw or issued one by one when corners must be chosen separately. The pure placement
 * functions work out positions in 64 bits and narrow the result last.
 */
#include "Qel/Painter/BasePainter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "QelGraphics/Resources/PainterImageList.h"

namespace qel {
namespace {

const Color kWhite(1.0f, 1.0f, 1.0f, 1.0f);

GpuRect ToGpuRect(const Geometry& g) { return {g.x, g.y, g.width, g.height}; }

// A pair of opposite borders that does not fit the destination, or reaches past the texture, is dropped:
// its pieces would overlap or read outside the image.
template <class T>
void CollapseBorders(T extent, T texture_extent, T& first, T& second) {
  // Borders of 6 and 6 fit a 64-texel image but not a destination 10 wide, so both become 0 and
  // the middle piece spans all 10. A negative border drops its partner too, which keeps later
  // piece sizes from growing past the rectangle.
  if (first < 0 || second < 0 || extent < first + second || texture_extent < first + second) first = second = 0;
}

TexCoordTransform TexelWindow(float u0, float v0, float u1, float v1) {
  TexCoordTransform transform;
  transform.SetMode(TexCoordMode::Texels);
  transform.SetTexCoords(u0, v0, u1, v1);
  return transform;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Placement

Geometry ComputeAlignedTextureGeometry(const Geometry& container, const Geometry& texture,
                                       std::unique_ptr<TextureAlignmentStyle> style) {
  if (texture.width == 0 || texture.height == 0) return container;
  const TextureAlignmentStyle s = style ? *style : TextureAlignmentStyle();
  // Sums in 64 bits: a hostile margin must not overflow; the results are narrowed at the end.
  int64_t w = texture.width, h = texture.height;
  // A fitted size can go negative here and is clamped to 0 only after placing. A container 20 wide
  // with margins of 15 gives -10, which centred starts at 15 and ends up with width 0.
  if (s.fit_width) w = int64_t{container.width} - 2 * int64_t{s.horizontal_margin};
  if (s.fit_height) h = int64_t{container.height} - 2 * int64_t{s.vertical_margin};
  auto place = [](int64_t origin, int64_t extent, int64_t size, int64_t margin, int32_t alignment) -> int64_t {
    switch (alignment) {
      // Centring ignores the margin and lets an oversized image overhang both sides: extent 10 and
      // size 15 give -2.5, truncated to -2. End alignment stops at the container's origin instead,
      // and a start margin larger than the extent is ignored. With extent 100, size 30 and margin
      // 5, end alignment starts at 65.
      case 0: return origin + static_cast<int64_t>(std::trunc(static_cast<double>(extent - size) * 0.5));
      case 1: return margin <= extent ? origin + margin : origin;
      case 2: return std::max(origin + extent - size - margin, origin);
      default: return origin + margin;
    }
  };
  const int64_t x = place(container.x, container.width, w, s.horizontal_margin, s.horizontal_alignment);
  const int64_t y = place(container.y, container.height, h, s.vertical_margin, s.vertical_alignment);
  auto narrow = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return {narrow(x), narrow(y), narrow(std::max<int64_t>(w, 0)), narrow(std::max<int64_t>(h, 0))};
}

Geometry ComputeTexturePlacement(const Geometry& rectangle, int32_t width, int32_t height,
                                 const TexturePlacement& placement) {
  const int64_t X = rectangle.x, Y = rectangle.y, W = rectangle.width, H = rectangle.height;
  int64_t x, y;
  switch (placement.horizontal_alignment) {
    // Unlike the aligned geometry above, centring here never starts before the rectangle: a
    // texture 15 wide in a width of 10 starts at 0. The far alignments have no such limit, so with
    // no margin the same texture starts at -5.
    case 0: x = X + std::max<int64_t>(static_cast<int64_t>(std::trunc((W - width) * 0.5)), 0); break;
    case 2: x = X + W - placement.horizontal_margin - width; break;
    default: x = X + placement.horizontal_margin; break;
  }
  switch (placement.vertical_alignment) {
    case 0: y = Y + std::max<int64_t>(static_cast<int64_t>(std::trunc((H - height) * 0.5)), 0); break;
    case 4: y = Y + H - placement.vertical_margin - height; break;
    default: y = Y + placement.vertical_margin; break;
  }
  auto narrow = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return {narrow(x), narrow(y), width < 1 ? 0 : width, height < 1 ? 0 : height};
}

// ---------------------------------------------------------------------------------------------------------
// Layer stack

AbstractPaintLayer* BasePainter::PushCopy(const AbstractPaintLayer& layer) {
  // CopyFrom reports whether a spare could take this layer over. The first one that can is spliced
  // across with its list node, so neither node nor layer is allocated; a clone is made only when
  // every spare refuses.
  for (auto it = spares_.begin(); it != spares_.end(); ++it) {
    if ((*it)->CopyFrom(layer)) {
      layers_.splice(layers_.begin(), spares_, it);
      return layers_.front().get();
    }
  }
  layers_.push_front(layer.Clone());
  return layers_.front().get();
}

void BasePainter::RetireFront() {
  std::unique_ptr<AbstractPaintLayer>& front = layers_.front();
  // A layer is destroyed rather than kept when its kind cannot be reused or the spare list is
  // full, which bounds the memory held between frames.
  if (!front || !front->IsReusable() || spares_.size() >= kMaxSpareLayers) {
    layers_.pop_front();
    return;
  }
  // Resources are released before parking, so an idle spare does not hold on to them until its
  // next use. Splicing to the front makes the latest retired layer the first candidate for the
  // next push.
  front->ReleaseResources();
  spares_.splice(spares_.begin(), layers_, layers_.begin());
}

void BasePainter::PushLayer(GraphicsEngine& engine, const Geometry& rectangle, const AbstractPaintLayer* layer,
                            bool ui_disabled_override) {
  if (!layer) return;
  AbstractPaintLayer* copy = PushCopy(*layer);
  // The matrix is recorded at push time because PaintBackground may run later, when the engine's
  // current matrix belongs to another view.
  copy->SetModelViewMatrix(engine.GetModelViewMatrix());
  copy->SetGeometry(rectangle);
  if (ui_disabled_override) {
    copy->EnableUIDisabledOverride();
  } else {
    copy->DisableUIDisabledOverride();
  }
}

void BasePainter::PushDrawLayer(GraphicsEngine& engine, const Geometry& rectangle, const AbstractPaintLayer* layer,
                                bool ui_disabled_override) {
  if (!layer) return;
  PushLayer(engine, rectangle, layer, false);
  // This repaints the whole stack, not just the new layer, so a translucent layer blends over the
  // ones beneath it.
  PaintBackground(engine, rectangle);
}

AbstractPaintLayer* BasePainter::PushColorLayer(GraphicsEngine& engine, const Geometry& rectangle,
                                                const Color& colour, bool write_alpha, const AlphaBlendState& blend) {
  // The local layer serves only as a source for PushCopy. The pointer returned belongs to the
  // stack and is good only until that layer is popped: the object may then be deleted or refilled
  // for an unrelated push.
  ColorLayer layer(colour, write_alpha, blend);
  layer.SetModelViewMatrix(engine.GetModelViewMatrix());
  layer.SetGeometry(rectangle);
  return PushCopy(layer);
}

AbstractPaintLayer* BasePainter::PushDrawColorLayer(GraphicsEngine& engine, const Geometry& rectangle,
                                                    const Color& colour, bool write_alpha,
                                                    const AlphaBlendState& blend) {
  AbstractPaintLayer* layer = PushColorLayer(engine, rectangle, colour, write_alpha, blend);
  PaintBackground(engine, rectangle);
  return layer;
}

void BasePainter::PopLayers(int32_t count) {
  // A count larger than the stack empties it, and a zero or negative count does nothing.
  for (int32_t i = 0; i < count && !layers_.empty(); ++i) RetireFront();
}

void BasePainter::EmptyPaintLayerStack() {
  while (!layers_.empty()) RetireFront();
}

void BasePainter::PushBackgroundStack() {
  saved_stacks_.push_back(std::move(layers_));
  // A moved-from list is valid but its contents are unspecified, so the clear guarantees the empty
  // stack the nested view starts with.
  layers_.clear();
}

void BasePainter::PopBackgroundStack() {
  if (saved_stacks_.empty()) return;
  // Retiring the view's layers first lets them become spares; the move assignment alone would
  // destroy them.
  EmptyPaintLayerStack();
  layers_ = std::move(saved_stacks_.back());
  saved_stacks_.pop_back();
}

const AbstractPaintLayer* BasePainter::GetLayer(size_t index) const {
  if (index >= layers_.size()) return nullptr;
  return std::next(layers_.begin(), static_cast<ptrdiff_t>(index))->get();
}

void BasePainter::PaintBackground(GraphicsEngine& engine, const Geometry& rectangle) {
  if (layers_.empty()) return;
  UIDisabledOverrideScope override_scope(engine);
  // Inside a nested view at least one stack is saved, so nothing is cleared and the pixels already
  // drawn below stay visible.
  const bool top_level = saved_stacks_.empty();
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    AbstractPaintLayer& layer = **it;
    engine.PushClippingRectangle(ToGpuRect(rectangle));
    engine.SetModelViewMatrix(layer.GetModelViewMatrix());
    if (top_level && it == layers_.rbegin()) {
      // A clear: whatever blending the last drawing left on must not mix the old pixels in.
      AlphaBlendScope no_blend(engine, false, BLEND_ONE, BLEND_ZERO);
      const Geometry& g = layer.GetGeometry();
      engine.DrawColorQuad(g.x, g.y, g.width, g.height, Color(0.0f, 0.0f, 0.0f, 0.0f));
    }
    if (layer.GetUIDisabledOverride()) override_scope.Begin();
    layer.SetGeometry(layer.GetGeometry());
    layer.Render(engine);
    // Ended on every pass so that one layer's override does not carry over to the next. The
    // clipping rectangle is likewise popped per layer, keeping the engine's clip stack balanced.
    override_scope.End();
    engine.ApplyModelViewMatrix();
    engine.PopClippingRectangle();
  }
}

void BasePainter::DrawPaintLayer(GraphicsEngine& engine, const Geometry& rectangle, AbstractPaintLayer* layer) {
  if (!layer) return;
  // The caller's layer itself is changed: it keeps this rectangle after the call.
  layer->SetGeometry(rectangle);
  layer->Render(engine);
}

// ---------------------------------------------------------------------------------------------------------
// Simple drawing

void BasePainter::DrawLine(GraphicsEngine& engine, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                           const Color& colour) {
  engine.DrawLine(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1),
                  colour);
}

void BasePainter::DrawTriangle(GraphicsEngine& engine, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                               int32_t y2, const Color& colour) {
  engine.DrawTriangle(x0, y0, x1, y1, x2, y2, colour);
}

void BasePainter::DrawColorQuad(GraphicsEngine& engine, const Geometry& r, const Color& colour) {
  engine.DrawColorQuad(r.x, r.y, r.width, r.height, colour);
}

void BasePainter::DrawGradientQuad(GraphicsEngine& engine, const Geometry& r, const Color& top_left,
                                   const Color& bottom_left, const Color& bottom_right, const Color& top_right) {
  engine.DrawQuadCornerColors(r.x, r.y, r.width, r.height, top_left, bottom_left, bottom_right, top_right);
}

void BasePainter::DrawQuadOutline(GraphicsEngine& engine, const Geometry& r, const Color& colour) {
  engine.DrawQuadOutlineCornerColors(static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                                     static_cast<float>(r.height), colour, colour, colour, colour);
}

// ---------------------------------------------------------------------------------------------------------
// Textures

void BasePainter::DrawTexture(GraphicsEngine& engine, BaseTexture* texture, int32_t x, int32_t y) {
  if (!texture) return;
  engine.DrawTexturedQuad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(texture->GetWidth()),
                          static_cast<float>(texture->GetHeight()), BaseTexture::GetDeviceTexture(texture),
                          TexCoordTransform(), kWhite);
}

void BasePainter::DrawAlignedTexture(GraphicsEngine& engine, BaseTexture* texture, const Geometry& rectangle,
                                     const TexturePlacement* placement) {
  if (!texture) return;
  const Geometry place = ComputeTexturePlacement(rectangle, texture->GetWidth(), texture->GetHeight(),
                                                 placement ? *placement : TexturePlacement());
  // With all four borders 0, only the centre piece is drawn, so the nine-slice path reduces to a
  // single quad at the computed place.
  DrawSliceScaledTexture(engine, place, BaseTexture::GetDeviceTexture(texture), 0, 0, 0, 0, false, true, kWhite);
}

void BasePainter::DrawTintedTexture(GraphicsEngine& engine, BaseTexture* texture, const Geometry& rectangle,
                                    const Color& colour) {
  if (!texture) return;
  // The scope covers just this draw. Negative sizes below are raised to 0.
  AlphaBlendScope blend(engine, true, BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA);
  engine.DrawColorModTexAlphaQuad(rectangle.x, rectangle.y, std::max(rectangle.width, 0), std::max(rectangle.height, 0),
                                  BaseTexture::GetDeviceTexture(texture), TexCoordTransform(), colour);
}

int32_t BasePainter::ReleaseTexture(ObjectRef<BaseTexture>& texture) {
  texture.Release();
  return 0;
}

void BasePainter::DrawSliceScaledTexture(GraphicsEngine& engine, const Geometry& r, DeviceTextureRef texture,
                                         int32_t left, int32_t right, int32_t top, int32_t bottom, bool skip_centre,
                                         bool premultiplied, const Color& colour) {
  DrawNineSliceTexture(engine, static_cast<float>(r.x), static_cast<float>(r.y),
                       static_cast<float>(std::max(r.width, 0)), static_cast<float>(std::max(r.height, 0)),
                       std::move(texture), static_cast<float>(left), static_cast<float>(right),
                       static_cast<float>(top), static_cast<float>(bottom), skip_centre, premultiplied, colour);
}

void BasePainter::DrawNineSliceTexture(GraphicsEngine& engine, float X, float Y, float W, float H,
                                       DeviceTextureRef texture, float L, float R, float T, float B,
                                       bool skip_centre, bool premultiplied, const Color& colour) {
  if (!texture) return;
  const float TW = static_cast<float>(texture->GetWidth());
  const float TH = static_cast<float>(texture->GetHeight());
  // Collapsing comes before the piece table, whose flags and sizes depend on the final borders.
  // The horizontal and vertical pairs are judged separately, so one may vanish while the other
  // stays.
  CollapseBorders(W, TW, L, R);
  CollapseBorders(H, TH, T, B);
  if (GpuRS* states = engine.GetRenderStates()) {
    states->SetAlphaBlend(true, premultiplied ? BLEND_ONE : BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA, 0, false);
  }
  // The first four floats are the source window in texels, the last four the destination
  // rectangle. A piece whose border is 0 is skipped, since it would have no area.
  struct Piece {
    bool drawn;
    float u0, v0, u1, v1;
    float x, y, w, h;
  };
  // Corners come first, then the top, bottom, left and right edges, then the centre. For a 32 by
  // 32 texture with borders of 8 drawn at 100 by 40, the top edge stretches texels 8 to 24 across
  // 84 units at height 8, and the centre fills 84 by 24.
  const Piece pieces[9] = {
      {L != 0 && T != 0, 0, 0, L, T, X, Y, L, T},
      {R != 0 && T != 0, TW - R, 0, TW, T, X + W - R, Y, R, T},
      {L != 0 && B != 0, 0, TH - B, L, TH, X, Y + H - B, L, B},
      {R != 0 && B != 0, TW - R, TH - B, TW, TH, X + W - R, Y + H - B, R, B},
      {T != 0, L, 0, TW - R, T, X + L, Y, W - L - R, T},
      {B != 0, L, TH - B, TW - R, TH, X + L, Y + H - B, W - L - R, B},
      {L != 0, 0, T, L, TH - B, X, Y + T, L, H - T - B},
      {R != 0, TW - R, T, TW, TH - B, X + W - R, Y + T, R, H - T - B},
      {!skip_centre, L, T, TW - R, TH - B, X + L, Y + T, W - L - R, H - T - B},
  };
  // On the stack: a nine-slice draw allocates nothing.
  std::array<uint8_t, 9 * kTexturedQuadBytes> vertices;
  int32_t offset = 0;
  for (const Piece& p : pieces) {
    if (!p.drawn) continue;
    // The returned offset is where the next quad goes, so skipped pieces leave no gaps. The
    // texture is passed to each append and may be moved away only after the loop.
    offset = engine.AppendTexturedQuadVertices(vertices, offset, p.x, p.y, p.w, p.h, texture,
                                               TexelWindow(p.u0, p.v0, p.u1, p.v1), colour);
  }
  if (offset > 0) {
    // Each quad holds two triangles, so all nine pieces give 18 and a lone centre gives 2. Only
    // the filled part of the array is handed over.
    engine.DrawTexturedTriangles(std::span<const uint8_t>(vertices.data(), static_cast<size_t>(offset)),
                                 2 * offset / kTexturedQuadBytes, std::move(texture));
  }
  if (GpuRS* states = engine.GetRenderStates()) states->SetBlendEnable(false, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Painter images

PainterImageList* BasePainter::GetPainterImageList() const {
  // A list set on this painter wins; otherwise the owner's is used, and a painter without an owner
  // falls back to the current one.
  if (image_list_) return image_list_;
  return owner_ ? owner_->GetPainterImageList() : GetCurrentPainterImageList();
}

void BasePainter::PaintShape(GraphicsEngine& engine, const Geometry& rectangle, const Color& colour, int32_t style,
                             bool write_alpha) {
  PaintShapeCorners(engine, rectangle, colour, style, kCornersAll, write_alpha);
}

void BasePainter::PaintShapeCorners(GraphicsEngine& engine, const Geometry& rectangle, const Color& colour,
                                    int32_t style, int32_t corner_mask, bool write_alpha) {
  DrawPainterImage(engine, rectangle, colour, style, corner_mask, write_alpha,
                   {true, BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA});
}

void BasePainter::DrawPainterImage(GraphicsEngine& engine, const Geometry& rectangle, const Color& colour,
                                   int32_t style, int32_t corner_mask, bool write_alpha,
                                   const AlphaBlendState& blend) {
  PainterImageList* list = GetPainterImageList();
  // Missing list, unlisted style, absent texture and absent device texture all end the same way:
  // nothing is drawn and no state is touched.
  PainterImage* image = list ? list->GetImage(style) : nullptr;
  if (!image || !image->texture) return;
  DeviceTextureRef texture = BaseTexture::GetDeviceTexture(image->texture.Get());
  if (!texture) return;
  DrawPainterImageSlices(engine, rectangle, std::move(texture), image->border_left, image->border_right,
                         image->border_top, image->border_bottom, corner_mask, colour, image->border_only,
                         write_alpha, blend);
}

void BasePainter::DrawPainterImageSlices(GraphicsEngine& engine, const Geometry& rectangle, DeviceTextureRef texture,
                                         int32_t left, int32_t right, int32_t top, int32_t bottom,
                                         int32_t corner_mask, const Color& colour, bool border_only,
                                         bool write_alpha, const AlphaBlendState& blend) {
  if (!texture) return;
  // Both scopes live until the function returns, so every piece below shares the same colour mask
  // and blending.
  ColorMaskScope mask(engine, true, true, true, write_alpha);
  AlphaBlendScope blending(engine, blend);
  // Destinations in 64 bits, narrowed once: a hostile rectangle or border must not overflow.
  const int64_t X = rectangle.x, Y = rectangle.y, W = rectangle.width, H = rectangle.height;
  int64_t L = left, R = right, T = top, B = bottom;
  CollapseBorders<int64_t>(W, texture->GetWidth(), L, R);
  CollapseBorders<int64_t>(H, texture->GetHeight(), T, B);
  const float TW = static_cast<float>(texture->GetWidth()), TH = static_cast<float>(texture->GetHeight());
  const float l = static_cast<float>(L), r = static_cast<float>(R);
  const float t = static_cast<float>(T), b = static_cast<float>(B);
  // With x at 2147483600 and a width of 100, the right edge passes the int range; the 64-bit sum
  // stays exact and is clamped to 2147483647 here instead of wrapping.
  auto narrow = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  auto textured = [&](int64_t x, int64_t y, int64_t w, int64_t h, float u0, float v0, float u1, float v1) {
    engine.DrawColorModTexAlphaQuad(narrow(x), narrow(y), narrow(w), narrow(h), texture,
                                    TexelWindow(u0, v0, u1, v1), colour);
  };
  auto corner = [&](int32_t bit, int64_t x, int64_t y, int64_t w, int64_t h, float u0, float v0, float u1,
                    float v1) {
    // A mask of 3 takes the two top corners from the image and fills the two bottom ones with
    // plain colour, giving square corners there. The flat fill covers the same area as the image
    // piece, so the edges still meet it.
    if (corner_mask & bit) {
      textured(x, y, w, h, u0, v0, u1, v1);
    } else {
      engine.DrawColorQuad(narrow(x), narrow(y), narrow(w), narrow(h), colour);
    }
  };
  corner(kCornerTopLeft, X, Y, L, T, 0, 0, l, t);
  corner(kCornerTopRight, X + W - R, Y, R, T, TW - r, 0, TW, t);
  corner(kCornerBottomLeft, X, Y + H - B, L, B, 0, TH - b, l, TH);
  corner(kCornerBottomRight, X + W - R, Y + H - B, R, B, TW - r, TH - b, TW, TH);
  // Edges are issued even when a border is 0, in which case they have no thickness. If both pairs
  // collapsed, only the centre has any area, so a border_only image then shows nothing.
  textured(X + L, Y, W - L - R, T, l, 0, TW - r, t);
  textured(X + L, Y + H - B, W - L - R, B, l, TH - b, TW - r, TH);
  textured(X, Y + T, L, H - T - B, 0, t, l, TH - b);
  textured(X + W - R, Y + T, R, H - T - B, TW - r, t, TW, TH - b);
  if (!border_only) textured(X + L, Y + T, W - L - R, H - T - B, l, t, TW - r, TH - b);
}

}  // namespace qel
