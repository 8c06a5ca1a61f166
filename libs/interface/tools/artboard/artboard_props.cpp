/*
 * Draws the properties section of an artboard layer and turns an edit into a layer.artboard.set
 * command. On each frame the fields start from the board's values, the widgets change local
 * copies, and a change is packed into a JSON request that runs once the rows are drawn. The board
 * is not written here; the command does that, and the next frame reads the outcome. The lists,
 * colour texts and requests are built by helpers that do no drawing.
 */
#include "interface/tools/artboard/artboard_props.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <variant>

#include "engine/commands/artboard/artboard_cmds.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/dialog_doors.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::artboard_ui {

namespace {

// JSON has no NaN or infinity, so those become null. Halves round away from zero: 12.5 gives 13
// and -12.5 gives -13.
json::Value whole(double v) { return std::isfinite(v) ? json::Value(std::round(v)) : json::Value(); }

std::array<float, 3> srgb_of(const Color& c) {
  std::array<float, 3> rgb = c.to_rgb();
  // The callers scale these values to bytes, so each must lie in 0..1. NaN and both infinities
  // become 0 before the clamp.
  for (float& v : rgb) v = std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f);
  return rgb;
}

// A label of the section, 12 points, in the secondary text colour.
void label(ui::Ui& ui, std::string_view text) {
  widgets::text_item(ui, i18n::t(text), 12.0f, Tokens::get(ui.ctx()).text_secondary);
}

// A label beside the 24-point controls of its row, centred on them.
void row_label(ui::Ui& ui, std::string_view text) {
  const float y = ImGui::GetCursorPosY();
  ImGui::SetCursorPosY(y + 5.0f);
  label(ui, text);
  ImGui::SameLine();
  // Only the label sits 5 points lower; the control that follows starts at the row's original
  // height.
  ImGui::SetCursorPosY(y);
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& preset_entries() {
  // Built on the first call and kept, so the returned reference stays valid. The texts are
  // untranslated; properties translates them on each frame.
  static const std::vector<std::pair<std::string, std::string>> entries = [] {
    // The empty value is the "Custom" entry. Picking it sends no request, as there is no preset to
    // apply.
    std::vector<std::pair<std::string, std::string>> out{{"", "Custom"}};
    for (std::string_view name : artboard_cmds::preset_names()) out.emplace_back(std::string(name), std::string(name));
    return out;
  }();
  return entries;
}

const std::vector<std::pair<std::string, std::string>>& background_entries() {
  static const std::vector<std::pair<std::string, std::string>> entries{
      {"white", "White"}, {"black", "Black"}, {"transparent", "Transparent"}, {"custom", "Other\u2026"}};
  return entries;
}

std::string background_value(const comps::ArtboardBackground& b) {
  // Relies on the order of the variant's alternatives. The strings must match the values in
  // background_entries, or the dropdown could not find its current entry.
  switch (b.value.index()) {
    case 0: return "white";
    case 1: return "black";
    case 2: return "transparent";
    default: return "custom";
  }
}

std::string hex_of(const Color& c) {
  const std::array<float, 3> rgb = srgb_of(c);
  // Room for the hash sign, six digits and the terminating null. Adding 0.5 rounds to the nearest
  // byte, so (1, 0.5, 0) gives #ff8000.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<unsigned>(rgb[0] * 255.0f + 0.5f),
                static_cast<unsigned>(rgb[1] * 255.0f + 0.5f), static_cast<unsigned>(rgb[2] * 255.0f + 0.5f));
  return text;
}

json::Value background_request(std::uint64_t layer, std::string_view value, const comps::ArtboardBackground& current) {
  json::Object o{{"layer", json::Value(layer)}, {"background", json::Value(std::string(value))}};
  if (value == "custom") {
    // Asking for "custom" again keeps the board's present colour; coming from white, black or
    // transparent, it starts at white.
    const Color* custom = std::get_if<Color>(&current.value);
    o["color"] = json::Value(custom != nullptr ? hex_of(*custom) : std::string("#ffffff"));
  }
  return json::Value(std::move(o));
}

json::Value pair_request(std::uint64_t layer, std::string_view a, double x, std::string_view b, double y,
                         std::string_view suffix) {
  // Both values are sent even if only one changed. The coalesce key is made of layer and suffix,
  // such as "artboard-7-wh", so size and position edits of a layer have separate keys.
  return json::Value(json::Object{{"layer", json::Value(layer)},
                                  {std::string(a), whole(x)},
                                  {std::string(b), whole(y)},
                                  {"coalesce", json::Value("artboard-" + std::to_string(layer) + "-" + std::string(suffix))}});
}

