#pragma once
// Waiting on handles and on the calling thread's input (its X connection and posted messages).
#include <cstdint>
#include <functional>
#include <vector>

#include "QelPlatform/Handle.h"

namespace qel::platform {

inline constexpr uint32_t kWaitObject0 = 0;
inline constexpr uint32_t kWaitTimeout = 258;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFF;
inline constexpr uint32_t kInfinite = 0xFFFFFFFF;
inline constexpr uint32_t kMaximumWaitObjects = 64;

// One source of a thread's input; MsgWaitForMultipleObjects answers input when pending() or a readable fd says so.
struct ThreadInputSource {
  std::function<bool()> pending;  // true when input is already queued (checked before polling and after each wake)
  std::vector<int> fds;           // readable => input may have arrived
};

// Adds a source to the calling thread's input; the source must stay alive until removed.
void AddThreadInputSource(ThreadInputSource* source);
// Removes a source from the calling thread's input.
void RemoveThreadInputSource(ThreadInputSource* source);

// Waits for one handle: kWaitObject0, kWaitTimeout or kWaitFailed.
uint32_t WaitForSingleObject(Handle handle, uint32_t timeout_ms);
// Waits for the lowest-index signalled handle (kWaitObject0 + i), or with wait_all until all are signalled at
// once (kWaitObject0); at most kMaximumWaitObjects handles.
uint32_t WaitForMultipleObjects(uint32_t count, const Handle* handles, bool wait_all, uint32_t timeout_ms);
// As WaitForMultipleObjects, but the calling thread's input also ends the wait, answered kWaitObject0 + count.
uint32_t MsgWaitForMultipleObjects(uint32_t count, const Handle* handles, bool wait_all, uint32_t timeout_ms);
// As WaitForSingleObject, but a readable socket (on a listening one: a connection waits) also ends the wait,
// answered kWaitObject0 + 1. A negative socket is not watched.
uint32_t WaitForObjectOrSocket(Handle handle, int socket, uint32_t timeout_ms);

}  // namespace qel::platform
