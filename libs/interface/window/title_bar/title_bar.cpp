/*
 * Draws the strip along the top of the window and passes its clicks on to the window system, the
 * menus and the settings. `title_bar` builds one frame in order: background, drag area, brand
 * mark, menu bar, cluster, title, window buttons. The menu bar's end bounds the cluster, and the
 * two together bound the title. The free span, the brand texture and the hand-off marker outlive a
 * frame in the context's temporary memory, under fixed ids. The drag area is made before this
 * frame's span is known, so it uses the stored one. `install` hands the entry points to the seams.
 */
#include "interface/window/title_bar/title_bar.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "codecs/decode.hpp"
#include "codecs/format.hpp"
#include "codecs/image.hpp"
#include "codecs/options.hpp"
#include "engine/prefs/general_interface.hpp"
#include "engine/prefs/preferences.hpp"
#include "doc/model/document.hpp"
#include "engine/session/doc_state.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/workspace_ids.hpp"
#include "interface/kit/widgets/placed_log.hpp"
#include "interface/core/hand_off.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/i18n/direction.hpp"
#include "interface/window/menus/menu_bar.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/files/prefs_sync/appearance.hpp"
#include "interface/dialogs/prefs/family.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/window/title_bar/cluster.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/links.hpp"
#include "interface/core/seams.hpp"
#include "interface/kit/tokens.hpp"
#include "ui/context.hpp"
#include "ui/events.hpp"
#include "ui/fonts.hpp"
#include "ui/id.hpp"
#include "ui/input.hpp"
#include "ui/output.hpp"
#include "ui/paint.hpp"
#include "ui/painter.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::titlebar {

