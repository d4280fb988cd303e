#pragma once
// The object model: type records, the allocation registry, reference-counted objects with a
// destroy signal, and the strong and weak pointers that hold them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <sigc++/connection.h>
#include <sigc++/signal.h>
#include <sigc++/trackable.h>

#include "QelCore/OutputDevice.h"
#include "QelCore/PlatformInitializer.h"
#include "QelPlatform/CriticalSection.h"

namespace qel {

// One static record per class; the chain of parents answers the is-a test by record identity.
struct ObjectTypeInfo {
  const char* name;
  const ObjectTypeInfo* parent;

  constexpr ObjectTypeInfo(const char* class_name, const ObjectTypeInfo* parent_info)
      : name(class_name), parent(parent_info) {}
  ObjectTypeInfo(const ObjectTypeInfo&) = delete;
  ObjectTypeInfo& operator=(const ObjectTypeInfo&) = delete;

  const char* GetName() const { return name; }
  // True when `info` is this record or one of its ancestors.
  bool IsA(const ObjectTypeInfo& info) const {
    for (const ObjectTypeInfo* record = this; record; record = record->parent) {
      if (record == &info) return true;
    }
    return false;
  }
};

// Declares a class's type record (parent: the base's record) and its type accessor. Put it first
// in the class body; what follows it is private unless another access specifier says otherwise.
#define QEL_OBJECT_TYPE(Class, Base)                                                   \
 public:                                                                               \
  static constexpr ::qel::ObjectTypeInfo kTypeInfo{#Class, &Base::kTypeInfo};         \
  const ::qel::ObjectTypeInfo& GetTypeInfo() const override { return kTypeInfo; }     \
                                                                                       \
 private:

// A 32-bit counter changed with interlocked operations.
class AtomicCounter {
 public:
  constexpr AtomicCounter() = default;
  constexpr explicit AtomicCounter(int32_t value) : value_(value) {}
  AtomicCounter(const AtomicCounter&) = delete;
  AtomicCounter& operator=(const AtomicCounter&) = delete;

  // Both answer the new value.
  int32_t Increment() { return value_.fetch_add(1, std::memory_order_acq_rel) + 1; }
  int32_t Decrement() { return value_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  void Set(int32_t value) { value_.exchange(value, std::memory_order_acq_rel); }
  int32_t GetValue() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> value_{0};
};

// The source of the window threads' timer identifiers: 19088743, then counting up.
int32_t AllocateTimerIdentifier();

// Every block handed out by the toolkit objects' operator new, with the byte totals.
class ObjectStats {
 public:
  ObjectStats() = default;
  ObjectStats(const ObjectStats&) = delete;
  ObjectStats& operator=(const ObjectStats&) = delete;

  // Allocates and registers a block; the allocator's exception propagates with nothing registered.
  void* Allocate(size_t size, size_t alignment);
  // Unregisters and frees a block. An address the registry does not know frees nothing: false.
  bool Free(void* block);
  // True when the address starts a registered block; its byte size goes to `size`.
  bool Contains(const void* address, uint64_t* size) const;

  uint64_t GetTotalBytes() const;
  uint32_t GetObjectCount() const;

 private:
  struct Block {
    uint64_t size;
    size_t alignment;
  };
  mutable platform::CriticalSection lock_;
  std::unordered_map<const void*, Block> blocks_;
  uint64_t total_bytes_ = 0;
  uint32_t object_count_ = 0;
};

namespace globals {
extern ObjectStats* object_stats;
}  // namespace globals

inline ObjectStats& GetObjectStats() {
  return RequireGlobal(globals::object_stats, "ObjectStats", sites::kObjectStats);
}

// Root of the toolkit's classes; owns libsigc++ connections that die with it.
class Trackable : public sigc::trackable {
 public:
  static constexpr ObjectTypeInfo kTypeInfo{"Trackable", nullptr};

  Trackable(const Trackable&) = delete;
  Trackable& operator=(const Trackable&) = delete;

  static void* operator new(size_t size);
  static void* operator new(size_t size, std::align_val_t alignment);
  static void operator delete(void* block);
  static void operator delete(void* block, std::align_val_t alignment);

  virtual const ObjectTypeInfo& GetTypeInfo() const { return kTypeInfo; }
  // A plain Trackable holds no references: these do nothing and answer false.
  virtual bool AddReference() { return false; }
  virtual bool RemoveReference() { return false; }
  virtual bool SinkReference() { return false; }
  virtual bool ReleaseReference() { return false; }
  // Byte size of the heap block holding the complete object; 0 when it is not on the heap.
  virtual uint64_t GetAllocationSize() const;
  virtual ~Trackable() = 0;

  // Whether the complete object is a block of the registry; looked up once, then remembered.
  bool IsHeapAllocated() const;
  bool OwnsInitialReference() const { return owns_reference_.load(std::memory_order_acquire); }

 protected:
  explicit Trackable(bool owns_reference = false) : owns_reference_(owns_reference) {}

  // Claims the floating reference; true for the one caller that found it floating.
  bool ClaimInitialReference() {
    bool expected = false;
    return owns_reference_.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
  }

 private:
  // -1 unknown, 0 not on the heap, 1 on the heap.
  mutable std::atomic<int32_t> heap_state_{-1};
  std::atomic<bool> owns_reference_;
  mutable std::atomic<uint64_t> allocation_size_{0};
};

class Object;

// The untyped part of ObjectWeakRef: a link in its object's list of weak pointers. Linking and unlinking
// allocate nothing, so a weak pointer can follow the pointer or the key focus from area to area on every
// event.
class ObjectWeakLink {
 public:
  ObjectWeakLink(const ObjectWeakLink&) = delete;
  ObjectWeakLink& operator=(const ObjectWeakLink&) = delete;

 protected:
  ObjectWeakLink() = default;
  ~ObjectWeakLink() { Unlink(); }

  // `typed` is the object as the weak pointer's own type, kept apart from `object` for casts that move it.
  void Link(Object* object, void* typed);
  void Unlink();
  void* GetTyped() const { return typed_; }

 private:
  friend class Object;

  Object* object_ = nullptr;
  void* typed_ = nullptr;
  ObjectWeakLink* previous_ = nullptr;
  ObjectWeakLink* next_ = nullptr;
};

// A reference-counted object. It dies inside the RemoveReference call that drops its count to 0,
// after `destroyed` has been emitted.
class Object : public Trackable {
  QEL_OBJECT_TYPE(Object, Trackable)

 public:
  // With `owns_initial_reference` false the object starts with one floating reference that its
  // first owner claims.
  explicit Object(bool owns_initial_reference = true);
  // The creation site is accepted for the resource classes and not kept.
  Object(bool owns_initial_reference, const char* creation_site, int line);
  ~Object() override;

  bool AddReference() override;
  bool RemoveReference() override;
  bool SinkReference() override { return AddReference(); }
  bool ReleaseReference() override { return RemoveReference(); }

  bool IsA(const ObjectTypeInfo& info) const { return GetTypeInfo().IsA(info); }

  int32_t GetReferenceCount() const { return ReferenceCountOf(counts_.load(std::memory_order_acquire)); }
  int32_t GetSmartPointerCount() const {
    return SmartPointerCountOf(counts_.load(std::memory_order_acquire));
  }

  // Emitted once, with the object still whole, just before it is deleted. Weak pointers to the object read
  // null after it, before the object goes.
  sigc::signal<void, Object*> destroyed;

  // The weak pointers that point at the object now.
  size_t GetWeakReferenceCount() const;

  // Used by ObjectRef: raise the smart-pointer count and take a reference; lower it and drop one.
  void AcquireSmartReference();
  void ReleaseSmartReference();
  // Used by ObjectRef::Adopt.
  void RaiseSmartPointerCount() { counts_.fetch_add(kSmartPointerOne, std::memory_order_relaxed); }

 private:
  // Both counts live in one word, so a smart pointer changes them with one interlocked operation
  // and the decision to delete rests on the value that operation produced.
  static constexpr uint64_t kSmartPointerOne = uint64_t{1} << 32;
  static int32_t ReferenceCountOf(uint64_t counts) { return static_cast<int32_t>(counts & 0xFFFFFFFFu); }
  static int32_t SmartPointerCountOf(uint64_t counts) { return static_cast<int32_t>(counts >> 32); }

  // Drops one reference unless every remaining one belongs to a smart pointer; `smart_pointers`
  // (0 or 1) is lowered in the same step. True when the count reached 0.
  bool DropReference(uint64_t smart_pointers);
  void Destroy();
  // Every weak pointer to the object reads null from now on.
  void ClearWeakReferences();

  friend class ObjectWeakLink;
  ObjectWeakLink* weak_links_ = nullptr;

  std::atomic<uint64_t> counts_{1};
};

// Starts with a floating reference: the first owner's AddReference only claims it.
class InitiallyUnownedObject : public Object {
  QEL_OBJECT_TYPE(InitiallyUnownedObject, Object)

 public:
  InitiallyUnownedObject() : Object(false) {}
};

// The intrusive strong pointer. Each one holds one reference and is counted in the object's
// smart-pointer count.
template <class T>
class ObjectRef {
 public:
  ObjectRef() = default;
  ObjectRef(std::nullptr_t) {}

  // Takes over a newly created object, floating or owned by its creator: it ends with reference
  // count 1 and smart-pointer count 1.
  static ObjectRef Adopt(T* object) {
    ObjectRef ref;
    if (!object) return ref;
    bool owned = object->OwnsInitialReference();
    object->RaiseSmartPointerCount();
    object->AddReference();
    if (owned) object->RemoveReference();
    ref.object_ = object;
    return ref;
  }

  ObjectRef(const ObjectRef& other) : object_(other.object_) {
    if (object_) object_->AcquireSmartReference();
  }
  ObjectRef(ObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  // Up-casts need no type test.
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ObjectRef(const ObjectRef<U>& other) : object_(other.Get()) {
    if (object_) object_->AcquireSmartReference();
  }

  // Holds the other pointer's object when it is a T, else stays null.
  template <class U>
  static ObjectRef CastConstruct(const ObjectRef<U>& other) {
    ObjectRef ref;
    ref.object_ = CastObject(other.Get());
    if (ref.object_) ref.object_->AcquireSmartReference();
    return ref;
  }

  ~ObjectRef() { Release(); }

  ObjectRef& operator=(const ObjectRef& other) {
    Assign(other);
    return *this;
  }
  ObjectRef& operator=(ObjectRef&& other) noexcept {
    if (this != &other) {
      T* old = std::exchange(object_, std::exchange(other.object_, nullptr));
      if (old) old->ReleaseSmartReference();
    }
    return *this;
  }

  // Takes the new reference before dropping the old one, so self-assignment is safe.
  void Assign(const ObjectRef& other) { Store(other.object_); }

  // The type-tested conversion of CastConstruct, stored as by Assign.
  template <class U>
  void AssignCast(const ObjectRef<U>& other) {
    Store(CastObject(other.Get()));
  }

  void Release() {
    if (T* old = std::exchange(object_, nullptr)) old->ReleaseSmartReference();
  }

  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  bool IsNull() const { return object_ == nullptr; }
  bool IsValid() const { return object_ != nullptr; }
  explicit operator bool() const { return object_ != nullptr; }

  template <class U>
  bool operator==(const ObjectRef<U>& other) const {
    return object_ == other.Get();
  }
  bool operator==(std::nullptr_t) const { return object_ == nullptr; }

 private:
  template <class U>
  static T* CastObject(U* object) {
    if (!object || !object->IsA(T::kTypeInfo)) return nullptr;
    // The record test decides; the checked cast guards a class that declared no record of its own.
    return dynamic_cast<T*>(static_cast<Object*>(object));
  }

  void Store(T* object) {
    if (object) object->AcquireSmartReference();
    T* old = std::exchange(object_, object);
    if (old) old->ReleaseSmartReference();
  }

  T* object_ = nullptr;
};

// A pointer that reads null once its object has been destroyed. It touches neither count.
template <class T>
class ObjectWeakRef : private ObjectWeakLink {
 public:
  ObjectWeakRef() = default;
  explicit ObjectWeakRef(T* object) { Connect(object); }
  ObjectWeakRef(const ObjectWeakRef& other) : ObjectWeakLink() { Connect(other.Get()); }
  ObjectWeakRef(ObjectWeakRef&& other) noexcept : ObjectWeakLink() {
    Connect(other.Get());
    other.Unlink();
  }
  ObjectWeakRef& operator=(const ObjectWeakRef& other) {
    if (this != &other) Connect(other.Get());
    return *this;
  }
  ObjectWeakRef& operator=(ObjectWeakRef&& other) noexcept {
    if (this != &other) {
      Connect(other.Get());
      other.Unlink();
    }
    return *this;
  }
  ObjectWeakRef& operator=(T* object) {
    Connect(object);
    return *this;
  }
  ~ObjectWeakRef() = default;

  void Connect(T* object) {
    if (object) {
      Link(static_cast<Object*>(object), object);
    } else {
      Unlink();
    }
  }

  T* Get() const { return static_cast<T*>(GetTyped()); }
  T* operator->() const { return Get(); }
  bool IsNull() const { return Get() == nullptr; }
  explicit operator bool() const { return Get() != nullptr; }
};

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

class DivisionByZeroException : public Exception {
 public:
  explicit DivisionByZeroException(const std::string& text = std::string())
      : Exception("DivisionByZeroException: " + text) {}
};

}  // namespace qel
