// Layer-menu pixel commands: Matting (remove matte, Defringe, Color Decontaminate), Mask
// All Objects through the subject-selection service, and effects turned into layers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "algo/segment/sampler.hpp"
#include "compose/core/renderer.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/mask.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/commands/file/layer_export.hpp"
#include "engine/commands/layer_effects/layer_effects.hpp"
#include "engine/commands/layer_masks/layer_masks.hpp"
#include "engine/commands/layer_menu_table.hpp"
#include "engine/commands/matting/matting.hpp"
#include "engine/commands/smart_objects/stack_mode.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "engine/tests/render_diff.hpp"

namespace brevanto {
namespace layer_matting_test {

using edit_checks::parsed;
using layer_builders::Colour;
using layer_builders::pixels;

// Float samples keep inputs such as 0.2 and 0.9 free of 8-bit rounding, which lets expect_px
// compare with a tolerance as tight as 1e-5.
constexpr PixelFormat kRgbaF{ColorMode::Rgb, SampleType::F32, true};

// Reads a one-pixel region and converts it from the layer's own format, so one expectation works
// for any format. The layer must have a surface, because the pointer is dereferenced unchecked.
// Coordinates outside the painted area are valid and read as transparent black.
Colour px_at(const Layer& l, std::int32_t x, std::int32_t y) {
  const auto v = l.surface()->read_region(Rect{x, y, x + 1, y + 1});
  return to_rgba(l.surface()->format, v);
}

// Uses EXPECT rather than ASSERT so that a mismatch in one channel still reports the other three.
// Pass a wider tolerance when the colour has been through the renderer.
void expect_px(const Colour& got, const Colour& want, float tol = 1e-5f) {
  for (std::size_t c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tol) << "channel " << c;
}

// A float RGBA document with one pixel layer "L" (active) holding `c` over `r`.
void one_layer(Session& s, const Rect& r, const Colour& c, std::uint32_t size = 16) {
  Document d = Document::create("m", size, size, ColorMode::Rgb, SampleType::F32);
  d.layers.push_back(pixels("L", r, c, kRgbaF));
  // The id has to be read before the document is moved into the session; after the move `d` no
  // longer holds the layer.
  const LayerId id = d.layers.back().id;
  s.add_document(std::move(d));
  EXPECT_TRUE(s.select_layer(id));
}

// Returns a reference into the document the session currently holds, and needs an active layer to
// be set. Fetch it again after a command, since a command puts a new document in the session
// state.
const Layer& active(const Session& s) { return *s.active_state()->doc->layer(*s.active_state()->active_layer); }

TEST(Matting, RemoveMatteUndoesPremultiplication) {
  struct Row {
    const char* id;
    Colour in, out;
  };
  // Black matte divides each colour by alpha: 0.2 / 0.5 = 0.4, and 0.8 / 0.5 = 1.6 is clamped to
  // 1. White matte computes (c - (1 - a)) / a: with alpha 0.25, 0.9 gives 0.15 / 0.25 = 0.6, while
  // 0.2 goes negative and is clamped to 0. At alpha 1 both formulas return the input, as the last
  // two rows check.
  const std::vector<Row> rows{
      {"layer.matting.removeBlackMatte", {0.25f, 0.25f, 0.25f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}},
      {"layer.matting.removeWhiteMatte", {0.75f, 0.75f, 0.75f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}},
      {"layer.matting.removeBlackMatte", {0.8f, 0.2f, 0.2f, 0.5f}, {1.0f, 0.4f, 0.4f, 0.5f}},
      {"layer.matting.removeWhiteMatte", {0.2f, 0.9f, 0.6f, 0.25f}, {0.0f, 0.6f, 0.0f, 0.25f}},
      {"layer.matting.removeBlackMatte", {0.3f, 0.2f, 0.1f, 1.0f}, {0.3f, 0.2f, 0.1f, 1.0f}},
      {"layer.matting.removeWhiteMatte", {0.3f, 0.2f, 0.1f, 1.0f}, {0.3f, 0.2f, 0.1f, 1.0f}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    Session s;
    one_layer(s, {2, 2, 6, 6}, row.in);
    const auto before = edit_checks::snapshot(s);
    // A "layer" parameter is ignored: the active layer is processed.
    ASSERT_TRUE(edit_checks::run(s, row.id, parsed(R"({"layer":123456789})")));
    expect_px(px_at(active(s), 3, 3), row.out);
    // This pixel lies outside the painted rectangle and has alpha 0, where dividing by alpha has
    // no meaning. It must stay all zeros.
    expect_px(px_at(active(s), 0, 0), {0, 0, 0, 0});
    // The id is wrapped in a std::string so that the text is compared; comparing two `const char*`
    // values would compare addresses.
    edit_checks::expect_one_step(s, before, row.id == std::string("layer.matting.removeBlackMatte")
                                                ? "Remove Black Matte"
                                                : "Remove White Matte");
  }
  // A layer with nothing on it still makes its undo step.
  Session s;
    one_layer(s, {0, 0, 0, 0}, {0, 0, 0, 0});
  const auto before = edit_checks::snapshot(s);
  ASSERT_TRUE(edit_checks::run(s, "layer.matting.removeBlackMatte"));
  edit_checks::expect_one_step(s, before, "Remove Black Matte");
}

// A 12 x 12 opaque square at (2, 2): red inside, a blue band two pixels wide along its
// edge, and a half-transparent pixel on that band.
void banded_square(Session& s) {
  // The order of the fills matters. The whole square is painted blue, the red 8 x 8 interior then
  // leaves a band two pixels wide, and the half-transparent pixel goes on last because a later
  // fill replaces what is under it.
  one_layer(s, {2, 2, 14, 14}, {0, 0, 1, 1}, 18);
  // The session holds its document as const, so the pixels are edited in a copy that is then
  // swapped in. No command runs here, so callers take their snapshot after this helper to have the
  // edited pixels as the starting state.
  Document d = *s.active_state()->doc;
  Surface& px = layer_builders::pixels_of(d.layers[0]);
  px.fill_rect({4, 4, 12, 12}, from_rgba(kRgbaF, {1, 0, 0, 1}));
  px.fill_rect({2, 7, 3, 8}, from_rgba(kRgbaF, {0, 0, 1, 0.5f}));
  s.active_state()->doc = std::make_shared<const Document>(std::move(d));
}

TEST(Matting, DefringeWidthDecidesTheBandRecoloured) {
  struct Row {
    std::string params;
    bool edge_red;    // the outermost ring (depth 0) takes the interior's red
    bool inner_red;   // the second ring (depth 1) too
  };
  // A pixel keeps its colour only when its distance from transparency is greater than the width;
  // the outermost ring is at distance 1. Width 1 therefore leaves the second ring, at distance 2,
  // as a blue source for the edge. Width 2 makes the red pixels at distance 3 the nearest source,
  // so both band rings turn red. With no pixel beyond the width there is no source colour and
  // everything stays as it was.
  const std::vector<Row> rows{
      {"{}", false, false},               // width 1: the edge takes the blue band's colour
      {R"({"width":0})", false, false},   // clamped to 1
      {R"({"width":2})", true, true},
      {R"({"width":2.4})", true, true},   // rounds to 2
      {R"({"width":2.5})", true, true},   // rounds to 3: the 4-pixel interior still knows
      {R"({"width":6})", false, false},   // 12 wide: no pixel is farther than 6 from the edge
      {R"({"width":1000})", false, false},// clamped to 200
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.params);
    Session s;
    banded_square(s);
    // A copy, not a reference: the alpha comparison below needs the layer as it was before the
    // command replaced the document.
    const Layer before_layer = active(s);
    const auto before = edit_checks::snapshot(s);
    ASSERT_TRUE(edit_checks::run(s, "layer.matting.defringe", parsed(row.params)));
    const Layer& l = active(s);
    const Colour red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    // Column 5 at rows 2 and 3 samples depth 0 and depth 1 of the top edge, away from the corners
    // and from the half-transparent pixel at (2, 7). Pixel (8, 8) lies in the interior and is red
    // whatever the width.
    expect_px(px_at(l, 5, 2), row.edge_red ? red : blue);
    expect_px(px_at(l, 5, 3), row.inner_red ? red : blue);
    expect_px(px_at(l, 8, 8), red);
    // Alpha never changes, the half-transparent edge pixel included.
    for (std::int32_t y = 0; y < 18; ++y)
      for (std::int32_t x = 0; x < 18; ++x) EXPECT_EQ(px_at(l, x, y)[3], px_at(before_layer, x, y)[3]);
    edit_checks::expect_one_step(s, before, "Defringe");
  }
  // A width of another type is refused.
  Session s;
  banded_square(s);
  EXPECT_EQ(edit_checks::refused(s, "layer.matting.defringe", parsed(R"({"width":"x"})")),
            "invalid parameters for `layer.matting.defringe`: `width`: invalid type: string \"x\", expected f64");
}

TEST(Matting, DefringeRoutineFillsPassByPass) {
  // One row: transparent, three fringe pixels, two known ones. Radius 3: only the pixel
  // at distance 4 or more is known; colours flow outward one pixel per pass.
  std::vector<float> row{0, 0, 0, 0,   0.1f, 0, 0, 1,  0.2f, 0, 0, 1,  0.3f, 0, 0, 1,
                         0.9f, 0, 0, 1, 0.5f, 0, 0, 1};
  // The arguments after the pixels are width, height and radius. The buffer is edited in place,
  // four floats per pixel, so `row[i * 4]` is the red of pixel i.
  layer_menu_cmds::defringe(row, 6, 1, 3);
  // Pixel 4 (distance 4) and 5 are known; 3 averages 4 only; 2 averages 3's new colour.
  EXPECT_FLOAT_EQ(row[3 * 4], 0.9f);
  // Only already known neighbours are averaged. Had pixel 3 also counted its fringe neighbour, it
  // would be (0.9 + 0.2) / 2 = 0.55, and that error would have travelled on to pixels 2 and 1.
  EXPECT_FLOAT_EQ(row[2 * 4], 0.9f);
  EXPECT_FLOAT_EQ(row[1 * 4], 0.9f);
  // Known pixels are sources only: pixel 5 keeps 0.5 although its neighbour is 0.9.
  EXPECT_FLOAT_EQ(row[5 * 4], 0.5f);
  EXPECT_FLOAT_EQ(row[0 * 4 + 3], 0.0f);
  // Nothing transparent: unchanged.
  std::vector<float> solid{0.1f, 0, 0, 1, 0.2f, 0, 0, 1};
  const auto copy = solid;
  layer_menu_cmds::defringe(solid, 2, 1, 1);
  EXPECT_EQ(solid, copy);
}

namespace decon {
// Holds the arguments of the latest `record` call. It is shared through a global because `record`
// is a free function installed by address and has no object to write to.
struct Call {
  Rect rect;
  std::vector<std::uint8_t> coverage;
  float radius = 0, amount = 0;
  int count = 0;
};
Call call;
// Fake decontamination service. It notes its arguments and returns a copy of the surface with the
// rectangle painted opaque green, a colour absent from the inputs, so a test can tell that the
// returned surface became the layer's pixels.
Surface record(const Surface& px, std::span<const std::uint8_t> cov, const Rect& r, float radius,
               float amount) {
  call.rect = r;
  // The span does not own its values, so they are copied for the test to inspect after the call
  // has returned.
  call.coverage.assign(cov.begin(), cov.end());
  call.radius = radius;
  call.amount = amount;
  ++call.count;
  Surface out = px;
  out.fill_rect(r, from_rgba(px.format, {0, 1, 0, 1}));
  return out;
}
// Creating a Fill installs `record` and clears what earlier tests recorded. The scope starts from
// the current services and changes one entry, leaving the others usable. It is a member so that
// the replacement is tied to this object's lifetime.
struct Fill {
  Fill() {
    call = Call{};
  }
  const commands::FamilyServicesScope scope{[] {
    commands::FamilyServices f = commands::family_services();
    f.decontaminate = &record;
    return f;
  }()};
};
}  // namespace decon

TEST(Matting, ColorDecontaminateHandsOverCoverageAndClampedSettings) {
  {
    decon::Fill fill;
    // Reaching past the canvas: the rectangle is the content bounds, not cut.
    Session s;
    // The rectangle is 7 wide and 3 high, which gives the 21 coverage values expected below. Cut
    // to the 8 x 8 canvas it would be 5 wide and give 15.
    one_layer(s, {-2, 3, 5, 6}, {1, 0, 0, 0.5f}, 8);
    const auto before = edit_checks::snapshot(s);
    ASSERT_TRUE(edit_checks::run(s, "layer.matting.colorDecontaminate",
                                 parsed(R"({"amount":150,"radius":0})")));
    EXPECT_EQ(decon::call.count, 1);
    EXPECT_EQ(decon::call.rect, (Rect{-2, 3, 5, 6}));
    // Both settings were out of range: 150 is lowered to the maximum of 100 and 0 is raised to the
    // minimum of 1 before the service sees them.
    EXPECT_EQ(decon::call.amount, 100.0f);
    EXPECT_EQ(decon::call.radius, 1.0f);
    ASSERT_EQ(decon::call.coverage.size(), 21u);
    EXPECT_EQ(decon::call.coverage[0], 128);  // 127.5 rounds away from zero
    // Green at a pixel that was half-transparent red shows that the service's surface was stored
    // in the layer.
    expect_px(px_at(active(s), 0, 4), {0, 1, 0, 1});
    edit_checks::expect_one_step(s, before, "Color Decontaminate");
    // Defaults; an amount of another type is refused.
    EXPECT_EQ(edit_checks::refused(s, "layer.matting.colorDecontaminate", parsed(R"({"amount":"x"})")),
              "invalid parameters for `layer.matting.colorDecontaminate`: `amount`: invalid type: string \"x\", "
              "expected f64");
    ASSERT_TRUE(edit_checks::run(s, "layer.matting.colorDecontaminate", parsed(R"({})")));
    EXPECT_EQ(decon::call.amount, 100.0f);
    EXPECT_EQ(decon::call.radius, 4.0f);

    // A layer without alpha is left as it is, with its undo step.
    Session flat;
    Document d = Document::create("f", 4, 4, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(pixels("F", {0, 0, 4, 4}, {1, 0, 0, 1}, PixelFormat{ColorMode::Rgb, SampleType::U8, false}));
    const LayerId f = d.layers.back().id;
    flat.add_document(std::move(d));
    ASSERT_TRUE(flat.select_layer(f));
    const auto flat_before = edit_checks::snapshot(flat);
    // The runs above already raised the count, so it is cleared to show that the layer without
    // alpha does not reach the service at all.
    decon::call.count = 0;
    ASSERT_TRUE(edit_checks::run(flat, "layer.matting.colorDecontaminate"));
    EXPECT_EQ(decon::call.count, 0);
    edit_checks::expect_one_step(flat, flat_before, "Color Decontaminate");
  }
  // Without the service the command fails and changes nothing.
  const commands::FamilyServicesScope without{[] {
    // The first half's Fill lives in an inner block that has ended by now, so the empty entry set
    // here is the one the command finds.
    commands::FamilyServices f = commands::family_services();
    f.decontaminate = nullptr;
    return f;
  }()};
  Session s;
    one_layer(s, {0, 0, 4, 4}, {1, 0, 0, 0.5f});
  const auto before = edit_checks::snapshot(s);
  const auto r = edit_checks::run(s, "layer.matting.colorDecontaminate");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), commands::kNoDecontamination);
  edit_checks::expect_unchanged(s, before);
}

TEST(Matting, ColorDecontaminateOfThisBuildPullsTheEdgeToTheInterior) {
  // Opaque red inside, a half-covered blue fringe column beside it: the fringe takes the
  // interior's red and keeps its alpha.
  Session s;
  // No fake is installed in this test, so the command uses the service registered by the program
  // itself, with the default amount of 100 and radius of 4.
  one_layer(s, {0, 0, 8, 16}, {1, 0, 0, 1});
  Document d = *s.active_state()->doc;
  layer_builders::pixels_of(d.layers[0]).fill_rect(Rect{8, 0, 9, 16}, from_rgba(kRgbaF, {0, 0, 1, 0.5f}));
  s.active_state()->doc = std::make_shared<const Document>(std::move(d));
  const auto before = edit_checks::snapshot(s);
  ASSERT_TRUE(edit_checks::run(s, "layer.matting.colorDecontaminate"));
  // At full amount the blue is replaced completely, with no mixture left within 1e-5. Pixel (3, 5)
  // is five columns from the fringe, beyond the radius, and checks that the solid interior is left
  // alone.
  expect_px(px_at(active(s), 8, 5), {1, 0, 0, 0.5f});
  expect_px(px_at(active(s), 3, 5), {1, 0, 0, 1});
  edit_checks::expect_one_step(s, before, "Color Decontaminate");
}

TEST(Matting, RefusalsLeaveTheDocumentAlone) {
  struct Row {
    const char* id;
    std::string want;
  };
  const std::vector<Row> rows{{"layer.matting.defringe", ""},
                              {"layer.matting.removeBlackMatte", ""},
                              {"layer.matting.removeWhiteMatte", ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    Session s;
    one_layer(s, {0, 0, 4, 4}, {1, 0, 0, 0.5f});
    Document d = *s.active_state()->doc;
    // The lock is set directly in a copy of the document, before the snapshot, so the comparison
    // after the refusal sees only what the command did.
    d.layers[0].locks.pixels = true;
    s.active_state()->doc = std::make_shared<const Document>(std::move(d));
    const auto before = edit_checks::snapshot(s);
    auto r = edit_checks::run(s, row.id);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Could not complete your request because the layer \"L\" is locked");
    edit_checks::expect_unchanged(s, before);
    // Not a pixel layer: the enable test refuses.
    Session g;
    Document gd = Document::create("g", 4, 4, ColorMode::Rgb, SampleType::U8);
    gd.layers.push_back(layer_builders::group("G", {}));
    const LayerId gid = gd.layers.back().id;
    g.add_document(std::move(gd));
    ASSERT_TRUE(g.select_layer(gid));
    // The same commands on an empty group fail earlier, with the message of the enable test. It is
    // searched for as a substring because the full error carries more text around it.
    r = edit_checks::run(g, row.id);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("active layer is a Group layer, not a pixel layer"), std::string::npos) << r.error();
  }
}

