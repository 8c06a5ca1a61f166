// Layer-based slices follow their layers after every successful command.
#pragma once

#include <optional>
#include <string_view>

namespace brevanto {

class Session;
struct Document;

namespace slice_cmds {

// The document with every layer-based slice fitted to its layer's bounds grown by the
// slice's outsets, and slices whose layer is gone removed; nothing when no slice changes.
std::optional<Document> follow_layers(const Document& doc);

// The slice family's after_command hook: the active document's layer-based slices follow
// their layers, the value replaced in place with no undo step and no new revision.
void follow_after(Session& s, std::string_view id);

}  // namespace slice_cmds
}  // namespace brevanto
