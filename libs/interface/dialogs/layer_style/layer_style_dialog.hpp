// The Layer Style dialog in the application: opening it on the active layer, what OK does,
// and the live preview the canvas shows while it is open.
//
// OK runs the blending options, the replaced effect list and (when it changed) the global
// light through the application (BrevantoApp::run), each to its end, as ONE compound step:
// one undo step, and nothing applied when any of them fails, in
// which case the dialog stays open with its fields and the failure. A dialog whose
// document is no longer the active one is refused with "the target document is no longer
// active" and stays open too.
//
// The preview replays the same commands on a copy of the document in a scratch session
// (no preferences file, preset store, autosave, journal or recent list); the real document
// is never touched. The canvas keeps one built preview, keyed by the dialog's values and the
// document's revision.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "interface/display/canvas_state/slots.hpp"
#include "interface/core/command_result.hpp"

namespace brevanto {
struct Document;
namespace pattern {
struct Pattern;
}
}  // namespace brevanto

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::layer_style {

// The patterns a pattern chooser offers: the active document's, then the library's, each
// id once, as [id, display name].
json::Value pattern_list(BrevantoApp& app);

// Opens the dialog on the active layer of the active document with the page ("styles",
// "blendingOptions" or a kind key); nothing without one.
std::optional<std::uint64_t> open(BrevantoApp& app, std::optional<std::string_view> page);

// OK of the dialog `id` with its fields (see above).
CommandResult confirm(BrevantoApp& app, const json::Object& fields);

// The document as OK would leave it, built on a copy in a scratch session; or the text of
// the first failure ("no preview document" when nothing is left).
std::expected<Document, std::string> preview_document(const Document& doc, const std::vector<pattern::Pattern>& patterns,
                                                      const json::Object& fields);

// The canvas's Layer Style preview slot, with its own one-entry cache.
canvas::PreviewFn preview_slot();

}  // namespace brevanto::interface::layer_style
