// The Image menu through Session::dispatch: every command's cases as one table (result
// JSON or message text, one undo step whose undo gives back an equal document, or nothing
// changed), then the behaviour behind the results: kernels chosen and masks always
// bilinear, samplers, pixels kept outside the canvas, the 32-bit move refusal, bit depths
// against their formulas, Duplicate's fresh ids, and Canvas Size and Trim against
// ImageMagick's -extent and -trim.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "algo/filter/core/driver.hpp"
#include "algo/resample/resample.hpp"
#include "base/sanitizers.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/ppm.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/annex/comps.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/effects/effects.hpp"
#include "doc/content/vector.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/editing/canvas_geom.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/commands/image/image_cmds.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "vector/shape_render.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace image_cmds_test {

using edit_checks::parsed;
using edit_checks::run;
namespace fs = std::filesystem;

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, false};

// 200 x 100 RGB: a locked red Background over the canvas, a layer "A" with a blue square
// and a mask hiding its left half, an alpha channel.
Document fixture() {
  Document d = Document::create("Poster", 200, 100, ColorMode::Rgb, SampleType::U8);
  Layer bg = Layer::raster("Background", kRgba8);
  bg.content.get<Surface>().fill_rect({0, 0, 200, 100}, std::array<float, 4>{1, 0, 0, 1});
  bg.locks.transparency = bg.locks.position = true;
  d.layers.push_back(bg);
  Layer a = Layer::raster("A", kRgba8);
  a.content.get<Surface>().fill_rect({40, 20, 80, 60}, std::array<float, 4>{0, 0, 1, 1});
  a.mask = LayerMask::reveal_all();
  a.mask->surface.fill_rect({0, 0, 60, 100}, std::array<float, 1>{0});
  d.layers.push_back(a);
  AlphaChannel ch;
  ch.name = "Alpha 1";
  ch.surface.fill_rect({10, 10, 30, 30}, std::array<float, 1>{1});
  d.channels.push_back(ch);
  return d;
}

// The fixture with a selection over r.
Document with_selection(const Rect& r) {
  Document d = fixture();
  d.selection = Surface(kGray8);
  d.selection->fill_rect(r, std::array<float, 1>{1});
  return d;
}

TEST(ImageCmds, TableIsRegisteredInTheFamilyOrder) {
  const auto pos = registry().position("image.imageSize");
  ASSERT_TRUE(pos);
  const char* ids[] = {"image.imageSize",   "image.canvasSize",  "image.crop",           "image.trim",
                       "image.mode.rgb",    "image.mode.grayscale", "image.mode.cmyk", "image.mode.lab",
                       "image.mode.bits8",  "image.mode.bits16", "image.mode.bits32",    "image.duplicate"};
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    ASSERT_LT(*pos + i, registry().specs.size());
    EXPECT_EQ(registry().specs[*pos + i].id, ids[i]);
  }
  Session s;
  EXPECT_EQ(s.disabled_reason_with("image.crop", json::Value()), "no document open");
}

struct Row {
  const char* id;
  const char* params;
  std::string want;        // the result as compact JSON, or the error text
  const char* label;       // the undo step; "" when nothing is recorded
  bool error = false;
};

