// The Options dialog's controls clicked through X: each writes its setting into the store and the file on
// disk, a chosen radio button writes again over a file replaced behind the store's back, an unwritable
// settings folder keeps the change in memory and says so once, and the dialog's writes meet the main
// thread's reads without a race (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <json/json.h>

#include "DialogFrameFixture.h"  // first: it orders the store before Xlib
#include "Qel/Controls/Button.h"
#include "Qel/Tabs/TabView.h"
#include "Qel/Text/StaticText.h"
#include "Settings/DravolithConfig.h"
#include "support/LogRecorder.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::DialogKind;
using test::DialogOwner;

Json::Value ReadSettingsFile() {
  std::ifstream in(DravolithConfig::GetInstance()->GetFilePath());
  std::stringstream text;
  text << in.rdbuf();
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  if (!Json::parseFromStream(builder, text, &root, &errors)) return Json::Value();
  return root;
}

// Clicks the control through X: its tab chosen first, then a press and release on its middle.
bool ClickControl(DialogOwner& owner, size_t index) {
  const OptionControl& control = GetOptionControls()[index];
  qel::Geometry where{};
  std::string label;
  if (!owner.OnDialog([&](DialogView& view) {
        auto& options = static_cast<OptionsDialogView&>(view);
        options.GetTabView()->SelectTab(std::string_view(control.tab) == "Application" ? 0 : 1);
      })) {
    return false;
  }
  EXPECT_TRUE(owner.WaitForIdle());
  owner.OnDialog([&](DialogView& view) {
    qel::AbstractButton* button = static_cast<OptionsDialogView&>(view).GetControl(index);
    where = button->GetAbsoluteGeometry();
    label = button->GetLabelView()->GetText();
  });
  EXPECT_EQ(label, control.label);
  int x = 0, y = 0, width = 0, height = 0;
  if (!owner.Shown("About Dialog Frame", &x, &y, &width, &height)) return false;
  // The box sits at the left end of the control.
  owner.input().MoveTo(x + where.x + 8, y + where.y + where.height / 2);
  owner.input().Click(1);
  return true;
}

TEST(OptionsDialog, EachControlWritesItsSettingIntoTheStoreAndTheFile) {
  DialogOwner owner;
  ASSERT_TRUE(owner.ok());
  owner.Make(DialogKind::kOptions);
  owner.Show();
  ASSERT_TRUE(owner.WaitForView());
  struct Expected {
    const char* section;
    const char* key;
    bool after_click;  // from the defaults, in this order
  };
  const Expected expected[] = {
      {"application", "force_single_instance_of_dravolith", true},
      {"application", "restore_size_on_startup", true},
      {"rendering", "show_single_channel_as_level_of_gray", true},
      {"rendering", "show_single_channel_as_level_of_gray", false},
      {"rendering", "load_images_scaled_to_canvas", true},
      {"rendering", "load_rgb8_as_srgb", false},
      {"rendering", "gamma_correct_rgb8_on_display", false},
  };
  ASSERT_EQ(GetOptionControls().size(), std::size(expected));
  ConfigJson* store = DravolithConfig::GetInstance();
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Expected& e = expected[i];
    SCOPED_TRACE(GetOptionControls()[i].label);
    EXPECT_EQ(GetOptionControls()[i].key, std::string(e.key));
    EXPECT_EQ(store->GetBool(e.section, e.key), !e.after_click) << "before";
    ASSERT_TRUE(ClickControl(owner, i));
    EXPECT_TRUE(qel::test::WaitFor([&] {
      const Json::Value file = ReadSettingsFile();
      return store->GetBool(e.section, e.key) == e.after_click && file[e.section][e.key].isBool() &&
             file[e.section][e.key].asBool() == e.after_click;
    })) << ReadSettingsFile().toStyledString();
  }
  EXPECT_TRUE(owner.controller()->Messages().empty());
}

