/*
 * Draws and runs one frame of the contour editing window. Each frame reads the contour from the
 * dialog's fields, draws it and writes edits straight back, so the fields hold the working value
 * and only the curve's interaction state is kept in the context's memory. Button and key results
 * are gathered while the popup is drawn and acted on after it ends: closing comes first, then
 * loading or saving. The file dialogs answer through callbacks, and the loading one looks up the
 * open editor again instead of holding on to the fields.
 */
#include "interface/dialogs/layer_style/contour/contour_editor.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/widgets/placed_log.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/dialogs/layer_style/contour/contour_model.hpp"
#include "interface/dialogs/layer_style/layer_style_model.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/point_curve.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "engine/commands/params/layer_style_contours.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::layer_style::contour {

namespace {

// The chosen string itself is written as the contour parameter, so each entry is both the label in
// the list and the stored value.
constexpr std::array<std::string_view, 12> kPresets{
    "Linear", "Cone",  "Cone - Inverted", "Cove - Deep",                "Cove - Shallow", "Gaussian",
    "Half Round", "Ring", "Ring - Double", "Rolling Slope - Descending", "Rounded Steps",  "Sawtooth 1"};

// Logged once the window stands (its measuring pass places it where it may not stay), and
// again at each opening, also at the place it had before.
void place_at(ui::Ui& ui, std::string_view what, ui::Rect r) {
  color_dialogs::log_popup_place(ui.ctx(), "contour editor: " + std::string(what), r);
}
// Reads ImGui's record of the latest item, so it must be called right after the widget it
// measures, before any Dummy or further control.
ui::Rect last_item() {
  return {{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y}, {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}};
}

// The Layer Style dialog whose editor is open, for an answer that arrives later.
json::Object* editing_dialog(BrevantoApp& app) {
  // The first match in the dialog list wins. The pointer goes into that list, so it is good only
  // until the list changes and should be used at once, not stored.
  for (Dialog& d : app.ui.dialogs)
    if (d.kind == DialogKind::LayerStyle && d.fields.contains("contourEditor")) return &d.fields;
  return nullptr;
}

void notice(BrevantoApp& app, const CommandResult& r) {
  // Dismissing a file dialog comes back as the error "cancelled", which is no failure and leaves
  // the status line alone. A success does not clear an earlier message either.
  if (!r && r.error() != "cancelled") {
    app.ui.status = r.error();
    app.ui.status_is_error = true;
  }
}

// The callback captures nothing and finds the editor anew through its app argument, because the
// dialog may have closed or its fields moved by the time a path arrives. The contour goes to
// whatever target the editor has then.
void load(BrevantoApp& app) {
  notice(app, file_dialog::pick_open_path(
                  app,
                  [](BrevantoApp& a, const std::string& path) -> CommandResult {
                    auto bytes = read_contour_file(path);
                    if (!bytes) return std::unexpected(std::move(bytes.error()));
                    const std::size_t slash = path.rfind('/');
                    // The bare file name is passed only to label error messages; the contour comes
                    // from the bytes.
                    auto param = first_contour(slash == std::string::npos ? path : path.substr(slash + 1), *bytes);
                    if (!param) return std::unexpected(std::move(param.error()));
                    json::Object* fields = editing_dialog(a);
                    const std::optional<Target> t = fields != nullptr ? editor_target(*fields) : std::nullopt;
                    // Also reached when the dialog is still there but its edited effect instance
                    // is gone, since editor_target checks for it.
                    if (!t) return std::unexpected(std::string("the Contour Editor closed"));
                    set_param(*fields, t->effect, t->key, std::move(*param));
                    return json::Value();
                  },
                  std::vector<std::string>{"shc"}));
}

// The contour is encoded before the file dialog opens, so a contour that cannot be encoded is
// reported without asking for a path, and the file gets the curve as it was at the button press,
// whatever is edited afterwards.
void save(BrevantoApp& app, const effects::Contour& c) {
  auto bytes = ::brevanto::layer_style::contour_to_shc(c);
  if (!bytes) {
    notice(app, std::unexpected(bytes.error().message()));
    return;
  }
  notice(app, file_dialog::pick_save(app, save_name(c),
                                     [data = std::move(*bytes)](BrevantoApp& a, const std::string& path) -> CommandResult {
                                       if (!a.services.write_file) return std::unexpected(std::string("no writer configured"));
                                       const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
                                       if (auto failed = a.services.write_file(path, text)) return std::unexpected(*failed);
                                       return json::Value();
                                     }));
}

}  // namespace

