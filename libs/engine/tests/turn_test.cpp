// Canvas turns: flips and quarter turns move every plane together and equal ImageMagick's
// -flop, -flip and -rotate on the same pixels; samplers, guides and undo follow.
#include "engine/editing/turn.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "base/testing/outside_tool.hpp"
#include "base/testing/ppm.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"

namespace brevanto {
namespace turn_test {

using testing::read_ppm;
using testing::write_ppm;

using commands::TurnKind;
// Pixel writes must match the format's width: four floats go into a kRgba8 plane, one float into a
// kGray8 plane.
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, false};

// The array starts as four zeros, so the tests look at element 0 alone when the plane has a single
// channel.
std::array<float, 4> px(const Surface& s, int x, int y) {
  std::array<float, 4> v{};
  s.read_pixel(x, y, v);
  return v;
}

// The exit status is that of grep, the last program in the pipe, so another program that happens
// to be called convert counts as not installed.
bool have_convert() { return std::system("convert -version 2>/dev/null | grep -q ImageMagick") == 0; }

TEST(TurnTest, FlipsAndQuarterTurnsEqualImageMagick) {
  if (!have_convert()) BREVANTO_TOOL_MISSING() << "ImageMagick's convert is not installed (scripts/setup)";
  // The sides differ, so a swapped width and height shows up in the size checks. Both are odd, so
  // a flip has a middle column or row that must stay where it is.
  const int w = 37, h = 23;
  // A fixed seed gives the same pixels on each run, so a mismatch can be repeated.
  std::mt19937 rng(11);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  for (auto& b : rgb) b = static_cast<std::uint8_t>(rng());
  const std::string dir = ::testing::TempDir();
  // The process id keeps two runs that share the temporary directory from overwriting each other's
  // files.
  const std::string in = dir + "turn_in_" + std::to_string(getpid()) + ".ppm";
  write_ppm(in, w, h, rgb);

  Document d = Document::create("d", w, h, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("a", kRgba8);
  Surface& s = l.content.get<Surface>();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Three bytes a pixel, rows from the top: pixel (2, 1) starts at byte (1 * 37 + 2) * 3 =
      // 117.
      const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      s.write_pixel(x, y, std::array<float, 4>{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1.0f});
    }
  d.layers.push_back(l);

  struct Case {
    TurnKind kind;
    const char* op;
  };
  // ImageMagick turns clockwise for positive angles, so the counter-clockwise quarter turn is
  // asked for as 270.
  const Case cases[] = {{TurnKind::FlipHorizontal, "-flop"},
                        {TurnKind::FlipVertical, "-flip"},
                        {TurnKind::Rotate180, "-rotate 180"},
                        {TurnKind::Rotate90Cw, "-rotate 90"},
                        {TurnKind::Rotate90Ccw, "-rotate 270"}};
  for (const Case& c : cases) {
    const std::string out = dir + "turn_out_" + std::to_string(getpid()) + ".ppm";
    const std::string cmd = "convert " + in + " " + c.op + " " + out;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    int ow = 0, oh = 0;
    std::vector<std::uint8_t> want;
    ASSERT_TRUE(read_ppm(out, ow, oh, want)) << c.op;
    std::remove(out.c_str());

    // turn_document changes its argument in place, so each case turns its own copy; otherwise the
    // turns would add up from case to case.
    Document t = d;
    commands::turn_document(t, c.kind);
    // The expected size is the one ImageMagick wrote: 23 by 37 after a quarter turn. A mismatch
    // stops the test here, before ow and oh are used to read the layer.
    ASSERT_EQ(t.width, static_cast<std::uint32_t>(ow)) << c.op;
    ASSERT_EQ(t.height, static_cast<std::uint32_t>(oh)) << c.op;
    std::vector<std::array<std::uint8_t, 4>> got(static_cast<std::size_t>(ow) * oh);
    t.layers[0].content.get<Surface>().read_rgba8_into(Rect{0, 0, ow, oh}, got);
    std::vector<std::uint8_t> got_rgb;
    // A PPM holds no alpha, so the fourth byte is dropped before comparing.
    for (const auto& p : got) got_rgb.insert(got_rgb.end(), {p[0], p[1], p[2]});
    // The bytes must be equal with no tolerance, because a turn only moves pixels and never
    // resamples them.
    EXPECT_EQ(got_rgb, want) << c.op;
  }
  std::remove(in.c_str());
}

// On a canvas 200 high, a clockwise turn sends pixel (x, y) to (199 - y, x), while guides and
// samplers are positions and go to (200 - y, x). Each plane is marked in a corner, so a wrong turn
// direction or an offset of one misses the expected pixel.
TEST(TurnTest, QuarterTurnMovesEveryPlaneSamplersAndGuides) {
  Session s;
  Document d = Document::create("d", 300, 200, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("a", kRgba8);
  l.content.get<Surface>().write_pixel(0, 0, std::array<float, 4>{1, 0, 0, 1});
  l.content.get<Surface>().write_pixel(299, 199, std::array<float, 4>{0, 0, 1, 1});
  l.mask = LayerMask::reveal_all();
  // One black pixel in a white mask checks two things after the turn: that the mark moved, and
  // that untouched pixels still read as the default.
  l.mask->surface.write_pixel(0, 0, std::array<float, 1>{0});
  d.layers.push_back(l);
  AlphaChannel ch;
  ch.surface = Surface::with_default(kGray8, std::array<float, 1>{1});
  ch.surface.write_pixel(299, 0, std::array<float, 1>{0});
  d.channels.push_back(ch);
  d.selection = Surface(kGray8);
  d.selection->write_pixel(0, 199, std::array<float, 1>{1});
  d.guides.horizontal = {50};
  d.guides.vertical = {100};
  s.add_document(d);
  // Samplers belong to the open document's session state and not to the Document, so the session
  // command has to turn them as well.
  s.docs[0].samplers = {{10.5, 20.5}, {299.5, 0.5}};

  ASSERT_TRUE(commands::turn(s, "Rotate Canvas", TurnKind::Rotate90Cw));
  const Document& t = *s.docs[0].doc;
  EXPECT_EQ(t.width, 200u);
  EXPECT_EQ(t.height, 300u);
  const Surface& p = t.layers[0].content.get<Surface>();
  EXPECT_EQ(px(p, 199, 0), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(px(p, 0, 299), (std::array<float, 4>{0, 0, 1, 1}));
  EXPECT_EQ(px(t.layers[0].mask->surface, 199, 0)[0], 0.0f);
  EXPECT_EQ(px(t.layers[0].mask->surface, 0, 0)[0], 1.0f);  // white default stays white
  // The marked corner (299, 0) goes to (199 - 0, 299).
  EXPECT_EQ(px(t.channels[0].surface, 199, 299)[0], 0.0f);
  EXPECT_EQ(px(t.channels[0].surface, 5, 5)[0], 1.0f);
  EXPECT_EQ(px(*t.selection, 0, 0)[0], 1.0f);
  EXPECT_EQ(t.guides.vertical, std::vector<double>{150});   // y 50 -> x = 200 - 50
  EXPECT_EQ(t.guides.horizontal, std::vector<double>{100});  // x 100 -> y 100
  ASSERT_EQ(s.docs[0].samplers.size(), 2u);
  // A sampler is a point, so no 1 is subtracted: y 20.5 becomes x = 200 - 20.5 = 179.5, and x 10.5
  // becomes y.
  EXPECT_EQ(s.docs[0].samplers[0], (std::pair<double, double>{179.5, 10.5}));
  EXPECT_EQ(s.docs[0].history.entries().back(), "Rotate Canvas");
}

// The sampler's fractions are exact in binary, so 3.25 goes to 40 - 3.25 = 36.75 and back without
// rounding, and plain equality works.
TEST(TurnTest, FlippingTwiceRestoresPixelsAndSamplersInTwoSteps) {
  Session s;
  Document d = Document::create("d", 40, 30, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("a", kRgba8);
  l.content.get<Surface>().fill_rect(Rect{1, 2, 9, 5}, std::array<float, 4>{0, 1, 0, 1});
  d.layers.push_back(l);
  s.add_document(d);
  s.docs[0].samplers = {{3.25, 4.75}};
  const Surface before = d.layers[0].content.get<Surface>();
  ASSERT_TRUE(commands::turn(s, "Flip Canvas Horizontal", TurnKind::FlipHorizontal));
  // The right edge is exclusive, so the edges trade places: 40 - 9 = 31 and 40 - 1 = 39.
  EXPECT_EQ(s.docs[0].doc->layers[0].content.get<Surface>().content_bounds(), (Rect{31, 2, 39, 5}));
  ASSERT_TRUE(commands::turn(s, "Flip Canvas Horizontal", TurnKind::FlipHorizontal));
  const Surface& after = s.docs[0].doc->layers[0].content.get<Surface>();
  EXPECT_EQ(after.read_region(Rect{0, 0, 40, 30}), before.read_region(Rect{0, 0, 40, 30}));
  EXPECT_EQ(s.docs[0].samplers, (std::vector<std::pair<double, double>>{{3.25, 4.75}}));
  // The second flip restores the pixels but is still a step of its own; it does not cancel the
  // first one in the history.
  EXPECT_EQ(s.docs[0].history.undo_.size(), 2u);

  Session empty;
  EXPECT_EQ(commands::turn(empty, "Rotate Canvas", TurnKind::Rotate180).error(),
            EngineError::no_active_document());
}

TEST(TurnTest, PixelsLandingOutsideThe32BitPlaneAreDropped) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  // W - 1 - x gives the new x for the flip and the half turn, and the new y for the
  // counter-clockwise turn, where (2, 3) goes to (3, 10 - 1 - 2) = (3, 7).
  struct Case {
    const char* name;
    std::uint32_t width;
    TurnKind kind;
    std::int32_t far_x;        // a pixel whose turned x leaves the 32-bit plane
    Rect kept;                 // where the pixel at (2, 3) goes
  };
  // W - 1 - x for x = INT32_MIN + 3 is 2^31 + W - 4: past INT32_MAX. A width above
  // INT32_MAX sends even x = 0 past it.
  const Case cases[] = {
      {"flip, far left", 10, TurnKind::FlipHorizontal, kMin + 3, Rect{7, 3, 8, 4}},
      {"rotate 180, far left", 10, TurnKind::Rotate180, kMin + 3, Rect{7, 6, 8, 7}},
      {"counter-clockwise, far left", 10, TurnKind::Rotate90Ccw, kMin + 3, Rect{3, 7, 4, 8}},
      {"flip, wide canvas", 3'000'000'000u, TurnKind::FlipHorizontal, 0, Rect{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document d = Document::create("d", c.width, 10, ColorMode::Rgb, SampleType::U8);
    Layer l = Layer::raster("a", kRgba8);
    l.content.get<Surface>().write_pixel(c.far_x, 3, std::array<float, 4>{1, 0, 0, 1});
    // An empty kept rectangle means that the near pixel is not written: on the wide canvas x = 2
    // would land at 2,999,999,997, which is outside too.
    if (!c.kept.is_empty()) l.content.get<Surface>().write_pixel(2, 3, std::array<float, 4>{0, 1, 0, 1});
    d.layers.push_back(std::move(l));
    commands::turn_document(d, c.kind);
    const Surface& p = d.layers[0].content.get<Surface>();
    // Bounds of exactly one pixel show that the far pixel was dropped and did not wrap round to
    // some other place in the plane.
    EXPECT_EQ(p.content_bounds(), c.kept);
    // The mapping of a single pixel reports the same case as an empty optional.
    EXPECT_FALSE(commands::turn_pixel(c.kind, c.width, 10, c.far_x, 3).has_value());
  }
}

}  // namespace turn_test
}  // namespace brevanto
