// The Riveza Voz Filter ("filter.cameraRaw") and Trap ("image.trap") through dispatch: their
// refusal tables, one undo step whose pixels equal the algorithms' own results (develop of
// the layer's pixels; trapping of the whole canvas), the smart-filter step's re-render, and
// the tile-by-tile trap equal to one pass over the canvas.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "algo/camera_raw/develop.hpp"
#include "algo/trap/trap.hpp"
#include "base/json.hpp"
#include "color/pixel.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/lens_correction/lens_cmds.hpp"
#include "engine/commands/trap/trap_cmds.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "raster/allocation_error.hpp"
#include "raster/surface.hpp"
#include "raster/tile.hpp"

namespace brevanto {
namespace camera_raw_cmds_test {

using edit_checks::parsed;
using edit_checks::run;

constexpr std::string_view kRaw = "filter.cameraRaw";

// Builds a repeatable test image one pixel at a time, so a test can make the same pixels again
// without a stored file. The remainder by 17 keeps each value between 0.1 and 0.9: channel 0 at x
// = 2, y = 1 gives 5 / 16, so 0.1 + 0.8 * 0.3125 = 0.35. Since x is multiplied by c + 1, the
// channels differ from each other.
Surface picture(PixelFormat f, std::int32_t w, std::int32_t h) {
  Surface s(f);
  std::vector<float> px(f.channels());
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      for (std::size_t c = 0; c < px.size(); ++c)
        px[c] = 0.1f + 0.8f * float((x * (int(c) + 1) + y * 3) % 17) / 16.0f;
      // Alpha replaces the pattern in the last channel and steps through 0.2, 0.4, 0.6, 0.8 and
      // 1.0 by column. It is never zero, and most columns are partly transparent, so a change to
      // alpha would show.
      if (f.alpha) px.back() = 0.2f + 0.8f * float(x % 5) / 4.0f;
      s.fill_rect(Rect{x, y, x + 1, y + 1}, px);
    }
  return s;
}

// Opens a document with one patterned raster layer and makes that layer both active and selected,
// because the commands run here without naming a layer.
LayerId add_doc(Session& s, ColorMode mode, SampleType depth, std::uint32_t w = 48,
                std::uint32_t h = 32, bool alpha = true) {
  Document d = Document::create("raw", w, h, mode, depth);
  const PixelFormat f{mode, depth, alpha};
  Layer l = Layer::raster("A", f);
  l.content.get<Surface>() = picture(f, std::int32_t(w), std::int32_t(h));
  // The id is read before the layer is moved into the document; after the move `l` must not be
  // relied on.
  const LayerId id = l.id;
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  s.active_state()->active_layer = id;
  s.active_state()->selected = {id};
  return id;
}

// Returns a reference into the session's current document. An edit puts another document in its
// place, so tests that compare with earlier pixels copy the result into a Surface first.
const Surface& pixels_of(const Session& s, LayerId id) {
  return s.active_state()->doc->layer(id)->content.get<Surface>();
}

// Wraps a message the way dispatch reports bad parameters, so the tables below hold just the part
// that differs.
std::string invalid(std::string_view id, std::string_view message) {
  return "invalid parameters for `" + std::string(id) + "`: " + std::string(message);
}

// ---- Riveza Voz Filter ----------------------------------------------------------------------

TEST(CameraRawCmd, RefusalTable) {
  struct Case {
    const char* params;
    std::string want;
  };
  // 1e39 and 1e40 are valid JSON numbers but lie above the largest float, about 3.4e38, so they
  // are refused as not finite. A nested setting is named by its path, as in `gradeShadows.sat`. A
  // curve with one point is refused for its length, and 300 for being above 255. The last row
  // shows that a plain valid setting passes.
  const Case cases[] = {
      {R"({"exposure": "bright"})",
       invalid(kRaw, "bad params: invalid type: string \"bright\", expected f32")},
      {R"({"exposure": 1e39})", invalid(kRaw, "bad params: `exposure` must be a finite number")},
      {R"({"gradeShadows": {"sat": 1e40}})",
       invalid(kRaw, "bad params: `gradeShadows.sat` must be a finite number")},
      {R"({"pointCurve": [[3, 3]]})",
       invalid(kRaw, "pointCurve: a nonempty curve needs at least two points")},
      {R"({"pointCurveRed": [[0, 0], [300, 2]]})",
       invalid(kRaw, "pointCurveRed: curve coordinates must be finite and in 0..=255")},
      {R"({"exposure": 1})", "ok"},
  };
  for (const Case& c : cases) {
    // Each row gets its own session, so an edit made by one row cannot affect the next.
    Session s;
    add_doc(s, ColorMode::Rgb, SampleType::U8);
    const auto got = run(s, kRaw, parsed(c.params));
    // Success is folded into the text "ok", which lets one comparison cover both outcomes; error()
    // is read just when there is no value.
    EXPECT_EQ(got ? std::string("ok") : got.error(), c.want) << c.params;
  }
  Session cmyk;
  add_doc(cmyk, ColorMode::Cmyk, SampleType::U8);
  EXPECT_EQ(lens_cmds::raw_enabled(cmyk),
            "Riveza Voz Filter needs an RGB or Grayscale document (this one is Cmyk)");
  Session none;
  EXPECT_EQ(lens_cmds::raw_enabled(none), "no document open");
  // Dispatch takes objects; the array form (a stored smart filter's) reads by position.
  const auto positional = lens_cmds::raw_params(kRaw, parsed("[0, 0, 0.5]"));
  ASSERT_TRUE(positional.has_value());
  // The third element, index 2, is read as the exposure. 0.5 has an exact float form, so plain
  // equality holds.
  EXPECT_EQ(positional->exposure, 0.5f);
  // A bare number is neither an object nor an array, so the message names the whole struct as what
  // was expected and not a single field.
  EXPECT_EQ(lens_cmds::raw_params(kRaw, parsed("7")).error().message(),
            invalid(kRaw, "bad params: invalid type: integer `7`, expected struct CameraRaw"));
  // Out-of-range amounts are pulled to the nearest limit and not refused: 150 becomes 100 and -3
  // becomes 0. The sharpening amount has a wider range, so 500 comes through unchanged.
  const auto noise = lens_cmds::raw_params(
      kRaw, parsed(R"({"noiseLuminance": 150, "noiseColor": -3, "sharpenAmount": 500})"));
  ASSERT_TRUE(noise.has_value());
  EXPECT_EQ(noise->noise_luminance, 100.0f);
  EXPECT_EQ(noise->noise_color, 0.0f);
  EXPECT_EQ(noise->sharpen_amount, 500.0f);
}

TEST(CameraRawCmd, ALayerBecomesDevelopOfItsPixelsInOneUndoStep) {
  for (const auto& [mode, depth] :
       std::vector<std::pair<ColorMode, SampleType>>{{ColorMode::Rgb, SampleType::F32},
                                                     {ColorMode::Rgb, SampleType::U16},
                                                     {ColorMode::Grayscale, SampleType::U8}}) {
    Session s;
    const LayerId id = add_doc(s, mode, depth);
    // This has to be a copy: it is the input for the expected result and also what undo must bring
    // back.
    const Surface before = pixels_of(s, id);
    const auto params =
        parsed(R"({"exposure": 1, "contrast": 30, "vibrance": 40, "vignetteAmount": -50})");
    // The expected result uses settings parsed by the same function as the command, so a
    // difference in pixels comes from the processing and not from the parsing.
    const auto settings = lens_cmds::raw_params(kRaw, params).value();
    const auto got = run(s, kRaw, params);
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got->find("identity"), json::Value(false));
    EXPECT_EQ(*got->find("layer"), json::Value(static_cast<unsigned long long>(id.value)));
    // The oracle: develop of the layer's RGBA, converted back and alpha kept.
    const Rect canvas{0, 0, 48, 32};
    std::vector<camera_raw::Rgba> rgba(48 * 32);
    before.read_rgba_into(canvas, rgba);
    ASSERT_TRUE(camera_raw::develop(rgba, 48, 32, settings, depth == SampleType::F32).has_value());
    Surface expected = before;
    // Starts from the layer's own channel values and overwrites just the colour ones, which leaves
    // alpha exactly as it was read.
    std::vector<float> own = before.read_region(canvas);
    const std::size_t ch = before.channels();
    for (std::size_t i = 0; i < rgba.size(); ++i) {
      std::vector<float> conv = from_rgba(before.format, rgba[i]);
      // The bound stops before alpha when there is one. RGB with alpha has ch = 4 and writes c =
      // 0, 1 and 2; grayscale with alpha has ch = 2 and writes c = 0 alone.
      for (std::size_t c = 0; c + (before.format.alpha ? 1 : 0) < ch; ++c)
        own[i * ch + c] = conv[c];
    }
    // Writing into a surface of the layer's own format and reading it back puts the expected
    // values through the same storage rounding as the command's, so the 8-bit and 16-bit rows can
    // be compared exactly.
    expected.write_region(canvas, own);
    EXPECT_EQ(pixels_of(s, id).read_region(canvas), expected.read_region(canvas));
    // Without this check, a command that did nothing could pass if develop also left the pixels
    // alone.
    EXPECT_NE(pixels_of(s, id).read_region(canvas), before.read_region(canvas));
    if (before.format.alpha) {
      const auto a = pixels_of(s, id).read_region(canvas), b = before.read_region(canvas);
      // Walks the alpha values alone in the interleaved data: indices 3, 7, 11 for RGB and 1, 3, 5
      // for grayscale.
      for (std::size_t i = ch - 1; i < a.size(); i += ch) EXPECT_EQ(a[i], b[i]);
    }
    // A single undo must bring back every pixel, which shows that the edit was recorded as one
    // step.
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(pixels_of(s, id).read_region(canvas), before.read_region(canvas));
  }
}

