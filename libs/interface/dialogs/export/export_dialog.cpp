/*
 * Turns an Export As record, a JSON object of format, quality, scale and similar choices, into an
 * image file. Opening the dialog puts the record on the dialog stack; confirming it resolves the
 * source document, checks the output size and asks for a path, and the continuation then resizes,
 * flattens, encodes and writes. Encoding and writing go through the host's services. Quick exports
 * of a document hand the writing to the engine's command, while a layer goes through the confirm
 * flow. The path proposals share app.export_folders, keyed by document id and updated once a path
 * is chosen.
 */
#include "interface/dialogs/export/export_dialog.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "codecs/encode.hpp"
#include "codecs/format.hpp"
#include "codecs/registry.hpp"
#include "color/color.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/file/layer_export.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/files/file_open.hpp"
#include "interface/kit/notices.hpp"
#include "io/export.hpp"

namespace brevanto::interface::export_dialog {

namespace {

namespace fs = std::filesystem;

// The unexpected value converts to an expected of whatever result type the caller returns, so one
// helper serves all the functions here that fail with a text.
std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// A missing key and a value that is not a number both give nothing, so the caller picks one
// default for the two cases.
std::optional<double> number(const json::Object& record, std::string_view key) {
  const auto it = record.find(key);
  if (it == record.end()) return std::nullopt;
  const json::Number* n = it->second.if_number();
  return n != nullptr ? std::optional<double>(n->as_f64()) : std::nullopt;
}

// A format that is missing, not a string or empty counts as PNG, since s() turns the first two
// into an empty text.
std::string format_of(const json::Object& record) {
  const std::string f = s(record, "format");
  return f.empty() ? "png" : f;
}

// Round half away from zero.
std::int64_t round_half_away(double v) { return static_cast<std::int64_t>(std::round(v)); }

// Cuts at the last dot only: "a.b.psd" gives "a.b", and a name without a dot is kept whole.
std::string stem_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

// The default path: "<stem>.<ext>" in the remembered export folder of the document, else
// in the folder of its file, else bare.
std::string default_path(BrevantoApp& app, const DocState& st, std::string_view name, std::string_view ext) {
  // Folders of documents that are no longer open are forgotten.
  std::erase_if(app.export_folders, [&](const auto& entry) {
    // An entry stays only while some open document has its id. The sweep runs on each proposal, so
    // closing a document needs no clean-up of its own.
    return std::ranges::none_of(app.session->docs, [&](const DocState& d) { return d.doc->id.value == entry.first; });
  });
  const std::string file = stem_of(name) + "." + std::string(ext);
  // A document name that carries a directory wins over both folders below: "/a/b.psd" exported as
  // PNG gives "/a/b.png".
  if (fs::path(file).has_parent_path()) return file;
  if (const auto it = app.export_folders.find(st.doc->id.value); it != app.export_folders.end())
    return (fs::path(it->second) / file).string();
  // A stored path that is a bare file name has no folder to offer, so it falls through to the bare
  // name.
  if (st.path && fs::path(*st.path).has_parent_path()) return (fs::path(*st.path).parent_path() / file).string();
  return file;
}

// Whether two paths name one file: the same file on disk, or the same path once normalised.
bool same_file(const std::string& a, const std::string& b) {
  // The error_code overload reports a path that does not exist through ec instead of throwing. It
  // then returns false, and the comparison of the normalised texts decides, for which "a/./b.png"
  // equals "a/b.png".
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}

// The path the save dialog proposes: never the document's own file, which one Return
// and the overwrite question would replace with a flat export; "<stem> copy.<ext>" then,
// as Save a Copy proposes.
std::string proposed_path(const DocState& st, std::string path) {
  // Exporting "/w/pic.png" as PNG proposes "/w/pic copy.png"; exporting it as JPG leaves
  // "/w/pic.jpg" alone unless that is the same file on disk. A document without a path has no file
  // to protect.
  if (!st.path || !same_file(path, *st.path)) return path;
  const fs::path p(path);
  return (p.parent_path() / (p.stem().string() + " copy" + p.extension().string())).string();
}

// The Export As format of the document's own file: the entry whose format the file's
// extension names, when the dialog offers it; PNG otherwise.
std::string own_format(const DocState& st) {
  if (!st.path) return "png";
  const std::optional<codecs::Format> format = codecs::from_extension(*st.path);
  if (!format) return "png";
  const codecs::FormatRow& row = codecs::row_of(*format);
  // Both conditions are needed: the row has to be listed for Export As, and its codec has to be
  // able to encode.
  if (row.dialog.export_as == 0 || !row.caps.encode) return "png";
  return std::string(row.dialog.export_as_value);
}

// A bare file name has no folder to remember, so the earlier entry stays as it was.
void remember_folder(BrevantoApp& app, std::uint64_t doc, const std::string& path) {
  const fs::path folder = fs::path(path).parent_path();
  if (!folder.empty()) app.export_folders[doc] = folder.string();
}

// The chosen path of a file dialog's answer, or the failure it stands for.
std::expected<std::string, std::string> chosen_path(const std::optional<file_dialog::FileDialogAnswer>& answer) {
  // No answer at all means the user cancelled, which travels as an ordinary error text. Answers
  // other than a failure or a save path end at the last line.
  if (!answer) return fail("cancelled");
  if (const auto* f = std::get_if<file_dialog::answer::Failed>(&*answer)) return fail(f->text);
  if (const auto* c = std::get_if<file_dialog::answer::SavePath>(&*answer)) return c->path;
  return fail("the file dialog gave an unexpected answer");
}

// The save dialog of an export, which keeps its own folder memory (export_folders).
CommandResult ask_export_path(BrevantoApp& app, const std::string& suggested, file_dialog::Continuation then) {
  return file_dialog::file_request(app, file_dialog::request::Save{suggested}, std::move(then));
}

// Encodes and writes; the status line and the notices report the result.
CommandResult write_file(BrevantoApp& app, const Document& doc, const std::string& path,
                         const ExportSettings& settings) {
  // The exporter and the writer are host callbacks that may be unset. Encoding comes first, so a
  // document that cannot be encoded returns before the writer is called.
  if (!app.services.exporter) return fail("no exporter configured");
  std::expected<Encoded, std::string> encoded = app.services.exporter(doc, path, settings);
  if (!encoded) return fail(std::move(encoded.error()));
  if (!app.services.write_file) return fail("no writer configured");
  // A view over the encoded bytes without a copy; it stays valid because encoded lives until the
  // function returns.
  const std::string_view bytes(reinterpret_cast<const char*>(encoded->bytes.data()), encoded->bytes.size());
  // The writer returns an error text on failure and nothing on success, the reverse of the
  // expected values used elsewhere here.
  if (std::optional<std::string> error = app.services.write_file(path, bytes)) return fail(std::move(*error));
  // The status line changes only after the write has succeeded, so a failure leaves its old text
  // for the caller to deal with.
  app.ui.status = "Exported " + path + " (" + size_text(encoded->bytes.size()) + ")";
  app.ui.status_is_error = false;
  notices::io_warnings(app, "Exported " + file_open::display_name(path), encoded->warnings);
  // The warnings go out twice: as notices for the user above, and in the JSON result for whoever
  // ran the command.
  json::Array warnings;
  for (const std::string& w : encoded->warnings) warnings.emplace_back(w);
  return json::Value(json::Object{{"path", path},
                                  {"bytes", static_cast<std::uint64_t>(encoded->bytes.size())},
                                  {"warnings", std::move(warnings)}});
}

// The write of an Export As once the save dialog has answered.
CommandResult write_export(BrevantoApp& app, const std::optional<file_dialog::FileDialogAnswer>& answer, std::optional<std::uint64_t> doc,
                           const json::Object& record, const std::shared_ptr<const Document>& source,
                           const ExportSettings& settings) {
  std::expected<std::string, std::string> chosen = chosen_path(answer);
  if (!chosen) return fail(std::move(chosen.error()));
  // This preference is read when the answer arrives, while the export settings were fixed on OK.
  // The adjusted path is the one remembered and written from here on.
  const std::string path = file_dialog::lowercased_extension(*chosen, app.session->prefs->file_handling.lowercase_extension);
  // The folder is remembered before the document is rendered, so it is kept even when the export
  // fails afterwards.
  if (doc) remember_folder(app, *doc, path);
  std::expected<Document, std::string> out = export_document(*source, record, std::nullopt);
  if (!out) return fail(std::move(out.error()));
  return write_file(app, *out, path, settings);
}

// The exported size of the document at the record's scale (with a limit on the longer
// side, the preview's), each side rounded half away from zero and at least 1.
std::pair<double, double> scaled_size(const Document& doc, const json::Object& record,
                                      std::optional<std::uint32_t> limit) {
  // A missing scale counts as 100. With 3000 x 1500 at 50 and a limit of 512, f is 0.5 and the
  // longer side 1500; f becomes 0.5 * 512 / 1500, which gives 512 x 256.
  double f = number(record, "scale").value_or(100.0) / 100.0;
  const double longer = static_cast<double>(std::max(doc.width, doc.height));
  if (limit && f * longer > *limit) f *= *limit / (f * longer);
  // The floor of 1 matters for thin images: 1000 x 1 at 10 percent would round to 100 x 0 and
  // becomes 100 x 1.
  return {std::max<double>(std::round(f * doc.width), 1.0), std::max<double>(std::round(f * doc.height), 1.0)};
}

// Why a size beyond what the compositor renders, or than the flattened image's memory
// budget, is refused before anything is allocated for it; none within the limits.
std::optional<std::string> size_refusal(const Document& doc, double w, double h) {
  // The limit is inclusive: a side of exactly kMaxExportSide passes.
  if (!(w <= double(kMaxExportSide) && h <= double(kMaxExportSide)))
    return "the exported image would be " + std::to_string(round_half_away(w)) + " x " +
           std::to_string(round_half_away(h)) + " pixels; at most " + std::to_string(kMaxExportSide) +
           " pixels per side can be exported";
  // Sides that pass one by one can still be too much together. At one byte per channel, 20000 x
  // 20000 needs 1.6e9 bytes and passes the 4 GiB budget; at four bytes it needs 6.4e9 and is
  // refused.
  const double need = w * h * 4.0 * static_cast<double>(bytes(doc.depth));
  if (need > double(kMaxExportBytes))
    return "the exported image would be " + std::to_string(round_half_away(w)) + " x " +
           std::to_string(round_half_away(h)) + " pixels, which needs more memory than an export may use (" +
           size_text(static_cast<std::uint64_t>(need)) + ")";
  return std::nullopt;
}

std::string quick_extension(const prefs::Preferences& p) {
  // There is no default label, so a compiler can warn when a new format has no case; the return
  // after the switch covers values outside the enumerators.
  switch (p.export_.quick_export_format) {
    case prefs::QuickExportFormat::Png: return "png";
    case prefs::QuickExportFormat::Jpg: return "jpg";
    case prefs::QuickExportFormat::Gif: return "gif";
    case prefs::QuickExportFormat::Webp: return "webp";
  }
  return "png";
}

}  // namespace

std::string s(const json::Object& record, std::string_view key) {
  const auto it = record.find(key);
  if (it == record.end()) return {};
  const std::string* v = it->second.if_string();
  return v != nullptr ? *v : std::string();
}

// A "__layer" that is not a number, or not one that reads as an unsigned integer, counts as
// absent, and the record then stands for the whole document.
std::optional<LayerId> layer_of(const json::Object& record) {
  const auto it = record.find("__layer");
  if (it == record.end()) return std::nullopt;
  const json::Number* n = it->second.if_number();
  if (n == nullptr) return std::nullopt;
  const std::optional<std::uint64_t> v = n->as_u64();
  if (!v) return std::nullopt;
  return LayerId{{*v}};
}

// Fills every option whatever the format is; export_options later passes on the quality only where
// it applies.
ExportSettings settings(const json::Object& record) {
  ExportSettings out;
  const std::string format = format_of(record);
  out.jpeg = format == "jpg";
  const std::optional<double> q = number(record, "quality");
  // Rounding and clamping come before the narrowing to eight bits: 250 becomes 100 and 0 becomes
  // 1. Without a quality the value is 85.
  out.jpeg_quality = q ? static_cast<std::uint8_t>(std::clamp<double>(std::round(*q), 1.0, 100.0)) : 85;
  // The record has a single quality, which serves JPEG and WebP alike.
  out.webp_quality = out.jpeg_quality;
  if (format == "webp") {
    const auto it = record.find("lossless");
    const bool* lossless = it != record.end() ? it->second.if_bool() : nullptr;
    // For WebP the two flags are exact opposites, and a missing "lossless" means lossy.
    out.lossless = lossless != nullptr && *lossless;
    out.lossy_webp = !out.lossless;
  } else {
    out.lossless = true;
    out.lossy_webp = false;
  }
  out.layered_tiff = true;
  // Any value but "all", a missing one included, leaves the metadata out.
  out.keep_all_metadata = s(record, "metadata") == "all";
  out.thumbnail = true;
  // The codes are 0 for 24 bits, 1 for 32 bits and 2 for no choice, which export_options leaves at
  // the writer's own default.
  out.tga_bits = 2;
  if (format == "tga") {
    std::string bits = s(record, "tgaBits");
    // One leading plus sign is dropped, so "+24" reads as "24".
    if (bits.starts_with('+')) bits.erase(0, 1);
    if (bits == "24") out.tga_bits = 0;
    if (bits == "32") out.tga_bits = 1;
  }
  return out;
}

std::string size_text(std::uint64_t bytes) {
  char buf[32];
  if (bytes < (std::uint64_t{1} << 20)) {
    // Whole kibibytes, rounded down but at least 1: 0 and 1535 bytes both show as "1K", and
    // 1048575 bytes as "1023K".
    std::snprintf(buf, sizeof buf, "%lluK", static_cast<unsigned long long>(std::max<std::uint64_t>(bytes / 1024, 1)));
  } else if (bytes < (std::uint64_t{1} << 30)) {
    std::snprintf(buf, sizeof buf, "%.1fM", static_cast<double>(bytes) / 1048576.0);
  } else {
    std::snprintf(buf, sizeof buf, "%.2fG", static_cast<double>(bytes) / 1073741824.0);
  }
  return buf;
}

namespace {

// The dialog for the active document, starting on `format` with that format's quality.
std::expected<std::uint64_t, std::string> open_on(BrevantoApp& app, std::optional<std::string> format) {
  // The dialog needs an active document for its base size and, without a given format, for its
  // default choice.
  const DocState* st = app.session->active_state();
  if (st == nullptr) return fail("no document");
  const prefs::Preferences& p = *app.session->prefs;
  // Quality starts from the JPEG preference and format from PNG; choose_format below runs on the
  // finished record and so can replace them.
  json::Object record{{"__export", true},
                      {"__label", "Export As"},
                      {"format", "png"},
                      {"quality", static_cast<std::uint64_t>(p.export_.jpeg_quality)},
                      {"lossless", p.export_.webp_lossless},
                      {"transparency", true},
                      {"scale", 100},
                      {"metadata", "none"},
                      {"tgaBits", "auto"},
                      {"__w", static_cast<std::uint64_t>(st->doc->width)},
                      {"__h", static_cast<std::uint64_t>(st->doc->height)}};
  choose_format(record, format ? *format : own_format(*st), p);
  return app.ui.open_dialog(DialogKind::Command, std::move(record));
}

}  // namespace

std::expected<std::uint64_t, std::string> open(BrevantoApp& app) { return open_on(app, std::nullopt); }

std::expected<std::uint64_t, std::string> open_layer(BrevantoApp& app, LayerId layer) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return fail("no document");
  // The one-layer document is built before the dialog opens, so a layer that cannot be exported
  // fails without leaving a dialog behind. It supplies just the name and size here;
  // source_document builds it afresh on OK.
  std::expected<Document, EngineError> single = layer_menu_cmds::layer_document(*st->doc, layer);
  if (!single) return fail(single.error().message());
  std::expected<std::uint64_t, std::string> id = open_on(app, "png");
  if (!id) return id;
  // back() is the record that open_on has just pushed, so no other dialog may be opened between
  // the two. The layer's own size replaces that of the whole document.
  json::Object& record = app.ui.dialogs.back().fields;
  record["__layer"] = layer.value;
  record["__label"] = "Export As: " + single->name;
  record["__w"] = static_cast<std::uint64_t>(single->width);
  record["__h"] = static_cast<std::uint64_t>(single->height);
  return id;
}

