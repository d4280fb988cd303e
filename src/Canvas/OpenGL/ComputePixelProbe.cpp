/*
 * One dispatch copies a whole row of a texture and one texel of that row into two storage rings,
 * and polls on the window thread bring both to the CPU. Compute validates the request, makes or
 * enlarges the rings, binds a range of each, dispatches and fences them. Each poll carries the
 * slot it was asked for and stores its result there, so several probes share the rings while their
 * results stay apart. A canvas redraw is requested when a stored value changes.
 */
#include "Canvas/OpenGL/ComputePixelProbe.h"

#include <GL/glew.h>

#include <cstring>

#include <sigc++/adaptors/bind.h>
#include <sigc++/functors/mem_fun.h>

#include "Qel/Areas/View.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"
#include "QelGraphics/Device/OpenGL/OpenGLDispatch.h"

namespace dravolith {
namespace {

// One group walks the row; y is flipped because the caller counts rows from the top.
constexpr char kProbeSource[] = R"(#version 450
layout(local_size_x = 64) in;
layout(binding = 0, rgba16f) readonly uniform image2D texInput;
layout(std430, binding = 0) writeonly buffer ssbo0 { vec4 texel_line[]; };
layout(std430, binding = 1) writeonly buffer ssbo1 { vec4 pixel_color; };
layout(std140, binding = 0) uniform ubo {
  uvec2 dimensions;
  uvec2 groupCount;
  uvec2 pixel_coord;
  uint mode;
};
void main() {
  int row = int(dimensions.y - 1u - pixel_coord.y);
  for (uint x = gl_LocalInvocationIndex; x < dimensions.x; x += 64u) {
    texel_line[x] = imageLoad(texInput, ivec2(int(x), row));
  }
  if (gl_LocalInvocationIndex == 0u) pixel_color = imageLoad(texInput, ivec2(pixel_coord.x, row));
}
)";

constexpr ProbeTexel kInitialTexel = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr int32_t kTexelBytes = sizeof(ProbeTexel);

// Compared as bytes: a NaN texel equals itself, so a row holding one does not redraw the canvas for ever.
bool SameTexels(const ProbeTexel* a, const ProbeTexel* b, size_t count) {
  // Comparing bytes also makes 0.0 and -0.0 differ, which costs at most a redraw.
  return std::memcmp(a, b, count * sizeof(ProbeTexel)) == 0;
}

}  // namespace

ComputePixelProbe::ComputePixelProbe(qel::GraphicsDisplay* display, qel::View* canvas)
    : display_(display), canvas_(canvas) {
  // The slots get a placeholder row and colour so that the getters have something to return before
  // the first read-back. The rings are not made here but by the first Compute that reaches
  // EnsureLineRing.
  for (int slot = 0; slot < kSlotCount; ++slot) {
    lines_[slot].assign(kInitialLineLength, kInitialTexel);
    colors_[slot] = kInitialTexel;
  }
  program_ = BuildComputeProgramGL(display, "ComputePixelProbe", kProbeSource, "ComputePixelProbe::ComputePixelProbe");
}

ComputePixelProbe::~ComputePixelProbe() = default;

ProbeTexel ComputePixelProbe::GetPixelColor(int slot) const {
  return slot >= 0 && slot < kSlotCount ? colors_[slot] : kInitialTexel;
}

// Returns a copy, so a later read-back that swaps the stored row leaves the caller's row as it
// was. A slot out of range gives an empty row.
std::vector<ProbeTexel> ComputePixelProbe::GetTexelLine(int slot) const {
  return slot >= 0 && slot < kSlotCount ? lines_[slot] : std::vector<ProbeTexel>();
}

int64_t ComputePixelProbe::GetBufferBytes() const {
  int64_t bytes = 0;
  for (const auto* ring : {line_ring_.get(), color_ring_.get()}) {
    if (ring) bytes += int64_t{ring->GetRegionSize()} * qel::StorageBufferRing::kRegionCount;
  }
  return bytes;
}

bool ComputePixelProbe::EnsureLineRing(int32_t width) {
  if (!color_ring_) color_ring_ = std::make_unique<qel::StorageBufferRing>(kTexelBytes);
  // The row ring grows and does not shrink: after a width of 1920, a width of 1280 reuses it and
  // 2560 replaces it. A replacement changes the generation, by which polls for the old ring know
  // to stop, and range indices restart because they count within one ring.
  if (width > line_capacity_) {
    line_ring_ = std::make_unique<qel::StorageBufferRing>(width * kTexelBytes);
    ++line_ring_generation_;
    line_ranges_ = 0;
    // A capacity of 0 after a failure makes this call answer false and lets the next one try
    // again.
    line_capacity_ = line_ring_->HasRegions() ? width : 0;
  }
  return line_capacity_ >= width && color_ring_->HasRegions();
}

