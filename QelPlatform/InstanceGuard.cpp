#include "QelPlatform/InstanceGuard.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "QelPlatform/Internal/PlatformLog.h"
#include "QelPlatform/Internal/Poll.h"
#include "QelPlatform/Window.h"
#include "QelPlatform/Internal/X11Thread.h"

namespace qel::platform {
namespace {

// Wire format: magic, dwData (64-bit little-endian), length (32-bit little-endian), the sender's time-out
// in milliseconds (32-bit little-endian), then the bytes. The receiver answers one byte, 1 when it will
// take the message and 0 when it refuses; after a 1 the sender confirms with one byte 1 while its
// time-out has not run out, and only that confirmation makes the receiver act. So a sender that
// answers false to its caller can rely on nothing having happened.
constexpr char kMagic[4] = {'D', 'R', 'H', '2'};
constexpr size_t kHeaderSize = 20;
// Time-outs beyond this are cut to it, on both sides.
constexpr uint32_t kMaxTimeoutMs = 60000;
// Connections served at once; beyond them the one silent the longest makes room for a newcomer.
constexpr size_t kMaxConnections = 32;
// Peers whose refusals have been logged: each is logged once, however often it tries again.
constexpr size_t kLoggedPeers = 64;
// Bytes of a message read per step: its storage grows with what arrives, never with what is announced.
constexpr size_t kBodyStep = 64 * 1024;
// The pause between connection attempts while the listener's backlog is full.
constexpr int64_t kConnectRetryMs = 5;

void PutLittleEndian(uint8_t* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t GetLittleEndian(const uint8_t* in, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | in[i];
  return value;
}

// Reads or writes exactly size bytes before the deadline; false on time-out, error or end of stream.
bool Transfer(int fd, void* data, size_t size, int64_t deadline, bool write_side) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    if (PollOne(fd, write_side ? POLLOUT : POLLIN, deadline) != 1) return false;
    ssize_t n = write_side ? send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT) : recv(fd, p, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Connects a non-blocking Unix socket before the deadline. A full backlog makes connect fail at once
// with EAGAIN here, so it is tried again in short steps.
bool ConnectBefore(int fd, const sockaddr_un& address, int64_t deadline) {
  for (;;) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EINPROGRESS) {
      if (PollOne(fd, POLLOUT, deadline) != 1) return false;
      int error = 0;
      socklen_t length = sizeof(error);
      return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    if (errno != EAGAIN) return false;
    int64_t left = deadline - MonotonicMs();
    if (left <= 0) return false;
    pollfd none{-1, 0, 0};
    poll(&none, 0, static_cast<int>(std::min(left, kConnectRetryMs)));
  }
}

std::string SafeName(const std::string& name) {
  std::string out;
  for (char c : name) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                c == '-' || c == '_';
    out.push_back(keep ? c : '_');
  }
  if (out.empty() || out[0] == '.') out.insert(out.begin(), '_');
  return out;
}

// A folder only this user can use: a real directory (no link), owned by us, closed to others.
bool IsPrivateFolder(const std::string& path, bool require_closed) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  return !require_closed || (st.st_mode & 077) == 0;
}

bool SocketAddress(const std::string& path, sockaddr_un* address) {
  *address = {};
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof(address->sun_path)) return false;
  memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The process id of a peer, 0 when unknown.
uint32_t PeerProcess(int fd) {
  ucred credential{};
  socklen_t size = sizeof(credential);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credential, &size) != 0 || size != sizeof(credential)) return 0;
  return static_cast<uint32_t>(credential.pid);
}

bool ReadPeerCredential(int fd, uint32_t* uid) {
  ucred credential{};
  socklen_t size = sizeof(credential);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credential, &size) != 0 || size != sizeof(credential)) return false;
  *uid = credential.uid;
  return true;
}

// Bytes of hand-offs received and not yet handled by the window, shared with the payloads that count
// in it, which may outlive the guard in the window's queue.
struct WaitingTally {
  std::mutex mutex;
  uint64_t bytes = 0;
  bool Reserve(uint64_t count, uint64_t limit) {
    std::lock_guard lock(mutex);
    if (bytes + count > limit) return false;
    bytes += count;
    return true;
  }
  void Free(uint64_t count) {
    std::lock_guard lock(mutex);
    bytes -= count;
  }
};

