#include "QelGraphics/ImageIO/HdrReader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Bitmap/ByteOrder.h"
#include "QelGraphics/ImageIO/HeaderScanner.h"
#include "QelGraphics/ImageIO/ImageDataSource.h"

namespace qel {
namespace {

// Buffered sequential reading over a source: a file that is not ours costs one small read, and a
// decoder can look at the next n bytes in place.
class ByteStream {
 public:
  explicit ByteStream(ImageDataSource& source) : source_(source), size_(source.Size()), buffer_(1 << 16) {}

  int64_t Remaining() const { return size_ - offset_ + static_cast<int64_t>(end_ - at_); }
  int Get() {
    if (at_ == end_ && Ensure(1) == 0) return -1;
    return buffer_[at_++];
  }
  // Makes the next n bytes, or as many as the source still holds, lie in the buffer; answers how
  // many there are from Here() on.
  size_t Ensure(size_t n) {
    if (end_ - at_ >= n) return end_ - at_;
    std::memmove(buffer_.data(), buffer_.data() + at_, end_ - at_);
    end_ -= at_;
    at_ = 0;
    if (buffer_.size() < n) buffer_.resize(n);
    const int64_t more = std::min<int64_t>(static_cast<int64_t>(buffer_.size() - end_), size_ - offset_);
    if (more > 0 && source_.ReadAt(offset_, buffer_.data() + end_, more)) {
      offset_ += more;
      end_ += static_cast<size_t>(more);
    }
    return end_ - at_;
  }
  const uint8_t* Here() const { return buffer_.data() + at_; }
  void Advance(size_t n) { at_ += n; }
  // A header line as fgets with a 512-byte buffer gives it: up to and including the line feed, at
  // most 511 bytes; false at the end of the stream.
  bool ReadLine(std::string* line) {
    line->clear();
    while (line->size() < 511) {
      const int c = Get();
      if (c < 0) break;
      line->push_back(static_cast<char>(c));
      if (c == '\n') break;
    }
    return !line->empty();
  }

 private:
  ImageDataSource& source_;
  const int64_t size_;
  int64_t offset_ = 0;  // of the first byte not yet buffered
  std::vector<uint8_t> buffer_;
  size_t at_ = 0;
  size_t end_ = 0;
};

bool ContainsViewAssignment(const std::string& line) {
  std::string upper = line;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper.find("VIEW=") != std::string::npos;
}

bool ParseResolution(const std::string& line, int32_t* height, int32_t* width) {
  for (const char* y_sign : {"-Y", "+Y"}) {
    HeaderScanner scan(line);
    if (!scan.Literal(y_sign) || scan.Int(height) != HeaderScanner::kIntOk) continue;
    scan.Space();
    if (scan.Literal("+X") && scan.Int(width) == HeaderScanner::kIntOk) return true;
  }
  return false;
}

// Reads the header up to and including the resolution line.
bool ReadRadianceHeader(ByteStream& in, int32_t* width, int32_t* height) {
  std::string line;
  do {
    if (!in.ReadLine(&line)) return false;
  } while (ContainsViewAssignment(line));
  if (line.compare(0, 2, "#?") != 0) return false;
  do {
    if (!in.ReadLine(&line)) return false;
  } while (line != "\n");
  return in.ReadLine(&line) && ParseResolution(line, height, width);
}

// 2^(E - 136) for every exponent byte, 0 for E = 0: the scale of an RGBE pixel's mantissas.
const std::array<float, 256> kExponentScales = [] {
  std::array<float, 256> s{};
  for (int e = 1; e < 256; ++e) s[e] = static_cast<float>(std::ldexp(1.0, e - 136));
  return s;
}();

inline void ConvertRgbe(uint8_t r, uint8_t g, uint8_t b, uint8_t e, float* out) {
  const float f = kExponentScales[e];
  out[0] = r * f;
  out[1] = g * f;
  out[2] = b * f;
}

bool IsFlatWidth(int64_t width) { return width < 8 || width > 32767; }

// Decodes the pixel data into the surface, whose rows the file's scan lines fill in order.
class RadianceDecoder {
 public:
  RadianceDecoder(ByteStream& in, ImageSurface& surface)
      : in_(in), surface_(surface), width_(surface.GetWidth()), height_(surface.GetHeight()) {}

  // False for a broken run-length scan line or data that ends inside one.
  bool Decode() {
    if (IsFlatWidth(width_)) {
      ReadFlat(0);
      return true;
    }
    // The longest encoding of a scan line: its start and literal spans of 128 values.
    const size_t longest_line = 4 + 4 * (static_cast<size_t>(width_) + (width_ + 127) / 128);
    std::vector<uint8_t> line;
    for (int32_t y = 0; y < height_; ++y) {
      const size_t available = in_.Ensure(longest_line);
      if (available < 4) return false;
      const uint8_t* start = in_.Here();
      if (start[0] != 2 || start[1] != 2 || (start[2] & 0x80)) {
        // Not run-length encoded: this and every later scan line are flat pixels.
        ConvertRgbe(start[0], start[1], start[2], start[3], Pixel(0, y));
        in_.Advance(4);
        ReadFlat(int64_t{y} * width_ + 1);
        return true;
      }
      if (LoadBE16(start + 2) != width_) return false;
      if (line.empty()) line.resize(static_cast<size_t>(width_) * 4);
      const size_t used = DecodeLine(start + 4, start + available, line.data());
      if (used == 0) return false;
      in_.Advance(4 + used);
      float* out = Pixel(0, y);
      const uint8_t* r = line.data();
      const uint8_t* g = r + width_;
      const uint8_t* b = g + width_;
      const uint8_t* e = b + width_;
      for (int32_t j = 0; j < width_; ++j, out += 3) ConvertRgbe(r[j], g[j], b[j], e[j], out);
    }
    return true;
  }

