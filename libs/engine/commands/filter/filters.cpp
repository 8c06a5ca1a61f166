#include "engine/commands/filter/filters.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/ext_records.hpp"
#include "algo/filter/core/image.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "format/store/input_file.hpp"
#include "engine/commands/filter/filter_records.hpp"
#include "engine/commands/filter/filter_rules.hpp"
#include "engine/commands/filter/filters_ext.hpp"
#include "engine/commands/gallery/gallery_reader.hpp"
#include "engine/editing/targets.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/smart_objects/smart_filters.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/pixels/edit_room.hpp"
#include "raster/surface.hpp"

namespace brevanto::filters {

namespace {

namespace fr = records;

// The keys every filter run reads beside its settings: the layer it works on and the
// plane ("target", else the call context's).
struct RunParams {
  std::optional<LayerId> layer;
  channel_cmds::TargetParam target;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer).hidden("target", self.target);
  }
};

// The colours a filter that paints with the session's colours takes from the parameters.
struct ToolColourParams {
  commands::Given<json::Value> foreground, background;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("foreground", self.foreground).opt("background", self.background);
  }
};

// The settings of core record P read from the parameters.
template <class P>
FilterParams read_settings(const json::Value& params) {
  return fr::read_record<P>(params).settings();
}

// The core table, one row per record in registry order.
template <class... P>
constexpr auto settings_rows(std::tuple<P...>*) {
  return std::to_array<fr::SettingsRow>({fr::settings_row<P>(&read_settings<P>)...});
}
constexpr auto kCoreRows = settings_rows(static_cast<fr::Core*>(nullptr));

EngineError driver_error(const FilterError& e) {
  switch (e.kind) {
    case FilterError::Kind::Cancelled:
      return EngineError::cancelled();
    case FilterError::Kind::Refused:
      return EngineError::failed(e.reason);
    case FilterError::Kind::OutOfMemory:
      break;
  }
  return EngineError::failed(e.reason.empty() ? std::string("not enough memory to run the filter")
                                              : e.reason);
}

// The label of a run: the fixed command's name, else the settings' label.
std::string label_of(std::string_view id, const FilterParams& settings) {
  if (auto p = preset(id)) return std::string(p->first);
  return std::string(settings.label());
}

