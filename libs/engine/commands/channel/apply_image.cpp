#include "engine/commands/channel/apply_image.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>
#include <utility>

#include "algo/selection/mask.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/commands/channel/channel_sources.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/editing/targets.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::channel_cmds {

namespace apply_image_detail {

constexpr std::string_view kApplyId = "image.applyImage";
constexpr std::string_view kCalcId = "image.calculations";

// The keys of the sources and masks, passed on as they came: the channel source readers
// take a source description and its flat form.
constexpr std::array<std::string_view, 20> kSourceKeys{
    "source",  "sourceDocument",  "sourceLayer",  "sourceChannel",  "sourceInvert",
    "source1", "source1Document", "source1Layer", "source1Channel", "source1Invert",
    "source2", "source2Document", "source2Layer", "source2Channel", "source2Invert",
    "mask",    "maskDocument",    "maskLayer",    "maskChannel",    "maskInvert"};

// The JSON types of the source keys, in kSourceKeys order: a description is an object
// (spec_refusal refuses anything else with its own text); of the flat form, the document
// an index, the layer an id or "merged", the channel an index or a name, the flag a
// boolean. The document and layer of Calculations' two sources and its mask, which name
// what to read, are left to the channel source readers (0: any type).
namespace json_type = record::json_type;
constexpr std::uint8_t kIdOrName = json_type::number | json_type::string;
constexpr std::array<std::uint8_t, kSourceKeys.size()> kSourceTakes{json_type::map,
                                                                    json_type::number,
                                                                    kIdOrName,
                                                                    kIdOrName,
                                                                    json_type::boolean,
                                                                    json_type::map,
                                                                    0,
                                                                    0,
                                                                    0,
                                                                    json_type::boolean,
                                                                    json_type::map,
                                                                    0,
                                                                    0,
                                                                    0,
                                                                    json_type::boolean,
                                                                    json_type::map,
                                                                    0,
                                                                    0,
                                                                    kIdOrName,
                                                                    json_type::boolean};
constexpr std::array<bool, kSourceKeys.size()> kSourceOwnRule{
    true, true,  true,  true,  false, true, false, false, false, false,
    true, false, false, false, false, true, false, false, true,  false};

// The parameters of both commands (the summaries are the rows' own texts). Values of
// another JSON type take the defaults.
struct ChannelMixParams {
  std::optional<std::string> blending;
  std::optional<double> scale;
  std::optional<double> offset;
  std::optional<double> opacity;
  bool preserve_transparency = false;
  std::optional<std::string> result;
  std::optional<std::string> name;
  std::array<commands::Given<json::Value>, kSourceKeys.size()> sources;
  TargetParam target;  // Apply Image's plane (channel_cmds::target_of)
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("blending", self.blending);
    v.opt("scale", self.scale);
    v.opt("offset", self.offset);
    v.opt("opacity", self.opacity);
    v.opt("preserveTransparency", self.preserve_transparency);
    v.opt("result", self.result);
    v.opt("name", self.name);
    for (std::size_t i = 0; i < kSourceKeys.size(); ++i)
      if (std::remove_cvref_t<Self>::reads_source(i))
        v.opt(commands::Param{.key = kSourceKeys[i],
                              .own_type_rule = kSourceOwnRule[i],
                              .takes = kSourceTakes[i]},
              self.sources[i]);
    v.opt("target", self.target);
  }
  // Whether the record reads the source key kSourceKeys[i]: this one, of both commands,
  // reads every key.
  static constexpr bool reads_source(std::size_t) { return true; }
  // The source and mask keys that were given, as an object.
  json::Value source_object() const {
    json::Object o;
    for (std::size_t i = 0; i < kSourceKeys.size(); ++i)
      if (sources[i].given) o[std::string(kSourceKeys[i])] = sources[i].value;
    return json::Value(std::move(o));
  }
  // The refusal of a source description under `key` (a member of kSourceKeys) given as
  // something other than an object (null counts as left out): it names no source, and is
  // never read as the default source or as no mask. Nothing when it passes.
  std::optional<EngineError> spec_refusal(std::string_view key, std::string_view id) const {
    for (std::size_t i = 0; i < kSourceKeys.size(); ++i) {
      if (kSourceKeys[i] != key || !sources[i].given) continue;
      const json::Value& v = sources[i].value;
      if (v.is_null() || v.is_object()) return std::nullopt;
      return EngineError::invalid_params(
          id, "`" + std::string(key) + "` names no source: give an object {document, layer, channel, invert}");
    }
    return std::nullopt;
  }
  // "opacity" as a fraction: a number clamped to 0..100, default 100.
  float opacity_fraction() const {
    return opacity ? static_cast<float>(std::clamp(*opacity, 0.0, 100.0) / 100.0) : 1.0f;
  }
};

