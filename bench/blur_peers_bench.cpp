// Radial, Surface and Motion Blur beside the peers that do the same work, in rounds: each
// round times Brevanto and the peer once each (the order alternating from round to round,
// after one untimed run of each), and the figure is the median of the per-round ratios, wall
// and CPU (Brevanto's time over the peer's: below 1, Brevanto is faster). The load average
// is printed before and after.
//
// Picture: peer_picture's 4000 x 3000 RGBA8 (alpha 1). Brevanto runs each filter through the
// driver (apply: tiles on the pool, a fresh surface), with the pools of kept blocks at the
// program's default budgets (program_memory.hpp); MagickCore (in process, its threads
// limited to the same count) gets the same 8-bit RGBA bytes.
//   Radial Blur, Spin, Good, centre 0.5 / 0.5, amount 10 and 30 degrees, on the picture's
//     middle 1000 x 750 (MagickCore's rotational blur takes a minute and a half over the whole
//     picture, reading each sample through its pixel cache), beside
//     RotationalBlurImage at the same number of samples over the picture: ImageMagick 6
//     takes n = |4 theta sqrt(R)| + 2 angles (R the distance from the centre to a corner,
//     theta in radians) and every floor(R / r)-th of them at distance r (1 <= step <= n - 1),
//     we take min(ceil(r K), cap) + 1 points; the bench counts both sums over the picture and
//     picks the angle whose sum comes nearest ours (both printed).
//   Surface Blur radius 5 and 12, threshold 15 levels, beside SelectiveBlurImage over the
//     same window (radius 5 / 12, sigma radius / 2, threshold 15 / 255 of the quantum range).
//   Motion Blur 20 px at 0 and 30 degrees beside scipy.ndimage.correlate (scipy 1.10 in
//     /usr/bin/python3, a process of its own kept running over the rounds, timing itself) of
//     the float picture with the same line kernel (motion_taps laid into its bounding box),
//     zero outside, and at 0 degrees (one row of 21 equal weights) beside
//     scipy.ndimage.uniform_filter1d along the rows as well, the running sum giving the same
//     result. scipy runs on one thread, so these rows are measured on one thread for both
//     and on every thread for us. Where OpenCV is found, the same line kernel also goes to
//     cv::filter2D on the 8-bit RGBA bytes themselves (the depth ours works at; zero
//     outside, a fresh output each run), and at 0 degrees to cv::blur along the rows (its
//     running sum), on one thread and on as many as ours (bands of rows, bench/cv_bands.hpp):
//     the fastest peers for this work. Ours on 8-bit pictures runs its 8-bit route (row by
//     row decoding and encoding); it is also timed against the general route's float tiles
//     (decoded and encoded a tile at a time), which give the same pixels.
// Usage: brevanto_bench_blur_peers [rounds (5)] [threads (every usable one)] [cases (rsm)]
//   cases: r Radial, s Surface, m Motion; e.g.
//   taskset -c 0-5 build/bench/brevanto_bench_blur_peers 5 6 rs
#include <sys/resource.h>
#include <sys/wait.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_scale.hpp"
#include "algo/filter/blur/motion.hpp"
#include "algo/filter/blur/motion_bytes.hpp"
#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/kernel.hpp"
#include "peer_picture.hpp"
#include "program_memory.hpp"
#include "raster/surface.hpp"

#if BREVANTO_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "cv_bands.hpp"
#endif

#include <magick/MagickCore.h>

