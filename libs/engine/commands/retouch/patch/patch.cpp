/*
 * Repairs an area with pixels from another place in the image, the two being linked by dragging
 * the selection. plan checks the parameters and turns the drag into two shifts, one for where the
 * patch lands and one for where its pixels are sampled. patch_surface works from that plan for
 * both the command and the preview, healing at full resolution or through a coarse grid. The
 * content-aware route runs instead as a job on a document snapshot, and its finished surface is
 * put in place through an edit.
 */
#include "engine/commands/retouch/patch/patch.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "algo/content_aware/fill.hpp"
#include "algo/inpaint/membrane.hpp"
#include "base/numeric.hpp"
#include "base/parallel.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/retouch/content_aware_move/landing.hpp"
#include "engine/commands/retouch/healing.hpp"
#include "engine/commands/retouch/retouch_cmds.hpp"
#include "engine/commands/retouch/retouch_records.hpp"
#include "engine/commands/retouch/stroke_commit.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/session/session.hpp"
#include "paint/retouch/retouch.hpp"
#include "raster/surface.hpp"

namespace brevanto::retouch_cmds::patch {

namespace {

using paint::retouch::Region;
namespace cam = content_aware_move;

constexpr std::string_view kPatchId = "paint.patch";
constexpr std::string_view kPatchAware = "Patch (Content-Aware)";

json::Value patch_offset_json(const Offset& o) {
  json::Array a;
  a.reserve(2);
  a.emplace_back(static_cast<std::int64_t>(o[0]));
  a.emplace_back(static_cast<std::int64_t>(o[1]));
  return json::Value(std::move(a));
}

bool patch_locked(const Document& doc, const Plan& p) {
  return p.target_layer && p.plane.kind == channel_cmds::Target::Kind::Pixels &&
         doc.effective_locks(*p.target_layer).transparency;
}

// The coarse membrane of the preview: the difference T - S averaged over the unmasked
// pixels of each block, the blocks without one filled by the membrane, and every masked
// pixel S plus the bilinear interpolation of the blocks.
std::vector<float> patch_coarse(const PixelFormat& format, const Region& s, const Region& t,
                                std::span<const std::uint8_t> mask, std::uint32_t block) {
  const std::size_t w = static_cast<std::size_t>(t.rect.width()), h = static_cast<std::size_t>(t.rect.height());
  const std::size_t ch = t.channels, b = block;
  // Cell counts round up: 10 pixels in blocks of 4 give 3 cells, the last covering 2 pixels.
  const std::size_t gw = (w + b - 1) / b, gh = (h + b - 1) / b;
  std::vector<double> sums(gw * gh * ch, 0.0);
  std::vector<std::uint32_t> counts(gw * gh, 0);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t i = y * w + x;
      // Masked pixels stay out of the averages: there T is the content being replaced, and its
      // difference would pull the old tone into the patch.
      if (mask[i] != 0) continue;
      const std::size_t cell = (y / b) * gw + x / b;
      ++counts[cell];
      for (std::size_t c = 0; c < ch; ++c) sums[cell * ch + c] += double(t.data[i * ch + c]) - double(s.data[i * ch + c]);
    }
  std::vector<float> cells(gw * gh * ch, 0.0f);
  std::vector<std::uint8_t> unknown(gw * gh, 0);
  for (std::size_t k = 0; k < gw * gh; ++k) {
    if (counts[k] == 0) {
      // A cell with all its pixels masked has no difference of its own; skipping it also avoids a
      // division by zero below.
      unknown[k] = 1;
      continue;
    }
    for (std::size_t c = 0; c < ch; ++c) cells[k * ch + c] = static_cast<float>(sums[k * ch + c] / counts[k]);
  }
  const std::vector<float> membrane = poisson::membrane_fill(gw, gh, ch, cells, unknown);
  // Finds the two cells whose centres surround pixel v, and the weight of the second. With b = 4
  // and 3 cells, pixel 5 sits at 5.5 / 4 - 0.5 = 0.875, so it takes 0.125 of cell 0 and 0.875 of
  // cell 1. Pixel 0 would sit at -0.375 and is clamped to cell 0. From the last cell's centre on,
  // hi equals lo, which keeps the index inside the grid.
  auto axis = [&](std::size_t v, std::size_t cellsn) {
    const double pos = std::clamp((double(v) + 0.5) / double(b) - 0.5, 0.0, double(cellsn - 1));
    const std::size_t lo = static_cast<std::size_t>(std::floor(pos));
    const std::size_t hi = std::min(lo + 1, cellsn - 1);
    return std::tuple{lo, hi, pos - double(lo)};
  };
  std::vector<float> out = t.data;
  parallel::for_each_index(h, 16, [&](std::size_t y) {
    const auto [y0, y1, fy] = axis(y, gh);
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t i = y * w + x;
      if (mask[i] == 0) continue;
      const auto [x0, x1, fx] = axis(x, gw);
      for (std::size_t c = 0; c < ch; ++c) {
        const double a = membrane[(y0 * gw + x0) * ch + c], bb = membrane[(y0 * gw + x1) * ch + c];
        const double cc = membrane[(y1 * gw + x0) * ch + c], d = membrane[(y1 * gw + x1) * ch + c];
        const double top = a + (bb - a) * fx, bottom = cc + (d - cc) * fx;
        // If T is 0.1 brighter than S all around, the cells hold 0.1 and S is raised by 0.1
        // inside, so the patch meets its surroundings.
        out[i * ch + c] = static_cast<float>(double(s.data[i * ch + c]) + top + (bottom - top) * fy);
      }
    }
  });
  clamp_samples(format, out);
  return out;
}

