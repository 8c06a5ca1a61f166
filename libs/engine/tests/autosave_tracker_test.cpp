// The editor's use of the recovery store: when documents are autosaved, how results are
// matched, when entries go, and reopening a listed entry.
#include "engine/session/autosave_tracker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "format/autosave/autosave.hpp"

namespace brevanto {
namespace autosave_tracker_test {

namespace fs = std::filesystem;
using std::chrono::minutes;
using Clock = AutosaveTracker::Clock;

std::uint64_t add_dirty(Session& s, const std::string& name) {
  const std::size_t i = s.add_document(Document::create(name, 8, 8, ColorMode::Rgb, SampleType::U8),
                                       "/pictures/" + name + ".qvelt");
  s.docs[i].revision = 2;
  return s.docs[i].doc->id.value;
}

// The tracker's services straight over a store (the program's go through the shell's
// store cell).
RecoveryServices over_store(autosave::RecoveryStore& store) {
  RecoveryServices r;
  r.autosave = [&store](std::shared_ptr<const Document> doc, std::uint64_t revision,
                        std::optional<std::string> path) -> std::optional<std::string> {
    auto done = store.autosave_checked(std::move(doc), revision, std::move(path));
    if (!done) return done.error();
    return std::nullopt;
  };
  r.take_autosaves = [&store] { return store.take_completed(); };
  r.discard_autosave = [&store](std::uint64_t id) -> std::optional<std::string> {
    auto done = store.discard(id);
    if (!done) return done.error().message();
    return std::nullopt;
  };
  r.adopt_recovery = [&store](std::uint64_t id, std::string_view key) { store.adopt(id, key); };
  r.retry_discards = [&store] { return store.retry_discards(); };
  return r;
}

// Waits for the document's queued save by stopping its worker.
void finish(autosave::RecoveryStore& store, std::uint64_t id) {
  ASSERT_NE(store.saver(id), nullptr);
  store.saver(id)->shutdown();
}

TEST(AutosaveTracker, AutosavesDirtyDocumentsOnTheTimerAndDiscardsWhenClean) {
  testing::TempDir dir;
  const fs::path root = dir.path / "Recovery";
  const Clock::time_point t0{};
  Session s;
  const std::uint64_t dirty = add_dirty(s, "dirty");
  s.add_document(Document::create("clean", 8, 8, ColorMode::Rgb, SampleType::U8));
  {
    autosave::RecoveryStore store(root);
    AutosaveTracker tracker(over_store(store), t0);
    EXPECT_TRUE(tracker.tick(s, t0 + minutes(9)).empty());  // the default is 10 minutes
    EXPECT_TRUE(tracker.pending.empty());
    EXPECT_TRUE(tracker.tick(s, t0 + minutes(10)).empty());
    EXPECT_EQ(tracker.pending, (std::map<std::uint64_t, std::uint64_t>{{dirty, 2}}));
    finish(store, dirty);
    // Pending: not requested again.
    EXPECT_TRUE(tracker.tick(s, t0 + minutes(20)).empty());
    EXPECT_TRUE(tracker.poll(s).empty());
    EXPECT_TRUE(tracker.pending.empty());
    EXPECT_EQ(tracker.autosaved, (std::map<std::uint64_t, std::uint64_t>{{dirty, 2}}));
    // Autosaved at this revision: nothing to do.
    EXPECT_TRUE(tracker.tick(s, t0 + minutes(30)).empty());
    EXPECT_TRUE(tracker.pending.empty());
    // Autosave switched off.
    s.docs[0].revision = 3;
    s.prefs->file_handling.autosave = false;
    EXPECT_TRUE(tracker.tick(s, t0 + minutes(40)).empty());
    EXPECT_TRUE(tracker.pending.empty());
    s.prefs->file_handling.autosave = true;
    s.docs[0].revision = 2;
  }
  // The store ended with the application; the entry is offered at the next start.
  const auto listed = autosave::list_recovery(root);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].info.document_name, "dirty");
  EXPECT_EQ(listed[0].info.original_path, "/pictures/dirty.qvelt");
  EXPECT_EQ(listed[0].info.revision, 2u);

  Session next;
  autosave::RecoveryStore store(root);
  AutosaveTracker tracker(over_store(store), t0);
  auto index = tracker.recover(next, listed[0]);
  ASSERT_TRUE(index) << index.error().message();
  const DocState& d = next.docs[*index];
  EXPECT_EQ(d.doc->name, "dirty");
  EXPECT_EQ(d.path, "/pictures/dirty.qvelt");
  EXPECT_TRUE(d.modified());
  const std::uint64_t id = d.doc->id.value;
  // One more edit autosaves into the same entry.
  next.docs[*index].revision += 1;
  EXPECT_TRUE(tracker.tick(next, t0 + minutes(10)).empty());
  finish(store, id);
  EXPECT_TRUE(tracker.poll(next).empty());
  EXPECT_EQ(store.saver(id)->key(), listed[0].info.key);
  EXPECT_EQ(autosave::list_recovery(root).at(0).info.revision, next.docs[*index].revision);
  // Saved: the entry goes.
  next.docs[*index].saved_revision = next.docs[*index].revision;
  EXPECT_TRUE(tracker.poll(next).empty());
  EXPECT_TRUE(tracker.autosaved.empty());
  EXPECT_TRUE(fs::is_empty(root));
}

