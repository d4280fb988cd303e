#pragma once
// The client side of the network input, as dravolith-send uses it: sends whole messages to a viewer
// and knows they were taken. The protocol acknowledges nothing, so the sender closes its sending side
// after the last message and waits for the viewer's orderly end, which comes only once the viewer has
// read everything before it; a viewer that refuses the connection (at connect, or with a reset while
// another client is served) is tried again for a while.
#include <cstdint>
#include <string>
#include <vector>

namespace dravolith {

struct LumisendSendOptions {
  // How long refused connections are tried again, from the first attempt.
  uint32_t retry_ms = 5000;
  // The longest wait for the viewer to take a byte, or for its orderly end once everything was sent.
  uint32_t wait_ms = 30000;
};

// True when the viewer took every message; otherwise `error` says why.
bool SendLumisendMessages(const std::string& host, uint32_t port, const std::vector<std::vector<uint8_t>>& messages,
                          const LumisendSendOptions& options, std::string* error);

}  // namespace dravolith
