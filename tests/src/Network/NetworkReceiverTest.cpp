// The network receiver over loopback with plain test clients: what reaches the window thread and in
// which order, the reply of a marker, one client at a time, and peers that send anything at all.
#include "Network/NetworkReceiver.h"
#include "Network/NetworkSender.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "src/Network/NetworkTestBytes.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Bitmap/ImageSurface.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "Settings/DravolithConfig.h"
#include "support/DdsWriter.h"
#include "support/LogRecorder.h"
#include "support/Loopback.h"
#include "support/SettingsHome.h"
#include "support/WaitListLoop.h"
#include "support/WindowThreadHarness.h"

extern char** environ;

namespace dravolith {
namespace {

using namespace dravolith::test;
using namespace std::chrono_literals;

const ::testing::Environment* const settings_home = ::testing::AddGlobalTestEnvironment(new qel::test::SettingsHome);

Bytes Image(int32_t width, int32_t height, int32_t row_pitch, int32_t format, int32_t flip, const std::string& name,
            const Bytes& payload) {
  LumisendImageHeader header;
  header.width = width;
  header.height = height;
  header.row_pitch = row_pitch;
  header.format = format;
  header.flip_rows = flip;
  return EncodeLumisendImage(header, name, payload.data(), payload.size());
}

// A test client: connects, sends, and reads what the viewer sends back within a limit.
class Client {
 public:
  explicit Client(uint16_t port) : handle_(qel::test::ConnectLoopback(port)) {}
  ~Client() { Close(); }
  bool Connected() const { return handle_ >= 0; }
  bool Send(const Bytes& bytes) { return qel::test::SendAll(handle_, bytes.data(), bytes.size()); }
  // The address the viewer sees this client at.
  std::string Address() const {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    getsockname(handle_, reinterpret_cast<sockaddr*>(&address), &length);
    return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  }
  // Exactly `count` bytes, or what came before the limit.
  Bytes Receive(size_t count, std::chrono::milliseconds limit = 3s) {
    Bytes bytes;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (bytes.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd entry{handle_, POLLIN, 0};
      if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) break;
      uint8_t buffer[4096];
      ssize_t got = recv(handle_, buffer, std::min(sizeof(buffer), count - bytes.size()), 0);
      if (got <= 0) break;
      bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
  }
  // True once the viewer has closed its end.
  bool SeesClose(std::chrono::milliseconds limit = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd entry{handle_, POLLIN, 0};
      if (poll(&entry, 1, 50) <= 0) continue;
      uint8_t buffer[256];
      ssize_t got = recv(handle_, buffer, sizeof(buffer), 0);
      if (got <= 0) return true;
    }
    return false;
  }
  void ShutdownSending() { shutdown(handle_, SHUT_WR); }
  void Close() {
    if (handle_ >= 0) close(handle_);
    handle_ = -1;
  }
  int Handle() const { return handle_; }

 private:
  int handle_;
};

// A window thread watching the receiver's controller event, and everything its signals delivered.
class ReceiverHarness {
 public:
  explicit ReceiverHarness(uint32_t port = qel::test::FindFreeLoopbackPort()) : port_(port), receiver_(port) {
    window_.WatchThreadEvent(receiver_.GetControllerEvent());
    receiver_.image_received.connect([this](ImageLoadRequest& request) {
      events_.push_back("image " + request.source_name);
      requests_.push_back(std::make_unique<ImageLoadRequest>(std::move(request)));
    });
    receiver_.status_changed.connect([this](const std::string& text) { events_.push_back("status " + text); });
    receiver_.client_named.connect([this](const std::string& name) { events_.push_back("name " + name); });
    receiver_.markers_received.connect([this](const ClientMarkerSet& set) {
      events_.push_back("markers " + set.client_name);
      sets_.push_back(set);
    });
  }

  uint16_t Port() const { return static_cast<uint16_t>(port_); }
  LumisendReceiver& Receiver() { return receiver_; }
  qel::WindowThread& Window() { return window_; }
  const std::vector<std::string>& Events() const { return events_; }
  std::vector<std::unique_ptr<ImageLoadRequest>>& Requests() { return requests_; }
  const std::vector<ClientMarkerSet>& Sets() const { return sets_; }

