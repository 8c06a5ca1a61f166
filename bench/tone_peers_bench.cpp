// Tone adjustments on a 4000 x 3000 RGBA8 layer, as the destructive adjustment applies
// them (pixels::adjust_surface on a copy that shares the layer's tiles), beside peers
// measured in the same run, at 1 and 6 threads:
//   Levels, Curves, Brightness/Contrast, Posterize against a plain lookup-table loop (one
//     256-entry table per channel taken from the adjusted result of every code, so the
//     output is the same bytes; read from the source and written to a second buffer, held
//     across runs as our routes' tiles are by the tile-block pool), rows split over the same
//     threads; the same loop into a fresh buffer every run is listed beside;
//   Hue/Saturation (hue +36 degrees, saturation +50) against MagickCore's ModulateImage
//     "100,150,120" (HSL: brightness unchanged, saturation times 1.5, hue +36 degrees) on a
//     clone of the same picture made off the clock, on the same number of OpenMP threads;
//   the per-tile float route the faster routes replace (pixels::adjusted per tile), timed
//     beside each, as the before figure;
//   the compositor's route for an adjustment layer (apply_to_buffer region by region on
//     float buffers), with its tables reused from region to region and, as the before
//     figure, rebuilt for every region;
//   the compositor itself: a document of the picture as a pixel layer under the adjustment
//     as an adjustment layer, rendered tile by tile (256 x 256, as the canvas asks for the
//     view's tiles) with one render context kept across tiles and runs, and the same
//     document without the adjustment layer beside it, so the adjustment's own share is the
//     difference of the two; for Levels and Curves the same two renders are also timed
//     beside vips_maplut of the held picture through the same 256-entry tables, on the same
//     number of vips threads, its result computed into memory (vips' operation cache off,
//     so every run does the work);
//   16-bit documents: the same picture as a 16-bit RGBA layer (each byte widened to 16
//     bits, with grain in the low bits, so that the samples are not all 8-bit codes), and
//     for Levels and Curves the compositor's render of it with the adjustment as an
//     adjustment layer above it (the document 16-bit), the same document without the
//     adjustment layer, and the float route an adjustment layer takes in the compositor
//     when nothing takes the pair in one pass (the layer's samples decoded into float
//     regions, the adjustment applied to them at 16 bits, as the before figure), against a
//     plain lookup-table loop over the same 16-bit samples (one 65,536-entry table per
//     colour channel from the adjusted result of every sample, alpha copied) into a
//     second buffer held across runs.
//   the adjustment dialog's live preview (Levels and Curves, 8- and 16-bit documents): the
//     document the dialog shows, built as it builds it (the adjustment as a layer directly
//     above the pixel layer, clipped to it, without a selection and with a feathered
//     elliptical selection as its mask), rendered tile by tile as above, beside vips_maplut
//     of the whole picture through the same tables (256 entries for 8 bits, 65,536 for the
//     16-bit samples), on the same number of threads;
// Each round runs the project's case and the peer alternately; the printed ratio is the
// median over the rounds of project / peer, wall and CPU time (below 1 = faster). The load
// average is printed before and after. Nothing here asserts on timings.
#include <tbb/global_control.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_scale.hpp"
#include "base/parallel.hpp"
#include "color/pixel.hpp"
#include "compose/adjust/adjust.hpp"
#include "compose/core/buffer.hpp"
#include "compose/core/render_context.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "doc/adjust/adjustment.hpp"
#include "engine/pixels/pixels.hpp"
#include "raster/surface.hpp"

#include <magick/MagickCore.h>

#include "vips_pixels.hpp"

