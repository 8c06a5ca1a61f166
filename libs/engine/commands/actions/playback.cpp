// Recording and playback of actions (actions_cmds.hpp).
#include <algorithm>
#include <cmath>

#include "doc/model/document.hpp"
#include "engine/commands/actions/actions_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/recorded_targets.hpp"
#include "engine/session/session.hpp"

namespace brevanto::actions_cmds {

// The tests run in order, and the first match decides. The play command must be accepted before
// the "actions." prefix refuses the rest of its family, so a recording can hold a call to another
// action. The save and view ids are accepted by name, whatever their spec says. Other ids need a
// registered spec marked recordable, and an unknown id is refused.
bool replayable(std::string_view id) {
  if (id == kPlayId) return true;
  if (id.starts_with("actions.")) return false;
  if (id == "file.save" || id == "file.saveAs") return true;
  if (id == "view.zoomIn" || id == "view.zoomOut" || id == "view.fitOnScreen" || id == "view.actualPixels")
    return true;
  if (id == "file.scripts.browse" || id == "edit.transform.again") return false;
  const CommandSpec* spec = find(id);
  return spec != nullptr && spec->recordable;
}

namespace {

// The members of an "actions.play" result that a nested failure reads.
struct PlayResultKeys {
  std::optional<json::Value> action, failed;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("action", self.action);
    v.opt("failed", self.failed);
  }
};
struct PlayFailureKeys {
  std::optional<json::Value> step, error;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("step", self.step);
    v.opt("error", self.error);
  }
};

}  // namespace

// A nested playback that stops at a failing step still answers with a value, so play_through
// passes each step's answer here to turn such a result into an error of the outer step. The
// reported number is one-based: a "step" of 2 reads "step 3 failed".
std::optional<std::string> nested_failure(std::string_view id, const json::Value& result) {
  if (id != kPlayId || !result.is_object()) return std::nullopt;
  auto keys = commands::read_params<PlayResultKeys>(result, id);
  if (!keys || !keys->failed) return std::nullopt;
  const std::string* action = keys->action ? keys->action->if_string() : nullptr;
  std::uint64_t n = 1;
  std::string error = "unknown error";
  if (keys->failed->is_object())
    if (auto f = commands::read_params<PlayFailureKeys>(*keys->failed, id)) {
      const json::Number* step = f->step ? f->step->if_number() : nullptr;
      // Only a non-negative integer below the maximum is used, so adding one cannot wrap to 0;
      // other values leave the number at 1.
      if (step != nullptr && step->kind() == json::Number::Kind::PosInt && *step->as_u64() < UINT64_MAX)
        n = *step->as_u64() + 1;
      if (const std::string* e = f->error ? f->error->if_string() : nullptr) error = *e;
    }
  return "action `" + (action != nullptr ? *action : std::string()) + "` step " + std::to_string(n) +
         " failed: " + error;
}

std::uint64_t journal_end(const Session& s) { return s.journal_dropped + s.journal.size(); }

namespace {

// The journal positions [first, size) of the pending entries, as offsets into the deque.
std::size_t pending_first(const Session& s, std::uint64_t mark) {
  // Marks count from the session's first entry, while the deque starts at `journal_dropped`. With
  // 100 dropped and 50 held, mark 120 gives offset 20, mark 90 gives 0 because its entry has left
  // the deque, and mark 200 is clamped to 50, so the callers' loops run zero times.
  if (mark <= s.journal_dropped) return 0;
  const std::uint64_t off = mark - s.journal_dropped;
  return off >= s.journal.size() ? s.journal.size() : static_cast<std::size_t>(off);
}

// Whether the journal entry at deque offset `i` becomes a step: a replayable command that
// no other command's handler ran (the outer command, replayed, runs it again).
bool recorded(const Session& s, std::size_t i) {
  // The nested set is keyed by absolute position, so the offset is converted back before the
  // lookup.
  return replayable(s.journal[i].id) && !s.journal_nested(s.journal_dropped + i);
}

}  // namespace

std::vector<ActionStep> pending_steps(const Session& s) {
  const ActionState& st = state_of(s);
  std::vector<ActionStep> out;
  if (!st.recording) return out;
  // An entry's `recorded` parameters, when present, take precedence over the ones it ran with.
  // play_through passes every step's parameters through resolve_recorded before running it.
  for (std::size_t i = pending_first(s, st.recording->mark); i < s.journal.size(); ++i)
    if (recorded(s, i)) out.emplace_back(s.journal[i].id, s.journal[i].recorded ? *s.journal[i].recorded : s.journal[i].params);
  return out;
}

std::size_t pending_count(const Session& s) {
  const ActionState& st = state_of(s);
  if (!st.recording) return 0;
  std::size_t n = 0;
  for (std::size_t i = pending_first(s, st.recording->mark); i < s.journal.size(); ++i)
    n += recorded(s, i);
  return n;
}

