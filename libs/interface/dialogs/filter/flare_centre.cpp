/*
 * Shows a small picture of the document above a command's fields and turns a click or drag in it
 * into a centre, kept as two fractions in the form's record. The record is the only state carried
 * between frames: body() reads the centre from it, lets the pointer overwrite it, then draws the
 * cross from what it now holds. centre_at and mark_at are the two directions of one mapping, so
 * both must be given the same pad, document size and area.
 */
#include "interface/dialogs/filter/flare_centre.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "doc/model/document.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/dialog_owner.hpp"
#include "interface/dialogs/filter/fields.hpp"
#include "interface/dialogs/view_cmds/form_body.hpp"
#include "interface/display/canvas/textures.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "shell/logging/logging.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::flare_centre {

namespace {

// A fraction as the form's fields keep it; 0 when it is not finite.
double form_value(double v) { return filter_dialog::rounded(std::clamp(v, 0.0, 1.0), 0.0, 1.0).value_or(0.0); }

// A missing key, a value that is no number and a non-finite number all count as 0.5, the middle of
// the area; a finite number outside 0..1 is moved to the nearer end.
double fraction_in(const json::Object& record, std::string_view key) {
  const auto it = record.find(key);
  const json::Number* n = it != record.end() ? it->second.if_number() : nullptr;
  const double v = n != nullptr ? n->as_f64() : 0.5;
  return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.5;
}

}  // namespace

// The tests run in this order because the iterator and the string pointer may only be followed
// once they are known to be valid. The command's name alone is not enough: draws() must accept the
// record too.
bool owns(const json::Object& record) {
  const auto it = record.find("__command");
  return it != record.end() && it->second.if_string() != nullptr && *it->second.if_string() == kCommand &&
         filter_dialog::draws(record);
}

// A selection whose content bounds are empty falls through to the canvas, so the fractions are not
// measured against an empty selection.
Rect flare_area(const Document& doc) {
  const Rect canvas = image_cmds::canvas_rect(doc);
  if (doc.selection) {
    const Rect bounds = doc.selection->content_bounds();
    if (!bounds.is_empty()) return bounds;
  }
  return canvas;
}

ui::Rect pad_rect(ui::Vec2 origin, std::uint32_t width, std::uint32_t height) {
  const double w = std::max<double>(width, 1.0), h = std::max<double>(height, 1.0);
  // The smaller ratio wins so that both sides fit: 1200 x 600 gives min(0.2, 0.267) = 0.2 and a
  // pad of 240 x 120. For 10000 x 10 the height comes to 0.24, rounds to 0 and is raised to 1.
  const double scale = std::min(double(kPadWidth) / w, double(kPadHeight) / h);
  // Whole points, rounded (a side the pad fixes stays its own length rather than losing a
  // point to the division's rounding).
  const float pw = std::clamp(float(std::round(w * scale)), 1.0f, kPadWidth);
  const float ph = std::clamp(float(std::round(h * scale)), 1.0f, kPadHeight);
  return ui::Rect::from_min_size(origin, {pw, ph});
}

std::array<double, 2> centre_at(ui::Rect pad, std::uint32_t width, std::uint32_t height, Rect area, ui::Vec2 point) {
  // The document point under the pointer, then its place in the area.
  const double dx = (double(point.x) - pad.min.x) / std::max(double(pad.width()), 1.0) * double(width);
  const double dy = (double(point.y) - pad.min.y) / std::max(double(pad.height()), 1.0) * double(height);
  // An empty area counts as 1 wide or high, which avoids a division by zero. Example: on a 240 x
  // 120 pad for 1200 x 600 pixels, a click 60 points from the left is document x 300; in an area
  // starting at 200 and 400 wide that gives 0.25.
  const double aw = double(std::max<std::int64_t>(area.width(), 1)), ah = double(std::max<std::int64_t>(area.height(), 1));
  return {form_value((dx - area.x0) / aw), form_value((dy - area.y0) / ah)};
}

// Undoes centre_at but for its rounding: with the same pad and area, 0.25 gives 200 + 0.25 x 400 =
// 300, then 300 x 0.2 = 60 points from the pad's left edge.
ui::Vec2 mark_at(ui::Rect pad, std::uint32_t width, std::uint32_t height, Rect area, double cx, double cy) {
  const double dx = area.x0 + cx * double(area.width()), dy = area.y0 + cy * double(area.height());
  const double sx = double(pad.width()) / std::max<double>(width, 1.0), sy = double(pad.height()) / std::max<double>(height, 1.0);
  return {float(pad.min.x + dx * sx), float(pad.min.y + dy * sy)};
}