namespace brevanto {
namespace {

const std::int32_t kWidth = bench_scale::scaled<std::int32_t>(4000);
const std::int32_t kHeight = bench_scale::scaled<std::int32_t>(3000);
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
const auto kMode = static_cast<std::uint32_t>(ColorMode::Rgb);
const int kRounds = bench_scale::scaled(7, 1);
const Rect kWhole{0, 0, kWidth, kHeight};

// Smooth colour gradients with a little grain: closer to a photo than pure noise.
const std::vector<std::uint8_t>& source_bytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(kWidth) * kHeight * 4);
    std::mt19937 rng(42);
    std::size_t i = 0;
    for (std::int32_t y = 0; y < kHeight; ++y) {
      for (std::int32_t x = 0; x < kWidth; ++x) {
        const float fx = static_cast<float>(x) / kWidth, fy = static_cast<float>(y) / kHeight;
        const float base[3] = {fx, fy, 0.5f + 0.5f * std::sin(6.0f * fx + 4.0f * fy)};
        for (float b : base) {
          const float grain = static_cast<float>(static_cast<int>(rng() % 9) - 4);
          px[i++] = static_cast<std::uint8_t>(std::clamp(std::round(b * 255.0f) + grain, 0.0f, 255.0f));
        }
        px[i++] = 255;
      }
    }
    return px;
  }();
  return bytes;
}

const Surface& source() {
  static const Surface s = Surface::from_interleaved(kRgba8, Rect{0, 0, kWidth, kHeight}, source_bytes());
  return s;
}

constexpr PixelFormat kRgba16{ColorMode::Rgb, SampleType::U16, true};

// The picture's bytes widened to 16-bit samples (k * 257), colours with grain of up to
// +-96 in the low bits; alpha stays opaque.
const std::vector<std::uint16_t>& source_samples16() {
  static const std::vector<std::uint16_t> samples = [] {
    const std::vector<std::uint8_t>& bytes = source_bytes();
    std::vector<std::uint16_t> s(bytes.size());
    std::mt19937 rng(7);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const int wide = bytes[i] * 257;
      const int grain = i % 4 == 3 ? 0 : static_cast<int>(rng() % 193) - 96;
      s[i] = static_cast<std::uint16_t>(std::clamp(wide + grain, 0, 65535));
    }
    return s;
  }();
  return samples;
}

const Surface& source16() {
  static const Surface s = [] {
    const std::vector<std::uint16_t>& samples = source_samples16();
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      bytes[2 * i] = static_cast<std::uint8_t>(samples[i] & 0xff);
      bytes[2 * i + 1] = static_cast<std::uint8_t>(samples[i] >> 8);
    }
    return Surface::from_interleaved(kRgba16, Rect{0, 0, kWidth, kHeight}, bytes);
  }();
  return s;
}

adjust::Adjustment levels() {
  adjust::Levels lv;
  lv.master = {0.05f, 0.92f, 1.6f, 0.02f, 0.98f};
  lv.per_channel[0] = {0.0f, 1.0f, 0.8f, 0.0f, 1.0f};
  lv.per_channel[2] = {0.1f, 1.0f, 1.2f, 0.0f, 0.95f};
  return lv;
}

adjust::Adjustment curves() {
  adjust::Curves cv;
  cv.master = {{0, 0}, {0.25f, 0.18f}, {0.75f, 0.85f}, {1, 1}};
  cv.per_channel[0] = {{0, 0.05f}, {0.5f, 0.55f}, {1, 1}};
  return cv;
}

adjust::Adjustment brightness_contrast() {
  adjust::BrightnessContrast bc;
  bc.brightness = 30.0f;
  bc.contrast = 25.0f;
  return bc;
}

adjust::Adjustment posterize() {
  adjust::Posterize p;
  p.levels = 6;
  return p;
}

adjust::Adjustment hue_saturation() {
  adjust::HueSaturation hs;
  hs.hue = 36.0f;
  hs.saturation = 50.0f;
  return hs;
}

struct Times {
  double wall = 0.0;  // seconds
  double cpu = 0.0;   // seconds of process CPU time
};

double cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

