// The texture draw path for every texture kind, on screen: a cube map one face at a time, as a cross whose
// empty cells stay free of picture, and as a cube a drag turns; a cube array's cube and face; a volume's
// slice; a 2D array's layer; a level of a mip chain sampled at that level. Every face, slice, layer and
// level of the fixture files has a colour of its own.
#include <memory>
#include <string>
#include <vector>

#include "DrawPathFixtures.h"
#include "QelGraphics/ImageIO/DdsReader.h"
#include "support/PrivateXServer.h"
#include "support/TextureFixtures.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using qel::test::FixtureColour;
using test::ChannelsNear;
using test::WindowPicture;

uint32_t Rgb(const qel::test::FixtureTexel& texel) {
  return static_cast<uint32_t>(texel.r) << 16 | static_cast<uint32_t>(texel.g) << 8 | texel.b;
}

class DrawPathTextures : public test::CanvasWindow {
 protected:
  // The item the controller makes for the file's texture, shown with its stored values.
  std::shared_ptr<ImageItem> Load(const std::vector<uint8_t>& file) {
    std::shared_ptr<ImageItem> item;
    On([&] {
      std::unique_ptr<qel::ImageInterface> bitmap = qel::LoadDDSBitmapFromMemory(file.data(), file.size());
      ASSERT_NE(bitmap, nullptr);
      item = controller_.CreateImageItem(qel::CreateTextureFromBitmapData(std::move(bitmap), "<fixture>", 0), nullptr);
    });
    if (item) {
      item->srgb_sampling_ = false;
      item->gamma_correct_display_ = false;
    }
    return item;
  }
  // Makes the item current after setting it up on the window thread.
  void ShowWith(const std::shared_ptr<ImageItem>& item, const std::function<void()>& setup) {
    On([&] {
      if (setup) setup();
      canvas_->SetImageItem(item, false);
    });
    Settle();
  }
  uint32_t CentreOf(const WindowPicture& picture) { return picture.At(picture.width / 2, picture.height / 2); }
};

TEST_F(DrawPathTextures, ACubeMapShowsTheFaceItIsAt) {
  ASSERT_NO_FATAL_FAILURE(Open("draw path cube faces", 800, 600));
  for (int face = 0; face < 6; ++face) {
    std::shared_ptr<ImageItem> item = Load(qel::test::MakeCubeDds(64));
    ASSERT_TRUE(item && item->IsCubemap());
    ShowWith(item, [&] {
      item->SetViewMode(kViewModeCubeFace);
      auto* cube = static_cast<CubemapImageItem*>(item.get());
      for (int i = 0; i < face; ++i) cube->NextFace();
    });
    EXPECT_TRUE(ChannelsNear(CentreOf(Grab()), Rgb(FixtureColour(face)), 1)) << "face " << face;
  }
}

TEST_F(DrawPathTextures, TheCrossShowsEachFaceInItsCellAndLeavesTheEmptyCellsFree) {
  ASSERT_NO_FATAL_FAILURE(Open("draw path cube cross", 1024, 768));
  const WindowPicture empty_frame = Grab();
  const uint32_t background = empty_frame.At(0, 0);
  // The cross shown first, and after the cube, whose picture covered the whole canvas: the empty cells must
  // not keep it.
  for (const ImageItemMode before : {kViewModeCubeCross, kViewModeCube3D}) {
    std::shared_ptr<ImageItem> item = Load(qel::test::MakeCubeDds(256));
    ASSERT_TRUE(item);
    if (before != kViewModeCubeCross) {
      ShowWith(item, [&] { item->SetViewMode(before); });
      ASSERT_NE(Grab().At(20, 20), background);
    }
    ShowWith(item, [&] { item->SetViewMode(kViewModeCubeCross); });
    const WindowPicture picture = Grab();
    // Cells (column, row) of 256 pixels and the face each shows; -1 for the empty ones.
    const int faces[3][4] = {{-1, 2, -1, -1}, {1, 4, 0, 5}, {-1, 3, -1, -1}};
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 4; ++column) {
        const int face = faces[row][column];
        // Pixels well inside the cell, clear of its edges.
        for (const auto& [dx, dy] : {std::pair{128, 128}, {20, 20}, {235, 20}, {20, 235}, {235, 235}}) {
          const uint32_t shown = picture.At(column * 256 + dx, row * 256 + dy);
          if (face < 0) {
            EXPECT_EQ(shown, background) << "empty cell " << column << ", " << row << " after mode " << before;
          } else {
            EXPECT_TRUE(ChannelsNear(shown, Rgb(FixtureColour(face)), 1))
                << "cell " << column << ", " << row << ": " << std::hex << shown;
          }
        }
      }
    }
  }
}

