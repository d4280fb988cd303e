/*
 * Shows paint layers as views, optionally turned about their centre. The setters replace the owned
 * layer or the rotation, and drawing hands the layer to the window's painter, or renders it
 * directly when there is none. A turned draw pushes three model-view matrices in DrawRotatedLayer
 * and takes them off in PopRotation, so the two must be paired whenever the first answers true.
 * BackgroundView ignores the rotation and keeps its layer on the painter's stack around its
 * content, while MultiLayerTextureArea draws its extra layers between push and pop, so that they
 * turn with the first one.
 */
#include "Qel/TextureViews/TextureArea.h"

#include <algorithm>
#include <cmath>

#include "Qel/Layouts/Layout.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "QelGraphics/Resources/RawDataTextures.h"

namespace qel {
namespace {

// Source plus destination times one minus source alpha, which suits colours already multiplied by
// their alpha: a channel of 0.25 at alpha 0.5 over 0.8 gives 0.25 + 0.8 * 0.5 = 0.65.
const AlphaBlendState kStandardBlend{true, BLEND_ONE, BLEND_ONE_MINUS_SRC_ALPHA};
const Color kOpaqueBlack(0.0f, 0.0f, 0.0f, 1.0f);
const Color kOpaqueWhite(1.0f, 1.0f, 1.0f, 1.0f);

GpuRect ToGpuRect(const Geometry& g) { return {g.x, g.y, g.width, g.height}; }

// Through the window's painter when there is one, so that the layer is drawn as every other layer is.
void DrawLayer(GraphicsEngine& engine, const Geometry& rectangle, AbstractPaintLayer* layer) {
  if (BasePainter* painter = GetCurrentPainter()) {
    painter->DrawPaintLayer(engine, rectangle, layer);
  } else {
    layer->SetGeometry(rectangle);
    layer->Render(engine);
  }
}

std::unique_ptr<AbstractPaintLayer> CopyOf(const AbstractPaintLayer* layer) {
  return layer ? layer->Clone() : nullptr;
}

// One texel per pixel from the corner, repeated both ways.
TexCoordTransform TexelsAtOneToOne(bool flip_vertically) {
  TexCoordTransform coordinates;
  coordinates.SetMode(TexCoordMode::Offset);
  coordinates.SetWrap(WRAP_REPEAT, WRAP_REPEAT, WRAP_REPEAT);
  if (flip_vertically) coordinates.FlipV();
  return coordinates;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// TextureArea

TextureArea::TextureArea(const char* file, int line)
    : layer_(std::make_unique<ColorLayer>(kOpaqueBlack, false, kStandardBlend)) {
  (void)file;
  (void)line;
  mouse_down.connect([this](int x, int y, unsigned long, unsigned long) {
    mouse_down_position.emit(x, y);
    RequestRedraw();
  });
  mouse_up.connect([this](int, int, unsigned long, unsigned long) { RequestRedraw(); });
  mouse_drag.connect(
      [this](int x, int y, int, int, unsigned long, unsigned long) { mouse_drag_position.emit(x, y); });
}

TextureArea::~TextureArea() = default;

void TextureArea::SetPaintLayer(const AbstractPaintLayer* layer) {
  // The clone is made before the old layer is released, so passing a pointer to the layer now held
  // still copies a live object.
  layer_ = CopyOf(layer);
  RequestRedraw();
}

std::unique_ptr<AbstractPaintLayer> TextureArea::GetPaintLayer() const { return CopyOf(layer_.get()); }

void TextureArea::SetColor(const Color& colour, bool write_alpha, const AlphaBlendState& blend) {
  layer_ = std::make_unique<ColorLayer>(colour, write_alpha, blend);
  RequestRedraw();
}

void TextureArea::SetTexture(Texture2D* texture, const Color& colour, bool write_alpha, bool flip_vertically) {
  if (!texture) return;
  layer_ = std::make_unique<TextureLayer>(BaseTexture::GetDeviceTexture(texture), TexelsAtOneToOne(flip_vertically),
                                          colour, write_alpha, kStandardBlend, 1);
  RequestRedraw();
}

void TextureArea::SetImage(const void* block, size_t block_size, const Color& colour, bool write_alpha) {
  DeviceTextureRef texture = CreateDeviceTextureFromRawData(block, block_size);
  if (texture) {
    layer_ = std::make_unique<TextureLayer>(std::move(texture), TexelsAtOneToOne(false), colour, write_alpha,
                                            kStandardBlend, 1);
  } else {
    // An empty image: nothing to show.
    layer_.reset();
  }
  RequestRedraw();
}

void TextureArea::LoadImageFile(const std::string& path, bool write_alpha) {
  ObjectRef<BaseTexture> texture = CreateTextureFromFile(path, 0, __FILE__, __LINE__);
  // The layer keeps the device texture through the reference moved into it below; this function's
  // own reference to the BaseTexture ends with the call.
  DeviceTextureRef device = texture ? BaseTexture::GetDeviceTexture(texture.Get()) : nullptr;
  if (!device) {
    layer_ = std::make_unique<ColorLayer>(kOpaqueBlack, false, kStandardBlend);
    return;
  }
  layer_ = std::make_unique<TextureLayer>(std::move(device), TexCoordTransform(), kOpaqueWhite, write_alpha,
                                          kStandardBlend, 1);
}

void TextureArea::SetTextureColor(const Color& colour) {
  if (IsTextureLayer()) static_cast<TextureLayer*>(layer_.get())->SetColor(colour);
}

void TextureArea::SetRotation(float angle) {
  // Starting from a fresh matrix makes the angle absolute, so a second call replaces the first
  // turn. At a quarter turn c is 0 and s is 1, and the point (1, 0) goes to (0, 1).
  rotation_ = Matrix4();
  const float c = std::cos(angle), s = std::sin(angle);
  rotation_(0, 0) = c;
  rotation_(0, 1) = -s;
  rotation_(1, 0) = s;
  rotation_(1, 1) = c;
  RequestRedraw();
}

bool TextureArea::IsTextureLayer() const { return layer_ && layer_->GetKind() == AbstractPaintLayer::kTexture; }

int32_t TextureArea::GetTextureWidth() const {
  return IsTextureLayer() ? static_cast<const TextureLayer*>(layer_.get())->GetTextureWidth() : 0;
}

int32_t TextureArea::GetTextureHeight() const {
  return IsTextureLayer() ? static_cast<const TextureLayer*>(layer_.get())->GetTextureHeight() : 0;
}

void TextureArea::SetSizeFromTexture() {
  if (IsTextureLayer()) SetFixedSize(GetTextureWidth(), GetTextureHeight());
}

// Answers false before pushing anything when there is no layer, so callers must pop only after
// true.
bool TextureArea::DrawRotatedLayer(GraphicsEngine& engine) {
  if (!layer_) return false;
  const int32_t w = GetWidth(), h = GetHeight();
  // The half size is cut to a whole pixel: a 101 x 50 area has its centre at (50, 25), and with
  // the area at (200, 30) in the window the pivot is (250, 55).
  const float cx = static_cast<float>(static_cast<int32_t>(w * 0.5));
  const float cy = static_cast<float>(static_cast<int32_t>(h * 0.5));
  // The model-view already carries the area's place in the window: the turn is about the centre there.
  const Matrix4& current = engine.GetModelViewMatrix();
  // Read out before the first push, because current refers to the engine's own matrix and the
  // pushes may change it.
  const float tx = current(0, 3), ty = current(1, 3);
  // The pivot goes to the origin, the turn happens there, and the third matrix takes the pivot
  // back; another order would swing the layer about some other point.
  engine.PushModelViewTranslation(-(cx + tx), -(cy + ty), 0.0f);
  engine.PushModelViewMatrix(rotation_);
  engine.PushModelViewTranslation(cx + tx, cy + ty, 0.0f);
  DrawLayer(engine, GetLocalGeometry(), layer_.get());
  return true;
}

void TextureArea::PopRotation(GraphicsEngine& engine) {
  for (int i = 0; i < 3; ++i) engine.PopModelViewMatrix();
}

void TextureArea::Draw(GraphicsEngine& engine, bool) {
  if (DrawRotatedLayer(engine)) PopRotation(engine);
}

// ---------------------------------------------------------------------------------------------------------
// BackgroundView

void BackgroundView::Draw(GraphicsEngine& engine, bool) {
  if (layer_) DrawLayer(engine, GetLocalGeometry(), layer_.get());
}

void BackgroundView::PaintContent(GraphicsEngine& engine, bool force) {
  BasePainter* painter = GetCurrentPainter();
  const Geometry local = GetLocalGeometry();
  // Only a pushed layer may be popped: the stack below belongs to the views around this one.
  const bool pushed = painter && layer_;
  if (pushed) painter->PushLayer(engine, local, layer_.get(), false);
  if (layout_) {
    // The clip keeps the layout's drawing inside the view, and it is undone before the layer is
    // popped, in the reverse order of the pushes.
    engine.PushClippingRectangle(ToGpuRect(local));
    layout_->DrawIfNeeded(engine, force);
    engine.PopClippingRectangle();
  }
  if (pushed) painter->PopLayers(1);
}

// ---------------------------------------------------------------------------------------------------------
// MultiLayerTextureArea

MultiLayerTextureArea::MultiLayerTextureArea(int32_t count, const char* file, int line)
    : TextureArea(file, line), count_(std::clamp(count, 0, kMaximumLayers)) {}

MultiLayerTextureArea::~MultiLayerTextureArea() = default;

bool MultiLayerTextureArea::WantsKeyEvent(uint32_t event_type, uint32_t, const char*) {
  return event_type == QEL_KEYDOWN;
}

void MultiLayerTextureArea::SetPaintLayer(int32_t index, const AbstractPaintLayer* layer) {
  // The limit is the clamped count, not the array's size: with a count of 3, index 3 is ignored
  // although the array has eight slots.
  if (index < 0 || index >= count_) return;
  layers_[static_cast<size_t>(index)] = CopyOf(layer);
  RequestRedraw();
}

const AbstractPaintLayer* MultiLayerTextureArea::GetExtraLayer(int32_t index) const {
  if (index < 0 || index >= count_) return nullptr;
  return layers_[static_cast<size_t>(index)].get();
}

void MultiLayerTextureArea::Draw(GraphicsEngine& engine, bool) {
  // Without a first layer nothing was pushed, and the extra layers are not drawn either.
  if (!DrawRotatedLayer(engine)) return;
  GpuRS* states = engine.GetRenderStates();
  int enable = 0, source = BLEND_ONE, destination = BLEND_ZERO;
  if (states) {
    // The blend state is read before it is changed, so that the call after the loop can put back
    // what was set before this view drew.
    states->GetTavalBlendFactor(&enable, &source, &destination);
    states->SetAlphaBlend(true, BLEND_ONE, BLEND_SRC_ALPHA, 0, true);
  }
  const Geometry local = GetLocalGeometry();
  for (int32_t i = 0; i < count_; ++i) {
    // Slots draw in index order, so a higher index lies on top; empty ones are skipped.
    if (layers_[static_cast<size_t>(i)]) DrawLayer(engine, local, layers_[static_cast<size_t>(i)].get());
  }
  if (states) states->SetAlphaBlend(enable != 0, source, destination, 0, true);
  PopRotation(engine);
}

}  // namespace qel
