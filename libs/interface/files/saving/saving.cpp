#include "interface/files/saving/saving.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "codecs/format.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/automate/script_events.hpp"
#include "engine/commands/edit/floating.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/image_assets/image_assets.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/doc_index.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/files/file_open.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/notices.hpp"
#include "interface/files/saving/save_jobs.hpp"
#include "interface/files/saving/save_params.hpp"
#include "io/export.hpp"
#include "io/flat/flat_export.hpp"
#include "shell/logging/logging.hpp"

namespace brevanto::interface::saving {

namespace {

CommandResult save_fail(std::string text) { return std::unexpected(std::move(text)); }

constexpr std::string_view kPromptOpen = "Answer TIFF or Targa Options before starting another save";

bool prompt_holds_save(BrevantoApp& app) { return app.seams.save_prompt_open && app.seams.save_prompt_open(app); }

bool is_tiff_extension(const std::optional<std::string>& ext) { return ext == "tif" || ext == "tiff"; }

// The active document's identifier; 0 (no document has it) when none is active.
std::uint64_t active_id(const Session& s) {
  const DocState* st = s.active_state();
  return st != nullptr ? st->doc->id.value : 0;
}

// Makes the document with the identifier active again, when it is still open.
void reactivate(Session& s, std::uint64_t id) {
  if (id == 0) return;
  if (const std::optional<std::size_t> at = doc_index(s, id)) (void)s.set_active(*at);
}

json::Value warnings_json(const std::vector<std::string>& warnings) {
  json::Array out;
  for (const std::string& w : warnings) out.emplace_back(w);
  return json::Value(std::move(out));
}

// The file name's extension replaced (or appended after a ".").
std::string with_extension(const std::string& path, std::string_view ext) {
  std::filesystem::path p(path);
  const std::string name = p.filename().string();
  const std::size_t dot = name.find_last_of('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  p.replace_filename(stem + "." + std::string(ext));
  return p.string();
}

std::optional<std::string> path_param(const json::Value& params) {
  const json::Value* v = params.find("path");
  if (v == nullptr || v->if_string() == nullptr) return std::nullopt;
  return *v->if_string();
}

}  // namespace

void record_step(Session& s, std::string id, json::Value params) {
  s.journal.push_back({std::move(id), std::move(params)});
  if (s.journal.size() > Session::kJournalLimit) {
    s.journal.pop_front();
    ++s.journal_dropped;
  }
}

std::expected<bool, std::string> saves_copy(const BrevantoApp& app, std::string_view path,
                                            std::optional<bool> tiff_layers) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::unexpected(std::string("no document"));
  if (tiff_layers == false) return true;  // the layers are dropped: never the document's file
  if (file_cmds::saves_in_place(path)) return false;
  if (is_tiff_extension(file_cmds::extension(path))) return false;
  if (io::single_layer(*st->doc) != nullptr)
    // A flat file never replaces a layered home file; otherwise it becomes the file.
    return st->path && (file_cmds::saves_in_place(*st->path) || is_tiff_extension(file_cmds::extension(*st->path)));
  return true;  // layered content into a flat format
}

export_dialog::ExportSettings save_settings(const BrevantoApp& app, const SaveOptions& options) {
  export_dialog::ExportSettings s;
  s.layered_tiff = options.tiff_layers.value_or(true);
  s.thumbnail = app.session->prefs->file_handling.image_previews != prefs::Ask::Never;
  s.tga_bits = !options.tga_bits ? 2 : *options.tga_bits == 24 ? 0 : 1;
  s.keep_all_metadata = true;  // a save keeps what the document carries
  return s;
}

CommandResult save_in_place(BrevantoApp& app, const std::string& path) {
  if (prompt_holds_save(app)) return save_fail(std::string(kPromptOpen));
  CommandResult r = write_save(app, path, {});
  if (r) record_step(*app.session, "file.save", json::Value(json::Object{}));
  return r;
}

CommandResult save_as_with(BrevantoApp& app, const std::optional<std::string>& path,
                           std::optional<std::uint32_t> tga_bits) {
  if (prompt_holds_save(app)) return save_fail(std::string(kPromptOpen));
  if (path) return save_to(app, *path, tga_bits);
  Session& s = *app.session;
  if (find("layer.smartObjects.saveContents") != nullptr &&
      !s.disabled_reason_with("layer.smartObjects.saveContents", json::Value())) {
    CommandResult r = app.run("layer.smartObjects.saveContents", json::Value(json::Object{}));
    if (!r) return r;
    return json::Value(json::Object{{"path", "smart object"}, {"warnings", json::Array{}}});
  }
  const std::optional<std::string> suggested = suggested_path(app);
  const DocState* st = s.active_state();
  if (st == nullptr || !suggested) return save_fail("no document");
  const std::uint64_t doc = st->doc->id.value;
  return file_dialog::pick_save(app, *suggested, [doc, tga_bits](BrevantoApp& a, const std::string& chosen) -> CommandResult {
    Session& s2 = *a.session;
    const std::optional<std::size_t> at = doc_index(s2, doc);
    if (!at) return save_fail("no document");
    // The save goes to the document the dialog was opened for, whichever tab is active
    // now; that tab is active again afterwards.
    const std::uint64_t before = active_id(s2);
    (void)s2.set_active(*at);
    CommandResult r = save_to(a, chosen, tga_bits);
    reactivate(s2, before);
    return r;
  });
}

CommandResult save_to(BrevantoApp& app, const std::string& path, std::optional<std::uint32_t> tga_bits) {
  const DocState* st = app.session->active_state();
  const std::optional<std::string> ext = file_cmds::extension(path);
  const std::optional<codecs::Format> format = ext ? codecs::from_extension(*ext) : std::nullopt;
  // The Targa and TIFF Options prompts take the save over when they exist.
  if (app.seams.park_save && st != nullptr) {
    if (!tga_bits && format == codecs::Format::Tga && st->doc->mode != ColorMode::Grayscale) {
      std::expected<bool, std::string> copy = saves_copy(app, path, std::nullopt);
      if (!copy) return save_fail(std::move(copy.error()));
      if (auto failure = app.seams.park_save(app, SavePrompt::Targa, path, *copy)) return save_fail(std::move(*failure));
      return json::Value(json::Object{{"path", path}, {"warnings", json::Array{}}});
    }
    const Layer* only = io::single_layer(*st->doc) != nullptr && !st->doc->layers.empty() ? &st->doc->layers.front() : nullptr;
    if (app.session->prefs->file_handling.ask_before_saving_layered_tiff && tiff_options_ui::is_tiff_path(path) &&
        !(only != nullptr && only->locks.transparency)) {
      if (auto failure = app.seams.park_save(app, SavePrompt::Tiff, path, false)) return save_fail(std::move(*failure));
      return json::Value(json::Object{{"path", path}, {"warnings", json::Array{}}});
    }
  }
  return save_as_step(app, path, SaveOptions{std::nullopt, tga_bits});
}

CommandResult save_as_step(BrevantoApp& app, const std::string& path, const SaveOptions& options) {
  CommandResult r = write_save(app, path, options);
  if (!r) return r;
  json::Object params{{"path", path}};
  if (options.tiff_layers) params["tiffLayers"] = *options.tiff_layers;
  if (options.tga_bits) params["tgaBits"] = *options.tga_bits;
  record_step(*app.session, "file.saveAs", json::Value(std::move(params)));
  return r;
}

CommandResult write_save(BrevantoApp& app, const std::string& path, const SaveOptions& options) {
  std::expected<bool, std::string> copy = saves_copy(app, path, options.tiff_layers);
  if (!copy) return save_fail(std::move(copy.error()));
  return write_document(app, path, save_settings(app, options), *copy);
}

CommandResult write_document(BrevantoApp& app, const std::string& path,
                             const export_dialog::ExportSettings& settings, bool copy,
                             std::shared_ptr<const Document> snapshot) {
  // A piece still floating (nudged with the arrow keys) goes into its layer first, as one
  // "Move" step, so that the file holds what the canvas shows.
  if (!snapshot)
    if (auto dropped = float_cmds::drop_floating(*app.session); !dropped) return save_fail(dropped.error().message());
  if (app.background_jobs && app.services.job_saver) {
    if (auto failure = jobs_ui::start_save(app, path, settings, copy, app.services.job_saver, false, std::move(snapshot)))
      return save_fail(std::move(*failure));
    return json::Value(json::Object{{"path", path},
                                    {"warnings", json::Array{}},
                                    {"pending", true},
                                    {"job", app.jobs.started ? json::Value(*app.jobs.started) : json::Value()}});
  }
  const DocState* st = app.session->active_state();
  if (st == nullptr) return save_fail("no document");
  if (!app.services.exporter) return save_fail("no exporter configured");
  const std::uint64_t id = st->doc->id.value;
  const std::uint64_t revision = st->revision;
  std::expected<export_dialog::Encoded, std::string> encoded =
      app.services.exporter(snapshot ? *snapshot : *st->doc, path, settings);
  if (!encoded) return save_fail(std::move(encoded.error()));
  if (!app.services.write_file) return save_fail("no writer configured");
  const std::string_view bytes(reinterpret_cast<const char*>(encoded->bytes.data()), encoded->bytes.size());
  if (std::optional<std::string> failure = app.services.write_file(path, bytes)) return save_fail(std::move(*failure));
  saved_inner(app, id, revision, path, encoded->warnings, copy, false);
  return json::Value(json::Object{{"path", path}, {"warnings", warnings_json(encoded->warnings)}});
}

namespace {

// The assets a save wrote, in the log, and their errors as a notice.
void report_assets(BrevantoApp& app, const json::Value& assets) {
  const json::Array* files = assets.find("files") != nullptr ? assets.find("files")->if_array() : nullptr;
  const json::Array* errors = assets.find("errors") != nullptr ? assets.find("errors")->if_array() : nullptr;
  const std::size_t written = files != nullptr ? files->size() : 0;
  logging::log(logging::Level::Info, "brevanto_ui::saving",
               "image assets: " + std::to_string(written) + " files written, " +
                   std::to_string(errors != nullptr ? errors->size() : 0) + " errors");
  if (errors == nullptr || errors->empty()) return;
  std::vector<std::string> lines;
  for (const json::Value& e : *errors) {
    const json::Value* asset = e.find("asset");
    const json::Value* error = e.find("error");
    lines.push_back((asset != nullptr && asset->is_string() ? *asset->if_string() : std::string()) + ": " +
                    (error != nullptr && error->is_string() ? *error->if_string() : std::string()));
  }
  notices::io_warnings(app, i18n::t("Image Assets"), lines);
}

}  // namespace

void saved_inner(BrevantoApp& app, std::uint64_t doc, std::uint64_t revision, const std::string& path,
                 const std::vector<std::string>& warnings, bool copy, bool automation) {
  Session& s = *app.session;
  const bool recordable = !automation || file_cmds::saves_in_place(path);
  app.ui.status = i18n::fmt(i18n::t("Saved {name}"), {{"name", path}});
  if (!copy) {
    if (const std::optional<std::size_t> at = doc_index(s, doc)) {
      const std::uint64_t before = active_id(s);
      (void)s.set_active(*at);
      if (recordable) {
        DocState& st = s.docs[*at];
        st.saved_to(path);
        // Edits made while a background save ran keep the document marked as changed.
        if (st.saved_revision != revision) st.saved_doc.reset();
        st.saved_revision = revision;
      }
      if (!automation) (void)automate_cmds::fire_event(s, "saveDocument");
      // Image Assets, when on for the document, are written again after every save.
      if (std::optional<json::Value> assets = web_cmds::on_saved(s, *at)) report_assets(app, *assets);
      reactivate(s, before);
    }
  }
  notices::io_warnings(app, i18n::fmt(i18n::t("Saved {name}"), {{"name", file_open::display_name(path)}}), warnings);
  // The file is written: its warnings are shown on the status line, but a warning is not
  // an error, so the error mark is cleared after them.
  app.ui.status_is_error = false;
  app.sync_views();
}

std::optional<std::string> replay_save(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr || !st->path || !file_cmds::saves_in_place(*st->path)) return std::nullopt;
  return st->path;
}

