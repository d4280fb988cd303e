#pragma once
// The running process: its id and the main thread's id, to which window threads post their end notice.
#include <cstdint>

#include "QelCore/OutputDevice.h"
#include "QelCore/PlatformInitializer.h"
#include "QelPlatform/Handle.h"

namespace qel {

class NProcess {
 public:
  // Must be built on the main thread (static construction is).
  NProcess();
  ~NProcess();
  NProcess(const NProcess&) = delete;
  NProcess& operator=(const NProcess&) = delete;

  uint32_t GetProcessId() const { return process_id_; }
  uint32_t GetMainThreadId() const { return main_thread_id_; }
  // Handles of the process and the main thread; there are no such handles here, so both are null.
  platform::Handle GetProcessHandle() const { return process_handle_; }
  platform::Handle GetMainThreadHandle() const { return main_thread_handle_; }

 private:
  uint32_t process_id_ = 0;
  platform::Handle process_handle_ = nullptr;
  uint32_t main_thread_id_ = 0;
  platform::Handle main_thread_handle_ = nullptr;
};

namespace globals {
extern NProcess* process;
}  // namespace globals

inline NProcess& GetProcess() { return RequireGlobal(globals::process, "NProcess", sites::kProcess); }

}  // namespace qel
