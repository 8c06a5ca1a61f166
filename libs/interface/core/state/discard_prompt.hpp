// The unsaved-changes prompt's pending question as the application object holds it (its
// `discard_prompt`); the prompt itself, its texts and its flow live in discard_ui.hpp.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"

namespace brevanto::interface::discard_ui {

// The one pending question, held by the application object.
struct Prompt {
  std::optional<DocId> origin;  // the document the command was aimed at, when known
  std::string command;          // the intercepted command id
  std::vector<DocId> queue;     // still to ask about, in session order; the first is asked
  json::Value params;           // kept for the final run
  std::vector<DocId> listed;    // Listed reach: every document the command uses, in its order
  // One-shot, set when a save of the first queued document finished away from the prompt
  // (a save job, the Save As dialog): the next frame moves the flow on.
  bool advance_due = false;
  // The document the prompt was last drawn for (each new one is logged once).
  std::optional<DocId> shown;
};

}  // namespace brevanto::interface::discard_ui
