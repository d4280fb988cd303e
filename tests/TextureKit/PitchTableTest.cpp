// The scratch image's rows against the viewer's pixel-format table, whose bitmaps the conversion
// copies row by row: the same block rows, and the same pitch wherever the viewer does not pad.
#include <gtest/gtest.h>

#include "QelGraphics/Bitmap/ImageSurface.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "TextureKit/TextureProcessing.h"

namespace texkit {
namespace {

TEST(PitchTable, RowsAndPitchesMatchTheViewersTableForIds1To115) {
  int compared = 0;
  for (int32_t id = 1; id <= 115; ++id) {
    const DxgiFormat format = static_cast<DxgiFormat>(id);
    ASSERT_TRUE(IsKnownFormat(format)) << id;
    const qel::PixelFormatInfo& row = qel::GetPixelFormatInfo(id);
    if (!row.valid) continue;  // ids the viewer has no row for
    ++compared;
    // The viewer pads the 12-byte texel rows to 8 bytes; the copy takes the shorter pitch.
    const bool padded = row.block_bytes % row.row_alignment != 0;
    for (int32_t w = 1; w <= 17; ++w) {
      for (int32_t h = 1; h <= 17; ++h) {
        for (int32_t level = 0; level < qel::GetNumMipLevels(w, h, 1); ++level) {
          SCOPED_TRACE(testing::Message() << FormatName(format) << " " << w << "x" << h << " level " << level);
          const uint64_t lw = qel::GetMipLevelDimension(w, level), lh = qel::GetMipLevelDimension(h, level);
          uint64_t pitch = 0, slice = 0;
          const Result r = ComputePitch(format, lw, lh, &pitch, &slice);
          ASSERT_TRUE(r.IsOk()) << r.message;
          const uint64_t rows = ComputeBlockRows(format, lh);
          ASSERT_EQ(rows, uint64_t(qel::GetLevelBlockRows(id, h, level)));
          ASSERT_EQ(slice, pitch * rows);
          if (padded) {
            ASSERT_EQ(pitch, uint64_t(qel::GetLevelRowBytes(id, w, h, level)));
            ASSERT_LE(pitch, uint64_t(qel::GetLevelPitch(id, w, h, level)));
          } else {
            ASSERT_EQ(pitch, uint64_t(qel::GetLevelPitch(id, w, h, level)));
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 60);
}

}  // namespace
}  // namespace texkit
