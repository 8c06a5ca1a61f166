// The crop tools' toolkit-free arithmetic: typed lengths and target sizes, the frame's
// handle zones, resizes, ratios and straightening, the image-moves mode's view conversions,
// the shield colour, the composition guides, the Perspective Crop tool's corner order and
// grid, and the Frame tool's rectangle.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "engine/prefs/paths.hpp"
#include "interface/tools/crop/crop_ratio.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/tools/crop/crop_geometry.hpp"
#include "interface/tools/crop/crop_overlay.hpp"
#include "interface/tools/crop/crop_shield.hpp"
#include "interface/tools/crop/crop_size.hpp"
#include "interface/tools/frame/frame_geometry.hpp"
#include "interface/tools/perspective_crop/perspective_geometry.hpp"

namespace brevanto::interface {
namespace {

using crop_ui::Frame;
using crop_ui::Point;

// Looks a member up without inserting it and returns a pointer into the object, or null when the
// name is absent. Tests use the null to assert that a parameter was left out. The pointer lasts
// only as long as the object, so a result taken from a temporary must be used within the same
// expression.
const json::Value* key(const json::Object& o, const char* k) {
  const auto it = o.find(k);
  return it == o.end() ? nullptr : &it->second;
}

// ---- Lengths and target size --------------------------------------------------------------

TEST(CropSize, NormalisesWidthAndHeight) {
  // A row gives the text typed, the text stored before it, and the text expected to be stored now.
  struct Case {
    std::string typed, previous, stored;
  };
  // 65 digits in a row; the table expects this to be refused and the previous text kept.
  const std::string long_text(65, '1');
  // A bare number takes the previous text's unit, or px when there is none, so "5" after "4 in"
  // gives "5 in". Arithmetic is worked out before storing: "2*3 cm" becomes "6 cm". Inches keep
  // three decimals and centimetres two. Zero, negative or unreadable input gives back the previous
  // text, while blank input clears the field.
  for (const Case& c : std::vector<Case>{{"5", "", "5 px"},
                                         {"5", "4 in", "5 in"},
                                         {"8,5 inch", "3 px", "8.5 in"},
                                         {"8.5IN", "", "8.5 in"},
                                         {"2*3 cm", "1 in", "6 cm"},
                                         {"0.3333 in", "", "0.333 in"},
                                         {"0.3333 cm", "", "0.33 cm"},
                                         {"12\"", "", "12 in"},
                                         {"  7 Pixels ", "4 in", "7 px"},
                                         {"3 CM", "", "3 cm"},
                                         {"1000000000 mm", "", "1000000000 mm"},
                                         {"1e3", "4 in", "4 in"},  // a letter starts the unit
                                         {"(1+2) picas", "", "3 pica"},
                                         {"\u22122+5 pt", "", "3 pt"},
                                         {"0", "4 in", "4 in"},
                                         {"-5 px", "4 in", "4 in"},
                                         {"abc", "4 in", "4 in"},
                                         {"5 furlongs", "4 in", "4 in"},
                                         {"1e9+1", "4 in", "4 in"},
                                         {long_text, "4 in", "4 in"},
                                         {"   ", "4 in", ""}}) {
    EXPECT_EQ(crop_size::normalize_length(c.typed, c.previous), c.stored) << c.typed;
  }
  // Resolutions follow the same fallback rule but are bare numbers kept to two decimals, so
  // 118.1102 is stored as "118.11". Zero and a text with a unit both restore "72", and a blank
  // clears the field.
  EXPECT_EQ(crop_size::normalize_resolution("300", "72"), "300");
  EXPECT_EQ(crop_size::normalize_resolution("118.1102", "72"), "118.11");
  EXPECT_EQ(crop_size::normalize_resolution("0", "72"), "72");
  EXPECT_EQ(crop_size::normalize_resolution("300 ppi", "72"), "72") << "no unit part";
  EXPECT_EQ(crop_size::normalize_resolution(" ", "72"), "");
}

TEST(CropSize, ChromeRatioTexts) {
  using R = std::optional<std::pair<double, double>>;
  // Each side of the colon is evaluated as arithmetic, so "2*2:3" reads as 4 to 3. Exactly one
  // colon is needed: "16/9" and "1:2:3" both give no ratio. The two numbers passed in matter for
  // "original", which returns them as the ratio.
  EXPECT_EQ(chrome_ui::crop_ratio("16:9", 0, 0), (R{{16.0, 9.0}}));
  EXPECT_EQ(chrome_ui::crop_ratio("2*2:3", 0, 0), (R{{4.0, 3.0}}));
  EXPECT_EQ(chrome_ui::crop_ratio("16/9", 0, 0), R{});
  EXPECT_EQ(chrome_ui::crop_ratio("original", 1920, 1080), (R{{1920.0, 1080.0}}));
  EXPECT_EQ(chrome_ui::crop_ratio("a:b", 0, 0), R{});
  EXPECT_EQ(chrome_ui::crop_ratio("1:2:3", 0, 0), R{});
}

TEST(CropSize, TargetsAndCommitParameters) {
  ToolOptions o;
  o.crop_ratio = "whr";
  o.crop_width = "4 in";
  o.crop_height = "5 in";
  o.crop_resolution = "300";
  // The typed 300 px/in wins over the document's 72 passed in: 4 in x 300 = 1200 and 5 in x 300 =
  // 1500 pixels.
  auto t = crop_size::target(o, 72.0);
  ASSERT_TRUE(t);
  EXPECT_DOUBLE_EQ(t->width, 1200.0);
  EXPECT_DOUBLE_EQ(t->height, 1500.0);
  EXPECT_EQ(t->ppi, 300.0);
  // 118.11 px/cm is 118.11 x 2.54 = 299.9994 px/in, so 4 in comes to 1199.9976 pixels. The target
  // keeps that fraction; rounding to whole pixels happens in commit_params.
  o.crop_resolution_unit = "px/cm";
  o.crop_resolution = "118.11";
  t = crop_size::target(o, 72.0);
  ASSERT_TRUE(t);
  EXPECT_NEAR(t->width, 1199.998, 1e-3);
  EXPECT_NEAR(t->height, 1499.997, 1e-3);
  json::Object p;
  crop_size::commit_params(o, 72.0, "bicubic", p);
  // The sizes are sent as whole numbers, 1200 and 1500, but the resolution is sent unrounded and
  // converted to px/in. The comparison covers the whole object, so an extra key would fail it too.
  EXPECT_EQ(p, (json::Object{{"targetWidth", json::Value(std::uint64_t{1200})},
                             {"targetHeight", json::Value(std::uint64_t{1500})},
                             {"resample", json::Value("bicubic")},
                             {"resolution", json::Value(118.11 * 2.54)}}));

  // A row gives the width text, the resolution text, the document's own resolution and the pixel
  // width expected in the parameters.
  struct Case {
    std::string width, resolution;
    double doc_ppi;
    std::uint64_t sent;
  };
  // With a blank resolution the document's 72 px/in converts the lengths: 10 cm / 2.54 x 72 =
  // 283.46, sent as 283. A width of 0.4 px is raised to 1, 2.5 px rounds up to 3, and a thousand
  // million inches is held at 1000000000 pixels.
  for (const Case& c : std::vector<Case>{{"10 cm", "", 72.0, 283},
                                         {"0.4 px", "", 72.0, 1},
                                         {"1000000000 in", "", 72.0, 1000000000},
                                         {"2.5 px", "", 72.0, 3}}) {
    ToolOptions q;
    q.crop_ratio = "whr";
    q.crop_width = c.width;
    q.crop_height = "10 px";
    q.crop_resolution = c.resolution;
    json::Object got;
    crop_size::commit_params(q, c.doc_ppi, "nearest", got);
    // Stops the test when the key is absent, because the next check dereferences the pointer.
    ASSERT_TRUE(key(got, "targetWidth")) << c.width;
    EXPECT_EQ(*key(got, "targetWidth"), json::Value(c.sent)) << c.width;
    // A blank resolution converts lengths through the document's value but must not be sent as a
    // change to it.
    EXPECT_FALSE(key(got, "resolution"));
  }
  // A typed resolution alone still changes the document's resolution.
  ToolOptions r;
  // Width and height stay blank here, so no target size or resample key is expected beside the
  // resolution.
  r.crop_ratio = "whr";
  r.crop_resolution = "300";
  json::Object only;
  crop_size::commit_params(r, 72.0, "bicubic", only);
  EXPECT_EQ(only, (json::Object{{"resolution", json::Value(300.0)}}));
  // A ratio choice adds nothing, whatever the size texts hold.
  o.crop_ratio = "4:5";
  // The object starts with one entry to show that commit_params adds to what the caller passes and
  // leaves existing entries alone. The options still hold "4 in" and "5 in" from above, which the
  // "4:5" choice must ignore.
  json::Object none{{"x", json::Value(1)}};
  crop_size::commit_params(o, 72.0, "bicubic", none);
  EXPECT_EQ(none, (json::Object{{"x", json::Value(1)}}));
  EXPECT_FALSE(crop_size::target(o, 72.0));
}

TEST(CropSize, ChoicesFrontImageAndRatioFields) {
  ToolOptions o;
  o.crop_resolution = "300";
  // Changing the unit converts the stored number: 300 / 2.54 = 118.1102, kept as "118.11". Going
  // back gives 118.11 x 2.54 = 299.9994, which two-decimal rounding turns into "300" again, so
  // switching there and back does not make this value drift.
  crop_size::set_resolution_unit(o, "px/cm");
  EXPECT_EQ(o.crop_resolution, "118.11");
  crop_size::set_resolution_unit(o, "px/in");
  EXPECT_EQ(o.crop_resolution, "300");
  o.crop_ratio = "preset:8.5x11in";
  // Expanding a preset replaces the choice with "whr" and fills in the size texts, leaving the
  // resolution and its unit as they were. No front image is needed for a preset, hence the empty
  // second argument.
  crop_size::expand_choice(o, std::nullopt);
  EXPECT_EQ(std::tie(o.crop_ratio, o.crop_width, o.crop_height, o.crop_resolution, o.crop_resolution_unit),
            std::make_tuple(std::string("whr"), std::string("8.5 in"), std::string("11 in"), std::string("300"),
                            std::string("px/in")));
  o.crop_ratio = "front";
  // The array holds the image's width, height and px/in. The "front" choice writes them into the
  // text fields and, like a preset, ends as "whr".
  crop_size::expand_choice(o, std::array<double, 3>{1920, 1080, 72});
  EXPECT_EQ(std::tie(o.crop_ratio, o.crop_width, o.crop_height, o.crop_resolution),
            std::make_tuple(std::string("whr"), std::string("1920 px"), std::string("1080 px"), std::string("72")));
  o.crop_resolution_unit = "px/cm";
  // The image's resolution arrives in px/in and is written in the unit currently chosen: 72 / 2.54
  // = 28.346, stored as "28.35".
  crop_size::front_image(o, 1920, 1080, 72);
  EXPECT_EQ(o.crop_resolution, "28.35");
  // Entries pair the stored choice with its label. The checks pin fixed positions, so inserting or
  // reordering entries means updating these indices.
  const auto options = crop_size::dropdown_options();
  EXPECT_EQ(options[0].second, "Ratio");
  EXPECT_EQ(options[8].first, "preset:4x5in");
  EXPECT_EQ(options[16], (std::pair<std::string_view, std::string_view>{"front", "Front Image"}));

  struct Pair {
    float a, b;
    std::string ratio;
  };
  // Setting the fields also rewrites the ratio text. A zero side cannot form a ratio, so 0 and 5
  // leave it empty.
  for (const Pair& c : {Pair{3, 2, "3:2"}, Pair{2.5f, 1, "2.5:1"}, Pair{0, 5, ""}}) {
    crop_size::set_custom_ratio_fields(o, c.a, c.b);
    EXPECT_EQ(o.crop_ratio, c.ratio);
  }
  o.crop_custom_ratio_width = 7, o.crop_custom_ratio_height = 3;
  o.crop_ratio = "original";
  // Reading the fields depends on the choice: "original" shows the document's size, while an empty
  // ratio shows the remembered custom numbers, 7 and 3.
  EXPECT_EQ(crop_size::custom_ratio_fields(o, 640, 480), (std::pair{640.0f, 480.0f}));
  o.crop_ratio = "";
  EXPECT_EQ(crop_size::custom_ratio_fields(o, 640, 480), (std::pair{7.0f, 3.0f}));
}

// The two-decimal (and one- and three-decimal) forms round the exact binary value half away
// from zero, as Python's decimal module does with ROUND_HALF_UP.
TEST(CropSize, DecimalFormsMatchPythonDecimal) {
  if (!testing::python_has("decimal")) BREVANTO_TOOL_MISSING() << "python3 is not installed";
  // Many of these look like ties in decimal but are not in binary. 2.675 is stored slightly below
  // that value, so its two-decimal form is 2.67, while 0.125 is exact and rounds to 0.13.
  std::vector<double> xs{0.005, 0.015, 0.025, 1.005, 2.675, 118.1102, 299.9994, 0.125, 0.375, 28.346456692913385,
                         1e9, 0.3333, 589.915, 1.0000000000000002, 72.0, 0.05, 0.45, 2.5, 3.5};
  // The fixed seed makes the run repeatable with a given standard library. The engine's output is
  // standardised but the distribution's is not, so another library may test other values.
  std::mt19937_64 rng(112);
  std::uniform_real_distribution<double> u(0.0, 2000.0);
  // Rounding to thousandths and adding 0.0005 puts each value beside a three-decimal tie, such as
  // 12.345 becoming 12.3455, where a rounding mistake shows.
  for (int i = 0; i < 200; ++i) xs.push_back(std::round(u(rng) * 1000.0) / 1000.0 + 0.0005);
  std::vector<std::string> args;
  for (double x : xs) {
    char buf[40];
    // Seventeen significant digits are enough to restore the same double, so Python's float() sees
    // exactly the value under test.
    std::snprintf(buf, sizeof buf, "%.17g", x);
    args.push_back(buf);
  }
  // Decimal(float(a)) converts the double exactly, with no rounding of its own. The script prints
  // one line per argument holding the one-, two- and three-decimal forms, with trailing zeros and
  // a bare point removed, so 2.50 prints as 2.5 and 3.00 as 3.
  const std::string code = R"PY(import sys
from decimal import Decimal, ROUND_HALF_UP
for a in sys.argv[1:]:
    out = []
    for d in (1, 2, 3):
        q = Decimal(float(a)).quantize(Decimal(1).scaleb(-d), rounding=ROUND_HALF_UP)
        s = format(q, 'f')
        if '.' in s:
            s = s.rstrip('0').rstrip('.')
        out.append(s)
    print(' '.join(out))
)PY";
  const testing::ToolRun run = testing::python_code_oracle(code, args);
  ASSERT_EQ(run.status, 0);
  std::istringstream lines(run.out);
  for (double x : xs) {
    std::string d1, d2, d3;
    // Results are read back in the order the arguments were sent. Output that runs short stops the
    // test here rather than comparing empty strings.
    ASSERT_TRUE(lines >> d1 >> d2 >> d3);
    EXPECT_EQ(prefs::fmt_decimals(1, x), d1) << x;
    EXPECT_EQ(prefs::fmt_decimals(2, x), d2) << x;
    EXPECT_EQ(prefs::fmt_decimals(3, x), d3) << x;
  }
}

// ---- Frame geometry -----------------------------------------------------------------------

TEST(CropFrameGeometry, HandleZones) {
  // Frames are left, top, right, bottom, so this one is 10 wide and 100 tall. Its narrow width
  // makes the inward reach of the side handles smaller than the tolerance of 8.
  const Frame f{0, 0, 10, 100};
  using H = crop_ui::Hit;
  struct Case {
    Point p;
    H want;
  };
  // The expected triple is the zone, then the horizontal and vertical handle. Zone 0 is a handle,
  // 1 the inside and 2 the outside; -1 means left or top and 1 means right or bottom. Handles
  // reach the full tolerance outwards but at most a quarter of the side inwards, so a small frame
  // keeps a middle that can be dragged.
  for (const Case& c : std::vector<Case>{
           {{-8.0, 50.0}, {0, -1, 0}},   // 8 outside the left edge
           {{-8.5, 50.0}, {2, 0, 0}},    // beyond the tolerance
           {{2.5, 50.0}, {0, -1, 0}},    // 2.5 inside: a quarter of 10
           {{2.6, 50.0}, {1, 0, 0}},     // the central 5 pixels are inside
           {{7.5, 50.0}, {0, 1, 0}},
           {{18.0, 50.0}, {0, 1, 0}},
           {{0.0, 50.0}, {0, -1, 0}},    // on the edge line: a handle, never inside
           {{0.0, 0.0}, {0, -1, -1}},    // a corner
           {{5.0, -3.0}, {0, 0, -1}},
           {{20.0, 200.0}, {2, 0, 0}},
       })
    EXPECT_EQ(crop_ui::hit(f, c.p, 8.0), c.want) << c.p[0] << ", " << c.p[1];
  // A frame without width: the nearer edge, and on a tie (on the line) the left one.
  const Frame narrow{5, 0, 5, 100};
  EXPECT_EQ(crop_ui::hit(narrow, {5.0, 50.0}, 8.0), (H{0, -1, 0}));
  EXPECT_EQ(crop_ui::hit(narrow, {4.0, 50.0}, 8.0).h, -1);
  EXPECT_EQ(crop_ui::hit(narrow, {6.0, 50.0}, 8.0).h, 1);
  // Turned by 90 degrees about (5, 50) the frame spans x -45..55, y 45..55.
  EXPECT_EQ(crop_ui::hit_turned(f, {55.0, 50.0}, 90.0, 8.0), (H{0, 0, -1}));
  // The frame turns about its own centre, so the centre stays inside at any angle.
  EXPECT_EQ(crop_ui::hit_turned(f, {5.0, 50.0}, 90.0, 8.0).zone, 1);
  // The reach is 8 screen points divided by the zoom, so at zoom 2 it is 4 document pixels. Tiny
  // zooms are held at 0.01, which is why 0.0001 gives 8 / 0.01 = 800, and a NaN second argument
  // counts as 1.
  EXPECT_DOUBLE_EQ(crop_ui::tolerance_at(2.0, 1.0), 4.0);
  EXPECT_DOUBLE_EQ(crop_ui::tolerance_at(0.0001, 1.0), 800.0);
  EXPECT_DOUBLE_EQ(crop_ui::tolerance_at(2.0, std::nan("")), 4.0);
}

TEST(CropFrameGeometry, ResizesFlipsAndRatios) {
  const Frame f{100, 100, 200, 200};
  // The right handle dragged past the left edge flips the frame.
  EXPECT_EQ(crop_ui::resized(f, 1, 0, {-150, 0}, false, false, 0), (Frame{50, 100, 100, 200}));
  // From the centre both edges move.
  EXPECT_EQ(crop_ui::resized(f, 1, 0, {10, 0}, false, true, 0), (Frame{90, 100, 210, 200}));
  // A ratio-2 corner drag producing 300 x 100 gives 300 x 150.
  EXPECT_EQ(crop_ui::resized({0, 0, 100, 100}, 1, 1, {200, 0}, true, false, 2.0), (Frame{0, 0, 300, 150}));
  // An edge alone takes the other size from the ratio, centred on the old centre.
  EXPECT_EQ(crop_ui::resized({0, 0, 100, 100}, 1, 0, {100, 0}, true, false, 2.0), (Frame{0, 0, 200, 100}));
  // Dragging the bottom edge makes the height 200, so ratio 2 asks for a width of 400. Centred on
  // the old middle at x = 50, that runs from -150 to 250.
  EXPECT_EQ(crop_ui::resized({0, 0, 100, 100}, 0, 1, {0, 100}, true, false, 2.0), (Frame{-150, 0, 250, 200}));
  // Turned by 90 degrees, the local right edge moves down on the document.
  const Frame t = crop_ui::resized_turned(f, 1, 0, {0, 20}, false, false, 90.0, 0);
  // The document drag (0, 20) is (20, 0) in the frame's own axes, so the width grows from 100 to
  // 120. To hold the opposite edge still, the centre moves from (150, 150) to (150, 160). The
  // stored frame is the unturned rectangle about that new centre, so all four of its numbers
  // change.
  EXPECT_NEAR(t[0], 90.0, 1e-9);
  EXPECT_NEAR(t[1], 110.0, 1e-9);
  EXPECT_NEAR(t[2], 210.0, 1e-9);
  EXPECT_NEAR(t[3], 210.0, 1e-9);
  // Its turned corners: the left (top on the document) edge stays at y = 100.
  const double cy = (t[1] + t[3]) / 2.0, half_w = (t[2] - t[0]) / 2.0;
  // At 90 degrees the frame's width runs down the document, so half of it, 60, is measured from
  // the centre's y of 160.
  EXPECT_NEAR(cy - half_w, 100.0, 1e-9);
  EXPECT_NEAR(cy + half_w, 220.0, 1e-9);

  // The fitted frame is the largest one of that ratio inside the old one, sharing its centre: a
  // square of 200 in 400 x 200 spans x from 100 to 300. A zero ratio or a frame without width
  // gives nothing.
  EXPECT_EQ(crop_ui::fitted({0, 0, 400, 200}, 1.0), (Frame{100, 0, 300, 200}));
  EXPECT_FALSE(crop_ui::fitted({0, 0, 400, 200}, 0.0));
  EXPECT_FALSE(crop_ui::fitted({0, 0, 0, 200}, 1.0));
  EXPECT_EQ(crop_ui::swapped_ratio("16:9", 0, 0), "9:16");
  EXPECT_EQ(crop_ui::swapped_ratio("3:2", 0, 0), "2:3");
  // Swapped sides are written with one decimal. 1.25 is an exact tie and rounds away from zero to
  // 1.3, so swapping twice need not restore the first text.
  EXPECT_EQ(crop_ui::swapped_ratio("1.25:1", 0, 0), "1:1.3");
  EXPECT_EQ(crop_ui::swapped_ratio("original", 1920, 1080), "1080:1920");
  EXPECT_FALSE(crop_ui::swapped_ratio("0:1", 0, 0));
  EXPECT_FALSE(crop_ui::swapped_ratio("", 0, 0));
}

TEST(CropFrameGeometry, DrawingTurningNudgingAndCursors) {
  using F = std::optional<Frame>;
  EXPECT_EQ(crop_ui::drawn({10, 10}, {40, 20}, std::nullopt, false, false), (F{{10, 10, 40, 20}}));
  // The fourth argument asks for a square, sized by the longer side: the drag is 30 x 10, so the
  // result is 30 x 30.
  EXPECT_EQ(crop_ui::drawn({10, 10}, {40, 20}, std::nullopt, true, false), (F{{10, 10, 40, 40}}));
  EXPECT_EQ(crop_ui::drawn({10, 10}, {40, 20}, 2.0, true, false), (F{{10, 10, 40, 25}})) << "Shift adds nothing";
  // With ratio 2 the 30-pixel width leads and the height becomes 15. Letting the 10-pixel height
  // lead would give only 20 x 10, which stops short of the pointer.
  EXPECT_EQ(crop_ui::drawn({10, 10}, {40, 20}, 2.0, false, false), (F{{10, 10, 40, 25}}));
  // Drawing from the centre mirrors the drag about its start: 30 to each side and 10 up and down
  // from (10, 10).
  EXPECT_EQ(crop_ui::drawn({10, 10}, {-20, 0}, std::nullopt, false, true), (F{{-20, 0, 40, 20}}));
  // A press without movement has no area and gives no frame.
  EXPECT_EQ(crop_ui::drawn({10, 10}, {10, 10}, std::nullopt, false, false), F{});

  // Shift snaps to 15 degrees: 22 gives 15, 23 gives 30.
  const Point c{0, 0};
  // The point at one unit from the origin in the given direction. With y pointing down, growing
  // degrees turn clockwise on screen.
  auto at = [](double deg) { return Point{std::cos(deg * std::numbers::pi / 180.0), std::sin(deg * std::numbers::pi / 180.0)}; };
  EXPECT_DOUBLE_EQ(crop_ui::turned_angle(0.0, 0.0, c, at(22.0), true, 1.0), 15.0);
  EXPECT_DOUBLE_EQ(crop_ui::turned_angle(0.0, 0.0, c, at(23.0), true, 1.0), 30.0);
  // 170 plus a 20 degree turn is 190, which wraps to -170. The last argument sets the sense of
  // turning, so -1 in the next check turns the same movement the other way.
  EXPECT_NEAR(crop_ui::turned_angle(170.0, 0.0, c, at(20.0), false, 1.0), -170.0, 1e-9);
  EXPECT_NEAR(crop_ui::turned_angle(0.0, 0.0, c, at(20.0), false, -1.0), -20.0, 1e-9);

  // A screen step turned into the document through the view moves the image the arrow's way
  // on screen: the view maps a document offset d to the screen offset R(rotation) d.
  for (double rot : {0.0, 90.0, -90.0, 30.0, 180.0})
    for (bool flipped : {false, true})
      for (const Point step : {Point{1, 0}, Point{0, 1}, Point{-10, 0}}) {
        const Point v = crop_ui::screen_step(step[0], step[1], rot, flipped);
        const double r = rot * std::numbers::pi / 180.0;
        // Rotates the returned step back to the screen. A flipped view mirrors x after the
        // rotation, hence the sign change in the first check; the result must match the arrow's
        // step in both direction and length.
        const double sx = v[0] * std::cos(r) - v[1] * std::sin(r), sy = v[0] * std::sin(r) + v[1] * std::cos(r);
        EXPECT_NEAR(flipped ? -sx : sx, step[0], 1e-12) << rot;
        EXPECT_NEAR(sy, step[1], 1e-12) << rot;
      }

  struct Cursor {
    int h, v;
    double degrees;
    int want;
  };
  // Four cursors cover eight directions because opposite handles share one. The handle's direction
  // plus the turn is rounded to a 45 degree step, modulo 4: the top handle at 30 degrees points to
  // -60, which rounds to step -1 and so cursor 3. The right handle at 170 rounds to step 4, which
  // is cursor 0 again.
  for (const Cursor& k : {Cursor{1, 0, 0, 0}, Cursor{1, 1, 0, 1}, Cursor{0, 1, 0, 2}, Cursor{-1, 1, 0, 3},
                          Cursor{-1, 0, 0, 0}, Cursor{1, 0, 45, 1}, Cursor{1, 0, 90, 2}, Cursor{0, -1, 30, 3},
                          Cursor{1, 0, 170, 0}})
    EXPECT_EQ(crop_ui::resize_cursor(k.h, k.v, k.degrees), k.want) << k.h << " " << k.v << " " << k.degrees;
  // The pointer sits outside the top left corner, so the unit vector towards the frame's centre is
  // positive and equal in x and y.
  const Point d = crop_ui::turn_direction({0, 0, 100, 100}, 0.0, {-10, -10});
  EXPECT_NEAR(d[0], std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(d[1], std::sqrt(0.5), 1e-12);
}

// The painted rotate cursor: the arc's middle point is the pointer, its centre 12 points
// along the direction, its ends 0.75 radians either side; each head's tip 5.5 points from
// its end; a direction too short to point gives nothing.
TEST(CropFrameGeometry, TheRotateCursorsArcPassesThroughThePointer) {
  // The directions differ in length as well as angle, which shows that only the angle shapes the
  // cursor.
  for (const auto& [dx, dy] : {std::pair{1.0, 0.0}, std::pair{-0.3, 0.7}, std::pair{0.0, -5.0}}) {
    const auto s = crop_ui::turn_cursor_shape(40.0, 30.0, dx, dy);
    ASSERT_TRUE(s.has_value());
    const double len = std::hypot(dx, dy);
    const double cx = 40.0 + 12.0 * dx / len, cy = 30.0 + 12.0 * dy / len;
    // The arc has 17 points, so index 8 is its middle and 0 and 16 are its ends.
    EXPECT_NEAR(s->arc[8][0], 40.0, 1e-9);
    EXPECT_NEAR(s->arc[8][1], 30.0, 1e-9);
    for (const auto& q : s->arc) EXPECT_NEAR(std::hypot(q[0] - cx, q[1] - cy), 12.0, 1e-9);
    const double a0 = std::atan2(s->arc[0][1] - cy, s->arc[0][0] - cx);
    const double a1 = std::atan2(s->arc[16][1] - cy, s->arc[16][0] - cx);
    // atan2 jumps from pi to -pi, and for direction (1, 0) the arc crosses that jump: its ends lie
    // at about 2.39 and -2.39. remainder turns the raw difference of -4.78 into the true span of
    // 1.5.
    EXPECT_NEAR(std::remainder(a1 - a0, 2.0 * std::numbers::pi), 1.5, 1e-9);
    EXPECT_NEAR(std::hypot(s->start_head[0][0] - s->arc[0][0], s->start_head[0][1] - s->arc[0][1]), 5.5, 1e-9);
    EXPECT_NEAR(std::hypot(s->end_head[0][0] - s->arc[16][0], s->end_head[0][1] - s->arc[16][1]), 5.5, 1e-9);
    // The heads point away from the arc: their tips lie outside its span.
    EXPECT_GT(std::hypot(s->start_head[0][0] - s->arc[16][0], s->start_head[0][1] - s->arc[16][1]),
              std::hypot(s->arc[0][0] - s->arc[16][0], s->arc[0][1] - s->arc[16][1]));
  }
  EXPECT_FALSE(crop_ui::turn_cursor_shape(0.0, 0.0, 1e-7, 0.0));
  EXPECT_FALSE(crop_ui::turn_cursor_shape(0.0, 0.0, NAN, 1.0));
}

TEST(CropFrameGeometry, CommitParametersRoundHalvesAway) {
  // The top of 0.5 rounds to 1. An angle of zero is left out of the parameters rather than sent as
  // 0.
  const auto p = crop_ui::commit_params({10.4, 0.5, 110.0, 50.9}, 0.0, true);
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, (json::Object{{"x", json::Value(10)},
                              {"y", json::Value(1)},
                              {"width", json::Value(100)},
                              {"height", json::Value(50)},
                              {"deleteCroppedPixels", json::Value(true)}}));
  // A width of 0.2 would round to nothing, so it is raised to 1. The angle is reduced by whole
  // turns: 370 is sent as 10, and -360 below becomes zero and is left out.
  const auto turned = crop_ui::commit_params({0, 0, 0.2, 10}, 370.0, false);
  ASSERT_TRUE(turned);
  EXPECT_EQ(*key(*turned, "width"), json::Value(1));
  EXPECT_EQ(*key(*turned, "angle"), json::Value(10.0));
  EXPECT_FALSE(key(*crop_ui::commit_params({0, 0, 5, 5}, -360.0, false), "angle"));
  // A coordinate that is not a number gives no parameters at all instead of a rounded garbage
  // value.
  EXPECT_FALSE(crop_ui::commit_params({std::nan(""), 0, 5, 5}, 0.0, false));
}

TEST(CropFrameGeometry, HeldBackCommands) {
  struct Case {
    const char* id;
    bool passes;
  };
  // The exceptions sit beside near neighbours on purpose. The adjustments panel is held back while
  // other panels pass, and "window.panel.adjustmentsX" passes too, so that id must be compared
  // whole and not as a prefix.
  for (const Case& c : {Case{"view.zoomIn", true}, Case{"window.panel.layers", true}, Case{"image.crop", true},
                        Case{"edit.undo", true}, Case{"file.save", true}, Case{"help.about", true},
                        Case{"help.systemInfo", false}, Case{"view.screenMode.full", false},
                        Case{"view.proofSetup.custom", false}, Case{"view.flipHorizontal", false},
                        Case{"window.workspace.reset", false}, Case{"window.panel.adjustments", false},
                        Case{"window.panel.adjustmentsX", true}, Case{"layer.new", false},
                        Case{"image.perspectiveCrop", false}, Case{"file.open", false}})
    EXPECT_EQ(crop_ui::passes_while_pending(c.id), c.passes) << c.id;
}

// ---- Modes and straightening --------------------------------------------------------------

// The view maps a document point p to the screen offset R(rotation) (p - centre).
Point screen_of(Point centre, double rotation, Point p) {
  const double r = rotation * std::numbers::pi / 180.0;
  const double dx = p[0] - centre[0], dy = p[1] - centre[1];
  return {dx * std::cos(r) - dy * std::sin(r), dx * std::sin(r) + dy * std::cos(r)};
}

TEST(CropMode, SyncKeepsThePivotAndViewsConvert) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-2000.0, 2000.0), a(-180.0, 180.0);
  for (int i = 0; i < 200; ++i) {
    const Point centre{u(rng), u(rng)}, pivot{u(rng), u(rng)};
    const double from = a(rng), to = a(rng);
    // Changing the view's rotation alone would swing the image about the view centre. pivot_centre
    // returns the centre that leaves the pivot at the same screen offset under the new rotation,
    // which the two screen_of results compare.
    const Point moved = crop_mode::pivot_centre(centre, pivot, from, to);
    const Point before = screen_of(centre, from, pivot), after = screen_of(moved, to, pivot);
    EXPECT_NEAR(before[0], after[0], 1e-6);
    EXPECT_NEAR(before[1], after[1], 1e-6);
    // to_press and control_point undo each other.
    const Point saved{u(rng), u(rng)}, p{u(rng), u(rng)};
    const double w = a(rng);
    // to_press carries a point from the current view (centre, from) into the saved one (saved, w),
    // and control_point must take the same four view values to carry it back.
    const Point back = crop_mode::control_point(centre, from, saved, w,
                                                crop_mode::to_press(centre, from, saved, w, p));
    EXPECT_NEAR(back[0], p[0], 1e-6);
    EXPECT_NEAR(back[1], p[1], 1e-6);
    // A point keeps its screen place between the saved and the current view.
    const Point in_saved = crop_mode::to_press(centre, from, saved, w, p);
    const Point s1 = screen_of(centre, from, p), s2 = screen_of(saved, w, in_saved);
    EXPECT_NEAR(s1[0], s2[0], 1e-6);
    EXPECT_NEAR(s1[1], s2[1], 1e-6);
  }
  // When the first argument is true the view stays level; otherwise it turns against the frame's
  // angle so the frame looks upright. 180 stays 180 rather than becoming -180, and NaN falls back
  // to 0.
  EXPECT_EQ(crop_mode::target_rotation(true, 30.0), 0.0f);
  EXPECT_EQ(crop_mode::target_rotation(false, 30.0), -30.0f);
  EXPECT_EQ(crop_mode::target_rotation(false, 180.0), 180.0f);
  EXPECT_EQ(crop_mode::target_rotation(false, std::nan("")), 0.0f);
}

