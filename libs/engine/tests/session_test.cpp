// The session's documents: adding, activating, moving and closing with the index rules,
// and the layer selection repairs.
#include "engine/session/session.hpp"

#include <gtest/gtest.h>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/smart_objects/smart_link.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/prefs/preferences.hpp"

namespace brevanto {
namespace session_test {

// Pins down how a Session keeps its document list, active index and colour pairs consistent while
// documents are added, activated, moved and closed, and how fix_selection repairs a document's
// layer selection. The usual path is doc_with_layers, then add_document, then direct reads of
// s.docs and s.active. Several tests also write those fields by hand to reach a state without a
// command, such as raising revision to make a document modified. No session is shared between
// tests, so their order does not matter.
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// Layers are appended, so layers.back() is the last one made; AddDocument relies on this for the
// starting active layer. A count of zero gives a document that opens without an active layer.
Document doc_with_layers(std::string_view name, int layers) {
  Document d = Document::create(name, 64, 64, ColorMode::Rgb, SampleType::U8);
  for (int i = 0; i < layers; ++i) d.layers.push_back(Layer::raster("L" + std::to_string(i), kRgba8));
  return d;
}

TEST(SessionTest, NewSessionStartsEmptyWithBlackOnWhite) {
  Session s;
  EXPECT_TRUE(s.docs.empty());
  EXPECT_FALSE(s.active);
  EXPECT_EQ(s.tool.foreground, (Rgba{0, 0, 0, 1}));
  EXPECT_EQ(s.tool.background, (Rgba{1, 1, 1, 1}));
  // The stored pair starts as the reverse of the current one; it is the pair set_active swaps in
  // for a mask target.
  EXPECT_EQ(s.tool.stored_foreground, (Rgba{1, 1, 1, 1}));
  EXPECT_EQ(s.tool.stored_background, (Rgba{0, 0, 0, 1}));
  EXPECT_FALSE(s.coalesce);
  EXPECT_TRUE(s.journal.empty());
  EXPECT_EQ(s.jobs->next_id, 0u);
  EXPECT_FALSE(s.jobs->background);
  ASSERT_TRUE(s.prefs);
  EXPECT_EQ(*s.prefs, prefs::Preferences::default_());
}

TEST(SessionTest, AddDocumentGivesFreshIdsAndTheStartingState) {
  Session s;
  const Document d = doc_with_layers("a", 2);
  // The same document is added three times. The first copy keeps its id, and the later ones need
  // new ids because documents are told apart by id.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.add_document(d), static_cast<std::size_t>(i));
  EXPECT_EQ(s.docs[0].doc->id, d.id);
  EXPECT_NE(s.docs[1].doc->id, d.id);
  EXPECT_NE(s.docs[2].doc->id, d.id);
  EXPECT_NE(s.docs[1].doc->id, s.docs[2].doc->id);
  EXPECT_EQ(s.active, 2u);
  const DocState& st = s.docs[0];
  EXPECT_EQ(st.active_layer, d.layers.back().id);
  EXPECT_EQ(st.anchor_layer, d.layers.back().id);
  EXPECT_EQ(st.selected, std::vector<LayerId>{d.layers.back().id});
  EXPECT_EQ(st.revision, 1u);
  EXPECT_EQ(st.saved_revision, 1u);
  EXPECT_EQ(st.history.current_label, "Open");
  EXPECT_EQ(st.history.max_states, 50u);
  // 8192 x 1,048,576 is 8,589,934,592 bytes, more than 32 bits can hold, hence the ull factor.
  EXPECT_EQ(st.history.max_bytes, 8192ull * 1'048'576);
  EXPECT_TRUE(st.damage.whole);

  Session empty;
  empty.add_document(doc_with_layers("none", 0));
  EXPECT_FALSE(empty.docs[0].active_layer);
  EXPECT_TRUE(empty.docs[0].selected.empty());
}

TEST(SessionTest, SetActiveSwapsColourPairsOnlyWhenTheClassChanges) {
  Session s;
  s.add_document(doc_with_layers("pixels", 1));
  s.add_document(doc_with_layers("mask", 1));
  s.docs[1].channel_view.target = ChannelView::Target::LayerMask;
  // Index 2 equals the document count, so the call is refused and the active index stays at 1.
  EXPECT_FALSE(s.set_active(2));
  EXPECT_EQ(s.active, 1u);
  // Document 1 is already active, but its target was changed by hand after it was added. The swap
  // therefore depends on the tool's colour class, not on the index changing.
  ASSERT_TRUE(s.set_active(1));
  EXPECT_TRUE(s.tool.mask_colors);
  EXPECT_EQ(s.tool.foreground, (Rgba{1, 1, 1, 1}));
  // A second call must not swap again, or the foreground would go back to black.
  ASSERT_TRUE(s.set_active(1));
  EXPECT_EQ(s.tool.foreground, (Rgba{1, 1, 1, 1}));
  ASSERT_TRUE(s.set_active(0));
  EXPECT_FALSE(s.tool.mask_colors);
  EXPECT_EQ(s.tool.foreground, (Rgba{0, 0, 0, 1}));
  EXPECT_EQ(s.tool.stored_foreground, (Rgba{1, 1, 1, 1}));
}

TEST(SessionTest, SelectLayerKeepsACleanDocumentClean) {
  Session s;
  EXPECT_EQ(s.select_layer(LayerId{1}).error().message(), "no active document");
  const Document d = doc_with_layers("a", 3);
  s.add_document(d);
  ASSERT_TRUE(s.select_layer(d.layers[0].id));
  // Selecting raises the revision from 1 to 2, yet modified() stays false, so browsing layers does
  // not ask for a save.
  EXPECT_EQ(s.docs[0].revision, 2u);
  EXPECT_FALSE(s.docs[0].modified());
  EXPECT_EQ(s.docs[0].selected, std::vector<LayerId>{d.layers[0].id});
  EXPECT_EQ(s.docs[0].damage, Damage::nothing());
  s.docs[0].revision = 5;  // modified
  ASSERT_TRUE(s.select_layer(d.layers[1].id));
  EXPECT_TRUE(s.docs[0].modified());
  // The largest 64-bit value serves as an id that no layer here has; the message prints it in
  // decimal.
  const auto missing = s.select_layer(LayerId{~0ull});
  EXPECT_EQ(missing.error().message(), "no such layer 18446744073709551615");
}

TEST(SessionTest, CloseChoosesTheNextActiveDocument) {
  struct Case {
    std::size_t count;
    std::optional<std::size_t> active;
    std::size_t close;
    std::optional<std::size_t> expected;
  };
  const Case cases[] = {
      {3, 2, 2, 1},              // the active last tab: the new last tab
      {3, 2, 0, 1},              // a tab left of the active one: same document, one lower
      {3, 0, 2, 0},              // right of the active one: unchanged
      {3, 1, 1, 1},              // the active middle tab: the one that moved into its place
      {1, 0, 0, std::nullopt},   // the only document
      {3, std::nullopt, 2, 1},   // no active document
  };
  // With no active document, closing index 2 of 3 lands on 1, the last index left. The id is read
  // before the close because later documents shift down.
  for (const Case& c : cases) {
    Session s;
    for (std::size_t i = 0; i < c.count; ++i) s.add_document(doc_with_layers("d", 1));
    s.active = c.active;
    const DocId closed = s.docs[c.close].doc->id;
    auto r = s.close(c.close);
    // The outer result carries an error, the inner one says whether a document was there to close;
    // both are needed here.
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->doc->id, closed);
    EXPECT_EQ(s.active, c.expected) << c.count << " " << c.close;
  }
  Session s;
  s.add_document(doc_with_layers("d", 1));
  auto r = s.close(5);
  ASSERT_TRUE(r);
  // An index out of range is a success that holds no document, and the list is left alone.
  EXPECT_FALSE(*r);
  EXPECT_EQ(s.docs.size(), 1u);
}

// A modified Edit Contents child whose parent is gone can't be placed back: closing it
// reports that and keeps the document open, unless the caller discards the edits.
TEST(SessionTest, CloseReportsAFailedSmartObjectCommit) {
  Session s;
  s.add_document(doc_with_layers("child", 1));
  const DocId child = s.docs[0].doc->id;
  smart_cmds::smart_links(s).push_back(SmartLink{child, DocId{~0ull}, LayerId{1}});
  // Revision 2 against a saved revision of 1 makes the child modified, which is what calls for a
  // commit on close.
  s.docs[0].revision = 2;
  auto r = s.close(0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "the edits of “child” could not be placed back into its smart object (the smart "
            "object's document was closed); the document stays open");
  EXPECT_EQ(s.docs.size(), 1u);
  // The link must survive the failed close along with the document, since a later close still
  // needs it.
  EXPECT_EQ(smart_cmds::smart_links(s).size(), 1u);
  auto forced = s.close(0, true);
  ASSERT_TRUE(forced && *forced);
  EXPECT_TRUE(s.docs.empty());
  EXPECT_TRUE(smart_cmds::smart_links(s).empty());
  // An unmodified child closes without a commit.
  s.add_document(doc_with_layers("clean", 1));
  smart_cmds::smart_links(s).push_back(SmartLink{s.docs[0].doc->id, DocId{~0ull}, LayerId{1}});
  EXPECT_TRUE(s.close(0));
}

TEST(SessionTest, MoveDocumentKeepsTheActiveDocument) {
  Session s;
  for (int i = 0; i < 3; ++i) s.add_document(doc_with_layers("d", 1));
  const DocId first = s.docs[0].doc->id, active = s.docs[1].doc->id;
  s.active = 1;
  // Target 10 is clamped to 2, the last index. The active document slides from index 1 to 0, so
  // the stored index has to follow it.
  EXPECT_EQ(s.move_document(0, 10), 2u);
  EXPECT_EQ(s.docs[2].doc->id, first);
  EXPECT_EQ(s.docs[*s.active].doc->id, active);
  EXPECT_FALSE(s.move_document(3, 0));
}

TEST(SessionTest, FixSelectionDropsMissingAndRepeatedLayers) {
  Session s;
  Document d = doc_with_layers("a", 2);
  const LayerId a = d.layers[0].id, b = d.layers[1].id, x{~0ull};
  s.add_document(d);
  DocState& st = s.docs[0];
  st.active_layer = a;
  st.selected = {a, b, a, x};
  st.anchor_layer = x;
  // Traced: {a, b, a, x} loses the repeated a and the unknown x, leaving {a, b}. The anchor x is
  // not in the tree, so it falls back to the active layer a.
  fix_selection(st);
  EXPECT_EQ(st.selected, (std::vector<LayerId>{a, b}));
  EXPECT_EQ(st.anchor_layer, a);
  st.selected = {b};
  // A selection that lacks the active layer collapses to the active layer alone.
  fix_selection(st);
  EXPECT_EQ(st.selected, std::vector<LayerId>{a});
  // The active layer alone stays while it is in the tree; the anchor follows it.
  st.anchor_layer = b;
  fix_selection(st);
  EXPECT_EQ(st.selected, std::vector<LayerId>{a});
  EXPECT_EQ(st.anchor_layer, a);
  st.anchor_layer = a;
  fix_selection(st);
  EXPECT_EQ(st.anchor_layer, a);
  // An active layer no longer in the tree leaves nothing selected.
  st.active_layer = x;
  st.selected = {x};
  fix_selection(st);
  EXPECT_TRUE(st.selected.empty());
  EXPECT_EQ(st.anchor_layer, x);
  st.active_layer.reset();
  fix_selection(st);
  EXPECT_TRUE(st.selected.empty());
}

TEST(SessionTest, SelectedLayersFollowTreeOrder) {
  Session s;
  Document d = doc_with_layers("a", 3);
  const LayerId l0 = d.layers[0].id, l1 = d.layers[1].id, l2 = d.layers[2].id;
  s.add_document(d);
  DocState& st = s.docs[0];
  st.active_layer = l2;
  st.selected = {l2, l0, LayerId{~0ull}};
  // The selection was stored as l2, l0 and an unknown id; the answer follows the tree and leaves
  // the unknown one out.
  EXPECT_EQ(st.selected_layers(), (std::vector<LayerId>{l0, l2}));
  st.active_layer = l1;  // outside the selection: alone
  EXPECT_EQ(st.selected_layers(), std::vector<LayerId>{l1});
}

TEST(SessionTest, ActiveLayerOfNamesWhatIsMissing) {
  Session s;
  EXPECT_EQ(active_layer_of(s).error(), "no document open");
  s.add_document(doc_with_layers("a", 0));
  // The document has no layers, so the lookup passes the document test and stops at the layer
  // test.
  EXPECT_EQ(active_layer_of(s).error(), "no active layer");
}

TEST(SessionTest, MoveItemClampsTheTargetAndIgnoresABadSource) {
  std::vector<int> v{1, 2, 3};
  move_item(v, 5, 0);
  EXPECT_EQ(v, (std::vector<int>{1, 2, 3}));
  // Target 9 is clamped to the end, so the 1 moves behind 2 and 3; the next call brings it back to
  // the front.
  move_item(v, 0, 9);
  EXPECT_EQ(v, (std::vector<int>{2, 3, 1}));
  move_item(v, 2, 0);
  EXPECT_EQ(v, (std::vector<int>{1, 2, 3}));
}

}  // namespace session_test
}  // namespace brevanto
