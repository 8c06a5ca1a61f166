/*
 * Converts adjustment-layer blocks between their big-endian PSD payloads and the document's
 * Adjustment values. Parsing goes through read_kind, which picks a reader by the four-byte key;
 * when a reader gives nothing, because the payload is too short or holds something the model can't
 * represent, the payload is kept whole as adjust::Unsupported. A successful result passes through
 * fix_up, which settles the tone channels for the document's mode class. Writing visits the
 * variant and returns its blocks, rounding and clamping floats that go into integer fields, and
 * copies an Unsupported payload back as it was. Nothing is shared between calls.
 */
#include "io/psd/descriptors/adjust_map.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "base/numeric.hpp"
#include "base/utf8.hpp"
#include "cms/lutfile.hpp"
#include "color/convert.hpp"
#include "io/psd/blocks.hpp"
#include "io/psd/channel_map.hpp"
#include "io/psd/descriptors/gradient_bake.hpp"
#include "psd/descriptor.hpp"

namespace brevanto::io::adjust_map {

namespace {

using psd::Bytes;
using psd::code;
using psd::Code;
using psd::Value;
using Span = std::span<const std::uint8_t>;

// ---- Big-endian fields (the caller has checked that they lie inside the payload) ----------

std::uint16_t be16(Span p, std::size_t at) { return static_cast<std::uint16_t>((p[at] << 8) | p[at + 1]); }
// Goes through the unsigned read and lets the top bit become the sign: the bytes FF 9C are 65436
// unsigned and -100 here.
std::int16_t bei16(Span p, std::size_t at) { return static_cast<std::int16_t>(be16(p, at)); }
// Each of the upper bytes is widened to 32 unsigned bits before its shift, since a plain byte
// promotes to a signed int and 128 or more shifted by 24 would reach the sign bit.
std::uint32_t be32(Span p, std::size_t at) {
  return (std::uint32_t{p[at]} << 24) | (std::uint32_t{p[at + 1]} << 16) | (std::uint32_t{p[at + 2]} << 8) | p[at + 3];
}
std::int32_t bei32(Span p, std::size_t at) { return static_cast<std::int32_t>(be32(p, at)); }
// Takes the four bytes as the bit pattern of a float, without any numeric conversion: 3F 80 00 00
// gives 1.0.
float bef32(Span p, std::size_t at) { return std::bit_cast<float>(be32(p, at)); }

void put16(Bytes& out, std::uint16_t v) { psd::put_u16(out, v); }
void puti16(Bytes& out, std::int16_t v) { psd::put_u16(out, static_cast<std::uint16_t>(v)); }
void put32(Bytes& out, std::uint32_t v) { psd::put_u32(out, v); }

// Rounded half away from zero, then clamped to lo..hi (NaN gives 0, then the clamp).
std::int32_t rounded(double v, std::int32_t lo, std::int32_t hi) { return std::clamp(sat_i32(std::round(v)), lo, hi); }
// Saturates instead of wrapping, so 40000 is stored as 32767.
std::int16_t as_i16(double v) { return static_cast<std::int16_t>(rounded(v, -32768, 32767)); }
// A fraction 0..1 (clamped first; NaN as 0) times `scale`, rounded.
std::uint32_t unit_times(float v, double scale) {
  // NaN has to be caught before the clamp: comparisons with it are false, so std::clamp would pass
  // it on to the integer cast below.
  const double c = std::isnan(v) ? 0.0 : std::clamp(static_cast<double>(v), 0.0, 1.0);
  return static_cast<std::uint32_t>(std::round(c * scale));
}
// Undoes the readers' division by 255, so a stored level 0..255 survives a read and a write. A
// value between two levels goes to the nearer one: 0.5 gives 127.5 and is stored as 128.
std::uint16_t level255(float v) { return static_cast<std::uint16_t>(unit_times(v, 255.0)); }

// The number of the first item under `key` (a "long", "doub" or "UntF"), else none.
std::optional<double> number(const psd::Descriptor& d, std::string_view key) { return blocks::num(d.get(key)); }

// The versioned descriptor at the start of the bytes (what follows it is ignored).
std::optional<psd::Descriptor> versioned(Span p) {
  auto r = psd::VersionedDescriptor::parse_prefix(p);
  if (!r) return std::nullopt;
  return std::move(r->first.descriptor);
}

Bytes versioned_bytes(psd::Descriptor d) { return psd::VersionedDescriptor{16, std::move(d)}.to_bytes(); }

// ---- Tone blocks ------------------------------------------------------------------------

constexpr adjust::LevelsChannel kIdentityLevels{};
// Not constexpr like the levels record above, because a curve is a growable list of points.
const adjust::Curve kIdentityCurve{{0.0f, 0.0f}, {1.0f, 1.0f}};

// After two leading bytes come records of ten bytes, master first, then the three channels, then
// black. Record k starts at 2 + 10 * k, so four records need 42 bytes, and the black one, at bytes
// 42 to 51, is read only when there are 52.
std::optional<Adjustment> read_levels(Span p) {
  if (p.size() < 42) return std::nullopt;
  // A level above 255 or a gamma outside 1..999 hundredths would be clamped on writing:
  // such a block is a value the model can't hold, kept as it is.
  for (std::size_t k = 0; k < (p.size() >= 52 ? 5u : 4u); ++k) {
    const std::size_t at = 2 + 10 * k;
    for (std::size_t f = 0; f < 4; ++f)
      if (be16(p, at + 2 * f) > 255) return std::nullopt;
    // The same 1..999 range that write_levels clamps to, so a gamma accepted here is written back
    // unchanged.
    if (const std::uint16_t gamma = be16(p, at + 8); gamma < 1 || gamma > 999) return std::nullopt;
  }
  // The file puts the gamma last, at offset 8 of the record, while the struct takes it third,
  // between the input and output levels; hence the jump in the offsets. A stored gamma of 120
  // becomes 1.2.
  const auto record = [&](std::size_t k) {
    const std::size_t at = 2 + 10 * k;
    return adjust::LevelsChannel{be16(p, at) / 255.0f, be16(p, at + 2) / 255.0f, be16(p, at + 8) / 100.0f,
                                 be16(p, at + 4) / 255.0f, be16(p, at + 6) / 255.0f};
  };
  adjust::Levels l;
  l.master = record(0);
  for (std::size_t c = 0; c < 3; ++c) l.per_channel[c] = record(c + 1);
  // Black is taken whatever the mode; fix_up puts the identity back for modes other than CMYK.
  l.black = p.size() >= 52 ? record(4) : kIdentityLevels;
  return l;
}

// Writes a block of fixed size: one master, three channels, one black and 24 filler records make
// 29 of ten bytes, 292 bytes with the leading two.
Bytes write_levels(const adjust::Levels& l) {
  Bytes out;
  put16(out, 2);
  const auto record = [&](const adjust::LevelsChannel& c) {
    put16(out, level255(c.in_black));
    put16(out, level255(c.in_white));
    put16(out, level255(c.out_black));
    put16(out, level255(c.out_white));
    // The lower bound is 1 and not 0 because read_levels refuses a gamma of 0; a NaN gamma also
    // ends up as 1.
    put16(out, static_cast<std::uint16_t>(rounded(static_cast<double>(c.gamma) * 100.0, 1, 999)));
  };
  record(l.master);
  for (const auto& c : l.per_channel) record(c);
  // Outside CMYK the record still has to be there to keep the layout, but it carries no
  // adjustment.
  record(l.space == adjust::ToneSpace::Cmyk ? l.black : kIdentityLevels);
  for (int k = 0; k < 24; ++k) record(kIdentityLevels);
  return out;
}

// Byte 0 is skipped, the version follows at 1 and a 32-bit mask at 3; the curves start at 7, one
// for each set bit, lowest bit first. Bit 0 is the master, bits 1 to 3 the channels and bit 4
// black. A curve whose bit is clear takes no bytes and stays the identity.
std::optional<Adjustment> read_curves(Span p) {
  if (p.size() < 7) return std::nullopt;
  const std::uint16_t version = be16(p, 1);
  if (version != 1 && version != 4) return std::nullopt;
  const std::uint32_t bits = be32(p, 3);
  std::array<adjust::Curve, 5> curves{kIdentityCurve, kIdentityCurve, kIdentityCurve, kIdentityCurve, kIdentityCurve};
  std::size_t at = 7;
  for (unsigned bit = 0; bit < 32; ++bit) {
    if (!((bits >> bit) & 1)) continue;
    // The checks in this loop keep `at` from passing the end of the payload, so the unsigned
    // subtraction can't wrap.
    if (p.size() - at < 2) return std::nullopt;
    const std::size_t n = be16(p, at);
    at += 2;
    // Every point must lie in the payload, so the count is bounded by the bytes left.
    if ((p.size() - at) / 4 < n) return std::nullopt;
    adjust::Curve curve;
    curve.reserve(n);
    for (std::size_t i = 0; i < n; ++i, at += 4) {
      // A point beyond 255 would be clamped on writing: the block is kept as it is.
      if (bit < 5 && (be16(p, at) > 255 || be16(p, at + 2) > 255)) return std::nullopt;
      // Points are stored with the output first and the input second, the reverse of the order in
      // CurvePoint.
      curve.push_back({be16(p, at + 2) / 255.0f, be16(p, at) / 255.0f});
    }
    // Curves for bits 5 and up have no place in the model; they are walked through so that the
    // next count is read from the right position, and a truncated one still refuses the block.
    if (bit < 5) curves[bit] = std::move(curve);
  }
  adjust::Curves c;
  c.master = std::move(curves[0]);
  for (std::size_t k = 0; k < 3; ++k) c.per_channel[k] = std::move(curves[k + 1]);
  c.black = std::move(curves[4]);
  return c;
}

Bytes write_curves(const adjust::Curves& c) {
  // A black curve with fewer than two points counts as absent, which is how fix_up leaves an
  // identity one.
  const bool black = c.space == adjust::ToneSpace::Cmyk && c.black.size() >= 2;
  Bytes out{0};
  put16(out, 1);
  // The mask says which curves follow: 15 has bits 0 to 3 set for the master and three channels,
  // 31 adds bit 4 for black. It must agree with the curve() calls below, or a reader would lose
  // its place.
  put32(out, black ? 31 : 15);
  const auto curve = [&](const adjust::Curve& points) {
    // The count is written from the same limited n as the loop uses, so it matches the points that
    // follow; only the first 19 points go out.
    const std::size_t n = std::min<std::size_t>(points.size(), 19);
    put16(out, static_cast<std::uint16_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
      put16(out, level255(points[i].output));
      put16(out, level255(points[i].input));
    }
  };
  curve(c.master);
  for (const auto& k : c.per_channel) curve(k);
  if (black) curve(c.black);
  return out;
}

// The exact float comparison works for curves from a file, since 0 / 255 and 255 / 255 are exactly
// 0 and 1.
bool identity_or_short(const adjust::Curve& c) {
  return c.size() < 2 || (c.size() == 2 && c[0] == adjust::CurvePoint{0.0f, 0.0f} && c[1] == adjust::CurvePoint{1.0f, 1.0f});
}

// The black channel belongs to CMYK only; Grayscale has one channel, copied into all three;
// modes without tone channels of their own keep identities.
void fix_up(Adjustment& a, std::uint8_t mode_class) {
  using adjust::ToneSpace;
  // The readers fill the channels without knowing the mode, so this must run after them. Class 2
  // is CMYK and returns early with its black kept; class 1 copies the first channel, class 3 is
  // marked Lab, and from 4 up the channels are reset. Class 0 loses only its black.
  if (auto* l = std::get_if<adjust::Levels>(&a.value)) {
    if (mode_class == 2) {
      l->space = ToneSpace::Cmyk;
      return;
    }
    l->black = kIdentityLevels;
    if (mode_class == 1) l->per_channel[1] = l->per_channel[2] = l->per_channel[0];
    if (mode_class == 3) l->space = ToneSpace::Lab;
    if (mode_class >= 4) l->per_channel.fill(kIdentityLevels);
  } else if (auto* c = std::get_if<adjust::Curves>(&a.value)) {
    if (mode_class == 2) {
      c->space = ToneSpace::Cmyk;
      // Emptying an identity black curve makes write_curves leave its mask bit clear, and reading
      // that block again ends in the same empty curve.
      if (identity_or_short(c->black)) c->black.clear();
      return;
    }
    c->black.clear();
    if (mode_class == 1) c->per_channel[1] = c->per_channel[2] = c->per_channel[0];
    if (mode_class == 3) c->space = ToneSpace::Lab;
    if (mode_class >= 4) c->per_channel.fill(kIdentityCurve);
  }
}

// Prefers the descriptor in `cged` when it can be read and has both numbers; `p` isn't looked at
// then. In any other case the two 16-bit fields at the start of `p` are used.
std::optional<Adjustment> read_brightness(Span p, std::optional<Span> cged) {
  if (cged)
    if (const auto d = versioned(*cged)) {
      const auto b = number(*d, "Brgh"), c = number(*d, "Cntr");
      if (b && c) {
        const Value* legacy = d->get("useLegacy");
        // A missing "useLegacy", or one that isn't a boolean, counts as false.
        const auto* flag = legacy ? legacy->as<Value::Boolean>() : nullptr;
        return adjust::BrightnessContrast{static_cast<float>(*b), static_cast<float>(*c), flag && flag->v};
      }
    }
  if (p.size() < 4) return std::nullopt;
  // The plain fields come with no legacy flag of their own, so this path sets it.
  return adjust::BrightnessContrast{static_cast<float>(bei16(p, 0)), static_cast<float>(bei16(p, 2)), true};
}

// Writes the settings twice: as a 7-byte block of plain fields and as a descriptor.
// read_brightness takes the descriptor when given both, which is what carries the legacy flag
// back.
std::vector<Block> write_brightness(const adjust::BrightnessContrast& b) {
  Bytes brit;
  puti16(brit, as_i16(b.brightness));
  puti16(brit, as_i16(b.contrast));
  put16(brit, 127);
  brit.push_back(0);
  auto d = psd::Descriptor::create("null")
               .with("Vrsn", Value::integer(1))
               .with("Brgh", Value::integer(sat_i32(std::round(static_cast<double>(b.brightness)))))
               .with("Cntr", Value::integer(sat_i32(std::round(static_cast<double>(b.contrast)))))
               .with("means", Value::integer(127))
               .with("Lab ", Value::boolean(false))
               .with("useLegacy", Value::boolean(b.legacy))
               .with("Auto", Value::boolean(false));
  return {{code("brit"), std::move(brit)}, {code("CgEd"), versioned_bytes(std::move(d))}};
}

// Three floats follow a two-byte version, at 2, 6 and 10, hence the 14 bytes. They are taken as
// stored, with no scaling or rounding, and write_exposure puts the same bits back.
std::optional<Adjustment> read_exposure(Span p) {
  if (p.size() < 14) return std::nullopt;
  return adjust::Exposure{bef32(p, 2), bef32(p, 6), bef32(p, 10)};
}

Bytes write_exposure(const adjust::Exposure& e) {
  Bytes out;
  put16(out, 1);
  for (float v : {e.exposure, e.offset, e.gamma}) put32(out, std::bit_cast<std::uint32_t>(v));
  out.push_back(1);
  return out;
}

// ---- Colour blocks ----------------------------------------------------------------------

float clamped(double v, double lo, double hi) { return static_cast<float>(std::clamp(v, lo, hi)); }

// Only an unreadable descriptor makes this fail: a missing number counts as 0 and one out of range
// is pulled to -100 or 100.
std::optional<Adjustment> read_vibrance(Span p) {
  const auto d = versioned(p);
  if (!d) return std::nullopt;
  const auto get = [&](std::string_view key) { return clamped(number(*d, key).value_or(0.0), -100.0, 100.0); };
  return adjust::Vibrance{get("vibrance"), get("Strt")};
}

Bytes write_vibrance(const adjust::Vibrance& v) {
  // The descriptor gets whole numbers, so 12.4 is stored as 12; NaN is stored as 0.
  const auto n = [](float x) { return Value::integer(rounded(std::isnan(x) ? 0.0 : std::clamp(double{x}, -100.0, 100.0), -100, 100)); };
  return versioned_bytes(psd::Descriptor::create("null").with("vibrance", n(v.vibrance)).with("Strt", n(v.saturation)));
}

// Byte 2 is the colorize flag. Two hue, saturation and lightness triples follow at 4 and 10, and
// the flag decides which one is used: the first when colorizing, the second otherwise. The six
// ranges start at 16 with 14 bytes each, four bounds and then three shifts.
std::optional<Adjustment> read_hue_saturation(Span p) {
  if (p.size() <= 2) return std::nullopt;
  adjust::HueSaturation h;
  h.colorize = p[2] != 0;
  const std::size_t triple = h.colorize ? 4 : 10;
  if (p.size() < triple + 6) return std::nullopt;
  h.hue = bei16(p, triple);
  h.saturation = bei16(p, triple + 2);
  h.lightness = bei16(p, triple + 4);
  for (std::size_t k = 0; k < 6; ++k) {
    const std::size_t at = 16 + 14 * k;
    // A block that ends early is still accepted; the ranges it doesn't hold in full keep their
    // defaults.
    if (p.size() < at + 14) break;
    adjust::HueRange r;
    for (std::size_t b = 0; b < 4; ++b) r.bounds[b] = bei16(p, at + 2 * b);
    r.bounds = r.canonical_bounds();
    r.hue = bei16(p, at + 8);
    r.saturation = bei16(p, at + 10);
    r.lightness = bei16(p, at + 12);
    h.ranges[k] = r;
  }
  return h;
}

// v modulo 360 into 0..360 (the floating-point remainder, plus 360 when negative).
double wrap360(double v) {
  // std::fmod keeps the sign of its first argument: -30 stays -30 and needs the added 360 to
  // become 330.
  const double m = std::fmod(v, 360.0);
  return m < 0 ? m + 360.0 : m;
}

Bytes write_hue_saturation(const adjust::HueSaturation& h) {
  Bytes out;
  put16(out, 2);
  out.push_back(h.colorize ? 1 : 0);
  out.push_back(0);
  // The model holds one triple, so it is written to both places and read_hue_saturation finds it
  // whichever one the flag selects.
  for (int twice = 0; twice < 2; ++twice)
    for (float v : {h.hue, h.saturation, h.lightness}) puti16(out, as_i16(v));
  for (const adjust::HueRange& r : h.ranges) {
    for (float b : r.bounds) {
      // An infinite bound would make the remainder NaN, which has no defined integer conversion,
      // so non-finite bounds go out as 0.
      const double w = std::isfinite(b) ? wrap360(b) : 0.0;
      // The remainder is needed after the rounding too: 359.7 rounds to 360 and has to be stored
      // as 0.
      put16(out, static_cast<std::uint16_t>(static_cast<std::int32_t>(std::round(w)) % 360));
    }
    for (float v : {r.hue, r.saturation, r.lightness}) puti16(out, as_i16(v));
  }
  return out;
}

// Nine signed 16-bit values, three for each tone group, fill bytes 0 to 17, and the flag is byte
// 18. Values beyond 100 either way are clamped here and don't refuse the block.
std::optional<Adjustment> read_color_balance(Span p) {
  if (p.size() < 19) return std::nullopt;
  adjust::ColorBalance c;
  // The order of these pointers is the order of the groups in the file and has to match the list
  // in write_color_balance.
  std::array<std::array<float, 3>*, 3> groups{&c.shadows, &c.midtones, &c.highlights};
  for (std::size_t g = 0; g < 3; ++g)
    for (std::size_t k = 0; k < 3; ++k) (*groups[g])[k] = clamped(bei16(p, 6 * g + 2 * k), -100.0, 100.0);
  c.preserve_luminosity = p[18] != 0;
  return c;
}

Bytes write_color_balance(const adjust::ColorBalance& c) {
  Bytes out;
  for (const auto* g : {&c.shadows, &c.midtones, &c.highlights})
    for (float v : *g) puti16(out, static_cast<std::int16_t>(rounded(v, -100, 100)));
  out.push_back(c.preserve_luminosity ? 1 : 0);
  // Pads the 19 bytes to an even 20.
  out.push_back(0);
  return out;
}

// Accepts version 1 only. The nine rows of four values start at 12 and take 72 bytes, which gives
// the 84; the eight bytes before them are skipped.
std::optional<Adjustment> read_selective_color(Span p) {
  if (p.size() < 84 || be16(p, 0) != 1) return std::nullopt;
  adjust::SelectiveColor s;
  // A stored 0 means relative, so the flag is the inverse of the field, here and in the writer.
  s.relative = be16(p, 2) == 0;
  for (std::size_t k = 0; k < 9; ++k)
    for (std::size_t c = 0; c < 4; ++c) s.adjustments[k][c] = bei16(p, 12 + 8 * k + 2 * c);
  return s;
}

Bytes write_selective_color(const adjust::SelectiveColor& s) {
  Bytes out;
  put16(out, 1);
  put16(out, s.relative ? 0 : 1);
  // Fills the gap at bytes 4 to 11 that the reader skips, so that the first row lands at 12.
  out.resize(out.size() + 8, 0);
  for (const auto& row : s.adjustments)
    for (float v : row) puti16(out, static_cast<std::int16_t>(rounded(v, -100, 100)));
  return out;
}

// A row is five 16-bit percentages: three sources, a fourth source and the constant. For mode
// classes 2 and 4 the fourth source is tested first, at 10, 20, 30 and so on for as long as the
// payload lasts, and a value other than zero there keeps the block as it is.
std::optional<Adjustment> read_channel_mixer(Span p, std::uint8_t mode_class) {
  if (mode_class == 2 || mode_class == 4)
    for (std::size_t at = 4 + 6; at + 2 <= p.size(); at += 10)
      if (bei16(p, at) != 0) return std::nullopt;  // the model has no black source
  if (p.size() < 2 || be16(p, 0) != 1 || p.size() < 14) return std::nullopt;
  adjust::ChannelMixer m;
  m.monochrome = be16(p, 2) != 0;
  const auto row = [&](std::size_t k) {
    const std::size_t at = 4 + 10 * k;
    // Percentages become factors after the clamp: 150 gives 1.5, and 250 is cut to 200 and gives
    // 2.0.
    const auto w = [&](std::size_t i) { return clamped(bei16(p, at + 2 * i), -200.0, 200.0) / 100.0f; };
    // Index 3, the fourth source, is left out; index 4 is the constant.
    return std::array<float, 4>{w(0), w(1), w(2), w(4)};
  };
  m.matrix[0] = row(0);
  // A colour mix needs all three rows, 4 + 3 * 10 = 34 bytes. A monochrome one needs only the
  // first, so the others are kept when present and are zeros otherwise.
  if (!m.monochrome) {
    if (p.size() < 34) return std::nullopt;
    m.matrix[1] = row(1);
    m.matrix[2] = row(2);
  } else {
    m.matrix[1] = p.size() >= 24 ? row(1) : std::array<float, 4>{};
    m.matrix[2] = p.size() >= 34 ? row(2) : std::array<float, 4>{};
  }
  return m;
}

Bytes write_channel_mixer(const adjust::ChannelMixer& m) {
  Bytes out;
  put16(out, 1);
  put16(out, m.monochrome ? 1 : 0);
  const auto pct = [](float v) { return static_cast<std::int16_t>(rounded(static_cast<double>(v * 100.0f), -200, 200)); };
  // The block has four rows but the model three, so the first is repeated as the last, making 44
  // bytes in all.
  for (std::size_t k : {0, 1, 2, 0}) {
    const auto& r = m.matrix[k];
    for (std::size_t i = 0; i < 3; ++i) puti16(out, pct(r[i]));
    // The fourth source goes out as zero, which the test at the top of read_channel_mixer lets
    // through in each mode class.
    puti16(out, 0);
    puti16(out, pct(r[3]));
  }
  return out;
}

// Version 2 stores a colour space with four 16-bit components, version 3 three signed 32-bit Lab
// values in hundredths. Both end in a 32-bit density in percent and a flag byte, at 12 or 14.
// Other versions and colour spaces are refused, so their blocks stay raw.
std::optional<Adjustment> read_photo_filter(Span p) {
  if (p.size() < 2) return std::nullopt;
  const std::uint16_t version = be16(p, 0);
  std::array<float, 3> rgb{};
  std::size_t density_at = 0;
  if (version == 2) {
    if (p.size() < 4) return std::nullopt;
    const std::uint16_t space = be16(p, 2);
    if (space != 0 && space != 2 && space != 7 && space != 8) return std::nullopt;
    if (p.size() < 12) return std::nullopt;
    rgb = channel_map::decode_color(space, {be16(p, 4), be16(p, 6), be16(p, 8), be16(p, 10)}).to_rgb();
    density_at = 12;
  } else if (version == 3) {
    if (p.size() < 14) return std::nullopt;
    const double l = bei32(p, 2) / 100.0, a = bei32(p, 6) / 100.0, b = bei32(p, 10) / 100.0;
    // Checked before converting: a stored lightness of 5000 is 50.0 and passes, while 12000 would
    // be 120.0 and refuses the block.
    if (!(l >= 0.0 && l <= 100.0 && std::abs(a) <= 128.0 && std::abs(b) <= 128.0)) return std::nullopt;
    rgb = lab_to_srgb(static_cast<float>(l), static_cast<float>(a), static_cast<float>(b));
    density_at = 14;
  } else {
    return std::nullopt;
  }
  if (p.size() < density_at + 5) return std::nullopt;
  adjust::PhotoFilter f;
  // A colour converted from another space may fall outside 0..1, so it is limited before it enters
  // the model.
  for (std::size_t k = 0; k < 3; ++k) f.color[k] = std::clamp(rgb[k], 0.0f, 1.0f);
  // A density of 25 becomes 0.25; anything above 100 percent is held at 1.
  f.density = std::min(be32(p, density_at) / 100.0f, 1.0f);
  f.preserve_luminosity = p[density_at + 4] != 0;
  return f;
}

// Writes version 2 with colour space 0 whatever was read, so a Lab filter goes out again as RGB.
// The zero after the three components fills the unused fourth, and the padding brings the block to
// 20 bytes.
Bytes write_photo_filter(const adjust::PhotoFilter& f) {
  Bytes out;
  put16(out, 2);
  put16(out, 0);
  for (float c : f.color) put16(out, static_cast<std::uint16_t>(unit_times(c, 65535.0)));
  put16(out, 0);
  put32(out, unit_times(f.density, 100.0));
  out.push_back(f.preserve_luminosity ? 1 : 0);
  out.resize(out.size() + 3, 0);
  return out;
}

// The position of a key is the index into BlackWhite::weights. Reader and writer both go by this
// order, and it differs from the order of the tint's red, green and blue.
constexpr std::array<std::string_view, 6> kBwKeys{"Rd  ", "Yllw", "Grn ", "Cyn ", "Bl  ", "Mgnt"};
constexpr std::array<float, 3> kDefaultTint{225.0f / 255.0f, 211.0f / 255.0f, 179.0f / 255.0f};

// Returns the default tint when the colour is missing or can't be read completely, never a partly
// filled one.
std::array<float, 3> read_tint(const psd::Descriptor& d) {
  const Value* v = d.get("tintColor");
  const psd::Descriptor* c = v ? v->object(true) : nullptr;
  if (!c) return kDefaultTint;
  std::array<float, 3> out{};
  // An "RGBC" colour without "redFloat" holds components from 0 to 255 and is read directly; other
  // colours go through blocks::color_from_desc.
  if (c->class_id.form == psd::Id::Form::Code && c->class_id.is("RGBC") && !c->get("redFloat")) {
    const std::array<std::string_view, 3> keys{"Rd  ", "Grn ", "Bl  "};
    for (std::size_t k = 0; k < 3; ++k) {
      const auto n = number(*c, keys[k]);
      if (!n) return kDefaultTint;
      out[k] = clamped(*n / 255.0, 0.0, 1.0);
    }
    return out;
  }
  const auto color = blocks::color_from_desc(*c);
  if (!color) return kDefaultTint;
  const auto rgb = color->to_rgb();
  for (std::size_t k = 0; k < 3; ++k) out[k] = std::clamp(rgb[k], 0.0f, 1.0f);
  return out;
}

std::optional<Adjustment> read_black_white(Span p) {
  const auto d = versioned(p);
  if (!d) return std::nullopt;
  adjust::BlackWhite b;
  // A weight missing from the descriptor keeps the default it has in BlackWhite.
  for (std::size_t k = 0; k < 6; ++k)
    if (const auto n = number(*d, kBwKeys[k])) b.weights[k] = clamped(*n, -200.0, 300.0);
  const Value* use = d->get("useTint");
  // A "tintColor" alone isn't enough: the descriptor may carry one with the tint switched off, as
  // write_black_white does.
  if (const auto* flag = use ? use->as<Value::Boolean>() : nullptr; flag && flag->v) b.tint = read_tint(*d);
  return b;
}

Bytes write_black_white(const adjust::BlackWhite& b) {
  auto d = psd::Descriptor::create("null");
  for (std::size_t k = 0; k < 6; ++k) d = std::move(d).with(kBwKeys[k], Value::integer(rounded(b.weights[k], -200, 300)));
  // The colour item is written even without a tint; "useTint" is false then and keeps
  // read_black_white from taking the default for a real one.
  const std::array<float, 3> tint = b.tint.value_or(kDefaultTint);
  // Stored as a double from 0 to 255 without rounding, so a tint between two byte levels isn't
  // forced to one of them.
  const auto c = [](float v) { return Value::dbl((std::isnan(v) ? 0.0 : std::clamp(double{v}, 0.0, 1.0)) * 255.0); };
  auto color = psd::Descriptor::create("RGBC").with("Rd  ", c(tint[0])).with("Grn ", c(tint[1])).with("Bl  ", c(tint[2]));
  d = std::move(d)
          .with("useTint", Value::boolean(b.tint.has_value()))
          .with("tintColor", Value::obj(std::move(color)))
          .with("bwPresetKind", Value::integer(1))
          .with("blackAndWhitePresetFileName", Value::text_nul(""));
  return versioned_bytes(std::move(d));
}

// ---- Color Lookup -----------------------------------------------------------------------

const Value* string_keyed(const psd::Descriptor& d, std::string_view key) {
  // Only keys in string form match; a four-character code with the same text is passed over. The
  // first match wins, and the pointer is good only while the descriptor lives unchanged.
  for (const psd::Item& i : d.items)
    if (i.key.form == psd::Id::Form::String && i.key.is(key)) return &i.value;
  return nullptr;
}

Bytes write_lookup(const adjust::ColorLookup& c) {
  lutfile::LutFile lut;
  const std::size_t n = c.size;
  // The number of floats in the table, three for each of n * n * n nodes: a size of 33 needs
  // 107811. The product is checked so that an absurd size gives no value instead of a wrapped
  // small one.
  const auto values = checked_mul3(n, n, n).and_then([](std::size_t v) { return checked_mul(v, 3); });
  // The table is used only if it holds at least the computed number of values; any beyond that are
  // cut off.
  if (n >= 2 && n <= 256 && c.lut && values && c.lut->size() >= *values) {
    lut.size = n;
    lut.data.assign(c.lut->begin(), c.lut->begin() + static_cast<std::ptrdiff_t>(*values));
  } else {
    // An identity table stands in for one that can't be used, so the block still carries LUT data;
    // read_lookup would refuse an empty item.
    lut = lutfile::LutFile::identity(2);
    lut.title.clear();
  }
  // The table is embedded as the text of a .cube file, so "LUTFormat" below has to name that
  // format for the reader to parse it.
  const std::string cube = lutfile::write_cube(lut);
  auto d = psd::Descriptor::create("null")
               .with("lookupType", Value::enumerated("colorLookupType", "3DLUT"))
               .with("NM  ", Value::text_nul(c.name))
               .with("Dthr", Value::boolean(c.dither))
               .with("profile", Value{Value::RawData{}})
               .with("LUTFormat", Value::enumerated("LUTFormatType", "LUTFormatCUBE"))
               .with("dataOrder", Value::enumerated("colorLookupOrder", "rgbOrder"))
               .with("tableOrder", Value::enumerated("colorLookupOrder", "bgrOrder"))
               .with("LUT3DFileData", Value{Value::RawData{Bytes(cube.begin(), cube.end())}})
               .with("LUT3DFileName", Value::text_nul(c.name));
  Bytes out;
  // This version number belongs to the block and comes before the one inside the versioned
  // descriptor; read_lookup skips these two bytes before parsing.
  put16(out, 1);
  psd::put(out, versioned_bytes(std::move(d)));
  return out;
}

// ---- Gradient Map -----------------------------------------------------------------------

std::optional<Adjustment> read_gradient_map(Span p) {
  // After the version, the reverse and the dither bytes comes the name, directly at 4 in version
  // 1, or at 8 in version 3, which has a four-byte method code before it. Then follow the colour
  // stops, the transparency stops and the interpolation.
  if (p.size() < 3) return std::nullopt;
  const std::uint16_t version = be16(p, 0);
  if (version != 1 && version != 3) return std::nullopt;
  adjust::GradientMap g;
  g.reverse = p[2] != 0;
  g.dither = p.size() > 3 && p[3] != 0;
  const std::uint64_t name_at = version == 1 ? 4 : 8;
  if (p.size() < name_at + 4) return std::nullopt;
  // The end of the name: its 32-bit count of 16-bit units, then the units. In version 1 a name of
  // 7 units gives 4 + 4 + 14 = 22. The sum is done in 64 bits so that a huge count fails the size
  // check below instead of wrapping past it.
  const std::uint64_t e = name_at + 4 + 2 * std::uint64_t{be32(p, name_at)};
  if (p.size() < e + 2) return std::nullopt;
  const std::size_t count = be16(p, e);
  if (count == 0) return std::nullopt;
  ColorStops stops;
  std::vector<float> midpoints_in_file;
  for (std::size_t k = 0; k < count; ++k) {
    // A stop takes 20 bytes: location, midpoint, colour space and four components, then two bytes
    // that aren't read.
    const std::uint64_t at = e + 2 + 20 * std::uint64_t{k};
    if (p.size() < at + 16) return std::nullopt;
    if (be16(p, at + 8) != 0) return std::nullopt;  // RGB stops only
    // Locations run from 0 to 4096, so 1024 is 0.25; larger ones are held at the end.
    const float location = std::min(be32(p, at) / 4096.0f, 1.0f);
    stops.push_back({location, Color{ColorMode::Rgb, {be16(p, at + 10) / 65535.0f, be16(p, at + 12) / 65535.0f,
                                                      be16(p, at + 14) / 65535.0f, 0.0f}, 1.0f}});
    midpoints_in_file.push_back(be32(p, at + 4) / 100.0f);
  }
  // Two stops are the fewest that form a segment, so a block with one is kept raw.
  if (count < 2) return std::nullopt;
  const std::uint64_t t_at = e + 2 + 20 * std::uint64_t{count};
  if (p.size() < t_at + 2) return std::nullopt;
  const std::uint64_t t = be16(p, t_at);
  // The transparency stops, ten bytes each, are only stepped over to reach the interpolation field
  // behind them, whose last byte is the sixth counted here.
  if (p.size() < t_at + 10 * t + 6) return std::nullopt;
  const float smoothness = be16(p, t_at + 4 + 10 * t) / 4096.0f;
  std::uint8_t space = gradient_bake::kClassic;
  if (version == 3) space = gradient_bake::space_of_method(std::string_view(reinterpret_cast<const char*>(p.data() + 4), 4));
  // A stop's midpoint belongs to the segment that ends at it, segments in location order.
  const auto by_location = [](float a, float b) { return gradient_bake::total_order_key(a) < gradient_bake::total_order_key(b); };
  // Sorting indices and not the stops keeps each midpoint paired with its own stop. The sort is
  // stable, so stops at the same location stay in file order.
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return by_location(stops[a].first, stops[b].first); });
  std::vector<float> midpoints;
  // Starts at 1 because the first stop ends no segment: n stops give n - 1 midpoints.
  for (std::size_t i = 1; i < count; ++i) midpoints.push_back(midpoints_in_file[order[i]]);
  // The model keeps plain stops only, so midpoints, colour space and smoothness are handed to bake
  // along with the stops. `stops` is moved away here, so the sort that reads its locations has to
  // come first.
  for (const auto& [location, c] : gradient_bake::bake(std::move(stops), midpoints, space, smoothness))
    g.stops.push_back({location, c.to_rgb()});
  std::stable_sort(g.stops.begin(), g.stops.end(), [&](const auto& a, const auto& b) { return by_location(a.first, b.first); });
  return g;
}