namespace subject {
// What the fake subject finder observed during its latest call, for the test to check after the
// command returns.
struct Seen {
  int calls = 0;
  Rect area;
  Colour sample{};        // rgba of pixel (1, 1) as the service read it
  bool scaled_ok = false;  // rgb_scaled agreed with box means of rgb
  std::vector<float> rgb_far;  // rgb of pixel (8, 6)
};
Seen seen;
// What `find` returns. An empty optional means that nothing was found, which is a different
// outcome from an error. Set it after creating the Fill, whose constructor clears it.
std::optional<segment::SubjectMask> answer;

// Fake subject finder. It reads through the sampler as a real finder would, stores what it saw in
// `seen`, and then returns `answer` without looking for anything, so a test controls the input and
// the outcome separately.
std::expected<std::optional<segment::SubjectMask>, EngineError> find(segment::Sampler& source,
                                                                    const Rect& area) {
  ++seen.calls;
  seen.area = area;
  const auto read = source.rgba(Rect{1, 1, 2, 2});
  // A failed read is passed on as an error with its message intact. Returning an empty optional
  // here would make the command report that no objects were found and hide the real cause.
  if (!read) return std::unexpected(EngineError::failed(read.error().message()));
  const auto& one = *read;
  seen.sample = {one[0], one[1], one[2], one[3]};
  seen.rgb_far.clear();
  for (const auto& px : source.rgb(Rect{8, 6, 9, 7})->pixels) seen.rgb_far.insert(seen.rgb_far.end(), px.begin(), px.end());
  // rgb_scaled by 3 over a 7 x 5 rectangle: boxes cut at the right and bottom edges.
  const Rect r{0, 0, 7, 5};
  const auto full_image = *source.rgb(r);
  const auto small_image = *source.rgb_scaled(r, 3);
  std::vector<float> full, small;
  for (const auto& px : full_image.pixels) full.insert(full.end(), px.begin(), px.end());
  for (const auto& px : small_image.pixels) small.insert(small.end(), px.begin(), px.end());
  // Partial boxes count, so 7 x 5 divided by 3 rounds up to 3 x 2 boxes of three channels, 18
  // floats. The size is checked first, and a wrong one skips the loops that would otherwise index
  // past the end.
  bool ok = small.size() == 3u * 2u * 3u;
  for (std::size_t oy = 0; ok && oy < 2; ++oy)
    for (std::size_t ox = 0; ox < 3; ++ox)
      for (std::size_t c = 0; c < 3; ++c) {
        // Each box is averaged over the pixels it really covers, counted in `n`, not over nine.
        // The bottom-right box covers column 6 in rows 3 and 4, so its sum is divided by 2.
        double sum = 0;
        int n = 0;
        for (std::size_t y = oy * 3; y < std::min<std::size_t>(oy * 3 + 3, 5); ++y)
          for (std::size_t x = ox * 3; x < std::min<std::size_t>(ox * 3 + 3, 7); ++x, ++n)
            sum += full[(y * 7 + x) * 3 + c];
        ok = ok && std::abs(small[(oy * 3 + ox) * 3 + c] - sum / n) < 1e-5;
      }
  seen.scaled_ok = ok;
  return answer;
}
// Works like the Fill for decontamination. The constructor body runs after the scope has installed
// `find`, and clears both globals so that no answer leaks from one test into the next.
struct Fill {
  Fill() {
    seen = Seen{};
    answer.reset();
  }
  const commands::FamilyServicesScope scope{[] {
    commands::FamilyServices f = commands::family_services();
    f.select_subject = &find;
    return f;
  }()};
};
}  // namespace subject

