// The Edit-menu family through dispatch: Fade (its memory, enable test, refusals and pixel
// results, against a numpy transcription of the premultiplied mix), Purge and the change
// fingerprint, Define Brush Preset and Define Custom Shape, and Transform Selection by any
// transform (the resampled mask against OpenCV's warpPerspective, or a numpy transcription
// of bilinear sampling when OpenCV is not installed).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/temp_dir.hpp"
#include "color/pixel.hpp"
#include "compose/core/renderer.hpp"
#include "compose/effects/fx_cache.hpp"
#include "compose/masks/mask.hpp"
#include "engine/commands/smart_objects/render_cache.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/preset_cmds/define_presets.hpp"
#include "engine/commands/fade/edit_state.hpp"
#include "engine/commands/fade/fade.hpp"
#include "engine/commands/fade/fingerprint.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/select/select_extra.hpp"
#include "engine/editing/clip.hpp"
#include "engine/presets/preset_state.hpp"
#include "engine/presets/shapes.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/layer_builders.hpp"
#include "raster/tile.hpp"

namespace brevanto {
namespace edit_menu_test {

namespace fs = std::filesystem;
using edit_menu_cmds::FadeMemory;
using edit_menu_cmds::last_fadeable;

// The striped layer fills columns 4 to 35 and rows 4 to 25 of this canvas. An RGBA region
// therefore holds 40 × 30 × 4 = 4800 floats and a one-channel mask region 1200.
constexpr std::int32_t kW = 40, kH = 30;

// Dereferences the parse result without a check, so the text handed in must be valid JSON.
json::Value P(std::string_view text) { return *json::parse(text); }
// Goes through the session's dispatch, so the enable test of a command runs before its handler. A
// test that wants the handler's own refusal has to call the handler itself.
CommandResult run(Session& s, std::string_view id, std::string_view params = "{}") { return s.execute(id, P(params)); }
// A success comes back as the word "ok", so a command that unexpectedly runs shows up as a
// mismatch against the expected message instead of being read as an empty error.
std::string error_of(Session& s, std::string_view id, std::string_view params = "{}") {
  const CommandResult r = run(s, id, params);
  return r ? std::string("ok") : r.error().message();
}

// A pixel layer "L" (active) over a white Background: opaque stripes, a half-transparent
// band and transparent corners, so that blurring mixes colours and alphas.
LayerId open_striped(Session& s, ColorMode mode = ColorMode::Rgb) {
  // The white Background comes first in the layer list, and the striped layer is pushed after it.
  // Code below that needs a second layer takes layers[0].
  Document d = Document::with_background("d", kW, kH, mode, SampleType::U8, Color{ColorMode::Rgb, {1, 1, 1, 1}, 1});
  Layer l = Layer::raster("L", PixelFormat{mode, SampleType::U8, true});
  // This reference points into l and may be used only until l is moved into the document below.
  Surface& px = l.content.get<Surface>();
  for (std::int32_t y = 4; y < kH - 4; ++y)
    for (std::int32_t x = 4; x < kW - 4; ++x) {
      // Rows 4 to 9 get alpha 0.5 and rows 10 to 25 alpha 1, so a blur crosses a change of alpha
      // inside the content as well as at its outer edge.
      const float a = y < 10 ? 0.5f : 1.0f;
      // The red stripes are four columns wide: x = 4 to 7 gives 4 / 4 = 1, odd, so 0.9, and x = 8
      // to 11 gives 2, even, so 0.1. Green grows with y and blue with x, which makes pixels within
      // a stripe differ too.
      const std::array<float, 4> rgba{(x / 4) % 2 ? 0.9f : 0.1f, float(y) / kH, float(x) / kW, a};
      px.write_pixel(x, y, from_rgba(px.format, rgba));
    }
  d.layers.push_back(std::move(l));
  // The id is read from the layer inside the document, because l has been moved from, and before d
  // itself is moved into the session.
  const LayerId id = d.layers.back().id;
  s.add_document(std::move(d));
  // EXPECT is needed here because the function returns a value, and the ASSERT macros compile only
  // in functions returning void.
  EXPECT_TRUE(s.select_layer(id));
  return id;
}

// The reference belongs to the document that is current now. Edits put another document in its
// place, so the tests copy the samples out through region before they run the next command.
const Surface& pixels_of(const Session& s, LayerId id) { return *s.active_state()->doc->layer(id)->surface(); }
// Reads the whole canvas, transparent border included, into a copy that later edits can't touch.
// Samples of a pixel lie together, with alpha last in the RGBA surfaces.
std::vector<float> region(const Surface& px) { return px.read_region(Rect{0, 0, kW, kH}); }

// Writes bare 32-bit floats with no header, the layout that np.fromfile expects; the script
// restores the shape itself. The stream is a temporary, so the file is closed when the statement
// ends, before Python opens it.
void write_f32(const fs::path& p, const std::vector<float>& v) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(float)));
}

// ---- Fade ---------------------------------------------------------------------------------

// The premultiplied mix, written from the formula: before b, after s, amount a; alpha last.
constexpr std::string_view kFadeOracle = R"PY(
import sys, numpy as np
b = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64).reshape(-1, 4)
s = np.fromfile(sys.argv[2], dtype=np.float32).astype(np.float64).reshape(-1, 4)
got = np.fromfile(sys.argv[3], dtype=np.float32).astype(np.float64).reshape(-1, 4)
a = float(sys.argv[4])
ab, als = b[:, 3:4], s[:, 3:4]
af = ab + a * (als - ab)
with np.errstate(invalid='ignore', divide='ignore'):
    col = np.where(af > 1e-9, (ab * b[:, :3] + a * (als * s[:, :3] - ab * b[:, :3])) / af, 0.0)
want = np.concatenate([col, af], axis=1)
# Colour under zero alpha carries no meaning once stored; compare it only where visible.
diff = np.abs(want - got)
diff[:, :3] *= (want[:, 3:4] > 0)
print(float(diff.max()))
)PY";

// Saves the layer before the blur, after it and after the Fade, then lets the script compute the
// mix from the first two and print its largest difference from the third. The two undo steps at
// the end must bring back the same saved regions in reverse order.
TEST(Fade, HalfNormalAfterAGaussianBlurIsThePremultipliedAverageAndUndoesInTwoSteps) {
  if (!testing::python_has("numpy")) BREVANTO_TOOL_MISSING() << "python3 with numpy is needed";
  const testing::TempDir dir;
  Session s;
  const LayerId id = open_striped(s);
  const std::vector<float> original = region(pixels_of(s, id));
  ASSERT_TRUE(run(s, "filter.blur.gaussianBlur", R"({"radius":2})"));
  const std::vector<float> blurred = region(pixels_of(s, id));
  // Without this guard the test would prove little: if the blur did nothing, any opacity would
  // give the same pixels.
  ASSERT_NE(blurred, original);
  ASSERT_TRUE(last_fadeable(s));
  // An empty optional means that the command is offered; a refusal would hold its reason as text.
  EXPECT_EQ(s.disabled_reason_with("edit.fade", json::Value()), std::nullopt);
  const CommandResult r = run(s, "edit.fade", R"({"opacity":50})");
  ASSERT_TRUE(r) << r.error().message();
  // Once the Fade is recorded, the newest undo entry carries the label of the blurred state. The
  // command reports that label, and the current label is the same text behind "Fade ".
  EXPECT_EQ(*r->find("fade"), json::Value(s.active_state()->history.undo_.back().label));
  EXPECT_EQ(*r->find("mode"), json::Value("Normal"));
  EXPECT_EQ(s.active_state()->history.current_label, "Fade " + *r->find("fade")->if_string());
  const std::vector<float> faded = region(pixels_of(s, id));
  write_f32(dir.path / "b.f32", original);
  write_f32(dir.path / "s.f32", blurred);
  write_f32(dir.path / "got.f32", faded);
  // The script takes the amount as a fraction, so opacity 50 is passed as 0.5. For a pixel that
  // was empty before and has alpha 0.2 after, the mixed alpha is 0 + 0.5 × 0.2 = 0.1 and the
  // colour is 0.5 × 0.2 × c / 0.1 = c. Mixing without the alpha weights would instead pull in the
  // meaningless colour of the empty pixel.
  const testing::ToolRun ran = testing::python_code_oracle(
      std::string(kFadeOracle),
      {(dir.path / "b.f32").string(), (dir.path / "s.f32").string(), (dir.path / "got.f32").string(), "0.5"});
  ASSERT_EQ(ran.status, 0) << ran.out;
  // Rounding to the nearest 8-bit value is off by at most 0.5 / 255; the remaining 0.01 leaves
  // room for float arithmetic.
  EXPECT_LE(std::stod(ran.out), 0.51 / 255.0) << "the stored result is the mix rounded to 8 bits";
  // A second Fade is refused: the Fade itself raised the revision.
  EXPECT_EQ(s.disabled_reason_with("edit.fade", json::Value()),
            "Fade is only available right after a filter, adjustment or painting step");
  // The first undo takes back the Fade alone, which shows that it was recorded as a step of its
  // own and not merged into the blur.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(region(pixels_of(s, id)), blurred);
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(region(pixels_of(s, id)), original);
}

