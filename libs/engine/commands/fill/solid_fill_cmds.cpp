/*
 * Gives a Solid Color Fill layer a new colour, and describes that command for the registry. set
 * works from the outside in: the shape of the parameters, the active document, the target layer,
 * then the colour, the locks and finally the edit. color_param turns the JSON colour into a Color,
 * and set installs the document's CMYK space before calling it because the conversion into the
 * document's mode happens there. The edit runs only when the resulting colour differs from the
 * stored one.
 */
#include "engine/commands/fill/solid_fill_cmds.hpp"

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "base/record.hpp"
#include "color/convert.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/editing/targets.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::solid_fill_cmds {

namespace {

using commands::Param;
using commands::SettingKey;

constexpr std::string_view kSolidSummary =
    R"({"layer":id? (default active),"document":id? (reject a stale dialog),"color":"#rrggbb"|"#rrggbbaa"|[r,g,b,a?]|{mode,c:[f32;4],alpha:f32}}; RGB values without alpha preserve it; stored Color preserves its model and precision)";

// The same walk over the keys is handed to read_keys in set and to with_schema in specs, so a key
// added here concerns both. The values get their real checks later: layer and document in
// solid_uint, color in color_param.
struct SolidKeys {
  SettingKey layer, document, color;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "layer",
                .shown = "id?",
                .note = "default active",
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.layer);
    v.opt(Param{.key = "document",
                .shown = "id?",
                .note = "reject a stale dialog",
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.document);
    v.opt(Param{.key = "color",
                .shown = R"("#rrggbb"|"#rrggbbaa"|[r,g,b,a?]|{mode,c:[f32;4],alpha:f32})",
                .own_type_rule = true,
                .takes = record::json_type::string | record::json_type::sequence |
                         record::json_type::map},
          self.color);
  }
};

// Joins two hexadecimal digits of either case into 0..255: '8' and '0' give 8 * 16 + 0 = 128. One
// character that is no digit makes the whole pair fail, through the -1 of the lambda.
std::optional<int> solid_hex_byte(char hi, char lo) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const int a = digit(hi), b = digit(lo);
  if (a < 0 || b < 0) return std::nullopt;
  return a * 16 + b;
}

// A finite JSON number within 0..1 (-0 counts as 0).
std::optional<float> solid_unit(const json::Value& v) {
  const json::Number* n = v.if_number();
  if (n == nullptr) return std::nullopt;
  const double d = n->as_f64();
  // NaN compares false with both bounds, so the range tests alone would let it pass.
  if (!std::isfinite(d) || d < 0.0 || d > 1.0) return std::nullopt;
  return static_cast<float>(d == 0.0 ? 0.0 : d);
}

bool solid_finite(const Color& c) {
  for (float v : c.c)
    if (!std::isfinite(v)) return false;
  return std::isfinite(c.alpha) && c.alpha >= 0.0f && c.alpha <= 1.0f;
}

std::expected<Color, EngineError> solid_checked(const Color& c) {
  if (!solid_finite(c)) return std::unexpected(bad("color must be finite and alpha within 0..1"));
  return c;
}

// Whether the JSON value is a non-negative integer, and which.
std::optional<std::uint64_t> solid_uint(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  const json::Number* n = v->if_number();
  return n != nullptr && n->is_integer() ? n->as_u64() : std::nullopt;
}

}  // namespace

EngineError bad(std::string_view message) { return EngineError::invalid_params(kSetId, message); }

std::expected<Color, EngineError> color_param(const json::Value& value, const Color& current, ColorMode mode) {
  std::array<float, 3> rgb{};
  float alpha = current.alpha;
  if (const std::string* text = value.if_string()) {
    std::string_view t = *text;
    if (t.starts_with('#')) t.remove_prefix(1);
    if (t.size() != 6 && t.size() != 8) return std::unexpected(bad("color must be #rrggbb or #rrggbbaa"));
    // With the optional # gone, component k sits at digits 2k and 2k + 1: in ff8000 the green pair
    // is 80, so 128 / 255, about 0.502.
    for (int k = 0; k < 3; ++k) {
      const auto byte = solid_hex_byte(t[2 * k], t[2 * k + 1]);
      if (!byte) return std::unexpected(bad("invalid hexadecimal color"));
      rgb[k] = static_cast<float>(*byte) / 255.0f;
    }
    if (t.size() == 8) {
      const auto byte = solid_hex_byte(t[6], t[7]);
      if (!byte) return std::unexpected(bad("invalid alpha"));
      alpha = static_cast<float>(*byte) / 255.0f;
    }
  } else if (const json::Array* a = value.if_array(); a != nullptr && (a->size() == 3 || a->size() == 4)) {
    for (int k = 0; k < 3; ++k) {
      const auto v = solid_unit((*a)[k]);
      if (!v) return std::unexpected(bad("RGB components must be finite numbers within 0..1"));
      rgb[k] = *v;
    }
    if (a->size() == 4) {
      const auto v = solid_unit((*a)[3]);
      if (!v) return std::unexpected(bad("alpha must be a finite number within 0..1"));
      alpha = *v;
    }
  } else if (value.is_object()) {
    auto stored = Color::deserialize(value);
    if (!stored) return std::unexpected(bad("invalid stored Color"));
    // Neither current nor mode plays a part here: a stored Color brings its own alpha and skips
    // in_mode, so its components come back unconverted.
    return solid_checked(*stored);
  } else {
    // An array of two or five numbers ends here as well, because the array branch admits only
    // lengths 3 and 4.
    return std::unexpected(bad("color must be hexadecimal RGB, [r,g,b,a?], or a stored Color"));
  }
  // The check follows in_mode, so it covers the converted components and not just the RGB input,
  // which is already within range.
  return solid_checked(Color{ColorMode::Rgb, {rgb[0], rgb[1], rgb[2], 0.0f}, alpha}.in_mode(mode));
}

