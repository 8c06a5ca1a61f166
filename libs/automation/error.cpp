#include "automation/error.hpp"

namespace brevanto::automation {

namespace {

std::string display_text(AutomationError::Kind kind, const std::string& m) {
  using Kind = AutomationError::Kind;
  switch (kind) {
    case Kind::Io: return "I/O: " + m;
    case Kind::Bridge: return "bridge: " + m;
    case Kind::App: return "app: " + m;
    default: return m;
  }
}

}  // namespace

// A path a client sent may hold a NUL: the text shows it as \0, as the engine's do.
std::string AutomationError::message() const {
  if (const auto* e = std::get_if<EngineError>(&payload_)) return e->message();
  if (const auto* f = std::get_if<FormatError>(&payload_)) return escape_nul(f->message());
  return escape_nul(display_text(kind_, std::get<std::string>(payload_)));
}

}  // namespace brevanto::automation
