/*
 * Draws colour swatches over a transparency board and runs the popups that edit their colours. An
 * edit button draws its swatch, passes the response to begin_swatch_popup, which toggles and
 * places the popup, and while that returns true builds a picker inside and finishes with
 * end_swatch_popup. What must outlast a frame (popup position, state at the press, last hue,
 * pending click) sits in the context's temporary memory under keys made from ids and salts. Float
 * channels become bytes through byte_of alone.
 */
#include "interface/kit/widgets/swatches.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "color/srgb_curve.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/press_menu.hpp"
#include "interface/kit/tab_strip/work_area.hpp"
#include "ui/textures.hpp"
#include "ui/fonts.hpp"

namespace brevanto::interface::widgets {
namespace {

// A channel 0..1 as a byte; NaN counts as 0.
std::uint8_t byte_of(float v) {
  // NaN passes through std::clamp unchanged, and converting it to an integer is undefined, so it
  // is caught first. Rounding is to nearest: 0.5 gives 127.5 and so 128.
  if (std::isnan(v)) return 0;
  return static_cast<std::uint8_t>(std::min(255.0f, std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f)));
}

}  // namespace

void checker(ui::Painter& paint, ui::Rect rect, float cell) {
  paint.rect_filled(rect, 0.0f, checker_light);
  // The negated comparison also turns away a NaN cell size, which `cell <= 0` would let through;
  // the light fill is already drawn by then.
  if (!(cell > 0.0f) || !rect.is_finite()) return;
  const double cols = std::ceil(rect.width() / cell), rows = std::ceil(rect.height() / cell);
  // A board of more cells than a screen holds is drawn as its light fill only.
  if (!(cols >= 1.0 && rows >= 1.0) || cols * rows > 1e6) return;
  for (int r = 0; r < static_cast<int>(rows); ++r)
    for (int c = 0; c < static_cast<int>(cols); ++c) {
      if ((r + c) % 2 == 0) continue;
      const ui::Rect sq = ui::Rect::from_min_size(
          {rect.min.x + static_cast<float>(c) * cell, rect.min.y + static_cast<float>(r) * cell},
          {cell, cell});
      paint.rect_filled(sq.intersect(rect), 0.0f, checker_dark);
    }
}

std::uint64_t checker_tile(ui::Context& ctx) {
  static const ui::Id key = ui::Id::from_salt("swatch.checker-tile");
  if (const std::uint64_t* id = ctx.memory().get_temp<std::uint64_t>(key)) return *id;
  const ui::Color32 l = checker_light, d = checker_dark;
  std::vector<std::uint8_t> px = {l.r, l.g, l.b, l.a, d.r, d.g, d.b, d.a,
                                  d.r, d.g, d.b, d.a, l.r, l.g, l.b, l.a};
  const auto id = ctx.textures().load("transparency-checker-tile", 2, 2, std::move(px),
                                      ui::TextureFilter::NearestRepeat);
  // Four premultiplied opaque pixels: the load cannot be refused.
  const std::uint64_t handle = id.value_or(0);
  ctx.memory().insert_temp<std::uint64_t>(key, handle);
  return handle;
}

void checker_rounded(ui::Ui& ui, ui::Rect rect, float radius) {
  const std::uint64_t tile = checker_tile(ui.ctx());
  const float r = std::isfinite(radius) ? std::min(std::round(std::max(radius, 0.0f)), 255.0f) : 0.0f;
  // The tile holds two cells a side, so one repeat spans 16 points and a cell 8, as the
  // swatch's board of `checker` cells.
  ui.paint().image_rounded(tile, rect, {0.0f, 0.0f}, {rect.width() / 16.0f, rect.height() / 16.0f},
                           ui::Color32::opaque(255, 255, 255), r);
}

