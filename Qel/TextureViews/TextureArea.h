#pragma once
// Views whose look is one paint layer: TextureArea draws a colour or a texture, optionally turned about its
// centre, and re-emits its mouse-down and drag positions; BackgroundView draws its layer unturned and keeps
// it on the painter's stack as the background of its content; MultiLayerTextureArea draws up to eight
// extra layers over the first.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <sigc++/signal.h>

#include "Qel/Areas/View.h"
#include "Qel/Painter/PaintLayer.h"
#include "QelCore/Color.h"
#include "QelCore/Matrix4.h"

namespace qel {

class Texture2D;

class TextureArea : public View {
  QEL_OBJECT_TYPE(TextureArea, View)

 public:
  // Opaque black, alpha left as it is, blended with one and one minus source alpha.
  explicit TextureArea(const char* file = nullptr, int line = 0);
  ~TextureArea() override;

  void Draw(GraphicsEngine& engine, bool force) override;

  // Keeps a copy of the layer; null leaves the area without a layer, which draws nothing.
  void SetPaintLayer(const AbstractPaintLayer* layer);
  // A copy owned by the caller; null without a layer.
  std::unique_ptr<AbstractPaintLayer> GetPaintLayer() const;
  void SetColor(const Color& colour, bool write_alpha, const AlphaBlendState& blend);
  // One texel per pixel from the corner, repeated; a null texture changes nothing.
  void SetTexture(Texture2D* texture, const Color& colour, bool write_alpha, bool flip_vertically);
  // A texture from a raw RGBA dump in memory; a block that is not one leaves the area showing nothing.
  void SetImage(const void* block, size_t block_size, const Color& colour, bool write_alpha);
  // Any file the load chain reads, stretched over the area; one it cannot read turns the area black.
  // Queues no redraw.
  void LoadImageFile(const std::string& path, bool write_alpha);
  // The modulation colour of a texture layer; nothing for other layers. Queues no redraw.
  void SetTextureColor(const Color& colour);
  // Turns the layer by the angle (radians) about (int(width / 2), int(height / 2)).
  void SetRotation(float angle);
  const Matrix4& GetRotation() const { return rotation_; }

  bool IsTextureLayer() const;
  // 0 unless the layer is a texture layer.
  int32_t GetTextureWidth() const;
  int32_t GetTextureHeight() const;
  // Fixes the area's size to the texture's, for a texture layer.
  void SetSizeFromTexture();

  sigc::signal<void, int, int> mouse_down_position;
  sigc::signal<void, int, int> mouse_drag_position;

 protected:
  // Draws the layer over the local rectangle turned by the rotation; the three matrices it pushed stay
  // pushed so that a subclass can draw more in the same frame, and must be popped by the caller.
  bool DrawRotatedLayer(GraphicsEngine& engine);
  static void PopRotation(GraphicsEngine& engine);

  std::unique_ptr<AbstractPaintLayer> layer_;
  Matrix4 rotation_;
};

class BackgroundView : public TextureArea {
  QEL_OBJECT_TYPE(BackgroundView, TextureArea)

 public:
  explicit BackgroundView(const char* file = nullptr, int line = 0) : TextureArea(file, line) {}

  void Draw(GraphicsEngine& engine, bool force) override;
  // The layer stays on the painter's stack while the content layout draws, as its background.
  void PaintContent(GraphicsEngine& engine, bool force) override;
};

class MultiLayerTextureArea : public TextureArea {
  QEL_OBJECT_TYPE(MultiLayerTextureArea, TextureArea)

 public:
  static constexpr int32_t kMaximumLayers = 8;

  // The count is clamped to 0..8; every slot starts empty.
  explicit MultiLayerTextureArea(int32_t count, const char* file = nullptr, int line = 0);
  ~MultiLayerTextureArea() override;

  bool WantsKeyEvent(uint32_t event_type, uint32_t key_symbol, const char* text) override;
  void Draw(GraphicsEngine& engine, bool force) override;

  // Replaces the slot's layer with a copy (null empties it); an index outside the slots is ignored.
  void SetPaintLayer(int32_t index, const AbstractPaintLayer* layer);
  using TextureArea::SetPaintLayer;
  int32_t GetLayerCount() const { return count_; }
  const AbstractPaintLayer* GetExtraLayer(int32_t index) const;

 private:
  int32_t count_;
  std::array<std::unique_ptr<AbstractPaintLayer>, kMaximumLayers> layers_;
};

}  // namespace qel
