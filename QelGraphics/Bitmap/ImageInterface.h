#pragma once
// Bitmap objects: the surfaces of one image and their arrangement.
#include <cstdint>
#include <string>
#include <vector>

#include "QelGraphics/Bitmap/ImageSurface.h"

namespace qel {

// What class a bitmap object is (GetKind).
enum : int32_t {
  kBitmapImage2D = 0,
  kBitmapImage2DArray = 1,
  kBitmapImage3D = 2,
  kBitmapImageCubemap = 3,
  kBitmapImageCubemapArray = 4,
  kBitmapImageAnimation = 5,
  kBitmapImageNonResident = 6,
  kBitmapUndefined = 7,         // recognised file, unsupported format or variant
  kBitmapFileError = 8,         // recognised file whose data cannot be read
  kBitmapNotEnoughMemory = 9,   // surfaces could not be allocated
};

class ImageInterface {
 public:
  virtual ~ImageInterface() = default;

  // Element (face, slice, array element or frame) at a level.
  virtual const ImageSurface& GetSurface(int32_t index, int32_t level) const = 0;
  virtual ImageSurface& GetSurface(int32_t index, int32_t level) = 0;
  // One index; its meaning depends on the class.
  virtual const ImageSurface& GetSurface(int32_t index) const = 0;
  virtual ImageSurface& GetSurface(int32_t index) = 0;
  virtual int32_t GetNumMipmap() const = 0;
  virtual int32_t GetWidth() const;
  virtual int32_t GetHeight() const;
  virtual int32_t GetDepth() const = 0;
  virtual PixelFormatId GetFormat() const;
  virtual bool IsNull() const;
  virtual int64_t GetDataSize() const { return data_size_; }
  virtual bool IsEmpty() const { return data_size_ == 0; }
  // Frees every surface's pixels and keeps the shape: sizes, format, levels, elements and kind answer as
  // before, and the surfaces hold no data.
  virtual void ReleaseStorage() {}

  int32_t GetKind() const { return kind_; }
  PixelFormatId GetSourceFormat() const { return source_format_; }
  void SetSourceFormat(PixelFormatId format) { source_format_ = format; }
  int32_t GetLoadOption() const { return load_option_; }
  void SetLoadOption(int32_t option) { load_option_ = option; }
  void SetSRGBDeclared() { srgb_declared_ = true; }
  bool IsSRGBDeclared() const { return srgb_declared_; }
  // The stored values are sRGB-encoded though the format has no sRGB variant (16-bit PNG colour data).
  void SetSRGBEncoded() { srgb_encoded_ = true; }
  bool IsSRGBEncoded() const { return srgb_encoded_; }
  std::string GetFirstText() const { return first_text_; }
  std::string GetSecondText() const { return second_text_; }
  std::string GetThirdText() const { return third_text_; }
  void SetFirstText(const std::string& text) { first_text_ = text; }
  void SetSecondText(const std::string& text) { second_text_ = text; }
  void SetThirdText(const std::string& text) { third_text_ = text; }
  // Readers that write every data byte right after allocating skip the clearing of new surfaces.
  void SetClearOnAllocate(bool clear) { clear_on_allocate_ = clear; }

 protected:
  explicit ImageInterface(int32_t kind) : kind_(kind) {}
  // Copies take the sizes, formats, option and sRGB flags, never the layer texts.
  ImageInterface(const ImageInterface& other);
  ImageInterface& operator=(const ImageInterface& other);

  // Allocates count surfaces of one level and appends them; false (nothing appended) when one
  // cannot be allocated. Adds their data sizes to data_size_.
  bool AllocateLevel(std::vector<ImageSurface>* level_surfaces, PixelFormatId format, int32_t width,
                     int32_t height, int32_t level, int32_t count, bool no_storage);

  int64_t data_size_ = 0;
  PixelFormatId source_format_ = 0;
  int32_t load_option_ = 0;
  bool srgb_declared_ = false;
  bool srgb_encoded_ = false;
  std::string first_text_;
  std::string second_text_;
  std::string third_text_;
  int32_t kind_ = 0;
  bool clear_on_allocate_ = true;
};

// Mip count of an allocation: the requested count clamped to the full chain of width × height.
int32_t ClampMipCount(int32_t width, int32_t height, int32_t requested);

// One list of surfaces, level 0 first; the base of Image2D and ImageNonResident.
class ImageMipChain : public ImageInterface {
 public:
  // The two-index getters ignore the index; the one-index getters take a level.
  const ImageSurface& GetSurface(int32_t index, int32_t level) const override { return GetSurface(level); }
  ImageSurface& GetSurface(int32_t index, int32_t level) override { return GetSurface(level); }
  const ImageSurface& GetSurface(int32_t level) const override;
  ImageSurface& GetSurface(int32_t level) override;
  int32_t GetNumMipmap() const override { return static_cast<int32_t>(surfaces_.size()); }
  int32_t GetDepth() const override { return 0; }
  void ReleaseStorage() override;

