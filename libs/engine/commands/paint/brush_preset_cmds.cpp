/*
 * Renames and moves brush presets, and renames, moves and deletes the groups and nested folders
 * that hold them. Groups and folders have no records of their own: they are values carried by the
 * presets of one flat list, and their order is that of first appearance in it. Each handler takes
 * a record of raw JSON values, checks them before it touches the list, edits the list and answers
 * with the outcome as JSON. Renames and deletions raise the presets revision through advance,
 * while moves hand the former list to brush_presets_changed.
 */
#include "engine/commands/paint/brush_preset_cmds.hpp"

#include <algorithm>
#include <expected>
#include <optional>
#include <utility>

#include "base/json.hpp"
#include "base/name_bound.hpp"
#include "base/utf8.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/paint/brush_presets.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/session/engine_error.hpp"
#include "engine/session/session.hpp"
#include "paint/presets/builtin.hpp"

namespace brevanto::brush_preset_cmds {

namespace {

using brush::BrushPreset;
using Folder = std::vector<std::string>;
using Presets = std::vector<BrushPreset>;

// Each id serves both the command's row in specs and the refusals of its handler, so the two name
// the same command. move_folder refuses under kMoveGroup because it is the folder form of that
// command.
constexpr std::string_view kRename = "brush.presets.rename";
constexpr std::string_view kMove = "brush.presets.move";
constexpr std::string_view kMoveGroup = "brush.presets.moveGroup";
constexpr std::string_view kRenameGroup = "brush.presets.renameGroup";
constexpr std::string_view kDeleteGroup = "brush.presets.deleteGroup";

// The refusal texts write out 255 and 32, so a change of either limit has to change those texts as
// well.
constexpr std::size_t kMaxName = kMaxNameChars;
constexpr std::size_t kMaxDepth = 32;
constexpr std::string_view kFolderMessage =
    "`folder` must be a list of at most 32 folder names (non-empty strings of at most 255 characters)";

template <class T>
using Result = std::expected<T, EngineError>;

EngineError bad(std::string_view id, std::string message) { return EngineError::invalid_params(id, message); }

// A record's value, none when it is null (or was left out).
const json::Value* member(const json::Value& value) { return value.is_null() ? nullptr : &value; }

// Asks the preset finder itself, over a list of one, whether b finds a. The comparison is then the
// one a real lookup uses, not a second rule that could drift from it.
bool names_match(std::string_view a, std::string_view b) {
  const BrushPreset probe{.name = std::string(a), .brush = {}, .builtin = false, .group = {}, .folder = {}};
  return paint::presets::find(std::span(&probe, 1), b) != nullptr;
}

// True when folder is path or lies below it; an empty path takes in every folder. ["Ink","Fine"]
// starts with ["Ink"] but not with ["Fine"]. The size test comes first because std::equal would
// otherwise read past the end of a shorter folder.
bool starts_with(const Folder& folder, const Folder& path) {
  return folder.size() >= path.size() && std::equal(path.begin(), path.end(), folder.begin());
}

std::string joined(const Folder& path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) out += (i > 0 ? "/" : "") + path[i];
  return out;
}

json::Value folder_json(const Folder& f) {
  json::Array a;
  for (const std::string& n : f) a.emplace_back(n);
  return json::Value(std::move(a));
}

// ---- Parameter values --------------------------------------------------------------------

// The parameter records. Every key is any JSON value, null the same as left out: the
// readers below check each value with the command's messages.
struct RenameParams {
  json::Value name, new_name;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "name", .shown = "string", .takes = record::json_type::string},
          self.name);
    v.opt(commands::Param{.key = "newName", .shown = "string", .takes = record::json_type::string},
          self.new_name);
  }
};
// The keys with own_type_rule are those whose readers word their own refusal of a wrong type
// (group_param, folder_param, index_param). "name" and "before" are read through text, which uses
// the common wording.
struct MoveParams {
  json::Value name, group, folder, before, index;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "name", .shown = "string", .takes = record::json_type::string},
          self.name);
    v.opt(commands::Param{.key = "group",
                          .shown = "string?",
                          .own_type_rule = true,
                          .takes = record::json_type::string},
          self.group);
    v.opt(commands::Param{.key = "folder",
                          .shown = "[name]?",
                          .own_type_rule = true,
                          .takes = record::json_type::sequence},
          self.folder);
    v.opt(commands::Param{.key = "before", .shown = "name?", .takes = record::json_type::string},
          self.before);
    v.opt(commands::Param{.key = "index",
                          .shown = "n?",
                          .own_type_rule = true,
                          .takes = record::json_type::number},
          self.index);
  }
};
struct MoveGroupParams {
  // Without a folder, "before" names a group and "index" counts groups; with one, both refer to
  // the folders next to it and move_folder reads them.
  json::Value group, folder, before, index;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "group",
                          .shown = "string",
                          .own_type_rule = true,
                          .takes = record::json_type::string},
          self.group);
    v.opt(commands::Param{.key = "folder",
                          .shown = "[name]?",
                          .own_type_rule = true,
                          .takes = record::json_type::sequence},
          self.folder);
    v.opt(commands::Param{.key = "before",
                          .shown = "group?",
                          .own_type_rule = true,
                          .takes = record::json_type::string},
          self.before);
    v.opt(commands::Param{.key = "index",
                          .shown = "n?",
                          .own_type_rule = true,
                          .takes = record::json_type::number},
          self.index);
  }
};
struct RenameGroupParams {
  json::Value group, folder, new_name;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "group",
                          .shown = "string",
                          .own_type_rule = true,
                          .takes = record::json_type::string},
          self.group);
    v.opt(commands::Param{.key = "folder",
                          .shown = "[name]?",
                          .own_type_rule = true,
                          .takes = record::json_type::sequence},
          self.folder);
    v.opt(commands::Param{.key = "newName", .shown = "string", .takes = record::json_type::string},
          self.new_name);
  }
};
struct DeleteGroupParams {
  json::Value group, folder;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "group",
                          .shown = "string",
                          .own_type_rule = true,
                          .takes = record::json_type::string},
          self.group);
    v.opt(commands::Param{.key = "folder",
                          .shown = "[name]?",
                          .own_type_rule = true,
                          .takes = record::json_type::sequence},
          self.folder);
  }
};

