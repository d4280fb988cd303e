// Pass sources parsed on a worker and made into procedural items on the window thread: pasted batches,
// pass files, the compile messages, the pending flag, batches that fail part-way, and the files a pass's
// samplers name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Composition/PassSource.h"
#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "Documents/ProceduralImageItem.h"
#include "support/CodecSamples.h"
#include "support/RecordingImageCanvas.h"
#include "support/ScratchDir.h"
#include "support/SettingsHome.h"
#include "support/WindowThreadHarness.h"
#include "support/ControllerLoads.h"

namespace dravolith {
namespace {

// Drives an ImageController through pasted pass texts and pass files and checks the items, compile
// messages and pending flags that result. The fixture keeps the controller on the harness's window
// thread: a test starts a load there with harness.Call, waits from its own thread with
// WaitUntilLoaded, then goes back through Call to look at the results. Two tests without the
// fixture call the parsing and building steps directly, one with no OpenGL and one for the files
// that samplers name.
const ::testing::Environment* const shader_settings_home =
    ::testing::AddGlobalTestEnvironment(new qel::test::SettingsHome);

// Has no definition block, so the loader has to accept bare shader code; its colour uses
// iResolution, which the text itself does not declare.
const char* const kGradientPass = R"(
void mainImage(out vec4 fragColor, in vec2 fragCoord)
{
    fragColor = vec4(fragCoord / iResolution.xy, 0.0, 1.0);
}
)";
// Compiles nothing: the GLSL is wrong, the definition is not.
const char* const kBrokenGlslPass = "void mainImage(out vec4 fragColor, in vec2 fragCoord) { fragColor = nope; }\n";
// A definition block that does not parse.
const char* const kBrokenBlock = "imgprocstart\nversion: ;;\nimgprocend\n";

// A controller on a window thread of its own; the compile messages and, for every item that becomes
// current, whether it was still waiting for passes then.
class ShaderSourceLoading : public ::testing::Test {
 protected:
  // The controller is created on the window thread, where its later work runs. A failed ASSERT
  // here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(harness.ok());
    ASSERT_TRUE(harness.Call([this] {
      controller = std::make_unique<ImageController>(&canvas);
      // Runs on the window thread, which is why the tests read the recorded messages inside
      // harness.Call.
      controller->compile_message_reported.connect([this](const std::string& text) { messages.push_back(text); });
      controller->image_changed.connect([this](ImageItemInfo) {
        const auto* item = dynamic_cast<ProceduralImageItem*>(controller->GetCurrentImage().get());
        // Stores false when no item is current or the current one is not procedural.
        pending_when_shown.push_back(item && item->passes_pending_);
      });
    }));
  }
  void TearDown() override {
    // Destroys the controller on the thread that made it, while the harness is still there to run
    // the call.
    harness.Call([this] { controller.reset(); });
  }

  bool WaitUntilLoaded() { return test::WaitUntilLoaded(harness, controller); }
  // Per item: pass count, linked passes, and "pending" while it waits; in list order.
  std::vector<std::string> Items() {
    std::vector<std::string> items;
    // The whole list is built in one call on the window thread, so the items cannot change halfway
    // through.
    harness.Call([&] {
      for (const auto& item : controller->GetItems()) {
        const auto* procedural = dynamic_cast<ProceduralImageItem*>(item.get());
        if (!procedural) {
          items.push_back("image");
          continue;
        }
        int linked = 0;
        for (const auto& pass : procedural->passes_) linked += pass->linked_;
        // The wording is fixed and never turns singular: one linked pass reads "1 passes 1
        // linked", with " pending" added while the flag is set.
        items.push_back(std::to_string(procedural->GetShaderPassCount()) + " passes " + std::to_string(linked) +
                        " linked" + (procedural->passes_pending_ ? " pending" : ""));
      }
    });
    return items;
  }

  // Declared first and so destroyed last, after the members its thread works with.
  qel::test::WindowThreadHarness harness{qel::test::WindowThreadHarness::Options{}};
  qel::test::ScratchDir files;
  test::RecordingImageCanvas canvas;
  std::unique_ptr<ImageController> controller;
  std::vector<std::string> messages;
  std::vector<bool> pending_when_shown;
};

