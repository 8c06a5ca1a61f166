// The Select and Mask preview: the refine result equals "select.refineEdge" run by the
// engine on the reduced copy with the request scaled by hand; what a selection or mask
// reveals by default stays revealed; the view modes against the compositor's render; Show
// Edge's band and brush; a cancelled job gives no preview.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "algo/selection/mask.hpp"
#include "compose/core/buffer.hpp"
#include "compose/core/renderer.hpp"
#include "compose/flatten/proxy.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "engine/jobs/job_ctx.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/program/host.hpp"
#include "interface/window/menus/item_state.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/workspaces/select_mask/select_mask_preview.hpp"
#include "interface/workspaces/select_mask/select_mask_view.hpp"
#include "raster/surface.hpp"
#include "ui/context.hpp"

namespace brevanto::interface {
namespace select_mask_preview_test {

namespace smv = select_mask_view;

constexpr int W = 64, H = 48;

json::Value parse(std::string_view text) { return json::parse(text).value(); }

// A two-colour picture (a light disc on a dark ground) with a rectangular selection a little
// off the disc's edge.
Document scene(bool with_selection = true) {
  Document d = Document::with_background("d", W, H, ColorMode::Rgb, SampleType::U8,
                                         Color{ColorMode::Rgb, {0.1f, 0.15f, 0.2f, 0.0f}, 1.0f});
  Surface* s = d.layers[0].content.get_if<LayerContent::Raster>();
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const float r = std::hypot(float(x) - 30.0f, float(y) - 22.0f);
      const float t = std::clamp(14.0f - r, 0.0f, 1.0f);
      const std::array<float, 4> px{0.1f + 0.8f * t, 0.15f + 0.7f * t, 0.2f + 0.5f * t, 1.0f};
      s->write_pixel(x, y, px);
    }
  if (with_selection) {
    Surface sel = selection::empty_selection();
    const float one[1] = {1.0f};
    sel.fill_rect(Rect{14, 8, 46, 36}, one);
    d.selection = sel;
  }
  return d;
}

// The coverage of `doc`'s selection over the whole canvas, one byte per pixel.
std::vector<std::uint8_t> selection_bytes(const Document& doc) {
  const Rect full{0, 0, std::int32_t(doc.width), std::int32_t(doc.height)};
  const std::vector<float> m = selection::mask_from_surface(doc.selection ? &*doc.selection : nullptr, full);
  std::vector<std::uint8_t> out;
  for (float v : m) out.push_back(selection::quantize_coverage(v));
  return out;
}

// The engine's "select.refineEdge" on the reduced copy with `request` (scaled by hand).
std::vector<std::uint8_t> engine_on_proxy(const Document& doc, std::uint32_t factor, std::string_view request,
                                          std::optional<LayerId> layer = std::nullopt) {
  Session s;
  (void)s.add_document(proxy::proxy_document(doc, factor));
  if (layer) EXPECT_TRUE(s.select_layer(*layer));
  const auto r = s.execute("select.refineEdge", parse(request));
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return selection_bytes(*s.active_state()->doc);
}

json::Value request(std::string_view params, std::string_view mode = "marchingAnts") {
  json::Value v = parse(params);
  json::Object view{{"mode", json::Value(mode)}, {"opacity", 0.5}, {"showEdge", false}, {"showOriginal", false}};
  v.if_object()->insert_or_assign("__view", json::Value(std::move(view)));
  return v;
}

TEST(SelectMaskPreview, TheRefineBranchScalesEveryLengthByTheFactor) {
  const json::Value got = smv::refine_request(
      parse(R"({"__view":{"mode":"overlay"},"radius":10,"feather":-3,"smooth":20,"output":"newLayer",)"
            R"("decontaminate":true,"refineStrokes":[{"points":[[10,7],[1e308,"x",-4]],"size":2,"mode":"subtract"},)"
            R"({"points":[[8,8]],"size":"big"},7]})"),
      4);
  EXPECT_EQ(json::write_compact(got),
            R"({"decontaminate":false,"feather":0.0,"output":"selection","radius":2.5,)"
            R"("refineStrokes":[{"mode":"subtract","points":[[2.5,1.75],[2.5e307,"x",-1.0]],"size":1.0},)"
            R"({"points":[[2.0,2.0]],"size":"big"},7],"smooth":20})");
  // Without the keys nothing is added but the output; a non-number radius counts 0.
  EXPECT_EQ(json::write_compact(smv::refine_request(parse(R"({"radius":"x"})"), 2)),
            R"({"decontaminate":false,"output":"selection","radius":0.0})");
  EXPECT_EQ(json::write_compact(smv::refine_request(json::Value(json::Array{}), 2)),
            R"({"decontaminate":false,"output":"selection"})");
}

TEST(SelectMaskPreview, TheRefinedSelectionEqualsTheCommandOnTheProxy) {
  const Document doc = scene();
  struct Case {
    std::uint32_t factor;
    const char* params;
    const char* scaled;
  };
  const Case cases[] = {
      {1, R"({"radius":3,"smooth":10})", R"({"radius":3,"smooth":10,"output":"selection"})"},
      {2, R"({"radius":6,"shiftEdge":-20,"refineStrokes":[{"points":[[14,20],[20,22]],"size":8}]})",
       R"({"radius":3,"shiftEdge":-20,"output":"selection","refineStrokes":[{"points":[[7,10],[10,11]],"size":4}]})"},
      {4, R"({"feather":8,"contrast":40,"output":"layerMask","decontaminate":true})",
       R"({"feather":2,"contrast":40,"output":"selection"})"},
  };
  for (const Case& c : cases) {
    const auto preview = smv::preview_document(doc, std::nullopt, request(c.params), c.factor, std::nullopt);
    ASSERT_NE(preview, nullptr) << c.params;
    EXPECT_EQ(preview->width, (W + c.factor - 1) / c.factor);
    EXPECT_EQ(selection_bytes(*preview), engine_on_proxy(doc, c.factor, c.scaled)) << c.params;
    // Marching ants adds nothing to the copy.
    EXPECT_EQ(preview->layers.size(), doc.layers.size());
  }
}

TEST(SelectMaskPreview, ACancelledJobGivesNoPreview) {
  const Document doc = scene();
  JobCtx live;
  EXPECT_NE(smv::preview_document(doc, std::nullopt, request(R"({"radius":2})"), 1, live), nullptr);
  JobCtx cancelled;
  cancelled.cancel();
  EXPECT_EQ(smv::preview_document(doc, std::nullopt, request(R"({"radius":2})"), 1, cancelled), nullptr);
  // A refused refine run gives none too; the output asked for does not matter to the preview.
  EXPECT_EQ(smv::preview_document(doc, std::nullopt, request(R"({"refineStrokes":"x"})"), 1, std::nullopt), nullptr);
  EXPECT_NE(smv::preview_document(doc, std::nullopt, request(R"({"output":"elsewhere"})"), 1, std::nullopt), nullptr);
  // Show Original runs nothing, so its handle does not matter.
  json::Value original = request("{}");
  original.if_object()->at("__view").if_object()->insert_or_assign("showOriginal", true);
  EXPECT_NE(smv::preview_document(doc, std::nullopt, original, 1, cancelled), nullptr);
  EXPECT_EQ(smv::preview_document(doc, LayerId{987654321}, request("{}"), 1, std::nullopt) == nullptr, false)
      << "a target the copy does not hold counts as absent";
}

TEST(SelectMaskPreview, WhatASelectionOrMaskRevealsByDefaultStaysRevealed) {
  // A selection that selects everything but a painted hole, stored as default 255.
  Document doc = scene(false);
  Surface all = Surface::with_default(selection::kSelectionFormat, std::array<float, 1>{1.0f});
  all.fill_rect(Rect{20, 10, 28, 18}, std::array<float, 1>{0.0f});
  doc.selection = all;
  for (std::uint32_t factor : {1u, 2u}) {
    const auto preview = smv::preview_document(doc, std::nullopt, request(R"({"radius":2})"), factor, std::nullopt);
    ASSERT_NE(preview, nullptr);
    const std::vector<std::uint8_t> got = selection_bytes(*preview);
    const std::string scaled = factor == 1 ? R"({"radius":2,"output":"selection"})" : R"({"radius":1,"output":"selection"})";
    EXPECT_EQ(got, engine_on_proxy(doc, factor, scaled)) << factor;
    const std::uint32_t pw = preview->width;
    EXPECT_EQ(got[std::size_t(2 / factor) * pw + 60 / factor], 255) << "far from the hole, factor " << factor;
    EXPECT_LT(got[std::size_t(14 / factor) * pw + 24 / factor], 128) << "inside the hole, factor " << factor;
    EXPECT_EQ(preview->selection->default_pixel()[0], 1.0f);
  }
  // A reveal-all mask with one hidden spot, no selection: On Layers shows the refined mask
  // on the target, revealing everything outside the spot.
  Document masked = scene(false);
  LayerMask m = LayerMask::reveal_all();
  m.surface.fill_rect(Rect{4, 4, 10, 10}, std::array<float, 1>{0.0f});
  masked.layers[0].mask = m;
  const LayerId target = masked.layers[0].id;
  const auto preview = smv::preview_document(masked, target, request(R"({"radius":1})", "onLayers"), 1, std::nullopt);
  ASSERT_NE(preview, nullptr);
  const LayerMask& shown = *preview->layer(target)->mask;
  EXPECT_EQ(shown.value(40, 30), 1.0f) << "outside the spot";
  EXPECT_EQ(shown.value(6, 6), 0.0f) << "inside the spot";
  EXPECT_EQ(selection_bytes(*preview), engine_on_proxy(masked, 1, R"({"radius":1,"output":"selection"})", target));
}

// The composite of the preview at pixel (x, y), as 0..255 RGB.
std::array<int, 3> composite_at(const std::shared_ptr<const Document>& doc, int x, int y) {
  if (doc == nullptr) {
    ADD_FAILURE() << "no preview";
    return {-1, -1, -1};
  }
  const auto r = render_tiled(doc, Rect{0, 0, std::int32_t(doc->width), std::int32_t(doc->height)}, 256);
  EXPECT_TRUE(r.has_value());
  const auto& p = r->pixels[std::size_t(y) * doc->width + std::size_t(x)];
  return {int(std::lround(p[0] * 255.0f)), int(std::lround(p[1] * 255.0f)), int(std::lround(p[2] * 255.0f))};
}

TEST(SelectMaskPreview, TheViewModesVeilTheUnselectedPartAndBlackWhiteIgnoresTheOpacity) {
  const Document doc = scene();
  // Show Original: the selection as it is, a hard rectangle.
  auto view = [&](std::string_view mode, double opacity) {
    json::Value v = parse("{}");
    v.if_object()->insert_or_assign(
        "__view", json::Value(json::Object{{"mode", json::Value(mode)}, {"opacity", opacity}, {"showOriginal", true}}));
    return smv::preview_document(doc, std::nullopt, v, 1, std::nullopt);
  };
  for (double opacity : {0.0, 0.3, 1.0}) {
    const auto bw = view("blackWhite", opacity);
    ASSERT_NE(bw, nullptr);
    EXPECT_EQ(composite_at(bw, 2, 2), (std::array<int, 3>{0, 0, 0})) << opacity;
    EXPECT_EQ(composite_at(bw, 30, 22), (std::array<int, 3>{255, 255, 255})) << opacity;
    ASSERT_EQ(bw->layers.size(), 3u);
    EXPECT_EQ(bw->layers[1].name, "Black");
    EXPECT_EQ(bw->layers[2].name, "White");
  }
  // Overlay: red over the unselected part at the view's opacity; the selected part as it is.
  const auto overlay = view("overlay", 0.5);
  ASSERT_NE(overlay, nullptr);
  EXPECT_EQ(overlay->layers.back().name, "Overlay");
  EXPECT_FLOAT_EQ(overlay->layers.back().opacity, 0.5f);
  const auto plain = view("marchingAnts", 0.5);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->layers.size(), 1u);
  const std::array<int, 3> under = composite_at(plain, 2, 2);
  const std::array<int, 3> red = composite_at(overlay, 2, 2);
  EXPECT_NEAR(red[0], (under[0] + 255) / 2, 1);
  EXPECT_NEAR(red[1], under[1] / 2, 1);
  EXPECT_EQ(composite_at(overlay, 30, 22), composite_at(plain, 30, 22));
  for (const auto& [mode, name, colour] : {std::tuple{"onBlack", "On Black", 0}, std::tuple{"onWhite", "On White", 255}}) {
    const auto p = view(mode, 1.0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->layers.back().name, name);
    EXPECT_EQ(composite_at(p, 2, 2), (std::array<int, 3>{colour, colour, colour})) << mode;
    EXPECT_EQ(composite_at(p, 30, 22), composite_at(plain, 30, 22)) << mode;
  }
}

