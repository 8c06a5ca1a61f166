// The long edits stop inside one large surface: Free Transform and Perspective Crop warp a
// layer's pixels in bands of tile rows, reading the cancel between bands and reporting the
// share done after each. Run in a one-thread arena, so that a 768 x 768 layer spans several
// bands: a cancel raised from the first band's report stops the warp there (no second band
// runs), and an uninterrupted run reports rising fractions up to 1 and gives the pixels of
// the plain call. A lone plane (an unlinked layer mask, an alpha channel, the Quick Mask)
// and every surface of an arbitrary canvas turn are warped by the same bands; Image Size
// resamples each surface in steps of its bands, and Perspective Warp's linked mask is warped
// by the mesh warp's bands.
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "algo/resample/resample.hpp"
#include "algo/transform/warp.hpp"
#include "algo/warp/mesh_warp.hpp"
#include "base/interrupt.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/model/edit_target.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/commands/image/image_cmds.hpp"
#include "engine/commands/image_mode/mode_cmds.hpp"
#include "engine/commands/perspective_crop/perspective_crop_cmds.hpp"
#include "engine/commands/transform/transform_cmds.hpp"
#include "doc/adjust/adjustment.hpp"
#include "engine/pixels/pixels.hpp"
#include "engine/editing/fill_blend.hpp"
#include "geom/homography.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace surface_cancel_test {

constexpr Rect kArea{0, 0, 768, 768};

Layer large_layer() {
  Layer l = Layer::raster("A", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  std::vector<float> px;
  for (std::int32_t y = kArea.y0; y < kArea.y1; ++y)
    for (std::int32_t x = kArea.x0; x < kArea.x1; ++x)
      px.insert(px.end(), {0.5f + 0.4f * std::sin(x * 0.05f), 0.5f + 0.4f * std::cos(y * 0.07f), (x + y) % 9 / 9.0f, 1.0f});
  l.content.get<Surface>().write_region(kArea, px);
  return l;
}

// Reports kept; a cancel raised from the report number `cancel_at` (1-based), never with 0.
struct Watch {
  std::size_t cancel_at = 0;
  std::vector<float> seen;
  bool cancelled = false;
  Interrupt interrupt() {
    return Interrupt{[this] { return cancelled; },
                     [this](float f) {
                       seen.push_back(f);
                       if (seen.size() == cancel_at) cancelled = true;
                     }};
  }
};

// The edit of one layer under test, with its interrupt.
using LayerEdit = std::function<std::expected<void, EngineError>(Layer&, const Interrupt&)>;

struct Case {
  const char* name;
  LayerEdit edit;
};

std::vector<Case> cases() {
  const Homography h{{0.95, 0.12, 14.0, -0.1, 1.02, 9.0, 0.00002, 0.00001, 1.0}};
  const std::optional<Affine> affine = transform_cmds::affine_form(h);
  const Homography crop{{1.05, 0.02, -20.0, 0.01, 1.04, -12.0, 0.00003, 0.0, 1.0}};
  return {
      {"Free Transform",
       [h, affine](Layer& l, const Interrupt& in) {
         return transform_cmds::transform_layer(nullptr, Locks{}, l, h, affine, transform::Interp::Bicubic, in);
       }},
      {"Perspective Crop",
       [crop](Layer& l, const Interrupt& in) {
         LayerList layers{l};
         auto r = perspective_crop_cmds::warp_layers(layers, crop, transform::Interp::Bicubic, Rect{0, 0, 700, 700},
                                                     {1, 1, 1, 1}, in);
         if (r) l = std::move(layers.front());
         return r;
       }},
  };
}

TEST(SurfaceCancel, ACancelAfterTheFirstBandStopsTheWarpOfOneSurface) {
  tbb::task_arena(1).execute([] {
    for (const Case& c : cases()) {
      SCOPED_TRACE(c.name);
      Layer stopped = large_layer();
      Watch watch{1, {}, false};
      auto r = c.edit(stopped, watch.interrupt());
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), "cancelled");
      // One band ran and reported a share strictly between none and all; none followed.
      ASSERT_EQ(watch.seen.size(), 1u);
      EXPECT_GT(watch.seen.front(), 0.0f);
      EXPECT_LT(watch.seen.front(), 1.0f);
    }
  });
}