 private:
  float* Pixel(int32_t x, int32_t y) {
    return reinterpret_cast<float*>(surface_.GetData() + int64_t{y} * surface_.GetPitch()) + int64_t{x} * 3;
  }

  // Four components one after the other, each as runs and literal spans; the bytes used, or 0 for
  // a broken line or one that runs past end.
  size_t DecodeLine(const uint8_t* begin, const uint8_t* end, uint8_t* line) {
    const uint8_t* at = begin;
    for (int component = 0; component < 4; ++component) {
      uint8_t* out = line + int64_t{component} * width_;
      int32_t left = width_;
      while (left > 0) {
        if (at == end) return 0;
        const int c = *at++;
        if (c == 0) return 0;
        if (c > 128) {
          const int count = c - 128;
          if (count > left || at == end) return 0;
          std::memset(out, *at++, static_cast<size_t>(count));
          out += count;
          left -= count;
        } else {
          if (c > left || end - at < c) return 0;
          std::memcpy(out, at, static_cast<size_t>(c));
          at += c;
          out += c;
          left -= c;
        }
      }
    }
    return static_cast<size_t>(at - begin);
  }

  // Four-byte pixels from pixel index `first` to the end of the image; data that ends early
  // leaves the pixels it did not supply at zero.
  void ReadFlat(int64_t first) {
    const int64_t total = int64_t{width_} * height_;
    for (int64_t p = first; p < total;) {
      const int32_t y = static_cast<int32_t>(p / width_);
      const int32_t x = static_cast<int32_t>(p % width_);
      const int64_t want = std::min<int64_t>(width_ - x, 1 << 14);
      const int64_t count = std::min<int64_t>(want, static_cast<int64_t>(in_.Ensure(static_cast<size_t>(want) * 4) / 4));
      const uint8_t* in = in_.Here();
      float* out = Pixel(x, y);
      for (int64_t j = 0; j < count; ++j, out += 3, in += 4) ConvertRgbe(in[0], in[1], in[2], in[3], out);
      in_.Advance(static_cast<size_t>(count) * 4);
      if (count < want) return;
      p += count;
    }
  }

  ByteStream& in_;
  ImageSurface& surface_;
  const int32_t width_;
  const int32_t height_;
};

// The fewest bytes that can encode a complete image: a run-length scan line is at least its
// four-byte start and one two-byte run of up to 127 values for every piece of each component.
int64_t LeastRadianceBytes(int64_t width, int64_t height) {
  if (IsFlatWidth(width)) return width * height * 4;
  return height * (4 + 8 * ((width + 126) / 127));
}

}  // namespace

bool HdrReader::MayRead(std::span<const uint8_t> head) const {
  // The header starts with "#?", after any lines that assign VIEW=. Only a first line that ends
  // within the head can be judged; one that runs past it is left to Load.
  if (head.empty()) return false;
  const auto end = std::find(head.begin(), head.end(), uint8_t{'\n'});
  const bool whole = end != head.end() || head.size() < static_cast<size_t>(kImageHeadBytes);
  const std::string first(head.begin(), end);
  return !whole || first.compare(0, 2, "#?") == 0 || ContainsViewAssignment(first);
}

std::unique_ptr<ImageInterface> HdrReader::Load(ImageDataSource& source) const { return LoadHDRBitmap(source); }

std::unique_ptr<ImageInterface> LoadHDRBitmapFromFile(const std::string& path) { return HdrReader().LoadFile(path); }

std::unique_ptr<ImageInterface> LoadHDRBitmap(ImageDataSource& source) {
  ByteStream in(source);
  int32_t width = 0, height = 0;
  if (!ReadRadianceHeader(in, &width, &height) || width < 0 || height < 0) return nullptr;
  if (width > kMaxFloatImageSide || height > kMaxFloatImageSide ||
      LeastRadianceBytes(width, height) > in.Remaining()) {
    LogPrintf(2, "[LoadHDRBitmapFromFile] An image of %d x %d pixels cannot fit in the file.", width, height);
    return nullptr;
  }
  auto image = std::make_unique<Image2D>(RGB32_FLOAT, width, height, 1);
  if (image->GetDataSize() == 0) return std::make_unique<ImageNotEnoughMemory>("");
  if (!RadianceDecoder(in, image->GetSurface(0)).Decode()) return nullptr;
  return image;
}

}  // namespace qel
