#pragma once
// What the canvas asks of the Tools window over it and of that window's "Image" tab, the HDR and
// colour-grading panel. The panels implement it and whoever makes a canvas attaches one (the application,
// for the main window's canvas); a canvas without one has no Tools window, and no histogram is computed.
#include <memory>

namespace qel {
class Histogram;
class MovableView;
}  // namespace qel

namespace dravolith {

class ImageItem;

class CanvasToolsInterface {
 public:
  virtual ~CanvasToolsInterface() = default;

  // The Tools window's view; null when it has none.
  virtual qel::MovableView* GetView() const = 0;
  // The "Image" tab is the window's active tab.
  virtual bool IsImageTabActive() const = 0;
  // The tab's histogram, which the canvas fills; null when it has none.
  virtual qel::Histogram* GetHistogram() const = 0;
  virtual void EnableHistogram() = 0;
  virtual void DisableHistogram() = 0;
  // The canvas's current item, or none.
  virtual void SetImageItem(std::shared_ptr<ImageItem> item) = 0;
  // The exposure pass's two values; the canvas hands them over when they change.
  virtual void ShowExposureReadouts(double log_average_luminance, double average_luminance) = 0;
  // The theme changed: the window's background and the tab's controls.
  virtual void ApplyTheme() = 0;
  // A loaded output modifier, to be listed for choosing.
  virtual void AddOutputModifier(const std::shared_ptr<ImageItem>& modifier) {}
  // Shows the output modifier panel when hidden, else hides it.
  virtual void ToggleOutputModifiers() {}
};

}  // namespace dravolith
