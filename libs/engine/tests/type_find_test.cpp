// Find and Replace Text: the matcher (whole words, folding one character at a time as
// Python's str.lower does), the search stepping through every unlocked type layer and
// wrapping around, forward and backward, one replacement at a time, and Change All as one
// undo step (none when nothing matches) whose renderings, undone and redone, keep every
// tile to the bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/fade/edit_state.hpp"
#include "engine/commands/type/type_find.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/commands/type/type_text.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "format/hash/blake3.hpp"
#include "raster/tile.hpp"

namespace brevanto {
namespace type_find_test {

using edit_checks::edited;
using edit_checks::obj;
using edit_checks::parsed;
using edit_checks::refused;
using edit_checks::run;
using Matches = std::vector<std::pair<std::size_t, std::size_t>>;

TEST(FindMatches, WholeWordsAndFolding) {
  using type_find::find_matches;
  EXPECT_EQ(find_matches("cat concat cat_x cat.", "cat", false, true), (Matches{{0, 3}, {17, 20}}));
  EXPECT_EQ(find_matches("cat concat cat_x cat.", "cat", false, false), (Matches{{0, 3}, {7, 10}, {11, 14}, {17, 20}}));
  EXPECT_EQ(find_matches("Cat CAT cat", "cat", true, false), (Matches{{8, 11}}));
  EXPECT_EQ(find_matches("Cat CAT cat", "cAt", false, false), (Matches{{0, 3}, {4, 7}, {8, 11}}));
  EXPECT_EQ(find_matches("aaaa", "aa", false, false), (Matches{{0, 2}, {2, 4}}));
  EXPECT_EQ(find_matches("abc", "", false, false), Matches{});
  // Folding one character at a time: ß is not SS, İ is i and a combining dot.
  EXPECT_EQ(find_matches("stra\u00dfe", "STRASSE", false, false), Matches{});
  EXPECT_EQ(find_matches("\u0130", "i", false, false), Matches{});
  EXPECT_EQ(find_matches("x\u0130y", "i\u0307", false, false), (Matches{{1, 3}}));
  EXPECT_EQ(find_matches("\u00c0 la", "\u00e0", false, false), (Matches{{0, 2}}));
  EXPECT_EQ(find_matches("\u00c9t\u00c9", "\u00e9t\u00e9", false, true), (Matches{{0, 5}}));
  // A digit or a letter of another script is a word character; "_" too.
  EXPECT_EQ(find_matches("1cat \u0436cat _cat cat\u0436 (cat)", "cat", false, true), (Matches{{23, 26}}));
  // Each character against Python's str.lower().
  const std::pair<const char*, const char*> folds[] = {
      {"A", "a"}, {"Z", "z"}, {"\u00c0", "\u00e0"}, {"\u0130", "i\u0307"}, {"\u00df", "\u00df"},
      {"\u03a3", "\u03c3"}, {"\u01c5", "\u01c6"}, {"\u0178", "\u00ff"}, {"\u216b", "\u217b"},
      {"\uff21", "\uff41"}, {"\u00b5", "\u00b5"}, {"[", "["},
  };
  for (const auto& [c, lower] : folds) EXPECT_EQ(type_find::fold_case(c), lower) << c;
}

TextLayer type(std::string text) {
  TextLayer t;
  t.text = std::move(text);
  text::CharStyle c;
  c.font_family = "Inter";
  c.size_pt = 14.0f;
  t.runs = {{t.text.size(), c}};
  t.sync_summary();
  t.transform = Affine::translate(10, 30);
  return t;
}

// Bottom to top: a pixel layer, "one cat", a locked "cat cat", "two cat cat"; the pixel
// layer active.
struct Fixture {
  Session s;
  LayerId pixel, low, locked, top;
  Fixture() {
    Document d = Document::create("D", 300, 120, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(layer_builders::pixels("Pixels", Rect{2, 2, 9, 9}));
    for (const char* text : {"one cat", "cat cat", "two cat cat"}) {
      Layer l = Layer::create(text, LayerContent(type(text)));
      type_cmds::refresh_layer(d, l);
      d.layers.push_back(std::move(l));
    }
    d.layers[2].locks.all = true;
    pixel = d.layers[0].id;
    low = d.layers[1].id;
    locked = d.layers[2].id;
    top = d.layers[3].id;
    s.add_document(std::move(d));
    EXPECT_TRUE(s.select_layer(pixel));
  }
  const Document& doc() const { return *s.active_state()->doc; }
  const std::string& text(LayerId id) const { return doc().layer(id)->content.get_if<TextLayer>()->text; }
  json::Value call(std::string params) {
    auto r = run(s, "edit.findAndReplaceText", parsed(params));
    EXPECT_TRUE(r) << params << ": " << (r ? "" : r.error());
    return r ? *r : json::Value();
  }
  // "layer:start" of the found match, or "null".
  std::string found(const json::Value& r) const {
    const json::Value* f = r.find("found");
    if (f == nullptr || f->is_null()) return "null";
    return json::write_compact(*f->find("layer")) + ":" + json::write_compact(*f->find("start"));
  }
};

TEST(FindReplace, FindStepsThroughTheLayersAndWraps) {
  Fixture f;
  const std::string top = std::to_string(f.top.value), low = std::to_string(f.low.value);
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) seen.push_back(f.found(f.call(R"({"find":"cat","action":"find"})")));
  EXPECT_EQ(seen, (std::vector<std::string>{top + ":4", top + ":8", low + ":4", top + ":4"}));
  EXPECT_EQ(f.s.active_state()->active_layer, f.top) << "the found layer becomes active";
  // Backward from there: the last match of the layers below, bottom first.
  seen.clear();
  for (int i = 0; i < 3; ++i) seen.push_back(f.found(f.call(R"({"find":"cat","action":"find","forward":false})")));
  EXPECT_EQ(seen, (std::vector<std::string>{low + ":4", top + ":8", top + ":4"}));
  // The answer's text and the cleared cursor after a miss.
  const json::Value r = f.call(R"({"find":"CAT","action":"find"})");
  EXPECT_EQ(*r.find("found")->find("text"), json::Value("cat"));
  EXPECT_EQ(f.call(R"({"find":"dog","action":"find"})"), parsed(R"({"found":null,"changed":null})"));
  EXPECT_FALSE(edit_menu_cmds::edit_state(f.s).find);
  // Only one layer, and the active layer not a type layer.
  ASSERT_TRUE(f.s.select_layer(f.pixel));
  EXPECT_EQ(f.call(R"({"find":"cat","action":"find","allLayers":false})"), parsed(R"({"found":null,"changed":null})"));
  EXPECT_EQ(f.found(f.call(R"({"find":"cat","action":"find","allLayers":false,"layer":)" + low + "}")), low + ":4");
  EXPECT_EQ(f.call(R"({"find":"cat","action":"find","allLayers":false,"layer":)" + std::to_string(f.locked.value) + "}"),
            parsed(R"({"found":null,"changed":null})"));
}

TEST(FindReplace, ChangeAndChangeFind) {
  Fixture f;
  const std::string top = std::to_string(f.top.value);
  f.call(R"({"find":"cat","action":"find"})");
  const json::Value r = edited(f.s, "edit.findAndReplaceText", parsed(R"({"find":"cat","replace":"dog","action":"change"})"),
                               "Replace Text");
  EXPECT_EQ(r, parsed(R"({"changed":{"layer":)" + top + R"(,"start":4,"end":7}})"));
  EXPECT_EQ(f.text(f.top), "two dog cat");
  // changeFind replaces the next one found, then moves on.
  EXPECT_EQ(f.found(f.call(R"({"find":"cat","action":"find"})")), top + ":8");
  const json::Value next = f.call(R"({"find":"cat","replace":"cow","action":"changeFind"})");
  EXPECT_EQ(f.text(f.top), "two dog cow");
  EXPECT_EQ(*next.find("changed"), parsed(R"({"layer":)" + top + R"(,"start":8,"end":11})"));
  EXPECT_EQ(f.found(next), std::to_string(f.low.value) + ":4");
  // A cursor whose text changed under it replaces nothing and searches on.
  {
    auto d = std::make_shared<Document>(f.doc());
    TextLayer& t = *d->layer_mut(f.low)->content.get_if<TextLayer>();
    t.text = "one bat";
    t.runs[0].len = t.text.size();
    f.s.active_state()->doc = d;
  }
  const json::Value stale = f.call(R"({"find":"cat","replace":"x","action":"change"})");
  EXPECT_EQ(stale, parsed(R"({"found":null,"changed":null})"));
  EXPECT_EQ(f.text(f.low), "one bat");
}

TEST(FindReplace, ChangeFindBackwardFindsTheInsertedText) {
  Session s;
  Document d = Document::create("D", 200, 80, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::create("a", LayerContent(type("xa")));
  type_cmds::refresh_layer(d, l);
  const LayerId id = l.id;
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  const std::string back = R"({"find":"a","replace":"aa","action":"changeFind","forward":false})";
  ASSERT_TRUE(run(s, "edit.findAndReplaceText", parsed(R"({"find":"a","action":"find","forward":false})")));
  const json::Value r = *run(s, "edit.findAndReplaceText", parsed(back));
  EXPECT_EQ(s.active_state()->doc->layer(id)->content.get_if<TextLayer>()->text, "xaa");
  // The cursor is the empty range after "aa" (3): backward, the last match ending by 3.
  EXPECT_EQ(*r.find("found"), parsed(R"({"layer":)" + std::to_string(id.value) + R"(,"start":2,"end":3,"text":"a"})"));
}

TEST(FindReplace, ChangeAllIsOneStepOrNone) {
  Fixture f;
  const json::Value r = edited(f.s, "edit.findAndReplaceText", parsed(R"({"find":"CAT","replace":"dog"})"), "Replace All Text");
  EXPECT_EQ(r, parsed(R"({"count":3,"layers":2})"));
  EXPECT_EQ(f.text(f.top), "two dog dog");
  EXPECT_EQ(f.text(f.low), "one dog");
  EXPECT_EQ(f.text(f.locked), "cat cat") << "locked layers are never searched";
  const edit_checks::Snapshot before = edit_checks::snapshot(f.s);
  EXPECT_EQ(
      refused(f.s, "edit.findAndReplaceText", parsed(R"({"find":"cat","replace":"x","action":7})")),
      "invalid parameters for `edit.findAndReplaceText`: `action`: invalid type: integer `7`, "
      "expected a "
      "string");
  edit_checks::expect_unchanged(f.s, before);
  const std::string bad = "invalid parameters for `edit.findAndReplaceText`: ";
  EXPECT_EQ(refused(f.s, "edit.findAndReplaceText", parsed(R"({"find":""})")), bad + "missing `find`");
  EXPECT_EQ(refused(f.s, "edit.findAndReplaceText", parsed(R"({"replace":"x"})")), bad + "missing `find`");
  EXPECT_EQ(refused(f.s, "edit.findAndReplaceText", parsed(R"({"find":"dog","action":"all"})")),
            bad + "unknown action `all` (find|change|changeFind|changeAll)");
  Session none;
  EXPECT_EQ(none.disabled_reason_with("edit.findAndReplaceText", json::Value()), "no document open");
}

// ---- the tiles Change All renders ----------------------------------------------------

// Every tile of every type layer's rendering, in layer order: the tile's coordinate (two
// 32-bit little-endian integers) and its bytes, as one BLAKE3 digest.
std::string tiles_digest(const Document& d) {
  std::vector<std::uint8_t> all;
  for (const Layer& l : d.layers) {
    const TextLayer* t = l.content.get_if<TextLayer>();
    if (t == nullptr || !t->cache) continue;
    for (const auto& [c, tile] : t->cache->tiles) {
      for (const std::int32_t v : {c.x, c.y})
        for (int k = 0; k < 4; ++k)
          all.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * k)));
      all.insert(all.end(), tile.data().begin(), tile.data().end());
    }
  }
  return blake3::hex(blake3::hash(all));
}

