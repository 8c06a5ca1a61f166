/*
 * Runs the swatch library commands: JSON parameters become positions in the groups, are checked,
 * then applied, and the outcome is returned as JSON. A handler that edits reads through library_of
 * first and takes the mutable library from library(s) only after its last check, so a refused
 * command leaves the groups as they were. Names turn into positions through locate, group_of and
 * positions_of, and a position holds only until the next insertion or removal before it. Renames,
 * moves and a replacing reset skip presets::changed when nothing ended up different. specs ties
 * the handlers to their ids, help texts and enable tests.
 */
#include "engine/commands/preset_cmds/swatches_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_set>

#include "base/utf8.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/preset_cmds/preset_rows.hpp"
#include "engine/presets/preset_records.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/presets/swatches_records.hpp"
#include "engine/session/session.hpp"

namespace brevanto::swatch_cmds {

namespace {

namespace sw = presets::swatches;
using presets::bad;
using Result = std::expected<json::Value, EngineError>;
using Err = std::unexpected<EngineError>;

// The ids serve both the command rows and the errors raised by the handlers, so the two cannot
// drift apart. swatches.list has no constant because its handler raises no error.
constexpr std::string_view kAdd = "swatches.add";
constexpr std::string_view kDelete = "swatches.delete";
constexpr std::string_view kRename = "swatches.rename";
constexpr std::string_view kMove = "swatches.move";
constexpr std::string_view kNewGroup = "swatches.newGroup";
constexpr std::string_view kRenameGroup = "swatches.renameGroup";
constexpr std::string_view kDeleteGroup = "swatches.deleteGroup";
constexpr std::string_view kUse = "swatches.use";
constexpr std::string_view kReset = "swatches.reset";

// The write access. Handlers apply positions found through library_of to this library, so both
// must show the same groups in the same order at that moment.
Library& library(Session& s) { return presets::state_of(s).swatches; }
// The read access, which also works on a session without preset state: it then shows one shared
// built-in library, made on the first call and kept for the life of the program. That library is
// const, so edits have to go through library(s), not through a reference obtained here.
const Library& library_of(const Session& s) {
  static const Library kBuiltin = sw::builtin();
  const PresetState* st = presets::state_if(s);
  return st != nullptr ? st->swatches : kBuiltin;
}

// Counts across all groups; groups without swatches add 0, so a library can have groups and still
// total 0.
std::size_t total(const Library& groups) {
  std::size_t n = 0;
  for (const auto& g : groups) n += g.items.size();
  return n;
}
// Looks in the whole library, since swatch names are kept unique across groups and not just within
// one.
bool name_taken(const Library& groups, std::string_view name) { return presets::find(groups, name).has_value(); }

// Every swatch name of the library, so that finding a free name costs one pass over the
// library however many numbered names are taken.
std::unordered_set<std::string> names_of(const Library& groups) {
  std::unordered_set<std::string> out;
  for (const auto& g : groups)
    for (const sw::Swatch& w : g.items) out.insert(w.name);
  return out;
}

// size_t and uint64_t are distinct types on some platforms; the cast gives json::Value the same
// number type everywhere.
json::Value u64(std::size_t n) { return json::Value(static_cast<std::uint64_t>(n)); }

// A non-negative JSON integer; nothing for absent or null; `message` otherwise.
std::expected<std::optional<std::uint64_t>, EngineError> count_param(const std::optional<json::Value>& v,
                                                                     std::string_view id, std::string_view message) {
  if (!v || v->is_null()) return std::optional<std::uint64_t>{};
  const json::Number* n = v->if_number();
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return Err(bad(id, message));
  return std::optional<std::uint64_t>(*n->as_u64());
}
// The swatch at a global "index" (across all groups, in order): "`index` must be a
// non-negative integer" for a value that is no such integer (null included), "no swatch at
// index {i} (the panel has {n})" past the end.
std::expected<Position, EngineError> index_position(const Library& groups, const std::optional<json::Value>& v,
                                                    std::string_view id) {
  auto index = count_param(v, id, "`index` must be a non-negative integer");
  if (!index) return Err(std::move(index.error()));
  if (!*index) return Err(bad(id, "`index` must be a non-negative integer"));
  // Walks the groups, subtracting the size of each one passed. With groups of 3 and 2 swatches,
  // index 4 becomes 1 after the first group and lands on {1, 1}; index 5 runs down to 0 with no
  // group left and is refused. An empty group is stepped over, as no rest is below 0.
  std::uint64_t rest = **index;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (rest < groups[g].items.size()) return Position{g, static_cast<std::size_t>(rest)};
    rest -= groups[g].items.size();
  }
  return Err(bad(id, "no swatch at index " + std::to_string(**index) + " (the panel has " +
                         std::to_string(total(groups)) + ")"));
}

// The group a lookup is narrowed to: nothing when "group" is absent, null or blank; a given
// "group" that is no text names no group and is refused, never read as every group.
std::expected<std::optional<std::string>, EngineError> group_filter(const std::optional<json::Value>& group,
                                                                    std::string_view id) {
  if (group && !group->is_null() && !group->is_string())
    return Err(bad(id, "no swatch group " + json::write_compact(*group)));
  return presets::opt_str(group);
}

// A boolean; false for absent or null; `message` otherwise.
std::expected<bool, EngineError> bool_param(const std::optional<json::Value>& v, std::string_view id,
                                            std::string_view message) {
  if (!v || v->is_null()) return false;
  if (const bool* b = v->if_bool()) return *b;
  return Err(bad(id, message));
}

// The positions of a list of names (exact, untrimmed) in ascending order without repeats;
// `not_strings` when an element is no string, "no swatch \"{name}\"{suffix}" when one is
// not in the index.
std::expected<std::vector<Position>, EngineError> positions_of(const Library& groups, const json::Array& names,
                                                               const std::optional<std::string>& group,
                                                               std::string_view id, std::string_view not_strings,
                                                               std::string_view suffix) {
  // Built once for the whole list, so each name costs one hash lookup instead of a search through
  // the library.
  const auto index = index_by_name(groups, group);
  std::vector<Position> out;
  for (const json::Value& e : names) {
    const std::string* n = e.if_string();
    if (n == nullptr) return Err(bad(id, not_strings));
    const auto at = index.find(*n);
    if (at == index.end()) return Err(bad(id, "no swatch \"" + *n + "\"" + std::string(suffix)));
    out.push_back(at->second);
  }
  // take depends on both steps: it needs ascending positions, and a name listed twice would make
  // it remove a second swatch at the same place. With A at {0, 0} and B at {0, 1}, the list B, A,
  // B comes out as {0, 0}, {0, 1}.
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Removes the swatches at the (ascending) positions, last first; they come back in order.
std::vector<sw::Swatch> take(Library& groups, const std::vector<Position>& at) {
  std::vector<sw::Swatch> out(at.size());
  // Going backwards keeps the positions still to come valid. For items 1 and 3 of a group, 3 goes
  // first and 1 is unaffected; forwards, removing 1 would shift the other swatch to 2. Writing to
  // out[k] restores the ascending order in the result.
  for (std::size_t k = at.size(); k-- > 0;) {
    auto& items = groups[at[k].first].items;
    out[k] = std::move(items[at[k].second]);
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(at[k].second));
  }
  return out;
}

Result list(Session& s, const commands::NoParams&) {
  // One converter serves the whole listing; it is built from the session because the hex text is
  // the colour in the RGB working space.
  const sw::SwatchConv conv = sw::SwatchConv::with(&s);
  const Library& groups = library_of(s);
  json::Array out;
  for (const auto& g : groups) {
    json::Array items;
    for (const sw::Swatch& w : g.items) {
      json::Value entry = sw::to_json(w.color);
      // The reference points into `entry`, so the extra members have to be added before `entry` is
      // moved into the list.
      json::Object& o = *entry.if_object();
      o.emplace("name", json::Value(w.name));
      o.emplace("hex", json::Value(sw::hex(conv.rgb(w.color))));
      // Process is the unmarked case: a reader of the result takes a missing "kind" as process.
      if (w.kind != sw::SwatchKind::Process)
        o.emplace("kind", json::Value(w.kind == sw::SwatchKind::Global ? "global" : "spot"));
      items.push_back(std::move(entry));
    }
    out.push_back(json::Value(json::Object{{"name", json::Value(g.name)}, {"swatches", json::Value(std::move(items))}}));
  }
  return json::Value(json::Object{{"count", u64(total(groups))}, {"groups", json::Value(std::move(out))}});
}

// Resolves colour, kind, names, target group and index in turn, and only then creates a group or
// inserts. The name and index in the result are the ones really used, which may differ from those
// asked for.
Result add(Session& s, const AddParams& p) {
  sw::SwatchColor color{sw::SwatchModel::Rgb, {}, 0, {}};
  if (p.color && !p.color->is_null()) {
    auto c = sw::from_param(*p.color);
    if (!c) return Err(bad(kAdd, c.error()));
    color = *c;
  } else {
    // Without a colour the tool's foreground is taken, first three channels only. The finite test
    // has to come before the clamp, since std::clamp hands NaN back unchanged. So 1.2 becomes 1,
    // while NaN and infinity both become 0.
    for (std::size_t i = 0; i < 3; ++i) {
      const float v = s.tool.foreground[i];
      color.values[i] = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    }
  }
  sw::SwatchKind kind = sw::SwatchKind::Process;
  if (const std::string* k = p.kind ? p.kind->if_string() : nullptr) {
    // Blank text and "normal" leave the kind at Process, just as "process" does. The comparison is
    // case-sensitive, so "Spot" is refused.
    const std::string_view t = utf8::trim_white_space(*k);
    if (t == "global") kind = sw::SwatchKind::Global;
    else if (t == "spot") kind = sw::SwatchKind::Spot;
    else if (!t.empty() && t != "process" && t != "normal")
      return Err(bad(kAdd, "unknown kind `" + std::string(t) + "` (process|global|spot)"));
  }
  const Library& now = library_of(s);
  if (total(now) >= sw::MAX_SWATCHES)
    return Err(bad(kAdd, "the Swatches panel is full (" + std::to_string(sw::MAX_SWATCHES) + " swatches)"));
  auto group = name_param(p.group, "group", kAdd);
  if (!group) return Err(std::move(group.error()));
  auto name = name_param(p.name, "name", kAdd);
  if (!name) return Err(std::move(name.error()));
  // Holds copies of the names, so the lookups below don't walk the library again for every
  // candidate.
  const std::unordered_set<std::string> taken = names_of(now);
  auto in_use = [&](const std::string& n) { return taken.contains(n); };
  // A given name as presets::unique_name makes it; else the first free "Color Swatch N".
  std::string final_name = *name ? presets::free_name(**name, 2, in_use) : std::string();
  // A given name is already free here, so the loop ends at once. An empty one starts counting at
  // 1: with "Color Swatch 1" and "Color Swatch 2" taken, the third try is free and is used. The
  // loop ends because the taken names are finite.
  for (std::uint64_t n = 1; final_name.empty() || in_use(final_name); ++n) final_name = "Color Swatch " + std::to_string(n);
  // An empty `target` means that the group must be created, under `target_name`. That happens for
  // a named group that doesn't exist, and for a library without groups when none is named.
  // Otherwise an unnamed request goes to the first group.
  std::optional<std::size_t> target;
  std::string target_name = "Swatches";
  if (*group) {
    target_name = **group;
    for (std::size_t g = 0; g < now.size() && !target; ++g)
      if (now[g].name == **group) target = g;
    if (!target && now.size() >= sw::MAX_SWATCH_GROUPS) return Err(bad(kAdd, "too many swatch groups"));
  } else if (!now.empty()) {
    target = 0;
  }
  // Judged before the group is created, so a wrong index doesn't leave an empty new group behind.
  auto index = count_param(p.index, kAdd, "`index` must be a non-negative integer");
  if (!index) return Err(std::move(index.error()));
  Library& groups = library(s);
  if (!target) {
    groups.push_back(presets::Group<sw::Swatch>{target_name, {}});
    target = groups.size() - 1;
  }
  // Taken after the possible push_back, which may reallocate the groups and would leave an earlier
  // reference dangling.
  auto& items = groups[*target].items;
  // This index counts within the target group, unlike the global "index" of a locator. A missing
  // one means the end, and one past the end is brought back to it: 9 in a group of 4 inserts at 4.
  const std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(index->value_or(items.size()), items.size()));
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), sw::Swatch{final_name, color, kind});
  presets::changed(s);
  return json::Value(json::Object{{"group", json::Value(groups[*target].name)}, {"index", u64(at)}, {"name", json::Value(final_name)}});
}

