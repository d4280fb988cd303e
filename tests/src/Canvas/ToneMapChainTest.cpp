// The per-view chain of the canvas renderer on a window thread's OpenGL display: the flattened image and
// the work targets are filled with known texels, the chain runs, and the targets read back are compared
// with the CPU twins of the passes. Shown: the transform lands in the other work target and the tone map
// back in the start one, only over the item's region; each operator takes its parameters from the view;
// exposure is measured on the flattened image; Dynamic Range reads the flattened image; the histogram is
// counted only while the "Image" tab is active and something changed, over the tone-mapped picture; and
// 8-bit sRGB and half-float images come out as the code values the screen must show.
//
// Every quad pass mirrors the rows of the region, as the draw path's copies do: the chain's two passes
// give the picture back the way it came, and the Dynamic Range view, one pass from the flattened image,
// comes out the way the draw path's copy of the image pass's picture does.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CanvasFixtures.h"
#include "Canvas/CanvasTargets.h"
#include "Canvas/OpenGL/ComputeExposureGL.h"
#include "Canvas/OpenGL/ComputeHistogramGL.h"
#include "Canvas/ShaderMath.h"
#include "Panels/CanvasTools.h"
#include "Panels/ToolsWindow.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Tabs/TabView.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "src/Canvas/OpenGL/CanvasWindowFixture.h"

namespace dravolith::test {
namespace {

using qel::ObjectRef;

// Region of the chain tests and the value every texel outside it holds before the chain runs.
constexpr int32_t kChainWidth = 6;
constexpr int32_t kChainHeight = 3;
constexpr float kOutside = 0.625f;

// Distinct texels of the flattened image (which 0) and of the picture in the start work target (which 1),
// some above 1, as half floats hold them.
Float3 ChainTexel(int which, int32_t x, int32_t y) {
  const float base = which == 0 ? 0.03f : 0.05f;
  return {AsHalf(base + 0.31f * static_cast<float>(x) + 0.07f * static_cast<float>(y)),
          AsHalf(0.6f - 0.09f * static_cast<float>(x) + 0.4f * static_cast<float>(y) + 0.1f * static_cast<float>(which)),
          AsHalf(0.11f + 0.5f * static_cast<float>(y) * static_cast<float>(which + 1))};
}

// Texel (x, y) of a region read back, four floats each, rows as stored.
Float3 RegionTexel(const std::vector<float>& texels, int32_t width, int32_t x, int32_t y) {
  const float* t = &texels[(static_cast<size_t>(y) * width + x) * 4];
  return {t[0], t[1], t[2]};
}

void ExpectChainNear(const Float3& got, const Float3& want, const std::string& what) {
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(got[c], want[c], 2e-3f + 2e-3f * std::fabs(want[c])) << what << " channel " << c;
  }
}

// Reports itself procedural, as the shader items do, with an ordinary texture.
class ProceduralLikeItem : public ImageItem {
 public:
  using ImageItem::ImageItem;
  bool IsProcedural() const override { return true; }
};

class ToneMapChainTest : public CanvasWindowTest {
 protected:
  // On the window thread: the item made current, its targets made and its level flattened, the frame
  // buffer left active as the draw path leaves it.
  void ShowItem(const std::shared_ptr<ImageItem>& item) {
    canvas_->SetImageItem(item, false);
    ObjectRef<qel::IOpenGLBaseTexture> texture = qel::BaseTexture::GetDeviceTexture(item->GetTexture().Get());
    ASSERT_TRUE(texture);
    if (item->srgb_sampling_) texture->EnableSRGBDecode();
    // The chain is fed a whole flattened image the tests fill; measured in bands, none would stay.
    Impl().measure_in_bands_ = false;
    Impl().PrepareTargetsAndFlatten(*engine_, item, texture);
    // The draw path makes one work target; the chain between the two needs the other as well.
    ImageCanvasImpl& impl = Impl();
    if (!IsCanvasTargetSized(impl.work_targets_[0], impl.target_width_, impl.target_height_)) {
      impl.work_targets_[0] = display_->GetGpuDevice()->CreateTexture2D(
          impl.target_width_, impl.target_height_, 1, impl.target_color_format_, kCanvasStorageTargetFlags, "<test>", 0);
    }
    ASSERT_TRUE(impl.frame_buffer_ && impl.work_targets_[0] && impl.work_targets_[1] && impl.flatten_target_);
  }

