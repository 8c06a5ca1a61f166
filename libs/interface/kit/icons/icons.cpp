/*
 * Reads icon drawing texts into shapes, and puts named icons on screen as tinted textures in
 * buttons, badges and cursors. The two halves do not call each other: parse_drawing fills a
 * Drawing from text, while paint starts from a name and asks `texture` for the picture at a pixel
 * size. The buttons, the badge and the cursor share paint for their icon and settle the tint, the
 * place and the frame behind it. Frames are drawn before icons, since later drawing covers earlier
 * drawing.
 */
#include "interface/kit/icons/icons.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <utility>

#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icon_svg.hpp"
#include "interface/kit/icons/icon_table.hpp"
#include "interface/kit/tokens.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/docking/icon_button.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::icons {

// ---- Drawings --------------------------------------------------------------------------

namespace {

// The stroke width the white set paints for a drawn width: 2 becomes 1.75, every other
// width (the thinner or thicker strokes some icons ask for) stays.
float set_width(float drawn) {
  // The exact comparison works because 2 has an exact float value, both as the default and when
  // read from text. An explicit `w 2` therefore becomes 1.75 too, while `w 1.5` stays 1.5.
  return drawn == 2.0f ? 1.75f : drawn;
}

// The points of an arc from a0 to a1 degrees (clockwise on screen as the angle grows), about
// one point every 10 degrees.
std::vector<ui::Vec2> arc_points(ui::Vec2 c, float rx, float ry, float a0, float a1) {
  // A sweep of 95 degrees gives 10 steps of 9.5 degrees, so 11 points; one of 5 degrees still gets
  // 2 steps and keeps a middle point. The absolute value allows a1 below a0, which runs the arc
  // the other way.
  const int steps = std::max(2, static_cast<int>(std::ceil(std::fabs(a1 - a0) / 10.0f)));
  std::vector<ui::Vec2> out;
  out.reserve(static_cast<std::size_t>(steps) + 1);
  for (int i = 0; i <= steps; ++i) {
    const double a = (a0 + (a1 - a0) * static_cast<double>(i) / steps) * std::numbers::pi / 180.0;
    out.push_back({c.x + rx * static_cast<float>(std::cos(a)), c.y + ry * static_cast<float>(std::sin(a))});
  }
  return out;
}

// Stops at the first thing that is not a number, with `ok` false and the numbers read so far. An
// empty text is fine and gives no numbers, so the caller must check the count. from_chars ignores
// the locale and takes no leading plus sign.
std::vector<float> numbers_of(std::string_view s, bool& ok) {
  std::vector<float> out;
  ok = true;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ') {
      ++i;
      continue;
    }
    float v = 0.0f;
    const auto [end, ec] = std::from_chars(s.data() + i, s.data() + s.size(), v);
    // from_chars reads "inf" and "nan" as numbers, so the finite check is what refuses them.
    if (ec != std::errc() || !std::isfinite(v)) {
      ok = false;
      return out;
    }
    out.push_back(v);
    i = static_cast<std::size_t>(end - s.data());
  }
  return out;
}

// Pairs the numbers as x, y. An odd last number would be dropped silently, so parse_drawing
// refuses odd counts before calling this.
std::vector<ui::Vec2> points_of(const std::vector<float>& n) {
  std::vector<ui::Vec2> out;
  for (std::size_t i = 0; i + 1 < n.size(); i += 2) out.push_back({n[i], n[i + 1]});
  return out;
}

}  // namespace

