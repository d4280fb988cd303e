// Coloured and textured quads through the OpenGL engine's front end, next to a naive renderer written
// here (per quad: glBufferSubData of its four vertices, glUniform* of its matrix and flags, glDrawArrays)
// on the same context, drawing the same quads into the same RGBA8 target. Run under xvfb-run.
//
// An iteration draws 4000 quads of 4 x 4 pixels and waits for the GPU. BM_Engine* and BM_Naive* draw them
// as four frames of 1000, one vertex-ring buffer each; BM_Engine*Wrapping draws them as one frame, whose
// vertex ring goes round its three buffers and waits on the fence of the frame's own first thousand
// (the uniform rings go round in both). Goals: the engine at least as fast as the naive renderer, a
// wrapping frame within 1.1x of the framed one per quad, and allocs_per_quad 0 in steady state.
//
// One frame of 10,000 textured quads, the same quads and texture into a target of the same size: the
// Vulkan engine on a windowless device (recorded, submitted and waited for with vkDeviceWaitIdle) next to
// the OpenGL engine (drawn and glFinish). Goal: Vulkan within 1.5x.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/AllocationCounter.h"
#include "common/BenchMain.h"
#include "common/SpawnedProgram.h"
#include "common/ViewerInProcess.h"
#include "common/GlScene.h"
#include "support/ToolkitStart.h"
#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"
#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"
#include "QelGraphics/Device/Vulkan/GpuRSVulkan.h"
#include "QelGraphics/Engine/OpenGL/GraphicsEngineOpenGL.h"
#include "QelGraphics/Engine/Vulkan/GraphicsEngineVulkan.h"

namespace {

using qel::Color;

constexpr int32_t kSide = 256;
constexpr int32_t kQuadSize = 4;
constexpr int32_t kPerRow = kSide / kQuadSize;
constexpr int32_t kQuadsPerIteration = 4000;
constexpr int32_t kFrameQuads = 1000;
constexpr int32_t kOneFrameQuads = 10000;

Color QuadColour(int32_t i) { return Color((i % 13) / 13.0f, (i % 7) / 7.0f, (i % 5) / 5.0f, 1.0f); }
int32_t QuadX(int32_t i) { return (i % kPerRow) * kQuadSize; }
int32_t QuadY(int32_t i) { return (i / kPerRow % kPerRow) * kQuadSize; }

using Scene = qel::bench::GlScene;

std::vector<uint32_t> QuadTexels() {
  std::vector<uint32_t> texels(kQuadSize * kQuadSize);
  for (int32_t i = 0; i < kQuadSize * kQuadSize; ++i) texels[i] = 0xFF000000u | (0x10203u * static_cast<uint32_t>(i));
  return texels;
}

Scene* GetScene() {
  static Scene* scene = qel::bench::MakeGlScene("quads", kSide, kQuadSize, QuadTexels());
  return scene;
}

// The Vulkan engine on a windowless device with a target and a texture like the OpenGL scene's.
struct VulkanScene {
  std::unique_ptr<qel::GpuDeviceVulkan> device;
  std::unique_ptr<qel::GraphicsEngineVulkan> engine;
  qel::ObjectRef<qel::IOpenGLTexture2D> target;
  qel::ObjectRef<qel::IOpenGLFrameBufferObject> frame_buffer;
  qel::ObjectRef<qel::IOpenGLTexture2D> texture;
};

VulkanScene* GetVulkanScene() {
  static VulkanScene* scene = []() -> VulkanScene* {
    if (!qel::test::StartToolkit()) return nullptr;
    auto made = std::make_unique<VulkanScene>();
    made->device = std::make_unique<qel::GpuDeviceVulkan>(nullptr, nullptr, 64, 64, qel::RGBA8_UNORM);
    if (!made->device->IsReady()) return nullptr;
    made->engine = std::make_unique<qel::GraphicsEngineVulkan>(nullptr, made->device.get());
    if (!made->engine->IsReady()) return nullptr;
    made->texture = made->device->CreateTexture2D(kQuadSize, kQuadSize, 1, qel::RGBA8_UNORM, 0, "", 0);
    qel::LockedRect locked;
    if (!made->texture || made->texture->LockRect(0, &locked, nullptr) != qel::kLockOk) return nullptr;
    const std::vector<uint32_t> texels = QuadTexels();
    for (int32_t y = 0; y < kQuadSize; ++y) {
      std::memcpy(static_cast<uint8_t*>(locked.bits) + int64_t{y} * locked.pitch, texels.data() + y * kQuadSize,
                  kQuadSize * 4);
    }
    made->texture->UnlockRect(0);
    made->target = made->device->CreateTexture2D(kSide, kSide, 1, qel::RGBA8_UNORM, qel::kTextureRenderTarget, "", 0);
    made->frame_buffer = made->device->CreateFrameBufferObject();
    made->frame_buffer->SetSizeAndFormat(kSide, kSide, qel::RGBA8_UNORM);
    if (made->frame_buffer->SetTextureAttachment(0, made->target, 0) != 1) return nullptr;
    made->frame_buffer->Activate(false);
    made->engine->SetViewport(0, 0, kSide, kSide);
    made->engine->SetOrthographicProjection(kSide, kSide);
    made->engine->SetScissor(0, 0, kSide, kSide);
    made->device->GetRenderStatesVulkan()->SetBlendEnable(false, 0);
    made->device->Clear(Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0, true, false, false);
    return made.release();
  }();
  return scene;
}

// ---- The naive renderer ----

constexpr char kNaiveVertex[] = R"(#version 450
layout(location = 0) in vec4 vertex;
layout(location = 1) in vec4 texcoord0;
layout(location = 2) in vec4 vertex_color;
uniform mat4 view_projection_matrix;
layout(location = 0) out vec4 f_texcoord0;
layout(location = 1) out vec4 f_color;
void main() {
  f_texcoord0 = texcoord0;
  f_color = vertex_color;
  gl_Position = view_projection_matrix * vertex;
}
)";

