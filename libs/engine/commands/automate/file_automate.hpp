// The File › Automate and File › Scripts commands that run over files or resize the active
// document: Batch (a recorded action over many files), Image Processor (convert many files,
// optionally fitted and in RGB) and Fit Image (scale into a box through Image Size). Batch
// and Image Processor run each input in a session of its own (per_file.hpp) and answer
// {"files", "errors"}; their own parameters are checked before any file is read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/json.hpp"
#include "color/pixel.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "geom/geom.hpp"

namespace brevanto {
class Surface;
struct Layer;
}  // namespace brevanto

namespace brevanto::file_cmds {

// The command that plays a named action; Batch plays it through the actions slot
// (family_services.hpp) while no command of that id is registered.
inline constexpr std::string_view kPlayAction = "actions.play";
inline constexpr std::size_t kMaxCalledActions = 4096;

inline constexpr std::string_view kBatchNote =
    "→ {files, errors} (an input whose output name was already written in the run goes to errors)";

struct BatchParams {
  static constexpr std::string_view kNote = kBatchNote;
  std::optional<json::Value> steps;
  std::optional<json::Value> action;  // the older key of "steps"
  std::optional<json::Value> input;
  std::optional<json::Value> files;  // the older key of "input"
  std::optional<json::Value> output;
  std::optional<json::Value> format;
  std::optional<double> quality;
  bool tiff_layers = false;
  std::optional<json::Value> tga_bits;
  std::optional<json::Value> called_actions;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "steps",
                          .shown = R"([[commandId,params]|{"command":id,"params":{}}…])",
                          .bare = true,
                          .note = "a recorded action",
                          .own_type_rule = true,
                          .takes = record::json_type::sequence},
          self.steps);
    v.hidden("action", self.action);
    v.opt(commands::Param{.key = "input",
                          .shown = "folder|[paths]",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::string | record::json_type::sequence},
          self.input);
    v.hidden("files", self.files);
    v.opt(commands::Param{.key = "output",
                          .shown = "folder",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::string},
          self.output);
    v.opt(commands::Param{.key = "format",
                          .shown = R"("same|png|jpg|psd|tiff|…"="same")",
                          .bare = true,
                          .takes = record::json_type::string},
          self.format);
    v.opt(kQualityKey, self.quality);
    v.opt(kTiffLayersKey, self.tiff_layers);
    v.opt(kTgaBitsKey, self.tga_bits);
    v.opt(commands::Param{.key = "calledActions",
                          .shown = R"([{"name","steps"}…]?)",
                          .bare = true,
                          .note = "the actions Play Action steps call; default: the session's",
                          .own_type_rule = true,
                          .takes = record::json_type::sequence},
          self.called_actions);
  }
};

struct ImageProcessorParams {
  static constexpr std::string_view kNote = kBatchNote;
  std::optional<json::Value> input;
  std::optional<json::Value> files;
  std::optional<json::Value> output;
  std::optional<json::Value> format;
  std::optional<double> quality;
  bool tiff_layers = false;
  std::optional<json::Value> tga_bits;
  std::optional<json::Value> width;
  std::optional<json::Value> height;
  bool convert_to_srgb = false;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "input",
                          .shown = "folder|[paths]",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::string | record::json_type::sequence},
          self.input);
    v.hidden("files", self.files);
    v.opt(commands::Param{.key = "output",
                          .shown = "folder",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::string},
          self.output);
    v.opt(commands::Param{.key = "format",
                          .shown = R"("jpg|png|psd|tiff|…"="jpg")",
                          .bare = true,
                          .takes = record::json_type::string},
          self.format);
    v.opt(commands::Param{.key = "quality", .shown = "0..12=8", .bare = true, .note = "JPEG"}, self.quality);
    v.opt(kTiffLayersKey, self.tiff_layers);
    v.opt(kTgaBitsKey, self.tga_bits);
    v.opt(
        commands::Param{
            .key = "width", .shown = "px?", .bare = true, .takes = record::json_type::number},
        self.width);
    v.opt(commands::Param{.key = "height",
                          .shown = "px?",
                          .bare = true,
                          .note = "fit, never enlarge",
                          .takes = record::json_type::number},
          self.height);
    v.opt("convertToSrgb", self.convert_to_srgb);
  }
};