// Accepts one swatch or a list of names. The list has to be handled before locate, which refuses a
// "swatch" that is an array. Every name is resolved before the first removal, so one unknown name
// deletes nothing.
Result delete_swatches(Session& s, const Locator& p) {
  const Library& now = library_of(s);
  std::vector<Position> at;
  if (const json::Array* names = p.swatch ? p.swatch->if_array() : nullptr) {
    // The list wins over an index; one given beside it is judged as locate judges it.
    if (p.index && !p.index->is_null())
      if (auto beside = index_position(now, p.index, kDelete); !beside) return Err(std::move(beside.error()));
    auto within = group_filter(p.group, kDelete);
    if (!within) return Err(std::move(within.error()));
    auto found = positions_of(now, *names, *within, kDelete, "`swatch` names must be strings",
                              " (see swatches.list)");
    if (!found) return Err(std::move(found.error()));
    at = std::move(*found);
  } else {
    auto one = locate(now, p, kDelete);
    if (!one) return Err(std::move(one.error()));
    at.push_back(*one);
  }
  json::Array names;
  // The names can be moved out because take hands over the removed swatches. They are reported in
  // library order, not in the order of the request, with repeats listed once.
  for (sw::Swatch& w : take(library(s), at)) names.push_back(json::Value(std::move(w.name)));
  // Raised also when an empty list removed nothing: the one success that changes nothing
  // and still counts as a change, as the delete command's rule has it.
  presets::changed(s);
  return json::Value(json::Object{{"deleted", json::Value(std::move(names))}});
}

