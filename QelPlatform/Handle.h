#pragma once
// Opaque handles of waitable objects; every one is a file descriptor underneath, so one poll() waits on many.

namespace qel::platform {

struct HandleObject;
using Handle = HandleObject*;

// Closes an event, timer, thread or change handle; false for null. A thread keeps running after its handle
// closes; a wait still running on the handle in another thread keeps the object until it returns.
bool CloseHandle(Handle handle);

}  // namespace qel::platform
