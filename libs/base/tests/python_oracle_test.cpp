// The persistent Python oracle: answers equal what a process of its own would give (status,
// printed output), nothing the work or its child programs write corrupts the channel, and a
// server that dies is started again.
#include "base/testing/python_oracle.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "base/testing/temp_dir.hpp"

namespace brevanto {
namespace {

constexpr const char* kScript = R"PY(import os, subprocess, sys
mode = sys.argv[1]
if mode == "echo":
    print("|".join(sys.argv[2:]))
elif mode == "exit":
    sys.exit(int(sys.argv[2]))
elif mode == "raise":
    raise ValueError("fails as asked")
elif mode == "child":
    subprocess.run(["/bin/echo", "from a child program"])
    print("after")
elif mode == "stdin":
    print(repr(sys.stdin.read()))
elif mode == "pid":
    print(os.getpid())
elif mode == "die":
    os._exit(7)
)PY";

TEST(PythonOracle, AnswersAsItsOwnProcessWould) {
  if (!testing::python_has("sys")) GTEST_SKIP() << "python3 is not installed";
  EXPECT_FALSE(testing::python_has("no_such_module_here"));
  testing::TempDir dir;
  const std::filesystem::path script = dir.path / "oracle.py";
  std::ofstream(script) << kScript;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{
           {{"echo", "a b", "tab\there", "", "é"}, 0, "a b|tab\there||é\n"},
           {{"exit", "3"}, 3, ""},
           {{"exit", "0"}, 0, ""},
           {{"raise"}, 1, ""},
           {{"child"}, 0, "after\n"},
           {{"stdin"}, 0, "''\n"},
           {{"echo", "two\nlines"}, 0, "two\nlines\n"},  // a process of its own
           {{""}, 0, ""},   // one empty argument: no mode matches
           {{}, 1, ""},     // none: sys.argv[1] raises
       }) {
    SCOPED_TRACE(c.args.empty() ? "none" : c.args.front());
    const testing::ToolRun run = testing::python_oracle(script, c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
  }
  const std::string pid = testing::python_oracle(script, {"pid"}).out;
  EXPECT_EQ(testing::python_oracle(script, {"pid"}).out, pid);  // one server for the script
  EXPECT_EQ(testing::python_oracle(script, {"die"}).status, -1);  // as a killed process
  const testing::ToolRun again = testing::python_oracle(script, {"pid"});
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out, pid);
}

}  // namespace
}  // namespace brevanto
