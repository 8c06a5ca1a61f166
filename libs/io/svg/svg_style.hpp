// The style of SVG elements: presentation attributes, style sheets (rules whose selectors
// are chains of element names, classes and ids) and style attributes, resolved per
// element with inheritance; viewBox fitting, opacities and url(#id) references.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "geom/geom.hpp"
#include "io/svg/svg_xml.hpp"

namespace brevanto::io::svg::read {

// Style-sheet selector tests one parse may make (an element against one compound of a
// rule): many rules over many elements, or a long descendant chain over deep nesting,
// stop here with an error instead of running for hours.
constexpr std::uint64_t kMaxSelectorTests = 100'000'000;

enum Prop : std::uint8_t {
  kFill, kFillOpacity, kFillRule, kStroke, kStrokeWidth, kStrokeOpacity, kStrokeLinecap, kStrokeLinejoin,
  kStrokeMiterlimit, kStrokeDasharray, kStrokeDashoffset, kVisibility, kColor, kMarkerStart, kMarkerMid,
  kMarkerEnd, kFontSize,  // inherited up to here
  kDisplay, kOpacity, kClipPath, kMask, kFilter, kMixBlendMode, kStopColor, kStopOpacity, kOverflow, kPropCount
};
constexpr std::size_t kInheritedCount = kDisplay;
constexpr std::array<std::string_view, kPropCount> kPropNames = {
    "fill", "fill-opacity", "fill-rule", "stroke", "stroke-width", "stroke-opacity", "stroke-linecap",
    "stroke-linejoin", "stroke-miterlimit", "stroke-dasharray", "stroke-dashoffset", "visibility", "color",
    "marker-start", "marker-mid", "marker-end", "font-size",
    "display", "opacity", "clip-path", "mask", "filter", "mix-blend-mode", "stop-color", "stop-opacity", "overflow"};

struct Style {
  std::array<std::string, kPropCount> v;
  const std::string& operator[](Prop p) const { return v[p]; }
  // The computed font size in user units: element_style resolves the font-size property
  // against the parent's, so that em lengths of the element and its children use it.
  double font_size() const;
};

// An attribute test of a selector: [name], [name=v], [name~=v], [name|=v], [name^=v],
// [name$=v] or [name*=v] (`op` is 0 for the first form, else the character before '=').
struct CssAttrTest {
  std::string name;
  char op = 0;
  std::string value;
};

// One rule of a style sheet. Its selector is a chain of compounds (an element name or
// none or '*', classes, an id, attribute tests) joined by descendant (' ') or child ('>')
// combinators; rules with other selectors (pseudo-classes, siblings) are not applied,
// and the sheet keeps the first such selector so that the import can say so.
struct CssCompound {
  std::string tag;
  std::vector<std::string> classes;
  std::string id;
  std::vector<CssAttrTest> attrs;
};
struct CssRule {
  std::vector<CssCompound> parts;  // leftmost first
  std::vector<char> joins;         // joins[i] joins parts[i] and parts[i + 1]
  int specificity = 0;
  std::vector<std::pair<std::string, std::string>> decls;
};

bool css_compound_matches(const CssCompound& r, const XmlEl& el);

// String keys looked up by view, without a copy of the element's name, id or class.
struct CssKeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using CssRuleIndex = std::unordered_map<std::string, std::vector<std::uint32_t>, CssKeyHash, std::equal_to<>>;

// The rules of a drawing's style sheets and the selector tests made with them so far.
struct CssSheet {
  std::vector<CssRule> rules;
  std::uint64_t tests = 0;
  // Each rule's number under one thing its last compound requires of the element it
  // matches: its id, else its first class, else its element name, else under `any`. An
  // element is tested only against the rules filed under its own id, classes and name and
  // those in `any`: a rule filed elsewhere cannot match it, and testing it would cost every
  // element a test of every rule.
  CssRuleIndex by_id, by_class, by_tag;
  std::vector<std::uint32_t> any;
  std::size_t indexed = 0;  // rules filed so far
  std::vector<std::uint32_t> candidates;  // scratch of `matching`
  // (part, element) pairs known not to match during the current rule test: a descendant
  // chain reaches the same pair along many routes, and each is tried once.
  std::unordered_set<std::uint64_t> failed;
  std::unordered_map<const XmlEl*, std::uint32_t> serial;

  bool over_budget() const { return tests > kMaxSelectorTests; }

  std::uint64_t pair_key(const XmlEl* el, std::size_t k) {
    return (std::uint64_t{serial.try_emplace(el, static_cast<std::uint32_t>(serial.size())).first->second} << 16) | k;
  }

  // Whether parts[0..=k] match with parts[k] at `el`, walking up through parents.
  bool chain_matches(const CssRule& r, std::size_t k, const XmlEl* el) {
    if (!el || over_budget()) return false;
    const std::uint64_t key = pair_key(el, k);
    if (failed.contains(key)) return false;
    ++tests;
    bool ok = css_compound_matches(r.parts[k], *el);
    if (ok && k > 0) {
      if (r.joins[k - 1] == '>') {
        ok = chain_matches(r, k - 1, el->parent);
      } else {
        // The walk up stops at an ancestor already known not to match: the walk that tried
        // it went on up from it and found no match above it either (a match would have
        // ended the whole test), so a long descendant chain over deep nesting costs a walk
        // per part instead of one per element and part.
        ok = false;
        for (const XmlEl* up = el->parent; up && !ok; up = up->parent) {
          if (failed.contains(pair_key(up, k - 1))) break;
          ok = chain_matches(r, k - 1, up);
        }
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

  // The rules that match `el`, in sheet order, appended to `out`.
  void matching(const XmlEl& el, std::vector<const CssRule*>& out);
};

// The rules of every style element under `el`, in document order; the first selector
// that is not applied goes into `skipped` when that is given and still empty.
void collect_css(const XmlEl& el, std::vector<CssRule>& rules, std::string* skipped = nullptr);

// Presentation attributes, then matching style-sheet rules by specificity and order,
// then the style attribute; inherited properties start from `parent`'s.
Style element_style(const XmlEl& el, const Style* parent, CssSheet* css = nullptr);

// The viewBox attribute of a viewport element: nullopt when absent or malformed, and
// `invalid` set when it gives a width or height that is not positive (nothing draws then).
std::optional<std::array<double, 4>> view_box_of(const XmlEl& el, bool& invalid);

// Maps a viewBox onto a viewport of the given size at the origin, fitted as the element's
// preserveAspectRatio asks (xMidYMid meet when it has none).
Affine view_box_map(const std::array<double, 4>& view_box, double width, double height, const XmlEl& el);

// An opacity (a number or a percentage) clamped to 0..1; `fallback` when empty or not a number.
double parse_opacity(const std::string& s, double fallback);

// The id of "url(#id)", an empty id for a url outside the document, or nullopt.
std::optional<std::string> url_id(std::string_view s);

}  // namespace brevanto::io::svg::read
