// Puppet Warp ("edit.puppetWarp", "layer.smartObjects.puppetWarp") through dispatch: the
// parameter table, unchanged pin lists, one "Puppet Warp" step equal to the algorithm's own
// render, the Background and lock cases of the runner, masks, selections, smart objects,
// the smart-filter step, the 2^30-pixel bound and the rows.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "algo/puppet/puppet.hpp"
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
namespace puppet_cmds_test {

using edit_checks::parsed;
using edit_checks::refused;
using edit_checks::run;

// Runs both Puppet Warp commands through a Session and compares the layer they leave with a render
// made by calling the puppet algorithm directly. Most tests follow one path: build a one-layer
// document, adjust it in place, run the command, then read the active document back. Refusals and
// warps that move nothing are checked against a snapshot taken beforehand, so the snapshot has to
// come after the direct adjustments. Smart objects take another route, where the command is stored
// as a filter and rendered again from its saved parameters.
constexpr PixelFormat kFormat{ColorMode::Rgb, SampleType::F32, true};
// The first pin holds its place and the second moves by (10, 15), so the block bends instead of
// sliding as a whole. Tests add keys by inserting text before the closing brace, which therefore
// must stay the last character.
constexpr std::string_view kBend = R"({"pins": [{"src": [20, 50], "dst": [20, 50]}, {"src": [80, 50], "dst": [90, 65]}]})";

// A 120 x 100 document with one active pixel layer "A": a striped block on transparency.
Surface block() {
  Surface s(kFormat);
  for (std::int32_t x = 10; x < 100; ++x) {
    // Stripes are 4 pixels wide and red and blue swap between them: x = 10 gives 10 / 4 = 2, even,
    // so red is 0.1, while x = 12 gives 3 and red is 0.9. A sideways shift therefore shows in the
    // colours, a vertical one only at the block's edges.
    const float v = (x / 4) % 2 ? 0.9f : 0.1f;
    s.fill_rect(Rect{x, 30, x + 1, 70}, std::vector<float>{v, 0.5f, 1 - v, 1});
  }
  return s;
}

LayerId add_doc(Session& s, std::string name = "A") {
  Document d = Document::create("puppet", 120, 100, ColorMode::Rgb, SampleType::F32);
  Layer l = Layer::raster(std::move(name), kFormat);
  l.content.get<Surface>() = block();
  // The id is read before the layer is moved into the document, and it is what the active layer
  // and the selection are set to below.
  const LayerId id = l.id;
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  s.active_state()->active_layer = id;
  s.active_state()->selected = {id};
  return id;
}

// The session holds its document as a pointer to const, so the edit is made on a copy that then
// replaces it. No command runs, so a test can set up locks, masks or selections that are not
// themselves under test.
template <class F>
void change_doc(Session& s, F&& f) {
  Document d = *s.active_state()->doc;
  f(d);
  s.active_state()->doc = std::make_shared<const Document>(std::move(d));
}

// The reference points into the document held at the time of the call. A command can replace that
// document, so tests copy the surface by value before running one.
const Layer& layer0(const Session& s) { return s.active_state()->doc->layers.front(); }

std::string invalid(std::string_view message, std::string_view id = "edit.puppetWarp") {
  return "invalid parameters for `" + std::string(id) + "`: " + std::string(message);
}

// What the command must leave: the algorithm's render of the surface over its content.
Surface expected_render(const Surface& before, std::string_view params) {
  // The parameters go through the command's own parser, so a comparison with this render tests how
  // the command applies the warp and not how it reads its pins.
  const auto p = distort_cmds::puppet_params("edit.puppetWarp", parsed(params)).value();
  // The result is unwrapped twice, once for an error and once for a missing render, so this helper
  // is meant only for parameters that really move pixels.
  return puppet::puppet_warp(before, before.content_bounds(), p, distort_cmds::puppet_interp(parsed(params)))
      .value()
      .value();
}

TEST(PuppetCmds, ParameterTable) {
  struct Case {
    const char* params;
    std::string want;  // "ok", "unchanged" or the error
  };
  // This prefix is shared by the refusals of a malformed pin list; the reader's own reason follows
  // it.
  const std::string bad_pins = R"(bad `pins` (each {"src":[x,y],"dst":[x,y],"rotate":deg?,"depth":n?}): )";
  // Rows with an empty pin list and a bad mode, density or expansion show that all parameters are
  // checked before the command may answer that nothing changed. Whole turns such as 360 or -720
  // count as no rotation, whereas a shift of 0.0001 is still an edit. A pin may also be a plain
  // array in the order src, dst, rotate, depth, with null for a value left out.
  const Case cases[] = {
      {"{}", "unchanged"},
      {R"({"pins": []})", "unchanged"},
      {R"({"pins": [], "layer": 18446744073709551615})", "no such layer 18446744073709551615"},
      {R"({"layer": 987654})", "no such layer 987654"},
      {R"({"pins": [{"src": [10, 10], "dst": [10, 10], "rotate": 360}]})", "unchanged"},
      {R"({"pins": [{"src": [10, 10], "dst": [10, 10], "rotate": -720}]})", "unchanged"},
      {R"({"pins": [{"src": [50, 50], "dst": [50, 50], "rotate": 0.5}]})", "ok"},
      {R"({"pins": [{"src": [50, 50], "dst": [50, 50.0001]}]})", "ok"},
      {R"({"pins": [[[50, 50], [55, 50], null, -3]]})", "ok"},
      {R"({"pins": [{"src": [50, 50], "dst": [55, 50]}], "mode": "RIGID", "density": "MorePoints"})",
       "ok"},
      {R"({"pins": [{"src": [50, 50], "dst": [55, 50]}], "mode": 3})",
       invalid("`mode`: invalid type: integer `3`, expected a string")},
      {R"({"pins": [{"src": [50, 50], "dst": [55, 50]}], "expansion": "5"})",
       invalid("`expansion`: invalid type: string \"5\", expected f64")},
      {R"({"pins": [{"src": [50, 50], "dst": [55, 50]}], "expansion": -200})",
       "unchanged"},  // no pixel moves: no step
      {R"({"pins": [{"src": [50, 50], "dst": [55, 50]}], "expansion": 200})", "ok"},
      {R"({"pins": [], "mode": "stiff"})",
       invalid(R"(unknown mode "stiff" (rigid|normal|distort))")},
      // No pins to move, but the named layer must still be there.
      {R"({"pins": [], "layer": 999999})", "no such layer 999999"},
      {R"({"layer": 18446744073709551615})", "no such layer 18446744073709551615"},
      {R"({"pins": [], "density": "lots"})",
       invalid(R"(unknown density "lots" (fewer|normal|more))")},
      // A pin off the mesh binds to the vertex nearest to it, which it then moves.
      {R"({"pins": [{"src": [20, 50], "dst": [20, 50]}, {"src": [5000, 5000], "dst": [5100, 5150]}]})",
       "ok"},
      {R"({"pins": [{"src": [-3000, 40], "dst": [-2900, 60]}]})", "ok"},
      {R"({"pins": [], "expansion": 200.5})", invalid("`expansion` must be -200..200 px")},
      {R"({"pins": null})", invalid(bad_pins + "invalid type: null, expected a sequence")},
      {R"({"pins": [{"src": [1, 2]}]})", invalid(bad_pins + "missing field `dst`")},
      {R"({"pins": [{"src": [1, 2], "dst": [1, 2], "depth": 1.5}]})",
       invalid(bad_pins + "invalid type: floating point `1.5`, expected i32")},
      {R"({"pins": [{"src": [1, 2], "dst": [1, 2], "depth": 4294967296}]})",
       invalid(bad_pins + "invalid value: integer `4294967296`, expected i32")},
  };
  // Each case gets a fresh session, so one row's warp cannot become the next row's input.
  for (const Case& c : cases) {
    Session s;
    const LayerId id = add_doc(s);
    const Surface before = layer0(s).content.get<Surface>();
    const auto got = run(s, "edit.puppetWarp", parsed(c.params));
    std::string said;
    if (!got) {
      said = got.error();
    } else if (*got->find("changed") == json::Value(false)) {
      said = "unchanged";
      // None of the unchanged rows names a layer, so the id in the answer must be that of the
      // active one.
      EXPECT_EQ(*got->find("layer"), json::Value(static_cast<unsigned long long>(id.value)));
    } else {
      // A step whose pixels are the input's would be a no-op recorded as an edit.
      said = layer0(s).content.get<Surface>().read_region({0, 0, 120, 100}) == before.read_region({0, 0, 120, 100})
                 ? "unchanged-layer"
                 : "ok";
    }
    EXPECT_EQ(said, c.want) << c.params;
  }
  // The interpolation is read case-sensitively and never fails.
  EXPECT_EQ(distort_cmds::puppet_interp(parsed(R"({"interpolation": "Bilinear"})")), transform::Interp::Bicubic);
  EXPECT_EQ(distort_cmds::puppet_interp(parsed(R"({"interpolation": "bilinear"})")), transform::Interp::Bilinear);
  EXPECT_EQ(distort_cmds::puppet_interp(parsed(R"({"interpolation": "nearestNeighbor"})")), transform::Interp::Nearest);
  // A value that is not a string falls back to bicubic, as an unknown name does, instead of giving
  // an error.
  EXPECT_EQ(distort_cmds::puppet_interp(parsed(R"({"interpolation": 3})")), transform::Interp::Bicubic);
}

TEST(PuppetCmds, OnePuppetWarpStepEqualToTheRender) {
  for (const char* interp : {"", R"(, "interpolation": "nearest")"}) {
    Session s;
    add_doc(s);
    const Surface before = layer0(s).content.get<Surface>();
    std::string params(kBend);
    // The text goes in just before the closing brace. The empty string leaves the parameters as
    // they were and so covers the default interpolation.
    params.insert(params.size() - 1, interp);
    const json::Value r = edit_checks::edited(s, "edit.puppetWarp", parsed(params), "Puppet Warp");
    EXPECT_EQ(*r.find("changed"), json::Value(true));
    const Rect canvas{0, 0, 120, 100};
    const Surface& after = layer0(s).content.get<Surface>();
    EXPECT_EQ(after.read_region(canvas), expected_render(before, params).read_region(canvas)) << interp;
    // Without this check the equality above would also hold if both the command and the direct
    // render left the pixels alone.
    EXPECT_NE(after.read_region(canvas), before.read_region(canvas));
  }
}

// A warp that moves no pixel answers "changed": false and records no undo step: on a
// fully transparent layer.
TEST(PuppetCmds, AWarpThatMovesNothingChangesNothing) {
  struct Row {
    const char* name;
    bool transparent;
    const char* params;
  };
  for (const Row& row : {Row{"a fully transparent layer", true, kBend.data()}}) {
    SCOPED_TRACE(row.name);
    Session s;
    add_doc(s);
    // The replacement surface has the same format but no content, so the pins have nothing to
    // carry.
    if (row.transparent) change_doc(s, [](Document& d) { d.layers[0].content.get<Surface>() = Surface(kFormat); });
    // Taken after the direct edit, so the emptied layer is part of the state that must survive.
    const auto before = edit_checks::snapshot(s);
    const auto r = run(s, "edit.puppetWarp", parsed(row.params));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r->find("changed"), json::Value(false));
    edit_checks::expect_unchanged(s, before);
  }
}

