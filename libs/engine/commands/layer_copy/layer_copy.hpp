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
#include "engine/commands/params/param_record.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct CommandSpec;
struct Document;

namespace layer_copy_cmds {

std::optional<std::string> enabled(const Session& s);

// The parameters of "layer.copyToDocument". The values refused with their own texts
// (document indexes, the layer list, points) are taken as given and checked by the
// handler in its order.
// An index past the open documents, in this command's words.
inline constexpr std::string_view kNoSuchDocument = "no document {index} (there are {count})";

struct CopyParams {
  // Needed, but refused by the handler with its own text ("missing `document` (the
  // destination's index)"), not the reader's. Both indexes are refused by their field kind
  // in this command's words: "`{key}` must be a document index", "no document {index}
  // (there are {count})". The layers are the source document's, which need not be the
  // active one, so the handler looks them up there.
  commands::Given<commands::DocumentKey> document;
  std::optional<json::Value> layers;
  commands::DocumentKey source;
  bool center = false;
  std::optional<json::Value> at;
  std::optional<json::Value> offset;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    using commands::Param;
    v(Param{.key = "document",
            .shown = "index",
            .note = "destination",
            .refusal = "`document` must be a document index",
            .unknown = kNoSuchDocument},
      self.document);
    v.opt(Param{.key = "layers",
                .shown = "[id,…]?=the source's selected layers",
                .bare = true,
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.layers);
    v.opt(Param{.key = "source",
                .shown = "index?=active",
                .bare = true,
                .refusal = "`source` must be a document index",
                .unknown = kNoSuchDocument},
          self.source);
    v.opt(Param{.key = "center", .note = "centre on the destination's canvas"}, self.center);
    v.opt(Param{.key = "at",
                .shown = "[x,y]",
                .note = "centre the copies on this point",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.at);
    v.opt(Param{.key = "offset",
                .shown = "[dx,dy]?=[0,0]",
                .bare = true,
                .note = "from their place in the source",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.offset);
  }
};

// A given value (`key` names it in the refusal) as [x, y], both finite and at most 1e7 in
// size; nothing when left out.
std::expected<std::optional<std::pair<double, double>>, EngineError> point(
    const std::optional<json::Value>& value, std::string_view key);

// Fits the copies (the top-level layers of `copies`) to `dest`: fresh link-group numbers
// unused in `dest` (copies that shared a group share a new one), fresh smart-object
// contents ids, the destination's mode and profile, then its depth.
std::expected<void, EngineError> adapt_copies(Session& s, Document& copies, const Document& dest);

// Moves every top-level layer of `copies` by (dx, dy) with the full move of a layer.
void translate_copies(Document& copies, std::int32_t dx, std::int32_t dy);

std::expected<json::Value, EngineError> copy_to_document(Session& s, const CopyParams& params);

std::vector<CommandSpec> specs();

}  // namespace layer_copy_cmds
}  // namespace brevanto
