/*
 * Connects the Puppet Warp session to the application: opening and closing it, its input, canvas
 * preview, overlay and options bar. begin builds a session with a mesh and stores it in the app's
 * puppet slot; pointer, control and options_bar then change it, and display_doc and draw_overlay
 * show the result. The slot is the one shared state, and empty means closed. commit and cancel
 * clear it, so a reference into the session must not be used after either of them. The session's
 * generation number links edits to the picture: display_doc renders again when it has moved on.
 */
#include "interface/workspaces/puppet/puppet_ui.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>
#include <utility>

#include <imgui.h>

#include "algo/puppet/puppet.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/notices.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/workspaces/distort_common/distort_common.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/input.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::puppet_ui {

namespace {

constexpr std::string_view kLog = "brevanto_ui::puppet";

json::Value flag_answer(std::string_view key) { return json::Value(json::Object{{std::string(key), json::Value(true)}}); }


}  // namespace

// The session is built in a local and stored only once its mesh has triangles, so a refusal leaves
// an already open workspace in place.
std::optional<std::string> begin(BrevantoApp& app, std::string_view command) {
  if (app.ui.transform) return std::string("finish Free Transform first");
  auto px = distort_ui::active_pixels(app);
  if (!px) return std::move(px.error());
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::string("no document");
  const Layer* l = st->doc->layer(px->layer);
  if (l == nullptr) return std::string("no layer");
  // Taken before the surface is moved into the session below; afterwards px->surface no longer
  // holds the pixels.
  const Rect bounds = px->surface.content_bounds();
  if (bounds.is_empty()) return std::string("Could not use Puppet Warp: the layer is empty");
  PuppetSession s;
  s.command = std::string(command);
  s.surface = std::move(px->surface);
  s.backdrop = distort_ui::without_layer(*st->doc, px->layer);
  s.tex_id = app.transform_counter++;
  s.layer = px->layer;
  s.bounds = bounds;
  s.alpha = l->opacity * l->fill_opacity;
  // Needs surface and bounds, so it follows their assignment. It uses the default density and
  // expansion, and there are no pins yet.
  s.rebuild_mesh();
  if (s.mesh.triangles.empty()) return std::string(kNoOpaque);
  distort_ui::puppet_slot(app) = std::move(s);
  logging::log(logging::Level::Info, kLog,
               "opened on " + l->name + " with " + std::to_string(distort_ui::puppet_slot(app)->mesh.triangles.size()) +
                   " triangles");
  return std::nullopt;
}

CommandResult commit(BrevantoApp& app) {
  auto& slot = distort_ui::puppet_slot(app);
  if (!slot) return flag_answer("committed");
  json::Value answer = flag_answer("committed");
  // Running a command for pins that sit at rest would add a step without an effect, so that case
  // just closes with a status text.
  if (slot->changes()) {
    const json::Value params = slot->commit_params();
    logging::log(logging::Level::Info, kLog, "running " + slot->command + " " + json::write_compact(params));
    CommandResult r = app.run(slot->command, params);
    if (!r) {
      // The pins stay: the workspace is still open and Enter can be pressed again.
      // The workspace covers the status line: the error shows as a notice above it.
      notices::error(app, r.error());
      logging::log(logging::Level::Info, kLog, "commit refused: " + r.error());
      // Returns before the reset below, so the slot keeps the session on a refusal.
      return r;
    }
    answer.if_object()->emplace("result", std::move(*r));
  } else {
    // Nothing ran: the user hears why the workspace closed without a step.
    app.ui.status = "Puppet Warp: no pin was moved, so the layer is unchanged";
    app.ui.status_is_error = false;
  }
  slot.reset();
  logging::log(logging::Level::Info, kLog, "committed");
  return answer;
}

void cancel(BrevantoApp& app) {
  if (!distort_ui::puppet_slot(app)) return;
  distort_ui::puppet_slot(app).reset();
  logging::log(logging::Level::Info, kLog, "cancelled");
}

