// A view tree's clipping and model-view pushes and pops through the graphics engine, next to the same
// records (the same products and intersections) kept on plain std::vector stacks: the baseline. The goal
// is at most twice the baseline's time. The counter allocs_per_iter counts heap allocations in steady
// state, after a first pass has grown the stacks; it must be 0.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "QelCore/Matrix4.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "common/AllocationCounter.h"

namespace {

using qel::GpuRect;
using qel::Matrix4;

// Render states that only keep what they are given, as a device's cache does when nothing changes.
class StoringRenderStates : public qel::GpuRS {
 public:
  void SetAlphaBlend(bool, int, int, int, bool) override {}
  void SetBlendEnable(bool, int) override {}
  void SetSeparateAlphaBlend(bool, int, int, int, int, int) override {}
  void SetBlendOp(int, int) override {}
  void SetSeparateBlendOp(int, int, int) override {}
  void GetTavalBlendFactor(int*, int*, int*) override {}
  void SetCulling(bool, int, int) override {}
  void SetColorMask(int, int, int, int) override {}
  void GetColorMask(int*, int*, int*, int*) override {}
  void SetScissorTestEnable(int enable) override { scissor_test_ = enable; }
  void SetDepthTestEnable(bool) override {}
  void SetViewport(int x, int y, int width, int height) override { viewport_ = {x, y, width, height}; }
  void SetScissor(int x, int y, int width, int height) override { scissor_ = {x, y, width, height}; }
  GpuRect GetViewport() override { return viewport_; }
  GpuRect GetScissor() override { return scissor_; }

 private:
  int scissor_test_ = 0;
  GpuRect viewport_, scissor_;
};

// The constructor body runs after states_ is built, so the base's pointer refers to a finished
// object. That pointer is to the device's own member, so the device must stay in place while it is
// used.
class BenchDevice : public qel::GpuDevice {
 public:
  BenchDevice() { render_states_ = &states_; }
  void Clear(const qel::Color&, float, int, bool, bool, bool) override {}

 private:
  StoringRenderStates states_;
};

constexpr int kDepth = 8;
constexpr int32_t kWidth = 1920, kHeight = 1080;

// Each level is 16 narrower and 12 shorter than its parent: level 0 gives {4, 3, 1920, 1080},
// level 7 {4, 3, 1808, 996}. All eight clips therefore stay non-empty.
GpuRect ViewRect(int level) { return {4, 3, kWidth - 16 * level, kHeight - 12 * level}; }

// The engine's records with nothing around them.
class PlainStacks {
 public:
  // Sets two cells only, so the default Matrix4 must supply an identity for the rest. The product
  // with the top record accumulates offsets: three pushes of (8, 6) give (24, 18).
  void PushTranslation(float x, float y) {
    Matrix4 translation;
    translation(0, 3) = x;
    translation(1, 3) = y;
    current_ = matrices_.empty() ? translation : translation.Multiply(matrices_.back());
    matrices_.push_back(current_);
  }
  // Popping an empty stack changes no record; current_ then goes back to the default matrix, as it
  // does after the last pop.
  void PopMatrix() {
    if (!matrices_.empty()) matrices_.pop_back();
    current_ = matrices_.empty() ? Matrix4() : matrices_.back();
  }
  // Moves the rect's origin by current_, so a view's matrix must be pushed before its clip. Width
  // and height are not transformed. At level 0, {4, 3, 1920, 1080} under offset (8, 6) starts at
  // (12, 9) and is cut to {12, 9, 1908, 1071}.
  void PushClip(const GpuRect& rect) {
    const float fx = static_cast<float>(rect.x), fy = static_cast<float>(rect.y);
    const int32_t x = static_cast<int32_t>(current_(0, 0) * fx + current_(0, 1) * fy + current_(0, 3));
    const int32_t y = static_cast<int32_t>(current_(1, 0) * fx + current_(1, 1) * fy + current_(1, 3));
    const GpuRect reference = clips_.empty() ? GpuRect{0, 0, kWidth, kHeight} : clips_.back();
    const int32_t left = std::max(x, reference.x), top = std::max(y, reference.y);
    // A negative width counts as zero, which leaves right no greater than left and so gives an
    // empty clip.
    const int32_t right = std::min(reference.x + reference.width, x + std::max(rect.width, 0));
    const int32_t bottom = std::min(reference.y + reference.height, y + std::max(rect.height, 0));
    // An empty intersection is still pushed, so that every PushClip has one record for its PopClip
    // to remove.
    clips_.push_back(left < right && top < bottom ? GpuRect{left, top, right - left, bottom - top} : GpuRect{});
  }
  void PopClip() {
    if (!clips_.empty()) clips_.pop_back();
    scissor_ = clips_.empty() ? GpuRect{0, 0, kWidth, kHeight} : clips_.back();
  }
  const GpuRect& scissor() const { return scissor_; }

 private:
  std::vector<Matrix4> matrices_;
  std::vector<GpuRect> clips_;
  Matrix4 current_;
  GpuRect scissor_;
};

// Both benchmarks run through here, so they are counted alike. The tree must pop all it pushes, or
// the stacks would grow with each iteration and allocate again.
template <class Tree>
void RunTree(benchmark::State& state, Tree& tree) {
  tree();  // grows the stacks once
  const int64_t before = qel::bench::CountedAllocations();
  for (auto _ : state) tree();
  const int64_t allocations = qel::bench::CountedAllocations() - before;
  state.counters["allocs_per_iter"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations() * kDepth);  // views
}

void BM_EngineViewStacks(benchmark::State& state) {
  BenchDevice device;
  // The device is declared first and so destroyed last, which keeps the engine's pointer to it
  // valid.
  qel::GraphicsEngine engine(nullptr, &device, qel::GRAPHICS_API_OPENGL);
  engine.SetViewport(0, 0, kWidth, kHeight);
  auto tree = [&engine] {
    for (int level = 0; level < kDepth; ++level) {
      engine.PushModelViewTranslation(8, 6, 0);
      engine.PushClippingRectangle(ViewRect(level));
    }
    // Popping starts only once all eight levels are pushed, so the stacks reach full depth and
    // each clip is cut by its parent's.
    for (int level = 0; level < kDepth; ++level) {
      engine.PopClippingRectangle();
      engine.PopModelViewMatrix();
    }
    benchmark::DoNotOptimize(engine.GetScissorRect());
  };
  RunTree(state, tree);
}

void BM_PlainVectorStacks(benchmark::State& state) {
  PlainStacks stacks;
  // Same offsets, rects and order as the engine's tree, so the two times differ only by the
  // engine's own work.
  auto tree = [&stacks] {
    for (int level = 0; level < kDepth; ++level) {
      stacks.PushTranslation(8, 6);
      stacks.PushClip(ViewRect(level));
    }
    for (int level = 0; level < kDepth; ++level) {
      stacks.PopClip();
      stacks.PopMatrix();
    }
    benchmark::DoNotOptimize(stacks.scissor());
  };
  RunTree(state, tree);
}

}  // namespace

BENCHMARK(BM_PlainVectorStacks);
BENCHMARK(BM_EngineViewStacks);

BENCHMARK_MAIN();
