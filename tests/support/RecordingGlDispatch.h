/*
 * Each override turns its arguments into integers and hands them, with the call's name, to Record,
 * which notes the call and answers whether it may go further. On a yes the override repeats the
 * call, with its arguments unchanged, on previous_, so rounding or omissions in the record do not
 * alter what the driver gets. Vertex attribute pointers and indexed draws need a second yes from
 * forward_draws_, which starts out false. A test therefore picks one of three modes: record only,
 * forward state and resources but no draws, or forward everything.
 */
#pragma once
// Records the OpenGL calls the device and its render states make, as "Name arg arg ..." with decimal
// arguments, and passes each on to the driver unless a test asks it not to. Installed for its scope.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/ScopedGlDispatch.h"

namespace qel::test {

// Being noted and being forwarded are separate: a call that is held back still appears in the
// record, in its place among the others. An override added here should keep that order, with
// Record evaluated first and previous_ reached only through its answer.
class RecordingGlDispatch : public ScopedGlDispatch {
 public:
  // forward: whether the calls also reach the driver; draws reach it only when forward_draws is set too.
  explicit RecordingGlDispatch(bool forward = true) : forward_(forward) {}

  void Enable(uint32_t c) override {
    if (Record("Enable", {c})) previous_->Enable(c);
  }
  void Disable(uint32_t c) override {
    if (Record("Disable", {c})) previous_->Disable(c);
  }
  void FrontFace(uint32_t m) override {
    if (Record("FrontFace", {m})) previous_->FrontFace(m);
  }
  void CullFace(uint32_t m) override {
    if (Record("CullFace", {m})) previous_->CullFace(m);
  }
  void BlendEquation(uint32_t m) override {
    if (Record("BlendEquation", {m})) previous_->BlendEquation(m);
  }
  void BlendEquationSeparate(uint32_t c, uint32_t a) override {
    if (Record("BlendEquationSeparate", {c, a})) previous_->BlendEquationSeparate(c, a);
  }
  // Noted under its own name, so a test can tell whether the caller took this entry point or
  // BlendEquationSeparate, though the arguments are the same.
  void BlendEquationSeparateEXT(uint32_t c, uint32_t a) override {
    if (Record("BlendEquationSeparateEXT", {c, a})) previous_->BlendEquationSeparateEXT(c, a);
  }
  void BlendFuncSeparate(uint32_t cs, uint32_t cd, uint32_t as, uint32_t ad) override {
    if (Record("BlendFuncSeparate", {cs, cd, as, ad})) previous_->BlendFuncSeparate(cs, cd, as, ad);
  }
  // The flags become 1 or 0 in the record: a mask that shuts off green alone is noted with the
  // arguments 1 0 1 1.
  void ColorMask(bool r, bool g, bool b, bool a) override {
    if (Record("ColorMask", {r, g, b, a})) previous_->ColorMask(r, g, b, a);
  }
  void Viewport(int32_t x, int32_t y, int32_t w, int32_t h) override {
    if (Record("Viewport", {x, y, w, h})) previous_->Viewport(x, y, w, h);
  }
  void Scissor(int32_t x, int32_t y, int32_t w, int32_t h) override {
    if (Record("Scissor", {x, y, w, h})) previous_->Scissor(x, y, w, h);
  }
  void BindBuffer(uint32_t t, uint32_t b) override {
    if (Record("BindBuffer", {t, b})) previous_->BindBuffer(t, b);
  }
  // Only the count and the first name are noted, so the other names of a longer list do not show
  // in the record. The test of n keeps b[0] from being read for an empty list, which is noted as 0
  // 0.
  void DeleteBuffers(int32_t n, const uint32_t* b) override {
    if (Record("DeleteBuffers", {n, n > 0 ? b[0] : 0})) previous_->DeleteBuffers(n, b);
  }
  // The record holds integers, so the components are noted in thousandths: (0, 0.5, 1, 1) becomes
  // 0 500 1000 1000. The driver still gets the floats.
  void ClearColor(float r, float g, float b, float a) override {
    if (Record("ClearColor", {Milli(r), Milli(g), Milli(b), Milli(a)})) previous_->ClearColor(r, g, b, a);
  }
  void ClearDepth(double d) override {
    if (Record("ClearDepth", {Milli(d)})) previous_->ClearDepth(d);
  }
  void ClearStencil(int32_t s) override {
    if (Record("ClearStencil", {s})) previous_->ClearStencil(s);
  }
  void Clear(uint32_t m) override {
    if (Record("Clear", {m})) previous_->Clear(m);
  }
  void ActiveTexture(uint32_t u) override {
    if (Record("ActiveTexture", {u})) previous_->ActiveTexture(u);
  }
  void BindTexture(uint32_t t, uint32_t n) override {
    if (Record("BindTexture", {t, n})) previous_->BindTexture(t, n);
  }
  void BindFramebuffer(uint32_t t, uint32_t f) override {
    if (Record("BindFramebuffer", {t, f})) previous_->BindFramebuffer(t, f);
  }
  void BindRenderbuffer(uint32_t t, uint32_t r) override {
    if (Record("BindRenderbuffer", {t, r})) previous_->BindRenderbuffer(t, r);
  }
  void DrawBuffer(uint32_t b) override {
    if (Record("DrawBuffer", {b})) previous_->DrawBuffer(b);
  }
  void ReadBuffer(uint32_t b) override {
    if (Record("ReadBuffer", {b})) previous_->ReadBuffer(b);
  }
  void BindVertexArray(uint32_t a) override {
    if (Record("BindVertexArray", {a})) previous_->BindVertexArray(a);
  }
  void EnableVertexAttribArray(uint32_t i) override {
    if (Record("EnableVertexAttribArray", {i})) previous_->EnableVertexAttribArray(i);
  }
  void DisableVertexAttribArray(uint32_t i) override {
    if (Record("DisableVertexAttribArray", {i})) previous_->DisableVertexAttribArray(i);
  }
  // With a vertex buffer bound, p is a byte offset and not an address, so it is noted as a number:
  // an attribute 12 bytes into the vertex shows 12. The call is held back together with the draws;
  // a test that wants real draws must call set_forward_draws(true) before the pointers are set up,
  // or the driver never learns of them.
  void VertexAttribPointer(uint32_t i, int32_t s, uint32_t t, bool n, int32_t st, const void* p) override {
    if (Record("VertexAttribPointer", {i, s, t, n, st, reinterpret_cast<intptr_t>(p)}) && forward_draws_) {
      previous_->VertexAttribPointer(i, s, t, n, st, p);
    }
  }
  // Record stands left of the &&, so a draw is noted whether or not it is forwarded. With an index
  // buffer bound, p is the byte offset of the first index, and b is the value added to every
  // index.
  void DrawElementsBaseVertex(uint32_t m, int32_t c, uint32_t t, const void* p, int32_t b) override {
    if (Record("DrawElementsBaseVertex", {m, c, t, reinterpret_cast<intptr_t>(p), b}) && forward_draws_) {
      previous_->DrawElementsBaseVertex(m, c, t, p, b);
    }
  }
  void PixelStorei(uint32_t n, int32_t v) override {
    if (Record("PixelStorei", {n, v})) previous_->PixelStorei(n, v);
  }

