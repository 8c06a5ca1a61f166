#include "interface/files/discard_ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <array>
#include <utility>

#include "doc/model/document.hpp"
#include "engine/commands/channel/split_merge.hpp"
#include "engine/session/doc_index.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/files/prefs_sync/autosave.hpp"
#include "interface/core/registry/dock_doors.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/state/jobs_state.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/input.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::discard_ui {

namespace {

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

// The guarded commands, one row each: the documents a command reaches, whether it quits
// (a quit asked while another command's prompt waits takes the prompt over), and whether
// its "closeOriginal": false keeps the document open (nothing to ask about then).
struct Guarded {
  std::string_view id;
  Reach reach;
  bool quits = false;
  bool keeps_original_when_told = false;
};
constexpr std::array<Guarded, 7> kGuarded{{
    {"file.close", Reach::Active},
    {"file.revert", Reach::Active},
    {"channel.split", Reach::Active, false, true},
    {"file.closeOthers", Reach::Others},
    {"file.closeAll", Reach::All},
    {"file.exit", Reach::All, true},
    {"channel.merge", Reach::Listed},
}};

const Guarded* guarded(std::string_view id) {
  const auto at = std::ranges::find(kGuarded, id, &Guarded::id);
  return at != kGuarded.end() ? &*at : nullptr;
}

}  // namespace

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

std::optional<Reach> reach(std::string_view id) {
  const Guarded* g = guarded(id);
  return g != nullptr ? std::optional<Reach>(g->reach) : std::nullopt;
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
  const Guarded* row = guarded(id);
  const std::optional<Reach> r = reach(id);
  if (row == nullptr || !r) return false;
  // Split Channels closes the active document only unless "closeOriginal" is false.
  if (row->keeps_original_when_told && params.is_object())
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
  const Guarded* waiting = guarded(pending);
  if (row->quits && (waiting == nullptr || !waiting->quits)) {
    ask(app, std::move(p));
  } else if (id != pending) {
    discard_error(app, std::string(i18n::t("Answer the unsaved-changes prompt first")));
  }
  return true;
}

void ask(BrevantoApp& app, Prompt prompt) {
  const std::optional<Reach> r = reach(prompt.command);
  if (r && *r != Reach::Active && *r != Reach::Listed && !prompt.queue.empty())
    if (const std::optional<std::size_t> at = doc_index(*app.session, prompt.queue.front()))
      (void)app.session->set_active(*at);
  app.discard_prompt = std::move(prompt);
}

void continue_after_save(BrevantoApp& app, DocId doc) {
  if (discard_options_hold_save(app) || !app.discard_prompt || app.discard_prompt->queue.empty()) return;
  if (app.discard_prompt->queue.front() != doc) return;
  const std::optional<std::size_t> at = doc_index(*app.session, doc);
  if (!at || app.session->docs[*at].modified()) return;
  app.discard_prompt->advance_due = true;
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
  // The window goes now: the recovery copies of this run go with it, whatever road led
  // here (the answered prompt, or a quit confirmed beforehand by automation).
  prefs_ui::discard_at_exit(app);
  // The arrangement is kept as each drawn pass leaves it; a change made since the last pass
  // (a workspace chosen by automation just before it quits) is kept now, or it would be lost.
  dock_doors::persist(app, ctx);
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

}  // namespace brevanto::interface::discard_ui
