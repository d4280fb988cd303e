/*
 * Sets environment variables and small files, then compares the folders the library reports with
 * expected paths. Each test that changes the environment points HOME at a scratch folder first, so
 * the expected defaults are built from a known prefix. The lookups run while the overrides are in
 * scope, one table row at a time.
 */
#include <gtest/gtest.h>

#include "QelPlatform/KnownFolders.h"
#include "support/FifoWithoutWriter.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"

namespace qel::platform {
namespace {

TEST(KnownFolders, XdgVariablesWinWhenAbsolute) {
  test::ScratchDir home;
  const std::string h = home.Root().string();
  test::ScopedEnv home_env("HOME", h.c_str());
  struct Case {
    const char* data_home;
    const char* tmpdir;
    const char* cache_home;
    std::string data;
    std::string temp;
    std::string cache;
  };
  // Trailing slashes are dropped, even two of them: "/data/cache//" becomes "/data/cache". A
  // relative, unset or empty variable counts as absent, giving the default under HOME, or "/tmp"
  // for the temporary folder.
  const Case cases[] = {
      {"/data/share/", "/scratch/tmp/", "/data/cache//", "/data/share", "/scratch/tmp", "/data/cache"},
      {"relative/share", nullptr, "relative/cache", h + "/.local/share", "/tmp", h + "/.cache"},
      {nullptr, "", nullptr, h + "/.local/share", "/tmp", h + "/.cache"},
  };
  for (const Case& c : cases) {
    test::ScopedEnv data("XDG_DATA_HOME", c.data_home);
    test::ScopedEnv temp("TMPDIR", c.tmpdir);
    test::ScopedEnv cache("XDG_CACHE_HOME", c.cache_home);
    EXPECT_EQ(GetLocalAppDataFolder(), c.data);
    EXPECT_EQ(GetTempFolder(), c.temp);
    EXPECT_EQ(GetCacheFolder(), c.cache);
  }
}

TEST(KnownFolders, DocumentsFollowTheUserDirs) {
  test::ScratchDir home;
  const std::string h = home.Root().string();
  test::ScopedEnv home_env("HOME", h.c_str());
  test::ScopedEnv config("XDG_CONFIG_HOME", home.Path("config").c_str());
  struct Case {
    const char* file;  // null: no user-dirs file
    std::string documents;
  };
  // An entry that names the home folder itself counts as no documents folder, so "$HOME" yields
  // the same default as a missing file.
  const Case cases[] = {
      {nullptr, h + "/Documents"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papiere\"\n", h + "/Papiere"},
      {"XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n", "/srv/docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", h + "/Documents"},
  };
  for (const Case& c : cases) {
    // Clears the previous row's file; on the first row there is none, which remove() reports by
    // returning false, not by throwing.
    std::filesystem::remove(home.Path("config/user-dirs.dirs"));
    if (c.file) home.WriteFile("config/user-dirs.dirs", c.file);
    EXPECT_EQ(GetDocumentsFolder(), c.documents) << (c.file ? c.file : "no file");
  }
  // Only a regular file is read.
  std::filesystem::remove(home.Path("config/user-dirs.dirs"));
  const auto read = [&] { EXPECT_EQ(GetDocumentsFolder(), h + "/Documents"); };
  EXPECT_TRUE(test::ReturnsOnAFifoWithoutWriter(home.Path("config/user-dirs.dirs"), read)) << "waited for a writer";
}

TEST(KnownFolders, ModuleComputerAndUserAreKnown) {
  std::string module = GetModulePath();
  ASSERT_FALSE(module.empty());
  EXPECT_EQ(module.front(), '/');
  // The expected name is that of the test executable, so renaming the build target means changing
  // it here.
  EXPECT_EQ(module.substr(module.rfind('/') + 1), "QelPlatform_Tests");
  EXPECT_FALSE(GetComputerName().empty());
  EXPECT_FALSE(GetUserName().empty());
}

}  // namespace
}  // namespace qel::platform
