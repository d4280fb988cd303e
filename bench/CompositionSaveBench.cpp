// Saving a composition of 32 passes (each a small blur): ProceduralImageItem::SaveComposition writes every
// pass source and the document through temporary files and renames, against `cp -r` of the same folder,
// the bare program that puts the same files on disk. Run with --benchmark_enable_random_interleaving=true
// so that the two alternate.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Composition/PassSource.h"
#include "Documents/ProceduralImageItem.h"
#include "support/ScratchDir.h"

extern char** environ;

namespace {

constexpr int kPasses = 32;

const char* const kBlurPass = R"(
imgprocstart
sampler2D iChannel0;
display iResolution;
imgprocend
void mainImage(out vec4 fragColor, in vec2 fragCoord)
{
    vec2 texel = 1.0 / iResolution.xy;
    vec2 uv = fragCoord * texel;
    vec4 sum = vec4(0.0);
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x)
            sum += texture(iChannel0, uv + vec2(x, y) * texel);
    fragColor = sum / 25.0;
}
)";

// A composition of kPasses blur passes, each reading the one before, written once into the folder.
struct Composition {
  explicit Composition(const std::string& folder) {
    item = std::make_shared<dravolith::ProceduralImageItem>(nullptr, nullptr, false);
    item->composition_folder_ = folder;
    item->composition_path_ = folder + "/bench.vrlcompositor";
    item->composition_name_ = "bench";
    std::shared_ptr<dravolith::ShaderPass> previous;
    for (int i = 0; i < kPasses; ++i) {
      const std::string name = "Blur" + std::to_string(i);
      auto pass = item->CompileShaderPass(dravolith::ParseWrappedPassSource(name, "", kBlurPass));
      pass->name_ = name;
      pass->input_passes_[0] = previous;
      previous = pass;
    }
    item->save_suppressed_ = false;
  }
  std::shared_ptr<dravolith::ProceduralImageItem> item;
};

void BM_SaveComposition(benchmark::State& state) {
  qel::test::ScratchDir dir;
  Composition composition(dir.Path("comp"));
  for (auto _ : state) {
    if (!composition.item->SaveComposition()) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_SaveComposition)->UseRealTime()->MinTime(2.0);

// Every pass edited before each save, so every file is written again (the save above finds them unchanged
// after its first round and leaves them as they are, as a save after a compile does).
void BM_SaveEditedComposition(benchmark::State& state) {
  qel::test::ScratchDir dir;
  Composition composition(dir.Path("comp"));
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string mark = "\n// " + std::to_string(++round) + "\n";
    for (int i = 0; i < composition.item->GetShaderPassCount(); ++i) composition.item->GetShaderPass(i)->source_ += mark;
    state.ResumeTiming();
    if (!composition.item->SaveComposition()) state.SkipWithError("save failed");
  }
}
BENCHMARK(BM_SaveEditedComposition)->UseRealTime()->MinTime(2.0);

void BM_CopyFolderWithCp(benchmark::State& state) {
  qel::test::ScratchDir dir;
  Composition composition(dir.Path("comp"));
  composition.item->SaveComposition();
  std::string source = dir.Path("comp"), target = dir.Path("copy");
  char cp[] = "cp", recursive[] = "-r";
  char* argv[] = {cp, recursive, source.data(), target.data(), nullptr};
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(dir.Path("copy"));
    state.ResumeTiming();
    pid_t child = 0;
    int status = 0;
    if (posix_spawnp(&child, "cp", nullptr, nullptr, argv, environ) != 0 || waitpid(child, &status, 0) != child ||
        status != 0) {
      state.SkipWithError("cp failed");
    }
  }
}
BENCHMARK(BM_CopyFolderWithCp)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
