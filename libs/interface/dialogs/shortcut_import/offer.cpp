// The start-up offer to import another editor's keyboard shortcut set (offer.hpp).
#include "interface/dialogs/shortcut_import/offer.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "base/utf8.hpp"
#include "engine/commands/shortcut_sets/kys.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/prefs/shortcut.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/dialogs/shortcut_import/kys_import.hpp"
#include "interface/core/seams.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::kys_import {

namespace {

constexpr std::string_view kRecord = "otherEditorShortcuts";
constexpr std::string_view kFailure = "The keyboard shortcut set was not imported: {error}";
// Folders looked at under Library/Preferences; a home with more is read no further.
constexpr std::size_t kMaxFolders = 4096;

// Puts the error into the translated message and flags the status line as an error; the caller
// still has to return by itself.
void fail(BrevantoApp& app, std::string_view error) {
  app.ui.status = i18n::fmt(i18n::t(kFailure), {{"error", error}});
  app.ui.status_is_error = true;
}

// Whether a plan entry keeps this editor's default: the id has a default that normalises
// to the entry's shortcut.
bool keeps_default(std::string_view id, std::string_view shortcut) {
  // An id without a default, or one whose default does not normalise, yields none and so counts as
  // a difference. The entry's shortcut is compared as it stands, so it has to be in normalised
  // form already.
  const std::optional<std::string> d = shortcuts::default_shortcut(id);
  const std::optional<std::string> n = d ? prefs::normalize_shortcut(*d) : std::nullopt;
  return n && *n == shortcut;
}

// Only the last path component is used, so "/a/b/Mine.psp" gives "Mine.psp"; a name that is not
// valid UTF-8 is decoded lossily instead of failing.
std::string file_name_of(std::string_view path) {
  return utf8::decode_lossy(std::filesystem::path(std::string(path)).filename().native());
}

}  // namespace

// An existing record is replaced. The mere presence of the key is what stops offer_import on later
// starts, whatever the record holds.
void remember(BrevantoApp& app, std::string_view path, bool imported) {
  Session& s = *app.session;
  ++s.prefs_revision;
  s.prefs->dialogs.insert_or_assign(
      std::string(kRecord),
      json::Value(json::Object{{"imported", json::Value(imported)}, {"source", json::Value(std::string(path))}}));
}

void offer_import(BrevantoApp& app) {
  // The tests run from cheapest to dearest: the record, then the finder, then parsing and
  // matching. Each return after a set was found stores the record first, except the last path,
  // where answer_offer stores it once the user has chosen.
  if (app.session->prefs->dialogs.contains(kRecord)) return;
  if (!app.services.shortcut_set_finder) return;
  const std::optional<std::pair<std::string, std::string>> found = app.services.shortcut_set_finder();
  if (!found) return;
  const auto& [path, text] = *found;
  // Existing overrides end the question for good, so an import cannot replace shortcuts the user
  // chose.
  if (!app.session->prefs->shortcuts.empty()) {
    remember(app, path, false);
    return;
  }
  const std::expected<kys::KysSet, std::string> set = kys::parse(text);
  if (!set) {
    remember(app, path, false);
    fail(app, set.error());
    return;
  }
  const kys::Plan matched = plan(app, set->commands);
  std::uint64_t count = 0;
  // Counts just the entries that would change something: with 50 matched entries of which 47 equal
  // the defaults, count is 3. A count of 0 means there is nothing to offer.
  for (const auto& [id, shortcut] : matched.set) count += keeps_default(id, shortcut) ? 0 : 1;
  if (count == 0) {
    remember(app, path, false);
    return;
  }
  // The text is kept with the offer, so answer_offer imports what was counted here without reading
  // the file again.
  app.kys_offer = std::make_shared<Offer>(Offer{path, set->name ? *set->name : file_name_of(path), text, count});
}

