// The conversion window on its own thread beside a stand-in main window: presets made, chosen, saved and
// deleted through the view's handlers; the `active` setting; the window leaving its owner usable; and
// "Convert!" writing the current image with its outcome on the status line.
#include "DialogFrameFixture.h"

#include <filesystem>
#include <fstream>
#include <tuple>

#include "Common/ImageLoadRequest.h"
#include "Conversion/ConversionFormats.h"
#include "Dialogs/FormatConversionDialog.h"
#include "Qel/Areas/Frame.h"
#include "Qel/Areas/Geometry.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Controls/ComboBox.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Text/TextInput.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "support/ScratchDir.h"

namespace dravolith::test {
namespace {

namespace fs = std::filesystem;

// Options that differ from OtherOptions in every way the tests look for, so a control that is not
// restored shows up. The format is looked up by name and does not depend on the table's order. The
// output folder is only stored and compared; no test writes there.
ConversionJobInput EveryOptionSet() {
  ConversionJobInput o;
  o.format_index = FindConversionFormatIndex("BC7_UNORM");
  o.filter_index = 2;
  o.srgb = ConversionSrgbMode::kInputOutput;
  o.address = ConversionAddressMode::kWrap;
  o.separate_alpha = o.premultiplied_alpha = o.dx10_header = true;
  o.use_gpu = false;
  o.horizontal_flip = o.vertical_flip = o.preserve_existing = true;
  o.prefix = "p_";
  o.suffix = "_s";
  o.mipmaps = "3";
  o.output_folder = "/tmp/elsewhere";
  return o;
}

// Only these three are set, the rest keep the defaults of ConversionJobInput.
ConversionJobInput OtherOptions() {
  ConversionJobInput o;
  o.format_index = 0;
  o.filter_index = 0;
  o.mipmaps = "0";
  return o;
}

// Packs every option into one value so that two inputs can be compared with a single ==. The tuple
// holds copies, so a temporary may be passed. An option added to ConversionJobInput must be added
// here as well, or the tests will not notice when it gets lost.
auto Controls(const ConversionJobInput& o) {
  return std::make_tuple(o.format_index, o.filter_index, o.srgb, o.address, o.separate_alpha, o.premultiplied_alpha,
                         o.dx10_header, o.use_gpu, o.horizontal_flip, o.vertical_flip, o.preserve_existing, o.prefix,
                         o.suffix, o.mipmaps, o.output_folder);
}

// An uncompressed 32-bit TGA of a gradient.
void WriteTga(const std::string& path, uint8_t width, uint8_t height) {
  // The TGA header is 18 bytes and stays zero apart from the fields set here: type 2 is
  // uncompressed true colour, then the low bytes of width and height, 32 bits per pixel and 8 bits
  // of alpha. With the high bytes left at zero, a side can be 255 at most.
  std::string bytes(18, '\0');
  bytes[2] = 2;
  bytes[12] = static_cast<char>(width);
  bytes[14] = static_cast<char>(height);
  bytes[16] = 32;
  bytes[17] = 8;
  // The bytes of a pixel are in the order blue, green, red, alpha. For the 8 by 8 image used
  // below, i ends at 63, which gives 252 and 126, so the gradient does not wrap.
  for (int i = 0; i < width * height; ++i) bytes += {static_cast<char>(i * 4), static_cast<char>(i * 2), 'x', '\xff'};
  // The stream is a temporary, so the file is flushed and closed by the end of this statement and
  // can be read as soon as the function returns.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Active() { return DravolithConfig::GetInstance()->GetString("format_conversion_preset", "active"); }

class FormatConversionWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(owner_.ok());
    // The settings object is shared by all tests in the process, so each one starts from a known
    // value. A test that needs another one sets it before Open, since the window reads it while it
    // is being built.
    DravolithConfig::GetInstance()->SetString("format_conversion_preset", "active", "standard");
    folder_ = scratch_.Path("Preset");
  }
  // Shows the window over the preset folder and waits for its view.
  void Open() {
    // The frame is made on the owner's thread like the other dialogs, but by this factory, because
    // it also needs the preset folder.
    owner_.MakeWith([this](ImageController* caller) { return std::make_unique<FormatConversionDialog>(caller, folder_); });
    owner_.Show();
    ASSERT_TRUE(owner_.WaitForView());
  }
  // Runs fn with the view on the window's thread.
  void OnView(const std::function<void(FormatConversionDialogView&)>& fn) {
    ASSERT_TRUE(owner_.OnDialog([&](DialogView& view) { fn(static_cast<FormatConversionDialogView&>(view)); }));
  }
  // Goes through the name prompt as the user would and returns the key that is chosen afterwards.
  // When the name is refused or empty, that is still the earlier preset's key, and a refused name
  // also leaves the prompt open.
  std::string NewPreset(FormatConversionDialogView& view, const std::string& name) {
    view.OnNewPreset();
    view.GetPromptInput()->SetText(name);
    view.OnPresetNameAccepted();
    return view.GetSelectedPresetKey();
  }