Times timed(const std::function<void()>& f) {
  const double c0 = cpu_now();
  const auto w0 = std::chrono::steady_clock::now();
  f();
  const auto w1 = std::chrono::steady_clock::now();
  return {std::chrono::duration<double>(w1 - w0).count(), cpu_now() - c0};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1.0 : v[v.size() / 2];
}

void print_load(const char* when) {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) == 3)
    std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

// The destructive route: a copy sharing the source's tiles, adjusted.
void ours(const adjust::Adjustment& a) {
  Surface copy = source();
  pixels::adjust_surface(copy, a, nullptr, kMode);
  if (copy.tiles.size() == 0) std::puts("no tiles");
}

// The per-tile float route: read, adjust, blend, write back.
void per_tile_route(const adjust::Adjustment& a) {
  Surface copy = source();
  std::vector<TilePair> taken = copy.take_tiles(kWhole);
  parallel::for_each_index(taken.size(), 1, [&](std::size_t i) {
    const TileCoord c = taken[i].first;
    Surface scratch(kRgba8);
    scratch.put_tile(c, std::move(taken[i].second));
    const Rect region = Rect::intersect(c.rect(), kWhole);
    scratch.write_region(region, pixels::adjusted(scratch, region, a, nullptr, kMode));
    taken[i].second = scratch.tiles.take(c);
  });
  copy.put_tiles(taken);
}

// The compositor's route for an adjustment layer: float RGBA regions of one tile each, the
// layer's pixels decoded into them as the compositor reads a pixel layer (read_rgba_into),
// the adjustment applied to each. Each worker's region buffer is held across regions and
// runs, as the compositor's scratch list holds its working buffers and the lookup table's
// output is held. `rebuild` alternates two settings that differ only in a field an RGB
// adjustment never reads, so no region finds the previous region's tables.
void compositor_route(const adjust::Adjustment& a, bool rebuild, const Surface& src = source(),
                      SampleType depth = SampleType::U8) {
  adjust::Adjustment other = a;
  if (auto* lv = std::get_if<adjust::Levels>(&other.value)) lv->black.out_black = -0.0f;
  if (auto* cv = std::get_if<adjust::Curves>(&other.value)) cv->black = {{0, 0}, {1, 1}};
  std::vector<Rect> regions;
  for (const auto& [c, tile] : src.tiles) regions.push_back(Rect::intersect(c.rect(), kWhole));
  parallel::for_each_index(regions.size(), 1, [&](std::size_t i) {
    const Rect r = regions[i];
    thread_local Buffer buf;
    buf.rect = r;
    buf.pixels.resize(static_cast<std::size_t>(r.width()) * static_cast<std::size_t>(r.height()));
    src.read_rgba_into(r, std::span<Px>(buf.pixels.data(), buf.pixels.size()));
    adjust::apply_to_buffer(rebuild && i % 2 ? other : a, buf, std::nullopt, depth);
  });
}

// The picture as a pixel layer, with the adjustment as an adjustment layer over it when
// one is given.
std::shared_ptr<const Document> document_of(const adjust::Adjustment* a, bool deep = false) {
  auto doc = std::make_shared<Document>(Document::create("bench", kWidth, kHeight, ColorMode::Rgb,
                                                         deep ? SampleType::U16 : SampleType::U8));
  Layer layer = Layer::raster("Layer 1", deep ? kRgba16 : kRgba8);
  layer.content.get<Surface>() = deep ? source16() : source();
  doc->layers.push_back(std::move(layer));
  if (a != nullptr) doc->layers.push_back(Layer::create("Adjustment", LayerContent(*a)));
  return doc;
}

// The document rendered tile by tile through the compositor's front door, each tile's
// buffer dropped as the canvas drops it once uploaded.
void render_tiles(const Document& doc, const Ctx& ctx) {
  std::vector<Rect> regions;
  for (const auto& [c, tile] : source().tiles) regions.push_back(Rect::intersect(c.rect(), kWhole));
  parallel::for_each_index(regions.size(), 1, [&](std::size_t i) {
    const RenderResult r = render_tiled_with(doc, regions[i], 256, ctx);
    if (!r || r->pixels.empty()) std::puts("render failed");
  });
}

