/*
 * Builds the settings store in one pass: it works out the file's place under the user folder,
 * hands both paths to the base class, registers the built-in table, then reads the file and saves
 * it back. A step that fails does not stop the pass; it marks the store read-only, and the steps
 * that clean up, read or create the file are then skipped. The defaults are registered either way,
 * so callers can ask for a setting in a read-only run too.
 */
#include "Settings/DravolithConfig.h"

#include "QelCore/FileManager/NFileManagerWindows.h"
#include "QelCore/OutputDevice.h"
#include "QelPlatform/FileSystem.h"
#include "Settings/UserFolders.h"

namespace dravolith {

namespace {

// Fonts are 12 points at 96 DPI, so the scale is 1; kept as the product the window size is scaled by.
constexpr float kUiScale = (12.0f / 12.0f) * (96.0f / 96.0f);

// The cast drops the fraction: a scale of 1.25 would turn 795 into 993, while the present scale of
// 1 leaves 800 and 795 as they are.
int32_t ScaledPixels(int32_t pixels) { return static_cast<int32_t>(static_cast<float>(pixels) * kUiScale); }

// One row of the table. The type decides which of the value members is read; the others keep their
// defaults. Rows are filled by position, so an Int row has to give a flag before its number, and a
// String row a flag, a number and an empty pair before its text.
struct SettingRow {
  const char* section;
  const char* key;
  ConfigValueType type;
  bool flag = false;         // Bool
  int32_t number = 0;        // Int
  ConfigIntPair pixels{};    // IntPair, in pixels before the UI scale
  const char* text = "";     // String
};

// Every setting the application knows, in the order of registration.
const SettingRow kSettings[] = {
    {"application", "force_single_instance_of_dravolith", ConfigValueType::Bool, false},
    {"application", "restore_size_on_startup", ConfigValueType::Bool, false},
    {"application", "tools_view_active", ConfigValueType::Bool, false},
    {"application", "files_view_active", ConfigValueType::Bool, false},
    {"application", "restore_tool_view", ConfigValueType::Bool, true},
    {"application", "tool_bar_revealed", ConfigValueType::Bool, true},
    {"application", "status_bar_revealed", ConfigValueType::Bool, true},
    {"application", "window_size", ConfigValueType::IntPair, false, 0, {800, 795}},
    // The program that opens a pass source for editing; empty: xdg-open.
    {"application", "external_editor", ConfigValueType::String, false, 0, {}, ""},
    {"network", "port", ConfigValueType::Int, false, 2001},
    {"network", "open_network_when_dravolith_starts", ConfigValueType::Bool, false},
    {"network", "allow_remote_clients", ConfigValueType::Bool, false},
    {"network", "max_received_image_megabytes", ConfigValueType::Int, false, 1024},
    {"rendering", "show_single_channel_as_level_of_gray", ConfigValueType::Bool, false},
    {"rendering", "load_images_scaled_to_canvas", ConfigValueType::Bool, false},
    {"rendering", "load_rgb8_as_srgb", ConfigValueType::Bool, true},
    {"rendering", "gamma_correct_rgb8_on_display", ConfigValueType::Bool, true},
    {"color_management", "enable_ocio", ConfigValueType::Bool, false},
    {"color_management", "ocio_config", ConfigValueType::String, false, 0, {}, "OCIOACES103Config"},
    {"color_management", "ocio_custom_config_file", ConfigValueType::String, false, 0, {}, ""},
    {"format_conversion_preset", "active", ConfigValueType::String, false, 0, {}, "standard"},
    {"format_conversion_preset", "uuid", ConfigValueType::String, false, 0, {}, "00000000-0000-0000-0000-000000000000"},
    {"format_conversion_preset", "view", ConfigValueType::String, false, 0, {}, "square"},
};

}  // namespace

// Each row's value goes in twice, as the current value and as the default, so a setting missing
// from the file keeps what the table says.
void RegisterApplicationSettings(ConfigJson* store) {
  for (const SettingRow& row : kSettings) {
    switch (row.type) {
      case ConfigValueType::Bool: store->AddBool(row.section, row.key, row.flag, row.flag, ""); break;
      case ConfigValueType::Int: store->AddInt(row.section, row.key, row.number, row.number, ""); break;
      case ConfigValueType::IntPair: {
        // The pair is scaled here, so the store holds scaled pixels while the table stays in
        // unscaled ones.
        const ConfigIntPair pair{ScaledPixels(row.pixels.first), ScaledPixels(row.pixels.second)};
        store->AddIntPair(row.section, row.key, pair, pair, "");
        break;
      }
      case ConfigValueType::String: store->AddString(row.section, row.key, row.text, row.text, ""); break;
      // A row of either type would be passed over without a message; adding such a setting needs a
      // member in the row and a case here.
      case ConfigValueType::UInt:
      case ConfigValueType::Float: break;  // no setting of these types exists
    }
  }
}

// The local static is built once even when several threads arrive together; the others wait until
// the constructor is done. Callers share the object and must not delete it.
DravolithConfig* DravolithConfig::GetInstance() {
  static DravolithConfig instance;
  return &instance;
}

DravolithConfig::DravolithConfig() {
  user_data_folder_ = GetUserDataFolder();
  // An empty user folder has to stay empty through both paths. Appending to it would give
  // "/Settings/dravolith.json", a place at the root of the file system.
  const std::string folder = user_data_folder_.empty() ? std::string() : user_data_folder_ + "/Settings";
  const std::string file = folder.empty() ? std::string() : folder + "/dravolith.json";
  SetFolderPath(folder);
  SetFilePath(file);

  qel::NFileManager& files = qel::GetFileManager();
  if (folder.empty()) {
    GoReadOnly("(local application data)", "no usable home folder");
  } else if (!files.FileExists(folder) && !files.MakeDirectory(folder, true)) {
    GoReadOnly(folder, "the folder cannot be made: " +
                           qel::platform::GetFileErrorText(qel::platform::GetLastFileError()));
  }

  // Registration comes before Load, so the file's values meet settings that already exist, and it
  // lies outside the read-only test so that the defaults are there without a file.
  RegisterApplicationSettings(this);

  if (!IsReadOnly()) {
    // A folder of that name would pass the existence test below and be handed to Load, so it is
    // ruled out first.
    if (files.IsDirectory(file)) {
      GoReadOnly(file, "a folder stands in the file's place");
    } else {
      RemoveStaleTemporaryFiles();
      if (files.FileExists(file)) {
        Load();
      } else {
        // Made without truncation: another instance may have written it a moment ago.
        int handle = qel::platform::OpenFileForWriting(file, qel::platform::FileDisposition::kOpenAlways);
        // The handle serves just to bring the file into being and is closed at once; the content
        // comes from the Save that ends the constructor.
        if (handle == qel::platform::kInvalidFile) {
          GoReadOnly(file, "the file cannot be made: " +
                               qel::platform::GetFileErrorText(qel::platform::GetLastFileError()));
        } else {
          qel::platform::CloseFile(handle);
        }
      }
    }
  }
  // Every start writes the file once, normalised to the registered settings.
  Save();
}

DravolithConfig::~DravolithConfig() = default;

// Marks the store and logs the reason, then lets the constructor go on. At most one call happens
// in a run: the two folder failures exclude each other, and the file checks are skipped once the
// store is read-only.
void DravolithConfig::GoReadOnly(const std::string& path, const std::string& reason) {
  SetReadOnly(true);
  qel::LogPrintf(0, "[DravolithConfig::DravolithConfig] Settings are not saved in this run: \"%s\": %s.",
                 path.c_str(), reason.c_str());
}

}  // namespace dravolith
