// Opening the brush-preset store: the listing, the index, the group files, their tiles
// (previews first, full files in batches of 8 decoded on the pool), the actions, and the
// presets made from what could be read.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "base/parallel.hpp"
#include "base/thread.hpp"
#include "base/utf8.hpp"
#include "engine/preset_store/files.hpp"
#include "engine/preset_store/store.hpp"
#include "engine/preset_store/tip.hpp"

namespace brevanto::preset_store {
namespace {

// Builds an Opened from whatever the back end can read, each step narrowing what the next may use.
// The listing decides which files exist, the accepted group files decide which tiles are wanted,
// and the tiles that decode decide which groups survive. Names that fail on the way gather in
// skipped or set_aside, which sync later consults before it writes those names. The sizes, tip
// keys and preset copies recorded in the store are the baseline sync compares against.
// open_dir_async runs the same work on its own thread and hands the result over through a channel.
constexpr std::size_t kBatch = 8;

// The order is shared with got[0] to got[2] in step 10 and with the arguments of set_stored;
// changing it in one place alone would put tiles into the wrong slots.
std::optional<std::string> TipRefs::*const kSlots[] = {&TipRefs::tip, &TipRefs::dual_tip, &TipRefs::texture};

struct Accepted {
  // The store name, also the key of the group's record in synced.
  std::string name;
  // The size from the listing, which becomes Synced::bytes and so counts towards the store limit
  // in sync.
  std::uint64_t size = 0;
  GroupFile file;
};

}  // namespace

// Slots are assigned independently, so a brush with just a dual tip keeps its other two shapes.
// Both the load and sync pass empty optionals for slots without a tile and rely on this.
void set_stored(brush::BrushSettings& b, std::optional<tile::StoredTile> tip,
                std::optional<tile::StoredTile> dual_tip, std::optional<tile::StoredTile> texture) {
  if (tip) b.tip.value = std::move(*tip);
  if (dual_tip) b.dual_brush.tip.value = std::move(*dual_tip);
  if (texture) b.texture.pattern.value = std::move(*texture);
}

Opened open(std::unique_ptr<PresetBackend> backend) {
  Opened out;
  // Taken before the pointer moves into the store; the reference stays good because the move
  // changes the owner and not the object.
  PresetBackend& be = *backend;
  out.store = PresetStore(std::move(backend));
  PresetStore& store = out.store;
  std::vector<std::string>& warn = out.warnings;

  // 1. The listing.
  Listing listing;
  // A failed listing leaves sizes empty, so no index, group or tip is found, but step 9 still
  // tries actions.json because it does not ask the listing.
  if (auto l = be.list()) listing = std::move(*l);
  else warn.push_back("brush presets: " + l.error());
  std::map<std::string, std::uint64_t> sizes;
  for (const ListEntry& e : listing) {
    sizes.emplace(e.name, e.size);
    store.listed.insert(e.name);
  }
  const auto listed = [&](const std::string& n) { return sizes.contains(n); };

  // 2. The index.
  if (listed("index.json")) {
    // A read error is wrapped as a json::Error so that it takes the same path as a parse error.
    auto bytes = be.read("index.json", kIndexReadLimit);
    record::Result<IndexFile> idx = bytes ? read_index(*bytes) : std::unexpected(json::Error{bytes.error()});
    if (idx) {
      store.index = std::move(*idx);
    } else {
      warn.push_back("brush presets: index.json skipped: " + idx.error().message());
      // store.index stays empty here; the entry makes sync rename the file before it writes a new
      // index.json.
      store.set_aside.emplace("index.json", SetAside{"index.json", "index.json.unreadable"});
    }
  }

  // 3. The group files in load order.
  std::vector<std::string> groups;
  for (const auto& [name, size] : sizes)
    if (is_group_file(name)) groups.push_back(name);  // the map keeps byte order
  if (store.index) {
    std::unordered_map<std::string, std::size_t> pos;
    // For a name given twice in the index, emplace keeps the first position.
    for (std::size_t i = 0; i < store.index->groups.size(); ++i) pos.emplace(store.index->groups[i], i);
    // Files the index does not name compare as SIZE_MAX and go last, and the stable sort keeps
    // them in byte order. With an index of b, a and files a, b, c, d the load order is b, a, c, d.
    std::stable_sort(groups.begin(), groups.end(), [&](const std::string& a, const std::string& b) {
      const auto pa = pos.find(a), pb = pos.find(b);
      return (pa == pos.end() ? SIZE_MAX : pa->second) < (pb == pos.end() ? SIZE_MAX : pb->second);
    });
  }
  std::vector<std::string> skipped;
  // The cut comes after the sort, so it takes the end of the load order: of 4100 files the last 4
  // go to skipped.
  if (groups.size() > kMaxGroupFiles) {
    warn.push_back("brush presets: only the first 4096 of " + std::to_string(groups.size()) +
                   " groups were loaded");
    skipped.assign(groups.begin() + kMaxGroupFiles, groups.end());
    groups.resize(kMaxGroupFiles);
  }

  // 4. Load and check each group file.
  std::vector<Accepted> accepted;
  for (const std::string& name : groups) {
    auto bytes = be.read(name, kGroupFileLimit);
    std::string reason;
    if (!bytes) {
      reason = bytes.error();
    } else if (auto g = read_group_file(*bytes); !g) {
      reason = g.error().message();
    } else if (g->format != kGroupFormat) {
      reason = "unknown format `" + g->format + "`";
    } else if (g->version != 1) {
      reason = "unsupported version " + std::to_string(g->version);
    } else if (g->presets.size() > kMaxGroupPresets) {
      reason = std::to_string(g->presets.size()) + " presets (limit 50000)";
    } else {
      accepted.push_back({name, sizes[name], std::move(*g)});
      continue;
    }
    warn.push_back("brush presets: " + name + " skipped: " + reason);
    // Being in skipped has two effects: step 11 sets the file aside, and it does not enter
    // unreferenced tips as known.
    skipped.push_back(name);
  }

  // 5. The tile records, the first record of a hash staying.
  std::map<std::string, TipInfo> records;
  for (const Accepted& a : accepted)
    for (const auto& [hash, info] : a.file.tips.entries) records.emplace(hash, info);

  // 6. The tiles used, each once at its first occurrence.
  std::vector<std::string> used;
  std::unordered_set<std::string> seen;
  for (const Accepted& a : accepted)
    for (const StoredPreset& p : a.file.presets)
      for (auto slot : kSlots)
        if (const auto& h = p.tips.*slot; h && seen.insert(*h).second) used.push_back(*h);

  // 7. Previews first: a tile whose record and preview are in order costs one small read.
  std::map<std::string, tile::StoredTile> tiles;
  // Tiles that had to be decoded in full, because their record was absent or their preview
  // unusable. Step 10 marks the groups using them for writing, so that sync stores a good record.
  std::unordered_set<std::string> lacking_record;
  std::vector<std::string> pending;
  for (const std::string& h : used) {
    if (!listed(tip_file_name(h))) {
      warn.push_back("brush presets: tip " + h + " skipped: file missing");
      continue;
    }
    const auto r = records.find(h);
    if (r != records.end()) {
      const TipInfo& info = r->second;
      // The sides come from the file, so their product is taken in 64 bits, where two 32-bit
      // factors cannot wrap.
      const bool sized = info.width >= 1 && info.height >= 1 && info.width <= kMaxTipSide &&
                         info.height <= kMaxTipSide &&
                         std::uint64_t{info.width} * info.height <= kMaxTipSamples;
      if (sized && listed(tip_file_name(info.preview))) {
        if (auto bytes = be.read(tip_file_name(info.preview), kPreviewReadLimit)) {
          if (auto preview = decode_tip_max(*bytes, kMaxPreviewSide)) {
            // The size is the record's and the pixels are the preview's; the full pixels are left
            // to load_tile.
            tiles.emplace(h, tile::StoredTile{h, info.width, info.height,
                                              std::make_shared<const tile::GrayTile>(std::move(*preview)), {}});
            continue;
          }
        }
      }
    }
    // Reached after any failure above, without a warning, since the full file can still supply the
    // size and a new preview.
    pending.push_back(h);
  }

  // 8. Full tiles, at most 8 files' bytes held at once, decoded on the pool.
  for (std::size_t at = 0; at < pending.size(); at += kBatch) {
    // With 19 pending tiles the batches hold 8, 8 and 3.
    const std::size_t n = std::min(kBatch, pending.size() - at);
    std::vector<std::expected<std::vector<std::uint8_t>, std::string>> reads;
    for (std::size_t i = 0; i < n; ++i) reads.push_back(be.read(tip_file_name(pending[at + i]), kTipFileLimit));
    std::vector<std::expected<tile::StoredTile, std::string>> done(n, std::unexpected(std::string()));
    // Files are read one after another above and decoded here. Job i touches just reads[i] and
    // done[i], so the jobs need no lock; warn and tiles are left to the loop after them.
    parallel::for_each_index(n, 1, [&](std::size_t i) {
      if (!reads[i]) {
        done[i] = std::unexpected(reads[i].error());
        return;
      }
      auto full = decode_tip_max(*reads[i], kMaxTipSide);
      // Swapping with an empty vector frees the file's bytes at once, where clear would keep the
      // capacity.
      std::vector<std::uint8_t>().swap(*reads[i]);
      if (!full) {
        done[i] = std::unexpected(std::move(full.error()));
        return;
      }
      // The full pixels go away when the job returns; what stays is the size and the preview.
      done[i] = tile::StoredTile{pending[at + i], full->width, full->height,
                                 std::make_shared<const tile::GrayTile>(full->preview(kMaxPreviewSide)), {}};
    });
    for (std::size_t i = 0; i < n; ++i) {
      const std::string& h = pending[at + i];
      if (!done[i]) {
        warn.push_back("brush presets: tip " + h + " skipped: " + done[i].error());
        continue;
      }
      tiles.emplace(h, std::move(*done[i]));
      lacking_record.insert(h);
    }
  }

  // 9. The actions; a missing file is no problem, any other failure (a read error whatever its
  // words, a parse error, another version) sets the file aside.
  {
    auto bytes = be.read("actions.json", kActionsFileLimit);
    std::optional<std::string> problem;
    if (!bytes) {
      // A missing file leaves problem empty, so nothing is reported or set aside and the action
      // list is simply empty.
      if (!is_not_found("actions.json", bytes.error())) problem = bytes.error();
    } else if (auto a = read_actions(*bytes); !a) {
      problem = a.error().message();
    } else if (a->version != 1) {
      problem = "unsupported version " + std::to_string(a->version);
    } else {
      out.actions = std::move(a->actions);
    }
    if (problem) {
      warn.push_back("actions: actions.json skipped: " + *problem);
      store.set_aside.emplace("actions.json", SetAside{"actions.json", "actions.json.unreadable"});
    }
  }

  // 10. The presets, group file by group file.
  for (Accepted& a : accepted) {
    std::vector<brush::BrushPreset> presets;
    Synced rec;
    rec.bytes = a.size;
    std::size_t dropped = 0;
    for (StoredPreset& sp : a.file.presets) {
      std::optional<tile::StoredTile> got[3];
      bool ok = true;
      for (std::size_t s = 0; s < 3; ++s) {
        const auto& h = sp.tips.*kSlots[s];
        if (!h) continue;
        const auto t = tiles.find(*h);
        if (t == tiles.end()) {
          ok = false;
          break;
        }
        got[s] = t->second;  // shares the preview
      }
      if (!ok) {
        // The loop goes on after a dropped preset so that the warning can give the full count.
        ++dropped;
        continue;
      }
      for (std::size_t s = 0; s < 3; ++s) {
        const auto& h = sp.tips.*kSlots[s];
        if (!h) continue;
        // sync removes known tips that no record names, so the preview's key has to be kept beside
        // the tile's.
        rec.tip_keys.push_back(*h);
        if (const auto r = records.find(*h); r != records.end() && listed(tip_file_name(r->second.preview)))
          rec.tip_keys.push_back(r->second.preview);
        // A group is also marked when its own file lacks the record and another group's file
        // supplied it, so that it no longer depends on that other file.
        if (lacking_record.contains(*h) || !a.file.tips.entries.contains(*h)) rec.needs_write = true;
      }
      brush::BrushPreset p;
      p.name = std::move(sp.name);
      p.brush = std::move(sp.brush);
      set_stored(p.brush, std::move(got[0]), std::move(got[1]), std::move(got[2]));
      p.group = a.file.group;
      // Folder names are trimmed and blank ones dropped: " Ink ", "  " becomes "Ink".
      for (const std::string& f : sp.folder)
        if (const std::string_view t = utf8::trim_white_space(f); !t.empty()) p.folder.emplace_back(t);
      presets.push_back(std::move(p));
    }
    // One dropped preset passes over the whole group. Were the rest loaded, the next write of this
    // file would lose the dropped ones.
    if (dropped > 0) {
      warn.push_back("brush presets: " + a.name + " skipped: " + std::to_string(dropped) +
                     " preset(s) have missing or unreadable tips");
      skipped.push_back(a.name);
      continue;
    }
    for (const std::string& k : rec.tip_keys)
      if (const auto sz = sizes.find(tip_file_name(k)); sz != sizes.end()) store.tip_sizes.emplace(k, sz->second);
    // Copied before the move below: sync compares the interface's list with rec.presets, and an
    // untouched group must compare equal.
    out.presets.insert(out.presets.end(), presets.begin(), presets.end());
    rec.presets = std::move(presets);
    store.synced.emplace(a.name, std::move(rec));
  }

  // 11. Every listed tip is known only when no group file was skipped: a skipped file may
  // still use tips that no loaded group does.
  if (skipped.empty()) {
    // Tips entered here that no group uses are removed by the next sync. The 5 and 6 are the
    // lengths of "tips/" and ".qvtip": "tips/ab12.qvtip" has 15 bytes and gives substr(5, 4),
    // "ab12".
    for (const auto& [name, size] : sizes)
      if (name.starts_with("tips/") && name.ends_with(".qvtip"))
        store.tip_sizes.emplace(name.substr(5, name.size() - 5 - 6), size);
  }
  // The trailing "-" tells set_aside_first to number the name from 1.
  for (const std::string& name : skipped) store.set_aside.emplace(name, SetAside{name, name + ".skipped-"});

  // 12. The result.
  if (store.index) {
    // Copied, not moved, because sync compares its next index with store.index.
    out.hidden_builtins = store.index->hidden_builtins;
    out.order = store.index->order;
  }
  return out;
}

Receiver<Opened> open_dir_async(std::string path) {
  // The sending end moves into the thread's function, so when the thread cannot start it is
  // destroyed with that function and the receiver learns that nothing will come.
  auto [tx, rx] = channel<Opened>();
  auto started = spawn("brush-presets", 2u << 20, [tx = std::move(tx), path = std::move(path)]() mutable {
    tx.send(open(std::make_unique<DirBackend>(path)));
    tx.reset();
  });
  if (!started) std::fprintf(stderr, "brush presets: %s\n", started.error().c_str());
  else started->detach();
  // The move is spelled out because a structured binding is not moved implicitly on return.
  return std::move(rx);
}

}  // namespace brevanto::preset_store
