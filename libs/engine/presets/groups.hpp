// The named groups every preset collection keeps, the look-ups on a list of groups, the
// required-text reader and error of the preset commands, and edit_groups: the one
// implementation of the group edit actions (move, rename, delete, newGroup, renameGroup,
// deleteGroup) behind the collections' edit commands.
//
// Names compare byte for byte (case and spaces count), everywhere. Lists keep their order;
// nothing here sorts groups or items. The first group of a name wins every group look-up.
// An item's name is what item_name gives: the preset's `name`, or for a text item (a
// pattern id) the text itself.
//
// Every failure is EngineError InvalidParams of the calling command with one of these
// messages, and leaves the list as it was:
//   "missing `{key}`"                      a required text is absent, null or blank
//   "unknown action {action}"              none of the six actions
//   "no preset \"{name}\""                 move, rename or delete finds no preset
//   "no preset {value}"                    "preset", or an entry of a delete list, is
//                                          given as another JSON value than a text (the
//                                          value as compact JSON): it names no preset
//   "no group \"{name}\""                  renameGroup or deleteGroup finds no group
//   "no group {value}"                     "group" is given as another value than a text
//   "a preset named \"{name}\" already exists"   rename to a name another preset has
//   "`{key}`: invalid type: …, expected …" "name", "to" or "index" of another JSON type
// A key that names what to act on never falls back to a wider reading when its value is of
// another type: a "group" filter of 5 is refused, not read as no filter.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "engine/presets/preset_records.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto::presets {

template <class T>
struct Group {
  std::string name;
  std::vector<T> items;
  bool operator==(const Group&) const = default;
};

template <class T>
using Groups = std::vector<Group<T>>;

inline const std::string& item_name(const std::string& id) { return id; }
template <class T>
  requires requires(const T& t) { t.name; }
const std::string& item_name(const T& item) {
  return item.name;
}
inline std::string& item_name_mut(std::string& id) { return id; }
template <class T>
  requires requires(T& t) { t.name; }
std::string& item_name_mut(T& item) {
  return item.name;
}

// The invalid-parameters error of command `id` with `message`.
EngineError bad(std::string_view id, std::string_view message);

// The text of `value` trimmed of white space (Unicode, both ends) when it is a string with
// something left; else "missing `{key}`".
std::expected<std::string, EngineError> req_str(const std::optional<json::Value>& value, std::string_view key,
                                                std::string_view id);
// The trimmed text when `value` is a string with something left after trimming.
std::optional<std::string> opt_str(const std::optional<json::Value>& value);
// opt_str and req_str for a name to be stored (a preset's or a group's): one longer than
// kMaxNameChars is refused with "`{key}` is longer than 255 characters", and a given name
// (not null) that is no JSON string with the record reader's "`{key}`: invalid type: …".
std::expected<std::optional<std::string>, EngineError> opt_name(const std::optional<json::Value>& value,
                                                                std::string_view key, std::string_view id);
std::expected<std::string, EngineError> req_name(const std::optional<json::Value>& value, std::string_view key,
                                                 std::string_view id);
// req_str for a text that is no name to look up (an action): a given value (not null) of
// another JSON type is refused with the record reader's "`{key}`: invalid type: …,
// expected a string" instead of reading as missing.
std::expected<std::string, EngineError> req_text(const std::optional<json::Value>& value, std::string_view key,
                                                 std::string_view id);
// For a key naming what to act on (a preset, a group): a given value (not null) that is no
// JSON string names nothing and is refused with "{not_found} {value as compact JSON}{suffix}"
// ("no preset 5", "no style [1] (see style.presets.list)"); nothing for a string, null or
// no value.
std::optional<EngineError> target_refusal(const std::optional<json::Value>& value, std::string_view not_found,
                                          std::string_view id, std::string_view suffix = {});
