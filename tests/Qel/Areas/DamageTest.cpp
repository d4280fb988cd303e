// Where an area's change is reported: the window's rectangle goes to the compositor for views of the main
// layout, to the nearest ancestor that renders to a texture for views inside one, and nowhere for views of
// a floating window, hidden ones and areas outside any window; ancestors clip it.
#include "Qel/Areas/AreaFixtures.h"
#include "Qel/Areas/Frame.h"
#include "Qel/Compositor/WindowCompositor.h"

namespace qel {
namespace {

using test::Append;
using test::Make;

// The main layout holds `outer` at (20, 30), 200 x 100, which holds `inner` at (10, 10), 300 x 50 (wider
// than `outer`), which holds `leaf` at (5, 5), 40 x 20; each view holds the next in a layout its size.
class Damage : public test::WindowThreadFixture {
 protected:
  void SetUp() override {
    WindowThreadFixture::SetUp();
    main_ = Make(new Layout);
    thread_->SetLayout(main_.Get());
    outer_ = new test::RecordingView;
    Append(main_.Get(), outer_);
    auto* outer_layout = new Layout;
    outer_->SetLayout(outer_layout);
    inner_ = new test::RecordingView;
    Append(outer_layout, inner_);
    auto* inner_layout = new Layout;
    inner_->SetLayout(inner_layout);
    leaf_ = new test::RecordingView;
    Append(inner_layout, leaf_);
    main_->SetGeometry(0, 0, 320, 240);
    outer_->SetGeometry(20, 30, 200, 100);
    outer_layout->SetGeometry(0, 0, 200, 100);
    inner_->SetGeometry(10, 10, 300, 50);
    inner_layout->SetGeometry(0, 0, 300, 50);
    leaf_->SetGeometry(5, 5, 40, 20);
    Take();
  }
  void TearDown() override {
    main_.Release();
    WindowThreadFixture::TearDown();
  }
  WindowCompositor* compositor() { return thread_->GetWindowCompositor(); }
  Geometry Take() {
    inner_->TakeTextureDamage();
    return compositor()->TakePendingDamage();
  }

  ObjectRef<Layout> main_;
  test::RecordingView* outer_ = nullptr;
  test::RecordingView* inner_ = nullptr;
  test::RecordingView* leaf_ = nullptr;
};

TEST_F(Damage, AChangeIsReportedToWhatKeepsTheAreasPixelsClippedByItsAncestors) {
  EXPECT_EQ(Take(), Geometry{});
  leaf_->ResetDrawQueued();
  leaf_->RequestRedraw();
  EXPECT_EQ(Take(), (Geometry{35, 45, 40, 20}));
  // The inner view reaches past its parent's right edge: only what the parent shows changes.
  inner_->QueueRedrawRegion();
  EXPECT_EQ(Take(), (Geometry{30, 40, 190, 50}));
  // A move reports where the leaf was and where it is.
  leaf_->SetGeometry(100, 5, 40, 20);
  EXPECT_EQ(Take(), (Geometry{35, 45, 135, 20}));
  // A new translation of the inner view moves everything in it.
  inner_->SetTranslation(0.0f, 12.0f, 0.0f);
  EXPECT_EQ(Take(), (Geometry{30, 40, 190, 62}));
  inner_->SetTranslation(0.0f, 12.0f, 0.0f);
  EXPECT_EQ(Take(), Geometry{}) << "the same translation again changes nothing";
  inner_->SetTranslation(0.0f, 0.0f, 0.0f);
  Take();
  // Hiding reports the place it leaves; while hidden nothing under it is reported.
  leaf_->Hide();
  EXPECT_EQ(Take(), (Geometry{130, 45, 40, 20}));
  leaf_->SetGeometry(5, 5, 40, 20);
  EXPECT_EQ(Take(), Geometry{});
  leaf_->Show();
  EXPECT_EQ(Take(), (Geometry{35, 45, 40, 20}));
  outer_->Hide();
  EXPECT_EQ(Take(), (Geometry{20, 30, 200, 100}));
  leaf_->QueueRedrawRegion();
  EXPECT_EQ(Take(), Geometry{});
  outer_->Show();
  Take();

  // Inside an area that renders to its own texture: that texture is told, not the window.
  inner_->EnableRenderToTexture();
  inner_->SetTextureUpdateNeeded(false);
  leaf_->QueueRedrawRegion();
  EXPECT_EQ(compositor()->TakePendingDamage(), Geometry{});
  EXPECT_EQ(inner_->TakeTextureDamage(), (Geometry{35, 45, 40, 20}));
  EXPECT_TRUE(inner_->IsTextureUpdateNeeded());
  // The textured view itself draws nothing into the window: its texture is composited every frame.
  inner_->SetGeometry(12, 10, 300, 50);
  EXPECT_EQ(compositor()->TakePendingDamage(), Geometry{});
  inner_->DisableRenderToTexture();
  Take();

  // Leaving the parent reports the place left.
  const Geometry outer{20, 30, 200, 100};
  main_->RemoveChild(outer_);
  EXPECT_EQ(Intersection(compositor()->TakePendingDamage(), outer), outer);
}

TEST_F(Damage, NothingIsReportedForFloatingWindowsOrAreasOutsideAWindow) {
  ObjectRef<Frame> frame = Make(new Frame("floating", __FILE__, __LINE__));
  auto* frame_layout = new Layout;
  frame->SetLayout(frame_layout);
  auto* in_frame = new test::RecordingView;
  Append(frame_layout, in_frame);
  ObjectRef<test::RecordingView> loose = Make(new test::RecordingView);
  Take();
  in_frame->SetGeometry(1, 2, 30, 40);
  in_frame->QueueRedrawRegion();
  loose->SetGeometry(1, 2, 30, 40);
  loose->QueueRedrawRegion();
  EXPECT_EQ(Take(), Geometry{});
}

}  // namespace
}  // namespace qel
