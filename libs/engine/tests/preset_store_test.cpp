// Opening the brush-preset store, its write-back and its tip cache, over an in-memory
// back end that counts and fails calls.
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "base/splitmix.hpp"
#include "base/testing/scale.hpp"
#include "engine/preset_store/files.hpp"
#include "engine/preset_store/store.hpp"
#include "engine/preset_store/tip.hpp"
#include "engine/tests/preset_store_fake.hpp"
#include "paint/presets/builtin.hpp"

namespace brevanto::preset_store {
namespace {

using testing::MemBackend;
using testing::MemFiles;

// Samples come from a fixed recurrence in 32-bit unsigned arithmetic, which wraps by definition,
// so equal arguments give equal tiles. Tests rely on this when they build a tile a second time
// just to get its hash.
tile::GrayTile make_tile(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  tile::GrayTile t{w, h, std::vector<std::uint16_t>(std::size_t{w} * h)};
  std::uint32_t x = seed * 2654435761u + 7;
  for (auto& v : t.data) {
    x = x * 1664525u + 1013904223u;
    // The upper half is kept because the low bits of such a multiply-and-add sequence repeat after
    // short periods.
    v = static_cast<std::uint16_t>(x >> 16);
  }
  return t;
}

// A tile's tip file and its preview's file in the fixture; returns the tile's hash and
// writes its TipInfo record text into `record`.
std::string put_tile(MemFiles& f, const tile::GrayTile& t, std::string* record = nullptr) {
  const std::string h = tip_hash(t);
  const tile::GrayTile p = t.preview(96);
  // Tile and preview are stored alike, each under the hash of its own samples, so the preview can
  // be read without touching the tile's file.
  f.put(tip_file_name(h), encode_tip(t));
  f.put(tip_file_name(tip_hash(p)), encode_tip(p));
  // The record is one bare member, `"hash":{...}`, without outer braces; group_json adds those
  // when it places the text in the group's `tips` object.
  if (record != nullptr)
    *record = "\"" + h + "\":{\"width\":" + std::to_string(t.width) + ",\"height\":" + std::to_string(t.height) +
              ",\"preview\":\"" + tip_hash(p) + "\"}";
  return h;
}

// Names are pasted in without JSON escaping, so callers must pass text free of quotes and
// backslashes. Without a tip hash the preset still gets an empty `tips` object.
std::string preset_json(const std::string& name, const std::string& tip_hash_or_empty = "") {
  return "{\"name\":\"" + name + "\",\"brush\":{\"size\":12},\"tips\":{" +
         (tip_hash_or_empty.empty() ? "" : "\"tip\":\"" + tip_hash_or_empty + "\"") + "}}";
}

// `tips` holds the records that put_tile writes. When it is empty the whole member is left out,
// which is how a test gets a group file that uses a tile but has no record of it.
std::string group_json(const std::string& group, const std::vector<std::string>& presets,
                       const std::string& tips = "") {
  std::string s = "{\"format\":\"brevanto-brush-group\",\"version\":1,\"group\":\"" + group + "\",\"presets\":[";
  for (std::size_t i = 0; i < presets.size(); ++i) s += (i ? "," : "") + presets[i];
  s += "]";
  if (!tips.empty()) s += ",\"tips\":{" + tips + "}";
  return s + "}";
}

// The number of built-in presets, after which a list's user presets start.
const std::size_t kB = paint::presets::builtin().size();

// The back end works on `f` itself, so a test can read the call log and files afterwards and
// inject failures between calls. `f` must therefore outlive the returned store; the tests declare
// it first.
Opened open_mem(MemFiles& f) { return open(std::make_unique<MemBackend>(f)); }

// The tip is attached as inline pixels, the form a preset has before its first write-back. The
// size of 17 is also counted on by GroupFileSizeLimit, whose length calculation must produce the
// same digits.
brush::BrushPreset user_preset(std::string name, std::string group, std::optional<tile::GrayTile> tip = {}) {
  brush::BrushPreset p;
  p.name = std::move(name);
  p.group = std::move(group);
  p.brush.size = 17;
  if (tip) p.brush.tip.value = brush::TipShape::Sampled{std::make_shared<const tile::GrayTile>(std::move(*tip))};
  return p;
}

// A write-back takes the whole session list, and a built-in absent from it is recorded as hidden.
// Tests of user presets therefore put all built-ins in front, which leaves the first user preset
// at index kB.
std::vector<brush::BrushPreset> with_builtins(std::vector<brush::BrushPreset> user) {
  std::vector<brush::BrushPreset> all = paint::presets::builtin();
  all.insert(all.end(), user.begin(), user.end());
  return all;
}

// ---- Opening ------------------------------------------------------------------------------

TEST(PresetStoreOpen, MissingFolderOpensEmptyAndSilent) {
  MemFiles f;
  Opened o = open_mem(f);
  EXPECT_TRUE(o.warnings.empty());
  EXPECT_TRUE(o.presets.empty());
  EXPECT_TRUE(o.actions.empty());
  EXPECT_FALSE(o.store.index);
  // A log entry for a read holds the name and the byte limit passed, so this also pins the 16 MB
  // cap on actions.json, which is tried even when the folder lists nothing.
  EXPECT_EQ(f.count("read actions.json 16777216"), 1u);
}

// Each warning from the smallest fixture that causes it.
TEST(PresetStoreOpen, WarningTable) {
  const tile::GrayTile t = make_tile(5, 4, 1);
  struct Row {
    const char* what;
    std::function<void(MemFiles&)> fixture;
    std::vector<std::string> warnings;
  };
  // These names are needed before the table, because the row lambdas capture them by reference and
  // the expected texts are built from them.
  const std::string g = group_file_name("G");
  const std::string h = tip_hash(t);
  // Each row's warnings are compared as a whole list, so their number and order count. A missing
  // tip, for example, gives two: first the tip's own, then one for the group file, which is
  // skipped entirely because one of its presets can't be completed.
  const std::vector<Row> rows = {
      {"listing fails", [](MemFiles& f) { f.fail_list = true; }, {"brush presets: /store: Permission denied"}},
      {"index unreadable", [](MemFiles& f) { f.put("index.json", "{\"groups\":5}"); },
       {"brush presets: index.json skipped: invalid type: integer `5`, expected a sequence at line 1 column 11"}},
      {"group unreadable", [&](MemFiles& f) { f.put(g, "{"); },
       {"brush presets: " + g + " skipped: EOF while parsing an object at line 1 column 2"}},
      {"unknown format", [&](MemFiles& f) { f.put(g, "{\"format\":\"x\",\"version\":1,\"group\":\"G\",\"presets\":[]}"); },
       {"brush presets: " + g + " skipped: unknown format `x`"}},
      {"unsupported version",
       [&](MemFiles& f) { f.put(g, "{\"format\":\"brevanto-brush-group\",\"version\":2,\"group\":\"G\",\"presets\":[]}"); },
       {"brush presets: " + g + " skipped: unsupported version 2"}},
      {"group too large", [&](MemFiles& f) { f.put(g, std::string(16'777'217, ' ')); },
       {"brush presets: " + g + " skipped: " + g + ": larger than 16777216 bytes"}},
      {"tip missing",
       [&](MemFiles& f) { f.put(g, group_json("G", {preset_json("a", h)})); },
       {"brush presets: tip " + h + " skipped: file missing",
        "brush presets: " + g + " skipped: 1 preset(s) have missing or unreadable tips"}},
      {"tip unreadable",
       [&](MemFiles& f) {
         f.put(g, group_json("G", {preset_json("a", h)}));
         // Five bytes are too few for a header, so the file is found but can't be decoded, which
         // is reported differently from a missing one.
         f.put(tip_file_name(h), "QVTIP");
       },
       {"brush presets: tip " + h + " skipped: truncated tip header",
        "brush presets: " + g + " skipped: 1 preset(s) have missing or unreadable tips"}},
      {"actions unreadable", [](MemFiles& f) { f.put("actions.json", "[]"); },
       {"actions: actions.json skipped: invalid length 0, expected struct ActionsFile with 2 elements at line 1 column 1"}},
      {"actions read error", [](MemFiles& f) { f.fail_read.insert("actions.json"); },
       {"actions: actions.json skipped: actions.json: Input/output error"}},
      {"actions version", [](MemFiles& f) { f.put("actions.json", "{\"version\":2,\"actions\":[]}"); },
       {"actions: actions.json skipped: unsupported version 2"}},
      // A failure whose words merely mention a missing thing is no missing file: the file is
      // set aside rather than taken for none and written over by the next recording.
      {"actions read error naming no such file",
       [](MemFiles& f) {
         // The content is valid, so the warning can come only from the injected read error on the
         // next line.
         f.put("actions.json", "{\"version\":1,\"actions\":[]}");
         f.read_error["actions.json"] = "actions.json: lock file not found (os error 2: No such file)";
       },
       {"actions: actions.json skipped: actions.json: lock file not found (os error 2: No such file)"}},
      {"actions missing", [](MemFiles&) {}, {}},
  };
  for (const Row& r : rows) {
    // Each row starts from an empty store, so no row sees another's files or failures.
    MemFiles f;
    r.fixture(f);
    Opened o = open_mem(f);
    EXPECT_EQ(o.warnings, r.warnings) << r.what;
    // Every skipped actions file is set aside before the first write-back; a missing one is not.
    const bool actions_skipped = !r.warnings.empty() && r.warnings.back().starts_with("actions:");
    EXPECT_EQ(o.store.set_aside.contains("actions.json"), actions_skipped) << r.what;
  }
}

TEST(PresetStoreOpen, IndexOrdersGroupFiles) {
  MemFiles f;
  const std::string a = group_file_name("A"), b = group_file_name("B"), c = group_file_name("C");
  f.put(a, group_json("A", {preset_json("a1")}));
  f.put(b, group_json("B", {preset_json("b1"), preset_json("b2")}));
  f.put(c, group_json("C", {preset_json("c1")}));
  // B is listed before A, against the order of their letters, and C is not listed at all. The
  // listed files must come first in index order and C after them, not dropped.
  f.put("index.json", "{\"groups\":[\"" + b + "\",\"" + a + "\"],\"order\":[\"x\"],\"hiddenBuiltins\":[\"Soft Round\"]}");
  Opened o = open_mem(f);
  ASSERT_TRUE(o.warnings.empty()) << o.warnings[0];
  std::vector<std::string> names;
  for (auto& p : o.presets) names.push_back(p.name + "@" + p.group);
  EXPECT_EQ(names, (std::vector<std::string>{"b1@B", "b2@B", "a1@A", "c1@C"}));
  // No preset is called `x`, yet the open hands the stored order back as it was read rather than
  // filtering it.
  EXPECT_EQ(o.order, std::vector<std::string>{"x"});
  EXPECT_EQ(o.hidden_builtins, std::vector<std::string>{"Soft Round"});
  EXPECT_EQ(o.store.synced.size(), 3u);
  // "a.qvbrushes.bak" and a group file inside tips are no group files.
  f.put("a.qvbrushes.bak", "{");
  // Both stray files hold text that would bring an "EOF while parsing" warning if they were read
  // as groups, so an empty warning list shows they were passed over.
  f.put("tips/x.qvbrushes", "{");
  EXPECT_TRUE(open_mem(f).warnings.empty());
}

// A tile whose record and preview are in order costs one read of its preview; shared by
// two groups, still one.
TEST(PresetStoreOpen, PreviewShortcutReadsOnce) {
  MemFiles f;
  const tile::GrayTile t = make_tile(300, 200, 2);
  std::string rec;
  const std::string h = put_tile(f, t, &rec);
  f.put(group_file_name("A"), group_json("A", {preset_json("a", h)}, rec));
  // Both groups carry the same record for the same tile, so the second must reuse what the first
  // one loaded.
  f.put(group_file_name("B"), group_json("B", {preset_json("b", h)}, rec));
  f.read_bytes = 0;
  Opened o = open_mem(f);
  ASSERT_TRUE(o.warnings.empty()) << o.warnings[0];
  const std::string preview = tip_hash(t.preview(96));
  EXPECT_EQ(f.reads[tip_file_name(h)], 0);
  EXPECT_EQ(f.reads[tip_file_name(preview)], 1);
  // The preview is read with a limit of 1 MB, far below the 16 MB used for the JSON files.
  EXPECT_EQ(f.count("read " + tip_file_name(preview) + " 1048576"), 1u);
  ASSERT_EQ(o.presets.size(), 2u);
  const auto* st = std::get_if<tile::StoredTile>(&o.presets[0].brush.tip.value);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->key, h);
  EXPECT_EQ(st->width, 300u);
  EXPECT_EQ(*st->preview, t.preview(96));
  // Only the preview's pixels are in memory after an open; the full tile waits for load_tile.
  EXPECT_FALSE(st->full);
  EXPECT_FALSE(o.store.synced.at(group_file_name("A")).needs_write);
  // A group keeps the keys of both files it depends on, the tile and then its preview, so neither
  // counts as unused while the group is there.
  EXPECT_EQ(o.store.synced.at(group_file_name("A")).tip_keys, (std::vector<std::string>{h, preview}));
  EXPECT_EQ(o.store.tip_sizes.size(), 2u);
}

// When a record can't be trusted, the open decodes the tile file to get the true size and preview,
// then sets needs_write so that the next write-back stores a correct record. The preset itself
// must open normally in every case.
TEST(PresetStoreOpen, BadRecordsTakeTheFullDecodeAndMarkRewrite) {
  const tile::GrayTile t = make_tile(40, 30, 3);
  const std::string h = tip_hash(t), preview = tip_hash(t.preview(96));
  struct Case {
    const char* what;
    std::string tips_a;  // group A's tips member
    bool drop_preview;
    bool rewrite_b;  // group B records the tile correctly
  };
  std::string good;
  { MemFiles scratch; put_tile(scratch, t, &good); }
  // The height and preview are right and only the width is wrong. The opened preset must still
  // report 40, which can come only from the tile file.
  const std::string wide = "\"" + h + "\":{\"width\":16385,\"height\":30,\"preview\":\"" + preview + "\"}";
  const Case cases[] = {
      {"width 16385", wide, false, true},
      {"preview missing", good, true, true},
      {"no record in A", "", false, false},
  };
  for (const Case& c : cases) {
    MemFiles f;
    put_tile(f, t);
    // The record still names this preview, so the record alone looks fine and the fault shows only
    // when the preview is looked up.
    if (c.drop_preview) f.files.erase(tip_file_name(preview));
    f.put(group_file_name("A"), group_json("A", {preset_json("a", h)}, c.tips_a));
    // In the last case A has no record while B has a good one. B's record then serves both groups,
    // so the tile file is not read, but A is still marked for rewriting because its own file lacks
    // the record.
    f.put(group_file_name("B"), group_json("B", {preset_json("b", h)}, c.tips_a.empty() ? good : c.tips_a));
    Opened o = open_mem(f);
    ASSERT_TRUE(o.warnings.empty()) << c.what << ": " << o.warnings[0];
    // Where both records are bad the count is still one, since the two groups share a single
    // decode.
    EXPECT_EQ(f.reads[tip_file_name(h)], c.tips_a.empty() ? 0 : 1) << c.what;
    EXPECT_TRUE(o.store.synced.at(group_file_name("A")).needs_write) << c.what;
    EXPECT_EQ(o.store.synced.at(group_file_name("B")).needs_write, c.rewrite_b) << c.what;
    const auto* st = std::get_if<tile::StoredTile>(&o.presets.at(0).brush.tip.value);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->width, 40u);
    EXPECT_EQ(*st->preview, t.preview(96));
  }
}

