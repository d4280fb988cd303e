/*
 * Wraps IPv4 sockets in small functions that convert addresses, make handles, move bytes and
 * close. Handles come out of CreateBoundSocket, ConnectSocket, AcceptSocket or DuplicateSocket and
 * belong to the caller, who gives them back through CloseSocketHandle, ResetSocket or
 * RefuseSockets. The handles stay in blocking mode; the transfer functions pass MSG_DONTWAIT per
 * call instead, so a caller that gets kSocketWouldBlock goes to WaitForSocket and tries again.
 * Nothing is shared between calls except errno, which the failure paths take care to preserve.
 */
#include "QelPlatform/Socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "QelPlatform/Internal/Poll.h"

namespace qel::platform {
namespace {

// The two conversions below copy the raw bytes with memcpy, so the sizes must match exactly or one
// side would be read or written past its end.
static_assert(sizeof(sockaddr_in) == sizeof(SocketAddressV4), "a datagram header holds one sockaddr_in");
static_assert(AF_INET == kAddressFamilyInet && SOCK_STREAM == kSocketStream && SOCK_DGRAM == kSocketDatagram);

sockaddr_in ToSockaddr(const SocketAddressV4& address) {
  sockaddr_in result;
  std::memcpy(&result, address.bytes, sizeof(result));
  return result;
}

SocketAddressV4 FromSockaddr(const sockaddr_in& address) {
  SocketAddressV4 result;
  std::memcpy(result.bytes, &address, sizeof(address));
  return result;
}

// Fills *address even when it returns false, so callers must test the result first. The range test
// matters because the cast drops high bits: 65536 would become port 0. Port 0 itself passes here.
bool ToInetAddress(const std::string& text, uint32_t port, sockaddr_in* address) {
  *address = {};
  address->sin_family = AF_INET;
  address->sin_port = htons(static_cast<uint16_t>(port));
  return port <= 65535 && inet_pton(AF_INET, text.c_str(), &address->sin_addr) == 1;
}

// Must run right after the system call, while errno still belongs to it. An interrupted call
// counts as nothing to do right now, so the caller retries rather than dropping the connection.
int64_t TransferResult(ssize_t count) {
  if (count >= 0) return count;
  return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? kSocketWouldBlock : -1;
}

// close may overwrite errno, which would hide the reason of the failure that led here.
void CloseKeepingErrno(int handle) {
  int code = errno;
  ::close(handle);
  errno = code;
}

}  // namespace

// Compares field by field rather than all 16 bytes, so the padding after the address cannot make
// equal peers differ.
bool IsSameSocketPeer(const SocketAddressV4& a, const SocketAddressV4& b) {
  sockaddr_in x = ToSockaddr(a);
  sockaddr_in y = ToSockaddr(b);
  return x.sin_family == y.sin_family && x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
}

bool IsInetAddress(const SocketAddressV4& address) { return ToSockaddr(address).sin_family == AF_INET; }

bool IsBroadcastAddress(const SocketAddressV4& address) {
  return ToSockaddr(address).sin_addr.s_addr == INADDR_BROADCAST;
}

// Options are set before bind, since address reuse has no effect on a bind already done. Each step
// runs only while ok holds, so errno stays that of the first failure. Port 0 lets the system pick
// a free port.
int CreateBoundSocket(const std::string& address, uint32_t port, int type, bool reuse_address, bool broadcast,
                      bool* broadcast_set) {
  if (broadcast_set) *broadcast_set = false;
  sockaddr_in local;
  if (!ToInetAddress(address, port, &local)) {
    errno = EINVAL;
    return kInvalidSocket;
  }
  int handle = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (handle < 0) return kInvalidSocket;
  const int one = 1;
  bool ok = !reuse_address || setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) == 0;
  if (ok && type == SOCK_DGRAM && broadcast) {
    ok = setsockopt(handle, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one)) == 0;
    if (broadcast_set) *broadcast_set = ok;
  }
  ok = ok && bind(handle, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == 0;
  if (ok && type == SOCK_STREAM) ok = listen(handle, SOMAXCONN) == 0;
  if (!ok) {
    CloseKeepingErrno(handle);
    // Broadcasting may have been granted before bind failed; without a socket the answer goes back
    // to false.
    if (broadcast_set) *broadcast_set = false;
    return kInvalidSocket;
  }
  return handle;
}

int ConnectSocket(const std::string& address, uint32_t port, int type, uint32_t timeout_ms) {
  sockaddr_in remote;
  if (!ToInetAddress(address, port, &remote) || port == 0) {
    errno = EINVAL;
    return kInvalidSocket;
  }
  // Taken before connect, so the time spent starting the connection counts against the limit too.
  const int64_t deadline = DeadlineAfter(timeout_ms);
  // Non-blocking only while connecting: a blocking connect would wait for the system's own limit
  // instead of timeout_ms.
  int handle = socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (handle < 0) return kInvalidSocket;
  bool connected = connect(handle, reinterpret_cast<const sockaddr*>(&remote), sizeof(remote)) == 0;
  if (!connected && errno == EINPROGRESS) {
    int ready = PollOne(handle, POLLOUT, deadline);
    if (ready == 1) {
      // Writable also means refused: the outcome is in the socket's error.
      int error = 0;
      socklen_t length = sizeof(error);
      connected = getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
      // When getsockopt itself fails, error is still 0 and errno already holds that call's reason.
      if (!connected && error != 0) errno = error;
    } else if (ready == 0) {
      errno = ETIMEDOUT;
    }
  }
  // A failed connection yields -1 here and so shares the cleanup below with a failing fcntl.
  int status = connected ? fcntl(handle, F_GETFL) : -1;
  // Clears just the non-blocking bit and keeps the other status flags.
  if (status < 0 || fcntl(handle, F_SETFL, status & ~O_NONBLOCK) < 0) {
    CloseKeepingErrno(handle);
    return kInvalidSocket;
  }
  return handle;
}

