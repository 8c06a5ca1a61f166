// Session: everything the editing engine works on — the open documents with their
// states, the tool colours, the command journal, the running background jobs and the
// state records of the command families.
//
// A session and everything it holds belong to the thread that created it; it takes no
// locks of its own. The application keeps one for the life of the process; previews,
// batch steps and similar features make short-lived sub-sessions with the same
// constructor and fill them with the documents they need.
//
// The state records of subsystems built elsewhere live behind StateHolder holders of
// forward-declared types, so including this header stays cheap. Running commands is
// dispatch (dispatch.cpp), edits go through Session::edit (session/edit.hpp), jobs
// through jobs/jobs.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "engine/model/edit_target.hpp"
#include "engine/session/doc_state.hpp"
#include "engine/session/engine_error.hpp"
#include "engine/session/family_states.hpp"
#include "engine/session/host_services.hpp"
#include "engine/session/state_holder.hpp"

namespace brevanto {

struct Document;
struct Layer;
struct CommandSpec;
struct Jobs;
struct JobInfo;
struct JobEvent;

namespace prefs {
struct Preferences;
}  // namespace prefs
namespace link_watch {
struct ScanEntry;
}  // namespace link_watch
namespace commands {
enum class UnchangedCase : std::uint8_t;
}  // namespace commands

// Records owned by other command families; this session only holds them.
struct Clip;
namespace color_cmds {
struct ColorState;
}  // namespace color_cmds
struct CustomShapes;
struct PresetState;
struct DocumentPresets;
namespace preset_store {
struct PresetStore;
struct Opened;
}  // namespace preset_store
using PresetStore = preset_store::PresetStore;
using OpenedPresetStore = preset_store::Opened;
struct LinkWatch;
struct SubjectCache;
struct LiveCommit;
struct BrushToolState;
struct PatternLibrary;

using JobId = std::uint64_t;
using Rgba = std::array<float, 4>;

// Brushes and the foreground and background colours. Two colour classes exist: colours
// for pixels and colours for layer masks; one pair is active, the other stored, and
// Session::set_active exchanges them when the active document's class differs.
struct ToolState {
  StateHolder<BrushToolState> brushes;  // presets, gesture, current brush (painting commands)
  std::uint64_t brush_presets_revision = 0;
  Rgba foreground{0.0f, 0.0f, 0.0f, 1.0f};
  Rgba background{1.0f, 1.0f, 1.0f, 1.0f};
  Rgba stored_foreground{1.0f, 1.0f, 1.0f, 1.0f};
  Rgba stored_background{0.0f, 0.0f, 0.0f, 1.0f};
  // Carried beside the colours and copied together with them by the painting and colour
  // range code, which gives them their meaning.
  std::optional<Rgba> carried_a;
  std::optional<Rgba> carried_b;
  std::uint32_t carried_word = 0;
  bool mask_colors = false;  // whether the active pair is the layer-mask pair
};

struct QuickMaskOptions {
  Rgba color{1.0f, 0.0f, 0.0f, 1.0f};
  float opacity = 0.5f;
  bool indicates_masked = true;
};

// The answer of dispatch: the command's final JSON value, or the id of the background
// job it started.
struct Outcome {
  std::optional<JobId> pending;
  json::Value value;
};

// What dispatch tells a handler beside the caller's parameters: the adjustment kind of an
// adjustment row (CommandSpec::adjustment_kind), which the rows of one family share a
// handler by.
// The channel target of a routed command called without "target" (the channel view's
// alpha channel, Quick Mask or layer mask; channel_cmds::injected_target), read by the
// handlers through channel_cmds::target_of(Session, the record's TargetParam).
struct CallContext {
  std::string_view adjustment_kind;
  std::optional<channel_cmds::Target> channel_target;
};

using CommandResult = std::expected<json::Value, EngineError>;
using PreDispatchHook = std::optional<EngineError> (*)(std::string_view id,
                                                       const json::Value& params);

// One entry of the command journal.
struct JournalEntry {
  std::string id;
  json::Value params;
  // The parameters as a recording keeps them, its targets named in terms that hold on
  // another document (recorded_targets.hpp), taken before the handler ran; nothing when
  // they are kept as given.
  std::optional<json::Value> recorded{};
};

class Session {
 public:
  // The journal keeps at most this many entries; older ones are dropped first and counted
  // in journal_dropped. A recording of an action copies its entries before the oldest one
  // it still needs would be dropped (actions_cmds::after_command).
  static constexpr std::size_t kJournalLimit = 10'000;

