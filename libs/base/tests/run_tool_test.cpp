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
#include <thread>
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

// Input given again to an outside program that lost it is logged as a rerun is: one line
// of the test's name, the program and what was seen and done.
TEST(RunTool, InputGivenAgainToAnOutsideProgramIsLogged) {
  const testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::filesystem::path log = dir.path / "retries.log";
  const ScopedEnv retry_log("BREVANTO_RETRY_LOG", log.string());
  testing::log_retry("zenity", "its field showed \"\" for the typed path: typed again");
  EXPECT_EQ(slurp(log),
            "RunTool.InputGivenAgainToAnOutsideProgramIsLogged\tzenity\t"
            "its field showed \"\" for the typed path: typed again\n");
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

// An `xvfb-run -a` in a list is taken apart into what comes before it, the server's screen
// and the program; a list without one, or with an option of xvfb-run not read, is run as
// it stands.
TEST(RunTool, AnAutomaticXvfbRunIsTakenApart) {
  using V = std::vector<std::string>;
  const V screen{"-screen", "0", "1280x1024x24"};
  struct Case {
    const char* what;
    V argv;
    std::optional<testing::run_tool_detail::XvfbRunParts> parts;
  };
  const Case cases[] = {
      {"behind a timeout", {"/usr/bin/timeout", "300", "/usr/bin/xvfb-run", "-a", "/usr/bin/xdpyinfo", "-queryExtensions"},
       testing::run_tool_detail::XvfbRunParts{{"/usr/bin/timeout", "300"}, screen, {"/usr/bin/xdpyinfo", "-queryExtensions"}}},
      {"the long option", {"/usr/bin/xvfb-run", "--auto-servernum", "/usr/bin/glxinfo", "-B"},
       testing::run_tool_detail::XvfbRunParts{{}, screen, {"/usr/bin/glxinfo", "-B"}}},
      {"server arguments", {"/usr/bin/xvfb-run", "-s", "-screen 0 640x480x24  +extension GLX", "-a", "/bin/true"},
       testing::run_tool_detail::XvfbRunParts{{}, {"-screen", "0", "640x480x24", "+extension", "GLX"}, {"/bin/true"}}},
      {"server arguments joined", {"/usr/bin/xvfb-run", "-a", "--server-args=-screen 0 8x8x24", "/bin/true"},
       testing::run_tool_detail::XvfbRunParts{{}, {"-screen", "0", "8x8x24"}, {"/bin/true"}}},
      {"a chosen number", {"/usr/bin/xvfb-run", "-n", "120", "/usr/bin/glxinfo"}, std::nullopt},
      {"not automatic", {"/usr/bin/xvfb-run", "/usr/bin/glxinfo"}, std::nullopt},
      {"no program", {"/usr/bin/xvfb-run", "-a"}, std::nullopt},
      {"no xvfb-run", {"/usr/bin/convert", "-a", "x.png", "y.ppm"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = testing::run_tool_detail::automatic_xvfb_run(c.argv);
    ASSERT_EQ(got.has_value(), c.parts.has_value());
    if (!got) continue;
    EXPECT_EQ(got->before, c.parts->before);
    EXPECT_EQ(got->screen, c.parts->screen);
    EXPECT_EQ(got->program, c.parts->program);
  }
}

// Programs started at once under `xvfb-run -a` each reach a display of their own (two
// xvfb-runs, or one beside another test's server, used to take one number, and the second
// program found no display), with the environment the test gave and DISPLAY pointing there.
TEST(RunTool, ProgramsUnderXvfbRunStartedAtOnceEachReachADisplayOfTheirOwn) {
  if (!testing::XvfbServer::available() || !std::filesystem::exists("/usr/bin/xdpyinfo"))
    BREVANTO_TOOL_MISSING() << "Xvfb or xdpyinfo is not installed";
  constexpr int kRuns = 6;
  std::vector<testing::ToolRun> runs(kRuns);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i)
    threads.emplace_back([&runs, i] {
      const std::string script = "echo \"$DISPLAY $MARK\"; /usr/bin/xdpyinfo -display \"$DISPLAY\" >/dev/null";
      runs[static_cast<std::size_t>(i)] = testing::run_tool(
          {"/usr/bin/timeout", "120", "/usr/bin/xvfb-run", "-a", "/bin/sh", "-c", script},
          {.errors = testing::ToolErrors::WithOutput,
           .env = std::vector<std::string>{"PATH=/usr/bin:/bin", "MARK=m" + std::to_string(i), "DISPLAY=:12345"}});
    });
  for (std::thread& t : threads) t.join();
  std::vector<std::string> displays;
  for (int i = 0; i < kRuns; ++i) {
    const testing::ToolRun& run = runs[static_cast<std::size_t>(i)];
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string mark = " m" + std::to_string(i) + "\n";
    ASSERT_TRUE(run.out.starts_with(":") && run.out.ends_with(mark)) << run.out;
    displays.push_back(run.out.substr(0, run.out.size() - mark.size()));
    EXPECT_NE(displays.back(), ":12345");
  }
  std::sort(displays.begin(), displays.end());
  EXPECT_EQ(std::adjacent_find(displays.begin(), displays.end()), displays.end()) << "two runs shared a display";
}

// What the helper reports, caught before it reaches this test's own result.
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