TEST(CropMode, ImageMovesResizeGrowsAboutTheCentre) {
  // Dragging the right handle 10 pixels right grows the frame by 20 (10 a side on screen,
  // the view centre following the offset) while its left edge stays on the document.
  const auto r = crop_mode::resized_frame(false, 0, {0, 0, 100, 50}, 0.0, {100, 25}, {110, 25}, false, 1, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, (Frame{0, 0, 120, 50}));
  EXPECT_EQ(r->second, (Point{10, 0}));
  // Resizing about the centre adds 10 on each side, the same width of 120 as before, but the
  // frame's middle has not moved, so the view offset is zero.
  const auto c = crop_mode::resized_frame(false, 0, {0, 0, 100, 50}, 0.0, {100, 25}, {110, 25}, true, 1, 0);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->first, (Frame{-10, 0, 110, 50}));
  EXPECT_EQ(c->second, (Point{0, 0}));
  // With ratio 2 the 100-pixel drag doubles to make the width 300, and the height follows as 150
  // although the pointer did not move vertically.
  const auto k = crop_mode::resized_frame(true, 2.0, {0, 0, 100, 50}, 0.0, {100, 50}, {200, 50}, false, 1, 1);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->first, (Frame{0, 0, 300, 150}));
}

TEST(CropStraighten, LevelsLinesAndFitsTheTurnedFrame) {
  auto line_at = [](double deg) {
    const double r = deg * std::numbers::pi / 180.0;
    return Point{100.0 * std::cos(r), -100.0 * std::sin(r)};  // y down: up on screen is -y
  };
  // The line is brought to the nearest horizontal or vertical, whichever needs the smaller turn:
  // 88 degrees goes 2 up to 90, and 92 goes 2 back. A line drawn backwards counts as the same
  // line, so 183 behaves like 3.
  EXPECT_NEAR(crop_straighten::level_angle({0, 0}, line_at(-2.0)), 2.0, 1e-9);
  EXPECT_NEAR(crop_straighten::level_angle({0, 0}, line_at(88.0)), 2.0, 1e-9);
  EXPECT_NEAR(crop_straighten::level_angle({0, 0}, line_at(92.0)), -2.0, 1e-9);
  EXPECT_NEAR(crop_straighten::level_angle({0, 0}, line_at(180.0 + 3.0)), -3.0, 1e-9);

  // On a 1000 x 500 canvas without a frame, 10 degrees gives a 2:1 frame about the centre
  // whose turned corners touch the canvas.
  const auto s = crop_straighten::straightened({0, 0}, line_at(-10.0), 1.0, 1000, 500, std::nullopt);
  ASSERT_TRUE(s);
  const auto& [f, t] = *s;
  EXPECT_NEAR(t, 10.0, 1e-9);
  EXPECT_NEAR((f[0] + f[2]) / 2.0, 500.0, 1e-9);
  EXPECT_NEAR((f[1] + f[3]) / 2.0, 250.0, 1e-9);
  EXPECT_NEAR((f[2] - f[0]) / (f[3] - f[1]), 2.0, 1e-12);
  double lo_x = 1e300, hi_x = -1e300, lo_y = 1e300, hi_y = -1e300;
  const double r = t * std::numbers::pi / 180.0;
  // Turns the corners about the canvas centre and collects their bounds, because the returned
  // frame is the unturned rectangle.
  for (const Point corner : {Point{f[0], f[1]}, Point{f[2], f[1]}, Point{f[2], f[3]}, Point{f[0], f[3]}}) {
    const double dx = corner[0] - 500.0, dy = corner[1] - 250.0;
    const double x = 500.0 + dx * std::cos(r) - dy * std::sin(r), y = 250.0 + dx * std::sin(r) + dy * std::cos(r);
    lo_x = std::min(lo_x, x), hi_x = std::max(hi_x, x), lo_y = std::min(lo_y, y), hi_y = std::max(hi_y, y);
  }
  // Height is the limit here. A frame of about 750.7 x 375.3 turned by 10 degrees is 750.7 sin 10
  // + 375.3 cos 10 = 500 tall but only about 804 wide, so the sides need only stay within the
  // canvas.
  EXPECT_NEAR(lo_y, 0.0, 1e-9);
  EXPECT_NEAR(hi_y, 500.0, 1e-9);
  EXPECT_GE(lo_x, -1e-9);
  EXPECT_LE(hi_x, 1000.0 + 1e-9);
  // Too short at the zoom: under 3 screen points.
  EXPECT_FALSE(crop_straighten::straightened({0, 0}, {1, 0}, 2.0, 1000, 500, std::nullopt));
  // Length is judged on screen: 2 pixels at zoom 2 is 4 points, while the 1 pixel above is only 2.
  EXPECT_TRUE(crop_straighten::straightened({0, 0}, {2, 0}, 2.0, 1000, 500, std::nullopt));
  EXPECT_FALSE(crop_straighten::straightened({0, 0}, {100, 10}, 1.0, 0, 500, std::nullopt));
}