namespace {

constexpr float kTitleFont = 13.0f;

ui::Id free_span_id() { return ui::Id::from_salt("titlebar.freeSpan"); }

// Screen x range between the menu bar and the cluster. `title_bar` stores it with `right` no less
// than `left`; equal ends mean there is no room, and no drag area is made.
struct FreeSpan {
  float left = 0.0f, right = 0.0f;
};

// Every channel, alpha included, multiplied by `f` and rounded.
ui::Color32 scaled(ui::Color32 c, float f) {
  // Clamping before the cast makes a factor above 1 saturate instead of wrapping. At 0.8 the close
  // button's red 196 becomes 156.8, stored as 157, and its alpha 255 becomes 204.
  auto ch = [f](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v * f, 0.0f, 255.0f))); };
  return ui::Color32{ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

// The three window buttons at the strip's right end; a click acts after all three are drawn.
void window_buttons(BrevantoApp& app, ui::Ui& ui, ui::Rect strip, const Tokens& tk) {
  ui::Context& ctx = ui.ctx();
  // Read once for all three buttons, so the glyph, the label and the command sent after the loop
  // agree on the same state.
  const bool max = maximized(ctx);
  const ButtonRects rects = button_rects(strip, ImGui::GetIO().DisplaySize.x);
  const ui::Color32 close_fill = ui::Color32::opaque(0xc4, 0x2b, 0x1c);
  const ui::Color32 close_glyph = ui::Color32::opaque(0xff, 0xff, 0xff);
  std::optional<Button> clicked;
  ui::Painter p = ui.paint();
  const ui::Id base = ui::Id::from_salt("titlebar.windowButton");
  for (const Button b : {Button::Minimize, Button::Maximize, Button::Close}) {
    const ui::Rect r = b == Button::Minimize ? rects.minimize : b == Button::Maximize ? rects.maximize : rects.close;
    // The id mixes the button's enum value into a common base, so it stays the same from frame to
    // frame even when the window's width moves the rectangle.
    const ui::Response resp = ui.interact(r, base.with(static_cast<std::uint64_t>(b)), ui::Sense::click_only());
    // Needs the pointer over the button as well, so sliding off with the button held takes the
    // pressed look away.
    const bool pressed = resp.hovered && ctx.input().pointer_down(ui::PointerButton::Primary);
    if (b == Button::Close) {
      if (pressed)
        p.rect_filled(r, 0.0f, scaled(close_fill, 0.8f));
      else if (resp.hovered)
        p.rect_filled(r, 0.0f, close_fill);
    } else if (pressed) {
      p.rect_filled(r, 0.0f, tk.control_active);
    } else if (resp.hovered) {
      p.rect_filled(r, 0.0f, tk.control_hover);
    }
    // A whole-number centre with half-point offsets in the glyphs lets a line one point thick
    // cover a single pixel row at scale 1, instead of blurring over two.
    const float cx = std::round((r.min.x + r.max.x) * 0.5f), cy = std::round((r.min.y + r.max.y) * 0.5f);
    const float x0 = cx - 5.0f, x1 = cx + 5.0f, y0 = cy - 5.0f, y1 = cy + 5.0f;
    const ui::Color32 icon = tk.icon;
    std::string_view label;
    switch (b) {
      case Button::Minimize:
        p.line({x0, cy + 0.5f}, {x1, cy + 0.5f}, 1.0f, icon);
        label = "Minimize";
        break;
      case Button::Maximize:
        if (max) {
          // Restore glyph: the front square sits at the lower left. The one behind it is an open
          // line tracing just the part that shows past the front square, so no stroke crosses it.
          p.rect_stroke({{x0 + 0.5f, y0 + 2.5f}, {x1 - 2.0f - 0.5f, y1 - 0.5f}}, 0.0f, 1.0f, icon);
          const ui::Vec2 back[] = {{x0 + 2.5f, y0 + 2.0f}, {x0 + 2.5f, y0 + 0.5f}, {x1 - 0.5f, y0 + 0.5f},
                                   {x1 - 0.5f, y1 - 2.5f}, {x1 - 2.0f, y1 - 2.5f}};
          p.polyline(back, 1.0f, icon, false);
          label = "Restore";
        } else {
          p.rect_stroke({{x0 + 0.5f, y0 + 0.5f}, {x1 - 0.5f, y1 - 0.5f}}, 0.0f, 1.0f, icon);
          label = "Maximize";
        }
        break;
      case Button::Close:
        // On hover the glyph turns white, because the fill behind it is then the fixed red and not
        // a theme colour.
        p.line({x0, y0}, {x1, y1}, 1.0f, resp.hovered ? close_glyph : icon);
        p.line({x0, y1}, {x1, y0}, 1.0f, resp.hovered ? close_glyph : icon);
        label = "Close";
        break;
    }
    const std::string text(i18n::t(label));
    // Passed through "%s" so that a percent sign in a translation is not read as a format.
    if (resp.hovered) ImGui::SetTooltip("%s", text.c_str());
    ui.report(resp, ui::Role::Button, text);
    // Logged under the English label, so the entry's name does not change with the interface
    // language.
    color_dialogs::log_place(ctx, "window button: " + std::string(label), r);
    if (resp.clicked) clicked = b;
  }
  if (!clicked) return;
  switch (*clicked) {
    case Button::Minimize:
      ctx.send_viewport_cmd(ui::viewport::Minimize{});
      break;
    case Button::Maximize:
      ctx.send_viewport_cmd(ui::viewport::Maximize{!max});
      break;
    case Button::Close:
      // As the menu item of that id is run: the unsaved-changes guard decides.
      (void)menus::invoke(app, ctx, "file.exit", json::Object{});
      break;
  }
}

}  // namespace

// Returns the text unchanged when it fits. Otherwise it shortens from the end and measures the
// whole candidate again after each character, ellipsis included. When not even one character fits,
// the ellipsis alone comes back, even if that is wider than `max_width`.
std::string elided(const std::string& text, float max_width, float size) {
  ImFont* font = ImGui::GetFont();
  auto width = [&](const std::string& s) { return font->CalcTextSizeA(size, FLT_MAX, 0.0f, s.c_str()).x; };
  if (width(text) <= max_width) return text;
  std::string cut = text;
  while (!cut.empty()) {
    // Back off one whole UTF-8 character: its continuation bytes, then its lead byte.
    while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80) cut.pop_back();
    // For "né" (bytes 6E C3 A9) the loop above drops A9 and this line C3, leaving "n". The check
    // matters for malformed text made up of continuation bytes, which the loop can empty.
    if (!cut.empty()) cut.pop_back();
    const std::string candidate = cut + "…";
    if (width(candidate) <= max_width) return candidate;
  }
  return "…";
}