// 0..1, a NaN giving 0.
float mix_unit(float v) { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; }

EngineError apply_memory_error(const AllocationError& e) {
  return EngineError::failed("not enough memory for Apply Image (" + e.message() +
                             "); the document was not changed");
}

// The source's planes reduced to one: the mean of all.
Plane apply_mean_plane(Planes planes) {
  if (planes.size() == 1) return std::move(planes.front());
  Plane out(planes.empty() ? 0 : planes.front().size(), 0.0f);
  for (const Plane& p : planes)
    for (std::size_t i = 0; i < out.size(); ++i) out[i] += p[i];
  const float n = static_cast<float>(planes.size());
  for (float& v : out) v /= n;
  return out;
}

// The edit of an alpha channel or the Quick Mask: d + (B(d, s) - d) k per pixel.
std::expected<void, EngineError> blend_into_channel(Surface& surface, const Rect& canvas,
                                                    const Blending& b, const Plane& src,
                                                    const std::vector<float>& weight) {
  auto d = read_plane(surface, canvas);
  if (!d) return std::unexpected(std::move(d.error()));
  for (std::size_t i = 0; i < d->size(); ++i) {
    const float k = weight[i];
    (*d)[i] = (*d)[i] + (b.apply((*d)[i], src[i]) - (*d)[i]) * k;
  }
  auto written = plane_surface(*d, canvas, surface.format);
  if (!written) return std::unexpected(std::move(written.error()));
  surface = std::move(*written);
  return {};
}

// The edit of a layer's interleaved samples (n colour samples, then alpha).
void blend_into_pixels(std::vector<float>& px, std::size_t samples, const Blending& b,
                       const Planes& src, const std::vector<float>& weight, bool preserve) {
  const std::size_t n = samples - 1;
  std::array<float, 4> m{};
  for (std::size_t i = 0; i < weight.size(); ++i) {
    float* p = px.data() + i * samples;
    const float k = weight[i];
    const float a = mix_unit(p[n]);
    for (std::size_t c = 0; c < n; ++c) {
      const float s = src[c < src.size() ? c : 0][i];
      m[c] = s + a * (b.apply(p[c], s) - s);
    }
    if (!preserve) {
      if (!(k > 0.0f)) continue;
      const float a2 = k + a * (1.0f - k);
      for (std::size_t c = 0; c < n; ++c) p[c] = (a * (1.0f - k) * p[c] + k * m[c]) / a2;
      p[n] = a2;
    } else {
      const float k2 = a * k;
      if (!(k2 > 0.0f)) continue;
      for (std::size_t c = 0; c < n; ++c) p[c] = p[c] + k2 * (m[c] - p[c]);
    }
  }
}

std::expected<json::Value, EngineError> run_apply(Session& s, const ChannelMixParams& p);
std::expected<json::Value, EngineError> run_calc(Session& s, const ChannelMixParams& p);

// Each command's own record: Apply Image reads its source (and the source's flat form) and
// the mask, Calculations its two sources and the mask; the other command's source keys
// are not its parameters.
struct ApplyImageParams : ChannelMixParams {
  static constexpr bool reads_source(std::size_t i) { return i < 5 || i >= 15; }
};
struct CalculationsParams : ChannelMixParams {
  static constexpr bool reads_source(std::size_t i) { return i >= 5; }
};
std::expected<json::Value, EngineError> run_apply_image(Session& s, const ApplyImageParams& p) {
  return run_apply(s, p);
}
std::expected<json::Value, EngineError> run_calculations(Session& s, const CalculationsParams& p) {
  return run_calc(s, p);
}

