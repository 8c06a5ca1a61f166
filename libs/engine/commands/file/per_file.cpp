// Per-file processing and the shared naming operations (per_file.hpp).
#include "engine/commands/file/per_file.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <system_error>
#include <utility>

#include "base/thread.hpp"
#include "base/unicode_case.hpp"
#include "base/unicode_class.hpp"
#include "base/utf8.hpp"
#include "doc/model/document.hpp"
#include "format/store/input_file.hpp"
#include "engine/commands/file/layer_export.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/automate/automate_cmds.hpp"
#include "engine/editing/output_file.hpp"
#include "engine/session/session.hpp"

namespace brevanto::file_cmds {

namespace per_file_impl {

namespace fs = std::filesystem;

// Extensions are stored in lower case without the dot, as is_image_extension compares them byte
// for byte. The array size must match the entries: a larger one would leave empty entries at the
// end, and a file named "x." would then pass as an image.
constexpr std::array<std::string_view, 39> kImageExtensions{
    "pdn", "ora",  "psd",  "psb", "qvelt", "png", "jpg",  "jpeg", "tif", "tiff",
    "webp", "gif", "bmp",  "tga", "exr",   "hdr", "qoi",  "ico",  "pnm", "ppm",
    "pgm", "fits", "fit",  "fts", "heic",  "heif", "hif", "dng",  "cr2", "nef",
    "nrw", "arw",  "pef",  "svg", "svgz",  "af",  "afdesign", "afphoto", "afpub"};

// "input", else "files": the value naming a command's inputs.
struct InputKeys {
  // Both are kept as raw JSON values, so that batch_inputs_of can tell a folder from an array and
  // give its own message for anything else.
  std::optional<json::Value> input;
  std::optional<json::Value> files;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("input", self.input);
    v.opt("files", self.files);
  }
};

// The path made absolute with links and "." / ".." resolved as far as it exists.
std::optional<fs::path> resolved(std::string_view p) {
  std::error_code ec;
  fs::path abs = fs::absolute(fs::path(std::string(p)), ec);
  if (ec) return std::nullopt;
  // weakly_canonical follows links only through the part that exists and tidies the rest as text,
  // so an output not yet written can be compared too: with /a/link pointing to /b,
  // "/a/link/new.png" becomes "/b/new.png".
  fs::path r = fs::weakly_canonical(abs, ec);
  if (ec) return std::nullopt;
  return r;
}

// Shared by batch_inputs and batch_inputs_of, so that absent keys, a wrong type and parameters
// that are not an object all give the same text.
EngineError missing_input(std::string_view id) {
  return EngineError::invalid_params(id, "missing \"input\" (folder or array of files)");
}

}  // namespace per_file_impl

// Only looks; the name is claimed by record. Lower-casing makes "out/X.png" collide with
// "out/x.png", which a case-insensitive file system would store as one file.
std::optional<std::string> OutputClaims::check(std::string_view output) const {
  const auto it = claims_.find(unicode::to_lower(output));
  if (it == claims_.end()) return std::nullopt;
  return "not written: " + std::string(output) + " already holds the result of " + it->second +
         " from this run (same output name)";
}

// Call it only once the output is really written, since check then tells later inputs that this
// one's result is there.
void OutputClaims::record(std::string_view output, std::string_view input) {
  claims_.insert_or_assign(unicode::to_lower(output), std::string(input));
}

// Gives the extension without a dot, which the caller adds. With "same", "photo.JPG" gives "jpg"
// and "a.b.TIF" gives "tif"; with the format "..PNG" the result is "png" whatever the input.
std::string output_extension(std::string_view input, std::string_view format) {
  if (format == "same") {
    const std::string_view name = last_component(input);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return "png";
    return unicode::ascii_lower(name.substr(dot + 1));
  }
  while (format.starts_with('.')) format.remove_prefix(1);
  return unicode::ascii_lower(format);
}

