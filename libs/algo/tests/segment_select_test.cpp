// The whole-image selections: Object Selection against OpenCV's grabCut on synthetic
// shapes over noise, its box rules, the Lab conversion and Otsu threshold against
// scikit-image, SLIC's edge cases, Select Subject's working size and answers, and Quick
// Selection's seeds, budget boundary and margin doubling.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "algo/segment/focus.hpp"
#include "algo/segment/grabcut.hpp"
#include "algo/segment/quick.hpp"
#include "algo/segment/slic.hpp"
#include "algo/segment/subject.hpp"
#include "base/testing/outside_tool.hpp"
#include "base/testing/python_oracle.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unit_draw.hpp"

namespace brevanto {
namespace segment_select_test {

using namespace segment;

// A w x h opaque picture from a colour function, counting its reads.
class FnSampler final : public Sampler {
 public:
  explicit FnSampler(std::function<Rgb(std::int32_t, std::int32_t)> f) : f_(std::move(f)) {}
  // Pixels come back row by row, four floats each, with alpha fixed at 1. The count goes up before
  // the rectangle is looked at, so even an empty request shows as a read; the tests that expect 0
  // reads rely on this.
  Expected<std::vector<float>> rgba(const Rect& r) override {
    ++reads;
    std::vector<float> out;
    // An inverted rectangle counts as size 0 here. Without the clamp its negative width would turn
    // into a huge unsigned number and reserve would throw.
    out.reserve(static_cast<std::size_t>(std::max(0, r.x1 - r.x0)) * std::max(0, r.y1 - r.y0) * 4);
    for (std::int32_t y = r.y0; y < r.y1; ++y)
      for (std::int32_t x = r.x0; x < r.x1; ++x) {
        const Rgb c = f_(x, y);
        out.insert(out.end(), {c[0], c[1], c[2], 1.0f});
      }
    return out;
  }
  // Atomic, so calls arriving from several threads at once still add up correctly.
  std::atomic<int> reads{0};

