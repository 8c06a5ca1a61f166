// Recorded actions: named lists of command steps that the user records once and plays on
// any document. This module holds the session's action state (the list, the recording in
// progress, the playbacks in progress and the list's change counter), the lookup of an
// action from a command's "action" parameter, recording (copying the replayable entries
// of the session's command journal into the recorded action), playback (the steps run one
// by one through dispatch, up to 16 nested levels, cycles refused), and the nine
// "actions." commands.
//
// Every error these commands raise is an invalid-parameters error of the command's own id
// (the flush's "the action being recorded no longer exists" always carries
// "actions.stop"); a refused command changes nothing. Every change of the list raises
// `revision` by one, which the preset store reads to write "actions.json" after the
// command (engine/preset_store/store.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/param_key.hpp"
#include "doc/model/ids.hpp"
#include "engine/preset_store/store_records.hpp"
#include "engine/session/engine_error.hpp"
#include "engine/session/family_states.hpp"

namespace brevanto {

class Session;
struct CommandSpec;
struct Document;
namespace commands {
struct FamilyServices;
}
namespace actions_cmds {

// One recorded action, as the actions file and droplets store it.
using Action = preset_store::Action;
using ActionStep = std::pair<std::string, json::Value>;

// The recording in progress: the journal position (counted from the session's first
// entry, dropped ones included) of the first entry not yet appended, and the action.
struct Recording {
  std::uint64_t mark = 0;
  std::uint64_t action = 0;
  bool operator==(const Recording&) const = default;
};

// The family's state in the session ("actions").
struct ActionState {
  std::optional<Recording> recording;
  std::vector<Action> actions;
  std::vector<std::string> playing;  // outermost first
  std::uint64_t revision = 0;        // saturating
  std::uint8_t depth = 0;            // saturating at 255; non-zero while a playback runs
};
// {actions: [names], recording: index|null, playing, revision, depth}.
json::Value state_json(const ActionState& state);
inline constexpr commands::FamilyStateType kActionStateType =
    commands::FamilyStateOf<ActionState, state_json>::named("actions");
// The session's action state, made on first use; for reading, the defaults while none was.
ActionState& state(Session& s);
const ActionState& state_of(const Session& s);

inline constexpr std::size_t kMaxNesting = 16;
inline constexpr std::string_view kPlayId = "actions.play";

// Raises the list's change counter by one, saturating.
void bump(ActionState& st);

// InvalidParams of the command `id` with the message.
EngineError bad(std::string_view id, std::string_view message);

// The action the "action" parameter names (an index, rounded halves away from zero when
// a float, or a name compared byte for byte, the lowest index winning); refusals under `id`:
// 'needs "action" (a name or an index)', "action index is negative",
// '"action" must be a name or an index', "no action at index {i}", "action name is empty",
// "no action named `{name}`".
std::expected<std::size_t, EngineError> resolve(const std::vector<Action>& actions, const json::Value& params,
                                                std::string_view id);
// The same for the "action" value itself (nothing: the key is missing).
std::expected<std::size_t, EngineError> resolve_value(const std::vector<Action>& actions,
                                                      const std::optional<json::Value>& action, std::string_view id);

// The parameters of the commands, each key held as given (any JSON value) so that the
// handlers word their refusals as the commands say.
struct ActionParams {
  std::optional<json::Value> action;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(record::Param{.key = "action",
                        .own_type_rule = true,
                        .takes = record::json_type::number | record::json_type::string},
          self.action);
  }
};
struct PlayParams {
  std::optional<json::Value> action, from;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(record::Param{.key = "action",
                        .own_type_rule = true,
                        .takes = record::json_type::number | record::json_type::string},
          self.action);
    v.opt(record::Param{.key = "from", .own_type_rule = true, .takes = record::json_type::number},
          self.from);
  }
};

// A list of actions read from a JSON value (each an object or an array by position, the
// record reader's rules) or from JSON text; the disabled sets come back sorted and free of
// repeats.
std::expected<std::vector<Action>, std::string> read_actions(const json::Value& list);
std::expected<std::vector<Action>, std::string> read_actions_text(std::string_view text);
// The JSON form of one action ("disabled" left out when empty) and of a list.
json::Value action_json(const Action& a);
json::Value actions_json(const std::vector<Action>& list);
// Sorts the disabled set and drops repeats.
void normalize(Action& a);

