#include "QelPlatform/SharedLibrary.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "QelPlatform/Internal/PlatformLog.h"

namespace qel::platform {
namespace {

struct Loaded {
  std::unique_ptr<SharedLibrary> library;
  std::string failure;  // why it could not be loaded, when `library` is null
};

// Libraries are never unloaded: code of theirs may still be running on another thread at exit, and a
// table bound from one stays valid to the end.
struct Registry {
  std::mutex mutex;
  std::map<std::pair<std::string, std::string>, Loaded> by_name;  // asked for, opened
  std::map<std::pair<const SharedLibrary*, const void*>, const void*> tables;
  std::string redirect;
};

Registry& GetRegistry() {
  static Registry* registry = new Registry();
  return *registry;
}

}  // namespace

const SharedLibrary* SharedLibrary::Load(const std::string& file_name, std::string* error) {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  const std::string opened = registry.redirect.empty() ? file_name : registry.redirect;
  auto [it, first] = registry.by_name.try_emplace({file_name, opened});
  Loaded& loaded = it->second;
  if (first) {
    // Bound now, so that a library whose own dependencies are missing fails here and not in a call.
    if (void* handle = dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      loaded.library.reset(new SharedLibrary(file_name, handle));
    } else {
      const char* reason = dlerror();
      loaded.failure = reason ? reason : "unknown reason";
    }
  }
  if (loaded.library) return loaded.library.get();
  const std::string message = "cannot load " + file_name + ": " + loaded.failure;
  LogPlatformError("[SharedLibrary::Load] %s", message.c_str());
  if (error) *error = message;
  return nullptr;
}

void* SharedLibrary::FindSymbol(const char* name, std::string* error) const {
  // dlerror's text is per thread: clear it, look up, read it at once.
  dlerror();
  void* symbol = dlsym(handle_, name);
  if (symbol) return symbol;
  const char* reason = dlerror();
  const std::string message = file_name_ + " lacks " + name + ": " + (reason ? reason : "a null symbol");
  LogPlatformError("[SharedLibrary::FindSymbol] %s", message.c_str());
  if (error) *error = message;
  return nullptr;
}

void RedirectSharedLibrariesForTesting(const std::string& replacement) {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  registry.redirect = replacement;
}

namespace shared_library_internal {

const void* Keep(const SharedLibrary* library, const void* key, void* (*make)(const SharedLibrary&, std::string*),
                 std::string* error) {
  Registry& registry = GetRegistry();
  std::lock_guard lock(registry.mutex);
  const void*& table = registry.tables[{library, key}];
  if (!table) table = make(*library, error);  // a failure is tried again: the library stays the same
  return table;
}

}  // namespace shared_library_internal
}  // namespace qel::platform
