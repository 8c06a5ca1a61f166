/*
 * Reads layer names into asset requests or default items, and writes both back as text. A name is
 * split at commas and plus signs; each piece gives up its size prefix, and the remainder is read
 * as a file name or as folder and suffix. A piece that does not fit is dropped alone, without
 * failing the others. Parsing accepts a path such as ../a.png, so a finished output name has to go
 * through the separate name check before it is used.
 */
#include "engine/commands/image_assets/asset_names.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "base/json.hpp"
#include "base/utf8.hpp"

namespace brevanto::web_cmds {

namespace {

constexpr std::size_t kNoSpace = std::string_view::npos;

// The byte position and length of the first white-space character at or after `from`.
std::pair<std::size_t, std::size_t> asset_find_space(std::string_view text, std::size_t from) {
  // Steps by whole code points, so `from` must lie on a character boundary. The returned length
  // lets callers skip a space of several bytes at once.
  for (std::size_t i = from; i < text.size();) {
    const auto [c, n] = utf8::code_point_at(text, i);
    if (utf8::is_white_space(c)) return {i, n};
    i += n;
  }
  return {kNoSpace, 0};
}

// The pieces of `text` between runs of white space, each with its byte offset.
std::vector<std::pair<std::size_t, std::string_view>> asset_tokens(std::string_view text) {
  std::vector<std::pair<std::size_t, std::string_view>> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto [at, n] = asset_find_space(text, i);
    const std::size_t end = at == kNoSpace ? text.size() : at;
    // Leading or adjacent spaces give an empty stretch, which is skipped: " a  b" yields "a" at
    // offset 1 and "b" at offset 4.
    if (end > i) out.emplace_back(i, text.substr(i, end - i));
    if (at == kNoSpace) break;
    i = at + n;
  }
  return out;
}

// A decimal floating-point number, the whole text, one optional leading "+" or "-".
std::optional<double> asset_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view body = text;
  // from_chars reads a leading minus but no plus, so the plus is removed by hand.
  if (body.front() == '+') body.remove_prefix(1);
  if (body.empty() || body.front() == '+') return std::nullopt;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  // The number must use up the whole text, so 12a is refused, while 1e2 reads as 100.
  if (ec != std::errc() || end != body.data() + body.size()) return std::nullopt;
  return v;
}

