// The Filter Gallery's state while it is open: its stack of effect layers, the edited
// layer's pixels, the view and the preview's bookkeeping, with the stack operations, the
// automation verbs and the JSON the gallery reports. Nothing here draws or starts threads:
// the window (gallery_window.cpp) draws this state and the preview job (gallery_preview.hpp)
// fills its preview, so everything below runs in tests without a toolkit.
//
// JSON forms:
//   an effect layer   {"filter": key, "params": {...}, "visible": bool}
//   params()          {"background": [4], "effects": [layers, hidden ones too], "foreground": [4]}
//   describe()        {"effects", "layer", "previewMs" (null when not finite), "rendering",
//                      "selected", "zoom" (a number above 0, else "fit")}
// The committed command's parameters are params() plus "layer".
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "algo/filter/core/gallery_effect.hpp"
#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "geom/geom.hpp"
#include "interface/workspaces/distort_common/distort_common.hpp"
#include "raster/surface.hpp"

namespace brevanto {
struct JournalEntry;
}

namespace brevanto::interface::gallery_ui {

struct PreviewJob;

struct EffectLayer {
  json::Object params;  // the effect's values by parameter key
  GalleryFilter kind = GalleryFilter::ColoredPencil;
  bool visible = true;

  // A visible layer of `kind` at the defaults of its parameter summary.
  static EffectLayer create(GalleryFilter kind);
  json::Value to_json() const;
  bool operator==(const EffectLayer&) const = default;
};

// A GUI image (the workspaces' shared record): width x height premultiplied RGBA bytes.
using PreviewImage = distort_ui::PreviewImage;

struct Shown {
  std::uint64_t key = 0;
  Rect region;
};
struct Pending {
  std::uint64_t key = 0;
  double since = 0.0;  // ms on the monotonic clock
};

// The number of category folders of the effect browser.
inline constexpr std::size_t kGroups = 6;

struct GalleryDialog {
  GalleryDialog();
  ~GalleryDialog();
  GalleryDialog(GalleryDialog&&) noexcept;
  GalleryDialog& operator=(GalleryDialog&&) noexcept;

  std::optional<Shown> shown;
  std::optional<Pending> pending;
  std::optional<std::uint64_t> failed;
  std::optional<PreviewImage> preview;
  std::unique_ptr<PreviewJob> job;  // dropping it cancels the job
  std::string layer_name;
  std::vector<EffectLayer> effects;  // never empty while open
  std::array<std::optional<PreviewImage>, artistic::kEffectCount> thumbnails;
  // The window's handles to the slots' GUI textures in the interface's texture cache; a
  // slot with a handle counts as filled. Released with the gallery.
  std::array<std::shared_ptr<const void>, artistic::kEffectCount> thumb_textures;
  Surface source;
  Surface thumb_source;  // 80 x 56
  LayerId layer{};
  Rect doc_rect;
  std::size_t selected = 0;
  std::array<float, 4> foreground{0, 0, 0, 1}, background{1, 1, 1, 1};
  // The wait the user saw for the shown preview: from the change that asked for it until
  // the pass after the one that drew it began (so the drawn frame had reached the screen).
  double preview_ms = 0.0;
  // The start of the pass whose widgets last changed the stack or the view, stamped by the
  // window after they ran: the next pass's update sees the change and its wait starts here.
  std::optional<double> changed_at;
  // The start of the wait that a preview drawn in this pass answers; the next update, in
  // the pass after the drawn one, ends the wait there.
  std::optional<double> drawn_since;
  float zoom = 0.0f;  // 0: Fit
  std::array<float, 2> centre{0, 0};
  std::array<bool, kGroups> open_groups{};
  // The widget layout the window last wrote to the debug log.
  std::string logged_layout;

  // Duplicates the selected layer above it and selects the copy.
  void add();
  // Moves one layer and selects it; nothing for equal or out-of-range indices.
  void move_to(std::size_t from, std::size_t to);
  // Removes the selected layer unless it is the last one.
  void remove_selected();
  // The layer the verbs act on: min(selected, n - 1).
  std::size_t current() const;
  json::Value params() const;
  json::Value describe() const;
};

// What the gallery opens on: the edited layer's pixels and identity.
struct OpenInputs {
  Surface source;
  LayerId layer{};
  std::string layer_name;
  std::int32_t width = 0, height = 0;  // the document's
  std::array<float, 4> foreground{0, 0, 0, 1}, background{1, 1, 1, 1};
};

// The dialog opened on `in`, its stack from the newest "filter.filterGallery" of the
// journal (else one Colored Pencil layer).
GalleryDialog open_dialog(OpenInputs in, const std::deque<JournalEntry>& journal);

// The thumbnail source of a surface: an 80 x 56 point-sampled crop around the centre of its
// content within `doc_rect`.
Surface thumb_source(const Surface& source, const Rect& doc_rect);

// Runs the committed command ("filter.filterGallery" and its parameters): its result or
// error text.
using RunCommand = std::function<std::expected<json::Value, std::string>(std::string_view id, json::Value params)>;

// Takes the dialog out of `slot` and applies its stack, hidden layers left out: {"committed":
// true} without a command when every layer is hidden.
std::expected<json::Value, std::string> commit(std::optional<GalleryDialog>& slot, const RunCommand& run);

// The automation verbs on the gallery in `slot`.
std::expected<json::Value, std::string> control(std::optional<GalleryDialog>& slot, const json::Value& request,
                                                const RunCommand& run);

// The category folder index of an effect.
std::size_t group_of(GalleryFilter f);

}  // namespace brevanto::interface::gallery_ui
