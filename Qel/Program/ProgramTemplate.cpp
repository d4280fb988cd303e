/*
 * Takes a program from construction to exit: Startup makes the main window thread, then Run arms
 * the optional exit timer, connects the loop signals and stays in the thread's loop until it ends.
 * Run returns at once unless Startup has succeeded. The thread and the timer functor are raw
 * pointers owned by this object.
 */
#include "Qel/Program/ProgramTemplate.h"

#include <algorithm>

#include "Qel/Program/SingleInstanceGuard.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Timers/TimerHandler.h"

namespace qel {

ProgramTemplate::ProgramTemplate(const std::string& title, int32_t width, int32_t height, int window_kind,
                                 uint32_t exit_timer_ms, int graphics_api)
    : title_(title),
      exit_timer_ms_(exit_timer_ms > 0 && exit_timer_ms < 1000 ? 1000 : exit_timer_ms),
      width_(std::max(width, 100)),
      height_(std::max(height, 100)),
      graphics_api_(graphics_api),
      window_kind_(window_kind) {}

ProgramTemplate::~ProgramTemplate() {
  // The thread's timer handler was given the functor's address, so the thread goes first.
  delete main_thread_;
  delete exit_functor_;
}

bool ProgramTemplate::Startup() {
  InitializeToolkit();
  main_thread_ = MakeMainWindowThread(title_, width_, height_, window_kind_, nullptr, false, nullptr, nullptr,
                                      graphics_api_);
  if (!main_thread_) return false;
  // Listening is optional: the result is ignored, and a failure does not fail the startup.
  if (SingleInstanceGuard* guard = SingleInstanceGuard::GetProcessGuard()) guard->ListenOn(main_thread_);
  return true;
}

void ProgramTemplate::Run() {
  if (!main_thread_) return;
  // An existing functor marks the timer as already added, so a further Run adds no second one.
  if (exit_timer_ms_ > 0 && !exit_functor_) {
    exit_functor_ = new TimerFunctor;
    exit_functor_->tick.connect(sigc::mem_fun(*this, &ProgramTemplate::OnExitTimer));
    // The handle goes at once; the handler's list keeps the timer.
    TimerHandle handle;
    main_thread_->GetTimerHandler()->AddOneShotTimer(handle, static_cast<int32_t>(exit_timer_ms_), exit_functor_,
                                                     nullptr, nullptr, "");
  }
  main_thread_->loop_started.connect(sigc::mem_fun(*this, &ProgramTemplate::OnLoopStarted));
  main_thread_->loop_ended.connect(sigc::mem_fun(*this, &ProgramTemplate::OnLoopEnded));
  main_thread_->Run(0);
}

void ProgramTemplate::OnExitTimer(void*) {
  if (main_thread_) main_thread_->RequestExit();
}

}  // namespace qel