namespace {

// The brand mark over `square`: the program's picture decoded once into a texture kept for
// the rest of the run (a transparent pixel when it cannot be decoded), painted untinted.
void brand_mark(BrevantoApp& app, ui::Ui& ui, const ui::Rect& square) {
  ui::Context& ctx = ui.ctx();
  const ui::Id id = ui::Id::from_salt("titlebar.brandMark");
  const std::uint64_t* kept = ctx.memory().get_temp<std::uint64_t>(id);
  if (kept == nullptr) {
    // Starts as one transparent pixel, so an unknown format or a failed decode still yields a
    // loadable texture, and the decode is not repeated every frame.
    std::uint32_t w = 1, h = 1;
    std::vector<std::uint8_t> rgba(4, 0);
    const std::span<const std::uint8_t> png = app.seams.brand_mark_png;
    codecs::Limits limits;
    // The limit handed to the decoder is 16,777,216 pixels.
    limits.max_pixels = 4096u * 4096u;
    if (const std::optional<codecs::Format> format = codecs::detect(png))
      if (codecs::DecodeResult image = codecs::decode_as_with(*format, png, limits);
          image && image->width > 0 && image->height > 0) {
        // Four bytes per pixel whatever the source held; the premultiplying loop below steps by
        // four and relies on it. The size is taken from the converted image, to match its data.
        codecs::Image converted = image->convert(codecs::ChannelLayout::Rgba, codecs::SampleType::U8);
        w = converted.width;
        h = converted.height;
        rgba = std::move(converted.data);
      }
    // Textures hold premultiplied pixels.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
      for (std::size_t c = 0; c < 3; ++c) rgba[i + c] = static_cast<std::uint8_t>((rgba[i + c] * rgba[i + 3] + 127) / 255);
    // Adding 127 before the division above rounds to nearest: colour 201 at alpha 128 gives 25855
    // / 255 = 101, where plain truncation gives 100.
    auto made = ctx.textures().load("brevanto-brand-mark", w, h, std::move(rgba));
    // A picture the textures refuse leaves the square empty, as an undecodable one does.
    if (!made) made = ctx.textures().load("brevanto-brand-mark", 1, 1, std::vector<std::uint8_t>(4, 0));
    // Nothing is stored in this case, so the next frame goes through decoding and loading again.
    if (!made) return;
    ctx.memory().insert_temp(id, *made);
    // Read back from the memory because `made` ends with this block, while the painting below
    // needs a pointer that is still valid.
    kept = ctx.memory().get_temp<std::uint64_t>(id);
  }
  ui.paint().image_rounded(*kept, square, {0.0f, 0.0f}, {1.0f, 1.0f}, ui::Color32::opaque(0xff, 0xff, 0xff), 0.0f);
}

// The current theme's display label (English, translated where it is shown).
struct FavouriteTheme {
  // Compared with the recorded names of the user's favourite themes; `kind` is what gets applied.
  std::string_view id;
  ThemeKind kind;
  std::string_view label;
};
// The order here is the order in the menu. A favourite whose name is in neither table does not
// appear there.
constexpr FavouriteTheme kLightFavourites[] = {
    {"studioLight", ThemeKind::StudioLight, "Studio (Light)"}, {"proLightGray", ThemeKind::ProLightGray, "Pro (Light Gray)"},
    {"proLight", ThemeKind::ProLight, "Pro (Light)"},           {"classic", ThemeKind::Classic, "Classic"},
    {"adwaita", ThemeKind::Adwaita, "Adwaita (Light)"},         {"breezeLight", ThemeKind::BreezeLight, "Breeze Light"},
};
constexpr FavouriteTheme kDarkFavourites[] = {
    {"proMedium", ThemeKind::ProMedium, "Pro (Medium Gray)"}, {"pro", ThemeKind::Pro, "Pro (Dark)"},
    {"studio", ThemeKind::Studio, "Studio (Dark)"},           {"solarizedDark", ThemeKind::SolarizedDark, "Solarized Dark"},
    {"adwaitaDark", ThemeKind::AdwaitaDark, "Adwaita (Dark)"}, {"breezeDark", ThemeKind::BreezeDark, "Breeze Dark"},
};

// An entry of the open appearance menu, reported to the accessibility tree and its place
// logged.
void appearance_entry(ui::Ui& ui, std::string_view label, bool selected = false) {
  // Takes the item ImGui submitted last, so this function has to be called straight after the
  // button or selectable it describes; another item in between would be reported in its place.
  const ui::Response r = ui.last_item(ui::Sense::click_only(), false);
  ui::AccessNode n;
  n.id = r.id;
  n.role = ui::Role::Button;
  n.label = std::string(label);
  n.rect = r.rect;
  n.enabled = true;
  n.selected = selected;
  ui.ctx().push_access_node(std::move(n));
  color_dialogs::log_popup_place(ui.ctx(), "appearance menu: " + std::string(label), r.rect);
}

// The appearance menu: the settings button, then the light and the dark favourites.
void appearance_menu(BrevantoApp& app, ui::Ui& ui) {
  ui::Context& ctx = ui.ctx();
  const std::string settings(i18n::t("Appearance Settings\u2026"));
  ctx.fonts().note_text(settings);
  // Unlike a selectable, a plain ImGui button does not close the popup it sits in, so the branch
  // below closes it explicitly.
  const bool open_settings = ImGui::Button(settings.c_str());
  appearance_entry(ui, settings);
  if (open_settings) {
    (void)prefs_ui::open_preferences(app, "interface");
    ImGui::CloseCurrentPopup();
  }
  const auto& favourites = app.session->prefs->interface.favorite_themes;
  const auto favoured = [&](std::string_view id) {
    return std::ranges::any_of(favourites, [&](prefs::Theme t) { return record::name_of(t) == id; });
  };
  // Both groups are collected before anything is drawn, because the separators depend on which of
  // them are empty.
  std::vector<const FavouriteTheme*> light, dark;
  for (const FavouriteTheme& f : kLightFavourites)
    if (favoured(f.id)) light.push_back(&f);
  for (const FavouriteTheme& f : kDarkFavourites)
    if (favoured(f.id)) dark.push_back(&f);
  // Applied after both lists are drawn, so all entries of the frame are compared with the same
  // current theme.
  std::optional<ThemeKind> chosen;
  const auto entries = [&](const std::vector<const FavouriteTheme*>& list) {
    for (const FavouriteTheme* f : list) {
      const bool current = app.ui.theme == static_cast<std::uint8_t>(f->kind);
      const std::string label(i18n::t(f->label));
      ctx.fonts().note_text(label);
      if (ImGui::Selectable(label.c_str(), current)) chosen = f->kind;
      appearance_entry(ui, label, current);
    }
  };
  if (!light.empty() || !dark.empty()) ImGui::Separator();
  entries(light);
  // A second separator appears just between two non-empty groups; with one group empty, the line
  // under the settings button is enough.
  if (!light.empty() && !dark.empty()) ImGui::Separator();
  entries(dark);
  if (chosen) {
    app.set_theme(ctx, static_cast<std::uint8_t>(*chosen));
    ImGui::CloseCurrentPopup();
  }
}

// The right-hand cluster inside [left, right] of the strip, laid out from the outer edge
// inwards (from the right in a left-to-right language); answers the inner edge of the part
// it used.
float cluster(BrevantoApp& app, ui::Ui& ui, const ui::Rect& strip, float left, float right, bool rtl,
              ui::Color32 title_colour) {
  ui::Context& ctx = ui.ctx();
  const float available = std::max(0.0f, right - left);
  const ClusterPlan plan = plan_cluster(available);
  // The outer edge of the area, from which the items are laid inwards in both directions.
  float edge = rtl ? left : right;
  // The next item's left x for an item `w` wide, moving the edge inwards past it and a gap.
  const auto place = [&](float w) {
    // Left to right with the edge at 900, an item 28 wide starts at 872 and the edge moves to 866.
    // Right to left with the edge at 100, it starts at 100 and the edge moves to 134.
    const float x = rtl ? edge : edge - w;
    edge = rtl ? edge + w + kClusterGap : edge - w - kClusterGap;
    return x;
  };
  const float cy = (strip.min.y + strip.max.y) * 0.5f;
  // The items are placed by moving ImGui's cursor; the position is saved here and put back at the
  // end, so that later layout in this window is not displaced.
  const ImVec2 keep = ImGui::GetCursorScreenPos();
  // Follows `edge` after each item drawn. If it still equals the starting edge at the end, the
  // cluster is empty.
  float inner = edge;
  if (plan.switcher) {
    const float w = *plan.switcher;
    ImGui::SetCursorScreenPos(ImVec2(place(w), std::round(cy - ImGui::GetFrameHeight() * 0.5f)));
    const std::vector<std::pair<std::string, std::string_view>> entries = workspace_entries(app);
    // The dropdown works with a copy; a new choice reaches the menu facts through `r.changes`
    // alone.
    std::string current = app.ui.menu_facts.workspace;
    const auto r = widgets::dropdown_with(ui, "workspace", current, entries, false, w);
    // The logged place combines the item's measured top and bottom with the planned width.
    color_dialogs::log_place(ctx, "title bar: workspace", ui::Rect{{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                                                                  {ImGui::GetItemRectMin().x + w, ImGui::GetItemRectMax().y}});
    if (!r.changes.empty()) {
      // The last choice of the frame; applied even when it names the current workspace.
      app.ui.menu_facts.workspace = r.changes.back();
      menus::apply_workspace(app);
    }
    inner = edge;
  }
  // Shared by the search and appearance buttons. Each call uses up room through `place`, so the
  // order of the calls is the order on screen, counted from the outer edge. `what` is the
  // untranslated name for the log.
  const auto icon_button = [&](std::string_view icon, bool selected, const std::string& tip, std::string_view what) {
    ImGui::SetCursorScreenPos(ImVec2(place(kClusterButton), std::round(cy - kClusterButton * 0.5f)));
    const ui::Response r = icons::button_with_icon_size(ui, icon, selected, tip, kClusterButton, 15.0f);
    color_dialogs::log_place(ctx, "title bar: " + std::string(what), r.rect);
    inner = edge;
    return r;
  };
  if (plan.search) {
    const ui::Response r =
        icon_button("search", app.ui.palette_open, shortcuts::tip_label(app, "Search commands", "edit.search"), "search");
    if (r.clicked) app.ui.palette_open = !app.ui.palette_open;
  }
  if (plan.appearance) {
    const prefs::AppearanceMode mode = app.session->prefs->interface.appearance_mode;
    // The icon shows the chosen mode, not the theme it leads to: in Auto it stays a monitor
    // whether the theme is light or dark.
    const std::string_view icon = mode == prefs::AppearanceMode::Auto ? "monitor"
                                  : mode == prefs::AppearanceMode::Dark ? "moon"
                                                                        : "sun";
    const std::string_view label = mode == prefs::AppearanceMode::Auto ? "Auto"
                                   : mode == prefs::AppearanceMode::Dark ? "Dark"
                                                                         : "Light";
    const std::string tip = std::string(i18n::t("Appearance Mode")) + ": " + std::string(i18n::t(label));
    const ui::Response r = icon_button(icon, false, tip, "appearance");
    // A primary click steps the mode; a secondary click opens the menu of favourite themes.
    if (r.clicked) prefs_ui::cycle_appearance(app, ctx);
    if (r.secondary_clicked) ImGui::OpenPopup("titlebar-appearance-menu");
    // Called on every frame that shows the button, since an ImGui popup has to be submitted again
    // each frame to stay open. `EndPopup` belongs inside the branch: it may be called just when
    // `BeginPopup` returned true.
    if (ImGui::BeginPopup("titlebar-appearance-menu")) {
      // A separate `Ui` on the popup's own window, as the current ImGui window is now the popup
      // and not the strip.
      ui::Ui menu(ctx, ImGui::GetCurrentWindow());
      appearance_menu(app, menu);
      ImGui::EndPopup();
    }
  }
  if (plan.contact) {
    const std::string text(i18n::t("Contact"));
    const float tw = ui::Painter::text_size(text, 12.0f).x;
    // 28 points around the text: 4 before the icon, 14 for it, 6 between the two and 4 at the end.
    // A text 44 wide gives 72 and runs from 24 to 68.
    const float w = 14.0f + 6.0f + tw + 8.0f;
    const float x = place(w);
    const ui::Rect r{{x, std::round(cy - 12.0f)}, {x + w, std::round(cy + 12.0f)}};
    const ui::Response resp = ui.interact(r, ui::Id::from_salt("titlebar.contact"), ui::Sense::click_only());
    ui::Painter p = ui.paint();
    icons::paint(p, ui::Rect{{x + 4.0f, cy - 7.0f}, {x + 18.0f, cy + 7.0f}}, "message-square", title_colour, 14.0f);
    p.text({x + 24.0f, cy - ui::Painter::text_size(text, 12.0f).y * 0.5f}, text, 12.0f, title_colour);
    const std::string tip = "Contact Calomir Labs (" + std::string(links::kMakerContact) + ")";
    if (resp.hovered) ImGui::SetTooltip("%s", tip.c_str());
    ui.report(resp, ui::Role::Button, text);
    color_dialogs::log_place(ctx, "title bar: contact", r);
    if (resp.clicked) (void)links::open(app, links::kMakerContact);
    inner = edge;
  }
  ImGui::SetCursorScreenPos(keep);
  // The used part's inner edge (the gap after the last item is not part of it).
  if (inner == (rtl ? left : right)) return inner;
  // `place` has already stepped over the gap after the last item, so one gap is taken back: 866
  // becomes 872 again, the item's real inner edge. An empty cluster took no such step and returned
  // above.
  return rtl ? inner - kClusterGap : inner + kClusterGap;
}

}  // namespace

// The cast lets `input()` be called on a const context; the flag is read and nothing is changed.
bool maximized(const ui::Context& ctx) { return const_cast<ui::Context&>(ctx).input().maximized; }

ButtonRects button_rects(ui::Rect strip, float content_right) {
  // When the strip reaches past the visible content, the buttons align with the content's edge and
  // so stay on screen.
  const float right = std::min(strip.max.x, content_right);
  // One point short of the strip, so the hover fills leave the border line at the bottom visible.
  const float h = strip.height() - 1.0f;
  auto at = [&](int i) {
    // Index 0 starts three button widths left of the edge, and index 2 ends exactly on it.
    const float x = right - 3.0f * kButtonWidth + kButtonWidth * static_cast<float>(i);
    return ui::Rect{{x, strip.min.y}, {x + kButtonWidth, strip.min.y + h}};
  };
  return {at(0), at(1), at(2)};
}

// An unsaved "Photo" reads "Photo  •" here, and "*Photo — Brevanto" in `window_title`. Without an
// open document both give the program's name.
std::string strip_title(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr || !st->doc) return "Brevanto";
  return st->doc->name + (st->modified() ? "  \u2022" : "");
}

