/*
 * Computes the document facts and texts of the status bar without drawing anything. Sizes are
 * counted in bytes with arithmetic that stops at the largest 64-bit value instead of wrapping, and
 * compact_size then turns them into short text. The profile label parses the embedded profile and
 * checks it against the document's mode before using its description. The zoom helpers work on
 * factors, where 1.0 is 100 percent, and zoom_from_percent expects the limit that lowest_zoom
 * gives.
 */
#include "interface/window/bars/status_readouts.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdio>

#include "cms/icc/profile.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/model/profile_names.hpp"
#include "engine/prefs/display_units.hpp"
#include "engine/prefs/paths.hpp"
#include "interface/kit/i18n/catalog.hpp"

namespace brevanto::interface::chrome_ui {

namespace {

std::uint64_t bytes_per_sample(SampleType t) {
  switch (t) {
    case SampleType::U8: return 1;
    case SampleType::U16: return 2;
    default: return 4;
  }
}

// Stays at UINT64_MAX on overflow, so a huge document reads as huge rather than as a small wrapped
// number.
std::uint64_t mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? UINT64_MAX : out;
}

// The device colour space the document's mode needs of its profile.
profile::ColorSpace::Kind needed_space(ColorMode m) {
  // Indexed, RGB and Multichannel documents share the default and need an RGB profile.
  switch (m) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return profile::ColorSpace::Kind::Gray;
    case ColorMode::Cmyk: return profile::ColorSpace::Kind::Cmyk;
    case ColorMode::Lab: return profile::ColorSpace::Kind::Lab;
    default: return profile::ColorSpace::Kind::Rgb;
  }
}

// The description without control characters (C0, DEL and C1), at most 128 characters,
// trimmed of white space.
std::string cleaned(std::string_view text) {
  std::string out;
  // Counts characters kept, not bytes; dropped control characters do not use up the limit, but
  // leading spaces do, because trimming comes last.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size() && kept < 128;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // A sequence cut off by the end of the text is shortened to the bytes that exist. A two-byte
    // lead at the very end thus becomes length 1, and the next line does not read past the text.
    if (i + len > text.size()) len = text.size() - i;
    std::uint32_t cp = c;
    // Only two-byte sequences need decoding, because the C1 controls lie there: C2 85 gives 0x80 |
    // 0x05 = 0x85 and is dropped. For longer sequences cp stays the lead byte, 0xE0 or more, which
    // is outside the control ranges.
    if (len == 2) cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
    const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
    if (!control) {
      out.append(text.substr(i, len));
      ++kept;
    }
    i += len;
  }
  const auto first = out.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = out.find_last_not_of(" \t\r\n\f\v");
  return out.substr(first, last - first + 1);
}

}  // namespace

std::pair<std::uint64_t, std::uint64_t> document_sizes(const Document& doc) {
  const std::uint64_t bps = bytes_per_sample(doc.depth);
  const std::uint64_t channels = kModeChannels[static_cast<std::size_t>(doc.mode)];
  // With 8-bit samples and 3 channels, 1000 x 800 pixels give 2,400,000 bytes flat. One pixel
  // layer whose tiles cover the canvas counts 4 channels, 3,200,000 bytes, so the readout shows
  // 2.3M/3.1M.
  const std::uint64_t flat = mul(mul(bps, channels), mul(doc.width, doc.height));
  std::uint64_t layered = 0;
  // Rect has signed coordinates, so the unsigned sides are limited before the conversion to keep
  // them from turning negative.
  const Rect canvas{0, 0, std::int32_t(std::min<std::uint32_t>(doc.width, INT32_MAX)),
                    std::int32_t(std::min<std::uint32_t>(doc.height, INT32_MAX))};
  for (const Document::WalkEntry& e : doc.walk()) {
    if (e.layer->content.kind() != LayerContent::Kind::Raster) continue;
    const Surface* s = e.layer->surface();
    if (s == nullptr) continue;
    const Rect r = Rect::intersect(s->tile_bounds(), canvas);
    // Layers wholly off the canvas must be left out before the subtraction below, where a negative
    // side would become an enormous unsigned number.
    if (r.x1 <= r.x0 || r.y1 <= r.y0) continue;
    const std::uint64_t area = mul(std::uint64_t(r.x1 - r.x0), std::uint64_t(r.y1 - r.y0));
    const std::uint64_t add = mul(mul(bps, channels + 1), area);
    layered = layered > UINT64_MAX - add ? UINT64_MAX : layered + add;
  }
  // A document without pixel layers, or with only small ones, reports its flat size here.
  return {flat, std::max(flat, layered)};
}

std::pair<std::uint64_t, std::uint64_t> document_sizes(const std::shared_ptr<const Document>& doc) {
  struct Kept {
    std::weak_ptr<const Document> doc;
    const Document* at = nullptr;
    std::pair<std::uint64_t, std::uint64_t> sizes;
  };
  // One entry: the status bar asks for the active document's sizes every frame.
  static Kept kept;
  if (!doc) return {0, 0};
  // The address alone is not enough, since a new document may be given the address of a freed one;
  // the weak pointer proves that the stored one still lives. Being weak, it does not keep a closed
  // document in memory.
  if (kept.at == doc.get() && kept.doc.lock() == doc) return kept.sizes;
  kept = Kept{doc, doc.get(), document_sizes(*doc)};
  return kept.sizes;
}

