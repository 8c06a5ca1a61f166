// The tools bar as the program logs it at debug level ("brevanto_ui::tools_bar"): its slot
// buttons, its open flyout's rows and, while the slots overflow their area, the scroll
// strips above and below it, read back in window points.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interface/tests/logged_rect.hpp"
#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_session_test {

// A button of the tools bar or a row of its open flyout as the bar logged them last after
// log offset `from` (window points): "tools bar: [<slot> "<label>" x,y wxh] …" and
// "tools flyout <slot>: ["<label>" x,y wxh] …". A slot button scrolled (partly) out of the
// bar's view ends in " hidden", the current tool's in " selected".
struct BarButton {
  std::size_t slot = 0;
  std::string label;
  int x = 0, y = 0, w = 0, h = 0;
  bool visible = true;
  bool selected = false;
};
inline std::vector<BarButton> logged_bar(const std::string& log, std::size_t from, std::optional<std::size_t> flyout) {
  const std::string key = flyout ? "brevanto_ui::tools_bar: tools flyout " + std::to_string(*flyout) + ":"
                                 : std::string("brevanto_ui::tools_bar: tools bar:");
  const std::size_t at = log.rfind(key);
  if (at == std::string::npos || at < from) return {};
  const std::string line = log.substr(at + key.size(), log.find('\n', at) - at - key.size());
  std::vector<BarButton> out;
  for (std::size_t open = line.find(" ["); open != std::string::npos; open = line.find(" [", open + 1)) {
    BarButton b;
    b.slot = flyout.value_or(0);
    std::size_t q0 = line.find('"', open);
    if (!flyout) b.slot = std::size_t(std::atoi(line.c_str() + open + 2));
    const std::size_t q1 = line.find('"', q0 + 1);
    if (q0 == std::string::npos || q1 == std::string::npos) continue;
    b.label = line.substr(q0 + 1, q1 - q0 - 1);
    std::string_view after = std::string_view(line).substr(q1 + 1);
    after.remove_prefix(std::min(after.find_first_not_of(' '), after.size()));
    const auto r = interface_test::read_logged_rect(after);
    if (!r) continue;
    b.x = int((*r)[0]), b.y = int((*r)[1]), b.w = int((*r)[2]), b.h = int((*r)[3]);
    const std::string_view marks = after.substr(0, after.find(']'));
    b.visible = marks.find(" hidden") == std::string_view::npos;
    b.selected = marks.find(" selected") != std::string_view::npos;
    out.push_back(b);
  }
  return out;
}

// The scroll strip `which` ("up" or "down") as the bar logged it last after `from`:
// "tools bar scroll: [up x,y wxh] [down x,y wxh end]", " end" when it scrolls no further.
struct BarStrip {
  int x = 0, y = 0, w = 0, h = 0;
  bool at_end = false;
};
inline std::optional<BarStrip> logged_strip(const std::string& log, std::size_t from, std::string_view which) {
  const std::string key = "brevanto_ui::tools_bar: tools bar scroll:";
  const std::size_t at = log.rfind(key);
  if (at == std::string::npos || at < from) return std::nullopt;
  const std::string_view line = std::string_view(log).substr(at, log.find('\n', at) - at);
  const std::string open = " [" + std::string(which) + " ";
  const std::size_t entry = line.find(open);
  if (entry == std::string_view::npos) return std::nullopt;
  const std::string_view after = line.substr(entry + open.size());
  const auto r = interface_test::read_logged_rect(after);
  if (!r) return std::nullopt;
  return BarStrip{int((*r)[0]), int((*r)[1]), int((*r)[2]), int((*r)[3]),
                  after.substr(0, after.find(']')).find(" end") != std::string_view::npos};
}

// The button of `slot` as the bar logged it last after `from`, waiting for the bar's line.
inline std::optional<BarButton> logged_slot(const UserSession& p, std::size_t slot, std::size_t from = 0) {
  std::optional<BarButton> b;
  (void)p.wait_until([&] {
    for (const BarButton& x : logged_bar(p.log(), from, std::nullopt))
      if (x.slot == slot) b = x;
    return b.has_value();
  }, 10);
  return b;
}

// Scrolls the bar a row at a time by the strip on the side of the slot's button `b` (as
// logged) until the button shows whole, each strip pressed with `click(x, y)` in window
// points; `b` as the bar logs it then. False with a failure recorded when no strip scrolls
// it into view.
template <class Click>
bool bring_slot_into_view(const UserSession& p, std::size_t slot, std::optional<BarButton>& b, Click&& click) {
  for (int step = 0; b && !b->visible && step < 32; ++step) {
    const std::optional<BarStrip> up = logged_strip(p.log(), 0, "up");
    const std::optional<BarStrip> strip = up && b->y > up->y ? logged_strip(p.log(), 0, "down") : up;
    if (!strip || strip->at_end) {
      ADD_FAILURE() << "slot " << slot << " is hidden and no strip scrolls to it\n" << p.log();
      return false;
    }
    const std::size_t from = p.log().size();
    const int before = b->y;
    click(strip->x + strip->w / 2, strip->y + strip->h / 2);
    if (!p.wait_until([&] {
          b = logged_slot(p, slot, from);
          return b && b->y != before;
        }, 10)) {
      ADD_FAILURE() << "a click on the strip did not scroll the bar\n" << p.log().substr(from);
      return false;
    }
  }
  return b && b->visible;
}

}  // namespace program_session_test
}  // namespace brevanto