std::string window_title(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr || !st->doc) return "Brevanto";
  return (st->modified() ? "*" : "") + st->doc->name + " \u2014 Brevanto";
}

// Tries three layouts in turn: the full title as near to `centre` as the span allows, a shortened
// title at the reading edge, or none. With a span of 100 to 500 and a width of 200, the left edge
// may lie from 116 to 284: centre 250 gives 150, while centre 500 would give 400 and is held at
// 284. The first condition also keeps the lower clamp bound from exceeding the upper, which
// `std::clamp` requires.
TitlePlace title_place(float left, float right, float centre, float w, bool rtl) {
  if (left + 16.0f <= right - 16.0f - w)
    return {TitlePlace::Kind::Centred, std::clamp(centre - w * 0.5f, left + 16.0f, right - 16.0f - w), 0.0f};
  if (right - left > 80.0f) {
    // Takes off the 16 points kept free on either side; past the check above, more than 48 remain.
    const float max_width = right - left - 32.0f;
    // In a right-to-left language `x` is where the text ends, not where it starts. The caller
    // subtracts the width of the shortened text, which is not known here.
    return {TitlePlace::Kind::Elided, rtl ? right - 16.0f : left + 16.0f, max_width};
  }
  // Too narrow for a useful title; `title_bar` paints text just for the two kinds returned above.
  return {};
}

