// Batch, Image Processor and Fit Image (file_automate.hpp).
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "doc/model/document.hpp"
#include "engine/commands/actions/actions_cmds.hpp"
#include "engine/commands/automate/automate_cmds.hpp"
#include "engine/commands/automate/file_automate.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/commands/file/per_file.hpp"
#include "engine/session/recorded_targets.hpp"
#include "engine/session/session.hpp"

namespace brevanto {

namespace batch_impl {

using file_cmds::BatchStep;
using file_cmds::FitImageParams;

// The id serves both the command's row and the errors raised while its parameters are read, so a
// refusal names the command exactly as it is registered.
constexpr std::string_view kBatchId = "file.automate.batch";
constexpr std::string_view kProcessorId = "file.scripts.imageProcessor";
constexpr std::array<std::string_view, 2> kAutomateMenu{"File", "Automate"};
constexpr std::array<std::string_view, 2> kScriptsMenu{"File", "Scripts"};

// Steps a batch never plays: saving is the batch's own business, zooming has no effect on
// a file.
constexpr std::array<std::string_view, 6> kNeverPlayed{"file.save",        "file.saveAs",      "view.zoomIn",
                                                       "view.zoomOut",     "view.fitOnScreen", "view.actualPixels"};

// One called action as Batch checks it; the actions slot reads the list itself.
struct CalledActionKeys {
  std::optional<std::string> name;
  std::optional<json::Value> steps;
  // Binds each JSON key to its member. Self is a template parameter, so the one listing can serve
  // a const record as well as a mutable one.
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("name", self.name);
    v("steps", self.steps);
  }
};

// The "failed" member of an "actions.play" result, and its members.
// The keys of a playback result and of its "failed" object, each as given so that a
// malformed result still yields a text.
EngineError bad_batch(std::string_view message) { return EngineError::invalid_params(kBatchId, message); }

// The shared parser does the reading; this wrapper supplies Batch's id and the wording of the
// accepted shapes for its errors, then moves the result into the BatchStep that the rest of the
// file uses.
std::expected<BatchStep, EngineError> parse_step(const json::Value& v) {
  auto step = automate_cmds::parse_step(v, kBatchId, R"(each step is [id, params] or {"command", "params"})");
  if (!step) return std::unexpected(std::move(step.error()));
  return BatchStep{std::move(step->id), std::move(step->params)};
}

// The called actions checked, or null when the caller gave none.
std::expected<json::Value, EngineError> called_actions(const std::optional<json::Value>& given) {
  // An absent key and an explicit JSON null both come back as null, which batch takes as the
  // signal to use the session's own actions. An empty array is not null: it passes the checks and
  // is used as a list with no actions in it.
  if (!given || given->is_null()) return json::Value();
  const json::Array* list = given->if_array();
  if (list == nullptr) return std::unexpected(bad_batch("\"calledActions\": expected an array of actions"));
  // The limit is written out in the message, so a change to kMaxCalledActions has to be made in
  // the text as well.
  if (list->size() > file_cmds::kMaxCalledActions)
    return std::unexpected(bad_batch("\"calledActions\" holds more than 4096 actions"));
  for (std::size_t i = 0; i < list->size(); ++i) {
    const json::Value& a = (*list)[i];
    std::string fault;
    if (!a.is_object()) {
      fault = "expected an object with \"name\" and \"steps\"";
    } else if (auto keys = commands::read_params<CalledActionKeys>(a, kBatchId); !keys) {
      fault = "missing field";
      if (keys.error().kind == EngineError::Kind::InvalidParams) fault = keys.error().text;
    } else if (!keys->steps->is_array()) {
      fault = "`steps` must be an array";
    }
    // The first action with a fault ends the check. Indexes count from 0, so a fault in the second
    // action is reported as "action 1".
    if (!fault.empty())
      return std::unexpected(bad_batch("\"calledActions\": action " + std::to_string(i) + ": " + fault));
  }
  // The list is returned as the caller gave it; the records read in the loop serve only to check
  // it.
  return *given;
}

// A step run as a scripted caller; a job it starts is waited for.
std::expected<json::Value, EngineError> run_step(Session& s, const BatchStep& step, const json::Value& actions) {
  // A play step bypasses Session::execute because it needs the list of called actions as well as
  // its own parameters, and execute has no argument for that list.
  if (step.id == file_cmds::kPlayAction) {
    // The player is reached through a function pointer in the family services. It is tested before
    // the call, so a program that has not set it gets an ordinary step failure.
    const auto play = commands::family_services().play_action;
    if (play == nullptr) return std::unexpected(EngineError::failed(std::string(commands::kNoActionPlay)));
    return play(s, actions, step.params);
  }
  // A step taken from a recorded action names its targets as the recording did.
  auto params = recorded_targets::resolve_recorded(s, step.params);
  // The resolver reports its failure as plain text, which is wrapped here so that callers see one
  // error type from both paths.
  if (!params) return std::unexpected(EngineError::failed(std::move(params.error())));
  return s.execute(step.id, std::move(*params));
}

// The side of the fit box Image Processor takes from a parameter: a finite number above 0.
std::optional<double> fit_side(const std::optional<json::Value>& v) {
  // An unusable value is not refused: 0, -5 and the text "800" all count the same as a side left
  // out, and image_processor then sets no limit on that side.
  if (!v) return std::nullopt;
  const json::Number* n = v->if_number();
  if (n == nullptr) return std::nullopt;
  const double d = n->as_f64();
  if (!std::isfinite(d) || d <= 0) return std::nullopt;
  return d;
}

// The text returned is the reason the command is unavailable; an empty optional means it can run.
std::optional<std::string> can_fit(const Session& s) {
  if (s.active_state() == nullptr) return std::string("no document open");
  return std::nullopt;
}

}  // namespace batch_impl


