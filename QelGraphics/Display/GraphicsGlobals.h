#pragma once
// The graphics module's process globals (RenderingStats, QelGraphicsResources), built by the first
// GraphicsGlobalsInitializer of the program and torn down by the last; the module's start-up step; and
// the calling thread's display.
#include "QelCore/PlatformInitializer.h"

namespace qel {

class GraphicsDisplay;

class GraphicsGlobalsInitializer {
 public:
  GraphicsGlobalsInitializer();
  ~GraphicsGlobalsInitializer();
  GraphicsGlobalsInitializer(const GraphicsGlobalsInitializer&) = delete;
  GraphicsGlobalsInitializer& operator=(const GraphicsGlobalsInitializer&) = delete;

  // How many initialisers are alive.
  static int GetLiveCount();
  // Whether the globals exist.
  static bool IsReady();
};

namespace {
[[maybe_unused]] GraphicsGlobalsInitializer graphics_globals_initializer;
}  // namespace

// Thread-local slot of the displays.
inline constexpr int kDisplayThreadSlot = 1;

// Once, after InitializeCore: allocates the display slot, sets the resource search paths, fills the
// pixel-format table and registers the device layers of OpenGL and Vulkan.
void InitializeGraphics();

// The calling thread's display; null on a thread without one.
GraphicsDisplay* GetThreadGraphicsDisplay();

}  // namespace qel
