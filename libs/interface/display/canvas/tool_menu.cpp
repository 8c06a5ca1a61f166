/*
 * Opens, draws and carries out the context menus of a secondary press on the canvas.
 * secondary_press picks an opener, which records the facts of that moment in a CanvasMenu and
 * stores it in app.canvas.popups.menu, so one such menu is open at a time. On later frames
 * draw_menus calls show, which turns the stored menu into one of the constant tables through
 * table_of, asks entry_enabled and checked about its rows, and passes a chosen id to choose.
 * choose clears the menu, tests the row again and acts according to the kind of menu. Rows are
 * looked up by id inside their own table, so the tables, the predicates and choose have to stay in
 * step.
 */
#include "interface/display/canvas/tool_menu.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/vector/shape_cmds.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/kit/widgets/canvas_popup.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/core/registry/dialog_doors.hpp"
#include "interface/core/registry/menu_doors.hpp"
#include "interface/core/registry/panel_doors.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/tab_strip/work_area.hpp"
#include "ui/paint.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas_tool_menu {
namespace {

using canvas::CanvasMenu;

// Preference values in the order of kPasteboard's first six rows, because engine_call indexes this
// array with pasteboard_choice: "pasteboard.darkGray" is row 2 and gives "darkGray". Reordering
// one list without the other would set the wrong colour.
constexpr std::string_view kColorValues[] = {"default", "black", "darkGray", "mediumGray", "lightGray", "custom"};

bool finite2(std::array<float, 2> p) { return std::isfinite(p[0]) && std::isfinite(p[1]); }

// Without an active document the answer is false, so the no-selection table is the fallback.
bool has_selection(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  return st != nullptr && st->doc->selection;
}

// The path in use: the Paths panel's selected row, else the work path.
std::optional<std::string> active_path_name(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::nullopt;
  // A row selected in the panel wins even when a work path exists. The word "work" returned below
  // is a reserved name that path_delete, path_clipping and choose_pen rely on, as is "layer".
  if (!app.ui.paths_selection.empty()) return app.ui.paths_selection;
  if (st->doc->work_path) return std::string("work");
  return std::nullopt;
}

// One anchor makes no segment, so a pen path counts from its second point. The openers and
// choose_pen use the same threshold; if they differed, a row could be enabled and then find no
// path.
bool pen_pending(const BrevantoApp& app) { return app.ui.menu_facts.pen_points >= 2; }

// A pending pen path becomes the active layer's path when committed: in Shape mode, or
// while the layer's vector mask is targeted.
bool pen_to_layer(const BrevantoApp& app) {
  return app.ui.tool_options.vector_mode == "shape" || app.ui.vector_mask_targeted;
}

// Opening: closes the layer pick menu, replaces the canvas menu, protects the press.
bool install(BrevantoApp& app, ui::Context& ctx, CanvasMenu m) {
  // The result is constantly true, so an opener can return it as its own success after its checks
  // have passed.
  app.canvas.popups.layer_menu.reset();
  app.canvas.popups.menu = std::move(m);
  canvas_popup::mark_open(ctx, canvas_popup::tool_menu_id());
  return true;
}

// The Path table's enable rules, over what the menu acts on.
struct PathFacts {
  // With no active document everything stays null or false, which is why the predicates below test
  // st before the other facts.
  const DocState* st = nullptr;
  const Layer* layer = nullptr;
  const LayerContent::Shape* shape = nullptr;
  bool pixel = false, unlocked = false, pending = false, shape_bound = false, avail = false;
};

// Gathered afresh at each query from the live document, so rows follow changes made while the menu
// is open. The exception is avail, which was fixed when the menu opened.
PathFacts path_facts(const BrevantoApp& app, const CanvasMenu& m) {
  PathFacts f;
  f.st = app.session->active_state();
  if (f.st == nullptr) return f;
  f.layer = f.st->active_layer ? f.st->doc->layer(*f.st->active_layer) : nullptr;
  f.shape = f.layer ? f.layer->content.get_if<LayerContent::Shape>() : nullptr;
  f.pixel = f.layer && f.layer->content.kind() == LayerContent::Kind::Raster;
  // A non-null layer implies that active_layer holds a value, so the dereference is covered by the
  // test before it.
  f.unlocked = f.layer && !f.st->doc->effective_locks(*f.st->active_layer).all;
  f.pending = pen_pending(app);
  // True when committing the pending path would put it into the layer itself. Rows that need a
  // separate path to work with, such as fill, stroke and delete, are refused in that case.
  f.shape_bound = f.pending && pen_to_layer(app);
  f.avail = m.path_available;
  return f;
}

// A shape layer is refused, since its content already is a path, and so is a fully locked layer.
bool path_to_vector_mask(const BrevantoApp& app, const CanvasMenu& m) {
  const PathFacts f = path_facts(app, m);
  return f.st && f.layer && !f.shape && f.unlocked && f.avail && !f.shape_bound;
}
// The name "layer" blocks deletion unless a pen path is pending, because choose_pen then replaces
// the recorded name. With "layer" recorded, three pen points and a pen that does not draw to the
// layer, the action receives "work", so the row stays enabled.
bool path_delete(const BrevantoApp& app, const CanvasMenu& m) {
  const PathFacts f = path_facts(app, m);
  return f.st && f.avail && !f.shape_bound && !(m.path_name && !f.pending && *m.path_name == "layer");
}
bool path_available(const BrevantoApp& app, const CanvasMenu& m) {
  const PathFacts f = path_facts(app, m);
  return f.st && f.avail;
}
// Works on the geometry of the active shape layer, so a pending pen path, which is not part of
// that shape yet, turns it off.
bool path_guides(const BrevantoApp& app, const CanvasMenu& m) {
  const PathFacts f = path_facts(app, m);
  return f.st && f.shape && !f.pending;
}
// Filling and stroking put pixels down, hence the demand for a raster layer that is not fully
// locked.
bool path_paints(const BrevantoApp& app, const CanvasMenu& m) {
  const PathFacts f = path_facts(app, m);
  return f.st && f.pixel && f.unlocked && f.avail && !f.shape_bound;
}
// Needs a path with a name of its own. The reserved names are refused, and so is a pending pen
// path, since committing it yields one of those two.
bool path_clipping(const BrevantoApp& app, const CanvasMenu& m) {
  const PathFacts f = path_facts(app, m);
  return f.st && !f.pending && m.path_name && *m.path_name != "work" && *m.path_name != "layer";
}
// Combining needs at least two subpaths within the one active shape layer; a single subpath leaves
// the row disabled.
bool path_combines(const BrevantoApp& app, const CanvasMenu& m) {
  const PathFacts f = path_facts(app, m);
  return f.st && f.shape && f.shape->path.subpaths.size() > 1 && !f.pending;
}
bool path_copy_fill(const BrevantoApp& app, const CanvasMenu& m) {
  const PathFacts f = path_facts(app, m);
  return f.st && f.shape && f.shape->fill && !f.pending;
}
bool path_copy_stroke(const BrevantoApp& app, const CanvasMenu& m) {
  const PathFacts f = path_facts(app, m);
  return f.st && f.shape && f.shape->stroke && !f.pending;
}
// The clipboard pointer may be null, and a clipboard may hold a stroke without a fill, so both are
// tested here and in path_paste_stroke.
bool path_paste_fill(const BrevantoApp& app, const CanvasMenu& m) {
  const PathFacts f = path_facts(app, m);
  const vector_cmds::ShapeClipboard* clip = vector_cmds::shape_clipboard_if(*app.session);
  return f.st && f.shape && !f.pending && clip != nullptr && clip->fill;
}
bool path_paste_stroke(const BrevantoApp& app, const CanvasMenu& m) {
  const PathFacts f = path_facts(app, m);
  const vector_cmds::ShapeClipboard* clip = vector_cmds::shape_clipboard_if(*app.session);
  return f.st && f.shape && !f.pending && clip != nullptr && clip->stroke;
}
// Any active layer will do; neither a path nor the lock state matters for this row.
bool path_isolate(const BrevantoApp& app, const CanvasMenu& m) {
  const PathFacts f = path_facts(app, m);
  return f.st && f.layer != nullptr;
}
bool path_symmetry_off(const BrevantoApp& app, const CanvasMenu& m) {
  const PathFacts f = path_facts(app, m);
  return f.st && bool(f.st->symmetry);
}

// Warp is offered in a running plain transform of a layer's pixels.
bool warp_enabled(const BrevantoApp& app, const CanvasMenu&) {
  const auto& tr = app.ui.transform;
  return tr && !tr->warp && !tr->target && !tr->selection && !tr->path;
}
bool with_document(const BrevantoApp& app, const CanvasMenu&) { return app.session->active_state() != nullptr; }
bool editing_text(const BrevantoApp& app, const CanvasMenu&) { return app.ui.menu_facts.editing_text; }

// Writes red, green and blue as "#rrggbb" and drops the fourth component. Each value is clamped to
// 0..1 and rounded, with non-finite input taken as 0: {1, 0.5, 0, 1} gives 255, 128 and 0, so
// "#ff8000".
std::string hex_color(const std::array<float, 4>& c) {
  auto byte = [](float v) {
    const double x = std::round(double(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f)) * 255.0);
    return std::min(int(x), 255);
  };
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s = "#";
  for (const int b : {byte(c[0]), byte(c[1]), byte(c[2])}) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

// The Path menu's parameter forms, on the path the action takes.
CommandResult fill_path_form(BrevantoApp& app, std::string_view id, std::string_view title, const std::string& name) {
  // The path's name travels in the record but not in the summary string, so it is passed along
  // without being one of the described fields. This form and the ones below return a null value as
  // success once the dialog has been requested; the command itself is not run here.
  spec_dialog(app, id, title, R"({"color":text,"opacity":0..100=100,"feather":0..250=0,"antiAlias":bool=true})",
              json::Object{{"name", name}, {"color", hex_color(app.session->tool.foreground)}});
  return json::Value();
}
CommandResult stroke_path_form(BrevantoApp& app, std::string_view id, std::string_view title, const std::string& name) {
  spec_dialog(app, id, title,
              R"({"tool":"brush|pencil|eraser"="brush","size":1..500=10,"color":text,"opacity":0..100=100})",
              json::Object{{"name", name}, {"color", hex_color(app.session->tool.foreground)}});
  return json::Value();
}
CommandResult transform_path_form(BrevantoApp& app, std::string_view id, std::string_view title,
                                  const std::string& name) {
  // The starting values spell out the identity transform: no shift, scale 1 and angle 0. They
  // repeat the defaults in the summary string, so a change to one belongs in the other.
  spec_dialog(app, id, title,
              R"({"translateX":-30000..30000=0,"translateY":-30000..30000=0,"scaleX":0.01..100=1,"scaleY":0.01..100=1,"angle":-360..360=0})",
              json::Object{{"name", name},
                           {"translateX", 0.0},
                           {"translateY", 0.0},
                           {"scaleX", 1.0},
                           {"scaleY", 1.0},
                           {"angle", 0.0}});
  return json::Value();
}
CommandResult selection_path_form(BrevantoApp& app, std::string_view id, std::string_view title,
                                  const std::string& name) {
  spec_dialog(app, id, title, R"({"feather":0..250=0,"antiAlias":bool=true,"mode":"replace|add|subtract|intersect"="replace"})",
              json::Object{{"name", name}});
  return json::Value();
}
CommandResult clipping_path_form(BrevantoApp& app, std::string_view id, std::string_view title,
                                 const std::string& name) {
  spec_dialog(app, id, title, R"({"flatness":0..100=0})", json::Object{{"name", name}});
  return json::Value();
}
CommandResult custom_shape_form(BrevantoApp& app, std::string_view id, std::string_view title,
                                const std::string& name) {
  // Here "name" is the text the user enters for the new shape, so the path has to travel under
  // "path", unlike in the other forms.
  spec_dialog(app, id, title, R"({"name":text})", json::Object{{"path", name}, {"name", ""}});
  return json::Value();
}

// An empty label marks a separator. find_entry passes over such rows, and show and first_size give
// them 7 points of height instead of 20.
constexpr Entry kSep{};

// The first six rows are the colour choices, and their position is their meaning: it indexes
// kColorValues and is compared with the stored preference in checked. New rows belong after them,
// as the separator and the colour picker row are.
constexpr Entry kPasteboard[] = {
    {"Default", "pasteboard.default"},       {"Black", "pasteboard.black"},
    {"Dark Gray", "pasteboard.darkGray"},    {"Medium Gray", "pasteboard.mediumGray"},
    {"Light Gray", "pasteboard.lightGray"},  {"Custom", "pasteboard.custom"},
    kSep,                                    {"Select Custom Color…", "pasteboard.selectCustomColor"}};

// The trailing number on some rows is the transform mode that puts a check mark on the row;
// checked compares it with the running transform's mode. It is not the row's position: Skew is the
// fourth row and carries 1.
constexpr Entry kTransform[] = {{"Free Transform", "edit.freeTransform", nullptr, EntryAction::Invoke, nullptr, 0},
                                {"Scale", "edit.transform.scale"},
                                {"Rotate", "edit.transform.rotate"},
                                {"Skew", "edit.transform.skew", nullptr, EntryAction::Invoke, nullptr, 1},
                                {"Distort", "edit.transform.distort", nullptr, EntryAction::Invoke, nullptr, 2},
                                {"Perspective", "edit.transform.perspective", nullptr, EntryAction::Invoke, nullptr, 3},
                                {"Warp", "edit.transform.warp", warp_enabled},
                                kSep,
                                {"Content-Aware Scale", "edit.contentAwareScale"},
                                {"Puppet Warp", "edit.puppetWarp"},
                                kSep,
                                {"Rotate 180°", "edit.transform.rotate180"},
                                {"Rotate 90° Clockwise", "edit.transform.rotate90Cw"},
                                {"Rotate 90° Counter Clockwise", "edit.transform.rotate90Ccw"},
                                kSep,
                                {"Flip Horizontal", "edit.transform.flipHorizontal"},
                                {"Flip Vertical", "edit.transform.flipVertical"}};

// The two zoom rows are handled specially after their command has run, so that the clicked point
// can be kept in place. Fill Screen runs no command at all; choose sets a flag on the view for it.
constexpr Entry kView[] = {{"Zoom In", "view.zoomIn", nullptr, EntryAction::ZoomAtPoint},
                           {"Zoom Out", "view.zoomOut", nullptr, EntryAction::ZoomAtPoint},
                           kSep,                             {"Fit on Screen", "view.fitOnScreen"},
                           {"Fill Screen", "view.fillScreen", with_document, EntryAction::FillScreen}, kSep,
                           {"100%", "view.actualPixels"},    {"200%", "view.twoHundredPercent"},
                           {"Print Size", "view.printSize"}};

// The last number on the anti-aliasing rows is the value compared with the layer's own setting,
// not a running count: Windows LCD carries 6 and stands before Windows with 5. The two faux style
// rows carry the flag that engine_call turns into a style command, and choose toggles them itself.
constexpr Entry kType[] = {{"Undo", "edit.undo"},
                           kSep,
                           {"Cut", "edit.cut"},
                           {"Copy", "edit.copy"},
                           {"Paste", "edit.paste"},
                           {"Select All", "select.all"},
                           kSep,
                           {"Check Spelling…", "edit.checkSpelling"},
                           {"Find and Replace Text…", "edit.findAndReplaceText"},
                           kSep,
                           {"Faux Bold", "type.fauxBold", editing_text, EntryAction::NoType, nullptr, -1, true, TypeCheck::FauxBold},
                           {"Faux Italic", "type.fauxItalic", editing_text, EntryAction::NoType, nullptr, -1, true, TypeCheck::FauxItalic},
                           kSep,
                           {"Rasterize Type", "type.rasterizeTypeLayer"},
                           {"Create Work Path", "type.createWorkPath"},
                           {"Convert to Shape", "type.convertToShape"},
                           kSep,
                           {"Horizontal", "type.orientation.horizontal", nullptr, EntryAction::Invoke, nullptr, -1, false, TypeCheck::Horizontal},
                           {"Vertical", "type.orientation.vertical", nullptr, EntryAction::Invoke, nullptr, -1, false, TypeCheck::Vertical},
                           kSep,
                           {"None", "type.antiAlias.none", nullptr, EntryAction::Invoke, nullptr, -1, false, TypeCheck::AntiAlias, 0},
                           {"Sharp", "type.antiAlias.sharp", nullptr, EntryAction::Invoke, nullptr, -1, false, TypeCheck::AntiAlias, 1},
                           {"Crisp", "type.antiAlias.crisp", nullptr, EntryAction::Invoke, nullptr, -1, false, TypeCheck::AntiAlias, 2},
                           {"Strong", "type.antiAlias.strong", nullptr, EntryAction::Invoke, nullptr, -1, false, TypeCheck::AntiAlias, 3},
                           {"Smooth", "type.antiAlias.smooth", nullptr, EntryAction::Invoke, nullptr, -1, false, TypeCheck::AntiAlias, 4},
                           {"Windows LCD", "type.antiAlias.windowsLcd", nullptr, EntryAction::Invoke, nullptr, -1, false, TypeCheck::AntiAlias, 6},
                           {"Windows", "type.antiAlias.windows", nullptr, EntryAction::Invoke, nullptr, -1, false, TypeCheck::AntiAlias, 5},
                           kSep,
                           {"Convert to Paragraph Text", "type.convertToParagraphText"},
                           {"Convert to Point Text", "type.convertToPointText"},
                           {"Warp Text…", "type.warpText"}};

// Every row here names its own predicate, and a new one must too, because entry_enabled answers
// false for a Path row without one. A PathAction row receives the path's name, either straight in
// the command's parameters or through the form function given after the action.
constexpr Entry kPath[] = {{"Create Vector Mask", "layer.vectorMask.fromPath", path_to_vector_mask, EntryAction::PathAction},
                           {"Delete Path", "path.delete", path_delete, EntryAction::PathAction},
                           kSep,
                           {"Define Custom Shape…", "edit.defineCustomShape", path_available, EntryAction::PathAction, custom_shape_form},
                           kSep,
                           {"Make Selection…", "path.toSelection", path_available, EntryAction::PathAction, selection_path_form},
                           {"New Guides From Shape", "view.newGuidesFromShape", path_guides, EntryAction::PathAction},
                           {"Fill Path…", "path.fill", path_paints, EntryAction::PathAction, fill_path_form},
                           {"Stroke Path…", "path.stroke", path_paints, EntryAction::PathAction, stroke_path_form},
                           kSep,
                           {"Clipping Path…", "path.clippingPath.set", path_clipping, EntryAction::PathAction, clipping_path_form},
                           kSep,
                           {"Free Transform Path", "path.transform", path_available, EntryAction::PathAction, transform_path_form},
                           kSep,
                           {"Unite Shapes", "layer.combineShapes.unite", path_combines, EntryAction::PathAction},
                           {"Subtract Front Shape", "layer.combineShapes.subtractFrontShape", path_combines, EntryAction::PathAction},
                           {"Unite Shapes at Overlap", "layer.combineShapes.intersectShapeAreas", path_combines, EntryAction::PathAction},
                           {"Subtract Shapes at Overlap", "layer.combineShapes.excludeOverlappingShapes", path_combines, EntryAction::PathAction},
                           kSep,
                           {"Copy Fill", "path.style.copyFill", path_copy_fill, EntryAction::PathAction},
                           {"Copy Complete Stroke", "path.style.copyStroke", path_copy_stroke, EntryAction::PathAction},
                           kSep,
                           {"Paste Fill", "path.style.pasteFill", path_paste_fill, EntryAction::PathAction},
                           {"Paste Complete Stroke", "path.style.pasteStroke", path_paste_stroke, EntryAction::PathAction},
                           kSep,
                           {"Isolate Layers", "select.isolateLayers", path_isolate},
                           kSep,
                           {"Make Symmetry Path", "paint.symmetryFromPath", path_available, EntryAction::PathAction},
                           {"Disable Symmetry Path", "paint.symmetryDisable", path_symmetry_off, EntryAction::Run}};

// Some ids, such as "edit.freeTransform", also occur in kTransform with different settings, so a
// row's details hold only for the table it was found in. Make Work Path opens its own form because
// it needs a tolerance.
constexpr Entry kSelection[] = {{"Deselect", "select.deselect"},
                                {"Select Inverse", "select.inverse"},
                                {"Feather…", "select.modify.feather"},
                                {"Select and Mask…", "select.selectAndMask"},
                                kSep,
                                {"Save Selection…", "select.saveSelection"},
                                {"Make Work Path…", "select.toWorkPath", nullptr, EntryAction::WorkPathForm},
                                kSep,
                                {"Layer via Copy", "layer.new.layerViaCopy"},
                                {"Layer via Cut", "layer.new.layerViaCut"},
                                {"New Layer…", "layer.new.layer"},
                                kSep,
                                {"Free Transform", "edit.freeTransform"},
                                {"Transform Selection", "select.transformSelection"},
                                {"Distort", "edit.transform.distort"},
                                {"Perspective", "edit.transform.perspective"},
                                kSep,
                                {"Delete and Fill Selection", "edit.deleteAndFillSelection"},
                                {"Fill…", "edit.fill"},
                                {"Stroke…", "edit.stroke"},
                                {"Content-Aware Fill…", "edit.contentAwareFill"},
                                kSep,
                                {"Last Filter", "filter.lastFilter"},
                                kSep,
                                {"Fade…", "edit.fade"}};

constexpr Entry kNoSelection[] = {{"Select All", "select.all"},
                                  {"Reselect", "select.reselect"},
                                  {"Color Range…", "select.colorRange"},
                                  kSep,
                                  {"Load Selection…", "select.loadSelection"}};

// Separators are excluded here, so no id can make one enabled, checked or chosen. The returned
// pointer refers to a constant table and stays valid for the whole run.
const Entry* find_entry(Table t, std::string_view id) {
  for (const Entry& e : entries(t))
    if (!e.label.empty() && e.id == id) return &e;
  return nullptr;
}

// The Path menu's actions. A pen path still being drawn is committed first (open, even
// when the action then fails) and the action takes the path it became: the layer's in
// Shape mode or with the vector mask targeted, else the work path; otherwise the path in
// use when the menu opened.
CommandResult choose_pen(BrevantoApp& app, ui::Context& ctx, const CanvasMenu& m, const Entry& e) {
  // Run and ordinary menu rows return before the commit below, so choosing Disable Symmetry Path
  // or Isolate Layers leaves a pen path in progress untouched by this function.
  if (e.action == EntryAction::Run) return app.run(e.id, json::Object{});
  if (e.action != EntryAction::PathAction) return menu_doors::invoke(app, ctx, e.id, json::Object{});
  std::optional<std::string> path_name = m.path_name;
  if (const auto& pen = app.canvas.popups.pen; pen && pen->anchors.size() >= 2) {
    // The destination is worked out before the commit hook runs, while the tool options and mask
    // target are still those the user saw. It replaces the name recorded at opening, so the action
    // applies to the path just drawn and not to an older one.
    path_name = pen_to_layer(app) ? "layer" : "work";
    if (const auto& commit = app.canvas.slots.menus.commit_pen_path) commit(app);
  }
  // Reached without a name when nothing was in use at opening and no pen path with two anchors is
  // there now, for instance if the pending path has gone since the menu opened.
  if (!path_name) return std::unexpected(std::string("No path is available for this action"));
  // With a form function the parameters are asked for first; without one the command runs at once
  // with the name alone.
  if (e.path != nullptr) return e.path(app, e.id, e.label, *path_name);
  return app.run(e.id, json::Object{{"name", *path_name}});
}

}  // namespace

