// The baseline of the whole-process measurement: the image library alone, used as its example
// programs use it (bench/common/LibraryDecode.h), decoding the PNG or JPEG file named on the
// command line to RGBA into one buffer; it prints what bench/process/Sample.h describes.
#include <cstdio>
#include <cstring>

#include "Sample.h"
#include "common/LibraryDecode.h"

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "png") != 0 && std::strcmp(argv[1], "jpeg") != 0)) {
    std::fprintf(stderr, "usage: %s png|jpeg IMAGE\n", argv[0]);
    return 2;
  }
  qel::bench::RgbaImage image;
  const bool png = std::strcmp(argv[1], "png") == 0;
  if (!(png ? qel::bench::DecodePngFileToRgba(argv[2], &image) : qel::bench::DecodeJpegFileToRgba(argv[2], &image))) {
    std::fprintf(stderr, "%s: not decoded\n", argv[2]);
    return 1;
  }
  qel::bench::PrintRgbaSample(image.pixels.get(), size_t{image.width} * 4, image.width, image.height);
  return 0;
}
