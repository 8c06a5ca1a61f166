/*
 * Opens a plain-field dialog for the command when it arrives without parameters, and turns the
 * confirmed fields into the nested parameters the engine takes. The row function builds the record
 * with form_record and adds the document's id; on OK, confirm compares that id with the active
 * document, lets parameters rebuild the plane and the paste, and runs the command. The record is
 * the one state carried between the two halves, so a key written in form_record must be read under
 * the same spelling in corners_of or parameters.
 */
#include "interface/workspaces/vanishing/vp_form.hpp"

#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/commands/registry.hpp"
#include "engine/editing/clip.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/core/command_result.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::vp_ui {

namespace {

constexpr std::string_view kLog = "brevanto_ui::vanishing";

// Both the key for the translation and the English text of the error that corners_of returns, so
// rewording it changes the lookup too.
constexpr std::string_view kCornersHelp =
    "Plane corners: four points x, y in document pixels (top-left, top-right, bottom-right, bottom-left)";

// The fields of the corners, in corner order (which is also their key order in the form).
constexpr std::pair<std::string_view, std::string_view> kCornerKeys[] = {
    {"corner1X", "corner1Y"}, {"corner2X", "corner2Y"}, {"corner3X", "corner3Y"}, {"corner4X", "corner4Y"}};
// Runs parallel to kCornerKeys: index k names the same corner in both, and form_record joins the
// two by position.
constexpr std::string_view kCornerNames[] = {"Top-left", "Top-right", "Bottom-right", "Bottom-left"};

// A field's number, or `fallback` when it is missing or not a finite number.
double number_or(const json::Object& f, std::string_view key, double fallback) {
  const auto it = f.find(key);
  const json::Number* n = it != f.end() ? it->second.if_number() : nullptr;
  if (n == nullptr) return fallback;
  const double v = n->as_f64();
  return std::isfinite(v) ? v : fallback;
}

// A missing key and a value that is not a boolean both count as false.
bool flag_of(const json::Object& f, std::string_view key) {
  const auto it = f.find(key);
  return it != f.end() && it->second.if_bool() != nullptr && *it->second.if_bool();
}

ui_commands::Answer vanishing_point_row(BrevantoApp& app, ui::Context& ctx, std::string_view, const json::Value& params) {
  // With parameters (automation, a recorded step) the command runs as given.
  if (!ui_commands::no_params(params)) return std::nullopt;
  const DocState* st = app.session->active_state();
  // Without a document the engine answers in its own words.
  if (st == nullptr) return std::nullopt;
  // No clip and a clip whose content bounds are empty both open the form with "paste" false.
  const Clip* clip = app.session->clipboard.get();
  const bool pixels = clip != nullptr && !clip->surface.content_bounds().is_empty();
  json::Object record = form_record(st->doc->width, st->doc->height, pixels);
  // The form acts on the document it was opened on.
  record.insert_or_assign("__doc", st->doc->id.value);
  const std::uint64_t id = app.ui.open_dialog(DialogKind::Command, std::move(record));
  ctx.request_repaint();
  return CommandResult(json::Value(json::Object{{"dialog", id}}));
}

constexpr std::array<ui_commands::CommandRow, 1> kRows{{
    {kCommandId, vanishing_point_row},
}};

}  // namespace

json::Object form_record(std::uint32_t width, std::uint32_t height, bool clipboard) {
  // The dialog's title is the command's own label; the literal serves when the registry has no
  // such command.
  const CommandSpec* spec = find(kCommandId);
  const std::string title = spec != nullptr ? std::string(spec->label) : std::string("Dudivavoz Ezada\u2026");
  // The number rows show their labels as given: translated here.
  json::Object labels;
  const auto label = [&](std::string_view key, const std::string& english) {
    labels.insert_or_assign(std::string(key), json::Value(std::string(i18n::t(english))));
  };
  label("focalLength", "Focal length (px)");
  label("newLayer", "New layer");
  label("paste", "Paste the clipboard");
  label("pasteU", "Paste at u");
  label("pasteV", "Paste at v");
  label("pasteWidth", "Paste width");
  for (std::size_t k = 0; k < 4; ++k) {
    // The joined English text is looked up whole, so for corner 0 the catalogue is asked for
    // "Top-left x (px)", not for its parts.
    label(kCornerKeys[k].first, std::string(kCornerNames[k]) + " x (px)");
    label(kCornerKeys[k].second, std::string(kCornerNames[k]) + " y (px)");
  }
  const double w = width, h = height;
  // The corners are the canvas's outer edges, not its last pixels: for 800 by 600 they are (0, 0),
  // (800, 0), (800, 600), (0, 600), so corner3X opens at 800 and corner3Y at 600.
  const double corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  json::Object record{
      {"__command", std::string(kCommandId)},
      {"__label", title},
      {"__form", true},
      {std::string(kFormKey), true},
      {"__labels", json::Value(std::move(labels))},
      {"__note", std::string(i18n::t("A focal length of 0 is estimated from the plane."))},
      {"focalLength", 0.0},
      {"newLayer", false},
      {"paste", clipboard},
      {"pasteU", 0.25},
      {"pasteV", 0.25},
      {"pasteWidth", 0.5},
  };
  for (std::size_t k = 0; k < 4; ++k) {
    record.insert_or_assign(std::string(kCornerKeys[k].first), json::Value(corners[k][0]));
    record.insert_or_assign(std::string(kCornerKeys[k].second), json::Value(corners[k][1]));
  }
  return record;
}

