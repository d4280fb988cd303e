#pragma once
// Pointer gestures over the "Compositor" tab of a canvas's Tools window, shared by the benchmark that times
// them and the test that counts their allocations: a paused composition of chained passes, and one gesture
// as a list of steps in window coordinates. The pointer hovers over the first four rows, presses a row's
// drag-out icon, drags the square down over the rows and out over the current pass's input slots, and lets
// go below the last slot, over no slot, so that nothing is wired and every gesture finds the same state.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Canvas/ImageCanvas.h"
#include "Composition/PassSource.h"
#include "Documents/ProceduralImageItem.h"
#include "Panels/CanvasTools.h"
#include "Panels/CompositorPanel.h"
#include "Panels/ItemListView.h"
#include "Panels/PassInputPanel.h"
#include "Panels/ToolsWindow.h"
#include "Qel/Tabs/TabView.h"
#include "Qel/TextureViews/TextureArea.h"

namespace qel::bench {

// A paused composition of `count` linked passes, each reading the one before, the first one current; null
// when a pass does not link. Needs the window's context current.
inline std::shared_ptr<dravolith::ProceduralImageItem> ChainedComposition(int count) {
  auto item = std::make_shared<dravolith::ProceduralImageItem>(nullptr, nullptr, false);
  item->buffer_width_ = item->buffer_height_ = 64;
  item->playing_ = false;
  std::shared_ptr<dravolith::ShaderPass> previous;
  for (int i = 0; i < count; ++i) {
    const std::string name = "Pass " + std::to_string(i);
    auto pass = item->CompileShaderPass(dravolith::ParseWrappedPassSource(
        name, "", "void mainImage(out vec4 o, in vec2 p) { o = vec4(p / 64.0, 0.5, 1.0); }"));
    if (!pass || !pass->linked_) return nullptr;
    pass->name_ = name;
    pass->input_passes_[0] = previous;
    previous = pass;
  }
  item->current_pass_ = item->passes_.front();
  return item;
}

// The canvas's Tools window shown on its "Compositor" tab. The window may already show: the canvas's tools
// restore it from the settings file, which other runs share.
inline dravolith::CompositorPanel& ShowCompositorTab(dravolith::ImageCanvas& canvas) {
  auto* tools = static_cast<dravolith::CanvasTools*>(canvas.GetTools());
  if (!canvas.IsToolsWindowShown()) canvas.ToggleToolsWindow();
  tools->tools_window_->GetTabView()->SelectTab(tools->compositor_tab_);
  return *tools->Compositor();
}

struct GestureStep {
  enum Kind { kMove, kPress, kRelease } kind;
  int32_t x, y;
};

// Where the gestures go over the shown composition: its first four rows and their drag-out icons, and the
// current pass's last input slot. False when the list is shorter or any of them lies outside the window.
struct CompositorGesturePlaces {
  std::vector<GestureStep> rows, handles;
  int32_t slot_x = 0, slot_y = 0, below_slot_y = 0;

  bool Find(const dravolith::CompositorPanel& panel, const dravolith::ProceduralImageItem& item, int32_t width,
            int32_t height) {
    qel::UIItemListView* list = panel.GetList();
    if (!list || list->GetItemCount() < 4 || !item.current_pass_) return false;
    const Geometry at = list->GetAbsoluteGeometry();
    rows.clear();
    handles.clear();
    for (size_t i = 0; i < 4; ++i) {
      const Geometry row = list->GetItem(i)->current;
      rows.push_back({GestureStep::kMove, at.x + row.x + row.width / 3, at.y + row.y + row.height / 2});
      const Geometry handle = list->GetDragOutRect(row);
      handles.push_back({GestureStep::kMove, at.x + handle.x + handle.width / 2, at.y + handle.y + handle.height / 2});
    }
    const auto page = dravolith::PassInputPanel::Of(item.current_pass_.get());
    const Geometry slot = page->GetSlotView(3)->GetAbsoluteGeometry();
    slot_x = slot.x + slot.width / 2;
    slot_y = slot.y + slot.height / 2;
    below_slot_y = slot.y + slot.height + 4;
    return rows.back().y < height && below_slot_y < height && slot.x + slot.width < width;
  }

  // Gesture number n: presses alternate between the second and third rows, so that two presses in a row are
  // never a double click; it ends at one of two places outside the tab, away from where it started.
  std::vector<GestureStep> Gesture(int n, int32_t rest_x, int32_t rest_y) const {
    std::vector<GestureStep> steps(rows.begin(), rows.end());
    const GestureStep handle = handles[static_cast<size_t>(1 + n % 2)];
    steps.push_back(handle);
    steps.push_back({GestureStep::kPress, handle.x, handle.y});
    steps.push_back({GestureStep::kMove, handle.x - 12, handle.y + 3});
    for (const GestureStep& row : rows) steps.push_back({GestureStep::kMove, row.x, row.y + 2});
    steps.push_back({GestureStep::kMove, slot_x, slot_y});
    steps.push_back({GestureStep::kMove, slot_x, below_slot_y});
    steps.push_back({GestureStep::kRelease, slot_x, below_slot_y});
    steps.push_back({GestureStep::kMove, rest_x - n % 2, rest_y});
    return steps;
  }
};

// Whether any pass of the item reads something through its last slot (a gesture wired one).
inline bool AnyLastSlotWired(const dravolith::ProceduralImageItem& item) {
  for (const auto& pass : item.passes_) {
    if (pass->input_passes_[3]) return true;
  }
  return false;
}

}  // namespace qel::bench
