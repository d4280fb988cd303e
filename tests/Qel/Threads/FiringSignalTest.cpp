// Firing without allocation keeps emit's rules for slots that connect or disconnect while it runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sigc++/connection.h>

#include "Qel/Threads/FiringSignal.h"

namespace qel {
namespace {

// Four slots are connected in the order self, middle, later, blocked; the first two change the
// slot list from inside the firing, so the recorded calls show which changes take effect at once
// and which wait.
TEST(FiringSignal, SlotsChangedDuringAFiringFollowEmitsRules) {
  FiringSignal<int> signal;
  std::vector<std::string> calls;
  sigc::connection self, later;
  self = signal.connect([&](int value) {
    calls.push_back("self " + std::to_string(value));
    self.disconnect();
  });
  signal.connect([&](int value) {
    calls.push_back("middle " + std::to_string(value));
    later.disconnect();
    signal.connect([&](int value) { calls.push_back("added " + std::to_string(value)); });
  });
  later = signal.connect([&](int value) { calls.push_back("later " + std::to_string(value)); });
  sigc::connection blocked = signal.connect([&](int value) { calls.push_back("blocked"); });
  blocked.block();

  // Later is cut off before its turn and stays silent; the slot added by middle has to wait for
  // the next firing.
  signal.Fire(1);
  EXPECT_EQ(calls, (std::vector<std::string>{"self 1", "middle 1"}));
  calls.clear();
  signal.Fire(2);
  EXPECT_EQ(calls, (std::vector<std::string>{"middle 2", "added 2"}));
  // Middle, the blocked slot, which still counts, and one added slot from each of the two firings.
  EXPECT_EQ(signal.size(), 4u);

  FiringSignal<int> empty;
  empty.Fire(3);
}

}  // namespace
}  // namespace qel
