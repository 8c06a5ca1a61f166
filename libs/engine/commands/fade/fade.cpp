#include "engine/commands/fade/fade.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <span>
#include <vector>

#include "color/blend.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/fade/edit_state.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::edit_menu_cmds {

namespace {

constexpr std::string_view kPurpose = "fading the step";

EngineError memory(const AllocationError& e) {
  return EngineError::failed("not enough memory for " + std::string(kPurpose) + " (" + e.message() +
                             "); the document was not changed");
}

// One tile's part: both buffers hold n pixels of c samples; the result goes into s.
void blend_normal(std::span<const float> b, std::span<float> s, std::size_t c, bool alpha, float a) {
  const std::size_t n = s.size() / c;
  if (!alpha || c == 1) {
    // No alpha, or a surface whose one channel is its alpha: a plain mix.
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = b[i] + a * (s[i] - b[i]);
    return;
  }
  const std::size_t k_alpha = c - 1;
  for (std::size_t p = 0; p < n; ++p) {
    const float* bp = b.data() + p * c;
    float* sp = s.data() + p * c;
    const float ab = bp[k_alpha], as = sp[k_alpha];
    const float af = ab + a * (as - ab);
    if (af <= 1e-9f) {
      for (std::size_t k = 0; k < k_alpha; ++k) sp[k] = 0.0f;
    } else {
      for (std::size_t k = 0; k < k_alpha; ++k) sp[k] = (ab * bp[k] + a * (as * sp[k] - ab * bp[k])) / af;
    }
    sp[k_alpha] = af;
  }
}

// After composited over before with the mode, through straight RGBA in the surface's
// colour mode, then mixed with before by the amount.
void blend_mode(std::span<const float> b, std::span<float> s, PixelFormat format, BlendMode mode, float a) {
  const std::size_t c = format.channels();
  const std::size_t n = s.size() / c;
  const float limit = format.sample == SampleType::F32 ? FLT_MAX : 1.0f;
  for (std::size_t p = 0; p < n; ++p) {
    const std::array<float, 4> rb = to_rgba(format, b.subspan(p * c, c));
    const std::array<float, 4> rs = to_rgba(format, std::span<const float>(s.data() + p * c, c));
    const float ab = rb[3], as = rs[3];
    const blend::Rgb cb{rb[0], rb[1], rb[2]}, cs{rs[0], rs[1], rs[2]};
    blend::Rgb co = cb;
    float ao = ab;
    if (as > 0.0f) {
      const blend::Rgb blended = blend::blend_rgb_within(mode, cb, cs, limit);
      ao = as + ab * (1.0f - as);
      if (ao <= 0.0f) {
        co = {0.0f, 0.0f, 0.0f};
        ao = 0.0f;
      } else {
        for (std::size_t k = 0; k < 3; ++k)
          co[k] = (ab * (1.0f - as) * cb[k] + (1.0f - ab) * as * cs[k] + ab * as * blended[k]) / ao;
      }
    }
    const float af = ab + a * (ao - ab);
    std::array<float, 4> out{0.0f, 0.0f, 0.0f, af};
    if (af > 1e-9f)
      for (std::size_t k = 0; k < 3; ++k) out[k] = (ab * cb[k] + a * (ao * co[k] - ab * cb[k])) / af;
    from_rgba_into(format, out, std::span<float>(s.data() + p * c, c));
  }
}


constexpr std::string_view kFadeId = "edit.fade";
constexpr std::array<std::string_view, 1> kFadeMenu{"Edit"};
constexpr std::string_view kFadeSummary =
    R"({"opacity":0..100=100,"mode":"normal|multiply|screen|overlay|softLight|hardLight|darken|lighten|difference|color|luminosity"})";

// "opacity": any number (a text or other value leaves 100); "mode": a blend-mode name (a
// value that is not a text leaves "normal"). The handler clamps and parses them.
struct FadeParams {
  double opacity = 100.0;
  std::string mode = "normal";
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "opacity", .min = 0, .max = 100}, self.opacity);
    v.opt(commands::Param{.key = "mode",
                          .words = "normal|multiply|screen|overlay|softLight|hardLight|darken|lighten|difference|"
                                   "color|luminosity"},
          self.mode);
  }
};

