#include "automation/error.hpp"

namespace brevanto::automation {

std::string AutomationError::message() const {
  if (const auto* e = std::get_if<EngineError>(&payload_)) return e->message();
  if (const auto* f = std::get_if<FormatError>(&payload_)) return f->message();
  const std::string& m = std::get<std::string>(payload_);
  switch (kind_) {
    case Kind::Io: return "I/O: " + m;
    case Kind::Bridge: return "bridge: " + m;
    case Kind::App: return "app: " + m;
    default: return m;
  }
}

}  // namespace brevanto::automation
