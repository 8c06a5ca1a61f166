/*
 * Runs the full-resolution develop on detached workers and files what comes back. request() copies
 * what the worker needs into a job and keeps the receiving end of a channel; poll() later turns
 * the job's message into a result or a notice. A job ends early when either its preview's own flag
 * or the shared stopping flag is up. The shared live count is what stop_workers() waits on.
 */
#include "interface/dialogs/camera_raw/detail/detail.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "base/thread.hpp"
#include "engine/commands/lens_correction/lens_cmds.hpp"

namespace brevanto::interface::camera_raw_ui {

namespace {

// One full-resolution develop at a time in the process.
std::mutex& detail_worker_lock() {
  static std::mutex m;
  return m;
}

// The workers alive, and the flag that cancels all of them at shutdown.
struct DetailWorkers {
  std::mutex m;
  std::condition_variable ended;
  std::size_t live = 0;
  std::atomic<bool> stopping{false};
};
DetailWorkers& detail_workers() {
  static DetailWorkers* w = new DetailWorkers;  // outlives every static destructor a worker could race
  return *w;
}

// Clamps to the 32-bit range, so that a coordinate summed in 64 bits can't wrap when it is
// narrowed.
std::int32_t saturate_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                             std::numeric_limits<std::int32_t>::max()));
}

float selection_weight(const Surface& s, std::int32_t x, std::int32_t y, std::vector<float>& px) {
  px.assign(s.channels(), 0.0f);
  s.read_pixel(x, y, px);
  return px.empty() ? 1.0f : px[0];
}

struct DetailJob {
  Sender<DetailMessage> tx;
  camera_raw::CameraRaw settings;
  Surface source;
  DetailMask mask;
  std::shared_ptr<std::atomic<bool>> cancel;
  Rect bounds;
  std::uint64_t revision = 0;
  DetailDevelop develop;
  std::function<void()> wake;
};

bool job_cancelled(const DetailJob& job) { return job.cancel->load() || detail_workers().stopping.load(); }

void run_detail_job(DetailJob& job) {
  // The job may have waited here behind another develop, so cancellation is checked after the lock
  // is taken, not before.
  std::lock_guard one(detail_worker_lock());
  if (job_cancelled(job)) return;
  DetailMessage msg;
  msg.revision = job.revision;
  try {
    Surface out = job.develop(job.source, job.bounds, job.settings);
    if (!std::holds_alternative<std::monostate>(job.mask)) {
      const std::int64_t w = job.bounds.width();
      std::vector<float> src, dev, px;
      for (std::int32_t y = job.bounds.y0; y < job.bounds.y1; ++y) {
        const Rect row{job.bounds.x0, y, job.bounds.x1, y + 1};
        job.source.read_region_into(row, src);
        out.read_region_into(row, dev);
        const std::size_t ch = out.channels();
        for (std::int64_t i = 0; i < w; ++i) {
          const std::int32_t x = job.bounds.x0 + static_cast<std::int32_t>(i);
          float m = 1.0f;
          if (const auto* lm = std::get_if<LayerMask>(&job.mask)) m = lm->value(x, y);
          if (const auto* sel = std::get_if<Surface>(&job.mask)) m = selection_weight(*sel, x, y, px);
          // A weight that isn't finite counts as 0 and keeps the source pixel. With source 0.2,
          // developed 0.6 and weight 0.25, the blend below gives 0.2 + 0.25 × 0.4 = 0.3.
          m = std::isfinite(m) ? std::clamp(m, 0.0f, 1.0f) : 0.0f;
          for (std::size_t c = 0; c < ch; ++c) {
            const std::size_t k = static_cast<std::size_t>(i) * ch + c;
            dev[k] = src[k] + m * (dev[k] - src[k]);
          }
        }
        out.write_region(row, dev);
      }
    }
    msg.surface = std::move(out);
  } catch (...) {
    msg.surface.reset();
    msg.error = std::string(kFailedNotice);
  }
  // The develop call isn't given the cancel flag, so a cancelled job can run to its end; its
  // output is then dropped here without a message or a wake.
  if (job_cancelled(job)) return;
  job.tx.send(std::move(msg));
  if (job.wake) job.wake();
}

}  // namespace

DetailPreview::DetailPreview(Surface source_, Rect bounds_, DetailMask mask_)
    : source(std::move(source_)), bounds(bounds_), mask(std::move(mask_)), cancel(std::make_shared<std::atomic<bool>>(false)),
      develop(&lens_cmds::camera_raw_surface) {}

DetailPreview::~DetailPreview() {
  // A moved-from preview has a null flag, so moving one doesn't cancel the worker its new owner is
  // waiting for.
  if (cancel) cancel->store(true);
}

void DetailPreview::poll(std::uint64_t revision) {
  if (!receiver) return;
  auto got = receiver->try_recv();
  if (const RecvError* e = std::get_if<RecvError>(&got)) {
    if (*e == RecvError::Empty) return;
    // A channel closed without a message, as when the job was cancelled, is handled as a failure
    // of the pending revision.
    got = DetailMessage{pending_revision, std::nullopt, std::string(kStoppedNotice)};
  }
  DetailMessage& m = std::get<DetailMessage>(got);
  receiver.reset();
  if (m.surface) {
    // A surface of an older revision is dropped and settles nothing. One that is kept clears the
    // texture's kind, because the texture was cut from something else.
    if (m.revision == revision) {
      result.emplace(m.revision, std::move(*m.surface));
      texture_key.kind.reset();
      notice.reset();
    }
    return;
  }
  if (pending_revision == revision) {
    notice = m.error;
    settled = revision;
  } else {
    settled = pending_revision;
  }
}