// A name held by another swatch is refused here, whereas add picks a free variant of it.
Result rename(Session& s, const RenameParams& p) {
  const Library& now = library_of(s);
  auto at = locate(now, p, kRename);
  if (!at) return Err(std::move(at.error()));
  auto name = name_param(p.name, "name", kRename);
  if (!name) return Err(std::move(name.error()));
  if (!*name) return Err(bad(kRename, "missing `name`"));
  // The swatch's own name is found in the library too, so without this test renaming a swatch to
  // its present name would be refused as a duplicate.
  const bool same = **name == now[at->first].items[at->second].name;
  if (!same && name_taken(now, **name)) return Err(bad(kRename, "a swatch named \"" + **name + "\" already exists"));
  // The name the swatch has changes nothing.
  if (!same) {
    library(s)[at->first].items[at->second].name = **name;
    presets::changed(s);
  }
  return json::Value(json::Object{{"name", json::Value(**name)}});
}

// Moves one swatch within its group or into an existing one; an unknown "to" is refused, not
// created. The source group stays even if this empties it.
Result move_swatch(Session& s, const MoveParams& p) {
  const Library& now = library_of(s);
  auto at = locate(now, p, kMove);
  if (!at) return Err(std::move(at.error()));
  auto to = name_param(p.to, "to", kMove);
  if (!to) return Err(std::move(to.error()));
  std::size_t dest = at->first;
  if (*to) {
    auto g = group_of(now, **to, kMove);
    if (!g) return Err(std::move(g.error()));
    dest = *g;
  }
  auto position = count_param(p.position, kMove, "`position` must be a non-negative integer");
  if (!position) return Err(std::move(position.error()));
  // The swatch is taken out before the position is worked out, so "position" counts in the group
  // without it. In A, B, C, D, moving A to 2 leaves B, C, D and inserts at 2, giving B, C, A, D.
  // Without a position D lands at 3, its old place, and that counts as no move.
  Library& groups = library(s);
  sw::Swatch w = std::move(take(groups, {*at}).front());
  auto& items = groups[dest].items;
  const std::size_t pos = static_cast<std::size_t>(std::min<std::uint64_t>(position->value_or(items.size()), items.size()));
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(pos), std::move(w));
  // Put back where it was taken from, the swatch has not moved.
  if (dest != at->first || pos != at->second) presets::changed(s);
  return json::Value(json::Object{{"group", json::Value(groups[dest].name)}, {"position", u64(pos)}});
}

