// Shader objects and programs: definitions inserted after "#version", compile and link logs, the
// attribute table, uniforms and parameters, and how Begin and End use glUseProgram in and out of
// keep-bound mode.
#include <GL/glew.h>

#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"
#include "support/KeepDriverLoaded.h"
#include "support/ResourceDisplay.h"
#include "support/ResourceGlDispatch.h"
#include "support/ScratchDir.h"
#include "support/TestWindow.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::ResourceGlDispatch;
using R = ResourceGlDispatch;

constexpr char kVertexSource[] = R"(#version 330 core
layout(location = 0) in vec4 position;
layout(location = 3) in vec3 normal;
layout(location = 5) in float weight;
layout(location = 6) in mat4 transform;
out vec4 colour;
void main() {
  colour = vec4(normal * weight, 1.0);
  gl_Position = transform * position;
}
)";

constexpr char kPixelSource[] = R"(#version 330 core
in vec4 colour;
out vec4 result;
uniform vec4 tint;
uniform float gain;
void main() { result = colour * tint * gain * SCALE; }
)";

TEST(ShaderDefinitions, GoAfterTheVersionLine) {
  struct Case {
    const char* source;
    const char* definitions;
    const char* expected;
  };
  const Case cases[] = {
      {"#version 450\nvoid main() {}\n", "#define A 1", "#version 450\n#define A 1\nvoid main() {}\n"},
      {"void main() {}\n", "#define A 1", "#define A 1\nvoid main() {}\n"},
      {"#version 450\nvoid main() {}\n", "", "#version 450\nvoid main() {}\n"},
      {"#version 450", "#define A 1", "#version 450\n#define A 1\n"},
      {"// header\n#version 450 core\r\nx", "#define A\n#define B", "// header\n#version 450 core\r\n#define A\n#define B\nx"},
      {"#versio", "#define A", "#define A\n#versio"},
      {"", "#define A", "#define A\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InsertShaderDefinitions(c.source, c.definitions), c.expected) << c.source;
  }
}

class ShaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = std::make_unique<test::ResourceDisplay>("ShaderTest", 16, 16);
    ASSERT_TRUE(display_->ok());
    SetShaderProgramKeepBound(false);
  }
  void TearDown() override {
    SetShaderProgramKeepBound(false);
    display_.reset();
  }
  GpuDevice* device() { return display_->device(); }

  ObjectRef<IOpenGLShaderProgram> LinkedProgram() {
    auto program = device()->CreateShaderProgram("test");
    std::string log;
    EXPECT_TRUE(program->LoadShader(kShaderKindVertex, kVertexSource, "", &log)) << log;
    EXPECT_TRUE(program->LoadShader(kShaderKindPixel, kPixelSource, "#define SCALE 2.0", &log)) << log;
    EXPECT_TRUE(program->Link()) << program->GetLinkLog();
    return program;
  }

  std::unique_ptr<test::ResourceDisplay> display_;
};

TEST_F(ShaderTest, CompileFailureLeavesItsLogAndNewCodeClearsTheCompiledFlag) {
  auto shader = device()->CreatePixelShader("");
  ASSERT_NE(shader->GetOpenGLID(), 0u);
  shader->SetShaderCode(kPixelSource, "");  // SCALE undefined
  EXPECT_FALSE(shader->Compile());
  EXPECT_FALSE(shader->IsValid());
  EXPECT_NE(shader->GetCompileLog().find("SCALE"), std::string::npos) << shader->GetCompileLog();

  shader->SetShaderCode(kPixelSource, "#define SCALE 1.0");
  EXPECT_EQ(shader->GetShaderCode().find("#define SCALE 1.0\n"), std::string("#version 330 core\n").size());
  EXPECT_TRUE(shader->Compile());
  EXPECT_TRUE(shader->IsValid());
  EXPECT_TRUE(shader->GetCompileLog().empty());
  // An empty source changes nothing.
  shader->SetShaderCode("", "#define X");
  EXPECT_TRUE(shader->IsValid());
  shader->SetShaderCode(kPixelSource, "#define SCALE 3.0");
  EXPECT_FALSE(shader->IsValid());
}

