/*
 * Collects written bytes in a buffer and passes them to the file when it overflows, on request, or
 * before the position is used. The public operations take the lock, so several threads can share
 * one writer. Failures set the sticky error flag, which Close reports; the destructor closes too
 * but drops that answer, so call Close to learn whether the data was written.
 */
#include "QelCore/FileManager/NWindowsSerialFileWriter.h"

#include <cstring>

#include "QelCore/OutputDevice.h"
#include "QelPlatform/FileSystem.h"

namespace qel {

NWindowsSerialFileWriter::NWindowsSerialFileWriter(int file, LogOutputDevice* error)
    : file_(file), error_device_(error), buffer_(new uint8_t[kBufferSize]()) {}

NWindowsSerialFileWriter::~NWindowsSerialFileWriter() { Close(); }

void NWindowsSerialFileWriter::ReportError(const char* text) {
  SetErrorFlag();
  if (error_device_) error_device_->WriteText(4, text);
}

// Call with the lock held; it takes none itself.
void NWindowsSerialFileWriter::FlushPending() {
  if (pending_ == 0 || file_ < 0) return;
  if (platform::WriteFileData(file_, buffer_.get(), pending_) != pending_) {
    ReportError("[NWindowsSerialFileWriter::_Flush] Write failed");
  }
  // Emptied after a failed write too, because Serialize counts on a whole free buffer after each
  // flush.
  pending_ = 0;
}

void NWindowsSerialFileWriter::Serialize(const void* data, int64_t length) {
  platform::CriticalSectionLock hold(lock_);
  if (file_ < 0 || length <= 0) return;
  const auto* in = static_cast<const uint8_t*>(data);
  int64_t room = kBufferSize - pending_;
  // Fills the buffer, writes it out and repeats until the rest fits. Data that fills it exactly
  // stays pending until the next call.
  if (length > room) {
    do {
      std::memcpy(buffer_.get() + pending_, in, static_cast<size_t>(room));
      pending_ += room;
      in += room;
      length -= room;
      FlushPending();
      room = kBufferSize;
    } while (length > kBufferSize);
  }
  std::memcpy(buffer_.get() + pending_, in, static_cast<size_t>(length));
  pending_ += length;
}

void NWindowsSerialFileWriter::Flush() {
  platform::CriticalSectionLock hold(lock_);
  FlushPending();
}

int64_t NWindowsSerialFileWriter::Tell() {
  platform::CriticalSectionLock hold(lock_);
  if (file_ < 0) return -1;
  // Buffered bytes must reach the file first, or the pointer would lag behind what was written.
  FlushPending();
  return platform::SetFilePointer(file_, 0, 1);
}

int64_t NWindowsSerialFileWriter::GetSize() {
  // Locked as well, so that a concurrent Close cannot hand the descriptor to someone else meanwhile.
  platform::CriticalSectionLock hold(lock_);
  if (file_ < 0) return -1;
  int64_t size = platform::GetFileSize(file_);
  return size > 0 ? size : 0;
}

int64_t NWindowsSerialFileWriter::Seek(int64_t offset, int origin) {
  platform::CriticalSectionLock hold(lock_);
  if (file_ < 0) return -1;
  // The pending bytes belong at the old position, so they go out before the pointer moves.
  FlushPending();
  int64_t position = platform::SetFilePointer(file_, offset, origin);
  if (position < 0) {
    ReportError("SeekFailed");
    return 0;
  }
  return position;
}

bool NWindowsSerialFileWriter::Close() {
  platform::CriticalSectionLock hold(lock_);
  if (file_ >= 0) {
    FlushPending();
    // Some file systems report a failed write just at closing, so this result counts as well.
    if (!platform::CloseFile(file_)) ReportError("WriteFailed");
    file_ = platform::kInvalidFile;
  }
  return !GetErrorFlag();
}

}  // namespace qel