bool ComputePixelProbe::Compute(const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture, int32_t width, int32_t height,
                                int32_t x, int32_t y, int slot) {
  if (!program_.program) {
    qel::LogPrintf(1, "[ComputePixelProbe::Compute] There is no OpenGL program to probe with.");
    return false;
  }
  if (!CheckComputeInputGL(texture, width, height, "ComputePixelProbe::Compute") ||
      !CanPollReadBacksGL("ComputePixelProbe::Compute")) {
    return false;
  }
  // The shader computes the row as height - 1 - y in unsigned arithmetic, so y must be below the
  // height: of 1080 rows, y = 0 reads row 1079, while y = 1080 would wrap around. The slot later
  // indexes the stored rows and colours without another test.
  if (x < 0 || y < 0 || x >= width || y >= height || slot < 0 || slot >= kSlotCount) {
    qel::LogPrintf(1, "[ComputePixelProbe::Compute] Texel (%d, %d) of %d x %d, slot %d, cannot be probed.", x, y, width,
                   height, slot);
    return false;
  }
  if (!EnsureLineRing(width)) {
    qel::LogPrintf(1, "[ComputePixelProbe::Compute] No read-back of a row of %d texels can be made.", width);
    return false;
  }
  width_ = width;
  height_ = height;
  // The ring logs a refusal.
  if (!line_ring_->BindRange(0, width * kTexelBytes, nullptr, false)) return false;
  ++line_ranges_;
  if (!color_ring_->BindRange(1, kTexelBytes, nullptr, false)) return false;
  ++color_ranges_;

  program_.program->Begin();
  BindInputImageGL(texture);
  constants_.dimensions[0] = static_cast<uint32_t>(width);
  constants_.dimensions[1] = static_cast<uint32_t>(height);
  constants_.pixel_coord[0] = static_cast<uint32_t>(x);
  constants_.pixel_coord[1] = static_cast<uint32_t>(y);
  GetComputeUniformRingGL(display_)->BindData(0, sizeof(Constants), &constants_);
  // The 64 invocations of the one group share the row in steps of 64: at a width of 100,
  // invocation 0 copies texels 0 and 64, and invocation 36 copies texel 36 alone.
  qel::GetOpenGLDispatch().DispatchCompute(1, 1, 1);
  glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
  UnbindInputImageGL();
  program_.program->End();

  // The poll carries the generation, the width and the slot of this call, since a later Compute
  // may have changed them by the time the fence signals.
  if (qel::RingFence fence = line_ring_->InsertFence()) {
    AddReadBackPollGL(sigc::bind(sigc::mem_fun(*this, &ComputePixelProbe::ReadBackTexelLine), fence,
                                 line_ring_generation_, line_ranges_ - 1, width, slot));
  }
  if (qel::RingFence fence = color_ring_->InsertFence()) {
    AddReadBackPollGL(
        sigc::bind(sigc::mem_fun(*this, &ComputePixelProbe::ReadBackPixelColor), fence, color_ranges_ - 1, slot));
  }
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, 0);
  return true;
}

int ComputePixelProbe::ReadBackTexelLine(void*, qel::RingFence fence, uint64_t generation, uint64_t range,
                                         int32_t width, int slot) {
  // The ring it was fenced in is gone (and its fence with it).
  if (generation != line_ring_generation_) return 0;
  const bool overwritten = IsReadBackOverwritten(range, line_ranges_);
  std::vector<ProbeTexel> line(overwritten ? 0 : width);
  if (line_ring_->ReadBack(fence, width * kTexelBytes, overwritten ? nullptr : line.data()) != 0) return 1;
  // Lengths are compared first, because SameTexels reads that many texels from both rows; a row of
  // another width therefore counts as changed.
  if (overwritten || (line.size() == lines_[slot].size() && SameTexels(line.data(), lines_[slot].data(), line.size()))) {
    return 0;
  }
  lines_[slot].swap(line);
  if (canvas_) canvas_->RequestRedraw();
  return 0;
}

// Needs no generation, unlike ReadBackTexelLine, because the colour ring has a fixed size and is
// not replaced once made.
int ComputePixelProbe::ReadBackPixelColor(void*, qel::RingFence fence, uint64_t range, int slot) {
  ProbeTexel color;
  const bool overwritten = IsReadBackOverwritten(range, color_ranges_);
  if (color_ring_->ReadBack(fence, kTexelBytes, overwritten ? nullptr : color.data()) != 0) return 1;
  if (overwritten || SameTexels(&color, &colors_[slot], 1)) return 0;
  colors_[slot] = color;
  if (canvas_) canvas_->RequestRedraw();
  return 0;
}

}  // namespace dravolith
