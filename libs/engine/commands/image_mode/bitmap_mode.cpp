// Bitmap: a Grayscale document flattened into black and white by one of the four methods
// of quantize::to_bitmap, computed as an edit job.
#include <algorithm>
#include <cmath>
#include <memory>

#include "algo/quantize/bitmap.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/image_mode/mode_cmds.hpp"
#include "engine/commands/image_mode/mode_records.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::mode_cmds {

namespace {
// Turns the active document into one black-and-white layer. The parameters are resolved into
// quantizer options before any job starts, so a bad method or shape fails before a pixel is read.
// The job then renders the composite, lays it over white, reduces it to one grey value per pixel,
// lets the quantizer work on that buffer and passes the result to single_layer, which rewrites the
// document's mode and layers.
constexpr std::string_view kBitmapId = "image.mode.bitmap";
}

std::expected<json::Value, EngineError> bitmap(Session& s, const json::Value& params) {
  auto p = commands::read_params<BitmapParams>(params, kBitmapId);
  if (!p) return std::unexpected(std::move(p.error()));
  return bitmap_with(s, *p);
}

std::expected<json::Value, EngineError> bitmap_with(Session& s, const BitmapParams& p) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // A filled result is the reason for refusing, so the value itself becomes the error text.
  if (auto why = bitmap_enabled(s)) return std::unexpected(EngineError::failed(*why));
  quantize::BitmapOptions options;
  const std::string& m = p.method;
  if (m == "threshold" || m == "threshold50") options.method = quantize::BitmapMethod::Threshold;
  else if (m == "pattern") options.method = quantize::BitmapMethod::Pattern;
  else if (m == "diffusion") options.method = quantize::BitmapMethod::Diffusion;
  else if (m == "halftone") options.method = quantize::BitmapMethod::Halftone;
  else return std::unexpected(bad(kBitmapId, "method `" + m + "` (threshold|pattern|diffusion|halftone)"));
  if (options.method == quantize::BitmapMethod::Halftone) {
    // NaN is replaced first, since std::clamp would let it through; the result lies in 1..999, so
    // the division for the cell never meets zero.
    const double frequency = std::isnan(p.frequency) ? 53.0 : std::clamp(p.frequency, 1.0, 999.0);
    // The position found here is cast to HalftoneShape below, so this list must keep the order of
    // that enum.
    constexpr std::string_view kShapes[] = {"round", "ellipse", "line", "square", "diamond", "cross"};
    const auto* at = std::find(std::begin(kShapes), std::end(kShapes), p.shape);
    if (at == std::end(kShapes)) return std::unexpected(bad(kBitmapId, "shape: round|ellipse|line|square|diamond|cross"));
    options.shape = static_cast<quantize::HalftoneShape>(at - std::begin(kShapes));
    options.angle = static_cast<float>(p.angle);
    const double ppi = std::isnan(st->doc->resolution) ? 1.0 : std::max<double>(st->doc->resolution, 1.0);
    // Cell size in pixels, at least 2: 300 ppi at frequency 53 gives about 5.66, while 72 ppi
    // gives 1.36 and is raised to 2.
    options.cell = std::max(static_cast<float>(ppi / frequency), 2.0f);
  }
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // One step, computed as an edit job on the document's copy: the composite, its grey, the
  // black and white of the method (one call of the quantizer, which cannot be cut midway)
  // and the new layer, the cancel read between them.
  return jobs::edit_job(
      s, "Bitmap",
      [options](Document& d, std::optional<LayerId>& active, JobCtx& ctx) -> std::expected<bool, EngineError> {
        static constexpr std::string_view kLabel = "Bitmap";
        const auto cancelled = [&ctx] { return ctx.is_cancelled(); };
        ctx.progress(kLabel, 0.0f);
        if (cancelled()) return std::unexpected(EngineError::cancelled());
        const Rect canvas{0, 0, static_cast<std::int32_t>(d.width), static_cast<std::int32_t>(d.height)};
        auto flat = render_tiled(std::make_shared<const Document>(d), canvas, 256);
        if (!flat) return std::unexpected(EngineError::failed("could not read the composite: " + flat.error().message()));
        if (cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 0.3f);
        auto grey = allocation::filled(flat->pixels.size(), "converting to Bitmap", 0.0f);
        if (!grey) return std::unexpected(std::move(grey.error()));
        for (std::size_t i = 0; i < flat->pixels.size(); ++i) {
          const auto& c = flat->pixels[i];
          const float a = c[3];
          // Straight alpha over white: black at alpha 0.25 becomes 0.75, and a fully transparent
          // pixel becomes 1, so empty canvas counts as white.
          const float rr = (1.0f - a) + a * c[0], gg = (1.0f - a) + a * c[1], bb = (1.0f - a) + a * c[2];
          (*grey)[i] = 0.299f * rr + 0.587f * gg + 0.114f * bb;
        }
        if (cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 0.4f);
        // Works in place: the loop below reads the black and white from the same buffer that held
        // the grey.
        quantize::to_bitmap(*grey, d.width, options);
        if (cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 0.8f);
        // The composite's buffer is reused for the result, which spares another canvas-sized
        // allocation; its old colours are no longer needed once the grey exists.
        for (std::size_t i = 0; i < flat->pixels.size(); ++i) {
          const float v = (*grey)[i];
          flat->pixels[i] = {v, v, v, 1.0f};
        }
        // single_layer takes four floats per pixel in one run, so this view holds only while a
        // pixel is exactly four packed floats.
        std::span<const float> px(reinterpret_cast<const float*>(flat->pixels.data()), flat->pixels.size() * 4);
        if (auto one = single_layer(d, active, ColorMode::Bitmap, px, "Background", true); !one)
          return std::unexpected(std::move(one.error()));
        if (cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 1.0f);
        return true;
      },
      [](bool) { return CommandResult(json::Value()); });
}

}  // namespace brevanto::mode_cmds