TEST(PresetStoreOpen, KnownTipsOnlyFromLoadedGroupsWhenOneIsSkipped) {
  for (const bool skip : {false, true}) {
    MemFiles f;
    // No group refers to this tile. It counts as known only if every group file was read; a group
    // that can't be read might be the one using it, so the tile is then left out.
    const std::string lone = put_tile(f, make_tile(3, 3, 9));
    f.put(group_file_name("A"), group_json("A", {preset_json("a")}));
    if (skip) f.put(group_file_name("B"), "{");
    Opened o = open_mem(f);
    EXPECT_EQ(o.store.tip_sizes.contains(lone), !skip);
  }
}

TEST(PresetStoreOpen, MoreThan4096GroupFiles) {
  MemFiles f;
  // The zero-padded numbers make name order equal to numeric order, so g04096 is the last of the
  // 4097 files and the one beyond the limit.
  for (int i = 0; i < 4097; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "g%05d.qvbrushes", i);
    f.put(name, group_json("G" + std::to_string(i), {}));
  }
  const std::string only_last = put_tile(f, make_tile(2, 2, 4));
  // This replaces the empty last group with one that uses a tile, so that the checks below can
  // tell whether its reference was followed.
  f.put("g04096.qvbrushes", group_json("G4096", {preset_json("p", only_last)}));
  Opened o = open_mem(f);
  ASSERT_FALSE(o.warnings.empty());
  EXPECT_EQ(o.warnings[0], "brush presets: only the first 4096 of 4097 groups were loaded");
  // A group past the limit is cut off before it is read, so it adds no second warning. Its tile is
  // left out of the known tips, just as for a group that fails to parse.
  EXPECT_EQ(o.warnings.size(), 1u);
  EXPECT_EQ(o.store.synced.size(), 4096u);
  EXPECT_FALSE(o.store.tip_sizes.contains(only_last));
  EXPECT_EQ(f.reads["g04096.qvbrushes"], 0);
}


