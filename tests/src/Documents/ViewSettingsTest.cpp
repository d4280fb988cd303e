// A fresh colour-grading set holds the pipeline's defaults in the exact std140 bytes the passes upload.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Documents/ViewSettings.h"

namespace dravolith {
namespace {

// A block written by hand: zeros, then values at their std140 offsets.
class Std140Image {
 public:
  explicit Std140Image(size_t size) : bytes_(size, 0) {}
  Std140Image& F(size_t offset, float value) { return Put(offset, &value); }
  Std140Image& I(size_t offset, int32_t value) { return Put(offset, &value); }
  const uint8_t* Data() const { return bytes_.data(); }
  size_t Size() const { return bytes_.size(); }

 private:
  Std140Image& Put(size_t offset, const void* value) {
    bytes_.at(offset + 3);  // throws past the block's end
    std::memcpy(bytes_.data() + offset, value, 4);
    return *this;
  }
  std::vector<uint8_t> bytes_;
};

void ExpectBytes(const void* block, const Std140Image& image, const char* name) {
  const auto* bytes = static_cast<const uint8_t*>(block);
  for (size_t i = 0; i < image.Size(); ++i) {
    EXPECT_EQ(bytes[i], image.Data()[i]) << name << " byte " << i;
  }
}

TEST(ViewSettings, DefaultsAreTheStd140BlocksByteForByte) {
  const ViewSettings settings;

  Std140Image linear(68);
  linear.F(0, 1.0f).F(4, 2.2f).I(8, 0).I(64, 0);
  ExpectBytes(&settings.linear_, linear, "linear");

  Std140Image reinhard(16);
  reinhard.F(0, 1.0f).F(4, 1000.0f).F(8, 2.2f).I(12, 0);
  ExpectBytes(&settings.reinhard_, reinhard, "reinhard");

  Std140Image transform(264);
  transform.I(0, 1).F(12, 1.0f).I(32, 1).I(40, -1).I(44, -1);
  for (size_t offset : {56, 60, 64}) transform.F(offset, 1.0f);  // xlr contrast and scale
  for (size_t row : {80, 96, 128, 144}) {                        // saturation, contrast, gamma, gain
    for (size_t c = 0; c < 3; ++c) transform.F(row + 4 * c, 1.0f);
  }
  for (size_t offset : {176, 180, 184}) transform.F(offset, 1.0f);  // ipt contrast and scale
  transform.F(200, 0.18f);
  transform.F(208, 1.0f).F(228, 1.0f).F(248, 1.0f);  // to_AP0 identity rows
  ExpectBytes(&settings.transform_, transform, "transform");

  EXPECT_FALSE(settings.saturation_linked_);
  EXPECT_FALSE(settings.contrast_linked_);
  EXPECT_EQ(settings.tonemap_operator_, kToneMapSDR);
}

}  // namespace
}  // namespace dravolith
