// The smart filter's form confirmation (smart_filter_form.hpp).
#include "interface/dialogs/host/smart_filter_form.hpp"

#include "interface/core/app.hpp"

namespace brevanto::interface::smart_filter_form {

namespace {

constexpr std::string_view kMarker = "__smartFilter";

}  // namespace

// A marker that is present but not an object counts as absent, so the form's own command runs
// unchanged.
std::pair<std::string, json::Value> confirm_command(const json::Object& fields, std::string_view command,
                                                    json::Value params) {
  const auto it = fields.find(std::string(kMarker));
  if (it == fields.end() || !it->second.is_object()) return {std::string(command), std::move(params)};
  json::Object out;
  // Copied one by one, so a key the marker lacks is left out of the parameters and not sent as
  // null.
  for (const char* key : {"layer", "index"})
    if (const json::Value* v = it->second.find(key)) out.insert_or_assign(key, *v);
  out.insert_or_assign("params", std::move(params));
  return {"layer.smartFilter.setParams", json::Value(std::move(out))};
}

bool owns(const json::Object& fields) { return fields.contains(std::string(kMarker)); }

// The routing table asks this owner first, so a marked record never reaches the plain parameter
// form. Only keys without the "__" prefix become filter parameters.
CommandResult confirm(BrevantoApp& app, const json::Object& fields) {
  json::Object params;
  for (const auto& [key, value] : fields)
    if (!key.starts_with("__")) params.emplace(key, value);
  const auto command = fields.find("__command");
  // The empty fallback reaches run only when the marker is not an object; otherwise
  // confirm_command replaces the id.
  const std::string id = command != fields.end() && command->second.is_string() ? *command->second.if_string() : "";
  auto [run_id, run_params] = confirm_command(fields, id, json::Value(std::move(params)));
  return app.run(run_id, std::move(run_params));
}

}  // namespace brevanto::interface::smart_filter_form