TEST(CameraRawCmd, IdentitySettingsSkipTheSizeCheckAndOversizedAreasAreRefused) {
  Session s;
  // 30000 × 20000 is 600 million pixels, above the limit of 400 million. The layer has nothing
  // painted on it, so the canvas alone sets the measured size.
  Document d = Document::create("huge", 30000, 20000, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("A", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  const LayerId id = l.id;
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  s.active_state()->active_layer = id;
  // Empty parameters leave every setting at its default, which counts as identity and succeeds
  // even at this size.
  const auto same = run(s, kRaw, parsed("{}"));
  ASSERT_TRUE(same.has_value()) << same.error();
  EXPECT_EQ(*same->find("identity"), json::Value(true));
  EXPECT_EQ(
      run(s, kRaw, parsed(R"({"exposure": 1})")).error(),
      invalid(kRaw, "the image is too large for Riveza Voz (30000×20000 px; max 400 megapixels)"));
  // A layer reaching 100 pixels left of a 20000 × 20000 canvas measures 20100 × 20000.
  Session wide;
  // This canvas is exactly 400 million pixels. The 100 extra columns on the left add 2 million, so
  // the refusal here depends on the layer's reach being counted.
  Document d2 = Document::create("wide", 20000, 20000, ColorMode::Rgb, SampleType::U8);
  Layer l2 = Layer::raster("A", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  l2.content.get<Surface>().fill_rect(Rect{-100, 0, -90, 10}, std::vector<float>{1, 0, 0, 1});
  const LayerId id2 = l2.id;
  d2.layers.push_back(std::move(l2));
  wide.add_document(std::move(d2));
  wide.active_state()->active_layer = id2;
  EXPECT_EQ(
      run(wide, kRaw, parsed(R"({"exposure": 1})")).error(),
      invalid(kRaw, "the image is too large for Riveza Voz (20100×20000 px; max 400 megapixels)"));
}

TEST(CameraRawCmd, ASmartObjectStoresTheParametersAndItsReRenderGivesTheSamePixels) {
  Session s;
  add_doc(s, ColorMode::Rgb, SampleType::F32);
  SmartObject smart;
  // The link points to no real file, so the filter has to work from the cached pixels set on the
  // next line.
  smart.source = SmartSource(SmartLinked{"/nonexistent/brevanto-missing-contents.png"});
  smart.cache = picture(PixelFormat{ColorMode::Rgb, SampleType::F32, true}, 48, 32);
  Layer so = Layer::create("S", LayerContent(std::move(smart)));
  const LayerId sid = so.id;
  // The session holds its document as const, so the test changes a copy and then puts that copy in
  // its place.
  Document d = *s.active_state()->doc;
  d.layers.push_back(so);
  s.active_state()->doc = std::make_shared<const Document>(std::move(d));
  s.active_state()->active_layer = sid;
  // `so` was copied into the document and not moved, so its cache still holds the unfiltered
  // pixels here.
  const Surface before = *so.content.get_if<LayerContent::Smart>()->cache;
  const std::string params =
      R"({"exposure": 0.8, "clarity": 40, "layer": )" + std::to_string(sid.value) + "}";
  edit_checks::edited(s, kRaw, parsed(params), "Riveza Voz Filter");
  const SmartObject& now =
      *s.active_state()->doc->layer(sid)->content.get_if<LayerContent::Smart>();
  ASSERT_EQ(now.smart_filters.size(), 1u);
  EXPECT_EQ(now.smart_filters[0].command, kRaw);
  // `layer` says where to run the command and is not a setting, so the stored filter must not keep
  // it.
  EXPECT_EQ(now.smart_filters[0].params.find("layer"), nullptr);
  const Rect canvas{0, 0, 48, 32};
  // Runs the stored parameters on the unfiltered pixels again. The result must equal the cache the
  // command left behind, or a later re-render would change the picture.
  const auto again = lens_cmds::apply_to_surface(kRaw, now.smart_filters[0].params, before, canvas);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->read_region(canvas), now.cache->read_region(canvas));
  EXPECT_NE(again->read_region(canvas), before.read_region(canvas));
  EXPECT_FALSE(lens_cmds::apply_to_surface(kRaw, parsed(R"({"exposure": "x"})"), before, canvas));
}

// ---- Trap -----------------------------------------------------------------------------------

// Two touching ink areas: cyan on the left, magenta and black on the right, bare paper above.
Surface inks(std::int32_t w, std::int32_t h, bool alpha) {
  Surface s(PixelFormat{ColorMode::Cmyk, SampleType::F32, alpha});
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      std::vector<float> px(alpha ? 5 : 4, 0.0f);
      // The conditional on the left picks which ink is written. At w = 40, columns 0 to 19 get
      // cyan 0.8 and columns 20 to 39 get magenta 0.6; rows 0 to 3 stay without ink.
      if (y >= 4) (x < w / 2 ? px[0] : px[1]) = x < w / 2 ? 0.8f : 0.6f;
      if (y >= 4 && x >= w / 2) px[3] = 0.25f;
      // Alpha switches between 0.5 and 1.0 from column to column, so trapping also has to cope
      // with neighbours of different opacity.
      if (alpha) px[4] = 0.5f + 0.5f * float(x % 2);
      s.fill_rect(Rect{x, y, x + 1, y + 1}, px);
    }
  return s;
}

// Uses 32-bit float samples, so trapped values are stored without integer rounding and can be
// compared exactly with the algorithm's output.
LayerId add_cmyk(Session& s, std::uint32_t w, std::uint32_t h, bool alpha = true) {
  Document d = Document::create("trap", w, h, ColorMode::Cmyk, SampleType::F32);
  Layer l = Layer::raster("Inks", PixelFormat{ColorMode::Cmyk, SampleType::F32, alpha});
  l.content.get<Surface>() = inks(std::int32_t(w), std::int32_t(h), alpha);
  const LayerId id = l.id;
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  s.active_state()->active_layer = id;
  s.active_state()->selected = {id};
  return id;
}

TEST(TrapCmd, WidthRuleAndResults) {
  struct Case {
    const char* params;
    std::uint64_t width;
  };
  // With no width given, 1 is used. 2.5 rounds up to 3, and a negative width becomes 0 instead of
  // an error.
  const Case cases[] = {{"{}", 1},
                        {R"({"width": 2.5})", 3},
                        {R"({"width": -4})", 0},
                        {R"({"width": 5})", 5}};
  {
    // A width of another type is refused, never read as the default.
    Session s;
    add_cmyk(s, 40, 20);
    const auto got = run(s, "image.trap", parsed(R"({"width": "x"})"));
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "invalid parameters for `image.trap`: `width`: invalid type: string \"x\", expected f64");
    EXPECT_EQ(s.active_state()->history.undo_.size(), 0u);
  }
  for (const Case& c : cases) {
    Session s;
    const LayerId id = add_cmyk(s, 40, 20);
    const Surface before = pixels_of(s, id);
    const std::size_t steps = s.active_state()->history.undo_.size();
    const auto got = run(s, "image.trap", parsed(c.params));
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(json::write_compact(*got),
              R"({"trapped":true,"width":)" + std::to_string(c.width) + "}")
        << c.params;
    // A width of 0 changes no pixel, so its run records no step.
    EXPECT_EQ(s.active_state()->history.undo_.size(), steps + (c.width == 0 ? 0 : 1)) << c.params;
    const Rect canvas{0, 0, 40, 20};
    std::vector<float> expected = before.read_region(canvas);
    // The expected result traps the whole canvas in one call. The 5 is the number of interleaved
    // values per pixel: four inks and alpha.
    trap::trap(expected, 40, 20, 5, c.width);
    EXPECT_EQ(pixels_of(s, id).read_region(canvas), expected) << c.params;
    if (c.width == 0) EXPECT_EQ(pixels_of(s, id).read_region(canvas), before.read_region(canvas));
    // A width of 0 recorded no step, so there is nothing to undo in that row.
    if (c.width == 0) continue;
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(pixels_of(s, id).read_region(canvas), before.read_region(canvas));
  }
}