TEST(SurfaceCancel, UninterruptedTheBandsReportRisingSharesAndGiveThePlainPixels) {
  tbb::task_arena(1).execute([] {
    for (const Case& c : cases()) {
      SCOPED_TRACE(c.name);
      const Layer base = large_layer();
      Layer plain = base;
      ASSERT_TRUE(c.edit(plain, interrupt::never()));
      Layer watched = base;
      Watch watch;
      ASSERT_TRUE(c.edit(watched, watch.interrupt()));
      EXPECT_TRUE(watched == plain) << "the banded warp gives the same pixels";
      ASSERT_GE(watch.seen.size(), 2u) << "the surface spans several bands";
      EXPECT_TRUE(std::is_sorted(watch.seen.begin(), watch.seen.end()));
      EXPECT_EQ(std::adjacent_find(watch.seen.begin(), watch.seen.end()), watch.seen.end()) << "each report rises";
      EXPECT_EQ(watch.seen.back(), 1.0f);
    }
  });
}

// The banded warp itself: the same pixels as the plain warp, and a cancel at the first
// report ends it with interrupt::Cancelled.
TEST(SurfaceCancel, TheBandedProjectiveWarpGivesThePlainPixelsAndStopsWhenAsked) {
  const Layer l = large_layer();
  const Surface& source = l.content.get<Surface>();
  const Homography h{{0.9, 0.2, 30.0, -0.15, 1.1, 12.0, 0.00001, 0.00002, 1.0}};
  tbb::task_arena(1).execute([&] {
    auto plain = transform::warp(source, kArea, h, transform::Interp::Bilinear);
    ASSERT_TRUE(plain);
    Watch all;
    auto banded = transform::warp(source, kArea, h, transform::Interp::Bilinear, all.interrupt());
    ASSERT_TRUE(banded);
    EXPECT_TRUE(*banded == *plain);
    EXPECT_GE(all.seen.size(), 3u);
    EXPECT_EQ(all.seen.back(), 1.0f);
    Watch first{1, {}, false};
    auto stopped = transform::warp(source, kArea, h, transform::Interp::Bilinear, first.interrupt());
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(std::holds_alternative<interrupt::Cancelled>(stopped.error()));
    EXPECT_EQ(first.seen.size(), 1u);
  });
}

// The tone commands adjust a surface in bands of tile rows by the route the whole surface
// takes (the code tables, the codes directly, or per pixel under a selection): each gives
// the plain call's pixels, and a cancel raised from the first band's report leaves the rest
// undone and answers false.
TEST(SurfaceCancel, TheToneAdjustmentStopsBetweenBandsOfOneSurface) {
  adjust::HueSaturation hue;
  hue.hue = 40.0f;
  Surface selection(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  selection.fill_rect(Rect{40, 30, 700, 720}, std::vector<float>{1.0f});
  struct Tone {
    const char* name;
    adjust::Adjustment adjustment;
    const Surface* mask;
  };
  const Tone tones[] = {
      {"tables", adjust::Adjustment(adjust::Invert{}), nullptr},
      {"codes", adjust::Adjustment(hue), nullptr},
      {"per pixel", adjust::Adjustment(adjust::Invert{}), &selection},
  };
  const std::uint32_t rgb = static_cast<std::uint32_t>(ColorMode::Rgb);
  tbb::task_arena(1).execute([&] {
    for (const Tone& t : tones) {
      SCOPED_TRACE(t.name);
      const Layer l = large_layer();
      const Surface& source = l.content.get<Surface>();
      Surface plain = source;
      pixels::adjust_surface(plain, t.adjustment, t.mask, rgb);
      Surface banded = source;
      Watch all;
      ASSERT_TRUE(pixels::adjust_surface(banded, t.adjustment, t.mask, rgb, kArea, all.interrupt()));
      EXPECT_TRUE(banded == plain) << "the bands give the plain call's pixels";
      ASSERT_GE(all.seen.size(), 2u);
      EXPECT_TRUE(std::is_sorted(all.seen.begin(), all.seen.end()));
      EXPECT_EQ(all.seen.back(), 1.0f);
      Surface stopped = source;
      Watch first{1, {}, false};
      EXPECT_FALSE(pixels::adjust_surface(stopped, t.adjustment, t.mask, rgb, kArea, first.interrupt()));
      ASSERT_EQ(first.seen.size(), 1u);
      EXPECT_LT(first.seen.front(), 1.0f);
      EXPECT_FALSE(stopped == plain) << "the bands after the cancel were not adjusted";
    }
  });
}

// Fill's blend into one surface runs in bands of tile rows: the plain call's pixels, and a
// cancel raised from the first band's report answers "cancelled" with the rest unblended.
TEST(SurfaceCancel, TheFillBlendStopsBetweenBandsOfOneSurface) {
  Surface selection(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  selection.fill_rect(Rect{20, 20, 740, 750}, std::vector<float>{0.8f});
  const fill_cmds::BlendOptions multiply{0.7f, BlendMode::Multiply, false, false};
  const fill_cmds::FillSource colour{fill_cmds::FillSource::Solid{Rgba{0.2f, 0.6f, 0.9f, 1.0f}}};
  tbb::task_arena(1).execute([&] {
    for (const Surface* mask : {static_cast<const Surface*>(nullptr), static_cast<const Surface*>(&selection)}) {
      SCOPED_TRACE(mask != nullptr ? "through a selection" : "whole");
      const Layer l = large_layer();
      Surface plain = l.content.get<Surface>();
      ASSERT_TRUE(fill_cmds::blend_into(plain, kArea, colour, mask, multiply));
      Surface banded = l.content.get<Surface>();
      Watch all;
      ASSERT_TRUE(fill_cmds::blend_into(banded, kArea, colour, mask, multiply, all.interrupt()));
      EXPECT_TRUE(banded == plain);
      ASSERT_GE(all.seen.size(), 2u);
      EXPECT_TRUE(std::is_sorted(all.seen.begin(), all.seen.end()));
      EXPECT_EQ(all.seen.back(), 1.0f);
      Surface stopped = l.content.get<Surface>();
      Watch first{1, {}, false};
      auto r = fill_cmds::blend_into(stopped, kArea, colour, mask, multiply, first.interrupt());
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), "cancelled");
      EXPECT_EQ(first.seen.size(), 1u);
      EXPECT_FALSE(stopped == plain) << "the bands after the cancel were not blended";
    }
  });
}

