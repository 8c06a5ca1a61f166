// Layer Mask commands: Apply bakes a mask into the layer's alpha, From Transparency moves
// the alpha into a new mask, Hide Selection masks the selected area away.
#include <algorithm>
#include <cmath>
#include <new>
#include <span>
#include <string_view>
#include <utility>

#include "algo/segment/sampler.hpp"
#include "color/pixel.hpp"
#include "compose/masks/mask.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/commands/layer_masks/layer_masks.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/editing/targets.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::layer_menu_cmds {

namespace mask_impl {

// The pixel surface of the layer, under the pixels and all locks.
std::expected<Surface*, EngineError> pixels_of_layer(Document& d, LayerId id) {
  return commands::paint_surface(d, id);
}

}  // namespace mask_impl

std::vector<float> read_rgba(const Surface& surface, const Rect& r) {
  // The matting commands read rectangles of a layer's own bounds; a read that can't be
  // allocated ends them as any other allocation of theirs does.
  auto px = segment::SurfaceSampler(surface).rgba(r);
  if (!px) throw std::bad_alloc();
  return std::move(*px);
}

void write_rgba(Surface& surface, const Rect& r, const std::vector<float>& rgba) {
  const std::size_t n = rgba.size() / 4;
  const std::size_t ch = surface.format.channels();
  std::vector<float> samples(n * ch);
  for (std::size_t i = 0; i < n; ++i)
    from_rgba_into(surface.format, {rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2], rgba[i * 4 + 3]},
                   std::span<float>(samples.data() + i * ch, ch));
  surface.write_region(r, samples);
}

std::optional<std::string> has_raster_with_mask(const Session& s) {
  if (auto refusal = extra_cmds::has_pixels(s)) return refusal;
  const auto l = active_layer_of(s);
  if (!(*l)->mask) return std::string("the layer has no layer mask");
  return std::nullopt;
}

std::optional<std::string> has_selection_layer(const Session& s) {
  const auto l = active_layer_of(s);
  if (!l) return std::string(l.error());
  if (!s.active_state()->doc->selection) return std::string("no selection");
  return std::nullopt;
}

Result apply_mask(Session& s, const commands::LayerParams& params) {
  using namespace mask_impl;
  const auto id = commands::layer_or_active(s, params.layer);
  if (!id) return std::unexpected(id.error());
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  // The refusals found first on a copy of the document as it is (layers share their tiles),
  // so that they answer before the job starts.
  {
    Document trial = *s.active_state()->doc;
    const Layer* l = trial.layer(*id);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
    if (!l->mask) return std::unexpected(EngineError::failed("the layer has no layer mask"));
    if (auto px = pixels_of_layer(trial, *id); !px) return std::unexpected(std::move(px.error()));
  }
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // One step, computed as an edit job on the document's copy, the cancel read between the
  // mask's making, the read of the pixels and their write.
  return jobs::edit_job(
      s, "Apply Layer Mask",
      [id = *id](Document& d, JobCtx& ctx) -> std::expected<bool, EngineError> {
        static constexpr std::string_view kLabel = "Apply Layer Mask";
        ctx.progress(kLabel, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        Layer* l = d.layer_mut(id);
        if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
        // A feathered mask is applied as the compositor draws it: blurred, with density; the
        // vector mask takes no part.
        std::optional<Surface> effective;
        const Layer& now = *l;
        if (now.mask && now.mask->enabled && std::isfinite(now.mask->feather) &&
            std::clamp(now.mask->feather, 0.0f, 1000.0f) > 0.0f) {
          Layer bare = *l;
          bare.vector_mask.reset();
          if (bare.mask->feather > 1000.0f) bare.mask->feather = 1000.0f;
          Rect area = image_cmds::canvas_rect(d);
          if (const Surface* px = l->surface()) {
            const Rect content = px->content_bounds();
            area = area.is_empty() ? content : Rect::union_(area, content);
          }
          effective = masks::combined_mask(bare, area);
        }
        if (!l->mask) return std::unexpected(EngineError::failed("the layer has no layer mask"));
        const LayerMask mask = *std::as_const(*l).mask;
        l->mask.reset();
        auto px = pixels_of_layer(d, id);
        if (!px) return std::unexpected(std::move(px.error()));
        Surface& surface = **px;
        const Rect b = surface.content_bounds();
        if (b.is_empty()) return true;
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 0.3f);
        std::vector<float> rgba = read_rgba(surface, b);
        std::vector<float> values;
        if (effective)
          effective->read_region_into(b, values);
        else
          mask.values_into(b, values);
        for (std::size_t i = 0; i < values.size(); ++i) rgba[i * 4 + 3] *= values[i];
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 0.6f);
        write_rgba(surface, b, rgba);
        surface.prune();
        ctx.progress(kLabel, 1.0f);
        return true;
      },
      [](bool) { return CommandResult(json::Value()); });
}

