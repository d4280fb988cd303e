// A procedural item of three passes at 1280 x 720 in a 1280 x 720 canvas: pass 2 blurs a picture (5 x 5
// Gaussian), pass 1 folds pass 2 into its own last frame (feedback), pass 0 grades pass 1's colours and is
// shown. BM_ProceduralFrame is one canvas frame through the window compositor, presented and finished
// (glFinish); the item has nothing to adjust, so pass 0's picture goes to the canvas as it is. Its baseline, BM_BareThreePasses, is a bare Xlib + GLX harness in the same process: the same
// three fragment programs (the very GLSL the item assembled and compiled) drawn as one quad each into
// 1280 x 720 RGBA16F frame buffers (the feedback pass ping-pongs between two), the last blitted onto a
// window of the same size, presented and finished. Goal 1.25x. BM_TextureFrame, reported: the same canvas
// frame on a texture item of the passes' size and format whose chain runs again, what the canvas costs
// around the passes; BM_ProceduralAdjustedFrame, reported: the item's frame half a stop down, through the
// image pass and the view chain. The canvas frames count the image passes and view chains they ran.
// After the run one line gives the texture storage of the item's pass buffers, read back from the driver,
// against the goal of 2 x bw x bh x 8 bytes per pass. Both sides report the process's CPU time per frame
// (process_cpu_ms), the rasteriser's threads included. Run under xvfb-run.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Canvas/ImageCanvas.h"
#include "Canvas/ImageCanvasImpl.h"
#include "Composition/DravContext.h"
#include "Composition/PassSource.h"
#include "Documents/ProceduralImageItem.h"
#include "Documents/ViewSettings.h"
#include "Panels/CanvasTools.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Bitmap/HalfFloat.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "common/BareGlxWindow.h"
#include "common/BenchMain.h"
#include "common/CanvasWindow.h"

namespace {

constexpr int32_t kWidth = 1280, kHeight = 720;
constexpr float kFrameSeconds = 0.016f;

// The passes use the default block: iChannel0..3 on units 0..3, iResolution, iTime, iFrame.
const char* const kBlurPass = R"(
void mainImage(out vec4 fragColor, in vec2 fragCoord)
{
    const float weights[5] = float[](1.0, 4.0, 6.0, 4.0, 1.0);
    ivec2 last = ivec2(iResolution.xy) - 1;
    vec4 sum = vec4(0.0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            sum += weights[x] * weights[y] * texelFetch(iChannel0, clamp(ivec2(fragCoord) + ivec2(x - 2, y - 2), ivec2(0), last), 0);
    fragColor = sum / 256.0;
}
)";

const char* const kFeedbackPass = R"(
void mainImage(out vec4 fragColor, in vec2 fragCoord)
{
    vec2 uv = fragCoord / iResolution.xy;
    vec2 drift = 0.002 * vec2(sin(iTime + uv.y * 6.0), cos(iTime + uv.x * 6.0));
    vec4 previous = texture(iChannel1, uv + drift);
    vec4 fresh = texture(iChannel0, uv);
    fragColor = iFrame == 0 ? fresh : mix(previous, fresh, 0.1);
}
)";

const char* const kColourPass = R"(
void mainImage(out vec4 fragColor, in vec2 fragCoord)
{
    vec2 uv = fragCoord / iResolution.xy;
    vec3 c = texture(iChannel0, uv).rgb;
    float luma = dot(c, vec3(0.2126, 0.7152, 0.0722));
    c = mix(vec3(luma), c, 1.3);
    c = (c - 0.5) * 1.15 + 0.5;
    c *= 1.0 - 0.4 * dot(uv - 0.5, uv - 0.5);
    fragColor = vec4(pow(max(c, 0.0), vec3(1.0 / 1.1)), 1.0);
}
)";

// The blur's input: RGBA words, rows from the top, the same on both sides.
std::vector<uint32_t> PictureTexels() {
  std::vector<uint32_t> texels(static_cast<size_t>(kWidth) * kHeight);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const uint32_t r = static_cast<uint32_t>(x * 255 / kWidth), g = static_cast<uint32_t>(y * 255 / kHeight);
      const uint32_t b = ((x / 16) ^ (y / 16)) & 1 ? 230u : 20u;
      texels[static_cast<size_t>(y) * kWidth + x] = 0xff000000u | b << 16 | g << 8 | r;
    }
  }
  return texels;
}

