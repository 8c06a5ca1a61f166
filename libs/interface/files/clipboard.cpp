#include "interface/files/clipboard.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "engine/editing/clip.hpp"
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

void BrevantoApp::import_os_clipboard() {
  if (!services.clipboard_reader) return;
  std::optional<ClipboardImage> img = services.clipboard_reader();
  if (!img || !usable_system_image(*img)) {
    // Something else (text, nothing) is on the system clipboard now: a clip that came
    // from an earlier exchange is out of date.
    if (clipboard_fingerprint) {
      clipboard_fingerprint.reset();
      session->clipboard.reset();
      clipboard_from_system = false;
    }
    return;
  }
  const std::uint64_t fp = clipboard_image_fingerprint(img->width, img->height, img->rgba);
  // The image the program exchanged last: the session clipboard may hold more than the
  // system image does (layers, the place it came from), so it stays.
  if (clipboard_fingerprint == fp && session->clipboard) return;
  const Rect bounds{0, 0, static_cast<std::int32_t>(img->width),
                    static_cast<std::int32_t>(img->height)};
  Surface surface = Surface::from_interleaved(kClipboardFormat, bounds, img->rgba);
  surface.prune();
  session->clipboard.emplace(Clip{bounds, std::move(surface), std::nullopt, nullptr});
  clipboard_fingerprint = fp;
  clipboard_from_system = true;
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
