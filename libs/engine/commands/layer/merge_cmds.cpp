// The layer commands that make new layer content: Merge Down renders a layer onto the one
// below it, Flatten Image renders the document into one Background layer, the two fill
// layer commands add a solid-colour or gradient fill layer, and Adjustment Properties
// rewrites the settings of an adjustment layer. Each runs as one edit transaction, so a
// refusal leaves the document, its history and its active layer as they were; Merge Down
// and Flatten Image compute theirs as edit jobs (engine/jobs/edit_job.hpp).
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "base/record.hpp"
#include "compose/flatten/flatten.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/fill.hpp"
#include "engine/commands/adjust/adjust_params.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/editing/targets.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/params/gradient_style_text.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/commands/layer/merge_jobs.hpp"
#include "engine/pixels/pixels.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::commands {

namespace merge_cmds {
namespace {

constexpr std::string_view kMergeDownId = "layer.mergeDown";
constexpr std::string_view kFlattenId = "layer.flattenImage";
constexpr std::string_view kSolidFillId = "layer.newFillLayer.solidColor";
constexpr std::string_view kGradientFillId = "layer.newFillLayer.gradient";
constexpr std::string_view kSetAdjustmentId = "layer.setAdjustment";

constexpr std::array<std::string_view, 1> kLayerMenu{"Layer"};
constexpr std::array<std::string_view, 2> kFillLayerMenu{"Layer", "New Fill Layer"};

using Handled = std::expected<json::Value, EngineError>;

// The foreground / background / parameter colour of a fill, built in RGB with the fourth
// component 0 and stored in the document's mode.
Color fill_color(const Rgba& rgba, ColorMode mode) {
  return Color{ColorMode::Rgb, {rgba[0], rgba[1], rgba[2], 0.0f}, rgba[3]}.in_mode(mode);
}

json::Value layer_result(LayerId id) {
  json::Object out;
  out.emplace("layer", json::Value(id.value));
  return json::Value(std::move(out));
}

// The path of the layer below `upper` in the same list, which Merge Down renders it onto:
// a layer never merges into its group or out of it.
std::expected<Document::IndexPath, EngineError> merge_target(const Document& d, LayerId upper) {
  const auto upper_path = d.path_of(upper);
  if (!upper_path) return std::unexpected(EngineError::no_such_layer(upper));
  if (upper_path->back() == 0) return std::unexpected(EngineError::failed("no layer below to merge into"));
  Document::IndexPath lower_path = *upper_path;
  --lower_path.back();
  return lower_path;
}

}  // namespace
}  // namespace merge_cmds

CommandResult merge_down_job(Session& s, LayerId upper, std::function<void(Session&)> after_step) {
  using merge_cmds::merge_target;
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (auto target = merge_target(*st->doc, upper); !target) return std::unexpected(std::move(target.error()));
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // One step, computed as an edit job on the document's copy: the two layers flattened in
  // bands that read the cancel.
  return jobs::edit_job(
      s, "Merge Down",
      [upper_id = upper](Document& d, std::optional<LayerId>& active, JobCtx& ctx) -> std::expected<bool, EngineError> {
        static constexpr std::string_view kLabel = "Merge Down";
        ctx.progress(kLabel, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        auto lower_path = merge_target(d, upper_id);
        if (!lower_path) return std::unexpected(std::move(lower_path.error()));
        const Layer& lower = *d.layer_at_mut(*lower_path);
        const Layer& upper = *d.layer(upper_id);

        // The two layers exactly as they are (visibility, blending, masks, clipping and
        // effects included), rendered on their own without a backdrop.
        const PixelFormat format = layer_pixel_format(d);
        Document pair = Document::create("merge", d.width, d.height, format.mode, format.sample);
        // What the two layers' rendering reads from their document: effects follow the
        // global light, pattern fills and pattern effects name the document's patterns,
        // sizes in effects follow the resolution. A bare document would render them
        // differently and the merge would change how the image looks.
        pair.resolution = d.resolution;
        pair.global_light = d.global_light;
        pair.patterns = d.patterns;
        pair.icc_profile = d.icc_profile;
        pair.layers.reserve(2);
        pair.layers.push_back(lower);
        pair.layers.push_back(upper);
        auto surface = pixels::composite_layers(pair, format, CompositeOptions{}, ctx.interrupt(kLabel, 0.0f, 0.95f));
        if (!surface) return std::unexpected(std::move(surface.error()));
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());

        Layer merged = Layer::create(lower.name, LayerContent(std::move(*surface)));
        merged.id = lower.id;
        merged.blend = lower.blend;
        merged.locks = lower.locks;
        const LayerId merged_id = merged.id;
        d.remove(upper_id);  // above the lower layer, so lower_path stays valid
        *d.layer_at_mut(*lower_path) = std::move(merged);
        active = merged_id;
        ctx.progress(kLabel, 1.0f);
        return true;
      },
      [after = std::move(after_step)](Session& s2, bool) {
        if (after) after(s2);
        return CommandResult(json::Value());
      });
}