void editor(BrevantoApp& app, ui::Ui& ui, json::Object& fields) {
  auto curve = editor_curve(fields);
  // No usable target, for example because the effect instance was removed: dropping the key ends
  // the editor, with no attempt to restore anything.
  if (!curve) {
    fields.erase("contourEditor");
    return;
  }
  // The target and the levels are copies taken at the start of the frame. The code below rewrites
  // the fields, and these copies stay as they were, so later steps that need the current curve
  // must read it again.
  const Target t = curve->first;
  const Levels levels = levels_of(curve->second);
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  // The id depends on the effect and the parameter key, so each edited contour has its own window
  // name and its own kept point selection.
  const ui::Id id = ui::Id::from_salt("contour-editor").with(t.effect).with(t.key);
  // The modal window over the dialog, named by the editor's id.
  char window_name[64];
  std::snprintf(window_name, sizeof window_name, "##contour-editor-%llu", static_cast<unsigned long long>(id.value));
  // Opening is driven by the "contourEditor" key alone: any frame that finds the key set and the
  // popup closed opens it again.
  if (!ImGui::IsPopupOpen(window_name)) ImGui::OpenPopup(window_name);
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(screen.x * 0.5f, screen.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove;
  // A contour without custom data counts as the straight line. The name is also what store gets on
  // an edit, which turns a built-in name into "Custom".
  std::string name = curve->second.custom() != nullptr ? curve->second.custom()->name : "Linear";
  std::string chosen = name;
  // Declared outside the popup block so that they can be acted on after EndPopup, and stay false
  // in a frame where the popup is not drawn.
  bool picked = false, ok = false, cancel = false, want_load = false, want_save = false, backdrop = false;
  if (ImGui::BeginPopupModal(window_name, nullptr, kFlags)) {
    ui::Ui win(ctx, ImGui::GetCurrentWindow());
    // While the window measures itself it is hidden and not yet in its place: its controls
    // log their places only once it stands.
    auto place = [&](ui::Ui& u, std::string_view what, ui::Rect r) { place_at(u, what, r); };
    widgets::text_item(win, i18n::t("Contour Editor"), 14.0f, tk.text, true);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    // The left column: the presets, the curve and the point row.
    ImGui::BeginGroup();
    std::vector<std::pair<std::string, std::string_view>> options;
    for (std::string_view p : kPresets) options.emplace_back(std::string(p), p);
    widgets::text_item(win, i18n::t("Preset:"), 13.0f, tk.text_secondary);
    ImGui::SameLine();
    picked = !widgets::dropdown_with(win, "contour-editor-preset", chosen, options, false, 190.0f).changes.empty();
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    point_curve::PointCurveState state;
    if (const auto* kept = ctx.memory().get_temp<point_curve::PointCurveState>(id)) state = *kept;
    const ui::Rect avail = win.available_rect();
    const ui::Rect area = ui::Rect::from_min_size(avail.min, {220.0f, 220.0f});
    // The curve is placed by a computed rectangle, so ImGui has to be told of its size or the
    // point row would be laid out over it.
    ImGui::ItemSize(ImVec2(220.0f, 220.0f));
    const ui::Response r = win.interact(area, id, ui::Sense::click_and_drag());
    place(win, "curve", area);
    std::vector<point_curve::Point> pts;
    for (const auto& [x, y] : levels.points) pts.push_back({x, y});
    // Kept to find out below which point an interaction added or removed.
    const std::vector<point_curve::Point> old = pts;
    Levels shown = levels;
    if (point_curve::interact(win, r, area, pts, state).first) {
      Levels next;
      // The shared curve handling knows only points, so the corner flags are realigned here. The
      // first index where the old and new lists differ is where a point came or went. With flags
      // {no, yes, no} and a point added between the first two, that index is 1 and the flags
      // become {no, no, yes, no}; removing that point again erases index 1. A plain drag keeps the
      // count and leaves the flags as they are.
      std::vector<bool> corners = levels.corners;
      std::size_t differ = 0;
      while (differ < old.size() && differ < pts.size() && old[differ] == pts[differ]) ++differ;
      if (pts.size() == old.size() + 1)
        corners.insert(corners.begin() + static_cast<std::ptrdiff_t>(std::min(differ, corners.size())), false);
      if (pts.size() + 1 == old.size() && differ < corners.size())
        corners.erase(corners.begin() + static_cast<std::ptrdiff_t>(differ));
      // Holds the flags to one per point even when the incoming list had another length.
      corners.resize(pts.size(), false);
      for (const point_curve::Point& p : pts) next.points.emplace_back(p.x, p.y);
      next.corners = std::move(corners);
      store(fields, t, name, next);
      // Drawing uses the edited curve in the same frame, not the one read at the start, so the
      // line does not lag behind the mouse.
      shown = std::move(next);
    }
    ui::Painter paint = win.paint();
    // The clip reaches 4 pixels past the area because the point marks extend 3.5 pixels from their
    // centre and would be cut at the edges.
    paint.push_clip({{area.min.x - 4.0f, area.min.y - 4.0f}, {area.max.x + 4.0f, area.max.y + 4.0f}});
    paint.rect_filled(area, 0.0f, tk.control);
    for (int k = 1; k < 4; ++k) {
      const float gx = area.min.x + area.width() * float(k) / 4.0f, gy = area.min.y + area.height() * float(k) / 4.0f;
      paint.line({gx, area.min.y}, {gx, area.max.y}, 1.0f, tk.separator);
      paint.line({area.min.x, gy}, {area.max.x, gy}, 1.0f, tk.separator);
    }
    // The curve as the effects render it: the shared contour table, across the whole area.
    std::vector<ui::Vec2> line;
    for (const auto& [x, v] : curve_samples(shown))
      line.push_back({area.min.x + area.width() * x, area.max.y - area.height() * v});
    paint.polyline(line, 1.5f, tk.text, false);
    if (r.has_focus)
      paint.rect_stroke({{area.min.x - 0.75f, area.min.y - 0.75f}, {area.max.x + 0.75f, area.max.y + 0.75f}}, 0.0f, 1.5f,
                        tk.accent);
    else
      paint.rect_stroke({{area.min.x - 0.5f, area.min.y - 0.5f}, {area.max.x + 0.5f, area.max.y + 0.5f}}, 0.0f, 1.0f,
                        tk.control_border);
    for (std::size_t i = 0; i < shown.points.size(); ++i) {
      // Levels run from 0 to 255 and the vertical axis is flipped: the point (127.5, 255) lands
      // 110 pixels from the left of the 220 pixel area, on its top edge.
      const ui::Vec2 c{area.min.x + area.width() * shown.points[i].first / 255.0f,
                       area.max.y - area.height() * shown.points[i].second / 255.0f};
      const ui::Rect sq{{c.x - 3.5f, c.y - 3.5f}, {c.x + 3.5f, c.y + 3.5f}};
      if (state.selected == i) {
        paint.rect_filled(sq, 0.0f, tk.text);
      } else {
        // Corner points are drawn square and smooth ones round; the selected point is a filled
        // square in both cases.
        const bool corner = i < shown.corners.size() && shown.corners[i];
        paint.rect_filled(sq, corner ? 0.0f : 4.0f, tk.control);
        paint.rect_stroke({{sq.min.x + 0.5f, sq.min.y + 0.5f}, {sq.max.x - 0.5f, sq.max.y - 0.5f}}, corner ? 0.0f : 4.0f,
                          1.0f, tk.text);
      }
    }
    paint.pop_clip();
    ctx.memory().insert_temp(id, state);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    // The selected point.
    const std::optional<std::size_t> sel =
        state.selected && *state.selected < levels.points.size() ? state.selected : std::nullopt;
    // The fields show whole percents of the 0 to 255 levels: 128 / 2.55 is 50.2 and shows as 50.
    // Without a selection they show 0 and are disabled.
    float input = sel ? std::round(levels.points[*sel].first / 2.55f) : 0.0f;
    float output = sel ? std::round(levels.points[*sel].second / 2.55f) : 0.0f;
    ImGui::BeginDisabled(!sel);
    widgets::text_item(win, i18n::t("Input:"), 13.0f, tk.text_secondary);
    ImGui::SameLine();
    const bool in_changed =
        widgets::value_field_box(win, "contour-input", input, {0.0f, 100.0f}, "%", std::nullopt, 52.0f, 24.0f, 0.0f).changed;
    place(win, "input", last_item());
    ImGui::SameLine();
    widgets::text_item(win, i18n::t("Output:"), 13.0f, tk.text_secondary);
    ImGui::SameLine();
    const bool out_changed =
        widgets::value_field_box(win, "contour-output", output, {0.0f, 100.0f}, "%", std::nullopt, 52.0f, 24.0f, 0.0f).changed;
    ImGui::SameLine();
    bool corner = sel && *sel < levels.corners.size() && levels.corners[*sel];
    const bool corner_changed = widgets::checkbox(win, corner, "Corner").clicked;
    ImGui::EndDisabled();
    ImGui::EndGroup();
    // move_point reads the curve from the fields again and checks the index itself, which matters
    // when this frame's interaction has already changed the points.
    if (sel && (in_changed || out_changed)) move_point(fields, *sel, input, output);
    if (sel && corner_changed)
      if (auto now = editor_curve(fields)) {
        // Starts from the curve as now stored, so that a drag or a typed value from this same
        // frame is not overwritten by the levels read at the start.
        Levels l = levels_of(now->second);
        if (*sel < l.corners.size() && l.corners[*sel] != corner) {
          l.corners[*sel] = corner;
          store(fields, t, name, l);
        }
      }
    // The right column: the buttons.
    ImGui::SameLine(0.0f, 10.0f);
    ImGui::BeginGroup();
    ok = widgets::primary_button(win, i18n::t("OK"), 84.0f).clicked;
    place(win, "ok", last_item());
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    cancel = widgets::secondary_button(win, i18n::t("Cancel"), 84.0f).clicked;
    place(win, "cancel", last_item());
    ImGui::Dummy(ImVec2(0.0f, 12.0f));
    want_load = widgets::secondary_button(win, i18n::t("Load\u2026"), 84.0f).clicked;
    place(win, "load", last_item());
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    want_save = widgets::secondary_button(win, i18n::t("Save\u2026"), 84.0f).clicked;
    place(win, "save", last_item());
    ImGui::EndGroup();
    // A press beside the window (once it stands) cancels.
    const ImGuiWindow* w = ImGui::GetCurrentWindow();
    place(win, "window", {{w->Pos.x, w->Pos.y}, {w->Pos.x + w->Size.x, w->Pos.y + w->Size.y}});
    // The frame in which the window appears is left out, as its size and place are not settled
    // yet.
    backdrop = !ImGui::IsWindowAppearing() && ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
               !w->Rect().Contains(ImGui::GetIO().MousePos);
    ImGui::EndPopup();
  }
  // A preset is stored as its bare name, not as points. This comes after the curve edits, so a
  // preset picked in the same frame replaces them. Picking the name already shown writes nothing.
  if (picked && chosen != name) set_param(fields, t.effect, t.key, json::Value(chosen));
  // The keys are looked at only when no button has decided, and a press beside the window goes
  // before both keys.
  if (!ok && !cancel) {
    if (backdrop || ctx.input().consume_key(ui::Modifiers::none(), ui::Key::Escape)) cancel = true;
    else if (ctx.input().consume_key(ui::Modifiers::none(), ui::Key::Enter)) ok = true;
  }
  if (ok || cancel) {
    // Must follow the preset write above, so that Cancel also undoes a preset picked in this
    // frame.
    finish(fields, ok);
    ctx.request_repaint();
  } else if (want_load) {
    load(app);
  } else if (want_save) {
    // Saves the contour as read at the start of the frame.
    save(app, curve->second);
  }
}

}  // namespace brevanto::interface::layer_style::contour