void body(BrevantoApp& app, ui::Ui& ui, json::Object& record) {
  const DocState* st = app.session->active_state();
  if (st != nullptr && st->doc && app.session->active) {
    const Document& doc = *st->doc;
    const Rect area = flare_area(doc);
    ImGui::TextUnformatted(std::string(i18n::t("Flare Center:")).c_str());
    // Read before the button is submitted, since that moves the cursor; the picture and the cross
    // are later drawn over this same rectangle.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ui::Rect pad = pad_rect({at.x, at.y}, doc.width, doc.height);
    ImGui::InvisibleButton("##lens-flare-centre", ImVec2(pad.width(), pad.height()));
    // Where the preview stands, for the end-to-end tests that click in it.
    view_cmds::log_field_place(ui, "flareCenter");
    // Stays true while the mouse button is held, even once the pointer has left the pad; centre_at
    // then keeps the centre on the area's edge.
    if (ImGui::IsItemActive()) {
      const ImVec2 m = ImGui::GetIO().MousePos;
      const std::array<double, 2> c = centre_at(pad, doc.width, doc.height, area, {m.x, m.y});
      // Writes and logs only on a change, so a pointer held still does not log again each frame.
      // The contains() tests matter because fraction_in reads a missing key as 0.5: a click at the
      // exact middle would otherwise look unchanged and leave the keys unwritten.
      if (json::Value(c[0]) != json::Value(fraction_in(record, "centerX")) ||
          json::Value(c[1]) != json::Value(fraction_in(record, "centerY")) || !record.contains("centerX") ||
          !record.contains("centerY")) {
        record.insert_or_assign("centerX", json::Value(c[0]));
        record.insert_or_assign("centerY", json::Value(c[1]));
        char text[64];
        std::snprintf(text, sizeof text, "flare centre %.2f,%.2f", c[0], c[1]);
        logging::log(logging::Level::Debug, "brevanto_ui::dialogs", text);
      }
    }
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const ImVec2 lo(pad.min.x, pad.min.y), hi(pad.max.x, pad.max.y);
    const Tokens& tk = Tokens::get(ui.ctx());
    if (const std::optional<std::uint64_t> texture = canvas::navigator_texture(app, ui.ctx(), *app.session->active))
      painter->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(*texture)), lo, hi);
    else
      painter->AddRectFilled(lo, hi, IM_COL32(40, 40, 40, 255));
    painter->AddRect(lo, hi, IM_COL32(tk.separator.r, tk.separator.g, tk.separator.b, tk.separator.a));
    // The cross at the centre, light over a dark outline so that it shows on any picture.
    const ui::Vec2 mark = mark_at(pad, doc.width, doc.height, area, fraction_in(record, "centerX"), fraction_in(record, "centerY"));
    // The cross reaches 7 points from its centre, so near an edge it would spill over the form
    // without this clip; each push needs its pop.
    painter->PushClipRect(lo, hi, true);
    for (const auto& [colour, thickness] : {std::pair{IM_COL32(0, 0, 0, 200), 3.0f}, std::pair{IM_COL32(255, 255, 255, 255), 1.0f}}) {
      painter->AddLine(ImVec2(mark.x - 7.0f, mark.y), ImVec2(mark.x + 7.0f, mark.y), colour, thickness);
      painter->AddLine(ImVec2(mark.x, mark.y - 7.0f), ImVec2(mark.x, mark.y + 7.0f), colour, thickness);
      painter->AddCircle(ImVec2(mark.x, mark.y), 4.0f, colour, 16, thickness);
    }
    painter->PopClipRect();
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
  }
  view_cmds::form_body(ui, record);
}

// The callback returns an empty outcome on each call, so drawing this form does not itself end the
// dialog.
dialogs::Owner owner() {
  return {"lensFlare", owns, [](BrevantoApp& app, ui::Ui& u, json::Object& record, bool) {
            body(app, u, record);
            return std::optional<dialogs::Outcome>();
          }};
}

}  // namespace brevanto::interface::flare_centre