// commit and cancel are honoured without an open workspace and answer with success; settings need
// one. If both flags are true, commit wins.
CommandResult control(BrevantoApp& app, const json::Value& ui) {
  const json::Object* o = ui.if_object();
  const auto flag = [&](std::string_view key) {
    if (o == nullptr) return false;
    const auto it = o->find(key);
    return it != o->end() && it->second.if_bool() != nullptr && *it->second.if_bool();
  };
  if (flag("commit")) return commit(app);
  if (flag("cancel")) {
    cancel(app);
    return flag_answer("cancelled");
  }
  if (!distort_ui::puppet_slot(app)) return std::unexpected(std::string(i18n::t("Puppet Warp is not active")));
  if (auto bad = distort_ui::puppet_slot(app)->apply_settings(ui)) return std::unexpected(std::move(*bad));
  // A successful call answers with the full state, so an object without known settings serves as a
  // query.
  return distort_ui::puppet_slot(app)->describe();
}

bool pointer(BrevantoApp& app, const PointerEvent& e, bool alt, double view_scale) {
  if (!distort_ui::puppet_slot(app)) return false;
  // The tolerance is derived from the view scale on each event, so pins stay equally easy to hit
  // on screen at different zoom levels.
  distort_ui::puppet_slot(app)->pointer(e, alt, pin_tolerance(view_scale));
  return true;
}

// Returns true for as long as a workspace was open on entry, also when Enter or Escape has just
// closed it, and asks for a repaint so that the closing shows. Enter is tried first; the keys
// count only without modifiers.
bool keys(BrevantoApp& app, ui::Context& ctx) {
  if (!distort_ui::puppet_slot(app)) return false;
  ui::InputState& in = ctx.input();
  if (in.consume_key(ui::Modifiers::none(), ui::Key::Enter))
    (void)commit(app);
  else if (in.consume_key(ui::Modifiers::none(), ui::Key::Escape))
    cancel(app);
  ctx.request_repaint();
  return true;
}

std::optional<canvas::Shown> display_doc(BrevantoApp& app, std::size_t slot) {
  if (!distort_ui::puppet_slot(app) || slot >= app.session->docs.size()) return std::nullopt;
  PuppetSession& s = *distort_ui::puppet_slot(app);
  // The session belongs to one document, recognised by the backdrop's id, so other open documents
  // keep their normal display.
  if (app.session->docs[slot].doc->id != s.backdrop->id) return std::nullopt;
  // Rendering is the costly part, so the result is kept until generation changes. Without a solver
  // the layer's pixels are used unwarped.
  if (!s.shown || s.shown_generation != s.generation) {
    // The layer drawn through the deformed mesh into the document without it.
    auto warped = s.solver ? puppet::render(s.surface, s.bounds, *s.solver, s.deformed, s.order, transform::Interp::Bilinear)
                           : std::expected<Surface, AllocationError>(s.surface);
    // Works on a copy, because the backdrop is shared and has to stay free of the layer for the
    // next render.
    auto doc = std::make_shared<Document>(*s.backdrop);
    if (Layer* l = doc->layer_mut(s.layer)) {
      // Visibility is taken from the live document, so a layer that is hidden there, or no longer
      // exists, does not appear in the preview.
      l->visible = app.session->docs[slot].doc->layer(s.layer) != nullptr &&
                   app.session->docs[slot].doc->layer(s.layer)->visible;
      // If the render ran out of memory, the layer keeps the pixels it has in the backdrop and the
      // preview is still shown.
      if (warped) {
        if (Surface* px = l->content.get_if<LayerContent::Raster>()) *px = std::move(*warped);
      }
    }
    s.shown = std::move(doc);
    s.shown_generation = s.generation;
  }
  // The session number sits above the low 20 bits of generation: tex_id 3 with generation 5 gives
  // 3145733. The mask keeps a long session from running into the next one's numbers; the low part
  // repeats after 1048576 solves.
  return canvas::Shown{s.shown, canvas::keys::warp((s.tex_id << 20) + (s.generation & 0xFFFFF))};
}

