// The exchange of the session clipboard with the system clipboard, through the command
// road of a headless application with a fake system clipboard and the engine's own edit
// commands: the image fingerprint, the import before a paste, "nothing to paste", and the
// export after a cut or copy.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/clip.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "format/hash/blake3.hpp"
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

// The bytes the fake system clipboard holds for an image: its width and height (4 bytes
// each, low byte first), then the pixels.
std::vector<std::uint8_t> fake_bytes(const ClipboardImage& img) {
  std::vector<std::uint8_t> b;
  for (const std::uint32_t side : {img.width, img.height})
    for (int shift = 0; shift < 32; shift += 8) b.push_back(static_cast<std::uint8_t>(side >> shift));
  b.insert(b.end(), img.rgba.begin(), img.rgba.end());
  return b;
}
blake3::Digest fake_digest(const ClipboardImage& img) { return blake3::hash(fake_bytes(img)); }

struct FakeSystem {
  std::optional<ClipboardImage> image;  // what a read returns
  // With `unreadable`, the bytes read decode to nothing (not an image of a known kind).
  bool unreadable = false;
  int decodes = 0;  // decodes of the bytes read, under `m`
  // When valid, a read waits for it (at most ten seconds: a route that reads on the
  // window's thread comes through, late, instead of hanging).
  std::shared_future<void> gate;
  int reads = 0;
  std::vector<ClipboardImage> written;
  std::optional<std::string> write_error;
  // When valid, a write waits for it (at most ten seconds), once it has counted itself in
  // `writes_begun`. With `echo`, a written image is what the next read returns, as on a
  // real system clipboard. `written_at_read` holds, for each read, how many writes had
  // returned. The three and `written` are shared with the exports' thread, under `m`.
  std::shared_future<void> write_gate;
  bool echo = false;
  std::mutex m;
  std::condition_variable began;
  int writes_begun = 0;
  std::vector<std::size_t> written_at_read;

