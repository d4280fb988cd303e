// The window compositor drawing a real window: a DDS file through the load chain lands on the window pixel
// for pixel, idle frames copy the old content, forced frames repaint the background, and the window follows
// its size.
#include <random>

#include "DrawingFixtures.h"
#include "Qel/Painter/PaintLayer.h"
#include "QelGraphics/ImageIO/ImageLoader.h"
#include "TextureKit/BlockDecode.h"
#include "support/DdsWriter.h"
#include "support/ScratchDir.h"

namespace qel {
namespace {

// Each test places its views in the callback given to Start, then compares pixels read back from
// the window as 0xRRGGBB with values the drawing path had no part in. The two sample builders make
// a DDS file and its expected colours from one set of bytes, and the file then goes through
// loading, texture upload and an image view. The other tests take the window's pixels or a view's
// draw count as a baseline, change state inside On, and choose with Render's argument whether the
// next frame is forced.
DRAV_USE_PRIVATE_X_SERVER();

using test::ColourView;
using test::DrawingWindow;
using test::ImageView;
using test::Place;
using test::WaitFor;

constexpr int32_t kImageWidth = 32, kImageHeight = 24;
constexpr int32_t kImageX = 40, kImageY = 30;

// A DDS file of random texels and the 0xRRGGBB each texel must show.
struct DdsSample {
  std::vector<uint8_t> file;
  std::vector<uint32_t> expected;
};

// The fixed seed gives the same 32 x 24 x 4 = 3072 bytes on every run, so a mismatch can be
// reproduced.
DdsSample Rgba8Sample() {
  std::mt19937 random(7);
  std::vector<uint8_t> texels(kImageWidth * kImageHeight * 4);
  for (uint8_t& b : texels) b = static_cast<uint8_t>(random());
  test::DdsDescription d;
  d.width = kImageWidth;
  d.height = kImageHeight;
  DdsSample sample{test::MakeDds(d, texels), {}};
  for (size_t i = 0; i < texels.size(); i += 4) {
    // Texel bytes 0x12, 0x34, 0x56 become 0x123456. The fourth byte, alpha, is random too but left
    // out, so the window must show the colour unchanged by it.
    sample.expected.push_back(uint32_t{texels[i]} << 16 | uint32_t{texels[i + 1]} << 8 | texels[i + 2]);
  }
  return sample;
}

// The image is 8 x 6 blocks of 16 bytes. A BC7 block's mode is the lowest set bit of its first
// byte, and a zero byte names none, so one bit is forced on: block 3 gets 0x08, though a lower
// random bit, as in 0x02, still picks the mode.
DdsSample Bc7Sample() {
  std::mt19937 random(11);
  std::vector<uint8_t> blocks(kImageWidth / 4 * kImageHeight / 4 * 16);
  for (uint8_t& b : blocks) b = static_cast<uint8_t>(random());
  // Every block names a mode.
  for (size_t i = 0; i < blocks.size(); i += 16) blocks[i] |= static_cast<uint8_t>(1u << (i / 16 % 8));
  std::vector<uint8_t> decoded(kImageWidth * kImageHeight * 4);
  // The decoder's output is the reference for the window. A failure here is recorded without
  // stopping, so a sample is returned either way.
  EXPECT_TRUE(texkit::DecodeSurface(texkit::Format::BC7, blocks.data(), blocks.size(), kImageWidth, kImageHeight,
                                    decoded.data(), kImageWidth * 4, texkit::Layout::RGBA8));
  test::DdsDescription d = test::DdsDX10Format(98);
  d.width = kImageWidth;
  d.height = kImageHeight;
  DdsSample sample{test::MakeDds(d, blocks), {}};
  for (size_t i = 0; i < decoded.size(); i += 4) {
    sample.expected.push_back(uint32_t{decoded[i]} << 16 | uint32_t{decoded[i + 1]} << 8 | decoded[i + 2]);
  }
  return sample;
}

class CompositorDrawing : public DrawingWindow {};

TEST_F(CompositorDrawing, ADdsFileThroughTheLoadChainLandsOnTheWindowPixelForPixel) {
  const struct {
    const char* name;
    DdsSample sample;
  } cases[] = {{"rgba8", Rgba8Sample()}, {"bc7", Bc7Sample()}};
  test::ScratchDir scratch;
  std::vector<ObjectRef<BaseTexture>> textures;
  for (const auto& c : cases) {
    const std::string path = scratch.WriteFile(std::string(c.name) + ".dds", c.sample.file.data(), c.sample.file.size());
    std::unique_ptr<ImageInterface> bitmap = LoadBitmapFromFile(path, 0);
    ASSERT_TRUE(bitmap) << c.name;
    ObjectRef<BaseTexture> texture = ObjectRef<BaseTexture>::Adopt(new Texture2D("<test>", 0));
    ASSERT_TRUE(texture->Update(std::move(bitmap), true)) << c.name;
    // Pushed in the order of the cases, so textures[i] and cases[i] belong together in the loops
    // below.
    textures.push_back(texture);
  }
  std::atomic<int> clicks{0};
  Start("dds on a view", [&](WindowThread&, Layout* layout) {
    for (size_t i = 0; i < textures.size(); ++i) {
      auto* view = new ImageView(textures[i]);
      // The images start at x 40 and 140, which leaves 68 columns of background between them for
      // the corner probes.
      Place(layout, view, kImageX + static_cast<int32_t>(i) * 100, kImageY, kImageWidth, kImageHeight);
      if (i == 1) view->mouse_click.connect([&](int, int, unsigned long, unsigned long) { ++clicks; });
    }
  });
  for (size_t i = 0; i < std::size(cases); ++i) {
    const int32_t x = kImageX + static_cast<int32_t>(i) * 100;
    EXPECT_EQ(Read(x, kImageY, kImageWidth, kImageHeight), cases[i].sample.expected) << cases[i].name;
    // The pixels diagonally outside the four corners, for the first image (39,29), (72,54),
    // (39,54) and (72,29). An image one pixel too large both ways would cover one of them.
    for (auto [px, py] : {std::pair{x - 1, kImageY - 1}, {x + kImageWidth, kImageY + kImageHeight},
                          {x - 1, kImageY + kImageHeight}, {x + kImageWidth, kImageY - 1}}) {
      EXPECT_EQ(At(px, py), kBackground) << cases[i].name << " at " << px << "," << py;
    }
  }
  // Window point (145,35), inside the second image, the only one whose clicks are counted.
  input_.MoveTo(x_ + kImageX + 100 + 5, y_ + kImageY + 5);
  input_.Click(1);
  EXPECT_TRUE(WaitFor([&] { return clicks.load() == 1; }, 10000));
}

TEST_F(CompositorDrawing, AnIdleFrameCopiesTheOldContentAndAForcedOneRepaintsTheBackgroundFirst) {
  ColourView* view = nullptr;
  Start("idle and forced", [&](WindowThread&, Layout* layout) {
    view = new ColourView(Color(1.0f, 0.0f, 0.0f, 1.0f));
    Place(layout, view, 50, 50, 60, 40);
  });
  const std::vector<uint32_t> before = Read(0, 0, kWidth, kHeight);
  ASSERT_EQ(At(60, 60), 0xFF0000u);
  const int draws = view->draws;
  // Changed without asking for a redraw, and a new background.
  On([&] {
    view->SetColour(Color(0.0f, 0.0f, 1.0f, 1.0f));
    ColorLayer green(Color(0.0f, 1.0f, 0.0f, 1.0f));
    compositor()->SetWindowBackground(&green);
  });
  // The old picture must stay although both colours have changed, and the view must not be drawn.
  Render(false);
  EXPECT_EQ(view->draws, draws);
  EXPECT_EQ(Read(0, 0, kWidth, kHeight), before);
  Render(true);
  EXPECT_EQ(view->draws, draws + 1);
  EXPECT_EQ(At(60, 60), 0x0000FFu);
  EXPECT_EQ(At(10, 10), 0x00FF00u);
  EXPECT_EQ(At(kWidth - 1, kHeight - 1), 0x00FF00u);
}

TEST_F(CompositorDrawing, ARecordWithoutATextureDrawsNothingAndIsConsumed) {
  Start("record without texture", [&](WindowThread&, Layout* layout) {
    Place(layout, new ColourView(Color(1.0f, 0.0f, 0.0f, 1.0f)), 50, 50, 60, 40);
  });
  const std::vector<uint32_t> before = Read(0, 0, kWidth, kHeight);
  // The first rectangle spans 40 to 140 both ways and so covers the whole view; anything drawn
  // there would change the pixels.
  On([&] { compositor()->AddRenderTexture({nullptr, {40, 40, 100, 100}, {0, 0, kWidth, kHeight}, nullptr}); });
  Render(false);
  EXPECT_EQ(Read(0, 0, kWidth, kHeight), before);
  // Starts at 1 so that the expected 0 can only come from the compositor.
  size_t records = 1;
  On([&] { records = compositor()->GetRenderTextureRecords().size(); });
  EXPECT_EQ(records, 0u);
}

}  // namespace
}  // namespace qel