// A fadeable command that changes nothing records no step, so it leaves nothing of its own
// to fade: after a rename, Levels at its identity does not make the rename fadeable.
TEST(Fade, AFadeableRunThatChangesNothingLeavesNothingToFade) {
  Session s;
  const LayerId id = open_striped(s);
  // The rename puts a step on the history that is not fadeable. A memory wrongly set by the next
  // command would then have a previous state to point at, which an empty history would hide.
  ASSERT_TRUE(run(s, "layer.setProps", "{\"layer\":" + std::to_string(id.value) + ",\"name\":\"renamed\"}"));
  ASSERT_FALSE(last_fadeable(s));
  // Counted after the rename, so an equal count later means that Levels itself added nothing.
  const std::size_t steps = s.active_state()->history.undo_.size();
  ASSERT_TRUE(run(s, "image.adjustments.levels", "{}"));  // the identity: no pixel changes
  EXPECT_EQ(s.active_state()->history.undo_.size(), steps);
  EXPECT_FALSE(last_fadeable(s)) << "the rename before it became fadeable";
  // The reason is the one for an absent memory, not the one for a memory whose revision has
  // passed.
  EXPECT_EQ(s.disabled_reason_with("edit.fade", json::Value()), "nothing to fade");
}

TEST(Fade, OpacityIsClampedAndTheEndsGiveEitherState) {
  struct Case {
    // The parameters also serve as the trace text, so a failure names the case that caused it.
    const char* params;
    double reported;
    // Opacity 0 must give the pixels from before the blur, and 100 those from after it. Values
    // outside the range act like the nearer end, and a missing opacity acts like 100.
    bool like_before;  // else like after
  };
  const Case cases[] = {
      {R"({"opacity":0})", 0, true},       {R"({"opacity":-20})", 0, true},    {R"({"opacity":100})", 100, false},
      {R"({"opacity":250})", 100, false},  {R"({})", 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // Each case gets a session of its own, since a Fade can't be followed by another one on the
    // same step.
    Session s;
    const LayerId id = open_striped(s);
    const std::vector<float> original = region(pixels_of(s, id));
    ASSERT_TRUE(run(s, "filter.blur.gaussianBlur", R"({"radius":2})"));
    const std::vector<float> blurred = region(pixels_of(s, id));
    const std::size_t steps = s.active_state()->history.undo_.size();
    const CommandResult r = run(s, "edit.fade", c.params);
    ASSERT_TRUE(r) << r.error().message();
    // The report shows the opacity after clamping: -20 is reported as 0 and 250 as 100.
    EXPECT_EQ(r->find("opacity")->if_number()->as_f64(), c.reported);
    // At opacity 100 the result equals the blurred layer, yet the step count must still grow by
    // one. This differs from an adjustment at its identity, which leaves the history as it was.
    EXPECT_EQ(s.active_state()->history.undo_.size(), steps + 1) << "recorded even when no pixel changed";
    const std::vector<float> now = region(pixels_of(s, id));
    const std::vector<float>& want = c.like_before ? original : blurred;
    ASSERT_EQ(now.size(), want.size());
    // Tracks the largest difference over the layer so that one check after the loop covers it,
    // instead of one message per sample.
    float worst = 0;
    for (std::size_t i = 0; i < now.size(); ++i)
      if (want[i / 4 * 4 + 3] > 0) worst = std::max(worst, std::abs(now[i] - want[i]));
    EXPECT_LE(worst, 0.51f / 255.0f);
  }
  // An opacity of another type is refused and records nothing.
  Session s;
  // The refusals below share one session, because a refused Fade leaves the step fadeable for the
  // next attempt.
  open_striped(s);
  ASSERT_TRUE(run(s, "filter.blur.gaussianBlur", R"({"radius":2})"));
  const std::size_t steps = s.active_state()->history.undo_.size();
  const CommandResult r = run(s, "edit.fade", R"({"opacity":"x"})");
  ASSERT_FALSE(r);
  // The whole text is compared, so the command name, the parameter name and the wording of the
  // type error are all part of what callers can rely on.
  EXPECT_EQ(r.error().message(), "invalid parameters for `edit.fade`: `opacity`: invalid type: string \"x\", expected f64");
  EXPECT_EQ(s.active_state()->history.undo_.size(), steps);
  // The opacity is valid here, so the refusal can come only from the mode, which must be a string.
  const CommandResult m = run(s, "edit.fade", R"({"opacity":100,"mode":7})");
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().message(), "invalid parameters for `edit.fade`: `mode`: invalid type: integer `7`, expected a string");
  EXPECT_EQ(s.active_state()->history.undo_.size(), steps);
}

// Inverts a small opaque CMYK layer, fades that step with Multiply at 40 %, and works out the
// expected colour per pixel in RGB. Both sides are compared after conversion to RGB.
TEST(Fade, ACmykMultiplyFadesThroughRgba) {
  Session s;
  Document d = Document::create("c", 8, 4, ColorMode::Cmyk, SampleType::U8);
  // With alpha this format has five samples per pixel, which is why the loop at the end steps
  // through the regions by p * 5.
  const PixelFormat f{ColorMode::Cmyk, SampleType::U8, true};
  Layer l = Layer::raster("L", f);
  Surface& px = l.content.get<Surface>();
  // Over the eight columns red rises from 0.2 to 0.9 while green falls from 0.9 to 0.2, so the
  // conversion to CMYK sees different colours in each column.
  for (std::int32_t x = 0; x < 8; ++x)
    for (std::int32_t y = 0; y < 4; ++y)
      px.write_pixel(x, y, from_rgba(f, {0.2f + 0.1f * x, 0.9f - 0.1f * x, 0.5f, 1.0f}));
  // Read back from the surface and not taken from the input colours, so the values already include
  // the rounding to 8-bit CMYK that the command will start from.
  const std::vector<float> before = px.read_region(Rect{0, 0, 8, 4});
  d.layers.push_back(std::move(l));
  // The id has to be fetched before the document is moved into the session on the next line.
  const LayerId id = d.layers.back().id;
  s.add_document(std::move(d));
  ASSERT_TRUE(s.select_layer(id));
  ASSERT_TRUE(run(s, "image.adjustments.invert"));
  const std::vector<float> after = s.active_state()->doc->layer(id)->surface()->read_region(Rect{0, 0, 8, 4});
  const CommandResult r = run(s, "edit.fade", R"({"opacity":40,"mode":"multiply"})");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r->find("mode"), json::Value("Multiply"));
  const std::vector<float> got = s.active_state()->doc->layer(id)->surface()->read_region(Rect{0, 0, 8, 4});
  // Opaque pixels: the colour moves from the backdrop towards backdrop × source by 40 % in
  // sRGB, then goes back to CMYK.
  for (std::size_t p = 0; p < 32; ++p) {
    // The 8 × 4 layer gives 32 pixels, and pixel p has the same place in the three regions, so the
    // order of rows and columns doesn't matter to the comparison.
    const auto cb = to_rgba(f, std::span(before).subspan(p * 5, 5));
    const auto cs = to_rgba(f, std::span(after).subspan(p * 5, 5));
    std::array<float, 4> mix{0, 0, 0, 1};
    // With a backdrop of 0.5 and a source of 0.5 the product is 0.25, and the mix is 0.5 + 0.4 ×
    // (0.25 − 0.5) = 0.4. Alpha stays 1, so no premultiplying is needed here.
    for (std::size_t k = 0; k < 3; ++k) mix[k] = cb[k] + 0.4f * (cb[k] * cs[k] - cb[k]);
    // The expected colour makes the same trip to CMYK and back as the stored one, so a loss in the
    // conversion itself doesn't count as an error of the Fade.
    const auto want = to_rgba(f, from_rgba(f, mix));
    const auto have = to_rgba(f, std::span(got).subspan(p * 5, 5));
    // The tolerance is three 8-bit steps because the result was rounded in CMYK, and the errors of
    // several inks can add up in one RGB channel.
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(have[k], want[k], 3.0f / 255.0f) << p << " " << k;
  }
}

