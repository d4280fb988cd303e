// A second instance for the hand-off tests: HandOffHelper <mutex name> <dwData> <length> [text].
// Hands the text (or, without one, a path of the given length) to the first instance; exit code 0
// when it was accepted, 1 when refused, 2 on bad arguments.
#include <cstdlib>
#include <string>

#include "QelPlatform/InstanceGuard.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  std::string text;
  if (argc >= 5) {
    text = argv[4];
  } else {
    size_t length = std::strtoul(argv[3], nullptr, 10);
    text = "/";
    while (text.size() < length) text += (text.size() % 16 == 0) ? '/' : 'd';
    text.resize(length);
  }
  qel::platform::InstanceGuard guard(argv[1]);
  if (guard.IsFirstInstance()) return 2;  // nobody to hand to
  return qel::platform::SendHandOff(argv[1], std::strtoul(argv[2], nullptr, 10), text) ? 0 : 1;
}
