// Another editor's shortcut files: a temporary tree of settings folders ranked as the
// search ranks them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "base/testing/temp_dir.hpp"
#include "shell/editor_settings/editor_settings.hpp"

namespace brevanto {
namespace editor_settings_test {

namespace fs = std::filesystem;
namespace es = editor_settings;

const std::string kGood = "<?xml?><photoshop-keyboard-shortcuts version=\"1\"/>";

// A settings folder `name` whose shortcuts file holds `text`, modified `age` hours ago.
fs::path folder(const fs::path& root, const std::string& name, const std::string& text,
                int age_hours = 0) {
  const fs::path dir = root / name;
  fs::create_directories(dir);
  std::ofstream(dir / es::kShortcutsFile, std::ios::binary) << text;
  fs::last_write_time(dir / es::kShortcutsFile,
                      fs::file_time_type::clock::now() - std::chrono::hours(age_hours));
  return dir / es::kShortcutsFile;
}

TEST(OtherEditorSettings, VersionsFromTheLargestDigitRun) {
  EXPECT_EQ(es::version_of("Other Editor 2025 Settings"), 2025u);
  EXPECT_EQ(es::version_of("Other Editor X 2019 Settings"), 2019u);
  EXPECT_EQ(es::version_of("Other Editor V6 Settings"), 6u);
  EXPECT_EQ(es::version_of("Other Editor Settings"), 0u);
  EXPECT_EQ(es::version_of("Other Editor 3 99999999999999999999999 Settings"), 3u);
}

TEST(OtherEditorSettings, RanksAndPassesOverUnusableFiles) {
  testing::TempDir dir;
  const fs::path root = dir.path;
  // The newest version is oversized, the next not UTF-8, the next lacks the mark.
  folder(root, "Other Editor 2030 Settings", std::string(es::kLargestFile + 1, 'a') + kGood);
  folder(root, "Other Editor 2029 Settings", "\xff\xfe" + kGood);
  folder(root, "Other Editor 2028 Settings", "<keyboard-shortcuts/>");
  // Two 2025 folders: the more recently modified file wins; one without a file ranks at
  // the epoch.
  const fs::path older = folder(root, "Other Editor A 2025 Settings", kGood + " older", 48);
  const fs::path newer = folder(root, "Other Editor B 2025 Settings", kGood + " newer", 1);
  fs::create_directories(root / "Other Editor C 2025 Settings");
  folder(root, "Other Editor 2024 Settings", kGood);
  folder(root, "Other Editor Settings", kGood);  // version 0, tried last
  // Not candidates: a plain file named like a folder, a folder not named like one.
  std::ofstream(root / "Other Editor 2099 Settings") << kGood;
  folder(root, "Other Editor 3000 Stuff", kGood);
  EXPECT_EQ(es::settings_dirs(root).size(), 8u);

  auto found = es::other_editor_shortcuts(root);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->first, newer.string());
  EXPECT_EQ(found->second, kGood + " newer");
  fs::remove(newer);
  found = es::other_editor_shortcuts(root);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->first, older.string());
  // An exactly 4 MiB file is read.
  const std::string big = kGood + std::string(es::kLargestFile - kGood.size(), ' ');
  const fs::path at_limit = folder(root, "Other Editor 2031 Settings", big);
  found = es::other_editor_shortcuts(root);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->first, at_limit.string());
}

TEST(OtherEditorSettings, NoRootOrNoFolderAnswersNothing) {
  EXPECT_EQ(es::other_editor_shortcuts(std::nullopt), std::nullopt);
  testing::TempDir dir;
  EXPECT_EQ(es::other_editor_shortcuts(dir.path / "missing"), std::nullopt);
  EXPECT_EQ(es::other_editor_shortcuts(dir.path), std::nullopt);
}

}  // namespace editor_settings_test
}  // namespace brevanto