 private:
  std::function<Rgb(std::int32_t, std::int32_t)> f_;
};

// A pure function of its arguments: a pixel has the same value however often and in whatever order
// it is read, so the picture handed to OpenCV matches the one the sampler gives. Unsigned
// arithmetic wraps, which keeps negative coordinates well defined. The low 16 bits over 65535 give
// a value from 0 to 1, both included.
float hash_noise(std::int32_t x, std::int32_t y, std::uint32_t salt) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ static_cast<std::uint32_t>(y) * 0x85EBCA77u ^ salt;
  h = (h ^ (h >> 15)) * 0x2C1B3C6Du;
  h ^= h >> 12;
  return static_cast<float>(h & 0xFFFF) / 65535.0f;
}

// A shape of one colour family over textured background noise.
struct Scene {
  std::int32_t w, h;
  std::function<bool(std::int32_t, std::int32_t)> inside;
  Rgb fg, bg;
  // The full width of the noise band: 0.3 moves a channel by at most 0.15 up or down.
  float noise;
  // The truth (inside) and the picture come from the same scene, so a selection can be scored
  // without a stored mask. The salts 1, 18 and 35 give the three channels separate noise; the
  // clamp matters for bright colours, as 0.95 + 0.15 would pass 1.
  Rgb colour(std::int32_t x, std::int32_t y) const {
    const Rgb base = inside(x, y) ? fg : bg;
    Rgb c;
    for (int k = 0; k < 3; ++k)
      c[k] = std::clamp(base[k] + noise * (hash_noise(x, y, 17u * static_cast<std::uint32_t>(k) + 1u) - 0.5f), 0.0f, 1.0f);
    return c;
  }
};

// A region stores coverage for its bounds alone, so a pixel outside them is 0 by definition.
// Inside, the document position becomes a row-major index: with bounds 32, 32, 58, 58 the pixel
// (33, 34) is at 2 x 26 + 1 = 53.
int coverage_at(const selection::Region& r, std::int32_t x, std::int32_t y) {
  if (x < r.bounds.x0 || y < r.bounds.y0 || x >= r.bounds.x1 || y >= r.bounds.y1) return 0;
  return r.coverage[static_cast<std::size_t>(y - r.bounds.y0) * static_cast<std::size_t>(r.bounds.x1 - r.bounds.x0) +
                    static_cast<std::size_t>(x - r.bounds.x0)];
}

// Intersection over union, counted over the whole scene so that stray selected pixels far from the
// shape lower the score too. Two empty sets agree completely and give 1 instead of 0 / 0.
double iou(const Scene& s, const std::function<bool(std::int32_t, std::int32_t)>& got) {
  std::size_t both = 0, either = 0;
  for (std::int32_t y = 0; y < s.h; ++y)
    for (std::int32_t x = 0; x < s.w; ++x) {
      const bool a = s.inside(x, y), b = got(x, y);
      both += a && b;
      either += a || b;
    }
  return either == 0 ? 1.0 : static_cast<double>(both) / static_cast<double>(either);
}

// Two bars: an absolute IoU that needs no outside tool, and a relative one that applies when
// Python has cv2.
TEST(SegmentObject, ShapesOverNoiseAgainstOpenCv) {
  const bool have_cv = testing::python_has("cv2");
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  struct Case {
    const char* name;
    Scene scene;
    Rect box;
  };
  // The boxes leave a little background on every side of the shape: the disc spans columns 91 to
  // 229 and its box columns 80 to 239.
  const Case cases[] = {
      {"disc", {320, 240, [](std::int32_t x, std::int32_t y) { return (x - 160) * (x - 160) + (y - 120) * (y - 120) < 70 * 70; },
                {0.85f, 0.2f, 0.15f}, {0.2f, 0.35f, 0.7f}, 0.3f},
       Rect{80, 40, 240, 200}},
      {"rectangle", {300, 200, [](std::int32_t x, std::int32_t y) { return x >= 90 && x < 210 && y >= 50 && y < 150; },
                     {0.9f, 0.85f, 0.2f}, {0.15f, 0.5f, 0.25f}, 0.35f},
       Rect{75, 35, 225, 165}},
      {"triangle", {280, 260, [](std::int32_t x, std::int32_t y) { return y > 40 && y < 220 && std::abs(x - 140) * 2 < (y - 40); },
                    {0.95f, 0.95f, 0.95f}, {0.3f, 0.1f, 0.35f}, 0.3f},
       Rect{40, 30, 240, 230}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FnSampler sampler([&](std::int32_t x, std::int32_t y) { return c.scene.colour(x, y); });
    // The largest scene has 320 x 240 = 76 800 pixels, below the budget of 160 000, so these cases
    // run at full resolution.
    const auto found = grabcut::object_select(sampler, Rect{0, 0, c.scene.w, c.scene.h}, c.box, 160000);
    // The result has two layers: the outer one tells an error from an answer, the inner one tells
    // an object from nothing found. Both must hold before the region is read.
    ASSERT_TRUE(found);
    ASSERT_TRUE(*found);
    const selection::Region& r = **found;
    // Coverage from 128 up counts as selected, which cuts a soft edge at half of 255.
    const double ours = iou(c.scene, [&](std::int32_t x, std::int32_t y) { return coverage_at(r, x, y) >= 128; });
    EXPECT_GE(ours, 0.95);
    if (!have_cv) continue;
    // OpenCV gets the same colours rounded to bytes, while the sampler hands out the unrounded
    // floats; the two inputs differ by at most half a level in a channel.
    std::vector<std::uint8_t> rgb;
    for (std::int32_t y = 0; y < c.scene.h; ++y)
      for (std::int32_t x = 0; x < c.scene.w; ++x)
        for (const float v : c.scene.colour(x, y)) rgb.push_back(static_cast<std::uint8_t>(std::lround(v * 255.0f)));
    {
      // The block around the stream ends its life here, which flushes and closes the file before
      // the oracle opens it.
      std::ofstream f(dir.path / "img", std::ios::binary);
      f.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    }
    const auto run = testing::python_oracle(
        BREVANTO_SEGMENT_ORACLE,
        {"grabcut", (dir.path / "img").string(), (dir.path / "mask").string(), std::to_string(c.scene.w),
         std::to_string(c.scene.h), std::to_string(c.box.x0), std::to_string(c.box.y0), std::to_string(c.box.x1),
         std::to_string(c.box.y1), "8"});
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(c.scene.w) * c.scene.h);
    std::ifstream f(dir.path / "mask", std::ios::binary);
    f.read(reinterpret_cast<char*>(mask.data()), static_cast<std::streamsize>(mask.size()));
    // The oracle's mask is one byte a pixel, row by row, and a byte other than 0 counts as object.
    const double theirs =
        iou(c.scene, [&](std::int32_t x, std::int32_t y) { return mask[static_cast<std::size_t>(y) * c.scene.w + x] != 0; });
    // One-sided on purpose: a better score than OpenCV's passes, and a worse one may trail by
    // 0.02.
    EXPECT_GE(ours, theirs - 0.02) << "OpenCV " << theirs;
  }
}

// The region and the step follow from the two rectangles alone, so they are checked without a
// picture.
TEST(SegmentObject, BoxRules) {
  struct Case {
    const char* name;
    Rect bounds, box;
    bool found;
    Rect region;
    std::uint32_t step;
  };
  // In the 4000 x 3000 row the margin is 300 pixels on each side, giving a region of 2600 x 2100.
  // Step 5 would leave 520 x 420 = 218 400 working pixels, above 160 000; step 6 leaves about 434
  // x 350 = 151 900. In the last row clipping comes before the margin: the box ends at 30, and 30
  // + 8 = 38.
  const Case cases[] = {
      {"outside the document", {0, 0, 100, 100}, {200, 200, 300, 300}, false, {}, 0},
      {"one pixel wide after clipping", {0, 0, 100, 100}, {99, 10, 150, 50}, false, {}, 0},
      {"10 x 10: margin 8, step 1", {0, 0, 100, 100}, {40, 40, 50, 50}, true, {32, 32, 58, 58}, 1},
      {"4000 x 3000 with a 2000 x 1500 box", {0, 0, 4000, 3000}, {1000, 750, 3000, 2250}, true, {700, 450, 3300, 2550}, 6},
      {"clipped to the document", {0, 0, 100, 100}, {-20, -20, 30, 30}, true, {0, 0, 38, 38}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto area = grabcut::object_area(c.bounds, c.box, 160000);
    ASSERT_EQ(area.has_value(), c.found);
    if (c.found) {
      EXPECT_EQ(area->region, c.region);
      EXPECT_EQ(area->step, c.step);
    } else {
      // A refused box is an empty answer, not an error, and it is refused before the sampler is
      // touched.
      FnSampler sampler([](std::int32_t, std::int32_t) { return Rgb{0.5f, 0.5f, 0.5f}; });
      const auto none = grabcut::object_select(sampler, c.bounds, c.box, 160000);
      ASSERT_TRUE(none);
      EXPECT_FALSE(*none);
      EXPECT_EQ(sampler.reads.load(), 0);
    }
  }
}

TEST(SegmentObject, UniformImageAndWholeDocumentBox) {
  FnSampler flat([](std::int32_t, std::int32_t) { return Rgb{0.4f, 0.4f, 0.4f}; });
  // With one colour everywhere nothing separates the inside of the box from its surroundings, so
  // the answer is no object, again without an error.
  const auto none = grabcut::object_select(flat, Rect{0, 0, 120, 90}, Rect{30, 20, 90, 70}, 160000);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // A box over the whole document: a border frame becomes certain background, so the
  // answer is the object, not the whole box.
  const Scene s{200, 150, [](std::int32_t x, std::int32_t y) { return (x - 100) * (x - 100) + (y - 75) * (y - 75) < 40 * 40; },
                {0.9f, 0.3f, 0.1f}, {0.1f, 0.3f, 0.8f}, 0.2f};
  FnSampler sampler([&](std::int32_t x, std::int32_t y) { return s.colour(x, y); });
  const auto found = grabcut::object_select(sampler, Rect{0, 0, s.w, s.h}, Rect{0, 0, s.w, s.h}, 160000);
  // The order matters: the inner optional is looked at only once the outer result is known to hold
  // no error.
  ASSERT_TRUE(found && *found);
  // Handing back the whole box would score about 5 027 / 30 000 = 0.17, so this bar tells the two
  // answers apart.
  EXPECT_GE(iou(s, [&](std::int32_t x, std::int32_t y) { return coverage_at(**found, x, y) >= 128; }), 0.9);
}

TEST(SegmentGrabcut, NoForegroundFailsAndZeroIterationsRunOnePass) {
  RgbImage img;
  img.width = 8;
  img.height = 8;
  // Noise in all three channels gives the colour models some spread to work with on only 64
  // pixels.
  for (int i = 0; i < 64; ++i) img.pixels.push_back({hash_noise(i, 0, 1), hash_noise(i, 1, 2), hash_noise(i, 2, 3)});
  std::vector<std::uint8_t> all_bg(64, grabcut::kBackground);
  EXPECT_FALSE(grabcut::grabcut(img, all_bg, 3));
  std::vector<std::uint8_t> tri(64, grabcut::kBackground);
  // Indices 18 to 45 run row by row from (2, 2) to (5, 5): 28 candidate pixels, with the rows
  // between filled from side to side.
  for (int i = 18; i < 46; ++i) tri[i] = grabcut::kProbableForeground;
  // grabcut writes its answer into the mask it is given, so each run needs its own copy and tri
  // stays as the record of the starting labels.
  std::vector<std::uint8_t> once = tri, one = tri;
  const auto a = grabcut::grabcut(img, once, 0);
  const auto b = grabcut::grabcut(img, one, 1);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(once, one);
  // Certain background is a constraint, not a first guess: the cut may relabel the probable pixels
  // but must leave these as they were.
  for (std::size_t i = 0; i < 64; ++i)
    if (tri[i] == grabcut::kBackground) EXPECT_EQ(once[i], grabcut::kBackground);
}

// ---- Lab, Otsu, SLIC ---------------------------------------------------------------------

TEST(SegmentSlic, LabEqualsScikitImage) {
  if (!testing::python_has("skimage.color")) BREVANTO_TOOL_MISSING() << "python3 with scikit-image is needed";
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  // Black, white and the primaries are the corners of the range. The last triple straddles
  // 0.04045, where the sRGB curve changes from its linear piece to the power law, so a wrong
  // comparison or constant there shows up.
  std::vector<std::array<float, 3>> rgb{{0, 0, 0}, {1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.04f, 0.04045f, 0.05f}};
  // A fixed seed makes the 500 random colours the same on each run, so a failing index can be
  // looked up again.
  std::mt19937 rng(5);
  testing::UniformFloat u(0, 1);
  for (int i = 0; i < 500; ++i) rgb.push_back({u(rng), u(rng), u(rng)});
  {
    std::ofstream f(dir.path / "rgb", std::ios::binary);
    // 12 bytes are the three 4-byte floats of one colour; the arrays lie back to back in the
    // vector, so it can be written as it stands and the answer read back in the same layout.
    f.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size() * 12));
  }
  const auto run = testing::python_oracle(BREVANTO_SEGMENT_ORACLE, {"lab", (dir.path / "rgb").string(), (dir.path / "lab").string()});
  ASSERT_EQ(run.status, 0) << run.out;
  std::vector<std::array<float, 3>> want(rgb.size());
  std::ifstream f(dir.path / "lab", std::ios::binary);
  f.read(reinterpret_cast<char*>(want.data()), static_cast<std::streamsize>(want.size() * 12));
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    const auto got = slic::rgb_to_lab(rgb[i]);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[i][k], 1e-3f) << i << " " << k;
  }
}