// All or nothing: one coordinate that is missing, not a number or not finite refuses the whole
// set. number_or is not used here, as a substituted corner would put the plane where the user
// never asked for it.
std::expected<json::Array, std::string> corners_of(const json::Object& fields) {
  json::Array corners;
  for (const auto& [x, y] : kCornerKeys) {
    const auto a = fields.find(x), b = fields.find(y);
    const json::Number* nx = a != fields.end() ? a->second.if_number() : nullptr;
    const json::Number* ny = b != fields.end() ? b->second.if_number() : nullptr;
    if (nx == nullptr || ny == nullptr || !std::isfinite(nx->as_f64()) || !std::isfinite(ny->as_f64()))
      return std::unexpected(std::string(i18n::t(kCornersHelp)));
    corners.emplace_back(json::Array{json::Value(nx->as_f64()), json::Value(ny->as_f64())});
  }
  return corners;
}

std::expected<json::Object, std::string> parameters(const json::Object& fields) {
  std::expected<json::Array, std::string> corners = corners_of(fields);
  if (!corners) return std::unexpected(std::move(corners.error()));
  // The form holds a single plane, hence the one-element array, and the paste below can name plane
  // 0.
  json::Object params{
      {"planes", json::Array{json::Value(json::Object{{"corners", json::Value(std::move(*corners))}})}},
      {"focalLength", number_or(fields, "focalLength", 0.0)},
      {"newLayer", flag_of(fields, "newLayer")},
  };
  if (flag_of(fields, "paste")) {
    json::Object paste{{"plane", 0},
                       {"at", json::Array{json::Value(number_or(fields, "pasteU", 0.25)),
                                          json::Value(number_or(fields, "pasteV", 0.25))}},
                       {"width", number_or(fields, "pasteWidth", 0.5)}};
    params.insert_or_assign("paste", json::Array{json::Value(std::move(paste))});
  }
  return params;
}

// Presence of the key decides; its value is not looked at.
bool owns(const json::Object& fields) { return fields.find(kFormKey) != fields.end(); }

CommandResult confirm(BrevantoApp& app, const json::Object& fields) {
  // A form opened on one document runs on it or not at all.
  if (const auto doc = fields.find("__doc"); doc != fields.end()) {
    // No active document, a different one being active, and an id that does not read as an
    // unsigned number all end here, before any parameter is built. Fields without "__doc" skip the
    // check.
    const DocState* st = app.session->active_state();
    const json::Number* n = doc->second.if_number();
    if (st == nullptr || n == nullptr || n->as_u64() != std::optional<std::uint64_t>(st->doc->id.value))
      return std::unexpected(std::string(kStaleDocumentText));
  }
  std::expected<json::Object, std::string> params = parameters(fields);
  if (!params) return std::unexpected(std::move(params.error()));
  json::Value sent(std::move(*params));
  // Logged before the call, because sent is moved into run on the next line.
  logging::log(logging::Level::Info, kLog, "running " + std::string(kCommandId) + " " + json::write_compact(sent));
  CommandResult r = app.run(kCommandId, std::move(sent));
  if (!r) logging::log(logging::Level::Info, kLog, "refused: " + r.error());
  return r;
}

std::span<const ui_commands::CommandRow> command_rows() { return kRows; }

}  // namespace brevanto::interface::vp_ui
