// A save killed at a random moment, in either form, leaves the old or the new document,
// whole and loadable, and nothing that a later save does not clear or that could stop it:
// in a folder bundle only the killed process's temporary files and object files beside the
// ones the manifest names, and the lock file, whose lock ends with the process; beside a
// ZIP file only the killed process's temporary file.
//
// The kills are spread over the time one save takes. BREVANTO_KILL_TRIALS sets the number
// of kills per form (run it by hand with 200 or more); the test command runs fewer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "base/testing/outside_tool.hpp"
#include "base/testing/scale.hpp"
#include "format/store/atomic_file.hpp"
#include "format/store/objects.hpp"
#include "format/store/reader.hpp"
#include "format/tests/autosave_test_util.hpp"
#include "format/tests/child_tool_util.hpp"
#include "format/tests/store_test_util.hpp"

namespace brevanto {
namespace store_kill_test {

namespace fs = std::filesystem;
using store_test::TempDir;

std::size_t trials() {
  if (const char* text = std::getenv("BREVANTO_KILL_TRIALS"))
    if (const long n = std::strtol(text, nullptr, 10); n > 0) return static_cast<std::size_t>(n);
  return testing::scaled(16, 6);
}

// Every file below `root` (links as themselves), relative to it.
std::set<std::string> files_under(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory() || e.is_symlink()) out.insert(e.path().lexically_relative(root).string());
  return out;
}

// Whether a file of a folder bundle is one a killed save may leave: the bundle's own
// files, an object file, or a temporary file of a process in `killed`.
bool allowed_in_bundle(const std::string& relative, const std::set<pid_t>& killed) {
  static const std::set<std::string> kOwn = {"manifest.json", ".qvelt.lock", "thumb.png",
                                             "composite/preview.png"};
  if (kOwn.contains(relative)) return true;
  const fs::path p(relative);
  const std::string name = p.filename().string();
  const std::string folder = p.parent_path().string();
  if ((folder == "tiles" || folder == "blobs") && name.size() == 64 + 4 &&
      name.ends_with(".zst") && store::is_object_hash(name.substr(0, 64)))
    return true;
  const auto owner = temp_file_owner(name);
  return owner && killed.contains(*owner);
}

class StoreKill : public ::testing::TestWithParam<const char*> {};

TEST_P(StoreKill, AKilledSaveLeavesTheOldOrTheNewDocument) {
  const auto tool = child_tool::write_tool();
  if (!tool) BREVANTO_TOOL_MISSING() << "brevanto_format_write_tool was not built";
  const std::string form = GetParam();
  const bool folder = form == "folder";
  TempDir dir;
  const fs::path target = dir.path / "doc.qvelt";
  auto save = [&](const fs::path& path, std::uint64_t revision,
                  std::optional<std::chrono::microseconds> delay) {
    return child_tool::run(
        {tool->string(), "--save", form, path.string(), std::to_string(revision)}, delay);
  };
  auto holds = [](const Document& loaded, std::uint64_t revision) {
    return store_doc::difference_apart_from_ids(loaded,
                                                autosave_doc::saved_at_revision(revision)) == "";
  };

  // The first save writes every object; the second, timed, writes what changed, which is
  // what every later save writes too.
  save(target, 1, std::nullopt);
  const auto span = save(target, 2, std::nullopt).span;
  std::uint64_t held = 2;
  std::set<pid_t> killed;
  std::size_t finished = 0;
  std::mt19937_64 rng(0x6b696c6c);
  std::uniform_int_distribution<std::int64_t> moment(0, span.count());
  const std::size_t n = trials();
  for (std::size_t t = 0; t < n; ++t) {
    SCOPED_TRACE(::testing::Message() << "trial " << t);
    const std::uint64_t revision = 3 + t;
    const child_tool::Ran ran = save(target, revision, std::chrono::microseconds(moment(rng)));
    if (ran.killed) killed.insert(ran.pid);
    auto loaded = load_path_with(target, {});
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
    if (holds(*loaded, revision)) {
      held = revision;
      ++finished;
    } else {
      ASSERT_TRUE(holds(*loaded, held)) << "neither revision " << held << " nor " << revision;
      ASSERT_TRUE(ran.killed) << "a save that ended left the old revision";
    }
    if (folder) {
      for (const std::string& f : files_under(target))
        ASSERT_TRUE(allowed_in_bundle(f, killed)) << f;
    } else {
      for (const std::string& f : files_under(dir.path)) {
        if (f == "doc.qvelt") continue;
        const auto owner = temp_file_owner(f, "doc.qvelt");
        ASSERT_TRUE(owner && killed.contains(*owner)) << f;
      }
    }
  }
  RecordProperty("saves finished before the kill", static_cast<int>(finished));
  RecordProperty("microseconds of one save", static_cast<int>(span.count()));

  // A save that ends after all those kills succeeds, and a folder then holds exactly what
  // a save into a new folder makes.
  const std::uint64_t last = 3 + n;
  save(target, last, std::nullopt);
  auto loaded = load_path_with(target, {});
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  EXPECT_TRUE(holds(*loaded, last));
  if (folder) {
    const fs::path fresh = dir.path / "fresh.qvelt";
    save(fresh, last, std::nullopt);
    EXPECT_EQ(files_under(target), files_under(fresh));
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, StoreKill, ::testing::Values("folder", "zip"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace store_kill_test
}  // namespace brevanto
