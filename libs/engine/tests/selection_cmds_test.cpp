// The selection command family through dispatch: its ten rows, the shared parameter
// conventions and set_selection, the magic wand (its picture chosen by the channel view),
// Grow and Similar, the lasso and the five Modify commands, each successful edit one undo
// step under its own label and each refusal leaving the session as it was. Pixel results
// are checked by byte arithmetic on small documents; Color Range's families by their
// worked values and each of its refusals, its Lab values against lcms2.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "algo/selection/mask.hpp"
#include "cms/builtin/builtin.hpp"
#include "cms/icc/profile.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/select/color_range.hpp"
#include "engine/commands/select/selection_cmds.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace selection_cmds_test {

using edit_checks::arr;
using edit_checks::obj;
using edit_checks::parsed;
using layer_builders::kRgba8;

// A w x h RGB document: a white background layer with a red rectangle at `red` above it
// on a layer of its own (active), and optionally a selection.
Document sel_doc(std::uint32_t w, std::uint32_t h, const Rect& red, std::optional<Surface> selection = {}) {
  Document d = Document::create("d", w, h, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(layer_builders::pixels("Background", Rect{0, 0, std::int32_t(w), std::int32_t(h)}, {1, 1, 1, 1}));
  d.layers.push_back(layer_builders::pixels("Red", red, {1, 0, 0, 1}));
  d.selection = std::move(selection);
  return d;
}

Surface rect_selection(const Rect& r, float v = 1.0f) {
  Surface s = selection::empty_selection();
  s.fill_rect(r, std::array<float, 1>{v});
  return s;
}

// The selection's bytes over the canvas (zeros without one).
std::vector<std::uint8_t> sel_bytes(const Session& s) {
  const Document& d = *s.active_state()->doc;
  const Rect canvas{0, 0, std::int32_t(d.width), std::int32_t(d.height)};
  if (!d.selection) return std::vector<std::uint8_t>(std::size_t(d.width) * d.height, 0);
  return d.selection->to_interleaved(canvas);
}

// Bytes of 255 inside `r` and 0 elsewhere, over a w-wide canvas of n pixels.
std::vector<std::uint8_t> box_bytes(std::uint32_t w, std::uint32_t h, const Rect& r) {
  std::vector<std::uint8_t> out(std::size_t(w) * h, 0);
  for (std::int32_t y = std::max(r.y0, 0); y < std::min<std::int32_t>(r.y1, h); ++y)
    for (std::int32_t x = std::max(r.x0, 0); x < std::min<std::int32_t>(r.x1, w); ++x) out[std::size_t(y) * w + x] = 255;
  return out;
}

// Runs the command: {"selected": want}, one undo step labelled `label` that undo and redo
// take back and forth; no step when the selection comes out as it was.
void run_selected(Session& s, std::string_view id, json::Value params, std::string_view label, bool want) {
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  auto r = edit_checks::run(s, id, std::move(params));
  ASSERT_TRUE(r) << id << ": " << r.error();
  EXPECT_EQ(json::write_compact(*r), want ? R"({"selected":true})" : R"({"selected":false})") << id;
  EXPECT_EQ(s.active_state()->doc->selection.has_value(), want) << id;
  if (s.active_state()->doc->selection == before.doc->selection)
    edit_checks::expect_no_step(s, before);
  else
    edit_checks::expect_one_step(s, before, label);
}

using edit_checks::refused;

TEST(SelectionCmds, RowsAtTheirPositions) {
  struct Row {
    std::string_view id, label;
    std::vector<std::string_view> menu;
    bool needs_selection;
  };
  const Row rows[] = {
      {"select.magicWand", "Magic Wand", {}, false},
      {"select.colorRange", "Color Range…", {"Select"}, false},
      {"select.modify.border", "Border…", {"Select", "Modify"}, true},
      {"select.modify.smooth", "Smooth…", {"Select", "Modify"}, true},
      {"select.modify.expand", "Expand…", {"Select", "Modify"}, true},
      {"select.modify.contract", "Contract…", {"Select", "Modify"}, true},
      {"select.modify.feather", "Feather…", {"Select", "Modify"}, true},
      {"select.grow", "Grow", {"Select"}, true},
      {"select.similar", "Similar", {"Select"}, true},
      {"select.lasso", "Lasso", {}, false},
  };
  Session none, bare, with;
  bare.add_document(sel_doc(20, 10, Rect{2, 2, 5, 5}));
  with.add_document(sel_doc(20, 10, Rect{2, 2, 5, 5}, rect_selection(Rect{1, 1, 3, 3})));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    const std::optional<std::size_t> at = registry().position(row.id);
    ASSERT_TRUE(at) << row.id;
    const CommandSpec& e = registry().specs[*at];
    EXPECT_EQ(e.label, row.label);
    EXPECT_EQ(std::vector<std::string_view>(e.menu.begin(), e.menu.end()), row.menu) << row.id;
    EXPECT_EQ(e.shortcut, std::nullopt) << row.id;
    EXPECT_TRUE(e.recordable) << row.id;
    EXPECT_EQ(e.enabled(none), row.needs_selection ? "no selection" : "no document open") << row.id;
    EXPECT_EQ(e.enabled(bare), row.needs_selection ? std::optional<std::string>("no selection") : std::nullopt) << row.id;
    EXPECT_EQ(e.enabled(with), std::nullopt) << row.id;
    EXPECT_EQ(registry().position(rows[0].id).value_or(0) + i, *at) << row.id;
  }
  EXPECT_EQ(refused(bare, "select.grow", json::Value()),
            "command `select.grow` is not available right now: no selection");
  EXPECT_EQ(refused(none, "select.magicWand", json::Value()),
            "command `select.magicWand` is not available right now: no document open");
}

