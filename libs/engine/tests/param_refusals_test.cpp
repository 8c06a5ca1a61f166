// Bad parameters through dispatch to commands read through parameter records, in the cases
// their records refuse (the adjustment kinds' type checks, the filters' strict fields and
// "target", 32-bit coordinates, word lists, parameters that are not an object): each is
// refused with an error that has a text, and the document, its history and its revision
// stay exactly as they were. (The records' documented leniencies, a value of another type
// read as the default, adjustment values clamped, are not refusals and are not listed.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"

namespace brevanto {
namespace {

struct Case {
  std::string_view id;
  json::Value params;
};

json::Value one(std::string_view key, json::Value v) {
  json::Object o;
  o[std::string(key)] = std::move(v);
  return json::Value(std::move(o));
}

TEST(ParamRefusals, BadParametersAreRefusedAndChangeNothing) {
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      // Wrong types.
      {"image.adjustments.posterize", one("levels", json::Value("four"))},
      {"image.adjustments.brightnessContrast", one("legacy", json::Value(3))},
      {"filter.blur.gaussianBlur", one("radius", json::Value(json::Array{}))},
      {"select.rect", one("width", json::Value("10"))},
      // Out of range and huge.
      {"filter.blur.gaussianBlur", one("radius", json::Value(1e300))},
      {"filter.noise.addNoise", one("seed", json::Value(std::numeric_limits<std::uint64_t>::max()))},
      {"select.rect", one("x", json::Value(std::int64_t{1} << 40))},
      // Non-finite numbers (JSON holds them as null).
      {"filter.blur.gaussianBlur", one("radius", json::Value(inf))},
      // Words outside their lists.
      {"layer.align.topEdges", one("to", json::Value("everywhere"))},
      {"filter.noise.addNoise", one("distribution", json::Value("poisson"))},
      // A "target" of the wrong kind or naming nothing.
      {"filter.blur.gaussianBlur", one("target", json::Value(7))},
      {"filter.blur.gaussianBlur", one("target", json::Value("nowhere"))},
      {"image.adjustments.posterize", one("target", json::Value(json::Object{{"channel", json::Value(99)}}))},
      {"image.adjustments.posterize", one("target", json::Value("mask"))},  // the layer has no mask
      // Unknown keys where the row checks its keys strictly.
      {"filter.blur.gaussianBlur", one("radiuss", json::Value(2))},
      // Parameters that are not an object.
      {"filter.blur.gaussianBlur", json::Value(json::Array{json::Value(1)})},
      {"image.adjustments.posterize", json::Value("levels=4")},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + json::write_compact(c.params));
    ASSERT_NE(find(c.id), nullptr);
    Session s;
    s.add_document(Document::with_background("probe", 8, 8, ColorMode::Rgb, SampleType::U8,
                                             Color{ColorMode::Rgb, {0.25f, 0.5f, 0.75f, 0}, 1}));
    const DocState& st = *s.active_state();
    const auto doc = st.doc;
    const std::size_t undo = st.history.undo_.size();
    const std::uint64_t revision = st.revision;

    auto r = s.execute(c.id, c.params);
    ASSERT_FALSE(r.has_value()) << "accepted: " << json::write_compact(*r);
    EXPECT_FALSE(r.error().message().empty());
    EXPECT_EQ(s.active_state()->doc, doc);
    EXPECT_EQ(s.active_state()->history.undo_.size(), undo);
    EXPECT_EQ(s.active_state()->revision, revision);
  }
}

