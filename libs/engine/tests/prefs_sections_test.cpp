// The preference sections as the preferences file holds them: what each reads as, what
// refuses the whole record, and the length units.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "engine/prefs/preferences.hpp"

namespace brevanto::prefs {
namespace prefs_sections_test {

// One file text and its outcome. A row gives either an exact error message or the edits that turn
// the default record into the expected one; change has an empty default, so a row with an error,
// or one that reads as the plain default, can leave it out.
struct SectionCase {
  std::string text;   // a preferences file
  std::string error;  // empty: it reads, as the default record changed by `change`
  std::function<void(Preferences&)> change = [](Preferences&) {};
};

// Compares a whole record, not just the field a row names, so a read that also touches another
// field fails. The ASSERT lines return from this function alone, and the caller's loop goes on
// with the next row; the trace adds the row's text to a failure.
void check(const SectionCase& c) {
  SCOPED_TRACE(c.text);
  auto r = read_file_text(c.text);
  if (!c.error.empty()) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.error);
    return;
  }
  ASSERT_TRUE(r.has_value()) << r.error().message();
  Preferences expected;
  c.change(expected);
  EXPECT_EQ(*r, expected);
}

// Types and ids are checked while reading; ranges, colours, language codes and list rules
// are not, so values only the path setter refuses are read unchanged.
TEST(PrefsSections, ReadTypesAndIdsButNotRanges) {
  // The messages are compared in full, so their wording counts: two ids are joined with "or", as
  // for brushPicker and erase, while longer lists start with "one of". Ids are case-sensitive, so
  // Line is refused where line is listed. A null is refused for pressureCurve but reads for
  // renderingMode, whose default it is.
  const std::vector<SectionCase> cases{
      {R"({"general": {"imageInterpolation": "lanczos"}})",
       "unknown variant `lanczos`, expected one of `bicubicAutomatic`, `nearestNeighbor`, "
       "`bilinear`, `bicubic`, `bicubicSmoother`, `bicubicSharper`, `preserveDetails`"},
      {R"({"general": {"zoomWithScrollWheel": 1}})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"general": {"imageInterpolation": "nearestNeighbor"}})", "",
       [](Preferences& p) { p.general.image_interpolation = Interpolation::NearestNeighbor; }},
      {R"({"interface": {"canvasBorder": "Line"}})",
       "unknown variant `Line`, expected one of `dropShadow`, `line`, `none`"},
      {R"({"interface": {"uiScale": 100}})",
       "invalid type: integer `100`, expected string or map"},
      {R"({"interface": {"uiScale": "100"}})", "",
       [](Preferences& p) { p.interface.ui_scale = UiScale::P100; }},
      {R"({"interface": {"notificationDurationSeconds": 6.0}})",
       "invalid type: floating point `6.0`, expected u32"},
      {R"({"interface": {"notificationDurationSeconds": 0, "language": "x_y",
           "canvasCustomColor": "red", "favoriteThemes": ["pro", "pro", "classic"]}})",
       "",
       [](Preferences& p) {
         // Zero seconds, an odd language code and a colour that is no hex text all stay as
         // written, and pro is kept twice: the reader neither clamps nor removes duplicates. The
         // integer 0 reads here while 6.0 is refused in the row above, since this u32 field takes
         // no floating point text.
         p.interface.notification_duration_seconds = 0;
         p.interface.language = "x_y";
         p.interface.canvas_custom_color = "red";
         p.interface.favorite_themes = {Theme::Pro, Theme::Pro, Theme::Classic};
       }},
      {R"({"interface": {"favoriteThemes": ["Pro"]}})",
       "unknown variant `Pro`, expected one of `pro`, `proMedium`, `proLightGray`, `proLight`, "
       "`studio`, `studioLight`, `classic`, `solarizedDark`, `adwaita`, `adwaitaDark`, "
       "`breezeLight`, `breezeDark`"},
      {R"({"tools": {"overscroll": false}})", "",
       [](Preferences& p) { p.tools.overscroll = false; }},
      {R"({"tools": {"pressureCurve": []}})", "", [](Preferences& p) { p.tools.pressure_curve = {}; }},
      {R"({"tools": {"pressureCurve": [[0, 0]]}})", "",
       [](Preferences& p) { p.tools.pressure_curve = {{0.0f, 0.0f}}; }},
      {R"({"tools": {"pressureCurve": [[0.2, 1.5], [0.1, -3]]}})", "",
       [&](Preferences& p) { p.tools.pressure_curve = {{0.2f, 1.5f}, {0.1f, -3.0f}}; }},
      // Beyond the float range: refused, since an infinity could never be saved again.
      {R"({"tools": {"pressureCurve": [[0.2, 1.5], [0.1, -3], [1e39, 0.1]]}})",
       "invalid type: floating point `1e39`, expected f32"},
      {R"({"tools": {"pressureCurve": [[0, 0, 1]]}})",
       "invalid length 3, expected fewer elements in array"},
      {R"({"tools": {"pressureCurve": [[0, null]]}})",
       "invalid type: null, expected f32"},
      {R"({"tools": {"pressureCurve": null}})", "invalid type: null, expected a sequence"},
      {R"({"tools": {"rightClickWithPaintingTools": "Erase"}})",
       "unknown variant `Erase`, expected `brushPicker` or `erase`"},
      {R"({"cursors": {"painting": "Precise"}})",
       "unknown variant `Precise`, expected one of `standard`, `precise`, `normalTip`, "
       "`fullSizeTip`"},
      {R"({"cursors": {"other": "normalTip"}})",
       "unknown variant `normalTip`, expected `standard` or `precise`"},
      {R"({"cursors": {"painting": "precise", "brushPreviewColor": "nope"}})", "",
       [](Preferences& p) {
         p.cursors.painting = PaintingCursor::Precise;
         p.cursors.brush_preview_color = "nope";
       }},
      {R"({"fileHandling": {"autosave": false, "autosaveMinutes": 0, "recentFileCount": 400}})",
       "",
       [](Preferences& p) {
         p.file_handling.autosave = false;
         p.file_handling.autosave_minutes = 0;
         p.file_handling.recent_file_count = 400;
       }},
      {R"({"export": {"quickExportFormat": "jpeg"}})",
       "unknown variant `jpeg`, expected one of `png`, `jpg`, `gif`, `webp`"},
      {R"({"export": {"quickExportFormat": "webp", "jpegQuality": 500}})", "",
       [](Preferences& p) {
         // The member is export_ because export is a C++ keyword; the key in the file has no
         // underscore.
         p.export_.quick_export_format = QuickExportFormat::Webp;
         p.export_.jpeg_quality = 500;
       }},
      {R"({"performance": {"renderingMode": null}})", ""},
      {R"({"performance": {"renderingMode": "cpu", "historyStates": 0, "effectCacheMb": 0}})", "",
       [](Preferences& p) {
         p.performance.rendering_mode = RenderingMode::Cpu;
         p.performance.history_states = 0;
         p.performance.effect_cache_mb = 0;
       }},
      {R"({"performance": {"gpuBackend": "Metal"}})",
       "unknown variant `Metal`, expected one of `auto`, `vulkan`, `dx12`, `metal`, `gl`, `cpu`"},
      {R"({"performance": {"memoryUsageMb": -1}})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"scratchDisks": {"disks": []}})", "", [](Preferences& p) { p.scratch_disks.disks = {}; }},
      {R"({"scratchDisks": {"disks": [{}, {"path": "/v", "enabled": true}]}})", "",
       [](Preferences& p) { p.scratch_disks.disks = {ScratchDisk{}, ScratchDisk{"/v", true}}; }},
      {R"({"scratchDisks": {"disks": [5]}})",
       "invalid type: integer `5`, expected struct ScratchDisk"},
      {R"({"rawDefaults": {"bitDepth": 16}})",
       "invalid type: integer `16`, expected string or map"},
      {R"({"rawDefaults": {"bitDepth": "8", "resolution": 72}, "integrations": {"controlPort": 70000}})",
       "",
       [](Preferences& p) {
         p.raw_defaults.bit_depth = RawDepth::Eight;
         // The file has the integer 72 and the field takes it as 72.0: this floating point member
         // accepts an integer, though the u32 field above refuses 6.0.
         p.raw_defaults.resolution = 72.0;
         // 70000 is above 65535, the highest TCP port, and is still read, so a record that reads
         // may hold a port number no socket can use.
         p.integrations.control_port = 70000;
       }},
      {R"({"transparencyAndGamut": {"gridSize": "large", "gamutWarningOpacity": 0}})", "",
       [](Preferences& p) {
         p.transparency_and_gamut.grid_size = CheckerSize::Large;
         p.transparency_and_gamut.gamut_warning_opacity = 0;
       }},
      {R"({"unitsAndRulers": {"rulers": "cm"}, "guidesGridAndSlices": {"gridlineEvery": 0}})", "",
       [](Preferences& p) {
         p.units_and_rulers.rulers = Unit::Cm;
         p.guides_grid_and_slices.gridline_every = 0.0;
       }},
      {R"({"type": {"recentFonts": 99, "smartQuotes": false}})", "",
       [](Preferences& p) {
         p.type.recent_fonts = 99;
         p.type.smart_quotes = false;
       }},
      {R"({"type": {"textEngine": "classic"}})",
       "unknown variant `classic`, expected one of `modern`, `eastAsian`, `worldReady`"},
      {R"({"menus": {"colors": {"b": "red", "a": "blue"}}, "toolbar": {"order": ["move"]}})", "",
       [](Preferences& p) {
         // The file gives b before a and the row lists them sorted; the two are equal because the
         // order of keys in the file is not kept.
         p.menus.colors = {{"a", "blue"}, {"b", "red"}};
         p.toolbar.order = {"move"};
       }},
      {R"({"menus": {"colors": []}})", "invalid type: sequence, expected a map"},
  };
  for (const auto& c : cases) check(c);
}

