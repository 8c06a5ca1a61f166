// The PDF of a print without an output path: written into a private folder of its own,
// created exclusively, and removed with its folder once the spooler (lp) has taken it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/json.hpp"
#include "base/testing/read_file.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "engine/session/session.hpp"

namespace brevanto {
namespace print_spool_test {

namespace fs = std::filesystem;

// PATH with a folder of the test's own in front, for as long as the value lives.
struct PathInFront {
  std::string before;
  explicit PathInFront(const fs::path& dir) {
    const char* p = std::getenv("PATH");
    before = p != nullptr ? p : "";
    ::setenv("PATH", (dir.string() + ":" + before).c_str(), 1);
  }
  ~PathInFront() { ::setenv("PATH", before.c_str(), 1); }
  PathInFront(const PathInFront&) = delete;
  PathInFront& operator=(const PathInFront&) = delete;
};

void one_document(Session& s) {
  s.add_document(Document::with_background("card.psd", 30, 20, ColorMode::Rgb, SampleType::U8,
                                           Color{ColorMode::Rgb, {1, 0.5f, 0, 1}, 1.0f}));
}

TEST(PrintSpoolTest, APrintFileLivesInAPrivateFolderOfItsOwn) {
  testing::TempDir tmp;
  const char* had = std::getenv("TMPDIR");
  const std::string before = had != nullptr ? had : "";
  ::setenv("TMPDIR", tmp.path.c_str(), 1);
  // A link planted where a predictable name would be is never followed.
  const fs::path victim = tmp.path / "victim.txt";
  std::ofstream(victim) << "mine";
  fs::create_symlink(victim, tmp.path / "card-print.pdf");
  Session s;
  one_document(s);
  std::string first_folder;
  for (int round = 0; round < 2; ++round) {
    auto dry = s.execute("file.print", *json::parse(R"({"dryRun":true})"));
    ASSERT_TRUE(dry.has_value()) << dry.error().message();
    const fs::path pdf = *dry->find("pdf")->if_string();
    const fs::path folder = pdf.parent_path();
    EXPECT_EQ(folder.parent_path(), tmp.path);
    EXPECT_NE(folder.string(), first_folder) << "two prints share a folder";
    first_folder = folder.string();
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(pdf.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(testing::read_file_bytes(pdf).substr(0, 5), "%PDF-");
  }
  EXPECT_EQ(testing::read_file_bytes(victim), "mine");
  if (had != nullptr)
    ::setenv("TMPDIR", before.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

// A dry run's sheet stays for the caller to read until the next print or the end of the
// session; then it goes with its folder, so dry runs leave nothing in the temporary folder.
TEST(PrintSpoolTest, ADryRunLeavesNothingBehind) {
  testing::TempDir tmp;
  const char* had = std::getenv("TMPDIR");
  const std::string before = had != nullptr ? had : "";
  ::setenv("TMPDIR", tmp.path.c_str(), 1);
  {
    Session s;
    one_document(s);
    fs::path previous;
    for (int round = 0; round < 3; ++round) {
      auto dry = s.execute("file.print", *json::parse(R"({"dryRun":true})"));
      ASSERT_TRUE(dry.has_value()) << dry.error().message();
      const fs::path pdf = *dry->find("pdf")->if_string();
      EXPECT_EQ(testing::read_file_bytes(pdf).substr(0, 5), "%PDF-");
      if (!previous.empty()) EXPECT_FALSE(fs::exists(previous.parent_path())) << "the previous dry run's folder stays";
      EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path), fs::directory_iterator()), 1);
      previous = pdf;
    }
  }
  EXPECT_TRUE(fs::is_empty(tmp.path)) << "the dry runs left files in the temporary folder";
  if (had != nullptr)
    ::setenv("TMPDIR", before.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
}

TEST(PrintSpoolTest, ThePrintFileGoesOnceTheSpoolerHasTakenIt) {
  testing::TempDir tmp;
  testing::TempDir bin;
  const fs::path got = bin.path / "spooled.pdf";
  // A stand-in for CUPS's lp: copies the file it is given (its last argument).
  {
    std::ofstream lp(bin.path / "lp");
    lp << "#!/bin/sh\nfor a; do last=\"$a\"; done\ncp -- \"$last\" '" << got.string() << "'\necho 'request id is x-1'\n";
  }
  fs::permissions(bin.path / "lp", fs::perms::owner_all);
  const PathInFront path(bin.path);
  const char* had = std::getenv("TMPDIR");
  const std::string before = had != nullptr ? had : "";
  ::setenv("TMPDIR", tmp.path.c_str(), 1);
  Session s;
  one_document(s);
  auto sent = s.execute("file.print", json::Value(json::Object{}));
  if (had != nullptr)
    ::setenv("TMPDIR", before.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  ASSERT_TRUE(sent.has_value()) << sent.error().message();
  EXPECT_EQ(*sent->find("sent"), json::Value(true));
  EXPECT_EQ(testing::read_file_bytes(got).substr(0, 5), "%PDF-") << "the spooler got the page";
  const fs::path pdf = *sent->find("pdf")->if_string();
  EXPECT_FALSE(fs::exists(pdf));
  EXPECT_FALSE(fs::exists(pdf.parent_path()));
  EXPECT_TRUE(fs::is_empty(tmp.path)) << "the print left files in the temporary folder";
}

}  // namespace print_spool_test
}  // namespace brevanto
