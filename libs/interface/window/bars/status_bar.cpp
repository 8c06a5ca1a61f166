/*
 * Draws the strip along the bottom edge of the space it is given and builds the readout texts
 * shown in it. status_bar paints the strip, sets the clip, item spacing and middle line, then
 * hands over to the Pro row or the compact row. The row helpers centre themselves on that shared
 * line and leave the ImGui cursor to the right of what they drew, so the order of calls is the
 * order on screen. The zoom field and the Fit button write to the active document's view, while
 * the readout menu changes the key that readout_text is given from the next frame on.
 */
#include "interface/window/bars/status_bar.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "doc/model/document.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/window/bars/status_readouts.hpp"
#include "interface/kit/widgets/placed_log.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/i18n/direction.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/files/jobs_progress.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/state/tool.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/core/ui_state.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/memory.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::panels {

namespace {

// Null when no document is active or when the views do not reach the active index, so callers must
// test it. The pointer leads into app.ui.views and is for use at once, not for keeping.
View* status_view(BrevantoApp& app) {
  const std::size_t i = app.session->active.value_or(app.ui.views.size());
  return app.session->active_state() != nullptr && i < app.ui.views.size() ? &app.ui.views[i] : nullptr;
}

// A 12-point label centred on the row's middle line `mid`.
void label(ui::Ui& ui, float mid, std::string_view text, ui::Color32 c) {
  // The row's y is remembered here and put back after SameLine; otherwise each text would shift
  // the items that follow it.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(at.x, std::round(mid - 7.0f)));
  widgets::text_item(ui, text, 12.0f, c);
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y));
}

// A box without interaction with a 1-point vertical line through its middle.
void separator(ui::Ui& ui, float mid, float width, ui::Color32 divider) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(at.x, std::round(mid - 8.0f)));
  const ui::Response r = ui.allocate({width, 16.0f}, ui::Sense::hover());
  ImGui::SetCursorScreenPos(ImVec2(r.rect.max.x, at.y));
  ui::Painter p = ui.paint();
  // Half a point past a whole x lets the line fill one pixel column at a scale of one instead of
  // blurring over two: a 17-point box starting at x 100.3 has its middle at 108.8, and the line
  // goes to 108.5.
  const float x = std::floor((r.rect.min.x + r.rect.max.x) * 0.5f) + 0.5f;
  p.line({x, r.rect.min.y}, {x, r.rect.max.y}, 1.0f, divider);
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(r.rect.max.x + 4.0f, at.y));
}

// Shows the view's zoom factor as a percentage, 1.0 as 100 %. The callers pass their row's height,
// 18 or 22 points, so the y set here equals the one status_bar chose and needs no restoring.
void zoom_field(BrevantoApp& app, ui::Ui& ui, float mid, float width, float height) {
  View* v = status_view(app);
  if (v == nullptr) return;
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, std::round(mid - height * 0.5f)));
  const double z = std::isfinite(v->zoom) ? double(v->zoom) : 1.0;
  const double lowest = chrome_ui::lowest_zoom(v->doc_size[0], v->doc_size[1]);
  float shown = float(z * 100.0);
  // The range stretches to take in the present zoom even when that lies outside the usual limits.
  // A document with a shorter side of 1000 pixels at zoom 1 gets 0.2 to 12800 percent; at zoom
  // 0.001 the lower end drops to 0.1.
  const widgets::Range range{float(std::min(lowest, z) * 100.0), float(std::max(z, 128.0) * 100.0)};
  // Whole percents, except below 1 %, where a whole number would read "0 %".
  const unsigned decimals = shown < 1.0f ? 2u : 0u;
  if (widgets::value_field_box(ui, "status-zoom", shown, range, "%", decimals, width, height, 0.0f).changed) {
    // An edited value is held to the plain limits, without the stretching above, and it cancels a
    // fit still waiting, such as one the Fit button asked for.
    v->zoom = float(chrome_ui::zoom_from_percent(double(shown), lowest));
    v->fit_pending = false;
  }
  ImGui::SameLine();
}

// The separator is drawn only together with a text, so an empty status leaves no stray line.
// Besides the error flag, a text beginning with "Couldn" also gets the warning colour.
void message(BrevantoApp& app, ui::Ui& ui, float mid, const Tokens& tk, float gap) {
  const std::string& m = app.ui.status;
  if (m.empty()) return;
  separator(ui, mid, gap, tk.separator);
  label(ui, mid, m, app.ui.status_is_error || m.starts_with("Couldn") ? tk.warning : tk.text_faint);
}

