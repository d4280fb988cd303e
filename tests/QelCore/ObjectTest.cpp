/*
 * Tests counted objects: how raw references and smart pointers share one count, how type records
 * drive conversions, what the allocation registry totals, and how weak pointers are cleared. Most
 * cases create a probe, attach a watcher to its destroy signal, move references around and compare
 * the counters after each move. The destructor counter and the registry totals are process-wide,
 * so tests take a baseline first and compare differences. Threaded cases join their threads before
 * reading plain results.
 */
#include "QelCore/Object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qel {
namespace {

// Objects are released from several threads in the tests below.
std::atomic<int> destructor_runs{0};

// The usual subject: its destructor is counted, and the constructor flag decides whether the
// creator owns the initial reference.
class Probe : public Object {
  QEL_OBJECT_TYPE(Probe, Object)

 public:
  explicit Probe(bool owns = true) : Object(owns) {}
  ~Probe() override { ++destructor_runs; }
  int value = 42;
};

class DerivedProbe : public Probe {
  QEL_OBJECT_TYPE(DerivedProbe, Probe)
};

// A sibling of Probe under Object, used where a type test has to fail.
class Unrelated : public Object {
  QEL_OBJECT_TYPE(Unrelated, Object)
};

// Starts with a count of 1 that nobody owns. The first AddReference claims that reference and
// leaves the count at 1; the next one raises it to 2.
class Floating : public InitiallyUnownedObject {
  QEL_OBJECT_TYPE(Floating, InitiallyUnownedObject)

