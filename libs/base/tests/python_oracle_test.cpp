// The persistent Python oracle: answers equal what a process of its own would give (status,
// printed output), nothing the work or its child programs write corrupts the channel, the
// scripts of one folder share a server and each still runs as its own program, and a server
// that dies is started again.
#include "base/testing/python_oracle.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/testing/outside_tool.hpp"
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
elif mode == "env":
    print(os.environ.get("BREVANTO_ORACLE_PROBE"), os.getcwd() == sys.argv[2])
elif mode == "who":
    print(os.path.basename(__file__), os.path.basename(sys.path[0]), "x" in globals())
    x = 1
)PY";

// A second script beside the first: its own name, argument list and globals, and a helper
// module from its folder.
constexpr const char* kNeighbour = R"PY(import os, sys
import neighbour_helper
print(os.getpid(), os.path.basename(__file__), sys.argv[1:], "x" in globals(), neighbour_helper.VALUE)
x = 1
)PY";

TEST(PythonOracle, AnswersAsItsOwnProcessWould) {
  if (!testing::python_has("sys")) BREVANTO_TOOL_MISSING() << "python3 is not installed";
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
           {{"echo", "two\nlines"}, 0, "two\nlines\n"},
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

TEST(PythonOracle, ScriptsOfAFolderShareAServerAndStayApart) {
  if (!testing::python_has("sys")) BREVANTO_TOOL_MISSING() << "python3 is not installed";
  testing::TempDir dir, other;
  const std::filesystem::path script = dir.path / "oracle.py", neighbour = dir.path / "neighbour.py";
  std::ofstream(script) << kScript;
  std::ofstream(neighbour) << kNeighbour;
  std::ofstream(dir.path / "neighbour_helper.py") << "VALUE = 42\n";
  std::ofstream(dir.path / "broken.py") << "def (:\n";
  std::ofstream(other.path / "oracle.py") << kScript;
  const std::string pid = testing::python_oracle(script, {"pid"}).out;
  ASSERT_FALSE(pid.empty());
  const std::string name = dir.path.filename().string();
  // Each run starts from fresh globals, with the path of its own script's folder first.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(testing::python_oracle(script, {"who"}).out, "oracle.py " + name + " False\n");
    EXPECT_EQ(testing::python_oracle(neighbour, {"a", "b"}).out,
              pid.substr(0, pid.size() - 1) + " neighbour.py ['a', 'b'] False 42\n");
  }
  EXPECT_EQ(testing::python_oracle(other.path / "oracle.py", {"who"}).out,
            "oracle.py " + other.path.filename().string() + " False\n");
  EXPECT_NE(testing::python_oracle(other.path / "oracle.py", {"pid"}).out, pid);  // another folder, another server
  // A script that does not compile, or is not there, fails as a killed process would, and the
  // server answers the next request.
  EXPECT_EQ(testing::python_oracle(dir.path / "broken.py", {}, testing::ToolErrors::Discarded).status, -1);
  EXPECT_EQ(testing::python_oracle(dir.path / "missing.py", {}, testing::ToolErrors::Discarded).status, -1);
  EXPECT_EQ(testing::python_oracle(script, {"pid"}, testing::ToolErrors::Discarded).out,
            testing::python_oracle(script, {"pid"}, testing::ToolErrors::Discarded).out);
  EXPECT_EQ(testing::python_oracle(script, {"pid"}).out, pid);
  // A call made in another environment or working folder sees them, from a server of its own.
  EXPECT_EQ(testing::python_oracle(script, {"env", std::filesystem::current_path().string()}).out, "None True\n");
  ::setenv("BREVANTO_ORACLE_PROBE", "set", 1);
  EXPECT_EQ(testing::python_oracle(script, {"env", std::filesystem::current_path().string()}).out, "set True\n");
  EXPECT_NE(testing::python_oracle(script, {"pid"}).out, pid);
  ::unsetenv("BREVANTO_ORACLE_PROBE");
  EXPECT_EQ(testing::python_oracle(script, {"pid"}).out, pid);
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(other.path);
  EXPECT_EQ(testing::python_oracle(script, {"env", std::filesystem::current_path().string()}).out, "None True\n");
  std::filesystem::current_path(was);
  EXPECT_EQ(testing::python_oracle(script, {"pid"}).out, pid);
  // Programs' texts share one server of their own.
  const std::string a = testing::python_code_oracle("import os\nprint(os.getpid())", {}).out;
  EXPECT_EQ(testing::python_code_oracle("import os, sys\nprint(os.getpid(), sys.argv)", {"z"}).out,
            a.substr(0, a.size() - 1) + " ['-c', 'z']\n");
  EXPECT_NE(a, pid);
}

}  // namespace
}  // namespace brevanto