TEST(MaskAllObjects, SourceMaskAndBounds) {
  subject::Fill fill;
  // "P" hidden under an opaque blue cover; an Invert adjustment on top.
  Document d = Document::create("o", 10, 8, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixels("P", {0, 0, 4, 4}, {1, 0, 0, 1}));
  d.layers.back().visible = false;
  // The old mask gets a feather and a density that differ from the defaults, so the checks below
  // can tell a replaced mask from one whose pixels alone were rewritten.
  LayerMask old = LayerMask::reveal_all();
  old.feather = 3;
  old.density = 0.5f;
  d.layers.back().mask = old;
  d.layers.push_back(pixels("cover", {0, 0, 10, 8}, {0, 0, 1, 1}));
  d.layers.push_back(layer_builders::invert_layer());
  const LayerId p = d.layers[0].id, inv = d.layers[2].id;
  Session s;
  s.add_document(std::move(d));
  ASSERT_TRUE(s.select_layer(inv));
  // Coverage over (2, 1, 5, 3): a ramp 0, 51, 255.
  subject::answer = segment::SubjectMask{{0, 51, 255, 0, 51, 255}, Rect{2, 1, 5, 3}};

  // The pixel layer, named by "layer" while another is active: its own pixels are read.
  auto before = edit_checks::snapshot(s);
  auto r = edit_checks::run(s, "layer.maskAllObjects", edit_checks::obj({{"layer", json::Value(p.value)}}));
  ASSERT_TRUE(r) << r.error();
  // The answer's rectangle is given by its edges, while the reported bounds are position and size:
  // (2, 1, 5, 3) becomes x 2, y 1, width 5 - 2 = 3, height 3 - 1 = 2.
  EXPECT_EQ(json::write_compact(*r), R"({"bounds":[2,1,3,2]})");
  // The search area is the whole canvas, although the layer covers only its top-left 4 x 4 pixels.
  EXPECT_EQ(subject::seen.area, (Rect{0, 0, 10, 8}));
  // Red proves that the layer's own pixels were read: the layer is hidden and covered by opaque
  // blue, so a composite could not show red here.
  expect_px(subject::seen.sample, {1, 0, 0, 1});
  // Transparent pixels read as RGB over 50% grey.
  EXPECT_EQ(subject::seen.rgb_far, (std::vector<float>{0.5f, 0.5f, 0.5f}));
  EXPECT_TRUE(subject::seen.scaled_ok);
  const Layer& masked = *s.active_state()->doc->layer(p);
  ASSERT_TRUE(masked.mask);
  EXPECT_EQ(masked.mask->feather, 0.0f);
  EXPECT_EQ(masked.mask->density, 1.0f);
  EXPECT_TRUE(masked.mask->enabled);
  // Reads x = 1 to 5 in row 1, one pixel wider than the answer on each side. Coverage 51 becomes
  // 51 / 255 = 0.2.
  const auto values = masked.mask->surface.read_region(Rect{1, 1, 6, 2});
  const std::vector<float> want{0, 0, 0.2f, 1, 0};  // outside the answer: hidden
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(values[i], want[i], 1e-6f) << i;
  EXPECT_EQ(masked.mask->surface.read_region(Rect{9, 7, 10, 8})[0], 0.0f);
  edit_checks::expect_one_step(s, before, "Mask All Objects");

  // The adjustment layer: what the whole document shows (blue inverted to yellow).
  ASSERT_TRUE(edit_checks::run(s, "layer.maskAllObjects"));
  expect_px(subject::seen.sample, {1, 1, 0, 1}, 1e-3f);
  EXPECT_TRUE(s.active_state()->doc->layer(inv)->mask);

  // Nothing found: refused, nothing changes.
  subject::answer.reset();
  // A fresh snapshot is needed because two commands have changed the document since the last one.
  before = edit_checks::snapshot(s);
  r = edit_checks::run(s, "layer.maskAllObjects");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no objects were found");
  edit_checks::expect_unchanged(s, before);
}

