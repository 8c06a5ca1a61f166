#include <gtest/gtest.h>
#include <SDL2/SDL.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/virtual_x.hpp"
#include "doc/model/document.hpp"
#include "format/autosave/autosave.hpp"
#include "format/hash/blake3.hpp"
#include "format/store/reader.hpp"
#include "gpu/context/window.hpp"
#include "shell/services/child_process.hpp"
#include "shell/services/document_io.hpp"
#include "shell/services/recovery.hpp"
#include "shell/services/services.hpp"
#include "base/testing/read_file.hpp"
#include "shell/tests/shared_screen.hpp"

namespace brevanto {
namespace services_test {

namespace fs = std::filesystem;
namespace services = shell::services;

TEST(HostFiles, AtomicWriteAppendAndTextReading) {
  testing::TempDir dir;
  const fs::path f = dir.path / "prefs.json";
  EXPECT_EQ(services::write_atomic(f, "{\"a\":1}"), std::nullopt);
  EXPECT_EQ(services::write_atomic(f, "{}"), std::nullopt);
  EXPECT_EQ(testing::read_file_bytes(f), "{}");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 1);
  // A folder that does not exist: an error text, nothing created.
  const auto missing = services::write_atomic(dir.path / "no" / "f", "x");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, "No such file or directory");
  EXPECT_FALSE(fs::exists(dir.path / "no"));

  const fs::path log = dir.path / "history.txt";
  EXPECT_EQ(services::append_text(log, "one\n"), std::nullopt);
  EXPECT_EQ(services::append_text(log, "two\n"), std::nullopt);
  EXPECT_EQ(testing::read_file_bytes(log), "one\ntwo\n");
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
  EXPECT_EQ(testing::read_file_bytes(target), "kept");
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
    BREVANTO_TOOL_MISSING() << "Xvfb or xclip missing";
  // The process's one server: SDL's video stays connected to the first one it meets.
  const testing::VirtualX& x = testing::VirtualX::shared(kScreenWidth, kScreenHeight);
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

// Links: xdg-open never sees a target it could read as an option, and a link that comes
// from a document opens only as a web or mail address.
TEST(HostLinks, ALeadingDashAndForeignSchemesAreRefused) {
  EXPECT_EQ(services::open_url("--help"), std::optional<std::string>("refused to open \"--help\": it begins with \"-\""));
  EXPECT_EQ(services::open_url(""), std::optional<std::string>("there is no address to open"));
  struct Row {
    const char* url;
    bool allowed;
  };
  for (const Row r : {Row{"https://example.com/licence", true}, Row{"HTTP://example.com", true},
                      Row{"mailto:someone@example.com", true}, Row{"file:///etc/passwd", false},
                      Row{"javascript:alert(1)", false}, Row{"-https://x", false}, Row{"ftp://x", false},
                      Row{"example.com", false}, Row{"", false}, Row{"smb://host/share", false}})
    EXPECT_EQ(services::document_link_allowed(r.url), r.allowed) << r.url;
  EXPECT_EQ(services::open_document_link("file:///etc/passwd"),
            std::optional<std::string>("refused to open \"file:///etc/passwd\": only http, https and mailto links are opened"));
}

// PNG bytes of raw pixels, and their reading under the clipboard's limits, checked by
// ImageMagick's own decoder; hostile bytes never crash and give no image.
TEST(HostClipboard, PngOfPixelsAndTheClipboardReadersLimits) {
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t i = 0; i < 7 * 5; ++i)
    rgba.insert(rgba.end(), {std::uint8_t(i * 7), std::uint8_t(255 - i), std::uint8_t(i * 3), std::uint8_t(128 + i)});
  const auto png = services::encode_png(7, 5, rgba);
  ASSERT_TRUE(png) << png.error();
  EXPECT_FALSE(services::encode_png(7, 6, rgba));  // too few bytes: the codec's error
  testing::TempDir dir;
  const fs::path file = dir.path / "pixels.png";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
  if (fs::exists("/usr/bin/convert")) {
    const auto raw = testing::run_tool({"/usr/bin/convert", file.string(), "-depth", "8", "rgba:-"},
                                       {.errors = testing::ToolErrors::Discarded});
    EXPECT_EQ(raw.out, std::string(rgba.begin(), rgba.end()));
  }
  const auto back = services::clipboard_png_to_rgba(*png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 7u);
  EXPECT_EQ(back->height, 5u);
  EXPECT_EQ(back->rgba, rgba);
  // A header that claims 20000 x 20000 pixels (over the clipboard's 2^28) is no image, and
  // so is an empty read.
  std::vector<std::uint8_t> huge = *png;
  const std::uint32_t side = 20000;
  for (int k = 0; k < 2; ++k)
    for (int b = 0; b < 4; ++b) huge[16 + 4 * k + b] = std::uint8_t(side >> (24 - 8 * b));
  EXPECT_FALSE(services::clipboard_png_to_rgba(huge));
  EXPECT_FALSE(services::clipboard_png_to_rgba({}));
  // Deterministic mutations of the valid file: an image or nothing, never a crash.
  std::uint64_t seed = 0x9e3779b97f4a7c15ull;
  for (int round = 0; round < 400; ++round) {
    std::vector<std::uint8_t> bytes = *png;
    for (int n = 0; n < 1 + round % 4; ++n) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      bytes[(seed >> 33) % bytes.size()] ^= std::uint8_t(seed >> 17);
    }
    if (round % 5 == 0) bytes.resize((seed >> 40) % bytes.size());
    if (const auto img = services::clipboard_png_to_rgba(bytes)) {
      EXPECT_EQ(img->rgba.size(), std::size_t(img->width) * img->height * 4);
    }
  }
}

