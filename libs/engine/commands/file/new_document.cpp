/*
 * Checks the parameters of a new document request and answers with the first refusal; it creates
 * nothing and leaves the session as it was. The dispatch hook passes rows with the right trait to
 * the JSON check, which settles null and non-objects, reads the record and hands it to the check
 * that walks the given keys. The session is consulted only for its background colour, the fallback
 * when no colour is given. The colour reader doubles as a check, and takes a command id so that
 * its refusals can name the caller.
 */
#include "engine/commands/file/new_document.hpp"

#include <cctype>
#include <cmath>
#include <string>

#include "doc/model/document.hpp"
#include "engine/commands/file/new_document_records.hpp"
#include "engine/prefs/document_presets.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"

namespace brevanto::document_preset_cmds {

namespace {

constexpr std::string_view kNewId = "file.new";

EngineError new_refusal(std::string message) {
  return EngineError::invalid_params(kNewId, message);
}

// A number, finite, within 1..=max.
bool number_within(const json::Value& v, double max) {
  const json::Number* n = v.if_number();
  if (n == nullptr) return false;
  const double d = n->as_f64();
  // The limits apply to the number as given, before any rounding: 1920.5 passes, while 0.6 and
  // 300000.4 are refused for a maximum of 300000.
  return std::isfinite(d) && d >= 1.0 && d <= max;
}

// At most one leading "#", then six or eight hexadecimal digits.
bool hex_colour_text(std::string_view t) {
  // Only one "#" is dropped. In "##fffff" six characters remain, so the length passes, but the
  // second "#" then fails the digit test.
  if (t.starts_with('#')) t.remove_prefix(1);
  if (t.size() != 6 && t.size() != 8) return false;
  for (char c : t)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool background_word(std::string_view t) {
  // Case matters here: "White" is not one of the words, and as it is not hexadecimal either,
  // validate_new refuses it.
  return t == "white" || t == "black" || t == "transparent" || t == "backgroundColor";
}

std::array<float, 3> session_background(const Session& s) {
  return {s.tool.background[0], s.tool.background[1], s.tool.background[2]};
}

}  // namespace

std::expected<std::array<float, 3>, EngineError> background_color(
    const json::Value* given, const std::array<float, 3>& fallback, std::string_view id) {
  // Only a null pointer means that no colour was given. A JSON null is a value, fails the array
  // test below and is refused.
  if (given == nullptr) return fallback;
  const json::Value* v = given;
  const auto refusal = [&] {
    return EngineError::invalid_params(id, "`backgroundColor` must be [r,g,b] in 0..1");
  };
  const json::Array* a = v->if_array();
  if (a == nullptr || a->size() != 3) return std::unexpected(refusal());
  std::array<float, 3> rgb{};
  for (std::size_t i = 0; i < 3; ++i) {
    const json::Number* n = (*a)[i].if_number();
    // An element that is not a number becomes NaN, and the negated range test refuses NaN along
    // with values outside 0..1, so one test covers both cases.
    const double d = n ? n->as_f64() : NAN;
    if (!(d >= 0.0 && d <= 1.0)) return std::unexpected(refusal());
    rgb[i] = static_cast<float>(d);
  }
  return rgb;
}

std::optional<EngineError> validate_new_document(const Session& s, const CommandSpec& spec,
                                                 const json::Value& params) {
  if (!spec.has(kNewDocument)) return std::nullopt;
  if (auto valid = validate_new_params(s, params); !valid) return std::move(valid.error());
  return std::nullopt;
}

std::expected<void, EngineError> validate_new_params(const Session& s, const json::Value& params) {
  // No parameters at all is a valid request; this must come before the object test, which would
  // refuse null.
  if (params.is_null()) return {};
  if (!params.is_object()) return std::unexpected(new_refusal("params must be a JSON object"));
  auto p = commands::read_params<NewDocumentParams>(params, kNewId);
  if (!p) return std::unexpected(std::move(p.error()));
  return validate_new(s, *p);
}

// Relies on the record being filled by read_params: a known name in p.keys means that its field
// holds a value, and several branches dereference the field on that basis. With depth 7 and width
// 0 both given, the answer is about depth.
std::expected<void, EngineError> validate_new(const Session& s, const NewDocumentParams& p) {
  // The keys come in ascending order; the first failing key answers.
  for (const std::string& key : p.keys.names) {
    const std::string_view k = key;
    // Gives null both for an absent value and for one that is not a string, so each caller needs a
    // single test.
    const auto text_of = [](const std::optional<json::Value>& v) { return v ? v->if_string() : nullptr; };
    if (k == "mode") {
      const std::string* text = text_of(p.mode);
      if (text == nullptr || !color_mode(*text))
        return std::unexpected(new_refusal("`mode` must be rgb, gray, grayscale, cmyk or lab"));
    } else if (k == "name") {
      if (text_of(p.name) == nullptr) return std::unexpected(new_refusal("`name` must be a string"));
    } else if (k == "width" || k == "height") {
      if (!number_within(k == "width" ? *p.width : *p.height, 300000))
        return std::unexpected(new_refusal("`" + key + "` must be a number within 1..=300000"));
    } else if (k == "depth") {
      const json::Number* n = p.depth->if_number();
      // Negative and fractional numbers leave d empty and are refused together with whole numbers
      // other than 8, 16 and 32.
      const auto d = n && n->kind() == json::Number::Kind::PosInt ? n->as_u64() : std::nullopt;
      if (!d || (*d != 8 && *d != 16 && *d != 32))
        return std::unexpected(new_refusal("`depth` must be 8, 16 or 32"));
    } else if (k == "resolution") {
      if (!number_within(*p.resolution, 30000))
        return std::unexpected(new_refusal("`resolution` must be a number within 1..=30000"));
    } else if (k == "background") {
      const std::string* text = text_of(p.background);
      if (text == nullptr || (!background_word(*text) && !hex_colour_text(*text)))
        return std::unexpected(new_refusal(
            "`background` must be white, black, transparent, backgroundColor or a valid hex "
            "colour"));
    } else if (k == "backgroundColor") {
      // Only the refusal is of interest and the colour is dropped. The fallback cannot be used
      // here, since the pointer is not null.
      if (auto c = background_color(&*p.background_color, session_background(s), kNewId); !c)
        return std::unexpected(std::move(c.error()));
    } else {
      // A new key needs its own branch above as well as a field in the record, or it is refused
      // here as unknown.
      return std::unexpected(new_refusal("unknown parameter `" + key + "`"));
    }
  }
  // The colour a "backgroundColor" background will use must be readable.
  if (const std::string* t = p.background ? p.background->if_string() : nullptr; t && *t == "backgroundColor")
    if (auto c = background_color(p.background_color ? &*p.background_color : nullptr, session_background(s), kNewId);
        !c)
      return std::unexpected(std::move(c.error()));
  return {};
}

}  // namespace brevanto::document_preset_cmds
