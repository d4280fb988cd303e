#include "QelCore/Platform.h"

#include <new>

namespace qel {

namespace globals {
NGlobalData* global_data = nullptr;
}  // namespace globals

namespace {
// Both are constant-initialised, so they are valid before any dynamic initialiser runs.
int live_initializers = 0;
alignas(NGlobalData) unsigned char global_data_storage[sizeof(NGlobalData)];
}  // namespace

NGlobalData::PointerSetter::PointerSetter(NGlobalData* self) { globals::global_data = self; }

NGlobalData::NGlobalData() : pointer_setter_(this) {}

NGlobalData::~NGlobalData() { globals::global_data = nullptr; }

CoreGlobalsInitializer::CoreGlobalsInitializer() {
  if (live_initializers++ != 0) return;
  NGlobalData* data = new (global_data_storage) NGlobalData;
  (void)data;
  LogOutputRedirector& redirector = GetLogOutputRedirector();
  redirector.AddOutputDevice(&GetLogFileOutput());
  redirector.AddOutputDevice(&GetVisualOutputConsole());
  redirector.AddOutputDevice(&GetPrintfOutputConsole());
}

CoreGlobalsInitializer::~CoreGlobalsInitializer() {
  if (--live_initializers != 0) return;
  if (globals::global_data) globals::global_data->~NGlobalData();
}

int CoreGlobalsInitializer::GetLiveCount() { return live_initializers; }

void InitializeCore() {
  static bool initialized = false;
  if (initialized) return;
  GetGlobalData();
  initialized = true;
}

}  // namespace qel
