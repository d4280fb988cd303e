#pragma once
// Measures on the GPU the mean natural logarithm of luminance and the mean luminance of an RGBA16F
// texture, for automatic exposure and the exposure readouts. The result stays on the GPU for the passes of
// the same frame (an R32F buffer texture: mean logarithm, then mean luminance); a copy reaches the CPU
// through a fenced read-back that the window thread polls, one or more frames later.
#include <cstdint>
#include <functional>
#include <memory>

#include <sigc++/trackable.h>

#include "Canvas/MeasurementBlocks.h"
#include "Canvas/OpenGL/ComputePassGL.h"
#include "QelCore/Object.h"
#include "QelGraphics/Engine/OpenGL/BufferRings.h"

namespace qel {
class GraphicsDisplay;
class IOpenGLBaseTexture;
class View;
}  // namespace qel

namespace dravolith {

class ComputeExposureGL : public sigc::trackable {
 public:
  static constexpr int32_t kGroupWidth = 16;
  static constexpr int32_t kGroupHeight = 16;
  // The first pass's invocations each add up a block of this many texels a side.
  static constexpr int32_t kBlockSide = 4;
  // Partial sums one reduction group adds up.
  static constexpr int32_t kReductionWidth = kGroupWidth * kGroupHeight;

  // The constant block of the shader (std140, binding 0).
  using Constants = ExposureConstants;

  // Builds the program on an OpenGL display; on any other it builds nothing and Compute refuses. owner,
  // when given, is redrawn when a read-back brings new values; it must outlive the pass.
  ComputeExposureGL(qel::GraphicsDisplay* display, qel::View* owner);
  ~ComputeExposureGL();
  ComputeExposureGL(const ComputeExposureGL&) = delete;
  ComputeExposureGL& operator=(const ComputeExposureGL&) = delete;

  // Measures width x height texels of the input from its bottom-left corner. False, with one log line and
  // nothing dispatched, without a program or a window thread, or for an input CheckComputeInputGL refuses.
  bool Compute(const qel::ObjectRef<qel::IOpenGLBaseTexture>& input, int32_t width, int32_t height);
  // Measures a width x height picture that is drawn into band a band at a time, so that no texture of the
  // picture's size is needed: draw_band(first, rows) draws the picture's rows [first, first + rows),
  // counted from its bottom, at the band's bottom and tells whether it drew. The band is an input Compute
  // takes of the full width; below the picture's height it holds whole groups of rows
  // (kGroupHeight x kBlockSide). The values are those Compute gives for the whole picture, bit for bit:
  // each group adds the texels it would there and writes its sum in the same place, and the reductions
  // then run once. False, with one log line and nothing read back, for a band refused or not drawn.
  bool ComputeInBands(const qel::ObjectRef<qel::IOpenGLBaseTexture>& band, int32_t width, int32_t height,
                      const std::function<bool(int32_t first, int32_t rows)>& draw_band);

  // The R32F buffer texture over the result of the last Compute; 0 before the first.
  uint32_t GetResultTexture() const { return result_texture_; }
  // e raised to the read-back mean logarithm: the geometric mean of L + 0.0001. 1 before the first
  // read-back.
  float GetLogAverageLuminance() const;
  float GetMeanLogLuminance() const { return read_back_[0]; }
  float GetMeanLuminance() const { return read_back_[1]; }

  bool HasProgram() const { return program_.program.IsValid(); }
  // Reduction passes of the last Compute, between the first pass and the final one.
  int32_t GetReductionPassCount() const { return reduction_passes_; }
  // Bands the first pass of the last Compute read (1 for a whole input).
  int32_t GetBandCount() const { return bands_; }
  // Bytes of the partial-sum buffers and the read-back ring on the GPU.
  int64_t GetBufferBytes() const;

 private:
  // Both measurements: band holds band_rows rows of the picture at a time (all of them when band_rows is
  // the picture's height), drawn by draw_band before each band's first pass.
  bool Measure(const qel::ObjectRef<qel::IOpenGLBaseTexture>& band, int32_t width, int32_t height, int32_t band_rows,
               const std::function<bool(int32_t first, int32_t rows)>& draw_band);
  bool EnsureBuffers(int64_t partial_sums);
  void Dispatch(uint32_t mode, uint32_t groups_x, uint32_t groups_y, uint32_t elements, float scale);
  struct ReadBack {
    qel::RingFence fence = nullptr;
    uint64_t range = 0;
  };
  int TakeReadBack(const ReadBack& read_back);

  Constants constants_;
  qel::GraphicsDisplay* display_;
  qel::View* owner_;
  ComputeProgramGL program_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t reduction_passes_ = 0;
  int32_t bands_ = 0;
  // Two storage buffers of partial sums used in turn, grown to the largest input so far.
  uint32_t buffers_[2] = {0, 0};
  int64_t buffer_capacity_ = 0;  // partial sums each buffer holds
  uint32_t result_texture_ = 0;
  std::unique_ptr<qel::StorageBufferRing> read_back_ring_;
  uint64_t ranges_bound_ = 0;
  float read_back_[2] = {0.0f, 0.0f};
  ReadBackQueueGL<ReadBack> read_backs_{sigc::mem_fun(*this, &ComputeExposureGL::TakeReadBack)};
};

}  // namespace dravolith
