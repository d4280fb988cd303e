/*
 * Puts off building the Tools window's two tabs until they are needed, and forwards the canvas's
 * calls to them. Until then the item, the histogram switch and the exposure readouts are only
 * stored, and BuildTabs replays them once. Afterwards the same calls go straight to the panels.
 * The two panels come into being together in BuildTabs, so a set display_settings_ is the test for
 * both.
 */
#include "Panels/CanvasTools.h"

#include <utility>

#include "Canvas/ImageCanvas.h"
#include "Documents/ImageItem.h"
#include "Panels/CanvasDisplaySettings.h"
#include "Panels/CompositorPanel.h"
#include "Panels/OutputModifierPanel.h"
#include "Panels/ToolsWindow.h"
#include "Qel/Controls/Histogram.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/TextureViews/MovableView.h"
#include "Settings/DravolithConfig.h"

namespace dravolith {

CanvasTools::CanvasTools(ImageCanvas* canvas) : canvas_(canvas) {
  tools_window_ = std::make_unique<ToolsWindow>(canvas);
  tools_window_->Create();
  qel::MovableView* view = tools_window_->GetView();
  // Without a view there is no visibility signal to wait for, so the tabs are built at once.
  if (!view) {
    BuildTabs();
    return;
  }
  ConfigJson* config = DravolithConfig::GetInstance();
  if (config->GetBool("application", "restore_tool_view")) {
    if (config->GetBool("application", "tools_view_active")) {
      canvas->ShowMovableView(view);
    } else {
      canvas->HideMovableView(view);
    }
  } else {
    config->SetBool("application", "tools_view_active", false);
  }
  // A window the first frame shows needs its tabs now; a hidden one when it is first shown.
  if (view->IsVisible()) {
    BuildTabs();
  } else {
    shown_ = view->visibility_changed.connect([this](qel::Area*, bool visible) {
      if (visible) BuildTabs();
    });
  }
}

CanvasTools::~CanvasTools() {
  // The slot captures this, so it must go first: a visibility change during teardown would
  // otherwise call BuildTabs on a half-destroyed object.
  shown_.disconnect();
  modifier_panel_.reset();
  compositor_.reset();
  display_settings_.reset();
  tools_window_.reset();
}

void CanvasTools::BuildTabs() {
  // Makes repeated calls harmless; the visibility slot and both accessors can get here in any
  // order.
  if (display_settings_) return;
  shown_.disconnect();
  ImageCanvas* canvas = canvas_;
  display_settings_ = std::make_unique<CanvasDisplaySettings>(canvas);
  display_settings_->changed.connect([canvas] { canvas->RequestRedraw(); });
  image_tab_ = tools_window_->AddTab("Image", display_settings_->GetRootLayout());
  compositor_ = std::make_unique<CompositorPanel>(canvas, canvas->GetController());
  compositor_->Build();
  compositor_tab_ = tools_window_->AddTab("Compositor", compositor_->GetTopLayout());
  // The flag, not the pointer, tells whether an item was handed over, so an explicitly empty item
  // is passed on too.
  if (item_handed_) {
    compositor_->SetItem(item_);
    display_settings_->SetImageItem(item_);
  }
  if (histogram_enabled_) display_settings_->EnableHistogram();
  if (readouts_handed_) display_settings_->ShowExposureReadouts(readouts_[0], readouts_[1]);
  // Later items bypass this copy, and keeping it would hold the first item alive for as long as
  // the tools exist.
  item_.reset();
  // The list is emptied before the calls; a waiter that registers another one gets it run
  // immediately, because compositor_ is already set, and the loop's vector stays untouched.
  for (auto& then : std::exchange(compositor_waiters_, {})) then(*compositor_);
}

CanvasDisplaySettings* CanvasTools::DisplaySettings() {
  BuildTabs();
  return display_settings_.get();
}

CompositorPanel* CanvasTools::Compositor() {
  BuildTabs();
  return compositor_.get();
}

void CanvasTools::WhenCompositorBuilt(std::function<void(CompositorPanel&)> then) {
  if (compositor_) {
    then(*compositor_);
  } else if (then) {
    compositor_waiters_.push_back(std::move(then));
  }
}

qel::MovableView* CanvasTools::GetView() const { return tools_window_->GetView(); }

// The index stays -1 until BuildTabs adds the tab, which gives false here.
bool CanvasTools::IsImageTabActive() const { return image_tab_ >= 0 && tools_window_->IsActiveTab(image_tab_); }

qel::Histogram* CanvasTools::GetHistogram() const {
  return display_settings_ ? display_settings_->histogram_ : nullptr;
}

void CanvasTools::EnableHistogram() {
  histogram_enabled_ = true;
  if (display_settings_) display_settings_->EnableHistogram();
}

void CanvasTools::DisableHistogram() {
  histogram_enabled_ = false;
  if (display_settings_) display_settings_->DisableHistogram();
}

void CanvasTools::SetImageItem(std::shared_ptr<ImageItem> item) {
  if (!display_settings_) {
    item_handed_ = true;
    item_ = std::move(item);
    return;
  }
  // The compositor gets its copy first, since the move on the next line empties item.
  compositor_->SetItem(item);
  display_settings_->SetImageItem(std::move(item));
}

void CanvasTools::ShowExposureReadouts(double log_average_luminance, double average_luminance) {
  readouts_handed_ = true;
  // Only the latest pair is kept: after (0.1, 0.2) and then (0.3, 0.4), tabs built next show 0.3
  // and 0.4.
  readouts_ = {log_average_luminance, average_luminance};
  if (display_settings_) display_settings_->ShowExposureReadouts(log_average_luminance, average_luminance);
}

void CanvasTools::ApplyTheme() {
  tools_window_->ResetBackground();
  // Tabs built later take the theme as it is then.
  if (!display_settings_) return;
  display_settings_->ApplyTheme();
  compositor_->RefreshStyle();
}

OutputModifierPanel& CanvasTools::ModifierPanel() {
  if (!modifier_panel_) modifier_panel_ = std::make_unique<OutputModifierPanel>(canvas_);
  return *modifier_panel_;
}

void CanvasTools::AddOutputModifier(const std::shared_ptr<ImageItem>& modifier) {
  ModifierPanel().AddModifier(modifier);
}

void CanvasTools::ToggleOutputModifiers() { ModifierPanel().Toggle(); }

CanvasTools* AttachCanvasTools(ImageCanvas* canvas) {
  auto tools = std::make_unique<CanvasTools>(canvas);
  // Taken before the move, which leaves tools empty.
  CanvasTools* attached = tools.get();
  canvas->SetTools(std::move(tools));
  return attached;
}

}  // namespace dravolith