// ---- Shield -------------------------------------------------------------------------------

TEST(CropShieldColour, PremultipliesAndFollowsTheOptions) {
  // Tries all 65536 pairs. Since 255 is odd, c * a / 255 never lands exactly on a half, so the
  // expected value does not depend on how ties are rounded.
  for (int c = 0; c < 256; ++c)
    for (int a = 0; a < 256; ++a)
      ASSERT_EQ(int(crop_shield::premultiply(std::uint8_t(c), std::uint8_t(a))), int(std::lround(c * a / 255.0)))
          << c << " " << a;
  CropShield o;
  const ui::Color32 grey{83, 83, 83, 255};
  // The default opacity gives alpha 191, which is 75% of 255, and the colour is premultiplied by
  // it: 83 x 191 / 255 = 62.2, stored as 62.
  EXPECT_EQ(crop_shield::fill(o, grey, false), (ui::Color32{62, 62, 62, 191}));
  // A true third argument lowers the shield to alpha 96, half of 191 rounded up. Turning
  // auto_adjust off, as further down, keeps 191 in the same call.
  EXPECT_EQ(crop_shield::fill(o, grey, true)->a, 96);
  // Zero opacity gives no colour at all, so callers must handle an empty result and not expect a
  // transparent one.
  o.opacity = 0.0f;
  EXPECT_FALSE(crop_shield::fill(o, grey, false));
  o.opacity = 100.0f;
  EXPECT_EQ(crop_shield::fill(o, grey, false), grey);
  // A NaN opacity falls back to the same alpha of 191 as the default: 200 x 191 / 255 = 149.8
  // gives 150.
  o.opacity = std::nanf("");
  o.color = "custom";
  o.custom_color = {200, 0, 100};
  o.auto_adjust = false;
  EXPECT_EQ(crop_shield::fill(o, grey, true), (ui::Color32{150, 0, 75, 191}));
  // Show Cropped Area off outside classic mode: the canvas colour, opaque, even with the
  // shield off; in classic mode the setting does nothing.
  o.enabled = false;
  o.show_cropped_area = false;
  // The canvas colour arrives premultiplied and is divided by its alpha to become opaque: 40 x 255
  // / 128 = 79.7, stored as 80.
  EXPECT_EQ(crop_shield::fill(o, ui::Color32{40, 40, 40, 128}, false), (ui::Color32{80, 80, 80, 255}));
  o.classic_mode = true;
  EXPECT_FALSE(crop_shield::fill(o, grey, false));
}

