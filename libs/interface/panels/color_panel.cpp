/*
 * Draws the controls that show and change the tool's foreground and background colours: a pair of
 * chips with swap and default buttons, a set of HSB sliders, and a saturation/brightness square
 * with a hue strip. The colours live in the session as RGBA; the drawing functions read them from
 * there and change them by running tool commands, with set_color clamping what it sends. RGB loses
 * the hue of greys and blacks, so the sliders and the square keep HSV values in the context's
 * temporary memory and prefer them while they still fit the colour. Both also draw the same hex
 * and RGB readout, which edits a copy and leaves it to the caller to apply it.
 */
#include "interface/panels/color_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "engine/prefs/preferences.hpp"
#include "engine/presets/swatches.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/colors/color_picker.hpp"
#include "interface/kit/widgets/placed_log.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/slider.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::panels {

namespace {

// Not finite gives 0, so positive infinity ends at 0 here and not at 1.
float unit01(float c) { return std::isfinite(c) ? std::clamp(c, 0.0f, 1.0f) : 0.0f; }
// Rounds to the nearest byte after clamping: 0.5 becomes floor(128.0) = 128.
std::uint8_t byte_half_up(float c) { return std::uint8_t(std::floor(unit01(c) * 255.0f + 0.5f)); }
// Adds a half before the cast cuts the fraction off, so 0.5 also gives 128 here. Infinity gives
// 255, unlike in byte_half_up. The argument order of std::max matters: with 0 first, a NaN
// compares false and yields 0, which keeps the cast in range.
std::uint8_t byte_trunc(float c) { return std::uint8_t(std::min(255.0f, std::max(0.0f, c * 255.0f + 0.5f))); }

// A token colour at a fraction of its strength (each premultiplied byte, rounded half up).
ui::Color32 at_strength(ui::Color32 c, float f) {
  // Alpha is scaled along with the colour bytes, which keeps the result a valid premultiplied
  // colour. A byte of 255 at 0.18 becomes floor(46.4) = 46.
  auto s = [f](std::uint8_t v) { return std::uint8_t(std::min(255.0f, std::floor(float(v) * f + 0.5f))); };
  return {s(c.r), s(c.g), s(c.b), s(c.a)};
}

// Accepts exactly six hex digits in either case, after trimming spaces and one leading '#'.
// Anything else, including a half-typed value, gives no result, and the readout then leaves the
// colour alone.
std::optional<std::array<std::uint8_t, 3>> chips_parse_hex(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::array<std::uint8_t, 3> out{};
  for (std::size_t i = 0; i < 6; ++i) {
    const char c = text[i];
    int d = 0;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    // Two digits build up one byte: for "8F" the first leaves 8 and the second makes 8 * 16 + 15 =
    // 143.
    out[i / 2] = std::uint8_t(out[i / 2] * 16 + d);
  }
  return out;
}

// A click on a chip opens the Color Picker dialog for its colour.
void chip_picker(BrevantoApp& app, ui::Ui&, const ui::Response& chip, bool background) {
  if (chip.clicked) (void)color_picker_ui::open(app, background ? "background" : "foreground");
}

// The order of painting makes the overlap: the white square at the back, then a window-coloured
// square one point larger than the black one on each side, which cuts a gap between the two. The
// strokes are inset by half a point so that a one-point line lies just inside its square's edge.
void default_colors_icon(ui::Painter& p, ui::Vec2 o, ui::Color32 icon, const Tokens& tk) {
  auto box = [&](float a, float b) { return ui::Rect{{o.x + a, o.y + a}, {o.x + b, o.y + b}}; };
  p.rect_filled(box(5.0f, 12.0f), 1.0f, ui::Color32::opaque(255, 255, 255));
  p.rect_stroke(box(5.5f, 11.5f), 1.0f, 1.0f, icon);
  p.rect_filled(box(0.0f, 9.0f), 2.0f, tk.window);
  p.rect_filled(box(1.0f, 8.0f), 1.0f, ui::Color32::opaque(0, 0, 0));
  p.rect_stroke(box(1.5f, 7.5f), 1.0f, 1.0f, icon);
}

// The swap arc of the circle layouts, bowing downward, with an arrowhead at each end.
void swap_arc(ui::Painter& p, ui::Rect box, ui::Color32 icon, bool hovered, const Tokens& tk) {
  // The circle's centre lies 5 points above the box's centre and the radius is 9, so the arc's
  // lowest point falls 4 points below the centre.
  const ui::Vec2 c{box.center().x, box.center().y - 5.0f};
  std::array<ui::Vec2, 13> pts{};
  for (std::size_t i = 0; i < pts.size(); ++i) {
    // Angles run from 0.45 to pi - 0.45. As y grows downward, their positive sines give the lower
    // side of the circle, from its right end to its left.
    const float th = 0.45f + (std::numbers::pi_v<float> - 0.9f) * float(i) / 12.0f;
    pts[i] = {c.x + 9.0f * std::cos(th), c.y + 9.0f * std::sin(th)};
  }
  // The wide, faint halo goes under the arc, so it has to be drawn first.
  if (hovered) p.polyline(pts, 5.0f, at_strength(tk.text, 0.18f), false);
  p.polyline(pts, 1.5f, icon, false);
  for (float th : {0.45f, std::numbers::pi_v<float> - 0.45f}) {
    const ui::Vec2 end{c.x + 9.0f * std::cos(th), c.y + 9.0f * std::sin(th)};
    // Past the end the arc continues upward: its tangent there, pointing away from the arc.
    const float sgn = th < 1.0f ? -1.0f : 1.0f;
    // At the right end (0.45) the sign is -1 and the direction is about (0.43, -0.90), up and to
    // the right; the left end mirrors it.
    ui::Vec2 dir{-std::sin(th) * sgn, std::cos(th) * sgn};
    // The tip lies 2.5 points beyond the arc's end and the base 2.5 points before it, so the head
    // is centred on the end, 5 points long and 6 wide.
    const ui::Vec2 tip{end.x + dir.x * 2.5f, end.y + dir.y * 2.5f};
    const ui::Vec2 base{tip.x - dir.x * 5.0f, tip.y - dir.y * 5.0f};
    const ui::Vec2 n{-dir.y, dir.x};
    p.triangle(tip, {base.x + n.x * 3.0f, base.y + n.y * 3.0f}, {base.x - n.x * 3.0f, base.y - n.y * 3.0f}, icon);
  }
}

// Reports a chip or chip button to accessibility under its text, which is also its tooltip.
void chips_describe(ui::Ui& ui, const ui::Response& r, ui::Role role, std::string_view english) {
  const std::string text(i18n::t(english));
  ui.report(r, role, text);
  if (r.hovered && ui.ctx().tooltip_due()) {
    ui.ctx().fonts().note_text(text);
    // The text is passed as an argument and not as the format, so a percent sign in a translation
    // is shown as it is.
    ImGui::SetTooltip("%s", text.c_str());
  }
}

// A negative amount shrinks the rectangle. Half a point either way puts a one-point stroke just
// inside or just outside the original edge.
ui::Rect chips_grown(ui::Rect r, float by) { return {{r.min.x - by, r.min.y - by}, {r.max.x + by, r.max.y + by}}; }

std::array<float, 3> rgb3(const Rgba& c) { return {c[0], c[1], c[2]}; }

}  // namespace