TEST_F(ShaderTest, LoadShaderKeepsOnlyWhatCompiled) {
  auto program = device()->CreateShaderProgram("load");
  std::string log = "stale";
  EXPECT_FALSE(program->LoadShader(3, kVertexSource, "", &log));
  EXPECT_FALSE(program->LoadShader(kShaderKindVertex, "", "", &log));
  EXPECT_FALSE(program->LoadShader(kShaderKindPixel, kPixelSource, "", &log));
  EXPECT_NE(log.find("SCALE"), std::string::npos);
  EXPECT_EQ(program->GetShaderObjectCount(), 0u);
  EXPECT_TRUE(program->LoadShader(kShaderKindPixel, kPixelSource, "#define SCALE 1.0", &log));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(program->GetShaderObjectCount(), 1u);
}

// A shader of a program that linked compiled with this driver: LoadShader keeps it uncompiled, and Link
// compiles it when no binary serves the program. A shader that never linked is compiled at once.
TEST_F(ShaderTest, LoadShaderLeavesAShaderOfALinkedProgramToLink) {
  KeepProgramBinariesInFile("");
  GLint formats = 0;
  glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
  if (formats <= 0) GTEST_SKIP() << "the driver gives no program binaries";
  std::string log;
  auto linked = device()->CreateShaderProgram("linked");
  ASSERT_TRUE(linked->LoadShader(kShaderKindVertex, kVertexSource, "", &log)) << log;
  ASSERT_TRUE(linked->LoadShader(kShaderKindPixel, kPixelSource, "#define SCALE 7.0", &log)) << log;
  ASSERT_TRUE(linked->Link()) << linked->GetLinkLog();
  auto again = device()->CreateShaderProgram("again");
  EXPECT_TRUE(again->LoadShader(kShaderKindVertex, kVertexSource, "", &log));
  EXPECT_TRUE(again->LoadShader(kShaderKindPixel, kPixelSource, "#define SCALE 8.0", &log));
  ASSERT_EQ(again->GetShaderObjectCount(), 2u);
  EXPECT_FALSE(again->GetShaderObject(0)->IsValid());
  EXPECT_TRUE(again->GetShaderObject(1)->IsValid());
  EXPECT_TRUE(again->Link()) << again->GetLinkLog();
  EXPECT_TRUE(again->GetShaderObject(0)->IsValid());
  EXPECT_EQ(again->GetAttributeLocation("normal"), 3);
  KeepProgramBinariesInFile("");
}

TEST_F(ShaderTest, LinkReadsTheAttributeTableAndKeepsItThroughAFailedRelink) {
  auto program = LinkedProgram();
  struct Case {
    const char* name;
    int32_t location, type_code;
  };
  const Case cases[] = {{"position", 0, 4}, {"normal", 3, 3}, {"weight", 5, 1}, {"transform", 6, 11}};
  for (const Case& c : cases) {
    EXPECT_EQ(program->GetAttributeLocation(c.name), c.location) << c.name;
    bool found = false;
    for (int i = 0; i < IOpenGLShaderProgram::kAttributeTableSize; ++i) {
      const auto& attribute = program->GetAttribute(i);
      if (attribute.name != c.name) continue;
      found = true;
      EXPECT_TRUE(attribute.present);
      EXPECT_EQ(attribute.type_code, c.type_code) << c.name;
    }
    EXPECT_TRUE(found) << c.name;
  }
  EXPECT_EQ(program->GetAttributeLocation("colour"), -1);
  EXPECT_EQ(program->GetAttributeLocation(""), -1);

  // A second pixel shader with another main cannot link; the old table still answers.
  auto broken = device()->CreatePixelShader("");
  broken->SetShaderCode("#version 330 core\nout vec4 other;\nvoid main() { other = vec4(1.0); }\n", "");
  program->AddShaderObject(broken);
  EXPECT_FALSE(program->Link());
  EXPECT_FALSE(program->IsLinked());
  EXPECT_FALSE(program->GetLinkLog().empty());
  EXPECT_EQ(program->GetAttributeLocation("normal"), 3);
}

TEST_F(ShaderTest, LinkCompilesShadersThatAreNotCompiledYet) {
  auto program = device()->CreateShaderProgram("late");
  auto vertex = device()->CreateVertexShader("");
  auto pixel = device()->CreatePixelShader("");
  vertex->SetShaderCode(kVertexSource, "");
  pixel->SetShaderCode(kPixelSource, "#define SCALE 1.0");
  program->AddShaderObject(vertex);
  program->AddShaderObject(pixel);
  EXPECT_TRUE(program->Link()) << program->GetLinkLog();
  EXPECT_TRUE(vertex->IsValid() && pixel->IsValid());
  // Relinking after clearing detaches what was attached; nothing left gives a failed link.
  program->ClearShaderObjects();
  EXPECT_FALSE(program->Link());
  GLint attached = -1;
  glGetProgramiv(program->GetOpenGLID(), GL_ATTACHED_SHADERS, &attached);
  EXPECT_EQ(attached, 0);
}

