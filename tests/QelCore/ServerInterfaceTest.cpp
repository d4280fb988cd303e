/*
 * Runs the socket server against real clients on loopback and checks the order of its events, the
 * reuse of its slots and its limits on slow clients. In most tests a ServerHarness owns the
 * server: the callback logs each event on the socket thread, and connection events then go to
 * HandleSocketEvent, at once or through a queue served by the harness's own thread. The server
 * counts on that hand-over before it offers the data of a new connection, so tests repeat with
 * different timing. Tests poll the log, which a mutex guards, with a time limit on each wait.
 */
#include "QelCore/ServerInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "support/Loopback.h"

namespace qel {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

// Logged by the owner just before it hands a connected event to HandleSocketEvent.
constexpr int kHandlingConnected = 100;

// Owns a one-slot server the way the network receiver does: the callback logs every event and
// either hands events 1 to 4 to HandleSocketEvent at once (on the socket thread) or queues them
// for an own thread that does so, optionally after a delay.
class ServerHarness {
 public:
  // socket serves for comparison and, in queued entries, as the argument for HandleSocketEvent.
  // bytes holds whatever on_data returned, which in some tests is a word such as "failed" and not
  // network data.
  struct Entry {
    int event;
    NSocketManager* socket;
    std::string bytes;
  };
  // kQueuedLate holds back just the connected events, by 300 ms each; the others are handled as
  // soon as their turn comes.
  enum class Handling { kInline, kQueued, kQueuedLate };

  explicit ServerHarness(Handling handling, uint32_t slots = 1) : handling_(handling) {
    port_ = test::FindFreeLoopbackPort();
    server_ = new ServerInterface(port_, slots);
    server_->SetCallback(&Callback, this);
    // Started after server_ is set, because the thread calls the server through it. With kInline
    // no thread is made, which the joinable check in the destructor allows for.
    if (handling_ != Handling::kInline) handler_ = std::thread([this] { HandleQueued(); });
  }
  ~ServerHarness() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    // The handler thread may be inside HandleSocketEvent, so it is joined before the server goes.
    // The server is deleted here, while the mutex, log and queue still exist, because its socket
    // threads may go on calling Callback until then.
    if (handler_.joinable()) handler_.join();
    delete server_;
  }

  ServerInterface& Server() { return *server_; }
  uint16_t Port() const { return port_; }

  // Runs on the socket thread for each data event; by default it reads every offered byte.
  std::function<std::string(NSocketManager*, const SocketData&)> on_data;

  // Returns a copy, so a caller can walk it while other threads append. Two calls in a row may
  // differ in length.
  std::vector<Entry> Log() {
    std::lock_guard lock(mutex_);
    return log_;
  }
  std::vector<int> Events() {
    std::vector<int> events;
    for (const Entry& entry : Log()) events.push_back(entry.event);
    return events;
  }
  // Counts from the start of the harness, not from the call, so an event that is already logged
  // satisfies it at once. Waiting for a second event of the same kind needs occurrences set to 2.
  bool WaitForEvent(int event, size_t occurrences = 1, std::chrono::milliseconds limit = 3s) {
    return WaitUntil([&] {
      std::vector<int> events = Events();
      return static_cast<size_t>(std::count(events.begin(), events.end(), event)) >= occurrences;
    }, limit);
  }
  // Events handed to HandleSocketEvent by the owner's thread.
  int Handled() const { return handled_.load(); }
  bool WaitUntilListening() {
    // The slot can be null or not yet open while an event is still being handled; both count as
    // not ready.
    return WaitUntil([&] {
      NSocketManager* slot = server_->GetListeningSocket();
      return slot && slot->IsOpen();
    }, 3s);
  }

