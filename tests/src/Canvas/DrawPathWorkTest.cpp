// How much work the canvas does for a change, counted at the OpenGL calls: which of the canvas's targets
// each draw writes, the compute dispatches, and the texture storage made and given back. A change redraws
// only the passes that read it, zoomed in the chains compute only the part on screen, and the pictures
// drawn that way match those drawn from scratch with the whole chain.
#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Canvas/CanvasTargets.h"
#include "Canvas/MeasurementRules.h"
#include "Canvas/OpenGL/ComputeExposureGL.h"
#include "Canvas/OpenGL/HDRTransformPass.h"
#include "Canvas/OpenGL/ImagePrograms.h"
#include "Canvas/OpenGL/QuadRenderer.h"
#include "Canvas/OpenGL/ToneMapPasses.h"
#include "Documents/ViewSettings.h"
#include "Panels/CanvasDisplaySettings.h"
#include "DrawPathFixtures.h"
#include "InterfaceCanvas.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/TextureViews/MovableView.h"
#include "QelGraphics/Bitmap/HalfFloat.h"
#include "QelGraphics/Device/D3D12/CurrentD3DDevice.h"
#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelGraphics/ImageIO/DdsReader.h"
#include "support/PrivateXServer.h"
#include "support/ScopedGlDispatch.h"
#include "support/TextureFixtures.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

constexpr int32_t kWorkCanvasWidth = 320;
constexpr int32_t kWorkCanvasHeight = 240;
// The texture storage beside the targets and the items' textures: the measurement passes' results.
constexpr int64_t kSlack = 64 * 1024;

// Counts the draws into each texture (0: the window or the compositor's own target), the dispatches, and
// the bytes of the 2D texture storage made while it is installed and not yet deleted.
class PassCounter : public qel::test::ScopedGlDispatch {
 public:
  void DrawArrays(uint32_t mode, int32_t first, int32_t count) override {
    NoteDraw();
    previous_->DrawArrays(mode, first, count);
  }
  void DrawArraysInstanced(uint32_t mode, int32_t first, int32_t count, int32_t instances) override {
    NoteDraw();
    previous_->DrawArraysInstanced(mode, first, count, instances);
  }
  void DrawElementsBaseVertex(uint32_t mode, int32_t count, uint32_t type, const void* indices,
                              int32_t base_vertex) override {
    NoteDraw();
    previous_->DrawElementsBaseVertex(mode, count, type, indices, base_vertex);
  }
  void DispatchCompute(uint32_t x, uint32_t y, uint32_t z) override {
    ++dispatches_;
    previous_->DispatchCompute(x, y, z);
  }
  void TextureStorage2D(uint32_t texture, int32_t levels, uint32_t format, int32_t width, int32_t height) override {
    int64_t texel = 4;
    if (format == GL_RGBA16F) texel = 8;
    if (format == GL_RGBA32F) texel = 16;
    storage_[texture] = texel * width * height;
    largest_made_ = std::max(largest_made_, texel * width * height);
    previous_->TextureStorage2D(texture, levels, format, width, height);
  }
  void DeleteTextures(int32_t count, const uint32_t* textures) override {
    for (int32_t i = 0; i < count; ++i) storage_.erase(textures[i]);
    previous_->DeleteTextures(count, textures);
  }

  int DrawsInto(const qel::IOpenGLBaseTexture* target) const {
    if (!target) return 0;
    const auto found = draws_.find(target->GetOpenGLID());
    return found == draws_.end() ? 0 : found->second;
  }
  // The draws into anything but the targets given: the window, or the compositor's targets.
  int DrawsElsewhere(std::initializer_list<const qel::IOpenGLBaseTexture*> targets) const {
    int count = 0;
    for (const auto& [name, draws] : draws_) count += draws;
    for (const qel::IOpenGLBaseTexture* target : targets) count -= DrawsInto(target);
    return count;
  }
  int Dispatches() const { return dispatches_; }
  int64_t LiveStorage() const {
    int64_t bytes = 0;
    for (const auto& [name, size] : storage_) bytes += size;
    return bytes;
  }
  // Pixels of the largest region a draw into a texture covered since the restart (its viewport, within
  // the scissor box when scissoring; the window's own buffer not counted).
  int64_t LargestDrawnRegion() const { return largest_drawn_; }
  // Bytes of the largest 2D texture storage made since the restart.
  int64_t LargestStorageMade() const { return largest_made_; }
  void Restart() {
    draws_.clear();
    dispatches_ = 0;
    largest_drawn_ = 0;
    largest_made_ = 0;
  }

 private:
  // The texture the draw writes (colour attachment 0), 0 for the window's own buffer.
  void NoteDraw() {
    GLint frame_buffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &frame_buffer);
    GLint texture = 0;
    if (frame_buffer != 0) {
      glGetNamedFramebufferAttachmentParameteriv(static_cast<GLuint>(frame_buffer), GL_COLOR_ATTACHMENT0,
                                                 GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &texture);
    }
    ++draws_[static_cast<uint32_t>(texture)];
    if (texture != 0) {
      GLint box[4] = {};
      glGetIntegerv(GL_VIEWPORT, box);
      int64_t x0 = box[0], y0 = box[1], x1 = int64_t{box[0]} + box[2], y1 = int64_t{box[1]} + box[3];
      if (glIsEnabled(GL_SCISSOR_TEST)) {
        GLint scissor[4] = {};
        glGetIntegerv(GL_SCISSOR_BOX, scissor);
        x0 = std::max<int64_t>(x0, scissor[0]);
        y0 = std::max<int64_t>(y0, scissor[1]);
        x1 = std::min<int64_t>(x1, int64_t{scissor[0]} + scissor[2]);
        y1 = std::min<int64_t>(y1, int64_t{scissor[1]} + scissor[3]);
      }
      largest_drawn_ = std::max(largest_drawn_, std::max<int64_t>(x1 - x0, 0) * std::max<int64_t>(y1 - y0, 0));
    }
  }

  std::map<uint32_t, int> draws_;
  int64_t largest_drawn_ = 0;
  int64_t largest_made_ = 0;
  std::map<uint32_t, int64_t> storage_;
  int dispatches_ = 0;
};

// A half-float item of width x height, fitted to the canvas: a smooth ramp up to peak, one-texel detail in
// its middle band.
std::array<uint16_t, 4> HalfItemTexel(int32_t x, int32_t y, int32_t width, int32_t height, float peak) {
  const float u = static_cast<float>(x) / width, v = static_cast<float>(y) / height;
  const bool detail = y > height / 3 && y < height / 2 && ((x + y) & 1) == 0;
  const float values[4] = {peak * u, peak * (detail ? 1.0f - v : v), peak * 0.5f * (1.0f + std::sin(7.0f * u)), 1.0f};
  std::array<uint16_t, 4> halves;
  for (int c = 0; c < 4; ++c) halves[c] = qel::FloatToHalf(values[c]);
  return halves;
}

std::shared_ptr<ImageItem> HalfItem(int32_t width, int32_t height, float peak) {
  auto bitmap = std::make_unique<qel::Image2D>(qel::RGBA16_FLOAT, width, height, 1);
  qel::ImageSurface& surface = bitmap->GetSurface(0);
  for (int32_t y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint16_t*>(surface.GetData() + static_cast<size_t>(y) * surface.GetPitch());
    for (int32_t x = 0; x < width; ++x) std::memcpy(&row[x * 4], HalfItemTexel(x, y, width, height, peak).data(), 8);
  }
  auto item = std::make_shared<ImageItem>(qel::CreateTextureFromBitmapData(std::move(bitmap), "<work>", 0), nullptr,
                                          nullptr);
  item->fit_to_canvas_ = true;
  return item;
}

// Makes a 640 x 480 half-float item to peak, its second view on the second settings set, as edit leaves it.
std::function<std::shared_ptr<ImageItem>()> EditedHalfItem(float peak, const std::function<void(ImageItem&)>& edit) {
  return [peak, edit] {
    std::shared_ptr<ImageItem> item = HalfItem(640, 480, peak);
    item->view_settings_index_[1] = 1;
    edit(*item);
    return item;
  };
}

class CanvasWork : public test::CanvasWindow {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Open("canvas work", kWorkCanvasWidth, kWorkCanvasHeight));
    On([&] { counter_ = std::make_unique<PassCounter>(); });
  }
  void TearDown() override {
    if (harness_) On([&] { counter_.reset(); });
    test::CanvasWindow::TearDown();
  }
  ImageCanvasImpl& Impl() { return *canvas_->GetImpl(); }
  // Makes the change on the window thread and counts the frame it asks for.
  void Change(const std::function<void()>& change) {
    On([&] {
      counter_->Restart();
      change();
      canvas_->RequestRedraw();
    });
    Settle();
  }

  std::unique_ptr<PassCounter> counter_;
};

