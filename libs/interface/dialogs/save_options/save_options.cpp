/*
 * Parks a TIFF or Targa save as a dialog record, lets the user edit its options and writes the
 * file at OK. The save path comes in through the slots filled by install, which lead to one of the
 * two park functions; body then edits the record frame by frame, and confirm or cancelled ends it.
 * The record holds the document's id and not a pointer, so the document is looked up again at OK.
 * A snapshot for a copy travels outside the record, in app.parked_copy, and both endings have to
 * clear it.
 */
#include "interface/dialogs/save_options/save_options.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <utility>

#include "doc/model/document.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/doc_index.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "io/layered/psd_services.hpp"
#include "interface/core/registry/dialog_owner.hpp"
#include "interface/files/discard_ui.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/widgets/row_log.hpp"
#include "interface/files/saving/saving.hpp"
#include "interface/core/seams.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {

namespace save_options_impl {

constexpr std::string_view kKey = "__saveOptions";
constexpr std::string_view kTiff = "tiff";
constexpr std::string_view kTarga = "targa";
constexpr std::string_view kPromptOpen = "Answer TIFF or Targa Options before starting another save";

// The view points into the record's own string, so it must not outlive the record or a change to
// that member. A missing or non-string member gives an empty view, which matches neither kind.
std::string_view kind_of(const json::Object& record) {
  const auto it = record.find(kKey);
  if (it == record.end() || it->second.if_string() == nullptr) return {};
  return *it->second.if_string();
}

// Only a member equal to JSON true counts; a missing one reads as false.
bool flag(const json::Object& record, std::string_view key) {
  const auto it = record.find(key);
  return it != record.end() && it->second == json::Value(true);
}

std::string text(const json::Object& record, std::string_view key) {
  const auto it = record.find(key);
  return it != record.end() && it->second.if_string() != nullptr ? *it->second.if_string() : std::string();
}

std::optional<std::uint64_t> number(const json::Object& record, std::string_view key) {
  const auto it = record.find(key);
  const json::Number* n = it != record.end() ? it->second.if_number() : nullptr;
  return n != nullptr && n->kind() == json::Number::Kind::PosInt ? n->as_u64() : std::nullopt;
}

// The parked save of a kind on the stack, if any.
Dialog* parked(BrevantoApp& app, std::string_view kind) {
  // The pointer goes into the dialog stack, so use it before dialogs are added or removed.
  for (Dialog& d : app.ui.dialogs)
    if (kind_of(d.fields) == kind) return &d;
  return nullptr;
}

// Whether the document has an alpha channel that is not a spot colour.
bool has_plain_alpha(const Document& doc) {
  return std::any_of(doc.channels.begin(), doc.channels.end(), [](const AlphaChannel& c) { return !c.spot; });
}

// The rows' rectangles for the debug line (the end-to-end test clicks them).
std::string& add_row(std::string& rows, std::string_view name, const ui::Rect& r) {
  rows += prefs_ui::drawn_row("saveOptions." + std::string(name), r);
  return rows;
}

// The common write of OK: the parked document, made active for the write, the one that
// was active before made active again. A failure is the status line's "Save failed: …".
CommandResult write_parked(BrevantoApp& app, const json::Object& record, const saving::SaveOptions& options,
                           bool as_copy, json::Value step) {
  Session& s = *app.session;
  const std::string path = text(record, "__path");
  const std::optional<std::uint64_t> doc = number(record, "__document");
  // Looked up by id because the document's position may have changed, or the document may have
  // been closed, while the prompt stood.
  const std::optional<std::size_t> at = doc ? doc_index(s, *doc) : std::nullopt;
  const auto failed = [&](const std::string& error) -> CommandResult {
    return std::unexpected(i18n::fmt(i18n::t("Save failed: {error}"), {{"error", error}}));
  };
  if (!at) return failed("no document");
  const DocState* before = s.active_state();
  // The id is kept rather than the state pointer, because switching documents and writing come
  // before it is needed again.
  const std::optional<std::uint64_t> was = before != nullptr ? std::optional(before->doc->id.value) : std::nullopt;
  (void)s.set_active(*at);
  // A parked Save a Copy writes the document as it was when the command was chosen.
  std::shared_ptr<const Document> snapshot = std::exchange(app.parked_copy, nullptr);
  // The exchange above empties the slot in any case, so a leftover cannot reach a later save. The
  // snapshot is used only for a copy of the same document: one taken of document 7 is not written
  // for document 9.
  if (!as_copy || (snapshot && snapshot->id.value != *doc)) snapshot = nullptr;
  CommandResult r = saving::write_document(app, path, saving::save_settings(app, options), as_copy, std::move(snapshot));
  // Runs before the failure check, so a failed write also gives the user back the earlier
  // document. If that one is no longer open, the parked document stays active.
  if (was)
    if (const std::optional<std::size_t> back = doc_index(s, *was)) (void)s.set_active(*back);
  if (!r) return failed(r.error());
  // Recorded only once the write has been accepted; a failed save leaves no step.
  saving::record_step(s, "file.saveAs", std::move(step));
  // A save that finished at once may be what a close sequence waits for.
  const json::Value* pending = r->find("pending");
  // A pending result means the file is not finished yet, so the close sequence is not continued
  // from here. A copy does not continue it either, since it does not save the document itself.
  if (!(pending != nullptr && *pending == json::Value(true)) && !as_copy) discard_ui::continue_after_save(app, DocId{*doc});
  return r;
}

}  // namespace save_options_impl

