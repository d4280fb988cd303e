#pragma once
// The central view of the main window: the current item's top level (face, slice or layer 0 of what it
// holds) centred, either fitted into the canvas or at one texel per pixel; with no item, the product
// name. The controller creates it and hands it the current item.
#include <memory>
#include <vector>

#include <sigc++/signal.h>

#include "Documents/ImageCanvasInterface.h"
#include "Qel/TextureViews/CanvasView.h"

namespace qel {
class StaticTextLine;
}  // namespace qel

namespace dravolith {

class ImageController;
class ImageItem;
struct ImageItemInfo;

class ImageCanvas : public qel::CanvasView, public ImageCanvasInterface {
 public:
  static constexpr int32_t kProductLabelPoints = 72;

  // The controller may be null (a canvas for tests of the items alone).
  explicit ImageCanvas(ImageController* controller, const char* file = nullptr, int line = 0);
  ~ImageCanvas() override;

  // After the canvas is resized, with the current item's info.
  sigc::signal<void, const ImageItemInfo&> image_info_changed;

  // An empty item clears the canvas. The clock flag is for items that animate; plain images ignore it.
  // Only a loaded item is drawn: one with another status leaves the canvas empty.
  void SetImageItem(std::shared_ptr<ImageItem> item, bool restart_clock) override;
  const std::shared_ptr<ImageItem>& GetImageItem() const { return item_; }
  // Rebuilds what is drawn of the current item after its view mode or mip level changed.
  void UpdateItemGeometry() override;
  void RequestCanvasRedraw() override { RequestRedraw(); }

  // The view toggles are kept here for the display passes, which read them once they exist.
  void ShowAllChannels() override { SetChannelMask(0); }
  void ShowRedChannel() override { SetChannelMask(1); }
  void ShowGreenChannel() override { SetChannelMask(2); }
  void ShowBlueChannel() override { SetChannelMask(4); }
  void ShowAlphaChannel() override { SetChannelMask(8); }
  int32_t GetChannelMask() const { return channel_mask_; }
  void ShowBackground() override;
  void HideBackground() override;
  bool IsBackgroundShown() const override { return background_shown_; }
  void ShowPixelGrid() override;
  void HidePixelGrid() override;
  bool IsPixelGridShown() const override { return pixel_grid_shown_; }
  void EnableLinearFiltering() override;
  void DisableLinearFiltering() override;
  bool IsLinearFilteringEnabled() const override { return linear_filtering_; }
  void EnableSRGBSampling() override;
  void DisableSRGBSampling() override;
  bool IsSRGBSamplingEnabled() const override;
  void EnableGammaCorrection() override;
  void DisableGammaCorrection() override;
  bool IsGammaCorrectionEnabled() const override;

  void CycleViewMode() override;
  void FitImageToCanvas() override;
  void ShowImageActualSize() override;
  // The zoom table comes with the canvas's pointer input; until then the zoom stays.
  void ZoomIn() override { RequestRedraw(); }
  void ZoomOut() override { RequestRedraw(); }
  void NextMipLevel() override;
  void PreviousMipLevel() override;
  void StartBusyIndicator(int32_t) override { RequestRedraw(); }
  bool AddOutputModifier(std::shared_ptr<ImageItem> item) override;
  // The floating tools window comes with the canvas's panels; until then only its stored state changes.
  void ToggleToolsWindow() override;
  bool IsToolsWindowShown() const override { return tools_window_shown_; }
  bool IsImageToolsTabActive() const override { return false; }
  void ToggleOutputModifiersPanel() override {}
  void RestartShaderClock() override {}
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
  void SetChannelMask(int32_t mask);

  std::shared_ptr<ImageItem> item_;
  ImageController* controller_;
  qel::ObjectRef<qel::StaticTextLine> product_label_;
  bool fit_to_canvas_ = false;
  int32_t channel_mask_ = 0;
  bool background_shown_ = true;
  bool pixel_grid_shown_ = false;
  bool linear_filtering_ = false;
  bool tools_window_shown_ = false;
  std::vector<std::shared_ptr<ImageItem>> output_modifiers_;
  int32_t last_width_ = -1;
  int32_t last_height_ = -1;
};

}  // namespace dravolith
