// The selections computed from image content: Quick Selection ("select.quick"), Object
// Selection ("select.object"), Select Subject ("select.subject"), Focus Area
// ("select.focusArea"), Refine Edge ("select.refineEdge", refine_edge.hpp) and the handler of Select Sky ("select.sky").
// Each reads the active layer's own pixels or the document
// composite, hands them to the segmentation, and merges the region it answers into the
// selection as one undoable edit; an answer of nothing records no step. Select Subject
// keeps its last answer in the session (SubjectCache) and reuses it while the same source
// shows the same pixels, so selection-only edits never cost a new analysis. Focus Area
// and Select Subject (when its cache does not serve) search as background jobs tied to the
// active document; Select Subject's cache is filled when its job ends.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "algo/selection/mask.hpp"
#include "algo/selection/wand.hpp"
#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/registry.hpp"
#include "engine/editing/composite_sampler.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

struct Document;
class Session;

// The session's Select Subject answer (Session::subject_cache), dropped by every edit that
// changes pixels.
struct SubjectCache {
  bool valid = false;
  DocId document_id;
  bool from_layer = false;
  LayerId layer;
  std::weak_ptr<const Document> document;
  std::shared_ptr<const selection::Region> region;  // null: no subject was found
};

namespace commands {
struct FamilyServices;
}

namespace smartselect_cmds {

using CompositeSampler = brevanto::CompositeSampler;

std::vector<CommandSpec> specs();

// Merges the region into the active document's selection by `mode` as one edit labelled
// `label`; without a region nothing changes: {"selected", "changed": false}.
std::expected<json::Value, EngineError> apply(Session& s, std::string_view label, const selection::Region* region,
                                              selection::Mode mode);

// The combine mode "mode" names: "intersect", "subtract", "add"; anything else replaces.
selection::Mode mode(const json::Value& params);

// The enable test of Refine Edge: a selection, or an active layer with a layer mask.
std::optional<std::string> has_selection_or_mask(const Session& s);

// The parameter rules that come before the document test: Quick Selection's points and
// Object Selection's rect.
std::optional<EngineError> validate(const Session& s, const CommandSpec& spec, const json::Value& params);

// Select › Sky ("select.sky"), a row of the select_extra family: the sky detector's region
// merged into the selection like the smart selections, with the share of the canvas it
// covers; "No sky was detected" changes nothing and records no step.
CommandSpec sky_spec();

// Fills the subject-selection service (Layer > Mask All Objects) and colour decontamination
// (Layer > Matting > Color Decontaminate).
void provide(commands::FamilyServices& services);

}  // namespace smartselect_cmds
}  // namespace brevanto
