// Layer targets: the lock rules and refusal texts of every target lookup as one table, the
// enable tests, masks of new layers from the selection and from paths, adding and
// removing masks, and destructive adjustments of masks, pixels and channels.
#include "engine/editing/targets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "base/testing/scale.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"

namespace brevanto {
namespace targets_test {

// Surfaces in this format take four samples per pixel and those in the grey format below take one,
// so the array lengths passed to write_pixel have to match the format.
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, false};
// Shared by most adjustment tests. Invert suits them because it changes both ends of the range, 0
// to 1 and 1 to 0, so an untouched plane can't pass for an adjusted one.
const adjust::Adjustment kInvert(adjust::Invert{});

// Reads through a one-element span, so the surface has to hold a single sample per pixel: a mask,
// an alpha channel or the Quick Mask, not the pixels of a layer.
float grey(const Surface& s, int x, int y) {
  float v = 0;
  s.read_pixel(x, y, std::span<float>(&v, 1));
  return v;
}

std::string error_text(const EngineError& e) { return e.message(); }

json::Value obj(std::initializer_list<std::pair<const std::string, json::Value>> members) {
  return json::Value(json::Object(members));
}

// A group "G" holding a pixel layer "P" with a mask; beside it a pixel layer "Q" without
// a mask and an adjustment layer "A".
struct Tree {
  Document doc = Document::create("d", 64, 64, ColorMode::Rgb, SampleType::U8);
  LayerId g, p, q, a;