// Returns hue, saturation and value, each as a fraction, with hue as part of a full turn. The
// largest channel picks the sector: pure blue gives 0 + 4 = 4 sixths, or 0.667. A grey has no hue
// and reports 0, and black reports 0 for saturation too, so callers that must keep these through
// such colours store them themselves.
std::array<float, 3> hsv_of(float r, float g, float b) {
  r = unit01(r), g = unit01(g), b = unit01(b);
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b}), d = mx - mn;
  float h = 0.0f;
  if (d > 0.0f) {
    if (mx == r) {
      h = std::fmod((g - b) / d, 6.0f);
      // Reds that lean towards blue come out negative and wrap round: (1, 0, 0.5) gives -0.5, then
      // 5.5, which is 330 degrees.
      if (h < 0.0f) h += 6.0f;
    } else if (mx == g) {
      h = (b - r) / d + 2.0f;
    } else {
      h = (r - g) / d + 4.0f;
    }
  }
  return {h * 60.0f / 360.0f, mx > 0.0f ? d / mx : 0.0f, mx};
}

std::array<float, 3> rgb_of_hsv(float h, float s, float v) {
  // The swatch library's six-sector formula, hue in degrees.
  return presets::swatches::hsb_to_rgb(std::isfinite(h) ? h * 360.0f : 0.0f, s, v);
}

// The fourth argument is ignored; the result is opaque whatever is passed.
ui::Color32 hsva_color32(float h, float s, float v, float) {
  const auto rgb = rgb_of_hsv(h, s, v);
  return ui::Color32::opaque(byte_trunc(rgb[0]), byte_trunc(rgb[1]), byte_trunc(rgb[2]));
}

