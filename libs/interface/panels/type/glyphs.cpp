/*
 * Draws the Glyphs window: it picks a face, lists the characters that face covers in a chosen
 * category, and inserts the one the user asks for into the text. `glyphs_panel` settles the face
 * first, because the coverage, the textures and the style list all depend on it. Coverage and
 * counters live in a per-context `Holder`, glyph images in the texture cache, and the user's
 * choices in the panels' state. Clicks are only noted while drawing and carried out at the end
 * through `insert_glyph`. Calls into the font engine hold its mutex, for no longer than the call
 * needs.
 */
#include "interface/panels/type/glyphs.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>

#include "base/utf8.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/type/type_props.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/thumbnails/texture_cache.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/panels/type/fonts.hpp"
#include "interface/panels/type/placed_log.hpp"
#include "interface/panels/type/state.hpp"
#include "interface/panels/type/target.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "text/engine.hpp"
#include "text/glyphs/categories.hpp"
#include "text/glyphs/preview.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::type_panels {

namespace {

// A context's glyph counters and coverage; the textures are in the interface's texture
// cache.
struct Holder {
  // Counts runs of the glyph renderer, including those that gave no usable image.
  std::uint64_t rendered = 0;
  // Counts the grid cells laid out so far; the recent strip is not included.
  std::uint64_t cells_drawn = 0;
  // The last face's coverage.
  std::string coverage_key;
  // The font generation the coverage was read at; a different current value makes it stale even
  // for the same face.
  std::uint64_t coverage_generation = 0;
  std::shared_ptr<const std::vector<char32_t>> coverage;
};

// The context's memory keeps a shared pointer made on first use, so the counters and the coverage
// last from one call to the next.
Holder& holder(ui::Context& ctx) {
  auto& held = ctx.memory().temp_or_default<std::shared_ptr<Holder>>(ui::Id::from_salt("type-panels-glyphs"));
  if (!held) held = std::make_shared<Holder>();
  return *held;
}

// The first entry is the default when no category is stored. Each text is both the value handed to
// `in_category` and the catalogue key for its label, so renaming one affects both.
constexpr std::string_view kCategories[] = {
    "Entire Font",      "Basic Latin", "Latin 1",  "Latin Extended-A", "Latin Extended-B",
    "Greek",            "Cyrillic",    "Punctuation", "Numbers",       "Currency",
    "Symbols",          "Math Symbols", "Arrows",   "Ornaments"};

// The character style of a face: the family with the face's style applied.
text::CharStyle char_style_for(const std::string& family, const std::string& style) {
  text::CharStyle cs;
  cs.font_family = family;
  (void)type_cmds::apply_char_props(cs, json::Value(json::Object{{"fontStyle", style}}));
  return cs;
}

// Keeps one face's coverage, enough for a window that shows one face at a time. The zero byte
// between family and style keeps pairs such as "AB" with "C" and "A" with "BC" apart.
std::shared_ptr<const std::vector<char32_t>> coverage(Holder& h, text::SharedEngine& engine, const std::string& family,
                                                      const std::string& style) {
  const std::string key = family + '\0' + style;
  // Read before the character map. If the fonts change in between, the older number is stored and
  // the next call reads the map again.
  const std::uint64_t generation = text::fonts::GENERATION.load();
  if (h.coverage && h.coverage_key == key && h.coverage_generation == generation) return h.coverage;
  text::CharStyle cs = char_style_for(family, style);
  std::vector<char32_t> chars;
  {
    const std::lock_guard lock(engine.mutex);
    // Must come before `charmap`, which takes the family, weight and italic flag from `cs` as this
    // call leaves them.
    engine.engine.fonts.select_named_face(cs);
    chars = engine.engine.fonts.charmap(cs.font_family, cs.weight, cs.italic);
  }
  h.coverage = std::make_shared<const std::vector<char32_t>>(std::move(chars));
  h.coverage_key = key;
  h.coverage_generation = generation;
  return h.coverage;
}

std::string utf8_of(char32_t c) {
  std::string s;
  utf8::append(s, c);
  return s;
}

// Gives 0 for an empty text, and only the first code point of a longer one.
char32_t first_char(std::string_view s) {
  if (s.empty()) return 0;
  return utf8::code_point_at(s, 0).first;
}

// The face the window shows: its own choice, else the text being edited, else Inter.
std::pair<std::string, std::string> shown_face(BrevantoApp& app, const TypePanelsUi& s,
                                               const std::vector<text::fonts::FaceInfo>* faces_of_text) {
  // The fallback style name is the translated one, also where no faces are passed in.
  const std::string regular(i18n::t("Regular"));
  // A stored style counts only together with a stored family; while the family is empty
  // `glyph_style` is ignored.
  if (!s.glyph_family.empty()) return {s.glyph_family, s.glyph_style.empty() ? regular : s.glyph_style};
  const DocState* st = app.session->active_state();
  if (st != nullptr && st->doc != nullptr && st->active_layer) {
    const Layer* layer = st->doc->layer(*st->active_layer);
    const TextLayer* t = layer != nullptr ? layer->content.get_if<TextLayer>() : nullptr;
    if (t != nullptr) {
      const std::vector<text::TextRun> runs = t->char_runs();
      if (!runs.empty()) {
        // The first run speaks for the whole layer, even when later runs use other fonts.
        const text::CharStyle& cs = runs.front().style;
        const std::string family = cs.font_family.empty() ? std::string("Inter") : cs.font_family;
        return {family, faces_of_text != nullptr ? selected_style(cs, *faces_of_text) : regular};
      }
    }
  }
  return {"Inter", regular};
}

}  // namespace

