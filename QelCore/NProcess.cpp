#include "QelCore/NProcess.h"

#include "QelPlatform/ProcessId.h"
#include "QelPlatform/Thread.h"

namespace qel {

namespace globals {
NProcess* process = nullptr;
}  // namespace globals

NProcess::NProcess()
    : process_id_(platform::GetCurrentProcessId()), main_thread_id_(platform::GetCurrentThreadId()) {}

NProcess::~NProcess() {
  // The thread's handle goes before the process's.
  if (main_thread_handle_) platform::CloseHandle(main_thread_handle_);
  if (process_handle_) platform::CloseHandle(process_handle_);
}

}  // namespace qel
