#pragma once
// What the area tests share: a main window thread made on the test's own thread (areas made afterwards
// belong to it, and its loop never runs, so nothing happens behind the test's back), a view that records
// what it is asked to draw, and a layout whose content takes a set size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Qel/Areas/View.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "support/KeepDriverLoaded.h"
#include "support/ToolkitStart.h"

namespace qel::test {

class WindowThreadFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeToolkit();
    AnswerMessageBoxesAtOnce();
    thread_ = MakeMainWindowThread("areas", 320, 240, 0, nullptr, false, nullptr, nullptr, kGraphicsApiOpenGL);
    ASSERT_NE(thread_, nullptr);
    KeepOpenGLDriverLoaded();
  }
  void TearDown() override { delete thread_; }

  GraphicsEngine& engine() { return *thread_->GetGraphicsEngine(); }

  WindowThread* thread_ = nullptr;
};

// Takes the floating reference of a new area.
template <class T>
ObjectRef<T> Make(T* area) {
  return ObjectRef<T>::Adopt(area);
}

// Records Draw and PaintContent, with the engine's disabled count and the painter's saved stacks at the
// time of the call.
class RecordingView : public View {
 public:
  void Draw(GraphicsEngine& engine, bool force) override { Note(engine, force ? "Draw force" : "Draw"); }
  void PaintContent(GraphicsEngine& engine, bool force) override {
    Note(engine, force ? "PaintContent force" : "PaintContent");
  }

  std::vector<std::string> calls;
  int32_t disabled_count = -1;
  int32_t saved_stacks = -1;
  size_t model_view_depth = 0;

 private:
  void Note(GraphicsEngine& engine, const char* call) {
    calls.emplace_back(call);
    disabled_count = engine.GetUIDisabledCount();
    saved_stacks = GetCurrentPainter() ? GetCurrentPainter()->GetSavedStackCount() : -1;
    model_view_depth = engine.GetModelViewStackDepth();
  }
};

// Its content takes `content` when laid out, as a linear layout's would.
class SizedLayout : public Layout {
 public:
  int32_t ComputeContentSize() override {
    ++computed;
    if (content.width > 0) SetSize(content.width, content.height);
    return SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_UNCHANGED;
  }

  Size content;
  int computed = 0;
};

// Appends a child at the end, as the layouts' append operations do.
inline void Append(Layout* layout, Area* child) { layout->AddChild(static_cast<size_t>(-1), child, 1, 0, 0, 100.0f); }

}  // namespace qel::test