// A one-channel plane of the whole area, grey values that vary in both directions.
Surface grey_plane(float phase) {
  Surface plane(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  std::vector<float> px;
  for (std::int32_t y = kArea.y0; y < kArea.y1; ++y)
    for (std::int32_t x = kArea.x0; x < kArea.x1; ++x)
      px.push_back(0.5f + 0.45f * std::sin(x * 0.031f + phase) * std::cos(y * 0.043f));
  plane.write_region(kArea, px);
  return plane;
}

// A document of the area with a layer that has an unlinked mask, an alpha channel, the
// Quick Mask on and a selection, each plane with its own pattern.
Document planes_document() {
  Document d = Document::create("planes", 768, 768, ColorMode::Rgb, SampleType::U8);
  Layer l = large_layer();
  LayerMask mask = LayerMask::reveal_all();
  mask.surface = grey_plane(0.0f);
  mask.linked = false;
  l.mask = std::move(mask);
  d.layers.push_back(std::move(l));
  AlphaChannel ch;
  ch.name = "Alpha 1";
  ch.surface = grey_plane(1.0f);
  d.channels.push_back(std::move(ch));
  AlphaChannel quick;
  quick.name = "Quick Mask";
  quick.surface = grey_plane(2.0f);
  d.quick_mask = std::move(quick);
  Surface selection(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  selection.fill_rect(Rect{60, 40, 700, 730}, std::vector<float>{0.75f});
  d.selection = std::move(selection);
  return d;
}

struct PlaneCase {
  const char* name;
  channel_cmds::Target target;
  bool selected;  // only the selected part moves
  const char* params;  // the same transform as "edit.transform" parameters
};

const Homography kPlaneMove{{1.1, 0.15, -20.0, -0.08, 0.97, 16.0, 0.0, 0.0, 1.0}};
const char* const kPlaneMatrix = R"("matrix":[1.1,-0.08,0.15,0.97,-20,16])";

const PlaneCase kPlanes[] = {
    {"unlinked layer mask", {channel_cmds::Target::Kind::Mask, 0}, false, R"("target":"mask")"},
    {"unlinked layer mask, selected part", {channel_cmds::Target::Kind::Mask, 0}, true, R"("target":"mask")"},
    {"alpha channel", {channel_cmds::Target::Kind::Alpha, 0}, false, R"("target":{"channel":0})"},
    {"Quick Mask, selected part", {channel_cmds::Target::Kind::QuickMask, 0}, true, R"("target":"quickMask")"},
};

const Surface& plane_of(const Document& d, const channel_cmds::Target& t) {
  switch (t.kind) {
    case channel_cmds::Target::Kind::Alpha: return d.channels.at(t.index).surface;
    case channel_cmds::Target::Kind::QuickMask: return d.quick_mask->surface;
    default: return d.layers.front().mask->surface;
  }
}

// The one-channel warp built in one piece from its parts, as the plane moved before it was
// warped in bands: (value, 1) pairs over the content (or the selected part split off), the
// plain warp, then a·v + base·(1 - a) over the warped content, the base the plane's default
// or the part left behind.
Surface warped_in_one_piece(const Surface& plane, const Surface* selection, const Homography& h) {
  const float d = plane.default_pixel()[0];
  Surface lifted(PixelFormat{plane.format.mode, plane.format.sample, true});
  Surface into = Surface::with_default(plane.format, std::vector<float>{d});
  Rect from = plane.content_bounds();
  if (selection != nullptr) {
    auto split = transform_cmds::split_gray_selected(plane, *selection);
    EXPECT_TRUE(split && *split);
    lifted = (*split)->first;
    into = (*split)->second;
    from = lifted.content_bounds();
  } else {
    const std::vector<float> v = plane.read_region(from);
    std::vector<float> pairs(v.size() * 2, 1.0f);
    for (std::size_t i = 0; i < v.size(); ++i) pairs[2 * i] = v[i];
    lifted.write_region(from, pairs);
  }
  auto warped = transform::warp(lifted, from, h, transform::Interp::Bicubic);
  EXPECT_TRUE(warped);
  const Rect wb = warped->content_bounds();
  const std::vector<float> pairs = warped->read_region(wb);
  std::vector<float> out = selection != nullptr ? into.read_region(wb)
                                                : std::vector<float>(static_cast<std::size_t>(wb.width()) * wb.height(), d);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = pairs[2 * i] * pairs[2 * i + 1] + out[i] * (1.0f - pairs[2 * i + 1]);
  into.write_region(wb, out);
  into.prune();
  return into;
}

TEST(SurfaceCancel, ACancelAfterTheFirstBandStopsTheTransformOfALonePlane) {
  tbb::task_arena(1).execute([] {
    for (const PlaneCase& c : kPlanes) {
      SCOPED_TRACE(c.name);
      const Document before = planes_document();
      Document d = before;
      const LayerId layer = d.layers.front().id;
      Watch watch{1, {}, false};
      auto r = transform_cmds::transform_plane(d, layer, c.target, c.selected ? &*before.selection : nullptr,
                                               kPlaneMove, transform::Interp::Bicubic, watch.interrupt());
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), "cancelled");
      ASSERT_EQ(watch.seen.size(), 1u) << "no band ran after the cancel";
      EXPECT_GT(watch.seen.front(), 0.0f);
      EXPECT_LT(watch.seen.front(), 1.0f);
      EXPECT_TRUE(edit_checks::same_document(d, before));
    }
  });
}

