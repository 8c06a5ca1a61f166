#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "automation/workspace/workspace.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/read_file.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "format/store/writer.hpp"

namespace brevanto::automation::workspace {
namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::vector<std::string> temp_files(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string().ends_with(".qvsave.tmp")) out.push_back(e.path().string());
  return out;
}

struct Roots {
  testing::TempDir top;
  fs::path in = top.path / "in";
  fs::path out = top.path / "out";
  fs::path outside = top.path / "outside";
  Roots() {
    fs::create_directories(in / "sub");
    fs::create_directories(out / "sub");
    fs::create_directories(outside);
    std::ofstream(in / "a.txt") << "alpha";
    std::ofstream(in / "sub" / "b.txt") << "beta";
    std::ofstream(outside / "secret.txt") << "secret";
    fs::create_symlink(outside / "secret.txt", in / "escape.txt");
    fs::create_symlink(outside, in / "escape_dir");
    fs::create_symlink(outside, out / "escape_dir");
    fs::create_symlink("a.txt", in / "inside.txt");
  }
};

const Resolver kBoth[] = {Resolver::Beneath, Resolver::Walk};

TEST(AutomationWorkspace, OpensRootsOrRefusesThem) {
  Roots r;
  EXPECT_EQ(AuthorizedWorkspace::create(std::string(""), std::nullopt).error().message(),
            "automation read root is empty");
  EXPECT_EQ(AuthorizedWorkspace::create(std::nullopt, std::string("")).error().message(),
            "automation write root is empty");
  const std::string missing = (r.top.path / "nope").string();
  EXPECT_EQ(AuthorizedWorkspace::create(missing, std::nullopt).error().message(),
            "I/O: cannot open automation read root `" + missing + "`: No such file or directory");
  const std::string file = (r.in / "a.txt").string();
  EXPECT_EQ(AuthorizedWorkspace::create(std::nullopt, file).error().message(),
            "I/O: cannot open automation write root `" + file + "`: Not a directory");
  auto none = AuthorizedWorkspace::create(std::nullopt, std::nullopt);
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->read("a.txt").error().message(),
            "automation filesystem access is not granted: read authority is absent");
  EXPECT_EQ(none->write("a.txt", bytes_of("x")).error().message(),
            "automation filesystem access is not granted: write authority is absent");
  EXPECT_EQ(none->read("/x/a.txt").error().message(),
            "automation path rejected: absolute paths are not allowed: `/x/a.txt`");
  EXPECT_EQ(none->read("a/../b").error().message(),
            "automation path rejected: parent traversal is not allowed: `a/../b`");
}

// Reading through both resolvers: files inside, absolute paths under the root, and every
// way out (a link to a file or a folder outside) refused.
TEST(AutomationWorkspace, ReadsOnlyBeneathTheReadRoot) {
  Roots r;
  for (Resolver how : kBoth) {
    auto w = AuthorizedWorkspace::create(r.in.string(), r.out.string(), how);
    ASSERT_TRUE(w.has_value());
    auto a = w->read("a.txt");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(std::string(a->bytes.begin(), a->bytes.end()), "alpha");
    EXPECT_EQ(a->name, "a.txt");
    auto b = w->read((r.in / "sub" / "b.txt").string());
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->name, "b.txt");
    EXPECT_EQ(std::string(b->bytes.begin(), b->bytes.end()), "beta");
    // A link leading out is refused with the confinement rule, by either resolver.
    for (std::string_view out : {"escape.txt", "escape_dir/secret.txt", "escape_dir"}) {
      auto got = w->read(out);
      ASSERT_FALSE(got.has_value()) << out;
      EXPECT_EQ(got.error().message(),
                "automation path rejected: the path leads out of the automation root: `" + std::string(out) + "`");
    }
    // A link that stays inside the root is followed by the kernel's resolver only; the
    // walk follows no link at all.
    EXPECT_EQ(w->read("inside.txt").has_value(), how == Resolver::Beneath);
    EXPECT_EQ(w->read("sub").error().message(), "automation read path is not a regular file: `sub`");
    EXPECT_EQ(w->read("missing.txt").error().message(),
              "I/O: automation read `missing.txt` failed (NotFound): No such file or directory");
    // The write root grants no reading.
    EXPECT_FALSE(w->read((r.out / "x").string()).has_value());
  }
}

// A named pipe in the read root is refused without blocking (nobody writes into it).
TEST(AutomationWorkspace, AFifoIsRefusedWithoutBlocking) {
  Roots r;
  ASSERT_EQ(::mkfifo((r.in / "pipe").c_str(), 0600), 0);
  for (Resolver how : kBoth) {
    auto w = AuthorizedWorkspace::create(r.in.string(), std::nullopt, how);
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->read("pipe").error().message(), "automation read path is not a regular file: `pipe`");
  }
}