TEST_F(ShaderSourceLoading, APasteWithoutABlockGivesOneLinkedItemThatWaitsForTheEndOfItsBatch) {
  ASSERT_TRUE(harness.Call([&] { controller->LoadRawDynamicShaderFromText(kGradientPass); }));
  ASSERT_TRUE(WaitUntilLoaded());
  // The missing " pending" shows that the end of the batch cleared the flag.
  EXPECT_EQ(Items(), (std::vector<std::string>{"1 passes 1 linked"}));
  ASSERT_TRUE(harness.Call([&] {
    // The order counts: the compile result is reported before the link result.
    EXPECT_EQ(messages, (std::vector<std::string>{"glsl compile Pasted pass : succeeded",
                                                  "glsl program link Pasted pass : succeeded"}));
    // Shown while the batch could still bring passes; drawable only after its end.
    EXPECT_EQ(pending_when_shown, (std::vector<bool>{true}));
    EXPECT_EQ(controller->GetPendingShaderItem(), nullptr);
  }));
}

TEST_F(ShaderSourceLoading, ABatchEndsAtItsFirstSourceThatDoesNotParseAndStillEnds) {
  struct Case {
    const char* what;
    std::vector<std::string> sources;
    std::vector<std::string> items;
  };
  // Passes ahead of a failing source are kept and those after it are dropped, so good, broken,
  // good gives one pass. A broken block gives no pass at all, while bad GLSL still gives a pass
  // that is listed but not linked.
  const Case cases[] = {
      {"second of three fails", {kGradientPass, kBrokenBlock, kGradientPass}, {"1 passes 1 linked"}},
      {"all three parse", {kGradientPass, kGradientPass, kGradientPass}, {"3 passes 3 linked"}},
      {"the only source fails", {kBrokenBlock}, {}},
      {"GLSL that does not compile", {kBrokenGlslPass}, {"1 passes 0 linked"}},
      {"10 MiB of text", {std::string(10u << 20, 'x')}, {"1 passes 0 linked"}},
      {"text that is not UTF-8", {"\xff\xfe\xc3(\x80 mainImage"}, {"1 passes 0 linked"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(harness.Call([&] {
      // Starts each row from an empty list and no messages, since the fixture's controller is
      // shared by all rows.
      controller->CloseAllImages();
      messages.clear();
      std::vector<std::pair<std::string, std::string>> batch;
      for (const std::string& text : c.sources) batch.emplace_back(text, "");
      controller->LoadRawDynamicShader(batch);
      // Checked within the same call, before the window thread can take up any parsed source.
      EXPECT_TRUE(controller->IsLoadingFiles());
    }));
    ASSERT_TRUE(WaitUntilLoaded());
    EXPECT_EQ(Items(), c.items);
    if (c.items == std::vector<std::string>{"1 passes 0 linked"}) {
      // Why: the compile or link failure and its log.
      ASSERT_TRUE(harness.Call([&] {
        // Accepts a failure at either stage, because the broken texts need not all fail at the
        // same one.
        const auto failed = std::find_if(messages.begin(), messages.end(), [](const std::string& text) {
          return text == "glsl compile Pasted pass : failed" || text == "glsl program link Pasted pass : failed";
        });
        ASSERT_NE(failed, messages.end());
        // The log is the message right after the failure line, so there must be one before
        // failed[1] is read. These ASSERTs leave just the lambda, not the test.
        ASSERT_NE(failed + 1, messages.end());
        EXPECT_FALSE(failed[1].empty());
      }));
    }
  }
}

TEST_F(ShaderSourceLoading, APassFileBecomesADrawableItemAndOnlyTheExactExtensionIsOne) {
  const std::string pass = files.WriteFile("gradient.dvw", std::string_view(kGradientPass));
  // Holds the same valid text as the good file, so its extension alone can keep it out.
  const std::string upper = files.WriteFile("X.DVW", std::string_view(kGradientPass));
  const std::string broken = files.WriteFile("broken.dvw", std::string_view(kBrokenBlock));
  // The good file comes last: unlike a source in a pasted batch, a file that does not parse does
  // not stop the ones after it.
  ASSERT_TRUE(harness.Call([&] { controller->LoadFiles({upper, broken, pass}); }));
  ASSERT_TRUE(WaitUntilLoaded());
  EXPECT_EQ(Items(), (std::vector<std::string>{"1 passes 1 linked"}));
  ASSERT_TRUE(harness.Call([&] {
    EXPECT_EQ(controller->GetCurrentImage()->GetFilePath(), pass);
    // The first message belongs to the good file, so the other two got no compile message before
    // it. It names the file without its folder.
    EXPECT_EQ(messages.front(), "glsl compile gradient.dvw : succeeded");
  }));
}

// Outside a window thread's display no program is made: the pass is listed and never linked.
TEST(ShaderPassBuild, WithoutOpenGLAPassIsListedButNeverLinked) {
  ImageController controller;
  std::vector<std::string> messages;
  controller.compile_message_reported.connect([&](const std::string& text) { messages.push_back(text); });
  // Given both a name and a path; the message below uses the last part of the path, not the name.
  std::unique_ptr<DravContext> context = ParseWrappedPassSource("named", "/a/b/p.dvw", kGradientPass);
  ASSERT_TRUE(context);
  auto item = controller.CreateProceduralItem(std::move(context), ShaderPassTarget::NewItem);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->GetShaderPassCount(), 1);
  EXPECT_FALSE(item->IsCurrentPassLinked());
  // The item is built directly and no batch ends here, so the flag stays set.
  EXPECT_TRUE(item->passes_pending_);
  // A failed compile is the last message; no link is reported after it.
  EXPECT_EQ(messages, (std::vector<std::string>{"glsl compile p.dvw : failed"}));
  EXPECT_EQ(item->GetShaderPass(-1), nullptr);
  EXPECT_EQ(item->GetShaderPass(1), nullptr);
  // Adding a pass the item already has leaves the count at 1.
  item->AddShaderPass(item->GetShaderPass(0));
  EXPECT_EQ(item->GetShaderPassCount(), 1);
  EXPECT_EQ(controller.CreateProceduralItem(nullptr, ShaderPassTarget::NewItem), nullptr);
}

TEST(ShaderPassBuild, SamplerFilesAreReadOnlyInsideThePassFolder) {
  qel::test::ScratchDir scratch;
  std::filesystem::create_directories(scratch.Path("passes"));
  qel::test::PngOptions png;
  png.width = 3;
  png.height = 2;
  scratch.WriteFile("passes/good.png", qel::test::EncodePng(png));
  // The same valid image as the good one, so its place outside the folder is the one reason to
  // refuse it.
  scratch.WriteFile("outside.png", qel::test::EncodePng(png));
  scratch.WriteFile("passes/text.png", std::string_view("not an image"));
  // Opening a pipe that has no writer would block, so a loader that tried would hang this test.
  ASSERT_EQ(mkfifo(scratch.Path("passes/fifo.png").c_str(), 0600), 0);
  // The link itself lies in the pass folder but leads to a device that never ends, so checking the
  // name alone would not be enough.
  std::filesystem::create_symlink("/dev/zero", scratch.Path("passes/zero.png"));
  const std::string block = "imgprocstart\n"
                            "sampler2D a (\"good.png\");\n"
                            "sampler2D b (\"../outside.png\");\n"
                            "sampler2D c (\"" + scratch.Path("outside.png") + "\");\n"
                            "sampler2D d (\"fifo.png\");\n"
                            "sampler2D e (\"zero.png\");\n"
                            "sampler2D f (\"text.png\");\n"
                            "sampler2D g (\"missing.png\");\n"
                            "imgprocend\n";
  // This file is never written; the path serves to tell which folder the samplers belong to.
  const std::string source_path = scratch.Path("passes/p.dvw");
  std::unique_ptr<DravContext> context = ParseWrappedPassSource("p", source_path, block + kGradientPass);
  ASSERT_TRUE(context);
  // All seven samplers survive parsing, so the six refusals happen while loading.
  ASSERT_EQ(context->GetTextures().size(), 7u);
  const auto textures = LoadSamplerFiles(*context, source_path);
  // Sampler a alone is loaded, and the result is keyed by the sampler's name rather than its file.
  ASSERT_EQ(textures.size(), 1u);
  EXPECT_EQ(textures.begin()->first, "a");
  EXPECT_EQ(textures.begin()->second->GetWidth(), 3);
  // A pasted source has no folder: nothing is read.
  EXPECT_TRUE(LoadSamplerFiles(*context, "").empty());
}

}  // namespace
}  // namespace dravolith
