/*
 * Computes the effective style of SVG elements and reads the small value forms that go with it.
 * Style sheets are first flattened into a list of rules, one per selector, for a CssSheet to hold;
 * element_style then layers inherited values, attributes, matching rules and the style attribute
 * into one array of strings. A parent must be styled before its children, since they start from
 * its finished Style. The sheet's index is kept between elements, so once matching has begun rules
 * may be appended but not reordered or removed.
 */
#include "io/svg/svg_style.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "io/svg/svg_values.hpp"

namespace brevanto::io::svg::read {

namespace {

// The cap also keeps a part number within the low 16 bits that CssSheet::pair_key gives it, and
// bounds chain_matches, which recurses once per part.
constexpr std::size_t kMaxSelectorParts = 256;  // longer selectors are not applied

// The result is cast to a Prop, so kPropNames must keep the order of the enum. Attributes that are
// not style properties, such as id, give -1 and are ignored by element_style.
int prop_index(std::string_view name) {
  for (std::size_t i = 0; i < kPropNames.size(); ++i)
    if (kPropNames[i] == name) return static_cast<int>(i);
  return -1;
}

void css_declarations(std::string_view body, std::vector<std::pair<std::string, std::string>>& out) {
  while (!body.empty()) {
    const std::size_t semi = body.find(';');
    const std::string_view decl = body.substr(0, semi);
    const std::size_t colon = decl.find(':');
    // Splitting at the first colon lets a value hold more of them. A piece without one is dropped,
    // so "fill:red;;stroke:blue" gives two pairs.
    if (colon != std::string_view::npos)
      out.emplace_back(std::string(trim(decl.substr(0, colon))), std::string(trim(decl.substr(colon + 1))));
    if (semi == std::string_view::npos) break;
    body.remove_prefix(semi + 1);
  }
}

// The attribute test after a '[' at sel[i]; i ends past its ']'. One pass, no nesting.
template <class Ident>
std::optional<CssAttrTest> attr_test(std::string_view sel, std::size_t& i, Ident& ident) {
  auto skip_ws = [&] {
    while (i < sel.size() && is_ws(sel[i])) ++i;
  };
  skip_ws();
  CssAttrTest t;
  t.name = ident();
  if (t.name.empty()) return std::nullopt;
  skip_ws();
  if (i < sel.size() && sel[i] != ']') {
    // "[lang|=en]" takes '|' here and then needs the '='. "[lang=en]" finds none of these
    // characters, so op is still 0 after the '=' and is set below; 0 remains just for the bare
    // "[lang]".
    if (std::string_view("~|^$*").find(sel[i]) != std::string_view::npos) t.op = sel[i++];
    if (i >= sel.size() || sel[i] != '=') return std::nullopt;
    ++i;
    if (t.op == 0) t.op = '=';
    skip_ws();
    if (i < sel.size() && (sel[i] == '"' || sel[i] == '\'')) {
      const char quote = sel[i++];
      // A quoted value runs to the next quote of the same kind, with no escapes, so it may hold
      // ']' or be empty; an unquoted one must be a non-empty ident.
      const std::size_t end = sel.find(quote, i);
      if (end == std::string_view::npos) return std::nullopt;
      t.value = std::string(sel.substr(i, end - i));
      i = end + 1;
    } else {
      t.value = ident();
      if (t.value.empty()) return std::nullopt;
    }
    skip_ws();
  }
  if (i >= sel.size() || sel[i] != ']') return std::nullopt;  // a case flag, or an unclosed test
  ++i;
  return t;
}

// Reads compounds and the joins between them from left to right, and gives up at the first thing
// it does not know, so a selector is never applied in part. Specificity adds 1 for a tag, 100 for
// a class or attribute test and 10000 for an id: "g.a > #b" has 10101.
std::optional<CssRule> css_selector(std::string_view sel) {
  sel = trim(sel);
  if (sel.empty()) return std::nullopt;
  CssRule r;
  std::size_t i = 0;
  // Captures `i` by reference, the same cursor that attr_test advances. Bytes from 0x80 up are
  // accepted so that UTF-8 names stay whole, and the cast is needed because isalnum is undefined
  // for negative values.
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
    else if (sel[i] != '.' && sel[i] != '#' && sel[i] != '[') {
      c.tag = ident();
      if (c.tag.empty()) return std::nullopt;
      r.specificity += 1, any = true;
    }
    while (i < sel.size() && (sel[i] == '.' || sel[i] == '#' || sel[i] == '[')) {
      const char k = sel[i++];
      if (k == '[') {
        auto test = attr_test(sel, i, ident);
        if (!test) return std::nullopt;
        c.attrs.push_back(std::move(*test));
        r.specificity += 100;
        any = true;
        continue;
      }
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

// A font-size value in user units: a length (em, ex and percentages of the parent's size)
// or one of CSS's keywords (medium is CSS's 16 px, each step a factor of 1.2, as the
// rasterizer takes them; an element that sets no size has 12); the parent's size for
// anything else.
double resolve_font_size(std::string_view value, double parent_size) {
  value = trim(value);
  if (value.empty()) return parent_size;
  static constexpr std::array<std::pair<std::string_view, int>, 7> kKeywords{{
      {"xx-small", -3}, {"x-small", -2}, {"small", -1}, {"medium", 0}, {"large", 1}, {"x-large", 2}, {"xx-large", 3}}};
  for (const auto& [name, step] : kKeywords)
    if (value == name) return 16.0 * std::pow(1.2, step);
  if (value == "larger") return parent_size * 1.2;
  if (value == "smaller") return parent_size / 1.2;
  const auto len = parse_length(value, parent_size, parent_size);
  // An unreadable, non-finite or negative length leaves the parent's size in force.
  if (!len || !std::isfinite(*len) || *len < 0.0) return parent_size;
  return std::min(*len, 1e9);
}

// Only paints and colours are checked; other properties pass as they are. currentColor is refused
// for `color` itself, so the value from before stays, and what follows "url(" is not looked at.
bool valid_paint_value(Prop prop, std::string_view value) {
  switch (prop) {
    case kFill:
    case kStroke:
      return value == "none" || value == "currentColor" || value.starts_with("url(") || parse_color(value).has_value();
    case kColor: return parse_color(value).has_value();
    case kStopColor: return value == "currentColor" || parse_color(value).has_value();
    default: return true;
  }
}

}  // namespace

// Walks the tree depth first, so rules come out in document order, which later settles ties of
// equal specificity. A prefixed name such as svg:style counts as a style element too.
void collect_css(const XmlEl& el, std::vector<CssRule>& rules, std::string* skipped) {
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
      // Searching past the opening pair keeps its star from also serving as the start of the
      // closing pair. A comment that never closes drops the rest of the text.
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
      // Starts on the opening brace, so depth is at least 1 whenever a '}' is met. An unclosed
      // block leaves `close` at the end: its declarations are still taken, then the scan stops.
      for (; close < rest.size(); ++close) {
        if (rest[close] == '{') ++depth;
        else if (rest[close] == '}' && --depth == 0) break;
      }
      const std::string_view head = trim(rest.substr(0, open));
      const std::string_view body = rest.substr(open + 1, std::min(close, rest.size()) - open - 1);
      if (!head.starts_with("@")) {
        // Parsed once and copied to each accepted selector of the list: "rect, .a { fill: red }"
        // becomes two rules, with specificities 1 and 100.
        std::vector<std::pair<std::string, std::string>> decls;
        css_declarations(body, decls);
        std::string_view sels = head;
        while (true) {
          const std::size_t comma = sels.find(',');
          if (auto r = css_selector(sels.substr(0, comma))) {
            r->decls = decls;
            rules.push_back(std::move(*r));
          } else if (skipped && skipped->empty() && !trim(sels.substr(0, comma)).empty()) {
            *skipped = std::string(trim(sels.substr(0, comma)).substr(0, 80));
          }
          if (comma == std::string_view::npos) break;
          sels.remove_prefix(comma + 1);
        }
      } else if (const std::size_t semi = head.find(';'); semi != std::string_view::npos) {
        // `rest` was trimmed, so `head` begins where it does and the offset holds in both. Only
        // the statement is removed; the block after it is scanned again under its own selector.
        rest.remove_prefix(semi + 1);  // a statement at-rule such as @import: skipped
        continue;
      }
      if (close >= rest.size()) break;
      rest.remove_prefix(close + 1);
    }
  }
  for (const XmlEl& k : el.kids)
    if (!k.name.empty()) collect_css(k, rules, skipped);
}

// Every part the compound gives must hold, and an empty one ('*') matches any element. Element
// names are compared without their prefix, so "rect" matches svg:rect, while attributes are looked
// up under the name as written.
bool css_compound_matches(const CssCompound& r, const XmlEl& el) {
  if (!r.tag.empty()) {
    const std::size_t colon = el.name.find(':');
    if ((colon == std::string::npos ? el.name : el.name.substr(colon + 1)) != r.tag) return false;
  }
  if (!r.id.empty()) {
    const std::string* id = el.attr("id");
    if (!id || *id != r.id) return false;
  }
  for (const CssAttrTest& t : r.attrs) {
    const std::string* have = el.attr(t.name);
    if (!have) return false;
    const std::string_view v = *have, want = t.value;
    bool ok = true;
    switch (t.op) {
      case 0: break;
      case '=': ok = v == want; break;
      // With "en" this accepts "en" and "en-US" but not "english".
      case '|': ok = v == want || (v.starts_with(want) && v.size() > want.size() && v[want.size()] == '-'); break;
      case '^': ok = !want.empty() && v.starts_with(want); break;
      case '$': ok = !want.empty() && v.ends_with(want); break;
      case '*': ok = !want.empty() && v.find(want) != std::string_view::npos; break;
      case '~': {
        ok = false;
        if (want.empty() || std::any_of(want.begin(), want.end(), is_ws)) break;
        for (std::string_view rest = v; !rest.empty() && !ok;) {
          while (!rest.empty() && is_ws(rest.front())) rest.remove_prefix(1);
          std::size_t e = 0;
          while (e < rest.size() && !is_ws(rest[e])) ++e;
          ok = rest.substr(0, e) == want;
          rest.remove_prefix(e);
        }
        break;
      }
      default: ok = false;
    }
    if (!ok) return false;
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

// Files the rules added since the last call, gathers candidates by key, then runs the full test on
// each. The pointers put in `out` lead into `rules`, so they last only until that vector is
// changed.
void CssSheet::matching(const XmlEl& el, std::vector<const CssRule*>& out) {
  for (; indexed < rules.size(); ++indexed) {
    const CssCompound& last = rules[indexed].parts.back();
    const auto n = static_cast<std::uint32_t>(indexed);
    // One key per rule is enough, because an element lacking it cannot match: "rect.a.b" is filed
    // under class a alone.
    if (!last.id.empty()) by_id[last.id].push_back(n);
    else if (!last.classes.empty()) by_class[last.classes.front()].push_back(n);
    else if (!last.tag.empty()) by_tag[last.tag].push_back(n);
    else any.push_back(n);
  }
  candidates.assign(any.begin(), any.end());
  auto take = [&](const CssRuleIndex& index, std::string_view key) {
    if (const auto it = index.find(key); it != index.end()) candidates.insert(candidates.end(), it->second.begin(), it->second.end());
  };
  if (!by_tag.empty()) {
    const std::size_t colon = el.name.find(':');
    take(by_tag, colon == std::string::npos ? std::string_view(el.name) : std::string_view(el.name).substr(colon + 1));
  }
  if (!by_id.empty())
    if (const std::string* id = el.attr("id")) take(by_id, *id);
  if (!by_class.empty())
    if (const std::string* cls = el.attr("class")) {
      // Each distinct class once: a rule is filed under one class, so the lists taken are
      // disjoint and no rule is tested twice.
      std::vector<std::string_view> names;
      for (std::string_view v = *cls; !v.empty();) {
        while (!v.empty() && is_ws(v.front())) v.remove_prefix(1);
        std::size_t e = 0;
        while (e < v.size() && !is_ws(v[e])) ++e;
        if (e > 0) names.push_back(v.substr(0, e));
        v.remove_prefix(e);
      }
      std::sort(names.begin(), names.end());
      names.erase(std::unique(names.begin(), names.end()), names.end());
      for (std::string_view name : names) take(by_class, name);
    }
  // Candidates were gathered by kind of key; sorting their numbers restores sheet order, which the
  // stable sort in element_style relies on.
  std::sort(candidates.begin(), candidates.end());
  for (const std::uint32_t i : candidates)
    if (matches(rules[i], el)) out.push_back(&rules[i]);
}

Style element_style(const XmlEl& el, const Style* parent, CssSheet* css) {
  // Strings start empty, meaning not set, and only the inherited range is copied from the parent.
  // Each later layer overwrites the one before: a fill of red as attribute, green from a rule and
  // blue in the style attribute ends as blue.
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
      // This works for properties that are not inherited by default as well; at the root it clears
      // the value.
      s.v[static_cast<std::size_t>(i)] = parent ? parent->v[static_cast<std::size_t>(i)] : std::string();
      return;
    }
    // A paint or colour that cannot be read is dropped, as CSS drops an invalid
    // declaration: the value from before it (inherited, or of lower priority) stays.
    if (!valid_paint_value(static_cast<Prop>(i), value)) return;
    s.v[static_cast<std::size_t>(i)] = std::string(value);
  };
  for (const auto& [k, val] : el.attrs)
    if (k != "marker") set(k, val);
  if (css && !css->rules.empty()) {
    std::vector<const CssRule*> hits;
    css->matching(el, hits);
    // Being stable, the sort keeps sheet order among equal specificities, so the later rule is set
    // last and wins.
    std::stable_sort(hits.begin(), hits.end(), [](const CssRule* a, const CssRule* b) { return a->specificity < b->specificity; });
    for (const CssRule* r : hits)
      for (const auto& [k, v] : r->decls) set(k, v);
  }
  if (const std::string* st = el.attr("style")) {
    std::vector<std::pair<std::string, std::string>> decls;
    css_declarations(*st, decls);
    for (const auto& [k, v] : decls) set(k, v);
  }
  // The font size is kept computed (a number of user units), so that a child's em and
  // percentage sizes are taken of its parent's size, not of the parent's own text.
  const double parent_size = parent ? parent->font_size() : kDefaultFontSize;
  // Text equal to the parent's is already a computed number. With a parent at 10, a child at 2em
  // stores 20, and a grandchild that sets nothing keeps 20 instead of doubling it. The root is
  // always resolved, so even an unset size becomes a number.
  if (!parent || s.v[kFontSize] != parent->v[kFontSize]) {
    const double size = resolve_font_size(s.v[kFontSize], parent_size);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", size);
    s.v[kFontSize] = buf;
  }
  return s;
}

double Style::font_size() const {
  std::string_view text = v[kFontSize];
  const auto n = take_number(text);
  return n && std::isfinite(*n) && *n >= 0.0 ? *n : kDefaultFontSize;
}

std::optional<std::array<double, 4>> view_box_of(const XmlEl& el, bool& invalid) {
  invalid = false;
  const std::string* vb = el.attr("viewBox");
  if (!vb) return std::nullopt;
  const std::vector<double> v = number_list(*vb);
  // A list of the wrong length counts as no viewBox and leaves `invalid` false; the negated test
  // below also catches NaN sizes.
  if (v.size() != 4) return std::nullopt;
  if (!(v[2] > 0.0 && v[3] > 0.0)) {
    invalid = true;
    return std::nullopt;
  }
  return std::array<double, 4>{v[0], v[1], v[2], v[3]};
}

// The viewBox sizes are divisors, so they must be positive, as view_box_of ensures. For a 100 x 50
// box at the origin in a 200 x 200 viewport, sx = 2 and sy = 4: meet takes 2 and shifts y by (200
// - 100) * 0.5 = 50, while slice takes 4 and shifts x by -100.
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
    // The share of the left-over space put before the box; under slice that space is negative, so
    // the same factor picks which side is cut off.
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
  // take_number has moved `v` past the number, so only the unit is left: "50%" gives 0.5 and
  // "150%" is clamped to 1.
  if (trim(v) == "%") x /= 100.0;
  return std::clamp(x, 0.0, 1.0);
}

std::optional<std::string> url_id(std::string_view s) {
  s = trim(s);
  if (!s.starts_with("url(")) return std::nullopt;
  // Text after the first ')' is ignored, so "url(#g) red" gives "g".
  const std::size_t close = s.find(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view in = trim(s.substr(4, close - 4));
  if (in.size() >= 2 && (in.front() == '\'' || in.front() == '"')) in = in.substr(1, in.size() - 2);
  if (!in.starts_with("#")) return std::string();
  return std::string(in.substr(1));
}

}  // namespace brevanto::io::svg::read
