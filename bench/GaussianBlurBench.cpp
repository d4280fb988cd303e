// Gaussian blur of a 1024 x 1024 texture at sigma 10: the engine's two separable passes (61 taps each,
// the horizontal one into an intermediate target, the vertical one from it), next to a single-pass 2D
// convolution with the same 61 x 61 kernel written for this benchmark (the baseline), both into targets
// of the same format on one context and finished before the clock stops. Run under xvfb-run. Goal: the
// separable blur at least 5 times faster.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/BenchMain.h"
#include "QelCore/Platform.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelGraphics/Engine/OpenGL/GraphicsEngineOpenGL.h"
#include "QelGraphics/Engine/OpenGL/ShaderGaussianBlur.h"
#include "QelPlatform/Window.h"
#include "support/GlProgram.h"

namespace {

using namespace qel;

constexpr int32_t kSize = 1024;
constexpr float kSigma = 10.0f;
constexpr int32_t kTaps = 61;

// A render target and its frame buffer.
struct Target {
  ObjectRef<IOpenGLTexture2D> texture;
  ObjectRef<IOpenGLFrameBufferObject> frame_buffer;
};

struct Environment {
  GraphicsDisplay* display = nullptr;
  GraphicsEngineOpenGL* engine = nullptr;
  GpuDeviceOpenGL* device = nullptr;
  ObjectRef<IOpenGLTexture2D> source;
  Target intermediate;
  Target output;
  GLuint convolution = 0;
};

// The baseline: every pixel sums the 61 x 61 texels around it, each weighted by the product of the
// separable weights of its row and column. Each of the blur's passes draws its quad top-down into a target
// that counts rows from the bottom: after both the picture stands as the source does, row for row, as it
// does here.
constexpr const char* kConvolutionPixel = R"(#version 450
layout(location = 0) in vec2 texcoord;
uniform sampler2D source;
uniform vec2 texel;
uniform float weights[61];
layout(location = 0) out vec4 frag_color;
void main() {
  vec3 sum = vec3(0.0);
  for (int j = 0; j < 61; ++j) {
    for (int i = 0; i < 61; ++i) {
      sum += texture(source, texcoord + vec2(i - 30, j - 30) * texel).rgb * (weights[i] * weights[j]);
    }
  }
  frag_color = vec4(sum, 1.0);
})";

Target MakeTarget(GpuDeviceOpenGL& device) {
  Target target;
  target.texture = device.CreateTexture2D(kSize, kSize, 1, RGBA8_UNORM, kTextureRenderTarget, "bench", 0);
  target.frame_buffer = device.CreateFrameBufferObject();
  target.frame_buffer->SetSizeAndFormat(kSize, kSize, RGBA8_UNORM);
  target.frame_buffer->SetTextureAttachment(0, target.texture, 0);
  return target;
}

void DrawInto(Environment& e, const Target& target) {
  target.frame_buffer->Activate(false);
  e.engine->SetViewport(0, 0, kSize, kSize);
  e.engine->SetOrthographicProjection(kSize, kSize);
  e.engine->ResetModelViewStack();
}

void SeparableBlur(Environment& e) {
  DrawInto(e, e.intermediate);
  e.engine->GetShaderQuadGaussianBlurHorizontal().Render(0, 0, kSize, kSize, e.source, TexCoordTransform(), kSigma);
  DrawInto(e, e.output);
  e.engine->GetShaderQuadGaussianBlurVertical().Render(0, 0, kSize, kSize, e.intermediate.texture,
                                                       TexCoordTransform(), kSigma);
  glFinish();
}

// The pixel at which the two blurs are compared, in window coordinates: away from the edges, where the
// repeated texture wraps.
constexpr int32_t kProbeX = 512, kProbeY = 300;

// one_pixel: only the probe's pixel, to compare with the blur's.
void Convolution2D(Environment& e, const std::vector<float>& weights, bool one_pixel) {
  DrawInto(e, e.output);
  if (one_pixel) {
    e.engine->EnableScissoring(true);
    e.engine->SetScissor(kProbeX, kProbeY, 1, 1);
  }
  glUseProgram(e.convolution);
  // With the sampler state the blur's passes sample through: nearest, repeating.
  e.engine->SetTexture(GL_TEXTURE0, e.source);
  glUniform1i(glGetUniformLocation(e.convolution, "source"), 0);
  glUniform2f(glGetUniformLocation(e.convolution, "texel"), 1.0f / kSize, 1.0f / kSize);
  glUniform1fv(glGetUniformLocation(e.convolution, "weights"), kTaps, weights.data());
  e.device->BindDefaultVertexArray();
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glFinish();
  // The engine's record of the current program no longer holds: this clears it.
  SetShaderProgramKeepBound(true);
  e.engine->EnableScissoring(false);
}

