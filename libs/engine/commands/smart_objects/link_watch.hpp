// The linked-file watch: the linked smart objects of the active document are re-rendered
// when their files change on disk (size or modification time), one undo step per file in
// path order. Stamps are read on a "link-watch" thread (Session::start_link_scan) or, by the
// command, on the calling thread; comparing and editing happen on the session's thread.
// A file is compared with the stamp it had when the watch last saw it: the stamp a command
// took before it read the file for a new link (remember_read), else the watch's own last
// look; a file the watch meets with neither is only remembered.
//
// Only regular files are stamped (links followed): a FIFO, a device or a folder named by a
// document never gets a stamp, so it never counts as changed and is never read.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/smart_objects/link_stamp.hpp"

namespace brevanto {

class Session;
struct Document;

namespace link_watch {

// A linked file and the linked smart-object layers that show it, in walk order.
struct LinkEntry {
  std::string path;
  std::vector<LayerId> layers;
};

// One file of a scan.
struct ScanEntry {
  std::string path;
  std::vector<LayerId> layers;
  std::optional<Stamp> stamp;
};

struct ScanResult {
  DocId doc;
  std::vector<ScanEntry> entries;
};

// The slot a scan thread fills and the session takes.
struct ScanSlot {
  std::mutex mutex;
  std::optional<ScanResult> result;
};

// The document's linked files ordered by path (bytes), each with its layers.
std::vector<LinkEntry> linked_files(const Document& doc);
// Records `read` as the stamp of `path` in document `doc` for a linked smart object just
// made or pointed at the file: the stamp taken before its bytes were read, so that the
// watch's first look at the file updates the layer when the file changed since. A stamp the
// watch already holds for the pair stays (it is older, so a change since then still updates
// every layer of the file, the new one among them); nothing is recorded without a stamp.
void remember_read(Session& s, DocId doc, const std::string& path, const std::optional<Stamp>& read);

// "layer.smartObjects.updateChanged": stamps on the calling thread and applies.
std::expected<json::Value, EngineError> update_changed(Session& s, const commands::NoParams& p);

// The smart-object table's rows of this build: Update Changed Linked Content.
std::vector<CommandSpec> specs();

}  // namespace link_watch

// The session's watch state: the last stamp of every (document, path) and the pending scan.
struct LinkWatch {
  std::map<std::pair<std::uint64_t, std::string>, link_watch::Stamp> stamps;
  std::shared_ptr<link_watch::ScanSlot> pending;
};

}  // namespace brevanto