std::optional<std::string> suggested_path(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::nullopt;
  // Only a kind the export door writes in this build is suggested; the PSD default falls
  // back to the native format when the export door writes no PSD.
  if (st->path) {
    const std::optional<std::string> ext = file_cmds::extension(*st->path);
    const bool layered = ext == "psd" || ext == "psb" || ext == "tif" || ext == "tiff" || ext == "ora" || ext == "qvelt";
    if (ext && io::writes(*ext) && (layered || io::single_layer(*st->doc) != nullptr)) return st->path;
  }
  const std::string base = st->path ? *st->path : st->doc->name;
  return with_extension(base, file_cmds::extension(base) != "pdn" && io::writes("psd") ? "psd" : "qvelt");
}

CommandResult save_a_copy(BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  const std::optional<std::string> name = copy_name(app);
  if (st == nullptr || !name) return save_fail("no document");
  // The copy is the document as it is when the command is chosen, whatever happens to it
  // while the dialog is open.
  std::shared_ptr<const Document> snapshot = st->doc;
  return file_dialog::pick_save(app, *name, [snapshot = std::move(snapshot)](BrevantoApp& a, const std::string& path) {
    return save_copy_to(a, snapshot, path);
  });
}

std::optional<std::string> copy_name(const BrevantoApp& app) {
  const std::optional<std::string> save_as = suggested_path(app);
  if (!save_as) return std::nullopt;
  const std::string ext = file_cmds::extension(*save_as).value_or("qvelt");
  const std::string& name = app.session->active_state()->doc->name;
  const std::size_t dot = name.find_last_of('.');
  return (dot == std::string::npos ? name : name.substr(0, dot)) + " copy." + ext;
}