TEST(SurfaceCancel, UninterruptedALonePlaneReportsRisingSharesAndGetsThePlainWarpsPixels) {
  tbb::task_arena(1).execute([] {
    for (const PlaneCase& c : kPlanes) {
      SCOPED_TRACE(c.name);
      const Document before = planes_document();
      const Surface& source = plane_of(before, c.target);
      const Surface* selection = c.selected ? &*before.selection : nullptr;
      // The unbanded warps, and the warp in one piece from its parts.
      auto plain = c.selected
                       ? transform_cmds::warp_gray_selected(source, *before.selection, kPlaneMove, transform::Interp::Bicubic)
                       : transform_cmds::warp_gray(source, kPlaneMove, transform::Interp::Bicubic);
      ASSERT_TRUE(plain);
      EXPECT_TRUE(*plain == warped_in_one_piece(source, selection, kPlaneMove));
      Document d = before;
      Watch watch;
      ASSERT_TRUE(transform_cmds::transform_plane(d, d.layers.front().id, c.target,
                                                  c.selected ? &*before.selection : nullptr, kPlaneMove,
                                                  transform::Interp::Bicubic, watch.interrupt()));
      EXPECT_TRUE(plane_of(d, c.target) == *plain) << "the bands give the plain warp's pixels";
      EXPECT_FALSE(plane_of(d, c.target) == source);
      ASSERT_GE(watch.seen.size(), 2u) << "the plane spans several bands";
      EXPECT_TRUE(std::is_sorted(watch.seen.begin(), watch.seen.end()));
      EXPECT_EQ(std::adjacent_find(watch.seen.begin(), watch.seen.end()), watch.seen.end());
      EXPECT_EQ(watch.seen.back(), 1.0f);
    }
  });
}

