/*
 * Measures the mean of ln(Y + 0.0001) and the mean of Y of a picture with one compute program run
 * in three modes. Compute and ComputeInBands both go through Measure, which sums 64 x 64 texel
 * groups band by band, reduces the partial sums back and forth between two buffers and leaves the
 * result in result_texture_ for later passes on the GPU. The CPU's copy arrives later: Measure
 * queues a fenced read-back, and TakeReadBack stores its values and asks for a redraw if they
 * changed. A picture given in bands yields the same partial sums, in the same places, as one given
 * whole.
 */
#include "Canvas/OpenGL/ComputeExposureGL.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <sigc++/adaptors/bind.h>
#include <sigc++/functors/mem_fun.h>

#include "Canvas/MeasurementRules.h"
#include "Qel/Areas/View.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"
#include "QelGraphics/Device/OpenGL/OpenGLDispatch.h"

namespace dravolith {
namespace {

// In mode 0 a group covers 64 x 64 texels: invocation (0, 0) reads columns and rows 0, 16, 32 and
// 48, and texels outside dimensions add nothing. The other modes read up to 256 partial sums per
// group, with zero past elements. The 256 values are then added pairwise in eight steps, strides
// 128 down to 1, and each step needs its barrier because it reads what other invocations wrote in
// the one before. A black texel adds ln(0.0001), about -9.21, and not minus infinity.
constexpr char kExposureSource[] = R"(#version 450
layout(local_size_x = 16, local_size_y = 16) in;
layout(binding = 0, rgba16f) readonly uniform image2D texInput;
layout(std430, binding = 0) writeonly buffer ssbo0 { vec2 uav[]; };
layout(std430, binding = 1) readonly buffer ssbo1 { vec2 uav1[]; };
layout(std430, binding = 2) writeonly buffer ssbo2 { vec2 cpuReadBack; };
layout(std140, binding = 0) uniform ubo {
  uvec2 dimensions;
  uvec2 groupCount;
  uint mode;
  uint elements;
  float scale;
  float minLogLuminance;
  float logLuminanceRange;
};
shared vec2 sums[256];
void main() {
  uint local = gl_LocalInvocationIndex;
  vec2 value = vec2(0.0);
  if (mode == 0u) {
    // Each invocation adds up a 4 x 4 block of texels, a group's stride apart: a group barrier costs the
    // software rasterisers far more than a texel.
    uvec2 origin = gl_WorkGroupID.xy * (gl_WorkGroupSize.xy * 4u) + gl_LocalInvocationID.xy;
    for (uint j = 0u; j < 4u; ++j) {
      for (uint i = 0u; i < 4u; ++i) {
        uvec2 p = origin + uvec2(i, j) * gl_WorkGroupSize.xy;
        if (all(lessThan(p, dimensions))) {
          vec3 rgb = imageLoad(texInput, ivec2(p)).rgb;
          float l = dot(rgb, vec3(0.2126729, 0.7151522, 0.0721750));
          // A NaN or infinite texel (renders have them) counts as black, so one cannot poison the mean.
          if (isnan(l) || isinf(l)) l = 0.0;
          l = max(l, 0.0);
          value += vec2(log(l + 0.0001), l);
        }
      }
    }
  } else {
    uint i = gl_WorkGroupID.x * 256u + local;
    if (i < elements) value = uav1[i];
  }
  sums[local] = value;
  memoryBarrierShared();
  barrier();
  for (uint stride = 128u; stride > 0u; stride >>= 1) {
    if (local < stride) sums[local] += sums[local + stride];
    memoryBarrierShared();
    barrier();
  }
  if (local == 0u) {
    vec2 total = sums[0] * scale;
    // A band's first pass writes its sums after those of the bands below it.
    uint first = mode == 0u ? elements : 0u;
    uav[first + gl_WorkGroupID.y * groupCount.x + gl_WorkGroupID.x] = total;
    if (mode == 3u) cpuReadBack = total;
  }
}
)";

// The size of one vec2, which is both the final result and one partial sum, so the buffer sizes
// are counted in it too.
constexpr int32_t kReadBackBytes = 2 * sizeof(float);

// For values of zero or more and a positive divisor: 1080 rows in groups of 64 give (1080 + 63) /
// 64 = 17.
int64_t DivideRoundingUp(int64_t value, int64_t divisor) { return (value + divisor - 1) / divisor; }

}  // namespace

