/*
 * Holds the colours, radii and names of the themes and turns a theme kind into a set of tokens and
 * an ImGui style. Tokens::of builds the tokens from constant tables indexed by the kind's number.
 * theme::apply stores them in the context's temporary data, where Tokens::get finds them, and
 * derives the toolkit's style from the same values, so custom painting and stock widgets agree.
 * Before the first apply, Tokens::get falls back to the dark tokens. Theme names and favourites
 * are resolved through the same kind order.
 */
#include "interface/kit/theme/theme.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "engine/prefs/general_interface.hpp"
#include "ui/context.hpp"
#include "ui/id.hpp"
#include "ui/memory.hpp"
#include "ui/paint.hpp"

namespace brevanto::interface {

namespace {

// The family of a theme's look. Tokens::of turns it into the flags pro, modern and classic,
// exactly one of which is true.
enum class Style : std::uint8_t { Pro, Modern, Classic };

// The member pointer lets one loop fill all table-driven colours. A row with too few values still
// compiles and leaves the remaining themes at 0, which is fully transparent, so a new theme needs
// a value in each row.
struct ColourRow {
  ui::Color32 Tokens::*member;
  // Premultiplied means no channel may exceed the alpha byte. Studio's accent_soft has red 0x19 at
  // alpha 0x2e: 25 * 255 / 46 is about 139 once alpha is divided out, which is the red 0x8b of its
  // accent.
  std::uint32_t rgba[kThemeCount];  // 0xRRGGBBAA, red, green and blue premultiplied
};
struct RadiusRow {
  float Tokens::*member;
  float points[kThemeCount];
};

// The tokens of the twelve themes, one row per token, one column per kind in kind order.
constexpr ColourRow kColours[] = {
    {&Tokens::panel,
     {0x323232ff, 0x535353ff, 0xb8b8b8ff, 0xf0f0f0ff, 0x141415ff, 0xf6f6f8ff,
      0xd4d0c8ff, 0xffffffff, 0x2e2e32ff, 0x073642ff, 0xdbdee2ff, 0x262a30ff}},
    {&Tokens::backdrop,
     {0x282828ff, 0x282828ff, 0xa0a0a0ff, 0xd6d6d6ff, 0x0e0e0fff, 0xe2e2e6ff,
      0x808080ff, 0xdededfff, 0x1d1d20ff, 0x002b36ff, 0xdbdee2ff, 0x111418ff}},
    {&Tokens::card,
     {0x282828ff, 0x282828ff, 0xa0a0a0ff, 0xd6d6d6ff, 0x2e2e32ff, 0xc8c8ceff,
      0x808080ff, 0xdededfff, 0x1d1d20ff, 0x0a3d4aff, 0xdbdee2ff, 0x111418ff}},
    {&Tokens::inset,
     {0x1e1e1eff, 0x424242ff, 0xa8a8a8ff, 0xe2e2e2ff, 0x111112ff, 0xf0f0f3ff,
      0xd4d0c8ff, 0xebebedff, 0x222226ff, 0x00252fff, 0xe0e3e7ff, 0x1a1d22ff}},
    {&Tokens::window,
     {0x323232ff, 0x535353ff, 0xb8b8b8ff, 0xf0f0f0ff, 0x1a1a1cff, 0xfcfcfdff,
      0xd4d0c8ff, 0xffffffff, 0x36363aff, 0x073642ff, 0xeceef1ff, 0x1d2126ff}},
    {&Tokens::window_border,
     {0x1e1e1eff, 0x424242ff, 0xa0a0a0ff, 0xd6d6d6ff, 0x28282cff, 0xdedee4ff,
      0x808080ff, 0xdadaddff, 0x404044ff, 0x00252fff, 0xcbd0d5ff, 0x34383dff}},
    {&Tokens::control,
     {0x242424ff, 0x454545ff, 0xd6d6d6ff, 0xffffffff, 0x232326ff, 0xf2f2f5ff,
      0xffffffff, 0xebebedff, 0x404044ff, 0x00252fff, 0xf9fafcff, 0x262a30ff}},
    {&Tokens::control_border,
     {0x4a4a4aff, 0x686868ff, 0x8c8c8cff, 0xbababaff, 0x343439ff, 0xd6d6dcff,
      0x808080ff, 0xdadaddff, 0x4c4c50ff, 0x15505fff, 0xb8bfc6ff, 0x44494fff}},
    {&Tokens::control_hover,
     {0x424242ff, 0x626262ff, 0xc6c6c6ff, 0xe2e2e2ff, 0x2c2c30ff, 0xe8e8edff,
      0xe2ded6ff, 0xe2e2e5ff, 0x48484cff, 0x0e4a5aff, 0xe2e6ebff, 0x32363bff}},
    {&Tokens::control_active,
     {0x4e4e4eff, 0x707070ff, 0xaaaaaaff, 0xcececeff, 0x38383eff, 0xdcdce2ff,
      0xbebab2ff, 0xd4d4d8ff, 0x56565aff, 0x12596bff, 0xd0d6ddff, 0x3a3f45ff}},
    {&Tokens::text,
     {0xdededeff, 0xeeeeeeff, 0x141414ff, 0x141414ff, 0xececf0ff, 0x18181cff,
      0x000000ff, 0x323236ff, 0xffffffff, 0x839496ff, 0x21252aff, 0xfafbfdff}},
    {&Tokens::text_secondary,
     {0xb2b2b2ff, 0xd4d4d4ff, 0x343434ff, 0x404040ff, 0x96969eff, 0x60606aff,
      0x404040ff, 0x646468ff, 0xc0c0c2ff, 0x657b83ff, 0x363f48ff, 0xc8ced5ff}},
    {&Tokens::text_faint,
     {0x808080ff, 0xa0a0a0ff, 0x606060ff, 0x787878ff, 0x606068ff, 0x9696a0ff,
      0x808080ff, 0x9b9ba0ff, 0x919194ff, 0x586e75ff, 0x515a64ff, 0xa4aab1ff}},
    {&Tokens::icon,
     {0xc8c8c8ff, 0xe2e2e2ff, 0x262626ff, 0x2e2e2eff, 0xc4c4ccff, 0x3c3c44ff,
      0x000000ff, 0x38383cff, 0xebebedff, 0x93a1a1ff, 0x343a40ff, 0xeceef0ff}},
    {&Tokens::accent,
     {0x378ef0ff, 0x378ef0ff, 0x378ef0ff, 0x378ef0ff, 0x8b7cf6ff, 0x6c5ce7ff,
      0x0a246aff, 0x3584e4ff, 0x3584e4ff, 0x268bd2ff, 0x3aace8ff, 0x3aace8ff}},
    {&Tokens::accent_soft,
     {0x4e4e4eff, 0x6e6e6eff, 0xd0d0d0ff, 0xd6d6d6ff, 0x19162c2e, 0x0f0d2124,
      0x0a246aff, 0x08152428, 0x0c1f363c, 0x0719262e, 0x0b202c30, 0x091b2428}},
    {&Tokens::accent_border,
     {0x378ef0ff, 0x378ef0ff, 0x378ef0ff, 0x378ef0ff, 0x45406e6e, 0x332b6d78,
      0x0a246aff, 0x1b437482, 0x4260828c, 0x12416378, 0x27739baa, 0x246c92a0}},
    {&Tokens::on_accent,
     {0xffffffff, 0xffffffff, 0x004296ff, 0x1062c4ff, 0xd6d0ffff, 0x5040c8ff,
      0xffffffff, 0x1c71d8ff, 0x78aeedff, 0xfdf6e3ff, 0x1e5e88ff, 0x50b8eeff}},
    {&Tokens::separator,
     {0x1e1e1eff, 0x3e3e3eff, 0x9e9e9eff, 0xd6d6d6ff, 0x26262aff, 0xe2e2e8ff,
      0x808080ff, 0xdedee1ff, 0x18181bff, 0x00252fff, 0xd6dadeff, 0x2e3236ff}},
    {&Tokens::shadow,
     {0x00000096, 0x00000096, 0x00000046, 0x00000032, 0x0000008c, 0x00000032,
      0x00000000, 0x0000002d, 0x0000008c, 0x00000096, 0x0000002d, 0x00000096}},
    {&Tokens::primary,
     {0x378ef0ff, 0x378ef0ff, 0x378ef0ff, 0x378ef0ff, 0xf6f6f8ff, 0x141418ff,
      0xd4d0c8ff, 0x3584e4ff, 0x3584e4ff, 0x268bd2ff, 0x237ab4ff, 0x1e76b0ff}},
    {&Tokens::on_primary,
     {0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0x0c0c0eff, 0xfafafcff,
      0x000000ff, 0xffffffff, 0xffffffff, 0xfdf6e3ff, 0xffffffff, 0xffffffff}},
    {&Tokens::danger,
     {0xec5b62ff, 0xec5b62ff, 0xec5b62ff, 0xec5b62ff, 0xf06060ff, 0xd23c3cff,
      0xa00000ff, 0xc01c28ff, 0xff7b63ff, 0xdc322fff, 0xaa3240ff, 0xe36f7bff}},
    {&Tokens::warning,
     {0xe8b046ff, 0xe8b046ff, 0xe8b046ff, 0xe8b046ff, 0xf0be5aff, 0xbe8214ff,
      0x806000ff, 0x9c6e03ff, 0xf8e45cff, 0xb58900ff, 0x994800ff, 0xf47806ff}},
    {&Tokens::tab,
     {0x262626ff, 0x4a4a4aff, 0xaaaaaaff, 0xe2e2e2ff, 0x00000000, 0x00000000,
      0xd4d0c8ff, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000}},
    {&Tokens::row_selected,
     {0x525252ff, 0x6b6b6bff, 0xd4d4d4ff, 0xccccccff, 0x00000000, 0x00000000,
      0x0a246aff, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000}},
    {&Tokens::scope_bg,
     {0x282828ff, 0x282828ff, 0x282828ff, 0x282828ff, 0x0e0e0fff, 0x282828ff,
      0x282828ff, 0x282828ff, 0x1d1d20ff, 0x002b36ff, 0x21252aff, 0x111418ff}},
    {&Tokens::close_hover,
     {0xc42b1cff, 0xc42b1cff, 0xc42b1cff, 0xc42b1cff, 0xc42b1cff, 0xc42b1cff,
      0xc42b1cff, 0xd4d4d8ff, 0x48484cff, 0xdc322fff, 0xd5333cff, 0xd5333cff}},
    {&Tokens::on_close_hover,
     {0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
      0xffffffff, 0x323236ff, 0xffffffff, 0xfdf6e3ff, 0xffffffff, 0xffffffff}},
    {&Tokens::drop_shadow,
     {0x0000006e, 0x0000006e, 0x0000006e, 0x0000006e, 0x0000006e, 0x0000006e,
      0x0000006e, 0x0000006e, 0x0000006e, 0x0000006e, 0x0000006e, 0x0000006e}},
};
constexpr RadiusRow kRadii[] = {
    {&Tokens::radius_control, {3, 3, 3, 3, 6, 6, 0, 6, 6, 6, 5, 5}},
    {&Tokens::radius_menu, {4, 4, 4, 4, 8, 8, 0, 9, 9, 8, 5, 5}},
    {&Tokens::radius_window, {6, 6, 6, 6, 12, 12, 0, 12, 12, 12, 6, 6}},
};
// This array and kStyles use the same column order as the colour rows; inserting a kind in the
// middle shifts all of them together.
constexpr std::uint8_t kScopeIntensity[kThemeCount] = {225, 225, 225, 225, 225, 240, 240, 240, 225, 225, 240, 225};
constexpr Style kStyles[kThemeCount] = {Style::Pro, Style::Pro, Style::Pro, Style::Pro, Style::Modern, Style::Modern, Style::Classic, Style::Modern, Style::Modern, Style::Modern, Style::Modern, Style::Modern};

// An initializer_list only refers to its names. They live as long as the table because each list
// is initialised in place within kKinds, which has static storage; a copied KindInfo still points
// into it.
struct KindInfo {
  std::string_view name, id;
  bool dark;
  std::initializer_list<std::string_view> aliases;  // after normalising
};
// Aliases must be lower case without spaces, hyphens, underscores or parentheses, or the lookup
// can't match them. Each alias belongs to one row; if two rows shared one, the earlier would win.
// Each row also lists its own id in normalised form, so a preference id leads back to its kind.
const KindInfo kKinds[kThemeCount] = {
    {"Pro", "pro", true, {"pro", "dark", "prodark"}},
    {"ProMedium", "proMedium", true, {"medium", "promedium", "mediumgray", "promediumgray"}},
    {"ProLightGray", "proLightGray", false, {"lightgray", "mediumlight", "prolightgray"}},
    {"ProLight", "proLight", false, {"prolight", "lightest", "prolightest"}},
    {"Studio", "studio", true, {"studio", "studiodark"}},
    {"StudioLight", "studioLight", false, {"light", "studiolight"}},
    {"Classic", "classic", false, {"classic", "retro", "win2000"}},
    {"Adwaita", "adwaita", false, {"adwaita", "gnome", "adwaitalight", "gnomelight"}},
    {"AdwaitaDark", "adwaitaDark", true, {"adwaitadark", "gnomedark"}},
    {"SolarizedDark", "solarizedDark", true, {"solarized", "solarizeddark"}},
    {"BreezeLight", "breezeLight", false,
     {"breeze", "breezelight", "kde", "kdelight", "plasma", "plasmalight"}},
    {"BreezeDark", "breezeDark", true, {"breezedark", "kdedark", "plasmadark"}},
};

// The index is not checked, so a kind made from a stored number must be tested against kThemeCount
// before it is cast.
const KindInfo& info(ThemeKind k) { return kKinds[static_cast<std::size_t>(k)]; }

// Each cast keeps only the low byte of the shifted value: 0x19162c2e gives 25, 22, 44 and alpha
// 46.
constexpr ui::Color32 colour(std::uint32_t rgba) {
  return {static_cast<std::uint8_t>(rgba >> 24), static_cast<std::uint8_t>(rgba >> 16),
          static_cast<std::uint8_t>(rgba >> 8), static_cast<std::uint8_t>(rgba)};
}

// Where the context keeps the installed tokens.
ui::Id tokens_id() { return ui::Id::from_salt("brevanto-theme-tokens"); }

// The toolkit's style colours are straight alpha; tokens are premultiplied.
ImVec4 straight(ui::Color32 c) { return ImGui::ColorConvertU32ToFloat4(ui::to_toolkit_color(c)); }

// The toolkit keeps radii as whole points 0 to 255.
float whole_points(float r) { return std::trunc(std::clamp(r, 0.0f, 255.0f)); }

}  // namespace

std::string_view name_of(ThemeKind k) { return info(k).name; }
std::string_view preference_id(ThemeKind k) { return info(k).id; }
bool is_dark(ThemeKind k) { return info(k).dark; }

// "Pro (Light Gray)" becomes "prolightgray" and yields ProLightGray. Only ASCII capitals are
// lowered, and other characters stay in the text, so "pro/light" matches nothing. The whole
// normalised text must equal an alias; an empty one gives none.
std::optional<ThemeKind> theme_kind_from_name(std::string_view text) {
  std::string n;
  for (char c : text) {
    if (c == ' ' || c == '-' || c == '_' || c == '(' || c == ')') continue;
    n += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  for (std::size_t k = 0; k < kThemeCount; ++k)
    for (std::string_view alias : kKinds[k].aliases)
      if (n == alias) return static_cast<ThemeKind>(k);
  return std::nullopt;
}

Tokens Tokens::of(ThemeKind kind) {
  const auto k = static_cast<std::size_t>(kind);
  Tokens t;
  for (const ColourRow& r : kColours) t.*r.member = colour(r.rgba[k]);
  for (const RadiusRow& r : kRadii) t.*r.member = r.points[k];
  t.scope_intensity = kScopeIntensity[k];
  t.kind = static_cast<std::uint8_t>(k);
  t.pro = kStyles[k] == Style::Pro;
  t.modern = kStyles[k] == Style::Modern;
  t.classic = kStyles[k] == Style::Classic;
  // These four tokens have no row of their own and copy others, so they must follow the table
  // loops; a change to the backdrop, window, window border or secondary text colour carries over
  // to them.
  t.canvas_bg = t.backdrop;
  t.raised_fill = t.window;
  t.panel_border = t.window_border;
  t.text_muted = t.text_secondary;
  return t;
}

// Returns a copy, so a caller that keeps it across a theme switch still holds the old colours.
Tokens Tokens::get(ui::Context& ctx) {
  if (const Tokens* t = ctx.memory().get_temp<Tokens>(tokens_id())) return *t;
  return dark();
}

namespace theme {

// Only the body size depends on the theme; the other sizes keep the defaults of TextSizes.
TextSizes text_sizes(ThemeKind kind) {
  TextSizes s;
  s.body = Tokens::of(kind).pro ? 12.0f : 12.5f;
  return s;
}

// Builds the whole style in a local object and assigns it at the end. It starts from the library's
// defaults, so nothing of the previous theme survives, nor does any change made to the context's
// style elsewhere.
void apply(ui::Context& ctx, ThemeKind kind) {
  const Tokens t = Tokens::of(kind);
  ctx.memory().insert_temp<Tokens>(tokens_id(), t);

  // The toolkit has one outline colour for windows and widgets: widgets take theirs, and
  // classic widgets are outlined in dark gray.
  ImGuiStyle style;
  // The base palette supplies the colours not set below, such as those of scrollbars, tabs and
  // tables, so it has to match the theme's brightness.
  if (is_dark(kind))
    ImGui::StyleColorsDark(&style);
  else
    ImGui::StyleColorsLight(&style);
  ImVec4* c = style.Colors;
  const ui::Color32 outline = t.classic ? ui::Color32::opaque(0x40, 0x40, 0x40) : t.control_border;
  // In the pro themes accent_soft is an opaque gray, so selections take the accent to stand out.
  // Classic has the same colour in both tokens. The modern themes use the translucent tint, which
  // lets the background show through.
  const ui::Color32 selection = (t.pro || t.classic) ? t.accent : t.accent_soft;
  c[ImGuiCol_Text] = straight(t.text);
  c[ImGuiCol_TextDisabled] = straight(t.text_faint);
  c[ImGuiCol_WindowBg] = straight(t.window);
  // Child windows paint no background, so the surface they lie on shows through.
  c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_PopupBg] = straight(t.window);
  c[ImGuiCol_MenuBarBg] = straight(t.panel);
  c[ImGuiCol_Border] = straight(outline);
  c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_FrameBg] = straight(t.control);
  c[ImGuiCol_FrameBgHovered] = straight(t.control_hover);
  c[ImGuiCol_FrameBgActive] = straight(t.control_active);
  c[ImGuiCol_Button] = straight(t.control);
  c[ImGuiCol_ButtonHovered] = straight(t.control_hover);
  c[ImGuiCol_ButtonActive] = straight(t.control_active);
  c[ImGuiCol_Header] = straight(selection);
  c[ImGuiCol_HeaderHovered] = straight(t.control_hover);
  c[ImGuiCol_HeaderActive] = straight(t.control_active);
  c[ImGuiCol_CheckMark] = straight(t.text);
  c[ImGuiCol_SliderGrab] = straight(t.text);
  c[ImGuiCol_SliderGrabActive] = straight(t.text);
  c[ImGuiCol_Separator] = straight(t.separator);
  // Hovering leaves a separator's colour unchanged; only dragging one switches it to the accent
  // border.
  c[ImGuiCol_SeparatorHovered] = straight(t.separator);
  c[ImGuiCol_SeparatorActive] = straight(t.accent_border);
  c[ImGuiCol_TextSelectedBg] = straight(selection);
  c[ImGuiCol_NavHighlight] = straight(t.accent);
  // Classic's shadow has alpha 0, so the window behind a modal is not dimmed in that theme.
  c[ImGuiCol_ModalWindowDimBg] = straight(t.shadow);

  style.WindowRounding = whole_points(t.radius_window);
  style.ChildRounding = whole_points(t.radius_window);
  style.PopupRounding = whole_points(t.radius_menu);
  style.FrameRounding = whole_points(t.radius_control);
  style.GrabRounding = whole_points(t.radius_control);
  style.TabRounding = whole_points(t.radius_control);
  style.WindowBorderSize = 1.0f;
  style.PopupBorderSize = 1.0f;
  style.FrameBorderSize = 1.0f;

  style.ItemSpacing = ImVec2(8.0f, 6.0f);
  style.FramePadding = ImVec2(10.0f, 4.0f);
  style.WindowPadding = ImVec2(16.0f, 16.0f);
  style.IndentSpacing = 14.0f;

  style.ScrollbarSize = t.classic ? 6.0f : 10.0f;
  style.GrabMinSize = 12.0f;
  style.ScrollbarRounding = whole_points(t.radius_control);
  // Writes to the style of this context's own ImGui instance, so the result doesn't depend on
  // which instance is current.
  ctx.imgui()->Style = style;
}

}  // namespace theme

