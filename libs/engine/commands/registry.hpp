// The command registry: the one catalogue of every operation the engine runs, each a
// CommandSpec with a dotted id, label, menu path, parameter summary, enable test,
// handler, default shortcut, recordable flag, parameter schema and traits.
//
// The registry is built once per process on first use and never changes afterwards; any
// thread then reads it without a lock. Its list is the lists of the built-in table
// (commands/families.cpp: the core entries, then each built-in family, one line each) in
// table order, followed by the lists added with register_family in the order of their
// positions. register_family (or a static CommandFamily object) lets a list join without
// touching this code; it serves executables that link every object of their own (tests,
// benchmarks), since a static object in a library's object file that nothing references
// is dropped by the linker. A repeated id stays in the list, but find returns the first
// entry with that id. find allocates nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
class Surface;
struct DocState;
struct Rect;
namespace commands {
struct ParamSchema;
struct FamilyHooks;
struct FamilyStateType;
enum class UnchangedCase : std::uint8_t;
}

// What dispatch and the interface do around a command, as flags of its row; nobody derives
// them from the command's id.
enum Trait : std::uint32_t {
  // Edit > Fade can soften it: a successful run leaves the Fade memo.
  kFadeable = 1u << 0,
  // A fill of the selection or layer (Edit > Fill and its shortcuts).
  kFill = 1u << 1,
  // Changes pixels as an adjustment or filter does.
  kAdjustsPixels = 1u << 2,
  // Aimed at the active layer's mask when one is targeted: the mask, not the command's own
  // enable test, decides whether it runs.
  kAimsAtMask = 1u << 3,
  // Runs while a background job works on the active document.
  kNoJobConflict = 1u << 4,
  // Its parameters are checked by New Document's rules before anything else.
  kNewDocument = 1u << 5,
  // Enabled whenever its "layer" names a layer of the active document, whatever its own
  // enable test says.
  kLayerParamEnables = 1u << 6,
  // Gives the active layer a layer mask and leaves it targeted (the interface targets the
  // mask after a successful run).
  kTargetsMask = 1u << 7,
  // Makes a fill or adjustment layer masked by a path or the selection: its new mask is
  // targeted afterwards, and a "path" parameter selects the layer's path.
  kNewMaskedLayer = 1u << 8,
  // Names a smart object by "layer": when that names a layer of the active document, its
  // enable test is asked with that layer made active (smart_cmds::target_enabled).
  kEnablesOnItsLayer = 1u << 9,
  // Leaves a live floating selection where it is: it is not committed into its layer
  // before the command runs.
  kKeepsFloating = 1u << 10,
  // Undo: a live floating selection is returned (forgotten) instead of the command running.
  kReturnsFloating = 1u << 11,
  // Sets preferences named by its "path" or the keys of its "values": on behalf of an
  // automation client those are checked for ambient file-system paths first
  // (prefs::refuse_ambient_preferences).
  kSetsPreferences = 1u << 12,
  // Dispatch checks its parameters against its record before anything else: each field
  // by its rule, "layer", "target" and "coalesce", no other key (filters::validation).
  kStrictParams = 1u << 13,
  // Dispatch checks the word fields of its record (each a string among its words) when the
  // parameters are an object with members; other members pass (filters::validation).
  kChoiceParams = 1u << 14,
  // Follows the active document's channel target (an alpha channel, Quick Mask, the
  // targeted or shown layer mask) when its parameters name none: dispatch hands the target
  // on in the call context and restricts a targeted colour channel (channel_cmds::routed),
  // and the interface sends it to a targeted layer mask.
  kFollowsChannelTarget = 1u << 15,
  // Chosen without parameters, the interface asks for them in the generic command form
  // (interface/dialogs/host/command_forms.hpp), as the Filter menu's "…" rows do.
  kAsksInForm = 1u << 16,
  // Paints or moves its target layer: refused when that layer or a group holding it is
  // hidden (hidden_target::refusal; the canvas asks it before a stroke or move starts).
  kRefusesHiddenTarget = 1u << 17,
  // Reads its parameters by hand: dispatch refuses a given member of a field its schema
  // lists whose JSON type is not the field's, with the record reader's message
  // (commands::schema_type_refusal), before the handler sees it.
  kTypedParams = 1u << 18,
  // Records its undo step even when the run leaves the document as it was, in the case its
  // rules name (the row's `unchanged_case`); every other command's edit that changes
  // nothing records no step.
  kStepWhenUnchanged = 1u << 19,
  // Dispatch refuses a key its record does not declare ("unknown parameter `{key}`"); the
  // coalescing key, and the channel "target" of a row that follows the channel target,
  // pass.
  kRefusesUnknownKeys = 1u << 20,
};
using Traits = std::uint32_t;