// Each item is one letter followed by its numbers. `v` and `w` only change state and `continue`
// past the push, and a width holds until the next `w`: in "w 1;l 0 0 4 4;w 2;c 5 5 3" the line
// gets 1 and the circle 1.75. The first bad item ends the parse and no partial drawing is
// returned.
std::expected<Drawing, std::string> parse_drawing(std::string_view text) {
  Drawing d;
  float width = 2.0f;
  bool first = true;
  while (!text.empty()) {
    const std::size_t cut = text.find(';');
    std::string_view item = text.substr(0, cut);
    // One closing ";" is accepted, because the rest is then empty and the loop ends. In ";;" the
    // second one yields an empty item, which is an error.
    text = cut == std::string_view::npos ? std::string_view{} : text.substr(cut + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item.empty()) return std::unexpected(std::string("empty item"));
    const char op = item.front();
    bool ok = true;
    const std::vector<float> n = numbers_of(item.substr(1), ok);
    auto bad = [&] { return std::unexpected("cannot read \"" + std::string(item) + "\""); };
    if (!ok) return bad();
    Shape s;
    s.width = set_width(width);
    switch (op) {
      case 'v':
        // The view must be the very first item: any item before it, even a `w`, has already
        // cleared `first`.
        if (!first || n.size() != 2 || !(n[0] > 0) || !(n[1] > 0)) return bad();
        d.view = {n[0], n[1]};
        first = false;
        continue;
      case 'w':
        if (n.size() != 1 || !(n[0] > 0)) return bad();
        width = n[0];
        first = false;
        continue;
      case 'l':
      case 'p':
      case 'f':
        // A line needs two points, an outline or a fill three: "l 0 0 4 4" passes, "p 0 0 4 4"
        // does not.
        if (n.size() < 4 || n.size() % 2 != 0 || (op != 'l' && n.size() < 6)) return bad();
        s.kind = op == 'l' ? Shape::Kind::Line : op == 'p' ? Shape::Kind::Outline : Shape::Kind::Fill;
        s.points = points_of(n);
        break;
      case 'c':
      case 'd':
        if (n.size() != 3 || !(n[2] > 0)) return bad();
        s.kind = op == 'c' ? Shape::Kind::Circle : Shape::Kind::Disc;
        s.center = {n[0], n[1]};
        s.radius = n[2];
        break;
      case 'a':
        if (n.size() != 5 || !(n[2] > 0)) return bad();
        s.kind = Shape::Kind::Line;
        s.points = arc_points({n[0], n[1]}, n[2], n[2], n[3], n[4]);
        break;
      case 'e':
        if (n.size() != 6 || !(n[2] > 0) || !(n[3] > 0)) return bad();
        s.kind = Shape::Kind::Line;
        s.points = arc_points({n[0], n[1]}, n[2], n[3], n[4], n[5]);
        break;
      case 'h': {
        if (n.size() != 5 || !(n[2] > 0)) return bad();
        s.kind = Shape::Kind::Fill;
        s.points = arc_points({n[0], n[1]}, n[2], n[2], n[3], n[4]);
        // The centre closes the arc into a pie slice: "h 12 12 8 0 90" gives 10 arc points and the
        // centre, 11 in all.
        s.points.push_back({n[0], n[1]});
        break;
      }
      case 'r':
      case 'R':
        // The sides must be positive, but a corner radius of 0 is allowed and means square
        // corners.
        if (n.size() != 5 || !(n[2] > 0) || !(n[3] > 0) || n[4] < 0) return bad();
        s.kind = op == 'r' ? Shape::Kind::Rect : Shape::Kind::RectFill;
        s.rect = ui::Rect::from_min_size({n[0], n[1]}, {n[2], n[3]});
        s.radius = n[4];
        break;
      default:
        return bad();
    }
    first = false;
    d.shapes.push_back(std::move(s));
  }
  // Reached with an empty text or one that holds just `v` and `w` items.
  if (d.shapes.empty()) return std::unexpected(std::string("no shapes"));
  return d;
}

// ---- Painting --------------------------------------------------------------------------

