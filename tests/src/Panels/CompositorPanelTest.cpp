// The "Compositor" tab over a canvas of its own: the pass list's gestures (as a table), the buffer size
// fields, dragging a pass onto an input slot (feedback included), removing a pass that is in use, and the
// outside editor started with the pass file as its one argument.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../Canvas/DrawPathFixtures.h"
#include "Composition/CompositionFolder.h"
#include "Composition/PassSource.h"
#include "Documents/ProceduralImageItem.h"
#include "Panels/CanvasTools.h"
#include "Panels/CompositorPanel.h"
#include "Panels/ItemListView.h"
#include "Panels/PassInputPanel.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Controls/Button.h"
#include "Qel/Controls/TextInputLineFramed.h"
#include "Qel/Layouts/MultiLayerLayout.h"
#include "Qel/Lists/SliderCells.h"
#include "Panels/ToolsWindow.h"
#include "Qel/Painter/PaintLayer.h"
#include "Qel/Tabs/TabView.h"
#include "Qel/TextureViews/TextureArea.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "Settings/DravolithConfig.h"
#include "support/PrivateXServer.h"
#include "support/ScratchDir.h"

#include <X11/keysym.h>

namespace dravolith::test {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

constexpr const char* kPlainPass = "void mainImage(out vec4 o, in vec2 p) { o = vec4(0.5, 0, 0, 1); }";

// A paused composition of linked passes named by the letters, the last one current.
std::shared_ptr<ProceduralImageItem> Composition(ImageController* controller, const std::string& names,
                                                 const std::string& source = kPlainPass) {
  auto item = std::make_shared<ProceduralImageItem>(controller, nullptr, false);
  item->buffer_width_ = 16;
  item->buffer_height_ = 16;
  item->playing_ = false;
  for (char name : names) {
    auto pass = item->CompileShaderPass(ParseWrappedPassSource(std::string(1, name), "", source));
    EXPECT_TRUE(pass && pass->linked_);
    if (pass) pass->name_ = std::string(1, name);
  }
  return item;
}

std::string Names(const ProceduralImageItem& item) {
  std::string names;
  for (const auto& pass : item.passes_) names += pass->name_;
  return names;
}

class Compositor : public CanvasWindow {
 protected:
  void TearDown() override {
    if (harness_) On([&] { canvas_->SetImageItem(nullptr, false); });
    CanvasWindow::TearDown();
  }
  CompositorPanel& Tab() { return *static_cast<CanvasTools*>(canvas_->GetTools())->Compositor(); }
  // The tools window shown on its "Compositor" tab.
  void ShowTab() {
    On([&] {
      auto* tools = static_cast<CanvasTools*>(canvas_->GetTools());
      canvas_->ToggleToolsWindow();
      tools->tools_window_->GetTabView()->SelectTab(tools->compositor_tab_);
    });
    Settle();
    // A procedural item keeps the canvas animating, and the loop would never go quiet.
    On([&] { canvas_->GetImpl()->StopAnimationTimer(); });
    harness_->WaitForIdle(100, 5000);
  }
  // The red of texel (3, 3) of pass 0's last picture.
  float FirstPassRed(const ProceduralImageItem& item) {
    std::array<float, 4> texel{};
    On([&] {
      glGetTextureSubImage(item.passes_[0]->output_texture_->GetOpenGLID(), 0, 3, 3, 0, 1, 1, 1, GL_RGBA, GL_FLOAT,
                           sizeof texel, texel.data());
    });
    return texel[0];
  }
  qel::Geometry AbsoluteOf(qel::Area* area) {
    qel::Geometry g;
    On([&] { g = area->GetAbsoluteGeometry(); });
    return g;
  }
};

TEST_F(Compositor, ListGesturesKeepThePassesAndTheCurrentPassConsistent) {
  Open("compositor list", 320, 240);
  struct Case {
    const char* what;
    std::string passes;
    char current;
    enum { kRemove, kMove } gesture;
    char pass;
    size_t index;
    std::string order;
    char current_after;  // 0: none
  };
  const std::vector<Case> cases = {
      {"removing the last makes the new last current", "ABC", 'C', Case::kRemove, 'C', 0, "AB", 'B'},
      {"removing the current middle one takes its successor", "ABC", 'B', Case::kRemove, 'B', 0, "AC", 'C'},
      {"removing the only pass leaves none", "A", 'A', Case::kRemove, 'A', 0, "", 0},
      {"moving onto its own index changes nothing", "ABC", 'C', Case::kMove, 'B', 1, "ABC", 'C'},
      {"moving past the end changes nothing", "ABC", 'C', Case::kMove, 'A', 3, "ABC", 'C'},
      {"moving the first to the end", "ABC", 'C', Case::kMove, 'A', 2, "BCA", 'C'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    On([&] {
      auto item = Composition(&controller_, c.passes);
      for (const auto& pass : item->passes_) {
        if (pass->name_[0] == c.current) item->current_pass_ = pass;
      }
      canvas_->SetImageItem(item, false);
      ASSERT_EQ(Tab().GetItem(), item.get());
      ASSERT_EQ(Tab().GetList()->GetItemCount(), c.passes.size());
      std::shared_ptr<ShaderPass> pass;
      for (const auto& p : item->passes_) {
        if (p->name_[0] == c.pass) pass = p;
      }
      if (c.gesture == Case::kRemove) {
        Tab().RemovePass(pass);
      } else {
        Tab().MovePass(pass, c.index);
      }
      EXPECT_EQ(Names(*item), c.order);
      if (c.current_after) {
        ASSERT_TRUE(item->current_pass_);
        EXPECT_EQ(item->current_pass_->name_[0], c.current_after);
      } else {
        EXPECT_FALSE(item->current_pass_);
      }
    });
  }
  // A texture item leaves the composition shown, its buttons enabled; none empties the tab.
  On([&] {
    auto item = Composition(&controller_, "AB");
    canvas_->SetImageItem(item, false);
    canvas_->SetImageItem(PatternItem(8, 8), false);
    EXPECT_EQ(Tab().GetItem(), item.get());
    EXPECT_EQ(Tab().GetList()->GetItemCount(), 2u);
    EXPECT_TRUE(Tab().GetButton(CompositorPanel::kRebuild)->IsEnabled());
    canvas_->SetImageItem(nullptr, false);
    EXPECT_EQ(Tab().GetItem(), nullptr);
    EXPECT_FALSE(Tab().GetButton(CompositorPanel::kPaste)->IsEnabled());
  });
}

TEST_F(Compositor, BufferFieldsReadDecimalBoundedAndMarkOnlyAChange) {
  Open("compositor fields", 320, 240);
  int32_t limit = 0;
  On([&] { glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit); });
  ASSERT_GT(limit, 0);
  struct Case {
    std::string text;
    int32_t stored;
    bool modified;
  };
  const std::vector<Case> cases = {
      {"08", 8, true}, {"010", 10, true}, {"-5", 0, true}, {"99999999999", limit, true},
      {"", 0, false},  {"0", 0, false},   {"640", 640, true},
  };
  std::shared_ptr<ProceduralImageItem> item;
  On([&] {
    item = Composition(&controller_, "A");
    canvas_->SetImageItem(item, false);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    On([&] {
      item->buffer_width_ = 0;
      item->unsaved_ = false;
      Tab().GetWidthField()->GetTextInput()->SetText(c.text);
      if (Tab().GetWidthField()->GetText() != c.text) {
        // The integer field refuses a number beyond its range; the reading still bounds it.
        EXPECT_EQ(CompositorPanel::ParseBufferSide(c.text, limit), c.stored);
        return;
      }
      Tab().OnBufferFieldChanged(false);
      EXPECT_EQ(item->buffer_width_, c.stored);
      EXPECT_EQ(item->unsaved_, c.modified);
    });
  }
}

// A parameter edited on the tab of a paused composition, with no clock to draw it, asks the canvas for a
// frame that runs the passes again: the new value reaches the pass's picture.
TEST_F(Compositor, AParameterEditOnAPausedCompositionRunsThePassesAgain) {
  Open("compositor parameter", 480, 360);
  std::shared_ptr<ProceduralImageItem> item;
  On([&] {
    item = Composition(&controller_, "A",
                       "imgprocstart\nfloat level (0.25) : [0, 1];\nimgprocend\n"
                       "void mainImage(out vec4 o, in vec2 p) { o = vec4(level, 0, 0, 1); }");
    canvas_->SetImageItem(item, false);
  });
  ShowTab();
  const auto red = [&] { return FirstPassRed(*item); };
  EXPECT_NEAR(red(), 0.25f, 1e-3f);
  uint64_t drawn = 0;
  On([&] {
    drawn = canvas_->GetImpl()->draw_state_.counts.frames;
    auto* cell = static_cast<qel::CellFloatSlider*>(PassInputPanel::Of(item->passes_[0].get())->GetParameterCells()[0]);
    cell->value_changed.emit(0.75);
  });
  ASSERT_TRUE(qel::test::WaitFor([&] { return Counts().frames > drawn; }, 30000)) << "the edit asks for a frame";
  harness_->WaitForIdle(100, 5000);
  EXPECT_NEAR(red(), 0.75f, 1e-3f);
}

TEST_F(Compositor, DraggingAPassOntoASlotWiresItAndASelfDropFeedsBack) {
  Open("compositor drag", 480, 360);
  // Each frame adds a quarter to what the pass read of its own last picture.
  const std::string adds = "imgprocstart\nsampler2D self;\nimgprocend\n"
                           "void mainImage(out vec4 o, in vec2 p) {\n"
                           "  o = vec4(fract(texelFetch(self, ivec2(p), 0).r + 0.25), 0, 0, 1);\n}";
  std::shared_ptr<ProceduralImageItem> item;
  std::array<std::array<int32_t, 4>, 4> slots{};
  On([&] {
    item = Composition(&controller_, "AB", adds);
    item->current_pass_ = item->passes_[0];
    canvas_->SetImageItem(item, false);
    canvas_->ToggleToolsWindow();
    Tab().SelectPass(item->passes_[0]);
  });
  Settle();
  On([&] {
    auto page = PassInputPanel::Of(item->passes_[0].get());
    for (int32_t s = 0; s < 4; ++s) {
      const qel::Geometry g = page->GetSlotView(s)->GetAbsoluteGeometry();
      slots[static_cast<size_t>(s)] = {g.x, g.y, g.width, g.height};
    }
  });
  ASSERT_GT(slots[1][2], 0) << "the page is laid out";
  const auto centre = [&](size_t s) { return std::array<int32_t, 2>{slots[s][0] + slots[s][2] / 2, slots[s][1] + slots[s][3] / 2}; };
  On([&] {
    auto page = PassInputPanel::Of(item->passes_[0].get());
    item->unsaved_ = false;
    Tab().DragOverSlot(centre(1)[0], centre(1)[1]);
    EXPECT_EQ(Tab().GetHoveredSlot(), page->GetSlotView(1));
    EXPECT_EQ(page->GetFrameColour(1), PassInputPanel::kFrameSelected);
    EXPECT_TRUE(page->GetButton(0)->IsEnabled());
    // The gap between slots 1 and 2 leaves the highlight and disables the buttons.
    Tab().DragOverSlot(slots[1][0] + slots[1][2] + 1, centre(1)[1]);
    EXPECT_EQ(Tab().GetHoveredSlot(), nullptr);
    EXPECT_EQ(page->GetFrameColour(1), PassInputPanel::kFrameNormal);
    EXPECT_FALSE(page->GetButton(0)->IsEnabled());
    Tab().DropOnSlot(item->passes_[1]);
    EXPECT_FALSE(item->passes_[0]->input_passes_[1]) << "a drop over no slot wires nothing";

    Tab().DragOverSlot(centre(1)[0], centre(1)[1]);
    Tab().DropOnSlot(item->passes_[1]);
    EXPECT_EQ(item->passes_[0]->input_passes_[1], item->passes_[1]);
    EXPECT_NE(page->GetSlotView(1)->GetExtraLayer(0), nullptr);
    EXPECT_TRUE(item->unsaved_);
    EXPECT_EQ(Tab().GetHoveredSlot(), nullptr);
    // Onto its own slot 0: it reads itself.
    Tab().DragOverSlot(centre(0)[0], centre(0)[1]);
    Tab().DropOnSlot(item->passes_[0]);
    EXPECT_EQ(item->passes_[0]->input_passes_[0], item->passes_[0]);
  });
  // Pass 0 (shown) now grows by a quarter per frame from its own last picture.
  // The count and the picture are read in one call: a frame drawn between two reads would be counted
  // without its quarter, or added without being counted.
  const auto frames = [&] {
    int32_t count = 0;
    On([&] { count = item->frame_counter_; });
    return count;
  };
  const auto red_at = [&](int32_t* count) {
    std::array<float, 4> texel{};
    On([&] {
      *count = item->frame_counter_;
      glGetTextureSubImage(item->passes_[0]->output_texture_->GetOpenGLID(), 0, 3, 3, 0, 1, 1, 1, GL_RGBA, GL_FLOAT,
                           sizeof texel, texel.data());
    });
    return texel[0];
  };
  On([&] { canvas_->GetImpl()->StopAnimationTimer(); });
  Settle();
  int32_t first = 0;
  const float before = red_at(&first);
  On([&] { canvas_->RequestRedraw(); });
  ASSERT_TRUE(qel::test::WaitFor([&] { return frames() > first; }, 30000));
  int32_t last = 0;
  const float after = red_at(&last);
  const int32_t steps = last - first;
  EXPECT_NEAR(std::fmod(after - before + 1.0f, 1.0f), std::fmod(0.25f * static_cast<float>(steps), 1.0f), 1e-3f)
      << before << " then " << after << " after " << steps << " frames";
  EXPECT_EQ(steps % 4 == 0, after == before);
}

TEST_F(Compositor, RemovingAPassInUseLeavesNoSlotPointingAtIt) {
  Open("compositor remove", 320, 240);
  On([&] {
    auto item = Composition(&controller_, "ABC");
    std::shared_ptr<ShaderPass> a = item->passes_[0], b = item->passes_[1], c = item->passes_[2];
    b->input_passes_[2] = a;
    PassInputPanel::Of(b.get())->ShowInputPass(2, "A");
    item->current_pass_ = a;
    canvas_->SetImageItem(item, false);
    // A drag over a slot of A's page, then A removed through the list, then the drop.
    auto page = PassInputPanel::Of(a.get());
    const qel::Geometry g = page->GetSlotView(0)->GetAbsoluteGeometry();
    Tab().DragOverSlot(g.x, g.y);
    Tab().GetList()->SelectItem(a);
    Tab().RemovePass(a);
    Tab().DropOnSlot(a);
    EXPECT_EQ(Names(*item), "BC");
    EXPECT_EQ(item->current_pass_, b);
    EXPECT_FALSE(b->input_passes_[2]);
    // The name label gave way to the empty-slot picture.
    const std::unique_ptr<qel::AbstractPaintLayer> base = PassInputPanel::Of(b.get())->GetSlotView(2)->GetPaintLayer();
    const auto* picture = dynamic_cast<const qel::TextureLayer*>(base.get());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetTextureWidth(), PassInputPanel::kEmptySide) << "stale label cleared";
    for (const auto& pass : item->passes_) {
      for (const auto& input : pass->input_passes_) EXPECT_NE(input, a);
    }
    a.reset();
    // The page of A is kept until the next fill; the fill lets A go.
    Tab().Fill();
    EXPECT_EQ(Tab().GetPages()->GetLayerCount(), 2);
  });
}

TEST_F(Compositor, PointerDragsARowOntoASlotAndTypedSizesReachTheItem) {
  Open("compositor pointer", 800, 600);
  int wx = 0, wy = 0, ww = 0, wh = 0;
  ASSERT_TRUE(qel::test::FindShownWindow(input_.display(), "compositor pointer", &wx, &wy, &ww, &wh));
  input_.Focus(qel::test::WaitUntilViewable(input_.display(), "compositor pointer"));
  std::shared_ptr<ProceduralImageItem> item;
  On([&] {
    item = Composition(&controller_, "AB");
    item->current_pass_ = item->passes_[0];
    canvas_->SetImageItem(item, false);
  });
  ShowTab();
  std::shared_ptr<PassInputPanel> page;
  qel::Geometry list, handle;
  On([&] {
    page = PassInputPanel::Of(item->passes_[0].get());
    list = Tab().GetList()->GetAbsoluteGeometry();
    handle = Tab().GetList()->GetDragOutRect(Tab().GetList()->GetItem(1)->current);
    item->unsaved_ = false;
  });
  std::array<qel::Geometry, 4> slots;
  for (int32_t s = 0; s < 4; ++s) slots[static_cast<size_t>(s)] = AbsoluteOf(page->GetSlotView(s));
  ASSERT_GT(slots[1].width, 0);
  ASSERT_LT(slots[1].x + slots[1].width, ww) << "slots inside the window";
  const auto to = [&](int32_t x, int32_t y) {
    input_.MoveTo(wx + x, wy + y);
    harness_->WaitForIdle(50, 5000);
  };
  const auto centre = [&](size_t s) { return std::array<int32_t, 2>{slots[s].x + slots[s].width / 2, slots[s].y + slots[s].height / 2}; };
  const auto state = [&](qel::View** hovered, uint32_t* frame, bool* buttons) {
    On([&] {
      *hovered = Tab().GetHoveredSlot();
      *frame = page->GetFrameColour(1);
      *buttons = page->GetButton(0)->IsEnabled();
    });
  };
  // B's row taken by its handle out of the list onto A's slot 1, through the gap after it.
  to(list.x + handle.x + handle.width / 2, list.y + handle.y + handle.height / 2);
  input_.Button(1, true);
  to(list.x + handle.x - 10, list.y + handle.y + 20);
  to(centre(1)[0], centre(1)[1]);
  qel::View* hovered = nullptr;
  uint32_t frame = 0;
  bool buttons = false;
  state(&hovered, &frame, &buttons);
  EXPECT_EQ(hovered, page->GetSlotView(1));
  EXPECT_EQ(frame, PassInputPanel::kFrameSelected);
  EXPECT_TRUE(buttons);
  to(slots[1].x + slots[1].width + 1, centre(1)[1]);
  state(&hovered, &frame, &buttons);
  EXPECT_EQ(hovered, nullptr) << "the gap between slots";
  EXPECT_EQ(frame, PassInputPanel::kFrameNormal);
  EXPECT_FALSE(buttons);
  to(centre(1)[0], centre(1)[1]);
  input_.Button(1, false);
  harness_->WaitForIdle(100, 5000);
  On([&] {
    EXPECT_EQ(item->passes_[0]->input_passes_[1], item->passes_[1]);
    EXPECT_EQ(Tab().GetHoveredSlot(), nullptr);
    EXPECT_TRUE(item->unsaved_);
    EXPECT_EQ(Names(*item), "AB") << "a drag out of the list reorders nothing";
  });

  // Typed into the width field and committed with Enter (which selects the text): decimal, the item marked
  // only by a change.
  const qel::Geometry field = AbsoluteOf(Tab().GetWidthField());
  to(field.x + field.width - 4, field.y + field.height / 2);
  input_.Click(1);
  const struct {
    std::vector<KeySym> keys;
    int32_t stored;
    bool modified;
  } typed[] = {
      {{XK_End, XK_BackSpace, XK_BackSpace, XK_0, XK_Return}, 0, true},  // "16" becomes "0"
      {{XK_0, XK_Return}, 0, false},
      {{XK_End, XK_8, XK_Return}, 8, true},  // "08"
      {{XK_6, XK_4, XK_0, XK_Return}, 640, true},
  };
  for (const auto& t : typed) {
    On([&] { item->unsaved_ = false; });
    for (KeySym key : t.keys) input_.Tap(key);
    harness_->WaitForIdle(100, 5000);
    On([&] {
      EXPECT_EQ(item->buffer_width_, t.stored);
      EXPECT_EQ(item->unsaved_, t.modified);
    });
  }
}

// Hovering over the rows, selecting another pass and dragging a row out over the input slots, let go over
// no slot, changes nothing the passes read: the panel draws, the passes do not run. A drop onto
// a slot wires an input, and then they do.
TEST_F(Compositor, AGestureThatChangesNoInputRunsNoPassAndADropOntoASlotDoes) {
  Open("compositor gesture", 800, 600);
  int wx = 0, wy = 0, ww = 0, wh = 0;
  ASSERT_TRUE(qel::test::FindShownWindow(input_.display(), "compositor gesture", &wx, &wy, &ww, &wh));
  input_.Focus(qel::test::WaitUntilViewable(input_.display(), "compositor gesture"));
  std::shared_ptr<ProceduralImageItem> item;
  On([&] {
    item = Composition(&controller_, "ABCD");
    item->current_pass_ = item->passes_[0];
    canvas_->SetImageItem(item, false);
  });
  ShowTab();
  std::array<qel::Geometry, 4> rows, handles;
  qel::Geometry slot;
  On([&] {
    const qel::Geometry list = Tab().GetList()->GetAbsoluteGeometry();
    for (size_t i = 0; i < 4; ++i) {
      const qel::Geometry r = Tab().GetList()->GetItem(i)->current;
      rows[i] = {list.x + r.x, list.y + r.y, r.width, r.height};
      const qel::Geometry h = Tab().GetList()->GetDragOutRect(r);
      handles[i] = {list.x + h.x, list.y + h.y, h.width, h.height};
    }
    slot = PassInputPanel::Of(item->passes_[0].get())->GetSlotView(3)->GetAbsoluteGeometry();
  });
  ASSERT_LT(slot.y + slot.height + 4, wh) << "the slots inside the window";
  const auto to = [&](int32_t x, int32_t y) {
    input_.MoveTo(wx + x, wy + y);
    harness_->WaitForIdle(50, 5000);
  };
  const auto centre = [](const qel::Geometry& g) { return std::array<int32_t, 2>{g.x + g.width / 2, g.y + g.height / 2}; };
  const auto frames = [&] {
    int32_t count = 0;
    On([&] { count = item->frame_counter_; });
    return count;
  };
  const int32_t before = frames();
  // A click on the second row selects B; then A again, whose page holds the slots.
  for (size_t i = 0; i < 4; ++i) to(rows[i].x + rows[i].width / 3, centre(rows[i])[1]);
  to(rows[1].x + rows[1].width / 3, centre(rows[1])[1]);
  input_.Click(1);
  harness_->WaitForIdle(100, 5000);
  On([&] { EXPECT_EQ(item->current_pass_, item->passes_[1]); });
  to(rows[0].x + rows[0].width / 3, centre(rows[0])[1]);
  input_.Click(1);
  harness_->WaitForIdle(100, 5000);
  On([&] { ASSERT_EQ(item->current_pass_, item->passes_[0]); });
  // C's row by its handle, over the rows and the last slot, let go below it.
  to(centre(handles[2])[0], centre(handles[2])[1]);
  input_.Button(1, true);
  to(centre(handles[2])[0] - 12, centre(handles[2])[1] + 3);
  for (size_t i = 0; i < 4; ++i) to(rows[i].x + rows[i].width / 3, centre(rows[i])[1] + 2);
  to(centre(slot)[0], centre(slot)[1]);
  On([&] { EXPECT_NE(Tab().GetHoveredSlot(), nullptr) << "the drag reached the slot"; });
  to(centre(slot)[0], slot.y + slot.height + 4);
  input_.Button(1, false);
  harness_->WaitForIdle(100, 5000);
  On([&] {
    for (const auto& pass : item->passes_) EXPECT_FALSE(pass->input_passes_[3]) << "nothing wired";
  });
  EXPECT_EQ(frames(), before) << "no pass ran";

  // The same drag let go over the slot wires C into A's slot 3: what A reads changed.
  to(centre(handles[2])[0], centre(handles[2])[1]);
  input_.Button(1, true);
  to(centre(handles[2])[0] - 12, centre(handles[2])[1] + 3);
  to(centre(slot)[0], centre(slot)[1]);
  input_.Button(1, false);
  harness_->WaitForIdle(100, 5000);
  On([&] { EXPECT_EQ(item->passes_[0]->input_passes_[3], item->passes_[2]); });
  EXPECT_TRUE(qel::test::WaitFor([&] { return frames() > before; }, 30000)) << "the passes ran";
}

TEST_F(Compositor, SixtyFourPassesListAndRenderAndLoseHalfWithoutDanglingInputs) {
  Open("compositor 64", 320, 240);
  constexpr size_t kPasses = 64;
  std::shared_ptr<ProceduralImageItem> item;
  On([&] {
    item = std::make_shared<ProceduralImageItem>(&controller_, nullptr, false);
    item->buffer_width_ = item->buffer_height_ = 8;
    item->playing_ = false;
    const std::string reads = "imgprocstart\nsampler2D before;\nimgprocend\n"
                              "void mainImage(out vec4 o, in vec2 p) { o = texelFetch(before, ivec2(p), 0) + 1.0 / 64.0; }";
    for (size_t i = 0; i < kPasses; ++i) {
      auto pass = item->CompileShaderPass(ParseWrappedPassSource("p" + std::to_string(i), "", reads));
      ASSERT_TRUE(pass && pass->linked_);
      pass->name_ = "p" + std::to_string(i);
      if (i > 0) pass->input_passes_[0] = item->passes_[i - 1];
    }
    canvas_->SetImageItem(item, false);
    EXPECT_EQ(Tab().GetList()->GetItemCount(), kPasses);
    EXPECT_EQ(Tab().GetPages()->GetLayerCount(), static_cast<int32_t>(kPasses));
  });
  Settle();
  // Every other pass removed while the next one reads it and its page is shown.
  On([&] {
    std::vector<std::shared_ptr<ShaderPass>> removed;
    for (size_t i = 0; i < kPasses; i += 2) removed.push_back(item->passes_[i]);
    for (const auto& pass : removed) {
      Tab().SelectPass(pass);
      Tab().RemovePass(pass);
    }
    ASSERT_EQ(item->passes_.size(), kPasses / 2);
    for (const auto& pass : item->passes_) {
      for (const auto& input : pass->input_passes_) {
        for (const auto& gone : removed) EXPECT_NE(input, gone);
      }
    }
    removed.clear();
    Tab().Fill();
    EXPECT_EQ(Tab().GetList()->GetItemCount(), kPasses / 2);
  });
  Settle();
}

// "Rebuild" drops the passes with their edits and reads the composition's file again: the list and the pages
// show the passes read, each once and in the file's order, and the canvas draws them from frame 0.
TEST_F(Compositor, RebuildReadsTheFileAgainAndShowsEachPassOnce) {
  Open("compositor rebuild", 320, 240);
  qel::test::ScratchDir scratch;
  std::shared_ptr<ProceduralImageItem> item;
  std::vector<std::shared_ptr<ShaderPass>> edited;
  On([&] {
    auto written = Composition(&controller_, "ABC");
    written->composition_folder_ = scratch.Path("comp");
    written->composition_path_ = written->composition_folder_ + "/comp.vrlcompositor";
    written->composition_name_ = "comp";
    written->save_suppressed_ = false;
    ASSERT_TRUE(written->SaveComposition());
    item = std::make_shared<ProceduralImageItem>(NewCompositionInfo{}, &controller_, written->composition_path_);
    item->playing_ = false;
    ASSERT_EQ(Names(*item), "ABC");
    canvas_->SetImageItem(item, false);
    // Edits that are not saved: one pass gone, the order changed.
    Tab().RemovePass(item->passes_[1]);
    std::swap(item->passes_[0], item->passes_[1]);
    Tab().Fill();
    edited = item->passes_;
  });
  Settle();
  On([&] {
    ASSERT_GT(item->frame_counter_, 0);
    Tab().Rebuild();
    EXPECT_EQ(Names(*item), "ABC");
    EXPECT_EQ(item->frame_counter_, 0);
    for (const auto& pass : item->passes_) {
      EXPECT_EQ(std::find(edited.begin(), edited.end(), pass), edited.end()) << pass->name_ << " is read anew";
    }
    qel::UIItemListView& list = *Tab().GetList();
    ASSERT_EQ(list.GetItemCount(), item->passes_.size());
    for (size_t i = 0; i < item->passes_.size(); ++i) EXPECT_EQ(list.GetItem(i)->payload, item->passes_[i]);
    EXPECT_EQ(Tab().GetPages()->GetLayerCount(), 3);
  });
  edited.clear();
  Settle();
  On([&] { EXPECT_GT(item->frame_counter_, 0); });
  EXPECT_NEAR(FirstPassRed(*item), 0.5f, 1e-3f);
}

TEST_F(Compositor, TheOutsideEditorGetsThePassFileAsItsOnlyArgument) {
  Open("compositor editor", 320, 240);
  qel::test::ScratchDir scratch;
  const std::string record = scratch.Path("argv.txt");
  const std::string editor =
      scratch.WriteFile("ed it;'x'.sh", "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '" +
                                            record + ".tmp' && mv '" + record + ".tmp' '" + record + "'\n");
  std::filesystem::permissions(editor, std::filesystem::perms::owner_all);
  const std::string name = "pass \"q\" ;x";
  const std::string file = scratch.WriteFile(name + "/Layer 1.dvw", std::string(kPlainPass));
  std::string saved;
  DravolithConfig::GetInstance()->TryGetString("application", "external_editor", &saved);
  bool started = false, missing_file = true, missing_editor = true;
  On([&] {
    auto item = Composition(&controller_, "A");
    item->composition_folder_ = scratch.Root().string();
    item->passes_[0]->name_ = name;
    item->passes_[0]->file_path_ = "Layer 1.dvw";
    canvas_->SetImageItem(item, false);
    DravolithConfig::GetInstance()->SetString("application", "external_editor", editor);
    started = Tab().EditPassExternally(item->passes_[0]);
    item->passes_[0]->file_path_ = "Layer 2.dvw";
    missing_file = Tab().EditPassExternally(item->passes_[0]);
    item->passes_[0]->file_path_ = "Layer 1.dvw";
    DravolithConfig::GetInstance()->SetString("application", "external_editor", scratch.Path("no editor"));
    missing_editor = Tab().EditPassExternally(item->passes_[0]);
  });
  DravolithConfig::GetInstance()->SetString("application", "external_editor", saved);
  EXPECT_TRUE(started);
  EXPECT_FALSE(missing_file);
  EXPECT_FALSE(missing_editor);
  ASSERT_TRUE(qel::test::WaitFor([&] { return std::filesystem::exists(record); }, 10000));
  std::ifstream in(record);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "1\n" + file + "\n");
}

}  // namespace
}  // namespace dravolith::test
