/*
 * Tests a command's parameters against its schema and words the refusal. validate_params looks the
 * command up and chooses a policy from its traits; Rule::of then turns a schema field into a Rule,
 * whose accepts judges the value and whose expected supplies the end of the message. Commands with
 * no schema, or with neither trait, pass unchecked.
 */
#include "engine/commands/filter/filter_rules.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "engine/model/edit_target.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto::filters::validation {

namespace {

// Stands for a missing bound: Rule::of fills it in, and expected recognises the pair and says "a
// finite number" instead of printing a range.
constexpr double kLargest = std::numeric_limits<double>::max();

bool is_unsigned(const json::Value& v) {
  const json::Number* n = v.if_number();
  return n != nullptr && n->kind() == json::Number::Kind::PosInt;
}

bool valid_target(const json::Value& v) {
  if (const std::string* s = v.if_string()) return *s == "pixels" || *s == "mask" || *s == "quickMask";
  const json::Object* o = v.if_object();
  if (o == nullptr || o->size() != 1) return false;
  const auto& [name, channel] = *o->begin();
  return name == "channel" && is_unsigned(channel);
}

}  // namespace

Rule Rule::of(const commands::ParamField& field) {
  Rule r;
  switch (field.kind) {
    case commands::ParamField::Kind::Bool:
      r.kind = Kind::Boolean;
      break;
    case commands::ParamField::Kind::U32:
      r.kind = Kind::UpTo;
      r.up_to = std::numeric_limits<std::uint32_t>::max();
      break;
    case commands::ParamField::Kind::Words:
      r.kind = Kind::OneOf;
      for (std::size_t i = 0; i < field.words.size(); ++i) {
        // Words are joined into one text, such as low|high, which accepts splits again and
        // expected prints as it is, so a word must not contain the bar itself.
        if (i > 0) r.words += '|';
        r.words += field.words[i];
      }
      break;
    default:
      r.kind = Kind::Range;
      r.min = field.min.value_or(-kLargest);
      r.max = field.max.value_or(kLargest);
      break;
  }
  return r;
}

bool Rule::accepts(const json::Value& v) const {
  switch (kind) {
    case Kind::Range: {
      const json::Number* n = v.if_number();
      if (n == nullptr) return false;
      const double x = n->as_f64();
      return std::isfinite(x) && x >= min && x <= max;
    }
    case Kind::UpTo:
      // is_unsigned comes first so that if_number and as_u64 have something to dereference.
      return is_unsigned(v) && *v.if_number()->as_u64() <= up_to;
    case Kind::OneOf: {
      const std::string* s = v.if_string();
      if (s == nullptr) return false;
      for (std::string_view rest = words; !rest.empty();) {
        const std::size_t bar = rest.find('|');
        // For low|high and the value high, the first pass compares low and cuts rest to high; the
        // second finds no bar, and substr with npos takes the whole remainder, which matches.
        if (rest.substr(0, bar) == *s) return true;
        // Needed to end the loop: npos + 1 wraps to 0, and rest would stay the same for ever.
        if (bar == std::string_view::npos) break;
        rest = rest.substr(bar + 1);
      }
      return false;
    }
    case Kind::Boolean:
      return v.if_bool() != nullptr;
  }
  return false;
}

std::string Rule::expected() const {
  switch (kind) {
    case Kind::Range:
      if (min == -kLargest && max == kLargest) return "a finite number";
      return "a number in " + commands::summary_number(min) + ".." + commands::summary_number(max);
    case Kind::UpTo:
      return "an integer in 0.." + std::to_string(up_to);
    case Kind::OneOf:
      return "one of " + words;
    case Kind::Boolean:
      break;
  }
  return "a boolean";
}

std::optional<EngineError> validate_params(std::string_view id, const json::Value& params) {
  const CommandSpec* spec = find(id);
  if (spec == nullptr || spec->schema == nullptr) return std::nullopt;
  // This policy is tested first, so a command with both traits gets only the lenient check of its
  // word fields.
  if (spec->has(kChoiceParams)) {
    // The word fields in field order; a member left out passes, so does any other member.
    const json::Object* o = params.if_object();
    if (o == nullptr || o->empty()) return std::nullopt;
    for (const commands::ParamField& fld : spec->schema->fields) {
      if (fld.kind != commands::ParamField::Kind::Words) continue;
      const json::Value* v = params.find(fld.name);
      if (v == nullptr) continue;
      const Rule rule = Rule::of(fld);
      if (!rule.accepts(*v))
        return EngineError::invalid_params(id, "`" + std::string(fld.name) + "` must be " + rule.expected());
    }
    return std::nullopt;
  }
  if (!spec->has(kStrictParams)) return std::nullopt;
  // Null counts as no parameters, while another non-object is refused.
  if (params.is_null()) return std::nullopt;
  const json::Object* o = params.if_object();
  if (o == nullptr) return EngineError::invalid_params(id, "params must be a JSON object");
  // Members in the byte order of their names (the object's own order); the first that
  // fails decides.
  for (const auto& [name, value] : *o) {
    const commands::ParamField* field = nullptr;
    // Schema fields come before the names handled below, so a field called layer is judged by its
    // own rule. With no break, the last field of that name decides.
    for (const commands::ParamField& fld : spec->schema->fields)
      if (fld.name == name) field = &fld;
    if (field != nullptr) {
      const Rule rule = Rule::of(*field);
      if (!rule.accepts(value))
        return EngineError::invalid_params(id, "`" + name + "` must be " + rule.expected());
    } else if (name == "layer") {
      if (!is_unsigned(value))
        return EngineError::invalid_params(id, "`layer` must be an unsigned layer id");
    } else if (name == "target") {
      if (!valid_target(value))
        return EngineError::invalid_params(id, channel_cmds::kTargetRefusal);
    } else if (name == "coalesce") {
      if (value.if_string() == nullptr)
        return EngineError::invalid_params(id, "`coalesce` must be a string");
    } else {
      return EngineError::invalid_params(id, "unknown parameter `" + name + "`");
    }
  }
  return std::nullopt;
}

}  // namespace brevanto::filters::validation
