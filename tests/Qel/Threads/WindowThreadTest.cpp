// The window thread and its loop on a real window under Xvfb: creation rules, the main layout following the
// window, frames drawn only on demand, redraw requests from other threads, close requests and thread events
// under load.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Qel/Areas/View.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Threads/ThreadEvent.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Timers/TimerHandler.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/QuadShaders/SpirvFiles.h"
#include "QelPlatform/Internal/X11Thread.h"
#include "QelPlatform/Thread.h"
#include "support/ScratchDir.h"
#include "support/TestWindow.h"
#include "support/WindowThreadHarness.h"
#include "support/XTestInput.h"

namespace qel {
namespace {

// Input, focus and the pointer are not shared with tests running in parallel.
DRAV_USE_PRIVATE_X_SERVER();

using test::WaitFor;
using test::WindowThreadHarness;

double ProcessCpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// How many times the thread has gone to sleep; -1 when the system does not say.
int64_t VoluntarySwitches(pid_t thread) {
  std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stoll(line.substr(line.find(':') + 1));
  }
  return -1;
}

TEST(WindowThread, MainWindowThreadNeedsADisplayAndAThreadWithoutOne) {
  InitializeToolkit();
  struct Case {
    int api;
    bool made;
  };
  for (const Case& c : {Case{kGraphicsApiOpenGL, true}, Case{kGraphicsApiD3D12, true},
                        Case{kGraphicsApiVulkan, true}, Case{7, false}, Case{-1, false}}) {
    SCOPED_TRACE(c.api);
    WindowThread* thread = MakeMainWindowThread("creation", 1, 0, 0, nullptr, true, nullptr, nullptr, c.api);
    ASSERT_EQ(thread != nullptr, c.made);
    if (!thread) {
      EXPECT_EQ(GetCurrentWindowThread(), nullptr);
      continue;
    }
    test::KeepOpenGLDriverLoaded();
    EXPECT_EQ(GetCurrentWindowThread(), thread);
    EXPECT_TRUE(IsWindowThreadRegistered(thread));
    EXPECT_TRUE(thread->IsDisplayReady());
    EXPECT_EQ(thread->GetThreadState(), kThreadRunning);
    EXPECT_FALSE(thread->IsModal());  // modal only with a parent
    EXPECT_EQ(thread->GetGraphicsDisplay()->GetWindowWidth(), 1);
    EXPECT_EQ(thread->GetGraphicsDisplay()->GetWindowHeight(), 1);
    EXPECT_EQ(GetWindowCompositor(), thread->GetWindowCompositor());
    EXPECT_EQ(MakeMainWindowThread("second", 50, 50, 0, nullptr, false, nullptr, nullptr, c.api), nullptr);
    delete thread;
    EXPECT_EQ(GetCurrentWindowThread(), nullptr);
    EXPECT_EQ(GetWindowCompositor(), nullptr);
  }
}

// A Vulkan window whose toolkit shaders are missing gets no display, so start-up shows its box.
TEST(WindowThread, AVulkanWindowWithoutItsShaderFilesIsNotMade) {
  InitializeToolkit();
  test::ScratchDir empty;
  const std::string previous = GetCompiledShaderRoot();
  SetCompiledShaderRoot(empty.Root().string());
  testing::internal::CaptureStderr();
  WindowThread* thread = MakeMainWindowThread("no shaders", 1, 0, 0, nullptr, true, nullptr, nullptr,
                                              kGraphicsApiVulkan);
  const std::string text = testing::internal::GetCapturedStderr();
  SetCompiledShaderRoot(previous);
  EXPECT_EQ(thread, nullptr);
  delete thread;
  EXPECT_NE(text.find("Failed to load shader file " + empty.Root().string()), std::string::npos) << text;
}

TEST(WindowThread, MainLayoutFollowsTheWindow) {
  WindowThreadHarness harness({.title = "layout", .width = 800, .height = 600});
  ASSERT_TRUE(harness.ok());
  struct Case {
    float width_factor;
    int32_t width_offset;
    float height_factor;
    int32_t height_offset;
    Geometry expected;
  };
  const Case cases[] = {
      {1.0f, 0, 1.0f, 0, {5, 7, 800, 600}},
      {0.5f, 10, 1.0f, -100, {5, 7, 410, 500}},
      {0.25f, -1, 0.0f, 30, {5, 7, 199, 30}},
  };
  ObjectRef<Layout> layout = ObjectRef<Layout>::Adopt(new Layout);
  ASSERT_TRUE(harness.Call([&] {
    WindowThread* thread = harness.thread();
    thread->SetLayout(layout.Get());
    thread->SetLayoutPosition(5, 7);
    for (const Case& c : cases) {
      thread->SetLayoutWidthFactor(c.width_factor, c.width_offset);
      thread->SetLayoutHeightFactor(c.height_factor, c.height_offset);
      EXPECT_EQ(layout->GetGeometry(), c.expected) << c.width_factor << " " << c.width_offset;
    }
    // Another layout takes the place and the reference of the first.
    thread->SetLayout(new Layout);
  }));
  EXPECT_EQ(layout->GetReferenceCount(), 1);
}

TEST(WindowThread, SetWindowSizeMakesSizesPositive) {
  WindowThreadHarness harness({.title = "sizes"});
  ASSERT_TRUE(harness.ok());
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  struct Case {
    int32_t width, height;
    int expected_width, expected_height;
  };
  for (const Case& c : {Case{-300, 0, 300, 1}, Case{250, -40, 250, 40}, Case{0, 90, 1, 90}}) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    ASSERT_TRUE(harness.Call([&] { harness.thread()->SetWindowSize(c.width, c.height); }));
    int x = 0, y = 0, width = 0, height = 0;
    EXPECT_TRUE(WaitFor([&] {
      return test::FindShownWindow(display, "sizes", &x, &y, &width, &height) && width == c.expected_width &&
             height == c.expected_height;
    })) << width << " x " << height;
  }
  XCloseDisplay(display);
}