// ---- Modes, set_selection, the wand ------------------------------------------------------

TEST(SelectionCmds, ModesAndTheWand) {
  const std::uint32_t w = 40, h = 30;
  const Rect red{5, 6, 17, 20};
  Session s;
  s.add_document(sel_doc(w, h, red));
  // The wand on the red layer selects its red rectangle, anti-aliased: 255 inside, a rim.
  run_selected(s, "select.magicWand", obj({{"x", 10.7}, {"y", 9.2}, {"antiAlias", false}}), "Magic Wand", true);
  EXPECT_EQ(sel_bytes(s), box_bytes(w, h, red));
  // With the composite (sampleAllLayers) the white around it is one colour too.
  run_selected(s, "select.magicWand", obj({{"x", 1}, {"y", 1}, {"antiAlias", false}, {"sampleAllLayers", true}}),
               "Magic Wand", true);
  std::vector<std::uint8_t> white = box_bytes(w, h, Rect{0, 0, 40, 30});
  for (std::uint8_t& b : white) b = 255;
  const std::vector<std::uint8_t> rb = box_bytes(w, h, red);
  for (std::size_t i = 0; i < white.size(); ++i) white[i] = static_cast<std::uint8_t>(255 - rb[i]);
  EXPECT_EQ(sel_bytes(s), white);
  // On the red layer alone the transparent area around the rectangle is what (1, 1) finds.
  run_selected(s, "select.magicWand", obj({{"x", 1}, {"y", 1}, {"antiAlias", false}}), "Magic Wand", true);
  EXPECT_EQ(sel_bytes(s), white);
  // "Add" (capital) and "union" replace; "add" adds; a mode of another type is refused.
  EXPECT_EQ(refused(s, "select.magicWand", obj({{"x", 8}, {"y", 8}, {"mode", 3}})),
            "invalid parameters for `select.magicWand`: `mode`: invalid type: integer `3`, expected a string");
  for (json::Value mode : {json::Value("Add"), json::Value("union")}) {
    run_selected(s, "select.magicWand", obj({{"x", 8}, {"y", 8}, {"antiAlias", false}, {"mode", mode}}), "Magic Wand", true);
    EXPECT_EQ(sel_bytes(s), rb) << json::write_compact(mode);
  }
  run_selected(s, "select.magicWand", obj({{"x", 1}, {"y", 1}, {"antiAlias", false}, {"mode", "add"}}), "Magic Wand", true);
  EXPECT_EQ(sel_bytes(s), std::vector<std::uint8_t>(w * h, 255));
  // A click outside the canvas: add keeps the selection, replace removes it.
  run_selected(s, "select.magicWand", obj({{"x", -1}, {"y", 5}, {"mode", "add"}}), "Magic Wand", true);
  EXPECT_EQ(sel_bytes(s), std::vector<std::uint8_t>(w * h, 255));
  run_selected(s, "select.magicWand", obj({{"x", -1}, {"y", 5}}), "Magic Wand", false);
  // Null parameters: the seed (0, 0) with the defaults, anti-aliased rim included.
  run_selected(s, "select.magicWand", json::Value(), "Magic Wand", true);
  EXPECT_EQ(sel_bytes(s)[0], 255);
  EXPECT_EQ(sel_bytes(s)[10 * w + 10], 0);
  // Subtracting everything leaves no selection, still one undo step.
  run_selected(s, "select.lasso", obj({{"points", parsed("[[-1,-1],[50,-1],[50,50],[-1,50]]")}, {"mode", "subtract"}}),
               "Lasso", false);
  // Two edits with one coalesce key make one undo step.
  const std::size_t steps = s.active_state()->history.entries().size();
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(edit_checks::run(s, "select.lasso", obj({{"points", parsed("[[0,0],[9,0],[9,9]]")}, {"coalesce", "k"}})));
  EXPECT_EQ(s.active_state()->history.entries().size(), steps + 1);
}

