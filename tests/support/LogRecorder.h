#pragma once
// Records every log line for the length of a scope, by attaching a device to the process's redirector.
#include <algorithm>
#include <string>
#include <vector>

#include "QelCore/OutputDevice.h"

namespace qel::test {

class LogRecorder {
 public:
  LogRecorder() { GetLogOutputRedirector().AddOutputDevice(&device_); }
  ~LogRecorder() { GetLogOutputRedirector().RemoveOutputDevice(&device_); }
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  struct Line {
    std::string text;
    int severity;
  };
  const std::vector<Line>& lines() const { return device_.lines; }
  // How many recorded lines equal the text.
  int Count(const std::string& text) const {
    return static_cast<int>(std::count_if(device_.lines.begin(), device_.lines.end(),
                                          [&](const Line& line) { return line.text == text; }));
  }
  void Clear() { device_.lines.clear(); }

 private:
  struct Device : LogOutputDevice {
    void Serialize(const char* text, const char* /*prefix*/, int severity) override {
      lines.push_back({text ? text : "", severity});
    }
    std::vector<Line> lines;
  };
  Device device_;
};

}  // namespace qel::test