// Fills itself with one colour; counts its draws.
class FirstFrameView : public View {
 public:
  static constexpr uint32_t kColour = 0x3366CC;
  void Draw(GraphicsEngine& engine, bool) override {
    ++draws;
    AlphaBlendScope opaque(engine, false, BLEND_ONE, BLEND_ZERO);
    engine.DrawColorQuad(0, 0, GetGeometry().width, GetGeometry().height, Color(0xFF000000u | kColour));
  }
  int draws = 0;
};

// The window's first frame, with no timer and no later frame to help it: it reaches the screen.
TEST(WindowThread, TheFirstFrameIsPresented) {
  InitializeToolkit();
  WindowThread* thread =
      MakeMainWindowThread("first frame", 300, 200, 0, nullptr, false, nullptr, nullptr, kGraphicsApiOpenGL);
  ASSERT_NE(thread, nullptr);
  test::KeepOpenGLDriverLoaded();
  auto* layout = new Layout;
  thread->SetLayout(layout);
  auto* view = new FirstFrameView;
  layout->AddChild(static_cast<size_t>(-1), view, 1, 0, 0, 100.0f);
  view->SetGeometry(0, 0, 300, 200);
  thread->GetGraphicsDisplay()->ShowWindow();
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  ASSERT_NE(test::WaitUntilViewable(display, "first frame", 30000), 0u);

  Event event{};
  event.Reset();
  WindowThread::DispatchAndRender(event, thread);
  EXPECT_EQ(view->draws, 1);
  EXPECT_EQ(thread->GetPresentedFrameCount(), 1u);
  uint32_t pixel = 0;
  EXPECT_TRUE(test::ReadWindowPixel(display, "first frame", 150, 100, &pixel));
  EXPECT_EQ(pixel, FirstFrameView::kColour) << std::hex << pixel;
  XCloseDisplay(display);
  delete thread;
}

