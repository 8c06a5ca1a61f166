// The nine "actions." commands (actions_cmds.hpp): list, get, record, stop, play, delete,
// toggle, rename and move. Every check of a command comes before its first change, so a
// refused command leaves the list, the recording and the revision as they were.
#include "engine/commands/actions/actions_cmds.hpp"

#include <algorithm>
#include <limits>

#include "engine/commands/enable_tests.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"

namespace brevanto::actions_cmds {

namespace {

// Lists, edits, records and plays the session's actions, with a row in specs() binding each
// command id to its parameter record and handler. An editing handler first refuses during
// playback, then checks its arguments, flushes pending recorded steps where it is about to edit
// the steps of the recorded action, and only then changes the state. Step numbers count pending
// steps as well as stored ones, so the flush has to come between the range check and the edit. A
// recording refers to its action by index, so code that reorders the list must keep that index
// right.
constexpr std::string_view kMoveId = "actions.move";
constexpr std::string_view kListId = "actions.list";
constexpr std::string_view kGetId = "actions.get";
constexpr std::string_view kRecordId = "actions.record";
constexpr std::string_view kStopId = "actions.stop";
constexpr std::string_view kDeleteId = "actions.delete";
constexpr std::string_view kToggleId = "actions.toggle";
constexpr std::string_view kRenameId = "actions.rename";
// Joined to an action's name, this makes the key of its shortcut in the preferences, as in
// "actions.play:Blur". The key holds the name itself, so a rename has to move the entry.
constexpr std::string_view kShortcutPrefix = "actions.play:";

using Result = std::expected<json::Value, EngineError>;

// The records of the commands: each key as given, any JSON value, so that the handlers
// refuse with the commands' own words.
struct MoveParams {
  std::optional<json::Value> action, step, to;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "action",
                          .own_type_rule = true,
                          .takes = record::json_type::number | record::json_type::string},
          self.action);
    v.opt(commands::Param{.key = "step", .own_type_rule = true, .takes = record::json_type::number},
          self.step);
    v.opt(commands::Param{.key = "to", .own_type_rule = true, .takes = record::json_type::number},
          self.to);
  }
};
// `action` decides the mode: when it is present, the recording appends to that action and `name`
// isn't looked at. Otherwise `name` labels a new action.
struct RecordParams {
  std::optional<json::Value> name, action;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "name", .own_type_rule = true, .takes = record::json_type::string},
          self.name);
    v.opt(commands::Param{.key = "action",
                          .own_type_rule = true,
                          .takes = record::json_type::number | record::json_type::string},
          self.action);
  }
};
// Used by actions.delete. Without `step` the whole action goes. A `step` holding null is refused
// and not read as a request to delete the action.
struct StepParams {
  std::optional<json::Value> action, step;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "action",
                          .own_type_rule = true,
                          .takes = record::json_type::number | record::json_type::string},
          self.action);
    v.opt(commands::Param{.key = "step", .own_type_rule = true, .takes = record::json_type::number},
          self.step);
  }
};
// A null `step` or `enabled` counts as omitted here, unlike a null `step` in delete and move.
struct ToggleParams {
  std::optional<json::Value> action, step, enabled;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "action",
                          .own_type_rule = true,
                          .takes = record::json_type::number | record::json_type::string},
          self.action);
    v.opt(commands::Param{.key = "step", .own_type_rule = true, .takes = record::json_type::number},
          self.step);
    v.opt(
        commands::Param{
            .key = "enabled", .own_type_rule = true, .takes = record::json_type::boolean},
        self.enabled);
  }
};
struct RenameParams {
  std::optional<json::Value> action, name;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "action",
                          .own_type_rule = true,
                          .takes = record::json_type::number | record::json_type::string},
          self.action);
    v.opt(commands::Param{.key = "name", .own_type_rule = true, .takes = record::json_type::string},
          self.name);
  }
};