// A taken group name is not refused but made unique, and the result reports the name chosen. The
// group limit is tested first, before any parameter.
Result new_group(Session& s, const NewGroupParams& p) {
  const Library& now = library_of(s);
  if (now.size() >= sw::MAX_SWATCH_GROUPS) return Err(bad(kNewGroup, "too many swatch groups"));
  auto name = name_param(p.name, "name", kNewGroup);
  if (!name) return Err(std::move(name.error()));
  std::vector<Position> at;
  if (p.swatches) {
    const json::Array* names = p.swatches->if_array();
    if (names == nullptr) return Err(bad(kNewGroup, "`swatches` must be a list of names"));
    // Names are looked up in all groups, so the new group may gather swatches from several. They
    // arrive in library order: asking for C, A puts A first if it stands earlier in the library.
    auto found = positions_of(now, *names, std::nullopt, kNewGroup, "`swatches` names must be strings", "");
    if (!found) return Err(std::move(found.error()));
    at = std::move(*found);
  }
  const std::string group = unique_group(now, name->value_or("Group"));
  Library& groups = library(s);
  // take runs while its argument is being built, before push_back, so the positions still refer to
  // the groups they were found in. Adding at the end shifts none of them.
  groups.push_back(presets::Group<sw::Swatch>{group, take(groups, at)});
  presets::changed(s);
  return json::Value(json::Object{{"group", json::Value(group)}, {"moved", u64(at.size())}});
}