// The adjustment dialog's live preview of the picture, its document built as the dialog
// builds it (adjust_preview::base_document): the pixel layer, and directly above it an
// adjustment layer clipped to it at opacity and fill 1, masked by the selection when there
// is one (the selection's surface as an enabled mask, density 1, no feather).
std::shared_ptr<const Document> preview_document_of(const adjust::Adjustment& a, bool deep,
                                                    const Surface* selection) {
  auto doc = std::const_pointer_cast<Document>(document_of(nullptr, deep));
  if (selection != nullptr) doc->selection = *selection;
  Layer layer = Layer::create("Adjustment Preview", LayerContent(a));
  layer.visible = true;
  layer.opacity = 1.0f;
  layer.fill_opacity = 1.0f;
  layer.clipped = true;
  if (doc->selection) {
    LayerMask mask;
    mask.surface = *doc->selection;
    mask.enabled = true;
    mask.density = 1.0f;
    mask.feather = 0.0f;
    layer.mask = std::move(mask);
  }
  doc->layers.push_back(std::move(layer));
  return doc;
}

// A feathered elliptical selection over the middle of the canvas: 255 inside, 0 outside,
// a ramp 48 pixels wide across its edge.
const Surface& selection_mask() {
  static const Surface s = [] {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(kWidth) * kHeight);
    const double cx = kWidth / 2.0, cy = kHeight / 2.0, rx = kWidth * 0.4, ry = kHeight * 0.4;
    const double ramp = 48.0 / std::min(rx, ry);
    for (std::int32_t y = 0; y < kHeight; ++y)
      for (std::int32_t x = 0; x < kWidth; ++x) {
        const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
        const double d = std::sqrt(dx * dx + dy * dy);
        const double v = std::clamp((1.0 - d) / ramp + 0.5, 0.0, 1.0);
        px[static_cast<std::size_t>(y) * kWidth + x] = static_cast<std::uint8_t>(std::lround(v * 255.0));
      }
    return Surface::from_interleaved(PixelFormat{ColorMode::Grayscale, SampleType::U8, false},
                                     Rect{0, 0, kWidth, kHeight}, px);
  }();
  return s;
}

// One 256-entry table per channel: the adjusted result of every code.
std::array<std::array<std::uint8_t, 256>, 4> code_tables(const adjust::Adjustment& a) {
  std::array<std::array<std::uint8_t, 256>, 4> lut{};
  std::vector<std::uint8_t> ramp(256 * 4);
  for (std::size_t k = 0; k < 256; ++k)
    for (std::size_t c = 0; c < 4; ++c) ramp[k * 4 + c] = c == 3 ? 255 : static_cast<std::uint8_t>(k);
  Surface probe = Surface::from_interleaved(kRgba8, Rect{0, 0, 256, 1}, ramp);
  const Rect r{0, 0, 256, 1};
  probe.write_region(r, pixels::adjusted(probe, r, a, nullptr, kMode));
  const std::vector<std::uint8_t> out = probe.to_interleaved(r);
  for (std::size_t k = 0; k < 256; ++k)
    for (std::size_t c = 0; c < 4; ++c) lut[c][k] = c == 3 ? static_cast<std::uint8_t>(k) : out[k * 4 + c];
  return lut;
}