// Mutated store files (bytes flipped, cut, repeated) never crash the open or the readers:
// every problem is a warning, and what opens can be written back.
TEST(PresetStoreOpen, MutatedFilesGiveWarningsNotCrashes) {
  MemFiles base;
  std::string rec;
  const tile::GrayTile t = make_tile(20, 12, 15);
  const std::string h = put_tile(base, t, &rec);
  base.put(group_file_name("A"), group_json("A", {preset_json("a", h), preset_json("b")}, rec));
  base.put("index.json", "{\"version\":1,\"groups\":[\"" + group_file_name("A") + "\"],\"order\":[\"b\",\"a\"]}");
  base.put("actions.json", "{\"version\":1,\"actions\":[{\"name\":\"x\",\"steps\":[[\"layer.new\",{}]],\"disabled\":[0]}]}");
  // The fixed seed makes the mutations the same in each run, so a failing round can be reproduced.
  SplitMix64 rng{99};
  const std::size_t rounds = brevanto::testing::scaled(400, 40);
  for (std::size_t r = 0; r < rounds; ++r) {
    MemFiles f;
    // Each round damages a fresh copy of the good files, so exactly one file is mutated and damage
    // does not build up.
    f.files = base.files;
    auto it = f.files.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(rng.next() % f.files.size()));
    std::vector<std::uint8_t>& bytes = it->second;
    switch (rng.next() % 3) {
      case 0:
        // The value XORed in lies between 1 and 255, never 0, so each flip really changes its
        // byte. The emptiness test keeps the modulo from dividing by zero.
        for (int k = 0; k < 3 && !bytes.empty(); ++k) bytes[rng.next() % bytes.size()] ^= static_cast<std::uint8_t>(1 + rng.next() % 255);
        break;
      case 1:
        // The new length runs from 0 to the full size, both included, so an empty file and an
        // uncut one are among the cases.
        bytes.resize(rng.next() % (bytes.size() + 1));
        break;
      default:
        bytes.insert(bytes.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(rng.next() % (bytes.size() + 1)));
    }
    Opened o = open_mem(f);
    // Load errors are acceptable here and ignored; what counts is that decoding a damaged tile
    // returns.
    for (const auto& p : o.presets)
      if (const auto* st = std::get_if<tile::StoredTile>(&p.brush.tip.value)) (void)o.store.load_tile(*st);
    auto list = with_builtins(o.presets);
    o.store.sync(list);
    (void)decode_tip_max(bytes, 96);
  }
}