TEST(TrapCmd, RefusalTable) {
  Session none;
  EXPECT_EQ(trap_cmds::enabled(none), "no document");
  Session rgb;
  Document d = Document::create("rgb", 8, 8, ColorMode::Rgb, SampleType::U8);
  rgb.add_document(std::move(d));
  EXPECT_EQ(trap_cmds::enabled(rgb), "Trap needs a CMYK document (Image › Mode › CMYK Color)");
  Session s;
  add_cmyk(s, 16, 16);
  // Each entry pairs a layer kind that has no pixels of its own with the words the message uses
  // for it, article included.
  for (const auto& [content, word] : std::vector<std::pair<LayerContent, std::string>>{
           {LayerContent(LayerContent::Group{}), "a Group"},
           {LayerContent(adjust::Adjustment(adjust::Levels{})), "an Adjustment"}}) {
    Layer other = Layer::create("X", content);
    const LayerId oid = other.id;
    Document dd = *s.active_state()->doc;
    dd.layers.push_back(std::move(other));
    s.active_state()->doc = std::make_shared<const Document>(std::move(dd));
    s.active_state()->active_layer = oid;
    EXPECT_EQ(run(s, "image.trap", parsed("{}")).error(),
              invalid("image.trap", "Trap needs a pixel layer (active layer is " + word + ")"));
  }
}