TEST(MaskAllObjects, ARefusedRenderIsTheErrorNotNothingFound) {
  subject::Fill fill;
  // A valid answer is prepared so that success would be possible; the refusal can then come only
  // from the failed read.
  subject::answer = segment::SubjectMask{{255}, Rect{0, 0, 1, 1}};
  // Groups nested deeper than the renderer takes: the composite can't be read.
  Document d = Document::create("o", 10, 8, ColorMode::Rgb, SampleType::U8);
  Layer l = pixels("P", {0, 0, 4, 4}, {1, 0, 0, 1});
  // Each pass wraps the previous result in one more group. 101 passes go one past the limit of 100
  // named in the error.
  for (int i = 0; i < 101; ++i) l = layer_builders::group("G", {std::move(l)});
  d.layers.push_back(std::move(l));
  // An adjustment layer has no pixels of its own, so the command must render the document for it.
  // With the pixel layer active, the nested groups would not need to be rendered.
  d.layers.push_back(layer_builders::invert_layer());
  const LayerId inv = d.layers[1].id;
  Session s;
  s.add_document(std::move(d));
  ASSERT_TRUE(s.select_layer(inv));
  const auto before = edit_checks::snapshot(s);
  const auto r = edit_checks::run(s, "layer.maskAllObjects");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "layer groups are nested more than 100 deep");
  edit_checks::expect_unchanged(s, before);
}

