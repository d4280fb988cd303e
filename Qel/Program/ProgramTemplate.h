#pragma once
// The skeleton of a toolkit program: it keeps the main window's title, size, kind and graphics interface,
// starts the toolkit, makes the main window thread on the calling thread and runs its loop there. A
// program derives from it and overrides the virtual operations.
#include <cstdint>
#include <string>

#include <sigc++/trackable.h>

namespace qel {

class TimerFunctor;
class WindowThread;

class ProgramTemplate : public sigc::trackable {
 public:
  // Width and height below 100 become 100; an exit timer of 1 to 999 ms becomes 1000 (0: none).
  ProgramTemplate(const std::string& title, int32_t width, int32_t height, int window_kind, uint32_t exit_timer_ms,
                  int graphics_api);
  // Deletes the main window thread, which tears down its window on this thread.
  virtual ~ProgramTemplate();
  ProgramTemplate(const ProgramTemplate&) = delete;
  ProgramTemplate& operator=(const ProgramTemplate&) = delete;

  // Starts the toolkit and makes the main window thread (its window stays hidden until the loop runs);
  // false when no window can be made for the graphics interface. The process's single-instance guard,
  // when this is the first instance, listens on the new window.
  virtual bool Startup();
  // The program builds its windows here.
  virtual void CreateUserInterface() {}
  // Runs the main loop on the calling thread until it ends; nothing without a main window thread.
  virtual void Run();
  // Once when the main loop starts, and when it has ended.
  virtual void OnLoopStarted() {}
  virtual void OnLoopEnded() {}

  WindowThread* GetMainWindowThread() const { return main_thread_; }
  const std::string& GetTitle() const { return title_; }
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  uint32_t GetExitTimer() const { return exit_timer_ms_; }
  int GetGraphicsAPI() const { return graphics_api_; }
  int GetWindowKind() const { return window_kind_; }

 private:
  void OnExitTimer(void* user_data);

  std::string title_;
  uint32_t exit_timer_ms_;
  TimerFunctor* exit_functor_ = nullptr;
  WindowThread* main_thread_ = nullptr;
  int32_t width_;
  int32_t height_;
  int graphics_api_;
  int window_kind_;
};

}  // namespace qel
