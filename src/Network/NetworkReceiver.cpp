#include "Network/NetworkReceiver.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "Qel/Threads/SystemThread.h"
#include "Qel/Threads/ThreadEvent.h"
#include "QelCore/OutputDevice.h"
#include "QelCore/ServerInterface.h"
#include "QelPlatform/Socket.h"
#include "QelPlatform/Wait.h"
#include "Settings/DravolithConfig.h"

namespace dravolith {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kListenRetry = std::chrono::seconds(1);
// A client that has not sent a message yet keeps its place at least this long, so that one taken from the
// backlog before its bytes arrived is not closed under them.
constexpr int64_t kFirstMessageGraceMs = 2000;

// The socket's own reads: each waits at most the read time-out for more bytes, the message has its
// deadline, and a read that cannot finish closes the connection.
class SocketByteSource : public LumisendByteSource {
 public:
  explicit SocketByteSource(qel::NSocketManager* socket) : socket_(socket) {}
  bool Read(void* buffer, int32_t count) override { return count == 0 || socket_->ReadExact(buffer, count) == count; }

 private:
  qel::NSocketManager* socket_;
};

}  // namespace

LumisendReceiver::LumisendReceiver(uint32_t port)
    : port_(port),
      thread_event_(qel::CreateThreadEvent(this, true, "{Lumisend thread event}")),
      controller_event_(qel::CreateThreadEvent(this, true, "{Lumisend ImageController event}")) {
  controller_event_->fired.connect(sigc::mem_fun(*this, &LumisendReceiver::OnControllerEvent));
}

LumisendReceiver::~LumisendReceiver() { Stop(); }

bool LumisendReceiver::Start() {
  if (server_thread_) return false;
  const bool remote = DravolithConfig::GetInstance()->GetBool("network", "allow_remote_clients");
  address_ = remote ? "0.0.0.0" : qel::kDefaultListenAddress;
  int32_t megabytes = 0;
  uint64_t max_held = kDefaultMaxHeldImageBytes;
  if (DravolithConfig::GetInstance()->TryGetInt("network", "max_received_image_megabytes", &megabytes) && megabytes > 0) {
    max_held = uint64_t(megabytes) << 20;
  }
  if (max_held_bytes_override_ > 0) max_held = max_held_bytes_override_;
  {
    std::lock_guard lock(mutex_);
    running_ = true;
    max_held_bytes_ = max_held;
  }
  server_thread_ = std::make_unique<qel::SystemThread>(nullptr, "LumisendServer Thread");
  server_thread_->SetUserFunction(&RunServerThread, this);
  if (server_thread_->Start() != qel::kThreadStarted) {
    qel::LogPrintf(0, "[LumisendReceiver::Start] The server thread could not start.");
    std::lock_guard lock(mutex_);
    running_ = false;
    server_thread_.reset();
    return false;
  }
  return true;
}

void LumisendReceiver::Stop() {
  if (!server_thread_) return;
  {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  held_changed_.notify_all();
  thread_event_->SignalEvent();
  qel::platform::WaitForSingleObject(server_thread_->GetThreadHandle(), qel::platform::kInfinite);
  server_thread_.reset();
}

bool LumisendReceiver::IsRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

void LumisendReceiver::SendMarker(ClientConnection connection, const ClientMarker& marker) {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    replies_.push_back({connection, EncodeLumisendReply(marker)});
  }
  thread_event_->SignalEvent();
}

void LumisendReceiver::RunServerThread(qel::AbstractThread*, void* receiver) {
  static_cast<LumisendReceiver*>(receiver)->RunServer();
}