// The commands that read their settings by hand (the filter declarations, the filter and
// blur galleries, fills, the brush, export and lens dialogs): a given member of a listed
// field whose JSON type is not the field's is refused with the record reader's message (or
// the text the command's reader has for that key elsewhere), never read as left out, and
// changes nothing. A value of the right type still runs
// (beside each case, so that the refusal is of the value, not of the command).
TEST(ParamRefusals, HandReadCommandsRefuseAValueOfAnotherType) {
  struct TypeCase {
    std::string_view id;
    std::string_view key;
    json::Value wrong;
    json::Value right;
    std::string_view message;  // after "invalid parameters for `id`: "
  };
  const TypeCase cases[] = {
      {"edit.fill", "scale", json::Value("50"), json::Value(50), "`scale`: invalid type: string \"50\", expected f64"},
      // The Current Tool Only filter is a tool's name: a number or a flag names no tool.
      {"tool.presets.list", "tool", json::Value(5), json::Value("brush"), "`tool` must be a string"},
      {"tool.presets.list", "tool", json::Value(true), json::Value(" brush "), "`tool` must be a string"},
      {"edit.fill", "colorAdaptation", json::Value(1), json::Value(true),
       "`colorAdaptation` must be true or false, not 1"},
      {"paint.bucket", "opacity", json::Value(true), json::Value(50),
       "`opacity`: invalid type: boolean `true`, expected f64"},
      {"filter.stylize.oilPaint", "lighting", json::Value(0), json::Value(false),
       "`lighting`: invalid type: integer `0`, expected a boolean"},
      {"filter.pixelate.crystallize", "cellSize", json::Value("10"), json::Value(10),
       "`cellSize`: invalid type: string \"10\", expected f64"},
      {"filter.other.custom", "kernel", json::Value("x"), json::Value(),
       "`kernel`: invalid type: string \"x\", expected a sequence"},
      {"filter.blurGallery.tiltShift", "blur", json::Value("15"), json::Value(4),
       "`blur`: invalid type: string \"15\", expected f64"},
      {"filter.gallery.cutout", "numberOfLevels", json::Value("4"), json::Value(4),
       "`numberOfLevels`: invalid type: string \"4\", expected f64"},
      {"filter.gallery.paintDaubs", "brushType", json::Value(true), json::Value("simple"),
       "`brushType`: invalid type: boolean `true`, expected a string"},
      {"image.adjustments.selectiveColor", "cyan", json::Value("10"), json::Value(10),
       "`cyan`: invalid type: string \"10\", expected f64"},
      {"layer.newAdjustmentLayer.selectiveColor", "black", json::Value(false), json::Value(-10),
       "`black`: invalid type: boolean `false`, expected f64"},
      {"image.adjustments.shadowsHighlights", "shadowAmount", json::Value("35"), json::Value(35),
       "`shadowAmount`: invalid type: string \"35\", expected f64"},
      {"filter.lensCorrection", "angle", json::Value("3"), json::Value(3), "`angle`: invalid type: string \"3\", expected f64"},
      {"filter.lensCorrection", "layer", json::Value("paint"), json::Value(), "no such layer"},
      {"filter.liquify", "layer", json::Value(-1), json::Value(), "no such layer"},
      {"filter.render.tree", "newLayer", json::Value("yes"), json::Value(true),
       "`newLayer`: invalid type: string \"yes\", expected a boolean"},
      {"file.export.saveForWebLegacy", "quality", json::Value("60"), json::Value(60),
       "`quality`: invalid type: string \"60\", expected f64"},
      {"tools.setBrush", "reset", json::Value("yes"), json::Value(true),
       "`reset`: invalid type: string \"yes\", expected a boolean"},
      {"layer.newFillLayer.pattern", "pattern", json::Value(7), json::Value(),
       "`pattern` names no pattern: give its id or name as a string (see pattern.list)"},
      {"brush.texturePattern", "pattern", json::Value(json::Array{}), json::Value(),
       "`pattern` names no pattern: give its id or name as a string (see pattern.list)"},
  };
  const auto session = [] {
    auto s = std::make_unique<Session>();
    s->add_document(Document::with_background("probe", 16, 16, ColorMode::Rgb, SampleType::U8,
                                              Color{ColorMode::Rgb, {0.25f, 0.5f, 0.75f, 0}, 1}));
    return s;
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::string(c.key));
    ASSERT_NE(find(c.id), nullptr);
    const auto s = session();
    const auto doc = s->active_state()->doc;
    const std::size_t undo = s->active_state()->history.undo_.size();
    auto r = s->execute(c.id, one(c.key, c.wrong));
    ASSERT_FALSE(r.has_value()) << "accepted: " << json::write_compact(*r);
    EXPECT_EQ(r.error().message(), EngineError::invalid_params(c.id, std::string(c.message)).message());
    EXPECT_EQ(s->active_state()->doc, doc);
    EXPECT_EQ(s->active_state()->history.undo_.size(), undo);
    if (c.right.is_null()) continue;
    const auto t = session();
    auto ok = t->execute(c.id, one(c.key, c.right));
    EXPECT_TRUE(ok.has_value()) << ok.error().message();
  }
}