  DialogOwner owner_;
  qel::test::ScratchDir scratch_;
  std::string folder_;
};

TEST_F(FormatConversionWindow, APresetRestoresEveryControlAndSaveAndDeleteActOnTheChosenOne) {
  Open();
  EXPECT_TRUE(owner_.OwnerEnabled());  // not modal
  OnView([&](FormatConversionDialogView& view) {
    EXPECT_TRUE(view.IsBuilt());
    EXPECT_EQ(view.GetFormatIndex(), 0);
    EXPECT_EQ(view.GetFilterIndex(), 0);
    view.ApplyToControls(EveryOptionSet());
    ASSERT_EQ(Controls(view.ReadControls()), Controls(EveryOptionSet()));
    const std::string first = NewPreset(view, "all set");
    EXPECT_FALSE(view.GetPrompt()->IsVisible());
    EXPECT_TRUE(view.GetPromptInput()->GetText().empty());
    ASSERT_FALSE(first.empty());
    // Making a preset also chooses it, and the choice is written to the settings at once.
    EXPECT_EQ(Active(), first);
    EXPECT_TRUE(fs::exists(view.GetStore().GetPath(first)));

    // Change everything, then choose the preset again: every control comes back.
    view.ApplyToControls(OtherOptions());
    // The only preset is already the chosen one, so picking the same entry again has to load it
    // once more.
    view.GetPresetCombo()->SetSelectedIndex(0);
    EXPECT_EQ(Controls(view.ReadControls()), Controls(EveryOptionSet()));

    // Save rewrites the chosen preset's own file.
    view.ApplyToControls(OtherOptions());
    view.OnSavePreset();
    // Still one file in the folder: saving has replaced the preset and not added another.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
    Json::Value saved;
    ASSERT_TRUE(view.GetStore().Load(first, &saved));
    // Starts from the opposite options on purpose. Anything missing from the saved file would keep
    // its value from here and fail the comparison.
    ConversionJobInput applied = EveryOptionSet();
    ApplyConversionPreset(saved, &applied);
    EXPECT_EQ(Controls(applied), Controls(OtherOptions()));

    // Names that make no file of their own keep the prompt open with the reason; an empty one closes it.
    for (const char* bad : {"../x", "a/b", "con", ".hidden"}) {
      // A refused name leaves the earlier preset chosen.
      EXPECT_TRUE(NewPreset(view, bad) == first) << bad;
      EXPECT_TRUE(view.GetPrompt()->IsVisible()) << bad;
      EXPECT_EQ(view.GetPromptError()->GetText(), kInvalidPresetName) << bad;
      // Closes the prompt, so the next name has to open it again and show the reason by itself.
      view.OnPresetNameCancelled();
    }
    EXPECT_EQ(NewPreset(view, ""), first);
    EXPECT_FALSE(view.GetPrompt()->IsVisible());

    // Delete the first of two: its file and entry go, the next one is chosen and remembered.
    const std::string second = NewPreset(view, "second");
    view.GetPresetCombo()->SetSelectedIndex(0);
    // Delete acts on whatever is chosen, so the test stops here if that is not the first preset.
    ASSERT_EQ(view.GetSelectedPresetKey(), first);
    view.OnDeletePreset();
    EXPECT_FALSE(fs::exists(view.GetStore().GetPath(first)));
    EXPECT_FALSE(view.GetStore().Has(first));
    EXPECT_EQ(view.GetSelectedPresetKey(), second);
    EXPECT_EQ(view.GetPresetCombo()->GetItemCount(), 1);
    EXPECT_EQ(Active(), second);
  });
  owner_.harness().Call([&] { owner_.frame()->Hide(); });
  EXPECT_TRUE(owner_.Hidden(kFormatConversionTitle));
}

TEST_F(FormatConversionWindow, ActiveIsReadWhileBuildingAndWrittenOnlyOnLaterChoices) {
  ConversionPresetStore store(folder_);
  // Fixed ids make the keys predictable and keep the two presets apart.
  const char* ids[] = {"11111111-1111-4111-8111-111111111111", "22222222-2222-4222-8222-222222222222"};
  ConversionJobInput unknown_format = EveryOptionSet();
  const std::string keep = store.Create("keep", EveryOptionSet(), ids[0], {}, nullptr);
  Json::Value odd = MakeConversionPreset("odd", ids[1], {}, unknown_format);
  // The options hold a format as an index and cannot express an unknown name, so the name is
  // changed in the finished JSON before it is written.
  odd["preset"]["format"] = "NOT_A_FORMAT";
  ASSERT_TRUE(store.Write(odd));
  const std::string odd_key = ConversionPresetKey(odd);
  DravolithConfig::GetInstance()->SetString("format_conversion_preset", "active", keep);
  Open();
  OnView([&](FormatConversionDialogView& view) {
    // Building the window picks the preset named in the settings and fills the controls from it.
    EXPECT_EQ(view.GetSelectedPresetKey(), keep);
    EXPECT_EQ(Controls(view.ReadControls()), Controls(EveryOptionSet()));
    EXPECT_EQ(Active(), keep);
    // A format outside the table leaves the combo box without a choice, and "Convert!" does nothing.
    const qel::ActionItem::StoreString probe(odd_key);
    // The entry is found by its key, so the test does not depend on the order in which the presets
    // are listed.
    view.GetPresetCombo()->SetSelectedIndex(view.GetPresetCombo()->FindItem(&probe));
    EXPECT_EQ(Active(), odd_key);
    // -1 stands for no choice. OnConvert has to stop on it before it starts a job or touches the
    // status line.
    EXPECT_EQ(view.GetFormatIndex(), -1);
    EXPECT_EQ(view.GetFormatCombo()->GetSelectedValue(), nullptr);
    view.OnConvert();
    EXPECT_EQ(view.GetRunningJobs(), 0);
    EXPECT_EQ(view.GetStatusLine()->GetText(), "");
  });
}

TEST_F(FormatConversionWindow, ActiveNamingNoListedPresetLeavesTheLastListedChosenAndUnwritten) {
  DravolithConfig::GetInstance()->SetString("format_conversion_preset", "active", "gone-key");
  ConversionPresetStore store(folder_);
  store.Create("only", EveryOptionSet(), "33333333-3333-4333-8333-333333333333", {}, nullptr);
  Open();
  OnView([&](FormatConversionDialogView& view) {
    // A key is the preset's name, a hyphen and its id. With a single preset in the folder, the
    // last one listed is this one.
    EXPECT_EQ(view.GetSelectedPresetKey(), "only-33333333-3333-4333-8333-333333333333");
    // The fallback was not the user's choice, so the setting keeps the name it had.
    EXPECT_EQ(Active(), "gone-key");
  });
}

TEST_F(FormatConversionWindow, ConvertWritesTheCurrentImageAndTheStatusLineShowsTheOutcome) {
  const std::string image = scratch_.Path("pictures/b.tga");
  fs::create_directories(scratch_.Path("pictures"));
  fs::create_directories(scratch_.Path("out"));
  WriteTga(image, 8, 8);
  // A plain file where the second case expects its output folder, so nothing can be written
  // beneath it and the job has to fail.
  scratch_.WriteFile("not-a-folder", "x");
  owner_.harness().Call([&] {
    // The controller gets an image already in memory under the path of the file on disk, so no
    // load has to be waited for.
    ImageLoadRequest request;
    request.path = image;
    request.source_name = "b.tga";
    request.image = std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, 8, 8, 1);
    ASSERT_TRUE(owner_.controller()->AddLoadedImage(request));
  });
  Open();
  // (output folder, what the status line must hold)
  const std::pair<std::string, std::string> cases[] = {
      {scratch_.Path("out"), scratch_.Path("out/b.dds")},
      {scratch_.Path("not-a-folder"), " FAILED"},
  };
  for (const auto& [folder, expected] : cases) {
    OnView([&](FormatConversionDialogView& view) {
      ConversionJobInput o = OtherOptions();
      o.format_index = FindConversionFormatIndex("BC7_UNORM");
      o.mipmaps = "1";
      o.output_folder = folder;
      view.ApplyToControls(o);
      view.OnConvert();
      // Checked in the same call that starts the job, so the job must still count as running here,
      // however quickly its work is done.
      EXPECT_EQ(view.GetRunningJobs(), 1);
    });
    std::string status;
    EXPECT_TRUE(qel::test::WaitFor([&] {
      OnView([&](FormatConversionDialogView& view) {
        // The text is taken only when no job is running. Until then it stays empty and the wait
        // goes on, so the second case cannot pick up the status left by the first.
        status = view.GetRunningJobs() == 0 ? view.GetStatusLine()->GetText() : "";
      });
      return !status.empty();
    }));
    // b.tga becomes b.dds in the chosen folder, and its full path is part of the status. A failed
    // job is recognised by the word at the end.
    EXPECT_NE(status.find(expected), std::string::npos) << status;
  }
  EXPECT_TRUE(fs::is_regular_file(scratch_.Path("out/b.dds")));
}

