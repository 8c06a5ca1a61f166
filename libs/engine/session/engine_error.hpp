// EngineError: the one failure type of every engine command. Its display texts are what
// the interface shows and what automation clients receive, so they are fixed:
//   UnknownCommand    "unknown command `{id}`"
//   NotAvailable      "command `{id}` is not available right now: {reason}"
//   InvalidParams     "invalid parameters for `{id}`: {message}"
//   NoActiveDocument  "no active document"
//   NoSuchLayer       "no such layer {n}"
//   Failed            the message itself
//   Cancelled         "cancelled"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "doc/model/ids.hpp"

namespace brevanto {

struct EngineError {
  enum class Kind : std::uint8_t {
    UnknownCommand,
    NotAvailable,
    InvalidParams,
    NoActiveDocument,
    NoSuchLayer,
    Failed,
    Cancelled,
  };

  Kind kind = Kind::Failed;
  std::string id;    // the command id (UnknownCommand, NotAvailable, InvalidParams)
  std::string text;  // the reason, the message, or Failed's whole text
  LayerId layer;     // NoSuchLayer

  static EngineError unknown_command(std::string_view id);
  static EngineError not_available(std::string_view id, std::string_view reason);
  static EngineError invalid_params(std::string_view id, std::string_view message);
  static EngineError no_active_document();
  static EngineError no_such_layer(LayerId layer);
  static EngineError failed(std::string message);
  static EngineError cancelled();
  // The Failed error of a command whose code threw: "`{id}` failed with an internal error
  // (logged); the document is unchanged".
  static EngineError internal(std::string_view id);

  // The display text above.
  std::string message() const;

  bool operator==(const EngineError&) const = default;
};

// `text` with each NUL (from a path or name a caller sent) shown as \0, so that a message
// stays one readable text wherever it is shown or logged; every display text passes here.
std::string escape_nul(std::string text);

}  // namespace brevanto
