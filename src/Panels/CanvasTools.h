#pragma once
// The Tools window over an image canvas with its "Image" tab, the HDR and colour-grading panel: what the
// canvas asks of them. Made for one canvas and attached to it (ImageCanvas::SetTools); at once shown or
// hidden by the settings restore_tool_view and tools_view_active. The window's tabs ("Image" and
// "Compositor") are built the first time the window is shown or a tab is asked for: a hidden window costs
// the start-up nothing but its frame, and what the canvas hands over meanwhile reaches the tabs once made.
// The output modifiers' panel, hidden until toggled, is made when first toggled or given a modifier.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <sigc++/connection.h>

#include "Canvas/CanvasToolsInterface.h"

namespace dravolith {

class CanvasDisplaySettings;
class CompositorPanel;
class OutputModifierPanel;
class ImageCanvas;
class ToolsWindow;

class CanvasTools : public CanvasToolsInterface {
 public:
  explicit CanvasTools(ImageCanvas* canvas);
  // The panel goes before the window that shows it.
  ~CanvasTools() override;
  CanvasTools(const CanvasTools&) = delete;
  CanvasTools& operator=(const CanvasTools&) = delete;

  qel::MovableView* GetView() const override;
  bool IsImageTabActive() const override;
  qel::Histogram* GetHistogram() const override;
  void EnableHistogram() override;
  void DisableHistogram() override;
  void SetImageItem(std::shared_ptr<ImageItem> item) override;
  void ShowExposureReadouts(double log_average_luminance, double average_luminance) override;
  void ApplyTheme() override;
  void AddOutputModifier(const std::shared_ptr<ImageItem>& modifier) override;
  void ToggleOutputModifiers() override;

  // The tabs, built now when they are not yet.
  CanvasDisplaySettings* DisplaySettings();
  CompositorPanel* Compositor();
  bool HasTabs() const { return display_settings_ != nullptr; }
  // The output modifiers' panel, made now when it is not yet.
  OutputModifierPanel& ModifierPanel();
  // Runs then with the compositor tab: now when the tabs are built, else once they are.
  void WhenCompositorBuilt(std::function<void(CompositorPanel&)> then);

  std::unique_ptr<ToolsWindow> tools_window_;
  std::unique_ptr<CanvasDisplaySettings> display_settings_;
  std::unique_ptr<OutputModifierPanel> modifier_panel_;
  std::unique_ptr<CompositorPanel> compositor_;
  int32_t compositor_tab_ = -1;
  int32_t image_tab_ = -1;

 private:
  void BuildTabs();

  ImageCanvas* canvas_ = nullptr;
  sigc::connection shown_;
  // What the canvas handed over before the tabs were built.
  bool item_handed_ = false;
  std::shared_ptr<ImageItem> item_;
  bool histogram_enabled_ = false;
  bool readouts_handed_ = false;
  std::array<double, 2> readouts_{};
  std::vector<std::function<void(CompositorPanel&)>> compositor_waiters_;
};

// Makes the canvas's Tools window and attaches it (as the application does for the main window's canvas);
// the canvas owns it.
CanvasTools* AttachCanvasTools(ImageCanvas* canvas);

}  // namespace dravolith
