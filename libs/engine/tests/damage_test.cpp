// Render equivalence and repaint damage: which edits repaint nothing, what the edit
// transaction, undo, redo and the inserting and moving commands report, the equality
// rules field by field, and a randomized check of every answer against a full re-render
// of both states.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>

#include "base/testing/scale.hpp"
#include "compose/core/buffer.hpp"
#include "compose/core/renderer.hpp"
#include "deep_chain.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/video.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/model/layer_pixels.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "layer_builders.hpp"
#include "render_diff.hpp"

namespace brevanto {
namespace damage_test {

namespace lm = layer_multi_cmds;

using layer_builders::Colour;
using layer_builders::drop_shadow;
using layer_builders::group;
using layer_builders::invert_layer;
using layer_builders::kRgba8;
using layer_builders::pixels;
using layer_builders::pixels_of;

// A float format, needed because the NaN and negative-zero default pixels in the surface rows
// cannot be stored in the 8-bit kRgba8.
constexpr PixelFormat kRgbF32{ColorMode::Rgb, SampleType::F32, true};

// Expects `g` to hold a group with more than `i` children; nothing here checks either. The
// reference is writable, so tests can change a nested layer in place.
Layer& child(Layer& g, std::size_t i) { return g.content.get<LayerContent::Group>().children[i]; }

// Rewrites tile (tx, ty) with the bytes it already holds: a new tile of the same content.
void rewrite_tile(Surface& s, std::int32_t tx, std::int32_t ty) {
  // The bytes are copied out first because the tile they belong to is replaced at the end. The
  // result of find is dereferenced directly, so the tile must already be stored: callers paint the
  // area before they rewrite it.
  const std::vector<std::uint8_t> bytes(s.tiles.find(TileCoord{tx, ty})->data().begin(),
                                        s.tiles.find(TileCoord{tx, ty})->data().end());
  // The new tile is built in a separate surface so that it gets storage of its own instead of
  // being written through the old tile. Format and default pixel are carried over, so the scratch
  // surface matches `s` in everything but its tiles.
  Surface fresh(s.format);
  fresh.default_ = s.default_;
  const auto out = fresh.tile_mut(tx, ty);
  std::copy(bytes.begin(), bytes.end(), out.begin());
  // From here on the pixels of `s` are what they were, but the tile is a different object. The
  // equality rows rely on this: a copied surface counts as equal, a rewritten tile does not, so
  // tiles are compared by identity and not by content.
  s.put_tile(TileCoord{tx, ty}, *fresh.tiles.find(TileCoord{tx, ty}));
}

using DocEdit = std::function<void(Document&)>;

// Runs `e` as one edit transaction of the active document.
void apply(Session& s, std::string_view label, const DocEdit& e) {
  // The edit hands its callback the document and an optional layer id; the id is left alone, so
  // these edits make no choice of active layer. The returned JSON value is empty because no test
  // reads a result.
  auto r = s.edit(label, [&](Document& d, std::optional<LayerId>&)
                             -> std::expected<json::Value, EngineError> {
    e(d);
    return json::Value();
  });
  // An ASSERT in a helper leaves only the helper, not the test that called it. A failed edit is
  // therefore recorded as a failure while the caller carries on with the old document.
  ASSERT_TRUE(r.has_value());
}

// A 200 x 200 document: "base" pixels over (0, 0, 100, 40); a normal group "g" holding
// "inner" over (120, 120, 150, 160); "top" over (50, 50, 60, 60) with a mask that reveals
// everything.
struct Fixture {
  Document doc;
  // Ids rather than pointers are kept, because every edit works on another copy of the document;
  // the tests look the layers up again with layer_mut.
  LayerId base, g, inner, top;
};

Fixture fixture() {
  // The ids start out empty and are filled in below, once the layers have been built.
  Fixture f{Document::create("d", 200, 200, ColorMode::Rgb, SampleType::U8), {}, {}, {}, {}};
  Layer base = pixels("base", {0, 0, 100, 40});
  Layer inner = pixels("inner", {120, 120, 150, 160}, {0, 1, 0, 1});
  Layer top = pixels("top", {50, 50, 60, 60}, {0, 0, 1, 1});
  // The mask changes no pixel, but the rows that edit mask density and the link flag need one to
  // be present.
  top.mask = LayerMask::reveal_all();
  // The ids have to be read before the layers are moved into the group and the document; after the
  // moves the local variables no longer hold them reliably.
  f.base = base.id;
  f.inner = inner.id;
  f.top = top.id;
  Layer g = group("g", {std::move(inner)});
  f.g = g.id;
  // The order is bottom to top: base, g, top. Tests depend on it: an insertion above base lands
  // directly below g, so marking g as clipped is enough to get an insertion point under a clipped
  // layer.
  f.doc.layers.push_back(std::move(base));
  f.doc.layers.push_back(std::move(g));
  f.doc.layers.push_back(std::move(top));
  return f;
}

// ---- Edit transaction, undo and redo --------------------------------------------------

// Edits that change no pixel repaint nothing and still record their undo step; edits
// that may change pixels repaint the whole document, and their undo and redo repaint the
// changed layer's bounds before and after.
TEST(RepaintDamage, EditUndoAndRedo) {
  // Each row runs against a fresh fixture. The edit itself reports only nothing or the whole
  // document, so `same` decides that answer, while `undo_redo` holds the narrower damage that
  // comparing the two states gives.
  struct Case {
    const char* name;
    std::function<void(Document&, const Fixture&)> edit;
    bool same;         // renders like the state before
    Damage undo_redo;  // the damage undo and redo report
  };
  const Damage nothing = Damage::nothing();
  const Case cases[] = {
      {"rename", [](Document& d, const Fixture& f) { d.layer_mut(f.base)->name = "renamed"; }, true, nothing},
      {"lock all", [](Document& d, const Fixture& f) { d.layer_mut(f.inner)->locks.all = true; }, true, nothing},
      {"lock pixels of a group", [](Document& d, const Fixture& f) { d.layer_mut(f.g)->locks.pixels = true; }, true, nothing},
      {"label", [](Document& d, const Fixture& f) { d.layer_mut(f.top)->label = LabelColor::Violet; }, true, nothing},
      {"link", [](Document& d, const Fixture& f) {
         // Two layers are changed at once, to show that several irrelevant edits in one
         // transaction still add up to no damage.
         d.layer_mut(f.base)->link_group = 4;
         d.layer_mut(f.top)->link_group = 4;
       }, true, nothing},
      {"PSD id and block", [](Document& d, const Fixture& f) {
         d.layer_mut(f.base)->psd_id = 9;
         d.layer_mut(f.base)->psd_blocks.push_back(PsdBlock{{'l', 'u', 'n', 'i'}, make_shared_bytes({1, 2})});
       }, true, nothing},
      {"group shown open", [](Document& d, const Fixture& f) {
         d.layer_mut(f.g)->content.get<LayerContent::Group>().expanded = true;
       }, true, nothing},
      {"document name, guides and selection", [](Document& d, const Fixture&) {
         d.name = "other";
         d.guides.horizontal.push_back(12.5);
         d.selection = Surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
       }, true, nothing},
      {"surface copied, never written", [](Document& d, const Fixture& f) {
         // Copying a surface shares its tiles, so putting the copy back leaves the same tile
         // objects in place. Compare the row below that rewrites a tile: equal bytes in a new tile
         // are not taken as the same pixels by the comparison.
         Surface copy = pixels_of(*d.layer_mut(f.base));
         pixels_of(*d.layer_mut(f.base)) = copy;
       }, true, nothing},
      {"blend mode set to the one it has", [](Document& d, const Fixture& f) {
         // The fixture never sets a blend mode on this layer, so it already has Normal and the
         // assignment changes nothing.
         d.layer_mut(f.top)->blend = BlendMode::Normal;
       }, true, nothing},
      {"opacity", [](Document& d, const Fixture& f) { d.layer_mut(f.base)->opacity = 0.5f; }, false,
       Damage::area({0, 0, 100, 40})},
      {"visibility inside a group", [](Document& d, const Fixture& f) { d.layer_mut(f.inner)->visible = false; },
       false, Damage::area({120, 120, 150, 160})},
      {"blend mode", [](Document& d, const Fixture& f) { d.layer_mut(f.top)->blend = BlendMode::Multiply; }, false,
       Damage::area({50, 50, 60, 60})},
      {"mask density", [](Document& d, const Fixture& f) { d.layer_mut(f.top)->mask->density = 0.5f; }, false,
       Damage::area({50, 50, 60, 60})},
      {"mask link flag", [](Document& d, const Fixture& f) { d.layer_mut(f.top)->mask->linked = false; }, false,
       Damage::area({50, 50, 60, 60})},
      {"tile rewritten with identical bytes", [](Document& d, const Fixture& f) {
         // The loop recognises this row by its name and checks it on its own path, so the name
         // here and the one compared in the loop must stay the same.
         rewrite_tile(pixels_of(*d.layer_mut(f.base)), 0, 0);
       }, false, Damage::area({0, 0, 100, 40})},
      // Only the changed child counts, not its group: its bounds before and after.
      {"pixel written beyond a grouped layer's extent", [](Document& d, const Fixture& f) {
         // The layer covers (120, 120, 150, 160). Right and bottom edges are exclusive, so the
         // pixel at (170, 100) moves the right edge to 171 and the top edge to 100, which makes
         // the union (120, 100, 171, 160).
         pixels_of(*d.layer_mut(f.inner)).write_pixel(170, 100, Colour{1, 1, 0, 1});
       }, false, Damage::area({120, 100, 171, 160})},
      {"group opacity", [](Document& d, const Fixture& f) { d.layer_mut(f.g)->opacity = 0.25f; }, false,
       Damage::area({120, 120, 150, 160})},
      {"resolution 72 to 300", [](Document& d, const Fixture&) { d.resolution = 300.0f; }, false,
       Damage::whole_document()},
      {"canvas width", [](Document& d, const Fixture&) { d.width = 300; }, false, Damage::whole_document()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fixture f = fixture();
    Session s;
    s.add_document(f.doc);
    // Holding the shared pointer keeps the old document alive, for comparison by value, and also
    // lets the test ask whether the session still has the very same object.
    const std::shared_ptr<const Document> before = s.docs[0].doc;
    const std::size_t steps = s.docs[0].history.undo_.size();
    const std::uint64_t revision = s.docs[0].revision;
    // The wrapper supplies the fixture, because the rows are written without captures and need the
    // layer ids of this particular run.
    apply(s, c.name, [&](Document& d) { c.edit(d, f); });
    const std::shared_ptr<const Document> after = s.docs[0].doc;
    // A tile written again with the bytes it had is no change: the very document stays,
    // with no step, no revision and nothing to repaint.
    if (std::string_view(c.name) == "tile rewritten with identical bytes") {
      EXPECT_EQ(after, before);
      EXPECT_EQ(s.docs[0].damage, Damage::nothing());
      EXPECT_EQ(s.docs[0].history.undo_.size(), steps);
      EXPECT_EQ(s.docs[0].revision, revision);
      continue;
    }
    // This is the direct answer of the comparison; the next check makes sure that the transaction
    // turned that answer into its damage.
    EXPECT_EQ(lm::same_pixels(*before, *after), c.same);
    EXPECT_EQ(s.docs[0].damage, c.same ? Damage::nothing() : Damage::whole_document());
    // The render test never suppresses history; an edit that leaves the document as it was
    // keeps the very value and records no step.
    if (after == before) {
      EXPECT_EQ(s.docs[0].history.undo_.size(), steps);
      EXPECT_EQ(s.docs[0].revision, revision);
      continue;
    }
    // A recorded edit adds one undo step and one revision, even when it repaints nothing. A rename
    // must stay undoable although no pixel changes.
    EXPECT_EQ(s.docs[0].history.undo_.size(), steps + 1);
    EXPECT_EQ(s.docs[0].revision, revision + 1);

    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.docs[0].damage, c.undo_redo);
    // The layers are compared by value, so undo is not held to returning the same document object.
    // The width is checked separately because the canvas row changes no layer, and the layer
    // comparison alone would pass there without showing that undo worked.
    EXPECT_TRUE(s.docs[0].doc->layers == before->layers);
    EXPECT_EQ(s.docs[0].doc->width, before->width);
    ASSERT_TRUE(s.redo());
    EXPECT_EQ(s.docs[0].damage, c.undo_redo);
    EXPECT_TRUE(s.docs[0].doc->layers == after->layers);
  }
}

// A blend mode set to the one the layer has, after an edit of another layer: the second
// edit records no step, so undo takes back the first one and repaints what it changed,
// and redo brings it back.
TEST(RepaintDamage, UnchangedEditAfterAnEdit) {
  const Fixture f = fixture();
  Session s;
  s.add_document(f.doc);
  const std::shared_ptr<const Document> start = s.docs[0].doc;
  // This first edit is the one that undo must find later; its layer covers (0, 0, 100, 40), which
  // is the damage expected below.
  apply(s, "Opacity", [&](Document& d) { d.layer_mut(f.base)->opacity = 0.5f; });
  const std::shared_ptr<const Document> edited = s.docs[0].doc;
  const std::size_t steps = s.docs[0].history.undo_.size();
  const std::uint64_t revision = s.docs[0].revision;
  apply(s, "Blend", [&](Document& d) { d.layer_mut(f.top)->blend = BlendMode::Normal; });
  // Pointer equality is stricter than equal content: the session has to keep the earlier document
  // itself, which is also why neither the history nor the revision may move.
  EXPECT_EQ(s.docs[0].doc, edited);
  EXPECT_EQ(s.docs[0].damage, Damage::nothing());
  EXPECT_EQ(s.docs[0].history.undo_.size(), steps);
  EXPECT_EQ(s.docs[0].revision, revision);

  // Had the blend edit left a step behind, this undo would take back that empty step and the
  // opacity would still be 0.5.
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(s.docs[0].doc->layers == start->layers);
  EXPECT_EQ(s.docs[0].damage, Damage::area({0, 0, 100, 40}));
  ASSERT_TRUE(s.redo());
  EXPECT_TRUE(s.docs[0].doc->layers == edited->layers);
  EXPECT_EQ(s.docs[0].damage, Damage::area({0, 0, 100, 40}));
  // Only one step was ever recorded, so after one undo and one redo there is nothing left to redo.
  EXPECT_FALSE(s.redo());
}

TEST(RepaintDamage, SelectingALayerRepaintsNothing) {
  const Fixture f = fixture();
  Session s;
  s.add_document(f.doc);
  // Selecting goes through its own session call, not through an edit, and still has to leave the
  // damage at nothing.
  ASSERT_TRUE(s.select_layer(f.inner).has_value());
  EXPECT_EQ(s.docs[0].damage, Damage::nothing());
}

// Adding an empty layer changes the layer count, so its own transaction repaints
// everything; the command narrows that with note_inert_insert, and undo and redo find
// the empty layer inert. Under a clipped layer it would hide that layer: never inert.
TEST(RepaintDamage, EmptyLayerInsertion) {
  // The flags choose the surroundings and `make` builds the layer, because whether an insertion is
  // inert depends on both. The same empty pixel layer is inert above base, but not when a clipped
  // layer sits directly over it.
  struct Case {
    const char* name;
    std::function<Layer()> make;
    bool into_group;     // inserted into "g" above "inner", else above "base"
    bool clipped_above;  // the layer above the insertion point is clipped
    bool inert;
  };
  const Case cases[] = {
      {"empty pixel layer", [] { return Layer::raster("new", kRgba8); }, false, false, true},
      {"empty pixel layer, hidden and half opaque", [] {
         // Visibility and opacity have no say in whether a layer is inert: with no stored pixels
         // there is nothing to draw at any setting.
         Layer l = Layer::raster("new", kRgba8);
         l.visible = false;
         l.opacity = 0.5f;
         return l;
       }, false, false, true},
      {"empty group inside a group", [] { return group("new", {}); }, true, false, true},
      {"empty pass-through group", [] { return group("new", {}, BlendMode::PassThrough); }, false, false, true},
      {"empty pixel layer under a clipped layer", [] { return Layer::raster("new", kRgba8); }, false, true, false},
      {"empty artboard", [] {
         // The group has no children, but its artboard rectangle alone is enough to keep it from
         // counting as inert.
         Layer g = group("new", {});
         g.content.get<LayerContent::Group>().artboard = comps::Artboard{Rect{0, 0, 50, 50}, {}, ""};
         return g;
       }, false, false, false},
      {"pixel layer with a pixel", [] { return pixels("new", {5, 5, 6, 6}); }, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f = fixture();
    // In the fixture g lies directly above base, so the new layer ends up between base and the
    // clipped group and would become the group's clipping base.
    if (c.clipped_above) f.doc.layer_mut(f.g)->clipped = true;
    Session s;
    s.add_document(f.doc);
    // Declared outside the callback because the id is known only once the layer has been inserted,
    // and note_inert_insert needs it afterwards.
    LayerId added{};
    apply(s, "New Layer", [&](Document& d) {
      added = d.insert_above(c.into_group ? f.inner : f.base, c.make());
    });
    // Checked before the note, so that a later result of nothing is known to come from
    // note_inert_insert and not from the transaction.
    EXPECT_EQ(s.docs[0].damage, Damage::whole_document());
    lm::note_inert_insert(s, added);
    const Damage want = c.inert ? Damage::nothing() : Damage::whole_document();
    EXPECT_EQ(s.docs[0].damage, want);
    // Undoing an insertion compares the states the other way round, as a removal. An inert layer
    // must be passed over in both directions, and a layer that is not inert must give the whole
    // document in both.
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.docs[0].damage, want);
    ASSERT_TRUE(s.redo());
    EXPECT_EQ(s.docs[0].damage, want);
  }
}

TEST(RepaintDamage, NoteInertInsertLeavesOtherCasesAlone) {
  // A session without documents has no entry to write damage to; all three note functions must
  // return without touching the empty list.
  Session none;
  lm::note_inert_insert(none, LayerId{});  // no document: nothing happens
  lm::note_damage(none, fixture().doc, {});
  lm::note_insert(none, fixture().doc);
  EXPECT_TRUE(none.docs.empty());

  const Fixture f = fixture();
  Session s;
  s.add_document(f.doc);
  apply(s, "Opacity", [&](Document& d) { d.layer_mut(f.base)->opacity = 0.5f; });
  // A freshly drawn id belongs to no layer of the document. The note then finds nothing it may
  // narrow, and the whole-document damage of the opacity edit stays.
  lm::note_inert_insert(s, LayerId::next());  // not in the tree
  EXPECT_EQ(s.docs[0].damage, Damage::whole_document());
}

// Pasting layers: the damage is exactly what the new layers draw, clipped to the canvas;
// undo and redo, which allow no insertion, repaint everything.
TEST(RepaintDamage, PastedLayers) {
  // `want` is the damage after note_insert has narrowed the transaction's answer. Whole document
  // in that column means that the paste could not be bounded.
  struct Case {
    const char* name;
    std::function<Layer()> make;
    bool below_clipped;  // pasted directly below a clipped layer
    Damage want;
  };
  const Case cases[] = {
      {"pixel layer reaching off the canvas", [] { return pixels("pasted", {180, -10, 230, 30}); }, false,
       Damage::area({180, 0, 200, 30})},
      {"group of two pixel layers", [] {
         // The group draws only what its children draw, so its damage is the union of (10, 150,
         // 20, 160) and (30, 170, 35, 190), which is (10, 150, 35, 190) and includes the empty
         // strip between them.
         return group("pasted", {pixels("a", {10, 150, 20, 160}), pixels("b", {30, 170, 35, 190})});
       }, false, Damage::area({10, 150, 35, 190})},
      {"pixel layer entirely off the canvas", [] { return pixels("pasted", {300, 300, 310, 310}); }, false,
       Damage::nothing()},
      {"pixel layer below a clipped layer", [] { return pixels("pasted", {0, 0, 10, 10}); }, true,
       Damage::whole_document()},
      {"clipped pixel layer below a clipped layer", [] {
         // A clipped layer pasted under the clipped group joins the same run: base remains the
         // clipping base of both. Nothing changes its base, so the paste can be bounded, unlike
         // the unclipped paste in the row before.
         Layer l = pixels("pasted", {0, 0, 10, 10});
         l.clipped = true;
         return l;
       }, true, Damage::area({0, 0, 10, 10})},
      {"pixel layer leaving colour channels out", [] {
         Layer l = pixels("pasted", {0, 0, 10, 10});
         l.excluded_channels = 2;
         return l;
       }, false, Damage::whole_document()},
      {"group holding video", [] {
         // The video sits on a child, so the check for layers that cannot be bounded has to look
         // inside groups and not only at the pasted layer itself.
         Layer l = pixels("v", {0, 0, 10, 10});
         l.video = video::VideoData{};
         return group("pasted", {std::move(l)});
       }, false, Damage::whole_document()},
      {"adjustment layer", [] { return invert_layer(); }, false, Damage::whole_document()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f = fixture();
    // Same arrangement as for empty layers: the paste goes above base, directly under the clipped
    // group.
    if (c.below_clipped) f.doc.layer_mut(f.g)->clipped = true;
    Session s;
    s.add_document(f.doc);
    const std::shared_ptr<const Document> before = s.docs[0].doc;
    apply(s, "Paste", [&](Document& d) { d.insert_above(f.base, c.make()); });
    EXPECT_EQ(s.docs[0].damage, Damage::whole_document());
    // note_insert is given the state before the paste and finds the new layers by comparison, so
    // it needs no ids. It must run after the edit, because it replaces the damage which that edit
    // has set.
    lm::note_insert(s, *before);
    EXPECT_EQ(s.docs[0].damage, c.want);
    // Only rows with an area go on. There the whole-document damage from undo and redo clearly
    // differs from the narrowed one, which shows that the command's note is not carried over to
    // the history.
    if (c.want == Damage::whole_document() || c.want == Damage::nothing()) continue;
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.docs[0].damage, Damage::whole_document());
    ASSERT_TRUE(s.redo());
    EXPECT_EQ(s.docs[0].damage, Damage::whole_document());
  }
}

TEST(RepaintDamage, LayersDamage) {
  // A bounded answer is a rectangle, possibly empty; an absent one means that no bound can be
  // given and everything has to be repainted.
  const Fixture f = fixture();
  Document d = f.doc;
  d.layer_mut(f.base)->opacity = 0.5f;
  EXPECT_EQ(lm::layers_damage(f.doc, d, {f.base}), (Rect{0, 0, 100, 40}));
  // Only base was edited, yet inner counts too: the function takes the bounds of every listed
  // layer and does not ask whether that layer changed. The union of (0, 0, 100, 40) and (120, 120,
  // 150, 160) is (0, 0, 150, 160).
  EXPECT_EQ(lm::layers_damage(f.doc, d, {f.base, f.inner}), (Rect{0, 0, 150, 160}));
  EXPECT_EQ(lm::layers_damage(f.doc, d, {f.g}), (Rect{120, 120, 150, 160}));
  // No layers means no damage, an empty rectangle. An unknown id, in the next check, gives no
  // bound at all. Callers have to keep the two apart: one repaints nothing, the other everything.
  EXPECT_EQ(lm::layers_damage(f.doc, d, {}), Rect{});
  EXPECT_EQ(lm::layers_damage(f.doc, d, {LayerId::next()}), std::nullopt);

  // A layer that exists only in the new state (or only in the old) has no bound.
  Document added = f.doc;
  // Without a layer to insert above, the new one goes on top of the stack.
  const LayerId fresh = added.insert_above(std::nullopt, pixels("fresh", {1, 1, 2, 2}));
  EXPECT_EQ(lm::layers_damage(f.doc, added, {fresh}), std::nullopt);
  EXPECT_EQ(lm::layers_damage(added, f.doc, {fresh}), std::nullopt);

  // An adjustment layer reaches everything below it; so does a pass-through group holding
  // one, while a normal group keeps it inside.
  Document adj = f.doc;
  const LayerId inv = adj.insert_above(f.base, invert_layer());
  // The document is compared with itself and still gets no bound, because the answer is about the
  // reach of the listed layer and not about a difference between the states.
  EXPECT_EQ(lm::layers_damage(adj, adj, {inv}), std::nullopt);
  Document pass = f.doc;
  pass.layer_mut(f.g)->blend = BlendMode::PassThrough;
  EXPECT_EQ(lm::layers_damage(pass, pass, {f.g}), (Rect{120, 120, 150, 160}));
  pass.insert_above(f.inner, invert_layer());
  EXPECT_EQ(lm::layers_damage(pass, pass, {f.g}), std::nullopt);
  // The adjustment above inner does not widen the answer for inner itself. Only a list that names
  // the adjustment, or the pass-through group holding it, loses its bound.
  EXPECT_EQ(lm::layers_damage(pass, pass, {f.inner}), (Rect{120, 120, 150, 160}));
  pass.layer_mut(f.g)->blend = BlendMode::Normal;
  EXPECT_EQ(lm::layers_damage(pass, pass, {f.g}), (Rect{120, 120, 150, 160}));

  // Each document's bounds are clipped to its own canvas.
  Document small = f.doc;
  // The canvas shrinks to 60 x 30. Base is cut from (0, 0, 100, 40) to (0, 0, 60, 30), and top at
  // (50, 50, 60, 60) falls wholly outside, so it adds nothing to the union.
  small.width = 60;
  small.height = 30;
  EXPECT_EQ(lm::layers_damage(small, small, {f.base, f.top}), (Rect{0, 0, 60, 30}));
}

// Moving two layers by one offset: the union of both layers' bounds before and after,
// from the command's note and from undo and redo alike.
TEST(RepaintDamage, MovingLayers) {
  const Fixture f = fixture();
  Session s;
  s.add_document(f.doc);
  const std::shared_ptr<const Document> before = s.docs[0].doc;
  apply(s, "Move", [&](Document& d) {
    for (const LayerId id : {f.base, f.top}) {
      Surface& px = pixels_of(*d.layer_mut(id));
      // content_bounds is taken from the surface before the move, so the whole painted area is
      // shifted by (10, 5).
      px = px.translated(10, 5, px.content_bounds());
    }
  });
  EXPECT_EQ(s.docs[0].damage, Damage::whole_document());
  lm::note_damage(s, *before, {f.base, f.top});
  // Base goes from (0, 0, 100, 40) to (10, 5, 110, 45) and top from (50, 50, 60, 60) to (60, 55,
  // 70, 65). The union of all four rectangles is (0, 0, 110, 65).
  const Damage moved = Damage::area({0, 0, 110, 65});
  EXPECT_EQ(s.docs[0].damage, moved);
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.docs[0].damage, moved);
  ASSERT_TRUE(s.redo());
  EXPECT_EQ(s.docs[0].damage, moved);

