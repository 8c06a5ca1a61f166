// The canvas paint callback: prepare turns the view into its uniform and writes it only
// when it changed; paint draws the shadow and the visible tiles.
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

#include "interface/display/gpu_canvas/gpu_canvas.hpp"
#include "ui/ui.hpp"

namespace brevanto::gpu_canvas {

namespace {

// Draws one document view on the GPU. view_uniform packs the view into 32 floats, the callback's
// prepare uploads them to a buffer kept per view key, and paint reads the stored copy back to cull
// tiles with the mapping the shader uses. For a given view key prepare must therefore have run
// before paint can draw. Both work on the shared store, prepare under an exclusive lock and paint
// under a shared one, and both do nothing once the resources are gone or the device has faulted.
float round_away(float v) { return std::round(v); }

struct Rotation {
  float cos = 1.0f, sin = 0.0f;
};
Rotation rotation_of(float theta) {
  // Tiny or non-finite angles give exactly cos 1 and sin 0, so that paint takes its unrotated path
  // and a NaN never reaches the uniform from here.
  if (!std::isfinite(theta) || std::fabs(theta) < 1e-8f) return {};
  return {std::cos(theta), std::sin(theta)};
}

class CanvasCallback final : public ui::PaintCallback {
 public:
  CanvasCallback(std::shared_ptr<Store> store, std::shared_ptr<DeviceHealth> health, ui::Rect rect, ViewParams p)
      : store_(std::move(store)), health_(std::move(health)), rect_(rect), params_(p) {}

  void prepare(gpu::Gpu& gpu, gpu::CommandEncoder&, const ui::PaintInfo& info) override {
    // The uniform written here follows from the view and the rectangle, which the content
    // key holds: this write is no change of the store.
    std::unique_lock lock(store_->lock.quiet());
    if (!store_->resources || health_->faulted()) return;
    Resources& r = *store_->resources;
    std::array<float, 32> u = view_uniform(params_, rect_, {info.screen_size_px.x, info.screen_size_px.y},
                                           info.pixels_per_point, r.style, r.output_linear);
    // A table of sRGB-decoded values is encoded after the lookup.
    if (u[14] > 0.5f && r.lut_decoded.contains({params_.doc, params_.display_key})) u[14] += 4.0f;
    // One buffer and bind group per view key: two views with different keys do not overwrite each
    // other's uniform within a frame.
    auto [it, fresh] = r.views.try_emplace(params_.view_key);
    ViewGpu& v = it->second;
    if (fresh) {
      v.buffer = gpu.device.create_buffer({"qv_canvas_view", 128, gpu::BufferUsageUniform | gpu::BufferUsageCopyDst});
      v.bind_group = gpu.device.create_bind_group(
          {"qv_canvas_view", r.view_layout, {{0, gpu::BufferBinding{v.buffer, 0, std::nullopt}}, {1, r.sampler}}});
      // NaN equals nothing, not even itself, so the comparison below fails for a new view and its
      // first upload takes place.
      v.last.fill(std::nanf(""));
    }
    bool same = true;
    // Compared as floats, not bytes: 0.0 and -0.0 count as the same, while a NaN in the new
    // uniform forces an upload.
    for (std::size_t i = 0; i < u.size(); ++i) same = same && u[i] == v.last[i];
    if (same) return;
    gpu.queue.write_buffer(v.buffer, 0, std::as_bytes(std::span(u)));
    // Must stay in step with the buffer, because paint computes tile positions from this copy.
    v.last = u;
    ++v.writes;
  }

  // The view, the store's change count and the device's health: what the picture depends
  // on besides the rectangle and the clip.
  std::optional<std::uint64_t> content_key() const override {
    // FNV-1a over 64 bits: xor with a byte, then multiply by the prime.
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto mix = [&h](const void* p, std::size_t n) {
      const auto* b = static_cast<const unsigned char*>(p);
      for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
    };
    // Hashes the raw bytes of a value, so a field added here must be a type without padding or
    // pointers to hash by its content.
    const auto add = [&](const auto& v) { mix(&v, sizeof v); };
    add(params_.doc);
    add(params_.doc_size);
    add(params_.center);
    add(params_.view_key);
    add(params_.pattern_offset);
    add(params_.zoom);
    add(params_.rotation);
    add(params_.display_key);
    // Whether a preview is set is hashed before its values, which exist only in that case.
    const bool preview = params_.preview32.has_value();
    add(preview);
    if (preview) add(*params_.preview32);
    add(params_.display_mode);
    add(params_.shadow);
    add(params_.grid);
    add(rect_.min.x), add(rect_.min.y), add(rect_.max.x), add(rect_.max.y);
    // A new style or display table raises this count, so the key changes even when the view itself
    // does not.
    const std::uint64_t generation = store_->lock.generation();
    add(generation);
    const bool lost = health_->faulted();
    add(lost);
    return h;
  }

