// Thumbnails of patterns as GUI textures, shared by the Patterns panel and the pattern
// picker of the fill dialogs: a 64 x 64 sampling of the pattern's pixels in the interface's
// texture cache, keyed by the pattern's id, so the picture is made once per pattern and
// serves every cell size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "interface/kit/thumbnails/texture_cache.hpp"
#include "ui/geometry.hpp"

namespace brevanto::pattern {
struct Pattern;
}

namespace brevanto::ui {
class Context;
class Painter;
}

namespace brevanto::interface::preset_panels {

inline constexpr std::uint32_t kPatternThumbSide = 64;

// The 64 x 64 premultiplied thumbnail of a pattern: with step = max(max(w, h) / 64, 1),
// pixel (j, i) is the pattern's pixel (floor(j step) mod w, floor(i step) mod h), so a
// pattern of at most 64 on its longer side repeats at 1:1 from its top-left corner and a
// larger one is sampled with the nearest pixel until its longer side fits. Nothing when
// the pattern's pixels cannot be read.
std::optional<texture_cache::Image> pattern_thumbnail(const pattern::Pattern& p);
// The thumbnail's cache key: "preset-pattern-" and the pattern's id. A pattern whose pixels
// change without a new id keeps its old picture while the cache holds it.
std::string pattern_key(const pattern::Pattern& p);
// The thumbnail as a texture of the interface's texture cache; 0 when it could not be made.
std::uint64_t pattern_texture(ui::Context& ctx, const pattern::Pattern& p);
// The thumbnail over the whole of `r`, untinted (nothing when it could not be made).
void paint_pattern(ui::Painter& painter, ui::Context& ctx, const pattern::Pattern& p, ui::Rect r);

}  // namespace brevanto::interface::preset_panels
