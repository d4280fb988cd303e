#pragma once
// What the HDR panel tests share: a window thread whose loop never runs, the panel built on it without a
// canvas, items without a texture (the panel reads only their settings), and a count of the panel's change
// signal.
#include <gtest/gtest.h>

#include <memory>

#include "Documents/ImageItem.h"
#include "Panels/CanvasDisplaySettings.h"
#include "support/FakeClockWindow.h"

namespace dravolith::test {

class HdrPanelWindow : public qel::test::FakeClockWindow {
 protected:
  void SetUp() override {
    FakeClockWindow::SetUp();
    panel_ = std::make_unique<CanvasDisplaySettings>(nullptr);
    panel_->changed.connect([this] { ++changes_; });
  }
  void TearDown() override {
    panel_.reset();
    FakeClockWindow::TearDown();
  }
  static std::shared_ptr<ImageItem> MakeItem() { return std::make_shared<ImageItem>(nullptr, nullptr, nullptr); }
  // The number of change signals since the last call.
  int TakeChanges() { return std::exchange(changes_, 0); }

  std::unique_ptr<CanvasDisplaySettings> panel_;
  int changes_ = 0;
};

}  // namespace dravolith::test