// Copies the pending entries into the recorded action and moves the mark to the journal's end, so
// a second call straight after it adds nothing. When the action's index is out of range, it fails
// before the mark moves and the entries stay pending.
std::expected<void, EngineError> flush_recording(Session& s) {
  ActionState& st = state(s);
  if (!st.recording) return {};
  if (st.recording->action >= st.actions.size())
    return std::unexpected(bad("actions.stop", "the action being recorded no longer exists"));
  const std::uint64_t end = journal_end(s);
  if (st.recording->mark >= end) {
    st.recording->mark = end;
    return {};
  }
  // The copies are taken before the mark moves, because pending_steps reads from the mark. The
  // mark moves even when nothing was replayable, so those entries are not scanned again. The
  // revision rises only when steps were really added.
  std::vector<ActionStep> copies = pending_steps(s);
  st.recording->mark = end;
  if (copies.empty()) return {};
  Action& a = st.actions[static_cast<std::size_t>(st.recording->action)];
  for (ActionStep& step : copies) a.steps.push_back(std::move(step));
  bump(st);
  return {};
}

void append_journal(Session& s, std::string id, json::Value params) {
  s.journal.push_back(JournalEntry{std::move(id), std::move(params)});
  // Each dropped entry raises `journal_dropped` by one, which keeps absolute positions stable: an
  // entry at position 120 stays 120 while its offset shrinks. Dropping without counting would
  // shift every mark and nested position.
  while (s.journal.size() > Session::kJournalLimit) {
    s.journal.pop_front();
    ++s.journal_dropped;
  }
  // Positions below the dropped count can no longer be looked up, so they are removed from the
  // front to keep the set bounded like the journal.
  while (!s.nested_journal.empty() && *s.nested_journal.begin() < s.journal_dropped)
    s.nested_journal.erase(s.nested_journal.begin());
}

void after_command(Session& s, std::string_view) {
  // The state is looked up without creating it, so a session that never used actions gets no state
  // from this call.
  const ActionState* st = static_cast<const ActionState*>(s.family_states.find(kActionStateType));
  if (st == nullptr || !st->recording || s.journal.size() < Session::kJournalLimit) return;
  // The entry about to be appended drops the oldest one: copy what the recording still
  // needs while it is there. A recording whose action is gone loses nothing by waiting.
  if (st->recording->mark <= s.journal_dropped) (void)flush_recording(s);
}

// ---- Playback --------------------------------------------------------------------------

std::expected<PlaybackPlan, EngineError> playback_plan(Session& s, const PlayParams& params) {
  const ActionState& st = state_of(s);
  // A raised depth with no name on the stack means a playback whose name is unknown here, so the
  // cycle test below could not cover it.
  if (st.depth != 0 && st.playing.empty()) return std::unexpected(bad(kPlayId, "an action is already playing"));
  auto index = resolve_value(st.actions, params.action, kPlayId);
  if (!index) return std::unexpected(std::move(index.error()));
  if (*index >= st.actions.size()) return std::unexpected(bad(kPlayId, "no such action"));
  const Action& a = st.actions[*index];
  // Cycles are found by name against the playbacks in progress. The action being recorded is
  // refused too, since finish_playback would append to it a call to itself.
  if (std::find(st.playing.begin(), st.playing.end(), a.name) != st.playing.end() ||
      (st.recording && st.recording->action == *index))
    return std::unexpected(bad(kPlayId, "recursive action call to `" + a.name + "`"));
  if (st.playing.size() >= kMaxNesting) return std::unexpected(bad(kPlayId, "action nesting exceeds 16 levels"));
  std::uint64_t from = 0;
  // A null "from" counts as absent. Floats round halves away from zero: 2.5 starts at step 3, -0.4
  // becomes 0 and -0.5 becomes -1, which is refused.
  if (const json::Value* f = params.from ? &*params.from : nullptr; f != nullptr && !f->is_null()) {
    const json::Number* n = f->if_number();
    if (n == nullptr) return std::unexpected(bad(kPlayId, R"("from" must be a step index)"));
    if (n->kind() == json::Number::Kind::PosInt) {
      from = *n->as_u64();
    } else if (n->kind() == json::Number::Kind::NegInt) {
      return std::unexpected(bad(kPlayId, R"("from" is negative)"));
    } else {
      const double d = n->as_f64();
      if (!std::isfinite(d)) return std::unexpected(bad(kPlayId, R"("from" must be a step index)"));
      const double r = std::round(d);
      if (r < 0) return std::unexpected(bad(kPlayId, R"("from" is negative)"));
      // The literal rounds to 2^64 as a double, so any value that would not fit is saturated
      // before the cast, which would otherwise be undefined. The range check below then refuses
      // it.
      from = r >= 18446744073709551615.0 ? UINT64_MAX : static_cast<std::uint64_t>(r);
    }
    // A start equal to the step count is allowed and plays nothing: with 3 steps, 3 passes and 4
    // is refused.
    if (from > a.steps.size())
      return std::unexpected(bad(kPlayId, "\"from\" " + std::to_string(from) + " is past the last step (" +
                                              std::to_string(a.steps.size()) + ")"));
  }
  // The plan holds its own copy of the action, so a step that edits or removes actions in the list
  // does not disturb the loop running over it.
  return PlaybackPlan{a, from};
}

