#pragma once
// The application's one settings store: where its file lies, which settings exist, and the process-wide
// instance. The file is "<local app data>/Dravolith/Settings/dravolith.json".
#include <string>

#include "Settings/ConfigJson.h"

namespace dravolith {

// Registers every setting of the application with its default as value and default, in table order.
void RegisterApplicationSettings(ConfigJson* store);

class DravolithConfig : public ConfigJson {
 public:
  // The store, built on the first call from any thread; it lives until the process exits.
  static DravolithConfig* GetInstance();

  // Makes the folders, registers the settings, reads the file and writes it back normalised. When the
  // folders or the file cannot be made, the store is read-only for the run and says why once.
  // The application reaches the store through GetInstance only.
  DravolithConfig();
  ~DravolithConfig() override;

  const std::string& GetUserDataFolderPath() const { return user_data_folder_; }

 private:
  void GoReadOnly(const std::string& path, const std::string& reason);

  std::string user_data_folder_;
};

}  // namespace dravolith
