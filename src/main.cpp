#include "QelPlatform/Process.h"
#include "Startup/Startup.h"

int main(int argc, char** argv) {
  dravolith::StartupHooks hooks;
  // A confirmed hand-off wrote nothing and holds nothing the running instance needs: leaving without the
  // exit handlers and the libraries' finalisers saves the user's shell a few milliseconds.
  hooks.after_hand_off = [] { qel::platform::EndProcessNow(0); };
  return dravolith::RunDravolith(argc, argv, hooks);
}