namespace {

// Paints in layers: board, colour, outline. The order matters, as a translucent colour has to
// blend over the board and the outline has to stay on top. The reported value holds the
// premultiplied bytes, so half-transparent white reads #80808080.
ui::Response swatch(ui::Ui& ui, ui::Color32 color, std::string_view label) {
  const Tokens tk = Tokens::get(ui.ctx());
  // The toolkit's standard interactive size.
  const float side = ImGui::GetFrameHeight();
  ui::Response r = ui.allocate({side * 2.0f, side}, ui::Sense::click_only());
  ui::Painter paint = ui.paint();
  const float radius = std::min(std::round(tk.radius_control), 255.0f);
  checker(paint, r.rect, 8.0f);
  const ui::Rect inner{{r.rect.min.x + 1, r.rect.min.y + 1}, {r.rect.max.x - 1, r.rect.max.y - 1}};
  paint.rect_filled(inner, radius, color);
  paint.rect_stroke(r.rect, radius, 1.0f, tk.control_border);
  char value[24];
  std::snprintf(value, sizeof value, "#%02x%02x%02x%02x", color.r, color.g, color.b, color.a);
  ui.report(r, ui::Role::ColorButton, label, value);
  return r;
}

}  // namespace

ui::Response color_swatch(ui::Ui& ui, ui::Color32 color) {
  return swatch(ui, color, "");
}

ui::Response color_swatch_button(ui::Ui& ui, ui::Color32 color, std::string_view tooltip) {
  ui::Response r = swatch(ui, color, tooltip);
  if (r.hovered && !tooltip.empty() && ui.ctx().tooltip_due()) {
    ui.ctx().fonts().note_text(tooltip);
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(tooltip.data(), tooltip.data() + tooltip.size());
    ImGui::EndTooltip();
  }
  return r;
}

ui::Color32 sampled_color(std::array<float, 3> srgb, ui::Color32 current, AlphaMode mode) {
  const std::uint8_t r8 = byte_of(srgb[0]), g8 = byte_of(srgb[1]), b8 = byte_of(srgb[2]);
  // An additive colour is stored as colour bytes with alpha 0, so the sample is returned whole
  // here; the general path below would turn it into zeros.
  if (current.a == 0 && mode == AlphaMode::BlendOrAdditive) return {r8, g8, b8, 0};
  const unsigned a = mode == AlphaMode::Opaque ? 255u : current.a;
  if (a == 0) return {0, 0, 0, 0};
  if (a == 255) return {r8, g8, b8, 255};
  // Multiplies by a / 255, rounded to nearest, in integers. For c = 200 and a = 128, x is 25728, x
  // / 256 is 100 and 25828 / 256 gives 100; the exact quotient is 100.39.
  auto pre = [a](std::uint8_t c) {
    const unsigned x = c * a + 128u;
    return static_cast<std::uint8_t>((x + x / 256u) / 256u);
  };
  return {pre(r8), pre(g8), pre(b8), static_cast<std::uint8_t>(a)};
}

float srgb_to_linear(float c) {
  return c >= 0.0f ? srgb_decode_unclamped(c) : -srgb_decode_unclamped(-c);
}

std::vector<ui::Color32> hue_stops() {
  std::vector<ui::Color32> stops;
  // Hue 1.0 wraps to hue 0 in the conversion, which closes the ramp. The converted channels count
  // as linear light, the first stop being (1, 0.15, 0.15), so they are sRGB-encoded before they
  // become bytes.
  for (int i = 0; i <= 12; ++i) {
    float r = 0, g = 0, b = 0;
    ImGui::ColorConvertHSVtoRGB(static_cast<float>(i) / 12.0f, 0.85f, 1.0f, r, g, b);
    stops.push_back({byte_of(srgb_encode(r)), byte_of(srgb_encode(g)), byte_of(srgb_encode(b)), 255});
  }
  return stops;
}

// Hue is measured from the largest channel. For (0.2, 0.4, 0.8) blue leads: d is 6 * 0.6 = 3.6, so
// hue is -0.2 / 3.6 + 2/3, about 0.611, with saturation 1 - 0.2 / 0.8 = 0.75 and value 0.8. Equal
// channels skip the division by zero and give hue 0.
std::array<float, 3> hsv_from_linear(std::array<float, 3> rgb) {
  const auto [r, g, b] = rgb;
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const float v = mx;
  const float s = mx == 0.0f ? 0.0f : 1.0f - mn / mx;
  float h = 0.0f;
  if (mx != mn) {
    const float d = 6.0f * (mx - mn);
    if (mx == r)
      h = (g - b) / d;
    else if (mx == g)
      h = (b - r) / d + 1.0f / 3.0f;
    else
      h = (r - g) / d + 2.0f / 3.0f;
  }
  float whole = 0.0f;
  // Adding 1 and keeping the fraction wraps a negative hue: (1, 0, 0.5) gives -0.083, which
  // becomes 0.917.
  h = std::modf(h + 1.0f, &whole);
  return {h, s, v};
}