// The value of `key`: a string, trimmed of white space, not empty, at most 255 characters.
// A value of another type is refused as the record reader refuses it, not read as left out.
Result<std::string> text(const json::Value& value, std::string_view key, std::string_view id) {
  const std::string* s = value.if_string();
  if (s == nullptr && !value.is_null())
    return std::unexpected(bad(id, commands::invalid_type_text(key, value, "a string")));
  // Null goes on as empty text, so a left-out key, an empty string and white space alone are all
  // refused as missing. Trimming comes before the length check, so surrounding white space does
  // not count.
  const std::string_view t = s != nullptr ? utf8::trim_white_space(*s) : std::string_view();
  if (t.empty()) return std::unexpected(bad(id, "missing `" + std::string(key) + "`"));
  if (scalar_count(t) > kMaxName)
    return std::unexpected(bad(id, "`" + std::string(key) + "` is longer than 255 characters"));
  return std::string(t);
}

// Gives the preset's index in the list as it stands. The index goes stale once a preset is erased
// or inserted, which is why move_preset looks "before" up again by name after its erase.
Result<std::size_t> find(const Presets& presets, const json::Value& value, std::string_view key, std::string_view id) {
  auto name = text(value, key, id);
  if (!name) return std::unexpected(std::move(name.error()));
  if (auto at = brush_cmds::preset_index(presets, *name)) return *at;
  return std::unexpected(bad(id, "no brush preset named `" + *name + "`"));
}

// Tells a left-out group (no value) from the empty string, which names the ungrouped presets, so
// callers must test the optional and not the text. White space alone trims to that same empty
// name.
Result<std::optional<std::string>> group_param(const json::Value& value, std::string_view key, std::string_view id) {
  const json::Value* v = member(value);
  if (v == nullptr) return std::optional<std::string>();
  const std::string* s = v->if_string();
  if (s == nullptr || scalar_count(*s) > kMaxName)
    return std::unexpected(bad(id, "`" + std::string(key) + "` must be a group name (string, at most 255 characters)"));
  return std::optional<std::string>(std::string(utf8::trim_white_space(*s)));
}

