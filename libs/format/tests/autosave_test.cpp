// The autosave worker and the crash-recovery store: which revision a burst of requests
// saves, how failures are reported, the sidecar's text (against Python's json module), the
// listing rules, the entry lock, the clean-up of unfinished bundles and kills mid-save.
#include "format/autosave/autosave.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/scale.hpp"
#include "format/store/reader.hpp"
#include "format/tests/autosave_test_util.hpp"
#include "format/tests/child_tool_util.hpp"
#include "format/tests/store_package_util.hpp"
#include "format/tests/store_test_util.hpp"

namespace brevanto {
namespace autosave_test {

namespace fs = std::filesystem;
using autosave::Autosaver;
using autosave::Completion;
using autosave::RecoveryInfo;
using autosave::RecoveryStore;
using store_test::TempDir;

std::string text_of(const fs::path& p) {
  auto bytes = store_test::get_file(p);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}
void put_text(const fs::path& p, const std::string& text) {
  store_test::put_file(p, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::shared_ptr<const Document> doc_at(std::uint64_t revision) {
  return std::make_shared<const Document>(autosave_doc::at_revision(revision));
}

// The revision the bundle folder holds ("rev N" documents), after checking that it loads
// and holds exactly that document; nothing when it does not load.
std::optional<std::uint64_t> bundle_revision(const fs::path& bundle) {
  auto loaded = load_path_with(bundle, LoadLimits{});
  if (!loaded) {
    ADD_FAILURE() << bundle << " does not load: " << loaded.error().message();
    return std::nullopt;
  }
  if (!loaded->name.starts_with("rev ")) return std::nullopt;
  const std::uint64_t revision = std::stoull(loaded->name.substr(4));
  EXPECT_EQ(store_doc::difference_apart_from_ids(*loaded, autosave_doc::at_revision(revision)), "");
  return revision;
}

// The real file system, with one openat of a given file name held until released: the
// worker is then inside a save.
class GateFs final : public AtomicFs {
 public:
  explicit GateFs(std::string name) : name_(std::move(name)) {}
  int openat(int dirfd, const char* path, int flags, mode_t mode) const override {
    if (fs::path(path).filename() == name_ && !passed_.exchange(true)) {
      entered.count_down();
      release.wait();
    }
    return real_.openat(dirfd, path, flags, mode);
  }
  ssize_t write(int fd, const void* d, std::size_t n) const override { return real_.write(fd, d, n); }
  int fsync(int fd) const override { return real_.fsync(fd); }
  int fchown(int fd, uid_t o, gid_t g) const override { return real_.fchown(fd, o, g); }
  int fchmod(int fd, mode_t m) const override { return real_.fchmod(fd, m); }
  int fstatat(int dirfd, const char* p, struct stat* out, int flags) const override {
    return real_.fstatat(dirfd, p, out, flags);
  }
  int mkdirat(int dirfd, const char* p, mode_t m) const override { return real_.mkdirat(dirfd, p, m); }
  // Sidecars are put in place by a rename; the attempt numbered fail_sidecar (from 1)
  // fails, and every attempt is announced on sidecar_attempts.
  int renameat(int fd1, const char* from, int fd2, const char* to) const override {
    const fs::path target(to);
    if (target.extension() != ".json" || target.filename() == "manifest.json")
      return real_.renameat(fd1, from, fd2, to);
    int r = -1;
    if (++attempts_ == fail_sidecar)
      errno = EIO;
    else
      r = real_.renameat(fd1, from, fd2, to);
    const int e = errno;
    sidecar_attempts.release();
    errno = e;
    return r;
  }
  int unlinkat(int dirfd, const char* p, int flags) const override {
    return real_.unlinkat(dirfd, p, flags);
  }
  int close(int fd) const override { return real_.close(fd); }

  mutable std::latch entered{1};
  mutable std::latch release{1};
  mutable std::counting_semaphore<64> sidecar_attempts{0};
  int fail_sidecar = 0;  // set before the worker starts

 private:
  std::string name_;
  mutable std::atomic<bool> passed_{false};
  mutable std::atomic<int> attempts_{0};
  RealFs real_;
};

using Completions = std::vector<Completion>;
Completion ok(std::uint64_t revision) { return {revision, {}}; }

TEST(Autosave, SanitizeKeepsLettersDigitsAndHyphens) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"", "untitled"},
      {"\xE4\xB8\xAD\xE6\x96\x87", "__"},        // two Chinese characters
      {"a\xC3\xA4z", "a_z"},                     // a-umlaut is one character
      {"Doc-12_x", "Doc-12_x"},                  // already a key
      {"my key.psd", "my_key_psd"},
      {"../etc/passwd", "___etc_passwd"},
      {"\xF0\x9F\x98\x80!", "__"},               // a four-byte character, then '!'
      {"a\xFF" "b", "a_b"},                      // an ill-formed byte counts as one
      {std::string("a\0b", 3), "a_b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(autosave::sanitize(c.in), c.out);
    EXPECT_EQ(autosave::sanitize(c.out), c.out);
  }
}

// The sidecar text equals what Python's json.dumps(indent=2, ensure_ascii=False) makes of
// the same members in the same order, and reads back as the same record.
TEST(Autosave, SidecarTextMatchesPython) {
  const std::string python = "/usr/bin/python3";
  if (::access(python.c_str(), X_OK) != 0) BREVANTO_TOOL_MISSING() << "python3 is needed";
  const std::string script =
      "import json, sys\n"
      "a = sys.argv[1:]\n"
      "d = {'key': a[0], 'document_name': a[1], 'original_path': a[3] if a[2] == '1' else None,\n"
      "     'saved_at': int(a[4]), 'revision': int(a[5])}\n"
      "sys.stdout.write(json.dumps(d, indent=2, ensure_ascii=False))\n";
  const RecoveryInfo cases[] = {
      {"doc-1", "Untitled-1", std::nullopt, 0, 0},
      {"k", "quote \" back \\ slash / \x01\x1f\b\t\n\f\r \x7f", "/home/u/\xC3\xA4 \xE4\xB8\xAD.qvelt",
       1700000000, 18446744073709551615ull},
      {"untitled", "", "", 1, 7},
  };
  for (const RecoveryInfo& info : cases) {
    SCOPED_TRACE(info.document_name);
    const auto run = testing::run_tool(
        {python, "-c", script, info.key, info.document_name, info.original_path ? "1" : "0",
         info.original_path.value_or(""), std::to_string(info.saved_at),
         std::to_string(info.revision)},
        testing::ToolSetup{.env = std::vector<std::string>{"PYTHONUTF8=1"}});
    ASSERT_EQ(run.status, 0);
    const std::string text = autosave::sidecar_text(info);
    EXPECT_EQ(text, run.out);
    EXPECT_EQ(autosave::parse_sidecar(text), info);
  }
}

// A burst of requests during a save costs one more save, of the newest; shutdown waits for
// the queued one; afterwards requests are refused.
TEST(Autosave, ABurstSavesTheNewestAndShutdownWaitsForIt) {
  TempDir dir;
  GateFs gate(".qvelt.lock");  // the bundle writer's lock: opened inside each save
  Autosaver saver(dir.path / "Recovery", "burst", gate);
  ASSERT_TRUE(saver.request_checked(doc_at(4), 4, std::nullopt, {}));
  gate.entered.wait();  // revision 4 is being saved
  EXPECT_FALSE(saver.last_result().has_value());
  EXPECT_EQ(saver.take_completed(), Completions{});
  for (std::uint64_t r : {5, 6, 7})
    ASSERT_TRUE(saver.request_checked(doc_at(r), r, "/pictures/burst.qvelt", {}));
  gate.release.count_down();
  saver.shutdown();

  EXPECT_EQ(saver.take_completed(), (Completions{ok(4), ok(7)}));
  EXPECT_EQ(saver.take_completed(), Completions{});
  const auto last = saver.last_result();
  ASSERT_TRUE(last && *last);
  EXPECT_GT((*last)->tiles, 0u);
  const auto info = autosave::parse_sidecar(text_of(dir.path / "Recovery" / "burst.json"));
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->key, "burst");
  EXPECT_EQ(info->document_name, "rev 7");
  EXPECT_EQ(info->original_path, "/pictures/burst.qvelt");
  EXPECT_EQ(info->revision, 7u);
  EXPECT_EQ(bundle_revision(dir.path / "Recovery" / "burst.qvelt"), 7u);