TEST(Fade, AMaskStepFadesTheMask) {
  Session s;
  const LayerId id = open_striped(s);
  {
    // The mask is put in by replacing the document pointer directly, with no history step. The
    // blur below is therefore the first step on record, and the state before it already has the
    // mask.
    auto doc = std::make_shared<Document>(*s.active_state()->doc);
    Layer& l = *doc->layer_mut(id);
    l.mask = LayerMask::reveal_all();
    // The left half is hidden and the right half stays revealed, which leaves a hard edge at x =
    // 20 for the blur to soften.
    l.mask->surface.fill_rect(Rect{0, 0, 20, kH}, std::vector<float>{0.0f});
    s.active_state()->doc = doc;
  }
  // Kept to show that a Fade of the mask doesn't touch the layer's own pixels.
  const std::vector<float> pixels = region(pixels_of(s, id));
  const std::vector<float> mask_before = region(s.active_state()->doc->layer(id)->mask->surface);
  const CommandResult blurred = run(s, "filter.blur.gaussianBlur", R"({"radius":3,"target":"mask"})");
  ASSERT_TRUE(blurred) << blurred.error().message();
  ASSERT_TRUE(last_fadeable(s));
  // This flag tells the Fade which surface of the layer the step changed; both surfaces live under
  // the same layer id.
  EXPECT_TRUE(last_fadeable(s)->mask);
  const std::vector<float> mask_after = region(s.active_state()->doc->layer(id)->mask->surface);
  // Makes sure that the blur really moved mask values, since otherwise the check of the mix would
  // hold for any opacity.
  ASSERT_NE(mask_after, mask_before);
  ASSERT_TRUE(run(s, "edit.fade", R"({"opacity":25})"));
  const Layer& l = *s.active_state()->doc->layer(id);
  // The region was saved before the blur, so this covers both commands: neither the filter nor the
  // Fade may write to the pixels when the target is the mask.
  EXPECT_EQ(region(*l.surface()), pixels);
  // A mask has one channel and no alpha, so the expected mix is a plain linear one: a value that
  // went from 0 to 0.4 must come back as 0 + 0.25 × 0.4 = 0.1.
  const std::vector<float> faded = region(l.mask->surface);
  for (std::size_t i = 0; i < faded.size(); ++i)
    ASSERT_NEAR(faded[i], mask_before[i] + 0.25f * (mask_after[i] - mask_before[i]), 0.51f / 255.0f) << i;
}

// Content far apart: only the stored tiles are blended (the rest reads the default pixel
// in both surfaces, which the blend keeps), so the rectangle between them costs nothing.
TEST(Fade, FarApartContentBlendsOnlyItsTiles) {
  const PixelFormat f = layer_builders::kRgba8;
  // Normal and Multiply are tried with the same pixels, so the limit to stored tiles is checked
  // with and without a blend formula.
  for (const BlendMode mode : {BlendMode::Normal, BlendMode::Multiply}) {
    SCOPED_TRACE(std::string(label(mode)));
    // fade_surface takes the old state as its first argument and writes the result into the
    // second, so after is both the source of the mix and its output.
    Surface before(f), after(f);
    for (const std::int32_t at : {1, 1'000'000}) {
      before.write_pixel(at, at, std::array<float, 4>{0.2f, 0.4f, 0.6f, 1.0f});
      after.write_pixel(at, at, std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f});
    }
    // The union spans about a million pixels each way, or 10^12 in total. Going through it pixel
    // by pixel would not end in a reasonable time.
    const Rect area = Rect::union_(before.content_bounds(), after.content_bounds());
    ASSERT_TRUE(edit_menu_cmds::fade_surface(before, after, area, mode, 0.5f));
    // One tile around each of the two points and nothing between them: blending must not create
    // tiles for the gap.
    EXPECT_EQ(after.tiles.size(), 2u);
    std::array<float, 4> v{};
    after.read_pixel(1'000'000, 1'000'000, v);
    // Normal: halfway to white; Multiply by white keeps the backdrop.
    const float want = mode == BlendMode::Normal ? 0.5f * (0.2f + 1.0f) : 0.2f;
    // In red, Normal gives 0.5 × (0.2 + 1.0) = 0.6. Multiply gives 0.2 × 1.0 = 0.2, so mixing it
    // with the backdrop at any opacity still gives 0.2.
    EXPECT_NEAR(v[0], want, 0.51f / 255.0f);
    EXPECT_EQ(v[3], 1.0f);
    // A point in the gap must still read as transparent black.
    after.read_pixel(500'000, 500'000, v);
    EXPECT_EQ(v, (std::array<float, 4>{0, 0, 0, 0}));
  }
}

// A Fade memory of the active document's current state.
void mem(Session& s, LayerId id, bool mask = false) {
  // Needs an active document, since the state is dereferenced at once.
  const DocState& st = *s.active_state();
  // Taking the live document id and revision makes the memory look current, so a case gets past
  // those comparisons and meets the refusal it is about. The label is fixed and need not match a
  // step in the history.
  last_fadeable(s) = FadeMemory{"Gaussian Blur", st.doc->id, st.revision, id, mask};
}