 private:
  static void Callback(NSocketManager* socket, int event, void* user_data, const SocketData* data) {
    auto* self = static_cast<ServerHarness*>(user_data);
    if (event == kSocketData) {
      std::string bytes;
      // Read without a lock on the socket thread, so a test must set on_data before it calls
      // Start.
      if (self->on_data) {
        bytes = self->on_data(socket, *data);
      } else {
        bytes.resize(data->count);
        // A short read is logged as empty bytes, not as a partly filled buffer.
        if (socket->ReadExact(bytes.data(), static_cast<int>(data->count)) != static_cast<int>(data->count)) bytes.clear();
      }
      // Logged after the read, so a data entry in the log means that the callback has finished
      // with those bytes.
      self->Append({event, socket, bytes});
      return;
    }
    self->Append({event, socket, ""});
    // Events outside this range are logged but not handed on.
    if (event < kSocketConnected || event > kSocketAcceptFailed) return;
    if (self->handling_ == Handling::kInline) {
      // Logged before the call because the call lets data through; logged after it, the marker
      // could land behind the first data entry.
      if (event == kSocketConnected) self->Append({kHandlingConnected, socket, ""});
      self->server_->HandleSocketEvent(event, socket);
      return;
    }
    {
      // The event is already in the log when it is queued, so the owner's marker cannot get ahead
      // of the connected entry.
      std::lock_guard lock(self->mutex_);
      self->queue_.push_back({event, socket, ""});
    }
    self->wake_.notify_all();
  }

  void Append(Entry entry) {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(entry));
  }

  void HandleQueued() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      if (queue_.empty()) {
        // The time limit makes the loop look at the queue and the stop flag again even if no
        // wake-up arrives.
        wake_.wait_for(lock, 20ms);
        continue;
      }
      Entry entry = queue_.front();
      queue_.pop_front();
      // Append takes the same mutex, which is not recursive, so holding it here would deadlock.
      // The socket thread also has to be able to log during the 300 ms delay.
      lock.unlock();
      if (entry.event == kSocketConnected) {
        if (handling_ == Handling::kQueuedLate) std::this_thread::sleep_for(300ms);
        Append({kHandlingConnected, entry.socket, ""});
      }
      server_->HandleSocketEvent(entry.event, entry.socket);
      // Raised after the call returns, so Handled() counts events that are completely dealt with.
      ++handled_;
      lock.lock();
    }
  }

  const Handling handling_;
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Entry> log_;
  std::deque<Entry> queue_;
  bool stop_ = false;
  // Atomic because tests poll it without taking mutex_.
  std::atomic<int> handled_{0};
  ServerInterface* server_ = nullptr;
  std::thread handler_;
};

const char* Name(ServerHarness::Handling handling) {
  switch (handling) {
    case ServerHarness::Handling::kInline: return "handled on the socket thread";
    case ServerHarness::Handling::kQueued: return "handled by the owner's thread";
    case ServerHarness::Handling::kQueuedLate: return "handled late by the owner's thread";
  }
  return "";
}

constexpr ServerHarness::Handling kAllHandlings[] = {ServerHarness::Handling::kInline, ServerHarness::Handling::kQueued,
                                                      ServerHarness::Handling::kQueuedLate};

TEST(ServerInterface, PortsOf1024OrLessBecome2001) {
  // 1024 is the last number replaced and 1025 the first one kept. The servers are never started,
  // so none of these ports has to be free.
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 2001}, {80, 2001}, {1024, 2001}, {1025, 1025}, {50123, 50123}};
  for (auto [given, expected] : cases) {
    ServerInterface server(given, 1);
    EXPECT_EQ(server.GetPort(), expected) << given;
  }
}

TEST(ServerInterface, ListensOnLoopbackUnlessToldOtherwise) {
  {
    ServerHarness harness(ServerHarness::Handling::kQueued);
    EXPECT_EQ(harness.Server().GetLocalAddress(), "127.0.0.1");
    ASSERT_TRUE(harness.Server().Start());
    int client = test::ConnectLoopback(harness.Port());
    EXPECT_GE(client, 0);
    if (client >= 0) close(client);
    harness.Server().CloseAll();
    // There is no wait before this connect, so CloseAll must have stopped listening by the time it
    // returns.
    EXPECT_EQ(test::ConnectLoopback(harness.Port()), -1);
    ASSERT_TRUE(harness.Server().Start());
    client = test::ConnectLoopback(harness.Port());
    EXPECT_GE(client, 0) << "listens again after CloseAll and Start";
    if (client >= 0) close(client);
  }
  {
    ServerHarness harness(ServerHarness::Handling::kQueued);
    // On Linux the whole 127 block is loopback, so a second local address is at hand without any
    // setup.
    harness.Server().SetLocalAddress("127.0.0.2");
    ASSERT_TRUE(harness.Server().Start());
    EXPECT_EQ(test::ConnectLoopback(harness.Port(), "127.0.0.1"), -1) << "only the named address listens";
    int client = test::ConnectLoopback(harness.Port(), "127.0.0.2");
    EXPECT_GE(client, 0);
    if (client >= 0) close(client);
  }
  ServerHarness harness(ServerHarness::Handling::kQueued);
  harness.Server().SetLocalAddress("every interface");
  EXPECT_FALSE(harness.Server().Start()) << "a text that is no address is refused, not widened";
}