// req_str for a key naming what to act on: target_refusal first, so that only a blank or
// absent text is "missing `{key}`".
std::expected<std::string, EngineError> req_target(const std::optional<json::Value>& value, std::string_view key,
                                                   std::string_view not_found, std::string_view id);
// A given flag (not null) that is no JSON boolean, refused with the record reader's
// "`{key}`: invalid type: …, expected a boolean"; nothing otherwise.
std::optional<EngineError> flag_refusal(const std::optional<json::Value>& value, std::string_view key, std::string_view id);

// The (group, item) of the first item named `name`, groups and items in order, only in
// groups named `group` when one is given.
template <class T>
std::optional<std::pair<std::size_t, std::size_t>> find(const Groups<T>& groups, std::string_view name,
                                                        const std::optional<std::string>& group = std::nullopt) {
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (group && groups[g].name != *group) continue;
    for (std::size_t i = 0; i < groups[g].items.size(); ++i)
      if (item_name(groups[g].items[i]) == name) return std::pair{g, i};
  }
  return std::nullopt;
}

// The index of the first group named `group`, appended empty at the end when there is
// none; without a name 0, appending an empty "Presets" when the list is empty.
template <class T>
std::size_t group_index(Groups<T>& groups, const std::optional<std::string>& group) {
  if (group) {
    for (std::size_t g = 0; g < groups.size(); ++g)
      if (groups[g].name == *group) return g;
    groups.push_back(Group<T>{*group, {}});
    return groups.size() - 1;
  }
  if (groups.empty()) groups.push_back(Group<T>{"Presets", {}});
  return 0;
}

// `base` when no name in the list is taken by it, else "{base} {n}" for the first free n
// counting from `from`. `taken` tells whether a name is in use.
template <class Taken>
std::string free_name(const std::string& base, std::uint64_t from, Taken taken) {
  if (!taken(base)) return base;
  for (std::uint64_t n = from;; ++n) {
    std::string candidate = base + " " + std::to_string(n);
    if (!taken(candidate)) return candidate;
  }
}

// A name no item of any group has: `wanted`, else "{wanted} 2", "{wanted} 3", … (the
// swatches' and the new presets' naming).
template <class T>
std::string unique_name(const Groups<T>& groups, const std::string& wanted) {
  return free_name(wanted, 2, [&](const std::string& n) { return find(groups, n).has_value(); });
}

namespace groups_detail {
// The names "delete" removes: the elements of an array "preset" as they are (all texts:
// the first that is not is refused with "{not_found} {entry}"), or the one required
// trimmed text (req_target with `not_found`).
std::expected<std::vector<std::string>, EngineError> delete_names(const EditParams& p, std::string_view id,
                                                                  std::string_view not_found = "no preset");
// "index" as a non-negative integer, when it is one.
std::optional<std::uint64_t> index_of(const EditParams& p);
}  // namespace groups_detail

// The refusal of an "index" of another type than a number, whatever the action, as the
// record reader words it for the calling command `id`; nothing when it is a number, null
// or left out (a number that is no position reads as left out, as index_of gives it).
std::optional<EngineError> index_refusal(const EditParams& p, std::string_view id);

