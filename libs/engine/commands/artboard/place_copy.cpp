// Placeholder until artboard placement is in: checks the id and leaves the copy where it
// is.
#include "engine/commands/artboard/place_copy.hpp"

#include "doc/model/document.hpp"

namespace brevanto::artboard_cmds {

std::expected<void, EngineError> place_copy(Document& doc, LayerId copy) {
  if (doc.layer(copy) == nullptr) return std::unexpected(EngineError::no_such_layer(copy));
  return {};
}

}  // namespace brevanto::artboard_cmds