// Group names are matched exactly, after the trimming and cutting done by name_param. As with
// swatches, a name used by another group is refused.
Result rename_group(Session& s, const RenameGroupParams& p) {
  auto group = name_param(p.group, "group", kRenameGroup);
  if (!group) return Err(std::move(group.error()));
  if (!*group) return Err(bad(kRenameGroup, "missing `group`"));
  auto name = name_param(p.name, "name", kRenameGroup);
  if (!name) return Err(std::move(name.error()));
  if (!*name) return Err(bad(kRenameGroup, "missing `name`"));
  const Library& now = library_of(s);
  auto g = group_of(now, **group, kRenameGroup);
  if (!g) return Err(std::move(g.error()));
  // Lets a group be given its present name, which the duplicate search below would otherwise find
  // and refuse.
  const bool same = **name == now[*g].name;
  if (!same && std::ranges::find(now, **name, &presets::Group<sw::Swatch>::name) != now.end())
    return Err(bad(kRenameGroup, "a group named \"" + **name + "\" already exists"));
  // The name the group has changes nothing.
  if (!same) {
    library(s)[*g].name = **name;
    presets::changed(s);
  }
  return json::Value(json::Object{{"group", json::Value(**name)}});
}

// Deletes the group with its swatches, or hands them to a neighbour when "keepSwatches" is true.
// Deleting the last group is allowed if its swatches go too, which leaves a library without
// groups.
Result delete_group(Session& s, const DeleteGroupParams& p) {
  auto group = name_param(p.group, "group", kDeleteGroup);
  if (!group) return Err(std::move(group.error()));
  if (!*group) return Err(bad(kDeleteGroup, "missing `group`"));
  auto keep = bool_param(p.keep_swatches, kDeleteGroup, "`keepSwatches` must be true or false");
  if (!keep) return Err(std::move(keep.error()));
  const Library& now = library_of(s);
  auto g = group_of(now, **group, kDeleteGroup);
  if (!g) return Err(std::move(g.error()));
  if (*keep && now.size() == 1) return Err(bad(kDeleteGroup, "there is no other group to keep the swatches in"));
  Library& groups = library(s);
  // The swatches are moved out first because erasing the group destroys what it still holds.
  std::vector<sw::Swatch> held = std::move(groups[*g].items);
  groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(*g));
  if (*keep) {
    // Indices here are those after the erase. From A, B, C, deleting C (2) puts its swatches at
    // the end of B (1). Deleting A (0) has no group above, so index 0 is used, which is now B. The
    // size test earlier ensures that a group remains.
    auto& into = groups[*g > 0 ? *g - 1 : 0].items;
    std::ranges::move(held, std::back_inserter(into));
  }
  presets::changed(s);
  // Moving the elements out leaves `held` at its old length, so its size is still the right count
  // in both cases.
  return json::Value(json::Object{{"group", json::Value(**group)}, {*keep ? "kept" : "deleted", u64(held.size())}});
}

