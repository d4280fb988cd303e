// The reader's 45 frame layouts: for each, the layout it converts to, the bitmap's format and the source
// format it records, against the published table.
#include <gtest/gtest.h>

#include "QelGraphics/ImageIO/WicReader.h"

namespace qel {
namespace {

using W = platform::WicPixelFormat;

// Formats are written as plain numbers, so the table stays independent of named constants such as
// R16_FLOAT. A source_format of 0 is compared like the other values; it does not skip the check.
struct PublishedRow {
  W source;
  W target;
  PixelFormatId format;
  PixelFormatId source_format;
};

// The explicit size makes a 46th row a compile error. A row taken out without lowering the 45
// would leave a value-initialised row at the end, and the test would still look it up.
constexpr PublishedRow kPublished[45] = {
    {W::k32bppBGR, W::k32bppRGBA, 28, 127},
    {W::k16bppGray, W::k16bppGray, 56, 119},
    {W::k32bppBGRA, W::k32bppRGBA, 28, 87},
    {W::k8bppGray, W::k8bppGray, 61, 118},
    {W::kBlackWhite, W::k32bppRGBA, 28, 61},
    {W::k1bppIndexed, W::k32bppRGBA, 28, 120},
    {W::k2bppIndexed, W::k32bppRGBA, 28, 121},
    {W::k4bppIndexed, W::k32bppRGBA, 28, 122},
    {W::k8bppIndexed, W::k32bppRGBA, 28, 123},
    {W::k2bppGray, W::k8bppGray, 61, 116},
    {W::k4bppGray, W::k8bppGray, 61, 117},
    {W::k16bppGrayFixedPoint, W::k16bppGrayHalf, 56, 0},
    {W::k32bppGrayFixedPoint, W::k32bppGrayFloat, 41, 0},
    {W::k16bppBGR555, W::k16bppBGR565, 124, 0},
    {W::k16bppBGR565, W::k16bppBGR565, 125, 0},
    {W::k32bppBGR101010, W::k32bppRGBA1010102, 25, 0},
    {W::k24bppBGR, W::k32bppRGBA, 28, 127},
    {W::k24bppRGB, W::k32bppRGBA, 28, 126},
    {W::k32bppPBGRA, W::k32bppRGBA, 28, 87},
    {W::k32bppPRGBA, W::k32bppRGBA, 28, 28},
    {W::k48bppRGB, W::k64bppRGBA, 11, 0},
    {W::k48bppBGR, W::k64bppRGBA, 11, 0},
    {W::k64bppBGRA, W::k64bppRGBA, 11, 0},
    {W::k64bppPRGBA, W::k64bppRGBA, 11, 0},
    {W::k64bppPBGRA, W::k64bppRGBA, 11, 0},
    {W::k64bppRGBA, W::k64bppRGBA, 11, 0},
    {W::k48bppRGBFixedPoint, W::k64bppRGBAHalf, 10, 132},
    {W::k48bppBGRFixedPoint, W::k64bppRGBAHalf, 10, 0},
    {W::k64bppRGBAFixedPoint, W::k64bppRGBAHalf, 10, 10},
    {W::k64bppBGRAFixedPoint, W::k64bppRGBAHalf, 10, 0},
    {W::k64bppRGBFixedPoint, W::k64bppRGBAHalf, 10, 0},
    {W::k64bppRGBHalf, W::k64bppRGBAHalf, 10, 0},
    {W::k48bppRGBHalf, W::k64bppRGBAHalf, 10, 0},
    {W::k128bppPRGBAFloat, W::k128bppRGBAFloat, 2, 0},
    {W::k128bppRGBFloat, W::k128bppRGBAFloat, 2, 0},
    {W::k128bppRGBAFixedPoint, W::k128bppRGBAFloat, 2, 0},
    {W::k128bppRGBFixedPoint, W::k128bppRGBAFloat, 2, 0},
    {W::k32bppRGBE, W::k128bppRGBAFloat, 2, 0},
    {W::k32bppCMYK, W::k32bppRGBA, 28, 0},
    {W::k64bppCMYK, W::k64bppRGBA, 11, 0},
    {W::k40bppCMYKAlpha, W::k64bppRGBA, 11, 0},
    {W::k80bppCMYKAlpha, W::k64bppRGBA, 11, 0},
    {W::k32bppRGB, W::k32bppRGBA, 28, 0},
    {W::k64bppRGB, W::k64bppRGBA, 11, 0},
    {W::k64bppPRGBAHalf, W::k64bppRGBAHalf, 10, 0},
};

// Each published row is copied into local expectations, adjusted if its source is listed in kept,
// and then compared with what the lookup returns.
TEST(WicReaderTable, EveryRowGivesThePublishedConversion) {
  // Where the reader keeps its own answer on purpose: half floats are stored as half floats (the table's
  // 16-bit unsigned format would misread them), and 5-5-5 texels stay in their own layout (widened to
  // 5-6-5 they would not match the format).
  const struct {
    W source;
    W target;
    PixelFormatId format;
  } kept[] = {{W::k16bppGrayFixedPoint, W::k16bppGrayHalf, R16_FLOAT}, {W::k16bppBGR555, W::k16bppBGR555, BGR_5_5_5}};
  for (size_t i = 0; i < std::size(kPublished); ++i) {
    const PublishedRow& row = kPublished[i];
    WicReaderConversion got;
    // A failed lookup ends the whole test here, because got would hold no conversion worth
    // comparing. The three checks below are EXPECTs, so one row can report several differences.
    ASSERT_TRUE(FindWicReaderConversion(row.source, &got)) << "row " << i;
    W target = row.target;
    PixelFormatId format = row.format;
    // The match is on source alone. For k16bppGrayFixedPoint the target stays k16bppGrayHalf and
    // only the format changes, from 56 to R16_FLOAT; for k16bppBGR555 the target changes too, from
    // k16bppBGR565 to k16bppBGR555.
    for (const auto& k : kept)
      if (k.source == row.source) target = k.target, format = k.format;
    EXPECT_EQ(got.target, target) << "row " << i << " " << platform::WicPixelFormatName(row.source);
    EXPECT_EQ(got.format, format) << "row " << i << " " << platform::WicPixelFormatName(row.source);
    // The kept list does not touch this field, so the published source format holds for those two
    // rows as well; it is 0 in both.
    EXPECT_EQ(got.source_format, row.source_format) << "row " << i << " " << platform::WicPixelFormatName(row.source);
  }
  // Neither layout below has a row in the table, and the lookup has to report that with false
  // instead of handing back a default conversion.
  WicReaderConversion none;
  EXPECT_FALSE(FindWicReaderConversion(W::kUndefined, &none));
  EXPECT_FALSE(FindWicReaderConversion(W::k8bppAlpha, &none));
}

}  // namespace
}  // namespace qel
