// Liquify ("filter.liquify"): the stroke list replayed on a fresh field over the canvas and
// the target's pixels pulled through it, faded by the selection.
#include <chrono>
#include <memory>
#include <cmath>
#include <utility>

#include "base/record.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/distort/distort_cmds.hpp"
#include "engine/commands/filter/filters.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::distort_cmds {

namespace {

constexpr std::string_view kId = "filter.liquify";
constexpr std::string_view kLabel = "Liquify";
constexpr std::string_view kMenu[] = {"Filter"};

// The members as given, for the schema the registry lists and the fuzz test draws from;
// liquify_params checks them by their own rules, whose texts the record cannot give.
struct LiquifyRecord {
  std::optional<json::Value> strokes, mesh_size;
  std::optional<LayerId> layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    using commands::Param;
    // Its reader refuses another type as a bad stroke list.
    v.opt(Param{.key = "strokes",
                .shown = "[{…}…]",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.strokes);
    // The 1 to 64 given here feeds the schema, while the refusal comes from the separate check in
    // liquify_params, so the two ranges have to change together.
    v.opt(Param{.key = "meshSize",
                .min = 1,
                .max = 64,
                .shown = "px?",
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.mesh_size);
    // Declared for the schema only: liquify_params never uses it, and the handler takes its target
    // from brush_cmds::layer_id.
    v.opt("layer", self.layer);
  }
};

// Written by hand, so the mesh size default and its threshold repeat default_mesh_size and have to
// be kept in step with it.
constexpr std::string_view kSummary =
    R"({"strokes":[{"tool":"forwardWarp|reconstruct|smooth|twirlCw|twirlCcw|pucker|bloat|pushLeft|freeze|thaw|lassoMask|reconstructAll","size":px=100,"density":0-100=50,"pressure":0-100=100,"rate":0-100=80,"points":[[x,y,pressure?]…],"amount":%? (reconstructAll; lassoMask: 1 freezes the polygon in points, 0 thaws it)}…],"meshSize":px? (field resolution, px per node; default 2, or 4 above 4 MP),"layer":id?} — strokes replay in order on a fresh field; a selection limits the effect; on a smart object it becomes a smart filter)";

// JSON has no notation for infinity or NaN, so such a value goes out as null.
json::Value number_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// The Liquify warp of a surface through `field`, faded by the selection.
SurfaceWarp warp_through(std::shared_ptr<const liquify::LiquifyField> shared) {
  // The closure shares ownership of the field because the job may run it after liquify() has
  // returned; copying the std::function then copies a pointer and not the field.
  return [shared = std::move(shared)](const Surface& pixels, const Surface* selection,
                                      const Interrupt& interrupt) -> std::expected<Surface, EngineError> {
    auto warped = liquify::apply_liquify(pixels, *shared, interrupt);
    // The cancel is sorted out first, since the std::get below would throw if the error held
    // Cancelled.
    if (!warped && std::holds_alternative<interrupt::Cancelled>(warped.error()))
      return std::unexpected(EngineError::cancelled());
    if (!warped)
      return std::unexpected(EngineError::failed("Liquify: " + std::get<AllocationError>(warped.error()).message()));
    // `pixels` is still the unwarped surface and serves as the "before" side. The fade takes no
    // interrupt, so a cancel that arrives during it is noticed by the job's own check after
    // warp_layer.
    if (selection != nullptr) blend_by_selection(pixels, *warped, *selection);
    return std::move(*warped);
  };
}

}  // namespace

// The limit itself still gets the finer mesh: 2000 x 2100 is exactly 4,200,000 and gives 2, 2100 x
// 2100 gives 4. An empty canvas counts as area 0 and gives 2.
double default_mesh_size(const Rect& canvas) {
  const std::int64_t area = canvas.is_empty() ? 0 : canvas.width() * canvas.height();
  return area <= 4'200'000 ? 2.0 : 4.0;
}

// Returns the first problem met, in the order record, stroke list, single strokes, mesh size.
// Parameters that are not an object are no error: they give an empty stroke list and the default
// mesh size.
std::expected<LiquifyParams, EngineError> liquify_params(std::string_view id, const json::Value& params,
                                                         const Rect& canvas) {
  LiquifyParams out;
  out.mesh_size = default_mesh_size(canvas);
  if (!params.is_object()) return out;
  auto given = commands::read_params<LiquifyRecord>(params, id);
  if (!given) return std::unexpected(std::move(given.error()));
  if (given->strokes) {
    auto read = record::read_value<std::vector<liquify::LiquifyStroke>>(*given->strokes);
    if (!read) return std::unexpected(EngineError::invalid_params(id, "bad `strokes`: " + read.error().message()));
    out.strokes = std::move(*read);
  }
  // All strokes are checked before the caller replays any, so a bad one late in the list refuses
  // the whole command.
  for (const liquify::LiquifyStroke& s : out.strokes)
    if (auto problem = s.validate()) return std::unexpected(EngineError::invalid_params(id, *problem));
  // An explicit null counts as absent and keeps the canvas default.
  if (given->mesh_size && !given->mesh_size->is_null()) {
    const json::Number* n = given->mesh_size->if_number();
    if (n == nullptr) return std::unexpected(EngineError::invalid_params(id, "`meshSize` is px per field node (1..64)"));
    const double v = n->as_f64();
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(v >= 1 && v <= 64)) return std::unexpected(EngineError::invalid_params(id, "`meshSize` must be 1..64"));
    out.mesh_size = v;
  }
  return out;
}