// The selection the wand stores is the region it finds in what it samples merged into the
// selection by the mode, as combine_region merges it: on a canvas off the tile grid with
// two layers of blocks (the active one partly transparent), sampling the active layer or
// the composite, replacing, adding to none, adding to and subtracting from a selection.
TEST(SelectionCmds, TheWandStoresTheRegionOfWhatItSamples) {
  const std::uint32_t w = 300, h = 270;
  Document d = sel_doc(w, h, Rect{20, 30, 280, 200});
  for (std::int32_t k = 0; k < 12; ++k) {
    const Rect block{k * 23, k * 19, k * 23 + 40, k * 19 + 30};
    layer_builders::pixels_of(d.layers[static_cast<std::size_t>(k % 2)])
        .fill_rect(block, from_rgba(kRgba8, {float(k % 3) / 2, 0.5f, float(k % 4) / 3, 1.0f}));
  }
  Session s;
  s.add_document(std::move(d));
  const Rect canvas{0, 0, std::int32_t(w), std::int32_t(h)};
  const Surface some = rect_selection(Rect{100, 0, 300, 90}, 0.6f);
  struct Click {
    std::int32_t x, y;
    bool contiguous, anti_alias, sample_all;
  };
  const Click clicks[] = {{10, 10, true, true, false},  {10, 10, false, true, false}, {50, 40, true, false, true},
                          {50, 40, false, true, true},  {290, 260, true, true, true}, {150, 100, true, true, false},
                          {150, 100, false, false, false}};
  for (const Click& c : clicks)
    for (const char* mode : {"replace", "add", "subtract"})
      for (bool with_selection : {false, true}) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " contiguous " + std::to_string(c.contiguous) +
                     " aa " + std::to_string(c.anti_alias) + " all " + std::to_string(c.sample_all) + " " + mode +
                     " selection " + std::to_string(with_selection));
        DocState& st = *s.active_state();
        auto doc = std::make_shared<Document>(*st.doc);
        doc->selection = with_selection ? std::optional<Surface>(some) : std::nullopt;
        st.doc = doc;
        const auto sampled = selection_cmds::sample_rgba8(s, c.sample_all);
        ASSERT_TRUE(sampled);
        const auto region = selection::wand_region(sampled->pixels, canvas, c.x, c.y, c.contiguous, c.anti_alias, 32);
        ASSERT_TRUE(region);
        const std::optional<Surface> want = selection::combine_region(
            with_selection ? &some : nullptr, &*region, selection::mode_named(mode));
        auto r = edit_checks::run(s, "select.magicWand",
                                  obj({{"x", c.x}, {"y", c.y}, {"contiguous", c.contiguous}, {"antiAlias", c.anti_alias},
                                       {"sampleAllLayers", c.sample_all}, {"mode", mode}}));
        ASSERT_TRUE(r) << r.error();
        const std::optional<Surface>& got = s.active_state()->doc->selection;
        ASSERT_EQ(got.has_value(), want.has_value());
        if (want) EXPECT_EQ(got->to_interleaved(canvas), want->to_interleaved(canvas));
      }
}

TEST(SelectionCmds, TheWandSamplesWhatTheChannelViewShows) {
  const std::uint32_t w = 20, h = 12;
  Document d = sel_doc(w, h, Rect{0, 0, 20, 12});  // the red layer covers all
  // A layer mask on the red layer with a bright square, an alpha channel with a bright
  // strip, a Quick Mask with a bright column.
  LayerMask mask = LayerMask::hide_all();
  mask.surface.fill_rect(Rect{2, 2, 6, 6}, std::array<float, 1>{1.0f});
  d.layers[1].mask = mask;
  AlphaChannel alpha;
  alpha.name = "Alpha 1";
  alpha.surface.fill_rect(Rect{0, 8, 20, 10}, std::array<float, 1>{1.0f});
  d.channels.push_back(alpha);
  AlphaChannel quick;
  quick.surface.fill_rect(Rect{15, 0, 17, 12}, std::array<float, 1>{1.0f});
  d.quick_mask = quick;
  Session s;
  s.add_document(std::move(d));
  const LayerId red = s.active_state()->doc->layers[1].id;
  ChannelView& view = s.active_state()->channel_view;
  auto click = [&](int x, int y) {
    auto r = edit_checks::run(s, "select.magicWand", obj({{"x", x}, {"y", y}, {"antiAlias", false}, {"tolerance", 0}}));
    ASSERT_TRUE(r) << r.error();
  };
  // Colour shown: the picture is the red layer, all one colour.
  click(3, 3);
  EXPECT_EQ(sel_bytes(s), std::vector<std::uint8_t>(w * h, 255));
  // The layer mask shown grey: its square, even with the colour channels shown.
  view.shown_mask = red;
  view.mask_overlay = false;
  click(3, 3);
  EXPECT_EQ(sel_bytes(s), box_bytes(w, h, Rect{2, 2, 6, 6}));
  // Shown as an overlay, the colour image again.
  view.mask_overlay = true;
  click(3, 3);
  EXPECT_EQ(sel_bytes(s), std::vector<std::uint8_t>(w * h, 255));
  // Every colour channel hidden: the first shown alpha channel, else the Quick Mask, else
  // the mask of the mask view.
  view.color_visible = {false, false, false};
  view.alpha_visible = {true};
  click(3, 9);
  EXPECT_EQ(sel_bytes(s), box_bytes(w, h, Rect{0, 8, 20, 10}));
  view.alpha_visible = {false};
  click(16, 3);
  EXPECT_EQ(sel_bytes(s), box_bytes(w, h, Rect{15, 0, 17, 12}));
  view.quick_mask_hidden = true;
  click(3, 3);
  EXPECT_EQ(sel_bytes(s), box_bytes(w, h, Rect{2, 2, 6, 6}));
}

