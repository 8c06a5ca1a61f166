// The atomic write as the kernel sees it: strace records the system calls of a real
// write and fails chosen ones, independently of the file layer the other tests replace.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "format/tests/store_test_util.hpp"

namespace brevanto {
namespace atomic_trace_test {

namespace fs = std::filesystem;
using store_test::get_file;
using store_test::pattern;
using store_test::put_file;
using store_test::TempDir;

// strace and the write tool, or the reason the test cannot run.
struct Tools {
  // Either `missing` is empty and both paths are set, or it holds the reason and both paths stay
  // empty, so a test must look at `missing` before it uses a path.
  std::string strace, tool, missing;
};

// The checks run from cheap to costly and stop at the first failure. The last one traces
// `/bin/true`, because a strace that is installed can still be refused ptrace, as in some
// containers.
Tools find_tools() {
  Tools t;
  const auto strace = store_test::find_tool("strace");
  const auto tool = testing::tool_beside_tests("brevanto_format_write_tool");
  if (!strace) {
    t.missing = "strace is not installed";
  } else if (!tool) {
    t.missing = "brevanto_format_write_tool was not built";
  } else if (testing::run_tool({*strace, "-o", "/dev/null", "/bin/true"}, store_test::kQuietTool)
                 .status != 0) {
    t.missing = "strace cannot trace here (ptrace is not permitted)";
  } else {
    t.strace = *strace;
    t.tool = tool->string();
  }
  return t;
}

// A file that cannot be opened gives no lines, which the searches below then report as npos. The
// newline is stripped, so a pattern ending in `$` matches at the end of the call's result.
std::vector<std::string> lines_of(const fs::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The first line at or after `from` that matches `re`, or npos.
std::size_t find_line(const std::vector<std::string>& lines, const std::regex& re,
                      std::size_t from = 0) {
  // The search is unanchored, so patterns that must start at the call's name carry their own `^`.
  // Passing npos as `from` skips the loop and gives npos again.
  for (std::size_t i = from; i < lines.size(); ++i)
    if (std::regex_search(lines[i], re)) return i;
  return std::string::npos;
}

TEST(AtomicTraceTest, FlushedBeforeTheRenameAndTheFolderAfterIt) {
  TempDir dir;
  const Tools tools = find_tools();
  if (!tools.missing.empty()) BREVANTO_TOOL_MISSING() << tools.missing;
  const fs::path target = dir.path / "doc.qvelt";
  put_file(target, pattern(1000, 1));
  // Set by chmod, which the umask does not alter, so that the trace can be searched for exactly
  // this mode on the new file.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  const fs::path trace = dir.path / "trace";
  const std::size_t size = 300000;
  // Only these calls are recorded, so an unrelated one cannot interrupt the run of writes counted
  // below. The three rename calls are all named because the C library may use any of them.
  const auto run = testing::run_tool(
      {tools.strace, "-o", trace.string(), "-e",
       "trace=openat,write,fchown,fchmod,fsync,close,rename,renameat,renameat2", "--", tools.tool,
       target.string(), std::to_string(size), "2"}, store_test::kQuietTool);
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(get_file(target), pattern(size, 2));
  const std::vector<std::string> lines = lines_of(trace);

  std::smatch m;
  // A failed open prints `= -1`, which `\d+` does not match, so this finds the attempt that really
  // created the file.
  const std::size_t open = find_line(
      lines,
      std::regex(R"(^openat\(\d+, "\.doc\.qvelt\.\d+-\d+\.qvsave\.tmp", .*O_EXCL.*\)\s+= (\d+))"));
  ASSERT_NE(open, std::string::npos);
  ASSERT_TRUE(std::regex_search(lines[open], m, std::regex(R"(= (\d+)$)")));
  // Copied into a string, since `m` only points into the line and is overwritten by the searches
  // that follow.
  const std::string fd = m[1];
  // Every byte is written to the temporary file before anything else happens to it.
  std::size_t written = 0, last_write = open;
  const std::regex write_re("^write\\(" + fd + ", .*\\)\\s+= (\\d+)$");
  // Adds up the results, not the requested sizes, so a write split into several calls still counts
  // correctly. The first line that is not a successful write to this descriptor ends the run.
  for (std::size_t i = open + 1; i < lines.size() && std::regex_search(lines[i], m, write_re);
       ++i) {
    written += std::stoull(m[1]);
    last_write = i;
  }
  EXPECT_EQ(written, size);
  // The searches start at `open` because descriptor numbers are reused: the loader may have closed
  // the same number earlier. This pattern stops after the descriptor, so a refused change of owner
  // also matches, while the calls below must return 0.
  const std::size_t chown = find_line(lines, std::regex("^fchown\\(" + fd + ", "), open);
  const std::size_t chmod =
      find_line(lines, std::regex("^fchmod\\(" + fd + ", 0640\\)\\s+= 0"), open);
  const std::size_t sync = find_line(lines, std::regex("^fsync\\(" + fd + "\\)\\s+= 0"), open);
  const std::size_t close = find_line(lines, std::regex("^close\\(" + fd + "\\)\\s+= 0"), open);
  const std::size_t rename = find_line(
      lines, std::regex(R"(^rename(at2?)?\(.*\.qvsave\.tmp", .*"doc\.qvelt".*\)\s+= 0)"), open);
  // If the rename was not found, the loop below fails on it, whatever this search returns.
  const std::size_t listing =
      find_line(lines, std::regex(R"(^openat\(\d+, "\.", O_RDONLY.*O_DIRECTORY.*\)\s+= (\d+))"),
                rename == std::string::npos ? 0 : rename);
  for (const std::size_t at : {chown, chmod, sync, close, rename, listing})
    ASSERT_NE(at, std::string::npos);
  ASSERT_TRUE(std::regex_search(lines[listing], m, std::regex(R"(= (\d+)$)")));
  // The folder may get the number the temporary file has just given up, so only a flush after
  // `listing` counts as the folder's.
  const std::size_t dir_sync =
      find_line(lines, std::regex("^fsync\\(" + std::string(m[1]) + "\\)\\s+= 0"), listing);
  ASSERT_NE(dir_sync, std::string::npos);
  // Data, owner, mode, flush, close, rename, then the folder's flush.
  EXPECT_LT(last_write, chown);
  // A change of owner can clear the set-user-ID and set-group-ID bits, so the mode has to come
  // second.
  EXPECT_LT(chown, chmod);
  EXPECT_LT(chmod, sync);
  EXPECT_LT(sync, close);
  EXPECT_LT(close, rename);
  EXPECT_LT(rename, dir_sync);
  // The target itself is never opened.
  EXPECT_EQ(find_line(lines, std::regex(R"(^openat\(.*"[^"]*doc\.qvelt")")), std::string::npos);
}

// Each row fails one kind of call inside the write tool, then checks the exit status, the whole
// message, the target's bytes and mode, and what is left in its folder.
TEST(AtomicTraceTest, RealSystemCallFailures) {
  TempDir dir;
  const Tools tools = find_tools();
  if (!tools.missing.empty()) BREVANTO_TOOL_MISSING() << tools.missing;
  const std::string kept = "; the original file was not changed";
  struct Row {
    // What strace injects; {n} stands for the ordinal of the first call on the temporary
    // file among the calls of that name (runtimes may write before the program starts).
    const char* inject;
    bool bundle;
    std::string want;  // {p}: the path, {d}: its folder
    bool replaced;     // the target holds the new bytes afterwards
  };
  // The first fsync is the temporary file's and the second the folder's, after the rename, which
  // is why only the `when=2` row expects new bytes. A row without `when` fails every call of the
  // names it lists.
  const Row rows[] = {
      {"inject=fsync:error=EIO:when=1", false,
       "cannot save {p}: Input/output error (os error 5)" + kept, false},
      {"inject=write:error=ENOSPC:when={n}", false,
       "cannot save {p}: the disk is full (No space left on device (os error 28))" + kept, false},
      {"inject=fchmod:error=EPERM", false,
       "cannot save {p}: the new file could not be given the permissions of the old one (Operation "
       "not "
       "permitted (os error 1))" +
           kept,
       false},
      {"inject=rename,renameat,renameat2:error=EXDEV", true,
       "cannot save {p}: the temporary file is on a different volume than the destination (Invalid "
       "cross-device link (os error 18))" +
           kept,
       false},
      {"inject=fsync:error=EIO:when=2", true,
       "saved {p}, but the folder {d} could not be flushed to the disk (Input/output error (os "
       "error 5)): the "
       "new file is in place, but a power loss may still bring back the previous version",
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.inject);
    TempDir work;
    const fs::path root = work.path / "b.qvelt";
    // A bundle row writes inside the `tiles` folder and also passes the bundle's root to the tool.
    const fs::path target = row.bundle ? root / "tiles" / "ab.zst" : work.path / "doc.qvelt";
    fs::create_directories(target.parent_path());
    put_file(target, pattern(5000, 3));
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    std::vector<std::string> command = {tools.tool, target.string(), "7000", "4"};
    if (row.bundle) command.push_back(root.string());
    std::string inject = row.inject;
    // In `inject=write:error=ENOSPC:when={n}` the name starts at index 7 and the first colon is at
    // 12, so `call` becomes `write`.
    if (const auto at = inject.find("{n}"); at != std::string::npos) {
      // A traced run that succeeds tells which call that is; then the old file comes back.
      const std::string call = inject.substr(7, inject.find(':') - 7);
      const fs::path trace = work.path / "trace";
      std::vector<std::string> argv = {tools.strace,           "-qq", "-o", trace.string(), "-e",
                                       "trace=openat," + call, "--"};
      argv.insert(argv.end(), command.begin(), command.end());
      ASSERT_EQ(testing::run_tool(argv, store_test::kQuietTool).status, 0);
      const std::vector<std::string> lines = lines_of(trace);
      // Without a bundle the trace lies beside the target, where the last check allows no second
      // file.
      fs::remove(trace);
      std::smatch m;
      const std::size_t open =
          find_line(lines, std::regex(R"(^openat\(.*\.qvsave\.tmp", .*O_EXCL.*\)\s+= (\d+))"));
      ASSERT_NE(open, std::string::npos);
      ASSERT_TRUE(std::regex_search(lines[open], m, std::regex(R"(= (\d+)$)")));
      // The `[,)]` ends the number, so descriptor 4 does not match 40.
      const std::size_t first =
          find_line(lines, std::regex("^" + call + "\\(" + std::string(m[1]) + "[,)]"), open);
      ASSERT_NE(first, std::string::npos);
      std::size_t n = 0;
      // Counts from the start of the trace, as strace does: with two earlier writes to other
      // descriptors, the first one to the temporary file gives n = 3.
      for (std::size_t i = 0; i <= first; ++i) n += lines[i].starts_with(call + "(");
      inject.replace(at, 3, std::to_string(n));
      put_file(target, pattern(5000, 3));
      ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    }
    // The trace is thrown away, so it adds no file to the target's folder.
    std::vector<std::string> argv = {tools.strace, "-qq", "-o", "/dev/null", "-e", inject, "--"};
    argv.insert(argv.end(), command.begin(), command.end());
    const auto run = testing::run_tool(argv, store_test::kQuietTool);
    std::string want = row.want;
    want.replace(want.find("{p}"), 3, target.string());
    if (const auto at = want.find("{d}"); at != std::string::npos)
      want.replace(at, 3, target.parent_path().string());
    // The tool exits with 1 even when the new file is in place and only the folder's flush failed.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, want);
    EXPECT_EQ(get_file(target), row.replaced ? pattern(7000, 4) : pattern(5000, 3));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type bits. In the replaced row this shows that the new file took
    // over the old mode.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Nothing but the target is left in its folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()),
              1);
  }
}

}  // namespace atomic_trace_test
}  // namespace brevanto