// No value means the key was left out and the caller picks a default, while [] is a value and
// means the group itself. One unusable element refuses the whole list, since skipping it would
// give the path of another folder.
Result<std::optional<Folder>> folder_param(const json::Value& value, std::string_view id) {
  const json::Value* v = member(value);
  if (v == nullptr) return std::optional<Folder>();
  const json::Array* a = v->if_array();
  if (a == nullptr || a->size() > kMaxDepth) return std::unexpected(bad(id, std::string(kFolderMessage)));
  Folder out;
  for (const json::Value& e : *a) {
    const std::string* s = e.if_string();
    const std::string_view t = s != nullptr ? utf8::trim_white_space(*s) : std::string_view();
    if (t.empty() || scalar_count(t) > kMaxName) return std::unexpected(bad(id, std::string(kFolderMessage)));
    out.emplace_back(t);
  }
  return std::optional<Folder>(std::move(out));
}

Result<std::optional<std::size_t>> index_param(const json::Value& value, std::string_view id) {
  const json::Value* v = member(value);
  if (v == nullptr) return std::optional<std::size_t>();
  const json::Number* n = v->if_number();
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt)
    return std::unexpected(bad(id, "`index` must be a non-negative integer"));
  // Where size_t has 32 bits a plain cast would wrap, turning 4294967296 into index 0. Capped at
  // SIZE_MAX it still means the end.
  const std::uint64_t u = *n->as_u64();
  return std::optional<std::size_t>(static_cast<std::size_t>(std::min<std::uint64_t>(u, SIZE_MAX)));
}

// A group exists only as long as a preset carries its name, so moving or deleting the last one
// makes the group vanish.
bool group_exists(const Presets& presets, std::string_view g) {
  return std::ranges::any_of(presets, [&](const BrushPreset& p) { return p.group == g; });
}

// A folder without presets of its own still exists through its subfolders: a preset in
// ["Ink","Fine"] is enough for ["Ink"].
bool folder_exists(const Presets& presets, std::string_view g, const Folder& path) {
  return std::ranges::any_of(presets, [&](const BrushPreset& p) { return p.group == g && starts_with(p.folder, path); });
}

// Holds copies, not references into the preset list, so it stays valid while the handlers move
// presets out of that list.
struct Target {
  std::string group;
  Folder folder;
};

// The group named by "group" and the folder path "folder" in it, both existing.
Result<Target> target_folder(const Presets& presets, const json::Value& group, const json::Value& folder,
                             std::string_view id) {
  auto g = group_param(group, "group", id);
  if (!g) return std::unexpected(std::move(g.error()));
  if (!*g) return std::unexpected(bad(id, "missing `group`"));
  if (!group_exists(presets, **g)) return std::unexpected(bad(id, "no brush preset group named `" + **g + "`"));
  auto f = folder_param(folder, id);
  if (!f) return std::unexpected(std::move(f.error()));
  // A left-out folder and [] both become the empty path, the group itself, which needs no further
  // check since the group is known to exist.
  Folder path = f->value_or(Folder{});
  if (!path.empty() && !folder_exists(presets, **g, path))
    return std::unexpected(bad(id, "no folder `" + joined(path) + "` in brush preset group `" + **g + "`"));
  return Target{std::move(**g), std::move(path)};
}

// The first index of `list` at or after 0 whose preset is in group g under `path`.
std::optional<std::size_t> first_under(const Presets& list, std::string_view g, const Folder& path) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].group == g && starts_with(list[i].folder, path)) return i;
  return std::nullopt;
}
// Searches from the end; the test runs before the decrement, so the index used in the body never
// wraps and an empty list gives nothing. An empty path finds the group's last preset, whatever its
// folder.
std::optional<std::size_t> last_under(const Presets& list, std::string_view g, const Folder& path) {
  for (std::size_t i = list.size(); i-- > 0;)
    if (list[i].group == g && starts_with(list[i].folder, path)) return i;
  return std::nullopt;
}

void advance(Session& s) { ++s.tool.brush_presets_revision; }

// ---- The handlers --------------------------------------------------------------------------

