// Re-laying-out and re-rendering type layers: `refresh` rebuilds a text layer's derived
// state (its rendered pixels and its retained PSD type-tool block) from its content, the
// document's resolution, colour mode and sample type, and the fonts of the process's one
// text engine. Every command that changes a text layer calls it before its change is
// committed; the commands of other families reach it through the family services'
// `refresh_text` (canvas geometry, restacking, Free Transform).
#pragma once

#include <optional>
#include <vector>

#include "color/color.hpp"
#include "geom/geom.hpp"
#include "text/layout/layout.hpp"

namespace brevanto {

struct Document;
struct Layer;
struct TextLayer;
class Session;

namespace commands {
struct FamilyServices;
}

namespace type_cmds {

// The pixel format rendered type takes in `doc`: its sample type with alpha, Bitmap and
// Duotone as Grayscale, Indexed and Multichannel as RGB.
PixelFormat layer_format(const Document& doc);

// What type.info reports of a layout: its lines and its scale (pixels per point).
struct LaidLines {
  std::vector<text::layout::LineInfo> lines;
  float scale = 1.0f;
};

// Lays `layer` out at the document's resolution and renders it through the shared text
// engine (locked for this one call), replacing `cache` (empty when nothing is drawn) and
// `psd_raw`. Changes nothing else; never fails. The lines it laid out, for a caller that
// reports them without laying the same text out again (none when the render ran out of
// memory).
std::optional<LaidLines> refresh(const Document& doc, TextLayer& layer);

// `refresh` of a type layer; any other layer is left alone.
void refresh_layer(const Document& doc, Layer& layer);

// The canvas area a run of type edits repaints. `stored_bounds`: a layer's rendered
// bounds as it stands (none before anything is drawn). `unite` adds a layer's bounds
// before and after its edit to `region`; a side with none makes `every` false.
// `repaint` marks `region` as the active document's damage when every side had bounds
// (otherwise the edit's own whole-document damage stands).
std::optional<Rect> stored_bounds(const TextLayer& t);
void unite(std::optional<Rect>& region, bool& every, const std::optional<Rect>& a, const std::optional<Rect>& b);
void repaint(Session& s, bool every, const std::optional<Rect>& region);

// The services this family gives the others: `refresh_text`.
void provide(commands::FamilyServices& services);

}  // namespace type_cmds
}  // namespace brevanto