// ---- Composition overlays -----------------------------------------------------------------

TEST(CropOverlayGuides, KindsSizesAndOrientations) {
  const auto grid = crop_overlay::guides(CropOverlay::Grid, 0, 320.0f, 200.0f);
  // A 320 x 200 frame has 10 columns and 6 rows, so 9 vertical lines come first and 5 horizontal
  // ones after them. Positions are fractions of the frame, not pixels.
  ASSERT_EQ(grid.size(), 14u);
  for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(grid[std::size_t(i)][0].x, float(i + 1) / 10.0f);
  for (int j = 0; j < 5; ++j) EXPECT_FLOAT_EQ(grid[std::size_t(9 + j)][0].y, float(j + 1) / 6.0f);
  // The number of divisions is bounded at both ends: a small frame still has one line each way,
  // and a huge one stops at 95 each way.
  EXPECT_EQ(crop_overlay::guides(CropOverlay::Grid, 0, 40.0f, 40.0f).size(), 2u);
  EXPECT_EQ(crop_overlay::guides(CropOverlay::Grid, 0, 10000.0f, 10000.0f).size(), 190u);
  // Casting the index visits all six kinds. A side under one pixel or an infinite one yields no
  // guides.
  for (int k = 0; k < 6; ++k) {
    EXPECT_TRUE(crop_overlay::guides(CropOverlay(k), 0, 0.5f, 300.0f).empty());
    EXPECT_TRUE(crop_overlay::guides(CropOverlay(k), 0, INFINITY, 300.0f).empty());
  }
  const auto diag = crop_overlay::guides(CropOverlay::Diagonal, 0, 100.0f, 100.0f);
  ASSERT_EQ(diag.size(), 4u);
  EXPECT_EQ(diag[0], (crop_overlay::Polyline{{0, 0}, {1, 1}}));
  // On a square frame the lines from opposite corners coincide, so the fourth repeats the first in
  // reverse and is still returned.
  EXPECT_EQ(diag[3], (crop_overlay::Polyline{{1, 1}, {0, 0}}));
  const auto tri = crop_overlay::guides(CropOverlay::Triangle, 0, 400.0f, 300.0f);
  ASSERT_EQ(tri.size(), 3u);
  // 400² / (400² + 300²) = 0.64 is where a perpendicular from a corner meets the diagonal; the one
  // from the opposite corner meets it at 1 - 0.64 = 0.36.
  EXPECT_FLOAT_EQ(tri[1][1].x, 0.64f);
  EXPECT_FLOAT_EQ(tri[2][1].x, 0.36f);
  const auto mirrored = crop_overlay::guides(CropOverlay::Triangle, 1, 400.0f, 300.0f);
  EXPECT_FLOAT_EQ(mirrored[1][1].x, 1.0f - 0.64f);
  // The triangle has two distinct orientations, so 2 and 3 repeat 0 and 1. Thirds look the same in
  // every orientation.
  EXPECT_EQ(crop_overlay::guides(CropOverlay::Triangle, 2, 400.0f, 300.0f), tri);
  EXPECT_EQ(crop_overlay::guides(CropOverlay::Triangle, 3, 400.0f, 300.0f), mirrored);
  EXPECT_EQ(crop_overlay::guides(CropOverlay::Thirds, 3, 400.0f, 300.0f),
            crop_overlay::guides(CropOverlay::Thirds, 0, 400.0f, 300.0f));
  const auto spiral = crop_overlay::guides(CropOverlay::GoldenSpiral, 0, 300.0f, 200.0f);
  ASSERT_EQ(spiral.size(), 1u);
  ASSERT_EQ(spiral[0].size(), 145u);
  EXPECT_EQ(spiral[0][0], (ui::Vec2{0.0f, 1.0f}));
  // The first arc ends at index 12, on the top edge at 1 / 1.618 of the width. Orientation 3 below
  // starts from the opposite corner.
  EXPECT_NEAR(spiral[0][12].x, 1.0 / 1.618034, 1e-6);
  EXPECT_NEAR(spiral[0][12].y, 0.0, 1e-6);
  EXPECT_EQ(crop_overlay::guides(CropOverlay::GoldenSpiral, 3, 300.0f, 200.0f)[0][0], (ui::Vec2{1.0f, 0.0f}));

  EXPECT_EQ(crop_overlay::next(CropOverlay::GoldenSpiral), CropOverlay::Thirds);
  // Advancing wraps after the orientations a kind has: two for the triangle, four for the spiral,
  // and one for thirds, which stays at 0.
  EXPECT_EQ(crop_overlay::advanced(CropOverlay::Triangle, 1), 0);
  EXPECT_EQ(crop_overlay::advanced(CropOverlay::GoldenSpiral, 2), 3);
  EXPECT_EQ(crop_overlay::advanced(CropOverlay::GoldenSpiral, 3), 0);
  EXPECT_EQ(crop_overlay::advanced(CropOverlay::Thirds, 0), 0);
  EXPECT_EQ(crop_overlay::overlay_from_id("goldenSpiral"), CropOverlay::GoldenSpiral);
  // Ids are matched exactly, so a capital letter gives no overlay.
  EXPECT_FALSE(crop_overlay::overlay_from_id("Thirds"));
  EXPECT_EQ(crop_overlay::show_from_id("never"), OverlayShow::Never);
  EXPECT_EQ(crop_overlay::label_of(CropOverlay::GoldenRatio), "Golden Ratio");
}

