/*
 * Provides a worker thread that runs its user function, reports to its parent if that is a worker
 * or window thread, then marks itself and its children stopped.
 */
#include "Qel/Threads/SystemThread.h"

#include <algorithm>

namespace qel {

SystemThread::SystemThread(AbstractThread* parent, const std::string& name) : AbstractThread(parent, name) {}

int32_t SystemThread::Start(uintptr_t parameter) { return StartThroughParent(parameter); }

void SystemThread::Run(uintptr_t) {
  if (user_function_) user_function_(this, user_data_);
  if (parent_ && parent_->IsWorkerOrWindowThread()) parent_->OnChildFinished(this);
  SetThreadState(kThreadStopped);
  StopChildren();
}

bool SystemThread::InitThread() {
  SetThreadState(kThreadRunning);
  return true;
}

int32_t SystemThread::LaunchChild(AbstractThread* child) {
  if (!child) return kThreadStartFailed;
  // The qualified call skips the child's own Start, which for a SystemThread leads through
  // StartThroughParent back to this method and would never end.
  int32_t state = child->NThread::Start(0);
  RegisterChild(child);
  return state;
}

void SystemThread::RegisterChild(AbstractThread* child) { AddChildOnce(child); }

void SystemThread::UnregisterChild(AbstractThread* child) { RemoveChild(child); }

void SystemThread::OnChildFinished(AbstractThread* child) {
  if (child) child->SetThreadState(kThreadStopped);
}

void SystemThread::StopChildren() {
  for (AbstractThread* child : TakeChildren()) child->SetThreadState(kThreadStopped);
}

}  // namespace qel
