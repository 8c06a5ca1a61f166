// Liquify ("filter.liquify") through dispatch: the parameter table, the default mesh size,
// one "Liquify" step whose pixels equal the field's own render, Background layers, the
// selection's fading, smart objects, the runner's refusals and the field-size bound.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "algo/liquify/field.hpp"
#include "base/json.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/distort/distort_cmds.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace liquify_cmds_test {

using edit_checks::parsed;
using edit_checks::refused;
using edit_checks::run;

// Float samples keep the comparisons free of 8-bit rounding.
constexpr PixelFormat kFormat{ColorMode::Rgb, SampleType::F32, true};
// The stroke drags 30 px to the right and 5 px down, mostly across the stripes, so the pixels
// under it must change.
constexpr std::string_view kWarp = R"({"strokes": [{"tool": "forwardWarp", "size": 60, "points": [[40, 50], [70, 55]]}]})";

// Vertical stripes, so that a sideways warp shows.
Surface stripes(const Rect& r, bool alpha = true) {
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::F32, alpha});
  for (std::int32_t x = r.x0; x < r.x1; ++x) {
    // Integer division makes stripes 4 px wide: columns 0 to 3 get 0.1, columns 4 to 7 get 0.9,
    // and so on. Blue runs opposite to red and green stays at 0.5.
    const float v = (x / 4) % 2 ? 0.9f : 0.1f;
    // The fill takes one value per channel, so a format without alpha gets three values instead of
    // four.
    const std::vector<float> px = alpha ? std::vector<float>{v, 0.5f, 1 - v, 1} : std::vector<float>{v, 0.5f, 1 - v};
    s.fill_rect(Rect{x, r.y0, x + 1, r.y1}, px);
  }
  return s;
}

// A 120 x 100 document with one active pixel layer "A" of stripes.
LayerId add_doc(Session& s, std::uint32_t w = 120, std::uint32_t h = 100) {
  Document d = Document::create("liquid", w, h, ColorMode::Rgb, SampleType::F32);
  Layer l = Layer::raster("A", kFormat);
  l.content.get<Surface>() = stripes(Rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)});
  // The id is read before the layer is moved into the document, because it is needed afterwards
  // for the active layer and the selection.
  const LayerId id = l.id;
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  s.active_state()->active_layer = id;
  s.active_state()->selected = {id};
  return id;
}

// Changes the active document during set-up. The state holds a shared pointer to a const document,
// so the edit is made on a copy that then replaces the pointer. This bypasses the history, so the
// change adds no undo step to the ones a test counts.
template <class F>
void change_doc(Session& s, F&& f) {
  Document d = *s.active_state()->doc;
  f(d);
  s.active_state()->doc = std::make_shared<const Document>(std::move(d));
}

// The reference points into the current document value, which an edit replaces. Tests that need
// the earlier pixels copy the surface before running the command.
const Layer& layer0(const Session& s) { return s.active_state()->doc->layers.front(); }

// Builds the full refusal text, since the handler's message arrives behind this prefix with the
// command's id.
std::string invalid(std::string_view message) {
  return "invalid parameters for `filter.liquify`: " + std::string(message);
}

// What the command must leave: the layer pulled through the strokes' field over the canvas.
Surface expected_render(const Surface& before, std::string_view params, const Rect& canvas) {
  // Parameters go through the command's own parser, so the mesh size, including its default, is
  // the one the command would use. The result therefore checks that the command passes strokes,
  // canvas and mesh size on correctly, not the warp's arithmetic itself.
  auto p = distort_cmds::liquify_params("filter.liquify", parsed(params), canvas);
  EXPECT_TRUE(p.has_value());
  const auto field = liquify::LiquifyField::from_strokes(canvas, p->strokes, p->mesh_size).value();
  return liquify::apply_liquify(before, field).value();
}