TEST(PuppetCmds, ABackgroundBecomesLayer0) {
  const auto background = [](Session& s, bool pixels_lock) {
    Document d = Document::with_background("bg", 120, 100, ColorMode::Rgb, SampleType::F32,
                                           Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
    // The block is converted to the format the Background already has, so the layer's format stays
    // as the document was created with.
    d.layers.front().content.get<Surface>() = block().convert(d.layers.front().content.get<Surface>().format);
    d.layers.front().locks.pixels = pixels_lock;
    s.add_document(std::move(d));
    s.active_state()->active_layer = s.active_state()->doc->layers.front().id;
  };
  Session s;
  background(s, false);
  // The Background starts out position-locked, a lock that refuses other layers. The warp still
  // goes through because the layer is turned into an ordinary one first.
  ASSERT_TRUE(layer0(s).locks.position);
  edit_checks::edited(s, "edit.puppetWarp", parsed(kBend), "Puppet Warp");
  EXPECT_EQ(layer0(s).name, "Layer 0");
  EXPECT_FALSE(layer0(s).locks.position);
  EXPECT_FALSE(layer0(s).locks.transparency);
  // A single undo brings back both the name and the lock, so the conversion belongs to the same
  // step as the warp.
  s.undo();
  EXPECT_EQ(layer0(s).name, "Background");
  EXPECT_TRUE(layer0(s).locks.position);
  // With the pixels lock as well: refused under the new name, nothing changed.
  Session t;
  background(t, true);
  const edit_checks::Snapshot was = edit_checks::snapshot(t);
  // The message already uses the new name, which shows that the conversion comes before the lock
  // check; the refusal then drops it along with everything else.
  EXPECT_EQ(refused(t, "edit.puppetWarp", parsed(kBend)), "layer \"Layer 0\" is locked");
  edit_checks::expect_unchanged(t, was);
  EXPECT_EQ(layer0(t).name, "Background");
}

TEST(PuppetCmds, PositionLocksAndKinds) {
  // A position-locked "Sky", and a layer inside a position-locked group.
  Session s;
  add_doc(s, "Sky");
  change_doc(s, [](Document& d) { d.layers.front().locks.position = true; });
  const edit_checks::Snapshot was = edit_checks::snapshot(s);
  EXPECT_EQ(refused(s, "edit.puppetWarp", parsed(kBend)), "layer \"Sky\" is locked");
  edit_checks::expect_unchanged(s, was);
  Session g;
  const LayerId inner = add_doc(g, "Sky");
  change_doc(g, [](Document& d) {
    LayerContent::Group children;
    // The layer is copied into the group with its id, so the id returned by add_doc still names it
    // after the top-level list is replaced.
    children.children.push_back(d.layers.front());
    Layer group = Layer::create("G", LayerContent(std::move(children)));
    group.locks.position = true;
    d.layers = {group};
  });
  g.active_state()->active_layer = inner;
  // The lock sits on the group, yet the refusal names the layer the command was aimed at.
  EXPECT_EQ(refused(g, "edit.puppetWarp", parsed(kBend)), "layer \"Sky\" is locked");
  // "layer" naming a group while a pixel layer is active: the handler refuses the kind.
  Session k;
  add_doc(k);
  LayerId gid{};
  change_doc(k, [&](Document& d) {
    Layer group = Layer::create("G", LayerContent(LayerContent::Group{}));
    gid = group.id;
    d.layers.push_back(group);
  });
  std::string params(kBend);
  params.insert(params.size() - 1, ", \"layer\": " + std::to_string(gid.value));
  EXPECT_EQ(refused(k, "edit.puppetWarp", parsed(params)), "Puppet Warp needs a pixel layer (rasterize it first)");
  params = std::string(kBend);
  params.insert(params.size() - 1, ", \"layer\": 999999");
  EXPECT_EQ(refused(k, "edit.puppetWarp", parsed(params)), EngineError::no_such_layer(LayerId{999999}).message());
  // No pins moves nothing, but still names only a layer the document has.
  EXPECT_EQ(refused(k, "edit.puppetWarp", parsed(R"({"layer": 999999})")),
            EngineError::no_such_layer(LayerId{999999}).message());
}

TEST(PuppetCmds, MasksStayAsTheyWere) {
  for (const bool linked : {true, false}) {
    Session s;
    add_doc(s);
    Surface mask(PixelFormat{ColorMode::Grayscale, SampleType::F32, false});
    // The mask ends at x = 60, between the two pins of kBend, so its edge lies where the content
    // is being bent.
    mask.fill_rect({0, 0, 60, 100}, std::vector<float>{1.0f});
    change_doc(s, [&](Document& d) {
      d.layers.front().mask = LayerMask{};
      d.layers.front().mask->surface = mask;
      d.layers.front().mask->linked = linked;
    });
    edit_checks::edited(s, "edit.puppetWarp", parsed(kBend), "Puppet Warp");
    // The mask is the same whether or not it is linked: the warp changes the layer's pixels only.
    EXPECT_EQ(layer0(s).mask->surface.read_region({0, 0, 120, 100}), mask.read_region({0, 0, 120, 100})) << linked;
  }
}

TEST(PuppetCmds, UnderASelectionOnlyTheSelectedPixelsMove) {
  Session s;
  add_doc(s);
  const Surface before = layer0(s).content.get<Surface>();
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::F32, false});
  // Columns 60 to 119 are selected, which cuts the block, running from 10 to 99, into a fixed part
  // and a moving part.
  sel.fill_rect(Rect{60, 0, 120, 100}, std::vector<float>{1.0f});
  change_doc(s, [&](Document& d) { d.selection = sel; });
  // One pin on the selected half, dragged down.
  const std::string params = R"({"pins": [{"src": [80, 50], "dst": [80, 60]}], "mode": "rigid"})";
  edit_checks::edited(s, "edit.puppetWarp", parsed(params), "Puppet Warp");
  const Surface& got = layer0(s).content.get<Surface>();
  // The samples stop at x = 57, short of the selection's edge, and must match exactly, since
  // unselected pixels are not to be resampled.
  for (std::int32_t y = 30; y < 70; y += 5)
    for (std::int32_t x = 12; x < 58; x += 5) EXPECT_EQ(got.rgba(x, y), before.rgba(x, y)) << x << "," << y;
  // The selected half moved 10 down: what was at (x, 35) is now at (x, 45); above it nothing.
  for (std::int32_t x = 64; x < 96; x += 4) {
    // Red depends only on x inside the block, so this shows that the pixels did not drift
    // sideways. The tolerance leaves room for resampling.
    EXPECT_NEAR(got.rgba(x, 45)[0], before.rgba(x, 35)[0], 1e-3) << x;
    // Row 32 was opaque before, as the block began at 30. Moved down by 10 it begins at 40, so
    // this row must now be empty, which shows the vertical move.
    EXPECT_EQ(got.rgba(x, 32)[3], 0.0f) << x;
  }
}

