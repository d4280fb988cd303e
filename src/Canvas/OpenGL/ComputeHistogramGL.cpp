/*
 * Two dispatches of one program turn a texture into bin counts and their peaks. Compute checks its
 * arguments, binds a zeroed range of one ring and a range of another as storage blocks 0 and 1,
 * has the first dispatch count tiles into the bins, then has a single group search those bins for
 * the peaks. Each ring is fenced on its own, and a poll on the window thread later moves its data
 * into the members the getters return. The range counters tie a poll to the range it waits for, so
 * that data arriving too late can be dropped.
 */
#include "Canvas/OpenGL/ComputeHistogramGL.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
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

// The bins are four uints per bin in a plain array, so that each count is one atomic target.
constexpr char kHistogramSource[] = R"(#version 450
layout(local_size_x = 32, local_size_y = 32) in;
layout(binding = 0, rgba16f) readonly uniform image2D texInput;
layout(std430, binding = 0) buffer ssbo0 { uint bins[1024]; };
layout(std430, binding = 1) writeonly buffer ssbo1 { uvec4 stats[2]; };
layout(std140, binding = 0) uniform ubo {
  uvec2 dimensions;
  uvec2 groupCount;
  uint mode;
  uint elements;
  float min_value;
  float max_value;
  float min_log_luminance;
  float max_log_luminance;
};
shared uint histogram[1024];

uint BinOf(float value, float low, float high) {
  // A NaN counts as 0; infinities clamp to the ends.
  if (isnan(value)) value = 0.0;
  return uint(255.0 * clamp((value - low) / (high - low), 0.0, 1.0));
}

void main() {
  uint local = gl_LocalInvocationIndex;
  if (mode == 0u) {
    histogram[local] = 0u;
    memoryBarrierShared();
    barrier();
    // Each invocation counts a 4 x 4 block of neighbouring texels and adds a run of texels that share a
    // bin with one atomic addition: neighbours mostly do, and the software rasterisers pay dearly for each
    // atomic operation. A tile of 128 x 128 texels pays for its barriers and its global additions once.
    uvec2 origin = gl_GlobalInvocationID.xy * 4u;
    uvec4 last = uvec4(0u);
    uvec4 run = uvec4(0u);
    for (uint j = 0u; j < 4u; ++j) {
      for (uint i = 0u; i < 4u; ++i) {
        uvec2 p = origin + uvec2(i, j);
        if (all(lessThan(p, dimensions))) {
          vec3 rgb = imageLoad(texInput, ivec2(p)).rgb;
          float l = dot(rgb, vec3(0.2126729, 0.7151522, 0.0721750));
          // A NaN or infinite luminance counts as black, as in the exposure pass.
          if (isnan(l) || isinf(l)) l = 0.0;
          l = log2(max(l, 0.0) + 0.0000001);
          uvec4 bin = uvec4(BinOf(rgb.r, min_value, max_value), BinOf(rgb.g, min_value, max_value),
                            BinOf(rgb.b, min_value, max_value), BinOf(l, min_log_luminance, max_log_luminance));
          for (uint c = 0u; c < 4u; ++c) {
            if (run[c] != 0u && bin[c] != last[c]) {
              atomicAdd(histogram[last[c] * 4u + c], run[c]);
              run[c] = 0u;
            }
            last[c] = bin[c];
            run[c] += 1u;
          }
        }
      }
    }
    for (uint c = 0u; c < 4u; ++c) {
      if (run[c] != 0u) atomicAdd(histogram[last[c] * 4u + c], run[c]);
    }
    memoryBarrierShared();
    barrier();
    uint count = histogram[local];
    if (count != 0u) atomicAdd(bins[local], count);
  } else if (local == 0u) {
    // The first bin with the largest count wins.
    uvec4 largest = uvec4(0u);
    uvec4 where = uvec4(0u);
    for (uint bin = 0u; bin < 256u; ++bin) {
      for (int channel = 0; channel < 4; ++channel) {
        uint count = bins[bin * 4u + uint(channel)];
        if (count > largest[channel]) {
          largest[channel] = count;
          where[channel] = bin;
        }
      }
    }
    stats[0] = largest;
    stats[1] = where;
  }
}
)";

