// Writes the input files of the whole-process measurement: photo.png and photo.jpg of SIZE² pixels
// in FOLDER, the same pictures the codec benchmark decodes.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/BenchImages.h"

int main(int argc, char** argv) {
  const int size = argc == 3 ? std::atoi(argv[2]) : 0;
  if (size <= 0) {
    std::fprintf(stderr, "usage: %s FOLDER SIZE\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const auto side = static_cast<uint32_t>(size);
  if (!qel::bench::WriteFile(folder + "/photo.png", qel::bench::PhotoPng(side, side)) ||
      !qel::bench::WriteFile(folder + "/photo.jpg", qel::bench::PhotoJpeg(side, side))) {
    std::fprintf(stderr, "cannot write into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