// A key that names what to act on (a document, a pattern, a preset, a layer, a path) given
// a value of another type or one that matches nothing is refused with its "not found" text
// and changes nothing; it never falls back to the active or current one.
TEST(ParamRefusals, ATargetThatDoesNotResolveIsRefused) {
  struct TargetCase {
    std::string_view id;
    json::Value params;
    std::string message;  // the whole refusal text
  };
  const auto inv = [](std::string_view id, std::string_view m) { return EngineError::invalid_params(id, m).message(); };
  const auto with = [](std::initializer_list<std::pair<const char*, json::Value>> members) {
    json::Object o;
    for (const auto& [k, v] : members) o[k] = v;
    return json::Value(std::move(o));
  };
  const std::string no_pattern = "`pattern` names no pattern: give its id or name as a string (see pattern.list)";
  const TargetCase cases[] = {
      {"file.close", one("document", json::Value("x")), inv("file.close", "`document` must be an index")},
      {"file.close", one("document", json::Value(true)), inv("file.close", "`document` must be an index")},
      {"file.closeOthers", one("document", json::Value(0.5)), inv("file.closeOthers", "`document` must be an index")},
      {"file.closeOthers", one("document", json::Value(7)), inv("file.closeOthers", "no document 7")},
      {"tools.setBrush", one("preset", json::Value(3)),
       inv("tools.setBrush", "no brush preset named 3 (a preset is named by a string)")},
      {"tools.setBrush", one("preset", json::Value("zz")), inv("tools.setBrush", "no brush preset named `zz`")},
      {"image.applyImage", one("sourceDocument", json::Value("zz")), "no open document \"zz\""},
      {"image.applyImage", one("sourceDocument", json::Value(4)), "no open document 4"},
      {"select.saveSelection", one("document", json::Value(true)), "no open document true"},
      {"edit.fill", with({{"contents", json::Value("pattern")}, {"pattern", json::Value(true)}}), inv("edit.fill", no_pattern)},
      {"edit.fill", with({{"contents", json::Value("pattern")}, {"pattern", json::Value("zz")}}),
       inv("edit.fill", "no pattern \"zz\" (see pattern.list)")},
      {"layer.newFillLayer.pattern", one("pattern", json::Value(3)), inv("layer.newFillLayer.pattern", no_pattern)},
      {"brush.texturePattern", one("pattern", json::Value(false)), inv("brush.texturePattern", no_pattern)},
      {"filter.lensCorrection", one("layer", json::Value("paint")), inv("filter.lensCorrection", "no such layer")},
      {"filter.cameraRaw", with({{"exposure", json::Value(1)}, {"layer", json::Value(-3)}}),
       inv("filter.cameraRaw", "no such layer")},
      {"filter.render.flame", one("path", json::Value("Outline")), inv("filter.render.flame", "no path named \"Outline\"")},
      {"filter.render.tree", one("layer", json::Value(999999)), EngineError::no_such_layer(LayerId{{999999}}).message()},
      {"edit.contentAwareFill", one("channel", json::Value("Alpha 9")),
       inv("edit.contentAwareFill", "no alpha channel \"Alpha 9\"")},
      {"edit.contentAwareFill", one("channel", json::Value(true)), inv("edit.contentAwareFill", "no alpha channel true")},
      {"image.applyImage", one("sourceLayer", json::Value("zz")), inv("image.applyImage", "no such layer")},
      {"image.applyImage", one("source", with({{"layer", json::Value(-2)}})), inv("image.applyImage", "no such layer")},
      {"gradient.presets.select", one("preset", json::Value(2)),
       inv("gradient.presets.select", "no gradient preset 2 (see gradient.presets.list)")},
      {"gradient.presets.apply", one("group", json::Value(true)),
       inv("gradient.presets.apply", "no gradient group true (see gradient.presets.list)")},
      {"pattern.presets.select", one("pattern", json::Value(7)),
       inv("pattern.presets.select", "no pattern 7 (see pattern.presets.list)")},
      {"pattern.presets.select", one("pattern", json::Value("zz")),
       inv("pattern.presets.select", "no pattern \"zz\" (see pattern.presets.list)")},
      {"pattern.presets.apply", one("pattern", json::Value(true)),
       inv("pattern.presets.apply", "no pattern true (see pattern.presets.list)")},
      {"pattern.presets.apply", one("pattern", json::Value(json::Object{})),
       inv("pattern.presets.apply", "no pattern {} (see pattern.presets.list)")},
      {"swatches.add", one("group", json::Value(7)), inv("swatches.add", "`group` must be a non-empty string")},
      {"swatches.add", with({{"group", json::Value("New")}, {"index", json::Value("2")}}),
       inv("swatches.add", "`index` must be a non-negative integer")},
      {"swatches.use", with({{"swatch", json::Value(5)}, {"index", json::Value(0)}}),
       inv("swatches.use", "give `swatch` (a name) or `index`")},
      {"swatches.use", with({{"swatch", json::Value("Red")}, {"group", json::Value(7)}}),
       inv("swatches.use", "no swatch group 7")},
      {"swatches.delete", with({{"swatch", json::Value("Red")}, {"group", json::Value(true)}}),
       inv("swatches.delete", "no swatch group true")},
      {"swatches.delete", with({{"swatch", json::Value(json::Array{json::Value("Red")})}, {"group", json::Value(json::Array{})}}),
       inv("swatches.delete", "no swatch group []")},
      {"swatches.rename", with({{"swatch", json::Value(json::Object{})}, {"index", json::Value(0)}, {"name", json::Value("x")}}),
       inv("swatches.rename", "give `swatch` (a name) or `index`")},
      {"image.analysis.recordMeasurements", one("source", json::Value(5)),
       inv("image.analysis.recordMeasurements", "unknown source 5 (auto|selection|ruler|count)")},
      {"layer.lockLayers", one("artboard", json::Value("yes")),
       inv("layer.lockLayers", "`artboard`: invalid type: string \"yes\", expected a boolean")},
      {"layer.layerStyle.dropShadow", one("layer", json::Value("paint")), inv("layer.layerStyle.dropShadow", "no such layer")},
      {"layer.layerStyle.colorOverlay", one("layer", json::Value(json::Object{})),
       inv("layer.layerStyle.colorOverlay", "no such layer")},
      {"layer.layerStyle.replace", with({{"layer", json::Value(true)}, {"effects", json::Value(json::Array{})}}),
       inv("layer.layerStyle.replace", "no such layer")},
      {"edit.fill", with({{"contents", json::Value("black")}, {"layer", json::Value("paint")}}), inv("edit.fill", "no such layer")},
      {"edit.fillForeground", one("layer", json::Value(true)), inv("edit.fill", "no such layer")},
      {"layer.translate", one("layer", json::Value(999999)), EngineError::no_such_layer(LayerId{{999999}}).message()},
      {"cloneSource.set", with({{"source", json::Value(json::Array{json::Value(1), json::Value(2)})}, {"layer", json::Value("one")}}),
       inv("cloneSource.set", "no such layer")},
      {"style.presets.apply", with({{"preset", json::Value("Default Style (None)")}, {"layer", json::Value("one")}}),
       inv("style.presets.apply", "no such layer")},
      {"style.presets.apply", with({{"preset", json::Value("Default Style (None)")}, {"layers", json::Value(true)}}),
       inv("style.presets.apply", "no such layer")},
      {"style.presets.apply",
       with({{"preset", json::Value("Default Style (None)")}, {"layers", json::Value(json::Array{json::Value("a")})}}),
       inv("style.presets.apply", "no such layer")},
      {"style.presets.new", one("layer", json::Value(-1)), inv("style.presets.new", "no such layer")},
      {"image.adjustments.matchColor", with({{"source", json::Value(1)}, {"sourceLayer", json::Value("paint")}}),
       inv("image.adjustments.matchColor", "no such layer")},
      {"image.applyImage", one("source", json::Value(true)),
       inv("image.applyImage", "`source` names no source: give an object {document, layer, channel, invert}")},
      {"image.applyImage", one("mask", json::Value("zz")),
       inv("image.applyImage", "`mask` names no source: give an object {document, layer, channel, invert}")},
      {"image.calculations", one("source2", json::Value(3)),
       inv("image.calculations", "`source2` names no source: give an object {document, layer, channel, invert}")},
      {"image.calculations", one("mask", json::Value(json::Array{})),
       inv("image.calculations", "`mask` names no source: give an object {document, layer, channel, invert}")},
      {"layer.layerStyle.patternOverlay", one("pattern", json::Value(7)),
       inv("layer.layerStyle.patternOverlay", "`pattern` names no pattern: give its id or name as a string (see pattern.list)")},
      {"image.analysis.setMeasurementScale", with({{"preset", json::Value(true)}, {"pixelLength", json::Value(2)}}),
       inv("image.analysis.setMeasurementScale", "unknown preset true (default|custom)")},
      {"style.presets.apply", with({{"preset", json::Value("Default Style (None)")}, {"group", json::Value(7)}}),
       inv("style.presets.apply", "no style group 7 (see style.presets.list)")},
      {"shape.presets.place", with({{"preset", json::Value("Heart")}, {"group", json::Value(json::Array{json::Value(1)})}}),
       inv("shape.presets.place", "no shape group [1] (see shape.presets.list)")},
      {"cloneSource.set", with({{"index", json::Value("2")}, {"rotation", json::Value(15)}}),
       inv("cloneSource.set", "index \"2\" out of range (0..5)")},
      {"cloneSource.resetTransform", one("index", json::Value(-1)),
       inv("cloneSource.resetTransform", "index -1 out of range (0..5)")},
      {"paint.stroke", with({{"points", json::Value(json::Array{json::Value(json::Array{json::Value(2), json::Value(2)}), json::Value(json::Array{json::Value(8), json::Value(8)})})}, {"preset", json::Value(3)}}),
       inv("paint.stroke", "no brush preset named 3 (a preset is named by a string)")},
      {"paint.pencil", with({{"points", json::Value(json::Array{json::Value(json::Array{json::Value(2), json::Value(2)}), json::Value(json::Array{json::Value(8), json::Value(8)})})}, {"preset", json::Value(json::Array{json::Value("x")})}}),
       inv("paint.pencil", "no brush preset named [\"x\"] (a preset is named by a string)")},
      {"paint.historyBrush", with({{"points", json::Value(json::Array{json::Value(json::Array{json::Value(2), json::Value(2)}), json::Value(json::Array{json::Value(8), json::Value(8)})})}, {"state", json::Value("Open")}}),
       inv("paint.historyBrush", "no history state \"Open\" (0..=0)")},
      {"paint.historyBrush", with({{"points", json::Value(json::Array{json::Value(json::Array{json::Value(2), json::Value(2)}), json::Value(json::Array{json::Value(8), json::Value(8)})})}, {"state", json::Value(-1)}}),
       inv("paint.historyBrush", "no history state -1 (0..=0)")},
      {"count.add", with({{"x", json::Value(3)}, {"y", json::Value(3)}, {"group", json::Value("first")}}),
       inv("count.add", "no such count group")},
      {"count.add", with({{"x", json::Value(3)}, {"y", json::Value(3)}, {"group", json::Value(json::Array{json::Value(0)})}}),
       inv("count.add", "no such count group")},
      {"pattern.export", with({{"path", json::Value("/nonexistent-brevanto-folder/p.pat")}, {"patterns", json::Value(json::Array{json::Value(7)})}}),
       inv("pattern.export", "no pattern 7")},
      {"pattern.export", with({{"path", json::Value("/nonexistent-brevanto-folder/p.pat")}, {"patterns", json::Value("all")}}),
       inv("pattern.export", "`patterns` must be a list of pattern ids or names")},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + json::write_compact(c.params));
    ASSERT_NE(find(c.id), nullptr);
    Session s;
    for (const char* name : {"one", "two"}) {
      Document d = Document::with_background(name, 16, 16, ColorMode::Rgb, SampleType::U8,
                                             Color{ColorMode::Rgb, {0.25f, 0.5f, 0.75f, 0}, 1});
      Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
      sel.write_region(Rect{2, 2, 8, 8}, std::vector<float>(36, 1.0f));
      d.selection = std::move(sel);
      s.add_document(std::move(d));
    }
    s.set_active(0);
    const auto docs = s.docs.size();
    const auto doc = s.active_state()->doc;
    const std::size_t undo = s.active_state()->history.undo_.size();
    auto r = s.execute(c.id, c.params);
    ASSERT_FALSE(r.has_value()) << "accepted: " << json::write_compact(*r);
    EXPECT_EQ(r.error().message(), c.message);
    ASSERT_EQ(s.docs.size(), docs);
    EXPECT_EQ(s.active_state()->doc, doc);
    EXPECT_EQ(s.active_state()->history.undo_.size(), undo);
  }
}