// Cuts the fraction off instead of rounding, so 0.5 shows as 127 here while the hex field shows 80
// (128). Values that are not finite become 0. The result is premultiplied by alpha.
ui::Color32 chip_color32(const Rgba& c) {
  auto b = [](float v) {
    return std::uint8_t(std::isfinite(v) ? std::clamp(std::trunc(v * 255.0f), 0.0f, 255.0f) : 0.0f);
  };
  const std::uint8_t a = b(c[3]);
  // With no alpha the colour bytes must be zero as well in a premultiplied colour.
  if (a == 0) return {0, 0, 0, 0};
  auto pm = [a](std::uint8_t v) {
    // Divides by 255 with rounding, in integers: for 200 at alpha 128, t is 25728 and (25728 +
    // 100) >> 8 gives 100, the nearest to 100.39.
    const unsigned t = unsigned(v) * a + 128u;
    return std::uint8_t((t + (t >> 8)) >> 8);
  };
  return a == 255 ? ui::Color32::opaque(b(c[0]), b(c[1]), b(c[2])) : ui::Color32{pm(b(c[0])), pm(b(c[1])), pm(b(c[2])), a};
}

// Sets one of the two colours through the command and does not touch the session directly. The
// colour is sent with alpha 1, so any transparency the old one had is dropped, and a channel that
// is not finite is sent as 0.
void set_color(BrevantoApp& app, bool background, const std::array<float, 3>& rgb) {
  json::Array v;
  for (float c : rgb) v.emplace_back(double(unit01(c)));
  v.emplace_back(1.0);
  (void)app.run("tools.setColors", json::Object{{background ? "background" : "foreground", std::move(v)}});
}

// These heights must be kept in step with the layout in color_chips, which reserves this much
// space. Outside studio they are exactly 16 + offset + chip size: 16 + 10 + 18 = 44 with pro, 16 +
// 12 + 21 = 49 without. The column choice matters in studio alone.
float color_chips_height(bool studio, bool pro, bool two_columns) {
  return studio ? (two_columns ? 45.0f : 70.0f) : (pro ? 44.0f : 49.0f);
}

