// Indexed Color and Color Table, with the pieces Bitmap and Duotone share: the one flat
// layer of a new mode and the colour reading.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "algo/quantize/palette.hpp"
#include "algo/quantize/quantize.hpp"
#include "color/pixel.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/image_mode/mode_cmds.hpp"
#include "engine/commands/image_mode/mode_records.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::mode_cmds {

namespace {

// Reduces a document to palette colours and later edits that palette. indexed_color_with checks
// its options, then runs a job that flattens, builds a palette, maps the pixels and has
// single_layer replace the layers; the table is stored after that call, because single_layer
// resets it. color_table_with derives a new table from the stored one, and remap_layer moves the
// raster layers from old to new. Pixels hold colours, not indices, so an index is recovered by
// matching against the old table, which must therefore still be at hand during the edit.
constexpr std::string_view kIndexedId = "image.mode.indexedColor";
constexpr std::string_view kTableId = "image.mode.colorTable";

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// One two-character pair as an unsigned base-16 number; a leading "+" is accepted.
std::optional<std::uint8_t> hex_pair(char a, char b) {
  // The plus stands in for the high digit, so "+a" gives 10.
  if (a == '+') {
    const auto d = hex_digit(b);
    return d ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*d)) : std::nullopt;
  }
  const auto hi = hex_digit(a), lo = hex_digit(b);
  if (!hi || !lo) return std::nullopt;
  return static_cast<std::uint8_t>(*hi * 16 + *lo);
}

std::uint8_t component_byte(const json::Number& n) {
  const double v = n.kind() == json::Number::Kind::Float ? std::round(n.as_f64()) : n.as_f64();
  // Written as a negated test so that NaN lands here along with zero and negatives; the cast below
  // then sees only values above 0 and under 255. A float of 127.5 has already been rounded to 128.
  if (!(v > 0.0)) return 0;
  return v >= 255.0 ? 255 : static_cast<std::uint8_t>(v);
}

// A computed preset entry: round(clamp(v) × 255), halves away from zero.
std::uint8_t preset_byte(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

std::string hex_text(const Rgb8& c) {
  // Seven characters and the terminator, as in "#ff8000", fill the buffer exactly.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c[0], c[1], c[2]);
  return buf;
}

json::Value table_json(const mode::ColorTable& t) {
  json::Array colors;
  for (const Rgb8& c : t.colors) colors.push_back(json::Value(hex_text(c)));
  return json::Value(json::Object{{"colors", json::Value(std::move(colors))},
                                  {"transparent", t.transparent ? json::Value(int{*t.transparent}) : json::Value()}});
}

// The index of the entry nearest (r, g, b) in 0..1, the first of equals winning.
std::size_t nearest_entry(const std::vector<Rgb8>& colors, float r, float g, float b) {
  // Index 0 is also the answer for an empty table, or when a NaN component makes each comparison
  // false, so a caller that indexes with the result needs at least one entry.
  std::size_t best = 0;
  float best_d = std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < colors.size(); ++i) {
    const float dr = r - colors[i][0] / 255.0f, dg = g - colors[i][1] / 255.0f, db = b - colors[i][2] / 255.0f;
    const float d = dr * dr + dg * dg + db * db;
    if (d < best_d) best_d = d, best = i;
  }
  return best;
}

