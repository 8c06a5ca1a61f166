// The brush-preset store: the folder of the user's brush presets, the tiles they use and
// the recorded actions (files.hpp), opened once at start-up on a thread of its own (open,
// open_dir_async) and written back after commands (PresetStore::sync, sync_actions).
//
// Opening never fails as a whole: every problem is one warning in Opened::warnings, the
// file concerned is passed over and left on disk as it is, and whatever could be read is
// handed back. The write-back never fails as a whole either: every problem is one line in
// PresetStore::messages, and what it did not write stays as it was, to be tried again.
//
// A file the open could not use is never written over: a group file that was skipped (or
// beyond the 4096 loaded), an unreadable index.json and an unreadable or newer actions.json
// are first renamed to a name the store does not use ("<name>.skipped-<n>",
// "index.json.unreadable", "actions.json.unreadable"; "-2", "-3", ... appended when that
// name is taken) before the first write of their name, with a message; when that rename
// fails the file is not written, and the next write-back tries again.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"
#include "engine/preset_store/backend.hpp"
#include "engine/preset_store/store_records.hpp"
#include "paint/brush/preset.hpp"
#include "paint/brush/tile.hpp"

namespace brevanto::preset_store {

// Decoded full tiles, least recently used evicted once the accounted size (2 bytes per
// sample) passes the budget; the entry just inserted is never evicted, even when it alone
// is above the budget.
struct TipCache {
  struct Entry {
    tile::SharedTile tile;
    std::uint64_t last_used = 0;
  };
  std::map<std::string, Entry, std::less<>> entries;
  std::uint64_t budget = 268'435'456;
  std::uint64_t clock = 0;
  std::uint64_t used_bytes = 0;

  void insert(const std::string& key, tile::SharedTile pixels);
};

// One group file as the store last loaded or wrote it.
struct Synced {
  std::vector<brush::BrushPreset> presets;
  std::vector<std::string> tip_keys;  // tiles and previews the group uses, repeats allowed
  std::uint64_t bytes = 0;            // the file's size
  bool needs_write = false;           // the file lacks tile records it should hold
};

// A file the open could not use and that the store must set aside before writing its name.
struct SetAside {
  std::string name;      // "Foo-1a2b3c4d.qvbrushes", "index.json", "actions.json"
  std::string new_stem;  // "Foo-1a2b3c4d.qvbrushes.skipped", "index.json.unreadable"
};

struct PresetStore {
  std::optional<std::uint64_t> synced_presets;  // the presets revision last written back
  std::vector<std::string> messages;            // write-back failures, drained by the session
  std::optional<IndexFile> index;
  std::unique_ptr<PresetBackend> backend;
  std::map<std::string, Synced> synced;          // by group file name
  std::map<std::string, std::uint64_t> tip_sizes;  // tip hash to file size: the known tips
  std::uint64_t synced_actions = 0;
  // Files to rename before their name is first written (see the header comment), by name.
  std::map<std::string, SetAside> set_aside;
  // Names the listing held, so that a set-aside name is chosen free.
  std::set<std::string> listed;

  PresetStore();
  explicit PresetStore(std::unique_ptr<PresetBackend> b);
  PresetStore(PresetStore&&) noexcept;
  PresetStore& operator=(PresetStore&&) noexcept;
  ~PresetStore();

  // Mirrors the list into the store: each changed group's tiles and group file, then the
  // removal of vanished group files and unused known tips, then "index.json" when it
  // changed. In every group written, the presets' tile slots become stored references.
  void sync(std::vector<brush::BrushPreset>& presets);
  // Writes "actions.json" when `revision` is not the one last written.
  void sync_actions(const std::vector<Action>& actions, std::uint64_t revision);
  // Writes one tip file within the store's limits; `running` grows by its length.
  std::expected<void, std::string> put_tip(const std::string& key, const tile::GrayTile& tile,
                                           std::uint64_t base, std::uint64_t& running,
                                           std::string_view preset_name);
  // The full pixels of a stored tile: its attached tile, a cached one, or the tip file
  // read and decoded (once per key while cached, under the cache's lock).
  std::expected<tile::SharedTile, std::string> load_tile(const tile::StoredTile& stored) const;

  // The cache, for tests and the cache report.
  TipCache& tip_cache() const;

 private:
  struct Locked;
  std::unique_ptr<Locked> cache_;
};

// The stored reference of an inline tile whose file the store already holds (its hash in
// tip_sizes), with a preview of at most 96 samples a side; nothing for an unusable tile.
std::optional<tile::StoredTile> link_stored_tips(const PresetStore& store, const tile::GrayTile& tile);

// Puts each given stored tile into its slot of the brush (tip, dual tip, texture pattern);
// an absent one leaves that slot unchanged.
void set_stored(brush::BrushSettings& brush, std::optional<tile::StoredTile> tip,
                std::optional<tile::StoredTile> dual_tip, std::optional<tile::StoredTile> texture);

// What opening hands the interface.
struct Opened {
  PresetStore store;
  std::vector<brush::BrushPreset> presets;  // group by group in load order
  std::vector<std::string> hidden_builtins;
  std::vector<std::string> order;
  std::vector<std::string> warnings;
  std::vector<Action> actions;
};

// Reads the store through the back end; never fails.
Opened open(std::unique_ptr<PresetBackend> backend);

// Starts the "brush-presets" thread that opens the folder `path` and sends the result;
// returns the receiving end at once. A thread that cannot start writes "brush presets:
// {error}" to standard error, and the receiver then reports the sender gone.
Receiver<Opened> open_dir_async(std::string path);

}  // namespace brevanto::preset_store
