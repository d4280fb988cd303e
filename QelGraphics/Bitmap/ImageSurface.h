#pragma once
// One rectangle of texels in one format: a mip level of one face, slice, array element or frame.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "QelCore/Color.h"
#include "QelGraphics/Bitmap/PixelFormat.h"

namespace qel {

// Surfaces larger than this are refused: no image file the toolkit reads comes near it, and a
// hostile size must not reach the allocator.
inline constexpr int64_t kMaxSurfaceBytes = int64_t{1} << 34;

class ImageSurface {
 public:
  constexpr ImageSurface() = default;
  ImageSurface(const ImageSurface& other);
  ImageSurface& operator=(const ImageSurface& other);
  ImageSurface(ImageSurface&& other) noexcept;
  ImageSurface& operator=(ImageSurface&& other) noexcept;
  ~ImageSurface() = default;

  // Sizes the surface for the format and clears its data; false for a zero size, a format
  // without a row or a failed allocation (the surface then holds no data).
  bool Allocate(PixelFormatId format, int32_t width, int32_t height);
  // The same without clearing, for a caller that writes every data byte at once.
  bool AllocateForOverwrite(PixelFormatId format, int32_t width, int32_t height);
  void Clear();
  // Frees the pixels and keeps the shape (sizes, format, pitch): the surface then describes a level that
  // another copy holds, as a surface made without storage does.
  void ReleaseStorage();

  uint8_t* GetData() { return data_.get(); }
  const uint8_t* GetData() const { return data_.get(); }
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  PixelFormatId GetFormat() const { return format_; }
  int32_t GetPitch() const { return pitch_; }
  int32_t GetBlockBytes() const { return block_bytes_; }
  int32_t GetAlignment() const { return alignment_; }
  bool IsNoStorage() const { return no_storage_; }
  void SetNoStorage(bool no_storage) { no_storage_ = no_storage; }

  // Rows of data: ceil(height / 4) for block-compressed formats, the height otherwise.
  int32_t GetDataRowCount() const;
  // Meaningful bytes: pitch × data rows.
  int64_t GetDataSize() const;
  // Bytes the buffer really holds; never less than the data size.
  int64_t GetBufferSize() const { return buffer_size_; }
  // ceil(height / block height of the format).
  int32_t GetBlockRowCount() const;

  void FlipVertical();
  void FlipHorizontal();
  void FlipDXTVertical();

  void ReadPixel(int32_t x, int32_t y, int32_t* c0, int32_t* c1, int32_t* c2, int32_t* c3) const;
  void WritePixel8(int32_t x, int32_t y, uint32_t value) { WritePixelBytes(x, y, value, 1); }
  void WritePixel16(int32_t x, int32_t y, uint32_t value) { WritePixelBytes(x, y, value, 2); }
  void WritePixel24(int32_t x, int32_t y, uint32_t value) { WritePixelBytes(x, y, value, 3); }
  void WritePixel32(int32_t x, int32_t y, uint32_t value) { WritePixelBytes(x, y, value, 4); }

  // RGBA8_UNORM checkerboard stored bottom row first; cell sizes of 0 or less mean 4.
  void FillCheckerboard(int32_t width, int32_t height, const Color& colour_a, const Color& colour_b,
                        int32_t cell_width, int32_t cell_height);

 private:
  struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  using Buffer = std::unique_ptr<uint8_t[], FreeDeleter>;

  bool AllocateBuffer(PixelFormatId format, int32_t width, int32_t height, bool clear);
  void WritePixelBytes(int32_t x, int32_t y, uint32_t value, int bytes);
  void Reset();

  int32_t width_ = 0;
  int32_t height_ = 0;
  PixelFormatId format_ = 0;
  int32_t pitch_ = 0;
  int32_t block_bytes_ = 0;
  int32_t alignment_ = 4;
  Buffer data_;
  bool no_storage_ = false;
  int64_t buffer_size_ = 0;
};

// The empty surface that getters return when a bitmap has no surface to give; never written.
extern ImageSurface NullImageSurface;

// Level functions over the pixel-format table.
int32_t GetMipLevelDimension(int32_t size, int32_t level);
int32_t GetLevelBlockRows(PixelFormatId format, int32_t height, int32_t level);
int32_t GetLevelPitch(PixelFormatId format, int32_t width, int32_t height, int32_t level);
int32_t GetLevelRowBytes(PixelFormatId format, int32_t width, int32_t height, int32_t level);
int64_t GetLevelSize(PixelFormatId format, int32_t width, int32_t height, int32_t level);
int64_t GetLevelArraySize(PixelFormatId format, int32_t width, int32_t height, int32_t count, int32_t level);
int64_t GetLevelVolumeSize(PixelFormatId format, int32_t width, int32_t height, int32_t depth, int32_t level);
int32_t GetFormatRowAlignment(PixelFormatId format);
int32_t GetMipChainLength(int32_t width, int32_t height, int32_t depth);

}  // namespace qel
