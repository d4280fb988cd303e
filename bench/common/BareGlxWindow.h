#pragma once
// The least any toolkit can do to show a frame: an X connection, a window with a GLX context of the usual
// window configuration, one clear and present, finished. The baseline of the first-frame benchmarks.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

namespace qel::bench {

class BareGlxWindow {
 public:
  // Presents one frame of the colour; ok() is false when there is no display or no configuration.
  BareGlxWindow(int width, int height, float grey) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    const int attributes[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE,
                              GLX_RGBA_BIT, GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8,
                              GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8, GLX_DEPTH_SIZE, 24, GLX_STENCIL_SIZE, 8,
                              GLX_DOUBLEBUFFER, True, None};
    int count = 0;
    configs_ = glXChooseFBConfig(display_, DefaultScreen(display_), attributes, &count);
    if (!configs_ || count == 0) return;
    visual_ = glXGetVisualFromFBConfig(display_, configs_[0]);
    XSetWindowAttributes window_attributes{};
    colormap_ = XCreateColormap(display_, DefaultRootWindow(display_), visual_->visual, AllocNone);
    window_attributes.colormap = colormap_;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), 0, 0, width, height, 0, visual_->depth,
                            InputOutput, visual_->visual, CWColormap, &window_attributes);
    XMapWindow(display_, window_);
    context_ = glXCreateNewContext(display_, configs_[0], GLX_RGBA_TYPE, nullptr, True);
    glXMakeCurrent(display_, window_, context_);
    glViewport(0, 0, width, height);
    glClearColor(grey, grey, grey, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glXSwapBuffers(display_, window_);
    glFinish();
  }
  ~BareGlxWindow() {
    if (!display_) return;
    if (context_) {
      glXMakeCurrent(display_, None, nullptr);
      glXDestroyContext(display_, context_);
    }
    if (window_) XDestroyWindow(display_, window_);
    if (colormap_) XFreeColormap(display_, colormap_);
    if (visual_) XFree(visual_);
    if (configs_) XFree(configs_);
    XCloseDisplay(display_);
  }
  BareGlxWindow(const BareGlxWindow&) = delete;
  BareGlxWindow& operator=(const BareGlxWindow&) = delete;

  bool ok() const { return context_ != nullptr; }
  Display* display() const { return display_; }
  ::Window window() const { return window_; }

 private:
  Display* display_ = nullptr;
  GLXFBConfig* configs_ = nullptr;
  XVisualInfo* visual_ = nullptr;
  Colormap colormap_ = 0;
  ::Window window_ = 0;
  GLXContext context_ = nullptr;
};

}  // namespace qel::bench
