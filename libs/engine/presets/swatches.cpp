#include "engine/presets/swatches.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

namespace brevanto::presets::swatches {

namespace {

constexpr std::string_view kKinds[] = {"process", "global", "spot"};
constexpr std::string_view kModels[] = {"rgb", "hsb", "cmyk", "lab", "gray", "book"};

std::string unknown(std::string_view what, std::string_view name, std::span<const std::string_view> names) {
  std::string out = "unknown " + std::string(what) + " `" + std::string(name) + "`, expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", `" : "`") + std::string(names[i]) + "`";
  return out;
}

// An object's two named members or a two-element array's elements.
std::expected<std::pair<const json::Value*, const json::Value*>, std::string> pair_of(const json::Value& v,
                                                                                   std::string_view a,
                                                                                   std::string_view b) {
  if (v.is_object()) {
    const json::Value* x = v.find(a);
    const json::Value* y = v.find(b);
    if (x == nullptr) return std::unexpected("missing field `" + std::string(a) + "`");
    if (y == nullptr) return std::unexpected("missing field `" + std::string(b) + "`");
    return std::pair{x, y};
  }
  const json::Array* arr = v.if_array();
  if (arr == nullptr || arr->size() != 2)
    return std::unexpected("expected {\"" + std::string(a) + "\", \"" + std::string(b) + "\"} or [" + std::string(a) +
                           ", " + std::string(b) + "]");
  return std::pair{&(*arr)[0], &(*arr)[1]};
}

std::optional<std::uint16_t> word(const json::Value& v) {
  const json::Number* n = v.if_number();
  const std::optional<std::uint64_t> u = n != nullptr && n->kind() == json::Number::Kind::PosInt ? n->as_u64() : std::nullopt;
  if (!u || *u > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*u);
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

std::expected<SwatchKind, std::string> read_kind(const json::Value& v) {
  const std::string* name = v.if_string();
  if (const json::Object* o = v.if_object(); o != nullptr && o->size() == 1 && o->begin()->second.is_null())
    name = &o->begin()->first;
  if (name == nullptr) return std::unexpected(std::string("a swatch kind is \"process\", \"global\" or \"spot\""));
  for (std::size_t i = 0; i < std::size(kKinds); ++i)
    if (*name == kKinds[i]) return static_cast<SwatchKind>(i);
  return std::unexpected(unknown("variant", *name, kKinds));
}

std::expected<SwatchColor, std::string> read_color(const json::Value& v) {
  auto parts = pair_of(v, "model", "values");
  if (!parts) return std::unexpected(parts.error());
  const std::string* model = parts->first->if_string();
  if (model == nullptr) return std::unexpected(std::string("invalid type: `model` is not a string"));
  const auto* at = std::find(std::begin(kModels), std::end(kModels), *model);
  if (at == std::end(kModels)) return std::unexpected(unknown("variant", *model, kModels));
  SwatchColor c{static_cast<SwatchModel>(at - std::begin(kModels)), {}, 0, {}};
  const json::Value& values = *parts->second;
  if (c.model == SwatchModel::Book) {
    auto book = pair_of(values, "space", "values");
    if (!book) return std::unexpected("book colour: " + book.error());
    const std::optional<std::uint16_t> space = word(*book->first);
    const json::Array* words = book->second->if_array();
    if (!space) return std::unexpected(std::string("book colour: `space` is not an integer 0..65535"));
    if (words == nullptr || words->size() != 4)
      return std::unexpected(std::string("book colour: `values` is not an array of 4 integers"));
    c.space = *space;
    for (std::size_t i = 0; i < 4; ++i) {
      const std::optional<std::uint16_t> w = word((*words)[i]);
      if (!w) return std::unexpected(std::string("book colour: a value is not an integer 0..65535"));
      c.words[i] = *w;
    }
    return c;
  }
  if (c.model == SwatchModel::Gray) {
    const json::Number* n = values.if_number();
    if (n == nullptr) return std::unexpected(std::string("invalid type: a gray colour's `values` is one number"));
    c.values[0] = static_cast<float>(n->as_f64());
    return c;
  }
  const std::size_t count = c.model == SwatchModel::Cmyk ? 4 : 3;
  const json::Array* a = values.if_array();
  if (a == nullptr || a->size() != count)
    return std::unexpected("invalid length, expected " + std::to_string(count) + " numbers for " + *model);
  for (std::size_t i = 0; i < count; ++i) {
    const json::Number* n = (*a)[i].if_number();
    if (n == nullptr) return std::unexpected(std::string("invalid type: a colour value is not a number"));
    c.values[i] = static_cast<float>(n->as_f64());
  }
  return c;
}

json::Value stored(const SwatchColor& c) {
  auto num = [](float f) { return std::isfinite(f) ? json::Value(static_cast<double>(f)) : json::Value(); };
  json::Value values;
  if (c.model == SwatchModel::Book) {
    json::Array w;
    for (std::uint16_t x : c.words) w.push_back(json::Value(static_cast<std::uint64_t>(x)));
    values = json::Value(json::Object{{"space", json::Value(static_cast<std::uint64_t>(c.space))}, {"values", json::Value(std::move(w))}});
  } else if (c.model == SwatchModel::Gray) {
    values = num(c.values[0]);
  } else {
    json::Array a;
    for (std::size_t i = 0; i < (c.model == SwatchModel::Cmyk ? 4u : 3u); ++i) a.push_back(num(c.values[i]));
    values = json::Value(std::move(a));
  }
  return json::Value(json::Object{{"model", json::Value(std::string(kModels[static_cast<std::size_t>(c.model)]))},
                                  {"values", std::move(values)}});
}

SwatchColor from_values(SwatchModel model, std::span<const float> v) {
  SwatchColor c{model, {}, 0, {}};
  auto at = [&](std::size_t i) { return i < v.size() ? v[i] : 0.0f; };
  switch (model) {
    case SwatchModel::Rgb:
      for (std::size_t i = 0; i < 3; ++i) c.values[i] = clamp01(at(i) / 255.0f);
      break;
    case SwatchModel::Hsb: {
      float h = std::fmod(at(0), 360.0f);
      if (h < 0.0f) h += 360.0f;
      c.values = {h, clamp01(at(1) / 100.0f), clamp01(at(2) / 100.0f), 0.0f};
      break;
    }
    case SwatchModel::Cmyk:
      for (std::size_t i = 0; i < 4; ++i) c.values[i] = clamp01(at(i) / 100.0f);
      break;
    case SwatchModel::Lab:
      c.values = {std::clamp(at(0), 0.0f, 100.0f), std::clamp(at(1), -128.0f, 127.0f), std::clamp(at(2), -128.0f, 127.0f), 0.0f};
      break;
    case SwatchModel::Gray: c.values[0] = clamp01(at(0) / 100.0f); break;
    case SwatchModel::Book: break;
  }
  return c;
}

}  // namespace brevanto::presets::swatches