  // Against an old state of another canvas size the damage stays as the edit set it.
  apply(s, "Canvas", [](Document& d) { d.width = 400; });
  // Taken after the canvas change and before the second move, so it has the same width of 400 as
  // the state it will be compared with.
  const std::shared_ptr<const Document> wide = s.docs[0].doc;
  apply(s, "Move", [&](Document& d) {
    Surface& px = pixels_of(*d.layer_mut(f.top));
    px = px.translated(1, 0, px.content_bounds());
  });
  // `before` still has a width of 200 against the present 400, so this note must leave the
  // whole-document damage alone. The next one uses `wide` and narrows it: top moves from (60, 55,
  // 70, 65) to (61, 55, 71, 65), and the union is (60, 55, 71, 65).
  lm::note_damage(s, *before, {f.top});
  EXPECT_EQ(s.docs[0].damage, Damage::whole_document());
  lm::note_damage(s, *wide, {f.top});
  EXPECT_EQ(s.docs[0].damage, Damage::area({60, 55, 71, 65}));
}

TEST(RepaintDamage, ReorderAndInertDeletion) {
  const Fixture f = fixture();
  Session s;
  s.add_document(f.doc);
  apply(s, "Arrange", [&](Document& d) { ASSERT_TRUE(d.shift(f.base, 1)); });
  // Each pass checks the damage left by the action before it and then triggers the next one: first
  // the edit's damage, then that of the undo, then that of the redo. The third pass ends with an
  // undo whose damage is not checked.
  for (int step = 0; step < 3; ++step) {
    EXPECT_EQ(s.docs[0].damage, Damage::whole_document()) << step;
    ASSERT_TRUE(step % 2 == 0 ? s.undo() : s.redo());
  }

  // An empty layer deleted: the deletion repaints everything (the count changed), its
  // undo and redo nothing.
  Document with_empty = f.doc;
  // The id is kept because the document is moved into the session before the layer is deleted.
  const LayerId empty = with_empty.insert_above(f.base, Layer::raster("empty", kRgba8));
  Session t;
  t.add_document(std::move(with_empty));
  apply(t, "Delete Layer", [&](Document& d) { ASSERT_TRUE(d.remove(empty).has_value()); });
  EXPECT_EQ(t.docs[0].damage, Damage::whole_document());
  // Undo and redo compare the two layer lists and may pass over the inert layer, so they can do
  // better than the transaction, which sees only that the layer count changed.
  ASSERT_TRUE(t.undo());
  EXPECT_EQ(t.docs[0].damage, Damage::nothing());
  ASSERT_TRUE(t.redo());
  EXPECT_EQ(t.docs[0].damage, Damage::nothing());

  // A layer found elsewhere in the old list is not an insertion, even where insertions
  // are allowed: an empty top layer that moved to the bottom and gained pixels.
  Document old_order = f.doc;
  Document new_order = f.doc;
  old_order.insert_above(std::nullopt, Layer::raster("e", kRgba8));
  // The inserted copy keeps its id, so the comparison can recognise the layer at the bottom as the
  // one that lay on top in the old list.
  new_order.layers.insert(new_order.layers.begin(), old_order.layers.back());
  pixels_of(new_order.layers.front()).write_pixel(3, 3, Colour{1, 1, 1, 1});
  // Guards the setup. If the old layer were not inert, the missing bound below could come from its
  // removal, and the test would no longer show that a moved layer is refused as an insertion.
  ASSERT_TRUE(lm::inert_at(old_order.layers, old_order.layers.size() - 1));
  EXPECT_EQ(lm::damage_between(old_order, new_order, true), std::nullopt);
  EXPECT_EQ(lm::damage_between(old_order, new_order, false), std::nullopt);

  // Deleting a layer with pixels is never bounded.
  apply(t, "Delete Layer", [&](Document& d) { ASSERT_TRUE(d.remove(f.top).has_value()); });
  // Undoing the deletion brings a layer with pixels back, and undo allows no insertions, so the
  // whole document is repainted.
  ASSERT_TRUE(t.undo());
  EXPECT_EQ(t.docs[0].damage, Damage::whole_document());
}

// A group's effects are drawn from all its children together, so a change of any child
// repaints the group with its effects, before and after: from undo and redo, and from
// layers_damage of the child alone. Without effects only the child's bounds count (above).
TEST(RepaintDamage, ChildOfAGroupWithEffects) {
  // The rows cover a change of the child's pixels, on and off the canvas, of its settings, and of
  // the list of children. All of them must come out as damage of the group.
  struct Case {
    const char* name;
    std::function<void(Document&, const Fixture&)> edit;
  };
  const Case cases[] = {
      {"pixels written", [](Document& d, const Fixture& f) {
         pixels_of(*d.layer_mut(f.inner)).fill_rect({150, 150, 160, 170}, Colour{1, 1, 0, 1});
       }},
      {"pixels written off the canvas", [](Document& d, const Fixture& f) {
         // The canvas ends at row 200 and these pixels start at row 205, so they are not visible
         // themselves, but the group's effects are still computed from them.
         pixels_of(*d.layer_mut(f.inner)).fill_rect({180, 205, 190, 215}, Colour{1, 1, 0, 1});
       }},
      {"opacity", [](Document& d, const Fixture& f) { d.layer_mut(f.inner)->opacity = 0.5f; }},
      {"hidden", [](Document& d, const Fixture& f) { d.layer_mut(f.inner)->visible = false; }},
      {"a layer with pixels added", [](Document& d, const Fixture& f) {
         d.insert_above(f.inner, pixels("added", {125, 125, 130, 130}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f = fixture();
    // Added to the fixture before the session gets the document, so the shadow is present before
    // and after each edit and is not itself the change. A distance of 30 thrown diagonally is
    // about 21 pixels along each axis, since 30 divided by the square root of 2 is 21.2.
    f.doc.layer_mut(f.g)->effects->items.push_back(drop_shadow(30, 0));
    Session s;
    s.add_document(f.doc);
    const std::shared_ptr<const Document> before = s.docs[0].doc;
    apply(s, c.name, [&](Document& d) { c.edit(d, f); });
    const std::shared_ptr<const Document> after = s.docs[0].doc;
    // The answer for the group itself is the reference that the other ways of asking are compared
    // with below.
    const auto group = lm::layers_damage(*before, *after, {f.g});
    ASSERT_TRUE(group.has_value());
    // The shadow lies 21 pixels right of and below the child.
    EXPECT_GE(group->x1, 171);
    // The child ends at (150, 160), so with the shadow's offset the damage must reach at least 150
    // + 21 = 171 to the right and 160 + 21 = 181 downwards. Larger values pass, because some rows
    // add pixels to the group.
    EXPECT_GE(group->y1, 181);
    const bool inserted = std::string_view(c.name) == "a layer with pixels added";
    EXPECT_EQ(lm::damage_between(*before, *after, true), group);
    // Going backwards, the row with an added layer becomes a deletion. It is asked with insertions
    // allowed, to show that this permission does not cover a removed layer with pixels. The other
    // rows are asked without it and must give the group's damage as before.
    EXPECT_EQ(lm::damage_between(*after, *before, inserted), inserted ? std::nullopt : group);
    // The added layer is missing from the old state, and undo cannot bound the removal of pixels,
    // so the remaining checks do not apply to that row.
    if (inserted) continue;
    // Asked for the child alone, the function has to widen the answer to the enclosing group,
    // because the shadow of the whole group depends on this child.
    EXPECT_EQ(lm::layers_damage(*before, *after, {f.inner}), group);
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.docs[0].damage, Damage::area(*group));
    ASSERT_TRUE(s.redo());
    EXPECT_EQ(s.docs[0].damage, Damage::area(*group));
  }
}

// The walks give up at 256 levels of nesting, even for identical trees; deeper trees are
// answered without exhausting the stack.
TEST(RepaintDamage, DeepTrees) {
  // The two depths sit on either side of the limit: 255 is the last one still answered, 256 the
  // first one given up.
  for (const std::size_t depth : {std::size_t{255}, std::size_t{256}}) {
    SCOPED_TRACE(depth);
    Document a = Document::create("d", 50, 50, ColorMode::Rgb, SampleType::U8);
    a.layers.push_back(deep_chain_util::deep_chain(depth));
    const Document b = a;
    // A tree that is too deep is reported as different even though b is a plain copy of a. This
    // errs towards repainting too much, so no change is lost.
    const bool within = depth < 256;
    EXPECT_EQ(lm::same_pixels_walk(a.layers, b.layers, 0), within);
    EXPECT_EQ(lm::same_pixels(a, b), within);
    Document c = a;
    // The change is made at the very bottom of the chain, so the walk must get through every level
    // before it can find it.
    pixels_of(deep_chain_util::innermost(c.layers[0])).write_pixel(4, 4, Colour{0, 1, 0, 1});
    const auto d = lm::damage_between(a, c, false);
    if (within) {
      // The innermost layer begins at (1, 2), and the pixel at (4, 4) ends at the exclusive edges
      // 5 and 5, which gives (1, 2, 5, 5).
      EXPECT_EQ(d, (Rect{1, 2, 5, 5}));
    } else {
      EXPECT_EQ(d, std::nullopt);
    }
  }
  Document deep = Document::create("d", 50, 50, ColorMode::Rgb, SampleType::U8);
  // Far beyond the limit, this depth would overflow the stack if a walk kept recursing. The three
  // calls below must stop early and give their cautious answers: not the same, no bound, not
  // contained.
  deep.layers.push_back(deep_chain_util::deep_chain(testing::scaled(40'000, 10'000)));
  const Document copy = deep;
  EXPECT_FALSE(lm::same_pixels(deep, copy));
  EXPECT_EQ(lm::damage_between(deep, copy, true), std::nullopt);
  EXPECT_FALSE(lm::added_bounds::contained(deep.layers[0], 0));
}

// ---- The equality rules ----------------------------------------------------------------

TEST(RenderEquality, DocumentSettings) {
  // The base already has a profile and an alpha channel, so that rows can change, copy or remove
  // them and not just add them.
  Document base = Document::create("d", 64, 48, ColorMode::Rgb, SampleType::U8);
  base.icc_profile = make_shared_bytes({1, 2, 3});
  AlphaChannel ch;
  ch.name = "Alpha 1";
  // The painted area makes sure that tile (0, 0) is stored, which the row that rewrites a channel
  // tile depends on.
  ch.surface.fill_rect({0, 0, 10, 10}, std::array<float, 1>{1});
  base.channels.push_back(ch);
  struct Case {
    const char* name;
    std::function<void(Document&)> edit;
    bool equal;
  };
  const Case cases[] = {
      {"copy", [](Document&) {}, true},
      {"name, guides, selection, metadata, notes", [](Document& d) {
         // None of these is part of the rendered picture, so changing them together must still
         // count as equal.
         d.name = "x";
         d.guides.vertical.push_back(3);
         d.selection = Surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
         d.metadata.xmp = "<x/>";
         d.notes.emplace_back();
       }, true},
      {"width", [](Document& d) { d.width = 65; }, false},
      {"height", [](Document& d) { d.height = 47; }, false},
      {"resolution", [](Document& d) { d.resolution = 300.0f; }, false},
      {"mode", [](Document& d) { d.mode = ColorMode::Lab; }, false},
      {"depth", [](Document& d) { d.depth = SampleType::U16; }, false},
      {"profile removed", [](Document& d) { d.icc_profile = nullptr; }, false},
      {"profile bytes changed", [](Document& d) { d.icc_profile = make_shared_bytes({1, 2, 4}); }, false},
      {"profile copied", [](Document& d) { d.icc_profile = make_shared_bytes({1, 2, 3}); }, true},
      {"channel added", [](Document& d) { d.channels.emplace_back(); }, false},
      {"channel renamed", [](Document& d) { d.channels[0].name = "Alpha 2"; }, false},
      {"channel opacity", [](Document& d) { d.channels[0].opacity = 0.7f; }, false},
      {"channel colour", [](Document& d) { d.channels[0].color.c[0] = 1.0f; }, false},
      {"channel indicates", [](Document& d) { d.channels[0].indicates = ColorIndicates::SelectedAreas; }, false},
      {"channel made spot", [](Document& d) { d.channels[0].spot = std::pair{Color{}, 0.5f}; }, false},
      {"channel tile rewritten", [](Document& d) { rewrite_tile(d.channels[0].surface, 0, 0); }, false},
      {"global light angle", [](Document& d) { d.global_light.angle = 90.0f; }, false},
      {"global light altitude", [](Document& d) { d.global_light.altitude = 10.0f; }, false},
      {"quick mask on", [](Document& d) { d.quick_mask = AlphaChannel{}; }, false},
      {"pattern added", [](Document& d) {
         d.patterns.push_back(pattern::Pattern::create("p", Surface(kRgba8), 1, 1));
       }, false},
      {"colour table", [](Document& d) { d.color_table = mode::ColorTable{}; }, false},
      {"duotone", [](Document& d) { d.duotone = mode::Duotone{}; }, false},
      {"layers are not compared", [](Document& d) { d.layers.push_back(pixels("l", {0, 0, 1, 1})); }, true},
  };
  for (const Case& c : cases) {
    Document d = base;
    c.edit(d);
    // Asked in both directions, because a check that looks only at what the first document has
    // would miss a channel or pattern that exists only in the second.
    EXPECT_EQ(lm::doc_pixels_equal(base, d), c.equal) << c.name;
    EXPECT_EQ(lm::doc_pixels_equal(d, base), c.equal) << c.name;
  }
  // Resolution by bit pattern: 0 and -0 differ; a NaN light never equals itself.
  Document zero = base, negative = base;
  // Both documents would pass an ordinary float comparison, as 0 equals -0 there. Surface default
  // pixels are compared by value instead and do treat the two zeros as equal.
  zero.resolution = 0.0f;
  negative.resolution = -0.0f;
  EXPECT_FALSE(lm::doc_pixels_equal(zero, negative));
  Document nan = base;
  // The same object is passed on both sides, so this shows that document settings get no shortcut
  // by identity, unlike single layers.
  nan.global_light.angle = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(lm::doc_pixels_equal(nan, nan));
  Document qa = base, qb = base;
  // Two quick masks created separately with default settings are equal, so the comparison looks at
  // their contents and not just at whether one is present.
  qa.quick_mask = AlphaChannel{};
  qb.quick_mask = AlphaChannel{};
  EXPECT_TRUE(lm::doc_pixels_equal(qa, qb));
  qb.quick_mask->opacity = 0.1f;
  EXPECT_FALSE(lm::doc_pixels_equal(qa, qb));
}

// One row per field of a layer: what renaming, locking, labelling and linking change is
// never compared; everything that draws is.
TEST(RenderEquality, LayerFields) {
  // The layer is 300 pixels wide so that it reaches into a second tile, (1, 0), which one of the
  // rows rewrites. The mask below is needed by the rows that change mask settings.
  Layer base = pixels("L", {0, 0, 300, 10});
  base.mask = LayerMask::reveal_all();
  pixels_of(base).write_pixel(1, 1, Colour{0, 0, 0, 1});
  // `equal` states whether the comparison of one layer may ignore the change. A new field that
  // affects drawing needs a row with false here, or forgetting it in the comparison would go
  // unnoticed.
  struct Case {
    const char* name;
    std::function<void(Layer&)> edit;
    bool equal;
  };
  const Case cases[] = {
      {"copy", [](Layer&) {}, true},
      {"name", [](Layer& l) { l.name = "M"; }, true},
      {"locks", [](Layer& l) { l.locks = Locks{true, true, true, true, true}; }, true},
      {"label", [](Layer& l) { l.label = LabelColor::Red; }, true},
      {"link group", [](Layer& l) { l.link_group = 3; }, true},
      {"PSD id", [](Layer& l) { l.psd_id = 5; }, true},
      {"PSD blocks", [](Layer& l) { l.psd_blocks.push_back(PsdBlock{}); }, true},
      {"video (left to the walks)", [](Layer& l) { l.video = video::VideoData{}; }, true},
      {"id", [](Layer& l) { l.id = LayerId::next(); }, false},
      {"visible", [](Layer& l) { l.visible = false; }, false},
      {"blend", [](Layer& l) { l.blend = BlendMode::Screen; }, false},
      {"opacity", [](Layer& l) { l.opacity = 0.99f; }, false},
      {"fill opacity", [](Layer& l) { l.fill_opacity = 0.0f; }, false},
      {"clipped", [](Layer& l) { l.clipped = true; }, false},
      {"mask removed", [](Layer& l) { l.mask = std::nullopt; }, false},
      {"mask disabled", [](Layer& l) { l.mask->enabled = false; }, false},
      {"mask unlinked", [](Layer& l) { l.mask->linked = false; }, false},
      {"mask density", [](Layer& l) { l.mask->density = 0.5f; }, false},
      {"mask feather", [](Layer& l) { l.mask->feather = 2.0f; }, false},
      {"mask pixel", [](Layer& l) { l.mask->surface.write_pixel(0, 0, std::array<float, 1>{0}); }, false},
      {"mask copied", [](Layer& l) { l.mask = LayerMask(*l.mask); }, true},
      {"vector mask", [](Layer& l) { l.vector_mask = VectorMask{}; }, false},
      {"effect added", [](Layer& l) { l.effects->items.push_back(drop_shadow(1, 1)); }, false},
      {"effects switched off", [](Layer& l) { l.effects->enabled = false; }, false},
      {"excluded channels", [](Layer& l) { l.excluded_channels = 1; }, false},
      {"blend if", [](Layer& l) { l.blend_if.set(0, blend_if::RangePair{{blend_if::BlendRange{{10, 10}, {255, 255}}, {}}}); }, false},
      {"advanced blending", [](Layer& l) { l.advanced.knockout = advanced::Knockout::deep; }, false},
      {"content kind", [](Layer& l) { l.content = LayerContent(LayerContent::Group{}); }, false},
      {"pixel written", [](Layer& l) { pixels_of(l).write_pixel(2, 2, Colour{1, 1, 1, 1}); }, false},
      {"second tile rewritten unchanged", [](Layer& l) { rewrite_tile(pixels_of(l), 1, 0); }, false},
      {"fill cache", [](Layer& l) { l.fill_cache = FillCache{Fill{}, Surface(kRgba8)}; }, false},
  };
  // Every row starts from a copy of the same base, so the one edit is the only difference between
  // the two layers.
  for (const Case& c : cases) {
    Layer l = base;
    c.edit(l);
    EXPECT_EQ(lm::layer_pixels_equal(base, l), c.equal) << c.name;
    EXPECT_EQ(lm::layer_pixels_equal(l, base), c.equal) << c.name;
  }
  // A NaN never equals a NaN of another record, but one record is the same layer.
  Layer nan = base;
  nan.opacity = std::numeric_limits<float>::quiet_NaN();
  const Layer nan_copy = nan;
  // The copy holds the same NaN but is a separate record, so the field comparison fails. The next
  // check passes the same object twice and must succeed before any field is looked at.
  EXPECT_FALSE(lm::layer_pixels_equal(nan, nan_copy));
  EXPECT_TRUE(lm::layer_pixels_equal(nan, nan));
}

// The walks pass over the blocks two trees share: a layer there is one record in both
// states, so it renders the same even with a NaN setting; a copy of it in a block of its
// own still compares by value.
TEST(RenderEquality, ALayerInASharedBlockIsTheSameLayer) {
  Document d = Document::create("d", 64, 64, ColorMode::Rgb, SampleType::U8);
  // So many layers are used to spread the list over several blocks, so that an edit in one block
  // leaves others shared.
  for (int i = 0; i < 150; ++i) d.layers.push_back(pixels("p" + std::to_string(i), Rect{i % 60, 0, 4, 4}));
  d.layers[70].opacity = std::numeric_limits<float>::quiet_NaN();
  d.layers.push_back(group("g", LayerList{pixels("in", Rect{0, 0, 8, 8})}));
  child(d.layers.back(), 0).opacity = std::numeric_limits<float>::quiet_NaN();
  // Copying the document leaves the blocks of its layer lists shared, including those of the
  // nested group, so both NaN layers are one record in the two states.
  const Document copy = d;
  EXPECT_TRUE(lm::same_pixels(d, copy));
  // The expected value is a present but empty rectangle: nothing to repaint. An absent value would
  // mean the opposite, that no bound could be found.
  EXPECT_EQ(lm::damage_between(d, copy, false), std::optional<Rect>(Rect{}));
  EXPECT_EQ(lm::damage_between(d, copy, true), std::optional<Rect>(Rect{}));

  Document edited = copy;
  // Renaming layer 71 is irrelevant to the picture. It matters only because writing to it copies
  // the block, which turns the neighbouring layer 70 into a separate record whose NaN opacity no
  // longer compares equal.
  edited.layers[71].name = "renamed";  // the block holding layer 70 is copied
  EXPECT_FALSE(lm::same_pixels(d, edited));
  // (A NaN opacity draws nothing, so the copy's damage is bounded and empty.)
  EXPECT_EQ(lm::damage_between(d, edited, false), std::optional<Rect>(Rect{}));
}

// A layer list with every layer copied into blocks of its own, at every level.
LayerList unshared(const LayerList& list) {
  // Collecting the layers in a plain vector and building a new list from it gives the list blocks
  // of its own. The copied layers keep their ids and share their surfaces' tiles with the
  // originals, so by value nothing differs.
  std::vector<Layer> out;
  for (const Layer& l : list) {
    out.push_back(l);
    // The recursion works on the copy in `out`, so the group in the source list keeps its own
    // children.
    if (auto* g = std::get_if<LayerContent::Group>(&out.back().content.value)) g->children = unshared(g->children);
  }
  return LayerList(std::move(out));
}

// The document settings are simply copied; only the layer tree is rebuilt.
Document unshared(const Document& d) {
  Document out = d;
  out.layers = unshared(d.layers);
  return out;
}

// Over random trees and edits, the walks answer for two states sharing blocks what they
// answer for copies of them that share none (no NaN here: only there do the two differ).
TEST(RepaintDamage, SharedBlocksAnswerAsAWalkOfEveryLayer) {
  // The sharing of blocks is an optimisation of the walks, and this test treats the walk over
  // unshared copies as the reference answer.
  const int rounds = static_cast<int>(testing::scaled(200, 40));
  std::mt19937 rng(198);
  // Returns a value from 0 to n - 1. `n` must not be zero, because n - 1 would then wrap round to
  // the largest value.
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  for (int round = 0; round < rounds; ++round) {
    Document a = Document::create("d", 64, 64, ColorMode::Rgb, SampleType::U8);
    // Between 1 and 260 layers, so there are short lists as well as lists long enough for an edit
    // to leave many layers in shared blocks.
    const std::size_t n = 1 + pick(260);
    for (std::size_t i = 0; i < n; ++i) {
      const int x = static_cast<int>(pick(60)), y = static_cast<int>(pick(60));
      if (pick(12) == 0) {
        Layer g = group("g" + std::to_string(i), LayerList{pixels("c", Rect{x, y, 3, 3}), Layer::raster("e", kRgba8)});
        if (pick(3) == 0) g.effects->items.push_back(drop_shadow(2, 1));
        a.layers.push_back(std::move(g));
      } else {
        a.layers.push_back(pick(3) == 0 ? Layer::raster("empty", kRgba8) : pixels("p", Rect{x, y, 4, 4}));
        if (pick(150) == 0) a.layers.back().video = video::VideoData{};  // the walks give up on video
      }
    }
    Document b = a;
    // The list has at least one layer, so there is a valid position to pick. The insertions put
    // the new layer before this position and the deletion removes the layer at it.
    const std::size_t at = pick(b.layers.size());
    // Eight outcomes, 0 to 7; the last is handled by the default branch. Painting and the child
    // edit do nothing if the chosen layer is not of the right kind, which just adds further rounds
    // without a change.
    const int edit = static_cast<int>(pick(8));
    std::string what;
    switch (edit) {
      case 0: what = "nothing"; break;
      case 1: what = "paint"; if (auto* px = b.layers[at].content.get_if<LayerContent::Raster>()) px->write_pixel(1, 1, Colour{0, 1, 0, 1}); break;
      case 2: what = "opacity"; b.layers[at].opacity = 0.5f; break;
      case 3: what = "rename"; b.layers[at].name = "other"; break;
      case 4: what = "add"; b.layers.insert(b.layers.begin() + static_cast<std::ptrdiff_t>(at), pixels("new", Rect{5, 5, 2, 2})); break;
      case 5: what = "add empty"; b.layers.insert(b.layers.begin() + static_cast<std::ptrdiff_t>(at), Layer::raster("new", kRgba8)); break;
      case 6: what = "delete"; b.layers.erase(b.layers.begin() + static_cast<std::ptrdiff_t>(at)); break;
      default:
        what = "a group's child";
        if (auto* g = std::get_if<LayerContent::Group>(&b.layers[at].content.value); g && !g->children.empty())
          g->children[0].visible = false;
        break;
    }
    // The copies are made after the edit, so a and b still share every block the edit did not
    // touch, while ua and ub share none.
    const Document ua = unshared(a), ub = unshared(b);
    // Names the round, the edit and its position, so that a failure among the random documents can
    // be traced.
    const std::string where = "round " + std::to_string(round) + " (" + what + " at " + std::to_string(at) + ")";
    ASSERT_EQ(lm::same_pixels(a, b), lm::same_pixels(ua, ub)) << where;
    ASSERT_EQ(lm::same_pixels(b, a), lm::same_pixels(ub, ua)) << where;
    // Both settings and both directions are compared, because insertions are treated differently
    // going forwards and backwards.
    for (const bool insertions : {false, true}) {
      ASSERT_EQ(lm::damage_between(a, b, insertions), lm::damage_between(ua, ub, insertions)) << where;
      ASSERT_EQ(lm::damage_between(b, a, insertions), lm::damage_between(ub, ua, insertions)) << where;
    }
  }
}

// The rows start from different layers here, so each carries its own base layer next to the edit.
TEST(RenderEquality, ContentKinds) {
  struct Case {
    const char* name;
    Layer a;
    std::function<void(Layer&)> edit;
    bool equal;
  };
  Layer g = group("g", {pixels("c", {0, 0, 1, 1})});
  Layer adj = invert_layer();
  Layer fill = Layer::create("f", LayerContent(Fill{Fill::Solid{Color{}}}));
  Layer cached = fill;
  cached.fill_cache = FillCache{Fill{Fill::Solid{Color{}}}, Surface(kRgba8)};
  // The cache needs a stored tile at (0, 0) for the row that rewrites it.
  cached.fill_cache->surface.fill_rect({0, 0, 4, 4}, Colour{0, 0, 0, 1});
  const Case cases[] = {
      {"group shown open", g, [](Layer& l) { l.content.get<LayerContent::Group>().expanded = true; }, true},
      {"group children (left to the walks)", g, [](Layer& l) { child(l, 0).opacity = 0.1f; }, true},
      {"group made an artboard", g, [](Layer& l) {
         l.content.get<LayerContent::Group>().artboard = comps::Artboard{Rect{0, 0, 9, 9}, {}, ""};
       }, false},
      {"adjustment kind", adj, [](Layer& l) { l.content = LayerContent(Adjustment(adjust::Posterize{})); }, false},
      {"adjustment copied", adj, [](Layer& l) { l.content = LayerContent(Adjustment(adjust::Invert{})); }, true},
      {"fill colour", fill, [](Layer& l) {
         // Only the first colour component changes, from the default colour to full red, and that
         // is enough to make the fill differ.
         l.content = LayerContent(Fill{Fill::Solid{Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}}});
       }, false},
      {"fill cache copied", cached, [](Layer& l) { l.fill_cache = FillCache(*l.fill_cache); }, true},
      {"fill cache removed", cached, [](Layer& l) { l.fill_cache = std::nullopt; }, false},
      {"fill cache settings", cached, [](Layer& l) { l.fill_cache->fill = Fill{Fill::Solid{Color{ColorMode::Lab, {}, 1}}}; }, false},
      {"fill cache tile rewritten", cached, [](Layer& l) { rewrite_tile(l.fill_cache->surface, 0, 0); }, false},
  };
  for (const Case& c : cases) {
    Layer b = c.a;
    c.edit(b);
    EXPECT_EQ(lm::layer_pixels_equal(c.a, b), c.equal) << c.name;
  }
}

TEST(RenderEquality, Surfaces) {
  Surface painted(kRgba8);
  // At 300 pixels wide the painted area needs tiles (0, 0) and (1, 0). The rows that move or
  // rewrite the second tile depend on it.
  painted.fill_rect({0, 0, 300, 20}, Colour{0.2f, 0.4f, 0.6f, 1});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::function<std::pair<Surface, Surface>()> make;
    bool equal;
  };
  const Case cases[] = {
      {"copy", [&] { return std::pair{painted, painted}; }, true},
      {"empty, same format", [] { return std::pair{Surface(kRgba8), Surface(kRgba8)}; }, true},
      {"sample type", [] { return std::pair{Surface(kRgba8), Surface(kRgbF32)}; }, false},
      {"alpha flag", [] {
         return std::pair{Surface(kRgba8), Surface(PixelFormat{ColorMode::Rgb, SampleType::U8, false})};
       }, false},
      {"mode", [] {
         // Both formats are without alpha so that the colour mode is the only difference.
         return std::pair{Surface(PixelFormat{ColorMode::Rgb, SampleType::U8, false}),
                          Surface(PixelFormat{ColorMode::Lab, SampleType::U8, false})};
       }, false},
      {"default pixel", [] {
         // Neither surface stores a tile, so the difference lies in the default pixel alone:
         // transparent in one, opaque black in the other.
         return std::pair{Surface(kRgba8), Surface::with_default(kRgba8, std::vector<float>{0, 0, 0, 1})};
       }, false},
      {"NaN default pixel", [&] {
         // Both surfaces are copies of one original and still compare unequal, since default
         // pixels are compared by value and NaN equals nothing.
         const Surface s = Surface::with_default(kRgbF32, std::vector<float>{nan, 0, 0, 1});
         return std::pair{s, s};
       }, false},
      {"zero and negative zero", [] {
         return std::pair{Surface::with_default(kRgbF32, std::vector<float>{0.0f, 0, 0, 1}),
                          Surface::with_default(kRgbF32, std::vector<float>{-0.0f, 0, 0, 1})};
       }, true},
      {"one tile more", [&] {
         // Row 600 lies outside the painted 20 rows and needs a tile of its own, so the surfaces
         // agree in every tile they have in common and differ only in their number.
         Surface b = painted;
         b.write_pixel(0, 600, Colour{1, 1, 1, 1});
         return std::pair{painted, b};
       }, false},
      {"a tile moved", [&] {
         // The very same tile is taken out and put back at another position. The number of tiles
         // and the tiles themselves agree, so only a comparison of coordinates can notice the
         // move.
         Surface b = painted;
         TileRef t = b.tiles.take(TileCoord{1, 0});
         b.put_tile(TileCoord{2, 0}, std::move(t));
         return std::pair{painted, b};
       }, false},
      {"a tile rewritten unchanged", [&] {
         Surface b = painted;
         rewrite_tile(b, 1, 0);
         return std::pair{painted, b};
       }, false},
      {"a tile written", [&] {
         Surface b = painted;
         b.write_pixel(5, 5, Colour{1, 1, 1, 1});
         return std::pair{painted, b};
       }, false},
  };
  for (const Case& c : cases) {
    const auto [a, b] = c.make();
    EXPECT_EQ(lm::surfaces_equal(a, b), c.equal) << c.name;
    EXPECT_EQ(lm::surfaces_equal(b, a), c.equal) << c.name;
  }
}

TEST(RenderEquality, BlobsTextsAndSmartObjects) {
  // The same block is used below as text record and as embedded file, so that rows can replace it
  // with a copy of equal bytes and expect no difference.
  const SharedBytes abc = make_shared_bytes({1, 2, 3});
  EXPECT_TRUE(lm::blob_equal(*abc, *abc));
  EXPECT_TRUE(lm::blob_equal(*abc, *make_shared_bytes({1, 2, 3})));
  EXPECT_FALSE(lm::blob_equal(*abc, *make_shared_bytes({1, 2})));
  EXPECT_FALSE(lm::blob_equal(*abc, *make_shared_bytes({1, 2, 4})));
  EXPECT_TRUE(lm::blobs_equal(nullptr, nullptr));
  // No record and an empty record are different things, while two separate empty records are
  // equal.
  EXPECT_FALSE(lm::blobs_equal(nullptr, make_shared_bytes({})));
  EXPECT_TRUE(lm::blobs_equal(make_shared_bytes({}), make_shared_bytes({})));

  TextLayer text;
  text.text = "Hello";
  text.cache = Surface(kRgba8);
  // Painting stores tile (0, 0), which the row that rewrites a cache tile needs. The smart
  // object's cache further down is painted for the same reason.
  text.cache->fill_rect({0, 0, 8, 8}, Colour{0, 0, 0, 1});
  text.psd_raw = abc;
  struct TextCase {
    const char* name;
    std::function<void(TextLayer&)> edit;
    bool equal;
  };
  const TextCase text_cases[] = {
      {"copy", [](TextLayer&) {}, true},
      {"PSD record copied", [](TextLayer& t) { t.psd_raw = make_shared_bytes({1, 2, 3}); }, true},
      {"PSD record changed", [](TextLayer& t) { t.psd_raw = make_shared_bytes({9}); }, false},
      {"PSD record dropped", [](TextLayer& t) { t.psd_raw = nullptr; }, false},
      {"text", [](TextLayer& t) { t.text = "Hallo"; }, false},
      {"font", [](TextLayer& t) { t.font_family = "Serif"; }, false},
      {"size", [](TextLayer& t) { t.size_pt = 13.0f; }, false},
      {"colour", [](TextLayer& t) { t.color.c[1] = 0.5f; }, false},
      {"transform", [](TextLayer& t) { t.transform.m[4] = 1.0; }, false},
      {"character runs", [](TextLayer& t) { t.runs.emplace_back(); }, false},
      {"paragraph runs", [](TextLayer& t) { t.paragraphs.emplace_back(); }, false},
      {"shape", [](TextLayer& t) { t.shape.shape = text::TextShape::Box{}; }, false},
      {"orientation", [](TextLayer& t) { t.orientation = text::Orientation::Vertical; }, false},
      {"anti-aliasing", [](TextLayer& t) { t.antialias = text::AntiAlias::None; }, false},
      {"warp", [](TextLayer& t) { t.warp = text::TextWarp{}; }, false},
      {"cache dropped", [](TextLayer& t) { t.cache.reset(); }, false},
      {"cache tile rewritten", [](TextLayer& t) { rewrite_tile(*t.cache, 0, 0); }, false},
  };
  for (const TextCase& c : text_cases) {
    // A copy shares the cache tiles and the PSD record with the original, so before the edit the
    // two are equal.
    TextLayer t = text;
    c.edit(t);
    EXPECT_EQ(lm::texts_equal(text, t), c.equal) << c.name;
  }

  SmartObject smart;
  smart.source = SmartEmbedded{"a.psd", abc};
  // One filter is present from the start, so that rows can change its opacity, blend mode, command
  // and parameters one at a time.
  smart.smart_filters.push_back(SmartFilter{"filter.blur.gaussian", json::Value(json::Object{{"radius", json::Value(2)}})});
  smart.cache = Surface(kRgba8);
  smart.cache->fill_rect({0, 0, 8, 8}, Colour{0, 0, 0, 1});
  smart.filter_mask = LayerMask::reveal_all();
  struct SmartCase {
    const char* name;
    std::function<void(SmartObject&)> edit;
    bool equal;
  };
  const SmartCase smart_cases[] = {
      {"copy", [](SmartObject&) {}, true},
      {"contents id", [](SmartObject& o) { o.contents_id.value = 77; }, true},
      {"embedded file copied", [](SmartObject& o) { o.source = SmartEmbedded{"a.psd", make_shared_bytes({1, 2, 3})}; }, true},
      {"embedded file changed", [](SmartObject& o) { o.source = SmartEmbedded{"a.psd", make_shared_bytes({1})}; }, false},
      {"embedded file name", [](SmartObject& o) { o.source = SmartEmbedded{"b.psd", make_shared_bytes({1, 2, 3})}; }, false},
      {"linked", [](SmartObject& o) { o.source = SmartLinked{"a.psd"}; }, false},
      {"filters off", [](SmartObject& o) { o.filters_enabled = false; }, false},
      {"transform", [](SmartObject& o) { o.transform.m[0] = 2.0; }, false},
      {"filter added", [](SmartObject& o) { o.smart_filters.emplace_back(); }, false},
      {"filter opacity", [](SmartObject& o) { o.smart_filters[0].opacity = 0.5f; }, false},
      {"filter blend", [](SmartObject& o) { o.smart_filters[0].blend = BlendMode::Darken; }, false},
      {"filter command", [](SmartObject& o) { o.smart_filters[0].command = "filter.blur.box"; }, false},
      {"filter parameters", [](SmartObject& o) {
         o.smart_filters[0].params = json::Value(json::Object{{"radius", json::Value(3)}});
       }, false},
      {"filter hidden", [](SmartObject& o) { o.smart_filters[0].visible = false; }, false},
      {"stack mode", [](SmartObject& o) { o.stack_mode = mode::StackMode::Median; }, false},
      {"perspective", [](SmartObject& o) { o.perspective = Homography{}; }, false},
      {"warp", [](SmartObject& o) { o.warp = Warp{}; }, false},
      {"cache tile rewritten", [](SmartObject& o) { rewrite_tile(*o.cache, 0, 0); }, false},
      {"PSD record", [](SmartObject& o) { o.psd_raw = make_shared_bytes({}); }, false},
      {"filter mask density", [](SmartObject& o) { o.filter_mask->density = 0.25f; }, false},
      {"filter mask dropped", [](SmartObject& o) { o.filter_mask.reset(); }, false},
  };
  for (const SmartCase& c : smart_cases) {
    SmartObject o = smart;
    c.edit(o);
    EXPECT_EQ(lm::smarts_equal(smart, o), c.equal) << c.name;
    EXPECT_EQ(lm::smarts_equal(o, smart), c.equal) << c.name;
  }
}

// ---- Inert and contained layers --------------------------------------------------------

TEST(InertLayers, Rules) {
  struct Case {
    const char* name;
    // The edit receives the whole list and not just the tested layer, because whether L is inert
    // also depends on the layer above it.
    std::function<void(LayerList&)> edit;  // of [under, L, over]; L is tested
    bool inert;
  };
  const Case cases[] = {
      {"empty pixels", [](LayerList&) {}, true},
      {"hidden, transparent, pass-through", [](LayerList& v) {
         // None of these settings matters for a layer that has nothing to draw. Pass-through is
         // accepted as well as Normal, while the next row shows that another blend mode is not.
         v[1].visible = false;
         v[1].opacity = 0.0f;
         v[1].fill_opacity = 0.0f;
         v[1].blend = BlendMode::PassThrough;
       }, true},
      {"another blend mode", [](LayerList& v) { v[1].blend = BlendMode::Multiply; }, false},
      {"a stored tile", [](LayerList& v) { pixels_of(v[1]).write_pixel(0, 0, Colour{0, 0, 0, 0}); }, false},
      {"no alpha channel", [](LayerList& v) {
         // Without an alpha channel the surface cannot be transparent, so even a layer with no
         // stored tile covers what lies below it.
         v[1].content = LayerContent(Surface(PixelFormat{ColorMode::Rgb, SampleType::U8, false}));
       }, false},
      {"default pixel not zero", [](LayerList& v) {
         // The default pixel has zero alpha but a colour component of 1. The rule asks for all
         // components to be zero, so this does not count as empty.
         v[1].content = LayerContent(Surface::with_default(kRgba8, std::vector<float>{1, 0, 0, 0}));
       }, false},
      {"empty group", [](LayerList& v) { v[1].content = LayerContent(LayerContent::Group{}); }, true},
      {"group with a child", [](LayerList& v) {
         // The child alone would be inert, but the rule does not look inside groups: having any
         // child is enough to refuse.
         LayerContent::Group g;
         g.children.push_back(Layer::raster("c", kRgba8));
         v[1].content = LayerContent(std::move(g));
       }, false},
      {"artboard", [](LayerList& v) {
         LayerContent::Group g;
         g.artboard = comps::Artboard{};
         v[1].content = LayerContent(std::move(g));
       }, false},
      {"adjustment", [](LayerList& v) { v[1].content = LayerContent(Adjustment(adjust::Invert{})); }, false},
      {"fill", [](LayerList& v) { v[1].content = LayerContent(Fill{}); }, false},
      {"text", [](LayerList& v) { v[1].content = LayerContent(TextLayer{}); }, false},
      {"mask", [](LayerList& v) { v[1].mask = LayerMask::reveal_all(); }, false},
      {"vector mask", [](LayerList& v) { v[1].vector_mask = VectorMask{}; }, false},
      {"enabled effect", [](LayerList& v) { v[1].effects->items.push_back(drop_shadow(0, 1)); }, false},
      {"effects switched off", [](LayerList& v) {
         // The effect stays in the list and only the switch is off, so the rule looks at whether
         // effects are enabled and not at whether the list is empty.
         v[1].effects->items.push_back(drop_shadow(0, 1));
         v[1].effects->enabled = false;
       }, true},
      {"fill cache", [](LayerList& v) { v[1].fill_cache = FillCache{Fill{}, Surface(kRgba8)}; }, false},
      {"video", [](LayerList& v) { v[1].video = video::VideoData{}; }, false},
      {"advanced blending", [](LayerList& v) { v[1].advanced.blendInterior = true; }, false},
      {"base of a clipped layer", [](LayerList& v) { v[2].clipped = true; }, false},
      {"clipped under a clipped layer", [](LayerList& v) {
         // Both layers are clipped, so "under" is the base of the one on top and L is not. L can
         // come or go without changing what the upper layer is clipped to.
         v[1].clipped = true;
         v[2].clipped = true;
       }, true},
      {"clipped itself", [](LayerList& v) { v[1].clipped = true; }, true},
      {"on top", [](LayerList& v) { v.pop_back(); }, true},
  };
  for (const Case& c : cases) {
    // Built anew for every row, since the edits change neighbours, contents and the length of the
    // list.
    LayerList list{pixels("under", {0, 0, 5, 5}), Layer::raster("L", kRgba8),
                            pixels("over", {0, 0, 5, 5})};
    c.edit(list);
    EXPECT_EQ(lm::inert_at(list, 1), c.inert) << c.name;
  }
  const LayerList one{Layer::raster("L", kRgba8)};
  EXPECT_TRUE(lm::inert_at(one, 0));
  // An index past the end is answered with false instead of being read, and so is any index into
  // an empty list.
  EXPECT_FALSE(lm::inert_at(one, 1));
  EXPECT_FALSE(lm::inert_at({}, 0));
}

TEST(InertLayers, ContainedInsertions) {
  // These two layers are used alone and inside groups, so that the same reason for refusal is
  // tested at several depths.
  Layer leaving_out = pixels("x", {0, 0, 1, 1});
  leaving_out.excluded_channels = 4;
  Layer with_video = pixels("v", {0, 0, 1, 1});
  with_video.video = video::VideoData{};
  struct Case {
    const char* name;
    Layer layer;
    bool contained;
  };
  const Case cases[] = {
      {"pixels", pixels("p", {0, 0, 1, 1}), true},
      {"adjustment", invert_layer(), true},
      {"excluded channels", leaving_out, false},
      {"video", with_video, false},
      {"empty group", group("g", {}), true},
      {"group of pixels", group("g", {pixels("a", {0, 0, 1, 1}), group("h", {pixels("b", {0, 0, 1, 1})})}), true},
      {"group holding video deep down", group("g", {group("h", {with_video})}), false},
      {"group holding excluded channels", group("g", {leaving_out}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(lm::added_bounds::contained(c.layer, 0), c.contained) << c.name;
  const Layer p = pixels("p", {0, 0, 1, 1});
  // The second argument is the depth at which the walk starts. A single layer is accepted at 255
  // and refused at 256, the same limit that a chain of groups reaches when the walk starts at 0.
  EXPECT_TRUE(lm::added_bounds::contained(p, 255));
  EXPECT_FALSE(lm::added_bounds::contained(p, 256));
  EXPECT_TRUE(lm::added_bounds::contained(deep_chain_util::deep_chain(255), 0));
  EXPECT_FALSE(lm::added_bounds::contained(deep_chain_util::deep_chain(256), 0));
}

// ---- Against a full re-render ----------------------------------------------------------

using render_diff::changed_pixels;
using render_diff::covers;
using render_diff::describe;
using render_diff::render_all;

// A fixed-seed source of choices, independent of the standard library's distributions.
struct Choices {
  std::mt19937_64 g{0x5eed'da3a'9e01ULL};
  // Gives 0 to n - 1; `n` must not be zero, as it is the divisor.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(g() % n); }
  bool one_in(std::size_t n) { return below(n) == 0; }
  // Shifting by 40 keeps the top 24 of 64 bits, which a float represents exactly. Dividing by 2^24
  // gives values from 0 up to, but not including, 1.
  float unit() { return static_cast<float>(g() >> 40) / static_cast<float>(1ULL << 24); }
  // Alpha starts at 0.3, so a painted colour is not fully transparent and an edit has a chance to
  // show in the render.
  Colour colour() { return {unit(), unit(), unit(), 0.3f + 0.7f * unit()}; }
  // A rectangle of up to 120 x 90 pixels, at times reaching past the canvas edges.
  Rect rect(std::int32_t w, std::int32_t h) {
    // The left edge runs from -20 to w + 19; with a width of 260 that is -20 to 279. A rectangle
    // can thus begin outside the canvas on either side.
    const auto x0 = static_cast<std::int32_t>(below(static_cast<std::size_t>(w) + 40)) - 20;
    const auto y0 = static_cast<std::int32_t>(below(static_cast<std::size_t>(h) + 40)) - 20;
    // Adding 1 before the random length keeps the rectangle at least one pixel wide and high, and
    // at most 120 by 90.
    return Rect{x0, y0, x0 + 1 + static_cast<std::int32_t>(below(120)),
                y0 + 1 + static_cast<std::int32_t>(below(90))};
  }
};

// The values are used as indexes into kEditNames and into the counters of the random test, and a
// kind is drawn by casting a number below the number of names. The order and the number of entries
// must therefore match in both.
enum class EditKind : std::uint8_t { Pixels, Mask, Opacity, Blend, Effects, Visibility, Reorder, Insert };
constexpr std::array<const char*, 8> kEditNames{"pixels", "mask",       "opacity", "blend",
                                                 "effects", "visibility", "reorder", "insert"};

// Every list of the tree (the root list, then each group's children) by pointer.
std::vector<LayerList*> layer_lists(Document& d) {
  // The result doubles as the work queue: the loop visits lists that it has itself appended. It
  // uses an index because push_back may move the vector's storage; the pointers stay good, as they
  // point into the document. They hold only until one of the lists is changed.
  std::vector<LayerList*> out{&d.layers};
  for (std::size_t k = 0; k < out.size(); ++k)
    for (Layer& l : *out[k])
      if (auto* g = std::get_if<LayerContent::Group>(&l.content.value)) out.push_back(&g->children);
  return out;
}

std::vector<Layer*> all_layers(Document& d) {
  std::vector<Layer*> out;
  // Follows the order of layer_lists, so the layers of the root list come before nested ones.
  for (auto* list : layer_lists(d))
    for (Layer& l : *list) out.push_back(&l);
  return out;
}

// Stored pixels, children or an adjustment: a layer whose place in the stack matters.
bool draws_something(const Layer& l) {
  // For pixel layers, having a stored tile decides, even if its pixels are transparent. Contents
  // that are neither pixels nor a group count as drawing something.
  if (const auto* px = l.content.get_if<LayerContent::Raster>()) return !px->tiles.empty();
  if (const auto* g = l.content.get_if<LayerContent::Group>()) return !g->children.empty();
  return true;
}

// One random edit of `d`. Sets `target` (the layer whose settings changed, for property
// edits), `must_bound` (damage_between without insertions must give a bound: an edit of a
// pixel layer's own settings, or an empty layer added where it is inert) and
// `inserted`/`inert_insert` for insertions.
struct EditOutcome {
  // Tells the test what kind of answer to expect for the edit that was made. The defaults promise
  // nothing, which is what a reorder keeps: no target, no bound.
  EditKind kind = EditKind::Pixels;
  std::optional<LayerId> target;
  bool must_bound = false;
  std::optional<LayerId> inserted;
  bool inert_insert = false;
  bool insert_bounded = false;  // an insertion that damage_between with insertions bounds
};

EditOutcome random_edit(Document& d, Choices& rng) {
  EditOutcome out;
  const auto w = static_cast<std::int32_t>(d.width), h = static_cast<std::int32_t>(d.height);
  std::vector<Layer*> layers = all_layers(d);
  // Several kinds of edit choose from this list without checking whether it is empty. That holds
  // because every random document starts with pixel layers and no edit here removes or converts
  // one.
  std::vector<Layer*> rasters;
  for (Layer* l : layers)
    if (l->content.kind() == LayerContent::Kind::Raster) rasters.push_back(l);
  out.kind = static_cast<EditKind>(rng.below(kEditNames.size()));
  // Limits growth: a document begins with ten layers, so at most four insertions succeed before
  // further ones become pixel edits. `out.kind` is changed too, so the counters record what was
  // really done.
  if (out.kind == EditKind::Insert && layers.size() >= 14) out.kind = EditKind::Pixels;
  switch (out.kind) {
    case EditKind::Pixels: {
      Layer& l = *rasters[rng.below(rasters.size())];
      // The rectangle is cut to the canvas plus a margin of 20. Since its left edge is at most w +
      // 19 and its top edge at most h + 19, at least one pixel remains.
      pixels_of(l).fill_rect(Rect::intersect(rng.rect(w, h), Rect{-20, -20, w + 20, h + 20}), rng.colour());
      out.target = l.id;
      out.must_bound = true;
      break;
    }
    case EditKind::Mask: {
      Layer& l = *rasters[rng.below(rasters.size())];
      // The first mask edit of a layer creates a mask. Later ones are split evenly: one in three
      // toggles it, half of the remainder changes the density, the other half paints, so each has
      // a chance of a third.
      if (!l.mask) {
        l.mask = LayerMask::reveal_all();
        l.mask->surface.fill_rect(rng.rect(w, h), std::array<float, 1>{rng.unit()});
      } else if (rng.one_in(3)) {
        l.mask->enabled = !l.mask->enabled;
      } else if (rng.one_in(2)) {
        l.mask->density = rng.unit();
      } else {
        l.mask->surface.fill_rect(rng.rect(w, h), std::array<float, 1>{rng.unit()});
      }
      out.target = l.id;
      out.must_bound = true;
      break;
    }
    case EditKind::Opacity:
    case EditKind::Blend:
    case EditKind::Visibility: {
      Layer& l = *layers[rng.below(layers.size())];
      const bool group = l.content.kind() == LayerContent::Kind::Group;
      if (out.kind == EditKind::Opacity) {
        l.opacity = rng.unit();
      } else if (out.kind == EditKind::Visibility) {
        l.visible = !l.visible;
      } else if (group) {
        // Groups switch only between these two modes, because the change decides whether an
        // adjustment inside stays in the group or reaches the layers below.
        l.blend = l.blend == BlendMode::PassThrough ? BlendMode::Normal : BlendMode::PassThrough;
      } else {
        constexpr std::array kModes{BlendMode::Normal, BlendMode::Multiply, BlendMode::Screen,
                                    BlendMode::Difference, BlendMode::Overlay, BlendMode::Darken};
        // The draw may hit the mode the layer already has. Such an edit leaves the document
        // unchanged, a case that the test checks separately.
        l.blend = kModes[rng.below(kModes.size())];
      }
      out.target = l.id;
      // A bound is demanded for pixel layers alone. An adjustment layer, or a pass-through group
      // that holds one, can affect everything below it.
      out.must_bound = l.content.kind() == LayerContent::Kind::Raster;
      break;
    }
    case EditKind::Effects: {
      Layer& l = *rasters[rng.below(rasters.size())];
      // The first edit adds a shadow with a random distance and size; later ones switch the
      // layer's effects off and on, so the effects list holds at most one item.
      if (l.effects->items.empty())
        l.effects->items.push_back(drop_shadow(static_cast<float>(rng.below(12)), static_cast<float>(rng.below(16))));
      else
        l.effects->enabled = !l.effects->enabled;
      out.target = l.id;
      out.must_bound = true;
      break;
    }
    case EditKind::Reorder: {
      // Two neighbours that both draw something (the root list always has some).
      std::vector<std::pair<LayerList*, std::size_t>> pairs;
      for (auto* list : layer_lists(d))
        for (std::size_t i = 0; i + 1 < list->size(); ++i)
          if (draws_something((*list)[i]) && draws_something((*list)[i + 1])) pairs.emplace_back(list, i);
      // Layers that draw nothing were left out above, because a swap with an empty neighbour might
      // be bounded, while the test expects every reorder to have no bound.
      const auto [list, i] = pairs[rng.below(pairs.size())];
      std::swap((*list)[i], (*list)[i + 1]);
      break;
    }
    case EditKind::Insert: {
      std::vector<LayerList*> lists = layer_lists(d);
      LayerList& list = *lists[rng.below(lists.size())];
      // The position may equal the size of the list, which puts the new layer on top.
      const std::size_t at = rng.below(list.size() + 1);
      Layer added = Layer::raster("added", kRgba8);
      const bool empty = rng.one_in(3);
      if (!empty) pixels_of(added).fill_rect(rng.rect(w, h), rng.colour());
      // Looks at the layer that will end up directly above the new one, so it must be read before
      // the insertion shifts the positions. At the top of the list there is no such layer.
      const bool under_clipped = at < list.size() && list[at].clipped;
      out.inserted = added.id;
      out.inert_insert = empty && !under_clipped;
      // The walk without insertions still has to bound an inert layer, whereas a new layer with
      // pixels is bounded only if insertions are allowed.
      out.must_bound = out.inert_insert;
      out.insert_bounded = !under_clipped;
      // The id was read earlier because the layer is moved into the list here.
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(added));
      break;
    }
  }
  return out;
}

// A document of a few pixel layers, a clipping group, a normal group and a pass-through
// group holding an adjustment layer.
Document random_document(Choices& rng, std::uint32_t w, std::uint32_t h) {
  Document d = Document::create("random", w, h, ColorMode::Rgb, SampleType::U8);
  const auto iw = static_cast<std::int32_t>(w), ih = static_cast<std::int32_t>(h);
  // An opaque grey layer over the whole canvas, so that blend modes and the adjustment have
  // something to act on everywhere.
  d.layers.push_back(pixels("bottom", Rect{0, 0, iw, ih}, {0.5f, 0.5f, 0.5f, 1}));
  d.layers.push_back(pixels("base", rng.rect(iw, ih), rng.colour()));
  Layer clip = pixels("clip", rng.rect(iw, ih), rng.colour());
  // Clipped to "base" directly below it, so edits of either one, and insertions between them,
  // exercise the clipping rules.
  clip.clipped = true;
  d.layers.push_back(std::move(clip));
  d.layers.push_back(group("normal", {pixels("n1", rng.rect(iw, ih), rng.colour()),
                                      pixels("n2", rng.rect(iw, ih), rng.colour())}));
  // The invert layer is inside a pass-through group, so it also acts on the layers under the
  // group. This is the case in which a change cannot be bounded by the group's own extent.
  d.layers.push_back(group("pass", {pixels("p1", rng.rect(iw, ih), rng.colour()), invert_layer()},
                           BlendMode::PassThrough));
  d.layers.push_back(pixels("top", rng.rect(iw, ih), rng.colour()));
  return d;
}

// Random edits on small documents, each answer checked against the pixels that a full
// render of both states shows changed: every changed pixel lies inside the damage; "the
// same pixels" means no pixel changed. The edits the rules can bound must be bounded.
TEST(DamageAgainstRender, RandomEdits) {
  Choices rng;
  const auto w = static_cast<std::uint32_t>(testing::scaled(520, 260));
  const auto h = static_cast<std::uint32_t>(testing::scaled(400, 200));
  const std::size_t rounds = testing::scaled(240, 60);
  const std::size_t per_document = 12;
  // Counted per kind: edits made, edits for which the comparison without insertions gave a bound,
  // and edits still bounded after the command's note. They feed the summary and the final checks.
  std::array<std::size_t, kEditNames.size()> edits{}, bounded{}, noted_bounded{};
  std::size_t same_count = 0, unchanged_count = 0;
  // `round` counts edits and not documents: 60 rounds with 12 edits each make 5 documents, and 240
  // make 20.
  for (std::size_t round = 0; round < rounds; round += per_document) {
    Session s;
    s.add_document(random_document(rng, w, h));
    // The render of the current state is carried from one edit to the next, so each edit needs
    // only one new full render.
    Buffer shown = render_all(s.docs[0].doc);
    for (std::size_t k = 0; k < per_document; ++k) {
      const std::shared_ptr<const Document> before = s.docs[0].doc;
      const std::size_t steps = s.docs[0].history.undo_.size();
      const std::uint64_t revision = s.docs[0].revision;
      EditOutcome e;
      apply(s, "Random", [&](Document& d) { e = random_edit(d, rng); });
      const std::shared_ptr<const Document> after = s.docs[0].doc;
      const auto kind = static_cast<std::size_t>(e.kind);
      const std::string trace = std::string(kEditNames[kind]) + " in round " + std::to_string(round + k);
      SCOPED_TRACE(trace);
      const Buffer now = render_all(after);
      // The rectangle around all pixels that differ between the two renders. It is the ground
      // truth every damage answer below has to cover; an answer may be larger, but not smaller.
      const Rect changed = changed_pixels(shown, now);
      ++edits[kind];

      // The edit transaction: nothing only when the renders agree.
      const bool same = lm::same_pixels(*before, *after);
      EXPECT_EQ(s.docs[0].damage, same ? Damage::nothing() : Damage::whole_document());
      if (same) {
        EXPECT_TRUE(shown == now) << describe(changed);  // to the bit
        ++same_count;
      }
      // Undo's and redo's answers, and the one of the inserting commands.
      const auto forward = lm::damage_between(*before, *after, false);
      const auto backward = lm::damage_between(*after, *before, false);
      const auto inserting = lm::damage_between(*before, *after, true);
      EXPECT_TRUE(covers(forward, changed)) << describe(forward) << " misses " << describe(changed);
      EXPECT_TRUE(covers(backward, changed)) << describe(backward) << " misses " << describe(changed);
      EXPECT_TRUE(covers(inserting, changed)) << describe(inserting) << " misses " << describe(changed);
      if (forward) ++bounded[kind];
      if (e.must_bound) {
        EXPECT_TRUE(forward.has_value());
        EXPECT_TRUE(backward.has_value());
      }
      if (e.kind == EditKind::Reorder) {
        // Checks that a swap is refused outright, and not merely that its damage happens to cover
        // the changed pixels.
        EXPECT_EQ(forward, std::nullopt);
      }
      if (e.inserted) {
        // An exact match is required: a bound must be given when the new layer lies under no
        // clipped one, and must be withheld when it does.
        EXPECT_EQ(inserting.has_value(), e.insert_bounded);
      }

      // What the commands note after their transaction.
      if (e.target) {
        // Asked for the edited layer alone, as a command would do it. The answer must cover the
        // change even if the layer lies in a group, has effects or acts as a clipping base.
        const auto own = lm::layers_damage(*before, *after, {*e.target});
        EXPECT_TRUE(covers(own, changed)) << describe(own) << " misses " << describe(changed);
        if (e.must_bound) {
          EXPECT_TRUE(own.has_value());
        }
        // Replaces the transaction's damage with the narrower one; the check after this block then
        // tests what the session really reports.
        lm::note_damage(s, *before, {*e.target});
      } else if (e.inserted) {
        if (e.inert_insert)
          lm::note_inert_insert(s, *e.inserted);
        else
          lm::note_insert(s, *before);
      }
      // For a reorder neither note was made, so this checks the transaction's own whole-document
      // damage.
      EXPECT_TRUE(covers(s.docs[0].damage, changed));
      if (!s.docs[0].damage.whole) ++noted_bounded[kind];

      // An edit that leaves the document as it was (a blend mode set to the one the layer
      // already has) keeps the very value and records no step: an undo now would take back
      // the edit before it, so there is nothing of this edit to undo or redo.
      if (after == before) {
        EXPECT_TRUE(same);
        EXPECT_EQ(s.docs[0].history.undo_.size(), steps);
        EXPECT_EQ(s.docs[0].revision, revision);
        ++unchanged_count;
        // Nothing is undone here, so the next edit starts from this very state and `shown` must
        // match it.
        shown = now;
        continue;
      }
      EXPECT_EQ(s.docs[0].revision, revision + 1);
      // The undo is followed by a redo, so the session is back at `after` when the next edit
      // begins and the stored render stays valid.
      ASSERT_TRUE(s.undo());
      EXPECT_TRUE(s.docs[0].doc->layers == before->layers);
      EXPECT_TRUE(covers(s.docs[0].damage, changed)) << describe(s.docs[0].damage.region);
      ASSERT_TRUE(s.redo());
      EXPECT_TRUE(s.docs[0].doc->layers == after->layers);
      EXPECT_TRUE(covers(s.docs[0].damage, changed)) << describe(s.docs[0].damage.region);
      shown = now;
    }
  }
  // The counts show how often the rules gave a bound. A rule that has become too cautious would
  // still cover every change, so it could show only here and in the checks on bounds.
  std::string summary = "edits bounded by undo / by the command's note:";
  for (std::size_t k = 0; k < kEditNames.size(); ++k)
    summary += std::string(" ") + kEditNames[k] + " " + std::to_string(bounded[k]) + "/" +
               std::to_string(noted_bounded[k]) + " of " + std::to_string(edits[k]) + ";";
  summary += " same pixels " + std::to_string(same_count) + ", unchanged documents " +
             std::to_string(unchanged_count);
  std::printf("%s\n", summary.c_str());
  RecordProperty("bounded", summary);
  // Every kind occurred, and the edits of pixel layers' own settings were all bounded.
  for (std::size_t k = 0; k < kEditNames.size(); ++k) EXPECT_GT(edits[k], 0u) << kEditNames[k];
  // Every pixel edit must have been bounded and no reorder, which confirms over the whole run what
  // was checked edit by edit.
  EXPECT_EQ(bounded[static_cast<std::size_t>(EditKind::Pixels)], edits[static_cast<std::size_t>(EditKind::Pixels)]);
  EXPECT_EQ(bounded[static_cast<std::size_t>(EditKind::Reorder)], 0u);
}

}  // namespace damage_test
}  // namespace brevanto
