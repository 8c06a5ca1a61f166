// The Swatches commands ("swatches.list" … "swatches.reset") over the swatch groups of the
// session's preset state, and the helpers the swatch-file commands share with them.
//
// Names taken from parameters are trimmed and cut to 255 characters; names are compared
// byte for byte. Swatch names stay unique across the library (add, rename, reset with
// append); a new group's name is made unique ("Group", "Group 1", …). Every change raises
// the library's and the preferences' revisions; a success that leaves the library as it
// was (a rename to the name held, a move to the place held, a reset or a replacing import
// to the groups held) raises neither, except "swatches.delete", whose empty list counts as
// a change; "swatches.list" and "swatches.use" change no collection; a refusal changes
// nothing. Every refusal is InvalidParams of the command.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/registry.hpp"
#include "engine/presets/swatches.hpp"

namespace brevanto::psd::aco {
struct AcoSwatch;
}

namespace brevanto::swatch_cmds {

using Library = presets::Groups<presets::swatches::Swatch>;
// (group index, item index).
using Position = std::pair<std::size_t, std::size_t>;

struct Locator;

// The family's rows in registry order.
std::vector<CommandSpec> specs();

// An optional name: absent when the parameter is missing or null; the trimmed text cut to
// 255 characters; "`{key}` must be a non-empty string" for a blank text or another type.
std::expected<std::optional<std::string>, EngineError> name_param(const std::optional<json::Value>& v,
                                                                  std::string_view key, std::string_view id);
// The one swatch the parameters address, by name when "swatch" is one, else by "index"
// (an index given beside a name is checked all the same): "no swatch \"{name}\" (see
// swatches.list)", "`index` must be a non-negative integer", "no swatch at index {i} (the
// panel has {n})", "give `swatch` (a name) or `index`".
std::expected<Position, EngineError> locate(const Library& groups, const Locator& p, std::string_view id);
// The first group of exactly that name, else "no swatch group \"{name}\"".
std::expected<std::size_t, EngineError> group_of(const Library& groups, std::string_view name, std::string_view id);
// `base` when no group has it, else "{base} 1", "{base} 2", … the first free.
std::string unique_group(const Library& groups, const std::string& base);
// Each swatch name at its first position, in all groups or in those named `group`.
std::unordered_map<std::string, Position> index_by_name(const Library& groups, const std::optional<std::string>& group);

// Enable tests: "there are no swatch groups"; "the Swatches panel is empty".
std::optional<std::string> has_groups(const Session& s);
std::optional<std::string> has_swatches(const Session& s);

// "swatches.import" and "swatches.export" (swatch_file_cmds.cpp), the family's last rows.
std::vector<CommandSpec> file_specs();
// A library swatch as an .aco swatch: unit values to 16-bit words (clamped, halves away
// from zero), the hue modulo 360, Lab L × 100 in 0..10000 and a, b × 100 in -12800..12700,
// gray as 10000 × (1 - value), a book colour's space and words unchanged.
psd::aco::AcoSwatch to_aco(const presets::swatches::Swatch& s);

}  // namespace brevanto::swatch_cmds
