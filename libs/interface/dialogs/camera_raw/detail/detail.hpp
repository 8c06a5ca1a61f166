// The dialog's full-resolution detail preview: once the view is zoomed in past the proxy's
// resolution, the whole source area is developed once per preview revision on a worker
// thread named "camera-raw-preview", and a texture covering only the visible part is cut
// from the result (or, with Before on or settings that change nothing, from the source).
// The interface thread never waits for a worker: it polls the request's channel once per
// frame. Workers run one at a time in the process (a process-wide lock); each only sends
// its one message and wakes the event loop. stop_workers() cancels every worker and waits
// for them all to end, which the host calls before the interface is torn down.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "algo/camera_raw/settings.hpp"
#include "base/channel.hpp"
#include "doc/model/mask.hpp"
#include "geom/geom.hpp"
#include "interface/dialogs/camera_raw/scope/overlay.hpp"
#include "raster/surface.hpp"
#include "ui/geometry.hpp"

namespace brevanto::interface::camera_raw_ui {

inline constexpr std::uint64_t kMaxDetailTexturePixels = 16'777'216;  // 4096 x 4096
inline constexpr std::uint64_t kMaxDetailSourcePixels = 64'000'000;
inline constexpr std::string_view kDetailTexture = "cr-detail-preview";
inline constexpr std::string_view kDetailClipTexture = "cr-detail-clipping";
inline constexpr std::string_view kDetailThread = "camera-raw-preview";
inline constexpr std::string_view kMegapixelNotice =
    "Full-resolution Riveza Voz preview is limited to 64 megapixels; the proxy remains available";
inline constexpr std::string_view kFailedNotice = "Riveza Voz detail preview failed; the proxy remains available";
inline constexpr std::string_view kStoppedNotice = "Riveza Voz detail preview worker stopped";

enum class DetailKind : std::uint8_t { Developed, Unprocessed };

// What the detail texture was cut from.
struct DetailKey {
  std::uint64_t revision = 0;
  Rect region;
  std::optional<DetailKind> kind;
  std::uint64_t display = 0;
  bool operator==(const DetailKey&) const = default;
};

// What the detail clipping overlay was built from.
struct DetailClipKey {
  DetailKey texture;
  ClipMode mode = ClipMode::Warnings;
  bool shadows = false, highlights = false;  // compared in Warnings mode only
  std::uint8_t theme = 0;
  bool same(const DetailClipKey& o) const {
    return texture.kind == o.texture.kind && texture.revision == o.texture.revision && texture.region == o.texture.region &&
           mode == o.mode && theme == o.theme && (mode != ClipMode::Warnings || (shadows == o.shadows && highlights == o.highlights));
  }
};

// The weights a developed result is blended with the source through: a layer mask or a
// selection surface (its first channel).
using DetailMask = std::variant<std::monostate, LayerMask, Surface>;

// A worker's one message: the developed surface for a revision, or a failure text.
struct DetailMessage {
  std::uint64_t revision = 0;
  std::optional<Surface> surface;
  std::string error;
};

// The develop a worker runs (the raw development filter's surface develop unless a test
// gives another).
using DetailDevelop = std::function<Surface(const Surface&, const Rect&, const camera_raw::CameraRaw&)>;

struct DetailPreview {
  DetailPreview(Surface source, Rect bounds, DetailMask mask);
  ~DetailPreview();  // cancels the request in flight
  DetailPreview(DetailPreview&&) noexcept = default;
  DetailPreview& operator=(DetailPreview&&) noexcept = default;

  Surface source;
  Rect bounds;
  DetailMask mask;
  std::shared_ptr<std::atomic<bool>> cancel;
  std::optional<Receiver<DetailMessage>> receiver;
  std::uint64_t pending_revision = 0;
  std::optional<std::uint64_t> settled;
  std::optional<std::pair<std::uint64_t, Surface>> result;
  std::optional<std::string> notice;
  std::optional<std::uint64_t> texture;
  DetailKey texture_key;
  bool shown = false;
  std::optional<std::uint64_t> detail_clip_texture;
  std::optional<DetailClipKey> detail_clip_key;
  DetailDevelop develop;
  std::function<void()> wake;  // wakes the event loop from the worker; may be empty

  // Files at most one message of the request in flight.
  void poll(std::uint64_t revision);
  // Starts a worker for `revision` with `settings` (pixelScale set to 1).
  void request(std::uint64_t revision, const camera_raw::CameraRaw& settings);
  bool pending() const { return receiver.has_value(); }
};

// Whether the view shows more display pixels than the proxy has: effective zoom × source
// size beyond the proxy size on either axis.
bool detail_needed(float effective_zoom, std::array<std::uint64_t, 2> source, std::array<std::uint64_t, 2> proxy);
// The source pixels under the visible part of the image (one pixel of margin), or none when
// nothing is visible or the region is too large for a texture.
std::optional<Rect> detail_region(ui::Rect area, ui::Rect image, const Rect& bounds, std::uint32_t max_side);
// The source area's pixels through `to_rgba8` (straight 8-bit), premultiplied as the
// texture takes them: c·a with rounding, (c·a + 128 + ((c·a + 128) >> 8)) >> 8.
std::uint8_t premultiply(std::uint8_t c, std::uint8_t a);

// Workers alive in the process, and the one call that cancels all and waits for them.
std::size_t live_workers();
void stop_workers();

}  // namespace brevanto::interface::camera_raw_ui
