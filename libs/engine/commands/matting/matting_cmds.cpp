// Layer › Matting: Defringe, Remove Black Matte, Remove White Matte and Color
// Decontaminate clean the colours of the semi-transparent edge of the active pixel layer.
// The first three never change alpha; each command is one undo step, also when there was
// nothing to clean.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include "compose/effects/distance.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/commands/layer_masks/layer_masks.hpp"
#include "engine/commands/matting/matting.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/editing/targets.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::layer_menu_cmds {

namespace matting_impl {

// A pixel with alpha at most this counts as transparent.
constexpr float kClear = 0.01f;

// The active layer's id, for the matting commands, which never read "layer".
std::expected<LayerId, EngineError> matting_target(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr || !st->active_layer || st->doc->layer(*st->active_layer) == nullptr)
    return std::unexpected(EngineError::failed("no active layer"));
  return *st->active_layer;
}

// Runs `step(surface, content bounds, canvas)` on the active layer's pixels as one step,
// computed as an edit job on the document's copy. The layer's refusals (a lock, not a pixel
// layer) are found first on a copy of the document as it is (layers share their tiles), so
// that they answer before the job starts; the step is one pass with no cancel of its own,
// so the cancel is read before and after it.
template <class Step>
Result on_active_pixels(Session& s, std::string_view label, Step step) {
  const auto id = matting_target(s);
  if (!id) return std::unexpected(id.error());
  {
    Document trial = *s.active_state()->doc;
    if (auto px = commands::paint_surface(trial, *id); !px)
      return std::unexpected(std::move(px.error()));
  }
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  return jobs::edit_job(
      s, label,
      [layer = *id, step = std::move(step), name = std::string(label)](
          Document& d, JobCtx& ctx) mutable -> std::expected<bool, EngineError> {
        ctx.progress(name, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        auto px = commands::paint_surface(d, layer);
        if (!px) return std::unexpected(std::move(px.error()));
        Surface& surface = **px;
        if (auto done = step(surface, surface.content_bounds(), image_cmds::canvas_rect(d)); !done)
          return std::unexpected(std::move(done.error()));
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(name, 1.0f);
        return true;
      },
      [](bool) { return CommandResult(json::Value()); });
}

void remove_matte(std::vector<float>& rgba, bool white) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const float a = rgba[i + 3];
    if (!(a > 0.0f && a < 1.0f)) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      const float v = white ? (rgba[i + c] - (1.0f - a)) / a : rgba[i + c] / a;
      rgba[i + c] = std::clamp(v, 0.0f, 1.0f);
    }
  }
}

}  // namespace matting_impl

