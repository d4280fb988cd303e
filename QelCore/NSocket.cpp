#include "QelCore/NSocket.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>

#include "QelCore/OutputDevice.h"
#include "QelCore/ServerInterface.h"
#include "QelPlatform/Socket.h"

namespace qel {

namespace {

using Clock = std::chrono::steady_clock;

// How long the receive thread waits for bytes per pass, so a closed socket is noticed quickly.
constexpr uint32_t kPassTimeoutMs = 1000;
// What stands for no deadline: long enough for any peer, short enough to add to a clock reading.
constexpr uint64_t kNoMessageDeadlineMs = uint64_t{1} << 40;
// The pause between looks at a partial message that has not changed.
constexpr auto kStallStep = std::chrono::milliseconds(5);

// Milliseconds left before the deadline; kSocketNoTimeout stays without limit.
uint32_t Remaining(uint32_t timeout_ms, Clock::time_point start) {
  if (timeout_ms == kSocketNoTimeout) return kSocketNoTimeout;
  auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return spent >= timeout_ms ? 0 : static_cast<uint32_t>(timeout_ms - spent);
}

}  // namespace

// --- NSocket ---

NSocket::~NSocket() {
  CloseAndWait();
  std::lock_guard lock(thread_mutex_);
  // Only a socket destroyed from its own callback gets here with a thread; it cannot wait for itself.
  for (std::thread* thread : {&thread_, &retired_thread_}) {
    if (thread->joinable()) {
      LogPrintf(0, "[NSocket::~NSocket] destroyed from its own receive thread");
      thread->detach();
    }
  }
}

int NSocket::WaitFor(int handle, bool write, uint32_t timeout_ms) {
  return platform::WaitForSocket(handle, write, timeout_ms);
}

bool NSocket::Connect(const std::string& address, uint32_t port, int family, int type) {
  if (IsServer() || IsOpen()) return false;
  if (family != platform::kAddressFamilyInet || port > 65535) {
    LogPrintf(0, "[NSocket::Connect] unsupported family %d or port %u", family, port);
    return false;
  }
  int handle = platform::ConnectSocket(address, port, type, 1000);
  if (handle < 0) {
    LogPrintf(1, "[NSocket::Connect] \"%s\" %u: %s", address.c_str(), port, GetSystemErrorText(-1).c_str());
    return false;
  }
  handle_.store(handle);
  OnEvent(kSocketConnected);
  return true;
}

bool NSocket::Bind(const std::string& address, uint32_t port, int family, int type, uint32_t flags) {
  if (!IsServer() || IsOpen()) return false;
  if (family != platform::kAddressFamilyInet || port > 65535) {
    LogPrintf(0, "[NSocket::Bind] unsupported family %d or port %u", family, port);
    return false;
  }
  // A text that is no address is refused rather than taken as every interface.
  bool broadcast = false;
  int handle = platform::CreateBoundSocket(address, port, type, (flags & kSocketReuseAddress) != 0,
                                           (flags & kSocketBroadcast) != 0, &broadcast);
  if (handle < 0) {
    LogPrintf(0, "[NSocket::Bind] \"%s\" %u: %s", address.c_str(), port, GetSystemErrorText(-1).c_str());
    broadcast_.store(false);
    return false;
  }
  broadcast_.store(broadcast);
  handle_.store(handle);
  return true;
}

bool NSocket::Attach(int handle) {
  if (handle < 0 || IsServer() || IsOpen() || IsThreadRunning()) return false;
  if (!platform::IsStreamSocket(handle)) {
    LogPrintf(0, "[NSocket::Attach] handle %d is no stream socket", handle);
    return false;
  }
  handle_.store(handle);
  return true;
}

bool NSocket::ShareListener(int listener) {
  if (listener < 0 || !IsServer() || IsOpen() || IsThreadRunning()) return false;
  int handle = platform::DuplicateSocket(listener);
  if (handle < 0) {
    LogPrintf(0, "[NSocket::ShareListener] %s", GetSystemErrorText(-1).c_str());
    return false;
  }
  shared_listener_.store(true);
  handle_.store(handle);
  return true;
}

uint64_t NSocket::MessageAllowanceMs(uint64_t bytes) const {
  // No whole-message deadline: only the silence of the read time-out ends a slow peer.
  if (message_floor_ms_.load() == kSocketNoTimeout) return kNoMessageDeadlineMs;
  return message_floor_ms_.load() + bytes * 1000 / std::max<uint32_t>(message_min_rate_.load(), 1);
}

int NSocket::Receive(void* buffer, int size, uint32_t timeout_ms, bool* closed, bool peek) {
  if (!buffer || size <= 0) return 0;
  const bool packet = IsPacketMode();
  const bool stream = !packet && !broadcast_.load();
  const int offset = packet ? kAddressHeaderSize : 0;
  if (packet && size < kAddressHeaderSize) return -1;
  uint8_t* target = static_cast<uint8_t*>(buffer) + offset;
  const size_t room = static_cast<size_t>(size - offset);

  std::shared_lock lock(handle_use_);
  const int handle = handle_.load();
  if (handle < 0) return -1;
  SocketAddress sender;
  // Bytes already waiting are taken without a wait; otherwise wait for them within the time-out.
  auto attempt = [&]() -> int64_t {
    if (stream) return platform::ReceiveSocket(handle, target, room, peek);
    return platform::ReceiveSocketFrom(handle, target, room, &sender);
  };
  Clock::time_point start = Clock::now();
  int64_t count = attempt();
  while (count == platform::kSocketWouldBlock) {
    uint32_t left = Remaining(timeout_ms, start);
    int ready = WaitFor(handle, false, left);
    if (ready <= 0) return ready;
    // Close wakes the wait by shutting the socket down; a datagram socket then still has nothing.
    if (handle_.load() != handle) return -1;
    count = attempt();
    if (count == platform::kSocketWouldBlock && left == 0) return 0;
  }
  if (count < 0) return -1;
  if (stream) {
    if (count == 0) {
      if (closed) *closed = true;
      return 0;
    }
    if (!peek) consumed_.fetch_add(static_cast<uint64_t>(count));
    return static_cast<int>(count);
  }
  if (handle_.load() != handle) return -1;
  AddPeer(sender);
  if (packet) {
    std::memcpy(buffer, sender.bytes, kAddressHeaderSize);
    count += kAddressHeaderSize;
  }
  return static_cast<int>(count);
}

void NSocket::AddPeer(const SocketAddress& peer) {
  std::lock_guard lock(peers_mutex_);
  peers_.remove_if([&](const SocketAddress& known) { return platform::IsSameSocketPeer(known, peer); });
  // A bounded list: a stream of forged senders cannot grow it, and each relay stays cheap.
  while (peers_.size() >= kMaxPeers) peers_.pop_front();
  peers_.push_back(peer);
}

size_t NSocket::GetPeerCount() const {
  std::lock_guard lock(peers_mutex_);
  return peers_.size();
}

int NSocket::Send(const void* bytes, int count, uint32_t timeout_ms) {
  if (!IsOpen()) {
    OnError(0, "Socket is closed");
    return 0;
  }
  if (!bytes || count <= 0) return 0;
  const uint8_t* data = static_cast<const uint8_t*>(bytes);
  const bool packet = IsPacketMode();
  if (!packet && !broadcast_.load()) {
    std::shared_lock lock(handle_use_);
    const int handle = handle_.load();
    if (handle < 0) return 0;
    Clock::time_point start = Clock::now();
    int sent = 0;
    while (sent < count) {
      int64_t written = platform::SendSocket(handle, data + sent, static_cast<size_t>(count - sent));
      if (written > 0) {
        sent += static_cast<int>(written);
        continue;
      }
      if (written == -1) return -1;
      int ready = WaitFor(handle, true, Remaining(timeout_ms, start));
      if (ready < 0) return -1;
      // Out of time: nothing sent is a time-out; a message cut in the middle is a failure.
      if (ready == 0) return sent == 0 ? 0 : -1;
    }
    return sent;
  }
  if (packet) {
    if (count < kAddressHeaderSize) return -1;
    SocketAddress target;
    std::memcpy(target.bytes, data, kAddressHeaderSize);
    if (!platform::IsBroadcastAddress(target)) {
      if (!platform::IsInetAddress(target)) return -1;
      std::shared_lock lock(handle_use_);
      const int handle = handle_.load();
      if (handle < 0) return 0;
      if (WaitFor(handle, true, timeout_ms) != 1) return -1;
      int64_t written = platform::SendSocketTo(handle, data + kAddressHeaderSize,
                                               static_cast<size_t>(count - kAddressHeaderSize), target);
      return written < 0 ? -1 : static_cast<int>(written);
    }
    SendToPeers(data + kAddressHeaderSize, count - kAddressHeaderSize, nullptr);
    return 0;
  }
  SendToPeers(data, count, nullptr);
  return 0;
}

void NSocket::SendToPeers(const uint8_t* payload, int count, const SocketAddress* except) {
  std::shared_lock lock(handle_use_);
  const int handle = handle_.load();
  if (handle < 0 || count < 0) return;
  std::lock_guard peers_lock(peers_mutex_);
  for (auto it = peers_.begin(); it != peers_.end();) {
    if (except && platform::IsSameSocketPeer(*it, *except)) {
      ++it;
      continue;
    }
    int64_t written = platform::SendSocketTo(handle, payload, static_cast<size_t>(count), *it);
    it = written == -1 ? peers_.erase(it) : std::next(it);
  }
}

void NSocket::ReleaseHandle(int handle) {
  // shutdown wakes every call blocked on the handle (accept, recv, poll); the exclusive lock
  // then waits until they have left it, so the number is free only when nobody uses it.
  platform::ShutdownSocket(handle);
  std::unique_lock lock(handle_use_);
  platform::CloseSocketHandle(handle);
}

void NSocket::Close() {
  int handle = handle_.exchange(-1);
  shared_listener_.store(false);
  if (handle >= 0) {
    ReleaseHandle(handle);
    broadcast_.store(false);
  }
  std::lock_guard lock(peers_mutex_);
  peers_.clear();
}

void NSocket::CloseSocket() {
  int handle = handle_.exchange(-1);
  shared_listener_.store(false);
  if (handle >= 0) ReleaseHandle(handle);
}

bool NSocket::StartThread() {
  if (!IsOpen()) return false;
  std::lock_guard lock(thread_mutex_);
  if (thread_.joinable()) return false;
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    // The records are written under the lock, which the new thread waits for before it needs them.
    thread_ = std::thread([this, done] {
      Run();
      done->store(true);
    });
  } catch (const std::system_error& error) {
    LogPrintf(0, "[NSocket::StartThread] %s", error.what());
    return false;
  }
  thread_done_ = std::move(done);
  return true;
}

