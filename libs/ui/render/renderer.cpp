#include "ui/render/renderer.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

namespace brevanto::ui {

using namespace gpu;

Renderer::Renderer(Gpu& g, TextureFormat target_format) : gpu_(&g) {
  Device& dev = g.device;
  screen_layout_ = dev.create_bind_group_layout(
      {"ui screen", {BindGroupLayoutEntry::uniform(0, ShaderStageVertex, false, 16)}});
  texture_layout_ = dev.create_bind_group_layout(
      {"ui texture",
       {BindGroupLayoutEntry::texture(0, ShaderStageFragment, std::array<std::uint32_t, 2>{1, 1}),
        BindGroupLayoutEntry::sampler_binding(1, ShaderStageFragment)}});
  PipelineLayout layout = dev.create_pipeline_layout({"ui", {screen_layout_, texture_layout_}});
  ShaderModule module = dev.create_shader_module({"ui", ui_shader_source});
  VertexBufferLayout vbl{sizeof(PlanVertex),
                         VertexStepMode::Vertex,
                         {{VertexFormat::Float32x2, 0, 0},
                          {VertexFormat::Float32x2, 8, 1},
                          {VertexFormat::Unorm8x4, 16, 2}}};
  pipeline_ = dev.create_render_pipeline(
      {"ui",
       layout,
       {module, "vs_ui", {vbl}},
       PrimitiveTopology::TriangleList,
       FragmentState{
           module, "fs_ui", {{target_format, BlendState::premultiplied_alpha_blending()}}}});
  ShaderModule solid = dev.create_shader_module({"ui solid", ui_shader_source});
  solid_pipeline_ = dev.create_render_pipeline(
      {"ui solid",
       layout,
       {solid, "vs_ui", {vbl}},
       PrimitiveTopology::TriangleList,
       FragmentState{
           solid, "fs_ui_solid", {{target_format, BlendState::premultiplied_alpha_blending()}}}});
  opaque_pipeline_ = dev.create_render_pipeline({"ui opaque",
                                                 layout,
                                                 {solid, "vs_ui", {vbl}},
                                                 PrimitiveTopology::TriangleList,
                                                 FragmentState{solid, "fs_ui_solid", {{target_format, std::nullopt}}}});
  SamplerDescriptor lin;
  lin.label = "ui linear";
  lin.mag_filter = lin.min_filter = FilterMode::Linear;
  linear_ = dev.create_sampler(lin);
  SamplerDescriptor near;
  near.label = "ui nearest";
  nearest_ = dev.create_sampler(near);
  SamplerDescriptor tile;
  tile.label = "ui nearest repeat";
  tile.address_mode_u = tile.address_mode_v = AddressMode::Repeat;
  repeat_ = dev.create_sampler(tile);
  screen_ = dev.create_buffer({"ui screen", 16, BufferUsageUniform | BufferUsageCopyDst});
  screen_group_ = dev.create_bind_group(
      {"ui screen", screen_layout_, {{0, BufferBinding{screen_, 0, std::nullopt}}}});
}

void Renderer::update_textures(const TexturesDelta& delta) {
  if (delta.free.empty() && delta.set.empty()) return;
  // The ids of the opaque textures, ascending as the map holds them, made again below.
  opaque_.clear();
  for (std::uint64_t id : delta.free) textures_.erase(id);
  for (const TextureUpload& u : delta.set) {
    Tex& t = textures_[u.id];
    if (u.pos) {
      // A rectangle of a texture made by an earlier upload.
      if (!t.texture || std::uint64_t{(*u.pos)[0]} + u.width > t.texture.width() ||
          std::uint64_t{(*u.pos)[1]} + u.height > t.texture.height())
        continue;
      gpu_->queue.write_texture({t.texture, 0, {(*u.pos)[0], (*u.pos)[1], 0}},
                                std::as_bytes(std::span(*u.rgba)), {0, u.width * 4, 0},
                                {u.width, u.height, 1});
      t.opaque = t.opaque && u.opaque;
      continue;
    }
    if (!t.texture || t.texture.width() != u.width || t.texture.height() != u.height) {
      t.texture = gpu_->device.create_texture({"ui texture",
                                               {u.width, u.height, 1},
                                               1,
                                               TextureDimension::D2,
                                               TextureFormat::Rgba8Unorm,
                                               TextureUsageCopyDst | TextureUsageTextureBinding});
    }
    gpu_->queue.write_texture({t.texture, 0, {}}, std::as_bytes(std::span(*u.rgba)),
                              {0, u.width * 4, 0}, {u.width, u.height, 1});
    t.opaque = u.opaque;
    t.group = gpu_->device.create_bind_group(
        {"ui texture",
         texture_layout_,
         {{0, t.texture.create_view()}, {1, u.repeat ? repeat_ : u.linear_filter ? linear_ : nearest_}}});
  }
  for (const auto& [id, t] : textures_)
    if (t.opaque && t.group) opaque_.push_back(id);
}

void Renderer::ensure_capacity(Buffer& buffer, std::uint64_t bytes, std::uint32_t usage,
                               const char* label) {
  if (buffer && buffer.size() >= bytes) return;
  std::uint64_t size = 1 << 16;
  while (size < bytes) size *= 2;
  buffer = gpu_->device.create_buffer({label, size, usage | BufferUsageCopyDst});
}

void Renderer::render(const ImDrawData& dd, const Texture& target, std::optional<Color32> clear) {
  draw(dd, target, clear, {}, 0);
}

void Renderer::render(const ImDrawData& dd, const Texture& target, Color32 clear, std::span<const PixelRect> only,
                      std::size_t unchanged) {
  draw(dd, target, clear, clear.a == 255 ? only : std::span<const PixelRect>{}, unchanged);
}

namespace {

// The runs of triangles of a plan's draw steps and their bounds, for a partial redraw: a
// triangle whose bounds lie wholly outside a rectangle's scissor changes none of its pixels,
// but a software rasteriser still transforms and sets up every triangle of every step it is
// handed, once per rectangle. So each step's triangles are taken in runs of kRun, in their
// order, and a rectangle draws only the runs whose bounds (grown by a pixel, against
// rounding) reach its scissor, neighbouring runs in one call. The order of the triangles
// drawn is the step's order, so the pixels are those of drawing the whole step.
class RunCuller {
 public:
  static constexpr std::uint32_t kRun = 32;  // triangles

