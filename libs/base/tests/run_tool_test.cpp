// run_tool: an outside program that ends abnormally runs once more, logged with the test's
// name; one that ends normally (whatever its status) runs once; a command that starts a
// program built in this tree runs once however it ends. BREVANTO_TOOL_MISSING fails the
// test under BREVANTO_REQUIRE_TOOLS=1 and skips it otherwise.
#include "base/testing/run_tool.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/temp_dir.hpp"

namespace brevanto {
namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

int lines_in(const std::filesystem::path& p) {
  const std::string text = slurp(p);
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Sets an environment variable for the scope, restoring what was there.
struct ScopedEnv {
  std::string name;
  std::optional<std::string> old;
  ScopedEnv(std::string n, const std::string& value) : name(std::move(n)) {
    if (const char* v = std::getenv(name.c_str())) old = v;
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old)
      ::setenv(name.c_str(), old->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
};

TEST(RunTool, AnOutsideProgramThatEndsAbnormallyRunsOnceMoreAndIsLogged) {
  const testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::filesystem::path log = dir.path / "retries.log";
  const ScopedEnv retry_log("BREVANTO_RETRY_LOG", log.string());
  struct Case {
    const char* name;
    std::string script;  // run by /bin/sh with the count file as $1
    int runs;            // how many times it ran
    int status;          // run_tool's answer
    int logged;          // lines in the retry log
  };
  const Case cases[] = {
      // Killed on its first run only: the rerun's answer counts.
      {"killed once", "echo x >> \"$1\"; [ $(wc -l < \"$1\") -ge 2 ] && exit 0; kill -KILL $$", 2, 0, 1},
      // Killed every time: run twice, not more, and answered as killed.
      {"killed always", "echo x >> \"$1\"; kill -SEGV $$", 2, -1, 1},
      // A wrapper's status for a signal (xvfb-run over an aborted program).
      {"signal status", "echo x >> \"$1\"; [ $(wc -l < \"$1\") -ge 2 ] && exit 0; exit 134", 2, 0, 1},
      // A plain failure is an answer, not an abnormal end.
      {"fails", "echo x >> \"$1\"; exit 3", 1, 3, 0},
      {"passes", "echo x >> \"$1\"", 1, 0, 0},
      // A timeout's status is no signal's: a hang is not run again.
      {"timed out", "echo x >> \"$1\"; exit 124", 1, 124, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path count = dir.path / "count";
    std::filesystem::remove(count);
    std::filesystem::remove(log);
    const testing::ToolRun run = testing::run_tool({"/bin/sh", "-c", c.script, "sh", count.string()});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(lines_in(count), c.runs);
    EXPECT_EQ(lines_in(log), c.logged);
    if (c.logged == 1)
      EXPECT_EQ(slurp(log).rfind("RunTool.AnOutsideProgramThatEndsAbnormallyRunsOnceMoreAndIsLogged\t/bin/sh\t", 0), 0u)
          << slurp(log);
  }
}

// A command that names a program built in this tree (here the test executable itself) is
// ours: it runs once, however it ends.
TEST(RunTool, AProgramOfOursIsNeverRunTwice) {
  const testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::filesystem::path log = dir.path / "retries.log", count = dir.path / "count";
  const ScopedEnv retry_log("BREVANTO_RETRY_LOG", log.string());
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  const testing::ToolRun run = testing::run_tool(
      {"/bin/sh", "-c", "echo x >> \"$1\"; kill -KILL $$", "sh", count.string(), self.string()});
  EXPECT_EQ(run.status, -1);
  EXPECT_EQ(lines_in(count), 1);
  EXPECT_FALSE(std::filesystem::exists(log));
}

void missing_tool() { BREVANTO_TOOL_MISSING() << "the probe tool is not installed"; }

// What the helper reports, caught before it reaches this test's own result.
// A virtual X server that `xvfb-run -a` starts takes a number only after looking, so the
// runs that start one go under one lock; any other list runs as given.
TEST(RunTool, AutomaticXvfbRunsGoUnderOneLock) {
  using V = std::vector<std::string>;
  const V lock{"/usr/bin/flock", "/tmp/brevanto-xvfb-run.lock"};
  const auto locked = [&](V argv) {
    V out = lock;
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
  };
  const V timed{"/usr/bin/timeout", "300", "/usr/bin/xvfb-run", "-a", "/usr/bin/krita", "x.psd"};
  const V plain{"/usr/bin/xvfb-run", "--auto-servernum", "/usr/bin/glxinfo", "-B"};
  const V numbered{"/usr/bin/xvfb-run", "-n", "120", "/usr/bin/glxinfo"};
  const V other{"/usr/bin/convert", "-a", "x.png", "y.ppm"};
  EXPECT_EQ(testing::run_tool_detail::serialised_xvfb_run(timed), locked(timed));
  EXPECT_EQ(testing::run_tool_detail::serialised_xvfb_run(plain), locked(plain));
  EXPECT_EQ(testing::run_tool_detail::serialised_xvfb_run(numbered), numbered) << "a chosen number needs no lock";
  EXPECT_EQ(testing::run_tool_detail::serialised_xvfb_run(other), other);
}

TEST(OutsideTool, AMissingToolFailsTheTestCommandAndSkipsARunByHand) {
  for (const bool required : {true, false}) {
    SCOPED_TRACE(required ? "required" : "by hand");
    const ScopedEnv set("BREVANTO_REQUIRE_TOOLS", required ? "1" : "0");
    ::testing::TestPartResultArray results;
    {
      const ::testing::ScopedFakeTestPartResultReporter catcher(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      missing_tool();
    }
    ASSERT_EQ(results.size(), 1);
    const ::testing::TestPartResult& r = results.GetTestPartResult(0);
    EXPECT_EQ(r.type(), required ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip);
    EXPECT_NE(std::string(r.message()).find("the probe tool is not installed"), std::string::npos) << r.message();
  }
}

}  // namespace
}  // namespace brevanto