// The order of the tests is the precedence. The special kinds come before the tool's traits, so a
// transform menu opened while the Pen is active still shows the Transform table. has_selection is
// the value from the opening, so the table does not switch under the pointer if the selection
// changes.
Table table_of(const CanvasMenu& m) {
  if (m.pasteboard) return Table::Pasteboard;
  if (m.transform) return Table::Transform;
  if (m.view_point) return Table::View;
  if (m.type_menu) return Table::Type;
  if (ui_tools::traits(m.tool).path_menu) return Table::Path;
  return m.has_selection ? Table::Selection : Table::NoSelection;
}

// The span covers constant tables and includes separators, so callers that lay out or search rows
// have to recognise empty labels.
std::span<const Entry> entries(Table t) {
  switch (t) {
    case Table::Pasteboard: return kPasteboard;
    case Table::Transform: return kTransform;
    case Table::View: return kView;
    case Table::Type: return kType;
    case Table::Path: return kPath;
    case Table::Selection: return kSelection;
    case Table::NoSelection: return kNoSelection;
  }
  return {};
}

// Opens the selection, type or path menu. A refused call returns false before install and so
// leaves a menu that is already open as it was. A type tool counts as such only while text is
// being edited; otherwise its traits decide.
bool open(BrevantoApp& app, ui::Context& ctx, Tool tool, std::array<float, 2> pos) {
  if (!finite2(pos)) return false;
  const bool selection = ui_tools::traits(tool).selection_menu;
  const bool type = is_type_tool(tool) && app.ui.menu_facts.editing_text;
  if (!selection && !type && !ui_tools::traits(tool).path_menu) return false;
  CanvasMenu m;
  m.has_selection = has_selection(app);
  m.path_name = active_path_name(app);
  // A pending pen path makes a path available even when none has a name yet. With no panel row, no
  // work path and two pen points, path_name is empty but this is true, and choose_pen supplies the
  // name on commit.
  m.path_available = m.path_name.has_value() || app.ui.menu_facts.pen_points > 1;
  m.pos = pos;
  m.tool = tool;
  m.type_menu = type;
  return install(app, ctx, std::move(m));
}