namespace swap_arrow {

void paint(ui::Painter& p, ui::Color32 color, ui::Vec2 o) {
  ui::Vec2 prev = o + ui::Vec2{4, 4};
  for (int i = 1; i <= 10; ++i) {
    const float t = static_cast<float>(i) / 10.0f, u = 1.0f - t;
    // The quadratic Bézier (4, 4), (9, 4), (9, 9).
    const ui::Vec2 q{u * u * 4 + 2 * u * t * 9 + t * t * 9, u * u * 4 + 2 * u * t * 4 + t * t * 9};
    p.line(prev, o + q, 1.6f, color);
    prev = o + q;
  }
  auto head = [&](ui::Vec2 tip, ui::Vec2 a, ui::Vec2 b) {
    p.triangle(o + tip, o + a, o + b, color);
  };
  // The first head points left, the second down. The midpoints of their bases, (4, 4) and (9, 9),
  // are the ends of the curve, so a change to the curve has to move the heads too.
  head({1, 4}, {4, 1.2f}, {4, 6.8f});
  head({9, 12}, {6.2f, 9}, {11.8f, 9});
}

}  // namespace swap_arrow

}  // namespace brevanto::interface::widgets

namespace brevanto::interface::widgets {
namespace {

constexpr std::string_view swatch_popup_x_salt = "swatch.popup-x";
constexpr std::string_view swatch_drawn_salt = "swatch.popup-drawn";
constexpr std::string_view swatch_open_at_press_salt = "swatch.popup-open-at-press";
constexpr std::string_view swatch_sample_salt = "swatch.screen-sample";
constexpr std::string_view swatch_cache_salt = "swatch.edit-cache";
// The control whose press an open popup took, waiting for its release.
const ui::Id click_through_key = ui::Id::from_salt("widgets.popup-click-through");

// A colour with the hue, saturation and value shown for it. It is used only while `rgb` equals the
// caller's colour exactly, so a change from outside discards it.
struct EditCache {
  std::array<float, 3> rgb{};
  std::array<float, 3> hsv{};
};

bool popup_is_open(ui::Id id) {
  for (const ImGuiPopupData& p : ImGui::GetCurrentContext()->OpenPopupStack)
    if (p.PopupId == id.value) return true;
  return false;
}

void close_popup_id(ui::Id id) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  for (int i = 0; i < g.OpenPopupStack.Size; ++i)
    if (g.OpenPopupStack[i].PopupId == id.value) {
      // Closes this popup and those stacked above it; the false leaves the focus alone instead of
      // handing it to the window beneath.
      ImGui::ClosePopupToLevel(i, false);
      return;
    }
}

ui::Color32 srgb8_of_linear(const std::array<float, 3>& c) {
  return {byte_of(srgb_encode(c[0])), byte_of(srgb_encode(c[1])), byte_of(srgb_encode(c[2])), 255};
}

}  // namespace

