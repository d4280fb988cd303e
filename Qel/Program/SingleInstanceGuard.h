#pragma once
// How a second start of the program finds the first: a guard named like a mutex, held by the first
// instance, which listens on its main window for hand-offs from later instances of the same user. A later
// instance hands over a path (the first one receives it as a remote command on its main window thread) or
// only asks the first to restore and raise its window.
#include <cstdint>
#include <memory>
#include <string>

namespace qel {

namespace platform {
class InstanceGuard;
}  // namespace platform

class WindowThread;

class SingleInstanceGuard {
 public:
  // Hand-off kinds: a path for the first instance to open, and a request to show its window.
  static constexpr uintptr_t kHandOffPath = 1;
  static constexpr uintptr_t kHandOffActivate = 2;

  // Takes the guard; when another process holds it, another instance runs. A guard that cannot be made
  // counts as the first instance. The first guard made becomes the process's guard.
  SingleInstanceGuard(const std::string& mutex_name, const std::string& window_title, uint32_t icon_id);
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard&) = delete;
  SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

  bool IsAnotherInstanceRunning() const { return another_instance_running_; }
  // First instance: hand-offs reach the window thread's window from now on; false when that cannot be.
  bool ListenOn(WindowThread* main_window_thread);
  // Asks the other instance to restore its window when minimised and bring it to the front; false when
  // it did not accept (or there is no other instance).
  bool ActivateOtherInstance();
  // Hands the text (with its terminating zero) to the other instance: non-zero only when it was accepted;
  // 0 at once for an empty text, one too long for a hand-off, or without another instance. An instance
  // that is still starting is waited for up to five seconds.
  int32_t SendToOtherInstance(const std::string& text);

  const std::string& GetWindowTitle() const { return window_title_; }
  uint32_t GetIconId() const { return icon_id_; }

  // The guard ProgramTemplate::Startup lets listen on its main window; null when none was made.
  static SingleInstanceGuard* GetProcessGuard();

 private:
  std::string mutex_name_;
  std::string window_title_;
  uint32_t icon_id_;
  bool another_instance_running_ = false;
  std::unique_ptr<platform::InstanceGuard> guard_;
};

// Makes a guard and stores it in *guard.
void CreateSingleInstanceGuard(SingleInstanceGuard** guard, const std::string& mutex_name,
                               const std::string& window_title, uint32_t icon_id);

}  // namespace qel
