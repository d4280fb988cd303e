#pragma once
// The viewer's start: theme, version data, command line, hand-off to a running instance, the main window's
// size, the application object driven through the toolkit program's steps, and the exit code.
#include <functional>

namespace dravolith {

class Dravolith;

// The toolkit's name for the guard that tells a second start of the viewer from the first.
inline constexpr char kInstanceGuardName[] = "brennolt-dravolith";
inline constexpr char kApplicationTitle[] = "Dravolith";

struct StartupHooks {
  // Called once the user interface is built, just before the main loop runs.
  std::function<void(Dravolith& application)> before_run;
  // Called once the running instance has confirmed taking this start's hand-off, before RunDravolith
  // returns 0. Nothing of the run is left to save then: the program's main ends the process here.
  std::function<void()> after_hand_off;
};

// Keeps the driver's linked programs ("<cache>/dravolith/programs") and its probed half-float rule
// ("<cache>/dravolith/half-target-rule") in the user's cache between runs, so that a start after the first
// compiles no shader and draws no probe before its first frame. The program's main calls it; in-process
// callers (tests) keep both in memory.
void KeepDriverFindingsBetweenRuns();

// Replaces the 32 theme rows of the toolkit with the application's theme.
void ApplyApplicationTheme();

// The whole run of the program: 0 when it ran and ended in order or answered an informational option, 1
// when it could not start, could not write the version file or could not hand its file to the running
// instance.
int RunDravolith(int argc, char** argv, const StartupHooks& hooks = {});

}  // namespace dravolith
