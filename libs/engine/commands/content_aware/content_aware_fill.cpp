// Content-Aware Fill ("edit.contentAwareFill") and Delete and Fill Selection
// ("edit.deleteAndFillSelection"): the selected pixels of the active pixel layer replaced
// by texture synthesised from the surrounding image, as a background job.
//
// The handler checks the selection and the parameters and computes the work window; the
// job reads the layer's pixels over the window, builds the hole (any coverage) and the
// sampling plane (automatic, the whole window, or a custom area or alpha channel), and
// calls content_aware::fill_with; the apply step writes the result into the layer, a
// duplicate of it or a new layer as one undo step, blending by the selection's coverage.
//
// Refusal texts (InvalidParams of the command unless Failed is said):
//   Failed: the pixel-layer rule's reason ("no document open", "no active layer",
//   "active layer is {a|an} {Kind} layer, not a pixel layer", "the layer "{name}" is
//   locked"); "no selection"; "the selection is outside the canvas"; "`area` must be
//   [x, y, w, h]"; "`area` must be four finite numbers"; "custom sampling needs `area`
//   [x,y,w,h] or `channel` (alpha channel index or name)"; "no alpha channel {value}" (a
//   `channel` that names none, as JSON); "unknown sampling `{text}`
//   (auto|rectangular|custom)"; "`output` must be current|new|duplicate"; NoSuchLayer;
//   Failed "the selection is too large for Content-Aware fill"; from the job: cancelled,
//   NoSuchLayer, Failed "not enough memory for Content-Aware fill ({what}); the document
//   was not changed", the writable-surface refusals.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "algo/content_aware/fill.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/content_aware/content_aware_fill.hpp"
#include "engine/commands/content_aware/layer_rules.hpp"
#include "engine/commands/fill/content_aware_road.hpp"
#include "engine/commands/fill/fill_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/editing/targets.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::edit_menu_cmds {

namespace {

using commands::Param;
using commands::Setting;
using commands::SettingKey;

constexpr std::string_view kCafId = "edit.contentAwareFill";
constexpr std::string_view kDafId = "edit.deleteAndFillSelection";
constexpr std::array<std::string_view, 1> kCafMenu{"Edit"};

// The keys of Content-Aware Fill: the handler reads them by its own rules; the record
// gives the form and the introspection (the summary is the command's literal text).
struct CafKeys {
  Setting<std::string> sampling{"auto"};
  SettingKey margin, area, channel;
  Setting<std::string> color_adaptation{"default"};
  Setting<std::string> rotation_adaptation{"none"};
  Setting<bool> scale{false}, mirror{false};
  Setting<std::string> output{"current"};
  Setting<double> seed{1};
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "sampling", .words = "auto|rectangular|custom"}, self.sampling);
    v.opt(Param{.key = "margin", .shown = "px?", .takes = record::json_type::number}, self.margin);
    v.opt(Param{.key = "area",
                .shown = "[x,y,w,h]?",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.area);
    v.opt(Param{.key = "channel",
                .shown = "index|name?",
                .own_type_rule = true,
                .takes = record::json_type::number | record::json_type::string},
          self.channel);
    v.opt(Param{.key = "colorAdaptation", .words = "default|none|high|veryHigh"}, self.color_adaptation);
    v.opt(Param{.key = "rotationAdaptation", .words = "none|low|medium|high|full"}, self.rotation_adaptation);
    v.opt("scale", self.scale);
    v.opt("mirror", self.mirror);
    // "output" of another type is refused by the handler's own text ("must be current|new|duplicate").
    v.opt(Param{.key = "output", .words = "current|new|duplicate", .own_type_rule = true}, self.output);
    v.opt(Param{.key = "seed", .shown = "u64"}, self.seed);
  }
};

constexpr std::string_view kCafSummary =
    R"({"sampling":"auto|rectangular|custom","margin":px?,"area":[x,y,w,h]?,"channel":index|name?,"colorAdaptation":"default|none|high|veryHigh","rotationAdaptation":"none|low|medium|high|full","scale":bool=false,"mirror":bool=false,"output":"current|new|duplicate","seed":u64=1})";

EngineError caf_bad(std::string_view id, std::string_view message) { return EngineError::invalid_params(id, message); }