// The layer is looked up in the document active at the time of the call. The whole document is
// shared through its pointer rather than copied; a layer yields a new document.
std::expected<std::shared_ptr<const Document>, std::string> source_document(const BrevantoApp& app,
                                                                           const json::Object& record) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return fail("no document");
  if (const std::optional<LayerId> layer = layer_of(record)) {
    std::expected<Document, EngineError> single = layer_menu_cmds::layer_document(*st->doc, *layer);
    if (!single) return fail(single.error().message());
    return std::make_shared<const Document>(std::move(*single));
  }
  return st->doc;
}

bool keeps_transparency(const json::Object& record) {
  const auto t = record.find("transparency");
  // Only an explicit false turns transparency off; a missing or non-boolean value keeps it on. JPG
  // overrides even an explicit true.
  const bool off = t != record.end() && t->second.if_bool() != nullptr && !*t->second.if_bool();
  return !off && format_of(record) != "jpg";
}

std::expected<Document, std::string> export_document(const Document& doc, const json::Object& record,
                                                     std::optional<std::uint32_t> limit) {
  const auto [w, h] = scaled_size(doc, record, limit);
  if (std::optional<std::string> refused = size_refusal(doc, w, h)) return fail(std::move(*refused));
  // Resize and flatten run as commands in a throwaway session on a copy, so the app's session does
  // not see them.
  Session scratch;
  scratch.add_document(Document(doc));
  // Both sizes are whole numbers, so a difference below 1 means none, and an export at 100 percent
  // is not resampled.
  if (std::abs(w - doc.width) >= 1.0 || std::abs(h - doc.height) >= 1.0) {
    // A limit marks the reduced preview, which takes bilinear resampling; a real export takes
    // bicubic.
    const auto r = scratch.execute("image.imageSize", json::Object{{"width", static_cast<std::uint64_t>(w)},
                                                                   {"height", static_cast<std::uint64_t>(h)},
                                                                   {"resample", limit ? "bilinear" : "bicubic"}});
    if (!r) return fail(r.error().message());
  }
  if (!keeps_transparency(record)) {
    const auto r = scratch.execute("layer.flattenImage", json::Value());
    if (!r) return fail(r.error().message());
  }
  const DocState* st = scratch.active_state();
  if (st == nullptr) return fail("export failed");
  // The result is copied out because the scratch session ends with this function.
  return Document(*st->doc);
}

