// The rules the Edit menu's pixel commands (Content-Aware Scale, and the fills beside it)
// share: which layer they may work on, the surface they write in an edit's copy, and the
// alpha channel a parameter names.
//
// Texts:
//   pixel_layer       "no document open", "no active layer",
//                     "active layer is {a|an} {Kind} layer, not a pixel layer",
//                     "the layer "{name}" is locked" (its own locks or an enclosing group's)
//   writable_surface  no such layer; Failed "Could not complete your request because the
//                     layer "{name}" is locked"; Failed "not a pixel layer"
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
class Surface;
struct AlphaChannel;
struct Document;

namespace edit_menu_cmds {

// The active layer when it is an unlocked pixel layer of the active document, else the
// reason it is not, checked in the order of the texts above.
std::expected<LayerId, std::string> pixel_layer(const Session& s);
// The enable test of the commands that need one: pixel_layer's reason, if any.
std::optional<std::string> has_pixel_layer(const Session& s);

// The pixel surface of `layer` in a document copy, for writing.
std::expected<Surface*, EngineError> writable_surface(Document& doc, LayerId layer);

// The surface of the alpha channel a value names: a text by exact name (the first match),
// a non-negative integer by index; anything else (and a name or index no channel has)
// names none.
const Surface* channel_mask(std::span<const AlphaChannel> channels, const json::Value& value);

}  // namespace edit_menu_cmds
}  // namespace brevanto
