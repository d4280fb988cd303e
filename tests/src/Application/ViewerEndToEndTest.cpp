// The viewer started on texture files as a user starts it, driven by the keys a user presses (through
// XTest) and checked on the window's pixels read back from the X server: zoom, channels, mip levels,
// cube faces and views, volume slices and array layers.
#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Application/Dravolith.h"
#include "Canvas/ImageCanvas.h"
#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "MainWindowRun.h"
#include "support/ChildProcess.h"
#include "support/TextureFixtures.h"
#include "support/XTestInput.h"

namespace dravolith::end_to_end {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using qel::test::FixtureColour;
using qel::test::FixtureTexel;
using test::MainWindowRun;

// Runs the body in a fresh process (the settings store and the window thread are made once per process).
#define DRAV_END_TO_END()                                                                     \
  if (!::qel::test::IsChildTest(::qel::test::kFreshProcessVariable)) {                                   \
    EXPECT_TRUE(::qel::test::RunChildTest(::qel::test::CurrentTestName(), ::qel::test::kFreshProcessVariable, \
                                          {}));                                                          \
    return;                                                                                              \
  }

constexpr uint32_t kCanvasBackground = 0x242424;
// Colour steps the display passes may add to a stored 8-bit value.
constexpr int kTolerance = 3;

uint32_t Rgb(const FixtureTexel& t) { return uint32_t{t.r} << 16 | uint32_t{t.g} << 8 | t.b; }

int Distance(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return worst;
}

std::string Hex(uint32_t rgb) {
  std::ostringstream out;
  out << std::hex << rgb;
  return out.str();
}

// What the current item and the canvas say about the view.
struct ViewState {
  bool has_item = false;
  int32_t mode = -1, layer = -1, mip = -1, mask = -1;
  float zoom = 0;
  bool operator==(const ViewState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ViewState& s) {
  return out << "mode " << s.mode << " layer " << s.layer << " mip " << s.mip << " mask " << s.mask << " zoom "
             << s.zoom;
}

// The viewer under test with the keys, the view's state and the canvas's pixels at hand.
class Session {
 public:
  explicit Session(MainWindowRun& run) : run_(run) {
    EXPECT_TRUE(input_.ok());
    EXPECT_TRUE(run_.OnWindow([&](Dravolith& app) {
      canvas_ = app.GetImageCanvas()->GetAbsoluteGeometry();
    }));
    EXPECT_TRUE(run_.ClickIntoWindow(input_));
  }

  ViewState Read() {
    ViewState state;
    EXPECT_TRUE(run_.OnWindow([&](Dravolith& app) {
      ImageController* controller = app.GetController();
      const std::shared_ptr<ImageItem> item = controller->GetCurrentImage();
      state.mask = app.GetImageCanvas()->GetChannelMask();
      if (!item) return;
      state.has_item = true;
      state.mode = item->GetViewMode();
      state.layer = item->GetLayerIndex();
      state.mip = item->GetMipLevel();
      state.zoom = item->GetZoom();
    }));
    return state;
  }

  // Presses the key with the modifier held (0 for none) and waits until the view shows `expected`.
  void Press(KeySym key, KeySym modifier, const ViewState& expected) {
    SCOPED_TRACE("key " + std::to_string(key));
    if (modifier) input_.Key(modifier, true);
    input_.Tap(key);
    if (modifier) input_.Key(modifier, false);
    EXPECT_TRUE(qel::test::WaitFor([&] { return Read() == expected; }, 30000))
        << Read() << " instead of " << expected;
    run_.WaitForQuiet();
  }

  // A plain key that changes nothing that ViewState shows: waits until the window comes to rest.
  void PressAndSettle(KeySym key) {
    const uint64_t before = run_.thread()->GetPresentedFrameCount();
    input_.Tap(key);
    qel::test::WaitFor([&] { return run_.thread()->GetPresentedFrameCount() > before; }, 3000);
    run_.WaitForQuiet();
  }