TEST_F(ShaderTest, ParametersAndUniforms) {
  auto program = LinkedProgram();
  GLShaderParameter* tint = program->FindOrAddParameter("tint");
  EXPECT_EQ(program->FindOrAddParameter("tint"), tint);
  GLShaderParameter* missing = program->FindOrAddParameter("not_a_uniform");
  EXPECT_EQ(program->GetFirstParameter(), missing);
  EXPECT_EQ(missing->GetNext(), tint);
  EXPECT_EQ(tint->GetNext(), nullptr);
  EXPECT_EQ(tint->GetLocation(), program->GetUniformLocation("tint"));
  EXPECT_GE(tint->GetLocation(), 0);
  EXPECT_EQ(missing->GetLocation(), -1);

  GLShaderParameter gain(0, "gain", 0, true, false);
  program->AddParameter(&gain);
  program->AddParameter(&gain);
  EXPECT_EQ(program->GetFirstParameter(), &gain);
  EXPECT_EQ(gain.GetNext(), missing);
  EXPECT_GE(gain.GetLocation(), 0);

  program->Begin(true);
  EXPECT_FALSE(program->SetUniform4f(-1, 1, 2, 3, 4));
  EXPECT_TRUE(program->SetUniform4f(tint->GetLocation(), 0.25f, 0.5f, 0.75f, 1.0f));
  EXPECT_TRUE(program->SetUniform1f(gain.GetLocation(), 3.0f));
  float values[4] = {};
  glGetUniformfv(program->GetOpenGLID(), tint->GetLocation(), values);
  EXPECT_EQ(values[2], 0.75f);
  glGetUniformfv(program->GetOpenGLID(), gain.GetLocation(), values);
  EXPECT_EQ(values[0], 3.0f);
  program->End(true);
  // The program's list must not outlive the caller's node.
  program.Release();
}

TEST_F(ShaderTest, BeginAndEndInAndOutOfKeepBoundMode) {
  auto program = LinkedProgram();
  auto other = LinkedProgram();
  const int64_t p = program->GetOpenGLID();
  const int64_t o = other->GetOpenGLID();
  ResourceGlDispatch gl;

  SetShaderProgramKeepBound(true);
  gl.Take();
  program->Begin();
  program->Begin();
  program->End();
  program->Begin();
  EXPECT_EQ(gl.Take(), std::vector<std::string>{R::Call("UseProgram", {p})});
  program->Begin(true);
  EXPECT_EQ(gl.Take(), std::vector<std::string>{R::Call("UseProgram", {p})});
  other->Begin();
  program->Begin();
  EXPECT_EQ(gl.Take(), (std::vector<std::string>{R::Call("UseProgram", {o}), R::Call("UseProgram", {p})}));
  program->End(true);
  program->Begin();
  EXPECT_EQ(gl.Take(), (std::vector<std::string>{R::Call("UseProgram", {0}), R::Call("UseProgram", {p})}));

  SetShaderProgramKeepBound(false);
  gl.Take();
  program->Begin();
  program->Begin();
  program->End();
  EXPECT_EQ(gl.Take(), (std::vector<std::string>{R::Call("UseProgram", {p}), R::Call("UseProgram", {p}),
                                                 R::Call("UseProgram", {0})}));

  // A program that goes while current unbinds itself; the next Begin of another binds again.
  SetShaderProgramKeepBound(true);
  program->Begin();
  gl.Take();
  program.Release();
  EXPECT_EQ(gl.Take(), std::vector<std::string>{R::Call("UseProgram", {0})});
  other->Begin();
  EXPECT_EQ(gl.Take(), std::vector<std::string>{R::Call("UseProgram", {o})});
}

// ---- Programs in several windows ----

std::mutex g_link_lock;
std::vector<std::string> g_links;

void RecordLink(const std::string& name) {
  std::lock_guard lock(g_link_lock);
  g_links.push_back(name);
}

std::vector<std::string> TakeLinks() {
  std::lock_guard lock(g_link_lock);
  return std::exchange(g_links, {});
}