// The document point is stored because the zoom rows need it after their command has run; its
// presence is also what marks the menu as a view menu. It is checked for finite values since it
// can become the view's centre.
bool open_view(BrevantoApp& app, ui::Context& ctx, Tool tool, std::array<float, 2> pos, std::array<double, 2> doc) {
  if (!finite2(pos) || !std::isfinite(doc[0]) || !std::isfinite(doc[1])) return false;
  if (!ui_tools::traits(tool).view_menu) return false;
  CanvasMenu m;
  m.view_point = doc;
  m.has_selection = has_selection(app);
  m.pos = pos;
  m.tool = tool;
  return install(app, ctx, std::move(m));
}

bool open_transform(BrevantoApp& app, ui::Context& ctx, std::array<float, 2> pos) {
  if (!finite2(pos)) return false;
  CanvasMenu m;
  m.transform = true;
  m.pos = pos;
  // The current tool is recorded because show closes a menu whose tool is no longer the active
  // one.
  m.tool = app.ui.tool;
  return install(app, ctx, std::move(m));
}

bool open_pasteboard(BrevantoApp& app, ui::Context& ctx, Tool tool, std::array<float, 2> pos) {
  if (!finite2(pos)) return false;
  CanvasMenu m;
  m.pasteboard = true;
  m.pos = pos;
  m.tool = tool;
  return install(app, ctx, std::move(m));
}

