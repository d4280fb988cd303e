// The start-up inside one process: the theme after start-up, the files handed to the application, the
// stored window size, and the boxes of a start that cannot get a usable graphics interface.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "Application/Dravolith.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelPlatform/D3D12/D3D12.h"
#include "QelPlatform/MessageBox.h"
#include "QelPlatform/WindowMonitor.h"
#include "Startup/ApplicationIcon.h"
#include "Startup/Startup.h"
#include "support/ChildProcess.h"
#include "support/KeepDriverLoaded.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"
#include "support/TestWindow.h"

namespace dravolith {
namespace {

// Calls the program's entry function, RunDravolith, inside the test process and checks what a
// start leaves behind: exit code, message boxes, colours, window icon and size. A StartupRun has
// to exist before the call, because it redirects the settings and guard folders and answers the
// boxes. Starts that succeed use the before_run hook to inspect the application and to request an
// exit once the loop runs, without which Run would not return. Starts that fail are provoked by
// environment variables, a cleared display backend or injected Direct3D 12 results, and must give
// exit code 1 and one box.
DRAV_USE_PRIVATE_X_SERVER();

// Each start runs in a fresh process with its own settings and guard folders; boxes are recorded.
class StartupRun {
 public:
  // The handler captures `this`, so the object must stay in place while it is registered.
  // Answering IDOK stands in for the user's click, so a failing start goes on to its exit code.
  StartupRun() {
    qel::platform::SetMessageBoxHandlerForTesting([this](const std::string& text, const std::string& caption,
                                                         uint32_t) {
      boxes.push_back(caption + ": " + text);
      return qel::platform::IDOK;
    });
  }
  // An empty function replaces the handler, whose captured `this` would otherwise dangle.
  ~StartupRun() { qel::platform::SetMessageBoxHandlerForTesting({}); }

  // The _NET_WM_ICON of the window with this title: width, height, then the pixels.
  static std::vector<uint32_t> ReadWindowIcon(const std::string& title) {
    // Stays empty when the display, the window or the property is missing, so the caller's
    // comparison fails instead of reading bad data.
    std::vector<uint32_t> icon;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return icon;
    const ::Window window = qel::test::FindWindowByTitle(display, title);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so 1 << 20 leaves ample room: a 256 x 256 icon needs 2 +
    // 65536 values.
    if (window && XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 20,
                                     False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
      // Xlib returns format 32 data as an array of long, which has 8 bytes on 64-bit Linux.
      // Stepping through it as uint32_t would split each value there; the cast below keeps the low
      // 32 bits.
      const long* values = reinterpret_cast<const long*>(data);
      for (unsigned long i = 0; i < count; ++i) icon.push_back(static_cast<uint32_t>(values[i]));
    }
    // Freed outside the check above, since Xlib may allocate data even when the format is not the
    // expected one.
    if (data) XFree(data);
    XCloseDisplay(display);
    return icon;
  }

  int Run(std::vector<std::string> arguments, const StartupHooks& hooks = {}) {
    // The name goes in before any pointer is taken, because inserting moves the strings and short
    // ones hold their characters inside themselves. Run({"a.dds"}) passes a count of 2 and three
    // pointers, the last one null as for main.
    arguments.insert(arguments.begin(), "dravolith");
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    return RunDravolith(static_cast<int>(arguments.size()), argv.data(), hooks);
  }

