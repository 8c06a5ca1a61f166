// Solid Color and Pattern Fill layers: the colour reader's forms and refusals, the set
// commands' one undo step (none when nothing changes), their stale-dialog and lock
// refusals, a CMYK document's colour against lcms2's transicc, and the Pattern Fill
// preview against the document the command leaves.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/record.hpp"
#include "base/testing/outside_tool.hpp"
#include "color/convert.hpp"
#include "cms/cmyk_engine.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/fill/pattern_fill_cmds.hpp"
#include "engine/commands/fill/solid_fill_cmds.hpp"
#include "engine/pixels/pixels.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace fill_layer_cmds_test {

using edit_checks::arr;
using edit_checks::obj;
using edit_checks::parsed;
using edit_checks::run;

// A 32 x 24 document of `mode` with a pixel layer and, above it, the fill layer the
// command makes (active).
void open_with_fill(Session& s, std::string_view command, json::Value params, ColorMode mode = ColorMode::Rgb) {
  Document d = Document::create("f", 32, 24, mode, SampleType::U8);
  d.layers.push_back(Layer::raster("Pixels", PixelFormat{mode, SampleType::U8, true}));
  s.add_document(std::move(d));
  ASSERT_TRUE(run(s, command, std::move(params)));
}

const Layer& active_layer(const Session& s) {
  const DocState* st = s.active_state();
  return *st->doc->layer(*st->active_layer);
}

// ---- Solid Color ---------------------------------------------------------------------------

