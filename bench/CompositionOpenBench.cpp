// Opening a composition of 32 passes (each a small blur of the pass before) to its first drawn frame:
// BM_OpenComposition makes the item from its file as the controller does for a file on the command line
// (document, JSON, 32 pass sources parsed, 32 programs compiled and linked, inputs wired), makes it the
// canvas's item and draws one frame, presented and finished. Its baseline, BM_CompileLink32, compiles and
// links the same 32 assembled programs alone with bare OpenGL calls in the same process and context and
// draws one quad with each (the driver may build machine code only at a program's first draw), finished.
// Goal 1.2x. BM_ReadComposition, reported: the file, JSON, parse and wiring work alone (the open without a
// program compiled), which should stay under a fifth of the open. BM_RebuildComposition: the "Rebuild" button
// of the "Compositor" tab with the composition shown (its passes dropped, the file read again, every program
// compiled and linked again) to the next drawn frame, next to BM_OpenComposition: goal 1.1x. Run under
// xvfb-run with MESA_SHADER_CACHE_DISABLE=true, so that neither side reads programs back from the driver's disk
// cache.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "Canvas/ImageCanvas.h"
#include "Canvas/ImageCanvasImpl.h"
#include "Composition/CompositionFolder.h"
#include "Composition/DravContext.h"
#include "Composition/PassSource.h"
#include "Documents/ProceduralImageItem.h"
#include "Panels/CanvasTools.h"
#include "Panels/CompositorPanel.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Threads/WindowThread.h"
#include "QelCore/FileManager/WholeFile.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "common/BenchMain.h"
#include "common/CanvasWindow.h"
#include "support/ScratchDir.h"

namespace {

constexpr int kPasses = 32;
constexpr int32_t kSide = 256;

// A 3 x 3 box blur of input 0.
const char* const kBlurPass = R"(
void mainImage(out vec4 fragColor, in vec2 fragCoord)
{
    ivec2 last = ivec2(iResolution.xy) - 1;
    vec4 sum = vec4(0.0);
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            sum += texelFetch(iChannel0, clamp(ivec2(fragCoord) + ivec2(x, y), ivec2(0), last), 0);
    fragColor = sum / 9.0 + vec4(fragCoord / iResolution.xy, 0.0, 1.0) * 0.01;
}
)";

struct OpenSide {
  OpenSide() {
    const qel::bench::CanvasWindow window = qel::bench::MakeCanvasWindow("composition open bench", kSide, kSide);
    thread = window.thread;
    canvas = window.canvas;
    if (!thread) return;

    // The composition on disk, each pass reading the one before.
    folder = scratch.Path("comp");
    path = folder + "/comp.vrlcompositor";
    auto item = std::make_shared<dravolith::ProceduralImageItem>(nullptr, nullptr, false);
    item->composition_folder_ = folder;
    item->composition_path_ = path;
    item->composition_name_ = "comp";
    item->buffer_width_ = item->buffer_height_ = kSide;
    std::shared_ptr<dravolith::ShaderPass> previous;
    for (int i = 0; i < kPasses; ++i) {
      const std::string name = "Blur" + std::to_string(i);
      auto pass = item->CompileShaderPass(dravolith::ParseWrappedPassSource(name, "", kBlurPass));
      if (!pass || !pass->linked_) return;
      pass->name_ = name;
      pass->input_passes_[0] = previous;
      previous = pass;
      fragment_sources.push_back(pass->context_->GetGlslSource());
    }
    item->save_suppressed_ = false;
    if (!item->SaveComposition()) return;
    ready = Open() && glGetError() == GL_NO_ERROR;
  }

  // Draws one frame, presented and finished; true when the canvas drew a procedural frame of all passes.
  bool DrawFrame(const dravolith::ProceduralImageItem& item) {
    const uint64_t before = canvas->GetImpl()->procedural_frames_;
    canvas->RequestRedraw();
    thread->ProcessRelayoutQueue();
    thread->GetWindowCompositor()->Draw(false, false);
    thread->GetGraphicsDisplay()->SwapBuffer(true);
    glFinish();
    return item.GetShaderPassCount() == kPasses && canvas->GetImpl()->procedural_frames_ == before + 1;
  }

  void MakeCurrent() { thread->GetGraphicsDisplay()->MakeContextCurrent(); }

  // The file to its first frame; false when a pass is missing or the canvas drew no procedural frame.
  bool Open() {
    auto item = std::make_shared<dravolith::ProceduralImageItem>(dravolith::NewCompositionInfo{}, nullptr, path);
    item->playing_ = false;
    canvas->SetImageItem(item, false);
    shown = item;
    return DrawFrame(*item);
  }

  qel::test::ScratchDir scratch;
  std::string folder, path;
  qel::WindowThread* thread = nullptr;
  dravolith::ImageCanvas* canvas = nullptr;
  std::vector<std::string> fragment_sources;
  std::shared_ptr<dravolith::ProceduralImageItem> shown;
  bool ready = false;
};

OpenSide& GetSide() {
  static OpenSide* side = new OpenSide;
  return *side;
}

void BM_OpenComposition(benchmark::State& state) {
  OpenSide& side = GetSide();
  if (!side.ready) {
    state.SkipWithError("no OpenGL window thread, a pass did not link or the composition was not written");
    return;
  }
  side.MakeCurrent();
  for (auto _ : state) {
    if (!side.Open()) state.SkipWithError("the composition did not open to a frame of its passes");
    state.PauseTiming();
    side.canvas->SetImageItem(nullptr, false);  // the item and its programs go outside the timing
    side.shown.reset();
    state.ResumeTiming();
  }
}