  // The histogram is counted only while the Tools window shows it.
  void ShowTools() {
    if (!canvas_->IsToolsWindowShown()) canvas_->ToggleToolsWindow();
    ASSERT_TRUE(canvas_->IsToolsWindowShown());
  }

  // On the window thread: an RGBA16F item of the chain's region, made current with the flattened image,
  // both work targets and their first column and row past the region filled with known texels.
  std::shared_ptr<ImageItem> ShowChainItem(bool procedural = false) {
    auto texture = CanvasTexture(kChainWidth, kChainHeight, 1, qel::RGBA16_FLOAT);
    std::shared_ptr<ImageItem> item = procedural ? std::make_shared<ProceduralLikeItem>(texture, nullptr, nullptr)
                                                 : std::make_shared<ImageItem>(texture, nullptr, nullptr);
    ShowItem(item);
    if (HasFatalFailure()) return item;
    FillChainTarget(Impl().flatten_target_, 0);
    FillChainTarget(Impl().work_targets_[0], 1);
    FillChainTarget(Impl().work_targets_[1], 1);
    return item;
  }

  // The region of texels of ChainTexel (which), with kOutside in the column and the row after it.
  static void FillChainTarget(const ObjectRef<qel::IOpenGLBaseTexture>& target, int which) {
    const int32_t w = kChainWidth + 1, h = kChainHeight + 1;
    std::vector<float> texels(static_cast<size_t>(w) * h * 4, kOutside);
    for (int32_t y = 0; y < kChainHeight; ++y) {
      for (int32_t x = 0; x < kChainWidth; ++x) {
        const Float3 c = ChainTexel(which, x, y);
        std::copy(c.begin(), c.end(), &texels[(static_cast<size_t>(y) * w + x) * 4]);
      }
    }
    glTextureSubImage2D(target->GetOpenGLID(), 0, 0, 0, w, h, GL_RGBA, GL_FLOAT, texels.data());
  }

  // The w x h texels from the target's first stored row, four floats each.
  static std::vector<float> ReadTarget(const ObjectRef<qel::IOpenGLBaseTexture>& target, int32_t w, int32_t h) {
    std::vector<float> texels(static_cast<size_t>(w) * h * 4);
    glGetTextureSubImage(target->GetOpenGLID(), 0, 0, 0, 0, w, h, 1, GL_RGBA, GL_FLOAT,
                         static_cast<GLsizei>(texels.size() * sizeof(float)), texels.data());
    return texels;
  }

  // The window thread draws its window between two calls: the canvas's frame buffer is left as a frame
  // leaves it.
  void EndFrame() { Impl().frame_buffer_->Deactivate(); }

  // A second tab beside the canvas's "Image" tab, which stays the active one.
  void AddOtherTab() {
    ToolsWindow& tools = *Tools().tools_window_;
    ASSERT_TRUE(Tools().DisplaySettings());
    ASSERT_GE(Tools().image_tab_, 0);
    other_page_ = qel::ObjectRef<qel::Layout>::Adopt(new qel::VLayout());
    other_tab_ = tools.AddTab("Compositor", other_page_.Get());
    ASSERT_GE(other_tab_, 0);
    ASSERT_TRUE(tools.IsActiveTab(Tools().image_tab_));
  }

