// The journal's merge of a brush-setting gesture: the "tools.setBrush" commands of one
// gesture (one "coalesce" key) become one journal entry holding the gesture's change.
#pragma once

#include <string_view>

#include "base/json.hpp"

namespace brevanto {

class Session;

namespace brush_cmds {

// True when the command was folded into the newest journal entry (the caller then
// appends nothing): only a "tools.setBrush" whose "coalesce" string equals the key of the
// tool state's brush gesture, following an entry of the same command and key.
bool coalesce_journal(Session& s, std::string_view id, const json::Value& params);

}  // namespace brush_cmds
}  // namespace brevanto