// Compares in two ways: first the resolved paths, which works even when the output does not exist
// yet, then the identity of the files on disk.
std::optional<std::string> same_as_input(std::string_view output, std::string_view input) {
  using namespace per_file_impl;
  const std::string out(output);
  const std::string in(input);
  // c_str() ends at the first NUL for stat, so such a path would be compared under a shortened
  // name.
  if (out.find('\0') != std::string::npos || in.find('\0') != std::string::npos) return std::nullopt;
  const auto a = resolved(output);
  const auto b = resolved(input);
  bool same = a && b && *a == *b;
  struct stat sa {};
  struct stat sb {};
  // Catches one file under two resolved paths, such as hard links. Both must exist for this. The
  // inode is compared together with the device because inode numbers repeat between file systems.
  if (!same && ::stat(out.c_str(), &sa) == 0 && ::stat(in.c_str(), &sb) == 0)
    same = sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (!same) return std::nullopt;
  return "not written: " + out + " is the input file itself; choose another output folder or format";
}

// Works through the inputs in order, each within its own call of `one`, whose first error ends
// that input only. An input's name conflicts and export roots are checked before its file is read,
// so a refused output costs no decoding.
json::Value process_files(const Session& caller, const std::vector<std::string>& inputs,
                          std::string_view folder, std::string_view format, const SaveOpts& options,
                          const StepFn& step) {
  json::Array files;
  json::Array errors;
  OutputClaims claims;
  // Every input of the run, resolved once: an output may not replace another input either
  // (x.jpg converted to PNG next to an x.png that is also an input would destroy it).
  std::map<std::filesystem::path, std::string> input_paths;
  // The same index by device and inode, for an output that reaches an input through a hard link
  // rather than by its path.
  std::map<std::pair<dev_t, ino_t>, std::string> input_nodes;
  for (const std::string& input : inputs) {
    if (input.find('\0') != std::string::npos) continue;
    // emplace keeps the first entry, so when an input is listed under several spellings the
    // message names the first of them.
    if (auto r = per_file_impl::resolved(input)) input_paths.emplace(*r, input);
    struct stat st {};
    if (::stat(input.c_str(), &st) == 0) input_nodes.emplace(std::pair{st.st_dev, st.st_ino}, input);
  }
  // Finds which input of the run, if any, the output would replace: by resolved path first, then
  // by file identity. With the inputs x.jpg and x.png, the format "png" and their own folder as
  // output, x.jpg would write x.png, so it is refused with x.png named.
  const auto other_input = [&](const std::string& output, const std::string& input) -> std::optional<std::string> {
    if (output.find('\0') != std::string::npos) return std::nullopt;
    const std::string* hit = nullptr;
    if (auto r = per_file_impl::resolved(output))
      if (auto it = input_paths.find(*r); it != input_paths.end()) hit = &it->second;
    struct stat st {};
    if (hit == nullptr && ::stat(output.c_str(), &st) == 0)
      if (auto it = input_nodes.find({st.st_dev, st.st_ino}); it != input_nodes.end()) hit = &it->second;
    // A hit on the current input is not a conflict with another one; same_as_input has its own
    // message for that case and runs just before.
    if (hit == nullptr || *hit == input) return std::nullopt;
    return "not written: " + output + " is the input file " + *hit +
           " of this run; choose another output folder or format";
  };
  for (const std::string& input : inputs) {
    // Only the stem of the input is carried over, not its folder, so a/x.jpg and b/x.jpg both aim
    // at x.png in `folder`; `claims` lets only the first that succeeds have it.
    const std::string output = join(folder, std::string(stem(input)) + "." + output_extension(input, format));
    auto one = [&]() -> std::expected<void, EngineError> {
      if (auto conflict = claims.check(output)) return std::unexpected(EngineError::failed(std::move(*conflict)));
      if (auto same = same_as_input(output, input)) return std::unexpected(EngineError::failed(std::move(*same)));
      if (auto other = other_input(output, input)) return std::unexpected(EngineError::failed(std::move(*other)));
      if (!layer_menu_cmds::export_allowed(caller, output))
        return std::unexpected(
            EngineError::failed("not written: " + output + " lies outside the folders exports may write to"));
      auto bytes = read_input_file(caller.read_roots, input);
      if (!bytes) return std::unexpected(EngineError::failed(input + ": " + bytes.error()));
      // A fresh session per input: nothing of one input reaches another or the caller.
      Session per_file;
      // The roots must be set before the step runs, because its commands are held to the limits of
      // this session, not of the caller's.
      per_file.export_roots = caller.export_roots;
      per_file.read_roots = caller.read_roots;
      // One level deeper: a batch whose steps run batches (a droplet that runs itself) ends
      // at the nesting bound rather than overflowing the stack.
      const automate_cmds::RunState& calling = automate_cmds::run_state_of(caller);
      automate_cmds::RunState& runs = automate_cmds::run_state(per_file);
      runs.step_depth = calling.step_depth + 1;
      runs.running_droplets = calling.running_droplets;
      // The caller's refusals hold for its steps too (an automation client's authorization).
      per_file.pre_dispatch = caller.pre_dispatch;
      auto doc = import(last_component(input), *bytes);
      if (!doc) return std::unexpected(std::move(doc.error()));
      // Nothing reads the file's bytes after the import. clear() alone would keep the capacity, so
      // the buffer is also shrunk, to avoid holding it beside the decoded document while the step
      // runs.
      bytes->clear();
      bytes->shrink_to_fit();
      per_file.add_document(std::move(*doc), input);
      if (auto r = step(per_file); !r) return r;
      // Looked up only after the step, which may have closed the input or made another document
      // active. What is active now is what gets saved; with nothing open the input fails.
      const DocState* st = per_file.active_state();
      if (st == nullptr) return std::unexpected(EngineError::no_active_document());
      // The steps may have written the output path itself (a Save a Copy step): the check
      // against the input holds for the final write too.
      if (auto same = same_as_input(output, input)) return std::unexpected(EngineError::failed(std::move(*same)));
      auto saved = save_doc(*st->doc, output, options);
      if (!saved) return std::unexpected(std::move(saved.error()));
      return {};
    };
    if (auto r = one(); r) {
      // Claimed only after a successful save: if a/x.jpg fails to decode, b/x.jpg may still write
      // x.png.
      claims.record(output, input);
      files.emplace_back(output);
    } else {
      errors.emplace_back(json::Object{{"error", json::Value(r.error().message())}, {"file", json::Value(input)}});
    }
  }
  // Both arrays are present even when empty. "files" lists the output paths, while the "file" of
  // an error is the input as the caller gave it.
  return json::Value(json::Object{{"errors", json::Value(std::move(errors))}, {"files", json::Value(std::move(files))}});
}