// The readout menu's button: a chevron square that toggles the menu below it.
void readout_menu(BrevantoApp& app, ui::Ui& ui, float mid, const Tokens& tk) {
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, std::round(mid - 9.0f)));
  const ui::Response r = ui.allocate({18.0f, 18.0f}, ui::Sense::click_only());
  ui.report(r, ui::Role::Button, i18n::t("Show"));
  color_dialogs::log_place(ui.ctx(), "status readout button", r.rect);
  ui::Painter p = ui.paint();
  if (r.hovered) p.rect_filled(r.rect, std::round(tk.radius_control), tk.control_hover);
  const bool rtl = i18n::direction::current() == i18n::Dir::Rtl;
  icons::paint(p, r.rect, rtl ? "chevron-left" : "chevron-right", tk.text_secondary, 11.0f);
  // The text goes through "%s" so that a percent sign in a translation is not read as a format.
  if (r.hovered) ImGui::SetTooltip("%s", std::string(i18n::t("Show")).c_str());
  if (r.clicked) {
    // The popup stack's size is the current nesting depth, so this closes the menu opened at this
    // level and hands the focus back to the window beneath it.
    if (ImGui::IsPopupOpen("status-readouts"))
      ImGui::ClosePopupToLevel(ImGui::GetCurrentContext()->BeginPopupStack.Size, true);
    else
      ImGui::OpenPopup("status-readouts");
  }
  // Below the button, or above it when the window ends first (the bar is at its bottom).
  const float rows = float(chrome_ui::kReadouts.size()) * (ImGui::GetTextLineHeight() + 8.0f) + 16.0f;
  // With a 13-point text line the eight rows need 8 x 21 + 16 = 184 points. When that does not fit
  // below the button, the pivot (0, 1) puts the menu's bottom edge on the button's top.
  if (r.rect.max.y + rows <= ImGui::GetIO().DisplaySize.y)
    ImGui::SetNextWindowPos(ImVec2(r.rect.min.x, r.rect.max.y));
  else
    ImGui::SetNextWindowPos(ImVec2(r.rect.min.x, r.rect.min.y), ImGuiCond_Always, ImVec2(0.0f, 1.0f));
  // BeginPopup uses up the position set above even while the menu is closed, so the position does
  // not pass to the next window. EndPopup and the style pops belong inside this branch, since they
  // must run only when it returns true.
  if (ImGui::BeginPopup("status-readouts")) {
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, IM_COL32(tk.accent.r, tk.accent.g, tk.accent.b, 255));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 3.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10.0f, 4.0f));
    for (const chrome_ui::Readout& e : chrome_ui::kReadouts) {
      const std::string text(e.label);
      const bool chosen = ImGui::Selectable(text.c_str(), app.ui.status_readout == e.key, 0, ImVec2(200.0f, 0.0f));
      const ui::Response row = ui.last_item(ui::Sense::click_only(), false);
      ui.report(row, ui::Role::Button, text);
      color_dialogs::log_place(ui.ctx(), "status readout row: " + text, row.rect);
      if (chosen) {
        app.ui.status_readout = std::string(e.key);
        ImGui::CloseCurrentPopup();
      }
    }
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    ImGui::EndPopup();
  }
  ImGui::SameLine();
}

void pro_row(BrevantoApp& app, ui::Ui& ui, float mid, const Tokens& tk) {
  if (app.session->active_state() == nullptr) {
    label(ui, mid, i18n::t("No document"), tk.text_secondary);
    message(app, ui, mid, tk, 17.0f);
    return;
  }
  zoom_field(app, ui, mid, 64.0f, 18.0f);
  // The spacer adds to the 4-point item spacing that status_bar pushed, which SameLine applies
  // after it.
  ImGui::Dummy(ImVec2(12.0f, 1.0f));
  ImGui::SameLine();
  const std::string text = readout_text(app, app.ui.status_readout);
  // Taken before the label moves the cursor: this is the text's left edge for the log. The right
  // edge comes from the last item's rectangle, so it has to be read before readout_menu submits
  // its button.
  const float from = ImGui::GetCursorScreenPos().x;
  label(ui, mid, text, tk.text_secondary);
  // Where the readout's text lies and what it says, logged when either changes (the
  // program's tests read it so).
  std::string& logged = ui.ctx().memory().temp_or_default<std::string>(ui::Id::from_salt("status-bar.readout-logged"));
  if (logged != text) {
    logged = text;
    color_dialogs::log_place(ui.ctx(), "status readout text", {{from, mid - 8.0f}, {ImGui::GetItemRectMax().x, mid + 8.0f}});
    logging::log(logging::Level::Debug, "brevanto_ui::dialogs", "status readout shows \"" + text + "\"");
  }
  readout_menu(app, ui, mid, tk);
  message(app, ui, mid, tk, 17.0f);
}

void compact_row(BrevantoApp& app, ui::Ui& ui, float mid, const Tokens& tk) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) {
    label(ui, mid, i18n::t("No document"), tk.text_secondary);
  } else {
    // An active state is expected to hold a document; only the state itself is tested.
    const Document& d = *st->doc;
    zoom_field(app, ui, mid, 78.0f, 22.0f);
    separator(ui, mid, 9.0f, tk.separator);
    label(ui, mid, i18n::fmt(i18n::t("{mode} Color \u00b7 {bits} bit"),
                    {{"mode", std::string(chrome_ui::mode_name(d))}, {"bits", std::to_string(chrome_ui::bits_per_channel(d))}}),
          tk.text_secondary);
    separator(ui, mid, 9.0f, tk.separator);
    label(ui, mid, std::to_string(d.width) + " \u00d7 " + std::to_string(d.height) + " px", tk.text_secondary);
    separator(ui, mid, 9.0f, tk.separator);
    label(ui, mid, i18n::trn(i18n::CURRENT, d.layer_count(), "{n} layer", "{n} layers"), tk.text_secondary);
  }
  message(app, ui, mid, tk, 9.0f);
}

}  // namespace

