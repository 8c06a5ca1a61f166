// Remove Background ("layer.removeBackground"): the main subject of the picture found by
// Select Subject, its edge optionally refined, installed as the target pixel layer's mask;
// nothing is deleted. A Background target becomes "Layer 0" first, the selection goes. Runs
// as an edit job: the body computes and applies the mask on a copy of the document on the
// job thread (stages "Finding subject", "Refining edge", the cancel flag read after each),
// the session commits it as one undo step "Remove Background" and the result builder
// answers {"layer", "bounds"}. A failed or cancelled run changes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class JobCtx;
class Session;
struct Document;
struct Layer;

namespace cutout_cmds {

// The enable test: a document, an active layer, and `check` on it.
std::optional<std::string> enabled(const Session& s);

// Why Remove Background cannot work on the layer (a locked pixel layer, or not a pixel
// layer), or nothing.
std::optional<std::string> check(const Document& doc, const Layer& layer);

// The handler: the target layer's checks, then the job (inline without background jobs).
std::expected<json::Value, EngineError> run(Session& s, const json::Value& params);

// The job body on the document copy: the mask's rectangle as x, y, width, height.
std::expected<std::array<std::int32_t, 4>, EngineError> job_body(LayerId layer, bool sample_all_layers, bool refine,
                                                                 Document& doc, const JobCtx& ctx);

// {"layer": id, "bounds": [x, y, width, height]}.
json::Value result(LayerId layer, const std::array<std::int32_t, 4>& bounds);

std::vector<CommandSpec> specs();

}  // namespace cutout_cmds
}  // namespace brevanto
