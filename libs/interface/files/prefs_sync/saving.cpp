/*
 * Writes changed preferences to the file without losing what another instance stored there.
 * save_step runs each frame, compares the session's revision with the saved one and, when a write
 * is due, hands the value to write_prefs, which merges it into the file's current content through
 * merge_changes. Success goes through saving_settle, failure sets the time of the next try. load
 * must run before the first save_step, as tick does, because it sets the merge's ancestor and the
 * saved revision.
 */
#include "interface/files/prefs_sync/saving.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/notices.hpp"
#include "interface/files/prefs_sync/upkeep.hpp"
#include "interface/files/prefs_sync/upkeep_state.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::prefs_ui {

namespace {

constexpr std::string_view kFailureTitle = "Preferences can't be saved";

// The file's value, or none when the text is not one JSON value followed only by white
// space (the file reader's rule).
std::optional<json::Value> saving_disk_value(std::string_view text) {
  auto parsed = prefs::parse_file_text(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// The flag spares the search through the notices when none was posted; the match is by the
// translated title.
void saving_drop_notice(BrevantoApp& app, SaveState& st) {
  if (st.failure_notice)
    notices::remove_if(app, [](const Notice& n) { return n.title == i18n::t(kFailureTitle); });
  st.failure_notice = false;
}

// Success: the written value is the new ancestor, the retry state is cleared.
void saving_settle(BrevantoApp& app, SaveState& st, std::uint64_t rev, json::Value value) {
  st.saved_revision = rev;
  // This is the session's own value, not the merged text, so members another writer changed still
  // count as unchanged here and survive the next merge.
  st.base = std::move(value);
  st.failures = 0;
  st.retry_at = 0.0;
  st.failed_at = 0.0;
  st.failed_revision = 0;
  saving_drop_notice(app, st);
}

}  // namespace

void load(BrevantoApp& app) {
  SaveState& st = state(app).saving;
  if (st.loaded) return;
  st.loaded = true;
  st.saved_revision = app.session->prefs_revision;
  st.base = app.session->prefs_value();
}

// Works member by member, going down into nested objects. With base {a:1, b:1}, mine {a:2, b:1}
// and target {a:1, b:3}, the target becomes {a:2, b:3}: a was changed here, b only by the other
// writer.
void merge_changes(const json::Value& base, const json::Value& mine, json::Value& target) {
  if (mine == base) return;
  const json::Object* m = mine.if_object();
  const json::Object* b = base.if_object();
  json::Object* t = target.if_object();
  // Numbers, strings and arrays are not merged inside; this instance's changed value replaces the
  // target's whole.
  if (m == nullptr || b == nullptr || t == nullptr) {
    target = mine;
    return;
  }
  for (const auto& [key, mv] : *m) {
    const auto bi = b->find(key);
    const auto ti = t->find(key);
    if (bi != b->end() && ti != t->end())
      merge_changes(bi->second, mv, ti->second);
    else if (bi != b->end()) {
      // The other writer removed it: it stays removed unless this instance changed it.
      if (!(bi->second == mv)) t->insert_or_assign(key, mv);
    } else {
      // Added here since the base: it goes in, even over a member of the same name the other
      // writer added.
      t->insert_or_assign(key, mv);
    }
  }
  // Removed here since the base: it is erased even if the other writer changed it.
  for (const auto& [key, bv] : *b)
    if (m->find(key) == m->end()) t->erase(key);
}

std::expected<void, std::string> write_prefs(BrevantoApp& app, const json::Value& value) {
  if (!app.services.store_prefs_text) return {};
  SaveState& st = state(app).saving;
  std::optional<std::string> disk_text;
  if (app.services.load_prefs_text) disk_text = app.services.load_prefs_text();
  std::optional<json::Value> disk;
  if (disk_text) {
    disk = saving_disk_value(*disk_text);
    // A file that is not JSON is replaced unmerged; a hand-edited file with a syntax error
    // is kept beside it first, so the user's text is not lost.
    if (!disk && app.services.keep_bad_prefs_text) {
      // A returned text is the error. Leaving before the store keeps the unreadable file as it is
      // on disk.
      if (auto kept = app.services.keep_bad_prefs_text(*disk_text))
        return std::unexpected("the preferences file is not valid JSON and could not be kept aside: " + *kept);
      app.ui.status = i18n::t("The preferences file was not valid JSON; it was kept as preferences.json.bad");
    }
  }
  std::string text;
  // Without an ancestor, or without a JSON object on disk, there is nothing to merge with and the
  // whole value is written.
  if (st.base && disk && disk->is_object()) {
    json::Value target = std::move(*disk);
    merge_changes(*st.base, value, target);
    text = prefs::file_text(target);
  } else {
    text = prefs::file_text(value);
  }
  if (auto failed = app.services.store_prefs_text(text)) return std::unexpected(std::move(*failed));
  return {};
}

void save_step(BrevantoApp& app, ui::Context& ctx) {
  SaveState& st = state(app).saving;
  const std::uint64_t rev = app.session->prefs_revision;
  if (rev == st.saved_revision) return;
  const double now = ctx.input().time;
  if (st.failures != 0) {
    double due = st.retry_at;
    // A change made since the failed write need not sit out a long pause: after a failure at 100 s
    // with the retry at 116 s, a new revision is tried at 102 s.
    if (rev != st.failed_revision) due = std::min(st.retry_at, st.failed_at + 2.0);
    if (now < due) {
      // Without this an idle window might draw no frame at the due time, and the retry would wait.
      ctx.request_repaint_after(due - now);
      return;
    }
  }
  json::Value value = app.session->prefs_value();
  // The revision moved but the value is back at the last saved one, so the state settles without
  // touching the file.
  if (st.base && *st.base == value) {
    const bool failed_before = st.failures != 0;
    saving_settle(app, st, rev, std::move(value));
    if (failed_before) {
      app.ui.status = i18n::t("Preferences saved");
      app.ui.status_is_error = false;
    }
    return;
  }
  auto written = write_prefs(app, value);
  if (!written) {
    // Stops at the maximum, since wrapping to 0 would read as no failure.
    if (st.failures != std::numeric_limits<std::uint32_t>::max()) ++st.failures;
    st.failed_at = now;
    st.failed_revision = rev;
    // Two to the power of the failure count: 2, 4, 8, 16, then 32 cut to 30. Capping the exponent
    // at 16 keeps the power small however long the failures last.
    const double pause = std::min(std::ldexp(1.0, static_cast<int>(std::min<std::uint32_t>(st.failures, 16))), 30.0);
    st.retry_at = now + pause;
    // Equality, not a lower bound, so a row of failures posts a single notice.
    if (st.failures == 3) {
      notices::post(app, i18n::t(kFailureTitle),
                    written.error() + "\n" +
                        std::string(i18n::t("Brevanto keeps retrying; until a save succeeds, preference changes are lost "
                                "when it closes.")),
                    1);
      st.failure_notice = true;
    } else if (st.failures == 1) {
      app.ui.status = i18n::fmt(i18n::t("Couldn't save preferences: {error}. Retrying\u2026"),
                                {{"error", written.error()}});
      app.ui.status_is_error = true;
    }
    ctx.request_repaint_after(pause);
    return;
  }
  // Read before saving_settle sets the count to 0; otherwise the success message would never show.
  const bool failed_before = st.failures != 0;
  saving_settle(app, st, rev, std::move(value));
  if (failed_before) {
    app.ui.status = i18n::t("Preferences saved");
    app.ui.status_is_error = false;
  }
}

std::expected<void, std::string> save_preferences(BrevantoApp& app) {
  const std::uint64_t rev = app.session->prefs_revision;
  json::Value value = app.session->prefs_value();
  // On failure the saved revision and retry state stay as they were, so save_step still sees an
  // unsaved change and keeps trying.
  if (auto written = write_prefs(app, value); !written) return written;
  saving_settle(app, state(app).saving, rev, std::move(value));
  return {};
}

}  // namespace brevanto::interface::prefs_ui