void color_chips(BrevantoApp& app, ui::Ui& ui, bool two_columns) {
  const Tokens tk = Tokens::get(ui.ctx());
  const bool studio = tk.modern != 0, pro = tk.pro != 0;
  const float s = pro ? 18.0f : 21.0f, d = pro ? 10.0f : 12.0f;
  // The width of the chip pair: two 30-point circles set 19 points apart make 49, stacked circles
  // need 30, and squares need their size plus the diagonal offset.
  const float w = studio ? (two_columns ? 49.0f : 30.0f) : s + d;
  const float h = color_chips_height(studio, pro, two_columns);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Never less than the chips' own width, so the centring below cannot get a negative margin in a
  // narrow panel.
  const float alloc_w = std::max(ui.available_rect().width(), w);
  // Laid out without sensing: a sensing block would keep the hover from the chips on it.
  ImGui::Dummy(ImVec2(alloc_w, h));
  const ui::Rect block{{at.x, at.y}, {at.x + alloc_w, at.y + h}};
  // Rounded so that the chips' edges start on whole points.
  const float x0 = std::round(at.x + (alloc_w - w) / 2.0f), y0 = at.y;
  auto box = [&](float a, float b, float c, float e) { return ui::Rect{{x0 + a, y0 + b}, {x0 + c, y0 + e}}; };
  ui::Rect fg, bg;
  // Square chips leave the top 16 points to the two small buttons and set the background chip off
  // diagonally by d.
  if (!studio) {
    fg = box(0.0f, 16.0f, s, 16.0f + s);
    bg = box(d, 16.0f + d, d + s, 16.0f + d + s);
  } else if (two_columns) {
    fg = box(0.0f, 0.0f, 30.0f, 30.0f);
    bg = box(19.0f, 0.0f, 49.0f, 30.0f);
  } else {
    fg = box(0.0f, 6.0f, 30.0f, 36.0f);
    bg = box(0.0f, 25.0f, 30.0f, 55.0f);
  }
  // The foreground senses first: where the chips overlap, it takes the pointer.
  const ui::Response fr = ui.interact(fg, ui.make_id("fg-chip"), ui::Sense::click_only());
  const ui::Response br = ui.interact(bg, ui.make_id("bg-chip"), ui::Sense::click_only());
  ui::Painter p = ui.paint();
  const float r = std::round(std::min(tk.radius_control, 3.0f));
  const ui::Color32 ring = at_strength(tk.text, 0.9f);
  auto chip = [&](ui::Rect b, const Rgba& c, bool front) {
    if (studio) {
      const ui::Vec2 cc = b.center();
      // A window-coloured disc 2 points wider than the chip cuts a gap between it and the
      // background chip behind it.
      if (front) p.circle_filled(cc, 17.0f, tk.window);
      p.circle_filled(cc, 15.0f, chip_color32(c));
      p.circle_stroke(cc, 14.5f, 1.0f, ring);
      p.circle_stroke(cc, 15.5f, 1.0f, tk.control_border);
    } else {
      if (front) p.rect_filled(chips_grown(b, 2.0f), r + 2.0f, tk.window);
      p.rect_filled(b, r, chip_color32(c));
      p.rect_stroke(chips_grown(b, -0.5f), r, 1.0f, ring);
      p.rect_stroke(chips_grown(b, 0.5f), r, 1.0f, tk.control_border);
    }
  };
  // Painted in the reverse of the sensing order: the foreground comes last and lies on top, in
  // line with its being the one that takes the pointer.
  chip(bg, app.session->tool.background, false);
  chip(fg, app.session->tool.foreground, true);
  chips_describe(ui, fr, ui::Role::ColorButton, "Set foreground color");
  chips_describe(ui, br, ui::Role::ColorButton, "Set background color");
  // The two small buttons.
  ui::Rect def, swap;
  // The swap arc hangs below the lower chip, midway between the two centres; for stacked chips
  // that is their common centre line.
  const float yb = std::max(fg.max.y, bg.max.y) + 3.5f, xm = (fg.center().x + bg.center().x) / 2.0f;
  const ui::Rect swap_circle{{xm - 10.0f, yb - 7.0f}, {xm + 10.0f, yb + 7.0f}};
  if (!studio) {
    def = box(0.0f, 0.0f, 13.0f, 13.0f);
    swap = box(w - 13.0f, 0.0f, w, 13.0f);
  } else if (two_columns) {
    def = {{block.min.x, yb - 6.5f}, {block.min.x + 13.0f, yb + 6.5f}};
    swap = swap_circle;
  } else {
    const float right = block.max.x, cx = fg.center().x, cy = fg.center().y;
    // Keeps the icon's lower left corner at least 16 points from the foreground circle's centre,
    // clear of its outline. In a block 30 points wide, dx is 30 - 13 - 15 = 2 and the corner is
    // lifted by sqrt(256 - 4), about 15.9. From dx = 16 on, no lift is needed.
    const float dx = std::max(right - 13.0f - cx, 0.0f);
    const float lift = dx < 16.0f ? std::sqrt(256.0f - dx * dx) : 0.0f;
    def = {{right - 13.0f, cy - lift - 13.0f}, {right, cy - lift}};
    swap = swap_circle;
  }
  const ui::Response dr = ui.interact(def, ui.make_id("default-colors"), ui::Sense::click_only());
  const ui::Response sr = ui.interact(swap, ui.make_id("swap-colors"), ui::Sense::click_only());
  const ui::Color32 dc = dr.hovered ? tk.text : tk.icon, sc = sr.hovered ? tk.text : tk.icon;
  if (!studio) {
    if (dr.hovered) p.rect_filled(chips_grown(def, 2.0f), r, tk.control_hover);
    if (sr.hovered) p.rect_filled(chips_grown(swap, 2.0f), r, tk.control_hover);
    widgets::swap_arrow::paint(p, sc, swap.min);
  } else {
    swap_arc(p, swap, sc, sr.hovered, tk);
  }
  default_colors_icon(p, def.min, dc, tk);
  chips_describe(ui, sr, ui::Role::Button, "Swap colours (X)");
  chips_describe(ui, dr, ui::Role::Button, "Default colours (D)");
  // Commands run after the chips are painted, so this frame still shows both colours as they were
  // when it began.
  if (sr.clicked) (void)app.run("tools.swapColors", json::Object{});
  if (dr.clicked) (void)app.run("tools.defaultColors", json::Object{});
  color_dialogs::log_place(ui.ctx(), "color chips: foreground", fr.rect);
  chip_picker(app, ui, fr, false);
  chip_picker(app, ui, br, true);
  // Dummy also moved the cursor on by the item spacing; this puts it directly under the block.
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + h));
}