// Re-maps one pixel surface from the old table to the new one over its content.
std::expected<void, EngineError> remap_layer(Surface& px, const mode::ColorTable& old_t, const mode::ColorTable& new_t) {
  const Rect b = px.content_bounds();
  if (b.is_empty()) return {};
  auto read = allocation::read_region(px, b, "re-mapping to the color table");
  if (!read) return std::unexpected(std::move(read.error()));
  const std::size_t n = px.format.channels();
  std::vector<float>& v = *read;
  // A clear index past the end of the old table counts as none, which keeps the lookup below in
  // range.
  const std::optional<std::size_t> old_clear =
      old_t.transparent && *old_t.transparent < old_t.colors.size() ? std::optional<std::size_t>(*old_t.transparent)
                                                                     : std::nullopt;
  for (std::size_t i = 0; i + n <= v.size(); i += n) {
    std::span<float> sample(v.data() + i, n);
    const std::array<float, 4> c = to_rgba(px.format, sample);
    std::size_t index = 0;
    float alpha = c[3];
    // A fully transparent pixel is normally empty area and stays as it is. It counts as a pixel of
    // the table only when its colour still equals the old clear entry exactly; this is how clear
    // pixels keep their index through a change of table.
    if (!(c[3] > 0.0f)) {
      if (!old_clear) continue;
      const Rgb8& t = old_t.colors[*old_clear];
      if (!(c[0] == t[0] / 255.0f && c[1] == t[1] / 255.0f && c[2] == t[2] / 255.0f)) continue;
      index = *old_clear;
      // The pixel turns opaque if its entry is no longer the clear one. Moving the clear index
      // from 4 to 7, for example, brings the pixels of entry 4 back at alpha 1.
      alpha = new_t.transparent == index ? 0.0f : 1.0f;
    } else {
      index = nearest_entry(old_t.colors, c[0], c[1], c[2]);
      // Pixels of the new clear entry become transparent; the others keep the alpha they had.
      if (new_t.transparent == index) alpha = 0.0f;
    }
    // Position decides, not colour: a pixel of old entry 3 takes whatever new entry 3 holds. If
    // the new table is too short for the index, the pixel's own colour picks the nearest entry
    // instead, which requires a table that is not empty.
    const Rgb8& col = index < new_t.colors.size() ? new_t.colors[index]
                                                   : new_t.colors[nearest_entry(new_t.colors, c[0], c[1], c[2])];
    from_rgba_into(px.format, {col[0] / 255.0f, col[1] / 255.0f, col[2] / 255.0f, alpha}, sample);
  }
  if (auto w = px.try_write_region(b, v); !w)
    return std::unexpected(EngineError::failed("not enough memory for re-mapping to the color table (" +
                                               w.error().message() + "); the document was not changed"));
  px.prune();
  return {};
}

