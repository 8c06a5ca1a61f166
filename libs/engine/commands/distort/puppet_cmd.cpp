// Puppet Warp ("edit.puppetWarp", "layer.smartObjects.puppetWarp"): the pins read and
// checked, an unchanged pin list answered without a step, the mesh warp of the target's
// pixels (only the selected ones under a selection) through the shared runner.
#include <cmath>
#include <utility>

#include "base/record.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/distort/distort_cmds.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/transform/transform_cmds.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::distort_cmds {

namespace {

constexpr std::string_view kPuppetEditId = "edit.puppetWarp";
constexpr std::string_view kPuppetSmartId = "layer.smartObjects.puppetWarp";
constexpr std::string_view kPuppetLabel = "Puppet Warp";
constexpr std::string_view kPuppetEditMenu[] = {"Edit"};
constexpr std::string_view kPuppetSmartMenu[] = {"Layer", "Smart Objects"};

constexpr std::string_view kPuppetSummary =
    R"({"pins":[{"src":[x,y],"dst":[x,y],"rotate":deg?,"depth":n?}…],"mode":"rigid|normal|distort"="normal","density":"fewer|normal|more"="normal","expansion":px=2,"interpolation":"bicubic|bilinear|nearest","layer":id?} — mesh over the opaque region, as-rigid-as-possible; on a smart object it becomes a smart filter)";

// Over-stretching is reported as a parameter error, not a memory error; puppet_surface signals it
// with an empty optional.
constexpr std::string_view kPuppetTooFar = "the pins stretch the content too far: the result would cover more than 2^30 pixels";

// The members as given, for the schema the registry lists and the fuzz test draws from;
// puppet_params checks them by their own rules, whose texts the record cannot give.
struct PuppetRecord {
  std::optional<json::Value> pins, mode, density, expansion, interpolation, layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    using commands::Param;
    v.opt(Param{.key = "pins", .shown = "[{…}…]", .takes = record::json_type::sequence}, self.pins);
    v.opt(
        Param{
            .key = "mode", .shown = "\"rigid|normal|distort\"", .takes = record::json_type::string},
        self.mode);
    v.opt(
        Param{
            .key = "density", .shown = "\"fewer|normal|more\"", .takes = record::json_type::string},
        self.density);
    // These limits are the ones in the schema. puppet_params tests -200..200 again and repeats the
    // range in its message, so all three must change together.
    v.opt(Param{.key = "expansion",
                .min = -200,
                .max = 200,
                .shown = "px=2",
                .takes = record::json_type::number},
          self.expansion);
    v.opt(Param{.key = "interpolation",
                .shown = "\"bicubic|bilinear|nearest\"",
                .takes = record::json_type::string},
          self.interpolation);
    v.opt(Param{.key = "layer", .own_type_rule = true, .takes = record::json_type::number},
          self.layer);
  }
};

// A pin is unchanged when its two ends are equal and its rotation is absent or a whole number of
// turns. The comparison has no tolerance, so the smallest drag counts as a change.
bool pin_unchanged(const puppet::PuppetPin& p) {
  if (p.dst != p.src) return false;
  if (!p.rotate) return true;
  // fmod keeps the sign of its argument: -90 stays -90 and is brought to 270, a real rotation,
  // while 720 and -360 both come out as zero and count as none.
  double r = std::fmod(*p.rotate, 360.0);
  if (r < 0) r += 360.0;
  return r == 0;
}

EngineError puppet_memory_error(const AllocationError& e) {
  return EngineError::failed("not enough memory for this operation (" + e.message() +
                             "); the document was not changed");
}

