// The exchange of the session clipboard with the system clipboard, through the command
// road of a headless application with a fake system clipboard and the engine's own edit
// commands: the image fingerprint, the import before a paste, "nothing to paste", and the
// export after a cut or copy.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/clip.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/files/clipboard.hpp"
#include "interface/files/jobs_ui.hpp"
#include "interface/program/host.hpp"
#include "ui/context.hpp"

namespace brevanto::interface {
namespace clipboard_test {

// The seams as the program fills them before the panels exist: the basic chrome.
Seams chrome_seams() {
  Seams seams;
  install_basic_chrome(seams);
  return seams;
}

// The formula written out independently: every index that is a multiple of 997, rotation
// by shifts.
std::uint64_t oracle(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& b) {
  std::uint64_t v = std::uint64_t{w} * 4294967296ull + h;
  for (std::size_t i = 0; i < b.size(); ++i)
    if (i % 997 == 0) v = ((v << 5) | (v >> 59)) ^ b[i];
  return v;
}

std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + seed);
  return b;
}

TEST(ClipboardFingerprint, FollowsTheFormula) {
  struct Case {
    const char* name;
    std::uint32_t w, h;
    std::vector<std::uint8_t> bytes;
    std::optional<std::uint64_t> by_hand;
  };
  const std::vector<Case> cases = {
      {"empty", 0, 0, {}, 0},
      {"size only", 2, 3, {}, 0x0000000200000003ull},
      // (1 << 32 | 1) rotated by 5 is 1 << 37 | 1 << 5; then XOR the first byte.
      {"one pixel", 1, 1, {1, 2, 3, 4}, 0x0000002000000021ull},
      {"high bits wrap", 0xF8000000u, 0, {0}, 0x1Full},
      {"16x16: bytes 0 and 997", 16, 16, pattern(1024, 7), std::nullopt},
      {"40x25: bytes 0, 997, 1994, 2991", 40, 25, pattern(4000, 3), std::nullopt},
      {"exactly 998 bytes", 1, 1, pattern(998, 9), std::nullopt},
  };
  for (const Case& c : cases) {
    const std::uint64_t got = clipboard_image_fingerprint(c.w, c.h, c.bytes);
    EXPECT_EQ(got, oracle(c.w, c.h, c.bytes)) << c.name;
    if (c.by_hand) {
      EXPECT_EQ(got, *c.by_hand) << c.name;
    }
  }
  // Only the sampled bytes count.
  std::vector<std::uint8_t> b = pattern(4000, 3);
  const std::uint64_t base = clipboard_image_fingerprint(40, 25, b);
  b[996] ^= 0xFF;
  b[998] ^= 0xFF;
  EXPECT_EQ(clipboard_image_fingerprint(40, 25, b), base);
  b[1994] ^= 0x01;
  EXPECT_NE(clipboard_image_fingerprint(40, 25, b), base);
}

// ---- A fake system clipboard ----------------------------------------------------------

struct FakeSystem {
  std::optional<ClipboardImage> image;  // what a read returns
  int reads = 0;
  std::vector<ClipboardImage> written;
  std::optional<std::string> write_error;
};

// The pastes the engine was asked for, counted by the session's pre-dispatch hook, which
// sees every command before its enable test.
int g_pastes = 0;
std::optional<EngineError> count_pastes(std::string_view id, const json::Value&) {
  if (id == "edit.paste" || id == "file.newFromClipboard") ++g_pastes;
  return std::nullopt;
}

// pattern() with every fourth byte (alpha) 255.
std::vector<std::uint8_t> opaque_pattern(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> b = pattern(n, seed);
  for (std::size_t i = 3; i < b.size(); i += 4) b[i] = 255;
  return b;
}

struct Fixture {
  std::shared_ptr<FakeSystem> sys = std::make_shared<FakeSystem>();
  std::unique_ptr<BrevantoApp> app;