TEST(LiquifyCmds, ParameterTable) {
  struct Case {
    const char* params;
    std::string want;  // "ok" when it runs
  };
  const std::string points = invalid("stroke points are [x, y] or [x, y, pressure]");
  // A null `meshSize` counts as not given, and a fraction such as 2.5 is accepted, since only the
  // range 1..64 is checked. The row with size 0.5 and mesh size 0 has two errors and reports the
  // brush, which shows that strokes are checked before the mesh size. Tool names are
  // case-sensitive, and a point takes two or three numbers.
  const Case cases[] = {
      {R"({"strokes": [], "meshSize": 64})", "ok"},
      {R"({"strokes": [], "meshSize": 2.5})", "ok"},
      {R"({"strokes": [], "meshSize": null})", "ok"},
      {R"({"strokes": [], "meshSize": 0.5})", invalid("`meshSize` must be 1..64")},
      {R"({"strokes": [], "meshSize": 65})", invalid("`meshSize` must be 1..64")},
      {R"({"strokes": [], "meshSize": "2"})", invalid("`meshSize` is px per field node (1..64)")},
      {R"({"strokes": [], "meshSize": true})", invalid("`meshSize` is px per field node (1..64)")},
      {R"({"strokes": [{"size": 0}]})", invalid("brush size 0 out of range 1..15000")},
      {R"({"strokes": [{"size": 20000}]})", invalid("brush size 20000 out of range 1..15000")},
      {R"({"strokes": [{"size": 0.5}], "meshSize": 0})", invalid("brush size 0.5 out of range 1..15000")},
      {R"({"strokes": [{"size": 15000}, {"size": 1}]})", "ok"},
      {R"({"strokes": [{"points": [[10]]}]})", points},
      {R"({"strokes": [{"points": [[1, 2, 3, 4]]}]})", points},
      {R"({"strokes": [{"tool": "reconstruct", "points": [[10, 20], [30, 40, 0.5]]}]})", "ok"},
      {R"({"strokes": [{"tool": "ForwardWarp"}]})",
       invalid("bad `strokes`: unknown variant `ForwardWarp`, expected one of `forwardWarp`, `reconstruct`, `smooth`, "
               "`twirlCw`, `twirlCcw`, `pucker`, `bloat`, `pushLeft`, `freeze`, `thaw`, `lassoMask`, `reconstructAll`, "
               "`freezeAll`, `thawAll`, `invertFreeze`")},
      {R"({"strokes": {"tool": "bloat"}})", invalid("bad `strokes`: invalid type: map, expected a sequence")},
      {R"({"strokes": [["bloat", 1, 2, 3, 4, [], null, 8]]})",
       invalid("bad `strokes`: invalid length 8, expected fewer elements in array")},
  };
  // Each row gets a fresh session, so a row that runs cannot alter the pixels or history the next
  // one starts from.
  for (const Case& c : cases) {
    Session s;
    add_doc(s);
    const auto got = run(s, "filter.liquify", parsed(c.params));
    EXPECT_EQ(got ? std::string("ok") : got.error(), c.want) << c.params;
  }
  // Without a document the handler reports the missing document before the parameters
  // (dispatch stops earlier, at the enable test).
  Session none;
  // The value 5 is not a list of strokes, so a handler that parsed first would report a parameter
  // error here instead of the missing document.
  const auto handled = distort_cmds::liquify(none, parsed(R"({"strokes": 5})"));
  ASSERT_FALSE(handled.has_value());
  EXPECT_EQ(handled.error(), EngineError::no_active_document());
  EXPECT_EQ(refused(none, "filter.liquify", parsed(R"({"strokes": 5})")),
            "command `filter.liquify` is not available right now: no document open");
  // Parameters that are not an object read as no strokes (dispatch refuses them earlier).
  const auto not_object = distort_cmds::liquify_params("filter.liquify", parsed("[1, 2]"), Rect{0, 0, 10, 10});
  ASSERT_TRUE(not_object.has_value());
  EXPECT_TRUE(not_object->strokes.empty());
  // A 10 x 10 canvas falls under the default of 2 px per node.
  EXPECT_EQ(not_object->mesh_size, 2);
}

// Four ways of moving nothing: no `strokes` key, an empty list, a reconstruct on a field that was
// never displaced, and a warp with a single point and so no direction. Each must succeed with
// `changed` false and leave the document and history alone. The layer is fully locked, so the test
// also fixes the order: finding that nothing moves comes before the lock refusal a real warp would
// meet.
TEST(LiquifyCmds, NoStrokesOrNoDisplacementChangeNothingEvenWhenLocked) {
  for (const char* params : {"{}", R"({"strokes": []})",
                             R"({"strokes": [{"tool": "reconstruct", "points": [[50, 50], [60, 50]]}]})",
                             R"({"strokes": [{"tool": "forwardWarp", "points": [[50, 50]]}]})"}) {
    Session s;
    const LayerId id = add_doc(s);
    change_doc(s, [](Document& d) { d.layers.front().locks.all = true; });
    const edit_checks::Snapshot was = edit_checks::snapshot(s);
    const auto got = run(s, "filter.liquify", parsed(params));
    ASSERT_TRUE(got) << params << ": " << got.error();
    EXPECT_EQ(json::write_compact(*got), R"({"changed":false,"layer":)" + std::to_string(id.value) + "}") << params;
    edit_checks::expect_unchanged(s, was);
  }
}

