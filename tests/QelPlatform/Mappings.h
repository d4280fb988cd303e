#pragma once
// The mapping of this process that holds an address, as /proc/self/smaps describes it; shared by the memory
// tests and the heap probe, a program of its own.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace qel::platform::test {

struct Mapping {
  uintptr_t start = 0, end = 0;
  std::string name;   // "[heap]", a file, or empty
  std::string flags;  // the "VmFlags:" line's flags, each followed by a space (" hg " marks large pages)
};

// All fields empty when no mapping holds the address.
inline Mapping MappingAt(uintptr_t at) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  Mapping found;
  bool inside = false;
  while (std::getline(smaps, line)) {
    uintptr_t start = 0, end = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> start >> dash >> end && dash == '-') {
      std::string skip, name;
      head >> skip >> skip >> skip >> skip >> name;
      inside = start <= at && at < end;
      if (inside) found = {start, end, name, ""};
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      found.flags = line.substr(8) + " ";
    }
  }
  return found;
}

}  // namespace qel::platform::test
