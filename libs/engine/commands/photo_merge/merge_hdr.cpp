// Rudov oz ADO Diz ("file.automate.mergeToHdrPro"): two or more bracketed exposures (files,
// a folder or the open documents) aligned, merged into one radiance image and added as a
// new document "Untitled_HDR{n}": 32-bit linear in the built-in linear sRGB profile, or tone
// mapped to 16 or 8 bits. Runs to completion in the command; the merge's loops use the pool.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "algo/exposure_merge/hdr.hpp"
#include "cms/builtin/builtin.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/photo_merge/panorama.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::photo_cmds {

namespace {

constexpr std::string_view kHdrId = "file.automate.mergeToHdrPro";
constexpr std::array<std::string_view, 2> kHdrMenu{"File", "Automate"};
constexpr std::string_view kHdrSummary =
    R"({"paths":[str]|folder,"useOpenDocuments":bool=false,"exposures":[ev]? (default EXIF, else estimated),"align":bool=true,"removeGhosts":bool=false,"ghostBase":int?,"mode":"32|16|8","method":"localAdaptation|exposureGamma|highlightCompression|equalizeHistogram","radius":1..500=7,"strength":0.1..4=0.52,"gamma":0.1..2=1,"exposure":-5..5=0,"detail":-100..300=30,"shadow":-100..100=0,"highlight":-100..100=0,"vibrance":-100..100=0,"saturation":-100..100=20} → new document (32-bit linear, or tone-mapped 16/8-bit))";

// The keys as the handler reads them; the sources' keys are source loading's.
struct HdrKeys {
  // Kept as raw JSON so that the handler can tell a wrong type from a missing key. The two source
  // keys are held here for checking; load_sources reads them again from the parameters.
  std::optional<json::Value> paths, input;
  bool use_open_documents = false;
  std::optional<json::Value> exposures;
  bool align = true;
  bool remove_ghosts = false;
  std::optional<json::Value> ghost_base, mode, method;
  // Left empty when not given. The defaults are filled in at tone mapping, so a 32-bit merge never
  // needs them.
  std::optional<double> radius, strength, gamma, exposure, detail, shadow, highlight, vibrance, saturation;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    using commands::Param;
    v.opt(Param{.key = "paths",
                .shown = "[str]|folder",
                .takes = record::json_type::string | record::json_type::sequence},
          self.paths);
    // Stands in for "paths" in load_sources when "paths" is not given at all.
    v.hidden("input", self.input);
    v.opt("useOpenDocuments", self.use_open_documents);
    v.opt(Param{.key = "exposures", .shown = "[ev]", .takes = record::json_type::sequence},
          self.exposures);
    v.opt("align", self.align);
    v.opt("removeGhosts", self.remove_ghosts);
    v.opt(Param{.key = "ghostBase", .shown = "int", .takes = record::json_type::number},
          self.ghost_base);
    // A text or a number of bits.
    v.opt(Param{.key = "mode",
                .shown = R"("32|16|8")",
                .bare = true,
                .takes = record::json_type::string | record::json_type::number},
          self.mode);
    v.opt(
        Param{.key = "method",
              .shown = R"("localAdaptation|exposureGamma|highlightCompression|equalizeHistogram")",
              .bare = true,
              .takes = record::json_type::string},
        self.method);
    // These ranges are repeated in the clamps of the local adaptation branch in merge_to_hdr; a
    // change here has to be made there too.
    v.opt(Param{.key = "radius", .min = 1, .max = 500}, self.radius);
    v.opt(Param{.key = "strength", .min = 0.1, .max = 4}, self.strength);
    v.opt(Param{.key = "gamma", .min = 0.1, .max = 2}, self.gamma);
    v.opt(Param{.key = "exposure", .min = -5, .max = 5}, self.exposure);
    v.opt(Param{.key = "detail", .min = -100, .max = 300}, self.detail);
    v.opt(Param{.key = "shadow", .min = -100, .max = 100}, self.shadow);
    v.opt(Param{.key = "highlight", .min = -100, .max = 100}, self.highlight);
    v.opt(Param{.key = "vibrance", .min = -100, .max = 100}, self.vibrance);
    v.opt(Param{.key = "saturation", .min = -100, .max = 100}, self.saturation);
  }
};