Result<json::Value> rename(Session& s, const RenameParams& params) {
  BrushToolState& state = brush_state(s);
  Presets& presets = state.brush_presets;
  auto i = find(presets, params.name, "name", kRename);
  if (!i) return std::unexpected(std::move(i.error()));
  auto fresh = text(params.new_name, "newName", kRename);
  if (!fresh) return std::unexpected(std::move(fresh.error()));
  // Finding the preset itself is allowed, so a new spelling that still looks up to the same preset
  // goes through.
  if (auto j = brush_cmds::preset_index(presets, *fresh); j && *j != *i)
    return std::unexpected(bad(kRename, "a brush preset named `" + *fresh + "` already exists"));
  BrushPreset& p = presets[*i];
  if (p.name != *fresh) {
    // Must run before p.name changes, since it compares the picked name with the old one;
    // otherwise the session would keep a picked name that this preset no longer has.
    if (state.picked_preset && names_match(p.name, *state.picked_preset)) state.picked_preset = *fresh;
    p.name = *fresh;
    p.builtin = false;
    advance(s);
  }
  return json::Value(json::Object{{"name", json::Value(*fresh)}});
}

Result<json::Value> move_preset(Session& s, const MoveParams& params) {
  Presets& presets = brush_state(s).brush_presets;
  auto i = find(presets, params.name, "name", kMove);
  if (!i) return std::unexpected(std::move(i.error()));
  std::optional<std::size_t> b;
  if (member(params.before) != nullptr) {
    auto found = find(presets, params.before, "before", kMove);
    if (!found) return std::unexpected(std::move(found.error()));
    if (*found == *i) return std::unexpected(bad(kMove, "`before` names the preset being moved"));
    b = *found;
  }
  auto n = index_param(params.index, kMove);
  if (!n) return std::unexpected(std::move(n.error()));
  auto f = folder_param(params.folder, kMove);
  if (!f) return std::unexpected(std::move(f.error()));
  auto g = group_param(params.group, "group", kMove);
  if (!g) return std::unexpected(std::move(g.error()));
  const BrushPreset& moving = presets[*i];
  // Each missing part is taken from "before", else from the preset itself. A preset in group Ink,
  // folder ["Fine"], moved with only "group":"Oil" lands in Oil with folder [], as its old folder
  // belongs to Ink. The target group need not exist yet: the move creates it. Both values are
  // copies because the list is about to change.
  const std::string tg = *g ? **g : b ? presets[*b].group : moving.group;
  const Folder tf = *f ? **f : b ? presets[*b].folder : tg == moving.group ? moving.folder : Folder{};
  if (b) {
    // A group or folder given along with "before" must agree with where that preset is; values
    // taken from it agree by construction.
    if (presets[*b].group != tg) return std::unexpected(bad(kMove, "`before` is not in group `" + tg + "`"));
    if (presets[*b].folder != tf) return std::unexpected(bad(kMove, "`before` is not in that folder"));
  }
  const std::string before_name = b ? presets[*b].name : std::string();
  // A move to the place the preset holds changes nothing.
  const Presets was = presets;
  // From here on moving must not be used: it refers to the slot being emptied and erased.
  BrushPreset p = std::move(presets[*i]);
  presets.erase(presets.begin() + static_cast<std::ptrdiff_t>(*i));
  // A change of group or folder clears builtin; reordering within the folder leaves it as it was.
  if (p.group != tg || p.folder != tf) {
    p.group = tg;
    p.folder = tf;
    p.builtin = false;
  }
  // The insert position is worked out in the list without the moved preset. With A, B, C and A
  // moved before C, the list is B, C, the position 1 and the result B, A, C. The end stays the
  // answer for a group that has no presets yet.
  std::size_t e = presets.size();
  if (b) {
    e = brush_cmds::preset_index(presets, before_name).value_or(presets.size());
  } else if (*n) {
    // Positions in the whole list of the group's remaining presets, whatever their folder. If they
    // are 0 and 2, index 1 inserts at 2 and index 5 goes after the last, at 3. "before" wins when
    // both keys are given, though a bad index is refused even then.
    std::vector<std::size_t> m;
    for (std::size_t k = 0; k < presets.size(); ++k)
      if (presets[k].group == tg) m.push_back(k);
    if (**n < m.size()) e = m[**n];
    else if (!m.empty()) e = m.back() + 1;
  } else if (auto last = last_under(presets, tg, tf)) {
    // With neither key the preset goes after the last one in the target folder or its subfolders,
    // or, for a folder new to the group, after the group's last preset.
    e = *last + 1;
  } else if (auto any = last_under(presets, tg, Folder{})) {
    e = *any + 1;
  }
  e = std::min(e, presets.size());
  const std::string name = p.name;
  presets.insert(presets.begin() + static_cast<std::ptrdiff_t>(e), std::move(p));
  brush_presets_changed(s, was);
  return json::Value(json::Object{{"name", json::Value(name)},
                                  {"group", json::Value(tg)},
                                  {"folder", folder_json(tf)},
                                  {"index", json::Value(position_in_group(presets, e))}});
}