// Tells whether a document point lies off the canvas and may open the pasteboard menu. The right
// and bottom edges count as outside: on a canvas 100 wide, x = 99.5 is on it and x = 100 is off.
// Non-finite points and text editing give false.
bool pasteboard_at(const BrevantoApp& app, Tool tool, std::array<double, 2> p) {
  const DocState* st = app.session->active_state();
  if (st == nullptr || !std::isfinite(p[0]) || !std::isfinite(p[1])) return false;
  if (!(p[0] < 0.0 || p[1] < 0.0 || p[0] >= double(st->doc->width) || p[1] >= double(st->doc->height))) return false;
  if (app.ui.menu_facts.editing_text) return false;
  // The brush tools' secondary click opens their brush picker, the Pen's its path menu.
  return !is_brush_tool(tool) && !ui_tools::traits(tool).path_menu;
}

// A row's own predicate decides first. Without one, pasteboard rows are always enabled, Path rows
// never, and the other tables ask the menu command's own state, so a row here agrees with that
// command elsewhere. An id from another table gives false.
bool entry_enabled(const BrevantoApp& app, const CanvasMenu& m, std::string_view id) {
  const Table t = table_of(m);
  const Entry* e = find_entry(t, id);
  if (e == nullptr) return false;
  if (e->enabled != nullptr) return e->enabled(app, m);
  switch (t) {
    case Table::Pasteboard: return true;
    case Table::Path: return false;
    default: return menu_doors::is_enabled(app, id);
  }
}

