// Refresh, uploads, queries and lifecycle of the GPU canvas.
#include "interface/display/gpu_canvas/gpu_canvas.hpp"

#include <bit>
#include <cstdlib>
#include <mutex>

#include "compose/core/buffer.hpp"
#include "compose/core/render_context.hpp"
#include "compose/core/renderer.hpp"
#include "base/enum_table.hpp"
#include "doc/model/document.hpp"
#include "engine/display_color/canvas_display.hpp"
#include "shell/logging/logging.hpp"

namespace brevanto::gpu_canvas {

namespace {

constexpr std::string_view kRefreshLog = "brevanto_ui::gpu_canvas";
constexpr std::string_view kOverBudget = "the canvas exceeds the GPU texture budget; drawing it on the CPU canvas";

bool deep(const Document& doc) { return doc.depth != SampleType::U8; }

std::array<std::uint32_t, 2> size_of(const Document& doc) { return {doc.width, doc.height}; }

// A view into the buffer, which must outlive the span.
std::span<const std::array<float, 4>> pixels_of(const Buffer& b) { return {b.pixels.data(), b.pixels.size()}; }

// The key's textures when they have the size and format, else new ones in their place
// (none, and the key's textures gone, when the budget refuses them). Write lock held.
DocTextures* ensure_textures(gpu::Device& device, Resources& r, std::uint64_t key, std::array<std::uint32_t, 2> size,
                             std::uint32_t tile, gpu::TextureFormat format) {
  auto it = r.docs.find(key);
  if (it != r.docs.end() && it->second.size == size && it->second.format == format) return &it->second;
  // The old textures leave the map before new ones are requested, so the store does not hold both
  // sets. It also means a refusal leaves the key with nothing.
  r.docs.erase(key);
  auto made = DocTextures::create(device, r, size, tile, format);
  if (!made) return nullptr;
  return &r.docs.insert_or_assign(key, std::move(*made)).first->second;
}

}  // namespace

// The format depends on the depth and the size as well as on `high_`, so a change in the document
// can make its existing textures unusable. Callers compare this result with the stored format to
// find out.
gpu::TextureFormat GpuCanvas::format_for(const Document& doc) const {
  return canvas_format(high_, deep(doc), doc.width, doc.height);
}

// ---- Queries ------------------------------------------------------------------------------

bool GpuCanvas::fits_canvas(const Document& doc) const {
  std::shared_lock lock(store_->lock);
  if (!store_->resources) return false;
  // Exactly reaching the budget still fits. The answer concerns this document's textures alone and
  // says nothing of the layers the compositor needs.
  return canvas_texture_bytes(size_of(doc), tile_, texel_bytes(format_for(doc))) <= store_->resources->texture_budget;
}

// A key whose textures have another size counts as absent. The format is not compared here, so
// `refresh` checks it separately through `format_of`.
bool GpuCanvas::has(std::uint64_t key, std::array<std::uint32_t, 2> size) const {
  std::shared_lock lock(store_->lock);
  if (!store_->resources) return false;
  const auto it = store_->resources->docs.find(key);
  return it != store_->resources->docs.end() && it->second.size == size;
}

std::optional<gpu::TextureFormat> GpuCanvas::format_of(std::uint64_t key) const {
  std::shared_lock lock(store_->lock);
  if (!store_->resources) return std::nullopt;
  const auto it = store_->resources->docs.find(key);
  if (it == store_->resources->docs.end()) return std::nullopt;
  return it->second.format;
}

bool GpuCanvas::supports(const Document& doc) const {
  // The variable's presence is what counts, so even an empty value turns GPU composition off.
  if (std::getenv("BREVANTO_CPU_COMPOSE") != nullptr || doc.width == 0 || doc.height == 0) return false;
  std::shared_lock lock(store_->lock);
  if (!store_->resources || store_->resources->compositor_error) return false;
  // The compositor is made by the first composite; before it (or without a factory) no
  // document is taken as drawable on the GPU.
  if (!store_->resources->compositor) return false;
  // The compositor answers with a reason for refusal, so an absent value means that it can draw
  // the document.
  return !store_->resources->compositor->supports(doc).has_value();
}

std::optional<std::uint64_t> GpuCanvas::memory_budget() const {
  std::shared_lock lock(store_->lock);
  if (!store_->resources) return std::nullopt;
  return store_->resources->compositor_budget;
}

// Only stores the number; `composite` hands it to the compositor the next time it runs.
void GpuCanvas::set_memory_budget(std::uint64_t bytes) {
  std::unique_lock lock(store_->lock);
  if (store_->resources) store_->resources->compositor_budget = bytes;
}

// ---- Uploads ------------------------------------------------------------------------------

void GpuCanvas::upload_composite(std::uint64_t key, const std::shared_ptr<const Document>& doc,
                                 const CanvasDisplay* display) {
  // The CPU route: it renders the document in bands of rows, converts each to the texture's format
  // and writes it, then rebuilds the mips once for the whole canvas. The store is not locked while
  // a band renders, so other calls can use it in the meantime.
  if (doc->width == 0 || doc->height == 0 || health_->faulted()) return;
  const gpu::TextureFormat format = format_for(*doc);
  {
    std::unique_lock lock(store_->lock);
    if (!store_->resources) return;
    if (ensure_textures(gpu_->device, *store_->resources, key, size_of(*doc), tile_, format) == nullptr) return;
  }
  const std::unique_ptr<Ctx> ctx = render_context_for(doc);
  const std::uint32_t band = band_rows(doc->width);
  // The member serves as a scratch buffer that keeps its allocation between bands and calls. The
  // store's lock does not cover it, so uploads on one canvas must run one at a time.
  std::vector<std::byte>& texels = texels_;
  // The last step is cut to the rows that remain: with height 1000 and bands of 300, `y` goes 0,
  // 300, 600, 900 and then exactly 1000. The loop needs a band of at least one row to end.
  for (std::uint32_t y = 0; y < doc->height; y += std::min(band, doc->height - y)) {
    // Added in 64 bits so that `y + band` cannot wrap before it is limited to the height.
    const std::int32_t y1 = static_cast<std::int32_t>(std::min<std::uint64_t>(doc->height, std::uint64_t{y} + band));
    RenderResult pixels = render_tiled_with(*doc, {0, static_cast<std::int32_t>(y), static_cast<std::int32_t>(doc->width), y1},
                                            256, *ctx);
    if (!pixels) {
      logging::log(logging::Level::Warn, kRefreshLog, "canvas upload: " + pixels.error().message());
      return;
    }
    if (health_->faulted()) return;
    // An absent result leaves the rendered pixels as they are.
    if (display != nullptr)
      if (auto shown = display->texture_buffer(*pixels)) *pixels = std::move(*shown);
    texels_into(format, pixels_of(*pixels), texels);
    {
      // The textures are looked up anew for each band, since `retain`, `release` or another
      // refresh may have removed them while the band was rendering. A shared lock is enough here
      // because the map itself does not change.
      std::shared_lock lock(store_->lock);
      if (!store_->resources) return;
      const auto it = store_->resources->docs.find(key);
      if (it == store_->resources->docs.end()) return;
      it->second.write(gpu_->queue, {0, y}, {doc->width, static_cast<std::uint32_t>(y1) - y}, doc->width, texels);
    }
    // Submitting without command buffers after each band lets the queued texture writes go out
    // band by band, instead of gathering until the mips are made.
    gpu_->queue.submit(std::span<gpu::CommandBuffer>{});
    health_->poll(gpu_->device);
  }
  if (health_->faulted()) return;
  // The write lock is needed because `regenerate_mips` works with the store's resources as well as
  // the textures; the other calls to it in these methods hold it too.
  std::unique_lock lock(store_->lock);
  if (!store_->resources) return;
  const auto it = store_->resources->docs.find(key);
  if (it != store_->resources->docs.end())
    it->second.regenerate_mips(gpu_->device, gpu_->queue, *store_->resources, {0, 0, doc->width, doc->height});
}

// Replaces part of existing textures and never creates any. False means that nothing was written:
// a fault, an unknown key, a wrong byte count or a rectangle that leaves the canvas.
bool GpuCanvas::upload_rect(std::uint64_t key, std::array<std::uint32_t, 2> origin, std::array<std::uint32_t, 2> size,
                            std::span<const std::byte> texels) {
  if (health_->faulted()) return false;
  std::unique_lock lock(store_->lock);
  if (!store_->resources) return false;
  const auto it = store_->resources->docs.find(key);
  if (it == store_->resources->docs.end()) return false;
  const DocTextures& t = it->second;
  // The texels must be tightly packed in the stored format: a 30 by 40 rectangle at 4 bytes per
  // texel needs exactly 4800 bytes.
  if (texels.size() != std::uint64_t{size[0]} * size[1] * texel_bytes(t.format)) return false;
  // The sums are made in 64 bits, so a huge origin cannot wrap round and pass as inside.
  if (std::uint64_t{origin[0]} + size[0] > t.size[0] || std::uint64_t{origin[1]} + size[1] > t.size[1]) return false;
  // An empty rectangle succeeds, but only after the key, the byte count and the bounds have been
  // checked.
  if (size[0] == 0 || size[1] == 0) return true;
  t.write(gpu_->queue, origin, size, size[0], texels);
  // The mip rectangle is given by its corners, not its size: origin {10, 20} with size {30, 40}
  // becomes {10, 20, 40, 60}.
  t.regenerate_mips(gpu_->device, gpu_->queue, *store_->resources,
                    {origin[0], origin[1], origin[0] + size[0], origin[1] + size[1]});
  return true;
}

bool GpuCanvas::upload_buffer_rect(std::uint64_t key, const Buffer& buffer) {
  const auto format = format_of(key);
  // Negative origins are refused before the casts below, which would turn them into huge unsigned
  // positions.
  if (!format || buffer.rect.x0 < 0 || buffer.rect.y0 < 0) return false;
  std::vector<std::byte>& texels = texels_;
  texels_into(*format, pixels_of(buffer), texels);
  // The lock was released after `format_of`, so the textures may have changed since. `upload_rect`
  // looks the key up again and refuses the texels if their byte count no longer matches.
  return upload_rect(key, {static_cast<std::uint32_t>(buffer.rect.x0), static_cast<std::uint32_t>(buffer.rect.y0)},
                     {static_cast<std::uint32_t>(buffer.rect.width()), static_cast<std::uint32_t>(buffer.rect.height())},
                     texels);
}

// Makes the buffer the key's whole canvas: its width and height set the texture size, textures are
// created if needed, and the pixels are written at {0, 0} wherever the buffer's rectangle begins.
void GpuCanvas::upload_buffer_full(std::uint64_t key, const Buffer& buffer, bool is_deep) {
  // Width and height count as 0 when negative.
  const auto w = static_cast<std::uint32_t>(buffer.rect.width()), h = static_cast<std::uint32_t>(buffer.rect.height());
  const gpu::TextureFormat format = canvas_format(high_, is_deep, w, h);
  std::vector<std::byte>& texels = texels_;
  texels_into(format, pixels_of(buffer), texels);
  // Checked before the store is locked, so an empty buffer, or one whose pixels do not fill its
  // rectangle, leaves the key's earlier textures in place.
  if (w == 0 || h == 0 || texels.size() != std::uint64_t{w} * h * texel_bytes(format) || health_->faulted()) return;
  std::unique_lock lock(store_->lock);
  if (!store_->resources) return;
  DocTextures* t = ensure_textures(gpu_->device, *store_->resources, key, {w, h}, tile_, format);
  if (t == nullptr) return;
  t->write(gpu_->queue, {0, 0}, {w, h}, w, texels);
  t->regenerate_mips(gpu_->device, gpu_->queue, *store_->resources, {0, 0, w, h});
}

// ---- Lifecycle ----------------------------------------------------------------------------

void GpuCanvas::retain(std::span<const std::uint64_t> open_docs) {
  // The lookup tables are keyed by a pair whose first part is the document key, which is why the
  // checks below test `e.first.first` for them.
  auto open = [&](std::uint64_t k) { return std::find(open_docs.begin(), open_docs.end(), k) != open_docs.end(); };
  // Called every frame: when nothing goes, the store is not changed (its lock counts changes).
  {
    std::shared_lock lock(store_->lock);
    if (!store_->resources) return;
    const Resources& r = *store_->resources;
    const bool all_open = std::all_of(r.docs.begin(), r.docs.end(), [&](const auto& e) { return open(e.first); }) &&
                          std::all_of(r.luts.begin(), r.luts.end(), [&](const auto& e) { return open(e.first.first); }) &&
                          std::all_of(r.lut_decoded.begin(), r.lut_decoded.end(),
                                      [&](const auto& e) { return open(e.first.first); }) &&
                          std::all_of(r.lut_signatures.begin(), r.lut_signatures.end(),
                                      [&](const auto& e) { return open(e.first.first); });
    if (all_open) return;
  }
  // A shared lock cannot be turned into a write lock, so there is a gap between the two. The
  // resources are therefore checked again and the entries walked afresh.
  std::unique_lock lock(store_->lock);
  if (!store_->resources) return;
  Resources& r = *store_->resources;
  for (auto it = r.docs.begin(); it != r.docs.end();) {
    if (open(it->first)) {
      ++it;
      continue;
    }
    // The compositor is told before the entry goes, while the iterator still holds the key. This
    // is why the loop is written out instead of using `std::erase_if`.
    if (r.compositor) r.compositor->forget_doc(it->first);
    it = r.docs.erase(it);
  }
  std::erase_if(r.luts, [&](const auto& e) { return !open(e.first.first); });
  std::erase_if(r.lut_decoded, [&](const auto& e) { return !open(e.first.first); });
  std::erase_if(r.lut_signatures, [&](const auto& e) { return !open(e.first.first); });
}

// Empties the store but keeps the resources object, so later calls still find it and read the
// reason left in `compositor_error`.
void GpuCanvas::release() {
  std::unique_lock lock(store_->lock);
  if (!store_->resources) return;
  Resources& r = *store_->resources;
  r.compositor.reset();
  const auto fault = health_->fault();
  // With this text set, `supports` answers false and `composite` returns it before reaching the
  // factory, so no new compositor is made after a release. A device fault's own text takes
  // precedence.
  r.compositor_error = fault ? fault->display() : std::string("GPU canvas released");
  r.docs.clear();
  r.luts.clear();
  r.lut_decoded.clear();
  r.lut_signatures.clear();
  r.views.clear();
}

// ---- Refresh ------------------------------------------------------------------------------

std::optional<std::string> GpuCanvas::composite(const Document& doc, const Rect& region, bool linear) {
  // An absent result means success; a text says why the caller must use the CPU. The write lock
  // taken below is held until the return, so nothing called from here, the encode callback
  // included, may lock the store again.
  if (doc.width == 0 || doc.height == 0) return "empty document";
  if (std::getenv("BREVANTO_CPU_COMPOSE") != nullptr) return "disabled by BREVANTO_CPU_COMPOSE";
  if (const auto fault = health_->fault()) return fault->display();
  std::unique_lock lock(store_->lock);
  if (!store_->resources) return "no GPU canvas";
  Resources& r = *store_->resources;
  if (r.compositor_error) return *r.compositor_error;
  // The compositor is moved out for the length of the call, leaving the store's pointer null.
  // Unless it is moved back, the next composite has to build another one.
  std::unique_ptr<Compositor> compositor = std::move(r.compositor);
  if (!compositor) {
    auto made = factory_ ? factory_(*gpu_)
                        : std::expected<std::unique_ptr<Compositor>, std::string>(std::unexpected(std::string(kNoCompositor)));
    if (!made) {
      // Never tried again: the text stays the answer for the rest of the run.
      logging::log(logging::Level::Warn, kRefreshLog, made.error() + "; using the CPU compositor");
      r.compositor_error = made.error();
      return made.error();
    }
    compositor = std::move(*made);
  }
  // Handed over on each composite, because the compositor may be new and the budget or focus may
  // have changed since the last one.
  compositor->set_health(health_);
  if (r.compositor_budget) compositor->set_memory_budget(*r.compositor_budget);
  compositor->set_focus(r.focus);
  // Every early return from here puts the compositor back.
  auto give_back = [&](std::optional<std::string> failure) {
    r.compositor = std::move(compositor);
    return failure;
  };

  const gpu::TextureFormat format = format_for(doc);
  const std::uint64_t key = doc.id.value;
  const Rect whole{0, 0, static_cast<std::int32_t>(doc.width), static_cast<std::int32_t>(doc.height)};
  bool created = false;
  Rect area = region;
  auto existing = r.docs.find(key);
  const bool reuse = existing != r.docs.end() && existing->second.size == size_of(doc) && existing->second.format == format;
  if (reuse) {
    // Textures that are kept need just the changed part. On a 100 by 80 canvas the region {90, 70,
    // 120, 100} becomes {90, 70, 100, 80}.
    area = Rect::intersect(region, whole);
    if (area.is_empty()) area = {};
  } else {
    // New textures hold no pixels yet, so the whole canvas is drawn whatever region was asked for.
    // A refusal comes before the old textures are erased and leaves them in place.
    area = whole;
    if (auto why = compositor->supports(doc)) return give_back(std::move(why));
  }
  // Tested for whole-canvas work alone, including a region that happens to cover everything; a
  // smaller area goes ahead without it.
  if (area == whole && compositor->working_set(doc, area) > compositor->layer_budget())
    return give_back("layers exceed the GPU memory budget; full refresh on the CPU");
  if (!reuse) {
    r.docs.erase(key);
    auto made = DocTextures::create(gpu_->device, r, size_of(doc), tile_, format);
    if (!made) return give_back(std::string(kOverBudget));
    existing = r.docs.insert_or_assign(key, std::move(*made)).first;
    // Remembers that these textures have never been drawn. If a later step fails they are removed,
    // or `has` would report them as ready.
    created = true;
  }
  const bool half = format == gpu::TextureFormat::Rgba16Float;
  // The 16-bit float pipeline is optional, so its absence is a reason for refusal and not an
  // error.
  const gpu::RenderPipeline* pipeline = half ? (r.encode_pipeline_16f ? &*r.encode_pipeline_16f : nullptr)
                                             : &r.encode_pipeline;
  if (pipeline == nullptr || existing == r.docs.end()) {
    if (created) r.docs.erase(key);
    return give_back("no " + std::string(record::name_of(format)) + " canvas texture or pipeline");
  }
  const DocTextures& textures = existing->second;

  // The encode pass: each finished chunk into every tile it covers, premultiplied and (for
  // a linear composite) sRGB-encoded, scissored to the part of the tile it covers.
  const ChunkFn encode = [&](gpu::CommandEncoder& enc, const ChunkOut& chunk) {
    for (const Tile& t : textures.tiles) {
      const std::int64_t tx = t.x, ty = t.y;
      // Clips the chunk to the tile. A chunk spanning x 400 to 700 over a tile at 512 that is 512
      // wide overlaps from 512 to 700, so the uniform's offset is -112 and the scissor starts at 0
      // with width 188.
      const std::int64_t ix0 = std::max<std::int64_t>(chunk.x0, tx), iy0 = std::max<std::int64_t>(chunk.y0, ty);
      const std::int64_t ix1 = std::min<std::int64_t>(chunk.x1, tx + t.width);
      const std::int64_t iy1 = std::min<std::int64_t>(chunk.y1, ty + t.height);
      if (ix0 >= ix1 || iy0 >= iy1) continue;
      const std::array<std::int32_t, 4> uniform{static_cast<std::int32_t>(chunk.x0 - tx),
                                                static_cast<std::int32_t>(chunk.y0 - ty), linear ? 1 : 0, half ? 1 : 0};
      // The passes are only recorded here and run after the submit, so each has its own uniform
      // buffer; a shared one could not hold a different offset for each pass.
      const gpu::Buffer buffer = init_buffer(gpu_->device, "qv_encode", std::bit_cast<std::array<std::byte, 16>>(uniform));
      const gpu::BindGroup group = gpu_->device.create_bind_group(
          {"qv_encode", r.encode_layout, {{0, chunk.view}, {1, gpu::BufferBinding{buffer, 0, std::nullopt}}}});
      // Loading instead of clearing keeps what earlier chunks drew and, in a partial refresh, the
      // old pixels outside the region.
      gpu::RenderPassEncoder pass =
          enc.begin_render_pass({"qv_encode", {{t.views[0], gpu::LoadOp::Load, gpu::StoreOp::Store, {}}}});
      pass.set_pipeline(*pipeline);
      pass.set_bind_group(0, group);
      pass.set_scissor_rect(static_cast<std::uint32_t>(ix0 - tx), static_cast<std::uint32_t>(iy0 - ty),
                            static_cast<std::uint32_t>(ix1 - ix0), static_cast<std::uint32_t>(iy1 - iy0));
      // Three vertices make a single triangle, and the scissor confines it to the overlap.
      pass.draw(3, 1);
      pass.end();
    }
  };

  std::optional<std::string> failure;
  bool aborted = false;
  {
    gpu::CommandEncoder enc = gpu_->device.create_command_encoder("qv_compose");
    try {
      failure = compositor->encode_inner(*gpu_, enc, doc, area, encode);
    } catch (...) {
      // Only a flag is set here; the handling waits until the encoder's scope has ended and its
      // unsubmitted commands are gone.
      aborted = true;
    }
    if (!aborted) {
      if (failure)
        compositor->clear_prefix();  // the encoder is dropped unsubmitted
      else
        gpu_->queue.submit(enc.finish());
    }
  }
  if (aborted) {
    // The compositor is not put back: a later composite starts afresh.
    health_->mark({Fault::Kind::Lost, std::string("the GPU compositor stopped (internal error)")});
    r.docs.erase(key);
    return "GPU device lost";
  }
  // Asked again after the submit, because a fault raised meanwhile overrides even a successful
  // encode.
  if (const auto fault = health_->fault()) {
    failure = fault->display();
  } else if (!failure) {
    if (!area.is_empty())
      textures.regenerate_mips(gpu_->device, gpu_->queue, r,
                               {static_cast<std::uint32_t>(area.x0), static_cast<std::uint32_t>(area.y0),
                                static_cast<std::uint32_t>(area.x1), static_cast<std::uint32_t>(area.y1)});
    // Waiting here lets the time that `refresh` measures include the GPU's work; otherwise it ends
    // once the work is submitted.
    if (std::getenv("BREVANTO_GPU_SYNC") != nullptr) health_->wait(gpu_->device);
  }
  // Textures that existed before the call stay, so the caller can still update a rectangle of them
  // from the CPU.
  if (failure && created) r.docs.erase(key);
  return give_back(std::move(failure));
}

// Tries the GPU composite first, then a CPU render of the dirty rectangle, then a full CPU upload.
// The report names the path taken, and on the CPU paths it also carries the reason the GPU was not
// used.
RefreshReport GpuCanvas::refresh(std::uint64_t key, const std::shared_ptr<const Document>& doc,
                                 std::optional<Rect> dirty, const CanvasDisplay* display) {
  if (const auto fault = health_->fault()) return {fault->display(), "lost", 0, 0.0, 0.0};
  if (!fits_canvas(*doc)) {
    std::unique_lock lock(store_->lock);
    // Removes the key's textures so that an outdated picture is not left behind when the document
    // has outgrown the budget.
    if (store_->resources) store_->resources->docs.erase(key);
    return {std::string(kOverBudget), "over-budget", 0, 0.0, 0.0};
  }
  const gpu::TextureFormat format = format_for(*doc);
  const Rect whole{0, 0, static_cast<std::int32_t>(doc->width), static_cast<std::int32_t>(doc->height)};
  // A partial refresh needs textures of the right size and format to build on; without them the
  // dirty rectangle is ignored and the whole canvas is drawn.
  const bool rect = dirty && has(key, size_of(*doc)) && format_of(key) == format;
  const Rect region = rect ? Rect{std::max(dirty->x0, 0), std::max(dirty->y0, 0), std::min(dirty->x1, whole.x1),
                                  std::min(dirty->y1, whole.y1)}
                           : whole;
  const double t0 = now_ms();
  // A dirty rectangle outside the canvas ends up inverted by the clipping: 120 to 150 on a canvas
  // 100 wide becomes 120 to 100. There is nothing to draw, so the textures are already up to date.
  if (rect && region.is_empty()) return {std::nullopt, "rect", 0, 0.0, 0.0};
  const auto area = static_cast<std::uint64_t>(region.width()) * static_cast<std::uint64_t>(region.height());
  std::optional<std::string> reason;
  // `composite` files its textures under the document's id, not under `key`. A preview with a key
  // of its own must therefore take the CPU path, or its pixels would land in the textures of the
  // document with that id.
  if (key == doc->id.value) {
    reason = composite(*doc, region, display != nullptr && display->srgb_encoded);
    if (!reason) {
      RefreshReport done{std::nullopt, rect ? "gpu-rect" : "gpu-full", area, now_ms() - t0, 0.0};
      std::shared_lock lock(store_->lock);
      // `composite` has released its lock by now, so the compositor may be gone and is checked
      // before its tile count is read.
      if (store_->resources && store_->resources->compositor) done.tiles = store_->resources->compositor->last_tiles();
      return done;
    }
  } else {
    reason = "preview texture";
  }
  if (rect) {
    RenderResult pixels = render_tiled(doc, region, 256);
    const double t1 = now_ms();
    if (pixels) {
      if (display != nullptr)
      if (auto shown = display->texture_buffer(*pixels)) *pixels = std::move(*shown);
      // If the upload fails, for instance because the failed composite dropped the textures,
      // control falls through to the full upload, which can create them.
      if (upload_buffer_rect(key, *pixels)) return {reason, "rect", area, t1 - t0, now_ms() - t1};
    }
  }
  upload_composite(key, doc, display);
  // Rendering and uploading alternate band by band on this path, so their time is reported as one
  // figure and the upload time stays 0.
  return {reason, "full", std::uint64_t{doc->width} * doc->height, now_ms() - t0, 0.0};
}

}  // namespace brevanto::gpu_canvas
