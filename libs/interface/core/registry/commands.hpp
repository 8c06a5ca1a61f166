// The interface's command rows: one row per command id the interface handles itself, before
// (or instead of) the engine. A row carries the id's interface roles: how the interface
// answers it when chosen (`invoke`), whether it can run now (`enabled`) and whether it is a
// toggle that is on (`checked`). Each feature folder lists its own rows (its
// `command_rows()`, declared in the folder's commands.hpp) and this registry joins them, so
// that the menu router, the item state and the shortcuts find an id's row with one lookup
// and never test ids themselves.
//
// A row matches its id exactly, or, for a family whose ids carry a value (recent files,
// documents, themes, languages), every id that starts with its prefix. An exact row wins
// over a prefix row, and a longer prefix over a shorter one. No two rows share an id.
//
// The run road (BrevantoApp::run_command) reads its roles from the rows as well: the traits
// from kResetsSymmetry on, and `view` for the view commands it answers on the active view.
//
// An empty role answers "not mine": an `invoke` that returns nothing hands the id on (to
// the command's own dialog, then to the engine, BrevantoApp::run), an `enabled` or
// `checked` that returns nothing leaves the question to the next rule.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::ui_commands {

using Answer = std::optional<CommandResult>;
using InvokeFn = Answer (*)(BrevantoApp&, ui::Context&, std::string_view id, const json::Value& params);
using StateFn = std::optional<bool> (*)(const BrevantoApp&, std::string_view id);

enum class Match : std::uint8_t { Exact, Prefix };

// The interface traits of a row. The item state (window/menus/item_state.hpp) asks its questions
// in a fixed order of rules; a row's traits say at which rule its answers come in.
enum RowTrait : std::uint32_t {
  kNoRowTrait = 0,
  // Not put on the recent-command list when chosen (the command palette's own toggle).
  kNotRecent = 1u << 0,
  // Counts as handled (is_live) whatever the engine and the menu tables say.
  kLive = 1u << 1,
  // The enable rule answers before the interface's vetoes (rules 1 and 2 of is_enabled).
  kEnabledFirst = 1u << 2,
  // The enable rule answers after the vetoes, before the modules' rules (rules 4 and 5).
  kEnabledBeforeModules = 1u << 3,
  // Enabled only by the symmetry tool, off while it is not built.
  kSymmetryTool = 1u << 4,
  // The checked state answers before the modules' (rule 2 of checked: the themes) ...
  kCheckedFirst = 1u << 5,
  // ... or after them and before the preset panels' (rule 4).
  kCheckedBeforePresets = 1u << 6,
  // A panel's id: the docking layout's checked state comes first.
  kPanel = 1u << 7,
  // May run while a modal dialog is open.
  kOverDialogs = 1u << 8,
  // Chosen from the Layers panel's trash control, asks before it runs (delete_layer_prompt).
  kAsksFromTrash = 1u << 9,
  // ---- The run road's roles: what BrevantoApp::run_command does around or instead of the
  // engine for commands whose families have no engine rows yet (or, for the view commands,
  // never go to the engine). When a family lands with engine rows, a role becomes a trait
  // of those rows (engine/commands/registry.hpp) and leaves the interface's row.
  // A change of the painting symmetry: the cached symmetry guide is dropped first.
  kResetsSymmetry = 1u << 10,
  // Pastes the clipboard: the system clipboard's image comes in first, and with a reader
  // present an empty session clipboard answers that there is nothing to paste.
  kPastes = 1u << 11,
  // Answered by the interface on the active view (the row's `view`).
  kAnswersView = 1u << 12,
  // Plays an action through the actions seam.
  kPlaysAction = 1u << 13,
  // On success the Paths panel selects the work path.
  kMakesWorkPath = 1u << 14,
  // On success the session clipboard goes out to the system clipboard.
  kExportsClipboard = 1u << 15,
  // Takes the layer mask as its target while the mask is targeted, beside the commands
  // that follow the channel target.
  kTakesMaskTarget = 1u << 16,
  // Save: back to the document's own file, else as Save As (interface/files/saving/).
  kSaves = 1u << 17,
  // Save As: to the "path" given, or through the save dialog.
  kSavesAs = 1u << 18,
  // On success the status line says what the command wrote or made (written_summary).
  kReportsWritten = 1u << 19,
  // Undo and Redo: a job working on the active document is finished first, so that they act
  // after the step of an edit still running (jobs_ui::finish_active_document_jobs).
  kAfterDocumentJobs = 1u << 20,
};

// What a kAnswersView command does to the active view.
enum class ViewAnswer : std::uint8_t { None, ZoomIn, ZoomOut, FitOnScreen, ActualPixels };

struct CommandRow {
  std::string_view id;  // the id, or the prefix of a Prefix row (ending in ".")
  InvokeFn invoke = nullptr;
  StateFn enabled = nullptr;
  StateFn checked = nullptr;
  Match match = Match::Exact;
  std::uint32_t traits = kNoRowTrait;
  // What a shortcut reports while the row's enable rule holds it off (empty: the engine's
  // reason, or the general one).
  std::string_view off_reason = {};
  ViewAnswer view = ViewAnswer::None;  // with kAnswersView

  constexpr bool has(RowTrait t) const { return (traits & t) != 0; }
};

// A registry over row lists: the feature folders' (command_registry), or others (the tests
// build their own).
class CommandRegistry {
 public:
  explicit CommandRegistry(std::span<const std::span<const CommandRow>> folders);
  const CommandRow* find(std::string_view id) const;
  std::span<const CommandRow* const> rows() const { return rows_; }
  // The ids two rows claim (empty when the lists are sound).
  std::span<const std::string_view> duplicates() const { return duplicates_; }

 private:
  std::vector<const CommandRow*> rows_;
  std::vector<const CommandRow*> exact_;     // sorted by id
  std::vector<const CommandRow*> prefixes_;  // longest first
  std::vector<std::string_view> duplicates_;
};

// The registry of every feature folder's rows (interface/program/command_rows.cpp lists the folders).
const CommandRegistry& command_registry();
// The row that answers `id` there, or none.
const CommandRow* find_row(std::string_view id);
// Whether the row of `id` has the trait (false without a row).
bool row_has(std::string_view id, RowTrait t);
// The run road's own rows (command_road.cpp): the commands whose only interface roles are
// the run road's.
std::span<const CommandRow> road_rows();

// Whether the parameters count as none: not an object, or an object without members.
bool no_params(const json::Value& params);

}  // namespace brevanto::interface::ui_commands
