// Effect-map rendering: one effect layer's cache entry brought up to date. The shape and
// the distance fields are computed on the processor over what changed and uploaded; every
// effect's map program is drawn on the GPU into persistent maps, over the damage grown by
// each stage's reach, or whole when its program changed.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/siphash.hpp"
#include "compose/core/buffer.hpp"
#include "compose/core/fingerprint.hpp"
#include "compose/effects/inout_distance.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "gpu/compositor/compositor.hpp"
#include "gpu/compositor/kernels.hpp"
#include "gpu/compositor/op_words.hpp"
#include "gpu/compositor/programs.hpp"
#include "gpu/health/device_health.hpp"
#include "raster/surface.hpp"

namespace brevanto::gpu::compositor {

namespace {

// Each draw owns 512 bytes of the uniform buffer: the region's origin and size at byte 0 and the
// operation block at byte 256. The shader's operation block takes 176 bytes, so both fit, and
// every offset stays a multiple of 256.
constexpr std::uint32_t kDrawSlot = 512;

// Clamps instead of wrapping, so a rectangle pushed past the 32-bit range stops at its edge:
// 2147483647 + 10 stays 2147483647.
std::int32_t sat32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// The test runs before the addition, so it cannot itself overflow; a counter that reaches the top
// stays there.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The 64-bit `by` widens each subtraction and addition before it is clamped. An empty rectangle
// would grow into a real one, so callers test for emptiness first.
Rect grown(const Rect& r, std::int64_t by) {
  return Rect{sat32(r.x0 - by), sat32(r.y0 - by), sat32(r.x1 + by), sat32(r.y1 + by)};
}

// Every empty intersection comes back as the default rectangle, whatever coordinates the raw
// intersection had.
Rect cut(const Rect& r, const Rect& to) {
  const Rect c = Rect::intersect(r, to);
  return c.is_empty() ? Rect{} : c;
}

// The bounding box of both. Empty operands are skipped because a default rectangle would drag the
// box to the origin: with (300, 300, 400, 400) it would give (0, 0, 400, 400).
Rect join(const Rect& a, const Rect& b) {
  if (a.is_empty()) return b;
  if (b.is_empty()) return a;
  return Rect::union_(a, b);
}

// Tiles are 256 pixels square and may have negative coordinates: tile (-1, 2) covers x from -256
// to 0 and y from 512 to 768.
Rect tile_rect(const TileCoord& c) {
  const auto edge = [](std::int32_t i, bool end) -> std::int32_t {
    const std::int64_t v = (std::int64_t{i} + (end ? 1 : 0)) * 256;
    // The end edge of tile 8388607 is 8388608 * 256 = 2147483648, one more than 32 bits hold, so
    // that tile ends at 2147483647.
    if (end && i == 8388607) return 2147483647;
    return sat32(v);
  };
  return Rect{edge(c.x, false), edge(c.y, false), edge(c.x, true), edge(c.y, true)};
}

// The damage between a snapshot and the raster now: the changed tiles' squares.
Rect changed(const std::optional<TileMap>& snap, const Surface* raster, const Rect& region) {
  // With no raster before or now there is nothing to compare; a raster that appeared or went away
  // damages the whole region.
  if (!snap && raster == nullptr) return Rect{};
  if (!snap || raster == nullptr) return region;
  Rect d;
  for (const auto& [c, t] : raster->tiles) {
    const TileRef* old = snap->find(c);
    // Identities are compared, not pixels, so the cost follows the number of tiles. The snapshot
    // has to hold the old tiles for the comparison to mean anything.
    if (old == nullptr || old->identity() != t.identity()) d = join(d, cut(tile_rect(c), region));
  }
  // The first loop sees only tiles that exist now; a tile that was removed falls back to the
  // default pixel and counts as damage too.
  for (const auto& [c, t] : *snap)
    if (!raster->tiles.contains(c)) d = join(d, cut(tile_rect(c), region));
  return d;
}

const Surface* content_raster(const Layer& layer) {
  const LayerContent& c = layer.content;
  switch (c.kind()) {
    case LayerContent::Kind::Fill:
      // The cached fill raster counts only while it was made from the fill's present settings; a
      // stale one is treated as no raster at all.
      if (layer.fill_cache && layer.fill_cache->fill == c.get<LayerContent::Fill>()) return &layer.fill_cache->surface;
      return nullptr;
    case LayerContent::Kind::Group:
    case LayerContent::Kind::Adjustment:
      return nullptr;
    default:
      return layer.surface();
  }
}

// A disabled mask yields null, the same as having no mask, so it leaves no snapshot behind.
const Surface* mask_raster(const Layer& layer) {
  if (layer.mask && layer.mask->enabled) return &layer.mask->surface;
  return nullptr;
}

// Hashes what the tiles do not tell: the format as text, such as "1/2/a" for mode 1, sample 2 with
// alpha, and the default pixel. The closing 255 separates one raster from what follows.
void raster_text(siphash::Hasher13& h, const Surface& s) {
  const std::string f = std::to_string(static_cast<int>(s.format.mode)) + "/" +
                        std::to_string(static_cast<int>(s.format.sample)) + "/" + (s.format.alpha ? "a" : "-");
  h.write(std::span(reinterpret_cast<const unsigned char*>(f.data()), f.size()));
  for (const float v : s.default_pixel()) h.write_f32_bits(v);
  h.write_u8(255);
}

// The layer's content fingerprint. Pixel, text and smart-object layers leave their tiles
// out (the snapshots follow them); a group takes its group key; fills, shapes and layers
// with a vector mask take the layer's whole identity, tiles included.
std::uint64_t fingerprint(const Layer& layer, const Document& doc) {
  const auto kind = layer.content.kind();
  if (kind == LayerContent::Kind::Group) return group_key::of(doc, layer);
  siphash::Hasher13 h(0, 0);
  if (kind == LayerContent::Kind::Fill || kind == LayerContent::Kind::Shape || layer.vector_mask) {
    h.write_f32_bits(doc.global_light.angle);
    h.write_f32_bits(doc.global_light.altitude);
    layer_identity::layer_identity(layer, h);
    return h.finish();
  }
  h.write_u64(layer.id.value);
  // The tag keeps kinds apart when all else is equal: 0 for raster, 4 for text, 6 for whatever
  // else reaches this point.
  h.write_u64(kind == LayerContent::Kind::Raster ? 0 : kind == LayerContent::Kind::Text ? 4 : 6);
  if (const Surface* s = content_raster(layer)) raster_text(h, *s);
  if (const Surface* s = mask_raster(layer)) raster_text(h, *s);
  if (layer.mask) {
    // These settings change the coverage without touching a mask tile, so the snapshots would not
    // notice them; hashing them forces a new entry.
    h.write_u8(layer.mask->enabled ? 1 : 0);
    h.write_f32_bits(layer.mask->density);
    h.write_f32_bits(layer.mask->feather);
  }
  h.write_u8(255);
  return h.finish();
}

// The environment is read once, on the first call; changing the variable later has no effect in
// the running process.
bool trace_on() {
  static const bool on = std::getenv("BREVANTO_FX_TRACE") != nullptr;
  return on;
}

}  // namespace

// Finds or makes the entry for `key`, works out the damage, then updates shape, fields and maps in
// that order, since each is made from the one before. Passes are only recorded into `encoder`;
// uploads go through `queue`. `fl.layer` must not be null.
void Compositor::sync_fx(Device& device, Queue& queue, CommandEncoder& encoder, const Document& doc,
                         const FxLayer& fl, const FxKey& key, const Rect& region, Stats& stats) {
  const Layer& layer = *fl.layer;
  const Surface* content = content_raster(layer);
  const Surface* mask = mask_raster(layer);
  const std::uint64_t fp = fingerprint(layer, doc);

  // 3, 4. The entry and the damage.
  FxCacheEntry* e = nullptr;
  Rect damage;
  // A different fingerprint rules out reuse altogether: the old entry is then replaced below and
  // everything is redrawn.
  if (auto it = fx.find(key); it != fx.end() && it->second.fingerprint == fp) {
    FxCacheEntry& old = it->second;
    if (old.region == region) {
      // Same place and same fingerprint: only tiles that differ from the snapshots can have
      // changed the coverage.
      e = &old;
      damage = join(changed(old.snapshot, content, region), changed(old.mask_snapshot, mask, region));
    } else if (!region.is_empty() && old.region.width() == region.width() && old.region.height() == region.height()) {
      // A moved layer keeps its maps when its coverage moved unchanged.
      const std::vector<float> now = shape(doc, layer, region);
      stats.fx_shapes = sat_add(stats.fx_shapes, 1);
      // The maps are stored relative to the region, so equal coverage at a new place needs only a
      // new origin. The damage stays empty, yet a program whose key changed with the move is still
      // redrawn below.
      if (now == old.shape) {
        old.region = region;
        e = &old;
      }
    }
  }
  const auto w = static_cast<std::uint32_t>(region.is_empty() ? 0 : region.width());
  const auto h = static_cast<std::uint32_t>(region.is_empty() ? 0 : region.height());
  if (e == nullptr) {
    FxCacheEntry fresh;
    fresh.shape.assign(static_cast<std::size_t>(w) * h, 0.0f);
    fresh.shape_tex = Tex::create(device, "qv_fx_shape", w, h, TextureFormat::R32Float,
                                  TextureUsageTextureBinding | TextureUsageCopyDst | TextureUsageCopySrc);
    fresh.region = region;
    fresh.fingerprint = fp;
    // The group key hashes tile addresses. Keeping a copy of the layer keeps those tiles alive, so
    // a freed address cannot be reused by another tile and match by accident.
    if (layer.content.kind() == LayerContent::Kind::Group) fresh.layer = std::make_shared<const Layer>(layer);
    e = &(fx[key] = std::move(fresh));
    damage = region;
  }
  // 5. Stamps and snapshots.
  e->used_frame = frame;
  e->used_tick = tick;
  e->doc = doc.id.value;
  // Taken only after the damage was computed from the old snapshots; swapping the two would make
  // every comparison come out equal.
  e->snapshot = content ? std::optional<TileMap>(content->tiles) : std::nullopt;
  e->mask_snapshot = mask ? std::optional<TileMap>(mask->tiles) : std::nullopt;
  // An empty region still leaves a stamped entry, but there are no texels to compute or draw.
  if (region.is_empty()) return;
  const auto started = std::chrono::steady_clock::now();
  std::uint64_t uploaded = 0;

  // 7. The shape over the damage.
  if (!damage.is_empty()) {
    stats.fx_shapes = sat_add(stats.fx_shapes, 1);
    const std::vector<float> part = shape(doc, layer, damage);
    const auto dw = static_cast<std::size_t>(damage.width());
    // Copies the rows into the region-wide coverage. With region x0 100, y0 50, width 300 and
    // damage starting at (120, 60), the first row lands at 10 * 300 + 20 = 3020. The damage must
    // lie inside the region.
    for (std::int32_t y = damage.y0; y < damage.y1; ++y)
      std::copy_n(part.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y - damage.y0) * dw), dw,
                  e->shape.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y - region.y0) * w +
                                                                 static_cast<std::size_t>(damage.x0 - region.x0)));
    // The texture and `e->shape` receive the same values: the kernels read the first, the distance
    // fields and the moved-layer comparison the second.
    e->shape_tex.write_r32(queue, region.x0, region.y0, damage, part);
    uploaded = sat_add(uploaded, std::uint64_t{4} * part.size());
  }

  // 8. Programs.
  std::vector<MapProgram> programs;
  double ox = fl.bounds.x0, oy = fl.bounds.y0;
  // A stored reference point replaces the corner of the layer's bounds as the origin handed to the
  // programs.
  if (layer.effects->reference) {
    ox = layer.effects->reference->first;
    oy = layer.effects->reference->second;
  }
  if (layer.effects->enabled)
    for (const effects::Effect& ef : layer.effects->items)
      if (ef.enabled())
        programs.push_back(program_with(ef, local_outline(layer), doc.patterns, doc.global_light.angle,
                                        doc.global_light.altitude, ox, oy));

  // 9. Distance fields.
  const std::map<FieldKind, std::int32_t> reaches = field_reaches(programs);
  std::erase_if(e->fields, [&](const auto& f) { return !reaches.contains(f.first); });
  for (const auto& [kind, need] : reaches) {
    const std::int64_t pad = kind == 2 || kind == 3 ? 9 : 3;
    std::int32_t r = need;
    Rect u = region;
    const auto have = e->fields.find(kind);
    // A field measured at least as far as needed can be patched; a shorter one lacks distances and
    // is rebuilt over the whole region.
    const bool partial = have != e->fields.end() && have->second.first >= need;
    if (partial) {
      if (damage.is_empty()) continue;
      // The patch uses the reach the stored field was measured with, not the smaller need, so that
      // old and new texels agree.
      r = have->second.first;
      // A changed pixel can alter distances up to the reach away. With reach 20 and pad 3 the
      // damage grows by 23, and the source below is read 24 further.
      u = cut(grown(damage, r + pad), region);
    }
    const std::int64_t m = r + pad + 1;
    std::vector<float> values;
    if (kind >= 4) {
      // The margin is computed in 64 bits and may pass the 32-bit range when the reach is near its
      // maximum, hence the cap.
      values = field_banded(kind, static_cast<std::int32_t>(std::min<std::int64_t>(m, INT32_MAX)), r, e->shape, region, u);
    } else {
      // Lower kinds are measured in one piece over the grown rectangle, then trimmed back to `u`,
      // so that edge texels see their surroundings.
      const Rect g = cut(grown(u, m), region);
      const std::vector<float> part = crop(e->shape, region, g);
      std::vector<float> d = effects::distance_field(kind, FloatVector(part.begin(), part.end()),
                                                     static_cast<std::size_t>(g.width()),
                                                     static_cast<std::size_t>(g.height()), static_cast<float>(r));
      values = g == u ? std::move(d) : crop(d, g, u);
    }
    // A patched field keeps its texture, because the texels outside `u` are still valid; otherwise
    // a new one replaces it together with its reach.
    if (!partial)
      e->fields.insert_or_assign(kind, std::pair<std::int32_t, Tex>(r, Tex::create(device, "qv_fx_field", w, h, TextureFormat::R32Float,
                                                                                   TextureUsageTextureBinding | TextureUsageCopyDst | TextureUsageCopySrc)));
    e->fields[kind].second.write_r32(queue, region.x0, region.y0, u, values);
    stats.fx_texels = sat_add(stats.fx_texels, static_cast<std::uint64_t>(u.width()) * static_cast<std::uint64_t>(u.height()));
    uploaded = sat_add(uploaded, std::uint64_t{4} * values.size());
  }
  if (trace_on() && !damage.is_empty()) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "effect maps of `%s`: shape + distance fields over (%d, %d, %d, %d) in %.2f ms (CPU)\n",
                 layer.name.c_str(), damage.x0, damage.y0, damage.x1, damage.y1, ms);
  }

  // 11. One state per program.
  e->progs.resize(programs.size());
  // New slots start with key 0. Program keys have their lowest bit set, so 0 never matches and a
  // new slot is drawn in full.
  e->prog_keys.resize(programs.size(), 0);
  e->prog_patterns.resize(programs.size());
  pending_bytes = sat_add(pending_bytes, uploaded);
  const auto field_reach = [&](FieldKind k) -> std::int32_t {
    const auto it = e->fields.find(k);
    return it == e->fields.end() ? 0 : it->second.first;
  };

  // 12. Draw every program over what it must redraw.
  for (std::size_t k = 0; k < programs.size(); ++k) {
    const MapProgram& prog = programs[k];
    if (prog.outputs == 0) continue;
    Rect redraw = damage;
    // The maps can be kept only if the key and the number of outputs both match; then the damage
    // alone is redrawn, or nothing when it is empty.
    if (e->prog_keys[k] == prog.key && e->progs[k].size() == prog.outputs) {
      if (damage.is_empty()) continue;
    } else {
      std::vector<std::optional<Tex>> outs(prog.outputs);
      for (std::size_t s = 0; s < outs.size(); ++s) {
        // An output number that no stage writes stays without a texture.
        const bool written = std::any_of(prog.stages.begin(), prog.stages.end(),
                                         [&](const Stage& st) { return st.out && *st.out == s; });
        if (written)
          outs[s] = Tex::create(device, "qv_fx_map", w, h, TextureFormat::R16Float,
                                TextureUsageTextureBinding | TextureUsageRenderAttachment | TextureUsageCopySrc);
      }
      e->progs[k] = std::move(outs);
      e->prog_keys[k] = prog.key;
      e->prog_patterns[k].clear();
      for (const Stage& st : prog.stages)
        if (st.pattern) e->prog_patterns[k].push_back(*st.pattern);
      // The new textures hold no earlier result, so the damage alone would leave the rest of them
      // unfilled.
      redraw = region;
    }
    stats.fx_programs = sat_add(stats.fx_programs, 1);
    const std::size_t n = prog.stages.size();
    const std::vector<std::int32_t> reach = MapProgram::stage_reach(prog.stages, field_reach);
    // Stage rectangles: outputs over the redraw grown by their reach, then what each
    // stage reads of the earlier ones.
    std::vector<Rect> rects(n);
    for (std::size_t i = 0; i < n; ++i)
      if (prog.stages[i].out) rects[i] = cut(grown(redraw, reach[i]), region);
    // Walks backwards because readers come after what they read. If stage 1 draws x from 90 to 210
    // with reach 10, stage 0 must cover 80 to 220 before it runs.
    for (std::size_t i = n; i-- > 0;) {
      if (rects[i].is_empty()) continue;
      const Stage& st = prog.stages[i];
      for (const auto& in : {st.a, st.b, st.c})
        if (in && in->kind == MapInput::Kind::StageOut && in->index < i)
          rects[in->index] = join(rects[in->index], cut(grown(rects[i], st.reach), region));
    }
    // Temporary slots: a slot goes back to the free stack after its last reader.
    std::vector<std::size_t> last(n, 0);
    for (std::size_t i = 0; i < n; ++i)
      for (const auto& in : {prog.stages[i].a, prog.stages[i].b, prog.stages[i].c})
        if (in && in->kind == MapInput::Kind::StageOut && in->index < i) last[in->index] = i;
    std::vector<std::optional<std::size_t>> slot(n);
    std::vector<std::size_t> free_slots, held;
    std::size_t slot_count = 0;
    for (std::size_t i = 0; i < n; ++i) {
      std::erase_if(held, [&](std::size_t j) {
        // Strictly less, so a stage never gets the slot it is reading. In a chain 0, 1, 2 of
        // temporaries, stage 1 takes a second slot and stage 2 reuses the first.
        if (last[j] < i) {
          free_slots.push_back(*slot[j]);
          return true;
        }
        return false;
      });
      if (prog.stages[i].out) continue;
      if (!free_slots.empty()) {
        slot[i] = free_slots.back();
        free_slots.pop_back();
      } else {
        slot[i] = slot_count++;
      }
      held.push_back(i);
    }
    std::vector<std::size_t> temp_of(slot_count);
    std::vector<bool> taken(temps.size(), false);
    for (std::size_t s = 0; s < slot_count; ++s) {
      std::optional<std::size_t> best;
      for (std::size_t t = 0; t < temps.size(); ++t) {
        // The smallest free texture that is large enough wins. It may be larger than the region,
        // so kernels must take their bounds from the region size, not from the texture.
        if (taken[t] || temps[t].first.width() < w || temps[t].first.height() < h) continue;
        const auto area = [&](std::size_t i) { return std::uint64_t{temps[i].first.width()} * temps[i].first.height(); };
        if (!best || area(t) < area(*best)) best = t;
      }
      if (!best) {
        temps.emplace_back(Tex::create(device, "qv_fx_temp", w, h, TextureFormat::R32Float,
                                       TextureUsageTextureBinding | TextureUsageRenderAttachment),
                           frame);
        // Keeps `taken` the same length as `temps`, so the next search can index both.
        taken.push_back(false);
        best = temps.size() - 1;
      }
      taken[*best] = true;
      temps[*best].second = frame;
      temp_of[s] = *best;
    }
    // The references stay valid because all temporaries of this program were added above; `temps`
    // does not grow while the stages are drawn.
    const auto target_of = [&](std::size_t i) -> const Tex& {
      const Stage& st = prog.stages[i];
      if (st.out) return *e->progs[k][*st.out];
      return temps[temp_of[*slot[i]]].first;
    };
    const auto view_of = [&](const std::optional<MapInput>& in) -> TextureView {
      // Unused inputs get the placeholder, since the bind group needs a view in each of its eight
      // places.
      if (!in) return kit_.placeholder;
      switch (in->kind) {
        case MapInput::Kind::Shape: return e->shape_tex.view;
        case MapInput::Kind::Field: {
          const auto it = e->fields.find(static_cast<FieldKind>(in->index));
          return it == e->fields.end() ? kit_.placeholder : it->second.second.view;
        }
        case MapInput::Kind::StageOut: return target_of(in->index).view;
      }
      return kit_.placeholder;
    };
    // The draws and their uniforms.
    std::vector<std::size_t> draws;
    for (std::size_t i = 0; i < n; ++i)
      if (!rects[i].is_empty()) draws.push_back(i);
    if (draws.empty()) continue;
    std::vector<std::uint8_t> uniforms(draws.size() * kDrawSlot, 0);
    for (std::size_t d = 0; d < draws.size(); ++d) {
      const Stage& st = prog.stages[draws[d]];
      // The origin and size are those of the whole region, not of the stage's rectangle; the
      // scissor alone narrows the draw.
      const std::array<std::int32_t, 4> chunk{region.x0, region.y0, static_cast<std::int32_t>(w),
                                              static_cast<std::int32_t>(h)};
      std::memcpy(uniforms.data() + d * kDrawSlot, chunk.data(), sizeof chunk);
      Pass pass;
      pass.kernel = st.kernel;
      pass.mode = 1;
      pass.p0 = st.p0;
      pass.p1 = st.p1;
      pass.p3 = st.p3;
      pass.p4 = st.p4;
      const OpWords words = op_words(pass, std::nullopt, std::nullopt, std::nullopt);
      std::memcpy(uniforms.data() + d * kDrawSlot + 256, words.data(), sizeof words);
    }
    // Each program gets its own buffer: queue writes take effect before the encoder's later
    // submission, so a shared one would show only the last program's values to all passes.
    const Buffer ubuf = device.create_buffer({"qv_fx_uniforms", uniforms.size(), BufferUsageUniform | BufferUsageCopyDst});
    queue.write_buffer(ubuf, 0, std::as_bytes(std::span(uniforms)));
    const BindGroup ugroup = device.create_bind_group(
        {"qv_compose_uniforms", kit_.uniforms_layout, {{0, BufferBinding{ubuf, 0, 16}}, {1, BufferBinding{ubuf, 0, kOpWords * 4}}}});
    // One pass per stage, because a texture cannot be sampled in the pass that renders to it and
    // later stages sample earlier targets.
    for (std::size_t d = 0; d < draws.size(); ++d) {
      const std::size_t i = draws[d];
      const Stage& st = prog.stages[i];
      const Rect& r = rects[i];
      stats.fx_texels = sat_add(stats.fx_texels, static_cast<std::uint64_t>(r.width()) * static_cast<std::uint64_t>(r.height()));
      std::array<TextureView, 8> views;
      views.fill(kit_.placeholder);
      views[binding::TexA] = view_of(st.a);
      views[binding::TexB] = view_of(st.b);
      // The third input goes to the layer texture's place, which is where the map kernels fetch
      // it.
      views[binding::Layer] = view_of(st.c);
      std::optional<Tex> lut;
      if (st.lut) {
        lut = lut_texture(device, queue, LutRows{lut_row(*st.lut)});
        views[binding::Lut] = lut->view;
      }
      if (st.pattern) views[binding::Pattern] = pattern_view(device, queue, *st.pattern);
      const BindGroup group = texture_group(device, kit_.textures_layout, views);
      const Tex& target = target_of(i);
      // Loading keeps the texels outside the scissor; clearing would wipe the valid part of a
      // persistent map on a partial redraw.
      RenderPassEncoder rp =
          encoder.begin_render_pass({"qv_fx_map", {{target.view, LoadOp::Load, StoreOp::Store, {0, 0, 0, 0}}}});
      // The pipeline depends on the target's format: outputs are 16-bit float, temporaries 32-bit.
      rp.set_pipeline(kit_.pipeline(st.kernel, target.format()));
      // Subtracting the region's corner gives texture coordinates. They cannot be negative,
      // because every stage rectangle was cut to the region.
      rp.set_scissor_rect(static_cast<std::uint32_t>(r.x0 - region.x0), static_cast<std::uint32_t>(r.y0 - region.y0),
                          static_cast<std::uint32_t>(r.width()), static_cast<std::uint32_t>(r.height()));
      const std::array<std::uint32_t, 2> offsets{static_cast<std::uint32_t>(d * kDrawSlot),
                                                 static_cast<std::uint32_t>(d * kDrawSlot + 256)};
      rp.set_bind_group(0, ugroup, offsets);
      rp.set_bind_group(1, group);
      rp.draw(3, 1);
      rp.end();
    }
  }
}

}  // namespace brevanto::gpu::compositor
