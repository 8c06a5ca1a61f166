#include "io/svg/svg_tree.hpp"

#include <expat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/unicode_case.hpp"
#include "base/utf8.hpp"
#include "color/blend.hpp"

namespace brevanto::io::svg {

std::optional<BlendMode> css_blend_mode(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, BlendMode>, 16> kModes{{
      {"normal", BlendMode::Normal},          {"multiply", BlendMode::Multiply},
      {"screen", BlendMode::Screen},          {"overlay", BlendMode::Overlay},
      {"darken", BlendMode::Darken},          {"lighten", BlendMode::Lighten},
      {"color-dodge", BlendMode::ColorDodge}, {"color-burn", BlendMode::ColorBurn},
      {"hard-light", BlendMode::HardLight},   {"soft-light", BlendMode::SoftLight},
      {"difference", BlendMode::Difference},  {"exclusion", BlendMode::Exclusion},
      {"hue", BlendMode::Hue},                {"saturation", BlendMode::Saturation},
      {"color", BlendMode::Color},            {"luminosity", BlendMode::Luminosity},
  }};
  for (const auto& [css, mode] : kModes)
    if (css == name) return mode;
  return std::nullopt;
}

namespace {

constexpr std::size_t kMaxElements = 1'000'000;
constexpr std::size_t kMaxXmlDepth = 1024;
// Levels of elements built, counting those reached through uses. Each level is two frames
// of the recursive builder; 512 stays well inside a thread's stack in every build (the
// sanitizer build's frames are several times larger) and is as deep as a file may nest.
constexpr std::size_t kMaxBuildDepth = 512;
constexpr int kMaxUseDepth = 16;
// Style-sheet selector tests one parse may make (an element against one compound of a
// rule): many rules over many elements, or a long descendant chain over deep nesting,
// stop here with an error instead of running for hours.
constexpr std::uint64_t kMaxSelectorTests = 100'000'000;
constexpr std::size_t kMaxSelectorParts = 256;  // longer selectors are not applied
// Tests of an element against the viewport that holds it, per parse (see drawn_inside).
constexpr std::uint64_t kMaxFitTests = 20'000'000;
constexpr std::string_view kTooManyElements = "the maximum number of SVG elements has been reached";

// ---- XML -------------------------------------------------------------------------------

struct XmlEl {
  std::string name;  // empty for a text node
  std::string text;  // a text node's characters
  std::vector<std::pair<std::string, std::string>> attrs;
  std::vector<XmlEl> kids;
  std::string assigned_id;  // an id given for the rasterizer, when the element had none usable
  const XmlEl* parent = nullptr;  // set once the whole document is read

  const std::string* attr(std::string_view n) const {
    for (const auto& [k, v] : attrs)
      if (k == n) return &v;
    return nullptr;
  }
};

struct XmlBuild {
  XML_Parser parser = nullptr;
  XmlEl root;  // a holder whose only element child is the document element
  std::vector<XmlEl*> open;
  std::size_t elements = 0;
  std::string refused;  // why the build stopped, when it stopped itself
};

void xml_stop(XmlBuild& b, std::string why) {
  if (b.refused.empty()) b.refused = std::move(why);
  XML_StopParser(b.parser, XML_FALSE);
}

void XMLCALL xml_start(void* data, const XML_Char* name, const XML_Char** atts) {
  auto& b = *static_cast<XmlBuild*>(data);
  if (++b.elements > kMaxElements) return xml_stop(b, std::string(kTooManyElements));
  if (b.open.size() >= kMaxXmlDepth) return xml_stop(b, "elements are nested too deeply");
  XmlEl& parent = *b.open.back();
  parent.kids.emplace_back();
  XmlEl& el = parent.kids.back();
  el.name = name;
  for (const XML_Char** a = atts; a[0] != nullptr; a += 2) el.attrs.emplace_back(a[0], a[1]);
  b.open.push_back(&el);
}

void XMLCALL xml_end(void* data, const XML_Char*) {
  auto& b = *static_cast<XmlBuild*>(data);
  if (b.open.size() > 1) b.open.pop_back();
}

void XMLCALL xml_chars(void* data, const XML_Char* s, int len) {
  auto& b = *static_cast<XmlBuild*>(data);
  XmlEl& parent = *b.open.back();
  if (parent.kids.empty() || !parent.kids.back().name.empty()) parent.kids.emplace_back();
  parent.kids.back().text.append(s, static_cast<std::size_t>(len));
}

void XMLCALL xml_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int has_internal_subset) {
  // A doctype that only names an outside DTD is skipped unread; one with a subset of its
  // own could declare entities, and is refused.
  if (has_internal_subset) xml_stop(*static_cast<XmlBuild*>(data), "document type declarations with an internal subset are refused");
}

void XMLCALL xml_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                        const XML_Char*, const XML_Char*) {
  xml_stop(*static_cast<XmlBuild*>(data), "entity declarations are refused");
}

void XMLCALL xml_skipped(void* data, const XML_Char*, int) {
  xml_stop(*static_cast<XmlBuild*>(data), "entity references are refused");
}

std::expected<XmlEl, std::string> parse_xml(std::span<const std::uint8_t> text) {
  XmlBuild b;
  b.parser = XML_ParserCreate("UTF-8");
  if (b.parser == nullptr) return std::unexpected("out of memory");
  XML_SetUserData(b.parser, &b);
  XML_SetElementHandler(b.parser, xml_start, xml_end);
  XML_SetCharacterDataHandler(b.parser, xml_chars);
  XML_SetStartDoctypeDeclHandler(b.parser, xml_doctype);
  XML_SetEntityDeclHandler(b.parser, xml_entity);
  XML_SetSkippedEntityHandler(b.parser, xml_skipped);
  XML_SetParamEntityParsing(b.parser, XML_PARAM_ENTITY_PARSING_NEVER);
  b.open.push_back(&b.root);
  const char* p = reinterpret_cast<const char*>(text.data());
  std::size_t left = text.size();
  XML_Status st = XML_STATUS_OK;
  do {  // expat takes an int length
    const int chunk = static_cast<int>(std::min<std::size_t>(left, 1 << 30));
    left -= static_cast<std::size_t>(chunk);
    st = XML_Parse(b.parser, p, chunk, left == 0);
    p += chunk;
  } while (st == XML_STATUS_OK && left > 0);
  std::string err;
  if (!b.refused.empty()) {
    err = b.refused;
  } else if (st != XML_STATUS_OK) {
    err = std::string(XML_ErrorString(XML_GetErrorCode(b.parser))) + " at line " +
          std::to_string(XML_GetCurrentLineNumber(b.parser)) + " column " +
          std::to_string(XML_GetCurrentColumnNumber(b.parser) + 1);
  }
  XML_ParserFree(b.parser);
  if (!err.empty()) return std::unexpected(err);
  for (XmlEl& k : b.root.kids)
    if (!k.name.empty()) return std::move(k);
  return std::unexpected("the document holds no element");
}

// ---- Small readers -----------------------------------------------------------------------

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ws(s.back())) s.remove_suffix(1);
  return s;
}