// The id lookups take exact ids only.
TEST(PrefsSections, ParsersTakeExactIds) {
  EXPECT_EQ(parse_theme("breezeDark"), Theme::BreezeDark);
  EXPECT_EQ(parse_gpu_backend("metal"), GpuBackend::Metal);
  EXPECT_EQ(parse_unit("pixels"), Unit::Pixels);
  // Wrong case, a blank on either side and an empty text must each miss, so the lookup neither
  // trims nor folds case.
  for (const char* t : {"Metal", " metal", "", "metal "}) EXPECT_FALSE(parse_gpu_backend(t)) << t;
  for (const char* t : {"Pixels", " cm", ""}) EXPECT_FALSE(parse_unit(t)) << t;
  for (const char* t : {"Pro", "pro ", ""}) EXPECT_FALSE(parse_theme(t)) << t;
  // Every theme belongs to the appearance its slot list puts it in.
  int light = 0;
  // Casts 0 to 11 to the enum, so this relies on twelve themes numbered without gaps from 0; a new
  // theme needs a new bound and perhaps a new count.
  for (int i = 0; i < 12; ++i) light += is_light_theme(static_cast<Theme>(i)) ? 1 : 0;
  EXPECT_EQ(light, 6);
  EXPECT_TRUE(is_light_theme(Theme::Classic));
  EXPECT_FALSE(is_light_theme(Theme::ProMedium));
  // These texts are not always the file ids: nearestNeighbor becomes nearest and bicubicAutomatic
  // becomes automatic, while preserveDetails is the same in both.
  EXPECT_EQ(resample_text(Interpolation::NearestNeighbor), "nearest");
  EXPECT_EQ(resample_text(Interpolation::BicubicAutomatic), "automatic");
  EXPECT_EQ(resample_text(Interpolation::PreserveDetails), "preserveDetails");
}

