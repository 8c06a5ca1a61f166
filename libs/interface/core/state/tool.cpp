/*
 * Answers questions about a tool from its number: its texts, its shortcut letter and the groups it
 * belongs to. Names and labels come from the tool records, letters from a table indexed by the
 * tool's number, so that table must follow the enumeration's order. Text lookup walks the tools in
 * number order over normalised spellings, and the first match wins.
 */
#include "interface/core/state/tool.hpp"

#include <string>

#include "interface/core/state/tool_records.hpp"

namespace brevanto::interface {

namespace {

// The shortcut letters by tool number; 0 for none.
constexpr char kKeyBytes[] =
    "VVMM\0\0LLLWCCIIIIIBBBBEEEGGTTTTHRZJJJJJJSSY\0\0\0OOOWWPPPPPPAAUUUUUUCCK";
// The length is given because the zero bytes inside would end a plain C string after VVMM; the
// subtracted byte is the literal's terminator.
constexpr std::string_view kKeys(kKeyBytes, sizeof kKeyBytes - 1);
static_assert(kKeys.size() == kToolCount);

// ASCII letters to lower case; spaces, hyphens and underscores dropped.
std::string normalise(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ' || c == '-' || c == '_') continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// `part` must not be empty: an empty text is found again at the same place after each erase, and
// the loop would not end.
std::string without(std::string s, std::string_view part) {
  for (std::size_t at = s.find(part); at != std::string::npos; at = s.find(part, at))
    s.erase(at, part.size());
  return s;
}

}  // namespace

// Tool::Count is a tool of its own, number 16, not an end marker; kToolCount bounds the walk.
std::array<Tool, kToolCount> all_tools() {
  std::array<Tool, kToolCount> out{};
  for (std::size_t i = 0; i < kToolCount; ++i) out[i] = static_cast<Tool>(i);
  return out;
}

std::string_view name_of(Tool t) { return record::name_of(t); }
std::string_view label(Tool t) { return record::label_of(t); }
char key(Tool t) { return kKeys[static_cast<std::size_t>(t)]; }

std::optional<Tool> tool_from_name(std::string_view text) {
  const std::string want = normalise(text);
  if (want.empty()) return std::nullopt;
  for (Tool t : all_tools()) {
    const std::string lower = normalise(name_of(t));
    // "Rect-Marquee" matches as rectmarquee, and "rect" matches the same tool once marquee is cut
    // from its name.
    if (want == lower || want == without(lower, "marquee") || want == normalise(label(t)))
      return t;
  }
  return std::nullopt;
}

bool is_brush_tool(Tool t) {
  switch (t) {
    case Tool::Brush: case Tool::Pencil: case Tool::MixerBrush: case Tool::ColorReplacement:
    case Tool::Eraser: case Tool::BackgroundEraser: case Tool::Remove: case Tool::SpotHealing:
    case Tool::Healing: case Tool::CloneStamp: case Tool::PatternStamp: case Tool::HistoryBrush:
    case Tool::Blur: case Tool::Sharpen: case Tool::Smudge: case Tool::Dodge: case Tool::Burn:
    case Tool::Sponge: case Tool::QuickSelection:
      return true;
    default:
      return false;
  }
}

bool is_selection_tool(Tool t) {
  switch (t) {
    case Tool::RectMarquee: case Tool::EllipseMarquee: case Tool::SingleRowMarquee:
    case Tool::SingleColumnMarquee: case Tool::Lasso: case Tool::PolygonLasso:
    case Tool::MagneticLasso: case Tool::MagicWand: case Tool::QuickSelection:
    case Tool::ObjectSelection:
      return true;
    default:
      return false;
  }
}

}  // namespace brevanto::interface
