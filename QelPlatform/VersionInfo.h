#pragma once
// The version record of the running program, in place of its version resource: the program states it
// once at start, so this layer never has to know which program it serves.
#include <string>

namespace qel::platform {

struct VersionRecord {
  std::string product_name;
  std::string product_version;
  std::string file_version;  // four numbers, "2.4.1.0"
};

void SetVersionRecord(const VersionRecord& record);
// False while the program has stated none.
bool GetVersionRecord(VersionRecord* record);

}  // namespace qel::platform