  explicit Fixture(bool reader = true, bool writer = true) {
    Services svc;
    if (reader)
      svc.clipboard_reader = [sys = sys] {
        ++sys->reads;
        return sys->image;
      };
    if (writer)
      svc.clipboard_writer = [sys = sys](const ClipboardImage& img) -> std::optional<std::string> {
        sys->written.push_back(img);
        return sys->write_error;
      };
    app = create_app(std::make_unique<Session>(), std::move(svc), chrome_seams());
    app->background_jobs = false;
    app->session->pre_dispatch = count_pastes;
    g_pastes = 0;
  }
  CommandResult run(std::string_view id, json::Object p = {}) {
    return app->run(id, json::Value(std::move(p)));
  }
  // Runs `id` (a copy or cut) on a document of its own (id 42, made active) whose one
  // layer holds opaque_pattern(w h 4, 5) over (x, y, w, h).
  CommandResult copy(std::string_view id, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    Session& s = *app->session;
    std::erase_if(s.docs, [](const DocState& st) { return st.doc->id == DocId{42}; });
    Document d = Document::create("source", static_cast<std::uint32_t>(x + w + 1),
                                  static_cast<std::uint32_t>(y + h + 1), ColorMode::Rgb, SampleType::U8);
    d.id = DocId{42};
    Layer l = Layer::raster("Layer 1", {ColorMode::Rgb, SampleType::U8, true});
    const Rect r{x, y, x + w, y + h};
    if (!r.is_empty())
      l.content.get<LayerContent::Raster>().write_interleaved(
          r, opaque_pattern(static_cast<std::size_t>(r.width() * r.height() * 4), 5));
    d.layers.push_back(std::move(l));
    s.add_document(std::move(d));
    return run(id);
  }
  const Clip* clip() const { return app->session->clipboard.get(); }
};

ClipboardImage image(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
  return {w, h, pattern(std::size_t{w} * h * 4, seed)};
}