// The surface a Fade reads in a layer: its mask, or its pixel surface (the rendering of a
// text, shape or smart-object layer included).
const Surface* target_of(const Layer& l, bool mask) {
  if (mask) return l.mask ? &l.mask->surface : nullptr;
  return l.surface();
}

CommandResult fade(Session& s, const FadeParams& p) {
  const EditState* e = find_edit_state(s);
  if (e == nullptr || !e->fade) return std::unexpected(EngineError::invalid_params(kFadeId, "nothing to fade"));
  const FadeMemory m = *e->fade;
  const double opacity = std::clamp(p.opacity, 0.0, 100.0);
  const std::optional<BlendMode> mode = commands::blend_from_str(p.mode);
  if (!mode) return std::unexpected(EngineError::invalid_params(kFadeId, "unknown blend mode"));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (st->history.undo_.empty()) return std::unexpected(EngineError::invalid_params(kFadeId, "no previous state"));
  // Holding the earlier document keeps its tiles alive and unchanged while the edit runs.
  const std::shared_ptr<const Document> earlier = st->history.undo_.back().document;
  const Layer* was = earlier->layer(m.layer);
  const Surface* then = was != nullptr ? target_of(*was, m.mask) : nullptr;
  if (then == nullptr) return std::unexpected(EngineError::failed("the layer did not exist before this step"));
  const Layer* is = st->doc->layer(m.layer);
  const Surface* now = is != nullptr ? target_of(*is, m.mask) : nullptr;
  if (now == nullptr) return std::unexpected(EngineError::no_such_layer(m.layer));
  if (!(then->format == now->format))
    return std::unexpected(EngineError::failed("can't fade a step that changed the layer's pixel format"));
  const Rect b0 = then->content_bounds(), b1 = now->content_bounds();
  const Rect area = b0.is_empty() ? b1 : b1.is_empty() ? b0 : Rect::union_(b0, b1);
  const float amount = static_cast<float>(opacity / 100.0);
  // Another job on the document, then a target that is not writable (the rendering of a
  // text, shape or smart-object layer), refused before the job starts, in the edit's order.
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  if (!m.mask && is->content.get_if<Surface>() == nullptr) return std::unexpected(EngineError::no_such_layer(m.layer));
  json::Value answer(json::Object{{"fade", json::Value(m.label)},
                                  {"opacity", json::Value(opacity)},
                                  {"mode", json::Value(std::string(label(*mode)))}});
  // The blend as an edit job on the document's copy, the cancel read before each tile. The
  // job holds the earlier document, which keeps its tiles alive and unchanged meanwhile.
  const std::string step = "Fade " + m.label;
  return jobs::edit_job(
      s, step,
      [earlier, m, area, mode = *mode, amount, step](Document& d, JobCtx& ctx) -> std::expected<bool, EngineError> {
        ctx.progress(step, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        const Layer* was = earlier->layer(m.layer);
        const Surface* then = was != nullptr ? target_of(*was, m.mask) : nullptr;
        if (then == nullptr) return std::unexpected(EngineError::failed("the layer did not exist before this step"));
        Layer* l = d.layer_mut(m.layer);
        Surface* target = nullptr;
        if (l != nullptr) target = m.mask ? (l->mask ? &l->mask->surface : nullptr) : l->content.get_if<Surface>();
        if (target == nullptr) return std::unexpected(EngineError::no_such_layer(m.layer));
        if (auto f = fade_surface(*then, *target, area, mode, amount, ctx.interrupt(step)); !f)
          return std::unexpected(std::move(f.error()));
        target->prune();
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        return true;
      },
      [answer = std::move(answer)](bool) { return CommandResult(answer); });
}

}  // namespace

