#pragma once
// Libraries that only some files or paths need, loaded the first time one does (LoadLibrary and
// GetProcAddress): a start that never meets such a file does not pay for mapping them.
#include <string>
#include <utility>

namespace qel::platform {

class SharedLibrary {
 public:
  // The library the dynamic linker knows as `file_name` (its SONAME), loaded on the first call in the
  // process and kept to its end; later calls return the same object, or the same failure. Null, with
  // "cannot load <file_name>: <the system's reason>" in `error` and one log line, when it cannot be
  // loaded. Thread-safe.
  static const SharedLibrary* Load(const std::string& file_name, std::string* error);

  // The address of an exported function or object, or null with the reason and one log line.
  void* FindSymbol(const char* name, std::string* error) const;
  template <typename T>
  bool Find(const char* name, T** symbol, std::string* error) const {
    *symbol = reinterpret_cast<T*>(FindSymbol(name, error));
    return *symbol != nullptr;
  }

  const std::string& GetFileName() const { return file_name_; }

  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

 private:
  SharedLibrary(std::string file_name, void* handle) : file_name_(std::move(file_name)), handle_(handle) {}

  std::string file_name_;
  void* handle_;
};

// Until called again with an empty name, every load opens `replacement` in place of the library asked
// for, as a system without that library (or with one lacking functions) would. For tests.
void RedirectSharedLibrariesForTesting(const std::string& replacement);

// A table of a library's symbols: its members are declared with `QEL_LIBRARY_SYMBOL(name)` (the type
// the library's header gives `name`) and filled by `Bind`, which `QEL_BIND_SYMBOL` writes:
//   #define TIFF_SYMBOLS(X) X(TIFFOpen) X(TIFFClose)
//   struct TiffSymbols {
//     TIFF_SYMBOLS(QEL_LIBRARY_SYMBOL)
//     bool Bind(const SharedLibrary& library, std::string* error) { return true TIFF_SYMBOLS(QEL_BIND_SYMBOL); }
//   };
#define QEL_LIBRARY_SYMBOL(name) decltype(&::name) name = nullptr;
#define QEL_BIND_SYMBOL(name) &&library.Find(#name, &name, error)

// The table `Symbols` of the library `file_name`, bound once per loaded library; null with the reason
// when the library cannot be loaded or lacks one of them. Thread-safe.
template <typename Symbols>
const Symbols* BindSharedLibrary(const std::string& file_name, std::string* error);

namespace shared_library_internal {
// The table kept for `library` under `key`, made by `make` (null when it fails) on the first call.
const void* Keep(const SharedLibrary* library, const void* key, void* (*make)(const SharedLibrary&, std::string*),
                 std::string* error);
}  // namespace shared_library_internal

template <typename Symbols>
const Symbols* BindSharedLibrary(const std::string& file_name, std::string* error) {
  const SharedLibrary* library = SharedLibrary::Load(file_name, error);
  if (!library) return nullptr;
  static const char key = 0;
  auto make = [](const SharedLibrary& from, std::string* reason) -> void* {
    auto* symbols = new Symbols();
    if (symbols->Bind(from, reason)) return symbols;
    delete symbols;
    return nullptr;
  };
  return static_cast<const Symbols*>(shared_library_internal::Keep(library, &key, make, error));
}

}  // namespace qel::platform
