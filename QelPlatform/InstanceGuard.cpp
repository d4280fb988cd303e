#include "QelPlatform/InstanceGuard.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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

// Wire format: magic, dwData (64-bit little-endian), length (32-bit little-endian), then the bytes.
// The answer is one byte: 1 accepted, 0 refused.
constexpr char kMagic[4] = {'D', 'R', 'H', '1'};
constexpr size_t kHeaderSize = 16;

// Reads or writes exactly size bytes before the deadline; false on time-out, error or end of stream.
bool Transfer(int fd, void* data, size_t size, int64_t deadline, bool write_side) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    if (PollOne(fd, write_side ? POLLOUT : POLLIN, deadline) != 1) return false;
    ssize_t n = write_side ? send(fd, p, size, MSG_NOSIGNAL) : recv(fd, p, size, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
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

bool ReadPeerCredential(int fd, uint32_t* uid) {
  ucred credential{};
  socklen_t size = sizeof(credential);
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credential, &size) != 0 || size != sizeof(credential)) return false;
  *uid = credential.uid;
  return true;
}

struct HandOffPayload {
  COPYDATASTRUCT data;
  std::string bytes;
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
  PeerUidReader peer_uid = ReadPeerCredential;

  int listen_fd = -1;
  int stop_fd = -1;
  std::thread listener;
  HWND target = nullptr;

  void Serve(int fd);
  void Listen();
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
      chmod(s.socket_path.c_str(), 0600) != 0 || listen(s.listen_fd, 4) != 0) {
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

void InstanceGuard::State::Listen() {
  for (;;) {
    pollfd fds[2] = {{listen_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (PollUntil(fds, 2, kNoDeadline) < 0) break;
    if (fds[1].revents) break;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    Serve(fd);
    close(fd);
  }
}

void InstanceGuard::State::Serve(int fd) {
  uint32_t timeout = 0;
  PeerUidReader reader;
  {
    std::lock_guard lock(mutex);
    timeout = timeout_ms;
    reader = peer_uid;
  }
  const int64_t deadline = MonotonicMs() + timeout;
  uint8_t answer = 0;
  uint32_t uid = 0;
  if (!reader(fd, &uid) || uid != getuid()) {
    LogPlatformError("[InstanceGuard] A hand-off from another user (uid %u) is refused.", uid);
    Transfer(fd, &answer, 1, deadline, true);
    return;
  }
  uint8_t header[kHeaderSize];
  if (!Transfer(fd, header, sizeof(header), deadline, false) || memcmp(header, kMagic, 4) != 0) {
    LogPlatformError("[InstanceGuard] A hand-off was incomplete or malformed.");
    return;
  }
  uint64_t dw_data = 0;
  uint32_t length = 0;
  for (int i = 7; i >= 0; --i) dw_data = (dw_data << 8) | header[4 + i];
  for (int i = 3; i >= 0; --i) length = (length << 8) | header[12 + i];
  if (length > kMaxHandOffBytes) {
    LogPlatformError("[InstanceGuard] A hand-off of %u bytes is refused (the limit is %u).", length, kMaxHandOffBytes);
    Transfer(fd, &answer, 1, deadline, true);
    return;
  }
  auto payload = std::make_shared<HandOffPayload>();
  payload->bytes.resize(length);
  if (length > 0 && !Transfer(fd, payload->bytes.data(), length, deadline, false)) {
    LogPlatformError("[InstanceGuard] A hand-off did not arrive in time.");
    return;
  }
  payload->data.dwData = static_cast<uintptr_t>(dw_data);
  payload->data.cbData = length;
  payload->data.lpData = payload->bytes.data();

  std::shared_ptr<WindowObject> window = x11::Acquire(target);
  if (window) {
    x11::QueuedMessage m;
    m.msg.hwnd = target;
    m.msg.message = WM_COPYDATA;
    m.msg.wParam = 0;
    m.msg.lParam = reinterpret_cast<LPARAM>(&payload->data);
    m.payload = payload;
    x11::Post(*window->queue, std::move(m));
    answer = 1;
  }
  // Answered first: raising the window may open this thread's X connection, which takes its time.
  Transfer(fd, &answer, 1, MonotonicMs() + timeout, true);
  if (window) {
    if (IsIconic(target)) ShowWindow(target, SW_RESTORE);
    SetForegroundWindow(target);
  }
}

bool SendHandOff(const std::string& mutex_name, uintptr_t dw_data, const std::string& text, uint32_t timeout_ms) {
  if (text.size() > InstanceGuard::kMaxHandOffBytes) return false;
  std::string folder = InstanceGuard::RuntimeFolder(mutex_name);
  if (folder.empty()) return false;
  sockaddr_un address;
  if (!SocketAddress(folder + "/" + SafeName(mutex_name) + ".socket", &address)) return false;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int64_t deadline = MonotonicMs() + timeout_ms;
  bool ok = false;
  // A Unix connect completes at once; the transfer after it is bounded by the deadline.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == 0) {
    std::vector<uint8_t> message(kHeaderSize + text.size());
    memcpy(message.data(), kMagic, 4);
    uint64_t data = dw_data;
    for (int i = 0; i < 8; ++i) message[4 + i] = static_cast<uint8_t>(data >> (8 * i));
    uint32_t length = static_cast<uint32_t>(text.size());
    for (int i = 0; i < 4; ++i) message[12 + i] = static_cast<uint8_t>(length >> (8 * i));
    if (!text.empty()) memcpy(message.data() + kHeaderSize, text.data(), text.size());
    uint8_t answer = 0;
    ok = Transfer(fd, message.data(), message.size(), deadline, true) && Transfer(fd, &answer, 1, deadline, false) &&
         answer == 1;
  }
  close(fd);
  return ok;
}

}  // namespace qel::platform
