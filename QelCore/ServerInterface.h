#pragma once
// Network interfaces over socket slots: a pool of slots with one listening, or one client socket,
// passing socket events and received data to one user callback.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QelCore/NSocket.h"

namespace qel {

// The record of a data event: valid only during the callback, the bytes stay in the socket until
// the callback reads them.
struct SocketData {
  const uint8_t* bytes = nullptr;
  uint32_t count = 0;
};

// Runs on the socket's receive thread (the connected event of a client also on the thread that
// called Start); `data` is set for kSocketData only.
using SocketCallback = void (*)(NSocketManager* socket, int event, void* user_data, const SocketData* data);

// The port that replaces one of 1024 or less.
inline constexpr uint32_t kDefaultServerPort = 2001;
// Where a server listens unless its owner names another address.
inline constexpr const char* kDefaultListenAddress = "127.0.0.1";

class ClientServer {
 public:
  ClientServer() = default;
  ClientServer(const ClientServer&) = delete;
  ClientServer& operator=(const ClientServer&) = delete;
  virtual ~ClientServer() = default;

  virtual void HandleSocketEvent(int event, NSocketManager* socket) = 0;
  virtual void OnSocketData(const uint8_t* bytes, int count, NSocketManager* socket) = 0;
  virtual void OnSocketError(int code, const char* text, NSocketManager* socket) = 0;
  // Calls the user callback without a record, when one is set.
  virtual void NotifyUser(NSocketManager* socket, int event);

  // Install before Start.
  void SetCallback(SocketCallback callback, void* user_data);

 protected:
  void* user_data_ = nullptr;
  SocketCallback callback_ = nullptr;
};

// A server keeps one listening socket open while any of its slots is free, so clients connecting back
// to back wait in its backlog until a slot takes them; once every slot is connected it refuses
// newcomers at connect. A client that was already waiting in the backlog then is closed with a reset
// before any of its bytes is read (kSocketRefused tells the owner): a client that waits for the orderly
// end of its connection knows it was not served. A connected client that sends nothing keeps its slot
// (see NSocketManager). An owner that holds waiting clients (SetHoldsWaitingClients) decides for each
// newcomer itself, on the thread that handles the events: refuse it, or free a slot for it.
class NetworkInterface : public ClientServer {
 public:
  // Ports of 1024 or less become kDefaultServerPort.
  NetworkInterface(bool server, uint32_t port);
  // Closes every socket and waits for every receive thread.
  ~NetworkInterface() override;

  // Server: listens on the listening slot; client: connects and starts the receive thread.
  bool Start();
  bool Listen();
  // For events 1 to 4 that the callback received; call it from the owner's own thread.
  void HandleSocketEvent(int event, NSocketManager* socket) override;
  // Holds data of a new connection until its connected event has been handled.
  void OnSocketData(const uint8_t* bytes, int count, NSocketManager* socket) override;
  void OnSocketError(int code, const char* text, NSocketManager* socket) override {}
  // Closes every socket; events raised by the closing are not acted on until the next Start.
  void CloseAll();

  // The address a server listens on (dotted IPv4; "0.0.0.0" for every interface). Set before Start.
  void SetLocalAddress(const std::string& address);
  std::string GetLocalAddress() const;
  // The address a client connects to. Set before Start.
  void SetRemoteAddress(const std::string& address);
  // The longest wait for bytes in the middle of a message, for every socket of the interface.
  void SetReadTimeout(uint32_t timeout_ms);
  // The whole-message deadline of every socket of the interface (see NSocketManager::SetMessageDeadline).
  void SetMessageDeadline(uint32_t floor_ms, uint32_t min_bytes_per_second);
  // Servers, before Start: with every slot taken the listening socket stays open and newcomers wait in
  // its backlog until the owner refuses them (RefuseWaitingClients) or frees a slot, which then takes the
  // first of them. The owner calls both on the thread that calls HandleSocketEvent.
  void SetHoldsWaitingClients(bool hold) { holds_waiting_clients_ = hold; }
  // While waiting clients are held and every slot is taken: the listening socket, readable while a client
  // waits (for the owner's wait); otherwise -1.
  int GetWaitingClientsHandle() const;
  // Closes every client waiting then with a reset, before anything of it is read; how many there were.
  int RefuseWaitingClients();

  uint32_t GetPort() const { return port_; }
  bool IsServer() const { return server_; }
  NSocketManager* GetListeningSocket() const { return listening_.load(); }
  NSocketManager* GetClientSocket() const { return client_.get(); }

 protected:
  // Makes the first closed slot the listening slot, or none when every slot is connected.
  void PickListeningSocket();
  // With every slot taken: clients still waiting on the listening socket are refused with a reset and
  // the socket closes, so newcomers are refused at connect.
  void StopListening();
  // Resets every client waiting on the listening socket; how many.
  int ResetBacklog();
  void CloseListener();
  // Closes every socket, then waits for their threads.
  void StopAll();

  uint32_t slot_count_ = 0;
  std::string local_address_;
  std::string remote_address_;
  uint32_t port_ = 0;
  uint32_t datagram_ = 0;  // 0: TCP
  std::vector<std::unique_ptr<NSocketManager>> slots_;
  // TCP servers: one listening socket, open while any slot is free; the listening slot accepts on it.
  int listener_ = -1;
  std::atomic<NSocketManager*> listening_{nullptr};
  std::unique_ptr<NSocketManager> client_;
  bool server_ = false;
  bool holds_waiting_clients_ = false;
  uint32_t read_timeout_ms_ = 1000;
  uint32_t message_floor_ms_ = kDefaultMessageFloorMs;
  uint32_t message_min_rate_ = kDefaultMessageMinBytesPerSecond;
  // Set by CloseAll and teardown so that late events cannot reopen slots.
  std::atomic<bool> stopping_{false};
  mutable std::recursive_mutex mutex_;
};

class ServerInterface : public NetworkInterface {
 public:
  // max(slot_count, 1) slots; nothing listens before Start.
  ServerInterface(uint32_t port, uint32_t slot_count);
  ~ServerInterface() override;
};

// The last IPv4 address of the local computer's name, "a.b.c.d"; empty when there is none.
std::string GetLocalIPv4Address();

}  // namespace qel
