#include "engine/commands/gallery/gallery_cmds.hpp"

#include <array>
#include <string>
#include <utility>

#include "engine/commands/filter/filters.hpp"
#include "engine/commands/gallery/gallery_reader.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/schema.hpp"

namespace brevanto::gallery_cmds {

namespace {

// The one member the handler looks at itself: "list", exactly true for the catalogue.
struct ListKey {
  json::Value list;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("list", self.list);
  }
};

constexpr std::string_view kFilterMenu[] = {"Filter"};
constexpr std::string_view kGallerySummary = R"({"effects":json,"foreground":json,"background":json,"list":bool})";
constexpr Traits kGalleryTraits = kTypedParams | kFadeable | kAimsAtMask | kFollowsChannelTarget;

// The schema of a row from its summary text (the catalogue's schema notation): numbers with
// their range and default, words, switches and colours (json), in text order; names and
// words point into the text, which lives for the program.
commands::ParamSchema schema_of_text(std::string_view text) {
  commands::ParamSchema schema;
  std::string_view body = text;
  while (!body.empty() && body.front() == '{') body.remove_prefix(1);
  while (!body.empty() && body.back() == '}') body.remove_suffix(1);
  const std::vector<GalleryParam> parsed = artistic::parse_schema(text);
  while (!body.empty()) {
    const std::size_t comma = body.find(',');
    const std::string_view piece = body.substr(0, comma);
    body = comma == std::string_view::npos ? std::string_view{} : body.substr(comma + 1);
    const std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos) continue;
    commands::ParamField f;
    f.name = piece.substr(1, colon - 2);  // between the quotes
    const std::string_view value = piece.substr(colon + 1);
    if (value.starts_with('"')) {
      f.kind = commands::ParamField::Kind::Words;
      std::string_view words = value.substr(1, value.size() - 2);
      while (true) {
        const std::size_t bar = words.find('|');
        f.words.push_back(words.substr(0, bar));
        if (bar == std::string_view::npos) break;
        words = words.substr(bar + 1);
      }
    } else if (value == "bool") {
      f.kind = commands::ParamField::Kind::Bool;
    } else if (value == "json") {
      // A colour, "#rrggbb" or a list of components; the Filter Gallery's stack of effects is
      // a list, and its reader refuses anything else with the stack's own text.
      f.kind = commands::ParamField::Kind::Json;
      f.takes = record::json_type::string | record::json_type::sequence;
      if (f.name == "effects") {
        f.takes = record::json_type::sequence;
        f.own_type_rule = true;
      }
    } else {
      f.kind = commands::ParamField::Kind::Number;
      for (const GalleryParam& p : parsed)
        if (p.key == f.name) {
          f.min = p.min;
          f.max = p.max;
          f.default_text = commands::summary_number(p.default_);
        }
    }
    schema.fields.push_back(std::move(f));
  }
  schema.summary = commands::summary_text(schema);
  return schema;
}

// The rows' schemas, the Filter Gallery's first, made once for the program.
const std::array<commands::ParamSchema, 1 + artistic::kEffectCount>& schemas() {
  static const auto all = [] {
    std::array<commands::ParamSchema, 1 + artistic::kEffectCount> out;
    out[0] = schema_of_text(kGallerySummary);
    for (std::size_t i = 0; i < artistic::kEffectCount; ++i) out[1 + i] = schema_of_text(artistic::kEffects[i].schema);
    // Each runs through run_filter, which reads its keys beside the effect's; the colour
    // readers take an effect's colours from the top level too (ColourKeys).
    for (commands::ParamSchema& schema : out) {
      commands::declare_keys_of(schema, *filters::routing_schema());
      schema.hidden.insert(schema.hidden.end(), {"foreground", "background", "glowColor", "color"});
    }
    return out;
  }();
  return all;
}

// The effect commands' ids, made once from the catalogue and kept for the registry's life.
const std::array<std::string, artistic::kEffectCount>& effect_ids() {
  static const auto ids = [] {
    std::array<std::string, artistic::kEffectCount> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::string(kEffectPrefix) + std::string(artistic::kEffects[i].key);
    return out;
  }();
  return ids;
}

template <std::size_t I>
std::expected<json::Value, EngineError> run_effect(Session& s, const json::Value& params) {
  return filters::run_filter(s, effect_ids()[I], params);
}

template <std::size_t... I>
void effect_rows(std::index_sequence<I...>, std::vector<CommandSpec>& out) {
  (out.push_back(CommandSpec{effect_ids()[I], artistic::kEffects[I].name, {}, schemas()[1 + I].summary,
                             filters::has_filterable_layer, &run_effect<I>, std::nullopt, true, &schemas()[1 + I],
                             kGalleryTraits}),
   ...);
}

}  // namespace

std::vector<CommandSpec> specs() {
  std::vector<CommandSpec> out;
  out.reserve(1 + artistic::kEffectCount);
  out.push_back(CommandSpec{kGalleryId, "Filter Gallery…", kFilterMenu, schemas()[0].summary,
                            filters::has_filterable_layer, run_gallery, std::nullopt, true, &schemas()[0], kGalleryTraits});
  effect_rows(std::make_index_sequence<artistic::kEffectCount>{}, out);
  return out;
}

std::expected<json::Value, EngineError> run_gallery(Session& s, const json::Value& params) {
  const ListKey key = commands::read_keys<ListKey>(params);
  if (key.list.if_bool() != nullptr && *key.list.if_bool()) return catalogue();
  auto stack = effects_from_json(params);
  if (!stack) return std::unexpected(EngineError::failed(std::move(stack.error())));
  if (stack->empty())
    return std::unexpected(EngineError::failed(
        R"(filter.filterGallery needs `effects`: [{"filter": "<key>", "params": {...}}] (pass {"list": true} for the catalogue))"));
  json::Value copy = params.is_object() ? params : json::Value(json::Object{});
  copy.if_object()->erase("list");
  return filters::run_filter(s, kGalleryId, copy);
}

std::optional<EngineError> validate(const Session&, const CommandSpec& spec, const json::Value& params) {
  if (auto why = gallery_cmds::validate(spec.id, params)) return EngineError::invalid_params(spec.id, *why);
  return std::nullopt;
}

}  // namespace brevanto::gallery_cmds