// ---- Grow and Similar -------------------------------------------------------------------

TEST(SelectionCmds, GrowAndSimilar) {
  const std::uint32_t w = 30, h = 20;
  Document d = sel_doc(w, h, Rect{2, 2, 8, 8});
  // A second red patch that does not touch the first.
  layer_builders::pixels_of(d.layers[1]).fill_rect(Rect{20, 10, 25, 15}, std::array<float, 4>{1, 0, 0, 1});
  Session s;
  s.add_document(std::move(d));
  // A selection of 0.4 inside the first patch is empty for Grow; 0.5 is not.
  auto st = s.active_state();
  auto with_selection = [&](Surface sel) {
    Document copy = *st->doc;
    copy.selection = std::move(sel);
    st->doc = std::make_shared<const Document>(std::move(copy));
  };
  with_selection(rect_selection(Rect{3, 3, 5, 5}, 0.4f));
  EXPECT_EQ(refused(s, "select.grow", obj({})), "selection is empty");
  with_selection(rect_selection(Rect{3, 3, 5, 5}, 0.5f));
  // Grow reaches the connected red patch only (the transparent rest differs in alpha).
  run_selected(s, "select.grow", obj({{"tolerance", 0}}), "Grow", true);
  EXPECT_EQ(sel_bytes(s), box_bytes(w, h, Rect{2, 2, 8, 8}));
  // Similar takes both patches; soft edges come back hard.
  with_selection(rect_selection(Rect{3, 3, 5, 5}, 0.6f));
  run_selected(s, "select.similar", obj({{"tolerance", 0}}), "Similar", true);
  std::vector<std::uint8_t> both = box_bytes(w, h, Rect{2, 2, 8, 8});
  const std::vector<std::uint8_t> second = box_bytes(w, h, Rect{20, 10, 25, 15});
  for (std::size_t i = 0; i < both.size(); ++i) both[i] = std::max(both[i], second[i]);
  EXPECT_EQ(sel_bytes(s), both);
  // On the composite (white around), tolerance 0 from a white pixel grows over the white.
  with_selection(rect_selection(Rect{0, 0, 1, 1}));
  run_selected(s, "select.grow", obj({{"tolerance", 0}, {"sampleAllLayers", true}}), "Grow", true);
  std::vector<std::uint8_t> white(w * h);
  for (std::size_t i = 0; i < white.size(); ++i) white[i] = static_cast<std::uint8_t>(255 - both[i]);
  EXPECT_EQ(sel_bytes(s), white);
  // A uniform canvas: Grow with tolerance 0 selects all of it.
  Session u;
  u.add_document(sel_doc(9, 7, Rect{0, 0, 9, 7}, rect_selection(Rect{4, 3, 5, 4})));
  run_selected(u, "select.grow", obj({{"tolerance", 0}}), "Grow", true);
  EXPECT_EQ(sel_bytes(u), std::vector<std::uint8_t>(63, 255));
}

// ---- Lasso -------------------------------------------------------------------------------

TEST(SelectionCmds, LassoPointsAndFeather) {
  const std::uint32_t w = 30, h = 20;
  Session s;
  s.add_document(sel_doc(w, h, Rect{0, 0, 1, 1}));
  EXPECT_EQ(refused(s, "select.lasso", obj({{"points", parsed("[[0,0],[10,0]]")}})),
            "invalid parameters for `select.lasso`: needs at least 3 points");
  EXPECT_EQ(refused(s, "select.lasso", json::Value()), "invalid parameters for `select.lasso`: needs at least 3 points");
  EXPECT_EQ(refused(s, "select.lasso", obj({{"points", "x"}})), "invalid parameters for `select.lasso`: needs at least 3 points");
  for (const char* f : {"1000.5", "-1", "1e300"})
    EXPECT_EQ(refused(s, "select.lasso", obj({{"points", parsed("[[0,0],[10,0],[5,8]]")}, {"feather", parsed(f)}})),
              "invalid parameters for `select.lasso`: feather must be a number in 0..1000")
        << f;
  // Elements that are not pairs of numbers are skipped; extra entries are ignored.
  run_selected(s, "select.lasso",
               obj({{"points", parsed(R"([[4,3],[12,3,99],"x",[12],[12,"y"],[12,11],[4,11]])")}, {"antiAlias", false}}),
               "Lasso", true);
  EXPECT_EQ(sel_bytes(s), box_bytes(w, h, Rect{4, 3, 12, 11}));
  // Anti-aliased half-pixel edges give half coverage (128) along them.
  run_selected(s, "select.lasso", obj({{"points", parsed("[[4.5,3],[12,3],[12,11],[4.5,11]]")}}), "Lasso", true);
  EXPECT_EQ(sel_bytes(s)[5 * w + 4], 128);
  EXPECT_EQ(sel_bytes(s)[5 * w + 5], 255);
  // Feather 1000 is accepted (it spreads the small triangle below one 255th everywhere, so
  // nothing is left selected); the string "5" is refused; the result adds.
  run_selected(s, "select.lasso", obj({{"points", parsed("[[0,0],[10,0],[5,8]]")}, {"feather", 1000}}), "Lasso", false);
  EXPECT_EQ(refused(s, "select.lasso",
                    obj({{"points", parsed("[[20,0],[29,0],[29,9],[20,9]]")}, {"feather", "5"}, {"mode", "add"}})),
            "invalid parameters for `select.lasso`: `feather`: invalid type: string \"5\", expected f64");
  run_selected(s, "select.lasso",
               obj({{"points", parsed("[[20,0],[29,0],[29,9],[20,9]]")}, {"mode", "add"}, {"antiAlias", false}}),
               "Lasso", true);
  EXPECT_EQ(sel_bytes(s)[5 * w + 25], 255);
  EXPECT_EQ(sel_bytes(s)[5 * w + 19] < 255, true);
}

