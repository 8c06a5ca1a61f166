// The filter parameter record: every kind in its order with its JSON name, label, halo at
// zero fields and JSON text (one row per kind), the JSON rules of the record and of the
// records it holds, and the readers of lights, pins and paths with their messages.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "algo/filter/core/filter_params.hpp"
#include "algo/filter/core/image.hpp"
#include "algo/filter/core/params_ext.hpp"
#include "base/json.hpp"
#include "base/record.hpp"

namespace brevanto {
namespace filter_params_test {

namespace fk = filter_kinds;

// Goes through a json::Value, whose objects come out with their keys sorted, so the expected texts
// list keys alphabetically and "filter" lands among the fields ("angle", "distance", "filter").
// record::to_text keeps declaration order instead, so the two texts of one record are not
// interchangeable in a comparison. Callers may pass a kind's own struct, which converts to
// FilterParams on the way in.
std::string text(const FilterParams& p) { return json::write_compact(to_json(p)); }

// One expected row per kind. No field holds the kind's number: the row's index in kKinds is that
// number, so moving a row changes what it claims.
struct KindRow {
  // Built from an empty-braced kind, so the label, halo and JSON of the row are those of a filter
  // whose numbers are all zero and whose lists are empty.
  FilterParams params;
  // Expected from record::name_of for the kind; the same word stands as the value of "filter" in
  // the row's JSON, so a rename has to change both.
  const char* name;
  const char* label;
  // Compared as a whole, both members. Zero parameters do not mean a zero halo: gaussianBlur at
  // radius 0 still expects {false, 1} and reduceNoise {false, 35}. In the rows where the first
  // member is true the second is 0.
  Halo halo;
  // The complete text, not a part of it, so a field added to a kind, renamed or given another
  // default breaks its row here.
  const char* json;
};

// Rows in kind order; the JSON text lists the Part's fields with zero values, sorted.
const KindRow kKinds[] = {
    {filter_kinds::GaussianBlur{}, "gaussianBlur", "Gaussian Blur", {false, 1},
     R"({"filter":"gaussianBlur","radius":0.0})"},
    {filter_kinds::BoxBlur{}, "boxBlur", "Box Blur", {false, 1},
     R"({"filter":"boxBlur","radius":0.0})"},
    {filter_kinds::MotionBlur{}, "motionBlur", "Motion Blur", {false, 2},
     R"({"angle":0.0,"distance":0.0,"filter":"motionBlur"})"},
    {filter_kinds::RadialBlur{}, "radialBlur", "Radial Blur", {true, 0},
     R"({"amount":0.0,"centerX":0.0,"centerY":0.0,"filter":"radialBlur","method":"spin","quality":"draft"})"},
    {filter_kinds::SurfaceBlur{}, "surfaceBlur", "Surface Blur", {false, 1},
     R"({"filter":"surfaceBlur","radius":0.0,"threshold":0.0})"},
    {filter_kinds::UnsharpMask{}, "unsharpMask", "Unsharp Mask", {false, 1},
     R"({"amount":0.0,"filter":"unsharpMask","radius":0.0,"threshold":0.0})"},
    {filter_kinds::SmartSharpen{}, "smartSharpen", "Smart Sharpen", {false, 1},
     R"({"amount":0.0,"filter":"smartSharpen","radius":0.0,"reduceNoise":0.0})"},
    {filter_kinds::HighPass{}, "highPass", "High Pass", {false, 1},
     R"({"filter":"highPass","radius":0.0})"},
    {filter_kinds::AddNoise{}, "addNoise", "Add Noise", {false, 0},
     R"({"amount":0.0,"distribution":"uniform","filter":"addNoise","monochromatic":false,"seed":0})"},
    {filter_kinds::Median{}, "median", "Median", {false, 1},
     R"({"filter":"median","radius":0.0})"},
    {filter_kinds::DustAndScratches{}, "dustAndScratches", "Dust & Scratches", {false, 1},
     R"({"filter":"dustAndScratches","radius":0.0,"threshold":0.0})"},
    {filter_kinds::Minimum{}, "minimum", "Minimum", {false, 1},
     R"({"filter":"minimum","preserve":"squareness","radius":0.0})"},
    {filter_kinds::Maximum{}, "maximum", "Maximum", {false, 1},
     R"({"filter":"maximum","preserve":"squareness","radius":0.0})"},
    {filter_kinds::Offset{}, "offset", "Offset", {true, 0},
     R"({"filter":"offset","horizontal":0,"undefined":"wrap","vertical":0})"},
    {filter_kinds::Mosaic{}, "mosaic", "Mosaic", {false, 2},
     R"({"cellSize":0.0,"filter":"mosaic"})"},
    {filter_kinds::Emboss{}, "emboss", "Emboss", {false, 2},
     R"({"amount":0.0,"angle":0.0,"filter":"emboss","height":0.0})"},
    {filter_kinds::FindEdges{}, "findEdges", "Find Edges", {false, 1},
     R"({"filter":"findEdges"})"},
    {filter_kinds::Solarize{}, "solarize", "Solarize", {false, 0},
     R"({"filter":"solarize"})"},
    {filter_kinds::Invert{}, "invert", "Invert", {false, 0},
     R"({"filter":"invert"})"},
    {filter_kinds::Desaturate{}, "desaturate", "Desaturate", {false, 0},
     R"({"filter":"desaturate"})"},
    {filter_kinds::Twirl{}, "twirl", "Twirl", {true, 0},
     R"({"angle":0.0,"filter":"twirl"})"},
    {filter_kinds::Pinch{}, "pinch", "Pinch", {true, 0},
     R"({"amount":0.0,"filter":"pinch"})"},
    {filter_kinds::Spherize{}, "spherize", "Spherize", {true, 0},
     R"({"amount":0.0,"filter":"spherize","mode":"normal"})"},
    {filter_kinds::Wave{}, "wave", "Wave", {true, 0},
     R"({"amplitudeMax":0.0,"amplitudeMin":0.0,"filter":"wave","generators":0,"seed":0,"undefined":"wrap","waveType":"sine","wavelengthMax":0.0,"wavelengthMin":0.0})"},
    {filter_kinds::Ripple{}, "ripple", "Ripple", {true, 0},
     R"({"amount":0.0,"filter":"ripple","size":"small"})"},
    {filter_kinds::PolarCoordinates{}, "polarCoordinates", "Polar Coordinates", {true, 0},
     R"({"filter":"polarCoordinates","mode":"rectangularToPolar"})"},
    {filter_kinds::ColorHalftone{}, "colorHalftone", "Color Halftone", {false, 1},
     R"({"angles":[0.0,0.0,0.0,0.0],"filter":"colorHalftone","maxRadius":0.0})"},
    {filter_kinds::Crystallize{}, "crystallize", "Crystallize", {false, 4},
     R"({"cellSize":0.0,"filter":"crystallize","seed":0})"},
    {filter_kinds::Facet{}, "facet", "Facet", {false, 4},
     R"({"filter":"facet"})"},
    {filter_kinds::Fragment{}, "fragment", "Fragment", {false, 5},
     R"({"filter":"fragment"})"},
    {filter_kinds::Mezzotint{}, "mezzotint", "Mezzotint", {false, 0},
     R"({"filter":"mezzotint","kind":"fineDots","seed":0})"},
    {filter_kinds::Pointillize{}, "pointillize", "Pointillize", {false, 3},
     R"({"background":[0.0,0.0,0.0,0.0],"cellSize":0.0,"filter":"pointillize","seed":0})"},
    {filter_kinds::Diffuse{}, "diffuse", "Diffuse", {false, 2},
     R"({"filter":"diffuse","mode":"normal","seed":0})"},
    {filter_kinds::Extrude{}, "extrude", "Extrude", {false, 9},
     R"({"depth":0.0,"filter":"extrude","kind":"blocks","levelBased":false,"maskIncomplete":false,"seed":0,"size":0.0,"solidFront":false})"},
    {filter_kinds::OilPaint{}, "oilPaint", "Oil Paint", {false, 17},
     R"({"angle":0.0,"bristleDetail":0.0,"cleanliness":0.0,"filter":"oilPaint","lighting":false,"scale":0.0,"shine":0.0,"stylization":0.0})"},
    {filter_kinds::Tiles{}, "tiles", "Tiles", {true, 0},
     R"({"background":[0.0,0.0,0.0,0.0],"count":0,"fill":"background","filter":"tiles","foreground":[0.0,0.0,0.0,0.0],"maxOffset":0.0,"seed":0})"},
    {filter_kinds::TraceContour{}, "traceContour", "Trace Contour", {false, 2},
     R"({"filter":"traceContour","level":0.0,"upper":false})"},
    {filter_kinds::Wind{}, "wind", "Wind", {false, 17},
     R"({"filter":"wind","fromRight":false,"method":"wind","seed":0})"},
    {filter_kinds::Displace{}, "displace", "Displace", {true, 0},
     R"({"filter":"displace","horizontal":0.0,"stretch":false,"undefined":"wrap","vertical":0.0})"},
    {filter_kinds::Shear{}, "shear", "Shear", {true, 0},
     R"({"filter":"shear","points":[],"undefined":"wrap"})"},
    {filter_kinds::ZigZag{}, "zigZag", "ZigZag", {true, 0},
     R"({"amount":0.0,"filter":"zigZag","ridges":0.0,"style":"aroundCenter"})"},
    {filter_kinds::Fibers{}, "fibers", "Fibers", {false, 0},
     R"({"background":[0.0,0.0,0.0,0.0],"filter":"fibers","foreground":[0.0,0.0,0.0,0.0],"seed":0,"strength":0.0,"variance":0.0})"},
    {filter_kinds::LensFlare{}, "lensFlare", "Lens Flare", {false, 0},
     R"({"brightness":0.0,"centerX":0.0,"centerY":0.0,"filter":"lensFlare","lens":"zoom"})"},
    {filter_kinds::LightingEffects{}, "lightingEffects", "Lighting Effects", {false, 2},
     R"({"ambience":0.0,"exposure":0.0,"filter":"lightingEffects","gloss":0.0,"height":0.0,"lights":[],"metallic":0.0,"texture":"none","whiteIsHigh":false})"},
    {filter_kinds::Relight{}, "relight", "Relight", {false, 0},
     R"({"ambient":0.0,"angle":0.0,"elevation":0.0,"filter":"relight","intensity":0.0,"softness":0.0,"warmth":0.0})"},
    {filter_kinds::ReduceNoise{}, "reduceNoise", "Reduce Noise", {false, 35},
     R"({"filter":"reduceNoise","preserveDetails":0.0,"reduceColorNoise":0.0,"removeJpegArtifact":false,"sharpenDetails":0.0,"strength":0.0})"},
    {filter_kinds::SmartBlur{}, "smartBlur", "Smart Blur", {false, 1},
     R"({"filter":"smartBlur","mode":"normal","quality":"low","radius":0.0,"threshold":0.0})"},
    {filter_kinds::LensBlur{}, "lensBlur", "Lens Blur", {false, 1},
     R"({"blades":0,"brightness":0.0,"curvature":0.0,"depth":"none","distribution":"uniform","filter":"lensBlur","focalDistance":0.0,"invertDepth":false,"monochromatic":false,"noise":0.0,"radius":0.0,"rotation":0.0,"seed":0,"threshold":0.0})"},
    {filter_kinds::ShapeBlur{}, "shapeBlur", "Shape Blur", {false, 1},
     R"({"filter":"shapeBlur","radius":0.0,"shape":"circle"})"},
    {filter_kinds::TiltShift{}, "tiltShift", "Tilt-Shift", {false, 3},
     R"({"angle":0.0,"blur":0.0,"centerX":0.0,"centerY":0.0,"filter":"tiltShift","focus":0.0,"transition":0.0})"},
    {filter_kinds::IrisBlur{}, "irisBlur", "Iris Blur", {false, 3},
     R"({"filter":"irisBlur","pins":[]})"},
    {filter_kinds::FieldBlur{}, "fieldBlur", "Field Blur", {false, 3},
     R"({"filter":"fieldBlur","pins":[]})"},
    {filter_kinds::SpinBlur{}, "spinBlur", "Spin Blur", {true, 0},
     R"({"filter":"spinBlur","pins":[]})"},
    {filter_kinds::PathBlur{}, "pathBlur", "Path Blur", {false, 2},
     R"({"filter":"pathBlur","paths":[]})"},
    {filter_kinds::Custom{}, "custom", "Custom", {false, 3},
     R"({"filter":"custom","kernel":[],"offset":0.0,"scale":0.0})"},
    {filter_kinds::HsbHsl{}, "hsbHsl", "HSB/HSL", {false, 0},
     R"({"filter":"hsbHsl","input":"rgb","output":"rgb"})"},
    {filter_kinds::ColorToAlpha{}, "colorToAlpha", "Color to Alpha", {false, 0},
     R"({"color":[0.0,0.0,0.0,0.0],"filter":"colorToAlpha","opacityThreshold":0.0,"transparencyThreshold":0.0})"},
    {filter_kinds::DeInterlace{}, "deInterlace", "De-Interlace", {false, 2},
     R"({"eliminateEven":false,"filter":"deInterlace","interpolate":false})"},
    {filter_kinds::NtscColors{}, "ntscColors", "NTSC Colors", {false, 0},
     R"({"filter":"ntscColors"})"},
    {filter_kinds::FilterGallery{}, "filterGallery", "Filter Gallery", {false, 0},
     R"({"effects":[],"filter":"filterGallery"})"},
};

// Walks the table by index and takes the index as the expected kind value. A new kind therefore
// needs its row at the same place as in the kind list; put in the middle, it shifts the number of
// each kind after it, and a row appended at the end instead would make the rows from that place on
// fail.
TEST(FilterParams, EveryKindInOrderWithNameLabelHaloAndJson) {
  // Stops the test when the counts differ. With a row left out, the loop would otherwise report a
  // mismatch for each later row and hide the simple cause.
  ASSERT_EQ(std::size(kKinds), kFilterKinds);
  for (std::size_t i = 0; i < std::size(kKinds); ++i) {
    const KindRow& r = kKinds[i];
    // Names the row in failure messages, since the checks below are the same lines for each kind.
    SCOPED_TRACE(r.name);
    EXPECT_EQ(static_cast<std::size_t>(r.params.kind()), i);
    EXPECT_EQ(record::name_of(r.params.kind()), r.name);
    EXPECT_EQ(r.params.label(), r.label);
    EXPECT_EQ(r.params.halo(), r.halo);
    EXPECT_EQ(text(r.params), r.json);
  }
}

// Floats keep a decimal point even when whole (45 is written 45.0), while integer fields such as a
// seed or an offset have none. The inputs 45 and 12.5 are exact in binary, so their texts show no
// rounding digits.
TEST(FilterParams, JsonExamplesAndNumberRules) {
  EXPECT_EQ(text(fk::MotionBlur{45.0f, 12.5f}),
            R"({"angle":45.0,"distance":12.5,"filter":"motionBlur"})");
  // Covers the remaining value types in one record: an enum is written by its name, a bool as true
  // or false, an integer without a fraction.
  EXPECT_EQ(text(fk::AddNoise{12.5f, Distribution::Gaussian, true, 7}),
            R"({"amount":12.5,"distribution":"gaussian","filter":"addNoise","monochromatic":true,"seed":7})");
  // A float is widened, never shortened; NaN and infinities are null.
  EXPECT_EQ(text(fk::GaussianBlur{0.1f}), R"({"filter":"gaussianBlur","radius":0.10000000149011612})");
  // The null is one-way: the float reader refuses null ("expected f32", among the refusals below),
  // so a record with a NaN in such a field does not come back from its own text.
  EXPECT_EQ(text(fk::GaussianBlur{std::numeric_limits<float>::quiet_NaN()}),
            R"({"filter":"gaussianBlur","radius":null})");
  EXPECT_EQ(text(fk::Offset{-3, 4, UndefinedAreas::Transparent}),
            R"({"filter":"offset","horizontal":-3,"undefined":"transparent","vertical":4})");
  // Written directly as text the members keep declaration order, "filter" first.
  EXPECT_EQ(record::to_text(FilterParams(fk::MotionBlur{1.0f, 2.0f})),
            R"({"filter":"motionBlur","angle":1.0,"distance":2.0})");
}

// Fields that hold more than a number: lists, shared images, nested records and name-to-number
// maps.
TEST(FilterParams, ListsAndMapsInTheJsonForm) {
  fk::IrisBlur iris;
  // An empty list is written as [] and its key stays; empty fields are not dropped.
  EXPECT_EQ(text(iris), R"({"filter":"irisBlur","pins":[]})");
  fk::Custom custom;
  // The writer neither checks nor trims the length of the kernel: 30 values go in and 30 come out.
  custom.kernel.assign(30, 1.0f);
  const json::Value v = to_json(custom);
  EXPECT_EQ(v.if_object()->at("kernel").if_array()->size(), 30u);

  // A depth map is never written; copies share it.
  fk::LensBlur lens;
  lens.radius = 15.0f;
  // Taken before the map is set, as the text to compare with afterwards. The radius is set so that
  // the text differs from that of a default record.
  const std::string bare = text(lens);
  lens.depthMap = std::make_shared<image::Image>(image::Image{{0.5f}, Rect{0, 0, 1, 1}, 1});
  // Equal texts mean that a map is lost without a sign when a record is stored as JSON; whoever
  // reads it back has to attach the map again.
  EXPECT_EQ(text(lens), bare);
  fk::Displace d;
  d.map = lens.depthMap;
  const FilterParams a(d);
  const FilterParams b = a;
  // Compares addresses, not samples: a copy that duplicated the image would hold equal samples and
  // still fail here. Since the image is shared, a change made through one copy would be seen by
  // the others.
  EXPECT_EQ(b.get<fk::Displace>()->map.get(), a.get<fk::Displace>()->map.get());

  fk::LightingEffects le;
  le.lights.push_back(Light{});
  // Kept in a named value because the reference on the next line points into it; taken from a
  // temporary, that reference would dangle.
  const json::Value lv = to_json(le);
  const json::Object& light = *lv.if_object()->at("lights").if_array()->at(0).if_object();
  // The 13 are kind, x, y, z, targetX, targetY, angle, elevation, color, intensity, cone, hotspot
  // and radius. A nested record gets no "filter" key, which would make 14.
  EXPECT_EQ(light.size(), 13u);
  EXPECT_EQ(json::write_compact(light.at("kind")), R"("spot")");
  EXPECT_EQ(json::write_compact(light.at("color")), "[1.0,1.0,1.0]");

  // A default path is not an empty one: it has two points, each written as an [x, y] pair and not
  // as an object. 0.2 and 0.8 have no exact float, so their widened digits appear, while 0.5 is
  // exact. The two raw strings join in the middle of the second point.
  fk::PathBlur path;
  path.paths.push_back(BlurPath{});
  EXPECT_EQ(text(path),
            R"({"filter":"pathBlur","paths":[{"points":[[0.20000000298023224,0.5],[0.800000011920929,0.5)"
            R"(]],"speed":50.0,"taper":0.0}]})");

  // Two different "filter" keys meet in this text: the inner one names the effect (sumiE), the
  // outer one the kind (filterGallery). Only the effect's filter and one value are set, so the
  // colours shown are the defaults of GalleryEffect; 0.62 appears widened as 0.6200000047683716.
  fk::FilterGallery g;
  g.effects.push_back(GalleryEffect{GalleryFilter::SumiE, {{"strokeWidth", 10.0f}}});
  EXPECT_EQ(text(g),
            R"({"effects":[{"background":[1.0,1.0,1.0,1.0],"color":[0.0,0.6200000047683716,1.0,1.0],)"
            R"("filter":"sumiE","foreground":[0.0,0.0,0.0,1.0],"values":{"strokeWidth":10.0}}],"filter":"filterGallery"})");
}

// The label depends on the number of effects: none gives the kind's own label, exactly one gives
// that effect's label, and two give the kind's label again.
TEST(FilterParams, GalleryLabel) {
  fk::FilterGallery g;
  EXPECT_EQ(FilterParams(g).label(), "Filter Gallery");
  g.effects.push_back(GalleryEffect{GalleryFilter::OceanRipple, {}});
  EXPECT_EQ(FilterParams(g).label(), "Ocean Ripple");
  g.effects.push_back(GalleryEffect{GalleryFilter::Glass, {}});
  EXPECT_EQ(FilterParams(g).label(), "Filter Gallery");
}

// The debug text has the JSON name of the kind, then the fields in declaration order rather than
// sorted.
TEST(FilterParams, DebugTextComesFromTheFieldList) {
  EXPECT_EQ(to_string(FilterParams(fk::MotionBlur{45.0f, 12.5f})),
            "motionBlur { angle: 45.0, distance: 12.5 }");
  // Two spaces are right: one follows the opening brace, one precedes the closing brace, and with
  // no fields nothing stands between them.
  EXPECT_EQ(to_string(FilterParams(fk::Invert{})), "invert {  }");
}

// ---- Readers of the extended types --------------------------------------------------------

template <class T>
record::Result<T> from_text(std::string_view t) {
  // T cannot be deduced from the text, so each call names the record it wants; the result holds
  // either that record or an error with a message.
  return record::read_text<T>(t);
}

// A record can be given as an object or as an array. Keys left out of the object take their
// defaults; an array fills the fields in declaration order and leaves the rest at their defaults,
// so "[0.1]" sets x alone.
TEST(ParamsExt, ObjectAndArrayForms) {
  auto f = from_text<FieldPin>("{}");
  ASSERT_TRUE(f);
  EXPECT_EQ(*f, (FieldPin{0.5f, 0.5f, 15.0f}));
  f = from_text<FieldPin>("[0.1]");
  ASSERT_TRUE(f);
  EXPECT_EQ(*f, (FieldPin{0.1f, 0.5f, 15.0f}));
  // Unknown keys are passed over without an error, and an integer is accepted where a float is
  // expected.
  f = from_text<FieldPin>(R"({"blur": 3, "other": "skipped"})");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->blur, 3.0f);

