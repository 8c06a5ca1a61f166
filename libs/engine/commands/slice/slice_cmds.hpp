// The slice commands: create, edit, divide, promote, delete, list, clear and lock the web
// slices of the active document, and the layer-based slices that follow their layers.
// Every command that changes the document does so in one edit transaction of the session
// with its own undo label; a failing handler leaves the document and its history as they
// were. The slice lock is the session's, shared by every open document, never saved.
//
// Parameter errors are worded as instructions or plain sentences inside the
// invalid-parameters error of the command's own id.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/annex/slices.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/family_states.hpp"
#include "geom/geom.hpp"

namespace brevanto {
class Session;
struct Document;
struct Layer;
}  // namespace brevanto

namespace brevanto::slice_cmds {

// The ten rows in registration order.
std::vector<CommandSpec> specs();

// The session's slice lock ("slicesLocked"), false when the session starts.
struct SliceState {
  bool locked = false;
};
json::Value slice_state_json(const SliceState& state);
inline constexpr commands::FamilyStateType kSliceStateType =
    commands::FamilyStateOf<SliceState, slice_state_json>::named("slicesLocked");
bool slices_locked(const Session& s);

// What a "slice" or "number" parameter names: a stored slice by id, or an automatic slice
// by its (canvas-clipped) rectangle.
struct SliceTarget {
  enum class Kind : std::uint8_t { Stored, Auto };
  Kind kind = Kind::Stored;
  std::uint32_t id = 0;
  Rect rect;
  bool operator==(const SliceTarget&) const = default;
};

// "rect":[x,y,w,h], else "x", "y", "width", "height": finite numbers rounded (halves away
// from zero, saturating at 32 bits), width and height above 0, x + width and y + height
// representable. None otherwise.
std::optional<Rect> rect_param(const json::Value& params);
// The target "slice" (an id, used even beside "number") or "number" (from 1) names.
std::expected<SliceTarget, EngineError> find(const Session& s, const json::Value& params, std::string_view id);
// The id rule: the largest stored id plus one (1 for an empty list); "slice id space
// exhausted" at 4294967295.
std::expected<std::uint32_t, EngineError> next_id(const std::vector<slices::Slice>& list);
// Makes sure the target is stored (an automatic slice becomes a new user slice at the end)
// and gives its id.
std::expected<std::uint32_t, EngineError> store(std::vector<slices::Slice>& list, const SliceTarget& target);
EngineError exhausted_id();
EngineError bad(std::string_view id, std::string_view message);
// The slice options of the parameters written into the slice, in the fixed key order.
std::expected<void, EngineError> apply_options(slices::Slice& slice, const json::Value& params, std::string_view id);
// The description "slice.list" gives of one resolved slice.
json::Value resolved_json(const Document& doc, const slices::ResolvedSlice& r);
// The rectangle a layer-based slice of the layer covers: the content bounds by kind, grown
// by the effect margin when effects are on.
Rect layer_bounds(const Layer& layer);

// Enable tests.
std::optional<std::string> unlocked(const Session& s);
std::optional<std::string> has_slices(const Session& s);
std::optional<std::string> has_layer_for_slice(const Session& s);

}  // namespace brevanto::slice_cmds
