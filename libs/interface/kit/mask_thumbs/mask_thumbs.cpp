/*
 * Lays out and paints the mask part of a layer row, and turns clicks on it into named commands
 * with JSON parameters. paint walks the masks that entries finds, drawing a link button and then a
 * thumbnail for each, and hands back their rectangles. hit takes the thumbnail rectangles to find
 * the kind under a point, and that kind is what click_command and load_params work from. Nothing
 * here edits the layer: a link click goes into the caller's pending list, and the two command
 * builders only return values.
 */
#include "interface/kit/widgets/placed_log.hpp"
#include "interface/kit/mask_thumbs/mask_thumbs.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>

#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/thumbnails/thumbnails.hpp"
#include "interface/kit/tokens.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::mask_thumbs_ui {

namespace {

struct Entry {
  MaskKind kind;
  bool enabled, linked;
};

std::vector<Entry> entries(const Layer& l) {
  std::vector<Entry> out;
  if (l.mask) out.push_back({MaskKind::Layer, l.mask->enabled, l.mask->linked});
  if (l.vector_mask) out.push_back({MaskKind::Vector, l.vector_mask->enabled, l.vector_mask->linked});
  return out;
}

// False for None, so once this check passes, click_command can read the mask of that kind without
// testing for it again.
bool has(const Layer& l, MaskKind k) {
  return k == MaskKind::Layer ? bool(l.mask) : k == MaskKind::Vector ? bool(l.vector_mask) : false;
}

}  // namespace

// Each mask moves x on by 10 + size + 8 points. With x = 100 and size = 32, the link cell spans 96
// to 108 before clipping, the thumbnail 110 to 142, and x ends at 150 for the next mask. The
// returned link rectangles are cut to the clip, while the thumbnail rectangles stay whole squares.
Painted paint(BrevantoApp& app, ui::Ui& ui, ui::Painter& p, const ui::Rect& clip, const Document& doc,
              const Layer& layer, float& x, Pending& pending, float mid, float size, const Tokens& tk) {
  Painted out;
  const float top = mid - size / 2.0f, bottom = mid + size / 2.0f;
  for (const Entry& e : entries(layer)) {
    const bool vector = e.kind == MaskKind::Vector;
    // 1. The link button.
    const ui::Rect cell = ui::Rect{{x - 4.0f, top}, {x + 8.0f, bottom}}.intersect(clip);
    const std::string label = std::string(e.linked ? "Unlink" : "Link") + (vector ? " vector mask " : " layer mask ") + layer.name;
    ui::Response r;
    if (cell.width() > 0.0f && cell.height() > 0.0f) {
      // Doubling the layer id leaves room for one button per kind: layer 7 gives 14 for its pixel
      // mask and 15 for its vector mask, so the ids never collide between masks or layers.
      r = ui.interact(cell, ui.make_id("mask-link").with(layer.id.value * 2 + (vector ? 1 : 0)), ui::Sense::click_only());
      ui.report(r, ui::Role::Button, label);
      if (r.hovered)
        ImGui::SetTooltip("%s", std::string(i18n::t(e.linked ? "Unlink the mask from the layer" : "Link the mask to the layer")).c_str());
    }
    // 2. The chain glyph.
    const std::optional<ui::Color32> glyph = e.linked ? std::optional(r.hovered ? tk.text : tk.icon)
                                             : r.hovered ? std::optional(tk.text_faint)
                                                         : std::nullopt;
    if (glyph) {
      const float cx = x + 2.0f;
      p.rect_stroke({{cx - 2.5f, mid - 6.0f}, {cx + 2.5f, mid + 1.0f}}, 2.0f, 1.2f, *glyph);
      p.rect_stroke({{cx - 2.5f, mid - 1.0f}, {cx + 2.5f, mid + 6.0f}}, 2.0f, 1.2f, *glyph);
    }
    // 3.
    if (r.clicked) {
      // The command carries the opposite of the present state; the layer itself is unchanged in
      // this frame, so the glyph above still shows the old one.
      pending.emplace_back(vector ? "layer.vectorMask.linked" : "layer.layerMask.linked",
                           json::Value(json::Object{{"layer", layer.id.value}, {"linked", !e.linked}}));
      out.link_clicked = true;
    }
    // 4.
    out.links.emplace_back(e.kind, cell);
    x += 10.0f;
    // 5. The thumbnail.
    const ui::Rect square{{x, top}, {x + size, bottom}};
    p.rect_filled(square, 0.0f, tk.inset);
    // The texture is asked for only when part of the square is visible, so rows scrolled out of
    // the clip request no thumbnail.
    if (square.intersect(clip).height() > 0.0f && square.intersect(clip).width() > 0.0f) {
      const std::uint64_t texture = vector ? vector_mask_thumb(app, ui.ctx(), doc, layer.id, *layer.vector_mask)
                                           : mask_thumb(app, ui.ctx(), doc, layer.id, layer.mask->surface);
      p.image_rounded(texture, square, {0, 0}, {1, 1}, ui::Color32::opaque(255, 255, 255), 0.0f);
      if (!e.enabled) {
        p.line({square.min.x + 1.0f, square.min.y + 1.0f}, {square.max.x - 1.0f, square.max.y - 1.0f}, 1.5f, tk.danger);
        p.line({square.max.x - 1.0f, square.min.y + 1.0f}, {square.min.x + 1.0f, square.max.y - 1.0f}, 1.5f, tk.danger);
      }
    }
    // 6. The border outside the square.
    const ui::Rect border{{square.min.x - 1.0f, square.min.y - 1.0f}, {square.max.x + 1.0f, square.max.y + 1.0f}};
    if (tk.pro != 0)
      p.rect_stroke(border, 0.0f, 1.0f, ui::Color32::opaque(20, 20, 20));
    else
      p.rect_stroke(border, 4.0f, 1.0f, tk.control_border);
    // 7.
    out.thumbs.emplace_back(e.kind, square);
    color_dialogs::log_place(ui.ctx(), std::string(vector ? "vector mask thumbnail: " : "mask thumbnail: ") + layer.name,
                             square);
    x += size + 8.0f;
  }
  return out;
}