TEST(LiquifyCmds, DefaultMeshSizeFollowsTheCanvasArea) {
  // The default depends on the area, not on the longer side. 2048 x 2048 is 4194304 px and 2100 x
  // 2000 is 4200000 px, both giving 2; one more row makes 4202100 px and gives 4.
  EXPECT_EQ(distort_cmds::default_mesh_size(Rect{0, 0, 2048, 2048}), 2);
  EXPECT_EQ(distort_cmds::default_mesh_size(Rect{0, 0, 2100, 2000}), 2);
  EXPECT_EQ(distort_cmds::default_mesh_size(Rect{0, 0, 2100, 2001}), 4);
  EXPECT_EQ(distort_cmds::liquify_params("filter.liquify", parsed("{}"), Rect{0, 0, 2100, 2001})->mesh_size, 4);
  // A given mesh size wins over the default, which would be 4 for this canvas.
  EXPECT_EQ(distort_cmds::liquify_params("filter.liquify", parsed(R"({"meshSize": 3})"), Rect{0, 0, 2100, 2001})->mesh_size, 3);
}

TEST(LiquifyCmds, AStrokeIsOneLiquifyStepEqualToTheFieldsRender) {
  Session s;
  const LayerId id = add_doc(s);
  // A copy, because the command replaces the document this surface belongs to.
  const Surface before = layer0(s).content.get<Surface>();
  const edit_checks::Snapshot was = edit_checks::snapshot(s);
  const json::Value r = edit_checks::edited(s, "filter.liquify", parsed(kWarp), "Liquify");
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(*r.find("layer"), json::Value(static_cast<unsigned long long>(id.value)));
  EXPECT_EQ(*r.find("changed"), json::Value(true));
  // The run time differs from run to run, so only its presence and type are checked.
  ASSERT_NE(r.find("ms"), nullptr);
  EXPECT_TRUE(r.find("ms")->is_number());
  // Guards against a field that hardly moves anything, for which the pixel comparison below would
  // prove little.
  EXPECT_GT(r.find("maxDisplacement")->if_number()->as_f64(), 1.0);
  // Undoing and redoing first makes the comparison read the state kept in the history, not just
  // the one the command left behind.
  s.undo();
  s.redo();
  const Surface& after = layer0(s).content.get<Surface>();
  const Rect canvas{0, 0, 120, 100};
  // Exact equality holds because both sides use the same field and the same float source. The
  // second check rules out both being the unchanged picture.
  EXPECT_EQ(after.read_region(canvas), expected_render(before, kWarp, canvas).read_region(canvas));
  EXPECT_NE(after.read_region(canvas), before.read_region(canvas));
  (void)was;
}