// Every refusal of Fade, each leaving the documents, their histories and the memory as they
// were. The handler is asked directly where the enable test would refuse first.
TEST(Fade, EveryRefusalChangesNothing) {
  // The setup is a plain function pointer, so the lambdas can't capture and get the session and
  // layer as arguments. A failing ASSERT inside a setup ends only that setup and not the test
  // body. A null error stands for the message that contains the layer id, which is known only at
  // run time.
  struct Case {
    const char* what;
    void (*setup)(Session& s, LayerId id);
    const char* params;
    const char* error;
  };
  const Case cases[] = {
      {"no memory", [](Session&, LayerId) {}, "{}", "invalid parameters for `edit.fade`: nothing to fade"},
      {"an unknown mode",
       [](Session& s, LayerId) { ASSERT_TRUE(run(s, "filter.blur.gaussianBlur", R"({"radius":1})")); },
       R"({"mode":"sparkle"})", "invalid parameters for `edit.fade`: unknown blend mode"},
      {"no active document",
       [](Session& s, LayerId id) {
         // The memory has to be written first, because mem reads the active state that the next
         // line takes away.
         mem(s, id);
         s.active.reset();
       },
       "{}", "no active document"},
      {"no previous state", [](Session& s, LayerId id) { mem(s, id); }, "{}",
       "invalid parameters for `edit.fade`: no previous state"},
      {"the layer is new",
       [](Session& s, LayerId) {
         // The new layer becomes the active one, and the state before this step doesn't contain
         // it, so there is nothing to fade back to.
         ASSERT_TRUE(run(s, "layer.new.layer"));
         mem(s, *s.active_state()->active_layer);
       },
       "{}", "the layer did not exist before this step"},
      {"no mask before",
       [](Session& s, LayerId id) {
         // The layer itself exists in the previous state but has no mask there. With the mask flag
         // set that counts as missing, hence the same message as for a new layer.
         ASSERT_TRUE(run(s, "layer.layerMask.revealAll"));
         mem(s, id, true);
       },
       "{}", "the layer did not exist before this step"},
      {"the layer is gone",
       [](Session& s, LayerId id) {
         // Deletes the active layer, which is L. The memory then names an id that the current
         // document no longer has.
         ASSERT_TRUE(run(s, "layer.delete"));
         mem(s, id);
       },
       "{}", nullptr},
      {"the format changed",
       [](Session& s, LayerId id) {
         DocState& st = *s.active_state();
         // The change is made on a copy, so the document that goes into the history keeps its
         // 8-bit layer while the current one gets 16 bits.
         auto changed = std::make_shared<Document>(*st.doc);
         Surface& px = changed->layer_mut(id)->content.get<Surface>();
         px = *px.try_convert(PixelFormat{ColorMode::Rgb, SampleType::U16, true});
         // The old document must be recorded before the pointer is replaced on the next line; the
         // other way round, both states would have the 16-bit format and the refusal would not
         // occur.
         st.history.record("Convert", st.doc, st.history.current_selection);
         st.doc = changed;
         // Raised before mem copies it, so the memory fits the state after the conversion.
         ++st.revision;
         mem(s, id);
       },
       "{}", "can't fade a step that changed the layer's pixel format"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s;
    const LayerId id = open_striped(s);
    c.setup(s, id);
    // A copy, taken after the setup, because last_fadeable hands out a reference to the session's
    // own memory.
    const std::optional<FadeMemory> memory = last_fadeable(s);
    // Holding the shared pointers keeps the old documents alive. An equal pointer afterwards then
    // really means the same document and not a new one at a reused address.
    std::vector<std::pair<std::shared_ptr<const Document>, std::size_t>> docs;
    for (const DocState& st : s.docs) docs.emplace_back(st.doc, st.history.undo_.size());
    // Fetches the command from the registry and calls its handler, passing by the enable test in
    // execute. The messages therefore lack the "not available right now" wording.
    const CommandResult r = find("edit.fade")->run(s, P(c.params));
    ASSERT_FALSE(r);
    const std::string want = c.error != nullptr ? std::string(c.error) : "no such layer " + std::to_string(id.value);
    EXPECT_EQ(r.error().message(), want);
    for (std::size_t i = 0; i < s.docs.size(); ++i) {
      EXPECT_EQ(s.docs[i].doc, docs[i].first);
      EXPECT_EQ(s.docs[i].history.undo_.size(), docs[i].second);
    }
    // An ASSERT, because the comparisons below dereference both optionals when a memory was there.
    ASSERT_EQ(last_fadeable(s).has_value(), memory.has_value());
    if (memory) {
      EXPECT_EQ(last_fadeable(s)->label, memory->label);
      EXPECT_EQ(last_fadeable(s)->revision, memory->revision);
      EXPECT_EQ(last_fadeable(s)->layer, memory->layer);
      EXPECT_EQ(last_fadeable(s)->mask, memory->mask);
    }
  }
}

TEST(Fade, TheEnableTestFollowsTheDocumentAndItsRevision) {
  Session s;
  EXPECT_EQ(s.disabled_reason_with("edit.fade", json::Value()), "no document open");
  const LayerId id = open_striped(s);
  EXPECT_EQ(s.disabled_reason_with("edit.fade", json::Value()), "nothing to fade");
  ASSERT_TRUE(run(s, "filter.blur.gaussianBlur", R"({"radius":1})"));
  EXPECT_EQ(s.disabled_reason_with("edit.fade", json::Value()), std::nullopt);
  // Another document active: refused; back on the first, unchanged: offered again.
  s.add_document(Document::create("other", 4, 4, ColorMode::Rgb, SampleType::U8));
  // One text serves both for a memory of another document and for a revision that has moved on, so
  // it is kept for the checks below.
  const std::string late = "Fade is only available right after a filter, adjustment or painting step";
  EXPECT_EQ(s.disabled_reason_with("edit.fade", json::Value()), late);
  // Switching back to the first document doesn't raise its revision, so the memory fits again.
  ASSERT_TRUE(s.set_active(0));
  EXPECT_EQ(s.disabled_reason_with("edit.fade", json::Value()), std::nullopt);
  // A memory of a layer that the step left out of the document.
  last_fadeable(s)->layer = LayerId{id.value + 1000};
  // The document and the revision still match here, so this refusal comes from the layer id alone.
  EXPECT_EQ(s.disabled_reason_with("edit.fade", json::Value()), "the faded layer no longer exists");
  // The right id is put back so that the next refusal can't come from the missing layer and must
  // come from the revision.
  last_fadeable(s)->layer = id;
  // Any other edit, selecting a layer included, raises the revision.
  ASSERT_TRUE(run(s, "layer.select", R"({"layer":)" + std::to_string(s.active_state()->doc->layers[0].id.value) + "}"));
  EXPECT_EQ(s.disabled_reason_with("edit.fade", json::Value()), late);
  // Through execute the same reason appears behind the command's name, so menu and dispatch tell
  // the user the same thing.
  EXPECT_EQ(error_of(s, "edit.fade"), "command `edit.fade` is not available right now: " + late);
}

// ---- Purge and the fingerprint ----------------------------------------------------------

TEST(Purge, TheFingerprintTellsTileMapsApart) {
  Surface empty(layer_builders::kRgba8);
  // A map without tiles has the fingerprint 0, and the check further down requires that a filled
  // one differs from it.
  EXPECT_EQ(edit_menu_cmds::crate_fingerprint(empty.tiles), 0u);
  Surface a(layer_builders::kRgba8);
  a.fill_rect(Rect{0, 0, 300, 10}, from_rgba(a.format, {1, 0, 0, 1}));
  // The copy has equal content, so it must have an equal fingerprint; it also serves as the
  // reference after b is changed.
  const Surface copy = a;
  EXPECT_EQ(edit_menu_cmds::crate_fingerprint(copy.tiles), edit_menu_cmds::crate_fingerprint(a.tiles));
  EXPECT_NE(edit_menu_cmds::crate_fingerprint(a.tiles), 0u);
  Surface b = a;
  // A single changed pixel in b must alter its fingerprint. The last check shows that a still
  // matches its first copy, so the write to b stayed out of the surface it was copied from.
  b.write_pixel(3, 3, std::array<float, 4>{0, 0, 1, 1});
  EXPECT_NE(edit_menu_cmds::crate_fingerprint(b.tiles), edit_menu_cmds::crate_fingerprint(a.tiles));
  EXPECT_EQ(edit_menu_cmds::crate_fingerprint(a.tiles), edit_menu_cmds::crate_fingerprint(copy.tiles));
}

// Builds the expected "purged" list. It is compared as a JSON array, so the order of the names
// counts as well as their presence.
json::Value purged(std::initializer_list<const char*> names) {
  json::Array a;
  for (const char* n : names) a.push_back(json::Value(n));
  return json::Value(std::move(a));
}

TEST(Purge, EachKindFreesItsPartReportsItAndEndsFade) {
  // The process's caches, which earlier tests of the same process may have filled.
  (void)purge_effect_cache();
  (void)masks::purge_cache();
  (void)smart_cmds::purge_stack_cache();
  // No document is open yet, and the process-wide caches were just emptied, so each refusal below
  // rests on a session with nothing in it.
  Session s;
  EXPECT_EQ(error_of(s, "edit.purge.undo"), "command `edit.purge.undo` is not available right now: nothing to purge");
  EXPECT_EQ(error_of(s, "edit.purge.clipboard"),
            "command `edit.purge.clipboard` is not available right now: the clipboard is empty");
  EXPECT_EQ(error_of(s, "edit.purge.histories"),
            "command `edit.purge.histories` is not available right now: no history to purge");
  EXPECT_EQ(error_of(s, "edit.purge.all"), "command `edit.purge.all` is not available right now: nothing to purge");
  // Unlike the other kinds, this one is allowed with nothing open. It succeeds and reports an
  // empty list with zero bytes.
  const CommandResult video = run(s, "edit.purge.videoCache");
  ASSERT_TRUE(video);
  EXPECT_EQ(*video, P(R"~({"purged":[],"bytes":0,"message":"nothing to purge (no video layers)"})~"));

  const LayerId id = open_striped(s);
  ASSERT_TRUE(run(s, "filter.blur.gaussianBlur", R"({"radius":1})"));
  ASSERT_TRUE(last_fadeable(s));
  // Video Cache leaves Fade available.
  ASSERT_TRUE(run(s, "edit.purge.videoCache"));
  EXPECT_TRUE(last_fadeable(s));
  // Undo: the blur's own tiles are freed, the pixels stay, the step can't be undone.
  const std::shared_ptr<const Document> doc = s.active_state()->doc;
  // With one blur on record the history holds the tiles from before it, and these are what the
  // command gives back.
  const CommandResult undo = run(s, "edit.purge.undo");
  ASSERT_TRUE(undo) << undo.error().message();
  EXPECT_EQ(*undo->find("purged"), purged({"undo"}));
  EXPECT_EQ(*undo->find("message"), json::Value("purged undo"));
  // Only a positive count is required here; the exact figure is checked for the clipboard and the
  // histories, where it can be worked out beforehand.
  EXPECT_GT(undo->find("bytes")->if_number()->as_u64().value_or(0), 0u);
  // Compares pointers, not content: the purge must leave the very same document in place and not
  // install a copy.
  EXPECT_EQ(s.active_state()->doc, doc);
  EXPECT_TRUE(s.active_state()->history.undo_.empty());
  EXPECT_FALSE(last_fadeable(s));
  // The first purge emptied the history, so the command is now disabled again.
  EXPECT_EQ(error_of(s, "edit.purge.undo"), "command `edit.purge.undo` is not available right now: nothing to purge");
  (void)id;

  // Clipboard with only a copied layer style: nothing counted, Paste Layer Style refused.
  ASSERT_TRUE(run(s, "layer.layerStyle.copyLayerStyle"));
  const CommandResult style = run(s, "edit.purge.clipboard");
  ASSERT_TRUE(style) << style.error().message();
  // The style makes the clipboard count as filled, so the command is allowed and lists it, but no
  // pixel tiles stand behind it and the count stays 0.
  EXPECT_EQ(*style, P(R"({"purged":["clipboard"],"bytes":0,"message":"purged clipboard"})"));
  EXPECT_NE(error_of(s, "layer.layerStyle.pasteLayerStyle"), "ok");
  // A copied clip: its stored tiles are counted.
  ASSERT_TRUE(run(s, "select.all"));
  ASSERT_TRUE(run(s, "edit.copy"));
  ASSERT_TRUE(s.clipboard);
  // The expected count is the number of stored tiles times the bytes of one tile. It must be
  // worked out before the purge, which removes the clip.
  const std::uint64_t clip_bytes = s.clipboard->surface.tiles.size() * s.clipboard->surface.tiles.tile_bytes();
  ASSERT_GT(clip_bytes, 0u);
  // The earlier purges ended Fade, so a new blur is needed to have a memory that this purge can
  // end.
  ASSERT_TRUE(run(s, "filter.blur.gaussianBlur", R"({"radius":1})"));
  const CommandResult clip = run(s, "edit.purge.clipboard");
  ASSERT_TRUE(clip);
  EXPECT_EQ(*clip->find("bytes"), json::Value(clip_bytes));
  EXPECT_FALSE(s.clipboard);
  EXPECT_FALSE(last_fadeable(s)) << "even Purge > Clipboard ends Fade";
  // The memory is gone altogether, so the reason is "nothing to fade" and not the one for a step
  // that came too late.
  EXPECT_EQ(error_of(s, "edit.fade"), "command `edit.fade` is not available right now: nothing to fade");
}

TEST(Purge, HistoriesClearsEveryDocumentAndCountsTheInactiveOnes) {
  (void)purge_effect_cache();
  (void)masks::purge_cache();
  Session s;
  const LayerId id = open_striped(s);
  ASSERT_TRUE(run(s, "filter.blur.gaussianBlur", R"({"radius":1})"));
  // Planted by hand so that the check after the purge has something to see cleared.
  s.active_state()->last_coalesce = "k";
  // Measured while the blur's document is active and before the purge. The second document has no
  // steps, so this figure must be the whole count that the command reports.
  const std::uint64_t held = s.active_state()->history.unique_bytes(*s.active_state()->doc);
  ASSERT_GT(held, 0u);
  // The added document becomes the active one, and the document with steps turns inactive. That is
  // why Undo is refused on the next line while Histories is still offered.
  s.add_document(Document::create("other", 4, 4, ColorMode::Rgb, SampleType::U8));
  EXPECT_EQ(s.disabled_reason_with("edit.purge.undo", json::Value()), "nothing to purge");
  EXPECT_EQ(s.disabled_reason_with("edit.purge.histories", json::Value()), std::nullopt)
      << "the inactive document has states";
  const CommandResult r = run(s, "edit.purge.histories");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, json::Value(json::Object{{"purged", purged({"histories"})},
                                         {"bytes", json::Value(held)},
                                         {"message", json::Value("purged histories")}}));
  // Goes through both documents: undo steps, redo steps and the planted coalescing key must be
  // gone whether the document is active or not.
  for (const DocState& st : s.docs) {
    EXPECT_TRUE(st.history.undo_.empty());
    EXPECT_TRUE(st.history.redo_.empty());
    EXPECT_FALSE(st.last_coalesce);
  }
  EXPECT_EQ(s.docs[0].doc->layer(id)->name, "L") << "the documents stay as they are";
  EXPECT_FALSE(last_fadeable(s)) << "Purge > Histories ends Fade";
}

