/*
 * Shows the active document's paths as a list with thumbnails, a row menu and a footer of buttons,
 * and turns clicks into commands. Each frame path_rows rebuilds the rows from the document, and
 * row_key gives each the string that links it to the stored selection, the open menu and the
 * "name" parameter of path commands. Rows, menu and footer don't run commands themselves: they
 * fill one shared Pending slot, which show runs after its windows are closed. Other code reads the
 * selection through active_path_name and with_active_path.
 */
#include "interface/tools/vector/paths_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/registry.hpp"
#include "engine/editing/path_forms.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/canvas_popup.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/memory.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::paths_panel {

namespace {

// The row height is the 28-point thumbnail plus 4 points above and below, the offsets draw_row
// uses; change them together.
constexpr float kRowHeight = 36.0f, kMenuRow = 22.0f;

// The open row menu: the row it belongs to (by key, in its document) and where it opened.
struct Menu {
  // An id and a key are kept rather than pointers, because the rows are rebuilt each frame.
  // context_menu looks the row up again before it uses it.
  DocId doc;
  std::string key;
  ui::Vec2 pos;
};
// One id serves as the memory key of the Menu record, the popup's mark and the area's id, so
// opening, drawing and closing refer to the same menu.
const ui::Id kMenuId = ui::Id::from_salt("paths-panel-menu");

bool saved(const Document& doc, std::string_view name) {
  return std::any_of(doc.paths.begin(), doc.paths.end(), [&](const NamedPath& p) { return p.name == name; });
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Whether the active layer holds pixels that Fill and Stroke Path can paint: a pixel layer,
// or a text, shape or smart-object layer with rendered pixels.
bool holds_pixels(const Layer* l) {
  if (l == nullptr) return false;
  switch (l->content.kind()) {
    case LayerContent::Kind::Raster:
    case LayerContent::Kind::Text:
    case LayerContent::Kind::Smart: return true;
    // A shape is the one kind asked for its cache; the three kinds above count on their kind
    // alone.
    case LayerContent::Kind::Shape: {
      const ShapeLayer* s = l->content.get_if<LayerContent::Shape>();
      return s != nullptr && s->cache.has_value();
    }
    default: return false;
  }
}

// The row's thumbnail: the page in light grey, fitted into a 28-point box, the path on it.
void thumb(ui::Painter& p, ui::Rect box, const Document& doc, const vector::Path& path, bool pro) {
  // The lower bound of 1 keeps the divisions below defined for an empty page. A 4000 x 1000
  // document gives m = 4000, a page of 28 x 7 points and a scale of 0.007.
  const double w = std::max<double>(doc.width, 1.0), h = std::max<double>(doc.height, 1.0), m = std::max(w, h);
  const float pw = std::max(1.0f, float(28.0 * w / m)), ph = std::max(1.0f, float(28.0 * h / m));
  const ui::Vec2 c = box.center();
  const ui::Rect page{{c.x - pw / 2, c.y - ph / 2}, {c.x + pw / 2, c.y + ph / 2}};
  p.rect_filled(page, 0.0f, pro ? ui::Color32::opaque(222, 222, 222) : ui::Color32::opaque(240, 240, 240));
  // The smaller ratio matters when a side was raised to 1 point: 10000 x 10 gives 0.0028 across
  // but 0.1 down, and taking 0.1 would throw the path far outside the box.
  const double scale = std::min(double(pw) / w, double(ph) / h);
  const double ox = c.x - w / 2 * scale, oy = c.y - h / 2 * scale;
  for (const vector::Subpath& sp : path.subpaths) {
    std::vector<ui::Vec2> pts;
    const auto segs = sp.segments();
    auto map = [&](Point q) { return ui::Vec2{float(ox + q.x * scale), float(oy + q.y * scale)}; };
    // A subpath without segments yields at most one point, which the size test before the polyline
    // drops, so a lone anchor leaves no mark in the thumbnail.
    if (segs.empty()) {
      if (!sp.knots.empty()) pts.push_back(map(sp.knots.front().anchor));
    } else {
      for (const vector::Segment& s : segs)
        for (int k = 0; k <= 16; ++k) {
          // The cubic Bezier formula with weights u^3, 3u^2t, 3ut^2 and t^3. Seventeen samples
          // include both ends, so neighbouring segments meet without a gap.
          const double t = k / 16.0, u = 1.0 - t;
          const Point q{u * u * u * s[0].x + 3 * u * u * t * s[1].x + 3 * u * t * t * s[2].x + t * t * t * s[3].x,
                        u * u * u * s[0].y + 3 * u * u * t * s[1].y + 3 * u * t * t * s[2].y + t * t * t * s[3].y};
          pts.push_back(map(q));
        }
    }
    if (pts.size() >= 2) p.polyline(pts, 1.0f, ui::Color32::opaque(40, 40, 40), sp.closed && pts.size() > 2);
  }
}

// Wrapping text in the faint colour.
void faint_text(std::string_view text, const Tokens& tk) {
  const ui::Color32 c = tk.text_faint;
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f));
  // The fixed "%s" keeps a percent sign in the text from being read as a format, and the
  // std::string supplies the terminator a string_view may lack.
  ImGui::TextWrapped("%s", std::string(text).c_str());
  ImGui::PopStyleColor();
}