void properties(BrevantoApp& app, ui::Ui& ui, const Layer& layer) {
  // Layers that are not groups, and groups without a board, show nothing.
  const auto* group = layer.content.get_if<LayerContent::Group>();
  if (group == nullptr || !group->artboard) return;
  const comps::Artboard& board = *group->artboard;
  const std::uint64_t id = layer.id.value;
  // The layer id is part of every field's key, so that two boards do not share widget state.
  const std::string key = "artboard-" + std::to_string(id) + "-";
  const Tokens tk = Tokens::get(ui.ctx());
  std::optional<json::Value> request;
  bool pick_color = false;
  // 1. The heading.
  widgets::text_item(ui, i18n::t("Artboard"), 12.0f, tk.text, true);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  // 2. The size preset.
  row_label(ui, "Size");
  ImGui::SameLine(40.0f);
  std::string preset = board.preset;
  std::vector<std::pair<std::string, std::string>> presets;
  for (const auto& [value, text] : preset_entries()) presets.emplace_back(value, std::string(i18n::t(text)));
  for (const std::string& picked : widgets::dropdown_with(ui, key + "preset", preset, presets, false, 150.0f).changes)
    if (!picked.empty()) request = json::Value(json::Object{{"layer", json::Value(id)}, {"preset", json::Value(picked)}});
  // 3. Width and height.
  float w = static_cast<float>(std::max<std::int64_t>(std::int64_t{board.rect.x1} - board.rect.x0, 0));
  // Subtracted in 64 bits, because the distance between two 32-bit edges can overflow 32 bits.
  // Reversed edges give 0.
  float h = static_cast<float>(std::max<std::int64_t>(std::int64_t{board.rect.y1} - board.rect.y0, 0));
  row_label(ui, "W");
  ImGui::SameLine(40.0f);
  bool changed = widgets::value_field_box(ui, key + "w", w, {1.0f, 300000.0f}, "px", 0u, 64.0f, 24.0f, 0.0f).changed;
  ImGui::SameLine();
  row_label(ui, "H");
  // The call stands before "|| changed" on purpose: the other way round, a change in W would skip
  // drawing the H field for that frame.
  changed = widgets::value_field_box(ui, key + "h", h, {1.0f, 300000.0f}, "px", 0u, 64.0f, 24.0f, 0.0f).changed || changed;
  if (changed) request = pair_request(id, "width", w, "height", h, "wh");
  // 4. The position.
  float x = static_cast<float>(board.rect.x0), y = static_cast<float>(board.rect.y0);
  row_label(ui, "X");
  ImGui::SameLine(40.0f);
  // Assigned afresh, so that a size edit does not also send a position request.
  changed = widgets::value_field_box(ui, key + "x", x, {-300000.0f, 300000.0f}, "px", 0u, 64.0f, 24.0f, 0.0f).changed;
  ImGui::SameLine();
  row_label(ui, "Y");
  changed = widgets::value_field_box(ui, key + "y", y, {-300000.0f, 300000.0f}, "px", 0u, 64.0f, 24.0f, 0.0f).changed || changed;
  if (changed) request = pair_request(id, "x", x, "y", y, "xy");
  // 5, 6. The background, with the colour's swatch for a custom one.
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  label(ui, "Artboard Background Color");
  std::string background = background_value(board.background);
  std::vector<std::pair<std::string, std::string>> backgrounds;
  for (const auto& [value, text] : background_entries()) backgrounds.emplace_back(value, std::string(i18n::t(text)));
  for (const std::string& picked : widgets::dropdown_with(ui, key + "bg", background, backgrounds, false, 120.0f).changes)
    request = background_request(id, picked, board.background);
  const Color* custom = std::get_if<Color>(&board.background.value);
  if (custom != nullptr) {
    ImGui::SameLine();
    const std::array<float, 3> rgb = srgb_of(*custom);
    // Rounded as in hex_of, so the swatch and the hex text stand for the same bytes.
    const ui::Color32 swatch = ui::Color32::from_straight(static_cast<std::uint8_t>(rgb[0] * 255.0f + 0.5f),
                                                          static_cast<std::uint8_t>(rgb[1] * 255.0f + 0.5f),
                                                          static_cast<std::uint8_t>(rgb[2] * 255.0f + 0.5f), 255);
    pick_color = widgets::color_swatch_button(ui, swatch, i18n::t("Color")).clicked;
  }
  // 7. The edit, the last row's when several asked in one frame.
  if (request) {
    // Run after the rows, so that all of them show the same state of the board. A refusal goes to
    // the status line as an error.
    const CommandResult r = app.run("layer.artboard.set", std::move(*request));
    if (!r) {
      app.ui.status = r.error();
      app.ui.status_is_error = true;
    }
  }
  // 8. The Color Picker for the custom colour; its OK runs the command with "color".
  if (pick_color && custom != nullptr)
    (void)dialog_doors::color_picker_for_command(app, dialog_doors::color_picker_title(i18n::t("Color")), srgb_of(*custom),
                                            "layer.artboard.set",
                                            json::Value(json::Object{{"layer", json::Value(id)},
                                                                     {"background", json::Value("custom")}}));
}

}  // namespace brevanto::interface::artboard_ui
