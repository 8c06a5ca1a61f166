// The Glyphs window's body: a character map of one font face filtered by a Unicode
// category, a strip of recently inserted glyphs, and insertion into the text through the
// engine. Only the grid rows in view are laid out and drawn.
//
// Glyph images are textures in the interface's byte-budgeted texture cache
// (kit/thumbnails/texture_cache.hpp): a glyph drawn again moves to the back of its order, and
// when the textures pass the budget the least recently drawn ones go first. Textures of
// evicted entries are freed in a later pass, so no draw list still shows them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::text {
struct SharedEngine;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::type_panels {

void glyphs_panel(BrevantoApp& app, ui::Ui& ui);

// Inserts one glyph into the text being edited; true on success (the recent list then
// holds it first).
bool insert_glyph(BrevantoApp& app, std::string_view glyph);

// The Glyphs window as "ui.inspect" lists it: null while it is closed, else {"category",
// "cell" (points), "family" and "style" (null: the text being edited decides), "recent"
// (newest first), "selected" (the selected glyph or null)}.
json::Value describe_glyphs(const BrevantoApp& app);

// The 14 categories of the grid.
std::span<const std::string_view> glyph_categories();

// The status row: "U+0041  ·  95 glyphs", or "95 glyphs" without a selected glyph.
std::string glyph_status(const std::optional<std::string>& selected, std::size_t shown);
// "U+" and at least four upper-case hexadecimal digits.
std::string code_text(char32_t c);
// The recent list after inserting `glyph`: it first, no duplicates, at most 12.
void remember_glyph(std::vector<std::string>& recent, std::string_view glyph);

// The cached preview texture of a character of a face at a pixel size; none when the
// engine is not ready or the preview is empty.
std::optional<std::uint64_t> glyph_texture(ui::Context& ctx, text::SharedEngine* engine, const std::string& family,
                                           const std::string& style, char32_t c, std::uint32_t pixels);

// What the glyph textures hold, for the tests and the benchmarks.
struct GlyphCacheStats {
  std::uint64_t bytes = 0;        // accounted in the cache
  std::uint64_t entries = 0;      // textures kept
  std::uint64_t rendered = 0;     // previews rendered, ever
  std::uint64_t cells_drawn = 0;  // grid cells drawn, ever
};
GlyphCacheStats glyph_cache_stats(ui::Context& ctx);
// The byte budget of the interface's texture cache, which holds the glyph textures (32 MiB
// unless set).
void set_glyph_budget(std::uint64_t bytes);

}  // namespace brevanto::interface::type_panels