using Pending = std::optional<std::pair<std::string, json::Value>>;

// Draws one row and records what was done to it. `selected` is the selection the frame began with
// and decides the highlight; a click writes to `select` instead, so the highlight moves on the
// next frame. The returned rectangle feeds log_rows.
ui::Rect draw_row(ui::Ui& ui, const Document& doc, const PathEntry& e, const std::string& selected, std::string& select,
                  Pending& pending, const Tokens& tk) {
  ui::Context& ctx = ui.ctx();
  const ui::Rect avail = ui.available_rect();
  const ui::Rect row = ui::Rect::from_min_size(avail.min, {std::max(avail.width(), 1.0f), kRowHeight});
  // Reserves the row's space in the layout, since the painting below uses absolute positions and
  // would not move the cursor for the next row.
  ImGui::Dummy(ImVec2(row.width(), row.height()));
  const std::string key = row_key(e);
  const ui::Response r = ui.interact(row, ui.make_id("path-row").with(key), ui::Sense::click_only());
  ui::Painter p = ui.paint();
  if (key == selected) {
    if (tk.row_selected.a != 0) p.rect_filled(row, 0.0f, tk.row_selected);
  } else if (r.hovered) {
    const ui::Color32 h = tk.control_hover;
    // Halves a channel, rounding up: 255 gives 128 and 1 stays 1. The sum is computed as int, so
    // 255 + 1 does not wrap.
    auto half = [](std::uint8_t v) { return std::uint8_t((v + 1) / 2); };
    p.rect_filled(row, 0.0f, ui::Color32{half(h.r), half(h.g), half(h.b), half(h.a)});
  }
  thumb(p, ui::Rect::from_min_size({row.min.x + 8, row.min.y + 4}, {28, 28}), doc, e.path, tk.pro != 0);
  // The work path's label is fixed text and gets translated; saved and layer names contain the
  // document's own words and are shown as they are.
  const std::string name = e.kind == PathEntryKind::WorkPath ? std::string(i18n::t(e.name)) : e.name;
  if (!name.empty()) {
    // A null font means either a saved path or a missing italic face. Push and pop test the same
    // pointer, so the font stack stays balanced in both cases.
    ImFont* italic = e.kind != PathEntryKind::SavedPath ? ctx.fonts().font_named("Inter-Italic") : nullptr;
    if (italic) ImGui::PushFont(italic);
    p.text({row.min.x + 46, row.center().y - ui::Painter::text_size(name, 12.0f).y / 2}, name, 12.0f, tk.text);
    if (italic) ImGui::PopFont();
  }
  ui.report(r, ui::Role::Label, e.name, key == selected ? "selected" : "");
  if (r.clicked) select = key;
  // Double-clicking the work path saves it under the next free name, with the same command and
  // parameters as Save Path in the row menu.
  if (r.double_clicked && e.kind == PathEntryKind::WorkPath)
    pending = {"path.rename", json::Object{{"name", "work"}, {"to", new_path_name(doc)}}};
  if (r.secondary_clicked)
    if (const auto at = ctx.input().pointer_pos()) {
      ctx.memory().insert_temp(kMenuId, Menu{doc.id, key, *at});
      canvas_popup::mark_open(ctx, kMenuId);
    }
  return row;
}

