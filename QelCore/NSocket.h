#pragma once
// A socket with its own receive thread, and the socket slot that hands what that thread sees to an
// owning interface and offers blocking read operations to the data callback.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>

#include "QelPlatform/Socket.h"

namespace qel {

class ClientServer;
class NSocketManager;

// An IPv4 socket address as it travels in front of a datagram: family, port and address in
// network order, then eight zero bytes.
using SocketAddress = platform::SocketAddressV4;

// Socket events passed to the user callback.
inline constexpr int kSocketConnected = 1;
inline constexpr int kSocketNoProducer = 2;  // never raised; handled like a disconnection
inline constexpr int kSocketDisconnected = 3;
inline constexpr int kSocketAcceptFailed = 4;
inline constexpr int kSocketData = 5;
inline constexpr int kSocketEmptyDatagram = 6;
// A client waiting in a server's backlog when its last slot was taken was refused with a reset (no socket).
inline constexpr int kSocketRefused = 7;

// Bind flags.
inline constexpr uint32_t kSocketReuseAddress = 4;
inline constexpr uint32_t kSocketBroadcast = 32;

// A wait without practical limit.
inline constexpr uint32_t kSocketNoTimeout = 0xFFFFFFFF;

// A whole message must arrive within a floor plus its size at a minimum rate; a peer that drips it
// slower loses the connection.
inline constexpr uint32_t kDefaultMessageFloorMs = 5000;
inline constexpr uint32_t kDefaultMessageMinBytesPerSecond = 64 * 1024;
// The longest length a read operation accepts unless the owner sets another.
inline constexpr int32_t kDefaultMaxMessageBytes = 1 << 30;

class NSocket {
 public:
  // Bytes of the sender's address in front of each datagram in packet mode.
  static constexpr int kAddressHeaderSize = 16;
  // Bytes the receive thread looks at per pass.
  static constexpr int kReceiveSize = 1024;
  // Datagram peers remembered for relaying; the least recent one goes first.
  static constexpr size_t kMaxPeers = 64;

  NSocket() = default;
  NSocket(const NSocket&) = delete;
  NSocket& operator=(const NSocket&) = delete;
  // Closes the socket and waits for the receive thread to end.
  virtual ~NSocket();

  // Client sockets only (server flag clear, socket closed): connects within one second.
  bool Connect(const std::string& address, uint32_t port, int family, int type);
  // Server sockets only (server flag set, socket closed): binds, and listens on stream sockets.
  // The address must be a dotted IPv4 address; "0.0.0.0" is every interface.
  bool Bind(const std::string& address, uint32_t port, int family, int type, uint32_t flags);
  // Client sockets only: takes over an already connected stream socket (a socket pair end, say).
  bool Attach(int handle);
  // Server sockets only (closed): accepts its connection on a listening socket the owner keeps open
  // for every slot, through a handle of its own; taking a connection leaves that socket listening.
  bool ShareListener(int listener);

  // Returns the byte count, 0 on time-out (or orderly close, which sets *closed), -1 on failure.
  int Receive(void* buffer, int size, uint32_t timeout_ms, bool* closed, bool peek);
  // Returns the count sent, 0 when closed or nothing could be sent in time, -1 on failure.
  int Send(const void* bytes, int count, uint32_t timeout_ms);

  void Close();
  // Shuts down and closes the handle only.
  void CloseSocket();

  // Starts the receive thread; false while a thread is recorded or the socket is closed.
  bool StartThread();
  // Makes a closed slot reusable; the ended receive thread is joined (or, when called on that
  // thread itself, joined later).
  void Reset();
  // Waits until the receive thread has ended; it does not close the socket.
  void JoinThread();
  // Close, then JoinThread: what the destructor of every subclass with callbacks must do first.
  void CloseAndWait();

  bool IsOpen() const { return handle_.load() >= 0; }
  bool IsServer() const { return server_.load(); }
  bool IsPacketMode() const { return packet_mode_.load(); }
  void SetServer(bool server);
  void SetPacketMode(bool packet_mode);

  // True while a receive thread is recorded and has not finished its last event.
  bool IsThreadRunning() const;
  // True when the calling thread is this socket's receive thread.
  bool IsReceiveThread() const;
  size_t GetPeerCount() const;
  // Bytes taken out of the stream by non-peeking receives.
  uint64_t GetConsumedCount() const { return consumed_.load(); }
  // The peer of the connection this socket accepted, "a.b.c.d:port"; empty before one. It stays readable
  // after the connection closed, for the reports made about it.
  std::string GetPeerAddress() const;

 protected:
  virtual void OnData(const uint8_t* bytes, int count) {}
  virtual void OnEvent(int event) {}
  virtual void OnError(int code, const char* text) {}
  // The receive thread's body.
  virtual void Run();

  // Sends the payload to every peer except `except` (null: every peer); drops peers that fail.
  void SendToPeers(const uint8_t* payload, int count, const SocketAddress* except);

  // 16 bytes of sender address, then the data bytes.
  uint8_t receive_area_[kAddressHeaderSize + kReceiveSize] = {};
  // How long a stream may sit with an unconsumed partial message before the peer counts as stalled.
  std::atomic<uint32_t> stall_timeout_ms_{1000};
  // The whole-message deadline: a floor plus the message's bytes at a minimum rate.
  std::atomic<uint32_t> message_floor_ms_{kDefaultMessageFloorMs};
  std::atomic<uint32_t> message_min_rate_{kDefaultMessageMinBytesPerSecond};
  // Milliseconds a message of `bytes` may take from its first byte.
  uint64_t MessageAllowanceMs(uint64_t bytes) const;