// Through the command: "edit.transform" of each lone plane is one step "Free Transform" with
// the plane transform_plane gives; its job cancelled while it runs changes nothing and
// leaves no step.
TEST(SurfaceCancel, FreeTransformOfALonePlaneIsOneStepAndItsCancelledJobLeavesNone) {
  for (const PlaneCase& c : kPlanes) {
    if (!c.selected && c.target.kind == channel_cmds::Target::Kind::Mask) continue;  // the selected row covers it
    SCOPED_TRACE(c.name);
    Session s;
    Document doc = planes_document();
    if (!c.selected) doc.selection.reset();
    const Document before = doc;
    s.add_document(std::move(doc));
    s.active_state()->active_layer = before.layers.front().id;
    const json::Value params = edit_checks::parsed("{" + std::string(c.params) + "," + kPlaneMatrix + "}");
    const edit_checks::Snapshot snap = edit_checks::snapshot(s);
    edit_checks::expect_cancelled_while_running(s, "edit.transform", params, snap);
    auto done = s.dispatch("edit.transform", params, false);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(s.active_state()->history.entries().size(), snap.history.size() + 1);
    EXPECT_EQ(s.active_state()->history.current_label, "Free Transform");
    Document want = before;
    ASSERT_TRUE(transform_cmds::transform_plane(want, want.layers.front().id, c.target,
                                                c.selected ? &*before.selection : nullptr, kPlaneMove,
                                                transform::Interp::Bicubic));
    EXPECT_TRUE(plane_of(*s.active_state()->doc, c.target) == plane_of(want, c.target));
  }
}

// Image Rotation › Arbitrary turns every surface by the same bands: a cancel raised from
// the first band's report stops the turn there, and an uninterrupted turn gives the plain
// warps' pixels on the turned canvas.
TEST(SurfaceCancel, TheCanvasTurnStopsBetweenBandsAndGivesThePlainWarpsPixels) {
  constexpr double kAngle = 30.0;
  Document doc = Document::create("turn", 768, 768, ColorMode::Rgb, SampleType::U8);
  doc.layers.push_back(large_layer());
  AlphaChannel ch;
  ch.name = "Alpha 1";
  ch.surface = grey_plane(1.0f);
  doc.channels.push_back(std::move(ch));
  const std::vector<float> fill{1.0f, 1.0f, 1.0f, 1.0f};
  // The turn about the centre onto the canvas that holds it.
  const double theta = kAngle * std::numbers::pi / 180.0, c = std::cos(theta), sn = std::sin(theta);
  const double W2 = std::ceil(c * 768.0 + sn * 768.0 - 1e-6), H2 = W2;
  const double tx = W2 / 2 - c * 768.0 / 2 + sn * 768.0 / 2, ty = H2 / 2 - sn * 768.0 / 2 - c * 768.0 / 2;
  const Homography h{{c, -sn, tx, sn, c, ty, 0.0, 0.0, 1.0}};
  tbb::task_arena(1).execute([&] {
    Document stopped = doc;
    Watch first{1, {}, false};
    auto r = mode_cmds::turn_canvas(stopped, kAngle, transform::Interp::Bicubic, fill, first.interrupt());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "cancelled");
    ASSERT_EQ(first.seen.size(), 1u) << "no band ran after the cancel";
    EXPECT_GT(first.seen.front(), 0.0f);
    EXPECT_LT(first.seen.front(), 1.0f);

    Document turned = doc;
    Watch all;
    ASSERT_TRUE(mode_cmds::turn_canvas(turned, kAngle, transform::Interp::Bicubic, fill, all.interrupt()));
    EXPECT_EQ(turned.width, static_cast<std::uint32_t>(W2));
    EXPECT_EQ(turned.height, static_cast<std::uint32_t>(H2));
    const Surface& px = doc.layers.front().content.get<Surface>();
    auto layer = transform::warp(px, px.content_bounds(), h, transform::Interp::Bicubic);
    ASSERT_TRUE(layer);
    EXPECT_TRUE(turned.layers.front().content.get<Surface>() == *layer) << "the layer's pixels";
    auto channel = transform_cmds::warp_gray(doc.channels.front().surface, h, transform::Interp::Bicubic);
    ASSERT_TRUE(channel);
    EXPECT_TRUE(turned.channels.front().surface == *channel) << "the channel's values";
    ASSERT_GE(all.seen.size(), 4u) << "both surfaces span several bands";
    EXPECT_TRUE(std::is_sorted(all.seen.begin(), all.seen.end()));
    EXPECT_EQ(std::adjacent_find(all.seen.begin(), all.seen.end()), all.seen.end());
    EXPECT_EQ(all.seen.back(), 1.0f);
  });
}