  // Each layer is finished before it is pushed, because push_back and the assignment to
  // `doc.layers` copy it. The ids are noted from the local layers and still find the copies, which
  // is how the tests reach them.
  Tree() {
    Layer pl = Layer::raster("P", kRgba8);
    pl.mask = LayerMask::reveal_all();
    p = pl.id;
    Layer gl = Layer::create("G", LayerContent(LayerContent::Group{}));
    gl.content.get<LayerContent::Group>().children.push_back(pl);
    g = gl.id;
    Layer ql = Layer::raster("Q", kRgba8);
    q = ql.id;
    Layer al = Layer::create("A", adjust::Adjustment(adjust::Invert{}));
    a = al.id;
    doc.layers = {gl, ql, al};
  }
};

// Each row asks two lookups about the same layer: paint_surface, which depends on the target in
// the params, and check_pixels_unlocked, which gets no params and so answers for the pixels alone.
TEST(TargetsTest, LockRulesAndRefusalsOfTargetLookups) {
  Locks none, pixels, all, others;
  pixels.pixels = true;
  all.all = true;
  // The three locks that must not stop painting, set together so that one row covers them all.
  others.transparency = others.position = others.artboard = true;
  const std::string locked_p = "Could not complete your request because the layer \"P\" is locked";
  const std::string locked_g = "Could not complete your request because the layer \"G\" is locked";
  struct Row {
    const char* name;
    char layer;  // 'P', 'G', 'Q' or 'X' (missing)
    Locks own;   // on that layer
    Locks group; // on G (P's group)
    json::Value params;
    std::string want;        // "pixels", "mask" or the error text of paint_surface
    std::string want_check;  // "" or the error text of check_pixels_unlocked
  };
  const json::Value mask = obj({{"target", "mask"}});
  // The two answers can differ. With P's pixels locked and the mask targeted, paint_surface hands
  // out the mask while check_pixels_unlocked still refuses. An "all" lock closes both. A lock on
  // the group reaches P, but the message names P, the layer that was asked for. A group without
  // locks passes the second check, as that one doesn't look at the layer's kind.
  const Row rows[] = {
      {"plain pixels", 'P', none, none, json::Value(), "pixels", ""},
      {"mask target", 'P', none, none, mask, "mask", ""},
      {"other locks refuse nothing", 'P', others, others, json::Value(), "pixels", ""},
      {"pixels lock, mask still writable", 'P', pixels, none, mask, "mask", locked_p},
      {"pixels lock, capital Mask means pixels", 'P', pixels, none, obj({{"target", "Mask"}}), locked_p, locked_p},
      {"pixels lock on pixels", 'P', pixels, none, json::Value(), locked_p, locked_p},
      {"all lock on the mask", 'P', all, none, mask, locked_p, locked_p},
      {"group all lock names the layer", 'P', none, all, json::Value(), locked_p, locked_p},
      {"group pixels lock, mask writable", 'P', none, pixels, mask, "mask", locked_p},
      {"group all lock on the mask", 'P', none, all, mask, locked_p, locked_p},
      {"target other text means pixels", 'P', none, none, obj({{"target", "quickMask"}}), "pixels", ""},
      {"group is not a pixel layer", 'G', none, none, json::Value(), "not a pixel layer", ""},
      {"group without mask", 'G', none, none, mask, "layer has no mask", ""},
      {"lock comes before kind", 'G', all, none, json::Value(), locked_g, locked_g},
      {"pixel layer without mask", 'Q', none, none, mask, "layer has no mask", ""},
      {"missing layer", 'X', none, none, json::Value(), "no such layer 999999999",
       "no such layer 999999999"},
  };
  for (const Row& row : rows) {
    // A fresh tree for each row, so locks set by one row can't reach the next.
    Tree t;
    // Applies to the rows about P. For a 'G' row the `own` locks replace this value below, so that
    // row's `group` column has no effect.
    t.doc.layer_mut(t.g)->locks = row.group;
    const LayerId id = row.layer == 'P'   ? t.p
                       : row.layer == 'G' ? t.g
                       : row.layer == 'Q' ? t.q
                                          : LayerId{999999999};
    // The lookup gives null for the id of the 'X' row, which therefore sets no lock and goes on to
    // the calls with an id the document doesn't have.
    if (Layer* l = t.doc.layer_mut(id); l && row.layer != 'G') l->locks = row.own;
    if (row.layer == 'G') t.doc.layer_mut(t.g)->locks = row.own;
    auto got = commands::paint_surface(t.doc, id, row.params);
    if (row.want == "pixels") {
      ASSERT_TRUE(got) << row.name << ": " << error_text(got.error());
      // Compares addresses, not contents: the caller is going to paint through this pointer, so it
      // has to be the document's own surface and not an equal copy.
      EXPECT_EQ(*got, &t.doc.layer_mut(id)->content.get<Surface>()) << row.name;
    } else if (row.want == "mask") {
      ASSERT_TRUE(got) << row.name << ": " << error_text(got.error());
      // Again the address, which also tells the mask's surface from the layer's pixels.
      EXPECT_EQ(*got, &t.doc.layer_mut(id)->mask->surface) << row.name;
    } else {
      ASSERT_FALSE(got) << row.name;
      EXPECT_EQ(error_text(got.error()), row.want) << row.name;
    }
    auto check = commands::check_pixels_unlocked(t.doc, id);
    EXPECT_EQ(check ? std::string() : error_text(check.error()), row.want_check) << row.name;
  }
}

// Only an object whose "target" is the lower-case text counts. Another case, a channel object, the
// bare text without an object around it and null all mean something other than the mask.
TEST(TargetsTest, IsMaskTargetNeedsTheExactText) {
  EXPECT_TRUE(commands::is_mask_target(obj({{"target", "mask"}})));
  EXPECT_FALSE(commands::is_mask_target(obj({{"target", "Mask"}})));
  EXPECT_FALSE(commands::is_mask_target(obj({{"target", obj({{"channel", 0}})}})));
  EXPECT_FALSE(commands::is_mask_target(json::Value("mask")));
  EXPECT_FALSE(commands::is_mask_target(json::Value()));
}

// Both functions return the reason for being disabled, so std::nullopt means enabled. They part on
// an adjustment layer with a mask: it can be painted on, through the mask, but is no pixel layer.
TEST(TargetsTest, EnableTestsOfPaintAndFill) {
  struct Row {
    const char* name;
    char active;  // 'P' pixel, 'A' adjustment, 'M' adjustment with mask, 'S' smart object,
                  // 'G' group, '-' no active layer, 0 no document
    ChannelView::Target target;
    // Every document here has exactly one alpha channel, so 0 is valid and 1 is past the end.
    std::uint32_t index;
    bool quick_mask;
    std::optional<std::string> paintable;
    std::optional<std::string> pixel_or_channel;
  };
  using T = ChannelView::Target;
  // A targeted channel or an active Quick Mask enables both tests whatever the active layer is.
  // When the target doesn't hold, as with channel index 1 or a colour channel during Quick Mask,
  // the answer falls back to the active layer and its refusal text.
  const Row rows[] = {
      {"pixel layer", 'P', T::Composite, 0, false, std::nullopt, std::nullopt},
      {"adjustment", 'A', T::Composite, 0, false, "active layer is an Adjustment layer without a mask",
       "active layer is an Adjustment layer, not a pixel layer"},
      {"adjustment with mask", 'M', T::Composite, 0, false, std::nullopt,
       "active layer is an Adjustment layer, not a pixel layer"},
      {"smart object", 'S', T::Composite, 0, false, "active layer is a Smart Object layer without a mask",
       "active layer is a Smart Object layer, not a pixel layer"},
      {"group", 'G', T::Composite, 0, false, "active layer is a Group layer without a mask",
       "active layer is a Group layer, not a pixel layer"},
      {"alpha channel targeted", 'A', T::Alpha, 0, false, std::nullopt, std::nullopt},
      {"alpha channel index past the end", 'A', T::Alpha, 1, false,
       "active layer is an Adjustment layer without a mask",
       "active layer is an Adjustment layer, not a pixel layer"},
      {"quick mask on the composite", 'S', T::Composite, 0, true, std::nullopt, std::nullopt},
      {"quick mask with a colour channel targeted", 'S', T::Color, 0, true,
       "active layer is a Smart Object layer without a mask",
       "active layer is a Smart Object layer, not a pixel layer"},
      {"no active layer", '-', T::Composite, 0, false, "no active layer", "no active layer"},
      {"no document", 0, T::Composite, 0, false, "no document open", "no document open"},
  };
  for (const Row& row : rows) {
    Session s;
    // The row with 0 skips all of this and asks the questions of a session without documents.
    if (row.active != 0) {
      Document d = Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
      Layer l = Layer::raster("P", kRgba8);
      if (row.active == 'A' || row.active == 'M')
        l = Layer::create("A", adjust::Adjustment(adjust::Invert{}));
      // Has to follow the line that creates the adjustment layer, since that assignment replaces
      // the whole layer and would drop a mask set earlier.
      if (row.active == 'M') l.mask = LayerMask::reveal_all();
      if (row.active == 'S') l = Layer::create("S", SmartObject{});
      if (row.active == 'G') l = Layer::create("G", LayerContent(LayerContent::Group{}));
      d.layers.push_back(l);
      // Added for every row, so having a channel isn't what enables painting; the channel view has
      // to target it.
      d.channels.push_back(AlphaChannel{});
      if (row.quick_mask) d.quick_mask = AlphaChannel{};
      s.add_document(d);
      // The view belongs to the session's record of the document, not to the document itself, so
      // it can only be set once the document has been added.
      s.docs[0].channel_view.target = row.target;
      s.docs[0].channel_view.index = row.index;
      // The document still has its pixel layer here; only the choice of an active one is cleared.
      if (row.active == '-') s.docs[0].active_layer.reset();
    }
    EXPECT_EQ(commands::has_paintable(s), row.paintable) << row.name;
    EXPECT_EQ(commands::has_pixel_or_channel(s), row.pixel_or_channel) << row.name;
  }
}

TEST(TargetsTest, AddingAMaskEnablesPaintOnAnAdjustmentLayer) {
  Session s;
  Document d = Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::create("A", adjust::Adjustment(adjust::Invert{})));
  s.add_document(d);
  // A value here is a refusal reason, so true means that painting is disabled before the mask is
  // added.
  EXPECT_TRUE(commands::has_paintable(s));
  // Without a layer id the mask goes to the active layer, the only one in this document.
  ASSERT_TRUE(commands::set_mask(s, std::nullopt, "Add Layer Mask", LayerMask::reveal_all()));
  EXPECT_EQ(commands::has_paintable(s), std::nullopt);
}

