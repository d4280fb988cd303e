#include "QelCore/NSocket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "QelCore/OutputDevice.h"
#include "QelCore/ServerInterface.h"

namespace qel {

namespace {

using Clock = std::chrono::steady_clock;

static_assert(sizeof(sockaddr_in) == sizeof(SocketAddress), "a datagram header holds one sockaddr_in");

// How long the receive thread waits for bytes per pass, so a closed socket is noticed quickly.
constexpr uint32_t kPassTimeoutMs = 1000;
// The pause between looks at a partial message that has not changed.
constexpr auto kStallStep = std::chrono::milliseconds(5);

SocketAddress ToSocketAddress(const sockaddr_in& address) {
  SocketAddress result;
  std::memcpy(result.bytes, &address, sizeof(address));
  return result;
}

sockaddr_in ToSockaddr(const SocketAddress& address) {
  sockaddr_in result;
  std::memcpy(&result, address.bytes, sizeof(result));
  return result;
}

bool SamePeer(const SocketAddress& a, const SocketAddress& b) {
  sockaddr_in x = ToSockaddr(a);
  sockaddr_in y = ToSockaddr(b);
  return x.sin_family == y.sin_family && x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
}

bool IsRetryable(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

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
  if (handle < 0 || handle >= FD_SETSIZE) {
    LogPrintf(0, "[NSocket::WaitFor] handle %d cannot be waited on", handle);
    return -1;
  }
  Clock::time_point start = Clock::now();
  for (;;) {
    uint32_t left = Remaining(timeout_ms, start);
    timeval time;
    time.tv_sec = left / 1000;
    time.tv_usec = static_cast<suseconds_t>(left % 1000) * 1000;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(handle, &set);
    int ready = write ? select(handle + 1, nullptr, &set, nullptr, &time) : select(handle + 1, &set, nullptr, nullptr, &time);
    if (ready >= 0) return ready > 0 ? 1 : 0;
    if (errno != EINTR) return -1;
  }
}

bool NSocket::Connect(const std::string& address, uint32_t port, int family, int type) {
  if (IsServer() || IsOpen()) return false;
  if (family != AF_INET || port > 65535) {
    LogPrintf(0, "[NSocket::Connect] unsupported family %d or port %u", family, port);
    return false;
  }
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, address.c_str(), &remote.sin_addr) != 1 || port == 0) {
    LogPrintf(1, "[NSocket::Connect] not an IPv4 address and port: \"%s\" %u", address.c_str(), port);
    return false;
  }
  int handle = socket(family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (handle < 0) {
    LogPrintf(0, "[NSocket::Connect] socket failed: %s", std::strerror(errno));
    return false;
  }
  bool connected = connect(handle, reinterpret_cast<const sockaddr*>(&remote), sizeof(remote)) == 0;
  if (!connected && errno == EINPROGRESS && WaitFor(handle, true, 1000) == 1) {
    // Writable also means refused: the outcome is in the socket's error.
    int error = 0;
    socklen_t length = sizeof(error);
    connected = getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    if (!connected && error != 0) errno = error;
  }
  int status = fcntl(handle, F_GETFL);
  if (!connected || status < 0 || fcntl(handle, F_SETFL, status & ~O_NONBLOCK) < 0) {
    LogPrintf(1, "[NSocket::Connect] %s:%u: %s", address.c_str(), port, std::strerror(errno));
    ::close(handle);
    return false;
  }
  handle_.store(handle);
  OnEvent(kSocketConnected);
  return true;
}

bool NSocket::Bind(const std::string& address, uint32_t port, int family, int type, uint32_t flags) {
  if (!IsServer() || IsOpen()) return false;
  if (family != AF_INET || port > 65535) {
    LogPrintf(0, "[NSocket::Bind] unsupported family %d or port %u", family, port);
    return false;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(static_cast<uint16_t>(port));
  // A text that is no address is refused rather than taken as every interface.
  if (inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
    LogPrintf(1, "[NSocket::Bind] not an IPv4 address: \"%s\"", address.c_str());
    return false;
  }
  int handle = socket(family, type | SOCK_CLOEXEC, 0);
  if (handle < 0) {
    LogPrintf(0, "[NSocket::Bind] socket failed: %s", std::strerror(errno));
    return false;
  }
  const int one = 1;
  bool ok = true;
  if (flags & kSocketReuseAddress) ok = setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) == 0;
  if (ok && type == SOCK_DGRAM && (flags & kSocketBroadcast)) {
    ok = setsockopt(handle, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one)) == 0;
    broadcast_.store(ok);
  }
  ok = ok && bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0;
  if (ok && type == SOCK_STREAM) ok = listen(handle, SOMAXCONN) == 0;
  if (!ok) {
    LogPrintf(0, "[NSocket::Bind] %s:%u: %s", address.c_str(), port, std::strerror(errno));
    ::close(handle);
    broadcast_.store(false);
    return false;
  }
  handle_.store(handle);
  return true;
}

