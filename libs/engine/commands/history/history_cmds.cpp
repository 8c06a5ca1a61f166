#include "engine/commands/history/history_cmds.hpp"

#include <cmath>
#include <memory>

#include "base/assert.hpp"
#include "base/numeric.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/image/reidentify.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"

namespace brevanto::history_cmds {

namespace {

constexpr std::string_view kDeleteId = "history.deleteState";
constexpr std::string_view kNewDocumentId = "history.newDocument";

// Whether the UTF-8 text at `at` starts with a white-space character; its length in bytes
// (0: none). White space is what Unicode calls White_Space: the ASCII tab, line feed,
// vertical tab, form feed, carriage return and space, and U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
std::size_t history_space_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) -> unsigned {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
  };
  const unsigned b0 = byte(0);
  if (b0 == ' ' || (b0 >= '\t' && b0 <= '\r')) return 1;
  if (b0 == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (b0 == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;
  if (b0 == 0xE2 && byte(1) == 0x80) {
    const unsigned b2 = byte(2);
    if (b2 <= 0x8A && b2 >= 0x80) return 3;
    if (b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) return 3;
  }
  if (b0 == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;
  if (b0 == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;
  return 0;
}

// Empty or white space only.
bool history_blank(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t n = history_space_length(text, at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

EngineError not_a_state(std::string_view id, const std::string& value, std::uint64_t current) {
  return EngineError::invalid_params(
      id, "`state` = " + value + " is not a state (0..=" + std::to_string(current) + ")");
}

}  // namespace

std::expected<std::pair<std::uint64_t, std::uint64_t>, EngineError> state_index(
    const Session& s, std::string_view id, const std::optional<json::Value>& state) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::uint64_t current = st->history.undo_.size();
  if (!state || state->is_null()) return std::pair{current, current};
  const json::Number* n = state->if_number();
  if (n == nullptr) return std::unexpected(EngineError::invalid_params(id, "`state` must be a number"));
  if (n->kind() == json::Number::Kind::PosInt) {
    // Taken as it is, all 64 bits of it.
    const std::uint64_t index = *n->as_u64();
    if (index > current) return std::unexpected(not_a_state(id, std::to_string(index), current));
    return std::pair{index, current};
  }
  // A negative integer as it is; any other number to the nearest integer, halves away
  // from zero, saturating at the ends of the signed 64-bit range (NaN cannot occur: JSON
  // numbers are finite).
  const std::int64_t index = n->kind() == json::Number::Kind::NegInt
                                 ? *n->as_i64()
                                 : sat_i64(std::round(n->as_f64()));
  if (index < 0 || static_cast<std::uint64_t>(index) > current)
    return std::unexpected(not_a_state(id, std::to_string(index), current));
  return std::pair{static_cast<std::uint64_t>(index), current};
}

std::optional<std::string> can_delete(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr || st->history.undo_.empty())
    return std::string("the oldest state can't be deleted");
  return std::nullopt;
}

std::expected<json::Value, EngineError> delete_state(Session& s, const DeleteStateParams& params) {
  auto chosen = state_index(s, kDeleteId, params.state);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  const auto [index, current] = *chosen;
  if (index == 0)
    return std::unexpected(
        EngineError::invalid_params(kDeleteId, "the oldest state can't be deleted"));
  // Step back until the state before the chosen one is current. Only a job running on
  // the document refuses a step, and it refuses the first one already, so a refusal
  // leaves everything as it was.
  for (std::uint64_t step = 0; step < current - index + 1; ++step)
    if (!s.undo())
      return std::unexpected(EngineError::failed("the history can't step back right now"));
  DocState& st = *s.active_state();
  // The chosen state and every later one now sit on the redo side: gone for good.
  st.history.clear_redo();
  return json::Value(json::Object{
      {"states", json::Value(static_cast<std::uint64_t>(st.history.undo_.size()) + 1)},
      {"current", json::Value(st.history.current_label)},
  });
}

std::expected<json::Value, EngineError> new_document(Session& s, const NewDocumentParams& params) {
  auto chosen = state_index(s, kNewDocumentId, params.state);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  const auto [index, current] = *chosen;
  const DocState& st = *s.active_state();
  const std::shared_ptr<const Document> source =
      index == current ? st.doc : st.history.state(static_cast<std::size_t>(index));
  BREVANTO_ASSERT(source != nullptr, "an undo state below the current index");
  const std::vector<std::string> labels = st.history.entries();
  const std::string label = index < labels.size() ? labels[index] : std::string();

  std::string name;
  if (const std::string* text = params.name ? &*params.name : nullptr; text && !history_blank(*text))
    name = *text;
  else if (!history_blank(label))
    name = label;
  else
    name = st.doc->name + " copy";

  Document copy(*source);
  copy.id = DocId::next();
  copy.name = name;
  image_cmds::reidentify_copied_layers(copy);
  const std::size_t at = s.add_document(std::move(copy));
  return json::Value(json::Object{
      {"document", json::Value(static_cast<std::uint64_t>(at))},
      {"name", json::Value(std::move(name))},
  });
}

std::vector<CommandSpec> specs() {
  return {
      commands::command<DeleteStateParams, delete_state>(kDeleteId, "Delete State", {},
                                                         can_delete),
      commands::command<NewDocumentParams, new_document>(kNewDocumentId,
                                                         "New Document from State", {},
                                                         color_cmds::has_doc),
  };
}

}  // namespace brevanto::history_cmds