TEST(SegmentSubject, OtsuEqualsScikitImage) {
  if (!testing::python_has("skimage.filters")) BREVANTO_TOOL_MISSING() << "python3 with scikit-image is needed";
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  for (unsigned seed = 0; seed < 8; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    // The low hump moves from 60 to 95 as the seed goes from 0 to 7, closing in on the fixed one
    // at 170, so the eight runs cover both well parted and overlapping histograms.
    std::normal_distribution<float> lo(60.0f + 5.0f * static_cast<float>(seed), 15.0f), hi(170.0f, 25.0f);
    std::vector<std::uint8_t> levels;
    // Two values in three come from the low hump, which makes the classes unequal: 2000 against
    // 1000.
    for (int i = 0; i < 3000; ++i)
      levels.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(i % 3 ? lo(rng) : hi(rng)), 0L, 255L)));
    {
      std::ofstream f(dir.path / "v", std::ios::binary);
      f.write(reinterpret_cast<const char*>(levels.data()), static_cast<std::streamsize>(levels.size()));
    }
    const auto run = testing::python_oracle(BREVANTO_SEGMENT_ORACLE, {"otsu", (dir.path / "v").string(), (dir.path / "t").string()});
    ASSERT_EQ(run.status, 0) << run.out;
    double want = 0;
    std::ifstream f(dir.path / "t");
    // Extraction fails on a missing or unreadable number, which stops the test instead of
    // comparing against the initial 0.
    ASSERT_TRUE(f >> want);
    std::vector<float> values;
    for (const std::uint8_t l : levels) values.push_back(static_cast<float>(l) / 255.0f);
    const float t = subject::otsu(values);
    // otsu answers with the centre of a bin, (bin + 0.5) / 255, while the oracle gives the level
    // itself. Taking off the half recovers the bin: 100.5 / 255 becomes 100.
    EXPECT_EQ(std::lround(t * 255.0f - 0.5f), std::lround(want));
  }
  // All values in one bin: 0.5 / 255.
  const std::vector<float> same(40, 0.3f);
  // The answer is the centre of bin 0, not of the bin near 76 that holds 0.3, so a caller can't
  // take it for a value close to the data.
  EXPECT_EQ(subject::otsu(same), static_cast<float>(0.5 / 255.0));
}

