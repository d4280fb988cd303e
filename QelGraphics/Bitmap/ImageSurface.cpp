/*
 * Owns the pixel buffer of one image surface and works out the byte layout that goes with it from
 * the pixel-format table. Both public allocation calls end in AllocateBuffer, which settles the
 * shape first and the memory after it; the flips, pixel access, clearing and copying then rely on
 * the pitch and buffer size it stored. A surface may also carry a shape without pixels, marked by
 * no_storage_, so code that touches pixels tests data_ first. The free functions at the end
 * compute pitches and sizes of mip levels from the same table, without a surface.
 */
#include "QelGraphics/Bitmap/ImageSurface.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Bitmap/ByteOrder.h"
#include "QelPlatform/Memory.h"

namespace qel {
namespace {

// v & (v - 1) drops the lowest set bit, so only a power of two leaves 0: 8 & 7 is 0, but 12 & 11
// is 8. Zero would pass too, hence v > 0.
bool IsPowerOfTwo(int64_t v) { return v > 0 && (v & (v - 1)) == 0; }

// Rounds value up to a multiple of bits; 0 (with the message) when bits is not a power of two.
int64_t Align(int64_t value, int64_t bits) {
  if (!IsPowerOfTwo(bits)) {
    LogPrintf(0, "[Align] 'bits' is not a power of 2.");
    return 0;
  }
  // The mask is valid only for powers of two: 36 rounded to 8 is 43 & ~7 = 40.
  return (value + bits - 1) & ~(bits - 1);
}

// Pixel memory of `bytes`, zeroed when `clear`. Large surfaces go on large pages, where filling fresh
// memory costs far less; small ones come from calloc, which hands out fresh pages already zeroed.
uint8_t* NewPixelMemory(int64_t bytes, bool clear) {
  const auto size = static_cast<size_t>(bytes);
  // Each block from here ends up in a Buffer, whose deleter calls std::free, so the large-page
  // allocator must return memory that std::free accepts.
  if (size < platform::kLargePageBytes) return static_cast<uint8_t*>(clear ? std::calloc(size, 1) : std::malloc(size));
  auto* memory = static_cast<uint8_t*>(platform::AllocateLargeBlock(size));
  if (memory && clear) std::memset(memory, 0, size);
  return memory;
}

// A partial block counts as a whole one: 10 texels in blocks of 4 give 13 / 4 = 3. A block size of
// 0, as in format rows without a layout, gives 0 instead of a division by zero.
int64_t CeilDiv(int64_t a, int64_t b) { return b > 0 ? (a + b - 1) / b : 0; }

// ceil(width / block width) × bytes per block, before row alignment.
int64_t RowBytes(const PixelFormatInfo& row, int64_t width) {
  return CeilDiv(width, row.block_width) * row.block_bytes;
}

int64_t DataRows(PixelFormatId format, int64_t height) {
  return IsCompressedFormat(format) ? CeilDiv(height, 4) : height;
}

}  // namespace

// Constant initialization means that static initializers elsewhere already find a finished empty
// surface.
constinit ImageSurface NullImageSurface;

// Copies the whole buffer, including rows past the data size. A constructor cannot return failure,
// so a failed allocation shows as zero sizes and null data.
ImageSurface::ImageSurface(const ImageSurface& other)
    : width_(other.width_),
      height_(other.height_),
      format_(other.format_),
      pitch_(other.pitch_),
      block_bytes_(other.block_bytes_),
      alignment_(other.alignment_),
      no_storage_(other.no_storage_) {
  if (!other.data_ || other.buffer_size_ <= 0 || other.no_storage_) return;
  data_.reset(NewPixelMemory(other.buffer_size_, false));
  if (!data_) {
    LogPrintf(0, "[ImageSurface::ImageSurface] Memory allocation error: %s", std::strerror(ENOMEM));
    Reset();
    return;
  }
  buffer_size_ = other.buffer_size_;
  std::memcpy(data_.get(), other.data_.get(), static_cast<size_t>(buffer_size_));
}

// The copy is complete before this surface changes. If its allocation fails, the empty copy is
// still moved in, so the old pixels are not kept.
ImageSurface& ImageSurface::operator=(const ImageSurface& other) {
  if (this != &other) {
    ImageSurface copy(other);
    *this = std::move(copy);
  }
  return *this;
}

ImageSurface::ImageSurface(ImageSurface&& other) noexcept { *this = std::move(other); }

ImageSurface& ImageSurface::operator=(ImageSurface&& other) noexcept {
  // Without this check the Reset at the end would wipe a surface assigned to itself.
  if (this != &other) {
    width_ = other.width_;
    height_ = other.height_;
    format_ = other.format_;
    pitch_ = other.pitch_;
    block_bytes_ = other.block_bytes_;
    alignment_ = other.alignment_;
    data_ = std::move(other.data_);
    no_storage_ = other.no_storage_;
    buffer_size_ = other.buffer_size_;
    other.Reset();
  }
  return *this;
}

// Leaves alignment_ and no_storage_ alone, so a surface marked as having no storage keeps that
// mark.
void ImageSurface::Reset() {
  width_ = height_ = format_ = pitch_ = block_bytes_ = 0;
  data_.reset();
  buffer_size_ = 0;
}

bool ImageSurface::Allocate(PixelFormatId format, int32_t width, int32_t height) {
  return AllocateBuffer(format, width, height, true);
}

bool ImageSurface::AllocateForOverwrite(PixelFormatId format, int32_t width, int32_t height) {
  return AllocateBuffer(format, width, height, false);
}

bool ImageSurface::AllocateBuffer(PixelFormatId format, int32_t width, int32_t height, bool clear) {
  // Asking for the shape already held keeps the current buffer, so data pointers stay valid.
  if (format == format_ && width == width_ && height == height_) {
    if (clear) Clear();
    return true;
  }
  // The old buffer goes before the new one is requested, so the two never take up memory together;
  // the old pixels are lost even if the call then fails.
  data_.reset();
  buffer_size_ = 0;
  if (width <= 0 || height <= 0) {
    width_ = height_ = pitch_ = block_bytes_ = 0;
    alignment_ = 1;
    format_ = 0;
    return false;
  }
  width_ = width;
  height_ = height;
  const PixelFormatInfo& row = GetPixelFormatInfo(format);
  alignment_ = row.row_alignment;
  if (alignment_ == 0) LogPrintf(0, "Invalid memory alignment");
  block_bytes_ = row.block_bytes;
  format_ = format;

  // With an alignment that is not a power of two the pitch is 0, and Align is called only for its
  // log message.
  const int64_t pitch = IsPowerOfTwo(alignment_) ? Align(RowBytes(row, width), alignment_) : Align(0, alignment_);
  int64_t buffer_rows = 0;
  if (IsPowerOfTwo(row.block_height)) {
    // Block rows are rounded up once more to a multiple of the block height, so the buffer can
    // exceed the data. BC1_UNORM at 10 x 10 has a pitch of 24 and 3 block rows, rounded to 4: 96
    // bytes for 72 bytes of data.
    buffer_rows = Align(CeilDiv(height, row.block_height), row.block_height);
    // Formats whose data rows outrun their block rows still get room for every data row.
    buffer_rows = std::max(buffer_rows, DataRows(format, height));
  } else {
    Align(0, row.block_height);
  }
  // Dividing the limit instead of multiplying the sizes cannot overflow, and the pitch > 0 test
  // guards the division. A pitch of 1 MiB allows 16384 rows.
  const bool too_large = pitch > INT32_MAX || (pitch > 0 && buffer_rows > kMaxSurfaceBytes / pitch);
  pitch_ = too_large ? 0 : static_cast<int32_t>(pitch);
  // Only the shape is wanted here, so the call succeeds even when the size limit is exceeded; the
  // pitch is then 0.
  if (no_storage_) return true;
  if (too_large) {
    // Zero sizes make the surface read as empty and keep a retry with the same size from matching
    // the shortcut at the top.
    width_ = height_ = 0;
    LogPrintf(0, "[ImageSurface::Allocate] Memory allocation error: %s", "size too large");
    return false;
  }
  const int64_t bytes = pitch * buffer_rows;
  if (bytes > 0) {
    data_.reset(NewPixelMemory(bytes, clear));
    if (!data_) {
      width_ = height_ = 0;
      LogPrintf(0, "[ImageSurface::Allocate] Memory allocation error: %s", std::strerror(ENOMEM));
      return false;
    }
    buffer_size_ = bytes;
  }
  return true;
}

void ImageSurface::Clear() {
  const int64_t size = GetDataSize();
  if (data_ && !no_storage_ && size > 0) std::memset(data_.get(), 0, static_cast<size_t>(std::min(size, buffer_size_)));
}

// The flag also affects later calls: allocation then sets only the shape, and copies skip the
// pixels, until it is turned off.
void ImageSurface::ReleaseStorage() {
  data_.reset();
  buffer_size_ = 0;
  no_storage_ = true;
}

int32_t ImageSurface::GetDataRowCount() const { return static_cast<int32_t>(DataRows(format_, height_)); }

int64_t ImageSurface::GetDataSize() const { return int64_t{pitch_} * GetDataRowCount(); }

int32_t ImageSurface::GetBlockRowCount() const {
  const int32_t block_height = GetPixelFormatInfo(format_).block_height;
  if (!IsPowerOfTwo(block_height)) {
    LogPrintf(0, "[Align] 'bits' is not a power of 2.");
    return 0;
  }
  return static_cast<int32_t>(CeilDiv(height_, block_height));
}

// Uncompressed rows go into a new buffer that replaces the old one, so earlier data pointers go
// stale; compressed data is changed in place. If memory runs out, the image stays unflipped.
void ImageSurface::FlipVertical() {
  if (!data_ || width_ == 0 || height_ == 0) return;
  if (IsCompressedFormat(format_)) {
    FlipDXTVertical();
    return;
  }
  if (int64_t{pitch_} * height_ > buffer_size_) return;
  Buffer flipped(NewPixelMemory(buffer_size_, false));
  if (!flipped) {
    LogPrintf(0, "[ImageSurface::FlipVertical] Memory allocation error: %s", std::strerror(ENOMEM));
    return;
  }
  // Row padding is not carried over, and the cap at pitch_ keeps the copy inside its row.
  const size_t row_bytes = static_cast<size_t>(std::min<int64_t>(int64_t{width_} * block_bytes_, pitch_));
  for (int32_t y = 0; y < height_; ++y)
    std::memcpy(flipped.get() + int64_t{y} * pitch_, data_.get() + int64_t{height_ - 1 - y} * pitch_, row_bytes);
  data_ = std::move(flipped);
}

void ImageSurface::FlipHorizontal() {
  if (IsCompressedFormat(format_) || !data_ || width_ == 0 || height_ == 0 || block_bytes_ <= 0) return;
  if (int64_t{pitch_} * height_ > buffer_size_) return;
  Buffer flipped(NewPixelMemory(buffer_size_, false));
  if (!flipped) {
    LogPrintf(0, "[ImageSurface::FlipHorizontal] Memory allocation error: %s", std::strerror(ENOMEM));
    return;
  }
  // Texels move as whole units, so the channel order inside each one is kept.
  const int32_t texels = std::min(width_, pitch_ / block_bytes_);
  for (int32_t y = 0; y < height_; ++y) {
    const uint8_t* src = data_.get() + int64_t{y} * pitch_;
    uint8_t* dst = flipped.get() + int64_t{y} * pitch_;
    for (int32_t x = 0; x < texels; ++x)
      std::memcpy(dst + int64_t{x} * block_bytes_, src + int64_t{texels - 1 - x} * block_bytes_, block_bytes_);
  }
  data_ = std::move(flipped);
}

namespace {

// The 2-bit colour indices fill four bytes, one byte per texel row, so reversing the bytes turns
// the block upside down. The endpoint colours serve the whole block and stay put.
void ReverseIndexBytes(uint8_t* b) {
  std::swap(b[0], b[3]);
  std::swap(b[1], b[2]);
}

void FlipBC1Block(uint8_t* block) { ReverseIndexBytes(block + 4); }

// The first 8 bytes are explicit alpha, two per texel row, so pairs trade places: bytes 0-1 with
// 6-7, then 2-3 with 4-5.
void FlipBC2Block(uint8_t* block) {
  for (int i = 0; i < 2; ++i) {
    std::swap(block[i * 2], block[6 - i * 2]);
    std::swap(block[i * 2 + 1], block[7 - i * 2]);
  }
  ReverseIndexBytes(block + 12);
}

// After two alpha endpoint bytes come 48 bits of 3-bit indices, 12 bits per texel row. Rows
// straddle byte borders, so they are gathered into one integer and row r moves to 3 - r: bits 0-11
// become bits 36-47.
void FlipBC3Block(uint8_t* block) {
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= uint64_t{block[2 + i]} << (8 * i);
  uint64_t flipped = 0;
  for (int r = 0; r < 4; ++r) flipped |= ((bits >> (12 * r)) & 0xFFF) << (12 * (3 - r));
  for (int i = 0; i < 6; ++i) block[2 + i] = static_cast<uint8_t>(flipped >> (8 * i));
  ReverseIndexBytes(block + 12);
}

}  // namespace

void ImageSurface::FlipDXTVertical() {
  int32_t bytes_per_block = 0;
  void (*flip_block)(uint8_t*) = nullptr;
  switch (format_) {
    case BC1_UNORM:
    case BC1_UNORM_SRGB: bytes_per_block = 8; flip_block = FlipBC1Block; break;
    case BC2_UNORM:
    case BC2_UNORM_SRGB: bytes_per_block = 16; flip_block = FlipBC2Block; break;
    case BC3_UNORM:
    case BC3_UNORM_SRGB: bytes_per_block = 16; flip_block = FlipBC3Block; break;
    case BC6H_UF16:
    case BC6H_SF16:
    case BC7_UNORM:
    case BC7_UNORM_SRGB: bytes_per_block = 16; break;
    default: return;
  }
  if (!data_ || width_ <= 0 || height_ <= 0) return;
  const int64_t rows = CeilDiv(height_, 4);
  const int64_t blocks = CeilDiv(width_, 4);
  const int64_t row_bytes = blocks * bytes_per_block;
  if (row_bytes > pitch_ || rows * pitch_ > buffer_size_) return;
  auto flip_row = [&](int64_t r) {
    if (!flip_block) return;
    uint8_t* row = data_.get() + r * pitch_;
    for (int64_t b = 0; b < blocks; ++b) flip_block(row + b * bytes_per_block);
  };
  // Obtained before any block changes, so a failure here leaves the image untouched.
  Buffer temp(static_cast<uint8_t*>(std::malloc(static_cast<size_t>(row_bytes))));
  if (!temp) return;
  for (int64_t i = 0; i < rows / 2; ++i) {
    const int64_t j = rows - 1 - i;
    flip_row(i);
    flip_row(j);
    uint8_t* a = data_.get() + i * pitch_;
    uint8_t* b = data_.get() + j * pitch_;
    std::memcpy(temp.get(), a, static_cast<size_t>(row_bytes));
    std::memcpy(a, b, static_cast<size_t>(row_bytes));
    std::memcpy(b, temp.get(), static_cast<size_t>(row_bytes));
    if (!flip_block) LogPrintf(1, "[ImageSurface::FlipDXTVertical] To do.");
  }
  // An odd count leaves a middle row without a partner: of 3 rows, 0 and 2 trade places and row 1
  // stays where it is.
  if (rows % 2) flip_row(rows / 2);
}

// A position outside the surface, a compressed format or a format without a case below reads as
// four zeros. Channels are raw, not scaled to 8 bits: full red in RGB_5_6_5 reads as 31.
void ImageSurface::ReadPixel(int32_t x, int32_t y, int32_t* c0, int32_t* c1, int32_t* c2, int32_t* c3) const {
  *c0 = *c1 = *c2 = *c3 = 0;
  if (!data_ || x < 0 || y < 0 || x >= width_ || y >= height_ || IsCompressedFormat(format_)) return;
  const int64_t offset = int64_t{y} * pitch_ + int64_t{x} * block_bytes_;
  if (offset + block_bytes_ > buffer_size_) return;
  const uint8_t* p = data_.get() + offset;
  switch (format_) {
    case RGBA8_UNORM: *c0 = p[0]; *c1 = p[1]; *c2 = p[2]; *c3 = p[3]; break;
    case BGRA8_UNORM: *c0 = p[2]; *c1 = p[1]; *c2 = p[0]; *c3 = p[3]; break;
    case RGB8_UNORM: *c0 = p[0]; *c1 = p[1]; *c2 = p[2]; break;
    case BGR8_UNORM: *c0 = p[2]; *c1 = p[1]; *c2 = p[0]; break;
    case RGB_5_6_5: {
      // Red in the high bits, as the readers store it and OpenGL uploads it.
      const int32_t w = LoadLE16(p);
      *c0 = w >> 11;
      *c1 = (w >> 5) & 0x3F;
      *c2 = w & 0x1F;
      break;
    }
    case A8_UNORM: *c3 = p[0]; break;
    default: break;
  }
}

void ImageSurface::WritePixelBytes(int32_t x, int32_t y, uint32_t value, int bytes) {
  if (!data_ || IsCompressedFormat(format_) || x < 0 || y < 0) return;
  const int64_t offset = int64_t{y} * pitch_ + int64_t{x} * block_bytes_;
  if (offset + bytes > buffer_size_) return;
  // The low byte goes first on any machine: 0x112233 with 3 bytes is stored as 33 22 11.
  for (int i = 0; i < bytes; ++i) data_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void ImageSurface::FillCheckerboard(int32_t width, int32_t height, const Color& colour_a, const Color& colour_b,
                                    int32_t cell_width, int32_t cell_height) {
  if (cell_width <= 0) cell_width = 4;
  if (cell_height <= 0) cell_height = 4;
  if (format_ != RGBA8_UNORM || width_ != width || height_ != height) Allocate(RGBA8_UNORM, width, height);
  if (!data_ || IsCompressedFormat(format_) || block_bytes_ != 4) return;
  for (int32_t y = 0; y < height_; ++y) {
    for (int32_t x = 0; x < width_; ++x) {
      // Cells whose row and column numbers differ in parity get colour_a, so the cell at 0, 0 gets
      // colour_b.
      const Color& c = (((y / cell_height) ^ (x / cell_width)) & 1) ? colour_a : colour_b;
      uint8_t* p = data_.get() + int64_t{y} * pitch_ + int64_t{x} * 4;
      const float components[4] = {c.red, c.green, c.blue, c.alpha};
      // The fraction is cut off, not rounded: 0.5 becomes 127.
      for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<int>(components[i] * 255.0f));
    }
  }
  FlipVertical();
}

// Halves per level, rounding down but never below 1: 300 is 37 at level 3 and 1 at level 9. High
// levels return early because shifting a 32-bit value by 32 or more is undefined.
int32_t GetMipLevelDimension(int32_t size, int32_t level) {
  if (size <= 0) return 0;
  if (level <= 0) return size;
  if (level >= 31) return 1;
  return std::max(size >> level, 1);
}

int32_t GetLevelBlockRows(PixelFormatId format, int32_t height, int32_t level) {
  const int32_t block_height = GetPixelFormatInfo(format).block_height;
  const int64_t rounded = Align(GetMipLevelDimension(height, level), block_height);
  return block_height > 0 ? static_cast<int32_t>(rounded / block_height) : 0;
}

// Height only has to be positive and does not affect the result. A pitch that does not fit 32 bits
// gives 0, like an invalid size.
int32_t GetLevelPitch(PixelFormatId format, int32_t width, int32_t height, int32_t level) {
  if (width <= 0 || height <= 0) return 0;
  const PixelFormatInfo& row = GetPixelFormatInfo(format);
  const int64_t pitch = Align(RowBytes(row, GetMipLevelDimension(width, level)), row.row_alignment);
  return pitch > INT32_MAX ? 0 : static_cast<int32_t>(pitch);
}

// Leaves out the alignment padding: RGB32_FLOAT 3 texels wide gives 36 here and 40 from
// GetLevelPitch.
int32_t GetLevelRowBytes(PixelFormatId format, int32_t width, int32_t height, int32_t level) {
  if (width <= 0 || height <= 0) return 0;
  const int64_t bytes = RowBytes(GetPixelFormatInfo(format), GetMipLevelDimension(width, level));
  return bytes > INT32_MAX ? 0 : static_cast<int32_t>(bytes);
}

// Counts block rows without the extra rounding of a surface buffer: BC1_UNORM at 10 x 10 is 24 x 3
// = 72 bytes at level 0 and 16 x 2 = 32 at level 1.
int64_t GetLevelSize(PixelFormatId format, int32_t width, int32_t height, int32_t level) {
  if (width <= 0 || height <= 0 || GetPixelFormatInfo(format).block_height <= 0) return 0;
  return int64_t{GetLevelPitch(format, width, height, level)} * GetLevelBlockRows(format, height, level);
}

int64_t GetLevelArraySize(PixelFormatId format, int32_t width, int32_t height, int32_t count, int32_t level) {
  if (width <= 0 || height <= 0 || count <= 0) return 0;
  return GetLevelSize(format, width, height, level) * count;
}

// Depth shrinks with the level, unlike the element count of an array: 16 slices become 4 at level
// 2.
int64_t GetLevelVolumeSize(PixelFormatId format, int32_t width, int32_t height, int32_t depth, int32_t level) {
  if (width <= 0 || height <= 0 || depth <= 0) return 0;
  return GetLevelSize(format, width, height, level) * GetMipLevelDimension(depth, level);
}

int32_t GetFormatRowAlignment(PixelFormatId format) { return GetPixelFormatInfo(format).row_alignment; }

int32_t GetMipChainLength(int32_t width, int32_t height, int32_t depth) {
  if (width <= 0 || height <= 0) return 0;
  // Width and height are positive here, so a depth of 0 or less never wins and flat images may
  // pass 0. 300 x 200 gives 9 levels.
  const uint32_t largest = static_cast<uint32_t>(std::max({width, height, depth}));
  return std::bit_width(largest);
}

}  // namespace qel