namespace brevanto {
namespace {

namespace fk = filter_kinds;
using peer_picture::kArea;
using peer_picture::kH;
using peer_picture::kW;

struct Times {
  double wall = 0.0, cpu = 0.0;  // milliseconds
};

double cpu_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-3;
}

Times timed(const std::function<void()>& f) {
  const double c0 = cpu_ms();
  const auto w0 = std::chrono::steady_clock::now();
  f();
  const auto w1 = std::chrono::steady_clock::now();
  return {std::chrono::duration<double, std::milli>(w1 - w0).count(), cpu_ms() - c0};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0.0 : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

void print_load(const char* when) {
  double l[3] = {};
  if (getloadavg(l, 3) == 3) std::printf("load average %s: %.2f %.2f %.2f\n", when, l[0], l[1], l[2]);
}

// Rounds of ours and the peer, alternating which goes first, after one untimed run of each
// (the pools, caches and first pages of a first run are no side's cost); prints the medians.
void compare(const char* name, int rounds, const std::function<Times()>& ours, const std::function<Times()>& peer) {
  std::vector<double> wall, cpu, ow, pw;
  ours();
  peer();
  for (int r = 0; r < rounds; ++r) {
    Times a, b;
    if (r % 2 == 0) {
      a = ours();
      b = peer();
    } else {
      b = peer();
      a = ours();
    }
    if (a.wall <= 0.0 || b.wall <= 0.0) {
      std::printf("%s: a run failed\n", name);
      return;
    }
    wall.push_back(a.wall / b.wall);
    cpu.push_back(b.cpu > 0.0 ? a.cpu / b.cpu : 0.0);
    ow.push_back(a.wall);
    pw.push_back(b.wall);
    std::printf("  round %d: ours %.1f ms (cpu %.1f), peer %.1f ms (cpu %.1f)\n", r + 1, a.wall, a.cpu, b.wall, b.cpu);
  }
  std::printf("%-44s ours %8.1f ms, peer %8.1f ms; ratio wall %.2f, cpu %.2f (%d rounds)\n", name, median(ow),
              median(pw), median(wall), median(cpu), rounds);
  std::fflush(stdout);
}

// The middle 1000 x 750 of the picture, as a surface of its own and as bytes.
const std::int32_t kCropW = bench_scale::scaled<std::int32_t>(1000), kCropH = bench_scale::scaled<std::int32_t>(750);
struct Crop {
  Surface surface{PixelFormat{ColorMode::Rgb, SampleType::U8, true}};
  std::vector<std::uint8_t> bytes;
};
const Crop& crop() {
  static const Crop c = [] {
    Crop c;
    const auto& all = peer_picture::picture().bytes;
    const std::int32_t x0 = (kW - kCropW) / 2, y0 = (kH - kCropH) / 2;
    for (std::int32_t y = 0; y < kCropH; ++y) {
      const auto* row = all.data() + (std::size_t(y0 + y) * kW + x0) * 4;
      c.bytes.insert(c.bytes.end(), row, row + std::size_t(kCropW) * 4);
    }
    c.surface.write_interleaved(Rect{0, 0, kCropW, kCropH}, c.bytes);
    return c;
  }();
  return c;
}

// float_tiles: Motion Blur through the general route's float tiles instead of its 8-bit
// route (the same pixels), to time one against the other.
Times run_ours(const FilterParams& p, int threads, const Surface* on = nullptr, const Rect& area = kArea,
               bool float_tiles = false) {
  if (auto why = unavailable(p)) {
    std::printf("not in this build: %s\n", why->c_str());
    return {};
  }
  tbb::global_control limit(tbb::global_control::max_allowed_parallelism, std::size_t(threads));
  std::optional<blur::motion_bytes::detail::FloatTilesOnly> tiles_only;
  if (float_tiles) tiles_only.emplace();
  const Surface& s = on ? *on : peer_picture::picture().surface;
  bool ok = true;
  Times t = timed([&] { ok = apply(s, p, area, area, nullptr).has_value(); });
  return ok ? t : Times{};
}

struct MagickPicture {
  ExceptionInfo* e = AcquireExceptionInfo();
  ::Image* in = nullptr;
  explicit MagickPicture(const std::uint8_t* bytes = peer_picture::picture().bytes.data(), std::int32_t w = kW,
                         std::int32_t h = kH) {
    in = ConstituteImage(w, h, "RGBA", CharPixel, bytes, e);
    if (!in) {
      std::fprintf(stderr, "ConstituteImage failed\n");
      std::exit(1);
    }
  }
  ~MagickPicture() {
    DestroyImage(in);
    DestroyExceptionInfo(e);
  }
  Times run(const std::function<::Image*(const ::Image*, ExceptionInfo*)>& f, int threads) {
    SetMagickResourceLimit(ThreadResource, static_cast<MagickSizeType>(threads));
    ::Image* out = nullptr;
    Times t = timed([&] { out = f(in, e); });
    if (!out) return {};
    DestroyImage(out);
    return t;
  }
};

// The number of points Radial Blur (Spin) averages over the picture, and ImageMagick's for
// n angles (see the header).
double our_radial_samples(float amount_degrees, float cap) {
  const float cx = 0.5f * kCropW, cy = 0.5f * kCropH, k = amount_degrees * 0.017453292f;
  double total = 0.0;
  for (std::int32_t y = 0; y < kCropH; ++y)
    for (std::int32_t x = 0; x < kCropW; ++x) {
      const float u = float(x) + 0.5f - cx, o = float(y) + 0.5f - cy;
      const float v = std::sqrt(u * u + o * o) * k;
      total += std::fmin(std::fmax(std::ceil(v), 1.0f), cap) + 1.0f;
    }
  return total;
}

double magick_radial_samples(std::size_t n) {
  const double cx = (kCropW - 1) / 2.0, cy = (kCropH - 1) / 2.0, big = std::hypot(cx, cy);
  double total = 0.0;
  for (std::int32_t y = 0; y < kCropH; ++y)
    for (std::int32_t x = 0; x < kCropW; ++x) {
      const double r = std::hypot(x - cx, y - cy);
      std::size_t step = 1;
      if (r != 0.0) {
        step = static_cast<std::size_t>(big / r);
        step = step == 0 ? 1 : std::min(step, n - 1);
      }
      total += double((n + step - 1) / step);
    }
  return total;
}

// The angle (degrees) whose n comes nearest the given sum.
double magick_angle_for(double samples, std::size_t& n_out, double& got) {
  const double big = std::hypot((kCropW - 1) / 2.0, (kCropH - 1) / 2.0);
  std::size_t lo = 3, hi = 20000;
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (magick_radial_samples(mid) < samples) lo = mid + 1;
    else hi = mid;
  }
  std::size_t n = lo;
  if (n > 3 && std::abs(magick_radial_samples(n - 1) - samples) < std::abs(magick_radial_samples(n) - samples)) --n;
  n_out = n;
  got = magick_radial_samples(n);
  // n = |4 theta sqrt(R)| + 2: the middle of the theta interval giving n.
  return (double(n) - 2.0 + 0.5) / (4.0 * std::sqrt(big)) * 180.0 / M_PI;
}

// True when the taps are the offsets -r .. r of one row, each once, all of one weight (to
// within a float rounding, which the line's points leave at a few of them): a box along
// the rows, which a running sum computes.
bool one_row_box(const std::vector<blur::MotionTap>& taps) {
  if (taps.empty() || taps.size() % 2 == 0) return false;
  const auto r = static_cast<std::int32_t>(taps.size() / 2);
  std::vector<bool> seen(taps.size(), false);
  for (const auto& t : taps) {
    if (t.dy != 0 || t.dx < -r || t.dx > r || seen[std::size_t(t.dx + r)] || std::abs(t.weight - taps[0].weight) > 1e-5f * taps[0].weight) return false;
    seen[std::size_t(t.dx + r)] = true;
  }
  return true;
}

struct ScipyPeer {
  FILE* to = nullptr;
  FILE* from = nullptr;
  pid_t pid = -1;
  std::string dir;