TEST(SegmentSlic, EdgeCases) {
  // 1 x 10 000 with k = 16: S = 25, no seeds, one label.
  std::vector<slic::Lab> column(10000, slic::Lab{50, 0, 0});
  const auto one = slic::slic_lab(column, 1, 10000, 16, 8, 10.0f);
  EXPECT_EQ(one.count, 1u);
  // The step is sqrt(1 x 10 000 / 16), exactly 25 in floating point, so plain equality will do. It
  // is far wider than the one-pixel image.
  EXPECT_EQ(one.step, 25.0f);
  // Every pixel must still have a label, and with a count of 1 that label has to be 0.
  EXPECT_EQ(std::count(one.labels.begin(), one.labels.end(), 0u), 10000);
  const auto empty = slic::slic_lab({}, 0, 0, 16, 8, 10.0f);
  EXPECT_EQ(empty.count, 0u);
  // An empty image has step 1 instead of 0, so dividing by the step stays finite.
  EXPECT_EQ(empty.step, 1.0f);
  // A uniform image: a grid of compact regions; iters 0 runs the one pass iters 1 runs.
  std::vector<slic::Lab> flat(60 * 40, slic::Lab{30, 5, 5});
  // 60 x 40 / 24 is 100 pixels a region, a step of 10 and thus a grid of 6 x 4 = 24. The bounds
  // below allow four regions more or fewer.
  const auto grid = slic::slic_lab(flat, 60, 40, 24, 0, 10.0f);
  EXPECT_EQ(grid.labels, slic::slic_lab(flat, 60, 40, 24, 1, 10.0f).labels);
  EXPECT_GE(grid.count, 20u);
  EXPECT_LE(grid.count, 28u);
  const auto white = slic::rgb_to_lab({1, 1, 1}), black = slic::rgb_to_lab({0, 0, 0});
  EXPECT_NEAR(white[0], 100.0f, 1e-2f);
  EXPECT_NEAR(white[1], 0.0f, 1e-2f);
  // Black has to be exactly zero, whereas white is allowed the rounding of the conversion.
  EXPECT_EQ(black, (slic::Lab{0.0f, 0.0f, 0.0f}));
}

