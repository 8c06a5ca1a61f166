/*
 * Carries one screen capture from the source to its answer. capture_all lists the displays, checks
 * their sizes, then reads, checks and converts one image after another; an error at one display
 * discards the images already made. start runs this on a detached thread that shares ownership of
 * the source and the cancel flag, so the caller may drop the job early. The copy loop has no
 * bounds checks of its own and depends on the format, stride and buffer checks before it.
 */
#include "shell/screen_color/screen_color.hpp"

#include <SDL2/SDL.h>

#include <cmath>
#include <utility>

#include "base/thread.hpp"

namespace brevanto::screen_color {

namespace {

// width × height within 1..kMaxPixels, without overflow.
bool pixels_within(std::uint64_t w, std::uint64_t h, std::uint64_t& out) {
  // An empty side gives a product of 0 and is refused; 8192 × 8192 is exactly the limit and
  // passes.
  return !__builtin_mul_overflow(w, h, &out) && out >= 1 && out <= kMaxPixels;
}

}  // namespace

// For 1920 × 1080 the stride may be 7680 to 11776 bytes; with 7680 the result is 8,294,400.
std::expected<std::uint64_t, std::string> checked_stride(std::uint64_t width, std::uint64_t height,
                                                         std::uint64_t stride) {
  std::uint64_t pixels = 0;
  if (!pixels_within(width, height, pixels)) return std::unexpected(std::string(kOverBudget));
  if (width >= (1ull << 62)) return std::unexpected(std::string(kBadRow));
  const std::uint64_t least = width * 4;
  std::uint64_t most = 0;
  if (__builtin_add_overflow(least, kMaxStrideSlack, &most)) most = UINT64_MAX;
  if (stride < least || stride > most) return std::unexpected(std::string(kBadStride));
  std::uint64_t bytes = 0;
  // The stride test alone does not bound the buffer: 1 × 100,000 pixels with a stride of 4100 pass
  // it but would need 410,000,000 bytes.
  if (__builtin_mul_overflow(stride, height, &bytes) || bytes > kMaxBufferBytes)
    return std::unexpected(std::string(kBufferOverBudget));
  return bytes;
}

std::expected<screen_picker::Capture, std::string> capture_all(
    ScreenSource& source, const std::vector<MonitorGeometry>& monitors,
    const std::atomic<bool>& cancel) {
  auto listed = source.displays();
  if (!listed) return std::unexpected(listed.error());
  if (listed->empty() || listed->size() > kMaxDisplays) return std::unexpected(std::string(kNoScreen));
  // The budget pass, before anything is read.
  std::uint64_t total = 0;
  for (const SourceDisplay& d : *listed) {
    std::uint64_t px = 0;
    if (!pixels_within(d.width, d.height, px)) return std::unexpected(std::string(kOverBudget));
    // The sum cannot overflow, since each term is at most kMaxPixels and the loop stops once the
    // total exceeds it.
    total += px;
    if (total > kMaxPixels) return std::unexpected(std::string(kCombinedOverBudget));
  }
  std::vector<screen_picker::ScreenImage> images;
  // Counted afresh from the images, whose sizes may differ from the listed ones.
  std::uint64_t captured = 0;
  for (std::size_t i = 0; i < listed->size(); ++i) {
    // A cancel that comes during the last display's capture is not seen, and the images are still
    // returned.
    if (cancel.load()) return screen_picker::Capture{screen_picker::Cancelled{}};
    auto img = source.capture(i);
    if (!img) return std::unexpected(img.error());
    std::uint64_t px = 0;
    if (!pixels_within(img->width, img->height, px)) return std::unexpected(std::string(kOverBudget));
    captured += px;
    if (captured > kMaxPixels) return std::unexpected(std::string(kCombinedOverBudget));
    if (img->icc && img->icc->size() > kMaxProfileBytes)
      return std::unexpected(std::string(kProfileOverBudget));
    // The loop below steps 4 bytes a pixel, so a component position above 3 would read from the
    // next pixel or past the buffer.
    if (img->bits_per_pixel != 32 || img->bits_per_component != 8 || img->r_at > 3 ||
        img->g_at > 3 || img->b_at > 3)
      return std::unexpected(std::string(kBadFormat));
    auto need = checked_stride(img->width, img->height, img->stride);
    if (!need) return std::unexpected(need.error());
    if (img->bytes.empty()) return std::unexpected(std::string(kNoPixels));
    if (img->bytes.size() < *need) return std::unexpected(std::string(kBadBuffer));
    screen_picker::ScreenImage out;
    out.width = img->width;
    out.height = img->height;
    out.pixels.resize(std::size_t(px) * 4);
    for (std::uint32_t y = 0; y < img->height; ++y) {
      // Source rows advance by the stride, skipping any padding, while the output is packed. With
      // r_at 2, g_at 1 and b_at 0, the bytes 10, 20, 30, 0 become 30, 20, 10, 255.
      const std::uint8_t* row = img->bytes.data() + y * img->stride;
      std::uint8_t* dst = out.pixels.data() + std::size_t(y) * img->width * 4;
      for (std::uint32_t x = 0; x < img->width; ++x, row += 4, dst += 4) {
        dst[0] = row[img->r_at];
        dst[1] = row[img->g_at];
        dst[2] = row[img->b_at];
        dst[3] = 255;
      }
    }
    for (int k = 0; k < 4; ++k) out.bounds[k] = img->bounds[k];
    // The width must be above zero because the scale below divides by it.
    if (!std::isfinite(out.bounds[0]) || !std::isfinite(out.bounds[1]) ||
        !(std::isfinite(out.bounds[2]) && out.bounds[2] > 0) ||
        !(std::isfinite(out.bounds[3]) && out.bounds[3] > 0))
      return std::unexpected(std::string(kBadGeometry));
    // The monitor whose pixel position and size are the image's.
    const float scale = static_cast<float>(img->width) / out.bounds[2];
    // Bounds may be in units larger than a pixel: an image 3840 wide with bounds 1920 wide at x
    // 1920 has scale 2 and starts at pixel 3840.
    const long cx = std::lround(scale * out.bounds[0]), cy = std::lround(scale * out.bounds[1]);
    // The first match wins, as with mirrored monitors; without a match the image's monitor stays
    // empty.
    for (const MonitorGeometry& m : monitors)
      if (m.x == cx && m.y == cy && m.width == img->width && m.height == img->height) {
        out.monitor = m.index;
        break;
      }
    out.icc = std::move(img->icc);
    images.push_back(std::move(out));
  }
  return screen_picker::Capture{std::move(images)};
}

CaptureJob start(std::unique_ptr<ScreenSource> source, std::vector<MonitorGeometry> monitors,
                 std::function<void()> wake) {
  auto [tx, rx] = channel<Answer>();
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<ScreenSource> shared(std::move(source));
  // The thread gets its own copy of tx, so the one here can still send the error when the thread
  // does not start.
  auto started = spawn("screen-color-picker", 0,
                       [tx, shared, monitors = std::move(monitors), cancel, wake]() mutable {
                         Answer a = shared ? capture_all(*shared, monitors, *cancel)
                                           : Answer(std::unexpected(std::string(kNotAvailable)));
                         (void)tx.send(std::move(a));
                         if (wake) wake();
                       });
  if (started)
    started->detach();
  else
    (void)tx.send(std::unexpected("Could not start screen color picker: " + started.error()));
  return {std::move(rx), std::move(cancel)};
}

std::vector<MonitorGeometry> window_shell_monitors() {
  std::vector<MonitorGeometry> out;
  const int n = SDL_GetNumVideoDisplays();
  // A failed count is negative and gives an empty list. A display without bounds is skipped, but
  // the others keep SDL's index, so the indices can have gaps.
  for (int i = 0; i < n; ++i) {
    SDL_Rect r;
    if (SDL_GetDisplayBounds(i, &r) != 0) continue;
    out.push_back({static_cast<std::size_t>(i), r.x, r.y, static_cast<std::uint32_t>(r.w),
                   static_cast<std::uint32_t>(r.h)});
  }
  return out;
}

}  // namespace brevanto::screen_color
