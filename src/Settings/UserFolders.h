#pragma once
// The per-user folder that holds the application's settings. These only build paths; they create nothing.
#include <string>

namespace dravolith {

// The user's local application-data folder ($XDG_DATA_HOME, else ~/.local/share), without a trailing
// "/"; empty when no absolute folder can be named.
std::string GetLocalAppDataFolder();
// GetLocalAppDataFolder followed by "/Dravolith"; empty when that folder is empty.
std::string GetUserDataFolder();

}  // namespace dravolith
