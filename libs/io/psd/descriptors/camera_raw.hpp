// The Riveza Voz Filter in PSD smart filters: the dictionary between the settings' JSON form
// (camera_raw::CameraRaw) and the parameter descriptor of class "Riveza Voz Filter" (one
// 4-character key a setting), and the filter's whole "filterFXList" item both ways.
//
// Reading is strict: a parameter descriptor with a key, a value kind, a number or a
// processing version this table does not know gives nothing, and the caller keeps the whole
// item as it was stored. An item that reads is kept too, as a template (lower-case hex under
// "__cameraRawPsd"); writing starts from it and changes only the settings whose values
// differ from what it says, so what another editor stored beside them is written back.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "doc/content/smart_object.hpp"
#include "psd/descriptor.hpp"

namespace brevanto::io::smart_map::camera_raw {

// The class of the parameter descriptor (a string id) and the filter id of the item.
inline constexpr std::string_view kFilterClass = "Riveza Voz Filter";
inline constexpr std::int32_t kFilterId = 2783;
// The parameter that carries the item as read from the file.
inline constexpr std::string_view kTemplateKey = "__cameraRawPsd";

// The inclusive range of a setting's PSD key; any other key, and one whose length is not
// four, gets -100..100.
std::pair<double, double> number_range(std::string_view key);
// The number of the first item keyed `key`: "Ex12" and "ShpR" must hold a "doub", every
// other key a "long"; it must be finite and within number_range. None otherwise.
std::optional<double> read_number(std::span<const psd::Item> items, std::string_view key);
// Puts one setting under its PSD key (replacing the first item with that key in place, or
// appending): "Ex12" and "ShpR" as a "doub", the four hue keys rounded and taken modulo 360,
// every other key rounded half away from zero, as a "long". Refusals: "Riveza Voz {key}
// must be finite", "Riveza Voz {key} is outside the supported range".
std::expected<void, std::string> write_number(psd::Descriptor& d, std::string_view key, const json::Value& value);
// A point curve stored as a flat "VlLs" of 4 to 32 "long"s: the JSON array of its
// [input, output] pairs, empty for exactly (0, 0), (255, 255); none when it is malformed or
// fails validate_curve.
std::optional<json::Value> read_curve(const psd::Value& value);

// The member at a dotted name ("gradeShadows.hue" reaches into an object member); none for
// a missing member or a non-object on the way. Nothing is created.
const json::Value* get_param(const json::Value& v, std::string_view name);
json::Value* get_param_mut(json::Value& v, std::string_view name);
// The JSON form of the default settings.
std::expected<json::Value, std::string> default_params();
// "curveSplits" must be three finite percentages rising strictly. Refusals: "curveSplits
// must contain three numbers", "curve splits must be finite percentages", "curve splits
// must be strictly increasing".
std::expected<void, std::string> validate_splits(const json::Value& settings);
// The settings of a parameter descriptor, every number at the record's precision and every
// key of the record present; none when the descriptor can't be expressed.
std::optional<json::Value> descriptor_params(const psd::Descriptor& d);

// The "filterFXList" item of a "filter.cameraRaw" smart filter, or why it is not written.
std::expected<psd::Descriptor, std::string> item_for_filter(const SmartFilter& filter);
// The parameters of an item whose parameter descriptor is of the class "Riveza Voz Filter"
// (the settings with the template added); none when the item must be kept as it is.
std::optional<json::Value> params_from_item(const psd::Descriptor& item);

}  // namespace brevanto::io::smart_map::camera_raw