// The job body: the filter applied to the target of the working copy.
std::expected<FilterParams, EngineError> filter_document(Document& d, JobCtx& ctx,
                                                         const std::string& id,
                                                         const std::string& label,
                                                         const channel_cmds::Target& target,
                                                         const json::Value& smart_params,
                                                         const FilterParams& settings,
                                                         LayerId layer) {
  // 1. The area and the limit.
  const Rect canvas = image_cmds::canvas_rect(d);
  Rect area = canvas;
  std::optional<Rect> limit;
  if (d.selection) {
    limit = d.selection->content_bounds();
    if (!limit->is_empty()) area = *limit;
  }
  const Surface* mask = d.selection ? &*d.selection : nullptr;
  const JobCtx handle = ctx;
  const Interrupt interrupt{[handle] { return handle.is_cancelled(); },
                            [handle](float t) { handle.progress({}, t); }};
  auto run_on = [&](const Surface& source, const Rect& bounds, const Rect& image,
                    const FilterParams& run) -> std::expected<Surface, EngineError> {
    const Rect target = output_area(run, bounds, area, limit);
    ctx.progress(label, 0.0f);
    auto r = apply_in_with(source, run, target, area, mask, image, interrupt);
    if (!r) return std::unexpected(driver_error(r.error()));
    return std::move(*r);
  };

  // 2. A single plane: the layer's mask, the Quick Mask or an alpha channel.
  auto plane = channel_cmds::channel_surface_for_filter(d, layer, target);
  if (!plane) return std::unexpected(std::move(plane.error()));
  if (*plane != nullptr) {
    const Rect extent = Rect::union_((*plane)->content_bounds(), canvas);
    auto r = run_on(**plane, extent, extent, settings);
    if (!r) return std::unexpected(std::move(r.error()));
    **plane = std::move(*r);
    return settings;
  }

  // 3. The layer itself. Color to Alpha makes the Background an ordinary layer first, so
  // that it can hold transparency.
  const bool to_alpha = settings.kind() == FilterKind::ColorToAlpha;
  if (to_alpha) extra_cmds::background_to_layer_for_mask(d.layers, layer);
  if (auto unlocked = commands::check_pixels_unlocked(d, layer); !unlocked)
    return std::unexpected(std::move(unlocked.error()));
  const Locks locks = d.effective_locks(layer);
  Layer* l = d.layer_mut(layer);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(layer));
  if (Surface* px = l->content.get_if<LayerContent::Raster>()) {
    if (to_alpha && locks.transparency)
      return std::unexpected(EngineError::failed("Could not complete your request because the transparency of layer \"" +
                                                 l->name + "\" is locked"));
    // Lens Blur with the layer mask as its depth: the mask's samples over the area.
    FilterParams ran = settings;
    if (auto* lens = std::get_if<filter_kinds::LensBlur>(&ran.value);
        lens && lens->depth == DepthSource::LayerMask && !lens->depthMap && l->mask) {
      image::Image depth;
      depth.rect = area;
      depth.channels = static_cast<std::uint32_t>(l->mask->surface.format.channels());
      depth.samples.resize_for_overwrite(depth.channels * static_cast<std::size_t>(area.width()) *
                                         static_cast<std::size_t>(area.height()));
      l->mask->surface.read_region_into(area, std::span<float>(depth.samples));
      lens->depthMap = std::make_shared<const image::Image>(std::move(depth));
    }
    std::optional<Surface> saved;
    if (locks.transparency) saved = *px;  // shares the tiles
    const Rect bounds = px->content_bounds();
    auto r = run_on(*px, bounds, Rect::union_(canvas, bounds), ran);
    if (!r) return std::unexpected(std::move(r.error()));
    *px = std::move(*r);
    if (saved) keep_alpha(*saved, *px);
    return ran;
  }
  if (l->content.kind() == LayerContent::Kind::Smart) {
    SmartFilter step;
    step.command = id;
    step.params = smart_params;
    // The object's rendered pixels take the same driver call as a pixel layer's.
    auto added = smart_cmds::add_smart_filter(d, layer, std::move(step), d.selection, [&](const Surface& rendered) {
      const Rect bounds = rendered.content_bounds();
      return run_on(rendered, bounds, Rect::union_(canvas, bounds), settings);
    });
    if (!added) return std::unexpected(std::move(added.error()));
    return settings;
  }
  return std::unexpected(EngineError::failed("not a pixel layer"));
}

// The most pixels a displacement map may have: 64 Mi, a GiB as float RGBA.
constexpr std::uint64_t kMaxDisplacementMapPixels = std::uint64_t{1} << 26;

