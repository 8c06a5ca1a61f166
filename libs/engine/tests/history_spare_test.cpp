// The working copy made ahead in the storage of the undo state that leaves a full history:
// a session whose history drops states ends every step with the same document as one whose
// history never fills (random edits, comp commands, undo and redo); the copy equals the
// document it was made of and holds no tile that document does not; a dropped state that
// someone still holds, or that no edit made (the opened document), is never written; undo
// drops the copy, and so does every change that puts a document in place without an edit.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/testing/scale.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/analysis/compound.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"

namespace brevanto {
namespace history_spare_test {

using edit_checks::parsed;
using edit_checks::run;
using edit_checks::same_document;

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

Document two_layers() {
  Document d = Document::create("d", 700, 300, ColorMode::Rgb, SampleType::U8);
  for (const char* name : {"a", "b"}) {
    Layer l = Layer::raster(name, kRgba8);
    l.content.get<LayerContent::Raster>().fill_rect({10, 10, 60, 60}, std::array<float, 4>{0, 0, 1, 1});
    d.layers.push_back(std::move(l));
  }
  return d;
}

// Sets pixel (x, y) of the active layer.
auto dab(std::int32_t x, std::int32_t y, float v) {
  return [=](Document& d, std::optional<LayerId>& active) -> std::expected<json::Value, EngineError> {
    d.layer_mut(*active)->content.get<LayerContent::Raster>().write_pixel(x, y, std::array<float, 4>{v, v, v, 1});
    return json::Value();
  };
}

// Hides or shows root layer `i`.
auto toggle(std::size_t i) {
  return [=](Document& d, std::optional<LayerId>&) -> std::expected<json::Value, EngineError> {
    d.layers[i].visible = !d.layers[i].visible;
    return json::Value();
  };
}

std::set<std::uintptr_t> tiles_of(const Document& d) {
  std::set<std::uintptr_t> out;
  d.for_each_counted_tile([&](const TileRef& t) { out.insert(t.identity()); });
  return out;
}

void expect_sound_spare(const DocState& st, const std::string& step) {
  if (!st.spare_copy) return;
  EXPECT_FALSE(st.spare_copy->of.owner_before(st.doc) || st.doc.owner_before(st.spare_copy->of))
      << step << ": the copy is of the current document";
  EXPECT_TRUE(same_document(st.spare_copy->copy, *st.doc)) << step;
  EXPECT_EQ(st.spare_copy->copy.layer_comps, st.doc->layer_comps) << step;
  const std::set<std::uintptr_t> doc_tiles = tiles_of(*st.doc);
  for (const std::uintptr_t t : tiles_of(st.spare_copy->copy)) EXPECT_TRUE(doc_tiles.contains(t)) << step;
}

TEST(HistorySpare, ASessionWhoseHistoryDropsStatesEndsEveryStepAsOneWhoseHistoryNeverFills) {
  Session small, large;
  const Document start = two_layers();
  for (Session* s : {&small, &large}) {
    s->add_document(start);
    s->docs[0].active_layer = s->docs[0].doc->layers[1].id;
  }
  small.docs[0].history.max_states = 3;
  large.docs[0].history.max_states = 100000;
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> op(0, 9), coord(0, 699), row(0, 299);
  const std::size_t steps = testing::scaled(400, 120);
  bool spare_seen = false;
  for (std::size_t i = 0; i < steps; ++i) {
    int o = op(rng);
    const std::int32_t x = coord(rng), y = row(rng);
    // Undo only as far as the small history reaches, so that both keep the same states.
    if (o == 7 && small.docs[0].history.undo_.empty()) o = 0;
    std::string step = std::to_string(i) + ": ";
    for (Session* s : {&small, &large}) {
      if (o <= 3) {
        ASSERT_TRUE(s->edit("Dab", dab(x, y, float(o) / 4.0f)));
      } else if (o == 4) {
        ASSERT_TRUE(s->edit("Toggle", toggle(std::size_t(x % 2))));
      } else if (o == 5) {
        ASSERT_TRUE(run(*s, "layerComp.new", json::Value(json::Object{})));
      } else if (o == 6) {
        (void)run(*s, "layerComp.next");  // refused while there is no comp
      } else if (o == 7) {
        ASSERT_TRUE(s->undo());
      } else if (o == 8) {
        (void)s->redo();  // nothing to redo after an edit, in both
      } else {
        ASSERT_TRUE(s->edit("Dab", dab(x, y, 1.0f)));
        ASSERT_TRUE(s->edit("Toggle", toggle(0)));
      }
    }
    step += std::to_string(o);
    const DocState& st = small.docs[0];
    ASSERT_TRUE(same_document(*st.doc, *large.docs[0].doc)) << step;
    ASSERT_EQ(st.doc->layer_comps, large.docs[0].doc->layer_comps) << step;
    ASSERT_EQ(st.doc->last_document_state, large.docs[0].doc->last_document_state) << step;
    expect_sound_spare(st, step);
    spare_seen = spare_seen || static_cast<bool>(st.spare_copy);
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_TRUE(spare_seen) << "the sequence made a working copy ahead";
  // Undo through what the small history kept: each state equals the large one's.
  while (small.undo()) {
    ASSERT_TRUE(large.undo());
    EXPECT_FALSE(small.docs[0].spare_copy) << "undo drops the copy made ahead";
    ASSERT_TRUE(same_document(*small.docs[0].doc, *large.docs[0].doc));
  }
}

TEST(HistorySpare, OnlyAStateThatAnEditMadeAndNoOneElseHoldsIsWrittenOver) {
  Session s;
  s.add_document(two_layers());
  DocState& st = s.docs[0];
  st.active_layer = st.doc->layers[1].id;
  st.history.max_states = 1;
  const std::weak_ptr<const Document> opened = st.doc;
  ASSERT_TRUE(s.edit("Dab", dab(1, 1, 0.5f)));
  ASSERT_FALSE(opened.expired());
  ASSERT_TRUE(s.edit("Dab", dab(2, 1, 0.5f)));
  EXPECT_TRUE(opened.expired()) << "the opened document, which no edit made, was freed";
  EXPECT_FALSE(st.spare_copy);
  ASSERT_TRUE(s.edit("Dab", dab(3, 1, 0.5f)));
  ASSERT_TRUE(st.spare_copy) << "the first edit's document became the next working copy";
  expect_sound_spare(st, "after the third edit");
  // A state someone still holds stays as it was.
  const std::shared_ptr<const Document> held = st.history.state(0);
  const Document before = *held;
  ASSERT_TRUE(s.edit("Toggle", toggle(0)));
  ASSERT_TRUE(s.edit("Dab", dab(4, 1, 0.5f)));
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_TRUE(same_document(*held, before));
  expect_sound_spare(st, "after the held state left");
  // A document put in place outside an edit: the next edit starts from a copy of it, made
  // in the storage of the copy made ahead of the one before.
  ASSERT_TRUE(st.spare_copy);
  Document other = *st.doc;
  other.layers[0].name = "put in place";
  other.layers[0].visible = false;
  st.doc = std::make_shared<const Document>(other);
  ASSERT_TRUE(s.edit("Dab", dab(5, 1, 0.25f)));
  std::optional<LayerId> active = st.active_layer;
  ASSERT_TRUE(dab(5, 1, 0.25f)(other, active));
  EXPECT_TRUE(same_document(*st.doc, other));
}

// Every change that puts a document in place outside an edit: afterwards no working copy is
// kept of the document it replaced (whose records and tiles it would hold outside the
// history's budget), and the next edit starts from the document put in place.
TEST(HistorySpare, ADocumentPutInPlaceWithoutAnEditLeavesNoCopyOfTheOneBefore) {
  struct Case {
    const char* name;
    std::function<void(Session&)> prepare;  // before the copy is made ahead
    std::function<void(Session&)> put;      // puts a document in place without an edit
    bool replaces = true;                   // false: puts back the document it began with
  };
  const auto command = [](std::string id, std::string params) {
    return [=](Session& s) {
      auto r = run(s, id, parsed(params));
      ASSERT_TRUE(r) << id << ": " << r.error();
    };
  };
  const auto nothing = [](Session&) {};
  const std::vector<Case> cases{
      {"group open state", nothing,
       command("layer.setExpanded", R"({"all":true,"expanded":false})")},
      {"timeline", nothing, command("timeline.create", "{}")},
      {"ruler", nothing, command("image.analysis.rulerTool", R"({"start":[1,2],"end":[30,40]})")},
      {"variables", nothing,
       [](Session& s) {
         const std::string layer = std::to_string(s.docs[0].doc->layers.back().id.value);
         auto r =
             run(s, "image.variables.define",
                 parsed(R"({"defs":[{"name":"v","layer":)" + layer + R"(,"type":"visibility"}]})"));
         ASSERT_TRUE(r) << r.error();
       }},
      // The slice follows its layer after the move: the moved document the edit made is
      // replaced by one with the slice moved too.
      {"slice following its layer", command("layer.newLayerBasedSlice", "{}"),
       command("layer.translate", R"({"dx":5,"dy":3})")},
      {"compound that fails", nothing,
       [](Session& s) {
         auto r = analysis_cmds::compound(
             s, "Broken", [](Session& in) -> std::expected<json::Value, EngineError> {
               if (auto e = in.edit("Dab", dab(7, 7, 0.5f)); !e)
                 return std::unexpected(std::move(e.error()));
               return std::unexpected(EngineError::failed("broken on purpose"));
             });
         ASSERT_FALSE(r);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    Document start = two_layers();
    LayerContent::Group g;
    g.expanded = true;
    start.layers.insert(start.layers.begin(), Layer::create("g", LayerContent(std::move(g))));
    s.add_document(std::move(start));
    DocState& st = s.docs[0];
    st.active_layer = st.doc->layers.back().id;
    st.history.max_states = 1;
    c.prepare(s);
    for (std::int32_t x = 1; x <= 3; ++x) ASSERT_TRUE(s.edit("Dab", dab(x, 1, 0.5f)));
    ASSERT_TRUE(st.spare_copy) << "a copy was made ahead";
    const std::weak_ptr<const Document> before = st.doc;
    c.put(s);
    ASSERT_EQ(before.lock() != st.doc, c.replaces) << "a document was put in place";
    EXPECT_FALSE(st.spare_copy) << "no copy of the document replaced is kept";
    Document expected = *st.doc;
    std::optional<LayerId> active = st.active_layer;
    ASSERT_TRUE(dab(9, 9, 0.75f)(expected, active));
    ASSERT_TRUE(s.edit("Dab", dab(9, 9, 0.75f)));
    EXPECT_TRUE(same_document(*st.doc, expected));
    expect_sound_spare(st, c.name);
  }
}

}  // namespace history_spare_test
}  // namespace brevanto
