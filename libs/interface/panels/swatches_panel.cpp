/*
 * Shows the session's swatch library in the shared preset browser and turns what the user does
 * there into `swatches.*` commands. Each frame the panel copies the library's names into browser
 * groups, fetches a table of chip colours indexed the same way, draws, and only then handles the
 * collected events. Swatches are known by name: the selection and the open rename in the app's
 * preset state hold names, so code that renames or deletes a swatch must also keep the selection
 * in step. Command results pass through `report`, and follow-up changes that depend on success
 * wait for it.
 */
#include "interface/tools/type/session.hpp"
#include "interface/panels/swatches_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "base/fnv1a.hpp"
#include "engine/model/color_state.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/panels/preset_panels.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::swatches_ui {

namespace {
namespace swatches_panel_impl {

using preset_panels::Ev;
using Table = std::vector<std::vector<ui::Color32>>;
constexpr std::string_view kKind = "swatches";

const presets::Groups<presets::swatches::Swatch>& library(BrevantoApp& app) {
  return presets::state_of(*app.session).swatches;
}

// The display colours of every swatch, built once per swatch revision and working spaces.
std::shared_ptr<const Table> colours(BrevantoApp& app, ui::Context& ctx) {
  const Session& s = *app.session;
  fnv1a::Hasher64 h;
  const std::uint64_t rev = s.preset_revision;
  // The hasher is fed text, so the revision goes in as its eight raw bytes, one at a time. They
  // come in the machine's own order, which is enough because the key is compared only with one
  // kept in temporary memory.
  for (int i = 0; i < 8; ++i) h.update(std::string_view(reinterpret_cast<const char*>(&rev) + i, 1));
  if (s.color)
    for (const std::string* n : {&s.color->settings.working_rgb, &s.color->settings.working_cmyk, &s.color->settings.working_gray}) {
      h.update(*n);
      // The zero byte ends each name, so that "ab" followed by "c" does not hash like "a" followed
      // by "bc". Its length is given explicitly because a plain literal would stop at the zero and
      // add nothing.
      h.update(std::string_view("\0", 1));
    }
  // One slot holding the key with its table, so that tables of older keys do not pile up.
  using Slot = std::pair<std::uint64_t, std::shared_ptr<const Table>>;
  const ui::Id slot = ui::Id::from_salt("swatch-colours");
  // A hit needs the whole key to match; a slot with another key falls through to the rebuild and
  // is overwritten below.
  if (const Slot* t = ctx.memory().get_temp<Slot>(slot); t && t->first == h.value()) return t->second;
  const presets::swatches::SwatchConv conv = presets::swatches::SwatchConv::with(&s);
  auto table = std::make_shared<Table>();
  for (const auto& g : library(app)) {
    // A row is added for an empty group too, so that `(*table)[g][i]` always means item i of group
    // g in the library.
    std::vector<ui::Color32>& row = table->emplace_back();
    for (const auto& sw : g.items) {
      const std::array<float, 3> c = conv.rgb(sw.color);
      row.push_back(preset_panels::c32(c[0], c[1], c[2], 1.0f));
    }
  }
  std::shared_ptr<const Table> shared = std::move(table);
  ctx.memory().insert_temp(slot, Slot{h.value(), shared});
  return shared;
}

const std::string* text_member(const CommandResult& r, std::string_view key) {
  // Reads the command's success value, so callers check the result with `report` first. A missing
  // member and one that is not text both give null.
  const json::Value* m = r->find(key);
  return m ? m->if_string() : nullptr;
}

json::Value object(json::Object o) { return json::Value(std::move(o)); }

}  // namespace swatches_panel_impl
}  // namespace

using namespace swatches_panel_impl;

