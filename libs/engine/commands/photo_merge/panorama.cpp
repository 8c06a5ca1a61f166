/*
 * Builds a layered panorama document from two or more images. The command reads its settings, has
 * the sources loaded and flattened to one shared pixel format, and packs both into a job. The job
 * registers the images, sizes a canvas, warps each placed image onto it and blends them or stacks
 * them as they are, checking for cancellation between stages. It never touches the session: the
 * finished document and a report go to a completion step, which adds the document and writes its
 * index into the report. The source loading also serves the HDR merge, and the command rows of the
 * folder are gathered at the end.
 */
#include "engine/commands/photo_merge/panorama.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

#include "compose/flatten/flatten.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/file/file_cmds.hpp"
#include "engine/commands/file/per_file.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/photo_merge/photo_images.hpp"
#include "format/store/input_file.hpp"
#include "engine/commands/photo_merge/seam_blend.hpp"
#include "engine/jobs/job_ctx.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/session.hpp"

namespace brevanto::photo_cmds {

namespace {

using commands::Param;
using commands::SettingKey;

constexpr std::string_view kId = "file.automate.vezuzovare";
constexpr std::array<std::string_view, 2> kMenu{"File", "Automate"};
constexpr std::string_view kNoMatch = "Vezuzovare couldn't find enough matching detail between the images";

// The keys as the handler reads them (each by its own rule); the record gives the form and
// the introspection.
struct VezuzovareKeys {
  SettingKey paths, input;
  commands::Setting<bool> use_open_documents{false};
  // The handler applies its own fallbacks for missing or wrongly typed values, so the defaults
  // declared here must match those passed to flag() and the "auto" in vezuzovare.
  commands::Setting<std::string> layout{"auto"};
  commands::Setting<bool> blend{true}, vignette_removal{false}, geometric_correction{false}, content_aware_fill{false};
  commands::Setting<double> focal_length{0};
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "paths",
                .shown = "[str]|folder",
                .own_type_rule = true,
                .takes = record::json_type::string | record::json_type::sequence},
          self.paths);
    v.hidden("input", self.input);
    v.opt("useOpenDocuments", self.use_open_documents);
    v.opt(Param{.key = "layout", .words = "auto|perspective|cylindrical|spherical|collage|reposition"}, self.layout);
    v.opt("blend", self.blend);
    v.opt("vignetteRemoval", self.vignette_removal);
    v.opt("geometricCorrection", self.geometric_correction);
    v.opt("contentAwareFill", self.content_aware_fill);
    v.opt(Param{.key = "focalLength", .shown = "mm=0 (35 mm equivalent; 0 = EXIF or estimated)"}, self.focal_length);
  }
};

constexpr std::string_view kSummary =
    R"({"paths":[str]|folder,"useOpenDocuments":bool=false,"layout":"auto|perspective|cylindrical|spherical|collage|reposition","blend":bool=true,"vignetteRemoval":bool=false,"geometricCorrection":bool=false,"contentAwareFill":bool=false,"focalLength":mm=0 (35 mm equivalent; 0 = EXIF or estimated)} → new document, one masked layer per image)";

// A JSON boolean, else the fallback.
bool flag(const SettingKey& k, bool fallback) {
  // A value of another type, such as 1 or "true", counts as not given and yields the fallback.
  const bool* b = k.value != nullptr ? k.value->if_bool() : nullptr;
  return b != nullptr ? *b : fallback;
}

// The keys load_sources reads, whatever command passes them.
struct SourceKeys {
  // A small record of its own lets any command hand over its whole parameter object, whatever
  // other keys it holds.
  SettingKey paths, input, use_open_documents;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "paths",
                .own_type_rule = true,
                .takes = record::json_type::string | record::json_type::sequence},
          self.paths)
        .opt("input", self.input)
        .opt("useOpenDocuments", self.use_open_documents);
  }
};