namespace {

// The finite test comes first so that NaN and infinity are refused; 4096 itself is accepted, 0 is
// not.
bool usable_size(float size) {
  return std::isfinite(size) && size > 0.0f && size <= 4096.0f;
}

// r = the theme's corner radius rounded to whole points (halves away from zero), at most 255.
float corner(const Tokens& tk) {
  return std::min(std::round(std::max(tk.radius_control, 0.0f)), 255.0f);
}

// The colour is premultiplied, so all four bytes scale together. Adding 127 rounds to the nearest
// value: 128 scaled by 200 is 25727 / 255, which gives 100.
ui::Color32 scaled_alpha(ui::Color32 c, std::uint8_t a) {
  auto m = [&](std::uint8_t v) { return static_cast<std::uint8_t>((unsigned(v) * a + 127u) / 255u); };
  return {m(c.r), m(c.g), m(c.b), m(c.a)};
}

// The accessible description and the hover text of an icon button. The hover text waits
// for the interface's tooltip delay like every other tooltip, so turning tooltips off in
// the preferences hides it too.
void describe(ui::Ui& ui, const ui::Response& r, std::string_view label, bool selected,
              std::string_view hover_text) {
  ui::AccessNode n;
  n.id = r.id;
  n.role = ui::Role::Button;
  n.label = std::string(label);
  n.rect = r.rect;
  n.focused = r.has_focus;
  n.enabled = r.enabled;
  n.selected = selected;
  ui.ctx().push_access_node(std::move(n));
  if (!hover_text.empty() && r.hovered && ui.ctx().tooltip_due()) {
    const std::string text(hover_text);
    ui.ctx().fonts().note_text(text);
    ImGui::SetTooltip("%s", text.c_str());
  }
}

constexpr std::array<ui::Vec2, 8> kHalo{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, 1}, {-1, 1}, {1, -1}}};

// The icon fitted to a square at `top_left`, eight times in `halo` around it, then once in `face`.
void haloed(ui::Painter& p, std::string_view icon, ui::Vec2 top_left, float side, ui::Color32 halo,
            ui::Color32 face) {
  const ui::Vec2 c{top_left.x + side * 0.5f, top_left.y + side * 0.5f};
  // paint uses only the rectangle's centre, so an empty rectangle at the shifted centre is enough.
  // The halo copies must come before the face, which covers their middle.
  for (const ui::Vec2& o : kHalo) paint(p, {c + o, c + o}, icon, halo, side);
  paint(p, {c, c}, icon, face, side);
}

}  // namespace

void paint(ui::Painter& area, ui::Rect rect, std::string_view name, ui::Color32 tint, float size) {
  // Tested before the texture is requested, so a fully transparent icon costs no rendering.
  if (!usable_size(size) || !rect.is_finite() || tint.a == 0) return;
  ui::Context* ctx = area.context();
  if (ctx == nullptr) return;
  // The icon's white texture at the display's pixels, one texel a pixel: `size` points
  // rounded to whole pixels, its corner on the pixel grid, tinted.
  const float ppp = std::isfinite(ctx->pixels_per_point()) && ctx->pixels_per_point() > 0.0f ? ctx->pixels_per_point() : 1.0f;
  // At 1.5 pixels a point, 13 points make 19.5 pixels, rounded to 20. `side` is then worked back
  // from the pixels (13.33 points), so the texture is not stretched, also when the clamp changed
  // the count.
  const auto pixels = static_cast<std::uint32_t>(std::clamp(std::lround(size * ppp), 1L, long{kMaxIconPixels}));
  const std::expected<std::uint64_t, std::string> tex = texture(*ctx, name, pixels);
  if (!tex) return;
  const float side = float(pixels) / ppp;
  const ui::Vec2 c = rect.center();
  // At 1.5 pixels a point a corner at 10.2 is pixel 15.3, which snaps to 15 and so to 10 points.
  // Off the grid the texels would blend and blur.
  const ui::Vec2 corner{std::round((c.x - side * 0.5f) * ppp) / ppp, std::round((c.y - side * 0.5f) * ppp) / ppp};
  area.image_rounded(*tex, ui::Rect::from_min_size(corner, {side, side}), {0.0f, 0.0f}, {1.0f, 1.0f}, tint, 0.0f);
}

