// A button in a real window driven with XTest: press, leave, re-enter and release inside give the states
// pressed, normal, pressed, prelight and one click; a release outside gives normal and no click.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Qel/Areas/AreaFixtures.h"
#include "Qel/Controls/Button.h"
#include "QelGraphics/Display/Event.h"
#include "support/TestWindow.h"
#include "support/WindowThreadHarness.h"
#include "support/XTestInput.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::WaitFor;
using test::WindowThreadHarness;

class ButtonOnWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    harness_ = std::make_unique<WindowThreadHarness>(WindowThreadHarness::Options{
        .title = "button", .width = 300, .height = 200, .before_loop = [this](WindowThread& thread) {
          auto* layout = new Layout;
          thread.SetLayout(layout);
          button_ = new Button("Press", __FILE__, __LINE__);
          test::Append(layout, button_);
          button_->SetGeometry(20, 20, 100, 30);
          button_->state_changed.connect(
              [this](AbstractButton* b) { Note("state" + std::to_string(b->GetVisualState())); });
          button_->clicked.connect([this](Button*) { Note("clicked"); });
          thread.event_dispatched.connect([this](const Event& event) {
            if (event.type < dispatched_.size()) ++dispatched_[event.type];
          });
        }});
    ASSERT_TRUE(harness_->ok());
    ASSERT_TRUE(input_.ok());
    int width = 0, height = 0;
    ASSERT_TRUE(WaitFor([&] { return test::FindShownWindow(input_.display(), "button", &x_, &y_, &width, &height); }));
    ASSERT_TRUE(WaitFor([&] { return harness_->thread()->GetPresentedFrameCount() > 0; }));
  }
  void TearDown() override {
    harness_.reset();
    test::KeepOpenGLDriverLoaded();
  }
  void Note(const std::string& entry) {
    std::lock_guard lock(mutex_);
    log_.push_back(entry);
  }
  // Injects one action and waits until the window thread has dispatched an event of that type for it.
  template <class Action>
  void Do(uint32_t type, Action action) {
    const int before = dispatched_[type];
    action();
    ASSERT_TRUE(WaitFor([&] { return dispatched_[type] > before; }, 10000)) << type;
  }
  void MoveTo(int x, int y) { Do(QEL_MOUSE_MOVE, [&] { input_.MoveTo(x_ + x, y_ + y); }); }
  void Press(bool down) { Do(down ? QEL_MOUSE_PRESSED : QEL_MOUSE_RELEASED, [&] { input_.Button(1, down); }); }
  std::vector<std::string> Take() {
    std::vector<std::string> log;
    EXPECT_TRUE(harness_->Call([&] {
      std::lock_guard lock(mutex_);
      log.swap(log_);
    }));
    return log;
  }

  std::unique_ptr<WindowThreadHarness> harness_;
  test::XTestInput input_;
  int x_ = 0, y_ = 0;
  Button* button_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> log_;
  std::array<std::atomic<int>, 256> dispatched_{};
};

TEST_F(ButtonOnWindow, ReleaseInsideClicksOnceReleaseOutsideDoesNot) {
  MoveTo(250, 150);
  Take();
  MoveTo(40, 30);
  Press(true);
  MoveTo(200, 150);
  MoveTo(50, 35);
  Press(false);
  EXPECT_EQ(Take(), (std::vector<std::string>{"state2", "state0", "state1", "state0", "state2", "clicked"}));

  Press(true);
  MoveTo(200, 150);
  Press(false);
  EXPECT_EQ(Take(), (std::vector<std::string>{"state0", "state1", "state1"}));
}

}  // namespace
}  // namespace qel