// The editing commands are refused while a playback runs; this check comes first.
std::optional<EngineError> refuse_during_playback(const Session& s, std::string_view id) {
  // The result is the error to pass on, or nothing when editing may go ahead. list and get only
  // read, so they don't ask.
  if (state_of(s).depth != 0) return bad(id, "cannot edit actions during playback");
  return std::nullopt;
}

// A JSON integer of zero or more; floats, strings, null and negative numbers are not.
std::optional<std::uint64_t> non_negative_integer(const json::Value& v) {
  const json::Number* n = v.if_number();
  // The test is on the number's kind, not its value: 2 passes and 2.0 doesn't. Action indexes are
  // looser, as resolve_value rounds floats.
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return std::nullopt;
  return n->as_u64();
}

// The action's step count for range checks: its stored steps, plus the pending ones while
// it is the action being recorded.
std::uint64_t step_count_with_pending(const Session& s, std::size_t index) {
  const ActionState& st = state_of(s);
  // With 3 stored steps and 2 pending, the count is 5, and steps 3 and 4 are valid. Such steps can
  // be reached in `steps` only after a flush, so callers flush before they use the index. `index`
  // itself must already be resolved, as it isn't checked here.
  std::uint64_t n = st.actions[index].steps.size();
  if (st.recording && st.recording->action == index) n += pending_count(s);
  return n;
}

// Flushes the recording when it records into `index`, before that action is edited.
std::expected<void, EngineError> flush_if_recorded(Session& s, std::size_t index) {
  const ActionState& st = state_of(s);
  // Pending steps that belong to another action stay pending, since editing this one doesn't move
  // their indexes.
  if (!st.recording || st.recording->action != index) return {};
  return flush_recording(s);
}

json::Value disabled_json(const Action& a) {
  json::Array out;
  for (std::uint64_t i : a.disabled) out.emplace_back(i);
  return json::Value(std::move(out));
}

json::Value steps_json(const Action& a) {
  json::Array out;
  out.reserve(a.steps.size());
  // A step is written as the pair [id, params], the shape kGetSummary promises to callers.
  for (const auto& [id, params] : a.steps) out.push_back(json::Value(json::Array{json::Value(id), params}));
  return json::Value(std::move(out));
}

// Moves `from` to `to` in `v`, the elements between shifting by one towards `from`.
template <class T>
void move_element(std::vector<T>& v, std::size_t from, std::size_t to) {
  // Moving 1 to 3 turns A B C D into A C D B, and moving 3 to 1 gives A D B C. Both positions must
  // be below the size; equal ones leave the vector as it is.
  if (from < to)
    std::rotate(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(from) + 1,
                v.begin() + static_cast<std::ptrdiff_t>(to) + 1);
  else if (to < from)
    std::rotate(v.begin() + static_cast<std::ptrdiff_t>(to), v.begin() + static_cast<std::ptrdiff_t>(from),
                v.begin() + static_cast<std::ptrdiff_t>(from) + 1);
}

// Where index `i` ends up when the element at `from` moves to `to`.
std::uint64_t moved_index(std::uint64_t i, std::uint64_t from, std::uint64_t to) {
  // Must agree with move_element, which moves the elements themselves. For a move from 1 to 3,
  // index 1 becomes 3, 2 becomes 1 and 3 becomes 2; for 3 to 1, index 3 becomes 1, 1 becomes 2 and
  // 2 becomes 3.
  if (i == from) return to;
  if (from < to && i > from && i <= to) return i - 1;
  if (to < from && i >= to && i < from) return i + 1;
  return i;
}

Result list(Session& s, const commands::NoParams&) {
  const ActionState& st = state_of(s);
  json::Array out;
  // The counts cover stored steps alone; the pending steps of a running recording aren't in them
  // until a flush.
  for (const Action& a : st.actions)
    out.push_back(json::Value(json::Object{{"name", json::Value(a.name)}, {"steps", json::Value(a.steps.size())}}));
  json::Value recording;
  // The bounds test keeps an index past the end from being read. The field is then null, just as
  // when nothing is being recorded.
  if (st.recording && st.recording->action < st.actions.size())
    recording = json::Value(st.actions[static_cast<std::size_t>(st.recording->action)].name);
  return json::Value(json::Object{{"actions", json::Value(std::move(out))}, {"recording", std::move(recording)}});
}