// ---- Modify ------------------------------------------------------------------------------

TEST(SelectionCmds, ModifyRadiusLimitsAndCanvasBounds) {
  const std::uint32_t w = 40, h = 30;
  const Rect all{0, 0, 40, 30};
  Session s;
  s.add_document(sel_doc(w, h, Rect{0, 0, 1, 1}, rect_selection(all)));
  struct Bad {
    const char* id;
    double radius;
    const char* message;
  };
  for (const Bad& b : {Bad{"select.modify.feather", 0.05, "radius must be a number in 0.1..1000"},
                       Bad{"select.modify.feather", 1000.5, "radius must be a number in 0.1..1000"},
                       Bad{"select.modify.border", 201, "radius must be a number in 1..200"},
                       Bad{"select.modify.smooth", 0.5, "radius must be a number in 1..500"},
                       Bad{"select.modify.expand", 501, "radius must be a number in 1..500"},
                       Bad{"select.modify.contract", -3, "radius must be a number in 1..500"}})
    EXPECT_EQ(refused(s, b.id, obj({{"radius", b.radius}})),
              "invalid parameters for `" + std::string(b.id) + "`: " + b.message);
  // Contract 10 of the whole canvas: the edge continues the canvas, or bounds it.
  run_selected(s, "select.modify.contract", obj({{"radius", 10}}), "Contract Selection", true);
  EXPECT_EQ(sel_bytes(s), box_bytes(w, h, all));
  run_selected(s, "select.modify.contract", obj({{"radius", 10}, {"applyAtCanvasBounds", true}}), "Contract Selection",
               true);
  EXPECT_EQ(sel_bytes(s), box_bytes(w, h, Rect{10, 10, 30, 20}));
  // Expand of a selection away from the edge runs without a margin and is cut at the canvas.
  run_selected(s, "select.modify.expand", obj({{"radius", 12}}), "Expand Selection", true);
  const std::vector<std::uint8_t> grown = sel_bytes(s);
  EXPECT_EQ(grown[0], 0);                // the corner is farther than 12 from (10, 10)
  EXPECT_EQ(grown[15 * w + 0], 255);     // 10 left of the box
  EXPECT_EQ(grown[15 * w + 39], 255);
  // Smooth keeps a canvas-wide selection at the edge; feather too, unless the canvas bounds it.
  ASSERT_TRUE(edit_checks::run(s, "select.all"));
  run_selected(s, "select.modify.smooth", obj({{"radius", 4}}), "Smooth Selection", true);
  EXPECT_EQ(sel_bytes(s), box_bytes(w, h, all));
  run_selected(s, "select.modify.feather", obj({{"radius", 3}}), "Feather Selection", true);
  EXPECT_EQ(sel_bytes(s), box_bytes(w, h, all));
  run_selected(s, "select.modify.feather", obj({{"radius", 3}, {"applyAtCanvasBounds", true}}), "Feather Selection", true);
  EXPECT_LT(sel_bytes(s)[0], 128);
  EXPECT_EQ(sel_bytes(s)[15 * w + 20], 255);
  // Border always bounds by the canvas: around a canvas-wide selection a band inside it.
  ASSERT_TRUE(edit_checks::run(s, "select.all"));
  run_selected(s, "select.modify.border", obj({{"radius", 200}}), "Border Selection", true);
  EXPECT_EQ(sel_bytes(s)[15 * w + 0], 255);
  // A radius left out is 1; one of another type is refused.
  EXPECT_EQ(refused(s, "select.modify.expand", obj({{"radius", "wide"}})),
            "invalid parameters for `select.modify.expand`: `radius`: invalid type: string \"wide\", expected f64");
  run_selected(s, "select.modify.expand", obj({}), "Expand Selection", true);
}

