// The smart selections through dispatch: each a single undo step, nothing found leaving
// no step, the parameter rules of the four commands as a table, and the Select Subject
// cache: one analysis for two calls and after a selection change, a new one after a
// pixel edit or a change of source. Select Sky: its replies as a table of cases, its one
// step, its source choice, and a canvas too large for memory refused unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "algo/segment/sampler.hpp"
#include "algo/selection/wand.hpp"
#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/content_select/smartselect_cmds.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace smartselect_test {

using edit_checks::parsed;
using edit_checks::run;

float noise(std::int32_t x, std::int32_t y, std::uint32_t salt) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u ^ salt;
  h = (h ^ (h >> 15)) * 0x2C1B3C6Du;
  h ^= h >> 12;
  return static_cast<float>(h & 0xFFFF) / 65535.0f;
}

// A 240 x 180 document, one pixel layer: an orange disc (radius 45 at the centre) over a
// blue-grey texture; a second, flat grey pixel layer below it.
void scene(Session& s) {
  Document d = Document::create("s", 240, 180, ColorMode::Rgb, SampleType::U8);
  Layer flat = layer_builders::pixels("flat", {0, 0, 240, 180}, {0.5f, 0.5f, 0.5f, 1});
  Layer l = Layer::raster("disc", layer_builders::kRgba8);
  std::vector<float> px;
  for (std::int32_t y = 0; y < 180; ++y)
    for (std::int32_t x = 0; x < 240; ++x) {
      const bool in = (x - 120) * (x - 120) + (y - 90) * (y - 90) < 45 * 45;
      const float n = 0.2f * (noise(x, y, 3) - 0.5f);
      px.insert(px.end(), in ? std::initializer_list<float>{0.95f + n * 0.2f, 0.55f + n, 0.1f + n * 0.5f, 1.0f}
                             : std::initializer_list<float>{0.25f + n, 0.35f + n, 0.55f + n, 1.0f});
    }
  layer_builders::pixels_of(l).write_region({0, 0, 240, 180}, px);
  d.layers.push_back(std::move(flat));
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  EXPECT_TRUE(s.select_layer(s.active_state()->doc->layers[1].id));
}

bool selected_at(const Session& s, std::int32_t x, std::int32_t y) {
  const auto& sel = s.active_state()->doc->selection;
  return sel && sel->read_region(Rect{x, y, x + 1, y + 1})[0] >= 0.5f;
}

TEST(SmartSelect, EachCommandIsOneUndoStep) {
  struct Case {
    const char* id;
    const char* params;
    const char* label;
    bool finds_the_disc;  // Focus Area finds the sharp texture around it too
  };
  const Case cases[] = {
      {"select.quick", R"({"points":[[120,90],[130,95]],"size":20})", "Quick Selection", true},
      {"select.object", R"({"rect":[60,30,120,120]})", "Object Selection", true},
      {"select.subject", R"({})", "Select Subject", true},
      {"select.focusArea", R"({"range":0.3})", "Focus Area", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Session s;
    scene(s);
    const json::Value r = edit_checks::edited(s, c.id, parsed(c.params), c.label);
    EXPECT_EQ(r.find("changed")->if_bool() != nullptr && *r.find("changed")->if_bool(), true) << json::write_compact(r);
    EXPECT_TRUE(selected_at(s, 120, 90));
    if (c.finds_the_disc) EXPECT_FALSE(selected_at(s, 10, 10));
    const json::Array* b = r.find("bounds")->if_array();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->size(), 4u);
  }
}