TEST_F(CanvasWork, AChangeRedrawsOnlyThePassesThatReadIt) {
  std::shared_ptr<ImageItem> item = HalfItem(640, 480, 50.0f);
  On([&] { item->GetEditedViewSettings()->transform_.applyAutoExposure = 1; });
  Show(item);
  // What the chains computed (the histogram is not shown): the whole picture, the part on screen when
  // zoomed in, or the picture as shown (picked at the canvas's pixels, then the chain) when zoomed out.
  enum Computed { kWhole, kPart, kShown };
  struct Case {
    const char* change;
    std::function<void()> apply;
    bool flattened;   // the flattening (and the exposure measured again)
    bool image_pass;  // the image pass: with the flattening, or for another part or the whole picture
    int chains;       // HDR transform and tone map of each view
    Computed computed;
    // One view through the SDR map at nearest texels: the chain is left to the display pass, which runs
    // it on the image pass's picture, and nothing is drawn into the work and view targets.
    bool by_display = false;
  };
  auto settings = [&](const std::function<void(ViewSettings&)>& edit) {
    return [&, edit] {
      edit(*item->GetEditedViewSettings());
      item->display_settings_changed_ = true;
    };
  };
  const Case cases[] = {
      // Fitted (zoomed out), the picture is computed at the canvas's pixels: a pan or a zoom computes it
      // again out of the image pass's whole picture. Through the SDR map the display pass picks each
      // pixel's texel and runs the chain itself.
      {"wheel zoom out",
       [&] {
         item->fit_to_canvas_ = false;
         item->zoom_set_by_user_ = true;
         item->SetZoom(0.6f);
       },
       false, false, 1, kShown, true},
      {"pan zoomed out", [&] { item->SetPanOffset(-40, 25); }, false, false, 1, kShown, true},
      {"nothing zoomed out", [] {}, false, false, 0, kWhole},
      {"exposure zoomed out", settings([](ViewSettings& s) { s.transform_.exposureScale = -3.0f; }), false, false,
       1, kShown, true},
      // Through another map the pick and the chain run into the screen-sized targets, out of the image
      // pass's picture, which the display pass reading the texture did not need.
      {"tone map zoomed out", settings([](ViewSettings& s) { s.tonemap_operator_ = kToneMapReinhard; }), false,
       true, 1, kShown},
      {"exposure zoomed out through it", settings([](ViewSettings& s) { s.transform_.exposureScale = -2.0f; }),
       false, false, 1, kShown},
      {"back to the SDR map zoomed out", settings([](ViewSettings& s) { s.tonemap_operator_ = kToneMapSDR; }),
       false, false, 1, kShown, true},
      // Zoomed in, through the SDR map, the display pass reads the picture's texture as well: no image
      // pass and no part; a pan anywhere draws the window alone.
      {"wheel zoom",
       [&] {
         item->fit_to_canvas_ = false;
         item->zoom_set_by_user_ = true;
         item->SetZoom(4.0f);
       },
       false, false, 1, kWhole, true},
      {"exposure +3", settings([](ViewSettings& s) { s.transform_.exposureScale = 3.0f; }), false, false, 1, kWhole,
       true},
      {"pan after a change", [&] { item->SetPanOffset(200, -100); }, false, false, 0, kWhole},
      {"nothing", [] {}, false, false, 0, kWhole},
      {"pan far", [&] { item->SetPanOffset(1000, -100); }, false, false, 0, kWhole},
      {"exposure +3 again", settings([](ViewSettings& s) { s.transform_.exposureScale = 3.0f; }), false, false, 1,
       kWhole, true},
      // Through another map the image pass computes only a part around what is on screen, once, and the
      // chains run into the views' targets.
      {"tone map", settings([](ViewSettings& s) { s.tonemap_operator_ = kToneMapReinhard; }), false, true, 1,
       kPart},
      // A pan inside the part draws the window alone, one past it runs the image pass for a new part.
      {"pan inside the part", [&] { item->SetPanOffset(1010, -95); }, false, false, 0, kWhole},
      {"pan past the part", [&] { item->SetPanOffset(200, -100); }, false, true, 1, kPart},
      {"split", [&] { item->split_view_ = true; }, false, false, 2, kPart},
      {"second view's settings set", [&] { item->view_settings_index_[1] = 1; }, false, false, 2, kPart},
      {"channel", [&] { canvas_->ShowGreenChannel(); }, true, true, 2, kPart},
      // The probe reads the image pass's whole picture; unmarked, the whole views still serve.
      {"texel marked", [&] { Impl().marked_texel_ = {20.0f, 30.0f}; }, false, true, 2, kWhole},
      {"texel unmarked", [&] { Impl().marked_texel_ = {-1.0f, -1.0f}; }, false, false, 0, kWhole},
      {"pan past the whole picture's part", [&] { item->SetPanOffset(-600, 300); }, false, false, 0, kWhole},
      {"exposure after the whole picture", settings([](ViewSettings& s) { s.transform_.exposureScale = 1.0f; }),
       false, true, 2, kPart},
      {"fitted again",
       [&] {
         item->fit_to_canvas_ = true;
         item->zoom_set_by_user_ = false;
       },
       false, true, 2, kShown},
      {"channel zoomed out", [&] { canvas_->ShowRedChannel(); }, true, true, 2, kShown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    int64_t measured = 0;
    uint64_t partial = 0, shown = 0, flattenings = 0, by_display = 0;
    On([&] {
      measured = Impl().exposure_dispatches_;
      by_display = Impl().draw_state_.counts.shown_chains;
      flattenings = Impl().draw_state_.counts.flattenings;
      partial = Impl().draw_state_.counts.partial_chains;
      shown = Impl().draw_state_.counts.screen_chains;
    });
    Change(c.apply);
    On([&] {
      ImageCanvasImpl& impl = Impl();
      // The flattened target is given back once measured (no view reads it here).
      EXPECT_EQ(impl.draw_state_.counts.flattenings - flattenings, c.flattened ? 1u : 0u);
      EXPECT_FALSE(impl.flatten_target_);
      EXPECT_EQ(counter_->DrawsInto(impl.image_target_.Get()), c.image_pass ? 1 : 0);
      const int drawn_chains = c.by_display ? 0 : c.chains;
      EXPECT_EQ(counter_->DrawsInto(impl.work_targets_[1].Get()), drawn_chains);
      // A view computed as shown takes the pick, then the tone map.
      const int view_draws = c.computed == kShown ? 2 : 1;
      EXPECT_EQ(counter_->DrawsInto(impl.view_targets_[0].Get()), drawn_chains > 0 ? view_draws : 0);
      EXPECT_EQ(counter_->DrawsInto(impl.view_targets_[1].Get()), drawn_chains > 1 ? view_draws : 0);
      EXPECT_EQ(impl.draw_state_.counts.shown_chains - by_display, c.by_display ? 1u : 0u);
      EXPECT_GE(counter_->DrawsElsewhere({impl.flatten_target_.Get(), impl.image_target_.Get(),
                                          impl.work_targets_[1].Get(), impl.view_targets_[0].Get(),
                                          impl.view_targets_[1].Get()}),
                1);
      // The exposure is measured again only with a new flattening, and once for both views; with the
      // histogram hidden nothing else dispatches.
      EXPECT_EQ(impl.exposure_dispatches_ - measured, c.flattened ? 1 : 0);
      // The probe dispatches while a texel is marked.
      if (impl.marked_texel_[0] < 0.0f) { EXPECT_EQ(counter_->Dispatches() > 0, c.flattened); }
      const auto chains = static_cast<uint64_t>(c.chains);
      EXPECT_EQ(impl.draw_state_.counts.partial_chains - partial, c.computed == kPart ? chains : 0u);
      EXPECT_EQ(impl.draw_state_.counts.screen_chains - shown, c.computed == kShown ? chains : 0u) << c.change;
    });
  }
}

TEST_F(CanvasWork, TargetsFollowTheShownImageAndAreGivenBackWhenItCloses) {
  int64_t idle = 0;
  On([&] { idle = counter_->LiveStorage(); });
  // The image pass's target is of the image's size, and so is the flattened one while a view reads it
  // (Dynamic Range; otherwise it is given back once the exposure is measured); the chains' work and view
  // targets too, unless the fitted picture is larger than the 320 x 240 canvas: then they are of the
  // canvas's size (both in steps of 256). One view through the SDR map has its chain run by the display
  // pass, which needs no work or view target, and reads the picture's texture: no image target either.
  struct Case {
    const char* what;
    int32_t width, height;
    bool split;
    bool dynamic_range;  // in the second view when split
    int32_t target_width, target_height;  // 0: no image target
    int64_t chain_targets;  // RGBA16F work and view targets
    int32_t chain_width, chain_height;
  };
  const Case cases[] = {
      {"1024 x 768", 1024, 768, false, false, 0, 0, 0, 512, 256},
      // Dynamic Range reads the views whole: the chains compute the whole picture.
      {"Dynamic Range", 1024, 768, false, true, 1024, 768, 2, 1024, 768},
      {"a smaller one", 300, 200, false, false, 0, 0, 0, 512, 256},
      {"split", 300, 200, true, false, 512, 256, 3, 512, 256},
      {"split, Dynamic Range in the second view", 300, 200, true, true, 512, 256, 3, 512, 256},
      {"a larger one", 700, 900, false, false, 0, 0, 0, 512, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<ImageItem> item = HalfItem(c.width, c.height, 1.0f);
    item->split_view_ = c.split;
    item->view_settings_index_[1] = 1;
    if (c.dynamic_range) item->view_settings_[c.split ? 1 : 0].tonemap_operator_ = kToneMapDynamicRange;
    Show(item);
    On([&] {
      ImageCanvasImpl& impl = Impl();
      ASSERT_EQ(static_cast<bool>(impl.image_target_), c.target_width > 0);
      if (impl.image_target_) {
        EXPECT_EQ(impl.image_target_->GetWidth(), c.target_width);
        EXPECT_EQ(impl.image_target_->GetHeight(), c.target_height);
      }
      ASSERT_EQ(static_cast<bool>(impl.flatten_target_), c.dynamic_range);
      if (c.dynamic_range) { EXPECT_TRUE(IsCanvasTargetSized(impl.flatten_target_, c.target_width, c.target_height)); }
      EXPECT_EQ(static_cast<bool>(impl.view_targets_[1]), c.split);
      EXPECT_FALSE(impl.work_targets_[0] || impl.mask_target_ || impl.depth_target_);
      ASSERT_EQ(static_cast<bool>(impl.view_targets_[0]), c.chain_targets > 0);
      if (impl.view_targets_[0]) {
        EXPECT_EQ(impl.view_targets_[0]->GetWidth(), c.chain_width);
        EXPECT_EQ(impl.view_targets_[0]->GetHeight(), c.chain_height);
      }
      // The targets and the item's own texture, nothing of the items before (the passes' small result
      // textures aside).
      const int64_t expected = ((c.dynamic_range ? 2 : 1) * int64_t{c.target_width} * c.target_height +
                                c.chain_targets * c.chain_width * c.chain_height + int64_t{c.width} * c.height) *
                               8;
      EXPECT_GE(counter_->LiveStorage() - idle, expected);
      EXPECT_LE(counter_->LiveStorage() - idle, expected + kSlack);
    });
  }
  // Closing the last image: back to the figure of before the first.
  On([&] { canvas_->SetImageItem(nullptr, false); });
  Settle();
  On([&] {
    EXPECT_LE(counter_->LiveStorage() - idle, kSlack);
    EXPECT_EQ(Impl().target_width_, 0);
    EXPECT_FALSE(Impl().image_target_ || Impl().flatten_target_ || Impl().frame_buffer_);
  });
}

// A picture taller than one band is flattened for its measurement a band at a time: the largest texture
// the measurement makes is one band (nothing of the picture's size is made only to be measured), and the
// readouts are the whole flattened image's, bit for bit, and those the picture's texels give.
TEST_F(CanvasWork, APictureTallerThanABandIsMeasuredInBandsWithTheWholeImagesReadouts) {
  constexpr int32_t kWidth = 2048, kHeight = 1300;  // bands of 512 rows: 512, 512 and 276
  constexpr float kPeak = 50.0f;
  double mean_log = 0.0, mean = 0.0;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const std::array<uint16_t, 4> texel = HalfItemTexel(x, y, kWidth, kHeight, kPeak);
      const double l = 0.2126729 * qel::HalfToFloat(texel[0]) + 0.7151522 * qel::HalfToFloat(texel[1]) +
                       0.0721750 * qel::HalfToFloat(texel[2]);
      mean_log += std::log(std::max(l, 0.0) + 0.0001);
      mean += std::max(l, 0.0);
    }
  }
  mean_log /= double{kWidth} * kHeight;
  mean /= double{kWidth} * kHeight;
  std::shared_ptr<ImageItem> item = HalfItem(kWidth, kHeight, kPeak);
  Show(item);
  struct Measured {
    std::array<float, 2> on_gpu{};    // what the frame's passes read
    std::array<float, 2> read_back{};  // what the readouts show
    int32_t bands = 0;
  };
  auto measured = [&] {
    Measured m;
    On([&] {
      ComputeExposureGL& pass = *Impl().exposure_pass_gl_;
      int32_t buffer = 0;
      glGetTextureLevelParameteriv(pass.GetResultTexture(), 0, GL_TEXTURE_BUFFER_DATA_STORE_BINDING, &buffer);
      if (buffer) glGetNamedBufferSubData(static_cast<uint32_t>(buffer), 0, 8, m.on_gpu.data());
      m.read_back = {pass.GetMeanLogLuminance(), pass.GetMeanLuminance()};
      m.bands = pass.GetBandCount();
    });
    return m;
  };
  // Each way flattens again (a channel change) and measures once; the values land a frame or more later.
  struct Case {
    const char* way;
    bool in_bands;
    std::function<void()> change;
    int32_t bands;
  };
  const Case cases[] = {
      {"in bands", true, [&] { canvas_->ShowRedChannel(); }, 3},
      {"whole", false, [&] { canvas_->ShowAllChannels(); }, 1},
      {"in bands again", true, [&] { canvas_->ShowGreenChannel(); }, 3},
  };
  std::vector<Measured> results;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.way);
    uint64_t flattenings = 0;
    int64_t dispatches = 0;
    On([&] {
      Impl().measure_in_bands_ = c.in_bands;
      flattenings = Impl().draw_state_.counts.flattenings;
      dispatches = Impl().exposure_dispatches_;
    });
    Change(c.change);
    EXPECT_TRUE(qel::test::WaitFor([&] { return Counts().flattenings > flattenings; }, 30000));
    harness_->WaitForIdle(100, 5000);
    On([&] {
      ImageCanvasImpl& impl = Impl();
      EXPECT_EQ(impl.draw_state_.counts.flattenings - flattenings, 1u);
      EXPECT_EQ(impl.exposure_dispatches_ - dispatches, 1);
      EXPECT_FALSE(impl.flatten_target_ || impl.band_target_);
      const int64_t band = int64_t{kWidth} * MeasurementBandRows(kWidth, kHeight) * 8;
      const int64_t whole = int64_t{impl.target_width_} * impl.target_height_ * 8;
      if (c.in_bands) {
        EXPECT_EQ(counter_->LargestStorageMade(), band);
      } else {
        EXPECT_EQ(counter_->LargestStorageMade(), whole);
      }
    });
    Measured m;
    EXPECT_TRUE(qel::test::WaitFor([&] {
      m = measured();
      return m.read_back == m.on_gpu;
    }, 30000));
    EXPECT_EQ(m.bands, c.bands);
    results.push_back(m);
  }
  ASSERT_EQ(results.size(), 3u);
  for (const Measured& m : results) {
    EXPECT_EQ(std::memcmp(m.on_gpu.data(), results[1].on_gpu.data(), sizeof(m.on_gpu)), 0)
        << m.on_gpu[0] << " " << m.on_gpu[1] << " against the whole " << results[1].on_gpu[0] << " "
        << results[1].on_gpu[1];
    EXPECT_NEAR(m.read_back[0], mean_log, 1e-4);
    EXPECT_NEAR(m.read_back[1], mean, 1e-4 * mean);
  }
}