void BM_RebuildComposition(benchmark::State& state) {
  OpenSide& side = GetSide();
  if (!side.ready) {
    state.SkipWithError("no OpenGL window thread, a pass did not link or the composition was not written");
    return;
  }
  side.MakeCurrent();
  if (!side.shown && !side.Open()) {
    state.SkipWithError("the composition did not open to a frame of its passes");
    return;
  }
  dravolith::CompositorPanel& panel = *static_cast<dravolith::CanvasTools*>(side.canvas->GetTools())->Compositor();
  for (auto _ : state) {
    panel.Rebuild();
    if (!side.DrawFrame(*side.shown)) state.SkipWithError("the rebuild did not draw a frame of its passes");
  }
  // The open's next run starts from an empty canvas, as it did before.
  side.canvas->SetImageItem(nullptr, false);
  side.shown.reset();
}

GLuint CompileShader(GLenum kind, const char* source) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  return shader;
}

// A 256 x 256 half-float target and a quad covering it: on a driver that builds a program's machine code at
// its first draw (llvmpipe does), a program is ready only once it has drawn, and the code it builds depends
// on the textures bound (a program whose sampler has nothing bound gets none of the sampling code).
struct BareTarget {
  BareTarget() {
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA16F, kSide, kSide);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    static const float kQuad[] = {-1, -1, 0, 1, 1, -1, 0, 1, 1, 1, 0, 1, -1, -1, 0, 1, 1, 1, 0, 1, -1, 1, 0, 1};
    glGenVertexArrays(1, &vertex_array);
    glGenBuffers(1, &buffer);
    glBindVertexArray(vertex_array);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  GLuint texture = 0, framebuffer = 0, vertex_array = 0, buffer = 0;
};

void BM_CompileLink32(benchmark::State& state) {
  OpenSide& side = GetSide();
  if (!side.ready) {
    state.SkipWithError("no assembled programs");
    return;
  }
  side.MakeCurrent();
  // Two targets in turn: each program reads the one the program before it wrote.
  static BareTarget* targets[2] = {new BareTarget, new BareTarget};
  static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (auto _ : state) {
    std::array<GLuint, kPasses> programs{};
    bool linked = true;
    glViewport(0, 0, kSide, kSide);
    glBindVertexArray(targets[0]->vertex_array);
    for (int i = 0; i < kPasses; ++i) {
      const GLuint program = glCreateProgram();
      programs[static_cast<size_t>(i)] = program;
      const GLuint vertex = CompileShader(GL_VERTEX_SHADER, dravolith::kShaderPassVertexSource);
      const GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, side.fragment_sources[static_cast<size_t>(i)].c_str());
      glAttachShader(program, vertex);
      glAttachShader(program, fragment);
      glBindAttribLocation(program, 0, "vertex");
      glLinkProgram(program);
      GLint status = 0;
      glGetProgramiv(program, GL_LINK_STATUS, &status);
      linked = linked && status;
      glDeleteShader(vertex);
      glDeleteShader(fragment);
      // Each program draws once, reading the target of the one before as the passes do.
      glBindFramebuffer(GL_FRAMEBUFFER, targets[i % 2]->framebuffer);
      glBindTextureUnit(0, targets[(i + 1) % 2]->texture);
      glUseProgram(program);
      glUniform1i(glGetUniformLocation(program, "iChannel0"), 0);
      glUniform3f(glGetUniformLocation(program, "iResolution"), kSide, kSide, 0.0f);
      glUniformMatrix4fv(glGetUniformLocation(program, "view_projection_matrix"), 1, GL_FALSE, kIdentity);
      glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    glBindTextureUnit(0, 0);
    glUseProgram(0);
    glBindVertexArray(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glFinish();
    if (!linked || glGetError() != GL_NO_ERROR) state.SkipWithError("a program did not link or draw");
    state.PauseTiming();
    for (GLuint program : programs) glDeleteProgram(program);
    state.ResumeTiming();
  }
}

// The open's work around the compiles: the document read and checked, each pass's file read and parsed,
// the records' links matched by id.
void BM_ReadComposition(benchmark::State& state) {
  OpenSide& side = GetSide();
  if (!side.ready) {
    state.SkipWithError("no composition");
    return;
  }
  for (auto _ : state) {
    Json::Value root;
    if (!dravolith::ReadCompositionDocument(side.path, &root).empty()) state.SkipWithError("not read");
    const Json::Value* array = dravolith::JsonMember(root, "array");
    std::vector<std::pair<std::string, std::string>> ids;
    for (Json::ArrayIndex i = 0; array && i < array->size(); ++i) {
      const Json::Value& record = (*array)[i];
      std::string why;
      const std::string full = dravolith::ResolveInFolder(side.folder, dravolith::JsonText(record, "filename"), &why);
      std::string text;
      qel::LoadFileToString(&text, full);
      auto context = std::make_shared<dravolith::DravContext>();
      context->SetTraceSink([](std::string_view) {});
      if (!context->SetSource(dravolith::JsonText(record, "name"), full, text) || dvxparse(context.get()) != 0) {
        state.SkipWithError("a pass did not parse");
      }
      ids.emplace_back(dravolith::JsonText(record, "id"), dravolith::JsonText((*array)[i]["inputs"][0], "id"));
    }
    int linked = 0;
    for (const auto& [id, input] : ids) {
      for (const auto& [other, unused] : ids) linked += other == input ? 1 : 0;
    }
    benchmark::DoNotOptimize(linked);
  }
}

BENCHMARK(BM_OpenComposition)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompileLink32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RebuildComposition)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadComposition)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return ::qel::bench::Main(argc, argv,
                            {{"BM_OpenComposition", "BM_CompileLink32", 1.2},
                             {"BM_ReadComposition", "BM_OpenComposition", 0.2},
                             {"BM_RebuildComposition", "BM_OpenComposition", 1.1}});
}
