// Select › Color Range…: a modal Command dialog whose whole state is its field map
// ("__colorRange"), confirmed by one "select.colorRange" command through BrevantoApp::run.
//
// Fields written by open (numbers as JSON floats): "select" "sampledColors", "fuzziness"
// 40, "localized" false, "range" 100, "toneFuzziness" 20, "shadowsLevel" 65,
// "highlightsLevel" 190, "midtonesLow" 105, "midtonesHigh" 150, "invert" false, "points"
// [], "subtractPoints" [], "__order" [], "__tool" "sample", "__view" "selection",
// "__selectionPreview" "none", the title "__label", and "__document", the id of the
// document active at opening. Fields are read leniently everywhere: a number of any kind
// as a float, a string that is absent or no string as its default, a boolean true only for
// the JSON value true; malformed sample entries are skipped.
//
// Samples are document pixel positions, taken by clicks on the canvas (canvas_eyedropper,
// pick_top) or in the dialog's preview (pick): a plain click replaces the samples ("__tool"
// "sample"), Shift adds, Alt (Option) subtracts; "__order" keeps the click order as "+"
// and "-".
//
// The preview works on reduced copies of the document (the dialog's longer side at most
// 200 pixels, the canvas overlay's at most 1024) kept with their textures and keys in the
// application object's one preview slot; the masks come from the engine's own
// "select.colorRange" rule on those copies, so that preview and result cannot differ in
// rule. The slot is emptied by open, confirm and the dialog host's Cancel.
//
// OK refuses with "the target document is no longer active" (and the dialog stays) when
// the document it was opened on is no longer the active one: its samples are pixels of that
// document.
//
// Interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "interface/core/command_result.hpp"
#include "ui/geometry.hpp"
#include "ui/keys.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::ui {
class Context;
class Ui;
struct Response;
}

struct ImDrawList;

namespace brevanto::interface {
class BrevantoApp;
struct Dialog;
}

namespace brevanto::interface::canvas {
struct ViewXform;
}