// One 65,536-entry table per colour channel: the adjusted result of every 16-bit sample
// (at 16 bits, as a 16-bit document adjusts it), encoded back to a sample.
std::vector<std::uint16_t> sample_tables(const adjust::Adjustment& a) {
  constexpr std::size_t kSamples = 65536;
  Buffer ramp(Rect{0, 0, static_cast<std::int32_t>(kSamples), 1});
  for (std::size_t k = 0; k < kSamples; ++k) {
    const float v = decode_sample_u16(static_cast<std::uint16_t>(k));
    ramp.pixels[k] = Px{v, v, v, 1.0f};
  }
  adjust::apply_to_buffer(a, ramp, std::nullopt, SampleType::U16);
  std::vector<std::uint16_t> lut(3 * kSamples);
  for (std::size_t c = 0; c < 3; ++c)
    for (std::size_t k = 0; k < kSamples; ++k) lut[c * kSamples + k] = encode_sample_u16(ramp.pixels[k][c]);
  return lut;
}

// The peer of a 16-bit document: the three colour tables over the samples, alpha copied.
void lookup_loop16(const std::vector<std::uint16_t>& lut, std::vector<std::uint16_t>& dst) {
  const std::vector<std::uint16_t>& src = source_samples16();
  if (dst.size() != src.size()) dst.resize(src.size());
  const std::size_t row = static_cast<std::size_t>(kWidth) * 4;
  parallel::for_ranges(kHeight, 16, [&](std::size_t y0, std::size_t y1) {
    const std::uint16_t* r = lut.data();
    const std::uint16_t* g = r + 65536;
    const std::uint16_t* b = g + 65536;
    const std::uint16_t* s = src.data() + y0 * row;
    std::uint16_t* d = dst.data() + y0 * row;
    for (std::size_t i = 0, n = (y1 - y0) * row; i < n; i += 4) {
      d[i] = r[s[i]];
      d[i + 1] = g[s[i + 1]];
      d[i + 2] = b[s[i + 2]];
      d[i + 3] = s[i + 3];
    }
  });
}

void lookup_loop(const std::array<std::array<std::uint8_t, 256>, 4>& lut, std::vector<std::uint8_t>& dst) {
  const std::vector<std::uint8_t>& src = source_bytes();
  // A fresh output of its own unless one is held.
  if (dst.size() != src.size()) dst.resize(src.size());
  const std::size_t row = static_cast<std::size_t>(kWidth) * 4;
  parallel::for_ranges(kHeight, 16, [&](std::size_t y0, std::size_t y1) {
    // Local pointers and tables: byte stores may alias anything, so reading through the
    // vectors would reload their pointers after every store.
    const auto tables = lut;
    const std::uint8_t* s = src.data() + y0 * row;
    std::uint8_t* d = dst.data() + y0 * row;
    for (std::size_t i = 0, n = (y1 - y0) * row; i < n; i += 4) {
      d[i] = tables[0][s[i]];
      d[i + 1] = tables[1][s[i + 1]];
      d[i + 2] = tables[2][s[i + 2]];
      d[i + 3] = tables[3][s[i + 3]];
    }
  });
}

// The tables as a 256 x 1 image of four bands, vips_maplut's lookup table.
VipsImage* lut_image(const std::array<std::array<std::uint8_t, 256>, 4>& lut) {
  std::vector<std::uint8_t> bytes(256 * 4);
  for (std::size_t k = 0; k < 256; ++k)
    for (std::size_t c = 0; c < 4; ++c) bytes[k * 4 + c] = lut[c][k];
  return vips_image_new_from_memory_copy(bytes.data(), bytes.size(), 256, 1, 4, VIPS_FORMAT_UCHAR);
}

// The 16-bit tables as a 65,536 x 1 image of four 16-bit bands (alpha unchanged).
VipsImage* lut_image16(const std::vector<std::uint16_t>& lut) {
  std::vector<std::uint16_t> samples(65536 * 4);
  for (std::size_t k = 0; k < 65536; ++k) {
    for (std::size_t c = 0; c < 3; ++c) samples[k * 4 + c] = lut[c * 65536 + k];
    samples[k * 4 + 3] = static_cast<std::uint16_t>(k);
  }
  return vips_image_new_from_memory_copy(samples.data(), samples.size() * 2, 65536, 1, 4, VIPS_FORMAT_USHORT);
}

