// Heap allocations of what repeats all the time in a window: pointer moves over controls, frames with
// nothing new to show, the painter's layer stack, X event hooks, hovering and dragging over the compositor
// tab's pass list. The program's operator new is counted, so these cases sit in one file of a folder of their
// own. An allocation found prints the call stacks that made it.
#include <gtest/gtest.h>

// Before Xlib, whose macros (Bool, None) would break the application's headers.
#include "common/CanvasWindow.h"
#include "common/CompositorGestures.h"
#include "common/XTestPump.h"
#include "Canvas/ImageCanvasImpl.h"

#include <X11/Xlib.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/AllocationCounter.h"
#include "Qel/Animations/Animation.h"
#include "Qel/Areas/Frame.h"
#include "Qel/Compositor/RoutingFixtures.h"
#include "Qel/Controls/Button.h"
#include "Qel/Controls/ControlWindowFixture.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Painter/PaintLayer.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Engine/OpenGL/BufferRings.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelPlatform/Internal/X11Thread.h"
#include "support/KeepDriverLoaded.h"
#include "support/PrivateXServer.h"

// The counter replaces the plain forms; the rest go to the same heap, so that every block is taken and
// given back alike.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  qel::bench::counted_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, size_t) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

namespace qel {
namespace {

// Pointer moves through XTest, on a server of this process's own.
DRAV_USE_PRIVATE_X_SERVER();

// The allocations this thread makes while `work` runs, but for the software driver's shader compiler; when
// there are any, the stacks that made them are printed.
bool InDriver(const bench::AllocationSite& site) {
  return bench::SiteIn(site, "libLLVM") || bench::SiteIn(site, "/dri/");
}

template <class Work>
int64_t AllocationsOf(Work&& work) {
  bench::StartRecordingSites();
  work();
  bench::StopRecordingSites();
  int64_t driver = 0;
  for (const bench::AllocationSite& site : bench::allocation_sites) {
    if (site.count > 0 && InDriver(site)) driver += site.count;
  }
  const int64_t total = bench::RecordedAllocations() - driver;
  // The software driver compiles a program variant the first time a draw state comes up, which may happen
  // late when fades run on the clock: a library's one-time cost, not counted (the driver's own C code
  // allocates with malloc; what reaches operator new from it is its compiler).
  if (driver > 0) std::printf("the driver's shader compiler: %lld allocations, not counted\n", static_cast<long long>(driver));
  if (total > 0) bench::PrintAllocationSites(6, 1.0, InDriver);
  return total;
}

// Fills itself and counts its draws, without allocating.
class CountingView : public View {
 public:
  void Draw(GraphicsEngine& engine, bool) override {
    ++draws;
    engine.DrawColorQuad(0, 0, GetGeometry().width, GetGeometry().height, Color(0xff305070u));
  }
  int draws = 0;
};

class HeapAllocation : public test::ControlWindow {
 protected:
  GraphicsEngine& engine() { return *thread_->GetGraphicsEngine(); }
  WindowCompositor* compositor() { return thread_->GetWindowCompositor(); }
};

// Every view a frame draws pushes layers: once the stack has been as deep, with layers of each kind, the
// pushes and pops of a frame take nothing from the heap.
TEST_F(HeapAllocation, PainterLayerStackOfAFrame) {
  BasePainter& painter = *thread_->GetPainter();
  DeviceTextureRef texture = engine().GetGpuDevice()->CreateTexture2D(4, 4, 1, BGRA8_UNORM, 0, __FILE__, __LINE__);
  ASSERT_TRUE(texture);
  const AlphaBlendState blend{true, BLEND_ONE, BLEND_ONE_MINUS_SRC_ALPHA};
  const ColorLayer colour(Color(0xff102030u));
  const TextureLayer textured(texture, TexCoordTransform(), Color(0xffffffffu), true, blend);
  const SliceScaledTextureLayer sliced(texture, 1.0f, 1.0f, 1.0f, 1.0f, Color(0xffffffffu), true, blend);
  auto frame = [&] {
    painter.PushLayer(engine(), {0, 0, 100, 100}, &colour, false);
    for (int view = 0; view < 4; ++view) {
      painter.PushBackgroundStack();
      painter.PushLayer(engine(), {0, 0, 10, 10}, &textured, false);
      painter.PushLayer(engine(), {0, 0, 10, 10}, &sliced, true);
      painter.PushColorLayer(engine(), {0, 0, 5, 5}, Color(0xff00ff00u), true, blend);
      painter.PopLayers(1);
      painter.PopBackgroundStack();
    }
    painter.PopLayers(1);
    painter.EmptyPaintLayerStack();
  };
  frame();
  EXPECT_EQ(AllocationsOf([&] {
              for (int i = 0; i < 4; ++i) frame();
            }),
            0);
}

// A frame with little new to show: one view asks for a redraw, in a window with a button, a floating frame
// and a view that draws into its own texture, and the compositor draws.
TEST_F(HeapAllocation, IdleFrameOfTheCompositor) {
  auto* view = new CountingView;
  test::Append(main_.Get(), view);
  view->SetGeometry(10, 10, 50, 20);
  auto* own_texture = new CountingView;
  test::Append(main_.Get(), own_texture);
  own_texture->SetGeometry(70, 10, 50, 20);
  own_texture->EnableRenderToTexture();
  auto* button = new Button("Apply", __FILE__, __LINE__);
  test::Append(main_.Get(), button);
  button->SetGeometry(10, 40, 90, 30);
  ObjectRef<Frame> floating = test::Make(new Frame("floating", __FILE__, __LINE__));
  floating->SetGeometry(150, 20, 80, 60);
  floating->Show();
  const Event idle = test::MakeEvent(QEL_NO_EVENT);
  auto frame = [&] {
    view->RequestRedraw();
    thread_->DispatchEvent(idle);
    thread_->RenderFrame(idle, false);
  };
  compositor()->Draw(true, false);
  frame();
  frame();
  EXPECT_EQ(AllocationsOf([&] {
              for (int i = 0; i < 4; ++i) frame();
            }),
            0);
  EXPECT_EQ(view->draws, 7) << "the view is drawn in every frame";
  EXPECT_GT(own_texture->draws, 0);
}

// Moving the pointer over a panel of buttons: each move leaves one button and enters the next (the thread
// takes the event, the compositor follows the pointer, the buttons change state and redraw, a frame is
// drawn). After a first
// pass over every button, no move takes anything from the heap.
TEST_F(HeapAllocation, PointerMovesOverButtons) {
  std::vector<Button*> buttons;
  for (int i = 0; i < 8; ++i) {
    Button* button = i % 2 ? new StyledButton("Styled " + std::to_string(i), __FILE__, __LINE__)
                           : new Button("Plain " + std::to_string(i), __FILE__, __LINE__);
    test::Append(main_.Get(), button);
    button->SetGeometry(5 + (i % 4) * 75, 5 + (i / 4) * 40, 70, 30);
    buttons.push_back(button);
  }
  int entered = 0;
  for (Button* button : buttons) button->mouse_enter.connect([&entered](int, int, unsigned long, unsigned long) { ++entered; });
  auto pass = [&] {
    for (Button* button : buttons) {
      const Geometry g = button->GetGeometry();
      for (int32_t dx : {10, 20}) {
        const Event move = test::MakeEvent(QEL_MOUSE_MOVE, g.x + dx, g.y + g.height / 2);
        thread_->DispatchEvent(move);
        thread_->RenderFrame(move, false);
      }
    }
  };
  compositor()->Draw(true, false);
  pass();
  entered = 0;
  EXPECT_EQ(AllocationsOf(pass), 0);
  EXPECT_EQ(entered, 8);
  EXPECT_EQ(buttons.back()->GetVisualState(), 2) << "the last button is lit";
}

// A scroll bar's highlight fades in when the pointer comes near and out when it goes, every few moves: once
// a few fades have run, stopping one and starting the next takes nothing from the heap (the timer object
// and its waitable timer serve again), and the last one runs to its end value.
TEST_F(HeapAllocation, FadesStoppedAndStartedAgain) {
  // Ten at once, as when a gesture ends over a list whose rows each fade: every stopped timer is kept.
  std::array<AnimationType<Color>, 10> fades;
  bool bright = false;
  auto turn = [&](int times) {
    for (int i = 0; i < times; ++i) {
      bright = !bright;
      for (AnimationType<Color>& fade : fades) fade.Stop();
      for (AnimationType<Color>& fade : fades) {
        fade.SetStartValue(fade.GetValue());
        fade.SetEndValue(bright ? Color(0xffffffffu) : Color(0xff404040u));
        fade.SetDuration(150);
        fade.Start();
      }
      RunEvery(16, now_ + 32);
    }
  };
  int updates = 0;
  for (AnimationType<Color>& fade : fades) {
    fade.updated.connect([&updates](const Color&) { ++updates; });
    fade.finished.connect([] {});
  }
  turn(3);
  updates = 0;
  EXPECT_EQ(AllocationsOf([&] { turn(4); }), 0);
  EXPECT_GE(updates, static_cast<int>(fades.size()));
  RunEvery(16, now_ + 200);
  for (AnimationType<Color>& fade : fades) {
    EXPECT_EQ(fade.GetState(), ANIMATION_STOPPED);
    EXPECT_EQ(fade.GetValue(), Color(0xffffffffu)) << "the seventh turn fades in";
  }
}

// A measurement in every frame fences a read-back of its result in a storage ring, taken a frame or more
// later: once as many have waited, fencing and taking them takes nothing from the heap.
TEST_F(HeapAllocation, ReadBacksFencedEveryFrame) {
  StorageBufferRing ring(16);
  ASSERT_TRUE(ring.HasRegions());
  const float sent[4] = {1.0f, 2.0f, 3.0f, 4.0f};
  std::vector<RingFence> fences;
  fences.reserve(StorageBufferRing::kPendingRoom);
  int taken = 0;
  // Two frames' fences wait before the oldest is taken, as when the polls come slower than the frames.
  auto frames = [&](int count) {
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(ring.BindRange(2, 16, sent, true));
      fences.push_back(ring.InsertFence());
      glFinish();
      if (fences.size() < 3) continue;
      float got[4] = {};
      ASSERT_EQ(ring.ReadBack(fences.front(), 16, got), 0);
      fences.erase(fences.begin());
      taken += got[3] == 4.0f;
    }
  };
  frames(4);
  taken = 0;
  EXPECT_EQ(AllocationsOf([&] { frames(64); }), 0);
  EXPECT_EQ(taken, 64);
  EXPECT_EQ(ring.GetPendingReadBacks(), 2u);
  // On a loaded machine the polls fall further behind: a longer backlog than any seen before, up to the
  // room the ring keeps, is still taken from nothing but that room.
  EXPECT_EQ(AllocationsOf([&] {
              for (size_t i = ring.GetPendingReadBacks(); i < StorageBufferRing::kPendingRoom; ++i) {
                ASSERT_TRUE(ring.BindRange(2, 16, sent, true));
                fences.push_back(ring.InsertFence());
                glFinish();
              }
              for (RingFence fence : fences) ASSERT_EQ(ring.ReadBack(fence, 16, nullptr), 0);
            }),
            0);
  EXPECT_EQ(ring.GetPendingReadBacks(), 0u);
}

// Buttons disabled and enabled again, as a drag over an input slot does with three of them: their labels
// change colour, and neither the change nor the frames that draw it take anything from the heap (the text is
// not laid out again, the signals are fired without the library's emission node).
TEST_F(HeapAllocation, ButtonsDisabledAndEnabledAgain) {
  std::vector<Button*> buttons;
  for (int i = 0; i < 3; ++i) {
    auto* button = new Button(i ? "Reset" : "Set Texture", __FILE__, __LINE__);
    test::Append(main_.Get(), button);
    button->SetGeometry(10, 10 + 40 * i, 120, 30);
    buttons.push_back(button);
  }
  const Event idle = test::MakeEvent(QEL_NO_EVENT);
  int disabled = 0;
  buttons[0]->disabled.connect([&disabled] { ++disabled; });
  auto toggle = [&] {
    for (Button* button : buttons) button->Disable();
    thread_->DispatchEvent(idle);
    thread_->RenderFrame(idle, false);
    for (Button* button : buttons) button->Enable();
    thread_->DispatchEvent(idle);
    thread_->RenderFrame(idle, false);
  };
  compositor()->Draw(true, false);
  toggle();
  EXPECT_EQ(AllocationsOf([&] {
              for (int i = 0; i < 3; ++i) toggle();
            }),
            0);
  EXPECT_EQ(disabled, 4);
  EXPECT_TRUE(buttons[0]->IsEnabled());
}

// Frames onto a window that keeps its back buffer, each moving or redrawing more views with their own
// textures than the compositor keeps rectangles apart: the rectangles are joined, and no frame takes
// anything from the heap however many views change.
TEST_F(HeapAllocation, ManyViewsWithTheirOwnTexturesMovedOrRedrawn) {
  std::vector<CountingView*> views;
  for (size_t i = 0; i < 2 * WindowCompositor::kMostRectanglesToPresent; ++i) {
    auto* view = new CountingView;
    test::Append(main_.Get(), view);
    view->SetGeometry(10 + 6 * static_cast<int32_t>(i), 10, 4, 4);
    view->EnableRenderToTexture();
    views.push_back(view);
  }
  const Event idle = test::MakeEvent(QEL_NO_EVENT);
  int32_t step = 0;
  // A view moved keeps its texture: moved and redrawn in turns, each frame changes every view's rectangle.
  auto frame = [&](bool change) {
    ++step;
    for (CountingView* view : views) {
      if (!change) continue;
      if (step % 2) {
        view->SetGeometry(view->GetGeometry().x, 10 + step % 4, 4, 4);
      } else {
        view->RequestRedraw();
      }
    }
    thread_->DispatchEvent(idle);
    thread_->RenderFrame(idle, true);
  };
  compositor()->Draw(true, false);
  frame(false);
  frame(false);
  ASSERT_TRUE(thread_->GetGraphicsDisplay()->BackBufferKept());
  const int draws = views.back()->draws;
  const Geometry place = views.back()->GetGeometry();
  EXPECT_EQ(AllocationsOf([&] {
              for (int i = 0; i < 4; ++i) frame(true);
            }),
            0);
  EXPECT_EQ(views.back()->draws, draws + 2);
  EXPECT_NE(views.back()->GetGeometry(), place);
}

// Clicks and wheel turns on a view that listens to every pointer signal: press, drag, release, click and
// both wheel directions reach their slots without taking anything from the heap.
TEST_F(HeapAllocation, ClicksAndWheelTurnsOnAView) {
  auto* view = new CountingView;
  test::Append(main_.Get(), view);
  view->SetGeometry(10, 10, 200, 100);
  view->SetMouseWheelEnabled(true);
  int downs = 0, drags = 0, ups = 0, clicks = 0, wheel = 0;
  view->mouse_down.connect([&downs](int, int, unsigned long, unsigned long) { ++downs; });
  view->mouse_drag.connect([&drags](int, int, int, int, unsigned long, unsigned long) { ++drags; });
  view->mouse_up.connect([&ups](int, int, unsigned long, unsigned long) { ++ups; });
  view->mouse_click.connect([&clicks](int, int, unsigned long, unsigned long) { ++clicks; });
  view->mouse_wheel.connect([&wheel](int, int, int delta, unsigned long, unsigned long) { wheel += delta; });
  auto route = [&](const Event& event) {
    thread_->DispatchEvent(event);
    thread_->RenderFrame(event, false);
  };
  auto turn = [&](int32_t delta) {
    Event event = test::MakeEvent(QEL_MOUSE_WHEEL_EVENT, 60, 50);
    event.mouse_state = kMouseWheel;
    event.wheel_delta = delta;
    route(event);
  };
  auto pass = [&] {
    route(test::MakeEvent(QEL_MOUSE_MOVE, 50, 50));
    route(test::LeftButtonEvent(QEL_MOUSE_PRESSED, 50, 50));
    route(test::LeftButtonEvent(QEL_MOUSE_MOVE, 52, 50));
    route(test::LeftButtonEvent(QEL_MOUSE_RELEASED, 52, 50));
    turn(120);
    turn(-240);
  };
  compositor()->Draw(true, false);
  pass();
  downs = drags = ups = clicks = wheel = 0;
  EXPECT_EQ(AllocationsOf([&] {
              for (int i = 0; i < 4; ++i) pass();
            }),
            0);
  EXPECT_EQ(downs, 4);
  EXPECT_EQ(drags, 4);
  EXPECT_EQ(ups, 4);
  EXPECT_EQ(clicks, 4) << "a release over the pressed view clicks it";
  EXPECT_EQ(wheel, -480);
}

// The thread's X event hooks (drop targets, the clipboard owner) see every event the thread takes; they
// are called where they are kept, not copied for each event.
TEST_F(HeapAllocation, XEventHooksOfTheThread) {
  platform::x11::ThreadState& state = platform::x11::Current();
  Display* display = state.Connection();
  ASSERT_NE(display, nullptr);
  ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 4, 4, 0, 0, 0);
  const Atom probe = XInternAtom(display, "DRAV_HOOK_ALLOCATION_PROBE", False);
  // Holding a shared owner, as the real hooks do, puts the hook's state on the heap, where a copy allocates.
  auto taken = std::make_shared<int>(0);
  const size_t before = state.event_hooks.size();
  state.event_hooks.push_back([taken, probe](XEvent& event) {
    if (event.type != ClientMessage || event.xclient.message_type != probe) return false;
    ++*taken;
    return true;
  });
  auto send = [&] {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = probe;
    message.xclient.format = 32;
    XSendEvent(display, window, False, NoEventMask, &message);
    XSync(display, False);
  };
  send();
  state.DrainX();
  send();
  send();
  EXPECT_EQ(AllocationsOf([&] { state.DrainX(); }), 0);
  EXPECT_EQ(*taken, 3);
  state.event_hooks.resize(before);
  XDestroyWindow(display, window);
  XSync(display, False);
}