bool NSocket::IsThreadRunning() const {
  std::lock_guard lock(thread_mutex_);
  return thread_.joinable() && thread_done_ && !thread_done_->load();
}

bool NSocket::IsReceiveThread() const {
  std::lock_guard lock(thread_mutex_);
  return thread_.joinable() && thread_.get_id() == std::this_thread::get_id();
}

void NSocket::JoinThread() {
  const std::thread::id self = std::this_thread::get_id();
  std::thread current;
  std::thread retired;
  {
    // A receive thread cannot wait for itself; it stays recorded for someone else to join.
    std::lock_guard lock(thread_mutex_);
    if (thread_.joinable() && thread_.get_id() != self) current = std::move(thread_);
    if (retired_thread_.joinable() && retired_thread_.get_id() != self) retired = std::move(retired_thread_);
  }
  if (current.joinable()) current.join();
  if (retired.joinable()) retired.join();
}

void NSocket::CloseAndWait() {
  Close();
  JoinThread();
}

std::string NSocket::GetPeerAddress() const {
  std::lock_guard lock(peers_mutex_);
  return accepted_peer_;
}

void NSocket::Reset() {
  if (IsOpen()) Close();
  {
    std::lock_guard lock(peers_mutex_);
    accepted_peer_.clear();
  }
  packet_mode_.store(false);
  broadcast_.store(false);
  const std::thread::id self = std::this_thread::get_id();
  std::thread current;
  std::thread retired;
  {
    std::lock_guard lock(thread_mutex_);
    current = std::move(thread_);
    retired = std::move(retired_thread_);
    thread_done_.reset();
    // Reset from the slot's own last event: that thread is joined later, by whoever comes next.
    if (current.joinable() && current.get_id() == self) {
      retired_thread_ = std::move(current);
    } else if (retired.joinable() && retired.get_id() == self) {
      retired_thread_ = std::move(retired);
    }
  }
  if (current.joinable()) current.join();
  if (retired.joinable()) retired.join();
}