// Displace's map: "mapLayer" (a layer of the map document, which must hold it; any other
// value than a layer id: its composite); the file
// "mapPath" (read as outside input: within the session's read roots, a bounded regular
// file) imported as a document, else the open document "mapDocument" (an index, a name or
// a file path).
std::expected<image::Image, EngineError> displacement_map(const Session& s, const json::Value& params) {
  auto read = commands::read_params<ext_records::DisplaceCmd>(params, ext_records::DisplaceCmd::kId);
  if (!read) return std::unexpected(std::move(read.error()));
  const ext_records::DisplaceCmd& p = *read;
  // A given map file of another JSON type is refused, never passed over for the open document.
  if (auto why = commands::type_refusal(commands::ParamField::Kind::Text, "mapPath", p.mapPath))
    return std::unexpected(EngineError::invalid_params(ext_records::DisplaceCmd::kId, *why));
  std::optional<LayerId> map_layer;
  if (const json::Number* n = p.mapLayer.if_number(); n != nullptr && n->kind() == json::Number::Kind::PosInt)
    map_layer = LayerId{*n->as_u64()};
  std::shared_ptr<const Document> source;
  const std::string* path = p.mapPath.if_string();
  if (path != nullptr && !path->empty()) {
    auto bytes = file_cmds::read_input_file(s.read_roots, *path);
    if (!bytes) return std::unexpected(EngineError::failed("cannot read displacement map `" + *path + "`: " + bytes.error()));
    auto doc = file_cmds::import(file_cmds::last_component(*path), *bytes);
    if (!doc) return std::unexpected(EngineError::failed("cannot open displacement map `" + *path + "`: " + doc.error().message()));
    source = std::make_shared<const Document>(std::move(*doc));
  } else if (!p.mapDocument.is_null()) {
    const json::Number* n = p.mapDocument.if_number();
    if (n != nullptr && n->kind() == json::Number::Kind::PosInt) {
      if (*n->as_u64() < s.docs.size()) source = s.docs[static_cast<std::size_t>(*n->as_u64())].doc;
    } else if (const std::string* text = p.mapDocument.if_string()) {
      for (const DocState& st : s.docs)
        if (st.doc->name == *text || (st.path && *st.path == *text)) {
          source = st.doc;
          break;
        }
    }
    if (!source) return std::unexpected(EngineError::failed("displacement map document not found"));
  } else {
    return std::unexpected(EngineError::failed("Displace needs a displacement map: pass `mapPath` or `mapDocument`"));
  }
  // A map layer the map document does not hold is refused: the composite in its place would
  // displace by pixels the caller did not ask for.
  if (map_layer && source->layer(*map_layer) == nullptr) return std::unexpected(EngineError::no_such_layer(*map_layer));
  // The map is held as float RGBA: a bound on its pixels, checked before it is rendered.
  if (std::uint64_t(source->width) * source->height > kMaxDisplacementMapPixels)
    return std::unexpected(EngineError::failed("the displacement map is too large (" + std::to_string(source->width) +
                                               " x " + std::to_string(source->height) + "; at most " +
                                               std::to_string(kMaxDisplacementMapPixels) + " pixels)"));
  auto map = filters_ext::map_from_document(*source, map_layer);
  if (!map) return std::unexpected(EngineError::failed("the displacement map is empty"));
  return std::move(*map);
}

// The handler of a core filter row: the runner with the row's own id.
template <class P>
CommandResult run_core(Session& s, const json::Value& params) {
  return run_filter(s, P::kId, params);
}

constexpr Traits kFilterTraits = kStrictParams | kFadeable | kAimsAtMask | kFollowsChannelTarget;

template <class P>
CommandSpec row() {
  const commands::ParamSchema* schema = commands::schema_of<P>();
  return CommandSpec{P::kId,          P::kLabel,      P::kMenu,   schema->summary,
                     has_filterable_layer, &run_core<P>, std::nullopt, true,
                     schema,          kFilterTraits};
}

template <class... P>
void rows_of(std::tuple<P...>*, std::vector<CommandSpec>& out) {
  (out.push_back(row<P>()), ...);
}

std::optional<std::string> can_repeat(const Session& s) {
  if (auto reason = has_filterable_layer(s)) return reason;
  if (!last_filter(s.journal)) return std::string("no filter applied yet");
  return std::nullopt;
}

CommandResult repeat_last(Session& s, const commands::NoParams&) {
  auto last = last_filter(s.journal);
  if (!last) return std::unexpected(EngineError::failed("no filter applied yet"));
  return run_filter(s, last->first, last->second);
}

constexpr records::Core* kCore = nullptr;

}  // namespace

float f(const json::Value& params, std::string_view key, float fallback) {
  return fr::read_one<float>(params, key, fallback);
}

std::int32_t i(const json::Value& params, std::string_view key, std::int32_t fallback) {
  return fr::read_one<fr::WholeNumber>(params, key, fr::WholeNumber{fallback});
}

std::uint32_t seed(const json::Value& params) { return fr::read_one<fr::Seed>(params, "seed", {}); }

bool preserve(const json::Value& params) {
  return fr::read_record<records::MinMaxCmd<false>>(params).preserve == "roundness";
}