void sync_window_title(BrevantoApp& app, ui::Context& ctx) {
  std::string title = window_title(app);
  // Compared with the title last sent, so a command goes out when the text changes and not on
  // every call.
  if (title == app.window_title) return;
  app.window_title = title;
  ctx.send_viewport_cmd(ui::viewport::Title{std::move(title)});
}

// Starting a window drag leaves a marker with its pass number. The first pointer movement in a
// later pass shows that input has come back to the program; the cursor is then set again and a
// repaint requested.
void reshow_cursor_after_os_resize(BrevantoApp&, ui::Context& ctx) {
  const auto* marker = ctx.memory().get_temp<HandOff>(hand_off_id());
  // A movement in the marker's own pass belongs to the drag that was just handed over, so it does
  // not count.
  if (marker == nullptr || ctx.pass_number() <= marker->pass) return;
  const auto& events = ctx.input().events;
  const bool moved = std::any_of(events.begin(), events.end(),
                                 [](const ui::Event& e) { return std::holds_alternative<ui::event::PointerMoved>(e); });
  if (!moved) return;
  // Removing the marker makes this happen once per hand-off; otherwise every later movement would
  // reset the cursor.
  ctx.memory().remove_temp<HandOff>(hand_off_id());
  ctx.set_cursor_icon(ui::CursorIcon::Default);
  ctx.request_repaint();
}