CommandResult save_copy_to(BrevantoApp& app, const std::shared_ptr<const Document>& snapshot, const std::string& path) {
  Session& s = *app.session;
  const std::optional<std::size_t> at = doc_index(s, snapshot->id.value);
  if (!at) return save_fail("no document");
  // The save belongs to the snapshot's document, whichever tab is active now; that tab is
  // active again afterwards.
  const std::uint64_t before = active_id(s);
  (void)s.set_active(*at);
  const std::optional<std::string> ext = file_cmds::extension(path);
  const std::optional<codecs::Format> format = ext ? codecs::from_extension(*ext) : std::nullopt;
  CommandResult r;
  if (prompt_holds_save(app)) {
    r = save_fail(std::string(kPromptOpen));
  } else if (app.seams.park_save && format == codecs::Format::Tga && s.docs[*at].doc->mode != ColorMode::Grayscale) {
    // The Targa Options prompt writes the file once answered: nothing is written yet, and
    // the answer says so (a later Cancel in the prompt writes nothing).
    if (auto failure = app.seams.park_save(app, SavePrompt::Targa, path, true)) {
      r = save_fail(std::move(*failure));
    } else {
      // The prompt writes the copy as it was when the command was chosen, not as it is then.
      app.parked_copy = snapshot;
      r = json::Value(json::Object{{"path", path}, {"pending", "targaOptions"}});
    }
  } else {
    r = write_document(app, path, save_settings(app, {}), true, snapshot);
  }
  reactivate(s, before);
  return r;
}

