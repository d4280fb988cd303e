#pragma once
// Serial streams: the interface the file readers and the log file read and write through.
#include <cstdint>
#include <string>
#include <type_traits>

namespace qel {

class NSerializer {
 public:
  NSerializer() = default;
  NSerializer(const NSerializer&) = delete;
  NSerializer& operator=(const NSerializer&) = delete;
  virtual ~NSerializer() = default;

  // Reads length bytes into data (a reader only); a failure sets the error flag and logs.
  virtual void Deserialize(void* data, int64_t length) {}
  // Writes length bytes from data (a writer only).
  virtual void Serialize(const void* data, int64_t length) {}
  virtual bool IsReader() const = 0;
  virtual bool IsWriter() const = 0;
  // The position in the stream; -1 without a file.
  virtual int64_t Tell() = 0;
  // The size of the file; -1 without a file, 0 when it cannot be read.
  virtual int64_t GetSize() = 0;
  // origin 0 from the start, 1 from the current position, any other value from the end.
  virtual int64_t Seek(int64_t offset, int origin) = 0;
  virtual void Flush() {}
  // Closes the file; answers false when any operation of this stream has failed.
  virtual bool Close() = 0;
  // Fills a reader's buffer from position when that is its current position.
  virtual bool Precache(int64_t position, int64_t size) { return true; }

  // Sticky: set by any failed read, write, seek or close and never cleared.
  bool GetErrorFlag() const { return error_; }

  // The string's bytes, without length and terminator.
  void SerializeString(const std::string& text) { Serialize(text.data(), static_cast<int64_t>(text.size())); }
  void SerializeArray(const void* data, int64_t count, int64_t element_size) {
    if (count > 0 && element_size > 0 && count <= INT64_MAX / element_size) Serialize(data, count * element_size);
  }
  // One value in the machine's byte order.
  template <typename T>
  void DeserializeValue(T& value) {
    static_assert(std::is_trivially_copyable_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8));
    Deserialize(&value, sizeof(T));
  }

 protected:
  void SetErrorFlag() { error_ = true; }

 private:
  bool error_ = false;
};

}  // namespace qel