std::expected<Blending, std::string> blending_of(const ChannelMixParams& p) {
  std::string name = p.blending.value_or("multiply");
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  Blending b;
  if (name == "add" || name == "subtract") {
    b.kind = name == "add" ? Blending::Kind::Add : Blending::Kind::Subtract;
    b.scale = static_cast<float>(std::clamp(p.scale.value_or(1.0), 1.0, 2.0));
    b.offset = static_cast<float>(std::clamp(p.offset.value_or(0.0), -255.0, 255.0)) / 255.0f;
    return b;
  }
  const std::optional<BlendMode> mode = commands::blend_from_str(name);
  using enum BlendMode;
  if (!mode || *mode == PassThrough || *mode == Dissolve || *mode == DarkerColor ||
      *mode == LighterColor || *mode == Hue || *mode == Saturation || *mode == Color ||
      *mode == Luminosity)
    return std::unexpected("unsupported blending `" + name + "`");
  b.mode = *mode;
  return b;
}

std::string first_free_alpha_name(const Document& doc) {
  for (std::size_t n = 1;; ++n) {
    std::string name = "Alpha " + std::to_string(n);
    if (std::none_of(doc.channels.begin(), doc.channels.end(),
                     [&](const AlphaChannel& c) { return c.name == name; }))
      return name;
  }
}

}  // namespace apply_image_detail

namespace apply_ns = apply_image_detail;

std::expected<Blending, std::string> Blending::parse(const json::Value& params) {
  auto p = commands::read_params<apply_ns::ChannelMixParams>(params, apply_ns::kApplyId);
  if (!p) return std::unexpected(p.error().message());
  return apply_ns::blending_of(*p);
}

float Blending::apply(float d, float s) const {
  switch (kind) {
    case Kind::Add:
      return apply_ns::mix_unit((d + s) / scale + offset);
    case Kind::Subtract:
      return apply_ns::mix_unit((d - s) / scale + offset);
    case Kind::Mode:
      break;
  }
  // The per-channel formulas as defined (edges at exactly 0 and 1, ceiling 1); Normal
  // gives s.
  return apply_ns::mix_unit(blend::channel(mode, d, s, 1.0f));
}

