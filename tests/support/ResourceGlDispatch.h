#pragma once
// Records the OpenGL calls of the buffer rings, programs and frame buffers ("Name arg arg ...", decimal)
// and passes every call on to the table it replaces. A test can make fence waits answer a result of its
// choosing instead of waiting. Installed for its scope.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "support/ScopedGlDispatch.h"

namespace qel::test {

class ResourceGlDispatch : public ScopedGlDispatch {
 public:
  // The result every fence wait answers from now on (the driver is not asked); nullopt restores waiting.
  void set_wait_result(std::optional<uint32_t> result) { wait_result_ = result; }
  // The fences made so far, in order, so that waits can be matched to them. The driver may hand out
  // a deleted fence's address again, so the latest fence of an address is meant.
  const std::vector<void*>& fences() const { return fences_; }
  int FenceIndex(void* sync) const {
    for (size_t i = fences_.size(); i-- > 0;) {
      if (fences_[i] == sync) return static_cast<int>(i);
    }
    return -1;
  }

  void* FenceSync(uint32_t condition, uint32_t flags) override {
    void* sync = previous_->FenceSync(condition, flags);
    fences_.push_back(sync);
    Record("FenceSync", {FenceIndex(sync)});
    return sync;
  }
  uint32_t ClientWaitSync(void* sync, uint32_t flags, uint64_t timeout) override {
    Record("ClientWaitSync", {FenceIndex(sync), flags, static_cast<int64_t>(timeout)});
    return wait_result_ ? *wait_result_ : previous_->ClientWaitSync(sync, flags, timeout);
  }
  void DeleteSync(void* sync) override {
    Record("DeleteSync", {FenceIndex(sync)});
    previous_->DeleteSync(sync);
  }
  void UseProgram(uint32_t program) override {
    Record("UseProgram", {program});
    previous_->UseProgram(program);
  }
  void FramebufferTexture2D(uint32_t target, uint32_t attachment, uint32_t texture_target, uint32_t texture,
                            int32_t level) override {
    Record("FramebufferTexture2D", {target, attachment, texture_target, texture, level});
    previous_->FramebufferTexture2D(target, attachment, texture_target, texture, level);
  }
  void DrawBuffers(int32_t count, const uint32_t* buffers) override {
    std::string text = Call("DrawBuffers", {count});
    for (int32_t i = 0; i < count; ++i) text += " " + std::to_string(buffers[i]);
    calls_.push_back(text);
    previous_->DrawBuffers(count, buffers);
  }
  void BindFramebuffer(uint32_t target, uint32_t framebuffer) override {
    Record("BindFramebuffer", {target, framebuffer});
    previous_->BindFramebuffer(target, framebuffer);
  }
  void DrawBuffer(uint32_t buffer) override {
    Record("DrawBuffer", {buffer});
    previous_->DrawBuffer(buffer);
  }
  void ReadBuffer(uint32_t buffer) override {
    Record("ReadBuffer", {buffer});
    previous_->ReadBuffer(buffer);
  }
  void Scissor(int32_t x, int32_t y, int32_t w, int32_t h) override {
    Record("Scissor", {x, y, w, h});
    previous_->Scissor(x, y, w, h);
  }
  void Viewport(int32_t x, int32_t y, int32_t w, int32_t h) override {
    Record("Viewport", {x, y, w, h});
    previous_->Viewport(x, y, w, h);
  }

  // Everything else reaches the replaced table unrecorded.
  void BindBuffer(uint32_t t, uint32_t b) override { previous_->BindBuffer(t, b); }
  void DeleteBuffers(int32_t n, const uint32_t* b) override { previous_->DeleteBuffers(n, b); }
  void BindRenderbuffer(uint32_t t, uint32_t r) override { previous_->BindRenderbuffer(t, r); }
  void Enable(uint32_t c) override { previous_->Enable(c); }
  void Disable(uint32_t c) override { previous_->Disable(c); }
  void BindVertexArray(uint32_t a) override { previous_->BindVertexArray(a); }

 private:
  void Record(const char* name, std::initializer_list<int64_t> arguments) { Note(name, arguments); }

  std::optional<uint32_t> wait_result_;
  std::vector<void*> fences_;
};

}  // namespace qel::test
