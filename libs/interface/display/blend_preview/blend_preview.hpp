// The blend-mode preview of the Layers panel: while the pointer rests on an entry of the
// open blend-mode list, the canvas shows the document with the active layer in that mode.
// The record never enters the document, the history or the journal: it is a copy of the
// document (its layers share their tiles) with the one layer's mode changed, built once per
// mode and kept while the document's revision holds.
//
// The list refreshes the record every frame (`update`); the canvas asks `display` for the
// document to draw, and takes it only while the record was refreshed in the current or the
// previous frame, so the preview lapses by itself once the list closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "doc/model/ids.hpp"
#include "geom/geom.hpp"

namespace brevanto {
struct Document;
struct DocState;
enum class BlendMode : std::uint8_t;
}  // namespace brevanto

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {
struct Shown;
}

namespace brevanto::interface::blend_preview {

struct BlendPreview {
  std::uint64_t doc = 0;
  std::uint64_t revision = 0;
  LayerId layer;
  std::uint64_t frame = 0;  // the frame number of its last refresh
  std::shared_ptr<const Document> preview;
  std::optional<Rect> area;  // what the change can affect; none: anything
  std::optional<BlendMode> mode;
  std::uint64_t key = 0;  // the canvas key of `preview`
};

// The area a mode change of `layer` can affect in `doc`: none for an adjustment layer and
// for a pass-through group one of whose direct members reaches below it; otherwise its
// composite bounds inside the canvas.
std::optional<Rect> affected_area(const Document& doc, LayerId layer);

// The canvas key of the preview of `layer` in `mode` at `revision` of document `doc`: the
// canvas redraws when it changes, so every field, the mode above all, changes the key's
// kept bits (their range is that of the blend-hover keys).
std::uint64_t preview_key(std::uint64_t doc, std::uint64_t revision, LayerId layer, std::optional<BlendMode> mode);

// The list's step for this frame: `hovered` is the entry under the pointer (none while
// nothing is hovered or the list is closed) for the active layer `layer` of `st`.
// A change of the previewed mode asks for another frame: the canvas may have been drawn
// before the list in this one.
void update(BrevantoApp& app, ui::Context& ctx, const DocState& st, LayerId layer, std::optional<BlendMode> hovered);

// Whether the record is current for frame `now`: refreshed in it or the one before.
bool current(const BlendPreview& rec, std::uint64_t now);

// The canvas's display step for the document in `slot`: the preview document and its key.
std::optional<canvas::Shown> display(BrevantoApp& app, std::size_t slot);

}  // namespace brevanto::interface::blend_preview
