// Lens Correction ("filter.lensCorrection") through dispatch: the parameter table and its
// refusals, the automatic and generic profiles from the document's EXIF block, straighten
// and auto scale, what a smart filter stores, one "Lens Correction" step equal to the
// model's own remapping, Background layers, the selection and the smart-filter step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "algo/lens/lens.hpp"
#include "base/json.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/lens_correction/lens_cmds.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace lens_cmds_test {

using edit_checks::parsed;
using edit_checks::refused;
using edit_checks::run;

constexpr std::string_view kId = "filter.lensCorrection";
constexpr PixelFormat kFormat{ColorMode::Rgb, SampleType::F32, true};

// Paints squares of 8 pixels in which red and blue swap between 0.1 and 0.9 while green stays at
// 0.5. The square at (0, 0) has an even sum and gets red 0.1 and blue 0.9; the one at (8, 0) gets
// the reverse. Squares are cut off at the right and bottom edges of the rectangle.
Surface checker(const Rect& r, bool alpha = true) {
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::F32, alpha});
  for (std::int32_t y = r.y0; y < r.y1; y += 8)
    for (std::int32_t x = r.x0; x < r.x1; x += 8) {
      const float v = ((x / 8 + y / 8) % 2) ? 0.9f : 0.1f;
      // The number of values must match the channels of the surface: four with alpha, three
      // without.
      const std::vector<float> px = alpha ? std::vector<float>{v, 0.5f, 1 - v, 1} : std::vector<float>{v, 0.5f, 1 - v};
      s.fill_rect(Rect{x, y, std::min(x + 8, r.x1), std::min(y + 8, r.y1)}, px);
    }
  return s;
}

LayerId add_doc(Session& s, std::uint32_t w = 96, std::uint32_t h = 64) {
  Document d = Document::create("lens", w, h, ColorMode::Rgb, SampleType::F32);
  Layer l = Layer::raster("A", kFormat);
  l.content.get<Surface>() = checker(Rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)});
  // The id is read before the layer is moved into the document; the callers use it to recognise
  // the layer later.
  const LayerId id = l.id;
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  // The filter falls back on the active layer when its parameters name none, as in most of these
  // tests.
  s.active_state()->active_layer = id;
  s.active_state()->selected = {id};
  return id;
}

// The session holds its document as const, so a change is made on a copy that then takes its
// place. No command runs, so no undo step is added. References into the former document must not
// be used afterwards.
template <class F>
void change_doc(Session& s, F&& f) {
  Document d = *s.active_state()->doc;
  f(d);
  s.active_state()->doc = std::make_shared<const Document>(std::move(d));
}

// The reference belongs to the document current at the time of the call. Tests that compare with
// an earlier state copy the surface before they run a command.
const Layer& layer0(const Session& s) { return s.active_state()->doc->layers.front(); }

std::string invalid(std::string_view message) {
  return "invalid parameters for `filter.lensCorrection`: " + std::string(message);
}

// A little-endian EXIF block: IFD0 pointing at an Exif directory with FocalLength (a
// rational, in tenths) and FocalLengthIn35mmFilm.
SharedBytes exif_block(std::uint32_t focal_tenths, std::uint16_t focal35) {
  // Offsets count from the first byte of this header, which sends the reader to IFD0 at 8. IFD0
  // takes 2 bytes for its count, 12 for its entry and 4 for the next-directory link, so the Exif
  // directory starts at 26. That one takes 2 + 24 + 4 bytes, so the rational starts at 56. Adding
  // an entry moves the later offsets by 12.
  std::vector<std::uint8_t> b{'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto u16 = [&](std::uint32_t v) { b.push_back(std::uint8_t(v)), b.push_back(std::uint8_t(v >> 8)); };
  const auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
  };
  u16(1);
  u16(0x8769), u16(4), u32(1), u32(26);
  u32(0);
  u16(2);
  // A rational needs eight bytes and does not fit the four-byte value field, so the entry holds
  // its offset, 56, instead.
  u16(0x920A), u16(5), u32(1), u32(56);
  // A short fills the first two bytes of the value field; writing it as a little-endian 32-bit
  // number puts it there and pads the rest with zeros.
  u16(0xA405), u16(3), u32(1), u32(focal35);
  u32(0);
  // The rational is tenths over 10, so 160 is read as 16 mm.
  u32(focal_tenths), u32(10);
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(b));
}

