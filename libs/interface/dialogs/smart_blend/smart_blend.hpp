// The Blending Options dialog of one smart filter: the filter's blend mode and opacity in a
// form (Layer › Smart Filter › Blending Options…, or a double-click on the blending mark of
// a smart filter's row in the Layers panel). While it is open the canvas shows the document
// with the dialog's values applied to that filter; OK runs
// "layer.smartFilter.blendingOptions" once ({"layer", "index", "blend", "opacity"}), so the
// change is one undo step; Cancel leaves the document as it was.
//
// The preview is a copy of the document built by the engine's own command in a scratch
// session (the smart object re-rendered with its filters as the command would leave them),
// kept while the document's revision and the dialog's values hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "interface/display/canvas_state/slots.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::interface {
class BrevantoApp;
}


namespace brevanto::interface::smart_blend {

inline constexpr std::string_view kCommand = "layer.smartFilter.blendingOptions";

// The blend and opacity the dialog edits for filter `index` of `layer`.
struct Values {
  std::string blend;  // the mode's label ("Normal", "Multiply", …)
  double opacity = 1.0;
  bool operator==(const Values&) const = default;
};

// The filter's stored values; none when `layer` is no smart object or has no such filter.
std::optional<Values> stored(const Document& doc, LayerId layer, std::size_t index);

// Opens the dialog on filter `index` (none: the top filter) of `layer` (none: the active
// layer) of the active document, its fields at the stored values. Its dialog id; none when
// there is no such filter.
std::optional<std::uint64_t> open(BrevantoApp& app, std::optional<LayerId> layer = std::nullopt,
                                  std::optional<std::size_t> index = std::nullopt);

// The canvas's preview slot: for document `slot`, while the dialog is open on it with values
// that differ from the stored ones, the document with those values applied.
canvas::PreviewFn preview_slot();

}  // namespace brevanto::interface::smart_blend