void NSocket::SetServer(bool server) {
  std::lock_guard lock(thread_mutex_);
  if (!thread_.joinable()) server_.store(server);
}

void NSocket::SetPacketMode(bool packet_mode) {
  std::lock_guard lock(thread_mutex_);
  if (!thread_.joinable()) packet_mode_.store(packet_mode);
}

bool NSocket::RunAccept() {
  int listening = -1;
  int accepted = -1;
  {
    std::shared_lock lock(handle_use_);
    listening = handle_.load();
    if (listening < 0) return false;
    accepted = platform::AcceptSocket(listening, true);
  }
  if (accepted < 0) {
    // Close wakes accept this way too; only a failure on a socket still open is reported.
    if (IsOpen()) OnEvent(kSocketAcceptFailed);
    return false;
  }
  int expected = listening;
  if (!handle_.compare_exchange_strong(expected, accepted)) {
    // Closed while the client came in: the slot is no longer ours to connect.
    platform::CloseSocketHandle(accepted);
    return false;
  }
  SocketAddress peer;
  if (platform::GetSocketPeer(accepted, &peer)) {
    // Family, port in network order, address: a.b.c.d:port.
    char text[32];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u:%u", peer.bytes[4], peer.bytes[5], peer.bytes[6], peer.bytes[7],
                  (peer.bytes[2] << 8) | peer.bytes[3]);
    std::lock_guard lock(peers_mutex_);
    accepted_peer_ = text;
  }
  if (shared_listener_.exchange(false)) {
    // Only this slot's handle goes: the listening socket stays open for the other slots.
    std::unique_lock lock(handle_use_);
    platform::CloseSocketHandle(listening);
  } else {
    ReleaseHandle(listening);
  }
  OnEvent(kSocketConnected);
  return true;
}