std::optional<std::string> can_fade(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  const EditState* e = find_edit_state(s);
  if (e == nullptr || !e->fade) return std::string("nothing to fade");
  const FadeMemory& m = *e->fade;
  if (m.doc == st->doc->id && m.revision == st->revision && !st->history.undo_.empty()) {
    if (st->doc->layer(m.layer) == nullptr) return std::string("the faded layer no longer exists");
    return std::nullopt;
  }
  return std::string("Fade is only available right after a filter, adjustment or painting step");
}

std::expected<void, EngineError> fade_surface(const Surface& before, Surface& after, const Rect& rect,
                                              BlendMode mode, float amount, const Interrupt& interrupt) {
  if (rect.is_empty()) return {};
  const float a = std::clamp(amount, 0.0f, 1.0f);
  const std::size_t c = after.channels();
  const bool through_rgba = mode != BlendMode::Normal && c > 1;
  // Two buffers of one tile each, reused for every tile of the rectangle.
  auto b = allocation::capacity(std::uint64_t{kTilePixels} * c, kPurpose);
  if (!b) return std::unexpected(std::move(b.error()));
  auto s = allocation::capacity(std::uint64_t{kTilePixels} * c, kPurpose);
  if (!s) return std::unexpected(std::move(s.error()));
  // Where neither surface stores a tile and both read the same default pixel, the blend
  // gives that pixel back (a mix of equal values, or a transparent source over it): only
  // the stored tiles need the work, so content far apart costs its tiles, not every tile
  // of the rectangle between them.
  const std::vector<float> d = after.default_pixel();
  const bool defaults_stay =
      before.default_ == after.default_ && (!through_rgba || (after.format.alpha && !d.empty() && d.back() <= 0.0f));
  std::vector<TileCoord> stored;
  if (defaults_stay) {
    for (const Surface* x : std::array<const Surface*, 2>{&before, &after})
      for (const auto& [c, tile] : x->tiles)
        if (!Rect::intersect(c.rect(), rect).is_empty()) stored.push_back(c);
    std::ranges::sort(stored);
    stored.erase(std::unique(stored.begin(), stored.end()), stored.end());
  }
  const auto each = [&](auto&& f) -> std::expected<void, EngineError> {
    const double total = static_cast<double>(defaults_stay ? stored.size() : rect.tiles().size());
    std::uint64_t done = 0;
    const auto one = [&](TileCoord t) -> std::expected<void, EngineError> {
      if (interrupt.stop_requested()) return std::unexpected(EngineError::cancelled());
      if (auto r = f(t); !r) return r;
      interrupt.report(static_cast<float>(static_cast<double>(++done) / total));
      return {};
    };
    if (defaults_stay) {
      for (const TileCoord t : stored)
        if (auto r = one(t); !r) return r;
    } else {
      for (const TileCoord t : rect.tiles())
        if (auto r = one(t); !r) return r;
    }
    return {};
  };
  return each([&](TileCoord t) -> std::expected<void, EngineError> {
    const Rect part = Rect::intersect(t.rect(), rect);
    if (part.is_empty()) return {};
    // Within the capacity reserved above: these fill the buffers without allocating.
    before.read_region_into(part, *b);
    after.read_region_into(part, *s);
    const std::size_t n = std::min(b->size(), s->size());
    const std::span<const float> bs(b->data(), n);
    const std::span<float> ss(s->data(), n);
    if (through_rgba)
      blend_mode(bs, ss, after.format, mode, a);
    else
      blend_normal(bs, ss, c, after.format.alpha, a);
    if (auto w = after.try_write_region(part, *s); !w) return std::unexpected(memory(w.error()));
    return {};
  });
}

CommandSpec fade_row() {
  return commands::with_summary(
      commands::command<FadeParams, fade>(kFadeId, "Fade…", kFadeMenu, can_fade, "Cmd+Shift+F"), kFadeSummary);
}

}  // namespace brevanto::edit_menu_cmds
