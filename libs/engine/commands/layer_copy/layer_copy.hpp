// Copy Layers to Document: layers of one open document copied into another with fresh
// ids, converted to the destination's mode, profile and depth, their link groups
// renumbered among themselves, placed where the caller asks, inserted as one undo step of
// the destination, which becomes the active document. The source does not change.
//
// Refusal texts:
//   InvalidParams  "missing `document` (the destination's index)", "`{key}` must be a
//                  document index", "no document {index} (there are {count})", "the
//                  destination is the source document (use layer.duplicate)", "`layers`
//                  must be an array of layer ids", "no layers to copy", "`{key}` must be
//                  [x, y] (pixels)"
//   Failed         "layers can't be copied with a {mode} {side} document", "no free
//                  linked-layer group id", a colour conversion's error
//   enable test    "no document open", "no active layer", "no other document is open"
//   and NoActiveDocument, NoSuchLayer (with the id).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct CommandSpec;
struct Document;

namespace layer_copy_cmds {

std::optional<std::string> enabled(const Session& s);

// params[key] as an index below `count`; nothing when params is no object or has no key.
std::expected<std::optional<std::size_t>, EngineError> doc_index(const json::Value& params,
                                                                 std::string_view key,
                                                                 std::size_t count);
// params[key] as [x, y], both finite and at most 1e7 in size; nothing when absent.
std::expected<std::optional<std::pair<double, double>>, EngineError> point(
    const json::Value& params, std::string_view key);

// Fits the copies (the top-level layers of `copies`) to `dest`: fresh link-group numbers
// unused in `dest` (copies that shared a group share a new one), fresh smart-object
// contents ids, the destination's mode and profile, then its depth.
std::expected<void, EngineError> adapt_copies(Session& s, Document& copies, const Document& dest);

// Moves every top-level layer of `copies` by (dx, dy) with the full move of a layer.
void translate_copies(Document& copies, std::int32_t dx, std::int32_t dy);

std::expected<json::Value, EngineError> copy_to_document(Session& s, const json::Value& params);

std::vector<CommandSpec> specs();

}  // namespace layer_copy_cmds
}  // namespace brevanto