// The renderer start-up picks from the file's performance object, tolerant of anything,
// and the same rule over the loaded record wherever the file reads as one.
TEST(PrefsSections, RendererFollowsModeSwitchAndBackEnd) {
  using M = RenderingMode;
  using B = GpuBackend;
  // A valid renderingMode decides the mode alone. Without one, useGpu false or the back end cpu
  // gives Cpu, and otherwise the mode is Auto. The back end cpu itself turns into Auto, so mode
  // gpu with back end cpu gives Gpu and Auto. Values of a wrong kind or an unknown id count as
  // absent: "fast" with useGpu false falls through to Cpu, and useGpu "no" leaves Auto.
  const std::vector<std::tuple<std::string, M, B>> cases{
      {"null", M::Auto, B::Auto},
      {"{}", M::Auto, B::Auto},
      {R"({"useGpu": false})", M::Cpu, B::Auto},
      {R"({"gpuBackend": "cpu"})", M::Cpu, B::Auto},
      {R"({"renderingMode": "gpu", "gpuBackend": "cpu"})", M::Gpu, B::Auto},
      {R"({"renderingMode": "fast", "useGpu": false})", M::Cpu, B::Auto},
      {R"({"renderingMode": null, "gpuBackend": "metal"})", M::Auto, B::Metal},
      {R"({"gpuBackend": "Metal", "useGpu": "no"})", M::Auto, B::Auto},
      {R"({"renderingMode": "cpu", "gpuBackend": "vulkan"})", M::Cpu, B::Vulkan},
      {R"({"renderingMode": 5, "useGpu": true, "gpuBackend": "gl"})", M::Auto, B::Gl},
      {R"({"renderingMode": "auto", "useGpu": false, "gpuBackend": "cpu"})", M::Auto, B::Auto},
  };
  for (const auto& [text, mode, backend] : cases) {
    SCOPED_TRACE(text);
    auto v = json::parse(text);
    ASSERT_TRUE(v.has_value());
    const RendererChoice want{mode, backend};
    EXPECT_EQ(effective_renderer(*v), want);
    // Rows the record reader refuses, such as null or the back end Metal, skip this second check:
    // the tolerant lookup must still answer for them, but there is no record to compare.
    if (auto rec = read_file_text(R"({"performance": )" + text + "}")) {
      EXPECT_EQ(effective_renderer(rec->performance), want);
    }
  }
}