// A path reader for the tests: {"subpaths": n} gives n empty closed subpaths.
std::expected<Path, std::string> test_path_reader(const json::Value& v) {
  const json::Value* n = v.find("subpaths");
  // The text comes back to the caller behind the command's prefix, as "invalid parameters for
  // `layer.x`: path needs `subpaths`", which a row of NewLayerMasksFromPaths expects in full.
  if (n == nullptr || !n->if_number()) return std::unexpected(std::string("path needs `subpaths`"));
  Path p;
  p.subpaths.resize(*n->if_number()->as_u64(), Subpath{true, {}, PathOp::Combine});
  return p;
}

// mask_new_layer takes no reader as a parameter, so a test that passes path JSON has to hold one
// of these before it makes the call.
struct PathReaderFill {
  const commands::PathReaderScope scope{&test_path_reader};
};

// One knot with its point and both handles at (x, 0). The value of x serves as a label: two of
// these paths are equal only if they were made with the same x.
Path path_with(double x) {
  Path p;
  p.subpaths.push_back(Subpath{false, {Knot{Point{x, 0}, Point{x, 0}, Point{x, 0}, false}}, PathOp::Combine});
  return p;
}

// Each row resolves "path" into a vector mask or a refusal. Text is looked up as the work path or
// a saved name, while an object goes to the path reader.
TEST(TargetsTest, NewLayerMasksFromPaths) {
  PathReaderFill reader;
  // Labelled 1, 2 and 3, so comparing the resulting path shows which of the three was picked.
  const Path work = path_with(1), saved = path_with(2), lower = path_with(3);
  Path three;
  // Built by hand to equal what the test reader returns for {"subpaths": 3}.
  three.subpaths.resize(3, Subpath{true, {}, PathOp::Combine});
  struct Row {
    const char* name;
    bool has_work;
    json::Value path;
    std::optional<Path> want;  // the vector mask's path
    std::string want_error;
  };
  // Capitals don't matter for "work", and empty text means the same path. "Work path", one capital
  // short of "Work Path", gives the saved path of that name even though a work path exists. Saved
  // names are case-sensitive: "saved" doesn't find "Saved".
  const Row rows[] = {
      {"WORK takes the work path", true, "WORK", work, ""},
      {"empty text", true, "", work, ""},
      {"Work Path", true, "Work Path", work, ""},
      {"wOrK", true, "wOrK", work, ""},
      {"no work path", false, "work", std::nullopt, "invalid parameters for `layer.x`: no work path"},
      {"Work path is a saved name", true, "Work path", lower, ""},
      {"saved path", true, "Saved", saved, ""},
      {"saved names match exactly", true, "saved", std::nullopt,
       "invalid parameters for `layer.x`: no path named \"saved\""},
      {"path JSON", true, obj({{"subpaths", 3}}), three, ""},
      {"path JSON refused", true, obj({{"knots", 3}}), std::nullopt,
       "invalid parameters for `layer.x`: path needs `subpaths`"},
  };
  for (const Row& row : rows) {
    Document d = Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
    if (row.has_work) d.work_path = work;
    d.paths = {{"Saved", saved, nullptr}, {"Work path", lower, nullptr}};
    Layer l = Layer::raster("L", kRgba8);
    l.mask = LayerMask::hide_all();
    // Both flags are off and the numbers are 0.5 and 2, unlike the expected true, true, 1 and 0.
    // The comparison below thus fails if the old vector mask keeps its settings and only its path
    // is replaced.
    l.vector_mask = VectorMask{path_with(9), false, false, 0.5f, 2.0f};
    const Layer before = l;
    // The layer is changed in place. The last argument is the command id that appears in the
    // refusal text.
    auto r = commands::mask_new_layer(d, l, obj({{"path", row.path}}), "layer.x");
    if (row.want) {
      ASSERT_TRUE(r) << row.name << ": " << r.error().message();
      EXPECT_EQ(*l.vector_mask, (VectorMask{*row.want, true, true, 1.0f, 0.0f})) << row.name;
      EXPECT_EQ(l.mask, before.mask) << row.name;  // the pixel mask stays
    } else {
      ASSERT_FALSE(r) << row.name;
      EXPECT_EQ(r.error().message(), row.want_error) << row.name;
    }
  }
}