constexpr char kNaiveColour[] = R"(#version 450
layout(location = 1) in vec4 f_color;
uniform uint b_premultiply_alpha;
uniform uint b_ui_disabled;
layout(location = 0) out vec4 frag_color;
void main() {
  vec4 o = f_color;
  if (b_premultiply_alpha == 1u) o.rgb *= o.a;
  if (b_ui_disabled > 0u) o *= vec4(0.7, 0.7, 0.7, 1.0);
  frag_color = o;
}
)";

constexpr char kNaiveTextured[] = R"(#version 450
layout(location = 0) in vec4 f_texcoord0;
layout(location = 1) in vec4 f_color;
uniform sampler2D s_texture;
uniform uint b_premultiply_alpha;
uniform uint b_ui_disabled;
layout(location = 0) out vec4 frag_color;
void main() {
  vec4 v = texture(s_texture, f_texcoord0.st);
  if (b_premultiply_alpha == 1u) v.rgb *= v.a;
  v *= f_color;
  if (b_ui_disabled > 0u) v *= vec4(0.8, 0.8, 0.8, 1.0);
  frag_color = v;
}
)";

// What a renderer without rings does: one small vertex buffer rewritten for every quad, plain uniforms.
class NaiveRenderer {
 public:
  explicit NaiveRenderer(const char* pixel_source) {
    program_ = glCreateProgram();
    for (auto [kind, source] : {std::pair{GL_VERTEX_SHADER, kNaiveVertex}, std::pair{GL_FRAGMENT_SHADER, pixel_source}}) {
      const GLuint shader = glCreateShader(kind);
      glShaderSource(shader, 1, &source, nullptr);
      glCompileShader(shader);
      glAttachShader(program_, shader);
      glDeleteShader(shader);
    }
    glLinkProgram(program_);
    GLint linked = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    ok_ = linked != 0;
    matrix_ = glGetUniformLocation(program_, "view_projection_matrix");
    premultiply_ = glGetUniformLocation(program_, "b_premultiply_alpha");
    disabled_ = glGetUniformLocation(program_, "b_ui_disabled");
    sampler_ = glGetUniformLocation(program_, "s_texture");
    glCreateVertexArrays(1, &vertex_array_);
    glCreateBuffers(1, &buffer_);
    glNamedBufferData(buffer_, sizeof(vertices_), nullptr, GL_DYNAMIC_DRAW);
    for (GLuint input = 0; input < 3; ++input) {
      glEnableVertexArrayAttrib(vertex_array_, input);
      glVertexArrayAttribFormat(vertex_array_, input, 4, GL_FLOAT, GL_FALSE, 16 * input);
      glVertexArrayAttribBinding(vertex_array_, input, 0);
    }
    glVertexArrayVertexBuffer(vertex_array_, 0, buffer_, 0, sizeof(vertices_[0]));
  }
  ~NaiveRenderer() {
    glDeleteBuffers(1, &buffer_);
    glDeleteVertexArrays(1, &vertex_array_);
    glDeleteProgram(program_);
  }

  bool ok() const { return ok_; }