void LumisendReceiver::RunServer() {
  server_ = std::make_unique<qel::ServerInterface>(port_, 1);
  server_->SetLocalAddress(address_);
  server_->SetCallback(&OnSocketEvent, this);
  // A slow client is ended by silence alone, however long its messages take.
  server_->SetMessageDeadline(qel::kSocketNoTimeout, 1);
  // Whether a newcomer is refused or takes an idle client's place is decided here, on this thread.
  server_->SetHoldsWaitingClients(true);
  listen_failed_ = false;
  listening_ = TryListen();
  Clock::time_point next_try = Clock::now() + kListenRetry;
  for (;;) {
    uint32_t wait = qel::platform::kInfinite;
    if (!listening_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_try - Clock::now()).count();
      wait = static_cast<uint32_t>(std::max<int64_t>(left, 0));
    }
    // While the slot is taken, a client connecting wakes this thread too.
    const int waiting = handing_over_ ? -1 : server_->GetWaitingClientsHandle();
    qel::platform::WaitForObjectOrSocket(thread_event_->GetHandle(), waiting, wait);
    thread_event_->ResetEvent();
    {
      std::lock_guard lock(mutex_);
      if (!running_) break;
    }
    // The events first: a slot freed meanwhile takes the waiting client itself.
    DispatchReceived();
    OnClientWaiting();
    if (!listening_ && Clock::now() >= next_try) {
      listening_ = TryListen();
      next_try = Clock::now() + kListenRetry;
    }
  }
  // Closing wakes every receive thread out of its reads; the receive threads end before the server goes.
  server_->CloseAll();
  server_.reset();
  std::lock_guard lock(mutex_);
  for (const Pending& entry : pending_) held_bytes_ -= entry.held;
  pending_.clear();
  replies_.clear();
  connections_.clear();
  connection_names_.clear();
}

bool LumisendReceiver::TryListen() {
  if (server_->Start()) {
    qel::LogPrintf(2, "[LumisendReceiver::RunServer] Listening on %s:%u.", address_.c_str(), port_);
    listen_failed_ = false;
    HandToWindowThread("Listening...");
    return true;
  }
  if (!listen_failed_) {
    qel::LogPrintf(0, "[LumisendReceiver::RunServer] Port %u in use; trying again every second.", port_);
    listen_failed_ = true;
    HandToWindowThread("Port " + std::to_string(port_) + " in use");
  }
  return false;
}

void LumisendReceiver::OnSocketEvent(qel::NSocketManager* socket, int event, void* user_data,
                                     const qel::SocketData*) {
  auto* receiver = static_cast<LumisendReceiver*>(user_data);
  if (event == qel::kSocketData) {
    receiver->ReadMessage(socket);
  } else if (event >= qel::kSocketConnected && event <= qel::kSocketAcceptFailed) {
    receiver->Queue({socket, event, {}});
  }
}

void LumisendReceiver::ReadMessage(qel::NSocketManager* socket) {
  {
    std::lock_guard lock(mutex_);
    // A connection closed for idleness reads nothing more: what its client sends now was not taken.
    if (!running_ || giving_way_ == socket) return;
    reading_ = socket;
  }
  ReadAndQueueMessage(socket);
  std::lock_guard lock(mutex_);
  reading_ = nullptr;
  sent_message_ = true;
  last_message_ = Clock::now();
}

void LumisendReceiver::ReadAndQueueMessage(qel::NSocketManager* socket) {
  SocketByteSource source(socket);
  Pending pending{socket, qel::kSocketData, {}};
  std::string reason;
  const LumisendReadStatus status = ReadLumisendMessage(
      source, &pending.message, &reason, [&](int64_t bytes) { return AdmitImage(bytes, &pending.held); });
  if (status != LumisendReadStatus::kMessage) ReleaseHeld(std::exchange(pending.held, 0));
  switch (status) {
    case LumisendReadStatus::kMessage: Queue(std::move(pending)); break;
    case LumisendReadStatus::kRefused:
      qel::LogPrintf(1, "[LumisendReceiver::OnSocketEvent] %s: %s; the message is dropped.",
                     socket->GetPeerAddress().c_str(), reason.c_str());
      if (pending.message.type == kLumisendImage) {
        {
          std::lock_guard lock(mutex_);
          dropped_.push_back("An image from a client program was dropped: \"" + pending.message.text + "\": " +
                             reason + ".");
        }
        controller_event_->SignalEvent();
      }
      break;
    case LumisendReadStatus::kMalformed:
      qel::LogPrintf(1, "[LumisendReceiver::OnSocketEvent] %s: %s; the connection is closed.",
                     socket->GetPeerAddress().c_str(), reason.c_str());
      socket->Close();
      break;
  }
}