constexpr char kCoverVertexSource[] = R"(#version 330 core
void main() {
  gl_Position = vec4(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1), 0.0, 1.0);
}
)";

constexpr char kTintPixelSource[] = R"(#version 330 core
out vec4 result;
uniform vec4 tint;
void main() { result = tint * SCALE; }
)";

// What one window did with a program of the pixel definitions (also its name).
struct WindowProgram {
  bool linked = false;
  bool compiled = false;  // whether a shader of it was compiled
  uint32_t pixel = 0;     // 0xRRGGBB of the window after drawing with it
};

// On a thread of its own, as every window has one: a window with its own context, and for each definition a
// program of the cover and tint sources, drawn over the whole window with one tint and read back.
// *binaries tells whether the driver gives program binaries at all.
// before_each, when given, is called with the definition's index before its program is made.
std::vector<WindowProgram> DrawInANewWindow(const std::vector<std::string>& definitions, bool* binaries,
                                            const std::function<void(size_t)>& before_each = {}) {
  std::vector<WindowProgram> results;
  std::thread thread([&] {
    test::ResourceDisplay display("ShaderWindow", 16, 16);
    if (!display.ok()) return;
    test::KeepOpenGLDriverLoaded();
    GLint formats = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    *binaries = formats > 0;
    GLuint vertex_array = 0;
    glGenVertexArrays(1, &vertex_array);
    glBindVertexArray(vertex_array);
    glViewport(0, 0, 16, 16);
    for (size_t i = 0; i < definitions.size(); ++i) {
      const std::string& definition = definitions[i];
      if (before_each) before_each(i);
      auto program = display.device()->CreateShaderProgram(definition);
      auto vertex = display.device()->CreateVertexShader("");
      auto pixel = display.device()->CreatePixelShader("");
      vertex->SetShaderCode(kCoverVertexSource, "");
      pixel->SetShaderCode(kTintPixelSource, definition);
      program->AddShaderObject(vertex);
      program->AddShaderObject(pixel);
      WindowProgram result;
      result.linked = program->Link();
      result.compiled = vertex->IsValid() || pixel->IsValid();
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      if (result.linked) {
        program->Begin(true);
        program->SetUniform4f(program->GetUniformLocation("tint"), 0.2f, 0.4f, 0.6f, 1.0f);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        program->End(true);
      }
      uint8_t rgba[4] = {};
      glReadPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
      result.pixel = uint32_t{rgba[0]} << 16 | uint32_t{rgba[1]} << 8 | rgba[2];
      results.push_back(result);
    }
    glDeleteVertexArrays(1, &vertex_array);
  });
  thread.join();
  return results;
}

// A program one window's context linked is not compiled or linked again in another window's context: the
// driver's binary is loaded there, and it draws the same. Other sources are another program, and a program
// that does not link is tried again.
TEST(ShaderBinaries, ASecondWindowLinksNoProgramTheFirstLinkedAndDrawsTheSame) {
  // The X server ends with its last client: one stays between the windows.
  Display* keep_server = XOpenDisplay(nullptr);
  ASSERT_NE(keep_server, nullptr);
  SetProgramLinkObserver(&RecordLink);
  const std::string full = "#define SCALE 1.0", twice = "#define SCALE 2.0", broken = "#define SCALE oops";
  bool binaries = false;
  const std::vector<WindowProgram> first = DrawInANewWindow({full, twice, broken}, &binaries);
  const std::vector<std::string> first_links = TakeLinks();
  const std::vector<WindowProgram> second = DrawInANewWindow({twice, full, "#define SCALE 4.0", broken}, &binaries);
  const std::vector<std::string> second_links = TakeLinks();
  SetProgramLinkObserver(nullptr);
  XCloseDisplay(keep_server);
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(first_links, (std::vector<std::string>{full, twice, broken}));
  if (!binaries) GTEST_SKIP() << "the driver gives no program binaries";
  EXPECT_EQ(second_links, (std::vector<std::string>{"#define SCALE 4.0", broken}));

  struct Case {
    const char* what;
    const WindowProgram& got;
    bool linked, compiled;
    uint32_t pixel;
  };
  const Case cases[] = {
      {"full, first", first[0], true, true, 0x336699},
      {"twice, first", first[1], true, true, 0x66CCFF},
      {"broken, first", first[2], false, true, 0x000000},
      {"twice, second", second[0], true, false, 0x66CCFF},
      {"full, second", second[1], true, false, 0x336699},
      {"four times, second", second[2], true, true, 0xCCFFFF},
      {"broken, second", second[3], false, true, 0x000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got.linked, c.linked);
    EXPECT_EQ(c.got.compiled, c.compiled);
    EXPECT_EQ(c.got.pixel, c.pixel) << std::hex << c.got.pixel;
  }
}

