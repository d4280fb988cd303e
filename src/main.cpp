#include <cstdio>
#include <cstring>

#include "QelPlatform/VersionInfo.h"
#include "VersionInfo.h"

// The viewer's start-up arrives with the application shell; until then the program answers
// the informational options and says plainly that it cannot show images yet.
int main(int argc, char** argv) {
  qel::platform::SetVersionRecord({dravolith::kProductName, dravolith::kProductVersion, dravolith::kFileVersion});
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-v") || !std::strcmp(argv[i], "--version")) {
      std::printf("%s %s\n", dravolith::kProductName, dravolith::kProductVersion);
      return 0;
    }
    if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
      std::printf("usage: dravolith [-h] [-v] [-gfx opengl|d3d12|vulkan] [-newinstance] [image files...]\n");
      return 0;
    }
  }
  std::fprintf(stderr,
               "dravolith: this build has the toolkit's foundation only; the viewer window is not built yet, "
               "so no image can be shown.\n");
  return 1;
}