// The rows where they were drawn, logged at debug level whenever the line changes (the
// end-to-end tests find the rows by it, as the program exports no accessibility tree).
void log_rows(ui::Context& ctx, const std::vector<std::pair<std::string, ui::Rect>>& placed, const std::string& selected,
              const std::vector<PathEntry>& rows) {
  // Builds entries such as " [Path 1 8,40 200x36 selected]". The name is appended to the string
  // and not printed into the fixed buffer, so a long name cannot cut off the numbers.
  std::string line = "paths panel rows:";
  for (std::size_t i = 0; i < placed.size() && i < rows.size(); ++i) {
    const ui::Rect& r = placed[i].second;
    char at[96];
    std::snprintf(at, sizeof at, " %d,%d %dx%d%s]", int(std::lround(r.min.x)), int(std::lround(r.min.y)),
                  int(std::lround(r.width())), int(std::lround(r.height())),
                  row_key(rows[i]) == selected ? " selected" : "");
    line += " [" + placed[i].first + at;
  }
  // A reference into the context's memory, so the assignment at the end is what the next frame
  // compares with. Without it the same line would be logged on every frame.
  std::string& last = ctx.memory().temp_or_default<std::string>(ui::Id::from_salt("paths-panel-rows").with("logged"));
  if (line == last) return;
  logging::log(logging::Level::Debug, "brevanto_ui::paths_panel", line);
  last = std::move(line);
}

void context_menu(ui::Ui& ui, const Document& doc, const std::vector<PathEntry>& rows, bool pixels, Pending& pending) {
  ui::Context& ctx = ui.ctx();
  const Menu* open = ctx.memory().get_temp<Menu>(kMenuId);
  if (open == nullptr) return;
  // Copied because remove_temp below discards the stored record while its values may still be
  // needed.
  const Menu m = *open;
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const PathEntry& e) { return row_key(e) == m.key; });
  // The menu closes when another document is active, when its row is gone (for example after a
  // delete) or on Escape. Past this point `row` is valid.
  if (m.doc != doc.id || row == rows.end() || ctx.input().key_pressed(ui::Key::Escape)) {
    ctx.memory().remove_temp<Menu>(kMenuId);
    return;
  }
  const std::vector<MenuItem> items = menu_items(doc, *row, pixels);
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  const ImGuiStyle& style = ImGui::GetStyle();
  // The menu is as tall as its items, capped by the screen but with the cap no lower than 120
  // points. menu_items returns at most five items, 5 x 22 = 110, so scrolling starts to matter
  // once a menu grows beyond that.
  const float height = std::min(float(items.size()) * kMenuRow, std::max(120.0f, screen.y - 2 * style.WindowPadding.y - 10));
  const ui::Vec2 size{190 + 2 * style.WindowPadding.x, height + 2 * style.WindowPadding.y};
  ui::AreaOptions options;
  options.order = ui::Order::Foreground;
  options.fixed_pos = canvas_popup::place({m.pos.x, m.pos.y}, size, {{0, 0}, {screen.x, screen.y}});
  options.frame = true;
  options.constrain = false;
  bool chosen = false;
  (void)ui.area(kMenuId, options, [&](ui::Ui& body) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    ImGui::BeginChild("paths-menu-scroll", ImVec2(190.0f, height), false, ImGuiWindowFlags_NoBackground);
    {
      ui::Ui inner(body.ctx(), ImGui::GetCurrentWindow());
      for (const MenuItem& it : items)
        if (canvas_popup::menu_row(inner, i18n::t(it.label), 190.0f, kMenuRow, it.enabled, false) && it.enabled) {
          pending = {std::string(it.command), it.params};
          chosen = true;
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
  });
  // Uses the same position and size as the area drawn above, so a press on the menu's own padding
  // does not count as outside.
  if (chosen || canvas_popup::outside_pressed(ctx, kMenuId, ui::Rect::from_min_size(*options.fixed_pos, size)))
    ctx.memory().remove_temp<Menu>(kMenuId);
}

void footer(ui::Ui& ui, const std::vector<FooterButton>& buttons, const Tokens& tk, Pending& pending) {
  const ui::Rect avail = ui.available_rect();
  const ui::Rect bar = ui::Rect::from_min_size(avail.min, {avail.width(), tk.pro != 0 ? 23.0f : 21.0f});
  ImGui::Dummy(ImVec2(bar.width(), bar.height()));
  ui.paint().line({bar.min.x - 8, bar.min.y + 0.5f}, {bar.max.x + 8, bar.min.y + 0.5f}, 1, tk.separator);
  // The buttons are placed by absolute position, which moves the layout cursor; it is put back at
  // the end so that later content starts below the bar.
  const ImVec2 keep = ImGui::GetCursorScreenPos();
  float right = bar.max.x;
  const float top = bar.min.y + 1 + (30.0f - 26.0f) / 2;
  // Right to left, the trash first, so that they read in order from the left.
  for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
    // Each button is 26 points wide with a gap of 2: with the bar ending at x = 200, the trash
    // starts at 174 and the next button at 146.
    right -= 26;
    ImGui::SetCursorScreenPos(ImVec2(right, top));
    right -= 2;
    ImGui::PushID(std::string(it->command).c_str());
    ImGui::PushID(std::string(it->tip).c_str());
    if (icons::button_with_icon_size(ui, it->icon, false, it->tip, 26, 14).clicked)
      pending = {std::string(it->command), it->params};
    ImGui::PopID();
    ImGui::PopID();
  }
  ImGui::SetCursorScreenPos(keep);
}

}  // namespace