bool begin_swatch_popup(ui::Ui& ui, const ui::Response& swatch) {
  ui::Context& ctx = ui.ctx();
  ui::Memory& memory = ctx.memory();
  // The id is seeded by the current window's id stack, so each frame's call has to come from the
  // same window and id scope to find the same popup.
  const ui::Id popup{ImGui::GetCurrentWindow()->GetID(static_cast<int>(swatch.id.value ^ 0x5a5a5a5au))};
  const ui::Id x_key = popup.with(swatch_popup_x_salt), drawn_key = popup.with(swatch_drawn_salt),
               press_key = popup.with(swatch_open_at_press_salt);
  // The toggle: the press on the swatch already closes an open popup (a press outside it),
  // so whether it was open is taken from the pass before the press.
  const std::uint64_t* drawn = memory.get_temp<std::uint64_t>(drawn_key);
  // If the popup was last drawn in pass 10, a press in pass 11 finds it shown (10 + 1 >= 11),
  // while one in pass 12 does not.
  const bool shown_before = drawn && *drawn + 1 >= ctx.pass_number();
  const ui::Id* through = memory.get_temp<ui::Id>(click_through_key);
  // The answer is stored at the press because the release may come many passes later, when a popup
  // closed by the press no longer counts as shown.
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
      (ctx.imgui()->ActiveId == swatch.id.value || (through && *through == swatch.id)))
    memory.insert_temp<bool>(press_key, shown_before);
  if (swatch.clicked) {
    const bool* was = memory.get_temp<bool>(press_key);
    // An open popup is closed. If the press already closed it, only the stored flag is true:
    // close_popup_id then finds nothing to close, and taking this branch just keeps the popup from
    // opening again.
    if (popup_is_open(popup) || (was && *was))
      close_popup_id(popup);
    else
      ImGui::OpenPopupEx(popup.value, ImGuiPopupFlags_None);
    memory.remove_temp<bool>(press_key);
  }
  if (!popup_is_open(popup)) {
    memory.remove_temp<float>(x_key);
    return false;
  }
  float x = swatch.rect.min.x;
  if (const float* remembered = memory.get_temp<float>(x_key)) {
    x = *remembered;
  } else if (ImGuiWindow* w = ImGui::GetCurrentContext()->OpenPopupStack.back().Window;
             // The size is known once the toolkit has fitted the popup to its content, which
             // it does in the frame after the popup appeared.
             w && !w->Appearing && w->Size.x > 0.0f) {
    const float right = ImGui::GetIO().DisplaySize.x;
    // With a display 1000 wide, a popup 300 wide and a swatch at 800, x is min(800, 1000 - 300 -
    // 32) = 668. A popup too wide for the display starts at 0. Storing x keeps the popup still if
    // its width changes later.
    x = std::max(0.0f, std::min(swatch.rect.min.x, right - w->Size.x - 32.0f));
    memory.insert_temp<float>(x_key, x);
  }
  // Below the swatch, or above it when it does not fit.
  press_menu::place_popup(popup, swatch.rect, x, work_area::visible_rect(ui.ctx()));
  // On false the toolkit has nothing left to end, so end_swatch_popup may be called only after
  // this function returned true.
  if (!ImGui::BeginPopupEx(popup.value, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                            ImGuiWindowFlags_NoSavedSettings))
    return false;
  memory.insert_temp<std::uint64_t>(drawn_key, ctx.pass_number());
  return true;
}

void end_swatch_popup() {
  ImGui::EndPopup();
}

ui::Response click_through_popup(ui::Ui& ui, const ui::Response& control) {
  ui::Memory& memory = ui.ctx().memory();
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImVec2 m = ImGui::GetIO().MousePos;
  const bool over = control.rect.contains(ui::Vec2{m.x, m.y});
  ui::Response out = control;
  // The ActiveId test leaves out a press the control took itself, which already becomes a click by
  // the normal way; the window test leaves out a press on something lying over the control.
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && over && g.HoveredWindow == ImGui::GetCurrentWindow() &&
      g.ActiveId != control.id.value && ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopup))
    memory.insert_temp<ui::Id>(click_through_key, control.id);
  const ui::Id* pressed = memory.get_temp<ui::Id>(click_through_key);
  // The slot is emptied wherever the pointer is released, so a press dragged off the control is
  // dropped and cannot fire on a later release.
  if (pressed && *pressed == control.id && ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
    if (over) out.clicked = true;
    memory.remove_temp<ui::Id>(click_through_key);
  }
  return out;
}