  RunCuller() = default;
  // Steps whose scissor misses `bounds` (around every rectangle of the redraw) are never
  // drawn in it and get no runs.
  RunCuller(const DrawPlan& plan, const PixelRect& bounds)
      : px_(plan.width_px > 0 ? plan.size_points.x / float(plan.width_px) : 1.0f),
        py_(plan.height_px > 0 ? plan.size_points.y / float(plan.height_px) : 1.0f) {
    first_.reserve(plan.steps.size() + 1);
    for (const auto& step : plan.steps) {
      first_.push_back(runs_.size());
      const auto* s = std::get_if<DrawStep>(&step);
      if (s == nullptr || intersect(s->scissor, bounds).w == 0) continue;
      const std::uint32_t triangles = s->count / 3;
      for (std::uint32_t t0 = 0; t0 < triangles; t0 += kRun) {
        const std::uint32_t t1 = std::min(triangles, t0 + kRun);
        Bounds b{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                 -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
        for (std::uint32_t k = s->first_index + 3 * t0; k < s->first_index + 3 * t1; ++k) {
          const std::size_t v = std::size_t{s->base_vertex} + plan.indices[k];
          if (v >= plan.vertices.size()) {  // never in a plan; drawn rather than guessed
            b = {-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                 std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
            break;
          }
          const PlanVertex& p = plan.vertices[v];
          // A NaN position keeps the run drawn: comparisons with NaN leave the bounds open.
          if (!(p.x >= b.x0)) b.x0 = std::isnan(p.x) ? -std::numeric_limits<float>::infinity() : p.x;
          if (!(p.x <= b.x1)) b.x1 = std::isnan(p.x) ? std::numeric_limits<float>::infinity() : p.x;
          if (!(p.y >= b.y0)) b.y0 = std::isnan(p.y) ? -std::numeric_limits<float>::infinity() : p.y;
          if (!(p.y <= b.y1)) b.y1 = std::isnan(p.y) ? std::numeric_limits<float>::infinity() : p.y;
        }
        runs_.push_back(b);
      }
    }
    first_.push_back(runs_.size());
  }

  // Calls draw(first_index, count) for the index ranges of step number `step` (a DrawStep)
  // to draw within the scissor sc, in order. The indices left over after the last whole
  // triangle go with the last run, as drawing the whole step would hand them on.
  template <class F>
  void for_each_range(std::size_t step, const DrawStep& s, const PixelRect& sc, F&& draw) const {
    const float x0 = float(sc.x - 1) * px_, y0 = float(sc.y - 1) * py_;
    const float x1 = float(sc.x + sc.w + 1) * px_, y1 = float(sc.y + sc.h + 1) * py_;
    const std::size_t from = first_[step], to = first_[step + 1];
    std::optional<std::uint32_t> open;  // the first triangle of the range being gathered
    auto close = [&](std::uint32_t end_triangle, bool last) {
      const std::uint32_t first = s.first_index + 3 * *open;
      const std::uint32_t end = last ? s.first_index + s.count : s.first_index + 3 * end_triangle;
      draw(first, end - first);
      open.reset();
    };
    for (std::size_t r = from; r < to; ++r) {
      const Bounds& b = runs_[r];
      const bool reaches = b.x1 >= x0 && b.x0 <= x1 && b.y1 >= y0 && b.y0 <= y1;
      const auto t = static_cast<std::uint32_t>((r - from) * kRun);
      if (reaches && !open) open = t;
      if (!reaches && open) close(t, false);
    }
    if (open) close(0, true);
  }

 private:
  struct Bounds {
    float x0, y0, x1, y1;
  };
  float px_ = 1.0f, py_ = 1.0f;
  std::vector<std::size_t> first_;  // each step's first run; one past the last at the end
  std::vector<Bounds> runs_;
};

// How a range of a step's triangles is drawn: through the texture, or on the atlas's white
// texel by the colour alone, blended or (every vertex opaque) replacing what lies below.
// Over an opaque colour the premultiplied blend gives the colour itself, and the white
// texel multiplies by one, so the three give the same pixels; the two without the texture
// read cost a software rasteriser much less per pixel.
enum class Shade : std::uint8_t { Textured, Solid, Opaque };

struct ShadeSpan {
  std::uint32_t first, end;  // indices of the plan, [first, end)
  Shade shade;
};

// The spans of a step on the atlas whose triangles are solid and together cover enough
// pixels to pay for the draws of their own (a run of small ones, a glyph's neighbour, stays
// with the textured draw, which gives the same pixels); everything else is textured.
// Appended to `out`, in index order.
void solid_spans(const DrawPlan& plan, const DrawStep& s, Vec2 white_uv, std::vector<ShadeSpan>& out) {
  constexpr double kLeastArea = 64 * 64;  // device pixels of a span's bounds
  const double sx = plan.size_points.x > 0 ? double(plan.width_px) / plan.size_points.x : 1.0;
  const double sy = plan.size_points.y > 0 ? double(plan.height_px) / plan.size_points.y : 1.0;
  struct Open {
    std::uint32_t first = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool active = false;
  };
  Open run[2];  // [0]: solid triangles, [1]: solid opaque ones within that run
  const auto close = [&](int k, std::uint32_t end) {
    Open& o = run[k];
    if (!o.active) return;
    o.active = false;
    if (double(o.x1 - o.x0) * sx * double(o.y1 - o.y0) * sy < kLeastArea) return;
    const Shade shade = k == 0 ? Shade::Solid : Shade::Opaque;
    if (k == 0) {
      out.push_back({o.first, end, shade});
      return;
    }
    // An opaque run inside the solid run still open: kept apart, the rest of the solid run
    // before it closed as its own span.
    Open& solid = run[0];
    if (solid.first < o.first) out.push_back({solid.first, o.first, Shade::Solid});
    out.push_back({o.first, end, shade});
    solid.first = end;
  };
  const auto grow = [](Open& o, std::uint32_t at, float x0, float y0, float x1, float y1) {
    if (!o.active) {
      o = {at, x0, y0, x1, y1, true};
      return;
    }
    o.x0 = std::min(o.x0, x0), o.y0 = std::min(o.y0, y0), o.x1 = std::max(o.x1, x1), o.y1 = std::max(o.y1, y1);
  };
  const std::uint32_t triangles = s.count / 3;
  for (std::uint32_t t = 0; t < triangles; ++t) {
    const std::uint32_t at = s.first_index + 3 * t;
    bool solid = true, opaque = true;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (std::uint32_t k = 0; k < 3; ++k) {
      const std::size_t i = std::size_t{s.base_vertex} + plan.indices[at + k];
      if (i >= plan.vertices.size()) {
        solid = false;
        break;
      }
      const PlanVertex& v = plan.vertices[i];
      // A position that is not finite keeps the triangle with the textured draw.
      if (v.u != white_uv.x || v.v != white_uv.y || !std::isfinite(v.x) || !std::isfinite(v.y)) {
        solid = false;
        break;
      }
      opaque = opaque && (v.rgba >> 24) == 0xffu;
      x0 = k == 0 ? v.x : std::min(x0, v.x), x1 = k == 0 ? v.x : std::max(x1, v.x);
      y0 = k == 0 ? v.y : std::min(y0, v.y), y1 = k == 0 ? v.y : std::max(y1, v.y);
    }
    if (!solid || !opaque) close(1, at);
    if (!solid) {
      // What was opened since the last span ends here.
      if (run[0].active && run[0].first < at) close(0, at);
      run[0].active = false;
      continue;
    }
    grow(run[0], at, x0, y0, x1, y1);
    if (opaque) grow(run[1], at, x0, y0, x1, y1);
  }
  const std::uint32_t end = s.first_index + 3 * triangles;
  close(1, end);
  if (run[0].active && run[0].first < end) close(0, end);
}

// The position of a step in its plan.
std::size_t step_index(const DrawPlan& plan, const std::variant<DrawStep, CallbackStep>& step) {
  return static_cast<std::size_t>(&step - plan.steps.data());
}

}  // namespace

void Renderer::draw(const ImDrawData& dd, const Texture& target, std::optional<Color32> clear,
                    std::span<const PixelRect> only, std::size_t unchanged) {
  DrawPlan plan = plan_draw_data(dd, target.width(), target.height());
  std::optional<std::uint64_t> atlas;
  Vec2 white_uv{};
  if (dd.CmdListsCount > 0 && dd.CmdLists[0]->_Data != nullptr && dd.CmdLists[0]->_Data->Font != nullptr &&
      dd.CmdLists[0]->_Data->Font->ContainerAtlas != nullptr) {
    const ImDrawListSharedData& shared = *dd.CmdLists[0]->_Data;
    atlas = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(shared.Font->ContainerAtlas->TexID));
    white_uv = {shared.TexUvWhitePixel.x, shared.TexUvWhitePixel.y};
  }
  // A partial redraw clears its rectangles with quads of the clear colour on the atlas's
  // white texel: without the atlas (or its texture) the frame is drawn whole.
  const Tex* solid = nullptr;
  if (atlas)
    if (auto it = textures_.find(*atlas); it != textures_.end() && it->second.group) solid = &it->second;
  if (!clear || solid == nullptr || plan.width_px == 0 || plan.height_px == 0) only = {};
  // The backdrop: the picture of the frame's first commands, kept while they stay as they
  // were. It is drawn when two partial redraws in a row leave the same first commands
  // unchanged (a brush outline moving over the canvas: everything before its command), so
  // that a single change elsewhere (a hover) does not pay for a whole picture.
  bool over_backdrop = false, draw_backdrop = false;
  if (!only.empty() && unchanged > 0) {
    const bool fits = backdrop_.texture && backdrop_.target == target && backdrop_.texture.size() == target.size() &&
                      backdrop_.texture.format() == target.format() && backdrop_.clear == *clear;
    if (backdrop_.valid && fits && unchanged >= backdrop_.commands) {
      over_backdrop = true;
    } else if (unchanged == last_unchanged_) {
      over_backdrop = draw_backdrop = true;
      backdrop_.commands = unchanged;
    }
  }
  last_unchanged_ = only.empty() ? 0 : unchanged;
  if (!over_backdrop) {
    backdrop_.valid = false;
    backdrop_.target = {};
  }
  // The backdrop's plan: the steps of its commands, before anything later hides parts of them.
  std::optional<DrawPlan> backdrop_plan;
  if (draw_backdrop) {
    backdrop_plan = plan;
    auto& steps = backdrop_plan->steps;
    const auto later = std::find_if(steps.begin(), steps.end(), [&](const auto& step) {
      return std::visit([](const auto& s) { return std::size_t{s.command}; }, step) >= backdrop_.commands;
    });
    steps.erase(later, steps.end());
  }
  // What opaque rectangles and images cover is not drawn, in a whole frame and in the
  // rectangles of a partial one (there most of all: a brush outline over the canvas would
  // otherwise draw every background under the document's image along its length).
  // The rectangle around those of a partial redraw: nothing outside it is drawn.
  PixelRect bounds{0, 0, std::int32_t(plan.width_px), std::int32_t(plan.height_px)};
  if (!only.empty()) {
    std::int32_t x0 = only[0].x, y0 = only[0].y, x1 = x0, y1 = y0;
    for (const PixelRect& r : only) {
      x0 = std::min(x0, r.x), y0 = std::min(y0, r.y);
      x1 = std::max(x1, r.x + r.w), y1 = std::max(y1, r.y + r.h);
    }
    bounds = {x0, y0, x1 - x0, y1 - y0};
  }
  std::vector<PixelRect> covered, backdrop_covered;
  if (atlas) {
    covered = hide_covered(plan, *atlas, white_uv, opaque_,
                           only.empty() ? std::nullopt : std::optional<PixelRect>(bounds));
    if (backdrop_plan) backdrop_covered = hide_covered(*backdrop_plan, *atlas, white_uv, opaque_);
  }
  const auto quads_from = static_cast<std::uint32_t>(plan.vertices.size());
  const auto quad_indices_from = static_cast<std::uint32_t>(plan.indices.size());
  if (!only.empty()) {
    const float px = plan.size_points.x / float(plan.width_px), py = plan.size_points.y / float(plan.height_px);
    const std::uint32_t rgba =
        std::uint32_t{clear->r} | std::uint32_t{clear->g} << 8 | std::uint32_t{clear->b} << 16 | 0xff000000u;
    for (const PixelRect& r : only) {
      const float x0 = float(r.x) * px, y0 = float(r.y) * py, x1 = float(r.x + r.w) * px, y1 = float(r.y + r.h) * py;
      for (const auto& [x, y] : {std::pair{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}})
        plan.vertices.push_back({x, y, white_uv.x, white_uv.y, rgba});
    }
    for (std::uint16_t i : {0, 1, 2, 0, 2, 3}) plan.indices.push_back(i);
  }
  last_draw_calls_ = 0;
  last_indices_ = 0;
  last_over_backdrop_ = over_backdrop;

