// The least a program can do to show its first frame, for the whole-process benchmarks: an X connection, a
// window with a GLX context of the viewer's configuration, one frame and its present, finished and taken by
// the server. With a PNG path it first decodes the file with libspng (the viewer's PNG library) into RGBA8,
// and the frame draws it as a texture filling the window. It links no library of the project.
//
// bare_window [file.png]: writes one byte to the descriptor named by DRAV_BENCH_PRESENTED_FD once the frame
// is on the server, then ends; exit code 2 when there is no display or configuration, 3 for a file it cannot
// decode.
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <spng.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 795;

bool DecodePng(const char* path, std::vector<unsigned char>* rgba, unsigned* width, unsigned* height) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  spng_ctx* ctx = spng_ctx_new(0);
  bool ok = ctx && spng_set_png_file(ctx, file) == 0;
  spng_ihdr ihdr{};
  size_t size = 0;
  ok = ok && spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
  if (ok) {
    rgba->resize(size);
    ok = spng_decode_image(ctx, rgba->data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
    *width = ihdr.width;
    *height = ihdr.height;
  }
  spng_ctx_free(ctx);
  std::fclose(file);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<unsigned char> rgba;
  unsigned image_width = 0, image_height = 0;
  if (argc > 1 && !DecodePng(argv[1], &rgba, &image_width, &image_height)) return 3;

  Display* display = XOpenDisplay(nullptr);
  if (!display) return 2;
  const int attributes[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                            GLX_X_VISUAL_TYPE, GLX_TRUE_COLOR, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8,
                            GLX_ALPHA_SIZE, 8, GLX_DEPTH_SIZE, 24, GLX_STENCIL_SIZE, 8, GLX_DOUBLEBUFFER, True, None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
  if (!configs || count == 0) return 2;
  XVisualInfo* visual = glXGetVisualFromFBConfig(display, configs[0]);
  XSetWindowAttributes window_attributes{};
  window_attributes.colormap = XCreateColormap(display, DefaultRootWindow(display), visual->visual, AllocNone);
  const ::Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, 0, visual->depth,
                                        InputOutput, visual->visual, CWColormap, &window_attributes);
  XStoreName(display, window, "bare window");
  XMapWindow(display, window);
  GLXContext context = glXCreateNewContext(display, configs[0], GLX_RGBA_TYPE, nullptr, True);
  if (!context || !glXMakeCurrent(display, window, context)) return 2;

  glViewport(0, 0, kWidth, kHeight);
  glClearColor(0.141f, 0.141f, 0.141f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  if (!rgba.empty()) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(image_width), static_cast<GLsizei>(image_height), 0,
                 GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, 1);
    glTexCoord2f(0, 0);
    glVertex2f(-1, 1);
    glEnd();
  }
  glXSwapBuffers(display, window);
  glFinish();
  XSync(display, False);

  if (const char* fd = std::getenv("DRAV_BENCH_PRESENTED_FD")) {
    const char byte = 1;
    if (write(std::atoi(fd), &byte, 1) != 1) return 4;
  }
  glXMakeCurrent(display, None, nullptr);
  glXDestroyContext(display, context);
  XDestroyWindow(display, window);
  XFree(visual);
  XFree(configs);
  XCloseDisplay(display);
  return 0;
}