// Sets a tool colour from a swatch. The library is only read, so presets::changed is not raised.
Result use_swatch(Session& s, const UseParams& p) {
  const Library& now = library_of(s);
  auto at = locate(now, p, kUse);
  if (!at) return Err(std::move(at.error()));
  std::string target = presets::opt_str(p.target).value_or("foreground");
  if (target != "foreground" && target != "background")
    return Err(bad(kUse, "unknown target `" + target + "` (foreground|background)"));
  const sw::Swatch& w = now[at->first].items[at->second];
  // The same conversion as in the listing, so the "hex" returned here agrees with the one shown
  // there. The tool colour is set fully opaque, with alpha 1.
  const std::array<float, 3> rgb = sw::SwatchConv::with(&s).rgb(w.color);
  (target == "foreground" ? s.tool.foreground : s.tool.background) = Rgba{rgb[0], rgb[1], rgb[2], 1.0f};
  return json::Value(json::Object{{"hex", json::Value(sw::hex(rgb))}, {"swatch", json::Value(w.name)}, {"target", json::Value(target)}});
}

// Replaces the library with the built-in set, or appends that set under names made free. Appending
// twice therefore adds its groups twice, as long as the limits allow it.
Result reset(Session& s, const presets::ResetParams& p) {
  auto append = bool_param(p.append, kReset, "`append` must be true or false");
  if (!append) return Err(std::move(append.error()));
  Library fresh = sw::builtin();
  // Restoring the built-in set where it is held already changes nothing; appending it
  // always adds its groups.
  bool same = false;
  if (!*append) {
    // Compared before the assignment, which overwrites the old library and empties `fresh`.
    same = library_of(s) == fresh;
    library(s) = std::move(fresh);
  } else {
    // Both limits are tested for the whole set in advance, so an append adds all the built-in
    // groups or none.
    const Library& now = library_of(s);
    if (total(now) + total(fresh) > sw::MAX_SWATCHES || now.size() + fresh.size() > sw::MAX_SWATCH_GROUPS)
      return Err(bad(kReset, "the Swatches panel is full"));
    Library& groups = library(s);
    std::unordered_set<std::string> taken = names_of(groups);
    for (auto& g : fresh) {
      // Checked against the growing library, so it also avoids the names of built-in groups
      // appended earlier in this loop.
      g.name = unique_group(groups, g.name);
      // Unique against the library before this group joins it, as presets::unique_name.
      std::vector<std::string> named;
      for (sw::Swatch& w : g.items)
        named.push_back(w.name = presets::free_name(w.name, 2, [&](const std::string& n) { return taken.contains(n); }));
      // Makes the next built-in group avoid this group's names as well as those that were there
      // before.
      taken.insert(named.begin(), named.end());
      groups.push_back(std::move(g));
    }
  }
  if (!same) presets::changed(s);
  // Read again because `fresh` has been moved from; the counts cover the whole library, not just
  // what was added.
  const Library& after = library_of(s);
  return json::Value(json::Object{{"count", u64(total(after))}, {"groups", u64(after.size())}});
}

// Kept as macros because adjacent string literals join at compile time, which a constexpr
// string_view could not do. The locator text is shared by the delete, rename, move and use
// summaries, whose parameters go through the same locate.
#define BREVANTO_SWATCH_LOCATOR R"("swatch":name (or "index":n across all groups),"group":name? (narrows the name lookup))"
#define BREVANTO_SWATCH_COLOR \
  R"("#rrggbb"|{"model":"rgb|hsb|cmyk|lab|gray","values":[rgb 0..255 | hue°,s%,b% | c%,m%,y%,k% | L,a,b | k%]})"
