/*
 * Outlines the layer that the Move Tool would pick under the pointer. draw first checks that the
 * highlight applies, turns the pointer into a document pixel and compares it with the
 * MoveHoverRecord of an earlier frame. Only when something differs does it ask for the target and
 * have outline walk the layer's subtree. The record holds document coordinates, so panning or
 * zooming needs just a new conversion to the screen while the same pixel stays under the pointer.
 */
#include "interface/tools/move/move_hover.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "doc/model/annex.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "engine/commands/layer_pick/pick_cmds.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/tools/move/move_state.hpp"
#include "ui/context.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas::move_hover {

namespace {

// The Background here: named so, its own transparency lock, pixels, the bottom of the top
// level.
bool move_hover_background(const Document& doc, const Layer& l) {
  // The last test compares addresses, so `l` must be the layer inside `doc` itself, not a copy.
  // The emptiness test has to precede front().
  return l.name == "Background" && l.locks.transparency && l.content.kind() == LayerContent::Kind::Raster &&
         !doc.layers.empty() && &doc.layers.front() == &l;
}

// What one layer adds by itself, without its members. An ordinary group gives nothing here, since
// outline visits its members separately; an artboard gives its rectangle even when it has no
// members.
std::optional<Rect> move_hover_own(const Document& doc, const Layer& l) {
  switch (l.content.kind()) {
    case LayerContent::Kind::Group: {
      const auto* g = l.content.get_if<LayerContent::Group>();
      if (g != nullptr && g->artboard) return g->artboard->rect;
      return std::nullopt;
    }
    case LayerContent::Kind::Adjustment: return std::nullopt;
    case LayerContent::Kind::Fill:
      // An enabled mask limits the fill to the mask's content; a disabled or absent one leaves the
      // whole canvas.
      if (l.mask && l.mask->enabled) return l.mask->surface.content_bounds();
      return Rect{0, 0, std::int32_t(doc.width), std::int32_t(doc.height)};
    default:
      if (const Surface* s = l.surface()) return s->content_bounds();
      return std::nullopt;
  }
}

}  // namespace

std::optional<Rect> outline(const Document& doc, LayerId id) {
  const auto walked = doc.walk();
  const auto it = std::find_if(walked.begin(), walked.end(), [&](const auto& w) { return w.layer->id == id; });
  if (it == walked.end() || move_hover_background(doc, *it->layer)) return std::nullopt;
  // Walk order puts a group before its members: a member shows when it and every group
  // between it and the hovered layer are visible.
  const std::size_t root = it->path.size();
  // Each entry already includes the visibility of those above it. A hidden group at depth 1 sets
  // shown_at[1] to false, which makes its member at depth 2 false too; the next layer at depth 1
  // then overwrites the entry from shown_at[0].
  std::vector<bool> shown_at;  // by depth below the hovered layer
  Rect acc{};
  for (auto w = it; w != walked.end(); ++w) {
    // Members follow the hovered layer directly and their paths begin with its path, so the first
    // entry that is no deeper or lies elsewhere ends the subtree.
    if (w != it && (w->path.size() <= root || !std::equal(it->path.begin(), it->path.end(), w->path.begin()))) break;
    const std::size_t depth = w->path.size() - root;
    // Keeps the entries of the enclosing groups and drops deeper ones left from an earlier branch.
    shown_at.resize(depth + 1);
    shown_at[depth] = w->layer->visible && (depth == 0 || shown_at[depth - 1]);
    if (!shown_at[depth]) continue;
    // The first non-empty bounds replace the empty starting rectangle instead of being joined with
    // it, so that rectangle cannot pull the outline towards the origin.
    if (const auto b = move_hover_own(doc, *w->layer); b && !b->is_empty()) acc = acc.is_empty() ? *b : Rect::union_(acc, *b);
  }
  if (acc.is_empty()) return std::nullopt;
  return acc;
}

void draw(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot) {
  ToolInput& ti = app.canvas.tools;
  const Session& s = *app.session;
  ui::Context& ctx = ui.ctx();
  const auto p = ctx.input().pointer_pos();
  // Cmd (held or latched) turns auto-select around, as it does for the press.
  const bool command = ctx.input().modifiers.command() || ti.latched.cmd;
  // Works as an exclusive or: the option on without Cmd, or off with Cmd, gives true; both or
  // neither gives false.
  const bool auto_select = app.ui.tool_options.move_auto_select != command;
  // Any one of these ends the highlight and drops the record, so it is computed afresh when the
  // highlight returns. The slot is checked against the size of s.docs before it is used as an
  // index below.
  if (app.ui.tool != Tool::Move || !auto_select || !s.prefs->tools.show_highlight_on_rollover || ti.drag || !p ||
      ctx.toolkit_button_down(ui::PointerButton::Primary) || !s.active || *s.active != slot || slot >= s.docs.size() ||
      !x.screen.contains({p->x, p->y})) {
    move_ui::state_of(ti).hover.reset();
    return;
  }
  const DocState& st = s.docs[slot];
  const Point q = x.to_doc({p->x, p->y});
  // Must come before the conversion to integers, as clamping does not remove a NaN. The record is
  // kept here, and nothing is drawn.
  if (!std::isfinite(q.x) || !std::isfinite(q.y)) return;
  // floor keeps pixels left of and above the origin apart: -0.5 becomes -1, where a plain cast
  // would give 0. The clamp keeps the cast within the 32-bit range.
  auto pixel = [](double v) { return std::int32_t(std::clamp(std::floor(v), -2147483648.0, 2147483647.0)); };
  const std::int32_t px = pixel(q.x), py = pixel(q.y);
  const bool group = app.ui.tool_options.move_target == "group";
  // Anything that can change the target or its outline has to be part of this comparison and of
  // the record below, or a stale rectangle would stay on screen.
  if (!move_ui::state_of(ti).hover || move_ui::state_of(ti).hover->doc != st.doc->id.value || move_ui::state_of(ti).hover->revision != st.revision || move_ui::state_of(ti).hover->x != px ||
      move_ui::state_of(ti).hover->y != py || move_ui::state_of(ti).hover->group != group) {
    // Stored even when no target is found, so a pointer resting over an empty spot does not repeat
    // the search each frame.
    MoveHoverRecord r{st.doc->id.value, st.revision, px, py, group, std::nullopt};
    if (const auto target = pick_cmds::auto_select_target(*st.doc, px, py, group)) r.outline = outline(*st.doc, *target);
    move_ui::state_of(ti).hover = r;
  }
  if (!move_ui::state_of(ti).hover->outline) return;
  // Converted anew on every call, so the rectangle follows the current view.
  const auto b = x.doc_rect(*move_ui::state_of(ti).hover->outline);
  const ImU32 colour = ui::to_toolkit_color(Tokens::get(ctx).accent);
  ui.painter()->AddRect(ImVec2(b[0], b[1]), ImVec2(b[2], b[3]), colour, 0.0f, 0, 1.0f);
}

}  // namespace brevanto::interface::canvas::move_hover