namespace merge_cmds {
namespace {

Handled merge_down(Session& s, const LayerParams& p) {
  const auto upper_id = layer_or_active(s, p.layer);
  if (!upper_id) return std::unexpected(upper_id.error());
  return merge_down_job(s, *upper_id);
}

Handled flatten_image(Session& s, const NoParams&) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // One step, computed as an edit job on the document's copy, flattened in bands that read
  // the cancel.
  return jobs::edit_job(
      s, "Flatten Image",
      [](Document& d, std::optional<LayerId>& active, JobCtx& ctx) -> std::expected<bool, EngineError> {
        static constexpr std::string_view kLabel = "Flatten Image";
        ctx.progress(kLabel, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        auto flat = flatten_to_surface(std::make_shared<const Document>(d), layer_pixel_format(d),
                                       std::array<float, 3>{1.0f, 1.0f, 1.0f}, ctx.interrupt(kLabel, 0.0f, 0.95f));
        if (!flat)
          return std::unexpected(EngineError::failed("could not flatten the image (" + flat.error().message() +
                                                     "); the document was not changed"));
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        // The flags of a new document's Background.
        Layer background = Layer::create("Background", LayerContent(std::move(*flat)));
        background.locks.transparency = true;
        background.locks.position = true;
        const LayerId id = background.id;
        d.layers.clear();
        d.layers.push_back(std::move(background));
        active = id;
        ctx.progress(kLabel, 1.0f);
        return true;
      },
      [](bool) { return CommandResult(json::Value()); });
}

// The parameters of Solid Color: the colour (the foreground when left out, color_value's
// reading) and the path of the new layer's vector mask (mask_new_layer; null: none).
struct SolidFillParams {
  std::optional<json::Value> color;
  json::Value path;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "color",
                          .shown = R"~("#rrggbb"=foreground)~",
                          .bare = true,
                          .takes = record::json_type::string | record::json_type::sequence},
          self.color)
        .opt(
            commands::Param{
                .key = "path",
                .shown =
                    R"~("work"|saved path name|{…path}? (the active path: becomes the vector mask, making a shape; else the selection is the layer mask))~",
                .bare = true,
                .own_type_rule = true,
                .takes = record::json_type::string | record::json_type::map},
            self.path);
  }
};

// The parameters of Gradient: the two colours (foreground and background when left out),
// the angle (any number, kept as JSON for the 32-bit float reading), the style word, the
// reversal and the path as Solid Color's.
struct GradientFillParams {
  std::optional<json::Value> from, to;
  json::Value angle;
  std::optional<std::string> style;
  bool reverse = false;
  json::Value path;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "from",
                          .takes = record::json_type::string | record::json_type::sequence},
          self.from)
        .opt(commands::Param{.key = "to",
                             .takes = record::json_type::string | record::json_type::sequence},
             self.to)
        .opt(commands::Param{.key = "angle", .takes = record::json_type::number}, self.angle)
        .opt("style", self.style);
    v.opt("reverse", self.reverse)
        .opt(commands::Param{.key = "path",
                             .own_type_rule = true,
                             .takes = record::json_type::string | record::json_type::map},
             self.path);
  }
};

// Names the layer "<prefix> N", gives it the fill make_fill(document) and its mask from
// `path` or the selection, and puts it above the active layer, which it becomes.
template <class MakeFill>
Handled add_fill_layer(Session& s, const json::Value& path, std::string_view id,
                       std::string_view label, std::string_view prefix, MakeFill make_fill) {
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  auto r = s.edit(
      label,
      [&](Document& d, std::optional<LayerId>& active) -> std::expected<LayerId, EngineError> {
        Layer layer = Layer::create(d.next_layer_name(prefix), LayerContent(make_fill(d)));
        if (auto masked = mask_new_layer_at(d, layer, path, id); !masked)
          return std::unexpected(std::move(masked.error()));
        active = d.insert_above(active, std::move(layer));
        return *active;
      });
  if (!r) return std::unexpected(std::move(r.error()));
  return layer_result(*r);
}

Handled solid_fill_layer(Session& s, const SolidFillParams& p) {
  const Rgba color = p.color ? color_value(*p.color, s.tool.foreground) : s.tool.foreground;
  return add_fill_layer(
      s, p.path, kSolidFillId, "New Color Fill Layer", "Color Fill",
      [&](const Document& d) { return Fill(Fill::Solid{fill_color(color, d.mode)}); });
}

