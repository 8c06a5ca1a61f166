// The registry's own entries, the first line of the built-in table: the entries of every
// core provider, put in table order by their positions.
#include <algorithm>
#include <array>

#include "engine/commands/core/history_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"

namespace brevanto::commands {

// Supplies the undo and redo commands and assembles the core part of the command list. The two
// tests answer with a refusal text, or with nullopt when the command may run, which is how
// command.list reads them. Each provider returns entries tagged with a position; core_specs
// gathers them, sorts on that number and hands back the bare specs.
std::optional<std::string> can_undo(const Session& s) {
  const DocState* st = s.active_state();
  // The null test has to come first, because the history is read through st.
  if (st == nullptr || st->history.undo_.empty()) return std::string("nothing to undo");
  return std::nullopt;
}

std::optional<std::string> can_redo(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr || st->history.redo_.empty()) return std::string("nothing to redo");
  return std::nullopt;
}

namespace {

constexpr std::array<std::string_view, 1> kEditMenu{"Edit"};

std::expected<json::Value, EngineError> run_undo(Session& s, const commands::NoParams&) {
  // Made in place: GCC 12 takes a moved temporary for uninitialized at -O1.
  return std::expected<json::Value, EngineError>(std::in_place, s.undo());
}
std::expected<json::Value, EngineError> run_redo(Session& s, const commands::NoParams&) {
  return std::expected<json::Value, EngineError>(std::in_place, s.redo());
}

}  // namespace

// Undo and redo.
std::vector<CoreEntry> history_core_entries() {
  // Positions 2 and 3 fall between file.close at 1 and edit.clear at 5 from document_core_entries.
  return {
      {2, commands::command<commands::NoParams, run_undo>("edit.undo", "Undo", kEditMenu, can_undo, "Cmd+Z", true,
                                                          kReturnsFloating)},
      {3, commands::command<commands::NoParams, run_redo>("edit.redo", "Redo", kEditMenu, can_redo, "Cmd+Shift+Z", true)},
  };
}

std::vector<CommandSpec> core_specs() {
  static constexpr std::vector<CoreEntry> (*kProviders[])() = {
      history_core_entries,  document_core_entries, selection_core_entries,
      layer_core_entries,    merge_core_entries,    layer_multi_core_entries,
  };
  std::vector<CoreEntry> entries;
  for (auto* provider : kProviders) {
    std::vector<CoreEntry> part = provider();
    entries.insert(entries.end(), part.begin(), part.end());
  }
  for (const FamilySlot& slot : family_order()) {
    // A family without core rows leaves this pointer null, and calling it would be undefined
    // behaviour.
    if (slot.core_rows == nullptr) continue;
    std::vector<CoreEntry> part = slot.core_rows();
    entries.insert(entries.end(), part.begin(), part.end());
  }
  // Gathering order is not table order: history's 2 and 3 arrive before the document entries 0 and
  // 1. Stability keeps entries with equal positions in gathering order, fixed providers ahead of
  // families.
  std::stable_sort(entries.begin(), entries.end(), [](const CoreEntry& a, const CoreEntry& b) {
    return a.position < b.position;
  });
  std::vector<CommandSpec> specs;
  specs.reserve(entries.size());
  for (const CoreEntry& e : entries) specs.push_back(e.spec);
  return specs;
}

}  // namespace brevanto::commands
