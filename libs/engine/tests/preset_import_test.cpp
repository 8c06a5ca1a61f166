// The brush and gradient import commands through dispatch: the input rule shared by the
// importers (data wins, bad base64, a device refused), group names, replacing and unique
// names, the gradient colour conversions against their formulas, the skipped and sorted
// stops, selecting the first brush, and a cancelled import that leaves the session as it
// was.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/testing/temp_dir.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/preset_import/preset_import_cmds.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "psd/descriptor.hpp"

namespace brevanto {
namespace preset_import_test {

using edit_checks::run;
using psd::Bytes;
using psd::Descriptor;
using psd::Value;

void be(Bytes& o, std::uint64_t v, unsigned n) {
  for (unsigned i = 0; i < n; ++i) o.push_back(static_cast<std::uint8_t>(v >> (8 * (n - 1 - i))));
}

Bytes versioned(const Descriptor& d) {
  Bytes o;
  be(o, 16, 4);
  const Bytes b = d.to_bytes();
  o.insert(o.end(), b.begin(), b.end());
  return o;
}

Value rgb_stop(double r, double g, double b, double location, double midpoint = 50) {
  return Value::obj(Descriptor::create("Clrt")
                        .with("Clr ", Value::obj(Descriptor::create("RGBC")
                                                     .with("Rd  ", Value::dbl(r))
                                                     .with("Grn ", Value::dbl(g))
                                                     .with("Bl  ", Value::dbl(b))))
                        .with("Lctn", Value::dbl(location))
                        .with("Mdpn", Value::dbl(midpoint)));
}

Value opacity_stop(double location, double opacity) {
  return Value::obj(Descriptor::create("TrnS").with("Lctn", Value::dbl(location)).with("Opct", Value::dbl(opacity)));
}

Value gradient(std::string_view name, std::vector<Value> stops, std::vector<Value> transparency = {},
               bool noise = false) {
  return Value::obj(Descriptor::create("Grdn").with(
      "Grad", Value::obj(Descriptor::create("Grdn")
                             .with("Nm  ", Value::text_nul(name))
                             .with("GrdF", Value::enumerated("GrdF", noise ? "ClNs" : "CstS"))
                             .with("Clrs", Value::list(std::move(stops)))
                             .with("Trns", Value::list(std::move(transparency))))));
}

Bytes grd(std::vector<Value> gradients) {
  Bytes o{'8', 'B', 'G', 'R', 0, 5};
  const Bytes d = versioned(Descriptor::create("null").with("GrdL", Value::list(std::move(gradients))));
  o.insert(o.end(), d.begin(), d.end());
  return o;
}

// A version 1 ABR file of computed brushes of these diameters.
Bytes abr(std::initializer_list<std::uint16_t> diameters) {
  Bytes o;
  be(o, 1, 2), be(o, diameters.size(), 2);
  for (std::uint16_t d : diameters) {
    be(o, 1, 2), be(o, 14, 4);
    be(o, 0, 4), be(o, 25, 2), be(o, d, 2), be(o, 100, 2), be(o, 0, 2), be(o, 80, 2);
  }
  return o;
}

json::Value data(const Bytes& b) { return json::Value(base64::encode(b)); }

std::string write(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return p.string();
}

const presets::Group<presets::gradients::GradientPreset>* group(Session& s, std::string_view name) {
  for (const auto& g : presets::state_of(s).gradients)
    if (g.name == name) return &g;
  return nullptr;
}

std::size_t groups_named(Session& s, std::string_view name) {
  std::size_t n = 0;
  for (const auto& g : presets::state_of(s).gradients) n += g.name == name;
  return n;
}

TEST(PresetImport, InputAndGroupNames) {
  testing::TempDir dir;
  const Bytes one = grd({gradient("A", {rgb_stop(255, 0, 0, 0), rgb_stop(0, 0, 255, 4096)})});
  const std::string blends = write(dir.path / "Blends.grd", one);
  const std::string kGrd = "invalid parameters for `gradient.presets.importGrd`: ";
  struct Row {
    json::Value params;
    std::string want;  // the group, or the error
  };
  const std::vector<Row> rows = {
      {json::Object{{"path", blends}}, "Blends"},
      {json::Object{{"data", data(one)}}, "Imported Gradients"},
      {json::Object{{"data", data(one)}, {"path", "/nonexistent.grd"}}, "Imported Gradients"},
      {json::Object{{"data", data(one)}, {"path", json::Array{json::Value(1)}}}, kGrd + "`path` must be a string (.grd file)"},
      {json::Object{{"path", 7}}, kGrd + "`path` must be a string (.grd file)"},
      {json::Object{{"path", blends}, {"group", "  Mine  "}}, "Mine"},
      {json::Object{{"path", blends}, {"group", "   "}}, kGrd + "`group` must be a non-empty string"},
      {json::Object{{"data", "!!!"}}, kGrd + "`data` is not valid base64"},
      {json::Object{{"data", 3}}, kGrd + "`data` must be a base64 string"},
      {json::Object{}, kGrd + "give `path` (.grd file) or `data` (base64)"},
      {json::Object{{"path", "/dev/zero"}}, "/dev/zero: "},
      {json::Object{{"data", data(Bytes{'8', 'B', 'G', 'R', 0, 3})}},
       kGrd + "not a readable gradient file (.grd): unsupported: gradient file version 3 (only version 5)"},
      {json::Object{{"data", data(Bytes{1, 2, 3})}},
       kGrd + "not a readable gradient file (.grd): unexpected end of data at offset 0 (needed 1 more bytes)"},
  };
  for (const Row& row : rows) {
    Session s;
    const auto before = presets::state_of(s).gradients;
    auto r = run(s, "gradient.presets.importGrd", row.params);
    SCOPED_TRACE(json::write_compact(row.params));
    if (r) {
      EXPECT_EQ(*r->find("group")->if_string(), row.want);
    } else {
      EXPECT_EQ(r.error().substr(0, row.want.size()), row.want);
      EXPECT_EQ(presets::state_of(s).gradients, before);
    }
  }
  // A device is refused before a byte is read (the reader of named files).
  Session s;
  EXPECT_NE(run(s, "gradient.presets.importGrd", json::Object{{"path", "/dev/zero"}}).error().find("regular"),
            std::string::npos);
}

TEST(PresetImport, GradientsConvertSortAndReplace) {
  Session s;
  const Bytes file = grd({
      gradient("", {rgb_stop(255, 0, 0, 0), rgb_stop(0, 0, 0, 4096)}, {}, true),
      gradient("Noise", {rgb_stop(1, 2, 3, 0)}),
      gradient("", {rgb_stop(0, 255, 0, 0.8 * 4096), rgb_stop(255, 0, 0, 0.2 * 4096), rgb_stop(0, 0, 255, 0.5 * 4096, 50.5)},
               {opacity_stop(0, 100), opacity_stop(4096, 100)}),
      gradient(" Fade ", {rgb_stop(0, 0, 0, 0, 52), rgb_stop(255, 255, 255, 4096)}, {opacity_stop(4096, 99), opacity_stop(0, 100)}),
  });
  auto r = run(s, "gradient.presets.importGrd", json::Object{{"data", data(file)}, {"group", "G"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::write_compact(*r),
            R"({"count":2,"group":"G","imported":["Gradient 3","Fade"],"warnings":["2 noise gradients are not supported and were skipped","colour and opacity midpoints other than 50 % are drawn at 50 %"]})");
  const auto* g = group(s, "G");
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->items.size(), 2u);
  const auto& third = g->items[0];
  ASSERT_EQ(third.stops.size(), 3u);
  EXPECT_FLOAT_EQ(third.stops[0].first, 0.2f);
  EXPECT_FLOAT_EQ(third.stops[1].first, 0.5f);
  EXPECT_FLOAT_EQ(third.stops[2].first, 0.8f);
  EXPECT_TRUE(third.opacity.empty());  // all at 100 %
  ASSERT_EQ(g->items[1].opacity.size(), 2u);
  EXPECT_FLOAT_EQ(g->items[1].opacity[0].first, 0.0f);  // sorted
  // Locations in IEEE total order: -0 before +0, equal locations in file order.
  auto zeros = run(s, "gradient.presets.importGrd",
                   json::Object{{"data", data(grd({gradient("Z", {rgb_stop(255, 0, 0, 0.0), rgb_stop(0, 255, 0, -0.0),
                                                                  rgb_stop(0, 0, 255, 0.0)})}))},
                                {"group", "Z"}});
  ASSERT_TRUE(zeros) << zeros.error();
  const auto* z = group(s, "Z");
  ASSERT_NE(z, nullptr);
  ASSERT_EQ(z->items[0].stops.size(), 3u);
  EXPECT_TRUE(std::signbit(z->items[0].stops[0].first));
  EXPECT_EQ(z->items[0].stops[0].second, preset_import_cmds::stop_color(psd::GrdColor{psd::GrdColor::Kind::Rgb, {0, 1, 0, 0}}));
  EXPECT_EQ(z->items[0].stops[1].second, preset_import_cmds::stop_color(psd::GrdColor{psd::GrdColor::Kind::Rgb, {1, 0, 0, 0}}));
  EXPECT_EQ(z->items[0].stops[2].second, preset_import_cmds::stop_color(psd::GrdColor{psd::GrdColor::Kind::Rgb, {0, 0, 1, 0}}));
  // Replacing by default, appending with "replace" false.
  ASSERT_TRUE(run(s, "gradient.presets.importGrd", json::Object{{"data", data(file)}, {"group", "G"}}));
  EXPECT_EQ(groups_named(s, "G"), 1u);
  ASSERT_TRUE(run(s, "gradient.presets.importGrd", json::Object{{"data", data(file)}, {"group", "G"}, {"replace", false}}));
  EXPECT_EQ(groups_named(s, "G"), 2u);
  EXPECT_EQ(run(s, "gradient.presets.importGrd", json::Object{{"data", data(grd({gradient("N", {}, {}, true)}))}}).error(),
            "invalid parameters for `gradient.presets.importGrd`: the file holds no gradients Brevanto can use (noise "
            "gradients only)");
}

// A file read again into the group it made, replacing that group, brings nothing new: the
// same answer, and neither revision moves; appended beside it, both move by one.
TEST(PresetImport, AGradientFileReadAgainIntoItsGroupMovesNoRevision) {
  Session s;
  const json::Object params{
      {"data", data(grd({gradient("A", {rgb_stop(255, 0, 0, 0), rgb_stop(0, 0, 255, 4096)})}))}, {"group", "G"}};
  const auto first = run(s, "gradient.presets.importGrd", params);
  ASSERT_TRUE(first) << first.error();
  const json::Value stored = presets::to_json(s);
  const std::uint64_t preset_revision = s.preset_revision, prefs_revision = s.prefs_revision;
  const auto again = run(s, "gradient.presets.importGrd", params);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(s.preset_revision, preset_revision);
  EXPECT_EQ(s.prefs_revision, prefs_revision);
  EXPECT_EQ(presets::to_json(s), stored);
  json::Object beside = params;
  beside.emplace("replace", json::Value(false));
  ASSERT_TRUE(run(s, "gradient.presets.importGrd", beside));
  EXPECT_EQ(s.preset_revision, preset_revision + 1);
  EXPECT_EQ(s.prefs_revision, prefs_revision + 1);
  EXPECT_EQ(groups_named(s, "G"), 2u);
}

// A brush file read again into the group it made, replacing that group, brings nothing new:
// the same answer, the same presets, and the brush-preset revision does not move; read
// beside it, the revision moves by one.
TEST(PresetImport, ABrushFileReadAgainIntoItsGroupMovesNoRevision) {
  Session s;
  const json::Object params{{"data", data(abr({12, 30}))}, {"group", "G"}};
  const auto first = run(s, "brush.presets.importAbr", params);
  ASSERT_TRUE(first) << first.error();
  const std::vector<brush::BrushPreset> presets = brush_state(s).brush_presets;
  const std::uint64_t revision = s.tool.brush_presets_revision;
  const auto again = run(s, "brush.presets.importAbr", params);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(s.tool.brush_presets_revision, revision);
  EXPECT_TRUE(brush_state(s).brush_presets == presets);
  json::Object beside = params;
  beside.emplace("replace", json::Value(false));
  ASSERT_TRUE(run(s, "brush.presets.importAbr", beside));
  EXPECT_EQ(s.tool.brush_presets_revision, revision + 1);
  EXPECT_EQ(brush_state(s).brush_presets.size(), presets.size() + 2);
}

// HSB against the formula Python's colorsys.hsv_to_rgb implements, CMYK and grey by their
// definitions, Lab D50 white and black.
TEST(PresetImport, StopColours) {
  using K = psd::GrdColor::Kind;
  using preset_import_cmds::stop_color;
  struct Row {
    psd::GrdColor in;
    std::array<float, 3> want;
  };
  const std::vector<Row> rows = {
      {{K::Hsb, {120, 1, 1, 0}}, {0, 1, 0}},
      {{K::Hsb, {-90, 0.5f, 0.8f, 0}}, {0.6f, 0.4f, 0.8f}},  // colorsys.hsv_to_rgb(270/360, .5, .8)
      {{K::Hsb, {30, 1, 0.5f, 0}}, {0.5f, 0.25f, 0}},
      {{K::Cmyk, {0, 0, 0, 1}}, {0, 0, 0}},
      {{K::Cmyk, {0.2f, 0.4f, 0.6f, 0.5f}}, {0.4f, 0.3f, 0.2f}},
      {{K::Gray, {0, 0, 0, 0}}, {1, 1, 1}},
      {{K::Gray, {0.25f, 0, 0, 0}}, {0.75f, 0.75f, 0.75f}},
      {{K::Lab, {100, 0, 0, 0}}, {1, 1, 1}},
      {{K::Lab, {0, 0, 0, 0}}, {0, 0, 0}},
      {{K::Rgb, {1.5f, -1, NAN, 0}}, {1, 0, 0}},
  };
  for (const Row& row : rows) {
    const auto c = stop_color(row.in);
    ASSERT_EQ(c.kind, presets::gradients::StopColor::Kind::Rgb);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c.rgb[i], row.want[i], 1.0f / 255) << static_cast<int>(row.in.kind) << " " << i;
  }
  EXPECT_EQ(stop_color({K::Foreground, {}}).kind, presets::gradients::StopColor::Kind::Foreground);
}

TEST(PresetImport, BrushesReplaceRenameAndSelect) {
  Session s;
  const std::size_t builtins = brush_state(s).brush_presets.size();
  auto r = run(s, "brush.presets.importAbr", json::Object{{"data", data(abr({12, 30}))}, {"select", true}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::write_compact(*r),
            R"({"count":2,"folders":0,"group":"Imported Brushes","imported":["12 px Round","30 px Round"],"version":1,"warnings":[]})");
  BrushToolState& st = brush_state(s);
  EXPECT_EQ(st.brush_presets.size(), builtins + 2);
  EXPECT_FLOAT_EQ(st.brush.size, 12.0f);
  EXPECT_FLOAT_EQ(st.brush.hardness, 0.8f);
  EXPECT_EQ(st.picked_preset, "12 px Round");
  // Replacing the group keeps the count; with "replace" false clashing names get " 2".
  ASSERT_TRUE(run(s, "brush.presets.importAbr", json::Object{{"data", data(abr({12, 30}))}}));
  EXPECT_EQ(st.brush_presets.size(), builtins + 2);
  auto again = run(s, "brush.presets.importAbr", json::Object{{"data", data(abr({12}))}, {"replace", false}});
  ASSERT_TRUE(again);
  EXPECT_EQ(json::write_compact(*again->find("imported")), R"(["12 px Round 2"])");
  const std::uint64_t revision = s.tool.brush_presets_revision;
  EXPECT_EQ(run(s, "brush.presets.importAbr", json::Object{{"data", data(Bytes{0, 5, 0, 0})}}).error(),
            "invalid parameters for `brush.presets.importAbr`: not a readable brush file (.abr): unsupported: brush "
            "file version 5");
  EXPECT_EQ(s.tool.brush_presets_revision, revision);
}

// Brush file bytes whose start already shows that they cannot be read, and a path of
// another type (given with sound bytes, which would win), are refused when the command is
// given, before a job starts (the job would only fail later); a sound file is imported by
// its job as before.
TEST(PresetImport, DamagedBrushHeadersAreRefusedBeforeAJobStarts) {
  Session s;
  // A version of neither family, in a file longer than the header (const: `data` of a
  // mutable vector would find std::data).
  const Bytes v3 = [] {
    Bytes b = abr({12});
    b[1] = 3;
    return b;
  }();
  const std::string unreadable = "not a readable brush file (.abr): ";
  struct Row {
    json::Value params;
    std::string reason;
  };
  const Row rows[] = {
      {json::Object{{"data", data({0, 5, 0, 0})}}, unreadable + "unsupported: brush file version 5"},
      {json::Object{{"data", data(v3)}}, unreadable + "unsupported: brush file version 3"},
      {json::Object{{"data", data({0, 6, 0, 7})}}, unreadable + "unsupported: brush file subversion 7"},
      {json::Object{{"data", data({0, 1, 0, 0})}}, unreadable + "invalid data: the brush file holds no readable brushes"},
      {json::Object{{"data", data(abr({12}))}, {"path", json::Array{json::Value(1)}}},
       "`path` must be a string (.abr file)"},
      {json::Object{{"path", true}}, "`path` must be a string (.abr file)"},
  };
  for (const Row& row : rows) {
    auto r = s.dispatch("brush.presets.importAbr", row.params, true);
    ASSERT_FALSE(r) << row.reason;
    EXPECT_EQ(r.error().message(), "invalid parameters for `brush.presets.importAbr`: " + row.reason);
    EXPECT_FALSE(s.jobs->pending);
    EXPECT_TRUE(s.job_list().empty());
  }
  auto sound = s.dispatch("brush.presets.importAbr", json::Object{{"data", data(abr({12}))}}, true);
  ASSERT_TRUE(sound && sound->pending) << (sound ? "" : sound.error().message());
  auto done = s.wait_job(*sound->pending);
  ASSERT_TRUE(done) << done.error().message();
}

// A job context cancelled before the command runs: the import stops before parsing and the
// presets stay as they were.
TEST(PresetImport, CancelledBrushImportChangesNothing) {
  Session s;
  const auto before = brush_state(s).brush_presets;
  JobCtx ctx;
  ctx.cancel();
  s.jobs->ctx = ctx;
  auto r = s.dispatch("brush.presets.importAbr", json::Object{{"data", data(abr({5}))}}, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, EngineError::Kind::Cancelled);
  EXPECT_EQ(brush_state(s).brush_presets, before);
}

}  // namespace preset_import_test
}  // namespace brevanto
