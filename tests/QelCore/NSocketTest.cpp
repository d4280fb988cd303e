/*
 * Checks blocking sends, framed reads, the receive thread and the datagram relay. Stream tests
 * attach one end of a local socket pair and drive the other end by hand, so they can cut, delay or
 * stall a message at a chosen byte. A rule that runs through the read tests is that a message
 * which is not complete in time closes the connection. With a receive thread running, data and
 * events arrive on that thread, so the helpers guard their records with a mutex and the tests wait
 * for a condition before they look.
 */
#include "QelCore/NSocket.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include "QelCore/ServerInterface.h"
#include "support/Loopback.h"

namespace qel {
namespace {

using namespace std::chrono_literals;
using test::WaitUntil;

// An owner that records what its sockets report.
class RecordingOwner : public ClientServer {
 public:
  // Read without the mutex when data arrives, so it has to be set before the receive thread
  // starts.
  std::function<void(const uint8_t*, int, NSocketManager*)> on_data;

  void HandleSocketEvent(int, NSocketManager*) override {}
  void OnSocketData(const uint8_t* bytes, int count, NSocketManager* socket) override {
    if (on_data) on_data(bytes, count, socket);
  }
  void OnSocketError(int, const char* text, NSocketManager*) override {
    std::lock_guard lock(mutex_);
    errors_.push_back(text);
  }
  void NotifyUser(NSocketManager*, int event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  // Hands out a copy made under the lock, so a test can compare it while the receive thread goes
  // on recording.
  std::vector<int> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> Errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int> events_;
  std::vector<std::string> errors_;
};

// The callbacks capture nothing and get the owner as an argument, which leads them back to the
// owner's virtual methods. The socket keeps a pointer to the owner, so the owner has to outlive
// it.
void Wire(NSocketManager& socket, ClientServer& owner) {
  socket.SetOwner(&owner);
  socket.SetDataCallback([](ClientServer* owner, const uint8_t* bytes, int count, NSocketManager* s) {
    owner->OnSocketData(bytes, count, s);
  });
  socket.SetErrorCallback([](ClientServer* owner, int code, const char* text, NSocketManager* s) {
    owner->OnSocketError(code, text, s);
  });
}

// A socket slot on one end of a connected pair; the test writes to the other end.
struct AttachedPair {
  AttachedPair() {
    Wire(socket, owner);
    int ends[2];
    // On failure peer stays -1 and attached stays false, which the tests check before they go on.
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return;
    peer = ends[1];
    attached = socket.Attach(ends[0]);
  }
  ~AttachedPair() {
    // Waits for the receive thread before anything it may use goes away. Only then is the peer end
    // closed.
    socket.CloseAndWait();
    ClosePeer();
  }
  void ClosePeer() {
    if (peer >= 0) close(peer);
    // Marks the descriptor as gone, so that the destructor does not close a number the system may
    // have given to something else.
    peer = -1;
  }
  // Writes the pieces with a pause before each but the first, then closes or keeps the peer open.
  std::thread WriteLater(std::vector<std::string> pieces, bool close_after) {
    // The thread works on this object's peer descriptor, so the caller must join it before the
    // pair is destroyed.
    return std::thread([this, pieces = std::move(pieces), close_after] {
      for (size_t i = 0; i < pieces.size(); ++i) {
        // The pause lets the reader take up one piece before the next arrives. Without it the
        // stream could join them and the split would go untested.
        if (i > 0) std::this_thread::sleep_for(30ms);
        test::SendAll(peer, pieces[i]);
      }
      // Ends the stream for the reader but keeps the descriptor open, so ClosePeer is still the
      // one place that closes it.
      if (close_after) shutdown(peer, SHUT_WR);
    });
  }

