// The painter's image list: "Painter.xml" read into records (styles by exact name, borders, the
// border-only rule, records without a style or file skipped, bad XML and bad numbers), textures loaded
// on first use, and the art the build draws: every listed image is there, big enough for its borders,
// with smooth and symmetric edges.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "QelCore/Platform.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelGraphics/Display/QelGraphicsResources.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/ImageIO/ImageLoader.h"
#include "QelGraphics/ImageIO/TgaReader.h"
#include "QelGraphics/Resources/PainterImageList.h"
#include "support/FifoWithoutWriter.h"
#include "support/LogRecorder.h"
#include "support/ScratchDir.h"

namespace qel {
namespace {

// The "no file" case below counts this exact line, so a change to the loader's wording has to be
// made here too.
const char kMissingLine[] = "[GraphicsEngine::LoadPainterImages] Can't find Painter.xml file.";

class PainterImageListTest : public ::testing::Test {
 protected:
  // Clearing the search paths first leaves the scratch directory as the one place where the list
  // can find Painter.xml and the images. Without it a path left by an earlier test could supply
  // another file.
  void SetUp() override {
    InitializeCore();
    InitializeGraphics();
    GetQelGraphicsResources().ClearSearchPaths();
    GetQelGraphicsResources().AddSearchPath(scratch_.Root().string());
  }

  // A white RGBA image of that size.
  void WriteImage(const std::string& name, int32_t width, int32_t height) {
    Image2D image(RGBA8_UNORM, width, height, 1);
    ASSERT_TRUE(SaveTGABitmapToFile(scratch_.Path(name), &image));
  }
  // Wraps the records in the PaintData root. The "other root" case below shows that a different
  // root element yields no records, so the wrapper matters as much as the records.
  void WritePainterXml(const std::string& images) {
    scratch_.WriteFile("Painter.xml", "<?xml version=\"1.0\"?>\n<PaintData>\n" + images + "</PaintData>\n");
  }

