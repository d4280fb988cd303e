// The conversion window's first Show (window thread, controls, the preset folder read and listed, first
// presented frame) with 200 presets in its folder and with none, next to reading and parsing the same 200
// files with jsoncpp alone. Goal: what the 200 presets add to the window at most 1.3x the parse alone. The
// window's first Show varies by far more than the presets add, so BM_PresetsInTheViewBuild measures that
// part inside the process: the window's view built on a window thread over the 200 presets and over none,
// in turn, many times; each iteration's time is the first less the second (the presets read, listed and the
// chosen one applied), compared with BM_JsoncppParse.
// "Convert!" returning at once: BM_ConvertClickFrame is the conversion window's frame that takes the click
// (the button's handler and the frame drawn, presented and finished on the window's thread) with a BC7
// conversion of a 1024 x 1024 image starting; BM_IdleFrameWhileConverting an idle frame of the same window
// while such a conversion runs. Goal 2x. The click is handed to the button's handler directly (the X event
// and its routing are left out on both sides). Run under xvfb-run; the settings store lives in a scratch
// folder.
#include <GL/glew.h>
#include <benchmark/benchmark.h>
#include <json/json.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <random>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Common/ImageLoadRequest.h"
#include "Conversion/ConversionFormats.h"
#include "Conversion/ConversionPreset.h"
#include "Dialogs/FormatConversionDialog.h"
#include "Documents/ImageController.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Controls/Button.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Bitmap/ImageSurface.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "common/BenchMain.h"
#include "support/WindowThreadHarness.h"