// For parameters that lens_params accepts, since a refusal has no value to return. Refusals are
// tested through the command instead.
lens::LensSettings settings_of(std::string_view params, const Rect& canvas) {
  return lens_cmds::lens_params(kId, parsed(params), canvas, std::nullopt).value();
}

TEST(LensCmds, ParameterTable) {
  const Rect canvas{0, 0, 96, 64};
  // Scale is held within 50 to 150, so 20 becomes 50 and 400 becomes 150.
  EXPECT_EQ(settings_of(R"({"scale": 20})", canvas).scale, 50);
  EXPECT_EQ(settings_of(R"({"scale": 400})", canvas).scale, 150);
  EXPECT_EQ(settings_of(R"({"vignetteMidpoint": -5})", canvas).vignette_midpoint, 0);
  // A value of the wrong type counts as not given and leaves the default, here and for edge,
  // profile and straighten below. A string that is not a known word is refused instead, as the
  // cases further down show.
  EXPECT_EQ(settings_of(R"({"distortion": "strong"})", canvas).distortion, 0);
  EXPECT_EQ(settings_of(R"({"distortion": 300})", canvas).distortion, 100);
  // Unlike scale and distortion, the angle is not clamped.
  EXPECT_EQ(settings_of(R"({"angle": 400})", canvas).angle, 400);
  EXPECT_EQ(settings_of(R"({"edge": 7})", canvas).edge.kind, lens::LensEdge::Kind::Transparency);
  EXPECT_EQ(settings_of(R"({"edge": "extension"})", canvas).edge.kind, lens::LensEdge::Kind::EdgeExtension);
  EXPECT_EQ(settings_of(R"({"edge": "white"})", canvas).edge.color, (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(settings_of(R"({"edge": "color", "edgeColor": [1, 0, 0]})", canvas).edge.color[0], 1.0f);
  EXPECT_FALSE(settings_of(R"({"profile": 3})", canvas).profile.has_value());
  EXPECT_FALSE(settings_of("[1, 2]", canvas).profile.has_value());
  EXPECT_EQ(settings_of(R"({"profile": "generic", "focalLength": -3})", canvas).profile->name,
            "Generic Lens (50 mm equivalent)");
  // The line drops 10 over 100, and atan(10 / 100) is 5.7106 degrees, so the picture is turned
  // back by that much. A line closer to the vertical, as in the next check, is measured from the
  // vertical and gives the opposite sign.
  EXPECT_NEAR(settings_of(R"({"straighten": [[0, 0], [100, 10]]})", canvas).angle, -5.7106, 1e-3);
  EXPECT_NEAR(settings_of(R"({"straighten": [[0, 0], [10, 100]]})", canvas).angle, 5.7106, 1e-3);
  // The straighten angle is added to the given one, 2 - 5.7106 = -3.7106, and points after the
  // second are ignored.
  EXPECT_NEAR(settings_of(R"({"angle": 2, "straighten": [[0, 0], [100, 10], [5, 5]]})", canvas).angle, 2 - 5.7106, 1e-3);
  EXPECT_EQ(settings_of(R"({"straighten": "no"})", canvas).angle, 0);

  struct Case {
    const char* params;
    std::string want;
  };
  const Case cases[] = {
      {R"({"edge": "grey"})", invalid("unknown edge `grey` (transparency|edgeExtension|black|white|color)")},
      {R"({"profile": "canon"})", invalid("unknown profile `canon` (none|auto|generic)")},
      {R"({"straighten": []})", invalid("`straighten` is [[x0,y0],[x1,y1]]")},
      {R"({"straighten": [[0, 0], [1]]})", invalid("`straighten` is [[x0,y0],[x1,y1]]")},
      {R"({"straighten": [[0, "a"], [1, 2]]})", invalid("`straighten` is [[x0,y0],[x1,y1]]")},
      {R"({"distortion": 30, "edge": "black"})", "ok"},
  };
  for (const Case& c : cases) {
    Session s;
    add_doc(s);
    const auto got = run(s, kId, parsed(c.params));
    EXPECT_EQ(got ? std::string("ok") : got.error(), c.want) << c.params;
  }
  Session none;
  // Called directly, the function reports the missing document itself; through dispatch the
  // command is refused as unavailable before it runs.
  EXPECT_EQ(lens_cmds::lens_correction(none, parsed("{}")).error(), EngineError::no_active_document());
  EXPECT_EQ(refused(none, kId, parsed("{}")), "command `filter.lensCorrection` is not available right now: no document open");
}

TEST(LensCmds, AutoProfileFollowsTheExifAndIsStoredAsGeneric) {
  struct Case {
    SharedBytes exif;
    const char* params;
    json::Value profile;
    double focal;  // the stored focal length; 0 for none
  };
  // The EXIF equivalent of 24 mm wins over a given focalLength of 50. Without EXIF the given
  // length is used, and with neither there is no profile. A length of 27.5 is rounded to 28 in
  // both the name and the stored value.
  const Case cases[] = {
      {exif_block(160, 24), R"({"profile": "auto", "focalLength": 50})",
       json::Value(std::string("Generic Lens (24 mm equivalent)")), 24},
      {nullptr, R"({"profile": "auto"})", json::Value(), 0},
      {nullptr, R"({"profile": "auto", "focalLength": 35})", json::Value(std::string("Generic Lens (35 mm equivalent)")), 35},
      {nullptr, R"({"profile": "generic", "focalLength": 27.5})",
       json::Value(std::string("Generic Lens (28 mm equivalent)")), 28},
  };
  for (const Case& c : cases) {
    Session s;
    add_doc(s);
    change_doc(s, [&](Document& d) { d.metadata.exif = c.exif; });
    const json::Value r = edit_checks::edited_or_unchanged(s, kId, parsed(c.params), "Lens Correction");
    ASSERT_TRUE(r.is_object()) << c.params;
    EXPECT_EQ(*r.find("profile"), c.profile) << c.params;
    const json::Value& stored = *r.find("params");
    // The stored word is "none" or "generic" and not "auto", so applying the step again does not
    // depend on the EXIF block.
    EXPECT_EQ(*stored.find("profile"), json::Value(std::string(c.profile.is_null() ? "none" : "generic"))) << c.params;
    if (c.focal > 0) EXPECT_EQ(stored.find("focalLength")->if_number()->as_f64(), c.focal) << c.params;
    EXPECT_TRUE(r.find("ms")->is_number());
  }
}

TEST(LensCmds, StoredParametersCarryTheEffectiveAngleAndScale) {
  Session s;
  add_doc(s);
  const json::Value r = edit_checks::edited(
      s, kId, parsed(R"({"distortion": -80, "autoScale": true, "scale": 60, "straighten": [[0, 0], [100, 10]]})"),
      "Lens Correction");
  const json::Value& stored = *r.find("params");
  // Both keys are already worked into the stored scale and angle. If straighten were kept, reading
  // the parameters again would add its angle a second time and give about -11.42 instead of
  // -5.7106.
  EXPECT_EQ(stored.find("autoScale"), nullptr);
  EXPECT_EQ(stored.find("straighten"), nullptr);
  const double scale = stored.find("scale")->if_number()->as_f64();
  EXPECT_GT(scale, 100.0);  // pincushion correction needs more than the given 60 (clamped to 50)
  EXPECT_EQ(*r.find("scale"), *stored.find("scale"));
  EXPECT_NEAR(stored.find("angle")->if_number()->as_f64(), -5.7106, 1e-3);
  // Re-reading the stored form gives the same settings without the auto scale.
  const auto again = lens_cmds::lens_params(kId, stored, Rect{0, 0, 96, 64}, std::nullopt).value();
  // The scale is clamped again when read, so the expected value is clamped too, in case the
  // automatic scale lies outside 50 to 150.
  EXPECT_EQ(again.scale, std::clamp(scale, 50.0, 150.0));
}

TEST(LensCmds, OneStepEqualToTheModelsRemapAndUndoRestores) {
  Session s;
  const LayerId id = add_doc(s);
  const Surface before = layer0(s).content.get<Surface>();
  const char* params = R"({"distortion": 40, "redCyan": 30, "vignetteAmount": 20, "edge": "edgeExtension"})";
  const json::Value r = edit_checks::edited(s, kId, parsed(params), "Lens Correction");
  EXPECT_EQ(*r.find("layer"), json::Value(static_cast<unsigned long long>(id.value)));
  const Rect canvas{0, 0, 96, 64};
  // The expected pixels come from the model run on the copied surface with the same settings. Both
  // sides are 32-bit float, so they are compared without a tolerance.
  const Surface want = lens::correct(before, canvas, settings_of(params, canvas));
  EXPECT_EQ(layer0(s).content.get<Surface>().read_region(canvas), want.read_region(canvas));
  // Guards against a match in which neither side changed anything.
  EXPECT_NE(want.read_region(canvas), before.read_region(canvas));
  s.undo();
  EXPECT_EQ(layer0(s).content.get<Surface>().read_region(canvas), before.read_region(canvas));
}

TEST(LensCmds, TransparencyTurnsABackgroundIntoLayer0AndAFillLeavesIt) {
  for (const char* edge : {"transparency", "white"}) {
    Session s;
    Document d = Document::with_background("bg", 96, 64, ColorMode::Rgb, SampleType::U8,
                                           Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
    // The pattern is made without alpha and converted to the layer's own format, so the Background
    // keeps the format it was created with.
    d.layers.front().content.get<Surface>() =
        checker(Rect{0, 0, 96, 64}, false).convert(d.layers.front().content.get<Surface>().format);
    s.add_document(std::move(d));
    s.active_state()->active_layer = s.active_state()->doc->layers.front().id;
    const Locks locks = layer0(s).locks;
    ASSERT_TRUE(locks.position);
    edit_checks::edited(s, kId, parsed(std::string(R"({"distortion": 50, "edge": ")") + edge + "\"}"), "Lens Correction");
    // Transparent edges need an alpha channel, which a Background lacks, so the layer becomes an
    // ordinary one with its position unlocked. A white fill leaves the picture opaque, so name and
    // lock stay.
    const bool transparent = std::string_view(edge) == "transparency";
    EXPECT_EQ(layer0(s).name, transparent ? "Layer 0" : "Background") << edge;
    EXPECT_EQ(layer0(s).locks.position, !transparent) << edge;
    if (transparent) EXPECT_TRUE(layer0(s).content.get<Surface>().format.alpha);
  }
}

TEST(LensCmds, LockedLayersAndOtherKindsAreRefused) {
  Session s;
  add_doc(s);
  change_doc(s, [](Document& d) { d.layers.front().locks.pixels = true; });
  EXPECT_EQ(refused(s, kId, parsed(R"({"distortion": 20})")), "layer \"A\" is locked");
  // The active layer is still locked, yet the answer is about the missing id: a layer named in the
  // parameters is used in place of the active one.
  EXPECT_EQ(refused(s, kId, parsed(R"({"distortion": 20, "layer": 99999})")), "no such layer 99999");
}

TEST(LensCmds, ASelectionFadesTheCorrection) {
  Session s;
  add_doc(s);
  const Surface before = layer0(s).content.get<Surface>();
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::F32, false});
  // The left half is fully selected and the rest is not painted at all. Each half can therefore be
  // compared exactly, with the full correction on the left and the old pixels on the right.
  sel.fill_rect(Rect{0, 0, 48, 64}, std::array<float, 1>{1.0f});
  change_doc(s, [&](Document& d) { d.selection = sel; });
  const char* params = R"({"distortion": 60, "edge": "edgeExtension"})";
  edit_checks::edited(s, kId, parsed(params), "Lens Correction");
  const Rect canvas{0, 0, 96, 64};
  const Surface full = lens::correct(before, canvas, settings_of(params, canvas));
  const Surface& got = layer0(s).content.get<Surface>();
  EXPECT_EQ(got.read_region(Rect{0, 0, 48, 64}), full.read_region(Rect{0, 0, 48, 64}));
  EXPECT_EQ(got.read_region(Rect{48, 0, 96, 64}), before.read_region(Rect{48, 0, 96, 64}));
}

TEST(LensCmds, ASmartObjectGetsALensSmartFilterThatNeverHoldsAuto) {
  Session s;
  add_doc(s);
  change_doc(s, [&](Document& d) { d.metadata.exif = exif_block(240, 24); });
  SmartObject smart;
  // The link points to a path with no file, so the pixels come from the cache set on the next
  // line.
  smart.source = SmartSource(SmartLinked{"/nonexistent/brevanto-missing-contents.png"});
  smart.cache = checker(Rect{0, 0, 96, 64});
  Layer so = Layer::create("S", LayerContent(std::move(smart)));
  const LayerId sid = so.id;
  // The layer is copied into the document, not moved, so the cache of the local one can still be
  // read below as the unfiltered picture.
  change_doc(s, [&](Document& d) { d.layers.push_back(so); });
  s.active_state()->active_layer = sid;
  const Surface before = *so.content.get_if<LayerContent::Smart>()->cache;
  const std::string params = R"({"profile": "auto", "distortion": 30, "layer": )" + std::to_string(sid.value) + "}";
  edit_checks::edited(s, kId, parsed(params), "Lens Correction");
  const SmartObject& now = *s.active_state()->doc->layer(sid)->content.get_if<LayerContent::Smart>();
  ASSERT_EQ(now.smart_filters.size(), 1u);
  EXPECT_EQ(now.smart_filters[0].command, kId);
  const json::Value& stored = now.smart_filters[0].params;
  // The layer key chose the target of the command and is not a setting of the filter, so it is not
  // stored.
  EXPECT_EQ(stored.find("layer"), nullptr);
  EXPECT_EQ(*stored.find("profile"), json::Value(std::string("generic")));
  EXPECT_EQ(*stored.find("focalLength"), json::Value(24.0));
  const Rect canvas{0, 0, 96, 64};
  // Applies the stored parameters to the unfiltered cache without giving any EXIF, which must
  // produce the same pixels as the command did.
  const auto again = lens_cmds::apply_to_surface(kId, stored, before, canvas);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->read_region(canvas), now.cache->read_region(canvas));
  EXPECT_NE(again->read_region(canvas), before.read_region(canvas));
  // The result is empty for the id of another command and also for parameters the filter refuses.
  EXPECT_FALSE(lens_cmds::apply_to_surface("filter.blur.gaussianBlur", parsed("{}"), before, canvas));
  EXPECT_FALSE(lens_cmds::apply_to_surface(kId, parsed(R"({"edge": "grey"})"), before, canvas));
}

TEST(LensCmds, TheRowIsListedWithItsShortcut) {
  Session s;
  const auto listed = run(s, "command.list", parsed("{}"));
  ASSERT_TRUE(listed);
  const std::string text = json::write_compact(*listed);
  // The quotes are part of the searched text, so a longer id that contains this one does not
  // match.
  EXPECT_NE(text.find(R"("filter.lensCorrection")"), std::string::npos);
  EXPECT_NE(text.find("Cmd+Shift+R"), std::string::npos);
}

}  // namespace lens_cmds_test
}  // namespace brevanto