CommandResult menu_save(BrevantoApp& app, const json::Value& params) {
  const std::expected<std::optional<std::uint32_t>, std::string> bits = targa_options_ui::bits_param(params, "file.save");
  if (!bits) return save_fail(bits.error());
  const std::optional<std::uint32_t> tga = *bits;
  if (const std::optional<std::string> path = path_param(params)) return save_as_with(app, path, tga);
  if (const std::optional<std::string> home = replay_save(app)) return save_in_place(app, *home);
  return save_as_with(app, std::nullopt, tga);
}

CommandResult menu_save_as(BrevantoApp& app, const json::Value& params) {
  const std::expected<std::optional<std::uint32_t>, std::string> bits = targa_options_ui::bits_param(params, "file.saveAs");
  if (!bits) return save_fail(bits.error());
  return save_as_with(app, path_param(params), *bits);
}

void install(Seams& seams) {
  if (!seams.save_done)
    seams.save_done = [](BrevantoApp& app, const JobEvent& e, const SaveJob& save) {
      std::vector<std::string> warnings;
      if (const json::Value* w = e.outcome.result.find("warnings"); w != nullptr && w->if_array() != nullptr)
        for (const json::Value& item : *w->if_array())
          if (item.if_string() != nullptr) warnings.push_back(*item.if_string());
      saved_inner(app, save.doc.value, save.revision, save.path, warnings, save.copy, save.from_automation);
    };
  jobs_ui::install_save_jobs(seams);
}

}  // namespace brevanto::interface::saving
