// Hostile input to the preferences: file texts that are empty, binary, deeply nested,
// ill-typed or out of range; prefs.set calls where one value of several is bad; odd paths
// and shortcut texts; and a preferences file on a disk that refuses writes. Each gives a
// clear answer and leaves the session as it was.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/temp_dir.hpp"
#include "engine/commands/pref_cmds/prefs_cmds.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/prefs/prefs_file.hpp"
#include "engine/session/session.hpp"
#include "base/testing/read_file.hpp"

namespace brevanto::prefs {
namespace prefs_bad_input_test {

json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

void put(const std::filesystem::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

// A file system that refuses to create files, as a read-only folder does.
class ReadOnlyFs final : public AtomicFs {
 public:
  int openat(int d, const char* p, int f, mode_t m) const override {
    if ((f & O_CREAT) != 0) {
      errno = EACCES;
      return -1;
    }
    return real_.openat(d, p, f, m);
  }
  ssize_t write(int fd, const void* data, std::size_t size) const override {
    return real_.write(fd, data, size);
  }
  int fsync(int fd) const override { return real_.fsync(fd); }
  int fchown(int fd, uid_t o, gid_t g) const override { return real_.fchown(fd, o, g); }
  int fchmod(int fd, mode_t m) const override { return real_.fchmod(fd, m); }
  int fstatat(int d, const char* p, struct stat* out, int f) const override {
    return real_.fstatat(d, p, out, f);
  }
  int mkdirat(int d, const char* p, mode_t m) const override {
    errno = EACCES;
    (void)d, (void)p, (void)m;
    return -1;
  }
  int renameat(int fd, const char* from, int td, const char* to) const override {
    return real_.renameat(fd, from, td, to);
  }
  int unlinkat(int d, const char* p, int f) const override { return real_.unlinkat(d, p, f); }
  int close(int fd) const override { return real_.close(fd); }

 private:
  RealFs real_;
};

// File texts the reader must refuse (the session keeps the defaults) or read (values the
// file may hold without range checks); never a crash or a hang.
TEST(PrefsBadInput, FileTextsGiveARecordOrAClearError) {
  struct Row {
    std::string name;
    std::string text;
    bool ok;
  };
  std::vector<Row> rows{
      {"empty", "", false},
      {"white space", " \n\t ", false},
      {"binary", std::string("\x00\xff\xfe\x01{", 5), false},
      {"byte-order mark and garbage", "\xef\xbb\xbf\x89PNG", false},
      {"not an object", "[1, 2, 3]", false},
      {"deep arrays", std::string(100000, '[') + std::string(100000, ']'), false},
      {"deep objects", [] {
         std::string t;
         for (int i = 0; i < 20000; ++i) t += "{\"a\":";
         t += "1";
         t += std::string(20000, '}');
         return t;
       }(), false},
      {"number beyond double", R"({"performance": {"memoryUsageMb": 1e400}})", false},
      {"negative unsigned", R"({"performance": {"historyStates": -1}})", false},
      {"unsigned beyond 32 bits", R"({"performance": {"memoryUsageMb": 4294967296}})", false},
      {"fraction for an integer", R"({"performance": {"historyStates": 1.5}})", false},
      {"text for a boolean", R"({"general": {"beepWhenDone": "yes"}})", false},
      {"unknown id", R"({"interface": {"theme": "neon"}})", false},
      {"out of range is read", R"({"performance": {"historyStates": 0, "effectCacheMb": 0}})",
       true},
      {"unknown keys are read", R"({"general": {"noSuchKey": 1}, "noSuchSection": [1]})", true},
  };
  // Every section with a value of each wrong type.
  for (const char* section :
       {"general", "interface", "workspace", "tools", "historyLog", "fileHandling", "export",
        "performance", "scratchDisks", "cursors", "transparencyAndGamut", "unitsAndRulers",
        "guidesGridAndSlices", "plugIns", "type", "enhancedControls", "rawDefaults",
        "integrations", "menus", "toolbar", "shortcuts"})
    for (const char* wrong : {"5", "\"x\"", "true", "null"})
      rows.push_back({std::string(section) + " as " + wrong,
                      "{\"" + std::string(section) + "\": " + wrong + "}", false});

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Session s;
    const json::Value before = s.prefs_value();
    const std::uint64_t revision = s.prefs_revision;
    auto r = s.load_prefs_json(row.text);
    EXPECT_EQ(r.has_value(), row.ok);
    if (!r) {
      EXPECT_TRUE(r.error().starts_with("preferences: ")) << r.error();
      EXPECT_GT(r.error().size(), std::string_view("preferences: ").size());
      EXPECT_EQ(s.prefs_value(), before);
      EXPECT_EQ(s.prefs_revision, revision);
    }
  }
}

// prefs.set with several values is all or nothing, wherever the bad one sits, including
// after colour settings and whole sections.
TEST(PrefsBadInput, SeveralValuesWithOneBadChangeNothing) {
  const std::vector<std::string> calls{
      R"({"values": {"general.beepWhenDone": true, "performance.historyStates": 0}})",
      R"({"values": {"performance.historyStates": 9, "performance.memoryUsageMb": 1e300}})",
      R"({"values": {"colorSettings": {"a": 1}, "general.noSuchKey": 1}})",
      R"({"values": {"": {"colorSettings": {"a": 1}, "general": {"beepWhenDone": true},
                          "export": {"jpegQuality": 101}}}})",
      R"({"values": {"general": {"beepWhenDone": true}, "interface.theme": "neon"}})",
      R"({"path": "general.beepWhenDone", "value": true, "values": {"export.jpegQuality": -1}})",
      R"({"values": {"tools.pressureCurve": [[0, 0], [1, 1]], "shortcuts.file.open": "Cmd+"}})",
  };
  for (const std::string& call : calls) {
    SCOPED_TRACE(call);
    Session s;
    const json::Value before = s.prefs_value();
    auto r = s.execute("prefs.set", parse(call));
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().message().starts_with("invalid parameters for `prefs.set`: "))
        << r.error().message();
    EXPECT_EQ(s.prefs_value(), before);
  }
}