  EXPECT_EQ(saver.request_checked(doc_at(8), 8, std::nullopt, {}),
            std::unexpected(std::string("autosave worker is stopped")));
  saver.shutdown();  // a second call does nothing
  EXPECT_EQ(saver.take_completed(), Completions{});
}

// A failed save is reported with its text, writes no sidecar and leaves an earlier one as
// it was; the worker goes on with the next request.
TEST(Autosave, FailedSavesAreReportedAndKeepTheEarlierSidecar) {
  TempDir dir;
  {
    // The recovery folder cannot be made: a file stands where its parent should be.
    put_text(dir.path / "file", "x");
    Autosaver saver(dir.path / "file" / "Recovery", "k");
    ASSERT_TRUE(saver.request_checked(doc_at(1), 1, std::nullopt, {}));
    saver.shutdown();
    const auto done = saver.take_completed();
    ASSERT_EQ(done.size(), 1u);
    ASSERT_FALSE(done[0].second);
    EXPECT_TRUE(done[0].second.error().starts_with("I/O: ")) << done[0].second.error();
    EXPECT_EQ(saver.last_result(), std::optional(std::expected<store::SaveStats, std::string>(
                                       std::unexpect, done[0].second.error())));
  }
  {
    // The second sidecar cannot be put in place after its folder was written.
    GateFs layer("none");
    layer.fail_sidecar = 2;
    const fs::path root = dir.path / "Recovery";
    Autosaver saver(root, "k", layer);
    ASSERT_TRUE(saver.request_checked(doc_at(1), 1, std::nullopt, {}));
    layer.sidecar_attempts.acquire();
    ASSERT_TRUE(saver.request_checked(doc_at(2), 2, std::nullopt, {}));
    layer.sidecar_attempts.acquire();
    // The folder holds revision 2, the sidecar still describes revision 1.
    EXPECT_EQ(bundle_revision(root / "k.qvelt"), 2u);
    EXPECT_EQ(autosave::parse_sidecar(text_of(root / "k.json")).value_or(RecoveryInfo{}).revision, 1u);
    ASSERT_TRUE(saver.request_checked(doc_at(3), 3, std::nullopt, {}));
    saver.shutdown();
    const auto done = saver.take_completed();
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[0], ok(1));
    ASSERT_FALSE(done[1].second);
    EXPECT_EQ(done[1].first, 2u);
    EXPECT_TRUE(done[1].second.error().starts_with("I/O: ")) << done[1].second.error();
    EXPECT_NE(done[1].second.error().find("the original file was not changed"), std::string::npos)
        << done[1].second.error();
    EXPECT_EQ(done[2], ok(3));
    EXPECT_EQ(autosave::parse_sidecar(text_of(root / "k.json")).value_or(RecoveryInfo{}).revision, 3u);
  }
}