// Moves a folder, with everything below it, among the folders that share its parent. t.folder must
// not be empty, as its last name is split off; move_group calls this only then.
Result<json::Value> move_folder(Session& s, const Target& t, const MoveGroupParams& params) {
  Presets& presets = brush_state(s).brush_presets;
  const Folder q(t.folder.begin(), t.folder.end() - 1);
  const std::string& leaf = t.folder.back();
  const std::vector<std::string> siblings = subfolder_order(presets, t.group, q);
  std::optional<std::string> before;
  if (const json::Value* v = member(params.before)) {
    const std::string* sv = v->if_string();
    // The moved folder is one of the siblings, so the sibling test below would let it through.
    // Names are compared as given, without trimming.
    if (sv != nullptr && *sv == leaf) return std::unexpected(bad(kMoveGroup, "`before` names the folder being moved"));
    if (sv == nullptr || std::ranges::find(siblings, *sv) == siblings.end())
      return std::unexpected(bad(kMoveGroup, "`before` must name a folder next to the one being moved"));
    before = *sv;
  }
  auto n = index_param(params.index, kMoveGroup);
  if (!n) return std::unexpected(std::move(n.error()));
  // The slot of the folder's first preset. Everything before it keeps its index in rest, so the
  // slot still holds after the split and serves when the parent has nothing else in it.
  const std::size_t o = first_under(presets, t.group, t.folder).value_or(0);
  // A move to the place the folder holds changes nothing.
  const Presets was = presets;
  // The split keeps the order within both parts, and a folder whose presets were scattered comes
  // out in one run. It moves the presets out of the old list, which must not be read again until
  // rest replaces it.
  Presets moved, rest;
  for (BrushPreset& p : presets)
    (p.group == t.group && starts_with(p.folder, t.folder) ? moved : rest).push_back(std::move(p));
  // An index counts the other folders only. With Ink, Oil, Dry and Oil moved to index 0, the
  // others are Ink, Dry and Oil goes before Ink.
  std::vector<std::string> others = siblings;
  std::erase(others, leaf);
  auto sibling_start = [&](const std::string& name) {
    Folder path = q;
    path.push_back(name);
    return first_under(rest, t.group, path).value_or(rest.size());
  };
  // An index beyond the other folders, or neither key, puts the folder after the last preset under
  // the parent.
  std::size_t a;
  if (before) a = sibling_start(*before);
  else if (*n && **n < others.size()) a = sibling_start(others[**n]);
  else if (auto last = last_under(rest, t.group, q)) a = *last + 1;
  else a = o;
  a = std::min(a, rest.size());
  rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(a), std::make_move_iterator(moved.begin()),
              std::make_move_iterator(moved.end()));
  presets = std::move(rest);
  brush_presets_changed(s, was);
  const std::vector<std::string> after = subfolder_order(presets, t.group, q);
  const auto at = std::ranges::find(after, leaf) - after.begin();
  return json::Value(json::Object{{"group", json::Value(t.group)},
                                  {"folder", folder_json(t.folder)},
                                  {"index", json::Value(static_cast<std::uint64_t>(at))}});
}