TEST(LiquifyCmds, ABackgroundKeepsItsNameAndLocks) {
  Session s;
  Document d = Document::with_background("bg", 120, 100, ColorMode::Rgb, SampleType::U8,
                                         Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  // The stripes are made without alpha and converted to the Background's own 8-bit format, so the
  // layer keeps the format the document gave it.
  d.layers.front().content.get<Surface>() = stripes(Rect{0, 0, 120, 100}, false).convert(d.layers.front().content.get<Surface>().format);
  s.add_document(std::move(d));
  s.active_state()->active_layer = s.active_state()->doc->layers.front().id;
  const Locks locks = layer0(s).locks;
  // A Background starts with its position locked. Without this check the test could pass on a
  // layer that had no lock to keep, and it also shows that a position lock does not stop the
  // filter.
  ASSERT_TRUE(locks.position);
  edit_checks::edited(s, "filter.liquify", parsed(kWarp), "Liquify");
  EXPECT_EQ(layer0(s).name, "Background");
  EXPECT_EQ(layer0(s).locks, locks);
}

TEST(LiquifyCmds, HalfCoverageGivesHalfTheChange) {
  Session s;
  add_doc(s);
  const Surface before = layer0(s).content.get<Surface>();
  // The selection covers the left 60 columns at 0.5 and nothing to the right of them. Float
  // samples hold 0.5 exactly, which 8-bit ones cannot.
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::F32, false});
  sel.fill_rect(Rect{0, 0, 60, 100}, std::array<float, 1>{0.5f});
  change_doc(s, [&](Document& d) { d.selection = sel; });
  edit_checks::edited(s, "filter.liquify", parsed(kWarp), "Liquify");
  const Rect canvas{0, 0, 120, 100};
  // The unselected render is the full-strength end of the blend; the original pixels are the other
  // end.
  const Surface full = expected_render(before, kWarp, canvas);
  const Surface& got = layer0(s).content.get<Surface>();
  int changed = 0;
  for (std::int32_t y = 20; y < 90; y += 3)
    for (std::int32_t x = 10; x < 110; x += 3) {
      const auto a = before.rgba(x, y), b = full.rgba(x, y), c = got.rgba(x, y);
      for (int k = 0; k < 3; ++k) {
        // Inside the selection the result lies halfway: a value going from 0.1 to 0.9 at full
        // strength must end at 0.5. From column 60 on the coverage is 0 and the original stays.
        const float want = x < 60 ? a[k] + 0.5f * (b[k] - a[k]) : a[k];
        ASSERT_NEAR(c[k], want, 1e-6f) << x << "," << y;
      }
      // Counts the sampled pixels in the selected half that the warp really alters. Without it the
      // loop would also pass if the stroke never reached that half.
      changed += a != b && x < 60;
    }
  EXPECT_GT(changed, 20);
}

TEST(LiquifyCmds, ASmartObjectGetsALiquifySmartFilter) {
  Session s;
  add_doc(s);
  SmartObject smart;
  // Contents that can't be read (a missing linked file): the step goes to the pixels shown.
  smart.source = SmartSource(SmartLinked{"/nonexistent/brevanto-missing-contents.png"});
  smart.cache = stripes(Rect{0, 0, 120, 100});
  Layer so = Layer::create("S", LayerContent(std::move(smart)));
  so.locks.all = true;  // a smart object receives its filter all the same
  const LayerId sid = so.id;
  // The layer is copied in, not moved, so the same one with the same id can be used again in the
  // second session below.
  change_doc(s, [&](Document& d) { d.layers.push_back(so); });
  s.active_state()->active_layer = sid;
  const Surface before = *so.content.get_if<LayerContent::Smart>()->cache;
  // The smart object is named by id in the parameters, so that the stored filter can be checked
  // for leaving that key out.
  const std::string params = R"({"strokes": [{"tool": "bloat", "size": 50, "points": [[60, 50]]}], "layer": )" +
                             std::to_string(sid.value) + "}";
  edit_checks::edited(s, "filter.liquify", parsed(params), "Liquify");
  const SmartObject& now = *s.active_state()->doc->layer(sid)->content.get_if<LayerContent::Smart>();
  ASSERT_EQ(now.smart_filters.size(), 1u);
  EXPECT_EQ(now.smart_filters[0].command, "filter.liquify");
  // The `layer` key only says where to run the command and is dropped; the strokes are stored as
  // given.
  EXPECT_EQ(now.smart_filters[0].params, parsed(R"({"strokes": [{"tool": "bloat", "size": 50, "points": [[60, 50]]}]})"));
  EXPECT_EQ(now.smart_filters[0].blend, BlendMode::Normal);
  EXPECT_EQ(now.smart_filters[0].opacity, 1.0f);
  EXPECT_TRUE(now.smart_filters[0].visible);
  const Rect canvas{0, 0, 120, 100};
  // The filter is rendered from the contents as they looked before, and the result becomes the new
  // cache.
  EXPECT_EQ(now.cache->read_region(canvas), expected_render(before, params, canvas).read_region(canvas));
  // The smart-filter step gives the same render again; other ids and unreadable params none.
  const auto again = distort_cmds::apply_to_surface("filter.liquify", now.smart_filters[0].params, before, canvas);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->read_region(canvas), now.cache->read_region(canvas));
  EXPECT_FALSE(distort_cmds::apply_to_surface("filter.blur.gaussianBlur", parsed("{}"), before, canvas));
  // A mesh size of 0 is outside 1..64, so the parameters do not parse and no surface comes back.
  EXPECT_FALSE(distort_cmds::apply_to_surface("filter.liquify", parsed(R"({"meshSize": 0})"), before, canvas));
  // A stroke that moves nothing still adds the filter to a smart object.
  Session t;
  add_doc(t);
  change_doc(t, [&](Document& d) { d.layers.push_back(so); });
  t.active_state()->active_layer = sid;
  edit_checks::edited(t, "filter.liquify", parsed(R"({"strokes": [{"tool": "reconstruct", "points": [[5, 5]]}]})"), "Liquify");
  // A pixel layer given strokes that move nothing answers `changed` false with no step; here the
  // filter is still stored, as one step.
  EXPECT_EQ(t.active_state()->doc->layer(sid)->content.get_if<LayerContent::Smart>()->smart_filters.size(), 1u);
}