  // Serves the window thread until an event with this text has been delivered `count` times.
  bool ServeUntil(const std::string& event, size_t count = 1, uint32_t limit_ms = 15000) {
    return qel::test::ServeWaitListUntil(window_, [&] { return Count(event) >= count; }, limit_ms);
  }
  size_t Count(const std::string& event) const { return std::count(events_.begin(), events_.end(), event); }
  // Starts and waits until the server listens.
  void Start() {
    ASSERT_TRUE(receiver_.Start());
    ASSERT_TRUE(ServeUntil("status Listening..."));
  }

 private:
  uint32_t port_;
  qel::WindowThread window_{"network", 100, 100, nullptr, false, 1};
  LumisendReceiver receiver_;
  std::vector<std::string> events_;
  std::vector<std::unique_ptr<ImageLoadRequest>> requests_;
  std::vector<ClientMarkerSet> sets_;
};

// The controller's current item: a received 3 x 2 RGBA8 image, unsaved, named by the client, with these texels.
void ExpectReceivedItem(ImageController& controller, const std::string& name, const Bytes& texels) {
  std::shared_ptr<ImageItem> item = controller.GetCurrentImage();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->source_name_, name);
  EXPECT_TRUE(item->unsaved_);
  Bytes read(24);
  const qel::ObjectRef<qel::BaseTexture> texture = item->GetTexture();
  ASSERT_TRUE(texture);
  if (texture->HoldsPixels()) {
    texture->GetData(read.data(), 0, 12, 0, 24);
  } else {
    // A shown item's pixels live on the device once uploaded (called on the window thread).
    qel::ImageSurface surface;
    ASSERT_TRUE(texture->GetPixelHolder()->ReadRegion(0, 0, 0, 0, 3, 2, &surface));
    for (int y = 0; y < 2; ++y) std::memcpy(read.data() + y * 12, surface.GetData() + y * surface.GetPitch(), 12);
  }
  EXPECT_EQ(read, texels);
}

TEST(LumisendReceiver, MessagesReachTheWindowThreadInOrderAndImagesBecomeItems) {
  ReceiverHarness harness;
  harness.Start();
  Client client(harness.Port());
  ASSERT_TRUE(client.Connected());
  const Bytes texels = Sequence(24);
  Bytes flipped(texels.begin() + 12, texels.end());
  flipped.insert(flipped.end(), texels.begin(), texels.begin() + 12);
  ASSERT_TRUE(client.Send(EncodeLumisendClientName("renderer")));
  // Two images in one send, then markers.
  ASSERT_TRUE(client.Send(Join({Image(3, 2, 12, qel::RGBA8_UNORM, 0, "frame 12", texels),
                                Image(3, 2, 12, qel::RGBA8_UNORM, 1, "frame 13", texels)})));
  ASSERT_TRUE(client.Send(EncodeLumisendMarkers({{7, 100, int32_t(0xFF00FF00), "gain"}})));
  ASSERT_TRUE(harness.ServeUntil("markers renderer"));

  std::vector<std::string> expected = {"status Listening...", "image frame 12", "image frame 13", "name renderer",
                                       "markers renderer"};
  // The name may be handed over before the images, on its own.
  std::vector<std::string> events = harness.Events();
  EXPECT_EQ(std::count(events.begin(), events.end(), "name renderer"), 1);
  events.erase(std::remove(events.begin(), events.end(), "name renderer"), events.end());
  expected.erase(expected.begin() + 3);
  EXPECT_EQ(events, expected);

  ASSERT_EQ(harness.Requests().size(), 2u);
  for (auto& request : harness.Requests()) EXPECT_TRUE(request->starts_unsaved);
  EXPECT_EQ(SurfaceRows(*harness.Requests()[0]->image, 12), texels);
  EXPECT_EQ(SurfaceRows(*harness.Requests()[1]->image, 12), flipped);
  ASSERT_EQ(harness.Sets().size(), 1u);
  EXPECT_EQ(harness.Sets()[0].markers, (std::vector<ClientMarker>{{7, 100, int32_t(0xFF00FF00), "gain"}}));
  EXPECT_NE(harness.Sets()[0].connection.generation, 0u);

  // Handed to the controller, each image becomes the new current item, unsaved, with its texels.
  ImageController controller;
  for (auto& request : harness.Requests()) ASSERT_TRUE(controller.AddLoadedImage(*request));
  EXPECT_EQ(controller.GetItemCount(), 2u);
  ExpectReceivedItem(controller, "frame 13", flipped);
}

