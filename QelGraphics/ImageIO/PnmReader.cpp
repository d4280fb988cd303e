#include "QelGraphics/ImageIO/PnmReader.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "QelGraphics/Bitmap/ByteOrder.h"
#include "QelGraphics/ImageIO/HeaderScanner.h"
#include "QelGraphics/ImageIO/ImageDataSource.h"

namespace qel {
namespace {

constexpr char kUnknownFileFormat[] = "Unknown file format.";
constexpr int64_t kMaxPnmFileSize = int64_t{1} << 32;
// Header numbers beyond this are refused rather than overflowed.
constexpr int64_t kMaxHeaderNumber = INT32_MAX;

std::unique_ptr<ImageInterface> UnknownFormat() { return std::make_unique<UndefinedBitmapData>(kUnknownFileFormat); }

PixelFormatId FormatOf(int channels, bool wide) {
  static constexpr PixelFormatId kNarrow[] = {GRAY8, RG8_UNORM, RGB8_UNORM, RGBA8_UNORM};
  static constexpr PixelFormatId kWide[] = {GRAY16, RG16_UNORM, RGB16_UNORM, RGBA16_UNORM};
  return wide ? kWide[channels - 1] : kNarrow[channels - 1];
}

class PnmParser {
 public:
  explicit PnmParser(const std::vector<uint8_t>& file) : data_(file.data()), size_(static_cast<int64_t>(file.size())) {}

  int64_t Position() const { return at_; }
  void SetPosition(int64_t at) { at_ = at; }
  int64_t Remaining() const { return size_ - at_; }
  const uint8_t* Here() const { return data_ + at_; }

  // A header number: every byte that is not a digit is skipped, and comments from '#' to the
  // line feed. False when the file ends first, the number runs to the end of the file, or the
  // number is out of range.
  bool Number(int64_t* value) {
    SkipToDigit(true);
    if (at_ >= size_) return false;
    int64_t v = 0;
    for (; at_ < size_ && IsDigit(); ++at_) {
      v = v * 10 + (data_[at_] - '0');
      if (v > kMaxHeaderNumber) return false;
    }
    *value = v;
    return at_ < size_;
  }

  // A text sample, modulo 2^32; false when the file ends before one.
  bool Sample(bool comments, uint32_t* value) {
    SkipToDigit(comments);
    if (at_ >= size_) return false;
    uint32_t v = 0;
    for (; at_ < size_ && IsDigit(); ++at_) v = v * 10 + static_cast<uint32_t>(data_[at_] - '0');
    *value = v;
    return true;
  }

  // After the maximum value of a raw file: a run of spaces, CR LF pairs, then line feeds. That run
  // also swallows first samples of value 10 or 32; when it leaves fewer bytes than the samples
  // need and one separator (a whitespace byte, or one CR LF) leaves exactly enough, the samples
  // start after that one. False when neither leaves enough.
  bool SkipRawSeparator(int64_t sample_bytes) {
    const int64_t after_maximum = at_;
    while (at_ < size_ && data_[at_] == ' ') ++at_;
    while (Remaining() >= 2 && data_[at_] == '\r' && data_[at_ + 1] == '\n') at_ += 2;
    while (at_ < size_ && data_[at_] == '\n') ++at_;
    if (sample_bytes <= Remaining()) return true;
    at_ = after_maximum;
    if (Remaining() == sample_bytes + 2 && data_[at_] == '\r' && data_[at_ + 1] == '\n') {
      at_ += 2;
      return true;
    }
    if (Remaining() == sample_bytes + 1 && IsSpace(data_[at_])) {
      ++at_;
      return true;
    }
    return false;
  }

  // White space (tab, line feed, form feed, carriage return, space) and whole comment lines.
  void SkipSpaceAndComments() {
    while (at_ < size_) {
      const uint8_t c = data_[at_];
      if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') {
        ++at_;
      } else if (c == '#') {
        SkipComment();
      } else {
        break;
      }
    }
  }

  // A header line up to and including its line feed, at most 254 bytes.
  std::string Line() {
    std::string line;
    while (at_ < size_ && line.size() < 254) {
      const char c = static_cast<char>(data_[at_++]);
      line.push_back(c);
      if (c == '\n') break;
    }
    return line;
  }

 private:
  bool IsDigit() const { return data_[at_] >= '0' && data_[at_] <= '9'; }
  static bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
  void SkipComment() {
    while (at_ < size_ && data_[at_] != '\n') ++at_;
  }
  void SkipToDigit(bool comments) {
    while (at_ < size_ && !IsDigit()) {
      if (comments && data_[at_] == '#') {
        SkipComment();
      } else {
        ++at_;
      }
    }
  }