// ---- Perspective Crop and Frame tools -----------------------------------------------------

TEST(PerspectiveCropGeometry, CornersGridAndSizes) {
  const Quad clicks{{{100, 300}, {400, 80}, {120, 90}, {380, 320}}};
  // The corners come out clockwise from the top left: top left, top right, bottom right, bottom
  // left.
  EXPECT_EQ(perspective_crop_ui::ordered(clicks), (Quad{{{120, 90}, {400, 80}, {380, 320}, {100, 300}}}));
  // Every order of the same four clicks gives the same corners.
  std::array<int, 4> idx{0, 1, 2, 3};
  // The indices start sorted, so next_permutation visits all 24 orders before it returns false.
  do {
    const Quad q{{clicks[std::size_t(idx[0])], clicks[std::size_t(idx[1])], clicks[std::size_t(idx[2])],
                  clicks[std::size_t(idx[3])]}};
    EXPECT_EQ(perspective_crop_ui::ordered(q), perspective_crop_ui::ordered(clicks));
  } while (std::next_permutation(idx.begin(), idx.end()));
  EXPECT_EQ(perspective_crop_ui::spanned({50, 60}, {10, 20}), perspective_crop_ui::spanned({10, 20}, {50, 60}));
  const Quad sq = perspective_crop_ui::spanned({0, 0}, {10, 10});
  EXPECT_TRUE(perspective_crop_ui::inside(sq, {5, 5}));
  EXPECT_TRUE(perspective_crop_ui::inside(sq, {10, 5})) << "on an edge";
  EXPECT_FALSE(perspective_crop_ui::inside(sq, {11, 5}));
  EXPECT_FALSE(perspective_crop_ui::inside(sq, {std::nan(""), 5}));
  // The inside test relies on clockwise corners, so the same square listed the other way round
  // contains nothing. Quads should pass through ordered or spanned first.
  EXPECT_FALSE(perspective_crop_ui::inside(Quad{{sq[3], sq[2], sq[1], sq[0]}}, {5, 5})) << "counter-clockwise";
  // (5, 0) is exactly 5 from both top corners, so a distance equal to the radius still counts. The
  // middle of the square is about 7.07 from every corner and hits none.
  EXPECT_EQ(perspective_crop_ui::corner_at(sq, {5, 0}, 5.0), 0) << "a tie keeps the earlier corner";
  EXPECT_EQ(perspective_crop_ui::corner_at(sq, {6, 0}, 5.0), 1);
  EXPECT_FALSE(perspective_crop_ui::corner_at(sq, {5, 5}, 5.0));
  // The count grows with the length but never falls to zero lines: even 10 gives 2 divisions.
  EXPECT_EQ(perspective_crop_ui::grid_divisions(100.0), 2);
  EXPECT_EQ(perspective_crop_ui::grid_divisions(120.0), 3);
  EXPECT_EQ(perspective_crop_ui::grid_divisions(700.0), 12);
  EXPECT_EQ(perspective_crop_ui::grid_divisions(10.0), 2);

  ToolOptions o;
  o.crop_width = "10 cm";
  json::Object p;
  // 10 cm / 2.54 x 300 = 1181.1, sent as 1181. The blank height and resolution add no keys, so the
  // size can be given on one side only.
  perspective_crop_ui::size_params(o, 300.0, p);
  EXPECT_EQ(p, (json::Object{{"width", json::Value(std::uint64_t{1181})}}));
  o.crop_resolution = "118.11";
  o.crop_resolution_unit = "px/cm";
  // size_params adds to the object it is given, so the last result is cleared to keep old keys
  // from passing the checks.
  p.clear();
  perspective_crop_ui::size_params(o, 300.0, p);
  // The typed 118.11 px/cm gives 10 x 118.11 = 1181.1, again 1181, and is sent as 299.9994 px/in.
  EXPECT_EQ(*key(p, "width"), json::Value(std::uint64_t{1181}));
  EXPECT_NEAR(key(p, "resolution")->if_number()->as_f64(), 299.9994, 1e-9);
  o = ToolOptions{};
  // Here 0.4 px rounds to zero and is dropped, unlike the crop tool's commit, which raises it to
  // 1. The unreadable height is dropped as well.
  o.crop_width = "0.4 px";
  o.crop_height = "abc";
  p.clear();
  perspective_crop_ui::size_params(o, 72.0, p);
  EXPECT_TRUE(p.empty());
}