float title_bar(BrevantoApp& app, ui::Ui& ui, ui::Rect free) {
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  const bool pro = tk.pro != 0;
  const bool own_buttons = app.title_bar_hand_off;
  const bool rtl = i18n::direction::current() == i18n::Dir::Rtl;
  const float height = pro ? kProHeight : kHeight;
  // Takes the top `height` points of `free`; the height is returned so the caller knows how much
  // was used.
  const ui::Rect strip{free.min, {free.max.x, free.min.y + height}};
  ImDrawList* dl = ui.painter();
  dl->AddRectFilled(ImVec2(strip.min.x, strip.min.y), ImVec2(strip.max.x, strip.max.y),
                    ui::to_toolkit_color(tk.raised_fill));
  dl->AddRectFilled(ImVec2(strip.min.x, strip.max.y - 1.0f), ImVec2(strip.max.x, strip.max.y),
                    ui::to_toolkit_color(tk.panel_border));
  const float left_margin = app.title_bar_inset ? kInset : kMargin;
  // The program's own window buttons reach the very edge of the strip, so no margin is kept on
  // that side.
  const float right_margin = own_buttons ? 0.0f : kMargin;
  const ui::Rect inner{{strip.min.x + left_margin, strip.min.y}, {strip.max.x - right_margin, strip.max.y}};

  // 1. The drag area over the free span of the last frame (the whole strip at first): it is
  // made first, so the title painted over it takes no press away from it.
  const FreeSpan* last = ctx.memory().get_temp<FreeSpan>(free_span_id());
  const FreeSpan span_then = last != nullptr ? *last : FreeSpan{inner.min.x, inner.max.x};
  if (span_then.right > span_then.left) {
    const ui::Rect drag{{span_then.left, inner.min.y}, {span_then.right, inner.max.y}};
    const ui::Response r = ui.interact(drag, ui::Id::from_salt("titlebar.dragArea"), ui::Sense::click_and_drag());
    // The move goes to the window system when the window has no system frame and the primary
    // button is still held; a drag with another button does nothing.
    if (r.drag_started && ctx.input().pointer_down(ui::PointerButton::Primary) && own_buttons) {
      ctx.send_viewport_cmd(ui::viewport::MoveResize{ui::viewport::MoveResize::Edge::Move});
      // The pass number is what `reshow_cursor_after_os_resize` compares with, to tell this press
      // from later movement.
      ctx.memory().insert_temp(hand_off_id(), HandOff{false, ctx.pass_number()});
    }
    if (r.double_clicked) ctx.send_viewport_cmd(ui::viewport::Maximize{!maximized(ctx)});
  }

  // 2. The content row: the brand mark's square from the reading edge (after the buttons'
  // room in a right-to-left language), the in-window menu bar, then the cluster area up to
  // the far edge.
  ui::Rect menu_band = inner;
  // The window buttons stay on the right in both reading directions, so a right-to-left menu has
  // to start to the left of them.
  if (rtl && own_buttons) menu_band.max.x -= kButtonsReserve;
  const float mark = pro ? 18.0f : 20.0f;
  const float mark_x = rtl ? menu_band.max.x - mark : menu_band.min.x;
  brand_mark(app, ui, ui::Rect{{mark_x, std::round(strip.min.y + (height - mark) * 0.5f)},
                               {mark_x + mark, std::round(strip.min.y + (height - mark) * 0.5f) + mark}});
  if (rtl)
    menu_band.max.x -= mark + 6.0f;
  else
    menu_band.min.x += mark + 6.0f;
  (void)menus::menu_bar(app, ui, menu_band);
  // The end of the menus in reading direction: their right end when reading left to right, their
  // left end otherwise.
  const float m = menus::menu_bar_end(ctx, menu_band);
  FreeSpan span;
  if (!rtl) {
    const float cr = own_buttons ? strip.max.x - kButtonsReserve : inner.max.x;
    // The 16 points separate the menus from the cluster. If the menus leave no room, the limit
    // makes the area zero wide instead of negative, and `plan_cluster` then shows nothing.
    const float cl = std::min(m + 16.0f, cr);
    const float used = cluster(app, ui, strip, cl, cr, false, tk.text_secondary);
    // With menus running past `cr`, the cluster's answer lies left of `m`; the maximum turns that
    // into an empty span instead of a reversed one.
    span = {m, std::max(m, used)};
  } else {
    const float cl = inner.min.x;
    // Mirror image of the branch above: the cluster area runs from the strip's left side to 16
    // points before the menus' left end.
    const float cr = std::max(m - 16.0f, cl);
    const float used = cluster(app, ui, strip, cl, cr, true, tk.text_secondary);
    span = {std::min(used, m), m};
  }
  // 3. This frame's free span, for the next frame's drag area.
  ctx.memory().insert_temp(free_span_id(), span);

  // 4. The title, centred in the strip and kept inside the free span.
  const std::string title = strip_title(app);
  ctx.fonts().note_text(title);
  ImFont* font = ImGui::GetFont();
  const float w = font->CalcTextSizeA(kTitleFont, FLT_MAX, 0.0f, title.c_str()).x;
  // Centred on the strip's inner area and not on the free span, so the title keeps its place while
  // the cluster changes width, until the span's limits push it aside.
  const TitlePlace place = title_place(span.left, span.right, (inner.min.x + inner.max.x) * 0.5f, w, rtl);
  const float y = std::round(strip.min.y + (height - kTitleFont) * 0.5f);
  const ImU32 colour = ui::to_toolkit_color(tk.text_secondary);
  if (place.kind == TitlePlace::Kind::Centred) {
    dl->AddText(font, kTitleFont, ImVec2(place.x, y), colour, title.c_str());
  } else if (place.kind == TitlePlace::Kind::Elided) {
    const std::string cut = elided(title, place.max_width, kTitleFont);
    // Measured again because the shortened text is usually narrower than the room given; right to
    // left, it has to end exactly at `place.x`.
    const float cw = font->CalcTextSizeA(kTitleFont, FLT_MAX, 0.0f, cut.c_str()).x;
    dl->AddText(font, kTitleFont, ImVec2(rtl ? place.x - cw : place.x, y), colour, cut.c_str());
  }

  // 5. The window buttons, when the window has no frame of the window system.
  if (own_buttons) window_buttons(app, ui, strip, tk);
  return height;
}

