// The smart-object commands: converting layers into smart objects, editing their contents
// in a document of their own and writing it back, giving them new sources, and editing
// their smart-filter stacks. Each command that changes a document makes one edit
// transaction (one undo step under its label); a refusal leaves the document and its
// history as they were.
//
// Every handler finds its target with commands::layer_param ("layer" when it holds a
// non-negative integer, else the active layer; "no active layer" without one), then fails
// with "no active document", the no-such-layer error or "the layer is not a smart object".
// The handlers whose summary names "path" refuse a path that is missing, empty or not a
// string with the invalid-parameters error "pass `path`" before they look at the layer.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "doc/model/shared_bytes.hpp"
#include "engine/session/engine_error.hpp"
#include "doc/model/layer_list.hpp"

namespace brevanto {

class Session;
struct Document;
struct Layer;
struct SmartObject;
struct SmartSource;

namespace smart_cmds {

struct ConvertParams;
struct PathParams;
struct LinkParams;

using Result = std::expected<json::Value, EngineError>;

// ---- Enable tests --------------------------------------------------------------------
// "no document open"; "no active layer" (none, or an id not in the tree); else enabled.
std::optional<std::string> convertible(const Session& s);
// convertible's refusals, then "the layer is already a smart object".
std::optional<std::string> not_smart(const Session& s);
// The active layer's smart object, or "no document open", "no active layer", or
// "the active layer is {a} {kind} layer, not a smart object".
std::expected<const SmartObject*, std::string> active_smart(const Session& s);
std::optional<std::string> has_smart(const Session& s);
// has_smart's refusals, then "the smart object is embedded".
std::optional<std::string> has_linked(const Session& s);
// "no document open"; "this document isn't smart object contents".
std::optional<std::string> is_smart_child(const Session& s);
// has_smart's refusals, then "the smart object has no smart filters".
std::optional<std::string> has_smart_filters(const Session& s);
// has_smart's refusals, then "the smart object has no filter mask".
std::optional<std::string> has_filter_mask(const Session& s);
// "no document open" without an active document.
std::optional<std::string> has_document(const Session& s);

// The handlers' target: the layer "layer" names (else the active layer) and its smart
// object; "no active layer", "no active document", the no-such-layer error, "the layer is
// not a smart object".
std::expected<std::pair<LayerId, const SmartObject*>, EngineError> target_smart(const Session& s,
                                                                                std::optional<LayerId> layer);

// ---- Conversion ----------------------------------------------------------------------
// The layers (already taken out of, or copied from, `parent`) packed into a contents
// document named "{name}.qvelt" and placed as a new smart-object layer named `name`: the
// contents' canvas is the tight bounds of their render (widened by 256 px on every side
// while searching when any of them has effects on), the transform a translation to those
// bounds, the cached render those pixels, and the render is stored in the source cache
// under the encoded contents' hash. "the layer is empty, so there is nothing to convert"
// when nothing would show; the render's and the encoder's errors.
std::expected<Layer, EngineError> layers_to_smart(const Document& parent, std::string_view name,
                                                  LayerList layers);
// One layer packed so that the document looks the same: the inner copy is visible, opaque,
// unlocked, unclipped and Normal (a Pass Through group keeps Pass Through); the smart
// object takes the layer's visibility, opacity, clipping, label, blend mode and locks. The
// Background gives "Layer 0" inside and out, the smart object without locks.
std::expected<Layer, EngineError> layer_to_smart(const Document& parent, const Layer& layer);

Result convert(Session& s, const ConvertParams& p);
Result via_copy(Session& s, std::optional<LayerId> layer);

// ---- Contents editing ------------------------------------------------------------------
// Opens the smart object's contents as a new active document (or returns to the one
// already open for those contents in that parent): {"document": n, "parentLayer": id}.
Result edit_contents(Session& s, std::optional<LayerId> layer);
// The new file name of an instance written back: the stem of `base` (up to its last ".")
// followed by ".qvelt".
std::string contents_file_name(std::string_view base);

// ---- Sources -------------------------------------------------------------------------
// Every instance of the layer's smart object (same contents id) gets `source` and is
// rendered again, as one edit labelled `label`; then the Edit Contents links of those
// contents in this document are forgotten. {"layer": id}.
Result set_shared_source(Session& s, LayerId layer, std::string_view label, bool keep_psd,
                         const SmartSource& source);
// Checks that the bytes decode, then embeds them in every instance ("Replace Contents").
Result replace_contents_bytes(Session& s, LayerId layer, std::string_view name, const SharedBytes& bytes);
Result replace_contents(Session& s, const PathParams& p);
Result export_contents(Session& s, const PathParams& p);
Result relink_to_file(Session& s, const PathParams& p);
Result convert_to_embedded(Session& s, std::optional<LayerId> layer);
Result convert_to_linked(Session& s, const LinkParams& p);
Result update_modified_content(Session& s, std::optional<LayerId> layer);
Result update_all_modified_content(Session& s);

// The layer ids of the document's smart objects whose contents id is `id`, walk order.
std::vector<LayerId> instances(const Document& doc, const SmartObject& smart);
// Renders the smart objects again in order (refresh_or_fail); one whose source, placement,
// warp, stack mode and smart filters equal those of one rendered before it takes that one's
// pixels instead. The first failure is returned.
std::expected<void, EngineError> refresh_instances(Document& doc, const std::vector<LayerId>& ids);

// ---- Smart filters -------------------------------------------------------------------
// The filter position "index" names among `count` filters: the top one when the parameters
// carry none; "the smart object has no smart filters" with none; the invalid-parameters
// error "`index` must be 0..{count} (0 = bottom filter)" for any other value.
std::expected<std::size_t, EngineError> filter_index(std::string_view id, const std::optional<json::Value>& index,
                                                     std::size_t count);
// "params" merged into stored parameters: top-level keys of two objects set one by one,
// anything else replacing the stored value whole.
json::Value merged_params(const json::Value& stored, const json::Value& given);
// "opacity" read as a fraction (a value above 1 as a percentage), clamped to 0..1;
// nothing when it is not a number.
std::optional<float> filter_opacity(const json::Value& value);

}  // namespace smart_cmds
}  // namespace brevanto
