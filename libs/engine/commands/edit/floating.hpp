// Floating selections: the selected pixels of a pixel layer (or of its layer mask) cut out
// once and moved by whole pixels beside the document, which stays as it was until the
// piece is dropped as one "Move" step. The session keeps the piece and its offset in the
// document's state; the canvas draws `displayed`; dispatch asks `before_command` before
// every command, which commits a live piece first (or, for Undo, puts it back).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"
#include "raster/surface.hpp"

namespace brevanto {

class Session;
struct DocState;
struct Document;
struct Layer;

// The floating piece. Made once per float and never changed afterwards, so it is shared
// by reference count and placed into a fresh copy of the document whenever it is drawn.
struct CutParts {
  LayerId layer;      // the layer the piece was cut from
  Surface remainder;  // the layer's pixels (or mask) with the hole already made
  Surface piece;      // the cut pixels (always with alpha), transparent outside the selection
  bool from_mask = false;

  // Cuts the selected part of the layer's pixels (or its mask) out of `doc`. The hole
  // takes `background` when not a copy and either from the mask or from the Background
  // layer; it is made transparent when not a copy otherwise; a copy leaves no hole.
  // Refusals: "no selection", NoSuchLayer, "the layer has no mask", "the layer has no
  // pixels to move", and the memory failure of the background fill.
  static std::expected<CutParts, EngineError> create(const Document& doc, LayerId layer, bool copy,
                                                     const std::array<float, 4>& background,
                                                     bool mask);

  // Writes the parts into `doc`: the remainder with the piece moved by (dx, dy) laid over
  // it with straight-alpha source-over replaces the layer's pixels (or mask). Refusals:
  // NoSuchLayer, "the layer has no mask", "the layer has no pixels to move".
  std::expected<void, EngineError> place(Document& doc, std::int32_t dx, std::int32_t dy) const;
};

namespace float_cmds {

// A float is current while it exists, the document state's revision is still the one it
// was cut at and the document has a selection; any other float is stale and is forgotten
// (the document never held its changes).
bool current(const DocState& st);

// Nothing: go on with the command. A value: the command's answer (it does not run). An
// error: the command fails with it. The row's traits decide: kReturnsFloating answers,
// kKeepsFloating goes on with the float kept, any other row commits it first.
std::expected<std::optional<json::Value>, EngineError> before_command(Session& s,
                                                                      const CommandSpec& spec);

// Commits the active document's float into its layer as one "Move" step that also moves
// the selection; {"dropped": false} when nothing current floats, {"dropped": true,
// "offset": [dx, dy]} otherwise (nothing recorded at offset (0, 0)). The float is taken
// out first, so a failed placement loses it and leaves the committed document as it was.
// The handler of "select.drop".
std::expected<json::Value, EngineError> drop_floating(Session& s);

// The enable test of "select.float": "no document", "there is no selection", "no active
// layer", "the active layer has no pixels to move", "layer \"{name}\" is locked"; always
// enabled while a float is current.
std::optional<std::string> can_float(const Session& s);

// The document as it must be drawn while a float is current: a copy with the piece placed
// at its offset plus (extra_dx, extra_dy) (a drag in progress); none otherwise.
std::optional<Document> displayed(const DocState& st, std::int32_t extra_dx, std::int32_t extra_dy);

// Whether the layer's effective locks forbid floating its pixels: the all lock, or the
// position lock on any layer but the Background.
bool locked_for_float(const Document& doc, const Layer& layer);

// "select.float" and "select.drop", in the family's order.
std::vector<CommandSpec> specs();

}  // namespace float_cmds
}  // namespace brevanto
