#pragma once
// The OpenGL values of every format id: the internal format (kept in the pixel-format table's native
// column), the pixel-transfer format and the pixel type, as the OpenGL device writes them into the table
// when it starts. The values are constants, so a reader that looks a format up by its OpenGL values
// (KTX) can do so on any thread before a device exists.
#include <cstdint>

#include "QelGraphics/Bitmap/PixelFormat.h"

namespace qel {

struct OpenGLFormatColumns {
  int32_t internal_format = 0;
  int32_t format = 0;  // 0 for compressed formats
  int32_t type = 0;    // 0 for compressed formats
  bool operator==(const OpenGLFormatColumns&) const = default;
};

// The columns of a format id; all 0 when OpenGL has no equivalent or the id is outside the table.
OpenGLFormatColumns GetOpenGLFormatColumns(PixelFormatId id);

// The smallest format id whose columns equal the three values, searched up to but not including
// BITFMT_END_GFX_FORMATS; UNKNOWN when none does.
PixelFormatId FindPixelFormatByOpenGLColumns(int32_t internal_format, int32_t format, int32_t type);

// Writes the three columns of every row that has an OpenGL equivalent into the pixel-format table; rows
// for which OpenGL knows only an internal format keep their other two columns.
void WriteOpenGLFormatColumns();

}  // namespace qel
