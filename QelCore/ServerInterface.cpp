#include "QelCore/ServerInterface.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "QelCore/OutputDevice.h"
#include "QelPlatform/Socket.h"

namespace qel {

namespace {

// How long a new listening slot waits for the old thread of a closed slot to finish its last event.
constexpr auto kThreadEndWait = std::chrono::milliseconds(2000);
// The step in which data of a new connection waits for its connected event to be handled.
constexpr auto kConnectedWaitStep = std::chrono::milliseconds(16);

void ForwardData(ClientServer* owner, const uint8_t* bytes, int count, NSocketManager* socket) {
  owner->OnSocketData(bytes, count, socket);
}

void ForwardError(ClientServer* owner, int code, const char* text, NSocketManager* socket) {
  owner->OnSocketError(code, text, socket);
}

void Adopt(NSocketManager* socket, ClientServer* owner) {
  socket->SetOwner(owner);
  socket->SetDataCallback(&ForwardData);
  socket->SetErrorCallback(&ForwardError);
}

}  // namespace

// --- ClientServer ---

void ClientServer::NotifyUser(NSocketManager* socket, int event) {
  if (callback_) callback_(socket, event, user_data_, nullptr);
}

void ClientServer::SetCallback(SocketCallback callback, void* user_data) {
  callback_ = callback;
  user_data_ = user_data;
}

// --- NetworkInterface ---

NetworkInterface::NetworkInterface(bool server, uint32_t port)
    : local_address_(kDefaultListenAddress), port_(port <= 1024 ? kDefaultServerPort : port), server_(server) {
  if (!server_) {
    client_ = std::make_unique<NSocketManager>();
    Adopt(client_.get(), this);
  }
}

NetworkInterface::~NetworkInterface() { StopAll(); }

void NetworkInterface::StopAll() {
  stopping_.store(true);
  CloseListener();
  // Close first so every thread wakes at once, then wait for them; the lock is not held while
  // waiting, as a thread may be finishing a callback that wants it.
  for (auto& slot : slots_) slot->Close();
  if (client_) client_->Close();
  for (auto& slot : slots_) slot->JoinThread();
  if (client_) client_->JoinThread();
}

void NetworkInterface::CloseListener() {
  std::lock_guard lock(mutex_);
  if (listener_ < 0) return;
  // Shutting the socket down wakes the listening slot's accept on its own handle of it.
  platform::ShutdownSocket(listener_);
  platform::CloseSocketHandle(listener_);
  listener_ = -1;
}

void NetworkInterface::SetLocalAddress(const std::string& address) {
  std::lock_guard lock(mutex_);
  local_address_ = address;
}

std::string NetworkInterface::GetLocalAddress() const {
  std::lock_guard lock(mutex_);
  return local_address_;
}

void NetworkInterface::SetRemoteAddress(const std::string& address) {
  std::lock_guard lock(mutex_);
  remote_address_ = address;
}

void NetworkInterface::SetReadTimeout(uint32_t timeout_ms) {
  std::lock_guard lock(mutex_);
  read_timeout_ms_ = timeout_ms;
  for (auto& slot : slots_) slot->SetReadTimeout(timeout_ms);
  if (client_) client_->SetReadTimeout(timeout_ms);
}

void NetworkInterface::SetMessageDeadline(uint32_t floor_ms, uint32_t min_bytes_per_second) {
  std::lock_guard lock(mutex_);
  message_floor_ms_ = floor_ms;
  message_min_rate_ = min_bytes_per_second;
  for (auto& slot : slots_) slot->SetMessageDeadline(floor_ms, min_bytes_per_second);
  if (client_) client_->SetMessageDeadline(floor_ms, min_bytes_per_second);
}

bool NetworkInterface::Start() {
  std::lock_guard lock(mutex_);
  stopping_.store(false);
  if (server_) {
    NSocketManager* slot = listening_.load();
    if (slot && slot->IsOpen()) return true;
    // After CloseAll the old listening slot still records its ended thread: pick afresh.
    PickListeningSocket();
    return Listen();
  }
  if (!client_ || client_->IsOpen()) return false;
  client_->Reset();
  bool ok = client_->Connect(remote_address_, port_, platform::kAddressFamilyInet, datagram_ ? platform::kSocketDatagram : platform::kSocketStream);
  if (ok && !client_->StartThread()) {
    client_->Close();
    return false;
  }
  return ok;
}

void NetworkInterface::PickListeningSocket() {
  if (slots_.empty()) return;
  std::lock_guard lock(mutex_);
  listening_.store(nullptr);
  for (auto& slot : slots_) {
    if (slot->IsOpen()) continue;
    // A closed slot whose thread is still delivering its last event is free once that returns.
    if (!slot->IsReceiveThread()) {
      auto deadline = std::chrono::steady_clock::now() + kThreadEndWait;
      while (slot->IsThreadRunning() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (slot->IsThreadRunning()) continue;
    }
    slot->Reset();
    slot->SetReadTimeout(read_timeout_ms_);
    slot->SetMessageDeadline(message_floor_ms_, message_min_rate_);
    Adopt(slot.get(), this);
    listening_.store(slot.get());
    return;
  }
}

bool NetworkInterface::Listen() {
  std::lock_guard lock(mutex_);
  NSocketManager* slot = listening_.load();
  if (!slot) return false;
  slot->SetPacketMode(datagram_ != 0);
  bool ok = false;
  if (datagram_) {
    ok = slot->Bind(local_address_, port_, platform::kAddressFamilyInet, platform::kSocketDatagram, kSocketBroadcast);
  } else {
    if (listener_ < 0) {
      // Reusing the address lets the server listen again while the last connection on the port is
      // still in TIME_WAIT; on this system it never lets a second socket listen on the same port.
      listener_ = platform::CreateBoundSocket(local_address_, port_, platform::kSocketStream, true, false, nullptr);
      if (listener_ < 0) {
        LogPrintf(0, "[NetworkInterface::Listen] \"%s\" %u: %s", local_address_.c_str(), port_,
                  GetSystemErrorText(-1).c_str());
        return false;
      }
    }
    ok = slot->ShareListener(listener_);
  }
  if (ok && !slot->StartThread()) {
    slot->Close();
    return false;
  }
  return ok;
}

int NetworkInterface::ResetBacklog() {
  // A waiting client leaves with a reset and none of its bytes read: it was refused, never half served,
  // and an orderly end would look like service to it.
  int refused = 0;
  for (;;) {
    int client = platform::AcceptSocket(listener_, false);
    if (client < 0) break;
    platform::ResetSocket(client);
    ++refused;
  }
  return refused;
}

void NetworkInterface::StopListening() {
  std::lock_guard lock(mutex_);
  if (listener_ < 0) return;
  const int refused = ResetBacklog();
  platform::CloseSocketHandle(listener_);
  listener_ = -1;
  for (int i = 0; i < refused; ++i) NotifyUser(nullptr, kSocketRefused);
}

int NetworkInterface::GetWaitingClientsHandle() const {
  std::lock_guard lock(mutex_);
  if (!holds_waiting_clients_ || listening_.load() || stopping_.load()) return -1;
  return listener_;
}

int NetworkInterface::RefuseWaitingClients() {
  std::lock_guard lock(mutex_);
  // Once a slot listens again its thread accepts on the socket: the waiting clients are its to take.
  if (listener_ < 0 || listening_.load()) return 0;
  return ResetBacklog();
}

void NetworkInterface::HandleSocketEvent(int event, NSocketManager* socket) {
  if (datagram_ || !socket || stopping_.load()) return;
  std::lock_guard lock(mutex_);
  // CloseAll may have begun while this waited for the lock: no slot may start listening again.
  if (stopping_.load()) return;
  switch (event) {
    case kSocketConnected:
      PickListeningSocket();
      if (listening_.load()) {
        Listen();
      } else if (!holds_waiting_clients_) {
        StopListening();
      }
      break;
    case kSocketNoProducer:
    case kSocketDisconnected:
      // A slot that listens again was already recycled by an earlier event: this one is stale.
      if (socket == listening_.load()) break;
      socket->Close();
      if (!listening_.load()) {
        PickListeningSocket();
        Listen();
      }
      break;
    case kSocketAcceptFailed:
      socket->Close();
      listening_.store(nullptr);
      CloseListener();
      break;
    default:
      break;
  }
}

void NetworkInterface::OnSocketData(const uint8_t* bytes, int count, NSocketManager* socket) {
  // Until the connected event has been handled this slot still counts as the listening one.
  while (listening_.load() == socket && socket->IsOpen() && !stopping_.load()) {
    std::this_thread::sleep_for(kConnectedWaitStep);
  }
  if (!socket->IsOpen() || count <= 0) return;
  SocketData record;
  record.bytes = bytes;
  record.count = static_cast<uint32_t>(count);
  if (callback_) callback_(socket, kSocketData, user_data_, &record);
}

void NetworkInterface::CloseAll() {
  stopping_.store(true);
  std::lock_guard lock(mutex_);
  if (server_) {
    CloseListener();
    for (auto& slot : slots_) slot->Close();
  } else if (client_) {
    client_->Close();
  }
}

// --- ServerInterface ---

ServerInterface::ServerInterface(uint32_t port, uint32_t slot_count) : NetworkInterface(true, port) {
  slot_count_ = std::max<uint32_t>(slot_count, 1);
  slots_.reserve(slot_count_);
  for (uint32_t i = 0; i < slot_count_; ++i) {
    slots_.push_back(std::make_unique<NSocketManager>());
    slots_.back()->SetServer(true);
  }
  PickListeningSocket();
}

ServerInterface::~ServerInterface() {
  // The threads call back into this object: they end before any of it goes.
  StopAll();
  listening_.store(nullptr);
  slots_.clear();
}

// --- local address ---

std::string GetLocalIPv4Address() {
  std::vector<std::string> addresses = platform::GetLocalIPv4Addresses();
  return addresses.empty() ? std::string() : addresses.back();
}

}  // namespace qel
