/*
 * Formats printf-style messages and carries them to the log devices, and also shows message boxes,
 * looks up system error texts and converts between UTF-8 and UTF-16. LogPrintf formats through
 * FormatText and hands the text to the redirector, whose Serialize calls Serialize on each
 * attached device; the devices that print build the same line with BuildLine. That path skips the
 * closed check in a device's own Printf and WriteText. The redirector must be shut down while its
 * devices are still alive, because it holds plain pointers to them.
 */
#include "QelCore/OutputDevice.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "QelCore/FileManager/NSerializer.h"
#include "QelCore/SystemUtilities.h"
#include "QelCore/Utf.h"
#include "QelPlatform/Debug.h"
#include "QelPlatform/MessageBox.h"

namespace qel {

namespace globals {
// Null is a constant initialiser, so no later dynamic initialisation can overwrite a pointer that
// the globals have already set.
NullOutput* null_output = nullptr;
VisualOutputConsole* visual_output_console = nullptr;
PrintfOutputConsole* printf_output_console = nullptr;
LogFileOutput* log_file_output = nullptr;
LogOutputRedirector* log_output_redirector = nullptr;
}  // namespace globals

bool FormatText(std::string* out, const char* format, va_list args) {
  if (!format) return false;
  char buffer[256];
  va_list first;
  // vsnprintf uses up the list it is given, so each pass works on its own copy and args stays
  // fresh for the second.
  va_copy(first, args);
  int length = std::vsnprintf(buffer, sizeof(buffer), format, first);
  va_end(first);
  if (length < 0) return false;
  // The returned length leaves out the terminator: 255 characters still fit in the 256 bytes,
  // while 256 need the second pass.
  if (static_cast<size_t>(length) < sizeof(buffer)) {
    out->assign(buffer, static_cast<size_t>(length));
    return true;
  }
  // Too long for the buffer: format again from a fresh copy into the exact size.
  std::string text(static_cast<size_t>(length), '\0');
  va_list second;
  va_copy(second, args);
  // The extra 1 lets the terminator land on the string's own closing null.
  int again = std::vsnprintf(text.data(), text.size() + 1, format, second);
  va_end(second);
  if (again < 0) return false;
  // A string argument that changes between the two passes can give a different length; a shorter
  // result loses its padding and a longer one stays cut at the allocated size.
  text.resize(static_cast<size_t>(again) < text.size() ? static_cast<size_t>(again) : text.size());
  *out = std::move(text);
  return true;
}

void LogPrintf(int severity, const char* format, ...) {
  if (!format) return;
  std::string text;
  va_list args;
  va_start(args, format);
  bool formatted = FormatText(&text, format, args);
  va_end(args);
  // Read directly and not through GetLogOutputRedirector, which would abort on null; without a
  // redirector the message is just dropped.
  LogOutputRedirector* redirector = globals::log_output_redirector;
  if (!formatted || !redirector) return;
  // The finished text is passed on as text, never used as a format again.
  redirector->WriteText(severity, text);
}

void DebugPrintf(const char* format, ...) {
  if (!format) return;
  std::string text;
  va_list args;
  va_start(args, format);
  bool formatted = FormatText(&text, format, args);
  va_end(args);
  if (formatted) platform::OutputDebugString(text.c_str());
}

void ReportMissingGlobal(const char* class_name, const char* header, int line) {
  // DebugPrintf needs none of the globals, so the report gets out even when the missing one is the
  // redirector itself.
  DebugPrintf("%s(%d): Global object %s has not been initialized\n", header, line, class_name);
  std::abort();
}

// --- LogOutputDevice ---

LogOutputDevice::~LogOutputDevice() { MarkClosed(); }

void LogOutputDevice::Flush() {}

void LogOutputDevice::Shutdown() { MarkClosed(); }

void LogOutputDevice::Printf(int severity, const char* format, ...) {
  if (IsClosed()) return;
  std::string text;
  va_list args;
  va_start(args, format);
  bool formatted = FormatText(&text, format, args);
  va_end(args);
  if (formatted) Serialize(text.c_str(), "Qel", severity);
}

// Serialize takes a C string, so a text with an embedded null character ends there.
void LogOutputDevice::WriteText(int severity, const std::string& text) {
  if (IsClosed()) return;
  Serialize(text.c_str(), "Qel", severity);
}

// A null text or prefix counts as empty. The 4 extra characters are the colon, the space and the
// line end, so "Qel" with "hi" takes 3 + 2 + 4 = 9.
std::string LogOutputDevice::BuildLine(const char* text, const char* prefix) {
  std::string line;
  size_t prefix_length = prefix ? std::strlen(prefix) : 0;
  size_t text_length = text ? std::strlen(text) : 0;
  line.reserve(prefix_length + text_length + 4);
  line.append(prefix ? prefix : "", prefix_length);
  line.append(": ");
  line.append(text ? text : "", text_length);
  line.append("\r\n");
  return line;
}

// --- NullOutput ---

void NullOutput::Serialize(const char*, const char*, int) {}
void NullOutput::Flush() {}

// --- VisualOutputConsole ---

void VisualOutputConsole::Serialize(const char* text, const char* prefix, int severity) {
  if (!IsEnabled()) return;
  platform::OutputDebugString(BuildLine(text, prefix).c_str());
}

// --- PrintfOutputConsole ---

int PrintfOutputConsole::GetSeverityAttribute(int severity) {
  // The high hex digit is the background and the low one the text colour, so 0xBC puts colour C on
  // background B.
  switch (severity) {
    case 0: return 0xBC;  // bright red on bright cyan
    case 1: return 0x0C;  // bright red
    case 2: return 0x0E;  // yellow
    case 3: return 0x0A;  // bright green
    case 4: return 0x0F;  // bright white
    default: return -1;
  }
}

void PrintfOutputConsole::Serialize(const char* text, const char* prefix, int severity) {
  if (!IsEnabled()) return;
  std::string line = BuildLine(text, prefix);
  int attribute = GetSeverityAttribute(severity);
  if (attribute >= 0) platform::SetConsoleColor(attribute);
  // Printed through "%s" so that a percent sign in the message is not read as a format.
  std::printf("%s", line.c_str());
  // Reset even when no colour was set, so a coloured line does not tint the output after it.
  platform::SetConsoleColor(0x07);
  // Unbuffered like a console, so a line is not lost when the process aborts.
  std::fflush(stdout);
}

// --- LogFileOutput ---

LogFileOutput::~LogFileOutput() = default;

void LogFileOutput::Serialize(const char* text, const char* prefix, int severity) {
  // The closed state is tested here as well because the redirector calls Serialize without going
  // through Printf or WriteText.
  if (!IsEnabled() || IsClosed() || !writer_) return;
  const std::string line = BuildLine(text, prefix);
  writer_->SerializeArray(line.data(), static_cast<int64_t>(line.size()), 1);
  writer_->Flush();
}

void LogFileOutput::Flush() {
  if (writer_) writer_->Flush();
}

void LogFileOutput::Shutdown() {
  if (writer_) {
    // Must come before the reset and the closed mark, since the line would be dropped after
    // either. On a second call writer_ is null, so no second closing line is written.
    Printf(4, "Log file closed, %s", GetLocalTimeText().c_str());
    writer_->Flush();
    writer_.reset();
  }
  shut_down_ = true;
  LogOutputDevice::Shutdown();
}

// Set the writer before Shutdown: the closed mark is never cleared, so a later writer would get no
// lines.
void LogFileOutput::SetWriter(std::unique_ptr<NSerializer> writer, const std::string& file_name) {
  writer_ = std::move(writer);
  file_name_ = file_name;
}

// --- LogOutputRedirector ---

LogOutputRedirector::~LogOutputRedirector() { Shutdown(); }

void LogOutputRedirector::Serialize(const char* text, const char* prefix, int severity) {
  // Turning the redirector off silences the whole list at once; a device's own switch is tested in
  // its own Serialize.
  if (!IsEnabled()) return;
  for (LogOutputDevice* device : devices_) device->Serialize(text, prefix, severity);
}

void LogOutputRedirector::Flush() {
  for (LogOutputDevice* device : devices_) device->Flush();
}

void LogOutputRedirector::Shutdown() {
  for (LogOutputDevice* device : devices_) device->Shutdown();
  // With the list empty, a repeated call such as the destructor's does nothing, and later messages
  // reach no device.
  devices_.clear();
}

void LogOutputRedirector::AddOutputDevice(LogOutputDevice* device) {
  // A device listed twice would write each message twice.
  if (!device || IsAttached(device)) return;
  devices_.push_back(device);
}

void LogOutputRedirector::RemoveOutputDevice(LogOutputDevice* device) {
  for (auto it = devices_.begin(); it != devices_.end(); ++it) {
    if (*it == device) {
      // Erasing invalidates the iterator, so the loop must end here; one removal is enough because
      // AddOutputDevice admits no duplicates.
      devices_.erase(it);
      return;
    }
  }
}

bool LogOutputRedirector::IsAttached(LogOutputDevice* device) const {
  for (LogOutputDevice* attached : devices_) {
    if (attached == device) return true;
  }
  return false;
}

// --- message box and system texts ---

namespace {

uint32_t MessageBoxButtons(int kind) {
  switch (kind) {
    case 1: return platform::MB_YESNO;
    case 2: return platform::MB_OKCANCEL;
    case 3: return platform::MB_YESNOCANCEL;
    case 4: return platform::MB_CANCELTRYCONTINUE;
    case 5: return platform::MB_ABORTRETRYIGNORE;
    // An unknown kind gets the single OK button, which matches the answer 0 that MessageBoxAnswer
    // gives for it.
    default: return platform::MB_OK;
  }
}

uint32_t MessageBoxIcon(int icon) {
  switch (icon) {
    case 0:
    case 1: return platform::MB_ICONWARNING;
    case 4: return platform::MB_ICONQUESTION;
    case 5:
    case 6:
    case 7: return platform::MB_ICONERROR;
    default: return platform::MB_ICONINFORMATION;
  }
}

// The pressed button as the caller's answer code; anything but the named buttons is the
// kind's last choice (closing the box with Escape is Cancel where there is one).
int MessageBoxAnswer(int kind, int pressed) {
  switch (kind) {
    case 1: return pressed == platform::IDYES ? 5 : 6;
    case 2: return pressed == platform::IDOK ? 0 : 1;
    // In Win32 numbers Yes is 6 and answers 5, No is 7 and answers 6, and everything else answers
    // 1 for Cancel.
    case 3: return pressed == platform::IDYES ? 5 : pressed == platform::IDNO ? 6 : 1;
    case 4: return pressed == platform::IDCANCEL ? 1 : pressed == platform::IDTRYAGAIN ? 9 : 10;
    case 5: return pressed == platform::IDABORT ? 2 : pressed == platform::IDRETRY ? 3 : 4;
    default: return 0;
  }
}

}  // namespace

int ShowMessageBox(void* window, const char* caption, int kind, int icon, int modality,
                   const char* format, ...) {
  (void)modality;  // every box is application-modal
  std::string text;
  va_list args;
  va_start(args, format);
  bool formatted = FormatText(&text, format, args);
  va_end(args);
  uint32_t buttons = MessageBoxButtons(kind);
  if (!formatted) {
    // No box is shown; answer as if it had been dismissed, never with a confirming OK or Yes.
    return MessageBoxAnswer(kind, platform::GetMessageBoxFallbackAnswer(buttons));
  }
  // Button and icon choices occupy separate bits, so they combine with OR.
  int pressed = platform::MessageBox(window, text, caption ? caption : "", buttons | MessageBoxIcon(icon));
  return MessageBoxAnswer(kind, pressed);
}

std::string GetSystemErrorText(int code) {
  // errno is read first, before a library call can change it.
  if (code < 0) code = errno;
  const char* description = strerrordesc_np(code);
  // The lookup gives null for an unknown error number, which becomes an empty text.
  if (!description) return std::string();
  std::string text(description);
  size_t cut = text.find('\r');
  if (cut != std::string::npos) text.resize(cut);
  // The second cut handles a text that breaks with a line feed alone; "a\r\nb" is already "a" by
  // now.
  cut = text.find('\n');
  if (cut != std::string::npos) text.resize(cut);
  return text;
}

namespace {

// `out` receives whatever was converted even when the result reports a failure, so callers must
// check the result before using it.
ConversionResult ConvertToUtf8(const std::u16string& text, size_t buffer_size, bool lenient,
                               std::string* out) {
  std::string buffer(buffer_size, '\0');
  const char16_t* source = text.data();
  char* target = buffer.data();
  ConversionResult result =
      ConvertUtf16ToUtf8(&source, source + text.size(), &target, buffer.data() + buffer.size(), lenient);
  // The converter has moved target past the last byte written, so this trims the unused zero
  // padding.
  buffer.resize(static_cast<size_t>(target - buffer.data()));
  *out = std::move(buffer);
  return result;
}

}  // namespace

Utf8String::Utf8String(const std::u16string& text) {
  std::string converted;
  ConversionResult result = ConvertToUtf8(text, text.size() * 6 + 2, true, &converted);
  // Running out of source still keeps the part converted so far; other failures leave text_ empty.
  if (result == kConversionOk || result == kSourceExhausted) text_ = std::move(converted);
}

Utf16String::Utf16String(const std::string& text) {
  // Two units per byte are ample: a 4-byte UTF-8 sequence gives just 2 UTF-16 units.
  std::u16string buffer(text.size() * 2 + 2, u'\0');
  const char* source = text.data();
  char16_t* target = buffer.data();
  ConversionResult result =
      ConvertUtf8ToUtf16(&source, source + text.size(), &target, buffer.data() + buffer.size(), true);
  if (result != kConversionOk && result != kSourceExhausted) return;
  buffer.resize(static_cast<size_t>(target - buffer.data()));
  text_ = std::move(buffer);
}

std::string WideToUtf8(const std::u16string& text) {
  std::string converted;
  // A unit needs at most 3 bytes and a surrogate pair 4 for its 2 units, so 10 units fit in the 31
  // bytes given. Unlike in Utf8String, a partial result is discarded.
  if (ConvertToUtf8(text, text.size() * 3 + 1, false, &converted) != kConversionOk) return std::string();
  return converted;
}

}  // namespace qel