UndefinedAreas undefined(const json::Value& params) {
  const FilterParams s = read_settings<records::OffsetCmd>(params);
  return s.get<filter_kinds::Offset>()->undefined;
}

std::optional<std::pair<std::string_view, FilterParams>> preset(std::string_view id) {
  const fr::SettingsRow* row = fr::find_row(kCoreRows, id);
  if (row == nullptr || row->preset_label.empty()) return std::nullopt;
  return std::pair<std::string_view, FilterParams>(row->preset_label, row->read(json::Value()));
}

std::optional<FilterParams> params_for(std::string_view id, const json::Value& params) {
  if (const fr::SettingsRow* row = fr::find_row(kCoreRows, id)) return row->read(params);
  return filters_ext::params_for(id, params);
}

const commands::ParamSchema* routing_schema() { return commands::schema_of<RunParams>(); }

std::vector<CommandSpec> specs() {
  std::vector<CommandSpec> out;
  rows_of(kCore, out);
  out.push_back(commands::command<commands::NoParams, repeat_last>(
      "filter.lastFilter", "Last Filter", records::kFilterMenu, can_repeat, "Cmd+Alt+F", true,
      kFadeable | kFollowsChannelTarget));
  return out;
}

std::optional<std::string> has_filterable_layer(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  if (channel_cmds::targeted_channel(s)) return std::nullopt;
  const Layer* l = st->active_layer ? st->doc->layer(*st->active_layer) : nullptr;
  if (l == nullptr) return std::string("no active layer");
  if (l->content.kind() == LayerContent::Kind::Raster) return std::nullopt;
  if (const SmartObject* smart = l->content.get_if<LayerContent::Smart>(); smart && smart->cache)
    return std::nullopt;
  return "filters need a pixel layer (active layer is " + commands::kind_with_article(*l) +
         " layer)";
}

std::optional<std::pair<std::string, json::Value>> last_filter(
    const std::deque<JournalEntry>& journal) {
  for (auto it = journal.rbegin(); it != journal.rend(); ++it) {
    if (!it->id.starts_with("filter.") || !params_for(it->id, json::Value())) continue;
    json::Value params = it->params;
    if (json::Object* o = params.if_object()) o->erase("layer");
    return std::pair<std::string, json::Value>(it->id, std::move(params));
  }
  return std::nullopt;
}

void keep_alpha(const Surface& saved, Surface& result) {
  if (!(saved.format == result.format) || !result.format.alpha) return;
  std::vector<TileCoord> repair;
  for (const auto& [c, tile] : result.tiles) {
    const TileRef* was = saved.tiles.find(c);
    if (was == nullptr || was->get() != tile.get()) repair.push_back(c);
  }
  for (const auto& [c, tile] : saved.tiles)
    if (!result.tiles.contains(c)) repair.push_back(c);
  std::sort(repair.begin(), repair.end());
  const std::size_t channels = result.format.channels();
  for (const TileCoord c : repair) {
    const Rect r = c.rect();
    const std::vector<float> before = saved.read_region(r);
    std::vector<float> now = result.read_region(r);
    for (std::size_t p = channels - 1; p < now.size(); p += channels) now[p] = before[p];
    result.write_region(r, now);
  }
  result.prune();
}

void inject_colours(const Session& s, std::string_view id, json::Value& params) {
  if (!params.is_object() ||
      !(filters_ext::paints_with_tool_colours(id) || gallery_cmds::takes_session_colours(id)))
    return;
  // Whether each colour was given at all (null counts as given); json values are never refused.
  const auto given = commands::read_params<ToolColourParams>(params, id);
  if (!given) return;
  auto colour = [](const Rgba& c) {
    return json::Value(json::Array{json::Value(double{c[0]}), json::Value(double{c[1]}), json::Value(double{c[2]}),
                                   json::Value(double{c[3]})});
  };
  json::Object& o = *params.if_object();
  if (!given->foreground.given) o.emplace("foreground", colour(s.tool.foreground));
  if (!given->background.given) o.emplace("background", colour(s.tool.background));
}

