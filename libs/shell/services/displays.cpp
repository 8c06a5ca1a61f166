/*
 * Turns monitor data from two sources, live SDL queries and an already taken monitor_profile
 * reading, into display_color::Display records, and reads a window's frame in the same shape of
 * four doubles. Both conversions return either the whole list or an error text, and both attach an
 * ICC profile only when it is no larger than color_cmds::kMaxProfileBytes. Nothing is kept between
 * calls.
 */
#include "shell/services/displays.hpp"

#include <SDL2/SDL.h>

#include "engine/model/profile_names.hpp"

namespace brevanto::shell {

std::expected<std::vector<display_color::Display>, std::string> read_displays(SDL_Window* window) {
  const int n = SDL_GetNumVideoDisplays();
  if (n < 0) return std::unexpected(std::string("the displays can't be read: ") + SDL_GetError());
  // Without a window this is -1, and SDL also returns a negative index on failure; no loop index
  // equals either, so no display gets a profile then.
  const int own = window != nullptr ? SDL_GetWindowDisplayIndex(window) : -1;
  std::vector<display_color::Display> out;
  for (int i = 0; i < n; ++i) {
    display_color::Display d;
    d.id = static_cast<std::uint32_t>(i);
    const char* name = SDL_GetDisplayName(i);
    // Ids count from 0 but the fallback names from 1: an unnamed display 0 becomes "Display 1".
    d.name = name != nullptr ? name : "Display " + std::to_string(i + 1);
    SDL_Rect r{};
    // When the bounds can't be read the frame keeps its default and the display is still listed,
    // so ids go on matching SDL's indices.
    if (SDL_GetDisplayBounds(i, &r) == 0) d.frame = {double(r.x), double(r.y), double(r.w), double(r.h)};
    if (i == own) {
      std::size_t size = 0;
      if (void* icc = SDL_GetWindowICCProfile(window, &size); icc != nullptr) {
        const auto* bytes = static_cast<const std::uint8_t*>(icc);
        // Outside input: a property larger than any profile file we read is dropped.
        if (size > 0 && size <= color_cmds::kMaxProfileBytes) d.icc = make_shared_bytes(std::vector<std::uint8_t>(bytes, bytes + size));
        // SDL hands the buffer over to the caller. It is freed after the bytes are copied, and
        // also when the size check dropped them.
        SDL_free(icc);
      }
    }
    out.push_back(std::move(d));
  }
  return out;
}

std::expected<std::vector<display_color::Display>, std::string> color_displays(
    const monitor_profile::Reading& reading) {
  if (!reading) return std::unexpected(reading.error());
  std::vector<display_color::Display> out;
  for (const monitor_profile::Display& m : *reading) {
    display_color::Display d;
    d.id = m.id;
    d.name = m.name;
    d.profile_name = m.color_space_name;
    d.frame = {m.frame[0], m.frame[1], m.frame[2], m.frame[3]};
    // An oversized profile costs the display only its profile; name and frame are still passed on.
    if (m.icc_profile && m.icc_profile->size() <= color_cmds::kMaxProfileBytes) d.icc = m.icc_profile;
    out.push_back(std::move(d));
  }
  return out;
}

std::optional<std::array<double, 4>> window_frame(SDL_Window* window) {
  if (window == nullptr) return std::nullopt;
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(window, &x, &y);
  SDL_GetWindowSize(window, &w, &h);
  return std::array<double, 4>{double(x), double(y), double(w), double(h)};
}

}  // namespace brevanto::shell