// Hovering over the pass list of the compositor tab, and dragging a row's drag-out icon over the rows and the
// input slots, the pointer moved through the X server (the drag follows the pointer's own position) and the
// thread's timers run between events as its loop runs them (row and button fades, the polls of GPU
// read-backs): once a few gestures have been made, a gesture's dispatches, timers and frames take nothing from
// the heap. With a picture on the canvas, every frame that draws the canvas measures the picture and fences a
// read-back of the result.
TEST(HeapAllocationOfTheCompositorTab, HoverAndDragOverThePassList) {
  struct Case {
    const char* name;
    int passes;
    // Without, a buffer of one texel is refused before anything is made: no pass ever runs, so the driver
    // compiles none of the programs for the canvas (minutes for 64 under the sanitizers).
    bool picture;
  };
  constexpr int32_t kWidth = 1200, kHeight = 940;
  const bench::CanvasWindow window = bench::MakeCanvasWindow("compositor tab allocations", kWidth, kHeight);
  ASSERT_NE(window.thread, nullptr);
  test::KeepOpenGLDriverLoaded();
  dravolith::CompositorPanel& panel = bench::ShowCompositorTab(*window.canvas);
  bench::XTestPump pump(window.thread);
  pump.run_timers = true;
  ASSERT_TRUE(pump.ShowAt(kWidth - 5, kHeight - 5));
  // One window, its item changed between the cases, as the benchmark does.
  for (const Case& c : {Case{"64 passes, no picture", 64, false}, Case{"4 passes, a picture measured", 4, true}}) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<dravolith::ProceduralImageItem> item = bench::ChainedComposition(c.passes);
    ASSERT_TRUE(item);
    if (!c.picture) item->buffer_width_ = item->buffer_height_ = 1;
    window.canvas->SetImageItem(item, false);
    window.thread->ProcessRelayoutQueue();
    ASSERT_TRUE(pump.MoveTo(kWidth - 6, kHeight - 5) && pump.MoveTo(kWidth - 5, kHeight - 5));
    bench::CompositorGesturePlaces places;
    ASSERT_TRUE(places.Find(panel, *item, kWidth, kHeight));
    std::vector<std::vector<bench::GestureStep>> gestures;
    for (int n = 0; n < 6; ++n) gestures.push_back(places.Gesture(n, kWidth - 5, kHeight - 5));
    int32_t over_slot = 0;
    bool arrived = true;
    const auto run = [&](const std::vector<bench::GestureStep>& gesture) {
      for (const bench::GestureStep& step : gesture) {
        arrived = (step.kind == bench::GestureStep::kMove ? pump.MoveTo(step.x, step.y)
                                                           : pump.Button(step.kind == bench::GestureStep::kPress)) &&
                  arrived;
        if (panel.GetList()->IsDragOutActive() && panel.GetHoveredSlot()) ++over_slot;
      }
    };
    for (int n = 0; n < 3; ++n) run(gestures[static_cast<size_t>(n)]);
    ASSERT_TRUE(arrived);
    ASSERT_GT(over_slot, 0) << "the drags reach the last slot";
    over_slot = 0;
    const int64_t measured = window.canvas->GetImpl()->exposure_dispatches_;
    EXPECT_EQ(AllocationsOf([&] {
                for (int n = 3; n < 6; ++n) run(gestures[static_cast<size_t>(n)]);
              }),
              0);
    EXPECT_TRUE(arrived);
    EXPECT_EQ(over_slot, 3) << "each drag is over the last slot once";
    if (c.picture) {
      EXPECT_GT(window.canvas->GetImpl()->exposure_dispatches_, measured) << "the picture is measured";
    }
    EXPECT_FALSE(bench::AnyLastSlotWired(*item)) << "let go over no slot";
    EXPECT_EQ(panel.GetList()->GetItemCount(), static_cast<size_t>(c.passes));
  }
  window.canvas->SetImageItem(nullptr, false);
  delete window.thread;
}

}  // namespace
}  // namespace qel