// A negative or closed handle, or one that is no socket, gives false rather than an error.
bool IsStreamSocket(int handle) {
  int type = 0;
  socklen_t length = sizeof(type);
  return handle >= 0 && getsockopt(handle, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

int AcceptSocket(int listening, bool wait) {
  for (;;) {
    // The listening socket itself stays blocking (its other handles wait in accept): look first.
    if (!wait && PollOne(listening, POLLIN, MonotonicMs()) != 1) {
      errno = EAGAIN;
      return kInvalidSocket;
    }
    // The accepted handle does not inherit non-blocking mode from the listening one; only
    // close-on-exec is asked for.
    int accepted = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted >= 0) return accepted;
    // A client that gave up while it waited is no failure of the listening socket.
    if (errno != EINTR && errno != ECONNABORTED) return kInvalidSocket;
  }
}

// Takes the lowest free descriptor and sets close-on-exec in the same step, which plain dup would
// leave off. Both handles share one set of status flags.
int DuplicateSocket(int handle) { return fcntl(handle, F_DUPFD_CLOEXEC, 0); }

// With peek the bytes stay queued, and the next receive returns them again.
int64_t ReceiveSocket(int handle, void* buffer, size_t size, bool peek) {
  return TransferResult(recv(handle, buffer, size, MSG_DONTWAIT | (peek ? MSG_PEEK : 0)));
}

// A count of 0 is an empty datagram here, not a close. A datagram longer than size is cut and its
// rest is lost. *sender is written only on success and may be null.
int64_t ReceiveSocketFrom(int handle, void* buffer, size_t size, SocketAddressV4* sender) {
  sockaddr_in from{};
  socklen_t length = sizeof(from);
  ssize_t count = recvfrom(handle, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
  if (count >= 0) {
    // A wake-up by a shutdown brings no sender.
    if (length < sizeof(from) || from.sin_family != AF_INET) return -1;
    if (sender) *sender = FromSockaddr(from);
  }
  return TransferResult(count);
}

// A stream may take fewer bytes than count; the caller sends the remainder from the returned
// offset.
int64_t SendSocket(int handle, const void* bytes, size_t count) {
  return TransferResult(send(handle, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT));
}

int64_t SendSocketTo(int handle, const void* bytes, size_t count, const SocketAddressV4& destination) {
  sockaddr_in address = ToSockaddr(destination);
  return TransferResult(sendto(handle, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT,
                               reinterpret_cast<const sockaddr*>(&address), sizeof(address)));
}

int WaitForSocket(int handle, bool write, uint32_t timeout_ms) {
  return PollOne(handle, write ? POLLOUT : POLLIN, DeadlineAfter(timeout_ms));
}

bool GetSocketPeer(int handle, SocketAddressV4* peer) {
  sockaddr_in address{};
  socklen_t length = sizeof(address);
  if (getpeername(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
  *peer = FromSockaddr(address);
  return true;
}

// Acts on the socket and not just this handle, so duplicates are shut down too. The handle still
// has to be closed.
void ShutdownSocket(int handle) { shutdown(handle, SHUT_RDWR); }

void ShutdownSocketSending(int handle) { shutdown(handle, SHUT_WR); }

void ResetSocket(int handle) {
  if (handle < 0) return;
  // Linger switched on with zero seconds makes the close drop unsent data and reset the
  // connection. With a duplicate still open, that happens when the last handle closes.
  linger abort{1, 0};
  setsockopt(handle, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
  ::close(handle);
}

void RefuseSockets(const std::vector<int>& handles, uint32_t linger_ms) {
  std::vector<pollfd> open;
  for (int handle : handles) {
    shutdown(handle, SHUT_WR);
    open.push_back({handle, POLLIN, 0});
  }
  // One deadline for the whole group, so many handles take no longer to wait for than one.
  const int64_t deadline = DeadlineAfter(linger_ms);
  char discard[4096];
  while (!open.empty()) {
    for (size_t i = 0; i < open.size();) {
      ssize_t count = recv(open[i].fd, discard, sizeof(discard), MSG_DONTWAIT);
      bool done = count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
      if (done) {
        ::close(open[i].fd);
        // The last entry fills the gap and i stays put, so the moved entry is read next. With 5,
        // 6, 7 open and 5 finished, the list becomes 7, 6 and index 0 is visited again.
        open[i] = open.back();
        open.pop_back();
      } else if (count > 0) {
        continue;  // read on until this one has nothing more for now
      } else {
        ++i;
      }
    }
    // Reached once no remaining handle has bytes queued. A time-out or a failed poll ends the
    // wait, and the handles left over are closed below.
    if (open.empty() || PollUntil(open.data(), open.size(), deadline) <= 0) break;
  }
  for (const pollfd& entry : open) ::close(entry.fd);
}

void CloseSocketHandle(int handle) {
  if (handle >= 0) ::close(handle);
}

std::vector<std::string> GetLocalIPv4Addresses() {
  std::vector<std::string> addresses;
  char name[256] = {};
  // The last byte is held back and stays zero, because a truncated name need not be terminated.
  if (gethostname(name, sizeof(name) - 1) != 0) return addresses;
  addrinfo hints{};
  // Naming one socket type keeps the resolver from listing the same address once per type.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* results = nullptr;
  if (getaddrinfo(name, "0", &hints, &results) != 0) return addresses;
  for (addrinfo* entry = results; entry; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || !entry->ai_addr) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&address->sin_addr.s_addr);
    char text[16];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    addresses.push_back(text);
  }
  freeaddrinfo(results);
  return addresses;
}

}  // namespace qel::platform