TEST_F(DrawPathTextures, TheCubeTurnsWithALeftDrag) {
  ASSERT_NO_FATAL_FAILURE(Open("draw path cube turn", 800, 600));
  std::shared_ptr<ImageItem> item = Load(qel::test::MakeCubeDds(64));
  ASSERT_TRUE(item);
  ShowWith(item, [&] { item->SetViewMode(kViewModeCube3D); });
  const uint32_t front = CentreOf(Grab());
  // The camera looks down -z from the cube's centre and sees +Z.
  EXPECT_TRUE(ChannelsNear(front, Rgb(FixtureColour(4)), 1)) << std::hex << front;
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(qel::test::FindShownWindow(input_.display(), title_, &x, &y, &w, &h));
  input_.MoveTo(x + 300, y + 300);
  input_.Button(1, true);
  for (int step = 1; step <= 16; ++step) input_.MoveTo(x + 300 + 10 * step, y + 300);
  input_.Button(1, false);
  qel::test::WaitFor([&] { return CentreOf(Grab()) != front; }, 10000);
  const uint32_t turned = CentreOf(Grab());
  EXPECT_FALSE(ChannelsNear(turned, front, 8));
  bool a_face = false;
  for (int face = 0; face < 6; ++face) a_face |= ChannelsNear(turned, Rgb(FixtureColour(face)), 1);
  EXPECT_TRUE(a_face) << std::hex << turned;
}

TEST_F(DrawPathTextures, LayersSlicesAndLevelsShowTheirOwnColour) {
  ASSERT_NO_FATAL_FAILURE(Open("draw path layers", 800, 600));
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    ImageItemMode mode;
    int steps;  // layer, slice or face steps forward
    int levels;  // mip steps forward
    int colour;
  } cases[] = {
      {"cube array layer 7 is cube 1, face 1", qel::test::MakeCubeArrayDds(32, 2), kViewModeCubeFace, 7, 0, 7},
      {"volume of 16 at slice 4", qel::test::MakeVolumeDds(32, 16), kViewModeVolume, 4, 0, 4},
      {"volume of 16 at slice 15", qel::test::MakeVolumeDds(32, 16), kViewModeVolume, 15, 0, 15},
      {"array layer 3", qel::test::MakeArrayDds(32, 5), kViewMode2D, 3, 0, 3},
      {"10 levels at level 2", qel::test::MakeMipChainDds(512, 10), kViewMode2D, 0, 2, 2},
      {"volume level 1 slice 3", qel::test::MakeVolumeDds(32, 16, 2), kViewModeVolume, 3, 1,
       qel::test::VolumeSurfaceIndex(3, 1, 16)},
  };
  for (const auto& c : cases) {
    std::shared_ptr<ImageItem> item = Load(c.file);
    ASSERT_TRUE(item) << c.name;
    ShowWith(item, [&] {
      item->SetViewMode(c.mode);
      for (int i = 0; i < c.levels; ++i) item->NextMipLevel();
      for (int i = 0; i < c.steps; ++i) {
        if (auto* volume = dynamic_cast<VolumeImageItem*>(item.get())) volume->NextSlice();
        if (auto* array = dynamic_cast<Texture2DArrayItem*>(item.get())) array->NextLayer();
        if (auto* cubes = dynamic_cast<TextureCubeArrayItem*>(item.get())) cubes->NextLayer();
      }
    });
    const uint32_t shown = CentreOf(Grab());
    EXPECT_TRUE(ChannelsNear(shown, Rgb(FixtureColour(c.colour)), 1)) << c.name << ": " << std::hex << shown;
  }
}

}  // namespace
}  // namespace dravolith
