/*
 * Brute-force searches of a screen shot for a picture, and a measure of how far the two differ.
 * Two templates hold the shared loops, and the public overloads choose the picture's pixel stride:
 * 3 for int values, 4 for RGBA bytes. The probe search compares only a run of leading pixels, so a
 * place it returns is a candidate that worst_difference can measure in full, while exact_place
 * compares the whole picture itself.
 */
#include "interface/tests/screen_scan.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace brevanto::screen_scan {
namespace {

// `step` values a wanted pixel: 3 (RGB) or 4 (RGBA).
template <int step, class T>
std::optional<std::pair<int, int>> first_place_of(const std::uint8_t* shot, int sw, int sh, const T* want, int w, int h,
                                                  int probe, int tol) {
  // A picture larger than the shot never enters the loops, so the result is nullopt.
  for (int y = 0; y + h <= sh; ++y)
    for (int x = 0; x + w <= sw; ++x) {
      const std::uint8_t* at = shot + (std::size_t(y) * std::size_t(sw) + std::size_t(x)) * 3;
      bool ok = true;
      // The run does not wrap at the picture's width, so probe must not exceed w: beyond it, want
      // moves to its second row while the shot stays on the same one. A probe of 0 matches at
      // once.
      for (int i = 0; i < probe && ok; ++i)
        for (int c = 0; c < 3 && ok; ++c) ok = std::abs(int(at[i * 3 + c]) - int(want[i * step + c])) <= tol;
      if (ok) return std::pair{x, y};
    }
  return std::nullopt;
}

// Nothing here checks bounds: the caller must keep the whole w x h area at (x, y) inside the shot.
// An empty area gives 0.
template <int step, class T>
int worst_difference_of(const std::uint8_t* shot, int sw, int x, int y, const T* want, int w, int h) {
  int worst = 0;
  for (int r = 0; r < h; ++r) {
    const std::uint8_t* s = shot + (std::size_t(y + r) * std::size_t(sw) + std::size_t(x)) * 3;
    // The picture's rows are packed w pixels apart, unlike the shot's, which are sw apart.
    const T* v = want + std::size_t(r) * std::size_t(w) * step;
    for (int i = 0; i < w; ++i)
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(s[i * 3 + c]) - int(v[i * step + c])));
  }
  return worst;
}

}  // namespace

std::optional<std::pair<int, int>> first_place(const std::uint8_t* shot, int sw, int sh, const int* want, int w, int h,
                                               int probe, int tol) {
  return first_place_of<3>(shot, sw, sh, want, w, h, probe, tol);
}
std::optional<std::pair<int, int>> first_place(const std::uint8_t* shot, int sw, int sh, const std::uint8_t* want_rgba,
                                               int w, int h, int probe, int tol) {
  return first_place_of<4>(shot, sw, sh, want_rgba, w, h, probe, tol);
}

int worst_difference(const std::uint8_t* shot, int sw, int x, int y, const int* want, int w, int h) {
  return worst_difference_of<3>(shot, sw, x, y, want, w, h);
}
int worst_difference(const std::uint8_t* shot, int sw, int x, int y, const std::uint8_t* want_rgba, int w, int h) {
  return worst_difference_of<4>(shot, sw, x, y, want_rgba, w, h);
}

// Both w and h must be at least 1, because the edge test reads the picture's pixels at w - 1 and h
// - 1.
std::optional<std::pair<int, int>> exact_place(const std::uint8_t* shot, int sw, int sh, const int* want, int w, int h) {
  const auto px = [&](int sx, int sy, int c) {
    return int(shot[(std::size_t(sy) * std::size_t(sw) + std::size_t(sx)) * 3 + std::size_t(c)]);
  };
  const auto wp = [&](int wx, int wy, int c) { return want[(std::size_t(wy) * std::size_t(w) + std::size_t(wx)) * 3 + std::size_t(c)]; };
  const auto unlike = [&](int sx, int sy, int wx, int wy) {
    // This must come before px, which would read outside the shot; it also lets a picture touch
    // the screen's border.
    if (sx < 0 || sy < 0 || sx >= sw || sy >= sh) return true;
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(px(sx, sy, c) - wp(wx, wy, c)));
    return d > 16;
  };
  // For a 10 x 6 picture at (5, 5), the outside pixels tested are (15, 8), (10, 11), (4, 8) and
  // (10, 4).
  for (int y0 = 0; y0 + h <= sh; ++y0)
    for (int x0 = 0; x0 + w <= sw; ++x0) {
      // The four pixels just outside first: inside a plain area they rule a place out at
      // once, where comparing the picture first would walk most of it.
      if (!unlike(x0 + w, y0 + h / 2, w - 1, h / 2) || !unlike(x0 + w / 2, y0 + h, w / 2, h - 1) ||
          !unlike(x0 - 1, y0 + h / 2, 0, h / 2) || !unlike(x0 + w / 2, y0 - 1, w / 2, 0))
        continue;
      bool ok = true;
      for (int yy = 0; yy < h && ok; ++yy)
        for (int xx = 0; xx < w && ok; ++xx)
          for (int c = 0; c < 3 && ok; ++c) ok = std::abs(px(x0 + xx, y0 + yy, c) - wp(xx, yy, c)) <= 1;
      if (ok) return std::pair{x0, y0};
    }
  return std::nullopt;
}

}  // namespace brevanto::screen_scan