TEST(TargetsTest, PathJsonWithoutAReaderIsRefused) {
  // A null reader stands for a program in which none has been provided; path JSON must then be
  // refused, not ignored.
  const commands::PathReaderScope scope{nullptr};
  Document d = Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("L", kRgba8);
  auto r = commands::mask_new_layer(d, l, obj({{"path", obj({{"subpaths", 1}})}}), "layer.x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), EngineError::invalid_params("layer.x", commands::kNoPathReader));
}

// The same layer goes through both calls: the first gives it a reveal-all mask, and the second has
// to replace that mask with one made from the selection.
TEST(TargetsTest, NewLayerMasksFromTheSelection) {
  Document d = Document::create("d", 600, 300, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("L", kRgba8);
  l.vector_mask = VectorMask{path_with(9), true, true, 1.0f, 0.0f};

  // No selection (and a null "path"): reveal-all without tiles; the vector mask stays.
  ASSERT_TRUE(commands::mask_new_layer(d, l, obj({{"path", json::Value()}}), "layer.x"));
  ASSERT_TRUE(l.mask);
  EXPECT_TRUE(l.mask->surface.tiles.empty());
  // There are no tiles to read from, so the 1 at the first and the last pixel of the canvas comes
  // from the surface's default.
  EXPECT_EQ(l.mask->value(0, 0), 1.0f);
  EXPECT_EQ(l.mask->value(599, 299), 1.0f);
  EXPECT_EQ(*l.mask, LayerMask::reveal_all());
  EXPECT_EQ(l.vector_mask->path, path_with(9));

  // A selection: the mask is the selection's surface with its tiles shared.
  d.selection = Surface(kGray8);
  // Wide enough to touch more than one tile, so the sharing check below has several blocks to
  // compare.
  d.selection->fill_rect(Rect{10, 10, 300, 20}, std::array<float, 1>{1.0f});
  ASSERT_TRUE(commands::mask_new_layer(d, l, json::Value(), "layer.x"));
  EXPECT_EQ(l.mask->surface, *d.selection);
  // The loop walks the selection's tiles only, so the equal count is what rules out extra tiles in
  // the mask.
  ASSERT_EQ(l.mask->surface.tiles.size(), d.selection->tiles.size());
  for (const auto& [coord, tile] : d.selection->tiles) {
    const TileRef* mine = l.mask->surface.tiles.find(coord);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->data().data(), tile.data().data());  // the same block
  }
  // The first covered pixel and its neighbour just left of the rectangle pin the edge.
  EXPECT_EQ(l.mask->value(10, 10), 1.0f);
  EXPECT_EQ(l.mask->value(9, 10), 0.0f);
  const auto sm = commands::selection_mask(d);
  ASSERT_TRUE(sm);
  EXPECT_EQ(sm->density, 1.0f);
  EXPECT_EQ(sm->feather, 0.0f);
  EXPECT_TRUE(sm->enabled && sm->linked);
  // Without a selection there is nothing to make a mask from, and the result is empty; reveal-all
  // is mask_new_layer's own fallback.
  EXPECT_FALSE(commands::selection_mask(Document::create("e", 1, 1, ColorMode::Rgb, SampleType::U8)));
}

// Fills in the three ids and builds, in order, the Background, "Masked" with a hide-all mask and
// "Top" without one: a layer that must be converted to take a mask, one that has a mask already
// and one that can simply take it.
Document background_doc(LayerId& bg, LayerId& top, LayerId& masked) {
  Document d = Document::with_background("d", 16, 16, ColorMode::Rgb, SampleType::U8,
                                         Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  bg = d.layers[0].id;
  Layer t = Layer::raster("Top", kRgba8);
  top = t.id;
  Layer m = Layer::raster("Masked", kRgba8);
  m.mask = LayerMask::hide_all();
  masked = m.id;
  d.layers.push_back(m);
  d.layers.push_back(t);
  return d;
}

TEST(TargetsTest, SetMaskTurnsTheBackgroundIntoALayerInOneStep) {
  Session s;
  LayerId bg, top, masked;
  s.add_document(background_doc(bg, top, masked));
  // Counted after the document is added, so the test doesn't depend on how many entries a new
  // document starts with.
  const std::size_t steps = s.docs[0].history.entries().size();
  ASSERT_TRUE(commands::set_mask(s, bg, "Add Layer Mask", LayerMask::hide_all()));
  const Layer& l = *s.docs[0].doc->layer(bg);
  // Naming the Background explicitly converts it: it gets an ordinary name and loses its
  // transparency and position locks, which the next two checks confirm.
  EXPECT_EQ(l.name, "Layer 0");
  EXPECT_FALSE(l.locks.transparency);
  EXPECT_FALSE(l.locks.position);
  EXPECT_EQ(*l.mask, LayerMask::hide_all());
  // Conversion and mask together add one entry, so a single undo covers both.
  EXPECT_EQ(s.docs[0].history.entries().size(), steps + 1);
  EXPECT_EQ(s.docs[0].history.entries().back(), "Add Layer Mask");

  // Deleting goes to the one layer of "layer".
  ASSERT_TRUE(commands::set_mask(s, bg, "Delete Layer Mask", std::nullopt));
  EXPECT_FALSE(s.docs[0].doc->layer(bg)->mask);
  EXPECT_TRUE(s.docs[0].doc->layer(masked)->mask);
}

TEST(TargetsTest, SetMaskOnSeveralSelectedLayersSkipsThoseThatCantTakeOne) {
  Session s;
  LayerId bg, top, masked;
  s.add_document(background_doc(bg, top, masked));
  // With several layers selected and no id given, set_mask goes over the selection. The Background
  // isn't converted on this route, unlike when it is named by id.
  s.docs[0].selected = {bg, masked, top};
  ASSERT_TRUE(commands::set_mask(s, std::nullopt, "Add Layer Mask", LayerMask::reveal_all()));
  const Document& d = *s.docs[0].doc;
  EXPECT_FALSE(d.layer(bg)->mask);  // the Background is left out
  EXPECT_EQ(d.layer(bg)->name, "Background");
  // The existing mask is hide-all and the offered one reveal-all, so an overwritten mask would
  // show.
  EXPECT_EQ(*d.layer(masked)->mask, LayerMask::hide_all());  // had one already
  EXPECT_EQ(*d.layer(top)->mask, LayerMask::reveal_all());

  // Only the two layers that were skipped before are left, so nothing can take the mask. The call
  // has to fail and must not record an empty step.
  s.docs[0].selected = {bg, masked};
  s.docs[0].active_layer = masked;
  const std::size_t steps = s.docs[0].history.entries().size();
  auto r = commands::set_mask(s, std::nullopt, "Add Layer Mask", LayerMask::reveal_all());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "none of the selected layers can take a layer mask");
  EXPECT_EQ(s.docs[0].history.entries().size(), steps);
}

TEST(TargetsTest, SetMaskRefusals) {
  Session s;
  // The order of the checks shows here: with an explicit id the missing document is reported,
  // while without one the search for a target layer fails first.
  EXPECT_EQ(commands::set_mask(s, LayerId{5}, "Add Layer Mask", LayerMask::reveal_all()).error(),
            EngineError::no_active_document());
  EXPECT_EQ(commands::set_mask(s, std::nullopt, "Delete Layer Mask", std::nullopt).error().message(),
            "no active layer");
  LayerId bg, top, masked;
  s.add_document(background_doc(bg, top, masked));
  const auto before = s.docs[0].doc;
  const std::size_t steps = s.docs[0].history.entries().size();
  auto r = commands::set_mask(s, LayerId{999999}, "Add Layer Mask", LayerMask::reveal_all());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), EngineError::no_such_layer(LayerId{999999}));
  // Compares the shared pointers: after a refusal the session still holds the very same document
  // object, not an equal rebuilt one.
  EXPECT_EQ(s.docs[0].doc, before);
  EXPECT_EQ(s.docs[0].history.entries().size(), steps);
}

