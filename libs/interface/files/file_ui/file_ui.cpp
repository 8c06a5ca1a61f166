/*
 * Answers the File menu's dialog commands and carries their dialogs from opening to result. One
 * table maps a command id to a handler: the handler declines when parameters were given, so the
 * command itself runs, and otherwise opens a dialog whose record holds the field values. Record
 * keys starting with "__" belong to the dialog, and params() strips them before a command sees the
 * record. Confirming a Print or Save for Web record runs the engine command and puts the outcome
 * in the status line; Save for Web may first ask for a file, and then finishes in a callback.
 */
#include "interface/files/file_ui/file_ui.hpp"
#include "interface/files/file_ui/commands.hpp"

#include <filesystem>
#include <algorithm>
#include <array>
#include <utility>

#include "doc/annex/slices.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/edit/floating.hpp"
#include "engine/commands/print/print_cmds.hpp"
#include "engine/commands/image_assets/web_cmds.hpp"
#include "engine/commands/image_assets/web_settings.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/files/file_ui/web_form.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/files/file_ui/file_fields.hpp"
#include "interface/files/file_ui/file_forms.hpp"
#include "interface/kit/i18n/catalog.hpp"

namespace brevanto::interface::file_ui {

namespace {

CommandResult file_ui_fail(std::string text) { return std::unexpected(std::move(text)); }

bool file_ui_has(const json::Object& o, std::string_view key) { return o.find(key) != o.end(); }

// Null when no document is active or the stored index is past the end of the list. The pointer
// goes straight into the session's document list, so use it at once and do not keep it across a
// change to that list.
const DocState* file_ui_active(const BrevantoApp& app) {
  const Session& s = *app.session;
  if (!s.active || *s.active >= s.docs.size()) return nullptr;
  return &s.docs[*s.active];
}

// Inserts `defaults` where the key is absent.
void file_ui_fill(json::Object& o, const json::Object& defaults) {
  // try_emplace leaves a key that is already there alone, so remembered values must be copied in
  // before this runs.
  for (const auto& [key, value] : defaults) o.try_emplace(key, value);
}

// The success value of an opened dialog is {"dialog": id}, which differs from the result of the
// command itself.
CommandResult file_ui_opened(std::uint64_t id) { return json::Value(json::Object{{"dialog", id}}); }

// The choices of Export Paths to File: "all", "work" with a work path, then the saved
// paths' names in document order.
json::Array file_ui_path_choices(const BrevantoApp& app) {
  json::Array out{json::Value("all")};
  if (const DocState* st = file_ui_active(app)) {
    if (st->doc->work_path) out.emplace_back("work");
    for (const NamedPath& p : st->doc->paths) out.emplace_back(p.name);
  }
  return out;
}

// Create Droplet: the selected action when the selection is valid, else the first.
std::optional<CommandResult> file_ui_droplet(BrevantoApp& app, const std::string& folder) {
  // An unset slot counts as no recorded actions and leads to the same refusal as an empty list.
  const RecordedActions recorded = app.seams.file_menu.actions ? app.seams.file_menu.actions(app) : RecordedActions{};
  if (recorded.actions.empty()) return file_ui_fail("record an action in the Actions panel first");
  // With three actions, a selection of 1 is used as it is, while a selection of 5 or none at all
  // falls back to index 0.
  const std::size_t at =
      recorded.selected && *recorded.selected < recorded.actions.size() ? *recorded.selected : 0;
  const RecordedAction& action = recorded.actions[at];
  const std::string file = droplet_file_name(action.name);
  return form(app, "file.automate.createDroplet", std::string(i18n::t("Create Droplet")),
              json::Value(forms::droplet_defaults(folder, action.name, file, action.steps)),
              forms::droplet_choices());
}

// File › Scripts › Browse…: the open-file dialog for a script.
CommandResult file_ui_browse(BrevantoApp& app) {
  // The script does not run here: the bytes reach script_picked through the callback, which gets
  // the app as an argument and so captures nothing.
  return file_dialog::pick_file_bytes(
      app,
      [](BrevantoApp& a, const std::string& name, std::vector<std::uint8_t> bytes) {
        return script_picked(a, name, bytes);
      },
      std::vector<std::string>{"psjs", "ccjs", "jsx", "js", "jsxbin", "json", "txt"});
}

std::string file_ui_after_last_separator_cut(const std::string& path) {
  // Both separators count on every platform: "/a/b.psd" gives "/a", and a bare "b.psd" gives ".".
  const std::size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return ".";
  return path.substr(0, cut);
}

}  // namespace

std::string document_folder(const BrevantoApp& app) {
  const DocState* st = file_ui_active(app);
  // A document that was never given a path shares the fallback "." with the case of no document,
  // so the dialogs can still open.
  if (st == nullptr || !st->path) return ".";
  return file_ui_after_last_separator_cut(*st->path);
}

std::string document_base_name(const BrevantoApp& app) {
  const DocState* st = file_ui_active(app);
  if (st == nullptr) return std::string(i18n::t("Untitled"));
  const std::string& name = st->doc->name;
  // Only the last extension goes: "poster.v2.psd" becomes "poster.v2", and a name without a dot is
  // kept whole.
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string droplet_file_name(std::string_view action_name) {
  std::string out;
  for (const char c : action_name) {
    // Compared as unsigned, because bytes of 0x80 and up would be negative in a signed char, pass
    // the test for control characters and turn each UTF-8 letter into underscores.
    const auto u = static_cast<unsigned char>(c);
    out += (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) ? '_' : c;
  }
  // Trimming looks for spaces alone, since a tab or line break has already become an underscore: "
  // a/b " ends up as "a_b".
  const auto not_space = [](char c) { return c != ' '; };
  out.erase(out.begin(), std::find_if(out.begin(), out.end(), not_space));
  // base() of the reverse iterator points just past the last character that is not a space, so the
  // erase takes the trailing spaces only.
  out.erase(std::find_if(out.rbegin(), out.rend(), not_space).base(), out.end());
  // all_of is true for an empty string, so a blank name gets the fallback too, as do "." and "..",
  // which would name a folder.
  if (std::all_of(out.begin(), out.end(), [](char c) { return c == '.'; })) return "droplet";
  return out;
}

namespace {

using ui_commands::Answer;

// 1. Parameters given: the command runs as given.
bool file_ui_given(const json::Value& params) {
  // Null, a value that is not an object and an empty object all count as nothing given, and so
  // lead to the dialog.
  const json::Object* given = params.if_object();
  return given != nullptr && !given->empty();
}

// 2, 3. Each dialog opens from the context of the active document.
Answer file_ui_print(BrevantoApp& app, std::string_view, const json::Value& params) {
  // An empty answer declines the command rather than failing it. Without a document there is
  // nothing to open a dialog for, so the command is left to give its own reply.
  if (file_ui_given(params) || file_ui_active(app) == nullptr) return std::nullopt;
  return file_ui_opened(open_print(app));
}

Answer file_ui_print_one(BrevantoApp& app, std::string_view, const json::Value& params) {
  if (file_ui_given(params)) return std::nullopt;
  // A print remembered by the session already supplies the settings, so the dialog is skipped and
  // the command is left to run. Only the first print, with a document open, asks.
  const bool remembered = print_cmds::last_print(*app.session).has_value();
  if (remembered || file_ui_active(app) == nullptr) return std::nullopt;
  return file_ui_opened(open_print(app));
}

Answer file_ui_web(BrevantoApp& app, std::string_view id, const json::Value& params) {
  if (file_ui_given(params) || file_ui_active(app) == nullptr) return std::nullopt;
  // A floating selection is committed into its layer before the export renders.
  CommandSpec legacy;
  // Only the id is filled in, to tell before_command which command is about to run. A failure
  // there is returned before any dialog opens.
  legacy.id = id;
  if (auto floating = float_cmds::before_command(*app.session, legacy); !floating)
    return CommandResult(std::unexpected(floating.error().message()));
  return file_ui_opened(open_web(app));
}

Answer file_ui_package(BrevantoApp& app, std::string_view id, const json::Value& params) {
  if (file_ui_given(params)) return std::nullopt;
  return form(app, id, "Package", json::Value(forms::package_defaults(document_folder(app))), {});
}

Answer file_ui_contact_sheet(BrevantoApp& app, std::string_view id, const json::Value& params) {
  if (file_ui_given(params)) return std::nullopt;
  return form(app, id, std::string(i18n::t("Contact Sheet II")),
              json::Value(forms::contact_sheet_defaults(document_folder(app))), forms::contact_sheet_choices());
}

Answer file_ui_statistics(BrevantoApp& app, std::string_view id, const json::Value& params) {
  if (file_ui_given(params)) return std::nullopt;
  return form(app, id, "Image Statistics", json::Value(forms::statistics_defaults(document_folder(app))),
              forms::statistics_choices());
}

Answer file_ui_create_droplet(BrevantoApp& app, std::string_view, const json::Value& params) {
  if (file_ui_given(params)) return std::nullopt;
  return file_ui_droplet(app, document_folder(app));
}

Answer file_ui_export_paths(BrevantoApp& app, std::string_view id, const json::Value& params) {
  if (file_ui_given(params)) return std::nullopt;
  // The path names are copied into the dialog record when it opens, so paths added to the document
  // later do not appear in an open dialog.
  return form(app, id, "Export Paths to File",
              json::Value(forms::export_paths_defaults(document_folder(app), document_base_name(app))),
              json::Object{{"paths", file_ui_path_choices(app)}});
}

Answer file_ui_script_events(BrevantoApp& app, std::string_view id, const json::Value& params) {
  if (file_ui_given(params)) return std::nullopt;
  return form(app, id, "Script Events Manager",
              json::Value(forms::script_events_defaults(app.session->prefs->script_events.enabled)),
              forms::script_events_choices());
}

// A script given to Browse runs only when the automation gate allows it.
Answer file_ui_browse_row(BrevantoApp& app, std::string_view, const json::Value& params) {
  if (file_ui_given(params)) {
    const FileSlots& slots = app.seams.file_menu;
    // An unset gate refuses just as a gate that says no. With parameters present and the gate
    // open, the answer is empty and the command goes on to run.
    if (!slots.scripts_allowed || !slots.scripts_allowed(app)) return file_ui_fail(std::string(kScriptGateRefusal));
    return std::nullopt;
  }
  return file_ui_browse(app);
}

// Print and Save for Web want a document; the other dialogs are always on.
std::optional<bool> file_ui_with_document(const BrevantoApp& app, std::string_view) {
  // Always holds a value: false turns the row off, whereas an empty optional would mean that this
  // module has no rule for it.
  return file_ui_active(app) != nullptr;
}
std::optional<bool> file_ui_always(const BrevantoApp&, std::string_view) { return true; }
// The engine's precondition of the command (Paths to Vector File needs a document with paths).
std::optional<bool> file_ui_engine_rule(const BrevantoApp& app, std::string_view id) {
  return app.session->is_enabled(id);
}

// The File menu's dialog rows: each id, its answer, its enable rule, whether it counts as
// handled by this module.
struct FileRow {
  std::string_view id;
  Answer (*answer)(BrevantoApp&, std::string_view id, const json::Value& params);
  ui_commands::StateFn enabled = nullptr;
  std::uint16_t traits = ui_commands::kNoRowTrait;
};

// A row's position is its template index below, so the command table follows from this array and a
// new row needs only an entry here.
constexpr FileRow kFileRows[] = {
    {"file.print", file_ui_print, file_ui_with_document, ui_commands::kLive},
    {"file.printOneCopy", file_ui_print_one, file_ui_with_document, ui_commands::kLive},
    {"file.export.saveForWebLegacy", file_ui_web, file_ui_with_document, ui_commands::kLive},
    {"file.package", file_ui_package, file_ui_always, ui_commands::kLive},
    {"file.automate.contactSheetII", file_ui_contact_sheet, file_ui_always, ui_commands::kLive},
    {"file.scripts.statistics", file_ui_statistics, file_ui_always, ui_commands::kLive},
    {"file.automate.createDroplet", file_ui_create_droplet, file_ui_always, ui_commands::kLive},
    {"file.export.pathsToVectorFile", file_ui_export_paths, file_ui_engine_rule, ui_commands::kLive},
    {"file.scripts.scriptEventsManager", file_ui_script_events, file_ui_always, ui_commands::kLive},
    {"file.scripts.browse", file_ui_browse_row, file_ui_always, ui_commands::kLive},
};

// Each index gives a separate function with the signature the command table expects. It looks up
// its own row and drops the Context, which the handlers here do not take.
template <std::size_t I>
Answer file_ui_answer(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  return kFileRows[I].answer(app, id, params);
}

// Expands the index pack into one CommandRow per FileRow at compile time, keeping the order, so
// the two tables cannot drift apart.
template <std::size_t... I>
constexpr std::array<ui_commands::CommandRow, sizeof...(I)> file_ui_rows(std::index_sequence<I...>) {
  return {{{kFileRows[I].id, file_ui_answer<I>, kFileRows[I].enabled, nullptr, ui_commands::Match::Exact,
            kFileRows[I].traits}...}};
}

constexpr auto kCommandRows = file_ui_rows(std::make_index_sequence<std::size(kFileRows)>());

// A linear search for the exact id; null means the id is not one of this module's rows.
const FileRow* file_ui_row(std::string_view id) {
  const auto* at = std::ranges::find(kFileRows, id, &FileRow::id);
  return at != std::end(kFileRows) ? at : nullptr;
}

}  // namespace

// The span refers to a constant with static lifetime, so callers may hold on to it.
std::span<const ui_commands::CommandRow> command_rows() { return kCommandRows; }

// Empty in two cases the caller cannot tell apart: the id has no row here, or its handler declined
// because the command should run itself.
std::optional<CommandResult> invoke(BrevantoApp& app, std::string_view id, const json::Value& params) {
  const FileRow* row = file_ui_row(id);
  if (row == nullptr) return std::nullopt;
  return row->answer(app, id, params);
}

bool handles(std::string_view id) {
  const FileRow* row = file_ui_row(id);
  return row != nullptr && (row->traits & ui_commands::kLive) != 0;
}

// Empty means no rule from this module, which is different from false, a rule that disables the
// command.
std::optional<bool> enabled(const BrevantoApp& app, std::string_view id) {
  const FileRow* row = file_ui_row(id);
  if (row == nullptr || row->enabled == nullptr) return std::nullopt;
  return row->enabled(app, id);
}

CommandResult form(BrevantoApp& app, std::string_view id, std::string label, const json::Value& defaults,
                   json::Object choices) {
  // The defaults are copied in after the reserved keys, so a default named like one of them would
  // replace it. Field keys must therefore not start with "__", which params() would strip anyway.
  json::Object record{{"__command", std::string(id)},
                      {"__label", std::move(label)},
                      {"__form", true},
                      {"__choices", std::move(choices)}};
  if (const json::Object* d = defaults.if_object())
    for (const auto& [key, value] : *d) record[key] = value;
  return file_ui_opened(app.ui.open_dialog(DialogKind::Command, std::move(record)));
}

// {"__web": true, "quality": 60} becomes {"quality": 60}. A new key meant only for the dialog
// needs the "__" prefix, or it reaches the command as a parameter.
json::Object params(const json::Object& dialog) {
  json::Object out;
  for (const auto& [key, value] : dialog)
    if (!key.starts_with("__")) out.emplace(key, value);
  return out;
}

// The generic forms carry "__form" instead of these markers, so they are not owned here and get no
// width or button label from the functions below.
bool owns(const json::Object& dialog) { return file_ui_has(dialog, "__web") || file_ui_has(dialog, "__print"); }

std::optional<float> dialog_width(const json::Object& dialog) {
  if (file_ui_has(dialog, "__web")) return 900.0f;
  if (file_ui_has(dialog, "__print")) return 720.0f;
  return std::nullopt;
}

std::optional<std::string> ok_label(const json::Object& dialog) {
  if (file_ui_has(dialog, "__web")) return std::string(i18n::t("Save\u2026"));
  if (file_ui_has(dialog, "__print")) return std::string(i18n::t("Print"));
  return std::nullopt;
}

// Whatever lacks "__web" is treated as a print, so call this only for a record that owns()
// accepts.
CommandResult confirm(BrevantoApp& app, const json::Object& dialog) {
  if (file_ui_has(dialog, "__web")) return web_confirm(app, dialog);
  return print_confirm(app, dialog);
}

// ---- Print Settings ------------------------------------------------------------------------

std::uint64_t open_print(BrevantoApp& app) {
  json::Object record{{"__print", true}, {"__label", "Brevanto Print Settings"}};
  // The session's parameters of the last successful print.
  if (print_cmds::last_print(*app.session))
    if (const json::Object* o = print_cmds::last_print(*app.session)->if_object())
      for (const auto& [key, value] : *o) record[key] = value;
  // Runs after the remembered values: a last print with 3 copies shows 3, and a key it did not
  // hold, such as "paper", gets "letter".
  file_ui_fill(record, forms::print_defaults());
  // The installed printer profiles are read off the frames, so the profile drop-down has
  // them by the time the user opens it.
  (void)printer_profiles(app.services.wake);
  return app.ui.open_dialog(DialogKind::Command, std::move(record));
}

// {"sent": true, "spooler": "lp"} reads "Sent to the printer (lp)". When "sent" is absent, false
// or not a boolean, the text names the "pdf" value instead. A missing name leaves its place empty
// rather than failing.
std::string print_status_text(const json::Value& result) {
  const json::Value* sent = result.find("sent");
  if (sent != nullptr && sent->if_bool() != nullptr && *sent->if_bool()) {
    const json::Value* spooler = result.find("spooler");
    const std::string* text = spooler != nullptr ? spooler->if_string() : nullptr;
    return "Sent to the printer (" + (text != nullptr ? *text : std::string()) + ")";
  }
  const json::Value* pdf = result.find("pdf");
  const std::string* text = pdf != nullptr ? pdf->if_string() : nullptr;
  return "Printed to " + (text != nullptr ? *text : std::string());
}

CommandResult print_confirm(BrevantoApp& app, const json::Object& dialog) {
  // The prefixed keys are stripped here, so the command sees the print fields alone. On failure
  // the error goes back to the caller and the status line is left untouched.
  CommandResult r = app.run("file.print", json::Value(params(dialog)));
  if (!r) return r;
  // The text is replaced; its error marking stays as it was.
  app.ui.status = print_status_text(*r);
  return r;
}

// ---- Save for Web (Legacy) -----------------------------------------------------------------

std::uint64_t open_web(BrevantoApp& app) {
  json::Object record{{"__web", true},
                      {"__command", "file.export.saveForWebLegacy"},
                      {"__label", "Save for Web (Legacy)"},
                      {"__view", "2up"}};
  // The session's parameters of the last Save for Web that wrote files.
  if (const json::Object* o = web_cmds::last_save_for_web(*app.session).if_object())
    for (const auto& [key, value] : *o)
      if (key != "dir" && key != "path" && key != "width" && key != "height" && key != "percent") record[key] = value;
  // The destination, size and percent skipped above belong to one export. Percent returns to 100.0
  // here, while "dir" and "path" have no default and stay absent; a remembered one would make
  // web_confirm skip the save dialog.
  file_ui_fill(record, forms::web_defaults());
  return app.ui.open_dialog(DialogKind::Command, std::move(record));
}

CommandResult web_confirm(BrevantoApp& app, const json::Object& dialog) {
  // From here on p holds only command parameters. The gates, the settings check and the callback
  // all work from this copy, not from the dialog record.
  json::Object p = params(dialog);
  // 2. The command gates, in the order BrevantoApp::run asks them.
  const json::Value gated(p);
  // A refusal is wanted before the user is asked for a file. The automation hook is consulted only
  // when the session has no pre_dispatch, and only for automation input.
  if (app.session->pre_dispatch != nullptr) {
    if (std::optional<EngineError> refusal = app.session->pre_dispatch("file.export.saveForWebLegacy", gated))
      return file_ui_fail(refusal->message());
  } else if (app.automation_input && app.services.automation_hook != nullptr) {
    if (std::optional<EngineError> refusal = app.services.automation_hook("file.export.saveForWebLegacy", gated))
      return file_ui_fail(refusal->message());
  }
  // Asked in addition to the check above, not instead of it. An empty optional lets the command
  // through.
  if (app.automation_input && app.services.command_gate)
    if (std::optional<std::string> refusal = app.services.command_gate("file.export.saveForWebLegacy", gated))
      return file_ui_fail(std::move(*refusal));
  // 3.
  if (file_ui_has(p, "path") || file_ui_has(p, "dir")) return save_for_web(app, json::Value(std::move(p)));
  // 4.
  const DocState* st = file_ui_active(app);
  if (st == nullptr) return file_ui_fail("no document");
  // 5.
  bool html = true;
  // Only a real boolean replaces the default: false turns html off, while a number or a string
  // under this key leaves it on.
  if (const auto it = p.find("html"); it != p.end() && it->second.if_bool() != nullptr) html = *it->second.if_bool();
  // 6. Settings the command would refuse are refused before the save dialog is shown.
  if (auto settings = web_cmds::WebSettings::from_params(json::Value(p), "file.export.saveForWebLegacy"); !settings)
    return file_ui_fail(settings.error().message());
  // 7.
  const bool slices = !st->doc->slices.list.empty();
  // Null when the key is absent or not text, and the name then falls back to "jpeg", the same
  // format the defaults table uses.
  const std::string* format = text_of(p, "format");
  const std::string name = dialogs::web_form::default_name(slices::base_name(*st->doc), format ? *format : "jpeg",
                                                           slices, html);
  // 8.
  const std::uint64_t doc_id = st->doc->id.value;
  // The lambda is mutable so that it can move p out, which makes it good for one call only.
  return file_dialog::pick_save(app, name, [doc_id, p, slices, html](BrevantoApp& a, const std::string& path) mutable {
    return web_chosen(a, path, doc_id, std::move(p), slices, html);
  });
}

CommandResult web_chosen(BrevantoApp& app, const std::string& path, std::uint64_t doc_id, json::Object p, bool slices,
                         bool html) {
  Session& s = *app.session;
  // The document is looked up again by id. If it was closed in the meantime, the save ends with an
  // error instead of exporting whichever document is now active.
  const auto it = std::find_if(s.docs.begin(), s.docs.end(), [&](const DocState& d) { return d.doc->id.value == doc_id; });
  if (it == s.docs.end()) return file_ui_fail("no document");
  // The user may have switched documents while choosing a file, so the one the dialog was
  // confirmed for is made active before the command runs.
  s.set_active(static_cast<std::size_t>(it - s.docs.begin()));
  // Changes p in place, so it has to come before p is moved into the call below.
  dialogs::web_form::apply_chosen(p, path, slices, html);
  return save_for_web(app, json::Value(std::move(p)));
}

CommandResult save_for_web(BrevantoApp& app, json::Value p) {
  // The command takes an empty "path" and "dir" as absent and only estimates then: nothing
  // would be written, so nothing may be reported as saved.
  const auto named = [&](std::string_view key) {
    // Only text with something in it counts as a destination; null, a number or "" does not.
    const json::Value* v = p.find(key);
    return v != nullptr && v->if_string() != nullptr && !v->if_string()->empty();
  };
  // The condition is evaluated before either branch, so named() still reads p whole and the move
  // happens only afterwards.
  CommandResult r = named("path") || named("dir")
                        ? app.run("file.export.saveForWebLegacy", std::move(p))
                        : CommandResult(file_ui_fail("Save for Web needs a file (\"path\") or a folder (\"dir\") to write to"));
  // The failure is written to the status line as well as returned, and the error flag is set with
  // it. The success path below clears the flag again.
  if (!r) {
    app.ui.status = r.error();
    app.ui.status_is_error = true;
    return r;
  }
  app.sync_views();
  // Stays 0 when the result has no "files" array; an array of two entries reads "Saved for Web: 2
  // file(s)".
  std::size_t files = 0;
  if (const json::Value* f = r->find("files"))
    if (const json::Array* a = f->if_array()) files = a->size();
  app.ui.status = "Saved for Web: " + std::to_string(files) + " file(s)";
  app.ui.status_is_error = false;
  return r;
}

// ---- The script pick -----------------------------------------------------------------------

std::string utf8_lossy(std::string_view b) {
  // Each maximal prefix of a valid sequence that cannot be completed becomes one U+FFFD,
  // as Python's "replace" error handler does.
  std::string out;
  // A starting size only: one bad byte grows into the three bytes of U+FFFD, so the text can end
  // up longer than the input.
  out.reserve(b.size());
  std::size_t i = 0;
  while (i < b.size()) {
    const auto c = static_cast<unsigned char>(b[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The full length of the sequence in bytes. It stays 0 for a byte that cannot start one: 0x80
    // to 0xC1 and 0xF5 to 0xFF.
    std::size_t need = 0;
    // The narrowed limits below shut out overlong forms (after E0 and F0), surrogates (after ED)
    // and values above U+10FFFF (after F4).
    unsigned char lo = 0x80, hi = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) need = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
      need = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    // Counts the bytes accepted so far, the lead byte included. Starting at 1 guarantees that the
    // outer loop moves on even for a byte that starts nothing.
    std::size_t k = 1;
    while (need != 0 && k < need && i + k < b.size()) {
      const auto d = static_cast<unsigned char>(b[i + k]);
      // Only the second byte has the narrowed range; later ones take the full 0x80 to 0xBF.
      const bool ok = k == 1 ? (d >= lo && d <= hi) : (d >= 0x80 && d <= 0xBF);
      if (!ok) break;
      ++k;
    }
    // For E2 82 41, need is 3 but 41 stops the loop at k = 2, so the two bytes become one U+FFFD
    // and 41 is then read afresh as "A". A sequence cut off by the end of the input goes the same
    // way.
    if (need != 0 && k == need)
      out.append(b.substr(i, k));
    else
      out += "\uFFFD";
    i += k;
  }
  return out;
}

CommandResult script_picked(BrevantoApp& app, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  // A view over the caller's bytes, not a copy; utf8_lossy makes the text that goes into the
  // parameters.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  CommandResult r = app.run("file.scripts.browse", json::Value(json::Object{{"script", utf8_lossy(text)}}));
  // The dialog names the file by its path; the status line gives its name.
  if (!r) return r;
  // "/a/run.jsx" gives "run.jsx".
  const std::string file = std::filesystem::path(name).filename().string();
  app.ui.status = "Ran script " + file;
  // A step that failed stops the script: the status says where and why instead.
  const json::Value* ok = r->find("ok");
  const json::Value* results = r->find("results");
  const json::Array* records = results != nullptr ? results->if_array() : nullptr;
  // A stopped script still comes back as a successful result with "ok" false. Without a boolean
  // "ok" or with no step records, the text set above stands.
  if (ok != nullptr && ok->if_bool() != nullptr && !*ok->if_bool() && records != nullptr && !records->empty()) {
    // The last record is taken as the step that stopped the script. With command "file.print" and
    // error "no document" the status reads "Script run.jsx stopped at file.print: no document"; a
    // missing command reads "a step", and a missing error drops the colon part.
    const json::Value* command = records->back().find("command");
    const json::Value* error = records->back().find("error");
    const std::string* id = command != nullptr ? command->if_string() : nullptr;
    const std::string* text = error != nullptr ? error->if_string() : nullptr;
    app.ui.status = "Script " + file + " stopped at " + (id != nullptr ? *id : std::string("a step")) +
                    (text != nullptr ? ": " + *text : std::string());
  }
  return r;
}

}  // namespace brevanto::interface::file_ui