TEST(PuppetCmds, SmartObjectsGetASmartFilter) {
  Session s;
  add_doc(s);
  SmartObject smart;
  // Contents that can't be read (a missing linked file): the step goes to the pixels shown.
  smart.source = SmartSource(SmartLinked{"/nonexistent/brevanto-missing-contents.png"});
  smart.cache = block();
  Layer so = Layer::create("S", LayerContent(std::move(smart)));
  // Even a fully locked smart object accepts the step, because it adds a filter and does not
  // rewrite the layer's pixels.
  so.locks.all = true;
  const LayerId sid = so.id;
  change_doc(s, [&](Document& d) { d.layers.push_back(so); });
  s.active_state()->active_layer = sid;
  // No pins still adds the filter to a smart object.
  edit_checks::edited(s, "edit.puppetWarp", parsed(R"({"layer": )" + std::to_string(sid.value) + "}"), "Puppet Warp");
  std::string params(kBend);
  params.insert(params.size() - 1, ", \"layer\": " + std::to_string(sid.value));
  edit_checks::edited(s, "layer.smartObjects.puppetWarp", parsed(params), "Puppet Warp");
  const SmartObject& now = *s.active_state()->doc->layer(sid)->content.get_if<LayerContent::Smart>();
  // Both steps were kept, in the order they were run, each under the command id that made it.
  ASSERT_EQ(now.smart_filters.size(), 2u);
  EXPECT_EQ(now.smart_filters[0].command, "edit.puppetWarp");
  EXPECT_EQ(now.smart_filters[1].command, "layer.smartObjects.puppetWarp");
  // The stored parameters equal kBend without the layer key, which only chose the target and has
  // no meaning when the filter is rendered again.
  EXPECT_EQ(now.smart_filters[1].params, parsed(kBend));
  const Rect canvas{0, 0, 120, 100};
  // The smart-filter step renders the stored params again.
  const auto again = distort_cmds::apply_to_surface("layer.smartObjects.puppetWarp", now.smart_filters[1].params,
                                                    block(), canvas);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->read_region(canvas), expected_render(block(), kBend).read_region(canvas));
  // Bad parameters are an error in the filter step too, unlike an oversized result, which passes
  // the input through.
  EXPECT_FALSE(distort_cmds::apply_to_surface("edit.puppetWarp", parsed(R"({"mode": "stiff"})"), block(), canvas));
  // "layer.smartObjects.puppetWarp" with "layer" naming a pixel layer warps its pixels.
  Session p;
  const LayerId pid = add_doc(p);
  change_doc(p, [&](Document& d) { d.layers.push_back(so); });
  // The smart object is made active because the command is enabled only then; the layer key then
  // sends the warp to the pixel layer.
  p.active_state()->active_layer = sid;
  params = std::string(kBend);
  params.insert(params.size() - 1, ", \"layer\": " + std::to_string(pid.value));
  edit_checks::edited(p, "layer.smartObjects.puppetWarp", parsed(params), "Puppet Warp");
  EXPECT_EQ(layer0(p).content.get<Surface>().read_region(canvas), expected_render(block(), kBend).read_region(canvas));
}