// A number at the start of s (advancing s), SVG's grammar; nullopt when there is none.
std::optional<double> take_number(std::string_view& s) {
  while (!s.empty() && (is_ws(s.front()) || s.front() == ',')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  const char* b = s.data();
  const char* e = b + s.size();
  const char* q = b;
  if (q < e && (*q == '+' || *q == '-')) ++q;
  bool digits = false;
  while (q < e && *q >= '0' && *q <= '9') { ++q; digits = true; }
  if (q < e && *q == '.') {
    ++q;
    while (q < e && *q >= '0' && *q <= '9') { ++q; digits = true; }
  }
  if (!digits) return std::nullopt;
  if (q < e && (*q == 'e' || *q == 'E')) {
    const char* r = q + 1;
    if (r < e && (*r == '+' || *r == '-')) ++r;
    if (r < e && *r >= '0' && *r <= '9') {
      while (r < e && *r >= '0' && *r <= '9') ++r;
      q = r;
    }
  }
  std::string tmp(b + (*b == '+' ? 1 : 0), q);
  double v = 0.0;
  const auto res = std::from_chars(tmp.data(), tmp.data() + tmp.size(), v);
  if (res.ec != std::errc()) v = (res.ec == std::errc::result_out_of_range) ? HUGE_VAL : 0.0;
  s.remove_prefix(static_cast<std::size_t>(q - b));
  return v;
}

// A length in user units: px, pt, pc, mm, cm, in, em (12 px), ex (6 px); a percentage is
// taken of `percent_base`.
std::optional<double> parse_length(std::string_view s, double percent_base) {
  s = trim(s);
  auto v = take_number(s);
  if (!v) return std::nullopt;
  s = trim(s);
  double k = 1.0;
  if (s.empty() || s == "px") k = 1.0;
  else if (s == "pt") k = 4.0 / 3.0;
  else if (s == "pc") k = 16.0;
  else if (s == "mm") k = 96.0 / 25.4;
  else if (s == "cm") k = 96.0 / 2.54;
  else if (s == "in") k = 96.0;
  else if (s == "em") k = 12.0;
  else if (s == "ex") k = 6.0;
  else if (s == "%") k = percent_base / 100.0;
  else return std::nullopt;
  return *v * k;
}

std::vector<double> number_list(std::string_view s) {
  std::vector<double> out;
  while (auto v = take_number(s)) out.push_back(*v);
  return out;
}

constexpr std::string_view kNamedColors =
    "aliceblue f0f8ff antiquewhite faebd7 aqua 00ffff aquamarine 7fffd4 azure f0ffff beige f5f5dc "
    "bisque ffe4c4 black 000000 blanchedalmond ffebcd blue 0000ff blueviolet 8a2be2 brown a52a2a "
    "burlywood deb887 cadetblue 5f9ea0 chartreuse 7fff00 chocolate d2691e coral ff7f50 "
    "cornflowerblue 6495ed cornsilk fff8dc crimson dc143c cyan 00ffff darkblue 00008b darkcyan 008b8b "
    "darkgoldenrod b8860b darkgray a9a9a9 darkgreen 006400 darkgrey a9a9a9 darkkhaki bdb76b "
    "darkmagenta 8b008b darkolivegreen 556b2f darkorange ff8c00 darkorchid 9932cc darkred 8b0000 "
    "darksalmon e9967a darkseagreen 8fbc8f darkslateblue 483d8b darkslategray 2f4f4f "
    "darkslategrey 2f4f4f darkturquoise 00ced1 darkviolet 9400d3 deeppink ff1493 deepskyblue 00bfff "
    "dimgray 696969 dimgrey 696969 dodgerblue 1e90ff firebrick b22222 floralwhite fffaf0 "
    "forestgreen 228b22 fuchsia ff00ff gainsboro dcdcdc ghostwhite f8f8ff gold ffd700 "
    "goldenrod daa520 gray 808080 grey 808080 green 008000 greenyellow adff2f honeydew f0fff0 "
    "hotpink ff69b4 indianred cd5c5c indigo 4b0082 ivory fffff0 khaki f0e68c lavender e6e6fa "
    "lavenderblush fff0f5 lawngreen 7cfc00 lemonchiffon fffacd lightblue add8e6 lightcoral f08080 "
    "lightcyan e0ffff lightgoldenrodyellow fafad2 lightgray d3d3d3 lightgreen 90ee90 "
    "lightgrey d3d3d3 lightpink ffb6c1 lightsalmon ffa07a lightseagreen 20b2aa lightskyblue 87cefa "
    "lightslategray 778899 lightslategrey 778899 lightsteelblue b0c4de lightyellow ffffe0 lime 00ff00 "
    "limegreen 32cd32 linen faf0e6 magenta ff00ff maroon 800000 mediumaquamarine 66cdaa "
    "mediumblue 0000cd mediumorchid ba55d3 mediumpurple 9370db mediumseagreen 3cb371 "
    "mediumslateblue 7b68ee mediumspringgreen 00fa9a mediumturquoise 48d1cc mediumvioletred c71585 "
    "midnightblue 191970 mintcream f5fffa mistyrose ffe4e1 moccasin ffe4b5 navajowhite ffdead "
    "navy 000080 oldlace fdf5e6 olive 808000 olivedrab 6b8e23 orange ffa500 orangered ff4500 "
    "orchid da70d6 palegoldenrod eee8aa palegreen 98fb98 paleturquoise afeeee palevioletred db7093 "
    "papayawhip ffefd5 peachpuff ffdab9 peru cd853f pink ffc0cb plum dda0dd powderblue b0e0e6 "
    "purple 800080 rebeccapurple 663399 red ff0000 rosybrown bc8f8f royalblue 4169e1 "
    "saddlebrown 8b4513 salmon fa8072 sandybrown f4a460 seagreen 2e8b57 seashell fff5ee "
    "sienna a0522d silver c0c0c0 skyblue 87ceeb slateblue 6a5acd slategray 708090 slategrey 708090 "
    "snow fffafa springgreen 00ff7f steelblue 4682b4 tan d2b48c teal 008080 thistle d8bfd8 "
    "tomato ff6347 turquoise 40e0d0 violet ee82ee wheat f5deb3 white ffffff whitesmoke f5f5f5 "
    "yellow ffff00 yellowgreen 9acd32 ";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0;
  double a = 1.0;
};

std::uint8_t clamp_u8(double v) {
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  return static_cast<std::uint8_t>(std::lround(v));
}

std::optional<Rgba> parse_color(std::string_view s) {
  s = trim(s);
  if (s.empty()) return std::nullopt;
  if (s[0] == '#') {
    s.remove_prefix(1);
    for (char c : s)
      if (hex_digit(c) < 0) return std::nullopt;
    Rgba out;
    if (s.size() == 3 || s.size() == 4) {
      out.r = static_cast<std::uint8_t>(hex_digit(s[0]) * 17);
      out.g = static_cast<std::uint8_t>(hex_digit(s[1]) * 17);
      out.b = static_cast<std::uint8_t>(hex_digit(s[2]) * 17);
      if (s.size() == 4) out.a = hex_digit(s[3]) * 17 / 255.0;
      return out;
    }
    if (s.size() == 6 || s.size() == 8) {
      auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(hex_digit(s[i]) * 16 + hex_digit(s[i + 1])); };
      out.r = byte(0), out.g = byte(2), out.b = byte(4);
      if (s.size() == 8) out.a = byte(6) / 255.0;
      return out;
    }
    return std::nullopt;
  }
  const std::string lower = unicode::ascii_lower(s);
  if (lower.starts_with("rgb(") || lower.starts_with("rgba(")) {
    const std::size_t open = lower.find('(');
    const std::size_t close = lower.rfind(')');
    if (close == std::string::npos || close < open) return std::nullopt;
    std::string_view body(lower.data() + open + 1, close - open - 1);
    std::array<double, 4> v{0, 0, 0, 1};
    for (int i = 0; i < 4; ++i) {
      while (!body.empty() && (is_ws(body.front()) || body.front() == ',' || body.front() == '/')) body.remove_prefix(1);
      if (body.empty()) {
        if (i < 3) return std::nullopt;
        break;
      }
      auto n = take_number(body);
      if (!n) return std::nullopt;
      double x = *n;
      if (!body.empty() && body.front() == '%') {
        body.remove_prefix(1);
        x = i < 3 ? x * 2.55 : x / 100.0;
      }
      v[static_cast<std::size_t>(i)] = x;
    }
    return Rgba{clamp_u8(v[0]), clamp_u8(v[1]), clamp_u8(v[2]), std::clamp(v[3], 0.0, 1.0)};
  }
  const std::string key = lower + " ";
  std::size_t at = 0;
  while ((at = kNamedColors.find(key, at)) != std::string_view::npos) {
    if (at == 0 || kNamedColors[at - 1] == ' ') {
      const std::string_view hex = kNamedColors.substr(at + key.size(), 6);
      auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(hex_digit(hex[i]) * 16 + hex_digit(hex[i + 1])); };
      return Rgba{byte(0), byte(2), byte(4), 1.0};
    }
    at += key.size();
  }
  return std::nullopt;
}

// ---- Transforms ------------------------------------------------------------------------

// The transform list of a `transform` attribute, identity when it is malformed.
Affine parse_transform(std::string_view s) {
  Affine total;
  s = trim(s);
  while (!s.empty()) {
    while (!s.empty() && (is_ws(s.front()) || s.front() == ',')) s.remove_prefix(1);
    if (s.empty()) break;
    std::size_t open = s.find('(');
    if (open == std::string_view::npos) return Affine{};
    const std::string_view name = trim(s.substr(0, open));
    const std::size_t close = s.find(')', open);
    if (close == std::string_view::npos) return Affine{};
    const std::vector<double> a = number_list(s.substr(open + 1, close - open - 1));
    s.remove_prefix(close + 1);
    Affine t;
    if (name == "matrix" && a.size() == 6) {
      t = Affine{{a[0], a[1], a[2], a[3], a[4], a[5]}};
    } else if (name == "translate" && (a.size() == 1 || a.size() == 2)) {
      t = Affine::translate(a[0], a.size() == 2 ? a[1] : 0.0);
    } else if (name == "scale" && (a.size() == 1 || a.size() == 2)) {
      t = Affine::scale(a[0], a.size() == 2 ? a[1] : a[0]);
    } else if (name == "rotate" && (a.size() == 1 || a.size() == 3)) {
      const double r = a[0] * std::numbers::pi / 180.0;
      const double c = std::cos(r), sn = std::sin(r);
      t = Affine{{c, sn, -sn, c, 0.0, 0.0}};
      if (a.size() == 3) t = Affine::translate(-a[1], -a[2]).then(t).then(Affine::translate(a[1], a[2]));
    } else if (name == "skewX" && a.size() == 1) {
      t = Affine{{1.0, 0.0, std::tan(a[0] * std::numbers::pi / 180.0), 1.0, 0.0, 0.0}};
    } else if (name == "skewY" && a.size() == 1) {
      t = Affine{{1.0, std::tan(a[0] * std::numbers::pi / 180.0), 0.0, 1.0, 0.0, 0.0}};
    } else {
      return Affine{};
    }
    // The list applies right to left: the last item acts on the element's points first.
    total = t.then(total);
  }
  return total;
}