std::vector<std::uint8_t> clip_rgba8(const Clip& c) {
  std::vector<std::array<std::uint8_t, 4>> px(static_cast<std::size_t>(c.bounds.width() * c.bounds.height()));
  c.surface.read_rgba8_into(c.bounds, px);
  std::vector<std::uint8_t> out;
  for (const auto& p : px) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(ClipboardImport, BringsTheImageInOnceAndKeepsTheRicherClipOnAMatch) {
  Fixture f;
  f.sys->image = image(300, 2, 11);  // wider than a tile
  ASSERT_TRUE(f.run("edit.paste"));
  EXPECT_EQ(g_pastes, 1);
  ASSERT_NE(f.clip(), nullptr);
  EXPECT_EQ(f.clip()->bounds, (Rect{0, 0, 300, 2}));
  EXPECT_EQ(f.clip()->source, std::nullopt);
  EXPECT_EQ(f.clip()->surface.format, (PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
  EXPECT_EQ(clip_rgba8(*f.clip()), f.sys->image->rgba);
  EXPECT_TRUE(f.app->clipboard_from_system);
  EXPECT_EQ(f.app->clipboard_fingerprint, oracle(300, 2, f.sys->image->rgba));

  // The same image again: the session clipboard (here one made in the program) stays.
  ASSERT_TRUE(f.copy("edit.copy", 1, 1, 2, 2));
  f.app->clipboard_fingerprint = oracle(300, 2, f.sys->image->rgba);
  ASSERT_TRUE(f.run("edit.paste"));
  ASSERT_NE(f.clip(), nullptr);
  EXPECT_EQ(f.clip()->source, DocId{42});
  EXPECT_FALSE(f.app->clipboard_from_system);

  // The menus imported already: the next paste reads nothing, once.
  f.sys->image = image(3, 3, 1);
  const int reads = f.sys->reads;
  f.app->skip_clipboard_import = true;
  ASSERT_TRUE(f.run("edit.paste"));
  EXPECT_EQ(f.sys->reads, reads);
  EXPECT_EQ(f.clip()->source, DocId{42});
  // A different image replaces the clip.
  ASSERT_TRUE(f.run("file.newFromClipboard"));
  EXPECT_EQ(f.clip()->bounds, (Rect{0, 0, 3, 3}));
  EXPECT_EQ(f.clip()->source, std::nullopt);
  EXPECT_TRUE(f.app->clipboard_from_system);

  // Tiles of transparent black are not stored: here the first tile of a 260 x 1 image.
  f.sys->image = ClipboardImage{260, 1, std::vector<std::uint8_t>(260 * 4, 0)};
  f.sys->image->rgba[257 * 4 + 3] = 255;
  ASSERT_TRUE(f.run("edit.paste"));
  EXPECT_EQ(f.clip()->surface.tile_bounds(), (Rect{256, 0, 512, 256}));
  EXPECT_EQ(clip_rgba8(*f.clip()), f.sys->image->rgba);

  // Text copied elsewhere: the exchanged clip goes, and there is nothing to paste.
  f.sys->image.reset();
  g_pastes = 0;
  const CommandResult r = f.run("edit.paste");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, json::Value(json::Object{{"pasted", false}}));
  EXPECT_EQ(g_pastes, 0);
  EXPECT_EQ(f.clip(), nullptr);
  EXPECT_EQ(f.app->clipboard_fingerprint, std::nullopt);
  EXPECT_FALSE(f.app->clipboard_from_system);
}

TEST(ClipboardImport, UnusableImagesCountAsNone) {
  constexpr std::uint32_t kBig = std::uint32_t{std::numeric_limits<std::int32_t>::max()} + 1;
  const std::vector<std::pair<const char*, ClipboardImage>> cases = {
      {"zero width", {0, 2, {}}},
      {"zero height", {2, 0, {}}},
      {"too few bytes", {2, 2, pattern(15, 0)}},
      {"too many bytes", {1, 1, pattern(5, 0)}},
      {"wider than the plane", {kBig, 1, pattern(8, 0)}},
      {"large sides, no bytes", {65536, 65536, {}}},
      {"taller than the plane", {1, kBig, pattern(8, 0)}},
      // 2^31 x 2^31 x 4 is 2^64: the byte count wraps to 0 in 64 bits.
      {"sides whose byte count wraps to zero", {kBig, kBig, {}}},
      {"largest sides", {0xFFFFFFFFu, 0xFFFFFFFFu, {}}},
  };
  for (const auto& [name, img] : cases) {
    // Without a stored fingerprint (no writer exported the copy) a clip made in the
    // program stays.
    Fixture f(true, false);
    ASSERT_TRUE(f.copy("edit.copy", 0, 0, 1, 1)) << name;
    f.sys->image = img;
    ASSERT_TRUE(f.run("edit.paste")) << name;
    ASSERT_NE(f.clip(), nullptr) << name;
    EXPECT_EQ(f.clip()->source, DocId{42}) << name;
    EXPECT_EQ(g_pastes, 1) << name;
    // After an exchange it is out of date.
    f.app->clipboard_fingerprint = 1;
    const CommandResult r = f.run("edit.pasteSpecial.pasteInPlace");
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(*r, json::Value(json::Object{{"pasted", false}})) << name;
    EXPECT_EQ(f.clip(), nullptr) << name;
    EXPECT_EQ(f.app->clipboard_fingerprint, std::nullopt) << name;
  }
}

TEST(ClipboardImport, PasteWithNothingToPaste) {
  {
    Fixture f;
    f.app->ui.status = "earlier failure";
    f.app->ui.status_is_error = true;
    const CommandResult r = f.run("edit.paste");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, json::Value(json::Object{{"pasted", false}}));
    EXPECT_EQ(f.app->ui.status, "Nothing to paste: the clipboard holds no image");
    EXPECT_FALSE(f.app->ui.status_is_error);
    EXPECT_EQ(g_pastes, 0);
  }
  {
    // Without a host reader the engine decides: its clipboard is empty.
    Fixture f(false);
    const CommandResult r = f.run("edit.paste");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "command `edit.paste` is not available right now: the clipboard is empty");
    EXPECT_EQ(g_pastes, 1);
  }
}

