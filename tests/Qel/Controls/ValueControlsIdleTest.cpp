// A window showing the value controls with its loop running: once drawn, it draws no frame while nothing
// happens (drawing a control never asks for another frame), and a change of a value draws one.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Qel/Controls/ColorGradient.h"
#include "Qel/Controls/RangeValue.h"
#include "Qel/Controls/SpinBox.h"
#include "Qel/Controls/TextInputLineFramed.h"
#include "Qel/Layouts/Layout.h"
#include "support/PrivateXServer.h"
#include "support/WindowThreadHarness.h"

namespace qel {
namespace {

// Windows of other tests on a shared server would expose this one and draw frames it did not ask for.
DRAV_USE_PRIVATE_X_SERVER();

TEST(ValueControlsIdle, NoFrameWithoutInput) {
  SpinBox* spin = nullptr;
  test::WindowThreadHarness harness({.title = "value controls idle",
                                     .width = 320,
                                     .height = 200,
                                     .before_loop = [&](WindowThread& thread) {
                                       auto* main = new Layout;
                                       thread.SetLayout(main);
                                       auto place = [main](Area* view, int32_t y, int32_t width) {
                                         main->AddChild(static_cast<size_t>(-1), view, 1, 0, 0, 100.0f);
                                         view->SetGeometry(10, y, width, 26);
                                       };
                                       spin = new SpinBox(5, 1, 0, 10, __FILE__, __LINE__);
                                       place(spin, 10, 80);
                                       place(new SpinBoxDouble(0.5, 0.1, 0, 1, __FILE__, __LINE__), 40, 90);
                                       place(new RangeValue(2.5f, 0, 10, __FILE__, __LINE__), 70, 200);
                                       place(new ColorGradient(0.5f, 0, 1, __FILE__, __LINE__), 100, 200);
                                       place(new TextInputLineFramed("42", 2, "", __FILE__, __LINE__), 130, 120);
                                     }});
  ASSERT_TRUE(harness.ok());
  ASSERT_TRUE(test::WaitFor([&] { return harness.thread()->GetPresentedFrameCount() > 0; }));
  ASSERT_TRUE(harness.WaitForIdle(500));
  const uint64_t frames = harness.thread()->GetPresentedFrameCount();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(harness.thread()->GetPresentedFrameCount(), frames) << "no frame was drawn for 2 s";

  // The counter does count: a new value draws.
  ASSERT_TRUE(harness.Call([&] { spin->SetValue(7); }));
  EXPECT_TRUE(test::WaitFor([&] { return harness.thread()->GetPresentedFrameCount() > frames; }));
}

}  // namespace
}  // namespace qel
