#include "Settings/UserFolders.h"

#include "QelPlatform/KnownFolders.h"

namespace dravolith {

std::string GetLocalAppDataFolder() {
  std::string folder = qel::platform::GetLocalAppDataFolder();
  // A relative folder would put the settings wherever the program happened to start.
  if (folder.empty() || folder[0] != '/') return {};
  return folder;
}

std::string GetUserDataFolder() {
  std::string folder = GetLocalAppDataFolder();
  return folder.empty() ? std::string() : folder + "/Dravolith";
}

}  // namespace dravolith
