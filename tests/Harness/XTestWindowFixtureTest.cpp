// The XTest window fixture: a move to where the pointer already sits still reaches the window, so tests that move
// the pointer pass alone, in any order and on a fresh server.
#include <string>
#include <vector>

#include "Qel/Layouts/Layout.h"
#include "Qel/Threads/WindowThread.h"
#include "support/XTestWindowFixture.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

class XTestWindowFixtureTest : public test::XTestWindowFixture {};

TEST_F(XTestWindowFixtureTest, AMoveToWhereThePointerSitsStillReachesTheWindow) {
  OpenWindow("pointer moves", [this](WindowThread& thread) {
    thread.SetLayout(new Layout);
    thread.event_dispatched.connect([this](const Event& event) {
      if (event.type == QEL_MOUSE_MOVE) Note(std::to_string(event.x) + "," + std::to_string(event.y));
    });
  });
  for (const int x : {50, 50, 120, 120}) {
    MoveTo(x, 60);
    const std::vector<std::string> moves = TakeNotes();
    ASSERT_FALSE(moves.empty()) << x;
    EXPECT_EQ(moves.back(), std::to_string(x) + ",60");
  }
}

}  // namespace
}  // namespace qel
