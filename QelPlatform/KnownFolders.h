#pragma once
// The user's folders and the names of this computer and user; paths without a trailing "/".
#include <string>

namespace qel::platform {

// Local application data: $XDG_DATA_HOME, else ~/.local/share.
std::string GetLocalAppDataFolder();
// The user's cache, for what can be made again: $XDG_CACHE_HOME, else ~/.cache.
std::string GetCacheFolder();
// The user's documents: XDG_DOCUMENTS_DIR of the XDG user dirs, else ~/Documents.
std::string GetDocumentsFolder();
// The running program's absolute path; empty when it cannot be read.
std::string GetModulePath();
// The temporary folder: $TMPDIR, else /tmp.
std::string GetTempFolder();
// The computer's host name; empty when unknown.
std::string GetComputerName();
// The login name of the effective user; empty when unknown.
std::string GetUserName();

}  // namespace qel::platform