// ---- Write-back ---------------------------------------------------------------------------

TEST(PresetStoreSync, BuiltinsOnlyWriteNothingUntilChanged) {
  MemFiles f;
  Opened o = open_mem(f);
  std::vector<brush::BrushPreset> list = paint::presets::builtin();
  o.store.sync(list);
  EXPECT_EQ(f.count("write"), 0u);
  // Removing a built-in touches no group file, only the index, which names it as hidden. `order`
  // stays empty because the remaining built-ins are still in their natural sequence.
  list.erase(list.begin());
  o.store.sync(list);
  EXPECT_EQ(f.count("write"), 1u);
  const std::string first = builtin_names()[0];
  EXPECT_EQ(f.text("index.json"), "{\n  \"version\": 1,\n  \"groups\": [],\n  \"hiddenBuiltins\": [\n    \"" + first +
                                      "\"\n  ],\n  \"order\": []\n}");
  // Reordering built-ins only: the full order, still no group file.
  std::swap(list[0], list[1]);
  o.store.sync(list);
  // The log is never reset, so the count is cumulative: 2 means this write-back added a single
  // write.
  EXPECT_EQ(f.count("write"), 2u);
  auto idx = read_index(f.files["index.json"]).value();
  // Once the sequence differs from the built-in one, every preset left in the list is named, not
  // just the two that moved.
  EXPECT_EQ(idx.order.size(), list.size());
  EXPECT_EQ(idx.order[0], list[0].name);
}

