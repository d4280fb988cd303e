#pragma once
// A buffered file reader: small reads are served from a 1024-byte window refilled at 1024-byte
// boundaries of the file, large ones go straight into the caller's memory.
#include <cstdint>
#include <memory>

#include "QelCore/FileManager/NSerializer.h"

namespace qel {

class LogOutputDevice;

class NWindowsSerialFileReader : public NSerializer {
 public:
  static constexpr int64_t kWindowSize = 1024;

  // Takes ownership of the open file; failures are reported to error (not owned; null is silent).
  NWindowsSerialFileReader(int file, LogOutputDevice* error);
  ~NWindowsSerialFileReader() override;

  void Deserialize(void* data, int64_t length) override;
  bool IsReader() const override { return true; }
  bool IsWriter() const override { return false; }
  int64_t Tell() override { return position_; }
  int64_t GetSize() override;
  int64_t Seek(int64_t offset, int origin) override;
  bool Close() override;
  bool Precache(int64_t position, int64_t size) override;

 private:
  void ReportError(const char* format, ...) __attribute__((format(printf, 2, 3)));

  int file_;
  LogOutputDevice* error_device_;
  int64_t file_size_ = 0;
  int64_t position_ = 0;
  int64_t window_start_ = 0;
  int64_t window_length_ = 0;
  std::unique_ptr<uint8_t[]> window_;
};

}  // namespace qel
