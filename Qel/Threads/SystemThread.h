#pragma once
// A worker thread without a window: it runs its user function once and ends.
#include <string>

#include "Qel/Threads/AbstractThread.h"

namespace qel {

class SystemThread : public AbstractThread {
 public:
  static constexpr ObjectTypeInfo kTypeInfo{"SystemThread", &AbstractThread::kTypeInfo};
  const ObjectTypeInfo& GetTypeInfo() const override { return kTypeInfo; }

  explicit SystemThread(AbstractThread* parent, const std::string& name = "<missing>");

  // A worker with a parent is launched by it (a window-thread parent watches its end).
  int32_t Start(uintptr_t parameter = 0) override;
  // Runs the user function, tells the parent, then ends with its children asked to stop.
  void Run(uintptr_t parameter) override;
  bool InitThread() override;

  int32_t LaunchChild(AbstractThread* child) override;
  void RegisterChild(AbstractThread* child) override;
  void UnregisterChild(AbstractThread* child) override;
  void OnChildFinished(AbstractThread* child) override;
  // Asks every child to stop (a running thread cannot be ended from outside) and forgets them.
  void StopChildren() override;
};

}  // namespace qel