// ---- Path data -------------------------------------------------------------------------

void arc_to_cubics(std::vector<SvgSeg>& out, Point p0, double rx, double ry, double phi_deg, bool large, bool sweep, Point p) {
  if (p0 == p) return;
  rx = std::fabs(rx), ry = std::fabs(ry);
  if (rx == 0.0 || ry == 0.0) {
    out.push_back({SvgSeg::Kind::Line, {}, {}, p});
    return;
  }
  const double phi = phi_deg * std::numbers::pi / 180.0;
  const double cp = std::cos(phi), sp = std::sin(phi);
  const double dx = (p0.x - p.x) / 2.0, dy = (p0.y - p.y) / 2.0;
  const double x1 = cp * dx + sp * dy, y1 = -sp * dx + cp * dy;
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  if (lambda > 1.0) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  double co = den == 0.0 ? 0.0 : std::sqrt(std::max(0.0, num / den));
  if (large == sweep) co = -co;
  const double cx1 = co * rx * y1 / ry, cy1 = -co * ry * x1 / rx;
  const double cx = cp * cx1 - sp * cy1 + (p0.x + p.x) / 2.0;
  const double cy = sp * cx1 + cp * cy1 + (p0.y + p.y) / 2.0;
  auto angle = [](double ux, double uy, double vx, double vy) { return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy); };
  const double t1 = angle(1.0, 0.0, (x1 - cx1) / rx, (y1 - cy1) / ry);
  double dt = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
  if (!sweep && dt > 0) dt -= 2 * std::numbers::pi;
  if (sweep && dt < 0) dt += 2 * std::numbers::pi;
  if (!std::isfinite(dt)) {
    out.push_back({SvgSeg::Kind::Line, {}, {}, p});
    return;
  }
  const int n = std::max(1, static_cast<int>(std::ceil(std::fabs(dt) / (std::numbers::pi / 2.0) - 1e-9)));
  const double step = dt / n;
  const double k = 4.0 / 3.0 * std::tan(step / 4.0);
  auto at = [&](double t) {
    const double ex = rx * std::cos(t), ey = ry * std::sin(t);
    return Point{cp * ex - sp * ey + cx, sp * ex + cp * ey + cy};
  };
  auto deriv = [&](double t) {
    const double ex = -rx * std::sin(t), ey = ry * std::cos(t);
    return Point{cp * ex - sp * ey, sp * ex + cp * ey};
  };
  double t = t1;
  for (int i = 0; i < n; ++i) {
    const double t2 = t + step;
    const Point a = at(t), b = (i == n - 1) ? p : at(t2);
    const Point da = deriv(t), db = deriv(t2);
    out.push_back({SvgSeg::Kind::Cubic, {a.x + k * da.x, a.y + k * da.y}, {b.x - k * db.x, b.y - k * db.y}, b});
    t = t2;
  }
}

// SVG path data as move, line, quadratic, cubic and close segments in absolute
// coordinates. Parsing stops at the first error, keeping what came before (as SVG asks).
std::vector<SvgSeg> parse_path_data(std::string_view s) {
  std::vector<SvgSeg> out;
  Point cur, start, last_c2, last_q;
  char prev = 0, cmd = 0;
  while (true) {
    while (!s.empty() && (is_ws(s.front()) || s.front() == ',')) s.remove_prefix(1);
    if (s.empty()) break;
    const char c = s.front();
    if (std::isalpha(static_cast<unsigned char>(c))) {
      if (!std::strchr("MmLlHhVvCcSsQqTtAaZz", c)) break;
      cmd = c;
      s.remove_prefix(1);
    } else if (cmd == 0 || cmd == 'Z' || cmd == 'z') {
      break;
    }
    if (out.empty() && cmd != 'M' && cmd != 'm') break;
    const bool rel = std::islower(static_cast<unsigned char>(cmd));
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(cmd)));
    auto num = [&](double& v) {
      auto n = take_number(s);
      if (!n) return false;
      v = *n;
      return true;
    };
    auto flag = [&](bool& v) {
      while (!s.empty() && (is_ws(s.front()) || s.front() == ',')) s.remove_prefix(1);
      if (s.empty() || (s.front() != '0' && s.front() != '1')) return false;
      v = s.front() == '1';
      s.remove_prefix(1);
      return true;
    };
    auto pt = [&](Point& p) {
      if (!num(p.x) || !num(p.y)) return false;
      if (rel) p.x += cur.x, p.y += cur.y;
      return true;
    };
    bool ok = true;
    switch (up) {
      case 'M': {
        Point p;
        if (!(ok = pt(p))) break;
        out.push_back({SvgSeg::Kind::Move, {}, {}, p});
        cur = start = p;
        cmd = rel ? 'l' : 'L';  // further pairs are line-tos
        break;
      }
      case 'L': {
        Point p;
        if (!(ok = pt(p))) break;
        out.push_back({SvgSeg::Kind::Line, {}, {}, p});
        cur = p;
        break;
      }
      case 'H': {
        double x = 0;
        if (!(ok = num(x))) break;
        cur.x = rel ? cur.x + x : x;
        out.push_back({SvgSeg::Kind::Line, {}, {}, cur});
        break;
      }
      case 'V': {
        double y = 0;
        if (!(ok = num(y))) break;
        cur.y = rel ? cur.y + y : y;
        out.push_back({SvgSeg::Kind::Line, {}, {}, cur});
        break;
      }
      case 'C': {
        Point a, b, p;
        if (!(ok = pt(a) && pt(b) && pt(p))) break;
        out.push_back({SvgSeg::Kind::Cubic, a, b, p});
        last_c2 = b;
        cur = p;
        break;
      }
      case 'S': {
        Point b, p;
        if (!(ok = pt(b) && pt(p))) break;
        const bool after = prev == 'C' || prev == 'S';
        const Point a = after ? Point{2 * cur.x - last_c2.x, 2 * cur.y - last_c2.y} : cur;
        out.push_back({SvgSeg::Kind::Cubic, a, b, p});
        last_c2 = b;
        cur = p;
        break;
      }
      case 'Q': {
        Point a, p;
        if (!(ok = pt(a) && pt(p))) break;
        out.push_back({SvgSeg::Kind::Quad, a, {}, p});
        last_q = a;
        cur = p;
        break;
      }
      case 'T': {
        Point p;
        if (!(ok = pt(p))) break;
        const bool after = prev == 'Q' || prev == 'T';
        const Point a = after ? Point{2 * cur.x - last_q.x, 2 * cur.y - last_q.y} : cur;
        out.push_back({SvgSeg::Kind::Quad, a, {}, p});
        last_q = a;
        cur = p;
        break;
      }
      case 'A': {
        double rx = 0, ry = 0, rot = 0;
        bool large = false, sweep = false;
        Point p;
        if (!(ok = num(rx) && num(ry) && num(rot) && flag(large) && flag(sweep) && pt(p))) break;
        arc_to_cubics(out, cur, rx, ry, rot, large, sweep, p);
        cur = p;
        break;
      }
      case 'Z': {
        out.push_back({SvgSeg::Kind::Close, {}, {}, start});
        cur = start;
        break;
      }
      default: ok = false;
    }
    if (!ok) break;
    prev = up == 'M' ? 'L' : up;
  }
  return out;
}

// ---- Styles ----------------------------------------------------------------------------

enum Prop : std::uint8_t {
  kFill, kFillOpacity, kFillRule, kStroke, kStrokeWidth, kStrokeOpacity, kStrokeLinecap, kStrokeLinejoin,
  kStrokeMiterlimit, kStrokeDasharray, kStrokeDashoffset, kVisibility, kColor, kMarkerStart, kMarkerMid,
  kMarkerEnd,  // inherited up to here
  kDisplay, kOpacity, kClipPath, kMask, kFilter, kMixBlendMode, kStopColor, kStopOpacity, kOverflow, kPropCount
};
constexpr std::size_t kInheritedCount = kDisplay;
constexpr std::array<std::string_view, kPropCount> kPropNames = {
    "fill", "fill-opacity", "fill-rule", "stroke", "stroke-width", "stroke-opacity", "stroke-linecap",
    "stroke-linejoin", "stroke-miterlimit", "stroke-dasharray", "stroke-dashoffset", "visibility", "color",
    "marker-start", "marker-mid", "marker-end",
    "display", "opacity", "clip-path", "mask", "filter", "mix-blend-mode", "stop-color", "stop-opacity", "overflow"};

struct Style {
  std::array<std::string, kPropCount> v;
  const std::string& operator[](Prop p) const { return v[p]; }
};

int prop_index(std::string_view name) {
  for (std::size_t i = 0; i < kPropNames.size(); ++i)
    if (kPropNames[i] == name) return static_cast<int>(i);
  return -1;
}

// One rule of a style sheet. Its selector is a chain of compounds (an element name or
// none or '*', classes, an id) joined by descendant (' ') or child ('>') combinators;
// rules with other selectors (attributes, pseudo-classes, siblings) are not applied.
struct CssCompound {
  std::string tag;
  std::vector<std::string> classes;
  std::string id;
};
struct CssRule {
  std::vector<CssCompound> parts;  // leftmost first
  std::vector<char> joins;         // joins[i] joins parts[i] and parts[i + 1]
  int specificity = 0;
  std::vector<std::pair<std::string, std::string>> decls;
};

