// Image Size and the whole-document resample it shares with Crop's target size.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "algo/filter/core/driver.hpp"
#include "algo/resample/resample.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/canvas_geom.hpp"
#include "engine/editing/for_each_surface.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/commands/image/image_cmds.hpp"
#include "engine/commands/image/scale_effects.hpp"
#include "engine/commands/unchanged_steps.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::image_cmds {

namespace {

constexpr std::string_view kImageSize = "image.imageSize";
constexpr std::uint64_t kBudgetBytes = std::uint64_t{1} << 33;

// Image Size's sizes and resolution from its record: a side given alone keeps the
// proportions; both rounded and held in 1..300000, the resolution in 1..10000 ppi.
struct ImageSizeRequest {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<float> resolution;
  std::uint8_t resample = 2;
};

ImageSizeRequest request_of(const ImageSizeParams& p, std::uint32_t old_w, std::uint32_t old_h) {
  ImageSizeRequest r;
  r.resample = parse_resample(p.resample);
  // Read through value_or: GCC's ThreadSanitizer build sees the dereferenced optionals as
  // possibly uninitialised.
  const double wv = p.width.value_or(0.0), hv = p.height.value_or(0.0);
  double nw = old_w, nh = old_h;
  if (p.width && p.height) {
    nw = wv, nh = hv;
  } else if (p.width) {
    nw = wv, nh = wv * old_h / std::max<double>(old_w, 1.0);
  } else if (p.height) {
    nh = hv, nw = hv * old_w / std::max<double>(old_h, 1.0);
  }
  r.width = clamp_side(nw);
  r.height = clamp_side(nh);
  if (p.resolution) r.resolution = static_cast<float>(std::clamp(p.resolution.value_or(72.0), 1.0, 10000.0));
  return r;
}

resample::ResampleMethod method_of(std::uint8_t code) { return static_cast<resample::ResampleMethod>(code); }

}  // namespace

std::uint8_t parse_resample(std::string_view name) {
  if (name == "nearest" || name == "nearestNeighbor") return 0;
  if (name == "bilinear") return 1;
  if (name == "bicubicSmoother") return 3;
  if (name == "bicubicSharper") return 4;
  if (name == "bicubicAutomatic") return 5;
  if (name == "lanczos") return 6;
  if (name == "preserveDetails") return 7;
  if (name == "none") return kResampleNone;
  if (name == "automatic") return kResampleAutomatic;
  return 2;
}

std::expected<void, EngineError> check_resample_budget(std::string_view id, SampleType sample,
                                                       ColorMode mode, std::uint64_t width,
                                                       std::uint64_t height, std::string_view suffix) {
  const std::uint64_t bpp = bytes(sample) * (channels(mode) + 1);
  std::uint64_t pixels = 0, total = 0;
  const bool overflow = __builtin_mul_overflow(width, height, &pixels) ||
                        __builtin_mul_overflow(pixels, bpp, &total);
  if (!overflow && total <= kBudgetBytes) return {};
  const std::uint64_t megapixels = overflow && pixels == 0 ? UINT64_MAX / 1000000 : pixels / 1000000;
  const std::uint64_t limit = kBudgetBytes / bpp / 1000000;
  return std::unexpected(EngineError::invalid_params(
      id, std::to_string(width) + " x " + std::to_string(height) + " px is " + std::to_string(megapixels) +
              " megapixels; resampling at this bit depth is limited to " + std::to_string(limit) +
              " megapixels. Choose a smaller size" + std::string(suffix)));
}

namespace {

// Unsharp Mask over the area through the filter driver. The sharpening answers a surface,
// so a run the driver refuses or that runs out of memory keeps the enlargement unsharpened.
Surface unsharp_mask(const Surface& surface, const Rect& area, float amount, float radius, float threshold) {
  FilterResult out = apply(surface, filter_kinds::UnsharpMask{amount, radius, threshold}, area, area, nullptr);
  return out ? std::move(*out) : surface;
}

}  // namespace

DetailSharpening detail_sharpening() {
  static constexpr DetailSharpening kBuilt = &unsharp_mask;
  return StandIn<DetailSharpening, DetailSharpeningTag>::get(kBuilt);
}

void resample_doc(Document& doc, std::uint32_t w, std::uint32_t h, std::uint8_t kernel) {
  (void)resample_doc(doc, w, h, kernel, detail_sharpening(), {}, {});
}

