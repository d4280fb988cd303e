#pragma once
// Converted textures written as image files: DDS (ScratchDds.h), TGA through the TGA writer, BMP,
// JPEG, PNG and TIFF through the platform's encoders. HD Photo has no encoder here: its writes fail.
#include <cstdint>
#include <string>

#include "TextureKit/TextureProcessing.h"

namespace qel {

enum class ScratchFileType : uint8_t { kBmp, kJpeg, kPng, kDds, kTga, kTiff, kHdPhoto };

// The type of a file-type name ("bmp", "jpg", "jpeg", "png", "dds", "tga", "tif", "tiff", "wdp",
// "hdp", any case); false for another name.
bool ScratchFileTypeFromName(const std::string& name, ScratchFileType* type);
// The extension written for a type: "bmp", "jpg", "png", "dds", "tga", "tif" or "wdp".
const char* ScratchFileTypeExtension(ScratchFileType type);

// DDS takes every item and level (dds_flags: DdsScratchWriteFlags); TGA, BMP, JPEG and PNG the first
// image; TIFF level 0 of every item (of a volume, every slice) as its pages. Texels are written at 8
// bits, or at 16 where PNG and TIFF can keep more; sRGB codes are written as they stand.
texkit::Result SaveScratchImageFile(const texkit::ScratchImage& image, ScratchFileType type, const std::string& path,
                                    uint32_t dds_flags = 0);

}  // namespace qel