// Messages longer than what the socket shows of the stream at once, back to back: each is read as soon
// as the one before it was, never taken for a peer that stopped in the middle of a message.
TEST(LumisendReceiver, BackToBackLargeMessagesAreEachReadAtOnce) {
  ReceiverHarness harness;
  harness.Start();
  Client client(harness.Port());
  const Bytes texels = Sequence(64 * 64 * 4);
  ASSERT_TRUE(client.Send(Join({Image(64, 64, 256, qel::RGBA8_UNORM, 0, "a", texels),
                                Image(64, 64, 256, qel::RGBA8_UNORM, 0, "b", texels),
                                Image(64, 64, 256, qel::RGBA8_UNORM, 0, "c", texels)})));
  ASSERT_TRUE(harness.ServeUntil("image c"));
  EXPECT_EQ(harness.Events(), (std::vector<std::string>{"status Listening...", "image a", "image b", "image c"}));
}

// The reply exactly as the protocol has it: header {magic, 3, 1, 0, 1}, id, value, N, name and its zero.
Bytes Reply(int32_t id, int32_t value, const std::string& name) {
  Bytes name_bytes(name.begin(), name.end());
  name_bytes.push_back(0);
  return Join({Word(kLumisendMagic), Word(3), Word(1), Word(0), Word(1), Word(id), Word(value),
               Word(uint32_t(name_bytes.size())), name_bytes});
}

TEST(LumisendReceiver, SyncRepliesOnlyToTheConnectionThatSentTheMarkers) {
  ReceiverHarness harness;
  harness.Start();
  auto first = std::make_unique<Client>(harness.Port());
  // Markers without a name: the connection is known, with an empty name.
  ASSERT_TRUE(first->Send(EncodeLumisendMarkers({{1, 2, 3, ""}})));
  ASSERT_TRUE(harness.ServeUntil("markers "));
  const ClientConnection stale = harness.Sets().back().connection;
  harness.Receiver().SendMarker(stale, {1, 5, 0, ""});
  harness.Receiver().SendMarker(stale, {7, -3, 0, "gain"});
  const Bytes empty_name = Reply(1, 5, "");
  EXPECT_EQ(empty_name.size(), 33u);
  EXPECT_EQ(first->Receive(empty_name.size()), empty_name);
  EXPECT_EQ(first->Receive(Reply(7, -3, "gain").size()), Reply(7, -3, "gain"));

  first.reset();
  ASSERT_TRUE(harness.ServeUntil("status Not Connected"));
  // A row of the gone client, before and after another client made itself known, sends nothing.
  harness.Receiver().SendMarker(stale, {9, 9, 0, "stale"});
  Client second(harness.Port());
  ASSERT_TRUE(second.Connected());
  ASSERT_TRUE(second.Send(Join({EncodeLumisendClientName("second"), EncodeLumisendMarkers({{4, 4, 4, "m"}})})));
  ASSERT_TRUE(harness.ServeUntil("markers second"));
  harness.Receiver().SendMarker(stale, {9, 9, 0, "stale"});
  const ClientConnection current = harness.Sets().back().connection;
  EXPECT_NE(current, stale);
  harness.Receiver().SendMarker(current, {4, 40, 0, "m"});
  // The first bytes the second client gets are its own reply.
  EXPECT_EQ(second.Receive(Reply(4, 40, "m").size()), Reply(4, 40, "m"));
  EXPECT_TRUE(second.Receive(1, 200ms).empty());
  // Each set is handed over once.
  EXPECT_EQ(harness.Sets().size(), 2u);
}

