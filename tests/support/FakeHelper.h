#pragma once
// A stand-in for a dialog helper program (zenity, kdialog): it records its arguments and answers as the
// environment tells it (FAKE_OUTPUT on stdout, exit code FAKE_EXIT). It needs only shell built-ins, so PATH
// can hold its folder alone and hide the real helpers.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/ScratchDir.h"

namespace qel::test {

class FakeHelper {
 public:
  explicit FakeHelper(const char* name) {
    std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$0.args\"\n"
                         "printf '%s' \"$FAKE_OUTPUT\"\nexit \"$FAKE_EXIT\"\n";
    path_ = dir_.WriteFile(name, script);
    chmod(path_.c_str(), 0755);
  }
  const char* Folder() const { return dir_.Root().c_str(); }
  // The arguments of the last run, each whole (they may hold line breaks).
  std::vector<std::string> Arguments() const {
    std::vector<uint8_t> bytes = ScratchDir::ReadFile(path_ + ".args");
    std::vector<std::string> arguments;
    std::string current;
    for (uint8_t byte : bytes) {
      if (byte == 0) {
        arguments.push_back(current);
        current.clear();
      } else {
        current.push_back(static_cast<char>(byte));
      }
    }
    return arguments;
  }
  // The same, each followed by a line break.
  std::string ArgumentLines() const {
    std::string lines;
    for (const std::string& argument : Arguments()) lines += argument + "\n";
    return lines;
  }

 private:
  ScratchDir dir_;
  std::string path_;
};

}  // namespace qel::test
