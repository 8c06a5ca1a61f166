/*
 * Registers Color to Alpha, decides when it is available, and checks its parameters before the
 * shared filter runner gets them. The two halves treat bad values differently: run refuses them
 * with a message, while ColorToAlphaCmd::settings clamps or replaces them, so it yields settings
 * within 0..1 even from a record that run did not check. specs ties enabled and run to a schema
 * made of the record's keys and the runner's.
 */
#include "engine/commands/filter/color_to_alpha_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "algo/filter/core/ext_records.hpp"
#include "base/enum_table.hpp"
#include "color/color_records.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/commands/filter/filters.hpp"
#include "engine/editing/targets.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/session/session.hpp"

namespace brevanto::color_to_alpha_cmds {

namespace {

using Record = filters::ext_records::ColorToAlphaCmd;
constexpr std::string_view kC2aId = Record::kId;

bool c2a_unit_number(const json::Value& v) {
  const json::Number* n = v.if_number();
  return n != nullptr && std::isfinite(n->as_f64()) && n->as_f64() >= 0.0 && n->as_f64() <= 1.0;
}

// "`color` must be "#rrggbb", not {text}": the text in double quotes, its quotes and
// backslashes escaped.
std::string c2a_bad_hex(const std::string& text) {
  // The text a"b is shown as "a\"b", so its own quote can't be taken for the closing one.
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return "`color` must be \"#rrggbb\", not " + quoted;
}

}  // namespace

std::vector<CommandSpec> specs() {
  // The filter's record and the keys run_filter reads beside it.
  static const commands::ParamSchema* const schema = [] {
    // A copy is extended, so the keys declared next do not enter the schema that schema_of
    // returned. It is built once and never freed because the returned specs hold a pointer to it.
    auto* s = new commands::ParamSchema(*commands::schema_of<Record>());
    commands::declare_keys_of(*s, *filters::routing_schema());
    return s;
  }();
  return {CommandSpec{Record::kId, Record::kLabel, Record::kMenu, schema->summary, enabled, run, std::nullopt, true,
                      schema, kFadeable | kAimsAtMask | kFollowsChannelTarget}};
}

std::optional<std::string> enabled(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  if (channel_cmds::targeted_channel(s))
    return std::string("Color to Alpha works on layer pixels, not on a channel or Quick Mask");
  // Despite its name, this call yields a reason when the filters can't run, so a value here means
  // refusal.
  if (auto reason = filters::has_filterable_layer(s)) return reason;
  const Document& d = *st->doc;
  if (d.mode != ColorMode::Rgb && d.mode != ColorMode::Grayscale)
    return "Color to Alpha needs an RGB or Grayscale document (this one is " + std::string(record::name_of(d.mode)) + ")";
  auto l = active_layer_of(s);
  if (!l) return std::string(l.error());
  const Locks locks = d.effective_locks((*l)->id);
  if (locks.pixels || locks.all) return "the layer \"" + (*l)->name + "\" is locked";
  if (locks.transparency && commands::background_layer(d.layers) != (*l)->id)
    return "the transparency of layer \"" + (*l)->name + "\" is locked";
  return std::nullopt;
}

std::optional<EngineError> threshold(const commands::Given<double>& value, std::string_view key) {
  if (!value.given) return std::nullopt;
  const std::string name = "`" + std::string(key) + "`";
  // given without taken means the key is present with a value the reader could not use: the text
  // "0.5" stops here, while 1.5 goes on to the range test below.
  if (!value.taken) return EngineError::invalid_params(kC2aId, name + " must be a number in 0..1");
  if (!(std::isfinite(value.value) && value.value >= 0.0 && value.value <= 1.0))
    return EngineError::invalid_params(kC2aId, name + " must be in 0..1");
  return std::nullopt;
}

CommandResult run(Session& s, const json::Value& params) {
  auto p = commands::read_params<Record>(params, kC2aId);
  if (!p) return std::unexpected(std::move(p.error()));
  if (p->color.given) {
    const json::Value& c = p->color.value;
    if (const std::string* text = c.if_string()) {
      // parse_hex serves only as a test; its result is dropped, and settings reads the colour
      // again through color_value.
      if (!commands::parse_hex(*text)) return std::unexpected(EngineError::invalid_params(kC2aId, c2a_bad_hex(*text)));
    } else if (const json::Array* a = c.if_array(); a != nullptr && (a->size() == 3 || a->size() == 4)) {
      for (const json::Value& item : *a)
        if (!c2a_unit_number(item))
          return std::unexpected(
              EngineError::invalid_params(kC2aId, "`color` as an array must hold 3 or 4 numbers in 0..1"));
    } else {
      return std::unexpected(EngineError::invalid_params(kC2aId, "`color` must be \"#rrggbb\" or [r, g, b] in 0..1"));
    }
  }
  if (auto e = threshold(p->transparencyThreshold, "transparencyThreshold")) return std::unexpected(std::move(*e));
  if (auto e = threshold(p->opacityThreshold, "opacityThreshold")) return std::unexpected(std::move(*e));
  // The original params go on instead of p, because the runner also reads routing keys that the
  // record does not hold.
  return filters::run_filter(s, kC2aId, params);
}

}  // namespace brevanto::color_to_alpha_cmds

namespace brevanto::filters::ext_records {

namespace {

// A 0..1 component of Color to Alpha's colour: above 1 or not finite gives 1.
float c2a_unit_component(float v) {
  if (!std::isfinite(v) || v > 1.0f) return 1.0f;
  // Negative components rise to 0: -0.2 gives 0, while negative infinity has already become 1
  // above.
  return std::fmax(v, 0.0f);
}
// A threshold 0..1 (`fallback` when left out): a number too large for a float gives the
// default.
float c2a_unit_threshold(const Given<double>& t, float fallback) {
  const float v = static_cast<float>(t.value);
  // clamp would hand NaN back unchanged, hence the finite test first. Among finite values, 1.5
  // gives 1 and -0.5 gives 0.
  return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : fallback;
}

}  // namespace

// Color to Alpha's settings, here beside its command: its colour is read by the command
// parameters' colour rule (commands::color_value).
filter_kinds::ColorToAlpha ColorToAlphaCmd::settings() const {
  // The framework's record holds RGBA: a three-number colour reads as opaque, so what
  // either side writes the other reads.
  const Rgba c = commands::color_value(color.value, Rgba{1.0f, 1.0f, 1.0f, 1.0f});
  // The thresholds go in by position, transparency before opacity, with fallbacks at the two ends
  // of the range.
  return filter_kinds::ColorToAlpha{
      {c2a_unit_component(c[0]), c2a_unit_component(c[1]), c2a_unit_component(c[2]), c2a_unit_component(c[3])},
      c2a_unit_threshold(transparencyThreshold, 0.0f),
      c2a_unit_threshold(opacityThreshold, 1.0f)};
}

}  // namespace brevanto::filters::ext_records