// The programs only pictures draw with (the image programs, the flattening, the chain's and the measurement
// passes) are compiled by the first picture and go with the last one: a closed image leaves none behind, and
// the next picture, compiling them again, shows exactly what the first showing did.
TEST_F(CanvasWork, PictureProgramsGoWithTheLastImageAndComeBackWithTheNext) {
  // How many programs of each kind the canvas holds: the 2D image program and its variants, the quad passes
  // of the flattening and the chain, and the measurement passes.
  struct Held {
    bool image_program;
    int32_t image_variants;
    int32_t quad_programs;
    bool measurement_passes;
  };
  const auto held = [&] {
    Held h{};
    On([&] {
      ImageCanvasImpl& impl = Impl();
      const qel::ObjectRef<qel::IOpenGLShaderProgram>& program = impl.geometry_.GetProgram(kProgram2D);
      h.image_program = static_cast<bool>(program);
      h.image_variants = program ? GetImageProgramVariantCount(program.Get()) : 0;
      h.quad_programs = impl.flatten_pass_gl_->GetProgramCount() + impl.hdr_transform_pass_->GetProgramCount() +
                        impl.tone_map_sdr_->GetProgramCount();
      h.measurement_passes = impl.exposure_pass_gl_ || impl.histogram_pass_gl_ || impl.probe_pass_gl_;
    });
    return h;
  };
  const Held idle = held();
  EXPECT_FALSE(idle.image_program || idle.measurement_passes);
  EXPECT_EQ(idle.quad_programs, 0);
  struct Case {
    const char* what;
    std::function<std::shared_ptr<ImageItem>()> make;
    // Drawn through the image program's variants; through the SDR map the display pass reads the texture
    // itself.
    bool image_pass;
  };
  const Case cases[] = {
      {"half floats fitted, read from the texture", [] { return HalfItem(640, 480, 4.0f); }, false},
      {"RGBA8 at 1:1, read from the texture", [] { return PatternItem(700, 500); }, false},
      {"RGBA8 at 1:1 through Reinhard, a part on screen",
       [] {
         std::shared_ptr<ImageItem> item = PatternItem(700, 500);
         item->view_settings_[0].tonemap_operator_ = kToneMapReinhard;
         return item;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Show(c.make());
    const WindowPicture first = Grab();
    const Held shown = held();
    EXPECT_TRUE(shown.image_program && shown.measurement_passes);
    EXPECT_EQ(shown.image_variants > 0, c.image_pass);
    EXPECT_GT(shown.quad_programs, 0);
    On([&] { canvas_->SetImageItem(nullptr, false); });
    Settle();
    const Held closed = held();
    EXPECT_FALSE(closed.image_program || closed.measurement_passes);
    EXPECT_EQ(closed.quad_programs, 0);
    Show(c.make());
    const WindowPicture again = Grab();
    ASSERT_EQ(again.pixels.size(), first.pixels.size());
    EXPECT_TRUE(again.pixels == first.pixels) << "the picture shown after the programs were made again differs";
    On([&] { canvas_->SetImageItem(nullptr, false); });
    Settle();
  }
}

TEST_F(CanvasWork, TheFlattenedImageIsKeptOnlyWhileAViewReadsIt) {
  std::shared_ptr<ImageItem> item = HalfItem(640, 480, 20.0f);
  On([&] { item->view_settings_index_[1] = 1; });
  Show(item);
  auto tone_map = [&](int32_t set, int32_t op) {
    return [&, set, op] {
      item->view_settings_[set].tonemap_operator_ = op;
      item->display_settings_changed_ = true;
    };
  };
  struct Case {
    const char* change;
    std::function<void()> apply;
    bool flattened;  // copied into the flattened target again (and measured again)
    bool kept;
  };
  const Case cases[] = {
      {"Dynamic Range on", tone_map(0, kToneMapDynamicRange), true, true},
      {"exposure with Dynamic Range",
       [&] {
         item->view_settings_[0].transform_.exposureScale = 2.0f;
         item->display_settings_changed_ = true;
       },
       false, true},
      {"pan", [&] { item->SetPanOffset(30, -20); }, false, true},
      {"Dynamic Range off", tone_map(0, kToneMapSDR), false, false},
      {"Dynamic Range in the second view, not shown", tone_map(1, kToneMapDynamicRange), false, false},
      {"split", [&] { item->split_view_ = true; }, true, true},
      {"channel", [&] { canvas_->ShowGreenChannel(); }, true, true},
      {"split off", [&] { item->split_view_ = false; }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    uint64_t flattenings = 0;
    int64_t measured = 0;
    On([&] {
      flattenings = Impl().draw_state_.counts.flattenings;
      measured = Impl().exposure_dispatches_;
    });
    Change(c.apply);
    On([&] {
      ImageCanvasImpl& impl = Impl();
      EXPECT_EQ(impl.draw_state_.counts.flattenings - flattenings, c.flattened ? 1u : 0u);
      EXPECT_EQ(impl.exposure_dispatches_ - measured, c.flattened ? 1 : 0);
      EXPECT_EQ(static_cast<bool>(impl.flatten_target_), c.kept);
      if (c.kept) { EXPECT_TRUE(IsCanvasTargetSized(impl.flatten_target_, impl.target_width_, impl.target_height_)); }
    });
  }
}

TEST_F(CanvasWork, ChainTargetsFollowThePartOnScreen) {
  int64_t idle = 0;
  On([&] { idle = counter_->LiveStorage(); });
  // In a 320 x 240 canvas the work and view targets hold what the canvas shows, in steps of 256: the
  // part on screen zoomed in, the canvas's pixels zoomed out. The image pass's target holds the part too
  // when zoomed in, the whole picture zoomed out (the flattened one is given back once measured). One view
  // through the SDR map has its chain run by the display pass: no work or view target is made, and the
  // display pass reads the picture's texture, so there is no image target either.
  struct Case {
    const char* what;
    int32_t width, height;
    float zoom;  // 0: fitted
    bool split;
    int32_t chain_width, chain_height;
    bool image_part;  // the image pass's target of the chains' size, else of the picture's
    bool image_target, chain_targets;  // made
  };
  const Case cases[] = {
      {"fitted", 1024, 768, 0.0f, false, 512, 256, false, false, false},
      {"one to one", 1024, 768, 1.0f, false, 512, 256, true, false, false},
      {"four times", 1024, 768, 4.0f, false, 256, 256, true, false, false},
      {"four times split", 1024, 768, 4.0f, true, 256, 256, true, true, true},
      {"fitted split", 1024, 768, 0.0f, true, 512, 256, false, true, true},
      {"half", 1024, 768, 0.5f, false, 512, 256, false, false, false},
      {"4096 x 4096 fitted", 4096, 4096, 0.0f, false, 512, 256, false, false, false},
      {"4096 x 4096 one to one", 4096, 4096, 1.0f, false, 512, 256, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<ImageItem> item = HalfItem(c.width, c.height, 1.0f);
    item->split_view_ = c.split;
    if (c.zoom > 0.0f) {
      item->fit_to_canvas_ = false;
      item->zoom_set_by_user_ = true;
      item->SetZoom(c.zoom);
    }
    Show(item);
    On([&] {
      ImageCanvasImpl& impl = Impl();
      ASSERT_EQ(static_cast<bool>(impl.image_target_), c.image_target) << c.what;
      ASSERT_EQ(impl.work_targets_[1] && impl.view_targets_[0], c.chain_targets) << c.what;
      ASSERT_EQ(impl.work_targets_[1] || impl.view_targets_[0], c.chain_targets) << c.what;
      const int32_t image_width = c.image_part ? c.chain_width : c.width;
      const int32_t image_height = c.image_part ? c.chain_height : c.height;
      if (c.image_target) {
        EXPECT_EQ(impl.image_target_->GetWidth(), image_width);
        EXPECT_EQ(impl.image_target_->GetHeight(), image_height);
      }
      EXPECT_FALSE(impl.flatten_target_);
      for (const qel::IOpenGLBaseTexture* chain :
           {impl.work_targets_[1].Get(), impl.view_targets_[0].Get(), impl.view_targets_[1].Get()}) {
        if (!chain) continue;
        EXPECT_EQ(chain->GetWidth(), c.chain_width);
        EXPECT_EQ(chain->GetHeight(), c.chain_height);
      }
      EXPECT_EQ(static_cast<bool>(impl.view_targets_[1]), c.split);
      const int64_t chains = c.chain_targets ? (c.split ? 3 : 2) * int64_t{c.chain_width} * c.chain_height : 0;
      const int64_t image = c.image_target ? int64_t{image_width} * image_height : 0;
      const int64_t picture = int64_t{c.width} * c.height;
      const int64_t expected = (image + chains + picture) * 8;
      EXPECT_GE(counter_->LiveStorage() - idle, expected);
      EXPECT_LE(counter_->LiveStorage() - idle, expected + kSlack);
    });
  }
}

// The Tools window shown with its "Image" tab (as found again after the test) in a window large enough to
// show the picture beside it, and a wait for the histogram long enough that an edit's frame and the idle
// time after it end before the count.
class HistogramWork : public CanvasWork {
 protected:
  static constexpr int32_t kSettleMs = 1500;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Open("canvas histogram work", 960, 640));
    On([&] { counter_ = std::make_unique<PassCounter>(); });
    On([&] {
      was_shown_ = canvas_->IsToolsWindowShown();
      if (!was_shown_) canvas_->ToggleToolsWindow();
      Impl().histogram_settle_ms_ = kSettleMs;
    });
    On([&] { ASSERT_TRUE(canvas_->IsImageToolsTabActive()); });
  }
  void TearDown() override {
    if (harness_) {
      On([&] {
        if (canvas_->IsToolsWindowShown() != was_shown_) canvas_->ToggleToolsWindow();
      });
    }
    CanvasWork::TearDown();
  }
  int64_t Histograms() {
    int64_t count = 0;
    On([&] { count = Impl().histogram_dispatches_; });
    return count;
  }
  // Shows the item and waits until its histogram is counted and nothing waits to be counted.
  void ShowCounted(const std::shared_ptr<ImageItem>& item) {
    const int64_t before = Histograms();
    Show(item);
    EXPECT_GT(Histograms(), before);
    On([&] { EXPECT_FALSE(Impl().histogram_owed_ || Impl().histogram_settling_); });
  }
  // The bins once the read-back of the last count is in: they differ from those given.
  std::vector<HistogramCounts> BinsAfter(const std::vector<HistogramCounts>& old) {
    std::vector<HistogramCounts> bins;
    EXPECT_TRUE(qel::test::WaitFor([&] {
      Settle();
      On([&] { bins = Impl().histogram_pass_gl_->GetHistogram(); });
      return !bins.empty() && bins != old;
    }));
    return bins;
  }
  bool was_shown_ = false;
};

TEST_F(HistogramWork, AnEditsFrameDrawsOnlyWhatTheScreenNeedsAndTheHistogramFollowsOnce) {
  constexpr int32_t kWidth = 2048, kHeight = 1536;
  struct Case {
    const char* what;
    float zoom;  // 0: fitted
    std::function<void(ViewSettings&)> edit;
    bool part;    // the chains computed the part on screen
    bool screen;  // the chains computed the picture as shown (zoomed out)
    // The SDR map: the display pass runs the chain, nothing is drawn into the views; zoomed in it reads
    // the picture's texture with no part.
    bool by_display;
  };
  const Case cases[] = {
      {"exposure fitted", 0.0f, [](ViewSettings& s) { s.transform_.exposureScale = 2.0f; }, false, true, true},
      {"exposure at one half", 0.5f, [](ViewSettings& s) { s.transform_.exposureScale = -3.0f; }, false, true,
       true},
      {"exposure at four times", 4.0f, [](ViewSettings& s) { s.transform_.exposureScale = 3.0f; }, false, false,
       true},
      {"tone map at one to one", 1.0f, [](ViewSettings& s) { s.tonemap_operator_ = kToneMapReinhard; }, true,
       false, false},
      {"tone map fitted", 0.0f, [](ViewSettings& s) { s.tonemap_operator_ = kToneMapReinhard; }, false, true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<ImageItem> item = HalfItem(kWidth, kHeight, 50.0f);
    if (c.zoom > 0.0f) {
      item->fit_to_canvas_ = false;
      item->zoom_set_by_user_ = true;
      item->SetZoom(c.zoom);
    }
    ShowCounted(item);
    int64_t histograms = 0, measured = 0;
    DrawPathCounts before;
    // The targets of the whole picture serve the edits' frames and the count after them: none is made again.
    std::array<const qel::IOpenGLBaseTexture*, 3> targets{};
    const auto same_targets = [&] {
      EXPECT_EQ(targets, (std::array<const qel::IOpenGLBaseTexture*, 3>{
                             Impl().image_target_.Get(), Impl().work_targets_[1].Get(), Impl().view_targets_[0].Get()}));
    };
    On([&] {
      targets = {Impl().image_target_.Get(), Impl().work_targets_[1].Get(), Impl().view_targets_[0].Get()};
      histograms = Impl().histogram_dispatches_;
      measured = Impl().exposure_dispatches_;
      before = Impl().draw_state_.counts;
      // The edit's own frame is checked before the count may come: on a loaded machine that frame alone
      // can outlast any settling time, so the count is let go below instead.
      Impl().histogram_settle_ms_ = 3'600'000;
    });
    Change([&] {
      c.edit(*item->GetEditedViewSettings());
      item->display_settings_changed_ = true;
    });
    On([&] {
      ImageCanvasImpl& impl = Impl();
      // No pass wrote a target of the picture's size, nothing was measured or counted yet.
      EXPECT_LT(counter_->LargestDrawnRegion(), int64_t{kWidth} * kHeight);
      EXPECT_EQ(counter_->Dispatches(), 0);
      EXPECT_EQ(impl.histogram_dispatches_, histograms);
      EXPECT_EQ(impl.exposure_dispatches_, measured);
      EXPECT_EQ(impl.draw_state_.counts.partial_chains - before.partial_chains, c.part ? 1u : 0u);
      EXPECT_EQ(impl.draw_state_.counts.screen_chains - before.screen_chains, c.screen ? 1u : 0u);
      EXPECT_EQ(impl.draw_state_.counts.shown_chains - before.shown_chains, c.by_display ? 1u : 0u);
      EXPECT_EQ(counter_->DrawsInto(impl.view_targets_[0].Get()) == 0, c.by_display);
      EXPECT_TRUE(impl.histogram_settling_);
      same_targets();
    });
    const test::WindowPicture edited = Grab();
    On([&] {
      counter_->Restart();
      Impl().histogram_settle_ms_ = 1;
      Impl().OnHistogramTimer(nullptr);
    });
    // Once the edits settle, one frame computes the whole picture and counts it; the exposure is not
    // measured again.
    EXPECT_TRUE(qel::test::WaitFor([&] { return Histograms() > histograms; }));
    Settle();
    On([&] {
      ImageCanvasImpl& impl = Impl();
      EXPECT_EQ(impl.histogram_dispatches_ - histograms, 1);
      EXPECT_EQ(impl.exposure_dispatches_, measured);
      EXPECT_GE(counter_->LargestDrawnRegion(), int64_t{kWidth} * kHeight);
      EXPECT_TRUE(impl.draw_state_.chain_whole);
      EXPECT_FALSE(impl.histogram_owed_ || impl.histogram_settling_ || impl.histogram_timer_.IsActive());
      same_targets();
    });
    // The edit's frame showed what the whole chain shows: every pixel beside the Tools window (whose
    // histogram changed meanwhile) the same.
    const test::WindowPicture counted = Grab();
    qel::Geometry tools;
    On([&] { tools = canvas_->GetTools()->GetView()->GetAbsoluteGeometry(); });
    ASSERT_EQ(edited.pixels.size(), counted.pixels.size());
    size_t compared = 0, differing = 0;
    for (int32_t y = 0; y < counted.height; ++y) {
      for (int32_t x = 0; x < counted.width; ++x) {
        if (x >= tools.x && x < tools.x + tools.width && y >= tools.y && y < tools.y + tools.height) continue;
        const size_t i = static_cast<size_t>(y) * counted.width + x;
        ++compared;
        differing += edited.pixels[i] != counted.pixels[i] ? 1 : 0;
      }
    }
    EXPECT_GT(compared, counted.pixels.size() / 4);
    EXPECT_EQ(differing, 0u);
  }
}

TEST_F(HistogramWork, ADragCountsOnceForItsLastValueAndMatchesACountFromScratch) {
  auto make = [](float exposure) {
    std::shared_ptr<ImageItem> item = HalfItem(400, 300, 8.0f);
    item->view_settings_[0].transform_.exposureScale = exposure;
    return item;
  };
  std::shared_ptr<ImageItem> item = make(0.0f);
  ShowCounted(item);
  const std::vector<HistogramCounts> first = BinsAfter({});
  const int64_t histograms = Histograms();
  // A drag longer than the wait, each step well inside it after the one before.
  for (const float exposure : {0.5f, 1.0f, 1.5f, 2.0f}) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs / 3));
    Change([&] {
      item->GetEditedViewSettings()->transform_.exposureScale = exposure;
      item->display_settings_changed_ = true;
    });
    EXPECT_EQ(Histograms(), histograms) << exposure;
  }
  const std::vector<HistogramCounts> dragged = BinsAfter(first);
  // Nothing more once counted.
  Settle();
  EXPECT_EQ(Histograms() - histograms, 1);
  On([&] { EXPECT_FALSE(Impl().histogram_timer_.IsActive()); });

  // The same settings from scratch: a darker image's bins first, so that the count's own read-back shows.
  ShowCounted(make(-6.0f));
  const std::vector<HistogramCounts> dark = BinsAfter(dragged);
  ShowCounted(make(2.0f));
  const std::vector<HistogramCounts> fresh = BinsAfter(dark);
  EXPECT_TRUE(fresh == dragged);
}