Handled gradient_fill_layer(Session& s, const GradientFillParams& p) {
  const Rgba from = p.from ? color_value(*p.from, s.tool.foreground) : s.tool.foreground;
  const Rgba to = p.to ? color_value(*p.to, s.tool.background) : s.tool.background;
  // Values of another type count as absent.
  float angle = 90.0f;
  if (p.angle.is_number())
    // Any number, to the nearest 32-bit float; one beyond that range is unusable (an
    // infinite angle draws nothing and can't be saved) and keeps the default.
    if (float a = 90.0f; record::read(p.angle, a) && std::isfinite(a)) angle = a;
  const effects::GradientStyle style =
      p.style ? layer_style::gradient_style(*p.style) : effects::GradientStyle::Linear;
  const bool reverse = p.reverse;
  return add_fill_layer(
      s, p.path, kGradientFillId, "New Gradient Fill Layer", "Gradient Fill",
      [&](const Document& d) {
        Fill::Gradient g;
        g.stops = {{0.0f, fill_color(from, d.mode)}, {1.0f, fill_color(to, d.mode)}};
        g.opacity_stops.clear();
        g.midpoints.clear();
        g.offset = {0.0f, 0.0f};
        g.angle = angle;
        g.scale = 1.0f;
        g.reverse = reverse;
        g.dither = false;
        g.align = true;
        g.style = style;
        return Fill(std::move(g));
      });
}

// The layer is read through its record; the rest of the parameters are the adjustment's
// own settings, read by the adjustment kind's reader (adjust_params::from_params).
Handled set_adjustment(Session& s, const json::Value& params) {
  auto named = read_params<LayerParams>(params, kSetAdjustmentId);
  if (!named) return std::unexpected(std::move(named.error()));
  const auto layer_id = layer_or_active(s, named->layer);
  if (!layer_id) return std::unexpected(layer_id.error());
  // Routing keys ("layer", "coalesce", ...) set no value: without any other key the
  // adjustment goes back to its kind's defaults.
  const json::Value keys = adjust_params::user_keys(params);
  const bool resets = keys.if_object()->empty();
  auto r = s.edit(
      "Modify Adjustment",
      [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
        Layer* layer = d.layer_mut(*layer_id);
        if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(*layer_id));
        const LayerContent& content = layer->content;  // read without unsharing
        const adjust::Adjustment* current = content.get_if<adjust::Adjustment>();
        if (current == nullptr)
          return std::unexpected(EngineError::failed("not an adjustment layer"));
        if (current->kind() == adjust::Kind::Unsupported)
          return std::unexpected(
              EngineError::failed("this adjustment can't be edited (kept as imported)"));
        const std::string_view kind =
            adjust_params::kKindIds[static_cast<std::size_t>(current->kind())];
        auto next = resets ? adjust_params::from_params(kind, json::Value(json::Object{}),
                                                        std::nullopt, d.mode)
                           : adjust_params::from_params(kind, params, *current, d.mode, s.read_roots,
                                                       commands::running_id(s));
        if (!next) return std::unexpected(std::move(next.error()));
        layer->content.get<adjust::Adjustment>() = std::move(*next);
        return 0;
      });
  if (!r) return std::unexpected(std::move(r.error()));
  return json::Value();
}

}  // namespace
}  // namespace merge_cmds

std::vector<CoreEntry> merge_core_entries() {
  using namespace merge_cmds;
  return {
      {27, command<LayerParams, merge_down>(kMergeDownId, "Merge Down", kLayerMenu, layer_style::has_layer)},
      {28, command<NoParams, flatten_image>(kFlattenId, "Flatten Image", kLayerMenu, color_cmds::has_doc,
                                            std::nullopt, true)},
      {29, command<SolidFillParams, solid_fill_layer>(kSolidFillId, "Solid Color…", kFillLayerMenu,
                                                      color_cmds::has_doc, std::nullopt, true, kNewMaskedLayer)},
      // Gradient keeps its own summary: it shows "reverse" as a bare bool, and a bool field
      // always shows its default.
      {30,
       with_summary(
           command<GradientFillParams, gradient_fill_layer>(kGradientFillId, "Gradient…", kFillLayerMenu,
                                                            color_cmds::has_doc, std::nullopt, true,
                                                            kNewMaskedLayer),
           R"({"from":"#rrggbb","to":"#rrggbb","angle":deg=90,"style":"linear|radial|angle|reflected|diamond","reverse":bool,"path":"work"|saved path name|{…path}? (the active path: becomes the vector mask; else the selection is the layer mask)})")},
      // The layer's record; the other keys are the settings of the layer's own kind, which
      // no schema of the row can list, so the summary says so in words.
      {31, with_summary(with_schema<LayerParams>(CommandSpec{kSetAdjustmentId, "Adjustment Properties", {}, {},
                                                             layer_style::has_layer, set_adjustment,
                                                             std::nullopt, true}),
                        R"({"layer":id?, …params of that adjustment kind})")},
  };
}

}  // namespace brevanto::commands
