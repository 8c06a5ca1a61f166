// Frame encoding: the composite of one rectangle of a document recorded into a command
// encoder page by page and chunk by chunk, with the layer tiles made resident, the prefix
// cache reused and refreshed, intermediate submissions for large composites and the
// caches held to their budgets.
#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "base/assert.hpp"
#include "color/blend.hpp"
#include "color/convert.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/pattern.hpp"
#include "gpu/compositor/compositor.hpp"
#include "gpu/compositor/kernels.hpp"
#include "gpu/compositor/op_words.hpp"
#include "gpu/compositor/programs.hpp"
#include "raster/surface.hpp"

namespace brevanto::gpu::compositor {

namespace {

// Each uniform slot takes 256 bytes because the draws select slots by dynamic offset, and WebGPU's
// default minimum alignment for such offsets is 256. The op words of one pass are copied into a
// single slot, so kOpWords * 4 must not exceed this size.
constexpr std::uint32_t kSlot = 256;
// Work is counted as page pixels times passes. A 1024 x 1024 page with 64 passes adds 2^26, so
// sixteen such pages reach this limit and trigger an intermediate submission.
constexpr std::uint64_t kWorkLimit = 1ull << 30;

// C++ division rounds toward zero, which would put the points just left and right of the origin in
// the same cell. For -1 / 256 the quotient is 0 and the remainder -1; the signs differ, so the
// result becomes -1. The divisor must not be zero.
std::int32_t floor_div(std::int32_t a, std::int32_t b) {
  const std::int32_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Cell corners are computed in 64 bits and narrowed here, so a cell at the edge of the 32-bit
// range is cut short instead of wrapping to the other sign.
std::int32_t sat32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The test subtracts instead of adding, so it cannot overflow itself. Byte totals stick at the
// maximum and therefore still compare as over budget.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The upper edges are compared in 64 bits and cannot exceed r.x1 and r.y1, so the narrowing loses
// nothing. A region that misses the canvas comes back as the default Rect, not as one with crossed
// edges.
Rect clip_to(const Document& doc, const Rect& r) {
  const Rect c{std::max(r.x0, 0), std::max(r.y0, 0),
               static_cast<std::int32_t>(std::min<std::int64_t>(r.x1, doc.width)),
               static_cast<std::int32_t>(std::min<std::int64_t>(r.y1, doc.height))};
  return c.is_empty() ? Rect{} : c;
}

// The grid cell of side `side` holding the point.
Rect cell_at(std::int32_t x, std::int32_t y, std::int32_t side) {
  // For x = -1 and side 1024 the index is -1 and the cell runs from -1024 to 0. The products are
  // 64-bit, since (i + 1) * side can pass the 32-bit range.
  const std::int64_t i = floor_div(x, side), j = floor_div(y, side);
  return {sat32(i * side), sat32(j * side), sat32((i + 1) * side), sat32((j + 1) * side)};
}

// A surface's stored-tile bounds inside the canvas raised to whole tiles.
Rect stored_bounds(const Surface& s, const Document& doc) {
  // Rounds up to a multiple of 256: 300 gives 555 / 256 = 2 and so 512, while 256 stays 256. The
  // sum is 64-bit so that a size near the 32-bit limit does not wrap.
  const auto up = [](std::uint32_t v) { return sat32((std::int64_t{v} + 255) / 256 * 256); };
  const Rect canvas{0, 0, up(doc.width), up(doc.height)};
  const Rect b = Rect::intersect(s.tile_bounds(), canvas);
  return b.is_empty() ? Rect{} : b;
}

// The document and its equal without layers: every field but the layer list.
bool same_without_layers(const Document& a, const Document& b) {
  // Must cover the same fields as without_layers. A field left out here would let decide_prefix
  // keep cached cells after that field changed. Profiles are compared by pointer first and then by
  // content, so a reloaded but equal profile still matches. Layers are compared separately, one by
  // one, in decide_prefix.
  return a.id == b.id && a.name == b.name && a.width == b.width && a.height == b.height &&
         a.resolution == b.resolution && a.mode == b.mode && a.depth == b.depth &&
         (a.icc_profile == b.icc_profile || (a.icc_profile && b.icc_profile && *a.icc_profile == *b.icc_profile)) &&
         a.channels == b.channels && a.guides == b.guides && a.selection == b.selection && a.metadata == b.metadata &&
         a.global_light == b.global_light && a.paths == b.paths && a.work_path == b.work_path &&
         a.clipping_path == b.clipping_path && a.quick_mask == b.quick_mask &&
         a.quick_mask_unselected == b.quick_mask_unselected && a.patterns == b.patterns &&
         a.color_table == b.color_table && a.duotone == b.duotone && a.layer_comps == b.layer_comps &&
         a.last_applied_comp == b.last_applied_comp && a.last_document_state == b.last_document_state &&
         a.measurement == b.measurement && a.notes == b.notes && a.text_styles == b.text_styles &&
         a.slices == b.slices && a.variables == b.variables && a.timeline == b.timeline;
}

// Copies field by field so that the layer list is not duplicated with the rest. A new Document
// field belongs both here and in same_without_layers: compared but not copied, it would hold its
// default in the snapshot and make a document with another value look changed at each composite.
std::shared_ptr<const Document> without_layers(const Document& doc) {
  auto copy = std::make_shared<Document>();
  Document& d = *copy;
  d.id = doc.id;
  d.name = doc.name;
  d.width = doc.width;
  d.height = doc.height;
  d.resolution = doc.resolution;
  d.mode = doc.mode;
  d.depth = doc.depth;
  d.icc_profile = doc.icc_profile;
  d.channels = doc.channels;
  d.guides = doc.guides;
  d.selection = doc.selection;
  d.metadata = doc.metadata;
  d.global_light = doc.global_light;
  d.paths = doc.paths;
  d.work_path = doc.work_path;
  d.clipping_path = doc.clipping_path;
  d.quick_mask = doc.quick_mask;
  d.quick_mask_unselected = doc.quick_mask_unselected;
  d.patterns = doc.patterns;
  d.color_table = doc.color_table;
  d.duotone = doc.duotone;
  d.layer_comps = doc.layer_comps;
  d.last_applied_comp = doc.last_applied_comp;
  d.last_document_state = doc.last_document_state;
  d.measurement = doc.measurement;
  d.notes = doc.notes;
  d.text_styles = doc.text_styles;
  d.slices = doc.slices;
  d.variables = doc.variables;
  d.timeline = doc.timeline;
  return copy;
}

// A broken invariant of the plan is a programming error: the encode unwinds, and the
// caller's guard records the device fault and drops the compositor.
void invariant(bool holds, const char* what) {
  if (!holds) throw std::logic_error(std::string("GPU compositor: ") + what);
}

// What a pass needs on more than one page, worked out once per composite before the page loop. The
// two rectangles cover the stored tiles of the whole canvas and are cut to the page cell when the
// tiles are synced.
struct PassRes {
  Rect content, mask;
  std::optional<Tex> lut;
  std::optional<TextureView> pattern;
};

// Points to a page's resident tile by its index in that page's key list. The texture view is
// looked up later, when the bind groups are built after the page's syncs.
struct Ref {
  std::size_t key = 0;
  Placement place;
};

}  // namespace

// Cuts r along a grid anchored at the origin, not at r's corner, row by row. With side 256 the
// span 100..600 gives 100..256, 256..512 and 512..600. Equal cells therefore come back for
// different regions, which the per-page cache keys rely on. A side below 1 is raised to 1 to avoid
// dividing by zero.
std::vector<Rect> grid_rects(const Rect& r, std::int32_t side) {
  const std::int32_t step = side <= 1 ? 1 : side;
  std::vector<Rect> out;
  if (r.is_empty()) return out;
  // The counters are 64-bit because the last step may go past the largest 32-bit coordinate before
  // the loop ends.
  for (std::int64_t y = std::int64_t{floor_div(r.y0, step)} * step; y < r.y1; y += step) {
    for (std::int64_t x = std::int64_t{floor_div(r.x0, step)} * step; x < r.x1; x += step)
      out.push_back({sat32(std::max<std::int64_t>(x, r.x0)), sat32(std::max<std::int64_t>(y, r.y0)),
                     sat32(std::min<std::int64_t>(x + step, r.x1)), sat32(std::min<std::int64_t>(y + step, r.y1))});
  }
  return out;
}

// The size evict charges against fx_budget_. Shape samples held in memory count four bytes apiece
// beside the textures, and empty map entries add nothing.
std::uint64_t FxCacheEntry::bytes() const {
  std::uint64_t b = shape_tex.texture ? shape_tex.bytes() : 0;
  b = sat_add(b, std::uint64_t{4} * shape.size());
  for (const auto& [kind, f] : fields) b = sat_add(b, f.second.bytes());
  for (const auto& p : progs)
    for (const auto& t : p)
      if (t) b = sat_add(b, t->bytes());
  return b;
}

// Returns the first reason found why the planned effects or patterns cannot be drawn. It
// dereferences the layer and its effects for each planned effect layer, so the plan must supply
// both.
std::expected<void, Unsupported> Compositor::check_fx(const Document& doc, const Plan& plan) const {
  if (!plan.fx_layers.empty() && !fx_ok_)
    return std::unexpected(Unsupported{"layer effects need float effect-map render targets, which this GPU lacks"});
  for (const FxLayer& fl : plan.fx_layers) {
    const Layer& l = *fl.layer;
    const std::string name = "`" + l.name + "`";
    // A region over texture_limit_ has its maps built per page, with the page grown by the apron
    // on both sides. With a 1024 page and an 8192 maximum, 7168 texels remain, so an apron of 3584
    // still fits and 3585 is refused. The sign is checked before the cast, which would turn a
    // negative width into a huge one.
    const bool big = (fl.region.width() > 0 && static_cast<std::uint32_t>(fl.region.width()) > texture_limit_) ||
                     (fl.region.height() > 0 && static_cast<std::uint32_t>(fl.region.height()) > texture_limit_);
    if (big && std::int64_t{max_texture_} - std::int64_t{page_} < 2 * std::int64_t{fx_apron(doc, l)})
      return std::unexpected(Unsupported{"effects of " + name + " reach too far to build per page"});
    if (!l.effects->enabled) continue;
    for (const effects::Effect& e : l.effects->items) {
      if (!e.enabled()) continue;
      // An effect value holds one alternative, so at most one of these four tests matches and
      // other kinds of effect keep zero.
      float noise = 0.0f;
      if (const auto* s = std::get_if<effects::DropShadow>(&e.value)) noise = s->noise;
      if (const auto* s = std::get_if<effects::InnerShadow>(&e.value)) noise = s->noise;
      if (const auto* g = std::get_if<effects::OuterGlow>(&e.value)) noise = g->noise;
      if (const auto* g = std::get_if<effects::InnerGlow>(&e.value)) noise = g->noise;
      if (noise > 0.0f) return std::unexpected(Unsupported{"effect noise on " + name + " uses the CPU path"});
      // The program is built here just to measure its lookup tables and is then dropped. A table
      // longer than kLutWidth turns the document away before anything is recorded.
      const MapProgram prog =
          program_with(e, false, doc.patterns, doc.global_light.angle, doc.global_light.altitude, 0.0, 0.0);
      for (const Stage& st : prog.stages)
        if (st.lut && st.lut->size() > kLutWidth)
          return std::unexpected(Unsupported{"effect blur on " + name + " too wide for the GPU path"});
    }
  }
  for (const Pass& p : plan.passes)
    if (p.pattern != nullptr && (p.pattern->width > max_texture_ || p.pattern->height > max_texture_))
      return std::unexpected(Unsupported{"pattern `" + p.pattern->name + "` larger than the GPU texture limit"});
  return {};
}

// Runs the same plan and effect checks that encode_scoped starts with, but records no work and
// ignores the region. A device fault can still make the encode itself refuse the document.
std::expected<void, Unsupported> Compositor::supports(const Document& doc) const {
  const auto p = plan(doc);
  if (!p) return std::unexpected(p.error());
  return check_fx(doc, *p);
}

// Estimates the texture bytes of the layer and mask tiles a region needs. The span grows to whole
// page cells, since encode_scoped syncs tiles for the whole cell even when the region touches just
// a corner of it. Effect maps, patterns and lookup tables are not counted. A failed plan or an
// empty region gives 0.
std::uint64_t Compositor::working_set(const Document& doc, const Rect& region) const {
  const auto p = plan(doc);
  if (!p) return 0;
  const Rect clipped = clip_to(doc, region);
  const std::int32_t side = static_cast<std::int32_t>(page_);
  std::optional<Rect> span;
  for (const Rect& piece : grid_rects(clipped, side)) {
    const Rect cell = cell_at(piece.x0, piece.y0, side);
    span = span ? Rect::union_(*span, cell) : cell;
  }
  if (!span) return 0;
  // The page indices of these keys are fixed at 0, so they serve purely as identities: a layer
  // surface read by several passes is counted once.
  std::set<ResidentKey> seen;
  std::uint64_t total = 0;
  const auto add = [&](const ResidentKey& key, const Surface& s, bool mask) {
    if (!seen.insert(key).second) return;
    const Rect b = Rect::intersect(stored_bounds(s, doc), *span);
    if (b.is_empty()) return;
    const PixelFormat f = s.format;
    // An 8-bit grayscale mask without alpha takes one byte per texel and other masks four; layer
    // content takes four bytes at 8 bits per channel and eight otherwise. A full 1024 x 1024 cell
    // is thus 1 MiB for such a mask and 4 MiB for 8-bit content.
    const std::uint64_t texel =
        mask ? (f.mode == ColorMode::Grayscale && f.sample == SampleType::U8 && !f.alpha ? 1 : 4)
             : (f.sample == SampleType::U8 ? 4 : 8);
    total += static_cast<std::uint64_t>(b.width()) * static_cast<std::uint64_t>(b.height()) * texel;
  };
  for (const Pass& pass : p->passes) {
    if (pass.tex) add({pass.tex->layer, pass.tex->role, 0, 0}, pass.tex->get(), false);
    if (pass.mask) add({pass.mask->layer, Role::Mask, 0, 0}, pass.mask->get(), true);
  }
  return total;
}

std::uint64_t Compositor::resident_bytes() const {
  std::uint64_t t = 0;
  for (const auto& [k, r] : residents) t = sat_add(t, r.bytes());
  return t;
}

std::uint64_t Compositor::fx_cache_bytes() const {
  std::uint64_t t = 0;
  for (const auto& [k, e] : fx) t = sat_add(t, e.bytes());
  return t;
}

// Drops the longest unused entries until both budgets hold, and returns how many went and their
// bytes. Entries still in use are not candidates, so a total may stay over budget.
std::pair<std::uint64_t, std::uint64_t> Compositor::evict() {
  std::uint64_t count = 0, freed = 0;
  std::uint64_t total = resident_bytes();
  if (total > tile_budget_ && !residents.empty()) {
    std::vector<std::tuple<std::uint64_t, ResidentKey, std::uint64_t>> cand;
    // The tick advances with each page, so tiles stamped with the current one belong to the page
    // in progress and stay. Tiles of earlier pages of the same frame may go.
    for (const auto& [k, r] : residents)
      if (r.used_tick != tick) cand.emplace_back(r.used_tick, k, r.bytes());
    std::sort(cand.begin(), cand.end(), [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    for (const auto& [t, k, b] : cand) {
      if (total <= tile_budget_) break;
      residents.erase(k);
      freed = sat_add(freed, b);
      ++count;
      total = total > b ? total - b : 0;
    }
  }
  std::uint64_t fx_total = fx_cache_bytes();
  if (fx_total > fx_budget_ && !fx.empty()) {
    std::vector<std::tuple<std::uint64_t, std::uint64_t, FxKey>> cand;
    // Whole-layer maps, whose key has no page, are synced once before the page loop, so they must
    // survive the entire frame; losing one would leave later pages without the effect. Per-page
    // maps are synced again for their page and can go as soon as the tick moves on.
    for (const auto& [k, e] : fx)
      if (e.used_frame != frame || (k.second && e.used_tick != tick)) cand.emplace_back(e.used_frame, e.used_tick, k);
    std::sort(cand.begin(), cand.end(), [](const auto& a, const auto& b) {
      return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    for (const auto& [f, t, k] : cand) {
      if (fx_total <= fx_budget_) break;
      const auto it = fx.find(k);
      const std::uint64_t b = it->second.bytes();
      fx.erase(it);
      freed = sat_add(freed, b);
      ++count;
      fx_total = fx_total > b ? fx_total - b : 0;
    }
  }
  return {count, freed};
}

// Chunk targets and temporaries are not tied to a document and stay. The prefix cache describes
// one document at a time, so it is cleared when its snapshot carries this id.
void Compositor::forget_doc(std::uint64_t doc) {
  std::erase_if(residents, [&](const auto& e) { return e.second.doc == doc; });
  std::erase_if(fx, [&](const auto& e) { return e.second.doc == doc; });
  if (prefix_.snapshot && prefix_.snapshot->id.value == doc) prefix_.clear();
}

// Chooses the checkpoint whose accumulator the prefix cache holds for this composite, and updates
// prefix_ to match. The result tells encode_scoped which leading passes may be replaced by a copy
// and where to capture new cells. Nothing is returned when no checkpoint qualifies.
std::optional<Checkpoint> Compositor::decide_prefix(const Document& doc, const Plan& plan) {
  const float gamma = blend::text_gamma();
  // Type layers composite with the process-wide text gamma: cells made with another one
  // are stale although the document is unchanged.
  const bool same = prefix_.snapshot && prefix_.text_gamma == gamma && same_without_layers(*prefix_.snapshot, doc);
  // Becomes the number of leading layers that are unchanged. With A B C recorded, A X C gives 1
  // and a mismatch, A B gives 2 and a mismatch, and A B C D gives 4 and none. While a checkpoint
  // is held the recorded list ends at that checkpoint, so edits above it do not count as a
  // mismatch.
  std::size_t count = 0;
  bool mismatch = false;
  const std::size_t n = std::min(prefix_.layers.size(), doc.layers.size());
  for (; count < n; ++count)
    if (!(prefix_.layers[count] == doc.layers[count])) {
      mismatch = true;
      break;
    }
  if (!mismatch) {
    count = doc.layers.size();
    mismatch = doc.layers.size() < prefix_.layers.size();
  }
  // Keep reuses the cells: nothing at or below the checkpoint changed and the plan still offers
  // it. Lower follows a layer edit and limits the choice to checkpoints beneath the first changed
  // layer, so that further edits of that layer can reuse the cells. Top applies when there is no
  // usable history or the document changed elsewhere, and takes the last checkpoint offered.
  enum { Top, Lower, Keep } outcome;
  if (!prefix_.checkpoint)
    outcome = same && mismatch ? Lower : Top;
  else if (!same)
    outcome = Top;
  else if (mismatch)
    outcome = Lower;
  else if (std::find(plan.checkpoints.begin(), plan.checkpoints.end(), *prefix_.checkpoint) != plan.checkpoints.end())
    outcome = Keep;
  else
    outcome = Top;
  // Records the state that later calls compare against. The layer list is cut at the checkpoint's
  // end, which is what lets edits above it leave the cells valid.
  const auto store = [&](const Checkpoint& cp) {
    LayerList copies(doc.layers.begin(), doc.layers.begin() + static_cast<std::ptrdiff_t>(
                                                                            std::min(cp.end, doc.layers.size())));
    prefix_.snapshot = without_layers(doc);
    prefix_.layers = std::move(copies);
    prefix_.checkpoint = cp;
    prefix_.text_gamma = gamma;
  };
  if (outcome == Keep) {
    // This is the one path that does not clear the cache, so the cells already captured remain
    // usable.
    const Checkpoint cp = *prefix_.checkpoint;
    store(cp);
    return cp;
  }
  // The last match wins. With three unchanged layers and checkpoints ending at 2, 3 and 5, Lower
  // takes the one ending at 3 and Top the one ending at 5, provided at least two passes lead up to
  // it.
  std::optional<Checkpoint> taken;
  for (const Checkpoint& cp : plan.checkpoints)
    if (cp.passes >= 2 && (outcome == Top || cp.end <= count)) taken = cp;
  // Cells captured for the former checkpoint must not be read as the new one's, so the cache is
  // emptied before the new state is stored.
  prefix_.clear();
  if (taken) {
    store(*taken);
    return taken;
  }
  // With no checkpoint the full layer list is still recorded. The next call can then find the
  // first changed layer and choose Lower instead of starting over with Top.
  prefix_.snapshot = without_layers(doc);
  prefix_.layers = doc.layers;
  prefix_.text_gamma = gamma;
  return std::nullopt;
}

// Checks the thread and the device's health, then sets up colour conversion before any planning. A
// recorded fault is returned as Unsupported, so the caller handles it like a document the GPU path
// cannot draw.
std::expected<Stats, Unsupported> Compositor::encode_inner(Device& device, Queue& queue, CommandEncoder& encoder,
                                                           const Document& doc, const Rect& region, const ChunkSink& sink,
                                                           bool interactive) {
  BREVANTO_ASSERT(std::this_thread::get_id() == owner_, "the GPU compositor is used only on the thread that built it");
  if (health_)
    if (const auto f = health_->fault()) return std::unexpected(Unsupported{f->display()});
  std::shared_ptr<const CmykSpace> space;
  if (doc.mode == ColorMode::Cmyk) space = CmykSpace::for_profile(doc.icc_profile);
  cmyk_space = space ? space->profile_hash : 0;
  // Must stay a named local so that it lives until encode_scoped returns; as a temporary it would
  // be destroyed at the end of this statement.
  const Restore restore = install_cmyk_space(space);
  return encode_scoped(device, queue, encoder, doc, region, sink, interactive);
}

// Effect maps come first, then for each page the tiles, uniforms and bind groups, then its chunks.
// An interactive composite may submit the encoder midway and put a new one in its place, so the
// caller must go on with the encoder reference as it stands on return. An error can also come back
// after part of the work was submitted.
std::expected<Stats, Unsupported> Compositor::encode_scoped(Device& device, Queue& queue, CommandEncoder& encoder,
                                                            const Document& doc, const Rect& region, const ChunkSink& sink,
                                                            bool interactive) {
  const Rect clipped = clip_to(doc, region);
  auto planned = plan(doc);
  if (!planned) return std::unexpected(planned.error());
  const Plan& p = *planned;
  if (auto fx_ok = check_fx(doc, p); !fx_ok) return std::unexpected(fx_ok.error());
  switch (doc.mode) {
    case ColorMode::Bitmap:
    case ColorMode::Duotone: pattern_mode = ColorMode::Grayscale; break;
    case ColorMode::Indexed:
    case ColorMode::Multichannel: pattern_mode = ColorMode::Rgb; break;
    default: pattern_mode = doc.mode;
  }
  Stats stats;
  stats.pass_count = p.passes.size();
  stats.slot_count = p.slots;
  // An empty region leaves before the frame counter moves, so it does not age the cache entries.
  if (clipped.is_empty()) return stats;
  if (frame == 0) queue.submit(std::span<CommandBuffer>{});
  // The frame counts composites, while the tick also advances for each page. evict needs both to
  // tell entries of this composite from those of the page in progress.
  ++frame;
  ++tick;
  pending_bytes = 0;
  const std::optional<Checkpoint> cp =
      interactive && prefix_.budget != 0 ? decide_prefix(doc, p) : std::optional<Checkpoint>{};

  std::vector<PassRes> res(p.passes.size());
  for (std::size_t k = 0; k < p.passes.size(); ++k) {
    const Pass& pass = p.passes[k];
    if (pass.tex) res[k].content = stored_bounds(pass.tex->get(), doc);
    if (pass.mask) res[k].mask = stored_bounds(pass.mask->get(), doc);
    if (pass.lut) res[k].lut = lut_texture(device, queue, *pass.lut);
    if (pass.pattern != nullptr) res[k].pattern = pattern_view(device, queue, *pass.pattern);
  }
  // The effect maps, drawn before the passes that read them: whole for a layer that fits
  // one texture, else per page over the page grown by the layer's apron.
  const std::size_t n_fx = p.fx_layers.size();
  // Holds a value exactly for the layers whose maps are built per page. map_of and the page loop
  // use its presence to choose between the two kinds of key.
  std::vector<std::optional<std::int32_t>> apron(n_fx);
  for (std::size_t f = 0; f < n_fx; ++f) {
    const FxLayer& fl = p.fx_layers[f];
    // Must stay the same test as in check_fx, which has already made sure that a page plus two
    // aprons fits a texture for these layers.
    const bool big = (fl.region.width() > 0 && static_cast<std::uint32_t>(fl.region.width()) > texture_limit_) ||
                     (fl.region.height() > 0 && static_cast<std::uint32_t>(fl.region.height()) > texture_limit_);
    if (big)
      apron[f] = fx_apron(doc, *fl.layer);
    else
      sync_fx(device, queue, encoder, doc, fl, FxKey{fl.layer->id, std::nullopt}, fl.region, stats);
  }
  std::pair<std::int32_t, std::int32_t> at_page{0, 0};
  // Finds the map a pass reads, together with the document rectangle it covers. It captures
  // at_page by reference, so at_page must be set to the current page before a call. A missing map
  // gives nothing, and the pass then keeps the placeholder texture.
  const auto map_of = [&](const Pass& pass) -> std::optional<std::pair<Rect, TextureView>> {
    if (!pass.map || pass.map->fx >= n_fx) return std::nullopt;
    FxKey key{p.fx_layers[pass.map->fx].layer->id, std::nullopt};
    if (apron[pass.map->fx]) key.second = at_page;
    const auto it = fx.find(key);
    if (it == fx.end() || it->second.region.is_empty()) return std::nullopt;
    const FxCacheEntry& e = it->second;
    if (pass.map->effect == 0xFFFFFFFFu) return std::pair{e.region, e.shape_tex.view};
    if (pass.map->effect >= e.progs.size() || pass.map->sub >= e.progs[pass.map->effect].size()) return std::nullopt;
    const auto& t = e.progs[pass.map->effect][pass.map->sub];
    if (!t) return std::nullopt;
    return std::pair{e.region, t->view};
  };

  const std::int32_t side = static_cast<std::int32_t>(page_);
  std::vector<Rect> pages = grid_rects(clipped, side);
  // Alternate frames walk the pages backwards so that a tight tile budget still gives hits. With
  // room for two of four pages, a frame ends holding 3 and 4; going back starts with 4 and 3,
  // while starting again at 1 would evict both before reaching them.
  if (frame % 2 == 0) std::reverse(pages.begin(), pages.end());
  if (priority) {
    const Rect pr = *priority;
    // The comparison puts pages that meet the priority rectangle last. They are then the most
    // recently used, so evict drops them after the others. The stable sort keeps the alternating
    // order within both groups.
    std::stable_sort(pages.begin(), pages.end(), [&](const Rect& a, const Rect& b) {
      const auto meets = [&](const Rect& r) { return !Rect::intersect(cell_at(r.x0, r.y0, side), pr).is_empty(); };
      return !meets(a) && meets(b);
    });
  }
  stats.page_count = pages.size();
  // The accumulator slots hold one chunk rectangle each, from their corner: no chunk of
  // this composite is wider or taller than the region or the chunk side, so slots of
  // those sides (rounded up) serve every page. Slots made for an earlier, smaller
  // composite are made again larger; larger ones are kept.
  const std::uint32_t slot_w = working_side(std::min<std::int64_t>(clipped.width(), chunk_), chunk_);
  const std::uint32_t slot_h = working_side(std::min<std::int64_t>(clipped.height(), chunk_), chunk_);
  const Rect canvas{0, 0, sat32(std::int64_t{doc.width}), sat32(std::int64_t{doc.height})};
  // An eighth of the combined budgets, held between 16 and 512 MiB. Budgets adding up to 1 GiB
  // give 128 MiB; 64 MiB in all would give 8 and is raised to 16.
  const std::uint64_t limit =
      std::clamp<std::uint64_t>(sat_add(sat_add(tile_budget_, fx_budget_), prefix_.budget) / 8, 16 * kMiB, 512 * kMiB);
  std::uint64_t work = 0, bytes_since = 0;
  std::optional<SubmissionIndex> earlier;
  const std::size_t n_pass = p.passes.size();

  for (const Rect& page_rect : pages) {
    ++tick;
    const std::int32_t ci = floor_div(page_rect.x0, side), cj = floor_div(page_rect.y0, side);
    const Rect cell = cell_at(page_rect.x0, page_rect.y0, side);
    const std::vector<Rect> chunk_rects = grid_rects(page_rect, static_cast<std::int32_t>(chunk_));
    at_page = {ci, cj};
    for (std::size_t f = 0; f < n_fx; ++f) {
      if (!apron[f]) continue;
      const FxLayer& fl = p.fx_layers[f];
      const std::int64_t a = *apron[f];
      const auto s32 = [](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); };
      // Grows the whole cell, not the clipped page, so the map does not depend on which part of
      // the page is asked for. A cell of 1024..2048 with an apron of 100 and a layer region of
      // 0..1500 gives 924..1500.
      Rect r = Rect::intersect(Rect{s32(cell.x0 - a), s32(cell.y0 - a), s32(cell.x1 + a), s32(cell.y1 + a)}, fl.region);
      // An empty result is still synced under the page's key, and map_of answers nothing for an
      // entry with an empty region.
      if (r.is_empty()) r = Rect{};
      sync_fx(device, queue, encoder, doc, fl, FxKey{fl.layer->id, std::pair{ci, cj}}, r, stats);
    }
    stats.chunk_count += chunk_rects.size();
    if (!chunk_rects.empty()) {
      // The first pass this page prepares. If the prefix cache covers all its chunks, the passes
      // before the checkpoint need no tiles, uniforms or bind groups here. One uncovered chunk
      // keeps this at 0, because that chunk must run from the first pass.
      std::size_t restore = 0;
      if (cp && std::all_of(chunk_rects.begin(), chunk_rects.end(),
                            [&](const Rect& r) { return prefix_.covered_by(r).has_value(); }))
        restore = cp->passes;
      std::vector<ResidentKey> keys;
      std::vector<std::optional<Ref>> content(n_pass), mask(n_pass);
      for (std::size_t k = restore; k < n_pass; ++k) {
        const Pass& pass = p.passes[k];
        if (pass.tex) {
          const ResidentKey key{pass.tex->layer, pass.tex->role, ci, cj};
          if (auto placed = sync(device, queue, encoder, doc.id.value, key, pass.tex->get(),
                                 Rect::intersect(cell, res[k].content), stats)) {
            keys.push_back(key);
            content[k] = Ref{keys.size() - 1, {placed->x, placed->y, placed->width, placed->height}};
          }
        }
        if (pass.mask) {
          const ResidentKey key{pass.mask->layer, Role::Mask, ci, cj};
          if (auto placed = sync(device, queue, encoder, doc.id.value, key, pass.mask->get(),
                                 Rect::intersect(cell, res[k].mask), stats)) {
            keys.push_back(key);
            mask[k] = Ref{keys.size() - 1, {placed->x, placed->y, placed->width, placed->height}};
          }
        }
      }
      const auto slot = [&](std::uint32_t w, std::uint32_t h) {
        return Tex::create(device, "qv_compose_chunk", w, h, acc_format_,
                           TextureUsageCopySrc | TextureUsageCopyDst | TextureUsageTextureBinding |
                               TextureUsageRenderAttachment);
      };
      // Both sides grow to the larger of old and needed, so a 512 x 256 slot asked for 256 x 512
      // becomes 512 x 512 and is not remade back and forth.
      for (Tex& t : chunks)
        if (t.width() < slot_w || t.height() < slot_h)
          t = slot(std::max(t.width(), slot_w), std::max(t.height(), slot_h));
      while (chunks.size() < p.slots) chunks.push_back(slot(slot_w, slot_h));
      const auto slot_ok = [&](std::uint32_t s) { return s < chunks.size(); };
      invariant(slot_ok(p.result), "the plan's result slot has a chunk target");

      // The page's uniforms: one 256-byte slot per chunk, then one per pass.
      const std::size_t n_chunk = chunk_rects.size();
      // Pass k sits at (n_chunk + k) * 256: with four chunks, pass 2 starts at byte 1536. Slots of
      // passes before restore stay zero and are not drawn with.
      std::vector<std::uint8_t> uniforms((n_chunk + n_pass) * kSlot, 0);
      for (std::size_t c = 0; c < n_chunk; ++c) {
        const Rect& r = chunk_rects[c];
        const std::array<std::int32_t, 4> w{r.x0, r.y0, static_cast<std::int32_t>(r.width()),
                                            static_cast<std::int32_t>(r.height())};
        std::memcpy(uniforms.data() + c * kSlot, w.data(), sizeof w);
      }
      for (std::size_t k = restore; k < n_pass; ++k) {
        const auto place = [](const std::optional<Ref>& r) {
          return r ? std::optional<Placement>(r->place) : std::optional<Placement>{};
        };
        const auto m = map_of(p.passes[k]);
        const OpWords w = op_words(p.passes[k], place(content[k]), place(mask[k]),
                                   m ? std::optional<Rect>(m->first) : std::nullopt);
        std::memcpy(uniforms.data() + (n_chunk + k) * kSlot, w.data(), sizeof w);
      }
      // Each page gets its own buffer. Queue writes take effect before the commands of a later
      // submission run, so a buffer shared by several pages of one encoder would show them all the
      // last page's values.
      const Buffer ubuf = device.create_buffer(
          {"qv_compose_uniforms", uniforms.size(), BufferUsageUniform | BufferUsageCopyDst});
      queue.write_buffer(ubuf, 0, std::as_bytes(std::span(uniforms)));
      // Both bindings start at byte 0 of the same buffer. The dynamic offsets given at draw time
      // move the first to the chunk's rectangle and the second to the pass's op words, in that
      // order.
      const BindGroup ugroup = device.create_bind_group(
          {"qv_compose_uniforms", kit_.uniforms_layout,
           {{0, BufferBinding{ubuf, 0, 16}}, {1, BufferBinding{ubuf, 0, kOpWords * 4}}}});

      const auto resident_view = [&](std::size_t key_index) {
        const auto it = residents.find(keys[key_index]);
        return it == residents.end() ? kit_.placeholder : it->second.tex.view;
      };
      // One bind group per pass serves all chunks of the page, since just the dynamic offsets
      // differ between chunks. Clears and copies need none of their own.
      std::vector<std::optional<BindGroup>> groups(n_pass);
      for (std::size_t k = restore; k < n_pass; ++k) {
        const Pass& pass = p.passes[k];
        if (pass.kernel == Kernel::Clear || pass.kernel == Kernel::CopyRect || pass.kernel == Kernel::CopyFull) continue;
        std::array<TextureView, 8> views;
        namespace binding = compositor::binding;
        views.fill(kit_.placeholder);
        const auto input = [&](std::size_t i) -> std::optional<TextureView> {
          if (!pass.inputs[i]) return std::nullopt;
          invariant(slot_ok(*pass.inputs[i]), "every slot a pass reads has a chunk target");
          return chunks[*pass.inputs[i]].view;
        };
        if (auto v = input(0)) views[binding::TexA] = *v;
        if (auto v = input(1)) views[binding::TexB] = *v;
        if (auto v = input(2)) views[binding::TexC] = *v;
        if (auto v = input(3)) views[binding::Layer] = *v;
        // Comes after the fourth input on purpose: both use the Layer binding, and a resident tile
        // takes precedence over a slot.
        if (content[k]) views[binding::Layer] = resident_view(content[k]->key);
        if (mask[k]) views[binding::Mask] = resident_view(mask[k]->key);
        if (res[k].lut) views[binding::Lut] = res[k].lut->view;
        if (res[k].pattern) views[binding::Pattern] = *res[k].pattern;
        if (const auto m = map_of(pass)) views[binding::Map] = m->second;
        groups[k] = texture_group(device, kit_.textures_layout, views);
      }

      std::array<TextureView, 8> placeholders;
      placeholders.fill(kit_.placeholder);
      // Clears bind placeholders because a texture cannot be sampled in the same render pass that
      // draws to it.
      const BindGroup blank = texture_group(device, kit_.textures_layout, placeholders);
      for (std::size_t c = 0; c < n_chunk; ++c) {
        const Rect& R = chunk_rects[c];
        const auto rw = static_cast<std::uint32_t>(R.width()), rh = static_cast<std::uint32_t>(R.height());
        // Zeros drawn over the chunk's part of a slot (its rectangle from the corner). The
        // kernels read a slot only at the texel they write and nothing reads a slot outside
        // that part, so the rest of the slot, as the previous chunks left it, is never seen;
        // a chunk narrower or lower than the slot clears only what it uses.
        const auto clear_part = [&](const Tex& target, std::uint32_t op_offset, const BindGroup& textures) {
          RenderPassEncoder rp =
              encoder.begin_render_pass({"qv_compose_pass", {{target.view, LoadOp::Load, StoreOp::Store, {}}}});
          rp.set_pipeline(kit_.clear);
          rp.set_scissor_rect(0, 0, rw, rh);
          const std::array<std::uint32_t, 2> offsets{static_cast<std::uint32_t>(c * kSlot), op_offset};
          rp.set_bind_group(0, ugroup, offsets);
          rp.set_bind_group(1, textures);
          rp.draw(3, 1);
          rp.end();
        };
        // Every slot starts the chunk transparent, as the plan expects: a pass scissored to
        // its rectangle leaves the rest of its target as it was, which must not be the
        // previous chunk's pixels.
        for (std::uint32_t s = 0; s < p.slots; ++s) clear_part(chunks[s], static_cast<std::uint32_t>(c * kSlot), blank);
        std::size_t start = 0;
        bool copied = false;
        const bool cp_slot = cp && slot_ok(cp->slot);
        if (cp_slot)
          if (const auto hit = prefix_.covered_by(R)) {
            // Only the checkpoint's slot is restored; the others stay transparent from the clears
            // above. A checkpoint must therefore sit where later passes need nothing else that
            // earlier passes left behind.
            encoder.copy_texture_to_texture(
                {hit->chunk->tex.texture, 0, {static_cast<std::uint32_t>(hit->dx), static_cast<std::uint32_t>(hit->dy), 0}},
                {chunks[cp->slot].texture, 0, {}}, {rw, rh, 1});
            start = cp->passes;
            copied = true;
            stats.prefix_hits = sat_add(stats.prefix_hits, 1);
            stats.prefix_passes = sat_add(stats.prefix_passes, cp->passes);
          }
        for (std::size_t k = start; k < n_pass; ++k) {
          const Pass& pass = p.passes[k];
          // Captures before pass cp->passes runs, when exactly the passes below it are done: for a
          // checkpoint of 5, passes 0 to 4. It stands ahead of the rectangle test so that a pass
          // missing this chunk does not skip the capture.
          if (!copied && cp_slot && k == cp->passes) prefix_.capture(device, encoder, R, chunks[cp->slot], canvas);
          Rect sc{0, 0, static_cast<std::int32_t>(rw), static_cast<std::int32_t>(rh)};
          if (pass.rect) {
            const Rect in = Rect::intersect(*pass.rect, R);
            if (in.is_empty()) continue;
            // The scissor is relative to the chunk's corner, because slots hold the chunk from
            // their own corner. A pass rectangle of 300..400 in a chunk starting at 256 becomes
            // 44..144.
            sc = {in.x0 - R.x0, in.y0 - R.y0, in.x1 - R.x0, in.y1 - R.y0};
          }
          invariant(slot_ok(pass.target), "every slot a pass writes has a chunk target");
          const Tex& target = chunks[pass.target];
          if (pass.kernel == Kernel::CopyRect || pass.kernel == Kernel::CopyFull) {
            if (!pass.inputs[0]) continue;
            invariant(slot_ok(*pass.inputs[0]), "every slot a pass reads has a chunk target");
            // Source and target share one origin, since every slot uses the same chunk
            // coordinates.
            const Origin3d o{static_cast<std::uint32_t>(sc.x0), static_cast<std::uint32_t>(sc.y0), 0};
            encoder.copy_texture_to_texture({chunks[*pass.inputs[0]].texture, 0, o}, {target.texture, 0, o},
                                            {static_cast<std::uint32_t>(sc.width()),
                                             static_cast<std::uint32_t>(sc.height()), 1});
            continue;
          }
          if (pass.kernel == Kernel::Clear) {
            // A cleared slot is transparent over the whole part, whatever its rectangle.
            clear_part(target, static_cast<std::uint32_t>((n_chunk + k) * kSlot), blank);
            continue;
          }
          RenderPassEncoder rp =
              encoder.begin_render_pass({"qv_compose_pass", {{target.view, LoadOp::Load, StoreOp::Store, {0, 0, 0, 0}}}});
          invariant(kit_.pipelines.contains({pass.kernel, acc_format_}), "every kernel has a pipeline for the accumulator");
          rp.set_pipeline(kit_.pipeline(pass.kernel, acc_format_));
          rp.set_scissor_rect(static_cast<std::uint32_t>(sc.x0), static_cast<std::uint32_t>(sc.y0),
                              static_cast<std::uint32_t>(sc.width()), static_cast<std::uint32_t>(sc.height()));
          const std::array<std::uint32_t, 2> offsets{static_cast<std::uint32_t>(c * kSlot),
                                                     static_cast<std::uint32_t>((n_chunk + k) * kSlot)};
          rp.set_bind_group(0, ugroup, offsets);
          rp.set_bind_group(1, *groups[k]);
          rp.draw(3, 1);
          rp.end();
        }
        // A checkpoint after the last pass is not reached inside the loop, so its cell is captured
        // here.
        if (!copied && cp_slot && cp->passes == n_pass) prefix_.capture(device, encoder, R, chunks[cp->slot], canvas);
        const Tex& result = chunks[p.result];
        // The sink must record its use of the texture during this call, because the next chunk
        // clears and redraws the same slots. Just the part of R's size from the corner holds the
        // result.
        sink(encoder, ChunkOut{&result.texture, &result.view, R});
      }
    }
    const auto [count, freed] = evict();
    stats.evicted += count;
    bytes_since = sat_add(bytes_since, freed);
    // Counts all passes over the full page, including those the prefix cache or their rectangles
    // skipped, so it is an upper estimate.
    work = sat_add(work, static_cast<std::uint64_t>(page_rect.width()) * static_cast<std::uint64_t>(page_rect.height()) *
                             n_pass);
    if (interactive &&
        (work >= kWorkLimit || bytes_since >= limit || pending_bytes >= limit || hooks.submit_every_page)) {
      CommandEncoder done = std::move(encoder);
      encoder = device.create_command_encoder("qv_compose");
      const SubmissionIndex index = queue.submit(done.finish());
      // Waits for the submission before the one just made. The first submission waits for nothing,
      // the second for the first, the third for the second, so at most two are under way while
      // recording still runs ahead of the GPU.
      if (earlier) {
        if (health_)
          health_->wait(device, *earlier);
        else
          device.poll(Maintain::Wait, *earlier);
      }
      pending_bytes = 0;
      ++stats.submits;
      if (health_)
        if (const auto f = health_->fault()) return std::unexpected(Unsupported{f->display()});
      work = 0;
      bytes_since = 0;
      earlier = index;
    }
  }

  // Cleanup: what belongs to layers that are gone, then the budgets, then idle temps.
  std::unordered_set<std::uint64_t> live;
  for (const auto& e : doc.walk()) live.insert(e.layer->id.value);
  // Limited to this document because live holds no ids of others; their entries stay until evicted
  // or forgotten.
  std::erase_if(residents, [&](const auto& e) {
    return e.second.doc == doc.id.value && e.second.used_frame != frame && !live.contains(e.first.layer.value);
  });
  std::erase_if(fx, [&](const auto& e) {
    return e.second.doc == doc.id.value && e.second.used_frame != frame && !live.contains(e.first.first.value);
  });
  // The tick is still that of the last page, so that page's tiles survive this final pass.
  stats.evicted += evict().first;
  // A temporary stamped at frame 10 goes once the frame counter reaches 250. The comparison keeps
  // the unsigned subtraction from wrapping.
  std::erase_if(temps, [&](const auto& t) { return (frame > t.second ? frame - t.second : 0) >= 240; });
  return stats;
}

}  // namespace brevanto::gpu::compositor
