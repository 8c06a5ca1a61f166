// The end-to-end sessions' scans of a screen shot (RGB bytes, rows top down, `sw` pixels
// wide): where a picture shows and how far it is from what is wanted. A screen wait runs
// them at every poll over a whole 1600 x 1000 shot, so they live in screen_scan.cpp, which
// compiles optimised on its own (the tests compile at -O0, where every pixel was tens of
// instructions and a call per lambda). A wanted picture is given as RGB values (`int`, 3 a
// pixel) or as RGBA bytes (4 a pixel, the alpha not looked at).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace brevanto::screen_scan {

// The first place (x, y), row by row and each row left to right, with room for a w x h
// picture, where the shot's first `probe` pixels from it lie within `tol` of the first
// `probe` pixels of `want`, channel by channel.
std::optional<std::pair<int, int>> first_place(const std::uint8_t* shot, int sw, int sh, const int* want, int w, int h,
                                               int probe, int tol);
std::optional<std::pair<int, int>> first_place(const std::uint8_t* shot, int sw, int sh, const std::uint8_t* want_rgba,
                                               int w, int h, int probe, int tol);

// The largest channel difference between the shot's w x h pixels from (x, y) and `want`.
int worst_difference(const std::uint8_t* shot, int sw, int x, int y, const int* want, int w, int h);
int worst_difference(const std::uint8_t* shot, int sw, int x, int y, const std::uint8_t* want_rgba, int w, int h);

// The first place, in the order of first_place, where every pixel of the w x h picture
// `want` is within 1 of the shot's and the shot's pixel just outside the middle of each
// edge differs by more than 16 in some channel from the picture's pixel at that edge (or
// lies off the screen).
std::optional<std::pair<int, int>> exact_place(const std::uint8_t* shot, int sw, int sh, const int* want, int w, int h);

}  // namespace brevanto::screen_scan