// Image Size resamples a surface in steps of bands: a cancel raised from the first step's
// report stops it there, and an uninterrupted run gives the plain resize's pixels.
TEST(SurfaceCancel, ImageSizeStopsBetweenBandsOfOneSurfaceAndGivesThePlainPixels) {
  struct Size {
    const char* name;
    const char* method;
    std::uint32_t width, height;
  };
  const Size sizes[] = {{"bicubic, smaller", "bicubic", 300, 280}, {"lanczos, larger", "lanczos", 1100, 1000}};
  tbb::task_arena(1).execute([&] {
    for (const Size& z : sizes) {
      SCOPED_TRACE(z.name);
      const std::uint8_t kernel = image_cmds::parse_resample(z.method);
      Document doc = Document::create("size", 768, 768, ColorMode::Rgb, SampleType::U8);
      doc.layers.push_back(large_layer());

      Document stopped = doc;
      Watch first{1, {}, false};
      const Interrupt in = first.interrupt();
      EXPECT_FALSE(image_cmds::resample_doc(stopped, z.width, z.height, kernel, nullptr, in.cancelled, in.progress));
      ASSERT_EQ(first.seen.size(), 1u) << "no band ran after the cancel";
      EXPECT_GT(first.seen.front(), 0.0f);
      EXPECT_LT(first.seen.front(), 1.0f);

      Document sized = doc;
      Watch all;
      const Interrupt watched = all.interrupt();
      ASSERT_TRUE(image_cmds::resample_doc(sized, z.width, z.height, kernel, nullptr, watched.cancelled, watched.progress));
      const Surface plain = resample::resize(doc.layers.front().content.get<Surface>(),
                                             static_cast<resample::ResampleMethod>(kernel), kArea, z.width / 768.0,
                                             z.height / 768.0);
      EXPECT_TRUE(sized.layers.front().content.get<Surface>() == plain) << "the steps give the plain resize's pixels";
      ASSERT_GE(all.seen.size(), 2u);
      EXPECT_TRUE(std::is_sorted(all.seen.begin(), all.seen.end()));
      EXPECT_EQ(std::adjacent_find(all.seen.begin(), all.seen.end()), all.seen.end());
      EXPECT_EQ(all.seen.back(), 1.0f);
    }
  });
}

// The one-channel mesh warp (a linked mask under Perspective Warp): the banded form gives
// the plain form's values, and a cancel at its first report ends it with
// interrupt::Cancelled.
TEST(SurfaceCancel, TheBandedMeshWarpOfAMaskGivesThePlainValuesAndStopsWhenAsked) {
  const Surface mask = grey_plane(0.5f);
  const warp::MeshMap bend = [](double x, double y) {
    return Point{x + 12.0 * std::sin(y * 0.01), y + 0.05 * x};
  };
  tbb::task_arena(1).execute([&] {
    auto plain = warp::warp_mesh_gray(mask, bend, transform::Interp::Bilinear);
    ASSERT_TRUE(plain);
    Watch all;
    auto banded = warp::warp_mesh_gray(mask, bend, transform::Interp::Bilinear, all.interrupt());
    ASSERT_TRUE(banded);
    EXPECT_TRUE(*banded == *plain);
    ASSERT_GE(all.seen.size(), 2u);
    EXPECT_EQ(all.seen.back(), 1.0f);
    Watch first{1, {}, false};
    auto stopped = warp::warp_mesh_gray(mask, bend, transform::Interp::Bilinear, first.interrupt());
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(std::holds_alternative<interrupt::Cancelled>(stopped.error()));
    EXPECT_EQ(first.seen.size(), 1u);
  });
}

}  // namespace surface_cancel_test
}  // namespace brevanto