Bytes write_gradient_map(const adjust::GradientMap& g) {
  std::vector<adjust::GradientStop> stops = g.stops;
  // The reader needs two stops, so an empty map goes out as black to white, and a single stop as
  // its colour at both ends.
  if (stops.empty()) stops = {{0.0f, {0.0f, 0.0f, 0.0f}}, {1.0f, {1.0f, 1.0f, 1.0f}}};
  if (stops.size() == 1) stops = {{0.0f, stops[0].second}, {1.0f, stops[0].second}};
  Bytes out;
  put16(out, 1);
  out.push_back(g.reverse ? 1 : 0);
  out.push_back(g.dither ? 1 : 0);
  psd::put_unicode(out, "Custom", true);  // a count of 7 units, the last one zero
  // The count field has 16 bits; the loop uses the same n, so the count and the stops written
  // always agree.
  const std::size_t n = std::min<std::size_t>(stops.size(), 65535);
  put16(out, static_cast<std::uint16_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    put32(out, unit_times(stops[i].first, 4096.0));
    // The midpoint is a plain 50 percent, and the interpolation written below is 0, since the
    // stops already hold the final ramp.
    put32(out, 50);
    put16(out, 0);
    for (float c : stops[i].second) put16(out, static_cast<std::uint16_t>(unit_times(c, 65535.0)));
    // The first zero is the unused fourth component, the second completes the 20 bytes of the
    // stop.
    put16(out, 0);
    put16(out, 0);
  }
  // Two transparency stops at the ends of the ramp, 0 and 4096, ten bytes each.
  put16(out, 2);
  for (std::uint32_t at : {0u, 4096u}) {
    put32(out, at);
    put32(out, 50);
    put16(out, 255);
  }
  for (std::uint16_t v : {2, 0, 32, 0}) put16(out, v);  // expansion, interpolation, length, mode
  put32(out, 0);                                        // random seed
  put16(out, 0);                                        // showing transparency
  put16(out, 0);                                        // using vector colour
  put32(out, 2048);                                     // roughness
  put16(out, 3);                                        // colour model
  for (int i = 0; i < 4; ++i) put16(out, 0);
  for (int i = 0; i < 4; ++i) put16(out, 32768);
  put16(out, 0);
  return out;
}

