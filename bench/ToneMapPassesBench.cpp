// The canvas's quad passes on the GPU, timed with timer queries, each next to a plain draw of the same
// size on the same context into the same kind of target. Run under xvfb-run.
//
// BM_Flatten: the texture copy (TextureToRGBA16FloatRenderer) of a 4096² RGBA8 texture into an RGBA16F
// target, against BM_BareQuad: one textured quad of the same texture through the bare program of
// common/BareTexturedQuad.h (vertices in a static buffer, nothing else bound). Goal 1.2x.
// BM_TransformToneMap: the HDR transform (neutral grading through sRGB's AP0 matrix, exposure +1)
// then the SDR tone map over 1920 x 1080 RGBA16F, against BM_EngineCopy: one DrawTexturedQuad of the
// same region through the engine. Goal 2.5x. BM_TransformToneMapUngraded: the same with grading off;
// BM_TransformToneMapGraded: with a grade that is not neutral (lift, gamma, gain, saturation), reported.
// BM_TransformAlone and BM_ToneMapSDRAlone: each of the two passes on its own, reported.
// The CPU column is the whole process's CPU time, the rasterizer's threads included: on a software
// device that is the work a draw costs, whatever else the machine runs.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Canvas/OpenGL/HDRTransformPass.h"
#include "Canvas/OpenGL/QuadRenderer.h"
#include "Canvas/OpenGL/ToneMapPasses.h"
#include "QelCore/ColorSpaceInfo.h"
#include "QelGraphics/Bitmap/HalfFloat.h"
#include "common/BareTexturedQuad.h"
#include "common/BenchMain.h"
#include "common/GpuTime.h"
#include "common/GlScene.h"

namespace {

constexpr int32_t kFlattenSide = 4096;
constexpr int32_t kViewWidth = 1920;
constexpr int32_t kViewHeight = 1080;
const qel::Color kBenchWhite(1.0f, 1.0f, 1.0f, 1.0f);

struct PassScene {
  PassScene() {
    scene = qel::bench::MakeGlScene("quad passes", 64, 1, {0xFFFFFFFFu});
    if (!scene) return;
    qel::GpuDeviceOpenGL& device = *scene->device;
    // A 4096² RGBA8 picture with some variety, and the RGBA16F targets.
    std::vector<uint32_t> texels(static_cast<size_t>(kFlattenSide) * kFlattenSide);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    picture = device.CreateTexture2D(kFlattenSide, kFlattenSide, 1, qel::RGBA8_UNORM, 0, "", 0);
    glTextureSubImage2D(picture->GetOpenGLID(), 0, 0, 0, kFlattenSide, kFlattenSide, GL_RGBA, GL_UNSIGNED_BYTE,
                        texels.data());
    flatten_target = MakeTarget(kFlattenSide, kFlattenSide);
    std::vector<uint16_t> halves(static_cast<size_t>(kViewWidth) * kViewHeight * 4);
    for (size_t i = 0; i < halves.size(); ++i) halves[i] = qel::FloatToHalf(static_cast<float>(i % 997) / 300.0f);
    view_input =
        device.CreateTexture2D(kViewWidth, kViewHeight, 1, qel::RGBA16_FLOAT, qel::kTextureRenderTarget, "", 0);
    glTextureSubImage2D(view_input->GetOpenGLID(), 0, 0, 0, kViewWidth, kViewHeight, GL_RGBA, GL_HALF_FLOAT,
                        halves.data());
    work[0] = MakeTarget(kViewWidth, kViewHeight);
    work[1] = MakeTarget(kViewWidth, kViewHeight);

    flatten = std::make_unique<dravolith::TextureToRGBA16FloatRenderer>(scene->engine);
    transform = std::make_unique<dravolith::HDRTransformPass>(scene->engine);
    sdr = std::make_unique<dravolith::ToneMapSDR>(scene->engine);
    const qel::Matrix3 to_ap0 =
        qel::GetColorSpaceConversionMatrix(*qel::FindColorSpace("ACES AP0"), *qel::FindColorSpace("sRGB"));
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 3; ++column) transform->parameters_.to_AP0[row][column] = to_ap0[row * 3 + column];
    }
    transform->parameters_.exposureScale = 1.0f;