constexpr std::string_view kListSummary =
    "{} → {groups:[{name,swatches:[{name,model,values,hex,kind?}]}],count}. values are in Color Picker units; hex is "
    "the colour in the RGB working space.";
constexpr std::string_view kAddSummary =
    R"({"color":)" BREVANTO_SWATCH_COLOR
    R"(?=foreground,"name":str?="Color Swatch N","group":name?=first (created when missing),"index":n?=end,"kind":"process|global|spot"="process"} → {name,group,index})";
constexpr std::string_view kDeleteSummary = "{" BREVANTO_SWATCH_LOCATOR R"(; "swatch" may be a list of names} → {deleted:[names]})";
constexpr std::string_view kRenameSummary = "{" BREVANTO_SWATCH_LOCATOR R"(,"name":str} → {name})";
constexpr std::string_view kMoveSummary =
    "{" BREVANTO_SWATCH_LOCATOR R"(,"to":group?=its own group,"position":n?=end} → {group,position})";
constexpr std::string_view kNewGroupSummary =
    R"({"name":str="Group" (made unique),"swatches":[names]? (moved into the new group)} → {group,moved})";
constexpr std::string_view kRenameGroupSummary = R"({"group":name,"name":str} → {group})";
constexpr std::string_view kDeleteGroupSummary =
    R"({"group":name,"keepSwatches":bool=false (move its swatches into the group above)} → {group,deleted|kept})";
constexpr std::string_view kUseSummary =
    "{" BREVANTO_SWATCH_LOCATOR
    R"(,"target":"foreground|background"="foreground"} → {swatch,target,hex}. CMYK, Lab and gray swatches are converted to the RGB working space with colour management.)";
constexpr std::string_view kResetSummary =
    R"({"append":bool=false (add the defaults instead of replacing the library)} → {groups,count})";
#undef BREVANTO_SWATCH_LOCATOR
#undef BREVANTO_SWATCH_COLOR

// The rows touch the preset state only, never a document, so they run beside a job.
}  // namespace

// Three outcomes: nothing for absent or null, an error for text that is blank or a value that is
// no text, otherwise the trimmed and cut name. Commands that require the name must test for
// "nothing" themselves, as rename does with its "missing `name`".
std::expected<std::optional<std::string>, EngineError> name_param(const std::optional<json::Value>& v,
                                                                  std::string_view key, std::string_view id) {
  if (!v || v->is_null()) return std::optional<std::string>{};
  const std::string* t = v->if_string();
  // A value that is no string gives an empty view, so it falls into the same refusal as blank
  // text.
  const std::string_view trimmed = t != nullptr ? utf8::trim_white_space(*t) : std::string_view();
  if (trimmed.empty()) return Err(bad(id, "`" + std::string(key) + "` must be a non-empty string"));
  return std::optional<std::string>(sw::cut_name(trimmed));
}

// Finds one swatch by name or by global index. "group" only narrows a lookup by name; with an
// index alone it is not consulted.
std::expected<Position, EngineError> locate(const Library& groups, const Locator& p, std::string_view id) {
  // A "swatch" that is neither a name nor null names no swatch: refused with the text of a
  // swatch not named, never read as the swatch at "index".
  if (p.swatch && !p.swatch->is_null() && !p.swatch->is_string())
    return Err(bad(id, "give `swatch` (a name) or `index`"));
  // Blank text counts as no name, so the lookup then falls back to "index".
  const std::optional<std::string> name = presets::opt_str(p.swatch);
  // A name wins over an index; an "index" given beside it (null reads as left out there) is
  // still judged, so that one of another type or past the end is refused, never passed over.
  std::optional<Position> at_index;
  // Without a name a null index still goes to index_position and is refused there with its own
  // message; only an index left out entirely reaches the last error below.
  if (p.index && !(name && p.index->is_null())) {
    auto found = index_position(groups, p.index, id);
    if (!found) return Err(std::move(found.error()));
    at_index = *found;
  }
  if (name) {
    auto within = group_filter(p.group, id);
    if (!within) return Err(std::move(within.error()));
    if (auto at = presets::find(groups, *name, *within)) return *at;
    return Err(bad(id, "no swatch \"" + *name + "\" (see swatches.list)"));
  }
  if (at_index) return *at_index;
  return Err(bad(id, "give `swatch` (a name) or `index`"));
}

