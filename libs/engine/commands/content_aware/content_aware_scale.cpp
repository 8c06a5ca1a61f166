#include "engine/commands/content_aware/content_aware_scale.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "algo/seam/seam.hpp"
#include "color/pixel.hpp"
#include "doc/model/channel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/content_aware/layer_rules.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/pixels/edit_room.hpp"
#include "engine/pixels/pixels.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::edit_menu_cmds {

namespace {

constexpr std::array<std::string_view, 1> kScaleMenu{"Edit"};

// "width", "height": any number, the target size in pixels; "scaleX", "scaleY": percent of
// the region's size, used only without the pixel size (their default, 100, keeps the
// size); "amount": any number, clamped to 0..100; "protect": any value, read by
// protect_channel; "protectSkinTones": a boolean.
struct ScaleParams {
  std::optional<double> width;
  std::optional<double> height;
  double scaleX = 100.0;
  double scaleY = 100.0;
  double amount = 100.0;
  json::Value protect;
  bool protectSkinTones = false;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "width", .shown = "px"}, self.width);
    v.opt(commands::Param{.key = "height", .shown = "px"}, self.height);
    v.opt(commands::Param{.key = "scaleX", .min = 1, .max = 400}, self.scaleX);
    v.opt(commands::Param{.key = "scaleY", .min = 1, .max = 400}, self.scaleY);
    v.opt(commands::Param{.key = "amount", .min = 0, .max = 100}, self.amount);
    v.opt(commands::Param{.key = "protect",
                          .shown = R"("none"|channel index|name)",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::number | record::json_type::string},
          self.protect);
    v.opt("protectSkinTones", self.protectSkinTones);
  }
};

// What the job carries: everything it reads, captured when the command ran.
struct ScaleJob {
  std::shared_ptr<const Document> document;  // the snapshot, released once read
  LayerId layer;
  Rect region;
  std::uint32_t width = 0, height = 0;                // the region's size
  std::uint32_t target_width = 0, target_height = 0;  // the new size
  std::size_t samples = 0;                            // per pixel, alpha included
  PixelFormat format;
  float amount = 1.0f;
  std::optional<Surface> protect;  // a copy of the named alpha channel, released once read
  bool skin = false;
};

std::int32_t saturating_add(std::int32_t a, std::uint32_t b) {
  const std::int64_t s = std::int64_t{a} + b;
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(s, std::numeric_limits<std::int32_t>::max()));
}

// The region: the selection's content bounds inside the canvas, or without a selection the
// layer's content bounds.
Rect scale_region(const Document& doc, const Surface& pixels) {
  if (!doc.selection) return pixels.content_bounds();
  const Rect canvas = image_cmds::canvas_rect(doc);
  const Rect r = Rect::intersect(doc.selection->content_bounds(), canvas);
  return r.is_empty() ? Rect{} : r;
}

// The protection plane over the region: the protect channel's first sample, and with skin
// protection the per-pixel maximum with the skin mask of the RGBA pixels.
std::optional<std::vector<float>> protection(const ScaleJob& job,
                                             const std::vector<float>& pixels) {
  std::optional<std::vector<float>> plane;
  if (job.protect) {
    std::vector<float> samples;
    job.protect->read_region_into(job.region, samples);
    const std::size_t c = job.protect->channels();
    plane.emplace(std::size_t{job.width} * job.height);
    for (std::size_t i = 0; i < plane->size(); ++i) (*plane)[i] = samples[i * c];
  }
  if (job.skin) {
    const std::size_t n = std::size_t{job.width} * job.height;
    std::vector<float> rgba(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
      const std::array<float, 4> p =
          to_rgba(job.format, std::span<const float>(pixels.data() + i * job.samples, job.samples));
      std::copy(p.begin(), p.end(), rgba.begin() + i * 4);
    }
    std::vector<float> skin = seam::skin_mask(job.width, job.height, 4, rgba);
    if (plane) {
      for (std::size_t i = 0; i < n; ++i) (*plane)[i] = std::max((*plane)[i], skin[i]);
    } else {
      plane = std::move(skin);
    }
  }
  return plane;
}