  if (!plan.vertices.empty()) {
    // Buffer writes go in whole 4-byte words: an odd index count gets one unused index.
    if (plan.indices.size() % 2) plan.indices.push_back(0);
    const bool grown = !vertices_ || vertices_.size() < plan.vertices.size() * sizeof(PlanVertex) || !indices_ ||
                       indices_.size() < plan.indices.size() * sizeof(std::uint16_t);
    ensure_capacity(vertices_, plan.vertices.size() * sizeof(PlanVertex), BufferUsageVertex,
                    "ui vertices");
    ensure_capacity(indices_, plan.indices.size() * sizeof(std::uint16_t), BufferUsageIndex, "ui indices");
    // Over the backdrop only the steps after its commands are drawn, within the box: their
    // vertices and indices (and the clearing quads at the end) are all the buffers need.
    // Elsewhere, or when there would be many ranges, the whole frame goes up.
    std::vector<std::pair<std::size_t, std::size_t>> vertex_ranges, index_ranges;  // [first, end)
    bool some = over_backdrop && !draw_backdrop && !grown;
    if (some) {
      // A range that meets the last one joins it, on either side: the steps come in the
      // order of their commands, which is not always that of their vertices and indices
      // (the toolkit moves a modal window's backdrop, drawn last into its list's buffers, to
      // the front of the list).
      auto add = [](std::vector<std::pair<std::size_t, std::size_t>>& ranges, std::size_t first, std::size_t end) {
        if (!ranges.empty() && first <= ranges.back().second && end >= ranges.back().first) {
          ranges.back().first = std::min(ranges.back().first, first);
          ranges.back().second = std::max(ranges.back().second, end);
        } else {
          ranges.emplace_back(first, end);
        }
      };
      for (const auto& step : plan.steps) {
        const auto* st = std::get_if<DrawStep>(&step);
        if (st == nullptr || st->command < backdrop_.commands || intersect(st->scissor, bounds).w == 0) continue;
        if (index_ranges.size() > 16) {
          some = false;
          break;
        }
        std::uint32_t lo = 0xffffu, hi = 0;
        for (std::uint32_t k = st->first_index; k < st->first_index + st->count; ++k)
          lo = std::min<std::uint32_t>(lo, plan.indices[k]), hi = std::max<std::uint32_t>(hi, plan.indices[k]);
        if (st->count > 0) add(vertex_ranges, std::size_t{st->base_vertex} + lo, std::size_t{st->base_vertex} + hi + 1);
        // Whole 4-byte words of indices.
        const std::size_t first = st->first_index;
        add(index_ranges, first & ~std::size_t{1}, (first + st->count + 1) & ~std::size_t{1});
      }
      add(vertex_ranges, quads_from, plan.vertices.size());
      add(index_ranges, quad_indices_from & ~std::uint32_t{1}, plan.indices.size());
    }
    if (!some) {
      vertex_ranges.assign(1, {0, plan.vertices.size()});
      index_ranges.assign(1, {0, plan.indices.size()});
    }
    for (const auto& [first, end] : vertex_ranges)
      if (end > first)
        gpu_->queue.write_buffer(vertices_, first * sizeof(PlanVertex),
                                 std::as_bytes(std::span(plan.vertices).subspan(first, end - first)));
    for (const auto& [first, end] : index_ranges)
      if (end > first)
        gpu_->queue.write_buffer(indices_, first * sizeof(std::uint16_t),
                                 std::as_bytes(std::span(plan.indices).subspan(first, end - first)));
  }
  const float screen[4] = {plan.size_points.x > 0 ? plan.size_points.x : 1.0f,
                           plan.size_points.y > 0 ? plan.size_points.y : 1.0f, 0, 0};
  gpu_->queue.write_buffer(screen_, 0, std::as_bytes(std::span(screen)));