TEST(TargetsTest, InvertingARevealAllMaskGivesHideAllWithoutTiles) {
  Session s;
  Document d = Document::create("d", 600, 600, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("L", kRgba8);
  l.mask = LayerMask::reveal_all();
  d.layers.push_back(l);
  s.add_document(d);
  ASSERT_TRUE(commands::destructive_adjust(s, "Invert", kInvert, obj({{"target", "mask"}})));
  const LayerMask& m = *s.docs[0].doc->layers[0].mask;
  // The surface's default went from 1 to 0 and no tile was made, so inverting an unpainted mask
  // stores no pixels whatever the canvas size.
  EXPECT_EQ(m.surface.default_pixel(), std::vector<float>{0.0f});
  EXPECT_TRUE(m.surface.tiles.empty());
  EXPECT_EQ(s.docs[0].history.entries().back(), "Invert");
}

// The mask through Invert against a per-pixel oracle: without a selection every pixel
// becomes 1 - v; with one, v moves towards 1 - v by the coverage, inside the selection's
// content bounds only.
TEST(TargetsTest, MaskInversionMatchesAPerPixelOracle) {
  // The side depends on the test scale, so every bound below is derived from `size` and none is a
  // fixed coordinate.
  const int size = static_cast<int>(testing::scaled(600, 40));
  // The fixed seed makes a failure repeatable. Both passes draw from the same generator, so the
  // second one gets other pixels than the first.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (const bool with_selection : {false, true}) {
    Session s;
    Document d = Document::create("d", size, size, ColorMode::Rgb, SampleType::U8);
    Layer l = Layer::raster("L", kRgba8);
    l.mask = LayerMask::reveal_all();
    // Mirrors the reveal-all mask in bytes: 255 wherever nothing is written. Each later write goes
    // to both this array and the surface, and a pixel hit twice keeps the last value in both.
    std::vector<int> before(static_cast<std::size_t>(size) * size, 255);
    for (int i = 0; i < size * 4; ++i) {
      // Scales a byte to the range 0 to size - 1. With size 600, byte 1 gives 599 / 255 = 2 and
      // byte 255 gives 599, the last column, so x never leaves the canvas.
      const int x = byte(rng) * (size - 1) / 255, y = static_cast<int>(rng() % size);
      const int v = byte(rng);
      before[static_cast<std::size_t>(y) * size + x] = v;
      l.mask->surface.write_pixel(x, y, std::array<float, 1>{v / 255.0f});
    }
    d.layers.push_back(l);
    std::vector<int> cover(before.size(), 0);
    if (with_selection) {
      d.selection = Surface(kGray8);
      // The selection stays clear of the canvas edges. With size 600 it covers x from 200 to 596
      // and y from 150 to 299, leaving pixels on all sides that must not change.
      for (int y = size / 4; y < size / 2; ++y)
        for (int x = size / 3; x < size - 3; ++x) {
          const int c = byte(rng);
          cover[static_cast<std::size_t>(y) * size + x] = c;
          d.selection->write_pixel(x, y, std::array<float, 1>{c / 255.0f});
        }
    }
    s.add_document(d);
    ASSERT_TRUE(commands::destructive_adjust(s, "Invert", kInvert, obj({{"target", "mask"}})));
    const Surface& m = s.docs[0].doc->layers[0].mask->surface;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * size + x;
        const double v = before[i] / 255.0, w = with_selection ? cover[i] / 255.0 : 1.0;
        // For v = 51 / 255 = 0.2 and a coverage of 128 / 255, about 0.502, this gives 0.2 + 0.6 *
        // 0.502 = 0.501. Full coverage gives 1 - v and zero coverage gives v back.
        const double want = v + ((1.0 - v) - v) * w;
        // The mask stores bytes, so a result may be off by up to one step of 1 / 255; the small
        // extra term absorbs floating-point error.
        ASSERT_NEAR(grey(m, x, y), want, 1.0 / 255 + 1e-6) << x << "," << y << " sel " << with_selection;
      }
    // A selection limits the edit to its own area, so the default, which stands for all pixels
    // without a tile, has to stay at 1. Without one the default is inverted as well.
    EXPECT_EQ(m.default_pixel(), std::vector<float>{with_selection ? 1.0f : 0.0f});
  }
}