// Searches just the six colour rows, so "pasteboard.lightGray" gives 4 while
// "pasteboard.selectCustomColor" gives nothing. choose uses that empty result to tell the picker
// row from a colour.
std::optional<std::uint8_t> pasteboard_choice(std::string_view id) {
  for (std::uint8_t i = 0; i < 6; ++i)
    if (kPasteboard[i].id == id) return i;
  return std::nullopt;
}

// Reads the check state of a type row from the layer that the type_target hook names. A missing
// hook, document or layer, or a layer that is not text, gives false and so an unchecked row.
bool type_checked(const BrevantoApp& app, std::string_view id) {
  const Entry* e = find_entry(Table::Type, id);
  if (e == nullptr || e->type_check == TypeCheck::None) return false;
  const canvas::Slots::MenuHooks& hooks = app.canvas.slots.menus;
  const std::optional<LayerId> t = hooks.type_target ? hooks.type_target(app) : std::nullopt;
  const DocState* st = app.session->active_state();
  if (!t || st == nullptr || st->doc == nullptr) return false;
  const Layer* layer = st->doc->layer(*t);
  const TextLayer* text = layer != nullptr ? layer->content.get_if<TextLayer>() : nullptr;
  if (text == nullptr) return false;
  switch (e->type_check) {
    case TypeCheck::FauxBold:
    case TypeCheck::FauxItalic: {
      // The faux styles come from a hook and not from the layer, as a pair with bold first and
      // italic second. No answer means unchecked, which choose then treats as off.
      const std::optional<std::array<bool, 2>> faux =
          hooks.type_faux_styles ? hooks.type_faux_styles(app) : std::nullopt;
      if (!faux) return false;
      return e->type_check == TypeCheck::FauxBold ? (*faux)[0] : (*faux)[1];
    }
    case TypeCheck::Horizontal: return text->orientation == text::Orientation::Horizontal;
    case TypeCheck::Vertical: return text->orientation == text::Orientation::Vertical;
    // Exactly one number can match, so the anti-aliasing rows behave as a radio group.
    case TypeCheck::AntiAlias: return std::uint8_t(text->antialias) == e->antialias;
    case TypeCheck::None: break;
  }
  return false;
}