  bool start(const std::vector<blur::MotionTap>& taps) {
    char tmpl[] = "/tmp/brevanto-blur-peers-XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    dir = tmpl;
    const auto& bytes = peer_picture::picture().bytes;
    std::vector<float> f(bytes.size());
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = float(bytes[i]) / 255.0f;
    std::int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    for (const auto& t : taps) x0 = std::min(x0, t.dx), x1 = std::max(x1, t.dx), y0 = std::min(y0, t.dy), y1 = std::max(y1, t.dy);
    // Symmetric box, so the kernel's centre is the zero offset as ndimage places it.
    const std::int32_t rx = std::max(-x0, x1), ry = std::max(-y0, y1), kw = 2 * rx + 1, kh = 2 * ry + 1;
    std::vector<float> k(std::size_t(kw) * kh, 0.0f);
    for (const auto& t : taps) k[std::size_t(t.dy + ry) * kw + (t.dx + rx)] += t.weight;
    std::ofstream(dir + "/picture.f32", std::ios::binary).write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size() * 4));
    std::ofstream(dir + "/kernel.f32", std::ios::binary).write(reinterpret_cast<const char*>(k.data()), std::streamsize(k.size() * 4));
    std::printf("  scipy kernel %d x %d (%zu taps)\n", kw, kh, taps.size());
    int in_pipe[2], out_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe)) return false;
    pid = fork();
    if (pid == 0) {
      dup2(in_pipe[0], 0);
      dup2(out_pipe[1], 1);
      close(in_pipe[1]);
      close(out_pipe[0]);
      const std::string script = std::string(BREVANTO_BENCH_DIR) + "/scipy_motion.py";
      const std::string pic = dir + "/picture.f32", ker = dir + "/kernel.f32";
      const std::string w = std::to_string(kW), h = std::to_string(kH), sw = std::to_string(kw), sh = std::to_string(kh);
      execl("/usr/bin/python3", "python3", script.c_str(), pic.c_str(), w.c_str(), h.c_str(), ker.c_str(), sw.c_str(),
            sh.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    to = fdopen(in_pipe[1], "w");
    from = fdopen(out_pipe[0], "r");
    char line[64] = {};
    return from && fgets(line, sizeof line, from) && std::string(line).starts_with("ready");
  }
  // what: "run" for the correlation, "running" for the running sum along the rows.
  Times run(const char* what = "run") {
    std::fprintf(to, "%s\n", what);
    std::fflush(to);
    Times t;
    char line[128] = {};
    if (!fgets(line, sizeof line, from) || std::sscanf(line, "%lf %lf", &t.wall, &t.cpu) != 2) return {};
    return t;
  }
  ~ScipyPeer() {
    if (to) std::fclose(to);
    if (from) std::fclose(from);
    if (pid > 0) {
      int status = 0;
      waitpid(pid, &status, 0);
    }
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
};

#if BREVANTO_BENCH_OPENCV
// The motion kernel and the picture as OpenCV takes them: the taps laid into their
// symmetric bounding box (centre at the zero offset, as ScipyPeer lays them), and the
// picture's 8-bit RGBA bytes.
struct CvMotion {
  cv::Mat src{kH, kW, CV_8UC4, const_cast<std::uint8_t*>(peer_picture::picture().bytes.data())};
  cv::Mat kernel;
  explicit CvMotion(const std::vector<blur::MotionTap>& taps) {
    std::int32_t rx = 0, ry = 0;
    for (const auto& t : taps) rx = std::max(rx, std::abs(t.dx)), ry = std::max(ry, std::abs(t.dy));
    kernel = cv::Mat::zeros(2 * ry + 1, 2 * rx + 1, CV_32F);
    for (const auto& t : taps) kernel.at<float>(t.dy + ry, t.dx + rx) += t.weight;
  }
  // One run on `threads` threads (bands of rows: OpenCV's filter engine has no threads of
  // its own, bench/cv_bands.hpp): the correlation, or (box) the running sum of the kernel's
  // width along the rows.
  Times run(int threads, bool box) const {
    cv::Mat out;
    const Times t = timed([&] {
      bench::cv_bands(src, out, CV_8UC4, threads, [&](const cv::Mat& a, cv::Mat& b) {
        if (box)
          cv::blur(a, b, cv::Size(kernel.cols, 1), cv::Point(-1, -1), cv::BORDER_CONSTANT);
        else
          cv::filter2D(a, b, -1, kernel, cv::Point(-1, -1), 0.0, cv::BORDER_CONSTANT);
      });
    });
    return out.empty() ? Times{} : t;
  }
};
#endif

}  // namespace
}  // namespace brevanto

