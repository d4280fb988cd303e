#pragma once
// DDS files as scratch images for texture conversion: every DXGI format as the file states it
// (typeless ones kept for the caller to resolve), legacy headers mapped to their DXGI formats, and
// the writer of both header kinds, the DX10 one with the alpha mode.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "TextureKit/TextureProcessing.h"

namespace qel {

class ImageDataSource;

enum DdsScratchReadFlags : uint32_t {
  kDdsReadDefault = 0,
  kDdsReadLegacyDword = 1,      // rows of uncompressed legacy data padded to 4 bytes
  kDdsReadExpandLuminance = 2,  // L8, L16, A8L8, A4L4, P8 and A8P8 become RGBA
};

// Fails with a printable message for a file that is not DDS, a format it cannot take, a header that
// contradicts itself (a mip count beyond the chain, a pitch smaller than a row, a partial cube) or
// data shorter than the header claims.
texkit::Result LoadDDSScratchImage(ImageDataSource& source, uint32_t flags, texkit::ScratchImage* image);
texkit::Result LoadDDSScratchImageFromMemory(const void* data, size_t size, uint32_t flags, texkit::ScratchImage* image);
texkit::Result LoadDDSScratchImageFromFile(const std::string& path, uint32_t flags, texkit::ScratchImage* image);

enum DdsScratchWriteFlags : uint32_t {
  kDdsWriteDefault = 0,
  kDdsWriteForceDX10 = 1,  // the DX10 header even where a legacy one would do
};

// A legacy header where the format, the layout and the alpha mode fit one; the DX10 header
// otherwise (arrays, cube arrays, formats without a legacy code, a premultiplied or custom alpha
// mode that DXT2/DXT4 cannot say).
texkit::Result SaveDDSScratchImage(const texkit::ScratchImage& image, uint32_t flags, std::vector<uint8_t>* file);
texkit::Result SaveDDSScratchImageToFile(const texkit::ScratchImage& image, uint32_t flags, const std::string& path);

// Writes bytes to path; a failure removes what was written and says why.
texkit::Result WriteImageFileBytes(const std::string& path, const std::vector<uint8_t>& bytes, const char* caller);

}  // namespace qel
