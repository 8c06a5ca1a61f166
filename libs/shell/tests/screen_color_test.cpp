// The screen colour picker's capture: the budgets, the stride and profile bounds, cancelling
// and the conversion with fake sources; and under a virtual X server the real capture
// against ImageMagick's own reading of the root window.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/virtual_x.hpp"
#include "shell/screen_color/screen_color.hpp"

namespace brevanto {
namespace screen_color_test {

namespace sc = screen_color;

// Displays of given sizes side by side; each capture gives `image(i)`; `before(i)` runs
// before display i is read.
class FakeScreens final : public sc::ScreenSource {
 public:
  std::vector<sc::SourceDisplay> list;
  std::function<sc::SourceImage(std::size_t)> image;
  std::function<void(std::size_t)> before;
  std::size_t captured = 0;

  std::expected<std::vector<sc::SourceDisplay>, std::string> displays() override { return list; }
  std::expected<sc::SourceImage, std::string> capture(std::size_t i) override {
    if (before) before(i);
    ++captured;
    return image(i);
  }
};

// A w × h image with BGRX pixels (b, g, r, 0) = (x, y, i, 0), rows `stride` bytes apart.
sc::SourceImage bgrx(std::uint32_t w, std::uint32_t h, std::uint64_t stride, std::uint8_t i = 0) {
  sc::SourceImage img;
  img.width = w;
  img.height = h;
  img.stride = stride;
  img.bytes.assign(stride * h, 0xEE);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = img.bytes.data() + y * stride + x * 4;
      p[0] = std::uint8_t(x);
      p[1] = std::uint8_t(y);
      p[2] = i;
    }
  img.bounds[0] = float(i) * float(w);
  img.bounds[2] = float(w);
  img.bounds[3] = float(h);
  return img;
}

FakeScreens screens(std::size_t n, std::uint32_t w, std::uint32_t h) {
  FakeScreens f;
  for (std::size_t i = 0; i < n; ++i)
    f.list.push_back({std::int32_t(i * w), 0, w, h});
  f.image = [w, h](std::size_t i) { return bgrx(w, h, std::uint64_t(w) * 4, std::uint8_t(i)); };
  return f;
}

std::string error_of(sc::ScreenSource& s, const std::vector<sc::MonitorGeometry>& m = {}) {
  std::atomic<bool> cancel{false};
  auto r = sc::capture_all(s, m, cancel);
  return r ? std::string("ok") : r.error();
}

TEST(ScreenCapture, BudgetsAreCheckedBeforeAnythingIsRead) {
  // Three 6016 × 3384 displays fit (61,074,432 pixels); four do not, and none is read.
  FakeScreens three = screens(3, 6016, 3384);
  three.image = [](std::size_t i) {  // small images: only the listed sizes are budgeted first
    auto img = bgrx(4, 2, 16, std::uint8_t(i));
    return img;
  };
  EXPECT_EQ(error_of(three), "ok");
  FakeScreens four = screens(4, 6016, 3384);
  EXPECT_EQ(error_of(four), sc::kCombinedOverBudget);
  EXPECT_EQ(four.captured, 0u);
  FakeScreens none;
  EXPECT_EQ(error_of(none), sc::kNoScreen);
  FakeScreens seventeen = screens(17, 4, 4);
  EXPECT_EQ(error_of(seventeen), sc::kNoScreen);
  FakeScreens huge = screens(1, 8193, 8193);
  EXPECT_EQ(error_of(huge), sc::kOverBudget);
  EXPECT_EQ(huge.captured, 0u);
}

TEST(ScreenCapture, StrideAndProfileBounds) {
  struct Case {
    std::uint64_t w, h, stride;
    std::string want;
  };
  const Case cases[] = {
      {100, 10, 400, "ok"},
      {100, 10, 400 + 4096, "ok"},
      {100, 10, 400 + 4097, sc::kBadStride},
      {100, 10, 399, sc::kBadStride},
      {0, 10, 0, sc::kOverBudget},
      {8192, 8193, 8192 * 4, sc::kOverBudget},
      {1, 1ull << 26, 4096 + 4, sc::kBufferOverBudget},
  };
  for (const Case& c : cases) {
    auto r = sc::checked_stride(c.w, c.h, c.stride);
    EXPECT_EQ(r ? std::string("ok") : r.error(), c.want) << c.w << "x" << c.h << " " << c.stride;
  }
  EXPECT_EQ(sc::checked_stride(100, 10, 400), 4000u);
  // Through a capture: the stride, the buffer length and the profile size.
  for (const auto& [stride, bytes_less, icc, want] :
       std::vector<std::tuple<std::uint64_t, std::size_t, std::size_t, std::string>>{
           {8 * 4 + 4096, 0, 0, "ok"},
           {8 * 4 + 4097, 0, 0, sc::kBadStride},
           {32, 1, 0, sc::kBadBuffer},
           {32, 0, 1 << 20, "ok"},
           {32, 0, (1 << 20) + 1, sc::kProfileOverBudget}}) {
    FakeScreens f = screens(1, 8, 2);
    f.image = [&, stride = stride, bytes_less = bytes_less, icc = icc](std::size_t) {
      auto img = bgrx(8, 2, stride);
      img.bytes.resize(img.bytes.size() - bytes_less);
      if (icc) img.icc = std::vector<std::uint8_t>(icc, 1);
      return img;
    };
    EXPECT_EQ(error_of(f), want) << stride << " " << icc;
  }
}

TEST(ScreenCapture, PixelsBecomeOpaqueRgbaAndMatchMonitors) {
  FakeScreens f = screens(2, 3, 2);
  f.image = [](std::size_t i) { return bgrx(3, 2, 3 * 4 + 8, std::uint8_t(i + 7)); };
  std::atomic<bool> cancel{false};
  // The second display matches monitor 5; the first matches none.
  const std::vector<sc::MonitorGeometry> monitors{{4, 1, 0, 3, 2}, {5, 24, 0, 3, 2}};
  auto r = sc::capture_all(f, monitors, cancel);
  ASSERT_TRUE(r.has_value()) << r.error();
  const auto& images = std::get<std::vector<screen_picker::ScreenImage>>(*r);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].monitor, std::nullopt);
  EXPECT_EQ(images[1].monitor, 5u);
  EXPECT_EQ(images[1].width, 3u);
  const std::vector<std::uint8_t> want{8, 0, 0, 255, 8, 0, 1, 255, 8, 0, 2, 255,
                                       8, 1, 0, 255, 8, 1, 1, 255, 8, 1, 2, 255};
  EXPECT_EQ(images[1].pixels, want);
  // A geometry that is not a positive finite size is refused.
  f.image = [](std::size_t) {
    auto img = bgrx(3, 2, 12);
    img.bounds[2] = 0;
    return img;
  };
  EXPECT_EQ(error_of(f), sc::kBadGeometry);
}

