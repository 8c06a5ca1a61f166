// Perspective Crop through Session::dispatch and the compound step under it: every refusal
// of the command in one table (nothing changed), the identity crop bit for bit, the mapping
// against a numpy DLT and the pixels against ImageMagick's perspective distortion, every
// plane on the new canvas in one undo step; and the compound step's one step, its roll-back
// (into the document it began on) and its cleared coalescing.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/ppm.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "engine/commands/analysis/compound.hpp"
#include "engine/commands/image/image_cmds.hpp"
#include "engine/commands/perspective_crop/perspective_crop_cmds.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "geom/homography.hpp"

namespace brevanto {
namespace perspective_crop_test {

using edit_checks::parsed;
using edit_checks::run;
namespace fs = std::filesystem;

// Drives the session as a client would: each test builds a small document, sends a command as JSON
// and checks the reply, the resulting document and the undo history. The crop tests share one
// fixture and a few known quads, so most expected numbers can be worked out by hand as a shift or
// a mean side length; two further tests take theirs from numpy and ImageMagick. The compound tests
// pass a body of several dispatches to one call and look at the history and revision it leaves
// after success, after failure and after a change of active document.
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
constexpr PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, false};
constexpr const char* kConvert = "/usr/bin/convert";

// 200 x 100: a locked red Background, a layer "A" with a blue square and a mask hiding its
// left part, an alpha channel with a white square.
Document fixture() {
  // Rectangles are left, top, right, bottom with the last two exclusive. The sizes and positions
  // set here are the base of the expected numbers in the tests below, so a change here means
  // reworking those.
  Document d = Document::create("Poster", 200, 100, ColorMode::Rgb, SampleType::U8);
  Layer bg = Layer::raster("Background", kRgba8);
  bg.content.get<Surface>().fill_rect({0, 0, 200, 100}, std::array<float, 4>{1, 0, 0, 1});
  bg.locks.transparency = bg.locks.position = true;
  d.layers.push_back(bg);
  Layer a = Layer::raster("A", kRgba8);
  a.content.get<Surface>().fill_rect({40, 20, 80, 60}, std::array<float, 4>{0, 0, 1, 1});
  a.mask = LayerMask::reveal_all();
  // The hidden part covers x 0 to 59 and the blue square x 40 to 79, so the mask's edge cuts
  // through the square.
  a.mask->surface.fill_rect({0, 0, 60, 100}, std::array<float, 1>{0});
  d.layers.push_back(a);
  AlphaChannel ch;
  ch.name = "Alpha 1";
  ch.surface.fill_rect({10, 10, 30, 30}, std::array<float, 1>{1});
  d.channels.push_back(ch);
  return d;
}

// Writes a quad as the JSON value of `corners`, keeping the order of its points. The quad 10,8
// 85,4 90,66 6,60 gives [[10.0,8.0],[85.0,4.0],[90.0,66.0],[6.0,60.0]].
std::string corners(const Quad& q) {
  std::string out = "[";
  for (std::size_t i = 0; i < 4; ++i)
    out += (i ? ",[" : "[") + json::write_compact(json::Value(q[i][0])) + "," +
           json::write_compact(json::Value(q[i][1])) + "]";
  return out + "]";
}

// Layer `i` must hold a raster surface. The reference points into the session's current document,
// so fetch it again after a command or an undo.
const Surface& pixels_of(const Session& s, std::size_t i) {
  return s.active_state()->doc->layers[i].content.get<Surface>();
}

TEST(PerspectiveCrop, RefusesBadParametersWithTheirTexts) {
  const std::string convex =
      "the corners must form a convex quadrilateral at least 1 px in area, in order top-left, top-right, "
      "bottom-right, bottom-left (clockwise on screen)";
  const std::string shape = "`corners` must be four [x, y] points: top-left, top-right, bottom-right, bottom-left";
  const std::string prefix = "invalid parameters for `image.perspectiveCrop`: ";
  // A fragment without its braces, so that a case can append one more member and close the object
  // itself. Its corners are valid, which leaves the appended member as the one reason for the
  // refusal.
  const std::string ok = R"("corners":[[0,0],[100,0],[100,50],[0,50]])";
  struct Case {
    std::string params, message;
  };
  // The expected text is taken from the budget check itself, for the largest size each side may
  // have. 300000 passes the range check on width and height, so the last case gets as far as the
  // budget, and its message comes back without the parameter prefix.
  const std::string budget = image_cmds::check_resample_budget("image.perspectiveCrop", SampleType::U8, ColorMode::Rgb,
                                                              300000, 300000, "")
                                 .error()
                                 .message();
  // The case with `height` 300000 has valid members but a quad of 100 x 1: the missing width
  // follows that ratio and becomes 100 * 300000 = 30000000, over the limit for a side. The corners
  // half a pixel apart enclose 0.25 square pixels, under the minimum of 1.
  for (const Case& c : std::vector<Case>{
           {"null", prefix + shape},
           {"[]", prefix + "params must be a JSON object"},
           {"{}", prefix + shape},
           {R"({"corners":[[0,0],[1,0],[1,1]]})", prefix + shape},
           {R"({"corners":[[0,0],[1,0],[1,1],[0]]})", prefix + shape},
           {R"({"corners":[[0,0],[1,0],[1,1],[0,"1"]]})", prefix + shape},
           {R"({"corners":"square"})", prefix + shape},
           {R"({"corners":[[0,0],[20000000,0],[1,1],[0,1]]})",
            prefix + "corner [20000000, 0] must be finite and within ±10000000 px"},
           {R"({"corners":[[0,0],[0,50],[100,50],[100,0]]})", prefix + convex},  // counter-clockwise
           {R"({"corners":[[0,0],[100,0],[0,50],[100,50]]})", prefix + convex},  // self-crossing
           {R"({"corners":[[0,0],[0.5,0],[0.5,0.5],[0,0.5]]})", prefix + convex},  // under 1 px
           {"{" + ok + R"(,"width":0})", prefix + "`width` = 0 must be a number of pixels from 1 to 300000"},
           {"{" + ok + R"(,"height":"wide"})", prefix + "`height` = \"wide\" must be a number of pixels from 1 to 300000"},
           {"{" + ok + R"(,"width":300000.6})", prefix + "`width` = 300000.6 must be a number of pixels from 1 to 300000"},
           {"{" + ok + R"(,"height":400000})", prefix + "`height` = 400000 must be a number of pixels from 1 to 300000"},
           {R"({"corners":[[0,0],[100,0],[100,1],[0,1]],"height":300000})",
            prefix + "the output would be 30000000 px on a side; the limit is 300000"},
           {"{" + ok + R"(,"resolution":0.5})",
            prefix + "`resolution` = 0.5 must be a number of pixels per inch from 1 to 10000"},
           {"{" + ok + R"(,"resolution":"300"})",
            prefix + "`resolution` = \"300\" must be a number of pixels per inch from 1 to 10000"},
           {"{" + ok + R"(,"interpolation":"lanczos"})",
            prefix + R"(`interpolation` = "lanczos" must be "bicubic", "bilinear" or "nearest")"},
           {"{" + ok + R"(,"width":300000,"height":300000})", budget},
       }) {
    SCOPED_TRACE(c.params);
    // A new session for each case keeps one case's state out of the next.
    Session s;
    s.add_document(fixture());
    EXPECT_EQ(edit_checks::refused(s, "image.perspectiveCrop", parsed(c.params)), c.message);
  }
  // The parameters are valid here, so the missing document is the only ground for refusal.
  Session none;
  EXPECT_EQ(edit_checks::refused(none, "image.perspectiveCrop", parsed("{" + ok + "}")),
            "command `image.perspectiveCrop` is not available right now: no document open");
}

TEST(PerspectiveCrop, TheCanvasItselfIsAnIdentityCropBitForBit) {
  for (const char* interp : {"bicubic", "bilinear", "nearest"}) {
    SCOPED_TRACE(interp);
    Session s;
    s.add_document(fixture());
    // Holds on to the document from before the command for the comparison at the end.
    const auto before = s.active_state()->doc;
    // Bit for bit the same document: no step either.
    const json::Value r = edit_checks::unchanged_success(
        s, "image.perspectiveCrop",
        parsed(std::string(R"({"corners":[[0,0],[200,0],[200,100],[0,100]],"interpolation":")") + interp + "\"}"));
    // The reply is complete although nothing changed: the size comes from the quad's sides and the
    // resolution from the document, as none was given. Comparing text also fixes the order of the
    // members and the number forms, with corners as 200.0 and the size as 200.
    EXPECT_EQ(json::write_compact(r),
              R"({"corners":[[0.0,0.0],[200.0,0.0],[200.0,100.0],[0.0,100.0]],"height":100,"resolution":72.0,"width":200})");
    EXPECT_TRUE(edit_checks::same_document(*s.active_state()->doc, *before));
  }
}

TEST(PerspectiveCrop, EveryPlaneGetsTheNewCanvasInOneStep) {
  Session s;
  Document d = fixture();
  // Selection, quick mask and a fill layer are added so that one command meets each kind of plane
  // the test checks.
  d.selection = Surface(kGray8);
  d.selection->fill_rect({50, 30, 70, 50}, std::array<float, 1>{1});
  AlphaChannel qm;
  qm.surface.fill_rect({0, 0, 10, 10}, std::array<float, 1>{1});
  d.quick_mask = qm;
  d.layers.push_back(Layer::create("fill", LayerContent(Fill(Fill::Solid{Color{ColorMode::Rgb, {0, 1, 0, 0}, 1}}))));
  s.add_document(std::move(d));
  // Black differs from the layer's red, so pixels filled in beyond the old canvas can be told from
  // moved ones.
  s.tool.background = {0, 0, 0, 1};
  // The quad reaches 20 pixels beyond the canvas on the left and 10 above: a translation.
  const json::Value r = edit_checks::edited(
      s, "image.perspectiveCrop",
      parsed(R"({"corners":[[-20,-10],[200,-10],[200,100],[-20,100]],"interpolation":"nearest","resolution":300})"),
      "Perspective Crop");
  // 200 - (-20) = 220 wide and 100 - (-10) = 110 high. The old pixel (0, 0) lands on (20, 10), and
  // nearest sampling keeps colours and edges exact under such a whole-pixel shift.
  EXPECT_EQ(r.find("width")->if_number()->as_u64(), 220u);
  EXPECT_EQ(r.find("height")->if_number()->as_u64(), 110u);
  EXPECT_EQ(*r.find("resolution"), json::Value(300.0));
  const Document& out = *s.active_state()->doc;
  EXPECT_EQ(out.width, 220u);
  EXPECT_EQ(out.height, 110u);
  EXPECT_EQ(out.resolution, 300.0f);
  // The Background is opaque background colour where the quad reaches beyond the image,
  // other layers are transparent there; the pixels moved by (20, 10).
  EXPECT_EQ(pixels_of(s, 0).rgba(5, 5), (std::array<float, 4>{0, 0, 0, 1}));
  // New (25, 15) is old (5, 5), inside the red; (5, 5) above would be old (-15, -5), off the
  // canvas.
  EXPECT_EQ(pixels_of(s, 0).rgba(25, 15), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(pixels_of(s, 1).rgba(5, 5)[3], 0.0f);
  EXPECT_EQ(pixels_of(s, 1).rgba(60, 30), (std::array<float, 4>{0, 0, 1, 1}));
  // The square's old bounds 40, 20, 80, 60 plus the shift of (20, 10).
  EXPECT_EQ(pixels_of(s, 1).content_bounds(), (Rect{60, 30, 100, 70}));
  // The fill layer was rasterized in the same step.
  EXPECT_EQ(out.layers[2].content.kind(), LayerContent::Kind::Raster);
  // The fill became pixels for the old canvas only, so the strip the quad adds stays transparent
  // in this layer.
  EXPECT_EQ(out.layers[2].content.get<Surface>().rgba(5, 5)[3], 0.0f);
  EXPECT_EQ(out.layers[2].content.get<Surface>().rgba(25, 15), (std::array<float, 4>{0, 1, 0, 1}));
  // The mask keeps its white default outside the quad and its hidden part moved.
  const Surface& mask = out.layers[1].mask->surface;
  // Column 2 is old column -18, outside the old canvas. Column 30 is old 10, in the hidden part,
  // and column 85 is old 65, just past its end at 60.
  EXPECT_EQ(mask.rgba(2, 50)[0], 1.0f);
  EXPECT_EQ(mask.rgba(30, 50)[0], 0.0f);
  EXPECT_EQ(mask.rgba(85, 50)[0], 1.0f);
  // The alpha channel stays black outside, its square moved; the selection moved; the
  // quick mask is gone.
  EXPECT_EQ(out.channels[0].surface.content_bounds(), (Rect{30, 20, 50, 40}));
  ASSERT_TRUE(out.selection);
  EXPECT_EQ(out.selection->content_bounds(), (Rect{70, 40, 90, 60}));
  EXPECT_FALSE(out.quick_mask);
  // Undo brings back the fill layer and the quick mask with the old canvas.
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.active_state()->doc->layers[2].content.kind(), LayerContent::Kind::Fill);
  EXPECT_TRUE(s.active_state()->doc->quick_mask);
  EXPECT_EQ(s.active_state()->doc->width, 200u);
}

// Width is the mean of the top and bottom sides, height the mean of the left and right ones: (100
// + 172) / 2 = 136, and sqrt(36 * 36 + 77 * 77) = 85 for both slanted sides.
TEST(PerspectiveCrop, SizesFollowTheQuadsMeanSides) {
  struct Case {
    std::string extra;
    std::uint64_t w, h;
  };
  // Top 100, bottom 172, left and right 85 long: natural size 136 x 85.
  const std::string q = R"("corners":[[36,0],[136,0],[172,77],[0,77]])";
  // A size given alone sets the other by the natural ratio: 68 * 85 / 136 = 42.5, which becomes
  // 43. The given size is rounded first: 42.4 becomes 42 and 42 * 136 / 85 = 67.2 gives 67,
  // whereas the unrounded 42.4 would give 67.84 and so 68. A null counts as not given.
  for (const Case& c : std::vector<Case>{{"", 136, 85},
                                         {R"(,"width":68)", 68, 43},  // 42.5 rounds away from zero
                                         {R"(,"height":42.4)", 67, 42},
                                         {R"(,"width":20,"height":80)", 20, 80},
                                         {R"(,"width":null)", 136, 85}}) {
    SCOPED_TRACE(c.extra);
    Session s;
    s.add_document(fixture());
    const auto r = run(s, "image.perspectiveCrop", parsed("{" + q + c.extra + "}"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->find("width")->if_number()->as_u64(), c.w);
    EXPECT_EQ(r->find("height")->if_number()->as_u64(), c.h);
  }
  // An exact rectangle's affine approximation is the plain translation to its corner.
  const Affine a = perspective_crop_cmds::mean_affine(Quad{{{30, 20}, {130, 20}, {130, 70}, {30, 70}}}, 100, 50);
  // The first four entries are the linear part and the last two the translation, which takes the
  // corner (30, 20) to (0, 0).
  EXPECT_EQ(a.m, (std::array<double, 6>{1, 0, 0, 1, -30, -20}));
}

// The mapping equals the one a direct linear transform gives: the 8 x 8 system of the four
// correspondences solved by numpy, with the last matrix entry 1.
TEST(PerspectiveCrop, QuadToRectEqualsANumpyDlt) {
  if (!testing::python_has("numpy")) BREVANTO_TOOL_MISSING() << "numpy is needed";
  // A mild perspective inside a picture, a large quad with negative and fractional corners, and a
  // plain rectangle whose mapping is a scaling by one half.
  const std::vector<Quad> quads{Quad{{{10, 8}, {85, 4}, {90, 66}, {6, 60}}},
                                Quad{{{-300.5, 20}, {1200, -40}, {1000, 900}, {-100, 700.25}}},
                                Quad{{{0, 0}, {640, 0}, {640, 480}, {0, 480}}}};
  // Arguments are eight corner coordinates, then width and height, then the probe points. Each
  // corner pair gives two rows: u = (ax + by + c) / (gx + hy + 1) multiplied out is ax + by + c -
  // ugx - uhy = u, and the same for the second coordinate. Fixing the last entry at 1 needs a quad
  // whose mapping does not send the origin to infinity.
  const std::string code = R"PY(import sys
import numpy as np
v = [float(a) for a in sys.argv[1:]]
src = [(v[2*i], v[2*i+1]) for i in range(4)]
w, h = v[8], v[9]
dst = [(0, 0), (w, 0), (w, h), (0, h)]
A = []
b = []
for (x, y), (u, t) in zip(src, dst):
    A.append([x, y, 1, 0, 0, 0, -u * x, -u * y]); b.append(u)
    A.append([0, 0, 0, x, y, 1, -t * x, -t * y]); b.append(t)
m = np.linalg.solve(np.array(A), np.array(b))
H = np.append(m, 1.0).reshape(3, 3)
for px, py in zip(v[10::2], v[11::2]):
    q = H @ np.array([px, py, 1.0])
    print(repr(q[0] / q[2]), repr(q[1] / q[2]))
)PY";
  for (const Quad& q : quads) {
    const double W = 320, H = 240;
    std::vector<std::array<double, 2>> probes;
    // The corners show that the fit hits its targets; the points on the diagonal show the
    // perspective between them. A straight line stays straight, so they land on the output's
    // diagonal, but how far along depends on the division. For the first quad, t = 0.5 gives the
    // probe (50, 37).
    for (int i = 0; i < 4; ++i) probes.push_back(q[std::size_t(i)]);
    for (double t : {0.25, 0.5, 0.75}) probes.push_back({q[0][0] + t * (q[2][0] - q[0][0]), q[0][1] + t * (q[2][1] - q[0][1])});
    std::vector<std::string> args;
    auto text = [](double x) {
      char buf[40];
      // Seventeen significant digits bring a double back exactly, so both sides solve from the
      // same numbers.
      std::snprintf(buf, sizeof buf, "%.17g", x);
      return std::string(buf);
    };
    // The script reads its arguments by position, so corners, size and probes must be pushed in
    // this order.
    for (const auto& c : q) args.push_back(text(c[0])), args.push_back(text(c[1]));
    args.push_back(text(W)), args.push_back(text(H));
    for (const auto& p : probes) args.push_back(text(p[0])), args.push_back(text(p[1]));
    const testing::ToolRun out = testing::python_code_oracle(code, args);
    ASSERT_EQ(out.status, 0);
    const auto h = quad_to_rect(q, W, H);
    ASSERT_TRUE(h);
    std::istringstream in(out.out);
    for (const auto& p : probes) {
      double x = 0, y = 0;
      // The script prints one line per probe in the order given; a short or unreadable output
      // stops the test here.
      ASSERT_TRUE(in >> x >> y);
      const auto m = h->map(p[0], p[1]);
      // The two solvers round differently, so the positions agree to a billionth of a pixel and
      // not bit for bit.
      EXPECT_NEAR(m[0], x, 1e-9);
      EXPECT_NEAR(m[1], y, 1e-9);
    }
  }
}

// A smooth opaque 96 x 72 picture on a pixel layer, as an 8-bit PPM for ImageMagick too.
Document smooth_picture(std::vector<std::uint8_t>& rgb) {
  constexpr int kW = 96, kH = 72;
  rgb.assign(std::size_t(kW) * kH * 3, 0);
  // Starting at 255 makes each pixel opaque, as the loop writes only the three colour bytes.
  std::vector<std::uint8_t> rgba(std::size_t(kW) * kH * 4, 255);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int k = 0; k < 3; ++k) {
        // The two waves add at most 0.3 + 0.1 to the middle, so values stay between 0.1 and 0.9
        // and no sample is clipped at 0 or 255, which could hide a difference.
        const double v = 0.5 + 0.3 * std::sin(0.09 * x + 0.8 * k) * std::cos(0.06 * y - 0.4 * k) +
                         0.1 * std::sin(0.031 * (x + 2 * y) + k);
        const auto b = static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0), 0L, 255L));
        // One rounded byte goes to both buffers, so both programs start from equal input. For
        // pixel (1, 0) and k = 2 the places are 5 in `rgb` and 6 in `rgba`.
        rgb[(std::size_t(y) * kW + x) * 3 + k] = rgba[(std::size_t(y) * kW + x) * 4 + k] = b;
      }
  Document d = Document::create("r", kW, kH, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("L", kRgba8);
  l.content.get<Surface>().write_interleaved({0, 0, kW, kH}, rgba);
  d.layers.push_back(l);
  return d;
}