TEST(PresetStoreSync, WritesTilesGroupAndIndexThenNothing) {
  MemFiles f;
  Opened o = open_mem(f);
  const tile::GrayTile t = make_tile(120, 50, 5);
  auto list = with_builtins({user_preset("mine", "Inks", t), user_preset("plain", "")});
  o.store.sync(list);
  EXPECT_TRUE(o.store.messages.empty());
  const std::string h = tip_hash(t), p = tip_hash(t.preview(96));
  // The first two entries come from the open. After them the order matters: tile and preview are
  // written before the group that refers to them, and the index last, so a write-back that stops
  // midway leaves no group file naming a tip that was not yet written.
  EXPECT_EQ(f.log, (std::vector<std::string>{"list", "read actions.json 16777216", "write " + tip_file_name(h),
                                             "write " + tip_file_name(p), "write " + group_file_name("Inks"),
                                             "write " + group_file_name(""), "write index.json"}));
  // The session's preset now refers to the tip file, without its pixels.
  const auto* st = std::get_if<tile::StoredTile>(&list[kB].brush.tip.value);
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->key, h);
  EXPECT_FALSE(st->full);
  // Writes and removals are counted together, so the unchanged total below shows that a second
  // write-back of the same list alters nothing in the store.
  const std::size_t writes = f.count("write") + f.count("remove");
  o.store.sync(list);
  EXPECT_EQ(f.count("write") + f.count("remove"), writes);
  // What was written opens to the same presets.
  Opened again = open_mem(f);
  ASSERT_TRUE(again.warnings.empty()) << again.warnings[0];
  // The open returns just the user presets; built-ins are never stored in group files. The order,
  // by contrast, names both kinds, hence kB + 2 entries.
  ASSERT_EQ(again.presets.size(), 2u);
  // Both sides now hold the reference to the stored tip, because the write-back replaced the
  // inline pixels in `list`.
  EXPECT_EQ(again.presets[0], list[kB]);
  EXPECT_EQ(again.presets[1], list[kB + 1]);
  EXPECT_EQ(again.order.size(), kB + 2);
  const auto* back = std::get_if<tile::StoredTile>(&again.presets[0].brush.tip.value);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(again.store.load_tile(*back).value()->data, t.data);
}

TEST(PresetStoreSync, RenamedGroupMovesItsFileAndKeepsTips) {
  MemFiles f;
  Opened o = open_mem(f);
  const tile::GrayTile t = make_tile(8, 8, 6);
  // Both groups use the same pixels and so the same tip file, which lets the steps below show when
  // a shared file may go.
  auto list = with_builtins({user_preset("a", "Old", t), user_preset("b", "Other", t)});
  o.store.sync(list);
  const std::string h = tip_hash(t);
  // The store is told nothing of a rename. It sees a group `New` that has no file and a file for
  // `Old` that has no presets, writes the one and removes the other.
  list[kB].group = "New";
  o.store.sync(list);
  EXPECT_TRUE(f.files.contains(group_file_name("New")));
  EXPECT_FALSE(f.files.contains(group_file_name("Old")));
  // Removing `Old` must not take its tip along, since `New` and `Other` both still refer to it.
  EXPECT_TRUE(f.files.contains(tip_file_name(h)));
  // Shared by two groups: one file; gone only with both groups.
  list.erase(list.begin() + kB);
  o.store.sync(list);
  EXPECT_TRUE(f.files.contains(tip_file_name(h)));
  list.pop_back();
  o.store.sync(list);
  EXPECT_FALSE(f.files.contains(tip_file_name(h)));
  EXPECT_FALSE(f.files.contains(tip_file_name(tip_hash(t.preview(96)))));
  EXPECT_TRUE(o.store.messages.empty());
}

