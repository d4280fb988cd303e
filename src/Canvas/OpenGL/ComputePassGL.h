#pragma once
// What the canvas's OpenGL compute passes share: their program, built from a source the program carries,
// the check of the texture they read, the engine's uniform ring for their constants, and the rule by which
// a fenced read-back is registered with the window thread and judged when it arrives.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <sigc++/signal.h>
#include <sigc++/slot.h>
#include <sigc++/trackable.h>

#include "QelCore/Object.h"
#include "QelGraphics/Engine/OpenGL/BufferRings.h"

namespace qel {
class GraphicsDisplay;
class IOpenGLBaseTexture;
class IOpenGLComputeShader;
class IOpenGLShaderProgram;
}  // namespace qel

namespace dravolith {

struct ComputeProgramGL {
  qel::ObjectRef<qel::IOpenGLComputeShader> shader;
  qel::ObjectRef<qel::IOpenGLShaderProgram> program;  // null unless it linked
};

// On an OpenGL display, the compute shader of the source and its linked program; otherwise empty. A
// program that does not link is logged under caller and left null.
ComputeProgramGL BuildComputeProgramGL(qel::GraphicsDisplay* display, const std::string& name, const char* source,
                                       const char* caller);

// Whether width x height texels of the texture can be read: an RGBA16F 2D texture at least that large,
// both sizes above 0. Otherwise one log line under caller.
bool CheckComputeInputGL(const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture, int32_t width, int32_t height,
                         const char* caller);

// The uniform ring through which the engine of an OpenGL display binds constants at binding 0; null for
// any other display.
qel::UniformBufferRing* GetComputeUniformRingGL(qel::GraphicsDisplay* display);

// Whether the calling thread is a window thread whose poller can take read-backs; logged under caller
// when not. A pass asks before it fences anything: a ring read-back that nobody polls would hold up every
// later one of its ring.
bool CanPollReadBacksGL(const char* caller);
// Hands the poll to the calling window thread, which calls it about every 16 ms until it answers 0.
void AddReadBackPollGL(sigc::slot<int, void*> poll);
// The same for a poll made beforehand: the thread keeps a copy that shares its slots, so handing it over
// takes nothing from the heap.
void AddReadBackPollGL(const sigc::signal<int, void*>& poll);

// The read-backs a pass has fenced and not yet taken, oldest first, with the one poll that takes them. The
// poll is made once and handed to the window thread only while read-backs wait, and the queue keeps its
// room, so a measurement in every frame takes nothing from the heap once the queue has been as long. take
// answers 1 while the entry's fence has not signalled (it stays first), 0 once it is taken.
template <class Entry>
class ReadBackQueueGL : public sigc::trackable {
 public:
  // Room from the start for as many read-backs as the ring keeps room for: more wait only when frames
  // come that much faster than the polls.
  explicit ReadBackQueueGL(sigc::slot<int, const Entry&> take)
      : take_(std::move(take)), entries_(qel::StorageBufferRing::kPendingRoom) {
    poll_.connect(sigc::mem_fun(*this, &ReadBackQueueGL::Poll));
  }
  ReadBackQueueGL(const ReadBackQueueGL&) = delete;
  ReadBackQueueGL& operator=(const ReadBackQueueGL&) = delete;

  // Queues the entry and makes sure the window thread polls; ask CanPollReadBacksGL first.
  void Add(const Entry& entry) {
    if (count_ == entries_.size()) Grow();
    entries_[(first_ + count_) % entries_.size()] = entry;
    ++count_;
    if (!polled_) {
      polled_ = true;
      AddReadBackPollGL(poll_);
    }
  }
  size_t GetCount() const { return count_; }

 private:
  int Poll(void*) {
    while (count_ > 0) {
      if (take_(entries_[first_]) != 0) return 1;
      first_ = (first_ + 1) % entries_.size();
      --count_;
    }
    polled_ = false;
    return 0;
  }
  void Grow() {
    std::vector<Entry> grown(2 * entries_.size());
    for (size_t i = 0; i < count_; ++i) grown[i] = entries_[(first_ + i) % entries_.size()];
    entries_.swap(grown);
    first_ = 0;
  }

  sigc::slot<int, const Entry&> take_;
  sigc::signal<int, void*> poll_;
  std::vector<Entry> entries_;
  size_t first_ = 0;
  size_t count_ = 0;
  bool polled_ = false;  // the window thread holds the poll
};

// A ring of three regions may give the region of a range to the range bound three after it, so a read-back
// whose range has been followed by that many others may hold later data (or the zeros a later range was
// filled with): its values are dropped. ranges_bound counts the ranges bound so far, range is the index of
// the read-back's own range.
inline bool IsReadBackOverwritten(uint64_t range, uint64_t ranges_bound) {
  return ranges_bound - range > static_cast<uint64_t>(qel::StorageBufferRing::kRegionCount);
}

// Level 0 of the texture as the read-only RGBA16F image at unit 0, and unbound again.
void BindInputImageGL(const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture);
void UnbindInputImageGL();

}  // namespace dravolith