TEST(TrapCmd, TileByTileWithAHaloEqualsOnePassOverTheCanvas) {
  for (std::size_t width : {1u, 3u, 10u}) {
    Surface s = inks(300, 170, true);
    const Rect canvas{0, 0, 300, 170};
    // The one-pass result is computed first, because trap_surface changes `s` in place and the
    // untouched input would be gone.
    std::vector<float> whole = s.read_region(canvas);
    trap::trap(whole, 300, 170, 5, width);
    ASSERT_TRUE(trap_cmds::trap_surface(s, canvas, width, 64).has_value());
    EXPECT_EQ(s.read_region(canvas), whole) << width;
  }
}

TEST(TrapCmd, AFailedAllocationChangesNothing) {
  Session s;
  const LayerId id = add_cmyk(s, 300, 300);
  const Surface before = pixels_of(s, id);
  const std::size_t steps = s.active_state()->history.undo_.size();
  Surface copy = before;
  {
    // The guard lives in its own block so that it is gone before the comparison below, which needs
    // to read both surfaces normally.
    const detail::FailPixelAllocations fail(2);
    const auto r = trap_cmds::trap_surface(copy, Rect{0, 0, 300, 300}, 4, 64);
    ASSERT_FALSE(r.has_value());
  }
  // Compares the full area, so any part written before the failure would show up as a difference.
  EXPECT_EQ(copy.read_region(Rect{0, 0, 300, 300}), before.read_region(Rect{0, 0, 300, 300}));
  EXPECT_EQ(s.active_state()->history.undo_.size(), steps);
}

}  // namespace camera_raw_cmds_test
}  // namespace brevanto
