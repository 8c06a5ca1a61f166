// The linked-file watch (link_watch.hpp) and the session's scan (Session::start_link_scan,
// poll_link_scan, apply_link_stamps).
#include "engine/commands/smart_objects/link_watch.hpp"

#include <set>

#include <algorithm>
#include <sys/stat.h>

#include "base/thread.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "io/psd/linked.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/jobs/linked_reads.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto {

namespace link_watch {

namespace link_watch_impl {

constexpr std::string_view kUpdateChangedId = "layer.smartObjects.updateChanged";

// The state is made on first use and lives in the session, so the reference stays good while the
// session keeps it.
LinkWatch& state(Session& s) {
  if (!s.links) s.links.emplace();
  return *s.links;
}

// This touches only its argument and file metadata, which lets the scan thread and the command
// share it. A file without a stamp keeps its entry with an empty stamp, so apply_link_stamps can
// tell "scanned but not readable now" from "not scanned".
std::vector<ScanEntry> stamped(const std::vector<LinkEntry>& links) {
  std::vector<ScanEntry> out;
  for (const LinkEntry& e : links) out.push_back({e.path, e.layers, stamp(e.path)});
  return out;
}

// Ids 4 and 7 give {"updated": [4, 7]}; no ids give an empty array, not a missing key.
json::Value updated(const std::vector<LayerId>& ids) {
  json::Array list;
  for (LayerId id : ids) list.emplace_back(id.value);
  return json::Value(json::Object{{"updated", json::Value(std::move(list))}});
}

}  // namespace link_watch_impl

// Grouping through a map gives the path order and one entry per path: two layers linked to the
// same file share an entry, and so later share one undo step.
std::vector<LinkEntry> linked_files(const Document& doc) {
  // Contents kept in the document's PSD linked-file records are no files on disk.
  std::set<std::string> kept;
  for (const PsdGlobalBlock& b : doc.metadata.psd_global_blocks)
    if (b.data && io::linked::is_searched_key(b.key))
      for (std::string& id : io::linked::block_uuids(*b.data)) kept.insert(std::move(id));
  std::map<std::string, std::vector<LayerId>> by_path;
  for (const Document::WalkEntry& e : doc.walk()) {
    const SmartObject* smart = e.layer->content.get_if<LayerContent::Smart>();
    if (smart == nullptr) continue;
    // A link whose path equals the id of a kept record is served from the document, so there is no
    // file to watch for it.
    if (const auto* linked = std::get_if<SmartLinked>(&smart->source.value); linked && !kept.contains(linked->path))
      by_path[linked->path].push_back(e.layer->id);
  }
  std::vector<LinkEntry> out;
  for (auto& [path, layers] : by_path) out.push_back({path, std::move(layers)});
  return out;
}

std::optional<Stamp> stamp(std::string_view path) {
  const std::string p(path);
  // c_str() would end at an embedded zero byte, and stat would then look at another, shorter path
  // than the one the document names.
  if (p.find('\0') != std::string::npos) return std::nullopt;
  struct stat info {};
  // Negative seconds are turned away here because the cast to unsigned below would wrap them into
  // a huge time.
  if (::stat(p.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_mtim.tv_sec < 0) return std::nullopt;
  // The seconds are widened before the multiplication, so the product cannot overflow 64 bits. One
  // second and 5 ns give 1'000'000'005.
  const auto ns = static_cast<unsigned __int128>(info.st_mtim.tv_sec) * 1'000'000'000u +
                  static_cast<unsigned __int128>(info.st_mtim.tv_nsec);
  return Stamp{static_cast<std::uint64_t>(info.st_size), ns};
}

void remember_read(Session& s, DocId doc, const std::string& path, const std::optional<Stamp>& read) {
  if (read) link_watch_impl::state(s).stamps.try_emplace({doc.value, path}, *read);
}

// Does in one call what start_link_scan and poll_link_scan do in two, and ends in the same
// apply_link_stamps, so both ways compare and edit alike.
std::expected<json::Value, EngineError> update_changed(Session& s, const commands::NoParams&) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const DocId doc = st->doc->id;
  return s.apply_link_stamps(doc, link_watch_impl::stamped(linked_files(*st->doc)));
}

namespace {

constexpr std::string_view kUpdateChangedNote =
    "— re-render the active document's linked smart objects whose files changed on disk since they were last "
    "seen (size or modification time); the desktop app does this by itself every two seconds, as other desktop "
    "editors do while a document is open. Files seen for the first time are only remembered. One Update Modified "
    "Content undo step per file → {updated: [layer ids]}";
using UpdateChangedParams = commands::NoParamsNoted<kUpdateChangedNote>;

std::expected<json::Value, EngineError> run_update_changed(Session& s, const UpdateChangedParams& p) {
  return update_changed(s, p);
}

}  // namespace

std::vector<CommandSpec> specs() {
  return {commands::command<UpdateChangedParams, run_update_changed>(link_watch_impl::kUpdateChangedId,
                                                                 "Update Changed Linked Content", {},
                                                                 color_cmds::has_doc)};
}

}  // namespace link_watch