// Started by the controller on its window thread: images become current items, the client's name and
// markers are emitted, a marker's "sync" reaches the client, and a second start changes nothing.
TEST(LumisendReceiver, TheControllersReceiverMakesItemsAndSendsMarkersBack) {
  qel::test::WindowThreadHarness window{qel::test::WindowThreadHarness::Options{}};
  ASSERT_TRUE(window.ok());
  const uint16_t port = qel::test::FindFreeLoopbackPort();
  std::unique_ptr<ImageController> controller;
  std::vector<std::string> events;
  std::vector<ClientConnection> connections;
  ASSERT_TRUE(window.Call([&] {
    controller = std::make_unique<ImageController>();
    controller->SetLumisendPort(port);
    controller->network_client_named.connect([&](const std::string& name) { events.push_back("name " + name); });
    controller->client_markers_received.connect(
        [&](const std::string& name, ClientConnection connection, const std::vector<ClientMarker>& markers) {
          events.push_back("markers " + name + " " + std::to_string(markers.size()));
          connections.push_back(connection);
        });
    controller->StartLumisendServer();
    controller->StartLumisendServer();
    EXPECT_TRUE(controller->IsLumisendServerRunning());
  }));
  std::unique_ptr<Client> client;
  ASSERT_TRUE(qel::test::WaitFor([&] {
    client = std::make_unique<Client>(port);
    return client->Connected();
  }, 15000));
  const Bytes texels = Sequence(24);
  ASSERT_TRUE(client->Send(Join({EncodeLumisendClientName("renderer"),
                                 Image(3, 2, 12, qel::RGBA8_UNORM, 0, "frame 12", texels),
                                 EncodeLumisendMarkers({{7, 100, 0, "gain"}})})));
  ASSERT_TRUE(qel::test::WaitFor([&] {
    bool done = false;
    window.Call([&] { done = !connections.empty(); });
    return done;
  }, 15000));
  ASSERT_TRUE(window.Call([&] {
    EXPECT_EQ(events, (std::vector<std::string>{"name renderer", "markers renderer 1"}));
    ASSERT_EQ(controller->GetItemCount(), 1u);
    ExpectReceivedItem(*controller, "frame 12", texels);
    controller->SendMarkerToClient(connections.back(), {7, 42, 0, "gain"});
  }));
  EXPECT_EQ(client->Receive(Reply(7, 42, "gain").size()), Reply(7, 42, "gain"));
  // Deleting the controller stops the receiver while its client is still connected.
  ASSERT_TRUE(window.Call([&] { controller.reset(); }));
  EXPECT_TRUE(client->SeesClose());
}

TEST(LumisendReceiver, OneClientAtATime) {
  ReceiverHarness harness;
  harness.Start();
  auto first = std::make_unique<Client>(harness.Port());
  ASSERT_TRUE(first->Send(EncodeLumisendClientName("first")));
  ASSERT_TRUE(harness.ServeUntil("name first"));
  {
    // The newcomer waits until the server thread decides: refused with a reset, nothing of it read.
    Client refused(harness.Port());
    ASSERT_TRUE(refused.Connected());
    refused.Send(EncodeLumisendClientName("refused"));  // the reset may come first
    EXPECT_TRUE(qel::test::SeesReset(refused.Handle()));
  }
  ASSERT_TRUE(first->Send(EncodeLumisendClientName("still first")));
  ASSERT_TRUE(harness.ServeUntil("name still first"));
  EXPECT_EQ(harness.Count("name refused"), 0u);

  first.reset();
  ASSERT_TRUE(harness.ServeUntil("status Not Connected"));
  Client second(harness.Port());
  ASSERT_TRUE(second.Connected());
  ASSERT_TRUE(second.Send(EncodeLumisendClientName("")));
  ASSERT_TRUE(harness.ServeUntil("name Connected"));
}

