// The compositor tab's three dialogs in a real canvas window, driven with XTest: where they sit, the grabs
// they hold, what Enter, Cancel, the close button and "Ok" do to the item, the pass rename that moves its
// folder and renames the list entry, and the pasted layer with good and bad names and clipboards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "../Canvas/DrawPathFixtures.h"
#include "Application/CompositorDialogLinks.h"
#include "Composition/PassSource.h"
#include "Dialogs/CompositorDialogs.h"
#include "Documents/ProceduralImageItem.h"
#include "Panels/CanvasTools.h"
#include "Panels/CompositorPanel.h"
#include "Panels/ItemListView.h"
#include "Qel/Areas/Frame.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Controls/Button.h"
#include "Qel/Controls/TextInputLineFramed.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Text/TextInput.h"
#include "Qel/Windows/NonClientControl.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "support/PrivateXServer.h"
#include "support/ScratchDir.h"

// The clipboard owner is written against Xlib's None, which the fixtures take away.
#define None 0L
#include "support/XclipOwner.h"
#undef None

#include <X11/keysym.h>

namespace dravolith::test {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using qel::test::WaitFor;

constexpr const char* kRedPass = "void mainImage(out vec4 o, in vec2 p) { o = vec4(1, 0, 0, 1); }";

TEST(CompositorDialogPlacement, CentresAtMost384By200AndNeverGoesNegative) {
  const struct {
    int32_t width, height;
    float scale;
    qel::Geometry expected;
  } cases[] = {
      {300, 150, 1.0f, {20, 40, 260, 70}},
      {1920, 1080, 1.0f, {768, 440, 384, 200}},
      {1000, 800, 2.0f, {116, 200, 768, 400}},
      {39, 79, 1.0f, {19, 39, 0, 0}},
      {10, 10, 1.0f, {5, 5, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    const qel::Geometry g = PlaceCompositorDialog(c.width, c.height, c.scale);
    EXPECT_EQ((std::array<int32_t, 4>{g.x, g.y, g.width, g.height}),
              (std::array<int32_t, 4>{c.expected.x, c.expected.y, c.expected.width, c.expected.height}));
  }
  EXPECT_EQ(PastedLayerPath("glow"), "glow.vrlcompositor");
  EXPECT_EQ(PastedLayerPath("glow.vrlcompositor"), "glow.vrlcompositor");
  EXPECT_EQ(PastedLayerPath("glow.v2"), "glow.v2.vrlcompositor");
}

class CompositorDialogsTest : public CanvasWindow {
 protected:
  void OpenWithDialogs(const std::string& title, int32_t width, int32_t height) {
    Open(title, width, height);
    if (HasFatalFailure()) return;
    int w = 0, h = 0;
    ASSERT_TRUE(qel::test::FindShownWindow(input_.display(), title, &x_, &y_, &w, &h));
    On([&] {
      auto* tools = static_cast<CanvasTools*>(canvas_->GetTools());
      AttachCompositorDialogs(tools);
      // The tab, and with it the dialogs, as the Tools window's first showing makes them.
      tools->Compositor();
    });
    input_.Focus(qel::test::WaitUntilViewable(input_.display(), title));
  }
  void TearDown() override {
    if (harness_) On([&] { canvas_->SetImageItem(nullptr, false); });
    CanvasWindow::TearDown();
  }
  CompositorPanel& Tab() { return *static_cast<CanvasTools*>(canvas_->GetTools())->Compositor(); }
  CompositorDialogs& Dialogs() { return *std::static_pointer_cast<CompositorDialogs>(Tab().GetDialogs()); }

  // A composition written into the scratch folder with passes named by the letters, the last current.
  std::shared_ptr<ProceduralImageItem> SavedComposition(const std::string& names) {
    NewCompositionInfo info{.name = "Comp", .folder = scratch_.Root().string(), .author = "ann",
                            .description = "first", .empty_composition = 1};
    auto item = std::make_shared<ProceduralImageItem>(info, &controller_, std::string());
    item->playing_ = false;
    for (char name : names) {
      auto pass = item->CompileShaderPass(ParseWrappedPassSource(std::string(1, name), "", kRedPass));
      EXPECT_TRUE(pass && pass->linked_);
      if (pass) pass->name_ = std::string(1, name);
    }
    EXPECT_TRUE(item->SaveComposition());
    return item;
  }
  // Shows the item and presses one of the tab's buttons.
  void ShowAndPress(const std::shared_ptr<ProceduralImageItem>& item, CompositorPanel::Button button) {
    On([&] {
      canvas_->SetImageItem(item, false);
      Tab().GetButton(button)->clicked_notify.emit();
    });
    Settle();
    // A procedural item keeps the canvas animating, and the loop would never go quiet.
    On([&] { canvas_->GetImpl()->StopAnimationTimer(); });
    Quiet();
  }
  void Click(qel::Area* area) {
    qel::Geometry g;
    On([&] { g = area->GetAbsoluteGeometry(); });
    input_.MoveTo(x_ + g.x + g.width / 2, y_ + g.y + g.height / 2);
    input_.Click(1);
    Quiet();
  }
  void Quiet() { harness_->WaitForIdle(100, 5000); }
  void Type(const std::string& keys) {
    for (char c : keys) input_.Tap(c == '\n' ? XK_Return : static_cast<KeySym>(c));
    Quiet();
  }
  // Whether the dialog is shown, modal and holds both grabs, or none of that.
  void ExpectOpen(CompositorDialog& dialog, bool open) {
    On([&] {
      qel::WindowCompositor* compositor = harness_->thread()->GetWindowCompositor();
      EXPECT_EQ(dialog.IsShown(), open);
      EXPECT_EQ(compositor->GetKeyboardGrabArea(), open ? dialog.GetFrame() : nullptr);
      EXPECT_EQ(compositor->GetPointerGrabArea(), open ? dialog.GetFrame() : nullptr);
    });
  }
  std::string Text(qel::TextInputLineUI* field) {
    std::string text;
    On([&] { text = field->GetText(); });
    return text;
  }
  std::string Message(qel::StaticTextLine* label) {
    std::string text;
    On([&] { text = label->GetText(); });
    return text;
  }
  static std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  qel::test::ScratchDir scratch_;
  int x_ = 0, y_ = 0;
};

TEST_F(CompositorDialogsTest, CompositionInfoSitsCentredHoldsTheGrabsAndOnlyOkApplies) {
  OpenWithDialogs("composition info", 480, 360);
  if (HasFatalFailure()) return;
  std::shared_ptr<ProceduralImageItem> item;
  On([&] { item = SavedComposition("A"); });
  const std::filesystem::path document = scratch_.Root() / "Comp" / "Comp.vrlcompositor";
  CompositionInfoDialog& dialog = Dialogs().composition_info;
  ShowAndPress(item, CompositorPanel::kCompositionInfo);
  ExpectOpen(dialog, true);
  qel::Geometry g;
  On([&] { g = dialog.GetFrame()->GetGeometry(); });
  EXPECT_EQ((std::array<int32_t, 4>{g.x, g.y, g.width, g.height}), (std::array<int32_t, 4>{48, 80, 384, 200}));
  EXPECT_EQ(Text(dialog.GetDescriptionField()), "first");
  EXPECT_EQ(Text(dialog.GetAuthorField()), "ann");
  // The frame's own colour inside it, the canvas around it.
  const WindowPicture shown = Grab();
  EXPECT_TRUE(ChannelsNear(shown.At(g.x + 3, g.y + g.height - 3), CompositorDialog::kBackground & 0xffffff, 2))
      << std::hex << shown.At(g.x + 3, g.y + g.height - 3);
  EXPECT_FALSE(ChannelsNear(shown.At(g.x - 3, g.y + 3), CompositorDialog::kBackground & 0xffffff, 2));

  // Typed text and Enter apply nothing; Cancel closes, and the next show has the item's texts again.
  Click(dialog.GetAuthorField());
  input_.Tap(XK_End);
  Type("zed\n");
  ExpectOpen(dialog, true);
  EXPECT_EQ(Text(dialog.GetAuthorField()), "annzed");
  Click(dialog.GetCancelButton());
  ExpectOpen(dialog, false);
  EXPECT_EQ(Text(dialog.GetAuthorField()), "") << "Cancel empties the fields";
  On([&] { EXPECT_EQ(item->composition_author_, "ann"); });
  ShowAndPress(item, CompositorPanel::kCompositionInfo);
  EXPECT_EQ(Text(dialog.GetAuthorField()), "ann");
  // The close button is a Cancel too.
  Click(dialog.GetCloseButton());
  ExpectOpen(dialog, false);

  // "Ok" stores both texts and writes the composition.
  ShowAndPress(item, CompositorPanel::kCompositionInfo);
  Click(dialog.GetDescriptionField());
  input_.Tap(XK_End);
  Type("er");
  Click(dialog.GetOkButton());
  ExpectOpen(dialog, false);
  On([&] {
    EXPECT_EQ(item->composition_description_, "firster");
    EXPECT_EQ(item->composition_author_, "ann");
    EXPECT_FALSE(item->unsaved_);
  });
  EXPECT_NE(FileText(document).find("firster"), std::string::npos);
  // Gone, it gives the canvas back to the pointer: the grabs are the compositor's no longer.
  const WindowPicture hidden = Grab();
  EXPECT_FALSE(ChannelsNear(hidden.At(g.x + 3, g.y + g.height - 3), CompositorDialog::kBackground & 0xffffff, 2));
}

TEST_F(CompositorDialogsTest, ShaderPassInfoRefusesWhatCannotBeAFolderAndRenamesEntryAndFolder) {
  OpenWithDialogs("shader pass info", 480, 360);
  if (HasFatalFailure()) return;
  std::shared_ptr<ProceduralImageItem> item;
  On([&] { item = SavedComposition("AB"); });
  const std::filesystem::path folder = scratch_.Root() / "Comp";
  ASSERT_TRUE(std::filesystem::is_directory(folder / "B"));
  ShaderPassInfoDialog& dialog = Dialogs().shader_pass_info;
  // Without a current pass the button shows nothing.
  On([&] {
    auto current = item->current_pass_;
    item->current_pass_.reset();
    canvas_->SetImageItem(item, false);
    Tab().GetButton(CompositorPanel::kShaderPassInfo)->clicked_notify.emit();
    EXPECT_FALSE(dialog.IsShown());
    item->current_pass_ = current;
    Tab().Fill();
  });
  ShowAndPress(item, CompositorPanel::kShaderPassInfo);
  ExpectOpen(dialog, true);
  EXPECT_EQ(Text(dialog.GetNameField()), "B");
  On([&] {
    EXPECT_EQ(harness_->thread()->GetWindowCompositor()->GetKeyFocusArea(), dialog.GetNameField()->GetTextInput());
  });
  for (const char* refused : {"a:b", ".hidden", "x/y", "con", ""}) {
    SCOPED_TRACE(refused);
    On([&] {
      dialog.GetNameField()->GetTextInput()->SetText(refused);
      dialog.Apply();
    });
    ExpectOpen(dialog, true);
    EXPECT_EQ(Message(dialog.GetMessage()), "invalid file name.");
    On([&] { EXPECT_EQ(item->current_pass_->name_, "B"); });
  }
  // The message goes at the next edit; typing lands in the name field, which kept the key focus.
  On([&] { dialog.GetNameField()->GetTextInput()->SetText(""); });
  Type("blur");
  EXPECT_EQ(Message(dialog.GetMessage()), "");
  EXPECT_EQ(Text(dialog.GetNameField()), "blur");
  int32_t entry_before = 0, entry_after = 0;
  On([&] { entry_before = Tab().GetList()->GetItem(1)->name_texture->GetWidth(); });
  Click(dialog.GetOkButton());
  ExpectOpen(dialog, false);
  On([&] {
    EXPECT_EQ(item->passes_[1]->name_, "blur");
    entry_after = Tab().GetList()->GetItem(1)->name_texture->GetWidth();
  });
  EXPECT_GT(entry_after, entry_before) << "the list entry shows the longer name";
  EXPECT_TRUE(std::filesystem::is_directory(folder / "blur"));
  EXPECT_FALSE(std::filesystem::exists(folder / "B"));
}

TEST_F(CompositorDialogsTest, CreateLayerCompilesTheClipboardUnderAValidNameOnly) {
  OpenWithDialogs("create layer", 480, 360);
  if (HasFatalFailure()) return;
  std::shared_ptr<ProceduralImageItem> item;
  On([&] { item = SavedComposition("A"); });
  CreateLayerFromClipboardDialog& dialog = Dialogs().create_layer;
  const auto passes = [&] {
    int32_t count = 0;
    On([&] { count = item->GetShaderPassCount(); });
    return count;
  };
  const auto ok_enabled = [&] {
    bool enabled = false;
    On([&] { enabled = dialog.GetOkButton()->IsEnabled(); });
    return enabled;
  };

  ShowAndPress(item, CompositorPanel::kPaste);
  ExpectOpen(dialog, true);
  EXPECT_FALSE(ok_enabled());
  Type("g");
  EXPECT_TRUE(ok_enabled());
  input_.Tap(XK_BackSpace);
  Quiet();
  EXPECT_FALSE(ok_enabled()) << "emptied again";

  struct Case {
    const char* what;
    std::string name;
    std::string clipboard;  // empty: nobody owns the clipboard
    bool opens_after;
    bool adds;  // a pass, linked or not: a source that does not compile is listed to be mended
  };
  const std::string not_utf8 = "void mainImage(out vec4 o, in vec2 p) { o = vec4(\xff\xfe 1); }";
  // Over the largest pass source: refused before any worker is asked.
  const std::string too_large = "//" + std::string(17u << 20, 'x');
  const std::vector<Case> cases = {
      {"a colon is refused", "a:b", kRedPass, true, false},
      {"a leading dot is refused", ".glow", kRedPass, true, false},
      {"an empty clipboard creates nothing", "glow", "", false, false},
      {"17 MiB of text is refused", "big", too_large, false, false},
      {"text that is not UTF-8 gives a pass that does not compile", "bad", not_utf8, false, true},
      {"a valid name and source make a pass", "Glow", kRedPass, false, true},
  };
  int32_t expected = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<qel::test::XclipOwner> owner;
    if (c.clipboard.empty()) {
      qel::test::ClearClipboardOwner();
    } else {
      owner = std::make_unique<qel::test::XclipOwner>("UTF8_STRING", c.clipboard);
      ASSERT_TRUE(owner->owns());
    }
    if (!dialog.IsShown()) ShowAndPress(item, CompositorPanel::kPaste);
    On([&] { dialog.GetFileNameField()->GetTextInput()->SetText(c.name); });
    Click(dialog.GetOkButton());
    ExpectOpen(dialog, c.opens_after);
    EXPECT_EQ(Message(dialog.GetMessage()), c.opens_after ? "invalid file name." : "");
    // What the compile worker makes arrives on the window thread; a source it refuses never does.
    if (c.adds) {
      ++expected;
      ASSERT_TRUE(WaitFor([&] { return passes() == expected; }, 30000));
    }
    harness_->WaitForIdle(200, 10000);
    EXPECT_EQ(passes(), expected);
  }
  On([&] {
    const std::shared_ptr<ShaderPass> glow = item->passes_.back();
    EXPECT_EQ(glow->name_, "Glow");
    EXPECT_EQ(std::filesystem::path(glow->file_path_).filename(), "Glow.vrlcompositor");
    EXPECT_TRUE(glow->linked_);
    EXPECT_FALSE(item->passes_[1]->linked_);
    EXPECT_EQ(Tab().GetList()->GetItemCount(), 3u) << "the tab lists the new passes";
  });
}

}  // namespace
}  // namespace dravolith::test