Result<json::Value> move_group(Session& s, const MoveGroupParams& params) {
  Presets& presets = brush_state(s).brush_presets;
  auto t = target_folder(presets, params.group, params.folder, kMoveGroup);
  if (!t) return std::unexpected(std::move(t.error()));
  if (!t->folder.empty()) return move_folder(s, *t, params);
  auto b = group_param(params.before, "before", kMoveGroup);
  if (!b) return std::unexpected(std::move(b.error()));
  if (*b) {
    if (!group_exists(presets, **b)) return std::unexpected(bad(kMoveGroup, "no brush preset group named `" + **b + "`"));
    if (**b == t->group) return std::unexpected(bad(kMoveGroup, "`before` names the group being moved"));
  }
  auto n = index_param(params.index, kMoveGroup);
  if (!n) return std::unexpected(std::move(n.error()));
  // A move to the place the group holds changes nothing.
  const Presets was = presets;
  Presets members, others;
  for (BrushPreset& p : presets) (p.group == t->group ? members : others).push_back(std::move(p));
  auto first_of = [&](std::string_view g) {
    for (std::size_t k = 0; k < others.size(); ++k)
      if (others[k].group == g) return k;
    return others.size();
  };
  // The end serves a missing or too large index. With groups A, B, C and A moved to index 1, the
  // others are B, C, so A goes before the first preset of C: B, A, C.
  std::size_t f = others.size();
  if (*b) {
    f = first_of(**b);
  } else if (*n) {
    const std::vector<std::string> order = group_order(others);
    if (**n < order.size()) f = first_of(order[**n]);
  }
  others.insert(others.begin() + static_cast<std::ptrdiff_t>(f), std::make_move_iterator(members.begin()),
                std::make_move_iterator(members.end()));
  presets = std::move(others);
  brush_presets_changed(s, was);
  const std::vector<std::string> order = group_order(presets);
  const auto at = std::ranges::find(order, t->group) - order.begin();
  return json::Value(json::Object{{"group", json::Value(t->group)}, {"index", json::Value(static_cast<std::uint64_t>(at))}});
}

Result<json::Value> rename_group(Session& s, const RenameGroupParams& params) {
  Presets& presets = brush_state(s).brush_presets;
  auto t = target_folder(presets, params.group, params.folder, kRenameGroup);
  if (!t) return std::unexpected(std::move(t.error()));
  auto fresh = text(params.new_name, "newName", kRenameGroup);
  if (!fresh) return std::unexpected(std::move(fresh.error()));
  if (t->folder.empty()) {
    if (*fresh != t->group) {
      // Taking the name of another group is refused because the two would merge, with nothing left
      // to tell their presets apart.
      if (group_exists(presets, *fresh))
        return std::unexpected(bad(kRenameGroup, "a group named `" + *fresh + "` already exists"));
      for (BrushPreset& p : presets)
        if (p.group == t->group) {
          p.group = *fresh;
          p.builtin = false;
        }
      advance(s);
    }
    return json::Value(json::Object{{"group", json::Value(*fresh)}});
  }
  Folder q(t->folder.begin(), t->folder.end() - 1);
  if (*fresh != t->folder.back()) {
    const std::vector<std::string> siblings = subfolder_order(presets, t->group, q);
    if (std::ranges::find(siblings, *fresh) != siblings.end())
      return std::unexpected(bad(kRenameGroup, "a folder named `" + *fresh + "` already exists there"));
    for (BrushPreset& p : presets)
      if (p.group == t->group && starts_with(p.folder, t->folder)) {
        // q.size() is the depth of the renamed part: for ["Ink","Fine"] renamed to Thin it is 1,
        // so a preset in ["Ink","Fine","Wet"] moves to ["Ink","Thin","Wet"].
        p.folder[q.size()] = *fresh;
        p.builtin = false;
      }
    advance(s);
  }
  q.push_back(*fresh);
  return json::Value(json::Object{{"group", json::Value(t->group)}, {"folder", folder_json(q)}});
}

Result<json::Value> delete_group(Session& s, const DeleteGroupParams& params) {
  BrushToolState& state = brush_state(s);
  Presets& presets = state.brush_presets;
  auto t = target_folder(presets, params.group, params.folder, kDeleteGroup);
  if (!t) return std::unexpected(std::move(t.error()));
  // An empty folder path matches every preset of the group. target_folder has found at least one,
  // so the count is never 0 and the revision below always advances for a real change.
  const std::size_t deleted = std::erase_if(
      presets, [&](const BrushPreset& p) { return p.group == t->group && starts_with(p.folder, t->folder); });
  // The picked preset is forgotten only if its name no longer finds one, so deleting other presets
  // leaves it.
  if (state.picked_preset && !paint::presets::find(presets, *state.picked_preset)) state.picked_preset.reset();
  advance(s);
  return json::Value(json::Object{{"deleted", json::Value(static_cast<std::uint64_t>(deleted))},
                                  {"count", json::Value(static_cast<std::uint64_t>(presets.size()))}});
}