namespace automate_cmds {

// The comparison is on the whole id. batch_steps uses the answer to drop such steps silently, so
// an action that ends with a save still plays in a batch.
bool keep_step(std::string_view id) {
  return std::find(batch_impl::kNeverPlayed.begin(), batch_impl::kNeverPlayed.end(), id) ==
         batch_impl::kNeverPlayed.end();
}

}  // namespace automate_cmds

namespace file_cmds {

// Each step is parsed first, then filtered, and only the kept ones are looked up. A malformed step
// therefore fails the whole list, while a dropped one is never checked against the registry. An
// empty array is valid and gives an empty plan.
std::expected<std::vector<BatchStep>, EngineError> batch_steps(const json::Value& steps) {
  using namespace batch_impl;
  const json::Array* list = steps.if_array();
  if (list == nullptr) return std::unexpected(bad_batch("\"steps\" must be an array"));
  std::vector<BatchStep> out;
  for (const json::Value& v : *list) {
    auto step = parse_step(v);
    if (!step) return std::unexpected(std::move(step.error()));
    if (!automate_cmds::keep_step(step->id)) continue;
    out.push_back(std::move(*step));
  }
  // The whole plan is checked before batch touches its first file, so an unknown command late in
  // the action cannot stop a run halfway. The play step is exempt from the lookup because run_step
  // hands it to the action player.
  for (const BatchStep& step : out)
    if (find(step.id) == nullptr && step.id != kPlayAction)
      return std::unexpected(bad_batch("unknown command `" + step.id + "` in the action"));
  return out;
}

// Everything the run needs is read and checked first, in a fixed order that decides which error a
// caller with several mistakes sees. Then process_files gets a callback that plays the plan on the
// session it is handed, not on the calling session.
Result batch(Session& s, const BatchParams& p) {
  using namespace batch_impl;
  // A batch can itself be a step of an action that a batch plays. The depth test stops such
  // nesting before any parameter is read.
  if (automate_cmds::run_state(s).step_depth >= automate_cmds::kMaxStepNesting)
    return std::unexpected(EngineError::failed(std::string(automate_cmds::kTooDeep)));
  // "steps" wins when "action" is given too, and in the same way "input" wins over "files" below.
  const json::Value* steps_value = p.steps ? &*p.steps : p.action ? &*p.action : nullptr;
  if (steps_value == nullptr) return std::unexpected(bad_batch("missing \"steps\""));
  auto steps = batch_steps(*steps_value);
  if (!steps) return std::unexpected(std::move(steps.error()));
  auto inputs = batch_inputs_of(p.input ? &*p.input : p.files ? &*p.files : nullptr, kBatchId);
  if (!inputs) return std::unexpected(std::move(inputs.error()));
  auto output = str_param(p.output ? &*p.output : nullptr, "output", kBatchId);
  if (!output) return std::unexpected(std::move(output.error()));
  auto format = format_param(p.format, "same", kBatchId);
  if (!format) return std::unexpected(std::move(format.error()));
  auto actions = called_actions(p.called_actions);
  if (!actions) return std::unexpected(std::move(actions.error()));
  auto options = SaveOpts::from_record(SaveOptsParams{p.quality, p.tiff_layers, p.tga_bits}, image_previews_pref(s),
                                       kBatchId);
  if (!options) return std::unexpected(std::move(options.error()));
  const std::vector<BatchStep>& plan = *steps;
  // Without "calledActions" the steps play the calling session's actions.
  if (actions->is_null()) *actions = actions_cmds::actions_json(actions_cmds::state_of(s).actions);
  // The list is settled once, before the first file, so every file in the run plays the same
  // actions. The callback holds it and the plan by reference; both belong to locals that outlive
  // the process_files call.
  const json::Value& action_list = *actions;
  return process_files(s, *inputs, *output, *format, *options,
                       [&](Session& one) -> std::expected<void, EngineError> {
                         // Steps run in order, and the first failure ends the work on this file
                         // with that error.
                         for (const BatchStep& step : plan) {
                           auto r = run_step(one, step, action_list);
                           if (!r) return std::unexpected(std::move(r.error()));
                           // A step may succeed as a command while its result describes a failure
                           // inside the action or script it played. Both tests look into the
                           // result and turn such a failure into an error; without them the
                           // remaining steps would run on a half-edited image.
                           if (auto nested = actions_cmds::nested_failure(step.id, *r))
                             return std::unexpected(EngineError::failed(std::move(*nested)));
                           if (auto nested = automate_cmds::nested_script_failure(step.id, *r))
                             return std::unexpected(EngineError::failed(std::move(*nested)));
                         }
                         return {};
                       });
}

// Follows the same path as batch but with a fixed callback, an optional RGB conversion and then an
// optional fit, in place of a list of steps.
Result image_processor(Session& s, const ImageProcessorParams& p) {
  using namespace batch_impl;
  auto inputs = batch_inputs_of(p.input ? &*p.input : p.files ? &*p.files : nullptr, kProcessorId);
  if (!inputs) return std::unexpected(std::move(inputs.error()));
  auto output = str_param(p.output ? &*p.output : nullptr, "output", kProcessorId);
  if (!output) return std::unexpected(std::move(output.error()));
  // The format falls back to "jpg" here, whereas batch falls back to "same".
  auto format = format_param(p.format, "jpg", kProcessorId);
  if (!format) return std::unexpected(std::move(format.error()));
  const std::optional<double> width = fit_side(p.width);
  const std::optional<double> height = fit_side(p.height);
  std::optional<FitImageParams> fit;
  // One usable side is enough to ask for a fit. The 1e9 put in for the other makes its ratio too
  // large to be the smaller one: with width 800 alone, a 1600 x 1200 image gives 0.5 against about
  // 833333, and becomes 800 x 600.
  if (width || height) {
    fit.emplace();
    fit->width = json::Value(width.value_or(1e9));
    fit->height = json::Value(height.value_or(1e9));
    // The sides are upper limits, so an image already inside the box keeps its size.
    fit->dont_enlarge = true;
  }
  const bool to_rgb = p.convert_to_srgb;
  SaveOptsParams keys{p.quality, p.tiff_layers, p.tga_bits};
  // Quality is settled before the options are built, so a missing or non-finite value becomes 8
  // and is not passed on; batch hands its value over unchanged.
  if (!keys.quality || !std::isfinite(*keys.quality)) keys.quality = 8.0;
  auto options = SaveOpts::from_record(keys, image_previews_pref(s), kProcessorId);
  if (!options) return std::unexpected(std::move(options.error()));
  // Conversion comes before the fit, so the resize works on RGB pixels. An image already in RGB
  // skips the mode command, and a failure in either step ends that file.
  return process_files(s, *inputs, *output, *format, *options, [&](Session& one) -> std::expected<void, EngineError> {
    if (to_rgb)
      if (const DocState* st = one.active_state(); st != nullptr && st->doc->mode != ColorMode::Rgb)
        if (auto r = one.execute("image.mode.rgb", json::Value(json::Object{})); !r)
          return std::unexpected(std::move(r.error()));
    if (fit)
      if (auto r = fit_image(one, *fit); !r) return std::unexpected(std::move(r.error()));
    return {};
  });
}

// Scales by the smaller of the two side ratios, which keeps the proportions and holds both sides
// within the box. image_processor calls this directly, so the document test is needed here as well
// as in can_fit.
Result fit_image(Session& s, const FitImageParams& p) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const double w = st->doc->width;
  const double h = st->doc->height;
  // A side that is missing or not a finite number falls back to the current size, giving a ratio
  // of 1. With only width 2000 given, a 1000 x 500 image therefore stays as it is, since min(2, 1)
  // is 1. Values below 1, including negative ones, are raised to 1.
  auto target = [](const std::optional<json::Value>& v, double current) {
    double t = current;
    if (v)
      if (const json::Number* n = v->if_number(); n != nullptr && std::isfinite(n->as_f64())) t = n->as_f64();
    return std::max(t, 1.0);
  };
  // For 4000 x 3000 in a box of 1000 x 1000 the ratios are 0.25 and 0.333; 0.25 is taken, giving
  // 1000 x 750.
  const double scale = std::min(target(p.width, w) / w, target(p.height, h) / h);
  // Sizes as whole numbers; one beyond any canvas is held below 2^53 for Image Size to refuse.
  auto whole = [](double v) { return json::Value(static_cast<std::uint64_t>(std::min(v, 9.0e15))); };
  auto answer = [&](double nw, double nh, bool changed) {
    return json::Value(json::Object{{"changed", json::Value(changed)}, {"height", whole(nh)}, {"width", whole(nw)}});
  };
  if (scale > 1 && p.dont_enlarge) return answer(w, h, false);
  // Rounded half away from zero and at least 1; a size beyond any canvas is left to Image
  // Size to refuse.
  const double nw = std::max(std::round(scale * w), 1.0);
  const double nh = std::max(std::round(scale * h), 1.0);
  // Rounding can bring the size back to the current one; then Image Size is not run and the answer
  // says nothing changed.
  if (nw == w && nh == h) return answer(w, h, false);
  // Only a text value replaces the default; another JSON type leaves it at bicubic.
  std::string resample = "bicubic";
  if (p.resample)
    if (const std::string* r = p.resample->if_string()) resample = *r;
  auto r = s.execute("image.imageSize",
                     json::Value(json::Object{{"height", whole(nh)}, {"resample", json::Value(resample)}, {"width", whole(nw)}}));
  if (!r) return std::unexpected(std::move(r.error()));
  return answer(nw, nh, true);
}

// This row has its own enable test because fit_image works on the active document, while batch and
// image_processor take their files from parameters.
CommandSpec fit_image_row() {
  return commands::command<FitImageParams, fit_image>("file.automate.fitImage", "Fit Image…",
                                                      batch_impl::kAutomateMenu, batch_impl::can_fit);
}
CommandSpec batch_row() {
  return commands::command<BatchParams, batch>(batch_impl::kBatchId, "Batch…", batch_impl::kAutomateMenu,
                                               brush_cmds::always);
}
CommandSpec image_processor_row() {
  return commands::command<ImageProcessorParams, image_processor>(batch_impl::kProcessorId, "Image Processor…",
                                                                  batch_impl::kScriptsMenu, brush_cmds::always);
}

}  // namespace file_cmds
}  // namespace brevanto
