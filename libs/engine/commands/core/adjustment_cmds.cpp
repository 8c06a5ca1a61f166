#include "engine/commands/core/adjustment_cmds.hpp"

#include <array>
#include <optional>
#include <string>

#include "doc/adjust/adjustment.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/adjust/adjust_cmds.hpp"
#include "engine/commands/adjust/adjust_params.hpp"
#include "engine/commands/adjust/adjust_records.hpp"
#include "engine/commands/adjust/curves_eyedropper.hpp"
#include "engine/model/adjustment_table.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/editing/targets.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::commands {

namespace {

constexpr std::array<std::string_view, 2> kNewAdjustmentLayerMenu{"Layer", "New Adjustment Layer"};
constexpr std::array<std::string_view, 2> kAdjustmentsMenu{"Image", "Adjustments"};

constexpr std::string_view kLayerIdPrefix = "layer.newAdjustmentLayer.";
constexpr std::string_view kAdjustIdPrefix = "image.adjustments.";
// The routing key of Image › Adjustments, read beside the kind's own settings
// (adjust_params): the plane it edits (never shown in the summaries).
struct AdjustRouting {
  channel_cmds::TargetParam target;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.hidden("target", self.target);
  }
};

// What the adjustment-layer entries read beside the kind's settings: the path they make
// their vector mask from. Their summaries are the kind's, then " + " and this record's.
struct NewLayerRouting {
  json::Value path;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "path",
                .shown = R"("work"|saved path name|{…path}?)",
                .bare = true,
                .note = "the active path: becomes the vector mask; else the selection is the layer "
                        "mask, or white "
                        "with no selection",
                .own_type_rule = true,
                .takes = record::json_type::string | record::json_type::map},
          self.path);
  }
};

struct KindSettings {
  std::string kind;
  adjust::Adjustment settings;
};

// The kind (the call context's, else "invert") and its settings: the Curves eyedropper's when one
// is given, otherwise read from the parameters for the active document's mode.
std::expected<KindSettings, EngineError> kind_and_settings(const Session& s,
                                                           const json::Value& p) {
  KindSettings out{"invert", {}};
  if (!s.call.adjustment_kind.empty()) out.kind = s.call.adjustment_kind;
  if (out.kind == "curves") {
    auto picked = adjust_params::curves_eyedropper_from_params(s, p);
    if (!picked) return std::unexpected(std::move(picked.error()));
    if (*picked) {
      out.settings = std::move(**picked);
      return out;
    }
  }
  const DocState* st = s.active_state();
  const ColorMode mode = st != nullptr ? st->doc->mode : ColorMode::Rgb;
  auto read = adjust_params::from_params(out.kind, p, std::nullopt, mode, s.read_roots, running_id(s));
  if (!read) return std::unexpected(std::move(read.error()));
  out.settings = std::move(*read);
  return out;
}

CommandResult run_new_adjustment_layer(Session& s, const json::Value& p) {
  auto ks = kind_and_settings(s, p);
  if (!ks) return std::unexpected(std::move(ks.error()));
  auto routing = read_params<NewLayerRouting>(p, running_id(s));
  if (!routing) return std::unexpected(std::move(routing.error()));
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::string name(adjustment_display_name(ks->settings));
  const std::string id = std::string(kLayerIdPrefix) + ks->kind;
  return s.edit("New " + name + " Layer",
                [&](Document& d, std::optional<LayerId>& active) -> CommandResult {
                  Layer layer = Layer::create(d.next_layer_name(name), LayerContent(ks->settings));
                  if (auto masked = mask_new_layer_at(d, layer, routing->path, id); !masked)
                    return std::unexpected(std::move(masked.error()));
                  active = d.insert_above(active, std::move(layer));
                  return json::Value(json::Object{{"layer", json::Value(active->value)}});
                });
}