// Returns an empty text without an active document. The key "dimensions" has no branch of its own
// and reaches the final else, as an unknown key does.
std::string readout_text(const BrevantoApp& app, std::string_view key) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return {};
  const Document& d = *st->doc;
  std::string text;
  if (key == "sizes") {
    const auto [flat, layered] = chrome_ui::document_sizes(st->doc);
    text = i18n::fmt(i18n::t("Doc: {flat}/{layered}"), {{"flat", chrome_ui::compact_size(flat)},
                                                        {"layered", chrome_ui::compact_size(layered)}});
  } else if (key == "profile") {
    text = chrome_ui::profile_label(d) + " (" + std::to_string(chrome_ui::bits_per_channel(d)) + "bpc)";
  } else if (key == "measurementScale") {
    text = "1 pixel = 1.0000 pixels";
  } else if (key == "scratch") {
    // The scratch figure is the layered size, taken from the same one-entry store as the "sizes"
    // readout, so showing it does not walk the layers every frame.
    text = i18n::fmt(i18n::t("Scratch: {size}"), {{"size", chrome_ui::compact_size(chrome_ui::document_sizes(st->doc).second)}});
  } else if (key == "efficiency") {
    text = "Efficiency: 100%";
  } else if (key == "tool") {
    // The tool argument selects the overload that names a tool, not the drawing helper of the same
    // name above.
    text = std::string(i18n::t(label(app.ui.tool)));
  } else if (key == "layers") {
    text = i18n::trn(i18n::CURRENT, d.layer_count(), "{n} Layer", "{n} Layers");
  } else {
    text = chrome_ui::dimensions_text(d, app.session->prefs->units_and_rulers);
  }
  // The fixed measurement scale and efficiency texts are looked up for translation only here; the
  // branches that call the catalogue themselves pass through it a second time.
  return std::string(i18n::t(text));
}

float status_bar(BrevantoApp& app, ui::Ui& ui, ui::Rect free) {
  const Tokens tk = Tokens::get(ui.ctx());
  const bool pro = tk.pro != 0;
  const float height = pro ? 24.0f : 30.0f;
  const float row = pro ? 18.0f : 22.0f;
  const ui::Rect strip{{free.min.x, free.max.y - height}, free.max};
  ui::Painter paint = ui.paint();
  paint.rect_filled(strip, 0.0f, tk.raised_fill);
  paint.rect_filled({strip.min, {strip.max.x, strip.min.y + 1.0f}}, 0.0f, tk.panel_border);
  // Cuts a long message or readout off at the strip's edges, within whatever clip was already in
  // force.
  ImGui::PushClipRect(ImVec2(strip.min.x, strip.min.y), ImVec2(strip.max.x, strip.max.y), true);
  ImGui::PushID("status-bar");
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, 0.0f));
  ImGui::SetCursorScreenPos(ImVec2(strip.min.x + 10.0f, std::round(strip.min.y + (height - row) * 0.5f)));
  const float mid = strip.min.y + height * 0.5f;
  if (pro)
    pro_row(app, ui, mid, tk);
  else
    compact_row(app, ui, mid, tk);
  // Each helper ends with SameLine, so the line is still open and is closed here before the Fit
  // button is placed by absolute position.
  ImGui::NewLine();
  // The compact bar's Fit button at the far end, before the job progress.
  if (!pro && app.session->active_state() != nullptr) {
    // The button is measured with the same text and row height it is drawn with. It keeps 10
    // points of margin and 180 points for the job progress: with the strip ending at x 1440 and a
    // 40-point button, it starts at 1210 and ends at 1250.
    const float w = widgets::button_layout(i18n::t("Fit"), row, 0.0f).width;
    ImGui::SetCursorScreenPos(ImVec2(strip.max.x - 10.0f - w - 180.0f, std::round(strip.min.y + (height - row) * 0.5f)));
    if (widgets::button_impl_h(ui, i18n::t("Fit"), row, tk.control, tk.text, false, 0.0f).clicked)
      if (View* v = status_view(app)) v->fit_pending = true;
  }
  ImGui::PopStyleVar();
  ImGui::PopID();
  ImGui::PopClipRect();
  // The job progress at the bar's far end.
  jobs_ui::status_progress(app, ui, strip);
  // Drawing left the cursor in the strip at the bottom; it goes back to the top left of the given
  // space for whatever is laid out next.
  ImGui::SetCursorScreenPos(ImVec2(free.min.x, free.min.y));
  return height;
}

void install_status_bar(Seams& seams) { seams.status_bar = status_bar; }

}  // namespace brevanto::interface::panels
