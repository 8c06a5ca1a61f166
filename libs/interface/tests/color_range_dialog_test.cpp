// The Color Range dialog: its fields and the parameters they become, the Select table's
// flags, sampling by clicks (modes, refusals, the click order), the reduction factors and
// the proxy points, the preview key and the failure report, the overlay's colours, the
// dialog's preview mask against the engine's own "select.colorRange" on the proxy, OK (the
// document it was opened on, one undo step), Cancel, the menu row that opens it, and its
// controls driven in headless passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "algo/selection/mask.hpp"
#include "base/json.hpp"
#include "compose/flatten/proxy.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/model/color_state.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/layer_builders.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/color_range/color_range.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/program/host.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/core/seams.hpp"
#include "interface/core/ui_state.hpp"
#include "ui/context.hpp"
#include "ui/output.hpp"
#include "ui/tests/driver.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace color_range_dialog_test {

namespace cr = color_range_ui;

// The result is dereferenced without a check, so the text in a test has to be valid JSON; `obj`
// below also needs its top level to be an object.
json::Value parse(std::string_view text) { return *json::parse(text); }
json::Object obj(std::string_view text) { return *parse(text).if_object(); }

// A w x h document of 20-pixel blocks in many colours (hue across, lightness down).
Document blocks(std::uint32_t w, std::uint32_t h) {
  Document d = Document::create("blocks", w, h, ColorMode::Rgb, SampleType::U8);
  Layer l = layer_builders::pixels("Background", Rect{0, 0, std::int32_t(w), std::int32_t(h)}, {1, 1, 1, 1});
  for (std::uint32_t by = 0; by * 20 < h; ++by)
    for (std::uint32_t bx = 0; bx * 20 < w; ++bx) {
      // The block counts are rounded up, so a size that is no multiple of 20 still fills its last
      // column and row: 50 pixels make 3 rows. `t` runs from 0 to just below 1 and `v` from 1 down
      // to just above 0.2, so no row becomes black.
      const float t = float(bx) / float((w + 19) / 20), v = 1.0f - 0.8f * float(by) / float((h + 19) / 20);
      // Red rises and falls with the sine while green grows and blue shrinks, so neighbouring
      // blocks differ in hue and not just in lightness. fabs keeps red from going below zero.
      const std::array<float, 4> c{v * std::fabs(std::sin(6.0f * t)), v * t, v * (1.0f - t) * 0.9f, 1.0f};
      layer_builders::pixels_of(l).fill_rect(Rect{std::int32_t(bx * 20), std::int32_t(by * 20),
                                                  std::int32_t(bx * 20 + 20), std::int32_t(by * 20 + 20)},
                                             from_rgba(layer_builders::kRgba8, c));
    }
  d.layers.push_back(std::move(l));
  return d;
}

struct Rig {
  std::unique_ptr<BrevantoApp> app;
  Rig() {
    // No seams are set here, so commands run without interception and the tests judge their effect
    // on the document.
    app = create_app(std::make_unique<Session>(), Services{}, Seams{});
    app->background_jobs = false;
  }
  void add(Document d) { app->session->add_document(std::move(d)); }
  // The default of 40 x 20 makes x = 39 and y = 19 the last valid pixel, the numbers the sampling
  // tests limit to.
  void new_document(std::uint32_t w = 40, std::uint32_t h = 20) {
    ASSERT_TRUE(app->run("file.new", json::Object{{"width", w}, {"height", h}, {"name", "a"}}));
  }
  // Gives the fields of the dialog opened last, for reading and for writing as a control would. It
  // needs an open dialog.
  json::Object& top() { return app->ui.dialogs.back().fields; }
};

TEST(ColorRangeState, AFreshDialogAndItsParameters) {
  Rig rig;
  rig.new_document();
  const std::uint64_t id = cr::open(*rig.app);
  ASSERT_EQ(rig.app->ui.dialogs.size(), 1u);
  const Dialog& d = rig.app->ui.dialogs.back();
  EXPECT_EQ(d.id, id);
  EXPECT_EQ(d.kind, DialogKind::Command);
  EXPECT_TRUE(cr::owns(d.fields));
  EXPECT_EQ(d.fields.at("__label"), json::Value("Color Range\u2026")) << "the command's registered label";
  EXPECT_EQ(d.fields.at("__document"), json::Value(rig.app->session->active_state()->doc->id.value));
  // The document id and the label are checked by themselves above and removed here, so that the
  // rest can be compared with one literal that lists all remaining fields.
  json::Object shown = d.fields;
  shown.erase("__document");
  shown.erase("__label");
  EXPECT_EQ(json::Value(shown), parse(R"({"__colorRange":true,"__order":[],"__selectionPreview":"none","__tool":"sample",
      "__view":"selection","fuzziness":40.0,"highlightsLevel":190.0,"invert":false,"localized":false,"midtonesHigh":150.0,
      "midtonesLow":105.0,"points":[],"range":100.0,"select":"sampledColors","shadowsLevel":65.0,"subtractPoints":[],
      "toneFuzziness":20.0})"));
  // Most fields serve the dialog alone. With no samples and no tone chosen, just the choice, its
  // fuzziness and invert reach the command.
  EXPECT_EQ(json::Value(cr::params(d.fields)), parse(R"({"fuzziness":40.0,"invert":false,"select":"sampledColors"})"));
}

