#include "QelPlatform/Process.h"
#include "Startup/Startup.h"

int main(int argc, char** argv) {
  dravolith::StartupHooks hooks;
  // A confirmed hand-off wrote nothing and holds nothing the running instance needs: leaving without the
  // exit handlers and the libraries' finalisers saves the user's shell a few milliseconds.
  hooks.after_hand_off = [] { qel::platform::EndProcessNow(0); };
  // What earlier runs found of the driver (linked programs, its half-float rule) is read back: the first
  // frame waits for no compiler and no probe.
  dravolith::KeepDriverFindingsBetweenRuns();
  return dravolith::RunDravolith(argc, argv, hooks);
}
