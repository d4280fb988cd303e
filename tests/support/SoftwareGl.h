// A desktop OpenGL context on Mesa's software rasteriser (llvmpipe), without a window: EGL's
// surfaceless platform, loaded at run time so that nothing links against EGL. Tests and
// benchmarks use it as a reference for what the GPU path computes.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

class SoftwareGl {
 public:
  // The process's context, created on first use and made current on the calling thread; null
  // when EGL or llvmpipe is not available (the reason is in Error()).
  static SoftwareGl* Get() {
    static SoftwareGl instance;
    if (!instance.ok_) return nullptr;
    instance.MakeCurrent();
    return &instance;
  }
  static const std::string& Error() { return Storage(); }

  const char* Renderer() const { return renderer_; }

  // Uploads compressed data as one 2D level and reads it back as (format, type). Returns false
  // on a GL error.
  bool DecodeCompressed(GLenum internal_format, const void* data, size_t size, int width, int height,
                        GLenum format, GLenum type, void* out) {
    GLuint texture = 0;
    gen_textures_(1, &texture);
    bind_texture_(GL_TEXTURE_2D, texture);
    pixel_store_(GL_UNPACK_ALIGNMENT, 1);
    pixel_store_(GL_PACK_ALIGNMENT, 1);
    while (get_error_() != GL_NO_ERROR) {
    }
    compressed_tex_image_(GL_TEXTURE_2D, 0, internal_format, width, height, 0, static_cast<GLsizei>(size), data);
    get_tex_image_(GL_TEXTURE_2D, 0, format, type, out);
    const bool ok = get_error_() == GL_NO_ERROR;
    delete_textures_(1, &texture);
    return ok;
  }

 private:
  static std::string& Storage() {
    static std::string error;
    return error;
  }

  template <typename T>
  bool Load(T& fn, const char* name) {
    fn = reinterpret_cast<T>(get_proc_(name));
    if (!fn) Storage() = std::string("missing ") + name;
    return fn != nullptr;
  }

  SoftwareGl() {
    // Always the software rasteriser, even where a GPU driver exists.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!egl) {
      Storage() = "libEGL.so.1 not found";
      return;
    }
    get_proc_ = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(egl, "eglGetProcAddress"));
    auto initialize = reinterpret_cast<PFNEGLINITIALIZEPROC>(dlsym(egl, "eglInitialize"));
    auto bind_api = reinterpret_cast<PFNEGLBINDAPIPROC>(dlsym(egl, "eglBindAPI"));
    auto create_context = reinterpret_cast<PFNEGLCREATECONTEXTPROC>(dlsym(egl, "eglCreateContext"));
    make_current_ = reinterpret_cast<PFNEGLMAKECURRENTPROC>(dlsym(egl, "eglMakeCurrent"));
    if (!get_proc_ || !initialize || !bind_api || !create_context || !make_current_) {
      Storage() = "EGL entry points missing";
      return;
    }
    auto platform_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(get_proc_("eglGetPlatformDisplayEXT"));
    if (!platform_display) {
      Storage() = "eglGetPlatformDisplayEXT missing";
      return;
    }
    display_ = platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display_ == EGL_NO_DISPLAY || !initialize(display_, &major, &minor) || !bind_api(EGL_OPENGL_API)) {
      Storage() = "no surfaceless EGL display";
      return;
    }
    const EGLint attributes[] = {EGL_NONE};
    context_ = create_context(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context_ == EGL_NO_CONTEXT || !MakeCurrent()) {
      Storage() = "no OpenGL context";
      return;
    }
    if (!Load(get_string_, "glGetString") || !Load(get_error_, "glGetError") ||
        !Load(gen_textures_, "glGenTextures") || !Load(delete_textures_, "glDeleteTextures") ||
        !Load(bind_texture_, "glBindTexture") || !Load(pixel_store_, "glPixelStorei") ||
        !Load(compressed_tex_image_, "glCompressedTexImage2D") || !Load(get_tex_image_, "glGetTexImage"))
      return;
    renderer_ = reinterpret_cast<const char*>(get_string_(GL_RENDERER));
    if (!renderer_ || !std::strstr(renderer_, "llvmpipe")) {
      Storage() = std::string("renderer is not llvmpipe: ") + (renderer_ ? renderer_ : "?");
      return;
    }
    ok_ = true;
  }

  bool MakeCurrent() { return make_current_(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_); }

  bool ok_ = false;
  const char* renderer_ = nullptr;
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  PFNEGLGETPROCADDRESSPROC get_proc_ = nullptr;
  PFNEGLMAKECURRENTPROC make_current_ = nullptr;
  const GLubyte*(APIENTRY* get_string_)(GLenum) = nullptr;
  GLenum(APIENTRY* get_error_)() = nullptr;
  void(APIENTRY* gen_textures_)(GLsizei, GLuint*) = nullptr;
  void(APIENTRY* delete_textures_)(GLsizei, const GLuint*) = nullptr;
  void(APIENTRY* bind_texture_)(GLenum, GLuint) = nullptr;
  void(APIENTRY* pixel_store_)(GLenum, GLint) = nullptr;
  PFNGLCOMPRESSEDTEXIMAGE2DPROC compressed_tex_image_ = nullptr;
  void(APIENTRY* get_tex_image_)(GLenum, GLint, GLenum, GLenum, void*) = nullptr;
};
