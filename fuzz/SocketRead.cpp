// Arbitrary byte streams through the socket read operations, checked against a model of the stream.
// Input: one byte with the number of operations (at most 16), three bytes per operation (kind and
// a little-endian count), then the bytes the peer sends before it closes its end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

#include "QelCore/NSocket.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// write may take only part of the data, so it repeats from where it stopped. A result of zero
// counts as failure, which keeps the loop from spinning.
bool WriteAll(int handle, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t written = write(handle, data, size);
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 16384) return 0;
  const size_t operations = data[0] % 17;
  // Two operations give a script of 7 bytes, so the peer's stream starts at data + 7.
  const size_t script = 1 + operations * 3;
  if (size < script) return 0;
  const uint8_t* stream = data + script;
  const size_t stream_size = size - script;

  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 0;
  // The whole stream is written before anything reads it, on this same thread. The buffer must
  // hold it all, or the blocking write would never return.
  int buffer_size = 1 << 20;
  setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &buffer_size, sizeof(buffer_size));
  if (!WriteAll(ends[1], stream, stream_size)) {
    close(ends[0]);
    close(ends[1]);
    return 0;
  }
  // With the peer closed, a read past the last byte meets the end of the stream instead of waiting
  // for more.
  close(ends[1]);

  qel::NSocketManager socket;
  Check(socket.Attach(ends[0]));
  socket.SetReadTimeout(50);

  // The model is this position and the open flag; together they predict the result of each
  // operation below.
  size_t position = 0;  // of the model
  bool open = true;
  for (size_t i = 0; i < operations; ++i) {
    const uint8_t* op = data + 1 + i * 3;
    // Counts run up to 65535, well past the longest possible stream, so short reads are covered
    // too.
    const int count = op[1] | (op[2] << 8);
    const size_t left = stream_size - position;
    switch (op[0] % 5) {
      case 0: {
        bool success = false;
        int32_t value = socket.ReadLength(&success);
        int32_t model = 0;
        // Copied in host byte order, so the check expects ReadLength to do no byte swapping.
        if (open && left >= 4) std::memcpy(&model, stream + position, 4);
        // A negative or oversized length is refused like a short one, and the connection closed.
        const bool expected = open && left >= 4 && model >= 0 && model <= qel::kDefaultMaxMessageBytes;
        Check(success == expected);
        if (expected) {
          Check(value == model);
          position += 4;
        } else {
          Check(value == 0);
          // The position can stay put after a failure: once open is false, no later check depends
          // on it.
          open = false;
        }
        break;
      }
      case 1: {
        bool success = false;
        std::string text = socket.ReadString(count, &success);
        // An empty request reports no success, yet leaves the connection open, unlike a short
        // read.
        if (count == 0) {
          Check(text.empty() && !success);
          break;
        }
        const bool expected = open && left >= static_cast<size_t>(count);
        Check(success == expected);
        if (expected) {
          std::string model(reinterpret_cast<const char*>(stream + position), static_cast<size_t>(count));
          // The text stops at the first NUL but all count bytes are consumed: "ab", NUL, "cd" with
          // a count of 5 gives "ab" and moves on by 5.
          model.resize(std::strlen(model.c_str()));
          Check(text == model);
          position += static_cast<size_t>(count);
        } else {
          Check(text.empty());
          open = false;
        }
        break;
      }
      case 2: {
        std::string buffer(static_cast<size_t>(count), '\0');
        int read = socket.ReadExact(buffer.data(), count);
        if (count == 0) {
          Check(read == 0);
          break;
        }
        const bool expected = open && left >= static_cast<size_t>(count);
        // All or nothing: asking for 12 bytes with 10 left returns 0 and closes the connection.
        Check(read == (expected ? count : 0));
        if (expected) {
          Check(std::memcmp(buffer.data(), stream + position, static_cast<size_t>(count)) == 0);
          position += static_cast<size_t>(count);
        } else {
          open = false;
        }
        break;
      }
      case 3: {
        const uint64_t before = socket.GetConsumedCount();
        socket.Drain();
        // Draining an open socket consumes exactly what is left; a closed one adds nothing to the
        // counter.
        Check(socket.GetConsumedCount() - before == (open ? left : 0));
        position = stream_size;
        open = false;
        break;
      }
      default: {
        uint8_t view[qel::NSocket::kReceiveSize];
        bool closed = false;
        // This call only looks: position stays as it is, so the next operation must still find the
        // same bytes, and seeing the end does not close the socket.
        int seen = socket.Receive(view, sizeof(view), 0, &closed, true);
        if (!open) {
          Check(seen == -1);
        } else if (left == 0) {
          Check(seen == 0 && closed);
        } else {
          Check(seen > 0 && static_cast<size_t>(seen) <= left && std::memcmp(view, stream + position, seen) == 0);
        }
        break;
      }
    }
    Check(socket.IsOpen() == open);
  }
  return 0;
}