// The "mode" word of a patch: true for destination.
std::expected<bool, EngineError> patch_mode(const json::Value& mode) {
  const std::string* word = mode.if_string();
  if (word == nullptr || *word == "source") return false;
  if (*word == "destination") return true;
  return std::unexpected(bad(kPatchId, "unknown mode `" + *word + "` (source|destination)"));
}

// What the content-aware job carries.
struct PatchJob {
  Plan plan;
  bool sample_all = false;
  std::uint8_t structure = 4, colour = 0;
  std::shared_ptr<const Document> doc;
};

struct PatchResult {
  Surface surface;
  Rect changed;
};

// Works on a copy of the snapshot: land paints into that copy, and the whole target surface is
// returned for the session to install. The first lookup serves the format and the source pixels;
// the result is looked up anew after land.
std::expected<PatchResult, EngineError> patch_compute(const PatchJob& job, JobCtx& ctx) {
  ctx.progress(kPatchAware, 0.0f);
  Document copy = *job.doc;
  if (!copy.selection) return std::unexpected(bad(kPatchId, "select the area to patch first"));
  const Plan& p = job.plan;
  const cam::LandingTarget target{p.target_layer, p.plane, job.sample_all};
  auto surface = channel_cmds::target_surface(copy, target.layer, target.plane);
  if (!surface) return std::unexpected(std::move(surface.error()));
  const Rect window = content_aware::sampling_window(p.area, p.canvas);
  const Rect r = Rect::intersect(grown(p.area, 512), window);
  // The raw offset is used here, not the plan's shifts, so the mask lies on the selection itself
  // in either mode.
  const Rect from = shifted(r, p.offset[0], p.offset[1]);
  Region source;
  if (job.sample_all) {
    auto composite = composite_region(copy, std::nullopt, SampleLayer::All, from, (*surface)->format);
    if (!composite) return std::unexpected(std::move(composite.error()));
    source = std::move(*composite);
  } else {
    source = Region::read(**surface, from);
  }
  // The pixels were read at the shifted place; relabelling them with r lines each one up with the
  // pixel it is offered to.
  source.rect = r;
  const Surface selection = *copy.selection;
  const std::vector<std::uint8_t> mask = cam::mask(selection, r);
  const std::vector<std::uint8_t> none(mask.size(), 0);
  auto landed = cam::land(copy, target, r, mask, source, 1.0f, none, job.structure, job.colour, ctx, kPatchAware);
  if (!landed) return std::unexpected(std::move(landed.error()));
  auto after = channel_cmds::target_surface(copy, target.layer, target.plane);
  if (!after) return std::unexpected(std::move(after.error()));
  return PatchResult{**after, *landed};
}