TEST(PresetStoreSync, GroupFileSizeLimit) {
  // A preset name that brings the group file to exactly the limit, then one byte more.
  const auto text_for = [](std::size_t pad) {
    // The name is the only part that varies, and each `n` takes one byte in the JSON, so the
    // text's length is text_for(0) + pad.
    GroupFile g{std::string(kGroupFormat), 1, "G", {StoredPreset{std::string(pad, 'n'), {}, {}, {}}}, {}};
    // This must match the size user_preset sets, or the measured length would differ from that of
    // the file the store writes.
    g.presets[0].brush.size = 17;
    return write_group_file(g).size();
  };
  const std::size_t pad = 16'777'216 - text_for(0);
  // Confirms that one letter adds one byte before the exact-limit check depends on it.
  ASSERT_EQ(text_for(pad), 16'777'216u);
  MemFiles f;
  Opened o = open_mem(f);
  auto list = with_builtins({user_preset(std::string(pad, 'n'), "G")});
  o.store.sync(list);
  EXPECT_TRUE(o.store.messages.empty());
  ASSERT_EQ(f.files[group_file_name("G")].size(), 16'777'216u);
  list[kB].name += "n";
  o.store.sync(list);
  EXPECT_EQ(o.store.messages, std::vector<std::string>{"Couldn't save brush presets `G`: the group is too large to save (16 MB limit)"});
  // The limit is checked before the write, so the last good file stays in place, neither cut short
  // nor removed.
  EXPECT_EQ(f.files[group_file_name("G")].size(), 16'777'216u);
}

TEST(PresetStoreSync, StoreLimitCountsKnownSizes) {
  MemFiles f;
  // A known tip the listing reports as nearly 2048 MB.
  std::string rec;
  const std::string big = put_tile(f, make_tile(2, 2, 10), &rec);
  // The listing reports 2,147,483,548 bytes, 100 short of the limit, without a test file of that
  // size. The new tile has 64 × 64 = 4096 samples, 8192 bytes before encoding, against those 100.
  f.fake_sizes[tip_file_name(big)] = 2'147'483'648ull - 100;
  f.put(group_file_name("Keep"), group_json("Keep", {preset_json("k", big)}, rec));
  Opened o = open_mem(f);
  ASSERT_TRUE(o.warnings.empty()) << o.warnings[0];
  auto list = with_builtins(o.presets);
  list.push_back(user_preset("new", "", make_tile(64, 64, 11)));
  o.store.sync(list);
  // The group's empty name is shown as `(ungrouped)` in messages. `Keep` is unchanged and needs no
  // write, so it draws no message although the store is almost full.
  EXPECT_EQ(o.store.messages, std::vector<std::string>{"Couldn't save brush presets `(ungrouped)`: the preset store is full (2048 MB limit)"});
  EXPECT_FALSE(f.files.contains(group_file_name("")));
  // The tip written for the failed group went again.
  EXPECT_FALSE(f.files.contains(tip_file_name(tip_hash(make_tile(64, 64, 11)))));
}

TEST(PresetStoreSync, FailuresBecomeMessagesAndAreRetried) {
  MemFiles f;
  Opened o = open_mem(f);
  auto list = with_builtins({user_preset("a", "G")});
  f.fail_write.insert(group_file_name("G"));
  // With both files failing, two messages are expected: a failed group does not keep the
  // write-back from trying the index.
  f.fail_write.insert("index.json");
  o.store.sync(list);
  EXPECT_EQ(o.store.messages,
            (std::vector<std::string>{"Couldn't save brush presets `G`: " + group_file_name("G") + ": No space left on device",
                                      "Couldn't save the brush preset index: index.json: No space left on device"}));
  // Messages pile up until the caller clears them, so they are emptied before each check that
  // expects an exact list.
  o.store.messages.clear();
  f.fail_write.clear();
  // The list is the same as before. The writes happen only because a failed file is not noted as
  // written.
  o.store.sync(list);
  EXPECT_TRUE(o.store.messages.empty());
  EXPECT_TRUE(f.files.contains(group_file_name("G")));
  EXPECT_TRUE(f.files.contains("index.json"));
  // A failed removal keeps its entry for the next write-back.
  f.fail_remove.insert(group_file_name("G"));
  list.pop_back();
  o.store.sync(list);
  EXPECT_EQ(o.store.messages, std::vector<std::string>{"Couldn't delete brush presets file: " + group_file_name("G") + ": Permission denied"});
  f.fail_remove.clear();
  // Nothing in the list mentions `G` any more, so this removal can succeed only if the store still
  // remembers the file it failed to delete.
  o.store.sync(list);
  EXPECT_FALSE(f.files.contains(group_file_name("G")));
  // An invalid inline tip fails its group.
  auto bad = with_builtins({user_preset("x", "B")});
  // The tile claims 2 × 2 pixels but holds one sample instead of four. The preset is named in the
  // message and its whole group goes unsaved.
  bad[kB].brush.tip.value = brush::TipShape::Sampled{std::make_shared<const tile::GrayTile>(tile::GrayTile{2, 2, {1}})};
  o.store.messages.clear();
  o.store.sync(bad);
  EXPECT_EQ(o.store.messages, std::vector<std::string>{"Couldn't save brush presets `B`: preset `x` has an invalid tip"});
}