// The result follows the order of the tables below, not that of the favourites: Adwaita and
// StudioLight marked in that order come back as StudioLight, Adwaita. A favourite listed twice
// appears once, and a kind whose id the preferences can't parse is left out.
std::vector<ThemeKind> favorite_theme_groups(const std::vector<prefs::Theme>& favourites,
                                             ThemeGroup group) {
  using enum ThemeKind;
  // Each kind stands in exactly one of the two lists, in agreement with its dark flag in kKinds. A
  // kind missing from both could never be returned here, even when it is a favourite.
  constexpr ThemeKind kLight[] = {StudioLight, ProLightGray, ProLight, Classic, Adwaita, BreezeLight};
  constexpr ThemeKind kDark[] = {ProMedium, Pro, Studio, SolarizedDark, AdwaitaDark, BreezeDark};
  std::vector<ThemeKind> out;
  // The spans carry their length in their type, so the conditional compiles only while both lists
  // have the same number of entries. Lists of unequal length would need spans of dynamic extent.
  for (ThemeKind k : group == ThemeGroup::Light ? std::span(kLight) : std::span(kDark)) {
    const std::optional<prefs::Theme> t = prefs::parse_theme(preference_id(k));
    if (t && std::find(favourites.begin(), favourites.end(), *t) != favourites.end())
      out.push_back(k);
  }
  return out;
}

}  // namespace brevanto::interface