TEST(TargetsTest, DestructiveAdjustOfLayerPixels) {
  Session s;
  Document d = Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
  Layer other = Layer::raster("Other", kRgba8);
  Layer l = Layer::raster("L", kRgba8);
  // The three colour samples differ and 0.2 is exactly 51 / 255, so inversion should give 0, 1 and
  // 0.8.
  l.content.get<Surface>().write_pixel(1, 1, std::array<float, 4>{1, 0, 0.2f, 1});
  const LayerId lid = l.id, oid = other.id;
  d.layers = {other, l};
  s.add_document(d);
  // "layer" names the other layer but the active one is adjusted.
  ASSERT_TRUE(commands::destructive_adjust(s, "Invert", kInvert, obj({{"layer", oid.value}})));
  const auto p = s.docs[0].doc->layer(lid)->content.get<Surface>().rgba(1, 1);
  EXPECT_NEAR(p[0], 0.0f, 1e-6);
  EXPECT_NEAR(p[1], 1.0f, 1e-6);
  EXPECT_NEAR(p[2], 0.8f, 1.0f / 255);
  EXPECT_EQ(s.docs[0].doc->layer(oid)->content.get<Surface>(), other.content.get<Surface>());

  // Locked: the locked message and no step.
  {
    // The session holds its document as const, so the lock is set on a copy that is then swapped
    // in. This goes around the history, and the pointer and step count to compare with are taken
    // only afterwards.
    Document locked = *s.docs[0].doc;
    locked.layer_mut(lid)->locks.pixels = true;
    s.docs[0].doc = std::make_shared<const Document>(locked);
  }
  const auto before = s.docs[0].doc;
  const std::size_t steps = s.docs[0].history.entries().size();
  auto r = commands::destructive_adjust(s, "Invert", kInvert, json::Value());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Could not complete your request because the layer \"L\" is locked");
  EXPECT_EQ(s.docs[0].doc, before);
  EXPECT_EQ(s.docs[0].history.entries().size(), steps);
}