// One message taken: its bytes count as waiting from its last byte on until the window has handled it.
struct HandOffPayload {
  HandOffPayload(std::shared_ptr<WaitingTally> waiting, uint64_t reserved)
      : waiting(std::move(waiting)), reserved(reserved) {}
  ~HandOffPayload() { waiting->Free(reserved); }
  HandOffPayload(const HandOffPayload&) = delete;
  HandOffPayload& operator=(const HandOffPayload&) = delete;
  COPYDATASTRUCT data{};
  std::string bytes;
  const std::shared_ptr<WaitingTally> waiting;
  const uint64_t reserved;
};

// A connection being served.
struct Connection {
  enum class Phase { kHeader, kBody, kAwaitConfirmation };
  int fd = -1;
  uint32_t pid = 0;
  Phase phase = Phase::kHeader;
  int64_t deadline = 0;
  int64_t last_heard_at = 0;  // the last byte's arrival, or the accept before any
  bool heard = false;         // a first byte arrived
  uint8_t header[kHeaderSize] = {};
  size_t filled = 0;
  uint64_t dw_data = 0;
  uint32_t length = 0;
  std::string body;
  std::shared_ptr<HandOffPayload> payload;
  std::shared_ptr<WindowObject> window;
};

}  // namespace

struct InstanceGuard::State {
  std::string name;
  std::string lock_path;
  std::string socket_path;
  int lock_fd = -1;
  bool first = true;

  std::mutex mutex;  // guards the settings below against the listening thread
  uint32_t timeout_ms = kDefaultTimeoutMs;
  uint64_t max_waiting_bytes = kDefaultMaxWaitingBytes;
  PeerUidReader peer_uid = ReadPeerCredential;

  int listen_fd = -1;
  int stop_fd = -1;
  std::thread listener;
  HWND target = nullptr;
  std::shared_ptr<WaitingTally> waiting = std::make_shared<WaitingTally>();
  std::vector<uint32_t> logged_peers;  // listening thread only

  void Listen();
  // True the first time a refusal of this peer is to be logged.
  bool FirstRefusalOf(uint32_t pid);
  // The connection a newcomer may replace when the table is full: the one silent the longest, never one
  // whose sender was told its message is taken. Null when there is none.
  static Connection* Replaceable(std::vector<Connection>& connections);
  void Accept(std::vector<Connection>& connections);
  // Advances one connection on readable bytes or its deadline; false once it is finished.
  bool Serve(Connection& c, bool readable);
  bool Step(Connection& c);
  bool ReadHeader(Connection& c);
  bool Take(Connection& c);
  bool Answer(Connection& c, uint8_t answer);
  void Act(Connection& c);
};