// The summaries show alternatives ("before" or "index"), defaults that depend on other
// keys and the shape of the answer, which the key lists cannot say.
constexpr std::string_view kRenameSummary = R"({"name":string,"newName":string} → {name})";
// States the same defaults as the choice of tg and tf in move_preset, so the two have to be
// changed together.
constexpr std::string_view kMoveSummary =
    R"({"name":string,"group":string?=its group ("" = ungrouped),"folder":[name]? (nested folder names in the group, )"
    R"(outermost first; [] = the group itself)=before's folder, else its own if it stays in its group, else [],)"
    R"("before":name? (preset to land before, in that folder) | "index":n? (position in the group)=end of the folder})"
    R"( → {name, group, folder, index})";
constexpr std::string_view kMoveGroupSummary =
    R"({"group":string,"folder":[name]? (move this nested folder among its sibling folders instead),)"
    R"("before":group? (or sibling folder name) | "index":n? (group or sibling folder position)=end})"
    R"( → {group, folder?, index})";
constexpr std::string_view kRenameGroupSummary =
    R"({"group":string,"folder":[name]? (rename this nested folder instead),"newName":string} → {group, folder?})";
constexpr std::string_view kDeleteGroupSummary =
    R"({"group":string,"folder":[name]? (delete this nested folder instead)} → {deleted, count})";

// P and Fn must belong together or the row does not compile. The nullopt stands where the brush
// keys give their shortcut: these commands have none.
template <class P, Result<json::Value> (*Fn)(Session&, const P&)>
CommandSpec row(std::string_view id, std::string_view label, std::string_view summary) {
  return commands::with_summary(
      commands::command<P, Fn>(id, label, {}, brush_cmds::always, std::nullopt, true, kNoJobConflict), summary);
}

}  // namespace

// Groups come in order of first appearance, so A, B, A gives A, B. This is the order "index"
// counts in move_group.
std::vector<std::string> group_order(const Presets& presets) {
  std::vector<std::string> out;
  for (const BrushPreset& p : presets)
    if (std::ranges::find(out, p.group) == out.end()) out.push_back(p.group);
  return out;
}

// Gives the folders directly below path, by first appearance. Below ["Ink"], presets in ["Ink"],
// ["Ink","Fine"] and ["Ink","Wet","Big"] give Fine, Wet. The strict size test leaves out presets
// in path itself, which have no name at that depth.
std::vector<std::string> subfolder_order(const Presets& presets, std::string_view group, const Folder& path) {
  std::vector<std::string> out;
  for (const BrushPreset& p : presets)
    if (p.group == group && p.folder.size() > path.size() && starts_with(p.folder, path) &&
        std::ranges::find(out, p.folder[path.size()]) == out.end())
      out.push_back(p.folder[path.size()]);
  return out;
}

// Counts the presets of the same group ahead of i, whatever their folder: in A, B, A the last has
// position 1. An index outside the list gives 0, the same as a first preset.
std::size_t position_in_group(const Presets& presets, std::size_t i) {
  if (i == 0 || i >= presets.size()) return 0;
  return static_cast<std::size_t>(std::count_if(presets.begin(), presets.begin() + static_cast<std::ptrdiff_t>(i),
                                                [&](const BrushPreset& p) { return p.group == presets[i].group; }));
}

std::vector<CommandSpec> specs() {
  return {
      row<RenameParams, rename>(kRename, "Rename Brush", kRenameSummary),
      row<MoveParams, move_preset>(kMove, "Move Brush", kMoveSummary),
      row<MoveGroupParams, move_group>(kMoveGroup, "Move Brush Group", kMoveGroupSummary),
      row<RenameGroupParams, rename_group>(kRenameGroup, "Rename Brush Group", kRenameGroupSummary),
      row<DeleteGroupParams, delete_group>(kDeleteGroup, "Delete Brush Group", kDeleteGroupSummary),
  };
}

}  // namespace brevanto::brush_preset_cmds