void install(Seams& seams) {
  seams.title_bar = title_bar;
  seams.sync_window_title = sync_window_title;
  // Maximized and fullscreen count alike here.
  seams.window_fills_screen = [](BrevantoApp&, ui::Context& ctx) {
    return ctx.input().maximized || ctx.input().fullscreen;
  };
  seams.begin_window_resize = [](BrevantoApp&, ui::Context& ctx, ResizeEdge edge) {
    using E = ui::viewport::MoveResize::Edge;
    // The two enums have to keep the same order of edges, shifted by one; reordering either of
    // them would make the window resize from the wrong edge.
    ctx.send_viewport_cmd(ui::viewport::MoveResize{static_cast<E>(static_cast<int>(edge) + 1)});
  };
  seams.reshow_cursor_after_resize = reshow_cursor_after_os_resize;
}

// Built-in workspaces come first, then the saved ones. The second part of a pair is a view into
// the built-in table or the preferences, so the list must not outlive a change to the saved
// workspaces.
std::vector<std::pair<std::string, std::string_view>> workspace_entries(const BrevantoApp& app) {
  std::vector<std::pair<std::string, std::string_view>> entries;
  for (const workspace_ui::BuiltInWorkspace& b : workspace_ui::kBuiltIn) entries.emplace_back(std::string(b.name), b.name);
  // A saved workspace that bears a built-in name is left out, as that name is already in the list.
  for (const auto& [name, saved] : app.session->prefs->workspaces)
    if (workspace_ui::built_in_named(name) == nullptr) entries.emplace_back(name, name);
  return entries;
}

}  // namespace brevanto::interface::titlebar
