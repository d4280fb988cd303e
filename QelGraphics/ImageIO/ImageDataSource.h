#pragma once
// Random-access bytes of an image file, from the file manager or from memory, so a reader can
// read straight into its surfaces and be exercised on memory blocks alike.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace qel {

class NSerializer;

class ImageDataSource {
 public:
  virtual ~ImageDataSource() = default;
  // Bytes the source holds.
  virtual int64_t Size() const = 0;
  // Reads length bytes at offset; false (with nothing promised about data) when they are not all there.
  virtual bool ReadAt(int64_t offset, void* data, int64_t length) = 0;
  // The file's path, empty for a block in memory that was given none. Only the TGA reader looks
  // at it (for the extension of files without a footer).
  const std::string& GetPath() const { return path_; }

 protected:
  explicit ImageDataSource(std::string path = {}) : path_(std::move(path)) {}

 private:
  std::string path_;
};

class MemoryDataSource final : public ImageDataSource {
 public:
  MemoryDataSource(const void* data, size_t size, std::string path = {})
      : ImageDataSource(std::move(path)), data_(static_cast<const uint8_t*>(data)), size_(size) {}
  int64_t Size() const override { return static_cast<int64_t>(size_); }
  bool ReadAt(int64_t offset, void* data, int64_t length) override;

 private:
  const uint8_t* data_;
  size_t size_;
};

// A file opened through the process's file manager with read sharing and a silent error sink.
class FileDataSource final : public ImageDataSource {
 public:
  // Null when the file cannot be opened.
  static std::unique_ptr<FileDataSource> Open(const std::string& path);
  ~FileDataSource() override;
  int64_t Size() const override { return size_; }
  bool ReadAt(int64_t offset, void* data, int64_t length) override;

 private:
  FileDataSource(const std::string& path, std::unique_ptr<NSerializer> reader, int64_t size);
  std::unique_ptr<NSerializer> reader_;
  int64_t size_;
};

}  // namespace qel
