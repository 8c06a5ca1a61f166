// The channel-target rules that dispatch and edit transactions apply: which commands take
// a channel target, the target added to their parameters, the one colour channel an edit
// may change, and the repair of a document state's channel view.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/model/edit_target.hpp"

namespace brevanto {

class Session;
struct DocState;
struct Document;

namespace channel_cmds {

// The record of the routing parameter alone: what dispatch and the parameter forms of
// the plane helpers read. A handler lists the same field in its own record.
struct TargetParams {
  TargetParam target;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.hidden("target", self.target);
  }
};

// The parameters' "target" read through TargetParams.
TargetParam target_param(const json::Value& params);
// The plane the parameters' "target" names (Pixels without one).
Target target_of(const json::Value& params);
// The plane a running command edits: its record's "target" when the key was given, else
// the target dispatch handed on in the call context, else Pixels. Handlers read their
// target through this, so the caller's parameters stay as they came.
Target target_of(const Session& s, const TargetParam& target);

// True for the commands that take a channel target: those whose row has the
// kFollowsChannelTarget trait (the filters, the adjustments, the fills, pastes, canvas turns,
// Apply Image, the plug-in run and the painting and retouching strokes); false for an id
// without a row.
bool routed(std::string_view id);

// For a routed command without "target": the document's channel target as "target"
// ("quickMask", "mask" or {"channel": i}); parameters that are not an object become an
// object holding only "target". Others come back unchanged.
json::Value inject_target(const Session& s, std::string_view id, json::Value params);
// The target inject_target would add, typed: what dispatch puts into the call context.
std::optional<Target> injected_target(const Session& s, std::string_view id,
                                      const json::Value& params);
// A target as the parameters spell it ("mask", "quickMask", {"channel": i}; null for
// Pixels).
json::Value target_json(const Target& t);

// The colour channel a routed command targeting layer pixels may change while the active
// document targets one colour channel.
std::optional<std::uint32_t> color_restriction(const Session& s, std::string_view id,
                                               const json::Value& params);

// The channel the active document's view sends Clear and similar edits to, as
// parameters: {"target": {"channel": i}} for a targeted alpha channel that exists,
// {"target": "quickMask"} while the composite is targeted and Quick Mask is on; nothing
// otherwise (a colour channel, a mask, no document).
std::optional<json::Value> targeted_channel(const Session& s);
// The same plane, typed.
std::optional<Target> targeted_plane(const Session& s);

// Brings the channel view in line with the document (channel counts, targeted masks, the
// shown layer mask).
void fix_view(DocState& state);

// Puts back, on `layer`, the colour channels other than `channel` from `previous`.
// Nothing for a layer the edit created or whose format changed.
void restrict_to_color(const Document& previous, Document& edited, LayerId layer,
                       std::uint32_t channel);

// The number of colour channels of the document's mode.
std::uint32_t color_channel_count(const Document& doc);

}  // namespace channel_cmds
}  // namespace brevanto