// A string is taken as a folder, never as a single file. Array elements that are not strings are
// skipped, and an empty array gives an empty list rather than an error.
std::expected<std::vector<std::string>, EngineError> batch_inputs_of(const json::Value* input, std::string_view id) {
  if (input == nullptr) return std::unexpected(per_file_impl::missing_input(id));
  if (const std::string* folder = input->if_string()) return list_images(*folder);
  const json::Array* list = input->if_array();
  if (list == nullptr) return std::unexpected(per_file_impl::missing_input(id));
  std::vector<std::string> out;
  for (const json::Value& v : *list)
    if (const std::string* p = v.if_string()) out.push_back(*p);
  return out;
}

std::expected<std::vector<std::string>, EngineError> batch_inputs(const json::Value& params, std::string_view id) {
  if (!params.is_object()) return std::unexpected(per_file_impl::missing_input(id));
  auto keys = commands::read_params<per_file_impl::InputKeys>(params, id);
  if (!keys) return std::unexpected(std::move(keys.error()));
  // "input" wins whenever it was read, even with an unusable type: "files" is then not tried and
  // the call is refused. The pointer refers into `keys`, which outlives the call below.
  const json::Value* v = keys->input ? &*keys->input : keys->files ? &*keys->files : nullptr;
  return batch_inputs_of(v, id);
}