// A run of decimal digits with one optional leading "+", fitting 32 bits unsigned.
std::optional<std::uint32_t> asset_digits(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  // Only digits are left here, so the conversion can fail only by overflow, from 4294967296
  // upwards.
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::vector<std::string_view> asset_split_list(std::string_view name) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // Runs one step past the end to emit the last piece. Empty pieces are kept: "a,,b" gives three,
  // and an empty name gives one.
  for (std::size_t i = 0; i <= name.size(); ++i)
    if (i == name.size() || name[i] == ',' || name[i] == '+') {
      out.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

std::string asset_lower_ascii(std::string_view s) {
  // Only ASCII letters change and the length stays the same, so offsets into the result also fit
  // the original text.
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A JPEG quality suffix: none for the empty text, the quality, or invalid (outer none).
std::optional<std::optional<std::uint32_t>> asset_quality(std::string_view suffix) {
  suffix = utf8::trim_white_space(suffix);
  if (suffix.empty()) return std::optional<std::uint32_t>{};
  // With a percent sign the number is the quality itself, held to 1..100. Without one it counts in
  // tens: 8 gives 80, 0 gives 10, and 12 gives 100.
  if (suffix.back() == '%') {
    const auto n = asset_digits(suffix.substr(0, suffix.size() - 1));
    if (!n) return std::nullopt;
    return std::optional<std::uint32_t>(*n == 0 ? 1u : std::min<std::uint32_t>(*n, 100));
  }
  const auto n = asset_digits(suffix);
  if (!n) return std::nullopt;
  return std::optional<std::uint32_t>(*n == 0 ? 10u : 10u * std::min<std::uint32_t>(*n, 10));
}

// The shortest text of a number that reads back to it.
std::string asset_num_text(double v) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

std::string asset_size_text(const AssetSize& size) {
  // The trailing space separates the size from the name that follows: a factor of 0.5 becomes "50%
  // ".
  if (size.kind == AssetSize::Kind::Scale) return asset_num_text(size.scale * 100.0) + "% ";
  if (!size.width && !size.height) return {};
  const auto side = [](const std::optional<double>& v) { return v ? asset_num_text(*v) : std::string("?"); };
  return side(size.width) + "x" + side(size.height) + " ";
}

}  // namespace

AssetDim unit_px(std::string_view text, double ppi) {
  if (text == "?") return {AssetDim::Kind::Any, 0.0};
  double factor = 1.0;
  // At 300 ppi "2in" gives 600 pixels. A text without a known unit is read as plain pixels.
  if (text.size() >= 2) {
    const std::string_view unit = text.substr(text.size() - 2);
    bool cut = true;
    if (unit == "px") factor = 1.0;
    else if (unit == "in") factor = ppi;
    else if (unit == "cm") factor = ppi / 2.54;
    else if (unit == "mm") factor = ppi / 25.4;
    else cut = false;
    if (cut) text.remove_suffix(2);
  }
  const auto n = asset_number(utf8::trim_white_space(text));
  // The negated comparison refuses NaN along with zero and negative numbers; the empty braces give
  // the Invalid kind.
  if (!n || !(*n > 0.0)) return {};
  return {AssetDim::Kind::Pixels, factor * *n};
}

std::pair<AssetSize, std::string> parse_size(std::string_view piece, double ppi) {
  piece = utf8::trim_white_space(piece);
  const auto [at, n] = asset_find_space(piece, 0);
  const std::string_view head = at == kNoSpace ? piece : piece.substr(0, at);
  const std::string_view rest = at == kNoSpace ? std::string_view{} : utf8::trim_white_space(piece.substr(at + n));
  const auto side = [](const AssetDim& d) { return d.kind == AssetDim::Kind::Pixels ? std::optional(d.px) : std::nullopt; };
  if (!head.empty() && head.back() == '%') {
    const auto v = asset_number(head.substr(0, head.size() - 1));
    // A percentage that is not a number above zero falls through to the other forms and ends up as
    // part of the name.
    if (v && *v > 0.0) return {AssetSize::factor(*v / 100.0), std::string(rest)};
  }
  // The x needs text on both sides. In "box.png" it has, but "bo" and ".png" are no dimensions, so
  // the piece stays a name; "100x?" gives a width and leaves the height open.
  if (const std::size_t x = head.find_first_of("xX"); x != std::string_view::npos && x != 0 && x + 1 != head.size()) {
    const AssetDim w = unit_px(head.substr(0, x), ppi), h = unit_px(head.substr(x + 1), ppi);
    if (w.kind != AssetDim::Kind::Invalid && h.kind != AssetDim::Kind::Invalid)
      return {AssetSize::pixels(side(w), side(h)), std::string(rest)};
  }
  const auto tokens = asset_tokens(piece);
  // The spaced form needs a fourth token, so "100 x 50" alone stays a name. The remainder is cut
  // from the piece at that token's offset, which keeps the spaces inside a name such as "my
  // photo.png".
  if (tokens.size() >= 4 && (tokens[1].second == "x" || tokens[1].second == "X")) {
    const AssetDim w = unit_px(tokens[0].second, ppi), h = unit_px(tokens[2].second, ppi);
    if (w.kind != AssetDim::Kind::Invalid && h.kind != AssetDim::Kind::Invalid)
      return {AssetSize::pixels(side(w), side(h)), std::string(piece.substr(tokens[3].first))};
  }
  return {AssetSize{}, std::string(piece)};
}

std::vector<AssetSpec> parse_asset_name(std::string_view name, double ppi) {
  std::vector<AssetSpec> out;
  for (std::string_view piece : asset_split_list(name)) {
    auto [size, rest_text] = parse_size(piece, ppi);
    const std::string_view rest = utf8::trim_white_space(rest_text);
    const std::size_t dot = rest.rfind('.');
    // A piece without a dot, a stem or an extension names no file and is passed over.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == rest.size()) continue;
    const std::string_view stem = rest.substr(0, dot);
    const std::string ext = asset_lower_ascii(rest.substr(dot + 1));
    AssetSpec spec;
    spec.size = size;
    std::string written;
    // The extension in the layer name picks the format, while `written` is what the file gets:
    // a.png8 becomes a.png with format Png8.
    if (ext == "png" || ext == "png32") {
      spec.format = AssetFormat::Png, written = "png";
    } else if (ext == "png8") {
      spec.format = AssetFormat::Png8, written = "png";
    } else if (ext == "png24") {
      spec.format = AssetFormat::Png24, written = "png";
    } else if (ext == "gif") {
      spec.format = AssetFormat::Gif, written = "gif";
    } else if (ext == "webp") {
      spec.format = AssetFormat::Webp, written = "webp";
    } else if (ext.starts_with("jpg") || ext.starts_with("jpeg")) {
      const bool jpeg = ext.starts_with("jpeg");
      // The suffix is read from the name as written (the lower-casing only touched letters).
      const std::string_view suffix = rest.substr(dot + 1 + (jpeg ? 4 : 3));
      const auto q = asset_quality(suffix);
      // The prefix test above also lets through endings such as jpgx; their suffix is no quality,
      // so the piece is dropped here.
      if (!q) continue;
      spec.format = AssetFormat::Jpeg, spec.quality = *q, written = jpeg ? "jpeg" : "jpg";
    } else {
      continue;
    }
    spec.file = std::string(stem) + "." + written;
    out.push_back(std::move(spec));
  }
  return out;
}

std::optional<std::vector<AssetDefault>> parse_defaults(std::string_view name, double ppi) {
  name = utf8::trim_white_space(name);
  constexpr std::string_view kDefault = "default";
  if (!name.starts_with(kDefault)) return std::nullopt;
  const std::string_view after = name.substr(kDefault.size());
  if (!after.empty()) {
    const auto [at, n] = asset_find_space(after, 0);
    // White space must follow the word directly, so "defaults" is no default line.
    if (at != 0) return std::nullopt;
  }
  std::vector<AssetDefault> out;
  for (std::string_view piece : asset_split_list(after)) {
    auto [size, rest_text] = parse_size(piece, ppi);
    const std::string_view rest = utf8::trim_white_space(rest_text);
    AssetDefault item;
    item.size = size;
    if (const std::size_t slash = rest.rfind('/'); slash != std::string_view::npos) {
      item.folder = std::string(rest.substr(0, slash + 1));
      item.suffix = std::string(rest.substr(slash + 1));
    } else {
      item.suffix = std::string(rest);
    }
    const bool sized = size.kind == AssetSize::Kind::Scale || size.width || size.height;
    // A bare "default" splits into one empty piece, which is dropped here. The result is then an
    // empty list, which differs from none.
    if (item.suffix.empty() && item.folder.empty() && !sized) continue;
    out.push_back(std::move(item));
  }
  return out;
}

std::string asset_name_text(const AssetSpec& spec) {
  std::string file = spec.file;
  const std::size_t dot = file.rfind('.');
  std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string("png") : file.substr(dot + 1);
  // The file extension does not tell the PNG kinds apart, so the format puts it back: a.png with
  // Png8 is written as a.png8.
  switch (spec.format) {
    case AssetFormat::Png8: ext = "png8"; break;
    case AssetFormat::Png24: ext = "png24"; break;
    case AssetFormat::Jpeg:
      // Written with the percent sign, since the form without it can express only multiples of
      // ten: 85 gives jpg85%.
      if (spec.quality) ext += std::to_string(*spec.quality) + "%";
      break;
    default: break;
  }
  return asset_size_text(spec.size) + stem + "." + ext;
}

std::string defaults_text(const std::vector<AssetDefault>& items) {
  std::string out = "default";
  for (std::size_t i = 0; i < items.size(); ++i) {
    out += i == 0 ? " " : ", ";
    std::string size = asset_size_text(items[i].size);
    // A size written alone keeps its trailing space out of the piece.
    out += size + items[i].folder + items[i].suffix;
    while (!out.empty() && out.back() == ' ') out.pop_back();
  }
  return out;
}

std::optional<std::string> unsafe_asset_name(std::string_view name) {
  const auto refuse = [] { return std::optional<std::string>(std::string(kAssetOutsideFolder)); };
  if (name.empty() || name.front() == '/') return refuse();
  // Taken as unsigned, so the bytes of multi-byte UTF-8 characters do not compare as negative and
  // count as control characters.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '\\') return refuse();
  std::size_t start = 0;
  // The step past the end checks the last component too, so a name ending in "/" is refused for
  // its empty file part.
  for (std::size_t i = 0; i <= name.size(); ++i)
    if (i == name.size() || name[i] == '/') {
      const std::string_view part = name.substr(start, i - start);
      // The last component is the file; a folder component ends at its "/".
      if (part.empty() || part == "." || part == "..") return refuse();
      start = i + 1;
    }
  return std::nullopt;
}

}  // namespace brevanto::web_cmds