// Units against their definitions: 1 in = 2.54 cm = 25.4 mm = 72 PostScript points
// (72.27 traditional ones), 1 pica = 12 points.
TEST(PrefsSections, UnitsConvertByTheirDefinitions) {
  for (double r : {72.0, 96.0, 300.0, 123.456}) {
    SCOPED_TRACE(r);
    for (PointSize ps : {PointSize::PostScript, PointSize::Traditional}) {
      const double per_inch = ps == PointSize::PostScript ? 72.0 : 72.27;
      // Pixels and inches must come out exact, since neither needs a division; the units below go
      // through a factor and get a tolerance of 1e-12 relative to r, which is 3e-10 at 300.
      EXPECT_EQ(unit_in_pixels(Unit::Pixels, r, ps, 500), 1.0);
      EXPECT_EQ(unit_in_pixels(Unit::Inches, r, ps, 500), r);
      // Multiplied back instead of dividing r: at 300 ppi a centimetre is 300 / 2.54, about 118.11
      // pixels, and that times 2.54 gives 300 again.
      EXPECT_NEAR(unit_in_pixels(Unit::Cm, r, ps, 500) * 2.54, r, 1e-12 * r);
      EXPECT_NEAR(unit_in_pixels(Unit::Mm, r, ps, 500) * 25.4, r, 1e-12 * r);
      EXPECT_NEAR(unit_in_pixels(Unit::Points, r, ps, 500) * per_inch, r, 1e-12 * r);
      // A pica follows the chosen point: with traditional points at 72 ppi it is 12 * 72 / 72.27,
      // about 11.96 pixels, not 12.
      EXPECT_NEAR(unit_in_pixels(Unit::Picas, r, ps, 500),
                  12.0 * unit_in_pixels(Unit::Points, r, ps, 500), 1e-12 * r);
      // One percent of the last argument, the 500 given here, whatever the resolution or the point
      // size.
      EXPECT_EQ(unit_in_pixels(Unit::Percent, r, ps, 500), 5.0);
    }
  }
  // A grid of 72.27 traditional points on a 72 ppi document: 72 pixels; PostScript: 72.27.
  EXPECT_NEAR(72.27 * unit_in_pixels(Unit::Points, 72, PointSize::Traditional, 0), 72.0, 1e-9);
  EXPECT_NEAR(72.27 * unit_in_pixels(Unit::Points, 72, PointSize::PostScript, 0), 72.27, 1e-9);
  // At 72 ppi a PostScript point is one pixel, so a pica is 12. The last argument of 0 has no
  // effect on points and picas.
  EXPECT_NEAR(unit_in_pixels(Unit::Picas, 72, PointSize::PostScript, 0), 12.0, 1e-12);
  // Font sizes: 72 points are an inch, 25.4 mm; at 144 ppi 144 pixels.
  EXPECT_NEAR(type_size_shown(TypeUnit::Mm, 72, 72), 25.4, 1e-6);
  EXPECT_EQ(type_size_shown(TypeUnit::Pixels, 72, 144), 144.0);
  // The size is given in points, so showing it in points returns 13.5 untouched, whatever the
  // resolution.
  EXPECT_EQ(type_size_shown(TypeUnit::Points, 13.5, 144), 13.5);
}

}  // namespace prefs_sections_test
}  // namespace brevanto::prefs