// A child given a time limit is stopped once it passes it, whether it keeps its output open
// without writing or closes it and goes on running (a clipboard owner that never answers);
// one that ends in time keeps its output and status.
TEST(HostChild, AChildPastItsTimeLimitIsStopped) {
  using namespace std::chrono_literals;
  struct Case {
    const char* script;
    bool timed_out;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {"sleep 30", true, -1, ""},
      {"printf ab; sleep 30", true, -1, "ab"},
      {"exec sleep 30 >/dev/null", true, -1, ""},
      {"printf abc; exit 3", false, 3, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const auto start = std::chrono::steady_clock::now();
    const shell::child::Outcome o =
        shell::child::run({"/bin/sh", "-c", c.script}, true, shell::child::RunOptions{.stdin_file = std::nullopt, .max_output = shell::child::kMaxCapturedOutput, .timeout = 300ms});
    // Well short of the 30 s the child would have run.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_TRUE(o.started);
    EXPECT_EQ(o.timed_out, c.timed_out);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, c.out);
  }
}

// DISPLAY set to `display` (and WAYLAND_DISPLAY unset) for the guard's life; the earlier
// DISPLAY is put back however the test ends, an early return of a failed assertion too.
class DisplayFor {
 public:
  explicit DisplayFor(const std::string& display) {
    const char* before = std::getenv("DISPLAY");
    if (before != nullptr) saved_ = before;
    ::setenv("DISPLAY", display.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
  }
  ~DisplayFor() {
    if (saved_.empty())
      ::unsetenv("DISPLAY");
    else
      ::setenv("DISPLAY", saved_.c_str(), 1);
  }
  DisplayFor(const DisplayFor&) = delete;
  DisplayFor& operator=(const DisplayFor&) = delete;

 private:
  std::string saved_;
};

// Images through the system clipboard as image/png: ours read back by xclip, and xclip's
// read by ours, pixel for pixel.
TEST(HostClipboard, ImagesRoundTripWithXclip) {
  if (!testing::VirtualX::available() || !fs::exists("/usr/bin/xclip") || !fs::exists("/usr/bin/convert"))
    BREVANTO_TOOL_MISSING() << "Xvfb, xclip or ImageMagick missing";
  testing::VirtualX x(320, 240);
  ASSERT_FALSE(x.display().empty());
  const DisplayFor on(x.display());
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t i = 0; i < 9 * 4; ++i)
    rgba.insert(rgba.end(), {std::uint8_t(i * 5), std::uint8_t(200 - i), std::uint8_t(i * 2), 255});
  ASSERT_EQ(services::set_clipboard_image(9, 4, rgba), std::nullopt);
  testing::TempDir dir;
  std::optional<std::string> out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto r = testing::run_tool({"/usr/bin/xclip", "-selection", "clipboard", "-t", "image/png", "-o"},
                                     {.errors = testing::ToolErrors::Discarded});
    if (r.status == 0 && r.out.size() > 8) {
      out = r.out;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(out.has_value());
  std::ofstream(dir.path / "out.png", std::ios::binary) << *out;
  const auto pixels = testing::run_tool({"/usr/bin/convert", (dir.path / "out.png").string(), "-depth", "8", "rgba:-"},
                                        {.errors = testing::ToolErrors::Discarded});
  EXPECT_EQ(pixels.out, std::string(rgba.begin(), rgba.end()));
  // xclip's image to ours.
  const fs::path in = dir.path / "in.png";
  testing::run_tool({"/usr/bin/convert", "-size", "5x3", "gradient:#ff0000-#0000ff", "PNG32:" + in.string()});
  const auto put = testing::run_tool({"/usr/bin/xclip", "-selection", "clipboard", "-t", "image/png", "-i", in.string()},
                                     {.errors = testing::ToolErrors::Discarded, .collect = false});
  EXPECT_EQ(put.status, 0);
  const auto want = testing::run_tool({"/usr/bin/convert", in.string(), "-depth", "8", "rgba:-"},
                                      {.errors = testing::ToolErrors::Discarded});
  std::optional<services::RgbaImage> got;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    got = services::get_clipboard_image();
    if (got && got->width == 5) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->height, 3u);
  EXPECT_EQ(std::string(got->rgba.begin(), got->rgba.end()), want.out);
}