json::Value patch_result(const Rect& changed, const Offset& o, bool content_aware) {
  json::Object out{{"damage", damage_json(changed)}, {"offset", patch_offset_json(o)}};
  if (content_aware) out.emplace("contentAware", true);
  return json::Value(std::move(out));
}

// The changed rectangle becomes the document's repaint damage when the edit changed
// pixels (as for the strokes).
void patch_damage(Session& s, const Rect& r) {
  // Runs after the edit; damage left at nothing means the edit changed no pixels, and that is
  // kept.
  if (DocState* now = s.active_state(); now != nullptr && !(now->damage == Damage::nothing()))
    now->damage = Damage::area(r);
}

}  // namespace

// The sums are 64-bit and then clamped to 32 bits, so a large shift saturates at the limit instead
// of wrapping.
Rect shifted(const Rect& r, std::int64_t dx, std::int64_t dy) {
  return Rect{clamp_i32(r.x0 + dx), clamp_i32(r.y0 + dy), clamp_i32(r.x1 + dx), clamp_i32(r.y1 + dy)};
}

Rect grown(const Rect& r, std::int64_t m) {
  return Rect{clamp_i32(r.x0 - m), clamp_i32(r.y0 - m), clamp_i32(std::int64_t{r.x1} + m),
              clamp_i32(std::int64_t{r.y1} + m)};
}

std::optional<std::string> enabled(const Session& s) {
  if (auto reason = has_pixel_layer(s)) return reason;
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  if (!st->doc->selection) return std::string("select the area to patch first");
  return std::nullopt;
}

std::expected<Offset, EngineError> offset(const json::Value& value, std::string_view id) {
  const json::Array* a = value.if_array();
  const json::Number* x = a != nullptr && a->size() >= 2 ? (*a)[0].if_number() : nullptr;
  const json::Number* y = a != nullptr && a->size() >= 2 ? (*a)[1].if_number() : nullptr;
  if (x == nullptr || y == nullptr) return std::unexpected(bad(id, "missing `offset` ([dx, dy])"));
  const double dx = x->as_f64(), dy = y->as_f64();
  // The negated less-than also refuses NaN, which compares false. For example [12.4, -7.5] passes
  // and becomes {12, -8}.
  if (!(std::abs(dx) < kMaxOffset) || !(std::abs(dy) < kMaxOffset))
    return std::unexpected(bad(id, "`offset` must be two finite numbers"));
  // std::round rounds halves away from zero; both lie well inside the 32-bit range.
  return Offset{static_cast<std::int32_t>(std::round(dx)), static_cast<std::int32_t>(std::round(dy))};
}

std::expected<std::optional<LayerId>, EngineError> target_layer(const Session& s, const json::Value& layer,
                                                                const channel_cmds::Target& plane) {
  using Kind = channel_cmds::Target::Kind;
  // These two targets belong to the document rather than to a layer, so no layer is named.
  if (plane.kind == Kind::Alpha || plane.kind == Kind::QuickMask) return std::optional<LayerId>{};
  // A number that as_u64 turns down, such as -1, falls through to the active layer like an absent
  // one. A given id isn't looked up here.
  if (const json::Number* n = layer.if_number())
    if (auto v = n->as_u64()) {
      LayerId id;
      id.value = *v;
      return std::optional<LayerId>{id};
    }
  const DocState* st = s.active_state();
  if (st == nullptr || !st->active_layer) return std::unexpected(EngineError::failed("no active layer"));
  return std::optional<LayerId>{*st->active_layer};
}