// Call this before drawing the icon, or the fill covers it. Selected is tested first, so hovering
// does not change a selected button.
ui::Color32 button_chrome(ui::Ui& ui, ui::Rect rect, bool selected, bool hovered) {
  const Tokens tk = Tokens::get(ui.ctx());
  ui::Painter p = ui.paint();
  const float r = corner(tk);
  if (selected) {
    p.rect_filled(rect, r, tk.accent_soft);
    p.rect_stroke(rect, r, 1.0f, tk.accent_border);
    return tk.on_accent;
  }
  if (hovered) {
    p.rect_filled(rect, r, tk.control_hover);
    return tk.text;
  }
  return tk.icon;
}

ui::Response button_with_icon_size(ui::Ui& ui, std::string_view icon, bool selected,
                                   std::string_view tooltip, float size, float icon_size) {
  const ui::Response r = button_with_icon_size_untipped(ui, icon, selected, tooltip, size, icon_size);
  // An unusable size gave a response without a button, so no tooltip is tried for it.
  if (usable_size(size)) (void)button_tooltip(ui, r, tooltip);
  return r;
}

bool button_tooltip(ui::Ui& ui, const ui::Response& r, std::string_view tooltip) {
  if (tooltip.empty() || !r.hovered || !ui.ctx().tooltip_due()) return false;
  const std::string shown(i18n::t(tooltip));
  ui.ctx().fonts().note_text(shown);
  // The "%s" keeps a percent sign in a translated text from being read as a format.
  ImGui::SetTooltip("%s", shown.c_str());
  return true;
}

ui::Response button_with_icon_size_untipped(ui::Ui& ui, std::string_view icon, bool selected,
                                            std::string_view tooltip, float size, float icon_size) {
  if (!usable_size(size)) return ui.allocate({0.0f, 0.0f}, ui::Sense::hover());
  const Tokens tk = Tokens::get(ui.ctx());
  const std::string shown = tooltip.empty() ? std::string() : std::string(i18n::t(tooltip));
  ui::docking::IconButton b;
  // The accessible name is the translated tooltip; the icon name standing in for an empty one is
  // not translated.
  b.label = shown.empty() ? std::string(icon) : shown;
  b.size = {size, size};
  b.selected = selected;
  // The looks: selected, else hovered, else idle (a pressed button shows the hovered look).
  b.style.pressed_look = false;
  b.style.idle = {0.0f, {}, {}, tk.icon};
  b.style.hovered = {0.0f, {}, tk.control_hover, tk.text};
  b.style.pressed = b.style.hovered;
  // The same border, fill and icon colours as button_chrome gives a selected button; change both
  // together to keep them alike.
  b.style.selected = {1.0f, tk.accent_border, tk.accent_soft, tk.on_accent};
  b.style.corner_radius = corner(tk);
  b.style.focus_width = 1.0f;
  b.style.focus_color = tk.accent;
  const ui::Response r = b.show(ui, [&](ui::Ui& u, ui::Rect rect, ui::Color32 colour) {
    ui::Painter p = u.paint();
    // `icon_size` is checked by paint alone, so an unusable one leaves the button working without
    // its icon.
    paint(p, rect, icon, colour, icon_size);
  });
  return r;
}

// Allocates and paints by itself instead of using IconButton, so it must report itself through
// describe. Selection wins over hover here too.
ui::Response rail_button(ui::Ui& ui, std::string_view icon, bool selected, std::string_view tooltip,
                         float size) {
  if (!usable_size(size)) return ui.allocate({0.0f, 0.0f}, ui::Sense::hover());
  const Tokens tk = Tokens::get(ui.ctx());
  const std::string shown(i18n::t(tooltip));
  const ui::Response r = ui.allocate({size, size}, ui::Sense::click_only());
  ui::Painter p = ui.paint();
  const float radius = corner(tk);
  ui::Color32 icon_colour = tk.text_faint;
  if (selected) {
    p.rect_filled(r.rect, radius, tk.window);
    p.rect_stroke(r.rect, radius, 1.0f, tk.window_border);
    icon_colour = tk.text;
  } else if (r.hovered) {
    p.rect_filled(r.rect, radius, tk.control_hover);
    icon_colour = tk.text;
  }
  // Rounded to whole points: a 32-point button gives 16.64, so a 17-point icon.
  paint(p, r.rect, icon, icon_colour, std::round(size * 0.52f));
  // describe does not translate, so it gets the text already translated, as both name and hover
  // text.
  describe(ui, r, shown, selected, shown);
  return r;
}