TEST(TargetsTest, DestructiveAdjustOfChannelsAndRefusals) {
  Session s;
  // With no document open, the layer's pixels and its mask are both refused for want of an active
  // layer, whereas the Quick Mask needs no layer and reports the missing document.
  EXPECT_EQ(commands::destructive_adjust(s, "Invert", kInvert, json::Value()).error().message(),
            "no active layer");
  EXPECT_EQ(commands::destructive_adjust(s, "Invert", kInvert, obj({{"target", "mask"}})).error().message(),
            "no active layer");
  EXPECT_EQ(commands::destructive_adjust(s, "Invert", kInvert, obj({{"target", "quickMask"}})).error(),
            EngineError::no_active_document());

  Document d = Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
  // A group as the only layer shows that adjusting a channel doesn't depend on the active layer
  // being paintable.
  d.layers.push_back(Layer::create("G", LayerContent(LayerContent::Group{})));
  AlphaChannel ch;
  ch.surface.write_pixel(2, 2, std::array<float, 1>{1.0f});
  d.channels.push_back(ch);
  s.add_document(d);

  ASSERT_TRUE(commands::destructive_adjust(s, "Invert", kInvert, obj({{"target", obj({{"channel", 0}})}})));
  const Surface& c = s.docs[0].doc->channels[0].surface;
  // The one painted pixel goes from 1 to 0, the opposite way to its empty neighbour.
  EXPECT_EQ(grey(c, 2, 2), 0.0f);
  EXPECT_EQ(grey(c, 3, 2), 1.0f);  // the empty rest of the canvas is adjusted too
  EXPECT_EQ(s.docs[0].history.entries().back(), "Invert");

  // Quick Mask off: no plane, the edit is refused.
  auto q = commands::destructive_adjust(s, "Invert", kInvert, obj({{"target", "quickMask"}}));
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error().message(), "not in Quick Mask mode");
  auto missing = commands::destructive_adjust(s, "Invert", kInvert, obj({{"target", obj({{"channel", 3}})}}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "no alpha channel 3 (document has 1)");

  // The active layer is a group: pixels are refused, and so is a missing mask.
  EXPECT_EQ(commands::destructive_adjust(s, "Invert", kInvert, json::Value()).error().message(),
            "not a pixel layer");
  EXPECT_EQ(commands::destructive_adjust(s, "Invert", kInvert, obj({{"target", "mask"}})).error().message(),
            "layer has no mask");
}