// A thread that cannot start (a stack no system gives, through the default-stack setting
// the first start of the process reads) is reported by every request, and nothing is
// written. Runs in a fresh process.
void start_without_thread(const char* root) {
  ::setenv("BREVANTO_MIN_STACK", "+1152921504606846976", 1);  // 2^60 bytes
  Autosaver saver(root, "k");
  const auto last = saver.last_result();
  auto first = saver.request_checked(doc_at(1), 1, std::nullopt, {});
  auto second = saver.request_checked(doc_at(2), 2, std::nullopt, {});
  const bool same = !first && !second && first.error() == second.error() && last && !*last &&
                    last->error() == first.error() && !fs::exists(root);
  std::fprintf(stderr, "[%s] %s\n", first ? "queued" : first.error().c_str(),
               same ? "same" : "different");
  saver.shutdown();
  // The death test runs the test body again in this child, whose temporary folder holds
  // `root`; std::exit skips that folder's destructor, so the child removes it here.
  std::error_code ec;
  fs::remove_all(fs::path(root).parent_path(), ec);
  std::exit(0);
}

TEST(AutosaveDeathTest, AThreadThatCannotStartFailsEveryRequest) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  const std::string root = (dir.path / "Recovery").string();
  EXPECT_EXIT(start_without_thread(root.c_str()), ::testing::ExitedWithCode(0),
              "\\[I/O: the autosave thread could not start: [^]]+\\] same");
}

