// Layer › Smart Objects › Stack Mode: stores the statistic a smart object's contents are
// combined with (or none) and has the layer rendered again.
#include <utility>

#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/commands/smart_objects/stack_mode.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::layer_menu_cmds {

namespace stack_impl {

// Stores a stack mode in a smart object and renders the layer again within the same edit, so the
// setting and the pixels change together. The renderer is reached through the family services
// table, and one name table supplies both the edit's label and the answer's value.
constexpr std::string_view kNotSmart = "the active layer is not a smart object";

}  // namespace stack_impl

// Answers the reason for a refusal, so an empty result means that the active layer is a smart
// object.
std::optional<std::string> has_smart(const Session& s) {
  const auto l = active_layer_of(s);
  if (!l) return std::string(l.error());
  if ((*l)->content.kind() != LayerContent::Kind::Smart) return std::string(stack_impl::kNotSmart);
  return std::nullopt;
}

Result stack_mode(Session& s, const commands::LayerParams& params,
                  std::optional<mode::StackMode> m) {
  const auto id = commands::layer_or_active(s, params.layer);
  if (!id) return std::unexpected(id.error());
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  const StackModeName& name = stack_mode_name(m);
  const std::string label = "Stack Mode: " + std::string(name.label);
  auto r = s.edit(label, [&](Document& d, std::optional<LayerId>&)
                             -> std::expected<int, EngineError> {
    Layer* l = d.layer_mut(*id);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
    SmartObject* smart = l->content.get_if<SmartObject>();
    if (smart == nullptr) return std::unexpected(EngineError::failed(std::string(stack_impl::kNotSmart)));
    // The mode has to be stored before the refresh, which renders from the layer as it then
    // stands.
    smart->stack_mode = m;
    // The service may not be installed; a null pointer is answered as an error of the edit instead
    // of being called.
    const auto refresh = commands::family_services().refresh_smart;
    if (refresh == nullptr) return std::unexpected(EngineError::failed(std::string(commands::kNoSmartRender)));
    if (auto done = refresh(d, *id); !done) return std::unexpected(std::move(done.error()));
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  json::Object out;
  // No mode is answered as JSON null, although the table has the suffix "none" for it.
  out["stackMode"] = m ? json::Value(name.suffix) : json::Value();
  return json::Value(std::move(out));
}

// The enum's value is the index, so the first eleven rows must stay in the order of
// mode::StackMode, and an empty mode takes row 11. Value 2 gives "maximum" and the label "Stack
// Mode: Maximum". The table is static, so the returned reference stays valid.
const StackModeName& stack_mode_name(std::optional<mode::StackMode> m) {
  static constexpr StackModeName kNames[12] = {
      {"entropy", "Entropy"},
      {"kurtosis", "Kurtosis"},
      {"maximum", "Maximum"},
      {"mean", "Mean"},
      {"median", "Median"},
      {"minimum", "Minimum"},
      {"range", "Range"},
      {"skewness", "Skewness"},
      {"standardDeviation", "Standard Deviation"},
      {"summation", "Summation"},
      {"variance", "Variance"},
      {"none", "None"},
  };
  return kNames[m ? static_cast<std::size_t>(*m) : 11];
}

}  // namespace brevanto::layer_menu_cmds
