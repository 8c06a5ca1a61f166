// The interruptible forms of the mesh, puppet and Liquify warps: the pixels of the plain
// forms, progress after every band of tile rows rising to 1, and a cancel requested from the
// progress sink after the first band that ends the warp there with interrupt::Cancelled.
// Run in a one-thread arena, so that a band holds at least four tiles and a
// 768 x 768 picture spans several bands whatever the machine.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <expected>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "algo/liquify/field.hpp"
#include "algo/puppet/puppet.hpp"
#include "algo/warp/mesh_warp.hpp"
#include "base/interrupt.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace warp_bands_test {

constexpr Rect kPicture{0, 0, 768, 768};

// A smooth opaque picture over kPicture.
Surface picture() {
  Surface s(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  std::vector<float> px;
  for (std::int32_t y = kPicture.y0; y < kPicture.y1; ++y)
    for (std::int32_t x = kPicture.x0; x < kPicture.x1; ++x)
      px.insert(px.end(), {0.5f + 0.4f * std::sin(x * 0.05f), 0.5f + 0.4f * std::cos(y * 0.07f), (x + y) % 9 / 9.0f, 1.0f});
  s.write_region(kPicture, px);
  return s;
}

// What an interruptible warp gave: the pixels over `over`, or whether it was cancelled.
struct Outcome {
  bool cancelled = false;
  bool failed = false;
  std::vector<float> pixels;
};

template <class R>
Outcome outcome_of(const R& r, const Rect& over) {
  Outcome o;
  if (!r) {
    o.cancelled = std::holds_alternative<interrupt::Cancelled>(r.error());
    o.failed = !o.cancelled;
    return o;
  }
  o.pixels = r->read_region(over);
  return o;
}

// A warp: the plain form's pixels over the region compared, and the interruptible form.
struct Case {
  std::string name;
  Rect over;  // the region compared
  std::function<std::vector<float>()> plain;
  std::function<Outcome(const Interrupt&)> interruptible;
};

std::vector<Case> cases(const Surface& src) {
  std::vector<Case> out;
  const Rect over{-40, -40, 820, 820};
  const warp::MeshMap shift = [](double x, double y) { return Point{x * 1.05 + 13.5, y * 0.97 + 0.1 * x - 7.25}; };
  out.push_back({"mesh", over,
                 [&src, over, shift] { return warp::warp_mesh_surface(src, kPicture, shift, warp::Interp::Bicubic)->read_region(over); },
                 [&src, over, shift](const Interrupt& in) {
                   return outcome_of(warp::warp_mesh_surface(src, kPicture, shift, warp::Interp::Bicubic, in), over);
                 }});
  puppet::PuppetParams pp;
  pp.pins = {{{60, 60}, {60, 60}, std::nullopt, 0}, {{450, 450}, {470, 430}, std::nullopt, 0},
             {{450, 60}, {440, 80}, std::nullopt, 0}};
  out.push_back({"puppet", over,
                 [&src, over, pp] {
                   return (*puppet::puppet_warp(src, kPicture, pp, warp::Interp::Bilinear))->read_region(over);
                 },
                 [&src, over, pp](const Interrupt& in) {
                   auto r = puppet::puppet_warp(src, kPicture, pp, warp::Interp::Bilinear, in);
                   Outcome o;
                   if (!r) {
                     o.cancelled = std::holds_alternative<interrupt::Cancelled>(r.error());
                     o.failed = !o.cancelled;
                   } else {
                     o.pixels = (*r)->read_region(over);
                   }
                   return o;
                 }});
  liquify::LiquifyStroke stroke;
  stroke.tool = liquify::LiquifyTool::bloat;
  stroke.size = 900;
  stroke.points = {{384, 384}};
  const auto field = std::make_shared<const liquify::LiquifyField>(
      *liquify::LiquifyField::from_strokes(kPicture, std::vector<liquify::LiquifyStroke>{stroke}, 4));
  out.push_back({"liquify", kPicture,
                 [&src, field] { return liquify::apply_liquify(src, *field)->read_region(kPicture); },
                 [&src, field](const Interrupt& in) { return outcome_of(liquify::apply_liquify(src, *field, in), kPicture); }});
  return out;
}

TEST(WarpBands, TheSamePixelsWithProgressAfterEveryBand) {
  tbb::task_arena(1).execute([] {
    const Surface src = picture();
    for (const Case& c : cases(src)) {
      SCOPED_TRACE(c.name);
      std::vector<float> reports;
      const Interrupt in{[] { return false; }, [&](float f) { reports.push_back(f); }};
      const Outcome o = c.interruptible(in);
      ASSERT_FALSE(o.cancelled);
      ASSERT_FALSE(o.failed);
      EXPECT_EQ(o.pixels, c.plain());
      ASSERT_GE(reports.size(), 2u);  // several bands
      for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_LT(reports[i - 1], reports[i]);
      EXPECT_GT(reports.front(), 0.0f);
      EXPECT_EQ(reports.back(), 1.0f);
    }
  });
}

TEST(WarpBands, ACancelFromTheProgressSinkStopsAfterTheFirstBand) {
  tbb::task_arena(1).execute([] {
    const Surface src = picture();
    for (const Case& c : cases(src)) {
      SCOPED_TRACE(c.name);
      bool cancel = false;
      std::vector<float> reports;
      const Interrupt in{[&] { return cancel; }, [&](float f) {
                           reports.push_back(f);
                           cancel = true;
                         }};
      const Outcome o = c.interruptible(in);
      EXPECT_TRUE(o.cancelled);
      ASSERT_EQ(reports.size(), 1u);  // no band after the first
      EXPECT_LT(reports.front(), 1.0f);
    }
  });
}

TEST(WarpBands, ACancelBeforeTheStartRendersNothing) {
  const Surface src = picture();
  for (const Case& c : cases(src)) {
    SCOPED_TRACE(c.name);
    std::size_t reports = 0;
    const Interrupt in{[] { return true; }, [&](float) { ++reports; }};
    EXPECT_TRUE(c.interruptible(in).cancelled);
    EXPECT_EQ(reports, 0u);
  }
}

}  // namespace warp_bands_test
}  // namespace brevanto