TEST(MaskAllObjects, WithoutTheServiceNoMaskIsMade) {
  // A build without subject selection: the service left empty.
  const commands::FamilyServicesScope scope{[] {
    commands::FamilyServices f = commands::family_services();
    f.select_subject = nullptr;
    return f;
  }()};
  Session s;
  Document d = Document::create("o", 10, 8, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixels("P", {0, 0, 4, 4}));
  const LayerId p = d.layers[0].id;
  s.add_document(std::move(d));
  ASSERT_TRUE(s.select_layer(p));
  const auto before = edit_checks::snapshot(s);
  auto r = edit_checks::run(s, "layer.maskAllObjects");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), commands::kNoSubjectFinder);
  edit_checks::expect_unchanged(s, before);
  // The finder is still absent here, yet the error names the layer: the layer is looked up before
  // the service is checked.
  r = edit_checks::run(s, "layer.maskAllObjects", parsed(R"({"layer":987654321})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no such layer 987654321");
}

// Effects turned into layers.

effects::Effect with_common(effects::Effect e, BlendMode blend, float opacity) {
  // Effects that have no `common` member, such as the bevel, pass through unchanged. The
  // `requires` test is made at compile time for each alternative, so the assignments are not
  // compiled for types that lack the member.
  std::visit(
      [&](auto& v) {
        if constexpr (requires { v.common; }) {
          v.common.blend = blend;
          v.common.opacity = opacity;
        }
      },
      e.value);
  return e;
}