bool LumisendReceiver::AdmitImage(int64_t bytes, uint64_t* held) {
  std::unique_lock lock(mutex_);
  if (bytes < 0 || uint64_t(bytes) > max_held_bytes_) return false;
  // The client waits (its bytes stay in the connection) until the window thread has taken enough.
  held_changed_.wait(lock, [&] { return !running_ || held_bytes_ + uint64_t(bytes) <= max_held_bytes_; });
  if (!running_) return false;
  held_bytes_ += uint64_t(bytes);
  *held = uint64_t(bytes);
  return true;
}

void LumisendReceiver::ReleaseHeld(uint64_t bytes) {
  if (bytes == 0) return;
  {
    std::lock_guard lock(mutex_);
    held_bytes_ -= bytes;
  }
  held_changed_.notify_all();
}

void LumisendReceiver::Queue(Pending pending) {
  {
    std::lock_guard lock(mutex_);
    if (!running_) {
      held_bytes_ -= pending.held;
      return;
    }
    pending_.push_back(std::move(pending));
  }
  thread_event_->SignalEvent();
}

void LumisendReceiver::DispatchReceived() {
  std::deque<Pending> pending;
  std::deque<Reply> replies;
  {
    std::lock_guard lock(mutex_);
    pending.swap(pending_);
    replies.swap(replies_);
  }
  bool handed = false;
  for (Pending& entry : pending) {
    switch (entry.event) {
      case qel::kSocketConnected: {
        const Connection connection{++last_generation_, entry.socket->GetPeerAddress()};
        qel::LogPrintf(2, "[LumisendReceiver::DispatchReceived] Client %s connected.", connection.peer.c_str());
        connections_[entry.socket] = connection;
        {
          std::lock_guard lock(mutex_);
          reading_ = nullptr;
          giving_way_ = nullptr;
          sent_message_ = false;
          last_message_ = Clock::now();
        }
        // Only now does the socket let the connection's bytes through.
        server_->HandleSocketEvent(entry.event, entry.socket);
        break;
      }
      case qel::kSocketNoProducer:
      case qel::kSocketDisconnected: {
        server_->HandleSocketEvent(entry.event, entry.socket);
        // The slot is free again (and listens), or an earlier end already freed it.
        handing_over_ = false;
        auto found = connections_.find(entry.socket);
        if (found == connections_.end()) break;
        connection_names_.erase(found->second.generation);
        connections_.erase(found);
        std::lock_guard lock(mutex_);
        statuses_.push_back("Not Connected");
        handed = true;
        break;
      }
      case qel::kSocketAcceptFailed: {
        server_->HandleSocketEvent(entry.event, entry.socket);
        qel::LogPrintf(0, "[LumisendReceiver::DispatchReceived] Accepting a client failed; trying again every second.");
        listening_ = false;
        listen_failed_ = true;
        std::lock_guard lock(mutex_);
        statuses_.push_back("Network stopped");
        handed = true;
        break;
      }
      case qel::kSocketData: {
        auto found = connections_.find(entry.socket);
        if (found == connections_.end()) {
          ReleaseHeld(entry.held);
          break;
        }
        if (entry.message.type == kLumisendImage) {
          std::lock_guard lock(mutex_);
          requests_bytes_ += entry.held;
        }
        DispatchMessage(found->second, entry.message);
        handed = true;
        break;
      }
      default: break;
    }
  }
  SendReplies(std::move(replies));
  if (handed) controller_event_->SignalEvent();
}

