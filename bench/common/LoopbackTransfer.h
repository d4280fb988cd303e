#pragma once
// The baseline of the network benchmarks: bytes over loopback TCP with a plain blocking send loop on one
// thread and a plain recv loop on the other, as fast as the system moves them.
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "support/Loopback.h"

namespace qel::bench {

inline void SetSocketTimeouts(int handle) {
  timeval limit{5, 0};
  setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  setsockopt(handle, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
}

// One loopback connection: `send` runs on a thread of its own with the client's end, `receive` on
// the calling thread with the server's end.
inline void RunLoopbackPair(const std::function<void(int)>& send, const std::function<void(int)>& receive) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = test::LoopbackAddress(0);
  socklen_t length = sizeof(address);
  bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  listen(listener, 1);
  std::thread sender([&] {
    int handle = socket(AF_INET, SOCK_STREAM, 0);
    SetSocketTimeouts(handle);
    if (connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) send(handle);
    close(handle);
  });
  int connection = accept(listener, nullptr, nullptr);
  SetSocketTimeouts(connection);
  receive(connection);
  sender.join();
  close(connection);
  close(listener);
}

// Sends `total` bytes in sends of `chunk` bytes and receives them into one reused buffer; answers the
// bytes received.
inline int64_t PlainLoopbackTransfer(int64_t total, size_t chunk) {
  std::vector<char> out(chunk, 'x');
  std::vector<char> in(chunk);
  int64_t received = 0;
  RunLoopbackPair(
      [&](int handle) {
        for (int64_t sent = 0; sent < total;) {
          const size_t part = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(chunk), total - sent));
          ssize_t count = send(handle, out.data(), part, MSG_NOSIGNAL);
          if (count <= 0) break;
          sent += count;
        }
      },
      [&](int handle) {
        while (received < total) {
          ssize_t count = recv(handle, in.data(), in.size(), 0);
          if (count <= 0) break;
          received += count;
        }
      });
  return received;
}

}  // namespace qel::bench