// Which sidecars are listed, and in which order.
TEST(RecoveryList, ListsValidFinishedEntriesNewestFirst) {
  TempDir dir;
  const fs::path root = dir.path;
  EXPECT_TRUE(autosave::list_recovery(root / "missing").empty());

  // The sidecar `file`.json and, unless `bundle` is empty, a finished bundle `bundle`.qvelt.
  auto entry = [&](const std::string& file, const std::string& text,
                   std::optional<std::string> bundle = std::nullopt) {
    put_text(root / (file + ".json"), text);
    const std::string name = bundle.value_or(file);
    if (name.empty()) return;
    fs::create_directories(root / (name + ".qvelt"));
    put_text(root / (name + ".qvelt") / "manifest.json", "{}");
  };
  auto info = [](const std::string& key, std::uint64_t at, const std::string& extra = "") {
    return "{\"key\": \"" + key + "\", \"document_name\": \"n\", \"saved_at\": " +
           std::to_string(at) + ", \"revision\": 3" + extra + "}";
  };
  // Listed:
  entry("b", info("b", 100));
  entry("a", info("a", 100, ", \"original_path\": null"));
  entry("c", info("c", 200, ", \"more\": [1, {}]"));       // another member is ignored
  entry("d", info("d", 50, ", \"original_path\": \"/p\"") + " \n");
  // Left out:
  entry("Upper", info("upper", 300), "upper");             // name differs in case
  entry("x.y", info("x.y", 300));                          // the key is not a safe one
  entry("nomanifest", info("nomanifest", 300), "");        // no finished bundle
  entry("dup", "{\"key\": \"dup\", \"key\": \"dup\", \"document_name\": \"n\", \"saved_at\": 1, "
               "\"revision\": 1}");
  entry("neg", info("neg", 1).replace(info("neg", 1).find("3"), 1, "-3"));
  entry("float", info("float", 1).replace(info("float", 1).find("3"), 1, "3.5"));
  entry("nokey", "{\"document_name\": \"n\", \"saved_at\": 1, \"revision\": 1}");
  entry("path", info("path", 1, ", \"original_path\": 5"));
  entry("trail", info("trail", 1) + "x");
  entry("arr", "[\"arr\", \"n\", null, 1, 1]");
  entry("big", info("big", 1).replace(info("big", 1).find("3"), 1, "18446744073709551616"));
  put_text(root / ".json", info("", 400));
  put_text(root / "e.JSON", info("e", 400));
  fs::create_directories(root / "e.qvelt");
  put_text(root / "e.qvelt" / "manifest.json", "{}");
  fs::create_directories(root / "dirsidecar.json");

  std::vector<std::string> keys;
  for (const auto& e : autosave::list_recovery(root)) {
    keys.push_back(e.info.key);
    EXPECT_EQ(e.bundle, root / (e.info.key + ".qvelt"));
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"c", "a", "b", "d"}));
  const auto listed = autosave::list_recovery(root);
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[3].info, (RecoveryInfo{"d", "n", "/p", 50, 3}));
  EXPECT_EQ(listed[1].info.original_path, std::nullopt);
  // Listing changed nothing.
  EXPECT_TRUE(fs::exists(root / "trail.json"));
  EXPECT_TRUE(fs::exists(root / "e.qvelt"));
}

// An entry a discard cannot remove (its sidecar's place is held by a folder with a file in
// it) is removed again by retry_discards, until that succeeds.
TEST(RecoveryStoreTest, AFailedDiscardIsRetriedUntilTheEntryGoes) {
  TempDir dir;
  const fs::path root = dir.path / "Recovery";
  fs::create_directories(root);
  RecoveryStore store(root);
  store.adopt(7, "stale");
  fs::create_directories(root / "stale.qvelt");
  fs::create_directories(root / "stale.json");
  put_text(root / "stale.json" / "in the way", "x");
  auto discarded = store.discard(7);
  ASSERT_FALSE(discarded.has_value());
  EXPECT_FALSE(fs::exists(root / "stale.qvelt"));
  auto again = store.retry_discards();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0], discarded.error().message());
  EXPECT_TRUE(fs::exists(root / "stale.json"));
  fs::remove(root / "stale.json" / "in the way");
  EXPECT_TRUE(store.retry_discards().empty());
  EXPECT_FALSE(fs::exists(root / "stale.json"));
  EXPECT_TRUE(store.retry_discards().empty());  // nothing left to retry
}