TEST(WindowThread, AnIdleLoopDrawsNothing) {
  std::atomic<int> moves{0};
  WindowThreadHarness harness({.title = "idle", .before_loop = [&](WindowThread& thread) {
                                 thread.event_dispatched.connect([&](const Event& event) {
                                   if (event.type == QEL_MOUSE_MOVE) ++moves;
                                 });
                               }});
  ASSERT_TRUE(harness.ok());
  test::XTestInput input;
  ASSERT_TRUE(input.ok());
  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(WaitFor([&] { return test::FindShownWindow(input.display(), "idle", &x, &y, &width, &height); }));
  // The window shows its background once mapped, without any input.
  ASSERT_TRUE(WaitFor([&] { return harness.thread()->GetPresentedFrameCount() > 0; }));
  // The frames of the mapping (its exposes and the focus it takes) are over.
  ASSERT_TRUE(harness.WaitForIdle());

  pid_t loop_thread = 0;
  ASSERT_TRUE(harness.Call([&] { loop_thread = static_cast<pid_t>(syscall(SYS_gettid)); }));
  const uint64_t frames = harness.thread()->GetPresentedFrameCount();
  const double cpu = ProcessCpuMs();
  const int64_t sleeps = VoluntarySwitches(loop_thread);
  ASSERT_GE(sleeps, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(harness.thread()->GetPresentedFrameCount(), frames);
  EXPECT_LT(ProcessCpuMs() - cpu, 50.0) << "the loop must block while nothing happens";
  // A loop waking every millisecond or so costs little time but sleeps hundreds of times.
  EXPECT_LT(VoluntarySwitches(loop_thread) - sleeps, 10) << "the loop must sleep until something happens";

  ASSERT_TRUE(test::FindShownWindow(input.display(), "idle", &x, &y, &width, &height));
  for (int step = 0; step < 3; ++step) {
    // One at a time: queued moves may be merged into one.
    input.MoveTo(x + 40 + step * 7, y + 30);
    ASSERT_TRUE(WaitFor([&] { return moves > step; })) << step;
  }
  ASSERT_TRUE(harness.Call([] {}));  // the loop is past the moves
  EXPECT_EQ(harness.thread()->GetPresentedFrameCount(), frames) << "a mouse move alone draws nothing";
}

TEST(WindowThread, RedrawRequestsFromAnotherThreadWakeTheLoopOnce) {
  std::atomic<int> wake_ups{0}, redraw_signals{0};
  WindowThreadHarness harness({.title = "redraw", .before_loop = [&](WindowThread& thread) {
                                 thread.GetWakeUpEvent()->fired.connect([&](void*) { ++wake_ups; });
                                 thread.redraw_requested.connect([&] { ++redraw_signals; });
                               }});
  ASSERT_TRUE(harness.ok());
  WindowThread* thread = harness.thread();
  // A window mapped late on a loaded machine still gets its exposure and focus frames before the rounds count.
  ASSERT_TRUE(harness.WaitForIdle());

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // The window thread is held inside a slot while two requests arrive, so both come before it wakes.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> holding{false};
    ASSERT_TRUE(harness.Post([&holding, released] {
      holding = true;
      released.wait();
    }));
    ASSERT_TRUE(WaitFor([&] { return holding.load(); }));
    const uint64_t frames = thread->GetPresentedFrameCount();
    const int wakes = wake_ups, signals = redraw_signals;
    const uint64_t wake_up_signals = thread->GetWakeUpEvent()->GetSignalCount();
    thread->RequestRedraw();
    thread->RequestRedraw();
    EXPECT_EQ(thread->GetWakeUpEvent()->GetSignalCount(), wake_up_signals + 1);
    release.set_value();
    ASSERT_TRUE(WaitFor([&] { return thread->GetPresentedFrameCount() > frames; }));
    ASSERT_TRUE(harness.WaitForIdle(200));
    EXPECT_EQ(thread->GetPresentedFrameCount(), frames + 1);
    EXPECT_EQ(wake_ups - wakes, 1);
    EXPECT_EQ(redraw_signals - signals, 2);  // told on the window thread, once per request
  }
}

// Counts its draws; while `poke` is set, each draw asks for a redraw of that other view once.
class PokingView : public FirstFrameView {
 public:
  void Draw(GraphicsEngine& engine, bool force) override {
    FirstFrameView::Draw(engine, force);
    if (View* other = std::exchange(poke, nullptr)) other->RequestRedraw();
  }
  View* poke = nullptr;
};