std::int64_t total_order_key(double v) {
  const auto bits = std::bit_cast<std::int64_t>(v);
  return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

// Writes the fewest digits that read back as the same double, so 31000.0 prints as "31000" without
// trailing zeros. The buffer is larger than the longest such text.
std::string shortest(double v) {
  std::array<char, 64> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  return std::string(buf.data(), r.ptr);
}

// Measured values may be NaN or infinite, which JSON cannot hold, so they are reported as null.
json::Value finite_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

double seconds_since(std::chrono::steady_clock::time_point start) {
  const auto now = std::chrono::steady_clock::now();
  return now < start ? 0.0 : std::chrono::duration<double>(now - start).count();
}

// Grey-like modes share a grey working space. Other modes, CMYK and Lab among them, are worked on
// as RGB.
ColorMode working_mode(ColorMode m) {
  switch (m) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
      return ColorMode::Grayscale;
    default:
      return ColorMode::Rgb;
  }
}

}  // namespace

// Gathers the open documents first, if asked for, and then the files, in that order. The first
// entry sets the pixel format and the profile for the whole set, so the order of the sources
// matters to the result. One file that cannot be read or imported fails the whole call.
std::expected<Loaded, EngineError> load_sources(const Session& s, const json::Value& params, std::string_view id) {
  const SourceKeys keys = commands::read_keys<SourceKeys>(params);
  std::vector<std::pair<std::string, std::shared_ptr<const Document>>> docs;
  // The shared pointers keep these documents alive for the flattening below without copying their
  // pixels.
  if (flag(keys.use_open_documents, false))
    for (const DocState& st : s.docs) docs.emplace_back(st.doc->name, st.doc);
  // "input" only when "paths" is not there at all (a null "paths" names no files).
  const json::Value* list = keys.paths.given ? keys.paths.value : keys.input.value;
  std::vector<std::string> files;
  if (list != nullptr) {
    // An empty text (a form's cleared field) names no folder: the open documents alone,
    // or the "pass paths" refusal, rather than a failed read of "".
    if (const std::string* folder = list->if_string(); folder != nullptr && !folder->empty()) {
      auto listed = file_cmds::list_images(*folder);
      if (!listed) return std::unexpected(std::move(listed.error()));
      files = std::move(*listed);
    } else if (const json::Array* a = list->if_array()) {
      // Entries that are not text, or are empty, are passed over; the callers' check for two
      // sources catches a list that ends up too short.
      for (const json::Value& e : *a)
        if (const std::string* p = e.if_string(); p != nullptr && !p->empty()) files.push_back(*p);
    }
  }
  for (const std::string& path : files) {
    // Files named in parameters are outside input: read only inside the session's read
    // roots when a front end serving other callers set them, regular files of bounded size.
    auto bytes = file_cmds::read_input_file(s.read_roots, path);
    if (!bytes) return std::unexpected(EngineError::failed(path + ": " + bytes.error()));
    // Both kinds of separator are cut, so "scans/a.tif" and "scans\a.tif" are both named "a.tif".
    // A path without one is used whole.
    const std::size_t cut = path.find_last_of("/\\");
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    auto doc = file_cmds::import(name, *bytes);
    if (!doc) return std::unexpected(std::move(doc.error()));
    docs.emplace_back(name, std::make_shared<const Document>(std::move(*doc)));
  }
  if (docs.empty())
    return std::unexpected(
        EngineError::invalid_params(id, "pass \"paths\" (files or a folder) or \"useOpenDocuments\": true"));
  Loaded out;
  const Document& first = *docs.front().second;
  // The same format is used to flatten each source, so samples of different images can be compared
  // and blended directly.
  out.format = PixelFormat{working_mode(first.mode), first.depth, true};
  // CMYK and Lab sources are converted to RGB, which their own profile would not describe, so the
  // profile is left empty for them.
  if (first.mode != ColorMode::Cmyk && first.mode != ColorMode::Lab) out.profile = first.icc_profile;
  for (auto& [name, doc] : docs) {
    Source src;
    // Missing or unreadable EXIF is no error. The camera fields stay unset, and the callers fall
    // back to estimates.
    if (doc->metadata.exif)
      if (auto camera = exif::read(*doc->metadata.exif)) src.camera = *camera;
    auto flat = flatten_to_surface(doc, out.format, std::nullopt);
    if (!flat)
      return std::unexpected(EngineError::failed("not enough memory for Vezuzovare (" + flat.error().message() +
                                                 "); the document was not changed"));
    src.surface = std::move(*flat);
    src.name = name;
    src.width = doc->width;
    src.height = doc->height;
    out.sources.push_back(std::move(src));
  }
  return out;
}