std::expected<std::vector<float>, EngineError> scale_work(ScaleJob& job, JobCtx& ctx) {
  ctx.progress(kScaleLabel, 0.0f);
  const Layer* layer = job.document->layer(job.layer);
  const Surface* surface = layer != nullptr ? layer->content.get_if<Surface>() : nullptr;
  if (surface == nullptr) return std::unexpected(EngineError::no_such_layer(job.layer));
  std::vector<float> pixels;
  surface->read_region_into(job.region, pixels);
  const std::optional<std::vector<float>> plane = protection(job, pixels);
  // What the work read is released now; the apply step needs neither.
  job.document.reset();
  job.protect.reset();
  if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
  std::optional<std::span<const float>> protect;
  if (plane) protect = std::span<const float>(*plane);
  std::vector<float> carved, resized;
  if (job.amount > 0.0f) {
    seam::Carved c = ctx.stage(
        kScaleLabel, 0.05f, 0.95f, [&](const InterruptCheck& stop, const ProgressSink& sink) {
          return seam::carve_with(job.width, job.height, job.samples, pixels, protect,
                                  job.target_width, job.target_height, Interrupt{stop, sink});
        });
    if (!c) return std::unexpected(EngineError::cancelled());
    carved = std::move(*c);
  }
  if (job.amount < 1.0f)
    resized = seam::resize_bilinear(job.width, job.height, job.samples, pixels, job.target_width,
                                    job.target_height);
  if (job.amount >= 1.0f) return carved;
  if (job.amount <= 0.0f) return resized;
  const std::size_t n = std::min(carved.size(), resized.size());
  for (std::size_t i = 0; i < n; ++i)
    resized[i] = resized[i] + (carved[i] - resized[i]) * job.amount;
  return resized;
}

// The scaled region written into the document's copy: the region cleared, the result put
// at its corner; the answer.
CommandResult place_scaled(const ScaleJob& job, Document& d, std::vector<float> scaled) {
  auto surface = writable_surface(d, job.layer);
  if (!surface) return std::unexpected(std::move(surface.error()));
  if (auto cleared = pixels::try_clear_surface(**surface, job.region, nullptr); !cleared)
    return std::unexpected(std::move(cleared.error()));
  // The far corner saturates at the largest coordinate; the columns and rows past it are
  // not written.
  const Rect place{job.region.x0, job.region.y0, saturating_add(job.region.x0, job.target_width),
                   saturating_add(job.region.y0, job.target_height)};
  const auto w = static_cast<std::size_t>(place.width()),
             h = static_cast<std::size_t>(place.height());
  if (w != job.target_width || h != job.target_height) {
    std::vector<float> cut(w * h * job.samples);
    for (std::size_t y = 0; y < h; ++y)
      std::copy_n(scaled.begin() + y * job.target_width * job.samples, w * job.samples,
                  cut.begin() + y * w * job.samples);
    scaled = std::move(cut);
  }
  if (auto written = (*surface)->try_write_region(place, scaled); !written)
    return std::unexpected(
        EngineError::failed("not enough memory for " + std::string(kScaleLabel) + " (" +
                            written.error().message() + "); the document was not changed"));
  (*surface)->prune();
  const auto pair = [](std::int64_t a, std::int64_t b) {
    return json::Value(json::Array{json::Value(a), json::Value(b)});
  };
  return json::Value(json::Object{
      {"from", pair(job.width, job.height)},
      {"to", pair(job.target_width, job.target_height)},
      {"bounds", json::Value(json::Array{json::Value(std::int64_t{job.region.x0}),
                                         json::Value(std::int64_t{job.region.y0}),
                                         json::Value(std::int64_t{job.target_width}),
                                         json::Value(std::int64_t{job.target_height})})}});
}

// The "protect" channel: none for an absent or null value and for "none"; a copy of the
// alpha channel another value names; a refusal when it names none.
std::expected<std::optional<Surface>, EngineError> protect_channel(const Document& doc,
                                                                   const json::Value& value) {
  if (value.is_null()) return std::optional<Surface>();
  if (const std::string* text = value.if_string(); text != nullptr && *text == "none")
    return std::optional<Surface>();
  const Surface* channel = channel_mask(doc.channels, value);
  if (channel == nullptr)
    return std::unexpected(EngineError::invalid_params(
        kScaleId, "`protect` must name an alpha channel (index or name) or \"none\""));
  return std::optional<Surface>(*channel);
}

