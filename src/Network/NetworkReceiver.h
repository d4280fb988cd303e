#pragma once
// The receiver of images, client names and marker sets that client programs send over TCP. One
// client at a time; each connection's receive thread reads whole messages, the server thread
// ("LumisendServer Thread") owns the server and its connections, and the window thread that watches
// the controller event gets the results through this object's signals. A client that comes while
// another is connected waits until the server thread decides: when the connected one has sent nothing
// for the idle limit it is closed (in order: everything it sent was read) and the newcomer takes its
// place; otherwise the newcomer is refused with a reset before anything of it is read. A slow client is
// ended by silence (no byte for the read time-out), never by the total time its messages take. When a
// client closes its sending side, its connection is closed in order once every message before has been
// read: that orderly end is the client's sign that everything it sent was taken.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sigc++/signal.h>
#include <sigc++/trackable.h>

#include "Common/ImageLoadRequest.h"
#include "Network/NetworkProtocol.h"

namespace qel {
class AbstractThread;
class NSocketManager;
class ServerInterface;
class SystemThread;
class Win32ThreadEvent;
struct SocketData;
}  // namespace qel

namespace dravolith {

class LumisendReceiver : public sigc::trackable {
 public:
  static constexpr uint32_t kDefaultPort = 2001;
  // How long a connected client may send nothing before it gives way to one that is waiting.
  static constexpr uint32_t kDefaultIdleLimitMs = 10000;
  // Bytes of received images held until the window thread takes them, unless the setting
  // max_received_image_megabytes of section network says otherwise. A client whose next image would pass
  // them waits until the window thread has taken enough; an image larger than all of them is dropped.
  static constexpr uint64_t kDefaultMaxHeldImageBytes = uint64_t{1024} << 20;

  explicit LumisendReceiver(uint32_t port = kDefaultPort);
  // Stops the server first.
  ~LumisendReceiver();
  LumisendReceiver(const LumisendReceiver&) = delete;
  LumisendReceiver& operator=(const LumisendReceiver&) = delete;

  // Starts the server thread, which listens on 127.0.0.1, or on every interface when the setting
  // allow_remote_clients of section network is true. False when it runs already or cannot start.
  bool Start();
  // Stops the server thread, closes every connection and waits until the thread has ended.
  void Stop();
  bool IsRunning() const;
  // For tests: the bytes of held images (set before Start; 0 leaves them to the setting), and the idle
  // limit (set before Start; 0: a client that has sent a message gives way whenever it is not in the
  // middle of the next; one that has sent none keeps its place for two seconds at least).
  void SetMaxHeldImageBytes(uint64_t bytes) { max_held_bytes_override_ = bytes; }
  void SetIdleLimitMs(uint32_t limit_ms) { idle_limit_ms_ = limit_ms; }

  // The event that hands results to the window thread; that thread watches it, and its firing emits
  // the signals below there.
  qel::Win32ThreadEvent* GetControllerEvent() const { return controller_event_.get(); }

  // Asks the server thread to send the marker back to the connection. Nothing is sent unless that very
  // connection is still open and has sent a client name or markers.
  void SendMarker(ClientConnection connection, const ClientMarker& marker);

  // Emitted on the window thread, per hand-over in this order: every image, the status texts, the last
  // client name ("Connected" for an empty one), then the newest marker set that arrived since the last
  // hand-over (each set replaces the one before, so an older one still waiting is dropped).
  sigc::signal<void, ImageLoadRequest&> image_received;
  // "Listening...", "Not Connected", "Port N in use", "Network stopped".
  sigc::signal<void, const std::string&> status_changed;
  sigc::signal<void, const std::string&> client_named;
  sigc::signal<void, const ClientMarkerSet&> markers_received;
  // An image that was dropped, and why, for the window to say.
  sigc::signal<void, const std::string&> image_dropped;