Rect selection_area(const Surface& selection, const Rect& canvas) {
  const std::vector<float> d = selection.default_pixel();
  // A default above zero means that pixels outside the stored content are selected too, so the
  // content bounds would be too small.
  if (!d.empty() && d[0] > 0.0f) return canvas;
  const Rect r = Rect::intersect(selection.content_bounds(), canvas);
  return r.is_empty() ? Rect{} : r;
}

std::expected<std::uint8_t, EngineError> level(const json::Value& value, std::string_view key, std::uint8_t fallback,
                                               std::uint8_t min, std::uint8_t max, std::string_view id) {
  if (value.is_null()) return fallback;
  const json::Number* n = value.if_number();
  // Rounding comes before the range test: with 1..7, 7.4 gives 7 and passes while 7.5 gives 8 and
  // fails. A value that is no number becomes NAN, which fails the test too.
  const double r = n != nullptr ? std::round(n->as_f64()) : NAN;
  if (!(r >= min && r <= max))
    return std::unexpected(bad(id, "`" + std::string(key) + "` must be a number " + std::to_string(min) + ".." +
                                       std::to_string(max)));
  return static_cast<std::uint8_t>(r);
}

// The order of the numbered checks decides which error is reported when several apply. The result
// describes the patch without making it.
std::expected<Plan, EngineError> plan(Session& s, const json::Value& params) {
  auto p = read_record<DragRecord>(params, kPatchId);
  if (!p) return std::unexpected(std::move(p.error()));
  if (auto refused = commands::resolve_targets(s, kPatchId, *p)) return std::unexpected(std::move(*refused));
  // 1. Mode.
  auto destination = patch_mode(p->mode);
  if (!destination) return std::unexpected(std::move(destination.error()));
  // 2. Offset.
  auto off = offset(p->offset, kPatchId);
  if (!off) return std::unexpected(std::move(off.error()));
  // 3. Target layer.
  Plan out;
  out.plane = channel_cmds::target_of(s, p->target);
  auto layer = target_layer(s, p->layer, out.plane);
  if (!layer) return std::unexpected(std::move(layer.error()));
  out.target_layer = *layer;
  // 4, 5.
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::failed("no document open"));
  const Document& doc = *st->doc;
  if (!doc.selection) return std::unexpected(bad(kPatchId, "select the area to patch first"));
  // 6, 7. The area and its limit.
  out.canvas = image_cmds::canvas_rect(doc);
  out.area = selection_area(*doc.selection, out.canvas);
  if (out.area.is_empty()) return std::unexpected(bad(kPatchId, "the selection is empty"));
  // The bounding rectangle counts here, not the selected pixels, and it is multiplied in 64 bits
  // so that a huge area can't wrap below the limit.
  const std::uint64_t pixels = static_cast<std::uint64_t>(out.area.width()) * static_cast<std::uint64_t>(out.area.height());
  if (pixels > kMaxArea)
    return std::unexpected(bad(kPatchId, "the selection is too large to patch (" + std::to_string(pixels) +
                                             " pixels, at most " + std::to_string(kMaxArea) + ")"));
  // 8, 9. The drag.
  out.offset = *off;
  // Tested after rounding, so a drag of [0.4, -0.3] counts as none.
  if (out.offset == Offset{0, 0}) return std::unexpected(bad(kPatchId, "drag the selection to the area to sample from"));
  const Rect moved = shifted(out.area, out.offset[0], out.offset[1]);
  if (!moved.is_empty() && (moved.x0 < 0 || moved.y0 < 0 || moved.x1 > out.canvas.x1 || moved.y1 > out.canvas.y1))
    return std::unexpected(bad(kPatchId, "the dragged patch must stay inside the canvas"));
  // 10. The shifts.
  out.destination = *destination;
  // source_shift moves the selection to where the patch lands, and sample_shift leads from a
  // landed pixel to its sample. With an offset of 30 in x and a selected pixel at 10, source mode
  // repairs 10 from 40, while destination mode repairs 40 from 40 - 30 = 10.
  if (out.destination) {
    out.source_shift = out.offset;
    out.sample_shift = {-out.offset[0], -out.offset[1]};
  } else {
    out.source_shift = {0, 0};
    out.sample_shift = out.offset;
  }
  return out;
}