// Bursts of ten senders, round after round: a sender hears that its image was taken only when it was,
// a refused one tries again, and every image arrives exactly once. With no idle limit, every connection
// between two messages gives way to a waiting client, and a client that named itself and went quiet is
// there at the start of each round.
TEST(LumisendReceiver, EverySenderOfABurstIsServedOrToldItWasNot) {
  for (const bool give_way : {false, true}) {
    SCOPED_TRACE(give_way ? "idle clients give way at once" : "idle limit");
    ReceiverHarness harness;
    if (give_way) harness.Receiver().SetIdleLimitMs(0);
    harness.Start();
    const Bytes texels = Sequence(24);
    constexpr int kRounds = 20, kSenders = 10;
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(round);
      std::unique_ptr<Client> quiet;
      if (give_way) {
        quiet = std::make_unique<Client>(harness.Port());
        const std::string name = "quiet " + std::to_string(round);
        ASSERT_TRUE(quiet->Send(EncodeLumisendClientName(name)));
        ASSERT_TRUE(harness.ServeUntil("name " + name));
      }
      std::vector<int> taken(kSenders, 0);
      std::vector<std::string> errors(kSenders);
      std::vector<std::thread> senders;
      for (int i = 0; i < kSenders; ++i) {
        senders.emplace_back([&, i] {
          const std::string name = std::to_string(round) + "/" + std::to_string(i);
          taken[i] = SendLumisendMessages("127.0.0.1", harness.Port(), {Image(3, 2, 12, qel::RGBA8_UNORM, 0, name, texels)},
                                          {10000, 5000}, &errors[i]);
        });
      }
      for (std::thread& sender : senders) sender.join();
      for (int i = 0; i < kSenders; ++i) {
        EXPECT_TRUE(taken[i]) << i << ": " << errors[i];
        const std::string event = "image " + std::to_string(round) + "/" + std::to_string(i);
        // Taken means read: its image is on its way to the window thread, never lost and never twice.
        ASSERT_TRUE(harness.ServeUntil(event, 1, 5000)) << event;
      }
      qel::test::ServeWaitListOnce(harness.Window(), 0);
      for (int i = 0; i < kSenders; ++i) {
        EXPECT_EQ(harness.Count("image " + std::to_string(round) + "/" + std::to_string(i)), 1u);
      }
      // It gave way in order: everything it sent was read.
      if (quiet) {
        EXPECT_TRUE(quiet->SeesClose());
      }
    }
  }
}

// A client that holds the connection without sending gives way, once idle for the limit, to one that
// waits, with a log line saying why; one within the limit keeps it, and the newcomer is refused and
// said once. A client that has sent nothing since it connected keeps its place for its first message.
TEST(LumisendReceiver, AnIdleClientGivesWayToAWaitingOne) {
  struct Case {
    const char* what;
    uint32_t limit_ms;
    bool holder_named;
    bool gives_way;
  };
  for (const Case& c : {Case{"within the limit", 600000, true, false}, Case{"idle past the limit", 0, true, true},
                        Case{"silent since it connected", 0, false, false}}) {
    SCOPED_TRACE(c.what);
    qel::test::LogRecorder log;
    ReceiverHarness harness;
    harness.Receiver().SetIdleLimitMs(c.limit_ms);
    harness.Start();
    Client holder(harness.Port());
    if (c.holder_named) {
      ASSERT_TRUE(holder.Send(EncodeLumisendClientName("holder")));
      ASSERT_TRUE(harness.ServeUntil("name holder"));
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
      std::string error;
      const bool taken = SendLumisendMessages("127.0.0.1", harness.Port(), {EncodeLumisendClientName("waiting")},
                                              {c.gives_way ? 10000u : 0u, 5000}, &error);
      EXPECT_EQ(taken, c.gives_way) << error;
    }
    if (c.gives_way) {
      EXPECT_TRUE(holder.SeesClose());
      ASSERT_TRUE(harness.ServeUntil("name waiting"));
    } else {
      ASSERT_TRUE(holder.Send(EncodeLumisendClientName("still here")));
      ASSERT_TRUE(harness.ServeUntil("name still here"));
      EXPECT_EQ(harness.Count("name waiting"), 0u);
    }
    harness.Receiver().Stop();
    int gave_way = 0, refused = 0;
    for (const auto& line : log.lines()) {
      gave_way += line.text.find(holder.Address() + " sent nothing for") != std::string::npos &&
                  line.text.find("another client is waiting") != std::string::npos;
      refused += line.text.find("Another client was refused: " + holder.Address()) != std::string::npos;
    }
    EXPECT_EQ(gave_way, c.gives_way ? 1 : 0);
    EXPECT_EQ(refused, c.gives_way ? 0 : 1);
  }
}

// A slow but steady sender (a byte every 80 ms, six seconds for its image) is never cut off: only
// silence ends a message.
TEST(LumisendReceiver, ASlowSteadySenderIsServed) {
  ReceiverHarness harness;
  harness.Start();
  Client client(harness.Port());
  const Bytes message = Image(3, 2, 12, qel::RGBA8_UNORM, 0, "slow frame", Sequence(24));
  ASSERT_GT(message.size(), 70u);
  for (uint8_t byte : message) {
    ASSERT_TRUE(client.Send({byte}));
    std::this_thread::sleep_for(80ms);
  }
  ASSERT_TRUE(harness.ServeUntil("image slow frame", 1, 5000));
  EXPECT_EQ(harness.Count("status Not Connected"), 0u);
}