effects::Effect inner_glow() {
  effects::InnerGlow g;
  g.common.enabled = true;
  g.size = 2;
  return effects::Effect(g);
}

effects::Effect bevel(effects::BevelStyle style) {
  effects::BevelEmboss b;
  // The bevel carries its own `enabled` flag, where the glow keeps it in `common`.
  b.enabled = true;
  b.style = style;
  b.size = 2;
  return effects::Effect(b);
}

effects::Effect stroke(effects::StrokePosition pos) {
  effects::Effect e = layer_builders::outside_stroke(1);
  std::get<effects::Stroke>(e.value).position = pos;
  return e;
}

// One layer expected after the command. `clipped` tells an effect drawn on top of the layer, which
// must stay inside its shape, from one placed beneath it.
struct Made {
  std::string name;
  BlendMode blend;
  float opacity;
  bool clipped;
};

TEST(CreateLayer, PlacesEachEffectBelowOrClippedAbove) {
  using P = effects::StrokePosition;
  using B = effects::BevelStyle;
  struct Row {
    const char* name;
    std::vector<effects::Effect> items;
    std::vector<Made> order;  // bottom to top, the layer itself as "L"
  };
  // A switched-off effect must produce no layer. It is in the second row's items, five in all, but
  // only four made layers are expected there.
  effects::Effect disabled = layer_builders::outer_glow(3);
  std::get<effects::OuterGlow>(disabled.value).common.enabled = false;
  const std::vector<Row> rows{
      {"shadow, inner glow and centre stroke",
       {with_common(layer_builders::drop_shadow(2, 1), BlendMode::Multiply, 0.75f),
        with_common(inner_glow(), BlendMode::Screen, 0.5f),
        with_common(stroke(P::Center), BlendMode::Darken, 0.6f)},
       {{"L's Drop Shadow", BlendMode::Multiply, 0.75f, false},
        {"L", BlendMode::Normal, 1, false},
        {"L's Inner Glow", BlendMode::Screen, 0.5f, true},
        {"L's Stroke", BlendMode::Darken, 0.6f, true}}},
      {"outer stroke and bevel below, inner bevel and stroke emboss above",
       {stroke(P::Outside), bevel(B::OuterBevel), bevel(B::InnerBevel), bevel(B::StrokeEmboss),
        disabled},
       {{"L's Stroke", BlendMode::Normal, 1, false},
        {"L's Bevel & Emboss", BlendMode::Normal, 1, false},
        {"L", BlendMode::Normal, 1, false},
        {"L's Bevel & Emboss", BlendMode::Normal, 1, true},
        {"L's Bevel & Emboss", BlendMode::Normal, 1, true}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // "L" inside group "G" between two other layers; "other" is active.
    Document d = Document::create("fx", 24, 20, ColorMode::Rgb, SampleType::U8);
    Layer l = pixels("L", {6, 6, 14, 14}, {0.2f, 0.6f, 0.9f, 1});
    l.effects->items = row.items;
    const LayerId lid = l.id;
    d.layers.push_back(layer_builders::group(
        "G", {pixels("a", {0, 0, 24, 20}, {1, 1, 1, 1}), std::move(l), pixels("b", {0, 0, 2, 2})}));
    // The enable test looks at the active layer, so it has an effect too.
    d.layers.push_back(pixels("other", {20, 0, 22, 2}));
    d.layers.back().effects->items = {layer_builders::drop_shadow(1, 1)};
    Session s;
    s.add_document(std::move(d));
    ASSERT_TRUE(s.select_layer(s.active_state()->doc->layers[1].id));
    const auto before = edit_checks::snapshot(s);
    // The target is named by "layer" while another layer is active, which also checks that the
    // command works inside a group and not just at the root.
    const auto r = edit_checks::run(s, "layer.layerStyle.createLayer",
                                    edit_checks::obj({{"layer", json::Value(lid.value)}}));
    ASSERT_TRUE(r) << r.error();
    // The answer counts the made layers only, so the entry for "L" itself is subtracted.
    EXPECT_EQ(json::write_compact(*r), "{\"layers\":" + std::to_string(row.order.size() - 1) + "}");
    const Document& got = *s.active_state()->doc;
    const auto& kids = got.layers[0].content.get<LayerContent::Group>().children;
    // The group also holds "a" and "b". The made layers have to go between them, next to "L",
    // hence the offset of one when indexing below.
    ASSERT_EQ(kids.size(), row.order.size() + 2);
    EXPECT_EQ(kids.front().name, "a");
    EXPECT_EQ(kids.back().name, "b");
    for (std::size_t i = 0; i < row.order.size(); ++i) {
      const Layer& k = kids[i + 1];
      SCOPED_TRACE(row.order[i].name);
      EXPECT_EQ(k.name, row.order[i].name);
      EXPECT_EQ(k.blend, row.order[i].blend);
      EXPECT_EQ(k.opacity, row.order[i].opacity);
      EXPECT_EQ(k.clipped, row.order[i].clipped);
      if (k.id == lid) continue;
      EXPECT_EQ(k.content.kind(), LayerContent::Kind::Raster);
      EXPECT_FALSE(k.surface()->content_bounds().is_empty());
    }
    const Layer& after = *got.layer(lid);
    // The list of effects is emptied, since they now exist as layers and would otherwise be drawn
    // twice, but the layer's effects switch stays on.
    EXPECT_TRUE(after.effects->items.empty());
    EXPECT_TRUE(after.effects->enabled);
    EXPECT_EQ(s.active_state()->active_layer, lid);
    edit_checks::expect_one_step(s, before, "Create Layers");
  }
}

TEST(CreateLayer, KeepsTheCompositeAndTheOffscreenPart) {
  // A drop shadow near the right edge reaches past the canvas; the composite stays.
  Document d = Document::create("fx", 20, 16, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixels("under", {0, 0, 20, 16}, {1, 1, 1, 1}));
  Layer l = pixels("L", {12, 4, 19, 10}, {0.2f, 0.6f, 0.9f, 1});
  l.effects->items = {with_common(layer_builders::drop_shadow(4, 0), BlendMode::Multiply, 0.75f),
                      with_common(layer_builders::outer_glow(2), BlendMode::Normal, 0.5f)};
  d.layers.push_back(std::move(l));
  Session s;
  s.add_document(std::move(d));
  ASSERT_TRUE(s.select_layer(s.active_state()->doc->layers[1].id));
  // Holding the shared pointer keeps the earlier document available for rendering after the
  // session has moved on to the new one.
  const auto old_doc = s.active_state()->doc;
  ASSERT_TRUE(edit_checks::run(s, "layer.layerStyle.createLayer"));
  const auto new_doc = s.active_state()->doc;
  const Buffer a = render_diff::render_all(old_doc);
  const Buffer b = render_diff::render_all(new_doc);
  ASSERT_EQ(a.pixels.size(), b.pixels.size());
  float worst = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i)
    for (std::size_t c = 0; c < 4; ++c) worst = std::max(worst, std::abs(a.pixels[i][c] - b.pixels[i][c]));
  // The made layers store 8-bit samples, so rounding may shift the result slightly. The limit
  // allows two and a half 8-bit steps in the worst channel of the worst pixel.
  EXPECT_LT(worst, 2.5f / 255) << "the composite changed";
  const Layer& shadow = *edit_checks::layer_named(*new_doc, "L's Drop Shadow");
  // The canvas is 20 wide, so a right edge beyond 20 means that shadow pixels outside it were kept
  // and would appear if the layer were moved left.
  EXPECT_GT(shadow.surface()->content_bounds().x1, 20) << "the offscreen part was cut";
}

TEST(CreateLayer, RefusalsAndLayerFormats) {
  // Effects hidden as a whole: the enable test passes, the command refuses.
  Document d = Document::create("fx", 8, 8, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixels("L", {2, 2, 6, 6}));
  d.layers.back().effects->items = {layer_builders::drop_shadow(1, 1)};
  d.layers.back().effects->enabled = false;
  const LayerId lid = d.layers.back().id;
  Session s;
  s.add_document(std::move(d));
  ASSERT_TRUE(s.select_layer(lid));
  const auto before = edit_checks::snapshot(s);
  auto r = edit_checks::run(s, "layer.layerStyle.createLayer");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the layer has no layer effects");
  edit_checks::expect_unchanged(s, before);
  // An id that matches no layer is refused with its own message, before the effects are
  // considered.
  r = edit_checks::run(s, "layer.layerStyle.createLayer", parsed(R"({"layer":987654321})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no such layer 987654321");

  // Indexed documents get RGB layers, Duotone ones Grayscale.
  struct Row {
    ColorMode doc_mode, layer_mode;
  };
  for (const Row& row : {Row{ColorMode::Indexed, ColorMode::Rgb}, Row{ColorMode::Duotone, ColorMode::Grayscale}}) {
    Document m = Document::create("m", 8, 8, row.doc_mode, SampleType::U8);
    m.layers.push_back(Layer::raster("L", layer_pixel_format(m)));
    layer_builders::pixels_of(m.layers.back()).fill_rect({2, 2, 6, 6}, from_rgba(layer_pixel_format(m), {1, 1, 1, 1}));
    m.layers.back().effects->items = {layer_builders::drop_shadow(1, 1)};
    const LayerId id = m.layers.back().id;
    Session ms;
    ms.add_document(std::move(m));
    ASSERT_TRUE(ms.select_layer(id));
    ASSERT_TRUE(edit_checks::run(ms, "layer.layerStyle.createLayer"));
    // A drop shadow goes below its layer, so the made layer takes index 0 and "L" moves up to 1.
    const Layer& made = ms.active_state()->doc->layers[0];
    EXPECT_EQ(made.surface()->format, (PixelFormat{row.layer_mode, SampleType::U8, true}));
  }
}

}  // namespace layer_matting_test
}  // namespace brevanto
