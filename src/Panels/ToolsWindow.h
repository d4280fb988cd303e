#pragma once
// The panel with tabs that the image canvas shows over the image. The canvas creates it, adds its pages and
// shows or hides it; this class builds the panel (a movable view of the canvas that the user cannot drag,
// without a title bar), passes tab operations on to its tab view and keeps the panel inside the canvas: a
// panel taller than a short canvas would put its lower controls, and the grip that shrinks it, out of reach
// while its scroll view saw no need to scroll.
#include <cstdint>
#include <memory>
#include <string>

namespace qel {
class CanvasView;
class Layout;
class MovableView;
class TabView;
}  // namespace qel

namespace dravolith {

struct ToolsWindowImpl;

class ToolsWindow {
 public:
  // Sizes at a UI scale of 1.
  static constexpr int32_t kWidth = 432;
  static constexpr int32_t kHeight = 900;
  static constexpr int32_t kMinimumHeight = 300;

  // No view until Create.
  explicit ToolsWindow(qel::CanvasView* canvas);
  // Releases the reference it took on the view.
  ~ToolsWindow();
  ToolsWindow(const ToolsWindow&) = delete;
  ToolsWindow& operator=(const ToolsWindow&) = delete;

  // Builds the panel and adds it to the canvas; nothing when it exists.
  void Create();
  // The new tab's index; -1 before Create, for a null content or one that is already a tab.
  int32_t AddTab(const std::string& name, qel::Layout* content);
  // Null before Create.
  qel::MovableView* GetView() const;
  qel::TabView* GetTabView() const;
  // Ignored for a negative index.
  void HideTab(int32_t index);
  // False for a negative index.
  bool IsActiveTab(int32_t index) const;
  bool IsFixed() const;
  // A new background of the current panel colour.
  void ResetBackground();
  // Fits the panel into a canvas of that size (called on every canvas resize): no larger than its wanted
  // size (the size it was built with, or the last one the user gave it with the grip) nor than the canvas,
  // and moved back inside. The size limits of the view still hold.
  void FitIntoCanvas(int32_t canvas_width, int32_t canvas_height);

 private:
  std::unique_ptr<ToolsWindowImpl> impl_;
};

}  // namespace dravolith