std::expected<std::optional<Recording>, EngineError> begin_playback(Session& s, std::string_view name) {
  // The flush comes first because suspending the recording discards its mark, and with it the
  // track of what was still pending. If it fails, neither depth nor name has been pushed, so the
  // caller must not call finish_playback.
  if (auto f = flush_recording(s); !f) return std::unexpected(std::move(f.error()));
  ActionState& st = state(s);
  std::optional<Recording> suspended = std::exchange(st.recording, std::nullopt);
  if (st.depth != 255) ++st.depth;
  st.playing.emplace_back(name);
  return suspended;
}

void finish_playback(Session& s, std::optional<Recording> suspended, std::string_view name, std::uint64_t from) {
  ActionState& st = state(s);
  if (!st.playing.empty()) st.playing.pop_back();
  if (st.depth != 0) --st.depth;
  if (!suspended) return;
  // The mark is set to the journal's end before the call is appended. Entries journaled during the
  // playback thus fall before the mark and are left out, and the single call stands for them. With
  // the end at 40, the mark becomes 40 and the call takes position 40, so it is the first pending
  // entry.
  st.recording = Recording{journal_end(s), suspended->action};
  json::Object call{{"action", json::Value(name)}};
  if (from != 0) call["from"] = json::Value(from);
  append_journal(s, std::string(kPlayId), json::Value(std::move(call)));
}

json::Value failed_json(std::uint64_t step, std::string_view id, std::string_view error) {
  return json::Value(json::Object{{"step", json::Value(step)}, {"id", json::Value(id)}, {"error", json::Value(error)}});
}

json::Value play_result(std::string_view name, std::uint64_t ran, std::optional<json::Value> failed) {
  json::Object out{{"action", json::Value(name)}, {"ran", json::Value(ran)}};
  if (failed) out["failed"] = std::move(*failed);
  return json::Value(std::move(out));
}

PlaybackMark mark_playback(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return {};
  // Holding the shared pointer keeps the starting state alive, so undo_playback can compare by
  // address without a later state reusing it.
  return PlaybackMark{st->doc->id, st->doc};
}

std::uint64_t undo_playback(Session& s, const PlaybackMark& mark) {
  const DocState* st = s.active_state();
  if (!mark.doc || mark.before == nullptr || st == nullptr || st->doc->id != *mark.doc || st->doc == mark.before)
    return 0;
  // The state the playback began from, among the undo states: the steps after it are the
  // playback's. When it is not there (it left the history, or a step merged into the step
  // before the playback), nothing is undone rather than more than the playback made.
  const auto& states = st->history.undo_;
  std::size_t at = states.size();
  for (std::size_t i = states.size(); i-- > 0;)
    if (states[i].document == mark.before) {
      at = i;
      break;
    }
  if (at == states.size()) return 0;
  // The count is fixed before the loop, as undoing changes the history it is read from. With 5
  // undo states and the match at index 3, two steps are undone. The loop ends early if an undo is
  // refused, and only successful ones are counted.
  const std::size_t steps = states.size() - at;
  std::uint64_t undone = 0;
  for (std::size_t k = 0; k < steps && s.undo(); ++k) ++undone;
  return undone;
}

