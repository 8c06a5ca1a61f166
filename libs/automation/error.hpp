// The one error of the automation component: the control server, the control token, the
// file-access confinement of automation and the command gate fail with an
// AutomationError, whose display text is what an automation client or the start-up report
// shows. The application's host services wrap the engine's, the file front end's and the
// native format's errors in it when they serve automation requests.
//
// Display texts, by kind:
//   Rejected  the message
//   Io        "I/O: " + the message (which begins with the path)
//   Engine    the engine error's own text
//   Import    the file front end's error text (held as its text: the front end lies above
//             this component)
//   Format    the native format error's own text
//   Bridge    "bridge: " + the message
//   App       "app: " + the message
//   Token     the message
// A NUL in any of them is shown as \0.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "engine/session/engine_error.hpp"
#include "format/format_error.hpp"

namespace brevanto::automation {

class AutomationError {
 public:
  enum class Kind : std::uint8_t { Rejected, Io, Engine, Import, Format, Bridge, App, Token };

  static AutomationError Rejected(std::string m) { return {Kind::Rejected, std::move(m)}; }
  static AutomationError Io(std::string m) { return {Kind::Io, std::move(m)}; }
  static AutomationError Engine(EngineError e) { return {Kind::Engine, std::move(e)}; }
  static AutomationError Import(std::string text) { return {Kind::Import, std::move(text)}; }
  static AutomationError Format(FormatError e) { return {Kind::Format, std::move(e)}; }
  static AutomationError Bridge(std::string m) { return {Kind::Bridge, std::move(m)}; }
  static AutomationError App(std::string m) { return {Kind::App, std::move(m)}; }
  static AutomationError Token(std::string m) { return {Kind::Token, std::move(m)}; }

  Kind kind() const { return kind_; }
  // The display text of the table above.
  std::string message() const;

 private:
  using Payload = std::variant<std::string, EngineError, FormatError>;
  AutomationError(Kind k, Payload p) : kind_(k), payload_(std::move(p)) {}
  Kind kind_;
  Payload payload_;
};

}  // namespace brevanto::automation