void css_declarations(std::string_view body, std::vector<std::pair<std::string, std::string>>& out) {
  while (!body.empty()) {
    const std::size_t semi = body.find(';');
    const std::string_view decl = body.substr(0, semi);
    const std::size_t colon = decl.find(':');
    if (colon != std::string_view::npos)
      out.emplace_back(std::string(trim(decl.substr(0, colon))), std::string(trim(decl.substr(colon + 1))));
    if (semi == std::string_view::npos) break;
    body.remove_prefix(semi + 1);
  }
}

std::optional<CssRule> css_selector(std::string_view sel) {
  sel = trim(sel);
  if (sel.empty()) return std::nullopt;
  CssRule r;
  std::size_t i = 0;
  auto ident = [&] {
    const std::size_t b = i;
    while (i < sel.size() && (std::isalnum(static_cast<unsigned char>(sel[i])) || sel[i] == '-' || sel[i] == '_' ||
                              static_cast<unsigned char>(sel[i]) >= 0x80))
      ++i;
    return std::string(sel.substr(b, i - b));
  };
  while (i < sel.size()) {
    CssCompound c;
    bool any = false;
    if (sel[i] == '*') ++i, any = true;
    else if (sel[i] != '.' && sel[i] != '#') {
      c.tag = ident();
      if (c.tag.empty()) return std::nullopt;
      r.specificity += 1, any = true;
    }
    while (i < sel.size() && (sel[i] == '.' || sel[i] == '#')) {
      const char k = sel[i++];
      std::string name = ident();
      if (name.empty()) return std::nullopt;
      if (k == '.') c.classes.push_back(std::move(name)), r.specificity += 100;
      else c.id = std::move(name), r.specificity += 10000;
      any = true;
    }
    if (!any || r.parts.size() >= kMaxSelectorParts) return std::nullopt;
    r.parts.push_back(std::move(c));
    char join = 0;
    while (i < sel.size() && is_ws(sel[i])) ++i, join = ' ';
    if (i < sel.size() && sel[i] == '>') {
      join = '>';
      ++i;
      while (i < sel.size() && is_ws(sel[i])) ++i;
    }
    if (i == sel.size()) break;
    if (join == 0) return std::nullopt;  // an attribute, pseudo-class or sibling selector
    r.joins.push_back(join);
  }
  if (r.parts.size() != r.joins.size() + 1) return std::nullopt;
  return r;
}

// The rules of every style element, in document order.
void collect_css(const XmlEl& el, std::vector<CssRule>& rules) {
  const std::size_t colon = el.name.find(':');
  if ((colon == std::string::npos ? el.name : el.name.substr(colon + 1)) == "style") {
    std::string text;
    for (const XmlEl& k : el.kids) text += k.text;
    // Comments out, in one pass.
    std::string bare;
    bare.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t c = text.find("/*", at);
      bare.append(text, at, c == std::string::npos ? std::string::npos : c - at);
      if (c == std::string::npos) break;
      const std::size_t e = text.find("*/", c + 2);
      at = e == std::string::npos ? text.size() : e + 2;
    }
    text = std::move(bare);
    std::string_view rest = text;
    while (true) {
      rest = trim(rest);
      if (rest.empty()) break;
      const std::size_t open = rest.find('{');
      if (open == std::string_view::npos) break;
      // A block's end, nested blocks (of at-rules) included.
      std::size_t close = open, depth = 0;
      for (; close < rest.size(); ++close) {
        if (rest[close] == '{') ++depth;
        else if (rest[close] == '}' && --depth == 0) break;
      }
      const std::string_view head = trim(rest.substr(0, open));
      const std::string_view body = rest.substr(open + 1, std::min(close, rest.size()) - open - 1);
      if (!head.starts_with("@")) {
        std::vector<std::pair<std::string, std::string>> decls;
        css_declarations(body, decls);
        std::string_view sels = head;
        while (true) {
          const std::size_t comma = sels.find(',');
          if (auto r = css_selector(sels.substr(0, comma))) {
            r->decls = decls;
            rules.push_back(std::move(*r));
          }
          if (comma == std::string_view::npos) break;
          sels.remove_prefix(comma + 1);
        }
      } else if (const std::size_t semi = head.find(';'); semi != std::string_view::npos) {
        rest.remove_prefix(semi + 1);  // a statement at-rule such as @import: skipped
        continue;
      }
      if (close >= rest.size()) break;
      rest.remove_prefix(close + 1);
    }
  }
  for (const XmlEl& k : el.kids)
    if (!k.name.empty()) collect_css(k, rules);
}

bool css_compound_matches(const CssCompound& r, const XmlEl& el) {
  if (!r.tag.empty()) {
    const std::size_t colon = el.name.find(':');
    if ((colon == std::string::npos ? el.name : el.name.substr(colon + 1)) != r.tag) return false;
  }
  if (!r.id.empty()) {
    const std::string* id = el.attr("id");
    if (!id || *id != r.id) return false;
  }
  if (!r.classes.empty()) {
    const std::string* cls = el.attr("class");
    if (!cls) return false;
    for (const std::string& want : r.classes) {
      bool found = false;
      std::string_view v = *cls;
      while (!v.empty() && !found) {
        while (!v.empty() && is_ws(v.front())) v.remove_prefix(1);
        std::size_t e = 0;
        while (e < v.size() && !is_ws(v[e])) ++e;
        found = v.substr(0, e) == want;
        v.remove_prefix(e);
      }
      if (!found) return false;
    }
  }
  return true;
}

// The rules of a drawing's style sheets and the selector tests made with them so far.
struct CssSheet {
  std::vector<CssRule> rules;
  std::uint64_t tests = 0;
  // (part, element) pairs known not to match during the current rule test: a descendant
  // chain reaches the same pair along many routes, and each is tried once.
  std::unordered_set<std::uint64_t> failed;
  std::unordered_map<const XmlEl*, std::uint32_t> serial;

  bool over_budget() const { return tests > kMaxSelectorTests; }

  // Whether parts[0..=k] match with parts[k] at `el`, walking up through parents.
  bool chain_matches(const CssRule& r, std::size_t k, const XmlEl* el) {
    if (!el || over_budget()) return false;
    const std::uint64_t key = (std::uint64_t{serial.try_emplace(el, static_cast<std::uint32_t>(serial.size())).first->second} << 16) | k;
    if (failed.contains(key)) return false;
    ++tests;
    bool ok = css_compound_matches(r.parts[k], *el);
    if (ok && k > 0) {
      if (r.joins[k - 1] == '>') {
        ok = chain_matches(r, k - 1, el->parent);
      } else {
        ok = false;
        for (const XmlEl* up = el->parent; up && !ok; up = up->parent) ok = chain_matches(r, k - 1, up);
      }
    }
    if (!ok) failed.insert(key);
    return ok;
  }

  bool matches(const CssRule& r, const XmlEl& el) {
    // A one-compound selector is one test of the element: no route to remember, so it skips
    // the memo (hashing and a node per failure) and counts the test as the chain walk would.
    if (r.parts.size() == 1) {
      if (over_budget()) return false;
      ++tests;
      return css_compound_matches(r.parts[0], el);
    }
    // Clearing an empty table still clears all its buckets.
    if (!failed.empty()) failed.clear();
    return chain_matches(r, r.parts.size() - 1, &el);
  }
};

// Presentation attributes, then matching style-sheet rules by specificity and order,
// then the style attribute.
Style element_style(const XmlEl& el, const Style* parent, CssSheet* css = nullptr) {
  Style s;
  if (parent)
    for (std::size_t i = 0; i < kInheritedCount; ++i) s.v[i] = parent->v[i];
  auto set = [&](std::string_view name, std::string_view value) {
    if (trim(name) == "marker") {
      // The shorthand of the three marker properties (a style property, not an attribute).
      for (Prop m : {kMarkerStart, kMarkerMid, kMarkerEnd}) s.v[m] = std::string(trim(value));
      return;
    }
    const int i = prop_index(trim(name));
    if (i < 0) return;
    value = trim(value);
    if (value.ends_with("!important")) value = trim(value.substr(0, value.size() - 10));
    if (value == "inherit") {
      s.v[static_cast<std::size_t>(i)] = parent ? parent->v[static_cast<std::size_t>(i)] : std::string();
      return;
    }
    s.v[static_cast<std::size_t>(i)] = std::string(value);
  };
  for (const auto& [k, val] : el.attrs)
    if (k != "marker") set(k, val);
  if (css && !css->rules.empty()) {
    std::vector<const CssRule*> hits;
    for (const CssRule& r : css->rules)
      if (css->matches(r, el)) hits.push_back(&r);
    std::stable_sort(hits.begin(), hits.end(), [](const CssRule* a, const CssRule* b) { return a->specificity < b->specificity; });
    for (const CssRule* r : hits)
      for (const auto& [k, v] : r->decls) set(k, v);
  }
  if (const std::string* st = el.attr("style")) {
    std::vector<std::pair<std::string, std::string>> decls;
    css_declarations(*st, decls);
    for (const auto& [k, v] : decls) set(k, v);
  }
  return s;
}