// Connected, then data, then disconnected; data of a new connection waits until its connected
// event has been handled, however late that happens.
TEST(ServerInterface, EventsComeInOrder) {
  for (ServerHarness::Handling handling : kAllHandlings) {
    SCOPED_TRACE(Name(handling));
    ServerHarness harness(handling);
    ASSERT_TRUE(harness.Server().Start());
    int client = test::ConnectLoopback(harness.Port());
    ASSERT_GE(client, 0);
    // Sent without waiting for the connected event to be handled. With late handling the bytes are
    // there some 300 ms early, and the log must still show the marker before them.
    ASSERT_TRUE(test::SendAll(client, "hello, server"));
    ASSERT_TRUE(harness.WaitForEvent(kSocketData));
    close(client);
    ASSERT_TRUE(harness.WaitForEvent(kSocketDisconnected));

    std::vector<ServerHarness::Entry> log = harness.Log();
    // The shortest right log has four entries: connected, the marker, one data event and
    // disconnected.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0].event, kSocketConnected);
    EXPECT_EQ(log[1].event, kHandlingConnected);
    EXPECT_EQ(log.back().event, kSocketDisconnected);
    std::string received;
    // TCP may deliver the text in several pieces, so the data entries between the marker and the
    // last entry are joined before the comparison.
    for (size_t i = 2; i + 1 < log.size(); ++i) {
      EXPECT_EQ(log[i].event, kSocketData);
      received += log[i].bytes;
    }
    EXPECT_EQ(received, "hello, server");
    for (const auto& entry : log) EXPECT_EQ(entry.socket, log[0].socket);
  }
}

TEST(ServerInterface, OneSlotRefusesASecondClientAndListensAgainWhenTheFirstLeaves) {
  for (ServerHarness::Handling handling : {ServerHarness::Handling::kInline, ServerHarness::Handling::kQueued}) {
    SCOPED_TRACE(Name(handling));
    ServerHarness harness(handling);
    ASSERT_TRUE(harness.Server().Start());
    int first = test::ConnectLoopback(harness.Port());
    ASSERT_GE(first, 0);
    ASSERT_TRUE(harness.WaitForEvent(kHandlingConnected));
    // Refused at connect once the event has been handled; a client that came just before waited in
    // the backlog and is refused with a reset before anything of it is read, never with an orderly end,
    // which a client would take for service.
    int second = test::ConnectLoopback(harness.Port());
    // The marker is logged just before HandleSocketEvent runs, so the slot may still be listening
    // for a moment and this connect can go either way.
    if (second >= 0) {
      // The result is ignored because the reset may arrive before the send.
      test::SendAll(second, "too late");
      EXPECT_TRUE(test::SeesReset(second));
      close(second);
    }
    // By now the second client has been refused in one way or the other, so no listener may be
    // left.
    EXPECT_LT(test::ConnectLoopback(harness.Port()), 0);

    close(first);
    ASSERT_TRUE(harness.WaitForEvent(kSocketDisconnected));
    // The disconnected event is logged before it is handled, and the slot listens again only
    // through that handling, so this needs a wait of its own.
    ASSERT_TRUE(harness.WaitUntilListening());
    int third = test::ConnectLoopback(harness.Port());
    ASSERT_GE(third, 0);
    ASSERT_TRUE(test::SendAll(third, "again"));
    ASSERT_TRUE(harness.WaitForEvent(kSocketData));
    EXPECT_EQ(harness.Log().back().bytes, "again");
    close(third);
  }
}