void NSocket::RunStream(uint8_t* buffer, int size) {
  int offered = -1;
  uint64_t consumed = GetConsumedCount();
  Clock::time_point unchanged_since = Clock::now();
  // Since when unconsumed bytes have been waiting: the message they begin must be taken within its
  // deadline, however the peer spreads its bytes.
  std::optional<Clock::time_point> waiting_since;
  for (;;) {
    bool closed = false;
    int count = Receive(buffer, size, kPassTimeoutMs, &closed, true);
    if (count < 0 || closed) break;
    if (count == 0) {
      offered = -1;
      waiting_since.reset();
      continue;
    }
    const Clock::time_point now = Clock::now();
    if (!waiting_since) waiting_since = now;
    if (now - *waiting_since > std::chrono::milliseconds(MessageAllowanceMs(static_cast<uint64_t>(count)))) {
      LogPrintf(1, "[NSocket::Run] a message did not arrive within its deadline (%d bytes waiting)", count);
      break;
    }
    // Bytes the callback left alone are offered again only together with new ones; an unchanged
    // partial message is looked at in short steps until the peer sends more or counts as stalled.
    if (count == offered && GetConsumedCount() == consumed) {
      if (now - unchanged_since >= std::chrono::milliseconds(stall_timeout_ms_.load())) {
        LogPrintf(1, "[NSocket::Run] the peer stopped in the middle of a message (%d bytes waiting)", count);
        break;
      }
      std::this_thread::sleep_for(kStallStep);
      continue;
    }
    OnData(buffer, count);
    offered = count;
    if (GetConsumedCount() != consumed) {
      consumed = GetConsumedCount();
      waiting_since.reset();
      // What is visible now is the next message, however many bytes of it the look shows.
      offered = -1;
    }
    unchanged_since = Clock::now();
  }
}

