#pragma once
// The single-instance guard in place of a named mutex, and the hand-off of a text from a second instance
// to the first in place of WM_COPYDATA between processes. The guard is an flock()ed file named after the
// mutex in $XDG_RUNTIME_DIR (else in a per-user 0700 folder under the temp folder); the first instance
// listens on a Unix socket beside it. Only processes of the same user are heard; a message is at most
// kMaxHandOffBytes long and must arrive within the time-out from its first byte. Connections are served
// together, each against its own deadline (with the table full, the one silent the longest makes room
// for a newcomer); a message counts against the bytes that may wait for the window only once it has
// arrived whole. The first instance acts on a message only after the sender has seen the acceptance and
// confirmed it: a sender that answers false leaves nothing behind. Each peer's refusals are logged once.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "QelPlatform/WindowTypes.h"

namespace qel::platform {

class InstanceGuard {
 public:
  static constexpr uint32_t kMaxHandOffBytes = 1u << 20;
  static constexpr uint32_t kDefaultTimeoutMs = 2000;
  // Hand-offs received but not yet handled by the window may hold this much; beyond it one is refused.
  static constexpr uint64_t kDefaultMaxWaitingBytes = 16u << 20;

  // Takes the guard named mutex_name; IsFirstInstance tells whether this process holds it. A guard that
  // cannot be made at all (no usable folder) counts as first, so the program still runs.
  explicit InstanceGuard(const std::string& mutex_name);
  // Stops listening, removes the socket and releases the guard.
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  bool IsFirstInstance() const;

  // First instance: accepts hand-offs on a thread of its own; each one is posted to target as WM_COPYDATA
  // (wParam 0, lParam a COPYDATASTRUCT that lives until the message has been handled), then the window is
  // restored when minimised and raised. False when the socket cannot be made.
  bool StartListening(HWND target);
  void StopListening();

  // Time allowed for one whole message from its first byte (and for a connection's first byte).
  void SetTimeoutMs(uint32_t timeout_ms);
  void SetMaxWaitingBytes(uint64_t bytes);
  // Bytes of received hand-offs that wait for the window (a message counts until the next one is taken).
  uint64_t WaitingBytes() const;
  // Reads the user id of the peer of a connected socket (SO_PEERCRED unless replaced, for tests).
  using PeerUidReader = std::function<bool(int socket_fd, uint32_t* uid)>;
  void SetPeerUidReader(PeerUidReader reader);

  // The folder of this user's guard and socket named mutex_name: $XDG_RUNTIME_DIR, else a private
  // folder under the temp folder named after the guard. Empty when none can be made safely.
  static std::string RuntimeFolder(const std::string& mutex_name);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Second instance: hands the text with dw_data to the first instance of mutex_name; true when it was accepted.
bool SendHandOff(const std::string& mutex_name, uintptr_t dw_data, const std::string& text,
                 uint32_t timeout_ms = InstanceGuard::kDefaultTimeoutMs);

}  // namespace qel::platform