// A key its command does not declare is refused naming it where the row refuses unknown
// keys (the Gradient tool, which names its preset "gradient", not "preset"), and nothing
// changes; the keys it declares, the tool's own (as the canvas sends them), and the
// coalescing key pass.
TEST(ParamRefusals, AKeyItsCommandDoesNotDeclareIsRefused) {
  struct UnknownCase {
    std::string_view id;
    json::Value params;
    std::string refusal;  // empty: accepted
  };
  const auto with = [](std::initializer_list<std::pair<const char*, json::Value>> members) {
    json::Object o;
    for (const auto& [k, v] : members) o[k] = v;
    return json::Value(std::move(o));
  };
  const auto unknown = [](std::string_view id, std::string_view key) {
    return EngineError::invalid_params(id, "unknown parameter `" + std::string(key) + "`").message();
  };
  const json::Value from(json::Array{json::Value(2), json::Value(2)}), to(json::Array{json::Value(12), json::Value(12)});
  const UnknownCase cases[] = {
      {"paint.gradient", with({{"from", from}, {"to", to}, {"preset", json::Value("Black, White")}}),
       unknown("paint.gradient", "preset")},
      {"paint.gradient", with({{"from", from}, {"to", to}, {"coalesce", json::Value("drag")}}), ""},
      {"paint.gradient",
       with({{"from", from}, {"to", to}, {"style", json::Value("radial")}, {"reverse", json::Value(true)},
             {"dither", json::Value(false)}, {"opacity", json::Value(50.0)}, {"mode", json::Value("Normal")},
             {"target", json::Value("pixels")}}),
       ""},
  };
  for (const UnknownCase& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + json::write_compact(c.params));
    ASSERT_NE(find(c.id), nullptr);
    Session s;
    s.add_document(Document::with_background("probe", 16, 16, ColorMode::Rgb, SampleType::U8,
                                             Color{ColorMode::Rgb, {0.25f, 0.5f, 0.75f, 0}, 1}));
    const auto doc = s.active_state()->doc;
    const std::size_t undo = s.active_state()->history.undo_.size();
    auto r = s.execute(c.id, c.params);
    if (c.refusal.empty()) {
      EXPECT_TRUE(r.has_value()) << r.error().message();
      continue;
    }
    ASSERT_FALSE(r.has_value()) << "accepted: " << json::write_compact(*r);
    EXPECT_EQ(r.error().message(), c.refusal);
    EXPECT_EQ(s.active_state()->doc, doc);
    EXPECT_EQ(s.active_state()->history.undo_.size(), undo);
  }
}

