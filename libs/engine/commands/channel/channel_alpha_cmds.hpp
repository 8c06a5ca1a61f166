// The channel list commands: alpha channels ("channel.new", "channel.duplicate",
// "channel.delete", "channel.rename", "channel.move", "channel.options"), spot channels
// ("channel.newSpot", "channel.mergeSpot") and selections kept in channels
// ("select.saveSelection", "select.loadSelection", "select.editInQuickMaskMode"). Each
// change is one undo step; a refusal changes no document, no view and no history.
//
// A command that edits another open document (Save Selection, Duplicate Channel into a
// document) makes it active for the edit and makes the previously active document active
// again on every way out, refusals included. Save Selection makes its channel as a
// background job tied to the active document; its end installs the channel in the
// destination, which must still hold the value the channel was made from.
//
// Refusals (InvalidParams of the command unless named):
//   no active document                    NoActiveDocument
//   alpha_index                           "no alpha channel {i} (document has {count})",
//                                         "`channel` must name an alpha channel (index or name)"
//   channel.duplicate                     "missing or unknown `channel`", "no alpha channel {i}",
//                                         "not in Quick Mask mode",
//                                         "the destination document must have the same size",
//                                         Failed "no open document {n}"
//   channel.delete                        "missing `channel`"
//   channel.rename                        "missing `name`"
//   channel.move                          "missing `to`"
//   channel.options                       "missing or unknown `channel`", "unknown `indicates` {v}",
//                                         "`channel` must be an alpha/spot channel or "quickMask"",
//                                         "Quick Mask can't be a spot channel"
//   channel.mergeSpot                     "no spot channel", "not a spot channel"
//   select.saveSelection                  "unknown operation `{op}`",
//                                         "the destination document must have the same size",
//                                         "`channel` must be "new" or an existing alpha channel"
//   select.loadSelection                  "unknown operation `{op}`", "missing `channel`", and
//                                         the refusals of channel_cmds::source
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct CommandSpec;
struct AlphaChannel;
struct Document;

namespace channel_cmds {

// "{prefix} N" for the first N in 1..count+1 that no channel is named.
std::string next_alpha_name(const std::vector<AlphaChannel>& channels, std::string_view prefix);

// The channel position a "channel" value (null: not given) names in `doc`, or the
// refusal of `id`.
std::expected<std::size_t, EngineError> alpha_index(const Document& doc, const json::Value* channel,
                                                    std::string_view id);

// The enable tests: at least one channel; a spot channel; a selection.
std::optional<std::string> has_channels(const Session& s);
std::optional<std::string> has_spot(const Session& s);
std::optional<std::string> has_selection(const Session& s);

// Rows of the channel command table, each group in table order: Save and Load Selection
// and Quick Mask; New, New Spot, Duplicate, Delete, Rename, Reorder; Options and Merge Spot.
std::vector<CommandSpec> selection_rows();
std::vector<CommandSpec> list_rows();
std::vector<CommandSpec> option_rows();

}  // namespace channel_cmds
}  // namespace brevanto
