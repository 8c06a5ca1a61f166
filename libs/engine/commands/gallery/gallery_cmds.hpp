// The Filter Gallery's commands: "filter.filterGallery" (a stack of up to 32 effects in one
// step, or the catalogue for {"list": true}) and one "filter.gallery.<key>" per effect,
// generated from the effect catalogue. Every one runs through the shared filter runner
// (filters::run_filter) as a job; the readers are gallery_reader.hpp.
#pragma once

#include <optional>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"

namespace brevanto::gallery_cmds {

// The 48 rows: "filter.filterGallery", then the 47 effect commands in catalogue order.
std::vector<CommandSpec> specs();

// The handler of "filter.filterGallery".
std::expected<json::Value, EngineError> run_gallery(Session& s, const json::Value& params);

// The family's validation: the choice words of an effect command or of a stack's entries.
std::optional<EngineError> validate(const Session& s, const CommandSpec& spec, const json::Value& params);

}  // namespace brevanto::gallery_cmds
