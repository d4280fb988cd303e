#pragma once
// The OpenGL driver keeps some compiled-shader objects until exit and is unloaded when the last display
// closes; kept loaded, the leak checker can still name it and apply the driver suppressions. Call once a
// context has been made, so that the driver is there.
#include <dlfcn.h>
#include <link.h>

#include <string>

namespace qel::test {

inline void KeepOpenGLDriverLoaded() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        const std::string name = info->dlpi_name ? info->dlpi_name : "";
        for (const char* driver : {"libgallium", "libLLVM", "_dri.so"}) {
          if (name.find(driver) != std::string::npos) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
        return 0;
      },
      nullptr);
}

}  // namespace qel::test
