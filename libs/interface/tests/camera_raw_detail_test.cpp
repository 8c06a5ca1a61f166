// The raw development dialog's full-resolution detail preview: when it is needed and which
// source pixels it cuts, the 64-megapixel notice without a thread, the filing of a worker's
// one message, a latch-held worker proving one develop at a time across two dialogs and the
// thread's name, shutdown waiting for every worker, and the dialog zoomed in past its proxy
// showing the source at once and the developed result once it arrives.
#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <future>
#include <thread>

#include "algo/camera_raw/settings.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/lens_correction/lens_cmds.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/camera_raw/automation.hpp"
#include "interface/dialogs/camera_raw/detail/detail.hpp"
#include "interface/dialogs/camera_raw/dialog.hpp"
#include "interface/dialogs/camera_raw/window/window.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/program/host.hpp"
#include "interface/workspaces/gallery/distort_ui.hpp"
#include "raster/surface.hpp"
#include "ui/painter.hpp"
#include "ui/tests/driver.hpp"
#include "ui/textures.hpp"

namespace brevanto::interface::camera_raw_ui {
namespace {
namespace detail_tests {

using namespace std::chrono_literals;

TEST(CameraRawDetail, TheNeedTestAndTheVisibleRegion) {
  // Needed once the view shows more display pixels than the proxy has, on either axis.
  EXPECT_FALSE(detail_needed(1.0f, {900, 600}, {900, 600}));
  EXPECT_TRUE(detail_needed(1.01f, {900, 600}, {900, 600}));
  EXPECT_TRUE(detail_needed(1.0f, {1800, 600}, {900, 600}));
  EXPECT_FALSE(detail_needed(0.5f, {1800, 1200}, {900, 600}));
  EXPECT_TRUE(detail_needed(0.5f, {1800, 1202}, {900, 600}));
  struct Case {
    ui::Rect area, image;
    Rect bounds;
    std::optional<Rect> want;
  };
  const ui::Rect area{{0, 0}, {400, 300}};
  const Case cases[] = {
      // The whole image visible: the whole bounds (the margin clamped to them).
      {area, {{50, 50}, {250, 150}}, {0, 0, 400, 200}, Rect{0, 0, 400, 200}},
      // Half of it to the left of the area: from its middle less one pixel.
      {area, {{-200, 0}, {200, 100}}, {10, 20, 810, 220}, Rect{10 + 400 - 1, 20, 810, 220}},
      // Fractional edges round outwards, plus one pixel on each side.
      {area, {{-10.5f, -10.5f}, {789.5f, 589.5f}}, {0, 0, 800, 600}, Rect{9, 9, 412, 312}},
      // Nothing visible, an empty image or bounds, a non-finite image.
      {area, {{500, 0}, {600, 100}}, {0, 0, 100, 100}, std::nullopt},
      {area, {{10, 10}, {10, 50}}, {0, 0, 100, 100}, std::nullopt},
      {area, {{10, 10}, {50, 50}}, {0, 0, 0, 100}, std::nullopt},
      {area, {{std::nanf(""), 10}, {50, 50}}, {0, 0, 100, 100}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = detail_region(c.area, c.image, c.bounds, 16384);
    EXPECT_EQ(got.has_value(), c.want.has_value());
    if (got && c.want)
      EXPECT_TRUE(*got == *c.want) << got->x0 << "," << got->y0 << "," << got->x1 << "," << got->y1;
  }
  // A visible region of 4097 x 4096 source pixels is too large for a texture; 4096 x 4096
  // is not. The largest side counts as well.
  const ui::Rect image{{-100, -100}, {9900, 9900}};  // one source pixel per point
  const Rect bounds{0, 0, 10000, 10000};
  const auto big = detail_region(ui::Rect{{0, 0}, {4094, 4094}}, image, bounds, 16384);  // with the margin 4096 x 4096
  ASSERT_TRUE(big);
  EXPECT_EQ(big->width(), 4096);
  EXPECT_EQ(big->height(), 4096);
  EXPECT_FALSE(detail_region(ui::Rect{{0, 0}, {4095, 4094}}, image, bounds, 16384));  // 4097 x 4096
  EXPECT_FALSE(detail_region(ui::Rect{{0, 0}, {4094, 4094}}, image, bounds, 4095));  // a side above the largest
  // Premultiplied as the texture takes it.
  EXPECT_EQ(premultiply(200, 0), 0);
  EXPECT_EQ(premultiply(200, 255), 200);
  EXPECT_EQ(premultiply(255, 128), 128);
  EXPECT_EQ(premultiply(100, 51), 20);
}

camera_raw::CameraRaw brighter() {
  camera_raw::CameraRaw s;
  s.exposure = 1.0f;
  return s;
}

// Waits (a bounded number of polls) until the preview has filed its message.
bool settle(DetailPreview& d, std::uint64_t revision) {
  for (int i = 0; i < 2000 && d.pending(); ++i) {
    d.poll(revision);
    if (d.pending()) std::this_thread::sleep_for(5ms);
  }
  return !d.pending();
}

bool wait_live(std::size_t n) {
  for (int i = 0; i < 2000 && live_workers() != n; ++i) std::this_thread::sleep_for(5ms);
  return live_workers() == n;
}

TEST(CameraRawDetail, SixtyFourMegapixelsGetTheNoticeAndNoThread) {
  int developed = 0;
  DetailPreview big(Surface(PixelFormat{ColorMode::Rgb, SampleType::U8, true}), Rect{0, 0, 8000, 8001}, {});
  big.develop = [&](const Surface& s, const Rect&, const camera_raw::CameraRaw&) {
    ++developed;
    return s;
  };
  big.request(3, brighter());
  EXPECT_FALSE(big.pending());
  EXPECT_EQ(big.notice, std::optional<std::string>(std::string(kMegapixelNotice)));
  EXPECT_EQ(big.settled, std::optional<std::uint64_t>(3));
  EXPECT_EQ(live_workers(), 0u);
  // 8000 x 8000 is developed (by a stand-in that returns the source).
  DetailPreview fits(Surface(PixelFormat{ColorMode::Rgb, SampleType::U8, true}), Rect{0, 0, 8000, 8000}, {});
  std::atomic<int> fits_developed{0};
  fits.develop = [&](const Surface& s, const Rect&, const camera_raw::CameraRaw& settings) {
    EXPECT_EQ(settings.pixel_scale, 1.0f);
    ++fits_developed;
    return s;
  };
  fits.request(4, brighter());
  EXPECT_TRUE(fits.pending());
  EXPECT_FALSE(fits.notice);
  ASSERT_TRUE(settle(fits, 4));
  EXPECT_EQ(fits_developed.load(), 1);
  ASSERT_TRUE(fits.result);
  EXPECT_EQ(fits.result->first, 4u);
  EXPECT_EQ(developed, 0);
  EXPECT_TRUE(wait_live(0));
}

TEST(CameraRawDetail, OneMessagePerRequestFiledByRevision) {
  const Surface src(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  struct Case {
    bool fail;
    std::uint64_t polled;  // the revision current when the message is polled
    bool result, notice, settled;
  };
  const Case cases[] = {
      {false, 5, true, false, false},  // a success for the current revision is kept
      {false, 6, false, false, false},  // an older revision's is discarded
      {true, 5, false, true, true},     // a failure for the current revision: notice, settled
      {true, 6, false, false, true},    // for an older one: settled at its revision, no notice
  };
  for (const Case& c : cases) {
    DetailPreview d(src, Rect{0, 0, 4, 4}, {});
    d.develop = [&](const Surface& s, const Rect&, const camera_raw::CameraRaw&) -> Surface {
      if (c.fail) throw std::runtime_error("broken");
      return s;
    };
    d.request(5, brighter());
    ASSERT_TRUE(settle(d, c.polled));
    EXPECT_EQ(d.result.has_value(), c.result);
    EXPECT_EQ(d.notice.has_value(), c.notice);
    if (c.notice) EXPECT_EQ(*d.notice, kFailedNotice);
    EXPECT_EQ(d.settled == std::optional<std::uint64_t>(5), c.settled);
  }
  EXPECT_TRUE(wait_live(0));
}

TEST(CameraRawDetail, ALatchHeldWorkerRunsAloneInTheProcessUnderItsName) {
  const Surface src(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  std::promise<void> release_first;
  std::shared_future<void> first_released = release_first.get_future().share();
  std::atomic<int> entered_first{0}, entered_second{0};
  std::string name;
  DetailPreview a(src, Rect{0, 0, 4, 4}, {}), b(src, Rect{0, 0, 4, 4}, {});
  a.develop = [&](const Surface& s, const Rect&, const camera_raw::CameraRaw&) {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
    ++entered_first;
    first_released.wait();
    return s;
  };
  b.develop = [&](const Surface& s, const Rect&, const camera_raw::CameraRaw&) {
    ++entered_second;
    return s;
  };
  a.request(1, brighter());
  for (int i = 0; i < 2000 && entered_first.load() == 0; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(entered_first.load(), 1);
  // The second dialog's worker waits for the first to finish.
  b.request(1, brighter());
  ASSERT_TRUE(wait_live(2));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(entered_second.load(), 0);
  b.poll(1);
  EXPECT_TRUE(b.pending());
  a.poll(1);
  EXPECT_TRUE(a.pending());  // nothing sent yet: one request in flight
  release_first.set_value();
  ASSERT_TRUE(settle(a, 1));
  ASSERT_TRUE(settle(b, 1));
  EXPECT_EQ(entered_second.load(), 1);
  EXPECT_TRUE(a.result && b.result);
  EXPECT_EQ(name, "camera-raw-prev");  // "camera-raw-preview" cut to the system's 15 bytes
  EXPECT_TRUE(wait_live(0));
}

TEST(CameraRawDetail, ShutdownCancelsAndWaitsForEveryWorker) {
  const Surface src(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> entered{false};
  DetailPreview d(src, Rect{0, 0, 4, 4}, {});
  d.develop = [&](const Surface& s, const Rect&, const camera_raw::CameraRaw&) {
    entered = true;
    released.wait();
    return s;
  };
  int woken = 0;
  d.wake = [&] { ++woken; };
  d.request(2, brighter());
  for (int i = 0; i < 2000 && !entered; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(entered);
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    stop_workers();
    stopped = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(stopped.load());  // the worker still develops
  release.set_value();
  stopper.join();
  EXPECT_TRUE(stopped.load());
  EXPECT_EQ(live_workers(), 0u);
  // Cancelled: nothing was sent and nothing woken; the channel is found closed.
  EXPECT_EQ(woken, 0);
  d.poll(2);
  EXPECT_FALSE(d.pending());
  EXPECT_FALSE(d.result);
  EXPECT_EQ(d.notice, std::optional<std::string>(std::string(kStoppedNotice)));
}

// An sRGB document of w x h with a pattern in every pixel, opened in the dialog.
std::unique_ptr<BrevantoApp> opened(std::int32_t w, std::int32_t h) {
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  Document d = Document::with_background("photo", std::uint32_t(w), std::uint32_t(h), ColorMode::Rgb, SampleType::U8,
                                         Color{ColorMode::Rgb, {1.0f, 1.0f, 1.0f, 0.0f}, 1.0f});
  Surface* s = d.layers[0].content.get_if<LayerContent::Raster>();
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      const std::vector<float> px{float(x % 7) / 6.0f, float(y % 5) / 4.0f, 0.4f, 1.0f};
      s->write_pixel(x, y, std::span<const float>(px.data(), s->channels()));
    }
  (void)app->session->add_document(std::move(d));
  document_area::sync_views(*app);
  auto px = distort_ui::active_pixels(*app);
  EXPECT_TRUE(px);
  EXPECT_FALSE(open_pixels(*app, nullptr, px->layer, px->surface, camera_raw::CameraRaw{}, MaskSource::None, CameraRawTarget{}));
  return app;
}

TEST(CameraRawDetail, ZoomedInTheDialogShowsTheSourceAtOnceAndTheDevelopedResultWhenItArrives) {
  auto app = opened(90, 60);
  CameraRawUi& st = state_of(*app);
  CameraRawDialog& d = *st.dialog;
  ui::PaintRecorder recorder;
  ui::driver::Driver drv([&](ui::Ui& ui) {
    recorder.clear();
    (void)window_content(ui, st, ui::Rect{{0, 0}, {640, 480}}, false);
  });
  drv.ctx.set_paint_recorder(&recorder);
  const auto drawn = [&](std::string_view name) {
    const auto t = drv.ctx.textures().find(name);
    if (!t) return false;
    for (const ui::Shape& s : recorder.shapes)
      if (s.kind == ui::Shape::Kind::Image && s.texture == t->id) return true;
    return false;
  };
  st.preview.zoom = 0.5f;
  drv.frame();
  drv.frame();
  ASSERT_TRUE(d.detail);
  EXPECT_FALSE(d.detail->shown);  // at 50 % the proxy, as large as the source, is enough
  EXPECT_EQ(*describe(d, st).find("previewApproximate"), json::Value(false));
  // 400 %: identity settings cut the texture from the source, no worker.
  st.preview.zoom = 4.0f;
  drv.frame();
  EXPECT_TRUE(d.detail->shown);
  EXPECT_FALSE(d.detail->pending());
  ASSERT_TRUE(d.detail->texture_key.kind);
  EXPECT_EQ(*d.detail->texture_key.kind, DetailKind::Unprocessed);
  EXPECT_EQ(d.detail->texture_key.revision, 0u);
  EXPECT_TRUE(drawn(kDetailTexture));
  // A settings change: the proxy alone until the develop of the new revision arrives (held
  // here until the first frame after the change has been drawn).
  std::promise<void> go;
  std::shared_future<void> going = go.get_future().share();
  d.detail->develop = [going](const Surface& s, const Rect& r, const camera_raw::CameraRaw& settings) {
    going.wait();
    return lens_cmds::camera_raw_surface(s, r, settings);
  };
  d.settings.exposure = 1.0f;
  d.dirty = true;
  drv.frame();
  EXPECT_FALSE(d.detail->shown);
  EXPECT_TRUE(d.detail->pending());
  EXPECT_EQ(*describe(d, st).find("detailPending"), json::Value(true));
  drv.frame();
  EXPECT_FALSE(d.detail->shown);
  // Another change while it develops: the request in flight is kept (one per dialog), its
  // result is discarded on arrival and the new revision is requested after it.
  const std::uint64_t first = d.detail->pending_revision;
  d.settings.exposure = 1.5f;
  d.dirty = true;
  drv.frame();
  EXPECT_EQ(d.detail->pending_revision, first);
  EXPECT_LT(first, d.preview_revision);
  EXPECT_EQ(live_workers(), 1u);
  go.set_value();
  // Given up after 60 seconds (a hang): the detail develops in what time the machine gives.
  for (const auto give_up = std::chrono::steady_clock::now() + 60s;
       !d.detail->shown && std::chrono::steady_clock::now() < give_up;) {
    std::this_thread::sleep_for(10ms);
    drv.frame();
  }
  ASSERT_TRUE(d.detail->shown);
  EXPECT_EQ(*d.detail->texture_key.kind, DetailKind::Developed);
  EXPECT_EQ(d.detail->texture_key.revision, d.preview_revision);
  // The result is the filter's own develop of the source at full resolution.
  camera_raw::CameraRaw full = d.settings;
  full.pixel_scale = 1.0f;
  const Surface want = lens_cmds::camera_raw_surface(d.detail->source, d.detail->bounds, full);
  ASSERT_TRUE(d.detail->result);
  EXPECT_TRUE(d.detail->result->second.read_region(d.detail->bounds) == want.read_region(d.detail->bounds));
  // The readouts now read full-resolution pixels of the result.
  const auto px = d.pixel({0.5f, 0.5f});
  ASSERT_TRUE(px);
  EXPECT_EQ(*px, want.rgba(45, 30));
  // Panning within the revision cuts a new region without a new request.
  const Rect before = d.detail->texture_key.region;
  st.preview.center = {0.2f, 0.3f};
  drv.frame();
  EXPECT_FALSE(d.detail->pending());
  EXPECT_TRUE(d.detail->shown);
  EXPECT_FALSE(d.detail->texture_key.region == before);
  // The clipping warning follows the detail texture: cut from the result over its region.
  st.scope.highlights = true;
  drv.frame();
  const auto clip = drv.ctx.textures().find(kDetailClipTexture);
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->width, std::uint32_t(d.detail->texture_key.region.width()));
  EXPECT_EQ(clip->height, std::uint32_t(d.detail->texture_key.region.height()));
  EXPECT_TRUE(drawn(kDetailClipTexture));
  EXPECT_TRUE(d.scope.overlay_shown);
  EXPECT_FALSE(drv.ctx.textures().find(kClippingTexture));
  EXPECT_TRUE(wait_live(0));
}

}  // namespace detail_tests
}  // namespace
}  // namespace brevanto::interface::camera_raw_ui
