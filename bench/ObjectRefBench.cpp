// ObjectRef copy and release against std::shared_ptr copy and release (the baseline), on one
// thread and with several threads sharing one object.
#include <benchmark/benchmark.h>

#include <memory>

#include "common/BenchMain.h"
#include "QelCore/Object.h"

namespace {

// Two pairs of loops are timed: one copies and drops a handle to an existing object, the other
// creates an object whose only handle dies in the same iteration. The copy loops read one global
// handle from every thread of a run, while the creation loops keep everything local.
class Payload : public qel::Object {
  QEL_OBJECT_TYPE(Payload, qel::Object)

 public:
  int value = 1;
};

struct PlainPayload {
  int value = 1;
};

qel::ObjectRef<Payload> shared_object;
std::shared_ptr<PlainPayload> shared_plain;

void BM_ObjectRefCopyRelease(benchmark::State& state) {
  // Only thread 0 fills the global; the others may read it inside the loop because the library
  // holds all threads at a barrier on loop entry.
  if (state.thread_index() == 0) shared_object = qel::ObjectRef<Payload>::Adopt(new Payload);
  for (auto _ : state) {
    qel::ObjectRef<Payload> copy = shared_object;
    benchmark::DoNotOptimize(copy.Get());
  }
  // Leaving the loop is a barrier too, so no thread is still copying the global here.
  if (state.thread_index() == 0) shared_object.Release();
}

void BM_SharedPtrCopyRelease(benchmark::State& state) {
  if (state.thread_index() == 0) shared_plain = std::make_shared<PlainPayload>();
  for (auto _ : state) {
    std::shared_ptr<PlainPayload> copy = shared_plain;
    benchmark::DoNotOptimize(copy.get());
  }
  if (state.thread_index() == 0) shared_plain.reset();
}

void BM_ObjectRefAdoptRelease(benchmark::State& state) {
  for (auto _ : state) {
    qel::ObjectRef<Payload> ref = qel::ObjectRef<Payload>::Adopt(new Payload);
    benchmark::DoNotOptimize(ref.Get());
  }
}

void BM_SharedPtrMakeRelease(benchmark::State& state) {
  for (auto _ : state) {
    // make_shared typically puts count and value in one heap block.
    std::shared_ptr<PlainPayload> ref = std::make_shared<PlainPayload>();
    benchmark::DoNotOptimize(ref.get());
  }
}

}  // namespace

BENCHMARK(BM_ObjectRefCopyRelease)->Threads(1)->Threads(4);
BENCHMARK(BM_SharedPtrCopyRelease)->Threads(1)->Threads(4);
BENCHMARK(BM_ObjectRefAdoptRelease);
BENCHMARK(BM_SharedPtrMakeRelease);

DRAV_BENCHMARK_MAIN({"BM_ObjectRefCopyRelease", "BM_SharedPtrCopyRelease"}, {"BM_ObjectRefAdoptRelease", "BM_SharedPtrMakeRelease"})
