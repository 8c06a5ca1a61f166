/*
 * Blends the selected pixel layers by giving each a new mask and, when seamless tones are on,
 * adding a layer with the finished picture. run_blend checks the parameters, finds the region to
 * work on and starts a job with two parts: the first works on its own copy of the document, the
 * second commits that copy to the session. The methods "stack" and "panorama" compute their masks
 * differently but leave them in the same form, one plane of floats per layer over the region, so
 * the code that writes them back is shared. pixel_layers supplies the bottom-first layer list for
 * both commands.
 */
#include "engine/commands/align/blend_layers.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "algo/pyramid/pyramid.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "engine/commands/align/align_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/photo_merge/seam_blend.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "raster/allocation_error.hpp"
#include "raster/surface.hpp"

namespace brevanto::align_cmds {

namespace {

using commands::Param;
using Result = std::expected<json::Value, EngineError>;

constexpr std::string_view kBlendId = "edit.autoBlendLayers";
constexpr std::string_view kBlendLabel = "Auto-Blend Layers";
constexpr std::array<std::string_view, 1> kBlendMenu{"Edit"};

// "haloControl" is read by the handler's own rule (null means 2, another type fails).
struct AutoBlendParams {
  std::string method = "panorama";
  // For these two settings run_blend looks at the JSON value itself through .value, which is null
  // when there is nothing to read. It does the type and range checks and sets its own fallbacks,
  // true and 2.
  commands::Setting<bool> seamless_tones{true};
  commands::Setting<double> halo_control{2.0};
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "method", .words = "panorama|stack"}, self.method);
    v.opt("seamlessTones", self.seamless_tones);
    v.opt(Param{.key = "haloControl", .min = 0, .max = 8, .shown = "0..8=2"}, self.halo_control);
  }
};

// Repeats by hand the keys, range and defaults given in AutoBlendParams::fields; the two have to
// change together.
constexpr std::string_view kBlendSummary = R"({"method":"panorama|stack","seamlessTones":bool=true,"haloControl":0..8=2})";

EngineError blend_bad(std::string_view message) { return EngineError::invalid_params(kBlendId, message); }

// Takes an AllocationError so that a failed region read and a caught bad_alloc end in the same
// message.
EngineError blend_no_memory(const AllocationError& e) {
  return EngineError::failed("not enough memory for Auto-Blend Layers (" + e.message() +
                             "); the document was not changed");
}


// One layer's working data over the blend region.
struct Work {
  LayerId id;
  // Interleaved, with as many floats per pixel as the format has channels: pixel i starts at i *
  // channels. luma and alpha hold one float per pixel.
  std::vector<float> pixels;
  std::vector<float> luma;
  std::vector<float> alpha;
};