std::expected<json::Value, EngineError> set(Session& s, const json::Value& params) {
  const SolidKeys keys = commands::read_keys<SolidKeys>(params);
  // Tested before the session is touched, so malformed parameters are refused even with no
  // document open. It also guarantees that solid_uint holds a value when it is dereferenced below
  // for a given layer.
  if (!params.is_object() || (keys.layer.given && !solid_uint(keys.layer.found)))
    return std::unexpected(bad("params must be an object and layer an unsigned id"));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // This shared_ptr keeps the document alive while l, fill and solid point into it.
  const std::shared_ptr<const Document> doc = st->doc;
  // An id that is not an unsigned integer gets the same refusal as a mismatch. A dialog opened on
  // document 3 is turned away once document 5 is active.
  if (keys.document.given) {
    const auto id = solid_uint(keys.document.found);
    if (!id || *id != doc->id.value) return std::unexpected(bad("the target document is no longer active"));
  }
  auto id = commands::layer_or_active(s, keys.layer.given ? std::optional<LayerId>(LayerId{{*solid_uint(keys.layer.found)}})
                                                          : std::nullopt);
  if (!id) return std::unexpected(std::move(id.error()));
  const Layer* l = doc->layer(*id);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
  const Fill* fill = l->content.get_if<Fill>();
  const auto* solid = fill != nullptr ? std::get_if<Fill::Solid>(&fill->value) : nullptr;
  if (solid == nullptr) return std::unexpected(bad("the target must be a Solid Color Fill layer"));
  if (!keys.color) return std::unexpected(bad("color is required"));
  // An RGB colour goes into the document's CMYK inks through its profile.
  const Restore cmyk = install_cmyk_space(CmykSpace::for_profile(doc->icc_profile));
  auto color = color_param(*keys.color, solid->color, doc->mode);
  if (!color) return std::unexpected(std::move(color.error()));
  json::Object result{{"layer", json::Value(id->value)}, {"color", record::to_value(*color)}};
  const Color current = solid->color;
  // Returning before the lock checks means that a locked layer accepts the colour it already has.
  if (*color == current) return json::Value(std::move(result));
  if (auto unlocked = commands::check_pixels_unlocked(*doc, *id); !unlocked)
    return std::unexpected(std::move(unlocked.error()));
  // The transparency lock matters only when alpha moves: going from alpha 1 to 0.5 is refused,
  // while a new hue at the same alpha passes.
  if (color->alpha != current.alpha && doc->effective_locks(*id).transparency)
    return std::unexpected(bad("the layer's transparency is locked"));
  const LayerId target = *id;
  const Color next = *color;
  auto done = s.edit("Solid Color", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    // The layer is looked up again in d, the document being edited, since l points to a const
    // layer of the document read above.
    Layer* layer = d.layer_mut(target);
    if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(target));
    Fill* f = layer->content.get_if<Fill>();
    if (f == nullptr) return std::unexpected(bad("the target must be a Solid Color Fill layer"));
    *f = Fill(Fill::Solid{next});
    return 0;
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(std::move(result));
}

std::vector<CommandSpec> specs() {
  return {commands::with_summary(
      commands::with_schema<SolidKeys>(CommandSpec{kSetId, "Solid Color…", {}, {},
                                                   [](const Session& s) -> std::optional<std::string> {
                                                     // Only an open document is asked for here; a wrong
                                                     // kind of layer or a lock comes to light when set
                                                     // runs.
                                                     if (s.active_state() == nullptr) return std::string("no document open");
                                                     return std::nullopt;
                                                   },
                                                   set, std::nullopt, true}),
      kSolidSummary)};
}

}  // namespace brevanto::solid_fill_cmds