// A schema declares its fields and hidden keys, and a field named with a placeholder
// ("part/<name>") every key that begins with the text before it.
TEST(ParamRefusals, ASchemaDeclaresItsFieldsHiddenKeysAndPlaceholderFamilies) {
  const CommandSpec* exr = find("file.openExrParts");
  ASSERT_NE(exr, nullptr);
  ASSERT_NE(exr->schema, nullptr);
  EXPECT_TRUE(commands::declares(*exr->schema, "path"));
  EXPECT_TRUE(commands::declares(*exr->schema, "part/beauty"));
  EXPECT_TRUE(commands::declares(*exr->schema, "group/diffuse"));
  EXPECT_FALSE(commands::declares(*exr->schema, "part"));
  EXPECT_FALSE(commands::declares(*exr->schema, "parts/x"));
  EXPECT_FALSE(commands::declares(*exr->schema, "zz"));
  const json::Value params(json::Object{{"part/a", json::Value(true)}, {"path", json::Value("x.exr")},
                                        {"zb", json::Value(1)}, {"za", json::Value(1)}});
  EXPECT_EQ(commands::undeclared_key(*exr->schema, params, {}), std::optional<std::string_view>("za"));
  EXPECT_EQ(commands::undeclared_key(*exr->schema, params, {"za", "zb"}), std::nullopt);
  // The Open As record reads "format" (the older spelling of "as") without showing it.
  const CommandSpec* open_as = find("file.openAs");
  ASSERT_NE(open_as, nullptr);
  EXPECT_TRUE(commands::declares(*open_as->schema, "format"));
}

// The keys that name an open document by its index and the swatch a command addresses are
// declared with their field kinds, so that the registry-wide test of targets that name
// nothing drives them; each keeps its command's own refusal texts.
TEST(ParamRefusals, DocumentIndexesAndSwatchNamesAreDeclaredWithTheirFieldKinds) {
  using TK = commands::TargetKind;
  struct Declared {
    std::string_view id, key;
    TK kind;
  };
  const Declared declared[] = {
      {"file.closeOthers", "document", TK::Document},  {"file.revealInFinder", "document", TK::Document},
      {"layer.copyToDocument", "document", TK::Document}, {"layer.copyToDocument", "source", TK::Document},
      {"swatches.delete", "swatch", TK::Preset},       {"swatches.rename", "swatch", TK::Preset},
      {"swatches.move", "swatch", TK::Preset},         {"swatches.use", "swatch", TK::Preset},
  };
  for (const Declared& d : declared) {
    SCOPED_TRACE(std::string(d.id) + " " + std::string(d.key));
    const CommandSpec* spec = find(d.id);
    ASSERT_NE(spec, nullptr);
    ASSERT_NE(spec->schema, nullptr);
    const auto& targets = spec->schema->targets;
    EXPECT_TRUE(std::any_of(targets.begin(), targets.end(),
                            [&](const commands::TargetKey& t) { return t.name == d.key && t.kind == d.kind; }));
  }
  // Their refusals, two documents open: the copy's indexes in its own words, an index past
  // the open documents as an invalid parameter with the count.
  const auto inv = [](std::string_view id, std::string_view m) { return EngineError::invalid_params(id, m).message(); };
  struct Refusal {
    std::string_view id;
    std::string params;
    std::string message;
  };
  const Refusal refusals[] = {
      {"layer.copyToDocument", R"({"document":1,"source":9})", inv("layer.copyToDocument", "no document 9 (there are 2)")},
      {"layer.copyToDocument", R"({"document":1,"source":"0"})", inv("layer.copyToDocument", "`source` must be a document index")},
      {"layer.copyToDocument", R"({"source":1})", inv("layer.copyToDocument", "missing `document` (the destination's index)")},
      {"file.revealInFinder", R"({"document":5})", inv("file.revealInFinder", "document 5 has no saved file")},
      {"file.revealInFinder", R"({"document":1.5})", inv("file.revealInFinder", "`document` must be an index")},
      {"file.closeOthers", R"({"document":2})", inv("file.closeOthers", "no document 2")},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(std::string(r.id) + " " + r.params);
    Session s;
    for (const char* name : {"one", "two"})
      s.add_document(Document::with_background(name, 8, 8, ColorMode::Rgb, SampleType::U8,
                                               Color{ColorMode::Rgb, {0.25f, 0.5f, 0.75f, 0}, 1}));
    s.set_active(0);
    const auto d0 = s.docs[0].doc, d1 = s.docs[1].doc;
    auto got = s.execute(r.id, *json::parse(r.params));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), r.message);
    ASSERT_EQ(s.docs.size(), 2u);
    EXPECT_EQ(s.docs[0].doc, d0);
    EXPECT_EQ(s.docs[1].doc, d1);
  }
}