  CommandEncoder enc = gpu_->device.create_command_encoder("ui frame");
  for (const auto& step : plan.steps)
    if (const auto* c = std::get_if<CallbackStep>(&step))
      c->entry->callback->prepare(*gpu_, enc, c->info);

  // Draws the steps of `p` from command `from` on into `pass`: the whole frame once, or
  // once within each rectangle of `rects` (after clearing it, unless `clear_rects` is off
  // or an opaque rectangle of `hiding` drawn later covers it wholly).
  const auto draw_steps = [&](RenderPassEncoder& pass, const DrawPlan& p, std::span<const PixelRect> rects,
                              std::size_t from, const std::vector<PixelRect>& hiding, bool clear_rects) {
    bool bound = false;
    const Tex* current = nullptr;
    const RenderPipeline* shading = nullptr;
    const auto use = [&](Shade shade) {
      const RenderPipeline& want =
          shade == Shade::Textured ? pipeline_ : shade == Shade::Solid ? solid_pipeline_ : opaque_pipeline_;
      if (shading == &want) return;
      pass.set_pipeline(want);
      shading = &want;
    };
    const auto bind = [&](const Tex& t) {
      if (!bound) {
        pass.set_pipeline(pipeline_);
        shading = &pipeline_;
        pass.set_bind_group(0, screen_group_);
        pass.set_vertex_buffer(0, vertices_);
        pass.set_index_buffer(indices_, IndexFormat::Uint16);
        bound = true;
      }
      if (current != &t) {
        pass.set_bind_group(1, t.group);
        current = &t;
      }
    };
    // The solid spans of the atlas's steps (see solid_spans), and a draw of a step's indices
    // [first, first + count) split at them, each part by its own shading. Step k's spans
    // are spans[span_at[k], span_at[k + 1]): two lists for the pass, not one per step.
    std::vector<ShadeSpan> spans;
    std::vector<std::size_t> span_at(p.steps.size() + 1, 0);
    for (std::size_t k = 0; k < p.steps.size(); ++k) {
      span_at[k] = spans.size();
      if (const auto* s = std::get_if<DrawStep>(&p.steps[k]);
          atlas && s != nullptr && s->texture == *atlas && s->command >= from &&
          (rects.empty() || intersect(s->scissor, bounds).w != 0))
        solid_spans(p, *s, white_uv, spans);
    }
    span_at[p.steps.size()] = spans.size();
    const auto draw_range = [&](std::size_t k, const DrawStep& s, std::uint32_t first, std::uint32_t count) {
      const std::uint32_t end = first + count;
      const auto part = [&](std::uint32_t a, std::uint32_t b, Shade shade) {
        if (b <= a) return;
        use(shade);
        pass.draw_indexed(b - a, 1, a, static_cast<std::int32_t>(s.base_vertex));
        ++last_draw_calls_;
        last_indices_ += b - a;
      };
      std::uint32_t at = first;
      for (std::size_t j = span_at[k]; j < span_at[k + 1]; ++j) {
        const ShadeSpan& span = spans[j];
        if (span.end <= at || span.first >= end) continue;
        part(at, std::max(at, span.first), Shade::Textured);
        const std::uint32_t stop = std::min(end, span.end);
        part(std::max(at, span.first), stop, span.shade);
        at = stop;
      }
      part(at, end, Shade::Textured);
    };
    // Within a rectangle of a partial redraw, only the runs of a step's triangles whose
    // bounds reach it are drawn (see RunCuller).
    const RunCuller culler = rects.empty() ? RunCuller{} : RunCuller(p, bounds);
    const PixelRect whole{0, 0, std::int32_t(p.width_px), std::int32_t(p.height_px)};
    const std::size_t rounds = rects.empty() ? 1 : rects.size();
    for (std::size_t round = 0; round < rounds; ++round) {
      const PixelRect within = rects.empty() ? whole : rects[round];
      // A rectangle that an opaque rectangle drawn later covers wholly needs no clearing.
      const bool hidden = std::any_of(hiding.begin(), hiding.end(), [&](const PixelRect& c) {
        return c.x <= within.x && c.y <= within.y && c.x + c.w >= within.x + within.w &&
               c.y + c.h >= within.y + within.h;
      });
      if (!rects.empty() && clear_rects && !hidden) {
        bind(*solid);
        use(Shade::Opaque);  // the clear colour is opaque
        pass.set_scissor_rect(std::uint32_t(within.x), std::uint32_t(within.y), std::uint32_t(within.w),
                              std::uint32_t(within.h));
        pass.draw_indexed(6, 1, quad_indices_from, static_cast<std::int32_t>(quads_from + 4 * round));
        ++last_draw_calls_;
        last_indices_ += 6;
      }
      for (const auto& step : p.steps) {
        if (const auto* c = std::get_if<CallbackStep>(&step)) {
          if (c->command < from) continue;
          const PixelRect sc = rects.empty() ? c->scissor : intersect(c->scissor, within);
          if (sc.w == 0) continue;
          PaintInfo info = c->info;
          if (!rects.empty()) {
            // The callback's clip narrowed to the rectangle, in points.
            const float px = p.size_points.x / float(p.width_px), py = p.size_points.y / float(p.height_px);
            info.clip = {{std::max(info.clip.min.x, float(sc.x) * px), std::max(info.clip.min.y, float(sc.y) * py)},
                         {std::min(info.clip.max.x, float(sc.x + sc.w) * px),
                          std::min(info.clip.max.y, float(sc.y + sc.h) * py)}};
          }
          pass.set_scissor_rect(std::uint32_t(sc.x), std::uint32_t(sc.y), std::uint32_t(sc.w), std::uint32_t(sc.h));
          c->entry->callback->paint(pass, info);
          bound = false;
          current = nullptr;
          shading = nullptr;
          pass.set_viewport(0, 0, float(p.width_px), float(p.height_px));
          continue;
        }
        const auto& s = std::get<DrawStep>(step);
        if (s.command < from) continue;
        auto it = textures_.find(s.texture);
        if (it == textures_.end() || !it->second.group) continue;  // a texture never uploaded
        const PixelRect sc = rects.empty() ? s.scissor : intersect(s.scissor, within);
        if (sc.w == 0) continue;
        if (rects.empty()) {
          bind(it->second);
          pass.set_scissor_rect(std::uint32_t(sc.x), std::uint32_t(sc.y), std::uint32_t(sc.w), std::uint32_t(sc.h));
          draw_range(step_index(p, step), s, s.first_index, s.count);
          continue;
        }
        bool scissored = false;
        culler.for_each_range(step_index(p, step), s, sc, [&](std::uint32_t first, std::uint32_t count) {
          if (!scissored) {
            bind(it->second);
            pass.set_scissor_rect(std::uint32_t(sc.x), std::uint32_t(sc.y), std::uint32_t(sc.w), std::uint32_t(sc.h));
            scissored = true;
          }
          draw_range(step_index(p, step), s, first, count);
        });
      }
    }
  };

