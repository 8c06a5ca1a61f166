// The session's list of document presets as the preferences store it: the "documents"
// member of the "presets" object. The list, its records and its commands belong to the file
// family (commands/file/document_presets.hpp), which defines these two; the preset library
// and the preferences write and read the list through them alone.
#pragma once

#include "base/json.hpp"

namespace brevanto {

class Session;
struct DocumentPresets;

namespace document_preset_cmds {

// The "documents" array of the preferences' "presets" object, and its loader: the first
// 256 elements, each kept when it reads as a preset whose name and settings pass their
// checks and whose name is not taken yet ("grayscale" stored as "gray"); others dropped.
json::Value to_json(const DocumentPresets& presets);
void load(Session& s, const json::Value& documents);

}  // namespace document_preset_cmds
}  // namespace brevanto