void new_swatch(BrevantoApp& app) {
  PresetUi& st = app.ui.presets;
  json::Object params;
  // The selection is only a name, so its group has to be searched for, and the first group holding
  // that name wins. With nothing selected, or a name no longer in the library, "group" is left out
  // of the parameters.
  if (const auto it = st.selected.find(kKind); it != st.selected.end())
    for (const auto& g : library(app))
      if (std::ranges::any_of(g.items, [&](const auto& sw) { return sw.name == it->second; })) {
        params["group"] = g.name;
        break;
      }
  const CommandResult r = app.run("swatches.add", object(std::move(params)));
  if (!preset_panels::report(app, r)) return;
  const std::string* n = text_member(r, "name");
  const std::string name = n ? *n : std::string();
  st.selected.insert_or_assign(std::string(kKind), name);
  st.rename = RenameEdit{std::string(kKind), name, name};
}

void new_group(BrevantoApp& app) {
  const CommandResult r = app.run("swatches.newGroup", object({{"name", "Group"}}));
  if (!preset_panels::report(app, r)) return;
  const std::string* g = text_member(r, "group");
  const std::string name = g ? *g : std::string();
  // The "group:" prefix marks the edit as a group's; a swatch's edit carries the bare name in the
  // same field. The last field is the text the edit starts with.
  app.ui.presets.rename = RenameEdit{std::string(kKind), "group:" + name, name};
}

void use_swatch(BrevantoApp& app, std::string_view name, bool background) {
  const bool used = preset_panels::report(
      app, app.run("swatches.use", object({{"swatch", name}, {"target", background ? "background" : "foreground"}})));
  // Text selected on the canvas takes a new foreground colour.
  if (used && !background) type_tool::foreground_changed(app);
}

void add_from_picker(BrevantoApp& app, const json::Value& picker) {
  // Gives a copy of the member only when it is an array of exactly n numbers. Anything else counts
  // as absent, so the caller moves on to its next source.
  auto numbers = [&](std::string_view key, std::size_t n) -> std::optional<json::Array> {
    const json::Value* m = picker.find(key);
    const json::Array* a = m ? m->if_array() : nullptr;
    if (!a || a->size() != n || !std::ranges::all_of(*a, [](const json::Value& v) { return v.is_number(); }))
      return std::nullopt;
    return *a;
  };
  // The sources are tried in order: four CMYK numbers, three Lab numbers, then the "color" text.
  // Black stays when none of them is usable.
  json::Value color("#000000");
  if (auto c = numbers("__cmyk", 4)) {
    json::Array v;
    // The picker's CMYK numbers are scaled by 100 for the command, so 0.25 becomes 25. Lab numbers
    // are passed on unscaled.
    for (const json::Value& x : *c) v.emplace_back(double(float(x.if_number()->as_f64()) * 100.0f));
    color = object({{"model", "cmyk"}, {"values", std::move(v)}});
  } else if (auto l = numbers("__lab", 3)) {
    color = object({{"model", "lab"}, {"values", std::move(*l)}});
  } else if (const json::Value* c = picker.find("color"); c && c->is_string()) {
    color = *c;
  }
  const CommandResult r = app.run("swatches.add", object({{"color", std::move(color)}}));
  if (!preset_panels::report(app, r)) return;
  const std::string* n = text_member(r, "name");
  const std::string name = n ? *n : std::string();
  app.ui.status = i18n::fmt(i18n::t("Added swatch {name}"), {{"name", name}});
  app.ui.status_is_error = false;
  app.ui.presets.selected.insert_or_assign(std::string(kKind), name);
}