    bare = std::make_unique<qel::bench::BareTexturedQuad>();
    glGenQueries(1, &query);
  }

  qel::ObjectRef<qel::IOpenGLBaseTexture> MakeTarget(int32_t width, int32_t height) {
    return scene->device->CreateTexture2D(width, height, 1, qel::RGBA16_FLOAT, qel::kTextureRenderTarget, "", 0);
  }

  // Makes the texture the render target over its whole size.
  void DrawInto(const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture) {
    if (!frame_buffer) frame_buffer = scene->device->CreateFrameBufferObject();
    frame_buffer->SetSizeAndFormat(texture->GetWidth(), texture->GetHeight(), qel::RGBA16_FLOAT);
    frame_buffer->SetTextureAttachment(0, texture, 0);
    frame_buffer->SetViewport(0, 0, texture->GetWidth(), texture->GetHeight());
    frame_buffer->Activate(false);
    scene->engine->SetViewport(0, 0, texture->GetWidth(), texture->GetHeight());
    scene->engine->SetOrthographicProjection(texture->GetWidth(), texture->GetHeight());
    scene->engine->ResetModelViewStack();
    scene->engine->EnableScissoring(false);
  }

  bool ok() const { return scene && bare && bare->ok(); }

  qel::bench::GlScene* scene = nullptr;
  qel::ObjectRef<qel::IOpenGLBaseTexture> picture, flatten_target, view_input, work[2];
  qel::ObjectRef<qel::IOpenGLFrameBufferObject> frame_buffer;
  std::unique_ptr<dravolith::TextureToRGBA16FloatRenderer> flatten;
  std::unique_ptr<dravolith::HDRTransformPass> transform;
  std::unique_ptr<dravolith::ToneMapSDR> sdr;
  std::unique_ptr<qel::bench::BareTexturedQuad> bare;
  GLuint query = 0;
};

PassScene* GetPassScene() {
  static PassScene* scene = new PassScene;
  return scene;
}

template <class Draw>
void TimeOnGpu(benchmark::State& state, Draw&& draw) {
  PassScene* scene = GetPassScene();
  if (!scene->ok()) {
    state.SkipWithError("no OpenGL 4.5 display");
    return;
  }
  draw(*scene);  // programs and rings made before the timing
  glFinish();
  for (auto _ : state) {
    state.SetIterationTime(::qel::bench::GpuSeconds(scene->query, [&] { draw(*scene); }));
  }
}

void BM_Flatten(benchmark::State& state) {
  TimeOnGpu(state, [](PassScene& s) {
    s.DrawInto(s.flatten_target);
    qel::TexCoordTransform transform;
    s.flatten->Render(0, 0, kFlattenSide, kFlattenSide, s.picture, transform, kBenchWhite, 0, 0.0f);
  });
}

void BM_BareQuad(benchmark::State& state) {
  TimeOnGpu(state, [](PassScene& s) {
    s.DrawInto(s.flatten_target);
    s.bare->Draw(s.picture->GetOpenGLID());
  });
}

void BM_TransformToneMap(benchmark::State& state) {
  TimeOnGpu(state, [](PassScene& s) {
    qel::TexCoordTransform transform;
    s.DrawInto(s.work[1]);
    s.transform->Render(0, 0, kViewWidth, kViewHeight, s.view_input, transform, kBenchWhite);
    s.DrawInto(s.work[0]);
    s.sdr->Render(0, 0, kViewWidth, kViewHeight, s.work[1], transform, kBenchWhite);
  });
}

// The same without grading (exposure only), to show what the ACEScc round trip costs.
void BM_TransformToneMapUngraded(benchmark::State& state) {
  TimeOnGpu(state, [](PassScene& s) {
    s.transform->grading_flag_bytes_[1] = 0;
    qel::TexCoordTransform transform;
    s.DrawInto(s.work[1]);
    s.transform->Render(0, 0, kViewWidth, kViewHeight, s.view_input, transform, kBenchWhite);
    s.DrawInto(s.work[0]);
    s.sdr->Render(0, 0, kViewWidth, kViewHeight, s.work[1], transform, kBenchWhite);
    s.transform->grading_flag_bytes_[1] = 1;
  });
}