TEST(PresetStoreSync, ActionsWrittenOncePerRevision) {
  MemFiles f;
  Opened o = open_mem(f);
  std::vector<Action> actions = {Action{"A", {{"layer.new", json::Value(json::Object{})}}, {}}};
  f.fail_write.insert("actions.json");
  o.store.sync_actions(actions, 1);
  EXPECT_EQ(o.store.messages, std::vector<std::string>{"Couldn't save actions: actions.json: No space left on device"});
  // The revision is noted only after a successful write. It stays 0 here, so the next call with
  // revision 1 tries again, and the one after that finds 1 already noted and does nothing.
  EXPECT_EQ(o.store.synced_actions, 0u);
  f.fail_write.clear();
  o.store.sync_actions(actions, 1);
  o.store.sync_actions(actions, 1);
  EXPECT_EQ(f.count("write actions.json"), 2u);  // the failed one, then one
  // The action has no disabled steps, and that member is left out of the text rather than written
  // as an empty list. Each step is a pair of name and parameters.
  EXPECT_EQ(f.text("actions.json"), "{\n  \"version\": 1,\n  \"actions\": [\n    {\n      \"name\": \"A\",\n      \"steps\": [\n        [\n          \"layer.new\",\n          {}\n        ]\n      ]\n    }\n  ]\n}");
  EXPECT_EQ(open_mem(f).actions, actions);
}

// A group file the open skipped is set aside before its name is written again, so the
// presets it still holds are not lost; when that fails, the group is not written.
TEST(PresetStoreSync, SkippedGroupFileIsKeptAside) {
  for (const bool rename_fails : {false, true}) {
    MemFiles f;
    const std::string g = group_file_name("G");
    // Version 7 is well-formed JSON but unsupported, so the open skips the file with a warning and
    // leaves it where it is.
    const std::string old = "{\"format\":\"brevanto-brush-group\",\"version\":7,\"group\":\"G\",\"presets\":[]}";
    f.put(g, old);
    // With the first name in use, the store has to move on to the next number, `.skipped-2`,
    // instead of replacing what is there.
    f.put(g + ".skipped-1", "taken");
    if (rename_fails) f.fail_rename.insert(g);
    Opened o = open_mem(f);
    ASSERT_EQ(o.warnings.size(), 1u);
    auto list = with_builtins({user_preset("new", "G")});
    o.store.sync(list);
    if (rename_fails) {
      // The old content outranks the new: if it can't be moved away, the file stays byte for byte
      // as it was and the new group is reported as unsaved.
      EXPECT_EQ(f.text(g), old);
      ASSERT_FALSE(o.store.messages.empty());
      EXPECT_TRUE(o.store.messages[0].starts_with("Couldn't save brush presets `G`: could not keep the unused " + g))
          << o.store.messages[0];
      continue;
    }
    EXPECT_EQ(f.text(g + ".skipped-2"), old);
    EXPECT_EQ(f.text(g + ".skipped-1"), "taken");
    EXPECT_EQ(o.store.messages, std::vector<std::string>{"brush presets: " + g + " could not be used and was kept as " + g + ".skipped-2"});
    EXPECT_TRUE(read_group_file(f.files[g]));
    o.store.messages.clear();
    o.store.sync(list);  // set aside once only
    // The file now at this name was written by the store itself, so the second write-back has no
    // reason to move it.
    EXPECT_EQ(f.count("rename"), 1u);
  }
}

TEST(PresetStoreSync, UnreadableIndexAndActionsAreKeptAside) {
  MemFiles f;
  // A number where a name is expected is enough to make the whole index unreadable.
  f.put("index.json", "{\"order\":[1]}");
  f.put("actions.json", "{\"version\":3,\"actions\":[]}");
  Opened o = open_mem(f);
  ASSERT_EQ(o.warnings.size(), 2u);
  auto list = with_builtins({user_preset("a", "G")});
  o.store.sync(list);
  // Even an empty list is written, because revision 1 differs from the 0 a fresh store starts
  // with. Setting the old actions file aside happens here and not in sync(), which deals with the
  // index.
  o.store.sync_actions({}, 1);
  EXPECT_EQ(f.text("index.json.unreadable"), "{\"order\":[1]}");
  EXPECT_EQ(f.text("actions.json.unreadable"), "{\"version\":3,\"actions\":[]}");
  EXPECT_TRUE(read_index(f.files["index.json"]));
  EXPECT_EQ(read_actions(f.files["actions.json"]).value().version, 1u);
  EXPECT_EQ(o.store.messages,
            (std::vector<std::string>{"brush presets: index.json could not be used and was kept as index.json.unreadable",
                                      "actions: actions.json could not be used and was kept as actions.json.unreadable"}));
}

TEST(PresetStoreSync, LinkStoredTips) {
  MemFiles f;
  Opened o = open_mem(f);
  const tile::GrayTile t = make_tile(10, 10, 12);
  // The store holds no file for this tile yet, so there is nothing to link to; the same call
  // succeeds once the write-back has stored it.
  EXPECT_FALSE(link_stored_tips(o.store, t));
  auto list = with_builtins({user_preset("a", "G", t)});
  o.store.sync(list);
  auto st = link_stored_tips(o.store, t);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->key, tip_hash(t));
  EXPECT_EQ(*st->preview, t.preview(96));
  // Two samples can't fill 10 × 10 pixels. Such a tile gets no link, not an error.
  EXPECT_FALSE(link_stored_tips(o.store, tile::GrayTile{10, 10, {1, 2}}));
}

