#include "interface/files/clipboard.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/thread.hpp"
#include "engine/commands/registry.hpp"
#include "engine/editing/clip.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/state/jobs_state.hpp"
#include "shell/logging/logging.hpp"

namespace brevanto::interface {

namespace {

constexpr PixelFormat kClipboardFormat{ColorMode::Rgb, SampleType::U8, true};

// A system image is usable when both sides are positive, fit the signed 32-bit plane, and
// the bytes are exactly width x height x 4.
bool usable_system_image(const ClipboardImage& img) {
  constexpr std::uint32_t kMaxSide = std::numeric_limits<std::int32_t>::max();
  if (img.width == 0 || img.height == 0 || img.width > kMaxSide || img.height > kMaxSide)
    return false;
  // Both sides are below 2^31, so the product times 4 stays below 2^64.
  const std::uint64_t want = std::uint64_t{img.width} * img.height * 4;
  return img.rgba.size() == want;
}

}  // namespace

std::uint64_t clipboard_image_fingerprint(std::uint32_t width, std::uint32_t height,
                                          std::span<const std::uint8_t> rgba) {
  std::uint64_t h = (std::uint64_t{width} << 32) | height;
  for (std::size_t i = 0; i < rgba.size(); i += 997) h = std::rotl(h, 5) ^ rgba[i];
  return h;
}

namespace {

// The clip's pixels over its rectangle as 8-bit RGBA, rows top to bottom.
ClipboardImage clip_rgba8_image(const Surface& surface, const Rect& r) {
  ClipboardImage img;
  img.width = static_cast<std::uint32_t>(r.width());
  img.height = static_cast<std::uint32_t>(r.height());
  const std::size_t pixels =
      static_cast<std::size_t>(r.width()) * static_cast<std::size_t>(r.height());
  std::vector<std::array<std::uint8_t, 4>> px(pixels);
  surface.read_rgba8_into(r, px);
  img.rgba.resize(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i)
    for (std::size_t c = 0; c < 4; ++c) img.rgba[i * 4 + c] = px[i][c];
  return img;
}

ClipboardExports& clipboard_exports_of(BrevantoApp& app) {
  if (!app.jobs.clipboard_exports)
    app.jobs.clipboard_exports = std::make_shared<ClipboardExports>();
  return *app.jobs.clipboard_exports;
}

// One export read, encoded and handed to the writer, on whichever thread drains the queue;
// its end (written, refused by the writer or failed) is recorded and announced.
void write_clipboard_export(ClipboardExports& ex, ClipboardExports::Export e) {
  std::optional<std::uint64_t> fingerprint;
  std::optional<blake3::Digest> digest;
  try {
    const ClipboardImage img = clip_rgba8_image(e.surface, e.bounds);
    // A writer error is not the copy's: the copy inside the program succeeded, and the
    // fingerprint keeps naming the image last exchanged.
    if (std::expected<blake3::Digest, std::string> wrote = e.writer(img)) {
      fingerprint = clipboard_image_fingerprint(img.width, img.height, img.rgba);
      digest = *wrote;
    }
  } catch (const std::exception& error) {
    logging::log(logging::Level::Warn, "brevanto_ui::clipboard",
                 std::string("the copy did not reach the system clipboard: ") + error.what());
  }
  // The clip's tiles and the writer go before the end is announced: a waiter may be the
  // program's end.
  e.surface = Surface();
  e.writer = nullptr;
  std::lock_guard lock(ex.m);
  ex.finished = std::max(ex.finished, e.number);
  if (fingerprint && e.number > ex.written) {
    ex.written = e.number;
    ex.written_fingerprint = fingerprint;
    ex.written_digest = digest;
  }
  ex.changed.notify_all();
}

// Writes the queued exports one after another until none is left; `writing` was set by
// whoever started the drain.
void drain_clipboard_exports(const std::shared_ptr<ClipboardExports>& ex) {
  std::unique_lock lock(ex->m);
  while (ex->queued) {
    ClipboardExports::Export e = std::move(*ex->queued);
    ex->queued.reset();
    lock.unlock();
    write_clipboard_export(*ex, std::move(e));
    lock.lock();
  }
  ex->writing = false;
  ex->changed.notify_all();
}

// Waits until every export numbered up to `number` has ended, or `limit` has passed, or
// `cancelled` answers true (looked at every 50 ms); whether they ended.
bool wait_for_clipboard_exports(ClipboardExports& ex, std::uint64_t number,
                                std::chrono::milliseconds limit,
                                const std::function<bool()>& cancelled = {}) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(ex.m);
  ++ex.waiters;
  ex.changed.notify_all();
  bool ended = false;
  for (;;) {
    const auto slice =
        std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
    ended = ex.changed.wait_until(lock, slice, [&] { return ex.finished >= number; });
    if (ended || std::chrono::steady_clock::now() >= deadline || (cancelled && cancelled())) break;
  }
  --ex.waiters;
  return ended;
}

std::uint64_t clipboard_exports_asked(BrevantoApp& app) {
  if (!app.jobs.clipboard_exports) return 0;
  std::lock_guard lock(app.jobs.clipboard_exports->m);
  return app.jobs.clipboard_exports->asked;
}

// The message of a paste whose wait for the exports ran out.
std::string export_wait_message(std::chrono::milliseconds limit) {
  const std::string after = limit.count() % 1000 == 0 ? std::to_string(limit.count() / 1000) + " s"
                                                      : std::to_string(limit.count()) + " ms";
  return "the copy to the system clipboard has not finished after " + after +
         "; nothing was pasted";
}

}  // namespace