// A decimal entry key: an optional "+", then one digit or more; saturating.
std::optional<std::uint64_t> entry_key(std::string_view k) {
  if (!k.empty() && k.front() == '+') k.remove_prefix(1);
  if (k.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : k) {
    if (c < '0' || c > '9') return std::nullopt;
    // Above (UINT64_MAX - 9) / 10 another digit might overflow, so the value jumps to the maximum.
    // It stays there for the remaining digits, since the maximum is above the limit too, and a
    // huge key then fails the caller's range check instead of wrapping round to a valid index.
    v = v > (UINT64_MAX - 9) / 10 ? UINT64_MAX : v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

}  // namespace

// The qualified name reaches the function of the outer namespace; a plain call would find this one
// and recurse.
EngineError bad(std::string_view id, std::string_view message) { return brevanto::bad(id, message); }

// Reads an array of at least three numbers or a hex string, and gives none for the rest. Array
// elements after the third and text after the sixth digit are ignored, as is any run of leading
// "#": "#ff8000cc" gives 255, 128, 0.
std::optional<Rgb8> parse_color(const json::Value& v) {
  if (const json::Array* a = v.if_array()) {
    if (a->size() < 3) return std::nullopt;
    Rgb8 out{};
    for (std::size_t k = 0; k < 3; ++k) {
      const json::Number* n = (*a)[k].if_number();
      if (n == nullptr) return std::nullopt;
      out[k] = component_byte(*n);
    }
    return out;
  }
  if (const std::string* s = v.if_string()) {
    std::string_view t = *s;
    while (!t.empty() && t.front() == '#') t.remove_prefix(1);
    if (t.size() < 6) return std::nullopt;
    Rgb8 out{};
    for (std::size_t k = 0; k < 3; ++k) {
      const auto b = hex_pair(t[2 * k], t[2 * k + 1]);
      if (!b) return std::nullopt;
      out[k] = *b;
    }
    return out;
  }
  return std::nullopt;
}

// Some names hand over to the quantizer's fixed palettes; the others are computed as 256 entries
// along t = i / 255. An unknown name gives none, which color_table_with reports as an error.
std::optional<std::vector<Rgb8>> preset_table(std::string_view name) {
  if (name == "web") return quantize::web_palette();
  if (name == "systemMac" || name == "system") return quantize::mac_palette();
  if (name == "systemWindows") return quantize::windows_palette();
  const bool grey = name == "grayscale", spectrum = name == "spectrum", body = name == "blackBody";
  if (!grey && !spectrum && !body) return std::nullopt;
  std::vector<Rgb8> out(256);
  for (std::size_t i = 0; i < 256; ++i) {
    const double t = static_cast<double>(i) / 255.0;
    std::array<double, 3> c{t, t, t};
    if (spectrum) {
      // h runs from 0 to 5 over five hue sectors, and x is the one component that rises or falls
      // within a sector. Entry 51 has h = 1 and x = 1, which is yellow (255, 255, 0). The last
      // entry has h = 5, so s is 5 and falls to the final arm, ending in magenta.
      const double h = 5.0 * t;
      const int s = static_cast<int>(h);
      const double x = 1.0 - std::fabs(std::fmod(h, 2.0) - 1.0);
      c = s == 0 ? std::array<double, 3>{1, x, 0}
          : s == 1 ? std::array<double, 3>{x, 1, 0}
          : s == 2 ? std::array<double, 3>{0, 1, x}
          : s == 3 ? std::array<double, 3>{0, x, 1}
                   : std::array<double, 3>{x, 0, 1};
    } else if (body) {
      // Red, green and blue rise one after the other, a third of the range each. Entry 128 gives
      // red 1.506, green 0.506 and blue -0.494, which preset_byte clamps and rounds to (255, 129,
      // 0).
      c = {std::min(3.0 * t, 1.0), 3.0 * t - 1.0, 3.0 * t - 2.0};
    }
    out[i] = {preset_byte(c[0]), preset_byte(c[1]), preset_byte(c[2])};
  }
  return out;
}

// Replaces all layers with one 8-bit layer made from rgba, which must hold four floats for each
// pixel of the canvas, and points active at it. Mode and depth are set before the allocations that
// may fail, so doc has to be a copy that is dropped on error; Bitmap and Indexed Color both pass
// the job's copy.
std::expected<void, EngineError> single_layer(Document& doc, std::optional<LayerId>& active, ColorMode mode,
                                              std::span<const float> rgba, std::string_view name, bool background) {
  doc.mode = mode;
  doc.depth = SampleType::U8;
  // Bitmap pixels are stored as grey and those of other modes as RGB, with alpha in either case;
  // doc.mode alone records the mode asked for.
  const PixelFormat format{mode == ColorMode::Bitmap ? ColorMode::Grayscale : ColorMode::Rgb, SampleType::U8, true};
  const std::size_t n = format.channels();
  const std::size_t w = doc.width, h = doc.height;
  Surface surface(format);
  // Band by band, so that the converted samples never take a second canvas-sized buffer.
  constexpr std::size_t kBand = 256;
  std::vector<float> band;
  // A canvas 600 rows high is written as rows 0 to 256, 256 to 512 and 512 to 600. With zero width
  // or height nothing is written and the surface stays empty.
  for (std::size_t y0 = 0; y0 < h && w > 0; y0 += kBand) {
    const std::size_t y1 = std::min(h, y0 + kBand);
    auto buf = allocation::filled((y1 - y0) * w * n, "flattening into one layer", 0.0f);
    if (!buf) return std::unexpected(std::move(buf.error()));
    band = std::move(*buf);
    for (std::size_t i = 0; i < (y1 - y0) * w; ++i) {
      const float* p = rgba.data() + (y0 * w + i) * 4;
      from_rgba_into(format, {p[0], p[1], p[2], p[3]}, std::span<float>(band.data() + i * n, n));
    }
    const Rect r{0, static_cast<std::int32_t>(y0), static_cast<std::int32_t>(w), static_cast<std::int32_t>(y1)};
    if (auto ok = surface.try_write_region(r, band); !ok)
      return std::unexpected(EngineError::failed("not enough memory for flattening into one layer (" +
                                                 ok.error().message() + "); the document was not changed"));
  }
  Layer layer = Layer::create(name, LayerContent(std::move(surface)));
  if (background) layer.locks.transparency = layer.locks.position = true;
  // The id is read before the layer is moved away; the old active id would name a layer that is
  // about to be removed.
  active = layer.id;
  doc.layers.clear();
  doc.layers.push_back(std::move(layer));
  // Alpha channels survive the flattening but have to follow the document to 8 bits. Each keeps
  // its own alpha setting, and one already in the right format is not converted.
  for (AlphaChannel& ch : doc.channels) {
    const PixelFormat grey{ColorMode::Grayscale, SampleType::U8, ch.surface.format.alpha};
    if (ch.surface.format != grey) ch.surface = ch.surface.convert(grey);
  }
  doc.quick_mask.reset();
  doc.color_table.reset();
  doc.duotone.reset();
  return {};
}

std::expected<json::Value, EngineError> indexed_color(Session& s, const json::Value& params) {
  auto p = commands::read_params<IndexedColorParams>(params, kIndexedId);
  if (!p) return std::unexpected(std::move(p.error()));
  return indexed_color_with(s, *p);
}

std::expected<json::Value, EngineError> indexed_color_with(Session& s, const IndexedColorParams& p) {
  const auto kind = quantize::palette_kind_from_id(p.palette);
  if (!kind) return std::unexpected(bad(kIndexedId, "palette: exact|systemMac|systemWindows|web|uniform|perceptual|selective|adaptive"));
  quantize::ForcedColors forced = quantize::ForcedColors::BlackWhite;
  if (p.forced == "none") forced = quantize::ForcedColors::None;
  else if (p.forced == "blackWhite" || p.forced == "blackAndWhite") forced = quantize::ForcedColors::BlackWhite;
  else if (p.forced == "primaries") forced = quantize::ForcedColors::Primaries;
  else if (p.forced == "web") forced = quantize::ForcedColors::Web;
  else return std::unexpected(bad(kIndexedId, "forced: none|blackWhite|primaries|web"));
  quantize::DitherKind dither = quantize::DitherKind::Diffusion;
  if (p.dither == "none") dither = quantize::DitherKind::None;
  else if (p.dither == "diffusion") dither = quantize::DitherKind::Diffusion;
  else if (p.dither == "pattern") dither = quantize::DitherKind::Pattern;
  else if (p.dither == "noise") dither = quantize::DitherKind::Noise;
  else return std::unexpected(bad(kIndexedId, "dither: none|diffusion|pattern|noise"));
  if (p.colors.refused) return std::unexpected(bad(kIndexedId, "colors must be an integer from 2 to 256"));
  const auto colors = static_cast<unsigned>(p.colors.value);
  // NaN falls back to 75 percent before the clamp, so the amount ends in 0..1: 40 gives 0.4 and
  // 250 gives 1.
  const float amount = static_cast<float>(std::clamp(std::isnan(p.amount) ? 75.0 : p.amount, 0.0, 100.0) / 100.0);
  const bool transparency = p.transparency;

  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (auto why = indexed_enabled(s)) return std::unexpected(EngineError::failed(*why));
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // One step, computed as an edit job on the document's copy: the composite, the palette,
  // the mapping and the one layer, the cancel read between the stages.
  return jobs::edit_job(
      s, "Indexed Color",
      [source = st->doc, kind = *kind, colors, forced, dither, amount, transparency](
          Document& d, std::optional<LayerId>& active, JobCtx& ctx) -> std::expected<json::Value, EngineError> {
        static constexpr std::string_view kLabel = "Indexed Color";
        ctx.progress(kLabel, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        std::optional<std::uint8_t> clear;
        // Reads the document captured when the command was called, while d receives the result.
        auto flat = flatten(source);
        if (!flat) return std::unexpected(EngineError::failed("could not read the composite: " + flat.error().message()));
        // Without transparency the composite goes over white before the palette is built, so the
        // palette is chosen from the colours that will be seen, and no clear entry is added later.
        if (!transparency) {
          auto over = flat->over_background({1.0f, 1.0f, 1.0f});
          *flat = std::move(over);
        }
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 0.2f);
        // A float view into flat, taken only now because the step above may replace flat's
        // contents. The quantizer rewrites the pixels through it and single_layer reads them back,
        // so flat must stay untouched and alive until then.
        std::span<float> px(reinterpret_cast<float*>(flat->pixels.data()), flat->pixels.size() * 4);
        bool needs_clear = false;
        // Index 3 is the first alpha; one pixel under half alpha is enough to ask for a clear
        // entry.
        if (transparency)
          for (std::size_t i = 3; i < px.size() && !needs_clear; i += 4) needs_clear = px[i] < 0.5f;
        // Holds one place back for the clear entry: a request for 256 builds up to 255 colours
        // here. The request never drops below two.
        auto built = quantize::build_palette(px, kind, needs_clear ? std::max(colors - 1, 2u) : colors, forced);
        if (!built) return std::unexpected(bad(kIndexedId, built.error()));
        quantize::Palette palette = std::move(*built);
        // The clear entry goes last, so its index is the size before the push. The limit of 255
        // keeps that index within a byte and the table within 256 entries.
        if (needs_clear && palette.size() <= 255) {
          clear = static_cast<std::uint8_t>(palette.size());
          palette.push_back({255, 255, 255});
        }
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 0.5f);
        if (auto mapped = quantize::quantize(px, d.width, palette, dither, clear, amount); !mapped)
          return std::unexpected(EngineError::failed(mapped.error()));
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 0.8f);
        // With a clear entry the layer is named "Index" and left unlocked; without one it becomes
        // a locked "Background".
        if (auto one = single_layer(d, active, ColorMode::Indexed, px, clear ? "Index" : "Background", !clear); !one)
          return std::unexpected(std::move(one.error()));
        // Counted before the palette is moved away on the next line, and with the clear entry
        // included.
        const auto entries = static_cast<std::uint32_t>(palette.size());
        d.color_table = mode::ColorTable{std::move(palette), clear};
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(kLabel, 1.0f);
        return json::Value(json::Object{{"colors", json::Value(static_cast<long long>(entries))},
                                        {"transparentIndex", clear ? json::Value(int{*clear}) : json::Value()}});
      },
      [](json::Value answer) { return CommandResult(std::move(answer)); });
}