// Keys, adoption and discarding through the store.
TEST(RecoveryStoreTest, KeysAdoptionAndDiscard) {
  TempDir dir;
  const fs::path root = dir.path / "Recovery";
  fs::create_directories(root);
  RecoveryStore store(root);
  RecoveryStore next(root);
  const std::regex tag("([0-9a-f]+)_([0-9a-f]+)_([0-9a-f]+)");
  std::smatch m, n;
  ASSERT_TRUE(std::regex_match(store.tag(), m, tag)) << store.tag();
  ASSERT_TRUE(std::regex_match(next.tag(), n, tag)) << next.tag();
  EXPECT_EQ(std::stoull(m[2], nullptr, 16), static_cast<std::uint64_t>(::getpid()));
  EXPECT_EQ(std::stoull(n[3], nullptr, 16), std::stoull(m[3], nullptr, 16) + 1);

  auto plain = doc_at(1);
  auto adopted = doc_at(2);
  const std::uint64_t plain_id = plain->id.value, adopted_id = adopted->id.value;
  const std::string plain_key = "doc-" + store.tag() + "-" + std::to_string(plain_id);

  ASSERT_TRUE(store.autosave_checked(plain, 1, std::nullopt));
  Autosaver* first = store.saver(plain_id);
  ASSERT_TRUE(store.autosave_checked(plain, 2, "/a.qvelt"));
  EXPECT_EQ(store.saver(plain_id), first);
  EXPECT_EQ(first->key(), plain_key);

  store.adopt(adopted_id, "old entry");
  put_text(root / "old_entry.json", "{}");  // the entry it was reopened from
  ASSERT_TRUE(store.autosave_checked(adopted, 5, std::nullopt));
  EXPECT_EQ(store.saver(adopted_id)->key(), "old_entry");
  store.adopt(adopted_id, "later");  // the existing Autosaver keeps its key
  EXPECT_EQ(store.saver(adopted_id)->key(), "old_entry");
  put_text(root / "later.json", "{}");

  EXPECT_TRUE(store.discard(12345));  // never autosaved, never adopted
  ASSERT_TRUE(store.discard(adopted_id));
  EXPECT_FALSE(fs::exists(root / "old_entry.qvelt"));
  EXPECT_FALSE(fs::exists(root / "old_entry.json"));
  EXPECT_FALSE(fs::exists(root / "later.json"));
  EXPECT_EQ(store.saver(adopted_id), nullptr);

  // The worker finishes; the entry stays, for the next start.
  store.saver(plain_id)->shutdown();
  const auto done = store.take_completed();
  ASSERT_FALSE(done.empty());
  for (const auto& [id, revision, result] : done) {
    EXPECT_EQ(id, plain_id);
    EXPECT_TRUE(result) << result.error();
  }
  EXPECT_EQ(std::get<1>(done.back()), 2u);
  const auto listed = autosave::list_recovery(root);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].info, (RecoveryInfo{plain_key, "rev 1", "/a.qvelt", listed[0].info.saved_at, 2}));
  EXPECT_EQ(bundle_revision(listed[0].bundle), 1u);
  EXPECT_EQ(store.autosave_checked(plain, 3, std::nullopt),
            std::unexpected(std::string("autosave worker is stopped")));
  ASSERT_TRUE(store.discard(plain_id));
  EXPECT_TRUE(autosave::list_recovery(root).empty());
  EXPECT_TRUE(fs::is_empty(root));
}

// Two workers on one entry (as when two running instances reopen the same one): the
// second writes nothing into it, and the entry is not offered while the first runs.
TEST(RecoveryLock, AnEntryHeldByARunningWorkerIsNeitherWrittenNorListed) {
  TempDir dir;
  GateFs layer("none");
  Autosaver holder(dir.path, "shared", layer);
  ASSERT_TRUE(holder.request_checked(doc_at(1), 1, std::nullopt, {}));
  layer.sidecar_attempts.acquire();
  EXPECT_TRUE(autosave::list_recovery(dir.path).empty());

  Autosaver second(dir.path, "shared");
  ASSERT_TRUE(second.request_checked(doc_at(2), 2, std::nullopt, {}));
  second.shutdown();
  const auto done = second.take_completed();
  ASSERT_EQ(done.size(), 1u);
  ASSERT_FALSE(done[0].second);
  EXPECT_NE(done[0].second.error().find("is autosaved by another running instance"),
            std::string::npos)
      << done[0].second.error();
  EXPECT_EQ(bundle_revision(dir.path / "shared.qvelt"), 1u);
  EXPECT_TRUE(autosave::list_recovery(dir.path).empty());

  holder.shutdown();
  const auto listed = autosave::list_recovery(dir.path);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].info.revision, 1u);
}

