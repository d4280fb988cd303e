// The conversion window's first Show (window thread, controls, the preset folder read and listed, first
// presented frame) with 200 presets in its folder and with none, next to reading and parsing the same 200
// files with jsoncpp alone. Goal: what the 200 presets add to the window (the median with 200 less the
// median with none) at most 1.3x the parse alone. Run under xvfb-run; the settings store lives in a
// scratch folder.
#include <benchmark/benchmark.h>
#include <json/json.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Conversion/ConversionPreset.h"
#include "Dialogs/FormatConversionDialog.h"
#include "Qel/Threads/WindowThread.h"
#include "common/BenchMain.h"
#include "support/WindowThreadHarness.h"

namespace {

using Clock = std::chrono::steady_clock;
using qel::test::WaitFor;
using qel::test::WindowThreadHarness;
namespace fs = std::filesystem;

constexpr int kPresets = 200;

struct Folders {
  fs::path top, empty, full;
};
const Folders& Scratch() {
  static const Folders folders = [] {
    char name[] = "/tmp/drav-conversion-window-bench-XXXXXX";
    Folders f;
    if (!mkdtemp(name)) return f;
    f.top = name;
    f.empty = f.top / "empty";
    f.full = f.top / "full";
    fs::create_directories(f.empty);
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

bool NoChildren() {
  return WaitFor([] {
    bool empty = false;
    Owner()->Call([&] { empty = Owner()->thread()->GetChildren().empty(); });
    return empty;
  }, 60000);
}

void FirstShow(benchmark::State& state, const fs::path& folder) {
  if (!Owner()->ok()) {
    state.SkipWithError("no window thread (run under xvfb-run)");
    return;
  }
  for (auto _ : state) {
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
    if (!presented || !NoChildren()) {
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

}  // namespace

int main(int argc, char** argv) {
  // The settings store and the window's user data go to a scratch folder.
  const std::string home = (fs::temp_directory_path() / ("drav-conversion-window-home-" + std::to_string(getpid()))).string();
  fs::create_directories(home);
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  Scratch();
  const int result = qel::bench::Main(argc, argv, {{"BM_WindowWithPresets", "BM_WindowWithoutPresets", 0},
                                                   {"BM_WindowWithPresets", "BM_JsoncppParse", 0}});
  std::error_code error;
  fs::remove_all(Scratch().top, error);
  fs::remove_all(home, error);
  return result;
}