TEST(ColorRangeState, TheSelectTableFlags) {
  struct Case {
    const char* fields;
    cr::ColorRangeControls want;
  };
  // Read by the rows, the first flag is on for sampled colours and tones, the second for sampled
  // colours, the third when these are localized too, the fourth for tones. A "localized" of 1 is
  // not a boolean and counts as off. A "select" that is no text falls back to sampled colours, but
  // an unknown text such as "Reds" switches all four off.
  const Case cases[] = {
      {R"({})", {true, true, false, false}},
      {R"({"select":"sampledColors","localized":true})", {true, true, true, false}},
      {R"({"select":"sampledColors","localized":1})", {true, true, false, false}},
      {R"({"select":7,"localized":true})", {true, true, true, false}},
      {R"({"select":"reds"})", {false, false, false, false}},
      {R"({"select":"magentas","localized":true})", {false, false, false, false}},
      {R"({"select":"highlights"})", {true, false, false, true}},
      {R"({"select":"midtones"})", {true, false, false, true}},
      {R"({"select":"shadows"})", {true, false, false, true}},
      {R"({"select":"outOfGamut"})", {false, false, false, false}},
      {R"({"select":"Reds"})", {false, false, false, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(cr::controls(obj(c.fields)), c.want) << c.fields;
  // The count comes first because the last entry is then read by its index.
  ASSERT_EQ(cr::select_choices().size(), 11u);
  EXPECT_EQ(cr::select_choices()[10], (std::pair<std::string, std::string>{"outOfGamut", "Out Of Gamut"}));
}

TEST(ColorRangeState, FieldsBecomeTheCommandsParameters) {
  struct Case {
    const char* fields;
    const char* want;
  };
  // The order is sent when both lists hold samples and its signs match their lengths. In the third
  // row two "+" stand against one added point, so the order is left out and the points still go.
  // Keys that do not apply to the choice are left out as well, because the expected text is
  // compared as a whole.
  const Case cases[] = {
      // Two add samples and one subtract in the order add, subtract, add.
      {R"({"points":[[1,2],[3,4]],"subtractPoints":[[5,6]],"__order":["+","-","+"]})",
       R"({"fuzziness":40.0,"invert":false,"order":["+","-","+"],"points":[[1.0,2.0],[3.0,4.0]],"select":"sampledColors",
           "subtractPoints":[[5.0,6.0]]})"},
      // Add samples only: no order, however "__order" is filled.
      {R"({"points":[[1,2]],"__order":["+","+"]})",
       R"({"fuzziness":40.0,"invert":false,"points":[[1.0,2.0]],"select":"sampledColors"})"},
      // An inconsistent order drops "order" but keeps both lists.
      {R"({"points":[[1,2]],"subtractPoints":[[5,6]],"__order":["+","-","+"]})",
       R"({"fuzziness":40.0,"invert":false,"points":[[1.0,2.0]],"select":"sampledColors","subtractPoints":[[5.0,6.0]]})"},
      {R"({"points":[[1,2]],"subtractPoints":[[5,6]],"__order":["+"]})",
       R"({"fuzziness":40.0,"invert":false,"points":[[1.0,2.0]],"select":"sampledColors","subtractPoints":[[5.0,6.0]]})"},
      {R"({"points":[[1,2]],"subtractPoints":[[5,6]],"__order":["+",1]})",
       R"({"fuzziness":40.0,"invert":false,"points":[[1.0,2.0]],"select":"sampledColors","subtractPoints":[[5.0,6.0]]})"},
      // Malformed entries are skipped, [10.7, 3] is kept as it is.
      {R"({"points":[[10],["a",2],[10.7,3]]})",
       R"({"fuzziness":40.0,"invert":false,"points":[[10.7,3.0]],"select":"sampledColors"})"},
      // Localized without samples sends neither key; with one it sends both.
      {R"({"localized":true,"range":55})", R"({"fuzziness":40.0,"invert":false,"select":"sampledColors"})"},
      {R"({"localized":true,"range":55,"points":[[0,0]]})",
       R"({"fuzziness":40.0,"invert":false,"localized":true,"points":[[0.0,0.0]],"range":55.0,"select":"sampledColors"})"},
      // Tones: the tonal fuzziness under "fuzziness", the levels in ascending order.
      {R"({"select":"midtones","midtonesLow":200,"midtonesHigh":100,"fuzziness":7})",
       R"({"fuzziness":20.0,"invert":false,"select":"midtones","tonalRange":[100.0,200.0]})"},
      {R"({"select":"shadows","toneFuzziness":33,"fuzziness":7,"shadowsLevel":70})",
       R"({"fuzziness":33.0,"invert":false,"select":"shadows","tonalRange":70.0})"},
      {R"({"select":"highlights","invert":true})",
       R"({"fuzziness":20.0,"invert":true,"select":"highlights","tonalRange":190.0})"},
      // Hue families and Out Of Gamut: only the choice and invert.
      {R"({"select":"reds","fuzziness":99,"points":[[1,1]],"invert":1})", R"({"invert":false,"select":"reds"})"},
      {R"({"select":"outOfGamut","invert":true})", R"({"invert":true,"select":"outOfGamut"})"},
      // A number "select" is Sampled Colors; a fuzziness of another type its default.
      {R"({"select":3,"fuzziness":"x"})", R"({"fuzziness":40.0,"invert":false,"select":"sampledColors"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(json::Value(cr::params(obj(c.fields))), parse(c.want)) << c.fields;
}

TEST(ColorRangeSampling, ClicksByModeAndTool) {
  Rig rig;
  rig.new_document(40, 20);
  json::Object f = obj(R"({"points":[[1,1],[2,2]],"subtractPoints":[[3,3]],"__order":["+","+","-"]})");
  // A plain click with the sample tool starts over: both lists and the order are replaced by this
  // one point. Coordinates are cut to whole pixels, 10.7 to 10 and 3.2 to 3.
  cr::pick(*rig.app, f, {10.7, 3.2}, {});
  EXPECT_EQ(f.at("points"), parse("[[10.0,3.0]]"));
  EXPECT_EQ(f.at("subtractPoints"), parse("[]"));
  EXPECT_EQ(f.at("__order"), parse(R"(["+"])"));
  // Shift adds and Alt subtracts, and with both held Shift wins, as the point [8, 9] shows. Each
  // click also appends its sign to the order, which is what lets the command replay adds and
  // subtracts in sequence.
  cr::pick(*rig.app, f, {4, 5}, {.shift = true});
  cr::pick(*rig.app, f, {4, 5}, {.shift = true});
  cr::pick(*rig.app, f, {6, 7}, {.alt = true});
  cr::pick(*rig.app, f, {8, 9}, {.alt = true, .shift = true});
  EXPECT_EQ(f.at("points"), parse("[[10.0,3.0],[4.0,5.0],[4.0,5.0],[8.0,9.0]]")) << "twice the same pixel, twice stored";
  EXPECT_EQ(f.at("subtractPoints"), parse("[[6.0,7.0]]"));
  EXPECT_EQ(f.at("__order"), parse(R"(["+","+","+","-","+"])"));
  // The Subtract tool: a plain click subtracts, Shift adds.
  f.insert_or_assign("__tool", "subtract");
  cr::pick(*rig.app, f, {1, 1}, {});
  cr::pick(*rig.app, f, {2, 2}, {.shift = true});
  EXPECT_EQ(f.at("subtractPoints"), parse("[[6.0,7.0],[1.0,1.0]]"));
  EXPECT_EQ(f.at("__order"), parse(R"(["+","+","+","-","+","-","+"])"));
  // pick limits to the canvas; malformed entries go when a list is rewritten.
  json::Object g = obj(R"({"points":[[1],"x",[0,0]],"__order":"bad","__tool":"other"})");
  // x = 40 is one past the last column and becomes 39; y = -3 becomes 0. The valid [0, 0] stays,
  // while the two broken entries vanish because the list is written anew.
  cr::pick(*rig.app, g, {40, -3}, {.shift = true});
  EXPECT_EQ(g.at("points"), parse("[[0.0,0.0],[39.0,0.0]]"));
  EXPECT_EQ(g.at("__order"), parse(R"(["+"])")) << "a non-array order starts again";
  // Far too large coordinates are limited like near ones and end at the last pixel, 39 and 19.
  cr::pick(*rig.app, g, {1e9, 1e9}, {});
  EXPECT_EQ(g.at("points"), parse("[[39.0,19.0]]")) << "an unknown tool samples";
  EXPECT_EQ(cr::mode_of(g, {}), "sample");
}

TEST(ColorRangeSampling, TheTopDialogTakesValidCanvasPointsOnly) {
  Rig rig;
  rig.new_document(40, 20);
  (void)cr::open(*rig.app);
  struct Case {
    std::array<double, 2> at;
    bool taken;
  };
  // A NaN compares false with everything, so a test for "outside" alone would let it through as a
  // valid point.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Unlike `pick`, which limits a point to the canvas, pick_top refuses one outside it. The right
  // and bottom edges are excluded: x = 40 on a 40-pixel canvas is out and 39.9 is still pixel 39.
  // Minus zero counts as zero.
  const Case cases[] = {{{40.0, 5.0}, false}, {{-0.5, 5.0}, false}, {{nan, 1.0}, false},
                        {{5.0, 20.0}, false}, {{-0.0, 5.0}, true},  {{39.9, 19.9}, true}};
  for (const Case& c : cases) {
    // The list is emptied before each case, so its size afterwards shows whether this click was
    // stored.
    rig.top().insert_or_assign("points", json::Array{});
    EXPECT_EQ(cr::pick_top(*rig.app, c.at, {}), c.taken) << c.at[0] << "," << c.at[1];
    EXPECT_EQ(cr::points(rig.top(), "points").size(), c.taken ? 1u : 0u);
  }
  EXPECT_EQ(rig.top().at("points"), parse("[[39.0,19.0]]"));
  // Not in Sampled Colors, or another dialog above: no sample.
  rig.top().insert_or_assign("select", "reds");
  // With a hue family chosen the samples have no part in the mask, so a canvas click must not be
  // swallowed by the dialog.
  EXPECT_FALSE(cr::pick_top(*rig.app, {1, 1}, {}));
  EXPECT_FALSE(cr::sampling_top(rig.app->ui.dialogs));
  rig.top().insert_or_assign("select", "sampledColors");
  EXPECT_TRUE(cr::sampling_top(rig.app->ui.dialogs));
  (void)rig.app->ui.open_dialog(DialogKind::Command, json::Object{{"__form", true}});
  EXPECT_FALSE(cr::pick_top(*rig.app, {1, 1}, {}));
  ui::Context ctx;
  // canvas_eyedropper follows the same rule as pick_top: another dialog above means no sample, and
  // false leaves the press to others.
  EXPECT_FALSE(cr::canvas_eyedropper(*rig.app, ctx, std::array<double, 2>{1, 1}, ui::Vec2{5, 5}, {}));
  rig.app->ui.dialogs.pop_back();
  // With the dialog on top again the click is taken, and Shift adds it behind the point left by
  // the table, cut from 2.5 and 3.5 to [2, 3].
  EXPECT_TRUE(cr::canvas_eyedropper(*rig.app, ctx, std::array<double, 2>{2.5, 3.5}, ui::Vec2{5, 5}, {.shift = true}));
  EXPECT_EQ(rig.top().at("points"), parse("[[39.0,19.0],[2.0,3.0]]"));
}

TEST(ColorRangePreview, FactorsAndProxyPoints) {
  struct Case {
    std::uint32_t w, h, dialog, canvas, pw, ph;
  };
  // The longer side decides. The dialog's factor is that side over 200 rounded up, the canvas's
  // the same over 1024: 1025 gives 6 and 2, 4000 gives 20 and 4. The proxy's sides are rounded up
  // too, so 201 pixels at factor 2 become 101, and a side of 1 stays 1.
  const Case cases[] = {{4000, 3000, 20, 4, 200, 150}, {100, 50, 1, 1, 100, 50}, {201, 10, 2, 1, 101, 5},
                        {1, 1, 1, 1, 1, 1},          {3000, 4000, 20, 4, 150, 200}, {1025, 1, 6, 2, 171, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(cr::dialog_factor(c.w, c.h), c.dialog) << c.w << "x" << c.h;
    EXPECT_EQ(cr::canvas_factor(c.w, c.h), c.canvas) << c.w << "x" << c.h;
    const Document p = proxy::proxy_document(Document::create("p", c.w, c.h, ColorMode::Rgb, SampleType::U8), c.dialog);
    EXPECT_EQ(p.width, c.pw);
    EXPECT_EQ(p.height, c.ph);
  }
  const Document big = proxy::proxy_document(Document::create("p", 4000, 3000, ColorMode::Rgb, SampleType::U8), 4);
  EXPECT_EQ(big.width, 1000u);
  EXPECT_EQ(big.height, 750u);
  // Points are divided by the factor, cut to whole pixels and limited to the proxy: 4000 / 20 is
  // 200 and becomes 199 on a width of 200, and 10 / 20 becomes 0. A malformed entry passes through
  // unchanged, which leaves its refusal to the command.
  EXPECT_EQ(cr::proxy_params(parse(R"({"select":"reds","points":[[4000,10],[true,3]]})"), 20, 200, 150),
            parse(R"({"select":"reds","points":[[199.0,0.0],[true,3]]})"));
  // Subtracted points follow the same rule: -5 ends at 0 and 39.9 / 2 = 19.95 at 19.
  EXPECT_EQ(cr::proxy_params(parse(R"({"subtractPoints":[[-5,39.9],[7]]})"), 2, 1, 30),
            parse(R"({"subtractPoints":[[0.0,19.0],[7]]})"));
  // Parameters that are not an object come back as they are.
  EXPECT_EQ(cr::proxy_params(parse("[1]"), 2, 1, 1), parse("[1]"));
}

TEST(ColorRangePreview, TheKeyFollowsWhatTheMaskDependsOn) {
  Rig rig;
  rig.new_document();
  json::Object f = cr::fields(*rig.app);
  const std::uint64_t k = cr::query_key(*rig.app, json::Value(cr::params(f)));
  EXPECT_NE(k, 0u);
  // These fields steer the view and the tools. They do not reach the parameters, so changing them
  // must not cost a new mask.
  for (const char* key : {"__view", "__tool", "__selectionPreview"}) {
    json::Object g = f;
    g.insert_or_assign(key, "other");
    EXPECT_EQ(cr::query_key(*rig.app, json::Value(cr::params(g))), k) << key;
  }
  json::Object g = f;
  g.insert_or_assign("fuzziness", 41.0);
  EXPECT_NE(cr::query_key(*rig.app, json::Value(cr::params(g))), k);
  // Without samples the foreground colour is what gets selected, so it has to be part of the key
  // although the parameters do not mention it.
  rig.app->session->tool.foreground[1] = 0.5f;
  const std::uint64_t fg = cr::query_key(*rig.app, json::Value(cr::params(f)));
  EXPECT_NE(fg, k);
  // A soft-proof view of the active document; then another threshold.
  color_cmds::ProofView& view = rig.app->session->color->proof_mut(rig.app->session->active_state()->doc->id);
  // Asking for the document's changeable proof view is already enough to give a new key, before a
  // setting in it is touched.
  const std::uint64_t proofed = cr::query_key(*rig.app, json::Value(cr::params(f)));
  EXPECT_NE(proofed, fg);
  view.gamut_threshold = 9.0f;
  EXPECT_NE(cr::query_key(*rig.app, json::Value(cr::params(f))), proofed);
}

TEST(ColorRangePreview, FailuresAreKeptUntilASuccess) {
  Rig rig;
  cr::report(*rig.app, std::string("a"));
  // Without a slot there is no preview to attach the message to, and reporting must not create
  // one.
  EXPECT_FALSE(cr::state(*rig.app).slot) << "no slot: nothing happens";
  cr::state(*rig.app).slot.emplace();
  cr::report(*rig.app, std::string("a"));
  EXPECT_EQ(cr::state(*rig.app).slot->error, std::optional<std::string>("a"));
  // A success is reported as nullopt and clears the text.
  cr::report(*rig.app, std::nullopt);
  EXPECT_FALSE(cr::state(*rig.app).slot->error);
}

TEST(ColorRangePreview, OverlayColours) {
  struct Case {
    const char* mode;
    float v;
    std::array<std::uint8_t, 4> want;
  };
  // The colours are premultiplied by their alpha. Quick mask lays half-transparent red over what
  // is not selected and nothing over what is. For the white matte a coverage of 0.2 leaves 0.8 of
  // white, 0.8 * 255 = 204 in all four bytes. A value of 2 counts as 1 and a NaN as 0, while an
  // unknown mode paints nothing.
  const Case cases[] = {{"grayscale", 0.5f, {128, 128, 128, 255}}, {"quickMask", 0.0f, {128, 0, 0, 128}},
                        {"quickMask", 1.0f, {0, 0, 0, 0}},         {"blackMatte", 0.0f, {0, 0, 0, 255}},
                        {"whiteMatte", 0.2f, {204, 204, 204, 204}}, {"whiteMatte", 2.0f, {0, 0, 0, 0}},
                        {"other", 0.3f, {0, 0, 0, 0}},             {"grayscale", std::nanf(""), {0, 0, 0, 255}}};
  for (const Case& c : cases) EXPECT_EQ(cr::overlay_pixel(c.mode, c.v), c.want) << c.mode << " " << c.v;
}

// The engine's own run on the proxy: "select.colorRange" with the proxy's points in a
// fresh headless session on proxy_document(doc, factor), its selection as bytes.
std::vector<std::uint8_t> engine_on_proxy(const Document& doc, const Rgba& foreground, std::uint32_t factor,
                                          const json::Value& proxy_params) {
  Session s;
  // A request without points selects by the foreground colour, so the fresh session needs the same
  // one as the application under test.
  s.tool.foreground = foreground;
  s.add_document(proxy::proxy_document(doc, factor));
  auto r = s.execute("select.colorRange", proxy_params);
  // A fatal assertion cannot be used in a function that returns a value, so a failed command is
  // recorded here and the test goes on.
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  const Document& p = *s.active_state()->doc;
  const Rect rect{0, 0, std::int32_t(p.width), std::int32_t(p.height)};
  std::vector<std::uint8_t> out;
  // No selection is a valid result and goes in as a null pointer. Coverage is turned into bytes by
  // the same rounding the engine uses, which makes a byte-for-byte comparison possible.
  for (const float v : selection::mask_from_surface(p.selection ? &*p.selection : nullptr, rect))
    out.push_back(selection::quantize_coverage(v));
  return out;
}

TEST(ColorRangePreview, TheDialogMaskIsTheCommandOnTheProxyByteForByte) {
  Rig rig;
  const Document doc = blocks(400, 300);
  rig.add(doc);
  rig.app->session->tool.foreground = {0.3f, 0.2f, 0.6f, 1.0f};
  // The requests in `on_proxy` are written by hand for this factor, so another factor would make
  // them wrong.
  ASSERT_EQ(cr::dialog_factor(400, 300), 2u);
  struct Case {
    const char* fields;   // over the fresh dialog's
    const char* on_proxy;  // the same request on the proxy
  };
  // Each pair states one request twice, for the dialog in full-size coordinates and for the proxy
  // in halved ones: [42, 140] becomes [21, 70]. The range stays at 20 in both, since it is not a
  // distance in pixels. Tone levels given as 160 and 90 are expected in ascending order, as the
  // dialog sends them.
  const Case cases[] = {
      {R"({})", R"({"select":"sampledColors","fuzziness":40})"},
      {R"({"fuzziness":90,"points":[[40,60],[200,100]]})",
       R"({"select":"sampledColors","fuzziness":90,"points":[[20,30],[100,50]]})"},
      {R"({"fuzziness":120,"points":[[40,60]],"subtractPoints":[[42,140]],"__order":["+","-"],"invert":true})",
       R"({"select":"sampledColors","fuzziness":120,"points":[[20,30]],"subtractPoints":[[21,70]],"order":["+","-"],
           "invert":true})"},
      {R"({"fuzziness":150,"points":[[100,100]],"localized":true,"range":20})",
       R"({"select":"sampledColors","fuzziness":150,"points":[[50,50]],"localized":true,"range":20})"},
      {R"({"select":"reds"})", R"({"select":"reds"})"},
      {R"({"select":"greens","invert":true})", R"({"select":"greens","invert":true})"},
      {R"({"select":"midtones","toneFuzziness":40,"midtonesLow":160,"midtonesHigh":90})",
       R"({"select":"midtones","fuzziness":40,"tonalRange":[90,160]})"},
      {R"({"select":"highlights","highlightsLevel":120})", R"({"select":"highlights","tonalRange":120})"},
      {R"({"select":"shadows"})", R"({"select":"shadows","fuzziness":20,"tonalRange":65})"},
  };
  ui::Context ctx;
  for (const Case& c : cases) {
    (void)cr::open(*rig.app);
    // The fields of the case are laid over those of the dialog just opened, so what a case does
    // not name keeps its default.
    for (const auto& [k, v] : obj(c.fields)) rig.top().insert_or_assign(k, v);
    const std::vector<std::uint8_t> want = engine_on_proxy(doc, rig.app->session->tool.foreground, 2, parse(c.on_proxy));
    ASSERT_EQ(want.size(), 200u * 150u);
    std::size_t partial = 0;
    // Counts pixels that are neither fully in nor fully out; the number goes into the failure
    // message, where it tells a hard mask from a soft one.
    for (const std::uint8_t b : want) partial += b != 0 && b != 255;
    // The dialog's selection view: its texture holds the mask in grey.
    const std::optional<cr::Shown> shown = cr::preview(*rig.app, ctx, rig.top());
    ASSERT_TRUE(shown) << c.fields;
    EXPECT_EQ(shown->width, 200u);
    EXPECT_EQ(shown->height, 150u);
    EXPECT_EQ(shown->factor, 2u);
    EXPECT_FALSE(cr::state(*rig.app).slot->error) << *cr::state(*rig.app).slot->error;
    // Taking the delta also empties it, so the second look below sees just what the repeated
    // preview has uploaded.
    const ui::TexturesDelta delta = ctx.textures().take_delta();
    // The upload is found by the texture id that the preview returned, since one delta may carry
    // others.
    const ui::TextureUpload* mask = nullptr;
    for (const ui::TextureUpload& u : delta.set)
      if (u.id == shown->texture) mask = &u;
    ASSERT_NE(mask, nullptr) << c.fields;
    ASSERT_EQ(mask->rgba->size(), want.size() * 4);
    std::vector<std::uint8_t> got;
    // The mask is stored as opaque grey, so one of each four bytes is enough to get the coverage
    // back.
    for (std::size_t i = 0; i < want.size(); ++i) got.push_back((*mask->rgba)[i * 4]);
    EXPECT_EQ(got, want) << c.fields << " (" << partial << " partly selected)";
    // The same key computes nothing again.
    (void)cr::preview(*rig.app, ctx, rig.top());
    // An empty delta shows that the unchanged key led to the stored texture instead of a new
    // upload.
    EXPECT_TRUE(ctx.textures().take_delta().set.empty()) << c.fields;
  }
  // One case must show partial coverage, or the comparison proves little.
  EXPECT_GT([&] {
    std::size_t n = 0;
    // The default foreground passed here plays no part, because the request names a point to
    // sample.
    for (const std::uint8_t b : engine_on_proxy(doc, {}, 2, parse(R"({"fuzziness":150,"points":[[50,50]]})")))
      n += b != 0 && b != 255;
    return n;
  }(), 0u);
}

TEST(ColorRangePreview, ViewsSlotRebuildAndSamplesFromFullResolution) {
  Rig rig;
  Document doc = blocks(400, 300);
  // One green pixel that the proxy (every second pixel) does not hold.
  layer_builders::pixels_of(doc.layers[0]).fill_rect(Rect{41, 0, 42, 1}, from_rgba(layer_builders::kRgba8, {0, 1, 0, 1}));
  rig.add(doc);
  ui::Context ctx;
  (void)cr::open(*rig.app);
  // The image view: made once per slot.
  rig.top().insert_or_assign("__view", "image");
  // The first view asked for builds its texture on demand; the mask's texture follows when the
  // selection view is asked for. From then on the slot holds both.
  const std::optional<cr::Shown> image = cr::preview(*rig.app, ctx, rig.top());
  ASSERT_TRUE(image);
  EXPECT_EQ(ctx.textures().info(image->texture)->name, "color-range-image");
  rig.top().insert_or_assign("__view", "selection");
  const std::optional<cr::Shown> mask = cr::preview(*rig.app, ctx, rig.top());
  ASSERT_TRUE(mask);
  EXPECT_EQ(ctx.textures().info(mask->texture)->name, "color-range-mask");
  (void)ctx.textures().take_delta();
  // The key is the same throughout and both textures exist, so changing to and fro has to upload
  // nothing.
  for (const char* view : {"image", "selection", "image"}) {
    rig.top().insert_or_assign("__view", view);
    (void)cr::preview(*rig.app, ctx, rig.top());
  }
  EXPECT_TRUE(ctx.textures().take_delta().set.empty()) << "switching views recomputes nothing";
  // An edit of the document rebuilds the slot; Cancel empties it and its textures go.
  ASSERT_TRUE(rig.app->run("select.all", json::Object{}));
  (void)cr::preview(*rig.app, ctx, rig.top());
  // The slot notes the revision it was built from. Comparing it with the document's is how an edit
  // made behind the dialog is noticed.
  EXPECT_EQ(cr::state(*rig.app).slot->revision, rig.app->session->active_state()->revision);
  ASSERT_TRUE(dialogs::cancel(*rig.app, rig.app->ui.dialogs.back().id));
  EXPECT_FALSE(cr::state(*rig.app).slot);
  // Cancel has no drawing context at hand, so it empties the slot and leaves the textures to be
  // released by this later call, which has one.
  cr::free_retired(*rig.app, ctx);
  EXPECT_FALSE(ctx.textures().find("color-range-mask"));
  // A sample reads the full-resolution pixel, not the proxy's: the green pixel selects
  // nothing of the proxy, its neighbour its block.
  const Document reduced = proxy::proxy_document(doc, 2);
  // Fuzziness 0 takes exact matches alone. The green at x = 41 lies between the pixels the proxy
  // keeps, so a count of zeros equal to the mask's size means that nothing matched. A sample read
  // from the proxy would have found its neighbour's colour and selected a block.
  auto green = cr::proxy_mask(*rig.app, reduced, 2, parse(R"({"fuzziness":0,"points":[[41,0]]})"));
  ASSERT_TRUE(green);
  EXPECT_EQ(std::count(green->begin(), green->end(), 0.0f), std::ptrdiff_t(green->size()));
  auto block = cr::proxy_mask(*rig.app, reduced, 2, parse(R"({"fuzziness":0,"points":[[40,0]]})"));
  ASSERT_TRUE(block);
  // The block from x = 40 to 59 fills the proxy columns 20 to 29, so column 20 is selected and
  // column 19 still belongs to the block before it.
  EXPECT_EQ((*block)[20], 1.0f);
  EXPECT_EQ((*block)[19], 0.0f);
  // A failure is the command's own text, and Out Of Gamut runs on the live settings.
  auto bad = cr::proxy_mask(*rig.app, proxy::proxy_document(doc, 2), 2, parse(R"({"points":[[400,0]]})"));
  ASSERT_FALSE(bad);
  // x = 400 is the first column outside. The message names the point in full-size coordinates,
  // which are the ones the user clicked, not the halved ones of the proxy.
  EXPECT_EQ(bad.error(), "invalid parameters for `select.colorRange`: point [400, 0] in `points` is outside the canvas");
  EXPECT_TRUE(cr::proxy_mask(*rig.app, proxy::proxy_document(doc, 2), 2, parse(R"({"select":"outOfGamut"})")));
}

// The canvas overlay in headless passes: the canvas proxy's mask coloured by the mode, made
// once per key and mode, painted only for the document it belongs to; the command modifier
// shows the dialog's other view.
TEST(ColorRangePreview, TheCanvasOverlayAndTheHeldCommandKey) {
  Rig rig;
  // 2100 pixels over 1024 round up to a factor of 3, which gives a canvas proxy of 700 x 20 and
  // sets it apart from the dialog's own, smaller one.
  const Document doc = blocks(2100, 60);
  rig.add(doc);
  (void)cr::open(*rig.app);
  rig.top().insert_or_assign("select", "magentas");
  // The drawing function reads this by reference in each pass, so changing it later makes the
  // overlay belong to another document.
  std::optional<DocId> shown_doc = rig.app->session->active_state()->doc->id;
  std::optional<cr::Shown> view;
  // One pass draws the overlay first and then asks for the dialog's view, so both share one slot
  // and one key as they do in the window.
  ui::driver::Driver d{[&](ui::Ui& ui) {
    cr::paint_selection_preview(*ui.painter(), *rig.app, ui.ctx(), rig.top(), ui::Rect{{0, 0}, {600, 20}}, false,
                                *shown_doc);
    view = cr::preview(*rig.app, ui.ctx(), rig.top());
  }};
  // Returns the overlay's upload of one pass, or null when the texture does not exist or was not
  // made again. A null therefore means that nothing was recomputed.
  const auto overlay_upload = [&](const ui::FullOutput& out) -> const ui::TextureUpload* {
    const auto info = d.ctx.textures().find("color-range-canvas-preview");
    for (const ui::TextureUpload& u : out.textures.set)
      if (info && u.id == info->id) return &u;
    return nullptr;
  };
  // "none" paints nothing and makes no canvas proxy.
  (void)d.frame();
  // The slot already exists, made for the dialog's view. The canvas proxy inside it waits until a
  // mode needs it.
  EXPECT_FALSE(cr::state(*rig.app).slot->canvas_proxy);
  rig.top().insert_or_assign("__selectionPreview", "quickMask");
  const ui::FullOutput first = d.frame();
  const cr::Preview& slot = *cr::state(*rig.app).slot;
  ASSERT_TRUE(slot.canvas_proxy);
  EXPECT_EQ(slot.canvas_factor, 3u);
  EXPECT_EQ(slot.canvas_proxy->width, 700u);
  EXPECT_EQ(slot.canvas_proxy->height, 20u);
  const ui::TextureUpload* up = overlay_upload(first);
  ASSERT_NE(up, nullptr);
  // The expected mask is computed afresh on the slot's own proxy with its factor, so the test
  // checks the colouring and the upload, not the selection itself.
  auto mask = cr::proxy_mask(*rig.app, *slot.canvas_proxy, 3, json::Value(cr::params(rig.top())));
  ASSERT_TRUE(mask);
  ASSERT_EQ(up->rgba->size(), mask->size() * 4);
  std::size_t selected = 0;
  for (std::size_t i = 0; i < mask->size(); ++i) {
    const std::array<std::uint8_t, 4> want = cr::overlay_pixel("quickMask", (*mask)[i]);
    // Quick mask leaves green and blue at zero, so red and alpha carry all there is to compare.
    ASSERT_EQ((*up->rgba)[i * 4], want[0]) << i;
    ASSERT_EQ((*up->rgba)[i * 4 + 3], want[3]) << i;
    selected += (*mask)[i] > 0.0f;
  }
  // The mask must hold both kinds of pixel. All in or all out would check just one of the
  // overlay's two colours.
  EXPECT_GT(selected, 0u);
  EXPECT_LT(selected, mask->size());
  // The same key and mode make nothing again; another mode does.
  EXPECT_EQ(overlay_upload(d.frame()), nullptr);
  rig.top().insert_or_assign("__selectionPreview", "grayscale");
  // The colours are baked into the texture, so a new mode has to upload it again although the mask
  // is the same.
  EXPECT_NE(overlay_upload(d.frame()), nullptr);
  // Another document's view paints nothing of it.
  DocId other = *shown_doc;
  // An id that no open document has stands for a second view; the mask must not be laid over an
  // image it was not computed from.
  other.value += 1000;
  shown_doc = other;
  rig.top().insert_or_assign("__selectionPreview", "blackMatte");
  EXPECT_EQ(overlay_upload(d.frame()), nullptr);
  // Ctrl held shows the image view in place of the selection view.
  (void)d.frame();
  ASSERT_TRUE(view);
  EXPECT_EQ(d.ctx.textures().info(view->texture)->name, "color-range-mask");
  // The driver keeps the modifiers for the passes that follow, so the key counts as held. The
  // dialog's stored view is not changed by it.
  d.modifiers = ui::Modifiers::ctrl_only();
  (void)d.frame();
  ASSERT_TRUE(view);
  EXPECT_EQ(d.ctx.textures().info(view->texture)->name, "color-range-image");
}

TEST(ColorRangeConfirm, OkRunsOneStepOnItsDocumentOnly) {
  Rig rig;
  rig.add(blocks(60, 40));
  const std::uint64_t id = cr::open(*rig.app);
  rig.top().insert_or_assign("points", parse("[[5,5]]"));
  rig.top().insert_or_assign("fuzziness", 10.0);
  // Another document becomes active: OK refuses and the dialog stays.
  rig.add(blocks(20, 20));
  // Both documents are checked after the refusal: the dialog's by its revision, the active one by
  // its missing selection.
  const std::uint64_t revision = rig.app->session->docs[0].revision;
  auto refused = dialogs::confirm(*rig.app, id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the target document is no longer active");
  // A refused OK keeps the dialog and its samples, so that the user can go back to the right
  // document and confirm again.
  ASSERT_EQ(rig.app->ui.dialogs.size(), 1u);
  EXPECT_EQ(rig.app->session->docs[0].revision, revision);
  EXPECT_FALSE(rig.app->session->docs[1].doc->selection);
  // Back on its document: one "select.colorRange" step, as the engine's.
  ASSERT_TRUE(rig.app->session->set_active(0));
  // A second session receives the same picture and the same request directly. OK has to reach the
  // same selection, which is then compared over the whole canvas.
  Session oracle;
  oracle.add_document(blocks(60, 40));
  oracle.tool.foreground = rig.app->session->tool.foreground;
  ASSERT_TRUE(oracle.execute("select.colorRange", parse(R"({"select":"sampledColors","fuzziness":10,"points":[[5,5]]})")));
  ASSERT_TRUE(dialogs::confirm(*rig.app, id));
  EXPECT_TRUE(rig.app->ui.dialogs.empty());
  const Rect canvas{0, 0, 60, 40};
  const Document& d = *rig.app->session->active_state()->doc;
  ASSERT_TRUE(d.selection);
  EXPECT_EQ(d.selection->to_interleaved(canvas), oracle.active_state()->doc->selection->to_interleaved(canvas));
  // A single undo has to be enough. If the dialog had left a step of its own from previewing, the
  // selection would still be there.
  EXPECT_TRUE(rig.app->session->undo());
  EXPECT_FALSE(rig.app->session->active_state()->doc->selection) << "one undo step restores";
  // Cancel changes nothing.
  const std::uint64_t again = cr::open(*rig.app);
  const std::uint64_t before = rig.app->session->active_state()->revision;
  ASSERT_TRUE(dialogs::cancel(*rig.app, again));
  EXPECT_TRUE(rig.app->ui.dialogs.empty());
  // The revision shows that neither opening nor cancelling touched the document.
  EXPECT_EQ(rig.app->session->active_state()->revision, before);
}

TEST(ColorRangeConfirm, TheMenuRowOpensTheDialog) {
  Rig rig;
  rig.new_document();
  ui::Context ctx;
  // Opening the dialog must not count as an edit, so the revision is kept for comparison with both
  // calls below.
  const std::uint64_t before = rig.app->session->active_state()->revision;
  // An empty object means that the menu row was chosen without a request, and the dialog has to
  // ask for the rest. The answer names the dialog it opened.
  auto r = menus::invoke(*rig.app, ctx, "select.colorRange", json::Value(json::Object{}));
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(rig.app->ui.dialogs.size(), 1u);
  EXPECT_EQ(*r, json::Value(json::Object{{"dialog", rig.app->ui.dialogs.back().id}}));
  EXPECT_TRUE(cr::owns(rig.top()));
  EXPECT_EQ(rig.app->session->active_state()->revision, before) << "nothing ran yet";
  // With parameters the command runs at once, and answers with its selection rather than a
  // dialog; a new white document has no reds, so nothing is selected and nothing recorded.
  auto ran = menus::invoke(*rig.app, ctx, "select.colorRange", parse(R"({"select":"reds"})"));
  ASSERT_TRUE(ran) << ran.error();
  // The answer of a command that ran holds no "dialog", which is how a caller can tell the two
  // cases apart.
  EXPECT_EQ(ran->find("dialog"), nullptr);
  EXPECT_EQ(rig.app->ui.dialogs.size(), 1u);
  EXPECT_EQ(rig.app->session->active_state()->revision, before);
}

TEST(ColorRangeLayout, SampleTextsAndPreviewPoints) {
  struct Case {
    const char* fields;
    const char* text;
  };
  // The two lists are counted separately, and the subtracted ones are named just when there are
  // some. An entry with a single number is no point, so the last row reads as if there were no
  // samples.
  const Case cases[] = {{R"({})", "Sample: foreground colour"},
                        {R"({"points":[[1,1]]})", "1 sample"},
                        {R"({"points":[[1,1],[2,2]],"subtractPoints":[[3,3]]})", "2 samples, 1 subtracted"},
                        {R"({"subtractPoints":[[3,3]]})", "0 samples, 1 subtracted"},
                        {R"({"points":[[1]]})", "Sample: foreground colour"}};
  for (const Case& c : cases) EXPECT_EQ(cr::sample_text(obj(c.fields)), c.text) << c.fields;
  // The position is divided by the drawing scale and cut to a proxy pixel, then taken to the
  // middle of the block it stands for: pixel 10 at factor 20 gives 10 * 20 + 10 = 210. At factor 3
  // the half is 1, hence 31, and at factor 1 it is 0. At scale 2, x = 21 falls on pixel 10, and a
  // slightly negative y is held at 0.
  EXPECT_EQ(cr::preview_point({10.5, 3.9}, 1.0f, 20), (std::array<double, 2>{210.0, 70.0}));
  EXPECT_EQ(cr::preview_point({10.5, 3.9}, 1.0f, 1), (std::array<double, 2>{10.0, 3.0}));
  EXPECT_EQ(cr::preview_point({10.5, 3.9}, 1.0f, 3), (std::array<double, 2>{31.0, 10.0}));
  EXPECT_EQ(cr::preview_point({21.0, -0.5}, 2.0f, 1), (std::array<double, 2>{10.0, 0.0}));
}

// The dialog's body alone in headless passes, its controls found by their accessible nodes.
struct Body {
  Rig rig;
  json::Object f;
  std::vector<ui::AccessNode> nodes;
  // The drawing function works on this object's own rig and fields, so a Body has to stay where it
  // was built. A value a test writes to `f` is seen by the next pass, and a click changes the same
  // `f`.
  ui::driver::Driver d{[this](ui::Ui& ui) { cr::body(*rig.app, ui, f); }};
  explicit Body(bool document = true) {
    // 100 x 50 is small enough for a factor of 1, so preview pixels and document pixels are the
    // same.
    if (document) rig.add(blocks(100, 50));
    f = cr::fields(*rig.app);
    frames(2);
  }
  void run(std::vector<ui::Event> events) {
    // One batch of events may take several passes; the nodes of the last one replace the others,
    // so a test sees the controls after the events have worked.
    for (ui::FullOutput& out : d.settle(std::move(events))) nodes = std::move(out.accessibility);
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) run({});
  }
  // Returns a copy, because the next pass replaces the list. Its rectangle is from the last pass,
  // so a click should use a node looked up after the layout has changed. The role is needed when
  // another node, such as a plain text, could carry the same label.
  std::optional<ui::AccessNode> node(std::string_view label, std::optional<ui::Role> role = std::nullopt) const {
    for (const ui::AccessNode& n : nodes)
      if (n.label == label && (!role || n.role == *role)) return n;
    return std::nullopt;
  }
  // Keeps the order in which the nodes were reported, which is what lets the tests tell the number
  // boxes apart by position.
  std::vector<ui::AccessNode> with_role(ui::Role role) const {
    std::vector<ui::AccessNode> out;
    for (const ui::AccessNode& n : nodes)
      if (n.role == role) out.push_back(n);
    return out;
  }
};

TEST(ColorRangeLayout, ANewDialogShowsItsDefaults) {
  Body b;
  ASSERT_TRUE(b.node("Sampled Colors", ui::Role::Button));
  ASSERT_TRUE(b.node("Localized Color Clusters"));
  EXPECT_TRUE(b.node("Localized Color Clusters")->enabled);
  EXPECT_EQ(b.node("Localized Color Clusters")->value, "false");
  // Rows that do not apply are absent, not merely disabled, so counting the sliders shows which
  // rows are there.
  ASSERT_EQ(b.with_role(ui::Role::Slider).size(), 1u) << "Fuzziness only: no Range, no tone rows";
  EXPECT_EQ(b.with_role(ui::Role::TextInput).at(0).value, "40");
  EXPECT_TRUE(b.node("Sample: foreground colour"));
  // With no samples there is nothing to clear, so the button is missing until the first one is
  // taken.
  EXPECT_FALSE(b.node("Clear Samples"));
  ASSERT_TRUE(b.node("Eyedropper"));
  EXPECT_TRUE(b.node("Eyedropper")->selected);
  EXPECT_FALSE(b.node("Add to Sample")->selected);
  EXPECT_EQ(b.node("Invert")->value, "false");
  EXPECT_EQ(b.node("Selection")->value, "true");
  EXPECT_EQ(b.node("Image")->value, "false");
  EXPECT_TRUE(b.node("None", ui::Role::Button));
  EXPECT_TRUE(b.node("Color Range preview"));
  EXPECT_FALSE(b.node("Open a document to select a colour range."));
}

TEST(ColorRangeLayout, RowsFollowTheSelectChoice) {
  Body b;
  b.f.insert_or_assign("select", "midtones");
  b.frames(2);
  EXPECT_FALSE(b.node("Localized Color Clusters")->enabled);
  EXPECT_FALSE(b.node("Eyedropper")->enabled);
  ASSERT_EQ(b.with_role(ui::Role::TextInput).size(), 3u) << "Fuzziness and two tone rows";
  // For tones the first box shows the tonal fuzziness of 20, not the 40 of the sampled colours.
  // The two levels follow, lower one first.
  EXPECT_EQ(b.with_role(ui::Role::TextInput)[0].value, "20");
  EXPECT_EQ(b.with_role(ui::Role::TextInput)[1].value, "105");
  EXPECT_EQ(b.with_role(ui::Role::TextInput)[2].value, "150");
  b.f.insert_or_assign("select", "blues");
  b.frames(2);
  ASSERT_EQ(b.with_role(ui::Role::TextInput).size(), 1u);
  // A hue family has no fuzziness, but its row stays in place disabled instead of going away.
  EXPECT_FALSE(b.with_role(ui::Role::TextInput)[0].enabled) << "Fuzziness disabled";
  EXPECT_EQ(b.with_role(ui::Role::TextInput)[0].value, "40") << "the sampled colours' fuzziness";
  EXPECT_TRUE(b.node("Invert")->enabled);
  // Localized Color Clusters shows the Range row.
  b.f.insert_or_assign("select", "sampledColors");
  b.frames(2);
  // The click goes through the real control, so this checks both that it writes its field and that
  // the next pass adds the row depending on it.
  b.run(ui::driver::click_at(b.node("Localized Color Clusters")->rect.center()));
  EXPECT_EQ(b.f.at("localized"), json::Value(true));
  b.frames(1);
  ASSERT_EQ(b.with_role(ui::Role::TextInput).size(), 2u);
  EXPECT_EQ(b.with_role(ui::Role::TextInput)[1].value, "100");
}

TEST(ColorRangeLayout, ControlsWriteTheirFields) {
  Body b;
  // Fuzziness typed as 37.6 is stored as 38.
  const ui::AccessNode box = b.with_role(ui::Role::TextInput).at(0);
  b.run(ui::driver::click_at(box.rect.center()));
  b.d.pause();
  // Characters go in one at a time, each with its own passes, and Enter commits them. The typed
  // text takes the place of the old 40, and the result is rounded to a whole number.
  for (char c : std::string("37.6")) b.run({ui::driver::text(std::string(1, c))});
  b.run({ui::driver::key_down(ui::Key::Enter), ui::driver::key_up(ui::Key::Enter)});
  EXPECT_EQ(b.f.at("fuzziness"), json::Value(38.0));
  b.d.pause();
  // The tools, the view radios and Invert.
  b.run(ui::driver::click_at(b.node("Subtract from Sample")->rect.center()));
  EXPECT_EQ(b.f.at("__tool"), json::Value("subtract"));
  b.d.pause();
  b.run(ui::driver::click_at(b.node("Image")->rect.center()));
  EXPECT_EQ(b.f.at("__view"), json::Value("image"));
  b.d.pause();
  b.run(ui::driver::click_at(b.node("Invert")->rect.center()));
  EXPECT_EQ(b.f.at("invert"), json::Value(true));
  b.d.pause();
  // A click in the preview samples the document point under it (factor 1 here, drawn at
  // scale 2): with the Subtract tool it subtracts.
  b.f.insert_or_assign("__view", "selection");
  b.frames(1);
  const ui::AccessNode square = *b.node("Color Range preview");
  // The 100 x 50 image is drawn 200 x 100 and centred in the square, so its top lies 50 above the
  // centre. A click 21 to the right and 7 down is 10.5 and 3.5 in document pixels, which are cut
  // to 10 and 3.
  const ui::Vec2 at{square.rect.min.x + 21.0f, square.rect.center().y - 50.0f + 7.0f};
  b.run(ui::driver::click_at(at));
  EXPECT_EQ(b.f.at("subtractPoints"), parse("[[10.0,3.0]]"));
  // The order had been empty, so the one subtracted sample is its whole content.
  EXPECT_EQ(b.f.at("__order"), parse(R"(["-"])"));
  b.d.pause();
  b.frames(1);
  EXPECT_TRUE(b.node("0 samples, 1 subtracted"));
  ASSERT_TRUE(b.node("Clear Samples"));
  b.run(ui::driver::click_at(b.node("Clear Samples")->rect.center()));
  // Clearing empties both lists and the order together; signs left over without points would make
  // the order inconsistent.
  EXPECT_EQ(b.f.at("subtractPoints"), parse("[]"));
  EXPECT_EQ(b.f.at("points"), parse("[]"));
  EXPECT_EQ(b.f.at("__order"), parse("[]"));
  EXPECT_EQ(b.f.at("__tool"), json::Value("subtract")) << "the tool is kept";
  b.frames(1);
  EXPECT_TRUE(b.node("Sample: foreground colour"));
}

TEST(ColorRangeLayout, APreviewFailureShowsInPlaceOfTheImageUntilASuccess) {
  Body b;
  // x = 9999 lies far outside the 100-pixel canvas, so the mask fails as soon as the dialog is
  // drawn.
  b.f.insert_or_assign("points", parse("[[9999,0]]"));
  b.frames(2);
  // The dialog passes its coordinates on as floating-point numbers, hence 9999.0 in the text where
  // an integer was put in.
  const std::string error =
      "invalid parameters for `select.colorRange`: point [9999.0, 0.0] in `points` is outside the canvas";
  EXPECT_TRUE(b.node("Color Range preview unavailable: " + error)) << "the command's own refusal";
  EXPECT_EQ(cr::state(*b.rig.app).slot->error, std::optional<std::string>(error));
  // The image view shows it as well; a mask that succeeds clears it.
  b.f.insert_or_assign("__view", "image");
  // The image itself could be drawn, but the failure is kept in the slot and not tied to one view,
  // so it is still shown here.
  b.frames(1);
  EXPECT_TRUE(b.node("Color Range preview unavailable: " + error));
  b.f.insert_or_assign("__view", "selection");
  // x = 99 is the last valid column. The mask then succeeds, and that success is what removes the
  // message.
  b.f.insert_or_assign("points", parse("[[99,0]]"));
  b.frames(2);
  EXPECT_TRUE(b.node("Color Range preview"));
  EXPECT_FALSE(cr::state(*b.rig.app).slot->error);
}

TEST(ColorRangeLayout, WithoutADocumentEveryControlStillShows) {
  // Body is built without adding a picture, so the fields and the passes have to cope with there
  // being no active document.
  Body b(false);
  EXPECT_TRUE(b.node("Open a document to select a colour range."));
  EXPECT_TRUE(b.node("Sampled Colors", ui::Role::Button));
  EXPECT_TRUE(b.node("Invert"));
  // The preview square keeps its place and its name even with nothing to show, so the layout does
  // not jump when a document is opened.
  EXPECT_TRUE(b.node("Color Range preview"));
}

}  // namespace color_range_dialog_test
}  // namespace brevanto::interface