// ---- Select Subject -----------------------------------------------------------------------

TEST(SegmentSubject, WorkingSizeAndNothingToFind) {
  // Step 4 turns 1000 x 1000 into 250 x 250 = 62 500 working pixels, the count used in the next
  // check.
  EXPECT_EQ(subject::working_step(1000, 1000), 4u);
  EXPECT_EQ(subject::target_superpixels(250 * 250), 400u);
  // 400 superpixels on 62 500 pixels are about 156 pixels each. At that rate 100 pixels would give
  // less than one, and the answer is 16 instead.
  EXPECT_EQ(subject::target_superpixels(100), 16u);
  FnSampler flat([](std::int32_t, std::int32_t) { return Rgb{0.6f, 0.6f, 0.6f}; });
  const auto none = subject::select_subject(flat, Rect{0, 0, 300, 200});
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(subject::saliency(RgbImage{}).size(), 0u);
  FnSampler narrow([](std::int32_t, std::int32_t) { return Rgb{0.6f, 0.1f, 0.6f}; });
  // Three pixels are too narrow to look for a subject, and the read count below shows that this is
  // settled before any pixel is fetched.
  const auto thin = subject::select_subject(narrow, Rect{0, 0, 3, 1000});
  ASSERT_TRUE(thin);
  EXPECT_FALSE(*thin);
  EXPECT_EQ(narrow.reads.load(), 0);
}

TEST(SegmentSubject, CentredObjectOnTexture) {
  const Scene s{400, 300, [](std::int32_t x, std::int32_t y) { return (x - 200) * (x - 200) + (y - 150) * (y - 150) < 75 * 75; },
                {0.9f, 0.25f, 0.1f}, {0.35f, 0.45f, 0.4f}, 0.25f};
  FnSampler sampler([&](std::int32_t x, std::int32_t y) { return s.colour(x, y); });
  // Unlike Object Selection this gets no box: the disc has to stand out by itself. It fills about
  // 15% of the picture, so selecting everything would fail the bar of 0.9 clearly.
  const auto found = subject::select_subject(sampler, Rect{0, 0, s.w, s.h});
  ASSERT_TRUE(found);
  ASSERT_TRUE(*found);
  EXPECT_GE(iou(s, [&](std::int32_t x, std::int32_t y) { return coverage_at(**found, x, y) >= 128; }), 0.9);
}

// An orange disc on ImageMagick's plasma fractal, blurred: a clear subject on a colourful
// texture is found alone at 800 x 533 and at 3000 x 2000 (the texture's small colour steps
// once added up until the middle of the background counted as salient as the disc, and the
// selection took the disc with the background around it, IoU 0.2 to 0.6).
TEST(SegmentSubject, ADiscOnABlurredPlasmaIsFoundAlone) {
  if (!std::filesystem::exists("/usr/bin/convert")) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  testing::TempDir dir;
  for (const auto [w, h] : {std::pair{800, 533}, std::pair{3000, 2000}})
    for (const int seed : {1, 2, 3}) {
      SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h) + ", seed " + std::to_string(seed));
      const std::string raw = (dir.path / "plasma.rgb").string();
      // One plasma of 800 x 533 blurred by 8 pixels, resized to the picture (a blur of the
      // large picture itself would take ImageMagick seconds).
      ASSERT_EQ(testing::run_tool({"/usr/bin/convert", "-size", "800x533", "-seed", std::to_string(seed), "plasma:", "-blur",
                                   "0x8", "-resize", std::to_string(w) + "x" + std::to_string(h) + "!", "-depth", "8",
                                   "rgb:" + raw})
                    .status,
                0);
      // The raw file has no header, just three bytes a pixel. The "!" in the resize argument
      // forces the exact size; keeping the proportions of 800 x 533 would give a height other than
      // 2000 and a file of another length.
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h * 3);
      {
        std::ifstream in(raw, std::ios::binary);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A short read would leave zeros, that is black rows, at the bottom of the background, and
        // the test would then judge a different picture.
        ASSERT_EQ(in.gcount(), static_cast<std::streamsize>(bytes.size()));
      }
      // The radius follows the height, 117 pixels at 533 and 440 at 2000, so the disc keeps its
      // share of about a tenth of the picture and the two sizes pose the same problem.
      const double cx = w / 2.0, cy = h / 2.0, r = 0.22 * h;
      // The scene supplies the truth and the disc's colour; its background stays empty because the
      // sampler below takes those pixels from the plasma and doesn't call colour().
      const Scene s{w, h,
                    [=](std::int32_t x, std::int32_t y) {
                      // Adding 0.5 measures from the pixel's centre, which keeps the disc
                      // symmetric about the middle of the picture.
                      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                      return dx * dx + dy * dy < r * r;
                    },
                    {0.95f, 0.55f, 0.1f}, {}, 0.0f};
      FnSampler sampler([&](std::int32_t x, std::int32_t y) {
        if (s.inside(x, y)) return s.fg;
        const std::uint8_t* p = &bytes[(static_cast<std::size_t>(y) * w + x) * 3];
        return Rgb{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
      });
      const auto found = subject::select_subject(sampler, Rect{0, 0, w, h});
      ASSERT_TRUE(found);
      ASSERT_TRUE(*found);
      EXPECT_GE(iou(s, [&](std::int32_t x, std::int32_t y) { return coverage_at(**found, x, y) >= 128; }), 0.95);
    }
}

