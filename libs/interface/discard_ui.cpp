#include "interface/discard_ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <array>
#include <utility>

#include "doc/model/document.hpp"
#include "engine/commands/channel/split_merge.hpp"
#include "engine/session/session.hpp"
#include "interface/app.hpp"
#include "interface/i18n/catalog.hpp"
#include "interface/menus/router.hpp"
#include "interface/prefs_ui/autosave.hpp"
#include "interface/seams.hpp"
#include "interface/theme/tokens.hpp"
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
constexpr std::array<ButtonSpec, 2> kRevertButtons{{
    {ButtonRole::Primary, "Revert", ui::Key::R, 84.0f, Answer::Discard},
    {ButtonRole::Cancel, "Cancel", std::nullopt, 84.0f, Answer::Cancel},
}};
constexpr std::array<ButtonSpec, 2> kRevertButtonsMac{{
    {ButtonRole::Primary, "Revert", ui::Key::R, 84.0f, Answer::Discard},
    {ButtonRole::Cancel, "Cancel", ui::Key::C, 84.0f, Answer::Cancel},
}};
constexpr std::array<ButtonSpec, 3> kCloseButtonsMac{{
    {ButtonRole::Primary, "Save", ui::Key::S, 84.0f, Answer::Save},
    {ButtonRole::Alternative, "Don't Save", ui::Key::D, 100.0f, Answer::Discard},
    {ButtonRole::Cancel, "Cancel", ui::Key::C, 84.0f, Answer::Cancel},
}};
constexpr std::array<ButtonSpec, 3> kCloseButtons{{
    {ButtonRole::Primary, "Yes", ui::Key::Y, 84.0f, Answer::Save},
    {ButtonRole::Alternative, "No", ui::Key::N, 84.0f, Answer::Discard},
    {ButtonRole::Cancel, "Cancel", std::nullopt, 84.0f, Answer::Cancel},
}};

// The position of the document in the session's list, while it is open.
std::optional<std::size_t> discard_index_of(const Session& s, DocId doc) {
  for (std::size_t i = 0; i < s.docs.size(); ++i)
    if (s.docs[i].doc->id == doc) return i;
  return std::nullopt;
}