CommandResult content_aware_scale(Session& s, const ScaleParams& p) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const auto layer = pixel_layer(s);
  if (!layer) return std::unexpected(EngineError::failed(layer.error()));
  const Layer* l = st->doc->layer(*layer);
  const Surface* pixels = l != nullptr ? l->content.get_if<Surface>() : nullptr;
  if (pixels == nullptr) return std::unexpected(EngineError::no_such_layer(*layer));
  const Rect region = scale_region(*st->doc, *pixels);
  if (region.is_empty())
    return std::unexpected(EngineError::failed("nothing to scale: the layer is empty"));
  // A region wider than 60000 pixels is taken as it is; only the target is bounded here.
  const auto width = static_cast<std::uint32_t>(std::min<std::int64_t>(region.width(), 0xffffffff));
  const auto height =
      static_cast<std::uint32_t>(std::min<std::int64_t>(region.height(), 0xffffffff));
  const std::optional<std::uint32_t> tw = target_size(p.width, p.scaleX, width);
  if (!tw)
    return std::unexpected(EngineError::invalid_params(kScaleId, "`width` must be 1..60000 px"));
  const std::optional<std::uint32_t> th = target_size(p.height, p.scaleY, height);
  if (!th)
    return std::unexpected(EngineError::invalid_params(kScaleId, "`height` must be 1..60000 px"));
  const float amount = static_cast<float>(std::clamp(p.amount, 0.0, 100.0) / 100.0);
  auto protect = protect_channel(*st->doc, p.protect);
  if (!protect) return std::unexpected(std::move(protect.error()));
  // The job reads the region and makes the target in floats: neither may pass the size
  // Content-Aware Fill's window may have, checked before anything is read.
  const std::uint64_t region_pixels = std::uint64_t{width} * height;
  const std::uint64_t target_pixels = std::uint64_t{*tw} * *th;
  if (region_pixels > kScaleMaxPixels || target_pixels > kScaleMaxPixels)
    return std::unexpected(EngineError::failed("the layer is too large for Content-Aware Scale"));
  // Its float buffers at their largest: the pixels, the carver's copy with its energy and
  // protection, the carved and resized results and a transposed copy.
  const std::uint64_t samples = pixels->channels();
  const std::uint64_t need =
      4 * (region_pixels * (2 * samples + 4) + target_pixels * (3 * samples + 2));
  if (auto fits = allocation::room_for_edit(s, kScaleLabel, need); !fits)
    return std::unexpected(std::move(fits.error()));
  auto job = std::make_shared<ScaleJob>(ScaleJob{st->doc, *layer, region, width, height, *tw, *th,
                                                 samples, pixels->format, amount,
                                                 std::move(*protect), p.protectSkinTones});
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // One step, computed as an edit job on the document's copy: the carving, then the region
  // written back into the copy, so that the session thread only commits the result.
  return jobs::edit_job(
      s, kScaleLabel,
      [job](Document& d, JobCtx& ctx) -> std::expected<json::Value, EngineError> {
        auto scaled = scale_work(*job, ctx);
        if (!scaled) return std::unexpected(std::move(scaled.error()));
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        auto placed = place_scaled(*job, d, std::move(*scaled));
        if (placed && ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        return placed;
      },
      [](json::Value answer) { return CommandResult(std::move(answer)); });
}

}  // namespace

std::optional<std::uint32_t> target_size(std::optional<double> size, double scale,
                                         std::uint32_t current) {
  const double v = size ? *size : static_cast<double>(current) * scale / 100.0;
  if (!(v >= 1.0 && v <= 60000.0)) return std::nullopt;
  return static_cast<std::uint32_t>(std::round(v));
}

CommandSpec scale_row() {
  return commands::command<ScaleParams, content_aware_scale>(kScaleId, kScaleLabel, kScaleMenu,
                                                             has_pixel_layer, "Cmd+Alt+Shift+C");
}

}  // namespace brevanto::edit_menu_cmds