// Turns the bounds of the placed images into a whole-pixel canvas and the shift that moves them
// onto it. Bounds from -12.3 to 100.2 give a width of 101 + 13 = 114 and a shift of 13, which puts
// the left edge at 0.7.
std::expected<PanoramaCanvas, EngineError> panorama_canvas(double min_x, double min_y, double max_x, double max_y) {
  const double w = std::ceil(max_x) - std::floor(min_x), h = std::ceil(max_y) - std::floor(min_y);
  // The limits are written as negated comparisons so that NaN fails them as well. Both the sides
  // and the area are bounded: 30000 by 30000 passes the side limit but is refused at 900 million
  // pixels.
  if (!std::isfinite(w) || !std::isfinite(h) || !(w * h <= 600000000.0) || !(w <= 30000.0) || !(h <= 30000.0))
    return std::unexpected(
        EngineError::failed("the panorama would be " + shortest(w) + "\u00d7" + shortest(h) + " px; try another layout"));
  return PanoramaCanvas{std::max(w, 0.0), std::max(h, 0.0), -std::floor(min_x), -std::floor(min_y)};
}

namespace {

// Declared ahead because vezuzovare_job, which wraps it to catch failed allocations, comes before
// its body.
std::expected<std::pair<Document, json::Value>, EngineError> run_job(const VezuzovareJob& job, const JobCtx& ctx);

}  // namespace

std::expected<std::pair<Document, json::Value>, EngineError> vezuzovare_job(const VezuzovareJob& job,
                                                                            const JobCtx& ctx) {
  // The working planes of the registration, the edge fill and the blend's accumulators are
  // allocated as they come; a canvas the memory cannot hold ends the job with the memory
  // message instead of taking the program down.
  try {
    return run_job(job, ctx);
  } catch (const std::bad_alloc&) {
    return std::unexpected(EngineError::failed(
        "not enough memory for Vezuzovare (the working buffers could not be allocated); the document was not changed"));
  }
}