// Runs `action` on `groups` with the parameters of the calling command `id`; the result
// object of the action, or the error with the list unchanged.
template <class T>
std::expected<json::Value, EngineError> edit_groups(Groups<T>& groups, std::string_view id, std::string_view action,
                                                    const EditParams& p) {
  using Result = std::expected<json::Value, EngineError>;
  // "index" and "group" are judged whatever the action, as the families' handlers do.
  if (auto why = index_refusal(p, id)) return std::unexpected(std::move(*why));
  if (auto why = target_refusal(p.group, "no group", id)) return std::unexpected(std::move(*why));
  const std::optional<std::string> filter = opt_str(p.group);
  auto obj = [](std::initializer_list<std::pair<const std::string, json::Value>> m) { return json::Value(json::Object(m)); };
  auto no_preset = [&](std::string_view name) { return bad(id, "no preset \"" + std::string(name) + "\""); };
  auto group_named = [&](const std::string& name) -> std::optional<std::size_t> {
    for (std::size_t g = 0; g < groups.size(); ++g)
      if (groups[g].name == name) return g;
    return std::nullopt;
  };
  if (action == "move") {
    auto preset = req_target(p.preset, "preset", "no preset", id);
    if (!preset) return std::unexpected(std::move(preset.error()));
    auto to = req_name(p.to, "to", id);
    if (!to) return std::unexpected(std::move(to.error()));
    const auto at = find(groups, *preset, filter);
    if (!at) return std::unexpected(no_preset(*preset));
    T item = std::move(groups[at->first].items[at->second]);
    groups[at->first].items.erase(groups[at->first].items.begin() + static_cast<std::ptrdiff_t>(at->second));
    std::vector<T>& target = groups[group_index(groups, std::optional<std::string>(*to))].items;
    const std::size_t index = std::min<std::uint64_t>(groups_detail::index_of(p).value_or(target.size()), target.size());
    target.insert(target.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
    return Result(obj({{"group", json::Value(*to)}}));
  }
  if (action == "rename") {
    auto preset = req_target(p.preset, "preset", "no preset", id);
    if (!preset) return std::unexpected(std::move(preset.error()));
    auto name = req_name(p.name, "name", id);
    if (!name) return std::unexpected(std::move(name.error()));
    const auto at = find(groups, *preset, filter);
    if (!at) return std::unexpected(no_preset(*preset));
    if (*name != *preset && find(groups, *name))
      return std::unexpected(bad(id, "a preset named \"" + *name + "\" already exists"));
    item_name_mut(groups[at->first].items[at->second]) = *name;
    return Result(obj({{"name", json::Value(*name)}}));
  }
  if (action == "delete") {
    auto names = groups_detail::delete_names(p, id);
    if (!names) return std::unexpected(std::move(names.error()));
    for (const std::string& n : *names)
      if (!find(groups, n, filter)) return std::unexpected(no_preset(n));
    std::ranges::sort(*names);
    names->erase(std::unique(names->begin(), names->end()), names->end());
    for (const std::string& n : *names) {
      const auto at = find(groups, n, filter);
      groups[at->first].items.erase(groups[at->first].items.begin() + static_cast<std::ptrdiff_t>(at->second));
    }
    return Result(obj({{"deleted", json::Value(static_cast<std::uint64_t>(names->size()))}}));
  }
  if (action == "newGroup") {
    auto wanted = opt_name(p.name, "name", id);
    if (!wanted) return std::unexpected(std::move(wanted.error()));
    const std::string name = free_name(wanted->value_or("Group"), 1,
                                       [&](const std::string& n) { return group_named(n).has_value(); });
    groups.push_back(Group<T>{name, {}});
    return Result(obj({{"group", json::Value(name)}}));
  }
  if (action == "renameGroup" || action == "deleteGroup") {
    auto group = req_str(p.group, "group", id);
    if (!group) return std::unexpected(std::move(group.error()));
    std::optional<std::string> name;
    if (action == "renameGroup") {
      auto n = req_name(p.name, "name", id);
      if (!n) return std::unexpected(std::move(n.error()));
      name = std::move(*n);
    }
    const std::optional<std::size_t> g = group_named(*group);
    if (!g) return std::unexpected(bad(id, "no group \"" + *group + "\""));
    if (name) {
      groups[*g].name = *name;
      return Result(obj({{"group", json::Value(*name)}}));
    }
    const auto held = static_cast<std::uint64_t>(groups[*g].items.size());
    groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(*g));
    return Result(obj({{"deleted", json::Value(held)}, {"group", json::Value(*group)}}));
  }
  return std::unexpected(bad(id, "unknown action " + std::string(action)));
}

}  // namespace brevanto::presets
