/*
 * Serves bounds-checked reads of an image's bytes from a memory block or an open file. Both
 * sources refuse a range that is not wholly inside them, so no read comes back short.
 */
#include "QelGraphics/ImageIO/ImageDataSource.h"

#include <cstring>

#include "QelCore/FileManager/NFileManagerWindows.h"
#include "QelCore/OutputDevice.h"

namespace qel {

bool MemoryDataSource::ReadAt(int64_t offset, void* data, int64_t length) {
  // Comparing length with what is left after offset avoids overflow in offset + length: with 10
  // bytes, offset 8 and length 3, 3 > 2 fails.
  if (offset < 0 || length < 0 || offset > Size() || length > Size() - offset) return false;
  if (length > 0) std::memcpy(data, data_ + offset, static_cast<size_t>(length));
  return true;
}

std::unique_ptr<FileDataSource> FileDataSource::Open(const std::string& path) {
  std::unique_ptr<NSerializer> reader = GetFileManager().CreateFileReader(path, kFileShareRead, &GetNullOutput());
  if (!reader) return nullptr;
  const int64_t size = reader->GetSize();
  // A negative size becomes 0, so every non-empty read is then refused.
  return std::unique_ptr<FileDataSource>(new FileDataSource(path, std::move(reader), size < 0 ? 0 : size));
}

FileDataSource::FileDataSource(const std::string& path, std::unique_ptr<NSerializer> reader, int64_t size)
    : ImageDataSource(path), reader_(std::move(reader)), size_(size) {}

FileDataSource::~FileDataSource() {
  if (reader_) reader_->Close();
}

bool FileDataSource::ReadAt(int64_t offset, void* data, int64_t length) {
  if (offset < 0 || length < 0 || offset > size_ || length > size_ - offset || reader_->GetErrorFlag()) return false;
  // An empty read succeeds without moving the reader.
  if (length == 0) return true;
  // Sequential reads (the common case) go on from where the last one ended without a seek.
  if (reader_->Tell() != offset && reader_->Seek(offset, 0) != offset) return false;
  reader_->Deserialize(data, length);
  return !reader_->GetErrorFlag();
}

}  // namespace qel