// Lists saved paths in document order, then the work path, then the active layer's path. The
// entries hold copies, so they stay usable when the document changes.
std::vector<PathEntry> path_rows(const Document& doc, std::optional<LayerId> active) {
  std::vector<PathEntry> out;
  // Room for one work path and one layer path: the branches below add a shape's path or a vector
  // mask, not both.
  out.reserve(doc.paths.size() + 2);
  for (const NamedPath& p : doc.paths) out.push_back({p.name, p.path, PathEntryKind::SavedPath});
  if (doc.work_path) out.push_back({"Work Path", *doc.work_path, PathEntryKind::WorkPath});
  if (active)
    if (const Layer* l = doc.layer(*active)) {
      // The suffixes " Shape Path" and " Vector Mask" are more than labels: footer_buttons and
      // menu_items test for them to tell the two kinds of layer row apart, so they must change
      // together.
      if (const ShapeLayer* s = l->content.get_if<LayerContent::Shape>())
        out.push_back({l->name + " Shape Path", s->path, PathEntryKind::LayerPath});
      else if (l->vector_mask)
        out.push_back({l->name + " Vector Mask", l->vector_mask->path, PathEntryKind::LayerPath});
    }
  return out;
}

// A saved path is keyed by its name, while the other two kinds use the fixed words "work" and
// "layer". These strings go unchanged into the commands as "name".
std::string row_key(const PathEntry& e) {
  switch (e.kind) {
    case PathEntryKind::SavedPath: return e.name;
    case PathEntryKind::WorkPath: return "work";
    case PathEntryKind::LayerPath: break;
  }
  return "layer";
}

// Chooses the path the footer acts on. No selection, or "layer" when the active layer has no path
// row, falls back to "work"; another key is returned without checking that it still exists.
std::string target_key(const std::string& selected, bool has_layer_row) {
  if (selected.empty() || (selected == "layer" && !has_layer_row)) return "work";
  return selected;
}

std::string new_path_name(const Document& doc) {
  // Counting starts after the number of saved paths and skips names in use: with "Path 1" and
  // "Path 3" saved, it tries "Path 3" first and returns "Path 4".
  for (std::size_t n = doc.paths.size() + 1;; ++n) {
    std::string name = "Path " + std::to_string(n);
    if (!saved(doc, name)) return name;
  }
}

std::string duplicate_name(const Document& doc, std::string_view name) {
  // The suffix is added to the full name, so copying "Path 1" gives "Path 1 copy 1", and copying
  // that gives "Path 1 copy 1 copy 1".
  for (std::size_t n = 1;; ++n) {
    std::string out = std::string(name) + " copy " + std::to_string(n);
    if (!saved(doc, out)) return out;
  }
}

std::string hex_colour(const std::array<float, 4>& c) {
  // Maps a channel from 0..1 to 0..255: 0.5 becomes 127.5, rounds to 128 and prints as 80. NaN and
  // both infinities become 0, since converting a NaN to unsigned is undefined.
  auto byte = [](float v) {
    const double x = std::isfinite(v) ? std::clamp(double(v), 0.0, 1.0) : 0.0;
    return unsigned(std::min(255.0, std::round(x * 255.0)));
  };
  // Exactly "#", six digits and the terminator. The fourth component, c[3], is not written.
  char out[8];
  std::snprintf(out, sizeof out, "#%02x%02x%02x", byte(c[0]), byte(c[1]), byte(c[2]));
  return out;
}