  // Declared before the socket and therefore destroyed after it, because the socket points to it.
  RecordingOwner owner;
  NSocketManager socket;
  int peer = -1;
  bool attached = false;
};

// Builds strings that may hold zero bytes, which a plain literal passed to std::string would be
// cut at.
std::string Bytes(std::initializer_list<int> values) {
  std::string text;
  for (int value : values) text.push_back(static_cast<char>(value));
  return text;
}

TEST(NSocket, SendOnClosedSocketAnswersZeroAndReportsIt) {
  RecordingOwner owner;
  NSocketManager never_opened;
  Wire(never_opened, owner);
  // A socket that was never opened must answer like one that has been closed: 0, with the error
  // reported to its owner.
  EXPECT_EQ(never_opened.SendData("ab", 2), 0);

  AttachedPair pair;
  ASSERT_TRUE(pair.attached);
  ASSERT_EQ(pair.socket.SendData("ab", 2), 2);
  pair.socket.Close();
  EXPECT_EQ(pair.socket.SendData("ab", 2), 0);
  EXPECT_EQ(pair.socket.Send("ab", 2, 0), 0);
  EXPECT_EQ(owner.Errors(), std::vector<std::string>{"Socket is closed"});
  // Two lines for two calls: SendData and Send each report the closed socket, and one report does
  // not silence the next.
  EXPECT_EQ(pair.owner.Errors(), (std::vector<std::string>{"Socket is closed", "Socket is closed"}));
}

// A send on a thread of its own, woken by closing the socket when it has not returned within `limit`:
// a send that ignores its time-out fails the test instead of hanging it.
struct WatchedSend {
  int result = 0;
  std::chrono::milliseconds took{0};
  bool hung = false;
};

WatchedSend SendWatched(NSocket& socket, const std::string& bytes, uint32_t timeout_ms,
                        std::chrono::milliseconds limit) {
  std::promise<WatchedSend> done;
  std::future<WatchedSend> finished = done.get_future();
  std::thread sender([&] {
    // The clock starts inside the thread, so the time needed to start the thread is not counted as
    // part of the send.
    const auto start = std::chrono::steady_clock::now();
    WatchedSend outcome;
    outcome.result = socket.Send(bytes.data(), static_cast<int>(bytes.size()), timeout_ms);
    outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    done.set_value(outcome);
  });
  const bool hung = finished.wait_for(limit) == std::future_status::timeout;
  if (hung) socket.Close();
  // After a Close this blocks until the woken send returns and its result is set. The hung mark is
  // added afterwards because the sending thread cannot know that it was interrupted.
  WatchedSend outcome = finished.get();
  outcome.hung = hung;
  sender.join();
  return outcome;
}

// Reads what the peer end holds until nothing more arrives within 200 ms.
std::string ReadAvailable(int peer) {
  // The time-out makes recv fail once 200 ms pass without data, and that ends the loop; so does
  // the end of the stream.
  timeval limit{0, 200000};
  setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
  std::string bytes;
  char buffer[65536];
  for (ssize_t n; (n = recv(peer, buffer, sizeof(buffer), 0)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
  return bytes;
}

// Far more than the socket buffers of both ends hold, so that a peer that does not read stops it.
const std::string& LargeMessage() {
  // Built once, on first use, and shared by the tests. The i / 4093 term breaks the 256-byte
  // repeat of i * 7, so a lost or doubled block shows up in the comparison.
  static const std::string message = [] {
    std::string bytes(8 << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4093);
    return bytes;
  }();
  return message;
}

TEST(NSocket, SendToAPeerThatDoesNotReadKeepsItsTimeOut) {
  AttachedPair pair;
  ASSERT_TRUE(pair.attached);
  // A message cut by the time-out is a failure: the peer holds a part of it.
  WatchedSend cut = SendWatched(pair.socket, LargeMessage(), 150, 5s);
  ASSERT_FALSE(cut.hung) << "the send ignored its time-out";
  EXPECT_EQ(cut.result, -1);
  // Five milliseconds under the time-out, to allow for rounding to whole milliseconds.
  EXPECT_GE(cut.took, 145ms);
  // With the buffers full nothing goes out in time: a time-out, not a failure.
  WatchedSend nothing = SendWatched(pair.socket, "x", 150, 5s);
  ASSERT_FALSE(nothing.hung) << "the send ignored its time-out";
  // -1 above means that part of a message went out, so the stream is broken for the receiver. 0
  // here means that nothing was sent, and the caller could try again.
  EXPECT_EQ(nothing.result, 0);
  EXPECT_GE(nothing.took, 145ms);
  const std::string received = ReadAvailable(pair.peer);
  EXPECT_GT(received.size(), 0u);
  EXPECT_LT(received.size(), LargeMessage().size());
  // Also shows that the "x" never went out and that no part of the message was sent twice.
  EXPECT_EQ(received, LargeMessage().substr(0, received.size())) << "the part sent is the message's start";
  // A send that times out leaves the socket open, unlike an incomplete read in the tests below.
  EXPECT_TRUE(pair.socket.IsOpen());
}

TEST(NSocket, SendWithoutTimeOutWaitsForTheReader) {
  AttachedPair pair;
  ASSERT_TRUE(pair.attached);
  std::string received;
  // Timed from before the reader starts: the send cannot end before the reader begins to read.
  const auto start = std::chrono::steady_clock::now();
  std::thread reader([&] {
    std::this_thread::sleep_for(300ms);
    // Stops the reader after ten seconds without data, so that a send which gives up early fails
    // the test instead of blocking the join.
    timeval limit{10, 0};
    setsockopt(pair.peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    std::vector<char> buffer(65536);
    while (received.size() < LargeMessage().size()) {
      ssize_t n = recv(pair.peer, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      received.append(buffer.data(), static_cast<size_t>(n));
    }
  });
  WatchedSend whole = SendWatched(pair.socket, LargeMessage(), kSocketNoTimeout, 20s);
  const auto ended = std::chrono::steady_clock::now();
  // The reader thread fills received without a lock, so it may be looked at only after this join.
  reader.join();
  EXPECT_FALSE(whole.hung);
  EXPECT_EQ(whole.result, static_cast<int>(LargeMessage().size()));
  EXPECT_GE(ended - start, 290ms) << "the send did not wait for the reader";
  // Compared inside EXPECT_TRUE so that a mismatch prints the byte count and not two 8 MiB
  // strings.
  EXPECT_TRUE(received == LargeMessage()) << received.size() << " bytes received";
}

TEST(NSocket, ConnectRefusedIsAFailure) {
  uint16_t port = test::FindFreeLoopbackPort();
  ASSERT_NE(port, 0);
  NSocketManager client;
  // The port was free a moment ago and nothing listens on it, so the connection is refused. The
  // second attempt fails earlier, on text that is not an address.
  EXPECT_FALSE(client.Connect("127.0.0.1", port, AF_INET, SOCK_STREAM));
  EXPECT_FALSE(client.IsOpen());
  EXPECT_FALSE(client.Connect("no address", port, AF_INET, SOCK_STREAM));
}

TEST(NSocket, BindTakesOnlyAnAddressAndOnlyOnServerSockets) {
  uint16_t port = test::FindFreeLoopbackPort();
  ASSERT_NE(port, 0);
  // Each text fails in its own way: empty, a name that would need a lookup, three parts instead of
  // four, a part above 255, and an IPv6 address given for AF_INET. None of them may leave an open
  // socket behind.
  for (const char* text : {"", "localhost", "127.0.0", "256.0.0.1", "::1"}) {
    SCOPED_TRACE(text);
    NSocketManager server;
    server.SetServer(true);
    EXPECT_FALSE(server.Bind(text, port, AF_INET, SOCK_STREAM, 0));
    EXPECT_FALSE(server.IsOpen());
  }
  NSocketManager client;
  // The port is free and the address valid, so the missing SetServer(true) is the only reason to
  // refuse.
  EXPECT_FALSE(client.Bind("127.0.0.1", port, AF_INET, SOCK_STREAM, 0));
  NSocketManager server;
  server.SetServer(true);
  ASSERT_TRUE(server.Bind("127.0.0.1", port, AF_INET, SOCK_STREAM, kSocketReuseAddress));
  // The roles exclude each other: a server socket does not connect, just as a client socket does
  // not bind.
  EXPECT_FALSE(server.Connect("127.0.0.1", port, AF_INET, SOCK_STREAM));
  EXPECT_FALSE(server.Bind("127.0.0.1", port, AF_INET, SOCK_STREAM, 0)) << "already open";
}

TEST(NSocketManager, ReadLengthJoinsPieces) {
  // The length travels with its lowest byte first, so 78 56 34 12 is read as 0x12345678.
  const std::string length = Bytes({0x78, 0x56, 0x34, 0x12});
  // Covers a break after each of the first three bytes and one byte at a time, so the read has to
  // go on from any partial count.
  const std::vector<std::vector<std::string>> splits = {
      {length},
      {length.substr(0, 1), length.substr(1)},
      {length.substr(0, 2), length.substr(2)},
      {length.substr(0, 3), length.substr(3)},
      {length.substr(0, 1), length.substr(1, 1), length.substr(2, 1), length.substr(3)},
  };
  for (const auto& pieces : splits) {
    SCOPED_TRACE(pieces.size());
    AttachedPair pair;
    ASSERT_TRUE(pair.attached);
    std::thread writer = pair.WriteLater(pieces, false);
    bool success = false;
    EXPECT_EQ(pair.socket.ReadLength(&success), 0x12345678);
    EXPECT_TRUE(success);
    EXPECT_TRUE(pair.socket.IsOpen());
    writer.join();
  }
}

TEST(NSocketManager, ReadStringStopsAtTheZeroByte) {
  struct Case {
    std::string sent;
    int count;
    std::string expected;
    std::string left;  // what a following read still finds
  };
  // The count says how many bytes belong to the string on the wire, and the zero byte only ends
  // the text returned. With "abcdef" and a count of 4, "ef" stays in the stream for the next read.
  const Case cases[] = {
      {Bytes({'a', 'b', 0, 'c', 'd'}), 5, "ab", ""},
      {"abc", 3, "abc", ""},
      {Bytes({0, 'x'}), 2, "", ""},
      {"abcdef", 4, "abcd", "ef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    AttachedPair pair;
    ASSERT_TRUE(pair.attached);
    ASSERT_TRUE(test::SendAll(pair.peer, c.sent));
    bool success = false;
    EXPECT_EQ(pair.socket.ReadString(c.count, &success), c.expected);
    EXPECT_TRUE(success);
    if (!c.left.empty()) {
      std::string rest(c.left.size(), '\0');
      EXPECT_EQ(pair.socket.ReadExact(rest.data(), static_cast<int>(rest.size())), static_cast<int>(rest.size()));
      EXPECT_EQ(rest, c.left);
    }
  }
  AttachedPair pair;
  // A count of 0 answers the empty string without waiting for data, and does not turn the flag to
  // false.
  bool untouched = true;
  EXPECT_EQ(pair.socket.ReadString(0, &untouched), "");
  EXPECT_TRUE(untouched);
}

TEST(NSocketManager, TruncatedMessageIsAFailureAndEndsTheConnection) {
  enum class Read { kLength, kString, kExact };
  struct Case {
    const char* name;
    Read read;
    std::string sent;
    bool peer_closes;  // otherwise the peer stalls with its socket open
  };
  const Case cases[] = {
      {"length, 2 of 4 bytes, close", Read::kLength, "ab", true},
      {"length, nothing, close", Read::kLength, "", true},
      {"length, 3 of 4 bytes, stall", Read::kLength, "abc", false},
      {"string, 3 of 5 bytes, close", Read::kString, "abc", true},
      {"string, 4 of 5 bytes, stall", Read::kString, "abcd", false},
      {"exact, 5 of 8 bytes, close", Read::kExact, "abcde", true},
      {"exact, 7 of 8 bytes, stall", Read::kExact, "abcdefg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AttachedPair pair;
    ASSERT_TRUE(pair.attached);
    // Short, because the stalled cases end only when this time-out runs out.
    pair.socket.SetReadTimeout(100);
    std::thread writer = pair.WriteLater({c.sent}, c.peer_closes);
    // Starts as true so that the failing read itself has to clear it.
    bool success = true;
    switch (c.read) {
      case Read::kLength:
        EXPECT_EQ(pair.socket.ReadLength(&success), 0);
        break;
      case Read::kString:
        EXPECT_EQ(pair.socket.ReadString(5, &success), "");
        break;
      case Read::kExact: {
        char buffer[8];
        // ReadExact has no success flag; anything but the full count is a failure.
        success = pair.socket.ReadExact(buffer, 8) == 8;
        break;
      }
    }
    EXPECT_FALSE(success);
    // Once part of a message has been taken, the next read would start in the middle of it and
    // mistake content for a length. Closing the socket rules that out, whether the peer closed or
    // merely stalled.
    EXPECT_FALSE(pair.socket.IsOpen());
    writer.join();
  }
}

// A length or count the framing cannot hold (negative, or above the maximum message size) is a failure
// that ends the connection, like a short read; the maximum itself passes.
TEST(NSocketManager, NegativeAndOversizedLengthsFailAndEndTheConnection) {
  struct Case {
    const char* name;
    std::string sent;
    std::function<bool(NSocketManager&)> read;  // true when the read succeeded
    bool succeeds;
  };
  auto length = [](NSocketManager& socket) {
    bool ok = false;
    socket.ReadLength(&ok);
    return ok;
  };
  auto string = [](int count) {
    // Captures the count by value because the returned function runs long after this call has
    // ended.
    return [count](NSocketManager& socket) {
      bool ok = true;
      socket.ReadString(count, &ok);
      return ok;
    };
  };
  // Lengths are signed, so 0xFFFFFFFF is -1 and 0x80000000 is the lowest negative value. E9 03 is
  // 1001, one above the limit set below, and E8 03 is 1000, the limit itself. The string of 1001
  // has all its bytes sent, so only its size can make it fail and not a shortage of data.
  const Case cases[] = {
      {"length 0xFFFFFFFF", Bytes({0xFF, 0xFF, 0xFF, 0xFF}), length, false},
      {"length 0x80000000", Bytes({0, 0, 0, 0x80}), length, false},
      {"length above the maximum", Bytes({0xE9, 0x03, 0, 0}), length, false},
      {"length at the maximum", Bytes({0xE8, 0x03, 0, 0}), length, true},
      {"string of -1", "abc", string(-1), false},
      {"string above the maximum", std::string(1001, 'a'), string(1001), false},
      {"exact of -1", "abc",
       [](NSocketManager& socket) {
         char buffer[4];
         // True would mean that the call claimed to have read something; a negative count must
         // answer 0.
         return socket.ReadExact(buffer, -1) != 0;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AttachedPair pair;
    ASSERT_TRUE(pair.attached);
    pair.socket.SetMaxMessageSize(1000);
    ASSERT_TRUE(test::SendAll(pair.peer, c.sent));
    EXPECT_EQ(c.read(pair.socket), c.succeeds);
    EXPECT_EQ(pair.socket.IsOpen(), c.succeeds);
  }
}

// A read's whole message has a deadline from its size, however short each wait for a byte stays.
TEST(NSocketManager, AReadEndsAtItsMessageDeadline) {
  for (bool dripped : {true, false}) {
    SCOPED_TRACE(dripped ? "one byte every 30 ms" : "at once");
    AttachedPair pair;
    ASSERT_TRUE(pair.attached);
    // Far longer than the 30 ms between bytes, so this time-out never runs out in the dripped case
    // and only the message deadline can end the read.
    pair.socket.SetReadTimeout(1000);
    pair.socket.SetMessageDeadline(200, 64 * 1024);
    std::vector<std::string> pieces;
    if (dripped) {
      // Twenty bytes with 19 pauses of 30 ms take at least 570 ms, more than the 500 ms allowed
      // below. A read that waited for the whole message would therefore fail the test.
      for (int i = 0; i < 20; ++i) pieces.push_back("d");
    } else {
      pieces.push_back(std::string(20, 'd'));
    }
    std::thread writer = pair.WriteLater(pieces, false);
    auto start = std::chrono::steady_clock::now();
    char buffer[20];
    // Some bytes have arrived by the deadline, yet the answer is 0 and not the partial count.
    EXPECT_EQ(pair.socket.ReadExact(buffer, 20), dripped ? 0 : 20);
    EXPECT_EQ(pair.socket.IsOpen(), !dripped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    writer.join();
  }
}

TEST(NSocketManager, DrainEndsWithThePeerOrWhenItStalls) {
  for (bool peer_closes : {true, false}) {
    SCOPED_TRACE(peer_closes ? "peer closes" : "peer stalls");
    AttachedPair pair;
    ASSERT_TRUE(pair.attached);
    // Long enough for the second piece on a busy machine, short for the stall.
    pair.socket.SetReadTimeout(peer_closes ? 3000 : 100);
    std::thread writer = pair.WriteLater({std::string(3000, 'x'), std::string(500, 'y')}, peer_closes);
    pair.socket.Drain();
    EXPECT_FALSE(pair.socket.IsOpen());
    // Both pieces count, 3000 and 500, and the total can still be asked for after the socket has
    // closed.
    EXPECT_EQ(pair.socket.GetConsumedCount(), 3500u);
    writer.join();
  }
}

// The receive thread offers what waits in the stream; unconsumed bytes come again with new ones.
TEST(NSocketManager, PiecesReachTheCallbackAsTheyGrow) {
  AttachedPair pair;
  ASSERT_TRUE(pair.attached);
  std::mutex mutex;
  std::vector<int> offered;
  std::string message;
  pair.owner.on_data = [&](const uint8_t* bytes, int count, NSocketManager* socket) {
    {
      // The lock is held only for this entry. The callback takes the same mutex again further
      // down, which would block for good if it were still held.
      std::lock_guard lock(mutex);
      offered.push_back(count);
    }
    // Returning without reading leaves the bytes in the stream, and they are offered again once
    // more have arrived.
    if (count < 24) return;  // wait for the whole message
    std::string read(24, '\0');
    ASSERT_EQ(std::memcmp(bytes, "0123456789abcdefghijKLMN", 24), 0);
    // The bytes passed in are only a preview; it is this read that takes them out of the stream.
    ASSERT_EQ(socket->ReadExact(read.data(), 24), 24);
    std::lock_guard lock(mutex);
    message = read;
  };
  ASSERT_TRUE(pair.socket.StartThread());
  ASSERT_TRUE(test::SendAll(pair.peer, "0123456789abcdefghij"));
  // The first offer must have happened before the rest is sent, or both parts could arrive as a
  // single offer of 24.
  ASSERT_TRUE(WaitUntil([&] { std::lock_guard lock(mutex); return !offered.empty(); }, 2s));
  ASSERT_TRUE(test::SendAll(pair.peer, "KLMN"));
  ASSERT_TRUE(WaitUntil([&] { std::lock_guard lock(mutex); return !message.empty(); }, 2s));
  std::lock_guard lock(mutex);
  EXPECT_EQ(offered, (std::vector<int>{20, 24}));
  EXPECT_EQ(message, "0123456789abcdefghijKLMN");
}

TEST(NSocketManager, PartialMessageThatNeverGrowsEndsTheConnection) {
  AttachedPair pair;
  ASSERT_TRUE(pair.attached);
  pair.socket.SetReadTimeout(150);
  std::atomic<int> calls{0};
  // Never reads anything, so the 13 bytes sent below stay an incomplete message until the read
  // time-out ends the connection.
  pair.owner.on_data = [&](const uint8_t*, int, NSocketManager*) { ++calls; };
  ASSERT_TRUE(pair.socket.StartThread());
  ASSERT_TRUE(test::SendAll(pair.peer, "half a header"));
  // Compares the whole list, so the disconnect has to be the only event reported.
  ASSERT_TRUE(WaitUntil([&] { return pair.owner.Events() == std::vector<int>{kSocketDisconnected}; }, 2s));
  EXPECT_FALSE(pair.socket.IsOpen());
  EXPECT_EQ(calls.load(), 1) << "an unchanged partial message is not offered again";
}

// Packet mode: a datagram server relays each datagram to the other peers it knows.
class DatagramServer {
 public:
  DatagramServer() {
    port_ = test::FindFreeLoopbackPort(SOCK_DGRAM);
    server_.SetServer(true);
    server_.SetPacketMode(true);
    server_.SetOwner(&owner_);
    server_.SetDataCallback([](ClientServer* owner, const uint8_t* bytes, int count, NSocketManager* socket) {
      owner->OnSocketData(bytes, count, socket);
    });
    // Set before the thread starts below, since the handler is read without a lock.
    owner_.on_data = [this](const uint8_t* bytes, int count, NSocketManager*) {
      std::lock_guard lock(mutex_);
      payloads_.emplace_back(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
    };
    // Stops at the first step that fails, so the thread does not start on a socket that is not
    // bound.
    started_ = port_ != 0 && server_.Bind("127.0.0.1", port_, AF_INET, SOCK_DGRAM, kSocketBroadcast) &&
               server_.StartThread();
  }
  ~DatagramServer() {
    // The receive thread uses payloads_ and mutex_, which are declared after the socket and so
    // destroyed before it. The thread has to be stopped here, while they still exist.
    server_.CloseAndWait();
    for (int peer : peers_) close(peer);
  }
  int AddPeer() {
    int peer = socket(AF_INET, SOCK_DGRAM, 0);
    // Port 0 lets the system pick a free port, so each peer has an address of its own. The server
    // learns of it only when the peer sends something.
    sockaddr_in local = test::LoopbackAddress(0);
    bind(peer, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    peers_.push_back(peer);
    return peer;
  }
  bool SendFrom(int peer, const std::string& payload) {
    sockaddr_in target = test::LoopbackAddress(port_);
    return sendto(peer, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof(target)) ==
           static_cast<ssize_t>(payload.size());
  }
  bool WaitForPayloads(size_t count) {
    return WaitUntil([&] { std::lock_guard lock(mutex_); return payloads_.size() >= count; }, 2s);
  }
  std::vector<std::string> Payloads() {
    std::lock_guard lock(mutex_);
    return payloads_;
  }
  // Every datagram waiting for the peer, without waiting for more.
  static std::vector<std::string> Pending(int peer) {
    std::vector<std::string> received;
    char buffer[2048];
    // The limit keeps the loop finite even if datagrams keep coming.
    for (int i = 0; i < 1000; ++i) {
      ssize_t count = recv(peer, buffer, sizeof(buffer), MSG_DONTWAIT);
      // Only a negative count means that nothing is waiting; 0 is an empty datagram and is kept as
      // an empty string.
      if (count < 0) break;
      received.emplace_back(buffer, static_cast<size_t>(count));
    }
    return received;
  }

  RecordingOwner owner_;
  NSocketManager server_;
  bool started_ = false;

 private:
  uint16_t port_ = 0;
  std::vector<int> peers_;
  std::mutex mutex_;
  std::vector<std::string> payloads_;
};

TEST(NSocketManager, RelayNeverReflectsToTheSender) {
  DatagramServer server;
  ASSERT_TRUE(server.started_);
  int a = server.AddPeer();
  int b = server.AddPeer();
  // At this point the server knows no other peer, so "one" goes to nobody, and a, which has not
  // sent yet, does not hear it.
  ASSERT_TRUE(server.SendFrom(b, "one"));
  ASSERT_TRUE(server.WaitForPayloads(1));
  ASSERT_TRUE(server.SendFrom(a, "two"));
  ASSERT_TRUE(server.WaitForPayloads(2));
  EXPECT_EQ(server.Payloads(), (std::vector<std::string>{"one", "two"})) << "the callback sees the payload only";
  // Pending does not wait, so these checks also need the relay to be done by the time the callback
  // has recorded the payload.
  EXPECT_EQ(DatagramServer::Pending(a), std::vector<std::string>{});
  EXPECT_EQ(DatagramServer::Pending(b), std::vector<std::string>{"two"});

  ASSERT_TRUE(server.SendFrom(a, ""));
  // An empty datagram is reported as an event, which tells it apart from a closed connection.
  EXPECT_TRUE(WaitUntil([&] { return server.owner_.Events() == std::vector<int>{kSocketEmptyDatagram}; }, 2s));
}

TEST(NSocketManager, PeerListIsBounded) {
  DatagramServer server;
  ASSERT_TRUE(server.started_);
  const size_t senders = NSocket::kMaxPeers + 6;
  std::vector<int> peers;
  for (size_t i = 0; i < senders; ++i) {
    peers.push_back(server.AddPeer());
    ASSERT_TRUE(server.SendFrom(peers.back(), std::to_string(i)));
    // Waiting after each send fixes the order in which the server meets the peers, and the
    // expected lists below depend on that order.
    ASSERT_TRUE(server.WaitForPayloads(i + 1));
  }
  EXPECT_EQ(server.server_.GetPeerCount(), NSocket::kMaxPeers);
  // Sender i hears the datagrams of later senders only while it is among the last kMaxPeers.
  for (size_t i = 0; i < senders; ++i) {
    std::vector<std::string> expected;
    // Sender 0 hears senders 1 to kMaxPeers - 1. The datagram of sender kMaxPeers takes its place
    // in the list before it is relayed, so sender 0 no longer gets that one. The last sender hears
    // nothing, since nobody sends after it.
    for (size_t later = i + 1; later < senders && later < i + NSocket::kMaxPeers; ++later) {
      expected.push_back(std::to_string(later));
    }
    EXPECT_EQ(DatagramServer::Pending(peers[i]), expected) << "sender " << i;
  }
}

}  // namespace
}  // namespace qel