// Received images wait for the window thread in a bounded amount: a client whose next image would pass
// it waits until the window thread has taken what is held, and an image larger than the whole amount is
// dropped and said. Nothing else is lost.
TEST(LumisendReceiver, HeldImagesAreBoundedAndOneTooLargeIsDroppedAndSaid) {
  ReceiverHarness harness;
  harness.Receiver().SetMaxHeldImageBytes(60);  // two 3 x 2 RGBA8 images of 24 bytes
  std::vector<std::string> dropped;
  harness.Receiver().image_dropped.connect([&](const std::string& text) { dropped.push_back(text); });
  harness.Start();
  Client client(harness.Port());
  const Bytes texels = Sequence(24);
  ASSERT_TRUE(client.Send(Join({Image(3, 2, 12, qel::RGBA8_UNORM, 0, "a", texels), Image(3, 2, 12, qel::RGBA8_UNORM, 0, "b", texels),
                                Image(3, 2, 12, qel::RGBA8_UNORM, 0, "c", texels),
                                Image(8, 8, 32, qel::RGBA8_UNORM, 0, "large", Sequence(256)),
                                Image(3, 2, 12, qel::RGBA8_UNORM, 0, "e", texels)})));
  std::this_thread::sleep_for(300ms);  // time to read what may be held
  qel::test::ServeWaitListOnce(harness.Window(), 1000);
  EXPECT_EQ(harness.Count("image c"), 0u) << "a third image would pass what may be held";
  ASSERT_TRUE(harness.ServeUntil("image e"));
  for (const char* name : {"image a", "image b", "image c", "image e"}) EXPECT_EQ(harness.Count(name), 1u) << name;
  EXPECT_EQ(harness.Count("image large"), 0u);
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_NE(dropped[0].find("\"large\""), std::string::npos) << dropped[0];
  EXPECT_EQ(harness.Count("status Not Connected"), 0u);
}