CommandResult run_adjustment(Session& s, const json::Value& p) {
  auto routing = read_params<AdjustRouting>(p, running_id(s));
  if (!routing) return std::unexpected(std::move(routing.error()));
  // A "target" that names no plane is refused, as the filters refuse it, rather than
  // read as the layer's pixels.
  if (routing->target.malformed)
    return std::unexpected(EngineError::invalid_params(running_id(s), channel_cmds::kTargetRefusal));
  auto ks = kind_and_settings(s, p);
  if (!ks) return std::unexpected(std::move(ks.error()));
  const channel_cmds::Target target = channel_cmds::target_of(s, routing->target);
  const std::string_view name = adjustment_display_name(ks->settings);
  auto smart = adjust_cmds::adjust_as_smart_filter(s, ks->kind, name, p, target);
  if (!smart) return std::unexpected(std::move(smart.error()));
  if (*smart) return json::Value();
  return destructive_adjust(s, name, std::move(ks->settings), target);
}

// The generated ids and schemas, made once and kept for the life of the process: an
// "image.adjustments." entry has its kind's settings schema, a "layer.newAdjustmentLayer."
// entry that schema's fields and the path's, its summary the two records' summaries joined
// by " + " (the path stands in an object of its own after the settings).
struct GeneratedTexts {
  std::array<std::string, 16> layer_ids, adjust_ids;
  std::array<ParamSchema, 16> layer_schemas;
};

const GeneratedTexts& generated_texts() {
  static const GeneratedTexts* const texts = [] {
    auto* t = new GeneratedTexts;
    const ParamSchema& path = *schema_of<NewLayerRouting>();
    for (std::size_t i = 0; i < kAdjustmentTable.size(); ++i) {
      t->layer_ids[i] = std::string(kLayerIdPrefix) + std::string(kAdjustmentTable[i].id);
      t->adjust_ids[i] = std::string(kAdjustIdPrefix) + std::string(kAdjustmentTable[i].id);
      const ParamSchema& settings = *adjust_records::settings_schema(kAdjustmentTable[i].kind);
      ParamSchema& layer = t->layer_schemas[i];
      layer.fields = settings.fields;
      layer.fields.insert(layer.fields.end(), path.fields.begin(), path.fields.end());
      // The keys both records read without showing them (a Levels or Curves channel of
      // another colour space) are the layer's too.
      layer.hidden = settings.hidden;
      layer.hidden.insert(layer.hidden.end(), path.hidden.begin(), path.hidden.end());
      layer.summary = settings.summary + " + " + path.summary;
    }
    return t;
  }();
  return *texts;
}

}  // namespace

std::string_view adjustment_display_name(const adjust::Adjustment& a) {
  return kDisplayNamesByKind[static_cast<std::size_t>(a.kind())];
}

std::vector<CoreEntry> adjustment_core_entries() {
  const GeneratedTexts& t = generated_texts();
  std::vector<CoreEntry> out;
  out.reserve(2 * kAdjustmentTable.size());
  for (std::size_t i = 0; i < kAdjustmentTable.size(); ++i) {
    const auto position = static_cast<std::uint32_t>(50 + 2 * i);
    // Selective Color's settings reader takes its ink numbers as settings keys, which it
    // would read as left out when of another type: dispatch checks their types first.
    const Traits typed = kAdjustmentTable[i].kind == adjust::Kind::SelectiveColor ? Traits{kTypedParams} : Traits{0};
    out.push_back({position, CommandSpec{t.layer_ids[i], kAdjustmentTable[i].label, kNewAdjustmentLayerMenu,
                                         t.layer_schemas[i].summary, color_cmds::has_doc,
                                         run_new_adjustment_layer, std::nullopt, true, &t.layer_schemas[i],
                                         kNewMaskedLayer | typed, kAdjustmentTable[i].id}});
    out.push_back({position + 1, CommandSpec{t.adjust_ids[i], kAdjustmentTable[i].label, kAdjustmentsMenu,
                                             {}, adjust_cmds::has_adjustable,
                                             run_adjustment, kAdjustmentTable[i].shortcut, true,
                                             adjust_records::settings_schema(kAdjustmentTable[i].kind),
                                             kFadeable | kAdjustsPixels | kAimsAtMask | kFollowsChannelTarget | typed,
                                             kAdjustmentTable[i].id}});
  }
  return out;
}

}  // namespace brevanto::commands
