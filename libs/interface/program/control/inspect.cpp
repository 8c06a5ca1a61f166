/*
 * Turns the live state of the interface into one JSON tree. Each helper converts one piece of
 * state, such as an open menu, a drag or the notices, and inspect() gathers their results under
 * fixed member names together with reports that other modules build themselves. The helpers keep
 * nothing between calls and do not depend on each other's results, so a new one can be added
 * without regard to call order. State that may be absent usually comes out as null and a list
 * without items as an empty array, so the member names of the top object stay the same from one
 * snapshot to the next.
 */
#include "interface/program/control/inspect.hpp"

#include <string>
#include <string_view>

#include "base/record.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/inspect/inspect.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/panels/brush/tab.hpp"
#include "interface/display/canvas/tool_menu.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/dialogs/camera_raw/automation.hpp"
#include "interface/dialogs/camera_raw/dialog.hpp"
#include "interface/dialogs/host/dialog_host.hpp"
#include "interface/dialogs/shortcut_import/offer.hpp"
#include "interface/display/gpu_canvas/perf.hpp"
#include "interface/display/gpu_status/gpu_status.hpp"
#include "interface/files/jobs_ui.hpp"
#include "interface/kit/widgets/brush_controls.hpp"
#include "interface/panels/type/glyphs.hpp"
#include "interface/tools/perspective_crop/perspective_crop_state.hpp"
#include "interface/tools/type/type_state.hpp"
#include "interface/tools/vector/stroke_editor.hpp"
#include "interface/workspaces/gallery/distort_ui.hpp"
#include "interface/tools/select/magnetic_lasso_state.hpp"
#include "ui/context.hpp"
#include "ui/docking/stored.hpp"