ui::Response color_edit_button_rgb(ui::Ui& ui, std::array<float, 3>& linear, ScreenPicker* picker) {
  ui::Context& ctx = ui.ctx();
  ui::Response r = color_swatch(ui, srgb8_of_linear(linear));
  const ui::Id sample_key = r.id.with(swatch_sample_salt), cache_key = r.id.with(swatch_cache_salt);
  auto take_sample = [&](const std::array<float, 3>& srgb) {
    linear = {srgb_to_linear(srgb[0]), srgb_to_linear(srgb[1]), srgb_to_linear(srgb[2])};
    r.mark_changed();
  };
  if (picker)
    if (auto s = picker->take(ctx, sample_key)) take_sample(*s);
  std::array<float, 3> hsv = hsv_from_linear(linear);
  // With the saturation at 0 the colour is grey and hsv_from_linear answers hue 0. The cached hue,
  // say 0.6, is used instead, so raising the saturation again brings back the same tint.
  if (const EditCache* c = ctx.memory().get_temp<EditCache>(cache_key); c && c->rgb == linear) hsv = c->hsv;
  if (begin_swatch_popup(ui, r)) {
    ui::Ui inner(ctx, ImGui::GetCurrentWindow());
    float edit[3] = {hsv[0], hsv[1], hsv[2]};
    if (ImGui::ColorPicker3("##picker", edit,
                            ImGuiColorEditFlags_InputHSV | ImGuiColorEditFlags_DisplayHSV |
                                ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_NoAlpha)) {
      hsv = {edit[0], edit[1], edit[2]};
      float rr = 0, gg = 0, bb = 0;
      ImGui::ColorConvertHSVtoRGB(hsv[0], hsv[1], hsv[2], rr, gg, bb);
      linear = {rr, gg, bb};
      r.mark_changed();
    }
    if (picker)
      if (auto s = picker->button(inner, sample_key)) {
        take_sample(*s);
        // Without this the cache entry written below would pair the sampled colour with the hue
        // from before it.
        hsv = hsv_from_linear(linear);
      }
    end_swatch_popup();
  }
  ctx.memory().insert_temp<EditCache>(cache_key, EditCache{linear, hsv});
  return r;
}

ui::Response color_edit_button(ui::Ui& ui, ui::Color32& color, AlphaMode mode, ScreenPicker* picker) {
  ui::Context& ctx = ui.ctx();
  ui::Response r = color_swatch(ui, color);
  const ui::Id sample_key = r.id.with(swatch_sample_salt);
  if (picker)
    if (auto s = picker->take(ctx, sample_key)) {
      color = sampled_color(*s, color, mode);
      r.mark_changed();
    }
  if (begin_swatch_popup(ui, r)) {
    ui::Ui inner(ctx, ImGui::GetCurrentWindow());
    // The picker edits straight (unpremultiplied) sRGB.
    const float a = color.a / 255.0f;
    // Divides the alpha out; the min catches a byte larger than the alpha. Red 100 at alpha 128
    // becomes about 0.781, and multiplying by 128 / 255 again on an edit returns 100. At alpha 0
    // the bytes are shown as they are, which avoids dividing by zero.
    auto straight = [&](std::uint8_t v) { return a > 0.0f ? std::min(1.0f, v / 255.0f / a) : v / 255.0f; };
    float edit[4] = {straight(color.r), straight(color.g), straight(color.b), a};
    const bool opaque = mode == AlphaMode::Opaque;
    const bool changed = opaque ? ImGui::ColorPicker3("##picker", edit, ImGuiColorEditFlags_NoSidePreview)
                                : ImGui::ColorPicker4("##picker", edit,
                                                      ImGuiColorEditFlags_NoSidePreview |
                                                          ImGuiColorEditFlags_AlphaBar);
    if (changed) {
      const float na = opaque ? 1.0f : std::clamp(edit[3], 0.0f, 1.0f);
      auto pre = [&](float v) { return byte_of(std::clamp(v, 0.0f, 1.0f) * na); };
      color = {pre(edit[0]), pre(edit[1]), pre(edit[2]), byte_of(na)};
      r.mark_changed();
    }
    if (picker)
      if (auto s = picker->button(inner, sample_key)) {
        color = sampled_color(*s, color, mode);
        r.mark_changed();
      }
    end_swatch_popup();
  }
  return r;
}

}  // namespace brevanto::interface::widgets