 public:
  ~Floating() override { ++destructor_runs; }
};

// Counts the destroy signal and checks the object is still whole when it arrives.
struct DestroyWatch {
  // The slot captures this, so a watch must stay at the same address and outlive the object it
  // observes.
  explicit DestroyWatch(Object* object) {
    object->destroyed.connect([this](Object* dying) {
      ++emitted;
      // Requiring a count of 0 pins the order: the last reference is dropped first, then the
      // signal is emitted.
      whole = dying->IsA(Object::kTypeInfo) && dying->GetReferenceCount() == 0;
    });
  }
  int emitted = 0;
  bool whole = false;
};

// A trailing digit names the entry of refs that the step changes; From0 means refs[0] is the
// source.
enum Op { kAdopt0, kCopy1From0, kAssign1From0, kSelfAssign0, kAssignNull1, kRelease0, kRelease1,
          kAddReference, kRemoveReference };

// One action and the counts expected right after it. When destroyed is set the counts are not
// compared, because the object can no longer be read.
struct Step {
  Op op;
  bool answer;  // what AddReference/RemoveReference answer; ignored for the pointer steps
  int references;
  int smart_pointers;
  bool destroyed;
};

struct Scenario {
  const char* name;
  bool floating;
  std::vector<Step> steps;
};

// The reference count includes the smart pointers, and Adopt takes over an initial reference
// instead of adding one. Take the creator's-reference case: a new object has 1 reference and 0
// smart pointers, AddReference gives 2 and 0, Adopt gives 2 and 1, Release gives 1 and 0, and
// RemoveReference destroys it. RemoveReference answers true just when it destroys; with 1 and 1 it
// refuses, since that reference belongs to a smart pointer.
TEST(Object, ReferenceCountingTable) {
  const Scenario scenarios[] = {
      {"floating adopted then released", true,
       {{kAdopt0, false, 1, 1, false}, {kRelease0, false, 0, 0, true}}},
      {"owned adopted, copied, both released", false,
       {{kAdopt0, false, 1, 1, false},
        {kCopy1From0, false, 2, 2, false},
        {kRelease0, false, 1, 1, false},
        {kRelease1, false, 0, 0, true}}},
      {"plain release refused while only smart pointers hold it", false,
       {{kAdopt0, false, 1, 1, false},
        {kRemoveReference, false, 1, 1, false},
        {kCopy1From0, false, 2, 2, false},
        {kRemoveReference, false, 2, 2, false},
        {kRelease1, false, 1, 1, false},
        {kRelease0, false, 0, 0, true}}},
      {"floating claimed by the first owner", true,
       {{kAddReference, true, 1, 0, false},
        {kAddReference, true, 2, 0, false},
        {kRemoveReference, false, 1, 0, false},
        {kRemoveReference, true, 0, 0, true}}},
      {"floating released before anyone claimed it", true, {{kRemoveReference, true, 0, 0, true}}},
      {"creator's reference kept beside a smart pointer", false,
       {{kAddReference, true, 2, 0, false},
        {kAdopt0, false, 2, 1, false},
        {kRelease0, false, 1, 0, false},
        {kRemoveReference, true, 0, 0, true}}},
      {"assignment, self-assignment and null", false,
       {{kAdopt0, false, 1, 1, false},
        {kAssign1From0, false, 2, 2, false},
        {kAssign1From0, false, 2, 2, false},
        {kSelfAssign0, false, 2, 2, false},
        {kAssignNull1, false, 1, 1, false},
        {kAssignNull1, false, 1, 1, false},
        {kSelfAssign0, false, 1, 1, false},
        {kRelease0, false, 0, 0, true}}},
      {"raw owner outlives the smart pointers", false,
       {{kAdopt0, false, 1, 1, false},
        {kAddReference, true, 2, 1, false},
        {kCopy1From0, false, 3, 2, false},
        {kRelease0, false, 2, 1, false},
        {kRelease1, false, 1, 0, false},
        {kRemoveReference, true, 0, 0, true}}},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    // The cast gives both branches a common type; Floating* and Probe* do not convert to each
    // other.
    Object* object = scenario.floating ? static_cast<Object*>(new Floating) : new Probe(true);
    DestroyWatch watch(object);
    // Both kinds start with the same counts; only the ownership of the initial reference differs.
    EXPECT_EQ(object->GetReferenceCount(), 1);
    EXPECT_EQ(object->GetSmartPointerCount(), 0);
    EXPECT_EQ(object->OwnsInitialReference(), !scenario.floating);
    // Declared after watch and so destroyed before it, which keeps the watch alive for any signal
    // these pointers still cause.
    ObjectRef<Object> refs[2];
    int before = destructor_runs;
    for (size_t i = 0; i < scenario.steps.size(); ++i) {
      const Step& step = scenario.steps[i];
      SCOPED_TRACE(i);
      switch (step.op) {
        case kAdopt0: refs[0] = ObjectRef<Object>::Adopt(object); break;
        case kCopy1From0: refs[1] = ObjectRef<Object>(refs[0]); break;
        case kAssign1From0: refs[1].Assign(refs[0]); break;
        case kSelfAssign0: refs[0].Assign(refs[0]); break;
        case kAssignNull1: refs[1].Assign(ObjectRef<Object>()); break;
        case kRelease0: refs[0].Release(); break;
        case kRelease1: refs[1].Release(); break;
        case kAddReference: EXPECT_EQ(object->AddReference(), step.answer); break;
        case kRemoveReference: EXPECT_EQ(object->RemoveReference(), step.answer); break;
      }
      // From here object dangles, so only the watch, the global counter and the smart pointers are
      // checked. The break is outside the switch and ends the scenario.
      if (step.destroyed) {
        EXPECT_EQ(watch.emitted, 1);
        EXPECT_TRUE(watch.whole);
        EXPECT_EQ(destructor_runs, before + 1);
        EXPECT_TRUE(refs[0].IsNull() && refs[1].IsNull());
        break;
      }
      EXPECT_EQ(watch.emitted, 0);
      EXPECT_EQ(object->GetReferenceCount(), step.references);
      EXPECT_EQ(object->GetSmartPointerCount(), step.smart_pointers);
    }
  }
}

TEST(Object, TypeRecordsChainByIdentity) {
  // Same name and parent as Probe's record but another address. IsA must reject it, which shows
  // that records are compared by identity and not by name.
  static constexpr ObjectTypeInfo kImpostor{"Probe", &Object::kTypeInfo};
  DerivedProbe derived;
  Floating floating;
  const struct {
    const Object* object;
    const ObjectTypeInfo* record;
    bool is_a;
  } cases[] = {
      {&derived, &DerivedProbe::kTypeInfo, true}, {&derived, &Probe::kTypeInfo, true},
      {&derived, &Object::kTypeInfo, true},       {&derived, &Trackable::kTypeInfo, true},
      {&derived, &Unrelated::kTypeInfo, false},   {&derived, &kImpostor, false},
      {&floating, &InitiallyUnownedObject::kTypeInfo, true},
      {&floating, &Probe::kTypeInfo, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.object->IsA(*c.record), c.is_a) << c.record->GetName();
  EXPECT_STREQ(derived.GetTypeInfo().GetName(), "DerivedProbe");
  EXPECT_EQ(Trackable::kTypeInfo.parent, nullptr);
}

TEST(Object, TypeTestedConversions) {
  ObjectRef<Object> derived = ObjectRef<Object>::Adopt(new DerivedProbe);
  // A matching cast shares the object, raising the smart pointer count to 2. The failing cast to
  // Unrelated below gives null and leaves both counts at 2.
  ObjectRef<Probe> probe = ObjectRef<Probe>::CastConstruct(derived);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe.Get(), derived.Get());
  EXPECT_EQ(derived->GetSmartPointerCount(), 2);
  EXPECT_EQ(probe->value, 42);

  ObjectRef<Unrelated> unrelated = ObjectRef<Unrelated>::CastConstruct(derived);
  EXPECT_TRUE(unrelated.IsNull());
  EXPECT_EQ(derived->GetReferenceCount(), 2);
  EXPECT_EQ(derived->GetSmartPointerCount(), 2);

  // AssignCast releases what it held, whether or not the new object matches.
  ObjectRef<Unrelated> other = ObjectRef<Unrelated>::Adopt(new Unrelated);
  DestroyWatch watch(other.Get());
  ObjectRef<Object> other_as_object = other;  // up-cast
  // Leaves other_as_object as the sole holder, so the later counts and the signal depend only on
  // the AssignCast calls.
  other.Release();
  // The types do not match, so probe becomes null, yet its hold on derived is still dropped: 2
  // smart pointers become 1.
  probe.AssignCast(other_as_object);
  EXPECT_TRUE(probe.IsNull());
  EXPECT_EQ(derived->GetSmartPointerCount(), 1);
  unrelated.AssignCast(other_as_object);
  EXPECT_EQ(unrelated.Get(), other_as_object.Get());
  other_as_object.Release();
  EXPECT_EQ(watch.emitted, 0);
  // unrelated is the last holder of its object by now, so this failed cast also destroys that
  // object and the signal arrives once.
  unrelated.AssignCast(derived);
  EXPECT_TRUE(unrelated.IsNull());
  EXPECT_EQ(watch.emitted, 1);
}

// Covers an object on the stack and one embedded in a heap object. The embedded one lies inside a
// registered block but has no allocation of its own, so it counts as not heap allocated. For both,
// AddReference and RemoveReference answer false and the count stays at 1.
TEST(Object, ObjectsOutsideTheRegistryAreNotCounted) {
  struct Holder : Object {
    Probe member;
  };
  Probe on_stack;
  ObjectRef<Holder> holder = ObjectRef<Holder>::Adopt(new Holder);
  for (Object* object : {static_cast<Object*>(&on_stack), static_cast<Object*>(&holder->member)}) {
    EXPECT_FALSE(object->IsHeapAllocated());
    EXPECT_FALSE(object->AddReference());
    EXPECT_FALSE(object->RemoveReference());
    EXPECT_EQ(object->GetReferenceCount(), 1);
    EXPECT_EQ(object->GetAllocationSize(), 0u);
  }
  EXPECT_TRUE(holder->IsHeapAllocated());
  EXPECT_EQ(holder->GetAllocationSize(), sizeof(Holder));
  // A smart pointer to such an object never deletes it.
  int before = destructor_runs;
  {
    ObjectRef<Probe> ref = ObjectRef<Probe>::Adopt(&on_stack);
    ObjectRef<Probe> copy = ref;
  }
  EXPECT_EQ(destructor_runs, before);
  // Smart pointers are still tallied for such an object, and the tally must return to 0 once both
  // have gone.
  EXPECT_EQ(on_stack.GetSmartPointerCount(), 0);
}

TEST(Object, RegistryTotalsFollowAllocations) {
  // Over-aligned so that the allocation has to honour the type's alignment, and large enough to
  // differ in size from Probe.
  struct alignas(64) Wide : Object {
    char bytes[200];
  };
  // When a constructor throws, the new expression hands the memory back through operator delete,
  // so the registry must end with no trace of the object.
  struct Throwing : Object {
    Throwing() { throw std::runtime_error("no"); }
  };
  ObjectStats& stats = GetObjectStats();
  const uint32_t count = stats.GetObjectCount();
  const uint64_t bytes = stats.GetTotalBytes();

  Probe* probe = new Probe;
  Wide* wide = new Wide;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(wide) % 64, 0u);
  EXPECT_EQ(stats.GetObjectCount(), count + 2);
  // The total grows by exactly the object sizes; any bookkeeping or alignment padding is left out.
  EXPECT_EQ(stats.GetTotalBytes(), bytes + sizeof(Probe) + sizeof(Wide));
  EXPECT_THROW(new Throwing, std::runtime_error);
  EXPECT_EQ(stats.GetObjectCount(), count + 2);

