// The engine's file services: reading, importing, naming, exporting and writing files.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "base/json.hpp"
#include "base/thread.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/file/encode_rows.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/commands/file/per_file.hpp"
#include "engine/commands/file/layer_export.hpp"
#include "engine/commands/file/open_job.hpp"
#include "format/store/input_file.hpp"
#include "engine/jobs/job_ctx.hpp"
#include "engine/jobs/linked_reads.hpp"
#include "engine/session/engine_error.hpp"
#include "engine/prefs/preferences.hpp"
#include "format/store/path_roots.hpp"
#include "engine/session/session.hpp"
#include "format/store/atomic_file.hpp"
#include "io/export.hpp"
#include "io/flat/flat_export.hpp"
#include "io/flat/flat_import.hpp"
#include "io/import.hpp"

namespace brevanto::file_cmds {

namespace {

// Carries documents between files, byte buffers and the session, and holds the path and option
// helpers the file commands share. Opening as another format goes from a name to read_document,
// then through naming and colour policy, and ends with the document added to the session. Saving
// turns SaveOpts into io::ExportOptions, encodes the whole file in memory and then writes it.
// Reader and exporter errors become an EngineError that starts with the path or name. The state
// shared between calls is the Session passed in, plus the linked-read authority looked up while an
// export runs.
constexpr std::uint32_t kSvgGroupDepth = 100;

// The system's own text for its error codes, the reader's message otherwise (the open
// job words its failures the same way).
std::string read_failure(const IoError& e) {
  return e.os_code() != 0 ? system_error_text(e.os_code()) : e.message();
}

// Fields the caller left unset keep the defaults of io::ExportOptions. In particular, lossless
// WebP is switched off just when a quality was given, because a quality number has meaning for
// lossy output.
io::ExportOptions export_options(const SaveOpts& o) {
  io::ExportOptions out;
  if (o.quality) {
    // One 0 to 12 setting drives both JPEG and WebP: a quality of 6 becomes 51 for each.
    const std::uint8_t q = export_quality(*o.quality);
    out.encode.jpeg_quality = q;
    out.encode.webp_quality = q;
    out.encode.webp_lossless = false;
  }
  out.layered_tiff = o.tiff_layers;
  out.psd_preview = o.previews;
  if (o.tga_bits) out.tga_bits = *o.tga_bits == TgaBits::Bits32 ? io::TgaBits::Bits32 : io::TgaBits::Bits24;
  // A linked smart object's file embedded into a PSD is read as the smart-object renderer
  // reads it: the one bounded reader of named files, asking the command's automation hook
  // and staying inside its read roots.
  out.read_linked = [](std::string_view path) -> std::expected<std::vector<std::uint8_t>, std::string> {
    // The authority is looked up when the exporter calls this, not when the options are built, so
    // the export has to run while the command's authority is still current.
    const linked_reads::Authority* authority = linked_reads::current();
    // A hook that returns true refuses the read. The question is put before the file is touched,
    // so a refused path is never opened here.
    if (authority != nullptr && authority->hook != nullptr &&
        authority->hook(authority->command, json::Value(json::Object{{"path", json::Value(std::string(path))}})))
      return std::unexpected(std::string("the automation client may not read it"));
    // Without a current authority there are no roots to apply, and the read falls back to
    // kReadAnywhere.
    return read_input_file(authority != nullptr ? authority->roots : kReadAnywhere, path);
  };
  return out;
}

// Common encoding step of encode and save_doc. Nothing is written here: the path serves the
// exporter and the error text, and the bytes come back to the caller.
std::expected<io::ExportResult, EngineError> export_with(const Document& doc, std::string_view path,
                                                         const SaveOpts& options) {
  auto r = io::export_(doc, path, export_options(options));
  if (!r) return std::unexpected(EngineError::failed(std::string(path) + ": " + r.error().message()));
  return std::move(*r);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, EngineError> read_file(std::string_view path) {
  const std::string p(path);
  // The path ends up as a C string for the system, which stops at the first NUL. Without this test
  // "a.psd\0x" could open "a.psd", a different file from the one named.
  if (p.find('\0') != std::string::npos)
    return std::unexpected(EngineError::failed(p + ": file name contained an unexpected NUL byte"));
  auto bytes = read_file_with(std::filesystem::path(p), kReadChunk);
  if (!bytes) return std::unexpected(EngineError::failed(p + ": " + read_failure(bytes.error())));
  return std::move(*bytes);
}

std::expected<Document, EngineError> import(std::string_view name, std::span<const std::uint8_t> bytes) {
  auto r = io::import(name, bytes, io::ImportOptions{kSvgGroupDepth, Interrupt{}});
  if (!r) return std::unexpected(EngineError::failed(std::string(name) + ": " + r.error().message()));
  // A file that yields just its preview counts as a failure here, so callers never take the
  // preview for the real document.
  if (r->preview_only) return std::unexpected(EngineError::failed(std::string(name) + ": " + std::string(kPreviewOnly)));
  return std::move(r->document);
}

// Both separators count on every platform, so "C:\art\a.psd" gives "a.psd", and a path ending in a
// separator gives an empty name. The result is a view into the argument and lives no longer than
// the caller's text.
std::string_view last_component(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string_view stem(std::string_view path) {
  const std::string_view name = last_component(path);
  const std::size_t dot = name.rfind('.');
  // A dot in first place belongs to the name, so ".profile" stays whole. Otherwise just the last
  // suffix goes: "a.tar.gz" gives "a.tar".
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

std::optional<std::string> extension(std::string_view path) {
  const std::string_view name = last_component(path);
  const std::size_t dot = name.rfind('.');
  // A leading dot or a trailing one gives no extension, so neither ".psd" nor "photo." has one,
  // although stem shortens "photo." to "photo".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  std::string ext(name.substr(dot + 1));
  // Lowers ASCII letters by hand, independent of the locale, so that "PSD" matches the lowercase
  // literals in saves_in_place.
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext;
}

// Uses the same group depth as import, so an SVG meets one nesting limit on both roads.
OpenSettings command_open_settings(const Session& s) {
  return {.svg_group_depth = kSvgGroupDepth, .memory_mib = s.pref_memory_usage_mb(), .name_reader_failures = true};
}

namespace {

// The name Open As decodes under: the path, or its stem with the override's extension.
std::string open_as_name(std::string_view path, std::optional<std::string_view> override_format) {
  if (!override_format) return std::string(path);
  std::string_view o = *override_format;
  while (o.starts_with('.')) o.remove_prefix(1);
  // The folder is dropped and the override's leading dots are removed first: "/in/photo.dat" with
  // ".png" decodes as "photo.png".
  return std::string(stem(path)) + "." + std::string(o);
}

// Open As through the open road from `source`, the document joining the session.
Result open_as_through_road(Session& s, std::string_view path, OpenSource source,
                            std::optional<std::string_view> override_format, std::optional<std::string_view> own) {
  const std::string name = open_as_name(path, override_format);
  auto r = read_document(source, name, command_open_settings(s), JobCtx{});
  if (!r) return std::unexpected(std::move(r.error()));
  io::ImportResult result = std::move(*r);
  std::optional<std::string> doc_path;
  // A path that template_name answers for gets that untitled name and no path, so a later save
  // cannot land on the template.
  if (auto untitled = template_name(s, path)) {
    result.document.name = std::move(*untitled);
  } else {
    result.document.name = std::string(last_component(path));
    // An import-only result gets no path even when the caller supplied one. It is flagged as
    // opened as a copy further down, once it has its place in the session.
    if (own && !result.import_only) doc_path = std::string(*own);
  }
  // Must run before add_document, which takes the document by move and leaves nothing usable in
  // result.document.
  json::Value color = color_open_policy(s, result.document, s.pref_ignore_exif_profile_tag(), result.own_profile);
  const std::size_t at = s.add_document(std::move(result.document), std::move(doc_path));
  s.docs[at].opened_as_copy = result.import_only;
  json::Array warnings;
  for (std::string& w : result.warnings) warnings.emplace_back(std::move(w));
  return json::Value(json::Object{{"document", json::Value(at)},
                                  {"color", std::move(color)},
                                  {"warnings", json::Value(std::move(warnings))}});
}

}  // namespace

Result open_file_as(Session& s, const std::string& path, std::optional<std::string_view> override_format) {
  // The path is passed twice: as the source to read and as the path the document may keep.
  return open_as_through_road(s, path, OpenSource{OpenSource::Path{path}}, override_format, path);
}

Result open_bytes_as(Session& s, std::string_view path, std::span<const std::uint8_t> bytes,
                     std::optional<std::string_view> override_format, std::optional<std::string_view> source) {
  // The bytes are copied into shared storage, so the source owns them and the caller's buffer need
  // not outlive the call. Here the path just names the document; source is what it may keep as its
  // path.
  auto held = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
  return open_as_through_road(s, path, OpenSource{std::move(held)}, override_format, source);
}

std::expected<std::optional<TgaBits>, EngineError> tga_bits_value(const json::Value* v, std::string_view id) {
  if (v == nullptr || v->is_null()) return std::optional<TgaBits>();
  // The number must be held as a positive integer. The string "24", or a number of another kind,
  // falls through to the refusal below.
  if (const json::Number* n = v->if_number(); n != nullptr && n->kind() == json::Number::Kind::PosInt) {
    if (*n->as_u64() == 24) return std::optional(TgaBits::Bits24);
    if (*n->as_u64() == 32) return std::optional(TgaBits::Bits32);
  }
  return std::unexpected(
      EngineError::invalid_params(id, "`tgaBits` must be 24 or 32, got " + json::write_compact(*v)));
}

// Reads the complete save-option record although one key is wanted, so a failure to read that
// record is returned from here too.
std::expected<std::optional<TgaBits>, EngineError> tga_bits_param(const json::Value& params, std::string_view id) {
  auto keys = commands::read_params<SaveOptsParams>(params, id);
  if (!keys) return std::unexpected(std::move(keys.error()));
  return tga_bits_value(keys->tga_bits ? &*keys->tga_bits : nullptr, id);
}

std::expected<SaveOpts, EngineError> SaveOpts::from_record(const SaveOptsParams& keys, std::string_view image_previews,
                                                           std::string_view id) {
  SaveOpts o;
  // A quality that is not finite is dropped, not refused, and the export then runs with the
  // encoder defaults.
  if (keys.quality && std::isfinite(*keys.quality)) o.quality = *keys.quality;
  o.tiff_layers = keys.tiff_layers;
  // Any preference other than "never" turns the previews on.
  o.previews = image_previews != "never";
  auto bits = tga_bits_value(keys.tga_bits ? &*keys.tga_bits : nullptr, id);
  if (!bits) return std::unexpected(std::move(bits.error()));
  o.tga_bits = *bits;
  return o;
}

std::expected<SaveOpts, EngineError> SaveOpts::from_params(const json::Value& params, std::string_view image_previews,
                                                           std::string_view id) {
  auto keys = commands::read_params<SaveOptsParams>(params, id);
  if (!keys) return std::unexpected(std::move(keys.error()));
  return from_record(*keys, image_previews, id);
}

std::string_view image_previews_pref(const Session& s) { return record::name_of(s.prefs->file_handling.image_previews); }

std::uint8_t export_quality(double quality) {
  // Maps 0 to 12 linearly onto 1 to 100 and clamps what lies outside. For 10 this gives 10 / 12 *
  // 99 + 1 = 83.5, which the next line rounds half up to 84.
  const double q = std::clamp(quality, 0.0, 12.0) / 12.0 * 99.0 + 1.0;
  return static_cast<std::uint8_t>(std::clamp(std::floor(q + 0.5), 1.0, 100.0));
}

std::expected<std::pair<std::vector<std::uint8_t>, std::vector<std::string>>, EngineError> encode(
    const Document& doc, std::string_view path, std::optional<double> quality) {
  SaveOpts o;
  o.quality = quality;
  auto r = export_with(doc, path, o);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::pair{std::move(r->bytes), std::move(r->warnings)};
}

std::expected<std::pair<std::vector<std::uint8_t>, std::vector<std::string>>, EngineError> encode_jpeg_rows(
    const Document& doc, std::string_view path, std::optional<double> quality, const codecs::jpeg::RowReader& rows) {
  SaveOpts o;
  o.quality = quality;
  // The pixels come through rows, not from a rendering started here. The path does not take part
  // in the export and is used for the error text alone.
  auto r = io::export_jpeg_rows(doc, export_options(o), rows);
  if (!r) return std::unexpected(EngineError::failed(std::string(path) + ": " + r.error().message()));
  return std::pair{std::move(r->bytes), std::move(r->warnings)};
}

std::expected<std::vector<std::string>, EngineError> save_doc(const Document& doc, std::string_view path,
                                                              const SaveOpts& options) {
  // Encoding finishes before write_file is called, so a document that cannot be encoded leaves an
  // existing file at the path as it was. Warnings are returned after a successful write; a failed
  // write returns its error alone.
  auto r = export_with(doc, path, options);
  if (!r) return std::unexpected(std::move(r.error()));
  if (auto w = write_file(path, r->bytes); !w) return std::unexpected(std::move(w.error()));
  return std::move(r->warnings);
}

std::expected<std::vector<std::string>, EngineError> save_doc(const Document& doc, std::string_view path,
                                                              std::optional<double> quality) {
  SaveOpts o;
  o.quality = quality;
  return save_doc(doc, path, o);
}

bool saves_in_place(std::string_view path) {
  const auto ext = extension(path);
  // PSD and PSB count only once the export door writes them: a document opened from a
  // .psd is saved through Save As meanwhile, never refused by its own Save.
  return (ext == "psd" || ext == "psb" || ext == "ora" || ext == "qvelt") && io::writes(*ext);
}

// Answers with the reason the command is unavailable, or nothing when it may run; can_revert
// follows the same convention.
std::optional<std::string> native_doc(const Session& s) {
  if (s.active_state() == nullptr) return std::string("no document open");
  return std::nullopt;
}

std::optional<std::string> can_revert(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  if (!st->path) return std::string("the document has never been saved");
  struct stat info {};
  // The NUL test comes first because c_str() would let stat check a shortened path. stat follows
  // symbolic links, so a link to a regular file passes while a folder does not.
  if (st->path->find('\0') != std::string::npos || ::stat(st->path->c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return *st->path + " is not a file on disk";
  return std::nullopt;
}

}  // namespace brevanto::file_cmds