Result get(Session& s, const ActionParams& params) {
  const ActionState& st = state_of(s);
  auto index = resolve_value(st.actions, params.action, kGetId);
  if (!index) return std::unexpected(std::move(index.error()));
  const Action& a = st.actions[*index];
  return json::Value(
      json::Object{{"name", json::Value(a.name)}, {"steps", steps_json(a)}, {"disabled", disabled_json(a)}});
}

// "Action {n}" with n from the number of actions plus one, the first name nobody bears.
std::expected<std::string, EngineError> unique_name(const std::vector<Action>& actions) {
  const auto taken = [&](const std::string& name) {
    return std::any_of(actions.begin(), actions.end(), [&](const Action& a) { return a.name == name; });
  };
  // The existing names can block at most one candidate each, so the search needs at most one more
  // try than there are actions. With three actions, one of them named "Action 4", the result is
  // "Action 5". The test at the end of the loop keeps n from wrapping to 0.
  for (std::uint64_t n = actions.size() + 1;; ++n) {
    std::string name = "Action " + std::to_string(n);
    if (!taken(name)) return name;
    if (n == std::numeric_limits<std::uint64_t>::max()) break;
  }
  return std::unexpected(bad(kRecordId, "cannot allocate a unique action name"));
}

Result record(Session& s, const RecordParams& params) {
  if (auto r = refuse_during_playback(s, kRecordId)) return std::unexpected(std::move(*r));
  ActionState& st = state(s);
  // The state holds a single mark and index, so a second recording would overwrite the first.
  if (st.recording) return std::unexpected(bad(kRecordId, "already recording; stop first"));
  std::size_t index = 0;
  if (params.action) {
    auto found = resolve_value(st.actions, params.action, kRecordId);
    if (!found) return std::unexpected(std::move(found.error()));
    index = *found;
  } else {
    std::string name;
    const json::Value* given = params.name ? &*params.name : nullptr;
    // A missing or null name asks for a generated one, while an empty string is refused.
    if (given == nullptr || given->is_null()) {
      auto made = unique_name(st.actions);
      if (!made) return std::unexpected(std::move(made.error()));
      name = std::move(*made);
    } else if (const std::string* text = given->if_string()) {
      if (text->empty()) return std::unexpected(bad(kRecordId, R"("name" is empty)"));
      name = *text;
    } else {
      return std::unexpected(bad(kRecordId, R"("name" must be a string)"));
    }
    if (std::any_of(st.actions.begin(), st.actions.end(), [&](const Action& a) { return a.name == name; }))
      return std::unexpected(bad(kRecordId, "an action with this name already exists"));
    st.actions.push_back(Action{.name = std::move(name), .steps = {}, .disabled = {}});
    index = st.actions.size() - 1;
    // A new action changes the list and so the revision. Appending to an existing action has
    // changed nothing yet, so that branch doesn't bump.
    bump(st);
  }
  // The mark is the journal's end at this moment, so commands journaled earlier stay out of the
  // recording.
  st.recording = Recording{journal_end(s), index};
  return json::Value(json::Object{{"action", json::Value(st.actions[index].name)}, {"index", json::Value(index)}});
}

Result stop(Session& s, const commands::NoParams&) {
  if (auto r = refuse_during_playback(s, kStopId)) return std::unexpected(std::move(*r));
  if (!state_of(s).recording) return std::unexpected(bad(kStopId, "not recording"));
  // The flush must run while the recording is still set, because that holds the mark and the
  // action index. If it fails, this handler returns without clearing the recording.
  if (auto f = flush_recording(s); !f) return std::unexpected(std::move(f.error()));
  ActionState& st = state(s);
  const Action& a = st.actions[static_cast<std::size_t>(st.recording->action)];
  st.recording.reset();
  return json::Value(json::Object{{"action", json::Value(a.name)}, {"steps", json::Value(a.steps.size())}});
}