TEST(SmartSelect, NothingFoundRecordsNoStep) {
  Session s;
    scene(s);
  // The flat layer: nothing stands out.
  ASSERT_TRUE(s.select_layer(s.active_state()->doc->layers[0].id));
  for (const char* id : {"select.subject", "select.object"}) {
    SCOPED_TRACE(id);
    const auto before = edit_checks::snapshot(s);
    const auto r = run(s, id, parsed(std::string(id) == "select.object" ? R"({"rect":[60,30,120,120],"sampleAllLayers":false})"
                                                                         : R"({"sampleAllLayers":false})"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(json::write_compact(*r), R"({"changed":false,"selected":false})");
    edit_checks::expect_unchanged(s, before);
  }
}

TEST(SmartSelect, ParameterRules) {
  struct Case {
    const char* id;
    const char* params;
    const char* error;  // nullptr: runs
  };
  const Case cases[] = {
      {"select.quick", R"({"points":[]})", "invalid parameters for `select.quick`: needs at least one point"},
      {"select.quick", R"({})", "invalid parameters for `select.quick`: needs at least one point"},
      {"select.quick", R"({"points":["x",[5],[1,"y"]]})", "invalid parameters for `select.quick`: needs at least one point"},
      {"select.quick", R"({"points":[[120,90,99],"x",[5]]})", nullptr},
      {"select.object", R"({"rect":[1,2,3]})", R"(invalid parameters for `select.object`: needs "rect": [x, y, w, h])"},
      {"select.object", R"({"rect":[1,"a",2,3]})", R"(invalid parameters for `select.object`: needs "rect": [x, y, w, h])"},
      {"select.object", R"({"rect":[180,150,-120,-120]})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.params);
    Session s;
    scene(s);
    if (c.error != nullptr) {
      EXPECT_EQ(edit_checks::refused(s, c.id, parsed(c.params)), c.error);
      // The parameter rules come before the document test.
      Session empty;
      EXPECT_EQ(edit_checks::refused(empty, c.id, parsed(c.params)), c.error);
    } else {
      const auto r = run(s, c.id, parsed(c.params));
      ASSERT_TRUE(r) << r.error();
      EXPECT_TRUE(selected_at(s, 120, 90));
    }
  }
  Session empty;
  EXPECT_EQ(edit_checks::refused(empty, "select.subject", parsed("{}")),
            "command `select.subject` is not available right now: no document open");
}

TEST(SmartSelect, SizesAndModesFallBackAsTheRulesSay) {
  // Equal answers: size 0 and 1, 10000 and 5000; "intersect" adds; "new" replaces.
  const auto bounds_for = [](const char* params) {
    Session s;
    scene(s);
    const auto r = run(s, "select.quick", parsed(params));
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? json::write_compact(*r->find("bounds")) : std::string();
  };
  EXPECT_EQ(bounds_for(R"({"points":[[120,90]],"size":0})"), bounds_for(R"({"points":[[120,90]],"size":1})"));
  EXPECT_EQ(bounds_for(R"({"points":[[120,90]],"size":10000})"), bounds_for(R"({"points":[[120,90]],"size":5000})"));
  {
    // A size of another type is refused.
    Session s;
    scene(s);
    EXPECT_EQ(edit_checks::refused(s, "select.quick", parsed(R"({"points":[[120,90,99],"x",[5]],"size":"big"})")),
              R"(invalid parameters for `select.quick`: `size`: invalid type: string "big", expected f64)");
  }
  // A selection in the corner first, then the modes.
  const auto corner_after = [](const char* mode) {
    Session s;
    scene(s);
    EXPECT_TRUE(run(s, "select.all", json::Value()));
    EXPECT_TRUE(run(s, "select.quick", parsed(std::string(R"({"points":[[120,90]],"size":20)") + mode + "}")));
    return selected_at(s, 5, 5);
  };
  EXPECT_TRUE(corner_after(""));                         // adds
  EXPECT_TRUE(corner_after(R"(,"mode":"intersect")"));   // adds too
  EXPECT_FALSE(corner_after(R"(,"mode":"new")"));        // replaces
  EXPECT_FALSE(corner_after(R"(,"mode":"replace")"));
  EXPECT_EQ(smartselect_cmds::mode(parsed(R"({"mode":"intersect"})")), selection::Mode::Intersect);
  EXPECT_EQ(smartselect_cmds::mode(parsed(R"({"mode":"subtract"})")), selection::Mode::Subtract);
  EXPECT_EQ(smartselect_cmds::mode(parsed(R"({"mode":"add"})")), selection::Mode::Add);
  EXPECT_EQ(smartselect_cmds::mode(parsed(R"({"mode":"new"})")), selection::Mode::Replace);
  EXPECT_EQ(smartselect_cmds::mode(parsed(R"({"mode":7})")), selection::Mode::Replace);
  EXPECT_EQ(smartselect_cmds::mode(parsed("[1]")), selection::Mode::Replace);
}

// A three-point Quick Selection drag inside a large orange disc over a blue texture selects
// the disc at 800 x 533 and at 3000 x 2000 alike (the larger picture once gave a band along
// the stroke, IoU 0.02).
TEST(SmartSelect, QuickSelectionGrowsToTheDiscAtEverySize) {
  for (const auto [w, h] : {std::pair{800, 533}, std::pair{3000, 2000}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    const double k = w / 2501.0, cx = w / 2.0, cy = h / 2.0, r = 620.0 * k;
    const auto inside = [&](std::int32_t x, std::int32_t y) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      return dx * dx + dy * dy < r * r;
    };
    Session s;
    Document d = Document::create("disc", w, h, ColorMode::Rgb, SampleType::U8);
    Layer l = Layer::raster("disc", layer_builders::kRgba8);
    constexpr std::int32_t kBand = 100;
    std::vector<float> px;
    for (std::int32_t y0 = 0; y0 < h; y0 += kBand) {
      const std::int32_t y1 = std::min(h, y0 + kBand);
      px.clear();
      for (std::int32_t y = y0; y < y1; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
          const float n = 0.12f * (noise(x, y, 5) - 0.5f);
          px.insert(px.end(), inside(x, y) ? std::initializer_list<float>{0.9f + n, 0.5f + n, 0.1f + n, 1.0f}
                                           : std::initializer_list<float>{0.15f + n, 0.3f + n, 0.6f + n, 1.0f});
        }
      layer_builders::pixels_of(l).write_region({0, y0, w, y1}, px);
    }
    d.layers.push_back(std::move(l));
    s.add_document(std::move(d));
    const auto at = [&](double dx, double dy) {
      return json::Value(json::Array{json::Value(cx + dx * k), json::Value(cy + dy * k)});
    };
    json::Value params(json::Object{{"points", json::Value(json::Array{at(-200, -50), at(0, 30), at(180, -20)})},
                                    {"size", json::Value(30.0)}});
    ASSERT_TRUE(run(s, "select.quick", std::move(params)));
    const auto& sel = s.active_state()->doc->selection;
    ASSERT_TRUE(sel);
    std::size_t both = 0, either = 0;
    for (std::int32_t y0 = 0; y0 < h; y0 += kBand) {
      const std::int32_t y1 = std::min(h, y0 + kBand);
      const std::vector<float> cov = sel->read_region(Rect{0, y0, w, y1});
      for (std::int32_t y = y0; y < y1; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
          const bool a = inside(x, y), b = cov[(static_cast<std::size_t>(y - y0) * w + x) * sel->channels()] >= 0.5f;
          both += a && b;
          either += a || b;
        }
    }
    EXPECT_GE(static_cast<double>(both) / static_cast<double>(either), 0.95);
  }
}

TEST(SmartSelect, FocusAreaClampsItsNumbers) {
  const auto bounds_for = [](const char* params) {
    Session s;
    scene(s);
    const auto r = run(s, "select.focusArea", parsed(params));
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? json::write_compact(*r) : std::string();
  };
  EXPECT_EQ(bounds_for(R"({"range":3})"), bounds_for(R"({"range":1})"));
  EXPECT_EQ(bounds_for(R"({"noise":-1})"), bounds_for(R"({"noise":0})"));
  {
    // A number of another type is refused.
    Session s;
    scene(s);
    EXPECT_EQ(edit_checks::refused(s, "select.focusArea", parsed(R"({"range":"wide"})")),
              R"(invalid parameters for `select.focusArea`: `range`: invalid type: string "wide", expected f64)");
  }
  EXPECT_EQ(registry().specs[*registry().position("select.focusArea")].label, "Focus Area\u2026");
}

TEST(SmartSelect, SubjectAnalysesOnceUntilPixelsChange) {
  Session s;
    scene(s);
  ASSERT_TRUE(run(s, "select.subject", parsed("{}")));
  ASSERT_NE(s.subject_cache.get(), nullptr);
  const auto first = s.subject_cache->region;
  ASSERT_NE(first, nullptr);
  // Again, after the first changed the selection: the same answer object, no analysis.
  ASSERT_TRUE(run(s, "select.subject", parsed(R"({"mode":"add"})")));
  EXPECT_EQ(s.subject_cache->region, first);
  // A pixel edit drops the answer; the next call analyses again.
  ASSERT_TRUE(run(s, "select.deselect", json::Value()));
  ASSERT_TRUE(run(s, "image.adjustments.invert", json::Value()));
  EXPECT_EQ(s.subject_cache.get(), nullptr);
  ASSERT_TRUE(run(s, "select.subject", parsed("{}")));
  ASSERT_NE(s.subject_cache.get(), nullptr);
  EXPECT_NE(s.subject_cache->region, first);
  // A change of source analyses again: the active layer's own pixels.
  const auto composite = s.subject_cache->region;
  ASSERT_TRUE(run(s, "select.subject", parsed(R"({"sampleAllLayers":false})")));
  EXPECT_TRUE(s.subject_cache->from_layer);
  EXPECT_NE(s.subject_cache->region, composite);
  // And a change of the active layer when the answer came from a layer.
  const auto layer_answer = s.subject_cache.get();
  const auto layer_region = layer_answer->region;
  ASSERT_TRUE(s.select_layer(s.active_state()->doc->layers[0].id));
  ASSERT_TRUE(run(s, "select.subject", parsed(R"({"sampleAllLayers":false})")));
  EXPECT_EQ(s.subject_cache->layer, s.active_state()->doc->layers[0].id);
}

TEST(SmartSelect, ARefusedRenderIsTheErrorAndNothingChanges) {
  Session s;
    scene(s);
  // Groups nested deeper than the renderer takes: the composite can't be read.
  Document d = *s.active_state()->doc;
  Layer l = d.layers[1];
  for (int i = 0; i < 101; ++i) l = layer_builders::group("G", {std::move(l)});
  d.layers = {std::move(l)};
  Session deep;
  deep.add_document(std::move(d));
  for (const char* id : {"select.subject", "select.object"}) {
    SCOPED_TRACE(id);
    const std::string params = std::string(id) == "select.object" ? R"({"rect":[60,30,120,120],"sampleAllLayers":true})" : "{}";
    EXPECT_EQ(edit_checks::refused(deep, id, parsed(params)), "layer groups are nested more than 100 deep");
  }
}

// ---- Select Sky ----------------------------------------------------------------------

// A 200 x 150 document: a pixel layer "scene" with a smooth blue sky above row 60 and a
// dark, textured ground below; under it a flat grey layer "flat". The scene is active.
void sky_scene(Session& s) {
  Document d = Document::create("sky", 200, 150, ColorMode::Rgb, SampleType::U8);
  Layer flat = layer_builders::pixels("flat", {0, 0, 200, 150}, {0.5f, 0.5f, 0.5f, 1});
  Layer l = Layer::raster("scene", layer_builders::kRgba8);
  std::vector<float> px;
  for (std::int32_t y = 0; y < 150; ++y)
    for (std::int32_t x = 0; x < 200; ++x) {
      const float n = 0.3f * (noise(x, y, 9) - 0.5f);
      px.insert(px.end(), y < 60 ? std::initializer_list<float>{0.35f, 0.55f + 0.001f * float(y), 0.9f, 1.0f}
                                 : std::initializer_list<float>{0.3f + n, 0.25f + n, 0.15f + n, 1.0f});
    }
  layer_builders::pixels_of(l).write_region({0, 0, 200, 150}, px);
  d.layers.push_back(std::move(flat));
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  EXPECT_TRUE(s.select_layer(s.active_state()->doc->layers[1].id));
}

double number(const json::Value& r, const char* key) {
  const json::Value* v = r.find(key);
  return v != nullptr && v->if_number() != nullptr ? v->if_number()->as_f64() : -1.0;
}

TEST(SmartSelectSky, OneStepWithTheSkysShare) {
  Session s;
  sky_scene(s);
  const json::Value r = edit_checks::edited(s, "select.sky", parsed("{}"), "Select Sky");
  EXPECT_EQ(r.find("changed")->if_bool() != nullptr && *r.find("changed")->if_bool(), true) << json::write_compact(r);
  EXPECT_TRUE(selected_at(s, 100, 20));
  EXPECT_FALSE(selected_at(s, 100, 120));
  const json::Array* b = r.find("bounds")->if_array();
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->size(), 4u);
  EXPECT_EQ(json::write_compact(json::Value(json::Array(b->begin(), b->begin() + 3))), "[0,0,200]");
  // The share: the sum of the selection's coverage over the canvas, as the reply says.
  const auto& sel = s.active_state()->doc->selection;
  ASSERT_TRUE(sel);
  double sum = 0;
  for (const float v : sel->read_region(Rect{0, 0, 200, 150})) sum += v;
  EXPECT_NEAR(number(r, "coverage"), sum / (200.0 * 150.0), 1e-6);
  EXPECT_GT(number(r, "coverage"), 0.3);
  EXPECT_LT(number(r, "coverage"), 0.45);
}

TEST(SmartSelectSky, RepliesAsTheRulesSay) {
  struct Case {
    const char* name;
    const char* params;
    const char* same_as;  // nullptr: compared with nothing
    bool flat_active;     // the flat grey layer is active
    bool select_all_first;
    const char* reply;  // the exact reply, or nullptr
  };
  const Case cases[] = {
      {"a picture without sky", R"({"sampleAllLayers":false})", nullptr, true, true,
       R"({"changed":false,"coverage":0.0,"message":"No sky was detected","selected":true})"},
      {"no sky and no selection", R"({"sampleAllLayers":false})", nullptr, true, false,
       R"({"changed":false,"coverage":0.0,"message":"No sky was detected","selected":false})"},
      {"the composite equals the opaque scene layer", R"({})", R"({"sampleAllLayers":false,"mode":"add"})", false, false,
       nullptr},
      {"an unknown mode replaces", R"({"mode":"sideways"})", R"({"mode":"replace"})", false, true, nullptr},
      {"threshold 250 is 100", R"({"threshold":250})", R"({"threshold":100})", false, false, nullptr},
      {"threshold 1e300 is 100", R"({"threshold":1e300})", R"({"threshold":100})", false, false, nullptr},
      {"softness -9 is 0", R"({"softness":-9})", R"({"softness":0})", false, false, nullptr},
      {"subtract reports the detected sky", R"({"mode":"subtract"})", R"({"mode":"replace"})", false, true, nullptr},
  };
  const auto reply = [](const Case& c, const char* params) {
    Session s;
    sky_scene(s);
    if (c.flat_active) EXPECT_TRUE(s.select_layer(s.active_state()->doc->layers[0].id));
    if (c.select_all_first) EXPECT_TRUE(run(s, "select.all", json::Value()));
    const auto before = edit_checks::snapshot(s);
    const auto r = run(s, "select.sky", parsed(params));
    EXPECT_TRUE(r) << (r ? "" : r.error());
    if (!r) return std::string();
    if (r->find("changed") != nullptr && r->find("changed")->if_bool() != nullptr && !*r->find("changed")->if_bool())
      edit_checks::expect_unchanged(s, before);
    json::Value shown = *r;
    // "selected" differs by mode when a selection was there first; the sky's own numbers
    // are what the cases compare.
    if (c.same_as != nullptr) shown.if_object()->erase("selected");
    return json::write_compact(shown);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string got = reply(c, c.params);
    if (c.reply != nullptr) EXPECT_EQ(got, c.reply);
    if (c.same_as != nullptr) {
      EXPECT_EQ(got, reply(c, c.same_as));
      EXPECT_NE(got.find("\"bounds\""), std::string::npos) << got;
    }
  }
  // A value of another type is refused.
  for (const auto& [params, error] : std::vector<std::pair<const char*, const char*>>{
           {R"({"threshold":"high"})", R"(`threshold`: invalid type: string "high", expected f64)"},
           {R"({"softness":[1]})", "`softness`: invalid type: sequence, expected f64"},
           {R"({"sampleAllLayers":"no"})", R"(`sampleAllLayers`: invalid type: string "no", expected a boolean)"}}) {
    Session s;
    sky_scene(s);
    EXPECT_EQ(edit_checks::refused(s, "select.sky", parsed(params)),
              std::string("invalid parameters for `select.sky`: ") + error);
  }
  // Subtracting the sky from a select-all leaves the ground selected.
  Session s;
  sky_scene(s);
  ASSERT_TRUE(run(s, "select.all", json::Value()));
  ASSERT_TRUE(run(s, "select.sky", parsed(R"({"mode":"subtract"})")));
  EXPECT_FALSE(selected_at(s, 100, 20));
  EXPECT_TRUE(selected_at(s, 100, 120));
  // No document: the document test comes first.
  Session empty;
  EXPECT_EQ(edit_checks::refused(empty, "select.sky", parsed(R"({"threshold":"x"})")),
            "command `select.sky` is not available right now: no document open");
}

TEST(SmartSelectSky, AllSkyCoversTheWholeCanvas) {
  Session s;
  Document d = Document::create("blue", 120, 90, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(layer_builders::pixels("sky", {0, 0, 120, 90}, {0.4f, 0.6f, 0.9f, 1}));
  s.add_document(std::move(d));
  const json::Value r = edit_checks::edited(s, "select.sky", parsed("{}"), "Select Sky");
  EXPECT_EQ(json::write_compact(r), R"({"bounds":[0,0,120,90],"changed":true,"coverage":1.0,"selected":true})");
}

TEST(SmartSelectSky, ARefusedReadIsTheErrorAndNothingChanges) {
  // A canvas whose mask cannot even be sized: the engine's allocation error, no step.
  Session big;
  Document d = Document::create("big", 2147483647u, 2147483647u, ColorMode::Rgb, SampleType::U8);
  big.add_document(std::move(d));
  EXPECT_EQ(edit_checks::refused(big, "select.sky", parsed("{}")),
            "not enough memory for Select Sky (requested size overflowed); the document was not changed");
  // Groups nested deeper than the renderer takes: the composite can't be read.
  Session s;
  sky_scene(s);
  Document deep_doc = *s.active_state()->doc;
  Layer l = deep_doc.layers[1];
  for (int i = 0; i < 101; ++i) l = layer_builders::group("G", {std::move(l)});
  deep_doc.layers = {std::move(l)};
  Session deep;
  deep.add_document(std::move(deep_doc));
  EXPECT_EQ(edit_checks::refused(deep, "select.sky", parsed("{}")), "layer groups are nested more than 100 deep");
}

}  // namespace smartselect_test
}  // namespace brevanto