  qel::ObjectRef<qel::Layout> other_page_;
  int32_t other_tab_ = -1;
};

// The grading flags the chain gives the transform for the view's input colour space.
uint32_t ChainGradingFlags(uint32_t input_space) {
  const uint8_t bytes[4] = {0, static_cast<uint8_t>(input_space == 1 ? 0 : 1),
                            static_cast<uint8_t>(input_space == 1 ? 1 : 0), 0};
  return MakeGradingFlags(bytes);
}

TEST_F(ToneMapChainTest, EachOperatorMapsTheTransformedPictureBackIntoTheStartTarget) {
  struct Case {
    const char* what;
    int32_t tone_map;
    int32_t start;
    float exposure;
    uint32_t input_space;
    bool gamma_display;
  };
  const Case cases[] = {
      {"SDR from 0, encoded", kToneMapSDR, 0, 0.0f, 0, true},
      {"SDR from 1, one stop up, linear", kToneMapSDR, 1, 1.0f, 0, false},
      {"SDR, input space 1 ungraded", kToneMapSDR, 0, 0.0f, 1, true},
      {"Linear", kToneMapLinear, 0, -0.5f, 0, true},
      {"Reinhard from 1", kToneMapReinhard, 1, 0.5f, 0, true},
      {"Dynamic Range ignores exposure and grading", kToneMapDynamicRange, 0, 3.0f, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViewSettings view;
    view.tonemap_operator_ = c.tone_map;
    view.transform_.exposureScale = c.exposure;
    view.transform_.input_texture_color_space = c.input_space;
    // A grade that shows whether the transform graded at all.
    view.transform_.rgbGain[0] = 1.5f;
    view.transform_.rgbSaturation[1] = 0.5f;
    view.linear_ = {0.7f, 1.8f, kOutputGamma, 0, {}, kColorSpaceDCIP3};
    view.reinhard_ = {2.5f, 1000.0f, 2.2f, kOutputSRGB};
    int32_t result = -1;
    int32_t target_width = 0;
    std::vector<float> start, other;
    ASSERT_TRUE(OnWindow([&] {
      const std::shared_ptr<ImageItem> item = ShowChainItem();
      if (HasFatalFailure()) return;
      item->gamma_correct_display_ = c.gamma_display;
      ImageCanvasImpl& impl = Impl();
      std::copy(&impl.srgb_to_ap0_[0][0], &impl.srgb_to_ap0_[0][0] + 12, &view.transform_.to_AP0[0][0]);
      result = impl.ComputeStatisticsAndToneMap(*engine_, item, view, c.start);
      target_width = impl.target_width_;
      start = ReadTarget(impl.work_targets_[c.start], kChainWidth + 1, kChainHeight + 1);
      other = ReadTarget(impl.work_targets_[1 - c.start], kChainWidth + 1, kChainHeight + 1);
      EndFrame();
    }));
    if (HasFatalFailure()) return;
    EXPECT_EQ(result, c.start);
    HDRTransformParams record = view.transform_;
    const uint32_t flags = ChainGradingFlags(c.input_space);
    for (int32_t y = 0; y <= kChainHeight; ++y) {
      for (int32_t x = 0; x <= kChainWidth; ++x) {
        const std::string where = "texel " + std::to_string(x) + ", " + std::to_string(y);
        if (x == kChainWidth || y == kChainHeight) {
          // Nothing is drawn past the region.
          for (const auto* texels : {&start, &other}) {
            EXPECT_EQ(RegionTexel(*texels, kChainWidth + 1, x, y)[0], kOutside) << where;
          }
          continue;
        }
        const float tex_x = (static_cast<float>(x) + 0.5f) / static_cast<float>(target_width);
        const int32_t mirrored = kChainHeight - 1 - y;
        const Float3 transformed = HDRTransformColor(record, flags, ChainTexel(1, x, y), tex_x, 0.0f);
        ExpectChainNear(RegionTexel(other, kChainWidth + 1, x, mirrored), transformed, "transformed " + where);
        Float3 want{};
        switch (c.tone_map) {
          case kToneMapSDR: want = ToneMapSDRColor(transformed, c.gamma_display); break;
          case kToneMapLinear: want = ToneMapLinearColor(view.linear_, transformed); break;
          case kToneMapReinhard: want = ToneMapReinhardColor(view.reinhard_, transformed); break;
          default: want = ToneMapSimpleColor(ChainTexel(0, x, mirrored)); break;
        }
        ExpectChainNear(RegionTexel(start, kChainWidth + 1, x, y), want, "mapped " + where);
      }
    }
  }
}

TEST_F(ToneMapChainTest, AutomaticExposureMeasuresTheFlattenedImageOfTheRegion) {
  ViewSettings view;
  view.transform_.applyAutoExposure = 1;
  view.transform_.exposureKeyValue = 0.18f;
  view.transform_.input_texture_color_space = 1;  // ungraded: the scale alone shows
  int32_t target_width = 0;
  std::vector<float> other;
  ASSERT_TRUE(OnWindow([&] {
    const std::shared_ptr<ImageItem> item = ShowChainItem();
    if (HasFatalFailure()) return;
    Impl().ComputeStatisticsAndToneMap(*engine_, item, view, 0);
    target_width = Impl().target_width_;
    other = ReadTarget(Impl().work_targets_[1], kChainWidth, kChainHeight);
  }));
  // The mean natural log of luminance over the flattened region only.
  double sum = 0.0;
  for (int32_t y = 0; y < kChainHeight; ++y) {
    for (int32_t x = 0; x < kChainWidth; ++x) {
      const Float3 c = ChainTexel(0, x, y);
      const double l = std::max(0.0, 0.2126729 * c[0] + 0.7151522 * c[1] + 0.0721750 * c[2]);
      sum += std::log(l + 0.0001);
    }
  }
  const float e_log = static_cast<float>(sum / (kChainWidth * kChainHeight));
  for (int32_t y = 0; y < kChainHeight; ++y) {
    for (int32_t x = 0; x < kChainWidth; ++x) {
      const float tex_x = (static_cast<float>(x) + 0.5f) / static_cast<float>(target_width);
      const Float3 want = HDRTransformColor(view.transform_, ChainGradingFlags(1), ChainTexel(1, x, y), tex_x, e_log);
      ExpectChainNear(RegionTexel(other, kChainWidth, x, kChainHeight - 1 - y), want,
                      "texel " + std::to_string(x) + ", " + std::to_string(y));
    }
  }
  // The readouts follow once the read-back is in.
  ASSERT_TRUE(WaitForReadBacks());
  ASSERT_TRUE(OnWindow([&] {
    EXPECT_NEAR(Impl().exposure_pass_gl_->GetMeanLogLuminance(), e_log, 2e-3f);
  }));
}

TEST_F(ToneMapChainTest, HistogramOnlyWhileTheImageTabIsActiveAndSomethingChanged) {
  struct Case {
    const char* what;
    bool image_tab;
    bool other_tab_active;
    bool settings_changed;
    bool item_changed;
    bool procedural;
    bool counted;
  };
  const Case cases[] = {
      {"settings changed", true, false, true, false, false, true},
      {"item changed", true, false, false, true, false, true},
      {"procedural", true, false, false, false, true, true},
      {"nothing changed", true, false, false, false, false, false},
      {"another tab active", true, true, true, true, true, false},
      {"no Image tab", false, false, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(OnWindow([&] {
      // A canvas of its own for each case, so that the tabs start afresh.
      canvas_ = CreateImageCanvas(nullptr);
      test::AttachHiddenCanvasTools(canvas_.Get());
      canvas_->SetSize(640, 480);
      AddOtherTab();
      ShowTools();
      if (HasFatalFailure()) return;
      if (c.other_tab_active) Tools().tools_window_->GetTabView()->SelectTab(other_tab_);
      if (!c.image_tab) Tools().image_tab_ = -1;
      const std::shared_ptr<ImageItem> item = ShowChainItem(c.procedural);
      if (HasFatalFailure()) return;
      item->display_settings_changed_ = c.settings_changed;
      Impl().item_changed_ = c.item_changed;
      const int64_t before = Impl().histogram_dispatches_;
      ViewSettings view;
      Impl().ComputeStatisticsAndToneMap(*engine_, item, view, 0);
      EXPECT_EQ(Impl().histogram_dispatches_ - before, c.counted ? 1 : 0);
    }));
  }
}

TEST_F(ToneMapChainTest, AChangedSettingCountsTheToneMappedPictureOnce) {
  std::shared_ptr<ImageItem> item;
  ViewSettings view;
  ASSERT_TRUE(OnWindow([&] {
    AddOtherTab();
    ShowTools();
    if (HasFatalFailure()) return;
    item = ShowChainItem();
    if (HasFatalFailure()) return;
    // A uniform grey of 0.5: shown encoded it is 0.7354, bin 187; the picture before the tone map would
    // land in bin 127.
    const std::vector<float> grey(static_cast<size_t>(kChainWidth) * kChainHeight * 4, 0.5f);
    glTextureSubImage2D(Impl().work_targets_[0]->GetOpenGLID(), 0, 0, 0, kChainWidth, kChainHeight, GL_RGBA,
                        GL_FLOAT, grey.data());
    item->gamma_correct_display_ = true;
    item->display_settings_changed_ = true;
    Impl().item_changed_ = false;
    const int64_t before = Impl().histogram_dispatches_;
    Impl().ComputeStatisticsAndToneMap(*engine_, item, view, 0);
    // The frame clears the flag once drawn; the next frame measures exposure again but counts nothing.
    item->display_settings_changed_ = false;
    Impl().ComputeStatisticsAndToneMap(*engine_, item, view, 0);
    Impl().ComputeStatisticsAndToneMap(*engine_, item, view, 0);
    EXPECT_EQ(Impl().histogram_dispatches_ - before, 1);
  }));
  ASSERT_TRUE(WaitForReadBacks());
  ASSERT_TRUE(OnWindow([&] {
    const std::vector<HistogramCounts> bins = Impl().histogram_pass_gl_->GetHistogram();
    ASSERT_EQ(bins.size(), 256u);
    const uint32_t texels = kChainWidth * kChainHeight;
    const int bin = static_cast<int>(255.0f * ToneMapSDRColor({0.5f, 0.5f, 0.5f}, true)[0]);
    EXPECT_EQ(bin, 187);
    EXPECT_EQ(bins[bin].red, texels);
    EXPECT_EQ(bins[bin].green, texels);
    EXPECT_EQ(bins[bin].blue, texels);
  }));
}

// A row of four texels: bytes of an 8-bit sRGB texture, or values of a half-float one.
ObjectRef<qel::BaseTexture> ChainRowTexture(qel::PixelFormatId format, const float (&values)[4]) {
  auto bitmap = std::make_unique<qel::Image2D>(format, 4, 1, 1);
  uint8_t* row = bitmap->GetSurface(0).GetData();
  for (int32_t x = 0; x < 4; ++x) {
    for (int32_t c = 0; c < 4; ++c) {
      const float v = c == 3 ? (format == qel::RGBA16_FLOAT ? 1.0f : 255.0f) : values[x];
      if (format == qel::RGBA16_FLOAT) {
        const uint16_t half = qel::FloatToHalf(v);
        std::memcpy(row + x * 8 + c * 2, &half, 2);
      } else {
        row[x * 4 + c] = static_cast<uint8_t>(v);
      }
    }
  }
  return qel::CreateTextureFromBitmapData(std::move(bitmap), "<test>", 0);
}

TEST_F(ToneMapChainTest, ImagesShowTheCodeValuesOfTheScreenThroughFlatteningAndTheChain) {
  struct Case {
    const char* what;
    qel::PixelFormatId format;
    float values[4];
    bool gamma_display;
    int32_t tone_map;
    float exposure;
    int expected[4];
  };
  const Case cases[] = {
      {"sRGB bytes, SDR", qel::RGBA8_UNORM_SRGB, {0, 64, 128, 255}, true, kToneMapSDR, 0.0f, {0, 64, 128, 255}},
      {"sRGB bytes, Linear scale 1 sRGB", qel::RGBA8_UNORM_SRGB, {0, 64, 128, 255}, true, kToneMapLinear, 0.0f,
       {0, 64, 128, 255}},
      {"sRGB bytes, Reinhard max white 1 sRGB", qel::RGBA8_UNORM_SRGB, {0, 64, 128, 255}, true, kToneMapReinhard,
       0.0f, {0, 64, 128, 255}},
      {"sRGB bytes, SDR one stop up", qel::RGBA8_UNORM_SRGB, {0, 64, 128, 255}, true, kToneMapSDR, 1.0f,
       {0, 90, 176, 255}},
      {"half floats, SDR", qel::RGBA16_FLOAT, {0.18f, 0.0f, 1.0f, 4.0f}, true, kToneMapSDR, 0.0f, {118, 0, 255, 255}},
      {"half floats, SDR without display gamma", qel::RGBA16_FLOAT, {0.18f, 0.0f, 1.0f, 4.0f}, false, kToneMapSDR,
       0.0f, {46, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> shown;
    ASSERT_TRUE(OnWindow([&] {
      auto item = std::make_shared<ImageItem>(ChainRowTexture(c.format, c.values), nullptr, nullptr);
      item->srgb_sampling_ = c.format == qel::RGBA8_UNORM_SRGB;
      item->gamma_correct_display_ = c.gamma_display;
      ShowItem(item);
      if (HasFatalFailure()) return;
      ImageCanvasImpl& impl = Impl();
      // The image pass's copy with no channel change: the flattened texels themselves.
      glCopyImageSubData(impl.flatten_target_->GetOpenGLID(), GL_TEXTURE_2D, 0, 0, 0, 0,
                         impl.work_targets_[0]->GetOpenGLID(), GL_TEXTURE_2D, 0, 0, 0, 0, 4, 1, 1);
      ViewSettings view;
      view.tonemap_operator_ = c.tone_map;
      view.transform_.exposureScale = c.exposure;
      std::copy(&impl.srgb_to_ap0_[0][0], &impl.srgb_to_ap0_[0][0] + 12, &view.transform_.to_AP0[0][0]);
      view.linear_.scale = 1.0f;
      view.linear_.mode = kOutputSRGB;
      view.reinhard_.max_white = 1.0f;
      view.reinhard_.mode = kOutputSRGB;
      EXPECT_EQ(impl.ComputeStatisticsAndToneMap(*engine_, item, view, 0), 0);
      shown = ReadTarget(impl.work_targets_[0], 4, 1);
      EndFrame();
    }));
    if (HasFatalFailure()) return;
    for (int32_t x = 0; x < 4; ++x) {
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(shown[x * 4 + ch] * 255.0f, static_cast<float>(c.expected[x]), 1.0f) << "texel " << x;
      }
    }
  }
}

TEST_F(ToneMapChainTest, WithoutTargetsOrWithAnUnknownOperatorNothingIsDrawn) {
  ASSERT_TRUE(OnWindow([&] {
    ViewSettings view;
    // No frame has made the targets yet.
    auto item = CanvasItem(kChainWidth, kChainHeight, 1, qel::RGBA16_FLOAT);
    EXPECT_EQ(Impl().ComputeStatisticsAndToneMap(*engine_, item, view, 1), 1);
    EXPECT_EQ(Impl().ComputeStatisticsAndToneMap(*engine_, nullptr, view, 0), 0);

    item = ShowChainItem();
    if (HasFatalFailure()) return;
    view.tonemap_operator_ = 7;
    EXPECT_EQ(Impl().ComputeStatisticsAndToneMap(*engine_, item, view, 0), 0);
    // The start target keeps the picture; the transform still ran into the other one.
    const std::vector<float> start = ReadTarget(Impl().work_targets_[0], kChainWidth, kChainHeight);
    for (int32_t x = 0; x < kChainWidth; ++x) {
      const Float3 want = ChainTexel(1, x, 0);
      for (int c = 0; c < 3; ++c) EXPECT_EQ(start[x * 4 + c], want[c]) << x;
    }
  }));
}

}  // namespace
}  // namespace dravolith::test