// The viewBox attribute of a viewport element: nullopt when absent or malformed, and
// `invalid` set when it gives a width or height that is not positive (nothing draws then).
std::optional<std::array<double, 4>> view_box_of(const XmlEl& el, bool& invalid) {
  invalid = false;
  const std::string* vb = el.attr("viewBox");
  if (!vb) return std::nullopt;
  const std::vector<double> v = number_list(*vb);
  if (v.size() != 4) return std::nullopt;
  if (!(v[2] > 0.0 && v[3] > 0.0)) {
    invalid = true;
    return std::nullopt;
  }
  return std::array<double, 4>{v[0], v[1], v[2], v[3]};
}

// Maps a viewBox onto a viewport of the given size at the origin, fitted as the element's
// preserveAspectRatio asks (xMidYMid meet when it has none).
Affine view_box_map(const std::array<double, 4>& view_box, double width, double height, const XmlEl& el) {
  const auto [vx, vy, vw, vh] = view_box;
  double sx = width / vw, sy = height / vh;
  std::string_view par = el.attr("preserveAspectRatio") ? trim(*el.attr("preserveAspectRatio")) : "xMidYMid";
  if (par.starts_with("defer")) par = trim(par.substr(5));
  double tx = -vx * sx, ty = -vy * sy;
  if (!par.starts_with("none")) {
    const bool slice = par.find("slice") != std::string_view::npos;
    const double k = slice ? std::max(sx, sy) : std::min(sx, sy);
    sx = sy = k;
    const double fx = par.find("xMin") != std::string_view::npos ? 0.0 : par.find("xMax") != std::string_view::npos ? 1.0 : 0.5;
    const double fy = par.find("YMin") != std::string_view::npos ? 0.0 : par.find("YMax") != std::string_view::npos ? 1.0 : 0.5;
    tx = -vx * k + (width - vw * k) * fx;
    ty = -vy * k + (height - vh * k) * fy;
  }
  return Affine{{sx, 0.0, 0.0, sy, tx, ty}};
}

double parse_opacity(const std::string& s, double fallback) {
  if (s.empty()) return fallback;
  std::string_view v = trim(s);
  auto n = take_number(v);
  if (!n) return fallback;
  double x = *n;
  if (trim(v) == "%") x /= 100.0;
  return std::clamp(x, 0.0, 1.0);
}