TEST(Purge, AllListsEverythingInOrder) {
  // The override forces the effect cache into use for this test, which needs it to hold bytes
  // before the purge.
  set_fx_nocache_for_testing(false);
  // The destructor takes the override back even when a failing ASSERT returns early; otherwise
  // later tests in the same process would run with it.
  struct Restore {
    ~Restore() { set_fx_nocache_for_testing(std::nullopt); }
  } restore;
  (void)purge_effect_cache();
  (void)masks::purge_cache();
  (void)smart_cmds::purge_stack_cache();  // earlier tests of the process may have filled it
  Session s;
  open_striped(s);
  ASSERT_TRUE(run(s, "select.all"));
  ASSERT_TRUE(run(s, "edit.copy"));
  // Only a clipboard: "purged clipboard".
  for (DocState& st : s.docs) st.history.clear();
  {
    // The history was cleared above and the caches were emptied, so the clipboard is the one part
    // left and must be the one name in the list.
    const CommandResult r = run(s, "edit.purge.all");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r->find("purged"), purged({"clipboard"}));
    EXPECT_EQ(*r->find("message"), json::Value("purged clipboard"));
  }
  // The purge before dropped the clip, so it is copied again. The selection is part of the
  // document and is still there.
  ASSERT_TRUE(run(s, "edit.copy"));
  ASSERT_TRUE(run(s, "filter.blur.gaussianBlur", R"({"radius":1})"));
  ASSERT_TRUE(run(s, "filter.blur.gaussianBlur", R"({"radius":2})"));
  ASSERT_TRUE(last_fadeable(s));
  // A feathered mask in the mask cache: the combined mask of a layer asked for once.
  Layer feathered = Layer::raster("F", layer_builders::kRgba8);
  // Starts fully hidden and reveals one rectangle, so the feather has an edge to soften.
  feathered.mask = LayerMask::hide_all();
  feathered.mask->surface.fill_rect(Rect{4, 4, 20, 20}, std::vector<float>{1.0f});
  feathered.mask->feather = 2.0f;
  // Asking for the combined mask is what puts an entry into the cache; building the layer alone
  // would leave it empty.
  ASSERT_TRUE(masks::combined_mask(feathered, Rect{0, 0, kW, kH}));
  const std::uint64_t mask_bytes = masks::cache_bytes();
  ASSERT_GT(mask_bytes, 0u);
  // An effect map in the effect cache: a drop shadow rendered once.
  {
    Document fx = Document::create("fx", kW, kH, ColorMode::Rgb, SampleType::U8);
    // This document is rendered directly and never added to the session, so it fills the effect
    // cache without adding a history or an active document.
    fx.layers.push_back(layer_builders::pixels("S", Rect{5, 5, 20, 20}));
    fx.layers.back().effects->items.push_back(layer_builders::drop_shadow(4, 3));
    ASSERT_TRUE(render_tiled(std::make_shared<const Document>(std::move(fx)), Rect{0, 0, kW, kH}, 256));
  }
  ASSERT_GT(effect_cache_bytes(), 0u);
  EXPECT_EQ(s.disabled_reason_with("edit.purge.all", json::Value()), std::nullopt);
  const CommandResult r = run(s, "edit.purge.all");
  ASSERT_TRUE(r) << r.error().message();
  // The names come in a fixed order, undo first and mask cache last. Undo and histories are both
  // listed, although there is just one open document.
  EXPECT_EQ(*r->find("purged"), purged({"undo", "clipboard", "histories", "effect cache", "mask cache"}));
  EXPECT_EQ(*r->find("message"), json::Value("purged undo, clipboard, histories, effect cache, mask cache"));
  // A lower bound, because the total also takes in the undo steps, the clip and the effect cache.
  EXPECT_GE(r->find("bytes")->if_number()->as_u64().value_or(0), mask_bytes);
  EXPECT_EQ(masks::cache_bytes(), 0u);
  EXPECT_EQ(effect_cache_bytes(), 0u);
  EXPECT_TRUE(s.active_state()->history.undo_.empty());
  EXPECT_FALSE(s.clipboard);
  EXPECT_FALSE(last_fadeable(s));
  // Everything the command looks at is now empty, so it must refuse a second run.
  EXPECT_EQ(s.disabled_reason_with("edit.purge.all", json::Value()), "nothing to purge");
}