bool checked(const BrevantoApp& app, const CanvasMenu& m, std::string_view id) {
  switch (table_of(m)) {
    case Table::Pasteboard: {
      // Relies on the preference's numeric values following the order of the first six pasteboard
      // rows; a stored value of 1 checks Black.
      const auto c = pasteboard_choice(id);
      return c && *c == std::uint8_t(app.session->prefs->interface.canvas_color);
    }
    case Table::Transform: {
      if (!app.ui.transform) return false;
      const Entry* e = find_entry(Table::Transform, id);
      // The sign is tested before the cast, because a negative mode, meaning no check mark, would
      // otherwise turn into a large unsigned number. Skew, with 1, is checked while the running
      // transform's mode is 1.
      return e != nullptr && e->transform_mode >= 0 &&
             std::uint8_t(e->transform_mode) == std::uint8_t(app.ui.transform->mode);
    }
    case Table::Type: return type_checked(app, id);
    default: return false;
  }
}

// A row counts as available when it exists in the table the menu shows now and is enabled at this
// moment; choose relies on the first half for its dereference.
bool available(const BrevantoApp& app, const CanvasMenu& m, std::string_view id) {
  return find_entry(table_of(m), id) != nullptr && entry_enabled(app, m, id);
}

// Translates a row into a command name and parameters. "pasteboard.black" becomes "prefs.set" with
// interface.canvasColor set to "black". The faux style rows become "type.setStyle" with empty
// parameters, since the values depend on the text being edited and are put together in choose.
// Other ids pass through unchanged.
std::pair<std::string, json::Value> engine_call(const CanvasMenu& m, std::string_view id) {
  if (m.pasteboard)
    if (const auto c = pasteboard_choice(id))
      return {"prefs.set", json::Object{{"values", json::Object{{"interface.canvasColor", kColorValues[*c]}}}}};
  if (m.type_menu)
    if (const Entry* e = find_entry(Table::Type, id); e != nullptr && e->sets_type_style)
      return {"type.setStyle", json::Object{}};
  return {std::string(id), json::Object{}};
}

void spec_dialog(BrevantoApp& app, std::string_view id, std::string_view title, std::string_view summary,
                 json::Object fields) {
  // The double underscore keys carry the command, title and field description beside the form's
  // values. They are assigned last, so they replace any caller's field of the same name.
  fields.insert_or_assign("__command", std::string(id));
  fields.insert_or_assign("__label", std::string(title));
  fields.insert_or_assign("__filter", true);
  fields.insert_or_assign("__spec", std::string(summary));
  // The summary's fields are drawn by the generic form, which starts them at their defaults.
  (void)app.ui.open_dialog(DialogKind::Command, dialog_doors::form_record(summary, std::move(fields)));
}

