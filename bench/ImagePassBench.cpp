// GPU time (timer queries) of the canvas's image pass, the 2D image program drawing a 4096 x 4096 RGBA8
// texture through the image quad into an RGBA16F target with the channel matrix and the checkerboard
// behind, next to a bare one-quad textured draw of the same texture into the same target through the
// engine's DrawTexturedQuad on the same context. Goal: within 1.2x of the bare draw. BM_BareProgramQuad is
// barer still: one quad through the program of common/BareTexturedQuad.h, which only samples (vertices in a
// static buffer, nothing else bound), reported next to the image pass. The target is cleared to a value no draw
// writes before the timing, and both far corners are read back after it (corners_drawn: 2). Run under xvfb-run.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Canvas/CanvasGeometry.h"
#include "Canvas/ChannelMatrices.h"
#include "Canvas/OpenGL/ImagePrograms.h"
#include "Qel/Threads/WindowThread.h"
#include "QelCore/Matrix4.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/SamplerState.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/OpenGL/GraphicsEngineOpenGL.h"
#include "QelGraphics/Engine/TexCoordTransform.h"
#include "common/BareTexturedQuad.h"
#include "common/BenchMain.h"
#include "common/GpuTime.h"

namespace {

constexpr int32_t kSide = 4096;
constexpr int32_t kCheckerSide = 64;

struct ImagePassScene {
  ImagePassScene() {
    qel::InitializeToolkit();
    thread = qel::MakeMainWindowThread("image pass bench", 64, 64, 0, nullptr, false, nullptr, nullptr,
                                       qel::kGraphicsApiOpenGL);
    if (!thread) return;
    qel::GraphicsDisplay* display = thread->GetGraphicsDisplay();
    display->MakeContextCurrent();
    engine = static_cast<qel::GraphicsEngineOpenGL*>(display->GetGraphicsEngine());
    qel::GpuDevice* device = display->GetGpuDevice();
    std::vector<uint32_t> texels(static_cast<size_t>(kSide) * kSide);
    for (int32_t y = 0; y < kSide; ++y) {
      for (int32_t x = 0; x < kSide; ++x) {
        texels[static_cast<size_t>(y) * kSide + x] = (static_cast<uint32_t>(x * 7 + y) & 0xFFu) |
                                                       (static_cast<uint32_t>(x ^ y) & 0xFFu) << 8 |
                                                       (static_cast<uint32_t>(y) & 0xFFu) << 16 |
                                                       (static_cast<uint32_t>(x + y) & 0xFFu) << 24;
      }
    }
    texture = device->CreateTexture2D(kSide, kSide, 1, qel::RGBA8_UNORM, 0, "", 0);
    glTextureSubImage2D(texture->GetOpenGLID(), 0, 0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    texture->SetFiltering(qel::FILTER_NEAREST, qel::FILTER_NEAREST);
    texture->SetWrap(qel::WRAP_CLAMP_TO_EDGE, qel::WRAP_CLAMP_TO_EDGE, qel::WRAP_CLAMP_TO_EDGE);
    std::vector<uint32_t> checker_texels(kCheckerSide * kCheckerSide);
    for (int32_t i = 0; i < kCheckerSide * kCheckerSide; ++i) {
      checker_texels[i] = ((i % kCheckerSide) / 8 + i / kCheckerSide / 8) % 2 ? 0xFF323232u : 0xFF252526u;
    }
    checker = device->CreateTexture2D(kCheckerSide, kCheckerSide, 1, qel::RGBA8_UNORM_SRGB, 0, "", 0);
    glTextureSubImage2D(checker->GetOpenGLID(), 0, 0, 0, kCheckerSide, kCheckerSide, GL_RGBA, GL_UNSIGNED_BYTE,
                        checker_texels.data());
    checker->SetFiltering(qel::FILTER_NEAREST, qel::FILTER_NEAREST);

    target = device->CreateTexture2D(kSide, kSide, 1, qel::RGBA16_FLOAT, qel::kTextureRenderTarget, "", 0);
    frame_buffer = device->CreateFrameBufferObject();
    frame_buffer->SetSizeAndFormat(kSide, kSide, qel::RGBA16_FLOAT);
    if (frame_buffer->SetTextureAttachment(0, target, 0) != 1) return;
    geometry.BuildPrograms();
    program = geometry.GetProgram(dravolith::kProgram2D);
    mesh = dravolith::CreateQuadMesh(kSide, kSide, 0, 0, 0, 0, 1, 1, false, 1);
    mesh_copy = dravolith::GetMeshDeviceCopy(engine, mesh.Get(), program.Get());

    dravolith::FillChannelMatrix(qel::RGBA8_UNORM, 0, false, &pixel);
    pixel.rect_dimension[0] = kSide;
    pixel.bkg_texture_scale[0] = pixel.bkg_texture_scale[1] = static_cast<float>(kSide / kCheckerSide);
    pixel.show_background = 1;
    glGenQueries(1, &query);
    bare = std::make_unique<qel::bench::BareTexturedQuad>();
    ready = program && program->IsLinked() && mesh_copy && bare->ok();
  }

  // The target current, the region the whole target, the engine's projection over it.
  void BindTarget() {
    frame_buffer->SetViewport(0, 0, kSide, kSide);
    frame_buffer->Activate(false);
    engine->SetWindowViewport(0, 0, kSide, kSide);
    engine->SetModelViewMatrix(qel::Matrix4());
    engine->SetOrthographicProjection(kSide, kSide);
    engine->SetClippingRectangle(0, 0, kSide, kSide);
    const qel::Matrix4 matrix = engine->GetTransposedModelViewProjection();
    std::memcpy(vertex.view_projection_matrix, matrix.Data(), sizeof(vertex.view_projection_matrix));
  }

  qel::WindowThread* thread = nullptr;
  qel::GraphicsEngineOpenGL* engine = nullptr;
  qel::ObjectRef<qel::IOpenGLTexture2D> texture;
  qel::ObjectRef<qel::IOpenGLTexture2D> checker;
  qel::ObjectRef<qel::IOpenGLTexture2D> target;
  qel::ObjectRef<qel::IOpenGLFrameBufferObject> frame_buffer;
  dravolith::CanvasGeometry geometry;
  qel::ObjectRef<qel::IOpenGLShaderProgram> program;
  qel::ObjectRef<qel::MeshBuffer> mesh;
  qel::ObjectRef<qel::CachedMeshBuffer> mesh_copy;
  dravolith::PixelConstants pixel{};
  dravolith::VertexConstants vertex{};
  GLuint query = 0;
  std::unique_ptr<qel::bench::BareTexturedQuad> bare;
  bool ready = false;
};

ImagePassScene* GetScene() {
  static ImagePassScene* scene = new ImagePassScene;
  return scene;
}

template <class Draw>
void TimeDrawOnGpu(benchmark::State& state, Draw&& draw) {
  ImagePassScene* scene = GetScene();
  if (!scene->ready) {
    state.SkipWithError("no OpenGL 4.5 window thread or no image program");
    return;
  }
  scene->BindTarget();
  const GLfloat sentinel[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
  glClearBufferfv(GL_COLOR, 0, sentinel);
  // Programs, variants and the driver's code for them made before the timing.
  draw(*scene);
  glFinish();
  for (auto _ : state) {
    state.SetIterationTime(::qel::bench::GpuSeconds(scene->query, [&] { draw(*scene); }));
  }
  state.counters["texels"] = static_cast<double>(kSide) * kSide;
  // A draw that reached only part of the target would time less than it claims.
  GLfloat corners[2][4] = {{-2.0f, -2.0f, -2.0f, -2.0f}, {-2.0f, -2.0f, -2.0f, -2.0f}};
  // Read from the texture itself: the frame buffer bound for reading need not be the target's.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  const GLuint id = scene->target->GetOpenGLID();
  glGetTextureSubImage(id, 0, 0, 0, 0, 1, 1, 1, GL_RGBA, GL_FLOAT, sizeof(corners[0]), corners[0]);
  glGetTextureSubImage(id, 0, kSide - 1, kSide - 1, 0, 1, 1, 1, GL_RGBA, GL_FLOAT, sizeof(corners[1]), corners[1]);
  state.counters["corners_drawn"] = (corners[0][3] >= 0.0f) + (corners[1][3] >= 0.0f);
}

void BM_ImagePass(benchmark::State& state) {
  TimeDrawOnGpu(state, [](ImagePassScene& scene) {
    scene.engine->SetTexture(GL_TEXTURE0, scene.texture);
    scene.engine->SetTexture(GL_TEXTURE0 + 1, scene.texture);
    scene.engine->SetTexture(GL_TEXTURE0 + 2, scene.checker);
    dravolith::DrawImageMesh(*scene.engine, scene.program.Get(), scene.mesh_copy.Get(), scene.vertex, scene.pixel, 0,
                             6);
  });
}

void BM_BareQuad(benchmark::State& state) {
  TimeDrawOnGpu(state, [](ImagePassScene& scene) {
    scene.engine->DrawTexturedQuad(0, 0, kSide, kSide, scene.texture, qel::TexCoordTransform(),
                                   qel::Color(1.0f, 1.0f, 1.0f, 1.0f));
  });
}

void BM_BareProgramQuad(benchmark::State& state) {
  TimeDrawOnGpu(state, [](ImagePassScene& scene) { scene.bare->Draw(scene.texture->GetOpenGLID()); });
}

BENCHMARK(BM_ImagePass)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_BareQuad)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_BareProgramQuad)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_ImagePass", "BM_BareQuad", 1.2}, {"BM_ImagePass", "BM_BareProgramQuad", 0.0})
