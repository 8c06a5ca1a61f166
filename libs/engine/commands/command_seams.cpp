/*
 * Gives out the one process-wide CommandSeams, built on the first call with empty slots.
 */
#include "engine/commands/command_seams.hpp"

namespace brevanto::commands {

CommandSeams& command_seams() {
  static CommandSeams seams;
  return seams;
}

}  // namespace brevanto::commands
