/*
 * Builds the engine's error values and turns them into display text. Each factory fills only the
 * fields its kind uses and leaves the others at their defaults, so errors with the same cause
 * compare equal. The wording is put together when message() is called: display_text picks it by
 * kind, then escape_nul runs over the whole result.
 */
#include "engine/session/engine_error.hpp"

#include <string>
#include <utility>

namespace brevanto {

EngineError EngineError::unknown_command(std::string_view id) {
  return EngineError{Kind::UnknownCommand, std::string(id), {}, {}};
}
EngineError EngineError::not_available(std::string_view id, std::string_view reason) {
  return EngineError{Kind::NotAvailable, std::string(id), std::string(reason), {}};
}
EngineError EngineError::invalid_params(std::string_view id, std::string_view message) {
  return EngineError{Kind::InvalidParams, std::string(id), std::string(message), {}};
}
EngineError EngineError::no_active_document() {
  return EngineError{Kind::NoActiveDocument, {}, {}, {}};
}
EngineError EngineError::no_such_layer(LayerId layer) {
  return EngineError{Kind::NoSuchLayer, {}, {}, layer};
}
EngineError EngineError::failed(std::string message) {
  return EngineError{Kind::Failed, {}, std::move(message), {}};
}
EngineError EngineError::cancelled() { return EngineError{Kind::Cancelled, {}, {}, {}}; }

// The id goes into the text only. The id field stays empty as in any Failed error, so callers
// can't read the command from it.
EngineError EngineError::internal(std::string_view id) {
  return failed("`" + std::string(id) +
                "` failed with an internal error (logged); the document is unchanged");
}

std::string escape_nul(std::string text) {
  // Text without a NUL is returned as it came, with no second string built.
  if (text.find('\0') == std::string::npos) return text;
  std::string out;
  // Each NUL grows from one character to two, so eight fit before the string has to grow again.
  out.reserve(text.size() + 8);
  for (const char c : text) {
    if (c == '\0')
      out += "\\0";
    else
      out += c;
  }
  return out;
}

namespace {

std::string display_text(const EngineError& e) {
  using Kind = EngineError::Kind;
  switch (e.kind) {
    case Kind::UnknownCommand:
      return "unknown command `" + e.id + "`";
    case Kind::NotAvailable:
      return "command `" + e.id + "` is not available right now: " + e.text;
    case Kind::InvalidParams:
      return "invalid parameters for `" + e.id + "`: " + e.text;
    case Kind::NoActiveDocument:
      return "no active document";
    case Kind::NoSuchLayer:
      // Layers are named by their number, as every other message names them; the debug
      // form "LayerId(n)" is for logs and tests, not for people.
      return "no such layer " + std::to_string(e.layer.value);
    case Kind::Failed:
      return e.text;
    case Kind::Cancelled:
      return "cancelled";
  }
  // Reached only when kind holds a value outside the enumerators, as each case above returns.
  return e.text;
}

}  // namespace

std::string EngineError::message() const { return escape_nul(display_text(*this)); }

}  // namespace brevanto
