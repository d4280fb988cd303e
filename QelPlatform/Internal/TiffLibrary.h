#pragma once
// libtiff, loaded when the first TIFF file is read or written.
#include <tiffio.h>

#include <string>

#include "QelPlatform/SharedLibrary.h"

namespace qel::platform {

#define QEL_TIFF_SYMBOLS(X)                                                                                       \
  X(TIFFClientOpenExt) X(TIFFClose) X(TIFFComputeTile) X(TIFFDefaultStripSize) X(TIFFFlush) X(TIFFGetField)       \
  X(TIFFGetFieldDefaulted) X(TIFFIsTiled) X(TIFFNumberOfStrips) X(TIFFOpenOptionsAlloc) X(TIFFOpenOptionsFree)    \
  X(TIFFOpenOptionsSetErrorHandlerExtR) X(TIFFOpenOptionsSetMaxSingleMemAlloc)                                    \
  X(TIFFOpenOptionsSetWarningHandlerExtR) X(TIFFReadEncodedStrip) X(TIFFReadEncodedTile)                          \
  X(TIFFReadRGBAImageOriented) X(TIFFScanlineSize64) X(TIFFSetField) X(TIFFTileRowSize64) X(TIFFTileSize64)       \
  X(TIFFWriteDirectory) X(TIFFWriteScanline)

struct TiffLibrary {
  QEL_TIFF_SYMBOLS(QEL_LIBRARY_SYMBOL)
  bool Bind(const SharedLibrary& library, std::string* error) { return true QEL_TIFF_SYMBOLS(QEL_BIND_SYMBOL); }
};

// Null, with the reason in `error`, when the library cannot be loaded.
inline const TiffLibrary* LoadTiffLibrary(std::string* error) {
  return BindSharedLibrary<TiffLibrary>(DRAV_TIFF_LIBRARY, error);
}

}  // namespace qel::platform