TEST_F(HistogramWork, NothingIsCountedWhileTheImageTabIsNotShown) {
  std::shared_ptr<ImageItem> item = HalfItem(400, 300, 8.0f);
  ShowCounted(item);
  const int64_t histograms = Histograms();
  On([&] { canvas_->ToggleToolsWindow(); });
  Change([&] {
    item->GetEditedViewSettings()->transform_.exposureScale = 1.0f;
    item->display_settings_changed_ = true;
  });
  On([&] {
    // Owed, with no wait running for it.
    EXPECT_TRUE(Impl().histogram_owed_);
    EXPECT_FALSE(Impl().histogram_settling_ || Impl().histogram_timer_.IsActive());
  });
  // A wait's length later still nothing counted; shown again, the owed count is made at once.
  std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs + 200));
  Settle();
  EXPECT_EQ(Histograms(), histograms);
  On([&] { canvas_->ToggleToolsWindow(); });
  Settle();
  EXPECT_EQ(Histograms() - histograms, 1);
}

std::shared_ptr<ImageItem> NoiseItem(int32_t width, int32_t height, float peak);

TEST_F(CanvasWork, PicturesDrawnAfterAChangeMatchThoseDrawnFromScratch) {
  struct State {
    float peak = 4.0f;
    float exposure = 0.0f;
    float second_exposure = 0.0f;
    bool split = false;
    float zoom = 0.0f;  // 0: fitted
    std::array<int32_t, 2> pan = {0, 0};
    int32_t tone_map = kToneMapSDR;
    bool noise = false;  // every texel its own, a fifth of them half transparent
  };
  auto make = [](const State& state) {
    std::shared_ptr<ImageItem> item = state.noise ? NoiseItem(400, 300, state.peak) : HalfItem(400, 300, state.peak);
    for (ViewSettings& settings : item->view_settings_) settings.transform_.applyAutoExposure = 1;
    item->view_settings_[0].transform_.exposureScale = state.exposure;
    item->view_settings_[1].transform_.exposureScale = state.second_exposure;
    item->split_view_ = state.split;
    item->view_settings_index_[1] = 1;
    if (state.zoom > 0.0f) {
      item->fit_to_canvas_ = false;
      item->zoom_set_by_user_ = true;
      item->SetZoom(state.zoom);
    }
    item->SetPanOffset(state.pan[0], state.pan[1]);
    item->view_settings_[0].tonemap_operator_ = state.tone_map;
    return item;
  };
  struct Case {
    const char* what;
    State before;
    std::function<void(ImageItem&)> change;
    State after;
    bool linear;
    bool part;  // the chains computed only the part on screen after the change
    bool background = false;
  };
  // Drawn from scratch, the chains compute the whole picture: a part must show the very same pixels.
  const Case cases[] = {
      {"exposure changed", {50.0f}, [](ImageItem& item) { item.view_settings_[0].transform_.exposureScale = 3.0f; },
       {50.0f, 3.0f}, false, false},
      {"second view's exposure changed", {8.0f, 0.0f, 0.0f, true},
       [](ImageItem& item) { item.view_settings_[1].transform_.exposureScale = -2.0f; }, {8.0f, 0.0f, -2.0f, true},
       false, false},
      // Zoomed in with linear filtering, the chains compute the whole picture.
      {"exposure changed zoomed in", {4.0f, 0.0f, 0.0f, false, 3.3f, {-50, 20}},
       [](ImageItem& item) { item.view_settings_[0].transform_.exposureScale = 1.0f; },
       {4.0f, 1.0f, 0.0f, false, 3.3f, {-50, 20}}, true, false},
      {"panned after a change zoomed in", {4.0f, 1.0f, 0.0f, false, 5.0f, {0, 0}},
       [](ImageItem& item) {
         item.view_settings_[0].transform_.exposureScale = -1.0f;
         item.SetPanOffset(-333, 161);
       },
       {4.0f, -1.0f, 0.0f, false, 5.0f, {-333, 161}}, true, false},
      // Through the SDR map the display pass reads the picture's texture: no part.
      {"exposure changed at 2.5 times", {4.0f, 0.0f, 0.0f, false, 2.5f, {-61, 33}},
       [](ImageItem& item) { item.view_settings_[0].transform_.exposureScale = 1.0f; },
       {4.0f, 1.0f, 0.0f, false, 2.5f, {-61, 33}}, false, false},
      {"panned far at 16 times", {4.0f, 0.0f, 0.0f, false, 16.0f, {900, -700}},
       [](ImageItem& item) { item.SetPanOffset(-2000, 1100); }, {4.0f, 0.0f, 0.0f, false, 16.0f, {-2000, 1100}},
       false, false},
      {"panned past the part at 16 times through Reinhard", {4.0f, 0.0f, 0.0f, false, 16.0f, {900, -700},
       kToneMapReinhard}, [](ImageItem& item) { item.SetPanOffset(-2000, 1100); },
       {4.0f, 0.0f, 0.0f, false, 16.0f, {-2000, 1100}, kToneMapReinhard}, false, true},
      {"one to one split", {8.0f, 0.0f, 0.0f, true, 1.0f, {31, -17}},
       [](ImageItem& item) { item.view_settings_[1].transform_.exposureScale = 1.5f; },
       {8.0f, 0.0f, 1.5f, true, 1.0f, {31, -17}}, false, true},
      {"panned far at one to one", {8.0f, 0.0f, 0.0f, false, 1.0f, {0, 40}},
       [](ImageItem& item) { item.SetPanOffset(-7, -61); }, {8.0f, 0.0f, 0.0f, false, 1.0f, {-7, -61}}, false,
       false},
      // At one to one the image pass draws the part alone: panned past it, it draws the new part (over
      // the background it draws the whole picture, whose checkerboard cells it must place alike).
      {"panned past the part at one to one through Reinhard", {8.0f, 0.0f, 0.0f, false, 1.0f, {0, 40},
       kToneMapReinhard}, [](ImageItem& item) { item.SetPanOffset(-7, -61); },
       {8.0f, 0.0f, 0.0f, false, 1.0f, {-7, -61}, kToneMapReinhard}, false, true},
      {"panned past the part at one to one over the background",
       {0.5f, 0.0f, 0.0f, false, 1.0f, {5, -50}, kToneMapSDR, true}, [](ImageItem& item) { item.SetPanOffset(3, 57); },
       {0.5f, 0.0f, 0.0f, false, 1.0f, {3, 57}, kToneMapSDR, true}, false, true, true},
      {"panned past the part at 3 times over the background",
       {0.5f, 0.0f, 0.0f, false, 3.0f, {-200, 150}, kToneMapSDR, true},
       [](ImageItem& item) { item.SetPanOffset(250, -180); },
       {0.5f, 0.0f, 0.0f, false, 3.0f, {250, -180}, kToneMapSDR, true}, false, true, true},
      // Dynamic Range reads the flattened image: the whole picture.
      {"dynamic range zoomed in", {50.0f, 0.0f, 0.0f, false, 2.5f, {77, 41}},
       [](ImageItem& item) { item.view_settings_[0].tonemap_operator_ = kToneMapDynamicRange; },
       {50.0f, 0.0f, 0.0f, false, 2.5f, {77, 41}, kToneMapDynamicRange}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    On([&] {
      if (c.linear) {
        canvas_->EnableLinearFiltering();
      } else {
        canvas_->DisableLinearFiltering();
      }
      if (c.background) {
        canvas_->ShowBackground();
      } else {
        canvas_->HideBackground();
      }
    });
    // A darker image first, so that a measurement left over from it would show.
    Show(make({0.05f}));
    std::shared_ptr<ImageItem> item = make(c.before);
    Show(item);
    uint64_t parts = 0;
    On([&] {
      parts = Impl().draw_state_.counts.partial_chains;
      c.change(*item);
      item->display_settings_changed_ = true;
      canvas_->RequestRedraw();
    });
    const test::WindowPicture changed = Grab();
    On([&] {
      EXPECT_EQ(Impl().draw_state_.counts.partial_chains > parts, c.part) << c.what;
      Impl().compute_parts_ = false;
    });
    // A brighter one before drawing the same state from scratch.
    Show(make({200.0f}));
    Show(make(c.after));
    const test::WindowPicture fresh = Grab();
    On([&] { Impl().compute_parts_ = true; });
    ASSERT_EQ(changed.pixels.size(), fresh.pixels.size());
    size_t differing = 0;
    for (size_t i = 0; i < fresh.pixels.size(); ++i) differing += changed.pixels[i] != fresh.pixels[i] ? 1 : 0;
    EXPECT_EQ(differing, 0u);
  }
}

// A picture whose every texel differs from its neighbours (values up to peak, alpha 1 or one half, in
// the format's range): a pixel that shows another texel than the whole chain's display pass picks shows
// another colour, and 8- and 16-bit values are no half floats, so a conversion that the targets of the
// whole chain make and a shortcut misses shows too.
std::unique_ptr<qel::ImageInterface> NoiseBitmap(int32_t width, int32_t height, float peak,
                                                 qel::PixelFormatId format = qel::RGBA16_FLOAT) {
  auto bitmap = std::make_unique<qel::Image2D>(format, width, height, 1);
  qel::ImageSurface& surface = bitmap->GetSurface(0);
  uint32_t state = 12345u;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
  };
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = surface.GetData() + static_cast<size_t>(y) * surface.GetPitch();
    for (int32_t x = 0; x < width; ++x) {
      const float values[4] = {peak * next(), peak * next(), peak * next(), next() < 0.8f ? 1.0f : 0.5f};
      for (int c = 0; c < 4; ++c) {
        const float unit = std::fmin(values[c], 1.0f);
        if (format == qel::RGBA8_UNORM || format == qel::RGBA8_UNORM_SRGB) {
          row[x * 4 + c] = static_cast<uint8_t>(std::lround(unit * 255.0f));
        } else if (format == qel::RGBA16_UNORM) {
          const auto word = static_cast<uint16_t>(std::lround(unit * 65535.0f));
          std::memcpy(row + x * 8 + c * 2, &word, 2);
        } else {
          const uint16_t half = qel::FloatToHalf(values[c]);
          std::memcpy(row + x * 8 + c * 2, &half, 2);
        }
      }
    }
  }
  return bitmap;
}

