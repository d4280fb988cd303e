#pragma once
// An image canvas of 640 x 480 made on a compute-pass window thread, with the thread's engine: for tests of
// the canvas renderer's GPU work (targets, flattening, the per-view chain). The canvas is released on the
// window thread before the thread ends.
#include <gtest/gtest.h>

#include "Canvas/ImageCanvas.h"
#include "Canvas/ImageCanvasImpl.h"
#include "Panels/CanvasTools.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "src/Canvas/OpenGL/ComputePassFixture.h"

namespace dravolith::test {

class CanvasWindowTest : public ComputePassTest {
 protected:
  void SetUp() override {
    ComputePassTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(OnWindow([this] {
      canvas_ = CreateImageCanvas(nullptr);
      AttachCanvasTools(canvas_.Get());
      canvas_->SetSize(640, 480);
      engine_ = display_->GetGraphicsEngine();
    }));
    ASSERT_TRUE(canvas_ && engine_);
  }
  void TearDown() override {
    if (harness_ && harness_->ok()) OnWindow([this] { canvas_.Release(); });
    ComputePassTest::TearDown();
  }

  ImageCanvasImpl& Impl() { return *canvas_->GetImpl(); }
  CanvasTools& Tools() { return *static_cast<CanvasTools*>(canvas_->GetTools()); }

  qel::ObjectRef<ImageCanvas> canvas_;
  qel::GraphicsEngine* engine_ = nullptr;
};

}  // namespace dravolith::test