// Enabled (nothing) or disabled with the reason text.
using EnableFn = std::optional<std::string> (*)(const Session&);
using RunFn = std::expected<json::Value, EngineError> (*)(Session&, const json::Value&);

struct CommandSpec {
  std::string_view id;
  std::string_view label;
  std::span<const std::string_view> menu;  // top menu first; empty: not in the menus
  // The summary text `command.list` reports: the schema's when the row has one (left
  // empty, the registry fills it in), else the row's own text.
  std::string_view params;
  EnableFn enabled = nullptr;
  RunFn run = nullptr;
  std::optional<std::string_view> shortcut;
  bool recordable = true;
  // The parameter record's schema (commands/params/schema.hpp); null for the rows whose
  // handlers still read their JSON themselves.
  const commands::ParamSchema* schema = nullptr;
  Traits traits = 0;
  // The adjustment kind an adjustment row routes to its shared handler (the call context's
  // `adjustment_kind`); empty for every other row.
  std::string_view adjustment_kind{};
  // With kStepWhenUnchanged: the case its rule names (commands/unchanged_steps.hpp); the
  // registry fills it in.
  commands::UnchangedCase unchanged_case{};

  bool has(Trait t) const { return (traits & t) != 0; }
};

struct Registry {
  std::vector<CommandSpec> specs;  // registry order
  // The hooks of every family present (built in or registered), in registry order: the
  // order dispatch runs them in (commands::FamilyHooks).
  std::vector<const commands::FamilyHooks*> hooks;
  // The state types of the families present that keep one, in registry order.
  std::vector<const commands::FamilyStateType*> states;
  // The position of the first entry of an id; see find.
  std::optional<std::size_t> position(std::string_view id) const;

  struct Index;
  const Index* index = nullptr;  // never freed, like the registry
};

// The process-wide registry, built by the first call.
const Registry& registry();

// The entry registered under `id` (the first one when an id repeats), or null. Exact,
// case-sensitive byte comparison; no allocation.
const CommandSpec* find(std::string_view id);

// The handlers' shorthand for a parameter error.
EngineError bad(std::string_view id, std::string_view message);