namespace {

// Works from the job's own surfaces and settings and returns the document with its report. Two
// index spaces run through it: i counts the job's sources, while k counts the placed ones, so
// warped[k] and the blended layer k both belong to source placed[k].
std::expected<std::pair<Document, json::Value>, EngineError> run_job(const VezuzovareJob& job, const JobCtx& ctx) {
  // 1. to 4. Registration.
  ctx.progress("Vezuzovare: aligning images", 0.0f);
  // A focal length from the user wins. Otherwise the median of the positive EXIF values is taken,
  // the upper one for an even count: 24 and 35 give 35. With none known, registration gets the
  // flag 0.
  std::optional<double> focal = job.focal_length;
  if (!focal) {
    std::vector<double> known;
    for (const Source& s : job.sources)
      if (s.camera.focal_length_35mm && *s.camera.focal_length_35mm > 0.0) known.push_back(*s.camera.focal_length_35mm);
    std::stable_sort(known.begin(), known.end(),
                     [](double a, double b) { return total_order_key(a) < total_order_key(b); });
    if (!known.empty()) focal = known[known.size() / 2];
  }
  std::vector<RegSource> images;
  // The registration inputs point at the job's surfaces, so the sources must not be moved or
  // resized while images is in use.
  for (const Source& s : job.sources)
    images.push_back({&s.surface, Rect{0, 0, static_cast<std::int32_t>(s.width), static_cast<std::int32_t>(s.height)}});
  const std::optional<panorama::Alignment> aligned =
      register_(images, job.layout, std::nullopt, job.geometric_correction, focal ? 1 : 0, focal.value_or(0.0));
  if (!aligned) return std::unexpected(EngineError::failed(std::string(kNoMatch)));
  const double t_register = seconds_since(job.started);
  if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
  // 6. to 10. The canvas.
  ctx.progress("Vezuzovare: warping images", 0.35f);
  std::vector<std::size_t> placed, failed;
  // An image that found no place does not fail the job. It is left out of the document and named
  // under "failed" in the report.
  for (std::size_t i = 0; i < job.sources.size(); ++i)
    (i < aligned->placements.size() && aligned->placements[i] ? placed : failed).push_back(i);
  // The bounds start inverted, so the first placed image sets them. If no image was placed, the
  // width works out as minus infinity and panorama_canvas refuses it.
  constexpr double kBig = std::numeric_limits<double>::max();
  double min_x = kBig, min_y = kBig, max_x = -kBig, max_y = -kBig;
  for (std::size_t i : placed) {
    const auto b = aligned->placements[i]->bounds(static_cast<double>(job.sources[i].width),
                                                  static_cast<double>(job.sources[i].height));
    // fmin and fmax ignore a NaN operand, so one undefined bound does not wipe out the others.
    min_x = std::fmin(min_x, b[0]);
    min_y = std::fmin(min_y, b[1]);
    max_x = std::fmax(max_x, b[2]);
    max_y = std::fmax(max_y, b[3]);
  }
  auto size = panorama_canvas(min_x, min_y, max_x, max_y);
  if (!size) return std::unexpected(std::move(size.error()));
  // These casts rely on panorama_canvas having limited both sides to 30000.
  const auto W = static_cast<std::int32_t>(size->width), H = static_cast<std::int32_t>(size->height);
  const Rect canvas{0, 0, W, H};
  // 11. Warping.
  std::vector<Surface> warped;
  for (std::size_t k = 0; k < placed.size(); ++k) {
    if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
    // Warping takes the progress from 0.35 to 0.6: the third of five images reports 0.35 + 0.25 *
    // 2 / 5 = 0.45.
    ctx.progress("", std::min(1.0f, 0.35f + 0.25f * static_cast<float>(k) / static_cast<float>(std::max<std::size_t>(placed.size(), 1))));
    const Source& src = job.sources[placed[k]];
    // The canvas shift is part of each warp, so the results share canvas coordinates and can be
    // stacked without further offsets.
    auto w = warp_placed(src.surface, Rect{0, 0, static_cast<std::int32_t>(src.width), static_cast<std::int32_t>(src.height)},
                         *aligned->placements[placed[k]], transform::Interp::Bicubic, size->dx, size->dy);
    if (!w) return std::unexpected(std::move(w.error()));
    warped.push_back(std::move(*w));
  }
  const double t_warp = seconds_since(job.started);
  if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
  // 13. to 17. The document.
  ctx.progress("Vezuzovare: blending images", 0.6f);
  Document doc = Document::create(job.name, static_cast<std::uint32_t>(W), static_cast<std::uint32_t>(H), job.mode, job.depth);
  doc.icc_profile = job.profile;
  const PixelFormat format{job.mode, job.depth, true};
  // seam_order works on the warped list, so the reference, a source index, is translated into its
  // position among the placed images. If it is not among them, the first placed image serves as
  // anchor.
  std::size_t anchor = 0;
  for (std::size_t k = 0; k < placed.size(); ++k)
    if (placed[k] == aligned->reference) {
      anchor = k;
      break;
    }
  // Without blending the report carries an empty object here, as no gains were measured.
  json::Value photometric{json::Object{}};
  if (job.blend) {
    const std::vector<std::size_t> order = seam_order(warped, anchor);
    std::optional<SourceGeometry> geometry;
    // The geometry is needed for vignette removal only. It lists the placed images in the same
    // order as warped and carries the same shift, so canvas positions can be traced back to places
    // in a source.
    if (job.vignette_removal) {
      SourceGeometry g;
      for (std::size_t i : placed) {
        g.placements.push_back(*aligned->placements[i]);
        g.sizes.emplace_back(job.sources[i].width, job.sources[i].height);
      }
      g.offset = {size->dx, size->dy};
      geometry = std::move(g);
    }
    auto blended = seam_blend(warped, canvas, order, true, true, geometry);
    if (!blended) return std::unexpected(std::move(blended.error()));
    for (std::size_t k = 0; k < placed.size(); ++k) {
      Layer layer = Layer::raster(job.sources[placed[k]].name, format);
      // The pixels are moved out of the blend result, and the blend's second surface becomes the
      // layer's mask. The seams therefore stay editable in the document instead of being cut into
      // the pixels.
      layer.content.get<Surface>() = std::move(blended->layers[k].first);
      LayerMask mask = LayerMask::hide_all();
      mask.surface = std::move(blended->layers[k].second);
      layer.mask = std::move(mask);
      doc.layers.push_back(std::move(layer));
    }
    json::Array gains;
    for (const auto& g : blended->gains) {
      json::Array per;
      for (float v : g) per.push_back(finite_or_null(v));
      gains.push_back(json::Value(std::move(per)));
    }
    photometric = json::Value(json::Object{
        {"gains", json::Value(std::move(gains))},
        {"vignette", json::Value(json::Array{finite_or_null(blended->vignette.first), finite_or_null(blended->vignette.second)})}});
    if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
    // The fill works from the blended composite, so the setting has no effect when blending is
    // off. Its layer is added after the image layers.
    if (job.content_aware_fill) {
      ctx.progress("Vezuzovare: filling edges", 0.85f);
      Layer fill = Layer::raster("Content-Aware Fill", format);
      fill.content.get<Surface>() = content_aware_fill(blended->composite, canvas);
      doc.layers.push_back(std::move(fill));
    }
  } else {
    // Without blending, the warped images become plain layers without masks.
    for (std::size_t k = 0; k < placed.size(); ++k) {
      Layer layer = Layer::raster(job.sources[placed[k]].name, format);
      layer.content.get<Surface>() = std::move(warped[k]);
      doc.layers.push_back(std::move(layer));
    }
  }
  if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
  ctx.progress("", 1.0f);
  // 19. The report.
  double longest = 0.0;
  // The longest side is taken over all sources, including those that were not placed.
  for (const Source& s : job.sources)
    longest = std::max({longest, static_cast<double>(s.width), static_cast<double>(s.height)});
  json::Array pairs, placed_names, failed_names;
  for (const auto& [i, j, n] : aligned->edges)
    pairs.push_back(json::Value(json::Array{json::Value(std::uint64_t{i}), json::Value(std::uint64_t{j}),
                                            json::Value(std::uint64_t{n})}));
  for (std::size_t i : placed) placed_names.push_back(json::Value(job.sources[i].name));
  for (std::size_t i : failed) failed_names.push_back(json::Value(job.sources[i].name));
  const double total = seconds_since(job.started);
  // The index is not known until the document joins the session, so "document" stays null here and
  // the completion step fills it in. The focal length is converted from pixels to a 36 mm wide
  // frame: 4000 pixels on a longest side of 6000 give 24.
  json::Value report(json::Object{
      {"document", json::Value()},
      {"layout", json::Value(std::string(panorama::layout_name(aligned->layout)))},
      {"reference", json::Value(aligned->reference < job.sources.size() ? job.sources[aligned->reference].name : std::string())},
      {"focalLength35", finite_or_null(aligned->focal / longest * 36.0)},
      {"geometricK1", finite_or_null(aligned->distortion)},
      {"rms", finite_or_null(aligned->rms)},
      {"pairs", json::Value(std::move(pairs))},
      {"placed", json::Value(std::move(placed_names))},
      {"failed", json::Value(std::move(failed_names))},
      {"width", json::Value(static_cast<std::uint64_t>(W))},
      {"height", json::Value(static_cast<std::uint64_t>(H))},
      {"layers", json::Value(static_cast<std::uint64_t>(doc.layers.size()))},
      {"photometric", std::move(photometric)},
      {"ms", json::Value(json::Object{{"register", finite_or_null(t_register * 1000.0)},
                                      {"warp", finite_or_null((t_warp - t_register) * 1000.0)},
                                      {"total", finite_or_null(total * 1000.0)}})}});
  return std::pair{std::move(doc), std::move(report)};
}

}  // namespace