// The checks run before the job is started, so a wrong parameter, an empty selection or mixed
// formats are answered at once and no job begins.
Result run_blend(Session& s, const json::Value& params) {
  auto p = commands::read_params<AutoBlendParams>(params, kBlendId, true);
  if (!p) return std::unexpected(std::move(p.error()));
  // 1.
  const DocState* st = s.active_state();
  const std::vector<LayerId> layers = st != nullptr ? pixel_layers(*st) : std::vector<LayerId>{};
  if (layers.size() < 2) return std::unexpected(blend_bad("select two or more pixel layers"));
  const Document& doc = *st->doc;
  // 2.
  const std::string method = p->method;
  if (method != "panorama" && method != "stack") return std::unexpected(blend_bad("`method` must be panorama|stack"));
  // These stand when params is not an object or the keys are left out.
  bool seamless = true;
  float halo = 2.0f;
  if (params.if_object() != nullptr) {
    // A given "seamlessTones" of another type is refused, never read as on.
    if (const json::Value* v = p->seamless_tones.value) {
      if (auto why = commands::type_refusal(commands::ParamField::Kind::Bool, "seamlessTones", *v))
        return std::unexpected(blend_bad(*why));
      seamless = *v->if_bool();
    }
    // A null "haloControl" reads as left out: 2.
    if (const json::Value* v = p->halo_control.value) {
      const json::Number* n = v->if_number();
      // A value that is not a number becomes NaN, and NaN fails both comparisons, so the one test
      // refuses wrong types as well as values out of range. Both 8.5 and the string "3" are
      // refused; 0 and 8 pass.
      const double d = n != nullptr ? n->as_f64() : NAN;
      if (!(d >= 0.0 && d <= 8.0)) return std::unexpected(blend_bad("`haloControl` must be a number from 0 to 8"));
      halo = static_cast<float>(d);
    }
  }
  // 3. The region: the union of the layers' content, clipped to the canvas.
  const Rect canvas{0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(doc.width, INT32_MAX)),
                    static_cast<std::int32_t>(std::min<std::uint32_t>(doc.height, INT32_MAX))};
  Rect region{};
  std::vector<const Surface*> surfaces;
  for (LayerId id : layers) {
    const Layer* l = doc.layer(id);
    const Surface* px = l != nullptr ? l->surface() : nullptr;
    if (px == nullptr) return std::unexpected(EngineError::no_such_layer(id));
    surfaces.push_back(px);
    const Rect b = px->content_bounds();
    // The first layer with content sets the region and later ones widen it, so the empty starting
    // rectangle never counts. Content from (100, 50) to (300, 200) and from (250, 40) to (500,
    // 180) gives (100, 40) to (500, 200), and a canvas 400 wide then cuts the right edge to 400.
    if (!b.is_empty()) region = region.is_empty() ? b : Rect::union_(region, b);
  }
  region = Rect::intersect(region, canvas);
  // Also reached when the layers have content but all of it lies outside the canvas.
  if (region.is_empty()) return std::unexpected(EngineError::failed("the selected layers are empty"));
  // 4. The pixels, luminance and alpha of each layer over the region.
  const PixelFormat format = surfaces.front()->format;
  for (const Surface* sf : surfaces)
    if (!(sf->format == format)) return std::unexpected(EngineError::failed("the layers have different pixel formats"));
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // 4. to 7. as a job on a copy of the document as it is now, committed as one step; the
  //    cancel is read between the stages.
  struct Blended {
    // The job's changed copy. The commit part moves the document out of it.
    std::shared_ptr<Document> doc;
    std::optional<LayerId> active;
    // Empty when no blended layer was added; the commit part then leaves the selection alone and
    // answers null.
    std::optional<LayerId> made;
  };
  // The answer is prepared now and moved into the commit part, which adds the last key, "blended".
  json::Array ids;
  for (LayerId id : layers) ids.push_back(json::Value(id.value));
  json::Object answer{{"method", json::Value(method)}, {"layers", json::Value(std::move(ids))}};
  // The first callable captures values and not the session, so everything it changes is its own.
  // Only the second one, which gets the session as s2, writes to it.
  return jobs::run(
      s, kBlendLabel, true,
      [snapshot = st->doc, active = st->active_layer, layers, method, seamless, halo, region, format](
          JobCtx& ctx) mutable -> std::expected<Blended, EngineError> {
        ctx.progress(kBlendLabel, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        auto d = std::make_shared<Document>(*snapshot);
        // The copy is made, so the job lets go of the session's document here.
        snapshot.reset();
        std::vector<const Surface*> surfaces;
        // Looked up again in the copy: the pointers gathered before the job belong to the document
        // whose reference was just released. as_const picks the read-only layer() although d can
        // be changed.
        for (LayerId id : layers) {
          const Layer* l = std::as_const(*d).layer(id);
          const Surface* px = l != nullptr ? l->surface() : nullptr;
          if (px == nullptr) return std::unexpected(EngineError::no_such_layer(id));
          surfaces.push_back(px);
        }
        const auto rw = static_cast<std::size_t>(region.x1 - region.x0), rh = static_cast<std::size_t>(region.y1 - region.y0);
        const std::size_t ch = format.channels();
        std::vector<Work> work;
        // One plane per layer, each rw * rh floats, in the order of layers. blended stays empty
        // unless seamless tones are on.
        std::vector<std::vector<float>> masks;
        std::optional<std::vector<float>> blended;
        // The working planes are canvas-sized, one set per layer: an allocation that fails
        // ends the command with the memory message before the document is touched.
        try {
          if (method == "stack") {
            for (std::size_t k = 0; k < layers.size(); ++k) {
              if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
              auto px = surfaces[k]->try_read_region(region);
              if (!px) return std::unexpected(blend_no_memory(px.error()));
              Work w{layers[k], std::move(*px), {}, {}};
              w.luma.resize(rw * rh);
              w.alpha.resize(rw * rh);
              for (std::size_t i = 0; i < rw * rh; ++i) {
                const std::array<float, 4> c = to_rgba(format, std::span<const float>(w.pixels).subspan(i * ch, ch));
                // The weights add up to 1, so a grey of 0.5 in all three channels gives a luma of
                // 0.5.
                w.luma[i] = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
                w.alpha[i] = c[3];
              }
              work.push_back(std::move(w));
            }
            std::vector<std::vector<float>> luma, alpha;
            std::vector<std::span<const float>> sources;
            for (const Work& w : work) {
              luma.push_back(w.luma);
              alpha.push_back(w.alpha);
              // Only a view of the pixels, where luma and alpha are copied: work has to stay alive
              // and unchanged until fuse_stack is done.
              sources.emplace_back(w.pixels);
            }
            ctx.progress(kBlendLabel, 0.3f);
            // The weights serve as the layer masks whether or not a fused picture is made as well.
            masks = pyramid::stack_weights(rw, rh, luma, alpha);
            if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
            ctx.progress(kBlendLabel, 0.5f);
            if (seamless) {
              const pyramid::FuseOptions options{std::nullopt, 1, 2, halo};
              blended = pyramid::fuse_stack(rw, rh, ch, sources, luma, alpha, options);
            }
          } else {
            std::vector<Surface> copies;
            // seam_order and seam_blend take a list of surfaces, not pointers, and both get the
            // same list, so the order computed from it fits the blend.
            for (const Surface* sf : surfaces) copies.push_back(*sf);
            const std::vector<std::size_t> order = photo_cmds::seam_order(copies, 0);
            if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
            ctx.progress(kBlendLabel, 0.2f);
            auto result = photo_cmds::seam_blend(copies, region, order, seamless, false, std::nullopt);
            if (!result) return std::unexpected(std::move(result.error()));
            // The masks are paired with layers by position further down, so they are collected in
            // the order the result lists them.
            for (const auto& [layer, mask] : result->layers) {
              auto m = mask.try_read_region(region);
              if (!m) return std::unexpected(blend_no_memory(m.error()));
              masks.push_back(std::move(*m));
            }
            if (seamless) {
              auto c = result->composite.try_read_region(region);
              if (!c) return std::unexpected(blend_no_memory(c.error()));
              blended = std::move(*c);
            }
          }
        } catch (const std::bad_alloc&) {
          // An estimate for the message: each pixel needs its channels plus one luma and one alpha
          // float, per layer. A region of 2000 by 1500 with 4 channels and 3 layers gives
          // 3,000,000 * 6 * 4 * 3 = 216,000,000 bytes.
          return std::unexpected(blend_no_memory(AllocationError::out_of_memory(
              static_cast<std::uint64_t>(rw) * rh * (ch + 2) * sizeof(float) * layers.size())));
        }
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kBlendLabel, 0.9f);
        // From here on d is changed, but it belongs to the job: returning early drops it and the
        // session's document stays as it was.
        for (std::size_t k = 0; k < layers.size() && k < masks.size(); ++k) {
          Layer* l = d->layer_mut(layers[k]);
          if (l == nullptr) return std::unexpected(EngineError::no_such_layer(layers[k]));
          // Begins fully hidden and is written only inside the region, so the layer stays hidden
          // everywhere else. Any mask the layer had before is replaced.
          LayerMask mask = LayerMask::hide_all();
          mask.surface.write_region(region, masks[k]);
          mask.surface.prune();
          l->mask = std::move(mask);
        }
        std::optional<LayerId> made;
        if (blended) {
          Layer layer = Layer::raster(d->next_layer_name("Blended"), format);
          Surface& px = layer.content.get<Surface>();
          px.write_region(region, *blended);
          px.prune();
          // layers runs bottom first, so back() is the topmost selected layer and the picture
          // lands above all of them. It also becomes the active layer.
          made = d->insert_above(layers.back(), std::move(layer));
          active = made;
        }
        ctx.progress(kBlendLabel, 1.0f);
        return Blended{std::move(d), active, made};
      },
      [answer = std::move(answer)](Session& s2, Blended b) mutable -> CommandResult {
        // 7. One step.
        auto prepared = edit_detail::prepare_commit(s2, std::move(*b.doc), b.active);
        if (!prepared) return std::unexpected(std::move(prepared.error()));
        edit_detail::commit(s2, std::move(*prepared), kBlendLabel);
        // Done after the commit, since the new layer's id exists in the session's document only
        // from then on.
        if (b.made)
          if (DocState* now = s2.active_state(); now != nullptr) now->selected = {*b.made};
        answer.insert_or_assign("blended", b.made ? json::Value(b.made->value) : json::Value());
        return json::Value(std::move(answer));
      });
}

}  // namespace

// Keeps the order of selected_layers and drops ids the document doesn't have as well as layers
// that aren't raster. Callers rely on bottom first: auto_align takes index 0 as its default
// reference, and run_blend inserts above the last entry.
std::vector<LayerId> pixel_layers(const DocState& st) {
  std::vector<LayerId> out;
  for (LayerId id : st.selected_layers()) {
    const Layer* l = st.doc->layer(id);
    if (l != nullptr && l->content.kind() == LayerContent::Kind::Raster) out.push_back(id);
  }
  return out;
}

std::expected<json::Value, EngineError> auto_blend(Session& s, const json::Value& params) { return run_blend(s, params); }

// Shares two_layers with the align row, so both commands are on or off for the same reason.
CommandSpec blend_row() {
  CommandSpec row{.id = kBlendId,
                  .label = "Auto-Blend Layers…",
                  .menu = kBlendMenu,
                  .params = kBlendSummary,
                  .enabled = two_layers,
                  .run = run_blend,
                  .shortcut = std::nullopt,
                  .recordable = true,
                  .schema = nullptr,
                  .traits = 0};
  return commands::with_summary(commands::with_schema<AutoBlendParams>(row), kBlendSummary);
}

}  // namespace brevanto::align_cmds
