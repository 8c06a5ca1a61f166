// The preferences file on disk: written atomically in Python's indented, sorted JSON form,
// left whole by a crash or a full disk, and kept aside when it is not JSON.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/block_pool.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/prefs/prefs_file.hpp"
#include "engine/session/session.hpp"
#include "raster/tile.hpp"
#include "base/testing/read_file.hpp"

namespace brevanto::prefs {
namespace prefs_file_test {

void put(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// A session whose preferences use texts with escapes and non-ASCII letters, single- and
// double-precision numbers, maps and lists.
void fill(Session& s) {
  auto set = [&](std::string_view text) {
    auto v = json::parse(text);
    ASSERT_TRUE(v.has_value()) << text;
    auto r = s.execute("prefs.set", *v);
    ASSERT_TRUE(r.has_value()) << r.error().message();
  };
  set(R"({"values": {"tools.pressureCurve": [[0.1, 0.2], [0.7, 1]],
                     "interface.favoriteThemes": ["classic", "pro"],
                     "fileHandling.recentFiles": ["/tmp/caf\u00e9.psd", "tab\there", "q\"b\\s\u0001"],
                     "shortcuts.file.open": "shift+cmd+o", "shortcuts.\u00e9t\u00e9": "Ctrl+\u00c9",
                     "unitsAndRulers.gutter": 12.5, "rawDefaults.resolution": 1234.5,
                     "historyLog.filePath": "/var/log/\u65e5\u672c.txt",
                     "dialogs": {"file.new": {"width": 1920, "name": "Untitled-1", "ratio": -0.5},
                                 "filter.x": [1e-7, 0.0001, 1e16, 1e15, -1.5e300, 123456789012345680000.0,
                                              5e-324, -0.0, 2.5e-5, 0.1, 1e22, 18446744073709551615,
                                              -9223372036854775808]}}})");
  s.prefs->user_dictionary = {"zeta", "alpha", "\xe2\x82\xac"};
  // The preset library's part: a preset in a new group with opacity stops, an empty group
  // and an edited current gradient.
  for (const auto& [id, params] : {std::pair{"gradient.presets.new", R"({"name":"Caf\u00e9","group":"Mine",
                                                "stops":["#000000","#102030","#ffffff"],"transparency":[[0.25,12.5],[1,100]]})"},
                                   std::pair{"gradient.presets.edit", R"({"action":"newGroup","name":"Empty"})"},
                                   std::pair{"gradient.presets.stop", R"({"action":"add","location":0.3,"color":"#abcdef"})"}}) {
    auto r = s.execute(id, *json::parse(params));
    ASSERT_TRUE(r.has_value()) << r.error().message();
  }
}

// A file system that fails one kind of call, or ends the process at it (a crash).
class FailingFs final : public AtomicFs {
 public:
  enum class At { Write, Rename, CrashAtRename };
  explicit FailingFs(At at) : at_(at) {}
  int openat(int d, const char* p, int f, mode_t m) const override { return real_.openat(d, p, f, m); }
  ssize_t write(int fd, const void* data, std::size_t size) const override {
    if (at_ == At::Write) {
      // Half the bytes go through, then the disk is full.
      if (size > 1) return real_.write(fd, data, size / 2);
      errno = ENOSPC;
      return -1;
    }
    return real_.write(fd, data, size);
  }
  int fsync(int fd) const override { return real_.fsync(fd); }
  int fchown(int fd, uid_t o, gid_t g) const override { return real_.fchown(fd, o, g); }
  int fchmod(int fd, mode_t m) const override { return real_.fchmod(fd, m); }
  int fstatat(int d, const char* p, struct stat* out, int f) const override {
    return real_.fstatat(d, p, out, f);
  }
  int mkdirat(int d, const char* p, mode_t m) const override { return real_.mkdirat(d, p, m); }
  int renameat(int fd, const char* from, int td, const char* to) const override {
    if (at_ == At::CrashAtRename) _exit(0);
    if (at_ == At::Rename) {
      errno = EIO;
      return -1;
    }
    return real_.renameat(fd, from, td, to);
  }
  int unlinkat(int d, const char* p, int f) const override { return real_.unlinkat(d, p, f); }
  int close(int fd) const override { return real_.close(fd); }