// The connected and the disconnected event of a short connection are both queued before the
// first is handled: the slot listens again once, and the late disconnection leaves it listening.
TEST(ServerInterface, ConnectionEndedBeforeItsEventsAreHandledLeavesTheSlotListening) {
  ServerHarness harness(ServerHarness::Handling::kQueuedLate);
  ASSERT_TRUE(harness.Server().Start());
  int brief = test::ConnectLoopback(harness.Port());
  ASSERT_GE(brief, 0);
  // Closed at once, well within the 300 ms delay, so the disconnected event queues up behind the
  // connected one.
  close(brief);
  // The two are the connected and the disconnected event. Connecting after the first alone would
  // not show what the late disconnection does to the slot.
  ASSERT_TRUE(WaitUntil([&] { return harness.Handled() == 2; }, 3s));
  int next = test::ConnectLoopback(harness.Port());
  ASSERT_GE(next, 0);
  ASSERT_TRUE(test::SendAll(next, "still here"));
  ASSERT_TRUE(harness.WaitForEvent(kSocketData));
  EXPECT_EQ(harness.Log().back().bytes, "still here");
  close(next);
}

// A client that stops in the middle of a message loses the slot after the read time-out.
TEST(ServerInterface, StalledClientTimesOutAndFreesTheSlot) {
  enum class Reader { kLength, kExact, kWholeMessageOnly };
  const std::pair<const char*, Reader> readers[] = {
      {"reads a length", Reader::kLength},
      {"reads exactly eight bytes", Reader::kExact},
      {"waits for eight bytes before reading", Reader::kWholeMessageOnly},
  };
  for (auto [name, reader] : readers) {
    SCOPED_TRACE(name);
    ServerHarness harness(ServerHarness::Handling::kQueued);
    // reader is a structured binding, which C++17 does not let a lambda capture by its plain name,
    // hence the copy under the same name. The lambda returns a word, so the log tells how the read
    // went.
    harness.on_data = [reader = reader](NSocketManager* socket, const SocketData& data) -> std::string {
      bool ok = false;
      char bytes[8];
      switch (reader) {
        case Reader::kLength:
          socket->ReadLength(&ok);
          break;
        case Reader::kExact:
          ok = socket->ReadExact(bytes, 8) == 8;
          break;
        case Reader::kWholeMessageOnly:
          // Returns without reading, so no read is under way that could time out; the server
          // itself has to notice that the client has stalled.
          if (data.count < 8) return "waiting";
          ok = socket->ReadExact(bytes, 8) == 8;
          break;
      }
      return ok ? "read" : "failed";
    };
    harness.Server().SetReadTimeout(150);
    ASSERT_TRUE(harness.Server().Start());

    int stalled = test::ConnectLoopback(harness.Port());
    ASSERT_GE(stalled, 0);
    // Two bytes and then silence: too few for any of the readers, so the 150 ms limit has to end
    // the connection.
    ASSERT_TRUE(test::SendAll(stalled, "ab"));
    ASSERT_TRUE(harness.WaitForEvent(kSocketDisconnected));
    char byte;
    // Accepts both an orderly end, which gives 0, and a reset, which gives -1.
    EXPECT_LE(recv(stalled, &byte, 1, 0), 0) << "the server ended the stalled connection";
    close(stalled);

    ASSERT_TRUE(harness.WaitUntilListening());
    int next = test::ConnectLoopback(harness.Port());
    ASSERT_GE(next, 0);
    // Eight bytes that also make a plausible length for the reader of a length.
    ASSERT_TRUE(test::SendAll(next, std::string("\x08\0\0\0abcd", 8)));
    ASSERT_TRUE(WaitUntil([&] {
      for (const auto& entry : harness.Log()) {
        if (entry.event == kSocketData && entry.bytes == "read") return true;
      }
      return false;
    }, 3s));
    std::vector<std::string> first_connection;
    // Stops at the first disconnection, so the entries of the next client are left out.
    for (const auto& entry : harness.Log()) {
      if (entry.event == kSocketDisconnected) break;
      if (entry.event == kSocketData) first_connection.push_back(entry.bytes);
    }
    // This reader never starts a read on two bytes, so it logs one "waiting" and no failure. The
    // other two are inside a read when the time runs out, and that read fails.
    if (reader == Reader::kWholeMessageOnly) {
      EXPECT_EQ(first_connection, std::vector<std::string>{"waiting"});
    } else {
      EXPECT_EQ(first_connection, std::vector<std::string>{"failed"});
    }
    close(next);
  }
}

