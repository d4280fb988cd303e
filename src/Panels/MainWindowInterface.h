#pragma once
// What the main window's floating bars and panels ask of the window that holds them: its present metrics,
// whether the other bars are shown or sliding (a panel keeps still while another slides) and a new layout
// after each slide step. The application implements it; a panel without one answers with the metrics of a
// window in its normal state.
#include <cstdint>

namespace dravolith {

class MainWindowInterface {
 public:
  // In pixels at UI scale 1.
  static constexpr int32_t kBorderWidth = 6;
  static constexpr int32_t kTitleHeight = 30;
  static constexpr int32_t kStatusBarHeight = 28;

  virtual ~MainWindowInterface() = default;

  virtual int32_t GetBorderWidth() const = 0;
  virtual int32_t GetTitleHeight() const = 0;
  virtual bool IsToolBarRevealed() const = 0;
  virtual bool IsToolBarAnimating() const = 0;
  virtual bool IsStatusBarRevealed() const = 0;
  virtual bool IsStatusBarAnimating() const = 0;
  virtual bool IsOpenFilesPanelAnimating() const = 0;
  // The values of the window's size signal; callers outside that signal pass zeros.
  virtual void RelayoutMainWindow(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
};

}  // namespace dravolith
