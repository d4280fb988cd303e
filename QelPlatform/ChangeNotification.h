#pragma once
// Change notifications: signalled when a file directly in the folder is written, closed after writing or moved in.
#include <string>

#include "QelPlatform/Handle.h"

namespace qel::platform {

// Watches folder for last-write changes; null when the folder cannot be watched.
Handle FindFirstChangeNotification(const std::string& folder);
// Re-arms the notification: drops the changes seen so far, so it waits for the next one.
bool FindNextChangeNotification(Handle notification);
// Stops watching and closes the handle.
bool FindCloseChangeNotification(Handle notification);

}  // namespace qel::platform
