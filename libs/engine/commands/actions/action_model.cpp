// The action state, the "action" parameter and the JSON forms of actions (actions_cmds.hpp).
#include <algorithm>
#include <cmath>

#include "base/record.hpp"
#include "engine/commands/actions/actions_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/session.hpp"

namespace brevanto::actions_cmds {

// Turns stored actions into JSON and back, finds the session's action state and works out which
// action a command refers to. Lists read from JSON are normalized on the way in, so `disabled` is
// ascending and free of duplicates before other code sees it. Code that changes the state gets it
// through state(), code that only reads through state_of(), and bump() raises the revision after a
// change. In the state's JSON, `recording` is the index of the action being recorded, or null.
json::Value state_json(const ActionState& st) {
  json::Array names;
  for (const Action& a : st.actions) names.emplace_back(a.name);
  json::Array playing;
  for (const std::string& n : st.playing) playing.emplace_back(n);
  return json::Value(json::Object{
      {"actions", json::Value(std::move(names))},
      {"recording", st.recording ? json::Value(st.recording->action) : json::Value()},
      {"playing", json::Value(std::move(playing))},
      {"revision", json::Value(st.revision)},
      {"depth", json::Value(static_cast<unsigned>(st.depth))},
  });
}

ActionState& state(Session& s) { return s.family_states.of<ActionState>(kActionStateType); }

// The lookup adds nothing to the session: when no state is stored, the reader gets one shared set
// of defaults. A reference taken then won't show a state stored later, so call this again after
// state().
const ActionState& state_of(const Session& s) {
  static const ActionState kDefaults;
  const void* st = s.family_states.find(kActionStateType);
  return st != nullptr ? *static_cast<const ActionState*>(st) : kDefaults;
}

// The revision stops at its largest value instead of wrapping to 0, so it never goes down here.
void bump(ActionState& st) {
  if (st.revision != UINT64_MAX) ++st.revision;
}

EngineError bad(std::string_view id, std::string_view message) { return EngineError::invalid_params(id, message); }

std::expected<std::size_t, EngineError> resolve(const std::vector<Action>& actions, const json::Value& params,
                                                std::string_view id) {
  auto p = commands::read_params<ActionParams>(params, id);
  if (!p) return std::unexpected(std::move(p.error()));
  return resolve_value(actions, p->action, id);
}

std::expected<std::size_t, EngineError> resolve_value(const std::vector<Action>& actions,
                                                      const std::optional<json::Value>& action, std::string_view id) {
  if (!action) return std::unexpected(bad(id, R"(needs "action" (a name or an index))"));
  const json::Value* v = &*action;
  if (const json::Number* n = v->if_number()) {
    std::uint64_t index = 0;
    if (n->kind() == json::Number::Kind::PosInt) {
      index = *n->as_u64();
    } else if (n->kind() == json::Number::Kind::NegInt) {
      return std::unexpected(bad(id, "action index is negative"));
    } else {
      const double d = n->as_f64();
      if (!std::isfinite(d)) return std::unexpected(bad(id, R"("action" must be a name or an index)"));
      const double r = std::round(d);  // halves away from zero; -0.4 gives -0, index 0
      if (r < 0) return std::unexpected(bad(id, "action index is negative"));
      // The double constant rounds up to 2^64. A value at or past it is clamped, since casting it
      // to a 64-bit integer would be undefined, and then meets the range check below. An ordinary
      // float such as 2.5 becomes index 3.
      index = r >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(r);
    }
    if (index >= actions.size()) return std::unexpected(bad(id, "no action at index " + std::to_string(index)));
    return static_cast<std::size_t>(index);
  }
  if (const std::string* name = v->if_string()) {
    if (name->empty()) return std::unexpected(bad(id, "action name is empty"));
    // Names match exactly, and the first of equal names wins.
    for (std::size_t i = 0; i < actions.size(); ++i)
      if (actions[i].name == *name) return i;
    return std::unexpected(bad(id, "no action named `" + *name + "`"));
  }
  return std::unexpected(bad(id, R"("action" must be a name or an index)"));
}

void normalize(Action& a) {
  // std::unique drops only neighbouring duplicates, so the sort must come first: {3, 1, 3} becomes
  // {1, 3, 3}, then {1, 3}.
  std::sort(a.disabled.begin(), a.disabled.end());
  a.disabled.erase(std::unique(a.disabled.begin(), a.disabled.end()), a.disabled.end());
}

std::expected<std::vector<Action>, std::string> read_actions(const json::Value& list) {
  std::vector<Action> out;
  if (auto r = record::read(list, out); !r) return std::unexpected(r.error().message());
  for (Action& a : out) normalize(a);
  return out;
}

std::expected<std::vector<Action>, std::string> read_actions_text(std::string_view text) {
  json::ParseOptions po;
  // A key given twice is an error, rather than one value silently replacing the other.
  po.duplicate_keys = json::DuplicateKeys::Refuse;
  auto v = json::parse(text, po);
  if (!v) return std::unexpected(v.error().message());
  std::vector<Action> out;
  if (auto r = record::read(*v, out); !r)
    return std::unexpected(record::locate_in_text(std::move(r.error()), text, *v, po).message());
  for (Action& a : out) normalize(a);
  return out;
}

json::Value action_json(const Action& a) { return record::to_value(a); }

json::Value actions_json(const std::vector<Action>& list) {
  json::Array out;
  out.reserve(list.size());
  for (const Action& a : list) out.push_back(action_json(a));
  return json::Value(std::move(out));
}

}  // namespace brevanto::actions_cmds