// ---- Dispatch ---------------------------------------------------------------------------

std::optional<Adjustment> read_kind(Code key, Span p, std::optional<Span> cged, std::uint8_t mode_class) {
  // `cged` matters only to brightness and `mode_class` only to the channel mixer here. A key not
  // listed gives nothing, as does a refused payload, and parse treats both alike.
  if (key == code("levl")) return read_levels(p);
  if (key == code("curv")) return read_curves(p);
  if (key == code("brit")) return read_brightness(p, cged);
  if (key == code("expA")) return read_exposure(p);
  if (key == code("thrs")) {
    if (p.size() < 2) return std::nullopt;
    // A stored 128 becomes about 0.502, and the writer's rounding turns that back into 128.
    return adjust::Threshold{be16(p, 0) / 255.0f};
  }
  if (key == code("post")) {
    if (p.size() < 2) return std::nullopt;
    return adjust::Posterize{be16(p, 0)};
  }
  // The key says it all; the payload isn't examined.
  if (key == code("nvrt")) return adjust::Invert{};
  if (key == code("vibA")) return read_vibrance(p);
  if (key == code("hue2")) return read_hue_saturation(p);
  if (key == code("blnc")) return read_color_balance(p);
  if (key == code("selc")) return read_selective_color(p);
  if (key == code("mixr")) return read_channel_mixer(p, mode_class);
  if (key == code("phfl")) return read_photo_filter(p);
  if (key == code("blwh")) return read_black_white(p);
  if (key == code("grdm")) return read_gradient_map(p);
  if (key == code("clrL")) {
    if (auto l = parse_lookup(p)) return Adjustment(std::move(*l));
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// Copies the payload, so the result doesn't depend on the caller's buffer. The key is kept as
// text, which write turns back into a code only if it is four bytes long.
Adjustment unsupported(Code key, std::span<const std::uint8_t> payload) {
  return adjust::Unsupported{utf8::decode_lossy(std::string_view(reinterpret_cast<const char*>(key.data()), key.size())),
                             std::vector<std::uint8_t>(payload.begin(), payload.end())};
}

// Has no failure result: a block that can't be read comes back as Unsupported and skips fix_up, so
// its bytes stay as they were.
Adjustment parse(Code key, std::span<const std::uint8_t> payload, std::optional<std::span<const std::uint8_t>> cged,
                 std::uint8_t mode_class) {
  auto a = read_kind(key, payload, cged, mode_class);
  if (!a) return unsupported(key, payload);
  fix_up(*a, mode_class);
  return std::move(*a);
}

std::vector<Block> write(const Adjustment& a) {
  // The array reference takes only literals of four characters plus the closing zero, so a key of
  // the wrong length doesn't compile.
  const auto one = [](const char (&key)[5], Bytes data) { return std::vector<Block>{{code(key), std::move(data)}}; };
  return std::visit(
      [&](const auto& k) -> std::vector<Block> {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, adjust::BrightnessContrast>) return write_brightness(k);
        else if constexpr (std::is_same_v<K, adjust::Levels>) return one("levl", write_levels(k));
        else if constexpr (std::is_same_v<K, adjust::Curves>) return one("curv", write_curves(k));
        else if constexpr (std::is_same_v<K, adjust::Exposure>) return one("expA", write_exposure(k));
        else if constexpr (std::is_same_v<K, adjust::Threshold>) {
          Bytes out;
          // The smallest level written is 1, so a threshold of 0 goes out as 1; 0.2 goes out as
          // 51.
          put16(out, static_cast<std::uint16_t>(std::max<std::uint32_t>(unit_times(k.level, 255.0), 1)));
          put16(out, 0);
          return one("thrs", std::move(out));
        } else if constexpr (std::is_same_v<K, adjust::Posterize>) {
          Bytes out;
          // The reader takes the number of levels as stored; the 2..255 limits apply only here.
          put16(out, static_cast<std::uint16_t>(std::clamp<std::uint32_t>(k.levels, 2, 255)));
          put16(out, 0);
          return one("post", std::move(out));
        } else if constexpr (std::is_same_v<K, adjust::Invert>) return one("nvrt", {});
        else if constexpr (std::is_same_v<K, adjust::Vibrance>) return one("vibA", write_vibrance(k));
        else if constexpr (std::is_same_v<K, adjust::HueSaturation>) return one("hue2", write_hue_saturation(k));
        else if constexpr (std::is_same_v<K, adjust::ColorBalance>) return one("blnc", write_color_balance(k));
        else if constexpr (std::is_same_v<K, adjust::SelectiveColor>) return one("selc", write_selective_color(k));
        else if constexpr (std::is_same_v<K, adjust::ChannelMixer>) return one("mixr", write_channel_mixer(k));
        else if constexpr (std::is_same_v<K, adjust::PhotoFilter>) return one("phfl", write_photo_filter(k));
        else if constexpr (std::is_same_v<K, adjust::BlackWhite>) return one("blwh", write_black_white(k));
        else if constexpr (std::is_same_v<K, adjust::ColorLookup>) return one("clrL", write_lookup(k));
        else if constexpr (std::is_same_v<K, adjust::GradientMap>) return one("grdm", write_gradient_map(k));
        else {
          // Stops the build if a new kind is added to the variant without a branch above, where it
          // would otherwise land in the code for raw blocks.
          static_assert(std::is_same_v<K, adjust::Unsupported>);
          // A key that isn't four bytes can't be a block key, so no block is written for it.
          if (k.psd_key.size() != 4) return {};
          Code key{};
          std::memcpy(key.data(), k.psd_key.data(), 4);
          return {{key, Bytes(k.raw.begin(), k.raw.end())}};
        }
      },
      a.value);
}

// Reads the block in steps and says in the error which one failed: the version, the settings, the
// LUT data item or the LUT itself. parse_lookup uses the same steps without the reason.
std::expected<adjust::ColorLookup, std::string> read_lookup(std::span<const std::uint8_t> p) {
  if (p.size() < 2) return std::unexpected(std::string("the block is truncated"));
  if (const std::uint16_t v = be16(p, 0); v != 1) return std::unexpected("unknown version " + std::to_string(v));
  auto read = psd::VersionedDescriptor::parse_prefix(p.subspan(2));
  if (!read) return std::unexpected("unreadable settings (" + read.error().message() + ")");
  // A reference into `read`, as are the item pointers taken from it below, so `read` has to stay
  // alive and unmoved until the end.
  const psd::Descriptor& d = read->first.descriptor;
  const Value* data = string_keyed(d, "LUT3DFileData");
  if (!data)
    return std::unexpected(
        std::string("it uses a colour profile (abstract or device link), not a LUT file, which isn't supported yet"));
  const auto* raw = data->as<Value::RawData>();
  if (!raw || raw->bytes.empty()) return std::unexpected(std::string("its LUT data is empty"));
  // CUBE is assumed unless "LUTFormat" names one of the other two. `format` serves only the error
  // text, while `name` goes to the parser and tells it the format by its extension.
  const char* format = "CUBE";
  const char* name = "x.cube";
  if (const Value* f = string_keyed(d, "LUTFormat"))
    if (const auto* e = f->as<Value::Enumerated>(); e && e->value.form == psd::Id::Form::String) {
      if (e->value.is("LUTFormatLOOK")) format = "LOOK", name = "x.look";
      if (e->value.is("LUTFormat3DL")) format = "3DL", name = "x.3dl";
    }
  auto lut = lutfile::parse(name, raw->bytes);
  if (!lut) return std::unexpected(std::string("its ") + format + " LUT can't be read (" + lut.error().message() + ")");
  adjust::ColorLookup out;
  const Value* file_name = string_keyed(d, "LUT3DFileName");
  // The file name is preferred, but only if it is a text; otherwise the "NM  " item is tried, and
  // without a usable text the name stays at its default.
  const Value* label = file_name && file_name->as<Value::Text>() ? file_name : d.get("NM  ");
  if (label)
    if (const auto* t = label->as<Value::Text>()) out.name = t->s.to_string_lossy();
  out.size = static_cast<std::uint32_t>(lut->size);
  // The table is moved, not copied, into a shared constant vector, so copies of the adjustment can
  // refer to the same values.
  out.lut = std::make_shared<const std::vector<float>>(std::move(lut->data));
  const Value* dither = d.get("Dthr");
  const auto* flag = dither ? dither->as<Value::Boolean>() : nullptr;
  // A missing or non-boolean "Dthr" counts as no dithering.
  out.dither = flag && flag->v;
  out.tetrahedral = false;
  return out;
}

// Drops the error text, which is all read_kind needs to fall back to the raw block; call
// read_lookup where the reason matters.
std::optional<adjust::ColorLookup> parse_lookup(std::span<const std::uint8_t> payload) {
  auto r = read_lookup(payload);
  if (!r) return std::nullopt;
  return std::move(*r);
}

}  // namespace brevanto::io::adjust_map