// The Puppet Warp of the target's pixels: without a selection the whole surface (given an
// alpha channel first), with one only the lifted selected pixels, composited back over
// the rest.
SurfaceWarp puppet_warp_of(std::string_view id, const PuppetParams& p, transform::Interp interp) {
  // The closure can run after the caller has returned, so the parameters and the filter are copied
  // into it. The id is copied only as a view and must refer to text that lives on, as the
  // constants passed by the two command rows do.
  return [id, p, interp](const Surface& pixels, const Surface* selection,
                         const Interrupt& interrupt) -> std::expected<Surface, EngineError> {
    // Folds the three answers of puppet_surface into two: an error is passed on, an empty optional
    // becomes an invalid-parameter error under this command's id, and a surface is moved out.
    const auto warp = [&](const Surface& s) -> std::expected<Surface, EngineError> {
      auto out = puppet_surface(s, p, interp, interrupt);
      if (!out) return std::unexpected(std::move(out.error()));
      if (!*out) return std::unexpected(EngineError::invalid_params(id, kPuppetTooFar));
      return std::move(**out);
    };
    if (selection != nullptr) {
      // Only the lifted pixels go through the mesh, so its bounds come from the selected content
      // and not from the whole layer.
      auto split = transform_cmds::split_selected(pixels, *selection);
      if (!split) return std::unexpected(std::move(split.error()));
      auto warped = warp(split->first);
      if (!warped) return warped;
      Surface rest = std::move(split->second);
      // The pixels left behind are the base and the warped piece goes on top, so rest is both the
      // target here and the result.
      transform_cmds::composite_over(rest, *warped);
      rest.prune();
      return rest;
    }
    // Content that is pulled away leaves bare pixels, which need transparency. The converted copy
    // is made only when the surface has no alpha channel.
    if (!pixels.format.alpha) {
      PixelFormat f = pixels.format;
      f.alpha = true;
      auto converted = pixels.try_convert(f);
      if (!converted) return std::unexpected(puppet_memory_error(converted.error()));
      return warp(*converted);
    }
    return warp(pixels);
  };
}

}  // namespace

// An empty list counts as unchanged, so the command without pins is a no-op on a pixel layer and
// not an error. puppet() uses this for its early reply, and both puppet_surface overloads use it
// to skip the mesh.
bool pins_unchanged(std::span<const puppet::PuppetPin> pins) {
  for (const puppet::PuppetPin& p : pins)
    if (!pin_unchanged(p)) return false;
  return true;
}

// Starts from the defaults of PuppetParams and overwrites only what was given. Parameters that are
// not an object give those defaults outright. The interpolation and the layer are not part of the
// result; puppet_interp and the command read them.
std::expected<PuppetParams, EngineError> puppet_params(std::string_view id, const json::Value& params) {
  PuppetParams out;
  if (!params.is_object()) return out;
  auto given = commands::read_params<PuppetRecord>(params, id);
  if (!given) return std::unexpected(std::move(given.error()));
  if (given->pins) {
    auto read = record::read_value<std::vector<puppet::PuppetPin>>(*given->pins);
    if (!read)
      return std::unexpected(EngineError::invalid_params(
          id, R"(bad `pins` (each {"src":[x,y],"dst":[x,y],"rotate":deg?,"depth":n?}): )" + read.error().message()));
    out.pins = std::move(*read);
  }
  // A NaN coordinate never equals itself, so such a pin would count as moved and go on to the
  // mesh; it is stopped here. The rotation is tested only when there is one.
  for (const puppet::PuppetPin& pin : out.pins) {
    const bool finite = std::isfinite(pin.src[0]) && std::isfinite(pin.src[1]) && std::isfinite(pin.dst[0]) &&
                        std::isfinite(pin.dst[1]) && (!pin.rotate || std::isfinite(*pin.rotate));
    if (!finite) return std::unexpected(EngineError::invalid_params(id, "pin coordinates must be finite"));
  }
  // An unknown word is refused instead of being replaced by the default, and the message lists the
  // accepted ones. The density follows the same rule.
  if (const std::string* text = given->mode ? given->mode->if_string() : nullptr) {
    const auto m = puppet::parse_mode(*text);
    if (!m) return std::unexpected(EngineError::invalid_params(id, "unknown mode \"" + *text + "\" (rigid|normal|distort)"));
    out.mode = *m;
  }
  if (const std::string* text = given->density ? given->density->if_string() : nullptr) {
    const auto d = puppet::parse_density(*text);
    if (!d)
      return std::unexpected(EngineError::invalid_params(id, "unknown density \"" + *text + "\" (fewer|normal|more)"));
    out.density = *d;
  }
  if (const json::Number* n = given->expansion ? given->expansion->if_number() : nullptr) {
    const double v = n->as_f64();
    // The range test alone would let NaN through, because NaN > 200 is false. Both ends are
    // allowed: -200 and 200 pass, 200.5 does not.
    if (!std::isfinite(v) || std::abs(v) > 200)
      return std::unexpected(EngineError::invalid_params(id, "`expansion` must be -200..200 px"));
    out.expansion = v;
  }
  return out;
}

// When the record cannot be read the error is dropped and bicubic is used. Both callers run
// puppet_params on the same parameters first, so an object that fails to read has already been
// refused there.
transform::Interp puppet_interp(const json::Value& params) {
  const auto given = commands::read_params<PuppetRecord>(params, "");
  const std::string* text = given && given->interpolation ? given->interpolation->if_string() : nullptr;
  return text == nullptr ? transform::Interp::Bicubic : transform::parse_interp(*text);
}

