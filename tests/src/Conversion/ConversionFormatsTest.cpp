/*
 * Checks the conversion format table, its two lookups and the filter names against the texture
 * library and against labels written out by hand. The first test pins the order of the rows,
 * because one integer index reaches a row, its labels and its name. The second spot-checks label
 * text by index, and the last runs names and indices through the lookups in both directions,
 * misses included. The tests change nothing shared, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "Conversion/ConversionFormats.h"
#include "TextureKit/TextureProcessing.h"

namespace dravolith {
namespace {

// Labels are padded with blanks, which are cut before comparing with plain text. For a text of
// blanks alone find_last_not_of gives npos, npos + 1 wraps to 0, and the result is empty.
std::string Trimmed(const std::string& text) { return text.substr(0, text.find_last_not_of(' ') + 1); }

TEST(ConversionFormats, RowsFollowTheOutputFormatOrderAndEveryLabelIs66Wide) {
  // The library's output list holds the same 75 formats in the window's order.
  const auto outputs = texkit::OutputFormats();
  // Fatal on a mismatch, because the loop below indexes both lists with one counter.
  ASSERT_EQ(outputs.size(), ConversionFormats.size());
  for (size_t i = 0; i < outputs.size(); ++i) {
    SCOPED_TRACE(ConversionFormats[i].dxgi_name);
    EXPECT_EQ(ConversionFormats[i].dxgi_name, texkit::FormatName(outputs[i]));
    EXPECT_EQ(ConversionFormats[i].description.size(), 66u);
    EXPECT_EQ(ConversionFormats[i].short_description.size(), 66u);
    // Columns line up: the separators stand at the same places in every label.
    EXPECT_EQ(ConversionFormats[i].description.substr(17, 2), "| ");
    // In row 0, R32G32B32A32 takes 12 places and 5 blanks follow, which puts the first bar at 17;
    // 128bpp then fills 19 to 24 and the second bar stands at 26.
    EXPECT_EQ(ConversionFormats[i].description.substr(25, 3), " | ");
  }
  EXPECT_EQ(ConversionFormats.front().dxgi_name, "R32G32B32A32_FLOAT");
  EXPECT_EQ(ConversionFormats.back().dxgi_name, "B4G4R4A4_UNORM");
}

TEST(ConversionFormats, LabelsOfTheTellingRows) {
  struct Case {
    int index;
    const char* description;
    const char* short_description;  // null: the same
  };
  // The indices are positions in the table, so a format inserted in the middle shifts each later
  // case.
  const Case cases[] = {
      {0, "R32G32B32A32     | 128bpp | floating point", "32.32.32.32 RGBA | 128bpp | floating point"},
      {4, "R32G32B32        | 96bpp  | unsigned integer", "32.32.32    RGB  | 96bpp  | unsigned"},
      {5, "R32G32B32        | 96bpp  | signed integer", "32.32.32    RGB  | 96bpp  | signed"},
      {7, "R16G16B16A16     | 64bpp  | unsigned, normalized", "16.16.16.16 RGBA | 64bpp  | unsigned, normalized"},
      {18, "R8G8B8A8         | 32bpp  | unsigned float [0..1] srgb",
       "8.8.8.8     RGBA | 32bpp  | unsigned float [0..1] srgb"},
      {43, "A8               | 8bpp   | unsigned float [0..1]", "8           A    | 8bpp   | unsigned float [0..1]"},
      {44, "9.9.9.5     RGBE | 32bpp  | float", nullptr},
      {45, "8.8.8.8     RGB  | 32bpp  | float | UYVY                 (*)", nullptr},
      {46, "8.8.8.8     RGB  | 32bpp  | float | YUY2                 (*)", nullptr},
      {47, "5.6.5.1     RGBA | BC1    | unsigned float [0..1]      | DXT1", nullptr},
      {54, "8           R    | BC4    | signed float   [-1..1]", nullptr},
      {60, "B8G8R8X8         | 32bpp  | unsigned float [0..1]        (**)",
       "8.8.8.8     BGR  | 32bpp  | unsigned float [0..1]        (**)"},
      {61, "R10G10B10XRBIASA2| 32bpp  | 2.8 fixed point [0..1]", "10.10.10.2  RGBA | 32bpp  | 2.8 fixed point"},
      {63, "B8G8R8X8         | 32bpp  | unsigned float [0..1] srgb   (**)",
       "8.8.8.8     RGB  | 32bpp  | unsigned float [0..1] srgb   (**)"},
      {64, "16.16.16    RGB  | BC6 UF | unsigned float", "16.16.16    RGB  | BC6    | unsigned float"},
      {65, "16.16.16    RGB  | BC6 SF | signed float", "16.16.16    RGB  | BC6    | signed float"},
      {66, "8.8.8.8     RGBA | BC7 UN | unsigned float [0..1]", "8.8.8.8     RGBA | BC7    | unsigned float [0..1]"},
      {67, "8.8.8.8     RGBA | BC7 UN | signed float  srgb", "8.8.8.8     RGBA | BC7    | signed float  srgb"},
      {68, "8.8.8.8     RGBA | AYUV   | YUV 4:4:4                    (*)", nullptr},
      {70, "16.16.16.16 RGBA | Y416   | YUV 4:4:4                    (*)", nullptr},
      {72, "10.10.10.10 RGBA | Y210   | YUV 4:2:2                    (*)", nullptr},
      {74, "4.4.4.4     BGRA | 16bpp  | unsigned float [0..1]", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(Trimmed(ConversionFormats[c.index].description), c.description);
    EXPECT_EQ(Trimmed(ConversionFormats[c.index].short_description),
              c.short_description ? c.short_description : c.description);
  }
}

TEST(ConversionFormats, LookupsAreExactAndAMissGivesOnePastTheEnd) {
  EXPECT_EQ(FindConversionFormatIndex("R32G32B32A32_FLOAT"), 0);
  EXPECT_EQ(FindConversionFormatIndex("BC7_UNORM"), 66);
  EXPECT_EQ(FindConversionFormatIndex("B4G4R4A4_UNORM"), 74);
  // One near miss for each way a loose match could slip through: other case, an unlisted name,
  // empty text, a trailing blank, a name cut short and a name with a letter too many.
  for (const char* miss : {"bc1_unorm", "BC7_TYPELESS", "", "BC7_UNORM ", "BC7_UNOR", "BC7_UNORM_SRGBX"})
    EXPECT_EQ(FindConversionFormatIndex(miss), kConversionFormatCount) << miss;
  // The round trip also proves the names distinct: of two rows sharing a name, one would come back
  // with the other's index.
  for (int i = 0; i < kConversionFormatCount; ++i) EXPECT_EQ(FindConversionFormatIndex(GetConversionFormatName(i)), i);
  EXPECT_EQ(GetConversionFormatName(-1), "");
  EXPECT_EQ(GetConversionFormatName(75), "");

  ASSERT_EQ(ConversionFilterNames.size(), 18u);
  EXPECT_STREQ(GetConversionFilterName(0), "POINT");
  EXPECT_STREQ(GetConversionFilterName(3), "FANT");
  EXPECT_STREQ(GetConversionFilterName(11), "TRIANGLE_DITHER");
  EXPECT_STREQ(GetConversionFilterName(17), "TRIANGLE_DITHER_DIFFUSION");
  // Index 18 is one past the last filter. The answer must be an empty string and not null, which
  // EXPECT_STREQ tells apart.
  EXPECT_STREQ(GetConversionFilterName(18), "");
  // Every filter name is one the library knows.
  for (const char* name : ConversionFilterNames) {
    uint32_t flags = 0;
    EXPECT_TRUE(texkit::FilterFromName(name, &flags)) << name;
  }
}

}  // namespace
}  // namespace dravolith