std::int32_t caf_sat(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

Rect caf_grow(const Rect& r, std::int64_t m) {
  return Rect{caf_sat(r.x0 - m), caf_sat(r.y0 - m), caf_sat(std::int64_t{r.x1} + m), caf_sat(std::int64_t{r.y1} + m)};
}

std::optional<std::string> can_caf(const Session& s) {
  auto layer = pixel_layer(s);
  if (!layer) return layer.error();
  const Document& doc = *s.active_state()->doc;
  if (!doc.selection || doc.selection->content_bounds().is_empty())
    return std::string("make a selection around what to remove");
  return std::nullopt;
}

// "area": [x, y, w, h], each rounded; the far corner saturates.
std::expected<Rect, EngineError> caf_rect_param(const json::Value& params, std::string_view id) {
  const json::Object* o = params.if_object();
  const json::Value* v = nullptr;
  if (o != nullptr)
    for (const auto& [name, value] : *o)
      if (name == "area") v = &value;
  const json::Array* a = v != nullptr ? v->if_array() : nullptr;
  if (a == nullptr) return std::unexpected(caf_bad(id, "`area` must be [x, y, w, h]"));
  if (a->size() < 4) return std::unexpected(caf_bad(id, "`area` must be four finite numbers"));
  std::array<std::int64_t, 4> n{};
  for (std::size_t i = 0; i < 4; ++i) {
    const json::Number* num = (*a)[i].if_number();
    const double d = num != nullptr ? num->as_f64() : NAN;
    if (!std::isfinite(d)) return std::unexpected(caf_bad(id, "`area` must be four finite numbers"));
    n[i] = static_cast<std::int64_t>(std::clamp(std::round(d), -9.0e18, 9.0e18));
  }
  const std::int32_t x = caf_sat(n[0]), y = caf_sat(n[1]);
  return Rect{x, y, caf_sat(std::int64_t{x} + std::max<std::int64_t>(n[2], 0)),
              caf_sat(std::int64_t{y} + std::max<std::int64_t>(n[3], 0))};
}

// The alpha channel a JSON text (exact name, first match) or index names.
const Surface* caf_channel_mask(const Document& doc, const json::Value& v) {
  if (const std::string* name = v.if_string()) {
    for (const AlphaChannel& c : doc.channels)
      if (c.name == *name) return &c.surface;
    return nullptr;
  }
  if (const json::Number* n = v.if_number(); n != nullptr && n->is_integer())
    if (const std::optional<std::uint64_t> i = n->as_u64(); i && *i < doc.channels.size()) return &doc.channels[*i].surface;
  return nullptr;
}

// What the job carries.
struct CafJob {
  std::string label;
  LayerId layer;
  Rect window;
  std::size_t width = 0, height = 0;
  std::shared_ptr<const Surface> selection;
  std::size_t channels = 0;
  PixelFormat format;
  std::string sampling;
  std::optional<Rect> area;
  std::shared_ptr<const Surface> custom;
  content_aware::FillSettings fill;
  std::string output;
  std::shared_ptr<const Document> doc;
};

// The job's result: four planes over the window.
struct CafPlanes {
  std::vector<float> before;
  std::vector<float> coverage;
  std::vector<std::uint8_t> hole;
  UninitVector<float> filled;
};

EngineError caf_memory(const std::string& what) {
  return EngineError::failed("not enough memory for Content-Aware fill (" + what + "); the document was not changed");
}

std::expected<CafPlanes, EngineError> caf_work(const CafJob& job, JobCtx& ctx) {
  ctx.progress(job.label, 0.0f);
  const Layer* l = job.doc->layer(job.layer);
  const Surface* px = l != nullptr ? l->surface() : nullptr;
  if (px == nullptr) return std::unexpected(EngineError::no_such_layer(job.layer));
  CafPlanes out;
  auto before = px->try_read_region(job.window);
  if (!before) return std::unexpected(caf_memory(before.error().message()));
  out.before = std::move(*before);
  auto sel = job.selection->try_read_region(job.window);
  if (!sel) return std::unexpected(caf_memory(sel.error().message()));
  std::vector<float> custom;
  if (job.sampling == "custom" && !job.area && job.custom) {
    auto c = job.custom->try_read_region(job.window);
    if (!c) return std::unexpected(caf_memory(c.error().message()));
    custom = std::move(*c);
  }
  const std::size_t n = job.width * job.height;
  const std::size_t sel_ch = std::max<std::size_t>(job.selection->channels(), 1);
  const std::size_t cus_ch = job.custom ? std::max<std::size_t>(job.custom->channels(), 1) : 1;
  out.coverage.resize(n);
  out.hole.resize(n);
  std::vector<std::uint8_t> allowed(n, 1);
  for (std::size_t y = 0; y < job.height; ++y) {
    if (y % 64 == 0 && ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
    for (std::size_t x = 0; x < job.width; ++x) {
      const std::size_t i = y * job.width + x;
      const float c = (*sel)[i * sel_ch];
      out.coverage[i] = c;
      out.hole[i] = c > 0.0f;
      if (job.sampling != "custom") continue;
      if (job.area) {
        const std::int64_t ax = std::int64_t{job.window.x0} + static_cast<std::int64_t>(x);
        const std::int64_t ay = std::int64_t{job.window.y0} + static_cast<std::int64_t>(y);
        allowed[i] = job.area->x0 <= ax && ax < job.area->x1 && job.area->y0 <= ay && ay < job.area->y1;
      } else if (!custom.empty()) {
        allowed[i] = custom[i * cus_ch] > 0.5f;
      }
    }
  }
  // A window with no pixel outside the hole (the whole canvas selected, a window that is the
  // selection itself): the solvers, the membrane fallback among them, would clear the hole
  // rather than fill it.
  if (std::ranges::all_of(out.hole, [](std::uint8_t h) { return h != 0; }))
    return std::unexpected(
        EngineError::failed("Content-Aware fill needs pixels outside the selection to sample from"));
  // Automatic sampling is the road's own, the one Edit › Fill takes.
  std::optional<std::vector<std::uint8_t>> sources;
  if (job.sampling != "auto") sources = std::move(allowed);
  auto filled = ctx.stage(job.label, 0.05f, 1.0f, [&](const InterruptCheck& stop, const ProgressSink& sink) {
    return fill_cmds::content_aware_pixels(job.width, job.height, job.channels, out.before, out.hole,
                                           std::move(sources), job.fill, Interrupt{stop, sink});
  });
  if (!filled) {
    if (filled.error().kind == content_aware::FillError::Kind::Cancelled)
      return std::unexpected(EngineError::cancelled());
    return std::unexpected(caf_memory(filled.error().message()));
  }
  out.filled = std::move(*filled);
  return out;
}

// What the fill's step made: the layer written and the number of selected pixels filled.
struct CafWritten {
  LayerId layer;
  std::size_t filled = 0;
};

// Writes the fill into the document's copy: into the layer, a duplicate of it or a new
// layer, blending by the selection's coverage.
std::expected<LayerId, EngineError> caf_write(Document& d, std::optional<LayerId>& active, const CafJob& job,
                                              const CafPlanes& planes) {
  const std::size_t n = job.width * job.height, ch = job.channels;
  const Layer* src = d.layer(job.layer);
  if (src == nullptr) return std::unexpected(EngineError::no_such_layer(job.layer));
  if (job.output == "new") {
    const PixelFormat f{job.format.mode, job.format.sample, true};
    Layer layer = Layer::raster(d.next_layer_name("Content-Aware Fill"), f);
    const std::size_t fc = f.channels();
    std::vector<float> buf(n * fc, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
      if (!planes.hole[i]) continue;
      std::array<float, 4> rgba = to_rgba(job.format, std::span<const float>(planes.filled).subspan(i * ch, ch));
      rgba[3] *= planes.coverage[i];
      const std::vector<float> back = from_rgba(f, rgba);
      std::copy_n(back.begin(), fc, buf.begin() + static_cast<std::ptrdiff_t>(i * fc));
    }
    Surface& surface = layer.content.get<LayerContent::Raster>();
    if (auto w = surface.try_write_region(job.window, buf); !w) return std::unexpected(caf_memory(w.error().message()));
    surface.prune();
    const LayerId id = d.insert_above(job.layer, std::move(layer));
    active = id;
    return id;
  }
  LayerId target = job.layer;
  if (job.output == "duplicate") {
    Layer copy = *src;
    copy.reassign_ids();
    copy.name = d.copy_name(src->name);
    target = d.insert_above(job.layer, std::move(copy));
    active = target;
  }
  auto surface = commands::paint_surface(d, target);
  if (!surface) return std::unexpected(std::move(surface.error()));
  std::vector<float> out = planes.before;
  for (std::size_t i = 0; i < n; ++i) {
    const float c = planes.coverage[i];
    if (!(c > 0.0f)) continue;
    for (std::size_t k = 0; k < ch; ++k) {
      const float old = planes.before[i * ch + k];
      out[i * ch + k] = old + c * (planes.filled[i * ch + k] - old);
    }
  }
  if (auto w = (*surface)->try_write_region(job.window, out); !w) return std::unexpected(caf_memory(w.error().message()));
  return target;
}

// The fill and its write as an edit job on the copy of the document the command saw; the
// write is one pass with no cancel point of its own, so the cancel is read before and
// after it.
std::expected<CafWritten, EngineError> caf_edit(Document& d, std::optional<LayerId>& active, const CafJob& job,
                                                JobCtx& ctx) {
  auto planes = caf_work(job, ctx);
  if (!planes) return std::unexpected(std::move(planes.error()));
  if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
  auto layer = caf_write(d, active, job, *planes);
  if (!layer) return std::unexpected(std::move(layer.error()));
  if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
  CafWritten out{*layer, 0};
  for (std::uint8_t h : planes->hole) out.filled += h;
  return out;
}

json::Value caf_answer(const CafJob& job, const CafWritten& written) {
  return json::Value(json::Object{
      {"layer", json::Value(written.layer.value)},
      {"filled", json::Value(static_cast<std::uint64_t>(written.filled))},
      {"window", json::Value(json::Array{json::Value(job.window.x0), json::Value(job.window.y0),
                                         json::Value(static_cast<std::uint64_t>(job.width)),
                                         json::Value(static_cast<std::uint64_t>(job.height))})}});
}

CommandResult content_aware_fill_as(Session& s, const json::Value& params, std::string_view id, std::string_view label) {
  auto layer = pixel_layer(s);
  if (!layer) return std::unexpected(EngineError::failed(layer.error()));
  const DocState* st = s.active_state();
  const std::shared_ptr<const Document> doc = st->doc;
  if (!doc->selection) return std::unexpected(caf_bad(id, "no selection"));
  const Rect canvas = image_cmds::canvas_rect(*doc);
  const Rect region = Rect::intersect(doc->selection->content_bounds(), canvas);
  if (region.is_empty()) return std::unexpected(caf_bad(id, "the selection is outside the canvas"));
  const CafKeys keys = commands::read_keys<CafKeys>(params);
  const std::string* sampling_text = keys.sampling.value != nullptr ? keys.sampling.value->if_string() : nullptr;
  const std::string sampling = sampling_text != nullptr ? *sampling_text : "auto";
  const Surface* custom = keys.channel.value != nullptr ? caf_channel_mask(*doc, *keys.channel.value) : nullptr;
  std::optional<Rect> area;
  if (keys.area.given) {
    auto r = caf_rect_param(params, id);
    if (!r) return std::unexpected(std::move(r.error()));
    area = *r;
  }
  Rect window;
  if (sampling == "auto") {
    window = fill_cmds::sampling_window(region, canvas);
  } else if (sampling == "rectangular") {
    const json::Number* m = keys.margin.value != nullptr ? keys.margin.value->if_number() : nullptr;
    if (m != nullptr && std::isfinite(m->as_f64())) {
      const auto margin = static_cast<std::int64_t>(std::clamp(std::round(m->as_f64()), 0.0, 100000.0));
      window = caf_grow(region, margin);
    } else {
      window = fill_cmds::sampling_window(region, canvas);
    }
  } else if (sampling == "custom") {
    if (!area && custom == nullptr)
      return std::unexpected(caf_bad(id, "custom sampling needs `area` [x,y,w,h] or `channel` (alpha channel index or name)"));
    const Rect rect = area ? *area : custom->content_bounds();
    const Rect both = rect.is_empty() ? region
                                      : Rect{std::min(region.x0, rect.x0), std::min(region.y0, rect.y0),
                                             std::max(region.x1, rect.x1), std::max(region.y1, rect.y1)};
    window = caf_grow(both, 4);
  } else {
    return std::unexpected(caf_bad(id, "unknown sampling `" + sampling + "` (auto|rectangular|custom)"));
  }
  // A channel that names no alpha channel is refused (custom sampling without an area has
  // said so above), never read as left out.
  if (keys.channel.value != nullptr && custom == nullptr)
    return std::unexpected(caf_bad(id, "no alpha channel " + json::write_compact(*keys.channel.value)));
  window = Rect::intersect(window, canvas);
  if (window.is_empty()) window = Rect{0, 0, 0, 0};
  auto text_of = [](const SettingKey& k, std::string_view fallback) {
    const std::string* t = k.value != nullptr ? k.value->if_string() : nullptr;
    return t != nullptr ? *t : std::string(fallback);
  };
  content_aware::FillSettings fill;
  fill.color = content_aware::color_level(text_of(keys.color_adaptation, "default"));
  fill.angles = content_aware::rotation_level(text_of(keys.rotation_adaptation, "none"));
  auto flag_of = [](const SettingKey& k) {
    const bool* b = k.value != nullptr ? k.value->if_bool() : nullptr;
    return b != nullptr && *b;
  };
  fill.scale = flag_of(keys.scale);
  fill.mirror = flag_of(keys.mirror);
  fill.seed = 1;
  if (const json::Number* n = keys.seed.value != nullptr ? keys.seed.value->if_number() : nullptr;
      n != nullptr && n->is_integer())
    if (const std::optional<std::uint64_t> u = n->as_u64()) fill.seed = *u;
  const std::string output = keys.output.value == nullptr ? "current" : text_of(keys.output, "");
  if (output != "current" && output != "new" && output != "duplicate")
    return std::unexpected(caf_bad(id, "`output` must be current|new|duplicate"));
  const Layer* l = doc->layer(*layer);
  const Surface* px = l != nullptr ? l->surface() : nullptr;
  if (px == nullptr) return std::unexpected(EngineError::no_such_layer(*layer));
  auto size = fill_cmds::window_size(window);
  if (!size) return std::unexpected(std::move(size.error()));

  auto job = std::make_shared<CafJob>();
  job->label = std::string(label);
  job->layer = *layer;
  job->window = window;
  job->width = static_cast<std::size_t>(size->first);
  job->height = static_cast<std::size_t>(size->second);
  job->selection = std::make_shared<const Surface>(*doc->selection);
  job->format = px->format;
  job->channels = px->channels();
  job->sampling = sampling;
  job->area = area;
  if (custom != nullptr) job->custom = std::make_shared<const Surface>(*custom);
  job->fill = std::move(fill);
  job->output = output;
  job->doc = doc;
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  return jobs::edit_job(
      s, label,
      [job](Document& d, std::optional<LayerId>& active, JobCtx& ctx) { return caf_edit(d, active, *job, ctx); },
      [job](CafWritten written) { return CommandResult(caf_answer(*job, written)); });
}

std::expected<json::Value, EngineError> content_aware_fill(Session& s, const json::Value& params) {
  return content_aware_fill_as(s, params, kCafId, "Content-Aware Fill");
}

std::expected<json::Value, EngineError> delete_and_fill(Session& s, const json::Value&) {
  return content_aware_fill_as(s, json::Value(json::Object{{"sampling", json::Value("rectangular")}}), kDafId,
                               "Delete and Fill Selection");
}

}  // namespace

std::vector<CommandSpec> content_aware_fill_rows() {
  CommandSpec fill = commands::with_schema<CafKeys>(
      CommandSpec{kCafId, "Content-Aware Fill…", kCafMenu, {}, can_caf, content_aware_fill, std::nullopt, true, nullptr,
                  kFadeable | kAsksInForm | kTypedParams});
  fill.params = kCafSummary;
  return {fill, commands::with_schema<commands::NoParams>(CommandSpec{
                    kDafId, "Delete and Fill Selection", {}, {}, can_caf, delete_and_fill, std::nullopt, true, nullptr, 0})};
}

}  // namespace brevanto::edit_menu_cmds