namespace apply_image_detail {

std::expected<json::Value, EngineError> run_apply(Session& s, const ChannelMixParams& p) {
  // A "target" that names no plane is refused, as the filters and the adjustments refuse
  // it, rather than read as the layer's pixels.
  if (p.target.malformed) return std::unexpected(EngineError::invalid_params(kApplyId, kTargetRefusal));
  auto blending = blending_of(p);
  if (!blending) return std::unexpected(EngineError::invalid_params(kApplyId, blending.error()));
  const float op = p.opacity_fraction();
  const bool preserve = p.preserve_transparency;
  const json::Value params = p.source_object();
  for (std::string_view key : {"source", "mask"})
    if (auto no = p.spec_refusal(key, kApplyId)) return std::unexpected(std::move(*no));
  const json::Value spec = source_spec(params, "source", "source").value_or(json::Value(json::Object{}));
  auto from = resolve_source(s, spec, kApplyId);
  if (!from) return std::unexpected(std::move(from.error()));
  auto mask_from = resolve_mask(s, params, kApplyId);
  if (!mask_from) return std::unexpected(std::move(mask_from.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Target target = target_of(s, p.target);
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));

  // One step, computed as an edit job on the document's copy: the source and mask planes
  // are read from their snapshots, the weight of every pixel (op * mask * selection)
  // made, then the target blended; the cancel is read between the stages.
  return jobs::edit_job(
      s, "Apply Image",
      [from = std::move(*from), mask_from = std::move(*mask_from), blending = *blending, op, preserve, target](
          Document& d, std::optional<LayerId>& active, JobCtx& ctx) -> std::expected<json::Value, EngineError> {
        static constexpr std::string_view kLabel = "Apply Image";
        const auto stop = [&ctx]() -> std::optional<EngineError> {
          if (ctx.is_cancelled()) return EngineError::cancelled();
          return std::nullopt;
        };
        ctx.progress(kLabel, 0.0f);
        if (auto no = stop()) return std::unexpected(std::move(*no));
        auto planes = read_source(from, kApplyId, false);
        if (!planes) return std::unexpected(std::move(planes.error()));
        if (auto no = stop()) return std::unexpected(std::move(*no));
        ctx.progress(kLabel, 0.3f);
        auto mask = read_mask(mask_from, kApplyId);
        if (!mask) return std::unexpected(std::move(mask.error()));
        if (auto no = stop()) return std::unexpected(std::move(*no));
        ctx.progress(kLabel, 0.4f);
        const Rect canvas = image_cmds::canvas_rect(d);
        const std::uint64_t count =
            static_cast<std::uint64_t>(canvas.width()) * static_cast<std::uint64_t>(canvas.height());
        auto weight = allocation::filled(count, "Apply Image", op);
        if (!weight) return std::unexpected(std::move(weight.error()));
        if (*mask && (*mask)->size() == count)
          for (std::size_t i = 0; i < count; ++i) (*weight)[i] *= (**mask)[i];
        if (d.selection) {
          const std::vector<float> sel = selection::mask_from_surface(&*d.selection, canvas);
          for (std::size_t i = 0; i < count && i < sel.size(); ++i) (*weight)[i] *= sel[i];
        }
        for (const Plane& pl : *planes)
          if (pl.size() != count) return std::unexpected(EngineError::failed("the source does not cover the canvas"));
        if (planes->empty()) return std::unexpected(EngineError::invalid_params(kApplyId, "the source has no channels"));
        if (auto no = stop()) return std::unexpected(std::move(*no));
        ctx.progress(kLabel, 0.5f);
        if (target.kind == Target::Kind::Alpha || target.kind == Target::Kind::QuickMask) {
          auto surface = channel_surface_for_filter(d, active, target);
          if (!surface) return std::unexpected(std::move(surface.error()));
          const Plane src = apply_mean_plane(std::move(*planes));
          if (auto done = blend_into_channel(**surface, canvas, blending, src, *weight); !done)
            return std::unexpected(std::move(done.error()));
        } else {
          if (!active) return std::unexpected(EngineError::failed("no active layer"));
          // The layer mask or the pixels (target is one of them here).
          auto surface = commands::paint_surface(d, *active, target);
          if (!surface) return std::unexpected(std::move(surface.error()));
          Surface& px = **surface;
          if (px.format != layer_pixel_format(d))
            return std::unexpected(EngineError::failed("the target layer's format doesn't match the document"));
          auto buf = allocation::read_region(px, canvas, "Apply Image");
          if (!buf) return std::unexpected(std::move(buf.error()));
          if (auto no = stop()) return std::unexpected(std::move(*no));
          ctx.progress(kLabel, 0.7f);
          blend_into_pixels(*buf, px.channels(), blending, *planes, *weight, preserve);
          if (auto no = stop()) return std::unexpected(std::move(*no));
          ctx.progress(kLabel, 0.85f);
          if (auto written = px.try_write_region(canvas, *buf); !written)
            return std::unexpected(apply_memory_error(written.error()));
          px.prune();
        }
        if (auto no = stop()) return std::unexpected(std::move(*no));
        ctx.progress(kLabel, 1.0f);
        return json::Value();
      },
      [](json::Value answer) { return CommandResult(std::move(answer)); });
}

// Calculations' result plane: Source 1 blended onto Source 2 through the mask, each read
// from its snapshot; the cancel (when there is a job) is read between the reads.
std::expected<Plane, EngineError> calc_plane(const SourceRead& first, const SourceRead& second,
                                             const std::optional<SourceRead>& mask_from, const Blending& blending,
                                             float op, std::uint64_t count, const JobCtx* ctx) {
  const auto cancelled = [ctx] { return ctx != nullptr && ctx->is_cancelled(); };
  auto s1 = read_source(first, kCalcId, true);
  if (!s1) return std::unexpected(std::move(s1.error()));
  if (cancelled()) return std::unexpected(EngineError::cancelled());
  auto s2 = read_source(second, kCalcId, true);
  if (!s2) return std::unexpected(std::move(s2.error()));
  if (cancelled()) return std::unexpected(EngineError::cancelled());
  auto mask = read_mask(mask_from, kCalcId);
  if (!mask) return std::unexpected(std::move(mask.error()));
  if (cancelled()) return std::unexpected(EngineError::cancelled());
  if (s1->size() != 1 || s2->size() != 1 || s1->front().size() != count || s2->front().size() != count)
    return std::unexpected(EngineError::failed("the sources do not cover the canvas"));
  Plane result = std::move(s2->front());
  const Plane& src = s1->front();
  const bool masked = *mask && (*mask)->size() == count;
  for (std::size_t i = 0; i < result.size(); ++i) {
    const float k = masked ? op * (**mask)[i] : op;
    result[i] = result[i] + (blending.apply(result[i], src[i]) - result[i]) * k;
  }
  return result;
}

// What a Calculations job reads, taken when the command ran.
struct CalcInputs {
  SourceRead first, second;
  std::optional<SourceRead> mask_from;
  Blending blending;
  float op;
  std::uint64_t count;
};

// A Calculations job's plane, the cancel read before and after it is made and 0.7 of the
// work reported done once it is.
std::expected<Plane, EngineError> job_plane(const CalcInputs& in, const JobCtx& ctx) {
  static constexpr std::string_view kLabel = "Calculations";
  ctx.progress(kLabel, 0.0f);
  if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
  auto result = calc_plane(in.first, in.second, in.mask_from, in.blending, in.op, in.count, &ctx);
  if (!result) return result;
  if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
  ctx.progress(kLabel, 0.7f);
  return result;
}

std::expected<json::Value, EngineError> run_calc(Session& s, const ChannelMixParams& p) {
  // A given alpha channel the document lacks names nothing: refused.
  if (const DocState* st = s.active_state(); st != nullptr && p.target.given &&
                                              p.target.value.kind == channel_cmds::Target::Kind::Alpha)
    if (auto plane = read_target_surface(*st->doc, std::nullopt, p.target.value); !plane)
      return std::unexpected(std::move(plane.error()));
  auto blending = blending_of(p);
  if (!blending) return std::unexpected(EngineError::invalid_params(kCalcId, blending.error()));
  const float op = p.opacity_fraction();
  const json::Value params = p.source_object();
  const json::Value empty{json::Object{}};
  for (std::string_view key : {"source1", "source2", "mask"})
    if (auto no = p.spec_refusal(key, kCalcId)) return std::unexpected(std::move(*no));
  auto first = resolve_source(s, source_spec(params, "source1", "source1").value_or(empty), kCalcId);
  if (!first) return std::unexpected(std::move(first.error()));
  auto second = resolve_source(s, source_spec(params, "source2", "source2").value_or(empty), kCalcId);
  if (!second) return std::unexpected(std::move(second.error()));
  auto mask_from = resolve_mask(s, params, kCalcId);
  if (!mask_from) return std::unexpected(std::move(mask_from.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  const Rect canvas = image_cmds::canvas_rect(doc);
  const std::uint64_t count = static_cast<std::uint64_t>(canvas.width()) * static_cast<std::uint64_t>(canvas.height());

  const std::string kind = p.result.value_or("newChannel");
  const std::optional<std::string>& name = p.name;
  if (kind == "newDocument") {
    // A new document opened beside the others, which an edit job of the active one cannot
    // do: the plane and the document are made as a job over the sources' snapshots and
    // the document joins the session at the job's end, as an opened file does. It is tied
    // to no document: what it reads was taken when the command ran.
    return jobs::run(
        s, "Calculations", false,
        [in = CalcInputs{std::move(*first), std::move(*second), std::move(*mask_from), *blending, op, count},
         like = st->doc, title = name.value_or("Untitled")](JobCtx& ctx) mutable -> std::expected<Document, EngineError> {
          static constexpr std::string_view kLabel = "Calculations";
          auto result = job_plane(in, ctx);
          if (!result) return std::unexpected(std::move(result.error()));
          auto made = gray_document(title, *like, *result);
          if (!made) return std::unexpected(std::move(made.error()));
          if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
          ctx.progress(kLabel, 1.0f);
          return std::move(*made);
        },
        [](Session& s2, Document made) -> CommandResult {
          const std::size_t index = s2.add_document(std::move(made));
          return json::Value(json::Object{{"document", json::Value(static_cast<std::uint64_t>(index))}});
        });
  }
  if (kind != "newChannel" && kind != "selection")
    return std::unexpected(EngineError::invalid_params(
        kCalcId, "unknown result `" + kind + "` (newChannel|newDocument|selection)"));
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // A new channel or the selection: one step, computed as an edit job on the document's copy.
  return jobs::edit_job(
      s, "Calculations",
      [in = CalcInputs{std::move(*first), std::move(*second), std::move(*mask_from), *blending, op, count}, canvas,
       kind, name](Document& d, JobCtx& ctx) -> std::expected<json::Value, EngineError> {
        static constexpr std::string_view kLabel = "Calculations";
        auto result = job_plane(in, ctx);
        if (!result) return std::unexpected(std::move(result.error()));
        if (kind == "newChannel") {
          auto surface = plane_surface(*result, canvas, PixelFormat{ColorMode::Grayscale, d.depth, false});
          if (!surface) return std::unexpected(std::move(surface.error()));
          if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
          AlphaChannel c;
          c.name = name.value_or(first_free_alpha_name(d));
          c.surface = std::move(*surface);
          c.color = Color{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
          c.opacity = 0.5f;
          c.indicates = ColorIndicates::MaskedAreas;
          d.channels.push_back(std::move(c));
          ctx.progress(kLabel, 1.0f);
          return json::Value(json::Object{{"channel", json::Value(static_cast<std::uint64_t>(d.channels.size() - 1))}});
        }
        for (float& v : *result) v = mix_unit(v);
        std::optional<Surface> sel = selection::combine(nullptr, *result, canvas, selection::Mode::Replace);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        d.selection = std::move(sel);
        ctx.progress(kLabel, 1.0f);
        return json::Value(json::Object{{"selected", json::Value(d.selection.has_value())}});
      },
      [](json::Value answer) { return CommandResult(std::move(answer)); });
}

}  // namespace apply_image_detail

std::expected<json::Value, EngineError> apply_image(Session& s, const json::Value& params) {
  auto p = commands::read_params<apply_ns::ChannelMixParams>(params, apply_ns::kApplyId);
  if (!p) return std::unexpected(std::move(p.error()));
  return apply_ns::run_apply(s, *p);
}

std::expected<json::Value, EngineError> calculations(Session& s, const json::Value& params) {
  auto p = commands::read_params<apply_ns::ChannelMixParams>(params, apply_ns::kCalcId);
  if (!p) return std::unexpected(std::move(p.error()));
  return apply_ns::run_calc(s, *p);
}

std::optional<std::string> has_apply_target(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  const Document& doc = *st->doc;
  const ChannelView& v = st->channel_view;
  if (doc.quick_mask && v.target == ChannelView::Target::Composite) return std::nullopt;
  if (v.target == ChannelView::Target::Alpha && v.index < doc.channels.size()) return std::nullopt;
  const auto layer = active_layer_of(s);
  if (!layer) return std::string("no active layer");
  if ((*layer)->content.kind() == LayerContent::Kind::Raster) return std::nullopt;
  return "Apply Image needs a pixel layer (active layer is " + commands::kind_with_article(**layer) + " layer)";
}

namespace {
constexpr std::array<std::string_view, 1> kApplyImageMenu{"Image"};
}

std::vector<CommandSpec> apply_specs() {
  using commands::command;
  using commands::with_summary;
  // Both rows keep their own summaries: their records share the source and mask keys, and
  // show the sources and the mask as nested objects with their flat keys as one entry,
  // which no field list can say.
  return {
      with_summary(
          command<apply_ns::ApplyImageParams, apply_ns::run_apply_image>(
              apply_ns::kApplyId, "Apply Image…", kApplyImageMenu, has_apply_target, std::nullopt,
              true, kFollowsChannelTarget),
          R"({"source":{"document":index?,"layer":id|"merged"="merged","channel":"composite"|"red|…"|index|"selection"|"transparency"|"mask"="composite","invert":bool=false},"blending":"normal|multiply|screen|overlay|softLight|hardLight|colorDodge|colorBurn|darken|lighten|difference|exclusion|linearBurn|linearDodge|add|subtract|…"="multiply","opacity":0..100=100,"scale":1..2=1,"offset":-255..255=0,"preserveTransparency":bool=false,"mask":{"document","layer","channel","invert"}?,"sourceChannel|sourceDocument|sourceLayer|sourceInvert|maskChannel|…":flat form of source/mask?})"),
      with_summary(
          command<apply_ns::CalculationsParams, apply_ns::run_calculations>(
              apply_ns::kCalcId, "Calculations…", kApplyImageMenu, color_cmds::has_doc),
          R"({"source1":{"document","layer","channel","invert"},"source2":{…},"blending":"multiply|…"="multiply","opacity":0..100=100,"scale":1..2=1,"offset":-255..255=0,"mask":{…}?,"result":"newChannel|newDocument|selection"="newChannel","name":str?})"),
  };
}

}  // namespace brevanto::channel_cmds