// The layers of the Change All cases: lines of type crossing a tile's edge, one wholly in
// a tile, and type large enough to ink whole tiles, with three matches in one layer.
Document change_all_document(ColorMode mode, SampleType depth) {
  Document d = Document::create("D", 900, 700, mode, depth);
  struct Line {
    const char* text;
    float size;
    Affine at;
  };
  const Line lines[] = {
      {"the cat on a tile's edge", 14.0f, Affine::translate(200, 40)},
      {"a cat inside one tile", 12.0f, Affine::translate(10, 300)},
      {"cat CAT cat", 400.0f, Affine::translate(20, 530)},
      {"turned cat", 30.0f, Affine::rotate(0.5).then(Affine::translate(480, 200))},
  };
  for (const Line& line : lines) {
    TextLayer t = type(line.text);
    t.runs[0].style.size_pt = line.size;
    t.transform = line.at;
    t.sync_summary();
    Layer l = Layer::create(line.text, LayerContent(std::move(t)));
    type_cmds::refresh_layer(d, l);
    d.layers.push_back(std::move(l));
  }
  return d;
}

// Change All renders the layers it changes with the same bytes in every tile (pinned
// digests) as the replace and refresh loop called directly, even when every released
// block it may take held a pattern; undo brings back the very tiles of before and redo
// those of after. Repeated with a small pool and a short history, the pool keeps within
// its budget.
TEST(FindReplace, ChangeAllUndoAndRedoKeepEveryTileToTheBit) {
  struct Case {
    const char* what;
    ColorMode mode;
    SampleType depth;
    const char* before;  // tiles_digest of the document
    const char* after;   // and after "cat" became "dog"
  };
  const Case cases[] = {
      {"RGB 8-bit", ColorMode::Rgb, SampleType::U8, "7eb3c0f1aa20142c270e765c413262cd9ab1a3bcb844f64bac46e1175dedcd23",
       "5f83e4b5a120c2f1dfea0c70864e12c4f33f1ceb80c87d3ad82e2e155d8e9910"},
      {"Grayscale 8-bit", ColorMode::Grayscale, SampleType::U8,
       "7696d18c559ac9d7cac5e1bdf282d417c847340fe7c0a2b70fc918ffe59d83e9",
       "047e0f79d0d8c7e44d61169c7b8cdb0d1365c2d4a3f5444b3b2b573586faf6e2"},
      {"RGB 16-bit", ColorMode::Rgb, SampleType::U16, "b8a988876247fed42d71e0904d53faa9e069d16961fdca79e63fa650aafed41e",
       "caa89b959416c23e7efff70ee21966e5b01ba65c3057acb173eaa1ed88e2214e"},
  };
  struct Restore {
    ~Restore() {
      set_tile_pool_budget(kDefaultTilePoolBytes);
      (void)purge_tile_blocks();
    }
  } restore;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    (void)purge_tile_blocks();
    Session s;
    s.add_document(change_all_document(c.mode, c.depth));
    const std::shared_ptr<const Document> before = s.active_state()->doc;
    EXPECT_EQ(tiles_digest(*before), c.before);
    // Released blocks of every size the renders take, each holding a pattern.
    { const Document copy = change_all_document(c.mode, c.depth); }
    ASSERT_GT(pooled_tile_bytes(), 0u);
    detail::fill_pooled_tile_blocks(0xA5);
    EXPECT_EQ(edited(s, "edit.findAndReplaceText", parsed(R"({"find":"cat","replace":"dog"})"), "Replace All Text"),
              parsed(R"({"count":6,"layers":4})"));
    const std::shared_ptr<const Document> after = s.active_state()->doc;
    EXPECT_EQ(tiles_digest(*after), c.after);
    // The loop called directly gives the same bytes, tile for tile.
    ASSERT_EQ(after->layers.size(), before->layers.size());
    for (std::size_t i = 0; i < before->layers.size(); ++i) {
      TextLayer direct = *before->layers[i].content.get_if<TextLayer>();
      std::size_t at = 0;
      while ((at = type_find::fold_case(direct.text).find("cat", at)) != std::string::npos) {
        type_cmds::replace_text(direct, at, at + 3, "dog");
        at += 3;
      }
      type_cmds::refresh(*after, direct);
      const TextLayer& changed = *after->layers[i].content.get_if<TextLayer>();
      EXPECT_EQ(changed.text, direct.text);
      ASSERT_TRUE(changed.cache && direct.cache) << i;
      EXPECT_TRUE(*changed.cache == *direct.cache) << "layer " << i;
    }
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.active_state()->doc, before);
    EXPECT_EQ(tiles_digest(*s.active_state()->doc), c.before);
    ASSERT_TRUE(s.redo());
    EXPECT_EQ(s.active_state()->doc, after);
    EXPECT_EQ(tiles_digest(*s.active_state()->doc), c.after);

    // A pool of six tiles and a history of two steps: the steps that leave free their
    // tiles, and the pool keeps no more than its budget of them. Each round renders what
    // the round two before it rendered.
    const std::size_t budget = 6 * after->layers[0].content.get_if<TextLayer>()->cache->tiles.tile_bytes();
    set_tile_pool_budget(budget);
    s.active_state()->history.max_states = 2;
    std::string back_digest;
    for (int round = 0; round < 6; ++round) {
      const bool back = round % 2 == 0;
      const json::Value params =
          parsed(back ? R"({"find":"dog","replace":"cat"})" : R"({"find":"cat","replace":"dog"})");
      EXPECT_EQ(*run(s, "edit.findAndReplaceText", params), parsed(R"({"count":6,"layers":4})")) << round;
      EXPECT_LE(pooled_tile_bytes(), budget) << round;
      const std::string now = tiles_digest(*s.active_state()->doc);
      if (round == 0) back_digest = now;
      EXPECT_EQ(now, back ? back_digest : c.after) << round;
    }
    EXPECT_GT(pooled_tile_bytes(), 0u) << "the steps that left gave their tiles to the pool";
    set_tile_pool_budget(kDefaultTilePoolBytes);
  }
}

}  // namespace type_find_test
}  // namespace brevanto