using namespace save_options_impl;

namespace tiff_options_ui {


// Returns the reason for refusing, or no value once the save is parked.
std::optional<std::string> park(BrevantoApp& app, const std::string& path) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::string("no document");
  json::Object record{{std::string(kKey), json::Value(kTiff)},
                      {"__label", json::Value("TIFF Options")},
                      {"__path", json::Value(path)},
                      {"__document", json::Value(st->doc->id.value)},
                      {"discardLayers", json::Value(false)},
                      {"dontShowAgain", json::Value(false)}};
  // Overwriting the record in place keeps a single TIFF prompt at its position in the stack, and
  // the new record is what clears both boxes.
  if (Dialog* d = parked(app, kTiff))
    d->fields = std::move(record);
  else
    (void)app.ui.open_dialog(DialogKind::Command, std::move(record));
  return std::nullopt;
}

}  // namespace tiff_options_ui

namespace targa_options_ui {

std::optional<std::string> park(BrevantoApp& app, const std::string& path, bool as_copy) {
  // Unlike the TIFF version, a standing prompt is not reused: replacing it would silently drop the
  // save that it holds.
  if (save_options::holds_save(app)) return std::string(kPromptOpen);
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::string("no document");
  (void)app.ui.open_dialog(DialogKind::Command,
                           json::Object{{std::string(kKey), json::Value(kTarga)},
                                        {"__label", json::Value("Targa Options")},
                                        {"__path", json::Value(path)},
                                        {"__document", json::Value(st->doc->id.value)},
                                        {"__asCopy", json::Value(as_copy)},
                                        {"bits32", json::Value(has_plain_alpha(*st->doc))}});
  return std::nullopt;
}


}  // namespace targa_options_ui

