/*
 * Supplies a static table of menu rows, each tying a command id to an answer function, an
 * availability test, a check mark and trait flags. An answer function gives either a result or
 * std::nullopt, which leaves the command to the engine. The window switches live in the
 * AnalysisToolState behind app.canvas.tools and the current tool in app.ui.tool; the answers write
 * these and the check marks read them back. Import and export end in callbacks handed to the file
 * dialog, so those callbacks own the data they need and receive the app as an argument.
 */
#include "interface/tools/analysis/commands.hpp"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/commands/analysis/analysis_cmds.hpp"
#include "engine/commands/document_notes/notes_cmds.hpp"
#include "engine/model/color_state.hpp"
#include "engine/session/session.hpp"
#include "interface/tools/analysis/analysis_ui.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/tools/analysis/analysis_state.hpp"

namespace brevanto::interface::analysis_ui {

namespace {

using ui_commands::Answer;
using ui_commands::CommandRow;
using ui_commands::no_params;

constexpr std::string_view kNotesWindow = "window.panel.notes";
constexpr std::string_view kLogWindow = "window.panel.measurementLog";

// As an Answer this is a present value holding an error: it ends the command, where std::nullopt
// would pass it on.
CommandResult fail(std::string text) { return std::unexpected(std::move(text)); }

// Window › Notes and Measurement Log: {"show": bool} sets the switch, anything else
// toggles it.
template <bool AnalysisToolState::*kOpen>
Answer window_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  // A reference, so that the write below lands in the shared state that window_checked reads.
  bool& open = state_of(app.canvas.tools).*kOpen;
  const json::Value* show = params.find("show");
  // A "show" that is not a bool counts as missing: with the window open, {"show": 1} closes it,
  // while {"show": true} leaves it open.
  open = show != nullptr && show->is_bool() ? *show->if_bool() : !open;
  return CommandResult(json::Object{{"visible", open}});
}

// The check mark of a window item: the window is shown.
template <bool AnalysisToolState::*kOpen>
std::optional<bool> window_checked(const BrevantoApp& app, std::string_view) {
  return state_of(app.canvas.tools).*kOpen;
}

// Image › Analysis › Ruler Tool and Count Tool: the tool becomes the current one.
template <Tool kTool>
Answer tool_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  // Tested before the tool is set, so that a call passed on to the engine leaves the current tool
  // alone.
  if (!no_params(params)) return std::nullopt;
  app.ui.tool = kTool;
  // Every instance but the Ruler one answers "Count", so a row for a third tool would need its own
  // name here.
  return CommandResult(json::Object{{"tool", kTool == Tool::Ruler ? "Ruler" : "Count"}});
}

// The check mark of a tool item: the tool is the current one.
template <Tool kTool>
std::optional<bool> tool_checked(const BrevantoApp& app, std::string_view) {
  return app.ui.tool == kTool;
}

// The source follows the current tool; a recording opens the Measurement Log.
Answer record_row(BrevantoApp& app, ui::Context&, std::string_view id, const json::Value& params) {
  if (!no_params(params)) return std::nullopt;
  const std::string_view source = app.ui.tool == Tool::Ruler ? "ruler" : app.ui.tool == Tool::Count ? "count" : "auto";
  // Runs the row's own id again, this time with a source. That makes it a call with parameters,
  // which the test above passes on instead of answering a second time.
  CommandResult r = app.run(id, json::Object{{"source", std::string(source)}});
  // A failed recording returns its error and leaves the window as it was.
  if (r) state_of(app.canvas.tools).log_open = true;
  return r;
}

Answer export_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  if (!no_params(params)) return std::nullopt;
  return export_log(app, std::nullopt);
}

