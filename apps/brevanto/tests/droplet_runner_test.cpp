// The command-line runner and the launcher a droplet is written with: the launcher runs the
// runner over the files given, the runner processes them and reports what failed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "engine/commands/automate/automate_cmds.hpp"
#include "engine/session/session.hpp"

namespace brevanto {
namespace {

namespace fs = std::filesystem;

// The runner built with this test (the sanitizer twin for the sanitizer build).
const std::string kRunner = BREVANTO_CLI_PATH;

json::Value parsed(const std::string& text) { return *json::parse(text); }

std::string quoted(const std::string& text) { return json::write_compact(json::Value(text)); }

// A PNG's width and height from its header; zeros when it is none.
std::pair<std::uint32_t, std::uint32_t> png_size(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char head[24] = {};
  if (!in.read(reinterpret_cast<char*>(head), sizeof head) || std::string(reinterpret_cast<char*>(head) + 12, 4) != "IHDR")
    return {0, 0};
  const auto be = [&](int at) {
    return std::uint32_t(head[at]) << 24 | std::uint32_t(head[at + 1]) << 16 | std::uint32_t(head[at + 2]) << 8 | head[at + 3];
  };
  return {be(16), be(20)};
}

// A 30 × 20 PNG written through the engine.
void write_png(Session& s, const fs::path& path) {
  ASSERT_TRUE(s.dispatch("file.new", parsed(R"({"width":30,"height":20})"), false));
  auto saved = s.dispatch("file.saveACopy", parsed(R"({"path":)" + quoted(path.string()) + "}"), false);
  ASSERT_TRUE(saved) << saved.error().message();
}

// The droplet "half" (Image Size to 10 x 5) made through the engine in `folder`, with its
// launcher "half.command".
void make_half_droplet(Session& s, const fs::path& folder) {
  auto made = s.dispatch("file.automate.createDroplet",
                         parsed(R"({"path":)" + quoted((folder / "half").string()) +
                                R"(,"steps":[["image.imageSize",{"width":10,"height":5}]]})"),
                         false);
  ASSERT_TRUE(made) << made.error().message();
}

TEST(DropletRunner, TheRunnerBesideTheProgramIsNamedElseTheBareName) {
  const testing::TempDir dir;
  EXPECT_EQ(automate_cmds::droplet_runner_in(dir.path), "brevanto-cli");
  EXPECT_EQ(automate_cmds::droplet_runner_in(fs::path()), "brevanto-cli");
  // Present but not executable is not a runner.
  std::ofstream(dir.path / "brevanto-cli") << "#!/bin/sh\n";
  EXPECT_EQ(automate_cmds::droplet_runner_in(dir.path), "brevanto-cli");
  fs::permissions(dir.path / "brevanto-cli", fs::perms(0755));
  EXPECT_EQ(automate_cmds::droplet_runner_in(dir.path), (dir.path / "brevanto-cli").string());
  EXPECT_EQ(automate_cmds::droplet_runner_in(fs::path(kRunner).parent_path()), kRunner);
}

// A droplet written by the engine runs from its launcher: the images are resized into
// "droplet-output" beside them, and the runner says where they went.
TEST(DropletRunner, AWrittenDropletRunsFromItsLauncher) {
  const testing::TempDir dir;
  Session s;
  const fs::path photos = dir.path / "in photos";
  fs::create_directories(photos);
  write_png(s, photos / "a.png");
  write_png(s, photos / "b.png");
  ASSERT_NO_FATAL_FAILURE(make_half_droplet(s, dir.path));
  const fs::path launcher = dir.path / "half.command";
  ASSERT_TRUE(fs::exists(launcher));
  struct stat st{};
  ASSERT_EQ(::stat(launcher.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // The launcher as a file manager starts it: with the dropped files as its arguments. It
  // names the runner found when it was written; BREVANTO_CLI names the one built here.
  ::setenv("BREVANTO_CLI", kRunner.c_str(), 1);
  const auto ran = testing::run_tool({launcher.string(), (photos / "a.png").string(), (photos / "b.png").string()});
  ::unsetenv("BREVANTO_CLI");
  ASSERT_EQ(ran.status, 0) << ran.out;
  EXPECT_EQ(ran.out, "output: " + (photos / "droplet-output").string() + "\n");
  for (const char* name : {"a.png", "b.png"})
    EXPECT_EQ(png_size(photos / "droplet-output" / name), std::make_pair(10u, 5u)) << name;
}

// A droplet made by a program with the runner installed beside it names that runner, so
// its launcher runs where PATH holds no brevanto-cli and BREVANTO_CLI is unset. This test
// program is built beside its runner as the program is (the sanitizer twins beside theirs).
TEST(DropletRunner, TheLauncherFindsTheRunnerBesideTheProgramThatMadeItWithoutPath) {
  ASSERT_EQ(automate_cmds::droplet_runner(), kRunner);
  const testing::TempDir dir;
  Session s;
  write_png(s, dir.path / "a.png");
  ASSERT_NO_FATAL_FAILURE(make_half_droplet(s, dir.path));
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (!entry.starts_with("PATH=") && !entry.starts_with("BREVANTO_CLI=")) env.push_back(entry);
  }
  env.push_back("PATH=/usr/bin:/bin");
  for (const char* folder : {"/usr/bin", "/bin"}) ASSERT_FALSE(fs::exists(fs::path(folder) / "brevanto-cli"));
  const auto ran = testing::run_tool({(dir.path / "half.command").string(), (dir.path / "a.png").string()},
                                     {.errors = testing::ToolErrors::WithOutput, .env = env});
  ASSERT_EQ(ran.status, 0) << ran.out;
  EXPECT_EQ(ran.out, "output: " + (dir.path / "droplet-output").string() + "\n");
  EXPECT_EQ(png_size(dir.path / "droplet-output" / "a.png"), std::make_pair(10u, 5u));
}

TEST(DropletRunner, AWrongCommandLineOrAMissingDropletIsRefusedWithItsReason) {
  const testing::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  const std::string missing = (dir.path / "none.qvdroplet").string();
  const Case cases[] = {
      {{}, 2, "usage: brevanto-cli droplet DROPLET"},
      {{"run", "x", "y"}, 2, "usage:"},
      {{"droplet", missing}, 2, "brevanto-cli: no images given"},
      {{"droplet", missing, (dir.path / "p.png").string()}, 1, "brevanto-cli: "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{kRunner};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = testing::run_tool(argv, {.errors = testing::ToolErrors::WithOutput});
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace brevanto
