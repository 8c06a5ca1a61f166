/*
 * Requests autosaves, collects their results and discards entries that are no longer needed. tick
 * records an accepted request in pending; poll later moves that revision to autosaved or reports
 * its failure. Both maps are keyed by document id, and together they tell poll and discard_all
 * which entries to remove. Services are tested before use, so an absent one is skipped.
 */
#include "engine/session/autosave_tracker.hpp"

#include <algorithm>
#include <set>

#include "doc/model/document.hpp"
#include "engine/prefs/files_export.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "format/autosave/autosave.hpp"
#include "format/store/reader.hpp"

namespace brevanto {

namespace {

// A stored 0 counts as one minute; a zero interval would let every tick run.
std::chrono::minutes autosave_interval(const prefs::FileHandling& fh) {
  return std::chrono::minutes(std::max<std::uint32_t>(fh.autosave_minutes, 1));
}

}  // namespace

// May lie in the past, since last_run_ does not advance while autosave is off.
std::optional<AutosaveTracker::Clock::time_point> AutosaveTracker::due(const Session& s) const {
  const prefs::FileHandling& fh = s.prefs->file_handling;
  if (!fh.autosave) return std::nullopt;
  return last_run_ + autosave_interval(fh);
}

void AutosaveTracker::adopt(std::uint64_t doc_id, std::string_view key, std::uint64_t revision) {
  if (services_.adopt_recovery) services_.adopt_recovery(doc_id, key);
  autosaved[doc_id] = revision;
}

std::vector<std::string> AutosaveTracker::tick(const Session& s, Clock::time_point now) {
  std::vector<std::string> failures;
  const prefs::FileHandling& fh = s.prefs->file_handling;
  const auto interval = autosave_interval(fh);
  // Entries whose discard failed are removed again once an interval has passed, whatever
  // the preference: a stale copy must not outlast the run.
  if (now - last_retry_ >= interval) {
    // Kept apart from last_run_, so retries go on while autosave is off.
    last_retry_ = now;
    if (services_.retry_discards)
      for (std::string& e : services_.retry_discards()) discard_failures.push_back(std::move(e));
  }
  // While autosave is off the timer stands still: switched on again after its time, it
  // runs at once.
  if (!fh.autosave || !services_.autosave) return failures;
  if (now - last_run_ < interval) return failures;
  // Set before the requests, so a refused one waits a full interval. Missed runs are not made up:
  // with 5 minutes, a run at minute 17 puts the next at 22.
  last_run_ = now;
  for (const DocState& d : s.docs) {
    if (!d.modified()) continue;
    const std::uint64_t id = d.doc->id.value;
    // One request at a time per document; a newer revision waits until poll clears this one.
    if (pending.contains(id)) continue;
    if (auto a = autosaved.find(id); a != autosaved.end() && a->second == d.revision) continue;
    if (std::optional<std::string> e = services_.autosave(d.doc, d.revision, d.path))
      failures.push_back(std::move(*e));
    else
      pending[id] = d.revision;
  }
  return failures;
}

std::vector<std::string> AutosaveTracker::poll(const Session& s) {
  std::vector<std::string> failures;
  std::vector<AutosaveResult> finished;
  if (services_.take_autosaves) finished = services_.take_autosaves();
  for (auto& [id, revision, result] : finished) {
    auto p = pending.find(id);
    if (p == pending.end() || p->second != revision) continue;
    pending.erase(p);
    // A failure leaves autosaved as it was, so a later timer run requests the revision again.
    if (result)
      autosaved[id] = revision;
    else
      failures.push_back(result.error());
  }
  // Closed documents are not in s.docs, so this one set rules out closed and unmodified documents
  // alike.
  std::set<std::uint64_t> dirty;
  for (const DocState& d : s.docs)
    if (d.modified()) dirty.insert(d.doc->id.value);
  // Collected first because erasing while iterating the maps would invalidate the iterators; the
  // set merges an id found in both.
  std::set<std::uint64_t> gone;
  for (const auto* tracked : {&autosaved, &pending})
    for (const auto& [id, revision] : *tracked)
      if (!dirty.contains(id)) gone.insert(id);
  for (std::uint64_t id : gone) {
    // A failure is logged and the entry removed again on the next timer run.
    if (services_.discard_autosave)
      if (std::optional<std::string> e = services_.discard_autosave(id)) discard_failures.push_back(std::move(*e));
    autosaved.erase(id);
    // A result still to come for this request then finds no pending entry and is ignored.
    pending.erase(id);
  }
  return failures;
}

void AutosaveTracker::discard_all() {
  std::set<std::uint64_t> ids;
  for (const auto* tracked : {&autosaved, &pending})
    for (const auto& [id, revision] : *tracked) ids.insert(id);
  for (std::uint64_t id : ids)
    if (services_.discard_autosave)
      if (std::optional<std::string> e = services_.discard_autosave(id)) discard_failures.push_back(std::move(*e));
  autosaved.clear();
  pending.clear();
}

std::expected<std::size_t, FormatError> AutosaveTracker::recover(
    Session& s, const autosave::RecoveryEntry& e) {
  // Loaded before the session is touched, so a failure adds no document.
  auto doc = load_path_with(e.bundle, LoadLimits{});
  if (!doc) return std::unexpected(doc.error());
  const std::size_t index = s.add_document(std::move(*doc), e.info.original_path);
  DocState& d = s.docs[index];
  // The recovered state is not what the document's file holds.
  d.revision = d.saved_revision + 1;
  d.saved_doc.reset();
  // The entry already holds this state.
  adopt(d.doc->id.value, e.info.key, d.revision);
  return index;
}

}  // namespace brevanto