// The notes of a picked file go into the document that was active when the file was asked
// for, if it is still open.
Answer import_notes_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  if (!no_params(params)) return std::nullopt;
  // The document is remembered by id, since its index in the session can change while the dialog
  // is open. Without an active document the command ends here and no dialog is asked for.
  const std::expected<std::uint64_t, std::string> doc = file_dialog::active_doc_id(app);
  if (!doc) return fail(doc.error());
  // The callback may run after this function has returned, so it captures the id by value and
  // refers to nothing local.
  return file_dialog::pick_file_bytes(
      app, [id = *doc](BrevantoApp& a, const std::string& name, std::vector<std::uint8_t> bytes) -> CommandResult {
        Session& s = *a.session;
        std::optional<std::size_t> at;
        // Turns the id back into a current index: with ids 4, 7 and 9 open, id 7 gives 1. If 7 has
        // been closed, the index stays empty.
        for (std::size_t i = 0; i < s.docs.size(); ++i)
          if (s.docs[i].doc->id.value == id) at = i;
        // Going on without a match would put the notes into whichever document happens to be
        // active now.
        if (!at) return fail("no document");
        (void)s.set_active(*at);
        // The import is given the session and no document, so the right document has to be made
        // active before this call. It stays active afterwards, even when the import fails.
        auto done = notes_cmds::import_notes_from(s, name, bytes);
        if (!done) return fail(done.error().message());
        // Reached only after a successful import; a failed one does not open the Notes window.
        state_of(a.canvas.tools).notes_open = true;
        a.sync_views();
        return std::move(*done);
      });
}

// Select Data Points opens its dialog with the session's current choice (no document
// needed).
Answer data_points_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  if (!no_params(params)) return std::nullopt;
  // A null state means that the session holds no choice yet, and the default data points fill the
  // dialog instead.
  const analysis_cmds::AnalysisState* st = analysis_cmds::find_analysis_state(*app.session);
  const analysis_cmds::DataPoints points = st != nullptr ? st->data_points : analysis_cmds::DataPoints::default_();
  // Keeps the order of the keys. An empty list becomes an empty array, so the dialog receives all
  // three entries in every case.
  const auto list = [](const std::vector<std::string>& keys) {
    json::Array out;
    for (const std::string& k : keys) out.emplace_back(k);
    return json::Value(std::move(out));
  };
  return CommandResult(open(app, "dataPoints",
                            json::Object{{"selection", list(points.selection)},
                                         {"ruler", list(points.ruler)},
                                         {"count", list(points.count)}}));
}

// The scale and scale marker dialogs start from the active document; without one the
// engine command's own refusal answers.
Answer scale_dialog_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  if (!no_params(params)) return std::nullopt;
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::nullopt;
  const MeasurementScale& sc = st->doc->measurement.scale;
  // The lengths and units are sent for the default scale too, so the dialog's fields have values
  // whichever preset is named.
  return CommandResult(open(app, "scale",
                            json::Object{{"preset", sc.is_default() ? "default" : "custom"},
                                         {"pixelLength", sc.pixel_length},
                                         {"logicalLength", sc.logical_length},
                                         {"units", sc.units}}));
}

Answer scale_marker_dialog_row(BrevantoApp& app, ui::Context&, std::string_view, const json::Value& params) {
  if (!no_params(params)) return std::nullopt;
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::nullopt;
  const Document& doc = *st->doc;
  const MeasurementScale& sc = doc.measurement.scale;
  // Only the length and units depend on the document; the other four values are the same at each
  // opening.
  return CommandResult(open(app, "scaleMarker",
                            json::Object{{"length", suggested_length(doc)},
                                         {"units", sc.units},
                                         {"fontSize", 12.0},
                                         {"displayText", true},
                                         {"textPosition", "bottom"},
                                         {"color", "black"}}));
}

// Fills the availability column of the window rows: showing or hiding a window needs no open
// document.
std::optional<bool> always(const BrevantoApp&, std::string_view) { return true; }

using PK = color_cmds::ProofKind::Kind;

// The check mark of a Proof Setup item: the active document's proof colours are on with
// the item's proof kind (and, for a working plate, its index); off without a document.
template <PK kKind, std::uint8_t kPlate = 0>
std::optional<bool> proof_checked(const BrevantoApp& app, std::string_view) {
  const DocState* st = app.session->active_state();
  // A plain false is an answer in itself, "not checked", whereas std::nullopt would be no answer.
  if (st == nullptr) return false;
  const color_cmds::ProofView v = app.session->color->proof(st->doc->id);
  // The index counts only for plates. With Plate and index 2 in force, the row built with kPlate 2
  // is checked and those with 0, 1 and 3 are not; the other kinds ignore the index.
  return v.proof_colors_on && v.kind.kind == kKind && (kKind != PK::Plate || v.kind.index == kPlate);
}

// The window rows carry all four flags; the tool and Proof Setup rows need only the check mark
// flag below.
constexpr std::uint32_t kWindowTraits =
    ui_commands::kEnabledBeforeModules | ui_commands::kPanel | ui_commands::kLive | ui_commands::kCheckedBeforePresets;