  void paint(gpu::RenderPassEncoder& pass, const ui::PaintInfo& info) override {
    std::shared_lock lock(store_->lock);
    if (!store_->resources || health_->faulted()) return;
    const Resources& r = *store_->resources;
    const auto view = r.views.find(params_.view_key);
    // No entry means that prepare has not run for this view key, so there is no uniform to bind.
    if (view == r.views.end()) return;
    const float ppp = info.pixels_per_point;
    const float tw = info.screen_size_px.x, th = info.screen_size_px.y;
    // The clip goes from points to whole device pixels and is held inside the target, as a scissor
    // rectangle must be. For example 10.3 points at 1.5 pixels per point is 15.45 and becomes 15.
    const float cx0 = std::clamp(std::round(info.clip.min.x * ppp), 0.0f, tw);
    const float cy0 = std::clamp(std::round(info.clip.min.y * ppp), 0.0f, th);
    const float cx1 = std::clamp(std::round(info.clip.max.x * ppp), 0.0f, tw);
    const float cy1 = std::clamp(std::round(info.clip.max.y * ppp), 0.0f, th);
    if (cx1 - cx0 < 1.0f || cy1 - cy0 < 1.0f || tw < 1.0f || th < 1.0f) return;
    // The viewport spans the whole target because the uniform gives positions in target pixels;
    // the scissor alone does the clipping.
    pass.set_viewport(0.0f, 0.0f, tw, th);
    pass.set_scissor_rect(static_cast<std::uint32_t>(cx0), static_cast<std::uint32_t>(cy0),
                          static_cast<std::uint32_t>(cx1 - cx0), static_cast<std::uint32_t>(cy1 - cy0));
    pass.set_bind_group(0, view->second.bind_group);
    // The shadow's program discards every pixel whose centre lies on the document, so a clip
    // a pixel inside the document's box (an unturned view) draws nothing of it: a partial
    // redraw over the canvas leaves it out.
    const std::array<float, 32>& vu = view->second.last;
    // The cosine is tested as well, since a half turn also has a sine close to 0.
    const bool turned = !(std::fabs(vu[29]) < 1e-8f && std::fabs(vu[28] - 1.0f) < 1e-8f);
    // With origin 100, width 800 and scale 1 the document spans 100 to 900, so the clip has to lie
    // within 101 to 899.
    const bool on_document = !turned && cx0 >= vu[4] + 1.0f && cy0 >= vu[5] + 1.0f &&
                             cx1 <= vu[4] + vu[6] * vu[2] - 1.0f && cy1 <= vu[5] + vu[7] * vu[2] - 1.0f;
    if (params_.shadow && !on_document) {
      pass.set_pipeline(r.shadow_pipeline);
      pass.draw(6, 1);
    }
    const auto doc = r.docs.find(params_.doc);
    // Tiles stored for another document size would not fit this view's mapping, so then only the
    // shadow is drawn.
    if (doc == r.docs.end() || doc->second.size != params_.doc_size) return;
    pass.set_pipeline(r.tile_pipeline);
    const auto lut = r.luts.find({params_.doc, params_.display_key});
    // The tile pipeline's layout includes group 2, so a table is bound even when the view has none
    // of its own.
    pass.set_bind_group(2, lut != r.luts.end() ? lut->second : r.identity_lut);
    // The same mapping as the shader's, from the uniform prepare wrote.
    const std::array<float, 32>& u = view->second.last;
    const float scale = u[2], ox = u[4], oy = u[5], cos = u[28], sin = u[29], rcx = u[30], rcy = u[31];
    const float offx = u[12], offy = u[13];
    const bool rotated = !(std::fabs(sin) < 1e-8f && std::fabs(cos - 1.0f) < 1e-8f);
    for (const Tile& t : doc->second.tiles) {
      const float x0 = static_cast<float>(t.x) + offx, y0 = static_cast<float>(t.y) + offy;
      const float x1 = x0 + static_cast<float>(t.width), y1 = y0 + static_cast<float>(t.height);
      float bx0, by0, bx1, by1;
      if (!rotated) {
        bx0 = ox + x0 * scale, by0 = oy + y0 * scale, bx1 = ox + x1 * scale, by1 = oy + y1 * scale;
      } else {
        // The view's centre on screen, the fixed point of the rotation, computed as in the
        // shader's doc_to_screen.
        const float ccx = ox + rcx * scale, ccy = oy + rcy * scale;
        bx0 = by0 = INFINITY;
        bx1 = by1 = -INFINITY;
        // The box around the four turned corners can be larger than the tile, which at worst draws
        // a tile the scissor then cuts away.
        for (const auto& [dx, dy] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}) {
          const float qx = dx - rcx, qy = dy - rcy;
          const float sx = ccx + (qx * cos - qy * sin) * scale, sy = ccy + (qx * sin + qy * cos) * scale;
          bx0 = std::min(bx0, sx), by0 = std::min(by0, sy), bx1 = std::max(bx1, sx), by1 = std::max(by1, sy);
        }
      }
      if (bx1 < cx0 || bx0 > cx1 || by1 < cy0 || by0 > cy1) continue;
      pass.set_bind_group(1, t.bind_group);
      // Six vertices make two triangles; the shader derives the corners from the vertex index, so
      // no vertex buffer is bound.
      pass.draw(6, 1);
    }
  }

