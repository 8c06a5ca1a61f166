/*
 * Turns the transparency preferences into values the canvas can draw with: six colour bytes and an
 * optional square size. Both functions read the session's preferences afresh on each call and keep
 * nothing; canvas_style in the upkeep calls both.
 */
#include "interface/files/prefs_sync/checker.hpp"

#include "engine/prefs/paths.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"

namespace brevanto::interface::canvas {

std::array<std::uint8_t, 6> checker_colors(const BrevantoApp& app) {
  using C = prefs::CheckerColors;
  const auto& t = app.session->prefs->transparency_and_gamut;
  auto pair = [](std::array<std::uint8_t, 3> l, std::array<std::uint8_t, 3> d) {
    return std::array<std::uint8_t, 6>{l[0], l[1], l[2], d[0], d[1], d[2]};
  };
  switch (t.grid_colors) {
    case C::Light: return pair({255, 255, 255}, {204, 204, 204});
    case C::Medium: return pair({153, 153, 153}, {102, 102, 102});
    case C::Dark: return pair({102, 102, 102}, {51, 51, 51});
    case C::Red: return pair({255, 255, 255}, {255, 204, 204});
    case C::Orange: return pair({255, 255, 255}, {255, 229, 204});
    case C::Green: return pair({255, 255, 255}, {204, 255, 204});
    case C::Blue: return pair({255, 255, 255}, {204, 229, 255});
    case C::Purple: return pair({255, 255, 255}, {229, 204, 255});
    // Leaves the switch for the hex parsing below, the one case that reads user text.
    case C::Custom: break;
  }
  // Each half falls back by itself: an unreadable light colour becomes 255 white while a readable
  // dark one is kept.
  return pair(prefs::parse_hex(t.custom_light).value_or(std::array<std::uint8_t, 3>{255, 255, 255}),
              prefs::parse_hex(t.custom_dark).value_or(std::array<std::uint8_t, 3>{204, 204, 204}));
}

std::optional<float> checker_size(const BrevantoApp& app) {
  switch (app.session->prefs->transparency_and_gamut.grid_size) {
    // canvas_style passes this on as size 0.
    case prefs::CheckerSize::None: return std::nullopt;
    case prefs::CheckerSize::Small: return 4.0f;
    case prefs::CheckerSize::Medium: return 8.0f;
    case prefs::CheckerSize::Large: return 16.0f;
  }
  // Reached only by a value outside the enumerators; it gets Medium's size.
  return 8.0f;
}

}  // namespace brevanto::interface::canvas