std::unique_ptr<qel::ImageInterface> DdsPicture(const std::vector<uint8_t>& file) {
  return qel::LoadDDSBitmapFromMemory(file.data(), file.size());
}

std::shared_ptr<ImageItem> NoiseItem(int32_t width, int32_t height, float peak) {
  auto item = std::make_shared<ImageItem>(
      qel::CreateTextureFromBitmapData(NoiseBitmap(width, height, peak), "<noise>", 0), nullptr, nullptr);
  item->fit_to_canvas_ = true;
  return item;
}

TEST_F(CanvasWork, PicturesComputedAsShownMatchTheWholeChain) {
  struct State {
    const char* what;
    float zoom;  // 0: fitted
    std::array<int32_t, 2> pan;
    bool split;
    int32_t tone_map;
    float exposure;
    bool shown;  // computed at the canvas's pixels (else the whole picture, which is compared all the same)
    // One view through the SDR map: the display pass picks each pixel's texel and runs the chain itself,
    // reading the texel from the picture's texture.
    bool by_display;
    bool every_picture;  // drawn for every picture of the table, else for the first only
    bool red_only = false;  // the red channel alone: a channel matrix that mixes
  };
  // Pixel centres fall on texel boundaries at a half and at 15/32: there only the rasteriser's rounding
  // chooses the texel, and the pick must choose as the display pass does.
  const State states[] = {
      {"fitted", 0.0f, {0, 0}, false, kToneMapSDR, 0.0f, true, true, true},
      {"half", 0.5f, {0, 0}, false, kToneMapSDR, 0.0f, true, true, false},
      {"half panned", 0.5f, {-37, 21}, false, kToneMapSDR, 0.0f, true, true, false},
      {"15/32", 15.0f / 32.0f, {3, -5}, false, kToneMapSDR, 0.0f, true, true, true},
      {"0.3", 0.3f, {11, 7}, false, kToneMapSDR, 0.0f, true, true, false},
      {"fitted split", 0.0f, {0, 0}, true, kToneMapSDR, 1.0f, true, false, false},
      {"half split", 0.5f, {9, 0}, true, kToneMapReinhard, 0.0f, true, false, false},
      {"linear", 0.5f, {0, 0}, false, kToneMapLinear, 0.0f, true, false, false},
      {"reinhard", 15.0f / 32.0f, {0, 0}, false, kToneMapReinhard, 0.0f, true, false, false},
      {"exposure +3", 0.0f, {0, 0}, false, kToneMapSDR, 3.0f, true, true, true},
      {"exposure -3", 0.5f, {0, 0}, false, kToneMapSDR, -3.0f, true, true, false},
      {"exposure -3 at 0.3", 0.3f, {-5, 2}, false, kToneMapSDR, -3.0f, true, true, true},
      {"red alone", 0.0f, {0, 0}, false, kToneMapSDR, 0.0f, true, true, true, true},
      // Dynamic Range reads the flattened image through the picture's own coordinates: the whole chain.
      {"dynamic range", 0.5f, {0, 0}, false, kToneMapDynamicRange, 0.0f, false, false, false},
      // At 1:1 and zoomed in the display pass reads the picture's texture as well, and no part of the
      // picture is drawn into a target. At 1.5 and 2.5 pixel centres fall on texel edges.
      {"1:1", 1.0f, {0, 0}, false, kToneMapSDR, 0.0f, false, true, true},
      {"1:1 panned", 1.0f, {-37, 21}, false, kToneMapSDR, 0.0f, false, true, false},
      {"1.25", 1.25f, {0, 0}, false, kToneMapSDR, 0.0f, false, true, false},
      {"1.5", 1.5f, {3, -5}, false, kToneMapSDR, 0.0f, false, true, true},
      {"2 panned", 2.0f, {-7, 3}, false, kToneMapSDR, 0.0f, false, true, false},
      {"2.5", 2.5f, {1, 2}, false, kToneMapSDR, 0.0f, false, true, true},
      {"3.3", 3.3f, {0, 0}, false, kToneMapSDR, 0.0f, false, true, false},
      {"4 panned", 4.0f, {-13, 6}, false, kToneMapSDR, 0.0f, false, true, false},
      {"16", 16.0f, {5, -3}, false, kToneMapSDR, 0.0f, false, true, true},
      {"exposure +3 at 1:1", 1.0f, {0, 0}, false, kToneMapSDR, 3.0f, false, true, true},
      {"exposure -3 at 2.5", 2.5f, {-4, 9}, false, kToneMapSDR, -3.0f, false, true, true},
      {"red alone at 1:1", 1.0f, {0, 0}, false, kToneMapSDR, 0.0f, false, true, true, true},
      {"red alone at 1.5", 1.5f, {2, 0}, false, kToneMapSDR, 0.0f, false, true, false, true},
      // Split and other maps keep the image pass's picture in a target.
      {"1:1 split", 1.0f, {0, 0}, true, kToneMapSDR, 1.0f, false, false, false},
      {"reinhard at 2", 2.0f, {0, 0}, false, kToneMapReinhard, 0.0f, false, false, false},
  };
  struct Picture {
    const char* what;
    std::function<std::unique_ptr<qel::ImageInterface>()> make;
    bool srgb = false;  // sampled and shown as sRGB, as an 8-bit PNG with an sRGB chunk is
    std::function<void(ImageItem&)> step = nullptr;
  };
  const Picture pictures[] = {
      {"half to 4", [] { return NoiseBitmap(900, 700, 4.0f); }},
      {"8-bit", [] { return NoiseBitmap(900, 700, 1.0f, qel::RGBA8_UNORM); }},
      {"sRGB", [] { return NoiseBitmap(900, 700, 1.0f, qel::RGBA8_UNORM_SRGB); }, true},
      {"16-bit", [] { return NoiseBitmap(900, 700, 1.0f, qel::RGBA16_UNORM); }},
      {"half to 50", [] { return NoiseBitmap(900, 700, 50.0f); }},
      {"BC7", [] { return DdsPicture(qel::test::MakeBc7Dds(512)); }},
      {"array layer", [] { return DdsPicture(qel::test::MakeArrayDds(512, 3)); }, false,
       [](ImageItem& item) { dynamic_cast<Texture2DArrayItem&>(item).NextLayer(); }},
      {"volume slice", [] { return DdsPicture(qel::test::MakeVolumeDds(512, 4)); }, false,
       [](ImageItem& item) { dynamic_cast<VolumeImageItem&>(item).NextSlice(); }},
      {"mip level", [] { return DdsPicture(qel::test::MakeMipChainDds(1024, 3)); }, false,
       [](ImageItem& item) { item.NextMipLevel(); }},
  };
  On([&] { canvas_->DisableLinearFiltering(); });
  for (const Picture& picture : pictures) {
    for (const State& state : states) {
      if (!state.every_picture && &picture != &pictures[0]) continue;
      SCOPED_TRACE(std::string(picture.what) + ", " + state.what);
      std::shared_ptr<ImageItem> item;
      On([&] {
        item = controller_.CreateImageItem(qel::CreateTextureFromBitmapData(picture.make(), "<noise>", 0), nullptr);
        ASSERT_TRUE(item);
        item->srgb_sampling_ = picture.srgb;
        item->gamma_correct_display_ = picture.srgb;
        if (picture.step) picture.step(*item);
        if (state.red_only) {
          canvas_->ShowRedChannel();
        } else {
          canvas_->ShowAllChannels();
        }
      });
      ASSERT_TRUE(item);
      for (ViewSettings& settings : item->view_settings_) settings.transform_.applyAutoExposure = 1;
      item->view_settings_[0].transform_.exposureScale = state.exposure;
      item->view_settings_[0].tonemap_operator_ = state.tone_map;
      item->view_settings_[1].transform_.exposureScale = state.exposure - 2.0f;
      item->view_settings_index_[1] = 1;
      item->split_view_ = state.split;
      item->fit_to_canvas_ = state.zoom == 0.0f;
      if (state.zoom > 0.0f) {
        item->zoom_set_by_user_ = true;
        item->SetZoom(state.zoom);
      }
      item->SetPanOffset(state.pan[0], state.pan[1]);
      const uint64_t shown_before = Counts().screen_chains, by_display_before = Counts().shown_chains;
      Show(item);
      const test::WindowPicture shown = Grab();
      On([&] {
        EXPECT_EQ(Impl().draw_state_.counts.screen_chains > shown_before, state.shown);
        EXPECT_EQ(Impl().draw_state_.chain_screen, state.shown);
        EXPECT_EQ(Impl().draw_state_.counts.shown_chains > by_display_before, state.by_display);
        EXPECT_EQ(Impl().draw_state_.display_chain, state.by_display);
        // Read from the picture's texture: no target of the picture's size beside it.
        EXPECT_EQ(Impl().draw_state_.display_reads_source, state.by_display);
        EXPECT_EQ(static_cast<bool>(Impl().image_target_), !state.by_display);
        EXPECT_EQ(Impl().work_targets_[1] || Impl().view_targets_[0], !state.by_display);
        // The same state again with the whole chain.
        Impl().compute_parts_ = false;
        item->display_settings_changed_ = true;
        canvas_->RequestRedraw();
      });
      const test::WindowPicture whole = Grab();
      On([&] {
        EXPECT_TRUE(Impl().draw_state_.chain_whole);
        Impl().compute_parts_ = true;
        canvas_->ShowAllChannels();
      });
      ASSERT_EQ(shown.pixels.size(), whole.pixels.size());
      size_t differing = 0;
      for (size_t i = 0; i < whole.pixels.size(); ++i) differing += shown.pixels[i] != whole.pixels[i] ? 1 : 0;
      EXPECT_EQ(differing, 0u);
    }
  }
}

// A new picture's first frame needs neither the flattened image nor the exposure measurement unless a
// shown view exposes automatically or shows Dynamic Range: it is drawn without them, and the next frame,
// which the canvas asks for itself, flattens and measures once. The pictures and the readouts are those
// of flattening first, and the flattened image is given back all the same.
class FirstFrameWork : public CanvasWork {
 protected:
  std::array<float, 2> Readouts() {
    std::array<float, 2> values{};
    On([&] {
      if (const ComputeExposureGL* pass = Impl().exposure_pass_gl_.get()) {
        values = {pass->GetLogAverageLuminance(), pass->GetMeanLuminance()};
      }
    });
    return values;
  }
  // Shows the item in the order of before (flattened and measured ahead of the first frame) and waits for
  // its readouts to replace those of the item before.
  test::WindowPicture ShowFlattenedFirst(std::shared_ptr<ImageItem> item, std::array<float, 2>* readouts) {
    const std::array<float, 2> before = Readouts();
    On([&] { Impl().put_off_measurement_ = false; });
    Show(std::move(item));
    EXPECT_TRUE(qel::test::WaitFor([&] { return Readouts() != before; }, 10000));
    *readouts = Readouts();
    On([&] { Impl().put_off_measurement_ = true; });
    return Grab();
  }
  std::shared_ptr<ImageItem> CubeItem(ImageItemMode mode) {
    std::shared_ptr<ImageItem> item = test::FromDds(controller_, qel::test::MakeCubeDds(32));
    if (item) item->SetViewMode(mode);
    return item;
  }
};