namespace {

using Clock = std::chrono::steady_clock;
using qel::test::WaitFor;
using qel::test::WindowThreadHarness;
namespace fs = std::filesystem;

constexpr int kPresets = 200;

struct Folders {
  fs::path top, empty, full, out;
};
const Folders& Scratch() {
  static const Folders folders = [] {
    char name[] = "/tmp/drav-conversion-window-bench-XXXXXX";
    Folders f;
    if (!mkdtemp(name)) return f;
    f.top = name;
    f.empty = f.top / "empty";
    f.full = f.top / "full";
    f.out = f.top / "out";
    fs::create_directories(f.empty);
    fs::create_directories(f.out);
    dravolith::ConversionPresetStore store(f.full.string());
    dravolith::ConversionJobInput options;
    options.format_index = 66, options.filter_index = 3, options.mipmaps = "0";
    for (int i = 0; i < kPresets; ++i) {
      char id[40];
      std::snprintf(id, sizeof id, "%08d-0000-4000-8000-000000000000", i);
      store.Create("preset " + std::to_string(i), options, id, {2026, 1, 1, 0, 0, 0}, nullptr);
    }
    return f;
  }();
  return folders;
}

WindowThreadHarness* Owner() {
  static WindowThreadHarness* harness = new WindowThreadHarness({.title = "bench owner", .width = 900, .height = 900});
  return harness;
}

size_t ChildCount() {
  size_t count = 0;
  Owner()->Call([&] { count = Owner()->thread()->GetChildren().size(); });
  return count;
}

// Waits until the owner is back to `count` children: the click benchmarks' window may stay open beside.
bool BackToChildren(size_t count) {
  return WaitFor([count] { return ChildCount() == count; }, 60000);
}

void FirstShow(benchmark::State& state, const fs::path& folder) {
  if (!Owner()->ok()) {
    state.SkipWithError("no window thread (run under xvfb-run)");
    return;
  }
  for (auto _ : state) {
    const size_t children = ChildCount();
    std::unique_ptr<dravolith::FormatConversionDialog> dialog;
    qel::WindowThread* child = nullptr;
    const Clock::time_point start = Clock::now();
    Owner()->Call([&] {
      dialog = std::make_unique<dravolith::FormatConversionDialog>(nullptr, folder.string());
      dialog->Show();
      child = dialog->GetWindowThread();
    });
    const bool presented = child && WaitFor([&] { return child->GetPresentedFrameCount() > 0; }, 60000);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Owner()->Call([&] { dialog.reset(); });
    if (!presented || !BackToChildren(children)) {
      state.SkipWithError("the window presented no frame or did not end");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_WindowWithPresets(benchmark::State& state) { FirstShow(state, Scratch().full); }
BENCHMARK(BM_WindowWithPresets)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

void BM_WindowWithoutPresets(benchmark::State& state) { FirstShow(state, Scratch().empty); }
BENCHMARK(BM_WindowWithoutPresets)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

// The same files read and parsed by jsoncpp, keeping name and id as the window does.
void BM_JsoncppParse(benchmark::State& state) {
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    size_t kept = 0;
    for (const auto& entry : fs::directory_iterator(Scratch().full)) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      Json::CharReaderBuilder builder;
      builder["allowComments"] = true;
      std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
      Json::Value root;
      std::string errors;
      if (reader->parse(text.data(), text.data() + text.size(), &root, &errors) && root["name"].isString() &&
          root["id"].isString())
        ++kept;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (kept != kPresets) state.SkipWithError("not every preset parsed");
  }
}
BENCHMARK(BM_JsoncppParse)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

// Seconds to build the window's view over the folder on the owner's window thread, and to delete it.
double ViewBuild(const fs::path& folder) {
  double seconds = -1;
  Owner()->Call([&] {
    const Clock::time_point start = Clock::now();
    auto view = std::make_unique<dravolith::FormatConversionDialogView>(nullptr, nullptr, folder.string());
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!view->IsBuilt() || (folder == Scratch().full) != view->GetStore().Has(view->GetSelectedPresetKey())) {
      seconds = -1;
    }
  });
  return seconds;
}

void BM_PresetsInTheViewBuild(benchmark::State& state) {
  if (!Owner()->ok()) {
    state.SkipWithError("no window thread (run under xvfb-run)");
    return;
  }
  ViewBuild(Scratch().full);
  ViewBuild(Scratch().empty);
  std::vector<double> with, without;
  bool full_first = true;
  for (auto _ : state) {
    // Each order half of the time, so that neither build always follows the other.
    const double first = ViewBuild(full_first ? Scratch().full : Scratch().empty);
    const double second = ViewBuild(full_first ? Scratch().empty : Scratch().full);
    if (first < 0 || second < 0) {
      state.SkipWithError("a view was not built, or chose no listed preset over the 200");
      return;
    }
    with.push_back(full_first ? first : second);
    without.push_back(full_first ? second : first);
    state.SetIterationTime(std::max(0.0, with.back() - without.back()));
    full_first = !full_first;
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2] * 1e3;
  };
  state.counters["view_ms_with_200_median"] = median(with);
  state.counters["view_ms_without_median"] = median(without);
  state.counters["view_ms_without_min"] =
      without.empty() ? 0.0 : *std::min_element(without.begin(), without.end()) * 1e3;
}
BENCHMARK(BM_PresetsInTheViewBuild)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

// The conversion window shown beside a main window holding one 1024 x 1024 image of noise, its controls set
// for a BC7 conversion with its mipmaps into a scratch folder.
struct ConvertScene {
  ConvertScene() {
    if (!Owner()->ok()) return;
    Owner()->Call([&] {
      controller = std::make_unique<dravolith::ImageController>();
      dravolith::ImageLoadRequest request;
      request.path = (Scratch().top / "noise.tga").string();
      request.source_name = "noise.tga";
      auto image = std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, 1024, 1024, 1);
      qel::ImageSurface& surface = image->GetSurface(0);
      // The job reads the item's own file: the same noise as an uncompressed 32-bit TGA.
      std::string tga(18, '\0');
      tga[2] = 2, tga[13] = 4, tga[15] = 4, tga[16] = 32, tga[17] = 8;
      std::mt19937 random(7);
      for (int32_t y = 0; y < surface.GetHeight(); ++y) {
        uint8_t* row = surface.GetData() + static_cast<size_t>(y) * static_cast<size_t>(surface.GetPitch());
        for (int32_t x = 0; x < surface.GetWidth() * 4; ++x) row[x] = static_cast<uint8_t>(random());
        tga.append(reinterpret_cast<const char*>(row), static_cast<size_t>(surface.GetWidth()) * 4);
      }
      std::ofstream(request.path, std::ios::binary) << tga;
      request.image = std::move(image);
      if (!controller->AddLoadedImage(request)) return;
      dialog = std::make_unique<dravolith::FormatConversionDialog>(controller.get(), Scratch().empty.string());
      dialog->Show();
      child = dialog->GetWindowThread();
    });
    if (!child || !WaitFor([&] { return child->GetPresentedFrameCount() > 0; }, 60000)) return;
    ready = OnView([](dravolith::FormatConversionDialogView& view) {
      dravolith::ConversionJobInput options = view.ReadControls();
      options.format_index = dravolith::FindConversionFormatIndex("BC7_UNORM");
      options.filter_index = 0;
      options.mipmaps = "0";
      options.output_folder = Scratch().out.string();
      view.ApplyToControls(options);
    });
    // The first frames pay for what the window makes once.
    for (int i = 0; i < 3 && ready; ++i) ready = Frame() >= 0;
  }