  if (draw_backdrop) {
    // The backdrop's commands drawn whole into it, over the clear colour, as a whole frame
    // would draw them.
    if (!backdrop_.texture || backdrop_.texture.size() != target.size() || backdrop_.texture.format() != target.format())
      backdrop_.texture = gpu_->device.create_texture({"ui backdrop", target.size(), 1, TextureDimension::D2,
                                                       target.format(),
                                                       TextureUsageRenderAttachment | TextureUsageCopySrc});
    RenderPassColorAttachment att;
    att.view = backdrop_.texture.create_view();
    att.load_op = LoadOp::Clear;
    att.clear_value = {clear->r / 255.0, clear->g / 255.0, clear->b / 255.0, clear->a / 255.0};
    RenderPassEncoder pass = enc.begin_render_pass({"ui backdrop", {att}});
    draw_steps(pass, *backdrop_plan, {}, 0, backdrop_covered, false);
    pass.end();
    backdrop_.valid = true;
    backdrop_.clear = *clear;
    backdrop_.target = target;
    ++backdrop_draws_;
  }
  // Over the backdrop, the box around the rectangles is copied and drawn in once when it
  // is a quarter of the frame at most: outside the rectangles it holds this frame's picture
  // already (the gate's promise), which the backdrop and the later steps give again exactly,
  // and one copy and one round of draws cost a software rasteriser less than a round for
  // each rectangle.
  const std::vector<PixelRect> box{bounds};
  if (over_backdrop && only.size() > 1 &&
      4 * std::uint64_t(bounds.w) * std::uint64_t(bounds.h) <= std::uint64_t{plan.width_px} * plan.height_px)
    only = box;
  if (over_backdrop)
    for (const PixelRect& r : only)
      enc.copy_texture_to_texture({backdrop_.texture, 0, {std::uint32_t(r.x), std::uint32_t(r.y), 0}},
                                  {target, 0, {std::uint32_t(r.x), std::uint32_t(r.y), 0}},
                                  {std::uint32_t(r.w), std::uint32_t(r.h), 1});

  RenderPassColorAttachment att;
  att.view = target.create_view();
  if (clear && only.empty()) {
    att.load_op = LoadOp::Clear;
    att.clear_value = {clear->r / 255.0, clear->g / 255.0, clear->b / 255.0, clear->a / 255.0};
  } else {
    att.load_op = LoadOp::Load;
  }
  {
    RenderPassEncoder pass = enc.begin_render_pass({"ui", {att}});
    // Over the backdrop, each rectangle holds its commands' pixels: the later steps alone
    // are drawn in it.
    draw_steps(pass, plan, only, over_backdrop ? backdrop_.commands : 0, covered, !over_backdrop);
    pass.end();
  }
  gpu_->queue.submit(enc.finish());
}

}  // namespace brevanto::ui
