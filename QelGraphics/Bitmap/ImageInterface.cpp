/*
 * Creates, looks up and releases the surfaces behind the bitmap classes. An allocation first drops
 * the old surfaces, clamps the level count and checks the planned total against the size limit,
 * and then builds the surfaces level by level through AllocateLevel. If a step fails, the surfaces
 * are dropped again and data_size_ returns to 0, so a bitmap holds either its complete set or
 * none. Lookups outside the stored range give the shared NullImageSurface, which IsNull recognises
 * by its address; this is how a failed constructor shows.
 */
#include "QelGraphics/Bitmap/ImageInterface.h"

#include <algorithm>

#include "QelCore/OutputDevice.h"

namespace qel {
namespace {

// Bookkeeping that every surface costs besides its bytes; counted so that a huge element count
// of tiny surfaces is refused like a huge surface.
constexpr int64_t kSurfaceOverhead = 64;

// Returns a reference, so the fallback must live as long as the caller uses the result.
template <typename T>
const T& At(const std::vector<T>& v, int32_t i, const T& fallback) {
  return (i >= 0 && static_cast<size_t>(i) < v.size()) ? v[i] : fallback;
}

// True when the surfaces of a planned allocation stay within the size limit.
bool PlannedSizeFits(PixelFormatId format, int32_t width, int32_t height, int32_t mip_count, int64_t elements,
                     bool halve_elements) {
  // Runs before anything is allocated. With the overhead, a million surfaces of 4 bytes count as
  // 68 million bytes instead of 4 million.
  int64_t total = 0;
  for (int32_t l = 0; l < mip_count; ++l) {
    // Must halve as AllocateLayers does: 5 slices count as 5, 2, 1, 1. The cap on the shift keeps
    // it below the width of the 64-bit count.
    const int64_t count = halve_elements ? std::max<int64_t>(elements >> std::min(l, 62), 1) : elements;
    const int64_t level_bytes = GetLevelSize(format, GetMipLevelDimension(width, l), GetMipLevelDimension(height, l), 0);
    // A single surface is checked before the multiplication below, so the product starts from a
    // bounded size.
    if (level_bytes > kMaxSurfaceBytes) return false;
    total += count * (level_bytes + kSurfaceOverhead);
    if (total > kMaxSurfaceBytes) return false;
  }
  return true;
}

void LogTooLarge() { LogPrintf(0, "[ImageSurface::Allocate] Memory allocation error: %s", "image too large"); }

}  // namespace

// The texts start empty in the copy and clear_on_allocate_ starts true, whatever the source had
// set.
ImageInterface::ImageInterface(const ImageInterface& other)
    : data_size_(other.data_size_),
      source_format_(other.source_format_),
      load_option_(other.load_option_),
      srgb_declared_(other.srgb_declared_),
      srgb_encoded_(other.srgb_encoded_),
      kind_(other.kind_) {}

// The target keeps its own texts and its own clear_on_allocate_.
ImageInterface& ImageInterface::operator=(const ImageInterface& other) {
  data_size_ = other.data_size_;
  source_format_ = other.source_format_;
  load_option_ = other.load_option_;
  srgb_declared_ = other.srgb_declared_;
  srgb_encoded_ = other.srgb_encoded_;
  kind_ = other.kind_;
  return *this;
}

int32_t ImageInterface::GetWidth() const { return GetSurface(0, 0).GetWidth(); }
int32_t ImageInterface::GetHeight() const { return GetSurface(0, 0).GetHeight(); }
PixelFormatId ImageInterface::GetFormat() const { return GetSurface(0, 0).GetFormat(); }

bool ImageInterface::IsNull() const {
  const ImageSurface& s = GetSurface(0, 0);
  // The address test catches a missing surface; the others catch one that is stored but has no
  // size or no format.
  return &s == &NullImageSurface || s.GetWidth() == 0 || s.GetHeight() == 0 || s.GetFormat() == 0;
}

// Surfaces appended before a failure stay in the list and in data_size_, so the caller must clear
// both, as AllocateChain, AllocateLayers and ImageCubemap::Allocate do.
bool ImageInterface::AllocateLevel(std::vector<ImageSurface>* level_surfaces, PixelFormatId format, int32_t width,
                                   int32_t height, int32_t level, int32_t count, bool no_storage) {
  const int32_t w = GetMipLevelDimension(width, level);
  const int32_t h = GetMipLevelDimension(height, level);
  level_surfaces->reserve(level_surfaces->size() + count);
  for (int32_t i = 0; i < count; ++i) {
    ImageSurface surface;
    surface.SetNoStorage(no_storage);
    if (clear_on_allocate_)
      surface.Allocate(format, w, h);
    else
      surface.AllocateForOverwrite(format, w, h);
    const int64_t size = surface.GetDataSize();
    // A data size of 0 is the sign that the surface could not be allocated.
    if (size == 0) return false;
    data_size_ += size;
    level_surfaces->push_back(std::move(surface));
  }
  return true;
}

// A result of 0 makes the allocation fail. For 8 × 8, a request for 10 levels gives 4: 8, 4, 2 and
// 1.
int32_t ClampMipCount(int32_t width, int32_t height, int32_t requested) {
  if (requested <= 0) return 0;
  return std::min(requested, GetMipChainLength(width, height, 1));
}

// ---- ImageMipChain, Image2D, ImageNonResident ----

void ImageMipChain::ReleaseStorage() {
  // data_size_ is left alone, so GetDataSize and IsEmpty answer as they did before the release.
  for (ImageSurface& surface : surfaces_) surface.ReleaseStorage();
}

const ImageSurface& ImageMipChain::GetSurface(int32_t level) const { return At(surfaces_, level, NullImageSurface); }

// The fallback is one object shared by all bitmaps, so check the level or IsNull before writing
// through the result.
ImageSurface& ImageMipChain::GetSurface(int32_t level) {
  return (level >= 0 && static_cast<size_t>(level) < surfaces_.size()) ? surfaces_[level] : NullImageSurface;
}

bool ImageMipChain::AllocateChain(PixelFormatId format, int32_t width, int32_t height, int32_t mip_count) {
  // The old image goes first: a refused request leaves the bitmap empty, not unchanged.
  surfaces_.clear();
  data_size_ = 0;
  const int32_t levels = ClampMipCount(width, height, mip_count);
  if (levels == 0) return false;
  if (!PlannedSizeFits(format, width, height, levels, 1, false)) {
    LogTooLarge();
    return false;
  }
  // ImageNonResident differs from Image2D in this flag alone; the size limit above applies to it
  // as well.
  const bool no_storage = kind_ == kBitmapImageNonResident;
  for (int32_t l = 0; l < levels; ++l) {
    if (!AllocateLevel(&surfaces_, format, width, height, l, 1, no_storage)) {
      surfaces_.clear();
      data_size_ = 0;
      return false;
    }
  }
  return true;
}

// Delegating to the default constructor sets the kind, which AllocateChain reads. The result is
// dropped, so callers test IsNull.
Image2D::Image2D(PixelFormatId format, int32_t width, int32_t height, int32_t mip_count) : Image2D() {
  AllocateChain(format, width, height, mip_count);
}

Image2D::Image2D(int32_t width, int32_t height, const Color& colour_a, const Color& colour_b, int32_t cell_width,
                 int32_t cell_height)
    : Image2D() {
  FillCheckerboard(width, height, 1, colour_a, colour_b, cell_width, cell_height);
}

bool Image2D::Allocate(PixelFormatId format, int32_t width, int32_t height, int32_t mip_count) {
  return AllocateChain(format, width, height, mip_count);
}

bool Image2D::FillCheckerboard(int32_t width, int32_t height, int32_t mip_count, const Color& colour_a,
                               const Color& colour_b, int32_t cell_width, int32_t cell_height) {
  if (!AllocateChain(RGBA8_UNORM, width, height, mip_count)) return false;
  // Cells keep their pixel size at each level: with cells 8 wide, a 64-wide image shows 8 across
  // at level 0 and 4 at level 1.
  for (ImageSurface& s : surfaces_)
    s.FillCheckerboard(s.GetWidth(), s.GetHeight(), colour_a, colour_b, cell_width, cell_height);
  return true;
}

ImageNonResident::ImageNonResident(PixelFormatId format, int32_t width, int32_t height, int32_t mip_count)
    : ImageNonResident() {
  AllocateChain(format, width, height, mip_count);
}

bool ImageNonResident::Allocate(PixelFormatId format, int32_t width, int32_t height, int32_t mip_count) {
  return AllocateChain(format, width, height, mip_count);
}

// ---- ImageLayered and its classes ----

const ImageSurface& ImageLayered::GetSurface(int32_t index, int32_t level) const {
  if (level < 0 || static_cast<size_t>(level) >= levels_.size()) return NullImageSurface;
  return At(levels_[level], index, NullImageSurface);
}

ImageSurface& ImageLayered::GetSurface(int32_t index, int32_t level) {
  if (level < 0 || static_cast<size_t>(level) >= levels_.size()) return NullImageSurface;
  std::vector<ImageSurface>& surfaces = levels_[level];
  // The valid range depends on the level: in a volume of 5 slices, index 3 exists at level 0 but
  // not at level 1, which stores 2.
  return (index >= 0 && static_cast<size_t>(index) < surfaces.size()) ? surfaces[index] : NullImageSurface;
}

// Counts what is stored, whereas GetDepth gives the count that was asked for.
int32_t ImageLayered::GetElementCount(int32_t level) const {
  if (level < 0 || static_cast<size_t>(level) >= levels_.size()) return 0;
  return static_cast<int32_t>(levels_[level].size());
}

void ImageLayered::ReleaseStorage() {
  for (std::vector<ImageSurface>& level : levels_) {
    for (ImageSurface& surface : level) surface.ReleaseStorage();
  }
}

void ImageLayered::FreeSurfaces() {
  levels_.clear();
  data_size_ = 0;
}

bool ImageLayered::AllocateLayers(PixelFormatId format, int32_t width, int32_t height, int32_t count,
                                  int32_t mip_count, bool halve_elements) {
  FreeSurfaces();
  // Depth does not lengthen the chain: a 4 × 4 volume of 16 slices gets at most 3 levels, and the
  // last still has 4 slices.
  const int32_t levels = ClampMipCount(width, height, mip_count);
  // Stored before a volume's minimum of one slice applies, so a volume asked for with 0 slices
  // reports depth 0 while holding one per level.
  element_count_ = std::max(count, 0);
  // Volumes and animations keep at least one slice or frame per level, even for a count of 0.
  if (halve_elements) count = std::max(count, 0);
  // Arrays and cube-map arrays need a positive count; volumes and animations pass with 0.
  if (levels == 0 || (count <= 0 && !halve_elements)) return false;
  if (!PlannedSizeFits(format, width, height, levels, std::max(count, 1), halve_elements)) {
    LogTooLarge();
    return false;
  }
  levels_.resize(levels);
  for (int32_t l = 0; l < levels; ++l) {
    // The shift is capped below the width of a 32-bit int; this must stay in step with the halving
    // in PlannedSizeFits.
    const int32_t elements = halve_elements ? std::max(count >> std::min(l, 30), 1) : count;
    if (!AllocateLevel(&levels_[l], format, width, height, l, elements, false)) {
      FreeSurfaces();
      return false;
    }
  }
  return true;
}

Image2DArray::Image2DArray(PixelFormatId format, int32_t width, int32_t height, int32_t array_size,
                           int32_t mip_count)
    : Image2DArray() {
  Allocate(format, width, height, array_size, mip_count);
}

bool Image2DArray::Allocate(PixelFormatId format, int32_t width, int32_t height, int32_t array_size,
                            int32_t mip_count) {
  return AllocateLayers(format, width, height, array_size, mip_count, false);
}

ImageCubemapArray::ImageCubemapArray(PixelFormatId format, int32_t width, int32_t height, int32_t cube_count,
                                     int32_t mip_count)
    : ImageCubemapArray() {
  Allocate(format, width, height, cube_count, mip_count);
}

bool ImageCubemapArray::Allocate(PixelFormatId format, int32_t width, int32_t height, int32_t cube_count,
                                 int32_t mip_count) {
  // Dividing the limit avoids overflow in the product: up to 357913941 cubes can be multiplied by
  // 6. Other counts become 0, which AllocateLayers refuses.
  const int32_t faces = cube_count > 0 && cube_count <= INT32_MAX / 6 ? cube_count * 6 : 0;
  return AllocateLayers(format, width, height, faces, mip_count, false);
}

Image3D::Image3D(PixelFormatId format, int32_t width, int32_t height, int32_t depth, int32_t mip_count)
    : Image3D() {
  Allocate(format, width, height, depth, mip_count);
}

bool Image3D::Allocate(PixelFormatId format, int32_t width, int32_t height, int32_t depth, int32_t mip_count) {
  return AllocateLayers(format, width, height, depth, mip_count, true);
}

ImageAnimation::ImageAnimation(PixelFormatId format, int32_t width, int32_t height, int32_t frame_count)
    : ImageAnimation() {
  Allocate(format, width, height, frame_count);
}

bool ImageAnimation::Allocate(PixelFormatId format, int32_t width, int32_t height, int32_t frame_count) {
  // Cleared first, so a failed allocation leaves no durations from the previous animation.
  frame_durations_.clear();
  // With a single level nothing is halved; the flag serves to give a request for 0 frames one
  // frame.
  if (!AllocateLayers(format, width, height, frame_count, 1, true)) return false;
  // Sized by the stored frames, not by frame_count, so that the one frame of a 0-frame request has
  // a duration too.
  frame_durations_.assign(GetElementCount(0), 0);
  return true;
}

const ImageSurface& ImageAnimation::GetSurface(int32_t, int32_t) const { return ImageLayered::GetSurface(0, 0); }
ImageSurface& ImageAnimation::GetSurface(int32_t, int32_t) { return ImageLayered::GetSurface(0, 0); }
// The qualified call is needed: a plain GetSurface(frame, 0) would reach the override above and
// give frame 0 whatever the argument.
const ImageSurface& ImageAnimation::GetSurface(int32_t frame) const { return ImageLayered::GetSurface(frame, 0); }
ImageSurface& ImageAnimation::GetSurface(int32_t frame) { return ImageLayered::GetSurface(frame, 0); }

// The temporary 0 outlives the call to At, and the value is copied on return. An unknown frame has
// duration 0.
int32_t ImageAnimation::GetFrameDuration(int32_t frame) const { return At(frame_durations_, frame, 0); }

void ImageAnimation::SetFrameDuration(int32_t frame, int32_t duration) {
  if (frame >= 0 && static_cast<size_t>(frame) < frame_durations_.size()) frame_durations_[frame] = duration;
}

// ---- ImageCubemap ----

ImageCubemap::ImageCubemap(PixelFormatId format, int32_t width, int32_t height, int32_t mip_count)
    : ImageCubemap() {
  Allocate(format, width, height, mip_count);
}

void ImageCubemap::ReleaseStorage() {
  for (std::vector<ImageSurface>& face : faces_) {
    for (ImageSurface& surface : face) surface.ReleaseStorage();
  }
}

void ImageCubemap::FreeSurfaces() {
  for (auto& face : faces_) face.clear();
  data_size_ = 0;
}

bool ImageCubemap::Allocate(PixelFormatId format, int32_t width, int32_t height, int32_t mip_count) {
  FreeSurfaces();
  const int32_t levels = ClampMipCount(width, height, mip_count);
  if (levels == 0) return false;
  if (!PlannedSizeFits(format, width, height, levels, 6, false)) {
    LogTooLarge();
    return false;
  }
  // Stored face first, then level, the reverse of ImageLayered. Each call appends one surface, so
  // level l lands at index l of its face.
  for (auto& face : faces_) {
    for (int32_t l = 0; l < levels; ++l) {
      if (!AllocateLevel(&face, format, width, height, l, 1, false)) {
        // Drops the finished faces too; GetNumMipmap looks at face 0 alone and relies on all six
        // having the same levels.
        FreeSurfaces();
        return false;
      }
    }
  }
  return true;
}

bool ImageCubemap::FillCheckerboard(int32_t width, int32_t height, int32_t mip_count, const Color& colour_a,
                                    const Color& colour_b, int32_t cell_width, int32_t cell_height) {
  if (!Allocate(RGBA8_UNORM, width, height, mip_count)) return false;
  for (auto& face : faces_)
    for (ImageSurface& s : face)
      s.FillCheckerboard(s.GetWidth(), s.GetHeight(), colour_a, colour_b, cell_width, cell_height);
  return true;
}

const ImageSurface& ImageCubemap::GetSurface(int32_t face, int32_t level) const {
  if (face < 0 || face >= 6) return NullImageSurface;
  return At(faces_[face], level, NullImageSurface);
}

ImageSurface& ImageCubemap::GetSurface(int32_t face, int32_t level) {
  if (face < 0 || face >= 6 || level < 0 || static_cast<size_t>(level) >= faces_[face].size())
    return NullImageSurface;
  return faces_[face][level];
}

// ---- UndefinedBitmapData ----

UndefinedBitmapData::UndefinedBitmapData(const std::string& text, int32_t kind)
    : ImageInterface(kind), text_(text) {
  // Gives the placeholder surface format 0 and no size. The getters return it for any index, so a
  // caller that skips IsNull still gets a valid reference.
  surface_.Allocate(0, 0, 0);
}

}  // namespace qel
