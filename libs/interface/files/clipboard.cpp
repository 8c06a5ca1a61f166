#include "interface/files/clipboard.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/commands/registry.hpp"
#include "engine/editing/clip.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"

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

// A read of the system clipboard, made on any thread: no usable image (no fingerprint), or
// the image's fingerprint and its pixels as the clip's surface. When the image was the one
// exchanged last and a session clipboard was there as the read began, the surface is not
// built (the richer session clipboard stays); its bytes are kept for the rare case that
// the session clipboard changed before the read is taken in.
struct SystemRead {
  std::optional<std::uint64_t> fingerprint;
  Rect bounds;
  std::optional<Surface> surface;
  std::vector<std::uint8_t> rgba;
};

Surface clip_surface(const Rect& bounds, std::span<const std::uint8_t> rgba) {
  Surface surface = Surface::from_interleaved(kClipboardFormat, bounds, rgba);
  surface.prune();
  return surface;
}

SystemRead read_system(const std::function<std::optional<ClipboardImage>()>& reader,
                       std::optional<std::uint64_t> known, bool have_clip) {
  SystemRead out;
  std::optional<ClipboardImage> img = reader();
  if (!img || !usable_system_image(*img)) return out;
  out.fingerprint = clipboard_image_fingerprint(img->width, img->height, img->rgba);
  out.bounds = Rect{0, 0, static_cast<std::int32_t>(img->width), static_cast<std::int32_t>(img->height)};
  if (known == out.fingerprint && have_clip)
    out.rgba = std::move(img->rgba);
  else
    out.surface = clip_surface(out.bounds, img->rgba);
  return out;
}

// The read taken into the session clipboard, on the session's thread.
void take_system(BrevantoApp& app, SystemRead read) {
  if (!read.fingerprint) {
    // Something else (text, nothing) is on the system clipboard now: a clip that came
    // from an earlier exchange is out of date.
    if (app.clipboard_fingerprint) {
      app.clipboard_fingerprint.reset();
      app.session->clipboard.reset();
      app.clipboard_from_system = false;
    }
    return;
  }
  // The image the program exchanged last: the session clipboard may hold more than the
  // system image does (layers, the place it came from), so it stays.
  if (app.clipboard_fingerprint == read.fingerprint && app.session->clipboard) return;
  Surface surface = read.surface ? std::move(*read.surface) : clip_surface(read.bounds, read.rgba);
  app.session->clipboard.emplace(Clip{read.bounds, std::move(surface), std::nullopt, nullptr});
  app.clipboard_fingerprint = read.fingerprint;
  app.clipboard_from_system = true;
}

}  // namespace

void BrevantoApp::import_os_clipboard() {
  if (!services.clipboard_reader) return;
  take_system(*this, read_system(services.clipboard_reader, clipboard_fingerprint, bool(session->clipboard)));
}

CommandResult read_clipboard_then(BrevantoApp& app, std::string_view id,
                                  std::function<CommandResult(BrevantoApp&)> paste) {
  Session& s = *app.session;
  const CommandSpec* spec = find(id);
  if (spec == nullptr) return std::unexpected("unknown command `" + std::string(id) + "`");
  // A job on the document refuses the paste as it refuses every edit, before the read.
  if (auto conflict = s.job_conflict(*spec)) return std::unexpected(std::move(*conflict));
  auto work = [reader = app.services.clipboard_reader, known = app.clipboard_fingerprint,
               have_clip = bool(s.clipboard)](JobCtx& ctx) -> std::expected<SystemRead, EngineError> {
    SystemRead read = read_system(reader, known, have_clip);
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
  const Rect r = clip->bounds;
  ClipboardImage img;
  img.width = static_cast<std::uint32_t>(r.width());
  img.height = static_cast<std::uint32_t>(r.height());
  const std::size_t pixels = static_cast<std::size_t>(r.width()) * static_cast<std::size_t>(r.height());
  std::vector<std::array<std::uint8_t, 4>> px(pixels);
  clip->surface.read_rgba8_into(r, px);
  img.rgba.resize(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i)
    for (std::size_t c = 0; c < 4; ++c) img.rgba[i * 4 + c] = px[i][c];
  // A writer error is not the command's: the copy inside the program succeeded, and the
  // fingerprint keeps naming the image last exchanged.
  if (app.services.clipboard_writer(img)) return;
  app.clipboard_fingerprint = clipboard_image_fingerprint(img.width, img.height, img.rgba);
}

}  // namespace brevanto::interface