 private:
  // Waits for readability or writability; 1 ready, 0 time-out, -1 failure.
  static int WaitFor(int handle, bool write, uint32_t timeout_ms);
  // Swaps the handle out and closes it once no other call still uses it.
  void ReleaseHandle(int handle);
  void AddPeer(const SocketAddress& peer);
  // Waits for a client on the listening handle and makes the connection this socket's handle.
  bool RunAccept();
  // Closes the connection when a partial message has waited too long without progress.
  void RunStream(uint8_t* buffer, int size);

  std::atomic<int> handle_{-1};
  // The handle is this slot's own handle on a listening socket shared by every slot: closing it must not
  // shut the shared socket down, except when the whole slot closes.
  std::atomic<bool> shared_listener_{false};
  std::atomic<bool> server_{false};
  std::atomic<bool> packet_mode_{false};
  std::atomic<bool> broadcast_{false};

  // Calls that use the handle hold it shared; closing takes it exclusively after `shutdown`
  // has woken them, so a handle number is never reused under a call still running on it.
  mutable std::shared_mutex handle_use_;

  mutable std::mutex peers_mutex_;
  std::list<SocketAddress> peers_;
  std::string accepted_peer_;  // under peers_mutex_

  // Guards the thread records; never held while joining.
  mutable std::mutex thread_mutex_;
  std::thread thread_;
  // Set once the receive thread has left Run; the flag belongs to that thread alone, so a new
  // thread of a reused slot cannot be confused with it.
  std::shared_ptr<std::atomic<bool>> thread_done_;
  // A thread that reset its own slot from its last event; joined at the next reset or at the end.
  std::thread retired_thread_;

  std::atomic<uint64_t> consumed_{0};
};

// Plain callbacks of a socket slot: (owner, first argument, second argument, this socket).
using SocketDataCallback = void (*)(ClientServer* owner, const uint8_t* bytes, int count, NSocketManager* socket);
using SocketErrorCallback = void (*)(ClientServer* owner, int code, const char* text, NSocketManager* socket);

// A socket slot. A connection that has sent nothing at all holds its slot for as long as it stays
// open: clients of the network input stay connected between images. Once bytes of a message have
// arrived, the message must be complete within its deadline (SetMessageDeadline) and every wait in
// it within the read time-out, or the connection is closed.
class NSocketManager : public NSocket {
 public:
  NSocketManager() = default;
  // Stops the receive thread before the callbacks it may be running go away.
  ~NSocketManager() override;

  // Read operations for the data callback, on the receive thread; each wait for bytes lasts at most
  // the read time-out, and a read that cannot finish closes the connection (the stream has lost
  // its framing).

  // Returns count when every byte arrived, otherwise 0. A negative count fails and closes.
  int ReadExact(void* buffer, int count);
  // Four bytes in the machine's order; *success only when all four arrived and make a length from 0
  // to the maximum message size (a negative or larger one fails and closes, as the framing is lost).
  int32_t ReadLength(bool* success);
  // count bytes, cut at the first zero byte; *success only when all count bytes arrived. A negative
  // count, or one above the maximum message size, fails and closes.
  std::string ReadString(int count, bool* success);
  // Discards the rest of the connection until the peer closes it (or stalls).
  void Drain();
  int SendData(const void* bytes, int count);

  void SetOwner(ClientServer* owner) { owner_ = owner; }
  void SetDataCallback(SocketDataCallback callback) { data_callback_ = callback; }
  void SetErrorCallback(SocketErrorCallback callback) { error_callback_ = callback; }
  // The longest wait for bytes in the middle of a message (milliseconds, at least 1).
  void SetReadTimeout(uint32_t timeout_ms);
  uint32_t GetReadTimeout() const { return stall_timeout_ms_.load(); }
  // The whole-message deadline: floor_ms plus the message's size at min_bytes_per_second (at least 1);
  // a floor of kSocketNoTimeout sets none, so that only silence (the read time-out) ends a message.
  void SetMessageDeadline(uint32_t floor_ms, uint32_t min_bytes_per_second);
  // The largest length ReadLength and ReadString accept.
  void SetMaxMessageSize(int32_t bytes);

 protected:
  void OnData(const uint8_t* bytes, int count) override;
  void OnEvent(int event) override;
  void OnError(int code, const char* text) override;

 private:
  // Fills buffer with count bytes; the number that arrived before a time-out, the message deadline,
  // a close or a failure.
  int ReadSome(uint8_t* buffer, int count);
  // Refuses a read that cannot be satisfied: the stream has lost its framing.
  void FailRead(const char* method, const char* reason, int64_t value);

  // The message being read by the current data callback (receive thread only): when it began and the
  // bytes its reads have asked for so far.
  std::chrono::steady_clock::time_point message_start_;
  uint64_t message_bytes_ = 0;
  bool reading_message_ = false;
  std::atomic<int32_t> max_message_bytes_{kDefaultMaxMessageBytes};

  std::atomic<ClientServer*> owner_{nullptr};
  std::atomic<SocketDataCallback> data_callback_{nullptr};
  std::atomic<SocketErrorCallback> error_callback_{nullptr};
};

}  // namespace qel
