// The unsaved-changes prompt as the drawing pass shows it, and the answers that run commands
// again through the menu router: a save like File > Save's, the next document's close, and
// the guarded command once every document is answered (discard_ui.hpp holds the guard).
#include "interface/files/discard_ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "doc/model/document.hpp"
#include "engine/session/doc_index.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/core/registry/menu_doors.hpp"
#include "interface/files/prefs_sync/autosave.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/state/jobs_state.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/input.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::discard_ui {

namespace {

constexpr const char* kPromptWindow = "discard-prompt";

using widgets::ButtonRole;

// After the Save As dialog of a prompted save: the dialog's own continuation runs first,
// then the flow goes on for the saved document.
void discard_chain_after_dialog(BrevantoApp& app, DocId doc) {
  file_dialog::Continuation earlier = std::exchange(
      app.pending_dialog->then,
      [](BrevantoApp&, std::optional<file_dialog::FileDialogAnswer>) -> CommandResult { return json::Value(); });
  app.pending_dialog->then = [earlier = std::move(earlier), doc](
                                 BrevantoApp& a, std::optional<file_dialog::FileDialogAnswer> answer) -> CommandResult {
    CommandResult r = earlier ? earlier(a, std::move(answer)) : CommandResult(json::Value());
    if (!r) {
      if (r.error() == "cancelled") return r;
      return std::unexpected(discard_fill(i18n::t("Couldn't save: {}"), r.error()));
    }
    continue_after_save(a, doc);
    return r;
  };
}

void discard_close_window() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiID id = ImGui::GetID(kPromptWindow);
  for (int i = 0; i < g.OpenPopupStack.Size; ++i)
    if (g.OpenPopupStack[i].PopupId == id) {
      ImGui::ClosePopupToLevel(i, true);
      return;
    }
}

// A text at a size in a font (the default font when the named one is missing).
void discard_sized_text(ui::Context& ctx, std::string_view text, float size, ImFont* font, ui::Color32 color) {
  ctx.fonts().note_text(text);
  if (font == nullptr) font = ImGui::GetFont();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 extent = font->CalcTextSizeA(size, 1.0e9f, 0.0f, text.data(), text.data() + text.size());
  ImGui::GetWindowDrawList()->AddText(font, size, at, ui::to_toolkit_color(color), text.data(), text.data() + text.size());
  ImGui::Dummy(extent);
}

}  // namespace

bool save(BrevantoApp& app, ui::Context& ctx, DocId doc) {
  const std::optional<std::size_t> at = doc_index(*app.session, doc);
  if (!at) return false;
  (void)app.session->set_active(*at);
  const CommandResult r = menu_doors::invoke_unguarded(app, ctx, "file.save", json::Value(json::Object{}));
  if (!r) {
    if (r.error() != "cancelled") discard_error(app, discard_fill(i18n::t("Couldn't save: {}"), r.error()));
    return false;
  }
  if (app.pending_dialog) {
    discard_chain_after_dialog(app, doc);
    return false;
  }
  return !discard_options_hold_save(app) && app.jobs.saves.empty();
}

void advance(BrevantoApp& app, ui::Context& ctx) {
  if (!app.discard_prompt || app.discard_prompt->queue.empty()) return;
  Session& s = *app.session;
  Prompt& p = *app.discard_prompt;
  const DocId popped = p.queue.front();
  p.queue.erase(p.queue.begin());
  const std::optional<Reach> r = reach(p.command);
  if (r && *r != Reach::Active && *r != Reach::Listed) {
    if (const std::optional<std::size_t> at = doc_index(s, popped)) {
      // Answered: saved (clean now) or let go, so a contents document whose write-back
      // fails closes as the user chose.
      const CommandResult closed = menu_doors::invoke_unguarded(
          app, ctx, "file.close", json::Value(json::Object{{"document", *at}, {"discardChanges", true}}));
      if (!closed) discard_error(app, closed.error());
    }
    if (!app.discard_prompt) return;  // the close ended the flow some other way
    if (!app.discard_prompt->queue.empty())
      if (const std::optional<std::size_t> at = doc_index(s, app.discard_prompt->queue.front()))
        (void)s.set_active(*at);
  }
  if (!app.discard_prompt->queue.empty()) return;
  const Prompt done = std::move(*app.discard_prompt);
  app.discard_prompt.reset();
  if (done.command == "file.exit") {
    // The documents answered with No are closed by now; their recovery copies go before
    // the window does, or the next start would offer them back.
    prefs_ui::discard_closed(app);
    app.close_confirmed = true;
    request_close(app, ctx);
    return;
  }
  json::Value params = done.params;
  if (done.command == "channel.split") {
    // Split runs on the document asked about, told that the answer has been given (a
    // saved document is clean; a discarded one closes without its changes).
    const std::optional<std::size_t> at = done.origin ? doc_index(s, *done.origin) : std::nullopt;
    if (!at || !s.set_active(*at)) return;
    json::Object o = params.is_object() ? *params.if_object() : json::Object{};
    o["discardChanges"] = json::Value(true);
    const CommandResult ran = menu_doors::invoke_unguarded(app, ctx, done.command, json::Value(std::move(o)));
    if (!ran) discard_error(app, ran.error());
    return;
  }
  if (done.command == "channel.merge") {
    // Merge runs on the very documents asked about, wherever they are now, told that every
    // answer has been given; one that was closed meanwhile ends the flow.
    json::Array documents;
    for (const DocId id : done.listed) {
      const std::optional<std::size_t> at = doc_index(s, id);
      if (!at) return;
      documents.emplace_back(*at);
    }
    json::Object o = params.is_object() ? *params.if_object() : json::Object{};
    o["documents"] = json::Value(std::move(documents));
    o["discardChanges"] = json::Value(true);
    const CommandResult ran = menu_doors::invoke_unguarded(app, ctx, done.command, json::Value(std::move(o)));
    if (!ran) discard_error(app, ran.error());
    return;
  }
  if (done.origin) {
    if (const std::optional<std::size_t> at = doc_index(s, *done.origin)) {
      json::Object o{{"document", *at}};
      // The document has been answered for: Don't Save closes it even when it is an Edit
      // Contents document whose write-back into its smart object fails.
      if (done.command == "file.close") o.insert_or_assign("discardChanges", true);
      params = json::Value(std::move(o));
    }
    else if (r == Reach::All)
      params = json::Value(json::Object{});
    else
      return;  // the one document it was for has gone
  }
  const CommandResult ran = menu_doors::invoke_unguarded(app, ctx, done.command, std::move(params));
  if (!ran) discard_error(app, ran.error());
}