TEST(OptionsDialog, ShowsTheStoreAndTheChosenButtonWritesAgainOverAFileReplacedOnDisk) {
  ConfigJson* store = DravolithConfig::GetInstance();
  ASSERT_TRUE(store->SetBool("rendering", "show_single_channel_as_level_of_gray", true));
  ASSERT_TRUE(store->SetBool("rendering", "load_rgb8_as_srgb", false));
  DialogOwner owner;
  ASSERT_TRUE(owner.ok());
  owner.Make(DialogKind::kOptions);
  owner.Show();
  ASSERT_TRUE(owner.WaitForView());
  std::vector<bool> shown;
  ASSERT_TRUE(owner.OnDialog([&](DialogView& view) {
    for (size_t i = 0; i < GetOptionControls().size(); ++i) {
      shown.push_back(static_cast<OptionsDialogView&>(view).GetControl(i)->IsActive());
    }
  }));
  EXPECT_EQ(shown, (std::vector<bool>{false, false, true, false, false, false, true}));

  // Another program rewrites the file: gray level off, and a member of its own.
  const std::string path = store->GetFilePath();
  Json::Value replaced = ReadSettingsFile();
  replaced["rendering"]["show_single_channel_as_level_of_gray"] = false;
  replaced["rendering"]["load_images_scaled_to_canvas"] = true;
  {
    std::ofstream out(path + ".new");
    out << replaced.toStyledString();
  }
  std::filesystem::rename(path + ".new", path);

  // "Gray Level" is on already: its click writes true again.
  ASSERT_TRUE(ClickControl(owner, 2));
  EXPECT_TRUE(qel::test::WaitFor([&] {
    const Json::Value file = ReadSettingsFile();
    return file["rendering"]["show_single_channel_as_level_of_gray"].isBool() &&
           file["rendering"]["show_single_channel_as_level_of_gray"].asBool();
  })) << ReadSettingsFile().toStyledString();
  // What the other program changed and this one did not stays.
  EXPECT_TRUE(ReadSettingsFile()["rendering"]["load_images_scaled_to_canvas"].asBool());
  EXPECT_FALSE(ReadSettingsFile()["rendering"]["load_rgb8_as_srgb"].asBool());
}

TEST(OptionsDialog, AnUnwritableSettingsFolderKeepsTheChangeInMemoryAndTheMainWindowSaysSo) {
  ConfigJson* store = DravolithConfig::GetInstance();
  const std::filesystem::path folder = std::filesystem::path(store->GetFilePath()).parent_path();
  DialogOwner owner;
  ASSERT_TRUE(owner.ok());
  owner.Make(DialogKind::kOptions);
  owner.Show();
  ASSERT_TRUE(owner.WaitForView());
  qel::test::LogRecorder log;
  // A file where the folder was: nothing can be written there, not even by root.
  std::filesystem::rename(folder, folder.string() + ".away");
  { std::ofstream(folder.string()) << "not a folder"; }

  ASSERT_TRUE(ClickControl(owner, 0));
  EXPECT_TRUE(qel::test::WaitFor([&] { return !owner.controller()->Messages().empty(); }));
  EXPECT_TRUE(store->GetBool("application", "force_single_instance_of_dravolith"));
  ASSERT_TRUE(ClickControl(owner, 1));
  EXPECT_TRUE(qel::test::WaitFor([&] { return owner.controller()->Messages().size() == 2; }));
  EXPECT_TRUE(store->GetBool("application", "restore_size_on_startup"));
  for (const std::string& message : owner.controller()->Messages()) EXPECT_EQ(message, kSettingsNotSavedMessage);
  const auto saves = std::count_if(log.lines().begin(), log.lines().end(), [](const qel::test::LogRecorder::Line& line) {
    return line.text.rfind("[ConfigJson::Save] Cannot write", 0) == 0;
  });
  EXPECT_EQ(saves, 1) << "one line for the same failure";
}

TEST(OptionsDialog, TheDialogsWritesMeetTheMainThreadsReadsWithoutARace) {
  DialogOwner owner;
  ASSERT_TRUE(owner.ok());
  owner.Make(DialogKind::kOptions);
  owner.Show();
  ASSERT_TRUE(owner.WaitForView());
  constexpr int kWrites = 1000, kReads = 100000;
  std::atomic<bool> reads_done{false}, writes_done{false};
  std::atomic<int> reads{0};
  // The reads go on as long as the writes do.
  ASSERT_TRUE(owner.harness().Post([&] {
    ConfigJson* store = DravolithConfig::GetInstance();
    for (int i = 0; i < kReads || !writes_done; ++i) {
      store->GetBool("application", "force_single_instance_of_dravolith");
      ++reads;
    }
    reads_done = true;
  }));
  ASSERT_TRUE(owner.OnDialog([&](DialogView& view) {
    qel::AbstractButton* box = static_cast<OptionsDialogView&>(view).GetControl(0);
    for (int i = 0; i < kWrites; ++i) box->OnMouseClick(0, 0, 1, 0);
    writes_done = true;
  }));
  EXPECT_TRUE(qel::test::WaitFor([&] { return reads_done.load(); }, 120000));
  // An even count of clicks from off: off again, in memory and in a whole file.
  EXPECT_FALSE(DravolithConfig::GetInstance()->GetBool("application", "force_single_instance_of_dravolith"));
  const Json::Value file = ReadSettingsFile();
  ASSERT_TRUE(file["application"]["force_single_instance_of_dravolith"].isBool()) << file.toStyledString();
  EXPECT_FALSE(file["application"]["force_single_instance_of_dravolith"].asBool());
}

}  // namespace
}  // namespace dravolith