// There are two levels of failure: the outer error is memory, while an empty optional from
// puppet_warp means the pins stretch the content too far. Unmoved pins or empty content give a
// filled optional with a copy of the input, so callers can tell the cases apart.
std::expected<std::optional<Surface>, AllocationError> puppet_surface(const Surface& surface, const PuppetParams& p,
                                                                      transform::Interp interp) {
  const Rect bounds = surface.content_bounds();
  if (pins_unchanged(p.pins) || bounds.is_empty()) return std::optional<Surface>(surface);
  return puppet::puppet_warp(surface, bounds, p, interp);
}

// The same path with cancellation. The stop request is tested before anything else, so it wins
// even when the pins would have changed nothing.
std::expected<std::optional<Surface>, EngineError> puppet_surface(const Surface& surface, const PuppetParams& p,
                                                                  transform::Interp interp, const Interrupt& interrupt) {
  if (interrupt.stop_requested()) return std::unexpected(EngineError::cancelled());
  const Rect bounds = surface.content_bounds();
  if (pins_unchanged(p.pins) || bounds.is_empty()) return std::optional<Surface>(surface);
  auto out = puppet::puppet_warp(surface, bounds, p, interp, interrupt);
  if (out) return std::move(*out);
  // Cancellation has to be sorted out before the std::get below, which throws if the variant does
  // not hold an AllocationError.
  if (std::holds_alternative<interrupt::Cancelled>(out.error())) return std::unexpected(EngineError::cancelled());
  return std::unexpected(puppet_memory_error(std::get<AllocationError>(out.error())));
}

std::expected<json::Value, EngineError> puppet(Session& s, const json::Value& params, std::string_view id) {
  auto p = puppet_params(id, params);
  if (!p) return std::unexpected(std::move(p.error()));
  const auto target = brush_cmds::layer_id(s, params);
  if (!target) return std::unexpected(target.error());
  const DocState* st = s.active_state();
  const Layer* layer = st != nullptr ? st->doc->layer(*target) : nullptr;
  // Without pins to move nothing is warped, but a layer that is not there is still refused
  // rather than answered as left unchanged.
  if (st != nullptr && layer == nullptr) return std::unexpected(EngineError::no_such_layer(*target));
  const bool smart = layer != nullptr && layer->content.kind() == LayerContent::Kind::Smart;
  // Pins that move nothing get this short reply, and nothing is handed to the runner. A smart
  // object is the exception and goes on even then.
  if (pins_unchanged(p->pins) && !smart)
    return json::Value(json::Object{{"layer", json::Value(static_cast<unsigned long long>(target->value))},
                                    {"changed", json::Value(false)}});
  // The interpolation is read now and stored in the closure, so the warp itself no longer needs
  // the parameters.
  return run_on_layer(s, id, kPuppetLabel, params, true, puppet_warp_of(id, *p, puppet_interp(params)));
}

// Runs the warp as one step of a smart-filter stack, without an interrupt. An empty result means
// that the parameters were refused or memory ran out; it does not mean that the pixels are
// unchanged.
std::optional<Surface> puppet_filter_step(std::string_view id, const json::Value& params, const Surface& surface) {
  auto p = puppet_params(id, params);
  if (!p) return std::nullopt;
  auto out = puppet_surface(surface, *p, puppet_interp(params));
  if (!out) return std::nullopt;
  // In a smart-filter stack an over-stretched Puppet Warp passes its input through.
  if (!*out) return surface;
  return std::move(**out);
}

std::vector<CommandSpec> puppet_specs() {
  // One builder for both rows keeps them alike in everything but the id, the menu, the enable test
  // and the run function.
  const auto row = [](std::string_view id, std::span<const std::string_view> menu, EnableFn enabled, RunFn run) {
    CommandSpec spec{.id = id,
                     .label = kPuppetLabel,
                     .menu = menu,
                     .params = kPuppetSummary,
                     .enabled = enabled,
                     .run = run,
                     .shortcut = std::nullopt,
                     .recordable = true,
                     .schema = nullptr};
    return commands::with_summary(commands::with_schema<PuppetRecord>(spec), kPuppetSummary);
  };
  return {row(kPuppetEditId, kPuppetEditMenu, pixel_layer,
              [](Session& s, const json::Value& p) { return puppet(s, p, kPuppetEditId); }),
          row(kPuppetSmartId, kPuppetSmartMenu, smart_layer,
              [](Session& s, const json::Value& p) { return puppet(s, p, kPuppetSmartId); })};
}

}  // namespace brevanto::distort_cmds