std::vector<FooterButton> footer_buttons(const Document& doc, const std::vector<PathEntry>& rows,
                                         const std::string& target, const std::array<float, 4>& foreground) {
  const json::Value named = json::Object{{"name", target}};
  // Listed in reading order from the left. The trash must stay last, because the replacement below
  // overwrites out.back().
  std::vector<FooterButton> out{
      {"paint-bucket", "Fill path with foreground color", "path.fill",
       json::Object{{"name", target}, {"color", hex_colour(foreground)}}},
      {"circle", "Stroke path with brush", "path.stroke", json::Object{{"name", target}, {"tool", "brush"}}},
      {"square-dashed", "Load path as a selection", "path.toSelection", named},
      {"spline", "Make work path from selection", "select.toWorkPath", json::Object{{"tolerance", 2.0}}},
      {"square", "Add vector mask", "layer.vectorMask.fromPath", named},
      {"square-plus", "Create new path", "path.set",
       json::Object{{"name", new_path_name(doc)}, {"path", json::Object{{"subpaths", json::Array{}}}}}},
      {"trash", "Delete path", "path.delete", named},
  };
  const bool shape_row = std::any_of(rows.begin(), rows.end(), [](const PathEntry& e) {
    return e.kind == PathEntryKind::LayerPath && ends_with(e.name, " Shape Path");
  });
  // A "layer" target that is no shape path is taken to be a vector mask, which has its own delete
  // command without a name. target_key returns "layer" just when a layer row exists.
  if (target == "layer" && !shape_row) out.back() = {"trash", "Delete vector mask", "layer.vectorMask.delete", json::Object{}};
  return out;
}

std::vector<MenuItem> menu_items(const Document& doc, const PathEntry& row, bool layer_holds_pixels) {
  const std::string key = row_key(row);
  std::vector<MenuItem> out{
      {"Make Selection", "path.toSelection", json::Object{{"name", key}}},
      {"Fill Path", "path.fill", json::Object{{"name", key}}, layer_holds_pixels},
      {"Stroke Path", "path.stroke", json::Object{{"name", key}, {"tool", "brush"}}, layer_holds_pixels},
  };
  if (row.kind == PathEntryKind::WorkPath)
    out.push_back({"Save Path", "path.rename", json::Object{{"name", "work"}, {"to", new_path_name(doc)}}});
  // The copy is a new saved path built from the row's geometry, so this also works for a layer's
  // path: "Leaf Vector Mask" becomes "Leaf Vector Mask copy 1".
  if (row.kind != PathEntryKind::WorkPath)
    out.push_back({"Duplicate Path", "path.set",
                   json::Object{{"name", duplicate_name(doc, row.name)}, {"path", vector_cmds::path_json(row.path)}}});
  if (row.kind != PathEntryKind::LayerPath) out.push_back({"Delete Path", "path.delete", json::Object{{"name", key}}});
  if (row.kind == PathEntryKind::LayerPath && ends_with(row.name, " Vector Mask"))
    out.push_back({"Delete Vector Mask", "layer.vectorMask.delete", json::Object{}});
  return out;
}

// Returns the selected row's key if that row still exists, else "work", else "layer". A document
// with saved paths alone and no valid selection gives none: a saved path is not picked by default.
std::optional<std::string> active_path_name(const BrevantoApp& app) {
  const Session& s = *app.session;
  if (!s.active || *s.active >= s.docs.size()) return std::nullopt;
  const std::vector<PathEntry> rows = path_rows(*s.docs[*s.active].doc, s.docs[*s.active].active_layer);
  const std::string& selected = app.ui.paths_selection;
  bool work = false, layer = false;
  for (const PathEntry& e : rows) {
    if (row_key(e) == selected) return selected;
    work = work || e.kind == PathEntryKind::WorkPath;
    layer = layer || e.kind == PathEntryKind::LayerPath;
  }
  if (work) return std::string("work");
  if (layer) return std::string("layer");
  return std::nullopt;
}

// Adds the selected path to the parameters of commands flagged kNewMaskedLayer and returns those
// of other commands unchanged.
json::Value with_active_path(BrevantoApp& app, std::string_view id, json::Value params) {
  const CommandSpec* row = find(id);
  if (row == nullptr || !row->has(kNewMaskedLayer)) return params;
  // A path named by the caller wins over the panel's selection.
  if (params.find("path") != nullptr) return params;
  const Session& s = *app.session;
  if (!s.active || *s.active >= s.docs.size()) return params;
  const Document& doc = *s.docs[*s.active].doc;
  const std::string& selected = app.ui.paths_selection;
  if (selected.empty() || selected == "layer") return params;
  // The selection is a plain string that can outlive its path, for example after a delete or a
  // change of document, so it is checked against the active document first.
  if (!(saved(doc, selected) || (selected == "work" && doc.work_path))) return params;
  // Parameters that are not an object are replaced by an empty one, which is what makes the
  // if_object() dereference on the next line valid.
  json::Value out = params.is_object() ? std::move(params) : json::Value(json::Object{});
  out.if_object()->insert_or_assign("path", selected);
  return out;
}

