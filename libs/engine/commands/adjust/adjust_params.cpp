#include "engine/commands/adjust/adjust_params.hpp"

#include <cstddef>
#include <utility>
#include <variant>

namespace brevanto::adjust_params {

namespace {

template <std::size_t... I>
std::optional<adjust::Adjustment> default_by_index(std::size_t i, std::index_sequence<I...>) {
  std::optional<adjust::Adjustment> out;
  // Kind order is the variant's order, so index i is the kind's default settings.
  ((i == I ? (out = adjust::Adjustment(
                  std::variant_alternative_t<I, adjust::Adjustment::Value>{}),
              0)
           : 0),
   ...);
  return out;
}

}  // namespace

std::optional<adjust::Adjustment> defaults_of(std::string_view kind_id) {
  for (std::size_t i = 0; i < std::size(kKindIds); ++i)
    if (kKindIds[i] == kind_id) return default_by_index(i, std::make_index_sequence<16>{});
  return std::nullopt;
}

std::expected<adjust::Adjustment, EngineError> from_params(
    std::string_view kind_id, const json::Value& params,
    const std::optional<adjust::Adjustment>& base, ColorMode /*mode*/) {
  // Null reads as an object without keys.
  if (!params.is_object() && !params.is_null())
    return std::unexpected(EngineError::invalid_params(
        "adjustment `" + std::string(kind_id) + "`", "params must be an object"));
  std::optional<adjust::Adjustment> a = defaults_of(kind_id);
  if (!a)
    return std::unexpected(EngineError::invalid_params(
        "adjustment", "unknown adjustment kind `" + std::string(kind_id) + "`"));
  if (base && base->kind() == a->kind()) a = *base;
  return std::move(*a);
}

json::Value user_keys(const json::Value& params) {
  json::Object out;
  if (const json::Object* o = params.if_object()) {
    for (const auto& [key, value] : *o) {
      if (key == "layer" || key == "channel" || key == "coalesce" || key == "targetChannel" ||
          key.starts_with("__"))
        continue;
      out.emplace(key, value);
    }
  }
  return json::Value(std::move(out));
}

}  // namespace brevanto::adjust_params