void panel(BrevantoApp& app, ui::Ui& outer, ui::Rect area) {
  ui::Context& ctx = outer.ctx();
  std::vector<preset_panels::GroupView> groups;
  for (const auto& g : library(app)) {
    preset_panels::GroupView& v = groups.emplace_back();
    v.name = g.name;
    // The name fills both fields of the item, and the events bring it back as `e.item`, which the
    // commands take as "swatch".
    for (const auto& sw : g.items) v.items.push_back({sw.name, sw.name});
  }
  const std::shared_ptr<const Table> table = colours(app, ctx);
  const Tokens tk = Tokens::get(ctx);
  std::vector<Ev> events;
  ImGui::SetCursorScreenPos(ImVec2(area.min.x, area.min.y));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                 ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::BeginChild("swatches-panel", ImVec2(area.width(), area.height()), false, flags)) {
    ui::Ui ui(ctx, ImGui::GetCurrentWindow());
    // The browser works on a state moved out of the app, which holds an empty one meanwhile. It
    // must be moved back before the events are handled, since they write the selection and rename
    // into `app.ui.presets`.
    PresetUi state = std::exchange(app.ui.presets, PresetUi{});
    // Sets the chip size only when none is stored yet, so a size already in the state is kept.
    state.sizes.try_emplace(std::string(kKind), 22.0f);
    preset_panels::BrowserOpts opts;
    opts.new_tip = std::string(i18n::t("Create new swatch"));
    opts.drop_rect = app.canvas_rect;
    // Keeps 30 px free below the chips but never goes under 60: 400 px available gives 370, while
    // 70 px gives 60.
    opts.max_height = std::max(ui.available_rect().height() - 30.0f, 60.0f);
    events = preset_panels::browser(ui, state, kKind, groups, opts,
                                    [&](ui::Painter& p, ui::Rect cell, std::size_t g, std::size_t i) {
                                      // Indexes outside the colour table draw a neutral grey chip
                                      // instead of reading past its end.
                                      const bool known = g < table->size() && i < (*table)[g].size();
                                      p.rect_filled(cell, 2.0f, known ? (*table)[g][i] : ui::Color32::opaque(160, 160, 160));
                                      // The half-pixel inset puts the 1 px outline on pixel
                                      // centres, inside the cell.
                                      p.rect_stroke({{cell.min.x + 0.5f, cell.min.y + 0.5f}, {cell.max.x - 0.5f, cell.max.y - 0.5f}},
                                                    2.0f, 1.0f, tk.separator);
                                    });
    app.ui.presets = std::move(state);
  }
  // Dear ImGui needs EndChild after every BeginChild, even one that returned false.
  ImGui::EndChild();
  const ui::Modifiers m = ctx.input().modifiers;
  const bool background = m.alt || m.ctrl || m.super_;
  PresetUi& st = app.ui.presets;
  for (const Ev& e : events) {
    switch (e.tag) {
      case Ev::Tag::Select:
        st.selected.insert_or_assign(std::string(kKind), e.item);
        use_swatch(app, e.item, background);
        break;
      case Ev::Tag::Activate:
        st.selected.insert_or_assign(std::string(kKind), e.item);
        st.rename = RenameEdit{std::string(kKind), e.item, e.item};
        break;
      case Ev::Tag::DropAt: break;
      case Ev::Tag::Rename:
        if (preset_panels::report(app, app.run("swatches.rename", object({{"swatch", e.item}, {"name", e.name}})))) {
          const auto it = st.selected.find(kKind);
          // The selection follows the new name only if it pointed at the renamed swatch; otherwise
          // it stays where it was.
          if (it != st.selected.end() && it->second == e.item) it->second = e.name;
        }
        break;
      case Ev::Tag::Delete:
        if (preset_panels::report(app, app.run("swatches.delete", object({{"swatch", e.item}}))))
          st.selected.erase(std::string(kKind));
        break;
      case Ev::Tag::Move: (void)preset_panels::report(app, app.run("swatches.move", object({{"swatch", e.item}, {"to", e.to}}))); break;
      case Ev::Tag::RenameGroup:
        (void)preset_panels::report(app, app.run("swatches.renameGroup", object({{"group", e.group}, {"name", e.name}})));
        break;
      case Ev::Tag::DeleteGroup: (void)preset_panels::report(app, app.run("swatches.deleteGroup", object({{"group", e.group}}))); break;
      case Ev::Tag::NewGroup: new_group(app); break;
      case Ev::Tag::New: new_swatch(app); break;
    }
  }
}

}  // namespace brevanto::interface::swatches_ui