// Mixes in place, part by part, so the buffers hold one part and not the whole region. Both
// surfaces must have the same channel count, because `n` from `pixels` also strides through
// `before`. The selection has its own stride, and the first channel of each of its pixels is the
// coverage.
void blend_by_selection(const Surface& before, Surface& pixels, const Surface& selection) {
  // The union matters where the warp moved content away: those pixels exist only in `before`, and
  // outside the selection they have to be put back.
  const Rect region = Rect::union_(before.content_bounds(), pixels.content_bounds());
  if (region.is_empty()) return;
  const std::size_t n = pixels.channels();
  const bool alpha = pixels.format.alpha;
  std::vector<float> a, b, k;
  for (const Rect part : region.grid(256)) {
    before.read_region_into(part, a);
    pixels.read_region_into(part, b);
    selection.read_region_into(part, k);
    const std::size_t kc = selection.channels();
    for (std::size_t p = 0; p * n < b.size(); ++p) {
      const double cover = std::clamp(double(k[p * kc]), 0.0, 1.0);
      float* c1 = &b[p * n];
      const float* c0 = &a[p * n];
      if (!alpha) {
        // Without alpha a plain linear mix is enough: 0.2 towards 0.6 at coverage 0.25 gives 0.3.
        for (std::size_t c = 0; c < n; ++c) c1[c] = static_cast<float>(c0[c] + cover * (double(c1[c]) - c0[c]));
        continue;
      }
      // Colours are weighted by their alpha, mixed, then divided by the mixed alpha, so a
      // transparent side adds no colour. With an old pixel of 0.8 at alpha 1, a new one at alpha 0
      // and coverage 0.5, `al` is 0.5 and the colour (0.8 - 0.4) / 0.5 = 0.8; mixing the colours
      // directly would darken it to 0.4 if the new one is black.
      const double a0 = c0[n - 1], a1 = c1[n - 1];
      const double al = a0 + cover * (a1 - a0);
      // Where the mixed alpha is 0 there is nothing to divide by, and the colour is set to 0.
      for (std::size_t c = 0; c + 1 < n; ++c)
        c1[c] = al > 0 ? static_cast<float>(std::clamp((a0 * c0[c] + cover * (a1 * c1[c] - a0 * c0[c])) / al, 0.0, 1.0))
                       : 0.0f;
      c1[n - 1] = static_cast<float>(al);
    }
    pixels.write_region(part, b);
  }
  pixels.prune();
}