// ---- Recording -----------------------------------------------------------------------

// Whether a journal entry with this id can become a step.
bool replayable(std::string_view id);
// The journal's end position (entries ever appended, dropped ones included).
std::uint64_t journal_end(const Session& s);
// The recorded action's pending steps: the replayable journal entries from the mark on.
std::vector<ActionStep> pending_steps(const Session& s);
std::size_t pending_count(const Session& s);
// Appends the pending steps to the recorded action.
std::expected<void, EngineError> flush_recording(Session& s);
// Appends a journal entry, dropping the oldest beyond the session's bound.
void append_journal(Session& s, std::string id, json::Value params);

// ---- Playback ------------------------------------------------------------------------

struct PlaybackPlan {
  Action action;
  std::uint64_t from = 0;
};
// Changes nothing; refusals under "actions.play".
std::expected<PlaybackPlan, EngineError> playback_plan(Session& s, const PlayParams& params);
// Flushes, suspends the recording (returned), raises the depth and pushes the name.
std::expected<std::optional<Recording>, EngineError> begin_playback(Session& s, std::string_view name);
// Pops the name, lowers the depth, and resumes a suspended recording at the journal's end
// with the named call ("actions.play", {"action": name, "from"?}) appended to the journal.
void finish_playback(Session& s, std::optional<Recording> suspended, std::string_view name, std::uint64_t from);
// The "failed" object of a playback result, or the result of a whole playback.
json::Value failed_json(std::uint64_t step, std::string_view id, std::string_view error);
json::Value play_result(std::string_view name, std::uint64_t ran, std::optional<json::Value> failed);

// The active document when a playback begins and its state then.
struct PlaybackMark {
  std::optional<DocId> doc;
  std::shared_ptr<const Document> before;
};
PlaybackMark mark_playback(const Session& s);
// After a playback stopped at a failing step: undoes on that document, while it is still
// the active one, the steps made since the mark, back to the state the mark holds; nothing
// when that state is no longer among its undo states. The number of steps undone.
std::uint64_t undo_playback(Session& s, const PlaybackMark& mark);

// "actions.play": {action, ran, failed?, undone?}; fails only when the playback cannot
// start. The steps run one by one; the first that fails stops the playback, and the steps
// made before it on the active document are undone ("undone": how many, when any). A step
// that another playback's failure ends counts as failed.
std::expected<json::Value, EngineError> play(Session& s, const PlayParams& params);
// One step of a playback carried out (a background job it starts awaited): its answer, or
// the error that stops the playback.
using StepRunner = std::function<std::expected<json::Value, std::string>(const std::string& id, const json::Value& params)>;
// The playback `play` makes, each step carried out by `run` (the interface carries out saves
// and views itself): the one loop every playback goes through, with its stop at the first
// failing step, the undo of the steps made before it and the result.
std::expected<json::Value, EngineError> play_through(Session& s, const PlayParams& params, const StepRunner& run);
// The copies of the actions that the steps call, directly or through each other (16 levels
// at most), in ascending index order; every call that resolves is rewritten to name its
// target, in the steps and in the copies.
std::vector<Action> called_actions(const std::vector<Action>& actions, std::vector<ActionStep>& steps);
// The same for steps kept in another shape (a droplet's): each step seen through its id and
// its parameters, which are rewritten in place.
using StepRef = std::pair<const std::string*, json::Value*>;
std::vector<Action> called_actions(const std::vector<Action>& actions, std::span<const StepRef> steps);

// The failure an "actions.play" result reports: "action `{action}` step {n} failed:
// {error}" when the result holds a "failed" object ({n} its "step" + 1, 1 when absent;
// {error} "unknown error" when absent); nothing for any other command or result.
std::optional<std::string> nested_failure(std::string_view id, const json::Value& result);

// ---- Commands ------------------------------------------------------------------------

// The nine rows, from "actions.move" to "actions.rename".
std::vector<CommandSpec> specs();
// Fills the playback service of Batch and droplets.
void provide(commands::FamilyServices& services);
// Keeps the pending steps safe from the journal's bound: a recording whose oldest pending
// entry would be dropped is flushed first.
void after_command(Session& s, std::string_view id);

}  // namespace actions_cmds
}  // namespace brevanto
