// The single-instance hand-off: one round trip from SendHandOff until the first instance's window has
// handled the message, with no other peer connected and with 8 peers connected that sent half a
// header and stopped (the baseline is the first).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "QelPlatform/InstanceGuard.h"
#include "QelPlatform/MessageQueue.h"
#include "QelPlatform/Wait.h"
#include "QelPlatform/Window.h"
#include "common/BenchMain.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"

namespace qel::platform {
namespace {

constexpr char kName[] = "bench hand-off";
// Compared with its value before the send, so the loop in RunHandOffs knows when this round's
// message was handled.
int g_handled = 0;

LRESULT Proc(HWND hwnd, uint32_t message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) {
    ++g_handled;
    return 1;
  }
  return DefWindowProc(hwnd, message, wparam, lparam);
}

// Returns a connected descriptor that the caller must close, or -1 once a failed connect or short
// write has closed it.
int ConnectStalledPeer(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and the last byte is never written, so the path stays terminated; a
  // longer one is cut.
  strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  const char part[10] = {'D', 'R', 'H', '2', 1, 0, 0, 0, 0, 0};
  if (write(fd, part, sizeof(part)) != sizeof(part)) {
    close(fd);
    return -1;
  }
  return fd;
}

// A stalled peer still counts only while the first instance keeps its connection: a closed one reads
// as an end of stream.
bool StillConnected(int fd) {
  // With a zero timeout, poll returns 0 only when nothing is pending: an open, silent connection.
  // The check of fd is needed because poll ignores a negative descriptor and would also return 0.
  pollfd p{fd, POLLIN, 0};
  return fd >= 0 && poll(&p, 1, 0) == 0;
}

// This thread plays the first instance: it owns the window and pumps its messages, while a second
// thread sends.
void RunHandOffs(benchmark::State& state, int stalled_peers) {
  // The library may call this function several times per benchmark, but the class is registered
  // once per process.
  static bool registered = [] {
    if (!InitializeWindowing()) return false;
    WNDCLASSEX window_class;
    window_class.lpfnWndProc = Proc;
    window_class.lpszClassName = "bench/hand-off";
    return RegisterClassEx(window_class);
  }();
  if (!registered) {
    state.SkipWithError("no display");
    return;
  }
  test::ScratchDir scratch;
  chmod(scratch.Root().c_str(), 0700);
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", scratch.Root().c_str());
  HWND hwnd = CreateWindowEx(0, "bench/hand-off", "hand-off", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr);
  {
    InstanceGuard guard(kName);
    guard.SetTimeoutMs(60000);  // the stalled peers stay for the whole run
    if (!guard.StartListening(hwnd)) {
      state.SkipWithError("cannot listen");
      DestroyWindow(hwnd);
      return;
    }
    std::vector<int> stalled;
    for (int i = 0; i < stalled_peers; ++i) {
      // The file name must match the socket the guard opens for kName, so the two change together.
      stalled.push_back(ConnectStalledPeer(scratch.Path("bench_hand-off.socket")));
    }
    if (std::find(stalled.begin(), stalled.end(), -1) != stalled.end()) {
      state.SkipWithError("a stalled peer could not connect");
    }
    for (auto _ : state) {
      const int before = g_handled;
      bool accepted = false;
      // The send runs on its own thread because this one must dispatch the message meanwhile.
      std::thread sender([&] { accepted = SendHandOff(kName, 1, "/images/a.dds", 2000); });
      while (g_handled == before) {
        MSG msg;
        if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
          // A wait of 2500 ms without a message ends the loop, so a lost hand-off is reported
          // below instead of hanging the run.
          DispatchMessage(&msg);
        } else if (MsgWaitForMultipleObjects(0, nullptr, false, 2500) == kWaitTimeout) {
          break;
        }
      }
      // Joining first makes the sender's write to accepted visible here.
      sender.join();
      if (!accepted || g_handled == before) {
        state.SkipWithError("the hand-off was refused");
        break;
      }
    }
    // With no stalled peers the list is empty and all_of is true, so HandOffAlone passes.
    if (!std::all_of(stalled.begin(), stalled.end(), StillConnected)) {
      state.SkipWithError("a stalled peer was dropped during the run");
    }
    for (int fd : stalled) {
      if (fd >= 0) close(fd);
    }
  }
  DestroyWindow(hwnd);
}
void HandOffAlone(benchmark::State& state) { RunHandOffs(state, 0); }
void HandOffWithStalledPeers(benchmark::State& state) { RunHandOffs(state, 8); }

}  // namespace
}  // namespace qel::platform

// Name drops the namespace, giving the short names used in DRAV_BENCHMARK_MAIN.
BENCHMARK(qel::platform::HandOffAlone)->Name("HandOffAlone")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(qel::platform::HandOffWithStalledPeers)->Name("HandOffWithStalledPeers")->Unit(benchmark::kMicrosecond)->UseRealTime();

DRAV_BENCHMARK_MAIN({"HandOffWithStalledPeers", "HandOffAlone", 2.0})