// Paths with traversal text and odd shortcut texts: a clear answer, and whatever is stored
// reads back as what prefs.get answers for the same path.
TEST(PrefsBadInput, OddPathsAndShortcutTexts) {
  struct Row {
    std::string path;
    json::Value value;
  };
  const std::vector<Row> rows{
      {"historyLog.filePath", json::Value("../../../../etc/passwd")},
      {"plugIns.additionalPluginsFolder", json::Value("/tmp/../../..//./")},
      {"general..beepWhenDone", json::Value(true)},
      {"../general", json::Value(json::Object{})},
      {"shortcuts.../..", json::Value("Cmd+O")},
      {"shortcuts.file.open", json::Value("Cmd+\xc3\xa9")},         // é
      {"shortcuts.file.open", json::Value("Cmd+e\xcc\x81")},        // e + combining acute
      {"shortcuts.file.open", json::Value("Cmd+\xf0\x9f\x99\x82")},  // emoji
      {"shortcuts.file.open", json::Value("Cmd+\xff")},             // not UTF-8
      {"shortcuts.file.open", json::Value(std::string("Cmd+\0", 5))},
      {"shortcuts.file.open", json::Value("\xe2\x80\x8b")},         // zero-width space
      {"shortcuts.file.open", json::Value(std::string(100000, '+'))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    Session s;
    const json::Value before = s.prefs_value();
    auto r = s.execute("prefs.set", json::Value(json::Object{{"path", json::Value(row.path)},
                                                             {"value", row.value}}));
    if (r) {
      auto got = s.execute("prefs.get", json::Value(json::Object{{"path", json::Value(row.path)}}));
      // A path with empty segments is set by its non-empty ones but not found by them.
      ASSERT_TRUE(r->is_object());
      ASSERT_NE(r->find(row.path), nullptr);
      if (got) {
        EXPECT_EQ(*r->find(row.path), *got);
      }
    } else {
      EXPECT_TRUE(r.error().message().starts_with("invalid parameters for `prefs.set`: "))
          << r.error().message();
      EXPECT_EQ(s.prefs_value(), before);
    }
    // An automation client never sets a file-system path, however it is spelled.
    if (row.path.find("historyLog") != std::string::npos ||
        row.path.find("plugIns") != std::string::npos) {
      EXPECT_TRUE(preference_uses_ambient_filesystem(row.path));
    }
  }
}

// A folder that refuses writes: the save fails with the store's message and the old file
// stays; text that is not JSON and can't be kept aside is still reported.
TEST(PrefsBadInput, ReadOnlyFolder) {
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const auto file = dir.path / "preferences.json";
  const std::string broken = "{\"general\": ";
  put(file, broken);

  Session s;
  const PrefsFileLoad r = load_prefs_file(s, file, ReadOnlyFs{});
  ASSERT_TRUE(r.error.has_value());
  ASSERT_EQ(r.notices.size(), 1u);
  EXPECT_NE(r.notices[0].find("could not be kept as preferences.json.bad"), std::string::npos)
      << r.notices[0];
  EXPECT_FALSE(std::filesystem::exists(dir.path / "preferences.json.bad"));

  auto w = write_prefs_file(file, s.prefs_value(), ReadOnlyFs{});
  ASSERT_FALSE(w);
  EXPECT_NE(w.error().find("the original file was not changed"), std::string::npos)
      << w.error();
  EXPECT_EQ(testing::read_file_bytes(file), broken);
}

// A huge file (sparse, so it costs no disk) is refused without being read to its end.
TEST(PrefsBadInput, HugeFileIsRefusedUnread) {
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const auto file = dir.path / "preferences.json";
  put(file, "{");
  std::filesystem::resize_file(file, std::uint64_t{8} << 30);
  Session s;
  const json::Value before = s.prefs_value();
  const PrefsFileLoad r = load_prefs_file(s, file);
  EXPECT_TRUE(r.read);
  ASSERT_TRUE(r.error.has_value());
  EXPECT_EQ(*r.error, "preferences: preferences.json is larger than 16 MiB and was not read");
  EXPECT_TRUE(r.notices.empty());
  EXPECT_EQ(s.prefs_value(), before);
  EXPECT_FALSE(std::filesystem::exists(dir.path / "preferences.json.bad"));
}

}  // namespace prefs_bad_input_test
}  // namespace brevanto::prefs