Result delete_item(Session& s, const StepParams& params) {
  if (auto r = refuse_during_playback(s, kDeleteId)) return std::unexpected(std::move(*r));
  auto index = resolve_value(state_of(s).actions, params.action, kDeleteId);
  if (!index) return std::unexpected(std::move(index.error()));
  if (const json::Value* step_value = params.step ? &*params.step : nullptr) {
    const std::optional<std::uint64_t> step = non_negative_integer(*step_value);
    if (!step) return std::unexpected(bad(kDeleteId, "step must be a non-negative integer"));
    if (*step >= step_count_with_pending(s, *index)) return std::unexpected(bad(kDeleteId, "step is out of range"));
    if (auto f = flush_if_recorded(s, *index); !f) return std::unexpected(std::move(f.error()));
    ActionState& st = state(s);
    Action& a = st.actions[*index];
    // The step may have been pending when it was range-checked; the flush above is what makes this
    // position exist in `steps`.
    a.steps.erase(a.steps.begin() + static_cast<std::ptrdiff_t>(*step));
    std::vector<std::uint64_t> kept;
    // Marks after the removed step move down by one, and the step's own mark goes: deleting step 2
    // turns {1, 2, 4} into {1, 3}. The order is kept, so no normalize is needed.
    for (std::uint64_t d : a.disabled)
      if (d != *step) kept.push_back(d > *step ? d - 1 : d);
    a.disabled = std::move(kept);
    bump(st);
    return json::Value(json::Object{{"action", json::Value(a.name)},
                                    {"deletedStep", json::Value(*step)},
                                    {"steps", json::Value(a.steps.size())}});
  }
  ActionState& st = state(s);
  // The recording holds an index into this list, which an erase could shift or leave without its
  // target. The refusal covers every action, not just the recorded one.
  if (st.recording) return std::unexpected(bad(kDeleteId, "stop recording before deleting an action"));
  // The name is moved out before the erase because the reply still needs it.
  std::string name = std::move(st.actions[*index].name);
  st.actions.erase(st.actions.begin() + static_cast<std::ptrdiff_t>(*index));
  bump(st);
  return json::Value(json::Object{{"deleted", json::Value(std::move(name))}});
}

Result toggle(Session& s, const ToggleParams& params) {
  if (auto r = refuse_during_playback(s, kToggleId)) return std::unexpected(std::move(*r));
  auto index = resolve_value(state_of(s).actions, params.action, kToggleId);
  if (!index) return std::unexpected(std::move(index.error()));
  std::optional<bool> enabled;
  if (const json::Value* e = params.enabled ? &*params.enabled : nullptr; e != nullptr && !e->is_null()) {
    const bool* b = e->if_bool();
    if (b == nullptr) return std::unexpected(bad(kToggleId, R"("enabled" must be true or false)"));
    enabled = *b;
  }
  std::optional<std::uint64_t> step;
  if (const json::Value* v = params.step ? &*params.step : nullptr; v != nullptr && !v->is_null()) {
    step = non_negative_integer(*v);
    if (!step) return std::unexpected(bad(kToggleId, "step must be a non-negative integer"));
    if (*step >= step_count_with_pending(s, *index)) return std::unexpected(bad(kToggleId, "step is out of range"));
  }
  // Both arguments are checked by now, so a bad one never causes a flush.
  if (auto f = flush_if_recorded(s, *index); !f) return std::unexpected(std::move(f.error()));
  ActionState& st = state(s);
  Action& a = st.actions[*index];
  if (step) {
    const bool off = a.is_disabled(*step);
    // `disabled` lists the steps that are off, so `enabled` is inverted here; when it is omitted,
    // the step flips. The two lines below act only on a real difference, so a step isn't listed
    // twice.
    const bool want_off = enabled ? !*enabled : !off;
    if (want_off && !off) a.disabled.push_back(*step);
    if (!want_off && off) std::erase(a.disabled, *step);
    normalize(a);
  } else {
    // Only marks on existing steps count, so an entry past the last step can't make the action
    // look partly off.
    const bool any_off = std::any_of(a.disabled.begin(), a.disabled.end(),
                                     [&](std::uint64_t d) { return d < a.steps.size(); });
    // Without `enabled`, a single step that is off is enough to switch all of them on, and only a
    // fully enabled action is switched off. With three steps, {1} becomes {} and {} becomes {0, 1,
    // 2}.
    const bool all_on = enabled ? *enabled : any_off;
    a.disabled.clear();
    if (!all_on)
      for (std::uint64_t i = 0; i < a.steps.size(); ++i) a.disabled.push_back(i);
  }
  bump(st);
  return json::Value(json::Object{{"action", json::Value(a.name)}, {"disabled", disabled_json(a)}});
}