// Reads both places into regions before writing, so an overlap between them doesn't feed back into
// the sample. The selection reaches the blend as coverage already moved to the landing place, so
// apply_coverage gets a null selection; passing it as well would apply it twice, and unshifted.
// Returns an empty rectangle when no destination remains.
Rect patch_surface(Surface& target, const Surface& selection, const Plan& plan, bool preserve_transparency,
                   std::uint32_t block) {
  // 1. The destination rectangle, inside the canvas, its sample place too.
  const Offset& ss = plan.source_shift;
  const Offset& sm = plan.sample_shift;
  // The 2-pixel margin gives the healing untouched pixels around the mask, whose tone the patch
  // has to meet.
  Rect d = Rect::intersect(grown(shifted(plan.area, ss[0], ss[1]), 2), plan.canvas);
  // Keeps the sample place on the canvas as well: on a canvas 100 wide with a sample shift of 30,
  // d must end by x = 70. plan has checked the area at both places, so this trims the margin.
  d = Rect::intersect(d, shifted(plan.canvas, -std::int64_t{sm[0]}, -std::int64_t{sm[1]}));
  if (d.is_empty()) return Rect{};
  // 2. The destination and the sample pixels.
  const Region t = Region::read(target, d);
  Region s = Region::read(target, shifted(d, sm[0], sm[1]));
  // heal_region expects both regions to cover the same rectangle, so the sample takes the
  // destination's.
  s.rect = d;
  // 3. The coverage carried onto the destination.
  const std::vector<float> cov = coverage(selection, shifted(d, -std::int64_t{ss[0]}, -std::int64_t{ss[1]}));
  std::vector<std::uint8_t> mask(cov.size());
  // Even faint coverage is healed in full: 0.25 sets the mask to 1, and the softness returns when
  // the blend weighs the result by cov.
  for (std::size_t i = 0; i < cov.size(); ++i) mask[i] = cov[i] > 0.0f ? 1 : 0;
  // 4, 5. Healed, or the preview's coarse membrane.
  Region result;
  if (block <= 1) {
    result = heal_region(target.format, s, t, mask);
  } else {
    result = Region{.data = patch_coarse(target.format, s, t, mask, block), .rect = d, .channels = t.channels};
  }
  // 6. Laid in through the coverage.
  return paint::retouch::apply_coverage(target, d, cov, nullptr, preserve_transparency, result, BlendMode::Normal,
                                        1.0f);
}

// Picks a block size that keeps the grid near the budgeted number of cells; the 4 added to each
// side length is the 2-pixel margin at both ends. A 1000 x 600 area with a budget of 10000 gives
// 1004 * 604 / 10000 = 60.6, whose root 7.8 rounds up to 8.
std::uint32_t preview_block(const Rect& area, std::uint64_t budget, std::uint32_t min_block) {
  const double w = area.is_empty() ? 0.0 : double(area.width()), h = area.is_empty() ? 0.0 : double(area.height());
  const double a = (w + 4.0) * (h + 4.0);
  const double raw = std::ceil(std::sqrt(a / double(std::max<std::uint64_t>(budget, 1))));
  // min_block can raise the block but not lower it, and 64 caps the result even when min_block is
  // larger.
  const double held = std::clamp(std::max(raw, double(min_block)), 1.0, 64.0);
  return static_cast<std::uint32_t>(held);
}