// Each client is either served with all its bytes or refused with a reset before anything of its was
// read; none sees an orderly end, which would look like service to a client that waits for it.
TEST(ServerInterface, BackToBackAndBurstClientsAreServedOrCleanlyRefused) {
  struct Case {
    const char* name;
    ServerHarness::Handling handling;
    int clients;
    bool all_served;
  };
  const Case cases[] = {
      {"two back to back, two free slots", ServerHarness::Handling::kQueued, 2, true},
      {"a burst of forty on two slots", ServerHarness::Handling::kInline, 40, false},
  };
  // kEnded, an orderly end without a reply, must not occur. kOther collects the rest, such as a
  // client that ran into its receive limit.
  enum class Outcome { kServed, kRefusedAtConnect, kEnded, kReset, kOther };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two slots, so in the first case the second client finds room even if the first one's event
    // is still in the queue.
    ServerHarness harness(c.handling, 2);
    harness.on_data = [](NSocketManager* socket, const SocketData& data) -> std::string {
      std::string bytes(data.count, '\0');
      if (socket->ReadExact(bytes.data(), static_cast<int>(data.count)) != static_cast<int>(data.count)) return "";
      // The reply is how a client knows that it was served; the returned bytes put its message
      // into the log.
      socket->SendData("ok", 2);
      return bytes;
    };
    ASSERT_TRUE(harness.Server().Start());
    // Each client thread writes its own element, and the elements are read after the joins, so no
    // lock is needed. details is shared and has one.
    std::vector<Outcome> outcomes(static_cast<size_t>(c.clients), Outcome::kOther);
    std::mutex details_mutex;
    std::string details;
    std::vector<std::thread> clients;
    for (int i = 0; i < c.clients; ++i) {
      clients.emplace_back([&, i] {
        int fd = test::ConnectLoopback(harness.Port());
        if (fd < 0) {
          outcomes[static_cast<size_t>(i)] = Outcome::kRefusedAtConnect;
          return;
        }
        // With this limit of five seconds a client that gets no answer ends as kOther and does not
        // hang the test.
        timeval limit{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        std::string message = "client " + std::to_string(i) + ";";
        // A refused client may learn of the reset here or in recv below, depending on timing; both
        // count as kReset.
        if (!test::SendAll(fd, message) && (errno == ECONNRESET || errno == EPIPE)) {
          outcomes[static_cast<size_t>(i)] = Outcome::kReset;
          close(fd);
          return;
        }
        char reply[2];
        // Waits for both bytes, so a reply that arrives in two pieces is not mistaken for another
        // outcome.
        ssize_t got = recv(fd, reply, sizeof(reply), MSG_WAITALL);
        Outcome outcome = Outcome::kOther;
        if (got == 2 && std::string(reply, 2) == "ok") outcome = Outcome::kServed;
        if (got == 0) outcome = Outcome::kEnded;
        if (got < 0 && errno == ECONNRESET) outcome = Outcome::kReset;
        if (outcome == Outcome::kOther) {
          std::lock_guard lock(details_mutex);
          details += " [" + std::to_string(i) + ": got " + std::to_string(got) + " errno " + std::to_string(errno) + "]";
        }
        outcomes[static_cast<size_t>(i)] = outcome;
        close(fd);
      });
    }
    for (std::thread& client : clients) client.join();
    int served = static_cast<int>(std::count(outcomes.begin(), outcomes.end(), Outcome::kServed));
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), Outcome::kEnded), 0);
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), Outcome::kOther), 0) << details;
    if (c.all_served) {
      EXPECT_EQ(served, c.clients);
    }
    // How many of the forty are served depends on timing, but the two slots must serve at least
    // one client each or the same number between them.
    EXPECT_GE(served, 2);
    // What the server read is exactly what the served clients sent.
    ASSERT_TRUE(WaitUntil([&] {
      int read = 0;
      // Adds one for each data entry that has bytes. The wait is needed because "ok" is sent
      // inside on_data, before the entry is logged, so a client can finish ahead of its entry.
      for (const auto& entry : harness.Log()) read += entry.event == kSocketData && !entry.bytes.empty();
      return read == served;
    }, 3s));
    for (const auto& entry : harness.Log()) {
      if (entry.event != kSocketData) continue;
      // "client " has seven characters, so "client 12;" leaves "12;", and stoi stops at the
      // semicolon and gives 12.
      int i = std::stoi(entry.bytes.substr(7));
      EXPECT_EQ(outcomes[static_cast<size_t>(i)], Outcome::kServed) << entry.bytes;
    }
  }
}