TEST(PuppetCmds, ALayerWithoutAlphaGainsOne) {
  Session s;
  add_doc(s);
  const PixelFormat rgb{ColorMode::Rgb, SampleType::F32, false};
  change_doc(s, [&](Document& d) { d.layers.front().content.get<Surface>() = block().convert(rgb); });
  edit_checks::edited(s, "edit.puppetWarp", parsed(kBend), "Puppet Warp");
  // The warp can leave parts of the layer uncovered, and those need transparency, so the result
  // gains an alpha channel while the colour mode stays the same.
  EXPECT_TRUE(layer0(s).content.get<Surface>().format.alpha);
  EXPECT_EQ(layer0(s).content.get<Surface>().format.mode, ColorMode::Rgb);
}

// Pins that stretch the content beyond 2^30 pixels: the command refuses and changes
// nothing; the smart-filter step passes its input through.
TEST(PuppetCmds, BeyondTheSizeBound) {
  // The pins end up 39980 by 29950 pixels apart, about 1.197 billion in area, while 2^30 is
  // 1,073,741,824.
  const std::string params = R"({"pins": [{"src": [20, 50], "dst": [20, 50]}, {"src": [80, 50], "dst": [40000, 30000]}]})";
  Session s;
  add_doc(s);
  const edit_checks::Snapshot was = edit_checks::snapshot(s);
  EXPECT_EQ(refused(s, "edit.puppetWarp", parsed(params)),
            invalid("the pins stretch the content too far: the result would cover more than 2^30 pixels"));
  edit_checks::expect_unchanged(s, was);
  const Rect canvas{0, 0, 120, 100};
  // A filter step has no user to refuse, so the same pins give the input back unchanged and the
  // call still succeeds.
  const auto through = distort_cmds::apply_to_surface("edit.puppetWarp", parsed(params), block(), canvas);
  ASSERT_TRUE(through);
  EXPECT_EQ(through->read_region(canvas), block().read_region(canvas));
}