TEST(AutomationWorkspace, WritesAtomicallyBeneathTheWriteRoot) {
  Roots r;
  for (Resolver how : kBoth) {
    auto w = AuthorizedWorkspace::create(r.in.string(), r.out.string(), how);
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE(w->write("a.png", bytes_of("first")).has_value());
    ASSERT_TRUE(w->write("a.png", bytes_of("second")).has_value());
    EXPECT_EQ(testing::read_file_bytes(r.out / "a.png"), "second");
    ASSERT_TRUE(w->write((r.out / "sub" / "c.bin").string(), bytes_of("c")).has_value());
    EXPECT_EQ(testing::read_file_bytes(r.out / "sub" / "c.bin"), "c");
    // A folder that does not exist is not made, and nothing is left behind.
    auto missing = w->write("nofolder/a.png", bytes_of("x"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(),
              "I/O: automation write `nofolder/a.png` failed (NotFound): No such file or directory");
    EXPECT_FALSE(fs::exists(r.out / "nofolder"));
    // Through a link out of the root: refused, and nothing written outside.
    auto escaped = w->write("escape_dir/x.png", bytes_of("x"));
    ASSERT_FALSE(escaped.has_value());
    EXPECT_EQ(escaped.error().message(),
              "automation path rejected: the path leads out of the automation root: `escape_dir/x.png`");
    EXPECT_FALSE(fs::exists(r.outside / "x.png"));
    // A rename over a folder fails after the temporary file was written: it goes again.
    fs::create_directories(r.out / "taken");
    std::ofstream(r.out / "taken" / "keep") << "k";
    auto over_dir = w->write("taken", bytes_of("x"));
    ASSERT_FALSE(over_dir.has_value());
    EXPECT_TRUE(over_dir.error().message().starts_with("I/O: automation write `taken` failed (IsADirectory)"))
        << over_dir.error().message();
    EXPECT_TRUE(temp_files(r.out).empty());
    EXPECT_TRUE(temp_files(r.top.path).empty());
    fs::remove_all(r.out / "taken");
  }
}

// A name holding a NUL would end at it in the system's calls ("o\0.png" writing the file
// "o"): reading and writing refuse it before anything is opened, and the refusal shows the
// NUL as \0.
TEST(AutomationWorkspace, APathHoldingANulIsRefusedAndShownEscaped) {
  Roots r;
  std::ofstream(r.in / "o") << "o";
  for (Resolver how : kBoth) {
    auto w = AuthorizedWorkspace::create(r.in.string(), r.out.string(), how);
    ASSERT_TRUE(w.has_value());
    const std::string rel("o\0.png", 6), abs = (r.out / "sub").string() + std::string("/c\0.bin", 7);
    for (const std::string& p : {rel, abs}) {
      auto written = w->write(p, bytes_of("x"));
      ASSERT_FALSE(written.has_value());
      std::string shown = p;
      shown.replace(shown.find('\0'), 1, "\\0");
      EXPECT_EQ(written.error().message(), "automation path rejected: NUL bytes are not allowed: `" + shown + "`");
    }
    EXPECT_FALSE(fs::exists(r.out / "o"));
    EXPECT_FALSE(fs::exists(r.out / "sub" / "c"));
    auto read = w->read(rel);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message(), "automation path rejected: NUL bytes are not allowed: `o\\0.png`");
  }
  // Every other kind of the error shows a NUL escaped too.
  EXPECT_EQ(AutomationError::Io("automation read `a" + std::string(1, '\0') + "b` failed").message(),
            "I/O: automation read `a\\0b` failed");
}

// Writers on several threads to one target: each rename is whole, the last one wins, and
// no temporary file stays.
TEST(AutomationWorkspace, ConcurrentWritesLastRenameWins) {
  Roots r;
  auto w = AuthorizedWorkspace::create(std::nullopt, r.out.string());
  ASSERT_TRUE(w.has_value());
  std::vector<std::string> contents;
  for (int i = 0; i < 8; ++i) contents.push_back(std::string(4096, static_cast<char>('a' + i)));
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      for (int k = 0; k < 20; ++k) EXPECT_TRUE(w->write("same.bin", bytes_of(contents[i])).has_value());
    });
  for (auto& t : threads) t.join();
  const std::string final_bytes = testing::read_file_bytes(r.out / "same.bin");
  EXPECT_NE(std::find(contents.begin(), contents.end(), final_bytes), contents.end());
  EXPECT_TRUE(temp_files(r.out).empty());
}

