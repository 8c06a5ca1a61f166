// Per-file processing: the machinery of the commands that run the same work over many
// image files (Batch, Image Processor) and the naming operations the file commands share.
//
// process_files opens each input in a fresh throw-away Session (default preferences and
// colour settings; the caller's session is never touched), runs the caller's step on it
// through that session's own dispatch, and saves the active document afterwards with the
// run's save options through save_doc (export front door, atomic write). One input's
// failure never stops the run: it becomes an entry {"file", "error"} of the result.
//
// An output is refused, as that input's error, when
//   - an earlier input of the run already wrote that name (OutputClaims, compared after full
//     Unicode lower-casing and nothing else), or
//   - it is the input itself once links and "." / ".." are resolved (or the same file on
//     disk): a "same" format into the input's own folder would otherwise replace the
//     original, after a lossy re-encode in the Image Processor.
// Inputs are read with the bounded reader of named files (read_input_file: regular files
// only, inside the caller's read roots), outputs go only where the calling
// session's export roots allow, and the per-file session keeps the caller's read and
// export roots and its pre-dispatch check, so a step cannot reach further than the caller
// could.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct Document;

namespace file_cmds {

// The work done on one input: the per-file session holds the input as its active
// document; success or the input's failure.
using StepFn = std::function<std::expected<void, EngineError>(Session&)>;

// The output names a run has written, keyed by the fully lower-cased path.
class OutputClaims {
 public:
  // Nothing, or "not written: {output} already holds the result of {input} from this run
  // (same output name)".
  std::optional<std::string> check(std::string_view output) const;
  void record(std::string_view output, std::string_view input);

 private:
  std::unordered_map<std::string, std::string> claims_;
};

// The output extension for an input: with format "same" the input name's extension
// (ASCII-lowered; "png" when it has no "."), else the format without leading "."s,
// ASCII-lowered.
std::string output_extension(std::string_view input, std::string_view format);

// Runs `step` over every input as described above: {"files": [...], "errors": [...]}.
// `caller` gives the export and read roots; it is not changed.
json::Value process_files(const Session& caller, const std::vector<std::string>& inputs,
                          std::string_view folder, std::string_view format,
                          const SaveOpts& options, const StepFn& step);

// The reason an output may not be written for `input`, or nothing: the two resolve to the
// same file (links and "." / ".." resolved, or the same file on disk).
std::optional<std::string> same_as_input(std::string_view output, std::string_view input);

// The inputs a command's "input" (else "files") names: a folder's images (list_images), or
// an array's strings in order. Anything else: InvalidParams for `id`,
// "missing \"input\" (folder or array of files)".
std::expected<std::vector<std::string>, EngineError> batch_inputs(const json::Value& params,
                                                                  std::string_view id);
// The same from the value already taken (null pointer: neither key was there).
std::expected<std::vector<std::string>, EngineError> batch_inputs_of(const json::Value* input,
                                                                     std::string_view id);

// The folder's regular files (links followed, one level) with an image extension, sorted
// by their path text byte for byte; "{folder}: {system error}" when it can't be listed.
std::expected<std::vector<std::string>, EngineError> list_images(std::string_view folder);
// Whether the lower-cased extension is one of the image extensions list_images keeps.
bool is_image_extension(std::string_view lower_ext);

// The value when it is a non-empty string; else InvalidParams for `id`, "missing \"{key}\"".
std::expected<std::string, EngineError> str_param(const json::Value* value, std::string_view key,
                                                  std::string_view id);
// The output format a batch run writes ("format" of Batch, Image Processor, a droplet and
// the Lens Correction batch): the text given, `fallback` when left out or null; a value of
// another type is refused with the record reader's "`format`: invalid type: …, expected a
// string", never read as the fallback.
std::expected<std::string, EngineError> format_param(const std::optional<json::Value>& value,
                                                     std::string_view fallback, std::string_view id);

// What every "… to Files" export reads first: the folder ("dir" when a non-empty string,
// else "output", by str_param), the extension (`format` with its leading dots dropped, in
// lower case) and the save options of SaveOpts::from_record.
struct FilesOutput {
  std::string folder;
  std::string extension;
  SaveOpts options;
};
std::expected<FilesOutput, EngineError> files_output(const Session& s, const std::optional<json::Value>& dir,
                                                     const std::optional<json::Value>& output, std::string format,
                                                     const SaveOptsParams& keys, std::string_view id);

// The parameters every "… to Files" export of the open document shares: where ("dir",
// else "output"), the format, the file names' prefix and the save options. A command's
// record derives from it and lists lead_fields, its own keys, then save_fields.
struct ToFilesParams {
  std::optional<json::Value> dir;
  std::optional<json::Value> output;  // read when "dir" is not a non-empty string
  std::optional<std::string> format;
  std::optional<std::string> prefix;
  std::optional<double> quality;
  bool tiff_layers = false;
  std::optional<json::Value> tga_bits;
  template <class Self, class V>
  static void lead_fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "dir", .own_type_rule = true, .takes = record::json_type::string},
          self.dir);
    v.opt(commands::Param{.key = "output", .takes = record::json_type::string}, self.output);
    v.opt("format", self.format);
    v.opt("prefix", self.prefix);
  }
  template <class Self, class V>
  static void save_fields(Self& self, V& v) {
    SaveOptsParams::fields(self, v);
  }
};

// What such an export writes from: its output (files_output, the format "png" when none is
// given), the active document as it is now (the exports never change the session's copy),
// that document's own file, and the prefix (the document name's stem unless given).
struct ToFilesSource {
  FilesOutput out;
  std::shared_ptr<const Document> doc;
  std::optional<std::string> own_path;
  std::string prefix;
};
std::expected<ToFilesSource, EngineError> to_files_source(const Session& s, const ToFilesParams& p,
                                                          std::string_view id);

// Saves one file of such an export: refused with "{label} may not write {path}: it lies
// outside the folders exports may write to" where the session's export roots do not
// reach, and when it is the document's own file; the save's error otherwise.
std::expected<void, EngineError> save_export_file(const Session& s, std::string_view label, const std::string& path,
                                                  const Document& doc, const ToFilesSource& from);

// The folder and the name: the name alone for an empty folder, no separator added after a
// folder ending in "/" or "\".
std::string join(std::string_view folder, std::string_view name);

// Letters and digits of any script, space, "-", "." and "_" kept, everything else "_"; then
// white space and "."s trimmed at both ends; "layer" when nothing is left.
std::string sanitize(std::string_view text);

// For a template file (extension "psdt"): "Untitled-N" with the smallest N from 1 that no
// open document is named (byte for byte); nothing for any other path.
std::optional<std::string> template_name(const Session& s, std::string_view path);

}  // namespace file_cmds
}  // namespace brevanto