void LumisendReceiver::OnClientWaiting() {
  if (handing_over_) return;
  const int waiting = server_->GetWaitingClientsHandle();
  if (waiting < 0 || qel::platform::WaitForSocket(waiting, false, 0) != 1) return;
  const auto open = connections_.begin();
  if (open != connections_.end()) {
    qel::NSocketManager* socket = open->first;
    int64_t idle_ms = -1;
    {
      // Decided under the lock its receive thread takes before it reads a message: either that message
      // is read whole, or the connection gives way before its first byte is read.
      std::lock_guard lock(mutex_);
      bool closed = false;
      uint8_t byte = 0;
      // Bytes that arrived and wait for its receive thread are a message already on its way.
      if (reading_ != socket && socket->Receive(&byte, 1, 0, &closed, true) <= 0) {
        idle_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_message_).count();
        const int64_t limit = sent_message_ ? int64_t{idle_limit_ms_} : std::max<int64_t>(idle_limit_ms_, kFirstMessageGraceMs);
        if (idle_ms >= limit) {
          giving_way_ = socket;
        } else {
          idle_ms = -1;
        }
      }
    }
    if (idle_ms >= 0) {
      qel::LogPrintf(1, "[LumisendReceiver::OnClientWaiting] Client %s sent nothing for %.1f s and is closed: another client is waiting.",
                     open->second.peer.c_str(), double(idle_ms) / 1000.0);
      // Its end, when handled, frees the slot, which then takes the waiting client.
      socket->Close();
      handing_over_ = true;
      return;
    }
  }
  if (server_->RefuseWaitingClients() == 0 || open == connections_.end() || open->second.refusals_logged) return;
  open->second.refusals_logged = true;
  qel::LogPrintf(1, "[LumisendReceiver::OnClientWaiting] Another client was refused: %s is connected.",
                 open->second.peer.c_str());
}

void LumisendReceiver::DispatchMessage(const Connection& connection, LumisendMessage& message) {
  switch (message.type) {
    case kLumisendImage: {
      auto request = std::make_unique<ImageLoadRequest>();
      request->image = std::move(message.image);
      request->source_name = std::move(message.text);
      request->starts_unsaved = true;
      std::lock_guard lock(mutex_);
      image_requests_.push_back(std::move(request));
      break;
    }
    case kLumisendClientName: {
      connection_names_[connection.generation] = message.text;
      std::lock_guard lock(mutex_);
      name_changed_ = true;
      client_name_ = std::move(message.text);
      break;
    }
    case kLumisendMarkers: {
      // A connection that sent markers without a name is known from now on, with an empty name.
      const std::string& name = connection_names_[connection.generation];
      std::lock_guard lock(mutex_);
      // Each set replaces the one before: one the window thread has not taken yet is of no use any more,
      // so sets arriving faster than it takes them hold no more than the newest.
      marker_sets_.clear();
      marker_sets_.push_back({name, {connection.generation}, std::move(message.markers)});
      break;
    }
    default: break;
  }
}

void LumisendReceiver::SendReplies(std::deque<Reply> replies) {
  for (const Reply& reply : replies) {
    if (!connection_names_.count(reply.connection.generation)) continue;
    for (auto& [socket, connection] : connections_) {
      if (connection.generation != reply.connection.generation) continue;
      const int size = static_cast<int>(reply.bytes.size());
      // A peer that does not take its reply in time loses its connection rather than stall this thread.
      if (socket->Send(reply.bytes.data(), size, socket->GetReadTimeout()) != size) {
        qel::LogPrintf(1, "[LumisendReceiver::SendMarker] %s did not take the reply; the connection is closed.",
                       connection.peer.c_str());
        socket->Close();
      }
      break;
    }
  }
}

void LumisendReceiver::HandToWindowThread(std::string status) {
  {
    std::lock_guard lock(mutex_);
    statuses_.push_back(std::move(status));
  }
  controller_event_->SignalEvent();
}

void LumisendReceiver::OnControllerEvent(void*) {
  std::deque<std::unique_ptr<ImageLoadRequest>> images;
  std::vector<std::string> statuses;
  std::vector<ClientMarkerSet> sets;
  std::vector<std::string> dropped;
  bool named = false;
  std::string name;
  {
    std::lock_guard lock(mutex_);
    // Taken by the window thread: no longer the receiver's to hold.
    held_bytes_ -= requests_bytes_;
    requests_bytes_ = 0;
    dropped.swap(dropped_);
    images.swap(image_requests_);
    statuses.swap(statuses_);
    sets.swap(marker_sets_);
    named = name_changed_;
    name_changed_ = false;
    name = client_name_;
  }
  // The slots run without the lock, so that they may call back into the receiver.
  for (auto& request : images) image_received.emit(*request);
  for (const std::string& status : statuses) status_changed.emit(status);
  if (named) client_named.emit(name.empty() ? std::string("Connected") : name);
  for (const ClientMarkerSet& set : sets) markers_received.emit(set);
  for (const std::string& text : dropped) image_dropped.emit(text);
  held_changed_.notify_all();
}

}  // namespace dravolith
