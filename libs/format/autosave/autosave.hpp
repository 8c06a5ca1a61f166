// Crash-recovery autosave: per document, a worker thread that saves the newest requested
// state as a folder bundle in the recovery folder with a JSON sidecar beside it; and the
// store on the main thread that owns the workers, lists the entries left on disk, ties
// one to a reopened document and removes entries.
//
// An entry of the recovery folder, named by its key (a string that sanitize leaves as it
// is), is two things:
//   {key}.qvelt   the document in the folder form, written by QveltWriter::save_dir
//   {key}.json    a RecoveryInfo, written atomically and only after the folder is complete,
//                 so a sidecar never announces an unfinished folder
// Inside the bundle, each save first writes ".autosave.pending": the request's RecoveryInfo
// with the content hash of the manifest about to be put in place. A process that dies (or
// a sidecar write that fails) after the manifest's replacement leaves the sidecar one
// revision behind; list_recovery then reports the pending note, which names the manifest
// in place, so an entry never claims an older revision than its bundle holds. Before a save
// writes its own note it brings such a lagging sidecar up to the note it replaces.
//
// The entry lock. A worker holds an exclusive lock on the entry's lock file
// ({key}.qvelt/.autosave.lock, an open-file-description lock, which the system drops when
// the holder ends or dies) from its first save until it ends. A second worker on the same
// entry, in this process or another one, does not write into it: its saves fail with
//   "I/O: {folder} is autosaved by another running instance (its lock {lock} is held)"
// and list_recovery leaves out entries whose lock is held, since their documents are still
// open somewhere. RecoveryStore's constructor removes bundle folders that have no sidecar
// and whose lock nobody holds: a worker killed during its entry's first save leaves such a
// folder, which nothing could ever list or load; one killed after that save's manifest was
// in place gets its sidecar from the pending note instead, and stays. It also removes the temporary files that
// killed saves of ended processes left (remove_dead_temporaries).
//
// Threads: every Autosaver call and the whole RecoveryStore belong to one thread (the main
// thread); the worker reports through two slots, each behind its own mutex, which it never
// holds together. Only shutdown (and so discard and destruction) waits for disk work.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/channel.hpp"
#include "base/record_fwd.hpp"
#include "base/thread.hpp"
#include "format/format_error.hpp"
#include "format/store/writer.hpp"

namespace brevanto {
struct Document;
class AtomicFs;
}  // namespace brevanto

namespace brevanto::autosave {

// The sidecar record.
struct RecoveryInfo {
  std::string key;
  std::string document_name;
  std::optional<std::string> original_path;  // none for a document never saved
  std::uint64_t saved_at = 0;  // wall-clock seconds since 1970 at the request; 0 before 1970
  std::uint64_t revision = 0;

  bool operator==(const RecoveryInfo&) const = default;

