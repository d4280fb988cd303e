// The pass-definition parser is never what the user waits for.
// (a) Parse and GLSL assembly of a pass with the default block and of a pass with 200 parameters, against
//     the OpenGL compile and link of the same assembled source on llvmpipe, in the same process (Mesa's
//     shader cache off, so every link compiles). Goal: at most 5 % of the compile.
// (b) A 16 MiB GLSL text without a block (set as the source and parsed), against a plain count of its line
//     feeds. Goal: at most 8 times the count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "Composition/DravContext.h"
#include "Composition/PassSource.h"
#include "common/BenchMain.h"
#include "common/GlScene.h"

namespace {

using dravolith::DravContext;

const std::string kUserCode =
    "// A pass of ordinary size: a few functions and a loop.\n"
    "float hash(vec2 p) { return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453); }\n"
    "float noise(vec2 p) {\n"
    "  vec2 i = floor(p), f = fract(p);\n"
    "  vec2 u = f * f * (3.0 - 2.0 * f);\n"
    "  return mix(mix(hash(i), hash(i + vec2(1, 0)), u.x), mix(hash(i + vec2(0, 1)), hash(i + vec2(1, 1)), u.x), u.y);\n"
    "}\n"
    "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
    "  vec2 uv = fragCoord / iResolution.xy;\n"
    "  float v = 0.0, a = 0.5;\n"
    "  for (int k = 0; k < 5; ++k) { v += a * noise(uv * 8.0 + iGlobalTime); uv *= 2.0; a *= 0.5; }\n"
    "  fragColor = vec4(texture(iChannel0, uv).rgb * v, 1.0);\n"
    "}\n";

// The default block in front, as the shader-compile worker puts it, and the main wrapper after.
std::string DefaultBlockPass() { return dravolith::GetDefaultDefinitionBlock() + kUserCode + dravolith::GetMainWrapper(); }

// A block of 200 parameters of every type, samplers and built-ins, with the same user code.
std::string ManyParameterPass() {
  std::string text = "imgprocstart\nname: \"many\"; description: \"200 parameters\";\n"
                     "display iResolution; time iGlobalTime; sampler2D iChannel0;\n";
  static const char* const kForms[] = {"float f%d (0.%d) : [0, 1];", "int i%d (%d) : [-10, 10];", "bool b%d (%d);",
                                       "rgb c%d (0.%d, 0.5, 1);",     "rgba d%d (1, 0.%d, 0, 1);", "float g%d;"};
  char line[96];
  for (int i = 0; i < 200; ++i) {
    std::snprintf(line, sizeof line, kForms[i % 6], i, i % 10);
    text += line;
    text += "\n";
  }
  return text + "imgprocend\n" + kUserCode + dravolith::GetMainWrapper();
}

std::string PassText(int64_t which) { return which == 0 ? DefaultBlockPass() : ManyParameterPass(); }

// What a caller does with a pass source, its progress lines kept in memory.
std::string ParseAndAssemble(const std::string& text, std::string* trace) {
  DravContext context;
  context.SetTraceSink([trace](std::string_view line) { trace->append(line); });
  context.SetSource("pass", "", text);
  if (dvxparse(&context) != 0 || !context.HasDefinitionEnd()) return std::string();
  context.BuildGlslHeader();
  return context.GetGlslSource();
}

void BM_ParseAndAssemble(benchmark::State& state) {
  const std::string text = PassText(state.range(0));
  std::string trace;
  for (auto _ : state) {
    trace.clear();
    std::string glsl = ParseAndAssemble(text, &trace);
    if (glsl.empty()) state.SkipWithError("the pass did not parse");
    benchmark::DoNotOptimize(glsl);
  }
}
BENCHMARK(BM_ParseAndAssemble)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

qel::bench::GlScene* Scene() {
  static qel::bench::GlScene* scene = [] {
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    return qel::bench::MakeGlScene("pass definition bench", 16, 1, {0xFFFFFFFFu});
  }();
  return scene;
}

bool CompileAndLink(const std::string& fragment_source, std::string* log) {
  static const char* const kVertex =
      "#version 150\nin vec4 position;\nvoid main() { gl_Position = position; }\n";
  const GLuint vertex = glCreateShader(GL_VERTEX_SHADER);
  const GLuint fragment = glCreateShader(GL_FRAGMENT_SHADER);
  const char* fragment_text = fragment_source.c_str();
  glShaderSource(vertex, 1, &kVertex, nullptr);
  glShaderSource(fragment, 1, &fragment_text, nullptr);
  glCompileShader(vertex);
  glCompileShader(fragment);
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked && log) {
    char text[4096] = {};
    glGetShaderInfoLog(fragment, sizeof text, nullptr, text);
    *log = text;
    glGetProgramInfoLog(program, sizeof text, nullptr, text);
    *log += text;
  }
  glDeleteProgram(program);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  return linked == GL_TRUE;
}

void BM_GlCompileAndLink(benchmark::State& state) {
  if (!Scene()) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  std::string trace;
  const std::string glsl = ParseAndAssemble(PassText(state.range(0)), &trace);
  std::string log;
  if (!CompileAndLink(glsl, &log)) {
    state.SkipWithError(("llvmpipe rejects the assembled source: " + log).c_str());
    return;
  }
  // A different comment each time, so that no cache can answer for the compiler.
  int64_t round = 0;
  for (auto _ : state) {
    if (!CompileAndLink(glsl + "// " + std::to_string(++round) + "\n", nullptr)) state.SkipWithError("link failed");
  }
}
BENCHMARK(BM_GlCompileAndLink)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// 16 MiB of GLSL-like lines without "imgprocstart".
const std::string& LargeText() {
  static const std::string text = [] {
    std::string made;
    made.reserve(dravolith::kMaxPassSourceBytes);
    while (made.size() + kUserCode.size() <= dravolith::kMaxPassSourceBytes) made += kUserCode;
    made.resize(dravolith::kMaxPassSourceBytes, ' ');
    return made;
  }();
  return text;
}

void BM_ScanTextWithoutBlock(benchmark::State& state) {
  const std::string& text = LargeText();
  for (auto _ : state) {
    DravContext context;
    context.SetTraceSink([](std::string_view) {});
    context.SetSource("large", "", text);
    if (dvxparse(&context) != 0 || context.HasDefinitionStart()) state.SkipWithError("unexpected parse");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScanTextWithoutBlock)->Unit(benchmark::kMillisecond);

void BM_CountLineFeeds(benchmark::State& state) {
  const std::string& text = LargeText();
  for (auto _ : state) {
    size_t lines = std::count(text.begin(), text.end(), '\n');
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CountLineFeeds)->Unit(benchmark::kMillisecond);

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_ParseAndAssemble", "BM_GlCompileAndLink", 0.05},
                    {"BM_ScanTextWithoutBlock", "BM_CountLineFeeds", 8.0})
