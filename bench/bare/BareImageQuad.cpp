// The bare side of the canvas benchmarks: Xlib, GLX and the PNG library only. It reads a file (a BC7 DDS
// with its levels, or a PNG decoded to RGBA8), uploads it as the viewer does (immutable storage, every
// level), draws one textured quad fitted to its window through a shader with an exposure uniform, presents
// and finishes, then says so with one byte on the descriptor DRAV_BARE_FD. "half:N" in place of a file
// makes an N x N RGBA16F image of a ramp up to 50 in memory.
//
// With DRAV_BARE_COMMANDS it then serves one command byte at a time from that descriptor and answers on
// DRAV_BARE_FD: 'e' a new exposure, 'p' a pan, 'z' a zoom step, each one frame drawn, presented and
// finished (answer: one byte); 'm' the resident set in KiB (answer: eight bytes); 'c' the texture deleted
// and finished (one byte); end of input or 'q' ends the program.
//
// The quad is fitted to the window, or drawn at the ZOOM given (window pixels per texel), centred.
//
// usage: drav_bench_bare_image_quad FILE|half:N WIDTH HEIGHT [ZOOM]
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <spng.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Image {
  GLenum format = 0;  // internal format
  bool compressed = false;
  int width = 0, height = 0;
  std::vector<std::vector<uint8_t>> levels;
};

std::vector<uint8_t> ReadFile(const char* path) {
  std::vector<uint8_t> bytes;
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return bytes;
  struct stat info {};
  if (fstat(fd, &info) == 0 && info.st_size > 0) {
    bytes.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done != bytes.size()) bytes.clear();
  }
  close(fd);
  return bytes;
}

uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// A DX10 DDS of BC7 blocks (unorm or sRGB) with its levels.
bool ReadBc7Dds(const std::vector<uint8_t>& file, Image* image) {
  if (file.size() < 148 || Word(file, 0) != 0x20534444u || Word(file, 84) != 0x30315844u) return false;
  const uint32_t dxgi = Word(file, 128);
  if (dxgi != 98 && dxgi != 99) return false;
  image->format = dxgi == 99 ? GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM : GL_COMPRESSED_RGBA_BPTC_UNORM;
  image->compressed = true;
  image->height = static_cast<int>(Word(file, 12));
  image->width = static_cast<int>(Word(file, 16));
  const int levels = std::max<int>(1, static_cast<int>(Word(file, 28)));
  size_t at = 148;
  for (int level = 0; level < levels; ++level) {
    const size_t w = std::max(1, image->width >> level), h = std::max(1, image->height >> level);
    const size_t size = ((w + 3) / 4) * ((h + 3) / 4) * 16;
    if (at + size > file.size()) return false;
    image->levels.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                               file.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  }
  return true;
}

bool ReadPng(const std::vector<uint8_t>& file, Image* image) {
  spng_ctx* ctx = spng_ctx_new(0);
  if (!ctx) return false;
  size_t size = 0;
  spng_ihdr header{};
  bool ok = spng_set_png_buffer(ctx, file.data(), file.size()) == 0 && spng_get_ihdr(ctx, &header) == 0 &&
            spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
  if (ok) {
    image->levels.emplace_back(size);
    ok = spng_decode_image(ctx, image->levels[0].data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
  }
  spng_ctx_free(ctx);
  image->format = GL_RGBA8;
  image->width = static_cast<int>(header.width);
  image->height = static_cast<int>(header.height);
  return ok;
}

uint16_t ToHalf(float f) {
  uint32_t x = 0;
  std::memcpy(&x, &f, 4);
  const uint32_t sign = (x >> 16) & 0x8000u;
  const int exponent = static_cast<int>((x >> 23) & 0xff) - 127 + 15;
  if (exponent <= 0) return static_cast<uint16_t>(sign);
  if (exponent >= 31) return static_cast<uint16_t>(sign | 0x7c00u);
  return static_cast<uint16_t>(sign | static_cast<uint32_t>(exponent) << 10 | ((x >> 13) & 0x3ffu));
}

void MakeHalf(int side, Image* image) {
  image->format = GL_RGBA16F;
  image->width = image->height = side;
  image->levels.emplace_back(static_cast<size_t>(side) * side * 8);
  auto* texels = reinterpret_cast<uint16_t*>(image->levels[0].data());
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      uint16_t* t = texels + (static_cast<size_t>(y) * side + x) * 4;
      t[0] = ToHalf(50.0f * static_cast<float>(x) / static_cast<float>(side));
      t[1] = ToHalf(50.0f * static_cast<float>(y) / static_cast<float>(side));
      t[2] = ToHalf(25.0f);
      t[3] = ToHalf(1.0f);
    }
  }
}

GLuint Upload(const Image& image) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  const int levels = static_cast<int>(image.levels.size());
  glTexStorage2D(GL_TEXTURE_2D, levels, image.format, image.width, image.height);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (int level = 0; level < levels; ++level) {
    const int w = std::max(1, image.width >> level), h = std::max(1, image.height >> level);
    const std::vector<uint8_t>& data = image.levels[static_cast<size_t>(level)];
    if (image.compressed) {
      glCompressedTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, image.format, static_cast<GLsizei>(data.size()),
                                data.data());
    } else {
      glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, GL_RGBA,
                      image.format == GL_RGBA16F ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE, data.data());
    }
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, levels > 1 ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return texture;
}