// Bytes of every level a texture holds, as the driver reports them.
int64_t TextureBytes(const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture) {
  if (!texture) return 0;
  const GLuint id = texture->GetOpenGLID();
  int64_t bytes = 0;
  for (GLint level = 0; level < 16; ++level) {
    GLint w = 0, h = 0, bits = 0;
    glGetTextureLevelParameteriv(id, level, GL_TEXTURE_WIDTH, &w);
    glGetTextureLevelParameteriv(id, level, GL_TEXTURE_HEIGHT, &h);
    if (w <= 0 || h <= 0) break;
    for (GLenum size : {GL_TEXTURE_RED_SIZE, GL_TEXTURE_GREEN_SIZE, GL_TEXTURE_BLUE_SIZE, GL_TEXTURE_ALPHA_SIZE,
                        GL_TEXTURE_DEPTH_SIZE, GL_TEXTURE_STENCIL_SIZE}) {
      GLint channel = 0;
      glGetTextureLevelParameteriv(id, level, size, &channel);
      bits += channel;
    }
    bytes += static_cast<int64_t>(w) * h * bits / 8;
  }
  return bytes;
}

// The canvas with the three-pass item current; every frame advances the item's time by one period.
struct CanvasSide {
  CanvasSide() {
    const qel::bench::CanvasWindow window = qel::bench::MakeCanvasWindow("procedural pass bench", kWidth, kHeight);
    thread = window.thread;
    canvas = window.canvas;
    if (!thread) return;

    item = std::make_shared<dravolith::ProceduralImageItem>(nullptr, nullptr, false);
    item->buffer_width_ = kWidth;
    item->buffer_height_ = kHeight;
    item->playing_ = false;  // the benchmark moves the clock, one period a frame
    item->fit_to_canvas_ = false;
    item->zoom_set_by_user_ = true;
    item->SetZoom(1.0f);
    const char* const sources[3] = {kColourPass, kFeedbackPass, kBlurPass};
    std::shared_ptr<dravolith::ShaderPass> passes[3];
    for (int i = 0; i < 3; ++i) {
      passes[i] = item->CompileShaderPass(dravolith::ParseWrappedPassSource("pass " + std::to_string(i), "", sources[i]));
      if (!passes[i] || !passes[i]->linked_) return;
    }
    passes[0]->input_passes_[0] = passes[1];
    passes[1]->input_passes_[0] = passes[2];
    passes[1]->input_passes_[1] = passes[1];
    auto bitmap = std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, kWidth, kHeight, 1);
    qel::ImageSurface& surface = bitmap->GetSurface(0);
    const std::vector<uint32_t> texels = PictureTexels();
    for (int32_t y = 0; y < kHeight; ++y) {
      std::memcpy(surface.GetData() + static_cast<size_t>(y) * surface.GetPitch(), &texels[static_cast<size_t>(y) * kWidth],
                  static_cast<size_t>(kWidth) * 4);
    }
    passes[2]->inputs_[0].texture_ = qel::CreateTextureFromBitmapData(std::move(bitmap), "<bench>", 0);
    for (int i = 0; i < 3; ++i) fragment_sources[i] = passes[i]->context_->GetGlslSource();

    auto halves = std::make_unique<qel::Image2D>(qel::RGBA16_FLOAT, kWidth, kHeight, 1);
    qel::ImageSurface& half_surface = halves->GetSurface(0);
    for (int32_t y = 0; y < kHeight; ++y) {
      auto* row = reinterpret_cast<uint16_t*>(half_surface.GetData() + static_cast<size_t>(y) * half_surface.GetPitch());
      for (int32_t x = 0; x < kWidth * 4; ++x) row[x] = qel::FloatToHalf(static_cast<float>((x + y) % 251) / 250.0f);
    }
    texture_item = std::make_shared<dravolith::ImageItem>(
        qel::CreateTextureFromBitmapData(std::move(halves), "<bench>", 0), nullptr, nullptr);
    texture_item->fit_to_canvas_ = false;
    texture_item->zoom_set_by_user_ = true;
    texture_item->SetZoom(1.0f);