// Each peer is closed with one log line naming it and the reason, nothing of it is handed over, memory
// stays bounded, the window thread is never held up, and the next client is served.
TEST(LumisendReceiver, HostilePeersAreClosedAndTheNextClientIsServed) {
  const int32_t big = std::numeric_limits<int32_t>::max();
  const int32_t most_negative = std::numeric_limits<int32_t>::min();
  // 256 MiB announced: the receiver allocates it at once, and only what arrives may become resident.
  const Bytes large_header = Image(8192, 8192, 32768, qel::RGBA8_UNORM, 0, "huge", {});
  // After its bytes a peer waits with its end open, leaves a message unfinished, or stops sending.
  enum Then { kWaits, kStalls, kDisconnects };
  struct Case {
    const char* what;
    Bytes bytes;
    const char* reason;
    Then then = kWaits;
  };
  const std::vector<Case> cases = {
      {"bad magic", Join({Word(0x56415244), Word(1), Word(0), Word(0), Word(0)}), "bad magic"},
      {"type 7", Join({Word(kLumisendMagic), Word(7), Word(0), Word(0), Word(0)}), "unknown message type 7"},
      {"width -1", Image(-1, 2, 12, qel::RGBA8_UNORM, 0, "", {}), "image size -1 x 2"},
      {"width 16385", Image(16385, 2, 65540, qel::RGBA8_UNORM, 0, "", {}), "image size 16385 x 2"},
      {"payload over 2^32", Image(16384, 16384, (1 << 18) + 4, qel::RGBA8_UNORM, 0, "", {}), "payload of"},
      {"payload over 1 GiB", Image(16384, 16384, 65540, qel::RGBA8_UNORM, 0, "", {}), "payload of"},
      {"name 2^31 - 1",
       Join({Bytes(large_header.begin(), large_header.begin() + 40), Word(uint32_t(big))}), "image name of"},
      {"count 2^31", Join({Word(kLumisendMagic), Word(3), Word(1), Word(0), Word(uint32_t(most_negative))}),
       "markers outside"},
      // A large image announced, a few bytes of it sent, then nothing.
      {"stall mid-payload", Join({large_header, Bytes(1000, 7)}), "payload did not arrive", kStalls},
      {"disconnect mid-name", Join({Bytes(large_header.begin(), large_header.begin() + 40), Word(100), Bytes(10, 'n')}),
       "image name of 100 bytes did not arrive", kDisconnects},
  };
  ReceiverHarness harness;
  harness.Start();
  qel::test::LogRecorder log;
  const size_t resident_before = ResidentBytes();
  size_t resident_peak = resident_before;
  std::vector<std::string> peers;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    Client peer(harness.Port());
    ASSERT_TRUE(peer.Connected());
    peers.push_back(peer.Address());
    ASSERT_TRUE(peer.Send(c.bytes));
    if (c.then == kDisconnects) peer.ShutdownSending();
    if (c.then == kStalls) {
      // While the peer holds the connection the window thread goes on: it serves its events and asks for
      // a reply without waiting for the peer.
      harness.Receiver().SendMarker({~uint64_t{0}}, {1, 1, 1, "x"});
      qel::test::ServeWaitListOnce(harness.Window(), 0);
      resident_peak = std::max(resident_peak, ResidentBytes());
    }
    EXPECT_TRUE(peer.SeesClose());
    ASSERT_TRUE(harness.ServeUntil("status Not Connected", i + 1));
    resident_peak = std::max(resident_peak, ResidentBytes());
  }
  EXPECT_LT(resident_peak - resident_before, size_t{64} << 20);

  Client good(harness.Port());
  ASSERT_TRUE(good.Send(EncodeLumisendClientName("after")));
  ASSERT_TRUE(harness.ServeUntil("name after"));
  EXPECT_TRUE(harness.Requests().empty());
  EXPECT_TRUE(harness.Sets().empty());
  EXPECT_EQ(harness.Count("name after"), 1u);
  EXPECT_EQ(harness.Events().size(), 1 + cases.size() + 1);

  // The log is read once every thread that writes it has ended.
  harness.Receiver().Stop();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const std::string head = "[LumisendReceiver::OnSocketEvent] " + peers[i] + ": ";
    int found = 0;
    for (const auto& line : log.lines()) {
      if (line.text.rfind(head, 0) == 0) {
        ++found;
        EXPECT_NE(line.text.find(cases[i].reason), std::string::npos) << line.text;
        EXPECT_NE(line.text.find("the connection is closed"), std::string::npos) << line.text;
      }
    }
    EXPECT_EQ(found, 1);
  }
}

// A peer that does not read its replies loses its connection instead of holding the server thread.
TEST(LumisendReceiver, PeerThatDoesNotTakeItsRepliesIsClosed) {
  ReceiverHarness harness;
  harness.Start();
  Client peer(harness.Port());
  ASSERT_TRUE(peer.Send(EncodeLumisendMarkers({{1, 1, 1, "m"}})));
  ASSERT_TRUE(harness.ServeUntil("markers "));
  const ClientConnection connection = harness.Sets().back().connection;
  const ClientMarker marker{1, 1, 1, std::string(4000, 'x')};
  for (int i = 0; i < 4000 && harness.Count("status Not Connected") == 0; ++i) {
    harness.Receiver().SendMarker(connection, marker);
    if (i % 100 == 0) qel::test::ServeWaitListOnce(harness.Window(), 0);
  }
  EXPECT_TRUE(harness.ServeUntil("status Not Connected", 1, 20000));
}

bool IsListening(const std::string& address_port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local == address_port && state == "0A") return true;
  }
  return false;
}

// A free port, never 2001 itself: a viewer running on the machine may listen there.
TEST(LumisendReceiver, ListensOnLoopbackUnlessRemoteClientsAreAllowed) {
  ASSERT_FALSE(DravolithConfig::GetInstance()->GetBool("network", "allow_remote_clients"));
  const uint16_t port = qel::test::FindFreeLoopbackPort();
  char hex_port[8];
  std::snprintf(hex_port, sizeof(hex_port), ":%04X", port);
  const std::string loopback = std::string("0100007F") + hex_port, every = std::string("00000000") + hex_port;
  {
    ReceiverHarness harness(port);
    harness.Start();
    EXPECT_TRUE(IsListening(loopback));
    EXPECT_FALSE(IsListening(every));
  }
  ASSERT_TRUE(DravolithConfig::GetInstance()->SetBool("network", "allow_remote_clients", true));
  ReceiverHarness harness(port);
  harness.Start();
  EXPECT_TRUE(IsListening(every));
  EXPECT_FALSE(IsListening(loopback));
}