TEST_F(FirstFrameWork, ANewPicturesFirstFrameLeavesTheFlatteningAndTheMeasurementToTheNext) {
  struct Case {
    const char* what;
    std::function<std::shared_ptr<ImageItem>()> make;
    bool put_off;
    // One view through the SDR map reads the picture's texture in the display pass: no image pass.
    bool image_pass = true;
  };
  const auto half = EditedHalfItem;
  auto cube = [&](ImageItemMode mode) {
    return [this, mode] { return CubeItem(mode); };
  };
  const Case cases[] = {
      {"half float to 50, exposure -3, fitted",
       half(50.0f, [](ImageItem& item) { item.view_settings_[0].transform_.exposureScale = -3.0f; }), true, false},
      {"RGBA8 at 1:1", [] { return test::PatternItem(400, 300); }, true, false},
      {"split, Reinhard in the second view",
       half(20.0f,
            [](ImageItem& item) {
              item.split_view_ = true;
              item.view_settings_[1].tonemap_operator_ = kToneMapReinhard;
            }),
       true},
      {"automatic exposure",
       half(30.0f, [](ImageItem& item) { item.view_settings_[0].transform_.applyAutoExposure = 1; }), false, false},
      {"automatic exposure in the second view of a split",
       half(12.0f,
            [](ImageItem& item) {
              item.split_view_ = true;
              item.view_settings_[1].transform_.applyAutoExposure = 1;
            }),
       false},
      {"Dynamic Range", half(8.0f, [](ImageItem& item) { item.view_settings_[0].tonemap_operator_ = kToneMapDynamicRange; }),
       false},
      {"cube face", cube(kViewModeCubeFace), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<float, 2> expected{};
    const test::WindowPicture flattened_first = ShowFlattenedFirst(c.make(), &expected);
    // Something else measured in between, so that the readouts must come again.
    std::array<float, 2> between{};
    ShowFlattenedFirst(HalfItem(64, 64, 0.25f), &between);
    ASSERT_NE(between, expected);

    // The first frame alone: the canvas's timer held back.
    std::shared_ptr<ImageItem> item = c.make();
    DrawPathCounts counts;
    int64_t measured = 0;
    On([&] {
      Impl().owed_work_delay_ms_ = 60000;
      counts = Impl().draw_state_.counts;
      measured = Impl().exposure_dispatches_;
      canvas_->SetImageItem(item, false);
    });
    WaitForFrameAfter(counts.frames);
    int64_t storage = 0;
    On([&] {
      ImageCanvasImpl& impl = Impl();
      EXPECT_EQ(impl.draw_state_.counts.image_passes - counts.image_passes, c.image_pass ? 1u : 0u);
      EXPECT_EQ(impl.draw_state_.counts.flattenings - counts.flattenings, c.put_off ? 0u : 1u);
      EXPECT_EQ(impl.exposure_dispatches_ - measured, c.put_off ? 0 : 1);
      EXPECT_EQ(impl.measurement_owed_, c.put_off);
      EXPECT_EQ(impl.owed_work_timer_.IsActive(), c.put_off);
      if (c.put_off) { EXPECT_FALSE(impl.flatten_target_); }
      counts = impl.draw_state_.counts;
      measured = impl.exposure_dispatches_;
      storage = counter_->LiveStorage();
    });
    const test::WindowPicture first = Grab(false);
    ASSERT_EQ(first.pixels.size(), flattened_first.pixels.size());
    EXPECT_TRUE(first.pixels == flattened_first.pixels);
    if (c.put_off) { EXPECT_EQ(Readouts(), between); }

    // The timer's frame: the flattening and one measurement, nothing else drawn again.
    On([&] { Impl().OnOwedWorkTimer(nullptr); });
    if (c.put_off) WaitForFrameAfter(counts.frames);
    On([&] {
      ImageCanvasImpl& impl = Impl();
      EXPECT_EQ(impl.draw_state_.counts.flattenings - counts.flattenings, c.put_off ? 1u : 0u);
      EXPECT_EQ(impl.exposure_dispatches_ - measured, c.put_off ? 1 : 0);
      EXPECT_EQ(impl.draw_state_.counts.image_passes, counts.image_passes);
      EXPECT_EQ(impl.draw_state_.counts.view_chains, counts.view_chains);
      EXPECT_FALSE(impl.measurement_owed_);
      EXPECT_FALSE(impl.owed_work_timer_.IsActive());
      // Made, measured and given back: the storage is that of before.
      EXPECT_EQ(static_cast<bool>(impl.flatten_target_), !c.put_off && impl.KeepsFlattenedImage(*item));
      EXPECT_EQ(counter_->LiveStorage(), storage);
      impl.owed_work_delay_ms_ = 0;
    });
    EXPECT_TRUE(qel::test::WaitFor([&] { return Readouts() == expected; }, 10000));
    const test::WindowPicture after = Grab(false);
    EXPECT_TRUE(after.pixels == flattened_first.pixels);
    // Then nothing more is drawn.
    const uint64_t frames = Counts().frames;
    EXPECT_TRUE(harness_->WaitForIdle(300, 5000));
    EXPECT_EQ(Counts().frames, frames);
  }
}

// The cross and the 3D cube draw from the flattening in every frame: nothing is left for a next frame,
// and none is asked for.
TEST_F(FirstFrameWork, TheCrossAndTheCubeFlattenInTheirFirstFrameAndGoIdle) {
  for (const ImageItemMode mode : {kViewModeCubeCross, kViewModeCube3D}) {
    SCOPED_TRACE(mode);
    std::shared_ptr<ImageItem> item = CubeItem(mode);
    ASSERT_TRUE(item);
    uint64_t flattenings = 0;
    On([&] {
      flattenings = Impl().draw_state_.counts.flattenings;
      canvas_->SetImageItem(item, false);
    });
    Settle();
    On([&] {
      EXPECT_GT(Impl().draw_state_.counts.flattenings, flattenings);
      EXPECT_FALSE(Impl().measurement_owed_);
      EXPECT_FALSE(Impl().owed_work_timer_.IsActive());
    });
    const uint64_t frames = Counts().frames;
    EXPECT_TRUE(harness_->WaitForIdle(500, 10000));
    EXPECT_EQ(Counts().frames, frames);
  }
}

TEST_F(FirstFrameWork, TheCanvasAsksForTheFrameThatMeasuresAndThenStaysIdle) {
  std::shared_ptr<ImageItem> item = HalfItem(640, 480, 50.0f);
  uint64_t flattenings = 0;
  uint64_t frames = 0;
  On([&] {
    flattenings = Impl().draw_state_.counts.flattenings;
    canvas_->SetImageItem(item, false);
  });
  // Nothing but the canvas itself asks for the second frame.
  EXPECT_TRUE(qel::test::WaitFor([&] { return Counts().flattenings > flattenings; }, 30000));
  ASSERT_TRUE(harness_->WaitForIdle(300, 10000));
  On([&] {
    EXPECT_EQ(Impl().draw_state_.counts.flattenings - flattenings, 1u);
    EXPECT_FALSE(Impl().measurement_owed_);
    EXPECT_FALSE(Impl().flatten_target_);
    frames = Impl().draw_state_.counts.frames;
  });
  EXPECT_TRUE(harness_->WaitForIdle(500, 10000));
  EXPECT_EQ(Counts().frames, frames);
}


std::string InterfaceTestName(const ::testing::TestParamInfo<int>& info) {
  return info.param == qel::kGraphicsApiVulkan ? "Vulkan" : "Direct3D12";
}

// Vulkan and Direct3D 12 follow the same rules, counted at their devices: the first frame of a new picture
// draws the image pass alone (only the part on screen when zoomed in), the frame the canvas asks for next
// flattens and measures once, the readouts and the window's pixels are those of flattening first with
// the chains computing the whole picture, the flattened image is given back, and the canvas goes idle.
class InterfaceFirstFrameWork : public test::CanvasWindow, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Open("first frame work", kWorkCanvasWidth, kWorkCanvasHeight, nullptr, GetParam()));
  }
  ImageCanvasImpl& Impl() { return *canvas_->GetImpl(); }
  // Draws the device recorded and measurements its exposure pass dispatched, so far.
  std::array<int64_t, 2> DeviceWork() {
    std::array<int64_t, 2> work{};
    On([&] {
      qel::GraphicsDisplay* display = qel::GetThreadGraphicsDisplay();
      qel::GpuDevice* device = display ? display->GetGpuDevice() : nullptr;
      const ComputeExposurePass* exposure = Impl().GetInterfacePasses().exposure;
      const auto* vulkan = dynamic_cast<qel::GpuDeviceVulkan*>(device);
      const uint64_t draws = vulkan ? vulkan->GetDrawCount() : qel::GetD3DDrawCount(device);
      work = {static_cast<int64_t>(draws), exposure ? exposure->GetDispatchCount() : -1};
    });
    return work;
  }
  std::array<double, 2> Readouts() {
    std::array<double, 2> values{};
    On([&] {
      if (const ComputeExposurePass* pass = Impl().GetInterfacePasses().exposure) {
        values = {std::exp(static_cast<double>(pass->GetReadbackValue())), pass->GetMeanLuminance()};
      }
    });
    return values;
  }
  // Shows the item flattened and measured ahead of its first frame, the chains computing the whole
  // picture, and waits for its readouts to replace those of the item before.
  test::WindowPicture ShowFlattenedFirst(std::shared_ptr<ImageItem> item, std::array<double, 2>* readouts) {
    const std::array<double, 2> before = Readouts();
    On([&] {
      Impl().put_off_measurement_ = false;
      Impl().compute_parts_ = false;
    });
    Show(std::move(item));
    EXPECT_TRUE(qel::test::WaitFor([&] { return Readouts() != before; }, 20000));
    harness_->WaitForIdle(100, 5000);
    *readouts = Readouts();
    const test::WindowPicture picture = Grab();
    On([&] {
      Impl().put_off_measurement_ = true;
      Impl().compute_parts_ = true;
    });
    return picture;
  }
};