// Exact match, first one wins; the result is a valid index, so callers use it unchecked as long as
// no group has been erased.
std::expected<std::size_t, EngineError> group_of(const Library& groups, std::string_view name, std::string_view id) {
  for (std::size_t g = 0; g < groups.size(); ++g)
    if (groups[g].name == name) return g;
  return Err(bad(id, "no swatch group \"" + std::string(name) + "\""));
}

// Uses the same search for a free name as swatches do, but tests it against group names only; a
// group and a swatch may share a name.
std::string unique_group(const Library& groups, const std::string& base) {
  return presets::free_name(base, 1, [&](const std::string& n) {
    return std::ranges::find(groups, n, &presets::Group<sw::Swatch>::name) != groups.end();
  });
}

// try_emplace keeps the first entry, so if "Red" stood at {0, 2} and {1, 0}, the lookup would give
// {0, 2}. With a group given, the others are left out and their names count as unknown.
std::unordered_map<std::string, Position> index_by_name(const Library& groups, const std::optional<std::string>& group) {
  std::unordered_map<std::string, Position> out;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (group && groups[g].name != *group) continue;
    for (std::size_t i = 0; i < groups[g].items.size(); ++i) out.try_emplace(groups[g].items[i].name, g, i);
  }
  return out;
}

// An enable test: returned text is the reason the command is unavailable, and nothing means it can
// run.
std::optional<std::string> has_groups(const Session& s) {
  if (library_of(s).empty()) return std::string("there are no swatch groups");
  return std::nullopt;
}

// Tests the swatch count and not the groups, so a library with only empty groups also disables the
// commands that need a swatch.
std::optional<std::string> has_swatches(const Session& s) {
  if (total(library_of(s)) == 0) return std::string("the Swatches panel is empty");
  return std::nullopt;
}

// New Swatch, New Swatch Group and Reset stay enabled on an empty library, as they can fill it;
// the other editing rows need something to act on. The rows from file_specs follow the ones built
// here.
std::vector<CommandSpec> specs() {
  std::vector<CommandSpec> rows{
      presets::row<commands::NoParams, list>("swatches.list", "Swatches", kListSummary, false, brush_cmds::always, kNoJobConflict),
      presets::row<AddParams, add>(kAdd, "New Swatch…", kAddSummary, true, brush_cmds::always, kNoJobConflict),
      presets::row<Locator, delete_swatches>(kDelete, "Delete Swatch", kDeleteSummary, true, has_swatches, kNoJobConflict),
      presets::row<RenameParams, rename>(kRename, "Rename Swatch…", kRenameSummary, true, has_swatches, kNoJobConflict),
      presets::row<MoveParams, move_swatch>(kMove, "Move Swatch", kMoveSummary, true, has_swatches, kNoJobConflict),
      presets::row<NewGroupParams, new_group>(kNewGroup, "New Swatch Group…", kNewGroupSummary, true, brush_cmds::always, kNoJobConflict),
      presets::row<RenameGroupParams, rename_group>(kRenameGroup, "Rename Swatch Group…", kRenameGroupSummary, true, has_groups, kNoJobConflict),
      presets::row<DeleteGroupParams, delete_group>(kDeleteGroup, "Delete Swatch Group", kDeleteGroupSummary, true, has_groups, kNoJobConflict),
      presets::row<UseParams, use_swatch>(kUse, "Use Swatch", kUseSummary, true, has_swatches, kNoJobConflict),
      presets::row<presets::ResetParams, reset>(kReset, "Reset Swatches", kResetSummary, true, brush_cmds::always, kNoJobConflict),
  };
  for (CommandSpec& r : file_specs()) rows.push_back(std::move(r));
  return rows;
}

}  // namespace brevanto::swatch_cmds