// Does its checks and the loading on the calling side, since both need the session, and leaves the
// long work to the job. Settings of the wrong type fall back to their defaults, but an unknown
// layout word is refused.
std::expected<json::Value, EngineError> vezuzovare(Session& s, const json::Value& params) {
  const auto started = std::chrono::steady_clock::now();
  const VezuzovareKeys keys = commands::read_keys<VezuzovareKeys>(params);
  const std::string* layout_name = keys.layout.value != nullptr ? keys.layout.value->if_string() : nullptr;
  const std::string layout_text = layout_name != nullptr ? *layout_name : std::string("auto");
  // The layout is parsed before the sources are loaded, so a misspelt word is refused without
  // reading a single file.
  const std::optional<panorama::Layout> layout = panorama::parse_layout(layout_text);
  if (!layout)
    return std::unexpected(EngineError::invalid_params(
        kId, "unknown layout `" + layout_text + "` (auto|perspective|cylindrical|spherical|collage|reposition)"));
  // The lambda below holds a copy of this shared pointer, which keeps the sources alive for as
  // long as the job may run.
  auto job = std::make_shared<VezuzovareJob>();
  job->started = started;
  job->layout = *layout;
  job->blend = flag(keys.blend, true);
  job->vignette_removal = flag(keys.vignette_removal, false);
  job->geometric_correction = flag(keys.geometric_correction, false);
  job->content_aware_fill = flag(keys.content_aware_fill, false);
  auto loaded = load_sources(s, params, kId);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  if (loaded->sources.size() < 2)
    return std::unexpected(EngineError::invalid_params(kId, "Vezuzovare needs two or more images"));
  // Zero, a negative number or another type leaves the focal length unset, and run_job then looks
  // to the EXIF values.
  if (const json::Number* n = keys.focal_length.value != nullptr ? keys.focal_length.value->if_number() : nullptr;
      n != nullptr && n->as_f64() > 0.0)
    job->focal_length = n->as_f64();
  // The number follows the count of open documents: with two open, the new one is
  // "Untitled_Panorama3".
  job->name = "Untitled_Panorama" + std::to_string(s.docs.size() + 1);
  job->profile = loaded->profile;
  job->depth = loaded->format.sample;
  job->mode = loaded->format.mode;
  // Moved last, after the count check and the reads of the format and profile; the job now owns
  // the flattened surfaces.
  job->sources = std::move(loaded->sources);
  // The first function does the work and sees no session. The second receives the session as its
  // own argument and runs on the finished result, so a failed or cancelled job adds no document.
  return jobs::run(
      s, "Vezuzovare", false, [job](JobCtx& ctx) { return vezuzovare_job(*job, ctx); },
      [](Session& s2, std::pair<Document, json::Value> result) -> CommandResult {
        const std::size_t index = s2.add_document(std::move(result.first));
        json::Value report = std::move(result.second);
        // Replaces the null that run_job left under this key.
        if (json::Object* o = report.if_object()) o->insert_or_assign("document", json::Value(std::uint64_t{index}));
        return report;
      });
}

// Gathers the rows of all three photo commands; the other two are built next to their handlers. A
// new command of this folder has to be added here to be listed with them.
std::vector<CommandSpec> specs() {
  CommandSpec row{.id = kId,
                  .label = "Vezuzovare…",
                  .menu = kMenu,
                  .params = kSummary,
                  .enabled = brush_cmds::always,
                  .run = vezuzovare,
                  .shortcut = std::nullopt,
                  .recordable = true,
                  .schema = nullptr,
                  .traits = 0};
  return {commands::with_summary(commands::with_schema<VezuzovareKeys>(row), kSummary), merge_to_hdr_row(),
          crop_and_straighten_row()};
}

}  // namespace brevanto::photo_cmds
