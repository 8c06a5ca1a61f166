// Photo merging beside OpenCV, in one run: detect_many of one 1200 x 1200 picture (800
// corners with descriptors) beside cv::ORB for 800 features; Vezuzovare's job on three
// overlapping 2000 x 1500 photographs (align, warp, seam-blend) beside cv::Stitcher in
// PANORAMA mode on the same 8-bit pictures; Auto-Align's feature registration and warps of
// five 2000 x 1500 layers beside OpenCV's ORB, brute-force matching, findHomography (RANSAC)
// and warpPerspective of each layer onto the first. Nothing asserts a speed; the ratios are
// read from the runs.
#include <benchmark/benchmark.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <random>
#include <vector>

#include "bench_scale.hpp"
#include "algo/panorama/motion.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "engine/commands/photo_merge/photo_images.hpp"
#include "engine/commands/photo_merge/panorama.hpp"
#include "engine/jobs/job_ctx.hpp"

namespace brevanto {
namespace {

// The scale of the pictures below: the benchmarks' scale (bench_scale.hpp), but no smaller
// than a quarter, below which the peers' stitchers find too little detail to run at all.
double photo_scale() { return std::max(bench_scale::scale(), 0.25); }
// A side, an offset or a place of the pictures below at that scale: the figures as written
// at scale 1.
int sz(int n) { return int(std::lround(double(n) * photo_scale())); }

// A scene of overlapping grey rectangles over a gradient, w x h, values 0..1.
std::vector<float> scene(int w, int h, unsigned seed) {
  std::vector<float> p(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[std::size_t(y) * w + x] = 0.3f + 0.2f * float(x) / float(w) + 0.1f * float(y) / float(h);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (int r = 0; r < w * h / 900; ++r) {
    const int x0 = int(u(rng) * float(w)), y0 = int(u(rng) * float(h));
    const int rw = 4 + int(u(rng) * 40.0f), rh = 4 + int(u(rng) * 40.0f);
    const float v = 0.05f + 0.9f * u(rng);
    for (int y = y0; y < std::min(h, y0 + rh); ++y)
      for (int x = x0; x < std::min(w, x0 + rw); ++x) p[std::size_t(y) * w + x] = v;
  }
  return p;
}

// The w x h window of the scene from (x0, y0), as an 8-bit grey picture.
cv::Mat window(const std::vector<float>& s, int sw, int x0, int y0, int w, int h) {
  cv::Mat m(h, w, CV_8UC1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) m.at<std::uint8_t>(y, x) = std::uint8_t(std::lround(s[std::size_t(y + y0) * sw + x + x0] * 255.0f));
  return m;
}

Surface surface_of(const cv::Mat& grey) {
  Surface out(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  std::vector<float> px(std::size_t(grey.cols) * grey.rows * 4);
  for (int y = 0; y < grey.rows; ++y)
    for (int x = 0; x < grey.cols; ++x) {
      const float v = float(grey.at<std::uint8_t>(y, x)) / 255.0f;
      float* p = &px[(std::size_t(y) * grey.cols + x) * 4];
      p[0] = v, p[1] = 0.7f * v + 0.1f, p[2] = 1.0f - v, p[3] = 1.0f;
    }
  out.write_region(Rect{0, 0, grey.cols, grey.rows}, px);
  return out;
}

cv::Mat colour_of(const cv::Mat& grey) {
  cv::Mat out(grey.rows, grey.cols, CV_8UC3);
  for (int y = 0; y < grey.rows; ++y)
    for (int x = 0; x < grey.cols; ++x) {
      const float v = float(grey.at<std::uint8_t>(y, x)) / 255.0f;
      out.at<cv::Vec3b>(y, x) = cv::Vec3b(std::uint8_t(std::lround((1.0f - v) * 255)),
                                          std::uint8_t(std::lround((0.7f * v + 0.1f) * 255)), std::uint8_t(std::lround(v * 255)));
    }
  return out;
}

void BM_DetectMany1200(benchmark::State& state) {
  const std::vector<float> s = scene(sz(1200), sz(1200), 1);
  const std::vector<panorama::LumaImage> one{panorama::LumaImage{s, std::size_t(sz(1200)), std::size_t(sz(1200)), std::nullopt}};
  for (auto _ : state) benchmark::DoNotOptimize(panorama::detect_many(one, 800));
}
BENCHMARK(BM_DetectMany1200)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CvOrb1200(benchmark::State& state) {
  const cv::Mat m = window(scene(sz(1200), sz(1200), 1), sz(1200), 0, 0, sz(1200), sz(1200));
  auto orb = cv::ORB::create(800);
  for (auto _ : state) {
    std::vector<cv::KeyPoint> kp;
    cv::Mat d;
    orb->detectAndCompute(m, cv::noArray(), kp, d);
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_CvOrb1200)->Unit(benchmark::kMillisecond)->Iterations(5);

// Three 2000 x 1500 windows 1400 pixels apart of a 4800 x 1600 scene.
std::vector<cv::Mat> three_photos() {
  const std::vector<float> s = scene(sz(4800), sz(1600), 2);
  return {window(s, sz(4800), 0, sz(50), sz(2000), sz(1500)), window(s, sz(4800), sz(1400), sz(30), sz(2000), sz(1500)), window(s, sz(4800), sz(2800), sz(60), sz(2000), sz(1500))};
}

void BM_VezuzovareThree2000x1500(benchmark::State& state) {
  photo_cmds::VezuzovareJob job;
  int k = 0;
  for (const cv::Mat& m : three_photos())
    job.sources.push_back(photo_cmds::Source{{}, "p" + std::to_string(++k), surface_of(m), std::size_t(sz(2000)), std::size_t(sz(1500))});
  job.name = "P";
  for (auto _ : state) {
    job.started = std::chrono::steady_clock::now();
    JobCtx ctx;
    auto r = photo_cmds::vezuzovare_job(job, ctx);
    if (!r) state.SkipWithError(r.error().message().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_VezuzovareThree2000x1500)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_CvStitcherThree2000x1500(benchmark::State& state) {
  std::vector<cv::Mat> photos;
  for (const cv::Mat& m : three_photos()) photos.push_back(colour_of(m));
  for (auto _ : state) {
    auto stitcher = cv::Stitcher::create(cv::Stitcher::PANORAMA);
    cv::Mat pano;
    const auto status = stitcher->stitch(photos, pano);
    if (status != cv::Stitcher::OK) state.SkipWithError("cv::Stitcher failed");
    benchmark::DoNotOptimize(pano);
  }
}
BENCHMARK(BM_CvStitcherThree2000x1500)->Unit(benchmark::kMillisecond)->Iterations(2);

// The Hugin chain on the same three photographs, each tool its own process: pto_gen, cpfind,
// autooptimiser, nona and enblend (hugin-tools and enblend, benchmark-only peers).
void BM_HuginChainThree2000x1500(benchmark::State& state) {
  if (!std::filesystem::exists("/usr/bin/cpfind") || !std::filesystem::exists("/usr/bin/enblend")) {
    state.SkipWithError("hugin-tools or enblend is not installed");
    return;
  }
  testing::TempDir dir;
  std::vector<std::string> files;
  int k = 0;
  for (const cv::Mat& m : three_photos()) {
    files.push_back((dir.path / ("p" + std::to_string(++k) + ".tif")).string());
    cv::imwrite(files.back(), colour_of(m));
  }
  const std::string pto = (dir.path / "p.pto").string(), out = (dir.path / "warped").string();
  for (auto _ : state) {
    std::vector<std::string> gen{"/usr/bin/pto_gen", "-o", pto};
    gen.insert(gen.end(), files.begin(), files.end());
    bool ok = testing::run_tool(gen).status == 0;
    ok = ok && testing::run_tool({"/usr/bin/cpfind", "-o", pto, pto}).status == 0;
    ok = ok && testing::run_tool({"/usr/bin/autooptimiser", "-a", "-m", "-l", "-s", "-o", pto, pto}).status == 0;
    ok = ok && testing::run_tool({"/usr/bin/nona", "-m", "TIFF_m", "-o", out, pto}).status == 0;
    std::vector<std::string> blend{"/usr/bin/enblend", "-o", (dir.path / "pano.tif").string()};
    for (int i = 0; i < 3; ++i) blend.push_back(out + "000" + std::to_string(i) + ".tif");
    ok = ok && testing::run_tool(blend).status == 0;
    if (!ok) state.SkipWithError("a Hugin tool failed");
  }
}
BENCHMARK(BM_HuginChainThree2000x1500)->Unit(benchmark::kMillisecond)->Iterations(1);

// Five layers of one 2200 x 1700 scene, each shifted a little and turned by up to a degree.
std::vector<cv::Mat> five_layers() {
  const std::vector<float> s = scene(sz(2200), sz(1700), 3);
  const cv::Mat base = window(s, sz(2200), 0, 0, sz(2200), sz(1700));
  std::vector<cv::Mat> out;
  for (int k = 0; k < 5; ++k) {
    cv::Mat rot = cv::getRotationMatrix2D(cv::Point2f(sz(1100), sz(850)), 0.25 * k, 1.0);
    rot.at<double>(0, 2) += 7.0 * k * photo_scale() - sz(100);
    rot.at<double>(1, 2) += -5.0 * k * photo_scale() - sz(100);
    cv::Mat layer;
    cv::warpAffine(base, layer, rot, cv::Size(sz(2000), sz(1500)), cv::INTER_LINEAR);
    out.push_back(layer);
  }
  return out;
}

void BM_AutoAlignFive2000x1500(benchmark::State& state) {
  std::vector<Surface> layers;
  for (const cv::Mat& m : five_layers()) layers.push_back(surface_of(m));
  std::vector<photo_cmds::RegSource> sources;
  for (const Surface& s : layers) sources.push_back({&s, Rect{0, 0, sz(2000), sz(1500)}});
  for (auto _ : state) {
    auto a = photo_cmds::register_(sources, panorama::Layout::Auto, 0, false, 0, 0.0);
    if (!a) {
      state.SkipWithError("no alignment");
      break;
    }
    for (std::size_t k = 1; k < layers.size(); ++k)
      if (a->placements[k])
        benchmark::DoNotOptimize(photo_cmds::warp_placed(layers[k], Rect{0, 0, sz(2000), sz(1500)}, *a->placements[k],
                                                         transform::Interp::Bicubic, 0.0, 0.0));
  }
}
BENCHMARK(BM_AutoAlignFive2000x1500)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_CvOrbAlignFive2000x1500(benchmark::State& state) {
  const std::vector<cv::Mat> layers = five_layers();
  for (auto _ : state) {
    auto orb = cv::ORB::create(800);
    std::vector<std::vector<cv::KeyPoint>> kp(layers.size());
    std::vector<cv::Mat> d(layers.size());
    for (std::size_t k = 0; k < layers.size(); ++k) orb->detectAndCompute(layers[k], cv::noArray(), kp[k], d[k]);
    cv::BFMatcher matcher(cv::NORM_HAMMING, true);
    for (std::size_t k = 1; k < layers.size(); ++k) {
      std::vector<cv::DMatch> m;
      matcher.match(d[k], d[0], m);
      std::vector<cv::Point2f> a, b;
      for (const cv::DMatch& x : m) {
        a.push_back(kp[k][std::size_t(x.queryIdx)].pt);
        b.push_back(kp[0][std::size_t(x.trainIdx)].pt);
      }
      const cv::Mat h = cv::findHomography(a, b, cv::RANSAC, 3.0);
      cv::Mat out;
      if (!h.empty()) cv::warpPerspective(colour_of(layers[k]), out, h, cv::Size(sz(2000), sz(1500)), cv::INTER_CUBIC);
      benchmark::DoNotOptimize(out);
    }
  }
}
BENCHMARK(BM_CvOrbAlignFive2000x1500)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace brevanto
