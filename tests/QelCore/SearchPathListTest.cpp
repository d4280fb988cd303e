#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QelCore/SearchPathList.h"
#include "support/ScratchDir.h"

namespace qel {
namespace {

using Paths = std::vector<std::string>;

TEST(SearchPathList, KeepsOrderAndDropsExactDuplicates) {
  SearchPathList list;
  EXPECT_EQ(list.GetSearchPaths(), Paths({""}));
  list.AddSearchPath("data");
  list.AddSearchPath("data");
  list.AddSearchPath("data/");
  EXPECT_EQ(list.AddSearchPaths({"art", "data", "art", "Data"}), 4);
  EXPECT_EQ(list.GetSearchPaths(), Paths({"", "data", "data/", "art", "Data"}));
  list.Clear();
  EXPECT_TRUE(list.GetSearchPaths().empty());
}

TEST(SearchPathList, FindFileTriesTheNameThenEachFolderThenShorterNames) {
  test::ScratchDir scratch;
  struct Case {
    const char* what;
    std::vector<std::string> files;  // created under the scratch folder
    std::string name;
    std::string found;  // relative to the scratch folder, empty for none
  };
  const Case cases[] = {
      {"second folder", {"data/UI/a.png"}, "UI/a.png", "data/UI/a.png"},
      {"first folder wins", {"art/UI/a.png", "data/UI/a.png"}, "UI/a.png", "art/UI/a.png"},
      {"shorter name in the first folder", {"art/a.png"}, "UI/a.png", "art/a.png"},
      {"shorter names only in the first folder", {"data/a.png"}, "UI/a.png", ""},
      {"shortest last", {"art/a.png", "art/x/a.png"}, "UI/x/a.png", "art/x/a.png"},
      {"nothing", {}, "UI/a.png", ""},
      {"empty name", {"art/a.png"}, "", ""},
      {"trailing separator", {"art/a.png"}, "UI/", ""},
  };
  for (const Case& c : cases) {
    test::ScratchDir root;
    SearchPathList list;
    // The second folder ends in a separator and is joined without another.
    list.AddSearchPaths({root.Path("art"), root.Path("data") + "/"});
    for (const std::string& file : c.files) root.WriteFile(file, "x");
    std::string expected = c.found.empty() ? "" : root.Path(c.found);
    std::string got = list.FindFile(c.name);
    EXPECT_EQ(got, expected) << c.what;
  }
  // The name itself, absolute or relative, comes first; a new list finds nothing else but shorter names.
  std::string absolute = scratch.WriteFile("direct.txt", "x");
  SearchPathList fresh;
  EXPECT_EQ(fresh.FindFile(absolute), absolute);
  EXPECT_EQ(fresh.FindFile("no/such/direct.txt"), "");
  fresh.Clear();
  EXPECT_EQ(fresh.FindFile(absolute), absolute);
  fresh.AddSearchPath(scratch.Root().string());
  EXPECT_EQ(fresh.FindFile("no/such/direct.txt"), scratch.Root().string() + "/direct.txt");
}

}  // namespace
}  // namespace qel