namespace save_options {

bool holds_save(const BrevantoApp& app) {
  return std::any_of(app.ui.dialogs.begin(), app.ui.dialogs.end(), [](const Dialog& d) { return owns(d.fields); });
}

// Compares the value as well as the key, so a record with the key but another kind is not claimed.
bool owns(const json::Object& record) {
  const std::string_view kind = kind_of(record);
  return kind == kTiff || kind == kTarga;
}

std::optional<float> width(const json::Object& record) {
  const std::string_view kind = kind_of(record);
  if (kind == kTiff) return 420.0f;
  if (kind == kTarga) return 340.0f;
  return std::nullopt;
}

// The record is the only state kept between frames: each frame reads the choices into locals, lets
// the widgets change them and writes them back, so confirm sees the last drawn state.
bool body(ui::Ui& ui, json::Object& record, bool is_top) {
  std::string rows;
  if (kind_of(record) == kTiff) {
    const std::string_view note = i18n::t("Including layers will increase file size.");
    ui.ctx().fonts().note_text(note);
    // The end pointer is passed because a string_view need not end in a null character.
    ImGui::TextUnformatted(note.data(), note.data() + note.size());
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    bool discard = flag(record, "discardLayers");
    bool dont_show = flag(record, "dontShowAgain");
    add_row(rows, "discardLayers", widgets::checkbox(ui, discard, "Discard Layers and Save a Copy").rect);
    add_row(rows, "dontShowAgain", widgets::checkbox(ui, dont_show, "Don't show again").rect);
    ImGui::Dummy(ImVec2(0.0f, 4.0f));  // 12 points with the host's 8 above the buttons
    record.insert_or_assign("discardLayers", json::Value(discard));
    record.insert_or_assign("dontShowAgain", json::Value(dont_show));
  } else {
    widgets::section_label(ui, "Resolution");
    bool bits32 = flag(record, "bits32");
    const ui::Response r24 = widgets::radio_button(ui, "24 bits/pixel", !bits32);
    add_row(rows, "bits24", r24.rect);
    const ui::Response r32 = widgets::radio_button(ui, "32 bits/pixel", bits32);
    add_row(rows, "bits32", r32.rect);
    // Applied after both buttons are drawn, so that they show the same choice within one frame;
    // the new one appears on the next.
    if (r24.clicked) bits32 = false;
    if (r32.clicked) bits32 = true;
    record.insert_or_assign("bits32", json::Value(bits32));
  }
  prefs_ui::log_drawn_rows(ui.ctx(), rows);
  // A click on the backdrop (outside the window, once it stands) answers Cancel.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Only the topmost prompt reacts, and not in the frame it appears, so the click that opened it
  // cannot cancel it. With a window from x 100 to 520, a click at x 90 cancels and one inside does
  // not.
  return is_top && window != nullptr && !ImGui::IsWindowAppearing() && ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
         !window->Rect().Contains(ImGui::GetIO().MousePos);
}

CommandResult confirm(BrevantoApp& app, const json::Object& fields) {
  // 1. The parked save leaves the stack whatever the write gives (kept here: `fields` may
  //    be the record itself).
  const json::Object record = fields;
  std::erase_if(app.ui.dialogs, [&](const Dialog& d) { return d.fields == record; });
  const std::string path = text(record, "__path");
  if (kind_of(record) == kTiff) {
    // A build that cannot write layered TIFF files writes the flat copy for the default
    // answer too (the document keeps its layers and stays unsaved), and says why, rather
    // than failing the save the prompt offered.
    const bool layered = io::psd_services::services().layered_tiff_parts != nullptr;
    // The same value decides both the layers and whether the file is a copy. Box clear with
    // layered support gives layers and a normal save; box ticked, or no support, gives a flat
    // copy.
    const bool discard = flag(record, "discardLayers") || !layered;
    // 2. "Don't show again" counts only at OK.
    if (flag(record, "dontShowAgain"))
      app.session->edit_prefs([](prefs::Preferences& p) { p.file_handling.ask_before_saving_layered_tiff = false; });
    // The preference was changed above, before the write, so it stays off even if this write
    // fails.
    CommandResult r = write_parked(app, record, saving::SaveOptions{!discard, std::nullopt}, discard,
                                   json::Value(json::Object{{"path", json::Value(path)}, {"tiffLayers", json::Value(!discard)}}));
    // The notice appears only when the user had not asked for a flat copy; otherwise the result is
    // what was chosen.
    if (r && !layered && !flag(record, "discardLayers")) {
      // Put in front of the status the write left, joined by ". " only if there is one, so that
      // neither message is lost.
      app.ui.status = std::string(i18n::t("Layered TIFF is not available in this build")) +
                      (app.ui.status.empty() ? std::string() : ". " + app.ui.status);
      app.ui.status_is_error = false;
    }
    return r;
  }
  const std::uint32_t bits = flag(record, "bits32") ? 32 : 24;
  return write_parked(app, record, saving::SaveOptions{std::nullopt, bits}, flag(record, "__asCopy"),
                      json::Value(json::Object{{"path", json::Value(path)}, {"tgaBits", json::Value(bits)}}));
}

// Drops the snapshot, so that no later save can pick it up; the dialog stack is not touched here.
void cancelled(BrevantoApp& app) {
  app.parked_copy = nullptr;
  app.ui.status = i18n::t("Save cancelled");
  app.ui.status_is_error = false;
}

dialogs::Owner owner() {
  return {"__saveOptions", owns, [](BrevantoApp&, ui::Ui& u, json::Object& record, bool is_top) {
            // A click on the backdrop becomes the Cancel outcome; in other frames there is no
            // outcome.
            return body(u, record, is_top) ? std::optional(dialogs::Outcome::Cancel) : std::nullopt;
          }};
}

void install(Seams& seams) {
  seams.save_prompt_open = [](BrevantoApp& app) { return holds_save(app); };
  seams.park_save = [](BrevantoApp& app, SavePrompt kind, const std::string& path, bool copy) {
    // A kind other than Targa goes to the TIFF prompt. The copy flag is not passed there, because
    // TIFF decides about a copy at OK.
    return kind == SavePrompt::Targa ? targa_options_ui::park(app, path, copy) : tiff_options_ui::park(app, path);
  };
}

}  // namespace save_options

}  // namespace brevanto::interface