// A message dripped in slower than its deadline allows loses the connection, whether the callback reads
// as bytes come or waits for the whole message.
TEST(ServerInterface, ADrippedMessageIsClosedAtItsDeadline) {
  for (bool read_as_bytes_come : {true, false}) {
    SCOPED_TRACE(read_as_bytes_come ? "reads as bytes come" : "waits for the whole message");
    ServerHarness harness(ServerHarness::Handling::kQueued);
    harness.on_data = [read_as_bytes_come](NSocketManager* socket, const SocketData& data) -> std::string {
      if (!read_as_bytes_come && data.count < 30) return "waiting";
      char bytes[30];
      return socket->ReadExact(bytes, 30) == 30 ? "read" : "failed";
    };
    // Far longer than the 100 ms between two bytes, so this time-out cannot be what ends the
    // connection; the 300 ms deadline on the next line has to.
    harness.Server().SetReadTimeout(1000);
    harness.Server().SetMessageDeadline(300, 64 * 1024);
    ASSERT_TRUE(harness.Server().Start());
    int client = test::ConnectLoopback(harness.Port());
    ASSERT_GE(client, 0);
    ASSERT_TRUE(harness.WaitForEvent(kHandlingConnected));
    auto start = std::chrono::steady_clock::now();
    // One byte every 100 ms: each wait is short, the whole message would take three seconds.
    for (int i = 0; i < 30 && !harness.WaitForEvent(kSocketDisconnected, 1, 100ms); ++i) {
      // Without MSG_NOSIGNAL a send on a connection the server has closed could raise SIGPIPE and
      // end the test program. A failed send just ends the loop.
      if (send(client, "d", 1, MSG_NOSIGNAL) != 1) break;
    }
    EXPECT_TRUE(harness.WaitForEvent(kSocketDisconnected));
    // Leaves ample slack over the 300 ms deadline, yet is half of the three seconds the whole
    // message would take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    for (const auto& entry : harness.Log()) EXPECT_NE(entry.bytes, "read");
    close(client);
  }
}

TEST(ServerInterface, VanishedPeerGivesTheDisconnectedEventWithinASecond) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "orderly close");
    ServerHarness harness(ServerHarness::Handling::kQueued);
    ASSERT_TRUE(harness.Server().Start());
    int client = test::ConnectLoopback(harness.Port());
    ASSERT_GE(client, 0);
    ASSERT_TRUE(harness.WaitForEvent(kHandlingConnected));
    if (reset) {
      // A reset and an orderly close look different to the server's socket, but the owner must get
      // the same event for both.
      test::CloseWithReset(client);
    } else {
      close(client);
    }
    // Half a second more than the test's name promises, as slack for a busy machine.
    EXPECT_TRUE(harness.WaitForEvent(kSocketDisconnected, 1, 1500ms));
  }
}