TEST_P(InterfaceFirstFrameWork, ANewPicturesFirstFrameLeavesTheFlatteningToTheNextAsOnOpenGL) {
  struct Case {
    const char* what;
    std::function<std::shared_ptr<ImageItem>()> make;
    bool put_off;
    bool part;  // zoomed in: the image pass draws the part on screen alone
  };
  const auto half = EditedHalfItem;
  const Case cases[] = {
      {"half float to 50, exposure -3, fitted",
       half(50.0f, [](ImageItem& item) { item.view_settings_[0].transform_.exposureScale = -3.0f; }), true, false},
      {"RGBA8 at 1:1", [] { return test::PatternItem(1024, 768); }, true, true},
      {"split at 1:1", [] {
         std::shared_ptr<ImageItem> item = HalfItem(1024, 768, 20.0f);
         item->fit_to_canvas_ = false;
         item->split_view_ = true;
         item->view_settings_index_[1] = 1;
         item->view_settings_[1].transform_.exposureScale = 1.0f;
         return item;
       }, true, true},
      {"RGBA8 at 4x", [] {
         std::shared_ptr<ImageItem> item = test::PatternItem(1024, 768);
         item->zoom_set_by_user_ = true;
         item->SetZoom(4.0f);
         return item;
       }, true, true},
      {"automatic exposure",
       half(30.0f, [](ImageItem& item) { item.view_settings_[0].transform_.applyAutoExposure = 1; }), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<double, 2> expected{};
    const int64_t dispatched = DeviceWork()[1];
    const test::WindowPicture flattened_first = ShowFlattenedFirst(c.make(), &expected);
    // The dispatches of one measurement of this picture.
    const int64_t measurement = DeviceWork()[1] - dispatched;
    EXPECT_GT(measurement, 0);
    std::array<double, 2> between{};
    ShowFlattenedFirst(HalfItem(64, 64, 0.25f), &between);
    ASSERT_NE(between, expected);

    // The first frame alone: the canvas's timer held back.
    std::shared_ptr<ImageItem> item = c.make();
    DrawPathCounts counts;
    int64_t measured = 0;
    std::array<int64_t, 2> work = DeviceWork();
    On([&] {
      Impl().owed_work_delay_ms_ = 60000;
      counts = Impl().draw_state_.counts;
      measured = Impl().exposure_dispatches_;
      canvas_->SetImageItem(item, false);
    });
    WaitForFrameAfter(counts.frames);
    std::array<int64_t, 2> first_work = DeviceWork();
    EXPECT_EQ(first_work[1] - work[1], c.put_off ? 0 : measurement);
    On([&] {
      ImageCanvasImpl& impl = Impl();
      EXPECT_EQ(impl.draw_state_.counts.image_passes - counts.image_passes, 1u);
      EXPECT_EQ(impl.draw_state_.counts.flattenings - counts.flattenings, c.put_off ? 0u : 1u);
      EXPECT_EQ(impl.exposure_dispatches_ - measured, c.put_off ? 0 : 1);
      EXPECT_EQ(impl.measurement_owed_, c.put_off);
      EXPECT_EQ(impl.owed_work_timer_.IsActive(), c.put_off);
      if (c.put_off) { EXPECT_FALSE(impl.flatten_target_); }
      // The image pass cannot draw past its target, which holds the part on screen alone.
      EXPECT_EQ(impl.image_part_, c.part);
      ASSERT_TRUE(impl.image_target_);
      const int64_t image_area = int64_t{impl.image_target_->GetWidth()} * impl.image_target_->GetHeight();
      if (c.part) {
        EXPECT_EQ(image_area, int64_t{impl.part_target_width_} * impl.part_target_height_);
        EXPECT_LT(image_area, int64_t{item->GetMipWidth()} * item->GetMipHeight());
      }
      counts = impl.draw_state_.counts;
      measured = impl.exposure_dispatches_;
    });
    const test::WindowPicture first = Grab(false);
    EXPECT_EQ(test::DescribeDifference(first, flattened_first, 0), "");
    if (c.put_off) { EXPECT_EQ(Readouts(), between); }

    // The timer's frame: the flattening and one measurement.
    On([&] { Impl().OnOwedWorkTimer(nullptr); });
    if (c.put_off) WaitForFrameAfter(counts.frames);
    const std::array<int64_t, 2> owed_work = DeviceWork();
    EXPECT_EQ(owed_work[1] - first_work[1], c.put_off ? measurement : 0);
    On([&] {
      ImageCanvasImpl& impl = Impl();
      EXPECT_EQ(impl.draw_state_.counts.flattenings - counts.flattenings, c.put_off ? 1u : 0u);
      EXPECT_EQ(impl.exposure_dispatches_ - measured, c.put_off ? 1 : 0);
      EXPECT_EQ(impl.draw_state_.counts.image_passes, counts.image_passes);
      EXPECT_EQ(impl.draw_state_.counts.view_chains, counts.view_chains);
      EXPECT_FALSE(impl.measurement_owed_);
      EXPECT_FALSE(impl.flatten_target_);
      impl.owed_work_delay_ms_ = 0;
    });
    EXPECT_TRUE(qel::test::WaitFor([&] { return Readouts() == expected; }, 20000));
    EXPECT_EQ(test::DescribeDifference(Grab(false), flattened_first, 0), "");
    const uint64_t frames = Counts().frames;
    EXPECT_TRUE(harness_->WaitForIdle(300, 5000));
    EXPECT_EQ(Counts().frames, frames);
    if (c.put_off) {
      // The first frame drew what a frame showing the views again draws, plus the image pass and each
      // view's transform and tone map: no flattening.
      const std::array<int64_t, 2> before_redraw = DeviceWork();
      Settle();
      const std::array<int64_t, 2> redraw = DeviceWork();
      const int64_t views = item->split_view_ ? 2 : 1;
      EXPECT_EQ(first_work[0] - work[0], redraw[0] - before_redraw[0] + 1 + 2 * views);
      EXPECT_EQ(redraw[1], before_redraw[1]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Interfaces, InterfaceFirstFrameWork,
                         ::testing::Values(qel::kGraphicsApiVulkan, qel::kGraphicsApiD3D12),
                         InterfaceTestName);

// On Vulkan and Direct3D 12 too, an edit's frame while the histogram shows computes only the part on
// screen and counts nothing; once the edits settle one frame counts the whole picture, and its bins are
// those of the same settings counted from scratch.
class InterfaceHistogramWork : public test::CanvasWindow, public ::testing::WithParamInterface<int> {
 protected:
  static constexpr int32_t kSettleMs = 1500;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Open("histogram work", 960, 640, nullptr, GetParam()));
    On([&] {
      was_shown_ = canvas_->IsToolsWindowShown();
      if (!was_shown_) canvas_->ToggleToolsWindow();
      canvas_->GetImpl()->histogram_settle_ms_ = kSettleMs;
    });
    On([&] { ASSERT_TRUE(canvas_->IsImageToolsTabActive()); });
  }
  void TearDown() override {
    if (harness_) {
      On([&] {
        if (canvas_->IsToolsWindowShown() != was_shown_) canvas_->ToggleToolsWindow();
      });
    }
    test::CanvasWindow::TearDown();
  }
  ImageCanvasImpl& Impl() { return *canvas_->GetImpl(); }
  int64_t Histograms() {
    int64_t count = 0;
    On([&] { count = Impl().histogram_dispatches_; });
    return count;
  }
  // The panel's bins (red, green, blue, luminance of each) once they differ from those given (the
  // count's read-back is in).
  std::vector<std::array<float, 4>> BinsAfter(const std::vector<std::array<float, 4>>& old) {
    std::vector<std::array<float, 4>> bins;
    EXPECT_TRUE(qel::test::WaitFor([&] {
      Settle();
      On([&] {
        auto* tools = dynamic_cast<CanvasTools*>(canvas_->GetTools());
        if (!tools || !tools->display_settings_) return;
        bins.clear();
        for (const qel::HistogramBin& bin : tools->display_settings_->histogram_->GetBins()) {
          bins.push_back({bin.red, bin.green, bin.blue, bin.luminance});
        }
      });
      return !bins.empty() && bins != old;
    }, 20000));
    return bins;
  }
  bool was_shown_ = false;
};

TEST_P(InterfaceHistogramWork, AnEditsFrameCountsNothingAndTheSettledCountMatchesOneFromScratch) {
  auto make = [](float exposure) {
    std::shared_ptr<ImageItem> item = HalfItem(1024, 768, 8.0f);
    item->fit_to_canvas_ = false;
    item->zoom_set_by_user_ = true;
    item->SetZoom(2.0f);
    item->view_settings_[0].transform_.exposureScale = exposure;
    return item;
  };
  std::shared_ptr<ImageItem> item = make(0.0f);
  Show(item);
  const std::vector<std::array<float, 4>> first = BinsAfter({});
  const int64_t histograms = Histograms();
  DrawPathCounts before;
  On([&] {
    before = Impl().draw_state_.counts;
    item->GetEditedViewSettings()->transform_.exposureScale = 2.0f;
    item->display_settings_changed_ = true;
    canvas_->RequestRedraw();
  });
  // The edit's frame, looked at before the wait can end.
  EXPECT_TRUE(qel::test::WaitFor([&] { return Counts().frames > before.frames; }, 30000));
  On([&] {
    ImageCanvasImpl& impl = Impl();
    EXPECT_EQ(impl.histogram_dispatches_, histograms);
    EXPECT_TRUE(impl.histogram_settling_);
    EXPECT_EQ(impl.draw_state_.counts.partial_chains - before.partial_chains, 1u);
  });
  const std::vector<std::array<float, 4>> edited = BinsAfter(first);
  EXPECT_EQ(Histograms() - histograms, 1);
  On([&] {
    EXPECT_TRUE(Impl().draw_state_.chain_whole);
    EXPECT_FALSE(Impl().histogram_owed_ || Impl().histogram_settling_ || Impl().histogram_timer_.IsActive());
  });
  // The same settings from scratch, after a darker image's bins.
  Show(make(-6.0f));
  const std::vector<std::array<float, 4>> dark = BinsAfter(edited);
  Show(make(2.0f));
  EXPECT_TRUE(BinsAfter(dark) == edited);
}

INSTANTIATE_TEST_SUITE_P(Interfaces, InterfaceHistogramWork,
                         ::testing::Values(qel::kGraphicsApiVulkan, qel::kGraphicsApiD3D12),
                         InterfaceTestName);

// The frames of a pan, a wheel zoom and an exposure change with the Tools window hidden: the canvas covers
// its whole rectangle, so nothing is painted under it in the compositor's target, and only the passes that
// read the change draw.
class FrameWork : public CanvasWork {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(CanvasWork::SetUp());
    On([&] {
      was_shown_ = canvas_->IsToolsWindowShown();
      if (was_shown_) canvas_->ToggleToolsWindow();
    });
  }
  void TearDown() override {
    if (harness_) {
      On([&] {
        if (canvas_->IsToolsWindowShown() != was_shown_) canvas_->ToggleToolsWindow();
      });
    }
    CanvasWork::TearDown();
  }
  const qel::IOpenGLBaseTexture* MainTarget() {
    return harness_->thread()->GetWindowCompositor()->GetMainColorTexture().Get();
  }
  static void ZoomTo(ImageItem& item, float zoom) {
    item.fit_to_canvas_ = false;
    item.zoom_set_by_user_ = true;
    item.SetZoom(zoom);
  }
  static std::function<void()> Exposure(ImageItem& item, float stops) {
    return [&item, stops] {
      item.GetEditedViewSettings()->transform_.exposureScale = stops;
      item.display_settings_changed_ = true;
    };
  }
  struct TextureFrame {
    const char* change;
    std::function<void()> apply;
    bool first;  // the first frame of the route: what an earlier one made goes, and new programs may be made
    // The frame counts a chain: a setting it reads changed, or the zoomed-out placement it picks for.
    // Otherwise the display pass shows the last frame's chain again, wherever the picture now lies.
    bool chain_counted = true;
  };
  // Each change is a frame the display pass shows straight from the half-float item's texture, running the
  // chain once: no image pass, no target beside the texture (idle is the storage before the item), nothing
  // drawn into a texture, no dispatch.
  void ExpectShownFromTexture(const ImageItem& item, int64_t idle, const std::vector<TextureFrame>& frames) {
    for (const TextureFrame& frame : frames) {
      SCOPED_TRACE(frame.change);
      DrawPathCounts before;
      On([&] { before = Impl().draw_state_.counts; });
      Change(frame.apply);
      On([&] {
        ImageCanvasImpl& impl = Impl();
        EXPECT_TRUE(impl.draw_state_.display_reads_source);
        EXPECT_FALSE(impl.image_target_ || impl.flatten_target_ || impl.band_target_ || impl.work_targets_[0] ||
                     impl.work_targets_[1] || impl.view_targets_[0] || impl.view_targets_[1]);
        // The picture's own texture, and nothing of its size beside it.
        EXPECT_LE(counter_->LiveStorage() - idle, int64_t{item.GetWidth()} * item.GetHeight() * 8 + kSlack);
        EXPECT_EQ(impl.draw_state_.counts.image_passes, before.image_passes);
        // The chain runs in the display pass, and nowhere else.
        EXPECT_EQ(impl.draw_state_.counts.shown_chains, before.shown_chains + (frame.chain_counted ? 1 : 0));
        EXPECT_EQ(impl.draw_state_.counts.view_chains, before.view_chains + (frame.chain_counted ? 1 : 0));
        EXPECT_GE(impl.draw_state_.counts.display_passes, before.display_passes + 1);
        EXPECT_EQ(counter_->Dispatches(), 0);
        EXPECT_EQ(counter_->LargestDrawnRegion(), 0);
        if (!frame.first) { EXPECT_EQ(counter_->LargestStorageMade(), 0); }
      });
    }
  }
  bool was_shown_ = false;
};

TEST_F(FrameWork, APanZoomOrExposureFrameDrawsOnlyThePassesItChangesAndNothingUnderTheCanvas) {
  // Larger than the canvas at 1:1, within one step of the targets: the chains hold the whole picture.
  std::shared_ptr<ImageItem> item = HalfItem(500, 250, 50.0f);
  On([&] {
    item->fit_to_canvas_ = false;
    item->zoom_set_by_user_ = true;
    item->SetZoom(1.0f);
  });
  Show(item);
  struct Case {
    const char* change;
    std::function<void()> apply;
    bool chains;  // the HDR transform and the tone map of the view, into the work and view targets
    // The chain runs for the frame: a setting it reads changed, or the placement of a picture it computed
    // at the canvas's pixels.
    bool changed = true;
    bool screen = false;  // the picture computed at the canvas's pixels (zoomed out)
    // The image pass runs: through the SDR map the display pass read the picture's texture and no image
    // target was kept.
    bool image_pass = false;
  };
  auto exposure = [&](float stops, int32_t tone_map) {
    return [&, stops, tone_map] {
      item->GetEditedViewSettings()->transform_.exposureScale = stops;
      item->GetEditedViewSettings()->tonemap_operator_ = tone_map;
      item->display_settings_changed_ = true;
    };
  };
  const Case cases[] = {
      {"pan", [&] { item->SetPanOffset(3, -2); }, false, false},
      {"pan back", [&] { item->SetPanOffset(0, 0); }, false, false},
      // The views hold what is shown: the display pass alone.
      {"wheel zoom", [&] { item->SetZoom(1.25f); }, false, false},
      {"wheel zoom back", [&] { item->SetZoom(1.0f); }, false, false},
      // Through the SDR map the display pass runs the chain itself, reading the picture's texture: it is
      // the frame's one pass.
      {"exposure", exposure(-2.0f, kToneMapSDR), false},
      {"exposure again", exposure(1.5f, kToneMapSDR), false},
      // Other maps run the chain into the targets first, out of the image pass's picture, drawn once.
      {"exposure through Reinhard", exposure(-1.0f, kToneMapReinhard), true, true, false, true},
      {"pan through Reinhard", [&] { item->SetPanOffset(-2, 1); }, false, false},
      {"exposure back to the SDR map", exposure(0.5f, kToneMapSDR), false},
      // Zoomed out, the picture is computed at the canvas's pixels: the display pass picks each pixel's
      // texel, reads it from the picture's texture and runs the chain itself; an exposure change, a pan or
      // a zoom is that one pass, back at 1:1 too.
      {"wheel zoom out", [&] { item->SetZoom(0.75f); }, false, false},
      {"exposure zoomed out", exposure(-1.5f, kToneMapSDR), false, true, true},
      {"pan zoomed out", [&] { item->SetPanOffset(7, 0); }, false, true, true},
      {"exposure zoomed out again", exposure(2.0f, kToneMapSDR), false, true, true},
      {"wheel zoom back in", [&] { item->SetZoom(1.0f); }, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    uint64_t by_display = 0, display_passes = 0;
    On([&] {
      by_display = Impl().draw_state_.counts.shown_chains;
      display_passes = Impl().draw_state_.counts.display_passes;
    });
    Change(c.apply);
    On([&] {
      ImageCanvasImpl& impl = Impl();
      const bool sdr = item->GetEditedViewSettings()->tonemap_operator_ == kToneMapSDR;
      EXPECT_EQ(counter_->DrawsInto(impl.image_target_.Get()), c.image_pass ? 1 : 0);
      EXPECT_EQ(counter_->DrawsInto(impl.work_targets_[1].Get()), c.chains ? 1 : 0);
      EXPECT_EQ(counter_->DrawsInto(impl.view_targets_[0].Get()), c.chains ? 1 : 0);
      // Through the SDR map the display pass runs the chain, in the frame of a change and in those after.
      EXPECT_EQ(impl.draw_state_.counts.shown_chains - by_display, !c.chains && c.changed && sdr ? 1u : 0u);
      EXPECT_EQ(impl.draw_state_.display_chain, sdr);
      EXPECT_EQ(impl.draw_state_.chain_screen, c.screen);
      EXPECT_GE(impl.draw_state_.counts.display_passes, display_passes + 1);
      EXPECT_EQ(counter_->Dispatches(), 0);
      // The canvas draws straight onto the window: nothing into the compositor's target, which would
      // be copied onto the window again (and the window's background painted there was four draws more).
      EXPECT_EQ(counter_->DrawsInto(MainTarget()), 0);
      EXPECT_LE(counter_->LargestDrawnRegion(), int64_t{512} * 256);
    });
  }
}

// Fitted, a picture larger than the canvas is shown straight from its texture: nothing of its size is
// kept beside the texture, and a zoom, a pan or an exposure change is the display pass alone, drawn into
// no texture and making none. From 1:1, which read the texture too, the fitted frame runs the same chain.
TEST_F(FrameWork, AFittedPictureIsShownFromItsTextureWithNoTargetOfItsSize) {
  int64_t idle = 0;
  On([&] { idle = counter_->LiveStorage(); });
  std::shared_ptr<ImageItem> item = HalfItem(2048, 1536, 4.0f);
  On([&] {
    ZoomTo(*item, 1.0f);
    item->GetEditedViewSettings()->transform_.applyAutoExposure = 1;
  });
  Show(item);
  const auto fit = [&] {
    item->fit_to_canvas_ = true;
    item->zoom_set_by_user_ = false;
    item->SetPanOffset(0, 0);
  };
  ExpectShownFromTexture(*item, idle, {
      {"fitted after 1:1", fit, true, false},
      {"exposure", Exposure(*item, -3.0f), false},
      {"wheel zoom", [&] { ZoomTo(*item, 0.25f); }, false},
      {"pan", [&] { item->SetPanOffset(40, -25); }, false},
      {"exposure again", Exposure(*item, 3.0f), false},
      {"fitted again", fit, false},
  });
}

// At 1:1 and zoomed in the same: the picture's first frame runs no image pass, and an exposure change, a
// pan or a zoom (pixel centres on texel edges at 2.5) is the display pass alone.
TEST_F(FrameWork, APictureAtOneToOneIsShownFromItsTextureWithNoTargetOfItsSize) {
  int64_t idle = 0;
  uint64_t image_passes = 0;
  On([&] {
    idle = counter_->LiveStorage();
    image_passes = Impl().draw_state_.counts.image_passes;
  });
  std::shared_ptr<ImageItem> item = HalfItem(2048, 1536, 4.0f);
  On([&] {
    ZoomTo(*item, 1.0f);
    item->GetEditedViewSettings()->transform_.applyAutoExposure = 1;
  });
  Show(item);
  On([&] {
    EXPECT_EQ(Impl().draw_state_.counts.image_passes, image_passes);
    EXPECT_TRUE(Impl().draw_state_.display_reads_source);
  });
  ExpectShownFromTexture(*item, idle, {
      {"exposure", Exposure(*item, -3.0f), false},
      {"pan", [&] { item->SetPanOffset(-300, 200); }, false, false},
      {"wheel zoom", [&] { ZoomTo(*item, 2.5f); }, false, false},
      {"pan zoomed in", [&] { item->SetPanOffset(17, -9); }, false, false},
      {"exposure zoomed in", Exposure(*item, 3.0f), false},
      {"zoom out", [&] { ZoomTo(*item, 0.5f); }, false, false},
      {"back to 1:1", [&] { ZoomTo(*item, 1.0f); }, false, false},
  });
}

// Zoomed in past the canvas, the chains compute a part of the picture away from its corner, and the display
// pass covers the canvas wherever the picture lies: every pixel shows the texel under it, and the background
// shows only beside the picture (its edge on screen, or the picture panned away from a corner).
TEST_F(FrameWork, AZoomedInPartShowsTheTexelUnderEveryPixel) {
  const auto texel = [](int32_t x, int32_t y) {
    return 0xff000000u | static_cast<uint32_t>((x >> 8) * 16 + (y >> 8) * 64) << 16 |
           static_cast<uint32_t>(y & 0xff) << 8 | static_cast<uint32_t>(x & 0xff);
  };
  // A picture larger than the canvas, whose chains compute a part, and one smaller than a target step,
  // held whole in larger targets: far enough in, the pixels along its right and bottom edges have centres
  // within the pick's bias of the texels past it. Each is shown by the display pass reading the picture's
  // texture (no part), and over the background, which keeps the part route.
  struct Picture {
    int32_t width, height;
    std::shared_ptr<ImageItem> item;
  };
  Picture pictures[] = {{1000, 800, nullptr}, {200, 150, nullptr}};
  for (Picture& picture : pictures) picture.item = test::PatternItem(picture.width, picture.height, texel);
  struct Case {
    const char* where;
    int32_t picture;
    int32_t zoom;
    int32_t pan_x, pan_y;
  };
  const Case cases[] = {
      {"the middle", 0, 2, 0, 0},
      {"off the middle", 0, 2, 173, -91},
      {"the right edge on screen", 0, 2, -950, 0},
      {"the bottom edge on screen", 0, 2, 40, -750},
      {"the top left corner on screen", 0, 2, 950, 750},
      {"the bottom right corner at 64 times", 1, 64, -6300, -4700},
      {"the top left corner at 64 times", 1, 64, 6300, 4700},
  };
  bool background_was_shown = false;
  On([&] { background_was_shown = canvas_->IsBackgroundShown(); });
  for (const bool from_texture : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.where) + (from_texture ? ", from the texture" : ", over the background"));
      const Picture& picture = pictures[c.picture];
      std::shared_ptr<ImageItem> item = picture.item;
      On([&] {
        if (from_texture) {
          canvas_->HideBackground();
        } else {
          canvas_->ShowBackground();
        }
        item->fit_to_canvas_ = false;
        item->zoom_set_by_user_ = true;
        item->SetZoom(static_cast<float>(c.zoom));
      });
      Show(item);
      Change([&] { item->SetPanOffset(c.pan_x, c.pan_y); });
      DisplayPlacement placement;
      qel::GpuRect part;
      bool read_from_texture = false;
      On([&] {
        placement = Impl().display_placement_;
        part = Impl().chain_part_;
        read_from_texture = Impl().draw_state_.display_reads_source;
      });
      const test::WindowPicture shown = Grab();
      ASSERT_EQ(shown.width, kWorkCanvasWidth);
      ASSERT_EQ(shown.height, kWorkCanvasHeight);
      EXPECT_EQ(read_from_texture, from_texture);
      const bool part_expected = !from_texture && c.picture == 0;
      EXPECT_EQ(part.width > 0 && part.height > 0 && (part.x > 0 || part.y > 0), part_expected);
      int32_t wrong = 0, first_x = -1, first_y = -1, covered = 0;
      for (int32_t y = 0; y < shown.height; ++y) {
        for (int32_t x = 0; x < shown.width; ++x) {
          if (x < placement.x0 || y < placement.y0) continue;
          const int32_t tx = (x - placement.x0) / c.zoom, ty = (y - placement.y0) / c.zoom;
          if (tx >= picture.width || ty >= picture.height) continue;
          ++covered;
          const uint32_t t = texel(tx, ty);
          const uint32_t expected = (t & 0xff) << 16 | (t & 0xff00) | (t >> 16 & 0xff);
          if (shown.At(x, y) == expected) continue;
          if (wrong++ == 0) first_x = x, first_y = y;
        }
      }
      EXPECT_GT(covered, 0);
      EXPECT_EQ(wrong, 0) << "first at (" << first_x << ", " << first_y << ")";
    }
  }
  On([&] {
    if (background_was_shown) {
      canvas_->ShowBackground();
    } else {
      canvas_->HideBackground();
    }
  });
}