// ---- Quick Selection ------------------------------------------------------------------

TEST(SegmentQuick, SeedsBudgetAndMargins) {
  const quick::QuickParams params{};
  // One click of size 30 in 400 x 300: factor 1, seeds within 1.69371 + 0.103003 x 15.
  const Scene s{400, 300, [](std::int32_t x, std::int32_t y) { return x >= 150 && x < 250 && y >= 100 && y < 200; },
                {0.9f, 0.9f, 0.2f}, {0.1f, 0.2f, 0.6f}, 0.05f};
  FnSampler sampler([&](std::int32_t x, std::int32_t y) { return s.colour(x, y); });
  quick::QuickTrace trace;
  const std::vector<quick::Point> click{{200.0f, 150.0f}};
  // The size is a diameter, so the radius in the seed formula is 15: 1.69371 + 1.545045 =
  // 3.238755.
  const auto found = quick::quick_select_with(sampler, Rect{0, 0, s.w, s.h}, click, params, 30.0f, &trace);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ(trace.factor, 1u);
  EXPECT_NEAR(trace.seed_distance, 1.69371 + 0.103003 * 15.0, 1e-5);  // about 3.24
  // A single entry means the first region was large enough and no doubling took place.
  EXPECT_EQ(trace.margins, (std::vector<std::int64_t>{48}));
  EXPECT_GE(iou(s, [&](std::int32_t x, std::int32_t y) { return coverage_at(**found, x, y) >= 128; }), 0.95);
  // A stroke in 4000 x 3000: factor 2, margin 48 working pixels; on a uniform document
  // the selection reaches the region's sides and the margin doubles until the bounds.
  FnSampler flat([](std::int32_t, std::int32_t) { return Rgb{0.5f, 0.5f, 0.5f}; });
  const std::vector<quick::Point> stroke{{2000.0f, 1500.0f}, {2010.0f, 1504.0f}};
  // The same trace is handed in again and has to start afresh: were the margins appended, the
  // first entry would still be the 48 of the click.
  const auto grown = quick::quick_select_with(flat, Rect{0, 0, 4000, 3000}, stroke, params, 15.0f, &trace);
  ASSERT_TRUE(grown && *grown);
  EXPECT_EQ(trace.factor, 2u);
  ASSERT_GE(trace.margins.size(), 1u);
  // Margins are recorded in document pixels: 48 working pixels x factor 2.
  EXPECT_EQ(trace.margins[0], 96);
  for (std::size_t i = 1; i < trace.margins.size(); ++i) EXPECT_EQ(trace.margins[i], 2 * trace.margins[i - 1]);
  // Every seed pixel is selected.
  EXPECT_EQ(coverage_at(**grown, 2005, 1502), 255);
  // Empty input: none.
  EXPECT_FALSE(*quick::quick_select_with(sampler, Rect{0, 0, s.w, s.h}, {}, params, 30.0f));
  EXPECT_FALSE(*quick::quick_select_with(sampler, Rect{0, 0, 0, 5}, click, params, 30.0f));
  const std::vector<quick::Point> outside{{-500.0f, -500.0f}};
  EXPECT_FALSE(*quick::quick_select_with(sampler, Rect{0, 0, s.w, s.h}, outside, params, 30.0f));
}

