#pragma once
// A FIFO nobody writes to, where a file is expected: a plain open for reading waits on it for good. The code under
// test runs on a thread of its own; once it has had a while and is still not back, a reader waiting in open (which
// lets a non-blocking open of the writing end succeed) is let go by opening and closing that end, and counts as a
// failure. Code that refuses the FIFO never waits, so nothing here depends on how long it takes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::test {

// Makes the FIFO at path and runs read on it; true when read returned without a writer having to let it go.
inline bool ReturnsOnAFifoWithoutWriter(const std::string& path, const std::function<void()>& read) {
  if (::mkfifo(path.c_str(), 0600) != 0) {
    ADD_FAILURE() << "mkfifo " << path;
    return false;
  }
  std::atomic<bool> done{false};
  std::thread reader([&] {
    read();
    done = true;
  });
  bool let_go = false;
  const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!done) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (std::chrono::steady_clock::now() < grace) continue;
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) {
      let_go = true;
      ::close(writer);
    }
  }
  reader.join();
  return !let_go;
}

}  // namespace qel::test