// A store's start removes the bundle folders whose first save died before the sidecar,
// but keeps finished entries, folders a running worker holds and what it did not make.
TEST(RecoveryLock, AStartRemovesBundlesWithoutASidecar) {
  TempDir dir;
  const fs::path root = dir.path;
  auto bundle = [&](const std::string& name) {
    fs::create_directories(root / name / "tiles");
    put_text(root / name / "manifest.json", "{}");
    put_text(root / name / "tiles" / "x.zst", "x");
  };
  bundle("dead.qvelt");
  bundle("kept.qvelt");
  put_text(root / "kept.json", "{}");
  bundle("not.a.key.qvelt");
  bundle("other");
  // A worker inside its first save of "live": it holds the entry, no sidecar yet.
  GateFs gate(".qvelt.lock");
  Autosaver live(root, "live", gate);
  ASSERT_TRUE(live.request_checked(doc_at(1), 1, std::nullopt, {}));
  gate.entered.wait();

  { RecoveryStore store(root); }
  EXPECT_FALSE(fs::exists(root / "dead.qvelt"));
  EXPECT_TRUE(fs::exists(root / "kept.qvelt" / "manifest.json"));
  EXPECT_TRUE(fs::exists(root / "not.a.key.qvelt"));
  EXPECT_TRUE(fs::exists(root / "other"));
  EXPECT_TRUE(fs::exists(root / "live.qvelt"));

  gate.release.count_down();
  live.shutdown();
  ASSERT_EQ(live.take_completed(), Completions{ok(1)});
  EXPECT_EQ(bundle_revision(root / "live.qvelt"), 1u);
}

// A save of the next revision stopped at each file-system call in turn (that call and all
// later ones fail, as if the process died there), then one more save stopped at the same
// call: the entry stays listed, and the listing names exactly the revision its bundle
// holds, the moment between the manifest's replacement and the sidecar's included.
TEST(RecoveryKill, AStopAtEveryCallListsTheRevisionTheBundleHolds) {
  // The entry after its first save, copied afresh for each stop.
  TempDir saved;
  {
    Autosaver first(saved.path, "entry");
    ASSERT_TRUE(first.request_checked(doc_at(1), 1, std::nullopt, {}));
    first.shutdown();
    ASSERT_EQ(first.take_completed(), Completions{ok(1)});
  }
  std::size_t newer_than_sidecar = 0;
  for (long k = 0;; ++k) {
    if (!testing::keep_case(static_cast<std::size_t>(k), 0)) continue;
    SCOPED_TRACE(k);
    TempDir dir;
    const fs::path root = dir.path / "Recovery";
    fs::copy(saved.path, root, fs::copy_options::recursive);
    // Revision 2 is the only one saved with an original path.
    const auto path_of = [](std::uint64_t revision) {
      return revision == 2 ? std::optional<std::string>("/pictures/two.qvelt") : std::nullopt;
    };
    // Saves `revision` stopped at call k, then checks the listing against the bundle;
    // returns the revision held and whether the stop was reached.
    auto stopped_save = [&](std::uint64_t revision) {
      store_pkg::FaultFs stop(k, EIO, true);
      {
        Autosaver saver(root, "entry", stop);
        EXPECT_TRUE(saver.request_checked(doc_at(revision), revision, path_of(revision), {}));
        saver.shutdown();
      }
      const auto listed = autosave::list_recovery(root);
      EXPECT_EQ(listed.size(), 1u);
      const auto held = listed.empty() ? std::nullopt : bundle_revision(listed[0].bundle);
      EXPECT_TRUE(held);
      if (held) {
        EXPECT_EQ(listed[0].info.revision, *held);
        EXPECT_EQ(listed[0].info.document_name, "rev " + std::to_string(*held));
        EXPECT_EQ(listed[0].info.original_path, path_of(*held));
      }
      return std::pair{held.value_or(0), stop.failed()};
    };
    const auto [held, stopped] = stopped_save(2);
    const auto sidecar = autosave::parse_sidecar(text_of(root / "entry.json"));
    ASSERT_TRUE(sidecar) << sidecar.error();
    newer_than_sidecar += held > sidecar->revision;
    // A later process's save stopped at the same call must not lose track of what the
    // bundle holds, whatever the stop before left behind.
    stopped_save(3);
    if (HasFailure()) return;
    if (!stopped) {
      EXPECT_EQ(held, 2u);
      break;
    }
    ASSERT_LT(k, 5000) << "the save never completes";
  }
  // Some stop fell between the manifest and the sidecar (at full scale).
  if (testing::scaled(2, 1) == 2) {
    EXPECT_GT(newer_than_sidecar, 0u);
  }
}