TEST(PerspectiveCrop, BilinearPixelsAgreeWithImageMagick) {
  if (!fs::exists(kConvert)) BREVANTO_TOOL_MISSING() << "ImageMagick's convert is needed";
  std::vector<std::uint8_t> rgb;
  const Document pic = smooth_picture(rgb);
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  const std::string in = (dir.path / "in.ppm").string();
  testing::write_ppm(in, 96, 72, rgb);
  // The quad lies wholly within the 96 x 72 picture.
  const Quad q{{{10, 8}, {85, 4}, {90, 66}, {6, 60}}};
  // The size is written again as text in the command's parameters and in the viewport below; all
  // three must agree.
  const int W = 64, H = 48;
  Session s;
  s.add_document(pic);
  const auto r = run(s, "image.perspectiveCrop",
                     parsed(R"({"corners":)" + corners(q) + R"(,"width":64,"height":48,"interpolation":"bilinear"})"));
  ASSERT_TRUE(r) << r.error();
  char points[256];
  // Pairs of source point and target point in the quad's order, beginning with 10,8 0,0. The
  // targets run to W and H, not W - 1 and H - 1, because corners are positions on pixel edges. %g
  // keeps six significant digits, enough for these whole numbers.
  std::snprintf(points, sizeof points, "%g,%g 0,0  %g,%g %d,0  %g,%g %d,%d  %g,%g 0,%d", q[0][0], q[0][1], q[1][0],
                q[1][1], W, q[2][0], q[2][1], W, H, q[3][0], q[3][1], H);
  // The point filter turns off area averaging, so each output pixel is a plain bilinear lookup.
  // The viewport fixes the output at 64 x 48 where the default would follow the input's size, and
  // the last argument sends raw bytes, four per pixel, to standard output.
  std::vector<std::string> argv{kConvert, in, "-filter", "point", "-interpolate", "bilinear", "-virtual-pixel",
                                "black", "-define", "distort:viewport=64x48+0+0", "-distort", "Perspective", points,
                                "-depth", "8", "rgba:-"};
  const auto run_im = testing::run_tool(argv);
  ASSERT_EQ(run_im.status, 0);
  const std::vector<std::uint8_t> want(run_im.out.begin(), run_im.out.end());
  // Guards the indexing below: 64 * 48 * 4 = 12288 bytes are needed.
  ASSERT_EQ(want.size(), std::size_t(W) * H * 4);
  const std::vector<std::uint8_t> got = pixels_of(s, 0).to_interleaved({0, 0, W, H});
  int worst = 0;
  // A rim of two pixels is left out on each side, so x runs from 2 to 61 and y from 2 to 45. Alpha
  // is compared along with the colours.
  for (int y = 2; y + 2 < H; ++y)
    for (int x = 2; x + 2 < W; ++x)
      for (int k = 0; k < 4; ++k) {
        const std::size_t i = (std::size_t(y) * W + x) * 4 + k;
        worst = std::max(worst, std::abs(int(got[i]) - int(want[i])));
      }
  // Two steps of 255 are allowed for differences in rounding between the two programs.
  EXPECT_LE(worst, 2);
}