const char* const kVertex = R"(#version 330
uniform vec4 placement;  // the quad's corner and size in clip space
out vec2 uv;
void main() {
  vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);
  uv = vec2(corner.x, 1.0 - corner.y);
  gl_Position = vec4(placement.xy + corner * placement.zw, 0.0, 1.0);
}
)";

const char* const kFragment = R"(#version 330
uniform sampler2D picture;
uniform float exposure;
in vec2 uv;
out vec4 colour;
void main() {
  vec3 c = texture(picture, uv).rgb * exp2(exposure);
  colour = vec4(pow(clamp(c / (1.0 + c), 0.0, 1.0), vec3(1.0 / 2.2)), 1.0);
}
)";

GLuint Program() {
  auto stage = [](GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
  };
  const GLuint program = glCreateProgram();
  const GLuint vertex = stage(GL_VERTEX_SHADER, kVertex), fragment = stage(GL_FRAGMENT_SHADER, kFragment);
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  return linked ? program : 0;
}

int64_t ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
  }
  return -1;
}

bool Say(int fd, const void* data, size_t size) { return fd < 0 || write(fd, data, size) == static_cast<ssize_t>(size); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: %s FILE|half:N WIDTH HEIGHT [ZOOM]\n", argv[0]);
    return 2;
  }
  const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  const char* answer = std::getenv("DRAV_BARE_FD");
  const char* commands = std::getenv("DRAV_BARE_COMMANDS");
  const int answer_fd = answer ? std::atoi(answer) : -1;
  const int command_fd = commands ? std::atoi(commands) : -1;

  Display* display = XOpenDisplay(nullptr);
  if (!display) return 3;
  const int attributes[] = {GLX_X_RENDERABLE, True, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                            GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8,
                            GLX_DOUBLEBUFFER, True, None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), attributes, &count);
  if (!configs || count == 0) return 3;
  XVisualInfo* visual = glXGetVisualFromFBConfig(display, configs[0]);
  XSetWindowAttributes window_attributes{};
  window_attributes.colormap = XCreateColormap(display, DefaultRootWindow(display), visual->visual, AllocNone);
  const Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), 0, visual->depth, InputOutput, visual->visual,
                                      CWColormap, &window_attributes);
  XMapWindow(display, window);
  const int context_attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 4, GLX_CONTEXT_MINOR_VERSION_ARB, 5,
                                    GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
  auto create = reinterpret_cast<PFNGLXCREATECONTEXTATTRIBSARBPROC>(
      glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
  GLXContext context = create ? create(display, configs[0], nullptr, True, context_attributes) : nullptr;
  if (!context || !glXMakeCurrent(display, window, context)) return 3;

  // The file as the viewer gets it: read whole, then decoded (PNG) or taken as stored (DDS).
  Image image;
  const std::string source = argv[1];
  if (source.rfind("half:", 0) == 0) {
    MakeHalf(std::atoi(source.c_str() + 5), &image);
  } else {
    const std::vector<uint8_t> file = ReadFile(source.c_str());
    if (file.empty() || !(ReadBc7Dds(file, &image) || ReadPng(file, &image))) return 4;
  }
  GLuint texture = Upload(image);
  image.levels.clear();
  image.levels.shrink_to_fit();
  const GLuint program = Program();
  if (!program) return 5;
  GLuint vertex_array = 0;
  glGenVertexArrays(1, &vertex_array);
  glBindVertexArray(vertex_array);
  glUseProgram(program);
  const GLint placement = glGetUniformLocation(program, "placement");
  const GLint exposure = glGetUniformLocation(program, "exposure");

  // Fitted to the window at first, or at the zoom asked for; a pan moves it, a zoom step scales it about
  // the window's centre.
  const float fit = argc == 5 ? static_cast<float>(std::atof(argv[4]))
                              : std::min(static_cast<float>(width) / static_cast<float>(image.width),
                                         static_cast<float>(height) / static_cast<float>(image.height));
  float zoom = fit, pan_x = 0.0f, pan_y = 0.0f, stops = 0.0f;
  auto frame = [&] {
    const float w = 2.0f * zoom * static_cast<float>(image.width) / static_cast<float>(width);
    const float h = 2.0f * zoom * static_cast<float>(image.height) / static_cast<float>(height);
    glViewport(0, 0, width, height);
    glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glUniform4f(placement, -0.5f * w + pan_x, -0.5f * h + pan_y, w, h);
    glUniform1f(exposure, stops);
    glBindTexture(GL_TEXTURE_2D, texture);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glXSwapBuffers(display, window);
    glFinish();
  };
  frame();
  const char shown = 1;
  if (!Say(answer_fd, &shown, 1)) return 6;

  char command = 0;
  while (command_fd >= 0 && read(command_fd, &command, 1) == 1 && command != 'q') {
    if (command == 'm') {
      const int64_t kib = ResidentKiB();
      if (!Say(answer_fd, &kib, sizeof(kib))) break;
      continue;
    }
    if (command == 'e') stops = stops == 0.0f ? 1.5f : 0.0f;
    if (command == 'p') pan_x = pan_x == 0.0f ? 0.01f : 0.0f;
    if (command == 'z') zoom = zoom == fit ? fit * 1.25f : fit;
    if (command == 'c') {
      glDeleteTextures(1, &texture);
      texture = 0;
      glFinish();
    } else {
      frame();
    }
    if (!Say(answer_fd, &shown, 1)) break;
  }

  glXMakeCurrent(display, None, nullptr);
  glXDestroyContext(display, context);
  XDestroyWindow(display, window);
  XFree(visual);
  XFree(configs);
  XCloseDisplay(display);
  return 0;
}