  // `host`: the desktop services of the program's host (engine/session/host_services.hpp).
  explicit Session(HostServices host = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The host's desktop services, as given to the constructor.
  HostServices host;
  // The states of the command families that declare one (commands::FamilySlot::state),
  // each made on first use: a family keeps its state here, not in a field of its own.
  commands::FamilyStates family_states;

  // ---- Fields (in the order of the session record) ------------------------------------
  std::vector<DocState> docs;
  std::optional<std::size_t> active;
  ToolState tool;
  std::deque<JournalEntry> journal;
  std::uint64_t journal_dropped = 0;
  // The journal positions (counted from the session's first entry, dropped ones included)
  // of the entries made by a command that another command's handler ran (the transform
  // Flip Horizontal runs). They stay in the journal for what reads the last transform or
  // filter, and a recorded action leaves them out: it replays the outer command, which runs
  // them again. Positions below journal_dropped are forgotten as entries leave.
  std::set<std::uint64_t> nested_journal;
  std::optional<std::string> coalesce;
  // Set while a command whose row carries kStepWhenUnchanged runs (and while its job's
  // result is applied): its edits record their undo step even when the document comes out
  // equal to the one it replaced. Otherwise such an edit records nothing. A rule that names
  // one case among several leaves it clear; the run sets it once it knows it is in that
  // case (edit_detail::in_unchanged_case).
  bool step_when_unchanged = false;
  // The case the running command's rule names when it names one among several; nothing
  // for a rule over every unchanged run and for a command without one.
  std::optional<commands::UnchangedCase> unchanged_case;
  // Whether the last edit committed left the document as it was (and so recorded no step);
  // the Fade memo reads it after a fadeable command.
  bool last_edit_unchanged = false;
  // The routing values dispatch hands the running command beside its parameters (never
  // inside them); cleared when the handler returns.
  CallContext call;
  StateHolder<Clip> clipboard;
  StateHolder<color_cmds::ColorState> color;  // always filled: the default settings from the start
  StateHolder<prefs::Preferences> prefs;  // always filled: the defaults from the start
  StateHolder<CustomShapes> custom_shapes;
  StateHolder<PatternLibrary> patterns;
  StateHolder<PresetState> presets;
  // The document presets (engine/commands/file/document_presets.hpp), made on first use;
  // preset_revision counts every change of a preset collection.
  StateHolder<DocumentPresets> document_presets;
  std::uint64_t preset_revision = 0;
  // The brush-preset store (engine/preset_store/store.hpp), once attached.
  StateHolder<PresetStore> preset_store;
  std::unique_ptr<Jobs> jobs;
  StateHolder<LinkWatch> links;  // the linked-file stamps and the scan thread's result slot
  StateHolder<SubjectCache> subject_cache;
  std::optional<DocId> subject_cache_doc;  // the document the cached subject belongs to
  StateHolder<LiveCommit> live_commit;
  std::optional<std::uint32_t> color_restriction;
  std::optional<Affine> sampler_transform;
  std::uint64_t samplers_removed = 0;
  QuickMaskOptions quick_mask;
  PreDispatchHook pre_dispatch = nullptr;
  // The folders that exporting commands may write files into (a file strictly inside one
  // of them once links are resolved). Unset (the interactive default): anywhere the system
  // lets the user write. Set: only inside those folders, an empty list meaning nowhere; a
  // front end serving other callers (the automation server) sets it for them.
  std::optional<std::vector<std::string>> export_roots;
  // The folders from which commands may read files their parameters name (a lookup table,
  // a displacement map, a profile), under the same rule as export_roots: unset reads
  // anywhere, set only strictly inside one of them. Set by the same front end.
  std::optional<std::vector<std::string>> read_roots;

  // ---- Preferences (engine/prefs/session_prefs.cpp) ---------------------------------
  // The colour settings live in `color` (engine/model/color_settings.hpp).
  // Colour settings read from the preferences file that did not convert: the defaults are
  // in use, and these are written back unchanged until the colour settings are set, so a
  // save never writes defaults over the user's settings.
  std::optional<json::Value> unread_color_settings;
  // The "presets" value of the preferences file, kept while no preset library loads it.
  std::optional<json::Value> unread_presets;
  // Counts every change of the preferences, the colour settings and the presets; the
  // interface saves the preferences file when it moved since the last save.
  std::uint64_t prefs_revision = 0;

  // The record's JSON value with "colorSettings".
  json::Value prefs_view() const;
  // The preferences document: the view with "version" (1) and "presets".
  json::Value prefs_value() const;
  // Sets one path (a record path, a whole section, the root, or "colorSettings[.key]");
  // the record or the colour settings change only on success.
  std::expected<void, std::string> set_pref(std::string_view path, json::Value value);
  // Loads the text of a preferences document; on success the notices to show the user
  // (colour settings that could not be read), on failure "preferences: {reason}" with
  // nothing changed.
  std::expected<std::vector<std::string>, std::string> load_prefs_json(std::string_view text);
  // Makes the session follow the record: history limits of the open documents, the
  // effect-map cache budget, the additional plug-ins folder.
  void apply_prefs();
  // Runs a change of the record, counting it and applying the preferences afterwards.
  template <class F>
  auto edit_prefs(F&& change);

  // ---- Preferences read by this component --------------------------------------------
  // Read from `prefs`.
  std::uint32_t pref_history_states() const;     // "performance.historyStates"
  std::uint32_t pref_memory_usage_mb() const;    // "performance.memoryUsageMb"
  std::uint32_t pref_svg_group_depth() const;    // "fileHandling.rasterizeSvgGroupsDeeperThan"
  bool pref_ignore_exif_profile_tag() const;     // "fileHandling.ignoreExifProfileTag"

  // ---- Documents ----------------------------------------------------------------------
  // Adds the document (a fresh id when an open one has the same), makes it active and
  // returns its index.
  std::size_t add_document(Document document, std::optional<std::string> path = {});
  // False, with nothing changed, when the index is out of range.
  bool set_active(std::size_t index);
  // Makes the layer the active and only selected layer of the active document.
  std::expected<void, EngineError> select_layer(LayerId id);
  // The position the document ended at, or nothing when `from` is out of range.
  std::optional<std::size_t> move_document(std::size_t from, std::size_t to);
  // Closes the document and returns its state; nothing when the index is out of range.
  // A modified Edit Contents child is committed into its smart object first; when that
  // fails the document stays open and the error is returned. discard_child_edits (the
  // user let the edits go) closes it without writing them back.
  std::expected<std::optional<DocState>, EngineError> close(std::size_t index,
                                                           bool discard_child_edits = false);

  // The active document's state, or null.
  DocState* active_state();
  const DocState* active_state() const;

  // ---- Commands (dispatch.cpp) -------------------------------------------------------
  std::expected<Outcome, EngineError> dispatch(std::string_view id, json::Value params,
                                               bool background);
  // dispatch without background jobs; a pending job is waited for.
  CommandResult execute(std::string_view id, json::Value params);
  std::optional<std::string> disabled_reason_with(std::string_view id,
                                                  const json::Value& params) const;
  bool is_enabled(std::string_view id) const;
  bool is_enabled_with(std::string_view id, const json::Value& params) const;
  std::optional<std::string> precondition(const CommandSpec& spec,
                                          const json::Value& params) const;
  // Why the command cannot run while a job works on the active document; nothing for the
  // commands that do not record or that carry kNoJobConflict.
  std::optional<std::string> job_conflict(const CommandSpec& spec) const;
  // For a handler that does another command's work itself as part of its own job, where
  // execute would run that command inline: the refusal dispatch would give the command
  // now, nothing when it may run; and, once its work has taken effect, its after-command
  // steps and journal entry, marked as made by a command run inside another's handler
  // (as execute from a handler records it).
  std::optional<EngineError> nested_refusal(std::string_view id, const json::Value& params);
  void after_nested_command(std::string_view id, json::Value params, std::optional<json::Value> recorded);
  // `recorded`: the parameters as a recording keeps them (JournalEntry).
  void after_command(std::string_view id, json::Value params, bool recordable,
                     std::optional<json::Value> recorded = std::nullopt);
  // Writes changed brush presets and actions back to the attached preset store; nothing
  // without a store.
  void sync_preset_store();
  // Merges an opened brush-preset store into the session and attaches it (any earlier
  // store goes): hidden built-ins removed, stored presets taking the place of built-ins of
  // the same name (ASCII case ignored) or appended, the stored order applied, the stored
  // actions taken or merged; then one write-back. The opening's warnings followed by the
  // store's pending messages.
  std::vector<std::string> attach_preset_store(OpenedPresetStore opened);

  // ---- Edits (session/edit.hpp, edit.cpp) --------------------------------------------
  // Runs `f(Document& copy, std::optional<LayerId>& active)` on a private copy of the
  // active document and commits it as one undo step (or merges it by "coalesce").
  template <class F>
  auto edit(std::string_view label, F&& f);
  bool undo();
  bool redo();

  // ---- Jobs (jobs/jobs.cpp) ----------------------------------------------------------
  std::vector<JobEvent> poll_jobs();
  CommandResult wait_job(JobId id);
  bool cancel_job(JobId id);
  void cancel_all_jobs();
  std::vector<JobInfo> job_list() const;  // the running and queued background jobs
  std::vector<JobInfo> jobs_with_recent() const;
  std::optional<JobInfo> job_on(DocId doc) const;

  // ---- Linked-file watch (commands/smart_objects/link_watch.cpp) -----------------------------
  // Starts a background scan of the active document's linked files unless one is pending,
  // there is no active document or it links no file; never fails.
  void start_link_scan();
  // Nothing while no scan is pending or it has not finished; else the applied result.
  std::optional<json::Value> poll_link_scan();
  // Compares the scan of `doc` with the stored stamps and re-renders the changed files'
  // layers, one undo step per file: {"updated": [layer ids]}.
  json::Value apply_link_stamps(DocId doc, const std::vector<link_watch::ScanEntry>& entries);

  // The command id dispatch is running, while its handler runs; empty otherwise.
  std::string_view running_command() const { return running_command_; }
  // How many command handlers are running, one inside another: 0 between commands.
  std::uint32_t handler_depth() const { return handler_depth_; }
  // Whether the journal entry at `position` (counted as nested_journal counts) was made by
  // a command run inside another command's handler.
  bool journal_nested(std::uint64_t position) const { return nested_journal.contains(position); }

 private:
  friend struct SessionAccess;
  // Dispatch's checks before the families' steps before a command (the pre-dispatch hook,
  // the parameters' types and validation) and after them (the enable test, the job
  // conflict, the hidden target; `injected` gets the parameters with the channel target).
  std::optional<EngineError> checks_before(const CommandSpec& spec, const json::Value& params);
  std::optional<EngineError> checks_after(const CommandSpec& spec, const json::Value& params,
                                          json::Value& injected);
  std::string_view running_command_;
  std::uint32_t handler_depth_ = 0;
};

template <class F>
auto Session::edit_prefs(F&& change) {
  ++prefs_revision;
  if constexpr (std::is_void_v<decltype(change(*prefs))>) {
    change(*prefs);
    apply_prefs();
  } else {
    auto result = change(*prefs);
    apply_prefs();
    return result;
  }
}

// The active layer of the active document, or the reason "no document open" or
// "no active layer".
std::expected<const Layer*, std::string_view> active_layer_of(const Session& s);

// Moves element `from` to min(to, size - 1); nothing when `from` is out of range.
template <class T>
void move_item(std::vector<T>& list, std::size_t from, std::size_t to) {
  if (from >= list.size()) return;
  T item = std::move(list[from]);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
  const std::size_t at = to < list.size() ? to : list.size();
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
}

}  // namespace brevanto
