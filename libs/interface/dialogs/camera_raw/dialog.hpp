// The raw development dialog: one settings record edited against a live preview of a
// reduced proxy of the source, written on OK to the active layer (the raw development
// filter), to a raw development smart filter, or to a raw file just opened with default
// development (re-developed from the raw data when white balance or exposure changed; see
// raw_open.hpp). At most one dialog is open; the application keeps it in its camera_raw
// slot with the pending raw opening, the pending re-develop and the view and scope state
// that outlive one opening. Everything here runs on the interface thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "algo/camera_raw/settings.hpp"
#include "algo/scopes/histogram.hpp"
#include "algo/scopes/vectorscope.hpp"
#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "interface/dialogs/camera_raw/detail/detail.hpp"
#include "interface/dialogs/camera_raw/panels/panel_rows.hpp"
#include "interface/dialogs/camera_raw/preview/preview_state.hpp"
#include "interface/dialogs/camera_raw/proxy.hpp"
#include "interface/dialogs/camera_raw/scope/overlay.hpp"
#include "interface/core/ui_state.hpp"
#include "interface/kit/widgets/point_curve.hpp"
#include "ui/geometry.hpp"

namespace brevanto {
class Surface;
struct LayerMask;
namespace display_color {
struct CanvasDisplay;
}
namespace transform {
struct Transform;
}
}  // namespace brevanto
namespace brevanto::ui {
class Context;
class TextureManager;
}  // namespace brevanto::ui
namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::camera_raw_ui {

inline constexpr std::string_view kCommandId = "filter.cameraRaw";
inline constexpr std::string_view kAfterTexture = "camera-raw-after";
inline constexpr std::string_view kBeforeTexture = "camera-raw-before";
inline constexpr std::string_view kClippingTexture = "cr-clipping";

// What OK writes to.
struct CameraRawTarget {
  enum class Kind : std::uint8_t { Layer, SmartFilter, Raw };
  Kind kind = Kind::Layer;
  std::size_t index = 0;  // the smart filter's index (SmartFilter)
  bool operator==(const CameraRawTarget&) const = default;
};

// A raw document waiting for, or shown in, the dialog.
struct RawOpen {
  std::string name;                 // its tab name
  std::optional<std::string> path;  // the file it was read from
  DocId doc{};                      // the document opened with default development
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // when opened from memory
};

// The one pending re-develop (or the filter run after it) whose end the dialog handles.
struct Redevelop {
  camera_raw::CameraRaw settings;
  RawOpen open;
  std::uint64_t job = 0;
  bool apply_only = false;  // true: the job is the filter run on the developed document
  // The document revision the commit saw, and the one the filter produced: a document edited
  // meanwhile is neither replaced nor marked clean.
  std::uint64_t revision = 0;
};

// The mask source of an opening: the effect restricted to a layer mask, to the document's
// selection (when it has one), or not restricted.
enum class MaskSource : std::uint8_t { None, Selection, LayerMask };

using Display = std::shared_ptr<const display_color::CanvasDisplay>;

// The dialog's per-frame scope record: where the tone histogram was drawn, the zone under
// the pointer and a tone-zone drag in progress.
struct ScopeView {
  // The vectorscope statistics of the last computation and what they were computed from.
  std::optional<vectorscope::Vectorscope> vectorscope;
  std::uint64_t vectorscope_revision = 0;
  bool vectorscope_before = false, vectorscope_selected_region = false;
  double scope_ms = 0;
  std::uint64_t scope_revision = 0;
  // The image point the scopes sample, fractions of the image size.
  std::optional<std::array<float, 2>> hover_point;
  std::optional<ui::Rect> scope_rect;
  std::optional<ToneZone> hovered_zone;
  std::optional<ToneZone> drag_zone;
  float drag_start_x = 0, drag_start_value = 0;
  // The tone zone whose slider is dragged with Alt in this frame.
  std::optional<ToneZone> slider_zone;
  // The whole image's screen rectangle painted in the last frame.
  std::optional<ui::Rect> preview_rect;
  // The proxy clipping overlay, what it was built from, and whether the detail overlay was
  // drawn since (it is then rebuilt before reuse).
  std::optional<std::uint64_t> overlay_texture;
  std::optional<OverlayKey> overlay_key;
  bool overlay_shown = false;
  // The sampler being dragged.
  std::optional<std::size_t> dragged_sampler;
  std::optional<ui::Rect> vectorscope_rect;
  // The floating scope window: moved with the primary button since the last release, and
  // to be put at the remembered rectangle in the next frame.
  bool floating_moved = false;
  bool floating_place = false;
};

struct CameraRawDialog {
  CameraRawTarget target;
  std::string name;  // the layer's name; the raw document's name for Raw
  LayerId layer{};
  camera_raw::CameraRaw settings;
  camera_raw::CameraRaw initial;
  std::array<std::uint64_t, 2> source_size{0, 0};
  std::array<std::uint64_t, 2> proxy_size{0, 0};
  Rect bounds;  // the source bounds in document pixels
  std::vector<Rgba> proxy;
  std::vector<Rgba> developed;
  std::optional<std::vector<float>> coverage;
  std::optional<RawOpen> opening_raw;
  Display display;
  // The document's composite profile to the built-in Lab D50 and sRGB profiles.
  std::shared_ptr<const transform::Transform> to_lab, to_srgb;
  histogram::RgbHistogram before_histogram;
  histogram::RgbHistogram after_histogram;
  std::optional<std::uint64_t> before_texture, after_texture;
  std::optional<std::uint64_t> before_revision;
  std::uint64_t preview_revision = 0;
  double render_ms = 0, histogram_ms = 0;
  std::uint64_t panel_state = 1;
  std::optional<ui::Rect> curve_rect, viewport_rect;
  // The point-curve editor's selection and drag.
  point_curve::PointCurveState curve_state;
  float pixels_per_point = 1.0f;
  bool float_source = false;
  bool dirty = true;
  bool before = false;
  ScopeView scope;
  // The full-resolution detail preview (absent for a dialog made without its source).
  std::optional<DetailPreview> detail;
  // The last error of a develop (shown in the button row); empty when it went through.
  std::string develop_error;

  // "Riveza Voz ({name})" for a raw file, else "Riveza Voz Filter ({layer})", translated.
  std::string window_title() const;
  // The display conversion's identifier (0 for none, the identity).
  std::uint64_t display_id() const;
  // Develops the proxy with the settings (pixelScale set to the proxy's share of the source
  // width), blends through the coverage, measures the histogram, counts the revision up
  // (saturating) and clears dirty. Textures are uploaded when a manager is given: the after
  // image every time, the before image only when the display conversion changed.
  void render(ui::TextureManager* textures);
  // The previewed pixel at [u, v] (the undeveloped proxy while Before is on), when both
  // lie in 0..1 and the pixel has a positive alpha and finite values.
  std::optional<Rgba> pixel(std::array<float, 2> uv) const;
  // {"alpha", "position", "space", "values"}: red, green, blue x 255, or L, a, b through
  // to_lab; none without a pixel.
  std::optional<json::Value> readout(std::array<float, 2> uv, bool lab) const;
  // The vectorscope statistics of the previewed pixels (every g-th row and column, g =
  // ceil(sqrt(n / 8192))), in sRGB, computed unless current for this revision, Before and
  // region choice.
  void ensure_scope(bool selected_region);
  // The pixels as a premultiplied RGBA8 image through the display conversion.
  std::vector<std::uint8_t> image(std::span<const Rgba> pixels) const;
};

// Shared by the dialog and what outlives one opening of it.
struct CameraRawUi {
  std::optional<CameraRawDialog> dialog;
  std::optional<RawOpen> pending_raw_open;
  std::optional<Redevelop> pending_redevelop;
  CameraRawScopeState scope;
  CameraRawPreviewState preview;
};

// Whether the open dialog holds the keyboard (no shortcut reaches the document under it).
bool holds_keys(const BrevantoApp& app);

// The application's slot, made on first use.
CameraRawUi& state_of(BrevantoApp& app);
const CameraRawUi* find_state(const BrevantoApp& app);

// The default settings with only the members that differ from the default record's JSON
// (pixelScale never), in key order.
json::Object non_defaults(const camera_raw::CameraRaw& settings);
// The warnings without every text containing "developed with default settings".
std::vector<std::string> without_develop_note(std::span<const std::string> warnings);
// "bad Riveza Voz settings: ..." when a number of the record is not finite.
std::optional<std::string> finite_check(const camera_raw::CameraRaw& settings);

// Opening. Each answers nothing, or the refusal text; a dialog that was open stays open on
// a refusal and is replaced on success.
std::optional<std::string> open(BrevantoApp& app, ui::Context* ctx);
std::optional<std::string> open_smart_filter(BrevantoApp& app, ui::Context* ctx, LayerId layer, std::size_t index);
std::optional<std::string> open_pixels(BrevantoApp& app, ui::Context* ctx, LayerId layer, const Surface& source,
                                       camera_raw::CameraRaw settings, MaskSource mask, CameraRawTarget target,
                                       const LayerMask* layer_mask = nullptr);
void queue_open_dialog(BrevantoApp& app, const std::string& name, const std::optional<std::string>& path,
                       std::shared_ptr<const std::vector<std::uint8_t>> bytes);

// Cancel (a raw document being opened is closed: "Cancelled opening {name}") and OK.
void cancel(BrevantoApp& app);
std::expected<json::Value, std::string> commit(BrevantoApp& app);

// Stores the scope settings under "filter.cameraRaw.scope" in the preferences' dialogs map
// (samplers emptied, vectorscope off) when they changed and no pointer button is held.
void persist(BrevantoApp& app, bool pointer_held);

// The open pending raw record, taken and opened when no dialog is (neither this one nor a
// modal dialog such as the colour-profile prompt): called once per frame before the dialog
// is drawn.
void take_pending(BrevantoApp& app, ui::Context* ctx);

}  // namespace brevanto::interface::camera_raw_ui