// A count group or the documents of Merge Channels named by a value of another type are
// refused on documents that have count groups and grayscale documents to merge, rather
// than read as the active group or the open documents.
TEST(ParamRefusals, CountGroupsAndMergedDocumentsOfAnotherTypeAreRefused) {
  const auto inv = [](std::string_view id, std::string_view m) { return EngineError::invalid_params(id, m).message(); };
  struct Row {
    std::string_view id;
    std::string_view params;
    std::string message;
  };
  const Row rows[] = {
      {"count.clear", R"({"group":"first"})", inv("count.clear", "no such count group")},
      {"count.deleteGroup", R"({"group":true})", inv("count.deleteGroup", "no such count group")},
      {"count.setGroup", R"({"group":"0","name":"x"})", inv("count.setGroup", "no such count group")},
      {"count.remove", R"({"x":3,"y":3,"group":[0]})", inv("count.remove", "no such count group")},
      {"count.move", R"({"index":0,"group":0.5,"to":[5,5]})", inv("count.move", "no such count group")},
      {"channel.merge", R"({"mode":"rgb","documents":"all"})", inv("channel.merge", "bad document index")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.id) + " " + std::string(row.params));
    Session s;
    for (const char* name : {"a", "b", "c"})
      s.add_document(Document::with_background(name, 8, 8, ColorMode::Grayscale, SampleType::U8,
                                               Color{ColorMode::Rgb, {0.5f, 0.5f, 0.5f, 0}, 1}));
    s.set_active(0);
    ASSERT_TRUE(s.execute("count.add", *json::parse(R"({"x":3,"y":3})")));
    const auto docs = s.docs.size();
    const auto doc = s.active_state()->doc;
    const std::size_t undo = s.active_state()->history.undo_.size();
    auto r = s.execute(row.id, *json::parse(row.params));
    ASSERT_FALSE(r.has_value()) << "accepted: " << json::write_compact(*r);
    EXPECT_EQ(r.error().message(), row.message);
    EXPECT_EQ(s.docs.size(), docs);
    EXPECT_EQ(s.active_state()->doc, doc);
    EXPECT_EQ(s.active_state()->history.undo_.size(), undo);
  }
}

// The choice of what an export writes (layer comps, artboards, data sets) given as
// something other than a list of ids or names is refused before anything is written,
// rather than read as every one.
TEST(ParamRefusals, AnExportChoiceThatIsNoListIsRefused) {
  const auto inv = [](std::string_view id, std::string_view m) { return EngineError::invalid_params(id, m).message(); };
  struct Row {
    std::string_view id;
    std::string_view choice;  // the key and its value, as JSON members
    std::string message;
  };
  const std::string boards = "`artboards` must be a list of artboard ids";
  const std::string sets = "`dataSets` must be a list of data set names";
  const Row rows[] = {
      {"file.export.layerCompsToFiles", R"("comps":5)",
       inv("file.export.layerCompsToFiles", "`comps` must be a list of layer comp ids")},
      {"file.export.artboardsToFiles", R"("artboards":"all")", inv("file.export.artboardsToFiles", boards)},
      {"file.export.artboardsToFiles", R"("artboards":["x"])", inv("file.export.artboardsToFiles", boards)},
      {"file.export.artboardsToPdf", R"("artboards":7)", inv("file.export.artboardsToPdf", boards)},
      {"file.export.dataSetsAsFiles", R"("dataSets":"d")", inv("file.export.dataSetsAsFiles", sets)},
      {"file.export.dataSetsAsFiles", R"("dataSets":[1])", inv("file.export.dataSetsAsFiles", sets)},
  };
  const testing::TempDir dir("export-choice");
  const std::string folder = dir.path.string();
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.id) + " " + std::string(row.choice));
    Session s;
    s.add_document(Document::with_background("choice", 16, 12, ColorMode::Rgb, SampleType::U8,
                                             Color{ColorMode::Rgb, {0.25f, 0.5f, 0.75f, 0}, 1}));
    ASSERT_TRUE(s.execute("layerComp.new", json::Value(json::Object{})));
    ASSERT_TRUE(s.execute("layer.new.layer", json::Value(json::Object{})));
    const std::string layer = std::to_string(s.active_state()->active_layer->value);
    ASSERT_TRUE(s.execute("image.variables.define",
                          *json::parse(R"({"defs":[{"name":"v","layer":)" + layer + R"(,"type":"visibility"}]})")));
    ASSERT_TRUE(s.execute("image.variables.dataSets",
                          *json::parse(R"({"dataSets":[{"name":"d","values":[{"variable":"v","kind":"visibility","value":false}]}]})")));
    ASSERT_TRUE(s.execute("layer.new.artboard", json::Value(json::Object{})));
    const auto doc = s.active_state()->doc;
    const std::string where = row.id == "file.export.artboardsToPdf"
                                  ? R"("path":")" + folder + R"(/boards.pdf")"
                                  : R"("dir":")" + folder + "\"";
    auto r = s.execute(row.id, *json::parse("{" + where + "," + std::string(row.choice) + "}"));
    ASSERT_FALSE(r.has_value()) << "accepted: " << json::write_compact(*r);
    EXPECT_EQ(r.error().message(), row.message);
    EXPECT_EQ(s.active_state()->doc, doc);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << "an export was written";
  }
}