  // In the array form an enum stands in its place by name: kind is the first field of Light and x
  // the second. The eleven fields after them must equal those of a default Light.
  auto l = from_text<Light>(R"(["point", 0.1])");
  ASSERT_TRUE(l);
  Light want;
  want.kind = LightKind::Point;
  want.x = 0.1f;
  EXPECT_EQ(*l, want);

  auto p = from_text<BlurPath>("{}");
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, BlurPath{});
  // Leaving "points" out gives the two default points, not an empty list.
  EXPECT_EQ(p->points.size(), 2u);
}

// The messages are compared word for word, so a changed wording in a reader fails here even if the
// input is still refused.
TEST(ParamsExt, RefusalsWithTheirMessages) {
  struct Case {
    const char* what;
    // Owns its text, because the message comes from a result that is gone once the row is built.
    std::string got;
    const char* want;
  };
  // Returns "ok" for an accepted text, so an input that should be refused and is not shows up as a
  // plain mismatch instead of asking a good result for its error.
  auto msg = [](auto r) { return r ? std::string("ok") : r.error().message(); };
  // The texts are read while this array is built; the loop below only compares. Only the
  // duplicate-field messages carry a position: in {"x":0.3,"x":0.4} the brace is column 1, the
  // first key 2 to 4, the colon 5, the number 6 to 8 and the comma 9, so the second key opens at
  // column 10.
  const Case cases[] = {
      {"too long", msg(from_text<FieldPin>("[0.1, 0.2, 3, 4]")),
       "invalid length 4, expected fewer elements in array"},
      {"duplicate", msg(from_text<IrisPin>(R"({"x":0.3,"x":0.4})")),
       "duplicate field `x` at line 1 column 10"},
      {"spin duplicate", msg(from_text<SpinPin>(R"({"x":0.3,"x":0.4})")),
       "duplicate field `x` at line 1 column 10"},
      {"not a record", msg(from_text<Light>("5")), "invalid type: integer `5`, expected struct Light"},
      {"iris", msg(from_text<IrisPin>("true")), "invalid type: boolean `true`, expected struct IrisPin"},
      {"field", msg(from_text<FieldPin>(R"("x")")), "invalid type: string \"x\", expected struct FieldPin"},
      {"spin", msg(from_text<SpinPin>("null")), "invalid type: null, expected struct SpinPin"},
      {"path", msg(from_text<BlurPath>("1.5")), "invalid type: floating point `1.5`, expected struct BlurPath"},
      {"number field", msg(from_text<FieldPin>(R"({"x":"a"})")), "invalid type: string \"a\", expected f32"},
      {"null number", msg(from_text<FieldPin>(R"({"x":null})")), "invalid type: null, expected f32"},
      {"kind case", msg(from_text<LightKind>(R"("Spot")")),
       "unknown variant `Spot`, expected one of `spot`, `point`, `infinite`"},
      {"kind map", msg(from_text<LightKind>(R"({"spot":null,"point":null})")),
       "invalid value: map, expected map with a single key"},
      {"kind empty map", msg(from_text<LightKind>("{}")), "invalid value: map, expected map with a single key"},
      {"kind type", msg(from_text<LightKind>("3")), "invalid type: integer `3`, expected string or map"},
      {"kind value", msg(from_text<LightKind>(R"({"spot":1})")), "invalid type: integer `1`, expected unit"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  // The one map form that is accepted, against the refusals above: exactly one key, a lower-case
  // variant name, with null as its value. It means the same as the plain string "infinite".
  auto k = from_text<LightKind>(R"({"infinite":null})");
  ASSERT_TRUE(k);
  EXPECT_EQ(*k, LightKind::Infinite);
}

}  // namespace filter_params_test
}  // namespace brevanto