std::string InstanceGuard::RuntimeFolder(const std::string& mutex_name) {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/' && IsPrivateFolder(runtime, true)) return runtime;
  const char* temp = getenv("TMPDIR");
  std::string base = (temp && temp[0] == '/') ? temp : "/tmp";
  // Named after the guard, so the program that owns it decides the name.
  std::string folder = base + "/" + SafeName(mutex_name) + "-" + std::to_string(getuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // Someone else's folder, or one opened to others, is not trusted.
  if (!IsPrivateFolder(folder, true)) {
    LogPlatformError("[InstanceGuard::RuntimeFolder] %s is not a private folder of this user.", folder.c_str());
    return {};
  }
  return folder;
}

InstanceGuard::InstanceGuard(const std::string& mutex_name) : state_(std::make_unique<State>()) {
  state_->name = SafeName(mutex_name);
  std::string folder = RuntimeFolder(mutex_name);
  if (folder.empty()) return;
  state_->lock_path = folder + "/" + state_->name + ".lock";
  state_->socket_path = folder + "/" + state_->name + ".socket";
  state_->lock_fd = open(state_->lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (state_->lock_fd < 0) {
    LogPlatformError("[InstanceGuard::InstanceGuard] Cannot open %s: %s", state_->lock_path.c_str(), strerror(errno));
    return;
  }
  if (flock(state_->lock_fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) state_->first = false;
    close(state_->lock_fd);
    state_->lock_fd = -1;
  }
}

InstanceGuard::~InstanceGuard() {
  StopListening();
  if (state_->lock_fd >= 0) close(state_->lock_fd);  // releases the lock
}

bool InstanceGuard::IsFirstInstance() const { return state_->first; }

void InstanceGuard::SetTimeoutMs(uint32_t timeout_ms) {
  std::lock_guard lock(state_->mutex);
  state_->timeout_ms = timeout_ms;
}

void InstanceGuard::SetPeerUidReader(PeerUidReader reader) {
  std::lock_guard lock(state_->mutex);
  state_->peer_uid = reader ? std::move(reader) : ReadPeerCredential;
}

bool InstanceGuard::StartListening(HWND target) {
  State& s = *state_;
  if (s.listener.joinable() || s.lock_fd < 0 || !IsWindow(target)) return false;
  sockaddr_un address;
  if (!SocketAddress(s.socket_path, &address)) {
    LogPlatformError("[InstanceGuard::StartListening] The socket path is too long: %s", s.socket_path.c_str());
    return false;
  }
  s.listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s.listen_fd < 0) return false;
  unlink(s.socket_path.c_str());  // a socket left by an instance that died; we hold the guard
  if (bind(s.listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      chmod(s.socket_path.c_str(), 0600) != 0 || listen(s.listen_fd, 16) != 0) {
    LogPlatformError("[InstanceGuard::StartListening] Cannot listen on %s: %s", s.socket_path.c_str(), strerror(errno));
    close(s.listen_fd);
    s.listen_fd = -1;
    return false;
  }
  s.stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  s.target = target;
  s.listener = std::thread([&s] { s.Listen(); });
  return true;
}

void InstanceGuard::StopListening() {
  State& s = *state_;
  if (!s.listener.joinable()) return;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(s.stop_fd, &one, sizeof(one));
  s.listener.join();
  close(s.listen_fd);
  close(s.stop_fd);
  s.listen_fd = s.stop_fd = -1;
  unlink(s.socket_path.c_str());
}

void InstanceGuard::SetMaxWaitingBytes(uint64_t bytes) {
  std::lock_guard lock(state_->mutex);
  state_->max_waiting_bytes = bytes;
}

uint64_t InstanceGuard::WaitingBytes() const {
  std::lock_guard lock(state_->waiting->mutex);
  return state_->waiting->bytes;
}

// One poll loop serves every connection at once, each against its own deadline, so peers that connect
// and stall cannot hold up another instance's hand-off.
void InstanceGuard::State::Listen() {
  std::vector<Connection> connections;
  std::vector<pollfd> fds;
  for (;;) {
    fds.clear();
    fds.push_back({stop_fd, POLLIN, 0});
    // While the table is full of connections that are all about to be acted on, newcomers wait in the backlog.
    bool room = connections.size() < kMaxConnections || Replaceable(connections) != nullptr;
    fds.push_back({room ? listen_fd : -1, POLLIN, 0});
    int64_t next_deadline = kNoDeadline;
    for (const Connection& c : connections) {
      fds.push_back({c.fd, POLLIN, 0});
      if (next_deadline == kNoDeadline || c.deadline < next_deadline) next_deadline = c.deadline;
    }
    if (PollUntil(fds.data(), fds.size(), next_deadline) < 0) break;
    if (fds[0].revents) break;
    const int64_t now = MonotonicMs();
    // Served in place, finished ones swapped out; new connections join only after this pass.
    for (size_t i = 0; i < connections.size();) {
      bool readable = fds[i + 2].revents != 0;
      if ((readable || now >= connections[i].deadline) && !Serve(connections[i], readable)) {
        close(connections[i].fd);
        connections[i] = std::move(connections.back());
        connections.pop_back();
        fds[i + 2] = fds.back();
        fds.pop_back();
      } else {
        ++i;
      }
    }
    if (fds[1].revents & POLLIN) Accept(connections);
  }
  for (Connection& c : connections) close(c.fd);
}

bool InstanceGuard::State::FirstRefusalOf(uint32_t pid) {
  if (std::find(logged_peers.begin(), logged_peers.end(), pid) != logged_peers.end()) return false;
  if (logged_peers.size() >= kLoggedPeers) logged_peers.erase(logged_peers.begin());
  logged_peers.push_back(pid);
  return true;
}

Connection* InstanceGuard::State::Replaceable(std::vector<Connection>& connections) {
  Connection* found = nullptr;
  for (Connection& c : connections) {
    if (c.phase == Connection::Phase::kAwaitConfirmation) continue;
    if (!found || c.last_heard_at < found->last_heard_at) found = &c;
  }
  return found;
}

void InstanceGuard::State::Accept(std::vector<Connection>& connections) {
  int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  uint32_t timeout = 0;
  PeerUidReader reader;
  {
    std::lock_guard lock(mutex);
    timeout = timeout_ms;
    reader = peer_uid;
  }
  uint32_t uid = 0;
  const uint32_t pid = PeerProcess(fd);
  if (!reader(fd, &uid) || uid != getuid()) {
    if (FirstRefusalOf(pid)) LogPlatformError("[InstanceGuard] A hand-off from another user (uid %u) is refused.", uid);
    uint8_t refused = 0;
    [[maybe_unused]] ssize_t n = send(fd, &refused, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    close(fd);
    return;
  }
  if (connections.size() >= kMaxConnections) {
    // A peer that stalls gives way to one that wants to hand over now; Listen only accepts when one can.
    Connection* silent = Replaceable(connections);
    if (!silent) {
      close(fd);
      return;
    }
    if (FirstRefusalOf(silent->pid)) {
      LogPlatformError("[InstanceGuard] A hand-off silent for %lld ms is dropped: another instance is waiting.",
                       static_cast<long long>(MonotonicMs() - silent->last_heard_at));
    }
    close(silent->fd);
    *silent = std::move(connections.back());
    connections.pop_back();
  }
  Connection c;
  c.fd = fd;
  c.pid = pid;
  c.last_heard_at = MonotonicMs();
  // Until its first byte a connection may stay silent for the time-out; its message then has the
  // time-out from that first byte.
  c.deadline = c.last_heard_at + timeout;
  connections.push_back(std::move(c));
}

bool InstanceGuard::State::Serve(Connection& c, bool readable) {
  if (readable && !Step(c)) return false;
  // Checked after every step too: a peer that drips its bytes must not keep its connection.
  if (MonotonicMs() < c.deadline) return true;
  if (c.phase == Connection::Phase::kAwaitConfirmation) {
    if (FirstRefusalOf(c.pid)) LogPlatformError("[InstanceGuard] A hand-off was not confirmed in time; it is dropped.");
  } else if (c.heard) {
    if (FirstRefusalOf(c.pid)) LogPlatformError("[InstanceGuard] A hand-off did not arrive in time.");
  }
  return false;
}

bool InstanceGuard::State::Step(Connection& c) {
  c.last_heard_at = MonotonicMs();
  if (!c.heard) {
    uint32_t timeout = 0;
    {
      std::lock_guard lock(mutex);
      timeout = timeout_ms;
    }
    c.heard = true;
    c.deadline = MonotonicMs() + timeout;
  }
  switch (c.phase) {
    case Connection::Phase::kHeader: {
      ssize_t n = recv(c.fd, c.header + c.filled, kHeaderSize - c.filled, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
      if (n <= 0) return false;
      c.filled += static_cast<size_t>(n);
      if (c.filled < kHeaderSize) return true;
      return ReadHeader(c);
    }
    case Connection::Phase::kBody: {
      const size_t had = c.body.size();
      const size_t step = std::min<size_t>(c.length - had, kBodyStep);
      c.body.resize(had + step);
      ssize_t n = recv(c.fd, c.body.data() + had, step, MSG_DONTWAIT);
      c.body.resize(had + static_cast<size_t>(std::max<ssize_t>(n, 0)));
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
      if (n <= 0) return false;
      if (c.body.size() < c.length) return true;
      return Take(c);
    }
    case Connection::Phase::kAwaitConfirmation: {
      uint8_t confirmation = 0;
      ssize_t n = recv(c.fd, &confirmation, 1, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
      if (n == 1 && confirmation == 1) Act(c);
      return false;
    }
  }
  return false;
}

bool InstanceGuard::State::ReadHeader(Connection& c) {
  if (memcmp(c.header, kMagic, 4) != 0) {
    LogPlatformError("[InstanceGuard] A hand-off was malformed.");
    return false;
  }
  const uint64_t dw_data = GetLittleEndian(c.header + 4, 8);
  const uint32_t length = static_cast<uint32_t>(GetLittleEndian(c.header + 12, 4));
  const uint32_t sender_timeout = std::min<uint32_t>(static_cast<uint32_t>(GetLittleEndian(c.header + 16, 4)),
                                                     kMaxTimeoutMs);
  if (length > kMaxHandOffBytes) {
    if (FirstRefusalOf(c.pid)) {
      LogPlatformError("[InstanceGuard] A hand-off of %u bytes is refused (the limit is %u).", length, kMaxHandOffBytes);
    }
    return Answer(c, 0);
  }
  c.dw_data = dw_data;
  c.length = length;
  // The confirmation may come as late as the sender's own time-out allows, counted from its first
  // byte, which the sender sent after it started counting.
  c.deadline = std::max(c.deadline, MonotonicMs() + sender_timeout);
  c.phase = Connection::Phase::kBody;
  if (length == 0) return Take(c);
  return true;
}

// The whole message has arrived: only now do its bytes count against what may wait for the window, so
// peers that announce much and send little hold nothing back.
bool InstanceGuard::State::Take(Connection& c) {
  uint64_t limit = 0;
  {
    std::lock_guard lock(mutex);
    limit = max_waiting_bytes;
  }
  if (!waiting->Reserve(c.length, limit)) {
    if (FirstRefusalOf(c.pid)) {
      LogPlatformError("[InstanceGuard] A hand-off of %u bytes is refused: too many are waiting to be handled.",
                       c.length);
    }
    return Answer(c, 0);
  }
  c.payload = std::make_shared<HandOffPayload>(waiting, c.length);
  c.payload->bytes = std::move(c.body);
  c.payload->data.dwData = static_cast<uintptr_t>(c.dw_data);
  c.payload->data.cbData = c.length;
  return Answer(c, 1);
}

bool InstanceGuard::State::Answer(Connection& c, uint8_t answer) {
  if (answer == 1) {
    c.window = x11::Acquire(target);
    if (!c.window) answer = 0;
  }
  // One byte into an empty socket buffer: it goes at once or the peer is gone.
  if (send(c.fd, &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1 || answer == 0) return false;
  c.phase = Connection::Phase::kAwaitConfirmation;
  return true;
}

void InstanceGuard::State::Act(Connection& c) {
  c.payload->data.lpData = c.payload->bytes.data();
  x11::QueuedMessage m;
  m.msg.hwnd = target;
  m.msg.message = WM_COPYDATA;
  m.msg.wParam = 0;
  m.msg.lParam = reinterpret_cast<LPARAM>(&c.payload->data);
  m.payload = c.payload;
  x11::Post(*c.window->queue, std::move(m));
  if (IsIconic(target)) ShowWindow(target, SW_RESTORE);
  SetForegroundWindow(target);
}

bool SendHandOff(const std::string& mutex_name, uintptr_t dw_data, const std::string& text, uint32_t timeout_ms) {
  if (text.size() > InstanceGuard::kMaxHandOffBytes) return false;
  std::string folder = InstanceGuard::RuntimeFolder(mutex_name);
  if (folder.empty()) return false;
  sockaddr_un address;
  if (!SocketAddress(folder + "/" + SafeName(mutex_name) + ".socket", &address)) return false;
  timeout_ms = std::min(timeout_ms, kMaxTimeoutMs);
  const int64_t deadline = MonotonicMs() + timeout_ms;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool ok = false;
  if (ConnectBefore(fd, address, deadline)) {
    std::vector<uint8_t> message(kHeaderSize + text.size());
    memcpy(message.data(), kMagic, 4);
    PutLittleEndian(message.data() + 4, dw_data, 8);
    PutLittleEndian(message.data() + 12, text.size(), 4);
    PutLittleEndian(message.data() + 16, timeout_ms, 4);
    if (!text.empty()) memcpy(message.data() + kHeaderSize, text.data(), text.size());
    uint8_t answer = 0;
    const uint8_t confirmation = 1;
    // A late answer is not confirmed: the first instance then drops the message, as this side reports.
    ok = Transfer(fd, message.data(), message.size(), deadline, true) && Transfer(fd, &answer, 1, deadline, false) &&
         answer == 1 && MonotonicMs() < deadline && send(fd, &confirmation, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1;
  }
  close(fd);
  return ok;
}

}  // namespace qel::platform
