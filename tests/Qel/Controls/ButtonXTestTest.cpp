// A button in a real window driven with XTest: press, leave, re-enter and release inside give the states
// pressed, normal, pressed, prelight and one click; a release outside gives normal and no click.
#include <string>
#include <vector>

#include "Qel/Areas/AreaFixtures.h"
#include "Qel/Controls/Button.h"
#include "support/XTestWindowFixture.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

class ButtonOnWindow : public test::XTestWindowFixture {
 protected:
  void SetUp() override {
    OpenWindow("button", [this](WindowThread& thread) {
      auto* layout = new Layout;
      thread.SetLayout(layout);
      button_ = new Button("Press", __FILE__, __LINE__);
      test::Append(layout, button_);
      button_->SetGeometry(20, 20, 100, 30);
      button_->state_changed.connect([this](AbstractButton* b) { Note("state" + std::to_string(b->GetVisualState())); });
      button_->clicked.connect([this](Button*) { Note("clicked"); });
    });
  }
  void Press(bool down) { PressButton(down); }
  std::vector<std::string> Take() { return TakeNotes(); }

  Button* button_ = nullptr;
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
