/*
 * Drops the handle's reference; null is refused, since Drop needs an object.
 */
#include "QelPlatform/Handle.h"

#include "QelPlatform/Internal/HandleObject.h"

namespace qel::platform {

bool CloseHandle(Handle handle) {
  if (!handle) return false;
  handle->Drop();
  return true;
}

}  // namespace qel::platform