// An entry's first save stopped at each file-system call in turn, then a start of the
// recovery store: once the manifest is in place the entry is complete and stays listed with
// the revision its bundle holds, the moment before its first sidecar included; before
// that, the unfinished bundle goes and nothing is listed.
TEST(RecoveryKill, AStopInTheFirstSaveKeepsABundleWhoseManifestIsInPlace) {
  std::size_t without_sidecar = 0;
  for (long k = 0;; ++k) {
    if (!testing::keep_case(static_cast<std::size_t>(k), 0)) continue;
    SCOPED_TRACE(k);
    TempDir dir;
    const fs::path root = dir.path / "Recovery";
    const fs::path bundle = root / "entry.qvelt";
    store_pkg::FaultFs stop(k, EIO, true);
    {
      Autosaver saver(root, "entry", stop);
      EXPECT_TRUE(saver.request_checked(doc_at(1), 1, std::nullopt, {}));
      saver.shutdown();
    }
    const bool in_place = fs::is_regular_file(bundle / "manifest.json");
    without_sidecar += in_place && !fs::exists(root / "entry.json");
    { RecoveryStore store(root); }
    const auto listed = autosave::list_recovery(root);
    if (in_place) {
      ASSERT_EQ(listed.size(), 1u);
      EXPECT_EQ(listed[0].info.revision, 1u);
      EXPECT_EQ(listed[0].info.document_name, "rev 1");
      EXPECT_EQ(bundle_revision(listed[0].bundle), 1u);
    } else {
      EXPECT_TRUE(listed.empty());
      EXPECT_FALSE(fs::exists(bundle));
    }
    if (HasFailure()) return;
    if (!stop.failed()) break;
    ASSERT_LT(k, 5000) << "the save never completes";
  }
  // Some stop fell between the manifest and the first sidecar (at full scale).
  if (testing::scaled(2, 1) == 2) {
    EXPECT_GT(without_sidecar, 0u);
  }
}

// A pending note that does not name the manifest in place (another manifest's hash, a
// damaged or foreign note, another key) leaves the sidecar's info in the listing.
TEST(RecoveryList, APendingNoteCountsOnlyForTheManifestItNames) {
  TempDir dir;
  const fs::path root = dir.path / "Recovery";
  {
    Autosaver saver(root, "entry");
    ASSERT_TRUE(saver.request_checked(doc_at(1), 1, std::nullopt, {}));
    saver.shutdown();
  }
  const fs::path note = root / "entry.qvelt" / ".autosave.pending";
  const std::string good = text_of(note);
  ASSERT_NE(good.find("\"manifest\""), std::string::npos) << good;
  const auto manifest_bytes = store_test::get_file(root / "entry.qvelt" / "manifest.json");
  ASSERT_TRUE(manifest_bytes);
  const std::string hash = store::hash_bytes(*manifest_bytes);
  auto note_for = [&](const std::string& key, std::uint64_t revision, const std::string& h) {
    return "{\"info\": {\"key\": \"" + key + "\", \"document_name\": \"later\", "
           "\"saved_at\": 99, \"revision\": " + std::to_string(revision) +
           "}, \"manifest\": \"" + h + "\"}";
  };
  struct Row {
    std::string note;
    std::uint64_t listed;
  };
  const Row rows[] = {
      {note_for("entry", 5, hash), 5},
      {note_for("entry", 5, std::string(64, '0')), 1},
      {note_for("other", 5, hash), 1},
      {note_for("entry", 5, hash) + "x", 1},
      {"[" + note_for("entry", 5, hash) + "]", 1},
      {std::string(2u << 20, ' ') + note_for("entry", 5, hash), 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note.substr(0, 80));
    put_text(note, row.note);
    const auto listed = autosave::list_recovery(root);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].info.revision, row.listed);
  }
  // A link where the note belongs is not followed.
  fs::remove(note);
  put_text(dir.path / "elsewhere", note_for("entry", 5, hash));
  fs::create_symlink(dir.path / "elsewhere", note);
  EXPECT_EQ(autosave::list_recovery(root).at(0).info.revision, 1u);
}