// Edits c in place and returns whether it changed; nothing is sent to the tool from here. The
// caller passes a copy and applies it when the answer is true. An edit also sets alpha to 1.
bool color_readout(ui::Ui& ui, ui::Id id, Rgba& c) {
  const Tokens tk = Tokens::get(ui.ctx());
  ui::Memory& mem = ui.ctx().memory();
  bool changed = false;
  // The scope keeps "##hex" and the channel boxes of different readouts apart. The mask keeps the
  // id within a positive int.
  ImGui::PushID(int(id.value & 0x7fffffff));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, 4.0f));
  ui::Painter p = ui.paint();
  const ImVec2 hash_at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(8.0f, 24.0f));
  (void)p.text({hash_at.x, hash_at.y + 5.0f}, "#", 12.0f, tk.text_faint);
  ImGui::SameLine();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ui::Rect box{{at.x, at.y}, {at.x + 64.0f, at.y + 24.0f}};
  widgets::surface(ui, box, tk.control, false);
  if (tk.classic == 0) p.rect_stroke(chips_grown(box, -0.5f), std::round(tk.radius_control), 1.0f, tk.control_border);
  // Six digits and the terminator need 7 bytes.
  char live[8];
  std::snprintf(live, sizeof live, "%02X%02X%02X", byte_half_up(c[0]), byte_half_up(c[1]), byte_half_up(c[2]));
  const ImGuiID field = ImGui::GetID("##hex");
  // Asked before the field is drawn, so the answer comes from the state the previous frame left.
  const bool focused = ImGui::GetActiveID() == field;
  const ui::Id typed_id = id.with("hex");
  // While the field is being edited it shows the stored typed text; the live value would otherwise
  // replace a half-typed one such as "80".
  std::string text = focused && mem.get_temp<std::string>(typed_id) ? *mem.get_temp<std::string>(typed_id)
                                                                     : std::string(live);
  ImGui::SetCursorScreenPos(ImVec2(at.x + 5.0f, at.y + 2.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 2.0f));
  // The box is already painted by widgets::surface, so the input's own background is made
  // transparent.
  ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
  ImGui::SetNextItemWidth(54.0f);
  char buf[32];
  // Cut to 31 characters so that the text and its terminator fit the buffer.
  std::snprintf(buf, sizeof buf, "%s", text.substr(0, 31).c_str());
  const bool edited = ImGui::InputText("##hex", buf, sizeof buf);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  const ui::Response hex = ui.last_item(ui::Sense::click_only(), true);
  ui.report(hex, ui::Role::TextInput, "Hex", buf);
  // This asks about the last item, so no other item may come between it and the input. Once the
  // field is left, the typed text is dropped and the live colour shows again, also after an
  // incomplete entry.
  if (ImGui::IsItemActive())
    mem.insert_temp(typed_id, std::string(buf));
  else
    mem.remove_temp<std::string>(typed_id);
  if (edited)
    if (const auto rgb = chips_parse_hex(buf)) {
      // "#8000FF" gives 128/255, 0 and 1.
      c = {float((*rgb)[0]) / 255.0f, float((*rgb)[1]) / 255.0f, float((*rgb)[2]) / 255.0f, 1.0f};
      changed = true;
    }
  ImGui::SetCursorScreenPos(ImVec2(box.max.x + 4.0f, at.y));
  static constexpr std::array<std::string_view, 3> kChannels{"R", "G", "B"};
  for (std::size_t i = 0; i < 3; ++i) {
    const ImVec2 l = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(8.0f, 24.0f));
    (void)p.text({l.x, l.y + 6.0f}, kChannels[i], 11.0f, tk.text_faint);
    ImGui::SameLine();
    float v = float(byte_half_up(c[i]));
    if (widgets::value_field_box(ui, kChannels[i], v, {0.0f, 255.0f}, "", 0u, 38.0f, 24.0f, 0.0f).changed) {
      c[i] = std::clamp(std::round(v), 0.0f, 255.0f) / 255.0f;
      // The other two channels are snapped to the bytes their boxes show, so the new colour is
      // exactly what the readout displays: a green of 0.5 shown as 128 becomes 128/255, about
      // 0.502.
      for (std::size_t k = 0; k < 3; ++k)
        if (k != i) c[k] = float(byte_half_up(c[k])) / 255.0f;
      c[3] = 1.0f;
      changed = true;
    }
    if (i < 2) ImGui::SameLine();
  }
  ImGui::PopStyleVar();
  ImGui::PopID();
  return changed;
}

