// "ui.set": an automation client puts the interface into a known state with one request.
// Every key is read and checked first, nothing changed meanwhile, and the first failure (in
// the fixed checking order, not the request's) is the answer; only then are the keys
// applied, in a fixed order, the brush size last through "tools.setBrush" (whose refusal
// is answered after the other keys took effect).
//
// Five keys carry an interface record as an object, read against the record's own JSON
// form: merged over the current record (cropShield, panels, dockTabs) or read whole from
// the object alone (dock, colorPanel). Messages: "{name} must be an object", "unknown
// {name} field `{member}`", "{name}: {reader's error}".
//
// The keys' own messages are those of the key table in ui_state.cpp, and "unknown field
// `{}` (fields: {})" with the 33 keys for a key outside it. The Brushes panel's view and the
// brush picker's display options are checked and applied like the others.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/record.hpp"
#include "interface/core/seams.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::control {

// The record a key holds: none when the key is absent, the record, or a message.
template <class T>
using RecordRead = std::expected<std::optional<T>, std::string>;

namespace detail {
// Null when the value is an object whose members are all among the names of the current
// form (and `extra`), else the message.
std::optional<std::string> check_record_members(const json::Value& value, std::string_view name,
                                                const json::Value& current_form,
                                                std::span<const std::string_view> extra = {});
}  // namespace detail

// The given members laid over the current record's JSON form, read back as a record.
template <class T>
RecordRead<T> merged_object(const T& current, const json::Value* value, std::string_view name) {
  if (value == nullptr) return std::nullopt;
  json::Value form = record::to_value(current);
  if (auto refusal = detail::check_record_members(*value, name, form)) return std::unexpected(std::move(*refusal));
  if (form.if_object() == nullptr) form = json::Object{};
  for (const auto& [key, v] : *value->if_object()) (*form.if_object())[key] = v;
  auto read = T::deserialize(form);
  if (!read) return std::unexpected(std::string(name) + ": " + read.error().message());
  return std::move(*read);
}

// The record read from the given object alone (its member names checked against the
// current record's form, and `extra`: members the form leaves out while they are empty).
// `defaults` holds what members left out read as where the record's own reader would
// refuse their absence.
template <class T>
RecordRead<T> whole_object(const T& current, const json::Value* value, std::string_view name,
                           std::span<const std::string_view> extra = {}, const json::Object& defaults = {}) {
  if (value == nullptr) return std::nullopt;
  if (auto refusal = detail::check_record_members(*value, name, record::to_value(current), extra))
    return std::unexpected(std::move(*refusal));
  json::Object given = *value->if_object();
  for (const auto& [key, v] : defaults) given.try_emplace(key, v);
  auto read = T::deserialize(json::Value(std::move(given)));
  if (!read) return std::unexpected(std::string(name) + ": " + read.error().message());
  return std::move(*read);
}

// The Color panel state read whole: a missing `background` is false.
inline const json::Object kColorPanelDefaults{{"background", false}};

// The keys of ui.set in the order the unknown-field message lists them.
extern const std::array<std::string_view, 33> kSetKeys;

// Serves "ui.set": null on success, else the message.
Disposition ui_set(BrevantoApp& app, ui::Context& ctx, const json::Value& params);

// The other interface state methods. Messages: "unknown dialog kind `{}`", "command dialogs
// need `command`", "no active layer", the colour picker forms' texts, "nothing to save: set
// W and H (W x H x Resolution) or a ratio first", "no crop presets are saved", "need
// `dialog` and `field`", "no dialog {}", "missing `dialog`", "no shell dialog is open" and
// "no such dialog" (this build has no workspace dialogs), "`ui.dialog.apply` is for
// Preferences; use `ui.dialog.confirm`", "no document {}", "missing `id`", "no canvas
// context menu is open", "context action is unavailable", and the texts of the operations
// they run (the dialogs, the menus, the automation gate). "ui.dialog.set" also refuses a
// value of a JSON type its field cannot take, in the record reader's words ("`{field}`:
// invalid type: …, expected …"), leaving the dialog's fields as they were; "ui.dialog.open"
// of About or New Document judges each of its "fields" the same way and, when one is
// refused, opens no dialog.
Disposition ui_menu_list(BrevantoApp& app);
Disposition ui_dialog_open(BrevantoApp& app, const json::Value& params);
Disposition ui_dialog_set(BrevantoApp& app, ui::Context& ctx, const json::Value& params);
// Confirm, or with `apply` the Preferences dialog's Apply.
Disposition ui_dialog_confirm(BrevantoApp& app, const json::Value& params, bool apply);
Disposition ui_dialog_cancel(BrevantoApp& app, const json::Value& params);
Disposition ui_window_open(BrevantoApp& app, ui::Context& ctx, const json::Value& params);
Disposition ui_context_choose(BrevantoApp& app, ui::Context& ctx, const json::Value& params);
// Records a simulated device loss (or with {"error": true} a device error) in the GPU
// canvas's health watch, when the window renders through the GPU, and runs the status
// check at once: {"gpuInfo", "wasActive"}.
Disposition ui_gpu_simulate_loss(BrevantoApp& app, ui::Context& ctx, const json::Value& params);

}  // namespace brevanto::interface::control
