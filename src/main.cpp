#include "QelPlatform/Process.h"
#include "Startup/Startup.h"

int main(int argc, char** argv) {
  dravolith::StartupHooks hooks;
  // A confirmed hand-off wrote nothing and holds nothing the running instance needs: leaving without the
  // exit handlers and the libraries' finalisers saves the user's shell a few milliseconds.
  hooks.after_hand_off = [] { qel::platform::EndProcessNow(0); };
  // Programs linked by earlier runs load from the driver's binaries: the first frame waits for no compiler.
  dravolith::KeepProgramBinariesBetweenRuns();
  return dravolith::RunDravolith(argc, argv, hooks);
}
