// The live preview of the family under the pointer in the type tool's family picker: while
// the pointer rests on a row of a "type-font" picker, the canvas shows the targeted type
// layer set in that family, built once per family from a copy of the document (layers
// share their tiles) and never entering the document, the history or the journal.
//
// The logic pass keeps the record in step with the hovered family (`update`); the canvas's
// display step asks `display` for the document to draw instead of the real one.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "doc/model/ids.hpp"
#include "geom/geom.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
class BrevantoApp;
struct Seams;
}  // namespace brevanto::interface

namespace brevanto::interface::canvas {
struct Shown;
}

namespace brevanto::interface::font_preview {

struct TypeFontPreview {
  std::optional<std::pair<std::uint32_t, std::uint32_t>> range;  // absent: the whole text
  std::deque<std::pair<std::uint64_t, Rect>> damage;             // at most 128, oldest first
  std::optional<std::string> family;
  std::uint64_t doc = 0;
  std::uint64_t revision = 0;
  LayerId layer;
  std::shared_ptr<const Document> preview;
  std::uint64_t key = 0;
  Rect previous_bounds;
  // How many preview documents this record and the records it carried over from built.
  std::uint64_t builds = 0;
};

// The preview key: bit 60 set, bits 61 to 63 clear, the rest from the revision, the
// layer, the range and the family's bytes.
std::uint64_t preview_key(std::uint64_t revision, LayerId layer,
                          const std::optional<std::pair<std::uint32_t, std::uint32_t>>& range, std::string_view family);

// The logic pass's step: takes the family the picker left this frame and keeps the record
// (and the canvas's font-hover slot) in step.
void update(BrevantoApp& app, ui::Context& ctx);
// The canvas's display step for the document in `slot`: the preview document and its key.
std::optional<canvas::Shown> display(BrevantoApp& app, std::size_t slot);

// The family a "type-font" picker leaves under the pointer for this frame (none: removes
// it), and its taking (the entry is removed).
void set_hovered_family(ui::Context& ctx, std::optional<std::string> family);
std::optional<std::string> take_hovered_family(ui::Context& ctx);

// Fills the `font_preview` seam.
void install(Seams& seams);

}  // namespace brevanto::interface::font_preview
