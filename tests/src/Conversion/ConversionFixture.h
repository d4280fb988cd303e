#pragma once
// Shared by the conversion tests: runs of the tool with a captured transcript, and small pictures
// written as the tool's input files.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "Conversion/ConversionTool.h"
#include "QelGraphics/ImageIO/ScratchDds.h"
#include "QelGraphics/ImageIO/ScratchImageWriter.h"
#include "TextureKit/TextureProcessing.h"

namespace dravolith::test {

struct ToolRun {
  int code = -1;
  std::string out;
};

inline ToolRun RunTool(std::vector<std::string> args, ConversionImageSlot* slot = nullptr) {
  args.insert(args.begin(), "texconv");
  ToolRun run;
  ConversionOutput output(&run.out);
  run.code = RunConversionTool(args, slot, output);
  return run;
}

// A smooth picture with an alpha ramp: every texel differs from its neighbours a little.
inline texkit::ScratchImage SmoothPicture(uint64_t width, uint64_t height,
                                          texkit::DxgiFormat format = texkit::DxgiFormat::R8G8B8A8_UNORM) {
  texkit::ScratchImage image;
  EXPECT_TRUE(image.Initialize2D(texkit::DxgiFormat::R8G8B8A8_UNORM, width, height, 1, 1).IsOk());
  const texkit::Surface& s = image.GetImages()[0];
  for (uint64_t y = 0; y < height; ++y)
    for (uint64_t x = 0; x < width; ++x) {
      uint8_t* t = s.Row(y) + x * 4;
      t[0] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.11 + y * 0.05));
      t[1] = static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
      t[2] = static_cast<uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
      t[3] = static_cast<uint8_t>(255 - (x + y) % 64);
    }
  if (format == texkit::DxgiFormat::R8G8B8A8_UNORM) return image;
  texkit::ScratchImage converted;
  EXPECT_TRUE(texkit::Convert(image, format, 0, 0.5f, &converted).IsOk());
  return converted;
}

inline std::string WritePicture(const std::string& path, const texkit::ScratchImage& image) {
  const std::string extension = path.substr(path.find_last_of('.') + 1);
  qel::ScratchFileType type = qel::ScratchFileType::kDds;
  EXPECT_TRUE(qel::ScratchFileTypeFromName(extension, &type)) << path;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  EXPECT_TRUE(qel::SaveScratchImageFile(image, type, path).IsOk()) << path;
  return path;
}

// Runs the body with the working folder set to `folder`, and restores it.
class InFolder {
 public:
  explicit InFolder(const std::string& folder) {
    char buffer[4096];
    if (getcwd(buffer, sizeof buffer)) saved_ = buffer;
    EXPECT_EQ(chdir(folder.c_str()), 0);
  }
  ~InFolder() {
    if (!saved_.empty()) (void)!chdir(saved_.c_str());
  }

 private:
  std::string saved_;
};

}  // namespace dravolith::test