TEST(AutosaveTracker, AFailedSaveIsShownOnce) {
  testing::TempDir dir;
  std::ofstream(dir.path / "file") << "x";  // the recovery folder cannot be made
  Session s;
  s.prefs->file_handling.autosave_minutes = 0;  // acts as one minute
  const std::uint64_t id = add_dirty(s, "doc");
  autosave::RecoveryStore store(dir.path / "file" / "Recovery");
  AutosaveTracker tracker(over_store(store), Clock::time_point{});
  EXPECT_TRUE(tracker.tick(s, Clock::time_point{} + minutes(1)).empty());
  finish(store, id);
  const auto shown = tracker.poll(s);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].starts_with("I/O: ")) << shown[0];
  EXPECT_TRUE(tracker.pending.empty());
  EXPECT_TRUE(tracker.autosaved.empty());
  EXPECT_TRUE(tracker.poll(s).empty());
  // The next timer run asks again; the stopped worker refuses at once.
  EXPECT_EQ(tracker.tick(s, Clock::time_point{} + minutes(2)),
            std::vector<std::string>{"autosave worker is stopped"});
}

// A closed document's entry that cannot be removed is reported for the log, not shown,
// and removed again on the timer's runs (autosave on or off) until it goes.
TEST(AutosaveTracker, AFailedDiscardIsLoggedAndRetriedOnTheTimer) {
  testing::TempDir dir;
  const fs::path root = dir.path / "Recovery";
  fs::create_directories(root);
  Session s;
  s.prefs->file_handling.autosave_minutes = 1;
  const std::uint64_t id = add_dirty(s, "doc");
  autosave::RecoveryStore store(root);
  AutosaveTracker tracker(over_store(store), Clock::time_point{});
  tracker.adopt(id, "reopened", 2);  // restored from an entry, not yet saved again
  fs::create_directories(root / "reopened.json" / "blocker");
  s.docs.clear();  // closed
  EXPECT_TRUE(tracker.poll(s).empty());
  ASSERT_EQ(tracker.discard_failures.size(), 1u);
  tracker.discard_failures.clear();
  s.prefs->file_handling.autosave = false;
  EXPECT_TRUE(tracker.tick(s, Clock::time_point{} + std::chrono::seconds(30)).empty());
  EXPECT_TRUE(tracker.discard_failures.empty());  // not yet an interval
  EXPECT_TRUE(tracker.tick(s, Clock::time_point{} + minutes(1)).empty());
  EXPECT_EQ(tracker.discard_failures.size(), 1u);
  fs::remove(root / "reopened.json" / "blocker");
  EXPECT_TRUE(tracker.tick(s, Clock::time_point{} + minutes(2)).empty());
  EXPECT_EQ(tracker.discard_failures.size(), 1u);  // no new failure
  EXPECT_FALSE(fs::exists(root / "reopened.json"));
}

// The due time follows the last run and the current interval, so a window can be woken
// for it; none while autosave is off.
TEST(AutosaveTracker, DueTimeFollowsTheLastRunAndTheInterval) {
  testing::TempDir dir;
  const Clock::time_point t0{};
  Session s;
  autosave::RecoveryStore store(dir.path / "Recovery");
  AutosaveTracker tracker(over_store(store), t0);
  EXPECT_EQ(tracker.due(s), t0 + minutes(10));
  (void)tracker.tick(s, t0 + minutes(10));
  EXPECT_EQ(tracker.due(s), t0 + minutes(20));
  s.prefs->file_handling.autosave_minutes = 0;  // counts as one minute
  EXPECT_EQ(tracker.due(s), t0 + minutes(11));
  s.prefs->file_handling.autosave = false;
  EXPECT_EQ(tracker.due(s), std::nullopt);
  // Off past the due time, then on again: the pass runs at the next tick.
  const std::uint64_t id = add_dirty(s, "late");
  EXPECT_TRUE(tracker.tick(s, t0 + minutes(30)).empty());
  EXPECT_TRUE(tracker.pending.empty());
  s.prefs->file_handling.autosave = true;
  EXPECT_TRUE(tracker.tick(s, t0 + minutes(30)).empty());
  EXPECT_TRUE(tracker.pending.contains(id));
  finish(store, id);
}

}  // namespace autosave_tracker_test
}  // namespace brevanto
