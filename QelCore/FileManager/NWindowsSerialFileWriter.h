#pragma once
// A file writer that batches small writes in a 32-byte buffer. It may be shared between threads:
// each operation holds the writer's lock from start to end, so concurrent writes interleave whole.
#include <cstdint>
#include <memory>

#include "QelCore/FileManager/NSerializer.h"
#include "QelPlatform/CriticalSection.h"

namespace qel {

class LogOutputDevice;

class NWindowsSerialFileWriter : public NSerializer {
 public:
  static constexpr int64_t kBufferSize = 32;

  // Takes ownership of the open file; failures are reported to error (not owned; null is silent).
  NWindowsSerialFileWriter(int file, LogOutputDevice* error);
  ~NWindowsSerialFileWriter() override;

  void Serialize(const void* data, int64_t length) override;
  bool IsReader() const override { return false; }
  bool IsWriter() const override { return true; }
  int64_t Tell() override;
  // The size on disk; pending bytes are not counted.
  int64_t GetSize() override;
  int64_t Seek(int64_t offset, int origin) override;
  void Flush() override;
  bool Close() override;

 private:
  // Writes the pending bytes; they are dropped when the write fails.
  void FlushPending();
  void ReportError(const char* text);

  int file_;
  LogOutputDevice* error_device_;
  int64_t pending_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  platform::CriticalSection lock_;
};

}  // namespace qel