void NSocket::Run() {
  const bool packet = IsPacketMode();
  uint8_t* buffer = packet ? receive_area_ : receive_area_ + kAddressHeaderSize;
  const int size = packet ? static_cast<int>(sizeof(receive_area_)) : kReceiveSize;
  std::memset(buffer, 0, kReceiveSize);

  if (IsServer() && !broadcast_.load()) {
    if (!RunAccept()) return;
  } else if (!IsServer()) {
    std::shared_lock lock(handle_use_);
    SocketAddress peer;
    if (handle_.load() >= 0 && platform::GetSocketPeer(handle_.load(), &peer)) {
      std::memcpy(receive_area_, peer.bytes, kAddressHeaderSize);
    }
  }

  if (!packet && !broadcast_.load()) {
    RunStream(buffer, size);
  } else {
    for (;;) {
      bool closed = false;
      int count = Receive(buffer, size, kPassTimeoutMs, &closed, true);
      if (count < 0 || closed) break;
      if (packet && count == kAddressHeaderSize) {
        OnEvent(kSocketEmptyDatagram);
      } else if (count > 0) {
        OnData(buffer, count);
      }
    }
  }
  Close();
  // The last act: the event may reset and reuse this slot for a new thread.
  OnEvent(kSocketDisconnected);
}

// --- NSocketManager ---

NSocketManager::~NSocketManager() { CloseAndWait(); }

void NSocketManager::SetReadTimeout(uint32_t timeout_ms) { stall_timeout_ms_.store(std::max<uint32_t>(timeout_ms, 1)); }

void NSocketManager::SetMessageDeadline(uint32_t floor_ms, uint32_t min_bytes_per_second) {
  message_floor_ms_.store(floor_ms);
  message_min_rate_.store(std::max<uint32_t>(min_bytes_per_second, 1));
}

void NSocketManager::SetMaxMessageSize(int32_t bytes) { max_message_bytes_.store(std::max<int32_t>(bytes, 0)); }

void NSocketManager::FailRead(const char* method, const char* reason, int64_t value) {
  LogPrintf(1, "[NSocketManager::%s] %s (%lld); the connection is closed", method, reason,
            static_cast<long long>(value));
  Close();
}

int NSocketManager::ReadSome(uint8_t* buffer, int count) {
  // Inside a data callback the reads share one message deadline; a read made elsewhere is a message
  // of its own.
  if (!reading_message_) {
    message_start_ = Clock::now();
    message_bytes_ = 0;
  }
  message_bytes_ += static_cast<uint64_t>(count);
  const Clock::time_point deadline = message_start_ + std::chrono::milliseconds(MessageAllowanceMs(message_bytes_));
  int filled = 0;
  while (filled < count) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      LogPrintf(1, "[NSocketManager::Read] the message missed its deadline after %d of %d bytes", filled, count);
      break;
    }
    uint32_t wait = static_cast<uint32_t>(std::min<int64_t>(left, stall_timeout_ms_.load()));
    bool closed = false;
    int received = Receive(buffer + filled, count - filled, wait, &closed, false);
    if (received <= 0) break;
    filled += received;
  }
  return filled;
}

int NSocketManager::ReadExact(void* buffer, int count) {
  if (count < 0) {
    FailRead("ReadExact", "a negative count", count);
    return 0;
  }
  if (!buffer || count == 0) return 0;
  int filled = ReadSome(static_cast<uint8_t*>(buffer), count);
  if (filled == count) return count;
  LogPrintf(1, "[NSocketManager::ReadExact] the message ended after %d of %d bytes", filled, count);
  Close();
  return 0;
}

