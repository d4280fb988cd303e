/*
 * Reads a file through a small window that follows the caller's position. Deserialize hands out
 * what the window holds, refills it through Precache, and sends large requests past it directly to
 * the file. Reads name their file offset explicitly, so position_ alone decides where the next one
 * happens. A failure sets the sticky error flag, after which Deserialize delivers nothing more;
 * callers learn of it from GetErrorFlag or Close. No lock is taken, so one reader must not be used
 * by several threads at once.
 */
#include "QelCore/FileManager/NWindowsSerialFileReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "QelCore/OutputDevice.h"
#include "QelPlatform/FileSystem.h"

namespace qel {

namespace {

// A refill asks for "the rest of the file" with this size.
constexpr int64_t kPrecacheAll = 0x7FFFFFFF;

// A negative count is a system error; a short but non-negative one means that the file ended
// early.
std::string ErrorText(int64_t got) {
  return got < 0 ? GetSystemErrorText(platform::GetLastFileError()) : std::string("end of file");
}

}  // namespace

NWindowsSerialFileReader::NWindowsSerialFileReader(int file, LogOutputDevice* error)
    : file_(file), error_device_(error), window_(new uint8_t[kWindowSize]()) {
  int64_t size = platform::GetFileSize(file_);
  file_size_ = size > 0 ? size : 0;
}

NWindowsSerialFileReader::~NWindowsSerialFileReader() { Close(); }

void NWindowsSerialFileReader::ReportError(const char* format, ...) {
  SetErrorFlag();
  if (!error_device_) return;
  va_list args;
  va_start(args, format);
  std::string text;
  bool ok = FormatText(&text, format, args);
  va_end(args);
  if (ok) error_device_->WriteText(4, text);
}

void NWindowsSerialFileReader::Deserialize(void* data, int64_t length) {
  auto* out = static_cast<uint8_t*>(data);
  while (length > 0) {
    // Once anything has failed, nothing more is handed out: the window may not hold what it claims.
    if (GetErrorFlag()) return;
    int64_t available = std::max<int64_t>(window_start_ + window_length_ - position_, 0);
    int64_t take = std::min(available, length);
    if (take == 0) {
      // Reached once the window is used up. The window is then left empty at the new position, so
      // the next small read refills it.
      if (length >= kWindowSize) {
        // Large reads skip the window so whole surfaces are not copied twice.
        int64_t got = file_ >= 0 ? platform::ReadFileAt(file_, out, length, position_) : -1;
        if (got < length) {
          ReportError("ReadFile failed: Count=%lld Length=%lld Error=%s", static_cast<long long>(std::max<int64_t>(got, 0)),
                      static_cast<long long>(length), ErrorText(got).c_str());
        }
        position_ += length;
        window_start_ = position_;
        window_length_ = 0;
        return;
      }
      // A read of 100 bytes at position 1000 of a long file gets 24 bytes from this refill, up to
      // the boundary at 1024, and the other 76 from the next one.
      Precache(position_, kPrecacheAll);
      available = std::max<int64_t>(window_start_ + window_length_ - position_, 0);
      take = std::min(available, length);
      if (take == 0) {
        ReportError("ReadFile beyond EOF %lld+%lld/%lld", static_cast<long long>(position_), static_cast<long long>(length),
                    static_cast<long long>(file_size_));
      }
      // Covers a refill that failed halfway: its partial bytes are not handed out.
      if (GetErrorFlag()) return;
    }
    std::memcpy(out, window_.get() + (position_ - window_start_), static_cast<size_t>(take));
    out += take;
    position_ += take;
    length -= take;
  }
}

// A position other than the current one is ignored. The answer is true even when the read fails,
// so check the error flag.
bool NWindowsSerialFileReader::Precache(int64_t position, int64_t size) {
  if (position != position_) return true;
  window_start_ = position;
  // Clamped at 0: a position past the end of the file holds nothing to read.
  int64_t want = std::max<int64_t>(std::min({file_size_ - position, kWindowSize - position % kWindowSize, size}), 0);
  int64_t got = 0;
  if (want > 0) got = file_ >= 0 ? platform::ReadFileAt(file_, window_.get(), want, position) : -1;
  window_length_ = std::max<int64_t>(got, 0);
  if (got < want) {
    ReportError("ReadFile failed: Count=%lld BufferCount=%lld Error=%s", static_cast<long long>(window_length_),
                static_cast<long long>(want), ErrorText(got).c_str());
  }
  return true;
}

int64_t NWindowsSerialFileReader::GetSize() {
  if (file_ < 0) return -1;
  int64_t size = platform::GetFileSize(file_);
  // Refreshes the size that Precache clamps to; a file that has grown is readable to its new end
  // through the window after this call.
  file_size_ = size > 0 ? size : 0;
  return file_size_;
}

int64_t NWindowsSerialFileReader::Seek(int64_t offset, int origin) {
  // Relative seeks count from what the caller has read, not from how far the window has read ahead.
  int64_t base = origin == 0 ? 0 : origin == 1 ? position_ : (file_ >= 0 ? platform::GetFileSize(file_) : -1);
  int64_t target = -1;
  // Overflowing and negative targets are refused and leave the position as it was. A target past
  // the end is accepted, and the next read there fails.
  if (file_ >= 0 && base >= 0 && !__builtin_add_overflow(base, offset, &target) && target >= 0) {
    position_ = target;
  } else {
    int code = file_ < 0 ? EBADF : EINVAL;
    ReportError("SetFilePointer Failed %lld/%lld: %lld %s", static_cast<long long>(offset), static_cast<long long>(file_size_),
                static_cast<long long>(position_), GetSystemErrorText(code).c_str());
  }
  window_start_ = 0;
  window_length_ = 0;
  Precache(position_, kWindowSize);
  return position_;
}

// Can be called repeatedly; the destructor relies on that.
bool NWindowsSerialFileReader::Close() {
  if (file_ >= 0) {
    platform::CloseFile(file_);
    file_ = platform::kInvalidFile;
  }
  return !GetErrorFlag();
}

}  // namespace qel