// Estimates the menu's size for the frame before it has been drawn. The 200, 20 and 7 must match
// the rows in show. The no-selection table has four rows and one separator, so 87 points of
// height; with a padding of 8 on each side the result is 216 by 103.
ui::Vec2 first_size(Table t, ui::Vec2 padding) {
  float height = 0.0f;
  for (const Entry& e : entries(t)) height += e.label.empty() ? 7.0f : 20.0f;
  return {200.0f + 2.0f * padding.x, height + 2.0f * padding.y};
}

void show(BrevantoApp& app, ui::Ui& ui) {
  canvas::PathTools& pt = app.canvas.popups;
  if (!pt.menu) return;
  ui::Context& ctx = ui.ctx();
  // A copy, because choose and the resets below empty the stored menu while its data is still in
  // use here.
  const CanvasMenu m = *pt.menu;
  // The menu closes when what it was opened for has ended: Escape, a change of tool, the end of
  // the transform, or the end of text editing.
  if (ctx.input().key_pressed(ui::Key::Escape) || app.ui.tool != m.tool || (m.transform && !app.ui.transform) ||
      (m.type_menu && !app.ui.menu_facts.editing_text)) {
    pt.menu.reset();
    return;
  }
  const ui::Id id = canvas_popup::tool_menu_id();
  // Each table remembers its own drawn size: another table's would misplace the first frame.
  const ui::Id size_key = id.with("size").with(std::uint64_t(table_of(m)));
  // Null until this table has been drawn once; the estimate from first_size then stands in so that
  // the placement has a size to work with.
  const ui::Vec2* remembered = ctx.memory().get_temp<ui::Vec2>(size_key);
  const ImVec2 padding = ImGui::GetStyle().WindowPadding;
  const ui::Vec2 size = remembered ? *remembered : first_size(table_of(m), {padding.x, padding.y});
  ui::AreaOptions options;
  options.order = ui::Order::Foreground;
  options.fixed_pos = canvas_popup::place(m.pos, size, work_area::visible_rect(ctx));
  options.frame = true;
  // The position has just been worked out from the size and the visible rectangle, so the area's
  // own constraint is turned off and does not move it again.
  options.constrain = false;
  // The choice is noted while the rows are drawn and carried out after the area has closed, so a
  // command cannot change the state that the remaining rows are reading.
  std::optional<std::string_view> chosen;
  const ui::Response area = ui.area(id, options, [&](ui::Ui& body) {
    // Zero spacing makes the drawn height the plain sum of the row heights, as first_size assumes.
    // The matching pop after the loop has to be reached on each pass, so the loop must not return
    // early.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    for (const Entry& e : entries(table_of(m))) {
      if (e.label.empty()) {
        const ui::Response r = body.allocate({200.0f, 7.0f}, ui::Sense::hover());
        body.paint().line({r.rect.min.x, r.rect.center().y}, {r.rect.max.x, r.rect.center().y}, 1.0f,
                          Tokens::get(ctx).separator);
        continue;
      }
      if (canvas_popup::menu_row(body, i18n::t(e.label), 200.0f, 20.0f, entry_enabled(app, m, e.id),
                                  checked(app, m, e.id)))
        chosen = e.id;
    }
    ImGui::PopStyleVar();
  });
  // Stores the real size under the table's key, and the next frame is placed with it.
  ctx.memory().insert_temp<ui::Vec2>(size_key, area.rect.max - area.rect.min);
  // A chosen row takes precedence over the outside press test. choose clears the menu itself, so
  // no reset is needed on that branch.
  if (chosen)
    choose(app, ctx, *chosen);
  else if (canvas_popup::outside_pressed(ctx, id, area.rect))
    pt.menu.reset();
}

// Tries the possible menus from the most specific to the general one and stops at the first that
// applies. Changing the order changes what a press opens.
void secondary_press(BrevantoApp& app, ui::Context& ctx, Tool tool, bool cmd, std::array<float, 2> pos,
                     std::array<double, 2> doc) {
  const canvas::Slots::MenuHooks& hooks = app.canvas.slots.menus;
  // The layer pick is for tools that move layers, or for any tool with the command modifier. When
  // the hook is unset or returns false, the press goes on to the choices below.
  if ((ui_tools::traits(tool).moves_layers || cmd) && hooks.open_layer_pick &&
      hooks.open_layer_pick(app, ctx, pos, doc[0], doc[1])) {
    app.canvas.popups.menu.reset();
    return;
  }
  // A running transform takes the press whatever tool is active. During a warp this is passed over
  // and the later choices apply.
  if (app.ui.transform && !app.ui.transform->warp) {
    (void)open_transform(app, ctx, pos);
    return;
  }
  // An opened brush picker replaces the tool menu, so a menu left from an earlier press is cleared
  // to keep the two from showing together.
  if (panel_doors::open_brush_picker(app, ctx, tool, cmd, pos)) {
    app.canvas.popups.menu.reset();
    return;
  }
  // Tested before the view menu, so a tool that has one still gets the pasteboard colours when
  // pressed off the canvas.
  if (pasteboard_at(app, tool, doc)) {
    (void)open_pasteboard(app, ctx, tool, pos);
    return;
  }
  if (ui_tools::traits(tool).view_menu) {
    (void)open_view(app, ctx, tool, pos, doc);
    return;
  }
  (void)open(app, ctx, tool, pos);
}