void badge(ui::Context& ctx, std::string_view icon, bool doubled, ui::Vec2 pointer) {
  ui::Painter p(ImGui::GetForegroundDrawList(), ctx.paint_recorder(), &ctx);
  const ui::Vec2 at{pointer.x + 14.0f, pointer.y + 13.0f};
  const ui::Color32 white = ui::Color32::opaque(255, 255, 255), black = ui::Color32::opaque(0, 0, 0);
  // The shadow copy goes first, in swapped colours, so the main badge lies over it. With the
  // pointer at (100, 100) the badge starts at (114, 113) and the copy at (118, 117).
  if (doubled) haloed(p, icon, at + ui::Vec2{4.0f, 4.0f}, 12.0f, white, black);
  haloed(p, icon, at, 12.0f, scaled_alpha(black, 220), white);
}

void cursor(ui::Context& ctx, std::string_view icon, ui::Vec2 pointer, ui::Vec2 hot_spot, float size) {
  (void)pointer;  // the window system places the picture at the pointer
  if (!usable_size(size) || !std::isfinite(hot_spot.x) || !std::isfinite(hot_spot.y)) return;
  // The picture holds the icon's square and its one-point halo around it; the square's
  // top-left corner lies one point in, so the pointer sits on (1, 1) + hot spot × size.
  const float side = size + 2.0f;
  std::string look = "icon-cursor:";
  look += icon;
  // For a 24-point icon with hot spot (0.5, 0.5) the picture is 26 points wide and its hot spot
  // lies at (13, 13).
  ImDrawList* list = ctx.cursor_image(look, {side, side}, {1.0f + hot_spot.x * size, 1.0f + hot_spot.y * size});
  if (list == nullptr) return;
  ui::Painter p(list, ctx.paint_recorder(), &ctx);
  // Starting at (1, 1) leaves room for the halo copies, which reach from 0 to size + 2.
  haloed(p, icon, {1.0f, 1.0f}, size, scaled_alpha(ui::Color32::opaque(0, 0, 0), 200), ui::Color32::opaque(255, 255, 255));
}

// The table is indexed by the tool's numeric value, so its order must follow the Tool enum: a tool
// added in the middle needs its icon at the same place. Tools may share an icon. A value past the
// end gives "square".
std::string_view tool_icon(Tool tool) {
  static constexpr std::array<std::string_view, kToolCount> kIcons{
      "move", "artboard", "square-dashed", "circle-dashed", "marquee-row", "marquee-column",
      "lasso", "pentagon", "lasso-magnetic", "wand-sparkles", "crop", "perspective-crop",
      "pipette", "sampler", "ruler", "message-square", "circle-dot", "brush", "pencil", "palette",
      "brush-replace", "eraser", "eraser-background", "eraser-magic", "blend", "paint-bucket",
      "type", "type", "type-mask", "type-mask-vertical", "hand", "compass", "zoom-in",
      "bandage-sparkle", "bandage", "bandage", "lasso-select", "arrow-left-right", "eye", "stamp",
      "grid-3x3", "clock", "droplet", "triangle", "pointer", "lollipop", "flame", "cloud",
      "circle-dashed", "square-dashed-mouse-pointer", "pen-tool", "pen-freeform", "pen-curvature",
      "pen-add-anchor", "pen-delete-anchor", "convert-point", "mouse-pointer-2", "direct-select",
      "rectangle-horizontal", "circle", "triangle", "pentagon", "slash", "cloud", "slice-knife",
      "square-dashed-mouse-pointer", "frame-placeholder"};
  const auto i = static_cast<std::size_t>(tool);
  return i < kIcons.size() ? kIcons[i] : std::string_view("square");
}

}  // namespace brevanto::interface::icons
