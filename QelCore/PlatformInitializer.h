#pragma once
// Every translation unit that includes a core header gets one of these counters before its own
// static objects, so the process globals are built before the first of them and torn down after
// the last.
namespace qel {

class CoreGlobalsInitializer {
 public:
  CoreGlobalsInitializer();
  ~CoreGlobalsInitializer();
  CoreGlobalsInitializer(const CoreGlobalsInitializer&) = delete;
  CoreGlobalsInitializer& operator=(const CoreGlobalsInitializer&) = delete;

  // How many initialisers are alive.
  static int GetLiveCount();
};

namespace {
[[maybe_unused]] CoreGlobalsInitializer core_globals_initializer;
}  // namespace

}  // namespace qel