namespace brevanto::interface::color_range_ui {

inline constexpr std::string_view kKey = "__colorRange";
inline constexpr std::string_view kDocumentKey = "__document";
inline constexpr std::string_view kNotActive = "the target document is no longer active";
inline constexpr std::string_view kNoPreviewDocument = "no preview document";

// (value, label) of the Select dropdown and of the Selection Preview dropdown, in order.
const std::vector<std::pair<std::string, std::string>>& select_choices();
const std::vector<std::pair<std::string, std::string>>& selection_previews();

struct ColorRangeControls {
  bool fuzziness_enabled = false;
  bool sampling = false;
  bool localized_range = false;
  bool tones = false;
  bool operator==(const ColorRangeControls&) const = default;
};

// The preview slot: the proxies, their textures (ids in the toolkit's texture manager) and
// the keys of what the textures show.
struct Preview {
  std::optional<std::uint64_t> image;   // "color-range-image": the proxy's composite
  std::optional<std::uint64_t> mask;    // "color-range-mask": the proxy mask in grey
  std::optional<std::uint64_t> canvas;  // "color-range-canvas-preview": the overlay
  std::optional<std::string> error;     // the latest preview failure
  std::shared_ptr<const Document> proxy;
  DocId document;
  std::uint64_t revision = 0;
  std::uint64_t mask_key = 0;
  std::uint32_t factor = 1;
  std::shared_ptr<const Document> canvas_proxy;
  std::uint32_t canvas_factor = 1;
  std::uint64_t canvas_key = 0;
};

// What the application object keeps for the dialog: the slot, and the textures of emptied
// slots, freed the next time a frame reaches this module with the toolkit's context.
struct State {
  std::optional<Preview> slot;
  std::vector<std::uint64_t> retired;
};
State& state(BrevantoApp& app);
// Empties the slot (its textures are freed at the next frame that reaches this module).
void empty_slot(BrevantoApp& app);
// Frees the textures of emptied slots.
void free_retired(BrevantoApp& app, ui::Context& ctx);

// ---- State and command ---------------------------------------------------------------

json::Object fields(BrevantoApp& app);
std::uint64_t open(BrevantoApp& app);
bool owns(const json::Object& fields);
ColorRangeControls controls(const json::Object& fields);
json::Object params(const json::Object& fields);
// The well-formed pairs of "points" or "subtractPoints".
std::vector<std::array<double, 2>> points(const json::Object& fields, std::string_view key);
void set_points(json::Object& fields, std::string_view key, const std::vector<std::array<double, 2>>& list);
CommandResult confirm(BrevantoApp& app, const json::Object& fields);
// The cache key of a preview for these parameters in the session's present state; never 0.
std::uint64_t query_key(const BrevantoApp& app, const json::Value& params);
// Records a preview attempt's outcome in the slot and logs a newly failing message.
void report(BrevantoApp& app, std::optional<std::string> error);

// ---- Sampling ------------------------------------------------------------------------

// "sample", "add" or "subtract" for a click with these modifiers.
std::string mode_of(const json::Object& fields, ui::Modifiers mods);
std::optional<json::Object> sampling_top(const std::vector<Dialog>& stack);
void pick(BrevantoApp& app, json::Object& fields, std::array<double, 2> point, ui::Modifiers mods);
bool pick_top(BrevantoApp& app, std::array<double, 2> point, ui::Modifiers mods);
// Once per frame from the canvas: the pipette cursor and mode badge at the pointer (when it
// is over the canvas outside the dialogs), and the sample of a click in document pixels
// taken with the modifiers held at its press; true while a Color Range dialog in Sampled
// Colors mode is on top.
bool canvas_eyedropper(BrevantoApp& app, ui::Context& ctx, std::optional<std::array<double, 2>> click,
                       std::optional<ui::Vec2> pointer, ui::Modifiers click_mods);

// ---- Proxy mask and preview ----------------------------------------------------------

// The reduction factors: ceil(M / 200) and ceil(M / 1024) for the longer side M (at least 1).
std::uint32_t dialog_factor(std::uint32_t width, std::uint32_t height);
std::uint32_t canvas_factor(std::uint32_t width, std::uint32_t height);
// The coverage of the parameters on a proxy reduced by `factor`, w × h values row by row.
std::expected<std::vector<float>, std::string> proxy_mask(BrevantoApp& app, const Document& proxy,
                                                          std::uint32_t factor, const json::Value& params);
// The parameters the scratch session runs with: points mapped into the proxy.
json::Value proxy_params(const json::Value& params, std::uint32_t factor, std::uint32_t width, std::uint32_t height);

struct Shown {
  std::uint64_t texture = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t factor = 1;
};
// Brings the slot up to date and answers the texture of the dialog's current view.
std::optional<Shown> preview(BrevantoApp& app, ui::Context& ctx, const json::Object& fields);
// The overlay's premultiplied colour of a coverage value for a Selection Preview mode.
std::array<std::uint8_t, 4> overlay_pixel(std::string_view mode, float v);
// The on-canvas overlay over the document image's screen rectangle.
void paint_selection_preview(ImDrawList& painter, BrevantoApp& app, ui::Context& ctx, const json::Object& fields,
                             ui::Rect image, bool flipped, DocId shown);

// The canvas view's overlay slot: paint_selection_preview over the document image of view
// `slot` while a Color Range dialog is the top dialog.
void canvas_overlay(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& x, std::size_t slot);

// ---- Layout --------------------------------------------------------------------------

ui::Response radio(ui::Ui& ui, bool selected, std::string_view label);
// The sample count text ("Sample: foreground colour", "2 samples", "2 samples, 1 subtracted").
std::string sample_text(const json::Object& fields);
// The document point a click on proxy pixel (px, py) samples.
std::array<double, 2> preview_point(std::array<double, 2> offset, float scale, std::uint32_t factor);
void body(BrevantoApp& app, ui::Ui& ui, json::Object& fields);

}  // namespace brevanto::interface::color_range_ui