TEST(SelectionCmds, ModifyRefusesAMarginTooLarge) {
  Document d = Document::create("big", 32768, 32768, ColorMode::Grayscale, SampleType::U8);
  d.selection = rect_selection(Rect{0, 0, 32768, 32768});
  Session s;
  s.add_document(std::move(d));
  EXPECT_EQ(refused(s, "select.modify.expand", obj({{"radius", 500}})),
            "invalid parameters for `select.modify.expand`: the selection is too large to modify");
}

TEST(SelectionCmds, TheMemoryLimitRefusesTheWandAndColorRangeBeforeTheyStart) {
  Session s;
  // 6000 x 6000 RGB of 8 bits with an empty layer active; nothing is stored in the tiles.
  // Every case makes the new selection's byte a pixel (there is no old selection for the
  // undo history to keep) and adds its working buffers a pixel.
  ASSERT_NO_FATAL_FAILURE(edit_checks::open_blank_under_limit(s, 6000, 256));
  const auto limit = [](int mib) {
    return "needs about " + std::to_string(mib) +
           " MiB, more than the memory limit of 256 MiB (Preferences \u203a Performance \u203a Memory usage (MB))";
  };
  struct Case {
    std::string_view id;
    json::Value params;
    std::string text;
  };
  const Case cases[] = {
      // The layer's 8-bit picture, the found byte, the region's coverage and its copy: 8 bytes.
      {"select.magicWand", obj({{"x", 5}, {"y", 5}}), "Magic Wand " + limit(275)},
      // The composite rendered in floats beside the 8-bit picture: 24 bytes.
      {"select.magicWand", obj({{"x", 5}, {"y", 5}, {"sampleAllLayers", true}}), "Magic Wand " + limit(824)},
      // The float sample and the float coverage: 21 bytes.
      {"select.colorRange", obj({{"select", "midtones"}}), "Color Range " + limit(721)},
      {"select.colorRange", obj({{"select", "reds"}}), "Color Range " + limit(721)},
      // Merged into the selection, its float copy besides: 25 bytes.
      {"select.colorRange", obj({{"select", "shadows"}, {"mode", "add"}}), "Color Range " + limit(859)},
      // The sample, its clamped copy and its Lab values: 53 bytes.
      {"select.colorRange", obj({{"points", parsed("[[5,5]]")}}), "Color Range " + limit(1820)},
  };
  for (const Case& c : cases) EXPECT_EQ(refused(s, c.id, c.params), c.text) << c.id << " " << json::write_compact(c.params);
  // A small canvas goes ahead under the same limit.
  Session small;
  small.prefs->performance.memory_usage_mb = 256;
  small.add_document(sel_doc(40, 30, Rect{5, 6, 17, 20}));
  for (const Case& c : cases) {
    auto r = edit_checks::run(small, c.id, c.params);
    EXPECT_TRUE(r) << c.id << " " << json::write_compact(c.params) << ": " << r.error();
  }
}

// ---- Color Range ---------------------------------------------------------------------------

std::string range_error(std::string_view message) {
  return "invalid parameters for `select.colorRange`: " + std::string(message);
}