TEST_F(FrameWork, AFrameAfterOneDrawnOnTheWindowKeepsTheCanvasAsLastDrawn) {
  std::shared_ptr<ImageItem> item = test::PatternItem(400, 300);
  On([&] {
    item->fit_to_canvas_ = false;
    item->zoom_set_by_user_ = true;
    item->SetZoom(1.0f);
  });
  Show(item);
  // Drawn straight onto the window: the compositor's target keeps the picture before the pan.
  Change([&] { item->SetPanOffset(7, 5); });
  On([&] { EXPECT_EQ(counter_->DrawsInto(MainTarget()), 0); });
  // A frame for a pixel elsewhere, through the target, the canvas not asking to draw.
  const uint64_t presented = harness_->thread()->GetPresentedFrameCount();
  On([&] {
    canvas_->SetPaintsEveryPixel(false);
    harness_->thread()->GetWindowCompositor()->AddDamage({0, 0, 1, 1});
    harness_->thread()->RequestRedraw();
  });
  EXPECT_TRUE(qel::test::WaitFor([&] { return harness_->thread()->GetPresentedFrameCount() > presented; }));
  harness_->WaitForIdle(100, 5000);
  const test::WindowPicture after = Grab(false);
  const test::WindowPicture redrawn = Grab();
  On([&] { canvas_->SetPaintsEveryPixel(true); });
  ASSERT_EQ(after.pixels.size(), redrawn.pixels.size());
  EXPECT_TRUE(after.pixels == redrawn.pixels);
}

// Drawn without anything under it, the canvas shows what it shows painted over the window's background:
// a translucent picture smaller than the canvas, its status text, an empty canvas, the cube's cross. A pan
// alone draws the canvas straight onto the window; painted first, it goes through the compositor's half
// floats: the pictures are the same bytes, text blended onto either may round one step apart.
TEST_F(FrameWork, TheCanvasCoversWhatIsUnderItInEveryState) {
  struct Case {
    const char* what;
    std::function<std::shared_ptr<ImageItem>()> make;
    int tolerance = 0;
  };
  const Case cases[] = {
      {"translucent picture at 1:1",
       [] {
         std::shared_ptr<ImageItem> item = test::PatternItem(
             200, 150, [](int32_t x, int32_t y) { return 0x40000000u | static_cast<uint32_t>((x * 7) ^ (y * 5)) << 4; });
         item->fit_to_canvas_ = false;
         item->zoom_set_by_user_ = true;
         item->SetZoom(1.0f);
         return item;
       }},
      {"fitted half float", [] { return HalfItem(640, 480, 50.0f); }},
      {"status text",
       [] {
         std::shared_ptr<ImageItem> item = test::PatternItem(64, 64);
         item->SetStatus(kStatusUnknownFormat);
         return item;
       },
       1},
      {"cube cross",
       [&] {
         std::shared_ptr<ImageItem> item = test::FromDds(controller_, qel::test::MakeCubeDds(32));
         if (item) item->SetViewMode(kViewModeCubeCross);
         return item;
       }},
      {"no item", [] { return std::shared_ptr<ImageItem>(); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<ImageItem> item = c.make();
    Show(item);
    // A pan frame (the canvas's damage alone), then the same frame with the background painted first.
    Change([&] {
      if (item) item->SetPanOffset(5, 4);
    });
    const test::WindowPicture bare = Grab();
    On([&] {
      canvas_->SetPaintsEveryPixel(false);
      if (item) item->SetPanOffset(0, 0);
    });
    Grab();
    On([&] {
      if (item) item->SetPanOffset(5, 4);
    });
    const test::WindowPicture painted = Grab();
    On([&] { canvas_->SetPaintsEveryPixel(true); });
    ASSERT_EQ(bare.pixels.size(), painted.pixels.size());
    if (c.tolerance == 0) {
      EXPECT_TRUE(bare.pixels == painted.pixels);
    } else {
      for (size_t i = 0; i < bare.pixels.size(); ++i) {
        ASSERT_TRUE(test::ChannelsNear(bare.pixels[i], painted.pixels[i], c.tolerance)) << "pixel " << i;
      }
    }
  }
}

}  // namespace
}  // namespace dravolith
