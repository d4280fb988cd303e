#pragma once
// Texture resources and device textures made from a raw RGBA dump held in memory, the form in which the
// toolkit's built-in pictures are compiled into the program. Both need the calling thread's display,
// whose engine makes the device copy.
#include <cstddef>

#include "QelCore/Object.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "QelGraphics/Device/IOpenGLTexture.h"

namespace qel {

// A 2D texture resource holding the block's image, uploaded into the engine's copy should one exist;
// null when the block is not a valid raw dump of at most block_size bytes.
ObjectRef<Texture2D> CreateTexture2DFromRawData(const void* block, size_t block_size);
// The device texture of the block's image; the resource it came from is gone again. Null when the
// block is not a valid dump or the device made no 2D texture.
ObjectRef<IOpenGLTexture2D> CreateDeviceTextureFromRawData(const void* block, size_t block_size);

}  // namespace qel