TEST(FrameToolGeometry, DragRectangles) {
  using R = std::array<double, 4>;
  // Both corners are rounded to whole pixels, halves away from zero, so 110.5 gives 111.
  EXPECT_EQ(frame_tool::frame_rect({10.4, 20.6}, {110.5, 70.2}, false, false), (R{10, 21, 111, 70}));
  EXPECT_EQ(frame_tool::frame_rect({10, 20}, {110, 70}, true, false), (R{10, 20, 110, 120}));
  // The square is made before rounding: the longer side is 100.1, and 20.6 + 100.1 = 120.7 rounds
  // to 121. Squaring the rounded corners would give 21 + 101 = 122.
  EXPECT_EQ(frame_tool::frame_rect({10.4, 20.6}, {110.5, 70.2}, true, false), (R{10, 21, 111, 121}));
  // The start is the centre, so the 50 x 20 drag extends equally to the other side.
  EXPECT_EQ(frame_tool::frame_rect({100, 100}, {150, 120}, false, true), (R{50, 80, 150, 120}));
  // A drag up and to the left is put back in left, top, right, bottom order.
  EXPECT_EQ(frame_tool::frame_rect({50, 50}, {20, 10}, false, false), (R{20, 10, 50, 50}));
}

}  // namespace
}  // namespace brevanto::interface