namespace brevanto::interface::control {

namespace {

using json::Object;
using json::Value;

// Works on whatever can be indexed with 0 and 1, so document points, screen positions and plain
// arrays share it. Float coordinates are widened, not rounded: a float 0.1 is passed on as about
// 0.10000000149, so clients should compare with a tolerance.
template <class Point>
Value point(const Point& p) {
  return json::Array{Value(static_cast<double>(p[0])), Value(static_cast<double>(p[1]))};
}

// Keeps the order of the range; an empty range gives [] and not null, which is why callers with an
// optional shape test for it first.
template <class Points>
Value points(const Points& ps) {
  json::Array out;
  for (const auto& p : ps) out.push_back(point(p));
  return out;
}

Value strings(const std::vector<std::string>& items) {
  json::Array out;
  for (const std::string& s : items) out.emplace_back(s);
  return out;
}

// The dialog kinds by name, in the order of DialogKind.
std::string_view kind_name(DialogKind k) {
  switch (k) {
    case DialogKind::NewDocument: return "NewDocument";
    case DialogKind::About: return "About";
    case DialogKind::Command: return "Command";
    case DialogKind::Error: return "Error";
    case DialogKind::LayerStyle: return "LayerStyle";
  }
  // Reached only when the value matches no enumerator. Leaving the switch without a default lets
  // the compiler warn when a new kind is added and not named here.
  return "Command";
}

// Bottom to top; this build has no shell (workspace) dialogs to list after them.
Value dialogs(const BrevantoApp& app) {
  json::Array out;
  for (const Dialog& d : app.ui.dialogs)
    out.emplace_back(Object{{"fields", d.fields}, {"id", d.id}, {"kind", kind_name(d.kind)}, {"title", dialogs::title(d)}});
  return out;
}

// Reads the session's brush state and not the brush picker's, so the numbers are there whether or
// not the picker is open.
Value brush(const BrevantoApp& app) {
  const brush::BrushSettings& b = brush_state(*app.session).brush;
  return Object{{"hardness", Value(static_cast<double>(b.hardness))},
                {"opacity", Value(static_cast<double>(b.opacity))},
                {"size", Value(static_cast<double>(b.size))}};
}

// Takes the context and not the app because both the picker's popup state and its list state are
// looked up through it. A closed picker is null as a whole, and the list state is fetched only
// after that test.
Value brush_picker(ui::Context& ctx) {
  const panels::BrushPickerState& picker = panels::brush_picker(ctx);
  if (!picker.open) return nullptr;
  const brushes_tab::BrushesPanelState& st = brushes_tab::picker_state(ctx);
  // Stays null inside an open picker unless a rename is under way, so a client can tell "open"
  // from "open and renaming". The folder is written as an array of names, not as one joined path.
  Value renaming = nullptr;
  if (st.rename)
    renaming = Object{{"folder", strings(st.rename->folder)},
                      {"group", st.rename->is_group},
                      {"name", st.rename->name},
                      {"text", st.rename->text}};
  return Object{{"list", Object{{"collapsed", strings(st.collapsed)},
                                {"filter", st.search},
                                {"renaming", std::move(renaming)},
                                {"scale", Value(static_cast<double>(st.picker_scale))},
                                {"showName", st.show_name},
                                {"showStroke", st.show_stroke},
                                {"showTip", st.show_tip}}},
                {"pos", point(std::array<float, 2>{picker.anchor.x, picker.anchor.y})},
                {"size", nullptr}};
}

// Rebuilds the entry list from the table that belongs to the open menu instead of reading stored
// entries. Whether an entry is enabled is worked out at the moment of the snapshot, from the
// current app state and this menu.
Value canvas_tool_menu(const BrevantoApp& app) {
  const std::optional<canvas::CanvasMenu>& menu = app.canvas.popups.menu;
  if (!menu) return nullptr;
  json::Array entries;
  for (const canvas_tool_menu::Entry& e : canvas_tool_menu::entries(canvas_tool_menu::table_of(*menu))) {
    // An empty label marks a separator. It stays in the list so that positions agree with the
    // table: label, empty, label gives three elements, the middle one holding just {"separator":
    // true}, with no id to look up.
    if (e.label.empty()) {
      entries.emplace_back(Object{{"separator", true}});
      continue;
    }
    entries.emplace_back(Object{{"enabled", canvas_tool_menu::entry_enabled(app, *menu, e.id)},
                                {"id", e.id},
                                {"label", e.label}});
  }
  return Object{{"entries", std::move(entries)},
                {"pasteboard", menu->pasteboard},
                {"pos", point(menu->pos)},
                {"tool", name_of(menu->tool)}};
}

// Each layer is a two-element array, id first and name second, in the order of the menu's items.
// An open menu with no items still gives an object with an empty list, which differs from the null
// of a closed one.
Value layer_menu(const BrevantoApp& app) {
  const std::optional<canvas::LayerMenu>& menu = app.canvas.popups.layer_menu;
  if (!menu) return nullptr;
  json::Array layers;
  for (const auto& [id, name] : menu->items) layers.emplace_back(json::Array{Value(id), Value(name)});
  return Object{{"layers", std::move(layers)}, {"pos", point(menu->pos)}};
}

// Unlike the menus, this gives an object even when no lasso is being drawn, because the tool state
// is there to be read at any time; idle state shows in the values and not as null.
Value magnetic(const BrevantoApp& app) {
  const canvas::magnetic_lasso_ui::MagneticLasso& m = canvas::magnetic_lasso_ui::state_of(app.canvas.tools);
  json::Array anchors;
  // The cast gives the JSON value a fixed 64-bit type, whatever integer type std::size_t is on the
  // platform.
  for (std::size_t a : m.anchors) anchors.emplace_back(static_cast<std::uint64_t>(a));
  return Object{{"anchors", std::move(anchors)}, {"doc", m.doc},         {"freehand", m.freehand},
                {"live", points(m.live)},        {"mode", m.mode},       {"path", points(m.points)},
                {"trail", points(m.samples)}};
}

// The pending offer to import another editor's shortcut set: its file, the set's name and
// how many of its shortcuts differ from ours; null while none waits.
Value kys_offer(const BrevantoApp& app) {
  if (app.kys_offer == nullptr) return Value(nullptr);
  const kys_import::Offer& o = *app.kys_offer;
  return Object{{"changes", o.count}, {"set", o.set_name}, {"source", o.path}};
}

// The body is cut at its line feeds so a client can compare line by line. "a\n\nb\n" gives "a", ""
// and "b": an empty line in the middle is kept, a final line feed adds none, and an empty body
// gives [].
Value notices(const BrevantoApp& app) {
  json::Array out;
  for (const Notice& n : app.ui.notices) {
    json::Array lines;
    std::string_view rest = n.body;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      // On the last line find returns npos, and substr(0, npos) then takes all that is left.
      lines.emplace_back(std::string(rest.substr(0, end)));
      // The npos test is what ends the loop: npos + 1 wraps to 0, so substr(end + 1) would give
      // back the same text for ever.
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    // Only level 1 counts as an error; every other level gives false.
    Object o{{"dismiss_pref", n.dismiss_key ? Value(*n.dismiss_key) : Value(nullptr)},
             {"error", n.level == 1},
             {"id", n.id},
             {"lines", std::move(lines)},
             {"title", n.title}};
    // A negative time leaves the member out altogether instead of writing null, so a client has to
    // test for its presence.
    if (n.shown_at >= 0.0) o.emplace("shown_at", Value(n.shown_at));
    out.emplace_back(std::move(o));
  }
  return out;
}

// The frame rate stands beside the timings because it belongs to the app and not to the Perf
// record. The GPU budget is also taken from elsewhere, the canvas status, though it is listed
// among the timings.
Value perf(const BrevantoApp& app) {
  const Perf& p = app.perf;
  Object spans;
  for (const auto& [name, ms] : p.spans) spans.emplace(std::string(name), Value(ms));
  return Object{
      {"fps", Value(static_cast<double>(app.fps))},
      {"timings",
       Object{{"commandMs", Value(p.last_command_ms)},
              {"compositeMs", Value(p.composite_ms)},
              {"gpu", p.gpu},
              {"gpuBudgetMb", app.canvas.status.budget_mib},
              {"gpuFallback", p.gpu_fallback ? Value(*p.gpu_fallback) : Value(nullptr)},
              {"gpuInfo", record::to_value(p.info)},
              {"gpuUploads", p.gpu_uploads},
              {"lastCommand", p.last_command},
              {"lastRefresh", std::string(p.last_refresh)},
              {"lastRefreshPx", p.last_refresh_px},
              {"spans", std::move(spans)},
              {"uiMaxMs", Value(p.ui_max_ms)},
              {"uiMs", Value(p.ui_ms)},
              {"uploadMs", Value(p.upload_ms)}}}};
}

// The quad is optional within the tool's state: null means no crop shape exists, otherwise its
// corners come in stored order.
Value perspective_crop(const BrevantoApp& app) {
  const auto& quad = perspective_crop_ui::state_of(app.canvas.tools).quad;
  return quad ? points(*quad) : Value(nullptr);
}

// Null means that no text is being edited. The anchor and caret are cast to 64 bits for the same
// reason as the lasso anchors, and the layer id is unwrapped to its bare value.
Value text_edit(const BrevantoApp& app) {
  const std::optional<type_tool::TypeEditSession>& s = app.type.session;
  if (!s) return nullptr;
  return Object{{"anchor", static_cast<std::uint64_t>(s->anchor)}, {"caret", static_cast<std::uint64_t>(s->caret)},
                {"created", s->new_layer},                         {"layer", s->layer.value},
                {"mask", s->mask},                                 {"session", s->key}};
}

// The text-box transform drag's record: the grabbed handle by the transform box's kinds.
Value type_transform(const BrevantoApp& app) {
  const std::optional<type_tool::TextBoxDrag>& b = app.type.box;
  if (!b) return nullptr;
  Value hit;
  // Corners and edges need an index to say which one was grabbed, so they become objects, while
  // the rest are plain strings: kind 0 with index 2 gives {"Corner": 2}, kind 3 gives "Inside".
  // The default takes every other number, so the hit is never null.
  switch (b->kind) {
    case 0: hit = Object{{"Corner", b->index}}; break;
    case 1: hit = Object{{"Edge", b->index}}; break;
    case 2: hit = "Pivot"; break;
    case 3: hit = "Inside"; break;
    default: hit = "Outside"; break;
  }
  json::Array m;
  // The coefficients go out as one flat array in the order the transform stores them.
  for (double v : b->base.m) m.emplace_back(v);
  return Object{{"document", b->doc_id},
                {"frame", record::to_value(b->session)},
                {"gesture", Object{{"hit", std::move(hit)},
                                   {"pivot0", point(b->start_pivot)},
                                   {"quad0", points(b->start_quad)},
                                   {"start", point(b->press)}}},
                {"original", Object{{"m", std::move(m)}}},
                {"revision", b->revision}};
}

// The theme's name: its id with the first letter in capitals ("proMedium" → "ProMedium").
std::string theme_name(std::uint8_t theme) {
  // The index is tested before use: a number past the end of the table falls back to entry 1, so
  // the table needs at least two entries.
  std::string name(kThemes[theme < kThemes.size() ? theme : 1]);
  // Only a to z are changed, by plain ASCII arithmetic that does not depend on the locale: 'p' is
  // 112, and 112 - 97 + 65 is 80, 'P'.
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

// Joins switches from several records. Under "show", the grid, guides, pixel grid, rulers and
// smart guides come from the menu facts themselves and the others from the view settings inside
// them; flips, previews and arrangement come from the canvas options.
Value view(const BrevantoApp& app) {
  const MenuFacts& f = app.ui.menu_facts;
  const ViewSettings& v = f.view;
  const canvas::ViewOptions& o = app.canvas.options;
  return Object{
      {"arrange", std::string(o.arrangement)},
      {"extras", v.extras},
      {"flip_horizontal", o.flip_horizontal},
      {"font_preview_size", v.font_preview_size},
      {"guide_layout", app.ui.guide_layout_defaults},
      {"language_features", v.language_features},
      {"middle_eastern_composer", v.middle_eastern_composer},
      {"pattern_preview", o.pattern_preview},
      {"pixel_art_preview", v.pixel_art_preview},
      {"pixel_aspect", f.pixel_aspect},
      {"pixel_aspect_correction", o.pixel_aspect_correction},
      {"screen_mode", app.ui.screen_mode},
      {"show", Object{{"artboard_guides", v.artboard_guides}, {"brush_preview", v.brush_preview},
                      {"canvas_guides", v.canvas_guides},     {"count", v.count},
                      {"edit_pins", v.edit_pins},             {"grid", f.grid},
                      {"guides", f.guides},                   {"layer_edges", v.layer_edges},
                      {"mesh", v.mesh},                       {"notes", v.notes},
                      {"pixel_grid", f.pixel_grid},           {"rulers", f.rulers},
                      {"selection_edges", v.selection_edges}, {"slices", v.slices},
                      {"smart_guides", f.smart_guides},       {"target_path", v.target_path}}},
      {"snap_to", Object{{"document_bounds", f.snap_to.document_bounds},
                         {"grid", f.snap_to.grid},
                         {"guides", f.snap_to.guides},
                         {"layers", f.snap_to.layers},
                         {"slices", f.snap_to.slices}}}};
}

// Without an active document the answer is an empty array even if view records are still held, so
// a client never sees views with no document behind them.
Value views(const BrevantoApp& app) {
  if (app.session->active_state() == nullptr) return json::Array{};
  json::Array out;
  for (const View& v : app.ui.views) out.push_back(record::to_value(v));
  return out;
}

// No document test here, unlike views(): the window records are listed as they stand.
Value windows(const BrevantoApp& app) {
  json::Array out;
  for (const DocWindow& w : app.ui.windows) out.push_back(record::to_value(w));
  return out;
}

// Searches the open dialogs from the bottom up and returns the detail text of the first one that
// carries the fallback marker.
Value gpu_fallback_notice(const BrevantoApp& app) {
  for (const Dialog& d : app.ui.dialogs)
    if (d.fields.contains(std::string(gpu_status::kFallbackKey))) {
      const auto it = d.fields.find("detail");
      // A marked dialog without a string detail does not end the search; the loop goes on to the
      // next dialog.
      if (it != d.fields.end() && it->second.if_string() != nullptr) return *it->second.if_string();
    }
  return nullptr;
}

}  // namespace

// Needs an app whose session exists, since the session is dereferenced at once and again in
// several helpers. An active document is not needed.
json::Value inspect(const BrevantoApp& app, ui::Context& ctx) {
  const DocState* active = app.session->active_state();
  const ui::InputState& in = ctx.input();
  Object window{{"height", Value(static_cast<double>(in.screen_size.y))},
                {"pixelsPerPoint", Value(static_cast<double>(in.pixels_per_point))},
                {"width", Value(static_cast<double>(in.screen_size.x))}};
  // Built member by member: a braced list would copy every nested value (the document
  // report with all its layers among them) out of its initializer list.
  Object snapshot;
  // Members are added in ASCII order of their names, where capitals come before small letters:
  // "dockTabs" stands before "docking". A new member belongs at its place in that order.
  snapshot.emplace("brush", brush(app));
  snapshot.emplace("brushPicker", brush_picker(ctx));
  {
    // The raw development dialog's state report while it is open.
    const camera_raw_ui::CameraRawUi* raw = camera_raw_ui::find_state(app);
    // Both the state and the dialog inside it can be absent; the && tests them in that order
    // before either is dereferenced.
    snapshot.emplace("cameraRaw", raw && raw->dialog ? camera_raw_ui::describe(*raw->dialog, *raw) : Value(nullptr));
  }
  snapshot.emplace("canvasToolMenu", canvas_tool_menu(app));
  snapshot.emplace("dialogs", dialogs(app));
  snapshot.emplace("distort", app.distort.describe());
  // "dock" and "dockTabs" go through the record converter, while "docking" and "dockingHidden" use
  // the docking module's own JSON form, so the two pairs need not look alike.
  snapshot.emplace("dock", record::to_value(app.ui.dock_layout));
  snapshot.emplace("dockTabs", record::to_value(app.ui.dock_tabs));
  snapshot.emplace("docking", ui::docking::to_json(app.ui.docking));
  json::Array collapsed;
  for (const std::string& k : app.ui.docking_collapsed) collapsed.emplace_back(k);
  snapshot.emplace("dockingCollapsed", std::move(collapsed));
  snapshot.emplace("dockingHidden", ui::docking::to_json(app.ui.docking_hidden));
  // Null without an active document, whereas the session report further down is written in either
  // case.
  snapshot.emplace("document", active != nullptr ? brevanto::inspect::document(*active) : Value(nullptr));
  snapshot.emplace("frame", app.frame_count);
  snapshot.emplace("glyphs", type_panels::describe_glyphs(app));
  snapshot.emplace("gpuFallbackNotice", gpu_fallback_notice(app));
  snapshot.emplace("jobs", jobs_ui::inspect(app));
  snapshot.emplace("kysOffer", kys_offer(app));
  snapshot.emplace("layerMenu", layer_menu(app));
  snapshot.emplace("magnetic", magnetic(app));
  snapshot.emplace("notices", notices(app));
  snapshot.emplace("panels", record::to_value(app.ui.panels));
  snapshot.emplace("perf", perf(app));
  snapshot.emplace("perspectiveCrop", perspective_crop(app));
  snapshot.emplace("session", brevanto::inspect::session(*app.session));
  snapshot.emplace("status", app.ui.status);
  snapshot.emplace("statusError", app.ui.status_is_error);
  snapshot.emplace("strokeEditor", shape_stroke_ui::inspect(app.ui.stroke_editor));
  snapshot.emplace("textEdit", text_edit(app));
  snapshot.emplace("theme", theme_name(app.ui.theme));
  snapshot.emplace("tool", name_of(app.ui.tool));
  snapshot.emplace("toolOptions", record::to_value(app.ui.tool_options));
  snapshot.emplace("typeTransform", type_transform(app));
  snapshot.emplace("view", view(app));
  snapshot.emplace("views", views(app));
  snapshot.emplace("window", std::move(window));
  snapshot.emplace("windows", windows(app));
  // A local named in a return statement is treated as an rvalue, so its conversion to Value can
  // move the tree instead of copying it.
  return snapshot;
}

}  // namespace brevanto::interface::control