// Everything up to the field is settled here, before a job exists, so bad parameters, a missing
// layer or an oversized field are answered at once; run_on_layer then does the warp and the
// commit.
std::expected<json::Value, EngineError> liquify(Session& s, const json::Value& params) {
  // 1. to 4.
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Rect canvas = image_cmds::canvas_rect(*st->doc);
  auto p = liquify_params(kId, params, canvas);
  if (!p) return std::unexpected(std::move(p.error()));
  const auto target = brush_cmds::layer_id(s, params);
  if (!target) return std::unexpected(target.error());
  // A "layer" the document lacks is refused, also when no stroke would change it.
  if (st->doc->layer(*target) == nullptr) return std::unexpected(EngineError::no_such_layer(*target));
  // This answer lacks "ms" and "maxDisplacement", which `finish` adds only to answers that come
  // through run_on_layer.
  const auto unchanged = [&] {
    return json::Value(json::Object{{"layer", json::Value(static_cast<unsigned long long>(target->value))},
                                    {"changed", json::Value(false)}});
  };
  // Holds for a smart object as well: without strokes it gets no filter.
  if (p->strokes.empty()) return unchanged();

  // 5. The field; one that cannot be held is refused before anything changes.
  const auto started = std::chrono::steady_clock::now();
  auto field = liquify::LiquifyField::from_strokes(canvas, p->strokes, p->mesh_size);
  if (!field) {
    // Only this kind of failure can be helped by the caller, so it names the node count and the
    // remedy; doubling the mesh size cuts the nodes to about a quarter.
    if (field.error().kind == AllocationError::Kind::TooLarge)
      return std::unexpected(EngineError::failed(
          "the Liquify field would need " + std::to_string(liquify::LiquifyField::node_count(canvas, p->mesh_size)) +
          " nodes (at most " + std::to_string(liquify::kMaxFieldNodes) + "); use a larger `meshSize`"));
    return std::unexpected(EngineError::failed("Liquify: " + field.error().message()));
  }

  // 6. Nothing moved: no change, unless a smart object is to get its filter all the same.
  const Layer* layer = s.active_state()->doc->layer(*target);
  const bool smart = layer != nullptr && layer->content.kind() == LayerContent::Kind::Smart;
  // Strokes can be present and still leave no displacement. A smart object goes on regardless,
  // because its filter stores the parameters and apply_to_surface replays them later.
  if (field->all_zero() && !smart) return unchanged();

  // 7. and 8.
  // The time is taken when the job's result is applied, and so covers the whole run.
  const double max_displacement = double(field->max_displacement());
  auto shared = std::make_shared<const liquify::LiquifyField>(std::move(*field));
  Finish finish = [started, max_displacement](json::Object& out) {
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    out["ms"] = number_or_null(ms);
    out["maxDisplacement"] = number_or_null(max_displacement);
  };
  // The false leaves a Background layer as it is and keeps a position lock from refusing the
  // command; the empty mask warp means a linked mask stays where it is.
  return run_on_layer(s, kId, kLabel, params, false, warp_through(std::move(shared)), {}, std::move(finish));
}

// Gathers the rows of all three distortion commands, Liquify first.
std::vector<CommandSpec> specs() {
  CommandSpec row{.id = kId,
                  .label = "Liquify…",
                  .menu = kMenu,
                  .params = kSummary,
                  .enabled = filters::has_filterable_layer,
                  .run = liquify,
                  .shortcut = "Cmd+Shift+X",
                  .recordable = true,
                  .schema = nullptr,
                  .traits = kFadeable | kTypedParams};
  std::vector<CommandSpec> rows{commands::with_summary(commands::with_schema<LiquifyRecord>(row), kSummary)};
  for (CommandSpec& r : puppet_specs()) rows.push_back(std::move(r));
  for (CommandSpec& r : perspective_specs()) rows.push_back(r);
  return rows;
}

}  // namespace brevanto::distort_cmds