  const uint8_t* data_;
  const int64_t size_;
  int64_t at_ = 2;  // after the magic
};

// The samples as the file stores them, each row into the surface at its pitch; 16-bit samples are
// big-endian in the file.
void CopyRawSamples(const uint8_t* in, ImageSurface& surface, int channels, int sample_bytes) {
  const int64_t row_bytes = int64_t{surface.GetWidth()} * channels * sample_bytes;
  for (int32_t y = 0; y < surface.GetHeight(); ++y, in += row_bytes) {
    uint8_t* out = surface.GetData() + int64_t{y} * surface.GetPitch();
    if (sample_bytes == 1) {
      std::memcpy(out, in, static_cast<size_t>(row_bytes));
      continue;
    }
    for (int64_t i = 0; i < row_bytes; i += 2) StoreLE16(out + i, LoadBE16(in + i));
  }
}

std::unique_ptr<ImageInterface> MakeImage(int channels, bool wide, int64_t width, int64_t height,
                                          std::unique_ptr<Image2D>* image) {
  *image = std::make_unique<Image2D>(FormatOf(channels, wide), static_cast<int32_t>(width),
                                     static_cast<int32_t>(height), 1);
  if ((*image)->IsNull()) return std::make_unique<ImageNotEnoughMemory>("Not enough memory.");
  return nullptr;
}

std::unique_ptr<ImageInterface> ReadPnm(PnmParser& in, char type) {
  int64_t width = 0, height = 0, max_value = 0;
  if (!in.Number(&width) || !in.Number(&height) || !in.Number(&max_value)) return UnknownFormat();
  const bool grey = type == '2' || type == '5';
  const bool raw = type == '5' || type == '6';
  if (grey && (max_value < 1 || max_value > 65535)) return UnknownFormat();
  // Every pixel takes at least a byte of the file; this also keeps the products below in range.
  if (width == 0 || height == 0 || width * height > in.Remaining()) return UnknownFormat();
  const int channels = grey ? 1 : 3;
  const int sample_bytes = max_value < 256 ? 1 : 2;
  const int64_t samples = width * height * channels;

  // The file must be able to hold every sample before the image is sized: raw samples take their
  // bytes, text samples at least a digit and a separator each.
  if (raw) {
    if (!in.SkipRawSeparator(samples * sample_bytes)) return UnknownFormat();
  } else if (samples > (in.Remaining() + 1) / 2) {
    return UnknownFormat();
  }
  std::unique_ptr<Image2D> image;
  if (auto failure = MakeImage(channels, sample_bytes == 2, width, height, &image)) return failure;
  ImageSurface& surface = image->GetSurface(0);
  if (raw) {
    CopyRawSamples(in.Here(), surface, channels, sample_bytes);
    return image;
  }
  const int64_t row_samples = width * channels;
  for (int64_t i = 0; i < samples; ++i) {
    uint32_t value = 0;
    if (!in.Sample(i == 0, &value)) return UnknownFormat();
    uint8_t* out = surface.GetData() + (i / row_samples) * surface.GetPitch();
    const int64_t column = i % row_samples;
    if (sample_bytes == 1) {
      out[column] = static_cast<uint8_t>(value);
    } else {
      StoreLE16(out + column * 2, static_cast<uint16_t>(value));
    }
  }
  return image;
}

int ChannelsOfTupleType(const std::string& type) {
  if (type == "GRAYSCALE") return 1;
  if (type == "GRAYSCALE_ALPHA" || type == "BLACKANDWHITE_ALPHA") return 2;
  if (type == "RGB") return 3;
  if (type == "RGB_ALPHA") return 4;
  return -1;
}

std::unique_ptr<ImageInterface> ReadPam(PnmParser& in) {
  int32_t fields[4] = {};  // WIDTH, HEIGHT, DEPTH, MAXVAL
  static const char* const kFieldNames[4] = {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL"};
  std::string tuple_type;
  int counted = 0;
  for (;;) {
    in.SkipSpaceAndComments();
    const std::string line = in.Line();
    if (line.empty()) return UnknownFormat();
    if (line == "ENDHDR\n") break;
    bool matched = false;
    for (int f = 0; f < 4 && !matched; ++f) {
      HeaderScanner scan(line);
      if (!scan.Literal(kFieldNames[f])) continue;
      const HeaderScanner::IntResult result = scan.Int(&fields[f]);
      if (result == HeaderScanner::kIntOverflow) return UnknownFormat();
      matched = result == HeaderScanner::kIntOk;
    }
    if (!matched) {
      HeaderScanner scan(line);
      matched = scan.Literal("TUPLTYPE") && scan.Word(&tuple_type, 20);
    }
    if (matched) ++counted;
  }
  const int32_t width = fields[0], height = fields[1], depth = fields[2], max_value = fields[3];
  const int channels = ChannelsOfTupleType(tuple_type);
  if (counted < 5 || depth != channels || max_value < 1 || max_value > 65535) return UnknownFormat();
  if (channels < 1 || channels > 4) return std::make_unique<UndefinedBitmapData>("Unknown image format.");
  if (width <= 0 || height <= 0 || int64_t{width} * height > in.Remaining()) return UnknownFormat();
  const int sample_bytes = max_value < 256 ? 1 : 2;
  if (int64_t{width} * height * channels * sample_bytes > in.Remaining()) return UnknownFormat();
  std::unique_ptr<Image2D> image;
  if (auto failure = MakeImage(channels, sample_bytes == 2, width, height, &image)) return failure;
  CopyRawSamples(in.Here(), image->GetSurface(0), channels, sample_bytes);
  return image;
}

}  // namespace

bool PnmReader::MayRead(std::span<const uint8_t> head) const {
  return head.size() >= 2 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7';
}

std::unique_ptr<ImageInterface> PnmReader::Load(ImageDataSource& source) const { return LoadPNMBitmap(source); }

std::unique_ptr<ImageInterface> LoadPNMBitmapFromFile(const std::string& path) { return PnmReader().LoadFile(path); }

std::unique_ptr<ImageInterface> LoadPNMBitmap(ImageDataSource& source) {
  const int64_t size = source.Size();
  uint8_t magic[2];
  // The magic decides before the whole file is read, so files of other kinds cost two bytes.
  if (size < 2 || size >= kMaxPnmFileSize || !source.ReadAt(0, magic, 2)) return nullptr;
  if (magic[0] != 'P' || magic[1] < '1' || magic[1] > '7') return nullptr;
  if (magic[1] == '1' || magic[1] == '4') return UnknownFormat();

  std::vector<uint8_t> file;
  try {
    file.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (!source.ReadAt(0, file.data(), size)) return nullptr;
  PnmParser parser(file);
  return magic[1] == '7' ? ReadPam(parser) : ReadPnm(parser, static_cast<char>(magic[1]));
}

}  // namespace qel
