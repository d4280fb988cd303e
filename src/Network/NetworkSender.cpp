/*
 * Delivers a list of messages over TCP and reports whether the peer took them.
 * SendLumisendMessages repeats SendOnce while the peer refuses, until the retry time runs out.
 * Each attempt opens its own connection, writes the messages in order, closes the sending side and
 * then reads until the peer's orderly end, which alone counts as success. Failures travel through
 * errno, which decides between another try and giving up.
 */
#include "Network/NetworkSender.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "QelPlatform/Socket.h"

namespace dravolith {
namespace {

namespace platform = qel::platform;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kConnectTimeoutMs = 1000;
constexpr auto kRetryPause = std::chrono::milliseconds(50);

// kRefused leads to another attempt; kTaken and kFailed both end the retry loop.
enum class Attempt { kTaken, kRefused, kFailed };

// A send may take only part of the buffer, so the next one starts at `sent`: if 4 of 10 bytes were
// taken, it offers the remaining 6. The wait applies to each pause rather than to the whole
// message, and an empty message succeeds without a send.
bool SendAll(int handle, const std::vector<uint8_t>& bytes, uint32_t wait_ms) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const int64_t put = platform::SendSocket(handle, bytes.data() + sent, bytes.size() - sent);
    if (put > 0) {
      sent += static_cast<size_t>(put);
    } else if (put != platform::kSocketWouldBlock || platform::WaitForSocket(handle, true, wait_ms) != 1) {
      // Gives the caller a timeout to report, since a would-block result is no final error.
      if (put == platform::kSocketWouldBlock) errno = ETIMEDOUT;
      return false;
    }
  }
  return true;
}

// A reset or a refusal at connect means the viewer served another client: nothing of this one was read.
bool IsRefusal(int error) { return error == ECONNREFUSED || error == ECONNRESET || error == EPIPE; }

Attempt SendOnce(const std::string& host, uint32_t port, const std::vector<std::vector<uint8_t>>& messages,
                 const LumisendSendOptions& options, std::string* error) {
  const int handle = platform::ConnectSocket(host, port, platform::kSocketStream, kConnectTimeoutMs);
  if (handle == platform::kInvalidSocket) {
    *error = std::string("cannot connect: ") + std::strerror(errno);
    // EINVAL would only repeat itself, so it is not retried.
    return errno == EINVAL ? Attempt::kFailed : Attempt::kRefused;
  }
  Attempt outcome = Attempt::kFailed;
  bool sent = true;
  for (const std::vector<uint8_t>& message : messages) {
    if (!SendAll(handle, message, options.wait_ms)) {
      sent = false;
      break;
    }
  }
  if (!sent) {
    // Saved at once, because later library calls may overwrite errno.
    const int code = errno;
    *error = std::string("the viewer did not take the data: ") + std::strerror(code);
    outcome = IsRefusal(code) ? Attempt::kRefused : Attempt::kFailed;
  } else {
    // Must follow the last message; the read loop below depends on the peer seeing this end and
    // closing in turn.
    platform::ShutdownSocketSending(handle);
    // Replies (a marker the user synced) may still come; the orderly end is what counts.
    for (;;) {
      uint8_t discard[4096];
      const int64_t got = platform::ReceiveSocket(handle, discard, sizeof(discard), false);
      if (got > 0) continue;
      if (got == 0) {
        outcome = Attempt::kTaken;
        break;
      }
      if (got == platform::kSocketWouldBlock && platform::WaitForSocket(handle, false, options.wait_ms) == 1) continue;
      const int code = got == platform::kSocketWouldBlock ? ETIMEDOUT : errno;
      *error = std::string("the viewer did not confirm the data: ") + std::strerror(code);
      outcome = IsRefusal(code) ? Attempt::kRefused : Attempt::kFailed;
      break;
    }
  }
  platform::CloseSocketHandle(handle);
  return outcome;
}

}  // namespace

bool SendLumisendMessages(const std::string& host, uint32_t port, const std::vector<std::vector<uint8_t>>& messages,
                          const LumisendSendOptions& options, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  // The limit is tested between attempts, so one attempt is made even with retry_ms 0. With 5000,
  // a refusal at 4960 ms gives up, as the 50 ms pause would pass the limit. Each retry sends the
  // messages again from the first.
  const auto give_up = Clock::now() + std::chrono::milliseconds(options.retry_ms);
  for (;;) {
    switch (SendOnce(host, port, messages, options, error)) {
      case Attempt::kTaken: return true;
      case Attempt::kFailed: return false;
      case Attempt::kRefused: break;
    }
    if (Clock::now() + kRetryPause >= give_up) return false;
    std::this_thread::sleep_for(kRetryPause);
  }
}

}  // namespace dravolith