// The store's start clears temporary files that killed saves of ended processes left in
// the recovery folder and in the bundles nobody holds; a running process's stay.
TEST(RecoveryLock, AStartRemovesTemporaryFilesOfEndedProcesses) {
  const pid_t ended = store_test::ended_pid();
  ASSERT_GT(ended, 0);
  const std::string dead = std::to_string(ended), live = std::to_string(::getppid());
  TempDir dir;
  const fs::path root = dir.path / "Recovery";
  {
    Autosaver saver(root, "entry");
    ASSERT_TRUE(saver.request_checked(doc_at(1), 1, std::nullopt, {}));
    saver.shutdown();
  }
  const std::vector<std::string> gone = {
      ".entry.json." + dead + "-0.qvsave.tmp",
      "entry.qvelt/.manifest.json." + dead + "-1.qvsave.tmp",
      "entry.qvelt/tiles/." + std::string(64, 'b') + ".zst." + dead + "-2.qvsave.tmp",
  };
  const std::vector<std::string> kept = {
      ".entry.json." + live + "-0.qvsave.tmp",
      "entry.qvelt/tiles/." + std::string(64, 'b') + ".zst." + live + "-2.qvsave.tmp",
  };
  for (const auto& f : gone) put_text(root / f, "partial");
  for (const auto& f : kept) put_text(root / f, "partial");
  RecoveryStore store(root);
  for (const auto& f : gone) EXPECT_FALSE(fs::exists(root / f)) << f;
  for (const auto& f : kept) EXPECT_TRUE(fs::exists(root / f)) << f;
  EXPECT_EQ(autosave::list_recovery(root).size(), 1u);
}

// A child process autosaving the next revision is killed at random moments: the entry
// stays listed and loads as a whole revision, never older than its sidecar says.
TEST(RecoveryKill, AKilledAutosaveLeavesTheEntryLoadable) {
  const auto tool = child_tool::write_tool();
  if (!tool) BREVANTO_TOOL_MISSING() << "brevanto_format_write_tool was not built";
  TempDir dir;
  const fs::path root = dir.path / "Recovery";

  // Runs the tool for `revision`; kills it `delay` after it signalled that it starts the
  // request (never, when none). Returns the time from the signal to its end.
  auto run = [&](std::uint64_t revision, std::optional<std::chrono::microseconds> delay) {
    return child_tool::run(
               {tool->string(), "--autosave", root.string(), "entry", std::to_string(revision)},
               delay)
        .span;
  };

  // The first save writes every object; the time of the second, which writes what changed,
  // is what the kills spread over.
  run(1, std::nullopt);
  const auto span = run(2, std::nullopt);
  ASSERT_EQ(autosave::list_recovery(root).size(), 1u);
  const std::size_t trials = testing::scaled(50, 12);
  std::mt19937_64 rng(0x5eed);
  std::uniform_int_distribution<std::int64_t> moment(0, span.count() * 3 / 2);
  std::uint64_t newest_seen = 2;
  std::size_t moved_on = 0;
  for (std::size_t t = 0; t < trials; ++t) {
    SCOPED_TRACE(::testing::Message() << "trial " << t);
    const std::uint64_t revision = 3 + t;
    run(revision, std::chrono::microseconds(moment(rng)));
    const auto listed = autosave::list_recovery(root);
    ASSERT_EQ(listed.size(), 1u);
    const std::uint64_t said = listed[0].info.revision;
    ASSERT_GE(said, newest_seen);
    ASSERT_LE(said, revision);
    const auto held = bundle_revision(listed[0].bundle);
    ASSERT_TRUE(held);
    // The bundle holds what the sidecar says, or a revision a killed save wrote after it.
    ASSERT_TRUE(*held >= said && *held <= revision) << *held << " vs " << said;
    moved_on += said == revision;
    newest_seen = said;
  }
  RecordProperty("saves finished before the kill", static_cast<int>(moved_on));
  RecordProperty("microseconds of one save", static_cast<int>(span.count()));
}

}  // namespace autosave_test
}  // namespace brevanto
