// 64 images of 16 MiB RGBA8 (2048 x 2048) from a client over loopback TCP to 64 items of the
// controller, timed from the first byte sent until the last image is the current item, against the
// plain loopback receive of the same bytes into one reused buffer (the socket benchmark's baseline).
// Goal: at least 70 % of the plain rate, a time ratio of at most 1.43. A second baseline receives the
// same bytes plainly into 64 fresh 16 MiB buffers kept to the end, as 64 items must hold them: it
// shows what writing into memory the system has not handed out yet costs by itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "Network/NetworkReceiver.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "common/BenchMain.h"
#include "common/LoopbackTransfer.h"
#include "support/Loopback.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"
#include "support/WaitListLoop.h"

namespace {

constexpr int kImages = 64;
constexpr int32_t kSide = 2048;
constexpr int32_t kPitch = kSide * 4;
constexpr size_t kPayload = size_t{kPitch} * kSide;

std::vector<uint8_t> ImageHead(int index) {
  dravolith::LumisendImageHeader header;
  header.width = kSide;
  header.height = kSide;
  header.row_pitch = kPitch;
  header.format = qel::RGBA8_UNORM;
  return dravolith::EncodeLumisendImage(header, "frame " + std::to_string(index), nullptr, 0);
}

int64_t TotalBytes() {
  int64_t total = 0;
  for (int i = 0; i < kImages; ++i) total += static_cast<int64_t>(ImageHead(i).size() + kPayload);
  return total;
}

void PlainReceive(benchmark::State& state) {
  const int64_t total = TotalBytes();
  for (auto _ : state) {
    if (qel::bench::PlainLoopbackTransfer(total, size_t{1} << 20) != total) state.SkipWithError("short transfer");
  }
  state.SetBytesProcessed(state.iterations() * total);
}

bool ReceiveAll(int handle, void* buffer, size_t count) {
  char* bytes = static_cast<char*>(buffer);
  while (count > 0) {
    ssize_t got = recv(handle, bytes, count, 0);
    if (got <= 0) return false;
    bytes += got;
    count -= static_cast<size_t>(got);
  }
  return true;
}

struct FreeDeleter {
  void operator()(uint8_t* bytes) const { std::free(bytes); }
};

void PlainReceiveIntoFreshImages(benchmark::State& state) {
  std::vector<uint8_t> payload(kPayload, 'x');
  for (auto _ : state) {
    std::vector<std::unique_ptr<uint8_t, FreeDeleter>> images;
    qel::bench::RunLoopbackPair(
        [&](int handle) {
          for (int i = 0; i < kImages; ++i) {
            const std::vector<uint8_t> head = ImageHead(i);
            if (!qel::test::SendAll(handle, head.data(), head.size()) ||
                !qel::test::SendAll(handle, payload.data(), payload.size())) {
              break;
            }
          }
        },
        [&](int handle) {
          for (int i = 0; i < kImages; ++i) {
            std::vector<uint8_t> head(ImageHead(i).size());
            images.emplace_back(static_cast<uint8_t*>(std::calloc(kPayload, 1)));
            if (!ReceiveAll(handle, head.data(), head.size()) || !ReceiveAll(handle, images.back().get(), kPayload)) {
              state.SkipWithError("short transfer");
              break;
            }
          }
        });
  }
  state.SetBytesProcessed(state.iterations() * TotalBytes());
}

// The viewer's side: a receiver handing its images to a controller on this thread, the window thread.
struct Viewer {
  qel::WindowThread window{"bench", 64, 64, nullptr, false, 1};
  dravolith::LumisendReceiver receiver;
  std::unique_ptr<dravolith::ImageController> controller = std::make_unique<dravolith::ImageController>();
  std::vector<std::string> statuses;

  explicit Viewer(uint16_t port) : receiver(port) {
    window.WatchThreadEvent(receiver.GetControllerEvent());
    receiver.image_received.connect([this](dravolith::ImageLoadRequest& request) { controller->AddLoadedImage(request); });
    receiver.status_changed.connect([this](const std::string& text) { statuses.push_back(text); });
  }
  bool ServeUntil(const std::function<bool()>& done, uint32_t limit_ms) {
    return qel::test::ServeWaitListUntil(window, done, limit_ms);
  }
};

void ReceiverToItems(benchmark::State& state) {
  qel::test::ScratchDir dir;
  qel::test::ScopedEnv env{"XDG_DATA_HOME", dir.Root().c_str()};
  const uint16_t port = qel::test::FindFreeLoopbackPort();
  Viewer viewer(port);
  if (!viewer.receiver.Start() || !viewer.ServeUntil([&] { return !viewer.statuses.empty(); }, 5000) ||
      viewer.statuses.back() != "Listening...") {
    state.SkipWithError("no server");
    return;
  }
  std::vector<uint8_t> payload(kPayload);
  for (size_t i = 0; i < kPayload; ++i) payload[i] = static_cast<uint8_t>(i * 7);
  const int64_t total = TotalBytes();
  for (auto _ : state) {
    state.PauseTiming();
    viewer.controller = std::make_unique<dravolith::ImageController>();
    int client = qel::test::ConnectLoopback(port);
    if (client < 0) {
      state.SkipWithError("no connection");
      break;
    }
    qel::bench::SetSocketTimeouts(client);
    state.ResumeTiming();
    std::thread sender([&] {
      for (int i = 0; i < kImages; ++i) {
        const std::vector<uint8_t> head = ImageHead(i);
        if (!qel::test::SendAll(client, head.data(), head.size()) ||
            !qel::test::SendAll(client, payload.data(), payload.size())) {
          break;
        }
      }
    });
    const bool arrived = viewer.ServeUntil([&] { return viewer.controller->GetItemCount() == kImages; }, 120000);
    sender.join();
    state.PauseTiming();
    if (!arrived || viewer.controller->GetCurrentImage()->source_name_ != "frame " + std::to_string(kImages - 1)) {
      state.SkipWithError("images missing");
      break;
    }
    // The next client is accepted once this one's end has been handled.
    const size_t ended = std::count(viewer.statuses.begin(), viewer.statuses.end(), "Not Connected") + 1;
    close(client);
    viewer.ServeUntil([&] { return size_t(std::count(viewer.statuses.begin(), viewer.statuses.end(), "Not Connected")) >= ended; }, 5000);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * total);
}

}  // namespace

BENCHMARK(PlainReceive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainReceiveIntoFreshImages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReceiverToItems)->Unit(benchmark::kMillisecond)->UseRealTime();

DRAV_BENCHMARK_MAIN({"ReceiverToItems", "PlainReceive", 1.43}, {"ReceiverToItems", "PlainReceiveIntoFreshImages"})
