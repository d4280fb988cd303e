#pragma once
// A device for the canvas's target tests: it makes textures through the real device but refuses those
// larger than its limit, and records what it was asked for.
#include <cstdint>
#include <utility>
#include <vector>

#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/IOpenGLTexture.h"

namespace dravolith::test {

// A device that makes textures through the real one but refuses those of more texels than its limit.
class LimitedTargetDevice : public qel::GpuDevice {
 public:
  LimitedTargetDevice(qel::GpuDevice* real, int64_t texel_limit, int refuse_after = 0)
      : real_(real), limit_(texel_limit), refuse_after_(refuse_after) {}
  qel::ObjectRef<qel::IOpenGLTexture2D> CreateTexture2D(int32_t width, int32_t height, int32_t levels,
                                                   qel::PixelFormatId format, int32_t flags, const char* file,
                                                   int line) override {
    ++asked;
    requests.push_back({format, flags});
    if (static_cast<int64_t>(width) * height > limit_ && asked > refuse_after_) return nullptr;
    return real_->CreateTexture2D(width, height, levels, format, flags, file, line);
  }
  qel::ObjectRef<qel::IOpenGLFrameBufferObject> CreateFrameBufferObject() override {
    return real_->CreateFrameBufferObject();
  }
  void Clear(const qel::Color&, float, int, bool, bool, bool) override {}
  int asked = 0;
  std::vector<std::pair<qel::PixelFormatId, int32_t>> requests;

 private:
  qel::GpuDevice* real_;
  int64_t limit_;
  int refuse_after_;
};

}  // namespace dravolith::test