  // Draws quads first..first + count - 1, leaving the bindings as the engine's caches believe them.
  void DrawFrame(qel::GraphicsEngineOpenGL& engine, GLuint texture, int32_t first, int32_t count) {
    GLint array_buffer = 0, vertex_array = 0, bound_texture = 0, active = 0;
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array_buffer);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertex_array);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound_texture);
    glBindVertexArray(vertex_array_);
    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    glUseProgram(program_);
    for (int32_t i = first; i < first + count; ++i) {
      const float x0 = static_cast<float>(QuadX(i)), y0 = static_cast<float>(QuadY(i));
      const float x1 = x0 + kQuadSize, y1 = y0 + kQuadSize;
      const float corners[4][4] = {{x0, y0, 0, 0}, {x0, y1, 0, 1}, {x1, y1, 1, 1}, {x1, y0, 1, 0}};
      const Color c = QuadColour(i);
      for (int v = 0; v < 4; ++v) {
        vertices_[v] = {corners[v][0], corners[v][1], 0, 1, corners[v][2], corners[v][3], 0, 0,
                        c.red,         c.green,       c.blue, c.alpha};
      }
      glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(vertices_), vertices_);
      glUniformMatrix4fv(matrix_, 1, GL_FALSE, engine.GetTransposedModelViewProjection().Data());
      glUniform1ui(premultiply_, 0);
      glUniform1ui(disabled_, 0);
      if (texture) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glUniform1i(sampler_, 0);
      }
      glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    }
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound_texture));
    glActiveTexture(static_cast<GLenum>(active));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(array_buffer));
    glBindVertexArray(static_cast<GLuint>(vertex_array));
    // Forgets the program the engine's programs believe current.
    qel::SetShaderProgramKeepBound(qel::IsShaderProgramKeepBound());
  }

 private:
  struct Vertex {
    float position[4];
    float texcoord[4];
    float colour[4];
  };

  GLuint program_ = 0, vertex_array_ = 0, buffer_ = 0;
  GLint matrix_ = -1, premultiply_ = -1, disabled_ = -1, sampler_ = -1;
  Vertex vertices_[4] = {};
  bool ok_ = false;
};

// ---- The benchmarks ----

void EngineFrame(qel::GraphicsEngine& engine, const qel::DeviceTextureRef& texture, bool textured, int32_t first,
                 int32_t count) {
  for (int32_t i = first; i < first + count; ++i) {
    if (textured) {
      engine.DrawTexturedQuad(static_cast<float>(QuadX(i)), static_cast<float>(QuadY(i)), kQuadSize, kQuadSize,
                              texture, qel::TexCoordTransform(), QuadColour(i));
    } else {
      engine.DrawColorQuad(QuadX(i), QuadY(i), kQuadSize, kQuadSize, QuadColour(i));
    }
  }
}

void EngineFrame(Scene& scene, bool textured, int32_t first, int32_t count) {
  EngineFrame(*scene.engine, qel::DeviceTextureRef(scene.texture), textured, first, count);
}

void Finish(benchmark::State& state, int64_t allocations) {
  const int64_t quads = static_cast<int64_t>(state.iterations()) * kQuadsPerIteration;
  state.SetItemsProcessed(quads);
  state.counters["allocs_per_quad"] = quads ? static_cast<double>(allocations) / static_cast<double>(quads) : 0;
}

// frame_quads: the quads drawn between two waits for the GPU.
void EngineQuads(benchmark::State& state, bool textured, int32_t frame_quads) {
  Scene* scene = GetScene();
  if (!scene) {
    state.SkipWithError("no OpenGL 4.5 display");
    return;
  }
  // Steady state: programs built, rings and their buffers in use.
  EngineFrame(*scene, textured, 0, kQuadsPerIteration);
  glFinish();
  const int64_t allocations = qel::bench::CountedAllocations();
  for (auto _ : state) {
    for (int32_t first = 0; first < kQuadsPerIteration; first += frame_quads) {
      EngineFrame(*scene, textured, first, frame_quads);
      glFinish();
    }
  }
  Finish(state, qel::bench::CountedAllocations() - allocations);
}

void NaiveQuads(benchmark::State& state, bool textured) {
  Scene* scene = GetScene();
  if (!scene) {
    state.SkipWithError("no OpenGL 4.5 display");
    return;
  }
  NaiveRenderer naive(textured ? kNaiveTextured : kNaiveColour);
  if (!naive.ok()) {
    state.SkipWithError("the naive program does not link");
    return;
  }
  const GLuint texture = textured ? scene->texture->GetOpenGLID() : 0;
  naive.DrawFrame(*scene->engine, texture, 0, kFrameQuads);
  glFinish();
  const int64_t allocations = qel::bench::CountedAllocations();
  for (auto _ : state) {
    for (int32_t first = 0; first < kQuadsPerIteration; first += kFrameQuads) {
      naive.DrawFrame(*scene->engine, texture, first, kFrameQuads);
      glFinish();
    }
  }
  Finish(state, qel::bench::CountedAllocations() - allocations);
}