io::ExportOptions export_options(const ExportSettings& s) {
  io::ExportOptions options;
  // A quality is handed over only for the format it belongs to; otherwise the option keeps its
  // default.
  if (s.jpeg) options.encode.jpeg_quality = s.jpeg_quality;
  if (s.lossy_webp) options.encode.webp_quality = s.webp_quality;
  options.encode.webp_lossless = s.lossless;
  options.encode.keep_metadata = s.keep_all_metadata;
  options.drop_xmp_and_text = !s.keep_all_metadata;
  options.layered_tiff = s.layered_tiff;
  options.psd_preview = s.thumbnail;
  if (s.tga_bits == 0) options.tga_bits = io::TgaBits::Bits24;
  if (s.tga_bits == 1) options.tga_bits = io::TgaBits::Bits32;
  return options;
}

std::expected<Encoded, std::string> encode(const Document& doc, const std::string& path, const ExportSettings& s) {
  std::expected<io::ExportResult, io::IoError> r = io::export_(doc, path, export_options(s));
  if (!r) return fail(r.error().message());
  return Encoded{std::move(r->bytes), std::move(r->warnings)};
}

CommandResult confirm(BrevantoApp& app, const json::Object& record) {
  std::expected<std::shared_ptr<const Document>, std::string> source = source_document(app, record);
  if (!source) return fail(std::move(source.error()));
  // An over-large size is refused now, not after the user has chosen where to write it.
  const auto [w, h] = scaled_size(**source, record, std::nullopt);
  if (std::optional<std::string> refused = size_refusal(**source, w, h)) return fail(std::move(*refused));
  const DocState* st = app.session->active_state();
  const std::string path = proposed_path(*st, default_path(app, *st, (*source)->name, format_of(record)));
  // The id, not a pointer to the state, is kept for the folder memory, since the document may be
  // closed while the save dialog is open.
  const std::optional<std::uint64_t> doc = st->doc->id.value;
  // The continuation holds copies of the record and settings and shares ownership of the source,
  // so it does not depend on the dialog still being there. The app comes in as a parameter.
  return ask_export_path(
      app, path,
      [doc, record, source = std::move(*source), s = settings(record)](BrevantoApp& a,
                                                                       std::optional<file_dialog::FileDialogAnswer> answer) {
        return write_export(a, answer, doc, record, source, s);
      });
}

