/*
 * Decides whether commands are enabled from the session's active document, without changing it. An
 * empty result means enabled; a string is the reason for refusal.
 */
#include "engine/commands/enable_tests.hpp"

#include "doc/model/document.hpp"
#include "engine/session/session.hpp"

namespace brevanto {

std::optional<std::string> brush_cmds::always(const Session&) { return std::nullopt; }

std::optional<std::string> color_cmds::has_doc(const Session& s) {
  if (s.active_state() == nullptr) return std::string("no document open");
  return std::nullopt;
}

std::optional<std::string> stamp_cmds::has_doc(const Session& s) {
  if (s.active_state() == nullptr) return std::string("no document");
  return std::nullopt;
}

// The refusal text is whatever error active_layer_of returns.
std::optional<std::string> layer_style::has_layer(const Session& s) {
  auto layer = active_layer_of(s);
  if (!layer) return std::string(layer.error());
  return std::nullopt;
}

// The null test must come first, as it guards the access to st->doc.
std::optional<std::string> vector_cmds::has_selection(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr || !st->doc->selection) return std::string("no selection");
  return std::nullopt;
}

}  // namespace brevanto