void draw_overlay(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& x, std::size_t slot) {
  if (!distort_ui::puppet_slot(app) || !app.session->active || *app.session->active != slot) return;
  const PuppetSession& s = *distort_ui::puppet_slot(app);
  ui::Painter p = ui.paint();
  const auto screen = [&](const Vec2& d) {
    const auto q = x.to_screen({static_cast<float>(d[0]), static_cast<float>(d[1])});
    return ui::Vec2{q[0], q[1]};
  };
  if (s.show_mesh) {
    // Neighbouring triangles share edges. Drawing a shared edge twice would make the translucent
    // line darker, so each pair is remembered.
    std::unordered_set<std::uint64_t> seen;
    const std::size_t n = std::min(s.deformed.size(), s.mesh.vertices.size());
    for (const auto& t : s.mesh.triangles)
      for (int k = 0; k < 3; ++k) {
        std::size_t a = t[k], b = t[(k + 1) % 3];
        // Sorting makes 7-4 and 4-7 the same edge. It also means that testing b against n covers
        // a.
        if (a > b) std::swap(a, b);
        // Both indices are packed into 64 bits, a in the upper half, which is unique as long as
        // they fit in 32 bits.
        if (b >= n || !seen.insert((std::uint64_t{a} << 32) | b).second) continue;
        p.line(screen(s.deformed[a]), screen(s.deformed[b]), 0.6f, ui::Color32{24, 24, 24, 150});
      }
  }
  for (std::size_t i = 0; i < s.pins.size(); ++i) {
    const ui::Vec2 c = screen(s.pins[i].dst);
    p.circle_filled(c, 5.5f, ui::Color32::opaque(255, 214, 10));
    p.circle_stroke(c, 5.5f, 1.25f, ui::Color32::opaque(0, 0, 0));
    if (s.selected && *s.selected == i) {
      p.circle_filled(c, 2.0f, ui::Color32::opaque(0, 0, 0));
      if (const auto r = s.pins[i].rotate) {
        // The angle is in degrees. Screen y grows downwards, so 90 makes the hand point down and
        // positive angles turn clockwise.
        const double a = *r * 3.14159265358979323846 / 180.0;
        p.circle_stroke(c, 18.0f, 1.0f, ui::Color32::opaque(255, 255, 255));
        p.line(c, {c.x + 18.0f * static_cast<float>(std::cos(a)), c.y + 18.0f * static_cast<float>(std::sin(a))}, 1.0f,
               ui::Color32::opaque(255, 255, 255));
      }
    }
  }
}

