/*
 * Reads a keyboard shortcut set and puts its shortcuts into the Keyboard Shortcuts dialog as
 * pending overrides. A picked file goes from import_dialog through open_bytes, which checks size
 * and encoding, to import_text, which parses it, matches it against the program's commands with
 * plan and fills the dialog. Parsing and matching come before the dialog is touched, so an
 * unreadable set changes nothing. Preferences are not written here; the user still has to click
 * OK.
 */
#include "interface/dialogs/shortcut_import/kys_import.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/utf8.hpp"
#include "engine/prefs/shortcut.hpp"
#include "interface/core/app.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/core/registry/menu_doors.hpp"
#include "interface/kit/labels/menu_item.hpp"
#include "interface/dialogs/prefs/shortcuts_ui.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"

namespace brevanto::interface::kys_import {

namespace kys_import_detail {

// Stands between the file name and the reason, as in "my.kys: not a keyboard shortcut set (.kys):
// not UTF-8".
constexpr std::string_view kNotASet = ": not a keyboard shortcut set (.kys): ";

// Brings the default into normalised form so that import_text can compare it as plain text; no
// default gives no value.
std::optional<std::string> normalised_default(std::string_view id) {
  const std::optional<std::string> d = shortcuts::default_shortcut(id);
  return d ? prefs::normalize_shortcut(*d) : std::nullopt;
}

// The file's last component as text, or the whole name when it has none.
std::string file_part(std::string_view name) {
  const std::filesystem::path p{std::string(name)};
  // For example "sets/my.kys" gives "my.kys", while "sets/" has an empty last component and comes
  // back whole.
  const std::string last = utf8::decode_lossy(p.filename().native());
  return last.empty() ? utf8::decode_lossy(name) : last;
}

json::Value texts(const std::vector<std::string>& list) {
  json::Array out;
  for (const std::string& s : list) out.emplace_back(s);
  return json::Value(std::move(out));
}

}  // namespace kys_import_detail

using namespace kys_import_detail;

// Candidates are the live menu items, without separators, followed by the further commands from
// kys::command_candidates. Each carries its default shortcut and not the user's current override.
kys::Plan plan(const BrevantoApp& app, std::span<const kys::KysCommand> commands) {
  std::vector<kys::Candidate> candidates;
  for (const menus::MenuItem& m : menu_doors::menu_items(app))
    if (m.label != "---" && menu_doors::is_live(m.id))
      candidates.push_back({m.id, m.label, shortcuts::default_shortcut(m.id)});
  for (kys::Candidate& c : kys::command_candidates()) {
    c.shortcut = shortcuts::default_shortcut(c.id);
    candidates.push_back(std::move(c));
  }
  kys::KysSet set;
  set.commands.assign(commands.begin(), commands.end());
  return kys::plan(set, candidates);
}

CommandResult open_bytes(BrevantoApp& app, std::string_view name, std::span<const std::uint8_t> bytes) {
  // Size is checked first, so an oversized file is refused before its bytes are scanned. The
  // message spells the limit out and has to be kept in step with kMaxKysBytes.
  if (bytes.size() > kys::kMaxKysBytes)
    return std::unexpected(std::string(name) + std::string(kNotASet) + "larger than 4 MiB");
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!utf8::is_well_formed(text))
    return std::unexpected(std::string(name) + std::string(kNotASet) + "not UTF-8");
  return import_text(app, name, text);
}

CommandResult import_text(BrevantoApp& app, std::string_view name, std::string_view text) {
  std::expected<kys::KysSet, std::string> parsed = kys::parse(text);
  if (!parsed) return std::unexpected(std::string(name) + ": " + parsed.error());
  const kys::Plan matched = plan(app, parsed->commands);
  // The dialog: the first Keyboard Shortcuts dialog of the stack, else a new one.
  const auto is_editor = [](const Dialog& d) {
    const auto it = d.fields.find("__prefsui");
    return it != d.fields.end() && it->second == json::Value("shortcuts");
  };
  auto found = std::find_if(app.ui.dialogs.begin(), app.ui.dialogs.end(), is_editor);
  const std::uint64_t id = found != app.ui.dialogs.end() ? found->id : prefs_ui::open_shortcuts(app, 0);
  // Searched again by id, because opening a dialog may have changed the stack and made the earlier
  // iterator invalid.
  found = std::find_if(app.ui.dialogs.begin(), app.ui.dialogs.end(), [&](const Dialog& d) { return d.id == id; });
  if (found == app.ui.dialogs.end()) return std::unexpected(std::string("the Keyboard Shortcuts dialog is gone"));
  json::Object& fields = found->fields;
  // The pending overrides, a malformed member read as none.
  json::Object overrides;
  if (const auto it = fields.find("overrides"); it != fields.end() && it->second.if_object() != nullptr) {
    const json::Object& o = *it->second.if_object();
    // One value that is not a string discards the whole member, not just that entry.
    if (std::all_of(o.begin(), o.end(), [](const auto& kv) { return kv.second.if_string() != nullptr; })) overrides = o;
  }
  json::Object set;
  for (const auto& [command, shortcut] : matched.set) {
    set.insert_or_assign(command, json::Value(shortcut));
    // A shortcut equal to the default needs no override, so an existing one is removed. If a
    // command's default is Ctrl+B, importing Ctrl+B erases its entry and importing Ctrl+K stores
    // one. Overrides of commands that the set does not assign stay as they were.
    if (normalised_default(command) == shortcut)
      overrides.erase(command);
    else
      overrides.insert_or_assign(command, json::Value(shortcut));
  }
  std::string message = i18n::fmt(i18n::t("Imported {n} shortcuts from {file}. Click OK to keep them."),
                                  {{"n", std::to_string(matched.set.size())}, {"file", file_part(name)}});
  if (!matched.unknown.empty())
    message += " " + i18n::fmt(i18n::t("{n} commands are not in Brevanto."),
                               {{"n", std::to_string(matched.unknown.size())}});
  // The editor is put back to its first tab with no selection and no key capture running, so that
  // state from before the import does not carry over.
  fields.insert_or_assign("tab", json::Value(0));
  fields.insert_or_assign("overrides", json::Value(std::move(overrides)));
  fields.insert_or_assign("selected", json::Value(""));
  fields.insert_or_assign("capture", json::Value(false));
  fields.insert_or_assign("message", json::Value(std::move(message)));
  // The counts and lists describe the whole match, including commands left out; "name" is null
  // when the set has none.
  return json::Value(json::Object{
      {"alternates", json::Value(matched.alternates)},
      {"dialog", json::Value(id)},
      {"imported", json::Value(static_cast<std::uint64_t>(matched.set.size()))},
      {"name", parsed->name ? json::Value(*parsed->name) : json::Value()},
      {"set", json::Value(std::move(set))},
      {"toolKeys", json::Value(parsed->tool_count)},
      {"unknown", texts(matched.unknown)},
      {"unreadable", texts(matched.unreadable)},
  });
}

CommandResult import_dialog(BrevantoApp& app) {
  // The outcome of open_bytes is handed back through the picker's callback, so an import error
  // takes the same route as in a direct call.
  return file_dialog::pick_file_bytes(
      app,
      [](BrevantoApp& a, const std::string& name, std::vector<std::uint8_t> bytes) {
        return open_bytes(a, name, bytes);
      },
      std::vector<std::string>{"kys"});
}

}  // namespace brevanto::interface::kys_import
