// One settings change on disk: ConfigJson::SetBool (store, read the file as it stands, serialise, atomic
// replace under the file lock) against the bare minimum that replaces the same document by name: jsoncpp
// serialising it, then write, fsync and rename. A third line adds the folder sync that makes the rename
// itself survive a power cut, which the atomic write also does.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <json/reader.h>
#include <json/writer.h>

#include "Settings/DravolithConfig.h"
#include "support/ScratchDir.h"

namespace {

struct Baseline {
  explicit Baseline(const qel::test::ScratchDir& dir) : folder(dir.Root().string()), path(dir.Path("baseline.json")) {
    dravolith::ConfigJson store;
    dravolith::RegisterApplicationSettings(&store);
    const std::string text = store.GetDocumentText();
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    reader->parse(text.data(), text.data() + text.size(), &root, nullptr);
  }

  bool Replace(bool sync_folder) {
    const std::string text = Json::StyledWriter().write(root);
    const std::string temporary = path + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (ok && sync_folder) {
      int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ok = dir >= 0 && ::fsync(dir) == 0;
      if (dir >= 0) ::close(dir);
    }
    return ok;
  }

  std::string folder;
  std::string path;
  Json::Value root;
};

void BM_WriteFsyncRename(benchmark::State& state) {
  qel::test::ScratchDir dir;
  Baseline baseline(dir);
  const bool sync_folder = state.range(0) != 0;
  bool value = false;
  for (auto _ : state) {
    value = !value;
    baseline.root["rendering"]["load_rgb8_as_srgb"] = value;
    if (!baseline.Replace(sync_folder)) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_WriteFsyncRename)->ArgName("sync_folder")->Arg(0)->Arg(1)->UseRealTime()->MinTime(3.0);

void BM_ConfigJsonSetBool(benchmark::State& state) {
  qel::test::ScratchDir dir;
  dravolith::ConfigJson store;
  store.SetFolderPath(dir.Root().string());
  store.SetFilePath(dir.Path("dravolith.json"));
  dravolith::RegisterApplicationSettings(&store);
  store.Save();
  bool value = false;
  for (auto _ : state) {
    value = !value;
    store.SetBool("rendering", "load_rgb8_as_srgb", value);
  }
  if (store.GetBool("rendering", "load_rgb8_as_srgb") != value) state.SkipWithError("value lost");
}
BENCHMARK(BM_ConfigJsonSetBool)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