void take_exported_fingerprint(BrevantoApp& app) {
  if (!app.jobs.clipboard_exports) return;
  ClipboardExports& ex = *app.jobs.clipboard_exports;
  std::lock_guard lock(ex.m);
  if (ex.written <= app.jobs.clipboard_export_taken) return;
  app.clipboard_fingerprint = ex.written_fingerprint;
  app.clipboard_digest = ex.written_digest;
  app.jobs.clipboard_export_taken = ex.written;
}

namespace {

// A read of the system clipboard, made on any thread: no usable image (no digest), or the
// digest of the bytes read with the image's fingerprint and pixels as the clip's surface.
// When the bytes are the ones exchanged last and a session clipboard was there as the read
// began, they are not decoded (the richer session clipboard stays); their decoder is kept
// for the rare case that the session clipboard changed before the read is taken in.
struct SystemRead {
  std::optional<blake3::Digest> digest;
  std::uint64_t fingerprint = 0;
  Rect bounds;
  std::optional<Surface> surface;
  std::function<std::optional<ClipboardImage>()> decode;
};

Surface clip_surface(const Rect& bounds, std::span<const std::uint8_t> rgba) {
  Surface surface = Surface::from_interleaved(kClipboardFormat, bounds, rgba);
  surface.prune();
  return surface;
}

// The decoded image taken into `out` (fingerprint, bounds, surface); false when there is
// none or it is not usable.
bool decode_into(SystemRead& out, const std::function<std::optional<ClipboardImage>()>& decode) {
  std::optional<ClipboardImage> img = decode ? decode() : std::nullopt;
  if (!img || !usable_system_image(*img)) return false;
  out.fingerprint = clipboard_image_fingerprint(img->width, img->height, img->rgba);
  out.bounds = Rect{0, 0, static_cast<std::int32_t>(img->width), static_cast<std::int32_t>(img->height)};
  out.surface = clip_surface(out.bounds, img->rgba);
  return true;
}

SystemRead read_system(const std::function<std::optional<ClipboardContent>()>& reader,
                       std::optional<blake3::Digest> known, bool have_clip) {
  SystemRead out;
  std::optional<ClipboardContent> got = reader();
  if (!got) return out;
  if (known == got->digest && have_clip) {
    out.digest = got->digest;
    out.decode = std::move(got->decode);
    return out;
  }
  if (decode_into(out, got->decode)) out.digest = got->digest;
  return out;
}

// The read taken into the session clipboard, on the session's thread, after the
// fingerprint of the last export written.
void take_system(BrevantoApp& app, SystemRead read) {
  take_exported_fingerprint(app);
  // The bytes exchanged last, left undecoded: the session clipboard may hold more than the
  // system image does (layers, the place it came from), so it stays. Should it have gone
  // meanwhile, the bytes are decoded here after all.
  if (read.digest && !read.surface) {
    if (app.clipboard_digest == read.digest && app.session->clipboard) return;
    if (!decode_into(read, read.decode)) read.digest.reset();
  }
  if (!read.digest) {
    // Something else (text, nothing) is on the system clipboard now: a clip that came
    // from an earlier exchange is out of date.
    if (app.clipboard_fingerprint || app.clipboard_digest) {
      app.clipboard_fingerprint.reset();
      app.clipboard_digest.reset();
      app.session->clipboard.reset();
      app.clipboard_from_system = false;
    }
    return;
  }
  // Bytes that differ from the ones exchanged last are another image, even where its
  // fingerprint is the same.
  if (app.clipboard_digest == read.digest && app.session->clipboard) return;
  app.session->clipboard.emplace(Clip{read.bounds, std::move(*read.surface), std::nullopt, nullptr});
  app.clipboard_fingerprint = read.fingerprint;
  app.clipboard_digest = read.digest;
  app.clipboard_from_system = true;
}

}  // namespace

void BrevantoApp::import_os_clipboard() {
  if (!services.clipboard_reader) return;
  // The copies asked for so far reach the system clipboard first, so that the read finds
  // the last of them (and knows it for the program's own), not the image it replaces.
  if (!finish_clipboard_exports(*this, jobs.clipboard_export_wait)) {
    logging::log(logging::Level::Warn, "brevanto_ui::clipboard",
                 export_wait_message(jobs.clipboard_export_wait));
    return;
  }
  take_system(*this, read_system(services.clipboard_reader, clipboard_digest, bool(session->clipboard)));
}

