// The enable tests that many registry entries share. Each takes the session read-only and
// answers nothing (enabled) or the reason the entry is disabled.
#pragma once

#include <optional>
#include <string>

namespace brevanto {

class Session;

namespace brush_cmds {
// Always enabled.
std::optional<std::string> always(const Session& s);
}  // namespace brush_cmds

namespace color_cmds {
// Enabled while a document is open: "no document open" otherwise.
std::optional<std::string> has_doc(const Session& s);
}  // namespace color_cmds

namespace stamp_cmds {
// Enabled while a document is open: "no document" otherwise.
std::optional<std::string> has_doc(const Session& s);
}  // namespace stamp_cmds

namespace layer_style {
// Enabled when the active document's active layer exists in it: "no document open" or
// "no active layer" otherwise.
std::optional<std::string> has_layer(const Session& s);
}  // namespace layer_style

namespace vector_cmds {
// Enabled when the active document has a selection: "no selection" otherwise, also
// without a document.
std::optional<std::string> has_selection(const Session& s);
}  // namespace vector_cmds

}  // namespace brevanto
