#include "Qel/Program/SingleInstanceGuard.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelPlatform/InstanceGuard.h"

namespace qel {
namespace {

std::atomic<SingleInstanceGuard*> process_guard{nullptr};

// An instance started together with the first finds the guard taken before the first listens: the
// hand-off is tried again for this long before it counts as refused.
constexpr auto kListenWait = std::chrono::milliseconds(5000);
constexpr auto kRetryPause = std::chrono::milliseconds(20);

bool HandOff(const std::string& mutex_name, uintptr_t dw_data, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + kListenWait;
  for (;;) {
    if (platform::SendHandOff(mutex_name, dw_data, text)) return true;
    if (std::chrono::steady_clock::now() + kRetryPause > deadline) return false;
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(const std::string& mutex_name, const std::string& window_title,
                                         uint32_t icon_id)
    : mutex_name_(mutex_name),
      window_title_(window_title),
      icon_id_(icon_id),
      guard_(std::make_unique<platform::InstanceGuard>(mutex_name)) {
  another_instance_running_ = !guard_->IsFirstInstance();
  SingleInstanceGuard* none = nullptr;
  process_guard.compare_exchange_strong(none, this);
}

SingleInstanceGuard::~SingleInstanceGuard() {
  SingleInstanceGuard* self = this;
  process_guard.compare_exchange_strong(self, nullptr);
  guard_->StopListening();
}

SingleInstanceGuard* SingleInstanceGuard::GetProcessGuard() { return process_guard.load(); }

bool SingleInstanceGuard::ListenOn(WindowThread* main_window_thread) {
  if (another_instance_running_ || !main_window_thread || !main_window_thread->IsInitialised()) return false;
  GraphicsDisplay* display = main_window_thread->GetGraphicsDisplay();
  return display && guard_->StartListening(display->GetWindowHandle());
}

bool SingleInstanceGuard::ActivateOtherInstance() {
  // The first instance restores and raises its window for every hand-off it accepts; this one carries nothing.
  return another_instance_running_ && HandOff(mutex_name_, kHandOffActivate, std::string());
}

int32_t SingleInstanceGuard::SendToOtherInstance(const std::string& text) {
  // A text too long for a hand-off is refused however long the other instance is waited for.
  if (!another_instance_running_ || text.empty() || text.size() >= platform::InstanceGuard::kMaxHandOffBytes) {
    return 0;
  }
  std::string with_zero = text;
  with_zero.push_back('\0');
  return HandOff(mutex_name_, kHandOffPath, with_zero) ? 1 : 0;
}

void CreateSingleInstanceGuard(SingleInstanceGuard** guard, const std::string& mutex_name,
                               const std::string& window_title, uint32_t icon_id) {
  if (guard) *guard = new SingleInstanceGuard(mutex_name, window_title, icon_id);
}

}  // namespace qel
