// The intermediate targets of the canvas: made at the target size in their order and kept while it
// stays; a set the device refuses in part (refused outright, or made without storage as when OpenGL runs
// out of memory) leaves the targets of before in place.
#include "Canvas/CanvasTargets.h"

#include <GL/glew.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "QelGraphics/Device/IOpenGLTexture.h"
#include "src/Canvas/OpenGL/CanvasTargetFakes.h"
#include "src/Canvas/OpenGL/ComputePassFixture.h"
#include "support/LogRecorder.h"

namespace dravolith::test {
namespace {

using qel::ObjectRef;
using TextureRef = ObjectRef<qel::IOpenGLBaseTexture>;

using CanvasTargetsTest = ComputePassTest;

// The seven targets in their order of creation, as the renderer keeps them.
struct TargetsUnderTest {
  TextureRef work[2], view1, image, view0, flatten, mask;
  std::vector<CanvasTargetSlot> Slots() {
    return {{&work[0], qel::RGBA16_FLOAT, kCanvasStorageTargetFlags}, {&work[1], qel::RGBA16_FLOAT, kCanvasStorageTargetFlags},
            {&view1, qel::RGBA16_FLOAT, kCanvasRenderTargetFlags},    {&image, qel::RGBA16_FLOAT, kCanvasRenderTargetFlags},
            {&view0, qel::RGBA16_FLOAT, kCanvasRenderTargetFlags},    {&flatten, qel::RGBA16_FLOAT, kCanvasStorageTargetFlags},
            {&mask, qel::RGBA8_UINT, kCanvasRenderTargetFlags}};
  }
  std::vector<const qel::IOpenGLBaseTexture*> Objects() {
    std::vector<const qel::IOpenGLBaseTexture*> objects;
    for (const CanvasTargetSlot& slot : Slots()) objects.push_back(slot.target->Get());
    return objects;
  }
};

// OpenGL that allocates no storage for textures of one width, as when it runs out of memory.
class StorageRefusingDispatch : public qel::test::ScopedGlDispatch {
 public:
  explicit StorageRefusingDispatch(int32_t width) : width_(width) {}
  void TextureStorage2D(uint32_t texture, int32_t levels, uint32_t internal_format, int32_t width,
                        int32_t height) override {
    if (width == width_) return;
    previous_->TextureStorage2D(texture, levels, internal_format, width, height);
  }

 private:
  int32_t width_;
};

TEST_F(CanvasTargetsTest, MadeInOrderAtTheSizeAndKeptWhileItStays) {
  ASSERT_TRUE(OnWindow([&] {
    qel::GpuDevice* device = display_->GetGpuDevice();
    TargetsUnderTest targets;
    std::vector<CanvasTargetSlot> slots = targets.Slots();
    int32_t made = -1;
    LimitedTargetDevice recording(device, INT64_MAX);
    ASSERT_TRUE(EnsureCanvasTargets(&recording, 96, 40, slots, &made));
    EXPECT_EQ(made, 7);
    // Asked for in the slots' order.
    ASSERT_EQ(recording.requests.size(), slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
      EXPECT_EQ(recording.requests[i].first, slots[i].format) << i;
      EXPECT_EQ(recording.requests[i].second, slots[i].flags) << i;
    }
    for (const CanvasTargetSlot& slot : slots) {
      ASSERT_TRUE(*slot.target);
      EXPECT_EQ((*slot.target)->GetWidth(), 96);
      EXPECT_EQ((*slot.target)->GetHeight(), 40);
      EXPECT_EQ((*slot.target)->GetNumMipLevel(), 1);
      EXPECT_EQ((*slot.target)->GetPixelFormat(), slot.format);
      EXPECT_EQ((*slot.target)->GetFlags(), slot.flags);
      EXPECT_EQ((*slot.target)->GetBindTarget(), static_cast<uint32_t>(GL_TEXTURE_2D));
    }

    const std::vector<const qel::IOpenGLBaseTexture*> first = targets.Objects();
    ASSERT_TRUE(EnsureCanvasTargets(device, 96, 40, slots, &made));
    EXPECT_EQ(made, 0);
    EXPECT_EQ(targets.Objects(), first);

    // One target of another size (a procedural output put in its place) is the only one made again.
    targets.flatten = device->CreateTexture2D(30, 30, 1, qel::RGBA16_FLOAT, 0, "", 0);
    ASSERT_TRUE(EnsureCanvasTargets(device, 96, 40, slots, &made));
    EXPECT_EQ(made, 1);
    EXPECT_EQ(targets.flatten->GetWidth(), 96);
    EXPECT_EQ(targets.image.Get(), first[3]);

    ASSERT_TRUE(EnsureCanvasTargets(device, 128, 40, slots, &made));
    EXPECT_EQ(made, 7);
    for (size_t i = 0; i < first.size(); ++i) EXPECT_NE(targets.Objects()[i], first[i]);
  }));
}

TEST_F(CanvasTargetsTest, ARefusedTargetKeepsTheTargetsOfBefore) {
  ASSERT_TRUE(OnWindow([&] {
    qel::GpuDevice* device = display_->GetGpuDevice();
    TargetsUnderTest targets;
    std::vector<CanvasTargetSlot> slots = targets.Slots();
    ASSERT_TRUE(EnsureCanvasTargets(device, 64, 32, slots));
    const std::vector<const qel::IOpenGLBaseTexture*> kept = targets.Objects();

    struct Case {
      const char* what;
      int refuse_after;  // textures the device still makes before it refuses
    };
    for (const Case& c : {Case{"first", 0}, Case{"fifth", 4}, Case{"last", 6}}) {
      SCOPED_TRACE(c.what);
      qel::test::LogRecorder log;
      LimitedTargetDevice limited(device, 64 * 32, c.refuse_after);
      int32_t made = -1;
      EXPECT_FALSE(EnsureCanvasTargets(&limited, 128, 64, slots, &made));
      EXPECT_EQ(made, 0);
      EXPECT_EQ(limited.asked, c.refuse_after + 1);  // nothing asked after the refusal
      EXPECT_EQ(targets.Objects(), kept);
      ASSERT_EQ(log.lines().size(), 1u);
      EXPECT_EQ(log.lines()[0].text.rfind("[ImageCanvasImpl::PrepareTargets] The device refused a 128 x 64", 0), 0u)
          << log.lines()[0].text;
    }

    // Storage that OpenGL does not allocate counts as refused.
    {
      qel::test::LogRecorder log;
      StorageRefusingDispatch out_of_memory(200);
      EXPECT_FALSE(EnsureCanvasTargets(device, 200, 50, slots));
      EXPECT_EQ(targets.Objects(), kept);
      EXPECT_EQ(log.lines().size(), 1u);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // No device, or no size: refused as well.
    qel::test::LogRecorder log;
    EXPECT_FALSE(EnsureCanvasTargets(nullptr, 128, 64, slots));
    EXPECT_FALSE(EnsureCanvasTargets(device, 0, 64, slots));
    EXPECT_FALSE(EnsureCanvasTargets(device, 64, -1, slots));
    EXPECT_EQ(targets.Objects(), kept);
    EXPECT_EQ(log.lines().size(), 3u);
    // The same size asks the device nothing at all.
    LimitedTargetDevice nothing(device, 0);
    EXPECT_TRUE(EnsureCanvasTargets(&nothing, 64, 32, slots));
    EXPECT_EQ(nothing.asked, 0);
  }));
}

}  // namespace
}  // namespace dravolith::test