EngineError bad(std::string_view message) { return EngineError::invalid_params(kHdrId, message); }

// Orders doubles by their bit patterns, which gives a total order even with NaN, where a plain <
// would break the sort's rules. Non-negative values keep their bits as the key and negative ones
// are mirrored: -0.0 gets the key -1, just below +0.0 with 0.
bool less64(double a, double b) {
  std::int64_t x, y;
  std::memcpy(&x, &a, 8);
  std::memcpy(&y, &b, 8);
  const auto key = [](std::int64_t i) { return i < 0 ? std::numeric_limits<std::int64_t>::min() - i - 1 : i; };
  return key(x) < key(y);
}

// A whole, non-negative JSON number.
std::optional<std::uint64_t> index_of(const std::optional<json::Value>& v) {
  const json::Number* n = v ? v->if_number() : nullptr;
  if (n == nullptr) return std::nullopt;
  const double d = n->as_f64();
  // The negated test also turns away NaN. Up to 9e15 a double still holds whole numbers exactly,
  // so the cast loses nothing: 3.0 gives 3, while 2.5 and -1 give no index.
  if (!(d >= 0) || d != std::floor(d) || d > 9e15) return std::nullopt;
  return static_cast<std::uint64_t>(d);
}

// The mode's text: a string as it is, a whole non-negative number in decimal, else "32".
std::string mode_text(const std::optional<json::Value>& v) {
  // The number 16 and the text "16" both give "16". A fraction such as 16.5 or a negative number
  // is no index and falls through to "32".
  if (v)
    if (const std::string* s = v->if_string()) return *s;
  if (const auto i = index_of(v)) return std::to_string(*i);
  return "32";
}

// The reduced luminance image of one working buffer.
std::vector<float> reduced(const std::vector<float>& px, std::size_t w, std::size_t h, std::size_t f, std::size_t rw,
                           std::size_t rh) {
  // Sums are kept in double so that adding many small samples into one cell does not lose
  // precision.
  std::vector<double> sum(rw * rh, 0.0);
  std::vector<std::uint32_t> count(rw * rh, 0);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const float* p = &px[(y * w + x) * 4];
      // Each f by f block of pixels falls into one cell: with f = 3, the pixel at x = 7, y = 4
      // goes to column 2 of row 1.
      const std::size_t c = (y / f) * rw + x / f;
      // The weights 54, 183 and 19 add up to 256, so a pixel of 1, 1, 1 keeps a luminance of 1.
      sum[c] += (54.0 * p[0] + 183.0 * p[1] + 19.0 * p[2]) / 256.0;
      ++count[c];
    }
  std::vector<float> out(rw * rh);
  // Blocks on the right and bottom edges may hold fewer pixels, so each cell is divided by its own
  // count. The lower bound of 1 keeps an empty cell from dividing by zero.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(sum[i] / std::max<std::uint32_t>(count[i], 1));
  return out;
}

}  // namespace