// Expects the extension already lower-cased and without its dot: "jpg" is found, "JPG" and ".jpg"
// are not.
bool is_image_extension(std::string_view lower_ext) {
  return std::find(per_file_impl::kImageExtensions.begin(), per_file_impl::kImageExtensions.end(), lower_ext) !=
         per_file_impl::kImageExtensions.end();
}

std::expected<std::vector<std::string>, EngineError> list_images(std::string_view folder) {
  namespace fs = std::filesystem;
  const std::string dir(folder);
  // The system call would stop at the NUL and list a different, shorter path.
  if (dir.find('\0') != std::string::npos)
    return std::unexpected(EngineError::failed(dir + ": file name contained an unexpected NUL byte"));
  std::error_code ec;
  fs::directory_iterator it(fs::path(dir), ec);
  if (ec) return std::unexpected(EngineError::failed(dir + ": " + system_error_text(ec.value())));
  std::vector<std::string> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    std::error_code sec;
    if (!fs::is_regular_file(it->path(), sec) || sec) continue;  // follows links
    const std::size_t dot = name.rfind('.');
    // A dot in first place marks a hidden file, not an extension, so ".png" is passed over like a
    // name without a dot.
    if (dot == std::string::npos || dot == 0) continue;
    const std::string ext = name.substr(dot + 1);
    // Lower-casing serves the test only: "Photo.JPG" is recognised and listed with its case
    // unchanged.
    if (!utf8::is_well_formed(ext) || !is_image_extension(unicode::ascii_lower(ext))) continue;
    const std::string path = dir.ends_with('/') ? dir + name : dir + "/" + name;
    out.push_back(utf8::decode_lossy(path));
  }
  // Directory order is unspecified. Sorting keeps runs repeatable, including which of two inputs
  // with the same output name is written and which is refused.
  std::sort(out.begin(), out.end());
  return out;
}

// A null pointer, a value of another type and an empty string all count as missing and give the
// same message.
std::expected<std::string, EngineError> str_param(const json::Value* value, std::string_view key,
                                                  std::string_view id) {
  if (value != nullptr)
    if (const std::string* t = value->if_string(); t != nullptr && !t->empty()) return *t;
  return std::unexpected(EngineError::invalid_params(id, "missing \"" + std::string(key) + "\""));
}

// The text is returned untouched; leading dots, case and the word "same" are left to
// output_extension or files_output.
std::expected<std::string, EngineError> format_param(const std::optional<json::Value>& value,
                                                     std::string_view fallback, std::string_view id) {
  if (!value || value->is_null()) return std::string(fallback);
  if (const std::string* f = value->if_string()) return *f;
  return std::unexpected(EngineError::invalid_params(id, commands::invalid_type_text("format", *value, "a string")));
}

std::expected<FilesOutput, EngineError> files_output(const Session& s, const std::optional<json::Value>& dir,
                                                     const std::optional<json::Value>& output, std::string format,
                                                     const SaveOptsParams& keys, std::string_view id) {
  auto folder = str_param(dir ? &*dir : nullptr, "dir", id);
  // An unusable "dir" is not an error by itself. Its message is replaced by that of this second
  // attempt, so when neither key serves, the refusal names "output".
  if (!folder) folder = str_param(output ? &*output : nullptr, "output", id);
  if (!folder) return std::unexpected(std::move(folder.error()));
  while (format.starts_with('.')) format.erase(0, 1);
  auto options = SaveOpts::from_record(keys, image_previews_pref(s), id);
  if (!options) return std::unexpected(std::move(options.error()));
  return FilesOutput{std::move(*folder), unicode::ascii_lower(format), *options};
}

