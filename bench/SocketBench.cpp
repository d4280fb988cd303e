// 256 MiB over loopback TCP: through the socket transport (a client interface sending with
// SendData, a one-slot server reading with ReadExact inside its data callback) against the
// baseline of a plain blocking send and recv loop on the same machine.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "common/BenchMain.h"
#include "common/LoopbackTransfer.h"
#include "QelCore/ServerInterface.h"
#include "support/Loopback.h"

namespace {

// Times the same amount of data through two loopback paths and reports bytes per second for each.
// In the transport case every iteration builds its own receiver state, server and client, sends
// the data in chunks, then waits until the server's callback signals that it has stopped reading.
// The byte count, not the signal, decides whether the transfer succeeded. Setup and teardown lie
// inside the timed loop.
constexpr int64_t kTotalBytes = int64_t{256} << 20;
// kTotalBytes must stay a multiple of this: the send loop sends whole chunks only, here 256 of
// them.
constexpr int kChunk = 1 << 20;

void PlainRecvLoop(benchmark::State& state) {
  for (auto _ : state) {
    if (qel::bench::PlainLoopbackTransfer(kTotalBytes, kChunk) != kTotalBytes) state.SkipWithError("short transfer");
  }
  state.SetBytesProcessed(state.iterations() * kTotalBytes);
}

struct Receiver {
  qel::ServerInterface* server = nullptr;
  std::vector<char> buffer = std::vector<char>(kChunk);
  int64_t received = 0;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
};

void OnServerEvent(qel::NSocketManager* socket, int event, void* user_data, const qel::SocketData* data) {
  auto* receiver = static_cast<Receiver*>(user_data);
  if (event == qel::kSocketConnected) {
    receiver->server->HandleSocketEvent(event, socket);
    return;
  }
  if (event != qel::kSocketData) return;
  // One message of kTotalBytes, read straight from the socket in large pieces.
  while (receiver->received < kTotalBytes) {
    int part = static_cast<int>(std::min<int64_t>(kChunk, kTotalBytes - receiver->received));
    if (socket->ReadExact(receiver->buffer.data(), part) != part) break;
    receiver->received += part;
  }
  // Reached after a short read too, so the waiter wakes at once and finds the count too low.
  // Setting done under the mutex also makes received visible to a waiter that sees done.
  std::lock_guard lock(receiver->mutex);
  receiver->done = true;
  receiver->finished.notify_all();
}

void SocketTransport(benchmark::State& state) {
  std::vector<char> out(kChunk, 'x');
  for (auto _ : state) {
    uint16_t port = qel::test::FindFreeLoopbackPort();
    // Declared before the server and client so that it is destroyed after them; the callback holds
    // a pointer to it.
    Receiver receiver;
    qel::ServerInterface server(port, 1);
    // Set before the callback is registered, because the connected event uses this pointer.
    receiver.server = &server;
    server.SetCallback(&OnServerEvent, &receiver);
    qel::NetworkInterface client(false, port);
    client.SetRemoteAddress("127.0.0.1");
    if (!server.Start() || !client.Start()) {
      state.SkipWithError("no connection");
      break;
    }
    for (int64_t sent = 0; sent < kTotalBytes; sent += kChunk) {
      if (client.GetClientSocket()->SendData(out.data(), kChunk) != kChunk) break;
    }
    {
      std::unique_lock lock(receiver.mutex);
      // The predicate covers a signal sent before the wait began; the time limit keeps a stalled
      // transfer from hanging the run.
      receiver.finished.wait_for(lock, std::chrono::seconds(30), [&] { return receiver.done; });
    }
    if (receiver.received != kTotalBytes) state.SkipWithError("short transfer");
  }
  state.SetBytesProcessed(state.iterations() * kTotalBytes);
}

}  // namespace

// Wall time, since time spent blocked on a socket or in another thread is missing from the calling
// thread's processor time.
BENCHMARK(PlainRecvLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SocketTransport)->Unit(benchmark::kMillisecond)->UseRealTime();

DRAV_BENCHMARK_MAIN({"SocketTransport", "PlainRecvLoop"})
