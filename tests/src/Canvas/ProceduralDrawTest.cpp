// The procedural-item draw path on a canvas of its own: pass buffers of the render size, passes rendered
// last first with feedback and a clear on the first frame, the built-in uniforms and samplers, the picture
// on screen through the views' exposure, tone map, split and probe or, with nothing to adjust, as it is,
// the clock on a window, a canvas of no size, buffer sizes that are refused, and Vulkan, where no pass
// links. The driver's debug output is on: an OpenGL error fails the test.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Canvas/OpenGL/ComputeExposureGL.h"
#include "Canvas/OpenGL/ComputePixelProbe.h"
#include "Canvas/ProceduralDrawPath.h"
#include "Canvas/ShaderMath.h"
#include "Composition/PassSource.h"
#include "Documents/ProceduralImageItem.h"
#include "DrawPathFixtures.h"
#include "Panels/CanvasDisplaySettings.h"
#include "Panels/CanvasTools.h"
#include "Qel/Text/StaticTextLine.h"
#include "QelCore/StringUtilities.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"
#include "support/KeepDriverLoaded.h"
#include "support/PrivateXServer.h"

namespace dravolith::test {
namespace {

// Other tests' windows on a shared server could cover this one's while its pixels are read.
DRAV_USE_PRIVATE_X_SERVER();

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

// One pass reading its own last picture through "self": c = vec4(<colour with g>) where g is the green it
// read (an expression of `g`).
std::shared_ptr<ProceduralImageItem> FeedbackItem(ImageController* controller, int32_t bw, int32_t bh,
                                                  const std::string& colour) {
  auto item = EmptyProceduralItem(controller, bw, bh);
  const auto pass = AddPass(*item, "imgprocstart\nsampler2D self;\nimgprocend\n"
                                   "void mainImage(out vec4 c, in vec2 p) {\n"
                                   "  float g = texelFetch(self, ivec2(p), 0).g;\n"
                                   "  c = vec4(" + colour + ");\n"
                                   "}");
  pass->input_passes_[0] = pass;
  return item;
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
  // The window with the driver's debug output on: every error it reports fails the test.
  void Open(const std::string& title, int32_t width, int32_t height) {
    CanvasWindow::Open(title, width, height);
    On([&] {
      glEnable(GL_DEBUG_OUTPUT);
      glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
      glDebugMessageCallback(&ProceduralDraw::OnDebugMessage, &gl_errors_);
    });
  }
  void TearDown() override {
    if (harness_) {
      On([&] {
        canvas_->SetImageItem(nullptr, false);
        glDebugMessageCallback(nullptr, nullptr);
        for (const std::string& error : gl_errors_) ADD_FAILURE() << "OpenGL: " << error;
      });
    }
    CanvasWindow::TearDown();
  }
  static void GLAPIENTRY OnDebugMessage(GLenum, GLenum type, GLuint, GLenum, GLsizei, const GLchar* text,
                                        const void* errors) {
    if (type == GL_DEBUG_TYPE_ERROR && errors) {
      static_cast<std::vector<std::string>*>(const_cast<void*>(errors))->push_back(text ? text : "");
    }
  }
  // Reported on the window thread, read there.
  std::vector<std::string> gl_errors_;
  // Makes the item current and asks for frames until its frame counter reaches `frames` (a paused item is
  // drawn only when asked).
  void ShowFor(const std::shared_ptr<ProceduralImageItem>& item, int32_t frames = 2) {
    On([&] { canvas_->SetImageItem(item, false); });
    ASSERT_TRUE(qel::test::WaitFor(
        [&] {
          int32_t drawn = 0;
          harness_->Call([&] {
            drawn = item->frame_counter_;
            if (drawn < frames) canvas_->RequestRedraw();
          });
          return drawn >= frames;
        },
        30000));
  }
  uint64_t Ticks() {
    uint64_t ticks = 0;
    On([&] { ticks = canvas_->GetImpl()->procedural_->tick_count; });
    return ticks;
  }
  // Whether the canvas is drawn during the next five ticks of the clock, as `draws` says, within a few tries
  // (what the last change asked for, a read-back landing, may still draw it once or twice).
  bool TicksDraw(bool draws) {
    return qel::test::WaitFor([&] {
      const uint64_t drawn = Counts().frames, ticks = Ticks();
      if (!qel::test::WaitFor([&] { return Ticks() >= ticks + 5; }, 5000)) return false;
      return (Counts().frames > drawn) == draws;
    }, 20000);
  }
  // Stops the animation timer: the window falls quiet and draws only when asked, so that its pixels and
  // the passes' read-backs are read from a settled frame.
  void HoldClock() {
    On([&] { canvas_->GetImpl()->StopAnimationTimer(); });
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
  // On screen red grows to the right and green upward.
  HoldClock();
  std::array<int32_t, 2> corner{};
  On([&] { corner = canvas_->ComputePictureCorner(); });
  const WindowPicture picture = Grab();
  const auto red = [&](int32_t x, int32_t y) { return (picture.At(corner[0] + x, corner[1] + y) >> 16) & 0xff; };
  const auto green = [&](int32_t x, int32_t y) { return (picture.At(corner[0] + x, corner[1] + y) >> 8) & 0xff; };
  EXPECT_LT(red(10, 128), 30u);
  EXPECT_GT(red(245, 128), 220u);
  EXPECT_LT(green(128, 245), 30u);
  EXPECT_GT(green(128, 10), 220u);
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
  Open("procedural built-ins", 1280, 720);
  struct Case {
    const char* what;
    int32_t bw, bh;
    std::string source;
    std::array<float, 4> expected;
    bool reads_itself = false;
  };
  const Case cases[] = {
      {"display follows the canvas", 0, 0,
       "void mainImage(out vec4 c, in vec2 p) { c = vec4(iResolution, 1.0); }", {1280, 720, 0, 1}},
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

// Paused, the clock's ticks draw nothing and the time stands; a frame asked for still runs the passes at that
// time. Restarted and playing, the time starts at zero and the ticks alone draw frames.
TEST_F(ProceduralDraw, APausedItemIsDrawnOnlyWhenAskedWithItsTimeStandingAndARestartStartsAtZero) {
  Open("procedural clock", 160, 120);
  std::shared_ptr<ProceduralImageItem> item;
  On([&] {
    item = EmptyProceduralItem(&controller_, 4, 4);
    AddPass(*item, kTestPassSource);
    item->time_ = 2.0f;
  });
  ShowFor(item, 1);
  EXPECT_TRUE(TicksDraw(false)) << "the ticks keep drawing a paused item";
  int32_t frames = 0;
  On([&] { frames = item->frame_counter_; });
  EXPECT_TRUE(TicksDraw(false));
  On([&] {
    EXPECT_EQ(item->frame_counter_, frames);
    EXPECT_EQ(item->time_, 2.0f);
  });

  ShowFor(item, frames + 1);
  On([&] {
    EXPECT_EQ(item->time_, 2.0f);
    const float blue = 0.5f + 0.5f * std::sin(2.0f);
    EXPECT_NEAR(PassTexel(*item->GetShaderPass(0), 1, 1)[2], blue, 1.0f / 255.0f);
  });

  On([&] {
    frames = item->frame_counter_;
    item->playing_ = true;
    canvas_->RestartShaderClock();
    EXPECT_EQ(item->time_, 0.0f);
    EXPECT_EQ(item->animation_frames_, 0u);
  });
  // Playing, the ticks draw and the time follows the ticks counted for it.
  ASSERT_TRUE(qel::test::WaitFor([&] {
    int32_t drawn = 0;
    harness_->Call([&] { drawn = item->frame_counter_; });
    return drawn >= frames + 3;
  }, 30000));
  On([&] {
    EXPECT_GT(item->time_, 0.0f);
    EXPECT_NEAR(item->time_, 0.016f * static_cast<float>(item->animation_frames_), 1e-3f);
  });
}

// The clock's ticks draw the canvas while its item plays, or while the selected output modifier plays.
TEST_F(ProceduralDraw, TheTicksDrawWhileTheItemOrTheSelectedModifierPlays) {
  Open("procedural tick draws", 160, 120);
  struct Case {
    const char* what;
    bool item_plays, modifier_plays, draws;
  };
  const Case cases[] = {
      {"both paused", false, false, false},
      {"the item plays", true, false, true},
      {"the modifier plays", false, true, true},
      {"both paused again", false, false, false},
  };
  std::shared_ptr<ProceduralImageItem> item, modifier;
  On([&] {
    item = EmptyProceduralItem(&controller_, 4, 4);
    AddPass(*item, kTestPassSource);
    modifier = EmptyProceduralItem(&controller_, 4, 4);
    AddPass(*modifier, "void mainImage(out vec4 c, in vec2 p) { c = vec4(1.0) - texelFetch(iChannel0, ivec2(p), 0); }");
    ASSERT_TRUE(canvas_->AddOutputModifier(modifier));
    canvas_->SelectOutputModifier(modifier);
  });
  ShowFor(item, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    On([&] {
      item->playing_ = c.item_plays;
      modifier->playing_ = c.modifier_plays;
    });
    EXPECT_TRUE(TicksDraw(c.draws));
  }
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
    feedback = FeedbackItem(&controller_, 8, 8, "0.0, g + 1.0 / 64.0, 0.0, 1.0");
  });
  const std::shared_ptr<ImageItem> texture = PatternItem(16, 16);
  // The texture item's exposure readouts, measured before any procedural frame.
  Show(texture);
  const auto readouts = [&] {
    std::array<double, 2> values{};
    On([&] {
      const ComputeExposureGL& exposure = *canvas_->GetImpl()->exposure_pass_gl_;
      values = {exposure.GetLogAverageLuminance(), exposure.GetMeanLuminance()};
    });
    return values;
  };
  std::array<double, 2> measured{};
  // The read-back lands a frame or more after its pass.
  ASSERT_TRUE(qel::test::WaitFor([&] {
    Settle();
    measured = readouts();
    return measured[1] > 0.0;
  }, 30000));
  for (int round = 0; round < 50; ++round) {
    int32_t frames = 0;
    On([&] { frames = feedback->frame_counter_; });
    ShowFor(feedback, frames + 1);
    Show(texture);
  }
  std::array<int32_t, 2> corner{};
  On([&] { corner = canvas_->ComputePictureCorner(); });
  const uint32_t shown = Grab().At(corner[0] + 3, corner[1] + 5);
  EXPECT_TRUE(ChannelsNear(shown, TexelRgb(DistinctTexel(3, 5)), 2))
      << std::hex << "shown " << shown << ", texel " << TexelRgb(DistinctTexel(3, 5));
  // The feedback item's frames measured its own picture; the texture item's readouts are its own again,
  // on the panel as well.
  std::array<double, 2> now{};
  EXPECT_TRUE(qel::test::WaitFor([&] {
    Settle();
    now = readouts();
    return std::abs(now[0] - measured[0]) < 1e-5 && std::abs(now[1] - measured[1]) < 1e-5;
  }, 30000)) << now[0] << ", " << now[1] << " against " << measured[0] << ", " << measured[1];
  On([&] {
    const CanvasDisplaySettings& panel = *static_cast<CanvasTools*>(canvas_->GetTools())->DisplaySettings();
    EXPECT_EQ(panel.luminance_log_avg_label_->GetText(), qel::DoubleToString(now[0], 5));
    EXPECT_EQ(panel.luminance_avg_label_->GetText(), qel::DoubleToString(now[1], 5));
  });
  ShowFor(feedback, 52);
  On([&] {
    const float n = static_cast<float>(feedback->frame_counter_);
    ExpectTexel(PassTexel(*feedback->GetShaderPass(0), 2, 2), {0.0f, n / 64.0f, 0.0f, 1.0f}, 1e-4f);
  });
}

// Pass 0's picture, of values beyond 1, goes the way a texture's does: each view's exposure and tone map
// (the right half through the second view's set in split view), and the exposure pass measures it.
TEST_F(ProceduralDraw, APassPictureIsExposedToneMappedAndSplitLikeATexture) {
  Open("procedural views", 320, 200);
  const Float3 colour = {1.6f, 0.8f, 0.4f};
  struct Case {
    const char* what;
    std::array<float, 2> exposure;  // stops of the first and the second set
    bool split;
    bool gamma;
  };
  const Case cases[] = {
      {"as rendered, clamped", {0.0f, 0.0f}, false, false},
      {"one stop down", {-1.0f, 0.0f}, false, false},
      {"encoded for display gamma", {-2.0f, 0.0f}, false, true},
      {"split, the right half a stop down", {0.0f, -1.0f}, true, false},
  };
  std::shared_ptr<ProceduralImageItem> item;
  On([&] {
    item = EmptyProceduralItem(&controller_, 200, 40);
    AddPass(*item, "void mainImage(out vec4 c, in vec2 p) { c = vec4(1.6, 0.8, 0.4, 1.0); }");
  });
  ShowFor(item);
  HoldClock();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    On([&] {
      item->view_settings_[0].transform_.exposureScale = c.exposure[0];
      item->view_settings_[1].transform_.exposureScale = c.exposure[1];
      item->split_view_ = c.split;
      item->view_settings_index_[1] = c.split ? 1 : -1;
      item->gamma_correct_display_ = c.gamma;
      item->display_settings_changed_ = true;
    });
    const auto expected = [&](float stops) {
      const float scale = std::exp2(stops);
      const Float3 shown = ToneMapSDRColor({colour[0] * scale, colour[1] * scale, colour[2] * scale}, c.gamma);
      uint32_t rgb = 0;
      for (float channel : shown) rgb = rgb << 8 | static_cast<uint32_t>(std::lround(channel * 255.0f));
      return rgb;
    };
    std::array<int32_t, 2> corner{};
    On([&] { corner = canvas_->ComputePictureCorner(); });
    const WindowPicture picture = Grab();
    // Both ends of the picture, clear of the split handle in the middle of the canvas.
    const uint32_t left = picture.At(corner[0] + 6, corner[1] + 20), right = picture.At(corner[0] + 193, corner[1] + 20);
    EXPECT_TRUE(ChannelsNear(left, expected(c.exposure[0]), 1)) << std::hex << left << " for " << expected(c.exposure[0]);
    const float right_stops = c.split ? c.exposure[1] : c.exposure[0];
    EXPECT_TRUE(ChannelsNear(right, expected(right_stops), 1)) << std::hex << right << " for " << expected(right_stops);
  }
  // The measurement is of the pass's picture: its luminance everywhere.
  const double luminance = 0.2126729 * colour[0] + 0.7151522 * colour[1] + 0.0721750 * colour[2];
  double mean = 0.0;
  EXPECT_TRUE(qel::test::WaitFor([&] {
    Settle();
    On([&] { mean = canvas_->GetImpl()->exposure_pass_gl_->GetMeanLuminance(); });
    return std::abs(mean - luminance) < 1e-3;
  }, 30000)) << mean << " against " << luminance;
}

// With nothing to adjust but a neutral grade (or no grade), pass 0's picture goes to the canvas without the
// image pass and the chains, and the window holds exactly what the chains would have made of it (values
// beyond [0, 1], negative channels and an alpha of 0.5 included); anything that adjusts or reads the views
// brings the chains back.
TEST_F(ProceduralDraw, ANeutralItemShowsItsPictureAsTheChainsWouldAndASettingBringsThemBack) {
  Open("procedural as is", 200, 150);
  std::shared_ptr<ProceduralImageItem> item;
  On([&] {
    item = EmptyProceduralItem(&controller_, 60, 40);
    AddPass(*item, "void mainImage(out vec4 c, in vec2 p) {\n"
                   "  vec2 t = floor(p);\n"
                   "  c = vec4(mod(t.x, 7.0) == 0.0 ? 1.7 : (20.0 + 3.0 * t.x) / 255.0,\n"
                   "           mod(t.y, 5.0) == 0.0 ? -0.4 : (20.0 + 3.0 * t.y) / 255.0,\n"
                   "           (200.0 - t.x - t.y) / 255.0, 0.5);\n"
                   "}");
  });
  ShowFor(item);
  HoldClock();
  std::vector<ViewSettings> neutral;
  On([&] { neutral = item->view_settings_; });
  struct Case {
    const char* what;
    std::function<void(ImageCanvasImpl&, ProceduralImageItem&)> set;
    bool as_is;
  };
  const auto zoom = [](float z, int32_t x, int32_t y) {
    return [=](ImageCanvasImpl&, ProceduralImageItem& i) {
      i.fit_to_canvas_ = false;
      i.zoom_set_by_user_ = true;
      i.SetZoom(z);
      i.SetPanOffset(x, y);
    };
  };
  const Case cases[] = {
      {"1:1", zoom(1.0f, 0, 0), true},
      {"2.5 times, panned", zoom(2.5f, -13, 7), false},
      {"3 times, panned past the edge", zoom(3.0f, 41, -22), true},
      {"minified", zoom(0.5f, 0, 0), false},
      {"no grade", [](ImageCanvasImpl&, ProceduralImageItem& i) { i.view_settings_[0].transform_.input_texture_color_space = 1; }, true},
      {"no grade, 3 times", [zoom](ImageCanvasImpl& c, ProceduralImageItem& i) {
         zoom(3.0f, 5, -4)(c, i);
         i.view_settings_[0].transform_.input_texture_color_space = 1;
       }, true},
      {"one stop down", [](ImageCanvasImpl&, ProceduralImageItem& i) { i.view_settings_[0].transform_.exposureScale = -1.0f; }, false},
      {"automatic exposure", [](ImageCanvasImpl&, ProceduralImageItem& i) { i.view_settings_[0].transform_.applyAutoExposure = 1; }, false},
      {"graded", [](ImageCanvasImpl&, ProceduralImageItem& i) {
         i.view_settings_[0].transform_.input_texture_color_space = 0;
         i.view_settings_[0].transform_.rgbGamma[1] = 1.2f;
       }, false},
      {"4 times, panned", zoom(4.0f, -13, 7), true},
      {"display gamma", [](ImageCanvasImpl&, ProceduralImageItem& i) { i.gamma_correct_display_ = true; }, false},
      {"Reinhard", [](ImageCanvasImpl&, ProceduralImageItem& i) { i.view_settings_[0].tonemap_operator_ = kToneMapReinhard; }, false},
      {"the red channel", [](ImageCanvasImpl& c, ProceduralImageItem&) { c.channel_mask_ = 1; }, false},
      {"background", [](ImageCanvasImpl& c, ProceduralImageItem&) { c.show_background_ = true; }, false},
      {"linear filtering", [](ImageCanvasImpl& c, ProceduralImageItem&) { c.linear_filtering_ = true; }, false},
      {"a marked texel", [](ImageCanvasImpl& c, ProceduralImageItem&) { c.marked_texel_ = {5.0f, 5.0f}; }, false},
      {"split", [](ImageCanvasImpl&, ProceduralImageItem& i) {
         i.split_view_ = true;
         i.view_settings_index_[1] = 1;
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    On([&] {
      ImageCanvasImpl& impl = *canvas_->GetImpl();
      // Neutral, fitted to nothing, then the case's change.
      impl.channel_mask_ = 0;
      impl.show_background_ = false;
      impl.linear_filtering_ = false;
      impl.marked_texel_ = {-1.0f, -1.0f};
      // A new item's settings: a neutral grade, whose round trip through AP0 changes a negative channel.
      item->view_settings_ = neutral;
      item->view_settings_index_[0] = 0;
      item->view_settings_index_[1] = 0;
      item->split_view_ = false;
      item->gamma_correct_display_ = false;
      zoom(1.0f, 0, 0)(impl, *item);
      c.set(impl, *item);
      item->display_settings_changed_ = true;
      impl.procedural_->show_as_is = true;
    });
    const DrawPathCounts before = Counts();
    const WindowPicture shown = Grab();
    const DrawPathCounts after = Counts();
    EXPECT_EQ(after.image_passes == before.image_passes && after.view_chains == before.view_chains, c.as_is)
        << after.image_passes - before.image_passes << " image passes, " << after.view_chains - before.view_chains
        << " chains";
    On([&] { canvas_->GetImpl()->procedural_->show_as_is = false; });
    const WindowPicture chained = Grab();
    ASSERT_EQ(shown.pixels.size(), chained.pixels.size());
    size_t differing = 0;
    for (size_t i = 0; i < shown.pixels.size(); ++i) differing += shown.pixels[i] != chained.pixels[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u);
  }
  On([&] { canvas_->GetImpl()->procedural_->show_as_is = true; });
}

// A feedback pass keeps counting while the chains go and come back: the picture on screen is the pass's,
// clamped as it is, halved a stop down.
TEST_F(ProceduralDraw, AFeedbackPassKeepsItsHistoryWhileTheChainsGoAndComeBack) {
  Open("procedural switch both ways", 160, 120);
  std::shared_ptr<ProceduralImageItem> item;
  On([&] {
    item = FeedbackItem(&controller_, 16, 8, "1.6, g + 1.0 / 256.0, 0.25, 1.0");
  });
  ShowFor(item);
  HoldClock();
  for (const float stops : {0.0f, -1.0f, 0.0f, -1.0f}) {
    SCOPED_TRACE(stops);
    On([&] {
      item->view_settings_[0].transform_.exposureScale = stops;
      item->view_settings_[0].transform_.input_texture_color_space = 1;
      item->display_settings_changed_ = true;
    });
    const DrawPathCounts before = Counts();
    const WindowPicture picture = Grab();
    EXPECT_EQ(Counts().view_chains > before.view_chains, stops != 0.0f);
    std::array<int32_t, 2> corner{};
    float count = 0.0f;
    On([&] {
      corner = canvas_->ComputePictureCorner();
      // Half floats: 1.6 is held as 1.5996, and from 8 on a step of 1/256 is half the spacing and rounds
      // away, so a slow machine that draws more than 2048 frames sees the count stop there.
      count = std::min(static_cast<float>(item->frame_counter_), 2048.0f) / 256.0f;
      ExpectTexel(PassTexel(*item->GetShaderPass(0), 2, 2), {1.6f, count, 0.25f, 1.0f}, 1e-3f);
    });
    const float scale = std::exp2(stops);
    const Float3 expected = ToneMapSDRColor({1.6f * scale, count * scale, 0.25f * scale}, false);
    uint32_t rgb = 0;
    for (float channel : expected) rgb = rgb << 8 | static_cast<uint32_t>(std::lround(channel * 255.0f));
    const uint32_t at = picture.At(corner[0] + 2, corner[1] + 5);
    EXPECT_TRUE(ChannelsNear(at, rgb, 1)) << std::hex << at << " for " << rgb;
  }
}

// A frame that draws the canvas only for damage (a view over it drew) shows the passes' last pictures as
// they are, without running a pass; the canvas's own redraw runs them again. The pass steps its green on
// every run, so a run shows.
TEST_F(ProceduralDraw, ADrawForDamageAloneShowsTheLastPicturesWithoutRunningThePasses) {
  Open("procedural damage only", 160, 120);
  std::shared_ptr<ProceduralImageItem> item;
  On([&] {
    item = FeedbackItem(&controller_, 16, 8, "0.5, fract(g + 0.25), 0.25, 1.0");
  });
  ShowFor(item);
  HoldClock();
  const WindowPicture shown = Grab();
  int32_t frames = 0;
  uint64_t drawn = 0;
  std::array<float, 4> texel{};
  On([&] {
    frames = item->frame_counter_;
    drawn = canvas_->GetImpl()->draw_state_.counts.frames;
    texel = PassTexel(*item->GetShaderPass(0), 2, 2);
    canvas_->QueueRedrawRegion();
  });
  ASSERT_TRUE(qel::test::WaitFor([&] { return Counts().frames > drawn; }, 30000));
  harness_->WaitForIdle(100, 5000);
  const WindowPicture damaged = Grab(false);
  On([&] {
    EXPECT_EQ(item->frame_counter_, frames) << "no pass ran";
    ExpectTexel(PassTexel(*item->GetShaderPass(0), 2, 2), texel, 0.0f);
  });
  EXPECT_EQ(damaged.pixels, shown.pixels);

  // A plain pointer move changes nothing the passes read: the canvas draws, the passes do not run.
  On([&] {
    drawn = canvas_->GetImpl()->draw_state_.counts.frames;
    canvas_->GetImpl()->OnMouseMove(40, 30, 0, 0, 0, 0);
  });
  ASSERT_TRUE(qel::test::WaitFor([&] { return Counts().frames > drawn; }, 30000));
  harness_->WaitForIdle(100, 5000);
  On([&] {
    EXPECT_EQ(item->frame_counter_, frames) << "no pass ran for a hover";
    ExpectTexel(PassTexel(*item->GetShaderPass(0), 2, 2), texel, 0.0f);
  });

  // Asked by the canvas, the passes run: the green moves on.
  const WindowPicture again = Grab();
  On([&] {
    EXPECT_GT(item->frame_counter_, frames);
    EXPECT_NE(PassTexel(*item->GetShaderPass(0), 2, 2)[1], texel[1]);
  });
  EXPECT_NE(again.pixels, shown.pixels);
}

// A press and a drag over the picture (which pans) draw the canvas; the passes run again only when one of
// them reads the pointer, and then they see where it went.
TEST_F(ProceduralDraw, APressAndDragRunThePassesOnlyWhenOneReadsThePointer) {
  Open("procedural pointer", 160, 120);
  struct Case {
    const char* what;
    std::string source;
    bool reads;
  };
  const Case cases[] = {
      {"a pass that never reads the pointer", "void mainImage(out vec4 c, in vec2 p) { c = vec4(0.5, 0, 0, 1); }",
       false},
      {"a pass reading the pointer",
       "imgprocstart\nmouse m;\nimgprocend\n"
       "void mainImage(out vec4 c, in vec2 p) { c = vec4(m.xy / 16.0, m.zw / 16.0); }",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<ProceduralImageItem> item;
    On([&] {
      item = EmptyProceduralItem(&controller_, 16, 8);
      AddPass(*item, c.source);
    });
    ShowFor(item);
    HoldClock();
    harness_->WaitForIdle(100, 5000);
    int32_t frames = 0;
    uint64_t drawn = 0;
    On([&] {
      frames = item->frame_counter_;
      drawn = canvas_->GetImpl()->draw_state_.counts.frames;
      // The canvas's centre lies on the picture at any zoom.
      ImageCanvasImpl& impl = *canvas_->GetImpl();
      impl.OnMouseDown(80, 60, ImageCanvasImpl::kLeftPressed, 0);
      impl.OnMouseDrag(84, 62, 4, 2, ImageCanvasImpl::kLeftPressed, 0);
    });
    ASSERT_TRUE(qel::test::WaitFor([&] { return Counts().frames > drawn; }, 30000)) << "the drag draws the canvas";
    harness_->WaitForIdle(100, 5000);
    On([&] {
      EXPECT_EQ(item->frame_counter_ > frames, c.reads);
      const std::array<float, 4> texel = PassTexel(*item->GetShaderPass(0), 1, 1);
      if (c.reads) {
        EXPECT_GT(texel[0], 0.0f) << "the pointer's texel reaches the pass";
        EXPECT_GT(texel[2], 0.0f) << "and where it was pressed";
      } else {
        ExpectTexel(texel, {0.5f, 0.0f, 0.0f, 1.0f}, 1e-3f);
      }
      canvas_->GetImpl()->OnMouseUp(84, 62, ImageCanvasImpl::kLeftReleased, 0);
    });
  }
}

// A marked texel is probed in the image pass's copy of pass 0's picture, rows counted from the top.
TEST_F(ProceduralDraw, TheProbeReadsTheMarkedTexelOfThePassPicture) {
  Open("procedural probe", 160, 120);
  std::shared_ptr<ProceduralImageItem> item;
  On([&] {
    item = EmptyProceduralItem(&controller_, 16, 8);
    AddPass(*item, "void mainImage(out vec4 c, in vec2 p) { c = vec4(p / 64.0, 0.25, 1.0); }");
    canvas_->GetImpl()->marked_texel_ = {3.0f, 1.0f};
  });
  ShowFor(item);
  HoldClock();
  // Row 1 from the top is row 6 from the bottom, where the pass wrote it.
  const std::array<float, 4> expected = {3.5f / 64.0f, 6.5f / 64.0f, 0.25f, 1.0f};
  ProbeTexel probed{};
  EXPECT_TRUE(qel::test::WaitFor([&] {
    Settle();
    On([&] { probed = canvas_->GetImpl()->probe_pass_gl_->GetPixelColor(0); });
    return probed != ProbeTexel{0.0f, 0.0f, 0.0f, 1.0f};
  }, 30000));
  ExpectTexel(probed, expected, 1e-3f);
}

// A playing item made current again after a texture item resumes at its frame count (the timer stood
// still meanwhile); after another procedural item it runs on by the ticks that item counted.
TEST_F(ProceduralDraw, APlayingItemKeepsItsClockAcrossSwitchesOnAWindow) {
  Open("procedural clock switches", 160, 120);
  std::shared_ptr<ProceduralImageItem> first, second;
  On([&] {
    for (auto* item : {&first, &second}) {
      *item = EmptyProceduralItem(&controller_, 4, 4);
      AddPass(**item, kTestPassSource);
      (*item)->playing_ = true;
    }
  });
  const std::shared_ptr<ImageItem> texture = PatternItem(8, 8);
  const auto ticks_of = [&](const std::shared_ptr<ProceduralImageItem>& item, uint64_t at_least) {
    EXPECT_TRUE(qel::test::WaitFor([&] {
      uint64_t frames = 0;
      harness_->Call([&] { frames = item->animation_frames_; });
      return frames >= at_least;
    }, 30000));
  };
  On([&] { canvas_->SetImageItem(first, false); });
  ticks_of(first, 3);

  uint64_t left_at = 0, tick_at = 0;
  On([&] {
    left_at = first->animation_frames_;
    canvas_->SetImageItem(texture, false);
    tick_at = canvas_->GetImpl()->procedural_->tick_count;
  });
  Settle();
  Settle();
  On([&] {
    EXPECT_EQ(canvas_->GetImpl()->procedural_->tick_count, tick_at) << "no ticks under a texture item";
    canvas_->SetImageItem(first, false);
    EXPECT_EQ(first->animation_frames_, left_at);
    EXPECT_FLOAT_EQ(first->time_, static_cast<float>(0.016 * static_cast<double>(left_at)));
    left_at = first->animation_frames_;
    tick_at = canvas_->GetImpl()->procedural_->tick_count;
    canvas_->SetImageItem(second, false);
  });
  EXPECT_TRUE(qel::test::WaitFor([&] {
    uint64_t ticks = 0;
    harness_->Call([&] { ticks = canvas_->GetImpl()->procedural_->tick_count; });
    return ticks >= tick_at + 3;
  }, 30000));
  On([&] {
    const uint64_t ticks = canvas_->GetImpl()->procedural_->tick_count - tick_at;
    canvas_->SetImageItem(first, false);
    EXPECT_GE(ticks, 3u);
    EXPECT_EQ(first->animation_frames_, left_at + ticks);
    EXPECT_FLOAT_EQ(first->time_, static_cast<float>(0.016 * static_cast<double>(left_at + ticks)));
  });
}

// A canvas squeezed to nothing while its item plays: frames are skipped without an OpenGL error while the
// clock runs on, and the window draws the item again once the canvas has its size back.
TEST_F(ProceduralDraw, ACanvasOfNoSizeWhilePlayingSkipsFramesAndDrawsAgainAtItsSize) {
  Open("procedural no size", 160, 120);
  std::shared_ptr<ProceduralImageItem> item;
  On([&] {
    item = EmptyProceduralItem(&controller_, 0, 0);
    AddPass(*item, "void mainImage(out vec4 c, in vec2 p) { c = vec4(iResolution, 1.0); }");
    item->playing_ = true;
  });
  ShowFor(item, 2);
  int32_t frames = 0;
  On([&] {
    while (glGetError() != GL_NO_ERROR) {
    }
    ImageCanvasImpl& impl = *canvas_->GetImpl();
    qel::GraphicsEngine& engine = *harness_->thread()->GetGraphicsDisplay()->GetGraphicsEngine();
    frames = item->frame_counter_;
    const float time = item->time_;
    canvas_->SetMinimumSize(0, 0);
    canvas_->SetGeometry(0, 0, 0, 0);
    // Ticks and the frames they ask for, as the window thread would run them.
    for (int tick = 0; tick < 3; ++tick) {
      impl.OnAnimationTick(nullptr);
      canvas_->Draw(engine, true);
    }
    EXPECT_EQ(item->frame_counter_, frames);
    EXPECT_EQ(item->GetWidth(), 0);
    EXPECT_GT(item->time_, time);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    canvas_->SetGeometry(0, 0, 160, 120);
  });
  ShowFor(item, frames + 2);
  On([&] {
    const ShaderPass& pass = *item->GetShaderPass(0);
    ASSERT_TRUE(pass.output_texture_);
    EXPECT_EQ(pass.output_texture_->GetWidth(), 160);
    EXPECT_EQ(pass.output_texture_->GetHeight(), 120);
    ExpectTexel(PassTexel(pass, 1, 1), {160.0f, 120.0f, 0.0f, 1.0f}, 1e-3f);
  });
}

// On Vulkan a pass is listed but never linked: its compile is reported failed and the canvas draws nothing
// of the item.
TEST(ProceduralOnVulkan, APassReportsAFailedCompileAndNothingIsDrawn) {
  ImageController controller;
  std::vector<std::string> messages;
  controller.compile_message_reported.connect([&](const std::string& text) { messages.push_back(text); });
  ImageCanvas* canvas = nullptr;
  auto harness = std::make_unique<qel::test::WindowThreadHarness>(qel::test::WindowThreadHarness::Options{
      .title = "procedural vulkan", .width = 160, .height = 120, .graphics_api = qel::kGraphicsApiVulkan,
      .before_loop = [&](qel::WindowThread& thread) {
        canvas = new ImageCanvas(&controller, __FILE__, __LINE__);
        auto* layout = new qel::VLayout;
        layout->AppendView(canvas, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
        thread.SetLayout(layout);
      }});
  ASSERT_TRUE(harness->ok());
  qel::test::KeepVulkanDriverLoaded();
  std::shared_ptr<ProceduralImageItem> item;
  ASSERT_TRUE(harness->Call([&] {
    item = EmptyProceduralItem(&controller, 8, 8);
    item->CompileShaderPass(ParseWrappedPassSource("pass", "", kTestPassSource));
    canvas->SetImageItem(item, false);
  }));
  const uint64_t presented = harness->thread()->GetPresentedFrameCount();
  EXPECT_TRUE(qel::test::WaitFor([&] { return harness->thread()->GetPresentedFrameCount() >= presented + 3; }, 30000));
  ASSERT_TRUE(harness->Call([&] {
    // Drawn as the window thread would, on the Vulkan engine.
    canvas->Draw(*harness->thread()->GetGraphicsDisplay()->GetGraphicsEngine(), true);
    EXPECT_EQ(messages, std::vector<std::string>{"glsl compile pass : failed"});
    ASSERT_EQ(item->GetShaderPassCount(), 1);
    EXPECT_FALSE(item->GetShaderPass(0)->linked_);
    EXPECT_FALSE(item->GetShaderPass(0)->output_texture_);
    EXPECT_EQ(canvas->GetImpl()->procedural_frames_, 0u);
    canvas->SetImageItem(nullptr, false);
  }));
  harness.reset();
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
    if (c.playing) { EXPECT_FLOAT_EQ(item.time_, 0.016f * static_cast<float>(c.expected_frames)); }
  }
}

}  // namespace
}  // namespace dravolith::test