// Patches a copy of the document and returns it with the changed rectangle, so the session's own
// document isn't painted on. When the block comes out as 1 this takes the same healing path as the
// command.
std::expected<std::pair<Document, Rect>, EngineError> preview(Session& s, const json::Value& params,
                                                              std::uint64_t budget, std::uint32_t min_block) {
  auto p = plan(s, params);
  if (!p) return std::unexpected(std::move(p.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::failed("no document open"));
  Document copy = *st->doc;
  if (!copy.selection) return std::unexpected(bad(kPatchId, "select the area to patch first"));
  const Surface selection = *copy.selection;
  auto surface = channel_cmds::target_surface(copy, p->target_layer, p->plane);
  if (!surface) return std::unexpected(std::move(surface.error()));
  const std::uint32_t block = preview_block(p->area, budget, min_block);
  const Rect changed = patch_surface(**surface, selection, *p, patch_locked(copy, *p), block);
  return std::pair<Document, Rect>{std::move(copy), changed};
}

std::expected<json::Value, EngineError> patch(Session& s, const json::Value& params) {
  auto p = plan(s, params);
  if (!p) return std::unexpected(std::move(p.error()));
  // Plan carries no content-aware options, so the record is read again for them. Its layer and
  // target aren't used from here, as plan resolved those in its own record.
  auto rec = read_record<DragRecord>(params, kPatchId);
  if (!rec) return std::unexpected(std::move(rec.error()));
  if (!bool_or(rec->content_aware, false)) {
    // The levels are for the content-aware fill only, but one of another type is refused
    // here too, with its range text.
    for (const auto& [value, key] :
         {std::pair<const json::Value&, std::string_view>{rec->structure, "structure"},
          std::pair<const json::Value&, std::string_view>{rec->color, "color"}})
      if (!value.is_null() && value.if_number() == nullptr)
        if (auto typed = level(value, key, 0, key == "structure" ? 1 : 0,
                               key == "structure" ? 7 : 10, kPatchId);
            !typed)
          return std::unexpected(std::move(typed.error()));
    const Plan pl = *p;
    // The edit passes in the document to change, so the surface, selection and lock are looked up
    // there rather than kept from plan.
    auto changed = s.edit(pl.destination ? "Patch (Destination)" : "Patch",
                          [&](Document& doc, std::optional<LayerId>&) -> std::expected<Rect, EngineError> {
                            auto surface = channel_cmds::target_surface(doc, pl.target_layer, pl.plane);
                            if (!surface) return std::unexpected(std::move(surface.error()));
                            if (!doc.selection) return std::unexpected(bad(kPatchId, "select the area to patch first"));
                            const Surface selection = *doc.selection;
                            return patch_surface(**surface, selection, pl, patch_locked(doc, pl), 1);
                          });
    if (!changed) return std::unexpected(std::move(changed.error()));
    patch_damage(s, *changed);
    return patch_result(*changed, pl.offset, false);
  }
  // Content-aware.
  auto structure = level(rec->structure, "structure", 4, 1, 7, kPatchId);
  if (!structure) return std::unexpected(std::move(structure.error()));
  auto colour = level(rec->color, "color", 0, 0, 10, kPatchId);
  if (!colour) return std::unexpected(std::move(colour.error()));
  auto job = std::make_shared<PatchJob>();
  job->plan = *p;
  job->sample_all = bool_or(rec->sample_all_layers, false) && p->plane.kind == channel_cmds::Target::Kind::Pixels;
  job->structure = *structure;
  job->colour = *colour;
  // plan succeeded, so there is an active state to dereference.
  job->doc = s.active_state()->doc;
  return jobs::run(
      s, kPatchAware, true, [job](JobCtx& ctx) { return patch_compute(*job, ctx); },
      [job](Session& s2, PatchResult done) -> CommandResult {
        // Installs the job's result: the target's whole surface is replaced, while done.changed
        // limits the rectangle that is reported.
        auto changed = s2.edit(kPatchAware, [&](Document& doc, std::optional<LayerId>&) -> std::expected<Rect, EngineError> {
          auto surface = channel_cmds::target_surface(doc, job->plan.target_layer, job->plan.plane);
          if (!surface) return std::unexpected(std::move(surface.error()));
          **surface = done.surface;
          return done.changed;
        });
        if (!changed) return std::unexpected(std::move(changed.error()));
        patch_damage(s2, *changed);
        return patch_result(*changed, job->plan.offset, true);
      });
}

}  // namespace brevanto::retouch_cmds::patch
