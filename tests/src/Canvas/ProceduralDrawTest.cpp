// The procedural-item draw path on a canvas of its own: pass buffers of the render size, passes rendered
// last first with feedback and a clear on the first frame, the built-in uniforms and samplers, the picture
// on screen, the clock, and buffer sizes that are refused.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Canvas/ProceduralDrawPath.h"
#include "Composition/PassSource.h"
#include "Documents/ProceduralImageItem.h"
#include "DrawPathFixtures.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"

namespace dravolith::test {
namespace {

// A paused procedural item without passes, its render size fixed or following the canvas (0).
std::shared_ptr<ProceduralImageItem> EmptyProceduralItem(ImageController* controller, int32_t bw, int32_t bh) {
  auto item = std::make_shared<ProceduralImageItem>(controller, nullptr, false);
  item->buffer_width_ = bw;
  item->buffer_height_ = bh;
  item->playing_ = false;
  return item;
}

// Appends a pass of the source (mainImage and its block, or none for the default one).
std::shared_ptr<ShaderPass> AddPass(ProceduralImageItem& item, const std::string& source) {
  std::shared_ptr<ShaderPass> pass = item.CompileShaderPass(ParseWrappedPassSource("pass", "", source));
  EXPECT_TRUE(pass && pass->linked_) << source;
  return pass;
}

// Texel (x, y) of a pass's last picture, rows from the bottom as the pass wrote them.
std::array<float, 4> PassTexel(const ShaderPass& pass, int32_t x, int32_t y) {
  std::array<float, 4> texel = {-1.0f, -1.0f, -1.0f, -1.0f};
  if (!pass.output_texture_) return texel;
  glGetTextureSubImage(pass.output_texture_->GetOpenGLID(), 0, x, y, 0, 1, 1, 1, GL_RGBA, GL_FLOAT,
                       sizeof texel, texel.data());
  return texel;
}

void ExpectTexel(const std::array<float, 4>& actual, const std::array<float, 4>& expected, float tolerance) {
  for (size_t c = 0; c < 4; ++c) EXPECT_NEAR(actual[c], expected[c], tolerance) << "channel " << c;
}

class ProceduralDraw : public CanvasWindow {
 protected:
  void TearDown() override {
    if (harness_) On([&] { canvas_->SetImageItem(nullptr, false); });
    CanvasWindow::TearDown();
  }
  // Makes the item current and waits until it was drawn at least `frames` times since.
  void ShowFor(const std::shared_ptr<ProceduralImageItem>& item, int32_t frames = 2) {
    On([&] { canvas_->SetImageItem(item, false); });
    ASSERT_TRUE(qel::test::WaitFor(
        [&] {
          int32_t drawn = 0;
          harness_->Call([&] { drawn = item->frame_counter_; });
          return drawn >= frames;
        },
        30000));
  }
};

TEST_F(ProceduralDraw, TheTestPassFillsItsBufferWithItsGradientAndShowsItUpright) {
  Open("procedural test pass", 320, 300);
  std::shared_ptr<ProceduralImageItem> item;
  On([&] {
    item = EmptyProceduralItem(&controller_, 256, 256);
    AddPass(*item, kTestPassSource);
    item->time_ = 0.7f;
  });
  ShowFor(item);
  On([&] {
    const ShaderPass& pass = *item->GetShaderPass(0);
    ASSERT_TRUE(pass.output_texture_);
    EXPECT_EQ(pass.output_texture_->GetWidth(), 256);
    EXPECT_EQ(pass.output_texture_->GetHeight(), 256);
    const float blue = 0.5f + 0.5f * std::sin(0.7f);
    for (const auto& [x, y] : std::vector<std::array<int32_t, 2>>{{0, 0}, {255, 0}, {17, 200}, {255, 255}}) {
      SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
      ExpectTexel(PassTexel(pass, x, y), {(x + 0.5f) / 256.0f, (y + 0.5f) / 256.0f, blue, 1.0f}, 1.0f / 255.0f);
    }
  });
  // On screen red grows to the right and green upward. The corner is asked again with every read: on a
  // busy machine the window may still be placed and drawn anew after the first frames.
  std::array<uint32_t, 4> seen{};
  const bool upright = qel::test::WaitFor(
      [&] {
        std::array<int32_t, 2> corner{};
        On([&] { corner = canvas_->ComputePictureCorner(); });
        const WindowPicture picture = Grab();
        const auto red = [&](int32_t x, int32_t y) { return (picture.At(corner[0] + x, corner[1] + y) >> 16) & 0xff; };
        const auto green = [&](int32_t x, int32_t y) { return (picture.At(corner[0] + x, corner[1] + y) >> 8) & 0xff; };
        seen = {red(10, 128), red(245, 128), green(128, 245), green(128, 10)};
        return seen[0] < 30u && seen[1] > 220u && seen[2] < 30u && seen[3] > 220u;
      },
      10000);
  EXPECT_TRUE(upright) << "red left " << seen[0] << ", right " << seen[1] << "; green bottom " << seen[2] << ", top "
                       << seen[3];
}

// Pass 2 writes the frame number, pass 1 keeps pass 2's value of this frame and adds one step to its own
// picture of the last frame, pass 0 shows pass 1.
TEST_F(ProceduralDraw, PassesRenderLastFirstReadTheirOwnLastFrameAndStartCleared) {
  Open("procedural three passes", 200, 150);
  const std::string reads_two = "imgprocstart\nsampler2D a_next; sampler2D b_self; frame iFrame;\nimgprocend\n";
  std::shared_ptr<ProceduralImageItem> item;
  On([&] {
    item = EmptyProceduralItem(&controller_, 16, 8);
    const auto shown = AddPass(*item, "imgprocstart\nsampler2D a_next;\nimgprocend\n"
                                      "void mainImage(out vec4 c, in vec2 p) { c = texelFetch(a_next, ivec2(p), 0); }");
    const auto middle = AddPass(*item, reads_two + "void mainImage(out vec4 c, in vec2 p) {\n"
                                                   "  c = vec4(texelFetch(a_next, ivec2(p), 0).r,\n"
                                                   "           texelFetch(b_self, ivec2(p), 0).g + 1.0 / 64.0, 0.0, 1.0);\n"
                                                   "}");
    const auto first = AddPass(*item, "imgprocstart\nframe iFrame;\nimgprocend\n"
                                      "void mainImage(out vec4 c, in vec2 p) { c = vec4(float(iFrame) / 64.0, 0, 0, 1); }");
    shown->input_passes_[0] = middle;
    middle->input_passes_[0] = first;
    middle->input_passes_[1] = middle;
  });
  ShowFor(item, 3);
  const auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    On([&] {
      // Drawn frames 0 .. n - 1: pass 2 rendered frame n - 1 before pass 1 read it, and pass 1 counted n.
      const float n = static_cast<float>(item->frame_counter_);
      ExpectTexel(PassTexel(*item->GetShaderPass(0), 3, 5), {(n - 1.0f) / 64.0f, n / 64.0f, 0.0f, 1.0f}, 1e-4f);
    });
  };
  check("from the start");
  // Frame 0 again clears both buffers of every pass: the count starts over.
  On([&] { item->ResetFrameCounter(); });
  ShowFor(item, 2);
  check("after a restart");
}

TEST_F(ProceduralDraw, BuiltInsReachThePassesByTheNamesTheirBlockGives) {
  Open("procedural built-ins", 240, 180);
  struct Case {
    const char* what;
    int32_t bw, bh;
    std::string source;
    std::array<float, 4> expected;
    bool reads_itself = false;
  };
  const Case cases[] = {
      {"display follows the canvas", 0, 0,
       "void mainImage(out vec4 c, in vec2 p) { c = vec4(iResolution, 1.0); }", {240, 180, 0, 1}},
      {"display of a fixed size", 512, 256,
       "void mainImage(out vec4 c, in vec2 p) { c = vec4(iResolution, 1.0); }", {512, 256, 0, 1}},
      {"date of the frame's local time", 4, 4,
       "imgprocstart\ndate when;\nimgprocend\n"
       "void mainImage(out vec4 c, in vec2 p) { c = vec4(when.w - 49530.0, when.x - 2026.0, when.y, when.z); }",
       {0.25f, 0, 7, 14}},
      {"the first frame's delta is one period", 4, 4,
       "imgprocstart\ntimedelta dt; frame f; sampler2D self;\nimgprocend\n"
       "void mainImage(out vec4 c, in vec2 p) {\n"
       "  c = f == 0 ? vec4(dt, 1.0, 0.0, 1.0) : texelFetch(self, ivec2(p), 0);\n"
       "}",
       {0.016f, 1, 0, 1}, true},
      {"pointer and channel time", 4, 4,
       "imgprocstart\nmouse m; channeltime ct; time t;\nimgprocend\n"
       "void mainImage(out vec4 c, in vec2 p) { c = vec4(m.xy, ct[2], t); }", {0, 0, 0.5f, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<ProceduralImageItem> item;
    On([&] {
      canvas_->GetImpl()->procedural_->date_source = [] { return std::array<int32_t, 7>{2026, 7, 14, 13, 45, 30, 250000}; };
      canvas_->GetImpl()->procedural_->milliseconds_source = [] { return 1000.0; };
      item = EmptyProceduralItem(&controller_, c.bw, c.bh);
      const auto pass = AddPass(*item, c.source);
      if (c.reads_itself) pass->input_passes_[0] = pass;
      item->time_ = 0.5f;
    });
    ShowFor(item, 3);
    On([&] { ExpectTexel(PassTexel(*item->GetShaderPass(0), 1, 1), c.expected, 1e-3f); });
  }
}

TEST_F(ProceduralDraw, TheFirstFourSamplersInNameOrderTakeUnitsAndSlotsInTurn) {
  Open("procedural samplers", 160, 120);
  std::shared_ptr<ProceduralImageItem> item;
  std::shared_ptr<ShaderPass> pass;
  On([&] {
    item = EmptyProceduralItem(&controller_, 4, 4);
    pass = AddPass(*item,
                   "imgprocstart\nsampler2D zeta; sampler2D alpha; sampler2D mid; sampler2D zz1; sampler2D zz2;\n"
                   "channelresolution res;\nimgprocend\n"
                   "void mainImage(out vec4 c, in vec2 p) {\n"
                   "  c = texture(zeta, p) + texture(alpha, p) + texture(mid, p) + texture(zz1, p) + texture(zz2, p);\n"
                   "  c = vec4(res[0].xy, res[1].x, 1.0) + step(1e30, c.x) * c;\n"
                   "}");
    // Slot 0 (alpha) holds an 8 x 4 picture, slot 1 (mid) a 2 x 2 one.
    pass->inputs_[0].texture_ = CanvasTexture(8, 4);
    pass->inputs_[1].texture_ = CanvasTexture(2, 2);
  });
  ShowFor(item);
  On([&] {
    const qel::IOpenGLShaderProgram& program = *pass->program_;
    const GLuint name = program.GetOpenGLID();
    const auto unit = [&](const char* sampler) {
      GLint value = -1;
      glGetUniformiv(name, program.GetUniformLocation(sampler), &value);
      return value;
    };
    EXPECT_EQ(unit("alpha"), 0);
    EXPECT_EQ(unit("mid"), 1);
    EXPECT_EQ(unit("zeta"), 2);
    EXPECT_EQ(unit("zz1"), 3);
    // The fifth is never set: it keeps the default, which no slot of its own gave it.
    EXPECT_EQ(unit("zz2"), 0);
    ExpectTexel(PassTexel(*pass, 0, 0), {8, 4, 2, 1}, 1e-3f);
  });
}

TEST_F(ProceduralDraw, APausedItemIsStillDrawnWithItsTimeStandingAndARestartStartsAtZero) {
  Open("procedural clock", 160, 120);
  std::shared_ptr<ProceduralImageItem> item;
  On([&] {
    item = EmptyProceduralItem(&controller_, 4, 4);
    AddPass(*item, kTestPassSource);
    item->time_ = 2.0f;
  });
  ShowFor(item, 2);
  int32_t frames = 0;
  On([&] { frames = item->frame_counter_; });
  ShowFor(item, frames + 3);
  On([&] { EXPECT_EQ(item->time_, 2.0f); });

  On([&] {
    item->playing_ = true;
    canvas_->RestartShaderClock();
    EXPECT_EQ(item->time_, 0.0f);
    EXPECT_EQ(item->animation_frames_, 0u);
  });
  // Playing, the time follows the ticks counted for it.
  ShowFor(item, frames + 6);
  On([&] {
    EXPECT_GT(item->time_, 0.0f);
    EXPECT_NEAR(item->time_, 0.016f * static_cast<float>(item->animation_frames_), 1e-3f);
  });
}

TEST_F(ProceduralDraw, ABufferSizeTheDeviceCannotHoldIsRefusedBeforeAnythingIsMade) {
  Open("procedural refused sizes", 160, 120);
  for (const std::array<int32_t, 2>& size : {std::array<int32_t, 2>{1, 1}, {1 << 20, 4}}) {
    SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
    std::shared_ptr<ProceduralImageItem> item;
    On([&] {
      item = EmptyProceduralItem(&controller_, size[0], size[1]);
      AddPass(*item, kTestPassSource);
      canvas_->SetImageItem(item, false);
    });
    Settle();
    On([&] {
      EXPECT_EQ(item->GetStatus(), kStatusTooLarge);
      EXPECT_FALSE(item->GetShaderPass(0)->output_texture_);
    });
  }
}

// The texture item between two frames of the feedback item flattens into targets of its own: the feedback
// picture keeps counting, and the texture item still shows its texels.
TEST_F(ProceduralDraw, SwitchingBetweenAFeedbackItemAndATextureItemKeepsBothPictures) {
  Open("procedural switches", 200, 150);
  std::shared_ptr<ProceduralImageItem> feedback;
  On([&] {
    feedback = EmptyProceduralItem(&controller_, 8, 8);
    const auto pass = AddPass(*feedback, "imgprocstart\nsampler2D self;\nimgprocend\n"
                                         "void mainImage(out vec4 c, in vec2 p) {\n"
                                         "  c = vec4(0.0, texelFetch(self, ivec2(p), 0).g + 1.0 / 64.0, 0.0, 1.0);\n"
                                         "}");
    pass->input_passes_[0] = pass;
  });
  const std::shared_ptr<ImageItem> texture = PatternItem(16, 16);
  for (int round = 0; round < 50; ++round) {
    int32_t frames = 0;
    On([&] { frames = feedback->frame_counter_; });
    ShowFor(feedback, frames + 1);
    Show(texture);
  }
  std::array<int32_t, 2> corner{};
  // On a busy machine the window may show the texture a present later than the canvas drew it: the picture
  // (and where it stands) is read again until it settles, never taken from a frame still on its way.
  uint32_t shown = 0;
  EXPECT_TRUE(qel::test::WaitFor(
      [&] {
        On([&] { corner = canvas_->ComputePictureCorner(); });
        shown = Grab().At(corner[0] + 3, corner[1] + 5);
        return ChannelsNear(shown, TexelRgb(DistinctTexel(3, 5)), 2);
      },
      10000))
      << std::hex << "shown " << shown << ", texel " << TexelRgb(DistinctTexel(3, 5)) << std::dec << " at corner "
      << corner[0] << ", " << corner[1];
  ShowFor(feedback, 52);
  On([&] {
    const float n = static_cast<float>(feedback->frame_counter_);
    ExpectTexel(PassTexel(*feedback->GetShaderPass(0), 2, 2), {0.0f, n / 64.0f, 0.0f, 1.0f}, 1e-4f);
  });
}

// The clock an item takes as it becomes current, against the canvas clock.
TEST(ProceduralClock, AnItemBecomingCurrentTakesTheCanvasClockAsItsStateAsks) {
  struct Case {
    const char* what;
    bool playing;
    bool restart;
    int64_t item_epoch;
    uint64_t frames, tick_base;
    uint64_t expected_frames, expected_base;
  };
  // The canvas stands at tick 100 of epoch 1.
  const Case cases[] = {
      {"playing runs on by the ticks since", true, false, 1, 40, 90, 50, 100},
      {"a restarted canvas clock is taken whole", true, false, 0, 40, 90, 100, 100},
      {"ticks below the base start over", true, false, 1, 40, 120, 0, 100},
      {"the restart flag starts at zero", true, true, 1, 40, 90, 0, 100},
      {"paused keeps its clock", false, false, 1, 40, 90, 40, 90},
      {"paused after a restart starts at zero", false, false, 0, 40, 90, 0, 100},
  };
  ImageCanvas canvas(nullptr);
  ImageCanvasImpl& impl = *canvas.GetImpl();
  impl.procedural_->tick_count = 100;
  impl.procedural_->clock_epoch = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProceduralImageItem item(nullptr, nullptr, false);
    item.playing_ = c.playing;
    item.animation_epoch_ = c.item_epoch;
    item.animation_frames_ = c.frames;
    item.animation_tick_base_ = c.tick_base;
    item.time_ = 9.0f;
    impl.TakeItemClock(item, c.restart);
    EXPECT_EQ(item.animation_frames_, c.expected_frames);
    EXPECT_EQ(item.animation_tick_base_, c.expected_base);
    if (c.playing) EXPECT_FLOAT_EQ(item.time_, 0.016f * static_cast<float>(c.expected_frames));
  }
}

}  // namespace
}  // namespace dravolith::test