// A three-point drag inside a large disc on a textured background selects the whole disc
// at every picture size: the growth through uniform colour is measured against the size
// of the working image, not in working pixels (a 3000 x 2000 copy once selected only a
// band along the stroke, IoU 0.02).
TEST(SegmentQuick, GrowsToTheEdgesAtEveryPictureSize) {
  struct Case {
    std::int32_t w, h;
    float grain;
  };
  // 800 x 533 is read at half resolution, 400 x 267 working pixels: the cost as tuned.
  // 3000 x 2000 gives 1500 x 1000 working pixels, sqrt(1 500 000 / 262 144) = 2.392.
  for (const Case c : {Case{800, 533, 1.0f}, Case{3000, 2000, 2.392f}}) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    // The disc and the drag share the scale k, so both pictures show the same scene: k is about
    // 0.32 and r 198 at width 800, and about 1.2 and 744 at width 3000.
    const double k = c.w / 2501.0, cx = c.w / 2.0, cy = c.h / 2.0, r = 620.0 * k;
    const Scene s{c.w, c.h,
                  [=](std::int32_t x, std::int32_t y) {
                    const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                    return dx * dx + dy * dy < r * r;
                  },
                  {0.9f, 0.5f, 0.1f}, {0.15f, 0.3f, 0.6f}, 0.12f};
    FnSampler sampler([&](std::int32_t x, std::int32_t y) { return s.colour(x, y); });
    // The farthest of these points is about 206k from the centre of a disc of radius 620k, so most
    // of the disc has to be reached by growth from the stroke.
    const std::vector<quick::Point> drag{{float(cx - 200 * k), float(cy - 50 * k)},
                                         {float(cx), float(cy + 30 * k)},
                                         {float(cx + 180 * k), float(cy - 20 * k)}};
    quick::QuickTrace trace;
    const auto found = quick::quick_select_with(sampler, Rect{0, 0, c.w, c.h}, drag, quick::QuickParams{}, 30.0f, &trace);
    ASSERT_TRUE(found && *found);
    EXPECT_EQ(trace.factor, 2u);
    // The grain doesn't drop below 1 for the small picture: 400 x 267 = 106 800 pixels would give
    // about 0.64 by the same root, yet 1 is expected.
    EXPECT_NEAR(trace.grain, c.grain, 1e-3);
    EXPECT_GE(iou(s, [&](std::int32_t x, std::int32_t y) { return coverage_at(**found, x, y) >= 128; }), 0.95);
  }
}

TEST(SegmentQuick, BudgetBoundaryChoosesTheCoarsePath) {
  const quick::EdgeParams edge{0.018847f, 0.04845f, 1.98549f};
  const std::size_t w = 40, h = 32;
  RgbImage img;
  img.width = w;
  img.height = h;
  // Only red varies, so neighbouring pixels differ in colour and the edge costs aren't all equal.
  for (std::size_t i = 0; i < w * h; ++i) img.pixels.push_back({hash_noise(static_cast<int>(i), 3, 4), 0.5f, 0.5f});
  std::vector<std::uint8_t> seeds(w * h, 0);
  // One seed at column 20, row 16, the middle of the 40 x 32 image.
  seeds[16 * w + 20] = 1;
  const std::vector<float> costs(w * h, 0.01f);
  std::size_t levels = 0;
  (void)quick::cut_levels(img, seeds, costs, edge, w * h, 1.0f, &levels);
  // The budget is inclusive: 1280 pixels on a budget of 1280 are cut in one piece at full
  // resolution.
  EXPECT_EQ(levels, 1u);
  levels = 0;
  (void)quick::cut_levels(img, seeds, costs, edge, w * h - 1, 1.0f, &levels);
  // One pixel less, 1279, is enough to bring in coarser levels.
  EXPECT_GT(levels, 1u);
  // Ten seeds for 1280 pixels: a length that doesn't match the image gives an empty result, so no
  // index runs past the shorter array.
  EXPECT_TRUE(quick::cut_levels(img, std::span(seeds).first(10), costs, edge, 100, 1.0f).empty());
}

TEST(SegmentQuick, StrokeMaskAndUpsample) {
  const std::vector<quick::Point> one{{5.0f, 5.0f}};
  // The point lies on the corner shared by four pixels, so centres are 0.5, 1.5 or more away on
  // each axis. Offsets of 1.5 and 1.5 give 4.5, above 4, which leaves a 4 x 4 block without its
  // corners: 12 pixels.
  const auto disc = quick::stroke_mask(one, 11, 11, 2.0f);
  std::size_t set = 0;
  for (std::size_t y = 0; y < 11; ++y)
    for (std::size_t x = 0; x < 11; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - 5.0f, dy = static_cast<float>(y) + 0.5f - 5.0f;
      EXPECT_EQ(disc[y * 11 + x], dx * dx + dy * dy <= 4.0f ? 1 : 0) << x << "," << y;
      set += disc[y * 11 + x];
    }
  EXPECT_GT(set, 0u);
  const std::vector<std::uint8_t> labels{0, 1, 1, 0};
  // At factor 1 nothing is blended: label 1 becomes 255 and 0 stays 0.
  EXPECT_EQ(quick::upsample(labels, 2, 2, 1, 2, 2), (std::vector<std::uint8_t>{0, 255, 255, 0}));
  const auto soft = quick::upsample(labels, 2, 2, 2, 4, 4);
  EXPECT_EQ(soft[0], 0);
  EXPECT_EQ(soft[3], 255);
  // The centre of output column 1 lies at (1 + 0.5) / 2 - 0.5 = 0.25 between the source columns,
  // so 0.25 x 255 = 63.75 rounds to 64. Columns 0 and 3 fall beyond the outer source centres and
  // take the edge values.
  EXPECT_EQ(soft[1], 64);  // 0.25 of the way
}

