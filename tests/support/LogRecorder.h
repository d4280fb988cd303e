#pragma once
// Records every log line for the length of a scope, by attaching a device to the process's redirector; or
// counts the lines that name given texts.
#include <algorithm>
#include <cstring>
#include <mutex>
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

// How many log lines named each of the names, counted from whichever thread logs them; attached for the
// length of a scope.
class LogNameCount : public LogOutputDevice {
 public:
  explicit LogNameCount(std::vector<std::string> names) : names_(std::move(names)), counts_(names_.size(), 0) {
    GetLogOutputRedirector().AddOutputDevice(this);
  }
  ~LogNameCount() override { GetLogOutputRedirector().RemoveOutputDevice(this); }
  void Serialize(const char* text, const char* /*prefix*/, int /*severity*/) override {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; text && i < names_.size(); ++i) counts_[i] += std::strstr(text, names_[i].c_str()) != nullptr;
  }
  std::vector<int> Counts() {
    std::lock_guard lock(mutex_);
    return counts_;
  }

 private:
  std::vector<std::string> names_;
  std::mutex mutex_;
  std::vector<int> counts_;
};

}  // namespace qel::test