// If the program cannot be built, the texture and the ring are not made either, and Measure
// refuses on that account.
ComputeExposureGL::ComputeExposureGL(qel::GraphicsDisplay* display, qel::View* owner)
    : display_(display), owner_(owner) {
  program_ = BuildComputeProgramGL(display, "ComputeExposureGL", kExposureSource, "ComputeExposureGL::ComputeExposureGL");
  if (!program_.program) return;
  glCreateTextures(GL_TEXTURE_BUFFER, 1, &result_texture_);
  read_back_ring_ = std::make_unique<qel::StorageBufferRing>(kReadBackBytes);
}

// The OpenGL names are deleted by hand, so the context that owns them has to be current here.
// Names still at zero were not created and are skipped.
ComputeExposureGL::~ComputeExposureGL() {
  if (result_texture_) glDeleteTextures(1, &result_texture_);
  for (uint32_t buffer : buffers_) {
    if (buffer) glDeleteBuffers(1, &buffer);
  }
}

// The exponential of a mean of logarithms is a geometric mean: half the texels at Y = 0.01 and
// half at 1 give about 0.1, where the plain mean is 0.505. The 0.0001 added in the shader is not
// taken off again, so an all-black picture gives 0.0001.
float ComputeExposureGL::GetLogAverageLuminance() const { return std::exp(read_back_[0]); }

int64_t ComputeExposureGL::GetBufferBytes() const {
  const int64_t ring = read_back_ring_ ? int64_t{read_back_ring_->GetRegionSize()} * qel::StorageBufferRing::kRegionCount : 0;
  return 2 * buffer_capacity_ * kReadBackBytes + ring;
}

// The buffers only grow, so a smaller picture reuses what a larger one needed. Their storage is
// immutable, which is why growing means deleting both and creating new ones; old contents are not
// carried over.
bool ComputeExposureGL::EnsureBuffers(int64_t partial_sums) {
  if (partial_sums <= buffer_capacity_) return true;
  for (uint32_t& buffer : buffers_) {
    if (buffer) glDeleteBuffers(1, &buffer);
    buffer = 0;
  }
  // Zeroed before the attempt, so that after a failure the capacity matches the missing buffers
  // and the next call tries again.
  buffer_capacity_ = 0;
  glCreateBuffers(2, buffers_);
  for (uint32_t buffer : buffers_) glNamedBufferStorage(buffer, partial_sums * kReadBackBytes, nullptr, 0);
  if (glGetError() != GL_NO_ERROR) {
    qel::LogPrintf(1, "[ComputeExposureGL::Compute] No buffers of %lld partial sums can be made.",
                   static_cast<long long>(partial_sums));
    glDeleteBuffers(2, buffers_);
    buffers_[0] = buffers_[1] = 0;
    return false;
  }
  buffer_capacity_ = partial_sums;
  return true;
}

// The caller sets constants_.dimensions and the buffer bindings beforehand. In mode 0 elements is
// the index at which the groups start writing, in the other modes the number of sums to read. The
// barrier at the end lets the next dispatch read the sums this one wrote.
void ComputeExposureGL::Dispatch(uint32_t mode, uint32_t groups_x, uint32_t groups_y, uint32_t elements, float scale) {
  constants_.group_count[0] = groups_x;
  constants_.group_count[1] = groups_y;
  constants_.mode = mode;
  constants_.elements = elements;
  constants_.scale = scale;
  GetComputeUniformRingGL(display_)->BindData(0, sizeof(Constants), &constants_);
  qel::GetOpenGLDispatch().DispatchCompute(groups_x, groups_y, 1);
  glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
}

bool ComputeExposureGL::Compute(const qel::ObjectRef<qel::IOpenGLBaseTexture>& input, int32_t width, int32_t height) {
  // The whole input is one band, read as it is.
  return Measure(input, width, height, height, [](int32_t, int32_t) { return true; });
}