CommandResult quick_export(BrevantoApp& app, const json::Value& params) {
  // The engine's command writes the file (and fires the "export" script event).
  CommandResult r = app.run("file.export.quickExport", params);
  // A failed command returns here and leaves the status line untouched.
  if (!r) return r;
  const json::Value* p = r->find("path");
  app.ui.status = "Exported " + (p != nullptr && p->if_string() != nullptr ? *p->if_string() : std::string());
  app.ui.status_is_error = false;
  return r;
}

CommandResult quick_export_png(BrevantoApp& app) {
  const prefs::Preferences& p = *app.session->prefs;
  const std::string ext = quick_extension(p);
  const DocState* st = app.session->active_state();
  if (st == nullptr) return fail("no document");
  const std::uint64_t doc = st->doc->id.value;
  std::string target = default_path(app, *st, st->doc->name, ext);
  // The same-folder preference needs a document with a file; otherwise the default path is
  // proposed in the save dialog.
  if (p.export_.quick_export_location == prefs::ExportLocation::SameFolder && st->path) {
    // The name comes from the file, not from the document's name: "/w/a.psd" with PNG gives
    // "/w/a.png".
    target = (fs::path(*st->path).parent_path() / (stem_of(fs::path(*st->path).filename().string()) + "." + ext)).string();
    // A file of that name (the document's own file among them) is never written over
    // without asking: the save dialog offers it, and the user decides.
    std::error_code ec;
    if (!fs::exists(target, ec)) return quick_export(app, json::Object{{"path", target}});
  }
  return ask_export_path(app, target, [doc](BrevantoApp& a, std::optional<file_dialog::FileDialogAnswer> answer) -> CommandResult {
    std::expected<std::string, std::string> chosen = chosen_path(answer);
    if (!chosen) return fail(std::move(chosen.error()));
    const std::string path =
        file_dialog::lowercased_extension(*chosen, a.session->prefs->file_handling.lowercase_extension);
    // If the document has been closed meanwhile, this entry is swept out by the next default_path
    // call.
    remember_folder(a, doc, path);
    // Another document may have become active while the dialog was open. The right one is found by
    // id and activated first, because the export command works on the active document.
    const auto it = std::ranges::find_if(a.session->docs, [&](const DocState& d) { return d.doc->id.value == doc; });
    if (it == a.session->docs.end()) return fail("no document");
    (void)a.session->set_active(static_cast<std::size_t>(it - a.session->docs.begin()));
    return quick_export(a, json::Object{{"path", path}});
  });
}

// PNG whatever the quick-export preference says. The record has no "metadata" key, so settings
// leaves metadata out, and going through confirm means the save dialog asks for a path.
CommandResult quick_export_layer_png(BrevantoApp& app, LayerId layer) {
  return confirm(app, json::Object{{"format", "png"}, {"transparency", true}, {"scale", 100}, {"__layer", layer.value}});
}

}  // namespace brevanto::interface::export_dialog
