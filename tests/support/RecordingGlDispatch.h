#pragma once
// Records the OpenGL calls the device and its render states make, as "Name arg arg ..." with decimal
// arguments, and passes each on to the driver unless a test asks it not to. Installed for its scope.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "QelGraphics/OpenGLDispatch.h"

namespace qel::test {

class RecordingGlDispatch : public OpenGLDispatch {
 public:
  // forward: whether the calls also reach the driver; draws reach it only when forward_draws is set too.
  explicit RecordingGlDispatch(bool forward = true) : forward_(forward) {
    previous_ = SetOpenGLDispatchForTesting(this);
  }
  ~RecordingGlDispatch() override { SetOpenGLDispatchForTesting(previous_); }
  RecordingGlDispatch(const RecordingGlDispatch&) = delete;
  RecordingGlDispatch& operator=(const RecordingGlDispatch&) = delete;

  // The calls since the last Take, which empties the record.
  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    taken.swap(calls_);
    return taken;
  }

  static std::string Call(const char* name, std::initializer_list<int64_t> arguments = {}) {
    std::string text = name;
    for (int64_t argument : arguments) text += " " + std::to_string(argument);
    return text;
  }

  void Enable(uint32_t c) override { Record("Enable", {c}) ? previous_->Enable(c) : void(); }
  void Disable(uint32_t c) override { Record("Disable", {c}) ? previous_->Disable(c) : void(); }
  void FrontFace(uint32_t m) override { Record("FrontFace", {m}) ? previous_->FrontFace(m) : void(); }
  void CullFace(uint32_t m) override { Record("CullFace", {m}) ? previous_->CullFace(m) : void(); }
  void BlendEquation(uint32_t m) override { Record("BlendEquation", {m}) ? previous_->BlendEquation(m) : void(); }
  void BlendEquationSeparate(uint32_t c, uint32_t a) override {
    Record("BlendEquationSeparate", {c, a}) ? previous_->BlendEquationSeparate(c, a) : void();
  }
  void BlendEquationSeparateEXT(uint32_t c, uint32_t a) override {
    Record("BlendEquationSeparateEXT", {c, a}) ? previous_->BlendEquationSeparateEXT(c, a) : void();
  }
  void BlendFuncSeparate(uint32_t cs, uint32_t cd, uint32_t as, uint32_t ad) override {
    Record("BlendFuncSeparate", {cs, cd, as, ad}) ? previous_->BlendFuncSeparate(cs, cd, as, ad) : void();
  }
  void ColorMask(bool r, bool g, bool b, bool a) override {
    Record("ColorMask", {r, g, b, a}) ? previous_->ColorMask(r, g, b, a) : void();
  }
  void Viewport(int32_t x, int32_t y, int32_t w, int32_t h) override {
    Record("Viewport", {x, y, w, h}) ? previous_->Viewport(x, y, w, h) : void();
  }
  void Scissor(int32_t x, int32_t y, int32_t w, int32_t h) override {
    Record("Scissor", {x, y, w, h}) ? previous_->Scissor(x, y, w, h) : void();
  }
  void BindBuffer(uint32_t t, uint32_t b) override { Record("BindBuffer", {t, b}) ? previous_->BindBuffer(t, b) : void(); }
  void DeleteBuffers(int32_t n, const uint32_t* b) override {
    Record("DeleteBuffers", {n, n > 0 ? b[0] : 0}) ? previous_->DeleteBuffers(n, b) : void();
  }
  void ClearColor(float r, float g, float b, float a) override {
    Record("ClearColor", {Milli(r), Milli(g), Milli(b), Milli(a)}) ? previous_->ClearColor(r, g, b, a) : void();
  }
  void ClearDepth(double d) override { Record("ClearDepth", {Milli(d)}) ? previous_->ClearDepth(d) : void(); }
  void ClearStencil(int32_t s) override { Record("ClearStencil", {s}) ? previous_->ClearStencil(s) : void(); }
  void Clear(uint32_t m) override { Record("Clear", {m}) ? previous_->Clear(m) : void(); }
  void ActiveTexture(uint32_t u) override { Record("ActiveTexture", {u}) ? previous_->ActiveTexture(u) : void(); }
  void BindTexture(uint32_t t, uint32_t n) override {
    Record("BindTexture", {t, n}) ? previous_->BindTexture(t, n) : void();
  }
  void BindFramebuffer(uint32_t t, uint32_t f) override {
    Record("BindFramebuffer", {t, f}) ? previous_->BindFramebuffer(t, f) : void();
  }
  void BindRenderbuffer(uint32_t t, uint32_t r) override {
    Record("BindRenderbuffer", {t, r}) ? previous_->BindRenderbuffer(t, r) : void();
  }
  void DrawBuffer(uint32_t b) override { Record("DrawBuffer", {b}) ? previous_->DrawBuffer(b) : void(); }
  void ReadBuffer(uint32_t b) override { Record("ReadBuffer", {b}) ? previous_->ReadBuffer(b) : void(); }
  void BindVertexArray(uint32_t a) override {
    Record("BindVertexArray", {a}) ? previous_->BindVertexArray(a) : void();
  }
  void EnableVertexAttribArray(uint32_t i) override {
    Record("EnableVertexAttribArray", {i}) ? previous_->EnableVertexAttribArray(i) : void();
  }
  void DisableVertexAttribArray(uint32_t i) override {
    Record("DisableVertexAttribArray", {i}) ? previous_->DisableVertexAttribArray(i) : void();
  }
  void VertexAttribPointer(uint32_t i, int32_t s, uint32_t t, bool n, int32_t st, const void* p) override {
    if (Record("VertexAttribPointer", {i, s, t, n, st, reinterpret_cast<intptr_t>(p)}) && forward_draws_) {
      previous_->VertexAttribPointer(i, s, t, n, st, p);
    }
  }
  void DrawElementsBaseVertex(uint32_t m, int32_t c, uint32_t t, const void* p, int32_t b) override {
    if (Record("DrawElementsBaseVertex", {m, c, t, reinterpret_cast<intptr_t>(p), b}) && forward_draws_) {
      previous_->DrawElementsBaseVertex(m, c, t, p, b);
    }
  }
  void PixelStorei(uint32_t n, int32_t v) override { Record("PixelStorei", {n, v}) ? previous_->PixelStorei(n, v) : void(); }

  void set_forward_draws(bool forward) { forward_draws_ = forward; }

 private:
  static int64_t Milli(double value) { return static_cast<int64_t>(value * 1000.0 + (value < 0 ? -0.5 : 0.5)); }

  bool Record(const char* name, std::initializer_list<int64_t> arguments) {
    calls_.push_back(Call(name, arguments));
    return forward_;
  }

  bool forward_;
  bool forward_draws_ = false;
  OpenGLDispatch* previous_ = nullptr;
  std::vector<std::string> calls_;
};

}  // namespace qel::test