int32_t NSocketManager::ReadLength(bool* success) {
  uint8_t bytes[4] = {};
  int filled = ReadSome(bytes, 4);
  if (success) *success = false;
  if (filled != 4) {
    LogPrintf(1, "[NSocketManager::ReadLength] the length ended after %d of 4 bytes", filled);
    Close();
    return 0;
  }
  int32_t value;
  std::memcpy(&value, bytes, sizeof(value));
  if (value < 0 || value > max_message_bytes_.load()) {
    FailRead("ReadLength", value < 0 ? "a negative length" : "a length above the maximum message size", value);
    return 0;
  }
  if (success) *success = true;
  return value;
}

std::string NSocketManager::ReadString(int count, bool* success) {
  if (count < 0 || count > max_message_bytes_.load()) {
    if (success) *success = false;
    FailRead("ReadString", count < 0 ? "a negative count" : "a count above the maximum message size", count);
    return std::string();
  }
  if (count == 0) return std::string();
  // The text grows with the bytes that really arrive, never with the announced count alone.
  constexpr int kChunk = 64 * 1024;
  std::string text;
  int filled = 0;
  while (filled < count) {
    int part = std::min(kChunk, count - filled);
    text.resize(static_cast<size_t>(filled + part));
    int got = ReadSome(reinterpret_cast<uint8_t*>(text.data()) + filled, part);
    filled += got;
    if (got < part) break;
  }
  if (filled < count) {
    LogPrintf(1, "[NSocketManager::ReadString] the text ended after %d of %d bytes", filled, count);
    if (success) *success = false;
    Close();
    return std::string();
  }
  if (success) *success = true;
  size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

void NSocketManager::Drain() {
  uint8_t discard[256];
  const Clock::time_point start = Clock::now();
  uint64_t discarded = 0;
  for (;;) {
    // Even a peer that keeps sending must finish within the deadline of what it sent.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    start + std::chrono::milliseconds(MessageAllowanceMs(discarded + sizeof(discard))) - Clock::now())
                    .count();
    if (left <= 0) {
      LogPrintf(1, "[NSocketManager::Drain] the peer kept sending past its deadline");
      break;
    }
    bool closed = false;
    int received = Receive(discard, sizeof(discard),
                           static_cast<uint32_t>(std::min<int64_t>(left, stall_timeout_ms_.load())), &closed, false);
    if (received > 0) {
      discarded += static_cast<uint64_t>(received);
      continue;
    }
    if (received == 0 && !closed) {
      LogPrintf(1, "[NSocketManager::Drain] the peer stopped sending without closing");
    }
    break;
  }
  Close();
}

int NSocketManager::SendData(const void* bytes, int count) { return Send(bytes, count, kSocketNoTimeout); }

void NSocketManager::OnData(const uint8_t* bytes, int count) {
  if (IsPacketMode()) {
    if (count < kAddressHeaderSize) return;
    // A server relays each datagram to the other peers it knows, never back to its sender.
    if (IsServer()) {
      SocketAddress sender;
      std::memcpy(sender.bytes, bytes, kAddressHeaderSize);
      SendToPeers(bytes + kAddressHeaderSize, count - kAddressHeaderSize, &sender);
    }
    bytes += kAddressHeaderSize;
    count -= kAddressHeaderSize;
  }
  ClientServer* owner = owner_.load();
  SocketDataCallback callback = data_callback_.load();
  if (!owner || !callback) return;
  // The reads of this callback make one message, with one deadline from now.
  message_start_ = Clock::now();
  message_bytes_ = 0;
  reading_message_ = true;
  callback(owner, bytes, count, this);
  reading_message_ = false;
}

void NSocketManager::OnEvent(int event) {
  if (ClientServer* owner = owner_.load()) owner->NotifyUser(this, event);
}

void NSocketManager::OnError(int code, const char* text) {
  ClientServer* owner = owner_.load();
  SocketErrorCallback callback = error_callback_.load();
  if (owner && callback) callback(owner, code, text, this);
}

}  // namespace qel