// ---- Define Brush Preset and Define Custom Shape ----------------------------------------

TEST(DefineBrushPreset, DelegatesUnderTheDefaultName) {
  Session s;
  EXPECT_EQ(error_of(s, "edit.defineBrushPreset"),
            "command `edit.defineBrushPreset` is not available right now: select pixels to define a brush from");
  open_striped(s);
  // A reference into the session's state, so presets pushed through it are seen by the command.
  BrushToolState& brushes = brush_state(s);
  // Copies an existing preset where there is one, so the added entries are full presets and differ
  // in name only.
  brush::BrushPreset one = brushes.brush_presets.empty() ? brush::BrushPreset{} : brushes.brush_presets.front();
  one.name = "Sampled Brush 1";
  brush::BrushPreset extra = one;
  extra.name = "Sampled Brush Extra";
  // Both added names begin with "Sampled Brush ", but just one ends in a number. The default
  // expected below is number 3, not 2, so it isn't the highest number plus one; it fits counting
  // both names and adding one.
  brushes.brush_presets.push_back(one);
  brushes.brush_presets.push_back(extra);
  ASSERT_TRUE(run(s, "select.rect", R"({"x":4,"y":4,"width":20,"height":20})"));
  const std::size_t steps = s.active_state()->history.undo_.size();
  // A name of blanks counts as no name, so the default is used.
  const CommandResult r = run(s, "edit.defineBrushPreset", R"({"name":"   "})");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r->find("name"), json::Value("Sampled Brush 3"));
  EXPECT_EQ(brush_state(s).brush_presets.back().name, "Sampled Brush 3");
  const CommandResult named = run(s, "edit.defineBrushPreset", R"({"name":" Mine "})");
  ASSERT_TRUE(named);
  // Blanks around a given name are cut off before it is stored and reported.
  EXPECT_EQ(*named->find("name"), json::Value("Mine"));
  EXPECT_EQ(s.active_state()->history.undo_.size(), steps) << "no undo step";
}

// The three points of a knot coincide, so the sides between knots are straight. Starting at (x0,
// y0) the corners go right, then down, then left, and the closed flag supplies the fourth side.
vector::Path square(double x0, double y0, double side) {
  vector::Subpath sp;
  sp.closed = true;
  for (const auto& [x, y] : std::array<std::array<double, 2>, 4>{
           {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}}})
    sp.knots.push_back(vector::Knot{{x, y}, {x, y}, {x, y}});
  vector::Path p;
  p.subpaths.push_back(std::move(sp));
  return p;
}

// Returns the names in stored order, or an empty list while the shapes have not been set up. Each
// stored shape must have a "name" that is a string, since both lookups are dereferenced unchecked.
std::vector<std::string> shape_names(Session& s) {
  std::vector<std::string> out;
  const PresetState& st = presets::state_of(s);
  if (st.custom_shapes)
    for (const json::Value& v : *st.custom_shapes) out.push_back(*v.find("name")->if_string());
  return out;
}

TEST(DefineCustomShape, TakesThePathTheRulesChooseAndNamesIt) {
  Session s;
  EXPECT_EQ(error_of(s, "edit.defineCustomShape"),
            "command `edit.defineCustomShape` is not available right now: no document open");
  Document d = Document::create("d", 50, 50, ColorMode::Rgb, SampleType::U8);
  // Three saved paths set up the choices: one that is called "work", one with content in the
  // middle, and an empty one at the end that must be passed over.
  d.paths.push_back(NamedPath{"work", square(1, 1, 5), {}});
  d.paths.push_back(NamedPath{"Last", square(2, 2, 5), {}});
  d.paths.push_back(NamedPath{"Empty", vector::Path{}, {}});
  s.add_document(std::move(d));
  EXPECT_EQ(s.disabled_reason_with("edit.defineCustomShape", json::Value()), std::nullopt);
  // "work" names the work path only, never a saved path of that name.
  EXPECT_EQ(error_of(s, "edit.defineCustomShape", R"({"path":"work"})"),
            "invalid parameters for `edit.defineCustomShape`: no such path");
  // A saved path without subpaths is treated as if it did not exist.
  EXPECT_EQ(error_of(s, "edit.defineCustomShape", R"({"path":"Empty"})"),
            "invalid parameters for `edit.defineCustomShape`: no such path");
  // Without a work path and without an active layer: the last saved path with subpaths.
  const std::size_t steps = s.active_state()->history.undo_.size();
  CommandResult r = run(s, "edit.defineCustomShape");
  ASSERT_TRUE(r) << r.error().message();
  // No shape is stored yet, so the default name takes the number 0 + 1 and the count becomes 1.
  EXPECT_EQ(*r, P(R"({"name":"Shape 1","count":1})"));
  // Reads a stored shape back into a path, so the checks compare geometry and not the stored JSON.
  const auto path_of = [&](std::size_t i) {
    return presets::shapes::read_stored((*presets::state_of(s).custom_shapes)[i])->path;
  };
  EXPECT_EQ(path_of(0), square(2, 2, 5));
  EXPECT_EQ(s.active_state()->history.undo_.size(), steps) << "no undo step";
  // A work path wins over everything.
  {
    // The work path is set on a copy that replaces the document directly, so the history has no
    // part in it.
    auto doc = std::make_shared<Document>(*s.active_state()->doc);
    doc->work_path = square(3, 3, 5);
    s.active_state()->doc = doc;
  }
  ASSERT_TRUE(run(s, "edit.defineCustomShape", R"({"name":"  W  "})"));
  // The new name is added at index 1, and "Shape 1" stays at index 0.
  EXPECT_EQ(path_of(1), square(3, 3, 5));
  // The same name again replaces the first of that name in place; the count stays.
  r = run(s, "edit.defineCustomShape", R"({"name":"W","path":"Last"})");
  ASSERT_TRUE(r);
  // The path is named outright, so "Last" is taken although a work path exists. The entry at index
  // 1 now holds square(2, 2, 5) in place of the work path's square(3, 3, 5).
  EXPECT_EQ(*r, P(R"({"name":"W","count":2})"));
  EXPECT_EQ(path_of(1), square(2, 2, 5));
  // Takes the name that the default will reach with three shapes stored: 3 + 1 = 4.
  ASSERT_TRUE(run(s, "edit.defineCustomShape", R"({"name":"Shape 4"})"));
  EXPECT_EQ(shape_names(s), (std::vector<std::string>{"Shape 1", "W", "Shape 4"}));
  // Three shapes: the default name "Shape 4" is taken, so that shape is replaced.
  r = run(s, "edit.defineCustomShape");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, P(R"({"name":"Shape 4","count":3})"));
  // The replaced shape keeps its index, and its geometry comes from the work path, as no name was
  // given.
  EXPECT_EQ(path_of(2), square(3, 3, 5));
}

