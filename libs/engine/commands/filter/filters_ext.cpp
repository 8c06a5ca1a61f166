/*
 * Turns the parameters of the extended filters into FilterParams and builds their command rows. A
 * row's handler passes its id to filters::run_filter, which comes back to params_for here for an
 * id the core table lacks; an id unknown here as well goes on to the gallery reader. The settings
 * table and the command rows are generated from the same tuple of records, so a record added there
 * gets both. Relight alone puts its own enable test and number checks in front of the runner. The
 * displacement map rendered at the end is what the runner hands to Displace.
 */
#include "engine/commands/filter/filters_ext.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <utility>

#include "algo/filter/core/ext_records.hpp"
#include "algo/filter/core/image.hpp"
#include "base/record.hpp"
#include "compose/core/renderer.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/filter/filter_records.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/commands/filter/filters.hpp"
#include "engine/commands/gallery/gallery_reader.hpp"
#include "engine/commands/params/param_record.hpp"

namespace brevanto::filters_ext {

namespace {

namespace fr = filters::records;
namespace er = filters::ext_records;
using er::colour_of;
using er::list_of;
using er::undefined_of;

template <class T>
T read_one(const json::Value& params, std::string_view key, T fallback) {
  return fr::read_one<T>(params, key, std::move(fallback));
}

float num(double v) { return static_cast<float>(v); }

// The settings of extended record P read from the parameters.
template <class P>
FilterParams read_settings(const json::Value& params) {
  return fr::read_record<P>(params).settings();
}

// The extended table, one row per record in registry order, then Color to Alpha.
template <class... P>
constexpr auto settings_rows(std::tuple<P...>*) {
  // Color to Alpha is appended by hand, outside the tuple. specs() walks the tuple alone, so this
  // row makes the settings readable by id without adding a command here.
  return std::to_array<fr::SettingsRow>({fr::settings_row<P>(&read_settings<P>)...,
                                         fr::settings_row<er::ColorToAlphaCmd>(&read_settings<er::ColorToAlphaCmd>)});
}
constexpr auto kExtRows = settings_rows(static_cast<er::Extended*>(nullptr));

// The member that holds the list of each element type. The three pin types share "pins"; a new
// element type reads that key too unless it gets a specialization.
template <class T>
constexpr std::string_view kListKey = "pins";
template <>
constexpr std::string_view kListKey<Light> = "lights";
template <>
constexpr std::string_view kListKey<BlurPath> = "paths";

// ---- the table ------------------------------------------------------------------------

template <class P>
CommandResult run_ext(Session& s, const json::Value& params) {
  return filters::run_filter(s, P::kId, params);
}

constexpr Traits kExtTraits = kChoiceParams | kTypedParams | kFadeable | kAimsAtMask | kFollowsChannelTarget;

// Builds the command row of one record. Relight's record, marked by kChecksItsNumbers, swaps in
// its own enable test and handler and drops kTypedParams, so that relight_num words the refusal of
// a wrong type.
template <class P>
CommandSpec ext_row() {
  // The filter's record and the keys run_filter reads beside it.
  static const commands::ParamSchema* const schema = [] {
    // Extends a copy, because run_relight walks the record's own schema and reads a min and max
    // from every field, which the routing keys need not have. The copy is made once per record and
    // never freed: the returned spec keeps a pointer to it.
    auto* s = new commands::ParamSchema(*commands::schema_of<P>());
    commands::declare_keys_of(*s, *filters::routing_schema());
    return s;
  }();
  EnableFn enabled = filters::has_filterable_layer;
  RunFn run = &run_ext<P>;
  Traits traits = kExtTraits;
  // A filter that checks its own numbers refuses a value of another type with its own texts.
  if constexpr (requires { P::kChecksItsNumbers; }) enabled = relight_enabled, run = run_relight, traits &= ~Traits{kTypedParams};
  return CommandSpec{P::kId, P::kLabel, P::kMenu, schema->summary, enabled, run, std::nullopt, true, schema,
                     traits};
}

template <class... P>
void ext_rows_of(std::tuple<P...>*, std::vector<CommandSpec>& out) {
  (out.push_back(ext_row<P>()), ...);
}

// Carries the record types for deduction; the pointer is never dereferenced.
constexpr filters::ext_records::Extended* kExtended = nullptr;

// Writes a bound in the shortest form that reads back as the same float, so 0.5 gives "0.5" and
// 100 gives "100". If the conversion fails, the text is empty.
std::string relight_bound(float v) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, ec == std::errc() ? end : buf);
}

}  // namespace

// Reads the number as a double and narrows it afterwards; the fallback survives the trip through
// double unchanged.
float f(const json::Value& params, std::string_view key, float fallback) {
  return num(read_one<double>(params, key, fallback));
}

std::int64_t seed(const json::Value& params) { return read_one<fr::ExtInteger>(params, "seed", {}); }

// A missing key reaches colour_of as null, together with the fallback.
std::array<float, 4> colour(const json::Value& params, std::string_view key, const std::array<float, 4>& fallback) {
  return colour_of(read_one<json::Value>(params, key, json::Value()), fallback);
}

UndefinedAreas undefined(const json::Value& params, std::string_view fallback) {
  return undefined_of(read_one<commands::Given<std::string>>(params, "undefinedAreas", {}), fallback);
}

template <class T>
std::optional<std::vector<T>> list(const json::Value& params) {
  return list_of<T>(read_one<json::Value>(params, kListKey<T>, json::Value()));
}

