// Batch lens correction ("file.automate.lensCorrection"): Lens Correction run on every
// image of a folder or a list of files through the per-file service, each file in a
// throw-away session of its own; layered files are flattened first. "profile" defaults to
// "auto", so every file is corrected for the focal length of its own EXIF data.
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/file/per_file.hpp"
#include "engine/commands/lens_correction/lens_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/session.hpp"

namespace brevanto::lens_cmds {

namespace {

constexpr std::string_view kBatchId = "file.automate.lensCorrection";
constexpr std::string_view kAutomateMenu[] = {"File", "Automate"};

// The ellipsis stands for the filter's own keys, which BatchRecord does not list and lens_batch
// passes on unread.
constexpr std::string_view kBatchSummary =
    R"({"input":folder|[files],"output":folder,"format":"same|jpg|png|tif|psd","quality":0..12?, …Filter › Lens Correction params ("profile" defaults to "auto")})";

// The keys the batch reads itself; every other key goes on to each file's Lens Correction.
struct BatchRecord {
  // Kept as raw JSON, because the file_cmds helpers do the parsing. Of `profile` only the presence
  // matters here: its value reaches each file inside the copied parameters.
  std::optional<json::Value> input, files, output, format, quality, profile;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    using commands::Param;
    v.opt(Param{.key = "input",
                .shown = "folder|[files]",
                .bare = true,
                .own_type_rule = true,
                .takes = record::json_type::string | record::json_type::sequence},
          self.input);
    // Looked at only when `input` is absent; with both given, `input` wins.
    v.hidden("files", self.files);
    v.opt(Param{.key = "output",
                .shown = "folder",
                .bare = true,
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.output);
    v.opt(Param{.key = "format",
                .shown = R"("same|jpg|png|tif|psd")",
                .bare = true,
                .takes = record::json_type::string},
          self.format);
    // lens_batch does not use this field itself, since the save options are built from the whole
    // `params`.
    v.opt(
        Param{
            .key = "quality", .shown = "0..12?", .bare = true, .takes = record::json_type::number},
        self.quality);
    v.opt(Param{.key = "profile",
                .shown = R"("none|auto|generic"="auto")",
                .bare = true,
                .takes = record::json_type::string},
          self.profile);
  }
};

}  // namespace

std::expected<json::Value, EngineError> lens_batch(Session& s, const json::Value& params) {
  // Inputs, output, format and save options are checked in this order and each failure returns at
  // once, so the first one is reported and process_files is not reached.
  auto keys = commands::read_params<BatchRecord>(params, kBatchId);
  if (!keys) return std::unexpected(std::move(keys.error()));
  // 1. to 3.
  auto inputs = file_cmds::batch_inputs_of(keys->input   ? &*keys->input
                                           : keys->files ? &*keys->files
                                                         : nullptr,
                                           kBatchId);
  if (!inputs) return std::unexpected(std::move(inputs.error()));
  auto output = file_cmds::str_param(keys->output ? &*keys->output : nullptr, "output", kBatchId);
  if (!output) return std::unexpected(std::move(output.error()));
  auto format = file_cmds::format_param(keys->format, "same", kBatchId);
  if (!format) return std::unexpected(std::move(format.error()));
  // 4. What each file's Lens Correction gets.
  json::Value filter = params;
  // Edits a copy, because SaveOpts::from_params below still needs the batch keys in `params`. For
  // example {"input":"a","output":"b","scale":90} becomes {"scale":90,"profile":"auto"}.
  if (json::Object* o = filter.if_object()) {
    for (const char* k : {"input", "files", "output", "format", "quality"})
      o->erase(std::string(k));
    // Fills in a missing profile only. A given "none" stays, and without this line a missing one
    // would fall to the filter's own default, which is "none".
    if (!keys->profile) o->insert_or_assign("profile", json::Value(std::string("auto")));
  }
  // 5. and 6.
  auto options =
      file_cmds::SaveOpts::from_params(params, file_cmds::image_previews_pref(s), kBatchId);
  if (!options) return std::unexpected(std::move(options.error()));
  // The callback holds `filter` by reference, so it must not be called after this function has
  // returned.
  return file_cmds::process_files(
      s, *inputs, *output, *format, *options,
      [&filter](Session& one) -> std::expected<void, EngineError> {
        const DocState* st = one.active_state();
        // The filter works on one target layer, so several layers are merged first; a single layer
        // goes to it as it is. A failed flatten returns here and the filter is not run on that
        // file.
        if (st != nullptr && st->doc->layers.size() > 1)
          if (auto r = one.execute("layer.flattenImage", json::Value(json::Object{})); !r)
            return std::unexpected(std::move(r.error()));
        if (auto r = one.execute("filter.lensCorrection", filter); !r)
          return std::unexpected(std::move(r.error()));
        return {};
      });
}

CommandSpec lens_batch_row() {
  // Enabled without an open document: lens_batch does not ask `s` for an active one, as each file
  // is opened in its own session.
  CommandSpec row{.id = kBatchId,
                  .label = "Lens Correction…",
                  .menu = kAutomateMenu,
                  .params = kBatchSummary,
                  .enabled = brush_cmds::always,
                  .run = lens_batch,
                  .shortcut = std::nullopt,
                  .recordable = true,
                  .schema = nullptr,
                  .traits = 0};
  // The schema comes from BatchRecord, which knows the batch keys alone; the summary is set after
  // it and also points to the filter's keys.
  return commands::with_summary(commands::with_schema<BatchRecord>(row), kBatchSummary);
}

}  // namespace brevanto::lens_cmds