  // The folders are declared before the variables that name them: members are built in this order
  // and destroyed in reverse, so each override ends before its folder does.
  qel::test::ScratchDir data, runtime;
  qel::test::ScopedEnv data_env{"XDG_DATA_HOME", data.Root().c_str()};
  qel::test::ScopedEnv runtime_env{"XDG_RUNTIME_DIR", runtime.Root().c_str()};
  std::vector<std::string> boxes;
};

TEST(Startup, TheApplicationStartsWithItsThemeFilesAndStoredSize) {
  DRAV_RUN_IN_FRESH_PROCESS();
  StartupRun run;
  run.data.WriteFile("Dravolith/Settings/dravolith.json",
                     std::string(R"({"application": {"restore_size_on_startup": true,)"
                                 R"( "window_size": [100000, 100000]}})"));
  struct Row {
    int row;
    uint32_t argb;
  };
  const Row theme[] = {
      {1, 0xFF353535},  {2, 0xFF242424},  {3, 0xFF2C2C2C},  {4, 0xFF7F7F7F},  {5, 0xFFCECECE},  {6, 0xFF7F7F7F},
      {7, 0xFF4B4343},  {8, 0xFF1F1F1F},  {9, 0xFF505050},  {10, 0xFF202020}, {11, 0xFF1E1E1E}, {12, 0xFF6A6A6A},
      {13, 0xFF000000}, {14, 0xFF6F6F6F}, {15, 0xFFFFFFFF}, {16, 0xFFCACACA}, {17, 0xFF878787}, {18, 0xFF666666},
      {19, 0xFFC3C3C3}, {20, 0xFF393939}, {21, 0xFF2C2C2C}, {22, 0xFF2C2C2C}, {23, 0xFF909090}, {24, 0xFF383838},
      {25, 0xFF404040}, {26, 0xFF303030}, {27, 0xFFEFEFEF}, {28, 0xFF383838}, {29, 0xFF404040}, {30, 0xFF303030},
      {31, 0xFFEFEFEF}, {32, 0xFF919191},
  };
  // The toolkit's own defaults are not the theme: start from colours neither uses.
  for (int row = 1; row <= qel::kThemeColorRows; ++row) *qel::ThemeColorRow(row) = qel::Color(0xff123456u);

  // These outlive the application, which the hook can inspect only during Run; the checks come
  // afterwards.
  std::vector<std::vector<std::string>> opened;
  int32_t width = 0, height = 0;
  std::vector<uint32_t> icon;
  StartupHooks hooks;
  hooks.before_run = [&](Dravolith& application) {
    qel::test::KeepOpenGLDriverLoaded();
    icon = StartupRun::ReadWindowIcon(kApplicationTitle);
    qel::WindowThread* thread = application.GetMainWindowThread();
    // The exit is requested from inside the loop, not from the hook, so a result of 0 also shows
    // that the loop was entered. The pointer is captured by value because the local is gone by
    // then.
    thread->loop_started.connect([thread] { thread->RequestExit(); });
    application.files_requested.connect([&](const std::vector<std::string>& files) { opened.push_back(files); });
    width = application.GetWidth();
    height = application.GetHeight();
  };
  // The byte 0xFF is not valid UTF-8, so the second name shows that file names pass through
  // unchanged. The option and its value must not show up among the files.
  EXPECT_EQ(run.Run({"-gfx", "OPENGL", "b.dds", "a\xff.dds"}, hooks), 0);
  EXPECT_TRUE(run.boxes.empty());

  for (const Row& r : theme) EXPECT_EQ(*qel::ThemeColorRow(r.row), qel::Color(r.argb)) << "row " << r.row;
  for (int state = 0; state < 3; ++state) {
    EXPECT_EQ(qel::ThemeColors::check_box_fill_inactive[state], qel::ThemeColors::check_box_fill[state]);
    EXPECT_EQ(qel::ThemeColors::radio_ring_inactive[state], qel::ThemeColors::radio_ring[state]);
  }
  EXPECT_EQ(qel::ThemeColors::tools_window_background, qel::Color(0xFF2C2C2Cu));
  EXPECT_EQ(qel::ThemeColors::compositor_panel_accent, qel::Color(0xFF202020u));

  // One inner list means one signal carrying both files in command line order, not one signal for
  // each file.
  EXPECT_EQ(opened, (std::vector<std::vector<std::string>>{{"b.dds", "a\xff.dds"}}));

  // The window shows the program's own picture as icon 101.
  std::vector<uint32_t> expected_icon{uint32_t(kApplicationIconSize), uint32_t(kApplicationIconSize)};
  const std::vector<uint32_t> picture = DrawApplicationIcon(kApplicationIconSize);
  expected_icon.insert(expected_icon.end(), picture.begin(), picture.end());
  EXPECT_EQ(icon, expected_icon);
  EXPECT_EQ(qel::GetWindowIconResource(), kApplicationIconId);

  // Too large a stored size is the work area.
  qel::platform::MONITORINFO info;
  ASSERT_TRUE(qel::platform::GetMonitorInfo(
      qel::platform::MonitorFromPoint({0, 0}, qel::platform::MONITOR_DEFAULTTOPRIMARY), &info));
  // The work area need not begin at 0, so its size is the difference of its edges.
  EXPECT_EQ(width, info.rcWork.right - info.rcWork.left);
  EXPECT_EQ(height, info.rcWork.bottom - info.rcWork.top);
}

TEST(Startup, IconPicturesOfNoSizeOrTheWrongPixelCountAreRefused) {
  struct Case {
    int32_t width, height;
    size_t pixels;
    bool kept;
  };
  // Wrong sizes come with a matching count where possible: 257 x 1 has its 257 pixels, so only the
  // side length can refuse it. 4 x 4 needs 16 pixels, and 15 and 17 miss that by one on either
  // side.
  const Case cases[] = {{32, 32, 1024, true}, {1, 1, 1, true},     {256, 256, 65536, true}, {0, 4, 0, false},
                        {4, -1, 4, false},    {257, 1, 257, false}, {4, 4, 15, false},       {4, 4, 17, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(qel::SetIconPicture(900, c.width, c.height, std::vector<uint32_t>(c.pixels, 0xff00ff00u)), c.kept)
        << c.width << " x " << c.height << ", " << c.pixels;
  }
}

TEST(Startup, AContextBelowTheMinimumEndsWithTheOpenGLBox) {
  DRAV_RUN_IN_FRESH_PROCESS("MESA_GL_VERSION_OVERRIDE=4.4");
  // Mesa is told to report 4.4, just below the 4.5 the box asks for. No hook is passed, so the
  // start has to end by itself.
  StartupRun run;
  EXPECT_EQ(run.Run({"a.dds"}), 1);
  EXPECT_EQ(run.boxes, (std::vector<std::string>{"Dravolith: Support for OpenGL 4.5 is missing. \nThe program will exit."}));
}

TEST(Startup, AnInterfaceThisBuildLacksEndsWithTheInitializationBox) {
  DRAV_RUN_IN_FRESH_PROCESS();
  StartupRun run;
  qel::InitializeToolkit();
  // The null factory leaves Direct3D 12 without a backend and must be in place before Run looks
  // for one.
  qel::SetDisplayBackendFactory(qel::kGraphicsApiD3D12, nullptr);
  testing::internal::CaptureStderr();
  const int code = run.Run({"-gfx", "d3d12"});
  // Ends the capture before the checks, so that their own failure messages reach the real stream.
  const std::string error = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_NE(error.find("dravolith: the Direct3D 12 graphics interface is not available"), std::string::npos) << error;
  ASSERT_EQ(run.boxes.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // leaves the details after the line break free.
  EXPECT_EQ(run.boxes[0].rfind("Dravolith: Initialization error. The program will exit.\n", 0), 0u) << run.boxes[0];
}

TEST(Startup, ADirect3D12DeviceThatCannotStartEndsWithTheInitializationBox) {
  DRAV_RUN_IN_FRESH_PROCESS();
  StartupRun run;
  qel::platform::d3d12::InjectNextResult("D3D12CreateDevice", E_OUTOFMEMORY);
  EXPECT_EQ(run.Run({"-gfx", "d3d12"}), 1);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].rfind("Dravolith: Initialization error. The program will exit.\n", 0), 0u) << run.boxes[0];
}

TEST(Startup, ABuiltInShaderThatDoesNotCompileIsNamedInTheInitializationBox) {
  DRAV_RUN_IN_FRESH_PROCESS();
  StartupRun run;
  // The failure hits the next compilation, so the shader named below is the first one this start
  // compiles. A change in that order changes the expected text.
  qel::platform::d3d12::InjectNextResult("D3DCompile", E_FAIL);
  EXPECT_EQ(run.Run({"-gfx", "d3d12"}), 1);
  ASSERT_EQ(run.boxes.size(), 1u);
  const std::string& box = run.boxes[0];
  EXPECT_EQ(box.rfind("Dravolith: Initialization error. The program will exit.\n", 0), 0u) << box;
  EXPECT_NE(box.find("The shader QuadTexture.hlsl (VSMain, vs_5_0) does not compile"), std::string::npos) << box;
}

TEST(Startup, Direct3D12ReachesTheMainLoopAndExits) {
  DRAV_RUN_IN_FRESH_PROCESS();
  StartupRun run;
  bool d3d12 = false;
  StartupHooks hooks;
  hooks.before_run = [&](Dravolith& application) {
    qel::WindowThread* thread = application.GetMainWindowThread();
    // The exit code alone would not tell which interface was used; a device of this kind does. The
    // flag stays false if the hook never runs.
    d3d12 = thread->GetGraphicsDisplay()->GetGpuDeviceD3D() != nullptr;
    qel::test::KeepVulkanDriverLoaded();
    thread->loop_started.connect([thread] { thread->RequestExit(); });
  };
  EXPECT_EQ(run.Run({"-gfx", "d3d12"}, hooks), 0);
  EXPECT_TRUE(d3d12);
  EXPECT_TRUE(run.boxes.empty());
}

TEST(Startup, VulkanReachesTheMainLoopAndExits) {
  DRAV_RUN_IN_FRESH_PROCESS();
  StartupRun run;
  bool vulkan = false;
  StartupHooks hooks;
  hooks.before_run = [&](Dravolith& application) {
    qel::WindowThread* thread = application.GetMainWindowThread();
    vulkan = thread->GetGraphicsDisplay()->GetGpuDeviceVulkan() != nullptr;
    qel::test::KeepVulkanDriverLoaded();
    thread->loop_started.connect([thread] { thread->RequestExit(); });
  };
  EXPECT_EQ(run.Run({"-gfx", "vulkan"}, hooks), 0);
  EXPECT_TRUE(vulkan);
  EXPECT_TRUE(run.boxes.empty());
}

// No Vulkan driver at all: the box, exit code 1, and the reason on the standard error stream.
TEST(Startup, WithoutAVulkanDriverVulkanEndsWithTheInitializationBox) {
  // The Vulkan loader takes its driver list from this variable, and a file that does not exist
  // leaves it with none.
  DRAV_RUN_IN_FRESH_PROCESS("VK_ICD_FILENAMES=/nonexistent/vulkan_icd.json");
  StartupRun run;
  testing::internal::CaptureStderr();
  EXPECT_EQ(run.Run({"-gfx", "vulkan"}), 1);
  const std::string error = testing::internal::GetCapturedStderr();
  // Either message will do: -9 is VK_ERROR_INCOMPATIBLE_DRIVER, for when no instance can be made,
  // and the other covers an instance that lists no device.
  EXPECT_TRUE(error.find("vkCreateInstance ErrorCode: -9") != std::string::npos ||
              error.find("No Vulkan device is present.") != std::string::npos)
      << error;
  // Stops here on a wrong count, since the next line indexes the first box.
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].rfind("Dravolith: Initialization error. The program will exit.\n", 0), 0u) << run.boxes[0];
}

}  // namespace
}  // namespace dravolith
