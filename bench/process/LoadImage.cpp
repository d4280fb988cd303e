// The viewer's load path as a program of its own: the load chain reads the file named on the
// command line into a bitmap, as opening it in the viewer does, and the program prints what
// bench/process/Sample.h describes.
#include <cstdio>
#include <memory>

#include "QelGraphics/ImageIO/ImageLoader.h"
#include "Sample.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s IMAGE\n", argv[0]);
    return 2;
  }
  std::unique_ptr<qel::ImageInterface> bitmap = qel::LoadBitmapFromFile(argv[1], 0);
  if (!bitmap || bitmap->IsNull()) {
    std::fprintf(stderr, "%s: not loaded\n", argv[1]);
    return 1;
  }
  if (bitmap->GetFormat() != qel::RGBA8_UNORM) {
    std::fprintf(stderr, "%s: loaded as format %d, not RGBA8\n", argv[1], bitmap->GetFormat());
    return 1;
  }
  const qel::ImageSurface& surface = bitmap->GetSurface(0);
  qel::bench::PrintRgbaSample(surface.GetData(), static_cast<size_t>(surface.GetPitch()),
                              static_cast<uint32_t>(bitmap->GetWidth()), static_cast<uint32_t>(bitmap->GetHeight()));
  return 0;
}