TEST(ImageCmds, EveryCaseThroughDispatch) {
  const std::string budget =
      " megapixels; resampling at this bit depth is limited to 2147 megapixels. Choose a smaller size";
  const std::string crop_bad = "invalid parameters for `image.crop`: ";
  const Row rows[] = {
      // Image Size
      {"image.imageSize", R"({"width":50})", R"({"height":25,"width":50})", "Image Size"},
      {"image.imageSize", R"({"width":0.4,"height":-3})", R"({"height":1,"width":1})", "Image Size"},
      {"image.imageSize", R"({"width":1e308,"height":-1e308})", R"({"height":1,"width":300000})", "Image Size"},
      // A side at or below 0 is held at 1, as the command's rule states (a side given alone
      // keeps the proportions first).
      {"image.imageSize", R"({"width":-5})", R"({"height":1,"width":1})", "Image Size"},
      {"image.imageSize", R"({"height":0})", R"({"height":1,"width":1})", "Image Size"},
      {"image.imageSize", R"({"width":400000,"height":300000})",
       "invalid parameters for `image.imageSize`: 300000 x 300000 px is 90000" + budget +
           ", or turn Resample off to change only the resolution",
       "", true},
      {"image.imageSize", R"({"width":100000,"height":30000,"resample":"lanczos"})",
       "invalid parameters for `image.imageSize`: 100000 x 30000 px is 3000" + budget +
           ", or turn Resample off to change only the resolution",
       "", true},
      {"image.imageSize", R"({"width":400000,"height":9,"resample":"none","resolution":300})",
       R"({"height":100,"width":200})", "Image Size"},
      {"image.imageSize", R"({"width":"wide","resample":7,"resolution":"x"})",
       "invalid parameters for `image.imageSize`: `width`: invalid type: string \"wide\", expected f64", "", true},
      {"image.imageSize", R"({"width":300,"resample":"Bicubic"})", R"({"height":150,"width":300})", "Image Size"},
      {"image.imageSize", R"({"height":10,"resample":"automatic","resolution":99999})", R"({"height":10,"width":20})",
       "Image Size"},
      // Canvas Size
      {"image.canvasSize", R"({"width":300,"height":100})", R"({"height":100,"offset":[50,0],"width":300})",
       "Canvas Size"},
      {"image.canvasSize", R"({"width":201,"height":99})", R"({"height":99,"offset":[1,-1],"width":201})",
       "Canvas Size"},
      {"image.canvasSize", R"({"relative":true,"width":-50})", R"({"height":100,"offset":[-25,0],"width":150})",
       "Canvas Size"},
      {"image.canvasSize", R"({"relative":true,"height":-500})", R"({"height":1,"offset":[0,-50],"width":200})",
       "Canvas Size"},
      {"image.canvasSize", R"({"width":0,"height":-1e308})", R"({"height":1,"offset":[-100,-50],"width":1})",
       "Canvas Size"},
      {"image.canvasSize", R"({"anchor":"bottomRight","width":250,"height":120})",
       R"({"height":120,"offset":[50,20],"width":250})", "Canvas Size"},
      {"image.canvasSize", R"({"anchor":"Center","width":-7,"relative":1,"extensionColor":"##00ff00"})",
       "invalid parameters for `image.canvasSize`: `relative`: invalid type: integer `1`, expected a boolean", "", true},
      {"image.canvasSize", R"({"anchor":"Center","width":-7,"extensionColor":"##00ff00"})",
       R"({"height":100,"offset":[-100,0],"width":1})", "Canvas Size"},
      {"image.canvasSize", R"({"width":"32"})",
       "invalid parameters for `image.canvasSize`: `width`: invalid type: string \"32\", expected f64", "", true},
      // Crop
      {"image.crop", R"({"x":10,"y":5,"width":50,"height":40})",
       R"({"documentHeight":40,"documentWidth":50,"height":40,"resolution":72.0,"width":50,"x":10,"y":5})", "Crop"},
      {"image.crop", R"({"x":-10,"y":-5,"width":220,"height":110,"angle":360})",
       R"({"documentHeight":110,"documentWidth":220,"height":110,"resolution":72.0,"width":220,"x":-10,"y":-5})",
       "Crop"},
      {"image.crop", R"({"x":0,"y":0,"width":100,"height":50,"targetWidth":20,"targetHeight":10,"resolution":150,"resample":"none "})",
       R"({"documentHeight":10,"documentWidth":20,"height":50,"resolution":150.0,"width":100,"x":0,"y":0})", "Crop"},
      {"image.crop", R"({"x":0,"y":0,"width":0,"height":10})",
       "nothing to crop: pass x/y/width/height or make a selection", "", true},
      {"image.crop", R"({"x":1,"y":1,"width":300001,"height":2})",
       crop_bad + "300001 x 2 exceeds the 300000 px limit per side", "", true},
      {"image.crop", R"({"x":2147483000,"y":0,"width":1000,"height":10})",
       crop_bad + "`x` + `width` = 2147484000 is outside the 32-bit coordinate range", "", true},
      {"image.crop", R"({"x":0,"y":2147483000,"width":10,"height":1000})",
       crop_bad + "`y` + `height` = 2147484000 is outside the 32-bit coordinate range", "", true},
      {"image.crop", R"({"x":3000000000,"y":0,"width":10,"height":10})",
       crop_bad + "`x` = 3000000000 is outside the 32-bit coordinate range", "", true},
      {"image.crop", R"({"x":0,"y":0,"width":10,"height":10,"targetWidth":100.0,"targetHeight":5})",
       crop_bad + "`targetWidth` = 100.0 must be a whole number of pixels from 1 to 300000", "", true},
      {"image.crop", R"({"x":0,"y":0,"width":10,"height":10,"targetHeight":300001,"targetWidth":5})",
       crop_bad + "`targetHeight` = 300001 must be a whole number of pixels from 1 to 300000", "", true},
      {"image.crop", R"({"x":0,"y":0,"width":10,"height":10,"targetWidth":10})",
       crop_bad + "`targetWidth` and `targetHeight` go together", "", true},
      {"image.crop", R"({"x":0,"y":0,"width":10,"height":10,"resolution":0.5})",
       crop_bad + "`resolution` = 0.5 must be a number of pixels per inch from 1 to 10000", "", true},
      {"image.crop", R"({"x":0,"y":0,"width":10,"height":10,"resample":5})",
       crop_bad + "`resample` must be a string", "", true},
      {"image.crop", R"({"x":0,"y":0,"width":10,"height":10,"targetWidth":4,"targetHeight":4,"resample":"none"})",
       crop_bad + "a `targetWidth` x `targetHeight` crop needs resampling: `resample` can't be \"none\"", "", true},
      {"image.crop", R"({"x":0,"y":0,"width":10,"height":10,"targetWidth":100000,"targetHeight":30000})",
       crop_bad + "100000 x 30000 px is 3000" + budget, "", true},
      {"image.crop", R"({"x":0,"y":0,"width":10,"height":10,"angle":"up"})",
       crop_bad + "`angle` must be a number of degrees", "", true},
      {"image.crop", R"({"x":0,"y":0,"width":10,"height":10,"angle":3600.5})",
       crop_bad + "`angle` must be a finite number of degrees within ±3600", "", true},
      {"image.crop", R"({"x":0,"y":0,"angle":30})",
       crop_bad + "an `angle` needs an explicit `x`, `y`, `width` and `height`", "", true},
      {"image.crop", R"({"x":2000000000,"y":0,"width":10,"height":10,"angle":10})",
       crop_bad + "the rotated frame is outside the 32-bit coordinate range", "", true},
      {"image.crop", R"({"x":0,"y":0,"width":10,"height":10,"angle":-30.5})",
       R"({"angle":-30.5,"documentHeight":10,"documentWidth":10,"height":10,"resolution":72.0,"width":10,"x":0,"y":0})",
       "Crop"},
      {"image.crop", R"({"x":-2147483648,"y":0,"width":10,"height":10})",
       crop_bad + "the crop origin (-2147483648, 0) can't be moved to (0, 0) within the 32-bit coordinate range",
       "", true},
      // Trim: the opaque Background leaves nothing to trim, still one step.
      {"image.trim", R"({})", R"({"height":100,"width":200,"x":0,"y":0})", "Trim"},
      // Bit depth and mode
      {"image.mode.bits16", R"({})", "null", "Bit Depth"},
      {"image.mode.bits8", R"({"ignored":1})", "null", ""},
      {"image.mode.rgb", R"({})", "null", ""},
      {"image.mode.grayscale", R"({"intent":"perceptual","bpc":false})",
       R"~({"bpc":false,"intent":"perceptual","profile":"sGray (sRGB tone curve, Brevanto)"})~", "Mode Change"},
      {"image.mode.lab", R"({"intent":"sideways"})",
       "unknown intent `sideways` (perceptual|relative|saturation|absolute)", "", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.id) + " " + row.params);
    Session s;
    s.add_document(fixture());
    const auto before = edit_checks::snapshot(s);
    const auto r = run(s, row.id, parsed(row.params));
    if (row.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), row.want);
      edit_checks::expect_unchanged(s, before);
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(json::write_compact(*r), row.want);
    if (*row.label == '\0')
      edit_checks::expect_unchanged(s, before);
    else
      edit_checks::expect_one_step(s, before, row.label);
  }
  // Without a document every row is refused by its enable test.
  Session empty;
  EXPECT_EQ(run(empty, "image.imageSize", parsed("{}")).error(), "command `image.imageSize` is not available right now: no document open");
}

// A layer whose pixels reach far past a small canvas: Image Size resamples the canvas
// only (what lies beyond is cut off), so the budget of the new canvas bounds what is made;
// the old content, resampled whole, would have been 1435904 x 18176 px. A 1 x 1 canvas
// resampled to 71 x 71 gives 71 x 71 of the canvas pixel; undo gives the content back.
TEST(ImageCmds, ImageSizeResamplesOnlyTheCanvasOfContentReachingPastIt) {
  Document d;
  d.width = 1;
  d.height = 1;
  Layer a = Layer::raster("A", kRgba8);
  a.content.get<Surface>().fill_rect({0, 0, 20000, 256}, std::array<float, 4>{1, 0, 0, 1});
  a.mask = LayerMask::reveal_all();
  a.mask->surface.fill_rect({0, 0, 300, 300}, std::array<float, 1>{0.5f});
  d.layers.push_back(a);
  Session s;
  s.add_document(d);
  ASSERT_TRUE(run(s, "image.imageSize", parsed(R"({"width":71,"height":71,"resample":"bilinear"})")));
  const Layer& got = s.active_state()->doc->layers[0];
  EXPECT_EQ(got.content.get<Surface>().content_bounds(), (Rect{0, 0, 71, 71}));
  EXPECT_EQ(got.content.get<Surface>().rgba(70, 70), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(got.mask->surface.content_bounds(), (Rect{0, 0, 71, 71}));
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.active_state()->doc->layers[0].content.get<Surface>(), d.layers[0].content.get<Surface>());
  // A crop with a target size that keeps the cropped pixels resamples its canvas only too.
  ASSERT_TRUE(run(s, "image.crop",
                  parsed(R"({"x":0,"y":0,"width":1,"height":1,"deleteCroppedPixels":false,)"
                         R"("targetWidth":50,"targetHeight":50})")));
  EXPECT_EQ(s.active_state()->doc->layers[0].content.get<Surface>().content_bounds(), (Rect{0, 0, 50, 50}));
}

