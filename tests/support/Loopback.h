#pragma once
// Plain loopback peers for network tests: a free port, a blocking client, abrupt closes and a
// count of the process's threads. Every address here is on this machine.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace qel::test {

// A port that the system just handed out for the given socket type on 127.0.0.1; 0 on failure.
inline uint16_t FindFreeLoopbackPort(int type = SOCK_STREAM) {
  int handle = socket(AF_INET, type, 0);
  if (handle < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  uint16_t port = 0;
  if (bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(handle);
  return port;
}

inline sockaddr_in LoopbackAddress(uint16_t port, const char* text = "127.0.0.1") {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, text, &address.sin_addr);
  return address;
}

// A connected TCP client, or -1; receives time out after a second so no test can hang on one.
inline int ConnectLoopback(uint16_t port, const char* text = "127.0.0.1") {
  int handle = socket(AF_INET, SOCK_STREAM, 0);
  if (handle < 0) return -1;
  sockaddr_in address = LoopbackAddress(port, text);
  if (connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(handle);
    return -1;
  }
  timeval limit{1, 0};
  setsockopt(handle, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  return handle;
}

inline bool SendAll(int handle, const void* bytes, size_t count) {
  const char* data = static_cast<const char*>(bytes);
  while (count > 0) {
    ssize_t sent = send(handle, data, count, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    count -= static_cast<size_t>(sent);
  }
  return true;
}

inline bool SendAll(int handle, const std::string& text) { return SendAll(handle, text.data(), text.size()); }

// Closes with a reset instead of an orderly end, as a vanished peer's system would.
inline void CloseWithReset(int handle) {
  linger option{1, 0};
  setsockopt(handle, SOL_SOCKET, SO_LINGER, &option, sizeof(option));
  close(handle);
}

// True when the server ended the connection with a reset (it refused the client), false on an orderly
// end, bytes from the server or nothing within the receive time-out. A reset may surface on a send.
inline bool SeesReset(int handle) {
  if (send(handle, "?", 1, MSG_NOSIGNAL) < 0) return errno == ECONNRESET || errno == EPIPE;
  char byte;
  return recv(handle, &byte, 1, 0) < 0 && errno == ECONNRESET;
}

// The threads of the process. ThreadSanitizer starts a background thread of its own with the first thread a
// program makes: one is made and ended before the first count, so that a difference counts the test's threads
// alone.
inline size_t CountThreads() {
  static const bool sanitizer_thread_started = [] {
    pid_t made = 0;
    std::thread([&made] { made = gettid(); }).join();
    // The ended thread leaves the task list a moment after the join.
    const std::filesystem::path task = "/proc/self/task/" + std::to_string(made);
    for (int i = 0; i < 2000 && std::filesystem::exists(task); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }();
  (void)sanitizer_thread_started;
  size_t count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count;
}

// Polls until the condition holds or the time is up; the condition's last answer.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace qel::test
