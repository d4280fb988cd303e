/*
 * Keeps the registry of heap blocks and the reference counting built on it. Operator new records
 * each block, and IsHeapAllocated looks an object up there to decide whether counting applies to
 * it at all. Strong pointers change a reference count and a smart-pointer count packed in one
 * word; the release that brings references to 0 emits the signal, clears the weak pointers and
 * deletes the object. Weak pointers form a list threaded through the links themselves, starting at
 * the object.
 */
#include "QelCore/Object.h"

namespace qel {

namespace globals {
ObjectStats* object_stats = nullptr;
}  // namespace globals

namespace {
// Constant-initialized, so constructors of other static objects can already draw numbers from it.
constinit AtomicCounter timer_identifier_counter(19088743);
}  // namespace

// Increment answers the new value, 19088744 on the first call, so one is taken off to hand out
// 19088743.
int32_t AllocateTimerIdentifier() { return timer_identifier_counter.Increment() - 1; }

// --- ObjectStats ---

void* ObjectStats::Allocate(size_t size, size_t alignment) {
  void* block = alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__
                    ? ::operator new(size, std::align_val_t(alignment))
                    : ::operator new(size);
  // Registering can itself throw when the map needs memory; the block is then given back, and the
  // totals are untouched because they change only after the insertion.
  try {
    platform::CriticalSectionLock lock(lock_);
    blocks_.emplace(block, Block{size, alignment});
    total_bytes_ += size;
    ++object_count_;
  } catch (...) {
    if (alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
      ::operator delete(block, std::align_val_t(alignment));
    } else {
      ::operator delete(block);
    }
    throw;
  }
  return block;
}

bool ObjectStats::Free(void* block) {
  Block entry;
  {
    platform::CriticalSectionLock lock(lock_);
    auto it = blocks_.find(block);
    if (it == blocks_.end()) return false;
    entry = it->second;
    total_bytes_ -= entry.size;
    --object_count_;
    // The entry goes before the memory does: once freed, the address can be handed to another
    // thread, whose registration would collide with a stale entry.
    blocks_.erase(it);
  }
  // The form of delete must match the form of new that Allocate chose from the same alignment.
  if (entry.alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
    ::operator delete(block, std::align_val_t(entry.alignment));
  } else {
    ::operator delete(block);
  }
  return true;
}

bool ObjectStats::Contains(const void* address, uint64_t* size) const {
  platform::CriticalSectionLock lock(lock_);
  auto it = blocks_.find(address);
  if (it == blocks_.end()) return false;
  if (size) *size = it->second.size;
  return true;
}

uint64_t ObjectStats::GetTotalBytes() const {
  platform::CriticalSectionLock lock(lock_);
  return total_bytes_;
}

uint32_t ObjectStats::GetObjectCount() const {
  platform::CriticalSectionLock lock(lock_);
  return object_count_;
}

// --- Trackable ---

void* Trackable::operator new(size_t size) {
  return GetObjectStats().Allocate(size, __STDCPP_DEFAULT_NEW_ALIGNMENT__);
}

void* Trackable::operator new(size_t size, std::align_val_t alignment) {
  return GetObjectStats().Allocate(size, static_cast<size_t>(alignment));
}

void Trackable::operator delete(void* block) {
  if (block) GetObjectStats().Free(block);
}

void Trackable::operator delete(void* block, std::align_val_t) {
  if (block) GetObjectStats().Free(block);
}

Trackable::~Trackable() = default;

bool Trackable::IsHeapAllocated() const {
  int32_t state = heap_state_.load(std::memory_order_acquire);
  if (state >= 0) return state > 0;
  // The registry knows the start of the complete object, which is what operator new returned.
  uint64_t size = 0;
  bool found = GetObjectStats().Contains(dynamic_cast<const void*>(this), &size);
  // Stored before the release of heap_state_, so a thread that reads 1 there also sees the size.
  // Threads racing through the first lookup store the same answer.
  allocation_size_.store(found ? size : 0, std::memory_order_relaxed);
  heap_state_.store(found ? 1 : 0, std::memory_order_release);
  return found;
}

uint64_t Trackable::GetAllocationSize() const {
  return IsHeapAllocated() ? allocation_size_.load(std::memory_order_relaxed) : 0;
}

// --- Object ---

Object::Object(bool owns_initial_reference) : Trackable(owns_initial_reference) {}

Object::Object(bool owns_initial_reference, const char*, int) : Trackable(owns_initial_reference) {}

// An object deleted without Destroy (one not on the heap) still leaves no weak pointer dangling.
Object::~Object() {
  // Drops the slots without calling them; only Destroy emits the signal.
  destroyed.clear();
  ClearWeakReferences();
}

size_t Object::GetWeakReferenceCount() const {
  size_t count = 0;
  for (const ObjectWeakLink* link = weak_links_; link; link = link->next_) ++count;
  return count;
}

void Object::ClearWeakReferences() {
  // Each link is fully detached, so its own later Unlink returns at once instead of reaching into
  // a dead object.
  while (ObjectWeakLink* link = weak_links_) {
    weak_links_ = link->next_;
    link->object_ = nullptr;
    link->typed_ = nullptr;
    link->previous_ = nullptr;
    link->next_ = nullptr;
  }
}

void ObjectWeakLink::Link(Object* object, void* typed) {
  // Already in this object's list, so only the typed pointer can differ. The object must not be
  // null here; Connect sends null to Unlink.
  if (object == object_) {
    typed_ = typed;
    return;
  }
  Unlink();
  object_ = object;
  typed_ = typed;
  next_ = object->weak_links_;
  if (next_) next_->previous_ = this;
  object->weak_links_ = this;
}

void ObjectWeakLink::Unlink() {
  if (!object_) return;
  if (previous_) {
    previous_->next_ = next_;
  } else {
    // A link with no predecessor is the head of the list.
    object_->weak_links_ = next_;
  }
  if (next_) next_->previous_ = previous_;
  object_ = nullptr;
  typed_ = nullptr;
  previous_ = nullptr;
  next_ = nullptr;
}

bool Object::AddReference() {
  if (!IsHeapAllocated()) return false;
  // A floating object already has count 1, so the first call only claims it and leaves 1; the
  // second makes it 2.
  if (!OwnsInitialReference() && ClaimInitialReference()) return true;
  counts_.fetch_add(1, std::memory_order_relaxed);
  return true;
}

bool Object::RemoveReference() {
  if (!IsHeapAllocated()) return false;
  return DropReference(0);
}

bool Object::DropReference(uint64_t smart_pointers) {
  uint64_t counts = counts_.load(std::memory_order_relaxed);
  uint64_t next;
  bool dropped;
  do {
    // With 2 references and 1 smart pointer, a plain release leaves 1 and 1, and the next is
    // refused. The smart pointer's own release lowers its count to 0 first, so 1 and 0 differ and
    // the last reference goes. A failed exchange reloads the counts and decides afresh.
    next = counts - smart_pointers * kSmartPointerOne;
    // While every remaining reference belongs to a smart pointer, a plain release is refused.
    dropped = SmartPointerCountOf(next) != ReferenceCountOf(next) && ReferenceCountOf(next) > 0;
    if (dropped) next -= 1;
  } while (!counts_.compare_exchange_weak(counts, next, std::memory_order_acq_rel,
                                          std::memory_order_relaxed));
  // Only the call whose own exchange produced 0 destroys the object, so two racing releases cannot
  // both do so.
  if (!dropped || ReferenceCountOf(next) != 0) return false;
  Destroy();
  return true;
}

void Object::Destroy() {
  destroyed.emit(this);
  // After the signal: its slots may still read the object through weak pointers (a radio button leaves
  // its group while the group's pointer to it stands).
  ClearWeakReferences();
  delete this;
}

void Object::AcquireSmartReference() {
  if (IsHeapAllocated() && OwnsInitialReference()) {
    // Raises both halves in one addition: 1 reference and 0 smart pointers become 2 and 1.
    counts_.fetch_add(kSmartPointerOne + 1, std::memory_order_relaxed);
    return;
  }
  // Reached by floating objects, where 1 and 0 become 1 and 1 because the claim adds nothing, and
  // by objects off the heap, where only the smart-pointer count moves.
  RaiseSmartPointerCount();
  AddReference();
}

void Object::ReleaseSmartReference() {
  // Mirrors the acquire off the heap: no reference was taken, so none is dropped and nothing is
  // deleted.
  if (!IsHeapAllocated()) {
    counts_.fetch_sub(kSmartPointerOne, std::memory_order_relaxed);
    return;
  }
  DropReference(1);
}

}  // namespace qel