constexpr int32_t kBinsBytes = ComputeHistogramGL::kBinCount * sizeof(HistogramCounts);
constexpr int32_t kStatisticsBytes = sizeof(HistogramStatistics);
// The sizes must match the shader's blocks: 1024 uints of 4 bytes for the bins, and two uvec4
// records of 16 bytes for the peaks.
static_assert(kBinsBytes == 4096 && kStatisticsBytes == 32);

// Zeros for the bins each Compute starts from.
const uint8_t kZeroBins[kBinsBytes] = {};

}  // namespace

ComputeHistogramGL::ComputeHistogramGL(qel::GraphicsDisplay* display, qel::View* owner)
    : display_(display), owner_(owner), bins_(kBinCount) {
  program_ = BuildComputeProgramGL(display, "ComputeHistogramGL", kHistogramSource,
                                   "ComputeHistogramGL::ComputeHistogramGL");
  // Without a program the rings stay null, so Compute has to test the program before it
  // dereferences them.
  if (!program_.program) return;
  bins_ring_ = std::make_unique<qel::StorageBufferRing>(kBinsBytes);
  statistics_ring_ = std::make_unique<qel::StorageBufferRing>(kStatisticsBytes);
}

ComputeHistogramGL::~ComputeHistogramGL() = default;

int64_t ComputeHistogramGL::GetBufferBytes() const {
  int64_t bytes = 0;
  for (const auto* ring : {bins_ring_.get(), statistics_ring_.get()}) {
    if (ring) bytes += int64_t{ring->GetRegionSize()} * qel::StorageBufferRing::kRegionCount;
  }
  return bytes;
}