bool NSocket::Attach(int handle) {
  if (handle < 0 || IsServer() || IsOpen() || IsThreadRunning()) return false;
  int type = 0;
  socklen_t length = sizeof(type);
  if (getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) {
    LogPrintf(0, "[NSocket::Attach] handle %d is no stream socket", handle);
    return false;
  }
  handle_.store(handle);
  return true;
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
  sockaddr_in from{};
  socklen_t from_length = sizeof(from);
  // Bytes already waiting are taken without a wait; otherwise wait for them within the time-out.
  auto attempt = [&]() -> ssize_t {
    if (stream) return recv(handle, target, room, MSG_DONTWAIT | (peek ? MSG_PEEK : 0));
    from_length = sizeof(from);
    return recvfrom(handle, target, room, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_length);
  };
  Clock::time_point start = Clock::now();
  ssize_t count = attempt();
  while (count < 0 && IsRetryable(errno)) {
    uint32_t left = Remaining(timeout_ms, start);
    int ready = WaitFor(handle, false, left);
    if (ready <= 0) return ready;
    // Close wakes the wait by shutting the socket down; a datagram socket then still has nothing.
    if (handle_.load() != handle) return -1;
    count = attempt();
    if (count < 0 && IsRetryable(errno) && left == 0) return 0;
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
  // A wake-up by Close brings no sender address.
  if (from_length < sizeof(from) || from.sin_family != AF_INET || handle_.load() != handle) return -1;
  SocketAddress sender = ToSocketAddress(from);
  AddPeer(sender);
  if (packet) {
    std::memcpy(buffer, sender.bytes, kAddressHeaderSize);
    count += kAddressHeaderSize;
  }
  return static_cast<int>(count);
}

void NSocket::AddPeer(const SocketAddress& peer) {
  std::lock_guard lock(peers_mutex_);
  peers_.remove_if([&](const SocketAddress& known) { return SamePeer(known, peer); });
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
      ssize_t written = send(handle, data + sent, static_cast<size_t>(count - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (written > 0) {
        sent += static_cast<int>(written);
        continue;
      }
      if (written < 0 && !IsRetryable(errno)) return -1;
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
    sockaddr_in address = ToSockaddr(target);
    if (address.sin_addr.s_addr != INADDR_BROADCAST) {
      if (address.sin_family != AF_INET) return -1;
      std::shared_lock lock(handle_use_);
      const int handle = handle_.load();
      if (handle < 0) return 0;
      if (WaitFor(handle, true, timeout_ms) != 1) return -1;
      ssize_t written = sendto(handle, data + kAddressHeaderSize, static_cast<size_t>(count - kAddressHeaderSize),
                               MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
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
    if (except && SamePeer(*it, *except)) {
      ++it;
      continue;
    }
    sockaddr_in address = ToSockaddr(*it);
    ssize_t written = sendto(handle, payload, static_cast<size_t>(count), MSG_NOSIGNAL | MSG_DONTWAIT,
                             reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    it = written < 0 ? peers_.erase(it) : std::next(it);
  }
}

void NSocket::ReleaseHandle(int handle) {
  // shutdown wakes every call blocked on the handle (accept, recv, select); the exclusive lock
  // then waits until they have left it, so the number is free only when nobody uses it.
  shutdown(handle, SHUT_RDWR);
  std::unique_lock lock(handle_use_);
  ::close(handle);
}

void NSocket::Close() {
  int handle = handle_.exchange(-1);
  if (handle >= 0) {
    ReleaseHandle(handle);
    broadcast_.store(false);
  }
  std::lock_guard lock(peers_mutex_);
  peers_.clear();
}

void NSocket::CloseSocket() {
  int handle = handle_.exchange(-1);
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

void NSocket::Reset() {
  if (IsOpen()) Close();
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
    do {
      accepted = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    } while (accepted < 0 && (errno == EINTR || errno == ECONNABORTED));
  }
  if (accepted < 0) {
    // Close wakes accept this way too; only a failure on a socket still open is reported.
    if (IsOpen()) OnEvent(kSocketAcceptFailed);
    return false;
  }
  int expected = listening;
  if (!handle_.compare_exchange_strong(expected, accepted)) {
    // Closed while the client came in: the slot is no longer ours to connect.
    ::close(accepted);
    return false;
  }
  ReleaseHandle(listening);
  OnEvent(kSocketConnected);
  return true;
}

void NSocket::RunStream(uint8_t* buffer, int size) {
  int offered = -1;
  uint64_t consumed = GetConsumedCount();
  Clock::time_point unchanged_since = Clock::now();
  for (;;) {
    bool closed = false;
    int count = Receive(buffer, size, kPassTimeoutMs, &closed, true);
    if (count < 0 || closed) break;
    if (count == 0) {
      offered = -1;
      continue;
    }
    // Bytes the callback left alone are offered again only together with new ones; an unchanged
    // partial message is looked at in short steps until the peer sends more or counts as stalled.
    if (count == offered && GetConsumedCount() == consumed) {
      if (Clock::now() - unchanged_since >= std::chrono::milliseconds(stall_timeout_ms_.load())) {
        LogPrintf(1, "[NSocket::Run] the peer stopped in the middle of a message (%d bytes waiting)", count);
        break;
      }
      std::this_thread::sleep_for(kStallStep);
      continue;
    }
    OnData(buffer, count);
    offered = count;
    consumed = GetConsumedCount();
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
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    if (handle_.load() >= 0 && getpeername(handle_.load(), reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
      std::memcpy(receive_area_, &peer, kAddressHeaderSize);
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

int NSocketManager::ReadSome(uint8_t* buffer, int count) {
  int filled = 0;
  while (filled < count) {
    bool closed = false;
    int received = Receive(buffer + filled, count - filled, stall_timeout_ms_.load(), &closed, false);
    if (received <= 0) break;
    filled += received;
  }
  return filled;
}

int NSocketManager::ReadExact(void* buffer, int count) {
  if (!buffer || count <= 0) return 0;
  int filled = ReadSome(static_cast<uint8_t*>(buffer), count);
  if (filled == count) return count;
  LogPrintf(1, "[NSocketManager::ReadExact] the message ended after %d of %d bytes", filled, count);
  Close();
  return 0;
}

int32_t NSocketManager::ReadLength(bool* success) {
  uint8_t bytes[4] = {};
  int filled = ReadSome(bytes, 4);
  if (success) *success = filled == 4;
  if (filled != 4) {
    LogPrintf(1, "[NSocketManager::ReadLength] the length ended after %d of 4 bytes", filled);
    Close();
    return 0;
  }
  int32_t value;
  std::memcpy(&value, bytes, sizeof(value));
  return value;
}

std::string NSocketManager::ReadString(int count, bool* success) {
  if (count <= 0) return std::string();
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
  for (;;) {
    bool closed = false;
    int received = Receive(discard, sizeof(discard), stall_timeout_ms_.load(), &closed, false);
    if (received > 0) continue;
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
  if (owner && callback) callback(owner, bytes, count, this);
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