// The template's body is visible in this source alone, so each element type used elsewhere needs
// an instantiation here or the program does not link.
template std::optional<std::vector<Light>> list<Light>(const json::Value&);
template std::optional<std::vector<IrisPin>> list<IrisPin>(const json::Value&);
template std::optional<std::vector<FieldPin>> list<FieldPin>(const json::Value&);
template std::optional<std::vector<SpinPin>> list<SpinPin>(const json::Value&);
template std::optional<std::vector<BlurPath>> list<BlurPath>(const json::Value&);

bool paints_with_tool_colours(std::string_view id) {
  const fr::SettingsRow* row = fr::find_row(kExtRows, id);
  return row != nullptr && row->tool_colours;
}

// Nothing comes back only when the gallery does not know the id either. run_filter then reports an
// unknown filter, and last_filter skips such a journal entry.
std::optional<FilterParams> params_for(std::string_view id, const json::Value& params) {
  if (const fr::SettingsRow* row = fr::find_row(kExtRows, id)) return row->read(params);
  return gallery_cmds::params_for(id, params);
}

std::vector<CommandSpec> specs() {
  std::vector<CommandSpec> out;
  ext_rows_of(kExtended, out);
  return out;
}

// The general test must come first: it refuses when no document is open, which is why
// active_state() can be dereferenced below. A targeted channel returns before the lock test, since
// the layer's own pixels are not what gets changed.
std::optional<std::string> relight_enabled(const Session& s) {
  if (auto reason = filters::has_filterable_layer(s)) return reason;
  if (channel_cmds::targeted_channel(s)) return std::nullopt;
  auto l = active_layer_of(s);
  if (!l) return std::string(l.error());
  const Locks locks = s.active_state()->doc->effective_locks((*l)->id);
  if (locks.pixels || locks.all) return "the layer \"" + (*l)->name + "\" is locked";
  return std::nullopt;
}

std::expected<float, EngineError> relight_num(const json::Value& params, std::string_view key, float fallback,
                                              float min, float max) {
  constexpr std::string_view kId = "filter.render.relight";
  const auto v = read_one<commands::Given<json::Value>>(params, key, {});
  // Only an absent key takes the fallback. An explicit null counts as given and is refused below
  // as not a number.
  if (!v.given) return fallback;
  const std::string quoted = "\"" + std::string(key) + "\"";
  const json::Number* n = v.value.if_number();
  if (n == nullptr) return std::unexpected(EngineError::invalid_params(kId, quoted + " must be a number"));
  const float x = static_cast<float>(n->as_f64());
  // Tested after narrowing and before the range: 1e39 is finite as a double but infinite as a
  // float, and a NaN would slip through both comparisons below. The bounds themselves are
  // accepted.
  if (!std::isfinite(x)) return std::unexpected(EngineError::invalid_params(kId, quoted + " must be finite"));
  if (x < min || x > max)
    return std::unexpected(EngineError::invalid_params(
        kId, quoted + " must be in " + relight_bound(min) + ".." + relight_bound(max)));
  return x;
}

// Checks stop at the first number refused. The values read are discarded, hence the fallback of 0;
// run_filter reads the settings again from the same parameters.
CommandResult run_relight(Session& s, const json::Value& params) {
  constexpr std::string_view kId = er::RelightCmd::kId;
  // Stricter than the runner, which reads null parameters as an empty object.
  if (!params.is_object()) return std::unexpected(EngineError::invalid_params(kId, "params must be a JSON object"));
  // Each number of the record, in its order, within the range its field gives.
  for (const commands::ParamField& field : commands::schema_of<er::RelightCmd>()->fields)
    if (auto r = relight_num(params, field.name, 0, static_cast<float>(*field.min), static_cast<float>(*field.max)); !r)
      return std::unexpected(std::move(r.error()));
  return filters::run_filter(s, kId, params);
}

std::optional<image::Image> map_from_document(const Document& doc, std::optional<LayerId> layer) {
  const Rect canvas = image_cmds::canvas_rect(doc);
  // An id the document lacks would fall back to the composite here; displacement_map refuses it
  // beforehand.
  const Layer* l = layer ? doc.layer(*layer) : nullptr;
  // A layer with pixels is rendered over its own content bounds, which may reach past the canvas
  // or cover just part of it. An empty layer and the composite use the canvas.
  Rect region = canvas;
  if (l != nullptr) {
    const Surface* px = l->content.get_if<LayerContent::Raster>();
    if (const SmartObject* smart = l->content.get_if<LayerContent::Smart>(); smart && smart->cache) px = &*smart->cache;
    if (px != nullptr && !px->content_bounds().is_empty()) region = px->content_bounds();
  }
  if (region.is_empty()) return std::nullopt;
  RenderResult rendered = l != nullptr ? render_layer(*l, region)
                                       : render_tiled(std::make_shared<const Document>(doc), canvas, 256);
  if (!rendered) return std::nullopt;
  image::Image map;
  map.rect = rendered->rect;
  map.channels = 4;
  if (map.rect.is_empty()) return std::nullopt;
  // The casts come before the product, which could overflow 32 bits: 30000 x 30000 x 4 is 3.6
  // billion.
  map.samples.reserve(static_cast<std::size_t>(map.rect.width()) * static_cast<std::size_t>(map.rect.height()) * 4);
  // Samples are stored row by row from the rect's top left corner, four to a pixel. In a map 10
  // wide, the pixel 2 across and 1 down starts at sample (1 * 10 + 2) * 4 = 48.
  for (std::int32_t y = map.rect.y0; y < map.rect.y1; ++y)
    for (std::int32_t x = map.rect.x0; x < map.rect.x1; ++x) {
      const auto px = rendered->at(x, y);
      map.samples.insert(map.samples.end(), px.begin(), px.begin() + 4);
    }
  return map;
}

}  // namespace brevanto::filters_ext