struct FitImageParams {
  static constexpr std::string_view kResamples =
      "automatic|preserveDetails|bicubicSmoother|bicubicSharper|bicubicAutomatic|bicubic|nearest|bilinear|"
      "lanczos";
  std::optional<json::Value> width;
  std::optional<json::Value> height;
  bool dont_enlarge = false;
  std::optional<json::Value> resample;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
        commands::Param{
            .key = "width", .shown = "px", .bare = true, .takes = record::json_type::number},
        self.width);
    v.opt(
        commands::Param{
            .key = "height", .shown = "px", .bare = true, .takes = record::json_type::number},
        self.height);
    v.opt("dontEnlarge", self.dont_enlarge);
    v.opt(
        commands::Param{
            .key = "resample",
            .shown =
                R"("automatic|preserveDetails|bicubicSmoother|bicubicSharper|bicubicAutomatic|bicubic|nearest|bilinear|lanczos"="bicubic")",
            .bare = true,
            .takes = record::json_type::string},
        self.resample);
  }
};

struct ConditionalModeChangeParams {
  std::optional<json::Value> from;
  std::optional<json::Value> to;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
        commands::Param{
            .key = "from",
            .shown = R"(["rgb","grayscale","cmyk","lab","indexed","bitmap",…]|"any"="any")",
            .bare = true,
            .takes = record::json_type::string | record::json_type::sequence},
        self.from);
    v.opt(commands::Param{.key = "to",
                          .shown = R"("rgb|grayscale|cmyk|lab")",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::string},
          self.to);
  }
};

struct LoadFilesIntoStackParams {
  static constexpr std::string_view kNote =
      "→ new document with one layer per file (inside one smart object with createSmartObject)";
  std::optional<json::Value> paths;
  std::optional<json::Value> input;  // read when "paths" is absent
  bool create_smart_object = false;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "paths",
                          .shown = "[str]|folder",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::string | record::json_type::sequence},
          self.paths);
    v.hidden(commands::Param{.key = "input",
                             .own_type_rule = true,
                             .takes = record::json_type::string | record::json_type::sequence},
             self.input);
    v.opt("createSmartObject", self.create_smart_object);
  }
};

inline constexpr std::string_view kFlattenMasksNote = "(pixel layers; masks on other layer kinds are left)";

// The layer rendered alone (opacity 100 %, shown, Normal, unclipped; without its effects and
// at fill 100 % unless `keep_effects`) over the canvas and its own pixels (256 pixels more
// on every side with effects), converted into `format`, empty tiles dropped.
std::expected<Surface, EngineError> bake(const Layer& layer, const Rect& canvas, PixelFormat format,
                                         bool keep_effects);

// One step of an action as Batch reads it: a command id and its parameters.
struct BatchStep {
  std::string id;
  json::Value params;
};

// The steps of a batch from the value of "steps": the forms "id", [id, params] and
// {"command"|"id": id, "params": …}; the steps a batch never plays (saving, zooming)
// removed; every remaining id registered (or the action player). InvalidParams of
// "file.automate.batch" for the first fault.
std::expected<std::vector<BatchStep>, EngineError> batch_steps(const json::Value& steps);

Result batch(Session& s, const BatchParams& p);
Result image_processor(Session& s, const ImageProcessorParams& p);
// {"width", "height", "changed"}; resizes through "image.imageSize" as a scripted caller.
Result fit_image(Session& s, const FitImageParams& p);
// {"changed", "mode"}: the mode conversion only when the current mode is in "from".
Result conditional_mode_change(Session& s, const ConditionalModeChangeParams& p);
// {"document", "layers"}: a new document with one layer per file, the first at the bottom.
Result load_files_into_stack(Session& s, const LoadFilesIntoStackParams& p);
// {"flattened"}: every layer with shown, enabled effects turned into its pixels.
Result flatten_all_layer_effects(Session& s, const commands::NoParams& p);
// {"flattened", "skipped"}: every pixel layer's masks applied to its pixels.
Result flatten_all_masks(Session& s, const commands::NoParamsNoted<kFlattenMasksNote>& p);

// The automate rows, in table order: Fit Image, Batch, Image Processor.
CommandSpec fit_image_row();
CommandSpec batch_row();
CommandSpec image_processor_row();
CommandSpec conditional_mode_change_row();
CommandSpec load_files_into_stack_row();
CommandSpec flatten_all_layer_effects_row();
CommandSpec flatten_all_masks_row();

}  // namespace brevanto::file_cmds