// ---- Focus Area -------------------------------------------------------------------------

TEST(SegmentFocus, EdgeCases) {
  FnSampler flat([](std::int32_t, std::int32_t) { return Rgb{0.5f, 0.5f, 0.5f}; });
  const auto none = focus::focus_area(flat, Rect{0, 0, 200, 150}, 0.5f, 0.0f);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  FnSampler small([](std::int32_t, std::int32_t) { return Rgb{0.5f, 0.5f, 0.5f}; });
  EXPECT_FALSE(*focus::focus_area(small, Rect{0, 0, 3, 100}, 0.5f, 0.0f));
  EXPECT_EQ(small.reads.load(), 0);
  struct Byte {
    float q;
    int want;
  };
  // Coverage ramps from 0 at a third to full at two thirds. Halfway, at 0.5, it is 127.5, which
  // rounds up to 128 and so counts as selected under the usual limit.
  for (const Byte b : {Byte{0.5f, 128}, Byte{2.0f / 3.0f, 255}, Byte{1.0f / 3.0f, 0}, Byte{0.9f, 255}, Byte{0.0f, 0}})
    EXPECT_EQ(focus::coverage_byte(b.q), b.want) << b.q;
  EXPECT_TRUE(focus::sharpness(RgbImage{}, 0.0f).empty());
}

TEST(SegmentFocus, SharpHalfAgainstASmoothHalf) {
  // Left: fine noise texture (sharp); right: a gentle gradient (out of focus).
  const std::int32_t w = 240, h = 160;
  FnSampler sampler([](std::int32_t x, std::int32_t y) {
    if (x < 120) {
      const float n = hash_noise(x, y, 5);
      return Rgb{n, n * 0.8f, 1.0f - n};
    }
    // The steps are 0.002 a column and 0.001 a row, and the brightest corner is about 0.94, so no
    // clipping adds an edge to the smooth half.
    const float g = 0.3f + 0.002f * static_cast<float>(x) + 0.001f * static_cast<float>(y);
    return Rgb{g, g, g};
  });
  const auto found = focus::focus_area(sampler, Rect{0, 0, w, h}, 0.5f, 0.0f);
  ASSERT_TRUE(found && *found);
  const selection::Region& r = **found;
  // Both probes stay well away from the seam at column 120, by 60 and 80 pixels, where the sharp
  // and the smooth half affect each other.
  EXPECT_EQ(coverage_at(r, 60, 80), 255);
  EXPECT_EQ(coverage_at(r, 200, 80), 0);
  // Range 1 takes in at least what range 0 takes; noise 1 never adds to noise 0.
  const auto wide = focus::focus_area(sampler, Rect{0, 0, w, h}, 1.0f, 0.0f);
  const auto narrow = focus::focus_area(sampler, Rect{0, 0, w, h}, 0.0f, 0.0f);
  // Only errors are ruled out here; a range that selects nothing is allowed, and covered() counts
  // it as 0.
  ASSERT_TRUE(wide && narrow);
  const auto covered = [&](const std::optional<selection::Region>& q) {
    std::size_t c = 0;
    if (q)
      for (const std::uint8_t v : q->coverage) c += v >= 128;
    return c;
  };
  EXPECT_GE(covered(*wide), covered(*narrow));
  // Noise 1: sharpness below half the reference is 0 before thresholding.
  const RgbImage img = *sampler.rgb(Rect{0, 0, w, h});
  // Taken straight from sharpness(), without the threshold and coverage steps, so the effect of
  // noise can be checked pixel by pixel.
  const auto plain = focus::sharpness(img, 0.0f), noisy = focus::sharpness(img, 1.0f);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (plain[i] <= 0.5f) EXPECT_EQ(noisy[i], 0.0f) << i;
    // At noise 1 the upper half of the scale is stretched to the full range: 0.4 becomes 0, 0.75
    // becomes 0.5 and 1 stays 1.
    EXPECT_NEAR(noisy[i], std::max(plain[i] - 0.5f, 0.0f) / 0.5f, 1e-5f) << i;
  }
}

}  // namespace segment_select_test
}  // namespace brevanto