    // The bare harness counts no histogram; with the Tools window's Image tab shown, a procedural item's
    // would be counted every frame.
    qel::bench::HideCanvasTools(canvas);
    canvas->SetImageItem(item, false);
    const uint64_t before = canvas->GetImpl()->procedural_frames_;
    for (int i = 0; i < 3; ++i) Frame();
    ready = canvas->GetImpl()->procedural_frames_ == before + 3 && glGetError() == GL_NO_ERROR;
  }

  void MakeCurrent() { thread->GetGraphicsDisplay()->MakeContextCurrent(); }

  // Makes the item current, outside any timing, with its first frames drawn.
  void Show(const std::shared_ptr<dravolith::ImageItem>& shown) {
    if (canvas->GetImageItem() == shown) return;
    canvas->SetImageItem(shown, false);
    for (int i = 0; i < 3; ++i) Frame();
  }

  void Frame() {
    item->time_ += kFrameSeconds;
    canvas->RequestRedraw();
    thread->ProcessRelayoutQueue();
    thread->GetWindowCompositor()->Draw(false, false);
    thread->GetGraphicsDisplay()->SwapBuffer(true);
    glFinish();
  }

  qel::WindowThread* thread = nullptr;
  dravolith::ImageCanvas* canvas = nullptr;
  std::shared_ptr<dravolith::ProceduralImageItem> item;
  // A 1280 x 720 RGBA16F picture at 1:1: the canvas's frame without passes.
  std::shared_ptr<dravolith::ImageItem> texture_item;
  // Pass 0, 1, 2's assembled fragment programs, as the item compiled them.
  std::array<std::string, 3> fragment_sources;
  bool exposed = false;
  bool ready = false;
};