int main(int argc, char** argv) {
  using namespace brevanto;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int threads = argc > 2 ? std::max(1, std::atoi(argv[2])) : peer_picture::threads();
  const std::string cases = argc > 3 ? argv[3] : "rsm";
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  MagickCoreGenesis(argv[0], MagickFalse);
  print_load("before");
  std::printf("%d threads (Brevanto and MagickCore), %d rounds\n", threads, rounds);
  peer_picture::picture();
  {
    MagickPicture mc(crop().bytes.data(), kCropW, kCropH);
    for (float amount : {10.0f, 30.0f}) {
      if (cases.find('r') == std::string::npos) break;
      const double ours = our_radial_samples(amount, 256.0f);
      std::size_t n = 0;
      double theirs = 0.0;
      const double angle = magick_angle_for(ours, n, theirs);
      std::printf("Radial Spin %.0f: our points %.4g, RotationalBlurImage %.2f degrees (n %zu) points %.4g\n", amount,
                  ours, angle, n, theirs);
      const FilterParams p = fk::RadialBlur{amount, RadialMethod::Spin, RadialQuality::Good, 0.5f, 0.5f};
      char name[96];
      std::snprintf(name, sizeof name, "Radial Spin %.0f / RotationalBlurImage", amount);
      compare(name, rounds, [&] { return run_ours(p, threads, &crop().surface, Rect{0, 0, kCropW, kCropH}); },
              [&] { return mc.run([&](const ::Image* in, ExceptionInfo* e) { return RotationalBlurImage(in, angle, e); }, threads); });
    }
    MagickPicture m;
    for (float r : {5.0f, 12.0f}) {
      if (cases.find('s') == std::string::npos) break;
      const FilterParams p = fk::SurfaceBlur{r, 15.0f};
      char name[96];
      std::snprintf(name, sizeof name, "Surface Blur r %.0f / SelectiveBlurImage", r);
      compare(name, rounds, [&] { return run_ours(p, threads); }, [&] {
        return m.run([&](const ::Image* in, ExceptionInfo* e) {
          return SelectiveBlurImage(in, r, r / 2.0, 15.0 / 255.0 * QuantumRange, e);
        }, threads);
      });
    }
  }
  for (float angle : {0.0f, 30.0f}) {
    if (cases.find('m') == std::string::npos) break;
    const std::vector<blur::MotionTap> taps = blur::motion_taps(angle, 20.0f);
    const FilterParams p = fk::MotionBlur{angle, 20.0f};
    char name[96];
    std::printf("Motion Blur 20 px at %.0f degrees:\n", angle);
    std::snprintf(name, sizeof name, "  1 thread / the float tiles' route");
    compare(name, rounds, [&] { return run_ours(p, 1); }, [&] { return run_ours(p, 1, nullptr, kArea, true); });
    std::snprintf(name, sizeof name, "  %d threads / the float tiles' route", threads);
    compare(name, rounds, [&] { return run_ours(p, threads); },
            [&] { return run_ours(p, threads, nullptr, kArea, true); });
#if BREVANTO_BENCH_OPENCV
    {
      const CvMotion cv_motion(taps);
      std::snprintf(name, sizeof name, "  1 thread / cv::filter2D");
      compare(name, rounds, [&] { return run_ours(p, 1); }, [&] { return cv_motion.run(1, false); });
      std::snprintf(name, sizeof name, "  %d threads / cv::filter2D", threads);
      compare(name, rounds, [&] { return run_ours(p, threads); }, [&] { return cv_motion.run(threads, false); });
      if (one_row_box(taps)) {
        std::snprintf(name, sizeof name, "  1 thread / cv::blur");
        compare(name, rounds, [&] { return run_ours(p, 1); }, [&] { return cv_motion.run(1, true); });
        std::snprintf(name, sizeof name, "  %d threads / cv::blur", threads);
        compare(name, rounds, [&] { return run_ours(p, threads); }, [&] { return cv_motion.run(threads, true); });
      }
    }
#endif
    ScipyPeer scipy;
    if (!scipy.start(taps)) {
      std::printf("  the scipy peer did not start (/usr/bin/python3 with scipy needed)\n");
      continue;
    }
    std::snprintf(name, sizeof name, "  1 thread / scipy.ndimage.correlate");
    compare(name, rounds, [&] { return run_ours(p, 1); }, [&] { return scipy.run(); });
    std::snprintf(name, sizeof name, "  %d threads / scipy.ndimage.correlate", threads);
    compare(name, rounds, [&] { return run_ours(p, threads); }, [&] { return scipy.run(); });
    // Where the line kernel is one row of equal weights (0 degrees), scipy's running sum
    // along the rows gives the same result in fewer operations: the fastest peer.
    if (one_row_box(taps)) {
      std::snprintf(name, sizeof name, "  1 thread / scipy.ndimage.uniform_filter1d");
      compare(name, rounds, [&] { return run_ours(p, 1); }, [&] { return scipy.run("running"); });
      std::snprintf(name, sizeof name, "  %d threads / scipy.ndimage.uniform_filter1d", threads);
      compare(name, rounds, [&] { return run_ours(p, threads); }, [&] { return scipy.run("running"); });
    } else {
      std::printf("  the kernel is not one row of equal weights: no running-sum form\n");
    }
  }
  print_load("after");
  MagickCoreTerminus();
  return 0;
}
