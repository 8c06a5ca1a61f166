// Edit › Purge: frees what the session holds for undo, the clipboard, the undo histories of
// all documents and the process-wide render caches, and reports what it freed. Purging
// records no undo step and changes no document; every purge but Video Cache ends Fade.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "compose/effects/fx_cache.hpp"
#include "compose/masks/mask.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/edit_menu/edit_menu_cmds.hpp"
#include "engine/commands/edit_menu/edit_state.hpp"
#include "engine/commands/extra/extra_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/smart_objects/render_cache.hpp"
#include "engine/editing/clip.hpp"
#include "engine/session/session.hpp"

namespace brevanto::edit_menu_cmds {

namespace {

constexpr std::array<std::string_view, 2> kPurgeMenu{"Edit", "Purge"};

// Redo steps count too, so a document whose edits have all been undone still has a history to
// purge.
bool has_steps(const DocState& st) { return !st.history.undo_.empty() || !st.history.redo_.empty(); }
bool any_history(const Session& s) {
  for (const DocState& st : s.docs)
    if (has_steps(st)) return true;
  return false;
}
// Two separate stores count as the clipboard: the copied pixels and the copied layer style. Either
// one is enough.
bool clipboard_held(const Session& s) { return static_cast<bool>(s.clipboard) || extra_cmds::has_copied_style(s); }
bool caches_held() {
  return effect_cache_bytes() != 0 || masks::cache_bytes() != 0 || smart_cmds::stack_cache_bytes() != 0;
}

// Looks at undo states of the active document only. With nothing but redo steps left this refuses,
// while Histories stays enabled.
std::optional<std::string> can_purge_undo(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr || st->history.undo_.empty()) return std::string("nothing to purge");
  return std::nullopt;
}
std::optional<std::string> can_purge_clipboard(const Session& s) {
  if (!clipboard_held(s)) return std::string("the clipboard is empty");
  return std::nullopt;
}
std::optional<std::string> can_purge_histories(const Session& s) {
  if (!any_history(s)) return std::string("no history to purge");
  return std::nullopt;
}
std::optional<std::string> can_purge_all(const Session& s) {
  if (any_history(s) || clipboard_held(s) || caches_held()) return std::nullopt;
  return std::string("nothing to purge");
}
std::optional<std::string> always(const Session&) { return std::nullopt; }

// Clamped at zero because the values are unsigned: less(500, 200) is 300, while less(200, 500) is
// 0 instead of wrapping to a huge count.
std::uint64_t less(std::uint64_t before, std::uint64_t after) { return after > before ? 0 : before - after; }

// The handlers keep their enable test: called past dispatch with nothing to free, they
// refuse as the menu would instead of reporting a purge.
template <PurgeKind K, std::optional<std::string> (*Enabled)(const Session&)>
CommandResult run_purge(Session& s, const commands::NoParams&) {
  if (auto reason = Enabled(s)) return std::unexpected(EngineError::failed(std::move(*reason)));
  return purge(s, K);
}

// Succeeds with an empty list and zero bytes, and leaves the session untouched.
CommandResult video_cache(Session&, const commands::NoParams&) {
  return json::Value(json::Object{{"purged", json::Value(json::Array{})},
                                  {"bytes", json::Value(std::uint64_t{0})},
                                  {"message", json::Value("nothing to purge (no video layers)")}});
}

}  // namespace