 protected:
  explicit ImageMipChain(int32_t kind) : ImageInterface(kind) {}
  ImageMipChain(const ImageMipChain& other) = default;
  ImageMipChain& operator=(const ImageMipChain& other) = default;
  bool AllocateChain(PixelFormatId format, int32_t width, int32_t height, int32_t mip_count);

  std::vector<ImageSurface> surfaces_;
};

class Image2D : public ImageMipChain {
 public:
  Image2D() : ImageMipChain(kBitmapImage2D) {}
  Image2D(PixelFormatId format, int32_t width, int32_t height, int32_t mip_count);
  // RGBA8_UNORM checkerboard of one level; colour components from 0 to 1.
  Image2D(int32_t width, int32_t height, const Color& colour_a, const Color& colour_b, int32_t cell_width,
          int32_t cell_height);
  Image2D(const Image2D& other) = default;
  Image2D& operator=(const Image2D& other) = default;

  bool Allocate(PixelFormatId format, int32_t width, int32_t height, int32_t mip_count);
  bool FillCheckerboard(int32_t width, int32_t height, int32_t mip_count, const Color& colour_a,
                        const Color& colour_b, int32_t cell_width, int32_t cell_height);
};

// Describes the levels of an image without holding their bytes.
class ImageNonResident : public ImageMipChain {
 public:
  ImageNonResident() : ImageMipChain(kBitmapImageNonResident) {}
  ImageNonResident(PixelFormatId format, int32_t width, int32_t height, int32_t mip_count);
  ImageNonResident(const ImageNonResident& other) = default;
  ImageNonResident& operator=(const ImageNonResident& other) = default;

  bool Allocate(PixelFormatId format, int32_t width, int32_t height, int32_t mip_count);
};

// Surfaces arranged as levels × elements; the base of arrays, volumes and cube-map arrays.
class ImageLayered : public ImageInterface {
 public:
  const ImageSurface& GetSurface(int32_t index, int32_t level) const override;
  ImageSurface& GetSurface(int32_t index, int32_t level) override;
  const ImageSurface& GetSurface(int32_t index) const override { return GetSurface(index, 0); }
  ImageSurface& GetSurface(int32_t index) override { return GetSurface(index, 0); }
  int32_t GetNumMipmap() const override { return static_cast<int32_t>(levels_.size()); }
  int32_t GetDepth() const override { return element_count_; }
  // Elements stored at a level.
  int32_t GetElementCount(int32_t level) const;
  void ReleaseStorage() override;

 protected:
  explicit ImageLayered(int32_t kind) : ImageInterface(kind) {}
  ImageLayered(const ImageLayered& other) = default;
  ImageLayered& operator=(const ImageLayered& other) = default;
  void FreeSurfaces();
  // halve_elements: volumes and animations store max(count >> level, 1) elements per level.
  bool AllocateLayers(PixelFormatId format, int32_t width, int32_t height, int32_t count, int32_t mip_count,
                      bool halve_elements);