void show(BrevantoApp& app, ui::Ui& root) {
  ui::Context& ctx = root.ctx();
  // 1. Nothing while a save is under way elsewhere.
  const bool waiting = app.pending_dialog || discard_options_hold_save(app) || !app.jobs.saves.empty();
  if (!app.discard_prompt || app.discard_prompt->queue.empty() || waiting) {
    discard_close_window();  // opened again when the prompt comes back
    return;
  }
  // 2. A save that finished away from the prompt, or a document that has gone.
  if (std::exchange(app.discard_prompt->advance_due, false) ||
      !doc_index(*app.session, app.discard_prompt->queue.front())) {
    advance(app, ctx);
    ctx.request_repaint();
    return;
  }
  Prompt& p = *app.discard_prompt;
  const std::size_t doc_at = *doc_index(*app.session, p.queue.front());
  if (p.shown != p.queue.front()) {
    p.shown = p.queue.front();
    logging::log(logging::Level::Info, "brevanto_ui::discard_ui",
                 "asking about the unsaved changes of " + app.session->docs[doc_at].doc->name + " (" + p.command + ")");
  }
  // 3. Texts and buttons by the command and the platform.
  const bool mac = ImGui::GetIO().ConfigMacOSXBehaviors;
  const std::span<const ButtonSpec> specs = buttons(p.command, mac);
  std::optional<Answer> answer;
  // 4. The answer keys, without a modifier.
  for (const ButtonSpec& b : specs)
    if (!answer && b.key && ctx.input().consume_key(ui::Modifiers{}, *b.key)) answer = b.answer;
  // 5. The labels.
  std::vector<std::string> labels;
  for (const ButtonSpec& b : specs) labels.push_back(button_label(b, mac));
  // 6. The modal window.
  if (!ImGui::IsPopupOpen(kPromptWindow)) ImGui::OpenPopup(kPromptWindow);
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(screen.x * 0.5f, screen.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove;
  bool backdrop_click = false;
  if (ImGui::BeginPopupModal(kPromptWindow, nullptr, flags)) {
    const Tokens tk = Tokens::get(ctx);
    ui::Ui modal(ctx, ImGui::GetCurrentWindow());
    ImGui::Dummy(ImVec2(420.0f, 0.0f));
    discard_sized_text(ctx, title(p.command), 15.0f, ctx.fonts().font_named("Inter-SemiBold"), tk.text);
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    widgets::hairline(modal);
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    const std::string question = message(p.command, app.session->docs[doc_at].doc->name);
    ctx.fonts().note_text(question);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420.0f);
    ImGui::TextUnformatted(question.c_str());
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0.0f, 12.0f));
    std::vector<widgets::DialogButton> row;
    for (std::size_t i = 0; i < specs.size(); ++i)
      row.push_back({labels[i], specs[i].width, specs[i].role, true});
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10.0f, ImGui::GetStyle().ItemSpacing.y));
    const std::optional<ButtonRole> clicked = widgets::dialog_buttons(modal, row);
    ImGui::PopStyleVar();
    if (!answer && clicked)
      for (const ButtonSpec& b : specs)
        if (b.role == *clicked) {
          answer = b.answer;
          break;
        }
    // A press beside the prompt asks the modal to close.
    const ImGuiWindow* w = ImGui::GetCurrentWindow();
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !w->Rect().Contains(ImGui::GetIO().MousePos))
      backdrop_click = true;
    ImGui::EndPopup();
  }
  // 7. Escape or a press on the backdrop cancels; Enter gives the primary answer.
  if (!answer && (backdrop_click || ctx.input().consume_key(ui::Modifiers{}, ui::Key::Escape))) answer = Answer::Cancel;
  if (!answer && ctx.input().consume_key(ui::Modifiers{}, ui::Key::Enter))
    for (const ButtonSpec& b : specs)
      if (b.role == ButtonRole::Primary) {
        answer = b.answer;
        break;
      }
  if (!answer) return;
  // 8.
  ctx.request_repaint();
  const DocId first = p.queue.front();
  switch (*answer) {
    case Answer::Save:
      if (save(app, ctx, first)) advance(app, ctx);
      break;
    case Answer::Discard:
      advance(app, ctx);
      break;
    case Answer::Cancel:
      app.discard_prompt.reset();
      break;
  }
  if (!app.discard_prompt) discard_close_window();
}

void install(Seams& seams) {
  seams.windows.push_back([](BrevantoApp& app, ui::Ui& ui) { show(app, ui); });
}

}  // namespace brevanto::interface::discard_ui