void DetailPreview::request(std::uint64_t revision, const camera_raw::CameraRaw& settings) {
  result.reset();
  texture_key.kind.reset();
  notice.reset();
  const std::uint64_t area = static_cast<std::uint64_t>(bounds.width()) * static_cast<std::uint64_t>(bounds.height());
  // Over the limit no worker starts, and the notice with the settled revision is the whole answer.
  // An area of 10000 x 6400 is exactly 64,000,000 and still passes.
  if (area > kMaxDetailSourcePixels) {
    notice = std::string(kMegapixelNotice);
    settled = revision;
    return;
  }
  auto [tx, rx] = channel<DetailMessage>();
  auto job = std::make_shared<DetailJob>();
  job->tx = std::move(tx);
  job->settings = settings;
  job->settings.pixel_scale = 1.0f;
  job->source = source;
  job->mask = mask;
  job->cancel = cancel;
  job->bounds = bounds;
  job->revision = revision;
  job->develop = develop;
  job->wake = wake;
  {
    // Counted before the thread starts, so stop_workers() can't see zero while this worker is
    // about to run. A failed start takes the count back below.
    std::lock_guard l(detail_workers().m);
    ++detail_workers().live;
  }
  auto thread = spawn(kDetailThread, 0, [job]() mutable {
    run_detail_job(*job);
    job.reset();  // the job's surfaces go before the count does
    DetailWorkers& w = detail_workers();
    std::lock_guard l(w.m);
    --w.live;
    w.ended.notify_all();
  });
  if (!thread) {
    {
      std::lock_guard l(detail_workers().m);
      --detail_workers().live;
    }
    notice = "Cannot start Riveza Voz preview: " + thread.error();
    settled = revision;
    return;
  }
  thread->detach();
  receiver = std::move(rx);
  pending_revision = revision;
}

bool detail_needed(float effective_zoom, std::array<std::uint64_t, 2> source, std::array<std::uint64_t, 2> proxy) {
  return effective_zoom * static_cast<float>(source[0]) > static_cast<float>(proxy[0]) ||
         effective_zoom * static_cast<float>(source[1]) > static_cast<float>(proxy[1]);
}

std::optional<Rect> detail_region(ui::Rect area, ui::Rect image, const Rect& bounds, std::uint32_t max_side) {
  const float iw = image.width(), ih = image.height();
  if (!std::isfinite(image.min.x) || !std::isfinite(image.min.y) || !std::isfinite(iw) || !std::isfinite(ih) || !(iw > 0) ||
      !(ih > 0) || bounds.is_empty())
    return std::nullopt;
  const float lox = std::max(area.min.x, image.min.x), loy = std::max(area.min.y, image.min.y);
  const float hix = std::min(area.max.x, image.max.x), hiy = std::min(area.max.y, image.max.y);
  if (!(hix > lox && hiy > loy)) return std::nullopt;
  // Source pixels per view unit. With bounds 0 to 4000 drawn 1000 wide from 0, sx is 4, so a
  // visible span of 250 to 500 becomes 1000 - 1 = 999 to 2000 + 1 = 2001, then is clipped to the
  // bounds.
  const double sx = static_cast<double>(bounds.width()) / iw, sy = static_cast<double>(bounds.height()) / ih;
  Rect r;
  r.x0 = std::max(bounds.x0, saturate_i32(std::int64_t{bounds.x0} + static_cast<std::int64_t>(std::floor((lox - image.min.x) * sx)) - 1));
  r.y0 = std::max(bounds.y0, saturate_i32(std::int64_t{bounds.y0} + static_cast<std::int64_t>(std::floor((loy - image.min.y) * sy)) - 1));
  r.x1 = std::min(bounds.x1, saturate_i32(std::int64_t{bounds.x0} + static_cast<std::int64_t>(std::ceil((hix - image.min.x) * sx)) + 1));
  r.y1 = std::min(bounds.y1, saturate_i32(std::int64_t{bounds.y0} + static_cast<std::int64_t>(std::ceil((hiy - image.min.y) * sy)) + 1));
  if (r.is_empty()) return std::nullopt;
  if (r.width() > max_side || r.height() > max_side) return std::nullopt;
  if (static_cast<std::uint64_t>(r.width()) * static_cast<std::uint64_t>(r.height()) > kMaxDetailTexturePixels) return std::nullopt;
  return r;
}

// Adding the high byte back makes the shift divide by 255 rather than 256: c = 200 and a = 128
// give 25728, then (25728 + 100) >> 8 = 100.
std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) {
  if (a == 0) return 0;
  if (a == 255) return c;
  const unsigned v = unsigned(c) * unsigned(a) + 128u;
  return static_cast<std::uint8_t>((v + (v >> 8)) >> 8);
}

std::size_t live_workers() {
  std::lock_guard l(detail_workers().m);
  return detail_workers().live;
}

void stop_workers() {
  DetailWorkers& w = detail_workers();
  // Raised before the wait, so that jobs queued on the develop lock leave as soon as they get it;
  // a develop already running is waited for.
  w.stopping.store(true);
  std::unique_lock l(w.m);
  w.ended.wait(l, [&] { return w.live == 0; });
  w.stopping.store(false);  // nothing is left to cancel; later workers run normally
}

}  // namespace brevanto::interface::camera_raw_ui
