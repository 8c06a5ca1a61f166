/*
 * Changes the settings of a layer's pattern fill, either for good or in a trial copy of the
 * document. Parameters pass through target, which finds the document, the layer and its present
 * fill, and then through edited, which lays the given values over a copy of that fill. The set
 * handler commits the outcome as an undo step, while preview writes it into its own copy and
 * leaves the session alone. Both share the same parameter checks, but only set looks at the
 * layer's locks. A newly named pattern is put into the document before the fill that refers to it.
 */
#include "engine/commands/fill/pattern_fill_cmds.hpp"

#include <cmath>
#include <memory>
#include <string>

#include "doc/model/layer.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::pattern_fill_cmds {

namespace {

using commands::Param;
using commands::SettingKey;

// The ranges in this text and in the record below only describe the command. The bounds are
// enforced in edited, so a changed limit has to be changed in all three places.
constexpr std::string_view kPatternFillSummary =
    R"({"layer":id? (default active; a Pattern Fill layer),"document":id? (reject a stale dialog),"pattern":id|name?,"scale":1..1000?,"angle":-180..180?,"link":bool?,"phase":[x,y]? (Snap to Origin: [0,0])}; omitted values keep the layer's)";

// Both target and edited read this record from the same params: target uses layer and document,
// edited uses the other five.
struct PatternFillKeys {
  SettingKey layer, document;
  commands::TargetSetting<commands::TargetKind::Preset> pattern;  // a pattern of the library, by id or name
  SettingKey scale, angle, link, phase;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "layer",
                .shown = "id?",
                .note = "default active; a Pattern Fill layer",
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.layer);
    v.opt(Param{.key = "document",
                .shown = "id?",
                .note = "reject a stale dialog",
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.document);
    v.opt(Param{.key = "pattern",
                .shown = "id|name?",
                .takes = record::json_type::number | record::json_type::string},
          self.pattern);
    v.opt(Param{.key = "scale",
                .shown = "1..1000?",
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.scale);
    v.opt(Param{.key = "angle",
                .shown = "-180..180?",
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.angle);
    v.opt(Param{.key = "link",
                .shown = "bool?",
                .own_type_rule = true,
                .takes = record::json_type::boolean},
          self.link);
    v.opt(Param{.key = "phase",
                .shown = "[x,y]?",
                .note = "Snap to Origin: [0,0]",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.phase);
  }
};

// Gives nothing for a missing value, a non-number such as the string "5", or a number that is not
// an unsigned integer. Callers that must tell a missing key from a bad one test `given` first.
std::optional<std::uint64_t> pattern_fill_uint(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  const json::Number* n = v->if_number();
  return n != nullptr && n->is_integer() ? n->as_u64() : std::nullopt;
}

// The bounded number of a key: not given (null or missing), a finite number within
// [lo, hi] as a 32-bit float, or the refusal "`{key}` must be a number within {lo}..{hi}".
std::expected<std::optional<float>, EngineError> pattern_fill_bounded(const SettingKey& key, double lo, double hi,
                                                                      std::string_view range) {
  // The result has two levels: the outer one carries the refusal, the inner one is empty when the
  // layer's value is to be kept. Callers have to test both before reading the number.
  if (!key) return std::optional<float>{};
  const json::Number* n = key->if_number();
  // A value that is not a number becomes NaN, so one finite test refuses it together with real NaN
  // and infinity. The range comparisons alone would let it through, because both are false for
  // NaN.
  const double d = n != nullptr ? n->as_f64() : std::nan("");
  if (!std::isfinite(d) || d < lo || d > hi)
    return std::unexpected(bad("`" + std::string(key.name) + "` must be a number within " + std::string(range)));
  return std::optional<float>(static_cast<float>(d));
}

// The fill stores scale as a factor and the answer gives it in percent, as the parameter does: a
// stored 2.5 is reported as 250.
json::Value pattern_fill_result(LayerId layer, const Fill::Pattern& f) {
  return json::Value(json::Object{
      {"layer", json::Value(layer.value)},
      {"pattern", json::Value(f.id)},
      {"scale", json::Value(static_cast<double>(f.scale) * 100.0)},
      {"angle", json::Value(static_cast<double>(f.angle))},
      {"link", json::Value(f.link)},
      {"phase", json::Value(json::Array{json::Value(static_cast<double>(f.phase.first)),
                                        json::Value(static_cast<double>(f.phase.second))})},
  });
}

}  // namespace

EngineError bad(std::string_view message) { return EngineError::invalid_params(kSetId, message); }

std::expected<Edited, EngineError> edited(Session& s, const Fill::Pattern& current, const json::Value& params) {
  const PatternFillKeys keys = commands::read_keys<PatternFillKeys>(params);
  // Starting from a copy of the current fill is what makes omitted keys keep their values. The
  // first bad value returns an error, so a half-edited fill never leaves this function.
  Edited out{current, std::nullopt};
  if (keys.pattern) {
    const std::string* text = keys.pattern->if_string();
    if (text == nullptr || text->empty()) return std::unexpected(bad("`pattern` is a pattern id or name"));
    std::optional<pattern::Pattern> p = pattern_cmds::resolve(s, *text);
    if (!p) return std::unexpected(bad("no pattern \"" + *text + "\" (see pattern.list)"));
    // Name and id must be read before the move below empties p. The whole pattern travels along in
    // `named` so that set and preview can add it to the document; scale, angle, link and phase
    // stay as they were.
    out.fill.name = p->name;
    out.fill.id = p->id;
    out.named = std::move(p);
  }
  auto scale = pattern_fill_bounded(keys.scale, 1.0, 1000.0, "1..1000");
  if (!scale) return std::unexpected(std::move(scale.error()));
  // Percent becomes a factor: 250 is stored as 2.5, and the lowest accepted value, 1, as 0.01.
  if (*scale) out.fill.scale = static_cast<float>(static_cast<double>(**scale) / 100.0);
  auto angle = pattern_fill_bounded(keys.angle, -180.0, 180.0, "-180..180");
  if (!angle) return std::unexpected(std::move(angle.error()));
  // Both ends of the range are accepted and stored as given; -180 is not turned into 180.
  if (*angle) out.fill.angle = **angle;
  if (keys.link) {
    const bool* b = keys.link->if_bool();
    if (b == nullptr) return std::unexpected(bad("`link` is true or false"));
    out.fill.link = *b;
  }
  if (keys.phase) {
    const json::Array* a = keys.phase->if_array();
    if (a == nullptr || a->size() != 2) return std::unexpected(bad("`phase` is [x, y]"));
    float xy[2]{};
    for (int k = 0; k < 2; ++k) {
      const json::Number* n = (*a)[k].if_number();
      const double d = n != nullptr ? n->as_f64() : std::nan("");
      // The limit is inclusive. It lies below 2^24 (16,777,216), up to which a 32-bit float holds
      // every whole number, so whole coordinates survive the narrowing exactly, while large
      // fractional ones may be rounded.
      if (!std::isfinite(d) || std::abs(d) > 10'000'000.0)
        return std::unexpected(bad("`phase` needs finite coordinates within ±10000000"));
      xy[k] = static_cast<float>(d);
    }
    out.fill.phase = {xy[0], xy[1]};
  }
  return out;
}

std::expected<TargetFill, EngineError> target(Session& s, const json::Value& params) {
  const PatternFillKeys keys = commands::read_keys<PatternFillKeys>(params);
  // Null params are refused here as well. The dereference of the layer id further down relies on
  // this check having passed.
  if (!params.is_object() || (keys.layer.given && !pattern_fill_uint(keys.layer.found)))
    return std::unexpected(bad("params must be an object and layer an unsigned id"));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Holding a share of the document keeps it alive while `l`, `fill` and `current` point into it.
  const std::shared_ptr<const Document> doc = st->doc;
  // A dialog opened on document 3 sends that id, and is refused once document 5 is the active one.
  // Without the key, whatever document is active gets used.
  if (keys.document.given) {
    const auto id = pattern_fill_uint(keys.document.found);
    if (!id || *id != doc->id.value) return std::unexpected(bad("the target document is no longer active"));
  }
  auto id = commands::layer_or_active(
      s, keys.layer.given ? std::optional<LayerId>(LayerId{{*pattern_fill_uint(keys.layer.found)}}) : std::nullopt);
  if (!id) return std::unexpected(std::move(id.error()));
  const Layer* l = doc->layer(*id);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
  const Fill* fill = l->content.get_if<Fill>();
  // Two tests are needed: the layer's content must be a fill, and that fill must hold a pattern. A
  // fill layer of another kind passes the first and is refused by the second.
  const auto* current = fill != nullptr ? std::get_if<Fill::Pattern>(&fill->value) : nullptr;
  if (current == nullptr) return std::unexpected(bad("the target must be a Pattern Fill layer"));
  auto e = edited(s, *current, params);
  if (!e) return std::unexpected(std::move(e.error()));
  // The current fill is copied out, so the result does not depend on the document after this
  // function returns.
  return TargetFill{*id, *current, std::move(*e)};
}

std::expected<json::Value, EngineError> set(Session& s, const json::Value& params) {
  auto t = target(s, params);
  if (!t) return std::unexpected(std::move(t.error()));
  // This comes before the lock test, so a request that changes nothing succeeds even on a locked
  // layer. For example, scale 100 on a layer whose factor is 1.0 gives 100 / 100 = 1.0 and, with
  // nothing else altered, ends here.
  if (t->edited.fill == t->current) return pattern_fill_result(t->layer, t->current);
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Layer* l = st->doc->layer(t->layer);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(t->layer));
  const Locks locks = st->doc->effective_locks(t->layer);
  // Either lock is enough to refuse the change. The layer was fetched above for its name in this
  // message.
  if (locks.pixels || locks.all)
    return std::unexpected(
        EngineError::failed("Could not complete your request because the layer \"" + l->name + "\" is locked"));
  auto done = s.edit("Pattern Fill", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    if (t->edited.named) pattern_cmds::ensure_in_doc(d, *t->edited.named);
    // The layer is looked up again in `d`, because the pointers found earlier lead into a const
    // document and cannot be used for writing.
    Layer* layer = d.layer_mut(t->layer);
    if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(t->layer));
    Fill* f = layer->content.get_if<Fill>();
    if (f == nullptr) return std::unexpected(bad("the target must be a Pattern Fill layer"));
    *f = Fill(t->edited.fill);
    // The number carries no meaning; the edit needs some success value, and the answer is built
    // from `t` afterwards.
    return 0;
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return pattern_fill_result(t->layer, t->edited.fill);
}

std::expected<Document, EngineError> preview(Session& s, std::string_view id, const json::Value& params) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Every change below goes into this copy, which is returned by value.
  Document copy = *st->doc;
  if (id == kSetId) {
    // Refuses the same parameters as set, but does not test locks, so a locked layer can be
    // previewed although set would refuse it.
    auto t = target(s, params);
    if (!t) return std::unexpected(std::move(t.error()));
    if (t->edited.named) pattern_cmds::ensure_in_doc(copy, *t->edited.named);
    Layer* layer = copy.layer_mut(t->layer);
    Fill* f = layer != nullptr ? layer->content.get_if<Fill>() : nullptr;
    // A missing layer and a layer whose content is not a fill both end in this one refusal.
    if (f == nullptr) return std::unexpected(EngineError::no_such_layer(t->layer));
    *f = Fill(t->edited.fill);
    return copy;
  }
  if (id == "layer.newFillLayer.pattern") {
    auto p = pattern_cmds::resolve_param(s, id, params);
    if (!p) return std::unexpected(std::move(p.error()));
    // A local copy is handed over, so the session's own active layer stays as it is whatever the
    // insertion does with it.
    std::optional<LayerId> active = st->active_layer;
    auto made = pattern_cmds::insert_fill_layer(copy, active, *p, params);
    if (!made) return std::unexpected(std::move(made.error()));
    return copy;
  }
  // The error carries the caller's id, unlike bad(), which names the set command.
  return std::unexpected(EngineError::invalid_params(id, "no Pattern Fill preview for this command"));
}

std::vector<CommandSpec> specs() {
  return {commands::with_summary(
      commands::with_schema<PatternFillKeys>(CommandSpec{kSetId, "Pattern Fill…", {}, {},
                                                         [](const Session& s) -> std::optional<std::string> {
                                                           // An open document is all this test asks for.
                                                           // Whether the layer is a Pattern Fill layer is
                                                           // decided in target when the command runs, since the
                                                           // parameters may name a layer other than the active
                                                           // one.
                                                           if (s.active_state() == nullptr)
                                                             return std::string("no document open");
                                                           return std::nullopt;
                                                         },
                                                         set, std::nullopt, true}),
      kPatternFillSummary)};
}

}  // namespace brevanto::pattern_fill_cmds