TEST(LiquifyCmds, TheRunnersRefusalsLeaveTheSessionAlone) {
  Session s;
  add_doc(s);
  // The pixel lock alone is enough to refuse. The stroke has to displace something, because one
  // that moves nothing succeeds even on a locked layer.
  change_doc(s, [](Document& d) { d.layers.front().locks.pixels = true; });
  EXPECT_EQ(refused(s, "filter.liquify", parsed(kWarp)), "layer \"A\" is locked");
  Session t;
  add_doc(t);
  change_doc(t, [](Document& d) {
    // A group has no pixels of its own and is not a smart object, so the command has nothing to
    // warp.
    Layer g = Layer::create("G", LayerContent(LayerContent::Group{}));
    d.layers.push_back(std::move(g));
  });
  const std::string on_group = std::string(R"({"layer": )") + std::to_string(t.active_state()->doc->layers.back().id.value) +
                               R"(, "strokes": [{"points": [[40, 50], [70, 55]]}]})";
  EXPECT_EQ(refused(t, "filter.liquify", parsed(on_group)), "Liquify needs a pixel layer (rasterize it first)");
  EXPECT_EQ(refused(t, "filter.liquify", parsed(R"({"layer": 999999999, "strokes": [{"points": [[40, 50], [70, 55]]}]})")),
            EngineError::no_such_layer(LayerId{999999999}).message());
}

// A field the canvas and mesh size would make too large is refused before it is allocated:
// "meshSize" 1 on a 300000 x 300000 canvas asks for 9 * 10^10 nodes.
TEST(LiquifyCmds, AnOversizedFieldIsRefusedAndChangesNothing) {
  Session s;
  Document d = Document::create("huge", 300000, 300000, ColorMode::Rgb, SampleType::U8);
  // The layer is created without any pixels being filled in, so the huge canvas costs the test no
  // picture memory.
  Layer l = Layer::raster("A", layer_pixel_format(d));
  const LayerId id = l.id;
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  s.active_state()->active_layer = id;
  // The count is (300000 / 1 + 2) squared, that is 300002 x 300002 = 90001200004. The limit is 2
  // to the 28th, 268435456 nodes.
  EXPECT_EQ(refused(s, "filter.liquify", parsed(R"({"meshSize": 1, "strokes": [{"points": [[40, 50], [70, 55]]}]})")),
            "the Liquify field would need 90001200004 nodes (at most 268435456); use a larger `meshSize`");
}

TEST(LiquifyCmds, TheRow) {
  const CommandSpec* spec = find("filter.liquify");
  ASSERT_NE(spec, nullptr);
  // The menu label ends in an ellipsis character, while the undo step is plain "Liquify".
  EXPECT_EQ(spec->label, "Liquify…");
  ASSERT_EQ(spec->menu.size(), 1u);
  EXPECT_EQ(spec->menu[0], "Filter");
  EXPECT_EQ(spec->shortcut, std::optional<std::string_view>("Cmd+Shift+X"));
  EXPECT_TRUE(spec->recordable);
  // Only the start and the end of the parameter help are fixed, so the text between can change
  // without breaking this test.
  EXPECT_TRUE(spec->params.starts_with(R"({"strokes":[{"tool":"forwardWarp|reconstruct|)"));
  EXPECT_TRUE(spec->params.ends_with("on a smart object it becomes a smart filter"));
  Session s;
  EXPECT_EQ(s.disabled_reason_with("filter.liquify", parsed("{}")), std::optional<std::string>("no document open"));
}

}  // namespace liquify_cmds_test
}  // namespace brevanto