 private:
  // What a receive thread hands to the server thread, in arrival order.
  struct Pending {
    qel::NSocketManager* socket = nullptr;
    int event = 0;  // a socket event, or kSocketData with a message
    LumisendMessage message;
    uint64_t held = 0;  // the image's bytes counted in held_bytes_
  };
  struct Reply {
    ClientConnection connection;
    std::vector<uint8_t> bytes;
  };
  // An accepted connection, as the server thread knows it.
  struct Connection {
    uint64_t generation = 0;
    std::string peer;
    bool refusals_logged = false;  // a waiting client was refused while this one was connected
  };

  static void RunServerThread(qel::AbstractThread* thread, void* receiver);
  static void OnSocketEvent(qel::NSocketManager* socket, int event, void* user_data, const qel::SocketData* data);
  void RunServer();
  // Listens, or says why not (once until it succeeds); true when listening.
  bool TryListen();
  void ReadMessage(qel::NSocketManager* socket);
  void ReadAndQueueMessage(qel::NSocketManager* socket);
  void Queue(Pending pending);
  // Server thread: acts on what the receive threads queued and sends the replies asked for.
  void DispatchReceived();
  void DispatchMessage(const Connection& connection, LumisendMessage& message);
  // Server thread, with every slot taken and a client waiting: the connected client gives way when it
  // has been idle for the idle limit, otherwise the waiting ones are refused (said once per connection).
  void OnClientWaiting();
  void SendReplies(std::deque<Reply> replies);
  void HandToWindowThread(std::string status);
  // Receive thread: waits until the image's bytes may be held; false to drop it.
  bool AdmitImage(int64_t bytes, uint64_t* held);
  void ReleaseHeld(uint64_t bytes);
  // Window thread: the controller event's slot.
  void OnControllerEvent(void*);

  const uint32_t port_;
  uint32_t idle_limit_ms_ = kDefaultIdleLimitMs;
  uint64_t max_held_bytes_override_ = 0;
  std::string address_;

  // Guards the records shared between threads; never held while waiting for a peer or a thread.
  mutable std::mutex mutex_;
  bool running_ = false;
  std::deque<Pending> pending_;
  std::deque<Reply> replies_;
  // Bytes of received images not yet taken by the window thread (being read, pending, or in
  // image_requests_, which holds requests_bytes_ of them), and the most they may be.
  uint64_t held_bytes_ = 0;
  uint64_t requests_bytes_ = 0;
  uint64_t max_held_bytes_ = kDefaultMaxHeldImageBytes;
  std::condition_variable held_changed_;
  std::vector<std::string> dropped_;
  // The connected client's reading, for the idle limit: whether a message is being read, whether one
  // was, when the last one was queued (or the connection began), and the connection closed for idleness,
  // of which nothing more is read. The server thread decides under the lock, so a message is never cut
  // in the middle.
  qel::NSocketManager* reading_ = nullptr;
  bool sent_message_ = false;
  std::chrono::steady_clock::time_point last_message_;
  qel::NSocketManager* giving_way_ = nullptr;
  // For the window thread.
  std::deque<std::unique_ptr<ImageLoadRequest>> image_requests_;
  std::vector<std::string> statuses_;
  bool name_changed_ = false;
  std::string client_name_;
  std::vector<ClientMarkerSet> marker_sets_;

  // Server thread only: the open connections; the known ones (that sent a name or markers) with their
  // names, by generation.
  std::map<qel::NSocketManager*, Connection> connections_;
  std::map<uint64_t, std::string> connection_names_;
  uint64_t last_generation_ = 0;
  std::unique_ptr<qel::ServerInterface> server_;
  bool listening_ = false;
  bool listen_failed_ = false;  // reported, until listening succeeds again
  // An idle connection was closed for a waiting client; until its end is handled the slot is not free yet
  // and the waiting client is left for it.
  bool handing_over_ = false;

  std::unique_ptr<qel::Win32ThreadEvent> thread_event_;      // wakes the server thread
  std::unique_ptr<qel::Win32ThreadEvent> controller_event_;  // wakes the window thread
  std::unique_ptr<qel::SystemThread> server_thread_;
};

}  // namespace dravolith