// Edits the foreground colour alone. The sliders work in HSV, which is stored between frames
// because the way through RGB would lose it: with saturation at 0 the hue would jump back to 0.
void color_picker(BrevantoApp& app, ui::Ui& ui, ui::Rect area) {
  ImGui::SetCursorScreenPos(ImVec2(area.min.x, area.min.y));
  ui::Memory& mem = ui.ctx().memory();
  const ui::Id stored_id = ui::Id::from_salt("color-picker-hsv");
  const Rgba fg = app.session->tool.foreground;
  std::array<float, 3> hsv = hsv_of(fg[0], fg[1], fg[2]);
  // The stored HSV counts only while it still converts to the same three bytes as the foreground.
  // A colour changed elsewhere fails this test, and the HSV worked out from it is used instead.
  if (const Rgba* s = mem.get_temp<Rgba>(stored_id)) {
    const auto rgb = rgb_of_hsv((*s)[0], (*s)[1], (*s)[2]);
    bool same = true;
    for (std::size_t i = 0; i < 3; ++i) same = same && byte_trunc(rgb[i]) == byte_trunc(unit01(fg[i]));
    if (same) hsv = {(*s)[0], (*s)[1], (*s)[2]};
  }
  float hh = hsv[0] * 360.0f, ss = hsv[1] * 100.0f, bb = hsv[2] * 100.0f;
  const bool dynamic = app.session->prefs->interface.dynamic_color_sliders;
  const std::vector<ui::Color32> hue = dynamic ? widgets::hue_stops() : std::vector<ui::Color32>{};
  // Keeps the saturation ramp visible for dark colours; at brightness 0 both of its ends would
  // otherwise be black.
  const float vmin = std::max(hsv[2], 0.2f);
  const std::vector<ui::Color32> sat =
      dynamic ? std::vector{hsva_color32(hsv[0], 0.0f, vmin, 1.0f), hsva_color32(hsv[0], 1.0f, vmin, 1.0f)}
              : std::vector<ui::Color32>{};
  const std::vector<ui::Color32> val =
      dynamic ? std::vector{ui::Color32::opaque(0, 0, 0), hsva_color32(hsv[0], hsv[1], 1.0f, 1.0f)}
              : std::vector<ui::Color32>{};
  // The |= operator evaluates its right side whatever the left holds, so each row is drawn even
  // after an earlier one has moved. Joining the calls with || would skip rows.
  bool moved = false;
  moved |= widgets::slider_row_with(ui, "Hue", hh, {0.0f, 360.0f}, "°", hue, {}).changed;
  moved |= widgets::slider_row_with(ui, "Saturation", ss, {0.0f, 100.0f}, "%", sat, {}).changed;
  moved |= widgets::slider_row_with(ui, "Brightness", bb, {0.0f, 100.0f}, "%", val, {}).changed;
  if (moved) {
    // The sliders' degrees and percentages go back to fractions, and the HSV is stored exactly as
    // set, so that the next frame can recover it.
    hsv = {hh / 360.0f, ss / 100.0f, bb / 100.0f};
    mem.insert_temp(stored_id, Rgba{hsv[0], hsv[1], hsv[2], 1.0f});
    set_color(app, false, rgb_of_hsv(hsv[0], hsv[1], hsv[2]));
  }
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(26.0f, 26.0f));
  ui.paint().rect_filled({{at.x, at.y}, {at.x + 26.0f, at.y + 26.0f}}, 6.0f, hsva_color32(hsv[0], hsv[1], hsv[2], 1.0f));
  ImGui::SameLine();
  // Read anew, since the sliders may just have run the command that sets it.
  Rgba c = app.session->tool.foreground;
  if (color_readout(ui, ui::Id::from_salt("color-picker-readout"), c)) {
    // A typed colour replaces the stored HSV, including the hue, which is 0 for a grey.
    const auto n = hsv_of(c[0], c[1], c[2]);
    mem.insert_temp(stored_id, Rgba{n[0], n[1], n[2], 1.0f});
    set_color(app, false, rgb3(c));
  }
}

namespace {

// How far the hue strip's marker reaches right of the strip.
constexpr float kHueMarkerWidth = 6.0f;

}  // namespace