// Empty text counts as well, because all_of is true for an empty range.
bool trimmed_empty(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
}

// A step calling `old_name` by name gets `new_name`; calls by index are left alone.
void follow_rename(std::string_view id, json::Value& step, std::string_view old_name, const std::string& new_name) {
  if (id != kPlayId || !step.is_object()) return;
  // The parameters are read into a copy, just to find the target; the new name is written into the
  // step's own object. A step that can't be read is left as it is.
  auto call = commands::read_params<ActionParams>(step, kPlayId);
  if (!call || !call->action) return;
  const std::string* target = call->action->if_string();
  if (target != nullptr && *target == old_name) (*step.if_object())["action"] = json::Value(new_name);
}

Result rename(Session& s, const RenameParams& params) {
  if (auto r = refuse_during_playback(s, kRenameId)) return std::unexpected(std::move(*r));
  auto index = resolve_value(state_of(s).actions, params.action, kRenameId);
  if (!index) return std::unexpected(std::move(index.error()));
  const json::Value* given = params.name ? &*params.name : nullptr;
  if (given == nullptr) return std::unexpected(bad(kRenameId, R"(needs "name")"));
  const std::string* text = given->if_string();
  if (text == nullptr) return std::unexpected(bad(kRenameId, R"("name" must be a string)"));
  // Whitespace is only tested for, not trimmed: " Blur " is stored with its spaces.
  if (trimmed_empty(*text)) return std::unexpected(bad(kRenameId, R"("name" is empty)"));
  ActionState& st = state(s);
  // This is a copy because the stored name is overwritten below, while the shortcut key still
  // needs the old one.
  const std::string old_name = st.actions[*index].name;
  const std::string new_name = *text;
  // This has to precede the uniqueness test, which would find the action itself. Nothing changes,
  // so the revision stays.
  if (new_name == old_name)
    return json::Value(json::Object{{"action", json::Value(new_name)}, {"index", json::Value(*index)}});
  if (std::any_of(st.actions.begin(), st.actions.end(), [&](const Action& a) { return a.name == new_name; }))
    return std::unexpected(bad(kRenameId, "an action with this name already exists"));
  // Every action is searched, the renamed one included, since any of them may hold a step that
  // plays it by name.
  for (Action& a : st.actions)
    for (auto& [id, step_params] : a.steps) follow_rename(id, step_params, old_name, new_name);
  if (st.recording) {
    // Pending steps still sit in the journal, so calls there must follow the rename too. The mark
    // also counts entries the journal has since dropped: mark 120 with 100 dropped is position 20,
    // and a mark at or below the dropped count gives position 0. The clamp to the journal's size
    // keeps the loop from starting past the end.
    const std::uint64_t mark = st.recording->mark;
    const std::uint64_t first = mark <= s.journal_dropped ? 0 : mark - s.journal_dropped;
    for (std::size_t i = static_cast<std::size_t>(std::min<std::uint64_t>(first, s.journal.size()));
         i < s.journal.size(); ++i)
      follow_rename(s.journal[i].id, s.journal[i].params, old_name, new_name);
  }
  st.actions[*index].name = new_name;
  bump(st);
  const std::string old_key = std::string(kShortcutPrefix) + old_name;
  // Preferences are edited only when the old name has a shortcut.
  if (s.prefs->shortcuts.contains(old_key))
    s.edit_prefs([&](prefs::Preferences& p) {
      auto node = p.shortcuts.extract(old_key);
      // Taking the node out of the map allows its key to be changed. insert_or_assign then
      // replaces any binding already stored under the new name.
      node.key() = std::string(kShortcutPrefix) + new_name;
      p.shortcuts.insert_or_assign(node.key(), std::move(node.mapped()));
    });
  return json::Value(json::Object{{"action", json::Value(new_name)}, {"index", json::Value(*index)}});
}