std::vector<char> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A program linked in one run is loaded from the kept file in the next (each run starts from the file
// alone), nothing compiled, and draws the same; the file's folders are made on the first run. A damaged
// file is never trusted: the program is linked instead, draws the same, and the run after finds it again.
TEST(ShaderBinaries, ProgramsKeptInAFileLoadInTheNextRunAndADamagedFileIsLinkedAround) {
  Display* keep_server = XOpenDisplay(nullptr);
  ASSERT_NE(keep_server, nullptr);
  test::ScratchDir scratch;
  const std::string file = scratch.Path("cache/drav/programs");
  const std::string program = "#define SCALE 0.8";
  KeepProgramBinariesInFile(file);
  SetProgramLinkObserver(&RecordLink);
  bool binaries = false;
  const std::vector<WindowProgram> first = DrawInANewWindow({program}, &binaries);
  const std::vector<std::string> first_links = TakeLinks();
  const std::vector<char> kept = ReadBytes(file);

  struct Case {
    const char* what;
    std::function<void(std::vector<char>&)> damage;
    bool linked_again;
  };
  const Case cases[] = {
      {"as kept", [](std::vector<char>&) {}, false},
      {"a byte of the binary changed", [](std::vector<char>& b) { b.back() ^= 0x10; }, true},
      {"cut inside the binary", [](std::vector<char>& b) { b.resize(b.size() - 7); }, true},
      {"cut inside the header", [](std::vector<char>& b) { b.resize(20); }, true},
      {"the size made huge", [](std::vector<char>& b) { b[8] = b[9] = b[10] = b[11] = static_cast<char>(0x7F); }, true},
      {"the format changed", [](std::vector<char>& b) { b[4] ^= 0x01; }, true},
      {"another key", [](std::vector<char>& b) { b[16] ^= 0x01; }, true},
      {"empty", [](std::vector<char>& b) { b.clear(); }, true},
      {"stray bytes after the record", [](std::vector<char>& b) { b.insert(b.end(), 100, 'x'); }, false},
  };
  // Each case: a run on the damaged file, then a run on what that run left.
  std::vector<std::string> draws;
  for (size_t i = 0; i < std::size(cases); ++i) draws.insert(draws.end(), {program, program});
  std::vector<std::vector<std::string>> links(draws.size());
  const std::vector<WindowProgram> runs = DrawInANewWindow(draws, &binaries, [&](size_t i) {
    if (i > 0) links[i - 1] = TakeLinks();
    // Nothing kept fails below; the damages need the record.
    if (i % 2 == 0 && !kept.empty()) {
      std::vector<char> bytes = kept;
      cases[i / 2].damage(bytes);
      WriteBytes(file, bytes);
    }
    KeepProgramBinariesInFile(file);
  });
  links.back() = TakeLinks();
  SetProgramLinkObserver(nullptr);
  KeepProgramBinariesInFile("");
  XCloseDisplay(keep_server);

  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first_links, std::vector<std::string>{program});
  EXPECT_EQ(first[0].pixel, 0x29527A) << std::hex << first[0].pixel;
  if (!binaries) GTEST_SKIP() << "the driver gives no program binaries";
  EXPECT_FALSE(kept.empty());
  ASSERT_EQ(runs.size(), draws.size());
  for (size_t i = 0; i < draws.size(); ++i) {
    const Case& c = cases[i / 2];
    const bool damaged_run = i % 2 == 0;
    SCOPED_TRACE(std::string(c.what) + (damaged_run ? ", on the damaged file" : ", the run after"));
    EXPECT_TRUE(runs[i].linked);
    EXPECT_EQ(runs[i].pixel, first[0].pixel) << std::hex << runs[i].pixel;
    const bool linked = damaged_run && c.linked_again;
    EXPECT_EQ(links[i], linked ? std::vector<std::string>{program} : std::vector<std::string>{});
    EXPECT_EQ(runs[i].compiled, linked);
  }
}

}  // namespace
}  // namespace qel