// The callback gets the first picture row and the number of rows, and must draw them from row 0 of
// the band texture, where the shader starts reading. A texture taller than the picture is used
// only up to the picture's height.
bool ComputeExposureGL::ComputeInBands(const qel::ObjectRef<qel::IOpenGLBaseTexture>& band, int32_t width,
                                       int32_t height, const std::function<bool(int32_t, int32_t)>& draw_band) {
  return Measure(band, width, height, band ? std::min(band->GetHeight(), height) : height, draw_band);
}

// Returns false without queuing a read-back if something is missing or a band is not drawn, so the
// values the CPU holds stay as they were. True means that the work was issued, not that new values
// have arrived.
bool ComputeExposureGL::Measure(const qel::ObjectRef<qel::IOpenGLBaseTexture>& band, int32_t width, int32_t height,
                                int32_t band_rows, const std::function<bool(int32_t, int32_t)>& draw_band) {
  if (!program_.program || !read_back_ring_ || !read_back_ring_->HasRegions()) {
    qel::LogPrintf(1, "[ComputeExposureGL::Compute] There is no OpenGL program to measure with.");
    return false;
  }
  constexpr int32_t kGroupRows = kGroupHeight * kBlockSide;
  static_assert(kGroupRows == kMeasurementBandGranule);
  if (!CheckComputeInputGL(band, width, band_rows, "ComputeExposureGL::Compute") ||
      !CanPollReadBacksGL("ComputeExposureGL::Compute")) {
    return false;
  }
  // Bands start on a group's first row, so that every group adds up the very texels it would in the
  // whole picture.
  if (band_rows < height && band_rows % kGroupRows != 0) {
    // Only the last band may be cut short: a picture of 300 rows can go in bands of 128, 128 and
    // 44, but bands of 100 leave a remainder of 36 and are refused.
    qel::LogPrintf(1, "[ComputeExposureGL::Compute] A band of %d rows does not hold whole groups of %d.", band_rows,
                   kGroupRows);
    return false;
  }
  // A picture of 1920 x 1080 takes 30 x 17 groups and so 510 partial sums. The count is for the
  // whole picture, whatever the band size.
  const int64_t groups_x = DivideRoundingUp(width, kGroupWidth * kBlockSide);
  const int64_t groups_y = DivideRoundingUp(height, kGroupRows);
  int64_t count = groups_x * groups_y;
  // Drawn before anything is dispatched: a first band that cannot be drawn leaves the last result as it was.
  if (!draw_band(0, band_rows)) {
    qel::LogPrintf(1, "[ComputeExposureGL::Compute] The first band of %d x %d texels was not drawn.", width, band_rows);
    return false;
  }
  if (!EnsureBuffers(count)) return false;
  width_ = width;
  height_ = height;

  // Only the part this input uses is cleared; every sum read later is written first anyway.
  for (uint32_t buffer : buffers_) glClearNamedBufferSubData(buffer, GL_RG32F, 0, count * kReadBackBytes, GL_RG, GL_FLOAT, nullptr);
  glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_BUFFER_UPDATE_BARRIER_BIT);

  program_.program->Begin();
  // First pass, band by band: one partial sum per group, already divided by the whole picture's texel
  // count so the sums stay small.
  int input_buffer = 0;
  const float scale = static_cast<float>(1.0 / (static_cast<double>(width) * height));
  bands_ = 0;
  for (int32_t first = 0; first < height; first += band_rows) {
    const int32_t rows = std::min(band_rows, height - first);
    if (first > 0) {
      // The program is ended around the callback, which needs the pipeline for its own drawing,
      // and begun again for the dispatch.
      program_.program->End();
      if (!draw_band(first, rows)) {
        qel::LogPrintf(1, "[ComputeExposureGL::Compute] The band from row %d was not drawn; nothing is read back.",
                       first);
        return false;
      }
      program_.program->Begin();
    }
    // Bound again for each band, since the drawing in between may have changed the bindings.
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffers_[0]);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, buffers_[1]);
    BindInputImageGL(band);
    constants_.dimensions[0] = static_cast<uint32_t>(width);
    // The rows of this band and not the texture's height: a short last band leaves older rows
    // below it in the texture, and these must not be counted.
    constants_.dimensions[1] = static_cast<uint32_t>(rows);
    // The fourth argument is where this band's sums start. With 30 groups across, the band from
    // row 128 starts at 128 / 64 * 30 = 60, right after the sums of the two group rows before it.
    Dispatch(0, static_cast<uint32_t>(groups_x), static_cast<uint32_t>(DivideRoundingUp(rows, kGroupRows)),
             static_cast<uint32_t>(first / kGroupRows * groups_x), scale);
    // Unbound before the next band's drawing and the reductions, which read no image: a driver that takes
    // bindings at the next dispatch (llvmpipe) would otherwise keep the whole input alive after it is
    // deleted, until some later dispatch.
    UnbindInputImageGL();
    ++bands_;
  }
  // Back from the last band's rows to the whole picture; the modes dispatched from here on do not
  // read dimensions.
  constants_.dimensions[1] = static_cast<uint32_t>(height);
  // Reduction passes while one group cannot add up what is left.
  reduction_passes_ = 0;
  // For 510 sums one pass leaves 2 and the loop ends. The largest side both ways gives 65536 sums,
  // then 256, then 1, so two passes. A count of exactly 256 still takes a pass.
  while (count >= kReductionWidth) {
    const int64_t groups = DivideRoundingUp(count, kReductionWidth);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffers_[1 - input_buffer]);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, buffers_[input_buffer]);
    Dispatch(1, static_cast<uint32_t>(groups), 1, static_cast<uint32_t>(count), 1.0f);
    // The buffer just written becomes the next input, so a pass does not write to the buffer it
    // reads.
    input_buffer = 1 - input_buffer;
    count = groups;
    ++reduction_passes_;
  }
  // Final pass: one group, its sum also into the read-back range.
  const int output_buffer = 1 - input_buffer;
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, buffers_[output_buffer]);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, buffers_[input_buffer]);
  // Binding 2 is written in mode 3 alone, so it is enough to bind it for the final pass.
  const bool bound = read_back_ring_->BindRange(2, kReadBackBytes, nullptr, false);
  if (bound) {
    ++ranges_bound_;
  } else {
    // No read-back this time (the ring logged why): the copy lands on the result itself.
    glBindBufferRange(GL_SHADER_STORAGE_BUFFER, 2, buffers_[output_buffer], 0, kReadBackBytes);
  }
  // Runs even when a single sum is left, because this mode is the one that fills the read-back
  // range.
  Dispatch(3, 1, 1, static_cast<uint32_t>(count), 1.0f);
  // Later passes of the frame read the result as an image or a texture.
  glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT);
  // Attached on each measurement, since the number of reduction passes decides which buffer holds
  // the result and the buffers may have been replaced. As R32F the 8 bytes are two texels: the log
  // mean first, then the mean.
  glTextureBufferRange(result_texture_, GL_R32F, buffers_[output_buffer], 0, kReadBackBytes);
  program_.program->End();

  if (bound) {
    // Inserted after the final dispatch, so that its signal covers the write to the range.
    // ranges_bound_ was already raised, so this range's index is one less. Without a fence nothing
    // is queued, and the result is still there for the GPU.
    if (qel::RingFence fence = read_back_ring_->InsertFence()) {
      read_backs_.Add({fence, ranges_bound_ - 1});
    }
  }
  // Clears the three storage bindings, so that a later program cannot reach these buffers through
  // them.
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, 0);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 2, 0);
  return true;
}

// Returns 1 when the ring's ReadBack gives anything but 0, and 0 once this read-back is dealt
// with, whether its values were new, unchanged or overwritten.
int ComputeExposureGL::TakeReadBack(const ReadBack& read_back) {
  float values[2];
  const bool overwritten = IsReadBackOverwritten(read_back.range, ranges_bound_);
  // A range that has been bound again since holds a later measurement's data, so its read-back is
  // completed with no destination. values is then left unset, and the next test returns before
  // comparing it.
  if (read_back_ring_->ReadBack(read_back.fence, kReadBackBytes, overwritten ? nullptr : values) != 0) return 1;
  if (overwritten || std::memcmp(values, read_back_, sizeof(values)) == 0) return 0;
  std::memcpy(read_back_, values, sizeof(values));
  // Reached only when the bytes differ. A redraw measures again, so asking for one on equal values
  // would keep an unchanged picture redrawing forever.
  if (owner_) owner_->RequestRedraw();
  return 0;
}

}  // namespace dravolith
