#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "base/testing/temp_dir.hpp"
#include "shell/app_dirs/app_dirs.hpp"

namespace brevanto {
namespace app_dirs_test {

using app_dirs::DataDir;
using app_dirs::Mode;
namespace fs = std::filesystem;

std::map<std::string, std::string>* g_vars = nullptr;
std::optional<std::string> vars(const char* name) {
  auto it = g_vars->find(name);
  if (it == g_vars->end()) return std::nullopt;
  return it->second;
}

TEST(DataFolder, ModesAndFallbacks) {
  testing::TempDir dir;
  const fs::path exe = dir.path / "bin";
  fs::create_directories(exe);
  const fs::path platform = dir.path / "home" / ".local/share/brevanto";
  std::map<std::string, std::string> env{{"HOME", (dir.path / "home").string()}};
  g_vars = &env;

  // No marker: the platform folder, not created here.
  EXPECT_EQ(app_dirs::resolve(vars, exe), (DataDir{platform, {}, Mode::Platform}));
  EXPECT_FALSE(fs::exists(platform));
  // XDG_DATA_HOME when absolute; a relative or empty one is ignored, as XDG says.
  env["XDG_DATA_HOME"] = "/xdg/data";
  EXPECT_EQ(app_dirs::resolve(vars, exe).dir, std::optional<fs::path>("/xdg/data/brevanto"));
  env["XDG_DATA_HOME"] = "rel/data";
  EXPECT_EQ(app_dirs::resolve(vars, exe).dir, std::optional<fs::path>(platform));
  env["XDG_DATA_HOME"] = "";
  EXPECT_EQ(app_dirs::resolve(vars, exe).dir, std::optional<fs::path>(platform));
  // The override wins, unchanged (relative stays relative); empty is ignored.
  env["BREVANTO_CONFIG_DIR"] = "rel/cfg";
  EXPECT_EQ(app_dirs::resolve(vars, exe), (DataDir{fs::path("rel/cfg"), {}, Mode::Override}));
  env["BREVANTO_CONFIG_DIR"] = "";
  EXPECT_EQ(app_dirs::resolve(vars, exe).mode, Mode::Platform);
  // A folder named portable.txt is no marker; a link to a regular file is one.
  fs::create_directory(exe / "portable.txt");
  EXPECT_EQ(app_dirs::resolve(vars, exe).mode, Mode::Platform);
  std::ofstream(dir.path / "target") << "";
  fs::create_symlink(dir.path / "target", exe / "Brevanto.portable");
  EXPECT_EQ(app_dirs::resolve(vars, exe), (DataDir{exe / "BrevantoData", {}, Mode::Portable}));
  EXPECT_TRUE(fs::is_directory(exe / "BrevantoData"));
  EXPECT_TRUE(fs::is_empty(exe / "BrevantoData"));  // the write test file is gone
  // No home and no marker: no folder at all.
  std::map<std::string, std::string> bare;
  g_vars = &bare;
  EXPECT_EQ(app_dirs::resolve(vars, dir.path), (DataDir{{}, {}, Mode::Platform}));
  EXPECT_EQ(app_dirs::resolve(vars, std::nullopt), (DataDir{{}, {}, Mode::Platform}));
  EXPECT_EQ(app_dirs::debug_form(std::nullopt), "None");
  EXPECT_EQ(app_dirs::debug_form(fs::path("/a \"b\"")), "Some(\"/a \\\"b\\\"\")");
}

TEST(DataFolder, UnwritablePortableFolderFallsBackWithANote) {
  testing::TempDir dir;
  const fs::path exe = dir.path / "bin";
  fs::create_directories(exe);
  std::ofstream(exe / "portable.txt") << "";
  std::ofstream(exe / "Brevanto.portable") << "";
  // A file where the folder should go blocks it for every user, root included.
  std::ofstream(exe / "BrevantoData") << "";
  std::map<std::string, std::string> env{{"HOME", (dir.path / "home").string()}};
  g_vars = &env;
  const DataDir d = app_dirs::resolve(vars, exe);
  const fs::path platform = dir.path / "home" / ".local/share/brevanto";
  EXPECT_EQ(d.dir, std::optional<fs::path>(platform));
  EXPECT_EQ(d.mode, Mode::Platform);
  EXPECT_EQ(d.portable_note,
            "portable mode (" + (exe / "portable.txt").string() + " found) but " +
                (exe / "BrevantoData").string() + " isn't writable (Not a directory); settings "
                "are kept in " + platform.string() + " instead");
  std::map<std::string, std::string> bare;
  g_vars = &bare;
  const DataDir nowhere = app_dirs::resolve(vars, exe);
  ASSERT_TRUE(nowhere.portable_note);
  EXPECT_TRUE(nowhere.portable_note->ends_with(
      "settings are kept in nowhere (no user folder found) instead"));
}

}  // namespace app_dirs_test
}  // namespace brevanto