void vips_lookup(VipsImage* picture, VipsImage* lut) {
  VipsImage* out = nullptr;
  if (vips_maplut(picture, &out, lut, nullptr) != 0 || !bench::compute_and_drop(out))
    std::puts("vips_maplut failed");
}

// Median ratios of the cases in `ours_cases` to the peer, over alternating rounds.
// `peer_setup`, when given, runs before each run of the peer, off its clock.
void compare(const char* name, int threads, std::vector<std::pair<const char*, std::function<void()>>> cases,
             const char* peer_name, const std::function<void()>& peer,
             const std::function<void()>& peer_setup = {}) {
  // TONE_FIRST_ONLY set: the project's first case alone beside the peer (for profiling).
  if (std::getenv("TONE_FIRST_ONLY")) cases.resize(1);
  // TONE_CASE set: the project's case of that printed name alone beside the peer.
  if (const char* only_case = std::getenv("TONE_CASE"))
    std::erase_if(cases, [&](const auto& c) { return std::string(c.first) != only_case; });
  std::vector<std::vector<double>> wall(cases.size()), cpu(cases.size()), ms(cases.size());
  std::vector<double> peer_ms;
  if (peer_setup) peer_setup();
  peer();  // warm-up: tables, page faults of the first allocation
  for (const auto& c : cases) c.second();
  for (int round = 0; round < kRounds; ++round) {
    std::vector<Times> t;
    for (const auto& c : cases) t.push_back(timed(c.second));
    if (peer_setup) peer_setup();
    const Times p = timed(peer);
    peer_ms.push_back(p.wall * 1e3);
    for (std::size_t k = 0; k < cases.size(); ++k) {
      wall[k].push_back(t[k].wall / p.wall);
      cpu[k].push_back(t[k].cpu / p.cpu);
      ms[k].push_back(t[k].wall * 1e3);
    }
  }
  std::printf("%-20s %d thread(s): %s %.1f ms\n", name, threads, peer_name, median(peer_ms));
  for (std::size_t k = 0; k < cases.size(); ++k)
    std::printf("    %-28s %8.1f ms   ratio wall %.2f  CPU %.2f\n", cases[k].first, median(ms[k]),
                median(wall[k]), median(cpu[k]));
  std::fflush(stdout);
}

}  // namespace
}  // namespace brevanto