// A view that asks for a redraw where the loop cannot mark a frame pending at once (in a timer that wants no
// frame of its own, or during a frame after the view was drawn) counts itself queued and asks no more: the
// loop must still draw it, or the view stays blank to every later request.
TEST(WindowThread, RedrawRequestsMadeInTimersOrFramesAreDrawn) {
  FirstFrameView* first = nullptr;
  PokingView* second = nullptr;
  TimerFunctor functor;
  TimerHandle handle;
  WindowThreadHarness harness({.title = "late requests", .width = 200, .height = 100,
                               .before_loop = [&](WindowThread& thread) {
                                 auto* layout = new Layout;
                                 thread.SetLayout(layout);
                                 first = new FirstFrameView;
                                 second = new PokingView;
                                 layout->AddChild(static_cast<size_t>(-1), first, 1, 0, 0, 100.0f);
                                 layout->AddChild(static_cast<size_t>(-1), second, 1, 0, 0, 100.0f);
                                 first->SetGeometry(0, 0, 100, 100);
                                 second->SetGeometry(100, 0, 100, 100);
                                 functor.tick.connect([&](void*) { first->RequestRedraw(); });
                               }});
  ASSERT_TRUE(harness.ok());
  WindowThread* thread = harness.thread();
  ASSERT_TRUE(WaitFor([&] { return thread->GetPresentedFrameCount() > 0; }));
  ASSERT_TRUE(harness.WaitForIdle(300));
  auto draws_of_first = [&] {
    int draws = 0;
    harness.Call([&] { draws = first->draws; });
    return draws;
  };

  // From a timer that asks for no frame.
  int before = draws_of_first();
  ASSERT_TRUE(harness.Call([&] {
    thread->GetTimerHandler()->AddPeriodicTimer(handle, 1, 3, &functor, nullptr, false);
  }));
  EXPECT_TRUE(WaitFor([&] { return draws_of_first() > before; }, 5000)) << "request from a timer";

  // During a frame, by a view drawn after the one it asks for.
  ASSERT_TRUE(harness.WaitForIdle(200));
  before = draws_of_first();
  ASSERT_TRUE(harness.Call([&] {
    second->poke = first;
    second->RequestRedraw();
  }));
  EXPECT_TRUE(WaitFor([&] { return draws_of_first() > before; }, 5000)) << "request during a frame";
  // And the view still answers a plain request afterwards.
  ASSERT_TRUE(harness.WaitForIdle(200));
  before = draws_of_first();
  ASSERT_TRUE(harness.Call([&] { first->RequestRedraw(); }));
  EXPECT_TRUE(WaitFor([&] { return draws_of_first() > before; }, 5000)) << "plain request";
}

// Counts its relayouts.
class CountingLayout : public Layout {
 public:
  int32_t ComputeContentSize() override {
    ++layouts;
    return Layout::ComputeContentSize();
  }
  std::atomic<int> layouts{0};
};

// A relayout asked for by a thread event's slot (an image arriving from the network, a file loaded) is done
// by the loop on its own: no input comes to make it.
TEST(WindowThread, ARelayoutAskedForOutsideInputIsDoneWithoutWaitingForInput) {
  CountingLayout* layout = nullptr;
  WindowThreadHarness harness({.title = "relayout", .width = 200, .height = 100,
                               .before_loop = [&](WindowThread& thread) {
                                 layout = new CountingLayout;
                                 thread.SetLayout(layout);
                               }});
  ASSERT_TRUE(harness.ok());
  WindowThread* thread = harness.thread();
  ASSERT_TRUE(WaitFor([&] { return thread->GetPresentedFrameCount() > 0; }));
  ASSERT_TRUE(harness.WaitForIdle(300));
  int before = 0;
  ASSERT_TRUE(harness.Call([&] {
    before = layout->layouts;
    thread->ScheduleRelayout(layout);
  }));
  EXPECT_TRUE(WaitFor([&] { return layout->layouts > before; }, 5000));
  EXPECT_EQ(thread->GetRelayoutQueueSize(), 0u);
}

// On the frame after `inject` is set, turns the wheel over itself and then waits for a reply on the window
// thread's own connection, as a buffer swap may: the notch is read into Xlib's queue, the socket left empty,
// just before the loop goes back to waiting.
class QueuedWheelView : public FirstFrameView {
 public:
  void Draw(GraphicsEngine& engine, bool force) override {
    FirstFrameView::Draw(engine, force);
    if (!std::exchange(inject, false)) return;
    injector->Click(4);
    Display* own = platform::x11::Current().Connection();
    for (int i = 0; i < 200 && XEventsQueued(own, QueuedAlready) == 0; ++i) {
      XSync(own, False);
      if (XEventsQueued(own, QueuedAlready) == 0) platform::Sleep(10);
    }
    queued = XEventsQueued(own, QueuedAlready);
  }
  test::XTestInput* injector = nullptr;
  bool inject = false;
  int queued = 0;
};

