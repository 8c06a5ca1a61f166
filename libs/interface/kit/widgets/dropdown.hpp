// Typed dropdowns: the one control for choosing a value from a short fixed list (blend
// modes, colour modes, units, channels, preset names ...), generic over the value type.
// The caller owns the current value and passes it with an ordered list of options, each a
// value and an English label; the combo-box button shows the translated label of the
// current value ("—" when no option equals it), its list shows every translated label,
// and a chosen value is written back in the same frame.
//
// The button opens its list on the press and chooses on the release (press_menu.hpp).
// While the list is open: Up and Down move one option (several presses in one frame still
// one), typed letters choose by label (type_ahead.hpp), Enter closes it. With the wheel
// switch on (and the area enabled), wheel notches over the button or the open list step
// through the options (wheel.hpp), the list keeping the current option in view.
//
// Values are compared with the type's ==; when two options carry equal values every
// search finds the first. A current value among no option (a NaN float, an empty list) is
// left alone by the wheel, treated as the first option by the arrows, and the type-ahead
// search then starts at the top.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/ui.hpp"

namespace brevanto::interface::widgets {

// The list's height limit in points; it scrolls beyond.
inline constexpr float dropdown_list_max_height = 420.0f;

// Paints the downward chevron (6.4 x 3.2 points, stroke 1.3) centred in `rect` in the
// button's foreground colour scaled by 0.8; the open flag does not turn it.
void chevron_icon(ui::Ui& ui, ui::Rect rect, ui::Color32 foreground, bool open);

namespace dropdown_detail {

// The body shared by every value type, over option positions. `same[i]` is the first
// option whose value equals option i's (none when it equals no option, as a NaN); the
// current position is such a first position, none when the current value is not among
// the options.
struct Options {
  std::vector<std::string_view> labels;  // English
  std::vector<std::optional<std::size_t>> same;
  std::vector<std::string_view> tooltips;  // English; empty for the forms without
};
enum class Form : unsigned char { Full, NoWheel, Tooltips };
struct Result {
  std::vector<std::size_t> changes;  // positions assigned, in order
  std::optional<std::size_t> hovered;
};
Result run(ui::Ui& ui, std::string_view id_salt, std::optional<std::size_t>& current,
           const Options& options, Form form, bool wheel, float width);

template <class T, class L>
Options options_of(const std::vector<std::pair<T, L>>& list) {
  Options o;
  for (std::size_t i = 0; i < list.size(); ++i) {
    o.labels.emplace_back(list[i].second);
    std::optional<std::size_t> first;
    for (std::size_t j = 0; j <= i && !first; ++j)
      if (list[j].first == list[i].first) first = j;
    o.same.push_back(first);
  }
  return o;
}

template <class T, class L>
std::optional<std::size_t> position_of(const T& value, const std::vector<std::pair<T, L>>& list) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].first == value) return i;
  return std::nullopt;
}

}  // namespace dropdown_detail

template <class T>
struct DropdownResult {
  std::vector<T> changes;  // every value assigned this frame, in order
  std::optional<T> hovered;  // the option under the pointer in the open list
};

// The full form: `width` is the closed button's width in points.
template <class T, class L>
DropdownResult<T> dropdown_with(ui::Ui& ui, std::string_view id_salt, T& current,
                                const std::vector<std::pair<T, L>>& options, bool wheel,
                                float width) {
  namespace d = dropdown_detail;
  const d::Options o = d::options_of(options);
  std::optional<std::size_t> at = d::position_of(current, options);
  const d::Result r = d::run(ui, id_salt, at, o, d::Form::Full, wheel, width);
  DropdownResult<T> out;
  for (std::size_t i : r.changes) {
    current = options[i].first;
    out.changes.push_back(options[i].first);
  }
  if (r.hovered) out.hovered = options[*r.hovered].first;
  return out;
}

// Without wheel stepping; whether the value changed.
template <class T, class L>
bool dropdown(ui::Ui& ui, std::string_view id_salt, T& current,
              const std::vector<std::pair<T, L>>& options, float width) {
  namespace d = dropdown_detail;
  const d::Options o = d::options_of(options);
  std::optional<std::size_t> at = d::position_of(current, options);
  const d::Result r = d::run(ui, id_salt, at, o, d::Form::NoWheel, false, width);
  for (std::size_t i : r.changes) current = options[i].first;
  return !r.changes.empty();
}

// Without wheel stepping; whether the value changed and the option under the pointer, for
// callers that preview the hovered option live.
template <class T, class L>
std::pair<bool, std::optional<T>> dropdown_hovered(ui::Ui& ui, std::string_view id_salt, T& current,
                                                   const std::vector<std::pair<T, L>>& options,
                                                   float width) {
  namespace d = dropdown_detail;
  const d::Options o = d::options_of(options);
  std::optional<std::size_t> at = d::position_of(current, options);
  const d::Result r = d::run(ui, id_salt, at, o, d::Form::NoWheel, false, width);
  for (std::size_t i : r.changes) current = options[i].first;
  std::optional<T> hovered;
  if (r.hovered) hovered = options[*r.hovered].first;
  return {!r.changes.empty(), std::move(hovered)};
}

// Options of (label, value, tooltip): each shows its translated tooltip while hovered (the
// button too, for the current option). No arrows, wheel, focus request, hovered result or
// scrolling to the current option in this form.
template <class T>
struct TooltipOption {
  std::string label;
  T value;
  std::string tooltip;
};
template <class T>
bool dropdown_with_tooltips(ui::Ui& ui, std::string_view id_salt, T& current,
                            const std::vector<TooltipOption<T>>& options, float width) {
  namespace d = dropdown_detail;
  std::vector<std::pair<T, std::string_view>> pairs;
  for (const auto& o : options) pairs.emplace_back(o.value, o.label);
  d::Options o = d::options_of(pairs);
  for (const auto& opt : options) o.tooltips.emplace_back(opt.tooltip);
  std::optional<std::size_t> at = d::position_of(current, pairs);
  const d::Result r = d::run(ui, id_salt, at, o, d::Form::Tooltips, false, width);
  for (std::size_t i : r.changes) current = options[i].value;
  return !r.changes.empty();
}

}  // namespace brevanto::interface::widgets
