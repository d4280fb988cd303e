#pragma once
// The status bar's texel position: x and y of the texel under the pointer, the volume slice, cube face or
// array layer shown, and the mip level with the size of that level.
#include <array>
#include <cstdint>

#include "Panels/StatusBar/PixelViewParts.h"
#include "QelCore/Color.h"

namespace dravolith {

class PixelXYView : public PixelLabelRow {
 public:
  // The labels, left to right.
  enum Label : int32_t { kXLabel, kYLabel, kSliceLabel, kFaceLabel, kMipLabel, kSizeLabel, kLayerLabel, kLabelCount };
  // What the view shows beside the position.
  enum Mode : int32_t { kMode2D = 0, kModeVolume = 1, kModeCubeFace = 2, kModeProcedural = 3 };
  explicit PixelXYView(const char* file = nullptr, int line = 0);
  ~PixelXYView() override;

  // The probed texel. Hides Area::SetPosition on purpose: layouts place the view through Area.
  void SetPosition(int32_t x, int32_t y);
  void SetSlice(int32_t z);
  // Faces 0 to 5 (+x, -x, +y, -y, +z, -z) are shown and remembered; other values are ignored.
  void SetCubeFace(int32_t face);
  // Negative counts and levels are ignored. With fewer than two levels the mip and size labels hide.
  void SetMipCount(int32_t count);
  void SetMipLevel(int32_t level, int32_t width, int32_t height);
  // 0 and 3 show neither slice nor face, 1 the slice, 2 the face; other values change nothing.
  void SetMode(int32_t mode);
  // An array's layers: with two or more the layer label shows the layer and the last index ("2[7]"); with
  // fewer it hides. A negative count or layer is ignored.
  void SetLayerCount(int32_t count);
  void SetLayer(int32_t layer);
  int32_t GetLayerCount() const { return layer_count_; }
  // The position, slice and face read "---" (the cube view changes).
  void ClearPosition();
  // Only x and y read "---": the pointer left the image, while the slice or face shown stays.
  void ClearPointerPosition();
  void ShowRememberedFace();
  void SetTextColor(const qel::Color& colour);

  int32_t GetMode() const { return mode_; }
  int32_t GetFace() const { return face_; }
  int32_t GetMipCount() const { return mip_count_; }
  int32_t GetMipLevel() const { return mip_level_; }
  qel::StaticTextLine* GetLabel(Label label) const;

 private:
  void ShowMipLabels();
  void ShowLayerLabel();

  std::array<qel::StaticTextLine*, kLabelCount> labels_{};
  int32_t mode_ = kMode2D;
  int32_t face_ = 0;
  int32_t mip_count_ = 0;
  int32_t mip_level_ = 0;
  int32_t level_width_ = 1;
  int32_t level_height_ = 1;
  int32_t layer_count_ = 0;
  int32_t layer_ = 0;
};

}  // namespace dravolith