 private:
  At at_;
  RealFs real_;
};

TEST(PrefsFile, TextIsPythonsSortedIndentedJson) {
  const std::string python = "/usr/bin/python3";
  if (!std::filesystem::exists(python))
    BREVANTO_TOOL_MISSING() << python << " is not installed: no outside oracle for the file text";
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const auto file = dir.path / "preferences.json";
  Session s;
  fill(s);
  for (const json::Value& doc : {Session().prefs_value(), s.prefs_value()}) {
    ASSERT_TRUE(write_prefs_file(file, doc));
    testing::ToolSetup setup;
    setup.input = file;
    const auto run = testing::run_tool(
        {python, "-c",
         "import json, sys\n"
         "v = json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
         "sys.stdout.buffer.write(json.dumps(v, indent=2, sort_keys=True, "
         "ensure_ascii=False).encode('utf-8'))\n"},
        setup);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(testing::read_file_bytes(file), run.out);
  }
  // What was written loads back to the same document.
  Session back;
  const PrefsFileLoad r = load_prefs_file(back, file);
  EXPECT_TRUE(r.read);
  EXPECT_FALSE(r.error) << *r.error;
  EXPECT_EQ(back.prefs_value(), s.prefs_value());
}

// A full disk or a crash before the new file is in place leaves the old file as it was.
TEST(PrefsFile, FailedWritesLeaveTheOldFile) {
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const auto file = dir.path / "preferences.json";
  Session s;
  ASSERT_TRUE(write_prefs_file(file, s.prefs_value()));
  const std::string old_text = testing::read_file_bytes(file);
  fill(s);
  const json::Value doc = s.prefs_value();

  for (auto at : {FailingFs::At::Write, FailingFs::At::Rename}) {
    auto r = write_prefs_file(file, doc, FailingFs(at));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("the original file was not changed"), std::string::npos) << r.error();
    EXPECT_EQ(testing::read_file_bytes(file), old_text);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path),
                            std::filesystem::directory_iterator()),
              1);
  }

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)write_prefs_file(file, doc, FailingFs(FailingFs::At::CrashAtRename));
    _exit(1);  // not reached: the file system ended the process
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testing::read_file_bytes(file), old_text);
  Session after;
  const PrefsFileLoad loaded = load_prefs_file(after, file);
  EXPECT_FALSE(loaded.error);
  EXPECT_EQ(after.prefs_value(), Session().prefs_value());
}

// Text that is not JSON is copied to "preferences.json.bad" (replacing an older copy)
// before a save can overwrite it, and the user is told; a file that is JSON but not a
// record stays where it is for the merging writer.
TEST(PrefsFile, TextThatIsNotJsonIsKeptAside) {
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const auto file = dir.path / "preferences.json";
  const auto bad = dir.path / "preferences.json.bad";

  Session none;
  EXPECT_FALSE(load_prefs_file(none, file).read);
  EXPECT_FALSE(std::filesystem::exists(bad));

  put(bad, "an older copy");
  const std::string broken = "{\n  \"general\": {\"beepWhenDone\": true,,}\n";
  put(file, broken);
  Session s;
  const json::Value defaults = s.prefs_value();
  const PrefsFileLoad r = load_prefs_file(s, file);
  EXPECT_TRUE(r.read);
  ASSERT_TRUE(r.error.has_value());
  EXPECT_TRUE(r.error->starts_with("preferences: ")) << *r.error;
  ASSERT_EQ(r.notices.size(), 1u);
  EXPECT_NE(r.notices[0].find("preferences.json.bad"), std::string::npos) << r.notices[0];
  EXPECT_EQ(testing::read_file_bytes(bad), broken);
  EXPECT_EQ(s.prefs_value(), defaults);
  ASSERT_TRUE(write_prefs_file(file, s.prefs_value()));
  EXPECT_EQ(testing::read_file_bytes(bad), broken);

  std::filesystem::remove(bad);
  put(file, R"({"general": null})");
  const PrefsFileLoad typed = load_prefs_file(s, file);
  ASSERT_TRUE(typed.error.has_value());
  EXPECT_TRUE(typed.notices.empty());
  EXPECT_FALSE(std::filesystem::exists(bad));
}