// What a bare program does for the same three passes: its own window and context, each pass one quad into
// its own frame buffer, the last blitted onto the window.
struct BareSide {
  explicit BareSide(const std::array<std::string, 3>& fragments) : window(kWidth, kHeight, 0.0f) {
    if (!window.ok()) return;
    context = glXGetCurrentContext();
    const std::vector<uint32_t> texels = PictureTexels();
    glCreateTextures(GL_TEXTURE_2D, 1, &picture);
    glTextureStorage2D(picture, 1, GL_RGBA8, kWidth, kHeight);
    glTextureSubImage2D(picture, 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glCreateTextures(GL_TEXTURE_2D, 4, targets.data());
    glCreateFramebuffers(4, frame_buffers.data());
    for (size_t i = 0; i < 4; ++i) {
      glTextureStorage2D(targets[i], 1, GL_RGBA16F, kWidth, kHeight);
      for (GLuint texture : {picture, targets[i]}) {
        glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTextureParameteri(texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTextureParameteri(texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      }
      glNamedFramebufferTexture(frame_buffers[i], GL_COLOR_ATTACHMENT0, targets[i], 0);
      const GLfloat nothing[4] = {0, 0, 0, 0};
      glClearNamedFramebufferfv(frame_buffers[i], GL_COLOR, 0, nothing);
    }
    const float w = kWidth, h = kHeight;
    const float quad[16] = {0, 0, 0, 1, 0, h, 0, 1, w, h, 0, 1, w, 0, 0, 1};
    glCreateBuffers(1, &quad_buffer);
    glNamedBufferStorage(quad_buffer, sizeof quad, quad, 0);
    glCreateVertexArrays(1, &vertex_array);
    const GLuint vertex = Compile(GL_VERTEX_SHADER, dravolith::kShaderPassVertexSource);
    for (size_t i = 0; i < 3; ++i) {
      const GLuint fragment = Compile(GL_FRAGMENT_SHADER, fragments[i].c_str());
      programs[i] = glCreateProgram();
      glAttachShader(programs[i], vertex);
      glAttachShader(programs[i], fragment);
      glLinkProgram(programs[i]);
      GLint linked = 0;
      glGetProgramiv(programs[i], GL_LINK_STATUS, &linked);
      if (!linked) return;
      const GLint attribute = glGetAttribLocation(programs[i], "vertex");
      if (attribute >= 0) {
        glEnableVertexArrayAttrib(vertex_array, static_cast<GLuint>(attribute));
        glVertexArrayAttribFormat(vertex_array, static_cast<GLuint>(attribute), 4, GL_FLOAT, GL_FALSE, 0);
        glVertexArrayAttribBinding(vertex_array, static_cast<GLuint>(attribute), 0);
      }
      // Pixels to clip space.
      const float projection[16] = {2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
      glProgramUniformMatrix4fv(programs[i], glGetUniformLocation(programs[i], "view_projection_matrix"), 1, GL_FALSE,
                                projection);
      glProgramUniform3f(programs[i], glGetUniformLocation(programs[i], "iResolution"), w, h, 0.0f);
      for (GLint unit = 0; unit < 4; ++unit) {
        const std::string sampler = "iChannel" + std::to_string(unit);
        glProgramUniform1i(programs[i], glGetUniformLocation(programs[i], sampler.c_str()), unit);
      }
      time_locations[i] = glGetUniformLocation(programs[i], "iTime");
      frame_locations[i] = glGetUniformLocation(programs[i], "iFrame");
    }
    glVertexArrayVertexBuffer(vertex_array, 0, quad_buffer, 0, 16);
    ready = glGetError() == GL_NO_ERROR;
  }

  static GLuint Compile(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
  }


  // Pass 2 (blur of the picture) into 0, pass 1 (its last frame and pass 2) into 1 or 2, pass 0 into 3.
  void Pass(size_t index, GLuint frame_buffer, std::initializer_list<GLuint> inputs) {
    glBindFramebuffer(GL_FRAMEBUFFER, frame_buffer);
    glUseProgram(programs[index]);
    glProgramUniform1f(programs[index], time_locations[index], time);
    glProgramUniform1i(programs[index], frame_locations[index], frame);
    GLuint unit = 0;
    for (GLuint input : inputs) glBindTextureUnit(unit++, input);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  }

  void Frame() {
    time += kFrameSeconds;
    glViewport(0, 0, kWidth, kHeight);
    glBindVertexArray(vertex_array);
    const GLuint previous = targets[1 + (frame + 1) % 2], next = 1 + frame % 2;
    Pass(2, frame_buffers[0], {picture});
    Pass(1, frame_buffers[next], {targets[0], previous});
    Pass(0, frame_buffers[3], {targets[next]});
    glBlitNamedFramebuffer(frame_buffers[3], 0, 0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, GL_COLOR_BUFFER_BIT,
                           GL_NEAREST);
    glXSwapBuffers(window.display(), window.window());
    glFinish();
    ++frame;
  }

  qel::bench::BareGlxWindow window;
  GLXContext context = nullptr;
  GLuint picture = 0, quad_buffer = 0, vertex_array = 0;
  std::array<GLuint, 4> targets{}, frame_buffers{};
  std::array<GLuint, 3> programs{};
  std::array<GLint, 3> time_locations{}, frame_locations{};
  float time = 0.0f;
  int32_t frame = 0;
  bool ready = false;
};

CanvasSide& GetCanvas() {
  static CanvasSide* side = new CanvasSide;
  return *side;
}

BareSide& GetBare() {
  static BareSide* side = new BareSide(GetCanvas().fragment_sources);
  return *side;
}

// Frames timed on the wall clock, with the process's CPU time per frame beside them.
template <class Frame>
void TimeFrames(benchmark::State& state, Frame&& frame) {
  while (glGetError() != GL_NO_ERROR) {
  }
  timespec start{}, end{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
  for (auto _ : state) frame();
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
  const double seconds =
      static_cast<double>(end.tv_sec - start.tv_sec) + 1e-9 * static_cast<double>(end.tv_nsec - start.tv_nsec);
  if (state.iterations() > 0) state.counters["process_cpu_ms"] = 1e3 * seconds / static_cast<double>(state.iterations());
  // Drawing on another context's objects fails quickly: such a run measures nothing.
  if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
    state.SkipWithError(("OpenGL error " + std::to_string(error) + " during the frames").c_str());
  }
}

// Image passes and view chains the canvas ran per timed frame, set as counters when the run ends.
class ChainCounter {
 public:
  ChainCounter(CanvasSide& side, benchmark::State& state)
      : counts_(side.canvas->GetImpl()->draw_state_.counts), state_(state), images_(counts_.image_passes),
        chains_(counts_.view_chains) {}
  ~ChainCounter() {
    if (state_.iterations() == 0) return;
    const auto iterations = static_cast<double>(state_.iterations());
    state_.counters["image_passes"] = static_cast<double>(counts_.image_passes - images_) / iterations;
    state_.counters["view_chains"] = static_cast<double>(counts_.view_chains - chains_) / iterations;
  }
  ChainCounter(const ChainCounter&) = delete;
  ChainCounter& operator=(const ChainCounter&) = delete;

 private:
  const dravolith::DrawPathCounts& counts_;
  benchmark::State& state_;
  uint64_t images_, chains_;
};

void BM_ProceduralFrame(benchmark::State& state) {
  CanvasSide& side = GetCanvas();
  if (!side.ready) {
    state.SkipWithError("no OpenGL window thread, the passes did not link, or the canvas drew no procedural frame");
    return;
  }
  side.MakeCurrent();
  side.Show(side.item);
  const uint64_t before = side.canvas->GetImpl()->procedural_frames_;
  const ChainCounter chains(side, state);
  TimeFrames(state, [&] { side.Frame(); });
  if (side.canvas->GetImpl()->procedural_frames_ - before != static_cast<uint64_t>(state.iterations())) {
    state.SkipWithError("a frame did not render the passes");
  }
}

// The procedural frame with a setting that changes the picture: pass 0's picture goes through the image
// pass and the view chain as a texture's does. Reported.
void BM_ProceduralAdjustedFrame(benchmark::State& state) {
  CanvasSide& side = GetCanvas();
  if (!side.ready) {
    state.SkipWithError("no OpenGL window thread, the passes did not link, or the canvas drew no procedural frame");
    return;
  }
  side.MakeCurrent();
  side.Show(side.item);
  dravolith::HDRTransformParams& transform = side.item->GetEditedViewSettings()->transform_;
  transform.exposureScale = -0.5f;
  side.item->display_settings_changed_ = true;
  side.Frame();
  {
    const ChainCounter chains(side, state);
    TimeFrames(state, [&] { side.Frame(); });
  }
  transform.exposureScale = 0.0f;
  side.item->display_settings_changed_ = true;
  side.Frame();
}

// Puts the bare side's context in place and gives the canvas's back when it goes: the toolkit takes its
// own for current as long as it made nothing else current itself.
class BareContextScope {
 public:
  BareContextScope()
      : display_(glXGetCurrentDisplay()), draw_(glXGetCurrentDrawable()), read_(glXGetCurrentReadDrawable()),
        context_(glXGetCurrentContext()) {}
  ~BareContextScope() {
    if (display_) glXMakeContextCurrent(display_, draw_, read_, context_);
  }
  BareContextScope(const BareContextScope&) = delete;
  BareContextScope& operator=(const BareContextScope&) = delete;

 private:
  Display* display_;
  GLXDrawable draw_, read_;
  GLXContext context_;
};

// The same canvas frame on a texture item of the passes' size and format, its exposure changed so that the
// picture's chain runs again as it does for every procedural frame: what the frame costs around the passes
// (image pass, exposure, transform, tone map, display pass, the compositor). Reported.
void BM_TextureFrame(benchmark::State& state) {
  CanvasSide& side = GetCanvas();
  if (!side.ready) {
    state.SkipWithError("no OpenGL window thread");
    return;
  }
  side.MakeCurrent();
  side.Show(side.texture_item);
  const ChainCounter chains(side, state);
  TimeFrames(state, [&] {
    side.exposed = !side.exposed;
    side.texture_item->GetEditedViewSettings()->transform_.exposureScale = side.exposed ? 1.5f : 0.0f;
    side.texture_item->display_settings_changed_ = true;
    side.Frame();
  });
}

void BM_BareThreePasses(benchmark::State& state) {
  if (!GetCanvas().ready) {
    state.SkipWithError("no assembled programs to run");
    return;
  }
  GetCanvas().MakeCurrent();
  const BareContextScope canvas_context;
  BareSide& side = GetBare();
  if (!side.ready) {
    state.SkipWithError("the bare harness has no window or did not link");
    return;
  }
  glXMakeCurrent(side.window.display(), side.window.window(), side.context);
  TimeFrames(state, [&] { side.Frame(); });
}

BENCHMARK(BM_ProceduralFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareThreePasses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextureFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProceduralAdjustedFrame)->Unit(benchmark::kMillisecond);

// The item's pass buffers: each pass's two targets, every level, as the driver stores them.
void PrintPassMemory() {
  CanvasSide& side = GetCanvas();
  if (!side.ready) return;
  side.MakeCurrent();
  const int64_t goal = 2LL * kWidth * kHeight * 8;
  int64_t total = 0, largest = 0;
  for (int32_t i = 0; i < side.item->GetShaderPassCount(); ++i) {
    const std::shared_ptr<dravolith::ShaderPass> pass = side.item->GetShaderPass(i);
    const int64_t bytes = TextureBytes(pass->output_texture_) + TextureBytes(pass->render_target_);
    total += bytes;
    if (bytes > largest) largest = bytes;
  }
  std::printf("memory pass buffers %d x %d: %lld bytes (%.2f MiB) over %d passes, at most %lld bytes a pass  "
              "goal <= %lld a pass %s\n",
              kWidth, kHeight, static_cast<long long>(total), static_cast<double>(total) / (1 << 20),
              side.item->GetShaderPassCount(), static_cast<long long>(largest), static_cast<long long>(goal),
              largest > 0 && largest <= goal ? "met" : "missed");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int result =
      ::qel::bench::Main(argc, argv, {{"BM_ProceduralFrame", "BM_BareThreePasses", 1.25}, {"BM_TextureFrame", "BM_BareThreePasses", 0.0},
                                  {"BM_ProceduralAdjustedFrame", "BM_BareThreePasses", 0.0}});
  PrintPassMemory();
  return result;
}
