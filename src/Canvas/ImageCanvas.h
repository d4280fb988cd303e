#pragma once
// The central view of the main window: the current item's top level (face, slice or layer 0 of what it
// holds) centred, either fitted into the canvas or at one texel per pixel; with no item, the product
// name. The controller creates it and hands it the current item.
#include <memory>

#include <sigc++/signal.h>

#include "Qel/TextureViews/CanvasView.h"

namespace qel {
class StaticTextLine;
}  // namespace qel

namespace dravolith {

class ImageController;
class ImageItem;
struct ImageItemInfo;

class ImageCanvas : public qel::CanvasView {
 public:
  static constexpr int32_t kProductLabelPoints = 72;

  // The controller may be null (a canvas for tests of the items alone).
  explicit ImageCanvas(ImageController* controller, const char* file = nullptr, int line = 0);
  ~ImageCanvas() override;

  // After the canvas is resized, with the current item's info.
  sigc::signal<void, const ImageItemInfo&> image_info_changed;

  // An empty item clears the canvas. The clock flag is for items that animate; plain images ignore it.
  void SetImageItem(std::shared_ptr<ImageItem> item, bool restart_clock);
  const std::shared_ptr<ImageItem>& GetImageItem() const { return item_; }
  // Rebuilds what is drawn of the current item after its view mode or mip level changed.
  virtual void UpdateItemGeometry();

  void FitImageToCanvas();
  void ShowImageActualSize();
  bool IsFittedToCanvas() const { return fit_to_canvas_; }
  // Where the current item lands inside the canvas, in canvas pixels; empty without a drawable item.
  qel::Geometry ComputeImageRectangle() const;
  qel::StaticTextLine* GetProductLabel() const { return product_label_.Get(); }
  ImageController* GetController() const { return controller_; }

  void Draw(qel::GraphicsEngine& engine, bool force) override;
  void PaintContent(qel::GraphicsEngine& engine, bool force) override;
  void RefreshStyle() override;
  int32_t PostLayout(int32_t size_change) override;

 private:
  void DrawItem(qel::GraphicsEngine& engine);
  void DrawProductLabel(qel::GraphicsEngine& engine);

  std::shared_ptr<ImageItem> item_;
  ImageController* controller_;
  qel::ObjectRef<qel::StaticTextLine> product_label_;
  bool fit_to_canvas_ = false;
  int32_t last_width_ = -1;
  int32_t last_height_ = -1;
};

}  // namespace dravolith