void answer_offer(BrevantoApp& app, bool import) {
  if (!app.kys_offer) return;
  // A copy is taken because the reset on the next line may destroy the shared offer, while its
  // path, text and name are still needed below.
  const Offer offer = *app.kys_offer;
  app.kys_offer.reset();
  // Stored before the import is tried, so a failure further down still counts as answered and the
  // question does not return.
  remember(app, offer.path, import);
  if (!import) return;
  const CommandResult imported = import_text(app, offer.path, offer.text);
  if (!imported) return fail(app, imported.error());
  // import_text only fills the Keyboard Shortcuts dialog; its id is taken from the answer so that
  // confirm can press OK on that dialog, which is what changes the preferences.
  const json::Value* dialog = imported->find("dialog");
  const json::Number* n = dialog != nullptr ? dialog->if_number() : nullptr;
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return fail(app, "no dialog");
  const CommandResult confirmed = dialogs::confirm(app, *n->as_u64());
  if (!confirmed) return fail(app, confirmed.error());
  if (app.seams.post_notice) {
    // Taken after the confirm, so it is the number of overrides now in the preferences, not the
    // count shown in the offer.
    const std::string count = std::to_string(app.session->prefs->shortcuts.size());
    app.seams.post_notice(app, i18n::t("Keyboard shortcuts imported"),
                          i18n::fmt(i18n::t("Your keyboard shortcut set {set} is in use here: {n} shortcuts differ "
                                            "from the defaults. Edit › Keyboard Shortcuts shows them; Reset All to "
                                            "Defaults undoes this."),
                                    {{"set", offer.set_name}, {"n", count}}),
                          0);
  }
}

void show_offer(BrevantoApp& app, ui::Ui& ui) {
  if (!app.kys_offer) return;
  const Offer& offer = *app.kys_offer;
  const std::string title(i18n::t("Import keyboard shortcuts?"));
  const std::string message =
      i18n::fmt(i18n::t("Brevanto found your keyboard shortcut set {set} from another image editor on this computer: "
                        "{n} of its shortcuts differ from Brevanto's. Import it?"),
                {{"set", offer.set_name}, {"n", std::to_string(offer.count)}});
  const std::string hint(i18n::t("Edit › Keyboard Shortcuts › Reset All to Defaults undoes an import."));
  const ImVec2 screen = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowSize(ImVec2(440.0f, 0.0f), ImGuiCond_Always);
  // The pivot of 0.5 and 0 puts the window's top centre at this point: on a 1200 by 900 display
  // that is 600, 300. It applies when the window appears, so the user can move it afterwards.
  ImGui::SetNextWindowPos(ImVec2(screen.x / 2.0f, screen.y / 3.0f), ImGuiCond_Appearing, ImVec2(0.5f, 0.0f));
  std::optional<widgets::ButtonRole> pressed;
  // The part after "###" alone forms the window's id, so a translated title leaves the identity
  // unchanged.
  if (ImGui::Begin((title + "###kys-import-offer").c_str(), nullptr,
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
    ui::Ui body(ui.ctx(), ImGui::GetCurrentWindow());
    ImGui::PushTextWrapPos(0.0f);
    body.label(message);
    body.label(hint);
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    const std::array<widgets::DialogButton, 2> buttons{{
        {"Import", 100.0f, widgets::ButtonRole::Primary, true},
        {"Don't Import", 120.0f, widgets::ButtonRole::Cancel, true},
    }};
    pressed = widgets::dialog_buttons(body, buttons);
  }
  // End is due whatever Begin returned, so it stands outside the if.
  ImGui::End();
  // Runs last because answering drops the offer that the reference above points into.
  if (pressed) answer_offer(app, *pressed == widgets::ButtonRole::Primary);
}

std::optional<std::pair<std::string, std::string>> find_in_home(const char* home) {
  if (home == nullptr || *home == '\0') return std::nullopt;
  const std::filesystem::path folder = std::filesystem::path(home) / "Library" / "Preferences";
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<std::filesystem::path> entries;
  for (; it != std::filesystem::directory_iterator() && entries.size() < kMaxFolders; it.increment(ec)) {
    if (ec) return std::nullopt;
    entries.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes the choice the same on each run when several
  // folders qualify.
  std::sort(entries.begin(), entries.end());
  for (const std::filesystem::path& entry : entries) {
    const std::filesystem::path file = entry / "Keyboard Shortcuts.psp";
    if (!std::filesystem::is_regular_file(file, ec)) continue;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    // The size is checked before the buffer is allocated, so an oversized file costs no memory.
    if (ec || size > kys::kMaxKysBytes) continue;
    std::ifstream in(file, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    // A file that shrank after its size was taken ends the read early, which fails and moves on to
    // the next folder.
    if (!in.read(text.data(), static_cast<std::streamsize>(size))) continue;
    // format identifier: the root element of a .kys shortcut set.
    if (!utf8::is_well_formed(text) || text.find("<photoshop-keyboard-shortcuts") == std::string::npos) continue;
    return std::pair{file.string(), std::move(text)};
  }
  return std::nullopt;
}

void install(Seams& seams) {
  seams.shortcut_set_offer = offer_import;
  seams.windows.push_back([](BrevantoApp& app, ui::Ui& ui) { show_offer(app, ui); });
}

}  // namespace brevanto::interface::kys_import
