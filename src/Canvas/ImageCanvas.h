#pragma once
// The central view of the main window: the current item's top level (face, slice or layer 0 of what it
// holds) at the item's zoom and pan, which the user changes with the zoom commands, the wheel and a drag;
// with no item, the product name. Made for a controller, which hands it the current item. Its renderer
// state and pointer handlers live in ImageCanvasImpl.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <sigc++/signal.h>

#include "Canvas/CanvasExport.h"
#include "Canvas/CanvasToolsInterface.h"
#include "Documents/ImageCanvasInterface.h"
#include "Qel/TextureViews/CanvasView.h"
#include "QelCore/Object.h"

namespace qel {
class StaticTextLine;
}  // namespace qel

namespace dravolith {

class ImageController;
class ImageItem;
struct ImageItemInfo;
struct ViewSettings;

class ImageCanvasImpl;

class ImageCanvas : public qel::CanvasView, public ImageCanvasInterface {
 public:
  static constexpr int32_t kProductLabelPoints = 72;

  // The controller may be null (a canvas for tests of the items alone).
  explicit ImageCanvas(ImageController* controller, const char* file = nullptr, int line = 0);
  ~ImageCanvas() override;

  // After the canvas is resized, with the current procedural item's info.
  sigc::signal<void, const ImageItemInfo&> image_info_changed;

  // An empty item, or one without a texture, clears the canvas. The clock flag is for items that animate;
  // plain images ignore it.
  void SetImageItem(std::shared_ptr<ImageItem> item, bool restart_clock) override;
  const std::shared_ptr<ImageItem>& GetImageItem() const { return item_; }
  // Rebuilds what is drawn of the current item after its view mode or mip level changed.
  void UpdateItemGeometry() override;
  void RequestCanvasRedraw() override { RequestRedraw(); }
  // The canvas's own redraws run a procedural item's passes again; damage from other views alone does not.
  void RequestRedraw(qel::WindowThread* thread = nullptr) override;
  // A redraw for what the pointer shows (hovered texel, readouts, a pan, the split line): nothing the passes
  // read has changed (a pass reading the pointer asks for its own redraw), so their last pictures are shown.
  void RequestPointerRedraw() { qel::CanvasView::RequestRedraw(); }

  // Channel setters redraw only when the mask changes; the other setters always do.
  void ShowAllChannels() override { SetChannelMask(0); }
  void ShowRedChannel() override { SetChannelMask(1); }
  void ShowGreenChannel() override { SetChannelMask(2); }
  void ShowBlueChannel() override { SetChannelMask(4); }
  void ShowAlphaChannel() override { SetChannelMask(8); }
  int32_t GetChannelMask() const;
  void ShowBackground() override;
  void HideBackground() override;
  bool IsBackgroundShown() const override;
  void ShowPixelGrid() override;
  void HidePixelGrid() override;
  bool IsPixelGridShown() const override;
  void EnableLinearFiltering() override;
  void DisableLinearFiltering() override;
  bool IsLinearFilteringEnabled() const override;
  // The current item's flags, left alone while the item locks them.
  void EnableSRGBSampling() override;
  void DisableSRGBSampling() override;
  bool IsSRGBSamplingEnabled() const override;
  void EnableGammaCorrection() override;
  void DisableGammaCorrection() override;
  bool IsGammaCorrectionEnabled() const override;

  void CycleViewMode() override;
  void FitImageToCanvas() override;
  void ShowImageActualSize() override;
  void ZoomIn() override;
  void ZoomOut() override;
  // The level one step smaller or larger, with the zoom doubled or halved so the image keeps its size.
  void NextMipLevel() override;
  void PreviousMipLevel() override;
  // Once per frame: the fitted or 1:1 zoom, or the user's zoom with its pan kept inside the canvas.
  void UpdateZoom();
  // Moves the pan by (dx, dy) as far as the image still covers the canvas; a smaller image is centred.
  void ClampPanOffset(int32_t dx, int32_t dy);

  // A running indicator is not restarted.
  void StartBusyIndicator(int32_t period) override;
  void OnBusyTimer(void* user_data);
  bool AddOutputModifier(std::shared_ptr<ImageItem> item) override;
  // The Tools window over the canvas (see CanvasToolsInterface); replaces the one attached before.
  void SetTools(std::unique_ptr<CanvasToolsInterface> tools);
  // Null until one is attached.
  CanvasToolsInterface* GetTools() const;
  // Shows or hides the Tools window and keeps the state in the setting tools_view_active.
  void ToggleToolsWindow() override;
  bool IsToolsWindowShown() const override;
  bool IsImageToolsTabActive() const override;
  // Shows or hides the Tools' output modifier panel.
  void ToggleOutputModifiersPanel() override;
  // A loaded modifier becomes the selected one; anything else (none included) clears the selection.
  void SelectOutputModifier(const std::shared_ptr<ImageItem>& modifier);
  std::shared_ptr<ImageItem> GetSelectedOutputModifier() const;
  const std::vector<std::shared_ptr<ImageItem>>& GetOutputModifiers() const;
  // Time and tick count start again at 0 for the current procedural item, and for the others as they
  // become current.
  void RestartShaderClock() override;
  // Writes view 1's picture as the controller's export request asks, with the next frame (which computes
  // the views whole); a failure shows the message popup with the path and the reason.
  void ExportView() override;
  // Called with every export's outcome once its frame has ended (tests and the benchmark).
  std::function<void(const ViewExportResult&)> view_exported;
  // Where the current item lands inside the canvas at its zoom and pan, in canvas pixels; empty without a
  // drawable item.
  qel::Geometry ComputeImageRectangle() const;
  // The whole-pixel top-left corner of the current item's picture on the canvas, as it is drawn: the one
  // placement that drawing and the texel under the pointer share. (0, 0) without an item.
  std::array<int32_t, 2> ComputePictureCorner() const;
  qel::StaticTextLine* GetProductLabel() const;
  // The tone curves of the Linear and Reinhard maps for a grey input x, with the set the panel edits (view
  // 2's while split view is on, else view 1's); 0 without an item.
  float EvaluateLinearToneCurve(float x) const;
  float EvaluateReinhardToneCurve(float x) const;
  ImageController* GetController() const { return controller_; }
  ImageCanvasImpl* GetImpl() const { return impl_.get(); }

  bool WantsKeyEvent(uint32_t event_type, uint32_t key_symbol, const char* text) override { return true; }
  void Draw(qel::GraphicsEngine& engine, bool force) override;
  // One frame of an item that holds a texture (every view mode but procedural): its status text when it
  // did not load, else the picture at the item's zoom and pan with the overlays. Fills the canvas with the
  // background colour where the picture does not cover it.
  void DrawTextureItem(qel::GraphicsEngine& engine, const qel::Color& background);
  void PaintContent(qel::GraphicsEngine& engine, bool force) override;
  void RefreshStyle() override;
  int32_t PostLayout(int32_t size_change) override;

 private:
  // After a frame: tells the outcome of an export the frame wrote, or that it could not.
  void FinishExport();
  // The edited set of the current item; null without one.
  const ViewSettings* ShownSettings() const;
  void DrawProductLabel(qel::GraphicsEngine& engine);
  void SetChannelMask(int32_t mask);
  void StepMipLevel(bool next);

  std::unique_ptr<ImageCanvasImpl> impl_;
  std::shared_ptr<ImageItem> item_;
  ImageController* controller_;
};

// The canvas of a controller (the main window's: the application makes it after the controller and hands
// it over), held by the reference returned.
qel::ObjectRef<ImageCanvas> CreateImageCanvas(ImageController* controller);

}  // namespace dravolith