// The parameters are read before the document is looked up, so a bad folder or save option is
// reported even when nothing is open.
std::expected<ToFilesSource, EngineError> to_files_source(const Session& s, const ToFilesParams& p,
                                                          std::string_view id) {
  auto out = files_output(s, p.dir, p.output, p.format.value_or("png"),
                          SaveOptsParams{p.quality, p.tiff_layers, p.tga_bits}, id);
  if (!out) return std::unexpected(std::move(out.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // A prefix given as an empty string is kept empty; only a prefix left out falls back to the
  // document's name.
  std::string prefix = p.prefix ? *p.prefix : std::string(stem(st->doc->name));
  return ToFilesSource{std::move(*out), st->doc, st->path, std::move(prefix)};
}

// Both refusals come before save_doc, so a refused export leaves the disk as it was. A document
// without its own path skips the second check.
std::expected<void, EngineError> save_export_file(const Session& s, std::string_view label, const std::string& path,
                                                  const Document& doc, const ToFilesSource& from) {
  // A caller the session restricts writes only inside its roots, and no output ever
  // replaces the document's own file.
  if (!export_allowed(s, path))
    return std::unexpected(EngineError::failed(std::string(label) + " may not write " + path +
                                               ": it lies outside the folders exports may write to"));
  if (from.own_path)
    if (auto same = same_as_input(path, *from.own_path)) return std::unexpected(EngineError::failed(std::move(*same)));
  auto saved = save_doc(doc, path, from.out.options);
  if (!saved) return std::unexpected(std::move(saved.error()));
  return {};
}

std::string join(std::string_view folder, std::string_view name) {
  // Without this case an empty folder would give "/x.png", a file in the root directory, instead
  // of a relative name.
  if (folder.empty()) return std::string(name);
  if (folder.ends_with('/') || folder.ends_with('\\')) return std::string(folder) + std::string(name);
  return std::string(folder) + "/" + std::string(name);
}

// Replaces code point by code point, then trims the ends. " .a/b. " maps to " .a_b. ", loses its
// outer spaces, then its outer dots, and ends as "a_b". As "/" is never kept, the result cannot
// add a folder level to a path.
std::string sanitize(std::string_view text) {
  // Invalid bytes are replaced first, so that the loop below steps through well-formed text and
  // `len` always lands on the next code point.
  const std::string clean = utf8::decode_lossy(text);
  std::u32string mapped;
  for (std::size_t i = 0; i < clean.size();) {
    auto [c, len] = utf8::code_point_at(clean, i);
    i += len;
    const bool keep = unicode::is_alphanumeric(c) || c == U' ' || c == U'-' || c == U'.' || c == U'_';
    mapped.push_back(keep ? c : U'_');
  }
  std::size_t b = 0;
  std::size_t e = mapped.size();
  while (b < e && utf8::is_white_space(mapped[b])) ++b;
  while (e > b && utf8::is_white_space(mapped[e - 1])) --e;
  while (b < e && mapped[b] == U'.') ++b;
  while (e > b && mapped[e - 1] == U'.') --e;
  // Reached by text such as "..." or blanks. A text of other symbols is not empty here: "/" gives
  // "_".
  if (b == e) return "layer";
  std::string out;
  for (std::size_t i = b; i < e; ++i) utf8::append(out, mapped[i]);
  return out;
}

// Tries numbers upwards until one is free, which must happen as the open documents are finite.
// With "Untitled-1" and "Untitled-3" open it returns "Untitled-2", so gaps are filled again.
std::optional<std::string> template_name(const Session& s, std::string_view path) {
  if (extension(path) != "psdt") return std::nullopt;
  for (std::size_t n = 1;; ++n) {
    std::string candidate = "Untitled-" + std::to_string(n);
    const bool taken = std::any_of(s.docs.begin(), s.docs.end(),
                                   [&](const DocState& st) { return st.doc && st.doc->name == candidate; });
    if (!taken) return candidate;
  }
}

}  // namespace brevanto::file_cmds