  // The canvas pixel (x, y) is `expected`, within the display passes' rounding.
  void ExpectPixel(int32_t x, int32_t y, uint32_t expected, const std::string& what) {
    const uint32_t seen = Pixel(x, y);
    EXPECT_LE(Distance(seen, expected), kTolerance)
        << what << " at " << x << "," << y << ": " << Hex(seen) << " instead of " << Hex(expected);
  }
  void ExpectBackground(int32_t x, int32_t y, const std::string& what) {
    ExpectPixel(x, y, kCanvasBackground, what + " (background)");
  }
  // Every pixel of the canvas rectangle is `expected`.
  void ExpectArea(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t expected, const std::string& what) {
    const std::vector<uint32_t> pixels = run_.Pixels(canvas_.x + x, canvas_.y + y, width, height);
    ASSERT_EQ(pixels.size(), size_t(width) * height) << what;
    int worst = 0;
    for (uint32_t p : pixels) worst = std::max(worst, Distance(p, expected));
    EXPECT_LE(worst, kTolerance) << what << ": " << x << "," << y << " " << width << "x" << height
                                 << " not all " << Hex(expected);
  }
  uint32_t Pixel(int32_t x, int32_t y) { return run_.Pixel(canvas_.x + x, canvas_.y + y); }

  // Drags with the left button from the canvas pixel by (dx, dy), in steps.
  void Drag(int32_t x, int32_t y, int32_t dx, int32_t dy) {
    input_.MoveTo(origin_x() + x, origin_y() + y);
    input_.Button(1, true);
    for (int step = 1; step <= 10; ++step) input_.MoveTo(origin_x() + x + dx * step / 10, origin_y() + y + dy * step / 10);
    input_.Button(1, false);
    run_.WaitForQuiet();
  }

  const qel::Geometry& canvas() const { return canvas_; }
  MainWindowRun& run() { return run_; }

 private:
  // The canvas's top-left corner on the screen.
  int32_t origin_x() {
    int x = 0, y = 0, w = 0, h = 0;
    qel::test::FindShownWindow(run_.display(), kApplicationTitle, &x, &y, &w, &h);
    return x + canvas_.x;
  }
  int32_t origin_y() {
    int x = 0, y = 0, w = 0, h = 0;
    qel::test::FindShownWindow(run_.display(), kApplicationTitle, &x, &y, &w, &h);
    return y + canvas_.y;
  }