TEST(DefineCustomShape, TheWorkPathWinsOverAShapeLayerAndAVectorMask) {
  Document d = Document::create("d", 50, 50, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("L", layer_builders::kRgba8);
  // The vector mask, the saved path and the work path get different squares, so each result shows
  // which source was chosen.
  l.vector_mask = VectorMask{square(4, 4, 9)};
  d.layers.push_back(std::move(l));
  const LayerId id = d.layers.back().id;
  d.paths.push_back(NamedPath{"Saved", square(1, 1, 2), {}});
  EXPECT_EQ(edit_menu_cmds::current_path(d, true, id, std::nullopt), square(4, 4, 9)) << "the vector mask";
  // With the flag false the layer id is passed but must be ignored, so the choice falls to the
  // saved path.
  EXPECT_EQ(edit_menu_cmds::current_path(d, false, id, std::nullopt), square(1, 1, 2)) << "no active layer";
  d.work_path = square(7, 7, 1);
  EXPECT_EQ(edit_menu_cmds::current_path(d, true, id, std::nullopt), square(7, 7, 1));
  // An explicit name comes before the work path, and a name that isn't found gives no path instead
  // of falling back to another source.
  EXPECT_EQ(edit_menu_cmds::current_path(d, true, id, "Saved"), square(1, 1, 2));
  EXPECT_EQ(edit_menu_cmds::current_path(d, true, id, "Nope"), std::nullopt);
}

// ---- Transform Selection ----------------------------------------------------------------

// The selection resampled through H (mapping old positions to new ones) by bilinear
// sampling at pixel centres, written out in numpy. Printed: the largest difference over the pixels whose four
// taps lie wholly inside or wholly outside the source's content.
constexpr std::string_view kWarpOracle = R"PY(
import sys, numpy as np
w, h = int(sys.argv[4]), int(sys.argv[5])
src = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64).reshape(h, w)
got = np.fromfile(sys.argv[2], dtype=np.float32).astype(np.float64).reshape(h, w)
H = np.array([float(v) for v in sys.argv[3].split(',')]).reshape(3, 3)
x0, y0, x1, y1 = [int(v) for v in sys.argv[6].split(',')]
shift = np.array([[1, 0, 0.5], [0, 1, 0.5], [0, 0, 1.0]])
back = np.array([[1, 0, -0.5], [0, 1, -0.5], [0, 0, 1.0]])
M = back @ H @ shift  # integer pixel positions, as OpenCV counts them
Minv = np.linalg.inv(M)
ys, xs = np.mgrid[0:h, 0:w].astype(np.float64)
q = Minv @ np.stack([xs.ravel(), ys.ravel(), np.ones(xs.size)])
sx, sy = (q[0] / q[2]).reshape(h, w), (q[1] / q[2]).reshape(h, w)
# Bilinear taps in float64. (OpenCV's warpPerspective is no oracle at this tolerance: it
# takes and gives 8-bit samples and places its taps on a 1/32-pixel grid.)
fx, fy = np.floor(sx), np.floor(sy)
ax, ay = sx - fx, sy - fy
def tap(dx, dy):
    ix, iy = fx.astype(np.int64) + dx, fy.astype(np.int64) + dy
    ok = (ix >= 0) & (ix < w) & (iy >= 0) & (iy < h)
    return np.where(ok, src[np.clip(iy, 0, h - 1), np.clip(ix, 0, w - 1)], 0.0)
want = (tap(0, 0) * (1 - ax) * (1 - ay) + tap(1, 0) * ax * (1 - ay) +
        tap(0, 1) * (1 - ax) * ay + tap(1, 1) * ax * ay)
# Pixel positions of the content: x0..x1-1; the taps are floor(s) and floor(s)+1.
inside = (sx >= x0) & (sx <= x1 - 1) & (sy >= y0) & (sy <= y1 - 1)
outside = (sx < x0 - 1) | (sx > x1) | (sy < y0 - 1) | (sy > y1)
checked = inside | outside
print(float(np.abs(want - got)[checked].max()), int(inside.sum()))
)PY";

// Builds a selection with graded values, transforms it through the command, and has the script
// resample the original with the same matrix. The cases cover affine changes, a perspective quad,
// and a mix with fractional offsets and another reference point.
TEST(TransformSelection, AnyTransformResamplesTheMaskBilinearly) {
  if (!testing::python_has("numpy")) BREVANTO_TOOL_MISSING() << "python3 with numpy is needed";
  const testing::TempDir dir;
  constexpr std::int32_t W = 96, H = 80;
  // The corners are x 30 to 62 and y 25 to 53, with the far edges excluded: 32 columns by 28 rows,
  // far enough from the canvas border to leave room for the transforms.
  const Rect content{30, 25, 62, 53};
  struct Case {
    const char* what;
    const char* params;
  };
  const Case cases[] = {
      {"scale", R"({"scaleX":150,"scaleY":70})"},
      {"rotate", R"({"rotate":30})"},
      {"skew", R"({"skewX":20,"skewY":-10})"},
      {"quad", R"({"quad":[[26,20],[70,28],[64,60],[33,50]]})"},
      {"everything", R"({"scaleX":80,"rotate":-17,"skewX":9,"dx":3.25,"dy":-2.5,"reference":"topLeft"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s;
    Document d = Document::create("d", W, H, ColorMode::Rgb, SampleType::U8);
    Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
    // The values run from 0.25 at the top left to 0.25 + 0.7 × 31/32 × 27/28 ≈ 0.90 at the bottom
    // right. As the grade depends on both x and y, a shift or a swap of the axes would change the
    // result.
    for (std::int32_t y = content.y0; y < content.y1; ++y)
      for (std::int32_t x = content.x0; x < content.x1; ++x)
        sel.write_pixel(x, y, std::array<float, 1>{0.25f + 0.7f * float(x - content.x0) / 32 * float(y - content.y0) / 28});
    d.selection = sel;
    s.add_document(std::move(d));
    // Read back from the surface, so the script starts from the values already rounded to 8 bits,
    // as the command does.
    const std::vector<float> src = sel.read_region(Rect{0, 0, W, H});
    const std::size_t steps = s.active_state()->history.undo_.size();
    const CommandResult r = run(s, "select.transformSelection", c.params);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r->find("changed"), json::Value(true));
    EXPECT_EQ(s.active_state()->history.undo_.size(), steps + 1);
    ASSERT_TRUE(s.active_state()->doc->selection);
    // The transform the command used, from the same parameters.
    select_extra_cmds::TransformSelectionParams tp = *commands::read_params<select_extra_cmds::TransformSelectionParams>(
        P(c.params), "select.transformSelection");
    // The matrix comes from the command's own function, so this test checks the resampling and not
    // how the matrix is built. The box is that of the content, which reference points and quads
    // relate to.
    const auto m = *select_extra_cmds::selection_transform(
        tp, {double(content.x0), double(content.y0), double(content.x1), double(content.y1)});
    // The nine matrix values are joined with commas, and the script splits them and reshapes them
    // to 3 × 3. std::to_string writes six decimals, which sets the precision of the script's copy.
    std::string hm;
    for (double v : m) hm += (hm.empty() ? "" : ",") + std::to_string(v);
    write_f32(dir.path / "src.f32", src);
    write_f32(dir.path / "got.f32", s.active_state()->doc->selection->read_region(Rect{0, 0, W, H}));
    // The script moves the matrix from pixel centres to whole indices and inverts it to find each
    // source position. Pixels whose taps straddle the content's edge are left out. Across, with x0
    // = 30 and x1 = 62, a source position counts as inside from 30 to 61 and as outside below 29
    // or above 62.
    const testing::ToolRun ran = testing::python_code_oracle(
        std::string(kWarpOracle),
        {(dir.path / "src.f32").string(), (dir.path / "got.f32").string(), hm, std::to_string(W), std::to_string(H),
         std::to_string(content.x0) + "," + std::to_string(content.y0) + "," + std::to_string(content.x1) + "," +
             std::to_string(content.y1)});
    ASSERT_EQ(ran.status, 0) << ran.out;
    double worst = 0;
    // Both numbers start at 0, so output that can't be parsed leaves inside at 0 and fails the
    // check on its size.
    long inside = 0;
    std::sscanf(ran.out.c_str(), "%lf %ld", &worst, &inside);
    EXPECT_GT(inside, 200) << "the comparison covers the mask's inside";
    // One 8-bit step: rounding the stored result can take half of it, and the rest is left for
    // differences in the arithmetic.
    EXPECT_LE(worst, 1.0 / 255.0 + 1e-9);
    ASSERT_TRUE(s.undo());
    // Undo must restore the selection exactly, compared with the surface that the test still
    // holds.
    EXPECT_EQ(*s.active_state()->doc->selection, sel);
  }
}