std::expected<json::Value, EngineError> color_table(Session& s, const json::Value& params) {
  auto p = commands::read_params<ColorTableParams>(params, kTableId);
  if (!p) return std::unexpected(std::move(p.error()));
  return color_table_with(s, *p);
}

// Builds the new table in steps that each work on the result of the one before: the current table
// or a preset, then a full colour list that replaces it, then single entries written into it, then
// the clear index. Entry keys are thus checked against the size of the final list, not the old
// one. Errors in the parameters return before the edit begins.
std::expected<json::Value, EngineError> color_table_with(Session& s, const ColorTableParams& p) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (!st->doc->color_table) return std::unexpected(EngineError::failed("the document has no color table"));
  const mode::ColorTable old_t = *st->doc->color_table;
  mode::ColorTable t = old_t;
  // A list of colours of another type than a sequence, or entries of another type than a
  // map, are refused as the record reader words it, never read as left out.
  if (!p.colors.is_null() && p.colors.if_array() == nullptr)
    return std::unexpected(bad(kTableId, commands::invalid_type_text("colors", p.colors, "a sequence")));
  if (!p.entries.is_null() && p.entries.if_object() == nullptr)
    return std::unexpected(bad(kTableId, commands::invalid_type_text("entries", p.entries, "a map")));
  // "custom" keeps the current colours as the starting point, so that single entries can be
  // changed without sending the whole table.
  if (p.table != "custom") {
    auto preset = preset_table(p.table);
    if (!preset) return std::unexpected(bad(kTableId, "unknown table `" + p.table + "`"));
    t.colors = std::move(*preset);
  }
  if (const json::Array* list = p.colors.if_array()) {
    std::vector<Rgb8> colors;
    for (const json::Value& e : *list) {
      const auto c = parse_color(e);
      if (!c) return std::unexpected(bad(kTableId, "colors: [\"#rrggbb\" | [r, g, b], …]"));
      colors.push_back(*c);
    }
    if (colors.empty() || colors.size() > 256) return std::unexpected(bad(kTableId, "a color table has 1 to 256 entries"));
    t.colors = std::move(colors);
  }
  if (const json::Object* entries = p.entries.if_object()) {
    for (const auto& [key, value] : *entries) {
      const auto index = entry_key(key);
      if (!index) return std::unexpected(bad(kTableId, "entry index `" + key + "`"));
      const auto c = parse_color(value);
      if (!c) return std::unexpected(bad(kTableId, "entry " + std::to_string(*index) + ": bad colour"));
      if (*index >= t.colors.size())
        return std::unexpected(bad(kTableId, "entry " + std::to_string(*index) + " is past the table (" +
                                                 std::to_string(t.colors.size()) + " entries)"));
      t.colors[*index] = *c;
    }
  }
  // Left out, the clear index stays as it was; null removes it; a whole number within the table
  // sets it. Other values are ignored without an error.
  if (p.transparent.given) {
    if (p.transparent.value.is_null()) {
      t.transparent.reset();
    } else if (const json::Number* n = p.transparent.value.if_number(); n && n->kind() == json::Number::Kind::PosInt) {
      if (*n->as_u64() < t.colors.size()) t.transparent = static_cast<std::uint8_t>(*n->as_u64());
    }
  }
  // An unchanged table is answered without making an edit.
  if (t == old_t) return table_json(t);
  json::Value result = table_json(t);
  auto r = s.edit("Color Table", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    // Only raster layers are re-mapped. The new table is stored after the last of them, and a
    // layer that fails ends the edit with its error.
    for (Layer& l : d.layers) {
      if (l.content.kind() != LayerContent::Kind::Raster) continue;
      if (auto ok = remap_layer(l.content.get<Surface>(), old_t, t); !ok) return std::unexpected(std::move(ok.error()));
    }
    d.color_table = t;
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return result;
}

}  // namespace brevanto::mode_cmds