std::string compact_size(std::uint64_t b) {
  const char* unit = "K";
  double v = double(b) / 1024.0;
  // The unit is chosen from the byte count before rounding, so 1,048,575 bytes read "1024.0K" and
  // not "1.0M". G is the largest unit, and 0 bytes read "0.0K".
  if (b >= (std::uint64_t(1) << 30)) {
    unit = "G";
    v = double(b) / double(std::uint64_t(1) << 30);
  } else if (b >= (std::uint64_t(1) << 20)) {
    unit = "M";
    v = double(b) / double(std::uint64_t(1) << 20);
  }
  char out[48];
  std::snprintf(out, sizeof out, "%.1f%s", v, unit);
  return out;
}

std::string_view mode_name(const Document& doc) {
  // Indexed by the mode's numeric value, so the order must follow ColorMode, and a new mode needs
  // its name added at the matching place.
  static constexpr std::string_view kNames[] = {"Bitmap", "Gray", "Indexed", "RGB", "CMYK", "Lab", "Multichannel", "Duotone"};
  return kNames[static_cast<std::size_t>(doc.mode)];
}

int bits_per_channel(const Document& doc) { return doc.depth == SampleType::U8 ? 8 : doc.depth == SampleType::U16 ? 16 : 32; }

std::string profile_label(const Document& doc) {
  const std::string mode(i18n::t(mode_name(doc)));
  if (!doc.icc_profile) return i18n::fmt(i18n::t("Untagged {mode}"), {{"mode", mode}});
  const auto parsed = color_cmds::profile_from_bytes(doc.icc_profile);
  // A profile that cannot be parsed and one for another colour space get the same label: a gray
  // profile in an RGB document reads as an invalid RGB profile. The null test must come before the
  // description is used.
  if (!parsed || *parsed == nullptr || (*parsed)->color_space.kind != needed_space(doc.mode))
    return i18n::fmt(i18n::t("Invalid {mode} profile"), {{"mode", mode}});
  std::string name = cleaned((*parsed)->description);
  if (name.empty()) return i18n::fmt(i18n::t("Unnamed {mode} profile"), {{"mode", mode}});
  return name;
}

std::string dimensions_text(const Document& doc, const prefs::UnitsAndRulers& u) {
  const double w = double(doc.width), h = double(doc.height);
  const double res = double(doc.resolution);
  const std::string ppi = prefs::fmt_decimals(1, res);
  if (u.rulers == prefs::Unit::Pixels)
    return i18n::fmt(i18n::t("{w} px x {h} px ({ppi} ppi)"),
                     {{"w", prefs::fmt_decimals(0, w)}, {"h", prefs::fmt_decimals(0, h)}, {"ppi", ppi}});
  // std::max would hand back a NaN given as its first argument, hence the separate test. The floor
  // avoids division by zero; the printed ppi remains the document's own value.
  const double eff = std::isnan(res) ? 0.000001 : std::max(res, 0.000001);
  const double points = u.point_size == prefs::PointSize::Traditional ? 72.27 : 72.0;
  std::string_view unit;
  std::uint32_t decimals = 0;
  // Converts pixels by way of inches: 3000 pixels at 300 ppi are 10 in, 25.40 cm, 720 points
  // (722.7 traditional) or 60 picas. In the percent case each side is measured against itself,
  // giving 100, or 0 for an empty side.
  auto value = [&](double px) {
    switch (u.rulers) {
      case prefs::Unit::Inches: return px / eff;
      case prefs::Unit::Cm: return px / eff * 2.54;
      case prefs::Unit::Mm: return px / eff * 25.4;
      case prefs::Unit::Points: return px / eff * points;
      case prefs::Unit::Picas: return px / eff * points / 12.0;
      default: return px / std::max(px, 0.000001) * 100.0;
    }
  };
  // These cases must stay in step with those in value, or a number would be printed with the wrong
  // unit.
  switch (u.rulers) {
    case prefs::Unit::Inches: unit = "in", decimals = 3; break;
    case prefs::Unit::Cm: unit = "cm", decimals = 2; break;
    case prefs::Unit::Mm: unit = "mm", decimals = 2; break;
    case prefs::Unit::Points: unit = "pt", decimals = 1; break;
    case prefs::Unit::Picas: unit = "pica", decimals = 2; break;
    default: unit = "%", decimals = 1; break;
  }
  return i18n::fmt(i18n::t("{w} {unit} x {h} {unit} ({ppi} ppi)"), {{"w", prefs::fmt_decimals(decimals, value(w))},
                                                                      {"h", prefs::fmt_decimals(decimals, value(h))},
                                                                      {"unit", std::string(unit)},
                                                                      {"ppi", ppi}});
}

double lowest_zoom(std::uint32_t w, std::uint32_t h) {
  const std::uint32_t m = std::min(w, h);
  // A shorter side of 1000 pixels gives 0.002, or 0.2 percent; a side of 1 pixel gives 2.0, so
  // such a document cannot go below 200 percent.
  return m == 0 ? 0.001 : std::min(2.0 / double(m), 128.0);
}

double zoom_from_percent(double percent, double lowest) {
  if (!std::isfinite(percent)) return 1.0;
  // The lower limit is applied last and so wins over the upper one. With a lowest zoom of 0.002,
  // 50 gives 0.5, 0 gives 0.002 and 20000 gives 128.
  return std::max(std::min(percent / 100.0, 128.0), lowest);
}

}  // namespace brevanto::interface::chrome_ui