constexpr std::uint32_t kChecked = ui_commands::kCheckedBeforePresets;
constexpr ui_commands::Match kExact = ui_commands::Match::Exact;

// The check marks answer before the preset panels' (the rule the module's own answers
// held); the Proof Setup items' rows carry only their check mark and hand the command on.
constexpr std::array<CommandRow, 19> kRows{{
    {kNotesWindow, window_row<&AnalysisToolState::notes_open>, always,
     window_checked<&AnalysisToolState::notes_open>, kExact, kWindowTraits},
    {kLogWindow, window_row<&AnalysisToolState::log_open>, always,
     window_checked<&AnalysisToolState::log_open>, kExact, kWindowTraits},
    {"image.analysis.rulerTool", tool_row<Tool::Ruler>, nullptr, tool_checked<Tool::Ruler>, kExact, kChecked},
    {"image.analysis.countTool", tool_row<Tool::Count>, nullptr, tool_checked<Tool::Count>, kExact, kChecked},
    {"image.analysis.recordMeasurements", record_row},
    {"measurementLog.export", export_row},
    {"file.import.notes", import_notes_row},
    {"image.analysis.selectDataPoints", data_points_row},
    {"image.analysis.setMeasurementScale", scale_dialog_row},
    {"image.analysis.placeScaleMarker", scale_marker_dialog_row},
    {"view.proofSetup.profile", nullptr, nullptr, proof_checked<PK::Profile>, kExact, kChecked},
    {"view.proofSetup.workingCyanPlate", nullptr, nullptr, proof_checked<PK::Plate, 0>, kExact, kChecked},
    {"view.proofSetup.workingMagentaPlate", nullptr, nullptr, proof_checked<PK::Plate, 1>, kExact, kChecked},
    {"view.proofSetup.workingYellowPlate", nullptr, nullptr, proof_checked<PK::Plate, 2>, kExact, kChecked},
    {"view.proofSetup.workingBlackPlate", nullptr, nullptr, proof_checked<PK::Plate, 3>, kExact, kChecked},
    {"view.proofSetup.workingCmyPlate", nullptr, nullptr, proof_checked<PK::CmyPlate>, kExact, kChecked},
    {"view.proofSetup.legacyMacintoshRgb", nullptr, nullptr, proof_checked<PK::LegacyMacRgb>, kExact, kChecked},
    {"view.proofSetup.colorBlindnessProtanopia", nullptr, nullptr, proof_checked<PK::Protanopia>, kExact, kChecked},
    {"view.proofSetup.colorBlindnessDeuteranopia", nullptr, nullptr, proof_checked<PK::Deuteranopia>, kExact, kChecked},
}};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const CommandRow> command_rows() { return kRows; }

// Works in two stages: the engine command produces the CSV text first, then the dialog asks for a
// path. The text is therefore fixed before the user picks a file, and rows recorded while the
// dialog is open are not in it.
CommandResult export_log(BrevantoApp& app, std::optional<std::span<const std::uint64_t>> rows) {
  json::Object params;
  // An empty span is not the same as std::nullopt: it sends "rows" as an empty array, while
  // std::nullopt leaves the key out. Ids 3 and 8 are sent as [3, 8].
  if (rows) {
    json::Array ids;
    for (const std::uint64_t id : *rows) ids.emplace_back(id);
    params["rows"] = json::Value(std::move(ids));
  }
  CommandResult listed = app.run("measurementLog.export", json::Value(std::move(params)));
  if (!listed) return listed;
  const json::Value* csv = listed->find("csv");
  std::string text = csv != nullptr && csv->is_string() ? *csv->if_string() : std::string();
  const json::Value* count = listed->find("rows");
  // The count is only passed through to the final answer; if the reply has none, a null value
  // takes its place.
  json::Value row_count = count != nullptr ? *count : json::Value();
  return file_dialog::pick_save(
      app, "Measurements.csv",
      [text = std::move(text), row_count = std::move(row_count)](BrevantoApp& a, const std::string& path) -> CommandResult {
        if (!a.services.write_file) return fail("no writer configured");
        // The writer answers with a message when it fails and with nothing when it succeeds, so a
        // present value is the error case.
        if (std::optional<std::string> failure = a.services.write_file(path, text)) return fail(std::move(*failure));
        return json::Value(json::Object{{"path", path}, {"rows", row_count}});
      });
}

}  // namespace brevanto::interface::analysis_ui