void draw_menus(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform&, std::size_t slot) {
  // The popups are shared by all views, so a view whose slot is not the active document's draws
  // nothing; otherwise the same menu could appear in several views.
  if (!app.session->active || *app.session->active != slot) return;
  // The polygon being placed is drawn with the drag previews (drag_preview.cpp).
  if (const auto& show_layer_pick = app.canvas.slots.menus.show_layer_pick) show_layer_pick(app, ui);
  show(app, ui);
  panel_doors::sync_tool_brush(app);
  panel_doors::show_brush_picker(app, ui);
}

// Carries out a row of the open menu and closes the menu, even when the row turns out to be
// unavailable. Failures go through the report helper. The kinds are tested in the same order as in
// table_of, so the branch taken fits the table the row came from.
void choose(BrevantoApp& app, ui::Context& ctx, std::string_view id) {
  canvas::PathTools& pt = app.canvas.popups;
  if (!pt.menu) return;
  // The menu is taken out before anything runs, so a command that opens another menu does not have
  // it cleared afterwards, and m stays valid throughout.
  const CanvasMenu m = *std::exchange(pt.menu, std::nullopt);
  // Checked again because the document may have changed since the row was drawn, and because the
  // id comes from the caller. It also guarantees that the lookup on the next line finds a row.
  if (!available(app, m, id)) return;
  const Entry& e = *find_entry(table_of(m), id);
  auto report = [&](const CommandResult& r) { (void)canvas_popup::report(app, r); };
  if (m.pasteboard) {
    // A colour sets the preference; Select Custom Color… opens the Color Picker for the
    // interface colour target "pasteboard" from its own module, and until it is there the
    // entry only reports that.
    if (!pasteboard_choice(id)) {
      report(menu_doors::invoke(app, ctx, id, json::Object{}));
      return;
    }
    // The colour rows become one preference command here, which then runs like any other and has
    // its result reported.
    auto [call, params] = engine_call(m, id);
    report(app.run(call, std::move(params)));
    return;
  }
  if (m.view_point) {
    Session& s = *app.session;
    if (!s.active) {
      report(std::unexpected(std::string("no document")));
      return;
    }
    const std::size_t slot = *s.active;
    if (e.action == EntryAction::FillScreen) {
      if (slot >= app.ui.views.size()) {
        report(std::unexpected(std::string("no document view")));
        return;
      }
      // The request is left as a flag on the view instead of being computed here. A pending fit is
      // cancelled so that the two requests cannot compete.
      app.ui.views[slot].fill_pending = true;
      app.ui.views[slot].fit_pending = false;
      return;
    }
    // Copied before the command runs, because the zoom correction below needs the old zoom and
    // centre and the command changes the view in place.
    const std::optional<View> before = slot < app.ui.views.size() ? std::optional(app.ui.views[slot]) : std::nullopt;
    const CommandResult r = menu_doors::invoke(app, ctx, id, json::Object{});
    if (!r) {
      report(r);
      return;
    }
    // The command may have switched the active document or changed the list of views, so the slot
    // is checked again before the view is touched.
    if (e.action == EntryAction::ZoomAtPoint && before && s.active && *s.active == slot &&
        slot < app.ui.views.size()) {
      View& v = app.ui.views[slot];
      const float px = float((*m.view_point)[0]), py = float((*m.view_point)[1]);
      // Scaling the distance from the clicked point to the old centre by old zoom over new zoom
      // keeps that point still on the screen. Going from zoom 1 to 2 with the point at x = 100 and
      // the centre at 200, the ratio is 0.5 and the new centre is 100 - (100 - 200) * 0.5 = 150.
      const float ratio = before->zoom / v.zoom;
      // A ratio that is not finite, as after a division by zero, falls back to centring on the
      // point, which is also what the preference asks for.
      if (!std::isfinite(ratio) || s.prefs->tools.zoom_clicked_point_to_center)
        v.center = {px, py};
      else
        v.center = {px - (px - before->center[0]) * ratio, py - (py - before->center[1]) * ratio};
    }
    return;
  }
  if (m.type_menu) {
    // The type tool's formatting parameters and commit are its module's; without a type
    // layer being edited here the faux styles report so.
    if (e.action == EntryAction::NoType) {
      const auto& formatting = app.canvas.slots.menus.type_formatting_params;
      // The hook supplies the parameter object that the style is added to. A missing hook, no
      // value or a value that is not an object ends in the report below.
      std::optional<json::Value> params = formatting ? formatting(app) : std::nullopt;
      if (!params || params->if_object() == nullptr) {
        report(std::unexpected(std::string("No type is being edited")));
        return;
      }
      // The row is a toggle: the same state that draws its check mark is read and its opposite is
      // sent, so a checked Faux Bold sends fauxBold as false.
      const bool on = type_checked(app, id);
      params->if_object()->insert_or_assign(e.type_check == TypeCheck::FauxBold ? "fauxBold" : "fauxItalic",
                                            json::Value(!on));
      report(app.run("type.setStyle", std::move(*params)));
      return;
    }
    report(menu_doors::invoke(app, ctx, id, json::Object{}));
    return;
  }
  // The transform test is needed because the Pen's traits still say path menu while a transform
  // menu is open over it; those rows are ordinary commands and take no path.
  if (ui_tools::traits(m.tool).path_menu && !m.transform) {
    report(choose_pen(app, ctx, m, e));
    return;
  }
  // The selection is turned into a path with a tolerance from 0.5 to 10, starting at 2, so the row
  // opens a form instead of running its command directly.
  if (e.action == EntryAction::WorkPathForm) {
    spec_dialog(app, id, "Make Work Path", R"({"tolerance":0.5..10=2})", json::Object{});
    return;
  }
  // Transform, selection and no-selection rows end here and run as the menu command of the same
  // id.
  report(menu_doors::invoke(app, ctx, id, json::Object{}));
}

}  // namespace brevanto::interface::canvas_tool_menu