// A list of what an export writes is a filter over the document's comps, artboards or
// data sets: an entry of the right type that matches nothing is skipped, as their rules
// say ("ids that no comp has are skipped later without a message"; "an id that is not a
// board is skipped silently"; "listed names that match no data set are ignored"), and the
// ones that match are written.
TEST(ParamRefusals, AnExportListSkipsWhatMatchesNothing) {
  const testing::TempDir dir("export-filter");
  const std::string folder = dir.path.string();
  Session s;
  s.add_document(Document::with_background("filter", 16, 12, ColorMode::Rgb, SampleType::U8,
                                           Color{ColorMode::Rgb, {0.25f, 0.5f, 0.75f, 0}, 1}));
  auto comp = s.execute("layerComp.new", json::Value(json::Object{}));
  ASSERT_TRUE(comp);
  ASSERT_TRUE(s.execute("layer.new.layer", json::Value(json::Object{})));
  const std::string layer = std::to_string(s.active_state()->active_layer->value);
  ASSERT_TRUE(s.execute("image.variables.define",
                        *json::parse(R"({"defs":[{"name":"v","layer":)" + layer + R"(,"type":"visibility"}]})")));
  ASSERT_TRUE(s.execute("image.variables.dataSets",
                        *json::parse(R"({"dataSets":[{"name":"d","values":[{"variable":"v","kind":"visibility","value":false}]}]})")));
  auto board = s.execute("layer.new.artboard", json::Value(json::Object{}));
  ASSERT_TRUE(board);
  const json::Value* comp_id = comp->if_object() ? &comp->if_object()->at("comp") : nullptr;
  const json::Value* board_id = board->if_object() ? &board->if_object()->at("layer") : nullptr;
  ASSERT_TRUE(comp_id != nullptr && comp_id->if_number() != nullptr) << json::write_compact(*comp);
  ASSERT_TRUE(board_id != nullptr && board_id->if_number() != nullptr) << json::write_compact(*board);
  const struct {
    std::string_view id;
    std::string params;
    std::string_view list;  // the answer's list of what was written
  } rows[] = {
      {"file.export.layerCompsToFiles",
       R"({"dir":")" + folder + R"(/comps","comps":[)" + json::write_compact(*comp_id) + ",4000000000]}", "files"},
      {"file.export.artboardsToFiles",
       R"({"dir":")" + folder + R"(/boards","artboards":[999999,)" + json::write_compact(*board_id) + "]}", "files"},
      {"file.export.dataSetsAsFiles", R"({"dir":")" + folder + R"(/sets","dataSets":["none","d"]})", "files"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.params);
    std::filesystem::create_directories(json::parse(row.params)->if_object()->at("dir").if_string()->c_str());
    auto r = s.execute(row.id, *json::parse(row.params));
    ASSERT_TRUE(r) << r.error().message();
    const json::Array* written = r->if_object() ? r->if_object()->at(std::string(row.list)).if_array() : nullptr;
    ASSERT_NE(written, nullptr) << json::write_compact(*r);
    EXPECT_EQ(written->size(), 1u) << json::write_compact(*r);
  }
}

// The keys that filter what a command lists or acts on rather than name its one target:
// their rules say a value that matches nothing lists or picks nothing, so such a value
// succeeds with an empty answer and changes nothing. Each row gives the rule's sentence.
TEST(ParamRefusals, AFilterThatMatchesNothingPicksNothing) {
  struct FilterCase {
    std::string_view id;
    std::string_view set_up;  // a command run first, with {} ("" for none)
    std::string_view params;
    std::string_view answer;
    std::string_view rule;
  };
  const FilterCase cases[] = {
      {"tool.presets.list", "", R"({"tool":"no such tool"})", R"({"presets":[]})",
       "presets whose tool has the same norm form as the filter are listed, all presets otherwise."},
      {"measurementLog.export", "image.analysis.recordMeasurements", R"({"rows":[999999]})", R"({"csv":"\n","rows":0})",
       "Exporting with \"rows\" naming unknown ids only gives the text of a single line feed and \"rows\" 0"},
      {"measurementLog.delete", "image.analysis.recordMeasurements", R"({"rows":[999999]})", "",
       "Ids that match no row are ignored."},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::string(c.params));
    EXPECT_FALSE(c.rule.empty());
    Session s;
    s.add_document(Document::with_background("filters", 16, 12, ColorMode::Rgb, SampleType::U8,
                                             Color{ColorMode::Rgb, {0.25f, 0.5f, 0.75f, 0}, 1}));
    ASSERT_TRUE(s.execute("select.all", json::Value(json::Object{})));
    if (!c.set_up.empty()) ASSERT_TRUE(s.execute(c.set_up, json::Value(json::Object{})));
    const auto doc = s.active_state()->doc;
    const std::size_t undo = s.active_state()->history.undo_.size();
    auto r = s.execute(c.id, *json::parse(c.params));
    ASSERT_TRUE(r.has_value()) << r.error().message();
    if (!c.answer.empty()) EXPECT_EQ(json::write_compact(*r), c.answer);
    EXPECT_EQ(s.active_state()->doc, doc);
    EXPECT_EQ(s.active_state()->history.undo_.size(), undo);
  }
}

