#include <gtest/gtest.h>
#include <SDL2/SDL.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/virtual_x.hpp"
#include "gpu/context/window.hpp"
#include "shell/services/services.hpp"

namespace brevanto {
namespace services_test {

namespace fs = std::filesystem;
namespace services = shell::services;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(HostFiles, AtomicWriteAppendAndTextReading) {
  testing::TempDir dir;
  const fs::path f = dir.path / "prefs.json";
  EXPECT_EQ(services::write_atomic(f, "{\"a\":1}"), std::nullopt);
  EXPECT_EQ(services::write_atomic(f, "{}"), std::nullopt);
  EXPECT_EQ(slurp(f), "{}");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 1);
  // A folder that does not exist: an error text, nothing created.
  const auto missing = services::write_atomic(dir.path / "no" / "f", "x");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, "No such file or directory");
  EXPECT_FALSE(fs::exists(dir.path / "no"));

  const fs::path log = dir.path / "history.txt";
  EXPECT_EQ(services::append_text(log, "one\n"), std::nullopt);
  EXPECT_EQ(services::append_text(log, "two\n"), std::nullopt);
  EXPECT_EQ(slurp(log), "one\ntwo\n");
  EXPECT_TRUE(services::append_text(dir.path, "x").has_value());  // a folder
  // A symbolic link is not followed, whether its target exists or not; a pipe or a
  // device is refused; nothing is written anywhere else.
  const fs::path target = dir.path / "target.txt";
  std::ofstream(target) << "kept";
  fs::create_symlink(target, dir.path / "link.txt");
  fs::create_symlink(dir.path / "absent.txt", dir.path / "dangling.txt");
  EXPECT_EQ(services::append_text(dir.path / "link.txt", "x"),
            std::optional<std::string>("the file is a symbolic link"));
  EXPECT_EQ(services::append_text(dir.path / "dangling.txt", "x"),
            std::optional<std::string>("the file is a symbolic link"));
  EXPECT_EQ(slurp(target), "kept");
  EXPECT_FALSE(fs::exists(dir.path / "absent.txt"));
  ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
  // A pipe without a reader is refused at once (the open does not wait for one).
  EXPECT_TRUE(services::append_text(dir.path / "fifo", "x").has_value());
  EXPECT_EQ(services::append_text("/dev/null", "x"), std::optional<std::string>("not a regular file"));

  EXPECT_EQ(services::read_text_file(log), std::optional<std::string>("one\ntwo\n"));
  std::ofstream(dir.path / "bad") << "\xff\xfe";
  EXPECT_EQ(services::read_text_file(dir.path / "bad"), std::nullopt);
  EXPECT_EQ(services::read_text_file(dir.path / "none"), std::nullopt);
}

TEST(HostClipboard, TextRoundTripsWithXclip) {
  if (!testing::VirtualX::available() || !fs::exists("/usr/bin/xclip"))
    GTEST_SKIP() << "Xvfb or xclip missing";
  testing::VirtualX x(640, 480);
  ASSERT_FALSE(x.display().empty());
  gpu::WindowOptions options;
  options.hidden = true;
  options.width = 64;
  options.height = 64;
  auto window = gpu::Window::create(options);
  ASSERT_TRUE(window) << window.error().message();

  // Ours to xclip: the window answers xclip's request while its events are pumped. Our
  // claim on the selection has reached the server when set_clipboard_text returns: xclip
  // gets a first stretch in which we pump nothing, and finding no owner then it would exit
  // with nothing rather than wait for our answer.
  const std::string text = "Brevanto \xE2\x9C\x93 clip";
  ASSERT_EQ(services::set_clipboard_text(text), std::nullopt);
  auto read = std::async(std::launch::async, [&] {
    return testing::run_tool({"/usr/bin/xclip", "-o", "-selection", "clipboard", "-display",
                              x.display()},
                             {.errors = testing::ToolErrors::Discarded});
  });
  read.wait_for(std::chrono::milliseconds(200));
  while (read.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) SDL_PumpEvents();
  const auto got = read.get();
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, text);

  // xclip's to ours.
  testing::TempDir dir;
  std::ofstream(dir.path / "in.txt") << "from xclip \xC3\xA9";
  const auto put = testing::run_tool(
      {"/usr/bin/xclip", "-i", "-selection", "clipboard", "-display", x.display()},
      {.input = dir.path / "in.txt", .errors = testing::ToolErrors::Discarded, .collect = false});
  EXPECT_EQ(put.status, 0);
  // xclip -i exits as soon as it has forked the copy that serves the selection, and its
  // claim on the selection can reach the server well after that on a busy machine: until
  // then the clipboard still holds our own text. Read again until the claim shows, up to
  // a deadline far beyond any scheduling delay.
  std::optional<std::string> back;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (true) {
    SDL_PumpEvents();
    back = services::get_clipboard_text();
    if (back == "from xclip \xC3\xA9" || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(back, std::optional<std::string>("from xclip \xC3\xA9"));
}

}  // namespace services_test
}  // namespace brevanto