// A grade that moves every step of the ACEScc round trip.
void BM_TransformToneMapGraded(benchmark::State& state) {
  TimeOnGpu(state, [](PassScene& s) {
    dravolith::HDRTransformParams& p = s.transform->parameters_;
    const dravolith::HDRTransformParams neutral = p;
    for (int c = 0; c < 3; ++c) {
      p.rgbLift[c] = 0.02f;
      p.rgbGamma[c] = 1.1f;
      p.rgbGain[c] = 1.2f;
      p.rgbSaturation[c] = 0.9f;
    }
    qel::TexCoordTransform transform;
    s.DrawInto(s.work[1]);
    s.transform->Render(0, 0, kViewWidth, kViewHeight, s.view_input, transform, kBenchWhite);
    s.DrawInto(s.work[0]);
    s.sdr->Render(0, 0, kViewWidth, kViewHeight, s.work[1], transform, kBenchWhite);
    p = neutral;
  });
}

// Each pass of BM_TransformToneMap alone, to show which of the two costs what.
void BM_TransformAlone(benchmark::State& state) {
  TimeOnGpu(state, [](PassScene& s) {
    qel::TexCoordTransform transform;
    s.DrawInto(s.work[1]);
    s.transform->Render(0, 0, kViewWidth, kViewHeight, s.view_input, transform, kBenchWhite);
  });
}

void BM_ToneMapSDRAlone(benchmark::State& state) {
  TimeOnGpu(state, [](PassScene& s) {
    qel::TexCoordTransform transform;
    s.DrawInto(s.work[0]);
    s.sdr->Render(0, 0, kViewWidth, kViewHeight, s.work[1], transform, kBenchWhite);
  });
}

void BM_EngineCopy(benchmark::State& state) {
  TimeOnGpu(state, [](PassScene& s) {
    s.DrawInto(s.work[0]);
    s.scene->engine->DrawTexturedQuad(0, 0, kViewWidth, kViewHeight, s.view_input, qel::TexCoordTransform(),
                                      kBenchWhite);
  });
}

BENCHMARK(BM_Flatten)->Unit(benchmark::kMillisecond)->UseManualTime()->MeasureProcessCPUTime();
BENCHMARK(BM_BareQuad)->Unit(benchmark::kMillisecond)->UseManualTime()->MeasureProcessCPUTime();
BENCHMARK(BM_TransformToneMap)->Unit(benchmark::kMillisecond)->UseManualTime()->MeasureProcessCPUTime();
BENCHMARK(BM_TransformToneMapUngraded)->Unit(benchmark::kMillisecond)->UseManualTime()->MeasureProcessCPUTime();
BENCHMARK(BM_TransformToneMapGraded)->Unit(benchmark::kMillisecond)->UseManualTime()->MeasureProcessCPUTime();
BENCHMARK(BM_TransformAlone)->Unit(benchmark::kMillisecond)->UseManualTime()->MeasureProcessCPUTime();
BENCHMARK(BM_ToneMapSDRAlone)->Unit(benchmark::kMillisecond)->UseManualTime()->MeasureProcessCPUTime();
BENCHMARK(BM_EngineCopy)->Unit(benchmark::kMillisecond)->UseManualTime()->MeasureProcessCPUTime();

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_Flatten", "BM_BareQuad", 1.2}, {"BM_TransformToneMap", "BM_EngineCopy", 2.5},
                    {"BM_TransformToneMapUngraded", "BM_EngineCopy", 0.0},
                    {"BM_TransformToneMapGraded", "BM_EngineCopy", 0.0}, {"BM_TransformAlone", "BM_EngineCopy", 0.0},
                    {"BM_ToneMapSDRAlone", "BM_EngineCopy", 0.0})