  // An address the registry does not know frees nothing.
  std::vector<unsigned char> foreign(64);
  // The vector still owns this memory, so really freeing it here would release it twice.
  Trackable::operator delete(foreign.data());
  EXPECT_EQ(stats.GetObjectCount(), count + 2);

  EXPECT_TRUE(probe->RemoveReference());
  EXPECT_TRUE(wide->RemoveReference());
  EXPECT_EQ(stats.GetObjectCount(), count);
  EXPECT_EQ(stats.GetTotalBytes(), bytes);
}

// Each thread creates and drops its own objects while all of them copy one shared pointer, which
// stresses the registry and a single pair of counts together. Any lost update would show in the
// exact totals at the end.
TEST(Object, ConcurrentAllocationAndSharing) {
  ObjectStats& stats = GetObjectStats();
  const uint32_t count = stats.GetObjectCount();
  const uint64_t bytes = stats.GetTotalBytes();
  ObjectRef<Probe> shared = ObjectRef<Probe>::Adopt(new Probe);
  DestroyWatch watch(shared.Get());
  constexpr int kThreads = 6;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      std::vector<ObjectRef<Probe>> mine;
      for (int i = 0; i < kRounds; ++i) {
        // Alternates owned and unowned initial references; Adopt must leave the smart pointer as
        // sole holder in both cases, or objects would remain in the totals.
        mine.push_back(ObjectRef<Probe>::Adopt(new Probe(i % 2 == 0)));
        ObjectRef<Probe> copy = shared;
        ObjectRef<Probe> again;
        again.Assign(copy);
        // Erasing the front shifts the remaining pointers down by assignment. It happens in 667 of
        // the 2000 rounds, so 1333 objects are left for the vector to release when the thread
        // ends.
        if (i % 3 == 0) mine.erase(mine.begin());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(shared->GetReferenceCount(), 1);
  EXPECT_EQ(shared->GetSmartPointerCount(), 1);
  // Only the shared probe is left above the baseline after the joins.
  EXPECT_EQ(stats.GetObjectCount(), count + 1);
  shared.Release();
  EXPECT_EQ(watch.emitted, 1);
  EXPECT_EQ(stats.GetObjectCount(), count);
  EXPECT_EQ(stats.GetTotalBytes(), bytes);
}

// Two threads drop the last two references at once. Either may be the last, but exactly one must
// destroy the object. The count is read after the join because the signal may have run on the
// other thread.
TEST(Object, LastReleaseRacesDestroyOnce) {
  for (int round = 0; round < 100; ++round) {
    ObjectRef<Probe> a = ObjectRef<Probe>::Adopt(new Probe);
    DestroyWatch watch(a.Get());
    ObjectRef<Probe> b = a;
    std::thread other([&] { b.Release(); });
    a.Release();
    other.join();
    ASSERT_EQ(watch.emitted, 1);
  }
}

// Weak pointers have a count of their own: weak, copy and short_lived make 3 while the strong
// counts stay at 1. Leaving the scope and assigning null each take one off, and the final Release
// turns the remaining one null.
TEST(Object, WeakReferences) {
  ObjectRef<Probe> strong = ObjectRef<Probe>::Adopt(new Probe);
  ObjectWeakRef<Probe> weak(strong.Get());
  ObjectWeakRef<Probe> copy = weak;
  EXPECT_EQ(weak.Get(), strong.Get());
  EXPECT_EQ(strong->GetReferenceCount(), 1);
  EXPECT_EQ(strong->GetSmartPointerCount(), 1);
  {
    ObjectWeakRef<Probe> short_lived(strong.Get());
    EXPECT_EQ(strong->GetWeakReferenceCount(), 3u);
  }
  EXPECT_EQ(strong->GetWeakReferenceCount(), 2u);
  copy = nullptr;
  EXPECT_EQ(strong->GetWeakReferenceCount(), 1u);
  strong.Release();
  EXPECT_TRUE(weak.IsNull());
  EXPECT_TRUE(copy.IsNull());
}

// Weak pointers are links in their object's list: moved by a growing vector, erased from the middle,
// moved from and pointed elsewhere, they keep every list whole; the slots of `destroyed` still read the
// object through them, and all of them read null once it is gone.
TEST(Object, WeakReferencesFollowMovesAndReassignments) {
  ObjectRef<Probe> a = ObjectRef<Probe>::Adopt(new Probe);
  ObjectRef<Probe> b = ObjectRef<Probe>::Adopt(new Probe);
  std::vector<ObjectWeakRef<Probe>> refs;
  // Odd positions refer to a and even ones to b, 20 each; growth of the vector relocates earlier
  // entries along the way.
  for (int i = 0; i < 40; ++i) refs.emplace_back(i % 2 ? a.Get() : b.Get());
  EXPECT_EQ(a->GetWeakReferenceCount(), 20u);
  EXPECT_EQ(b->GetWeakReferenceCount(), 20u);
  for (size_t i = 0; i < refs.size(); ++i) EXPECT_EQ(refs[i].Get(), i % 2 ? a.Get() : b.Get()) << i;

  // Removes positions 5 to 14, five of each kind, leaving 15 and 15. The tail shifts by an even
  // number, so odd positions still refer to a.
  refs.erase(refs.begin() + 5, refs.begin() + 15);
  EXPECT_EQ(a->GetWeakReferenceCount(), 15u);
  EXPECT_EQ(b->GetWeakReferenceCount(), 15u);
  // Takes refs[0] from b to a, giving 16 and 14. The move below changes neither count: moved takes
  // the place of refs[1], which becomes null.
  refs[0] = a.Get();
  ObjectWeakRef<Probe> moved(std::move(refs[1]));
  EXPECT_TRUE(refs[1].IsNull());
  EXPECT_EQ(moved.Get(), a.Get());
  refs[2] = refs[2];
  EXPECT_EQ(refs[2].Get(), b.Get()) << "assigned to itself";
  EXPECT_EQ(a->GetWeakReferenceCount(), 16u);
  EXPECT_EQ(b->GetWeakReferenceCount(), 14u);

  int read_in_slot = 0;
  // The raw address is kept for the comparison in the slot, which runs while a is letting go of
  // the object.
  Probe* dying = a.Get();
  dying->destroyed.connect([&](Object*) {
    for (const auto& ref : refs) read_in_slot += ref.Get() == dying;
  });
  a.Release();
  // Of the 16 weak pointers to a, moved is outside the vector, so the slot finds 15.
  EXPECT_EQ(read_in_slot, 15);
  EXPECT_TRUE(moved.IsNull());
  for (const auto& ref : refs) EXPECT_TRUE(ref.IsNull() || ref.Get() == b.Get());
  EXPECT_EQ(b->GetWeakReferenceCount(), 14u);
  b.Release();
  for (const auto& ref : refs) EXPECT_TRUE(ref.IsNull());
}

// An object that dies without Destroy (one not on the heap) still leaves no weak pointer dangling.
TEST(Object, WeakReferenceToAnObjectOffTheHeapReadsNullAfterIt) {
  // Declared outside the block so that it outlives the object it refers to.
  ObjectWeakRef<Probe> weak;
  {
    Probe local;
    weak = &local;
    EXPECT_EQ(weak.Get(), &local);
  }
  EXPECT_TRUE(weak.IsNull());
}

TEST(Object, TimerIdentifiersCountUpWithoutRepeats) {
  const int32_t first = AllocateTimerIdentifier();
  // Holds only if nothing in the process has taken an identifier earlier, as this is the counter's
  // first value.
  EXPECT_EQ(first, 19088743);
  EXPECT_EQ(AllocateTimerIdentifier(), first + 1);
  // One list per thread, so appending needs no lock; the lists are merged after the joins.
  std::vector<int32_t> seen[4];
  std::vector<std::thread> threads;
  for (auto& list : seen) {
    threads.emplace_back([&list] {
      for (int i = 0; i < 500; ++i) list.push_back(AllocateTimerIdentifier());
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<int32_t> all;
  for (auto& list : seen) all.insert(list.begin(), list.end());
  // A set drops duplicates, so 4 times 500 distinct values means no repeats. With the smallest at
  // first + 2 and the largest at first + 2001, there are no gaps either.
  EXPECT_EQ(all.size(), 2000u);
  EXPECT_EQ(*all.begin(), first + 2);
  EXPECT_EQ(*all.rbegin(), first + 2001);
}

TEST(Object, DivisionByZeroExceptionText) {
  // The prefix keeps its colon and space even when there is no message.
  EXPECT_STREQ(DivisionByZeroException().what(), "DivisionByZeroException: ");
  EXPECT_STREQ(DivisionByZeroException("normalise").what(), "DivisionByZeroException: normalise");
  try {
    // Caught through a reference to the base class, so the object is not sliced and the derived
    // text survives.
    throw DivisionByZeroException();
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "DivisionByZeroException: ");
  }
}

}  // namespace
}  // namespace qel