// Optional arguments: the one kind to measure (its printed name) and the one thread count.
int main(int argc, char** argv) {
  using namespace brevanto;
  const std::string only = argc > 1 ? argv[1] : "";
  const int only_threads = argc > 2 ? std::atoi(argv[2]) : 0;
  MagickCoreGenesis(nullptr, MagickFalse);
  if (VIPS_INIT(argv[0]) != 0) {
    std::puts("vips failed to start");
    return 1;
  }
  vips_cache_set_max(0);
  print_load("before");
  source();
  std::vector<std::uint8_t> dst(source_bytes().size());
  ExceptionInfo* e = AcquireExceptionInfo();
  ::Image* picture = ConstituteImage(kWidth, kHeight, "RGBA", CharPixel, source_bytes().data(), e);
  if (picture == nullptr) {
    std::puts("ConstituteImage failed");
    return 1;
  }
  const std::pair<const char*, adjust::Adjustment> table_kinds[] = {
      {"Levels", levels()},
      {"Curves", curves()},
      {"Brightness/Contrast", brightness_contrast()},
      {"Posterize", posterize()},
  };
  VipsImage* vips_picture = vips_image_new_from_memory(source_bytes().data(), source_bytes().size(), kWidth,
                                                       kHeight, 4, VIPS_FORMAT_UCHAR);
  if (vips_picture == nullptr) {
    std::puts("vips_image_new_from_memory failed");
    return 1;
  }
  VipsImage* vips_picture16 = vips_image_new_from_memory(
      source_samples16().data(), source_samples16().size() * 2, kWidth, kHeight, 4, VIPS_FORMAT_USHORT);
  if (vips_picture16 == nullptr) {
    std::puts("vips_image_new_from_memory failed");
    return 1;
  }
  for (int threads : {1, 6}) {
    if (only_threads > 0 && threads != only_threads) continue;
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
    vips_concurrency_set(threads);
    SetMagickResourceLimit(ThreadResource, static_cast<MagickSizeType>(threads));
    for (const auto& [name, a] : table_kinds) {
      if (!only.empty() && only != name) continue;
      const auto lut = code_tables(a);
      std::vector<std::pair<const char*, std::function<void()>>> cases = {
          {"adjust_surface", [&] { ours(a); }},
          {"per-tile float route", [&] { per_tile_route(a); }},
      };
      std::shared_ptr<const Document> with_layer, without_layer;
      std::unique_ptr<Ctx> with_ctx, without_ctx;
      if (a.get_if<adjust::Levels>() || a.get_if<adjust::Curves>()) {
        cases.push_back({"compositor, tables kept", [&] { compositor_route(a, false); }});
        cases.push_back({"compositor, tables rebuilt", [&] { compositor_route(a, true); }});
        with_layer = document_of(&a);
        without_layer = document_of(nullptr);
        with_ctx = render_context_for(with_layer);
        without_ctx = render_context_for(without_layer);
        cases.push_back({"render, adjustment layer", [&] { render_tiles(*with_layer, *with_ctx); }});
        cases.push_back({"render, pixel layer alone", [&] { render_tiles(*without_layer, *without_ctx); }});
      }
      // Our routes write tiles that the tile-block pool hands back from the run before (it
      // keeps up to 96 MiB, more than this picture's 48 MB), so the peer writes into one
      // output held across runs too; the same loop into a fresh output every run is listed
      // beside, as what fresh pages cost.
      cases.push_back({"lookup table, fresh output", [&] {
                         std::vector<std::uint8_t> fresh;
                         lookup_loop(lut, fresh);
                       }});
      compare(name, threads, cases, "lookup table (output held)", [&] { lookup_loop(lut, dst); });
      if (with_layer) {
        VipsImage* vips_lut = lut_image(lut);
        const std::string vs = std::string(name) + " layer";
        compare(vs.c_str(), threads,
                {{"render, adjustment layer", [&] { render_tiles(*with_layer, *with_ctx); }},
                 {"render, pixel layer alone", [&] { render_tiles(*without_layer, *without_ctx); }}},
                "vips_maplut", [&] { vips_lookup(vips_picture, vips_lut); });
        // The dialog's live preview: the document it shows, clipped to the target, without
        // and with a selection.
        const auto preview = preview_document_of(a, /*deep=*/false, nullptr);
        const auto preview_sel = preview_document_of(a, /*deep=*/false, &selection_mask());
        const auto preview_ctx = render_context_for(preview);
        const auto preview_sel_ctx = render_context_for(preview_sel);
        const std::string pv = std::string(name) + " preview";
        compare(pv.c_str(), threads,
                {{"render, preview", [&] { render_tiles(*preview, *preview_ctx); }},
                 {"render, preview, selection", [&] { render_tiles(*preview_sel, *preview_sel_ctx); }},
                 {"render, pixel layer alone", [&] { render_tiles(*without_layer, *without_ctx); }}},
                "vips_maplut", [&] { vips_lookup(vips_picture, vips_lut); });
        g_object_unref(vips_lut);
      }
    }
    // 16-bit documents: Levels and Curves as adjustment layers over the 16-bit picture.
    for (const auto& [name, a] : table_kinds) {
      if (!a.get_if<adjust::Levels>() && !a.get_if<adjust::Curves>()) continue;
      const std::string kind = std::string(name) + " 16-bit";
      if (!only.empty() && only != kind) continue;
      const std::vector<std::uint16_t> lut = sample_tables(a);
      const auto with_layer = document_of(&a, /*deep=*/true);
      const auto without_layer = document_of(nullptr, /*deep=*/true);
      const auto with_ctx = render_context_for(with_layer);
      const auto without_ctx = render_context_for(without_layer);
      // The adjustment's settings changed before every run, as while a slider is dragged:
      // two settings that differ in the master output white alternate, so every run
      // builds its tables anew.
      adjust::Adjustment moved = a;
      if (auto* lv = std::get_if<adjust::Levels>(&moved.value)) lv->master.out_white -= 0.01f;
      if (auto* cv = std::get_if<adjust::Curves>(&moved.value)) cv->master.back().output -= 0.01f;
      const std::shared_ptr<const Document> settings[2] = {with_layer, document_of(&moved, /*deep=*/true)};
      const std::unique_ptr<Ctx> settings_ctx[2] = {render_context_for(settings[0]),
                                                    render_context_for(settings[1])};
      int turn = 0;
      std::vector<std::uint16_t> held;
      compare(kind.c_str(), threads,
              {{"render, adjustment layer", [&] { render_tiles(*with_layer, *with_ctx); }},
               {"render, settings changed",
                [&] {
                  turn ^= 1;
                  render_tiles(*settings[turn], *settings_ctx[turn]);
                }},
               {"render, pixel layer alone", [&] { render_tiles(*without_layer, *without_ctx); }},
               {"float route, tables kept",
                [&] { compositor_route(a, false, source16(), SampleType::U16); }},
               {"lookup table, fresh output", [&] {
                  std::vector<std::uint16_t> fresh;
                  lookup_loop16(lut, fresh);
                }}},
              "lookup table (output held)", [&] { lookup_loop16(lut, held); });
      // The dialog's live preview of the 16-bit document, without and with a selection,
      // beside vips_maplut of the 16-bit samples through the same 65,536-entry tables.
      const auto preview = preview_document_of(a, /*deep=*/true, nullptr);
      const auto preview_sel = preview_document_of(a, /*deep=*/true, &selection_mask());
      const auto preview_ctx = render_context_for(preview);
      const auto preview_sel_ctx = render_context_for(preview_sel);
      VipsImage* vips_lut16 = lut_image16(lut);
      const std::string pv = std::string(name) + " 16-bit preview";
      compare(pv.c_str(), threads,
              {{"render, preview", [&] { render_tiles(*preview, *preview_ctx); }},
               {"render, preview, selection", [&] { render_tiles(*preview_sel, *preview_sel_ctx); }},
               {"render, pixel layer alone", [&] { render_tiles(*without_layer, *without_ctx); }}},
              "vips_maplut", [&] { vips_lookup(vips_picture16, vips_lut16); });
      g_object_unref(vips_lut16);
    }
    const adjust::Adjustment hs = hue_saturation();
    ::Image* copy = nullptr;
    if (!only.empty() && only != "Hue/Saturation") continue;
    compare("Hue/Saturation", threads,
            {{"adjust_surface", [&] { ours(hs); }}, {"per-tile float route", [&] { per_tile_route(hs); }}},
            "ModulateImage",
            [&] {
              if (copy == nullptr || ModulateImage(copy, "100,150,120") == MagickFalse) std::puts("ModulateImage failed");
            },
            // ModulateImage works in place: each run gets a fresh clone of the picture, made
            // (and the last one dropped) off the clock, as our copy shares the layer's tiles.
            [&] {
              if (copy) DestroyImage(copy);
              copy = CloneImage(picture, 0, 0, MagickTrue, e);
            });
    if (copy) DestroyImage(copy);
    copy = nullptr;
  }
  print_load("after");
  g_object_unref(vips_picture);
  g_object_unref(vips_picture16);
  DestroyImage(picture);
  DestroyExceptionInfo(e);
  MagickCoreTerminus();
  return 0;
}
