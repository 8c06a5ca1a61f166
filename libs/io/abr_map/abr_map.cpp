/*
 * Turns the bytes of an .abr brush file into brush presets. read_abr_with() parses the bytes and
 * hands the result to map_file_with(), which takes the presets from the first non-empty list:
 * legacy brushes, then descriptor brushes, then bare samples. Every preset starts from
 * import_defaults() and is overwritten with what the file holds, with percentages turned into
 * fractions and values mostly clamped on the way. One Mapper serves the whole file and gathers
 * notes and ignored keys, which end up as warnings after the last brush. A brush whose tip is
 * missing is skipped, while cancelling gives up the whole import.
 */
#include "io/abr_map/abr_map.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <utility>

#include "base/utf8.hpp"

namespace brevanto::io::abr_map {

namespace {

using psd::Descriptor;
using psd::Value;
using namespace brush;

// The longest side, in pixels, that is kept for a tip and for a texture pattern; fit() shrinks
// larger images to it.
constexpr std::uint32_t kTipLimit = 2500;
constexpr std::uint32_t kPatternLimit = 1024;

// The 59 top-level keys of a brush-preset descriptor that mean something here.
const std::set<std::string, std::less<>> kKnownKeys = {
    "Nm  ", "Brsh", "useTipDynamics", "flipX", "flipY", "brushProjection", "minimumDiameter", "minimumRoundness",
    "tiltScale", "szVr", "angleDynamics", "roundnessDynamics", "useScatter", "Cnt ", "bothAxes", "countDynamics",
    "scatterDynamics", "dualBrush", "useTexture", "TxtC", "textureBlendMode", "textureDepth", "minimumDepth",
    "textureDepthDynamics", "Txtr", "textureScale", "InvT", "protectTexture", "textureBrightness", "textureContrast",
    "usePaintDynamics", "prVr", "opVr", "wtVr", "mxVr", "useColorDynamics", "clVr", "H   ", "Strt", "Brgh", "purity",
    "colorDynamicsPerTip", "Wtdg", "Nose", "Rpt ", "useBrushPose", "overridePoseAngle", "overridePoseTiltX",
    "overridePoseTiltY", "overridePosePressure", "brushPosePressure", "brushPoseTiltX", "brushPoseTiltY",
    "brushPoseAngle", "toolOptions", "Spcn", "brushGroup", "interpretation", "useLegacy"};

// Keys and enum values are raw bytes that need not be valid UTF-8, hence the lossy decoding before
// they are compared or shown.
std::string lossy(std::span<const std::uint8_t> b) {
  return utf8::decode_lossy(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

// A number ("doub", "UntF", "long", "comp") that is finite, from the first item of `key`.
std::optional<double> num(const Descriptor& d, std::string_view key) {
  const Value* v = d.get(key);
  if (v == nullptr) return std::nullopt;
  double x = 0;
  // The unit of a UnitFloat is dropped: 50 percent and 50 pixels both read as 50, and the caller
  // decides on the scale.
  if (const auto* a = v->as<Value::Double>()) x = a->v;
  else if (const auto* u = v->as<Value::UnitFloat>()) x = u->v;
  else if (const auto* i = v->as<Value::Integer>()) x = i->v;
  else if (const auto* l = v->as<Value::LargeInteger>()) x = static_cast<double>(l->v);
  else return std::nullopt;
  // NaN and infinity count as missing. Callers clamp the result and cast it to integers; a NaN
  // would pass through the clamp, and casting it is undefined.
  if (!std::isfinite(x)) return std::nullopt;
  return x;
}

// An absent key and a value that is no boolean both give nullopt, so a caller can choose its own
// default. is_true() is the short form where that default is false.
std::optional<bool> flag(const Descriptor& d, std::string_view key) {
  const Value* v = d.get(key);
  const auto* b = v ? v->as<Value::Boolean>() : nullptr;
  if (b == nullptr) return std::nullopt;
  return b->v;
}

bool is_true(const Descriptor& d, std::string_view key) { return flag(d, key).value_or(false); }

const Descriptor* object(const Descriptor& d, std::string_view key) {
  const Value* v = d.get(key);
  return v ? v->object(true) : nullptr;
}

std::optional<std::string> text(const Descriptor& d, std::string_view key) {
  const Value* v = d.get(key);
  if (v == nullptr || v->as<Value::Text>() == nullptr) return std::nullopt;
  return v->as<Value::Text>()->s.to_string_lossy();
}

std::optional<std::string> enum_value(const Descriptor& d, std::string_view key) {
  const Value* v = d.get(key);
  const auto* e = v ? v->as<Value::Enumerated>() : nullptr;
  if (e == nullptr) return std::nullopt;
  return lossy(e->value.bytes);
}

float clampf(double v, double lo, double hi) { return static_cast<float>(std::clamp(v, lo, hi)); }

// Clamped before the cast, so it stays within 1 to 16: 2.9 becomes 2, 40 becomes 16, -3 becomes 1.
// A missing count means 1.
std::uint32_t count_of(const Descriptor& d) {
  const auto c = num(d, "Cnt ");
  return c ? static_cast<std::uint32_t>(std::clamp(*c, 1.0, 16.0)) : 1u;
}

// Percent of the file to a fraction: a missing value gives 0.25, 0 is raised to 0.01 and 5000 is
// lowered to 10.
float spacing_of(const Descriptor& d) { return clampf(num(d, "Spcn").value_or(25) / 100, 0.01, 10); }

std::string trimmed(std::string_view s) { return std::string(utf8::trim_white_space(s)); }

// x rounded to nearest, halves away from zero.
std::int64_t round_half(double x) { return static_cast<std::int64_t>(std::round(x)); }

}  // namespace

// The starting point of every imported brush. Mapper::preset() fills a section only when the file
// switches it on, so for the others the values set here are what the user gets.
BrushSettings import_defaults() {
  BrushSettings b;
  b.size = 20, b.hardness = 1, b.spacing = 0.25f, b.spacing_enabled = true, b.opacity = 1, b.flow = 1;
  b.angle = 0, b.roundness = 1, b.tip = TipShape{}, b.mode = BlendMode::Normal, b.build_up_rate = 20;
  b.pressure_size = false, b.pressure_opacity = false, b.erase = false, b.flip_x = false, b.flip_y = false;
  b.aliased = false, b.square = false, b.noise = false, b.wet_edges = false, b.build_up = false;
  b.protect_texture = false;
  b.color = {0, 0, 0, 1}, b.background = {1, 1, 1, 1};
  b.shape_dynamics = ShapeDynamics{};
  b.scattering = Scattering{};
  b.texture = Texture{};
  // The procedural paper is in place even with the texture off, so a texture that is switched on
  // without naming a pattern still has one.
  b.texture.pattern = Pattern{ProceduralPattern{PatternStyle::Paper, 128, 1}};
  b.dual_brush = DualBrush{};
  b.color_dynamics = ColorDynamics{};
  b.transfer = Transfer{};
  b.pose = Pose{};
  b.smoothing = Smoothing{};
  b.locks = SectionLocks{};
  b.mixer = mixer::MixerSettings{};
  b.mixer.wet = 0.5f, b.mixer.load = 0.5f, b.mixer.mix = 0.5f, b.mixer.flow = 1, b.mixer.sample_all_layers = false;
  b.seed = 0;
  return b;
}

// Shrinks an image by averaging blocks until neither side exceeds the limit, keeping the
// proportions up to rounding. A 5000x1000 image with limit 2500 has factor 2 and becomes 2500x500.
// Images within the limit are returned as they came, without checking that values holds w * h
// entries. The limit must not be zero.
Fitted fit(std::uint32_t w, std::uint32_t h, std::vector<float> values, std::uint32_t limit) {
  if (w <= limit && h <= limit) return Fitted{w, h, std::move(values)};
  const float factor = std::max(static_cast<float>(std::max(w, h)) / static_cast<float>(limit), 1.0f);
  const auto side = [&](std::uint32_t n) {
    // The rounded side is capped at the limit and then raised to at least 1, so a very thin image
    // does not vanish: 10000x1 with limit 2500 has factor 4, and the height 0.25 rounds to 0
    // before it is raised.
    const auto v = static_cast<std::uint32_t>(std::min<std::int64_t>(round_half(n / factor), limit));
    return std::max<std::uint32_t>(v, 1);
  };
  const std::uint32_t nw = side(w), nh = side(h);
  Fitted out{nw, nh, std::vector<float>(std::size_t{nw} * nh, 0.0f)};
  for (std::uint32_t j = 0; j < nh; ++j) {
    // Rows y0 up to but not including y1 feed target row j. Shrinking 5 rows to 2 gives rows 0-1
    // and 2-4, so each source row is used once. The y0 + 1 guarantees one row per target, and the
    // 64-bit products cannot overflow for 32-bit sides.
    const std::uint64_t y0 = std::uint64_t{h} * j / nh;
    const std::uint64_t y1 = std::min<std::uint64_t>(std::max<std::uint64_t>(std::uint64_t{h} * (j + 1) / nh, y0 + 1), h);
    for (std::uint32_t i = 0; i < nw; ++i) {
      const std::uint64_t x0 = std::uint64_t{w} * i / nw;
      const std::uint64_t x1 = std::min<std::uint64_t>(std::max<std::uint64_t>(std::uint64_t{w} * (i + 1) / nw, x0 + 1), w);
      double sum = 0;
      std::uint64_t n = 0;
      for (std::uint64_t y = y0; y < y1; ++y)
        for (std::uint64_t x = x0; x < x1; ++x) {
          const std::uint64_t at = y * w + x;
          // If the data is shorter than w * h, the missing pixels are left out of both sum and
          // count, so they do not darken the average. A block with no data at all becomes 0.
          if (at >= values.size()) continue;
          sum += values[at];
          ++n;
        }
      out.values[std::size_t{j} * nw + i] = n == 0 ? 0.0f : static_cast<float>(sum / static_cast<double>(n));
    }
  }
  return out;
}

// Reads the first `count` samples of plane c as floats from 0 to 1. A missing plane, one with too
// little data or another depth gives nullopt; surplus data is ignored.
std::optional<std::vector<float>> pattern_tile(const psd::patterns::PsdPattern& p, std::size_t count, std::size_t c) {
  if (p.planes.size() < c + 1) return std::nullopt;
  const psd::Bytes& plane = p.planes[c];
  std::vector<float> out(count);
  switch (p.depth) {
    case 8:
      if (plane.size() < count) return std::nullopt;
      for (std::size_t i = 0; i < count; ++i) out[i] = plane[i] / 255.0f;
      return out;
    case 16:
      // Dividing the size instead of multiplying count keeps the comparison free of overflow.
      if (plane.size() / 2 < count) return std::nullopt;
      // The high byte comes first: bytes 0x80 0x00 make 32768, which is about 0.5 after the
      // division.
      for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>((plane[2 * i] << 8) | plane[2 * i + 1]) / 65535.0f;
      return out;
    case 32:
      if (plane.size() / 4 < count) return std::nullopt;
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* b = plane.data() + 4 * i;
        const float f = std::bit_cast<float>((std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                                             (std::uint32_t{b[2]} << 8) | b[3]);
        // NaN is tested first because std::clamp would return it unchanged. Infinities end up at 0
        // or 1.
        out[i] = std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
      }
      return out;
    default: return std::nullopt;
  }
}

// Reduces a pattern to one grey channel in a way that depends on its mode, then shrinks it to the
// pattern limit. nullopt means that there are no pixels or that a needed plane could not be read,
// and the caller then uses the procedural paper.
std::optional<tile::GrayTile> pattern_gray(const psd::patterns::PsdPattern& p) {
  const std::size_t count = std::size_t{p.width} * p.height;
  if (count == 0) return std::nullopt;
  std::vector<float> grey(count);
  if (p.mode == 3) {
    auto r = pattern_tile(p, count, 0), g = pattern_tile(p, count, 1), b = pattern_tile(p, count, 2);
    if (!r || !g || !b) return std::nullopt;
    // The weights add up to 1, so white stays 1, while a pure red pixel becomes 0.299.
    for (std::size_t i = 0; i < count; ++i) grey[i] = 0.299f * (*r)[i] + 0.587f * (*g)[i] + 0.114f * (*b)[i];
  } else if (p.mode == 4) {
    auto c = pattern_tile(p, count, 0), k = pattern_tile(p, count, 3);
    if (!c || !k) return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) grey[i] = std::clamp((*c)[i] * (*k)[i], 0.0f, 1.0f);
  } else if (p.mode == 2) {
    if (!p.color_table || p.planes.empty()) return std::nullopt;
    const psd::Bytes& t = *p.color_table;
    const psd::Bytes& index = p.planes[0];
    // The colour table holds three consecutive bytes per entry, so index 10 reads bytes 30, 31 and
    // 32. Bytes past the end of a short table read as 0.
    const auto at = [&](std::size_t k) { return k < t.size() ? t[k] / 255.0f : 0.0f; };
    for (std::size_t i = 0; i < count; ++i) {
      // Pixels beyond a short index plane use entry 0 instead of refusing the pattern.
      const std::size_t ix = i < index.size() ? index[i] : 0;
      grey[i] = at(3 * ix) * 0.299f + at(3 * ix + 1) * 0.587f + at(3 * ix + 2) * 0.114f;
    }
  } else {
    // For every other mode the first plane is taken as the grey value directly.
    auto v = pattern_tile(p, count, 0);
    if (!v) return std::nullopt;
    grey = std::move(*v);
  }
  Fitted f = fit(p.width, p.height, std::move(grey), kPatternLimit);
  return tile::GrayTile::from_f32(f.width, f.height, f.values);
}

// The comparison is exact and case-sensitive. An absent or unknown mode gives nullopt, and both
// callers in preset() then use Multiply.
std::optional<MaskMode> mask_mode(const std::optional<std::string>& t) {
  if (!t) return std::nullopt;
  const std::string& s = *t;
  if (s == "Mltp") return MaskMode::Multiply;
  if (s == "Sbtr") return MaskMode::Subtract;
  if (s == "Drkn") return MaskMode::Darken;
  if (s == "Ovrl") return MaskMode::Overlay;
  if (s == "CDdg") return MaskMode::ColorDodge;
  if (s == "CBrn") return MaskMode::ColorBurn;
  if (s == "Hght" || s == "height") return MaskMode::Height;
  if (s == "hardMix") return MaskMode::HardMix;
  if (s == "linearBurn") return MaskMode::LinearBurn;
  if (s == "linearHeight") return MaskMode::LinearHeight;
  return std::nullopt;
}

// Builds the tip image and remembers the size it had before shrinking. A 4000x3000 sample is
// stored as 2500x1875, yet its natural size stays 4000, so the brush still paints at the size the
// file meant.
Mapper::Tip Mapper::tip(const psd::abr::AbrSample& s) {
  Fitted f = fit(s.width, s.height, s.to_unit(), kTipLimit);
  if (f.width != s.width || f.height != s.height) notes.insert("tips larger than 2500 px were downsampled");
  // fit() passes small images through unchecked, so a sample with too few values is padded with
  // zeros here to match its width and height.
  f.values.resize(std::size_t{f.width} * f.height, 0.0f);
  auto t = std::make_shared<const tile::GrayTile>(tile::GrayTile::from_f32(f.width, f.height, f.values));
  return Tip{TipShape{TipShape::Sampled{std::move(t)}}, static_cast<float>(std::max(s.width, s.height))};
}

// Has three outcomes: an empty Found when the descriptor refers to no sample, Missing when it does
// but none can be found, and Sampled with the tip. The callers treat Missing differently: it
// rejects a main tip but not a dual one.
Mapper::Found Mapper::tip_shape(const Descriptor& b) {
  const bool sampled = b.class_id.form == psd::Id::Form::String && b.class_id.is("sampledBrush");
  // The key's presence alone counts as a reference to a sample, even when the class is not
  // "sampledBrush".
  const bool has_data = std::any_of(b.items.begin(), b.items.end(), [](const psd::Item& i) {
    return i.key.form == psd::Id::Form::String && i.key.is("sampledData");
  });
  if (!sampled && !has_data) return Found{};
  const std::string id = text(b, "sampledData").value_or("");
  const psd::abr::AbrSample* hit = nullptr;
  for (const auto& s : file_.samples)
    if (s.id == id) {
      hit = &s;
      break;
    }
  // With a single sample in the file there is no doubt which one is meant, so it is used although
  // the id did not match.
  if (hit == nullptr && file_.samples.size() == 1) hit = &file_.samples[0];
  if (hit == nullptr) return Found{Lookup::Missing, {}};
  return Found{Lookup::Sampled, tip(*hit)};
}

// Reads one control with its jitter and minimum. A null descriptor gives a default Dynamic, so
// callers can pass the result of object() unchecked. For example bVTy 2, jitter 30 and "Mnm " 25
// give PenPressure, 0.3 and 0.25.
Dynamic Mapper::dynamic(const Descriptor* d) {
  Dynamic out;
  if (d == nullptr) return out;
  const double ty = num(*d, "bVTy").value_or(0);
  // The number is truncated, so 2.9 selects case 2. Missing and unknown values switch the control
  // off.
  switch (static_cast<std::int64_t>(std::trunc(ty))) {
    case 1: out.control = Control::Fade; break;
    case 2: out.control = Control::PenPressure; break;
    case 3: out.control = Control::PenTilt; break;
    case 4: out.control = Control::StylusWheel; break;
    case 5: out.control = Control::InitialDirection; break;
    case 6: out.control = Control::Direction; break;
    case 7:
      out.control = Control::Rotation;
      notes.insert("\"Initial Rotation\" control mapped to Rotation");
      break;
    case 8: out.control = Control::Rotation; break;
    default: out.control = Control::Off;
  }
  // Bounded only from below: a negative jitter becomes 0, while 250 stays as 2.5.
  out.jitter = static_cast<float>(std::max(num(*d, "jitter").value_or(0) / 100, 0.0));
  const auto steps = num(*d, "fStp");
  out.fade_steps = steps ? static_cast<std::uint32_t>(std::clamp(*steps, 1.0, 9999.0)) : 25u;
  out.minimum = clampf(num(*d, "Mnm ").value_or(0) / 100, 0, 1);
  return out;
}

// Maps one descriptor brush section by section. Only a main tip whose sample is missing gives
// nullopt; other missing or mistyped values fall back to defaults, some of them with a note.
std::optional<BrushSettings> Mapper::preset(const Descriptor& d) {
  // Only the top-level keys are checked against the known ones, so unknown keys inside nested
  // descriptors are not reported.
  for (const psd::Item& item : d.items) {
    const std::string key = lossy(item.key.bytes);
    if (!kKnownKeys.contains(key)) ignored.insert(key);
  }
  BrushSettings b = import_defaults();

  // Tip.
  if (const Descriptor* t = object(d, "Brsh")) {
    const Found found = tip_shape(*t);
    if (found.kind == Lookup::Missing) return std::nullopt;
    if (found.kind == Lookup::Sampled) b.tip = found.tip.shape;
    // Without a stored diameter a sampled tip uses its size before shrinking, and any other tip
    // uses 20.
    const double fallback = found.kind == Lookup::Sampled ? found.tip.natural : 20.0;
    b.size = clampf(num(*t, "Dmtr").value_or(fallback), 1, 5000);
    b.hardness = clampf(num(*t, "Hrdn").value_or(100) / 100, 0, 1);
    b.angle = static_cast<float>(num(*t, "Angl").value_or(0));
    b.roundness = clampf(num(*t, "Rndn").value_or(100) / 100, 0.01, 1);
    b.spacing = spacing_of(*t);
    b.spacing_enabled = flag(*t, "Intr").value_or(true);
    // These are fixed flips of the tip. The keys of the same name at the top level, read under
    // shape dynamics, switch on the flip jitter instead.
    b.flip_x = is_true(*t, "flipX");
    b.flip_y = is_true(*t, "flipY");
  }

  // Shape dynamics.
  if (is_true(d, "useTipDynamics")) {
    ShapeDynamics& s = b.shape_dynamics;
    s.enabled = true;
    s.size = dynamic(object(d, "szVr"));
    // The separate minimumDiameter wins over the minimum that dynamic() has just read. Multiplying
    // by 100 puts that fallback on the percent scale, so 0.25 becomes 25 and is divided back to
    // 0.25. The line must follow the assignment of s.size, which replaces the minimum too.
    s.size.minimum = clampf(num(d, "minimumDiameter").value_or(s.size.minimum * 100.0) / 100, 0, 1);
    s.roundness = dynamic(object(d, "roundnessDynamics"));
    s.roundness.minimum = clampf(num(d, "minimumRoundness").value_or(s.roundness.minimum * 100.0) / 100, 0, 1);
    s.angle = dynamic(object(d, "angleDynamics"));
    s.flip_x_jitter = is_true(d, "flipX");
    s.flip_y_jitter = is_true(d, "flipY");
    s.tilt_scale = clampf(num(d, "tiltScale").value_or(0) / 100, 0, 2);
    s.brush_projection = is_true(d, "brushProjection");
  }

  // Scattering.
  if (is_true(d, "useScatter")) {
    Scattering& s = b.scattering;
    s.enabled = true;
    s.scatter = dynamic(object(d, "scatterDynamics"));
    s.both_axes = is_true(d, "bothAxes");
    s.count = count_of(d);
    s.count_jitter = dynamic(object(d, "countDynamics"));
  }

  // Texture.
  if (is_true(d, "useTexture")) {
    Texture& t = b.texture;
    t.enabled = true;
    t.each_tip = is_true(d, "TxtC");
    t.invert = is_true(d, "InvT");
    t.scale = clampf(num(d, "textureScale").value_or(100) / 100, 0.01, 10);
    // Brightness is divided by 150, so 75 gives 0.5. Contrast is divided by 50 and may reach 2: a
    // stored 100 gives 2 and -50 gives -1.
    t.brightness = clampf(num(d, "textureBrightness").value_or(0) / 150, -1, 1);
    t.contrast = clampf(num(d, "textureContrast").value_or(0) / 50, -1, 2);
    t.mode = mask_mode(enum_value(d, "textureBlendMode")).value_or(MaskMode::Multiply);
    t.depth = clampf(num(d, "textureDepth").value_or(100) / 100, 0, 1);
    t.depth_jitter = dynamic(object(d, "textureDepthDynamics"));
    t.depth_jitter.minimum = clampf(num(d, "minimumDepth").value_or(t.depth_jitter.minimum * 100.0) / 100, 0, 1);
    if (const Descriptor* p = object(d, "Txtr")) {
      // The pattern is looked up by id first and by name only if that finds nothing; in both
      // passes the first match wins. Empty texts are skipped, so they cannot match a pattern that
      // has no id or name.
      const std::string id = text(*p, "Idnt").value_or("");
      const std::string name = text(*p, "Nm  ").value_or("");
      const psd::patterns::PsdPattern* hit = nullptr;
      if (!id.empty())
        for (const auto& q : file_.patterns)
          if (q.id == id) {
            hit = &q;
            break;
          }
      if (hit == nullptr && !name.empty())
        for (const auto& q : file_.patterns)
          if (q.name == name) {
            hit = &q;
            break;
          }
      // Empty both when no pattern matches and when pattern_gray() cannot read the match; either
      // way the paper texture is used and a note is added.
      std::optional<tile::GrayTile> grey = hit ? pattern_gray(*hit) : std::nullopt;
      if (grey) {
        t.pattern = Pattern{Pattern::Tile{std::make_shared<const tile::GrayTile>(std::move(*grey))}};
      } else {
        t.pattern = Pattern{ProceduralPattern{PatternStyle::Paper, 128, 1}};
        notes.insert("texture pattern \"" + (name.empty() ? id : name) +
                     "\" is not embedded in the file; a procedural paper texture stands in");
      }
    }
  }

  // Read outside the texture section, so it is taken over even when useTexture is off.
  b.protect_texture = is_true(d, "protectTexture");

  // Dual brush.
  if (const Descriptor* db = object(d, "dualBrush"); db != nullptr && !db->items.empty() && is_true(*db, "useDualBrush")) {
    DualBrush dual;
    dual.enabled = true;
    if (const Descriptor* t = object(*db, "Brsh")) {
      const Found found = tip_shape(*t);
      if (found.kind == Lookup::Missing) {
        // Unlike the main tip, a missing dual tip does not reject the preset: dual keeps the tip
        // and size it was created with, while hardness, roundness, angle and spacing are still
        // read.
        notes.insert("a dual brush tip is missing from the file; a round tip stands in");
      } else {
        if (found.kind == Lookup::Sampled) dual.tip = found.tip.shape;
        const double fallback = found.kind == Lookup::Sampled ? found.tip.natural : 20.0;
        dual.size = clampf(num(*t, "Dmtr").value_or(fallback), 1, 5000);
      }
      dual.hardness = clampf(num(*t, "Hrdn").value_or(100) / 100, 0, 1);
      dual.roundness = clampf(num(*t, "Rndn").value_or(100) / 100, 0.01, 1);
      dual.angle = static_cast<float>(num(*t, "Angl").value_or(0));
      dual.spacing = spacing_of(*t);
    }
    dual.mode = mask_mode(enum_value(*db, "BlnM")).value_or(MaskMode::Multiply);
    dual.flip = is_true(*db, "Flip");
    // A spacing stored on the dual brush itself replaces the one from its tip, so this has to come
    // after the tip block.
    if (const auto s = num(*db, "Spcn")) dual.spacing = clampf(*s / 100, 0.01, 10);
    // Only the jitter of the scatter dynamics is kept; its control, fade steps and minimum are
    // dropped.
    dual.scatter = dynamic(object(*db, "scatterDynamics")).jitter;
    dual.both_axes = is_true(*db, "bothAxes");
    dual.count = count_of(*db);
    b.dual_brush = std::move(dual);
  }

  // Colour dynamics.
  if (is_true(d, "useColorDynamics")) {
    ColorDynamics& c = b.color_dynamics;
    c.enabled = true;
    // Absent means true here, unlike most switches in this method, which read as false when
    // absent.
    c.per_tip = flag(d, "colorDynamicsPerTip").value_or(true);
    c.hue_jitter = clampf(num(d, "H   ").value_or(0) / 100, 0, 1);
    c.saturation_jitter = clampf(num(d, "Strt").value_or(0) / 100, 0, 1);
    c.brightness_jitter = clampf(num(d, "Brgh").value_or(0) / 100, 0, 1);
    c.purity = clampf(num(d, "purity").value_or(0) / 100, -1, 1);
    c.fg_bg = dynamic(object(d, "clVr"));
  }

  // Transfer.
  if (is_true(d, "usePaintDynamics")) {
    // The four keys do not follow the field names: opVr feeds the opacity and prVr the flow.
    Transfer& t = b.transfer;
    t.enabled = true;
    t.opacity = dynamic(object(d, "opVr"));
    t.flow = dynamic(object(d, "prVr"));
    t.wetness = dynamic(object(d, "wtVr"));
    t.mix = dynamic(object(d, "mxVr"));
  }

  // Brush pose.
  if (is_true(d, "useBrushPose")) {
    Pose& p = b.pose;
    p.enabled = true;
    // Scales the stored range of -100 to 100 to -90 to 90: 100 gives 90 and -50 gives -45.
    p.tilt_x = clampf(num(d, "brushPoseTiltX").value_or(0) * 0.9, -90, 90);
    p.tilt_y = clampf(num(d, "brushPoseTiltY").value_or(0) * 0.9, -90, 90);
    // fmod keeps the sign of its input, so negative results are moved up by a full turn: -30
    // becomes 330, and 725 becomes 5.
    double r = std::fmod(num(d, "brushPoseAngle").value_or(0), 360.0);
    if (r < 0) r += 360;
    p.rotation = static_cast<float>(r);
    p.pressure = clampf(num(d, "brushPosePressure").value_or(100) / 100, 0, 1);
    // There is one override for both tilt axes, so a flag on either axis sets it.
    p.override_tilt = is_true(d, "overridePoseTiltX") || is_true(d, "overridePoseTiltY");
    p.override_rotation = is_true(d, "overridePoseAngle");
    p.override_pressure = is_true(d, "overridePosePressure");
  }

  // Stroke switches.
  b.noise = is_true(d, "Nose");
  b.wet_edges = is_true(d, "Wtdg");
  b.build_up = is_true(d, "Rpt ");

  // Tool options.
  if (const Descriptor* t = object(d, "toolOptions")) {
    // Opacity and flow keep their default of 1 when the tool options do not mention them.
    if (const auto o = num(*t, "Opct")) b.opacity = clampf(*o / 100, 0, 1);
    if (const auto f = num(*t, "flow")) b.flow = clampf(*f / 100, 0, 1);
    b.pressure_size = is_true(*t, "usePressureOverridesSize");
    b.pressure_opacity = is_true(*t, "usePressureOverridesOpacity");
    // An absent smoothing flag counts as on. Only an explicit false leaves the stored amount
    // unread, and the default amount then stays.
    if (flag(*t, "smoothing").value_or(true))
      if (const auto v = num(*t, "smoothingValue")) b.smoothing.amount = clampf(*v / 100, 0, 1);
    if (const auto f = flag(*t, "smoothingRadiusMode")) b.smoothing.pulled_string = *f;
    if (const auto f = flag(*t, "smoothingCatchup")) b.smoothing.catch_up = *f;
    if (const auto f = flag(*t, "smoothingCatchupAtEnd")) b.smoothing.catch_up_on_end = *f;
    if (const auto f = flag(*t, "smoothingZoomCompensation")) b.smoothing.adjust_for_zoom = *f;
    // Returns the value of the first listed key that holds a number, as a fraction. The order of
    // the lists therefore decides when several spellings are present.
    const auto first = [&](std::initializer_list<std::string_view> keys) -> std::optional<double> {
      for (std::string_view k : keys)
        if (const auto v = num(*t, k)) return *v / 100;
      return std::nullopt;
    };
    const auto wet = first({"wetness", "Wtns", "wet"});
    const auto load = first({"dryness", "load", "Ld  "});
    const auto mix = first({"mix", "mixRatio", "Mx  "});
    // The mixer is touched only if at least one of its own values is present. Otherwise a stored
    // flow affects just b.flow, and the mixer keeps its defaults.
    if (wet || load || mix) {
      if (wet) b.mixer.wet = clampf(*wet, 0, 1);
      if (load) b.mixer.load = clampf(*load, 0, 1);
      if (mix) b.mixer.mix = clampf(*mix, 0, 1);
      b.mixer.wet = std::clamp(b.mixer.wet, 0.0f, 1.0f);
      b.mixer.load = std::clamp(b.mixer.load, 0.0f, 1.0f);
      b.mixer.mix = std::clamp(b.mixer.mix, 0.0f, 1.0f);
      if (const auto f = num(*t, "flow")) b.mixer.flow = clampf(*f / 100, 0, 1);
      // The first key that holds a boolean decides, even if it is false; later keys are not
      // consulted.
      for (std::string_view k : {"sampleMerged", "useAllLayers", "sampleAllLayers", "Mrgd"})
        if (const auto f = flag(*t, k)) {
          b.mixer.sample_all_layers = *f;
          break;
        }
    }
    if (const auto m = enum_value(*t, "Md  "); m && *m != "Nrml") notes.insert("tool blend modes stored with presets are not applied");
  }
  return b;
}

// nullopt means cancelled and nothing else; skipped brushes and missing patterns are reported
// through warnings. The presets of all three branches go through `add`, which gives them the same
// group.
std::optional<AbrImport> map_file_with(const psd::abr::AbrFile& file, const std::string& group, const Callbacks& cb) {
  Mapper m(file);
  AbrImport out;
  out.version = file.version;
  // The longest of the three lists, and at least 1, so the division in `step` never has a zero
  // below it.
  const std::size_t denom = std::max<std::size_t>({file.legacy.size(), file.brushes.size(), file.samples.size(), 1});
  // Called before each item, so the progress counts the finished ones and starts at 0. False tells
  // the loop to stop, which drops the presets gathered so far.
  const auto step = [&](std::size_t i) -> bool {
    if (cb.cancelled && cb.cancelled()) return false;
    if (cb.progress) cb.progress(std::min(1.0f, static_cast<float>(i) / static_cast<float>(denom)));
    return true;
  };
  const auto add = [&](std::string name, BrushSettings settings, std::vector<std::string> folder) {
    BrushPreset p;
    p.name = std::move(name);
    p.brush = std::move(settings);
    p.group = group;
    p.folder = std::move(folder);
    p.builtin = false;
    out.presets.push_back(std::move(p));
  };
  if (!file.legacy.empty()) {
    for (std::size_t i = 0; i < file.legacy.size(); ++i) {
      if (!step(i)) return std::nullopt;
      const psd::abr::LegacyBrush& l = file.legacy[i];
      BrushSettings b = import_defaults();
      // A stored spacing of 0 is read as not set and becomes 25 percent.
      b.spacing = l.spacing != 0 ? l.spacing / 100.0f : 0.25f;
      std::string fallback;
      if (const auto* c = std::get_if<psd::abr::LegacyBrush::Computed>(&l.kind)) {
        b.size = std::max<float>(c->diameter, 1);
        b.hardness = std::min(c->hardness / 100.0f, 1.0f);
        // The 16 bits are read as a signed number, so 65491 becomes -45.
        b.angle = static_cast<float>(static_cast<std::int16_t>(c->angle));
        b.roundness = std::clamp(c->roundness / 100.0f, 0.01f, 1.0f);
        b.aliased = false;
        fallback = std::to_string(c->diameter) + " px Round";
      } else {
        // The tip goes through the same Mapper, so a shrunken legacy sample leaves its note too.
        const Mapper::Tip t = m.tip(std::get<psd::abr::LegacyBrush::Sampled>(l.kind).sample);
        b.tip = t.shape;
        b.size = t.natural;
        b.aliased = !l.antialias;
        fallback = "Sampled Brush " + std::to_string(i + 1);
      }
      std::string name = trimmed(l.name);
      add(name.empty() ? fallback : std::move(name), std::move(b), {});
    }
  } else if (!file.brushes.empty()) {
    for (std::size_t i = 0; i < file.brushes.size(); ++i) {
      if (!step(i)) return std::nullopt;
      const Descriptor& d = file.brushes[i];
      std::string name = trimmed(text(d, "Nm  ").value_or(""));
      // The number is the position in the file, so skipped brushes leave gaps instead of
      // renumbering those after them.
      if (name.empty()) name = "Brush " + std::to_string(i + 1);
      auto settings = m.preset(d);
      // A missing tip costs only this brush; the loop goes on with the next one.
      if (!settings) {
        m.notes.insert("\"" + name + "\": its sampled tip is missing from the file; skipped");
        continue;
      }
      // The folder list may be shorter than the brush list, and brushes beyond its end get no
      // folder.
      add(std::move(name), std::move(*settings), i < file.folders.size() ? file.folders[i] : std::vector<std::string>{});
    }
  } else {
    // With no brush descriptions at all, each sample becomes a brush of its own at its natural
    // size, with defaults for the rest.
    for (std::size_t k = 0; k < file.samples.size(); ++k) {
      if (!step(k)) return std::nullopt;
      BrushSettings b = import_defaults();
      const Mapper::Tip t = m.tip(file.samples[k]);
      b.tip = t.shape;
      b.size = t.natural;
      add("Sampled Brush " + std::to_string(k + 1), std::move(b), {});
    }
  }
  // The warnings come in a fixed order: those of the parser, then the notes of the mapper, then
  // one line naming the ignored keys.
  out.warnings = file.warnings;
  for (const std::string& n : m.notes) out.warnings.push_back(n);
  if (!m.ignored.empty()) {
    std::string line = "settings without a Brevanto equivalent were ignored: ";
    bool first = true;
    for (const std::string& k : m.ignored) {
      if (!first) line += ", ";
      line += k;
      first = false;
    }
    out.warnings.push_back(std::move(line));
  }
  // The loops report only up to the start of their last item, so completion is announced
  // separately.
  if (cb.progress) cb.progress(1.0f);
  return out;
}

// nullopt means that the header is acceptable. The rest of the file is not looked at, so
// read_abr_with() may still refuse it.
std::optional<std::string> header_refusal(std::span<const std::uint8_t> head) {
  if (auto checked = psd::abr::check_header(head); !checked)
    return "not a readable brush file (.abr): " + checked.error().message();
  return std::nullopt;
}

std::expected<AbrImport, std::string> read_abr_with(std::span<const std::uint8_t> bytes, const std::string& group,
                                                    const Callbacks& cb) {
  // Parsing takes no callbacks, so a cancel request is noticed only once the mapping has begun.
  auto file = psd::abr::parse(bytes);
  if (!file) return std::unexpected("not a readable brush file (.abr): " + file.error().message());
  if (cb.progress) cb.progress(0.1f);
  // Parsing counts as the first tenth, and the mapping fills the rest: 0.5 from the mapper is
  // reported as 0.55. The lambda holds cb by reference, which is fine as long as `scaled` is not
  // kept beyond this call.
  Callbacks scaled{cb.cancelled, [&](float p) {
                     const float v = 0.1f + 0.9f * p;
                     if (std::isfinite(v) && cb.progress) cb.progress(std::clamp(v, 0.0f, 1.0f));
                   }};
  auto out = map_file_with(*file, group, scaled);
  // map_file_with() gives nothing only when cancelled, so this text fits every case that gets
  // here.
  if (!out) return std::unexpected(std::string("cancelled"));
  return std::move(*out);
}

}  // namespace brevanto::io::abr_map