CommandResult read_clipboard_then(BrevantoApp& app, std::string_view id,
                                  std::function<CommandResult(BrevantoApp&)> paste) {
  Session& s = *app.session;
  const CommandSpec* spec = find(id);
  if (spec == nullptr) return std::unexpected("unknown command `" + std::string(id) + "`");
  // A job on the document refuses the paste as it refuses every edit, before the read.
  if (auto conflict = s.job_conflict(*spec)) return std::unexpected(std::move(*conflict));
  take_exported_fingerprint(app);
  // The read waits on its own thread until every copy asked for before the paste has reached
  // the system clipboard; the digest of the last one written is then the one it knows.
  auto work = [reader = app.services.clipboard_reader, known = app.clipboard_digest,
               have_clip = bool(s.clipboard), exports = app.jobs.clipboard_exports,
               before = clipboard_exports_asked(app), taken = app.jobs.clipboard_export_taken,
               limit = app.jobs.clipboard_export_wait](
                  JobCtx& ctx) -> std::expected<SystemRead, EngineError> {
    std::optional<blake3::Digest> exchanged = known;
    if (exports) {
      if (!wait_for_clipboard_exports(*exports, before, limit,
                                      [&] { return ctx.is_cancelled(); })) {
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        return std::unexpected(EngineError::failed(export_wait_message(limit)));
      }
      std::lock_guard lock(exports->m);
      if (exports->written > taken) exchanged = exports->written_digest;
    }
    SystemRead read = read_system(reader, exchanged, have_clip);
    // Cancelled while the tool ran or the image decoded: nothing is taken in.
    if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
    return read;
  };
  BrevantoApp* self = &app;
  auto apply = [self](Session&, SystemRead read) -> brevanto::CommandResult {
    take_system(*self, std::move(read));
    return json::Value();
  };
  // The paste runs later under the pre-dispatch hook in force now (automation's).
  auto then = [hook = s.pre_dispatch, paste = std::move(paste)](BrevantoApp& a) {
    const PreDispatchHook outer = std::exchange(a.session->pre_dispatch, hook);
    CommandResult r = paste(a);
    a.session->pre_dispatch = outer;
    return r;
  };
  // The paste that follows is what a recording keeps, not the read.
  auto started = jobs::start_adopted(
      s, true, [&] { return jobs::run(s, spec->label, s.active_state() != nullptr, std::move(work), std::move(apply)); },
      std::string(id), json::Value(json::Object{}));
  if (!started) return std::unexpected(started.error().message());
  if (!started->job) return std::unexpected(std::string("could not start a background job"));
  const JobId jid = *started->job;
  app.jobs.clipboard_reads.push_back(ClipboardRead{jid, std::move(then), false});
  app.jobs.started = jid;
  app.ui.status.clear();
  app.ui.status_is_error = false;
  return json::Value(json::Object{{"job", json::Value(jid)}, {"pending", json::Value(true)}});
}

void export_clipboard(BrevantoApp& app) {
  app.clipboard_from_system = false;
  if (!app.session->prefs->general.export_clipboard || !app.services.clipboard_writer) return;
  const Clip* clip = app.session->clipboard.get();
  if (clip == nullptr || clip->bounds.is_empty()) return;
  ClipboardExports& ex = clipboard_exports_of(app);
  std::unique_lock lock(ex.m);
  const std::uint64_t number = ++ex.asked;
  // An earlier export not begun yet is dropped: this one replaces its image anyway.
  ex.queued =
      ClipboardExports::Export{number, clip->surface, clip->bounds, app.services.clipboard_writer};
  const bool start = !ex.writing;
  ex.writing = true;
  lock.unlock();
  if (!app.background_jobs) {
    // Written before the copy answers: here, or after the export being written now.
    if (start)
      drain_clipboard_exports(app.jobs.clipboard_exports);
    else if (!wait_for_clipboard_exports(ex, number, app.jobs.clipboard_export_wait))
      logging::log(logging::Level::Warn, "brevanto_ui::clipboard",
                   export_wait_message(app.jobs.clipboard_export_wait));
    take_exported_fingerprint(app);
    return;
  }
  // With background jobs the pixels are read, encoded and handed to the writer on a thread
  // of the exports' own; the fingerprint is taken in by the jobs' upkeep (or a paste).
  if (!start) return;
  auto thread =
      spawn("clipboard-out", 0, [ex = app.jobs.clipboard_exports] { drain_clipboard_exports(ex); });
  if (thread) {
    thread->detach();
    return;
  }
  logging::log(logging::Level::Warn, "brevanto_ui::clipboard",
               "the copy goes to the system clipboard on the window's thread: " + thread.error());
  drain_clipboard_exports(app.jobs.clipboard_exports);
  take_exported_fingerprint(app);
}

bool finish_clipboard_exports(BrevantoApp& app, std::chrono::milliseconds limit) {
  const bool ended =
      !app.jobs.clipboard_exports ||
      wait_for_clipboard_exports(*app.jobs.clipboard_exports, clipboard_exports_asked(app), limit);
  take_exported_fingerprint(app);
  return ended;
}

bool await_clipboard_export_waiter(ClipboardExports& ex, std::chrono::milliseconds limit) {
  std::unique_lock lock(ex.m);
  return ex.changed.wait_for(lock, limit, [&] { return ex.waiters > 0; });
}

}  // namespace brevanto::interface
