#pragma once
// The OpenGL and Vulkan drivers keep some compiled-shader objects until exit and are unloaded when the last
// display or device closes; kept loaded, the leak checker can still name them and apply the driver
// suppressions. Call once a context or device has been made, so that the driver is there.
#include <dlfcn.h>
#include <link.h>

#include <initializer_list>
#include <string>

namespace qel::test {

// Pins every loaded library whose name holds one of the parts, so that it stays loaded until exit.
inline void KeepLibrariesLoaded(std::initializer_list<const char*> parts) {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        const std::string name = info->dlpi_name ? info->dlpi_name : "";
        for (const char* part : *static_cast<std::initializer_list<const char*>*>(data)) {
          if (name.find(part) != std::string::npos) dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
        return 0;
      },
      &parts);
}

inline void KeepOpenGLDriverLoaded() { KeepLibrariesLoaded({"libgallium", "libLLVM", "_dri.so"}); }

// The Vulkan driver unloads its pipeline compiler with the last device: pinned, the leak check at exit
// can still name what it kept.
inline void KeepVulkanDriverLoaded() {
  KeepLibrariesLoaded({"libvulkan_lvp", "libVkLayer_khronos_validation", "libLLVM", "libgallium"});
}

}  // namespace qel::test
