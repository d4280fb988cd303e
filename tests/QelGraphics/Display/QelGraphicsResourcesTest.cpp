// The graphics globals and the resource search paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QelCore/Platform.h"
#include "QelCore/SystemUtilities.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelGraphics/Display/QelGraphicsResources.h"
#include "QelGraphics/Display/RunTimeStats.h"
#include "support/ScratchDir.h"

namespace qel {
namespace {

TEST(QelGraphicsResources, GlobalsExistBeforeMainOnce) {
  // This file, the library's files and the test's other inclusions each count one initialiser.
  EXPECT_GT(GraphicsGlobalsInitializer::GetLiveCount(), 1);
  EXPECT_TRUE(GraphicsGlobalsInitializer::IsReady());
  // Addresses are compared here, so the getters must return the very objects the globals point at,
  // not equal copies.
  EXPECT_EQ(&GetRenderingStats(), globals::rendering_stats);
  EXPECT_EQ(&GetQelGraphicsResources(), globals::graphics_resources);
}

TEST(QelGraphicsResources, ApplicationFoldersComeFirstAndRepeatsStandOnce) {
  QelGraphicsResources resources;
  // Clearing first leaves only the paths this test adds, which the exact comparison below depends
  // on.
  resources.ClearSearchPaths();
  resources.AddSearchPath("./art");
  resources.AddSearchPath("../../data");
  resources.InitializeSearchPaths();
  // The order counts as well as the contents. "../../data" was added before InitializeSearchPaths,
  // so it keeps its early place and does not appear a second time beside its Fonts, Meshes and
  // UITextures subfolders at the end.
  const std::vector<std::string> expected = {"./art", "../../data", ComputeProgramDirectory() + "data/UITextures", "",
                                             "./",             "../",                "../../",
                                             "../data",        "../data/Fonts",      "../data/Meshes",
                                             "../data/UITextures", "../../data/Fonts", "../../data/Meshes",
                                             "../../data/UITextures"};
  EXPECT_EQ(resources.GetSearchPaths(), expected);
}

TEST(QelGraphicsResources, FindsFilesInTheFoldersInOrder) {
  InitializeCore();
  test::ScratchDir scratch;
  scratch.WriteFile("second/Painter.xml", "<a/>");
  scratch.WriteFile("third/Painter.xml", "<b/>");
  QelGraphicsResources resources;
  resources.ClearSearchPaths();
  // Nothing is written under "first", so the search has to pass over a folder without the file.
  // Both later folders hold it, and "second" wins because it was added earlier.
  resources.AddSearchPath(scratch.Path("first"));
  resources.AddSearchPath(scratch.Path("second"));
  resources.AddSearchPath(scratch.Path("third"));
  EXPECT_EQ(resources.FindResourceLocation("Painter.xml", true), scratch.Path("second") + "/Painter.xml");
  // A missing file gives an empty string whichever value the flag has.
  EXPECT_EQ(resources.FindResourceLocation("Missing.xml", false), "");
  EXPECT_EQ(resources.FindResourceLocation("Missing.xml", true), "");
}

}  // namespace
}  // namespace qel