// Starts at most one scan at a time and returns without waiting for it. The links are collected
// here, on the session's thread, because the document must not be read from the scan thread.
void Session::start_link_scan() {
  using namespace link_watch;
  LinkWatch& w = link_watch_impl::state(*this);
  // A finished scan also counts as pending until poll_link_scan takes it, so without polling no
  // further scan starts.
  if (w.pending) return;
  const DocState* st = active_state();
  if (st == nullptr) return;
  std::vector<LinkEntry> links = linked_files(*st->doc);
  if (links.empty()) return;
  auto slot = std::make_shared<ScanSlot>();
  const DocId doc = st->doc->id;
  // The thread owns its copy of the paths and ids and one reference to the slot; it reads
  // file metadata and nothing else.
  auto thread = spawn("link-watch", 0, [slot, doc, links = std::move(links)] {
    ScanResult result{doc, link_watch_impl::stamped(links)};
    // The lock is taken only after the stamps are read, so a slow disk never makes poll_link_scan
    // wait.
    std::lock_guard lock(slot->mutex);
    slot->result = std::move(result);
  });
  if (!thread) return;  // tried again at the next call
  thread->detach();
  // Set only once the thread exists: a slot that no thread fills would stay pending and block
  // every later scan. Shared ownership lets the detached thread finish even if the session has
  // dropped the slot.
  w.pending = std::move(slot);
}

// Never waits for the scan: nothing is returned while none is pending or its result is not there
// yet. A finished scan returns a value even when no layer was updated.
std::optional<json::Value> Session::poll_link_scan() {
  using namespace link_watch;
  LinkWatch& w = link_watch_impl::state(*this);
  if (!w.pending) return std::nullopt;
  std::optional<ScanResult> result;
  {
    // The inner block releases the mutex before pending.reset() below, which may destroy the slot
    // and its mutex with it.
    std::lock_guard lock(w.pending->mutex);
    result = std::move(w.pending->result);
    w.pending->result.reset();
  }
  if (!result) return std::nullopt;
  w.pending.reset();
  return apply_link_stamps(result->doc, result->entries);
}

// Works in two passes: first every stamp is brought up to date, then the changed files are
// re-rendered. `entries` must outlive the call's edits, since `changed` points into it.
json::Value Session::apply_link_stamps(DocId doc, const std::vector<link_watch::ScanEntry>& entries) {
  using namespace link_watch;
  LinkWatch& w = link_watch_impl::state(*this);
  const DocState* st = active_state();
  // The user may have switched documents during the scan. The result is then dropped with the
  // stamps untouched, so a change it saw is found again by a later scan of that document.
  if (st == nullptr || st->doc->id != doc) return link_watch_impl::updated({});
  // Take this document's stamps aside; forget those of documents no longer open.
  std::map<std::string, Stamp> previous;
  // A file the document links now but the scan did not stamp was linked after the scan
  // began: its stamp, recorded when it was read for the link, is kept for the next scan.
  std::set<std::string> linked_now;
  for (LinkEntry& e : linked_files(*st->doc)) linked_now.insert(std::move(e.path));
  for (auto it = w.stamps.begin(); it != w.stamps.end();) {
    const bool mine = it->first.first == doc.value;
    const bool open = mine || std::any_of(docs.begin(), docs.end(), [&](const DocState& d) { return d.doc->id.value == it->first.first; });
    if (mine) previous.emplace(it->first.second, it->second);
    // This document's stamps are erased too and written back below, so a path that is neither
    // scanned nor linked now drops out of the map.
    if (mine || !open)
      it = w.stamps.erase(it);
    else
      ++it;
  }
  std::vector<const ScanEntry*> changed;
  for (const ScanEntry& e : entries) {
    const auto before = previous.find(e.path);
    if (before != previous.end()) {
      // A file that is missing for a moment, as during a save, keeps its earlier stamp. With sizes
      // 10, missing, 12 in three scans, the third is compared with 10 and counts as changed.
      w.stamps[{doc.value, e.path}] = e.stamp ? *e.stamp : before->second;
      // Any difference counts, also an earlier time or a smaller size, as when an older copy is
      // put back.
      if (e.stamp && *e.stamp != before->second) changed.push_back(&e);
    } else if (e.stamp) {
      w.stamps[{doc.value, e.path}] = *e.stamp;
    }
  }
  // try_emplace leaves the stamps just written from the scan alone and restores only those of
  // paths the scan did not cover.
  for (auto& [path, before] : previous)
    if (linked_now.contains(path)) w.stamps.try_emplace({doc.value, path}, before);
  std::vector<LayerId> ids;
  // The watch's own reads obey a session serving automation as its command would.
  std::optional<linked_reads::Authority> reads;
  if (pre_dispatch != nullptr || read_roots)
    reads = linked_reads::Authority{pre_dispatch, read_roots, std::string(link_watch_impl::kUpdateChangedId)};
  const linked_reads::Scope reads_scope(std::move(reads));
  const auto refresh = commands::family_services().refresh_smart;
  for (const ScanEntry* e : changed) {
    // Each file is its own edit: an error on one of its layers ends that edit and keeps its ids
    // out of the result, while the next file is still tried.
    auto r = edit("Update Modified Content", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
      if (refresh == nullptr) return std::unexpected(EngineError::failed(std::string(commands::kNoSmartRender)));
      // The ids date from the start of the scan, so a layer may since have been deleted or turned
      // into another kind; hence both checks before the refresh.
      for (LayerId id : e->layers) {
        const Layer* l = d.layer(id);
        if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
        if (l->content.kind() != LayerContent::Kind::Smart)
          return std::unexpected(EngineError::failed("the layer is not a smart object"));
        if (auto done = refresh(d, id); !done) return std::unexpected(std::move(done.error()));
      }
      return 0;
    });
    if (r) ids.insert(ids.end(), e->layers.begin(), e->layers.end());
  }
  return link_watch_impl::updated(ids);
}

}  // namespace brevanto