// The id of "url(#id)", or nullopt.
std::optional<std::string> url_id(std::string_view s) {
  s = trim(s);
  if (!s.starts_with("url(")) return std::nullopt;
  const std::size_t close = s.find(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view in = trim(s.substr(4, close - 4));
  if (in.size() >= 2 && (in.front() == '\'' || in.front() == '"')) in = in.substr(1, in.size() - 2);
  if (!in.starts_with("#")) return std::string();
  return std::string(in.substr(1));
}

// ---- Tree builder ----------------------------------------------------------------------

struct Builder {
  mutable CssSheet css;
  std::unordered_map<std::string, const XmlEl*> by_id;
  std::unordered_set<std::string> ids;
  std::size_t next_id = 0;
  int use_depth = 0;
  // The size of the nearest viewport in its own user units (percentages are taken of it),
  // and the use that instantiates the svg or symbol built next (it gives the size).
  double viewport_w = 100.0, viewport_h = 100.0;
  const XmlEl* sizing_use = nullptr;
  std::uint64_t fit_tests = 0;
  // Nodes built and the nesting reached, uses followed included: uses can repeat content
  // far past what the text holds.
  std::size_t built = 0;
  std::size_t level = 0;
  std::string refused;  // why building stopped, when it did
  // Whether a node that only the rasterizer can draw (by itself, its children aside) has
  // been added since the innermost use being built began. A use learns from it whether its
  // content needs the rasterizer while that content is built, instead of walking the
  // content again at every level of nested uses (which costs the element count times the
  // nesting of uses).
  bool raster_added = false;

  void index(const XmlEl& el) {
    if (el.name.empty()) return;
    if (const std::string* id = el.attr("id")) {
      ids.insert(*id);
      by_id.try_emplace(*id, &el);
    }
    for (const XmlEl& k : el.kids) index(k);
  }

  // The id the rasterizer can find `el` by: its own when it is the first with that id.
  std::string render_id(const XmlEl& el) {
    const XmlEl& e = el;
    if (!e.assigned_id.empty()) return e.assigned_id;
    if (const std::string* id = e.attr("id"); id && !id->empty()) {
      auto it = by_id.find(*id);
      if (it != by_id.end() && it->second == &e) return *id;
    }
    std::string fresh;
    do fresh = "brevanto-svg-" + std::to_string(++next_id);
    while (ids.contains(fresh));
    ids.insert(fresh);
    const_cast<XmlEl&>(e).assigned_id = fresh;
    return fresh;
  }

  static std::string local(const std::string& name) {
    const std::size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
  }

  static const std::string* href(const XmlEl& el) {
    if (const std::string* h = el.attr("href")) return h;
    return el.attr("xlink:href");
  }

  const XmlEl* ref(const XmlEl& el) const {
    const std::string* h = href(el);
    if (!h) return nullptr;
    std::string_view v = trim(*h);
    if (!v.starts_with("#")) return nullptr;
    auto it = by_id.find(std::string(v.substr(1)));
    return it == by_id.end() ? nullptr : it->second;
  }

  // A gradient's attribute, following its href chain.
  const std::string* grad_attr(const XmlEl& g, std::string_view name) const {
    const XmlEl* e = &g;
    for (int i = 0; e && i < 32; ++i, e = ref(*e))
      if (const std::string* v = e->attr(name)) return v;
    return nullptr;
  }

  std::vector<SvgStop> grad_stops(const XmlEl& g) const {
    const XmlEl* e = &g;
    for (int i = 0; e && i < 32; ++i, e = ref(*e)) {
      std::vector<SvgStop> stops;
      double last = 0.0;
      for (const XmlEl& k : e->kids) {
        if (local(k.name) != "stop") continue;
        const Style st = element_style(k, nullptr, &css);
        SvgStop s;
        if (const std::string* off = k.attr("offset")) {
          std::string_view v = *off;
          auto n = take_number(v);
          double o = n ? *n : 0.0;
          if (trim(v) == "%") o /= 100.0;
          s.offset = std::clamp(o, 0.0, 1.0);
        }
        s.offset = std::max(s.offset, last);
        last = s.offset;
        const Rgba c = parse_color(st[kStopColor]).value_or(Rgba{});
        s.r = c.r, s.g = c.g, s.b = c.b;
        s.opacity = parse_opacity(st[kStopOpacity], 1.0) * c.a;
        stops.push_back(s);
      }
      if (!stops.empty()) return stops;
    }
    return {};
  }

  struct BBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };

  // The paint of a fill or stroke value, nullopt for none; `alpha` is multiplied by a
  // colour's own alpha. `bbox` lays out gradients in object-bounding-box units.
  std::optional<SvgPaint> paint(std::string_view value, const Style& st, const std::optional<BBox>& bbox,
                                double& alpha) const {
    value = trim(value);
    if (value.empty() || value == "none") return std::nullopt;
    if (auto id = url_id(value)) {
      auto it = id->empty() ? by_id.end() : by_id.find(*id);
      if (it == by_id.end()) {
        const std::size_t close = value.find(')');
        const std::string_view fallback = trim(value.substr(close + 1));
        if (fallback.empty()) return std::nullopt;
        return paint(fallback, st, bbox, alpha);
      }
      const XmlEl& g = *it->second;
      const std::string kind = local(g.name);
      if (kind == "pattern") {
        SvgPaint p;
        p.kind = SvgPaint::Kind::Pattern;
        return p;
      }
      if (kind != "linearGradient" && kind != "radialGradient") return std::nullopt;
      std::vector<SvgStop> stops = grad_stops(g);
      if (stops.empty()) return std::nullopt;
      if (stops.size() == 1) {
        SvgPaint p;
        p.r = stops[0].r, p.g = stops[0].g, p.b = stops[0].b;
        alpha *= stops[0].opacity;
        return p;
      }
      SvgPaint p;
      p.kind = kind == "linearGradient" ? SvgPaint::Kind::Linear : SvgPaint::Kind::Radial;
      p.stops = std::move(stops);
      const std::string* units = grad_attr(g, "gradientUnits");
      const bool object_box = !units || trim(*units) != "userSpaceOnUse";
      auto coord = [&](std::string_view name, double fallback) {
        const std::string* v = grad_attr(g, name);
        if (!v) return fallback;
        return parse_length(*v, object_box ? 1.0 : 100.0).value_or(fallback);
      };
      p.x1 = coord("x1", 0.0), p.y1 = coord("y1", 0.0), p.x2 = coord("x2", object_box ? 1.0 : 100.0),
      p.y2 = coord("y2", 0.0);
      if (const std::string* t = grad_attr(g, "gradientTransform")) p.transform = parse_transform(*t);
      if (object_box) {
        if (!bbox || bbox->x1 - bbox->x0 <= 0.0 || bbox->y1 - bbox->y0 <= 0.0) return std::nullopt;
        p.transform = p.transform.then(Affine{{bbox->x1 - bbox->x0, 0, 0, bbox->y1 - bbox->y0, bbox->x0, bbox->y0}});
      }
      return p;
    }
    std::optional<Rgba> c;
    if (value == "currentColor") c = parse_color(st[kColor].empty() ? "black" : st[kColor]);
    else c = parse_color(value);
    if (!c) return std::nullopt;
    SvgPaint p;
    p.r = c->r, p.g = c->g, p.b = c->b;
    alpha *= c->a;
    return p;
  }

  // Whether `n` itself, apart from its children, is something only the rasterizer draws.
  static bool raster_itself(const SvgNode& n) {
    switch (n.kind) {
      case SvgNode::Kind::Group: return n.filters > 0 || n.clip_path || n.mask || n.raster_whole;
      case SvgNode::Kind::Path:
        return n.markers || (n.fill && n.fill->paint.kind == SvgPaint::Kind::Pattern) ||
               (n.stroke && n.stroke->paint.kind == SvgPaint::Kind::Pattern);
      default: return true;
    }
  }

  // Whether everything `n` draws lies inside the rectangle `r` (drawing units), so that a
  // viewport clip to it changes nothing; false when that cannot be told from shapes alone.
  // Viewports nested in viewports test their content again at each level: past a budget
  // of node tests per parse the answer is false (the viewport is drawn as pixels), so
  // deep nesting over many elements cannot run for long.
  bool drawn_inside(const SvgNode& n, const BBox& r) {
    if (++fit_tests > kMaxFitTests) return false;
    switch (n.kind) {
      case SvgNode::Kind::Group:
        if (n.filters > 0 || n.clip_path || n.mask || n.raster_whole) return false;
        return std::all_of(n.children.begin(), n.children.end(), [&](const SvgNode& k) { return drawn_inside(k, r); });
      case SvgNode::Kind::Path: {
        if (n.markers) return false;
        if (!n.visible) return true;
        const std::optional<BBox> b = data_box(n.data);
        if (!b) return true;
        const auto& m = n.transform.m;
        double pad = 0.0;
        if (n.stroke) {  // the farthest a join or cap reaches beyond the outline
          const double reach = 0.5 * n.stroke->width * std::max(n.stroke->miter_limit, std::numbers::sqrt2);
          pad = reach * (std::hypot(m[0], m[1]) + std::hypot(m[2], m[3]));
        }
        for (const Point& c : {Point{b->x0, b->y0}, Point{b->x1, b->y0}, Point{b->x0, b->y1}, Point{b->x1, b->y1}}) {
          const Point p = n.transform.apply(c);
          if (!(p.x - pad >= r.x0 && p.x + pad <= r.x1 && p.y - pad >= r.y0 && p.y + pad <= r.y1)) return false;
        }
        return true;
      }
      default: return false;
    }
  }

  // Whether a child of a switch is the one drawn: every feature it requires is one of SVG
  // 1.1's, it requires no extension, and its languages include English.
  static bool conditions_pass(const XmlEl& el) {
    if (const std::string* f = el.attr("requiredFeatures")) {
      std::string_view v = *f;
      while (!(v = trim(v)).empty()) {
        const std::size_t end = std::min(v.size(), static_cast<std::size_t>(std::find_if(v.begin(), v.end(), is_ws) - v.begin()));
        if (!v.substr(0, end).starts_with("http://www.w3.org/TR/SVG11/feature#")) return false;
        v.remove_prefix(end);
      }
    }
    if (const std::string* e = el.attr("requiredExtensions"); e && !trim(*e).empty()) return false;
    if (const std::string* l = el.attr("systemLanguage")) {
      std::string_view v = *l;
      bool english = false;
      while (!v.empty() && !english) {
        const std::size_t comma = v.find(',');
        const std::string tag = unicode::ascii_lower(trim(v.substr(0, comma)));
        english = tag == "en" || tag.starts_with("en-");
        v.remove_prefix(comma == std::string_view::npos ? v.size() : comma + 1);
      }
      if (!english) return false;
    }
    return true;
  }

  static std::optional<BBox> data_box(const std::vector<SvgSeg>& data) {
    std::optional<BBox> b;
    auto add = [&](Point p) {
      if (!b) b = BBox{p.x, p.y, p.x, p.y};
      b->x0 = std::min(b->x0, p.x), b->y0 = std::min(b->y0, p.y);
      b->x1 = std::max(b->x1, p.x), b->y1 = std::max(b->y1, p.y);
    };
    for (const SvgSeg& s : data) {
      add(s.p);
      if (s.kind == SvgSeg::Kind::Quad || s.kind == SvgSeg::Kind::Cubic) add(s.c1);
      if (s.kind == SvgSeg::Kind::Cubic) add(s.c2);
    }
    return b;
  }

  double num_attr(const XmlEl& el, std::string_view name, double fallback = 0.0) const {
    const std::string* v = el.attr(name);
    if (!v) return fallback;
    return parse_length(*v, 100.0).value_or(fallback);
  }

  static void ellipse_data(std::vector<SvgSeg>& d, double cx, double cy, double rx, double ry) {
    constexpr double k = 0.5522847498307936;
    d.push_back({SvgSeg::Kind::Move, {}, {}, {cx + rx, cy}});
    d.push_back({SvgSeg::Kind::Cubic, {cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry}});
    d.push_back({SvgSeg::Kind::Cubic, {cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy}});
    d.push_back({SvgSeg::Kind::Cubic, {cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry}});
    d.push_back({SvgSeg::Kind::Cubic, {cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy}});
    d.push_back({SvgSeg::Kind::Close, {}, {}, {cx + rx, cy}});
  }

  // The outline of a basic shape or path element, in its own units.
  std::vector<SvgSeg> shape_data(const XmlEl& el, const std::string& kind) const {
    std::vector<SvgSeg> d;
    using K = SvgSeg::Kind;
    if (kind == "path") {
      if (const std::string* v = el.attr("d")) d = parse_path_data(*v);
    } else if (kind == "rect") {
      const double x = num_attr(el, "x"), y = num_attr(el, "y"), w = num_attr(el, "width"), h = num_attr(el, "height");
      if (!(w > 0.0 && h > 0.0)) return d;
      const std::string* rxs = el.attr("rx");
      const std::string* rys = el.attr("ry");
      double rx = rxs ? num_attr(el, "rx") : -1.0, ry = rys ? num_attr(el, "ry") : -1.0;
      if (rx < 0.0) rx = ry;
      if (ry < 0.0) ry = rx;
      rx = std::clamp(rx, 0.0, w / 2.0), ry = std::clamp(ry, 0.0, h / 2.0);
      if (rx <= 0.0 || ry <= 0.0) {
        d = {{K::Move, {}, {}, {x, y}}, {K::Line, {}, {}, {x + w, y}}, {K::Line, {}, {}, {x + w, y + h}},
             {K::Line, {}, {}, {x, y + h}}, {K::Close, {}, {}, {x, y}}};
      } else {
        d.push_back({K::Move, {}, {}, {x + rx, y}});
        d.push_back({K::Line, {}, {}, {x + w - rx, y}});
        arc_to_cubics(d, {x + w - rx, y}, rx, ry, 0, false, true, {x + w, y + ry});
        d.push_back({K::Line, {}, {}, {x + w, y + h - ry}});
        arc_to_cubics(d, {x + w, y + h - ry}, rx, ry, 0, false, true, {x + w - rx, y + h});
        d.push_back({K::Line, {}, {}, {x + rx, y + h}});
        arc_to_cubics(d, {x + rx, y + h}, rx, ry, 0, false, true, {x, y + h - ry});
        d.push_back({K::Line, {}, {}, {x, y + ry}});
        arc_to_cubics(d, {x, y + ry}, rx, ry, 0, false, true, {x + rx, y});
        d.push_back({K::Close, {}, {}, {x + rx, y}});
      }
    } else if (kind == "circle") {
      const double r = num_attr(el, "r");
      if (r > 0.0) ellipse_data(d, num_attr(el, "cx"), num_attr(el, "cy"), r, r);
    } else if (kind == "ellipse") {
      const std::string* rxs = el.attr("rx");
      const std::string* rys = el.attr("ry");
      double rx = rxs ? num_attr(el, "rx") : -1.0, ry = rys ? num_attr(el, "ry") : -1.0;
      if (rx < 0.0) rx = ry;
      if (ry < 0.0) ry = rx;
      if (rx > 0.0 && ry > 0.0) ellipse_data(d, num_attr(el, "cx"), num_attr(el, "cy"), rx, ry);
    } else if (kind == "line") {
      d = {{K::Move, {}, {}, {num_attr(el, "x1"), num_attr(el, "y1")}},
           {K::Line, {}, {}, {num_attr(el, "x2"), num_attr(el, "y2")}}};
    } else if (kind == "polyline" || kind == "polygon") {
      const std::string* pts = el.attr("points");
      const std::vector<double> v = pts ? number_list(*pts) : std::vector<double>{};
      for (std::size_t i = 0; i + 1 < v.size(); i += 2)
        d.push_back({i == 0 ? K::Move : K::Line, {}, {}, {v[i], v[i + 1]}});
      if (kind == "polygon" && !d.empty()) d.push_back({K::Close, {}, {}, d.front().p});
    }
    if (d.size() < 2) d.clear();
    return d;
  }

  static std::string blend_of(const std::string& v) {
    const std::string_view t = trim(v);
    return css_blend_mode(t) ? std::string(t) : "normal";
  }

  bool links_to(const std::string& value, std::string_view kind) const {
    auto id = url_id(value);
    if (!id || id->empty()) return false;
    auto it = by_id.find(*id);
    return it != by_id.end() && local(it->second->name) == kind;
  }

  std::uint32_t filter_count(const std::string& value) const {
    std::string_view v = trim(value);
    if (v.empty() || v == "none") return 0;
    std::uint32_t n = 0;
    while (!v.empty()) {
      const std::size_t close = v.find(')');
      const std::string_view item = trim(v.substr(0, close));
      if (item.starts_with("url(")) {
        if (links_to(std::string(item) + ")", "filter")) ++n;
      } else if (!item.empty()) {
        ++n;  // a filter function such as blur(2px)
      }
      if (close == std::string_view::npos) break;
      v.remove_prefix(close + 1);
    }
    return n;
  }

  static void collect_text(const XmlEl& el, std::vector<std::string>& chunks) {
    for (const XmlEl& k : el.kids) {
      if (!k.name.empty()) {
        if (local(k.name) == "tspan" || local(k.name) == "textPath" || local(k.name) == "a") collect_text(k, chunks);
        continue;
      }
      std::string out;
      for (char c : k.text) {
        if (c == '\n' || c == '\r') continue;
        if (c == '\t') c = ' ';
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out.push_back(c);
      }
      if (!out.empty()) chunks.push_back(std::move(out));
    }
  }

  void build_children(const XmlEl& el, const Style& st, const Affine& abs, std::vector<SvgNode>& out) {
    const bool is_switch = local(el.name) == "switch";
    if (!is_switch) {  // room for every child that may draw, so nodes are not moved as it grows
      out.reserve(out.size() + static_cast<std::size_t>(std::count_if(el.kids.begin(), el.kids.end(),
                                                                       [](const XmlEl& k) { return !k.name.empty(); })));
    }
    for (const XmlEl& k : el.kids) {
      if (k.name.empty()) continue;
      if (is_switch && !conditions_pass(k)) continue;
      build(k, st, abs, out);
      if (is_switch) break;  // only the first child whose conditions pass is drawn
    }
  }

  struct Viewport {
    double inner_w, inner_h;        // the size its content's percentages are taken of
    std::optional<BBox> clip_box;   // the clip in drawing units, unless overflow shows all
  };

  // The path, fill and stroke of a shape element; false when it has no outline. Kept out
  // of build_element so that its frame, repeated at every nesting level, stays small.
  [[gnu::noinline]] bool shape_node(const XmlEl& el, const std::string& kind, const Style& st, bool hidden, SvgNode& node) {
    node.kind = SvgNode::Kind::Path;
    node.data = shape_data(el, kind);
    if (node.data.empty()) return false;
    node.visible = !hidden;
    node.markers = links_to(st[kMarkerStart], "marker") || links_to(st[kMarkerMid], "marker") ||
                   links_to(st[kMarkerEnd], "marker");
    const std::optional<BBox> box = data_box(node.data);
    const std::string fill_value = st[kFill].empty() ? std::string("black") : st[kFill];
    double fill_alpha = 1.0;
    if (auto p = paint(fill_value, st, box, fill_alpha)) {
      node.fill = SvgFill{*p, parse_opacity(st[kFillOpacity], 1.0) * fill_alpha, trim(st[kFillRule]) == "evenodd"};
    }
    double stroke_alpha = 1.0;
    if (auto p = paint(st[kStroke], st, box, stroke_alpha)) {
      SvgStroke s;
      s.paint = *p;
      s.width = st[kStrokeWidth].empty() ? 1.0 : parse_length(st[kStrokeWidth], 100.0).value_or(1.0);
      s.opacity = parse_opacity(st[kStrokeOpacity], 1.0) * stroke_alpha;
      if (!st[kStrokeMiterlimit].empty()) {
        std::string_view v = st[kStrokeMiterlimit];
        s.miter_limit = std::max(1.0, take_number(v).value_or(4.0));
      }
      const std::string_view cap = trim(st[kStrokeLinecap]);
      s.cap = cap == "round" ? SvgCap::Round : cap == "square" ? SvgCap::Square : SvgCap::Butt;
      const std::string_view join = trim(st[kStrokeLinejoin]);
      s.join = join == "round" ? SvgJoin::Round : join == "bevel" ? SvgJoin::Bevel
               : join == "miter-clip" ? SvgJoin::MiterClip : SvgJoin::Miter;
      if (!st[kStrokeDasharray].empty() && trim(st[kStrokeDasharray]) != "none") {
        std::vector<double> dashes;
        std::string_view v = st[kStrokeDasharray];
        bool ok = true;
        while (true) {
          while (!v.empty() && (is_ws(v.front()) || v.front() == ',')) v.remove_prefix(1);
          if (v.empty()) break;
          std::size_t end = 0;
          while (end < v.size() && !is_ws(v[end]) && v[end] != ',') ++end;
          auto len = parse_length(v.substr(0, end), 100.0);
          if (!len || *len < 0.0) { ok = false; break; }
          dashes.push_back(*len);
          v.remove_prefix(end);
        }
        double total = 0.0;
        for (double d : dashes) total += d;
        if (ok && total > 0.0) {
          if (dashes.size() % 2 == 1) dashes.insert(dashes.end(), dashes.begin(), dashes.end());
          s.dashes = std::move(dashes);
        }
      }
      if (!st[kStrokeDashoffset].empty()) s.dash_offset = parse_length(st[kStrokeDashoffset], 100.0).value_or(0.0);
      if (s.width > 0.0) node.stroke = std::move(s);
    }
    return true;
  }

  // A nested svg, or a symbol drawn through a use, opens a viewport of its own: its
  // viewBox is fitted into it (local_t gains the fit), and what falls outside is clipped
  // unless overflow shows it. False when the viewport draws nothing (an empty size or
  // viewBox). Kept out of build_element so that its frame, repeated at every nesting
  // level, stays small.
  [[gnu::noinline]] bool open_viewport(const XmlEl& el, const std::string& kind, const Style& st, const XmlEl* use_el,
                                       const Affine& parent_abs, Affine& local_t, Viewport& vp) const {
    const double x = kind == "svg" ? num_attr(el, "x") : 0.0, y = kind == "svg" ? num_attr(el, "y") : 0.0;
    auto side = [&](std::string_view name, double base) -> double {
      const std::string* v = use_el ? use_el->attr(name) : nullptr;
      if (!v && kind == "svg") v = el.attr(name);
      if (!v) return base;
      return parse_length(*v, base).value_or(base);
    };
    const double w = side("width", viewport_w), h = side("height", viewport_h);
    bool bad_view_box = false;
    const std::optional<std::array<double, 4>> vb = view_box_of(el, bad_view_box);
    if (!(w > 0.0 && h > 0.0) || !std::isfinite(w) || !std::isfinite(h) || bad_view_box) return false;
    const Affine at = Affine::translate(x, y).then(local_t);
    const std::string_view overflow = trim(st[kOverflow]);
    if (overflow != "visible" && overflow != "auto") {
      const Affine box_t = at.then(parent_abs);
      const auto& m = box_t.m;
      if (m[1] == 0.0 && m[2] == 0.0) {  // an axis-aligned rectangle can be tested exactly
        const Point a = box_t.apply({0.0, 0.0}), b = box_t.apply({w, h});
        vp.clip_box = BBox{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
      } else {
        vp.clip_box = BBox{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};  // nothing is known to fit
      }
    }
    local_t = vb ? view_box_map(*vb, w, h, el).then(at) : at;
    if (vb) vp.inner_w = (*vb)[2], vp.inner_h = (*vb)[3];
    else vp.inner_w = w, vp.inner_h = h;
    return true;
  }

  // Appends the node of `el`, if it draws anything, to `out`.
  void build(const XmlEl& el, const Style& parent_style, const Affine& parent_abs, std::vector<SvgNode>& out) {
    if (!refused.empty()) return;
    if (++built > kMaxElements) {
      refused = kTooManyElements;
      return;
    }
    if (level >= kMaxBuildDepth) {
      refused = "uses nest elements more than " + std::to_string(kMaxBuildDepth) + " levels deep";
      return;
    }
    ++level;
    build_element(el, parent_style, parent_abs, out);
    --level;
  }

  void build_element(const XmlEl& el, const Style& parent_style, const Affine& parent_abs, std::vector<SvgNode>& out) {
    const std::string kind = local(el.name);
    static constexpr std::array<std::string_view, 6> kGroups = {"g", "a", "switch", "svg", "use", "symbol"};
    static constexpr std::array<std::string_view, 7> kShapes = {"path", "rect", "circle", "ellipse", "line",
                                                                "polyline", "polygon"};
    const bool group = std::find(kGroups.begin(), kGroups.end(), kind) != kGroups.end();
    const bool shape = std::find(kShapes.begin(), kShapes.end(), kind) != kShapes.end();
    if (!group && !shape && kind != "image" && kind != "text") return;
    if (kind == "symbol" && use_depth == 0) return;  // symbols draw only through use
    const Style st = element_style(el, &parent_style, &css);
    if (trim(st[kDisplay]) == "none") return;
    const XmlEl* use_el = std::exchange(sizing_use, nullptr);
    Affine local_t;
    if (const std::string* t = el.attr("transform")) local_t = parse_transform(*t);
    Viewport vp{viewport_w, viewport_h, std::nullopt};
    if ((kind == "svg" || kind == "symbol") && !open_viewport(el, kind, st, use_el, parent_abs, local_t, vp)) return;
    const Affine abs = local_t.then(parent_abs);

    SvgNode node;
    node.transform = abs;
    if (const std::string* id = el.attr("id")) node.id = *id;
    node.render_id = render_id(el);
    const bool hidden = trim(st[kVisibility]) == "hidden" || trim(st[kVisibility]) == "collapse";

    if (group) {
      node.kind = SvgNode::Kind::Group;
      if (kind == "use") {
        const XmlEl* target = ref(el);
        if (!target || use_depth >= kMaxUseDepth) return;
        const Affine inner = Affine::translate(num_attr(el, "x"), num_attr(el, "y")).then(abs);
        ++use_depth;
        const std::string target_kind = local(target->name);
        if (target_kind == "svg" || target_kind == "symbol") sizing_use = &el;
        const bool raster_before = std::exchange(raster_added, false);
        build(*target, st, inner, node.children);
        node.raster_whole = raster_added;  // something in the content needs the rasterizer
        raster_added = raster_before;
        sizing_use = nullptr;
        --use_depth;
      } else {
        const double outer_w = std::exchange(viewport_w, vp.inner_w), outer_h = std::exchange(viewport_h, vp.inner_h);
        build_children(el, st, abs, node.children);
        viewport_w = outer_w, viewport_h = outer_h;
        if (vp.clip_box && !std::all_of(node.children.begin(), node.children.end(),
                                        [&](const SvgNode& k) { return drawn_inside(k, *vp.clip_box); }))
          node.clip_path = true;  // the clip cannot stay a shape: the viewport becomes pixels
      }
    } else if (shape) {
      if (!shape_node(el, kind, st, hidden, node)) return;
    } else if (kind == "image") {
      if (hidden) return;
      const std::string* h = href(el);
      // Only pictures inside the file are read; any other reference is never followed.
      if (!h || !trim(*h).starts_with("data:")) return;
      if (el.attr("width") && el.attr("height")) {
        const double x = num_attr(el, "x"), y = num_attr(el, "y"), w = num_attr(el, "width"), h = num_attr(el, "height");
        if (!(w > 0.0 && h > 0.0)) return;
        std::array<double, 4> box{HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        for (const Point& c : {Point{x, y}, Point{x + w, y}, Point{x, y + h}, Point{x + w, y + h}}) {
          const Point p = abs.apply(c);
          box = {std::min(box[0], p.x), std::min(box[1], p.y), std::max(box[2], p.x), std::max(box[3], p.y)};
        }
        node.image_box = box;
      }
      node.kind = SvgNode::Kind::Image;
    } else {
      if (hidden) return;
      node.kind = SvgNode::Kind::Text;
      collect_text(el, node.chunks);
    }

    // What a group adds to the element: opacity, blending, clipping, masking, filters. A
    // drawing element that has any of them sits inside a group of its own that holds them.
    const double opacity = parse_opacity(st[kOpacity], 1.0);
    const std::string blend = blend_of(st[kMixBlendMode]);
    const bool clip = links_to(st[kClipPath], "clipPath");
    const bool mask = links_to(st[kMask], "mask");
    const std::uint32_t filters = filter_count(st[kFilter]);
    if (node.kind == SvgNode::Kind::Group) {
      node.opacity = opacity, node.blend = blend, node.clip_path = node.clip_path || clip, node.mask = mask;
      node.filters = filters;
      raster_added = raster_added || raster_itself(node);
      out.push_back(std::move(node));
      return;
    }
    if (opacity < 1.0 || blend != "normal" || clip || mask || filters > 0) {
      SvgNode wrap;
      wrap.kind = SvgNode::Kind::Group;
      wrap.id = std::move(node.id);
      node.id.clear();
      wrap.render_id = node.render_id;
      wrap.transform = parent_abs;
      wrap.opacity = opacity, wrap.blend = blend, wrap.clip_path = clip, wrap.mask = mask, wrap.filters = filters;
      raster_added = raster_added || raster_itself(node) || raster_itself(wrap);
      wrap.children.push_back(std::move(node));
      out.push_back(std::move(wrap));
      return;
    }
    raster_added = raster_added || raster_itself(node);
    out.push_back(std::move(node));
  }
};

// ---- The text for the rasterizer ------------------------------------------------------

void escape_into(std::string& out, std::string_view s, bool attribute) {
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (attribute && c == '"') out += "&quot;";
    else if (attribute && c == '\n') out += "&#10;";
    else if (attribute && c == '\t') out += "&#9;";
    else if (attribute && c == '\r') out += "&#13;";
    else out.push_back(c);
  }
}

// A reference the rasterizer may follow: one inside this document or data inside the file.
bool internal_reference(std::string_view v) {
  v = trim(v);
  if (v.starts_with("#")) return true;
  if (v.size() >= 5) {
    return unicode::ascii_equal_ignoring_case(v.substr(0, 5), "data:");
  }
  return false;
}

void serialize(const XmlEl& el, std::string& out) {
  if (el.name.empty()) {
    escape_into(out, el.text, false);
    return;
  }
  out.push_back('<');
  out += el.name;
  if (!el.assigned_id.empty()) {
    out += " id=\"";
    escape_into(out, el.assigned_id, true);
    out.push_back('"');
  }
  for (const auto& [k, v] : el.attrs) {
    if (k == "id" && !el.assigned_id.empty()) continue;
    if ((k == "href" || k == "xlink:href") && !internal_reference(v)) continue;
    if (k == "xml:base") continue;
    out.push_back(' ');
    out += k;
    out += "=\"";
    escape_into(out, v, true);
    out.push_back('"');
  }
  if (el.kids.empty()) {
    out += "/>";
    return;
  }
  out.push_back('>');
  for (const XmlEl& k : el.kids) serialize(k, out);
  out += "</";
  out += el.name;
  out.push_back('>');
}

}  // namespace