// An adjustment of a targeted alpha channel or Quick Mask covers the whole canvas, the
// areas still at the empty default included; a selection weights it, and undo gives the
// empty channel back.
TEST(TargetsTest, AdjustingAnEmptyChannelCoversTheWholeCanvas) {
  adjust::Levels raise;
  // Lifts black to 0.4, so an empty plane becomes 0.4 everywhere: a result that is neither the old
  // default nor its inverse.
  raise.master.out_black = 0.4f;
  const adjust::Adjustment kRaise(raise);
  adjust::Threshold thr;  // level one half
  const adjust::Adjustment kThreshold(thr);
  struct Case {
    const char* name;
    const adjust::Adjustment* a;
    bool quick_mask, selection;
    SampleType depth;
    float inside, outside;  // expected inside the selection (everywhere without one), outside it
  };
  // In bytes 0.4 is exactly 102 / 255, so the U8 row can use the same tight tolerance as the float
  // rows. The threshold row is the odd one out: 0 lies below one half and stays 0, so nothing
  // changes.
  const Case cases[] = {
      {"invert alpha U8", &kInvert, false, false, SampleType::U8, 1.0f, 1.0f},
      {"invert alpha F32", &kInvert, false, false, SampleType::F32, 1.0f, 1.0f},
      {"invert quick mask U16", &kInvert, true, false, SampleType::U16, 1.0f, 1.0f},
      {"invert alpha in a selection", &kInvert, false, true, SampleType::U8, 1.0f, 0.0f},
      {"levels output black", &kRaise, false, false, SampleType::F32, 0.4f, 0.4f},
      {"levels in a selection U8", &kRaise, true, true, SampleType::U8, 102.0f / 255, 0.0f},
      {"threshold keeps black", &kThreshold, false, false, SampleType::U8, 0.0f, 0.0f},
  };
  constexpr int kW = 300, kH = 260;  // two by two tiles, the far ones partial
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    Document d = Document::create("d", kW, kH, ColorMode::Rgb, c.depth);
    // The plane follows the document's sample type while the selection below stays at U8, so the
    // coverage has to be applied across different depths.
    const PixelFormat plane{ColorMode::Grayscale, c.depth, false};
    AlphaChannel ch;
    ch.surface = Surface(plane);
    if (c.quick_mask) d.quick_mask = ch; else d.channels.push_back(ch);
    if (c.selection) {
      Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
      // Covers columns 0 to 199 over the full height, which lies within the first column of tiles
      // and takes in both rows.
      sel.fill_rect(Rect{0, 0, 200, kH}, std::array<float, 1>{1.0f});
      d.selection = sel;
    }
    s.add_document(d);
    const auto before = s.docs[0].doc;
    const json::Value target = c.quick_mask ? obj({{"target", "quickMask"}})
                                            : obj({{"target", obj({{"channel", 0}})}});
    ASSERT_TRUE(commands::destructive_adjust(s, "Adjust", *c.a, target));
    const Document& now = *s.docs[0].doc;
    const Surface& out = c.quick_mask ? now.quick_mask->surface : now.channels[0].surface;
    // All three points have x below 200 and so lie inside the selection; (199, 259) is its last
    // pixel.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{199, 259}, std::pair{150, 130}})
      EXPECT_NEAR(grey(out, x, y), c.inside, 1e-6) << x << "," << y;
    // Starts at the first column past the selection and reaches the last pixel of the canvas.
    // Without a selection these points must be adjusted like the others.
    for (const auto& [x, y] : {std::pair{200, 0}, std::pair{299, 259}, std::pair{256, 256}})
      EXPECT_NEAR(grey(out, x, y), c.selection ? c.outside : c.inside, 1e-6) << x << "," << y;
    // Tiles left at the default are pruned.
    std::size_t expected_tiles = c.inside == 0.0f ? 0 : (c.selection ? 2 : 4);
    EXPECT_EQ(out.tiles.size(), expected_tiles);
    // An empty channel that stays empty is no change: the very document stays, no step.
    if (expected_tiles == 0) {
      EXPECT_EQ(s.docs[0].doc, before);
      // Undo reports false because the adjustment recorded no step to go back to.
      EXPECT_FALSE(s.undo());
      continue;
    }
    ASSERT_TRUE(s.undo());
    // Undo puts back the same shared document object that was held before the edit, so the empty
    // channel returns without any tiles.
    EXPECT_EQ(s.docs[0].doc, before);
  }
}

}  // namespace targets_test
}  // namespace brevanto