  std::vector<std::vector<ImageSurface>> levels_;
  int32_t element_count_ = 0;
};

class Image2DArray : public ImageLayered {
 public:
  Image2DArray() : ImageLayered(kBitmapImage2DArray) {}
  Image2DArray(PixelFormatId format, int32_t width, int32_t height, int32_t array_size, int32_t mip_count);
  Image2DArray(const Image2DArray& other) = default;
  Image2DArray& operator=(const Image2DArray& other) = default;
  bool Allocate(PixelFormatId format, int32_t width, int32_t height, int32_t array_size, int32_t mip_count);
};

class ImageCubemapArray : public ImageLayered {
 public:
  ImageCubemapArray() : ImageLayered(kBitmapImageCubemapArray) {}
  // The six faces of cube c are elements 6c to 6c + 5.
  ImageCubemapArray(PixelFormatId format, int32_t width, int32_t height, int32_t cube_count, int32_t mip_count);
  ImageCubemapArray(const ImageCubemapArray& other) = default;
  ImageCubemapArray& operator=(const ImageCubemapArray& other) = default;
  bool Allocate(PixelFormatId format, int32_t width, int32_t height, int32_t cube_count, int32_t mip_count);
};

class Image3D : public ImageLayered {
 public:
  Image3D() : ImageLayered(kBitmapImage3D) {}
  Image3D(PixelFormatId format, int32_t width, int32_t height, int32_t depth, int32_t mip_count);
  Image3D(const Image3D& other) = default;
  Image3D& operator=(const Image3D& other) = default;
  bool Allocate(PixelFormatId format, int32_t width, int32_t height, int32_t depth, int32_t mip_count);
};

class ImageAnimation : public ImageLayered {
 public:
  ImageAnimation() : ImageLayered(kBitmapImageAnimation) {}
  ImageAnimation(PixelFormatId format, int32_t width, int32_t height, int32_t frame_count);
  ImageAnimation(const ImageAnimation& other) = default;
  ImageAnimation& operator=(const ImageAnimation& other) = default;
  bool Allocate(PixelFormatId format, int32_t width, int32_t height, int32_t frame_count);

  // The one-index getters give a frame of level 0; the two-index ones always frame 0 of level 0.
  const ImageSurface& GetSurface(int32_t index, int32_t level) const override;
  ImageSurface& GetSurface(int32_t index, int32_t level) override;
  const ImageSurface& GetSurface(int32_t frame) const override;
  ImageSurface& GetSurface(int32_t frame) override;

  int32_t GetFrameDuration(int32_t frame) const;
  void SetFrameDuration(int32_t frame, int32_t duration);

 private:
  std::vector<int32_t> frame_durations_;
};

class ImageCubemap : public ImageInterface {
 public:
  ImageCubemap() : ImageInterface(kBitmapImageCubemap) {}
  ImageCubemap(PixelFormatId format, int32_t width, int32_t height, int32_t mip_count);
  ImageCubemap(const ImageCubemap& other) = default;
  ImageCubemap& operator=(const ImageCubemap& other) = default;

  bool Allocate(PixelFormatId format, int32_t width, int32_t height, int32_t mip_count);
  bool FillCheckerboard(int32_t width, int32_t height, int32_t mip_count, const Color& colour_a,
                        const Color& colour_b, int32_t cell_width, int32_t cell_height);

  // Faces in the order +X, -X, +Y, -Y, +Z, -Z; the one-index getters give face 0 at a level.
  const ImageSurface& GetSurface(int32_t face, int32_t level) const override;
  ImageSurface& GetSurface(int32_t face, int32_t level) override;
  const ImageSurface& GetSurface(int32_t level) const override { return GetSurface(0, level); }
  ImageSurface& GetSurface(int32_t level) override { return GetSurface(0, level); }
  int32_t GetNumMipmap() const override { return static_cast<int32_t>(faces_[0].size()); }
  int32_t GetDepth() const override { return 0; }
  void ReleaseStorage() override;

 private:
  void FreeSurfaces();
  std::vector<ImageSurface> faces_[6];
};

// Placeholder for a file that was recognised but gives no image; it holds one empty surface.
class UndefinedBitmapData : public ImageInterface {
 public:
  explicit UndefinedBitmapData(const std::string& text, int32_t kind = kBitmapUndefined);

  const ImageSurface& GetSurface(int32_t, int32_t) const override { return surface_; }
  ImageSurface& GetSurface(int32_t, int32_t) override { return surface_; }
  const ImageSurface& GetSurface(int32_t) const override { return surface_; }
  ImageSurface& GetSurface(int32_t) override { return surface_; }
  int32_t GetNumMipmap() const override { return 0; }
  int32_t GetWidth() const override { return 0; }
  int32_t GetHeight() const override { return 0; }
  int32_t GetDepth() const override { return 0; }
  PixelFormatId GetFormat() const override { return 0; }
  bool IsNull() const override { return true; }
  int64_t GetDataSize() const override { return 0; }
  bool IsEmpty() const override { return true; }

  const std::string& GetText() const { return text_; }

 private:
  std::string text_;
  ImageSurface surface_;
};

class ImageFileError : public UndefinedBitmapData {
 public:
  explicit ImageFileError(const std::string& text) : UndefinedBitmapData(text, kBitmapFileError) {}
};

class ImageNotEnoughMemory : public UndefinedBitmapData {
 public:
  explicit ImageNotEnoughMemory(const std::string& text) : UndefinedBitmapData(text, kBitmapNotEnoughMemory) {}
};

}  // namespace qel