  // Textures: pointers are left out of the record, floats are kept in thousandths.
  void CreateTextures(uint32_t t, int32_t n, uint32_t* names) override {
    // The names are written by the driver alone. When calls are not forwarded, the array keeps
    // what the caller put there, so a caller that checks the names should set them beforehand.
    if (Record("CreateTextures", {t, n})) previous_->CreateTextures(t, n, names);
  }
  void DeleteTextures(int32_t n, const uint32_t* names) override {
    if (Record("DeleteTextures", {n, n > 0 ? names[0] : 0})) previous_->DeleteTextures(n, names);
  }
  void TextureStorage1D(uint32_t t, int32_t l, uint32_t f, int32_t w) override {
    if (Record("TextureStorage1D", {t, l, f, w})) previous_->TextureStorage1D(t, l, f, w);
  }
  void TextureStorage2D(uint32_t t, int32_t l, uint32_t f, int32_t w, int32_t h) override {
    if (Record("TextureStorage2D", {t, l, f, w, h})) previous_->TextureStorage2D(t, l, f, w, h);
  }
  void TextureStorage3D(uint32_t t, int32_t l, uint32_t f, int32_t w, int32_t h, int32_t d) override {
    if (Record("TextureStorage3D", {t, l, f, w, h, d})) previous_->TextureStorage3D(t, l, f, w, h, d);
  }
  void TextureStorage2DMultisample(uint32_t t, int32_t s, uint32_t f, int32_t w, int32_t h, bool fixed) override {
    if (Record("TextureStorage2DMultisample", {t, s, f, w, h, fixed})) {
      previous_->TextureStorage2DMultisample(t, s, f, w, h, fixed);
    }
  }
  void TextureParameteri(uint32_t t, uint32_t n, int32_t v) override {
    if (Record("TextureParameteri", {t, n, v})) previous_->TextureParameteri(t, n, v);
  }
  void TextureParameterf(uint32_t t, uint32_t n, float v) override {
    if (Record("TextureParameterf", {t, n, Milli(v)})) previous_->TextureParameterf(t, n, v);
  }
  // Four floats are read whatever the parameter n is, so v must point to at least four values even
  // when nothing is forwarded.
  void TextureParameterfv(uint32_t t, uint32_t n, const float* v) override {
    if (Record("TextureParameterfv", {t, n, Milli(v[0]), Milli(v[1]), Milli(v[2]), Milli(v[3])})) {
      previous_->TextureParameterfv(t, n, v);
    }
  }
  // Since the record omits p, two uploads of different texels to the same box with the same format
  // give equal entries; a test of the contents has to read the texture back.
  void TextureSubImage1D(uint32_t t, int32_t l, int32_t x, int32_t w, uint32_t f, uint32_t ty,
                         const void* p) override {
    if (Record("TextureSubImage1D", {t, l, x, w, f, ty})) previous_->TextureSubImage1D(t, l, x, w, f, ty, p);
  }
  void TextureSubImage2D(uint32_t t, int32_t l, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t f, uint32_t ty,
                         const void* p) override {
    if (Record("TextureSubImage2D", {t, l, x, y, w, h, f, ty})) previous_->TextureSubImage2D(t, l, x, y, w, h, f, ty, p);
  }
  void TextureSubImage3D(uint32_t t, int32_t l, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, int32_t d,
                         uint32_t f, uint32_t ty, const void* p) override {
    if (Record("TextureSubImage3D", {t, l, x, y, z, w, h, d, f, ty})) {
      previous_->TextureSubImage3D(t, l, x, y, z, w, h, d, f, ty, p);
    }
  }
  // The size in bytes is noted here because, unlike in the uncompressed uploads, it is an argument
  // of the call; the data pointer is still left out.
  void CompressedTextureSubImage2D(uint32_t t, int32_t l, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t f,
                                   int32_t size, const void* p) override {
    if (Record("CompressedTextureSubImage2D", {t, l, x, y, w, h, f, size})) {
      previous_->CompressedTextureSubImage2D(t, l, x, y, w, h, f, size, p);
    }
  }
  void CompressedTextureSubImage3D(uint32_t t, int32_t l, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h,
                                   int32_t d, uint32_t f, int32_t size, const void* p) override {
    if (Record("CompressedTextureSubImage3D", {t, l, x, y, z, w, h, d, f, size})) {
      previous_->CompressedTextureSubImage3D(t, l, x, y, z, w, h, d, f, size, p);
    }
  }
  // A read-back: without forwarding nothing is written to p, and the caller's buffer keeps its old
  // bytes.
  void GetTextureSubImage(uint32_t t, int32_t l, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, int32_t d,
                          uint32_t f, uint32_t ty, int32_t size, void* p) override {
    if (Record("GetTextureSubImage", {t, l, x, y, z, w, h, d, f, ty, size})) {
      previous_->GetTextureSubImage(t, l, x, y, z, w, h, d, f, ty, size, p);
    }
  }
  // Here t is a target, not a texture name as in the TextureSubImage calls, so the texture written
  // to follows from the ActiveTexture and BindTexture calls noted earlier. The source is likewise
  // the framebuffer bound for reading.
  void CopyTexSubImage2D(uint32_t t, int32_t l, int32_t xo, int32_t yo, int32_t x, int32_t y, int32_t w,
                         int32_t h) override {
    if (Record("CopyTexSubImage2D", {t, l, xo, yo, x, y, w, h})) previous_->CopyTexSubImage2D(t, l, xo, yo, x, y, w, h);
  }
  void CopyTexSubImage3D(uint32_t t, int32_t l, int32_t xo, int32_t yo, int32_t zo, int32_t x, int32_t y, int32_t w,
                         int32_t h) override {
    if (Record("CopyTexSubImage3D", {t, l, xo, yo, zo, x, y, w, h})) {
      previous_->CopyTexSubImage3D(t, l, xo, yo, zo, x, y, w, h);
    }
  }
  // As with CreateTextures, the names stay untouched when the call is not forwarded.
  void CreateSamplers(int32_t n, uint32_t* names) override {
    if (Record("CreateSamplers", {n})) previous_->CreateSamplers(n, names);
  }
  void DeleteSamplers(int32_t n, const uint32_t* names) override {
    if (Record("DeleteSamplers", {n, n > 0 ? names[0] : 0})) previous_->DeleteSamplers(n, names);
  }
  // The answer comes from the driver only: in a record-only run v keeps its former contents, so
  // the caller sees whatever it initialised them to.
  void GetInternalformativ(uint32_t t, uint32_t f, uint32_t n, int32_t c, int32_t* v) override {
    if (Record("GetInternalformativ", {t, f, n, c})) previous_->GetInternalformativ(t, f, n, c, v);
  }

  // Takes effect from the next call on and can be switched within a test. It cannot override a
  // false forward given to the constructor, since Record's answer is tested first.
  void set_forward_draws(bool forward) { forward_draws_ = forward; }

 private:
  // Rounds to the nearest thousandth, halves away from zero. The cast alone would cut towards
  // zero: 0.7f is stored slightly below 0.7 and would give 699, while adding 0.5 first gives 700.
  // Negative values need -0.5 for the same result, so -0.7f gives -700.
  static int64_t Milli(double value) { return static_cast<int64_t>(value * 1000.0 + (value < 0 ? -0.5 : 0.5)); }

  // The 64-bit list takes signed, unsigned and bool arguments side by side without narrowing: -1
  // stays -1, and a uint32_t with its top bit set stays positive.
  bool Record(const char* name, std::initializer_list<int64_t> arguments) {
    Note(name, arguments);
    return forward_;
  }

  // Fixed by the constructor for the object's whole life.
  bool forward_;
  bool forward_draws_ = false;
};

}  // namespace qel::test
