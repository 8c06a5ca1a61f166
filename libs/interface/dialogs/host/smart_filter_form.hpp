// OK of a filter form opened on a smart filter (its record holds "__smartFilter":
// {"layer", "index"}, panels/smart_ui): the form's parameters go to
// "layer.smartFilter.setParams" as the filter's new "params" instead of running the filter.
#pragma once

#include <string>
#include <utility>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::smart_filter_form {

// The command and parameters a confirmed form runs: "layer.smartFilter.setParams" with
// {"layer", "index", "params"} when the record holds "__smartFilter", else `command` and
// `params` unchanged.
std::pair<std::string, json::Value> confirm_command(const json::Object& fields, std::string_view command,
                                                    json::Value params);

bool owns(const json::Object& fields);
CommandResult confirm(BrevantoApp& app, const json::Object& fields);

}  // namespace brevanto::interface::smart_filter_form