  void serialize(Sink& s) const;
  static record::Result<RecoveryInfo> deserialize(const json::Value& v,
                                                  const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// The sidecar text: the object indented by two spaces, members in field order, no line
// break after the closing brace.
std::string sidecar_text(const RecoveryInfo& info);

// The sidecar read back: one JSON object holding every member but original_path (string or
// null, may be missing), others ignored, none twice, nothing after it but white space.
std::expected<RecoveryInfo, std::string> parse_sidecar(std::string_view text);

// The key rule: "untitled" for an empty text; otherwise every character (a Unicode scalar
// value; an ill-formed UTF-8 byte counts as one) that is not an ASCII letter, digit or '-'
// becomes one '_'. Idempotent.
std::string sanitize(std::string_view text);

// One autosave request on its way to the worker.
struct Job {
  std::shared_ptr<const Document> doc;
  RecoveryInfo info;
  SaveOptions options;
};

using Outcome = std::expected<store::SaveStats, FormatError>;
// A finished save: the saved request's revision and success or the failure's text.
using Completion = std::pair<std::uint64_t, std::expected<void, std::string>>;

// A value behind its own mutex. `broken` is set while an update runs and cleared when it
// ends, so an update cut short by an exception leaves it set: the half-made value is then
// never read as a result.
template <class T>
struct Guarded {
  std::mutex mu;
  bool broken = false;
  T value{};
};
using LastSlot = Guarded<std::optional<Outcome>>;
using CompletedList = Guarded<std::vector<Completion>>;

// Stores `outcome` into `slot` (dropped when the slot is broken).
void note(LastSlot& slot, Outcome outcome);

// The worker thread's body: saves the newest queued Job into `bundle`, then the sidecar,
// and reports each finished save into `completed` and `last`, until every sender is gone
// and the queue is drained. Every file-system call goes through `fs`.
void worker(Receiver<Job> rx, const std::filesystem::path& bundle,
            const std::filesystem::path& sidecar, const std::shared_ptr<LastSlot>& last,
            const std::shared_ptr<CompletedList>& completed, const AtomicFs& fs);

// One document's autosave worker.
class Autosaver {
 public:
  // Starts the worker thread "autosave-{key}" for the entry sanitize(raw_key) in `root`.
  // Never fails: a thread that cannot start is recorded in last_result as
  //   "I/O: the autosave thread could not start: {reason}".
  Autosaver(std::filesystem::path root, std::string_view raw_key);
  // The same with every file-system call of the saves going through `fs`, which must
  // outlive the worker.
  Autosaver(std::filesystem::path root, std::string_view raw_key, const AtomicFs& fs);
  Autosaver(const Autosaver&) = delete;
  Autosaver& operator=(const Autosaver&) = delete;
  ~Autosaver() { shutdown(); }

  // Queues an autosave of `doc` at `revision`; does not wait for it. Failures:
  //   "autosave worker is stopped"       after shutdown
  //   the text last_result holds         when the worker is gone (failed to start, ended)
  //   "autosave worker is unavailable"   the same with no failure recorded
  std::expected<void, std::string> request_checked(std::shared_ptr<const Document> doc,
                                                   std::uint64_t revision,
                                                   std::optional<std::string> original_path,
                                                   SaveOptions options);
  // The outcome of the latest finished save: nothing before one (or while the slot is
  // broken), its statistics, or the failure's text.
  std::optional<std::expected<store::SaveStats, std::string>> last_result() const;
  // Every finished save since the last call, in the order they finished.
  std::vector<Completion> take_completed();
  // Stops taking requests, lets the worker save the newest queued one and waits for it to
  // end. A second call does nothing.
  void shutdown();

  const std::filesystem::path& root() const { return root_; }
  const std::string& key() const { return key_; }

 private:
  std::filesystem::path root_;
  std::string key_;
  std::optional<Sender<Job>> sender_;
  std::optional<Thread> thread_;
  std::shared_ptr<LastSlot> last_;
  std::shared_ptr<CompletedList> completed_;
};

// An entry found on disk.
struct RecoveryEntry {
  RecoveryInfo info;
  std::filesystem::path bundle;
  bool operator==(const RecoveryEntry&) const = default;
};

// The entries of `folder` a crashed or ended process left, newest first (equal times by
// key): sidecars named {key}.json with a valid RecoveryInfo of that key, whose bundle
// holds a regular manifest.json and whose lock no running worker holds. Each entry's info
// is the sidecar's, or the bundle's pending note when that differs and names the manifest
// in place. Never fails and changes nothing.
std::vector<RecoveryEntry> list_recovery(const std::filesystem::path& folder);

// Removes the entry's bundle folder (with everything in it) and then its sidecar; what is
// missing is no failure. The first failing removal is returned, and the sidecar is kept
// when the folder could not be removed.
std::expected<void, FormatError> remove_entry(const std::filesystem::path& folder,
                                              std::string_view key);

// Removes the bundle folders of `folder` that have no sidecar and whose lock nobody holds;
// returns how many went. A bundle whose pending note names the manifest in place (a first
// save that died before its sidecar) is complete: it gets its sidecar from the note and
// stays. Never fails: what cannot be removed stays.
std::size_t remove_unfinished(const std::filesystem::path& folder);

// Removes the temporary files that atomic writes of ended processes left in `folder`
// (sidecars) and in the bundle folders of its entries that no running worker holds (the
// bundle and its "tiles", "blobs" and "composite" folders, none reached through a link);
// see remove_dead_temp_files. Returns how many went. Never fails.
std::size_t remove_dead_temporaries(const std::filesystem::path& folder);

// (document id, revision, success or the failure's text)
using StoreCompletion = std::tuple<std::uint64_t, std::uint64_t, std::expected<void, std::string>>;

// The recovery folder's owner: one Autosaver per autosaved document.
class RecoveryStore {
 public:
  // A store on `root`; removes unfinished bundles left there (remove_unfinished).
  explicit RecoveryStore(std::filesystem::path root);
  RecoveryStore(const RecoveryStore&) = delete;
  RecoveryStore& operator=(const RecoveryStore&) = delete;

  // Queues an autosave of `doc` at `revision`, creating its Autosaver on the first call
  // (key: the adopted one, else "doc-{tag}-{document id}").
  std::expected<void, std::string> autosave_checked(std::shared_ptr<const Document> doc,
                                                    std::uint64_t revision,
                                                    std::optional<std::string> original_path);
  // Every finished save of every document since the last call.
  std::vector<StoreCompletion> take_completed();
  // Makes sanitize(key) the entry key of the document's next Autosaver.
  void adopt(std::uint64_t doc_id, std::string_view key);
  // Stops the document's Autosaver and removes its entry and its adopted entry. An entry
  // whose removal fails is kept for retry_discards: a stale copy left on disk would be
  // offered by the next start as if it were current.
  std::expected<void, FormatError> discard(std::uint64_t doc_id);
  // Removes again every entry a discard could not remove; those that still fail stay for
  // the next call, and their failures' texts are returned. An entry a running Autosaver
  // writes into again is its own and is dropped from the list.
  std::vector<std::string> retry_discards();

  const std::filesystem::path& root() const { return root_; }
  const std::string& tag() const { return tag_; }
  // The Autosaver of a document, or nullptr.
  Autosaver* saver(std::uint64_t doc_id);

 private:
  std::filesystem::path root_;
  std::string tag_;
  std::map<std::uint64_t, std::unique_ptr<Autosaver>> savers_;
  std::map<std::uint64_t, std::string> keys_;
  std::vector<std::pair<std::filesystem::path, std::string>> unremoved_;  // folder, key
  void remember_unremoved(const std::filesystem::path& folder, const std::string& key);
};

}  // namespace brevanto::autosave