// Edits whichever of the two colours is the target. The order counts: the kept hue is restored
// first, the square is drawn with it, then the pointer's change is applied, and the markers are
// drawn from the result.
void color_field(BrevantoApp& app, ui::Ui& ui, ui::Rect area) {
  ImGui::SetCursorScreenPos(ImVec2(area.min.x, area.min.y));
  const Tokens tk = Tokens::get(ui.ctx());
  ui::Memory& mem = ui.ctx().memory();
  // A reference to the app's own panel state, so a click on a chip lasts beyond this frame and
  // already decides which colour the readout below edits.
  bool& target = app.ui.color_panel.background;
  const Rgba& col = target ? app.session->tool.background : app.session->tool.foreground;
  // 1. The target's hue and saturation, kept through black and greys.
  std::array<float, 3> hsv = hsv_of(col[0], col[1], col[2]);
  // The target is part of the key, so each colour keeps its own hue and saturation.
  const ui::Id hue_id = ui::Id::from_salt("color-field-hue").with(std::uint64_t(target));
  // Near black, neither hue nor saturation can be read from RGB, so both come from memory; near
  // grey only the hue is lost. Without this, dragging to the bottom of the square would throw the
  // marker to its left edge.
  if (const auto* kept = mem.get_temp<std::array<float, 2>>(hue_id)) {
    if (hsv[2] < 0.01f) hsv[0] = (*kept)[0], hsv[1] = (*kept)[1];
    else if (hsv[1] < 0.01f) hsv[0] = (*kept)[0];
  }
  // 2. The field's height.
  const float avail_w = ui.available_rect().width();
  // Used as it is when no finite dock height is stored. Otherwise the field takes that height less
  // the room left below it, 58 points in a narrow panel and 32 in a wide one: a body 300 high and
  // 250 wide gives 242, and never less than 120.
  float f = 120.0f;
  if (const float* h = mem.get_temp<float>(ui::Id::from_salt("dock-color-body-height")); h && std::isfinite(*h))
    f = std::clamp(*h - (avail_w < 280.0f ? 58.0f : 32.0f), 120.0f, 2000.0f);
  // 3. Mini chips, the saturation/brightness square and the hue strip.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(avail_w, f));
  ui::Painter p = ui.paint();
  auto rect = [&](float x0, float y0, float x1, float y1) { return ui::Rect{{at.x + x0, at.y + y0}, {at.x + x1, at.y + y1}}; };
  const ui::Rect bgc = rect(13.0f, 13.0f, 35.0f, 35.0f), fgc = rect(3.0f, 3.0f, 25.0f, 25.0f);
  const ui::Response fr = ui.interact(fgc, ui.make_id("field-fg"), ui::Sense::click_only());
  const ui::Response br = ui.interact(bgc, ui.make_id("field-bg"), ui::Sense::click_only());
  p.rect_filled(bgc, 2.0f, chip_color32(app.session->tool.background));
  p.rect_stroke(chips_grown(bgc, 0.5f), 2.0f, 1.0f, tk.control_border);
  p.rect_filled(fgc, 2.0f, chip_color32(app.session->tool.foreground));
  p.rect_stroke(chips_grown(fgc, 0.5f), 2.0f, 1.0f, ui::Color32::opaque(210, 210, 210));
  p.rect_stroke(chips_grown(target ? bgc : fgc, 2.0f), 2.0f, 1.0f, tk.text_secondary);
  ui.report(fr, ui::Role::ColorButton, i18n::t("Foreground color"), target ? "" : "edited");
  ui.report(br, ui::Role::ColorButton, i18n::t("Background color"), target ? "edited" : "");
  if (fr.clicked) target = false;
  else if (br.clicked) target = true;
  // The square takes what the chips' column, the hue strip, the spacing between them and the
  // strip's marker (6 points right of the strip) leave: the marker stays inside the panel's
  // width, where it shows.
  const float sq_w = std::max(avail_w - 68.0f - kHueMarkerWidth, 1.0f);
  // With 300 points available, the square is 226 wide and spans 46 to 272, the strip spans 280 to
  // 294, and the marker ends at 300.
  const ui::Rect sq = rect(46.0f, 0.0f, 46.0f + sq_w, f);
  const ui::Rect strip = rect(46.0f + sq_w + 8.0f, 0.0f, 46.0f + sq_w + 22.0f, f);
  // The colours at the square's 17 x 17 cell corners and the strip's 25 steps, each worked
  // out once: every corner is shared by up to four cells (this runs on every frame).
  std::array<std::array<ui::Color32, 17>, 17> corner;
  // Rows lower the brightness from 1 to 0 and columns raise the saturation from 0 to 1:
  // corner[0][16] is the pure hue and row 16 is black.
  for (int i = 0; i <= 16; ++i)
    for (int j = 0; j <= 16; ++j) corner[i][j] = hsva_color32(hsv[0], float(j) / 16.0f, 1.0f - float(i) / 16.0f, 1.0f);
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) {
      const ui::Rect cell{{sq.min.x + sq_w * float(j) / 16.0f, sq.min.y + f * float(i) / 16.0f},
                          {sq.min.x + sq_w * float(j + 1) / 16.0f, sq.min.y + f * float(i + 1) / 16.0f}};
      // The corner colours go clockwise from the top left, and the 25 strip steps below follow the
      // same order.
      p.quad(cell, {corner[i][j], corner[i][j + 1], corner[i + 1][j + 1], corner[i + 1][j]});
    }
  p.rect_stroke(chips_grown(sq, 0.5f), 0.0f, 1.0f, tk.separator);
  std::array<ui::Color32, 25> hue;
  // Hue runs from 1 at the top to 0 at the bottom; the pointer and marker calculations below use
  // the same direction.
  for (int k = 0; k <= 24; ++k) hue[k] = hsva_color32(1.0f - float(k) / 24.0f, 1, 1, 1);
  for (int k = 0; k < 24; ++k)
    p.quad({{strip.min.x, strip.min.y + f * float(k) / 24.0f}, {strip.max.x, strip.min.y + f * float(k + 1) / 24.0f}},
           {hue[k], hue[k], hue[k + 1], hue[k + 1]});
  const ui::Response sr = ui.interact(sq, ui.make_id("field-square"), ui::Sense::click_and_drag());
  const ui::Response hr = ui.interact(strip, ui.make_id("field-hue"), ui::Sense::click_and_drag());
  const ImGuiID active = ImGui::GetActiveID();
  // The last test is true on the frame of the press itself, so the colour follows the button going
  // down without waiting for a drag or a release.
  const bool sq_on = sr.clicked || sr.dragged || (active == sr.id.value && ImGui::IsMouseClicked(0));
  const bool hue_on = hr.clicked || hr.dragged || (active == hr.id.value && ImGui::IsMouseClicked(0));
  const std::optional<ui::Vec2> ptr = ui.ctx().input().pointer_pos();
  // A drag can leave the square, so both fractions are clamped. The divisions are sound because
  // sq_w is at least 1 and f at least 120.
  if (ptr && sq_on) {
    hsv[1] = std::clamp((ptr->x - sq.min.x) / sq_w, 0.0f, 1.0f);
    hsv[2] = 1.0f - std::clamp((ptr->y - sq.min.y) / f, 0.0f, 1.0f);
  }
  // A pointer a quarter of the way down gives 0.75; the very bottom gives 0.0001.
  if (ptr && hue_on) hsv[0] = 1.0f - std::clamp((ptr->y - strip.min.y) / f, 0.0f, 0.9999f);
  // Uses the values just changed, so the marker keeps up with the pointer, while the square's
  // colours still show the hue from the start of the frame.
  const ui::Vec2 mark{sq.min.x + sq_w * hsv[1], sq.min.y + f * (1.0f - hsv[2])};
  p.circle_stroke(mark, 5.0f, 1.5f, ui::Color32::opaque(255, 255, 255));
  p.circle_stroke(mark, 6.5f, 1.0f, ui::Color32{0, 0, 0, 160});
  const float hy = strip.min.y + f * (1.0f - hsv[0]);
  p.triangle({strip.max.x + 1.0f, hy}, {strip.max.x + kHueMarkerWidth, hy - 4.0f},
             {strip.max.x + kHueMarkerWidth, hy + 4.0f}, tk.text);
  if (ptr && (sq_on || hue_on)) {
    set_color(app, target, rgb_of_hsv(hsv[0], hsv[1], hsv[2]));
    // Stored even for black or grey, which is how the marker's place survives when the next frame
    // reads the colour back from RGB.
    mem.insert_temp(hue_id, std::array<float, 2>{hsv[0], hsv[1]});
  }
  // A double click on either chip opens the picker of the colour being edited.
  ui::Response dbl = target ? br : fr;
  dbl.id = ui.make_id("field-picker");
  // chip_picker looks at clicked, so the double click is passed in its place; a single click on a
  // chip just changes the target.
  dbl.clicked = fr.double_clicked || br.double_clicked;
  chip_picker(app, ui, dbl, target);
  // 4. The readout.
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + f + 6.0f));
  Rgba copy = target ? app.session->tool.background : app.session->tool.foreground;
  if (color_readout(ui, ui::Id::from_salt("color-field").with(std::uint64_t(target)), copy)) {
    set_color(app, target, rgb3(copy));
    const auto n = hsv_of(copy[0], copy[1], copy[2]);
    // A typed black or grey carries no usable hue, so the pair kept from before stays in place.
    if (n[2] >= 0.01f && n[1] >= 0.01f) mem.insert_temp(hue_id, std::array<float, 2>{n[0], n[1]});
  }
}

}  // namespace brevanto::interface::panels