Result move_item(Session& s, const MoveParams& params) {
  if (auto r = refuse_during_playback(s, kMoveId)) return std::unexpected(std::move(*r));
  auto index = resolve_value(state_of(s).actions, params.action, kMoveId);
  if (!index) return std::unexpected(std::move(index.error()));
  const json::Value* to_value = params.to ? &*params.to : nullptr;
  // A missing `to` and one of the wrong type both leave this empty, so they end in the same
  // refusal.
  const std::optional<std::uint64_t> to = to_value != nullptr ? non_negative_integer(*to_value) : std::nullopt;
  if (!to) return std::unexpected(bad(kMoveId, "to must be a non-negative integer"));
  if (const json::Value* step_value = params.step ? &*params.step : nullptr) {
    const std::optional<std::uint64_t> step = non_negative_integer(*step_value);
    if (!step) return std::unexpected(bad(kMoveId, "step must be a non-negative integer"));
    const std::uint64_t count = step_count_with_pending(s, *index);
    // `to` is the position after the move, not a gap between steps, so with 5 steps the last
    // destination is 4.
    if (*step >= count || *to >= count) return std::unexpected(bad(kMoveId, "step or destination is out of range"));
    if (auto f = flush_if_recorded(s, *index); !f) return std::unexpected(std::move(f.error()));
    ActionState& st = state(s);
    Action& a = st.actions[*index];
    move_element(a.steps, static_cast<std::size_t>(*step), static_cast<std::size_t>(*to));
    // The marks must follow their steps, and remapping can break their order: with {1, 2}, moving
    // step 1 to 3 gives {3, 1}, which normalize sorts again.
    for (std::uint64_t& d : a.disabled) d = moved_index(d, *step, *to);
    normalize(a);
    bump(st);
    return json::Value(json::Object{{"action", json::Value(a.name)}, {"step", json::Value(*to)}});
  }
  ActionState& st = state(s);
  if (*to >= st.actions.size()) return std::unexpected(bad(kMoveId, "destination is out of range"));
  move_element(st.actions, *index, static_cast<std::size_t>(*to));
  // Any move can shift the recorded action, even when another one is moved. Without this, its
  // pending steps would go to whichever action took its old place.
  if (st.recording) st.recording->action = moved_index(st.recording->action, *index, *to);
  bump(st);
  return json::Value(
      json::Object{{"action", json::Value(st.actions[static_cast<std::size_t>(*to)].name)}, {"index", json::Value(*to)}});
}

// Batch and droplets: the per-file session plays with the batch's actions (the list given,
// or the calling session's copy it was handed).
std::expected<json::Value, EngineError> play_with(Session& s, const json::Value& called, const json::Value& params) {
  // The list is replaced only outside playback, so a nested call keeps the list the running
  // playback started with. A null `called` plays the actions the session already holds.
  if (!called.is_null() && state_of(s).depth == 0) {
    auto list = read_actions(called);
    if (!list) return std::unexpected(bad("file.automate.batch", "\"calledActions\": " + list.error()));
    ActionState& st = state(s);
    st.actions = std::move(*list);
    // A recording's index belongs to the list just replaced, so it can't be kept.
    st.recording.reset();
  }
  auto p = commands::read_params<PlayParams>(params, kPlayId);
  if (!p) return std::unexpected(std::move(p.error()));
  return play(s, *p);
}