TEST(SelectMaskPreview, OnionSkinKeepsTheTargetAndItsGroupsAndHidesTheRest) {
  Document doc = scene();
  const LayerId bottom = doc.layers[0].id;
  Layer group = Layer::create("group", LayerContent(LayerContent::Group{}));
  const LayerId gid = doc.insert_above(bottom, std::move(group));
  Layer a = Layer::raster("a", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  Layer b = Layer::raster("b", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  const LayerId aid = a.id, bid = b.id;
  doc.layer_mut(gid)->content.get_if<LayerContent::Group>()->children.push_back(std::move(a));
  doc.layer_mut(gid)->content.get_if<LayerContent::Group>()->children.push_back(std::move(b));
  Layer top = Layer::raster("top", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  const LayerId tid = doc.insert_above(gid, std::move(top));
  json::Value original = request("{}", "onionSkin");
  original.if_object()->at("__view").if_object()->insert_or_assign("showOriginal", true);
  const auto p = smv::preview_document(doc, bid, original, 1, std::nullopt);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->layer(bid)->visible);
  EXPECT_TRUE(p->layer(gid)->visible);
  EXPECT_FALSE(p->layer(aid)->visible) << "the target's sibling";
  EXPECT_FALSE(p->layer(tid)->visible);
  EXPECT_FALSE(p->layer(bottom)->visible);
  // The target's mask: v + (1 - v) * (1 - opacity), so half where nothing is selected.
  ASSERT_TRUE(p->layer(bid)->mask);
  EXPECT_NEAR(p->layer(bid)->mask->value(1, 1), 0.5f, 1.0f / 255.0f);
  EXPECT_EQ(p->layer(bid)->mask->value(30, 22), 1.0f);
  // Without a target nothing is hidden and no mask is set.
  const auto none = smv::preview_document(doc, std::nullopt, original, 1, std::nullopt);
  ASSERT_NE(none, nullptr);
  for (const Document::WalkEntry& e : none->walk()) EXPECT_TRUE(e.layer->visible) << e.layer->name;
  EXPECT_EQ(selection_bytes(*none), selection_bytes(doc));
  for (const Document::WalkEntry& e : none->walk()) EXPECT_FALSE(e.layer->mask) << e.layer->name;
}

// The preview's selection with Show Edge on.
std::vector<std::uint8_t> edge(const Document& doc, std::string_view params, std::uint32_t factor = 1,
                               bool show_original = false) {
  json::Value v = parse(params);
  v.if_object()->insert_or_assign("__view", json::Value(json::Object{{"mode", "marchingAnts"}, {"showEdge", true},
                                                                     {"showOriginal", show_original}}));
  const auto p = smv::preview_document(doc, std::nullopt, v, factor, std::nullopt);
  EXPECT_NE(p, nullptr);
  return p ? selection_bytes(*p) : std::vector<std::uint8_t>{};
}

std::size_t lit(const std::vector<std::uint8_t>& b) {
  return std::size_t(std::count_if(b.begin(), b.end(), [](std::uint8_t v) { return v > 0; }));
}

TEST(SelectMaskPreview, ShowEdgeShowsABandAroundTheEdgeAndTheBrush) {
  const Document doc = scene();
  // The rectangle 32 x 28: a band of radius r covers the pixels within r of its edge.
  const std::vector<std::uint8_t> r0 = edge(doc, R"({"radius":0})");
  const std::vector<std::uint8_t> r3 = edge(doc, R"({"radius":3})");
  EXPECT_EQ(r0, edge(doc, R"({"radius":1})")) << "radius 0 still bands 1 pixel";
  EXPECT_GT(lit(r3), lit(r0));
  EXPECT_EQ(r0[std::size_t(22) * W + 30], 0) << "deep inside";
  EXPECT_EQ(r0[std::size_t(8) * W + 30], 255) << "on the edge";
  EXPECT_EQ(r0, edge(doc, R"({"radius":1})", 1, true)) << "Show Edge wins over Show Original";
  // 1000 at factor 2 is the band's cap of 250: the whole proxy is in the band's reach.
  EXPECT_EQ(edge(doc, R"({"radius":1000})", 2), edge(doc, R"({"radius":600})", 2));
  // A stroke point with one coordinate drops the brush: the band alone.
  EXPECT_EQ(edge(doc, R"({"radius":1,"refineStrokes":[{"points":[[30,22],[5]],"size":10}]})"), r0);
  // Without a selection: the add stroke's area alone; a subtract stroke alone shows nothing.
  const Document bare = scene(false);
  const std::vector<std::uint8_t> added = edge(bare, R"({"refineStrokes":[{"points":[[30,22]],"size":10}]})");
  EXPECT_GT(lit(added), 40u);
  EXPECT_EQ(added[std::size_t(22) * W + 30], 255);
  EXPECT_EQ(added[std::size_t(2) * W + 2], 0);
  EXPECT_EQ(lit(edge(bare, R"({"refineStrokes":[{"points":[[30,22]],"size":10,"mode":"subtract"}]})")), 0u);
  // An add stroke inside the band's hole lights it; a subtract stroke on the edge darkens it.
  const std::vector<std::uint8_t> inside = edge(doc, R"({"radius":1,"refineStrokes":[{"points":[[30,22]],"size":6}]})");
  EXPECT_EQ(inside[std::size_t(22) * W + 30], 255);
  const std::vector<std::uint8_t> cut =
      edge(doc, R"({"radius":1,"refineStrokes":[{"points":[[30,8]],"size":6,"mode":"subtract"}]})");
  EXPECT_EQ(cut[std::size_t(8) * W + 30], 0);
  EXPECT_EQ(cut[std::size_t(8) * W + 16], 255) << "the edge away from the stroke";
}

TEST(SelectMaskPreview, StrokesScaleAndAnyMalformedStrokeDropsThemAll) {
  const auto s = smv::scaled_strokes(
      *parse(R"([{"points":[[10,7],[3.5,-2,9]],"size":2,"mode":"subtract"},{"points":[],"size":"x"},{"points":[[8,8]],"mode":"Subtract"}])")
          .if_array(),
      4);
  ASSERT_TRUE(s.has_value());
  ASSERT_EQ(s->size(), 3u);
  EXPECT_EQ((*s)[0].points, (std::vector<std::pair<float, float>>{{2.5f, 1.75f}, {0.875f, -0.5f}}));
  EXPECT_EQ((*s)[0].size, 1.0f);
  EXPECT_FALSE((*s)[0].add);
  EXPECT_EQ((*s)[1].size, 7.5f);
  EXPECT_TRUE((*s)[1].points.empty());
  EXPECT_TRUE((*s)[2].add);
  for (const char* bad : {R"([{"points":[[5]]}])", R"([{"points":[["5",1]]}])", R"([{"size":3}])", R"([3])",
                          R"([{"points":{"x":1}}])"})
    EXPECT_FALSE(smv::scaled_strokes(*parse(bad).if_array(), 2).has_value()) << bad;
}

// ---- The workspace as the menu opens it ------------------------------------------------------

struct Workspace {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  ui::Context ctx;
  explicit Workspace(Document d) { (void)app->session->add_document(std::move(d)); }
  std::optional<std::uint64_t> open() {
    const CommandResult r = menus::invoke(*app, ctx, "select.selectAndMask", json::Value());
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
    const json::Value* id = r ? r->find("dialog") : nullptr;
    if (id == nullptr || id->if_number() == nullptr) return std::nullopt;
    return id->if_number()->as_u64();
  }
  json::Object& fields() { return app->ui.dialogs.back().fields; }
  const DocState& state() { return *app->session->active_state(); }
};

TEST(SelectMaskWorkspace, TheMenuOpensItOnASelectionAndOkRecordsOneStep) {
  // Without a selection or a mask the row is greyed.
  Workspace bare(scene(false));
  EXPECT_FALSE(menus::is_enabled(*bare.app, "select.selectAndMask"));
  Workspace w(scene());
  EXPECT_TRUE(menus::is_enabled(*w.app, "select.selectAndMask"));
  const std::optional<std::uint64_t> id = w.open();
  ASSERT_TRUE(id);
  ASSERT_EQ(w.app->ui.dialogs.size(), 1u);
  json::Object& f = w.fields();
  EXPECT_TRUE(smv::owns(f));
  EXPECT_EQ(json::write_compact(f.at("output")), R"("selection")");
  EXPECT_EQ(json::write_compact(f.at("__preview")), "true");
  EXPECT_EQ(f.at("__doc"), json::Value(w.state().doc->id.value));
  // The brush's strokes and a radius, as the workspace records them, and its view keys.
  f.insert_or_assign("radius", 3.0);
  smv::paint(f, {20.0, 10.0}, true, false);
  smv::paint(f, {30.0, 9.0}, false, false);
  f.insert_or_assign("__view", "overlay");
  f.insert_or_assign("__brush", true);
  const json::Value sent(json::Object{{"radius", 3.0}, {"refineStrokes", f.at("refineStrokes")}, {"output", "selection"}});
  const std::shared_ptr<const Document> before = w.state().doc;
  const std::size_t steps = w.state().history.entries().size();
  const CommandResult ok = dialogs::confirm(*w.app, *id);
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_TRUE(w.app->ui.dialogs.empty());
  EXPECT_EQ(w.state().history.entries().size(), steps + 1);
  EXPECT_EQ(w.state().history.entries().back(), "Select and Mask");
  // The selection the engine leaves for the same parameters.
  Session engine;
  (void)engine.add_document(*before);
  ASSERT_TRUE(engine.execute("select.refineEdge", sent).has_value());
  EXPECT_EQ(selection_bytes(*w.state().doc), selection_bytes(*engine.active_state()->doc));
  EXPECT_NE(selection_bytes(*w.state().doc), selection_bytes(*before));
  // Undo gives the selection back.
  ASSERT_TRUE(w.app->session->undo());
  EXPECT_EQ(selection_bytes(*w.state().doc), selection_bytes(*before));
}

// The workspace's panel over the right part of the image, as it opens against the canvas's
// right edge: the view fits the image into the part of the canvas left of the panel, the
// image's middle at that part's middle; a panel beside the image, or a view of another
// document than the workspace's, leaves the view as it is.
TEST(SelectMaskWorkspace, ThePanelOverTheImageFitsTheViewBesideIt) {
  Workspace w(scene());
  ASSERT_TRUE(w.open());
  BrevantoApp& app = *w.app;
  if (app.ui.views.empty()) app.ui.views.resize(1);
  const ui::Rect canvas{{50.0f, 60.0f}, {1050.0f, 660.0f}};
  app.canvas.primary = canvas::CanvasState::PrimaryView{0, canvas};
  app.canvas.ppp = 1.0f;
  // A view at 1000 %: the image (W x H) covers most of the canvas.
  const auto zoomed = [&] {
    View v;
    v.zoom = 10.0f;
    v.center = {float(W) / 2.0f, float(H) / 2.0f};
    v.doc_size = {std::uint32_t(W), std::uint32_t(H)};
    v.fit_pending = false;
    return v;
  };
  const auto box = [&] {
    const auto x = canvas::ViewXform::active(app);
    EXPECT_TRUE(x.has_value());
    return x ? x->doc_rect(Rect{0, 0, W, H}) : std::array<float, 4>{};
  };
  app.ui.views[0] = zoomed();
  const ui::Rect panel{{700.0f, 72.0f}, {1038.0f, 500.0f}};
  ASSERT_TRUE(smv::fit_view_beside_panel(app, w.fields(), panel));
  const std::array<float, 4> b = box();
  EXPECT_GE(b[0], canvas.min.x + 19.5f);
  EXPECT_LE(b[2], panel.min.x - 19.5f) << "the image reaches under the panel";
  EXPECT_GE(b[1], canvas.min.y - 0.5f);
  EXPECT_LE(b[3], canvas.max.y + 0.5f);
  EXPECT_NEAR((b[0] + b[2]) / 2.0f, (canvas.min.x + panel.min.x) / 2.0f, 0.5f);
  EXPECT_NEAR((b[1] + b[3]) / 2.0f, canvas.center().y, 0.5f);
  // The fit of the part beside the panel, as View › Fit on Screen fits the canvas.
  const float want = std::min({(panel.min.x - canvas.min.x - 40.0f) / float(W), (canvas.height() - 40.0f) / float(H), 1.0f});
  EXPECT_FLOAT_EQ(app.ui.views[0].zoom, canvas::limit_zoom(want, W, H));
  // A panel beside the image changes nothing; nor does one over another document's view.
  const View fitted = app.ui.views[0];
  EXPECT_FALSE(smv::fit_view_beside_panel(app, w.fields(), {{b[2] + 5.0f, 72.0f}, {b[2] + 300.0f, 500.0f}}));
  EXPECT_EQ(app.ui.views[0], fitted);
  app.ui.views[0] = zoomed();
  json::Object other = w.fields();
  other.insert_or_assign("__doc", json::Value(w.state().doc->id.value + 1000));
  EXPECT_FALSE(smv::fit_view_beside_panel(app, other, panel));
  EXPECT_EQ(app.ui.views[0], zoomed());
  // A panel that leaves too little beside it changes nothing.
  EXPECT_FALSE(smv::fit_view_beside_panel(app, w.fields(), {{canvas.min.x + 30.0f, 72.0f}, {canvas.max.x - 30.0f, 500.0f}}));
  EXPECT_EQ(app.ui.views[0], zoomed());
  // A panel at the left: the image goes right of it.
  ASSERT_TRUE(smv::fit_view_beside_panel(app, w.fields(), {{62.0f, 72.0f}, {400.0f, 500.0f}}));
  EXPECT_GE(box()[0], 400.0f + 19.5f);
}

TEST(SelectMaskWorkspace, CancelChangesNothingAndAMaskIsRefinedInPlaceByDefault) {
  Workspace w(scene());
  const std::shared_ptr<const Document> before = w.state().doc;
  const std::size_t steps = w.state().history.entries().size();
  const std::optional<std::uint64_t> id = w.open();
  ASSERT_TRUE(id);
  smv::paint(w.fields(), {20.0, 10.0}, true, false);
  ASSERT_TRUE(dialogs::cancel(*w.app, *id).has_value());
  EXPECT_TRUE(w.app->ui.dialogs.empty());
  EXPECT_EQ(w.state().doc, before);
  EXPECT_EQ(w.state().history.entries().size(), steps);
  // No selection, the active layer masked: the workspace opens to refine the mask.
  Document masked = scene(false);
  masked.layers[0].mask = LayerMask::reveal_all();
  Workspace m(std::move(masked));
  ASSERT_TRUE(m.open());
  EXPECT_EQ(json::write_compact(m.fields().at("output")), R"("layerMask")");
}

}  // namespace select_mask_preview_test
}  // namespace brevanto::interface