// ---- What the results stand for -----------------------------------------------------------

const Surface& pixels_of(const Session& s, std::size_t i) {
  return s.active_state()->doc->layers[i].content.get<Surface>();
}

TEST(ImageCmds, ImageSizePicksKernelsAndResamplesMasksBilinear) {
  struct Case {
    const char* params;
    resample::ResampleMethod colour;
  };
  const Case cases[] = {
      {R"({"width":300,"resample":"nearestNeighbor"})", resample::ResampleMethod::Nearest},
      {R"({"width":300,"resample":"automatic"})", resample::ResampleMethod::PreserveDetails},
      {R"({"width":120,"height":100,"resample":"automatic"})", resample::ResampleMethod::BicubicSharper},
      {R"({"width":120,"resample":"foo"})", resample::ResampleMethod::Bicubic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Session s;
    const Document d = fixture();
    s.add_document(d);
    s.active_state()->samplers = {{150.5, 50.5}, {199.5, 99.5}};
    ASSERT_TRUE(run(s, "image.imageSize", parsed(c.params)));
    const Document& after = *s.active_state()->doc;
    const double sx = after.width / 200.0, sy = after.height / 100.0;
    const Rect edge{0, 0, 200, 100};
    const Layer& a = after.layers[1];
    EXPECT_EQ(a.content.get<Surface>(),
              resample::resize(d.layers[1].content.get<Surface>(), c.colour, edge, sx, sy));
    EXPECT_EQ(a.mask->surface,
              resample::resize(d.layers[1].mask->surface, resample::ResampleMethod::Bilinear, edge, sx, sy));
    EXPECT_EQ(after.channels[0].surface,
              resample::resize(d.channels[0].surface, resample::ResampleMethod::Bilinear, edge, sx, sy));
    // Samplers scale with the image; none leaves the canvas here.
    ASSERT_EQ(s.active_state()->samplers.size(), 2u);
    EXPECT_DOUBLE_EQ(s.active_state()->samplers[0].first, 150.5 * sx);
  }
}

// Stand-ins for the families that fill the text and smart-object slots and for the Image
// Size sharpening: they count their calls; the smart-object render always fails.
namespace stand_in {
int text_calls = 0, smart_calls = 0, sharpen_calls = 0;
float sharpen_radius = 0.0f, sharpen_amount = 0.0f;
void refresh_text(const Document&, Layer&) { ++text_calls; }
std::expected<void, EngineError> refresh_smart(Document&, LayerId) {
  ++smart_calls;
  return std::unexpected(EngineError::failed("contents missing"));
}
Surface unsharp(const Surface& s, const Rect&, float amount, float radius, float) {
  ++sharpen_calls, sharpen_amount = amount, sharpen_radius = radius;
  return s;
}
commands::FamilyServices services() {
  text_calls = smart_calls = sharpen_calls = 0;
  commands::FamilyServices f = commands::family_services();
  f.refresh_text = &refresh_text;
  f.refresh_smart = &refresh_smart;
  return f;
}
// The family services' stand-ins and the sharpening's, while it lives.
struct Scopes {
  const commands::FamilyServicesScope services{stand_in::services()};
  const image_cmds::DetailSharpeningScope sharpening{&unsharp};
};
}  // namespace stand_in

Knot corner(double x, double y) { return Knot{{x, y}, {x, y}, {x, y}, false}; }

// The fixture with every other plane Image Size resamples: a quick mask, a selection, a
// smart object (its render and its filter mask), a filled rectangle shape and a text
// layer with a render.
Document every_plane() {
  Document d = with_selection({20, 20, 120, 70});
  d.quick_mask = AlphaChannel{};
  d.quick_mask->surface.fill_rect({0, 0, 100, 50}, std::array<float, 1>{0.5f});
  SmartObject smart;
  smart.cache = Surface(kRgba8);
  smart.cache->fill_rect({100, 0, 200, 100}, std::array<float, 4>{0, 1, 0, 1});
  smart.filter_mask = LayerMask::reveal_all();
  smart.filter_mask->surface.fill_rect({150, 0, 200, 100}, std::array<float, 1>{0});
  d.layers.push_back(Layer::create("O", smart));
  ShapeLayer shape;
  shape.path.subpaths.push_back(
      Subpath{true, {corner(10, 10), corner(90, 10), corner(90, 60), corner(10, 60)}, PathOp::Combine});
  shape.fill = Fill{Fill::Solid{Color{ColorMode::Rgb, {1, 1, 0, 0}, 1}}};
  d.layers.push_back(Layer::create("S", shape));
  TextLayer text;
  text.cache = Surface(kRgba8);
  text.cache->fill_rect({0, 80, 50, 100}, std::array<float, 4>{1, 1, 1, 1});
  d.layers.push_back(Layer::create("T", text));
  return d;
}

TEST(ImageCmds, ImageSizeResamplesEveryPlaneAndRendersDerivedLayersAgain) {
  const stand_in::Scopes scope;
  Session s;
  const Document d = every_plane();
  s.add_document(d);
  // Preserve details enlarging 2 x: colour planes take the kernel and the Unsharp Mask of
  // the slot; masks, the quick mask and the selection are bilinear.
  const auto r = run(s, "image.imageSize", parsed(R"({"width":400,"resample":"preserveDetails"})"));
  ASSERT_TRUE(r) << r.error();
  const Document& after = *s.active_state()->doc;
  const Rect edge{0, 0, 200, 100};
  const auto bilinear = [&](const Surface& src) {
    return resample::resize(src, resample::ResampleMethod::Bilinear, edge, 2.0, 2.0);
  };
  EXPECT_EQ(after.quick_mask->surface, bilinear(d.quick_mask->surface));
  EXPECT_EQ(*after.selection, bilinear(*d.selection));
  const SmartObject& smart = after.layers[2].content.get<SmartObject>();
  EXPECT_EQ(smart.filter_mask->surface, bilinear(d.layers[2].content.get<SmartObject>().filter_mask->surface));
  EXPECT_EQ(*smart.cache, resample::resize(*d.layers[2].content.get<SmartObject>().cache,
                                           resample::ResampleMethod::PreserveDetails, edge, 2.0, 2.0));
  // One sharpening per colour plane holding pixels (Background, A, the smart object's and
  // the text's renders; the shape has none yet), amount 30, radius 0.6 x 2.
  EXPECT_EQ(stand_in::sharpen_calls, 4);
  EXPECT_FLOAT_EQ(stand_in::sharpen_amount, 30.0f);
  EXPECT_FLOAT_EQ(stand_in::sharpen_radius, 1.2f);
  // The shape is drawn again from its scaled path over the new canvas, in the render format.
  const ShapeLayer& shape = after.layers[3].content.get<ShapeLayer>();
  EXPECT_EQ(shape.path.subpaths[0].knots[2].anchor, (Point{180, 120}));
  ASSERT_TRUE(shape.cache);
  EXPECT_EQ(*shape.cache, render_shape(shape, canvas_geom::render_format(after), Rect{0, 0, 400, 200}));
  EXPECT_EQ(shape.cache->rgba(100, 60), (std::array<float, 4>{1, 1, 0, 1}));
  // The full refresh lays text out again and renders the smart object again; the failed
  // render is ignored (the layer keeps its resampled pixels).
  EXPECT_EQ(stand_in::text_calls, 1);
  EXPECT_EQ(stand_in::smart_calls, 1);

  // Canvas Size refreshes without the full flag: the shape is drawn over the new canvas,
  // text and smart object keep the pixels that moved with the others.
  ASSERT_TRUE(run(s, "image.canvasSize", parsed(R"({"width":500,"anchor":"right"})")));
  EXPECT_EQ(stand_in::text_calls, 1);
  EXPECT_EQ(stand_in::smart_calls, 1);
  const Document& grown = *s.active_state()->doc;
  const ShapeLayer& moved = grown.layers[3].content.get<ShapeLayer>();
  EXPECT_EQ(*moved.cache, render_shape(moved, canvas_geom::render_format(grown), Rect{0, 0, 500, 200}));
  EXPECT_EQ(moved.cache->rgba(200, 60), (std::array<float, 4>{1, 1, 0, 1}));
  EXPECT_EQ(grown.layers[4].content.get<TextLayer>().cache->rgba(100, 190), (std::array<float, 4>{1, 1, 1, 1}));
  // Reducing with preserve details does not sharpen.
  stand_in::sharpen_calls = 0;
  ASSERT_TRUE(run(s, "image.imageSize", parsed(R"({"width":250,"resample":"preserveDetails"})")));
  EXPECT_EQ(stand_in::sharpen_calls, 0);
  // "automatic" enlarging is preserve details with its sharpening.
  ASSERT_TRUE(run(s, "image.imageSize", parsed(R"({"height":150,"resample":"automatic"})")));
  EXPECT_GT(stand_in::sharpen_calls, 0);
}

// The built "preserve details" service is the filter framework's Unsharp Mask over the area.
TEST(ImageCmds, PreserveDetailsSharpensWithTheFilterFrameworksUnsharpMask) {
  const image_cmds::DetailSharpening usm = image_cmds::detail_sharpening();
  ASSERT_NE(usm, nullptr);
  Surface s = Surface::with_default(PixelFormat{ColorMode::Rgb, SampleType::U8, true},
                                    std::vector<float>{0, 0, 0, 0});
  s.fill_rect({0, 0, 40, 40}, std::array<float, 4>{0.2f, 0.2f, 0.2f, 1.0f});
  s.fill_rect({10, 10, 30, 30}, std::array<float, 4>{0.8f, 0.4f, 0.2f, 1.0f});
  const Rect area{0, 0, 40, 40};
  const Surface got = usm(s, area, 30.0f, 1.2f, 0.0f);
  const auto want = apply(s, filter_kinds::UnsharpMask{30.0f, 1.2f, 0.0f}, area, area, nullptr);
  ASSERT_TRUE(want);
  EXPECT_EQ(got.read_region(area), want->read_region(area));
  EXPECT_NE(got.read_region(area), s.read_region(area));
}

TEST(ImageCmds, ImageSizeScalesEffectsInsideGroupsByTheMeanFactor) {
  // A layer inside a group with a drop shadow (distance 10, size 8) and retained PSD
  // effect data; 200 x 100 to 400 x 100 scales by (2 + 1) / 2.
  Document d = fixture();
  Layer inner = layer_builders::pixels("in", {0, 0, 10, 10});
  inner.effects->items.push_back(layer_builders::drop_shadow(10, 8));
  inner.effects->psd_raw = std::make_shared<const std::vector<std::uint8_t>>(3, 1);
  LayerContent::Group g;
  g.children.push_back(inner);
  d.layers.push_back(Layer::create("G", LayerContent(std::move(g))));
  for (const auto& [params, factor] : {std::pair{R"({"width":400,"height":100})", 1.5f},
                                       std::pair{R"({"width":200,"height":100,"resolution":300})", 1.0f}}) {
    SCOPED_TRACE(params);
    Session s;
    s.add_document(d);
    const auto before = edit_checks::snapshot(s);
    ASSERT_TRUE(run(s, "image.imageSize", parsed(params)));
    const Layer& l = s.active_state()->doc->layers[2].content.get<LayerContent::Group>().children[0];
    const auto& shadow = std::get<effects::DropShadow>(l.effects->items[0].value);
    EXPECT_FLOAT_EQ(shadow.distance, 10 * factor);
    EXPECT_FLOAT_EQ(shadow.size, 8 * factor);
    // The retained data goes only when the lengths changed.
    EXPECT_EQ(bool(l.effects->psd_raw), factor == 1.0f);
    edit_checks::expect_one_step(s, before, "Image Size");
  }
}

TEST(ImageCmds, CropWithTargetTakesTheAutomaticBicubicAndDropsTheSelection) {
  Session s;
  const Document d = with_selection({30, 10, 90, 70});
  s.add_document(d);
  // Without a rectangle the selection's bounds are the crop.
  const auto r = run(s, "image.crop", parsed(R"({"targetWidth":30,"targetHeight":120,"resample":"automatic"})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::write_compact(*r),
            R"({"documentHeight":120,"documentWidth":30,"height":60,"resolution":72.0,"width":60,"x":30,"y":10})");
  const Document& after = *s.active_state()->doc;
  EXPECT_FALSE(after.selection.has_value());
  const Surface cropped = resample::translate_surface(
      resample::crop_surface(d.layers[1].content.get<Surface>(), {30, 10, 90, 70}), -30, -10);
  EXPECT_EQ(after.layers[1].content.get<Surface>(),
            resample::resize(cropped, resample::ResampleMethod::BicubicAutomatic, Rect{0, 0, 60, 60}, 0.5, 2.0));
}

TEST(ImageCmds, ShrinkThenGrowShowsKeptPixelsAndFillsOnlyTheEmptyArea) {
  // Canvas Size: shrink to 100 x 100 from the left, then grow back with white.
  Session s;
  s.add_document(fixture());
  ASSERT_TRUE(run(s, "image.canvasSize", parsed(R"({"width":100,"anchor":"right"})")));
  ASSERT_TRUE(run(s, "image.canvasSize", parsed(R"({"width":300,"anchor":"right","extensionColor":"white"})")));
  const Surface& bg = pixels_of(s, 0);
  // The red columns cut off by the shrink (now at 100..200) are back; only the 100
  // columns that never held pixels are white.
  EXPECT_EQ(bg.rgba(100, 50), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(bg.rgba(199, 0), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(bg.rgba(299, 99), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(bg.rgba(0, 0), (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(bg.rgba(99, 99), (std::array<float, 4>{1, 1, 1, 1}));
  // The other layer is not painted: transparent in the added area.
  EXPECT_EQ(pixels_of(s, 1).rgba(10, 10)[3], 0.0f);

  // Crop keeping the cropped pixels, then growing the canvas back.
  Session c;
  c.add_document(fixture());
  ASSERT_TRUE(run(c, "image.crop", parsed(R"({"x":50,"y":0,"width":50,"height":100,"deleteCroppedPixels":false})")));
  ASSERT_TRUE(run(c, "image.canvasSize", parsed(R"({"width":250,"anchor":"left","extensionColor":"black"})")));
  EXPECT_EQ(pixels_of(c, 0).rgba(149, 3), (std::array<float, 4>{1, 0, 0, 1}));   // kept, shown again
  EXPECT_EQ(pixels_of(c, 0).rgba(249, 3), (std::array<float, 4>{0, 0, 0, 1}));   // never held: black
  EXPECT_EQ(pixels_of(c, 1).rgba(-5, 30), (std::array<float, 4>{0, 0, 1, 1}));  // kept left of the canvas

  // A crop reaching past the canvas gives the locked Background the background colour.
  Session g;
  g.add_document(fixture());
  g.tool.background = {0, 1, 0, 1};
  ASSERT_TRUE(run(g, "image.crop", parsed(R"({"x":-10,"y":0,"width":30,"height":10})")));
  EXPECT_EQ(pixels_of(g, 0).rgba(0, 0), (std::array<float, 4>{0, 1, 0, 1}));
  EXPECT_EQ(pixels_of(g, 0).rgba(10, 0), (std::array<float, 4>{1, 0, 0, 1}));
}

TEST(ImageCmds, AHugeCanvasGrowthFillsWithSharedBlocks) {
  // 100000 x 100000 around a 200 x 100 Background (a quarter of that side in the
  // sanitizer pass): some 150,000 tiles of colour, which must share their pixels rather
  // than take 256 KiB each.
  const auto side = static_cast<std::int32_t>(testing::scaled(100000, 20000));
  Session s;
  s.add_document(fixture());
  ASSERT_TRUE(run(s, "image.canvasSize",
                  parsed(R"({"width":)" + std::to_string(side) + R"(,"height":)" + std::to_string(side) +
                         R"(,"extensionColor":"black"})")));
  const Surface& bg = pixels_of(s, 0);
  EXPECT_EQ(bg.rgba(0, 0), (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(bg.rgba(side - 1, side - 1), (std::array<float, 4>{0, 0, 0, 1}));
  EXPECT_EQ(bg.rgba(side / 2 - 100, side / 2 - 50), (std::array<float, 4>{1, 0, 0, 1}));
  std::set<const void*> blocks;
  for (const auto& [coord, tile] : bg.tiles) blocks.insert(tile.data().data());
  // Only tiles cut by an edge (the canvas's far edges, the band edges around the old
  // canvas) hold pixels of their own.
  const std::size_t tiles = std::size_t((side + 255) / 256) * std::size_t((side + 255) / 256);
  EXPECT_EQ(bg.tiles.size(), tiles);
  // The sanitizer build of the libraries gives filled tiles blocks of their own (seen in
  // that build only), so the sharing is checked against the plain libraries.
  if (!address_sanitizer_linked()) {
    EXPECT_LT(blocks.size() * 10, tiles);
  }
}

TEST(ImageCmds, TransparentExtensionUnlocksTheBackgroundOnlyWhenGrowing) {
  for (const auto& [params, name] : {std::pair{R"({"width":300,"extensionColor":"transparent"})", "Layer 0"},
                                     std::pair{R"({"width":100,"extensionColor":"transparent"})", "Background"}}) {
    Session s;
    s.add_document(fixture());
    ASSERT_TRUE(run(s, "image.canvasSize", parsed(params)));
    const Layer& bg = s.active_state()->doc->layers[0];
    EXPECT_EQ(bg.name, name);
    EXPECT_EQ(bg.locks.transparency, std::string(name) == "Background");
  }
}

TEST(ImageCmds, MovesPastThe32BitPlaneAreRefusedUnchanged) {
  Session s;
  Document d = fixture();
  d.layers[1].content.get<Surface>().fill_rect({2147483000, 0, 2147483600, 10}, std::array<float, 4>{1, 1, 1, 1});
  s.add_document(d);
  const auto before = edit_checks::snapshot(s);
  const auto r = run(s, "image.canvasSize", parsed(R"({"width":20000,"anchor":"right"})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "invalid parameters for `image.canvasSize`: moving the document by (19800, 0) would push its "
            "pixels outside the 32-bit coordinate range");
  edit_checks::expect_unchanged(s, before);
  // The same through a crop's move, for Trim's and Crop's callers alike.
  const auto c = run(s, "image.crop", parsed(R"({"x":-2147483000,"y":0,"width":10,"height":10,"deleteCroppedPixels":false})"));
  ASSERT_FALSE(c);
  EXPECT_NE(c.error().find("would push its pixels outside the 32-bit coordinate range"), std::string::npos);
  edit_checks::expect_unchanged(s, before);
}

TEST(ImageCmds, SamplersOutsideTheNewCanvasAreRemoved) {
  Session s;
  s.add_document(fixture());
  s.active_state()->samplers = {{5.5, 5.5}, {150.5, 50.5}};
  ASSERT_TRUE(run(s, "image.crop", parsed(R"({"x":100,"y":0,"width":100,"height":100})")));
  ASSERT_EQ(s.active_state()->samplers.size(), 1u);
  EXPECT_EQ(s.active_state()->samplers[0], (std::pair<double, double>{50.5, 50.5}));
}

// ---- Bit depth --------------------------------------------------------------------------

TEST(ImageCmds, BitDepthFollowsTheSampleFormulasExhaustively) {
  // 65,536 16-bit greys in one 256 x 256 tile: to 8 bits each becomes round(v / 257),
  // computed here in integers; back to 16 bits every 8-bit value k becomes k * 257.
  Document d = Document::create("g", 256, 256, ColorMode::Grayscale, SampleType::U16);
  Layer l = Layer::raster("g", PixelFormat{ColorMode::Grayscale, SampleType::U16, false});
  std::vector<std::uint8_t> bytes(65536 * 2);
  for (std::uint32_t v = 0; v < 65536; ++v) {
    bytes[2 * v] = static_cast<std::uint8_t>(v & 255);
    bytes[2 * v + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  l.content.get<Surface>().write_interleaved({0, 0, 256, 256}, bytes);
  d.layers.push_back(l);
  Session s;
  s.add_document(d);
  ASSERT_TRUE(run(s, "image.mode.bits8", parsed("{}")));
  const std::vector<std::uint8_t> eight = pixels_of(s, 0).to_interleaved({0, 0, 256, 256});
  for (std::uint32_t v = 0; v < 65536; ++v)
    ASSERT_EQ(eight[v], (2 * v * 255 + 65535) / (2 * 65535)) << v;
  ASSERT_TRUE(run(s, "image.mode.bits16", parsed("{}")));
  const std::vector<std::uint8_t> back = pixels_of(s, 0).to_interleaved({0, 0, 256, 256});
  for (std::uint32_t v = 0; v < 65536; ++v)
    ASSERT_EQ(back[2 * v] | (back[2 * v + 1] << 8), eight[v] * 257) << v;

  // Float to 8 bits: clamped to 0..1, times 255 plus one half in 32-bit floats, truncated;
  // 65,536 values across and beyond 0..1.
  Document f = Document::create("f", 256, 256, ColorMode::Grayscale, SampleType::F32);
  Layer fl = Layer::raster("f", PixelFormat{ColorMode::Grayscale, SampleType::F32, false});
  std::vector<float> values(65536);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = -0.1f + 1.2f * float(i) / 65535.0f;
  fl.content.get<Surface>().write_region({0, 0, 256, 256}, values);
  f.layers.push_back(fl);
  Session t;
  t.add_document(f);
  ASSERT_TRUE(run(t, "image.mode.bits8", parsed("{}")));
  const std::vector<std::uint8_t> q = pixels_of(t, 0).to_interleaved({0, 0, 256, 256});
  for (std::size_t i = 0; i < values.size(); ++i) {
    const float c = std::clamp(values[i], 0.0f, 1.0f);
    ASSERT_EQ(q[i], static_cast<int>(c * 255.0f + 0.5f)) << values[i];
  }
  EXPECT_EQ(t.active_state()->doc->depth, SampleType::U8);
}

TEST(ImageCmds, BitDepthConvertsMasksAndChannelsButNotTheSelection) {
  Session s;
  s.add_document(with_selection({0, 0, 5, 5}));
  ASSERT_TRUE(run(s, "image.mode.bits32", parsed("{}")));
  const Document& after = *s.active_state()->doc;
  EXPECT_EQ(after.layers[1].mask->surface.format.sample, SampleType::F32);
  EXPECT_EQ(after.channels[0].surface.format.sample, SampleType::F32);
  EXPECT_EQ(after.selection->format.sample, SampleType::U8);
  EXPECT_EQ(after.depth, SampleType::F32);
}

// ---- Duplicate --------------------------------------------------------------------------

std::set<std::uint64_t> layer_ids(const Document& d) {
  std::set<std::uint64_t> ids;
  for (const auto& e : d.walk()) ids.insert(e.layer->id.value);
  return ids;
}

TEST(ImageCmds, DuplicateSharesNoIdAndCompsFollowTheNewIds) {
  Session s;
  Document d = fixture();
  comps::LayerComp comp;
  comp.id = 1;
  comp.name = "look";
  comp.apply_visibility = true;
  comp.states.push_back({d.layers[1].id, false, std::nullopt, std::nullopt});
  d.layer_comps.push_back(comp);
  comps::LayerComp last = comp;
  last.states[0].layer = d.layers[0].id;
  last.states.push_back({LayerId{987654321}, true, std::nullopt, std::nullopt});  // no such layer
  d.last_document_state = last;
  s.add_document(d);
  const Document& source = *s.docs[0].doc;
  const auto first = run(s, "image.duplicate", parsed("{}"));
  ASSERT_TRUE(first);
  EXPECT_EQ(json::write_compact(*first), R"({"document":1,"name":"Poster copy"})");
  const auto second = run(s, "image.duplicate", parsed(R"({"name":""})"));
  ASSERT_TRUE(second);
  EXPECT_EQ(json::write_compact(*second), R"({"document":2,"name":""})");
  ASSERT_EQ(s.docs.size(), 3u);
  EXPECT_EQ(s.active, std::optional<std::size_t>(2));
  const Document& a = *s.docs[1].doc;
  const Document& b = *s.docs[2].doc;
  EXPECT_NE(a.id, source.id);
  EXPECT_NE(b.id, source.id);
  EXPECT_NE(a.id, b.id);
  const auto src = layer_ids(source), ia = layer_ids(a), ib = layer_ids(b);
  for (std::uint64_t id : ia) EXPECT_TRUE(!src.contains(id) && !ib.contains(id));
  for (std::uint64_t id : ib) EXPECT_FALSE(src.contains(id));
  ASSERT_EQ(a.layer_comps.size(), 1u);
  EXPECT_EQ(a.layer_comps[0].states[0].layer, a.layers[1].id);
  ASSERT_TRUE(a.last_document_state);
  EXPECT_EQ(a.last_document_state->states[0].layer, a.layers[0].id);
  EXPECT_EQ(a.last_document_state->states[1].layer, LayerId{987654321});  // not in the copy: kept
  EXPECT_FALSE(s.docs[1].path.has_value());
  EXPECT_EQ(s.docs[0].history.entries().size(), 1u);  // the source is untouched

  // Merged only: one unlocked "Background" that looks like the composite, no comps.
  s.set_active(0);
  // A name of another type is refused; null reads as left out.
  EXPECT_EQ(edit_checks::refused(s, "image.duplicate", parsed(R"({"mergedOnly":true,"name":7})")),
            "invalid parameters for `image.duplicate`: `name`: invalid type: integer `7`, expected a string");
  ASSERT_TRUE(run(s, "image.duplicate", parsed(R"({"mergedOnly":true,"name":null})")));
  const Document& m = *s.active_state()->doc;
  ASSERT_EQ(m.layers.size(), 1u);
  EXPECT_EQ(m.layers[0].name, "Background");
  EXPECT_EQ(m.layers[0].locks, Locks{});
  EXPECT_TRUE(m.layer_comps.empty());
  EXPECT_EQ(m.name, "Poster copy");
  const Surface& flat = m.layers[0].content.get<Surface>();
  EXPECT_EQ(flat.rgba(70, 30), (std::array<float, 4>{0, 0, 1, 1}));  // A's visible half
  EXPECT_EQ(flat.rgba(50, 30), (std::array<float, 4>{1, 0, 0, 1}));  // masked: the Background
}

// ---- Against ImageMagick ----------------------------------------------------------------

constexpr const char* kConvert = "/usr/bin/convert";

std::vector<std::uint8_t> magick_rgba(const std::vector<std::string>& args) {
  std::vector<std::string> argv{kConvert};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("-depth");
  argv.push_back("8");
  argv.push_back("rgba:-");
  const auto r = testing::run_tool(argv);
  if (r.status != 0) return {};
  return std::vector<std::uint8_t>(r.out.begin(), r.out.end());
}

// A 40 x 30 picture: a uniform border of (20, 200, 40) around a patterned 20 x 12 middle
// at (7, 9), written as PPM for ImageMagick and as the Background of a document.
struct Picture {
  std::vector<std::uint8_t> rgb;
  Document doc;
};

Picture picture() {
  Picture p;
  p.rgb.resize(40 * 30 * 3);
  std::vector<std::uint8_t> rgba(40 * 30 * 4);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool mid = x >= 7 && x < 27 && y >= 9 && y < 21;
      const std::uint8_t c[3] = {static_cast<std::uint8_t>(mid ? x * 9 : 20),
                                 static_cast<std::uint8_t>(mid ? y * 7 : 200),
                                 static_cast<std::uint8_t>(mid ? (x * y) & 255 : 40)};
      for (int k = 0; k < 3; ++k) p.rgb[(y * 40 + x) * 3 + k] = c[k], rgba[(y * 40 + x) * 4 + k] = c[k];
      rgba[(y * 40 + x) * 4 + 3] = 255;
    }
  p.doc = Document::create("p", 40, 30, ColorMode::Rgb, SampleType::U8);
  Layer bg = Layer::raster("Background", kRgba8);
  bg.content.get<Surface>().write_interleaved({0, 0, 40, 30}, rgba);
  bg.locks.transparency = bg.locks.position = true;
  p.doc.layers.push_back(bg);
  return p;
}

TEST(ImageCmds, CanvasSizeAndTrimAgreeWithImageMagick) {
  if (!fs::exists(kConvert)) BREVANTO_TOOL_MISSING() << "ImageMagick's convert is needed";
  const Picture pic = picture();
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string in = (dir.path / "in.ppm").string();
  testing::write_ppm(in, 40, 30, pic.rgb);
  // ImageMagick's gravity names for our anchors; the sizes change each side by an even
  // amount, so both round the centring the same way.
  const std::pair<const char*, const char*> anchors[] = {
      {"topLeft", "NorthWest"}, {"top", "North"},   {"topRight", "NorthEast"},
      {"left", "West"},         {"center", "Center"}, {"right", "East"},
      {"bottomLeft", "SouthWest"}, {"bottom", "South"}, {"bottomRight", "SouthEast"}};
  for (const auto& [anchor, gravity] : anchors) {
    for (const auto& [w, h] : {std::pair{60, 44}, std::pair{24, 20}}) {
      SCOPED_TRACE(std::string(anchor) + " " + std::to_string(w) + "x" + std::to_string(h));
      Session s;
      s.add_document(pic.doc);
      const std::string params = R"({"width":)" + std::to_string(w) + R"(,"height":)" + std::to_string(h) +
                                 R"(,"anchor":")" + anchor + R"(","extensionColor":"#0a141e"})";
      ASSERT_TRUE(run(s, "image.canvasSize", parsed(params)));
      const auto want = magick_rgba({in, "-gravity", gravity, "-background", "#0a141e", "-extent",
                                     std::to_string(w) + "x" + std::to_string(h)});
      ASSERT_EQ(want.size(), std::size_t(w) * h * 4);
      EXPECT_EQ(pixels_of(s, 0).to_interleaved({0, 0, w, h}), want);
    }
  }
  // Trim by the top-left colour: the uniform border goes, as -trim +repage removes it.
  Session s;
  s.add_document(pic.doc);
  const auto r = run(s, "image.trim", parsed(R"({"basedOn":"topLeft"})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::write_compact(*r), R"({"height":12,"width":20,"x":7,"y":9})");
  const auto want = magick_rgba({in, "-trim", "+repage"});
  ASSERT_EQ(want.size(), std::size_t(20) * 12 * 4);
  EXPECT_EQ(pixels_of(s, 0).to_interleaved({0, 0, 20, 12}), want);
  // With "left": false the left border stays.
  Session k;
  k.add_document(pic.doc);
  const auto kept = run(k, "image.trim", parsed(R"({"basedOn":"bottomRight","left":false})"));
  ASSERT_TRUE(kept);
  EXPECT_EQ(json::write_compact(*kept), R"({"height":12,"width":27,"x":0,"y":9})");
  // A canvas wider than one piece of the composite walk (4096 columns, 256 rows): content
  // in the last pieces is found, and the bottom-right reference comes from the last one.
  Session wide;
  Document wd = Document::create("w", 5000, 600, ColorMode::Rgb, SampleType::U8);
  Layer marks = Layer::raster("m", kRgba8);
  marks.content.get<Surface>().fill_rect({4100, 260, 4120, 270}, std::array<float, 4>{0, 0, 1, 1});
  marks.content.get<Surface>().fill_rect({4990, 590, 5000, 600}, std::array<float, 4>{0, 0, 1, 1});
  wd.layers.push_back(marks);
  wide.add_document(wd);
  const auto found = run(wide, "image.trim", parsed("{}"));
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(json::write_compact(*found), R"({"height":340,"width":900,"x":4100,"y":260})");
  // Blue all over but a transparent hole: by the bottom-right colour only the hole is
  // content.
  Layer holed = Layer::raster("h", kRgba8);
  holed.content.get<Surface>().fill_rect({0, 0, 5000, 600}, std::array<float, 4>{0, 0, 1, 1});
  holed.content.get<Surface>().fill_rect({4100, 260, 4120, 270}, std::array<float, 4>{0, 0, 0, 0});
  wd.layers = {holed};
  Session corner;
  corner.add_document(wd);
  const auto by_corner = run(corner, "image.trim", parsed(R"({"basedOn":"bottomRight"})"));
  ASSERT_TRUE(by_corner) << by_corner.error();
  EXPECT_EQ(json::write_compact(*by_corner), R"({"height":10,"width":20,"x":4100,"y":260})");
  // Nothing but transparency: nothing to trim to.
  Session e;
  Document empty = Document::create("e", 10, 10, ColorMode::Rgb, SampleType::U8);
  empty.layers.push_back(Layer::raster("x", kRgba8));
  e.add_document(empty);
  EXPECT_EQ(run(e, "image.trim", parsed("{}")).error(), "nothing to trim to");
}

// ---- Rotated crop ----------------------------------------------------------------------

// A stand-in for the arbitrary-angle canvas rotation: the canvas and the mapping that
// rotation is given (the content turned about the old centre onto the new one, clockwise
// for a positive angle, "ccw" negating it), every top-level pixel layer sampled
// bilinearly at the pixel centres, one step "Rotate Canvas". An angle of 120 degrees is
// refused.
namespace rotation {
int calls = 0;
std::expected<json::Value, EngineError> rotate(Session& s, const json::Value& params) {
  ++calls;
  const double angle = params.find("angle")->if_number()->as_f64();
  if (angle == 120.0) return std::unexpected(EngineError::invalid_params("image.rotation.arbitrary", "no"));
  const double theta = (*params.find("direction")->if_string() == "ccw" ? -angle : angle) * std::numbers::pi / 180.0;
  const double c = std::cos(theta), sn = std::sin(theta);
  auto r = s.edit("Rotate Canvas", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    const double W = d.width, H = d.height;
    const int W2 = static_cast<int>(std::max(std::ceil(std::fabs(c) * W + std::fabs(sn) * H - 1e-6), 1.0));
    const int H2 = static_cast<int>(std::max(std::ceil(std::fabs(sn) * W + std::fabs(c) * H - 1e-6), 1.0));
    const double tx = W2 / 2.0 - c * W / 2.0 + sn * H / 2.0, ty = H2 / 2.0 - sn * W / 2.0 - c * H / 2.0;
    for (Layer& l : d.layers) {
      if (l.content.kind() != LayerContent::Kind::Raster) continue;
      Surface& src = l.content.get<Surface>();
      const std::size_t n = src.channels();
      const int w = static_cast<int>(d.width), h = static_cast<int>(d.height);
      const std::vector<float> in = src.read_region({0, 0, w, h});
      const auto at = [&](int x, int y, std::size_t k) {
        return x < 0 || y < 0 || x >= w || y >= h ? 0.0 : double(in[(std::size_t(y) * w + x) * n + k]);
      };
      std::vector<float> out(std::size_t(W2) * H2 * n);
      for (int j = 0; j < H2; ++j)
        for (int i = 0; i < W2; ++i) {
          const double X = i + 0.5 - tx, Y = j + 0.5 - ty;
          const double x = c * X + sn * Y - 0.5, y = -sn * X + c * Y - 0.5;
          const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
          const double fx = x - x0, fy = y - y0;
          for (std::size_t k = 0; k < n; ++k)
            out[(std::size_t(j) * W2 + i) * n + k] = static_cast<float>(
                (1 - fy) * ((1 - fx) * at(x0, y0, k) + fx * at(x0 + 1, y0, k)) +
                fy * ((1 - fx) * at(x0, y0 + 1, k) + fx * at(x0 + 1, y0 + 1, k)));
        }
      Surface turned(src.format);
      turned.write_region({0, 0, W2, H2}, out);
      src = std::move(turned);
    }
    d.width = static_cast<std::uint32_t>(W2);
    d.height = static_cast<std::uint32_t>(H2);
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json::Value(json::Object{});
}
commands::FamilyServices services() {
  calls = 0;
  commands::FamilyServices f = commands::family_services();
  f.rotate_arbitrary = &rotate;
  return f;
}
}  // namespace rotation

// A smooth opaque 96 x 72 picture on a pixel layer, as an 8-bit PPM for ImageMagick too.
Document smooth_picture(std::vector<std::uint8_t>& rgb) {
  constexpr int kW = 96, kH = 72;
  rgb.assign(std::size_t(kW) * kH * 3, 0);
  std::vector<std::uint8_t> rgba(std::size_t(kW) * kH * 4, 255);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int k = 0; k < 3; ++k) {
        const double v = 0.5 + 0.3 * std::sin(0.09 * x + 0.8 * k) * std::cos(0.06 * y - 0.4 * k) +
                         0.1 * std::sin(0.031 * (x + 2 * y) + k);
        const auto b = static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0), 0L, 255L));
        rgb[(std::size_t(y) * kW + x) * 3 + k] = rgba[(std::size_t(y) * kW + x) * 4 + k] = b;
      }
  Document d = Document::create("r", kW, kH, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("L", kRgba8);
  l.content.get<Surface>().write_interleaved({0, 0, kW, kH}, rgba);
  d.layers.push_back(l);
  return d;
}

TEST(ImageCmds, RotatedCropAgreesWithImageMagickAndUndoesInOneStep) {
  if (!fs::exists(kConvert)) BREVANTO_TOOL_MISSING() << "ImageMagick's convert is needed";
  const commands::FamilyServicesScope scope(rotation::services());
  std::vector<std::uint8_t> rgb;
  const Document pic = smooth_picture(rgb);
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string in = (dir.path / "in.ppm").string();
  testing::write_ppm(in, 96, 72, rgb);
  struct Case {
    int x, y, w, h;
    double angle;
  };
  for (const Case& c : {Case{30, 20, 40, 30, 17.5}, Case{20, 10, 51, 37, -33.0}, Case{35, 25, 20, 20, 190.0}}) {
    SCOPED_TRACE(c.angle);
    Session s;
    s.add_document(pic);
    const auto before = edit_checks::snapshot(s);
    const int calls = rotation::calls;
    const std::string params = R"({"x":)" + std::to_string(c.x) + R"(,"y":)" + std::to_string(c.y) +
                               R"(,"width":)" + std::to_string(c.w) + R"(,"height":)" + std::to_string(c.h) +
                               R"(,"angle":)" + json::write_compact(json::Value(c.angle)) + "}";
    const auto r = run(s, "image.crop", parsed(params));
    ASSERT_TRUE(r) << r.error();
    const double a = c.angle > 180 ? c.angle - 360 : c.angle;
    EXPECT_EQ(json::write_compact(*r),
              json::write_compact(json::Value(json::Object{{"x", json::Value(c.x)},
                                                           {"y", json::Value(c.y)},
                                                           {"width", json::Value(c.w)},
                                                           {"height", json::Value(c.h)},
                                                           {"angle", json::Value(a)},
                                                           {"documentWidth", json::Value(c.w)},
                                                           {"documentHeight", json::Value(c.h)},
                                                           {"resolution", json::Value(72.0)}})));
    EXPECT_EQ(rotation::calls, calls + 1);
    // The frame is the rectangle turned by the angle about its centre: ImageMagick maps
    // the frame's centre, turned back by the angle, to the centre of a w x h view, with the
    // same bilinear lookup (the corner of the rotated canvas was rounded to whole pixels,
    // so the centre lands where that rounding puts it).
    const double th = -a * std::numbers::pi / 180.0, co = std::cos(th), si = std::sin(th);
    const double W2 = std::max(std::ceil(std::fabs(co) * 96 + std::fabs(si) * 72 - 1e-6), 1.0);
    const double H2 = std::max(std::ceil(std::fabs(si) * 96 + std::fabs(co) * 72 - 1e-6), 1.0);
    const double cx = c.x + c.w / 2.0, cy = c.y + c.h / 2.0;
    const double X = W2 / 2 + co * (cx - 48) - si * (cy - 36), Y = H2 / 2 + si * (cx - 48) + co * (cy - 36);
    const double ox = std::round(X - c.w / 2.0), oy = std::round(Y - c.h / 2.0);
    char srt[160];
    std::snprintf(srt, sizeof srt, "%.10f,%.10f 1 %.10f %.10f,%.10f", cx, cy, -a, X - ox, Y - oy);
    const auto want = magick_rgba({in, "-filter", "Point", "-interpolate", "Bilinear", "-virtual-pixel", "Black",
                                   "-define", "distort:viewport=" + std::to_string(c.w) + "x" + std::to_string(c.h) + "+0+0",
                                   "-distort", "SRT", srt});
    ASSERT_EQ(want.size(), std::size_t(c.w) * c.h * 4);
    const std::vector<std::uint8_t> got = pixels_of(s, 0).to_interleaved({0, 0, c.w, c.h});
    int worst = 0;
    for (int y = 1; y + 1 < c.h; ++y)
      for (int x = 1; x + 1 < c.w; ++x)
        for (int k = 0; k < 4; ++k) {
          const std::size_t i = (std::size_t(y) * c.w + x) * 4 + k;
          worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
        }
    EXPECT_LE(worst, 1);
    EXPECT_GT(got[(std::size_t(c.h / 2) * c.w + c.w / 2) * 4 + 3], 0);  // the frame holds the picture
    // One step "Crop" back to the unrotated document.
    edit_checks::expect_one_step(s, before, "Crop");
    EXPECT_FALSE(s.active_state()->last_coalesce.has_value());
  }
  // A rotation that fails leaves the document and its history, one revision later.
  Session f;
  f.add_document(pic);
  const auto before = edit_checks::snapshot(f);
  const std::uint64_t revision = f.active_state()->revision;
  const auto r = run(f, "image.crop", parsed(R"({"x":1,"y":1,"width":5,"height":5,"angle":120})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid parameters for `image.rotation.arbitrary`: no");
  EXPECT_TRUE(edit_checks::same_document(*f.active_state()->doc, *before.doc));
  EXPECT_EQ(f.active_state()->history.entries(), before.history);
  EXPECT_EQ(f.active_state()->revision, revision + 1);
}

}  // namespace image_cmds_test
}  // namespace brevanto
