/*
 * Draws the contour editor inside a Layer Style dialog and hands each change back to that dialog's
 * JSON fields. Every frame rereads the contour from the fields, runs the preset list, the curve
 * and the point fields, and acts on the buttons last. Between frames only the curve's interaction
 * state is kept outside the fields, in the context's temporary memory. Load and Save go through
 * file dialogs whose callbacks may run later, so those callbacks look up or own what they need
 * instead of holding on to the frame's data.
 */
#include "interface/layer_style/contour/contour_editor.hpp"

#include <imgui.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/session/session.hpp"
#include "interface/app.hpp"
#include "interface/color_dialogs/placed_log.hpp"
#include "interface/file_dialog.hpp"
#include "interface/i18n/catalog.hpp"
#include "interface/layer_style/contour/contour_model.hpp"
#include "interface/layer_style/layer_style_model.hpp"
#include "interface/tokens.hpp"
#include "interface/widgets/buttons.hpp"
#include "interface/widgets/dropdown.hpp"
#include "interface/widgets/point_curve.hpp"
#include "interface/widgets/value_field.hpp"
#include "engine/commands/params/layer_style_contours.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::layer_style::contour {

namespace {

constexpr std::array<std::string_view, 12> kPresets{
    "Linear", "Cone",  "Cone - Inverted", "Cove - Deep",                "Cove - Shallow", "Gaussian",
    "Half Round", "Ring", "Ring - Double", "Rolling Slope - Descending", "Rounded Steps",  "Sawtooth 1"};

void place(ui::Ui& ui, std::string_view what, ui::Rect r) { color_dialogs::log_place(ui.ctx(), "contour editor: " + std::string(what), r); }
// Reads the item ImGui submitted last, so it has to be called before another widget is drawn.
ui::Rect last_item() {
  return {{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y}, {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
}

// The Layer Style dialog whose editor is open, for an answer that arrives later.
json::Object* editing_dialog(BrevantoApp& app) {
  // The first matching dialog wins. The result points into the dialog itself, so it must be
  // fetched anew for each answer and not kept.
  for (Dialog& d : app.ui.dialogs)
    if (d.kind == DialogKind::LayerStyle && d.fields.contains("contourEditor")) return &d.fields;
  return nullptr;
}

// Puts a failure in the status line. Cancelling a file dialog also arrives as an error, with the
// text "cancelled", and is left out; success leaves the status as it was.
void notice(BrevantoApp& app, const CommandResult& r) {
  if (!r && r.error() != "cancelled") {
    app.ui.status = r.error();
    app.ui.status_is_error = true;
  }
}

void load(BrevantoApp& app) {
  notice(app, file_dialog::pick_open_path(
                  app,
                  [](BrevantoApp& a, const std::string& path) -> CommandResult {
                    auto bytes = read_contour_file(path);
                    if (!bytes) return std::unexpected(std::move(bytes.error()));
                    // Only the file name is passed on: "/a/b/x.shc" gives "x.shc", and a path
                    // without a slash is used whole.
                    const std::size_t slash = path.rfind('/');
                    auto param = first_contour(slash == std::string::npos ? path : path.substr(slash + 1), *bytes);
                    if (!param) return std::unexpected(std::move(param.error()));
                    // Looked up when the answer arrives, since the editor may have closed or
                    // turned to another effect after the dialog opened. The target is read from
                    // the same fields, so the contour goes to whatever is being edited now.
                    json::Object* fields = editing_dialog(a);
                    const std::optional<Target> t = fields != nullptr ? editor_target(*fields) : std::nullopt;
                    if (!t) return std::unexpected(std::string("the Contour Editor closed"));
                    set_param(*fields, t->effect, t->key, std::move(*param));
                    return json::Value();
                  },
                  std::vector<std::string>{"shc"}));
}

void save(BrevantoApp& app, const effects::Contour& c) {
  // Encoded before the dialog opens, so a contour that cannot be written is reported at once and
  // no path is asked for.
  auto bytes = ::brevanto::layer_style::contour_to_shc(c);
  if (!bytes) {
    notice(app, std::unexpected(bytes.error().message()));
    return;
  }
  // The callback owns the bytes because it can run after this function has returned and the
  // contour it was given is gone.
  notice(app, file_dialog::pick_save(app, save_name(c),
                                     [data = std::move(*bytes)](BrevantoApp& a, const std::string& path) -> CommandResult {
                                       if (!a.services.write_file) return std::unexpected(std::string("no writer configured"));
                                       const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
                                       // write_file returns a value only on failure, and that
                                       // value is the message.
                                       if (auto failed = a.services.write_file(path, text)) return std::unexpected(*failed);
                                       return json::Value();
                                     }));
}

}  // namespace

void editor(BrevantoApp& app, ui::Ui& ui, json::Object& fields) {
  auto curve = editor_curve(fields);
  if (!curve) {
    // Without a curve to edit, dropping this key closes the editor, as editing_dialog looks for
    // the same key.
    fields.erase("contourEditor");
    return;
  }
  const Target t = curve->first;
  const Levels levels = levels_of(curve->second);
  const Tokens tk = Tokens::get(ui.ctx());
  widgets::text_item(ui, i18n::t("Contour Editor"), 14.0f, tk.text, true);
  // The presets.
  std::string name = curve->second.custom() != nullptr ? curve->second.custom()->name : "Linear";
  std::vector<std::pair<std::string, std::string_view>> options;
  for (std::string_view p : kPresets) options.emplace_back(std::string(p), p);
  std::string chosen = name;
  widgets::text_item(ui, i18n::t("Preset:"), 13.0f, tk.text_secondary);
  // The pick is only remembered here and applied after the curve and point edits, so a preset
  // chosen in the same frame replaces them.
  const bool picked = !widgets::dropdown_with(ui, "contour-editor-preset", chosen, options, false, 190.0f).changes.empty();
  // The curve.
  const ui::Id id = ui::Id::from_salt("contour-editor").with(std::hash<std::string>{}(t.effect + "\n" + t.key));
  // The state's id is built from the effect and the key, so each contour keeps its own selected
  // point. The copy is written back once the curve has been drawn.
  point_curve::PointCurveState state;
  if (const auto* kept = ui.ctx().memory().get_temp<point_curve::PointCurveState>(id)) state = *kept;
  const ui::Rect avail = ui.available_rect();
  const ui::Rect area = ui::Rect::from_min_size(avail.min, {220.0f, 220.0f});
  // The curve is painted by hand, so its space has to be reserved in ImGui's layout or the next
  // widgets would overlap it.
  ImGui::ItemSize(ImVec2(220.0f, 220.0f));
  const ui::Response r = ui.interact(area, id, ui::Sense::click_and_drag());
  place(ui, "curve", area);
  std::vector<point_curve::Point> pts;
  for (const auto& [x, y] : levels.points) pts.push_back({x, y});
  // Kept so that the change made by interact can be traced to an index below.
  const std::vector<point_curve::Point> old = pts;
  if (point_curve::interact(ui, r, area, pts, state).first) {
    Levels next;
    std::vector<bool> corners = levels.corners;
    // Corner flags run parallel to the points and have to shift with them. The first index that
    // differs is where a point came or went: inserting between points 0 and 1 gives 1, so a false
    // flag goes in at 1 and the old flag 1 moves to 2.
    std::size_t differ = 0;
    while (differ < old.size() && differ < pts.size() && old[differ] == pts[differ]) ++differ;
    if (pts.size() == old.size() + 1) corners.insert(corners.begin() + static_cast<std::ptrdiff_t>(std::min(differ, corners.size())), false);
    if (pts.size() + 1 == old.size() && differ < corners.size()) corners.erase(corners.begin() + static_cast<std::ptrdiff_t>(differ));
    // Restores one flag per point, whatever else changed.
    corners.resize(pts.size(), false);
    for (const point_curve::Point& p : pts) next.points.emplace_back(p.x, p.y);
    next.corners = std::move(corners);
    store(fields, t, name, next);
  }
  ui::Painter paint = ui.paint();
  paint.rect_filled(area, 0.0f, tk.control);
  // Three inner lines each way, at 55, 110 and 165 of the 220 points.
  for (int k = 1; k < 4; ++k) {
    const float gx = area.min.x + area.width() * float(k) / 4.0f, gy = area.min.y + area.height() * float(k) / 4.0f;
    paint.line({gx, area.min.y}, {gx, area.max.y}, 1.0f, tk.separator);
    paint.line({area.min.x, gy}, {area.max.x, gy}, 1.0f, tk.separator);
  }
  // Drawn from the points after interact, so a drag shows in the same frame. Writing the bound as
  // i + 1 avoids wrapping below zero when there are no points.
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    const ui::Vec2 a = point_curve::to_screen(area, pts[i]), b = point_curve::to_screen(area, pts[i + 1]);
    paint.line(a, b, 1.5f, tk.text);
  }
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const ui::Vec2 c = point_curve::to_screen(area, pts[i]);
    const ui::Rect sq{{c.x - 3.5f, c.y - 3.5f}, {c.x + 3.5f, c.y + 3.5f}};
    paint.rect_filled(sq, 0.0f, state.selected == i ? tk.text : tk.control);
  }
  ui.ctx().memory().insert_temp(id, state);
  // The selected point.
  const std::optional<std::size_t> sel =
      state.selected && *state.selected < levels.points.size() ? state.selected : std::nullopt;
  // Levels are shown as whole percentages: 128 / 2.55 is about 50.2, shown as 50. The selection
  // was checked against the points read at the start of the frame, so an index beyond them counts
  // as no selection until the next frame.
  float input = sel ? std::round(levels.points[*sel].first / 2.55f) : 0.0f;
  float output = sel ? std::round(levels.points[*sel].second / 2.55f) : 0.0f;
  ImGui::BeginDisabled(!sel);
  widgets::text_item(ui, i18n::t("Input:"), 13.0f, tk.text_secondary);
  ImGui::SameLine();
  const bool in_changed = widgets::value_field_box(ui, "contour-input", input, {0.0f, 100.0f}, "%", std::nullopt, 52.0f, 24.0f, 0.0f).changed;
  place(ui, "input", last_item());
  ImGui::SameLine();
  widgets::text_item(ui, i18n::t("Output:"), 13.0f, tk.text_secondary);
  ImGui::SameLine();
  const bool out_changed = widgets::value_field_box(ui, "contour-output", output, {0.0f, 100.0f}, "%", std::nullopt, 52.0f, 24.0f, 0.0f).changed;
  ImGui::SameLine();
  bool corner = sel && *sel < levels.corners.size() && levels.corners[*sel];
  const bool corner_changed = widgets::checkbox(ui, corner, "Corner").clicked;
  ImGui::EndDisabled();
  if (sel && (in_changed || out_changed)) move_point(fields, *sel, input, output);
  // Reads the curve again because the edits above may already have changed the fields in this
  // frame; storing the earlier levels would undo them.
  if (sel && corner_changed)
    if (auto now = editor_curve(fields)) {
      Levels l = levels_of(now->second);
      if (*sel < l.corners.size() && l.corners[*sel] != corner) {
        l.corners[*sel] = corner;
        store(fields, t, name, l);
      }
    }
  // The buttons.
  const bool ok = widgets::primary_button(ui, i18n::t("OK"), 84.0f).clicked;
  place(ui, "ok", last_item());
  ImGui::SameLine();
  const bool cancel = widgets::secondary_button(ui, i18n::t("Cancel"), 84.0f).clicked;
  ImGui::SameLine();
  const bool want_load = widgets::secondary_button(ui, i18n::t("Load\u2026"), 84.0f).clicked;
  place(ui, "load", last_item());
  ImGui::SameLine();
  const bool want_save = widgets::secondary_button(ui, i18n::t("Save\u2026"), 84.0f).clicked;
  place(ui, "save", last_item());
  if (picked && chosen != name) set_param(fields, t.effect, t.key, json::Value(chosen));
  // Closing takes precedence over the file buttons, and all of them wait until every widget of the
  // frame has been drawn.
  if (ok || cancel) {
    finish(fields, ok);
  } else if (want_load) {
    load(app);
  } else if (want_save) {
    save(app, curve->second);
  }
}

}  // namespace brevanto::interface::layer_style::contour