std::array<uint8_t, 4> Probe(Environment& e) {
  std::array<uint8_t, 4> rgba{};
  e.output.frame_buffer->Activate(false);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glReadPixels(kProbeX, kProbeY, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return rgba;
}

// One display, its engine and the textures for the whole run; null when no OpenGL 4.5 display opens or
// the two blurs disagree.
Environment* GetEnvironment() {
  static Environment* environment = []() -> Environment* {
    InitializeCore();
    InitializeGraphics();
    if (!platform::InitializeWindowing()) return nullptr;
    auto* e = new Environment;
    e->display = GetDisplayAccessController().CreateGraphicsDisplayOpenGL("GaussianBlurBench", 64, 64, 0, nullptr);
    if (!e->display || e->display->GetGraphicsEngine()->GetGraphicsAPI() != kGraphicsApiOpenGL) return nullptr;
    e->display->MakeContextCurrent();
    e->engine = static_cast<GraphicsEngineOpenGL*>(e->display->GetGraphicsEngine());
    e->device = e->engine->GetGpuDeviceOpenGL();
    e->source = e->device->CreateTexture2D(kSize, kSize, 1, RGBA8_UNORM, 0, "bench", 0);
    // Noise in red, the row and the column as ramps in green and blue, so that a blur reading the wrong
    // rows or columns shows.
    std::vector<uint8_t> texels(static_cast<size_t>(kSize) * kSize * 4);
    uint32_t state = 12345;
    for (size_t i = 0; i < texels.size(); i += 4) {
      state = state * 1664525u + 1013904223u;
      const size_t texel = i / 4;
      texels[i] = static_cast<uint8_t>(state >> 24);
      texels[i + 1] = static_cast<uint8_t>(texel / kSize / 4);
      texels[i + 2] = static_cast<uint8_t>(texel % kSize / 4);
      texels[i + 3] = 255;
    }
    glTextureSubImage2D(e->source->GetOpenGLID(), 0, 0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    e->intermediate = MakeTarget(*e->device);
    e->output = MakeTarget(*e->device);
    e->convolution = test::LinkGlProgram(test::kFullViewportVertexShader, kConvolutionPixel);
    if (!e->convolution) return nullptr;
    e->engine->EnableScissoring(false);
    // The programs are built and compiled for the rasteriser on their first draws, outside the clock;
    // the results must agree, up to the rounding of the intermediate target.
    SeparableBlur(*e);
    const std::array<uint8_t, 4> separable = Probe(*e);
    Convolution2D(*e, GraphicsEngine::ComputeGaussianWeights(kSigma, kTaps), true);
    const std::array<uint8_t, 4> convolved = Probe(*e);
    for (int i = 0; i < 3; ++i) {
      if (std::abs(separable[i] - convolved[i]) > 2) {
        std::fprintf(stderr, "The blurs differ: %d against %d in channel %d.\n", separable[i], convolved[i], i);
        return nullptr;
      }
    }
    return e;
  }();
  return environment;
}

void BM_SeparableBlur(benchmark::State& state) {
  Environment* e = GetEnvironment();
  if (!e) {
    state.SkipWithError("no OpenGL 4.5 display, or the blurs differ");
    return;
  }
  for (auto _ : state) SeparableBlur(*e);
  e->output.frame_buffer->Deactivate();
  state.counters["taps_per_pixel"] = 2 * ShaderQuadGaussianBlur::GetTapCount(kSigma);
}

void BM_Convolution2D(benchmark::State& state) {
  Environment* e = GetEnvironment();
  if (!e) {
    state.SkipWithError("no OpenGL 4.5 display, or the blurs differ");
    return;
  }
  const std::vector<float> weights = GraphicsEngine::ComputeGaussianWeights(kSigma, kTaps);
  for (auto _ : state) Convolution2D(*e, weights, false);
  e->output.frame_buffer->Deactivate();
  state.counters["taps_per_pixel"] = kTaps * kTaps;
}

BENCHMARK(BM_SeparableBlur)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Convolution2D)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_SeparableBlur", "BM_Convolution2D", 0.2})