// The writer's digest names the exact bytes a later read serves: ours read back through
// xclip hash to it and decode to the pixels written; another program's image is served as
// its file's bytes, whose digest differs; text decodes to no image; a display that cannot
// be reached gives no bytes, and a write that cannot reach it an error and no digest.
TEST(HostClipboard, TheWritersDigestNamesTheBytesAReadServes) {
  if (!testing::VirtualX::available() || !fs::exists("/usr/bin/xclip") || !fs::exists("/usr/bin/convert"))
    BREVANTO_TOOL_MISSING() << "Xvfb, xclip or ImageMagick missing";
  testing::VirtualX x(320, 240);
  ASSERT_FALSE(x.display().empty());
  const DisplayFor on(x.display());
  // The clipboard changes hands through xclip's own process: each step waits (at most 30 s)
  // until a read shows the change.
  const auto read_until = [](const auto& done) {
    std::optional<std::vector<std::uint8_t>> got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
      got = services::get_clipboard_png();
      if (done(got)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return got;
  };
  std::vector<std::uint8_t> rgba;
  for (std::uint32_t i = 0; i < 7 * 3; ++i)
    rgba.insert(rgba.end(), {std::uint8_t(i * 9), std::uint8_t(i + 40), std::uint8_t(255 - i), std::uint8_t(128 + i)});
  blake3::Digest ours{};
  ASSERT_EQ(services::set_clipboard_image(7, 3, rgba, &ours), std::nullopt);
  EXPECT_NE(ours, blake3::Digest{});
  const auto own = read_until([](const auto& got) { return got.has_value(); });
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(blake3::hash(*own), ours);
  const std::optional<services::RgbaImage> decoded = services::clipboard_png_to_rgba(*own);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->width, 7u);
  EXPECT_EQ(decoded->rgba, rgba);

  testing::TempDir dir;
  const fs::path in = dir.path / "in.png";
  testing::run_tool({"/usr/bin/convert", "-size", "7x3", "gradient:#ff0000-#0000ff", "PNG32:" + in.string()});
  std::ifstream file(in, std::ios::binary);
  const std::vector<std::uint8_t> theirs{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(theirs.empty());
  EXPECT_EQ(testing::run_tool({"/usr/bin/xclip", "-selection", "clipboard", "-t", "image/png", "-i", in.string()},
                              {.errors = testing::ToolErrors::Discarded, .collect = false})
                .status,
            0);
  const auto other = read_until([&](const auto& got) { return got && *got != *own; });
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(*other, theirs);
  EXPECT_NE(blake3::hash(*other), ours);

  const fs::path text = dir.path / "text.txt";
  std::ofstream(text) << "some text";
  EXPECT_EQ(testing::run_tool({"/usr/bin/xclip", "-selection", "clipboard", "-i", text.string()},
                              {.errors = testing::ToolErrors::Discarded, .collect = false})
                .status,
            0);
  // xclip serves its text for any type asked: bytes that decode to no image.
  const auto served = read_until([&](const auto& got) { return got != other; });
  ASSERT_TRUE(served.has_value());
  EXPECT_EQ(std::string(served->begin(), served->end()), "some text");
  EXPECT_EQ(services::clipboard_png_to_rgba(*served), std::nullopt);

  ::setenv("DISPLAY", ":98765", 1);
  EXPECT_EQ(services::get_clipboard_png(), std::nullopt);
  blake3::Digest untouched{};
  untouched[0] = 1;
  EXPECT_NE(services::set_clipboard_image(7, 3, rgba, &untouched), std::nullopt);
  EXPECT_EQ(untouched[0], 1);
}

std::shared_ptr<const Document> recovery_doc(const std::string& name, std::uint32_t w) {
  return std::make_shared<const Document>(Document::create(name, w, 3, ColorMode::Rgb, SampleType::U8));
}

// Without a data folder every service answers the fixed texts or nothing, and nothing is
// written; a borrowed cell makes them busy without releasing what they did not borrow.
TEST(RecoveryServices, NoDataFolderAndABorrowedCell) {
  const RecoveryServices none = services::recovery_services(std::nullopt);
  const auto doc = recovery_doc("a", 4);
  EXPECT_EQ(none.autosave(doc, 1, std::nullopt), std::optional<std::string>("no config directory"));
  EXPECT_TRUE(none.take_autosaves().empty());
  EXPECT_EQ(none.discard_autosave(doc->id.value), std::nullopt);
  none.adopt_recovery(doc->id.value, "k");
  EXPECT_TRUE(none.retry_discards().empty());
  EXPECT_TRUE(none.list_recoverable().empty());

  testing::TempDir dir;
  const fs::path root = dir.path / "Recovery";
  auto cell = std::make_shared<services::RecoveryCell>();
  cell->store = std::make_unique<autosave::RecoveryStore>(root);
  const RecoveryServices r = services::recovery_services(cell, root);
  cell->borrowed = true;
  EXPECT_EQ(r.autosave(doc, 1, std::nullopt), std::optional<std::string>("crash recovery is busy"));
  EXPECT_TRUE(r.take_autosaves().empty());
  EXPECT_EQ(r.discard_autosave(doc->id.value), std::nullopt);
  r.adopt_recovery(doc->id.value, "k");
  EXPECT_TRUE(cell->borrowed);
  EXPECT_FALSE(fs::exists(root));
  cell->borrowed = false;
  // A refused call releases the cell as a successful one does.
  EXPECT_EQ(r.autosave(nullptr, 1, std::nullopt), std::optional<std::string>("no document to autosave"));
  EXPECT_FALSE(cell->borrowed);
  EXPECT_EQ(r.autosave(doc, 1, std::nullopt), std::nullopt);
  EXPECT_FALSE(cell->borrowed);
  cell->store->saver(doc->id.value)->shutdown();
  ASSERT_EQ(r.take_autosaves().size(), 1u);
  EXPECT_TRUE(r.take_autosaves().empty());  // the second time: nothing new
}

// What one run autosaved, the next run lists; an entry whose bundle goes, or whose files
// are cut short, between listing and loading answers the store's error, the other still
// loads, and nothing of the cut entry is removed.
TEST(RecoveryServices, ListedEntriesLoadAndADeletedOneGivesTheStoresError) {
  testing::TempDir dir;
  const fs::path root = dir.path / "Recovery";
  {
    auto cell = std::make_shared<services::RecoveryCell>();
    cell->store = std::make_unique<autosave::RecoveryStore>(root);
    const RecoveryServices run = services::recovery_services(cell, root);
    for (const auto& doc : {recovery_doc("kept", 5), recovery_doc("gone", 6), recovery_doc("cut", 7)}) {
      ASSERT_EQ(run.autosave(doc, 2, "/pictures/" + doc->name + ".png"), std::nullopt);
      cell->store->saver(doc->id.value)->shutdown();
    }
    for (const auto& [id, revision, result] : run.take_autosaves()) {
      EXPECT_EQ(revision, 2u);
      EXPECT_TRUE(result.has_value());
    }
  }
  std::vector<Recoverable> listed = services::recovery_services(root).list_recoverable();
  ASSERT_EQ(listed.size(), 3u);
  for (Recoverable& e : listed) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.path, "/pictures/" + e.name + ".png");
    const fs::path bundle = root / (e.key + ".qvelt");
    if (e.name == "gone") fs::remove_all(bundle);
    std::vector<fs::path> cut_files;
    if (e.name == "cut")
      for (const auto& f : fs::recursive_directory_iterator(bundle))
        if (f.is_regular_file() && f.file_size() > 1) {
          fs::resize_file(f.path(), f.file_size() / 2);
          cut_files.push_back(f.path());
        }
    auto loaded = e.loader();
    if (e.name == "cut") {
      ASSERT_FALSE(cut_files.empty());
      EXPECT_FALSE(loaded.has_value());
      for (const fs::path& f : cut_files) EXPECT_TRUE(fs::exists(f)) << f;
      EXPECT_TRUE(fs::exists(root / (e.key + ".json")));
    } else if (e.name == "gone") {
      ASSERT_FALSE(loaded.has_value());
      // The store's own error for the missing bundle, as its reader gives it.
      const auto direct = load_path_with(bundle, LoadLimits{});
      ASSERT_FALSE(direct.has_value());
      EXPECT_EQ(loaded.error().message(), direct.error().message());
    } else {
      ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
      EXPECT_EQ(loaded->name, "kept");
      EXPECT_EQ(loaded->width, 5u);
    }
  }
}

}  // namespace services_test
}  // namespace brevanto