TEST(AutomationWorkspace, OpensNativeBundleFolders) {
  Roots r;
  Document doc = Document::with_background("doc", 8, 6, ColorMode::Rgb, SampleType::U8, Color{});
  auto zipped = save_to_bytes(doc, {});
  ASSERT_TRUE(zipped.has_value()) << zipped.error().message();
  {
    std::ofstream f(r.in / "zip.qvelt", std::ios::binary);
    f.write(reinterpret_cast<const char*>(zipped->data()), static_cast<std::streamsize>(zipped->size()));
  }
  // The folder form is the package's entries laid out as files.
  const testing::ToolRun unzipped =
      testing::run_tool({"/usr/bin/unzip", "-q", (r.in / "zip.qvelt").string(), "-d", (r.in / "b.qvelt").string()});
  ASSERT_EQ(unzipped.status, 0);
  fs::create_directories(r.in / "empty.qvelt");
  for (Resolver how : kBoth) {
    auto w = AuthorizedWorkspace::create(r.in.string(), std::nullopt, how);
    ASSERT_TRUE(w.has_value());
    auto zip = w->open_qvelt("zip.qvelt");
    ASSERT_TRUE(zip.has_value());
    EXPECT_TRUE(std::holds_alternative<NotBundle>(*zip));
    auto bundle = w->open_qvelt("b.qvelt");
    ASSERT_TRUE(bundle.has_value()) << bundle.error().message();
    ASSERT_TRUE(std::holds_alternative<Document>(*bundle));
    EXPECT_EQ(std::get<Document>(*bundle).width, 8u);
    auto empty = w->open_qvelt("empty.qvelt");
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().message(), FormatError::Corrupt("missing `manifest.json`").message());
    // A link to a folder outside is never opened as a bundle (the walk sees no folder
    // there, and reading it as a file fails too).
    auto escaped = w->open_qvelt("escape_dir");
    EXPECT_TRUE(!escaped.has_value() || std::holds_alternative<NotBundle>(*escaped));
    EXPECT_FALSE(w->read("escape_dir").has_value());
  }
}

// Every access of a read and a write goes through the root's descriptor: the system calls
// that take a path name a relative path and a descriptor, never an absolute path inside a
// root (strace records them).
TEST(AutomationWorkspace, EveryAccessIsRelativeToARootDescriptor) {
  Roots r;
  const fs::path helper = fs::read_symlink("/proc/self/exe");
  const fs::path trace = r.top.path / "trace.txt";
  testing::ToolSetup setup;
  setup.env = std::vector<std::string>{"BREVANTO_WORKSPACE_TRACE_IN=" + r.in.string(),
                                       "BREVANTO_WORKSPACE_TRACE_OUT=" + r.out.string(), "ASAN_OPTIONS=detect_leaks=0"};
  const testing::ToolRun run = testing::run_tool(
      {"/usr/bin/strace", "-f", "-qq", "-e", "trace=openat2,openat,renameat,renameat2,unlinkat,fsync", "-o",
       trace.string(), helper.string(), "--gtest_filter=AutomationWorkspaceTraced.ReadAndWrite"},
      setup);
  // No trace at all: strace (which scripts/setup installs) is missing or cannot trace here.
  if (run.status != 0 && !fs::exists(trace)) BREVANTO_TOOL_MISSING() << "strace did not trace the helper: " << run.out;
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string log = testing::read_file_bytes(trace);
  std::size_t accesses = 0;
  std::size_t at = 0;
  while ((at = log.find('\n', at)) != std::string::npos) ++at, ++accesses;
  for (std::size_t i = 0, j; i < log.size(); i = j + 1) {
    j = log.find('\n', i);
    if (j == std::string::npos) j = log.size();
    const std::string line = log.substr(i, j - i);
    // Opening the roots themselves is the one access by absolute path.
    const bool root_open = line.find("\"" + r.in.string() + "\"") != std::string::npos ||
                           line.find("\"" + r.out.string() + "\"") != std::string::npos;
    if (root_open) continue;
    EXPECT_EQ(line.find(r.in.string()), std::string::npos) << line;
    EXPECT_EQ(line.find(r.out.string()), std::string::npos) << line;
  }
  EXPECT_NE(log.find("openat2("), std::string::npos);
  EXPECT_NE(log.find("\"sub/b.txt\""), std::string::npos);
  EXPECT_NE(log.find("renameat"), std::string::npos);
  EXPECT_NE(log.find("\"t.bin\""), std::string::npos);
}

// The traced half of the test above: runs only when started by it.
TEST(AutomationWorkspaceTraced, ReadAndWrite) {
  const char* in = std::getenv("BREVANTO_WORKSPACE_TRACE_IN");
  const char* out = std::getenv("BREVANTO_WORKSPACE_TRACE_OUT");
  if (in == nullptr || out == nullptr) GTEST_SKIP() << "run by EveryAccessIsRelativeToARootDescriptor";
  auto w = AuthorizedWorkspace::create(std::string(in), std::string(out));
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(w->read(std::string(in) + "/sub/b.txt").has_value());
  ASSERT_TRUE(w->write("sub/t.bin", bytes_of("t")).has_value());
}

}  // namespace
}  // namespace brevanto::automation::workspace