std::expected<json::Value, EngineError> play_through(Session& s, const PlayParams& params, const StepRunner& run) {
  auto plan = playback_plan(s, params);
  if (!plan) return std::unexpected(std::move(plan.error()));
  // From here on every failure leaves the loop by a break, not a return, so that finish_playback
  // always matches this call and restores the depth, the name stack and the recording.
  auto suspended = begin_playback(s, plan->action.name);
  if (!suspended) return std::unexpected(std::move(suspended.error()));
  std::uint64_t ran = 0;
  std::optional<json::Value> failed;
  const Action& a = plan->action;
  const PlaybackMark mark = mark_playback(s);
  for (std::size_t i = static_cast<std::size_t>(plan->from); i < a.steps.size() && !failed; ++i) {
    // Disabled steps are passed over without counting in `ran`, while a failure still reports the
    // step's index in the full list.
    if (a.is_disabled(i)) continue;
    const auto& [id, recorded_params] = a.steps[i];
    const auto fail = [&](std::string text) { failed = failed_json(i, id, text); };
    // The targets the step recorded (a layer by its name, the played document) as ids of
    // the document it is played on.
    auto resolved = recorded_targets::resolve_recorded(s, recorded_params);
    if (!resolved) {
      fail(std::move(resolved.error()));
      break;
    }
    const json::Value& step_params = *resolved;
    if (s.pre_dispatch != nullptr)
      if (auto refusal = s.pre_dispatch(id, step_params)) {
        fail(refusal->message());
        break;
      }
    std::expected<json::Value, std::string> out = run(id, step_params);
    if (!out) {
      fail(std::move(out.error()));
      break;
    }
    // The step itself succeeded, but its answer may carry a nested failure, which has to stop this
    // playback as well. This is how a failure deep down travels out through each level.
    if (auto nested = nested_failure(id, *out)) {
      fail(std::move(*nested));
      break;
    }
    ++ran;
  }
  // A playback that stopped at a failing step takes back the steps it made, so the
  // document is not left half processed.
  const std::uint64_t undone = failed ? undo_playback(s, mark) : 0;
  finish_playback(s, std::move(*suspended), a.name, plan->from);
  // `ran` keeps the number of steps that completed before the failure, even when undo_playback has
  // since taken their changes back.
  json::Value result = play_result(a.name, ran, std::move(failed));
  if (undone != 0) (*result.if_object())["undone"] = json::Value(undone);
  return result;
}

std::expected<json::Value, EngineError> play(Session& s, const PlayParams& params) {
  // A step may start a background job; the playback waits for it before the next step.
  return play_through(s, params, [&s](const std::string& id, const json::Value& step_params)
                                     -> std::expected<json::Value, std::string> {
    auto out = s.dispatch(id, step_params, true);
    if (!out) return std::unexpected(out.error().message());
    // An answer without a pending job is final. Otherwise the job's own result becomes the step's
    // answer, so its error also stops the playback.
    if (!out->pending) return std::move(out->value);
    auto waited = s.wait_job(*out->pending);
    if (!waited) return std::unexpected(waited.error().message());
    return std::move(*waited);
  });
}

// ---- Called actions --------------------------------------------------------------------

namespace {

// The targets of the steps' calls at `depth`, rewriting each call that resolves to name it.
template <class Steps, class Access>
void find_targets(const std::vector<Action>& actions, Steps& steps, std::uint32_t depth,
                  std::vector<std::pair<std::size_t, std::uint32_t>>& work, Access access) {
  for (auto& step : steps) {
    auto [id, params] = access(step);
    if (*id != kPlayId) continue;
    auto index = resolve(actions, *params, kPlayId);
    // A call that does not resolve stays as it is and adds no target.
    if (!index) continue;
    // An index given as the target becomes a name, since it would point elsewhere in the shorter
    // list that called_actions returns.
    if (json::Object* o = params->if_object()) (*o)["action"] = json::Value(actions[*index].name);
    work.emplace_back(*index, depth);
  }
}

const auto kPairAccess = [](ActionStep& step) { return std::pair{&step.first, &step.second}; };

template <class Steps, class Access>
std::vector<Action> collect(const std::vector<Action>& actions, Steps& steps, Access access) {
  std::vector<std::pair<std::size_t, std::uint32_t>> work;
  find_targets(actions, steps, 1, work, access);
  std::vector<std::optional<Action>> collected(actions.size());
  while (!work.empty()) {
    // The pair is copied out before the pop, and find_targets below may grow the vector, so a
    // reference into it would not survive.
    const auto [index, depth] = work.back();
    work.pop_back();
    // Skipping actions already collected ends the walk on cycles and keeps each one once. A target
    // at depth 16 is still copied; the calls inside it are queued at 17 and dropped here.
    if (depth > kMaxNesting || index >= actions.size() || collected[index]) continue;
    Action copy = actions[index];
    // Calls are rewritten in the copy, so the session's own list keeps its parameters as recorded.
    find_targets(actions, copy.steps, depth + 1, work, kPairAccess);
    collected[index] = std::move(copy);
  }
  std::vector<Action> out;
  // The slots are indexed like the source list, so reading them in turn gives ascending order
  // whatever order the stack was worked in.
  for (std::optional<Action>& a : collected)
    if (a) out.push_back(std::move(*a));
  return out;
}

}  // namespace

std::vector<Action> called_actions(const std::vector<Action>& actions, std::vector<ActionStep>& steps) {
  return collect(actions, steps, kPairAccess);
}

std::vector<Action> called_actions(const std::vector<Action>& actions, std::span<const StepRef> steps) {
  // Each reference is already a pair of pointers, so it is passed on unchanged and the rewriting
  // reaches the caller's own parameters.
  return collect(actions, steps, [](const StepRef& step) { return step; });
}

}  // namespace brevanto::actions_cmds