TEST(ScreenCapture, CancelStopsBeforeTheNextDisplayOnly) {
  std::atomic<bool> cancel{false};
  FakeScreens f = screens(3, 2, 2);
  f.before = [&](std::size_t i) {
    if (i == 1) cancel = true;
  };
  auto r = sc::capture_all(f, {}, cancel);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(std::holds_alternative<screen_picker::Cancelled>(*r));
  EXPECT_EQ(f.captured, 2u);
  cancel = false;
  FakeScreens g = screens(3, 2, 2);
  g.before = [&](std::size_t i) {
    if (i == 2) cancel = true;
  };
  auto last = sc::capture_all(g, {}, cancel);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(std::get<std::vector<screen_picker::ScreenImage>>(*last).size(), 3u);
}

TEST(ScreenCapture, OneAnswerFromTheNamedThreadThenTheWake) {
  auto f = std::make_unique<FakeScreens>(screens(1, 2, 2));
  std::atomic<int> woken{0};
  sc::CaptureJob job = sc::start(std::move(f), {}, [&] { ++woken; });
  auto answer = job.answer.recv();
  ASSERT_TRUE(std::holds_alternative<sc::Answer>(answer));
  EXPECT_TRUE(std::get<sc::Answer>(answer).has_value());
  // The sender is gone after the one answer, and the wake has run by then.
  EXPECT_TRUE(std::holds_alternative<RecvError>(job.answer.recv()));
  EXPECT_EQ(woken.load(), 1);
}

// The X server's root window per monitor equals what ImageMagick's import reads of it.
TEST(ScreenCapture, XServerCaptureEqualsImportOfTheRoot) {
  if (!testing::VirtualX::available() || !std::filesystem::exists("/usr/bin/import"))
    BREVANTO_TOOL_MISSING() << "Xvfb or import missing";
  testing::VirtualX x(320, 200);
  ASSERT_FALSE(x.display().empty());
  auto source = sc::x11_source();
  std::atomic<bool> cancel{false};
  auto r = sc::capture_all(*source, {}, cancel);
  ASSERT_TRUE(r.has_value()) << r.error();
  const auto& images = std::get<std::vector<screen_picker::ScreenImage>>(*r);
  ASSERT_EQ(images.size(), 1u);
  const auto& img = images[0];
  EXPECT_EQ(img.width, 320u);
  EXPECT_EQ(img.height, 200u);
  testing::TempDir dir;
  const auto rgba = dir.path / "root.rgba";
  ASSERT_EQ(testing::run_tool({"/usr/bin/import", "-display", x.display(), "-window", "root",
                               "-crop", "320x200+0+0", "-depth", "8", "rgba:" + rgba.string()})
                .status,
            0);
  std::ifstream in(rgba, std::ios::binary);
  std::vector<std::uint8_t> want{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(want.size(), img.pixels.size());
  for (std::size_t i = 3; i < want.size(); i += 4) want[i] = 255;
  EXPECT_TRUE(want == img.pixels);
}

}  // namespace screen_color_test
}  // namespace brevanto