TEST(SolidFillCmdsTest, ColorParamFormsAndRefusals) {
  const Color current{ColorMode::Rgb, {0.2f, 0.2f, 0.2f, 0.0f}, 0.6f};
  const std::string e = "invalid parameters for `layer.fill.solidColor.set`: ";
  struct Case {
    const char* value;
    std::string error;  // empty: accepted with `want`
    Color want{};
  };
  const float o = 128.0f / 255.0f;
  const Case cases[] = {
      {R"("#FF8000")", "", {ColorMode::Rgb, {1, o, 0, 0}, 0.6f}},
      {R"("ff8000")", "", {ColorMode::Rgb, {1, o, 0, 0}, 0.6f}},
      {R"("#ff800080")", "", {ColorMode::Rgb, {1, o, 0, 0}, o}},
      {R"("#ff80")", e + "color must be #rrggbb or #rrggbbaa"},
      {R"("##ff8000")", e + "color must be #rrggbb or #rrggbbaa"},
      {R"("#gg0000")", e + "invalid hexadecimal color"},
      {R"("#ff0000zz")", e + "invalid alpha"},
      {"[1, 0.5, 0]", "", {ColorMode::Rgb, {1, 0.5f, 0, 0}, 0.6f}},
      {"[1, 0.5, 0, 0.25]", "", {ColorMode::Rgb, {1, 0.5f, 0, 0}, 0.25f}},
      {"[-0.0, 0, 0]", "", {ColorMode::Rgb, {0, 0, 0, 0}, 0.6f}},
      {"[1.5, 0, 0]", e + "RGB components must be finite numbers within 0..1"},
      {"[-0.1, 0, 0]", e + "RGB components must be finite numbers within 0..1"},
      {R"([1, "0", 0])", e + "RGB components must be finite numbers within 0..1"},
      {"[1, 0, 0, null]", e + "alpha must be a finite number within 0..1"},
      {"[1, 0, 0, 1.01]", e + "alpha must be a finite number within 0..1"},
      {R"({"mode": "Cmyk", "c": [0.1, 0.2, 0.3, 0.4], "alpha": 0.5})", "",
       {ColorMode::Cmyk, {0.1f, 0.2f, 0.3f, 0.4f}, 0.5f}},
      {R"({"mode": "Cmyk", "c": [0.1, 0.2, 0.3, 0.4], "alpha": 2})", e + "color must be finite and alpha within 0..1"},
      {R"({"mode": "Plaid"})", e + "invalid stored Color"},
      {"null", e + "color must be hexadecimal RGB, [r,g,b,a?], or a stored Color"},
      {"true", e + "color must be hexadecimal RGB, [r,g,b,a?], or a stored Color"},
      {"0.5", e + "color must be hexadecimal RGB, [r,g,b,a?], or a stored Color"},
      {"[1, 0]", e + "color must be hexadecimal RGB, [r,g,b,a?], or a stored Color"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto r = solid_fill_cmds::color_param(parsed(c.value), current, ColorMode::Rgb);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(*r, c.want);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

TEST(SolidFillCmdsTest, SetChangesTheColourAsOneStep) {
  Session s;
  open_with_fill(s, "layer.newFillLayer.solidColor", obj({{"color", "#0000ff"}}));
  const LayerId id = *s.active_state()->active_layer;
  const json::Value r = edit_checks::edited(s, "layer.fill.solidColor.set", obj({{"color", "#ff8000"}}), "Solid Color");
  const Color want{ColorMode::Rgb, {1, 128.0f / 255.0f, 0, 0}, 1};
  EXPECT_EQ(r, obj({{"layer", json::Value(id.value)}, {"color", record::to_value(want)}}));
  EXPECT_EQ(std::get<Fill::Solid>(active_layer(s).content.get_if<Fill>()->value).color, want);
  // The same colour again: the answer, no step.
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  EXPECT_TRUE(run(s, "layer.fill.solidColor.set", obj({{"color", arr({1, 128.0 / 255.0, 0})}})));
  edit_checks::expect_unchanged(s, before);
}

TEST(SolidFillCmdsTest, Refusals) {
  const std::string e = "invalid parameters for `layer.fill.solidColor.set`: ";
  Session s;
  open_with_fill(s, "layer.newFillLayer.solidColor", obj({{"color", "#0000ff"}}));
  const DocState* st = s.active_state();
  const std::uint64_t doc = st->doc->id.value;
  const std::uint64_t pixels = st->doc->layers[0].id.value;
  struct Case {
    json::Value params;
    std::string error;
  };
  const Case cases[] = {
      {arr({1}), "invalid parameters for `layer.fill.solidColor.set`: params must be a JSON object"},
      {obj({{"layer", -1}, {"color", "#ffffff"}}), e + "params must be an object and layer an unsigned id"},
      {obj({{"layer", "top"}, {"color", "#ffffff"}}), e + "params must be an object and layer an unsigned id"},
      {obj({{"document", json::Value(doc + 1)}, {"color", "#ffffff"}}), e + "the target document is no longer active"},
      {obj({{"document", "this"}, {"color", "#ffffff"}}), e + "the target document is no longer active"},
      {obj({{"layer", json::Value(pixels)}, {"color", "#ffffff"}}), e + "the target must be a Solid Color Fill layer"},
      {obj({{"layer", 999999}, {"color", "#ffffff"}}), "no such layer 999999"},
      {obj({}), e + "color is required"},
      {obj({{"color", "#12"}}), e + "color must be #rrggbb or #rrggbbaa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json::write_compact(c.params));
    EXPECT_EQ(edit_checks::refused(s, "layer.fill.solidColor.set", c.params), c.error);
  }
  // The document the dialog was opened on passes.
  EXPECT_TRUE(run(s, "layer.fill.solidColor.set", obj({{"document", json::Value(doc)}, {"color", "#ffffff"}})));
}

TEST(SolidFillCmdsTest, TheTransparencyLockRefusesOnlyAnAlphaChange) {
  Session s;
  open_with_fill(s, "layer.newFillLayer.solidColor", obj({{"color", "#0000ff"}}));
  ASSERT_TRUE(run(s, "layer.setProps", obj({{"locks", obj({{"transparency", true}, {"pixels", false}, {"position", false},
                                                            {"artboard", false}, {"all", false}})}})));
  EXPECT_EQ(edit_checks::refused(s, "layer.fill.solidColor.set", obj({{"color", "#0000ff80"}})),
            "invalid parameters for `layer.fill.solidColor.set`: the layer's transparency is locked");
  edit_checks::edited(s, "layer.fill.solidColor.set", obj({{"color", "#00ff00"}}), "Solid Color");
}

// lcms2's transicc as the oracle of an RGB colour stored into a CMYK document with a profile.
std::optional<std::vector<double>> transicc_cmyk(const std::string& profile, const std::string& input) {
  char path[] = "/tmp/brevanto_fill_transicc_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return std::nullopt;
  FILE* f = fdopen(fd, "w");
  std::fputs(input.c_str(), f);
  std::fclose(f);
  const std::string cmd = "transicc -t1 -b -n -i'*sRGB' -o'" + profile + "' < " + path + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  if (p != nullptr) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (pclose(p) != 0) out.clear();
  }
  std::remove(path);
  if (out.empty()) return std::nullopt;
  std::vector<double> nums;
  std::istringstream in(out);
  double d;
  while (in >> d) nums.push_back(d);
  return nums;
}

TEST(SolidFillCmdsTest, ACmykDocumentStoresTheProfilesInks) {
  const std::string profile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  std::ifstream file(profile, std::ios::binary);
  if (std::system("command -v transicc >/dev/null 2>&1") != 0 || !file) BREVANTO_TOOL_MISSING() << "transicc or the profile missing";
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(file),
                                                                        std::istreambuf_iterator<char>());
  const CmykEngine* previous = set_cmyk_engine(&cmyk_engine::engine());
  const std::array<std::array<int, 3>, 5> colours{{{255, 128, 0}, {0, 0, 255}, {30, 200, 90}, {255, 255, 255}, {60, 60, 60}}};
  std::string input;
  for (const auto& c : colours) input += std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + "\n";
  const auto want = transicc_cmyk(profile, input);
  ASSERT_TRUE(want);
  ASSERT_EQ(want->size(), colours.size() * 4);
  for (std::size_t i = 0; i < colours.size(); ++i) {
    SCOPED_TRACE(input.substr(0, 0) + std::to_string(i));
    Session s;
    Document d = Document::create("c", 16, 16, ColorMode::Cmyk, SampleType::U8);
    d.icc_profile = bytes;
    d.layers.push_back(Layer::raster("Pixels", PixelFormat{ColorMode::Cmyk, SampleType::U8, true}));
    s.add_document(std::move(d));
    ASSERT_TRUE(run(s, "layer.newFillLayer.solidColor", obj({{"color", "#808080"}})));
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", colours[i][0], colours[i][1], colours[i][2]);
    ASSERT_TRUE(run(s, "layer.fill.solidColor.set", obj({{"color", hex}})));
    const Color got = std::get<Fill::Solid>(active_layer(s).content.get_if<Fill>()->value).color;
    EXPECT_EQ(got.mode, ColorMode::Cmyk);
    // transicc prints percentages; one 8-bit level is 100/255 of them.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got.c[k] * 100.0, (*want)[i * 4 + k], 100.0 / 255.0) << "ink " << k;
  }
  set_cmyk_engine(previous);
}

// ---- Pattern Fill --------------------------------------------------------------------------

TEST(PatternFillCmdsTest, SetKeepsWhatIsLeftOut) {
  Session s;
  open_with_fill(s, "layer.newFillLayer.pattern", obj({{"pattern", "Dots"}}));
  const Layer& l = active_layer(s);
  const Fill::Pattern before = std::get<Fill::Pattern>(l.content.get_if<Fill>()->value);
  {  // {} answers the settings and changes nothing.
    const edit_checks::Snapshot snap = edit_checks::snapshot(s);
    auto r = run(s, "layer.fill.pattern.set", obj({}));
    ASSERT_TRUE(r);
    EXPECT_EQ((*r).find("scale") != nullptr ? *(*r).find("scale") : json::Value(), json::Value(100.0));
    edit_checks::expect_unchanged(s, snap);
  }
  auto r = edit_checks::edited(s, "layer.fill.pattern.set", obj({{"scale", 50}}), "Pattern Fill");
  EXPECT_EQ(*r.find("scale"), json::Value(50.0));
  const Fill::Pattern after = std::get<Fill::Pattern>(active_layer(s).content.get_if<Fill>()->value);
  EXPECT_EQ(after.scale, 0.5f);
  EXPECT_EQ(after.id, before.id);
  EXPECT_EQ(after.angle, before.angle);
  EXPECT_EQ(after.link, before.link);
  EXPECT_EQ(after.phase, before.phase);
  edit_checks::edited(s, "layer.fill.pattern.set", obj({{"phase", arr({0, 0})}, {"angle", 180}, {"link", false}}),
                      "Pattern Fill");
  edit_checks::edited(s, "layer.fill.pattern.set", obj({{"scale", 1}, {"phase", arr({10000000, -10000000})}}),
                      "Pattern Fill");
  edit_checks::edited(s, "layer.fill.pattern.set", obj({{"scale", 1000}, {"angle", json::Value()}}), "Pattern Fill");
}

TEST(PatternFillCmdsTest, Refusals) {
  const std::string e = "invalid parameters for `layer.fill.pattern.set`: ";
  Session s;
  open_with_fill(s, "layer.newFillLayer.pattern", obj({{"pattern", "Dots"}}));
  const std::uint64_t doc = s.active_state()->doc->id.value;
  const std::uint64_t pixels = s.active_state()->doc->layers[0].id.value;
  struct Case {
    json::Value params;
    std::string error;
  };
  const Case cases[] = {
      {obj({{"layer", 1.5}}), e + "params must be an object and layer an unsigned id"},
      {obj({{"document", json::Value(doc + 7)}}), e + "the target document is no longer active"},
      {obj({{"layer", json::Value(pixels)}}), e + "the target must be a Pattern Fill layer"},
      {obj({{"pattern", "Nothing Like It"}}), e + "no pattern \"Nothing Like It\" (see pattern.list)"},
      {obj({{"pattern", ""}}), e + "`pattern` is a pattern id or name"},
      {obj({{"pattern", 3}}), e + "`pattern` is a pattern id or name"},
      {obj({{"scale", 0.5}}), e + "`scale` must be a number within 1..1000"},
      {obj({{"scale", 1001}}), e + "`scale` must be a number within 1..1000"},
      {obj({{"scale", 1000.5}}), e + "`scale` must be a number within 1..1000"},
      {obj({{"scale", "50"}}), e + "`scale` must be a number within 1..1000"},
      {obj({{"angle", 180.5}}), e + "`angle` must be a number within -180..180"},
      {obj({{"link", 1}}), e + "`link` is true or false"},
      {obj({{"phase", arr({5})}}), e + "`phase` is [x, y]"},
      {obj({{"phase", "origin"}}), e + "`phase` is [x, y]"},
      {obj({{"phase", arr({1e8, 0})}}), e + "`phase` needs finite coordinates within ±10000000"},
      {obj({{"phase", arr({10000001, 0})}}), e + "`phase` needs finite coordinates within ±10000000"},
      {obj({{"phase", arr({0, "0"})}}), e + "`phase` needs finite coordinates within ±10000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json::write_compact(c.params));
    EXPECT_EQ(edit_checks::refused(s, "layer.fill.pattern.set", c.params), c.error);
  }
  // Locked pixels name the layer.
  ASSERT_TRUE(run(s, "layer.setProps", obj({{"locked", true}})));
  const std::string name = active_layer(s).name;
  EXPECT_EQ(edit_checks::refused(s, "layer.fill.pattern.set", obj({{"scale", 40}})),
            "Could not complete your request because the layer \"" + name + "\" is locked");
}

TEST(PatternFillCmdsTest, ALibraryPatternJoinsTheDocumentInTheSameStep) {
  Session s;
  open_with_fill(s, "layer.newFillLayer.pattern", obj({{"pattern", "Dots"}}));
  const std::size_t before = s.active_state()->doc->patterns.size();
  edit_checks::edited(s, "layer.fill.pattern.set", obj({{"pattern", "Weave"}}), "Pattern Fill");
  const Document& d = *s.active_state()->doc;
  EXPECT_EQ(d.patterns.size(), before + 1);
  EXPECT_EQ(std::get<Fill::Pattern>(active_layer(s).content.get_if<Fill>()->value).name, d.patterns.back().name);
}

// The preview is the document the command leaves: the same layers (for the set command),
// and the same composite (a new fill layer gets a fresh id).
TEST(PatternFillCmdsTest, PreviewEqualsTheDocumentAfterTheCommand) {
  const auto composite = [](const Document& d) {
    auto c = pixels::composite_layers(d, PixelFormat{ColorMode::Rgb, SampleType::U8, true}, {});
    EXPECT_TRUE(c);
    return c ? c->read_region(Rect{0, 0, 32, 24}) : std::vector<float>{};
  };
  struct Case {
    std::string id;
    json::Value params;
  };
  const Case cases[] = {
      {"layer.fill.pattern.set", obj({{"scale", 37}, {"angle", -30}, {"phase", arr({3, 5})}, {"link", false}})},
      {"layer.fill.pattern.set", obj({{"pattern", "Weave"}})},
      {"layer.newFillLayer.pattern", obj({{"pattern", "Bricks"}, {"scale", 200}, {"angle", 45}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " " + json::write_compact(c.params));
    Session s;
    open_with_fill(s, "layer.newFillLayer.pattern", obj({{"pattern", "Dots"}}));
    const edit_checks::Snapshot snap = edit_checks::snapshot(s);
    auto preview = pattern_fill_cmds::preview(s, c.id, c.params);
    ASSERT_TRUE(preview) << preview.error().message();
    edit_checks::expect_unchanged(s, snap);
    ASSERT_TRUE(run(s, c.id, c.params));
    const Document& after = *s.active_state()->doc;
    if (c.id == "layer.fill.pattern.set") EXPECT_TRUE(edit_checks::same_document(*preview, after));
    EXPECT_EQ(preview->patterns.size(), after.patterns.size());
    EXPECT_EQ(composite(*preview), composite(after));
  }
  Session s;
  open_with_fill(s, "layer.newFillLayer.pattern", obj({{"pattern", "Dots"}}));
  // Invalid parameters give the command's own refusal; another command none at all.
  auto bad = pattern_fill_cmds::preview(s, "layer.fill.pattern.set", obj({{"scale", 0}}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid parameters for `layer.fill.pattern.set`: `scale` must be a number within 1..1000");
  auto other = pattern_fill_cmds::preview(s, "edit.fill", obj({}));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message(), "invalid parameters for `edit.fill`: no Pattern Fill preview for this command");
}

}  // namespace fill_layer_cmds_test
}  // namespace brevanto
