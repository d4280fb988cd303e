// Paths split into levels, file name, root, extension and folders, with "\" and "/" both separators.
#include <gtest/gtest.h>

#include "QelGraphics/ImageIO/PathName.h"

namespace qel {
namespace {

TEST(PathName, SplitsIntoLevelsNamesAndFolders) {
  const struct {
    const char* path;
    int32_t levels;
    const char* extension;
    const char* file_name;
    const char* root;
    const char* folder;         // GetDirectory(1)
    const char* parent_folder;  // GetDirectory(2)
  } cases[] = {
      {"C:\\img\\a.png", 1, "png", "a.png", "C:", "C:\\img", "C:/"},
      {"C:\\a.png", 0, "png", "a.png", "C:", "C:/", "C:/"},
      {"a/b/c.png", 1, "png", "c.png", "a", "a/b", "a/"},
      {"/a.png", 0, "png", "a.png", "", "/", "/"},
      {"/data/img/a.png", 2, "png", "a.png", "", "/data/img", "/data"},
      // A "." in a folder while the file has none: the extension runs from the folder's dot.
      {"/data/build.2/readme", 2, "2/readme", "readme", "", "/data/build.2", "/data"},
      // The later of the two kinds of separator wins; the root is cut at the first "\" before any "/".
      {"/srv\\img/sub\\a.tga", 3, "tga", "a.tga", "/srv", "/srv\\img/sub", "/srv\\img"},
      {"/data/img/", 2, "", "", "", "/data/img", "/data"},
      {"a.png", 0, "png", "a.png", "", "/", "/"},
      {"", 0, "", "", "", "/", "/"},
  };
  for (const auto& c : cases) {
    const PathName name(c.path);
    EXPECT_EQ(name.GetLevels(), c.levels) << c.path;
    EXPECT_EQ(name.GetExtension(), c.extension) << c.path;
    EXPECT_EQ(name.GetFileName(), c.file_name) << c.path;
    EXPECT_EQ(name.GetRoot(), c.root) << c.path;
    EXPECT_EQ(name.GetDirectory(0), ".") << c.path;
    EXPECT_EQ(name.GetDirectory(-3), ".") << c.path;
    EXPECT_EQ(name.GetDirectory(1), c.folder) << c.path;
    EXPECT_EQ(name.GetDirectory(2), c.parent_folder) << c.path;
    EXPECT_EQ(name.GetDirectory(name.GetLevels() + 1), name.GetRoot() + "/") << c.path;
  }
}

TEST(PathName, EveryFolderLevelUpToTheRoot) {
  const PathName name("/home/user/textures/wood.dds");
  const char* expected[] = {".", "/home/user/textures", "/home/user", "/home", "/", "/"};
  for (int32_t n = 0; n < 6; ++n) EXPECT_EQ(name.GetDirectory(n), expected[n]) << n;
}

}  // namespace
}  // namespace qel