  // Waits (at most ten seconds) until `n` writes have begun.
  bool wait_writes_begun(int n) {
    std::unique_lock lock(m);
    return began.wait_for(lock, std::chrono::seconds(10), [&] { return writes_begun >= n; });
  }
  std::size_t written_count() {
    std::lock_guard lock(m);
    return written.size();
  }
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
      svc.clipboard_reader = [sys = sys]() -> std::optional<ClipboardContent> {
        if (sys->gate.valid()) (void)sys->gate.wait_for(std::chrono::seconds(10));
        std::lock_guard lock(sys->m);
        ++sys->reads;
        sys->written_at_read.push_back(sys->written.size());
        if (!sys->image) return std::nullopt;
        std::optional<ClipboardImage> img = sys->unreadable ? std::nullopt : sys->image;
        return ClipboardContent{fake_digest(*sys->image), [sys, img] {
                                  std::lock_guard decoding(sys->m);
                                  ++sys->decodes;
                                  return img;
                                }};
      };
    if (writer)
      svc.clipboard_writer = [sys = sys](const ClipboardImage& img) -> std::expected<blake3::Digest, std::string> {
        {
          std::lock_guard lock(sys->m);
          ++sys->writes_begun;
          sys->began.notify_all();
        }
        if (sys->write_gate.valid()) (void)sys->write_gate.wait_for(std::chrono::seconds(10));
        std::lock_guard lock(sys->m);
        sys->written.push_back(img);
        if (sys->echo && !sys->write_error) sys->image = img;
        if (sys->write_error) return std::unexpected(*sys->write_error);
        return fake_digest(img);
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
  // Frames of the jobs' upkeep until no job runs and no paste waits (at most ten seconds).
  void settle() {
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      ctx.begin_pass({});
      jobs_ui::tick(*app, ctx);
      (void)ctx.end_pass();
    } while ((!app->session->jobs->running.empty() || !app->jobs.clipboard_reads.empty()) &&
             std::chrono::steady_clock::now() < stop);
  }
  // The reply an automation client waiting for `job` gets.
  Receiver<json::Value> wait_for(const CommandResult& started) {
    auto [tx, rx] = channel<json::Value>();
    const json::Value* job = started ? started->find("job") : nullptr;
    if (job != nullptr && job->if_number() != nullptr)
      app->jobs.waiters.emplace_back(job->if_number()->as_u64().value_or(0), std::move(tx));
    return std::move(rx);
  }
  ui::Context ctx;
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
  f.app->clipboard_digest = fake_digest(*f.sys->image);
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

// ---- The read on a job's thread ---------------------------------------------------------

// What a paste leaves behind, to compare the two routes.
struct After {
  std::optional<Rect> clip;
  std::optional<DocId> source;
  std::vector<std::uint8_t> pixels;
  std::optional<std::uint64_t> fingerprint;
  bool from_system = false;
  std::size_t docs = 0, layers = 0, steps = 0;
  std::string label, status;
  bool operator==(const After&) const = default;
};
void PrintTo(const After& a, std::ostream* os) {
  *os << "clip " << (a.clip ? std::to_string(a.clip->x0) + "," + std::to_string(a.clip->y0) + " " +
                                  std::to_string(a.clip->width()) + "x" + std::to_string(a.clip->height())
                            : "none")
      << " source " << (a.source ? std::to_string(a.source->value) : "none") << " pixels " << a.pixels.size()
      << " fingerprint " << (a.fingerprint ? std::to_string(*a.fingerprint) : "none") << " from system "
      << a.from_system << " docs " << a.docs << " layers " << a.layers << " steps " << a.steps << " label \""
      << a.label << "\" status \"" << a.status << "\"";
}
After after(const Fixture& f) {
  After a;
  if (const Clip* c = f.clip()) {
    a.clip = c->bounds;
    a.source = c->source;
    a.pixels = clip_rgba8(*c);
  }
  a.fingerprint = f.app->clipboard_fingerprint;
  a.from_system = f.app->clipboard_from_system;
  const Session& s = *f.app->session;
  a.docs = s.docs.size();
  if (const DocState* st = s.active_state()) {
    a.layers = st->doc->layers.size();
    a.steps = st->history.undo_.size();
    a.label = st->history.current_label;
  }
  a.status = f.app->ui.status;
  return a;
}

// With background jobs each paste command answers with the job that reads the system
// clipboard while the reader still waits, changing nothing yet; once the read ends, the
// paste runs and leaves what the inline route leaves (clip, fingerprint, document, step,
// status), and a waiting client gets the answer the inline route returns.
TEST(ClipboardRead, RunsOnAJobAndThePasteEndsAsTheInlineRouteDoes) {
  enum class Sys : std::uint8_t { NewImage, OwnExport, Nothing };
  struct Case {
    const char* id;
    Sys sys;
  };
  const Case cases[] = {
      {"edit.paste", Sys::NewImage},
      {"edit.pasteSpecial.pasteInPlace", Sys::NewImage},
      {"file.newFromClipboard", Sys::NewImage},
      {"edit.paste", Sys::OwnExport},
      {"edit.pasteSpecial.pasteInPlace", Sys::OwnExport},
      {"edit.paste", Sys::Nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::to_string(static_cast<int>(c.sys)));
    std::optional<After> inline_after;
    CommandResult inline_result;
    int inline_pastes = 0;
    for (const bool background : {false, true}) {
      Fixture f;
      ASSERT_TRUE(f.copy("edit.copy", 3, 2, 5, 4));
      ASSERT_EQ(f.sys->written.size(), 1u);
      if (c.sys == Sys::NewImage) f.sys->image = image(300, 2, 11);
      if (c.sys == Sys::OwnExport) f.sys->image = f.sys->written[0];
      if (!background) {
        inline_result = f.run(c.id);
        inline_after = after(f);
        inline_pastes = g_pastes;
        continue;
      }
      const After before = after(f);
      std::promise<void> open;
      f.sys->gate = open.get_future().share();
      f.app->background_jobs = true;
      const CommandResult started = f.run(c.id);
      ASSERT_TRUE(started) << started.error();
      EXPECT_EQ(started->find("pending") != nullptr ? *started->find("pending") : json::Value(), json::Value(true))
          << json::write_compact(*started);
      Receiver<json::Value> reply = f.wait_for(started);
      EXPECT_EQ(after(f), before);
      EXPECT_EQ(g_pastes, 0);
      open.set_value();
      f.settle();
      EXPECT_EQ(f.sys->reads, 1);
      // A paste of pixels is a job of its own, whose end shows its label.
      After want_after = *inline_after;
      if (c.sys != Sys::Nothing && std::string_view(c.id) != "file.newFromClipboard") want_after.status = "Paste";
      EXPECT_EQ(after(f), want_after);
      auto got = reply.try_recv();
      ASSERT_TRUE(std::holds_alternative<json::Value>(got));
      // The layer made has an id of its own in each run: the answer names the active one.
      json::Value want = inline_result ? json::Value(json::Object{{"ok", true}, {"result", *inline_result}})
                                       : json::Value(json::Object{{"ok", false}, {"error", inline_result.error()}});
      json::Value reply_got = std::get<json::Value>(got);
      for (json::Value* v : {&want, &reply_got}) {
        json::Object* o = v->if_object();
        auto r = o != nullptr ? o->find("result") : json::Object::iterator{};
        if (o == nullptr || r == o->end() || r->second.if_object() == nullptr) continue;
        json::Object& answer = *r->second.if_object();
        auto layer = answer.find("layer");
        if (layer == answer.end()) continue;
        if (v == &reply_got) {
          ASSERT_TRUE(f.app->session->active_state()->active_layer);
          EXPECT_EQ(layer->second, json::Value(f.app->session->active_state()->active_layer->value));
        }
        layer->second = json::Value();
      }
      EXPECT_EQ(reply_got, want);
      EXPECT_EQ(g_pastes, inline_pastes);
    }
  }
}

// A paste whose read is cancelled (before the read ends, or as it ends) changes nothing:
// the clip, the fingerprint and the document stay, no paste runs, and a waiting client is
// told it was cancelled. A second paste while the read runs on the document is refused,
// as an edit is while a job runs; an Undo chosen while the read runs waits for the paste,
// and takes it back.
TEST(ClipboardRead, ACancelledReadChangesNothingAndAnUndoWaitsForThePaste) {
  {
    Fixture f;
    ASSERT_TRUE(f.copy("edit.copy", 3, 2, 5, 4));
    f.sys->image = image(40, 30, 9);
    const After before = after(f);
    std::promise<void> open;
    f.sys->gate = open.get_future().share();
    f.app->background_jobs = true;
    const CommandResult started = f.run("edit.paste");
    ASSERT_TRUE(started) << started.error();
    Receiver<json::Value> reply = f.wait_for(started);
    const CommandResult second = f.run("edit.paste");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "\u201cPaste\u201d is still running on this document; wait for it to finish or cancel it (Esc)");
    jobs_ui::cancel(*f.app, started->find("job")->if_number()->as_u64().value_or(0));
    open.set_value();
    f.settle();
    After now = after(f);
    EXPECT_EQ(now.status, "Cancelled Paste");
    now.status = before.status;
    EXPECT_EQ(now, before);
    EXPECT_EQ(g_pastes, 0);
    auto got = reply.try_recv();
    ASSERT_TRUE(std::holds_alternative<json::Value>(got));
    EXPECT_EQ(std::get<json::Value>(got), json::Value(json::Object{{"ok", false}, {"error", "cancelled"}}));
  }
  {
    Fixture f;
    ASSERT_TRUE(f.copy("edit.copy", 3, 2, 5, 4));
    f.sys->image = image(40, 30, 9);
    const std::size_t steps = after(f).steps;
    std::promise<void> open;
    f.sys->gate = open.get_future().share();
    f.app->background_jobs = true;
    ASSERT_TRUE(f.run("edit.paste"));
    open.set_value();
    // What an Undo does first: the paste lands before it.
    jobs_ui::finish_active_document_jobs(*f.app);
    EXPECT_EQ(g_pastes, 1);
    EXPECT_EQ(after(f).steps, steps + 1);
    EXPECT_EQ(after(f).label, "Paste");
    ASSERT_TRUE(f.run("edit.undo"));
    f.settle();
    EXPECT_EQ(g_pastes, 1);
    EXPECT_EQ(after(f).steps, steps);
    EXPECT_EQ(f.clip()->bounds, (Rect{0, 0, 40, 30}));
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
    // The export is written on a thread of its own, waited for here.
    ASSERT_TRUE(finish_clipboard_exports(*f.app, std::chrono::seconds(10)));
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

// With background jobs, the copies' exports leave the window's thread: a copy answers while
// the export before it is still held in the writer, the export asked for next is dropped
// once a later copy asks for its own, and the system clipboard ends with the last copy,
// whose fingerprint is remembered.
TEST(ClipboardExport, ExportsOffTheWindowsThreadInOrderTheLastCopyWinning) {
  Fixture f;
  f.app->background_jobs = true;
  f.app->clipboard_fingerprint = 7;
  std::promise<void> open;
  f.sys->write_gate = open.get_future().share();
  ASSERT_TRUE(f.copy("edit.copy", 1, 1, 6, 5));
  ASSERT_TRUE(f.sys->wait_writes_begun(1));
  EXPECT_EQ(f.sys->written_count(), 0u) << "the copy waited for its export";
  ASSERT_TRUE(f.copy("edit.copy", 2, 3, 9, 4));
  ASSERT_TRUE(f.copy("edit.copyMerged", 0, 0, 7, 3));
  EXPECT_EQ(f.app->clipboard_fingerprint, 7u) << "a fingerprint taken before its image was written";
  open.set_value();
  ASSERT_TRUE(finish_clipboard_exports(*f.app, std::chrono::seconds(10)));
  ASSERT_EQ(f.sys->written.size(), 2u) << "the superseded export was written";
  const std::pair<std::int32_t, std::int32_t> sizes[] = {{6, 5}, {7, 3}};
  for (std::size_t i = 0; i < 2; ++i) {
    const ClipboardImage& out = f.sys->written[i];
    EXPECT_EQ(out.width, static_cast<std::uint32_t>(sizes[i].first)) << i;
    EXPECT_EQ(out.height, static_cast<std::uint32_t>(sizes[i].second)) << i;
    EXPECT_EQ(out.rgba,
              opaque_pattern(static_cast<std::size_t>(sizes[i].first * sizes[i].second * 4), 5))
        << i;
  }
  const ClipboardImage& last = f.sys->written.back();
  EXPECT_EQ(f.app->clipboard_fingerprint, oracle(last.width, last.height, last.rgba));
  EXPECT_FALSE(f.app->clipboard_from_system);
}

// A paste asked for while a copy's export is held reads the system clipboard only once that
// export has written: it recognises the program's own image and keeps the session clip,
// never taking back the image the copy replaced. With the export held past the paste's
// bound, the paste reads nothing, fails and says why; the export still ends.
TEST(ClipboardExport, APasteReadsOnlyOnceTheCopiesBeforeItAreWritten) {
  for (const bool held_past_bound : {false, true}) {
    SCOPED_TRACE(held_past_bound ? "held past the bound" : "let go");
    Fixture f;
    f.app->background_jobs = true;
    f.sys->echo = true;
    // Another program's image on the system clipboard.
    f.sys->image = image(5, 4, 77);
    if (held_past_bound) f.app->jobs.clipboard_export_wait = std::chrono::milliseconds(200);
    std::promise<void> open;
    f.sys->write_gate = open.get_future().share();
    ASSERT_TRUE(f.copy("edit.copy", 1, 1, 6, 5));
    ASSERT_TRUE(f.sys->wait_writes_begun(1));
    const CommandResult r = f.run("edit.paste");
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(jobs_ui::started_job(*r)) << json::write_compact(*r);
    Receiver<json::Value> reply = f.wait_for(r);
    ASSERT_NE(f.app->jobs.clipboard_exports, nullptr);
    ASSERT_TRUE(
        await_clipboard_export_waiter(*f.app->jobs.clipboard_exports, std::chrono::seconds(10)))
        << "the paste's read does not wait for the copy's export";
    if (!held_past_bound) open.set_value();
    f.settle();
    if (held_past_bound) {
      EXPECT_EQ(f.sys->reads, 0);
      EXPECT_EQ(g_pastes, 0);
      const auto got = reply.try_recv();
      ASSERT_TRUE(std::holds_alternative<json::Value>(got));
      const json::Value& answer = std::get<json::Value>(got);
      ASSERT_NE(answer.find("ok"), nullptr);
      ASSERT_NE(answer.find("error"), nullptr);
      EXPECT_EQ(json::write_compact(*answer.find("ok")), "false");
      EXPECT_EQ(
          json::write_compact(*answer.find("error")),
          "\"the copy to the system clipboard has not finished after 200 ms; nothing was pasted\"");
      open.set_value();
      ASSERT_TRUE(finish_clipboard_exports(*f.app, std::chrono::seconds(10)));
    } else {
      EXPECT_EQ(f.sys->reads, 1);
      EXPECT_EQ(f.sys->written_at_read, std::vector<std::size_t>{1})
          << "read before the export wrote";
      EXPECT_EQ(g_pastes, 1);
    }
    EXPECT_FALSE(f.app->clipboard_from_system) << "the image the copy replaced was taken back";
    ASSERT_NE(f.clip(), nullptr);
    EXPECT_EQ(f.clip()->source, DocId{42});
    EXPECT_EQ(f.clip()->bounds, (Rect{1, 1, 7, 6}));
    ASSERT_EQ(f.sys->written.size(), 1u);
    EXPECT_EQ(f.app->clipboard_fingerprint, oracle(6, 5, f.sys->written[0].rgba));
  }
}

// The program's end waits for an export still being written: it is written before the
// application object is gone.
TEST(ClipboardExport, TheProgramsEndWaitsForARunningExport) {
  Fixture f;
  f.app->background_jobs = true;
  std::promise<void> open;
  f.sys->write_gate = open.get_future().share();
  ASSERT_TRUE(f.copy("edit.copy", 1, 1, 6, 5));
  ASSERT_TRUE(f.sys->wait_writes_begun(1));
  const std::shared_ptr<ClipboardExports> exports = f.app->jobs.clipboard_exports;
  ASSERT_NE(exports, nullptr);
  bool waited = false;
  std::thread opener([&] {
    waited = await_clipboard_export_waiter(*exports, std::chrono::seconds(10));
    open.set_value();
  });
  f.app.reset();
  opener.join();
  EXPECT_TRUE(waited) << "the end did not wait for the export";
  ASSERT_EQ(f.sys->written_count(), 1u);
  EXPECT_EQ(f.sys->written[0].width, 6u);
}

// ---- Recognising the program's own copy by the digest of its bytes ---------------------

// A paste after a copy that reached the system clipboard, inline and on a job: the bytes the
// copy handed over are recognised by their digest and never decoded, and the session clip
// stays. Bytes that differ (another image of the same size and the same sampled bytes,
// which the fingerprint cannot tell apart; another program's image; bytes that decode to
// nothing; text) are decoded and replace the clip, or empty it, as before.
TEST(ClipboardDigest, OwnBytesAreNotDecodedOtherBytesAre) {
  enum class Then : std::uint8_t { Own, SameFingerprint, Other, Undecodable, Text, WriterFailed };
  struct Case {
    const char* name;
    Then then;
    int decodes;     // of the bytes read by the paste
    bool kept;       // the session clip made by the copy stays
    bool emptied;    // the clip is gone and nothing was pasted
  };
  const Case cases[] = {
      {"own export", Then::Own, 0, true, false},
      {"same size and sampled bytes", Then::SameFingerprint, 1, false, false},
      {"another program's image", Then::Other, 1, false, false},
      {"bytes that decode to nothing", Then::Undecodable, 1, false, true},
      {"text", Then::Text, 0, false, true},
      // The copy never reached the system clipboard: the image there is not the program's.
      {"the writer failed", Then::WriterFailed, 1, false, false},
  };
  for (const Case& c : cases) {
    for (const bool background : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (background ? " on a job" : " inline"));
      Fixture f;
      f.app->background_jobs = background;
      f.sys->echo = true;
      if (c.then == Then::WriterFailed) {
        f.sys->image = image(6, 5, 40);
        f.sys->write_error = "the display refused the image";
      }
      ASSERT_TRUE(f.copy("edit.copy", 1, 1, 6, 5));
      ASSERT_TRUE(finish_clipboard_exports(*f.app, std::chrono::seconds(10)));
      ASSERT_EQ(f.sys->written_count(), 1u);
      const ClipboardImage own = f.sys->written[0];
      EXPECT_EQ(f.app->clipboard_digest,
                c.then == Then::WriterFailed ? std::nullopt : std::optional(fake_digest(own)));
      std::optional<ClipboardImage> other;
      switch (c.then) {
        case Then::Own:
        case Then::WriterFailed: break;
        case Then::SameFingerprint:
          other = own;
          other->rgba[1] ^= 0x40;  // not a sampled byte: index 1 is not a multiple of 997
          ASSERT_EQ(clipboard_image_fingerprint(other->width, other->height, other->rgba),
                    *f.app->clipboard_fingerprint);
          break;
        case Then::Other: other = image(6, 5, 90); break;
        case Then::Undecodable:
          other = image(6, 5, 91);
          f.sys->unreadable = true;
          break;
        case Then::Text: break;
      }
      {
        std::lock_guard lock(f.sys->m);
        if (other) f.sys->image = other;
        if (c.then == Then::Text) f.sys->image.reset();
      }
      const ClipboardImage on_system = f.sys->image.value_or(ClipboardImage{});
      const CommandResult r = f.run("edit.paste");
      ASSERT_TRUE(r) << r.error();
      f.settle();
      EXPECT_EQ(f.sys->reads, 1);
      EXPECT_EQ(f.sys->decodes, c.decodes);
      EXPECT_EQ(g_pastes, c.emptied ? 0 : 1);
      if (c.emptied) {
        EXPECT_EQ(f.clip(), nullptr);
        EXPECT_EQ(f.app->clipboard_digest, std::nullopt);
        EXPECT_EQ(f.app->clipboard_fingerprint, std::nullopt);
        continue;
      }
      ASSERT_NE(f.clip(), nullptr);
      if (c.kept) {
        EXPECT_EQ(f.clip()->source, DocId{42});
        EXPECT_EQ(f.clip()->bounds, (Rect{1, 1, 7, 6}));
        EXPECT_FALSE(f.app->clipboard_from_system);
        EXPECT_EQ(f.app->clipboard_digest, fake_digest(own));
        continue;
      }
      EXPECT_EQ(f.clip()->source, std::nullopt);
      EXPECT_EQ(f.clip()->bounds, (Rect{0, 0, 6, 5}));
      EXPECT_EQ(clip_rgba8(*f.clip()), on_system.rgba);
      EXPECT_TRUE(f.app->clipboard_from_system);
      EXPECT_EQ(f.app->clipboard_digest, fake_digest(on_system));
      EXPECT_EQ(f.app->clipboard_fingerprint, oracle(6, 5, on_system.rgba));
    }
  }
}

// The bytes were recognised as the program's own while the read ran, but the session clip
// went before the read was taken in: they are decoded then, and become the clip.
TEST(ClipboardDigest, OwnBytesAreDecodedWhenTheClipWentDuringTheRead) {
  Fixture f;
  f.sys->echo = true;
  ASSERT_TRUE(f.copy("edit.copy", 1, 1, 6, 5));
  ASSERT_EQ(f.sys->written_count(), 1u);
  const ClipboardImage own = f.sys->written[0];
  std::promise<void> open;
  f.sys->gate = open.get_future().share();
  f.app->background_jobs = true;
  const CommandResult r = f.run("edit.paste");
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(jobs_ui::started_job(*r)) << json::write_compact(*r);
  f.app->session->clipboard.reset();
  open.set_value();
  f.settle();
  EXPECT_EQ(f.sys->decodes, 1);
  ASSERT_NE(f.clip(), nullptr);
  EXPECT_EQ(f.clip()->source, std::nullopt);
  EXPECT_EQ(f.clip()->bounds, (Rect{0, 0, 6, 5}));
  EXPECT_EQ(clip_rgba8(*f.clip()), own.rgba);
  EXPECT_TRUE(f.app->clipboard_from_system);
  EXPECT_EQ(g_pastes, 1);
}

}  // namespace clipboard_test
}  // namespace brevanto::interface