// ---- The tip cache ------------------------------------------------------------------------

TEST(PresetTipCache, LoadsDecodeOnceAndCheckTheSize) {
  MemFiles f;
  const tile::GrayTile t = make_tile(30, 20, 13);
  const std::string h = put_tile(f, t);
  Opened o = open_mem(f);
  // With neither preview nor full pixels attached, the reference can be answered only through the
  // store's files.
  const tile::StoredTile ref{h, 30, 20, nullptr, nullptr};
  EXPECT_EQ(o.store.load_tile(ref).value()->data, t.data);
  EXPECT_EQ(o.store.load_tile(ref).value()->data, t.data);
  EXPECT_EQ(f.reads[tip_file_name(h)], 1);
  EXPECT_EQ(o.store.load_tile(tile::StoredTile{"nope", 1, 1, nullptr, nullptr}).error(),
            "brush tip nope is not in the preset store");
  // A key missing from the known tips is refused from memory, without asking the back end for a
  // file.
  EXPECT_EQ(f.reads[tip_file_name("nope")], 0);
  // A reference of another size: refused, nothing cached.
  MemFiles g;
  // A second store with its own files starts with an empty cache, so the tile loaded above can't
  // answer for it.
  const std::string h2 = put_tile(g, t);
  Opened o2 = open_mem(g);
  EXPECT_EQ(o2.store.load_tile(tile::StoredTile{h2, 20, 30, nullptr, nullptr}).error(),
            "brush tip " + h2 + " is 30\u00d720 px, expected 20\u00d730");
  // The tile decodes correctly but does not fit the reference, and the check comes before caching,
  // so no entry is left behind.
  EXPECT_TRUE(o2.store.tip_cache().entries.empty());
  // Attached pixels are answered without the store.
  auto full = std::make_shared<const tile::GrayTile>(t);
  // Shared pointers compare by address, so this asks for the very object attached, not an equal
  // copy. The key `absent` would fail if the store were consulted.
  EXPECT_EQ(o2.store.load_tile(tile::StoredTile{"absent", 30, 20, nullptr, full}).value(), full);
}

TEST(PresetTipCache, EvictsLeastRecentNeverTheNewEntry) {
  TipCache c;
  c.budget = 1000;
  auto tile_of = [](std::size_t samples) {
    return std::make_shared<const tile::GrayTile>(tile::GrayTile{static_cast<std::uint32_t>(samples), 1,
                                                                 std::vector<std::uint16_t>(samples)});
  };
  c.insert("a", tile_of(200));  // 400 bytes
  c.insert("b", tile_of(200));
  // The clock is advanced as well as stored, so `a` ranks above `b`, and the entry inserted next
  // still ranks above `a`.
  c.entries.at("a").last_used = ++c.clock;  // a is now the more recent
  c.insert("c", tile_of(200));             // 1200 > 1000: b goes
  EXPECT_EQ(c.entries.size(), 2u);
  EXPECT_TRUE(c.entries.contains("a"));
  EXPECT_TRUE(c.entries.contains("c"));
  // Two entries of 200 samples at 2 bytes each remain: 2 × 400 = 800, back within the budget of
  // 1000.
  EXPECT_EQ(c.used_bytes, 800u);
  c.insert("huge", tile_of(5000));  // alone above the budget: stays, every other goes
  EXPECT_EQ(c.entries.size(), 1u);
  EXPECT_TRUE(c.entries.contains("huge"));
  EXPECT_EQ(c.used_bytes, 10000u);
  c.insert("huge", tile_of(10));  // a replacement accounts for the old pixels
  // 10000 − 10000 + 20 = 20. Without taking off the replaced pixels the total would drift upward
  // and evict entries too early.
  EXPECT_EQ(c.used_bytes, 20u);
}

TEST(PresetTipCache, ConcurrentLoadsOfOneKeyDecodeOnce) {
  MemFiles f;
  const tile::GrayTile t = make_tile(64, 64, 14);
  const std::string h = put_tile(f, t);
  Opened o = open_mem(f);
  const tile::StoredTile ref{h, 64, 64, nullptr, nullptr};
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  // Sized before any thread starts, so the vector never reallocates and each thread writes its own
  // element without a lock.
  std::vector<tile::SharedTile> got(kThreads);
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      // The latch holds each thread until all eight have arrived, so the loads overlap instead of
      // running one after another as the threads start.
      start.arrive_and_wait();
      got[i] = o.store.load_tile(ref).value();
    });
  // Joining first makes the threads' results and the read count visible here without further
  // synchronisation.
  for (auto& th : threads) th.join();
  EXPECT_EQ(f.reads[tip_file_name(h)], 1);
  // Pointer equality shows that all threads share one decoded tile, which the read count alone
  // would not prove.
  for (auto& g : got) EXPECT_EQ(g, got[0]);
}

}  // namespace
}  // namespace brevanto::preset_store
