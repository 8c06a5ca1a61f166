#include "io/psd/blocks.hpp"

namespace brevanto::io::blocks {

using psd::Value;

std::optional<double> num(const Value* value) {
  if (value == nullptr) return std::nullopt;
  if (const auto* d = value->as<Value::Double>()) return d->v;
  if (const auto* u = value->as<Value::UnitFloat>()) return u->v;
  if (const auto* i = value->as<Value::Integer>()) return static_cast<double>(i->v);
  return std::nullopt;
}

std::optional<psd::Bytes> enum_of(std::span<const psd::Item> items, std::string_view key) {
  for (const psd::Item& item : items) {
    if (!item.key.is(key)) continue;
    if (const auto* e = item.value.as<Value::Enumerated>()) return e->value.bytes;
    return std::nullopt;
  }
  return std::nullopt;
}

namespace {

// The numbers under `keys`, each narrowed to single precision; none when any is missing.
template <std::size_t N>
std::optional<std::array<float, N>> numbers(const psd::Descriptor& d, const std::array<std::string_view, N>& keys) {
  std::array<float, N> out{};
  for (std::size_t i = 0; i < N; ++i) {
    const auto v = num(d.get(keys[i]));
    if (!v) return std::nullopt;
    out[i] = static_cast<float>(*v);
  }
  return out;
}

Value f(float v) { return Value::dbl(static_cast<double>(v)); }

}  // namespace

std::optional<Color> color_from_desc(const psd::Descriptor& d) {
  const psd::Id& k = d.class_id;
  if (k.is("Grsc")) {
    const auto g = numbers<1>(d, {"Gry "});
    if (!g) return std::nullopt;
    return Color{ColorMode::Grayscale, {1.0f - (*g)[0] / 100.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
  }
  if (k.is("CMYC")) {
    const auto c = numbers<4>(d, {"Cyn ", "Mgnt", "Ylw ", "Blck"});
    if (!c) return std::nullopt;
    return Color{ColorMode::Cmyk, {(*c)[0] / 100.0f, (*c)[1] / 100.0f, (*c)[2] / 100.0f, (*c)[3] / 100.0f}, 1.0f};
  }
  if (k.is("LbCl")) {
    const auto c = numbers<3>(d, {"Lmnc", "A   ", "B   "});
    if (!c) return std::nullopt;
    return Color{ColorMode::Lab, {(*c)[0] / 100.0f, ((*c)[1] + 128.0f) / 255.0f, ((*c)[2] + 128.0f) / 255.0f, 0.0f},
                 1.0f};
  }
  if (d.get("redFloat") != nullptr) {
    const auto c = numbers<3>(d, {"redFloat", "greenFloat", "blueFloat"});
    if (!c) return std::nullopt;
    return Color{ColorMode::Rgb, {(*c)[0], (*c)[1], (*c)[2], 0.0f}, 1.0f};
  }
  const auto c = numbers<3>(d, {"Rd  ", "Grn ", "Bl  "});
  if (!c) return std::nullopt;
  return Color{ColorMode::Rgb, {(*c)[0] / 255.0f, (*c)[1] / 255.0f, (*c)[2] / 255.0f, 0.0f}, 1.0f};
}

psd::Descriptor color_to_desc(const Color& c) {
  switch (c.mode) {
    case ColorMode::Grayscale: return psd::Descriptor::create("Grsc").with("Gry ", f((1.0f - c.c[0]) * 100.0f));
    case ColorMode::Cmyk:
      return psd::Descriptor::create("CMYC")
          .with("Cyn ", f(c.c[0] * 100.0f))
          .with("Mgnt", f(c.c[1] * 100.0f))
          .with("Ylw ", f(c.c[2] * 100.0f))
          .with("Blck", f(c.c[3] * 100.0f));
    case ColorMode::Lab:
      return psd::Descriptor::create("LbCl")
          .with("Lmnc", f(c.c[0] * 100.0f))
          .with("A   ", f(c.c[1] * 255.0f - 128.0f))
          .with("B   ", f(c.c[2] * 255.0f - 128.0f));
    default: {
      const auto rgb = c.to_rgb();
      return psd::Descriptor::create("RGBC")
          .with("Rd  ", f(rgb[0] * 255.0f))
          .with("Grn ", f(rgb[1] * 255.0f))
          .with("Bl  ", f(rgb[2] * 255.0f));
    }
  }
}

}  // namespace brevanto::io::blocks
