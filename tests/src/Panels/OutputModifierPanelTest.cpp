// The output modifier panel over a canvas of its own: how it starts, what loading and choosing a modifier
// do to the list and to the picture of a procedural item, and that a texture item keeps its picture.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "../Canvas/DrawPathFixtures.h"
#include "Composition/PassSource.h"
#include "Documents/ProceduralImageItem.h"
#include "Panels/CanvasTools.h"
#include "Panels/ItemListView.h"
#include "Panels/OutputModifierPanel.h"
#include "Qel/TextureViews/MovableView.h"
#include "support/PrivateXServer.h"

namespace dravolith::test {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

// A paused procedural item of a fixed size with one pass of the source.
std::shared_ptr<ProceduralImageItem> OnePassItem(ImageController* controller, const std::string& source,
                                                 int32_t side) {
  auto item = std::make_shared<ProceduralImageItem>(controller, nullptr, false);
  item->buffer_width_ = side;
  item->buffer_height_ = side;
  item->playing_ = false;
  const std::shared_ptr<ShaderPass> pass = item->CompileShaderPass(ParseWrappedPassSource("pass", "", source));
  EXPECT_TRUE(pass && pass->linked_) << source;
  return item;
}

constexpr const char* kFlatColour =
    "void mainImage(out vec4 c, in vec2 p) { c = vec4(0.2, 0.6, 0.9, 1.0); }";
constexpr const char* kInvert =
    "imgprocstart\nsampler2D picture;\nimgprocend\n"
    "void mainImage(out vec4 c, in vec2 p) { c = vec4(1.0 - texelFetch(picture, ivec2(p), 0).rgb, 1.0); }";

class OutputModifiers : public CanvasWindow {
 protected:
  void TearDown() override {
    if (harness_) On([&] { canvas_->SetImageItem(nullptr, false); });
    CanvasWindow::TearDown();
  }
  CanvasTools* Tools() { return static_cast<CanvasTools*>(canvas_->GetTools()); }
  OutputModifierPanel& Panel() { return Tools()->ModifierPanel(); }
  // The list's selection of entry `index`, as a press on it reports it.
  void Choose(size_t index) {
    On([&] {
      qel::UIItemListViewItem* entry = Panel().GetList()->GetItem(index);
      ASSERT_NE(entry, nullptr);
      Panel().GetList()->item_selected.emit(entry->payload);
    });
  }
  // The screen pixel (x, y) of the current picture.
  uint32_t PicturePixel(int32_t x, int32_t y) {
    On([&] { canvas_->GetImpl()->StopAnimationTimer(); });
    std::array<int32_t, 2> corner{};
    On([&] { corner = canvas_->ComputePictureCorner(); });
    return Grab().At(corner[0] + x, corner[1] + y);
  }
};

TEST_F(OutputModifiers, ThePanelStartsHiddenWithNoneAndListsEachLoadedModifierAfterIt) {
  Open("modifier panel", 400, 450);
  On([&] {
    qel::MovableView* view = Panel().GetView();
    EXPECT_FALSE(view->IsVisible());
    const qel::Geometry g = view->GetGeometry();
    EXPECT_EQ((std::array<int32_t, 4>{g.x, g.y, g.width, g.height}), (std::array<int32_t, 4>{0, 0, 256, 400}));
    ASSERT_EQ(Panel().GetList()->GetItemCount(), 1u);
    EXPECT_EQ(Panel().GetList()->GetItem(0)->payload, nullptr);

    auto modifier = OnePassItem(&controller_, kInvert, 8);
    EXPECT_TRUE(canvas_->AddOutputModifier(modifier));
    EXPECT_FALSE(canvas_->AddOutputModifier(nullptr));
    ASSERT_EQ(Panel().GetList()->GetItemCount(), 2u);
    EXPECT_EQ(Panel().GetList()->GetItem(1)->payload, modifier);
    EXPECT_EQ(canvas_->GetSelectedOutputModifier(), nullptr);

    canvas_->ToggleOutputModifiersPanel();
    EXPECT_TRUE(view->IsVisible());
    canvas_->ToggleOutputModifiersPanel();
    EXPECT_FALSE(view->IsVisible());
  });
}

TEST_F(OutputModifiers, ThePanelIsMadeWhenFirstToggledOrGivenAModifier) {
  Open("modifier panel made late", 400, 450);
  const struct {
    const char* what;
    bool toggle;
    bool visible;
    size_t entries;
  } cases[] = {{"toggled", true, true, 1}, {"given a modifier", false, false, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    On([&] {
      // Fresh tools, as the start-up makes them: nothing has asked for the panel yet.
      canvas_->SetTools(nullptr);
      AttachCanvasTools(canvas_);
      ASSERT_EQ(Tools()->modifier_panel_, nullptr);
      if (c.toggle) {
        canvas_->ToggleOutputModifiersPanel();
      } else {
        EXPECT_TRUE(canvas_->AddOutputModifier(OnePassItem(&controller_, kInvert, 8)));
      }
      ASSERT_NE(Tools()->modifier_panel_, nullptr);
      EXPECT_EQ(Panel().GetView()->IsVisible(), c.visible);
      EXPECT_EQ(Panel().GetView()->GetParent(), static_cast<qel::Area*>(canvas_)) << "on the canvas";
      EXPECT_EQ(Panel().GetList()->GetItemCount(), c.entries);
      // The next toggle flips what the first use left.
      canvas_->ToggleOutputModifiersPanel();
      EXPECT_EQ(Panel().GetView()->IsVisible(), !c.visible);
    });
  }
}

TEST_F(OutputModifiers, AChosenModifierShowsItsPictureOfAProceduralItemAndLeavesTextureItemsAlone) {
  Open("modifier pixels", 320, 300);
  std::shared_ptr<ProceduralImageItem> item, modifier;
  On([&] {
    item = OnePassItem(&controller_, kFlatColour, 64);
    modifier = OnePassItem(&controller_, kInvert, 8);
    canvas_->AddOutputModifier(modifier);
  });
  Show(item);
  const uint32_t own = PicturePixel(20, 20);
  EXPECT_TRUE(ChannelsNear(own, 0x3399e6u, 3)) << std::hex << own;

  Choose(1);
  On([&] { EXPECT_EQ(canvas_->GetSelectedOutputModifier(), modifier); });
  Show(item);
  const uint32_t inverted = PicturePixel(20, 20);
  EXPECT_TRUE(ChannelsNear(inverted, 0xffffffu - own, 3)) << std::hex << inverted;
  // The modifier renders at the item's size, whatever its own.
  On([&] { EXPECT_EQ(modifier->GetCurrentShaderPass()->render_target_->GetWidth(), 64); });

  // A texture item keeps its picture while the modifier stays chosen.
  const std::shared_ptr<ImageItem> texture = PatternItem(64, 64);
  Show(texture);
  const uint32_t texel = PicturePixel(5, 7);
  EXPECT_TRUE(ChannelsNear(texel, TexelRgb(DistinctTexel(5, 7)), 2)) << std::hex << texel;

  Choose(0);
  On([&] { EXPECT_EQ(canvas_->GetSelectedOutputModifier(), nullptr); });
  Show(item);
  EXPECT_TRUE(ChannelsNear(PicturePixel(20, 20), own, 3));
}

}  // namespace
}  // namespace dravolith::test