// Lays the controls out from left to right with x as a running cursor and returns the width used,
// including the 8-point gap after the last one. Edits are gathered in flags and applied once at
// the end.
float options_bar(BrevantoApp& app, ui::Ui& ui, float x, float mid) {
  if (!distort_ui::puppet_slot(app)) return 0.0f;
  PuppetSession& s = *distort_ui::puppet_slot(app);
  const float start = x;
  const auto place = [&](float h) { ImGui::SetCursorScreenPos(ImVec2(x, std::round(mid - h / 2))); };
  // Reads the last item's rectangle, so it must be called right after the item it steps over.
  const auto advance = [&] { x = ImGui::GetItemRectMax().x + 8.0f; };
  const auto label = [&](std::string_view text) {
    place(ImGui::GetFontSize());
    const std::string_view shown = i18n::t(text);
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    advance();
  };
  // Saved before the dropdowns run, because the density one writes straight into the session and
  // remesh_or_restore needs the earlier values.
  const PuppetDensity was_density = s.density;
  const double was_expansion = s.expansion;
  bool full = false, rebind = false, remesh = false;
  label("Mode:");
  place(24);
  static const std::vector<std::pair<PuppetMode, std::string>> kModes{
      {PuppetMode::rigid, "Rigid"}, {PuppetMode::normal, "Normal"}, {PuppetMode::distort, "Distort"}};
  full |= !widgets::dropdown_with(ui, "puppet-mode", s.mode, kModes, true, 90.0f).changes.empty();
  advance();
  label("Density:");
  place(24);
  static const std::vector<std::pair<PuppetDensity, std::string>> kDensities{
      {PuppetDensity::fewer, "Fewer Points"}, {PuppetDensity::normal, "Normal"}, {PuppetDensity::more, "More Points"}};
  remesh |= !widgets::dropdown_with(ui, "puppet-density", s.density, kDensities, true, 110.0f).changes.empty();
  advance();
  place(24);
  (void)widgets::checkbox(ui, s.show_mesh, i18n::t("Show Mesh"));
  advance();
  if (s.selected && *s.selected < s.pins.size()) {
    // A reference into the vector, valid because no pin is added or removed before the end of this
    // block. Clearing the pins is put off until later.
    PuppetPin& pin = s.pins[*s.selected];
    label("Pin Depth:");
    place(24);
    if (widgets::button_impl_h(ui, "+", 24.0f, ui::Color32{35, 35, 38, 255}, ui::Color32{236, 236, 240, 255}, false, 24.0f)
            .clicked) {
      // Depth feeds the draw order, which solve computes, so a full solve is enough and the solver
      // can stay.
      ++pin.depth;
      full = true;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(i18n::t("Bring the selected pin forward")).c_str());
    advance();
    place(24);
    if (widgets::button_impl_h(ui, "−", 24.0f, ui::Color32{35, 35, 38, 255}, ui::Color32{236, 236, 240, 255}, false, 24.0f)
            .clicked) {
      --pin.depth;
      full = true;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(i18n::t("Send the selected pin backward")).c_str());
    advance();
    label("Rotate:");
    place(24);
    bool fixed = pin.rotate.has_value();
    static const std::vector<std::pair<bool, std::string>> kRotate{{false, "Auto"}, {true, "Fixed"}};
    if (!widgets::dropdown_with(ui, "puppet-rotate", fixed, kRotate, false, 70.0f).changes.empty()) {
      // Switching to Fixed starts at 0 degrees; Auto removes the value and leaves the rotation to
      // the solver.
      pin.rotate = fixed ? std::optional<double>(0.0) : std::nullopt;
      // The solver got its fixed flags at creation, so it has to be created again.
      rebind = true;
    }
    advance();
  }
  place(24);
  bool remove_all = false;
  if (widgets::button_impl_h(ui, i18n::t("Remove All Pins"), 24.0f, ui::Color32{35, 35, 38, 255},
                             ui::Color32{236, 236, 240, 255}, false, 0.0f)
          .clicked)
    remove_all = true;
  advance();
  // The commit and cancel pair.
  place(32);
  const bool committed = widgets::button_impl_h(ui, "✓", 32.0f, ui::Color32{246, 246, 248, 255},
                                                ui::Color32{12, 12, 14, 255}, true, 32.0f)
                             .clicked;
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", i18n::fmt(i18n::t("Commit Puppet Warp ({key})"), {{"key", shortcuts::pretty("Enter")}}).c_str());
  advance();
  if (committed) {
    (void)commit(app);
    // Leaves at once: after a successful commit s refers to a destroyed session, and the code
    // below would use it.
    return x - start;
  }
  place(32);
  const bool cancelled = widgets::button_impl_h(ui, "⊘", 32.0f, ui::Color32{35, 35, 38, 255},
                                                ui::Color32{236, 236, 240, 255}, false, 32.0f)
                             .clicked;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(i18n::t("Cancel (Esc)")).c_str());
  advance();
  if (cancelled) {
    cancel(app);
    return x - start;
  }
  if (remove_all) {
    s.pins.clear();
    // Both indices would point past the end of the emptied list.
    s.selected.reset();
    s.dragged.reset();
  }
  // The strongest change goes first, since a remesh includes a rebind and a rebind includes a full
  // solve. A density that yields no triangles falls back to the old one without a message here.
  if (remesh)
    (void)s.remesh_or_restore(was_density, was_expansion);
  else if (rebind || remove_all)
    s.rebind();
  else if (full)
    s.solve(true);
  return x - start;
}

namespace {

// Both commands share one row handler, so they open the workspace in the same way and differ by
// their id.
constexpr std::array<ui_commands::CommandRow, 2> kRows{{
    {kEditId, distort_ui::workspace_row},
    {kSmartId, distort_ui::workspace_row},
}};

}  // namespace

// The span refers to a static array and so remains valid after the call.
std::span<const ui_commands::CommandRow> command_rows() { return kRows; }

}  // namespace brevanto::interface::puppet_ui