// Loads the sources, finds one linear exposure factor per image, shifts the images onto a
// reference, merges them and builds the document. Adding that document near the end is the one
// change to the session, so a refusal on the way leaves it as it was. The working buffers take 16
// bytes per pixel and exposure: three exposures of 24 megapixels need about 1.15 GB.
std::expected<json::Value, EngineError> merge_to_hdr(Session& s, const json::Value& params) {
  const auto started = std::chrono::steady_clock::now();
  auto keys = commands::read_params<HdrKeys>(params, kHdrId, true);
  if (!keys) return std::unexpected(std::move(keys.error()));
  // The files are a list or a folder, the ghost base an image index: a given value of
  // another JSON type is refused, never passed over as left out.
  if (keys->paths && !keys->paths->is_null() && !keys->paths->is_string() && !keys->paths->is_array())
    return std::unexpected(bad(commands::invalid_type_text("paths", *keys->paths, "a string or a sequence")));
  if (keys->ghost_base)
    if (auto why = commands::type_refusal(commands::ParamField::Kind::Number, "ghostBase", *keys->ghost_base))
      return std::unexpected(bad(*why));
  // 2. to 5.
  auto loaded = load_sources(s, params, kHdrId);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  std::vector<Source>& sources = loaded->sources;
  const std::size_t n = sources.size();
  if (n < 2) return std::unexpected(bad("Rudov oz ADO Diz needs two or more exposures"));
  const std::size_t w = sources[0].width, h = sources[0].height;
  // The merge and the alignment address the images by one shared pixel index, so a differing size
  // cannot be accepted.
  for (const Source& src : sources)
    if (src.width != w || src.height != h)
      return std::unexpected(EngineError::failed("the exposures must have the same pixel dimensions"));
  // The upper limit lets both sides fit the 32-bit coordinates of the rectangle below.
  if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff)
    return std::unexpected(EngineError::failed("the exposures must have the same pixel dimensions"));
  const Rect rect{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
  std::vector<std::vector<float>> buffers(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The pixels are read as groups of four floats and copied into a flat buffer, because the
    // estimate and the merge take plain spans of floats.
    std::vector<std::array<float, 4>> rgba(w * h);
    sources[i].surface.read_rgba_into(rect, rgba);
    buffers[i].resize(w * h * 4);
    std::memcpy(buffers[i].data(), rgba.data(), buffers[i].size() * sizeof(float));
  }
  // 6. and 7. The exposures.
  std::vector<double> exposures;
  std::string source_word;
  if (keys->exposures && keys->exposures->is_array()) {
    const json::Array& evs = *keys->exposures->if_array();
    if (evs.size() != n) return std::unexpected(bad("`exposures` needs one EV value per image"));
    // An EV is a power of two: -2, 0 and 2 become the factors 0.25, 1 and 4. An entry that is not
    // a number counts as 0 EV, factor 1.
    for (const json::Value& v : evs) exposures.push_back(v.is_number() ? std::exp2(v.if_number()->as_f64()) : 1.0);
    source_word = "params";
  } else if (sources[0].camera.exposure) {
    // Camera data is used for the whole set or not at all. One image without an exposure clears
    // the list, which leaves source_word empty and leads to the estimate below, since measured and
    // guessed factors would not share a scale.
    for (const Source& src : sources) {
      if (!src.camera.exposure) {
        exposures.clear();
        break;
      }
      const double iso = src.camera.iso.value_or(100.0);
      // Light falls with the square of the f-number: an exposure of 0.02 at ISO 200 and f/4 gives
      // 0.02 * 2 / 16 = 0.0025. The floor of 0.1 prevents a division by zero, and without an
      // f-number the divisor is 1.
      const double a = src.camera.f_number ? std::pow(std::max(*src.camera.f_number, 0.1), 2.0) : 1.0;
      exposures.push_back(*src.camera.exposure * iso / 100.0 / a);
    }
    if (!exposures.empty()) source_word = "exif";
  }
  // An empty word means that neither the parameters nor the camera data gave a full set of
  // exposures.
  if (source_word.empty()) {
    std::vector<std::span<const float>> views(buffers.begin(), buffers.end());
    exposures = hdr::estimate_exposures(views);
    source_word = "estimated";
  }
  // Extreme EVs end here: 5000 overflows to infinity and -2000 underflows to 0. The sort, the
  // merge and the logarithms of the report count on positive, finite factors.
  for (const double e : exposures)
    if (!std::isfinite(e) || !(e > 0)) return std::unexpected(bad("exposures must be positive"));
  // 8. The alignment reference: the middle of the exposure order.
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  // Sorts indices, so exposures, buffers and offsets stay in source order. Equal exposures keep
  // the order in which the sources were loaded.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return less64(exposures[a], exposures[b]); });
  // With three images this is the middle exposure; with an even count it is the upper of the two
  // middle ones, so of two images the one with the larger factor.
  const std::size_t ref = order[n / 2];
  // 9. Alignment.
  std::vector<std::pair<std::int32_t, std::int32_t>> offsets(n, {0, 0});
  if (keys->align) {
    // The factor is the longer side over 1536, rounded up, so the search runs on an image of at
    // most 1536 pixels a side. For 6000 by 4000 it is 4, which gives 1500 by 1000.
    const std::size_t f = std::max<std::size_t>(1, (std::max(w, h) + 1535) / 1536);
    const std::size_t rw = (w + f - 1) / f, rh = (h + f - 1) / f;
    const std::vector<float> reference = reduced(buffers[ref], w, h, f, rw, rh);
    for (std::size_t i = 0; i < n; ++i) {
      if (i == ref) continue;
      const auto [dx, dy] = hdr::mtb_offset(rw, rh, reference, reduced(buffers[i], w, h, f, rw, rh), 5);
      // The offset was measured in reduced pixels and is scaled back, so shifts come in steps of
      // f: 3 with f = 4 is 12 full pixels.
      const std::int64_t sx = std::int64_t(dx) * std::int64_t(f), sy = std::int64_t(dy) * std::int64_t(f);
      offsets[i] = {static_cast<std::int32_t>(sx), static_cast<std::int32_t>(sy)};
      if (sx == 0 && sy == 0) continue;
      // The shifted image needs its own buffer, because writing in place would overwrite pixels
      // that are still to be read.
      std::vector<float> shifted(buffers[i].size());
      for (std::size_t y = 0; y < h; ++y) {
        // The source row is clamped to the image, so the uncovered border repeats the edge: with
        // sy = 12, row 5 asks for row -7 and gets row 0.
        const auto oy = static_cast<std::size_t>(std::clamp<std::int64_t>(std::int64_t(y) - sy, 0, std::int64_t(h) - 1));
        for (std::size_t x = 0; x < w; ++x) {
          const auto ox = static_cast<std::size_t>(std::clamp<std::int64_t>(std::int64_t(x) - sx, 0, std::int64_t(w) - 1));
          std::memcpy(&shifted[(y * w + x) * 4], &buffers[i][(oy * w + ox) * 4], 4 * sizeof(float));
        }
      }
      buffers[i] = std::move(shifted);
    }
  }
  // 10. and 11. The merge.
  hdr::MergeOptions options;
  // An index past the last image is refused. A negative or fractional number is no index and
  // leaves the option unset, as if the key were missing.
  if (const auto base = index_of(keys->ghost_base)) {
    if (*base >= n) return std::unexpected(bad("`ghostBase` is an image index"));
    options.ghost_base = static_cast<std::size_t>(*base);
  }
  options.exposures = exposures;
  options.remove_ghosts = keys->remove_ghosts;
  // These views point into the buffers, so they can be taken only now that alignment has finished
  // replacing them.
  std::vector<std::span<const float>> views(buffers.begin(), buffers.end());
  hdr::Merged merged = hdr::merge(w, h, views, options);
  buffers = {};
  // 12. to 15. The output pixels.
  const std::string mode = mode_text(keys->mode);
  SampleType depth;
  if (mode == "32") depth = SampleType::F32;
  else if (mode == "16") depth = SampleType::U16;
  else if (mode == "8") depth = SampleType::U8;
  else return std::unexpected(bad("`mode` must be 32|16|8, not " + mode));
  std::vector<float> out = merged.pixels;
  // A 32-bit result keeps the merged radiance as it is, and the method and tone keys then have no
  // effect.
  if (depth != SampleType::F32) {
    const std::string* method = keys->method ? keys->method->if_string() : nullptr;
    const auto num = [](const std::optional<double>& v, double fallback, double lo, double hi) {
      return static_cast<float>(std::clamp(v.value_or(fallback), lo, hi));
    };
    hdr::ToneMapMethod tm;
    // Local adaptation is also the choice when no method is given.
    if (method == nullptr || *method == "localAdaptation") {
      tone::HdrToning t;
      t.radius = num(keys->radius, 7, 1, 500);
      t.strength = num(keys->strength, 0.52, 0.1, 4);
      t.gamma = num(keys->gamma, 1, 0.1, 2);
      t.exposure = num(keys->exposure, 0, -5, 5);
      t.detail = num(keys->detail, 30, -100, 300);
      t.shadow = num(keys->shadow, 0, -100, 100);
      t.highlight = num(keys->highlight, 0, -100, 100);
      t.vibrance = num(keys->vibrance, 0, -100, 100);
      t.saturation = num(keys->saturation, 20, -100, 100);
      tm = t;
    } else if (*method == "exposureGamma") {
      tm = hdr::ExposureGamma{static_cast<float>(keys->exposure.value_or(0)), static_cast<float>(keys->gamma.value_or(1))};
    } else if (*method == "highlightCompression") {
      tm = hdr::HighlightCompression{};
    } else if (*method == "equalizeHistogram") {
      tm = hdr::EqualizeHistogram{};
    } else {
      return std::unexpected(bad("unknown method `" + *method +
                                 "` (localAdaptation|exposureGamma|highlightCompression|equalizeHistogram)"));
    }
    hdr::tone_map(out, w, h, tm);
  }
  // The merged image is opaque, so each fourth sample, from index 3 on, is set to 1.
  for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 1.0f;
  // 16. to 18. The document.
  Document doc = Document::create("Untitled_HDR" + std::to_string(s.docs.size() + 1), static_cast<std::uint32_t>(w),
                                  static_cast<std::uint32_t>(h), ColorMode::Rgb, depth);
  // The 32-bit pixels are linear and need the linear profile. Tone-mapped pixels take the profile
  // that load_sources kept from the first source.
  doc.icc_profile = depth == SampleType::F32 ? builtin::profile(builtin::Builtin::LinearSrgb).to_bytes() : loaded->profile;
  const PixelFormat format{ColorMode::Rgb, depth, true};
  std::vector<float> samples(w * h * 4);
  for (std::size_t p = 0; p < w * h; ++p)
    from_rgba_into(format, {out[p * 4], out[p * 4 + 1], out[p * 4 + 2], out[p * 4 + 3]},
                   std::span<float>(samples).subspan(p * 4, 4));
  out = {};
  Layer layer = Layer::raster("Background", format);
  layer.content.get<Surface>().write_region(rect, samples);
  doc.layers.push_back(std::move(layer));
  const std::size_t index = s.add_document(std::move(doc));
  json::Array ev, offs;
  // The report gives EVs relative to the darkest factor: exposures of 0.25, 1 and 4 are reported
  // as 0, 2 and 4.
  const double smallest = *std::min_element(exposures.begin(), exposures.end(), less64);
  for (std::size_t i = 0; i < n; ++i) {
    ev.emplace_back(std::log2(exposures[i] / smallest));
    // Offsets are in full-resolution pixels and in source order; the reference image keeps 0, 0.
    offs.emplace_back(json::Array{json::Value(std::int64_t{offsets[i].first}), json::Value(std::int64_t{offsets[i].second})});
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  return json::Value(json::Object{{"document", json::Value(std::uint64_t{index})},
                                  {"mode", json::Value(mode)},
                                  {"exposureSource", json::Value(source_word)},
                                  {"ev", json::Value(std::move(ev))},
                                  {"offsets", json::Value(std::move(offs))},
                                  {"ghostBase", json::Value(std::uint64_t{merged.base})},
                                  {"ghostFraction", json::Value(merged.ghost_fraction)},
                                  {"stops", json::Value(merged.stops)},
                                  {"ms", json::Value(ms)}});
}

// The command can work from files alone, so it is enabled without an open document.
CommandSpec merge_to_hdr_row() {
  CommandSpec row{.id = kHdrId,
                  .label = "Rudov oz ADO Diz…",
                  .menu = kHdrMenu,
                  .params = kHdrSummary,
                  .enabled = brush_cmds::always,
                  .run = merge_to_hdr,
                  .shortcut = std::nullopt,
                  .recordable = true,
                  .schema = nullptr,
                  .traits = 0};
  return commands::with_summary(commands::with_schema<HdrKeys>(row), kHdrSummary);
}

}  // namespace brevanto::photo_cmds