// The parts run in a fixed order and each adds its name only when it had something to free. For
// All, the undo part drops its state before the histories are measured, so those bytes are not
// counted twice. If that was the only state and no document has redo steps, "histories" is left
// out of the list.
json::Value purge(Session& s, PurgeKind kind) {
  std::vector<std::string> purged;
  std::uint64_t bytes = 0;
  const bool all = kind == PurgeKind::All;
  if (kind == PurgeKind::Undo || all) {
    if (DocState* st = s.active_state(); st != nullptr && !st->history.undo_.empty()) {
      // The size is taken on both sides of the purge, against the same current document, and the
      // difference is what gets reported.
      const std::uint64_t held = st->history.unique_bytes(*st->doc);
      (void)st->history.purge_last();
      bytes += less(held, st->history.unique_bytes(*st->doc));
      purged.emplace_back("undo");
    }
  }
  if (kind == PurgeKind::Clipboard || all) {
    // The clip's size must be read before the reset destroys it. A copied style adds no bytes, so
    // holding only a style reports "clipboard" with 0 bytes.
    if (clipboard_held(s)) {
      // A copied document that the clip carries is freed with it but not counted.
      if (const Clip* clip = s.clipboard.get())
        bytes += std::uint64_t{clip->surface.tiles.size()} * clip->surface.tiles.tile_bytes();
      s.clipboard.reset();
      extra_cmds::forget_copied_style(s);
      purged.emplace_back("clipboard");
    }
  }
  if (kind == PurgeKind::Histories || all) {
    std::uint64_t held = 0;
    // Summed over all open documents before any is cleared, since nothing is left to measure
    // afterwards.
    for (const DocState& st : s.docs) held += st.history.unique_bytes(*st.doc);
    if (any_history(s)) {
      for (DocState& st : s.docs) {
        st.history.clear();
        // The coalesce record refers to a step that the cleared history no longer holds, so it is
        // dropped along with it.
        st.last_coalesce.reset();
      }
      bytes += held;
      purged.emplace_back("histories");
    }
  }
  if (all) {
    // The smart-object stage cache; its decoded sources are kept (they only age out).
    const std::pair<std::uint64_t, std::string_view> caches[] = {{purge_effect_cache(), "effect cache"},
                                                                 {masks::purge_cache(), "mask cache"},
                                                                 {smart_cmds::purge_stack_cache(), "smart filter cache"}};
    // The caches were already emptied when the array was built; this loop only reports them. One
    // that freed 0 bytes is not named.
    for (const auto& [n, name] : caches)
      if (n != 0) {
        bytes += n;
        purged.emplace_back(name);
      }
  }
  // Reached even when nothing was freed, so a direct call with nothing to purge still clears the
  // Fade memory.
  last_fadeable(s).reset();
  // For the names "undo" and "histories" the message reads "purged undo, histories".
  std::string message = purged.empty() ? "nothing to purge" : "purged ";
  json::Array names;
  for (std::size_t i = 0; i < purged.size(); ++i) {
    if (i > 0) message += ", ";
    message += purged[i];
    names.push_back(json::Value(purged[i]));
  }
  return json::Value(json::Object{
      {"purged", json::Value(std::move(names))}, {"bytes", json::Value(bytes)}, {"message", json::Value(message)}});
}

// Each purge that can be refused passes its test twice: to the handler and to the row. Both must
// name the same function, or the menu and a direct call would disagree.
std::vector<CommandSpec> purge_rows() {
  using commands::command;
  using commands::NoParams;
  return {
      command<NoParams, run_purge<PurgeKind::Undo, can_purge_undo>>("edit.purge.undo", "Undo", kPurgeMenu, can_purge_undo),
      command<NoParams, run_purge<PurgeKind::Clipboard, can_purge_clipboard>>("edit.purge.clipboard", "Clipboard", kPurgeMenu,
                                                         can_purge_clipboard),
      command<NoParams, run_purge<PurgeKind::Histories, can_purge_histories>>("edit.purge.histories", "Histories", kPurgeMenu,
                                                         can_purge_histories),
      command<NoParams, video_cache>("edit.purge.videoCache", "Video Cache", kPurgeMenu, always),
      command<NoParams, run_purge<PurgeKind::All, can_purge_all>>("edit.purge.all", "All", kPurgeMenu, can_purge_all),
  };
}

}  // namespace brevanto::edit_menu_cmds