TEST(PuppetCmds, TheRows) {
  const CommandSpec* edit = find("edit.puppetWarp");
  const CommandSpec* smart = find("layer.smartObjects.puppetWarp");
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(smart, nullptr);
  EXPECT_EQ(edit->label, "Puppet Warp");
  EXPECT_EQ(smart->label, "Puppet Warp");
  EXPECT_EQ(edit->params, smart->params);
  EXPECT_TRUE(edit->params.starts_with(R"({"pins":[{"src":[x,y],"dst":[x,y],"rotate":deg?,"depth":n?}…],)"));
  EXPECT_FALSE(edit->shortcut);
  EXPECT_FALSE(smart->shortcut);
  EXPECT_TRUE(edit->recordable);
  ASSERT_EQ(edit->menu.size(), 1u);
  EXPECT_EQ(edit->menu[0], "Edit");
  ASSERT_EQ(smart->menu.size(), 2u);
  EXPECT_EQ(smart->menu[1], "Smart Objects");
  // The enable tests.
  Session none;
  // The enable test returns the reason a command is unavailable, and no value when it can run.
  EXPECT_EQ(edit->enabled(none), "no document open");
  EXPECT_EQ(smart->enabled(none), "no document open");
  Session s;
  add_doc(s);
  EXPECT_EQ(edit->enabled(s), std::nullopt);
  // The smart-object row looks at the active layer alone, so with a pixel layer active it is
  // unavailable while the Edit row is not.
  EXPECT_EQ(smart->enabled(s), "the active layer is not a smart object");
}

}  // namespace puppet_cmds_test
}  // namespace brevanto
