// The channel view commands: "channel.target", "channel.setVisible",
// "channel.target.composite", the slots "channel.target.slot3" to "channel.target.slot9"
// (Cmd+2 to Cmd+9) and "channel.list". They change only the active document's channel
// view, never the document: no undo step, and a clean document stays clean. Every handler
// answers the channel report (channels_json).
//
// Refusals:
//   no active document                   NoActiveDocument
//   channel.target, a mask target        InvalidParams "no active layer" | "no document open",
//                                        "the active layer has no layer mask",
//                                        "the active layer has no vector mask"
//   channel.target, anything else        InvalidParams "`channel` must be "composite", "mask",
//                                        "vectorMask", a colour channel name or an alpha channel"
//   channel.setVisible                   InvalidParams "missing or unknown `channel`",
//                                        "that channel has no visibility"
//   a slot past the last channel         Failed "no channel for ⌘N" (also the slot's
//                                        enable reason)
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "engine/session/doc_state.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct CommandSpec;

namespace channel_cmds {

// Targets `target` (with `index` for Color and Alpha) in the active document: the
// visibility follows (only the targeted colour or alpha channel shown; all colour channels
// for the others), the view is repaired and counted as a view change. The colour pair
// follows in any case: the mask pair is current exactly while the layer mask is targeted.
void target(Session& s, ChannelView::Target target, std::uint32_t index = 0);

// Counts a change of the channel view: revision up by one, the saved revision carried
// along when the document had no unsaved changes, the whole canvas to repaint.
void view_changed(DocState& state);

// The handlers.
std::expected<json::Value, EngineError> target_cmd(Session& s, const json::Value& params);
std::expected<json::Value, EngineError> set_visible(Session& s, const json::Value& params);
std::expected<json::Value, EngineError> target_slot(Session& s, std::uint32_t slot);

// Whether slot N (3..9) names a channel of the active document; the reason otherwise.
std::optional<std::string> slot_ok(const Session& s, std::uint32_t slot);

// The channel command table in its order; of it, so far, the selection rows, Apply Image and
// Calculations, the alpha and spot channel rows (channel_alpha_cmds.hpp), Split and Merge
// and the view rows: channel.target,
// channel.setVisible, channel.list, channel.target.composite, channel.target.slot3..slot9.
std::vector<CommandSpec> specs();

}  // namespace channel_cmds
}  // namespace brevanto