namespace commands {

using SpecsFn = std::vector<CommandSpec> (*)();
struct FamilySlot;

// Adds a family's entry list at `position` in the family order (lower first; equal
// positions keep the order of registration). Only before the registry is built; false
// (and nothing added) afterwards.
bool register_family(std::uint32_t position, SpecsFn specs);

// Adds a whole family (rows, hooks, state) at its slot's position, as register_family
// above. Its hooks run after those of the built-in families, in the order of the
// positions. Its `provide` and `core_rows` are not read: the services of this build and
// the registry's own table are the built-in families'. The slot must outlive the process
// (a static object).
bool register_family(const FamilySlot& slot);

// Registers a family from a static object in the family's source file.
struct CommandFamily {
  CommandFamily(std::uint32_t position, SpecsFn specs);
  explicit CommandFamily(const FamilySlot& slot);
};

// An entry of the registry's own table (the core entries, then the adjustment entries)
// with its position in that table.
struct CoreEntry {
  std::uint32_t position;
  CommandSpec spec;
};

// The registry's own entries in table order, ahead of every family (core/core_specs.cpp):
// the entries of the providers below and the families' core rows (FamilySlot::core_rows:
// the fill at 4, the brush stroke at 40), ordered by position.
std::vector<CommandSpec> core_specs();

// The providers of the core table, one per group of handlers: undo and redo
// (core/core_specs.cpp); documents, Clear, canvas turns, toolbox colours, inspection and
// the adjustment entries (core/document_cmds.cpp, which takes the adjustment entries from
// core/adjustment_cmds.cpp); selections (select/select_cmds.cpp);
// layers (layer/layer_cmds.cpp); merge, flatten, fill layers and adjustment settings
// (layer/merge_cmds.cpp); layer selection and grouping (layer/layer_multi.cpp).
std::vector<CoreEntry> history_core_entries();
std::vector<CoreEntry> document_core_entries();
std::vector<CoreEntry> selection_core_entries();
std::vector<CoreEntry> layer_core_entries();
std::vector<CoreEntry> merge_core_entries();
std::vector<CoreEntry> layer_multi_core_entries();

// The verdict of a family that decides a command's enable test in its place
// (FamilyHooks::enable_override): enabled (no reason) or disabled with the reason text.
struct EnableVerdict {
  std::optional<std::string> reason;  // nothing: enabled
};

// What a family does around the commands of every family, each hook optional (null: the
// family has no part in that step). Dispatch (session/dispatch.cpp) walks the hooks of the
// families present in registry order and names none of them; the order of the steps is
// dispatch's, the order within a step the families'.
struct FamilyHooks {
  // Before the floating selection and the enable test: the parameters refused with an
  // error, or nothing. The first refusal wins.
  std::optional<EngineError> (*validate)(const Session& s, const CommandSpec& spec,
                                         const json::Value& params) = nullptr;
  // Before the enable test: nothing to go on, a value that answers for the command (it
  // does not run), or an error it fails with. The first answer or error wins.
  std::expected<std::optional<json::Value>, EngineError> (*before_command)(Session& s,
                                                                          const CommandSpec& spec) =
      nullptr;
  // The enable verdict in place of the row's own enable test, or nothing (no opinion). The
  // first verdict wins; with none, the row's test decides.
  std::optional<EnableVerdict> (*enable_override)(Session& s, const CommandSpec& spec,
                                                  const json::Value& params) = nullptr;
  // After a command took effect (its handler succeeded, or its background job was applied),
  // before the journal entry is written. Every family's runs.
  void (*after_command)(Session& s, std::string_view id) = nullptr;
  // True when the family folded the command into the journal's newest entry, so that no
  // entry is appended. The first that folds wins.
  bool (*coalesce_journal)(Session& s, std::string_view id, const json::Value& params) = nullptr;
  // Before the document at `index` closes: an error keeps it open (`discard_edits`: the
  // caller closes it whatever its family's own edits). Every family's runs, until one fails.
  std::expected<void, EngineError> (*before_close)(Session& s, std::size_t index,
                                                   bool discard_edits) = nullptr;
  // Adds the family's members to the report of a document state (engine/inspect: the
  // document's "channels", its "layerMaskView", its "symmetry"). Every family's runs.
  void (*describe_document)(const DocState& state, json::Object& report) = nullptr;
  // The member of the preferences document the family keeps (its key, "presets" for the
  // preset library), written as preferences_to_json gives it and read back by
  // load_preferences. The first family with the key keeps it; without one the value read
  // from the file is kept and written back unchanged.
  std::string_view preferences_key{};
  json::Value (*preferences_to_json)(const Session& s) = nullptr;
  void (*load_preferences)(Session& s, const json::Value& value) = nullptr;
  // Replays a smart-filter step of one of the family's own commands (a distortion, a lens
  // correction, a plug-in run) on `surface` within `image` (the working rectangle), through
  // `mask` when given: true with the new surface in `out`, false when the id is not one of
  // the family's steps or its parameters no longer read. The first family that answers wins
  // (filters::apply_filter_to_surface asks them before the adjustments and filters).
  bool (*apply_step)(std::string_view id, const json::Value& params, const Surface& surface,
                     const Surface* mask, const Rect& image, Surface& out) = nullptr;
};

struct FamilyServices;

// One place of the family order: the command families after the registry's own table, in
// registry order. `position` is where the family's first entry stands in the complete
// registry (82 for the first family, 877 entries in all) and `count` how many entries the
// family contributes. A family whose commands are not in the program yet has no `specs`
// and contributes nothing; the families present keep their relative order, so when a
// family lands it fills its own line of the table (commands/families.cpp) and nothing else
// moves.
//
// Beside its rows a family brings, each optional: its hooks (FamilyHooks); the type of
// the state it keeps in every session (FamilyStateType, held by Session::family_states);
// `provide`, which puts the services it gives other families into the table of
// commands::family_services() (commands/family_services.hpp); and `core_rows`, its rows
// that stand in the registry's own table. A family is present when it has rows or any of
// these.
struct FamilySlot {
  std::uint32_t position;
  std::string_view module;
  std::uint32_t count;
  SpecsFn specs;  // null: not built yet
  FamilyHooks hooks{};
  const FamilyStateType* state = nullptr;
  void (*provide)(FamilyServices& services) = nullptr;
  // The family's rows that stand in the registry's own table, each at its position there
  // (core_specs puts them in table order with the core providers' entries).
  std::vector<CoreEntry> (*core_rows)() = nullptr;

  bool has_hooks() const;
};

// The complete family order, every family with a line, present or not.
std::span<const FamilySlot> family_order();

// The built-in lists in registry order: core_specs, then the `specs` of every family of
// family_order that is present (commands/families.cpp).
std::span<const SpecsFn> builtin_families();

}  // namespace commands
}  // namespace brevanto