  MainWindowRun& run_;
  qel::test::XTestInput input_;
  qel::Geometry canvas_;
};

// An image of 2 × 2 blocks of `block` texels, each block one texel of `corners` (top left, top right,
// bottom left, bottom right).
std::vector<FixtureTexel> Blocks(int block, const std::vector<FixtureTexel>& corners) {
  std::vector<FixtureTexel> texels;
  for (int y = 0; y < 2 * block; ++y)
    for (int x = 0; x < 2 * block; ++x) texels.push_back(corners[size_t((y / block) * 2 + x / block)]);
  return texels;
}

// The four blocks of an image of side `side` centred at zoom z hold the colours.
void ExpectBlocks(Session& s, int32_t side, float zoom, const std::vector<uint32_t>& colours, const std::string& what) {
  const int32_t size = int32_t(side * zoom);
  const int32_t x0 = s.canvas().width / 2 - size / 2, y0 = s.canvas().height / 2 - size / 2;
  const int32_t inset = std::max(2, size / 8), block = size / 2;
  for (int i = 0; i < 4; ++i) {
    const int32_t bx = x0 + (i % 2) * block + inset, by = y0 + (i / 2) * block + inset;
    s.ExpectArea(bx, by, block - 2 * inset, block - 2 * inset, colours[size_t(i)],
                 what + " block " + std::to_string(i));
  }
  // The image's first and last columns and rows hold its outer texels; the pixels beyond are background.
  const int32_t near = inset, far = size - 1 - inset;
  s.ExpectPixel(x0, y0 + near, colours[0], what + " left edge");
  s.ExpectBackground(x0 - 1, y0 + near, what + " left of the image");
  s.ExpectPixel(x0 + size - 1, y0 + near, colours[1], what + " right edge");
  s.ExpectBackground(x0 + size, y0 + near, what + " right of the image");
  s.ExpectPixel(x0 + near, y0, colours[0], what + " top edge");
  s.ExpectBackground(x0 + near, y0 - 1, what + " above the image");
  s.ExpectPixel(x0 + far, y0 + size - 1, colours[3], what + " bottom edge");
  s.ExpectBackground(x0 + far, y0 + size, what + " below the image");
}

const FixtureTexel kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255};

// The zoom keys scale a 2D image about the canvas's centre: 1:1, one step in and out, fitted.
TEST(EndToEnd, ZoomKeysScaleTheImageAboutTheCentre) {
  DRAV_END_TO_END();
  MainWindowRun run;
  const std::string path =
      run.files.WriteFile("quadrants.dds", qel::test::MakeRgba8Dds(64, 64, Blocks(32, {kRed, kGreen, kBlue, kWhite})));
  const std::vector<uint32_t> colours = {Rgb(kRed), Rgb(kGreen), Rgb(kBlue), Rgb(kWhite)};
  EXPECT_EQ(run.Run({path}, [&](MainWindowRun& run) {
    Session s(run);
    ViewState state = s.Read();
    ASSERT_TRUE(state.has_item);
    EXPECT_EQ(state.mode, kViewMode2D);
    EXPECT_EQ(state.zoom, 1.0f);
    ExpectBlocks(s, 64, 1, colours, "at 1:1");

    state.zoom = 2;
    s.Press(XK_KP_Add, XK_Control_L, state);
    ExpectBlocks(s, 64, 2, colours, "one step in");
    state.zoom = 3;
    s.Press(XK_KP_Add, XK_Control_L, state);
    ExpectBlocks(s, 64, 3, colours, "two steps in");
    state.zoom = 2;
    s.Press(XK_KP_Subtract, XK_Control_L, state);
    ExpectBlocks(s, 64, 2, colours, "one step back");

    // Fitted: the height limits; whole zooms above five.
    const float fitted = std::floor(float(s.canvas().height) / 64.0f);
    state.zoom = fitted;
    s.Press(XK_7, 0, state);
    ExpectBlocks(s, 64, fitted, colours, "fitted");
    state.zoom = 1;
    s.Press(XK_8, 0, state);
    ExpectBlocks(s, 64, 1, colours, "1:1 again");
  }), 0);
}

// The channel keys isolate red, green, blue and alpha of an RGBA8 image, an R8 image and an A8L8 image.
TEST(EndToEnd, ChannelKeysIsolateTheChannelsOfEachFormat) {
  DRAV_END_TO_END();
  MainWindowRun run;
  const std::vector<std::string> paths = {
      run.files.WriteFile("rgba8.dds", qel::test::MakeRgba8Dds(64, 64, Blocks(32, {kRed, kGreen, kBlue, kWhite}))),
      run.files.WriteFile("r8.png", qel::test::MakeR8Png(64, 64, Blocks(32, {{255}, {0}, {0}, {255}}))),
      // Luminance in r, alpha in a: black, white, white, black, all opaque.
      run.files.WriteFile("a8l8.dds",
                          qel::test::MakeA8L8Dds(64, 64, Blocks(32, {{0, 0, 0, 255}, {255, 0, 0, 255},
                                                                     {255, 0, 0, 255}, {0, 0, 0, 255}}))),
  };
  EXPECT_EQ(run.Run(paths, [&](MainWindowRun& run) {
    Session s(run);
    ViewState state = s.Read();
    ASSERT_TRUE(state.has_item);
    struct Step {
      KeySym key;
      int32_t mask;
      std::vector<uint32_t> rgba8, r8, a8l8;
    };
    const uint32_t k0 = 0, kR = 0xFF0000, kG = 0x00FF00, kB = 0x0000FF, kW = 0xFFFFFF;
    const Step steps[] = {
        {XK_2, 1, {kR, k0, k0, kR}, {kR, k0, k0, kR}, {k0, kR, kR, k0}},
        {XK_3, 2, {k0, kG, k0, kG}, {k0, k0, k0, k0}, {k0, kG, kG, k0}},
        {XK_4, 4, {k0, k0, kB, kB}, {k0, k0, k0, k0}, {k0, kB, kB, k0}},
        {XK_5, 8, {kW, kW, kW, kW}, {kW, kW, kW, kW}, {kW, kW, kW, kW}},
        {XK_1, 0, {kR, kG, kB, kW}, {kW, k0, k0, kW}, {k0, kW, kW, k0}},
    };
    // The last file given is current; the first is chosen first.
    const char* names[] = {"rgba8", "r8", "a8l8"};
    for (int file = 0; file < 3; ++file) {
      SCOPED_TRACE(names[file]);
      if (file == 0) {
        ASSERT_TRUE(run.ChangeAndWait([](Dravolith& app) { app.GetController()->SelectFirstImage(); }));
      } else {
        ASSERT_TRUE(run.ChangeAndWait([](Dravolith& app) { app.GetController()->SelectNextImage(); }));
      }
      for (const Step& step : steps) {
        state = s.Read();
        state.mask = step.mask;
        s.Press(step.key, 0, state);
        const std::vector<uint32_t>& expected = file == 0 ? step.rgba8 : file == 1 ? step.r8 : step.a8l8;
        ExpectBlocks(s, 64, 1, expected, std::string(names[file]) + " mask " + std::to_string(step.mask));
      }
    }
  }), 0);
}

// With single channels shown as grey (a setting), the red and green views of an RGBA8 and an R8 image are
// grey pictures of that channel.
TEST(EndToEnd, SingleChannelsShowAsGreyWhenTheSettingAsks) {
  DRAV_END_TO_END();
  MainWindowRun run;
  run.data.WriteFile("Dravolith/Settings/dravolith.json",
                     std::string(R"({"rendering": {"show_single_channel_as_level_of_gray": true}})"));
  const std::vector<std::string> paths = {
      run.files.WriteFile("rgba8.dds", qel::test::MakeRgba8Dds(64, 64, Blocks(32, {kRed, kGreen, kBlue, kWhite}))),
      run.files.WriteFile("r8.png", qel::test::MakeR8Png(64, 64, Blocks(32, {{255}, {0}, {0}, {255}}))),
  };
  EXPECT_EQ(run.Run(paths, [&](MainWindowRun& run) {
    Session s(run);
    const uint32_t k0 = 0, kW = 0xFFFFFF;
    ViewState state = s.Read();
    state.mask = 1;
    s.Press(XK_2, 0, state);
    ExpectBlocks(s, 64, 1, {kW, k0, k0, kW}, "r8 red");
    state.mask = 2;
    s.Press(XK_3, 0, state);
    ExpectBlocks(s, 64, 1, {k0, k0, k0, k0}, "r8 green");
    ASSERT_TRUE(run.ChangeAndWait([](Dravolith& app) { app.GetController()->SelectFirstImage(); }));
    ExpectBlocks(s, 64, 1, {k0, kW, k0, kW}, "rgba8 green");
    state = s.Read();
    state.mask = 1;
    s.Press(XK_2, 0, state);
    ExpectBlocks(s, 64, 1, {kW, k0, k0, kW}, "rgba8 red");
  }), 0);
}

// A cube map: Up and Down step the face in the one-face view, Shift+Up and Shift+Down the mip level at
// constant size on the screen, Enter cycles the cross, the 3D cube (which a drag turns) and back.
TEST(EndToEnd, CubeKeysStepFacesMipLevelsAndViews) {
  DRAV_END_TO_END();
  MainWindowRun run;
  constexpr int kFace = 128;
  const std::string path = run.files.WriteFile("cube.dds", qel::test::MakeCubeDds(kFace, 3));
  EXPECT_EQ(run.Run({path}, [&](MainWindowRun& run) {
    Session s(run);
    const int32_t cx = s.canvas().width / 2, cy = s.canvas().height / 2;
    auto face_colour = [](int face, int level) { return Rgb(FixtureColour(qel::test::SurfaceIndex(face, level, 6))); };
    // The one face shown, centred at its size on the screen (kFace at every level).
    auto expect_face = [&](int face, int level, const std::string& what) {
      s.ExpectArea(cx - kFace / 2 + 2, cy - kFace / 2 + 2, kFace - 4, kFace - 4, face_colour(face, level), what);
      s.ExpectBackground(cx - kFace / 2 - 2, cy, what);
      s.ExpectBackground(cx + kFace / 2 + 1, cy, what);
    };

    ViewState state = s.Read();
    ASSERT_TRUE(state.has_item);
    EXPECT_EQ(state, (ViewState{true, kViewModeCubeFace, 0, 0, 0, 1.0f}));
    expect_face(0, 0, "+X");
    for (int face = 1; face <= 5; ++face) {
      state.layer = face;
      s.Press(XK_Up, 0, state);
      expect_face(face, 0, "face " + std::to_string(face));
    }
    // At the last face Up stays; Down goes back one.
    s.PressAndSettle(XK_Up);
    EXPECT_EQ(s.Read().layer, 5);
    state.layer = 4;
    s.Press(XK_Down, 0, state);
    expect_face(4, 0, "+Z");

    // Each mip level doubles the zoom, so the face keeps its size on the screen.
    state.mip = 1;
    state.zoom = 2;
    s.Press(XK_Up, XK_Shift_L, state);
    expect_face(4, 1, "+Z at level 1");
    state.mip = 2;
    state.zoom = 4;
    s.Press(XK_Up, XK_Shift_L, state);
    expect_face(4, 2, "+Z at level 2");
    state.layer = 5;
    s.Press(XK_Up, 0, state);  // the face steps at every level
    expect_face(5, 2, "-Z at level 2");
    state.mip = 0;
    state.zoom = 1;
    state.layer = 5;
    s.Press(XK_Down, XK_Shift_L, (ViewState{true, kViewModeCubeFace, 5, 1, 0, 2.0f}));
    s.Press(XK_Down, XK_Shift_L, state);
    expect_face(5, 0, "-Z at level 0");

    // The cross: four faces wide, three high, centred; its six empty cells show the background.
    state.mode = kViewModeCubeCross;
    s.Press(XK_Return, 0, state);
    const int32_t x0 = cx - 2 * kFace, y0 = cy - 3 * kFace / 2;
    struct Cell {
      int column, row, face;  // face −1: empty
    };
    const Cell cells[] = {{0, 0, -1}, {1, 0, 2}, {2, 0, -1}, {3, 0, -1}, {0, 1, 1}, {1, 1, 4},
                          {2, 1, 0},  {3, 1, 5}, {0, 2, -1}, {1, 2, 3}, {2, 2, -1}, {3, 2, -1}};
    for (const Cell& cell : cells) {
      const std::string what = "cross cell " + std::to_string(cell.column) + "," + std::to_string(cell.row);
      s.ExpectArea(x0 + cell.column * kFace + 4, y0 + cell.row * kFace + 4, kFace - 8, kFace - 8,
                   cell.face < 0 ? kCanvasBackground : face_colour(cell.face, 0), what);
    }
    // Up and Down leave a cube map's face alone outside the one-face view.
    s.PressAndSettle(XK_Down);
    EXPECT_EQ(s.Read(), state);

    // The 3D cube: the camera inside it looks at +Z; a drag turns it to another face.
    state.mode = kViewModeCube3D;
    s.Press(XK_Return, 0, state);
    s.ExpectPixel(cx, cy, face_colour(4, 0), "3D cube, not turned");
    const uint32_t before = s.Pixel(cx, cy);
    s.Drag(cx, cy, 160, 0);
    {
      const uint32_t after = s.Pixel(cx, cy);
      EXPECT_GT(Distance(after, before), 32) << Hex(after);
      bool a_face = false;
      for (int face = 0; face < 6; ++face) a_face |= Distance(after, face_colour(face, 0)) <= kTolerance;
      EXPECT_TRUE(a_face) << Hex(after);
    }
    EXPECT_EQ(s.Read(), state);  // turning changes no zoom and no face

    state.mode = kViewModeCubeFace;
    s.Press(XK_Return, 0, state);
    expect_face(5, 0, "back to one face");
  }), 0);
}

// A cube-map array, a volume, a 2D array and a texture with ten mip levels, one after another: Up and Down
// step the layer or slice shown, Shift+Up the mip level, each showing its own colour.
TEST(EndToEnd, UpAndDownStepArrayLayersAndVolumeSlices) {
  DRAV_END_TO_END();
  MainWindowRun run;
  constexpr int kSide = 128;
  const std::vector<std::string> paths = {
      run.files.WriteFile("cube-array.dds", qel::test::MakeCubeArrayDds(kSide, 2)),
      run.files.WriteFile("volume.dds", qel::test::MakeVolumeDds(kSide, 16)),
      run.files.WriteFile("array.dds", qel::test::MakeArrayDds(kSide, 4)),
      run.files.WriteFile("mips.dds", qel::test::MakeMipChainDds(512, 10)),
  };
  EXPECT_EQ(run.Run(paths, [&](MainWindowRun& run) {
    Session s(run);
    const int32_t cx = s.canvas().width / 2, cy = s.canvas().height / 2;
    auto expect_square = [&](int32_t side, uint32_t colour, const std::string& what) {
      s.ExpectArea(cx - side / 2 + 2, cy - side / 2 + 2, side - 4, side - 4, colour, what);
      s.ExpectBackground(cx - side / 2 - 2, cy, what);
    };
    // Presses Up or Down until the layer or slice is `layer`; every press moves it by one.
    auto step_to = [&](ViewState& state, int32_t layer) {
      while (state.layer != layer && !::testing::Test::HasFailure()) {
        const bool up = layer > state.layer;
        state.layer += up ? 1 : -1;
        s.Press(up ? XK_Up : XK_Down, 0, state);
      }
    };

    // The cube array, first: cube 1, face 1 is layer 7.
    ViewState state{true, kViewModeCubeFace, 0, 0, 0, 1.0f};
    s.Press(XK_Home, 0, state);
    expect_square(kSide, Rgb(FixtureColour(0)), "cube 0 face 0");
    step_to(state, 7);
    expect_square(kSide, Rgb(FixtureColour(7)), "cube 1 face 1");
    // In the cross the keys move by whole cubes.
    state.mode = kViewModeCubeCross;
    s.Press(XK_Return, 0, state);
    state.layer = 0;
    s.Press(XK_Down, 0, state);
    state.layer = 6;
    s.Press(XK_Up, 0, state);
    state.layer = 11;
    s.Press(XK_Up, 0, state);

    // The volume: slices 0..15, Up stops at the last.
    ASSERT_TRUE(run.ChangeAndWait([](Dravolith& app) { app.GetController()->SelectNextImage(); }));
    state = s.Read();
    EXPECT_EQ(state, (ViewState{true, kViewModeVolume, 0, 0, 0, 1.0f}));
    expect_square(kSide, Rgb(FixtureColour(0)), "slice 0");
    step_to(state, 4);
    expect_square(kSide, Rgb(FixtureColour(4)), "slice 4");
    step_to(state, 15);
    expect_square(kSide, Rgb(FixtureColour(15)), "slice 15");
    s.PressAndSettle(XK_Up);
    EXPECT_EQ(s.Read(), state);
    state.layer = 14;
    s.Press(XK_Down, 0, state);
    expect_square(kSide, Rgb(FixtureColour(14)), "slice 14");

    // The 2D array: layers 0..3.
    ASSERT_TRUE(run.ChangeAndWait([](Dravolith& app) { app.GetController()->SelectNextImage(); }));
    state = s.Read();
    EXPECT_EQ(state, (ViewState{true, kViewMode2D, 0, 0, 0, 1.0f}));
    step_to(state, 2);
    expect_square(kSide, Rgb(FixtureColour(2)), "layer 2");
    step_to(state, 3);
    expect_square(kSide, Rgb(FixtureColour(3)), "layer 3");
    s.PressAndSettle(XK_Up);
    EXPECT_EQ(s.Read(), state);

    // Ten mip levels, each its own colour, sampled at the level shown and at the same size on the screen.
    ASSERT_TRUE(run.ChangeAndWait([](Dravolith& app) { app.GetController()->SelectNextImage(); }));
    state = s.Read();
    EXPECT_EQ(state, (ViewState{true, kViewMode2D, 0, 0, 0, 1.0f}));
    expect_square(512, Rgb(FixtureColour(0)), "level 0");
    state.mip = 1;
    state.zoom = 2;
    s.Press(XK_Up, XK_Shift_L, state);
    expect_square(512, Rgb(FixtureColour(1)), "level 1");
    state.mip = 2;
    state.zoom = 4;
    s.Press(XK_Up, XK_Shift_L, state);
    expect_square(512, Rgb(FixtureColour(2)), "level 2");
    state.mip = 1;
    state.zoom = 2;
    s.Press(XK_Down, XK_Shift_L, state);
    expect_square(512, Rgb(FixtureColour(1)), "level 1 again");
  }), 0);
}

}  // namespace
}  // namespace dravolith::end_to_end
