#pragma once
// A window thread whose loop never runs (see FakeClockWindow) with a plain layout as its content, into which
// the controls' tests put the controls they try.
#include "Qel/Areas/AreaFixtures.h"
#include "Qel/Layouts/Layout.h"
#include "support/FakeClockWindow.h"

namespace qel::test {

class ControlWindow : public FakeClockWindow {
 protected:
  void SetUp() override {
    FakeClockWindow::SetUp();
    main_ = Make(new Layout);
    thread_->SetLayout(main_.Get());
  }
  void TearDown() override {
    main_->Clear();
    main_.Release();
    FakeClockWindow::TearDown();
  }

  ObjectRef<Layout> main_;
};

}  // namespace qel::test
