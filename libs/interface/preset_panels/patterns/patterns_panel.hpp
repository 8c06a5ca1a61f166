// The Patterns panel (the dock's Patterns tab) and the pattern picker. The panel shows the
// pattern groups of the preset library on the generic preset browser, each pattern as a
// thumbnail: a click makes it the current pattern, a double click or a drop on the canvas
// makes a Pattern Fill layer of it, and every other browser event is the group edit of
// "pattern.presets". The picker is a 40-point swatch of the current pattern whose popup
// offers every pattern of the library. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "interface/registry/panels.hpp"
#include "interface/thumbnails/texture_cache.hpp"
#include "ui/geometry.hpp"

namespace brevanto {
class Session;
namespace pattern {
struct Pattern;
}
}  // namespace brevanto

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::preset_panels {

inline constexpr std::uint32_t kPatternThumbSide = 64;

// The 64 x 64 premultiplied thumbnail of a pattern: with step = max(max(w, h) / 64, 1),
// pixel (j, i) is the pattern's pixel (floor(j step) mod w, floor(i step) mod h), so a
// pattern of at most 64 on its longer side repeats at 1:1 from its top-left corner and a
// larger one is sampled with the nearest pixel until its longer side fits. Nothing when
// the pattern's pixels cannot be read.
std::optional<texture_cache::Image> pattern_thumbnail(const pattern::Pattern& p);
// The thumbnail's cache key: "preset-pattern-" and the pattern's id. The picture is made
// once per id; a pattern whose pixels change keeps its id's picture while it is cached.
std::string pattern_key(const pattern::Pattern& p);
// The thumbnail as a texture of the interface's texture cache; 0 when it could not be made.
std::uint64_t pattern_texture(ui::Context& ctx, const pattern::Pattern& p);

// The dock's Patterns tab.
void patterns_panel(BrevantoApp& app, ui::Ui& ui, ui::Rect area);
// This folder's dock panels (the Patterns tab), joined with the others in panel_rows.cpp.
std::span<const ui_panels::PanelDescriptor> panel_descriptors();

// The picker of the pattern whose id is `current`: the swatch and its popup of every
// pattern of the session's library, in library order. The id chosen in this frame when it
// differs from `current`.
std::optional<std::string> pattern_picker(Session& session, ui::Ui& ui, std::string_view current);

}  // namespace brevanto::interface::preset_panels