void BM_NaiveColour(benchmark::State& state) { NaiveQuads(state, false); }
void BM_EngineColour(benchmark::State& state) { EngineQuads(state, false, kFrameQuads); }
void BM_EngineColourWrapping(benchmark::State& state) { EngineQuads(state, false, kQuadsPerIteration); }
void BM_NaiveTextured(benchmark::State& state) { NaiveQuads(state, true); }
void BM_EngineTextured(benchmark::State& state) { EngineQuads(state, true, kFrameQuads); }
void BM_EngineTexturedWrapping(benchmark::State& state) { EngineQuads(state, true, kQuadsPerIteration); }

// ---- One frame of kOneFrameQuads textured quads, each interface in a process of its own ----
// (So that neither driver's threads and caches share the process with the other's.)

constexpr char kOneFrameVariable[] = "DRAV_QUAD_BENCH_ONE_FRAME";
constexpr char kOneFramePipeVariable[] = "DRAV_QUAD_BENCH_FD";
constexpr int kOneFrameRuns = 10;

// In the child: a warm-up frame, then kOneFrameRuns frames, each waited for; writes the median seconds.
int RunOneFrameChild(bool vulkan, int fd) {
  qel::GraphicsEngine* engine = nullptr;
  qel::DeviceTextureRef texture;
  std::function<void()> wait;
  VulkanScene* vulkan_scene = vulkan ? GetVulkanScene() : nullptr;
  Scene* gl_scene = vulkan ? nullptr : GetScene();
  if (vulkan_scene) {
    engine = vulkan_scene->engine.get();
    texture = qel::DeviceTextureRef(vulkan_scene->texture);
    wait = [vulkan_scene] { vulkan_scene->device->WaitIdle(); };
  } else if (gl_scene) {
    engine = gl_scene->engine;
    texture = qel::DeviceTextureRef(gl_scene->texture);
    wait = [] { glFinish(); };
  } else {
    return 2;
  }
  std::vector<double> seconds;
  for (int run = 0; run <= kOneFrameRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    EngineFrame(*engine, texture, true, 0, kOneFrameQuads);
    wait();
    if (run > 0) seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  if (vulkan_scene) {
    // The frame reached the target: a quad's opaque texel is there.
    int32_t width = 0, height = 0, stride = 0;
    std::unique_ptr<uint8_t[]> data =
        vulkan_scene->target->GetSurfaceData(0, &width, &height, &stride, qel::RGBA8_UNORM);
    if (!data || width != kSide || data[3 * stride + 3 * 4 + 3] != 255) return 3;
  }
  std::nth_element(seconds.begin(), seconds.begin() + seconds.size() / 2, seconds.end());
  const double median = seconds[seconds.size() / 2];
  return qel::bench::WriteAll(fd, &median, sizeof(median)) ? 0 : 2;
}

void OneFrameOfQuads(benchmark::State& state, const char* api) {
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) return state.SkipWithError("no pipe");
    qel::bench::SpawnedProgram child(qel::bench::SelfPath(), {},
                                     qel::bench::EnvironmentWith({{kOneFrameVariable, api},
                                                                  {kOneFramePipeVariable, std::to_string(fds[1])}}));
    const bool started = child.Start();
    close(fds[1]);
    double median = 0;
    const bool read = started && qel::bench::ReadAll(fds[0], &median, sizeof(median));
    close(fds[0]);
    if (child.Wait() != 0 || !read) return state.SkipWithError("the frame did not run (no display or device, or an empty target)");
    state.SetIterationTime(median);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kOneFrameQuads);
}

void BM_OpenGLOneFrameTextured(benchmark::State& state) { OneFrameOfQuads(state, "opengl"); }
void BM_VulkanOneFrameTextured(benchmark::State& state) { OneFrameOfQuads(state, "vulkan"); }

BENCHMARK(BM_NaiveColour)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineColour)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineColourWrapping)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NaiveTextured)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineTextured)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EngineTexturedWrapping)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenGLOneFrameTextured)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_VulkanOneFrameTextured)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (const char* api = std::getenv(kOneFrameVariable)) {
    const char* fd = std::getenv(kOneFramePipeVariable);
    return fd ? RunOneFrameChild(std::string(api) == "vulkan", std::atoi(fd)) : 2;
  }
  return qel::bench::Main(argc, argv,
                          {{"BM_EngineColour", "BM_NaiveColour", 1.0}, {"BM_EngineTextured", "BM_NaiveTextured", 1.0},
                           {"BM_EngineColourWrapping", "BM_EngineColour", 1.1},
                           {"BM_EngineTexturedWrapping", "BM_EngineTextured", 1.1},
                           {"BM_VulkanOneFrameTextured", "BM_OpenGLOneFrameTextured", 1.5}});
}