std::expected<SvgTree, std::string> parse_tree(std::span<const std::uint8_t> text) {
  if (!utf8::is_well_formed({reinterpret_cast<const char*>(text.data()), text.size()})) return std::unexpected("provided data has not an UTF-8 encoding");
  auto xml = parse_xml(text);
  if (!xml) return std::unexpected(xml.error());
  XmlEl& root = *xml;
  // Parents, for style-sheet selectors; the tree no longer changes, so they stay valid.
  {
    std::vector<XmlEl*> todo{&root};
    while (!todo.empty()) {
      XmlEl* e = todo.back();
      todo.pop_back();
      for (XmlEl& k : e->kids) {
        k.parent = e;
        if (!k.name.empty()) todo.push_back(&k);
      }
    }
  }
  if (Builder::local(root.name) != "svg") return std::unexpected("the document's root element is not svg");

  SvgTree tree;
  bool bad_view_box = false;
  const std::optional<std::array<double, 4>> view_box = view_box_of(root, bad_view_box);
  if (bad_view_box) return std::unexpected("SVG has an invalid size");
  auto side = [&](std::string_view name, std::size_t vb_index) -> double {
    const std::string* v = root.attr(name);
    const double fallback = view_box ? (*view_box)[vb_index] : 100.0;
    if (!v || trim(*v).ends_with("%")) return fallback;
    return parse_length(*v, 100.0).value_or(fallback);
  };
  tree.width = side("width", 2);
  tree.height = side("height", 3);
  if (!(tree.width > 0.0 && tree.height > 0.0) || !std::isfinite(tree.width) || !std::isfinite(tree.height))
    return std::unexpected("SVG has an invalid size");

  const Affine root_t = view_box ? view_box_map(*view_box, tree.width, tree.height, root) : Affine{};

  Builder b;
  b.viewport_w = view_box ? (*view_box)[2] : tree.width;
  b.viewport_h = view_box ? (*view_box)[3] : tree.height;
  b.index(root);
  collect_css(root, b.css.rules);
  const Style root_style = element_style(root, nullptr, &b.css);
  tree.root.kind = SvgNode::Kind::Group;
  tree.root.transform = root_t;
  b.build_children(root, root_style, root_t, tree.root.children);
  if (b.css.over_budget()) return std::unexpected("the style sheets take too much work to apply");
  if (!b.refused.empty()) return std::unexpected(b.refused);
  serialize(root, tree.render_text);
  return tree;
}

}  // namespace brevanto::io::svg