  // Runs fn with the view on the window's thread and waits for it.
  bool OnView(const std::function<void(dravolith::FormatConversionDialogView&)>& fn) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> future = done->get_future();
    if (!dialog->PostToDialog([&fn, done](dravolith::DialogView& view) {
          fn(static_cast<dravolith::FormatConversionDialogView&>(view));
          done->set_value();
        })) {
      return false;
    }
    return future.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  }

  // One frame of the window on its thread, after `before` ran there: drawn, presented and finished.
  double Frame(const std::function<void(dravolith::FormatConversionDialogView&)>& before = nullptr) {
    double seconds = -1;
    const bool ran = OnView([&](dravolith::FormatConversionDialogView& view) {
      const Clock::time_point start = Clock::now();
      if (before) before(view);
      child->ProcessRelayoutQueue();
      child->GetWindowCompositor()->Draw(false, false);
      child->GetGraphicsDisplay()->SwapBuffer(true);
      glFinish();
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
    });
    return ran ? seconds : -1;
  }

  int RunningJobs() {
    int jobs = -1;
    OnView([&](dravolith::FormatConversionDialogView& view) { jobs = view.GetRunningJobs(); });
    return jobs;
  }
  bool WaitForNoJob() { return WaitFor([&] { return RunningJobs() == 0; }, 120000); }

  std::unique_ptr<dravolith::ImageController> controller;
  std::unique_ptr<dravolith::FormatConversionDialog> dialog;
  qel::WindowThread* child = nullptr;
  bool ready = false;
};

ConvertScene& GetConvertScene() {
  static ConvertScene* scene = new ConvertScene;
  return *scene;
}

void BM_ConvertClickFrame(benchmark::State& state) {
  ConvertScene& scene = GetConvertScene();
  if (!scene.ready) {
    state.SkipWithError("no conversion window beside a main window with an image");
    return;
  }
  for (auto _ : state) {
    if (!scene.WaitForNoJob()) {
      state.SkipWithError("a conversion did not end");
      return;
    }
    const double seconds = scene.Frame([](dravolith::FormatConversionDialogView& view) {
      view.GetConvertButton()->clicked.emit(view.GetConvertButton());
    });
    if (seconds < 0) {
      state.SkipWithError("the window did not draw the frame");
      return;
    }
    state.SetIterationTime(seconds);
  }
  if (!scene.WaitForNoJob()) state.SkipWithError("a conversion did not end");
  if (!fs::is_regular_file(Scratch().out / "noise.dds")) {
    std::string status;
    scene.OnView([&](dravolith::FormatConversionDialogView& view) { status = view.GetStatusLine()->GetText(); });
    state.SkipWithError(("no conversion wrote its file: " + status).c_str());
  }
}
BENCHMARK(BM_ConvertClickFrame)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

void BM_IdleFrameWhileConverting(benchmark::State& state) {
  ConvertScene& scene = GetConvertScene();
  if (!scene.ready) {
    state.SkipWithError("no conversion window beside a main window with an image");
    return;
  }
  for (auto _ : state) {
    // A conversion is always running while the frame is drawn.
    if (scene.RunningJobs() == 0) {
      scene.OnView([](dravolith::FormatConversionDialogView& view) { view.OnConvert(); });
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double seconds = scene.Frame();
    if (seconds < 0) {
      state.SkipWithError("the window did not draw the frame");
      return;
    }
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_IdleFrameWhileConverting)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The settings store and the window's user data go to a scratch folder.
  const std::string home = (fs::temp_directory_path() / ("drav-conversion-window-home-" + std::to_string(getpid()))).string();
  fs::create_directories(home);
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  Scratch();
  const int result = qel::bench::Main(argc, argv, {{"BM_WindowWithPresets", "BM_WindowWithoutPresets", 0},
                                                   {"BM_WindowWithPresets", "BM_JsoncppParse", 0},
                                                   {"BM_PresetsInTheViewBuild", "BM_JsoncppParse", 1.3},
                                                   {"BM_ConvertClickFrame", "BM_IdleFrameWhileConverting", 2.0}});
  std::error_code error;
  fs::remove_all(Scratch().top, error);
  fs::remove_all(home, error);
  return result;
}