TEST_F(FormatConversionWindow, ANewStatusRepaintsTheStatusLineAlone) {
  Open();
  ConversionJobOutcome written;
  written.succeeded = true;
  // The 300 letters make the path far too long for the line, which tests that the text does not
  // spread the repaint beyond it. The outcomes are made by hand, so no conversion runs.
  written.transcript = "reading b.tga\nwriting " + std::string(300, 'd') + "/b.dds\n";
  ConversionJobOutcome failed;
  failed.message = "ERROR: the output folder is no folder FAILED";
  // (what changes the status line)
  const std::pair<const char*, std::function<void(FormatConversionDialogView&)>> changes[] = {
      {"Convert! with no image", [](FormatConversionDialogView& view) { view.OnConvert(); }},
      {"a written path wider than the window", [&](FormatConversionDialogView& view) { view.ShowOutcome(written); }},
      {"a failure", [&](FormatConversionDialogView& view) { view.ShowOutcome(failed); }},
      {"a path again", [&](FormatConversionDialogView& view) { view.ShowOutcome(written); }},
  };
  // The order of the changes matters: each must leave a text that differs from the one before,
  // which is why the two written paths have a failure between them.
  for (const auto& [name, change] : changes) {
    OnView([&](FormatConversionDialogView& view) {
      // OnView runs this on the dialog's own thread, so the current thread is the dialog's. Both
      // draws happen within one call, so no other posted work can slip a repaint in between them.
      qel::WindowThread* thread = qel::GetCurrentWindowThread();
      qel::WindowCompositor* compositor = thread->GetWindowCompositor();
      view.ApplyToControls(OtherOptions());
      // Whatever waits is drawn first; then one frame after the change alone.
      thread->ProcessRelayoutQueue();
      compositor->Draw(false, false);
      // Read after the first draw, so the only thing that can alter the text from here on is the
      // change being tested.
      const std::string before = view.GetStatusLine()->GetText();
      change(view);
      thread->ProcessRelayoutQueue();
      compositor->Draw(false, false);
      const qel::Geometry line = view.GetStatusLine()->GetAbsoluteGeometry();
      const qel::Geometry repainted = compositor->GetLastRepaintedRect();
      EXPECT_NE(view.GetStatusLine()->GetText(), before) << name;
      // An empty rectangle would pass the next check without anything having been drawn, so it is
      // ruled out first.
      EXPECT_FALSE(qel::IsEmptyRect(repainted)) << name;
      // The intersection equals the repainted area only when that area lies wholly inside the
      // line. If the line were 20 high and the repaint 40, the intersection would be 20 high and
      // the two would differ.
      EXPECT_EQ(qel::Intersection(repainted, line), repainted)
          << name << ": repainted " << repainted.x << "," << repainted.y << " " << repainted.width << "x"
          << repainted.height << ", the line is " << line.x << "," << line.y << " " << line.width << "x" << line.height;
    });
  }
}

}  // namespace
}  // namespace dravolith::test