TEST(SelectionCmds, ColorRangeFamiliesAndTheirErrors) {
  const std::uint32_t w = 20, h = 10;
  Document d = sel_doc(w, h, Rect{2, 2, 8, 8});
  // A black square and a mid-grey one beside the red.
  layer_builders::pixels_of(d.layers[1]).fill_rect(Rect{10, 2, 14, 6}, std::array<float, 4>{0, 0, 0, 1});
  layer_builders::pixels_of(d.layers[1]).fill_rect(Rect{15, 2, 19, 6}, std::array<float, 4>{0.5f, 0.5f, 0.5f, 1});
  Session s;
  s.add_document(std::move(d));
  const std::vector<std::uint8_t> red = box_bytes(w, h, Rect{2, 2, 8, 8}), black = box_bytes(w, h, Rect{10, 2, 14, 6});
  // {}: the foreground colour (black) with fuzziness 40 over the merged image.
  run_selected(s, "select.colorRange", obj({}), "Color Range", true);
  EXPECT_EQ(sel_bytes(s), black);
  // The red band, inverted: everything but the red (greys and white have no hue).
  run_selected(s, "select.colorRange", obj({{"select", "reds"}, {"invert", true}}), "Color Range", true);
  std::vector<std::uint8_t> not_red(red.size());
  for (std::size_t i = 0; i < red.size(); ++i) not_red[i] = static_cast<std::uint8_t>(255 - red[i]);
  EXPECT_EQ(sel_bytes(s), not_red);
  // Shadows with fuzziness 150 act as 100 % (255 levels): white is 190 levels above 65.
  run_selected(s, "select.colorRange", obj({{"select", "shadows"}, {"fuzziness", 150}}), "Color Range", true);
  EXPECT_EQ(sel_bytes(s)[0], selection::quantize_coverage(1.0f - 190.0f / 255.0f));
  EXPECT_EQ(sel_bytes(s)[3 * w + 11], 255);
  // The eyedropper at (1.5, 2.5) samples pixel (1, 2), white; fuzziness 0 takes it alone.
  run_selected(s, "select.colorRange", obj({{"points", parsed("[[1.5,2.5]]")}, {"fuzziness", 0}}), "Color Range", true);
  std::vector<std::uint8_t> white(red.size());
  const std::vector<std::uint8_t> grey = box_bytes(w, h, Rect{15, 2, 19, 6});
  for (std::size_t i = 0; i < red.size(); ++i) white[i] = static_cast<std::uint8_t>(255 - (red[i] | black[i] | grey[i]));
  EXPECT_EQ(sel_bytes(s), white);
  // A colour by value, as "#rrggbb", and localized clusters around a point: only near it.
  run_selected(s, "select.colorRange", obj({{"color", "#ff0000"}, {"fuzziness", 0}}), "Color Range", true);
  EXPECT_EQ(sel_bytes(s), red);
  run_selected(s, "select.colorRange",
               obj({{"points", parsed("[[3,3]]")}, {"fuzziness", 0}, {"localized", true}, {"range", 10}}), "Color Range",
               true);
  EXPECT_EQ(sel_bytes(s)[3 * w + 3], 255);
  EXPECT_EQ(sel_bytes(s)[7 * w + 7], 0);  // red, but farther than 2 pixels from the point
  // "subtractPoints" alone start from the foreground colour; "order" subtracts first.
  run_selected(s, "select.colorRange", obj({{"subtractPoints", parsed("[[3,3]]")}}), "Color Range", true);
  EXPECT_EQ(sel_bytes(s), black);
  run_selected(s, "select.colorRange",
               obj({{"points", parsed("[[11,3]]")}, {"subtractPoints", parsed("[[16,3]]")}, {"order", parsed(R"(["-","+"])")}}),
               "Color Range", true);
  EXPECT_EQ(sel_bytes(s), black);
  // Refusals, each leaving the session alone.
  struct Bad {
    json::Value params;
    std::string message;
  };
  const Bad bad[] = {
      {obj({{"select", "shadows"}, {"tonalRange", parsed("[10,20]")}}), range_error("tonalRange: want a level 0..255 (got [10,20])")},
      {obj({{"select", "midtones"}, {"tonalRange", parsed("[150,105]")}}),
       range_error("tonalRange: want [low, high] levels 0..255 (got [150,105])")},
      {obj({{"select", "Reds"}}),
       range_error("unknown select `Reds` (sampledColors, reds, yellows, greens, cyans, blues, magentas, highlights, "
                   "midtones, shadows, outOfGamut)")},
      {obj({{"select", 5}}), range_error("`select` must be a string")},
      {obj({{"points", parsed("[[-1,0]]")}}), range_error("point [-1, 0] in `points` is outside the canvas")},
      {obj({{"points", parsed("[[1,2,3]]")}}), range_error("bad point [1,2,3] in `points` (want [x, y])")},
      {obj({{"subtractPoints", 4}}), range_error("`subtractPoints` must be [[x, y], …]")},
      {obj({{"order", parsed(R"(["+"])")}}),
       range_error(R"(`order` must list each of `points` ("+") and `subtractPoints` ("-") once)")},
      {obj({{"order", parsed(R"(["x"])")}}), range_error(R"(bad entry "x" in `order` (want "+" or "-"))")},
      {obj({{"order", 1}}), range_error(R"(`order` must be a list of "+" and "-")")},
      {obj({{"colors", "#fff"}}), range_error("`colors` must be a list of colours")},
      {obj({{"colors", parsed(R"(["#ffffff"])")}, {"localized", true}}), range_error("localized clusters need eyedropper `points`")},
  };
  for (const Bad& b : bad) EXPECT_EQ(refused(s, "select.colorRange", b.params), b.message) << json::write_compact(b.params);
}

// The sample set read point by point from the session equals the one the command builds
// from the whole sampled picture: the composite, or the active layer's own pixels when
// only it is sampled; the same refusals.
TEST(SelectionCmds, ColorRangeSamplesFromTheSessionReadPointByPoint) {
  Document d = sel_doc(20, 10, Rect{2, 2, 8, 8});
  layer_builders::pixels_of(d.layers[1]).fill_rect(Rect{10, 2, 14, 6}, std::array<float, 4>{0.2f, 0.6f, 0.3f, 1});
  // A half-transparent layer on top: the composite differs from the active layer's pixels.
  d.layers.push_back(layer_builders::pixels("Veil", Rect{0, 0, 20, 10}, {0, 0, 1, 0.5f}));
  Session s;
  s.add_document(std::move(d));
  ASSERT_TRUE(s.select_layer(s.active_state()->doc->layers[1].id));
  for (const char* text : {R"({"points":[[3.5,3],[11,3]],"subtractPoints":[[0,0]],"order":["+","-","+"],"fuzziness":30})",
                           R"({"points":[[3,3]],"localized":true,"range":40,"sampleAllLayers":false})",
                           R"({"subtractPoints":[[12,4]],"sampleAllLayers":false})", R"({})"}) {
    auto p = commands::read_params<selection_cmds::ColorRangeParams>(parsed(text), "select.colorRange");
    ASSERT_TRUE(p) << text;
    auto whole = selection_cmds::sample_pixels(s, p->sample_all);
    ASSERT_TRUE(whole);
    auto plus = selection_cmds::eyedropper_samples(p->points, "points", whole->rect, whole->pixels);
    auto minus = selection_cmds::eyedropper_samples(p->subtract_points, "subtractPoints", whole->rect, whole->pixels);
    ASSERT_TRUE(plus && minus) << text;
    auto want = selection_cmds::ColorRangeSamples::with_samples(s, *p, whole->rect, *plus, *minus);
    auto got = selection_cmds::ColorRangeSamples::from_session(s, *p);
    ASSERT_TRUE(want && got) << text;
    EXPECT_EQ(got->range, want->range) << text;
    EXPECT_EQ(got->positions, want->positions) << text;
    EXPECT_EQ(got->radius, want->radius) << text;
    EXPECT_EQ(got->coverage(whole->pixels, 20, {0, 0}, 1.0f), want->coverage(whole->pixels, 20, {0, 0}, 1.0f)) << text;
  }
  auto outside = selection_cmds::ColorRangeSamples::from_session(
      s, *commands::read_params<selection_cmds::ColorRangeParams>(parsed(R"({"points":[[20,0]]})"), "select.colorRange"));
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message(), range_error("point [20, 0] in `points` is outside the canvas"));
  Session empty;
  EXPECT_FALSE(selection_cmds::ColorRangeSamples::from_session(empty, selection_cmds::ColorRangeParams{}));
}

// Out of gamut: the default proof set-up cannot print a pure blue, but a mid grey.
TEST(SelectionCmds, ColorRangeOutOfGamut) {
  Document d = sel_doc(12, 6, Rect{0, 0, 6, 6});
  layer_builders::pixels_of(d.layers[1]).fill_rect(Rect{0, 0, 6, 6}, std::array<float, 4>{0, 0, 1, 1});
  layer_builders::pixels_of(d.layers[1]).fill_rect(Rect{6, 0, 12, 6}, std::array<float, 4>{0.5f, 0.5f, 0.5f, 1});
  Session s;
  s.add_document(std::move(d));
  run_selected(s, "select.colorRange", obj({{"select", "outOfGamut"}}), "Color Range", true);
  EXPECT_EQ(sel_bytes(s), box_bytes(12, 6, Rect{0, 0, 6, 6}));
}

// The Lab box the samples build, against lcms2 converting the document's own profile
// bytes to Lab D50 (relative colorimetric): 16-bit documents keep the values, 8-bit ones
// round L to steps of 1 / 2.55 and a, b to whole numbers.
TEST(SelectionCmds, ColorRangeLabAgreesWithLcms) {
  const auto bytes = builtin::profile(builtin::Builtin::Srgb).to_bytes();
  ASSERT_TRUE(bytes);
  cmsHPROFILE rgb = cmsOpenProfileFromMem(bytes->data(), static_cast<cmsUInt32Number>(bytes->size()));
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM to_lab = cmsCreateTransform(rgb, TYPE_RGB_FLT, lab, TYPE_Lab_FLT, INTENT_RELATIVE_COLORIMETRIC, 0);
  ASSERT_NE(to_lab, nullptr);
  for (SampleType depth : {SampleType::U16, SampleType::U8}) {
    Document d = Document::create("d", 4, 4, ColorMode::Rgb, depth);
    d.icc_profile = builtin::profile(builtin::Builtin::Srgb).to_bytes();
    Session s;
    s.add_document(std::move(d));
    for (const char* hex : {"#ff8000", "#2040c0", "#808080", "#00ff00", "#000000"}) {
      selection_cmds::ColorRangeParams p;
      p.color = {true, json::Value(hex)};
      auto samples = selection_cmds::ColorRangeSamples::with_samples(s, p, Rect{0, 0, 4, 4}, {}, {});
      ASSERT_TRUE(samples) << samples.error().message();
      EXPECT_EQ(samples->range.min, samples->range.max) << hex;
      const std::array<float, 3> rgb_in = selection_cmds::parse_color(json::Value(hex));
      float want[3];
      cmsDoTransform(to_lab, rgb_in.data(), want, 1);
      const auto& got = samples->range.min;
      const float tol = depth == SampleType::U8 ? 0.6f : 0.05f;
      for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tol) << hex << " channel " << c;
      if (depth == SampleType::U8) {
        EXPECT_NEAR(got[0] * 2.55f, std::round(got[0] * 2.55f), 1e-3f) << hex;
        EXPECT_EQ(got[1], std::round(got[1])) << hex;
        EXPECT_EQ(got[2], std::round(got[2])) << hex;
      }
    }
  }
  cmsDeleteTransform(to_lab);
  cmsCloseProfile(rgb);
  cmsCloseProfile(lab);
}

}  // namespace selection_cmds_test
}  // namespace brevanto
