/*
 * Runs the program from its arguments to its exit code. Control passes through a series of gates,
 * each of which can end the run early: an informational option, a hand-off to a running instance,
 * a failed startup, and an OpenGL context below the minimum. Only then is the interface built and
 * the main loop entered. The theme and the version record are set before the first gate, and the
 * settings store is first touched after the informational options have been answered.
 */
#include "Startup/Startup.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Application/Dravolith.h"
#include "Canvas/OpenGL/HalfTargetRule.h"
#include "Common/PathText.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Program/SingleInstanceGuard.h"
#include "Qel/Text/TextEditor.h"
#include "Qel/Threads/WindowThread.h"
#include "QelCore/OutputDevice.h"
#include "QelCore/SystemUtilities.h"
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/OpenGL/GraphicsEngineOpenGL.h"
#include "QelPlatform/KnownFolders.h"
#include "QelPlatform/VersionInfo.h"
#include "QelPlatform/Window.h"
#include "QelPlatform/WindowMonitor.h"
#include "Settings/DravolithConfig.h"
#include "Startup/ApplicationIcon.h"
#include "Startup/CommandLine.h"
#include "VersionInfo.h"

namespace dravolith {
namespace {

// The application's theme, by row.
constexpr uint32_t kTheme[qel::kThemeColorRows] = {
    0xFF353535, 0xFF242424, 0xFF2C2C2C, 0xFF7F7F7F, 0xFFCECECE, 0xFF7F7F7F, 0xFF4B4343, 0xFF1F1F1F,
    0xFF505050, 0xFF202020, 0xFF1E1E1E, 0xFF6A6A6A, 0xFF000000, 0xFF6F6F6F, 0xFFFFFFFF, 0xFFCACACA,
    0xFF878787, 0xFF666666, 0xFFC3C3C3, 0xFF393939, 0xFF2C2C2C, 0xFF2C2C2C, 0xFF909090, 0xFF383838,
    0xFF404040, 0xFF303030, 0xFFEFEFEF, 0xFF383838, 0xFF404040, 0xFF303030, 0xFFEFEFEF, 0xFF919191,
};

constexpr char kInitializationErrorText[] =
    "Initialization error. The program will exit.\n"
    "If this keeps happening, the README that comes with Dravolith says what the viewer needs and where to "
    "report a problem.";

// Names the interface for the message about a build that lacks it.
const char* GraphicsApiName(int api) {
  switch (api) {
    case qel::kGraphicsApiD3D12: return "Direct3D 12";
    case qel::kGraphicsApiOpenGL: return "OpenGL";
    case qel::kGraphicsApiVulkan: return "Vulkan";
    default: return "unknown";
  }
}

// The text is passed as an argument and not as the format, so a percent sign in a failure detail
// is shown as it stands.
void ShowFatalBox(const std::string& text) { qel::ShowMessageBox(nullptr, kApplicationTitle, 0, 6, 0, "%s", text.c_str()); }

std::string OpenGLMissingText() {
  return "Support for OpenGL " + std::to_string(qel::GraphicsEngineOpenGL::kRequiredMajor) + "." +
         std::to_string(qel::GraphicsEngineOpenGL::kRequiredMinor) + " is missing. \nThe program will exit.";
}

bool IsOpenGLBelowMinimum(const qel::GpuDeviceOpenGL& device) {
  return !qel::GraphicsEngineOpenGL::IsContextSupported(device);
}

// The primary monitor's work area; false without a display.
bool GetPrimaryWorkArea(int32_t* width, int32_t* height) {
  namespace platform = qel::platform;
  // On failure neither output is written. The caller starts both at 0, which the size computation
  // reads as no upper bound.
  if (!platform::InitializeWindowing()) return false;
  platform::MONITORINFO info;
  platform::HMONITOR monitor = platform::MonitorFromPoint({0, 0}, platform::MONITOR_DEFAULTTOPRIMARY);
  if (!monitor || !platform::GetMonitorInfo(monitor, &info)) return false;
  *width = info.rcWork.right - info.rcWork.left;
  *height = info.rcWork.bottom - info.rcWork.top;
  return true;
}

// Answers the informational options; nothing else of the program has run.
int RunInformationalAction(const CommandLine& line, const std::string& program_path) {
  std::string product_name, product_version;
  int major = -1, minor = -1, build = -1, revision = -1;
  // Reads the version data that RunDravolith recorded beforehand; the four numbers go into the
  // version file, the two texts into the version line.
  qel::ReadVersionResource(&product_name, &product_version, &major, &minor, &build, &revision);
  switch (line.action) {
    case StartupAction::kShowUsage:
      std::fputs(BuildUsageText(GetProgramFileName(ToDisplayText(program_path))).c_str(), stdout);
      return 0;
    case StartupAction::kShowVersion:
      std::printf("%s %s\n", product_name.c_str(), product_version.c_str());
      return 0;
    case StartupAction::kWriteVersionFile: {
      // A failed write is the one case here that gives exit code 1.
      std::string error;
      if (WriteVersionFile(line.version_file_path, FormatVersionLine(major, minor, build, revision), &error)) return 0;
      std::fprintf(stderr, "dravolith: cannot write the version file %s: %s\n",
                   ToDisplayText(line.version_file_path).c_str(), error.c_str());
      return 1;
    }
    // RunDravolith does not call this for kRun; the case completes the switch.
    case StartupAction::kRun: break;
  }
  return 0;
}

// A later start hands its first file to the running instance and shows that one's window. 0 when the
// running instance took both, 1 when it refused or could not be reached.
int HandOffToRunningInstance(qel::SingleInstanceGuard& guard, const std::vector<std::string>& files) {
  // Only the first file is sent, and further files are not passed on. An empty first name counts
  // as no file, so the running instance is merely asked to show its window.
  if (!files.empty() && !files.front().empty()) {
    // The running instance has a folder of its own: a relative path would name another file there.
    const std::string path = MakeAbsolutePath(files.front(), CurrentFolder());
    if (!guard.SendToOtherInstance(path)) {
      std::fprintf(stderr, "dravolith: the running instance did not take %s\n", ToDisplayText(path).c_str());
      return 1;
    }
    // Every instance restores and raises its window for each hand-off it takes: asking again would only
    // make the user wait for a second round trip.
    return 0;
  }
  if (!guard.ActivateOtherInstance()) {
    std::fprintf(stderr, "dravolith: the running instance did not answer\n");
    return 1;
  }
  return 0;
}

// After the loop the device's queued work must be done before the application goes. OpenGL needs no wait;
// the main window's Vulkan device waits for its queue (a dialog's device waits as its display goes).
void WaitForGpuIdle(int graphics_api) { if (auto* shown = qel::GetThreadGraphicsDisplay()) shown->WaitForGpuIdle(); }

}  // namespace

// Sets the two file places and has to be called before RunDravolith, as main does, so that they
// are known when the display is made.
void KeepDriverFindingsBetweenRuns() {
  const std::string folder = qel::platform::GetCacheFolder() + "/dravolith";
  qel::KeepProgramBinariesInFile(folder + "/programs");
  KeepHalfTargetRuleInFile(folder + "/half-target-rule");
}

void ApplyApplicationTheme() {
  // The toolkit counts rows from 1 and the table from 0: row 1 takes kTheme[0] and row 32 takes
  // kTheme[31].
  for (int row = 1; row <= qel::kThemeColorRows; ++row) *qel::ThemeColorRow(row) = qel::Color(kTheme[row - 1]);
}

int RunDravolith(int argc, char** argv, const StartupHooks& hooks) {
  ApplyApplicationTheme();
  qel::SetWindowIconResource(kApplicationIconId);
  // Must come before RunInformationalAction, which reads the version back.
  qel::platform::SetVersionRecord({kProductName, kProductVersion, kFileVersion});

  std::vector<std::string> arguments(argv, argv + argc);
  CommandLine line;
  // With the program path alone, or no arguments at all, the line keeps its defaults: a normal run
  // with OpenGL and no files.
  if (arguments.size() >= 2) line = ParseCommandLine(arguments);
  // An unknown option is reported but does not end the run; the files and options read before it
  // still count.
  if (!line.ignored_option.empty()) {
    std::fprintf(stderr, "dravolith: unknown option %s: it and every argument after it are ignored\n",
                 ToDisplayText(line.ignored_option).c_str());
  }
  // Leaving here means that asking for the version or the usage text makes no settings folder and
  // no guard.
  if (line.action != StartupAction::kRun) {
    return RunInformationalAction(line, arguments.empty() ? std::string() : arguments.front());
  }

  // The guard is a local of this function, so it lives until the run returns, the main loop
  // included.
  qel::SingleInstanceGuard guard(kInstanceGuardName, kApplicationTitle, kApplicationIconId);
  ConfigJson* config = DravolithConfig::GetInstance();
  // The order of the tests matters: another instance is looked for only when -newinstance is
  // absent and the setting is on, so in other cases several viewers run side by side.
  if (!line.new_instance && config->GetBool("application", "force_single_instance_of_dravolith") &&
      guard.IsAnotherInstanceRunning()) {
    const int code = HandOffToRunningInstance(guard, line.files);
    // The hook may not return, since main ends the process in it. After a failed hand-off it is
    // skipped, and the caller gets exit code 1 in the ordinary way.
    if (code == 0 && hooks.after_hand_off) hooks.after_hand_off();
    return code;
  }

  // The fonts are set up on a worker while the window and its context are made.
  std::thread fonts(qel::PrepareDefaultTextLayout);
  // Joins the worker on every way out below, the failed starts included. Destroying a std::thread
  // that is still joinable ends the program, and being declared after the thread makes this object
  // go first.
  const struct JoinFonts {
    std::thread& worker;
    ~JoinFonts() { worker.join(); }
  } join_fonts{fonts};

  int32_t work_width = 0, work_height = 0;
  GetPrimaryWorkArea(&work_width, &work_height);
  ConfigIntPair stored;
  const bool has_stored = config->TryGetIntPair("application", "window_size", &stored);
  // A missing stored size is passed as null, which selects the default size whatever the restore
  // setting says.
  const WindowSize size = ComputeStartupWindowSize(qel::UIScale(), config->GetBool("application", "restore_size_on_startup"),
                                                   has_stored ? &stored : nullptr, work_width, work_height);

  qel::SetIconPicture(kApplicationIconId, kApplicationIconSize, kApplicationIconSize,
                      DrawApplicationIcon(kApplicationIconSize));
  auto application = std::make_unique<Dravolith>(kApplicationTitle, size.width, size.height,
                                                 Dravolith::kMainWindowKind, line.graphics_api);
  // The files decode on workers while the window and its context are made.
  application->SetPendingFiles(line.files);
  if (!application->Startup()) {
    int32_t major = 0, minor = 0;
    // The most specific cause is tested first: no backend in the build, then an OpenGL version
    // that was refused, then whatever detail the display left. The detail, when there is one,
    // follows the general text after a blank line.
    if (!qel::HasDisplayBackendFactory(line.graphics_api)) {
      std::fprintf(stderr, "dravolith: the %s graphics interface is not available in this build\n",
                   GraphicsApiName(line.graphics_api));
      ShowFatalBox(kInitializationErrorText);
    } else if (line.graphics_api == qel::kGraphicsApiOpenGL &&
               qel::GraphicsEngineOpenGL::GetLastRefusedVersion(&major, &minor)) {
      ShowFatalBox(OpenGLMissingText());
    } else {
      const std::string detail = qel::TakeDisplayFailureDetail();
      ShowFatalBox(detail.empty() ? std::string(kInitializationErrorText)
                                  : std::string(kInitializationErrorText) + "\n\n" + detail);
    }
    return 1;
  }
  qel::GraphicsDisplay* display = application->GetMainWindowThread()->GetGraphicsDisplay();
  // Asks the display which interface it really uses instead of relying on the option.
  if (display->GetGraphicsAPI() == qel::kGraphicsApiOpenGL) {
    auto* device = dynamic_cast<qel::GpuDeviceOpenGL*>(display->GetGpuDevice());
    // A device that is not the expected type gives null from the cast and is treated like a
    // version that is too low.
    if (!device || IsOpenGLBelowMinimum(*device)) {
      ShowFatalBox(OpenGLMissingText());
      return 1;
    }
  }

  // Metrics and panel colours are worked out before the interface is built, and the colours after
  // the theme was set at the top of the run.
  qel::ComputeUIMetrics();
  qel::DerivePanelColors();
  application->CreateUserInterface();
  if (hooks.before_run) hooks.before_run(*application);
  application->Run();
  WaitForGpuIdle(line.graphics_api);
  // Locals go in reverse order on return: the application first, then the font worker is joined,
  // then the guard is released.
  return 0;
}

}  // namespace dravolith