std::span<const std::string_view> glyph_categories() { return kCategories; }

// Gives null while the window is closed. Category and cell size are reported with their defaults
// filled in, whereas family and style are null until the user has chosen them.
json::Value describe_glyphs(const BrevantoApp& app) {
  const TypePanelsUi* s = app.type_panels.get();
  if (s == nullptr || !s->glyphs_open) return nullptr;
  auto or_null = [](const std::string& v) { return v.empty() ? json::Value(nullptr) : json::Value(v); };
  json::Array recent;
  for (const std::string& g : s->recent_glyphs) recent.emplace_back(g);
  const float cell = s->glyph_cell > 0.0f ? s->glyph_cell : 32.0f;
  return json::Object{{"category", s->glyph_category.empty() ? std::string(kCategories[0]) : s->glyph_category},
                      {"cell", json::Value(static_cast<double>(cell))},
                      {"family", or_null(s->glyph_family)},
                      {"recent", std::move(recent)},
                      {"selected", s->selected_glyph ? json::Value(*s->selected_glyph) : json::Value(nullptr)},
                      {"style", or_null(s->glyph_style)}};
}

// Pads to at least four hex digits and lets longer codes grow: 0x41 gives "U+0041", 0x1F600 gives
// "U+1F600". Even eight digits fit the buffer with the prefix and the end mark.
std::string code_text(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

// With "A" selected and 95 characters shown this reads "U+0041  ·  95 glyphs"; with nothing
// selected only the count remains.
std::string glyph_status(const std::optional<std::string>& selected, std::size_t shown) {
  const std::string count = std::to_string(shown) + " glyphs";
  if (!selected || selected->empty()) return count;
  return code_text(first_char(*selected)) + "  \u00b7  " + count;
}

// Removing the glyph before inserting it moves a repeated one to the front instead of listing it
// twice, and the oldest drops off past twelve. `glyph` must not view a string inside `recent`,
// since the erase would change the text it points to.
void remember_glyph(std::vector<std::string>& recent, std::string_view glyph) {
  std::erase(recent, glyph);
  recent.insert(recent.begin(), std::string(glyph));
  if (recent.size() > 12) recent.resize(12);
}

// The pixel size is part of the key, so the recent strip and the grid hold separate images.
// "Inter", "Regular", "A" at 52 pixels gives "glyph-5:Inter/Regular/65/52".
std::optional<std::uint64_t> glyph_texture(ui::Context& ctx, text::SharedEngine* engine, const std::string& family,
                                           const std::string& style, char32_t c, std::uint32_t pixels) {
  if (engine == nullptr) return std::nullopt;
  Holder& h = holder(ctx);
  // The family's length first, so that no family and style pair spells another's key.
  const std::string key = "glyph-" + std::to_string(family.size()) + ":" + family + "/" + style + "/" + std::to_string(std::uint32_t(c)) +
                          "/" + std::to_string(pixels);
  const texture_cache::Handle tex = texture_cache::get(ctx, key, [&]() -> std::optional<texture_cache::Image> {
    const text::CharStyle cs = char_style_for(family, style);
    text::glyphs::Preview p;
    {
      // The lock covers only the rendering; the conversion to RGBA works on the copy in `p`.
      const std::lock_guard lock(engine->mutex);
      p = text::glyphs::preview(engine->engine, cs, c, pixels);
    }
    ++h.rendered;
    // The image is declared as `size` by `size`, so a coverage buffer of another length must not
    // reach the cache. The caller then draws the cell without a glyph.
    if (p.size == 0 || p.alpha.size() != std::size_t(p.size) * p.size) return std::nullopt;
    // White with the coverage as alpha, premultiplied for the toolkit.
    std::vector<std::uint8_t> rgba(p.alpha.size() * 4);
    // Premultiplied white has the same value in all four channels: coverage 128 becomes 128, 128,
    // 128, 128. The colour comes later, from the tint given when the image is drawn.
    for (std::size_t i = 0; i < p.alpha.size(); ++i)
      rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = rgba[i * 4 + 3] = p.alpha[i];
    return texture_cache::Image{p.size, p.size, std::move(rgba)};
  });
  if (!tex) return std::nullopt;
  return tex->id;
}

// Bytes and entries are the texture cache's figures; the other two are this window's own counters.
GlyphCacheStats glyph_cache_stats(ui::Context& ctx) {
  Holder& h = holder(ctx);
  const texture_cache::Stats t = texture_cache::stats(ctx);
  return {t.bytes, t.entries, h.rendered, h.cells_drawn};
}

void set_glyph_budget(std::uint64_t bytes) { texture_cache::set_budget(bytes); }

// A glyph enters the recent list only after the command succeeded; a failure goes to the status
// message and leaves the list alone.
bool insert_glyph(BrevantoApp& app, std::string_view glyph) {
  const CommandResult r = app.run("type.insertText", json::Value(json::Object{{"text", std::string(glyph)}}));
  if (!r) {
    app.ui.status = r.error();
    app.ui.status_is_error = true;
    return false;
  }
  remember_glyph(state(app).recent_glyphs, glyph);
  return true;
}

// Runs once per frame and draws from top to bottom: face, category, recent strip, grid, status
// row. Without an engine it draws the waiting row and stops, since the rest needs a face.
void glyphs_panel(BrevantoApp& app, ui::Ui& ui) {
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  TypePanelsUi& s = state(app);
  text::SharedEngine* engine = text_engine(app);
  if (engine == nullptr) {
    waiting_row(ui, 260.0f);
    return;
  }
  Holder& h = holder(ctx);
  // The face.
  const std::pair<std::string, std::string> first = shown_face(app, s, nullptr);
  const std::optional<FontLists> lists = font_lists(ctx, engine, first.first);
  const auto [family, face] = shown_face(app, s, lists ? &lists->faces : nullptr);
  std::string picked = family;
  if (family_picker(app, ui, "glyph-family", picked)) {
    // The new family shows from the next frame, because `family` and `face` are already fixed for
    // this one. The style is reset since the new family may lack the old one.
    s.glyph_family = picked;
    s.glyph_style = std::string(i18n::t("Regular"));
  }
  ImGui::SameLine(0.0f, 6.0f);
  std::string style = face;
  std::vector<std::pair<std::string, std::string>> styles;
  if (lists)
    for (const std::string& n : lists->styles) styles.emplace_back(n, n);
  // The current face is added when the family does not list it, so the dropdown still has an entry
  // for the value it shows.
  if (std::ranges::find(styles, face, &std::pair<std::string, std::string>::first) == styles.end())
    styles.emplace_back(face, face);
  if (widgets::dropdown(ui, "glyph-style", style, styles, 110.0f)) {
    // The family is stored along with the style, because `shown_face` would ignore a style without
    // one.
    s.glyph_family = family;
    s.glyph_style = style;
  }
  // The category.
  widgets::text_item(ui, i18n::t("Show:"), 11.5f, tk.text_secondary);
  ImGui::SameLine(0.0f, 6.0f);
  std::string category = s.glyph_category.empty() ? std::string(kCategories[0]) : s.glyph_category;
  std::vector<std::pair<std::string, std::string>> cats;
  // The untranslated name is the value and the translation only the label, so the stored category
  // does not depend on the language.
  for (const std::string_view c : kCategories) cats.emplace_back(std::string(c), std::string(i18n::t(c)));
  if (widgets::dropdown(ui, "glyph-category", category, cats, 160.0f)) s.glyph_category = category;
  // A zero, negative or non-finite scale would spoil the pixel sizes below, so it counts as 1.
  const float ppp = std::isfinite(ctx.input().pixels_per_point) && ctx.input().pixels_per_point > 0.0f
                        ? ctx.input().pixels_per_point
                        : 1.0f;
  // Filled while drawing and acted on after the grid. Inserting at once would reorder
  // `recent_glyphs` while the strip's loop is still reading it.
  std::optional<std::string> to_insert, clicked;
  // The recent strip.
  ImGui::Dummy(ImVec2(0.0f, 2.0f));
  widgets::text_item(ui, i18n::t("Recently Used"), 10.5f, tk.text_faint);
  {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float w = 340.0f;
    const ui::Rect strip{{at.x, at.y}, {at.x + w, at.y + 26.0f}};
    ImGui::Dummy(ImVec2(w, 26.0f));
    ui::Painter p = ui.paint();
    p.rect_filled(strip, 2.0f, tk.inset);
    // A cell is 24 wide and the image is inset by 2 on each side, which leaves 20 points; at a
    // scale of 1.5 that is 30 pixels.
    const auto recent_px = static_cast<std::uint32_t>(std::floor(20.0f * ppp));
    for (std::size_t i = 0; i < s.recent_glyphs.size(); ++i) {
      const ui::Rect cell{{strip.min.x + 2.0f + 26.0f * float(i), strip.min.y + 1.0f},
                          {strip.min.x + 26.0f + 26.0f * float(i), strip.min.y + 25.0f}};
      // Cells start 26 apart, so the right edge of cell i is at 26 + 26 * i. The twelfth ends at
      // 312, inside the strip's 340.
      if (cell.max.x > strip.max.x) break;
      const ui::Response r = ui.interact(cell, ui::Id::from_salt("glyph-recent").with(i), ui::Sense::click_only());
      if (r.hovered) p.rect_filled(cell, 2.0f, tk.control_hover);
      const char32_t c = first_char(s.recent_glyphs[i]);
      if (auto tex = glyph_texture(ctx, engine, family, face, c, recent_px))
        p.image_rounded(*tex, {{cell.min.x + 2.0f, cell.min.y + 2.0f}, {cell.max.x - 2.0f, cell.max.y - 2.0f}}, {0, 0},
                        {1, 1}, tk.text, 0.0f);
      ui.report(r, ui::Role::Button, "Recent " + code_text(c));
      // One click is enough to insert from the strip, whereas the grid selects on a click and
      // inserts on a double click.
      if (r.clicked || r.double_clicked) to_insert = s.recent_glyphs[i];
    }
  }
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  // The characters shown.
  const std::shared_ptr<const std::vector<char32_t>> covered = coverage(h, *engine, family, face);
  std::vector<char32_t> shown;
  shown.reserve(covered->size());
  for (const char32_t c : *covered)
    if (text::glyphs::in_category(c, category)) shown.push_back(c);
  const float cell = s.glyph_cell > 0.0f ? s.glyph_cell : 32.0f;
  // The image is inset by 3 on each side: a cell of 32 at scale 2 gives (32 - 6) * 2 = 52 pixels,
  // with 8 as the lower limit.
  const auto grid_px = static_cast<std::uint32_t>(std::max(8.0f, std::round((cell - 6.0f) * ppp)));
  const float width = 340.0f;
  // Twelve points of the width are left free of cells. A cell of 32 gives 328 / 32, so 10 columns;
  // 64 gives 5.
  const std::size_t columns = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor((width - 12.0f) / cell)));
  // Rounds up so that a partly filled last row counts: 95 characters in 10 columns make 10 rows.
  const std::size_t rows = (shown.size() + columns - 1) / columns;
  // ImGui adds the item spacing after each row, so the clipper needs the height with it or its
  // rows would drift from the drawn ones.
  const float row_h = cell + ImGui::GetStyle().ItemSpacing.y;
  const char32_t selected = s.selected_glyph ? first_char(*s.selected_glyph) : 0;
  const bool logging_cells = placing();
  std::string cells_line = "glyphs panel: cells";
  // Grows with the rows up to 260 and then scrolls. With no characters it keeps the height of one
  // cell.
  ImGui::BeginChild("glyph-grid", ImVec2(width, std::min(std::max(float(rows) * row_h, cell), 260.0f)), false,
                    ImGuiWindowFlags_NoSavedSettings);
  {
    // Made after `BeginChild`, so that it wraps the child window and not the panel around it.
    ui::Ui grid(ctx, ImGui::GetCurrentWindow());
    // Only the rows in view are laid out, which also limits glyph rendering to them, however many
    // characters the font covers.
    ImGuiListClipper clip;
    clip.Begin(static_cast<int>(rows), row_h);
    while (clip.Step()) {
      for (int row = clip.DisplayStart; row < clip.DisplayEnd; ++row) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(float(columns) * cell, cell));
        ui::Painter p = grid.paint();
        for (std::size_t k = 0; k < columns; ++k) {
          const std::size_t i = std::size_t(row) * columns + k;
          if (i >= shown.size()) break;
          const char32_t c = shown[i];
          const ui::Rect r{{at.x + float(k) * cell, at.y}, {at.x + float(k + 1) * cell, at.y + cell}};
          // The id comes from the character and not from its position, so it stays the same when
          // the category or the column count moves the cell.
          const ui::Response resp = grid.interact(r, ui::Id::from_salt("glyph-cell").with(std::uint64_t(c)), ui::Sense::click_only());
          ++h.cells_drawn;
          p.rect_stroke(r, 0.0f, 1.0f, tk.separator);
          const ui::Rect inner{{r.min.x + 1.0f, r.min.y + 1.0f}, {r.max.x - 1.0f, r.max.y - 1.0f}};
          if (c == selected)
            p.rect_filled(inner, 0.0f, tk.accent_soft);
          else if (resp.hovered)
            p.rect_filled(inner, 0.0f, tk.control_hover);
          if (auto tex = glyph_texture(ctx, engine, family, face, c, grid_px))
            p.image_rounded(*tex, {{r.min.x + 3.0f, r.min.y + 3.0f}, {r.max.x - 3.0f, r.max.y - 3.0f}}, {0, 0}, {1, 1},
                            c == selected ? ui::Color32{255, 255, 255, 255} : tk.text, 0.0f);
          const std::string code = code_text(c);
          grid.report(resp, ui::Role::Button, code, c == selected ? "selected" : "");
          // Only cells wholly inside the grid's view.
          if (logging_cells && r.min.y >= ImGui::GetWindowPos().y && r.max.y <= ImGui::GetWindowPos().y + ImGui::GetWindowHeight())
            cells_line += " " + code + place_text(r);
          if (resp.hovered && ctx.tooltip_due()) ImGui::SetTooltip("%s", code.c_str());
          // The double click is tested first, so that frame asks for an insert and not for a mere
          // selection.
          if (resp.double_clicked)
            to_insert = utf8_of(c);
          else if (resp.clicked)
            clicked = utf8_of(c);
        }
      }
    }
  }
  ImGui::EndChild();
  if (logging_cells) log_line(ctx, "glyphs panel: cells", cells_line);
  // The status row and the cell size.
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  // Uses the selection from before this frame's click, which is applied further down; the new code
  // appears in the next frame.
  const std::string status = glyph_status(s.selected_glyph, shown.size());
  widgets::text_item(ui, status, 10.5f, tk.text_faint);
  // Starts the zoom icon at 340 - 90 - 18 = 232: 90 for the slider, and 18 for the icon's 14 and
  // the gap of 4.
  ImGui::SameLine(width - 90.0f - 18.0f, 0.0f);
  {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(14.0f, 14.0f));
    ui::Painter p = ui.paint();
    icons::paint(p, {{at.x, at.y}, {at.x + 14.0f, at.y + 14.0f}}, "zoom-in", tk.text_secondary, 12.0f);
  }
  ImGui::SameLine(0.0f, 4.0f);
  float size = cell;
  ImGui::SetNextItemWidth(90.0f);
  (void)ui.slider("##glyph-cell", size, 24.0f, 64.0f);
  // Stored only when the slider really moved, so an unset size stays unset and keeps following the
  // default of 32.
  if (std::fabs(size - cell) > 0.1f) s.glyph_cell = size;
  // What the user asked for.
  if (clicked) s.selected_glyph = clicked;
  // Comes after the plain click, so an inserted glyph ends up selected whether it came from the
  // grid or from the strip.
  if (to_insert) {
    s.selected_glyph = to_insert;
    if (!insert_glyph(app, *to_insert)) {
      // Replaces the command's own error, which `insert_glyph` has just put into the status, with
      // a hint on what to do.
      app.ui.status = "Select a type layer or click into text to insert glyphs";
      app.ui.status_is_error = true;
    }
  }
}

}  // namespace brevanto::interface::type_panels