// Valid JSON with a few values the record refuses (a text for a count, a count beyond 32
// bits, a text for a flag): each refused value alone goes back to its default and is named
// in a notice, every other setting of the file is read, and the file is kept aside as
// "preferences.json.bad" before the next write replaces it.
TEST(PrefsFile, AWrongTypedValueResetsOnlyItself) {
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const auto file = dir.path / "preferences.json";
  const auto bad = dir.path / "preferences.json.bad";
  const std::string text = R"({
  "general": {"beepWhenDone": true},
  "interface": {"theme": "studioLight"},
  "performance": {"effectCacheMb": 123, "historyStates": "many", "memoryUsageMb": 4294967296},
  "shortcuts": {"file.open": "shift+cmd+o", "file.save": 5},
  "workspaceLocked": "yes",
  "version": 1
})";
  put(file, text);
  Session s;
  const PrefsFileLoad r = load_prefs_file(s, file);
  EXPECT_TRUE(r.read);
  EXPECT_FALSE(r.error) << *r.error;
  ASSERT_EQ(r.notices.size(), 5u);
  EXPECT_EQ(r.notices[0],
            "preferences.json holds values that could not be read; it was kept as "
            "preferences.json.bad and the other preferences in it are in use.");
  const char* const named[] = {"`performance.historyStates`: ", "`performance.memoryUsageMb`: ",
                               "`shortcuts.file.save`: ", "`workspaceLocked`: "};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string& notice = r.notices[i + 1];
    EXPECT_TRUE(notice.starts_with(std::string("preferences.json: ") + named[i])) << notice;
    EXPECT_TRUE(notice.ends_with("; the default is in use.")) << notice;
    EXPECT_GT(notice.size(), std::string("preferences.json: ").size() + std::strlen(named[i]) +
                                 std::string("; the default is in use.").size())
        << notice;
  }
  EXPECT_EQ(testing::read_file_bytes(bad), text);

  // What was readable is in use; the refused values have their defaults.
  const Session defaults;
  const json::Value got = s.prefs_value(), want_defaults = defaults.prefs_value();
  const auto at = [](const json::Value& v, const char* section, const char* key) {
    const json::Value* sec = v.find(section);
    return sec != nullptr && sec->find(key) != nullptr ? *sec->find(key) : json::Value();
  };
  EXPECT_EQ(at(got, "general", "beepWhenDone"), json::Value(true));
  EXPECT_EQ(at(got, "interface", "theme"), json::Value("studioLight"));
  EXPECT_EQ(at(got, "performance", "effectCacheMb"), json::Value(123));
  EXPECT_EQ(at(got, "shortcuts", "file.open"), json::Value("shift+cmd+o"));
  EXPECT_EQ(at(got, "shortcuts", "file.save"), at(want_defaults, "shortcuts", "file.save"));
  EXPECT_EQ(at(got, "performance", "historyStates"),
            at(want_defaults, "performance", "historyStates"));
  EXPECT_EQ(at(got, "performance", "memoryUsageMb"),
            at(want_defaults, "performance", "memoryUsageMb"));
  EXPECT_EQ(*got.find("workspaceLocked"), *want_defaults.find("workspaceLocked"));

  // The next write keeps the readable settings, and the copy stays as it was.
  ASSERT_TRUE(write_prefs_file(file, s.prefs_value()));
  Session again;
  const PrefsFileLoad second = load_prefs_file(again, file);
  EXPECT_FALSE(second.error);
  EXPECT_TRUE(second.notices.empty());
  EXPECT_EQ(again.prefs_value(), got);
  EXPECT_EQ(testing::read_file_bytes(bad), text);
}

// A start without a preferences file, or with one that cannot be used, still applies the
// preferences in force: the pools of kept blocks get their bounds from the default memory
// preference, and from the file's value when one is read.
TEST(PrefsFile, EveryLoadAppliesThePreferencesInForce) {
  struct Restore {
    ~Restore() {
      set_tile_pool_budget(kDefaultTilePoolBytes);
      block_pool::set_budget(0);
    }
  } restore;
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const auto file = dir.path / "preferences.json";
  const std::uint64_t mib = 1048576;
  const auto bounds_of = [&](std::uint64_t memory_mb) {
    EXPECT_EQ(block_pool::budget(), memory_mb * mib / 16);
    EXPECT_EQ(tile_pool_budget(), memory_mb * mib / 16);
  };
  block_pool::set_budget(0);
  set_tile_pool_budget(0);
  {
    SCOPED_TRACE("no file");
    Session s;
    EXPECT_FALSE(load_prefs_file(s, file).read);
    bounds_of(s.prefs->performance.memory_usage_mb);
  }
  block_pool::set_budget(0);
  {
    SCOPED_TRACE("not JSON");
    put(file, "{ nope");
    Session s;
    EXPECT_TRUE(load_prefs_file(s, file).error);
    bounds_of(s.prefs->performance.memory_usage_mb);
  }
  {
    SCOPED_TRACE("read");
    put(file, R"({"performance": {"memoryUsageMb": 1024}})");
    Session s;
    const PrefsFileLoad r = load_prefs_file(s, file);
    EXPECT_TRUE(r.read);
    EXPECT_FALSE(r.error);
    bounds_of(1024);
  }
}

}  // namespace prefs_file_test
}  // namespace brevanto::prefs
