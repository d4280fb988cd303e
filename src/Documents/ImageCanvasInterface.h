#pragma once
// What the controller asks of the canvas: the current item, the view toggles and queries, the view
// steps, the busy indicator, the output modifiers and the tools window. ImageCanvas implements it; the
// controller holds the canvas only through it, so its tests can put a recording canvas in its place.
#include <cstdint>
#include <memory>

namespace dravolith {

class ImageItem;

class ImageCanvasInterface {
 public:
  virtual ~ImageCanvasInterface() = default;

  // An empty item clears the canvas. The flag restarts the clock of an item that animates.
  virtual void SetImageItem(std::shared_ptr<ImageItem> item, bool restart_clock) = 0;
  // Rebuilds what is drawn of the current item after its view mode, level or orientation changed.
  virtual void UpdateItemGeometry() = 0;
  virtual void RequestCanvasRedraw() = 0;

  // Channel mask 0, 1, 2, 4, 8.
  virtual void ShowAllChannels() = 0;
  virtual void ShowRedChannel() = 0;
  virtual void ShowGreenChannel() = 0;
  virtual void ShowBlueChannel() = 0;
  virtual void ShowAlphaChannel() = 0;
  virtual void ShowBackground() = 0;
  virtual void HideBackground() = 0;
  virtual bool IsBackgroundShown() const = 0;
  virtual void ShowPixelGrid() = 0;
  virtual void HidePixelGrid() = 0;
  virtual bool IsPixelGridShown() const = 0;
  virtual void EnableLinearFiltering() = 0;
  virtual void DisableLinearFiltering() = 0;
  virtual bool IsLinearFilteringEnabled() const = 0;
  // The current item's flags; refused while the item locks them.
  virtual void EnableSRGBSampling() = 0;
  virtual void DisableSRGBSampling() = 0;
  virtual bool IsSRGBSamplingEnabled() const = 0;
  virtual void EnableGammaCorrection() = 0;
  virtual void DisableGammaCorrection() = 0;
  virtual bool IsGammaCorrectionEnabled() const = 0;

  // The current item's view cycle (cube maps), then a redraw.
  virtual void CycleViewMode() = 0;
  virtual void FitImageToCanvas() = 0;
  virtual void ShowImageActualSize() = 0;
  virtual void ZoomIn() = 0;
  virtual void ZoomOut() = 0;
  virtual void NextMipLevel() = 0;
  virtual void PreviousMipLevel() = 0;

  // Keeps the busy indicator going while the controller loads; the period is in milliseconds.
  virtual void StartBusyIndicator(int32_t period) = 0;
  virtual bool AddOutputModifier(std::shared_ptr<ImageItem> item) = 0;
  virtual void ToggleToolsWindow() = 0;
  virtual bool IsToolsWindowShown() const = 0;
  virtual bool IsImageToolsTabActive() const = 0;
  virtual void ToggleOutputModifiersPanel() = 0;
  virtual void RestartShaderClock() = 0;
  // Writes view 1 as the controller's export request asks; a canvas that cannot does nothing.
  virtual void ExportView() {}
};

}  // namespace dravolith
