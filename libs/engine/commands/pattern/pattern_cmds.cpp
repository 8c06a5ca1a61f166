#include "engine/commands/pattern/pattern_cmds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto {

namespace {

using Rgb = std::array<float, 3>;

// The noise hash of the brick and paper tiles: 32-bit wrapping arithmetic, 0..1.
float hash(std::uint32_t v) {
  const std::uint32_t w = (v ^ (v >> 13)) * 0x5bd1e995u;
  return static_cast<float>(((w >> 15) ^ w) & 0xffffu) / 65535.0f;
}

float smooth(float t) { return t * t * (3.0f - 2.0f * t); }
float mix(float a, float b, float t) { return a + t * (b - a); }

// Tileable value noise of cell size s and seed k over a 64-pixel tile.
float value_noise(std::uint32_t x, std::uint32_t y, std::uint32_t s, std::uint32_t k) {
  const std::uint32_t m = 64 / s;
  const std::uint32_t i = x / s, j = y / s;
  const float u = smooth(static_cast<float>(x % s) / static_cast<float>(s));
  const float w = smooth(static_cast<float>(y % s) / static_cast<float>(s));
  const std::uint32_t i1 = i == m - 1 ? 0 : i + 1;
  const std::uint32_t j1 = j == m - 1 ? 0 : j + 1;
  auto lattice = [k](std::uint32_t a, std::uint32_t b) { return hash((a * 0x8da6b343u) ^ k ^ (b * 0xd8163841u)); };
  return mix(mix(lattice(i, j), lattice(i1, j), u), mix(lattice(i, j1), lattice(i1, j1), u), w);
}

template <class F>
pattern::Pattern make(std::string_view name, std::uint32_t width, std::uint32_t height, F&& pixel) {
  Surface surface(PixelFormat{ColorMode::Rgb, SampleType::U8, false});
  std::vector<float> samples;
  samples.reserve(std::size_t{width} * height * 3);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const Rgb c = pixel(x, y);
      samples.insert(samples.end(), c.begin(), c.end());
    }
  surface.write_region(Rect{0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)}, samples);
  return pattern::Pattern::create(name, std::move(surface), width, height);
}

Rgb grey(float v) { return {v, v, v}; }

}  // namespace

PatternLibrary PatternLibrary::initial() { return PatternLibrary{pattern_cmds::builtin(), std::nullopt}; }

PatternLibrary& pattern_library(Session& s) {
  if (!s.patterns) s.patterns.emplace(PatternLibrary::initial());
  return *s.patterns;
}

namespace pattern_cmds {

std::vector<pattern::Pattern> builtin() {
  std::vector<pattern::Pattern> out;
  out.push_back(make("Checkerboard", 16, 16, [](std::uint32_t x, std::uint32_t y) {
    return grey(((x >> 3) & 1u) != ((y >> 3) & 1u) ? 1.0f : 0.8f);
  }));
  out.push_back(make("Diagonal Lines", 8, 8, [](std::uint32_t x, std::uint32_t y) {
    const std::uint32_t d = (x + y) % 8;
    return grey(d == 0 || d == 1 ? 0.2f : 1.0f);
  }));
  out.push_back(make("Dots", 12, 12, [](std::uint32_t x, std::uint32_t y) {
    const float dx = static_cast<float>(x) + 0.5f - 6.0f, dy = static_cast<float>(y) + 0.5f - 6.0f;
    return grey(std::clamp(std::sqrt(dx * dx + dy * dy) - 3.0f, 0.0f, 1.0f));
  }));
  out.push_back(make("Grid", 16, 16, [](std::uint32_t x, std::uint32_t y) {
    return grey(x == 0 || y == 0 ? 0.55f : 1.0f);
  }));
  out.push_back(make("Bricks", 32, 16, [](std::uint32_t x, std::uint32_t y) {
    const std::uint32_t ry = (y * 0xd8163841u) ^ 0x8dbae5d9u;
    const float n = hash(ry ^ (x * 0x8da6b343u)) * 0.08f;
    const bool mortar = y % 8 == 7 || ((y - y % 8) + x) % 16 == 15;
    return mortar ? Rgb{0.78f + n, 0.76f + n, 0.72f + n} : Rgb{0.62f + n, 0.27f + n / 2.0f, 0.2f};
  }));
  out.push_back(make("Weave", 16, 16, [](std::uint32_t x, std::uint32_t y) {
    const std::uint32_t t = ((x >> 2) & 1u) != ((y >> 2) & 1u) ? x % 4 : y % 4;
    const float b = (1.0f - std::abs(2.0f * static_cast<float>(t) / 3.0f - 1.0f)) * 0.35f + 0.55f;
    return Rgb{b, 0.92f * b, 0.8f * b};
  }));
  out.push_back(make("Paper Noise", 64, 64, [](std::uint32_t x, std::uint32_t y) {
    const float f = value_noise(x, y, 2, 0x9635663eu);
    const float c = value_noise(x, y, 8, 0xcb1ab31fu);
    return grey(f * 0.08f + c * 0.14f + 0.78f);
  }));
  return out;
}

std::optional<pattern::Pattern> resolve(Session& s, std::string_view key) {
  const PatternLibrary& lib = pattern_library(s);
  if (key.empty()) {
    if (lib.current)
      for (const pattern::Pattern& p : lib.patterns)
        if (p.id == *lib.current) return p;
    if (lib.patterns.empty()) return std::nullopt;
    return lib.patterns.front();
  }
  if (const DocState* st = s.active_state())
    if (const pattern::Pattern* p = pattern::find(st->doc->patterns, key, key)) return *p;
  if (const pattern::Pattern* p = pattern::find(lib.patterns, key, key)) return *p;
  return std::nullopt;
}

std::expected<pattern::Pattern, EngineError> resolve_param(Session& s, std::string_view id,
                                                           const json::Value& params) {
  const json::Value* v = params.is_object() ? params.find("pattern") : nullptr;
  const std::string* text = v != nullptr ? v->if_string() : nullptr;
  const std::string_view key = text != nullptr ? std::string_view(*text) : std::string_view{};
  if (auto p = resolve(s, key)) return std::move(*p);
  return std::unexpected(EngineError::invalid_params(id, "no pattern \"" + std::string(key) + "\" (see pattern.list)"));
}

Placement placement(const json::Value& params) {
  Placement out;
  if (!params.is_object()) return out;
  auto number = [&params](std::string_view key) -> const json::Number* {
    const json::Value* v = params.find(key);
    return v != nullptr ? v->if_number() : nullptr;
  };
  if (const json::Number* n = number("scale"))
    out.scale = std::clamp(static_cast<float>(n->as_f64() / 100.0), 0.01f, 10.0f);
  if (const json::Number* n = number("angle")) out.angle = static_cast<float>(n->as_f64());
  if (const json::Value* v = params.find("link"))
    if (const bool* b = v->if_bool()) out.link = *b;
  if (const json::Value* v = params.find("phase"))
    if (const json::Array* a = v->if_array()) {
      auto at = [a](std::size_t i) {
        const json::Number* n = i < a->size() ? (*a)[i].if_number() : nullptr;
        return n != nullptr ? static_cast<float>(n->as_f64()) : 0.0f;
      };
      out.phase = {at(0), at(1)};
    }
  return out;
}

}  // namespace pattern_cmds
}  // namespace brevanto