Result mask_from_transparency(Session& s, const commands::LayerParams& params) {
  using namespace mask_impl;
  const auto id = commands::layer_or_active(s, params.layer);
  if (!id) return std::unexpected(id.error());
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  {
    Document trial = *s.active_state()->doc;
    if (auto px = pixels_of_layer(trial, *id); !px) return std::unexpected(std::move(px.error()));
  }
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // One step, computed as an edit job on the document's copy, the cancel read between the
  // read of the pixels, the mask's write and the pixels' write.
  return jobs::edit_job(
      s, "From Transparency",
      [id = *id](Document& d, JobCtx& ctx) -> std::expected<bool, EngineError> {
        static constexpr std::string_view kLabel = "From Transparency";
        ctx.progress(kLabel, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        auto px = pixels_of_layer(d, id);
        if (!px) return std::unexpected(std::move(px.error()));
        Surface& surface = **px;
        LayerMask mask = LayerMask::hide_all();
        const Rect b = surface.content_bounds();
        if (!b.is_empty()) {
          std::vector<float> rgba = read_rgba(surface, b);
          std::vector<float> alpha(rgba.size() / 4);
          for (std::size_t i = 0; i < alpha.size(); ++i) {
            alpha[i] = rgba[i * 4 + 3];
            rgba[i * 4 + 3] = 1.0f;
          }
          if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
          ctx.progress(kLabel, 0.4f);
          mask.surface.write_region(b, alpha);
          mask.surface.prune();
          if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
          ctx.progress(kLabel, 0.7f);
          write_rgba(surface, b, rgba);
        }
        d.layer_mut(id)->mask = std::move(mask);
        ctx.progress(kLabel, 1.0f);
        return true;
      },
      [](bool) { return CommandResult(json::Value()); });
}

Result hide_selection(Session& s, const commands::LayerParams& params) {
  using namespace mask_impl;
  auto targets = layer_multi_cmds::mask_targets(s, params.layer);
  if (!targets) return std::unexpected(std::move(targets.error()));
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  auto r = s.edit("Add Layer Mask", [&](Document& d, std::optional<LayerId>&)
                                        -> std::expected<int, EngineError> {
    if (!d.selection) return std::unexpected(EngineError::failed("no selection"));
    const Rect canvas = image_cmds::canvas_rect(d);
    LayerMask mask = LayerMask::reveal_all();  // beyond the canvas everything shows
    if (!canvas.is_empty()) {
      std::vector<float> v = d.selection->read_region(canvas);
      for (float& x : v) x = 1.0f - x;
      mask.surface.write_region(canvas, v);
      mask.surface.prune();
    }
    for (LayerId id : *targets) {
      extra_cmds::background_to_layer_for_mask(d.layers, id);
      Layer* l = d.layer_mut(id);
      if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
      l->mask = mask;
    }
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json::Value();
}

}  // namespace brevanto::layer_menu_cmds