 private:
  std::shared_ptr<Store> store_;
  std::shared_ptr<DeviceHealth> health_;
  ui::Rect rect_;
  ViewParams params_;
};

}  // namespace

// The order of these floats is a contract with the shader's View block, four to a vector, and with
// the indices that prepare and paint use. A change here has to be made in those places too.
std::array<float, 32> view_uniform(const ViewParams& p, const ui::Rect& rect, std::array<float, 2> target, float ppp,
                                   const CanvasStyle& style, bool output_linear) {
  const float scale = ppp * p.zoom;
  std::array<float, 32> u{};
  u[0] = target[0], u[1] = target[1], u[2] = scale, u[3] = ppp;
  // Screen position of the document's origin. A rectangle from 0 to 800 at one pixel per point,
  // scale 2 and centre 100 gives 400 - 200 = 200. Rounding puts the origin on a whole pixel.
  u[4] = round_away(ppp * (rect.min.x + rect.max.x) / 2.0f - scale * p.center[0]);
  u[5] = round_away(ppp * (rect.min.y + rect.max.y) / 2.0f - scale * p.center[1]);
  u[6] = static_cast<float>(p.doc_size[0]), u[7] = static_cast<float>(p.doc_size[1]);
  if (scale < 0.999f) {
    u[8] = 0.0f;
    // Mip level for a reduced view: scale 0.25 gives level 2.
    u[9] = std::max(-std::log2(scale), 0.0f);
  } else {
    // 2 selects the shader's sharp-edged sampling, 1 plain linear. Scales 1, 2 and 2.5 give 2,
    // while 1.5 gives 1.
    u[8] = (std::fabs(scale - std::round(scale)) <= 0.001f || scale >= 2.0f) ? 2.0f : 1.0f;
    u[9] = 0.0f;
  }
  u[10] = (p.grid && scale > 5.0f) ? 0.25f : 0.0f;
  // Whole device pixels, at least 1, keep the squares even; 0 makes the shader use white instead
  // of a checkerboard.
  u[11] = style.checker_size > 0.0f ? std::max(std::round(ppp * style.checker_size), 1.0f) : 0.0f;
  u[12] = std::isfinite(p.pattern_offset[0]) ? p.pattern_offset[0] : 0.0f;
  u[13] = std::isfinite(p.pattern_offset[1]) ? p.pattern_offset[1] : 0.0f;
  u[14] = static_cast<float>(p.display_mode);
  u[15] = output_linear ? 1.0f : 0.0f;
  // A gain of 0 tells the shader to skip the preview step. Values of 1 and 2 give gain 2 and
  // exponent 0.5; the clamps keep both finite.
  float gain = 0.0f, inv_gamma = 1.0f;
  if (p.preview32 && std::isfinite((*p.preview32)[0]) && std::isfinite((*p.preview32)[1]) && (*p.preview32)[1] > 0.0f) {
    gain = std::exp2(std::clamp((*p.preview32)[0], -20.0f, 20.0f));
    inv_gamma = 1.0f / std::max((*p.preview32)[1], 0.01f);
  }
  u[16] = style.checker_light[0], u[17] = style.checker_light[1], u[18] = style.checker_light[2];
  u[19] = style.gamut_opacity;
  u[20] = style.checker_dark[0], u[21] = style.checker_dark[1], u[22] = style.checker_dark[2];
  u[23] = gain;
  u[24] = style.gamut_color[0], u[25] = style.gamut_color[1], u[26] = style.gamut_color[2];
  u[27] = inv_gamma;
  const Rotation rot = rotation_of(p.rotation);
  u[28] = rot.cos, u[29] = rot.sin, u[30] = p.center[0], u[31] = p.center[1];
  return u;
}

std::shared_ptr<ui::PaintCallback> GpuCanvas::callback(const ui::Rect& rect, const ViewParams& params) const {
  // The callback shares ownership of the store and the health record, so they stay alive until it
  // has been dropped.
  return std::make_shared<CanvasCallback>(store_, health_, rect, params);
}

void GpuCanvas::paint(ui::Ui& ui, const ui::Rect& rect, const ViewParams& params) const {
  ui.add_paint_callback(rect, callback(rect, params));
}

// Milliseconds since the first call, which itself returns about 0. The steady clock does not
// follow changes of the system time.
double now_ms() {
  static const auto start = std::chrono::steady_clock::now();
  const auto d = std::chrono::steady_clock::now() - start;
  return d.count() < 0 ? 0.0 : std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace brevanto::gpu_canvas