// The summaries spell out the keys and shapes that the handlers read and return, so a change to
// either side needs the other changed too.
constexpr std::string_view kMoveSummary =
    R"({"action":name|index, "step":index?, "to":index}. Move a step within its action, or the action itself. to is the final zero-based index. Pending recorded steps can be moved.)";
constexpr std::string_view kListSummary = R"({} → {actions:[{name, steps:count}], recording:name|null})";
constexpr std::string_view kGetSummary =
    R"({"action":name|index} → {name, steps:[[id, params]…], disabled:[step…]} (steps is the shape file.automate.batch and droplets take; disabled lists the 0-based steps playback skips))";
constexpr std::string_view kRecordSummary =
    R"({"name":str? (new action, default "Action N")} or {"action":name|index} (append) → {action, index})";
constexpr std::string_view kStopSummary =
    R"({} → {action, steps:count} (steps recorded since actions.record, queries and action-editing commands omitted))";
constexpr std::string_view kPlaySummary =
    R"({"action":name|index, "from":step?} → {action, ran, failed?:{step, id, error}}. step and from are 0-based; steps switched off with actions.toggle are skipped. Stops at the first error (the command still returns ok, with failed set) and leaves one history step per step that ran. Nested calls are supported up to 16 levels; cycles are rejected. Recording stores a named call rather than its expanded commands. Each step is checked with Session::authorize when one is installed.)";
constexpr std::string_view kDeleteSummary =
    R"({"action":name|index, "step":index?} → {deleted:name} or {action, deletedStep, steps:count}. step is 0-based, including pending recorded steps. Whole-action deletion is refused while recording.)";
constexpr std::string_view kToggleSummary =
    R"({"action":name|index, "step":index?, "enabled":bool?} → {action, disabled:[step…]}. Switch one 0-based step (including pending recorded steps) on or off for playback, Batch and droplets; omitted enabled flips it. Without step, switch every step: on unless all already are, or as enabled says.)";
constexpr std::string_view kRenameSummary =
    R"({"action":name|index, "name":str} → {action, index}. The name must not be empty or whitespace-only and must be unique. Nested Play Action steps and the action's function key follow the rename.)";

// A row of the family: no menu item, always enabled, no default shortcut, not recorded;
// its summary is the command's own text, which says more than the record's keys.
template <class P, Result (*Fn)(Session&, const P&)>
CommandSpec row(std::string_view id, std::string_view label, std::string_view summary) {
  return commands::with_summary(commands::command<P, Fn>(id, label, {}, brush_cmds::always, std::nullopt, false),
                                summary);
}

}  // namespace

// Each row names a parameter record and a handler that takes it, so a mismatched pair doesn't
// compile.
std::vector<CommandSpec> specs() {
  return {
      row<MoveParams, move_item>(kMoveId, "Move Action or Step", kMoveSummary),
      row<commands::NoParams, list>(kListId, "List Actions", kListSummary),
      row<ActionParams, get>(kGetId, "Get Action", kGetSummary),
      row<RecordParams, record>(kRecordId, "Record Action", kRecordSummary),
      row<commands::NoParams, stop>(kStopId, "Stop Recording", kStopSummary),
      row<PlayParams, play>(kPlayId, "Play Action", kPlaySummary),
      row<StepParams, delete_item>(kDeleteId, "Delete Action", kDeleteSummary),
      row<ToggleParams, toggle>(kToggleId, "Toggle Action Steps", kToggleSummary),
      row<RenameParams, rename>(kRenameId, "Rename Action", kRenameSummary),
  };
}

// play_with is local to this file, so callers elsewhere reach it through this hook.
void provide(commands::FamilyServices& services) { services.play_action = play_with; }

}  // namespace brevanto::actions_cmds
