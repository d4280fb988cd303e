#pragma once
// Checks on the bitmaps image readers return.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QelGraphics/Bitmap/ImageInterface.h"

namespace qel::test {

// The first row_bytes of each of a surface's rows (all its rows unless told), one after another.
inline std::vector<uint8_t> SurfaceRows(const ImageSurface& s, int64_t row_bytes, int64_t rows = -1) {
  std::vector<uint8_t> out;
  if (rows < 0) rows = s.GetHeight();
  if (!s.GetData()) return out;
  for (int64_t r = 0; r < rows; ++r)
    out.insert(out.end(), s.GetData() + r * s.GetPitch(), s.GetData() + r * s.GetPitch() + row_bytes);
  return out;
}

// A placeholder of the kind with the text.
inline void ExpectPlaceholder(const std::unique_ptr<ImageInterface>& bitmap, int32_t kind, const std::string& text) {
  ASSERT_NE(bitmap, nullptr);
  ASSERT_EQ(bitmap->GetKind(), kind);
  EXPECT_EQ(static_cast<const UndefinedBitmapData&>(*bitmap).GetText(), text);
}

}  // namespace qel::test