TEST(ClipboardExport, FollowsThePreferenceAndTheClipSize) {
  struct Case {
    const char* id;
    bool pref, writer;
    std::int32_t w, h;
    bool written;
  };
  const Case cases[] = {
      {"edit.copy", true, true, 3, 2, true},       {"edit.cut", true, true, 1, 1, true},
      {"edit.copyMerged", true, true, 260, 1, true}, {"edit.copy", false, true, 3, 2, false},
      {"edit.copy", true, false, 3, 2, false},     {"edit.copy", true, true, 0, 0, false},
      {"edit.copy", true, true, 4, 0, false},
  };
  for (const Case& c : cases) {
    Fixture f(true, c.writer);
    f.app->session->prefs->general.export_clipboard = c.pref;
    f.app->clipboard_from_system = true;
    f.app->clipboard_fingerprint = 7;
    // The engine refuses to copy an empty area; a refused copy sends nothing out.
    const CommandResult r = f.copy(c.id, 5, 3, c.w, c.h);
    ASSERT_EQ(bool(r), c.w > 0 && c.h > 0) << c.id;
    EXPECT_EQ(f.app->clipboard_from_system, !r) << c.id;
    ASSERT_EQ(f.sys->written.size(), c.written ? 1u : 0u) << c.id << " " << c.w << "x" << c.h;
    if (!c.written) {
      EXPECT_EQ(f.app->clipboard_fingerprint, 7u) << c.id;
      continue;
    }
    const ClipboardImage& out = f.sys->written[0];
    EXPECT_EQ(out.width, static_cast<std::uint32_t>(c.w));
    EXPECT_EQ(out.height, static_cast<std::uint32_t>(c.h));
    // The clip's pixels, read over its rectangle away from the origin.
    EXPECT_EQ(out.rgba, opaque_pattern(static_cast<std::size_t>(c.w * c.h * 4), 5)) << c.id;
    EXPECT_EQ(f.app->clipboard_fingerprint, oracle(out.width, out.height, out.rgba)) << c.id;

    // Pasting the exported image back keeps the clip made in the program.
    f.sys->image = out;
    ASSERT_TRUE(f.run("edit.paste"));
    EXPECT_EQ(f.clip()->source, DocId{42}) << c.id;
    EXPECT_EQ(f.clip()->bounds, (Rect{5, 3, 5 + c.w, 3 + c.h})) << c.id;
  }
}

TEST(ClipboardExport, AWriterErrorLeavesTheFingerprintAndTheCommandAlone) {
  Fixture f;
  f.sys->write_error = "the display refused the image";
  f.app->clipboard_fingerprint = 99;
  const CommandResult r = f.copy("edit.copy", 0, 0, 2, 2);
  ASSERT_TRUE(r);
  EXPECT_EQ(f.sys->written.size(), 1u);
  EXPECT_EQ(f.app->clipboard_fingerprint, 99u);
  EXPECT_EQ(f.app->ui.status.find("display"), std::string::npos);
  EXPECT_FALSE(f.app->ui.status_is_error);
}

// With background jobs on, a cut, copy or copy merged of a million pixels or more answers
// with its job and exports nothing then (the session clipboard still holds the clip before
// it); the job's end, as the next frame's tick reports it, sends the new clip out and
// remembers its fingerprint.
TEST(ClipboardExport, AJobsClipGoesOutWhenTheJobEnds) {
  for (const char* id : {"edit.copy", "edit.cut", "edit.copyMerged"}) {
    SCOPED_TRACE(id);
    Fixture f;
    f.app->background_jobs = true;
    f.app->clipboard_from_system = true;
    f.app->clipboard_fingerprint = 7;
    const CommandResult r = f.copy(id, 5, 3, 1100, 1000);
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(jobs_ui::started_job(*r)) << json::write_compact(*r);
    EXPECT_TRUE(f.sys->written.empty()) << "exported before the clip existed";
    EXPECT_TRUE(f.app->clipboard_from_system);
    EXPECT_EQ(f.clip(), nullptr);
    const JobId job = r->find("job")->if_number()->as_u64().value();
    ASSERT_TRUE(f.app->session->wait_job(job));
    ui::Context ctx;
    ctx.begin_pass({});
    jobs_ui::tick(*f.app, ctx);
    (void)ctx.end_pass();
    ASSERT_EQ(f.sys->written.size(), 1u);
    const ClipboardImage& out = f.sys->written[0];
    EXPECT_EQ(out.width, 1100u);
    EXPECT_EQ(out.height, 1000u);
    EXPECT_TRUE(out.rgba == opaque_pattern(1100 * 1000 * 4, 5));
    EXPECT_EQ(f.app->clipboard_fingerprint, oracle(out.width, out.height, out.rgba));
    EXPECT_FALSE(f.app->clipboard_from_system);
    ASSERT_NE(f.clip(), nullptr);
    EXPECT_EQ(f.clip()->bounds, (Rect{5, 3, 1105, 1003}));
    // A later frame sends nothing more.
    ctx.begin_pass({});
    jobs_ui::tick(*f.app, ctx);
    (void)ctx.end_pass();
    EXPECT_EQ(f.sys->written.size(), 1u);
  }
}

}  // namespace clipboard_test
}  // namespace brevanto::interface