TEST(TransformSelection, ExactMovesTheIdentityAndTheRefusals) {
  Session s;
  s.add_document(Document::create("d", 60, 40, ColorMode::Rgb, SampleType::U8));
  ASSERT_TRUE(run(s, "select.rect", R"({"x":10,"y":8,"width":12,"height":6})"));
  // A copy of the surface, not a reference, because the document behind it is replaced by the
  // moves below.
  const Surface before = *s.active_state()->doc->selection;
  const std::size_t steps = s.active_state()->history.undo_.size();
  CommandResult r = run(s, "select.transformSelection");
  ASSERT_TRUE(r);
  // Without parameters the transform is the identity. The command succeeds, but says that nothing
  // changed and that a selection still exists.
  EXPECT_EQ(*r, P(R"({"changed":false,"selected":true})"));
  EXPECT_EQ(s.active_state()->history.undo_.size(), steps) << "the identity records nothing";
  // A whole-pixel matrix moves every value exactly, whatever the interpolation.
  for (const char* interp : {"bilinear", "bicubic", "nearest"}) {
    SCOPED_TRACE(interp);
    r = run(s, "select.transformSelection",
            std::string(R"({"matrix":[1,0,0,1,10,5],"interpolation":")") + interp + "\"}");
    ASSERT_TRUE(r) << r.error().message();
    // Bounds are given as x, y, width and height: 10 + 10 = 20 and 8 + 5 = 13, with the size
    // unchanged.
    EXPECT_EQ(*r->find("bounds"), P("[20,13,12,6]"));
    const Surface& now = *s.active_state()->doc->selection;
    // Covers the whole canvas, so values left behind at the old place would be found too. For x
    // below 10 or y below 5 the source position is negative and outside the selection.
    for (std::int32_t y = 0; y < 40; ++y)
      for (std::int32_t x = 0; x < 60; ++x) {
        std::array<float, 1> a{}, b{};
        before.read_pixel(x - 10, y - 5, a);
        now.read_pixel(x, y, b);
        ASSERT_EQ(a[0], b[0]) << x << "," << y;
      }
    // Goes back to the first selection, so each interpolation starts from the same mask.
    ASSERT_TRUE(s.undo());
  }
  // Half a pixel: the edges are shared between two columns.
  r = run(s, "select.transformSelection", R"({"dx":0.5})");
  ASSERT_TRUE(r);
  // Columns 10 to 21 moved by 0.5 reach from 10.5 to 22.5 and so touch columns 10 to 22, which
  // makes 13. The rows don't move.
  EXPECT_EQ(*r->find("bounds"), P("[10,8,13,6]"));
  std::array<float, 1> v{};
  s.active_state()->doc->selection->read_pixel(10, 10, v);
  // Column 10 is half covered by the moved selection, so its value is 0.5 within one 8-bit step.
  EXPECT_NEAR(v[0], 0.5f, 1.0f / 255.0f);
  ASSERT_TRUE(s.undo());
  // Each input fails for a reason of its own: a zero scale, a matrix with determinant 1 × 4 − 2 ×
  // 2 = 0, five numbers where six are needed, and four corners on one line.
  for (const auto& [params, error] : std::array<std::pair<const char*, const char*>, 4>{{
           {R"({"scaleX":0})", "the transform collapses the selection"},
           {R"({"matrix":[1,2,2,4,0,0]})", "the transform collapses the selection"},
           {R"({"matrix":[1,0,0,1,10]})", "matrix must be [a, b, c, d, e, f]"},
           {R"({"quad":[[0,0],[1,1],[2,2],[3,3]]})", "degenerate quad"},
       }}) {
    EXPECT_EQ(error_of(s, "select.transformSelection", params),
              std::string("invalid parameters for `select.transformSelection`: ") + error)
        << params;
  }
  EXPECT_EQ(error_of(s, "select.transformSelection", R"({"mesh":[]})"),
            "invalid parameters for `select.transformSelection`: bad `mesh`: invalid length 0, expected struct BezierMesh with 3 elements");
  // After the undone moves and the refusals, the selection and the step count must be what they
  // were at the start.
  EXPECT_EQ(*s.active_state()->doc->selection, before);
  EXPECT_EQ(s.active_state()->history.undo_.size(), steps);
}

// The fault mended: a Fade whose tiles cannot be allocated gives the memory message and
// changes nothing.
TEST(Fade, AFailedAllocationChangesNothing) {
  Session s;
  const LayerId id = open_striped(s);
  ASSERT_TRUE(run(s, "filter.blur.gaussianBlur", R"({"radius":2})"));
  // The pointer, the step count and the revision are taken after the blur, so they describe the
  // state that the failed Fade has to leave behind.
  const std::shared_ptr<const Document> doc = s.active_state()->doc;
  const std::size_t steps = s.active_state()->history.undo_.size();
  const std::uint64_t revision = s.active_state()->revision;
  CommandResult r;
  {
    // The failure is in force only within this block, so the checks after it can allocate pixels
    // as usual.
    const detail::FailPixelAllocations fail(0);
    r = run(s, "edit.fade", R"({"opacity":50})");
  }
  ASSERT_FALSE(r);
  // Only the beginning and the end of the message are fixed; what stands between them is left
  // open.
  EXPECT_TRUE(r.error().message().starts_with("not enough memory for fading the step")) << r.error().message();
  EXPECT_TRUE(r.error().message().ends_with("the document was not changed"));
  EXPECT_EQ(s.active_state()->doc, doc);
  EXPECT_EQ(s.active_state()->history.undo_.size(), steps);
  EXPECT_EQ(s.active_state()->revision, revision);
  // The revision did not move and the memory was kept, so the user can try the same Fade again.
  EXPECT_EQ(s.disabled_reason_with("edit.fade", json::Value()), std::nullopt) << "still available";
  (void)id;
}

// A filter on a layer mask writes the edit's own copy of the mask: the undo state keeps
// the mask as it was (the mask is shared with it until the write).
TEST(Fade, AFilterOnALayerMaskLeavesTheStateBeforeItAlone) {
  Session s;
  const LayerId id = open_striped(s);
  // Selects the left half of the canvas, so the mask made from it has an edge at x = 20 for the
  // blur to change.
  ASSERT_TRUE(run(s, "select.rect", R"({"x":0,"y":0,"width":20,"height":30})"));
  ASSERT_TRUE(run(s, "layer.layerMask.revealSelection"));
  // Clears the selection, so the blur runs on the mask without one in place.
  ASSERT_TRUE(run(s, "select.deselect"));
  // Holds the document from before the blur. If the filter wrote into shared mask tiles, the
  // change would show through this pointer.
  const std::shared_ptr<const Document> keep = s.active_state()->doc;
  const std::vector<float> mask_before = region(keep->layer(id)->mask->surface);
  ASSERT_TRUE(run(s, "filter.blur.gaussianBlur", R"({"radius":3,"target":"mask"})"));
  EXPECT_EQ(region(keep->layer(id)->mask->surface), mask_before) << "the kept document changed";
  // The check above looks at the kept document before any undo, and this part looks at what the
  // history gives back, so a change to either is found separately.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(region(s.active_state()->doc->layer(id)->mask->surface), mask_before) << "undo";
}

}  // namespace edit_menu_test
}  // namespace brevanto
