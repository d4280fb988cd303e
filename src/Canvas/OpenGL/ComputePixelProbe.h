#pragma once
// Reads back from an RGBA16F texture on the GPU the colour of one texel and the whole row through it, for
// the luminance profile of a marked texel. Two result slots (the image before and after tone mapping). The
// read-back is asynchronous: the window thread polls its fences, and a read-back that brings new values
// asks the canvas to draw again. Rows are counted from the top, the texture's from the bottom.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <sigc++/trackable.h>

#include "Canvas/OpenGL/ComputePassGL.h"
#include "QelCore/Object.h"
#include "QelGraphics/Engine/OpenGL/BufferRings.h"

namespace qel {
class GraphicsDisplay;
class IOpenGLBaseTexture;
class View;
}  // namespace qel

namespace dravolith {

// One texel as four floats: red, green, blue, alpha.
using ProbeTexel = std::array<float, 4>;

class ComputePixelProbe : public sigc::trackable {
 public:
  static constexpr int kSlotCount = 2;
  // The row the slots show before their first read-back: this many texels of (0, 0, 0, 1).
  static constexpr int32_t kInitialLineLength = 4096;

  // The constant block of the shader (std140, binding 0).
  struct Constants {
    uint32_t dimensions[2] = {0, 0};
    uint32_t group_count[2] = {1, 1};
    uint32_t pixel_coord[2] = {0, 0};
    uint32_t mode = 0;
  };
  static_assert(sizeof(Constants) == 28);

  // Builds the program on an OpenGL display; on any other only sets the members. canvas, when given, is
  // redrawn when a read-back brings new values; it must outlive the probe.
  ComputePixelProbe(qel::GraphicsDisplay* display, qel::View* canvas);
  ~ComputePixelProbe();
  ComputePixelProbe(const ComputePixelProbe&) = delete;
  ComputePixelProbe& operator=(const ComputePixelProbe&) = delete;

  // Reads texel (x, y), y counted from the top, and its row of the input's width x height texels, into a
  // slot. False, with one log line and nothing dispatched, without a program or a window thread, for an
  // input CheckComputeInputGL refuses, a texel outside it or a slot other than 0 and 1.
  bool Compute(const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture, int32_t width, int32_t height, int32_t x,
               int32_t y, int slot);

  // The colour of the slot's last read-back; (0, 0, 0, 1) before the first (and for another slot).
  ProbeTexel GetPixelColor(int slot) const;
  // The row of the slot's last read-back, exactly as wide as its input; before the first, 4096 texels of
  // (0, 0, 0, 1). Empty for another slot.
  std::vector<ProbeTexel> GetTexelLine(int slot) const;

  bool HasProgram() const { return program_.program.IsValid(); }
  // Texels a row read-back holds; 0 until the first dispatch with a positive size.
  int32_t GetLineCapacity() const { return line_capacity_; }
  // Bytes of the read-back rings on the GPU.
  int64_t GetBufferBytes() const;

 private:
  bool EnsureLineRing(int32_t width);
  int ReadBackTexelLine(void* unused, qel::RingFence fence, uint64_t generation, uint64_t range, int32_t width,
                        int slot);
  int ReadBackPixelColor(void* unused, qel::RingFence fence, uint64_t range, int slot);

  Constants constants_;
  qel::GraphicsDisplay* display_;
  qel::View* canvas_;
  ComputeProgramGL program_;
  int32_t line_capacity_ = 0;
  // The row ring is made again, larger, for a wider input; read-backs of an earlier one are dropped.
  std::unique_ptr<qel::StorageBufferRing> line_ring_;
  uint64_t line_ring_generation_ = 0;
  uint64_t line_ranges_ = 0;
  std::unique_ptr<qel::StorageBufferRing> color_ring_;
  uint64_t color_ranges_ = 0;
  std::vector<ProbeTexel> lines_[kSlotCount];
  ProbeTexel colors_[kSlotCount];
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace dravolith