// Nothing else wakes the loop after that frame: only a loop that looks at Xlib's queue before it sleeps
// dispatches the notch, and one that watches the socket alone sleeps on it until the wait below gives up.
TEST(WindowThread, AWheelReadIntoTheQueueDuringAFrameIsDispatchedBeforeTheLoopSleeps) {
  std::atomic<int> wheels{0};
  QueuedWheelView* view = nullptr;
  test::XTestInput input;
  ASSERT_TRUE(input.ok());
  WindowThreadHarness harness({.title = "queued wheel", .before_loop = [&](WindowThread& thread) {
                                 auto* layout = new Layout;
                                 thread.SetLayout(layout);
                                 view = new QueuedWheelView;
                                 layout->AddChild(static_cast<size_t>(-1), view, 1, 0, 0, 100.0f);
                                 view->SetGeometry(0, 0, 300, 200);
                                 view->injector = &input;
                                 thread.event_dispatched.connect([&](const Event& event) {
                                   if (event.type == QEL_MOUSE_WHEEL_EVENT) ++wheels;
                                 });
                               }});
  ASSERT_TRUE(harness.ok());
  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(WaitFor([&] { return test::FindShownWindow(input.display(), "queued wheel", &x, &y, &width, &height); }));
  input.MoveTo(x + 60, y + 50);
  ASSERT_TRUE(harness.WaitForIdle());

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const int before = wheels;
    ASSERT_TRUE(harness.Call([&] {
      view->inject = true;
      view->RequestRedraw();
    }));
    EXPECT_TRUE(WaitFor([&] { return wheels > before; }, 10000));
    int queued = 0;
    ASSERT_TRUE(harness.Call([&] { queued = view->queued; }));
    EXPECT_GT(queued, 0) << "the notch never sat in the queue: the case was not made";
  }
}

TEST(WindowThread, CloseRequests) {
  struct Case {
    const char* name;
    int slots;           // 0: none; otherwise one slot answering `answer`
    bool answer;
    bool loop_ends;
  };
  const Case cases[] = {{"no slot", 0, false, true}, {"slot keeps it", 1, false, false},
                        {"slot closes it", 1, true, true}};
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> close_events{0};
    WindowThreadHarness harness({.title = "closing", .before_loop = [&](WindowThread& thread) {
                                   if (c.slots) thread.close_requested.connect([&c] { return c.answer; });
                                   thread.event_dispatched.connect([&](const Event& event) {
                                     if (event.type == QEL_WINDOW_CLOSE_EVENT) ++close_events;
                                   });
                                 }});
    ASSERT_TRUE(harness.ok());
    int x, y, width, height;
    ASSERT_TRUE(WaitFor([&] { return test::FindShownWindow(display, "closing", &x, &y, &width, &height); }));
    ASSERT_TRUE(test::SendCloseRequest(display, "closing"));
    ASSERT_TRUE(WaitFor([&] { return close_events > 0; }));
    EXPECT_EQ(WaitFor([&] { return harness.ended(); }, c.loop_ends ? 5000 : 300), c.loop_ends);
    if (!c.loop_ends) {
      EXPECT_TRUE(harness.Call([] {}));  // still serving
    }
  }
  XCloseDisplay(display);
}

TEST(WindowThread, ProducersThroughOneThreadEventLoseNothing) {
  constexpr int kProducers = 4;
  constexpr int kItems = 10000;
  std::mutex mutex;
  std::deque<int> queue;
  int64_t taken = 0, sum = 0;
  Win32ThreadEvent* event = nullptr;
  WindowThreadHarness harness({.title = "producers", .before_loop = [&](WindowThread& thread) {
                                 event = CreateThreadEvent(nullptr, true, "{producers}");
                                 ASSERT_TRUE(thread.WatchThreadEvent(event));
                                 event->fired.connect([&](void*) {
                                   std::lock_guard lock(mutex);
                                   for (int item : queue) sum += item;
                                   taken += static_cast<int64_t>(queue.size());
                                   queue.clear();
                                 });
                               }});
  ASSERT_TRUE(harness.ok());
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kItems; ++i) {
        {
          std::lock_guard lock(mutex);
          queue.push_back(p * kItems + i);
        }
        event->SignalEvent();
      }
    });
  }
  for (std::thread& producer : producers) producer.join();
  const int64_t total = int64_t{kProducers} * kItems;
  EXPECT_TRUE(WaitFor([&] {
    std::lock_guard lock(mutex);
    return taken == total;
  }, 20000));
  harness.Stop();
  std::lock_guard lock(mutex);
  EXPECT_EQ(taken, total);
  EXPECT_EQ(sum, total * (total - 1) / 2);
  EXPECT_TRUE(queue.empty());
  delete event;
}

}  // namespace
}  // namespace qel