// ---- The compound step --------------------------------------------------------------------

json::Value setprops(double opacity, const char* coalesce = nullptr) {
  json::Object o{{"opacity", json::Value(opacity)}};
  if (coalesce) o["coalesce"] = json::Value(coalesce);
  return json::Value(std::move(o));
}

TEST(CompoundStep, TwoRecordedCommandsBecomeOneStep) {
  Session s;
  s.add_document(fixture());
  const auto before = edit_checks::snapshot(s);
  // The body hands on the first error it meets, and its own return value must come out of the call
  // untouched; 7 is there just to be recognised.
  const auto r = analysis_cmds::compound(s, "Both", [](Session& in) -> std::expected<json::Value, EngineError> {
    if (auto a = in.dispatch("layer.setProps", setprops(0.5), false); !a) return std::unexpected(a.error());
    if (auto b = in.dispatch("layer.new.layer", json::Value(json::Object{}), false); !b) return std::unexpected(b.error());
    return json::Value(7);
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, json::Value(7));
  EXPECT_EQ(s.active_state()->doc->layers.size(), 3u);
  edit_checks::expect_one_step(s, before, "Both");
  // With no key left behind, a later command cannot merge into the combined step.
  EXPECT_FALSE(s.active_state()->last_coalesce);
}

TEST(CompoundStep, AFailedBodyLeavesNothingAndTheNextCommandMergesIntoNothing) {
  Session s;
  s.add_document(fixture());
  // The first sampler lies outside the 50 x 50 crop the body makes and the second inside; both
  // must be in place after the roll-back. They are set before the snapshot so that they belong to
  // the starting state.
  s.active_state()->samplers = {{150.0, 80.0}, {10.0, 10.0}};
  const auto before = edit_checks::snapshot(s);
  const auto samplers = s.active_state()->samplers;
  std::uint64_t reached = 0;
  const auto r = analysis_cmds::compound(s, "Broken", [&](Session& in) -> std::expected<json::Value, EngineError> {
    if (auto a = in.dispatch("layer.setProps", setprops(0.3, "k"), false); !a) return std::unexpected(a.error());
    if (auto c = in.dispatch("image.crop", parsed(R"({"x":0,"y":0,"width":50,"height":50})"), false); !c)
      return std::unexpected(c.error());
    // Taken after both commands have run, so it marks the highest revision the body showed.
    reached = in.active_state()->revision;
    return std::unexpected(EngineError::failed("stops here"));
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "stops here");
  const DocState& st = *s.active_state();
  EXPECT_TRUE(edit_checks::same_document(*st.doc, *before.doc));
  EXPECT_EQ(st.history.entries(), before.history);
  EXPECT_EQ(st.samplers, samplers);
  EXPECT_GT(reached, before.revision);
  // Returning to the old number would not do: the content differs from what was current at
  // `reached`, so the roll-back has to count onwards from there.
  EXPECT_GT(st.revision, reached) << "the roll-back is a change of its own to repaint";
  EXPECT_EQ(st.active_layer, before.active_layer);
  // The same coalescing key again records a step of its own.
  ASSERT_TRUE(run(s, "layer.setProps", setprops(0.4, "k")));
  EXPECT_EQ(s.active_state()->history.entries().size(), before.history.size() + 1)
      << ::testing::PrintToString(s.active_state()->history.entries()) << " from "
      << ::testing::PrintToString(before.history);
  // One undo leads back to the starting document, so the new step was recorded on top of the
  // restored state.
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(edit_checks::same_document(*s.active_state()->doc, *before.doc));
}

TEST(CompoundStep, RollsBackIntoTheDocumentItBeganOn) {
  Session s;
  s.add_document(fixture());
  Document other = Document::create("Other", 30, 20, ColorMode::Rgb, SampleType::U8);
  other.layers.push_back(Layer::raster("O", kRgba8));
  s.add_document(std::move(other));
  // The compound step has to begin on the first document, which is the one it must restore.
  ASSERT_TRUE(s.set_active(0));
  const auto first = s.docs[0].doc;
  const auto first_history = s.docs[0].history.entries();
  const auto r = analysis_cmds::compound(s, "Switching", [](Session& in) -> std::expected<json::Value, EngineError> {
    if (auto a = in.dispatch("layer.setProps", setprops(0.5), false); !a) return std::unexpected(a.error());
    // From here on the active document is not the one the step began on, so a roll-back into
    // whichever is active at the end would hit the wrong one. The opacities 0.5 and 0.25 tell the
    // two edits apart.
    in.set_active(1);
    if (auto b = in.dispatch("layer.setProps", setprops(0.25), false); !b) return std::unexpected(b.error());
    return std::unexpected(EngineError::failed("after switching"));
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(s.docs[0].doc, first);
  EXPECT_EQ(s.docs[0].history.entries(), first_history);
  // The document the body switched to keeps its own content and its own step.
  EXPECT_EQ(s.docs[1].doc->name, "Other");
  EXPECT_EQ(s.docs[1].doc->width, 30u);
  EXPECT_EQ(s.docs[1].doc->layers[0].opacity, 0.25f);
  // A body that closes its document: only the error comes back.
  const auto gone = analysis_cmds::compound(s, "Closing", [](Session& in) -> std::expected<json::Value, EngineError> {
    // Selects the first document and then closes it, leaving the roll-back no such document to
    // write to.
    in.set_active(0);
    if (auto c = in.dispatch("file.close", parsed(R"({"document":0})"), false); !c) return std::unexpected(c.error());
    return std::unexpected(EngineError::failed("closed"));
  });
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "closed");
  // With the first document gone, "Other" has moved from index 1 to 0, and its opacity of 0.25
  // shows that nothing was rolled back into it.
  ASSERT_EQ(s.docs.size(), 1u);
  EXPECT_EQ(s.docs[0].doc->name, "Other");
  EXPECT_EQ(s.docs[0].doc->layers[0].opacity, 0.25f);
  Session empty;
  // The body would succeed, as a default std::expected holds a value, so the error can only come
  // from the compound call itself.
  const auto none = analysis_cmds::compound(empty, "x", [](Session&) { return std::expected<json::Value, EngineError>(); });
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), EngineError::no_active_document().message());
}

}  // namespace perspective_crop_test
}  // namespace brevanto
