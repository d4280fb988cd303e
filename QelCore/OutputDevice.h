#pragma once
// Log output: the devices every message fans out to, the printf-style front ends and the message box.
#include <atomic>
#include <cstdarg>
#include <memory>
#include <string>
#include <vector>

#include "QelCore/PlatformInitializer.h"
#include "QelCore/SourceSites.h"

#define QEL_PRINTF_FORMAT(format_index, first_argument) \
  __attribute__((format(printf, format_index, first_argument)))

namespace qel {

class NSerializer;

// Severities select the console colour; 0 is the common error severity, 4 file input/output.
void LogPrintf(int severity, const char* format, ...) QEL_PRINTF_FORMAT(2, 3);

// Debugger output without prefix or line end.
void DebugPrintf(const char* format, ...) QEL_PRINTF_FORMAT(1, 2);

// Formats once into `out`; false (and `out` untouched) when the format is null or invalid.
bool FormatText(std::string* out, const char* format, va_list args);

// Writes the missing-global report to the debugger output and aborts.
[[noreturn]] void ReportMissingGlobal(const char* class_name, const char* header, int line);

// The global behind a process-wide pointer, or the missing-global report naming the accessor's
// site (QelCore/SourceSites.h).
template <class T>
T& RequireGlobal(T* global, const char* class_name, const SourceSite& accessor) {
  if (!global) ReportMissingGlobal(class_name, accessor.file, accessor.line);
  return *global;
}

class LogOutputDevice {
 public:
  LogOutputDevice() = default;
  LogOutputDevice(const LogOutputDevice&) = delete;
  LogOutputDevice& operator=(const LogOutputDevice&) = delete;
  virtual ~LogOutputDevice();

  virtual void Serialize(const char* text, const char* prefix, int severity) = 0;
  virtual void Flush();
  virtual void Shutdown();

  // Formats and hands the text to Serialize with the prefix "Qel"; a closed device drops it.
  void Printf(int severity, const char* format, ...) QEL_PRINTF_FORMAT(3, 4);
  // The same for a text that is already formatted.
  void WriteText(int severity, const std::string& text);

  bool IsClosed() const { return closed_.load(std::memory_order_relaxed); }
  bool IsEnabled() const { return enabled_.load(std::memory_order_relaxed); }
  void SetEnabled(bool enabled) { enabled_.store(enabled, std::memory_order_relaxed); }

  // "prefix: text\r\n", the line every device writes.
  static std::string BuildLine(const char* text, const char* prefix);

 protected:
  void MarkClosed() { closed_.store(true, std::memory_order_relaxed); }

 private:
  // Written at shutdown on the main thread while other threads may still log.
  std::atomic<bool> closed_{false};
  std::atomic<bool> enabled_{true};
};

// Drops everything; the error device of readers that must stay silent.
class NullOutput : public LogOutputDevice {
 public:
  void Serialize(const char* text, const char* prefix, int severity) override;
  void Flush() override;
};

// The debugger output (stderr here).
class VisualOutputConsole : public LogOutputDevice {
 public:
  void Serialize(const char* text, const char* prefix, int severity) override;
};

// Standard output, coloured by severity.
class PrintfOutputConsole : public LogOutputDevice {
 public:
  void Serialize(const char* text, const char* prefix, int severity) override;
  // The console attribute of a severity, or -1 to leave the colour unchanged.
  static int GetSeverityAttribute(int severity);
};

// Writes through a serial file writer when one is set; nothing in the program opens a log file.
class LogFileOutput : public LogOutputDevice {
 public:
  ~LogFileOutput() override;
  void Serialize(const char* text, const char* prefix, int severity) override;
  void Flush() override;
  void Shutdown() override;

  // The device writes its lines through the writer from then on; a previous writer is deleted.
  void SetWriter(std::unique_ptr<NSerializer> writer, const std::string& file_name);
  const std::string& GetFileName() const { return file_name_; }
  bool HasShutDown() const { return shut_down_; }

 private:
  std::unique_ptr<NSerializer> writer_;
  std::string file_name_;
  bool shut_down_ = false;
};

// Fans each message out to the attached devices. The list changes only at start-up and teardown on
// the main thread, so logging reads it without a lock. The devices are not owned.
class LogOutputRedirector : public LogOutputDevice {
 public:
  ~LogOutputRedirector() override;
  void Serialize(const char* text, const char* prefix, int severity) override;
  void Flush() override;
  void Shutdown() override;

  virtual void AddOutputDevice(LogOutputDevice* device);
  virtual void RemoveOutputDevice(LogOutputDevice* device);
  virtual bool IsAttached(LogOutputDevice* device) const;

 private:
  std::vector<LogOutputDevice*> devices_;
};

// Answers the button pressed as its Win32 identifier minus one (OK 0, Cancel 1, Yes 5, No 6, ...).
// kind: 0 OK, 1 Yes/No, 2 OK/Cancel, 3 Yes/No/Cancel, 4 Cancel/Try Again/Continue,
// 5 Abort/Retry/Ignore. icon: 0-1 warning, 2-3 information, 4 question, 5-7 error.
int ShowMessageBox(void* window, const char* caption, int kind, int icon, int modality,
                   const char* format, ...) QEL_PRINTF_FORMAT(6, 7);

// The system's one-line text for an error number; a negative code means the current errno.
std::string GetSystemErrorText(int code);

// UTF-16 text as UTF-8, converted leniently (lone surrogates are kept); empty when the conversion
// stops on a full buffer or illegal input.
class Utf8String {
 public:
  explicit Utf8String(const std::u16string& text);
  std::string GetString() const { return text_; }

 private:
  std::string text_;
};

// UTF-8 text as UTF-16, converted leniently (bad sequences become U+FFFD); empty on failure.
class Utf16String {
 public:
  explicit Utf16String(const std::string& text);
  std::u16string GetString() const { return text_; }

 private:
  std::u16string text_;
};

// Strict UTF-16 to UTF-8; empty when the text holds a lone surrogate.
std::string WideToUtf8(const std::u16string& text);

// Process-wide pointers to the log devices of the globals; null before they exist and after teardown.
namespace globals {
extern NullOutput* null_output;
extern VisualOutputConsole* visual_output_console;
extern PrintfOutputConsole* printf_output_console;
extern LogFileOutput* log_file_output;
extern LogOutputRedirector* log_output_redirector;
}  // namespace globals

inline NullOutput& GetNullOutput() {
  return RequireGlobal(globals::null_output, "NullOutput", sites::kNullOutput);
}
inline LogFileOutput& GetLogFileOutput() {
  return RequireGlobal(globals::log_file_output, "LogFileOutput", sites::kLogFileOutput);
}
inline VisualOutputConsole& GetVisualOutputConsole() {
  return RequireGlobal(globals::visual_output_console, "VisualOutputConsole", sites::kVisualOutputConsole);
}
inline PrintfOutputConsole& GetPrintfOutputConsole() {
  return RequireGlobal(globals::printf_output_console, "PrintfOutputConsole", sites::kPrintfOutputConsole);
}
inline LogOutputRedirector& GetLogOutputRedirector() {
  return RequireGlobal(globals::log_output_redirector, "LogOutputRedirector", sites::kLogOutputRedirector);
}

}  // namespace qel