CommandResult run_filter(Session& s, std::string_view id, const json::Value& params) {
  // 1. Validation (again: Last Filter reaches the runner without dispatch).
  if (auto invalid = validation::validate_params(id, params)) return std::unexpected(std::move(*invalid));
  // 2. A copy of the parameters, an object.
  json::Value copy = params.is_object() ? params : json::Value(json::Object{});
  // 3. The session's colours for the filters that paint with them, unless given.
  inject_colours(s, id, copy);
  // 4. The settings.
  std::optional<FilterParams> settings = params_for(id, copy);
  if (!settings) return std::unexpected(EngineError::failed("unknown filter " + std::string(id)));
  // 5. Displace's map, rendered here once before the job starts.
  if (auto* displace = std::get_if<filter_kinds::Displace>(&settings->value); displace && !displace->map) {
    auto map = displacement_map(s, copy);
    if (!map) return std::unexpected(std::move(map.error()));
    displace->map = std::make_shared<const image::Image>(std::move(*map));
  }
  // 4. The target layer: "layer", else the active layer.
  auto routing = commands::read_params<RunParams>(copy, id);
  std::optional<LayerId> layer = routing ? routing->layer : std::nullopt;
  if (!layer)
    if (const DocState* st = s.active_state()) layer = st->active_layer;
  if (!layer) return std::unexpected(EngineError::failed("no active layer"));
  // A named layer the document lacks is refused, whatever the channel target: the answer
  // names the layer, so it must be one of the document's.
  if (const DocState* st = s.active_state(); st != nullptr && st->doc->layer(*layer) == nullptr)
    return std::unexpected(EngineError::no_such_layer(*layer));
  // On a smart object the caller's settings are kept as a smart filter: they are judged
  // as Edit Smart Filter judges them (a key the filter does not read is refused, never
  // stored), before the session's colours join them.
  if (const DocState* st = s.active_state(); st != nullptr && params.is_object())
    if (const Layer* l = st->doc->layer(*layer); l != nullptr && l->content.kind() == LayerContent::Kind::Smart)
      if (auto refused = smart_cmds::settings_refusal(id, id, json::Value(), params))
        return std::unexpected(std::move(*refused));
  // 5. The label and the job.
  std::string label = label_of(id, *settings);
  // A filter that would pass the memory limit is refused before it starts: the job's copy
  // gives the layer a canvas-sized new surface beside the one the undo history keeps.
  if (const DocState* st = s.active_state()) {
    const Layer* l = st->doc->layer(*layer);
    if (const Surface* surface = l != nullptr ? l->surface() : nullptr) {
      const std::uint64_t pixels = std::uint64_t{st->doc->width} * st->doc->height;
      const std::uint64_t need = allocation::rewritten_tile_bytes(pixels, surface->format.bytes_per_pixel())
                                     .value_or(std::numeric_limits<std::uint64_t>::max());
      const allocation::Rewritten old{surface, pixels * surface->format.bytes_per_pixel()};
      if (auto fits = allocation::room_for_edit(s, label, need, old); !fits)
        return std::unexpected(std::move(fits.error()));
    }
  }
  std::string owned_id(id);
  json::Value smart_params = copy;  // nothing private travels in the parameters
  // The plane is chosen now: the call context that names the view's target ends with
  // this handler, the job runs later.
  const channel_cmds::Target target =
      channel_cmds::target_of(s, routing ? routing->target : channel_cmds::TargetParam{});
  return jobs::edit_job(
      s, label,
      [owned_id, label, target, smart_params = std::move(smart_params),
       settings = std::move(*settings),
       layer = *layer](Document& d, JobCtx& ctx) -> std::expected<FilterParams, EngineError> {
        return filter_document(d, ctx, owned_id, label, target, smart_params, settings, layer);
      },
      [layer = *layer](FilterParams ran) -> json::Value {
        return json::Value(json::Object{{"layer", json::Value(layer.value)},
                                        {"filter", to_json(ran)}});
      });
}

}  // namespace brevanto::filters