void defringe(std::vector<float>& rgba, std::size_t w, std::size_t h, std::uint32_t radius) {
  using matting_impl::kClear;
  const std::size_t n = w * h;
  if (n == 0 || rgba.size() < n * 4) return;
  std::vector<std::uint8_t> clear(n);
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) {
    clear[i] = rgba[i * 4 + 3] <= kClear ? 1 : 0;
    any = any || clear[i] != 0;
  }
  if (!any) return;
  const std::vector<float> dist = effects::edt_nearest(clear, w, h).distances;
  const float limit = static_cast<float>(radius);
  std::vector<std::uint8_t> known(n);
  std::vector<std::size_t> fringe;
  for (std::size_t i = 0; i < n; ++i) {
    if (clear[i] != 0) continue;
    if (dist[i] > limit)
      known[i] = 1;
    else
      fringe.push_back(i);
  }
  static constexpr int kOffsets[8][2] = {{-1, 0}, {1, 0},  {0, -1}, {0, 1},
                                         {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  struct Update {
    std::size_t index;
    float r, g, b;
  };
  std::vector<Update> updates;
  std::vector<std::size_t> waiting;
  while (!fringe.empty()) {
    updates.clear();
    waiting.clear();
    for (std::size_t i : fringe) {
      const auto x = static_cast<std::int64_t>(i % w);
      const auto y = static_cast<std::int64_t>(i / w);
      float sum[3] = {0, 0, 0};
      int count = 0;
      for (const auto& o : kOffsets) {
        const std::int64_t nx = x + o[0];
        const std::int64_t ny = y + o[1];
        if (nx < 0 || ny < 0 || nx >= static_cast<std::int64_t>(w) ||
            ny >= static_cast<std::int64_t>(h))
          continue;
        const auto j = static_cast<std::size_t>(ny) * w + static_cast<std::size_t>(nx);
        if (known[j] == 0) continue;
        for (std::size_t c = 0; c < 3; ++c) sum[c] += rgba[j * 4 + c];
        ++count;
      }
      if (count == 0) {
        waiting.push_back(i);
        continue;
      }
      const auto k = static_cast<float>(count);
      updates.push_back({i, sum[0] / k, sum[1] / k, sum[2] / k});
    }
    if (updates.empty()) break;
    // The pass's results take effect together, so every pixel of a pass saw the same state.
    for (const Update& u : updates) {
      rgba[u.index * 4] = u.r;
      rgba[u.index * 4 + 1] = u.g;
      rgba[u.index * 4 + 2] = u.b;
      known[u.index] = 1;
    }
    fringe.swap(waiting);
  }
}

Result matting_defringe(Session& s, const DefringeParams& params) {
  using namespace matting_impl;
  const auto radius = static_cast<std::uint32_t>(
      std::round(commands::clamped(params.width, DefringeParams::kWidth, 1.0f)));
  return on_active_pixels(
      s, "Defringe",
      [radius](Surface& surface, const Rect& content,
               const Rect& canvas) -> std::expected<int, EngineError> {
        const Rect grown{content.x0 - 1, content.y0 - 1, content.x1 + 1, content.y1 + 1};
        const Rect ring{-1, -1, canvas.x1 + 1, canvas.y1 + 1};
        const Rect r = content.is_empty() ? Rect{} : Rect::intersect(grown, ring);
        if (r.is_empty()) return 0;
        std::vector<float> rgba = read_rgba(surface, r);
        defringe(rgba, static_cast<std::size_t>(r.width()), static_cast<std::size_t>(r.height()),
                 radius);
        write_rgba(surface, r, rgba);
        surface.prune();
        return 0;
      });
}

Result edit_rgba(Session& s, std::string_view label, bool white) {
  using namespace matting_impl;
  return on_active_pixels(s, label,
                          [white](Surface& surface, const Rect& content,
                                  const Rect& canvas) -> std::expected<int, EngineError> {
                            const Rect r = Rect::intersect(content, canvas);
                            if (r.is_empty()) return 0;
                            std::vector<float> rgba = read_rgba(surface, r);
                            remove_matte(rgba, white);
                            write_rgba(surface, r, rgba);
                            surface.prune();
                            return 0;
                          });
}

Result color_decontaminate(Session& s, const DecontaminateParams& params) {
  using namespace matting_impl;
  const float amount = commands::clamped(params.amount, DecontaminateParams::kAmount, 100.0f);
  const float radius = commands::clamped(params.radius, DecontaminateParams::kRadius, 4.0f);
  return on_active_pixels(
      s, "Color Decontaminate",
      [amount, radius](Surface& surface, const Rect& content,
                       const Rect&) -> std::expected<int, EngineError> {
        if (content.is_empty() || !surface.format.alpha) return 0;
        const auto run = commands::family_services().decontaminate;
        if (run == nullptr)
          return std::unexpected(EngineError::failed(std::string(commands::kNoDecontamination)));
        const std::vector<float> rgba = read_rgba(surface, content);
        std::vector<std::uint8_t> coverage(rgba.size() / 4);
        for (std::size_t i = 0; i < coverage.size(); ++i) {
          const float a = std::clamp(rgba[i * 4 + 3], 0.0f, 1.0f);
          coverage[i] = static_cast<std::uint8_t>(std::min(std::round(a * 255.0f), 255.0f));
        }
        surface = run(surface, coverage, content, radius, amount);
        return 0;
      });
}

}  // namespace brevanto::layer_menu_cmds