void show(BrevantoApp& app, ui::Ui& outer, ui::Rect area) {
  ui::Context& ctx = outer.ctx();
  ImGui::SetCursorScreenPos(ImVec2(area.min.x, area.min.y));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                 ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
  Pending pending;
  if (ImGui::BeginChild("paths-panel", ImVec2(area.width(), area.height()), false, flags)) {
    ui::Ui ui(ctx, ImGui::GetCurrentWindow());
    const Tokens tk = Tokens::get(ctx);
    Session& s = *app.session;
    if (!s.active || *s.active >= s.docs.size()) {
      faint_text(i18n::t("No document"), tk);
      ctx.memory().remove_temp<Menu>(kMenuId);
    } else {
      // A copy, so that the command run at the end cannot pull the rows from under the panel.
      const std::shared_ptr<const Document> doc = s.docs[*s.active].doc;
      const std::optional<LayerId> active = s.docs[*s.active].active_layer;
      const std::vector<PathEntry> rows = path_rows(*doc, active);
      const bool layer_row =
          std::any_of(rows.begin(), rows.end(), [](const PathEntry& e) { return e.kind == PathEntryKind::LayerPath; });
      // Repeats the bar heights used in footer; if the two differ, the space left under the list
      // no longer fits the bar.
      const float bar = tk.pro != 0 ? 23.0f : 21.0f, footer_h = bar + ImGui::GetStyle().ItemSpacing.y;
      const float avail = ui.available_rect().height();
      // With a 23-point bar and a spacing of 4, the footer needs 27 points and is pinned to the
      // bottom above 87. In a shorter panel the list sizes itself to its rows and the footer
      // follows it.
      const bool pinned = avail > footer_h + 60.0f;
      // Clicks change this copy, and it is stored after the footer is drawn, so rows, log and
      // footer all work from one selection within a frame.
      std::string select = app.ui.paths_selection;
      ImGui::BeginChild("paths-list", ImVec2(0.0f, pinned ? avail - footer_h : 0.0f), false,
                        ImGuiWindowFlags_NoBackground | (pinned ? 0 : ImGuiWindowFlags_AlwaysAutoResize));
      {
        ui::Ui list(ctx, ImGui::GetCurrentWindow());
        std::vector<std::pair<std::string, ui::Rect>> placed;
        for (const PathEntry& e : rows)
          placed.emplace_back(e.name, draw_row(list, *doc, e, app.ui.paths_selection, select, pending, tk));
        log_rows(ctx, placed, app.ui.paths_selection, rows);
        if (rows.empty()) {
          faint_text(i18n::t("Draw with the Pen tool (P) or make a work path from a selection."), tk);
        }
        // Below the rows: a click empties the selection.
        const ui::Rect rest = list.available_rect();
        const ui::Rect below = ui::Rect::from_min_size(rest.min, {std::max(rest.width(), 1.0f),
                                                                  std::clamp(rest.height(), 1.0f, 4000.0f)});
        if (list.interact(below, list.make_id("paths-deselect"), ui::Sense::click_only()).clicked) select.clear();
      }
      ImGui::EndChild();
      context_menu(ui, *doc, rows, holds_pixels(active ? doc->layer(*active) : nullptr), pending);
      // Drawn after the menu, so a button clicked in the same frame replaces a command the menu
      // left in `pending`.
      footer(ui, footer_buttons(*doc, rows, target_key(app.ui.paths_selection, layer_row), s.tool.foreground), tk,
             pending);
      app.ui.paths_selection = std::move(select);
    }
  }
  // ImGui requires EndChild whatever BeginChild returned, hence its place outside the if.
  ImGui::EndChild();
  // Run once the child windows are closed and the new selection is stored, so a command that
  // changes the session or the selection does not meet a half-drawn panel or get overwritten.
  if (pending) {
    const CommandResult r = app.run(pending->first, std::move(pending->second));
    if (!r) {
      app.ui.status = r.error();
      app.ui.status_is_error = true;
    }
  }
}

}  // namespace brevanto::interface::paths_panel