bool ComputeHistogramGL::Compute(const qel::ObjectRef<qel::IOpenGLBaseTexture>& input, int32_t width, int32_t height,
                                 float a, float b) {
  if (!program_.program || !bins_ring_->HasRegions() || !statistics_ring_->HasRegions()) {
    qel::LogPrintf(1, "[ComputeHistogramGL::Compute] There is no OpenGL program to count with.");
    return false;
  }
  // The difference is tested too, since two finite ends can lie too far apart for a float: 3e38
  // and -3e38 differ by 6e38, which overflows to infinity and would spoil the division in the
  // shader.
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(a - b)) {
    qel::LogPrintf(1, "[ComputeHistogramGL::Compute] The range from %g to %g cannot be divided into bins.", a, b);
    return false;
  }
  if (!CheckComputeInputGL(input, width, height, "ComputeHistogramGL::Compute") ||
      !CanPollReadBacksGL("ComputeHistogramGL::Compute")) {
    return false;
  }
  // An empty range would divide by zero in the shader: it becomes one unit wide.
  constants_.min_value = std::min(a, b);
  // With a = b = 2 the range is [2, 3]. The shader scales a value's place in the range by 255 and
  // truncates, so 2.5 lands in bin 127.
  constants_.max_value = a == b ? a + 1.0f : std::max(a, b);
  // In large floats the added 1 is lost: 16777216 + 1 rounds back to 16777216, so the next float,
  // 16777218, becomes the upper end and the width stays above zero.
  if (constants_.max_value == constants_.min_value) constants_.max_value = std::nextafter(a, INFINITY);

  // The bins start from zero in their read-back range; the ring logs a refusal.
  if (!bins_ring_->BindRange(0, kBinsBytes, kZeroBins, true)) return false;
  // Counted after the bind has succeeded, so this call's range has the index bins_ranges_ - 1,
  // which its poll is given below.
  ++bins_ranges_;
  if (!statistics_ring_->BindRange(1, kStatisticsBytes, nullptr, false)) return false;
  ++statistics_ranges_;

  // Rounded up so that a partly covered tile still gets a group: a width of 1920 gives 15 groups,
  // 1921 gives 16. The shader skips texels beyond dimensions.
  const auto groups_x = static_cast<uint32_t>((width + kTileSize - 1) / kTileSize);
  const auto groups_y = static_cast<uint32_t>((height + kTileSize - 1) / kTileSize);
  static_assert(kTileSize == 32 * 4, "32 x 32 invocations of 4 x 4 texels");
  constants_.dimensions[0] = static_cast<uint32_t>(width);
  constants_.dimensions[1] = static_cast<uint32_t>(height);
  qel::UniformBufferRing* uniforms = GetComputeUniformRingGL(display_);
  program_.program->Begin();
  BindInputImageGL(input);
  constants_.group_count[0] = groups_x;
  constants_.group_count[1] = groups_y;
  constants_.mode = 0;
  constants_.elements = groups_x * groups_y;
  uniforms->BindData(0, sizeof(Constants), &constants_);
  qel::GetOpenGLDispatch().DispatchCompute(groups_x, groups_y, 1);
  // The second dispatch reads the bins the first one added to; without the barrier it could search
  // incomplete counts.
  glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
  UnbindInputImageGL();

  constants_.group_count[0] = constants_.group_count[1] = 1;
  // The shader compares mode with 0 alone, so 2 selects the search. One group is enough, as a
  // single invocation of it walks the 256 bins.
  constants_.mode = 2;
  constants_.elements = 1;
  uniforms->BindData(0, sizeof(Constants), &constants_);
  qel::GetOpenGLDispatch().DispatchCompute(1, 1, 1);
  glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
  program_.program->End();

  // Without a fence no poll is added and the members keep their earlier values. The slots track
  // this object through sigc::trackable, so destroying it disconnects them.
  if (qel::RingFence fence = bins_ring_->InsertFence()) {
    AddReadBackPollGL(sigc::bind(sigc::mem_fun(*this, &ComputeHistogramGL::OnHistogramReadBack), fence, bins_ranges_ - 1));
  }
  if (qel::RingFence fence = statistics_ring_->InsertFence()) {
    AddReadBackPollGL(
        sigc::bind(sigc::mem_fun(*this, &ComputeHistogramGL::OnStatisticsReadBack), fence, statistics_ranges_ - 1));
  }
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 1, 0);
  return true;
}

// Answers 1 to be polled again while ReadBack reports that it is not done, and 0 once this
// read-back is finished, whether its values were new, unchanged or dropped.
int ComputeHistogramGL::OnHistogramReadBack(void*, qel::RingFence fence, uint64_t range) {
  std::vector<HistogramCounts> bins(kBinCount);
  // With three regions, range 0 counts as overwritten once bins_ranges_ reaches 4, as 4 - 0
  // exceeds 3.
  const bool overwritten = IsReadBackOverwritten(range, bins_ranges_);
  // An overwritten range still goes through ReadBack, without a destination, because a read-back
  // left waiting would hold up the later ones of its ring.
  if (bins_ring_->ReadBack(fence, kBinsBytes, overwritten ? nullptr : bins.data()) != 0) return 1;
  if (overwritten || bins == bins_) return 0;
  bins_.swap(bins);
  if (owner_) owner_->RequestRedraw();
  return 0;
}

// Works like OnHistogramReadBack on the other ring. The two polls finish independently, so for a
// while the statistics may belong to another measurement than the bins.
int ComputeHistogramGL::OnStatisticsReadBack(void*, qel::RingFence fence, uint64_t range) {
  HistogramStatistics statistics;
  const bool overwritten = IsReadBackOverwritten(range, statistics_ranges_);
  if (statistics_ring_->ReadBack(fence, kStatisticsBytes, overwritten ? nullptr : statistics.data()) != 0) return 1;
  if (overwritten || statistics == statistics_) return 0;
  statistics_ = statistics;
  if (owner_) owner_->RequestRedraw();
  return 0;
}

}  // namespace dravolith
