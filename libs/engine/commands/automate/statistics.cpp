// File › Scripts › Statistics… (automate_cmds.hpp): the images loaded as a stack inside one
// smart object, optionally aligned first, and the smart object's stack mode set; the
// statistic itself is the stack-mode render of the smart object.
#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "base/unicode_case.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/automate/automate_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/smart_objects/smart_cmds.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::automate_cmds {

namespace statistics_impl {

// Builds a smart object from a set of images and sets the stack mode that computes the statistic,
// by running other commands in sequence. The images are loaded first; without alignment the loader
// is asked to make the smart object itself, while with it the separate layers are aligned and then
// wrapped here. The first layer of the resulting document is then selected and given the mode.
// Each command goes through run_waited, so its background job is finished before the next one
// relies on the result, and the first failure ends the run.
constexpr std::string_view kStatisticsId = "file.scripts.statistics";

// These spellings are appended to the stack mode command's id and returned in the answer, so each
// must match the ending of a command id exactly.
constexpr std::array<std::string_view, 11> kStackModes{
    "entropy", "kurtosis", "maximum", "mean", "median", "minimum", "range",
    "skewness", "standardDeviation", "summation", "variance"};

// The part of the stack loader's answer read here: the number of images it loaded (a
// non-negative integer, else none).
struct LoadedStack {
  std::optional<std::uint64_t> layers;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layers", self.layers);
  }
};

// The command run as a script runs it, its background job waited for.
Result run_waited(Session& s, std::string_view id, json::Value params) {
  auto out = s.dispatch(id, std::move(params), true);
  if (!out) return std::unexpected(std::move(out.error()));
  // A pending job's answer replaces the immediate one, so callers see the finished result either
  // way.
  if (out->pending) return s.wait_job(*out->pending);
  return std::move(out->value);
}

}  // namespace statistics_impl

Result statistics(Session& s, const StatisticsParams& p) {
  using namespace statistics_impl;
  // "mode" wins over "stackMode" whenever it is present, even when it is not text.
  const json::Value* mode_value = p.mode ? &*p.mode : p.stack_mode ? &*p.stack_mode : nullptr;
  std::string_view mode = "median";
  if (const std::string* text = mode_value ? mode_value->if_string() : nullptr) {
    const std::string lowered = unicode::ascii_lower(*text);
    // Case is ignored, but the table's spelling is what is kept: "STANDARDDEVIATION" becomes
    // "standardDeviation". The view stays valid because the table is a constant.
    const auto* hit = std::find_if(kStackModes.begin(), kStackModes.end(),
                                   [&](std::string_view m) { return unicode::ascii_lower(m) == lowered; });
    if (hit == kStackModes.end())
      return std::unexpected(EngineError::invalid_params(kStatisticsId, "unknown stack mode `" + *text + "`"));
    mode = *hit;
  }
  const json::Value* input = p.input ? &*p.input : p.paths ? &*p.paths : nullptr;
  if (input == nullptr)
    return std::unexpected(EngineError::invalid_params(kStatisticsId, "missing \"input\" (files or a folder)"));
  // Only the boolean true asks for alignment; a number or text such as "true" counts as no.
  const bool align = p.align && p.align->if_bool() && *p.align->if_bool();

  // The two choices exclude each other: alignment moves layers against one another, so they must
  // still be separate when it runs.
  auto loaded = run_waited(s, "file.scripts.loadFilesIntoStack",
                           json::Value(json::Object{{"paths", *input}, {"createSmartObject", json::Value(!align)}}));
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  const auto counted = commands::read_params<LoadedStack>(*loaded, kStatisticsId);
  // An answer without a readable count gives 0 instead of an error, which also skips the alignment
  // below.
  const std::uint64_t images = counted && counted->layers ? *counted->layers : 0;

  if (align && images > 1) {
    // The selection has to come first, since the align command is told only the projection and not
    // which layers to align.
    if (auto r = run_waited(s, "select.allLayers", json::Value(json::Object{})); !r)
      return std::unexpected(std::move(r.error()));
    if (auto r = run_waited(s, "edit.autoAlignLayers", json::Value(json::Object{{"projection", json::Value("auto")}}));
        !r)
      return std::unexpected(std::move(r.error()));
    // Moves every layer of the document into one smart object named after the document, inside a
    // single named edit.
    auto wrapped = s.edit("Convert to Smart Object", [&](Document& d, std::optional<LayerId>& active) -> std::expected<int, EngineError> {
      LayerList layers = std::move(d.layers);
      // A moved-from list has no guaranteed content, so it is emptied before the smart object
      // becomes its only layer.
      d.layers.clear();
      auto smart = smart_cmds::layers_to_smart(d, d.name, std::move(layers));
      if (!smart) return std::unexpected(std::move(smart.error()));
      // The id is read before the next line moves the layer away.
      active = smart->id;
      d.layers.push_back(std::move(*smart));
      return 0;
    });
    if (!wrapped) return std::unexpected(std::move(wrapped.error()));
  }

  // The state is fetched only now because the commands and the edit above change the active
  // document.
  const DocState* st = s.active_state();
  if (st == nullptr || st->doc->layers.empty()) return std::unexpected(EngineError::no_active_document());
  // The id is copied out, so nothing reads through `st` after the selection and the mode command
  // have changed the session.
  const LayerId bottom = st->doc->layers.front().id;
  if (auto selected = s.select_layer(bottom); !selected) return std::unexpected(std::move(selected.error()));
  // For the default mode the id becomes "layer.smartObjects.stackMode.median". The layer is also
  // passed by id, so the command is told its target explicitly.
  auto moded = run_waited(s, "layer.smartObjects.stackMode." + std::string(mode),
                          json::Value(json::Object{{"layer", json::Value(bottom.value)}}));
  if (!moded) return std::unexpected(std::move(moded.error()));
  return json::Value(json::Object{{"document", json::Value(*s.active)},
                                  {"layer", json::Value(bottom.value)},
                                  {"images", json::Value(images)},
                                  {"mode", json::Value(std::string(mode))}});
}

}  // namespace brevanto::automate_cmds