void paint_brackets(ui::Painter& p, const ui::Rect& r, ui::Color32 colour) {
  const ui::Rect b{{r.min.x - 3.0f, r.min.y - 3.0f}, {r.max.x + 3.0f, r.max.y + 3.0f}};
  for (const ui::Vec2 c : {b.min, ui::Vec2{b.max.x, b.min.y}, b.max, ui::Vec2{b.min.x, b.max.y}}) {
    // The signs point from each corner back into the rectangle. For r from (10, 10) to (42, 42),
    // the top right corner is (45, 7) and its strokes run to (39, 7) and (45, 13).
    const float sx = c.x == b.min.x ? 1.0f : -1.0f, sy = c.y == b.min.y ? 1.0f : -1.0f;
    p.line(c, {c.x + sx * 6.0f, c.y}, 1.5f, colour);
    p.line(c, {c.x, c.y + sy * 6.0f}, 1.5f, colour);
  }
}

// Squares placed by paint lie 18 points apart, so widening them by 2 on each side can't make two
// of them overlap.
MaskKind hit(const Placed& thumbs, ui::Vec2 at) {
  for (const auto& [kind, r] : thumbs)
    if (at.x >= r.min.x - 2.0f && at.x <= r.max.x + 2.0f && at.y >= r.min.y - 2.0f && at.y <= r.max.y + 2.0f) return kind;
  return MaskKind::None;
}

std::optional<std::pair<std::string, json::Value>> click_command(const Layer& layer, MaskKind kind, ui::Modifiers m) {
  if (m.command() || !has(layer, kind)) return std::nullopt;
  const json::Value id(layer.id.value);
  // Alt is tested before Shift, so Alt+Shift switches the overlay and never toggles the mask's
  // enabled state. Only the pixel mask has these views; Alt on a vector mask yields no command,
  // with or without Shift.
  if (m.alt) {
    if (kind != MaskKind::Layer) return std::nullopt;
    return std::pair{std::string("view.layerMask"),
                     json::Value(json::Object{{"layer", id}, {"mode", m.shift ? "toggleOverlay" : "toggleGray"}})};
  }
  if (m.shift) {
    const bool enabled = kind == MaskKind::Layer ? layer.mask->enabled : layer.vector_mask->enabled;
    return std::pair{std::string(kind == MaskKind::Layer ? "layer.layerMask.enabled" : "layer.vectorMask.enabled"),
                     json::Value(json::Object{{"layer", id}, {"enabled", !enabled}})};
  }
  return std::nullopt;
}

json::Value load_params(const Layer& layer, MaskKind kind, ui::Modifiers m) {
  // The pair is tested first because each single test would match it too. There is no check that
  // the layer has the mask, and None gives the channel "mask", so the caller must settle the kind
  // beforehand.
  const char* op = m.shift && m.alt ? "intersect" : m.shift ? "add" : m.alt ? "subtract" : "new";
  return json::Value(json::Object{{"channel", kind == MaskKind::Vector ? "vectorMask" : "mask"},
                                  {"layer", layer.id.value},
                                  {"operation", op}});
}

}  // namespace brevanto::interface::mask_thumbs_ui
