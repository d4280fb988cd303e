/*
 * Counts the live initialisers: the first constructs NGlobalData and attaches the file, debugger
 * and console devices to the redirector, and the last runs its destructor. Constructing
 * NGlobalData also gathers the system names and seeds rand. InitializeCore comes later and aborts
 * if the globals are missing.
 */
#include "QelCore/Platform.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <new>
#include <random>

#include "QelCore/NThread.h"
#include "QelCore/SystemUtilities.h"
#include "QelPlatform/KnownFolders.h"

namespace qel {

namespace globals {
NGlobalData* global_data = nullptr;
NFileManagerWindows* file_manager = nullptr;
}  // namespace globals

NFileManagerWindows& GetFileManager() {
  return RequireGlobal(globals::file_manager, "NFileManagerWindows", sites::kFileManager);
}

namespace {
// Both are constant-initialised, so they are valid before any dynamic initialiser runs.
int live_initializers = 0;
alignas(NGlobalData) unsigned char global_data_storage[sizeof(NGlobalData)];
bool core_initialized = false;
}  // namespace

std::string NGlobalData::KeepAlphanumeric(const std::string& name) {
  std::string kept;
  for (char c : name) {
    // The cast matters because isalnum is undefined for negative char values.
    if (std::isalnum(static_cast<unsigned char>(c))) kept.push_back(c);
  }
  return kept;
}

std::string NGlobalData::ProgramNameFromPath(const std::string& path) {
  // For "a/bc/" the search starts at index 3, finds the separator at 1 and returns "bc/"; paths
  // under two characters skip the loop.
  for (size_t i = path.size() >= 2 ? path.size() - 1 : 0; i-- > 0;) {
    if (path[i] == '/' || path[i] == '\\') return path.substr(i + 1);
  }
  return path;
}

int32_t NGlobalData::SeedFromTicks(uint32_t ticks) {
  std::seed_seq sequence{ticks};
  uint32_t words[10];
  sequence.generate(words, words + 10);
  return static_cast<int32_t>(words[2]);
}

// Runs as the first member's constructor, so the pointer is set before the other members are
// built.
NGlobalData::PointerSetter::PointerSetter(NGlobalData* self) { globals::global_data = self; }

NGlobalData::NGlobalData() : pointer_setter_(this) {
  computer_name_ = KeepAlphanumeric(platform::GetComputerName());
  const std::string module_path = platform::GetModulePath();
  program_directory_ = ComputeProgramDirectory();
  program_name_ = ProgramNameFromPath(module_path);
  user_name_ = KeepAlphanumeric(platform::GetUserName());
  auto ticks = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(
      std::chrono::system_clock::now().time_since_epoch());
  random_seed_ = SeedFromTicks(static_cast<uint32_t>(ticks.count()));
  std::srand(static_cast<unsigned>(random_seed_));
}

// Members are then destroyed in reverse order, so the redirector shuts the devices down before
// they go.
NGlobalData::~NGlobalData() { globals::global_data = nullptr; }

CoreGlobalsInitializer::CoreGlobalsInitializer() {
  if (live_initializers++ != 0) return;
  // Placement new registers no destructor at exit, so the count alone decides when the object
  // ends.
  new (global_data_storage) NGlobalData;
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
  if (core_initialized) return;
  // Called just for its null check.
  GetGlobalData();
  ResetThreadLocalSlots();
  core_initialized = true;
}

}  // namespace qel