// The pattern's "{}" filled with the value.
std::string discard_fill(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  if (const std::size_t at = out.find("{}"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

void discard_error(BrevantoApp& app, std::string text) {
  app.ui.status = std::move(text);
  app.ui.status_is_error = true;
}

// Whether the TIFF or Targa Options prompt holds a save that waits for its answer.
bool discard_options_hold_save(BrevantoApp& app) { return app.seams.save_prompt_open && app.seams.save_prompt_open(app); }

std::optional<std::size_t> discard_target_of(const Session& s, const json::Value& params) {
  if (const json::Value* d = params.is_object() ? params.find("document") : nullptr)
    if (const json::Number* n = d->if_number(); n != nullptr && n->kind() == json::Number::Kind::PosInt)
      return static_cast<std::size_t>(std::min<std::uint64_t>(*n->as_u64(), SIZE_MAX));
  return s.active;
}

// The documents Merge Channels would use and close, in its order: the "documents" list, or
// the first three (four for "cmyk") of the default list. None when the command would refuse
// anyway (an unknown mode, a bad or repeated index, too few documents): it then runs and
// gives its own message.
std::optional<std::vector<std::size_t>> discard_merge_sources(const Session& s, const json::Value& params) {
  std::size_t needed = 3;
  const json::Value* mode = params.is_object() ? params.find("mode") : nullptr;
  if (mode != nullptr && mode->if_string() != nullptr) {
    const std::string_view m = *mode->if_string();
    if (m == "cmyk") needed = 4;
    else if (m != "rgb" && m != "lab") return std::nullopt;
  }
  std::vector<std::size_t> used;
  const json::Value* listed = params.is_object() ? params.find("documents") : nullptr;
  if (listed != nullptr && listed->if_array() != nullptr) {
    for (const json::Value& e : *listed->if_array()) {
      const json::Number* n = e.if_number();
      if (n == nullptr || n->kind() != json::Number::Kind::PosInt || *n->as_u64() >= s.docs.size()) return std::nullopt;
      const auto i = static_cast<std::size_t>(*n->as_u64());
      if (std::find(used.begin(), used.end(), i) != used.end()) return std::nullopt;
      used.push_back(i);
    }
  } else {
    used = channel_cmds::mergeable(s);
    if (used.size() > needed) used.resize(needed);
  }
  if (used.size() < needed) return std::nullopt;
  return used;
}

// The letter a key stands for, for the key letters the prompts use.
char discard_key_letter(ui::Key k) { return static_cast<char>('A' + (static_cast<int>(k) - static_cast<int>(ui::Key::A))); }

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

std::optional<Reach> reach(std::string_view id) {
  if (id == "file.close" || id == "file.revert" || id == "channel.split") return Reach::Active;
  if (id == "file.closeOthers") return Reach::Others;
  if (id == "file.closeAll" || id == "file.exit") return Reach::All;
  if (id == "channel.merge") return Reach::Listed;
  return std::nullopt;
}

std::span<const ButtonSpec> buttons(std::string_view command, bool mac) {
  if (command == "file.revert") return mac ? std::span<const ButtonSpec>(kRevertButtonsMac) : kRevertButtons;
  return mac ? std::span<const ButtonSpec>(kCloseButtonsMac) : kCloseButtons;
}

std::string button_label(const ButtonSpec& b, bool mac) {
  const std::string_view label = i18n::t(b.label);
  if (mac || !b.key) return std::string(label);
  const char letter = discard_key_letter(*b.key);
  const unsigned char first = label.empty() ? 0 : static_cast<unsigned char>(label[0]);
  const bool ascii_letter = first < 0x80 && std::isalpha(first) != 0;
  if (ascii_letter && std::toupper(first) == letter)
    return "(" + std::string(1, label[0]) + ")" + std::string(label.substr(1));
  return std::string(label) + " (" + std::string(1, letter) + ")";
}

std::string title(std::string_view command) {
  return std::string(i18n::t(command == "file.revert" ? "Revert" : "Unsaved changes"));
}

std::string message(std::string_view command, std::string_view name) {
  std::string_view pattern =
      command == "file.revert"  ? "Revert \u201c{name}\u201d to the last saved version? Your changes will be lost."
      : command == "file.exit" ? "Do you want to save the changes you made to \u201c{name}\u201d before quitting?"
                               : "Do you want to save the changes you made to \u201c{name}\u201d before closing?";
  return i18n::fmt(i18n::t(pattern), {{"name", name}});
}

bool intercept(BrevantoApp& app, std::string_view id, const json::Value& params) {
  const Session& s = *app.session;
  const std::optional<Reach> r = reach(id);
  if (!r) return false;
  // Split Channels closes the active document only unless "closeOriginal" is false.
  if (id == "channel.split" && params.is_object())
    if (const json::Value* keep = params.find("closeOriginal"); keep && keep->if_bool() && !*keep->if_bool())
      return false;
  // Merge Channels told to discard the changes (automation that says so) is not asked about.
  if (*r == Reach::Listed && params.is_object())
    if (const json::Value* d = params.find("discardChanges"); d && d->if_bool() && *d->if_bool()) return false;
  // 1, 2. The target and the candidates.
  const std::optional<std::size_t> target = discard_target_of(s, params);
  std::vector<std::size_t> candidates;
  Prompt p;
  if (*r == Reach::Listed) {
    const std::optional<std::vector<std::size_t>> used = discard_merge_sources(s, params);
    if (!used) return false;
    candidates = *used;
    for (std::size_t i : *used) p.listed.push_back(s.docs[i].doc->id);
  } else if (*r == Reach::Active) {
    if (!target) return false;
    candidates.push_back(*target);
  } else {
    for (std::size_t i = 0; i < s.docs.size(); ++i)
      if (*r == Reach::All || !target || i != *target) candidates.push_back(i);
  }
  // 3. The affected documents with unsaved changes.
  for (std::size_t i : candidates)
    if (i < s.docs.size() && s.docs[i].modified()) p.queue.push_back(s.docs[i].doc->id);
  if (p.queue.empty()) return false;
  // 4.
  if (target && *target < s.docs.size()) p.origin = s.docs[*target].doc->id;
  p.command = std::string(id);
  p.params = params;
  // 5, 6.
  if (!app.discard_prompt) {
    ask(app, std::move(p));
    return true;
  }
  const std::string& pending = app.discard_prompt->command;
  if (id == "file.exit" && pending != "file.exit") {
    ask(app, std::move(p));
  } else if (id != pending) {
    discard_error(app, std::string(i18n::t("Answer the unsaved-changes prompt first")));
  }
  return true;
}

void ask(BrevantoApp& app, Prompt prompt) {
  const std::optional<Reach> r = reach(prompt.command);
  if (r && *r != Reach::Active && *r != Reach::Listed && !prompt.queue.empty())
    if (const std::optional<std::size_t> at = discard_index_of(*app.session, prompt.queue.front()))
      (void)app.session->set_active(*at);
  app.discard_prompt = std::move(prompt);
}

bool save(BrevantoApp& app, ui::Context& ctx, DocId doc) {
  const std::optional<std::size_t> at = discard_index_of(*app.session, doc);
  if (!at) return false;
  (void)app.session->set_active(*at);
  const CommandResult r = menus::invoke_unguarded(app, ctx, "file.save", json::Value(json::Object{}));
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
    if (const std::optional<std::size_t> at = discard_index_of(s, popped)) {
      const CommandResult closed =
          menus::invoke_unguarded(app, ctx, "file.close", json::Value(json::Object{{"document", *at}}));
      if (!closed) discard_error(app, closed.error());
    }
    if (!app.discard_prompt) return;  // the close ended the flow some other way
    if (!app.discard_prompt->queue.empty())
      if (const std::optional<std::size_t> at = discard_index_of(s, app.discard_prompt->queue.front()))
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
    const std::optional<std::size_t> at = done.origin ? discard_index_of(s, *done.origin) : std::nullopt;
    if (!at || !s.set_active(*at)) return;
    json::Object o = params.is_object() ? *params.if_object() : json::Object{};
    o["discardChanges"] = json::Value(true);
    const CommandResult ran = menus::invoke_unguarded(app, ctx, done.command, json::Value(std::move(o)));
    if (!ran) discard_error(app, ran.error());
    return;
  }
  if (done.command == "channel.merge") {
    // Merge runs on the very documents asked about, wherever they are now, told that every
    // answer has been given; one that was closed meanwhile ends the flow.
    json::Array documents;
    for (const DocId id : done.listed) {
      const std::optional<std::size_t> at = discard_index_of(s, id);
      if (!at) return;
      documents.emplace_back(*at);
    }
    json::Object o = params.is_object() ? *params.if_object() : json::Object{};
    o["documents"] = json::Value(std::move(documents));
    o["discardChanges"] = json::Value(true);
    const CommandResult ran = menus::invoke_unguarded(app, ctx, done.command, json::Value(std::move(o)));
    if (!ran) discard_error(app, ran.error());
    return;
  }
  if (done.origin) {
    if (const std::optional<std::size_t> at = discard_index_of(s, *done.origin))
      params = json::Value(json::Object{{"document", *at}});
    else if (r == Reach::All)
      params = json::Value(json::Object{});
    else
      return;  // the one document it was for has gone
  }
  const CommandResult ran = menus::invoke_unguarded(app, ctx, done.command, std::move(params));
  if (!ran) discard_error(app, ran.error());
}

void continue_after_save(BrevantoApp& app, DocId doc) {
  if (discard_options_hold_save(app) || !app.discard_prompt || app.discard_prompt->queue.empty()) return;
  if (app.discard_prompt->queue.front() != doc) return;
  const std::optional<std::size_t> at = discard_index_of(*app.session, doc);
  if (!at || app.session->docs[*at].modified()) return;
  app.discard_prompt->advance_due = true;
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
      !discard_index_of(*app.session, app.discard_prompt->queue.front())) {
    advance(app, ctx);
    ctx.request_repaint();
    return;
  }
  Prompt& p = *app.discard_prompt;
  const std::size_t doc_at = *discard_index_of(*app.session, p.queue.front());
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

void guard_window_close(BrevantoApp& app, ui::Context& ctx) {
  const bool asked_by_program = std::exchange(app.close_asked, false);
  if (!ctx.input().close_requested && !asked_by_program) return;
  // 1. Documents with unsaved changes: the quitting prompt, and the window stays.
  if (!app.close_confirmed && intercept(app, "file.exit", json::Value())) {
    ctx.send_viewport_cmd(ui::viewport::CancelClose{});
    ctx.send_viewport_cmd(ui::viewport::Focus{});
    ctx.request_repaint();
    return;
  }
  // 2. Saves still writing: the window closes after the last one.
  if (!app.jobs.saves.empty()) {
    ctx.send_viewport_cmd(ui::viewport::CancelClose{});
    app.jobs.close_when_saved = true;
    return;
  }
  // 3. The host ends the program its own way.
  if (app.services.quit) {
    ctx.send_viewport_cmd(ui::viewport::CancelClose{});
    app.services.quit();
    return;
  }
  // 4. The window closes (the user's request closes it by itself).
  if (asked_by_program) ctx.send_viewport_cmd(ui::viewport::Close{});
}

void request_close(BrevantoApp& app, ui::Context& ctx) {
  app.close_asked = true;
  ctx.request_repaint();
  guard_window_close(app, ctx);
}

void install(Seams& seams) {
  seams.windows.push_back([](BrevantoApp& app, ui::Ui& ui) { show(app, ui); });
}

}  // namespace brevanto::interface::discard_ui
