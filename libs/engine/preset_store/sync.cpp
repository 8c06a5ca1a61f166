// The brush-preset store's write-back: group files, tip files, the index and the actions,
// and the setting aside of files the open could not use before their names are written.
#include <algorithm>
#include <set>

#include "base/unicode_case.hpp"
#include "engine/preset_store/files.hpp"
#include "engine/preset_store/store.hpp"
#include "engine/preset_store/tip.hpp"

namespace brevanto::preset_store {
namespace {

// Mirrors the preset list and the recorded actions to disk, writing just what differs from the
// store's records. For each changed group sync writes the missing tips first and the group file
// after them, so a written file does not name a tip that has yet to be saved. The records in
// synced and tip_sizes change after the back end succeeds, and the later removals and the index
// are worked out from them, which is why the steps keep their order. A failure becomes a message
// and leaves the record as it was, so the next call tries again. Group files, the index and the
// actions pass through set_aside_first before their names are written.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The three tile slots of a brush, each as its inline tile or stored reference.
struct SlotRef {
  // Both pointers borrow from the brush and hold while its slot is unchanged. Both are null for a
  // slot without a tile, and also for a sampled shape whose tile pointer is null.
  const tile::GrayTile* inline_tile = nullptr;
  const tile::StoredTile* stored = nullptr;
};
// Slot 0 is the tip, 1 the dual tip and 2 the texture pattern, the order of the slots array in
// sync and of the arguments of set_stored.
SlotRef slot_of(const brush::BrushSettings& b, int s) {
  SlotRef r;
  if (s == 0) {
    if (auto* t = std::get_if<brush::TipShape::Sampled>(&b.tip.value)) r.inline_tile = t->tile.get();
    r.stored = std::get_if<tile::StoredTile>(&b.tip.value);
  } else if (s == 1) {
    if (auto* t = std::get_if<brush::TipShape::Sampled>(&b.dual_brush.tip.value)) r.inline_tile = t->tile.get();
    r.stored = std::get_if<tile::StoredTile>(&b.dual_brush.tip.value);
  } else {
    if (auto* t = std::get_if<brush::Pattern::Tile>(&b.texture.pattern.value)) r.inline_tile = t->tile.get();
    r.stored = std::get_if<tile::StoredTile>(&b.texture.pattern.value);
  }
  return r;
}
// Tells a slot in use with a null tile from a slot without a tile, which look alike in SlotRef.
// sync reports the first as an invalid tip instead of saving the preset without it.
bool has_slot(const SlotRef& r, const brush::BrushSettings& b, int s) {
  if (r.stored != nullptr) return true;
  if (s == 0) return std::holds_alternative<brush::TipShape::Sampled>(b.tip.value);
  if (s == 1) return std::holds_alternative<brush::TipShape::Sampled>(b.dual_brush.tip.value);
  return std::holds_alternative<brush::Pattern::Tile>(b.texture.pattern.value);
}

// The brush with its tile slots emptied, as a group file stores it.
brush::BrushSettings without_tiles(brush::BrushSettings b) {
  // The brush came by value, so the caller's tiles stay. A slot that already holds a round tip or
  // a procedural pattern is not assigned, which keeps its settings.
  if (!std::holds_alternative<brush::TipShape::Round>(b.tip.value)) b.tip.value = brush::TipShape::Round{};
  if (!std::holds_alternative<brush::TipShape::Round>(b.dual_brush.tip.value))
    b.dual_brush.tip.value = brush::TipShape::Round{};
  if (!std::holds_alternative<brush::Pattern::Procedural>(b.texture.pattern.value))
    b.texture.pattern.value = brush::Pattern::Procedural{};
  return b;
}

}  // namespace

// Renames the file the open set aside under `name`, if any, to the first free name of its
// series ("<name>.skipped-1", "-2", ...; "index.json.unreadable", "…-2", ...), with a
// message. An error when that failed: the caller must not write `name` then.
static std::expected<void, std::string> set_aside_first(PresetStore& store, const std::string& name,
                                                        std::string_view what) {
  const auto it = store.set_aside.find(name);
  // Nothing is set aside under this name, or an earlier call has already renamed it, so the caller
  // may write at once.
  if (it == store.set_aside.end()) return {};
  const std::string& stem = it->second.new_stem;
  const bool numbered = stem.ends_with("-");
  std::string last_error = "no free name";
  for (int n = 1; n <= 100; ++n) {
    const std::string target = numbered ? stem + std::to_string(n) : n == 1 ? stem : stem + "-" + std::to_string(n);
    // A listed name uses up a number without a rename: with "-1" and "-2" listed, the first
    // attempt is "-3".
    if (store.listed.contains(target)) continue;
    auto r = store.backend->rename(name, target);
    if (r) {
      store.listed.insert(target);
      store.messages.push_back(std::string(what) + ": " + name + " could not be used and was kept as " + target);
      // Erased last, since stem refers into this entry. From here on the name is written directly.
      store.set_aside.erase(it);
      return {};
    }
    last_error = r.error();
    // A name taken since the listing: try the next one; any other failure ends the tries.
    if (last_error.find("exists") == std::string::npos) break;
  }
  return std::unexpected("could not keep the unused " + name + ": " + last_error);
}

std::expected<void, std::string> PresetStore::put_tip(const std::string& key, const tile::GrayTile& tile,
                                                      std::uint64_t base, std::uint64_t& running,
                                                      std::string_view preset_name) {
  const std::vector<std::uint8_t> bytes = encode_tip(tile);
  if (bytes.empty() || bytes.size() > kTipFileLimit)
    return std::unexpected("the tip of `" + std::string(preset_name) + "` is too large to save");
  // base was summed before the group began and does not see tips added since, so running carries
  // them. With base at 2147483000, 648 new bytes reach the limit exactly and pass, while 649 are
  // refused.
  running += bytes.size();
  if (running + base > kStoreLimit) return std::unexpected(std::string("the preset store is full (2048 MB limit)"));
  if (auto w = backend->write(tip_file_name(key), bytes); !w) return std::unexpected(std::move(w.error()));
  // Entered after the write succeeded, so a key in tip_sizes can be taken as a file on disk.
  tip_sizes[key] = bytes.size();
  return {};
}

void PresetStore::sync(std::vector<brush::BrushPreset>& presets) {
  // 1. The groups in order of first appearance, with the list positions of their presets.
  std::vector<std::string> names;
  std::map<std::string, std::vector<std::size_t>> members;
  for (std::size_t i = 0; i < presets.size(); ++i) {
    // Built-in presets go into no group file; the index records which of them are hidden.
    if (presets[i].builtin) continue;
    auto [it, fresh] = members.try_emplace(presets[i].group);
    if (fresh) names.push_back(presets[i].group);
    it->second.push_back(i);
  }

  // 2. Each changed group: its tiles, then its file.
  std::vector<std::string> current;
  for (const std::string& group : names) {
    const std::string file = group_file_name(group);
    // Noted before anything can fail, so that step 3 does not take a group that could not be saved
    // for a vanished one and delete its last good file.
    current.push_back(file);
    const std::vector<std::size_t>& idx = members[group];
    // Presets are compared in list order within the group, so a reordering inside it causes a
    // write, while other groups' presets moving between them does not. needs_write forces the
    // write even when nothing changed.
    if (const auto s = synced.find(file); s != synced.end() && !s->second.needs_write &&
                                          s->second.presets.size() == idx.size()) {
      bool same = true;
      for (std::size_t k = 0; k < idx.size() && same; ++k) same = presets[idx[k]] == s->second.presets[k];
      if (same) continue;
    }
    // base is what stays on disk: the other groups' files and the known tips. This group's old
    // file is left out because it is replaced, so going from 300 to 500 bytes counts 500, not 800.
    std::uint64_t base = 0, running = 0;
    for (const auto& [name, rec] : synced)
      if (name != file) base += rec.bytes;
    for (const auto& [key, size] : tip_sizes) base += size;

    GroupFile out{std::string(kGroupFormat), 1, group, {}, {}};
    std::vector<std::string> keys;
    // The new references wait here until the file is written; a failed group leaves the caller's
    // presets untouched.
    std::vector<std::array<std::optional<tile::StoredTile>, 3>> slots(idx.size());
    std::optional<std::string> failure;
    for (std::size_t k = 0; k < idx.size() && !failure; ++k) {
      const brush::BrushPreset& p = presets[idx[k]];
      StoredPreset sp{p.name, without_tiles(p.brush), {}, p.folder};
      for (int s = 0; s < 3 && !failure; ++s) {
        const SlotRef ref = slot_of(p.brush, s);
        if (!has_slot(ref, p.brush, s)) continue;
        tile::StoredTile st;
        if (ref.stored == nullptr) {
          const tile::GrayTile* t = ref.inline_tile;
          if (t == nullptr || !t->usable()) {
            failure = "preset `" + p.name + "` has an invalid tip";
            break;
          }
          // The key is the tile's hash, so a tile used by several presets is written once and
          // found in tip_sizes afterwards.
          st.key = tip_hash(*t);
          if (!tip_sizes.contains(st.key))
            if (auto r = put_tip(st.key, *t, base, running, p.name); !r) {
              failure = r.error();
              break;
            }
          st.width = t->width;
          st.height = t->height;
          st.preview = std::make_shared<const tile::GrayTile>(t->preview(kMaxPreviewSide));
        } else {
          // The next open would pass over a group with a missing tip file, so such a group is not
          // written and its file on disk stays.
          if (!tip_sizes.contains(ref.stored->key)) {
            failure = "the tip of `" + p.name + "` is missing from the preset store";
            break;
          }
          st = *ref.stored;
          // Clears the copy alone; the preset lets go of its full pixels when this copy replaces
          // its slot, and load_tile can read them again from the tip file.
          st.full.reset();
          // A reference without a preview gets a single zero sample, because the code below needs
          // a tile to hash and to record.
          if (!st.preview) st.preview = std::make_shared<const tile::GrayTile>(tile::GrayTile{1, 1, {0}});
        }
        // A preview is a tip file of its own. If it hashes to the tile's key, the lookup finds
        // that file and nothing more is written.
        const std::string preview_key = tip_hash(*st.preview);
        if (!tip_sizes.contains(preview_key))
          if (auto r = put_tip(preview_key, *st.preview, base, running, p.name); !r) {
            failure = r.error();
            break;
          }
        keys.push_back(st.key);
        keys.push_back(preview_key);
        out.tips.entries[st.key] = TipInfo{st.width, st.height, preview_key};
        (s == 0 ? sp.tips.tip : s == 1 ? sp.tips.dual_tip : sp.tips.texture) = st.key;
        slots[k][s] = std::move(st);
      }
      out.presets.push_back(std::move(sp));
    }
    std::string text;
    if (!failure) {
      text = write_group_file(out);
      if (text.size() > kGroupFileLimit) failure = "the group is too large to save (16 MB limit)";
      else if (text.size() + running + base > kStoreLimit) failure = "the preset store is full (2048 MB limit)";
    }
    // The rename waits until the group has passed its checks, so a group that cannot be saved does
    // not move the old file.
    if (!failure)
      if (auto r = set_aside_first(*this, file, "brush presets"); !r) failure = r.error();
    if (!failure)
      if (auto w = backend->write(file, bytes_of(text)); !w) failure = w.error();
    if (failure) {
      messages.push_back("Couldn't save brush presets `" + (group.empty() ? std::string("(ungrouped)") : group) +
                         "`: " + *failure);
      // The old record in synced stays and differs from the list, so the next sync tries again.
      // Tips already written for this attempt are removed in step 4 unless a recorded group uses
      // them.
      continue;
    }
    Synced rec;
    for (std::size_t k = 0; k < idx.size(); ++k) {
      brush::BrushPreset& p = presets[idx[k]];
      // The slots are replaced before the copy into rec, so the next sync compares references with
      // references and finds the group unchanged.
      set_stored(p.brush, std::move(slots[k][0]), std::move(slots[k][1]), std::move(slots[k][2]));
      rec.presets.push_back(p);
    }
    rec.tip_keys = std::move(keys);
    rec.bytes = text.size();
    // The new record has needs_write false, which ends a rewrite asked for by open.
    synced[file] = std::move(rec);
  }

  // 3. Vanished groups.
  const std::set<std::string> now(current.begin(), current.end());
  // Only files in synced are candidates, so a group file the open skipped is not deleted here.
  for (auto it = synced.begin(); it != synced.end();) {
    if (now.contains(it->first)) {
      ++it;
      continue;
    }
    if (auto r = backend->remove(it->first); r) {
      it = synced.erase(it);
    } else {
      // The record stays after a failed removal: its tips remain referenced, its bytes still
      // count, and the next sync tries again.
      messages.push_back("Couldn't delete brush presets file: " + r.error());
      ++it;
    }
  }

  // 4. Unreferenced known tips.
  std::set<std::string> referenced;
  // Gathered after steps 2 and 3, so it holds the new keys and none of the deleted groups. When a
  // group changes its tip from x to y, x goes unless another record names it.
  for (const auto& [name, rec] : synced) referenced.insert(rec.tip_keys.begin(), rec.tip_keys.end());
  for (auto it = tip_sizes.begin(); it != tip_sizes.end();) {
    if (referenced.contains(it->first)) {
      ++it;
      continue;
    }
    if (auto r = backend->remove(tip_file_name(it->first)); r) {
      it = tip_sizes.erase(it);
    } else {
      messages.push_back("Couldn't delete brush tip: " + r.error());
      ++it;
    }
  }

  // 5. The new index.
  IndexFile next;
  next.version = 1;
  // A group whose first save failed has no record and is left out; one whose rewrite failed still
  // has its old file and stays listed.
  for (const std::string& f : current)
    if (synced.contains(f)) next.groups.push_back(f);
  // A built-in counts as hidden when no preset of any kind bears its name, ignoring ASCII case.
  for (const std::string& b : builtin_names())
    if (std::none_of(presets.begin(), presets.end(), [&](const brush::BrushPreset& p) { return unicode::ascii_equal_ignoring_case(p.name, b); }))
      next.hidden_builtins.push_back(b);
  bool builtin_order = std::all_of(presets.begin(), presets.end(), [](const brush::BrushPreset& p) { return p.builtin; });
  if (builtin_order) {
    // The built-ins in the relative order of builtin_names.
    const std::vector<std::string>& all = builtin_names();
    // Checks that the presets are a subsequence of the built-in names. With A, B, C, D the list A,
    // C passes and needs no order; for C, A the position is 3 after C and runs to the end looking
    // for A, so the order is written.
    std::size_t at = 0;
    for (const brush::BrushPreset& p : presets) {
      while (at < all.size() && all[at] != p.name) ++at;
      if (at == all.size()) {
        builtin_order = false;
        break;
      }
      ++at;
    }
  }
  if (!builtin_order)
    for (const brush::BrushPreset& p : presets) next.order.push_back(p.name);

  // 6. Write only what changed.
  const auto lists_equal = [](const IndexFile& a, const IndexFile& b) {
    // The version is not compared, so a differing version alone does not cause a write.
    return a.groups == b.groups && a.hidden_builtins == b.hidden_builtins && a.order == b.order;
  };
  if (!index) {
    // With no index and nothing to record, no file is made. Keeping the empty index lets later
    // calls compare against it.
    if (next.groups.empty() && next.hidden_builtins.empty() && next.order.empty()) {
      index = std::move(next);
      return;
    }
  } else if (lists_equal(*index, next)) {
    return;
  }
  // 7. Writing.
  if (auto r = set_aside_first(*this, "index.json", "brush presets"); !r) {
    messages.push_back("Couldn't save the brush preset index: " + r.error());
    return;
  }
  const std::string text = write_index(next);
  if (auto w = backend->write("index.json", bytes_of(text)); !w) {
    messages.push_back("Couldn't save the brush preset index: " + w.error());
    return;
  }
  // Set after the write, so that a failed one still differs next time and is tried again.
  index = std::move(next);
}

void PresetStore::sync_actions(const std::vector<Action>& actions, std::uint64_t revision) {
  // synced_actions starts at 0, so revision 0 writes nothing.
  if (revision == synced_actions) return;
  const std::string text = write_actions(ActionsFile{1, actions});
  if (text.size() > kActionsFileLimit) {
    messages.push_back("actions: the action list is too large to save (16 MB limit)");
    // The revision is marked as done although nothing was written; otherwise each call would
    // serialize the same list and repeat the message until the actions change. The failures below
    // leave it alone and are retried.
    synced_actions = revision;
    return;
  }
  if (auto r = set_aside_first(*this, "actions.json", "actions"); !r) {
    messages.push_back("Couldn't save actions: " + r.error());
    return;
  }
  if (auto w = backend->write("actions.json", bytes_of(text)); !w) {
    messages.push_back("Couldn't save actions: " + w.error());
    return;
  }
  synced_actions = revision;
}

// Writes nothing: it hashes the tile as sync does and looks the key up, so a tile not yet saved
// gives nothing and stays inline until sync stores it.
std::optional<tile::StoredTile> link_stored_tips(const PresetStore& store, const tile::GrayTile& tile) {
  if (!tile.usable()) return std::nullopt;
  std::string key = tip_hash(tile);
  if (!store.tip_sizes.contains(key)) return std::nullopt;
  return tile::StoredTile{std::move(key), tile.width, tile.height,
                          std::make_shared<const tile::GrayTile>(tile.preview(kMaxPreviewSide)), {}};
}

}  // namespace brevanto::preset_store