  // gtest makes a new fixture object per test, so files written by one test are not there for the
  // next.
  test::ScratchDir scratch_;
};

// Eight elements go in and five records come out: the Other element, the Image without a style and
// the Image without a Name are dropped. An unknown style, a bad number or a file that can't be
// found does not drop a record.
TEST_F(PainterImageListTest, ReadsRecordsAsTheFileSaysThem) {
  WriteImage("a.tga", 8, 6);
  // The values probe the parser's edges. "False" with a capital does not switch border_only off,
  // as "false" does. A style in the wrong case becomes eIMAGE_STYLE_NONE. The borders "-3", "x",
  // "7px" and "99999999999" (too large for an int32_t) all read as 0.
  WritePainterXml(
      "<Image style=\"eTAB_LEFT\" Name=\"a.tga\"/>\n"
      "<Image style=\"eSHAPE_CORNER_ROUND4\" border_left=\"1\" border_right=\"2\" border_top=\"3\" "
      "border_bottom=\"4\" border_only=\"false\" Name=\"a.tga\"/>\n"
      "<Image style=\"eDOT6x6\" border_only=\"False\" Name=\"a.tga\"/>\n"
      "<Image style=\"eshape_corner_round4\" border_only=\"\" Name=\"a.tga\"/>\n"
      "<Other style=\"eDOT6x6\" Name=\"a.tga\"/>\n"
      "<Image Name=\"a.tga\"/>\n"
      "<Image style=\"eTAB_RIGHT\"/>\n"
      "<Image style=\"eTAB_RIGHT\" border_left=\"-3\" border_right=\"x\" border_top=\"7px\" "
      "border_bottom=\"99999999999\" Name=\"missing.tga\"/>\n");
  PainterImageList list;
  struct Expected {
    PainterImageStyle style;
    int32_t left, right, top, bottom;
    bool border_only;
    std::string file;
  };
  // In file order, as the loop below walks this array and the list side by side. The last row's
  // file is empty because missing.tga is not in the search path, yet its record stays.
  const Expected expected[] = {
      {eTAB_LEFT, 0, 0, 0, 0, true, scratch_.Path("a.tga")},
      {eSHAPE_CORNER_ROUND4, 1, 2, 3, 4, false, scratch_.Path("a.tga")},
      {eDOT6x6, 0, 0, 0, 0, true, scratch_.Path("a.tga")},
      {eIMAGE_STYLE_NONE, 0, 0, 0, 0, true, scratch_.Path("a.tga")},
      {eTAB_RIGHT, 0, 0, 0, 0, true, ""},
  };
  // Must be an ASSERT: with fewer records than expected, the iterator below would run past the end
  // of the list.
  ASSERT_EQ(list.GetImages().size(), std::size(expected));
  auto image = list.GetImages().begin();
  for (const Expected& e : expected) {
    SCOPED_TRACE(GetPainterImageStyleName(e.style));
    EXPECT_EQ(image->style, e.style);
    EXPECT_EQ(image->border_left, e.left);
    EXPECT_EQ(image->border_right, e.right);
    EXPECT_EQ(image->border_top, e.top);
    EXPECT_EQ(image->border_bottom, e.bottom);
    EXPECT_EQ(image->border_only, e.border_only);
    EXPECT_EQ(image->file, e.file);
    EXPECT_FALSE(image->texture) << "textures wait for their first use";
    ++image;
  }
}

// Checks sample rows in both directions, then counts the named values, so that a row added, lost
// or renumbered shows up even if it is not among the samples.
TEST_F(PainterImageListTest, NameTableHasEveryRowAndOnlyThose) {
  const struct {
    int32_t value;
    const char* name;
  } rows[] = {{0, "eIMAGE_STYLE_NONE"},      {9, "eSHAPE_CORNER_ROUND4"}, {43, "eTAB_LEFT"},
              {45, "eSPINER_UP"},            {46, "eSPINER_DOWN"},        {53, "eVECTORXLABEL"},
              {59, "eVALUATORMOVE"},         {64, "eDOT6x6"},             {67, "eWindowCloseButton"}};
  for (const auto& row : rows) {
    EXPECT_EQ(GetPainterImageStyleFromName(row.name), row.value) << row.name;
    EXPECT_STREQ(GetPainterImageStyleName(row.value), row.name);
  }
  // The loop covers 70 values, one beyond each end of 0 to 67. With 65 named, five have no name:
  // -1, 68 and the gaps 6, 22 and 23.
  int named = 0;
  for (int32_t value = -1; value <= 68; ++value) {
    // A value without a row gives a null name, which must not be passed on to the reverse look-up.
    if (const char* name = GetPainterImageStyleName(value)) {
      ++named;
      EXPECT_EQ(GetPainterImageStyleFromName(name), value) << name;
    }
  }
  EXPECT_EQ(named, 65);
  for (int32_t value : {6, 22, 23}) EXPECT_EQ(GetPainterImageStyleName(value), nullptr) << value;
  EXPECT_EQ(GetPainterImageStyleFromName(""), eIMAGE_STYLE_NONE);
}

TEST_F(PainterImageListTest, TexturesLoadOnFirstUseAndTheFirstRecordOfAStyleWins) {
  WriteImage("first.tga", 5, 7);
  WriteImage("second.tga", 9, 3);
  // The file exists, so its record gets a path, but its content can't be decoded as an image. This
  // separates a failed load from a file that is not found.
  scratch_.WriteFile("broken.tga", "not an image");
  WritePainterXml(
      "<Image style=\"eDOT6x6\" Name=\"first.tga\"/>\n"
      "<Image style=\"eDOT6x6\" Name=\"second.tga\"/>\n"
      "<Image style=\"eTAB_LEFT\" Name=\"broken.tga\"/>\n"
      "<Image style=\"eTAB_RIGHT\" Name=\"second.tga\"/>\n");
  PainterImageList list;
  ASSERT_EQ(list.GetImages().size(), 4u);

  // GetImage both finds the record and loads its texture. The width 5 checked below identifies
  // first.tga, as second.tga is 9 wide.
  PainterImage* dot = list.GetImage(eDOT6x6);
  ASSERT_NE(dot, nullptr);
  EXPECT_EQ(dot, &list.GetImages().front());
  ASSERT_TRUE(dot->texture);
  EXPECT_EQ(dot->texture->GetWidth(), 5);
  EXPECT_EQ(std::next(list.GetImages().begin())->texture, nullptr) << "only the record found is loaded";
  EXPECT_EQ(list.GetImage(eSPINER_UP), nullptr);

  // A size lookup loads every record it passes; an unreadable file leaves an empty texture, read once.
  EXPECT_EQ(list.GetImageSize(eTAB_LEFT), (GpuRect{0, 0, 0, 0}));
  // The third record, the broken one. Its address is kept to show further down that later look-ups
  // don't make the texture again.
  const Texture2D* broken = std::next(list.GetImages().begin(), 2)->texture.Get();
  // A failed load still leaves a texture object. A null pointer means "not tried yet", so the
  // empty object is what stops a second attempt.
  ASSERT_NE(broken, nullptr);
  EXPECT_EQ(list.GetImageSize(eTAB_RIGHT), (GpuRect{0, 0, 9, 3}));
  // eTAB_RIGHT is the last of the four records, so the size look-up above has passed them all,
  // including the second eDOT6x6 record that GetImage left alone.
  for (const PainterImage& image : list.GetImages()) EXPECT_TRUE(image.texture);
  EXPECT_EQ(list.GetImage(eTAB_LEFT)->texture.Get(), broken);
  EXPECT_EQ(list.GetImageSize(eSPINER_DOWN), (GpuRect{0, 0, 0, 0}));
}

// Every window thread has a list of its own; the files' pixels are decoded once for all of them, and again
// only when a file's bytes change.
TEST_F(PainterImageListTest, ListsShareEachFilesDecodeUntilTheFileChanges) {
  WritePainterXml("<Image style=\"eDOT6x6\" Name=\"shared.tga\"/>\n");
  // Builds a list from scratch, asks for the size and reports how many decodes that took. The
  // counter is shared by the lists, so only differences between two readings mean anything.
  const auto size_in_new_list = [](int64_t* decoded) {
    const int64_t before = GetPainterImageDecodeCount();
    PainterImageList list;
    const GpuRect size = list.GetImageSize(eDOT6x6);
    *decoded = GetPainterImageDecodeCount() - before;
    return size;
  };
  WriteImage("shared.tga", 5, 7);
  int64_t decoded = 0;
  PainterImageList first;
  // The count is read before the first look-up, as the decode happens there and not when the list
  // is made.
  const int64_t before = GetPainterImageDecodeCount();
  ASSERT_EQ(first.GetImageSize(eDOT6x6), (GpuRect{0, 0, 5, 7}));
  EXPECT_EQ(GetPainterImageDecodeCount() - before, 1);
  EXPECT_EQ(size_in_new_list(&decoded), (GpuRect{0, 0, 5, 7}));
  EXPECT_EQ(decoded, 0) << "a second list decoded the file again";
  PainterImageList second;
  // The decoded pixels are shared but the texture objects are not, so the two pointers must differ
  // while both lists are alive.
  EXPECT_NE(second.GetImage(eDOT6x6)->texture.Get(), first.GetImage(eDOT6x6)->texture.Get())
      << "each list has textures of its own";

  // Rewritten in place: the same length (7 x 5 holds as many bytes as 5 x 7), maybe within the same
  // file-time tick; then another length; then gone.
  const struct {
    const char* name;
    int32_t width, height;  // 0: the file is removed
    GpuRect expected;
  } rewrites[] = {
      {"same length", 7, 5, {0, 0, 7, 5}},
      {"other length", 9, 3, {0, 0, 9, 3}},
      {"removed", 0, 0, {0, 0, 0, 0}},
  };
  // The order matters: each rewrite is compared with what the step before left in the shared
  // decode. Going from 5 x 7 to 7 x 5 keeps 35 texels, so a check of the file's length alone would
  // return the old size.
  for (const auto& r : rewrites) {
    SCOPED_TRACE(r.name);
    if (r.width > 0) {
      WriteImage("shared.tga", r.width, r.height);
    } else {
      std::filesystem::remove(scratch_.Path("shared.tga"));
    }
    EXPECT_EQ(size_in_new_list(&decoded), r.expected);
    // A removed file costs no decode and must not bring back the pixels decoded earlier.
    EXPECT_EQ(decoded, r.width > 0 ? 1 : 0);
  }
  EXPECT_EQ(first.GetImageSize(eDOT6x6), (GpuRect{0, 0, 5, 7})) << "a list keeps the texture it made";
}

// Whatever is wrong with the file, the list is empty and usable. The cases differ in what is
// logged: a well-formed file with another root is silent, the others leave lines.
TEST_F(PainterImageListTest, BadFilesGiveAnEmptyListWithTheirMessage) {
  const struct {
    const char* name;
    const char* text;  // null: no file
    int missing_lines;
    size_t other_lines;  // the locator's own line counts here
  } cases[] = {
      {"no file", nullptr, 1, 1},
      {"malformed", "<PaintData><Image style=\"eDOT6x6\" Name=\"a.tga\"></PaintData>", 0, 1},
      {"not XML", "\x01\xff garbage", 0, 1},
      {"empty", "", 0, 1},
      {"other root", "<Painting><Image style=\"eDOT6x6\" Name=\"a.tga\"/></Painting>", 0, 0},
      {"nested too deep", nullptr, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the file of the case before. Removing a file that isn't there is no error, so the
    // first case passes through here as well.
    std::filesystem::remove(scratch_.Path("Painter.xml"));
    if (c.text) scratch_.WriteFile("Painter.xml", std::string(c.text));
    // This text is built here because of its size: 100000 unclosed elements, 300000 bytes. A
    // parser that recursed once per level could run out of stack on it.
    if (std::string(c.name) == "nested too deep") {
      std::string deep;
      for (int i = 0; i < 100000; ++i) deep += "<a>";
      scratch_.WriteFile("Painter.xml", deep);
    }
    // The recorder has to exist before the list, or the lines logged while the list is being made
    // would be missed.
    test::LogRecorder log;
    PainterImageList list;
    EXPECT_TRUE(list.GetImages().empty());
    EXPECT_EQ(log.Count(kMissingLine), c.missing_lines);
    // Everything except the missing-file line. Without a file two lines are logged, one of them
    // kMissingLine, which leaves 1.
    EXPECT_EQ(log.lines().size() - log.Count(kMissingLine), c.other_lines);
  }
}

// Opening a FIFO for reading normally blocks until a writer turns up, which would hang the thread
// that makes the list. The loader has to give up with one message instead.
TEST_F(PainterImageListTest, AFifoIsNotRead) {
  const std::string path = scratch_.Path("Painter.xml");
  test::LogRecorder log;
  const auto load = [] { EXPECT_TRUE(PainterImageList().GetImages().empty()); };
  EXPECT_TRUE(test::ReturnsOnAFifoWithoutWriter(path, load)) << "waited for a writer";
  EXPECT_EQ(log.Count("[GraphicsEngine::LoadPainterImages] Can't read Painter.xml file: " + path + "."), 1);
}

TEST(PainterArt, EveryImageLoadsBigEnoughForItsBorders) {
  InitializeCore();
  InitializeGraphics();
  GetQelGraphicsResources().ClearSearchPaths();
  GetQelGraphicsResources().AddSearchPath(DRAV_PAINTER_ART_DIR);
  test::LogRecorder log;
  PainterImageList list;
  // The streamed text is evaluated only when the check fails, and then there is at least one line,
  // so front() is valid.
  EXPECT_TRUE(log.lines().empty()) << log.lines().front().text;
  // What the painter draws must be there.
  for (PainterImageStyle style : {eSHAPE_CORNER_ROUND4, eSPINER_UP, eSPINER_DOWN, eTREE_NODE_OPEN,
                                  eTREE_NODE_CLOSE, eSHAPE_CHECK_MARK, eWINDOW_SIZEGRIP, eDOT6x6, eWindowCloseButton}) {
    EXPECT_NE(list.GetImage(style), nullptr) << GetPainterImageStyleName(style);
  }
  for (const PainterImage& record : list.GetImages()) {
    const char* name = GetPainterImageStyleName(record.style);
    SCOPED_TRACE(name);
    // A style name that the table does not know is read as eIMAGE_STYLE_NONE, so this catches a
    // misspelt style in the art's Painter.xml.
    EXPECT_NE(record.style, eIMAGE_STYLE_NONE);
    // Looked up by style, so if two records shared a style, both would be measured against the
    // first one's image.
    const GpuRect size = list.GetImageSize(record.style);
    EXPECT_GE(size.width, record.border_left + record.border_right);
    EXPECT_GE(size.height, record.border_top + record.border_bottom);
    // Needed besides the border checks: an unreadable image has size 0 x 0 and would pass them
    // when its borders are 0.
    EXPECT_GT(size.width, 0);
  }
  EXPECT_GE(list.GetImages().size(), 30u);
}

// Alpha of the art's image at (x, y).
struct Alpha {
  std::unique_ptr<ImageInterface> image;
  int32_t width = 0, height = 0;
  // Four bytes per texel with alpha last, rows GetPitch() bytes apart. With a pitch of 40, (2, 1)
  // reads byte 40 + 8 + 3 = 51. Nothing is range-checked, so callers keep within width and height.
  int operator()(int32_t x, int32_t y) const {
    const ImageSurface& surface = image->GetSurface(0);
    return surface.GetData()[static_cast<size_t>(y) * surface.GetPitch() + 4 * x + 3];
  }
};

// Reads the file directly, without the search paths. If it can't be loaded the image stays null
// and the size 0, so callers assert on the image before they read texels.
Alpha LoadArt(const char* name) {
  Alpha alpha;
  alpha.image = LoadBitmapFromFile(std::string(DRAV_PAINTER_ART_DIR) + "/" + name + ".tga", 0);
  if (alpha.image) {
    alpha.width = alpha.image->GetWidth();
    alpha.height = alpha.image->GetHeight();
    // Alpha's byte offsets hold for this format only.
    EXPECT_EQ(alpha.image->GetFormat(), RGBA8_UNORM);
  }
  return alpha;
}

TEST(PainterArt, EdgesAreSmoothAndSymmetric) {
  InitializeCore();
  for (const char* name : {"eSHAPE_CORNER_ROUND4", "eSHAPE_CORNER_ROUND10", "eSTROKE_CORNER_ROUND4",
                           "eSHAPE_CORNER_ROUND4_SHADOW", "eDOT6x6", "eWindowCloseButton"}) {
    SCOPED_TRACE(name);
    const Alpha alpha = LoadArt(name);
    ASSERT_TRUE(alpha.image);
    const int32_t w = alpha.width, h = alpha.height;
    int partial = 0;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const int a = alpha(x, y);
        // Mirrored in both axes and across the diagonal (the images are square), to the last bit.
        ASSERT_EQ(a, alpha(w - 1 - x, y)) << x << ", " << y;
        ASSERT_EQ(a, alpha(x, h - 1 - y)) << x << ", " << y;
        // Swapping x and y stays inside the image only while width and height are equal.
        ASSERT_EQ(a, alpha(y, x)) << x << ", " << y;
        if (a > 0 && a < 255) ++partial;
      }
    }
    EXPECT_GT(partial, 0) << "anti-aliased edge pixels";
  }
  // Along the diagonal of a rounded corner the coverage rises step by step from nothing to full.
  const Alpha round = LoadArt("eSHAPE_CORNER_ROUND10");
  ASSERT_TRUE(round.image);
  EXPECT_EQ(round(0, 0), 0);
  // Goes down the diagonal from (0, 0) to (9, 9). Equal neighbours are allowed, a drop is not, and
  // the tenth pixel has to be fully covered.
  int previous = 0;
  for (int32_t i = 0; i < 10; ++i) {
    EXPECT_GE(round(i, i), previous) << i;
    previous = round(i, i);
  }
  EXPECT_EQ(previous, 255);
  // The middle of the shape is opaque and the straight edges full up to the image's border.
  EXPECT_EQ(round(round.width / 2, 0), 255);
  EXPECT_EQ(round(round.width / 2, round.height / 2), 255);
}

}  // namespace
}  // namespace qel