bool resample_doc(Document& doc, std::uint32_t w, std::uint32_t h, std::uint8_t kernel, DetailSharpening usm,
                  const InterruptCheck& interrupt, const ProgressSink& progress) {
  const double sx = double(w) / std::max<double>(doc.width, 1.0);
  const double sy = double(h) / std::max<double>(doc.height, 1.0);
  if (std::fabs(sx - 1.0) < 1e-12 && std::fabs(sy - 1.0) < 1e-12) return true;
  const Rect edge = canvas_rect(doc.width, doc.height);
  resample::DetailSharpen sharpen;
  if (usm)
    sharpen = [usm](const Surface& s, const Rect& area, float amount, float radius, float threshold) {
      return usm(s, area, amount, radius, threshold);
    };
  // Every surface is resampled from the canvas only: pixels beyond it are cut off first, so
  // what is resampled is never more than the new canvas the budget was checked against (a
  // layer reaching far past a small canvas would otherwise grow by the canvas's factors).
  const auto on_canvas = [&](Surface& s) -> const Surface& {
    const Rect c = s.content_bounds();
    if (c.is_empty() || Rect::intersect(c, edge) == c) return s;
    return s = resample::crop_surface(s, edge);
  };
  // Progress counts the surfaces (the layers', the alpha channels, the Quick Mask and the
  // selection), each resampled in steps of bands that read the interrupt between them and
  // report the surface's share done; once interrupted the rest are left alone and the
  // caller drops the half-resampled document.
  std::size_t total = 0, done = 0;
  if (progress) {
    for_each_surface(doc.layers, true, [&](Surface&) { ++total; });
    total += doc.channels.size() + (doc.quick_mask ? 1 : 0) + (doc.selection ? 1 : 0);
  }
  bool stopped = false;
  const auto resample_one = [&](Surface& s, resample::ResampleMethod method, const resample::DetailSharpen& with) {
    if (stopped || (interrupt && interrupt())) {
      stopped = true;
      return;
    }
    const Interrupt share{interrupt, [&](float f) {
                            if (progress && total > 0)
                              progress(static_cast<float>((static_cast<double>(done) + static_cast<double>(f)) /
                                                          static_cast<double>(total)));
                          }};
    auto resized = resample::resize(on_canvas(s), method, edge, sx, sy, with, share);
    if (!resized) {
      stopped = true;
      return;
    }
    s = std::move(*resized);
    ++done;
  };
  const auto bilinear = [&](Surface& s) { resample_one(s, resample::ResampleMethod::Bilinear, {}); };
  for_each_surface(doc.layers, true, [&](Surface& s, bool mask) {
    if (mask) bilinear(s);
    else resample_one(s, method_of(kernel), sharpen);
  });
  if (stopped || (interrupt && interrupt())) return false;
  const double mean = static_cast<float>((sx + sy) / 2.0);
  std::vector<LayerList*> lists{&doc.layers};
  while (!lists.empty()) {
    LayerList& list = *lists.back();
    lists.pop_back();
    for (Layer& l : list) {
      scale_effects(l, mean);
      if (l.content.kind() == LayerContent::Kind::Group)
        lists.push_back(&l.content.get<LayerContent::Group>().children);
    }
  }
  for (AlphaChannel& ch : doc.channels) bilinear(ch.surface);
  if (doc.quick_mask) bilinear(doc.quick_mask->surface);
  if (doc.selection) bilinear(*doc.selection);
  if (stopped || (interrupt && interrupt())) return false;
  const Affine t{{sx, 0, 0, sy, 0, 0}};
  for (Layer& l : doc.layers) canvas_geom::transform_layer_geometry(l, t, true, doc.resolution);
  canvas_geom::transform_doc_marks(doc, t);
  doc.width = w;
  doc.height = h;
  const Document snapshot = doc;
  canvas_geom::refresh(snapshot, doc.layers, true);
  return true;
}

std::expected<json::Value, EngineError> image_size(Session& s, const ImageSizeParams& params) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  const ImageSizeRequest p = request_of(params, doc.width, doc.height);
  std::uint8_t kernel = p.resample;
  if (kernel == kResampleAutomatic) kernel = p.width > doc.width || p.height > doc.height ? 7 : 4;
  const bool resampling = kernel != kResampleNone;
  // Refusals answer before the job starts, so the dialog stays open on them.
  std::optional<Affine> samplers;
  if (resampling && (p.width != doc.width || p.height != doc.height)) {
    if (auto ok = check_resample_budget(kImageSize, doc.depth, doc.mode, p.width, p.height,
                                        ", or turn Resample off to change only the resolution");
        !ok)
      return std::unexpected(std::move(ok.error()));
    samplers = Affine{{double(p.width) / std::max<double>(doc.width, 1.0), 0, 0,
                       double(p.height) / std::max<double>(doc.height, 1.0), 0, 0}};
  }
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // Resampled with a kernel to the size it has, the document records its step even when
  // nothing changes; changing only the resolution to the one it has records none.
  if (resampling && !samplers) edit_detail::in_unchanged_case(s, commands::UnchangedCase::SameSizeWithAKernel);
  // The resample runs as an edit job on a copy of the document; the sharpening is chosen on
  // this thread (a test's stand-in is per thread), the colour samplers follow the canvas
  // when the step is committed.
  const DetailSharpening usm = detail_sharpening();
  struct Sized {
    std::uint32_t width = 0, height = 0;
  };
  return jobs::edit_job(
      s, "Image Size",
      [p, kernel, resampling, usm](Document& d, JobCtx& ctx) -> std::expected<Sized, EngineError> {
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        if (p.resolution) d.resolution = *p.resolution;
        if (resampling) {
          const bool whole = ctx.stage("Image Size", 0.0f, 1.0f, [&](const InterruptCheck& interrupt, const ProgressSink& progress) {
            return resample_doc(d, p.width, p.height, kernel, usm, interrupt, progress);
          });
          if (!whole) return std::unexpected(EngineError::cancelled());
        }
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        return Sized{d.width, d.height};
      },
      [samplers](Session& s2, const Sized&) { s2.sampler_transform = samplers; },
      [](Sized sized) -> json::Value {
        return json::Value(json::Object{{"width", json::Value(sized.width)}, {"height", json::Value(sized.height)}});
      });
}

}  // namespace brevanto::image_cmds