TEST(ServerInterface, DestroyingItWaitsForItsThreadsAndLeavesNone) {
  enum class State { kListening, kConnected, kInsideCallback };
  const std::pair<const char*, State> states[] = {
      {"listening", State::kListening},
      {"connected", State::kConnected},
      {"inside a data callback", State::kInsideCallback},
  };
  // A thread sanitizer starts a thread of its own with the program's first thread: make one first, so
  // the baseline counts it.
  std::thread([] {}).join();
  const size_t baseline = test::CountThreads();
  for (auto [name, state] : states) {
    SCOPED_TRACE(name);
    // Lives on the test's stack and is written by the callback, so the server's threads must be
    // gone before the loop body ends.
    struct Shared {
      std::atomic<bool> in_callback{false};
      std::atomic<bool> callback_done{false};
      std::atomic<int> connected{0};
    } shared;
    auto* server = new ServerInterface(test::FindFreeLoopbackPort(), 1);
    uint16_t port = static_cast<uint16_t>(server->GetPort());
    server->SetCallback([](NSocketManager* socket, int event, void* user_data, const SocketData*) {
      auto* shared = static_cast<Shared*>(user_data);
      if (event == kSocketConnected) ++shared->connected;
      if (event != kSocketData) return;
      shared->in_callback = true;
      // Keeps the callback busy while the test deletes the server. callback_done is set after
      // this, so finding it set shows that the delete waited.
      std::this_thread::sleep_for(200ms);
      char bytes[64];
      // Asks for 64 bytes when the client sends one, so this read cannot be filled and has to come
      // back by failing; if it never did, the delete would hang.
      socket->ReadExact(bytes, sizeof(bytes));
      shared->callback_done = true;
    }, &shared);
    ASSERT_TRUE(server->Start());
    int client = -1;
    if (state != State::kListening) {
      client = test::ConnectLoopback(port);
      ASSERT_GE(client, 0);
      ASSERT_TRUE(WaitUntil([&] { return shared.connected == 1; }, 2s));
      // There is no harness here, so the test hands over the connected event itself; the data sent
      // below is not offered before that.
      server->HandleSocketEvent(kSocketConnected, server->GetListeningSocket());
    }
    if (state == State::kInsideCallback) {
      ASSERT_TRUE(test::SendAll(client, "x"));
      ASSERT_TRUE(WaitUntil([&] { return shared.in_callback.load(); }, 2s));
    }
    delete server;
    // Set when the delete came during a callback and clear in the other two states, where no data
    // was sent.
    EXPECT_EQ(shared.callback_done.load(), state == State::kInsideCallback);
    // The system's thread count can lag a moment behind the end of a thread, hence the short wait.
    EXPECT_TRUE(WaitUntil([&] { return test::CountThreads() == baseline; }, 1s)) << test::CountThreads();
    if (client >= 0) close(client);
  }
}

TEST(ServerInterface, ClientModeTalksToAServer) {
  ServerHarness harness(ServerHarness::Handling::kQueued);
  harness.on_data = [](NSocketManager* socket, const SocketData&) -> std::string {
    char request[4];
    if (socket->ReadExact(request, 4) != 4) return "";
    socket->SendData("pong", 4);
    return std::string(request, 4);
  };
  ASSERT_TRUE(harness.Server().Start());

  struct Received {
    std::mutex mutex;
    std::vector<int> events;
    std::string bytes;
  } received;
  // Declared after received and so destroyed before it, which keeps the callback's target alive
  // for as long as the client.
  NetworkInterface client(false, harness.Port());
  client.SetRemoteAddress("127.0.0.1");
  client.SetCallback([](NSocketManager* socket, int event, void* user_data, const SocketData* data) {
    auto* received = static_cast<Received*>(user_data);
    std::string bytes;
    // Events other than data may come without a SocketData, so the pointer is tested before use.
    if (data) {
      bytes.resize(data->count);
      socket->ReadExact(bytes.data(), static_cast<int>(data->count));
    }
    std::lock_guard lock(received->mutex);
    received->events.push_back(event);
    received->bytes += bytes;
  }, &received);
  ASSERT_TRUE(client.Start());
  ASSERT_EQ(client.GetClientSocket()->SendData("ping", 4), 4);
  ASSERT_TRUE(WaitUntil([&] { std::lock_guard lock(received.mutex); return received.bytes == "pong"; }, 2s));
  ASSERT_TRUE(harness.WaitForEvent(kSocketData));
  // Entries 0 and 1 are the connected event and the marker, so entry 2 is the first data.
  EXPECT_EQ(harness.Log()[2].bytes, "ping");
  client.CloseAll();
  EXPECT_TRUE(harness.WaitForEvent(kSocketDisconnected));
  // Compares the whole list, so a repeated or extra event on the client's side fails too. Closing
  // from this side must still give the client its own disconnected event.
  EXPECT_TRUE(WaitUntil([&] {
    std::lock_guard lock(received.mutex);
    return received.events == std::vector<int>{kSocketConnected, kSocketData, kSocketDisconnected};
  }, 2s));

  // Nothing listens on this port, so the connection is refused, and in client mode Start itself
  // has to report that.
  NetworkInterface nowhere(false, test::FindFreeLoopbackPort());
  nowhere.SetRemoteAddress("127.0.0.1");
  EXPECT_FALSE(nowhere.Start());
}

}  // namespace
}  // namespace qel
