#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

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

  // Ours to xclip: the window answers xclip's request while its events are pumped.
  const std::string text = "Brevanto \xE2\x9C\x93 clip";
  ASSERT_EQ(services::set_clipboard_text(text), std::nullopt);
  auto read = std::async(std::launch::async, [&] {
    return testing::run_tool({"/usr/bin/xclip", "-o", "-selection", "clipboard", "-display",
                              x.display()},
                             {.errors = testing::ToolErrors::Discarded});
  });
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
  std::optional<std::string> back;
  for (int i = 0; i < 100 && back != "from xclip \xC3\xA9"; ++i) {
    SDL_PumpEvents();
    back = services::get_clipboard_text();
  }
  EXPECT_EQ(back, std::optional<std::string>("from xclip \xC3\xA9"));
}

}  // namespace services_test
}  // namespace brevanto