// A "target" that names no plane: the adjustments refuse it with the filters' own text
// instead of editing the layer's pixels, and the forms that name a plane still run.
TEST(ParamRefusals, AdjustmentsRefuseATargetNamingNoPlaneAsTheFiltersDo) {
  const json::Value kMalformed[] = {
      json::Value(json::Object{{"channel", json::Value("red")}}),
      json::Value("nowhere"),
      json::Value("Mask"),
      json::Value(7),
      json::Value(true),
      json::Value(json::Array{json::Value(0)}),
      json::Value(json::Object{{"index", json::Value(0)}}),
      json::Value(json::Object{{"channel", json::Value(-1)}}),
  };
  const json::Value kNamed[] = {json::Value(), json::Value("pixels"),
                                json::Value(json::Object{{"channel", json::Value(0)}})};
  const std::string_view kIds[] = {"filter.blur.gaussianBlur", "image.adjustments.posterize",
                                   "image.adjustments.invert", "image.adjustments.curves",
                                   "image.adjustments.levels"};
  const auto session = [] {
    auto s = std::make_unique<Session>();
    Document d = Document::with_background("probe", 8, 8, ColorMode::Rgb, SampleType::U8,
                                           Color{ColorMode::Rgb, {0.25f, 0.5f, 0.75f, 0}, 1});
    d.channels.push_back(AlphaChannel{});
    d.channels.back().name = "Alpha 1";
    s->add_document(std::move(d));
    return s;
  };
  for (const std::string_view id : kIds) {
    ASSERT_NE(find(id), nullptr);
    const std::string want =
        EngineError::invalid_params(id, "`target` must be pixels, mask, quickMask or {\"channel\":index}").message();
    for (const json::Value& target : kMalformed) {
      SCOPED_TRACE(std::string(id) + " " + json::write_compact(target));
      const auto s = session();
      const auto doc = s->active_state()->doc;
      const std::uint64_t revision = s->active_state()->revision;
      auto r = s->execute(id, one("target", target));
      ASSERT_FALSE(r.has_value()) << "accepted: " << json::write_compact(*r);
      EXPECT_EQ(r.error().message(), want);
      EXPECT_EQ(s->active_state()->doc, doc);
      EXPECT_EQ(s->active_state()->revision, revision);
    }
    for (const json::Value& target : kNamed) {
      // The filters' strict check refuses a null "target" too; for the adjustments null is
      // a target left out, as for every other key they read.
      if (target.is_null() && id.starts_with("filter.")) continue;
      SCOPED_TRACE(std::string(id) + " " + json::write_compact(target));
      const auto s = session();
      auto r = s->execute(id, one("target", target));
      EXPECT_TRUE(r.has_value()) << r.error().message();
    }
  }
}

// Apply Image reads "target" as the adjustments and the filters do: a value naming no plane
// is refused with the same text, and changes nothing; the forms naming a plane still run.
TEST(ParamRefusals, ApplyImageRefusesATargetNamingNoPlane) {
  const json::Value kMalformed[] = {json::Value("nowhere"), json::Value(7),
                                    json::Value(json::Object{{"channel", json::Value("red")}}),
                                    json::Value(json::Array{})};
  const json::Value kNamed[] = {json::Value(), json::Value("pixels"),
                                json::Value(json::Object{{"channel", json::Value(0)}})};
  const auto session = [] {
    auto s = std::make_unique<Session>();
    Document d = Document::with_background("probe", 8, 8, ColorMode::Rgb, SampleType::U8,
                                           Color{ColorMode::Rgb, {0.25f, 0.5f, 0.75f, 0}, 1});
    d.channels.push_back(AlphaChannel{});
    s->add_document(std::move(d));
    return s;
  };
  const std::string want =
      EngineError::invalid_params("image.applyImage", "`target` must be pixels, mask, quickMask or {\"channel\":index}")
          .message();
  for (const json::Value& target : kMalformed) {
    SCOPED_TRACE(json::write_compact(target));
    const auto s = session();
    const auto doc = s->active_state()->doc;
    const std::uint64_t revision = s->active_state()->revision;
    auto r = s->execute("image.applyImage", one("target", target));
    ASSERT_FALSE(r.has_value()) << "accepted: " << json::write_compact(*r);
    EXPECT_EQ(r.error().message(), want);
    EXPECT_EQ(s->active_state()->doc, doc);
    EXPECT_EQ(s->active_state()->revision, revision);
  }
  for (const json::Value& target : kNamed) {
    SCOPED_TRACE(json::write_compact(target));
    const auto s = session();
    auto r = s->execute("image.applyImage", one("target", target));
    EXPECT_TRUE(r.has_value()) << r.error().message();
  }
}

// Desaturate ignores whatever its caller passes: with the Channels panel on an alpha
// channel, a "target" of any form leaves the layer's pixels as they are, as no parameters
// do (the plane is the panel's, not the layer's pixels).
TEST(ParamRefusals, DesaturateKeepsTheChannelViewsPlaneWhateverItsParameters) {
  const json::Value kTargets[] = {json::Value("pixels"), json::Value("mask"), json::Value("nowhere"),
                                  json::Value(json::Object{{"channel", json::Value(0)}}), json::Value(7)};
  const auto session = [] {
    auto s = std::make_unique<Session>();
    Document d = Document::with_background("probe", 8, 8, ColorMode::Rgb, SampleType::U8,
                                           Color{ColorMode::Rgb, {0.25f, 0.5f, 0.75f, 0}, 1});
    d.channels.push_back(AlphaChannel{});
    s->add_document(std::move(d));
    s->docs[0].channel_view.target = ChannelView::Target::Alpha;
    s->docs[0].channel_view.index = 0;
    return s;
  };
  {
    const auto s = session();
    const auto before = s->active_state()->doc;
    ASSERT_TRUE(s->execute("image.adjustments.desaturate", json::Value(json::Object{})));
    EXPECT_EQ(s->active_state()->doc->layers, before->layers);
  }
  for (const json::Value& target : kTargets) {
    SCOPED_TRACE(json::write_compact(target));
    const auto s = session();
    const auto before = s->active_state()->doc;
    auto r = s->execute("image.adjustments.desaturate", one("target", target));
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(s->active_state()->doc->layers, before->layers) << "the layer's pixels were desaturated";
  }
}

}  // namespace
}  // namespace brevanto