TEST(LumisendReceiver, PortInUseIsReportedAndTriedAgain) {
  const uint16_t port = qel::test::FindFreeLoopbackPort();
  int blocker = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = qel::test::LoopbackAddress(port);
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(blocker, 1), 0);
  ReceiverHarness harness(port);
  qel::test::LogRecorder log;
  ASSERT_TRUE(harness.Receiver().Start());
  ASSERT_TRUE(harness.ServeUntil("status Port " + std::to_string(port) + " in use"));
  close(blocker);
  ASSERT_TRUE(harness.ServeUntil("status Listening..."));
  Client client(harness.Port());
  ASSERT_TRUE(client.Send(EncodeLumisendClientName("late")));
  ASSERT_TRUE(harness.ServeUntil("name late"));
  harness.Receiver().Stop();
  EXPECT_EQ(log.Count("[LumisendReceiver::RunServer] Port " + std::to_string(port) + " in use; trying again every second."), 1);
}

// Stopping closes the connections and returns only once every thread of the receiver has ended, even
// with a peer stalled in the middle of a message.
TEST(LumisendReceiver, StopEndsEveryThreadWhileAPeerStalls) {
  const size_t threads_before = qel::test::CountThreads();
  ReceiverHarness harness;
  harness.Start();
  Client peer(harness.Port());
  ASSERT_TRUE(peer.Send(Image(16, 16, 64, qel::RGBA8_UNORM, 0, "half", Bytes(500, 1))));
  EXPECT_GT(qel::test::CountThreads(), threads_before);
  harness.Receiver().Stop();
  EXPECT_FALSE(harness.Receiver().IsRunning());
  EXPECT_EQ(qel::test::CountThreads(), threads_before);
  EXPECT_TRUE(peer.SeesClose());
  // And it starts again.
  harness.Start();
}

// Runs the sender tool to its end; its exit status.
int RunSender(const std::vector<std::string>& arguments) {
  std::vector<std::string> all{DRAV_SEND_TOOL};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// From a file through the load chain, the sender tool and the receiver, to an item with the file's texels.
TEST(SendImageTool, SendsTheFirstLevelOfAFile) {
  qel::test::ScratchDir scratch;
  // Two levels of BC1 at 8 x 8: the first one is sent, its two block rows as two payload rows.
  const Bytes level0 = Sequence(32, 3);
  qel::test::DdsDescription dds = qel::test::DdsDX10Format(qel::BC1_UNORM);
  dds.width = dds.height = 8;
  dds.mips = 2;
  dds.flags |= 0x20000;
  const std::string path = scratch.WriteFile("tile.dds", qel::test::MakeDds(dds, Join({level0, Bytes(8, 0xEE)})));

  ReceiverHarness harness;
  harness.Start();
  EXPECT_EQ(RunSender({"--port", std::to_string(harness.Port()), "--name", "tool", path}), 0);
  ASSERT_TRUE(harness.ServeUntil("image tile.dds"));
  ASSERT_TRUE(harness.ServeUntil("name tool"));
  const qel::ImageInterface& image = *harness.Requests().at(0)->image;
  EXPECT_EQ(image.GetFormat(), qel::BC1_UNORM);
  EXPECT_EQ(image.GetWidth(), 8);
  EXPECT_EQ(image.GetHeight(), 8);
  EXPECT_EQ(image.GetNumMipmap(), 1);
  EXPECT_EQ(SurfaceRows(image, 16), level0);
  ImageController controller;
  ASSERT_TRUE(controller.AddLoadedImage(*harness.Requests().at(0)));
  EXPECT_EQ(controller.GetCurrentImage()->source_name_, "tile.dds");

  // A file the viewer cannot read is refused by the tool itself.
  EXPECT_EQ(RunSender({"--port", std::to_string(harness.Port()), scratch.WriteFile("plain.txt", "hi")}), 1);
}

}  // namespace
}  // namespace dravolith
